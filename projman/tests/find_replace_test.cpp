// The editor view on a control in memory: line and column, Go To Line,
// overwrite mode, word moves, the edit commands and their update rules,
// the change on disk, and find and replace with the shared find state.
#include <fcntl.h>
#include <thread>

#include "projman/tests/editor_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;
using Action = FindReplaceDialog::Action;

// Drives the editor view through commands, dialogs and direct calls, and checks the text and
// selection in a control held in memory. Edit has to come first: it writes a file, opens it and
// stores the document in d, through which the control and selection helpers work. Positions are
// offsets into the control's text, counted from 0. The scripted ui supplies dialog input and
// answers and records boxes and status texts, while the find box belongs to the main frame and
// keeps the last search and replacement.
class EditViewTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        StartEditor();
    }
    // An editor on a file with this text; the caret at 0.
    CTAVEditView &Edit(const std::string &text) {
        Write(files + "t.s", text);
        d = OpenText(files + "t.s");
        return ViewOf(*d);
    }
    MemoryEditControl &C() { return ControlOf(*d); }
    void Sel(int64_t s, int64_t e) { C().SetSel(s, e); }
    std::pair<int64_t, int64_t> GetSel() { return {C().sel_start, C().sel_end}; }
    CFindComboBox &Box() { return app->main_frame.find_box; }
    CTAVDoc *d = nullptr;
};

TEST_F(EditViewTest, LineAndColumnExpandTabs) {
    CTAVEditView &v = Edit("\tx\nab\n");
    struct Case {
        int64_t s, e;
        const char *shown;
    } cases[] = {
        {0, 0, "Ln:1 Col:1"}, {1, 1, "Ln:1 Col:9"}, {2, 2, "Ln:1 Col:10"},
        {3, 3, "Ln:2 Col:1"}, {4, 5, "Ln:2 Col:2"}, {6, 6, "Ln:3 Col:1"},
    };
    for (const Case &c : cases) {
        Sel(c.s, c.e);
        EXPECT_EQ(v.LineColText(), c.shown) << c.s;
    }
    app->main_frame.tab_stops = 4;
    // Carries the frame's new tab width to the control; the caret behind the tab then moves from
    // column 9 to 5.
    v.ApplyFont();
    Sel(1, 1);
    EXPECT_EQ(v.LineColText(), "Ln:1 Col:5");
    EXPECT_EQ(C().tab_stops, 4);
    // The Cut update refreshes the display.
    CmdUI cut(ID_EDIT_CUT);
    app->UpdateCommand(cut);
    EXPECT_EQ(C().line_col, "Ln:1 Col:5");
}

TEST_F(EditViewTest, GoToLineTakesLineOneForZeroAndNegatives) {
    Edit("a\nbb\nccc\n");
    struct Case {
        const char *typed;
        // The lines start at 0, 2 and 5, and the empty one after the last line end at 9. A number
        // past the end, such as 99, goes there; text that is no number goes to the first line.
        int64_t pos;
    } cases[] = {{"0", 0}, {"-5", 0}, {"3", 5}, {"2", 2}, {"99", 9}, {"x", 0}};
    for (const Case &c : cases) {
        // No case expects 7, so a command that left the caret alone would be noticed.
        Sel(7, 7);
        ui.dialog_scripts.push_back(set_and_press(CLabelledInputDlg::IDC_EDIT, c.typed, IDOK));
        app->Command(ID_GOTO);
        EXPECT_EQ(GetSel(), std::make_pair(c.pos, c.pos)) << c.typed;
    }
    EXPECT_TRUE(ui.boxes.empty());
    Sel(7, 7);
    app->Command(ID_GOTO);  // cancelled
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(7), int64_t(7)));
}

TEST_F(EditViewTest, InsertTogglesOverwriteAndTheIndicator) {
    CTAVEditView &v = Edit("abc\n");
    CmdUI ovr(ID_INDICATOR_OVR);
    app->UpdateCommand(ovr);
    EXPECT_FALSE(ovr.enabled);
    v.ToggleInsertMode();
    EXPECT_FALSE(v.insert_mode());
    EXPECT_TRUE(C().overwrite);
    EXPECT_TRUE(C().ovr);
    ovr = CmdUI(ID_INDICATOR_OVR);
    app->UpdateCommand(ovr);
    EXPECT_TRUE(ovr.enabled);
    Sel(1, 1);
    // X and Y replace b and c; Z meets the line end and is inserted before it, which leaves the
    // caret at 4 for the dash typed below.
    C().Type(u"XYZ");  // two replaced, the line end kept
    EXPECT_EQ(C().text, u"aXYZ\n");
    v.ToggleInsertMode();
    C().Type(u"-");
    EXPECT_EQ(C().text, u"aXYZ-\n");
}

