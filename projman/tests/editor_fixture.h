// TAV2's core with its real text documents, editor views on controls in
// memory, on a scripted UI.
#pragma once
#include <sys/stat.h>

#include "projman/core/edit_view.h"
#include "projman/core/text_doc.h"
#include "projman/tests/build_fixture.h"

namespace zel::tav::test {

class EditorTest : public BuildTest {
  protected:
    // Start-up with the document kinds TAV2 itself installs.
    CTAVApp &StartEditor() {
        app = std::make_unique<CTAVApp>(ui, folder);
        app->program_directory = root + "/bin/";
        app->InitInstance("", true);
        return *app;
    }
    CTAVDoc *OpenText(const std::string &path) {
        auto *d = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(path));
        EXPECT_NE(d, nullptr) << ui.last_box();
        return d;
    }
    CTAVEditView &ViewOf(CTAVDoc &d) { return *d.FirstView(); }
    MemoryEditControl &ControlOf(CTAVDoc &d) { return static_cast<MemoryEditControl &>(ViewOf(d).control()); }
    static std::string Read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The status texts shown so far, joined by "|".
    std::string Statuses() const {
        std::string all;
        for (const std::string &s : ui.status_texts) all += s + "|";
        return all;
    }
};

}  // namespace zel::tav::test
