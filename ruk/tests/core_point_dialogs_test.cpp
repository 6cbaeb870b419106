// The breakpoint, watchpoint and coprocessor dialogs' fields and limits:
// a text past its field's limit is refused on OK and on Delete alike with
// the standard message, and the dialog stays open.
#include <gtest/gtest.h>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/point_dialogs.h"

namespace zel::ruk {
namespace {

// Drives the three point dialogs through scripted controls and checks what they hand back to their
// caller. The order is the same throughout: members are set, OnInit moves them into the controls,
// the script edits the controls, and a button press either reads them back and ends the dialog or
// shows one message box and leaves it open. Member values are checked after the press, since a
// refused press must leave them alone. CheckLimits holds the length check shared by the breakpoint
// and watchpoint dialogs; the coprocessor dialog has its own table, because it also checks a
// range.
struct Limit {
    int field;
    size_t limit;
};

// Runs each field against each button with a new ScriptedUi and dialog, so the count of one box
// belongs to that single press. For a limit of 4 it presses with "11111", expects the refusal,
// then presses again with "1111".
template <class Dialog>
void CheckLimits(const std::vector<Limit> &limits, bool with_delete) {
    for (const Limit &l : limits)
        for (int button : {int(gui::IDOK), int(Dialog::IDC_DELETE)}) {
            if (button != gui::IDOK && !with_delete) continue;
            gui::ScriptedUi ui;
            Dialog d(ui);
            // Set before OnInit, which decides from it whether the Delete button is enabled.
            d.delete_enabled = 1;
            d.OnInit();
            d.set_text(l.field, std::string(l.limit + 1, '1'));
            d.press(button);
            EXPECT_FALSE(d.ended()) << l.field;
            // A fatal check, because the next line indexes boxes[0]. It returns from this helper
            // only, so the test goes on to its next CheckLimits call.
            ASSERT_EQ(ui.boxes.size(), 1u) << l.field;
            EXPECT_EQ(ui.boxes[0].text, "Please enter no more than " + std::to_string(l.limit) + " characters.");
            EXPECT_EQ(d.focus(), l.field);
            EXPECT_EQ(d.delete_requested, 0) << "a refused Delete leaves no request behind";
            // At the limit it is taken.
            d.set_text(l.field, std::string(l.limit, '1'));
            // The same dialog takes the second press, which shows that a refusal leaves it usable.
            d.press(button);
            EXPECT_TRUE(d.ended()) << l.field;
            EXPECT_EQ(d.result(), gui::IDOK);
            // Delete ends the dialog with IDOK as well, so delete_requested is the one thing that
            // tells the caller which button was pressed.
            EXPECT_EQ(d.delete_requested, button == gui::IDOK ? 0 : 1);
        }
}

TEST(PointDialogs, FieldLimits) {
    CheckLimits<CBreakpointDlg>({{CBreakpointDlg::IDC_COUNT, 4}, {CBreakpointDlg::IDC_EXPRESSION, 80}}, true);
    CheckLimits<CWatchpointDlg>({{CWatchpointDlg::IDC_COUNT, 20},
                                 {CWatchpointDlg::IDC_EXPRESSION, 80},
                                 {CWatchpointDlg::IDC_TARGET, 80}},
                                true);
}

TEST(PointDialogs, BreakpointMembersInAndOut) {
    gui::ScriptedUi ui;
    CBreakpointDlg d(ui);
    EXPECT_EQ(d.set_as_default, 1);
    EXPECT_EQ(d.delete_requested, 0);
    EXPECT_EQ(d.delete_enabled, 0);
    EXPECT_EQ(d.caption(), "Set or Edit Breakpoint");
    d.file = "Execution Window";
    d.location = "0x8004";
    d.count = "5";
    d.reached = "2";
    d.size = 32;
    d.OnInit();
    EXPECT_FALSE(d.control(CBreakpointDlg::IDC_DELETE)->enabled);
    EXPECT_EQ(d.check(CBreakpointDlg::IDC_SIZE32), 1);
    EXPECT_EQ(d.check(CBreakpointDlg::IDC_AUTOMATIC), 0);
    EXPECT_TRUE(d.control(CBreakpointDlg::IDC_FILE)->read_only);
    // Any size other than 16 and 32 shows as Automatic.
    for (auto [size, radio] : {std::pair{16, 1155}, std::pair{32, 1156}, std::pair{8, 1157}, std::pair{0, 1157}}) {
        // A new dialog for each size, because the radio buttons are filled from size in OnInit.
        CBreakpointDlg e(ui);
        e.size = size;
        e.OnInit();
        for (int r : {1155, 1156, 1157}) EXPECT_EQ(e.check(r), r == radio ? 1 : 0) << size;
    }
    // Moves the choice from 32 bits to Automatic, which OK reads back as size 0.
    d.toggle(CBreakpointDlg::IDC_AUTOMATIC);
    d.toggle(CBreakpointDlg::IDC_SET_DEFAULT);
    d.set_text(CBreakpointDlg::IDC_EXPRESSION, "r0 == 3");
    d.press(gui::IDOK);
    ASSERT_TRUE(d.ended());
    EXPECT_EQ(d.size, 0);
    EXPECT_EQ(d.set_as_default, 0);
    EXPECT_EQ(d.expression, "r0 == 3");
    // The count was never edited, so it must come through the controls unchanged.
    EXPECT_EQ(d.count, "5");
    EXPECT_TRUE(ui.boxes.empty());
    // The help request asks topic 26; the watchpoint dialog's 27.
    unsigned topic = 0;
    d.help = [&](unsigned t) { topic = t; };
    d.OnCommandHelp();
    EXPECT_EQ(topic, 26u);
    CWatchpointDlg w(ui);
    w.help = [&](unsigned t) { topic = t; };
    w.OnCommandHelp();
    EXPECT_EQ(topic, 27u);
}

// The number stays text: "7x" passes the range check and is returned as typed. "123" breaks both
// rules but gets the length message alone, so length is checked before range.
TEST(PointDialogs, CoprocessorNumber) {
    struct Case {
        const char *text;
        const char *message;  // none: accepted
    };
    const Case cases[] = {
        {"0", nullptr},
        {"15", nullptr},
        {"7x", nullptr},
        {"16", "Please enter an integer between 0 and 15."},
        {"-1", "Please enter an integer between 0 and 15."},
        {"123", "Please enter no more than 2 characters."},
    };
    for (const Case &c : cases) {
        gui::ScriptedUi ui;
        CCoProRegsDlg d(ui);
        EXPECT_EQ(d.caption(), "Display Co-processor Regs");
        d.number = "0";
        d.raw = 1;
        d.OnInit();
        EXPECT_EQ(d.check(CCoProRegsDlg::IDC_RAW), 1);
        d.set_text(CCoProRegsDlg::IDC_NUMBER, c.text);
        // Turns raw from 1 to 0 in the control only. The member follows on an accepted OK and
        // keeps its 1 on a refused one.
        d.toggle(CCoProRegsDlg::IDC_RAW);
        d.press(gui::IDOK);
        if (!c.message) {
            EXPECT_TRUE(d.ended()) << c.text;
            EXPECT_EQ(d.number, c.text);
            EXPECT_EQ(d.raw, 0);
            EXPECT_TRUE(ui.boxes.empty()) << c.text;
        } else {
            EXPECT_FALSE(d.ended()) << c.text;
            ASSERT_EQ(ui.boxes.size(), 1u) << c.text;
            EXPECT_EQ(ui.boxes[0].text, c.message);
            // The style also carries other bits, so the icon is masked out before comparing.
            EXPECT_EQ(ui.boxes[0].style & gui::MB_ICONS, unsigned(gui::MB_ICONEXCLAMATION));
            EXPECT_EQ(d.focus(), CCoProRegsDlg::IDC_NUMBER);
            EXPECT_EQ(d.raw, 1) << "nothing read back";
        }
    }
}

}  // namespace
}  // namespace zel::ruk