TEST_F(EditViewTest, WordMovesStopAtWordsPunctuationAndLineEnds) {
    std::u16string t = u"mov r1, #$_x  ; c\nnext";
    struct Case {
        int64_t from, right;
    } rights[] = {{0, 4}, {4, 6}, {6, 8}, {8, 14}, {17, 18}};
    for (const Case &c : rights) EXPECT_EQ(WordRight(t, c.from), c.right) << c.from;
    EXPECT_EQ(WordLeft(t, 6), 4);
    EXPECT_EQ(WordLeft(t, 4), 0);
    EXPECT_EQ(WordLeft(t, 22), 18);
    EXPECT_EQ(WordBreakClass(u'_'), 15);
    EXPECT_EQ(WordBreakClass(u','), 14);
    EXPECT_EQ(WordBreakClass(u' '), 32);
}

TEST_F(EditViewTest, EditCommandsFollowTheSelectionAndTheClipboard) {
    Edit("hello world\n");
    auto enabled = [&](int id) {
        CmdUI c(id);
        app->UpdateCommand(c);
        return c.enabled;
    };
    EXPECT_FALSE(enabled(ID_EDIT_COPY));
    EXPECT_FALSE(enabled(ID_EDIT_PASTE));
    EXPECT_FALSE(enabled(ID_EDIT_REDO));
    EXPECT_FALSE(enabled(ID_EDIT_REPEAT));  // no find text yet
    EXPECT_TRUE(enabled(ID_EDIT_FIND));
    EXPECT_TRUE(enabled(ID_EDIT_REPLACE));
    Sel(0, 5);
    EXPECT_TRUE(enabled(ID_EDIT_CUT));
    app->Command(ID_EDIT_CUT);
    EXPECT_EQ(ui.clipboard, "hello");
    EXPECT_EQ(C().text, u" world\n");
    EXPECT_TRUE(d->modified);
    EXPECT_TRUE(enabled(ID_EDIT_PASTE));
    EXPECT_TRUE(enabled(ID_EDIT_UNDO));
    // The cut left seven characters, so 7 is the very end, behind the line end, and the paste
    // lands on a new line.
    Sel(7, 7);
    app->Command(ID_EDIT_PASTE);
    EXPECT_EQ(C().text, u" world\nhello");
    // Takes back the paste alone; the earlier cut stays.
    app->Command(ID_EDIT_UNDO);
    EXPECT_EQ(C().text, u" world\n");
    app->Command(ID_EDIT_SELECT_ALL);
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(0), int64_t(7)));
    // Without a project the build commands are off.
    for (int id : {ID_BUILD, ID_FORCE_BUILD, ID_EXECUTE, ID_DEBUG, ID_NEXT_ERROR, ID_PROJECT_BUILD_STEP})
        EXPECT_FALSE(enabled(id)) << id;
}

TEST_F(EditViewTest, PrintedLinesAreCutAtLineEndsWithTabsExpanded) {
    CTAVEditView &v = Edit("a\tb\rc\n\td\n");
    // A lone carriage return ends a line too. The tab after "a" fills up to column 8 with seven
    // blanks, the leading one gives eight, and the final line end adds no empty line.
    EXPECT_EQ(v.PrintLines(), (std::vector<std::string>{"a       b", "c", "        d"}));
    CmdUI print(ID_FILE_PRINT);
    app->UpdateCommand(print);
    EXPECT_TRUE(print.enabled);
}

TEST_F(EditViewTest, AChangeOnDiskAsksOncePerChangeAtTheNextFocus) {
    CTAVEditView &v = Edit("one\n");
    Write(files + "t.s", "two\n");
    // Puts the modification time five seconds ahead, because both writes may fall within one step
    // of the file system's clock and look unchanged. The first entry sets the access time to now.
    struct timespec later[2] = {{0, UTIME_NOW}, {time(nullptr) + 5, 0}};
    utimensat(AT_FDCWD, (files + "t.s").c_str(), later, 0);
    app->file_watcher.WaitAndDispatch();
    v.CheckFileChanged();
    EXPECT_TRUE(v.external_change_pending);
    EXPECT_TRUE(ui.boxes.empty());  // nothing until the focus comes
    ui.box_answers.push_back(IDCANCEL);
    v.OnSetFocus();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "File : " + files +
                                    "t.s has been modified on disk by another application.\nDo you want to load "
                                    "this new version  ?");
    EXPECT_EQ(C().text, u"one\n");
    // Asking used up the pending notice, so a second focus stays quiet.
    v.OnSetFocus();
    EXPECT_EQ(ui.boxes.size(), 1u);
    // Cancelled: the next notice asks again; OK loads and records the time.
    C().Type(u"x");
    v.CheckFileChanged();
    v.OnSetFocus();
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[1].text.find("and lose your modifications ?"), std::string::npos);
    EXPECT_EQ(C().text, u"two\n");
    EXPECT_FALSE(d->modified);
    v.CheckFileChanged();
    v.OnSetFocus();
    EXPECT_EQ(ui.boxes.size(), 2u);
}

