// RUK's core on the simulator: the window layer started on zelulate.so
// with a program made by zelasm and zellink, the application and its main
// frame, and a window port whose debugger windows are line views with
// measuring hosts (no window toolkit).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/toolbox_start.h"
#include "ruk/tests/layer_fixture.h"
#include "gui/tests/scripted_ui.h"
#include "platform/dynlib.h"
#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/point_commands.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/tests/line_view_fixture.h"
#include "ruk/tests/points_program.h"
#include "runtime/toolconf.h"

namespace zel::ruk::test {

// Frame measures unlike the default ones, so that sizes show where they come from.
struct OddMetrics : gui::FixedTextMetrics {
    // The four values differ from one another, so a size built from the wrong measure comes out as
    // a different number. A Frame without a case measures 0.
    int FrameMetric(Frame which) override {
        switch (which) {
        case Frame::SizingFrame: return 3;
        case Frame::Caption: return 21;
        case Frame::HScrollBar: return 15;
        case Frame::VScrollBar: return 17;
        }
        return 0;
    }
};
// Only the measures are replaced; the rest of ScriptedUi answers as before. The reference stays
// good as long as the ui itself.
struct OddUi : gui::ScriptedUi {
    OddMetrics odd;
    gui::TextMetrics &Metrics() override { return odd; }
};

// What the bound port keeps of one created window. doc stands before frame because the frame is
// built on a reference to it and members are destroyed in reverse order.
struct OpenedWindow {
    std::unique_ptr<CStaticDoc> doc;
    std::unique_ptr<CMDIHelpWnd> frame;
    FakeHost left, right;
    Rect rect;
    // The port's close only clears this flag; the entry and its views stay in windows.
    bool open = true;
    int activations = 0;
};

struct CoreOnSimulator : ::testing::Test {
    zeltest::Linker linker;
    zeltest::CaptureHost host;
    toolconf_table *config = nullptr;
    VntInitParams params;
    void *lib = nullptr;
    // The process id keeps test programs running at the same time out of each other's folder.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("ruk_open_" + std::to_string(::getpid()));
    OddUi ui;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;
    LineViewEnv env;
    // Held by pointer, so an OpenedWindow keeps its address when the vector grows; the title
    // callback and the views' hosts point into it.
    std::vector<std::unique_ptr<OpenedWindow>> windows;
    // Read at each call of main_client_size, so a new value counts from the next call on.
    std::pair<int, int> client{900, 600};
    CMDIHelpWnd *active = nullptr;
    std::vector<std::string> inputs;  // the input dialog's answers, in order

