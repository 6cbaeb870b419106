/*
 * Drives the input, splash and find dialogs without a window. The input tests queue a script in
 * ScriptedUi that checks the fields, types and presses a button, and then look at the caller's
 * variable. The splash test moves the fake clock by hand, and the find test works on the dialog
 * model directly and collects the actions it reports.
 */
#include "gui/core/small_dialogs.h"
#include "gui/core/find_dialog.h"

#include <gtest/gtest.h>

#include "gui/tests/scripted_ui.h"

using namespace zel::gui;

TEST(InputDialog, AskTextCopiesBackUnlessCancelled) {
    ScriptedUi ui;
    std::string text = "-q";
    ui.dialog_scripts.push_back([](DialogModel &d) {
        EXPECT_EQ(d.caption(), "DecTEV Command Line Options");
        EXPECT_EQ(d.text(CLabelledInputDlg::IDC_LABEL), "Options");
        EXPECT_EQ(d.text(CLabelledInputDlg::IDC_EDIT), "-q");
        d.set_text(CLabelledInputDlg::IDC_EDIT, "-v");
        d.press(IDOK);
    });
    EXPECT_EQ(CLabelledInputDlg::AskText(ui, text, "Options", "DecTEV Command Line Options"), IDOK);
    EXPECT_EQ(text, "-v");
    // The typed text must not reach the caller after a cancel: the variable still holds "-v" from
    // the first round.
    ui.dialog_scripts.push_back(set_and_press(CLabelledInputDlg::IDC_EDIT, "lost", IDCANCEL));
    EXPECT_EQ(CLabelledInputDlg::AskText(ui, text, "Options", "c"), IDCANCEL);
    EXPECT_EQ(text, "-v");
}

TEST(InputDialog, AskNumber) {
    // The variable starts at 7, so a wanted 7 means it was left alone. Leading digits count and
    // the rest is dropped ("42abc" gives 42), while text that does not start with a number, or is
    // empty, changes nothing even with OK.
    struct Case {
        const char *typed;
        int button;
        int want;
    } cases[] = {
        {"42abc", IDOK, 42}, {"x12", IDOK, 7}, {" -3", IDOK, -3}, {"99", IDCANCEL, 7}, {"", IDOK, 7},
    };
    for (const Case &c : cases) {
        ScriptedUi ui;
        int value = 7;
        ui.dialog_scripts.push_back([&](DialogModel &d) {
            // Runs inside AskNumber, before anything is typed, so it sees the starting value shown
            // as text.
            EXPECT_EQ(d.text(CLabelledInputDlg::IDC_EDIT), "7");
            d.set_text(CLabelledInputDlg::IDC_EDIT, c.typed);
            d.press(c.button);
        });
        CLabelledInputDlg::AskNumber(ui, value, "Line", "Go To");
        EXPECT_EQ(value, c.want) << c.typed;
    }
}

TEST(Splash, LeavesAfter2000msOrAtTheIdleAfterAClick) {
    ScriptedUi ui;
    SplashTimer t;
    t.Start(ui.TickCount());
    // The limit is inclusive: at exactly 2000 ms the splash still stays, and one millisecond later
    // Idle returns false and stops the timer.
    ui.now += 2000;
    EXPECT_TRUE(t.Idle(ui.TickCount()));
    ui.now += 1;
    EXPECT_FALSE(t.Idle(ui.TickCount()));
    EXPECT_FALSE(t.running());

    t.Start(ui.TickCount());
    CSplashDlg dlg("ZEL Project Manager", "Version 2.00", {}, [&] { t.Click(); });
    ui.now += 10;
    EXPECT_TRUE(t.Idle(ui.TickCount()));
    // The click only reaches the timer through the callback. It is the next Idle that reports the
    // end, here 10 ms after the start and far below the limit.
    dlg.press(CSplashDlg::IDC_IMAGE);
    EXPECT_FALSE(t.Idle(ui.TickCount()));
    EXPECT_EQ(dlg.text(CSplashDlg::IDC_TITLE), "ZEL Project Manager");
}

TEST(FindDialog, ButtonsReportAndOnlyCancelEnds) {
    FindReplaceDialog find(true, "abc", "", false, true);
    std::vector<FindReplaceDialog::Action> seen;
    find.on_action = [&](FindReplaceDialog::Action a) { seen.push_back(a); };
    EXPECT_TRUE(find.search_down());
    find.toggle(FindReplaceDialog::IDC_UP);
    EXPECT_FALSE(find.search_down());
    EXPECT_EQ(find.check(FindReplaceDialog::IDC_DOWN), 0);
    find.toggle(FindReplaceDialog::IDC_MATCH_CASE);
    EXPECT_TRUE(find.match_case());
    find.press(IDOK);
    EXPECT_FALSE(find.ended());
    // With an empty search text OK reports no action, which is why the list below holds a single
    // FindNext before Terminate.
    find.set_text(FindReplaceDialog::IDC_FIND_WHAT, "");
    find.press(IDOK);  // nothing to find
    find.press(IDCANCEL);
    EXPECT_TRUE(find.ended());
    EXPECT_EQ(seen, (std::vector{FindReplaceDialog::Action::FindNext, FindReplaceDialog::Action::Terminate}));

    // The replace form appends to the same list, so only its last entry is checked. This form has
    // no direction buttons, hence the null control for IDC_UP.
    FindReplaceDialog replace(false, "a", "b", true, true);
    replace.on_action = [&](FindReplaceDialog::Action a) { seen.push_back(a); };
    replace.press(FindReplaceDialog::IDC_REPLACE_ALL);
    EXPECT_EQ(seen.back(), FindReplaceDialog::Action::ReplaceAll);
    EXPECT_EQ(replace.replace_text(), "b");
    EXPECT_EQ(replace.control(FindReplaceDialog::IDC_UP), nullptr);
}
