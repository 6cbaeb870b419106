// The build log's rows: formatting, wrapping on a fixed-width measurer,
// counters, Next Error, highlighting, Copy, Find, following the newest row
// and the font steps.
#include "projman/tests/build_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

// Callers pass "" for no tool or file, -1 for no line and 0xFFFF for no column.
CBuildLogItem Item(const char *tool, const char *file, int line, int column, int severity, const std::string &text) {
    CBuildLogItem m;
    m.tool = tool;
    m.file = file;
    m.line = line;
    m.column = uint16_t(column);
    m.severity = uint16_t(severity);
    m.text = text;
    return m;
}

TEST(BuildLogFormat, Lines) {
    struct Case {
        CBuildLogItem item;
        std::string line;
    };
    // An item whose reserved number is set prints it after the tool. The four dots of "t....9" are
    // the three that follow a tool plus one before the number.
    CBuildLogItem reserved = Item("t", "", -1, 0xFFFF, 1, "x");
    reserved.reserved = 9;
    // The label fills 14 characters: "Error:" is padded with 8 blanks, "Serious Error:" needs
    // none. Without a tool or file one more blank precedes the text, so "Warning:" is followed by
    // 7. Severities 0 and 9 get no label at all.
    const Case cases[] = {
        {Item("", "", -1, 0xFFFF, 0, "just text"), "just text"},
        {Item("zelasm", "b.s", 7, 0xFFFF, 3, "Bad operand"), "Error:        zelasm...\"b.s\"; line 7 Bad operand"},
        {Item("zelasm", "b.s", 7, 12, 4, "x"), "Serious Error:zelasm...\"b.s\"; line 7.12 x"},
        {Item("", "", -1, 0xFFFF, 2, "w"), "Warning:       w"},
        {Item("", "", -1, 0xFFFF, 5, "f"), "Fatal Error:   f"},
        {Item("", "", -1, 0xFFFF, 9, "odd"), "odd"},
        {reserved, "Information:  t....9 x"},
        // A line feed is a space; tabs stop every four characters of the text.
        {Item("", "", -1, 0xFFFF, 0, "a\tb"), "a   b"},
        {Item("", "", -1, 0xFFFF, 0, "abcd\tb"), "abcd    b"},
        {Item("", "", -1, 0xFFFF, 0, "one\ntwo"), "one two"},
        // The tool and file pieces end at their first line feed.
        {Item("to\nol", "fi\nle", -1, 0xFFFF, 0, "t"), "to\"fi t"},
        // Carriage returns and other bytes pass unchanged.
        {Item("", "", -1, 0xFFFF, 0, "a\rb\xff\xfe"), "a\rb\xff\xfe"},
    };
    for (const Case &c : cases) EXPECT_EQ(FormatMessageLine(c.item), c.line) << c.line;
    // The indent of 15 on wrapped rows in the tests below is this width plus one blank.
    EXPECT_EQ(std::string(SeverityLabel(3)).size(), 14u);
    EXPECT_EQ(SeverityImage(1), 0);
    EXPECT_EQ(SeverityImage(5), 4);
    EXPECT_EQ(SeverityImage(6), -1);
}

// A text of words of the given lengths.
std::string Words(int count, int length) {
    // Neighbouring words use different letters, so a lost or swapped word shows when the rows are
    // joined again. Words(40, 7) is 40 * 7 letters and 39 blanks, 319 characters.
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? " " : "") + std::string(size_t(length), char('a' + i % 26));
    return s;
}

