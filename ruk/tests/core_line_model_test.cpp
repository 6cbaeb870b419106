// The line view's model: the paged holder and its 1024-line pages, the
// lines asked of the layer (source mode's +1), GoToLine, keys and clicks,
// highlights and marks as painted, each kind's menu, help and double click,
// Delete, Copy and the in-place edit; bad input never reads past a page.
#include "ruk/layer/vnt_errors.h"
#include "ruk/tests/line_view_fixture.h"

namespace zel::ruk::test {
namespace {

TEST_F(LineViewTest, MemoryPagesKeepTheirBaseAndTheLayerGetsIt) {
    Open(WT_Memory, -1);
    struct Case {
        int line, page_base, within;
        bool fills;  // 1025 is already held after 1024
    };
    for (Case c : {Case{1023, 0, 1023, true}, Case{1024, 1024, 0, true}, Case{1025, 1024, 1, false},
                   Case{5000, 4096, 904, true}}) {
        SCOPED_TRACE(c.line);
        fills.clear();
        right().GoToLine(c.line);
        EXPECT_EQ(right().holder.page_base, c.page_base);
        EXPECT_EQ(right().current_line, c.within);
        EXPECT_EQ(left().current_line, c.within);
        EXPECT_EQ(!fills.empty(), c.fills);
        // Every line asked lies in the page: base plus the visible top.
        for (const Fill &f : fills) {
            EXPECT_EQ(f.first, c.page_base + right().scroll_y / 16);
            EXPECT_LT(f.first - c.page_base, kPageLines);
        }
        // The current line is held and shows its own content line.
        ASSERT_TRUE(right().HasCurrentLine());
        EXPECT_EQ(right().GetLine(), ValueOf(c.page_base + c.within + 1));
        EXPECT_EQ(left().GetLine(), NameOf(c.page_base + c.within + 1));
    }
}

TEST_F(LineViewTest, SourceTextAsksForTheNextLine) {
    Open(WT_Source, 200, "demo.s");
    right().Refill();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].first, 1);  // top line 0, plus source mode
    EXPECT_EQ(fills[0].count, right().VisibleLineCount());
    EXPECT_EQ(right().GetLine(0), ValueOf(1));
    fills.clear();
    EXPECT_EQ(right().GoToLine(150), 1);  // scrolled
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back().first, right().scroll_y / 16 + 1);
    EXPECT_EQ(right().holder.page_base, 0);  // source text is not paged
    EXPECT_EQ(right().GetLine(150), ValueOf(151));
    EXPECT_EQ(left().GetLine(150), NameOf(151));
    // Already well inside the view: no scroll.
    EXPECT_EQ(right().GoToLine(151), 0);
    // Marks come from the name lines: content line 154 carries mark 2.
    int index = 153 - right().holder.FirstFilledIndex();
    ASSERT_GE(index, 0);
    EXPECT_EQ(doc.marks[size_t(index)], 2);
    EXPECT_EQ(left().GetLine(153), NameOf(154));  // "%2" taken off
    EXPECT_TRUE(right().tabbed);
}

TEST_F(LineViewTest, KeysStopAtTheEnds) {
    Open(WT_Source, 30, "demo.s");
    right().Refill();
    right().GoToLine(0);
    int scrolls = right_host.scroll_changes;
    right().OnKeyDown(kKeyUp, 0);  // line 0: nothing, no scroll
    EXPECT_EQ(right().current_line, 0);
    EXPECT_EQ(right_host.scroll_changes, scrolls);
    for (int i = 0; i < 10; ++i) right().OnKeyDown(kKeyNext, 0);
    EXPECT_EQ(right().current_line, 29);  // TotalLines - 1
    right().OnKeyDown(kKeyDown, 0);
    EXPECT_EQ(right().current_line, 29);
    right().OnKeyDown(kKeyPrior, 0);
    EXPECT_EQ(right().current_line, 29 - right().VisibleLineCount());
    // Caret and selection on the line.
    right().OnKeyDown(kKeyEnd, 0);
    EXPECT_EQ(right().caret_column, int(right().GetLine().size()));
    right().OnKeyDown(kKeyLeft, kShift);
    right().OnKeyDown(kKeyLeft, kShift);
    EXPECT_EQ(right().selected_text, right().GetLine().substr(right().GetLine().size() - 2));
    right().OnKeyDown(kKeyHome, 0);
    EXPECT_EQ(right().caret_column, 0);
    EXPECT_TRUE(right().selected_text.empty());
}

