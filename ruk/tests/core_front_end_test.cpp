// RUK's window front end without a target: the comms failure boxes and
// their answers, window opening without a title, the execution titles and
// highlights, the marks, the console's line reading, the buffer's lines
// and the guarded event pump.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/host.h"
#include "ruk/tests/fake_view.h"

namespace zel::ruk {
namespace {

// Runs the front end's decisions against scripted parts: box answers come from ui, window opening
// and processor selection go to callbacks in fe.seams, and fake views record titles, highlights
// and calls. The fixture points fe.busy at its own variable, so a test can watch the front end
// clear and restore it. The event pump is tested outside the fixture, through a global pointer
// that SetEventPump installs and the test clears again. The last tests call the interpreter
// functions with no target.
struct FrontEndTest : ::testing::Test {
    gui::ScriptedUi ui;
    std::vector<std::string> journal;
    // Has to follow ui, because members are initialised in the order they are declared and the
    // front end is built from ui.
    RukFrontEnd fe{ui};
    int busy = 0;
    FrontEndTest() { fe.busy = &busy; }
};

TEST_F(FrontEndTest, TimeoutBoxAnswers) {
    // Answers 1 and 2 keep the failure code 274 and leave their own number in restart_request; 3,
    // the retry button, and 0 return 0 with no request.
    struct Case {
        int answer;  // the box's: 2 is also Escape's
        int result, request;
    } cases[] = {{1, 274, 1}, {2, 274, 2}, {3, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        fe.restart_request = 0;
        ui.box_answers = {c.answer};
        EXPECT_EQ(fe.TargetCommsFailure(0, 274, 0), c.result);
        EXPECT_EQ(fe.restart_request, c.request);
    }
    ASSERT_FALSE(ui.custom_boxes.empty());
    const gui::CustomBox &box = ui.custom_boxes.back();
    EXPECT_EQ(box.caption, "Debugger Error");
    EXPECT_EQ(box.icon, int(gui::MB_ICONEXCLAMATION));
    std::vector<std::string> texts;
    for (const gui::BoxItem &item : box.items) texts.push_back(item.text);
    EXPECT_EQ(texts[1], "A Timeout has occurred during\nHost <-> Target Communications!");
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()),
              (std::vector<std::string>{"Restart in Dozuvoriz", "Reload Current Image", "Retry Last Operation"}));
}

TEST_F(FrontEndTest, RebootBoxAndOtherCodes) {
    ui.box_answers = {1, 2};
    EXPECT_EQ(fe.TargetCommsFailure(0, 275, 0), 275);
    EXPECT_EQ(fe.restart_request, 1);
    EXPECT_EQ(fe.TargetCommsFailure(0, 275, 0), 275);
    EXPECT_EQ(fe.restart_request, 2);
    EXPECT_EQ(ui.custom_boxes.back().items[1].text, "The target system has been rebooted\nduring an operation!");
    EXPECT_EQ(ui.custom_boxes.back().items.size(), 4u);  // icon, text, two buttons

    EXPECT_EQ(fe.TargetCommsFailure(0, 99, 0), 99);
    EXPECT_EQ(ui.last_box(), "Unknown Error : 99");

    // Closing or restarting: no box, the code passes.
    fe.quiet = true;
    size_t boxes = ui.custom_boxes.size() + ui.boxes.size();
    EXPECT_EQ(fe.TargetCommsFailure(0, 274, 0), 274);
    EXPECT_EQ(ui.custom_boxes.size() + ui.boxes.size(), boxes);
}

TEST_F(FrontEndTest, OpenWindowTitlesAndProcessorSelection) {
    std::vector<std::string> opened;
    fe.seams.open_debug_window = [&](int kind, const std::string &title, bool two_pane, int32_t, VntContent *) {
        opened.push_back(std::to_string(kind) + " " + title + (two_pane ? " two" : ""));
    };
    // With an empty title WT_CPURegs gets an error box and no entry in opened, yet the result is
    // still 0, so the return value does not report the failure.
    EXPECT_EQ(fe.OpenWindow(WT_CPURegs, 0, "", nullptr), 0);
    EXPECT_EQ(ui.last_box(), "WFE_OpenWindow couldn't create the window");
    EXPECT_EQ(ui.boxes.back().caption, "Open Window Failed");
    EXPECT_EQ(fe.OpenWindow(WT_Breakpoints, 0, nullptr, nullptr), 0);
    EXPECT_EQ(fe.OpenWindow(WT_Memory, 0, "Memory Window: 0x8000", nullptr), 0);
    // Without a title (Indirect), memory and disassembly windows name their address.
    EXPECT_EQ(fe.OpenWindow(WT_Memory, int32_t(0x9100), nullptr, nullptr), 0);
    // The address arrives as a negative int32_t and has to be printed as unsigned to give
    // 0x80000010.
    EXPECT_EQ(fe.OpenWindow(WT_Disass, int32_t(0x80000010u), "", nullptr), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"14 Breakpoints two", "7 Memory Window: 0x8000 two",
                                                "7 Memory Window: 0x9100 two", "16 Disassembly: 0x80000010 two"}));

    std::vector<int> selected;
    fe.seams.select_processor_context = [&](int p) { selected.push_back(p); };
    EXPECT_EQ(fe.SelectProcessor(1), 0);
    EXPECT_EQ(fe.SelectProcessor(2), 1);
    EXPECT_EQ(selected, std::vector<int>{1});
}