TEST(BuildLogWrap, RowsFitTheColumnAndKeepEveryWord) {
    FixedWidthMeasurer m(100, 2);
    const int S = LogColumnWidth(m);
    EXPECT_EQ(S, 100);
    // Narrower panes do not narrow the column below 96 characters and an icon.
    FixedWidthMeasurer narrow(40, 2);
    EXPECT_EQ(LogColumnWidth(narrow), 98);
    // Only the severity passed in decides the indent, 8 for plain text and 15 for an error; the
    // line starts with "Error:" in both passes.
    for (int severity : {0, 3}) {
        std::string line = "Error:        " + Words(40, 7);
        std::vector<WrappedRow> rows = WrapMessageLine(line, unsigned(severity), m, S);
        ASSERT_GT(rows.size(), 2u);
        std::string indent(severity ? 15 : 8, ' ');
        std::string joined;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string &t = rows[i].text;
            // The icon's 2 is added to the text and the sum must stay strictly under the column:
            // 97 characters fit in 100, 98 do not.
            EXPECT_LT(2 + m.Width(t), S) << t;
            EXPECT_NE(t.back(), ' ') << t;
            if (i) {
                EXPECT_EQ(t.rfind(indent, 0), 0u) << t;
                EXPECT_NE(t[indent.size()], ' ') << t;
            }
            // The wrapper drops the one blank at each break, so it is put back here before the
            // rows are compared with the line.
            joined += (i ? " " : "") + t.substr(i ? indent.size() : 0);
        }
        EXPECT_EQ(joined, line);
    }
    // A line that fits is one row, unchanged.
    EXPECT_EQ(WrapMessageLine("short", 1, m, S).size(), 1u);
    EXPECT_TRUE(WrapMessageLine("", 1, m, S).empty());
}

TEST(BuildLogWrap, AWordWiderThanThePaneBreaksBetweenCharacters) {
    FixedWidthMeasurer m(100);
    // No row can hold this word: at 99 characters a row or fewer it spreads over more than a
    // hundred rows.
    std::string word(10240, 'w');
    std::vector<WrappedRow> rows = WrapMessageLine("head " + word + " tail", 3, m, 100);
    std::string all;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_LT(m.Width(rows[i].text), 100);
        all += rows[i].text.substr(i ? 15 : 0);
    }
    // Blanks are removed because the test leaves open whether "head" and "tail" share a row with
    // part of the word; only the letters and their order count.
    std::erase(all, ' ');
    EXPECT_TRUE(all == "head" + word + "tail");
    // Multi-byte characters are never cut.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
    for (const WrappedRow &r : WrapMessageLine(wide, 0, m, 100)) {
        std::string body = r.text.substr(r.text.find_first_not_of(' '));
        // An odd byte count, or a row that does not begin with the lead byte 0xc3, would mean a
        // character split between two rows.
        EXPECT_EQ(body.size() % 2, 0u);
        EXPECT_EQ(static_cast<unsigned char>(body[0]), 0xc3);
    }
}

TEST(BuildLogWrap, AStopCutsTheMessageAfterSixRows) {
    FixedWidthMeasurer m(100);
    std::atomic<int> stop{1};
    // 1999 characters need more than 20 rows at this width. The flag is set before the first call,
    // yet six rows still come out: a stop shortens the message and does not suppress it.
    std::string line = Words(200, 9);
    EXPECT_EQ(WrapMessageLine(line, 1, m, 100, &stop).size(), 6u);
    stop = 0;
    EXPECT_GT(WrapMessageLine(line, 1, m, 100, &stop).size(), 6u);
}

class BuildLogView : public BuildTest {
  protected:
    void SetUp() override {
        BuildTest::SetUp();
        StartReal();
        Open(MakeProject("p", "variant Debug\nvar build_target t.out\n"));
        ASSERT_TRUE(log);
    }
    // Passes the message straight to the log without a build. It carries no tool and no position.
    void Add(int severity, const std::string &text, const char *file = nullptr) {
        kiv_message m{nullptr, file, text.c_str(), uint16_t(severity), 0xFFFF, -1, -1};
        log->AddMessage(&m);
    }
};

TEST_F(BuildLogView, CountersAndTheErrorNavigationFlag) {
    Add(0, "plain");
    Add(1, "info");
    EXPECT_EQ(doc->error_navigation, 0);
    Add(2, "warn");
    EXPECT_EQ(doc->error_navigation, 1);
    // 3, 4 and 5 count as errors; 7 becomes a row but raises neither counter and gets no icon.
    for (int s : {3, 4, 5, 7}) Add(s, "e");
    EXPECT_EQ(log->GetWarningCount(), 1);
    EXPECT_EQ(log->GetErrorCount(), 3);
    EXPECT_EQ(log->rows[0].image, -1);
    EXPECT_EQ(log->rows[1].image, 0);
    EXPECT_EQ(log->rows.back().image, -1);
    doc->UpdateAllViews(1);
    EXPECT_TRUE(log->rows.empty());
    EXPECT_EQ(log->GetErrorCount(), 0);
}

