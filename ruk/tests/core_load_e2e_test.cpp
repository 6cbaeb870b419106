// The main frame's image load and execution control on the simulator, with
// a program made by zelasm and zellink: each load flag, the restart rule,
// the recent lists after four loads, the breakpoint at main and the reset
// question of a second Stop (answered by the scripted UI).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbg/target/toolbox.h"
#include "dbg/tests/linker.h"
#include "dbg/toolbox_start.h"
#include "gui/tests/scripted_ui.h"
#include "ruk/core/app.h"
#include "ruk/core/main_frame.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/tests/fake_view.h"
#include "runtime/msgcat.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;
// Ends in a slash so that a bare file name can be appended, as SetUp does for RUK and zelulate.so.
const std::string kBin = ZEL_BIN_DIR "/";

// The closing branch to itself keeps a running program from leaving the code, and main is exported
// so that the break at main has a symbol to find.
const char *const kProgram = R"(
        AREA    code, CODE, READONLY
        EXPORT  main
        ENTRY
start   BL      main
main    MOV     r0, #1
        ADD     r0, r0, #2
loop    B       loop
        END
)";

// Member order matters, since members are destroyed in reverse: the views hold a pointer to
// journal and so come after it, and the frame is built on the app and so comes after that.
struct Load : ::testing::Test {
    zeltest::Linker linker;
    gui::ScriptedUi ui;
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<FakeView>> views;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;
    std::string image;

