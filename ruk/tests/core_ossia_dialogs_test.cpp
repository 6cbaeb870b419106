// The Ossia register value fields (halfword and contents, both ways), the
// four register dialogs on the fake target's Ossia through the window
// layer, the Q notation dialog, and which dialog edit item opens.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/ossia_dialogs.h"
#include "ruk/layer/vnt_state.h"
#include "ruk/tests/layer_fixture.h"

namespace zel::ruk {
namespace {

// A dialog with one edit, to exchange a field on its own.
struct FieldDialog : gui::DialogModel {
    // Control 10 is the id that the field tests pass to the exchange functions and expect back in
    // failed_id.
    FieldDialog() : DialogModel(1, "field") { add(10, gui::ControlKind::Edit, ""); }
};

// Hexadecimal texts are padded to four digits in lower case, and decimal ones are unsigned: 0x8000
// reads 32768, not -32768. The last member of OssiaExchange gives the direction, false to fill the
// control and true to read it back.
TEST(OssiaFields, HalfWordTexts) {
    struct Case {
        uint32_t value;
        bool decimal;
        const char *text;
    } cases[] = {{0x1234, false, "0x1234"}, {5, false, "0x0005"}, {0xFFFF, false, "0xffff"},
                 {0xFFFF, true, "65535"},   {0, true, "0"},       {0x8000, true, "32768"}};
    for (const Case &c : cases) {
        gui::ScriptedUi ui;
        FieldDialog d;
        OssiaExchange load{d, ui, false};
        uint32_t v = c.value;
        EXPECT_TRUE(DDX_OssiaHalfWord(load, 10, v, c.decimal));
        EXPECT_EQ(d.text(10), c.text);
        // What was written reads back as the same value.
        OssiaExchange save{d, ui, true};
        // 0x5555 is none of the case values, so a save that stored nothing would not pass
        // unnoticed.
        v = 0x5555;
        EXPECT_TRUE(DDX_OssiaHalfWord(save, 10, v, c.decimal));
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// The number ends at the first character that does not fit, so "12abc" gives 12, and a text
// without digits gives 0 with no message. Negative numbers are stored as their low 16 bits:
// -0x8000 becomes 0x8000. Two texts, "  0XfFfF" and "-0x10001", are exactly 8 characters long and
// pass the length check; the second then fails on its range.
TEST(OssiaFields, HalfWordParsing) {
    struct Case {
        const char *text;
        uint32_t value;  // stored
        const char *message;  // nullptr when taken
    } cases[] = {
        {"0x1234", 0x1234, nullptr},
        {"  0XfFfF", 0xFFFF, nullptr},
        {"-1", 0xFFFF, nullptr},
        {"-0x1", 0xFFFF, nullptr},
        {"-0x8000", 0x8000, nullptr},
        {"65535", 0xFFFF, nullptr},
        {"12abc", 12, nullptr},
        {"+7", 7, nullptr},
        {"", 0, nullptr},
        {"zz", 0, nullptr},
        {"65536", 65536, "Value should be within a half word range"},
        {"0x12345", 0x12345, "Value should be within a half word range"},
        {"-0x10001", 0xFFFFFFFF, "Value should be within a half word range"},
        {"123456789", 0x5555, "Please enter no more than 8 characters."},
    };
    for (const Case &c : cases) {
        gui::ScriptedUi ui;
        FieldDialog d;
        d.set_text(10, c.text);
        OssiaExchange save{d, ui, true};
        uint32_t v = 0x5555;
        // The decimal flag is false for every case, yet "65535" is read as decimal: the prefix
        // "0x" picks the base when reading, and the flag matters for writing.
        EXPECT_EQ(DDX_OssiaHalfWord(save, 10, v, false), c.message == nullptr) << c.text;
        // A number out of range is stored all the same, 65536 for example, while a text that is
        // too long leaves 0x5555 in place. A caller must therefore look at the result before it
        // uses the value.
        EXPECT_EQ(v, c.value) << c.text;
        if (c.message) {
            ASSERT_EQ(ui.boxes.size(), 1u) << c.text;
            EXPECT_EQ(ui.boxes[0].text, c.message);
            EXPECT_TRUE(save.failed);
            // The exchange keeps the id of the control that failed; the halves dialog test shows
            // the focus going to such a field.
            EXPECT_EQ(save.failed_id, 10);
        } else {
            EXPECT_TRUE(ui.boxes.empty()) << c.text;
        }
    }
}

// The three words form one number, high word first: 1, 0, 5 is 0x100000005. Unlike the half word
// field, hexadecimal is not padded, and decimal is signed by the width: 0xFFFFFFFF is -1 at 32
// bits, while 0x00FFFFFFFFFF at 48 bits stays positive because its top bit is clear.
TEST(OssiaFields, ContentsTexts) {
    struct Case {
        uint16_t low, middle, high;
        int width;
        bool decimal;
        const char *text;
    } cases[] = {
        {0x0005, 0x0000, 0x0001, 48, false, "0x100000005"},
        {0xABCD, 0, 0, 32, false, "0xabcd"},
        {0x5678, 0x1234, 0, 32, false, "0x12345678"},
        {0x0001, 0x0002, 0, 32, false, "0x20001"},
        {0xFFFF, 0xFFFF, 0xFFFF, 48, true, "-1"},
        {0xFFFF, 0xFFFF, 0x00FF, 48, true, "1099511627775"},
        {0xFFFF, 0x7FFF, 0, 32, true, "2147483647"},
        {0xFFFF, 0xFFFF, 0, 32, true, "-1"},
        {0x8000, 0, 0, 16, true, "-32768"},
        {0x7FFF, 0, 0, 16, true, "32767"},
    };
    for (const Case &c : cases) {
        gui::ScriptedUi ui;
        FieldDialog d;
        uint16_t l = c.low, m = c.middle, h = c.high;
        OssiaExchange load{d, ui, false};
        EXPECT_TRUE(DDX_OssiaContents(load, 10, l, m, h, c.width, c.decimal));
        EXPECT_EQ(d.text(10), c.text);
        OssiaExchange save{d, ui, true};
        // All three words are spoiled first, so the cases of 16 and 32 bits also prove that a save
        // clears the words above the width. At 32 bits "-1" must come back with high 0, with no
        // sign carried into it.
        l = m = h = 0x5555;
        EXPECT_TRUE(DDX_OssiaContents(save, 10, l, m, h, c.width, c.decimal)) << c.text;
        EXPECT_EQ(l, c.low) << c.text;
        EXPECT_EQ(m, c.middle) << c.text;
        EXPECT_EQ(h, c.high) << c.text;
    }
}

// A field takes both the signed and the unsigned reading of its width. At 16 bits that is -32768
// up to 65535, so "-0x8001" and "65536" are the first values refused on either side; at 48 bits
// the limits are -140737488355328 and 0xffffffffffff.
TEST(OssiaFields, ContentsParsing) {
    struct Case {
        const char *text;
        int width;
        uint16_t low, middle, high;  // stored when taken
        const char *message;
    } cases[] = {
        {"-1", 48, 0xFFFF, 0xFFFF, 0xFFFF, nullptr},
        {"-1", 32, 0xFFFF, 0xFFFF, 0, nullptr},
        {"0x1zz", 32, 1, 0, 0, nullptr},
        {"    ", 32, 0, 0, 0, nullptr},
        {"-", 32, 0, 0, 0, nullptr},
        {"12abc", 32, 12, 0, 0, nullptr},
        {" 0X100000005", 48, 5, 0, 1, nullptr},
        {"+0x10", 16, 0x10, 0, 0, nullptr},
        {"-32768", 16, 0x8000, 0, 0, nullptr},
        {"0xffff", 16, 0xFFFF, 0, 0, nullptr},
        {"-140737488355328", 48, 0, 0, 0x8000, nullptr},
        {"0xffffffffffff", 48, 0xFFFF, 0xFFFF, 0xFFFF, nullptr},
        {"281474976710656", 48, 0, 0, 0, "Value should be within a 48 bit range"},
        {"0x1000000000000", 48, 0, 0, 0, "Value should be within a 48 bit range"},
        {"-140737488355329", 48, 0, 0, 0, "Value should be within a 48 bit range"},
        {"4294967296", 32, 0, 0, 0, "Value should be within a 32 bit range"},
        {"65536", 16, 0, 0, 0, "Value should be within a 16 bit range"},
        {"-0x8001", 16, 0, 0, 0, "Value should be within a 16 bit range"},
        {"1234567890123456789", 48, 0, 0, 0, "Please enter no more than 18 characters."},
    };
    for (const Case &c : cases) {
        gui::ScriptedUi ui;
        FieldDialog d;
        d.set_text(10, c.text);
        OssiaExchange save{d, ui, true};
        uint16_t l = 0x5555, m = 0x5555, h = 0x5555;
        // As with half words, decimal texts are understood although the flag passed is false.
        EXPECT_EQ(DDX_OssiaContents(save, 10, l, m, h, c.width, false), c.message == nullptr) << c.text;
        if (c.message) {
            ASSERT_EQ(ui.boxes.size(), 1u) << c.text;
            EXPECT_EQ(ui.boxes[0].text, c.message);
            EXPECT_EQ(save.failed_id, 10);
            // Nothing stored.
            EXPECT_EQ(l, 0x5555);
            // A refused text changes none of the three words, unlike the half word field, which
            // stores a number that is out of range.
            EXPECT_EQ(m, 0x5555);
            EXPECT_EQ(h, 0x5555);
        } else {
            EXPECT_TRUE(ui.boxes.empty()) << c.text;
            EXPECT_EQ(l, c.low) << c.text;
            EXPECT_EQ(m, c.middle) << c.text;
            EXPECT_EQ(h, c.high) << c.text;
        }
    }
}

// The position in the list is the destination number: four registers for each of A, X, Y and Z. So
// 9 is 2 * 4 + 1, Y1, and the ending ".l" marks an entry that writes only part of a register.
TEST(OssiaFields, DestinationNames) {
    std::vector<std::string> whole = OssiaDestinationNames(true), part = OssiaDestinationNames(false);
    ASSERT_EQ(whole.size(), 16u);
    EXPECT_EQ(whole[0], "A0");
    EXPECT_EQ(whole[4], "X0");
    EXPECT_EQ(whole[15], "Z3");
    EXPECT_EQ(part[9], "Y1.l");
}

// The dialogs on the fake target's Ossia, through the window layer.
class OssiaDialogs : public zeltest::LayerFixture {
  protected:
    gui::ScriptedUi ui;

    // Sets up what the target holds before the tests open their windows. The tests compare these
    // same banks after a dialog writes, so a changed value here changes the expected texts and
    // numbers below.
    void configure() override {
        fake.add_module("ZEL", "", 0x11);
        fake.add_ossia("", 0x22);
        fake.info[29] = zeltest::FakeInfo{0, {}, {1}};  // registers may change
        auto &b = fake.ossia_banks;
        b[0] = {0x01020034, 0xA08000C1, 0x40};
        b[1][0] = 0x4000FFFF;  // a0, with its guard bits 0x7f
        b[1][1] = 0x00010002;  // a1: low half empty
        b[1][4] = 0x12345678;  // x0
        // Bits 8 and 9 are the empty flags of a1. 0x0200 >> 8 & 3 is 2, the low half empty and the
        // high half present; the tests expect 0 once both halves are filled and 3 once both are
        // empty.
        b[2][0] = 0x0200;
        // The destination number sits in bits 8 to 15, and 6 is X2 in the list of names. The bit 4
        // marks a short entry and is expected to be clear after "Whole register" is written.
        b[3][1] = 6u << 8 | 0x8 | 0x4 | 1;  // entry 1 writes x2, short, high half only
        b[4][0] = 0x7F00ABCD;
        b[4][1] = 0x00110000;
        b[5][0] = 0x3 | 1u << 16;
        b[5][1] = 0xBEEF;  // the FIFO's latch
        b[5][2] = 0x1234;  // the X latch
    }

    // The target has two modules, so the window has to be pointed at the Ossia processor before
    // Vnt_NewWindow sees it. With no session the loop is skipped, and the index stays as
    // make_window left it.
    VntWindow *open(int32_t group) {
        zeltest::TestWindow &w = make_window(WT_OSARegs, group);
        vnt::Session *s = vnt::session();
        for (size_t i = 0; s && i < s->processors.size(); ++i)
            if (s->processors[i].kind == VntProc_Ossia) w->processor_index = int32_t(i);
        EXPECT_EQ(Vnt_NewWindow(w.get()), 0);
        return w.get();
    }
    void style(VntWindow *w, int32_t line, int32_t style, int32_t parts = VntOssiaParts_Halves) {
        VntOssiaSettings s{0, 0, 0, parts, style, 15, 0, 0};
        ASSERT_EQ(Vnt_DisplayFormat(w, line, reinterpret_cast<const char *>(&s)), 0);
    }
    // Both helpers use the control without a check, so the id must be one that the dialog has.
    static bool shown(gui::DialogModel &d, int id) { return d.control(id)->visible; }
    static bool enabled(gui::DialogModel &d, int id) { return d.control(id)->enabled; }
};

// Four steps on one target, each building on the banks as the step before left them: a refused and
// then accepted edit of a0, the empty boxes on a1, a cancelled edit of x0, and x0 again in
// decimal.
TEST_F(OssiaDialogs, HalvesDialogReadsAndWritesTheRegister) {
    ASSERT_EQ(start_result, 0);
    VntWindow *general = open(OREG_GENERAL);
    CModPRhw d(ui, general, 0, "a0");
    EXPECT_EQ(d.caption(), "Ossia - Modify Contents");
    d.OnInit();
    EXPECT_EQ(d.text(CModPRhw::IDC_TITLE), "Modify Register a0");
    EXPECT_EQ(d.text(CModPRhw::IDC_GUARD), "0x007f");
    EXPECT_EQ(d.text(CModPRhw::IDC_HIGH), "0x4000");
    EXPECT_EQ(d.text(CModPRhw::IDC_LOW), "0xffff");
    EXPECT_TRUE(shown(d, CModPRhw::IDC_GUARD));
    EXPECT_FALSE(shown(d, CModPRhw::IDC_DESTINATION));
    EXPECT_FALSE(shown(d, CModPRhw::IDC_DESTINATION_LABEL));
    EXPECT_FALSE(shown(d, CModPRhw::IDC_WHOLE));
    EXPECT_TRUE(shown(d, CModPRhw::IDC_LOW_EMPTY));
    EXPECT_EQ(d.HelpTopic(), 106u);

    // A value that is no halfword keeps the dialog open, the register as it was.
    d.edit(CModPRhw::IDC_HIGH, "0x12345");
    d.press(gui::IDOK);
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Value should be within a half word range");
    EXPECT_EQ(d.focus(), CModPRhw::IDC_HIGH);
    EXPECT_EQ(fake.ossia_banks[1][0], 0x4000FFFFu);

    d.edit(CModPRhw::IDC_HIGH, "0x1234");
    // A negative half is taken as its low 16 bits: -2 becomes 0xFFFE, which gives 0x1234FFFE with
    // the new high half.
    d.edit(CModPRhw::IDC_LOW, "-2");
    d.press(gui::IDOK);
    ASSERT_TRUE(d.ended());
    EXPECT_EQ(d.result(), gui::IDOK);
    EXPECT_EQ(d.write_result, 0);
    EXPECT_EQ(fake.ossia_banks[1][0], 0x1234FFFEu);

    // The "(empty)" boxes enable the halves' fields.
    CModPRhw e(ui, general, 1, "a1");
    e.OnInit();
    EXPECT_EQ(e.check(CModPRhw::IDC_LOW_EMPTY), 1);
    EXPECT_FALSE(enabled(e, CModPRhw::IDC_LOW));
    EXPECT_TRUE(enabled(e, CModPRhw::IDC_HIGH));
    EXPECT_FALSE(enabled(e, CModPRhw::IDC_WHOLE));  // the two boxes differ
    // Checking the high box as well makes the two boxes agree, which enables "Whole register"
    // again. It also disables the guard field, since the guard bits go with the high half.
    e.toggle(CModPRhw::IDC_HIGH_EMPTY);
    EXPECT_FALSE(enabled(e, CModPRhw::IDC_HIGH));
    EXPECT_FALSE(enabled(e, CModPRhw::IDC_GUARD));
    EXPECT_TRUE(enabled(e, CModPRhw::IDC_WHOLE));
    e.toggle(CModPRhw::IDC_LOW_EMPTY);
    e.toggle(CModPRhw::IDC_HIGH_EMPTY);
    EXPECT_TRUE(enabled(e, CModPRhw::IDC_LOW));
    // Only the low half is typed. The high half keeps the 0x0001 that was read, and the write
    // fills the empty half, so its flag must go as well.
    e.edit(CModPRhw::IDC_LOW, "0x9999");
    e.press(gui::IDOK);
    ASSERT_TRUE(e.ended());
    EXPECT_EQ(fake.ossia_banks[1][1], 0x00019999u);
    EXPECT_EQ(fake.ossia_banks[2][0] >> 8 & 3, 0u);  // both halves present now

    // A register without guard bits hides their row; Cancel writes nothing.
    CModPRhw x(ui, general, 4, "x0 (+a1, +a1)");
    x.OnInit();
    // The title uses the name only up to the first blank; the rest, "(+a1, +a1)", is left out.
    EXPECT_EQ(x.text(CModPRhw::IDC_TITLE), "Modify Register x0");
    EXPECT_FALSE(shown(x, CModPRhw::IDC_GUARD));
    EXPECT_FALSE(shown(x, CModPRhw::IDC_GUARD_LABEL));
    EXPECT_EQ(x.HelpTopic(), 109u);
    x.edit(CModPRhw::IDC_LOW, "0x0000");
    x.press(gui::IDCANCEL);
    EXPECT_EQ(x.result(), gui::IDCANCEL);
    EXPECT_EQ(fake.ossia_banks[1][4], 0x12345678u);

    // In the decimal style the fields are unsigned decimal numbers.
    style(general, 5, VntOssiaStyle_Decimal);
    // reset lets the same dialog object be opened again, and OnInit reads the register afresh. The
    // low half shows 22136, which is 0x5678, so the 0x0000 typed before Cancel is gone.
    x.reset();
    x.OnInit();
    EXPECT_EQ(x.text(CModPRhw::IDC_HIGH), "4660");
    EXPECT_EQ(x.text(CModPRhw::IDC_LOW), "22136");
    // Fields shown as unsigned still accept a minus sign: -1 is stored as 0xFFFF.
    x.edit(CModPRhw::IDC_LOW, "-1");
    x.press(gui::IDOK);
    EXPECT_EQ(fake.ossia_banks[1][4], 0x1234FFFFu);
}

// Entry 1 starts as a short write to X2 with its low half empty. The test turns it into a whole
// write to X3 and then looks at the packed entry on the target.
TEST_F(OssiaDialogs, ReorderEntryDestinationFollowsWholeRegister) {
    ASSERT_EQ(start_result, 0);
    VntWindow *rob = open(OREG_ROB);
    CModPRhw d(ui, rob, 1, "x2");
    d.OnInit();
    EXPECT_EQ(d.text(CModPRhw::IDC_TITLE), "Modify ROB Entry");
    EXPECT_EQ(d.HelpTopic(), 112u);
    EXPECT_TRUE(shown(d, CModPRhw::IDC_DESTINATION));
    EXPECT_TRUE(shown(d, CModPRhw::IDC_HIGH_EMPTY));
    EXPECT_EQ(d.check(CModPRhw::IDC_WHOLE), 0);
    EXPECT_EQ(d.control(CModPRhw::IDC_DESTINATION)->items, OssiaDestinationNames(false));
    EXPECT_EQ(d.text(CModPRhw::IDC_DESTINATION), "X2.l");
    // Checking "Whole register" keeps the position; the names lose ".l".
    EXPECT_FALSE(enabled(d, CModPRhw::IDC_WHOLE));  // one half present, one not
    d.toggle(CModPRhw::IDC_LOW_EMPTY);  // both halves alike: the box may change
    EXPECT_TRUE(enabled(d, CModPRhw::IDC_WHOLE));
    // Position 6 stays selected while the list is exchanged, so "X2.l" turns into "X2". If the
    // list were refilled without restoring the position, the destination would be lost.
    d.toggle(CModPRhw::IDC_WHOLE);
    EXPECT_EQ(d.control(CModPRhw::IDC_DESTINATION)->items, OssiaDestinationNames(true));
    EXPECT_EQ(d.text(CModPRhw::IDC_DESTINATION), "X2");
    d.choose(CModPRhw::IDC_DESTINATION, "X3");
    // This makes the halves differ again, as they did at the start. The box made before stays in
    // force, and the entry is still written as a whole one.
    d.toggle(CModPRhw::IDC_LOW_EMPTY);
    d.press(gui::IDOK);
    ASSERT_TRUE(d.ended());
    EXPECT_EQ(d.write_result, 0);
    EXPECT_EQ(fake.ossia_banks[3][1] >> 8 & 0xFF, 7u);
    EXPECT_EQ(fake.ossia_banks[3][1] & 4, 0u);  // a long entry now
    EXPECT_EQ(d.destination, 7);
}

// The width depends on the register: 48 bits with guard bits, 32 for two plain halves and for FIFO
// entries, 16 for latches. It governs the text shown and the range accepted, so both are checked
// for each kind.
TEST_F(OssiaDialogs, ContentsDialogWidthsTitlesAndTheThreeStateBox) {
    ASSERT_EQ(start_result, 0);
    VntWindow *general = open(OREG_GENERAL);
    CModOssiaEntryDlg a0(ui, general, 0, "a0");
    a0.OnInit();
    EXPECT_EQ(a0.width, 48);
    // Guard bits, high half and low half are joined in this order: 0x7f, 0x4000 and 0xffff read as
    // one number.
    EXPECT_EQ(a0.text(CModOssiaEntryDlg::IDC_CONTENTS), "0x7f4000ffff");
    EXPECT_EQ(a0.text(CModOssiaEntryDlg::IDC_TITLE), "Modify Register a0");
    EXPECT_EQ(a0.HelpTopic(), 108u);
    EXPECT_FALSE(shown(a0, CModOssiaEntryDlg::IDC_DESTINATION));
    EXPECT_EQ(a0.check(CModOssiaEntryDlg::IDC_EMPTY), 0);
    a0.edit(CModOssiaEntryDlg::IDC_CONTENTS, "0x1000000000000");
    a0.press(gui::IDOK);
    EXPECT_FALSE(a0.ended());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Value should be within a 48 bit range");
    EXPECT_EQ(fake.ossia_banks[1][0], 0x4000FFFFu);
    // -1 fills all 48 bits, so the guard word becomes 0xFFFF along with the two halves.
    a0.edit(CModOssiaEntryDlg::IDC_CONTENTS, "-1");
    a0.press(gui::IDOK);
    ASSERT_TRUE(a0.ended());
    EXPECT_EQ(fake.ossia_banks[1][0], 0xFFFFFFFFu);
    EXPECT_EQ(a0.guard, 0xFFFFu);

    // Halves whose empty flags differ: indeterminate until the box leaves
    // that state, then only checked and unchecked.
    CModOssiaEntryDlg a1(ui, general, 1, "a1");
    a1.OnInit();
    EXPECT_EQ(a1.width, 48);
    // 2 is the third state of the box: the low half is empty and the high one is not, so neither a
    // tick nor a blank would be true. The contents can be edited only when the box is unchecked.
    EXPECT_EQ(a1.check(CModOssiaEntryDlg::IDC_EMPTY), 2);
    EXPECT_FALSE(enabled(a1, CModOssiaEntryDlg::IDC_CONTENTS));
    EXPECT_EQ(a1.empty_changed, 0);
    std::vector<int> states;
    for (int i = 0; i < 4; ++i) {
        a1.toggle(CModOssiaEntryDlg::IDC_EMPTY);
        states.push_back(a1.check(CModOssiaEntryDlg::IDC_EMPTY));
        EXPECT_EQ(enabled(a1, CModOssiaEntryDlg::IDC_CONTENTS), states.back() == 0);
    }
    // The first toggle leaves the third state for good; the box then alternates. After four
    // toggles it is checked, and the single box sets the flags of both halves.
    EXPECT_EQ(states, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(a1.low_empty, 1);
    EXPECT_EQ(a1.high_empty, 1);
    a1.press(gui::IDOK);
    ASSERT_TRUE(a1.ended());
    EXPECT_EQ(fake.ossia_banks[2][0] >> 8 & 3, 3u);  // both halves empty

    // A register of two halves without guard bits: 32 bits.
    CModOssiaEntryDlg x0(ui, general, 4, "x0 (+a1, +a1)");
    x0.OnInit();
    EXPECT_EQ(x0.width, 32);
    EXPECT_EQ(x0.text(CModOssiaEntryDlg::IDC_CONTENTS), "0x12345678");
    // The refused edit of a0 left its message in the list; it is cleared so that the count of one
    // below is for x0 alone.
    ui.boxes.clear();
    x0.edit(CModOssiaEntryDlg::IDC_CONTENTS, "4294967296");
    x0.press(gui::IDOK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Value should be within a 32 bit range");
    style(general, 5, VntOssiaStyle_Decimal);
    x0.reset();
    x0.OnInit();
    EXPECT_EQ(x0.text(CModOssiaEntryDlg::IDC_CONTENTS), "305419896");
    // 305419896 is 0x12345678 in decimal. The signed -2 fits the 32 bits and is written as
    // 0xFFFFFFFE.
    x0.edit(CModOssiaEntryDlg::IDC_CONTENTS, "-2");
    x0.press(gui::IDOK);
    EXPECT_EQ(fake.ossia_banks[1][4], 0xFFFFFFFEu);

    // A latch: 16 bits, "Modify Latch".
    VntWindow *fifo = open(OREG_FIFO);
    // Index 8 and above are the latches in this window and in the reorder buffer; below 8 are the
    // entries. The title, the width and the boxes shown follow from that.
    CModOssiaEntryDlg latch(ui, fifo, 8, "Latch");
    latch.OnInit();
    EXPECT_EQ(latch.width, 16);
    EXPECT_EQ(latch.text(CModOssiaEntryDlg::IDC_TITLE), "Modify Latch");
    EXPECT_EQ(latch.text(CModOssiaEntryDlg::IDC_CONTENTS), "0xbeef");
    EXPECT_EQ(latch.HelpTopic(), 110u);
    EXPECT_TRUE(shown(latch, CModOssiaEntryDlg::IDC_EMPTY));
    EXPECT_FALSE(shown(latch, CModOssiaEntryDlg::IDC_DESTINATION));
    latch.edit(CModOssiaEntryDlg::IDC_CONTENTS, "0x1357");
    latch.press(gui::IDOK);
    // A latch fills only the low 16 bits of its word, so the comparison masks off the rest.
    EXPECT_EQ(fake.ossia_banks[5][1] & 0xFFFF, 0x1357u);
    // FIFO entries below 8: no "(empty)" box, 32 bits.
    CModOssiaEntryDlg entry(ui, fifo, 1, "1");
    entry.OnInit();
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.text(CModOssiaEntryDlg::IDC_TITLE), "Modify FIFO Entry");
    EXPECT_FALSE(shown(entry, CModOssiaEntryDlg::IDC_EMPTY));
    EXPECT_EQ(entry.HelpTopic(), 113u);

    // The reorder buffer: destination shown below index 8, help by width.
    VntWindow *rob = open(OREG_ROB);
    CModOssiaEntryDlg r1(ui, rob, 1, "x2");
    r1.OnInit();
    EXPECT_TRUE(shown(r1, CModOssiaEntryDlg::IDC_DESTINATION));
    EXPECT_EQ(r1.text(CModOssiaEntryDlg::IDC_TITLE), "Modify ROB Entry");
    // This dialog has help topic 111 for the entry, where the halves dialog has 112 for the same
    // one.
    EXPECT_EQ(r1.HelpTopic(), 111u);
    EXPECT_EQ(r1.text(CModOssiaEntryDlg::IDC_DESTINATION), "X2.l");
    CModOssiaEntryDlg xl(ui, rob, 8, "XLatch");
    xl.OnInit();
    EXPECT_EQ(xl.width, 16);
    EXPECT_EQ(xl.text(CModOssiaEntryDlg::IDC_CONTENTS), "0x1234");
    EXPECT_FALSE(shown(xl, CModOssiaEntryDlg::IDC_DESTINATION));

    // The special registers: no "(empty)" box, the name in the title.
    VntWindow *special = open(OREG_SPECIAL);
    CModOssiaEntryDlg start1(ui, special, 4, "start1");
    start1.OnInit();
    // The leading blanks are part of the title text and must match exactly.
    EXPECT_EQ(start1.text(CModOssiaEntryDlg::IDC_TITLE), "   Modify start1");
    EXPECT_FALSE(shown(start1, CModOssiaEntryDlg::IDC_EMPTY));
    EXPECT_EQ(start1.HelpTopic(), 113u);
}

// Calls that answer one register and note what is written.
struct RecordedRegister {
    VntOssiaValue value{};
    std::vector<VntOssiaValue> writes;
    int write_answer = 0;
    // The functions hold a pointer to this object, so it must stay in place for as long as a
    // dialog uses them. They look at value and write_answer when called, which lets a test change
    // the answer between two dialogs.
    OssiaRegisterCalls calls() {
        OssiaRegisterCalls c;
        c.get = [this](VntWindow *, int32_t, VntOssiaValue *out, int32_t *guard) {
            *out = value;
            *guard = 0;
            return 0;
        };
        // The write is noted before the answer is given, so a refused write is counted as well.
        // value itself is not updated: a later read gets the starting value again.
        c.set = [this](VntWindow *, int32_t, const VntOssiaValue *v) {
            writes.push_back(*v);
            return write_answer;
        };
        c.display_format = [](VntWindow *, int32_t, const char *) { return 0; };
        return c;
    }
};

// A capital letter stands for a set bit and a small one for a clear bit. The dialogs change only
// their own bits of a word that is read and written whole, so the tests also compare the bits that
// no box shows.
TEST(OssiaBitDialogs, FlagsAndStatusBitsWithTheirLetters) {
    gui::ScriptedUi ui;
    // The record is never opened as a window; with the recorded calls the dialogs need only the
    // register group in argument.
    VntWindow record{};
    record.argument = OREG_SPECIAL;
    RecordedRegister reg;
    reg.value.high = 0xA0B5;  // N, C, the latched V; bits 6-0 are not the dialog's
    reg.value.low = 0x00C1;

    COssiaFlagsDlg flags(ui, &record, 1, reg.calls());
    EXPECT_EQ(flags.caption(), "Ossia - Modify Flags");
    EXPECT_EQ(flags.HelpTopic(), 114u);
    flags.OnInit();
    std::string letters;
    for (const OssiaBit &b : flags.bits()) letters += flags.text(b.letter_id);
    // From bit 15 down to bit 7, 0xA0B5 is 1 0 1 0 0 0 0 0 1, which gives N z C v n z c v V.
    EXPECT_EQ(letters, "NzCvnzcvV");
    EXPECT_EQ(flags.check(1102), 1);
    EXPECT_EQ(flags.check(1059), 0);
    flags.toggle(1059);  // Z
    EXPECT_EQ(flags.text(1115), "Z");
    flags.toggle(1102);  // N
    EXPECT_EQ(flags.text(1114), "n");
    flags.press(gui::IDOK);
    ASSERT_EQ(reg.writes.size(), 1u);
    // Setting Z adds 0x4000 and clearing N takes away 0x8000: 0xA0B5 becomes 0x60B5. The low seven
    // bits, 0x35, are carried through.
    EXPECT_EQ(reg.writes[0].high, 0x60B5);
    EXPECT_EQ(reg.writes[0].low, 0x00C1);

    // OK without a change writes the status word back as it was, P included.
    COssiaStatusDlg status(ui, &record, 2, reg.calls());
    EXPECT_EQ(status.caption(), "Ossia - Modify Status");
    EXPECT_EQ(status.HelpTopic(), 115u);
    status.OnInit();
    letters.clear();
    for (const OssiaBit &b : status.bits()) letters += status.text(b.letter_id);
    // 0x00C1 has bits 7, 6 and 0 set: P, B and E.
    EXPECT_EQ(letters, "PBdauhsE");
    status.press(gui::IDOK);
    ASSERT_EQ(reg.writes.size(), 2u);
    EXPECT_EQ(reg.writes[1].low, 0x00C1);
    // 0xA0B5 and not 0x60B5, because the recorded register still answers its starting value after
    // the flags were written.
    EXPECT_EQ(reg.writes[1].high, 0xA0B5);
    // A cleared box clears its bit only.
    status.reset();
    status.OnInit();
    status.toggle(1148);  // P
    EXPECT_EQ(status.text(1150), "p");
    status.toggle(1096);  // D
    status.press(gui::IDOK);
    // 0xC1 without P, 0x80, is 0x41; with D, 0x20, it is 0x61.
    EXPECT_EQ(reg.writes[2].low, 0x0061);

    // The layer's refusal is kept for the caller to show; Cancel writes nothing.
    reg.write_answer = WErrMess_CPRegNotWritable;
    status.reset();
    status.OnInit();
    status.press(gui::IDOK);
    // The dialog keeps the error number and shows no box of its own; telling the user is up to the
    // caller.
    EXPECT_EQ(status.write_result, WErrMess_CPRegNotWritable);
    status.reset();
    status.OnInit();
    status.press(gui::IDCANCEL);
    // The four are one write from the flags dialog and three from the status dialog, the refused
    // one included. The cancelled dialog adds none.
    EXPECT_EQ(reg.writes.size(), 4u);

    // Help from the button and from F1.
    std::vector<unsigned> topics;
    status.help = [&](unsigned t) { topics.push_back(t); };
    status.reset();
    status.OnInit();
    status.press(kOssiaHelpButton);
    status.OnCommandHelp();
    EXPECT_EQ(topics, (std::vector<unsigned>{115, 115}));
    // Asking for help does not close the dialog, either way.
    EXPECT_FALSE(status.ended());
}

// The read fails, so OnInit has nothing to fill the members from and shows what they already hold.
// No set function is given, so this dialog must not be closed with OK.
TEST(OssiaBitDialogs, AFailedReadLeavesTheMembers) {
    gui::ScriptedUi ui;
    VntWindow record{};
    record.argument = OREG_GENERAL;
    OssiaRegisterCalls calls;
    calls.get = [](VntWindow *, int32_t, VntOssiaValue *, int32_t *) { return int(WErrMess_WindowInvalid); };
    calls.display_format = [](VntWindow *, int32_t, const char *) { return 0; };
    CModPRhw d(ui, &record, 3, "a3", calls);
    d.high = 0x0102;
    d.OnInit();
    EXPECT_EQ(d.text(CModPRhw::IDC_HIGH), "0x0102");
}

// Stricter than the register fields: "12x" is refused here where they would take the 12. A text
// that is no plain unsigned number gets one message and a number above 32 the other. "4294967296"
// must not slip through as 0, which is what it becomes in 32 bits.
TEST(OssiaQNotation, FractionalBitsFrom0To32) {
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {{"33", "Please enter an integer between 0 and 32."},
                 {"4294967296", "Please enter an integer between 0 and 32."},
                 {"-1", "Please enter a positive integer."},
                 {"abc", "Please enter a positive integer."},
                 {"", "Please enter a positive integer."},
                 {"12x", "Please enter a positive integer."},
                 {"32", nullptr},
                 {" 0", nullptr}};
    for (const Case &c : cases) {
        gui::ScriptedUi ui;
        CQNotationDlg d(ui);
        EXPECT_EQ(d.caption(), "Format as Q Notation");
        d.fraction_bits = 7;
        d.OnInit();
        EXPECT_EQ(d.text(CQNotationDlg::IDC_BITS), "7");
        d.edit(CQNotationDlg::IDC_BITS, c.text);
        d.press(gui::IDOK);
        if (c.message) {
            EXPECT_FALSE(d.ended()) << c.text;
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, c.message);
            // A refused text leaves the member at 7, so the caller never sees a number that was
            // not accepted.
            EXPECT_EQ(d.fraction_bits, 7u);
        } else {
            EXPECT_TRUE(d.ended()) << c.text;
            EXPECT_EQ(d.fraction_bits, unsigned(std::atoi(c.text)));
        }
    }
}

// The dialog is chosen by the group, the index and the way the line is displayed. The first answer
// in each step is the id in dialogs_run: 162 for flags, 163 for status, 147 for contents and 146
// for halves.
TEST_F(OssiaDialogs, EditItemOpensTheDialogOfTheLine) {
    ASSERT_EQ(start_result, 0);
    VntWindow *special = open(OREG_SPECIAL);
    VntWindow *general = open(OREG_GENERAL);
    VntWindow *rob = open(OREG_ROB);
    std::vector<VntWindow *> updates;
    std::vector<unsigned> topics;
    // The register calls are left empty, and the writes reach the fake target, as the bank checks
    // below show. The two functions only note which window is redisplayed and which help topic is
    // asked for.
    OssiaEditEnv env{ui, {}, [&](VntWindow *r, int32_t, int32_t) {
                         updates.push_back(r);
                         return 0;
                     },
                     [&](unsigned t) { topics.push_back(t); }};
    // Special registers: nothing on "id", the flags and the status dialogs.
    EXPECT_EQ(EditOssiaRegister(env, special, 0, "id"), 0);
    EXPECT_TRUE(ui.dialogs_run.empty());
    EXPECT_EQ(EditOssiaRegister(env, special, 1, "flag"), 0);
    EXPECT_EQ(EditOssiaRegister(env, special, 2, "status"), 0);
    EXPECT_EQ(ui.dialogs_run, (std::vector<int>{162, 163}));
    EXPECT_TRUE(updates.empty());  // cancelled

    // A register shown as a word opens the contents dialog; OK redisplays.
    ui.dialog_scripts.push_back([&](gui::DialogModel &d) {
        d.press(kOssiaHelpButton);
        d.edit(CModOssiaEntryDlg::IDC_CONTENTS, "0x11112222");
        d.press(gui::IDOK);
    });
    EXPECT_EQ(EditOssiaRegister(env, general, 4, "x0 (+a1, +a1)"), 0);
    EXPECT_EQ(ui.dialogs_run.back(), 147);
    EXPECT_EQ(fake.ossia_banks[1][4], 0x11112222u);
    EXPECT_EQ(updates, std::vector<VntWindow *>{general});
    EXPECT_EQ(topics, std::vector<unsigned>{108});
    // As half words: the halves dialog.
    style(general, 5, VntOssiaStyle_Hex, 0);
    EditOssiaRegister(env, general, 4, "x0 (+a1, +a1)");
    EXPECT_EQ(ui.dialogs_run.back(), 146);
    // A latch opens the contents dialog whatever its width.
    style(rob, 9, VntOssiaStyle_Hex, 0);
    EditOssiaRegister(env, rob, 8, "XLatch");
    EXPECT_EQ(ui.dialogs_run.back(), 147);
    EXPECT_TRUE(ui.boxes.empty());

    // A read-only register is refused.
    const size_t run = ui.dialogs_run.size();
    // The result is 0 here too, so it does not tell a refusal from an edit; the box does, and the
    // unchanged count shows that no dialog ran.
    EXPECT_EQ(EditOssiaRegister(env, rob, 10, "ZLatch"), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Selected register is read only in this version");
    EXPECT_EQ(ui.boxes[0].caption, "Error");
    EXPECT_EQ(ui.dialogs_run.size(), run);

    // The flags go back to the target as they were shown.
    const uint32_t flags = fake.ossia_banks[0][1];
    ui.dialog_scripts.push_back([](gui::DialogModel &d) { d.press(gui::IDOK); });
    EXPECT_EQ(EditOssiaRegister(env, special, 1, "flag"), 0);
    EXPECT_EQ(fake.ossia_banks[0][1], flags);
}

}  // namespace
}  // namespace zel::ruk