TEST_F(EditViewTest, FindNextRestartsFromTheTopWithItsMessage) {
    CTAVEditView &v = Edit("ab x ab y ab\n");
    // The occurrences are at 0, 5 and 10; the fourth search finds none after 10 and starts again
    // at 0.
    v.FindNext("ab", true, false);
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(0), int64_t(2)));
    v.FindNext("ab", true, false);
    v.FindNext("ab", true, false);
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(10), int64_t(12)));
    v.FindNext("ab", true, false);
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(0), int64_t(2)));
    EXPECT_EQ(ui.status_texts.back(), "Passed end of document, restarting search from top");
    EXPECT_EQ(Box().find_text, "ab");
    EXPECT_TRUE(ui.boxes.empty());
    // F3 from the last occurrence does not restart.
    Sel(10, 12);
    app->Command(ID_EDIT_REPEAT);
    EXPECT_EQ(ui.last_box(), "Cannot find the string 'ab'.");
    EXPECT_EQ(ui.status_texts.back(), "Cannot find the string 'ab'.");
}

TEST_F(EditViewTest, SearchingUpScansLinesAndRestartsAtTheBottom) {
    CTAVEditView &v = Edit("xx\nabb\nQQ ab\n");
    // "ab" upwards from the end of "abb" is the "ab" at its start.
    Sel(6, 6);
    EXPECT_TRUE(v.FindText("ab", false, true, true));
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(3), int64_t(5)));
    // From the start of the first line: on at the last line.
    Sel(0, 0);
    EXPECT_TRUE(v.FindText("ab", false, true, true));
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(10), int64_t(12)));
    EXPECT_NE(Statuses().find("Passed top of document, restarting search at bottom"), std::string::npos);
    // A text that does not occur ends where the scan began.
    Sel(4, 4);
    EXPECT_FALSE(v.FindText("zz", false, true, true));
    // Without match case, capitals find mixed case both ways.
    Sel(0, 0);
    // The second argument is the direction, true for down, and the third asks for matching case.
    EXPECT_TRUE(v.FindText("QQ AB", true, false, true));
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(7), int64_t(12)));
    Sel(14, 14);
    EXPECT_TRUE(v.FindText("ABB", false, false, true));
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(3), int64_t(6)));
    EXPECT_FALSE(v.FindText("ABB", true, true, false));
}

TEST_F(EditViewTest, ReplaceOnAnEmptySelectionFindsAndReplacesAtOnce) {
    CTAVEditView &v = Edit("a cat, a cat\n");
    Sel(1, 1);
    // One call both finds the "cat" at 2 and replaces it. "dog" has the same length, so the other
    // occurrence is still at 9, and the next call replaces it straight away.
    v.ReplaceSel("cat", true, true, "dog");
    EXPECT_EQ(C().text, u"a dog, a cat\n");
    // The next occurrence is selected for the next Replace.
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(9), int64_t(12)));
    EXPECT_EQ(ui.status_texts.back(), "Replaced 'cat' with 'dog'");
    v.ReplaceSel("cat", true, true, "dog");
    EXPECT_EQ(C().text, u"a dog, a dog\n");
    EXPECT_EQ(Box().replace_text, "dog");
    EXPECT_TRUE(d->modified);
}

// Matches do not overlap, so "aaaa" holds "aa" twice. The search goes on behind the inserted text;
// otherwise replacing "a" with "aa" would find its own output and never end.
TEST_F(EditViewTest, ReplaceAllCountsEveryMatchFromTheStart) {
    struct Case {
        const char *text, *find, *with;
        bool match_case;
        const char16_t *result;
        int count;
    } cases[] = {
        {"aaaa\n", "aa", "b", true, u"bb\n", 2},         {"abab-\n", "ab", "", true, u"-\n", 2},
        {"Ab aB ab\n", "ab", "x", false, u"x x x\n", 3}, {"Ab aB ab\n", "ab", "x", true, u"Ab aB x\n", 1},
        {"aaa\n", "a", "aa", true, u"aaaaaa\n", 3},
    };
    for (const Case &c : cases) {
        CTAVEditView &v = Edit(c.text);
        // Starts behind offset 0, where several cases have a match, to show that the count does
        // not begin at the caret. The shortest result, two characters long, still has room for
        // this selection when it is restored.
        Sel(1, 2);
        ui.status_texts.clear();
        v.ReplaceAll(c.find, c.with, c.match_case);
        EXPECT_EQ(C().text, c.result) << c.text;
        EXPECT_EQ(ui.status_texts.back(),
                  "Replaced all " + std::to_string(c.count) + " '" + c.find + "' with '" + c.with + "'")
            << c.text;
        EXPECT_EQ(GetSel(), std::make_pair(int64_t(1), int64_t(2))) << c.text;
        EXPECT_TRUE(Box().search_down);
        // The next case writes to the same path, so this document has to be closed before it is
        // opened again with new text.
        app->Command(ID_FILE_CLOSE);
        ui.boxes.clear();
    }
    CTAVEditView &v = Edit("abc\n");
    v.ReplaceAll("zz", "y", true);
    EXPECT_EQ(ui.last_box(), "Cannot find the string 'zz'.");
}