    void SetUp() override {
        // A function-local static runs its initialiser once per process, so the message files are
        // loaded for the first test and not again for the later ones.
        static bool loaded = [] {
            msg_load_file(ZEL_DBG_ERR);
            msg_load_file(ZEL_VNT_ERR);
            return true;
        }();
        (void)loaded;
        linker.SetUp();
        linker.write("main.s", kProgram);
        // A failed assertion here leaves SetUp early with app still null; TearDown runs all the
        // same and has to cope with that.
        auto a = linker.run("zelasm", {"-g", "-nowarn", "main.s", "main.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        auto l = linker.link({"-elf", "-o", "image.elf", "main.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        image = (linker.dir / "image.elf").string();
        app = std::make_unique<CVantorApp>(ui, (linker.dir / "config").string(), kBin + "RUK");
        app->store = toolconf_new(-1);
        app->settings.drivers = {kBin + "zelulate.so"};
        frame = std::make_unique<CMainFrame>(*app);
        AppSeams &s = app->seams;
        // The fixture owns each view and hands out a bare pointer. Closing a view doesn't take it
        // out of the vector, so the pointer stays good for the whole test, and growth of the
        // vector moves only the unique_ptrs, not the views.
        s.create_window = [this](const WindowRequest &r) -> LineViewPort * {
            views.push_back(std::make_unique<FakeView>(r.title, &journal));
            views.back()->title = r.title;
            views.back()->on_close = [this](FakeView &v) { app->front_end.CloseDebugWindow(v.holder); };
            journal.push_back("create " + r.title);
            return views.back().get();
        };
        // The downcast holds because create_window above makes nothing but FakeViews.
        s.close_window = [this](LineViewPort *v) {
            journal.push_back("close " + static_cast<FakeView *>(v)->name);
            app->front_end.CloseDebugWindow(static_cast<FakeView *>(v)->holder);
        };
        // Looks up frame when called, not when the seam is set, so frame must exist before
        // anything asks for a load.
        s.load_image_file = [this](const std::string &i, const std::string &args, int flags) {
            return frame->LoadImageFile(i, args, flags);
        };
        ASSERT_EQ(app->StartTarget(""), 1) << ui.last_box();
        app->target_connected = true;
        // Windows made during the start would otherwise read as a restart in Restarted().
        journal.clear();
    }
    // The target is stopped while app and frame are both alive, and only if SetUp got as far as
    // connecting. The frame then goes before the app it refers to. The two resets clear state held
    // outside the fixture, which would otherwise carry over into the next test.
    void TearDown() override {
        if (app && app->target_connected) app->StopTarget(1);
        frame.reset();
        Vnt_ResetSingleInstanceState();
        app.reset();
        Dbg_ResetSingleInstanceState();
        linker.TearDown();
    }
    // Starts at -1 so that a call which writes no count can't pass for zero breakpoints.
    int Breaks() {
        int32_t n = -1;
        Vnt_BreakCount(&n);
        return n;
    }
    // Infers a restart from windows having been created: one journal entry starting with "create "
    // is enough, and "close " entries don't count. Clear the journal before the step under test,
    // or older entries answer for it.
    bool Restarted() const {
        for (const std::string &j : journal)
            if (j.rfind("create ", 0) == 0) return true;
        return false;
    }
    // Gives the same loadable image another path, so that the recent list sees distinct entries.
    std::string Copy(const std::string &name) {
        fs::path to = linker.dir / name;
        fs::copy_file(image, to, fs::copy_options::overwrite_existing);
        return to.string();
    }
};

TEST_F(Load, EachFlag) {
    struct Case {
        int flags;
        bool no_main_break, by_driver;
        bool recorded, breaks, restarted, current;
    };
    // Bit 0x01 records the image, 0x02 sets the break at main unless no_main_break is on, 0x04
    // restarts, 0x08 holds back the restart a driver download would cause, and 0x20 leaves the
    // current image alone. The other tests pass 0x03, which is record plus break.
    const Case cases[] = {
        {0x00, false, false, false, false, false, true},  // a -symbols start-up
        {0x01, false, false, true, false, false, true},
        {0x02, false, false, false, true, false, true},
        {0x02, true, false, false, false, false, true},   // -nomainbreak
        {0x04, false, false, false, false, true, true},   // restart first
        {0x00, false, true, false, false, true, true},    // the driver downloaded the image
        {0x08, false, true, false, false, false, true},   // never restart, even then
        {0x20, false, false, false, false, false, false}, // not the current image
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // Each row starts from the same state: a breakpoint or recent entry left by the row before
        // would satisfy the checks. The "before" values let the 0x20 row show that image and
        // arguments were both left unchanged.
        app->settings.recent = RecentList();
        app->current_image = "before.elf";
        app->current_args = "before";
        app->options.no_main_break = c.no_main_break;
        app->image_by_driver = c.by_driver;
        frame->image_loaded_once = 0;
        Vnt_DeleteAllBreaks();
        journal.clear();
        ASSERT_EQ(frame->LoadImageFile(image, "x y", c.flags), 0) << ui.last_box();
        app->image_by_driver = false;
        EXPECT_EQ(frame->status[0], "File Loaded");
        EXPECT_EQ(app->settings.recent[0] == image, c.recorded);
        EXPECT_EQ(frame->image_loaded_once, c.recorded ? 1 : 0);
        EXPECT_EQ(Breaks(), c.breaks ? 1 : 0);
        EXPECT_EQ(Restarted(), c.restarted);
        EXPECT_EQ(app->current_image == image, c.current);
        EXPECT_EQ(app->current_args == "x y", c.current);
        EXPECT_EQ(app->loading, 0);
        EXPECT_FALSE(app->status.shown);
    }
}

// Flag 0x10 leaves the caller's window and text as they were; without it the load ends with the
// window taken down, even one the caller had put up.
TEST_F(Load, StatusWindowUnlessTheCallerShowsItsOwn) {
    app->ShowStatus("Mine", "Caller", false);
    ASSERT_EQ(frame->LoadImageFile(image, "", 0x10), 0);
    EXPECT_TRUE(app->status.shown);
    EXPECT_EQ(app->status.text, "Mine");
    ASSERT_EQ(frame->LoadImageFile(image, "", 0), 0);
    EXPECT_FALSE(app->status.shown);
}

TEST_F(Load, RecentListsAfterFourLoads) {
    const std::string names[] = {Copy("a.elf"), Copy("b.elf"), Copy("c.elf"), Copy("d.elf"), Copy("e.elf")};
    const std::string args[] = {"a1", "b1", "c1", "d1", "e1"};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(frame->LoadImageFile(names[i], args[i], 0x03), 0) << ui.last_box();
    // Newest first: after a, b, c, d the list reads d, c, b, a, so index 0 is names[3] and index 3
    // is names[0].
    for (int i = 0; i < 4; ++i) EXPECT_EQ(app->settings.recent[i], names[3 - i]) << i;
    // The argument list gets the new image's arguments first.
    EXPECT_EQ(app->settings.recent_args[0], "d1");
    EXPECT_EQ(app->current_args, "d1");
    // A fifth drops the oldest; a recent entry loads with its own arguments.
    ASSERT_EQ(frame->LoadImageFile(names[4], args[4], 0x03), 0);
    // The list is now e, d, c, b. Command 57616 + 2 picks index 2, which is c, or names[2], and
    // loading it moves it to the front.
    EXPECT_EQ(app->settings.recent[3], names[1]);
    EXPECT_EQ(frame->OpenRecentImage(57616 + 2), 1);
    EXPECT_EQ(app->current_image, names[2]);
    EXPECT_EQ(app->settings.recent[0], names[2]);
}

TEST_F(Load, MissingImagesLeaveTheRecentList) {
    ASSERT_EQ(frame->LoadImageFile(image, "", 0x03), 0);
    fs::path gone = linker.dir / "gone.elf";
    fs::copy_file(image, gone);
    ASSERT_EQ(frame->LoadImageFile(gone.string(), "", 0x03), 0);
    fs::remove(gone);
    // The failed load drops the missing file from the list, so the image loaded before it is first
    // again.
    EXPECT_EQ(frame->LoadImageFile(gone.string(), "", 0x03), 4099);
    EXPECT_EQ(app->settings.recent[0], image);
    EXPECT_EQ(frame->status[0], "");
    // A path past 127 characters is refused before the layer sees it.
    ui.boxes.clear();
    // The slash plus 127 letters makes 128 characters, one over the limit. The result is 0 even
    // though nothing was loaded, so only the box tells of the refusal.
    EXPECT_EQ(frame->LoadImageFile("/" + std::string(127, 'p'), "", 0x03), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "File Open Failure");
    // Neither failure touched the current image, which is still the one from the last load that
    // worked.
    EXPECT_EQ(app->current_image, gone.string());
}

TEST_F(Load, AStepAndASecondStopAsksForAReset) {
    ASSERT_EQ(frame->LoadImageFile(image, "", 0x03), 0);
    EXPECT_EQ(Breaks(), 1);
    // Execute comes back with busy at 0 again, so the step is over and its status text can be read
    // straight away.
    frame->Execute(VntExec_Step);
    EXPECT_EQ(app->busy, 0);
    EXPECT_NE(frame->status[0].find("Step done"), std::string::npos) << frame->status[0];
    // A Stop while idle: the stop is asked of the layer once.
    frame->OnStop();
    EXPECT_EQ(frame->stop_requested, 1);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // The second: the reset question; No leaves the target alone.
    ui.box_answers = {gui::IDNO};
    // Cleared so that Restarted() speaks only for the Stop that follows.
    journal.clear();
    frame->OnStop();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Unable to stop target - do you wish to reset?");
    EXPECT_EQ(ui.boxes[0].caption, "Target not responding");
    EXPECT_FALSE(Restarted());
    // Yes restarts on the current image.
    ui.box_answers = {gui::IDYES};
    // The No left the stop request pending, so this third Stop asks again instead of starting over
    // with a plain stop.
    frame->OnStop();
    EXPECT_TRUE(Restarted());
    EXPECT_TRUE(app->target_connected);
    EXPECT_FALSE(app->status.shown);
}

TEST_F(Load, RunToCursorWithoutALineDoesNothing) {
    // -1 stands for run to cursor here; with no line to run to, the frame neither goes busy nor
    // writes a status.
    frame->Execute(-1);
    EXPECT_EQ(app->busy, 0);
    EXPECT_EQ(frame->status[0], "");
}

}  // namespace
}  // namespace zel::ruk