TEST_F(FrontEndTest, ExecutionTitleHighlightAndMarks) {
    FakeView view("exec", &journal);
    VntWindow *record = fe.AllocWindowRecord(WT_Execution, 0, 0, 256);
    record->owner = &view.holder;
    view.holder.record = record;
    record->title = "/work/src/demo.c";
    record->line_count = 40;
    VntMark current, brk, other, disabled;
    current.state = VntMark_Current, current.line = 12, current.sub_line = 0;
    brk.state = VntMark_Break, brk.line = 5, brk.sub_line = 2;
    other.state = VntMark_OtherBreak, other.line = 7;
    disabled.state = VntMark_DisabledBreak, disabled.line = 9;
    record->marks = &brk;
    brk.next = &other;
    other.next = &disabled;
    disabled.next = &current;

    busy = 1;
    // Starts at -1, a value busy does not take here, so a callback that was not run cannot pass
    // for one that saw 0.
    int busy_inside = -1;
    fe.seams.update_variable_properties = [&] { busy_inside = busy; };
    EXPECT_EQ(fe.UpdateWindow(record, 0, 0), 0);
    EXPECT_EQ(busy, 1);  // restored after the refresh
    EXPECT_EQ(view.title, "ZEL - Executing demo.c");
    EXPECT_TRUE(view.holder.shows_source);
    ASSERT_EQ(view.highlights.size(), 3u);
    EXPECT_EQ(view.highlights[0].colour, uint32_t(kRed));
    EXPECT_EQ(view.highlights[0].line, 4);
    EXPECT_EQ(view.highlights[0].column, 1);
    EXPECT_EQ(view.highlights[1].colour, uint32_t(kDarkRed));
    EXPECT_NE(view.highlights[0].key & kMarkKeyBit, 0u);
    EXPECT_EQ(view.highlights[2].key, uint32_t(kCurrentPositionKey));
    EXPECT_EQ(view.highlights[2].colour, uint32_t(kGreen));
    EXPECT_EQ(view.highlights[2].line, 11);
    EXPECT_EQ(view.current_line, 11);

    // A current line given: the green highlight moves there.
    EXPECT_EQ(fe.UpdateWindow(record, 20, 0), 0);
    EXPECT_EQ(view.current_line, 19);
    EXPECT_EQ(view.highlights.back().key, uint32_t(kCurrentPositionKey));
    EXPECT_EQ(view.highlights.back().line, 19);

    // Without source: the plain title, with the processor's prefix.
    record->title.clear();
    record->processor_kind = 1;
    fe.UpdateWindow(record, 0, 0);
    EXPECT_EQ(view.title, "Ossia - Execution Window");
    EXPECT_EQ(ExecutionTitle(false, "", 2), "Invalid - Execution Window");

    // A locals window refreshes the properties first, with busy cleared.
    record->kind = WT_Locals;
    record->line_count = 3;
    journal.clear();
    EXPECT_EQ(fe.UpdateWindow(record, 0, 2), 0);
    EXPECT_EQ(busy_inside, 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"exec: fill 0 10", "exec: go to 1", "exec: refill", "exec: load lines",
                                                 "exec: repaint"}));
    // The marks and the view are locals of this test, so both links are cut before the record is
    // freed.
    record->marks = nullptr;
    view.holder.record = nullptr;
    RukFrontEnd::FreeWindowRecord(record);
}

TEST_F(FrontEndTest, ConsoleLineReading) {
    FakeView console("console", nullptr);
    fe.console = &console;
    char line[8];
    // Backspace removes the last character and is echoed, but on an empty line it does neither.
    // Codes 10, 3, 4 and -1 end the line; 3 is kept as it is, while 4 and -1 are stored as 0xFF.
    // 200 is dropped without echo. With size 4, three characters fit beside the terminator, so d
    // is left out.
    struct Case {
        std::vector<int> typed;
        int size;
        std::string line, echo;
    } cases[] = {
        {{'a', 'b', 8, 'c', 10}, 8, "ac\n", "ab\bc\n"},
        {{8, 'x', 3}, 8, "x\3", "x\3"},
        {{'q', 4}, 8, "q\xFF", "q\xFF"},
        {{-1}, 8, "\xFF", "\xFF"},
        {{'a', 200, 'b', 'c', 'd'}, 4, "abc", "abc"},  // size - 1 characters, no terminator character
        {{'a'}, 1, "", ""},                        // no room: an empty line
    };
    for (const Case &c : cases) {
        console.typed.assign(c.typed.begin(), c.typed.end());
        console.text.clear();
        // Filled with z so that a missing terminator shows in the comparison instead of being
        // covered by old zeros.
        std::memset(line, 'z', sizeof line);
        EXPECT_EQ(fe.HostReadLine(line, c.size), line);
        EXPECT_EQ(std::string(line), c.line);
        EXPECT_EQ(console.text, c.echo);
    }
}

