// TAV2's core with its main window offscreen: the real project kinds, text
// documents standing in for the editor's.
#pragma once
#include <QApplication>

#include "projman/tests/tav_fixture.h"
#include "projman/ui/main_window.h"

namespace zel::tav::test {

class WindowTest : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        app = std::make_unique<CTAVApp>(ui, folder);
        app->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
        Prepare(*app);
        window = std::make_unique<TavMainWindow>(*app);
        app->main_frame.host = window.get();
        window->show();
        app->InitInstance("", true);
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    // Before start-up: the document kinds.
    virtual void Prepare(CTAVApp &a) {
        a.register_kinds = [](CTAVApp &x) {
            for (auto &t : x.templates)
                if (t->id != 15 && t->id != 6) t->factory = [](CDocTemplate &) { return std::make_unique<TextDoc>(); };
        };
    }
    void TearDown() override {
        window.reset();
        TavTest::TearDown();
    }
    std::unique_ptr<TavMainWindow> window;
};

}  // namespace zel::tav::test