    // A failed ASSERT leaves SetUp early; gtest then skips the test body but still runs TearDown,
    // which is why config and lib start as null and are tested there.
    void SetUp() override {
        linker.SetUp();
        linker.write("main.s", kPointsProgram);
        auto a = linker.run("zelasm", {"-g", "-li", "-nowarn", "main.s", "main.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        auto l = linker.link({"-elf", "-o", "image", "main.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        app = std::make_unique<CVantorApp>(ui, dir.string(), (dir / "RUK").string());
        zeltest::load_layer_catalogues();
        frame = std::make_unique<CMainFrame>(*app);
        env.app = app.get();
        env.frame = frame.get();
        env.ui = &ui;
        env.calls.report_error = [this](int code, const std::string &caption) {
            app->front_end.ReportWindowLayerError(code, caption);
        };
        app->seams.main_client_size = [this] { return client; };
        frame->active_window = [this] { return active; };
        // n starts at 0, so the answer is 0 if the layer writes no count.
        frame->queries.break_count = [] {
            int32_t n = 0;
            Vnt_BreakCount(&n);
            return int(n);
        };
        frame->processor_context = 0;
        Bind(frame->windows->port);
        lib = dl_load(ZEL_BIN_DIR "/zelulate.so");
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        config = toolconf_new(-1);
        toolconf_replace_string(config, "BYTESEX", "L");
        // The layer is handed the configuration here and the library's vector next, so TearDown
        // may release both only after Vnt_Finalise.
        params.config = config;
        params.vector = get();
        // Set before Vnt_Initialise, so the front end is already in place while the layer starts.
        Vnt_SetFrontEnd(&app->front_end);
        ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0);
        app->layer_started = true;
        ASSERT_EQ(Vnt_AddPath(linker.dir.string().c_str()), 0);
        ASSERT_EQ(Vnt_LoadFileExt((linker.dir / "image").string().c_str(), 0, 0), 0) << Vnt_ErrorText();
        app->current_image = (linker.dir / "image").string();
    }

    // Undoes SetUp from the inside out: windows while the layer still runs, then the layer, then
    // the core, and last what the layer was given.
    void TearDown() override {
        windows.clear();  // the views close their records
        Vnt_Finalise(1);
        // This state belongs to the process, not to the fixture, and would otherwise carry over
        // into the next test of the same program.
        Vnt_ResetSingleInstanceState();
        Dbg_ResetSingleInstanceState();
        // The frame was built on a reference to the app and goes first; the app holds the front
        // end given to the layer, so both wait for Vnt_Finalise.
        frame.reset();
        app.reset();
        if (config) toolconf_free(config);
        if (lib) dl_free(lib);
        linker.TearDown();
        std::filesystem::remove_all(dir);
    }

    // The callbacks capture this and read env, windows and active when called, so later changes to
    // those members are seen.
    void Bind(DebugWindowPort &p) {
        p.create = [this](bool two_pane, const std::string &title, Rect r, std::unique_ptr<CStaticDoc> doc, int,
                          int mode, int) -> LineView * {
            auto w = std::make_unique<OpenedWindow>();
            // The document moves in before the frame is made, since the frame is constructed from
            // *w->doc.
            w->doc = std::move(doc);
            w->frame = std::make_unique<CMDIHelpWnd>(env, *w->doc, two_pane);
            w->frame->window_text = w->frame->fixed_title = title;
            w->frame->frame_width = r.right - r.left;
            w->rect = r;
            OpenedWindow *raw = w.get();
            // The text passed in is ignored: the title is asked from the frame again, and Find
            // then matches the new one. raw stays valid after w moves into the vector.
            w->frame->window.set_title = [raw](const std::string &) {
                raw->frame->window_text = raw->frame->FrameTitle(true, 0);
            };
            // Views the frame does not have are null and skipped. Host, font measures and creation
            // kind are set before OnInitialUpdate, so that it can already use them.
            for (LineView *v : {w->frame->left(), w->frame->right(), w->frame->single()})
                if (v) {
                    // The left view gets the left host; a right or a single view gets the right
                    // one.
                    v->host = v == w->frame->left() ? &w->left : &w->right;
                    v->SetFontMetrics(8, 16);
                    v->creation_kind = mode;
                    v->OnInitialUpdate();
                }
            // Fetched before w is moved from; afterwards only raw reaches the window.
            LineView *content = w->frame->GetContentView();
            windows.push_back(std::move(w));
            // A new window is active at once, but activations stays 0: it counts only calls of the
            // port's activate.
            active = raw->frame.get();
            return content;
        };
        // Open windows in the order of their creation.
        p.children = [this] {
            std::vector<CMDIHelpWnd *> out;
            for (auto &w : windows)
                if (w->open) out.push_back(w->frame.get());
            return out;
        };
        p.activate = [this](CMDIHelpWnd &f) {
            for (auto &w : windows)
                if (w->frame.get() == &f) ++w->activations;
            active = &f;
        };
        p.close = [this](LineView &v) {
            for (auto &w : windows)
                if (w->frame.get() == v.frame) w->open = false;
        };
        // Only rect follows the move; frame_width keeps the width from creation.
        p.place = [this](CMDIHelpWnd &f, Rect r) {
            for (auto &w : windows)
                if (w->frame.get() == &f) w->rect = r;
        };
        p.layout_columns = [](CMDIHelpWnd &f, int names, int) { f.left_chars = names; };
        // Each question uses up one answer. With none left it returns false and text stays as it
        // was.
        p.ask_input = [this](const std::string &, const std::string &, std::string &text) {
            if (inputs.empty()) return false;
            text = inputs.front();
            inputs.erase(inputs.begin());
            return true;
        };
    }

    // The first open window whose title matches exactly, or null; closed ones are passed over even
    // with the same title.
    OpenedWindow *Find(const std::string &title) {
        for (auto &w : windows)
            if (w->open && w->frame->window_text == title) return w.get();
        return nullptr;
    }
    int OpenCount() const {
        int n = 0;
        for (auto &w : windows) n += w->open;
        return n;
    }
    // Looks in the current image, so one must be loaded. The kind is dropped, and 0 comes back if
    // the lookup writes no address.
    uint32_t Symbol(const char *name) {
        uint32_t address = 0;
        int kind = 0;
        Dbg_FindLowSymbol(Vnt_ToolboxState(), Dbg_CurrentImage(Vnt_ToolboxState()), name, &kind, &address);
        return address;
    }
    int32_t BreakCount() {
        // Starts at -1, so a call that writes nothing differs from a count of zero.
        int32_t n = -1;
        Vnt_BreakCount(&n);
        return n;
    }
    // The window made active with its current line (0-based on its page).
    LineView &Select(OpenedWindow &w, int line) {
        active = w.frame.get();
        LineView &v = *w.frame->GetContentView();
        v.GoToLine(v.Holder().page_base + line);
        return v;
    }
};

}  // namespace zel::ruk::test