TEST_F(LineViewTest, BadInputReadsNothingPastThePage) {
    // An empty window: keys, clicks and sizes do nothing harmful.
    Open(WT_Breakpoints, 0);
    for (int key : {kKeyUp, kKeyDown, kKeyPrior, kKeyNext, kKeyHome, kKeyEnd, kKeyLeft, kKeyRight, kKeyReturn})
        right().OnKeyDown(key, 0);
    right().OnLButtonDown(5, 500);
    right().OnLButtonDblClk(5, 500);
    right().OnRButtonDown(5, 5);
    right().OnSize(0, 0);
    right_host.height = 0;
    right().OnVScroll(SB_PAGEDOWN, 0);
    EXPECT_EQ(right().GetLine(-1), "");
    EXPECT_EQ(right().GetLine(1 << 20), "");
    EXPECT_TRUE(right().Paint(0, 1000).empty());
    right().OnDeleteItem();
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();

    // Lines -1 and past the end of a known length.
    right_host.height = 160;
    record->line_count = 20;
    right().GoToLine(-1);
    EXPECT_EQ(right().GetLine(), "");
    EXPECT_FALSE(right().HasCurrentLine());
    right().GoToLine(500);
    EXPECT_FALSE(right().HasCurrentLine());
    for (const PaintRun &r : right().Paint(-100000, 100000)) EXPECT_LE(r.to, int(r.text.size()));
}

TEST_F(LineViewTest, AFailingFillKeepsTheLinesAndReportsIt) {
    Open(WT_Source, 100, "demo.s");
    right().Refill();
    std::vector<std::string> before = right().lines;
    env.calls.fill = [](VntWindow *, int32_t, int32_t *) { return 8199; };
    right().GoToLine(90);
    EXPECT_EQ(right().lines, before);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().text, "error 8199");
    // Nothing is asked while busy.
    fills.clear();
    app.busy = 1;
    env.calls.fill = [this](VntWindow *r, int32_t first, int32_t *count) { return ScriptedFill(r, first, count, fills); };
    right().Refill();
    EXPECT_TRUE(fills.empty());
}

// A last line without its newline is shown whole, and the status bar says so.
TEST_F(LineViewTest, ALineWithoutItsNewlineIsShownAndReported) {
    Open(WT_Source, 3, "demo.s");
    env.calls.fill = [this](VntWindow *r, int32_t first, int32_t *count) {
        int result = ScriptedFill(r, first, count, fills);
        if (r->values.last && *r->values.last == '\n') --r->values.last;  // the newline cut off
        return result;
    };
    right().Refill();
    ASSERT_EQ(right().lines.size(), 3u);
    EXPECT_EQ(right().lines[2], ValueOf(3));
    EXPECT_EQ(frame.status[0], "Error: No newline at end of text!");
    frame.status[0].clear();
    env.calls.fill = [this](VntWindow *r, int32_t first, int32_t *count) {
        return ScriptedFill(r, first, count, fills);
    };
    right().Refill();
    EXPECT_EQ(frame.status[0], "");
}

TEST_F(LineViewTest, ARestartAskedDuringAFillWaitsForTheHandlerToEnd) {
    Open(WT_Source, 50, "demo.s");
    env.calls.fill = [this](VntWindow *, int32_t, int32_t *count) {
        app.front_end.restart_request = 1;  // the link failed under the fill
        *count = 0;
        return 0;
    };
    right().Refill();
    EXPECT_TRUE(app.restart_posted);  // not run inside the fill
    EXPECT_EQ(app.handler_depth, 0);
    EXPECT_EQ(app.busy, 0);
    EXPECT_EQ(ui.last_box(), "error 8193");
    app.front_end.restart_request = 0;
    app.restart_posted = false;
}

