// The console, QEV log and command views without a target: the bounded
// output (wrapping at 256, the 10,240-line limit, the bytes kept), the
// target's character reads from scripted typing, the command line's
// editing and history, copy and paste; and the status window with its
// Abort during a long piece of work.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/host.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/static_view.h"
#include "ruk/tests/line_view_fixture.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

// Pumps type the next scripted characters into a view, or run a step.
struct TypingUi : gui::ScriptedUi {
    CStaticView *view = nullptr;
    std::deque<int> keys;
    std::function<void(int pump)> on_pump;
    // The base pump runs first, then the hook, then at most one key. One character per pump means
    // a read that pumps until it is answered gets its keys singly. The key is popped before
    // OnChar, so a pump nested inside that call cannot deliver it twice.
    void Pump(bool wait) override {
        ScriptedUi::Pump(wait);
        if (on_pump) on_pump(pumps);
        if (view && !keys.empty()) {
            int c = keys.front();
            keys.pop_front();
            view->OnChar(c);
        }
    }
};

struct Console : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruk_console_" + std::to_string(::getpid()));
    // Order matters here: ui comes before app, which takes it by reference, and view comes after
    // env, doc and host, so it is destroyed before the objects it was given.
    TypingUi ui;
    CVantorApp app{ui, dir.string(), (dir / "RUK").string()};
    CMainFrame frame{app};
    LineViewEnv env;
    CStaticDoc doc;
    test::FakeHost host;
    std::unique_ptr<CStaticView> view;
    int closes = 0;

    // Fills env before the view is built from it, and sets the kind before OnInitialUpdate. The
    // line height of 1 pixel lets a test reach the line-count limit before the pixel limit. A
    // second call replaces the view and points the typing at the new one.
    void Make(int kind) {
        env.app = &app;
        env.frame = &frame;
        env.ui = &ui;
        view = std::make_unique<CStaticView>(env, doc);
        view->host = &host;
        view->SetFontMetrics(8, 1);
        view->creation_kind = kind;
        view->OnInitialUpdate();
        ui.view = view.get();
        app.seams.post_close = [this] { ++closes; };
    }
    void Type(const std::string &text) {
        // The cast keeps bytes above 127 from arriving as negative numbers where char is signed.
        for (char c : text) view->OnChar(static_cast<unsigned char>(c));
    }
    std::string Last() const { return view->lines.back(); }
};

TEST_F(Console, LongOutputWrapsAt256AndTheLastPieceStaysOpen) {
    Make(kConsoleKind);
    const std::string text(600, 'x');
    // 600 characters split as 256 + 256 + 88, and with no newline at the end the piece of 88 stays
    // open.
    view->PrintText(text.data(), text.size());
    ASSERT_EQ(view->lines.size(), 3u);
    EXPECT_EQ(view->lines[0].size(), 256u);
    EXPECT_EQ(view->lines[1].size(), 256u);
    EXPECT_EQ(view->lines[2].size(), 88u);
    // More output continues the open line, and wraps again at 256.
    const std::string more(200, 'y');
    // The open line holds 88, so 168 of the 200 new characters fill it to 256 and the other 32
    // start a fourth line.
    view->PrintText(more.data(), more.size());
    ASSERT_EQ(view->lines.size(), 4u);
    EXPECT_EQ(view->lines[2], std::string(88, 'x') + std::string(168, 'y'));
    EXPECT_EQ(view->lines[3], std::string(32, 'y'));
}

TEST_F(Console, OnlyPrintableBytesAndTabsAreKept) {
    Make(kConsoleKind);
    struct Case {
        // A std::string, because one case holds a NUL: it is built with its length of 8, where a
        // plain literal would be cut at the NUL.
        std::string in;
        // A closing "" is the open line that follows a newline. The last case has no final
        // newline, so its list ends with the text itself.
        std::vector<std::string> out;
    } cases[] = {
        {"caf\xE9 ok\n", {"caf ok", ""}},
        {"a\rb\n", {"ab", ""}},
        {"tab\there\n", {"tab\there", ""}},
        {std::string("cut\0off\n", 8), {"cut", ""}},  // a NUL ends the piece
        {"one\ntwo\n\nthree", {"one", "two", "", "three"}},
    };
    for (const Case &c : cases) {
        view->ClearLines();
        view->PrintText(c.in.data(), c.in.size());
        EXPECT_EQ(view->lines, c.out) << c.in;
    }
}