TEST_F(BuildLogView, NextErrorWrapsAndSkipsInformation) {
    Add(1, "info one");
    Add(1, "info two");
    // With 2, SelectMessage looks for the next message above Information and returns null when
    // there is none.
    EXPECT_EQ(log->SelectMessage(2), nullptr);
    log->ClearMessages();
    Add(3, "first error", "a.s");
    Add(1, "info");
    // Long enough to wrap in a column of about a hundred characters, yet it is one stop: the step
    // after it goes round to a.s, not to its own continuation rows.
    Add(3, "second error " + Words(30, 6), "b.s");
    const CBuildLogItem *m = log->SelectMessage(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file, "a.s");
    m = log->SelectMessage(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file, "b.s");
    EXPECT_TRUE(log->hold);
    // From the last error back to the first.
    m = log->SelectMessage(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file, "a.s");
    m = log->SelectMessage(3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file, "b.s");
    // 1 does not step; it returns the message already selected, where 2 would have gone round to
    // a.s.
    EXPECT_EQ(log->SelectMessage(1)->file, "b.s");
}

TEST_F(BuildLogView, AContinuationRowHighlightsItsWholeMessage) {
    Add(1, "before");
    Add(3, Words(40, 7));
    const int first = 1, last = int(log->rows.size()) - 1;
    ASSERT_GT(last - first, 1);
    log->OnRowPressed(last);  // the last message of the log
    for (int i = 0; i < int(log->rows.size()); ++i) EXPECT_EQ(log->rows[size_t(i)].selected, i >= first) << i;
    // Focus stays on the row that was pressed, not on the message's first row.
    EXPECT_EQ(log->focused, last);
    EXPECT_EQ(log->clicked, last);
    // A press below the rows changes nothing.
    log->OnRowPressed(-1);
    EXPECT_EQ(log->clicked, last);
}

TEST_F(BuildLogView, CopyTakesTheSelectionOrTheWholeLogBytesUnchanged) {
    Add(0, "one");
    Add(3, "bad \xff\xfe bytes", "x.s");
    Add(0, "three");
    log->Copy();
    // Rows are joined with CR LF, and none follows the last.
    const std::string whole = "one\r\nError:        \"x.s\";  bad \xff\xfe bytes\r\nthree";
    EXPECT_EQ(ui.clipboard, whole);
    log->OnRowPressed(2);
    log->Copy();
    EXPECT_EQ(ui.clipboard, "three");
    log->SelectAll();
    EXPECT_EQ(log->focused, 0);
    EXPECT_EQ(log->GetLogText(), whole);
}

TEST_F(BuildLogView, FindSearchesRowsAndReportsAMiss) {
    EXPECT_EQ(log->FindRow("x", true, false, true), nullptr);
    app->main_frame.find_box.find_text = "nothing";
    EXPECT_FALSE(log->FindInLog());
    EXPECT_EQ(ui.last_box(), "Cannot find 'nothing'\n(searching down)");
    Add(0, "alpha");
    Add(0, "Beta");
    Add(0, "gamma beta");
    // After the text come search down, match case and wrap round. The search starts behind the
    // focused row, so the same call moves from row 1 to row 2.
    const CBuildLogItem *hit = log->FindRow("beta", true, false, true);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(log->focused, 1);
    EXPECT_TRUE(log->FindRow("beta", true, false, true));
    EXPECT_EQ(log->focused, 2);
    // Matching case finds only the lower-case row, wrapping round to it.
    EXPECT_TRUE(log->FindRow("beta", true, true, true));
    EXPECT_EQ(log->focused, 2);
    // "Beta" stands only in row 1, above the focus on row 2, and without wrapping a search down
    // misses it.
    EXPECT_EQ(log->FindRow("Beta", true, true, false), nullptr);
    ui.boxes.clear();
    app->main_frame.find_box.match_case = true;
    app->main_frame.find_box.search_down = false;
    EXPECT_FALSE(log->FindInLog());
    EXPECT_EQ(ui.last_box(), "Cannot find 'nothing'\n(searching up, matching case)");
}

