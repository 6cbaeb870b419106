// The debugger windows' frames: close that hides or closes and saves the
// placement where the window's kind keeps it, titles, the processor switch
// on activation, and the documents' text save.
#include <fstream>

#include "ruk/tests/line_view_fixture.h"

namespace zel::ruk::test {
namespace {

// Tests the frame's close, title and activation handlers without a real window, and a document's
// text save. Hook connects a frame's window calls to a FrameWindowState: queries are answered from
// its fields and actions set flags in it. A close test fills in that record and the settings,
// calls OnClose, then reads both to see what became of the window and its placement. The hooks
// hold the record by reference, so it has to exist whenever the frame calls them.
struct FrameWindowState {
    bool maximised = false, hidden = false, destroyed = false, restored = false;
    bool next_visible = true, next_maximised = false, next_hidden = false;
    gui::WindowPlacement placement;
    int splitter = 96;
};

// Restoring also clears maximised, so a later query sees a normal window. show_next sets one of
// two flags: next_maximised for true, next_hidden for false.
void Hook(CMDIHelpWnd &f, FrameWindowState &s) {
    FrameWindowHooks &h = f.window;
    h.maximised = [&s] { return s.maximised; };
    h.restore = [&s] { s.restored = true, s.maximised = false; };
    h.hide = [&s] { s.hidden = true; };
    h.destroy = [&s] { s.destroyed = true; };
    h.has_next = [] { return true; };
    h.next_visible = [&s] { return s.next_visible; };
    h.show_next = [&s](bool maximise) { (maximise ? s.next_maximised : s.next_hidden) = true; };
    h.placement = [&s] { return s.placement; };
    h.splitter_width = [&s] { return s.splitter; };
}

using FramesTest = LineViewTest;

// The kind picks the table and the record's argument the entry in it: WT_CPURegs with 3 saves to
// banks[3], while 12 has no bank, so that window closes with nothing saved.
TEST_F(FramesTest, TwoPaneCloseSavesWhereTheKindKeepsIt) {
    struct Case {
        WindowType kind;
        int argument;
        WindowSettings *entry;  // none: nothing saved
    };
    RukSettings &s = app.settings;
    for (Case c : {Case{WT_CPURegs, 3, &s.banks[3]}, Case{WT_OSARegs, 2, &s.ossia_groups[2]},
                   Case{WT_Locals, 0, &s.kinds[WT_Locals]}, Case{WT_Execution, 0, nullptr},
                   Case{WT_CPURegs, 12, nullptr}}) {
        SCOPED_TRACE(c.kind);
        // The cases hold pointers into this object, so it is reset by assigning over it, which
        // leaves them pointing at the cleared entries.
        s = RukSettings();
        CMDIHelpWnd &f = Open(c.kind, 4, "x");
        record->argument = c.argument;
        FrameWindowState st;
        st.placement.normal = {10, 20, 310, 220};
        Hook(f, st);
        RukSettings before = s;
        EXPECT_TRUE(f.OnClose());
        EXPECT_TRUE(st.destroyed);
        if (!c.entry) {
            EXPECT_EQ(PlacementToText(s.kinds[WT_CPURegs]), PlacementToText(before.kinds[WT_CPURegs]));
            EXPECT_EQ(s.banks[3].placement.normal, Rect{});
            continue;
        }
        EXPECT_EQ(c.entry->placement.normal, (Rect{10, 20, 310, 220}));
        EXPECT_EQ(c.entry->extra, 96);
        EXPECT_EQ(c.entry->open_at_exit, 0);
    }
    // A registers window saves into its bank's entry, not the kind's.
    EXPECT_EQ(s.kinds[WT_CPURegs].placement.normal, Rect{});
}

TEST_F(FramesTest, CloseWaitsWhileBusyAndKeepsUnclosableWindows) {
    CMDIHelpWnd &f = Open(WT_Locals, 4, "x");
    FrameWindowState st;
    Hook(f, st);
    app.busy = 1;
    EXPECT_FALSE(f.OnClose());
    EXPECT_FALSE(st.destroyed);
    app.busy = 0;
    f.right()->closable = 0;
    EXPECT_FALSE(f.OnClose());
    EXPECT_FALSE(st.destroyed);
    // At exit the entry says the window was open.
    app.busy = 1;
    // Exiting overrides busy: the close that was refused with busy at 1 now goes through, and
    // open_at_exit becomes 1 where an ordinary close writes 0.
    app.exiting = 1;
    f.right()->closable = 1;
    EXPECT_TRUE(f.OnClose());
    EXPECT_EQ(app.settings.kinds[WT_Locals].open_at_exit, 1);
}

TEST_F(FramesTest, AHiddenMaximisedWindowMaximisesTheNextOnlyWhenVisible) {
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        CStaticDoc d;
        CMDIHelpWnd f(env, d, false);
        // With this at 0 a close only hides the window, so OnClose returns false although the
        // restore, the hide and the showing of the next window are done.
        f.single()->destroy_on_close = 0;
        FrameWindowState st;
        st.maximised = true;
        st.next_visible = visible;
        Hook(f, st);
        EXPECT_FALSE(f.OnClose());
        EXPECT_TRUE(st.restored);
        EXPECT_TRUE(st.hidden);
        EXPECT_FALSE(st.destroyed);
        EXPECT_EQ(st.next_maximised, visible);
        EXPECT_EQ(st.next_hidden, !visible);
    }
}

TEST_F(FramesTest, TitlesAndActivation) {
    CStaticDoc d;
    d.title = "NO IMAGE";
    CMDIHelpWnd f(env, d, false);
    EXPECT_EQ(f.FrameTitle(true, 2), "NO IMAGE:2");
    f.SetFixedTitle("Console Window");
    // The document's title changes after the fixed one is set, to show that the frame no longer
    // follows it.
    d.title = "demo.elf";
    EXPECT_EQ(f.FrameTitle(true, 0), "Console Window");
    EXPECT_EQ(f.window_text, "Console Window");
    // Activating a window of a processor switches the context.
    d.processor = 0;
    f.OnActivate(true);
    EXPECT_EQ(frame.processor_context, 0);
    app.settings.disable_auto_context = 1;
    d.processor = 1;
    f.OnActivate(true);
    EXPECT_EQ(frame.processor_context, 0);
}

TEST_F(FramesTest, SaveAsTextWritesEachLineWithCrLf) {
    std::filesystem::create_directories(dir);
    CStaticDoc d;
    LineView v(env, d, ViewRole::Single);
    v.OnInitialUpdate();
    v.SetLines({"first", "second"});
    std::string path = (dir / "console.txt").string();
    ui.file_answers.push_back(path);
    d.SaveAsText(app, ui);
    ASSERT_EQ(ui.file_requests.size(), 1u);
    EXPECT_EQ(ui.file_requests[0].file_name, "*.txt");
    EXPECT_FALSE(ui.file_requests[0].open);
    // Binary mode, since text mode on Windows would turn each CR LF into a single newline and hide
    // what was written.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, "first\r\nsecond\r\n");
    ui.file_answers.push_back((dir / "no/such/folder/x.txt").string());
    d.SaveAsText(app, ui);
    EXPECT_EQ(ui.last_box(), "Could not create the file");
    EXPECT_EQ(ui.boxes.back().caption, "File Error");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zel::ruk::test