TEST_F(Console, TheLineLimitDropsTheOldest256AtOnce) {
    Make(kConsoleKind);
    // 10,239 finished lines and the open one after them make exactly 10,240, so nothing has been
    // dropped yet.
    for (int i = 0; i < kMaxOutputLines - 1; ++i) view->PrintText("l\n", 2);
    EXPECT_EQ(view->lines.size(), size_t(kMaxOutputLines));  // the open last line included
    view->PrintText("first\n", 6);                           // the 10241st line
    // One line too many removes a block of 256: 10,240 + 1 - 256 = 9,985 lines are left. Dropping
    // in blocks spares the view from shifting its lines at each new one.
    EXPECT_EQ(view->lines.size(), size_t(kMaxOutputLines + 1 - kDroppedLines));
    EXPECT_EQ(view->lines[view->lines.size() - 2], "first");
    EXPECT_EQ(view->line_count, int(view->lines.size()));
    // The count and the height are kept apart from the lines themselves, so a drop has to bring
    // both down with them.
    EXPECT_EQ(view->content_height, view->line_count * view->line_height);
}

TEST_F(Console, AMegabyteBurstStaysWithinTheLimits) {
    Make(kConsoleKind);
    std::string burst;
    // A newline at each index divisible by 97 gives 10,811 of them in the megabyte, enough to pass
    // the line limit. Indexes 1000 and 2000, overwritten below, hold letters, so no newline is
    // lost.
    for (int i = 0; burst.size() < (1u << 20); ++i) burst += i % 97 == 0 ? "\n" : std::string(1, char('a' + i % 26));
    burst[1000] = '\0';
    burst[2000] = '\r';
    view->PrintText(burst.data(), burst.size());
    // With no newline at all, this text can be broken up by the wrap at 256 alone.
    std::string long_line(1 << 20, 'z');
    view->PrintText(long_line.data(), long_line.size());
    EXPECT_LE(view->lines.size(), size_t(kMaxOutputLines));
    for (const std::string &l : view->lines) EXPECT_LE(l.size(), size_t(kMaxLineLength));
    EXPECT_LE(view->text_height, kMaxTextHeight);
}

TEST_F(Console, ATallFontDropsLinesAtThePixelLimit) {
    Make(kConsoleKind);
    // At 16 pixels a line, 3,000 lines are far below the line-count limit, so any drop here comes
    // from the height. Clearing afterwards starts the text height again from the new line height.
    view->SetFontMetrics(8, 16);
    view->ClearLines();
    for (int i = 0; i < 3000; ++i) view->PrintText("l\n", 2);
    EXPECT_LE(view->text_height, kMaxTextHeight);
    EXPECT_LT(view->lines.size(), size_t(kMaxTextHeight / 16 + 1));
}

TEST_F(Console, PutCharErasesEndsAndIgnores) {
    Make(kConsoleKind);
    // Traced: 8 erases the b and c follows, giving "ac"; 7 is ignored; the newline ends the line;
    // 0 ends "d" in the same way. The last two backspaces meet an empty line and do not reach back
    // into "d".
    for (int c : std::vector<int>{'a', 'b', 8, 'c', 7, '\n', 'd', 0, 8, 8}) view->PutChar(c);
    EXPECT_EQ(view->lines, (std::vector<std::string>{"ac", "d", ""}));
    view->ClearLines();
    EXPECT_EQ(view->lines, std::vector<std::string>{""});
    EXPECT_EQ(view->text_height, view->line_height);
}

TEST_F(Console, ReadCharTakesTheTypedCharacterWhileTheProgramRuns) {
    Make(kConsoleKind);
    app.front_end.console = view.get();
    // A read waits for typing while the program is marked as running; with busy at 0 it answers a
    // newline, as checked further down.
    app.busy = 1;
    ui.keys = {'h', 'i', 8, 'o', '\r'};
    char buffer[16];
    app.front_end.HostReadLine(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "ho\n");
    EXPECT_EQ(view->lines, (std::vector<std::string>{"ho", ""}));  // echoed, the backspace erased
    EXPECT_EQ(view->waiting_for_char, 0);

    // A stop request or the end of the run answers a newline at once.
    frame.stop_requested = 1;
    // The x is queued to show that the stop request wins over a character ready to be typed.
    ui.keys = {'x'};
    EXPECT_EQ(view->ReadChar(), '\n');
    frame.stop_requested = 0;
    app.busy = 0;
    EXPECT_EQ(view->ReadChar(), '\n');
    EXPECT_EQ(view->waiting_for_char, 0);
    // Typing while nothing waits is not taken.
    app.busy = 1;
    view->OnChar('q');
    ui.keys = {'r'};
    EXPECT_EQ(view->ReadChar(), 'r');

    // Several characters handed over by one pump all reach the reads.
    ui.on_pump = [this](int) {
        // The first character answers the waiting read, and the next two arrive before another
        // read has begun. They must be held for the rest of the line, or the k would be lost.
        for (char c : std::string("ok\r")) view->OnChar(c);
    };
    view->ClearLines();
    app.front_end.HostReadLine(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "ok\n");
    EXPECT_EQ(view->lines, (std::vector<std::string>{"ok", ""}));
}