TEST_F(BuildLogView, ScrollingUpHoldsAndReleasingNearTheEndFollowsAgain) {
    for (int i = 0; i < 40; ++i) Add(0, "row " + std::to_string(i));
    log->OnVScroll(CBuildLogView::SB_LINEDOWN, 0);
    EXPECT_EQ(log->hold, 0);
    log->OnVScroll(0, 0);  // line up
    EXPECT_EQ(log->hold, 1);
    log->OnVScroll(CBuildLogView::SB_THUMBPOSITION, 5);  // far from the end
    EXPECT_EQ(log->hold, 1);
    // Releasing the thumb at 30 of 40 rows is near enough to the end to clear the hold; at 5 it
    // was not.
    log->OnVScroll(CBuildLogView::SB_THUMBTRACK, 30);
    log->OnVScroll(CBuildLogView::SB_THUMBPOSITION, 30);
    EXPECT_EQ(log->hold, 0);
    log->OnVScroll(CBuildLogView::SB_ENDSCROLL, 0);
    EXPECT_EQ(log->hold, 0);
}

TEST_F(BuildLogView, FontStepsStopAtTheRangeAndAreSaved) {
    struct Case {
        int points, step, after;
    };
    // 4 and 120 points are the limits. Sizes pass through whole pixels, 12 points at 96 per inch
    // being 16, so a step read back in points need not be one: 13 goes down to 11.
    for (Case c : {Case{4, -1, 4}, Case{120, 1, 120}, Case{12, 1, 13}, Case{13, -1, 11}}) {
        log->font.height = -MulDiv(c.points, ui.PixelsPerInch(), 72);
        log->OnContextCommand(c.step > 0 ? CBuildLogView::ID_LARGER_FONT : CBuildLogView::ID_SMALLER_FONT);
        EXPECT_EQ(MulDiv(-log->font.height, 72, ui.PixelsPerInch()), c.after) << c.points;
    }
    EXPECT_NE(app->profile.get_string("BuildLog Settings", "Font", ""), "");
    // A damaged value leaves the default font.
    app->profile.write_string("BuildLog Settings", "Font", "\x01,x,,");
    log->OnInitialUpdate();
    EXPECT_EQ(log->font.height, -17);
}

// The log prints through its window: the pane is shown first, the focused
// row shows no selection while the job runs, and each page has its header.
TEST_F(BuildLogView, PrintingShowsThePaneAndHeadsEachPage) {
    // Records the preview flag of each print request in place of printing. It is local to the
    // test, so the log gets its old host back at the end.
    struct PrintingHost : LogHost {
        std::vector<bool> prints;
        void Print(bool preview) override { prints.push_back(preview); }
    } printing;
    log->host = &printing;
    printing.view = log;
    // This ui hides the fixture's member of the same name for the rest of the test.
    CmdUI ui(ID_FILE_PRINT);
    log->OnUpdate(ui);
    EXPECT_FALSE(ui.enabled);
    log->OnCommand(ID_FILE_PRINT);
    EXPECT_TRUE(printing.prints.empty());
    Add(3, "broken");
    Add(0, "plain");
    log->OnUpdate(ui);
    EXPECT_TRUE(ui.enabled);
    // A frame 400 high, its log row closed.
    frame->client_height = 400;
    frame->bar_height = 20;
    frame->log_text_height = frame->default_text_height = 14;
    frame->OnCreateClient(380);
    ASSERT_FALSE(frame->IsBuildLogShown());
    log->OnCommand(ID_FILE_PRINT_PREVIEW);
    EXPECT_TRUE(frame->IsBuildLogShown());
    EXPECT_EQ(printing.prints, (std::vector<bool>{true}));

    log->OnRowPressed(0);
    ASSERT_EQ(log->focused, 0);
    ASSERT_TRUE(log->rows[0].selected);
    log->OnBeginPrinting();
    EXPECT_FALSE(log->rows[0].selected);
    EXPECT_FALSE(log->print_time.empty());
    EXPECT_EQ(log->PageHeader(2), "Build Log for " + doc->title + "   Page 2  " + log->print_time);
    log->OnEndPrinting();
    EXPECT_TRUE(log->rows[0].selected);
    log->host = &host;
}

}  // namespace
}  // namespace zel::tav::test