TEST_F(FrontEndTest, BufferLinesWithAttributes) {
    char text[] = "plain\r\n%1shown\n%";
    VntLineBuffer buffer;
    buffer.start = text;
    buffer.end = text + sizeof text;
    buffer.last = text + std::strlen(text) - 1;  // a last line without its newline
    std::vector<std::string> lines;
    std::vector<int> attributes;
    // The buffer holds three lines: a limit of 3 gives false, 2 gives true. With an attribute
    // list, %1 is taken off and stored as 1, while the lone % at the end has no digit and stays
    // text with 0. Without the list the prefix stays in the line.
    EXPECT_FALSE(SplitBufferLines(buffer, lines, &attributes, 3));
    EXPECT_EQ(lines, (std::vector<std::string>{"plain", "shown", "%"}));
    EXPECT_EQ(attributes, (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(SplitBufferLines(buffer, lines, nullptr, 2));
    EXPECT_EQ(lines[1], "%1shown");
    // The newline is at index 6, so a search of 5 bytes ends before it and one of 7 just reaches
    // it.
    EXPECT_EQ(FindCharInBytes(text, '\n', 5), nullptr);
    EXPECT_EQ(FindCharInBytes(text, '\n', 7), text + 6);
}

struct ScriptedPump : EventPump {
    bool close = false;
    std::deque<PendingEvent> events;
    std::vector<std::string> handled;
    bool ClosePending() override { return close; }
    // Copies the front event and leaves it queued; Dispatch is what removes it, so an event that
    // PollMessages declines is still there for later.
    bool Peek(PendingEvent &e) override {
        if (events.empty()) return false;
        e = events.front();
        return true;
    }
    void Dispatch() override {
        handled.push_back(events.front().window_class + events.front().text);
        events.pop_front();
    }
    void Quit() override {}
};

TEST(PollMessages, ClicksCloseRequestsAndReentry) {
    ScriptedPump pump;
    SetEventPump(&pump);
    auto release = [](const char *cls, const char *text = "") {
        PendingEvent e;
        e.kind = PendingEvent::ButtonRelease;
        e.window_class = cls;
        e.text = text;
        return e;
    };
    // Events are taken from the front until one has to wait. The plain event, the toolbar click
    // and the &Abort button pass; the line view's click stops the poll.
    pump.events = {PendingEvent(), release(kToolbarClass), release(kButtonClass, "&Abort"), release("RukLineView")};
    EXPECT_NE(PollMessages(10), 0);
    EXPECT_EQ(pump.handled.size(), 3u);  // the view's click waits
    ASSERT_EQ(pump.events.size(), 1u);

    pump.events = {release(kButtonClass, "OK"), PendingEvent()};
    EXPECT_NE(PollMessages(10), 0);
    EXPECT_EQ(pump.events.size(), 2u);

    pump.events = {release(""), PendingEvent()};  // a class that cannot be read
    EXPECT_EQ(PollMessages(10), 0);
    EXPECT_EQ(pump.events.size(), 2u);

    pump.events = {PendingEvent()};
    pump.close = true;  // every call answers at once, nothing taken
    EXPECT_NE(PollMessages(10), 0);
    EXPECT_NE(PollMessages(10), 0);
    EXPECT_EQ(pump.events.size(), 1u);

    // A call from inside a dispatched event answers at once.
    pump.close = false;
    struct Nested : ScriptedPump {
        int inner = -1;
        void Dispatch() override {
            // Polls before the base Dispatch pops the event, so the same event is still at the
            // front; without the guard each poll would dispatch it again and recurse without end.
            inner = PollMessages(10);
            ScriptedPump::Dispatch();
        }
    } nested;
    nested.events = {PendingEvent()};
    SetEventPump(&nested);
    EXPECT_EQ(PollMessages(10), 0);
    EXPECT_EQ(nested.inner, 1);
    // The pumps are local objects, so the global pointer is cleared before they go out of scope.
    SetEventPump(nullptr);
}

TEST(Interpreter, NoTargetNoInterpreter) {
    EXPECT_EQ(WZsd_Execute("print 1", nullptr), WErrMess_NotRestarted);
    EXPECT_EQ(WZsd_Interpreter(), nullptr);
}

TEST(Interpreter, FinaliseTwiceDeletesOnce) {
    // The getter has to read null after the first call, which leaves the second with nothing to
    // delete.
    WZsd_Finalise();
    EXPECT_EQ(WZsd_Interpreter(), nullptr);
    WZsd_Finalise();
    EXPECT_EQ(WZsd_Interpreter(), nullptr);
}

}  // namespace
}  // namespace zel::ruk