TEST_F(Console, TheCommandLineEditsAfterThePrompt) {
    Make(kCommandKind);
    view->PrintText(kCommandPrompt, 7);
    Type("prnt");
    // Two steps left from the end of "prnt" put the cursor at 2. The inserted i moves it to 3, and
    // the caret column adds the 7 characters of the prompt.
    view->OnKeyDown(kKeyLeft, 0);
    view->OnKeyDown(kKeyLeft, 0);
    Type("i");
    EXPECT_EQ(Last(), "Debug: print");
    EXPECT_EQ(view->caret_column, 7 + 3);
    view->OnKeyDown(kKeyEnd, 0);
    // The backspace removes the final t, which is then typed again with the argument.
    Type(std::string(1, char(8)) + "t 1");
    EXPECT_EQ(Last(), "Debug: print 1");
    view->OnKeyDown(kKeyHome, 0);
    Type(std::string(1, char(8)));  // nothing before the cursor
    EXPECT_EQ(view->input_line, "print 1");
    // While busy nothing is taken.
    app.busy = 1;
    Type("x\r");
    EXPECT_EQ(view->input_line, "print 1");
    app.busy = 0;
    // Escape asks the running command to stop; Enter clears it.
    view->OnKeyDown(kKeyEscape, 0);
    EXPECT_TRUE(view->InterruptRequested());
    Type("\r");
    EXPECT_FALSE(view->InterruptRequested());
    EXPECT_EQ(view->lines[view->lines.size() - 2], "Debug: print 1");
    EXPECT_EQ(Last(), "Debug: ");
    EXPECT_EQ(view->input_line, "");
    EXPECT_EQ(app.busy, 0);
}

TEST_F(Console, HistoryKeepsTwentyAndStepsWithUpAndDown) {
    Make(kCommandKind);
    // The twenty-first command pushes out c1. The position rests at 20, one past the last entry,
    // so that the first Up lands on the newest command.
    for (int i = 1; i <= 21; ++i) Type("c" + std::to_string(i) + "\r");
    Type("\r");  // an empty command is not kept
    ASSERT_EQ(view->history.size(), 20u);
    EXPECT_EQ(view->history.front(), "c2");
    EXPECT_EQ(view->history.back(), "c21");
    EXPECT_EQ(view->history_position, 20);

    view->history.assign({"one", "two", "three"});
    view->history_position = 3;
    view->OnKeyDown(kKeyUp, 0);
    EXPECT_EQ(view->input_line, "three");
    EXPECT_EQ(Last(), "Debug: three");
    // Down stops at the newest entry and leaves it in the line; it does not go on to an empty one.
    view->OnKeyDown(kKeyDown, 0);  // at the last entry: nothing
    EXPECT_EQ(view->input_line, "three");
    view->OnKeyDown(kKeyUp, 0);
    view->OnKeyDown(kKeyUp, 0);
    view->OnKeyDown(kKeyUp, 0);  // at the first: nothing
    EXPECT_EQ(view->input_line, "one");
    view->OnKeyDown(kKeyDown, 0);
    EXPECT_EQ(view->input_line, "two");
    EXPECT_EQ(view->cursor, 3);
}

TEST_F(Console, PasteTypesTheClipboardAndCopyTakesEveryLine) {
    Make(kConsoleKind);
    app.busy = 1;
    ui.clipboard = "a\r\nb";
    // Set by hand in place of a ReadChar in progress, so the paste has a read to answer.
    view->waiting_for_char = 1;
    view->OnChar(22);  // Ctrl+V
    EXPECT_EQ(view->answer_char, 'a');  // the read takes the first character
    EXPECT_EQ(view->waiting_for_char, 0);

    // The command line takes nothing while busy, so the flag is cleared before the second half.
    app.busy = 0;
    Make(kCommandKind);
    ui.clipboard = "c1\r\nc2";
    view->OnPaste();
    // The return inside the clipboard text runs c1, and the line feed after it adds nothing. With
    // no return behind it, c2 stays in the line for editing.
    EXPECT_EQ(view->history, std::vector<std::string>{"c1"});
    EXPECT_EQ(view->input_line, "c2");

    view->PrintText("\nout", 4);
    view->OnCopy();
    EXPECT_EQ(ui.clipboard, "Debug: c1\r\nDebug: c2\r\nout\r\n");
}