TEST_F(LineViewTest, HighlightsAndMarksAsPainted) {
    Open(WT_Source, 20, "demo.s");
    right().Refill();
    // Kept in order of line, then column; a new one after its equals.
    right().AddHighlight(1, 5, 3, MakeRGB(255, 0, 0));
    right().AddHighlight(2, 2, 0, MakeRGB(0, 255, 0));
    right().AddHighlight(3, 2, 1, MakeRGB(255, 0, 0));
    right().AddHighlight(4, 2, 1, MakeRGB(0, 0, 255));
    ASSERT_EQ(right().highlights.size(), 4u);
    EXPECT_EQ(right().highlights[0].key, 2u);
    EXPECT_EQ(right().highlights[1].key, 3u);
    EXPECT_EQ(right().highlights[2].key, 4u);
    EXPECT_EQ(right().highlights[3].key, 1u);
    EXPECT_TRUE(right().RemoveHighlight(3));
    EXPECT_FALSE(right().RemoveHighlight(3));

    doc.marks[6] = 7;  // an unknown mark is grey, as mark 1
    auto runs = right().Paint(0, 16 * 20);
    auto row = [&](int line) {
        std::vector<PaintRun> out;
        for (const PaintRun &r : runs)
            if (r.y == line * 16) out.push_back(r);
        return out;
    };
    EXPECT_EQ(row(6).at(0).bg, MakeRGB(176, 176, 176));
    // Line 2: the blue cell at column 1, the green one moved one right.
    auto line2 = row(2);
    ASSERT_EQ(line2.size(), 3u);
    EXPECT_EQ(line2[1].bg, MakeRGB(0, 0, 255));
    EXPECT_EQ(line2[1].from, 1);
    EXPECT_EQ(line2[2].bg, MakeRGB(0, 255, 0));
    EXPECT_EQ(line2[2].from, 1);
    // Colour 0 inverts the whole line.
    right().AddHighlight(9, 4, 0, 0);
    auto line4 = [&] {
        for (const PaintRun &r : right().Paint(0, 16 * 20))
            if (r.y == 64 && r.bg == kWindowText) return true;
        return false;
    }();
    EXPECT_TRUE(line4);
    // Shading off: marks draw on the window colour.
    app.settings.disable_shading = 1;
    runs = right().Paint(0, 16 * 20);
    EXPECT_EQ(row(6).at(0).bg, kWindowColour);
}

TEST_F(LineViewTest, EachKindHasItsMenuHelpAndDoubleClick) {
    struct Case {
        WindowType kind;
        int menu;
        unsigned help;
    };
    for (Case c : {Case{WT_Source, 130, 16}, Case{WT_Locals, 4, 10}, Case{WT_Memory, 15, 12},
                   Case{WT_Breakpoints, 6, 2}, Case{WT_Disass, 129, 5}, Case{WT_Paths, 11, 15},
                   Case{WindowType(0), -6, 1}}) {
        SCOPED_TRACE(c.kind);
        Open(c.kind, 10, "x");
        EXPECT_EQ(right().ContextMenuId(), c.menu);
        EXPECT_EQ(right().HelpContext(), c.help);
    }
    // A variable reading "..." is opened, not edited, and an open one closed
    // again; "statistic" windows do nothing.
    int edits = 0;
    std::vector<int32_t> actions;
    env.calls.expand = [&](VntWindow *, int32_t, int32_t action) {
        actions.push_back(action);
        return action == 2 && actions.size() > 1 ? int(WErrMess_AlreadyExpanded) : 0;
    };
    env.calls.edit_item = [&](LineView &) { return ++edits, 0; };
    Open(WT_Locals, 3, "Locals");
    right().Refill();
    right().lines[1] = "...";
    right().current_line = 1;
    right().OnLButtonDblClk(0, 0);
    right().OnLButtonDblClk(0, 0);
    right().current_line = 0;
    right().OnLButtonDblClk(0, 0);
    EXPECT_EQ(actions, (std::vector<int32_t>{2, 2, 1}));
    EXPECT_EQ(edits, 1);
    record->title = "statistics";
    right().OnLButtonDblClk(0, 0);
    EXPECT_EQ(edits, 1);
    // A part not built yet answers "not implemented", reported.
    Open(WT_Breakpoints, 3, "Breakpoints");
    right().Refill();
    right().current_line = 0;
    right().OnLButtonDblClk(0, 0);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().text, "error " + std::to_string(kNotImplemented));
}

TEST_F(LineViewTest, DeleteOnABreakpointLineWithoutOneClearsNothing) {
    Open(WT_Breakpoints, 4, "Breakpoints");
    right().Refill();
    right().current_line = 2;
    int cleared = 0;
    int32_t asked = 0;
    env.calls.break_status = [&](VntWindow *, int32_t line, int32_t) { return asked = line, 8198; };
    env.calls.clear_break = [&](VntWindow *, int32_t) { return ++cleared, 0; };
    ASSERT_TRUE(right().CanDeleteItem());
    right().OnDeleteItem();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(ui.boxes.back().text, "error 8198");
    env.calls.break_status = [](VntWindow *, int32_t, int32_t) { return 0; };
    right().OnDeleteItem();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(app.busy, 0);
}

