// The Ossia register windows on the fake target's Ossia module: each
// group in each number style, edits reaching the coprocessor's banks, the
// display settings and the dialogs' register entries.
#include <cstring>

#include "ruk/layer/vnt_ossia.h"
#include "ruk/layer/vnt_state.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

class LayerOssia : public LayerFixture {
  protected:
    // The values are picked to tell cases apart. Bank 0 holds the id, status and pc, bank 1 the
    // general registers, bank 2 one state byte per register, bank 3 the reorder entries, bank 4
    // their values, bank 5 the FIFO and latches, bank 6 the loop registers. Changing a word here
    // changes the expected strings of several tests.
    void configure() override {
        fake.add_module("ZEL", "", 0x11);
        fake.add_ossia("", 0x22);
        auto &b = fake.ossia_banks;
        b[0] = {0x01020034, 0xA0800041, 0x40};
        b[1][0] = 0x4000FFFF;  // a0
        b[1][1] = 0x00010002;  // a1
        b[1][4] = 0x12345678;  // x0
        // a1: low half empty; x0: renamed, standing for a1.
        b[2][0] = 0x0200;
        // State bytes are packed four to a word, low byte first. x0 is register 4, so its state is
        // the lowest byte of word 1, while a1's is bits 8 to 15 of word 0.
        b[2][1] = 0x14;
        // The target register number sits in bits 8 to 15 and counts across the general registers,
        // a0 to a3 being 0 to 3, so 5 is x1 and 6 is x2.
        b[3][0] = 5u << 8 | 0x8 | 0x3;      // entry 0 writes x1, long, both halves
        b[3][1] = 6u << 8 | 0x8 | 0x4 | 1;  // entry 1 writes x2, short, high half only
        b[4][0] = 0x7F00ABCD;               // a0's extension byte and entry 0's value
        // This word also serves two readers: its top byte is a1's extension, shown as 0x00, and
        // its high half 0x0011 is the value of entry 1.
        b[4][1] = 0x00110000;
        b[5][0] = 0x3 | 1u << 16;  // two output entries, the X latch
        b[5][1] = 0xBEEF;
        b[5][2] = 0x1234;
        b[5][5] = 0xCAFE0001;  // rmovx
        b[6] = {0x100, 0x180, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }

    // The Ossia is found by its kind, because the main processor comes first in the session. The
    // result is -1 when there is no session or no such processor, which the first test checks for.
    int32_t ossia_index() {
        vnt::Session *s = vnt::session();
        for (size_t i = 0; s && i < s->processors.size(); ++i)
            if (s->processors[i].kind == VntProc_Ossia) return int32_t(i);
        return -1;
    }

    // The processor has to be set before Vnt_NewWindow, since the same group is refused on the
    // main processor. A failure is recorded without ending the test, and the window is returned in
    // either case.
    TestWindow &open(int32_t group) {
        TestWindow &w = make_window(WT_OSARegs, group);
        w->processor_index = ossia_index();
        EXPECT_EQ(Vnt_NewWindow(w.get()), 0);
        return w;
    }

    // The value column after a fill of the whole window.
    std::vector<std::string> values(TestWindow &w) {
        // The count goes in as the lines wanted and comes back as the lines filled, so a short
        // fill fails here and not as an odd index in a caller.
        int32_t n = w->line_count;
        EXPECT_EQ(Vnt_FillBuffers(w.get(), 0, &n), 0);
        EXPECT_EQ(n, w->line_count);
        return lines_of(w->values);
    }
    // The names are written by the same fill as the values, so values() is called for that effect
    // and its result dropped.
    std::vector<std::string> names(TestWindow &w) {
        values(w);
        return lines_of(w->names);
    }

    // One entry both sets and reads the settings. With the seventh field at 1 the layer writes its
    // answer back into the record through the const pointer, so the caller's record must be a
    // real, writable object.
    int settings(TestWindow &w, int32_t line, VntOssiaSettings &record) {
        return Vnt_DisplayFormat(w.get(), line, reinterpret_cast<const char *>(&record));
    }
    // The two zero fields before the parts mean that nothing is kept, so a call replaces parts,
    // style and binary point together; leaving out the last arguments puts back halves and point
    // 15.
    int style(TestWindow &w, int32_t line, int32_t style, int32_t parts = VntOssiaParts_Halves, int32_t point = 15) {
        VntOssiaSettings record{0, 0, 0, parts, style, point, 0, 0};
        return settings(w, line, record);
    }
    int edit(TestWindow &w, int32_t line, const char *text) {
        return Vnt_UpdateObject(w.get(), line, text, std::strlen(text), 2);
    }
};

TEST_F(LayerOssia, GroupsTitlesAndNames) {
    ASSERT_EQ(start_result, 0);
    ASSERT_GE(ossia_index(), 0);
    // The names depend on the bank contents: x0's renaming, the targets x1 and x2, and the number
    // of FIFO entries in use all come from configure(). The %1 prefix is part of the window text;
    // LineValue gives the same register name without it.
    struct Row {
        int32_t group;
        const char *title;
        std::vector<std::string> names;
    } rows[] = {
        {0, "Ossia Private Registers", {"S0", "S1", "PC"}},
        {1,
         "Ossia General Registers",
         {"a0", "a1", "a2", "a3", "%1x0 (+a1, +a1)", "%1x1", "%1x2", "%1x3", "y0", "y1", "y2", "y3", "%1z0", "%1z1",
          "%1z2", "%1z3"}},
        {2,
         "Ossia Reorder Buffer",
         {"x1.l", "x2", "----", "----", "----", "----", "----", "----", "%1XLatch", "%1YLatch", "%1ZLatch"}},
        {3, "Ossia Output FIFO", {"0", "1", "-", "-", "-", "-", "-", "-", "%1Latch"}},
        {4,
         "Ossia Special Registers",
         {"id", "flag", "status", "pc", "%1start1", "%1end1", "%1count1", "start2", "end2", "count2", "%1start3",
          "%1end3", "%1count3", "start4", "end4", "count4", "rmovx", "rmovy", "rmovz"}},
    };
    for (Row &row : rows) {
        TestWindow &w = open(row.group);
        EXPECT_EQ(w->title, row.title);
        EXPECT_EQ(w->line_count, int32_t(row.names.size()));
        EXPECT_EQ(names(w), row.names) << row.title;
    }
    // Groups run from 0 to 4, so 5 is the first number out of range.
    TestWindow &bad = make_window(WT_OSARegs, 5);
    bad->processor_index = ossia_index();
    EXPECT_EQ(Vnt_NewWindow(bad.get()), WErrMess_BadWindowType);
    // On the main processor: none of these registers.
    TestWindow &main = make_window(WT_OSARegs, 1);
    main->processor_index = 0;
    EXPECT_EQ(Vnt_NewWindow(main.get()), WErrMess_BadWindowType);
    EXPECT_EQ(main->content->kind, Vnt_WindowKind(WT_None));
}

TEST_F(LayerOssia, EachGroupInEachNumberStyle) {
    ASSERT_EQ(start_result, 0);
    TestWindow &general = open(VntOssia_General);
    std::vector<std::string> v = values(general);
    // a0's first column is its extension byte, taken from the top of bank 4's first word and not
    // from bank 1.
    EXPECT_EQ(v[0], "0x7f  0x4000 0xffff");
    EXPECT_EQ(v[1], "0x00  0x0001 ------");  // low half empty
    EXPECT_EQ(v[4], "0x1234 0x5678");
    // Line 0 sets the group's defaults and every register's.
    ASSERT_EQ(style(general, 0, VntOssiaStyle_Decimal), 0);
    v = values(general);
    // Halves are signed 16-bit numbers, so 0xFFFF is -1, and as a fraction it is -1 / 32768, about
    // -3.05176e-05. The extension byte stays a whole number, 127, in both styles.
    EXPECT_EQ(v[0], " 127   16384     -1");
    EXPECT_EQ(v[4], "  4660  22136");
    ASSERT_EQ(style(general, 0, VntOssiaStyle_Fraction), 0);
    v = values(general);
    EXPECT_EQ(v[0], " 127     0.5 -3.05176e-05");  // 0x4000 at binary point 15 is 0.5
    // One register as a whole word.
    ASSERT_EQ(style(general, 5, VntOssiaStyle_Decimal, VntOssiaParts_Word), 0);
    EXPECT_EQ(values(general)[4], "  305419896");
    ASSERT_EQ(style(general, 2, VntOssiaStyle_Decimal, VntOssiaParts_Word), 0);
    // a1 has an empty low half, so its 32 bits cannot be shown as one number and the text says so;
    // the extension is still shown.
    EXPECT_EQ(values(general)[1], "  0   not a word");
    ASSERT_EQ(style(general, 5, VntOssiaStyle_Hex, VntOssiaParts_Word), 0);
    EXPECT_EQ(values(general)[4], "0x12345678");

    TestWindow &rob = open(VntOssia_Reorder);
    v = values(rob);
    EXPECT_EQ(v[0], "0x7f00 0xabcd");
    EXPECT_EQ(v[1], "0x0011 ------");
    EXPECT_EQ(v[2], "------ ------");
    // The latches follow the eight entries and have a single 16-bit column. X is shown because bit
    // 16 of bank 5's first word is set; the bit for Y is clear, hence the dashes.
    EXPECT_EQ(v[8], "    0x1234");
    EXPECT_EQ(v[9], "    ------");
    ASSERT_EQ(style(rob, 0, VntOssiaStyle_Decimal), 0);
    v = values(rob);
    // 0x7F00 is 32512, and 0xABCD is 43981, which as a signed half is 43981 - 65536 = -21555.
    EXPECT_EQ(v[0], " 32512 -21555");
    EXPECT_EQ(v[8], "      4660");

    TestWindow &fifo = open(VntOssia_Fifo);
    v = values(fifo);
    EXPECT_EQ(v[0], "0x7f00 0xabcd");
    EXPECT_EQ(v[2], "------ ------");
    EXPECT_EQ(v[8], "    0xbeef");
    ASSERT_EQ(style(fifo, 0, VntOssiaStyle_Fraction, VntOssiaParts_Halves, 8), 0);
    // The FIFO shows the same value word as the reorder buffer but goes by its own marks of use,
    // so entry 1 has a low half of 0 here where the reorder window showed dashes.
    EXPECT_EQ(values(fifo)[1], " 0.0664062      0");  // 17 / 256

    TestWindow &special = open(VntOssia_Special);
    v = values(special);
    EXPECT_EQ(v[0], "0x0102 0x0034");
    // Each letter stands for one bit of the status word's low byte, highest bit first, in upper
    // case when set: 0x41 has bits 6 and 0, giving B and E.
    EXPECT_EQ(v[1], "pBdauhsE");                          // 0x41
    // The top digit A is binary 1010, so N and C are set; the next digit 0 leaves the second four
    // clear; the top bit of the third digit, 8, gives the last V.
    EXPECT_EQ(v[2], "NzCv nzcv V");                       // 0xA08...
    EXPECT_EQ(v[3], "0x0000 0x0040");
    EXPECT_EQ(v[4], "0x0000 0x0100");
    EXPECT_EQ(v[5], "    0x0180");
    EXPECT_EQ(v[16], "0xcafe 0x0001");
    ASSERT_EQ(style(special, 0, VntOssiaStyle_Decimal, VntOssiaParts_Word), 0);
    v = values(special);
    EXPECT_EQ(v[6], "          3");
    EXPECT_EQ(v[1], "pBdauhsE");  // flags keep their letters

    TestWindow &priv = open(VntOssia_Private);
    // Settings belong to a group: the special registers were just switched to decimal words, yet
    // the same id, status and pc appear here as hex halves. The status is also a plain number
    // here, without letters.
    EXPECT_EQ(values(priv), (std::vector<std::string>{"0x0102 0x0034", "0xa080 0x0041", "0x0000 0x0040"}));
}

TEST_F(LayerOssia, EditsReachTheCoprocessor) {
    ASSERT_EQ(start_result, 0);
    TestWindow &general = open(VntOssia_General);
    // An edit writes the whole word and so has to clear a1's empty marks as well, or the new low
    // half would still show as dashes. The state word is shared by four registers, hence the masks
    // in the checks.
    ASSERT_EQ(edit(general, 2, "0x11112222"), 0);
    EXPECT_EQ(fake.ossia_banks[1][1], 0x11112222u);
    EXPECT_EQ(fake.ossia_banks[2][0] & 0xFF00, 0u);  // a1's halves are no longer empty
    EXPECT_EQ(values(general)[1], "0x00  0x1111 0x2222");
    EXPECT_EQ(fake.ossia_banks[2][1], 0x14u);  // x0's state untouched

    TestWindow &special = open(VntOssia_Special);
    ASSERT_EQ(edit(special, 7, "9"), 0);  // count1
    EXPECT_EQ(fake.ossia_banks[6][2], 9u);
    ASSERT_EQ(edit(special, 18, "0x55"), 0);  // rmovy
    EXPECT_EQ(fake.ossia_banks[5][6], 0x55u);
    // The pc and the status word are written alone; the id is not written.
    const std::vector<uint32_t> bank0 = fake.ossia_banks[0];
    ASSERT_EQ(edit(special, 4, "0x80"), 0);  // pc
    EXPECT_EQ(fake.ossia_banks[0][2], 0x80u);
    ASSERT_EQ(edit(special, 3, "0x20000041"), 0);  // status
    EXPECT_EQ(fake.ossia_banks[0][1], 0x20000041u);
    // The new top digit 2 is binary 0010, which leaves just C set.
    EXPECT_EQ(values(special)[2].substr(0, 4), "nzCv");
    EXPECT_EQ(edit(special, 1, "7"), WErrMess_CPRegNotWritable);
    EXPECT_EQ(fake.ossia_banks[0][0], bank0[0]);

    TestWindow &fifo = open(VntOssia_Fifo);
    EXPECT_EQ(edit(fifo, 1, "1"), WErrMess_CPRegNotWritable);
    ASSERT_EQ(edit(fifo, 9, "0x1357"), 0);
    EXPECT_EQ(fake.ossia_banks[5][1] & 0xFFFF, 0x1357u);

    TestWindow &priv = open(VntOssia_Private);
    EXPECT_EQ(edit(priv, 1, "1"), WErrMess_CPRegNotWritable);
    EXPECT_EQ(edit(general, 17, "1"), WErrMess_NoSuchLine);
    EXPECT_EQ(edit(general, 1, "no_such_name"), ErrMess_ExprNotFound);
}

TEST_F(LayerOssia, DisplaySettingsAndReadOnlyAnswers) {
    ASSERT_EQ(start_result, 0);
    TestWindow &general = open(VntOssia_General);
    // The style, parts and point start at 0, so the 15 read back shows that the layer filled the
    // record in.
    VntOssiaSettings read{0, 0, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(settings(general, 0, read), 0);
    EXPECT_EQ(read.style, VntOssiaStyle_Hex);
    EXPECT_EQ(read.parts, VntOssiaParts_Halves);
    EXPECT_EQ(read.point, 15);

    // Kept settings stay; a kept binary point is the answer.
    VntOssiaSettings set{0, 1, 1, VntOssiaParts_Word, VntOssiaStyle_Fraction, 3, 0, 0};
    EXPECT_EQ(settings(general, 0, set), 1);
    read = {0, 0, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(settings(general, 3, read), 0);
    EXPECT_EQ(read.parts, VntOssiaParts_Word);
    EXPECT_EQ(read.style, VntOssiaStyle_Hex);
    EXPECT_EQ(read.point, 15);

    // Without the target's word every register is read-only.
    EXPECT_EQ(read.read_only, 1);
    fake.info[29] = FakeInfo{0, {}, {1}};
    ASSERT_EQ(settings(general, 3, read), 0);
    EXPECT_EQ(read.read_only, 0);
    TestWindow &fifo = open(VntOssia_Fifo);
    ASSERT_EQ(settings(fifo, 1, read), 0);
    EXPECT_EQ(read.read_only, 1);
    TestWindow &rob = open(VntOssia_Reorder);
    ASSERT_EQ(settings(rob, 9, read), 0);  // entry 8: the X latch
    EXPECT_EQ(read.read_only, 0);
    // The Y latch, empty in this setup, answers read-only although the X latch beside it can be
    // written.
    ASSERT_EQ(settings(rob, 10, read), 0);
    EXPECT_EQ(read.read_only, 1);
    EXPECT_EQ(settings(rob, 12, read), WErrMess_NoSuchLine);
}

TEST_F(LayerOssia, LineValueNamesTheRegister) {
    ASSERT_EQ(start_result, 0);
    TestWindow &general = open(VntOssia_General);
    VntView *view = general->view;
    ValueDescriptor value{};
    char name[64] = {};
    ASSERT_EQ(view->ops->LineValue(view, 5, &value, name, sizeof name), 0);
    EXPECT_STREQ(name, "x0 (+a1, +a1)");
    EXPECT_EQ(value.storage, Storage_Register);
    EXPECT_EQ(value.location[0], 4u);
    EXPECT_EQ(value.location[1], uintptr_t(VntOssia_General));
    EXPECT_EQ(value.location[2], reinterpret_cast<uintptr_t>(Vnt_WindowProcessor(general.get())));
    EXPECT_EQ(value.type.base_or_record, uintptr_t(8));
}

TEST_F(LayerOssia, DialogRegisterEntries) {
    ASSERT_EQ(start_result, 0);
    TestWindow &general = open(VntOssia_General);
    VntOssiaValue v{};
    int32_t extra = -1;
    // The dialog entries count registers from 0, unlike the edit lines: 0 is a0, and 16 is already
    // out of range. The extra result tells whether the register has an extension byte, 1 for a0
    // and 0 for x0.
    ASSERT_EQ(Vnt_GetOssiaRegister(general.get(), 0, &v, &extra), 0);
    EXPECT_EQ(v.high, 0x4000);
    EXPECT_EQ(v.low, 0xFFFF);
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(v.extra, 0x7Fu);
    ASSERT_EQ(Vnt_GetOssiaRegister(general.get(), 1, &v, &extra), 0);
    EXPECT_EQ(v.low_valid, 0);
    ASSERT_EQ(Vnt_GetOssiaRegister(general.get(), 4, &v, &extra), 0);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(Vnt_GetOssiaRegister(general.get(), 16, &v, &extra), WErrMess_NoSuchLine);

    // The high half is marked valid and the low half empty. Both halves are still stored in bank
    // 1, and the empty mark goes into a3's state byte, the top byte of bank 2's first word.
    VntOssiaValue put{0xAAAA, 0xBBBB, 1, 0, 0, 0, 0};
    ASSERT_EQ(Vnt_SetOssiaRegister(general.get(), 3, &put), 0);
    EXPECT_EQ(fake.ossia_banks[1][3], 0xAAAABBBBu);
    EXPECT_EQ(fake.ossia_banks[2][0] >> 24 & 3, 2u);  // a3's low half marked empty

    // An accumulator's guard bits go into the top byte of their word only.
    ASSERT_EQ(Vnt_GetOssiaRegister(general.get(), 0, &v, &extra), 0);
    // The lower 24 bits of this word belong to reorder entry 0, so a write of the whole word would
    // damage its value: 0x7F00ABCD must become 0x1200ABCD.
    const uint32_t rest = fake.ossia_banks[4][0] & 0x00FFFFFF;
    const uint32_t second = fake.ossia_banks[4][1];
    v.extra = 0x12;
    ASSERT_EQ(Vnt_SetOssiaRegister(general.get(), 0, &v), 0);
    EXPECT_EQ(fake.ossia_banks[4][0], 0x12000000u | rest);
    EXPECT_EQ(fake.ossia_banks[4][1], second);
    ASSERT_EQ(Vnt_GetOssiaRegister(general.get(), 0, &v, &extra), 0);
    EXPECT_EQ(v.extra, 0x12u);
    TestWindow &specials = open(VntOssia_Special);
    VntOssiaValue status{0x8000, 0x00C1, 1, 1, 0, 0, 0};
    ASSERT_EQ(Vnt_SetOssiaRegister(specials.get(), 2, &status), 0);
    EXPECT_EQ(fake.ossia_banks[0][1], 0x800000C1u);

    TestWindow &rob = open(VntOssia_Reorder);
    ASSERT_EQ(Vnt_GetOssiaRegister(rob.get(), 0, &v, &extra), 0);
    EXPECT_EQ(v.long_flag, 1);
    EXPECT_EQ(v.target, 5);
    ASSERT_EQ(Vnt_GetOssiaRegister(rob.get(), 1, &v, &extra), 0);
    EXPECT_EQ(v.long_flag, 0);
    EXPECT_EQ(v.low_valid, 0);
    // Just the target changes, so the entry's control word is all that has to be written, and the
    // name moves from x2 to x3. The next call changes a value half and is refused.
    v.target = 7;
    ASSERT_EQ(Vnt_SetOssiaRegister(rob.get(), 1, &v), 0);
    EXPECT_EQ(fake.ossia_banks[3][1] >> 8 & 0xFF, 7u);
    EXPECT_EQ(names(rob)[1], "x3");
    v.low = 0x1;  // the value's bank cannot be written
    EXPECT_EQ(Vnt_SetOssiaRegister(rob.get(), 1, &v), WErrMess_CPRegNotWritable);

    TestWindow &priv = open(VntOssia_Private);
    EXPECT_EQ(Vnt_SetOssiaRegister(priv.get(), 1, &put), WErrMess_BadWindowType);
    // The private group has three registers, so index 3 is reported as a bad line, ahead of the
    // refusal of the group itself that index 1 gets.
    EXPECT_EQ(Vnt_SetOssiaRegister(priv.get(), 3, &put), WErrMess_NoSuchLine);
    EXPECT_EQ(Vnt_SetOssiaRegister(specials.get(), 0, &put), WErrMess_NoSuchLine);

    // Records that are not Ossia windows, or no longer open.
    TestWindow &memory = make_window(WT_Memory, 0x8000);
    ASSERT_EQ(Vnt_NewWindow(memory.get()), 0);
    EXPECT_EQ(Vnt_GetOssiaRegister(memory.get(), 0, &v, &extra), WErrMess_WindowInvalid);
    EXPECT_EQ(Vnt_GetOssiaRegister(nullptr, 0, &v, &extra), WErrMess_WindowInvalid);
    // The record outlives its window, so the pointer is still good to pass; the layer has to
    // notice that the window was closed.
    ASSERT_EQ(Vnt_CloseWindow(specials.get()), 0);
    EXPECT_EQ(Vnt_SetOssiaRegister(specials.get(), 3, &put), WErrMess_WindowInvalid);
}

}  // namespace
}  // namespace zeltest