TEST_F(Console, ThePasteCommandReachesTheConsoleAndTheCommandWindow) {
    Make(kCommandKind);
    CDebugHost hostdoc;
    frame.host_document = &hostdoc;
    auto active = std::make_unique<CMDIHelpWnd>(env, hostdoc.command, false);
    active->single()->creation_kind = kCommandKind;
    frame.active_window = [&] { return active.get(); };
    gui::CmdUI paste{57637};
    frame.OnUpdate(paste);
    EXPECT_TRUE(paste.enabled);
    ui.clipboard = "xy";
    frame.OnCommand(57637);
    EXPECT_EQ(static_cast<CStaticView *>(active->single())->input_line, "xy");
    active->single()->creation_kind = kQevLogKind;
    // The same object is still enabled from the first update, so the handler has to switch it off
    // and not merely leave it alone.
    frame.OnUpdate(paste);
    EXPECT_FALSE(paste.enabled);

    // Clear console empties the console's view, and only that one.
    CMDIHelpWnd console_frame(env, hostdoc.console, false), log_frame(env, hostdoc.qev_log, false);
    // Both views get the same text, so a clear that reached the wrong one would show.
    for (CMDIHelpWnd *f : {&console_frame, &log_frame}) {
        f->single()->OnInitialUpdate();
        static_cast<CStaticView *>(f->single())->PrintText("kept\nopen", 9);
    }
    frame.OnCommand(32840);
    EXPECT_EQ(console_frame.single()->lines, std::vector<std::string>{""});
    EXPECT_EQ(log_frame.single()->lines, (std::vector<std::string>{"kept", "open"}));
    frame.OnCommand(32841);
    EXPECT_EQ(log_frame.single()->lines, std::vector<std::string>{""});
}

// --- the status window ----------------------------------------------------------

TEST_F(Console, TheStatusWindowIsReplacedAndClosed) {
    app.ShowStatus("Loading File . . .", "Loading", false);
    ASSERT_TRUE(app.status_window);
    // Borrowed from app.status_window, and so not to be used after CloseStatus.
    CStatusDlg *dlg = app.status_window.get();
    ASSERT_EQ(ui.dialogs_shown.size(), 1u);
    EXPECT_EQ(dlg->text(kStatusTextControl), "Loading File . . .");
    EXPECT_EQ(dlg->control(kStatusAbortButton), nullptr);
    // Without the button nothing sets the flag.
    dlg->press(kStatusAbortButton);
    dlg->press(gui::IDCANCEL);
    EXPECT_FALSE(app.StatusAbortRequested());
    EXPECT_FALSE(dlg->ended());

    app.ShowStatus("Restarting . . .", "Restarting", true);  // only the texts change
    EXPECT_EQ(app.status_window.get(), dlg);
    EXPECT_EQ(dlg->caption(), "Restarting");
    EXPECT_EQ(dlg->text(kStatusTextControl), "Restarting . . .");
    app.SetStatusMessage("Reading 4, Writing 0");
    EXPECT_EQ(dlg->text(kStatusTextControl), "Reading 4, Writing 0");
    EXPECT_EQ(ui.dialogs_shown.size(), 3u);  // each change shown at once
    app.CloseStatus();
    EXPECT_FALSE(app.status_window);
    EXPECT_EQ(ui.dialogs_closed.size(), 1u);
    app.SetStatusMessage("nothing to show it in");
    app.CloseStatus();
    EXPECT_EQ(ui.dialogs_closed.size(), 1u);
}

TEST_F(Console, AbortStopsALongFillBetweenItsPieces) {
    int pieces = 0;
    ui.on_pump = [this](int pump) {
        // The fifth pump presses Abort. One pump follows each piece, so the work stops with pieces
        // at 5.
        if (pump == 5 && app.status_window) app.status_window->press(kStatusAbortButton);
    };
    int aborted = app.RunWithStatus("Searching . . .", "Find", [&] {
        EXPECT_EQ(app.busy, 1);
        // The bound of 1000 ends the loop even if the abort is missed, so a failure shows as a
        // wrong count and not as a hang.
        return ++pieces < 1000;
    });
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(pieces, 5);
    EXPECT_EQ(app.busy, 0);
    EXPECT_FALSE(app.status_window);

    // A new window starts with the flag clear; work that ends is not aborted.
    pieces = 0;
    ui.on_pump = nullptr;
    // The tenth piece returns false, which means the work is done, and the result is 0 where an
    // abort gives 1.
    EXPECT_EQ(app.RunWithStatus("Searching . . .", "Find", [&] { return ++pieces < 10; }), 0);
    EXPECT_EQ(pieces, 10);
}

}  // namespace
}  // namespace zel::ruk
