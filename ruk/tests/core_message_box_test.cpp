// The box with custom buttons: its layout in dialog units for 1, 2, 3 and
// 10 buttons, 11 refused, and its answers.
#include <gtest/gtest.h>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/message_box.h"

namespace zel::ruk {
namespace {

// Every character 8 by 16 pixels, base units 8 and 16: a text of k
// characters measures int(4k * 1.1) by 8 per line.
gui::FixedTextMetrics metrics;

// Widths are truncated, not rounded: five characters give 20 * 1.1 = 22, four give int(17.6) = 17.
// The longest line sets the width and each counted line adds 8 to the height.
TEST(MeasureText, LinesAndEmptyLines) {
    EXPECT_EQ(MeasureText(metrics, ""), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(MeasureText(metrics, "Retry"), (std::pair<int, int>{22, 8}));
    EXPECT_EQ(MeasureText(metrics, "ab\nabcd"), (std::pair<int, int>{17, 16}));
    EXPECT_EQ(MeasureText(metrics, "abc\n"), (std::pair<int, int>{13, 8}));   // a final line feed adds no line
    EXPECT_EQ(MeasureText(metrics, "\nabc"), (std::pair<int, int>{13, 16}));  // a leading one adds " "
}

// The items come in a fixed order, icon, message, then the buttons, so button n is items[n + 1]
// and one button makes three items.
TEST(CMessageDlg, OneButtonIsCentred) {
    CMessageDlg box(metrics, "RUK", "Hello", gui::MB_ICONSTOP, 1, {"OK"});
    const gui::CustomBox &b = box.layout();
    ASSERT_EQ(b.items.size(), 3u);
    EXPECT_EQ(b.cx, 72);  // max(34, 22 + 6) + 38
    // Set against the tall text case, 24 + 22 + 22, the 44 splits into 22 + 22: a single line of 8
    // still takes 22.
    EXPECT_EQ(b.cy, 58);  // bh 14 + 44
    EXPECT_EQ(b.style, 0x90C80880u);
    const gui::BoxItem &ok = b.items[2];
    // 36 - 14 = 22, so the button runs from 22 to 50 and leaves 22 on the right too.
    EXPECT_EQ(ok.x, 72 / 2 - 28 / 2);
    EXPECT_EQ(ok.cx, 28);  // the minimum width
    EXPECT_EQ(ok.cy, 14);
    EXPECT_EQ(ok.y, 58 - 14 - 6);
    EXPECT_EQ(ok.id, 1);
    EXPECT_EQ(ok.style, 0x50012000u);
    EXPECT_EQ(ok.atom, 128);
    // The icon and the message beside it.
    EXPECT_EQ(b.items[0].id, 32513);
    EXPECT_EQ(b.items[0].style, 0x50000003u);
    EXPECT_EQ(b.items[0].x, 6);
    EXPECT_EQ(b.items[0].cx, -6);
    EXPECT_EQ(b.items[1].id, 11);
    EXPECT_EQ(b.items[1].x, 38);
    EXPECT_EQ(b.items[1].y, 13);
    EXPECT_EQ(b.items[1].cx, 22);
    EXPECT_EQ(b.items[1].cy, 14);
}

// An even count has no middle button, so the gap of 6 is split 3 and 3 about the centre. With cx =
// 2 * 34 + 38 = 106 the buttons start at 22 and 56.
TEST(CMessageDlg, TwoButtonsLieEitherSideOfTheMiddle) {
    CMessageDlg box(metrics, "c", "x", 32, 2, {"Yes", "No"});
    const gui::CustomBox &b = box.layout();
    EXPECT_EQ(b.items[2].x, b.cx / 2 - 28 - 3);
    EXPECT_EQ(b.items[3].x, b.cx / 2 + 3);
    EXPECT_EQ(b.items[0].id, 32514);
}

TEST(CMessageDlg, ThreeButtonsOfTheStartUpBox) {
    CMessageDlg box(metrics, "Connection Failure", "The target did not start.", 48, 3,
                    {"Retry", "Configure", "Quit Debugger"});
    const gui::CustomBox &b = box.layout();
    ASSERT_EQ(box.button_count(), 3);
    // The widest text sets every button's width: int(52 * 1.1) + 6.
    EXPECT_EQ(b.items[2].cx, 63);
    EXPECT_EQ(b.cx, 3 * 69 + 38);
    // The divisions truncate: 245 / 2 = 122 and 63 / 2 = 31, so x is 122 - 31 - 63 - 6 = 22. The
    // third button ends at 160 + 63 = 223, again 22 from the edge.
    EXPECT_EQ(b.items[2].x, b.cx / 2 - 63 / 2 - 63 - 6);
    EXPECT_EQ(b.items[3].x, b.items[2].x + 69);
    EXPECT_EQ(b.items[4].x, b.items[2].x + 138);
    EXPECT_EQ(b.items[4].text, "Quit Debugger");
    EXPECT_EQ(b.items[4].id, 3);
    EXPECT_EQ(b.items[0].id, 32515);
}

TEST(CMessageDlg, TenButtonsFitInsideTheBox) {
    std::vector<std::string> texts;
    for (int i = 1; i <= 10; ++i) texts.push_back(std::to_string(i));
    CMessageDlg box(metrics, "c", "m", 64, 10, texts);
    const gui::CustomBox &b = box.layout();
    ASSERT_EQ(box.button_count(), 10);
    EXPECT_EQ(b.cx, 10 * 34 + 38);
    // items[11] is the tenth button: it starts at 22 + 9 * 34 = 328 and ends at 356 in a box 378
    // wide.
    const int left = b.items[2].x, right = b.items[11].x + b.items[11].cx;
    EXPECT_EQ(left, 22);
    EXPECT_EQ(b.cx - right, left);  // centred
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.items[2 + i].id, i + 1);
}

// The answer 0 cannot be mistaken for a button, whose numbers start at 1.
TEST(CMessageDlg, ElevenButtonsAreRefused) {
    std::vector<std::string> texts(11, "b");
    gui::ScriptedUi ui;
    CMessageDlg box(metrics, "c", "m", 16, 11, texts);
    EXPECT_TRUE(box.refused());
    EXPECT_EQ(box.DoModal(ui), 0);
    EXPECT_TRUE(ui.custom_boxes.empty());
}

// The texts after an empty one are dropped, not moved up: "c" is lost although the count of 3
// would allow it.
TEST(CMessageDlg, EmptyTextEndsTheButtonsAndCountLimitsThem) {
    CMessageDlg cut(metrics, "c", "m", 16, 3, {"a", "", "c"});
    EXPECT_EQ(cut.button_count(), 1);
    CMessageDlg fewer(metrics, "c", "m", 16, 2, {"a", "b", "c"});
    EXPECT_EQ(fewer.button_count(), 2);
}

TEST(CMessageDlg, TallTextsAndMultiLineButtons) {
    CMessageDlg box(metrics, "c", "one\ntwo\nthree", 16, 2, {"Restart in\nDozuvoriz", "Reload"});
    const gui::CustomBox &b = box.layout();
    EXPECT_EQ(b.items[2].cy, 22);  // two lines + 6
    EXPECT_EQ(b.items[1].y, 6);    // 24 units of text: at the top
    EXPECT_EQ(b.cy, 24 + 22 + 22);
}

TEST(CMessageDlg, AnswersAreTheButtonNumbers) {
    gui::ScriptedUi ui;
    CMessageDlg box(metrics, "c", "m", 48, 3, {"Restart in Dozuvoriz", "Reload Current Image", "Retry Last Operation"});
    EXPECT_EQ(box.DoModal(ui), 1);  // Enter right after opening
    ui.box_answers = {3};
    EXPECT_EQ(box.DoModal(ui), 3);
    ASSERT_EQ(ui.custom_boxes.size(), 2u);
    EXPECT_EQ(ui.custom_boxes[0].caption, "c");
    // Escape answers 2, which is also the number of the second button, so the order of the texts
    // decides what Escape means to the caller.
    EXPECT_EQ(box.ResultOfCommand(gui::IDCANCEL), 2);  // Escape and the close box
    EXPECT_EQ(box.ResultOfCommand(3), 3);
    EXPECT_EQ(box.ResultOfCommand(4), 0);
}

}  // namespace
}  // namespace zel::ruk
