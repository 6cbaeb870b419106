// The clock windows' readings (a delta window against the last change it
// saw, Reset, a divisor of 0), the flash download options and their
// browse, the input dialogs' help topics by caption and AskNumber's two
// number forms.
#include <gtest/gtest.h>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/input_dialogs.h"

namespace zel::ruk {
namespace {

// With a third argument of 0 the reading counts from a base that starts at 0, and cycles are that
// reading over the first argument: 5000 / 10 = 500. Reset moves the base to 5600, so a clock of
// 5650 reads 50 and 5 cycles.
TEST(ClockDialog, SystemClockShowsTheClockSinceItsBaseAndResets) {
    uint64_t clock = 5000;
    int open = 0;
    {
        // The window rereads clock on Refresh and counts itself in open, so both variables stand
        // outside the inner block, whose end destroys the window before open is checked again.
        CSystemClockDlg d(10, &clock, 0, &open);
        EXPECT_EQ(open, 1);
        EXPECT_EQ(d.id(), 193);
        EXPECT_TRUE(d.control(CSystemClockDlg::IDC_RESET)->visible);
        d.Refresh();
        EXPECT_EQ(d.Nanoseconds(), "5000");
        EXPECT_EQ(d.Cycles(), "(500");
        clock = 5600;
        d.Refresh();  // not a delta window: still from 0
        EXPECT_EQ(d.Nanoseconds(), "5600");
        d.press(CSystemClockDlg::IDC_RESET);
        EXPECT_EQ(d.Nanoseconds(), "0");
        EXPECT_EQ(d.Cycles(), "(0");
        clock = 5650;
        d.Refresh();
        EXPECT_EQ(d.Nanoseconds(), "50");
        EXPECT_EQ(d.Cycles(), "(5");
    }
    EXPECT_EQ(open, 0);  // the window gone, its slot is free
}

TEST(ClockDialog, DeltaShowsTheChangeBetweenTheLastTwoReadingsThatSawOne) {
    uint64_t clock = 1000;
    int open = 0;
    CSystemClockDlg d(4, &clock, 1, &open);
    EXPECT_EQ(d.id(), 194);
    EXPECT_FALSE(d.control(CSystemClockDlg::IDC_RESET)->visible);
    // The button is hidden, but Reset can still be called directly. It takes 1000 as the mark to
    // measure from, so 1400 gives 400, or 400 / 4 = 100 cycles. Then 1400 is the mark, and 1480
    // gives 80 and 20.
    d.Reset();
    EXPECT_EQ(d.Nanoseconds(), "0");
    EXPECT_EQ(d.Cycles(), "(0");
    clock = 1400;
    d.Refresh();
    EXPECT_EQ(d.Nanoseconds(), "400");
    EXPECT_EQ(d.Cycles(), "(100");
    d.Refresh();  // no change: the last change stays
    EXPECT_EQ(d.Nanoseconds(), "400");
    clock = 1480;
    d.Refresh();
    EXPECT_EQ(d.Nanoseconds(), "80");
    EXPECT_EQ(d.Cycles(), "(20");
    // Closed by the user: the slot is free at once.
    bool told = false;
    d.closed = [&](CSystemClockDlg &) { told = true; };
    // d is still in scope when open is checked, so the close itself must free the slot, without
    // waiting for the destructor.
    d.press(gui::IDCANCEL);
    EXPECT_TRUE(told);
    EXPECT_EQ(open, 0);
}

TEST(ClockDialog, ADivisorOfZeroCountsAsOne) {
    uint64_t clock = 77;
    CSystemClockDlg d(0, &clock, 0, nullptr);
    d.Refresh();
    EXPECT_EQ(d.Cycles(), "(77");
}

TEST(ClockDialog, HelpIsTopic102) {
    uint64_t clock = 0;
    CSystemClockDlg d(1, &clock, 0, nullptr);
    unsigned asked = 0;
    d.help = [&](unsigned t) { asked = t; };
    d.OnCommandHelp();
    EXPECT_EQ(asked, 102u);
}

TEST(FlashDownloadDialog, TheRadioButtonsRuleTheFieldAndBrowseQuotesBlanks) {
    gui::ScriptedUi ui;
    CFlashDownloadDlg d(ui, "old.img");
    EXPECT_EQ(d.radio_index, -1);
    d.OnInit();
    EXPECT_EQ(d.arguments_chosen, 1);
    EXPECT_EQ(d.check(CFlashDownloadDlg::IDC_ARGUMENTS), 1);
    EXPECT_EQ(d.text(CFlashDownloadDlg::IDC_TEXT), "old.img");
    d.toggle(CFlashDownloadDlg::IDC_ETHERNET);
    EXPECT_EQ(d.arguments_chosen, 0);
    EXPECT_FALSE(d.control(CFlashDownloadDlg::IDC_TEXT)->enabled);
    EXPECT_FALSE(d.control(CFlashDownloadDlg::IDC_BROWSE)->enabled);
    d.toggle(CFlashDownloadDlg::IDC_ARGUMENTS);
    EXPECT_EQ(d.arguments_chosen, 1);
    EXPECT_TRUE(d.control(CFlashDownloadDlg::IDC_TEXT)->enabled);

    // Each Browse takes the next answer, and nullopt plays a cancelled file dialog. The path with
    // a blank gets quotes, the plain one stays bare. The cancelled request is recorded too, hence
    // three requests.
    ui.file_answers = {std::string("/images/my flash.bin"), std::string("/images/plain.bin"), std::nullopt};
    d.press(CFlashDownloadDlg::IDC_BROWSE);
    EXPECT_EQ(d.text(CFlashDownloadDlg::IDC_TEXT), "\"/images/my flash.bin\"");
    d.press(CFlashDownloadDlg::IDC_BROWSE);
    EXPECT_EQ(d.text(CFlashDownloadDlg::IDC_TEXT), "/images/plain.bin");
    d.press(CFlashDownloadDlg::IDC_BROWSE);  // cancelled: unchanged
    EXPECT_EQ(d.text(CFlashDownloadDlg::IDC_TEXT), "/images/plain.bin");
    ASSERT_EQ(ui.file_requests.size(), 3u);
    EXPECT_TRUE(ui.file_requests[0].open);
    EXPECT_EQ(ui.file_requests[0].file_name, "*.*");

    unsigned topic = 0;
    d.help = [&](unsigned t) { topic = t; };
    d.press(CFlashDownloadDlg::IDC_HELP);
    EXPECT_EQ(topic, 40u);
    EXPECT_FALSE(d.ended());
    d.edit(CFlashDownloadDlg::IDC_TEXT, "typed.img");
    d.press(gui::IDOK);
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.arguments, "typed.img");
    EXPECT_EQ(d.radio_index, 1);
}

TEST(InputDialogs, HelpTopicsFollowTheCaption) {
    struct Case {
        int dialog;
        const char *caption;
        unsigned topic;
    };
    // The 7 passed to InputDialogTopic is the topic for a caption that has none of its own, so the
    // rows expecting 7 are fall-throughs. The dialog number counts as well: "Goto Address" gives
    // 30 in dialog 125 but falls through in 106.
    const Case cases[] = {
        {106, "Command Line Arguments", 18}, {106, "display format", 20},       {106, "Modify Item", 22},
        {106, "VIEW EXPRESSION", 43},       {106, "Goto Address", 7},          {125, "Goto Address", 30},
        {125, "Goto Source Line", 31},      {125, "QEV Log Level", 24},        {125, "getfile address", 28},
        {125, "PutFile Start Address", 29}, {125, "PutFile End Address", 7},   {125, "Display Format", 7},
    };
    for (const Case &c : cases) EXPECT_EQ(InputDialogTopic(c.dialog, c.caption, 7), c.topic) << c.caption;

    gui::ScriptedUi ui;
    CInputDlg plain;
    unsigned asked = 0;
    plain.help = [&](unsigned t) { asked = t; };
    ui.dialog_scripts = {[&](gui::DialogModel &d) {
        // The cast is unchecked and holds because Ask runs plain itself. The 9 is the fallback
        // topic, and the caption's own topic 18 must win over it.
        static_cast<CInputDlg &>(d).OnCommandHelp(9);
        d.edit(CInputDlg::IDC_EDIT, "-v 3");
        d.press(gui::IDOK);
    }};
    std::string text = "-v";
    EXPECT_EQ(plain.Ask(ui, text, "Please enter:", "Command Line Arguments"), gui::IDOK);
    EXPECT_EQ(text, "-v 3");
    EXPECT_EQ(asked, 18u);
    EXPECT_EQ(plain.caption(), "Command Line Arguments");
    EXPECT_EQ(plain.text(CInputDlg::IDC_PROMPT), "Please enter:");
}

TEST(InputDialogs, AskNumberShowsHexadecimalAndReadsWhatWasTyped) {
    gui::ScriptedUi ui;
    std::string shown;
    auto answer = [&](const char *typed) {
        // typed is captured as a pointer, which is enough for the string literals passed here.
        // shown is captured by reference and takes the text the field offered before the edit.
        return [&shown, typed](gui::DialogModel &d) {
            shown = d.text(gui::CLabelledInputDlg::IDC_EDIT);
            d.edit(gui::CLabelledInputDlg::IDC_EDIT, typed);
            d.press(gui::IDOK);
        };
    };
    int value = 16;
    ui.dialog_scripts = {answer("16")};
    // The last argument picks how the old value is offered, 1 for hexadecimal and 0 for decimal.
    // The typed text is read by its own prefix: "16" stays sixteen though the field showed 0x10,
    // and 0x20 becomes 32 though it showed 32768.
    EXPECT_EQ(CLabelledInputDlg::AskNumber(ui, value, "Address:", "GetFile Address", 1), gui::IDOK);
    EXPECT_EQ(shown, "0x10");
    EXPECT_EQ(value, 16);  // decimal sixteen

    ui.dialog_scripts = {answer("0X8000")};
    EXPECT_EQ(CLabelledInputDlg::AskNumber(ui, value, "Address:", "GetFile Address", 1), gui::IDOK);
    EXPECT_EQ(value, 0x8000);

    ui.dialog_scripts = {answer("0x20")};
    EXPECT_EQ(CLabelledInputDlg::AskNumber(ui, value, "Level:", "QEV Log Level", 0), gui::IDOK);
    EXPECT_EQ(shown, "32768");
    EXPECT_EQ(value, 0x20);

    // Cancel: the value stays.
    ui.dialog_scripts = {[](gui::DialogModel &d) {
        // The field is changed before Cancel, so the unchanged value shows that typed text is
        // dropped.
        d.edit(gui::CLabelledInputDlg::IDC_EDIT, "99");
        d.press(gui::IDCANCEL);
    }};
    EXPECT_EQ(CLabelledInputDlg::AskNumber(ui, value, "Level:", "QEV Log Level", 0), gui::IDCANCEL);
    EXPECT_EQ(value, 0x20);
}

}  // namespace
}  // namespace zel::ruk