TEST_F(LineViewTest, OssiaFormatsGoToTheLayerAsTheirRecord) {
    Open(WT_OSARegs, 4, "Ossia");
    right().Refill();
    right().current_line = 2;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> sent;
    env.calls.display_format = [&](VntWindow *, int32_t line, const char *format) {
        const auto *w = reinterpret_cast<const int32_t *>(format);
        sent.push_back({line, std::vector<int32_t>(w, w + 8)});
        return 0;
    };
    int updates = 0;
    env.calls.update_window = [&](VntWindow *, int32_t, int32_t) { return ++updates, 0; };
    right().OnOssiaFormat(32900);  // Word, the current line
    right().OnOssiaFormat(32908);  // Hexadecimal, every line
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 3);
    EXPECT_EQ(sent[0].second, (std::vector<int32_t>{0, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(sent[1].first, 0);
    EXPECT_EQ(sent[1].second, (std::vector<int32_t>{1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(updates, 2);
    // The layer answers a kept fraction with its keep word: no error.
    env.calls.display_format = [&](VntWindow *, int32_t, const char *format) {
        return reinterpret_cast<const int32_t *>(format)[2];
    };
    right().OnOssiaFormat(32899);
    EXPECT_EQ(updates, 3);
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text;
    env.calls.display_format = [&](VntWindow *, int32_t line, const char *format) {
        const auto *w = reinterpret_cast<const int32_t *>(format);
        sent.push_back({line, std::vector<int32_t>(w, w + 8)});
        return 0;
    };
    // Q notation: the current format asked first, nothing set when cancelled.
    env.calls.q_notation = [](int &) { return false; };
    right().OnOssiaFormat(32904);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].second[6], 1);  // a query
    EXPECT_TRUE(right().CanOssiaFormat(32899));
    Open(WT_Locals, 4, "Locals");  // only the Ossia register windows have them
    right().Refill();
    right().current_line = 0;
    EXPECT_FALSE(right().CanOssiaFormat(32899));
    EXPECT_FALSE(right().CanOssiaFormat(32905));
}

TEST_F(LineViewTest, CopyGivesNameTabValueCrLf) {
    Open(WT_Locals, 2, "Locals");
    right().Refill();
    right().OnCopy();
    EXPECT_EQ(ui.clipboard, "0x1\tline\t1\r\n0x2\tline\t2\r\n");
    right().selected_text = "ne";
    left().OnCopy();  // the left pane copies the right pane's
    EXPECT_EQ(ui.clipboard, "ne");
}

TEST_F(LineViewTest, InPlaceEditEndedOutsideLeavesTheItem) {
    Open(WT_Locals, 2, "Locals");
    right().Refill();
    std::string text;
    right_host.edit_answer = false;
    EXPECT_FALSE(right().InPlaceEdit(1, true, text));
    EXPECT_EQ(right_host.edit_text, ValueOf(2));  // taken from the right pane
    EXPECT_EQ(text, ValueOf(2));
    text.clear();
    right_host.edit_answer = true;
    EXPECT_TRUE(right().InPlaceEdit(1, false, text));
    EXPECT_EQ(right_host.edit_text, NameOf(2));
    EXPECT_EQ(text, "edited");
}

TEST_F(LineViewTest, ConsoleLikeViewsHoldTheirOwnLines) {
    CStaticDoc console;
    LineView v(env, console, ViewRole::Single);
    FakeHost host;
    v.host = &host;
    v.creation_kind = 1;
    v.OnInitialUpdate();
    EXPECT_EQ(v.line_cursor, 0);
    EXPECT_EQ(v.ContextMenuId(), 9);
    EXPECT_EQ(v.HelpContext(), 4u);
    v.Append("ZELsd Command Interface\nDebug: ");
    v.Append("go\r\n");
    EXPECT_EQ(v.lines, (std::vector<std::string>{"ZELsd Command Interface", "Debug: go", ""}));
    EXPECT_EQ(console.Serialize(), "ZELsd Command Interface\r\nDebug: go\r\n\r\n");
}

}  // namespace
}  // namespace zel::ruk::test