TEST_F(EditViewTest, TheFindDialogProposesTheSelectionAndDrivesTheView) {
    Edit("one two one\n");
    Sel(4, 7);
    app->Command(ID_EDIT_REPLACE);
    ASSERT_TRUE(Box().find_dialog);
    FindReplaceDialog &dlg = *Box().find_dialog;
    EXPECT_FALSE(dlg.find_only());
    EXPECT_EQ(dlg.find_text(), "two");
    EXPECT_EQ(C().find_dialogs, 1);
    dlg.set_text(FindReplaceDialog::IDC_FIND_WHAT, "one");
    dlg.set_text(FindReplaceDialog::IDC_REPLACE_WITH, "1");
    dlg.press(FindReplaceDialog::IDC_REPLACE_ALL);
    EXPECT_EQ(C().text, u"1 two 1\n");
    ASSERT_FALSE(Box().history.empty());
    EXPECT_EQ(Box().history[0], "one");
    dlg.press(IDCANCEL);
    EXPECT_FALSE(Box().dialog_closer);
    // A dialog another window opens first takes this one's window away.
    app->Command(ID_EDIT_FIND);
    EXPECT_EQ(C().find_dialogs, 2);
    // Taken just before the call because earlier steps may have closed windows too; what matters
    // is the difference of one.
    int closed = C().find_dialogs_closed;
    Box().OpenDialog(true);
    EXPECT_EQ(C().find_dialogs_closed, closed + 1);
    EXPECT_FALSE(Box().dialog_closer);
    // The toolbar's box searches the editor; not found has its message.
    Box().edit_text = "two";
    // The text is now "1 two 1", so a search from the top finds "two" at 2 to 5.
    Sel(0, 0);
    app->main_frame.OnFindBoxEnter();
    EXPECT_EQ(GetSel(), std::make_pair(int64_t(2), int64_t(5)));
    Box().edit_text = "zzz";
    app->main_frame.OnFindBoxEnter();
    EXPECT_EQ(ui.last_box(), "Cannot find the string 'zzz'.");
    EXPECT_EQ(ui.beeps, 0);
}

// Tests the search functions on plain strings, without a view. The expected forward results come
// from a naive scan, which finds "abc" at 0, 6, 11 and 17.
TEST(EditSearch, BothSearchesAgreeWithAPlainScan) {
    std::u16string text = u"abcABCabc\nxabcx\n\nabc";
    std::u16string pat = u"abc";
    std::vector<int64_t> all;
    for (size_t i = 0; i + pat.size() <= text.size(); ++i)
        if (text.compare(i, pat.size(), pat) == 0) all.push_back(int64_t(i));
    // Includes the end of the text as a start; from 18 on nothing is left to find and the result
    // is -1.
    for (int64_t from = 0; from <= int64_t(text.size()); ++from) {
        int64_t want = -1;
        for (int64_t p : all)
            if (p >= from) {
                want = p;
                break;
            }
        EXPECT_EQ(FindForward(text, pat, from, true), want) << from;
    }
    bool wrapped;
    // A match may end exactly at the start position: the one at 6 covers 6 to 9.
    EXPECT_EQ(FindBackward(text, pat, 9, true, wrapped), 6);
    EXPECT_EQ(FindBackward(text, pat, 9, false, wrapped), 6);
    // No match fits before offset 2, as the one at 0 ends at 3, so the search wraps to the last
    // one, at 17.
    EXPECT_EQ(FindBackward(text, u"ABC", 2, false, wrapped), 17);
    EXPECT_TRUE(wrapped);
    std::u16string copy = text;
    EXPECT_EQ(ReplaceAllIn(copy, pat, u"", true), int64_t(all.size()));
}

}  // namespace
}  // namespace zel::tav::test
