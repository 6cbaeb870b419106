// The Zel module's interface and register side on the fake target:
// required entries and dispatchers, disassembly lines, register tables and
// writes by mode with banking, extended values, coprocessor descriptions
// and the start state after a load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbg/module/modules.h"
#include "dbg/run/breakpoints.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/zel_fixture.h"
#include "runtime/softfp.h"

using namespace zeltest;

namespace {

// Each test begins with the fake target stopped at 0x8000 in mode 0x13, that is 19, supervisor.
// The tests write straight into the fake's banks or read them back, so they can tell the module's
// cached registers from what the target holds.
class ZelRegisters : public ZelFixture {
  protected:
    void configure() override {
        ZelFixture::configure();
        // Set after the base class has done its part, so that this answer is the one that stays.
        fake.info[QEVInfo_CoPro] = {0, {}, {}};
    }
    void SetUp() override {
        ZelFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        at(0x8000, 0x13);
    }
    // Lists the registers of a mode that are not shared with the reference mode. With the same
    // mode twice the whole set comes back. The names are copied, so the result doesn't depend on
    // how long the module keeps its rows.
    std::vector<std::string> names(uint32_t mode, uint32_t reference, const char *view = nullptr) {
        const RegisterDesc *rows = nullptr;
        int count = 0;
        EXPECT_EQ(Dbg_RegisterNames(state, &rows, &count, view, mode, reference), 0);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back(rows[i].name);
        return out;
    }
};

TEST_F(ZelRegisters, OpensWithEveryRequiredEntry) {
    EXPECT_STREQ(state->name, "ZEL_1");
    EXPECT_EQ(state->kind_tag, Dbg_KindZel);
    EXPECT_EQ(state->module_capabilities, 7u);
    EXPECT_EQ(Dbg_CheckRequiredOps(state->ops), 0);
    // A required entry missing refuses the processor; an optional one does not.
    ProcessorOps copy = state->ops;
    copy.CurrentPC = nullptr;
    EXPECT_EQ(Dbg_CheckRequiredOps(copy), ErrMess_DeviceNotFound);
    copy = state->ops;
    copy.SetReturnPoint = nullptr;
    EXPECT_EQ(Dbg_CheckRequiredOps(copy), ErrMess_DeviceNotFound);
    copy = state->ops;
    copy.ModeTable = nullptr;
    EXPECT_EQ(Dbg_CheckRequiredOps(copy), ErrMess_DeviceNotFound);
    copy = state->ops;
    copy.PrepareStep = nullptr;
    copy.DefineRegisterVariables = nullptr;
    EXPECT_EQ(Dbg_CheckRequiredOps(copy), 0);
}

TEST_F(ZelRegisters, DispatchersAnswerForMissingEntries) {
    // The whole table is kept because the checks after the restore need the real entries: they
    // expect the same answer from a present function that has no description for the coprocessor.
    const ProcessorOps saved = state->ops;
    state->ops.ExtendedToDouble = nullptr;
    state->ops.ReadFPRegisters = nullptr;
    state->ops.FPRegisterNames = nullptr;
    state->ops.ReadCoprocessor = nullptr;
    state->ops.CoprocessorDescription = nullptr;
    uint32_t words[40] = {};
    const RegisterDesc *rows;
    int count;
    EXPECT_EQ(Dbg_ExtendedToDouble(state, words, words), ErrMess_NoFP);
    EXPECT_EQ(Dbg_ReadFPRegisters(state, words), ErrMess_NoFP);
    EXPECT_EQ(Dbg_FPRegisterNames(state, &rows, &count, nullptr), ErrMess_NoFP);
    EXPECT_EQ(Dbg_ReadCoprocessor(state, words, 4), ErrMess_CoProUnknown);
    EXPECT_EQ(Dbg_CoprocessorDescription(state, &rows, &count, nullptr, 4), ErrMess_CoProUnknown);
    state->ops = saved;
    // Present, but no description kept for the coprocessor.
    EXPECT_EQ(Dbg_ReadCoprocessor(state, words, 4), ErrMess_CoProUnknown);
    EXPECT_EQ(Dbg_DescribeCoprocessor(state, 16, words), ErrMess_CoProUnknown);
}

TEST_F(ZelRegisters, TablesByModeAndView) {
    EXPECT_EQ(names(19, 19).size(), 18u);
    // User mode has no saved status, hence 17 and not 18. For the same reason System against
    // supervisor, two lines down, lists only r13 and r14.
    EXPECT_EQ(names(16, 16).size(), 17u);
    EXPECT_EQ(names(19, 16), (std::vector<std::string>{"r13", "r14", "spsr"}));
    EXPECT_EQ(names(31, 19), (std::vector<std::string>{"r13", "r14"}));
    // FIQ banks five registers more than the other modes, r8 to r12, so its list begins at r8.
    // Code that reads such a partial set has to count from there.
    EXPECT_EQ(names(17, 19), (std::vector<std::string>{"r8", "r9", "r10", "r11", "r12", "r13", "r14", "spsr"}));
    EXPECT_EQ(names(19, 19, "/zpcs")[9], "v6/sb");
    // 7 and 23 differ only in bit 4, and both mean Abort.
    EXPECT_EQ(names(7, 23).size(), 18u);  // short and 32-bit numbers are one mode
    const RegisterDesc *rows;
    int count;
    EXPECT_EQ(Dbg_RegisterNames(state, &rows, &count, "/raw", 19, 19), ErrMess_BadFormat);
    EXPECT_EQ(Dbg_RegisterNames(state, &rows, &count, nullptr, 5, 19), ErrMess_BadMode);
    EXPECT_EQ(Dbg_FPRegisterNames(state, &rows, &count, "/full"), 0);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(Dbg_FPRegisterNames(state, &rows, &count, "/zpcs"), ErrMess_BadFormat);

    const ModeTableRow *modes;
    ASSERT_EQ(Dbg_ModeTable(state, &modes, &count), 0);
    ASSERT_EQ(count, 7);
    // Every row of the mode table is a mode the register calls take.
    for (int i = 0; i < count; ++i) EXPECT_EQ(Dbg_RegisterNames(state, &rows, &count, nullptr, modes[i].number, 19), 0);
    // Case doesn't matter, and the 32-bit names give the long mode number where the short ones
    // give the number without bit 4: 19 against 3 for supervisor. The name has to match as a
    // whole, so "SVC3" finds nothing.
    EXPECT_EQ(Dbg_RegisterIndex(state, "svc32"), 19);
    EXPECT_EQ(Dbg_RegisterIndex(state, "Svc"), 3);
    EXPECT_EQ(Dbg_RegisterIndex(state, "ABORT"), 7);
    EXPECT_EQ(Dbg_RegisterIndex(state, "Ill_1e"), 30);
    EXPECT_EQ(Dbg_RegisterIndex(state, "SVC3"), -1);
}

TEST_F(ZelRegisters, WritesGoToTheirBank) {
    const uint32_t v = 0x99;
    fake.log.clear();
    ASSERT_EQ(Dbg_WriteRegister(state, 9, &v, 17), 0);
    // The mask has one bit for each register, 1 << 9 = 0x200. The log shows that a single write
    // went out, under FIQ's own number.
    EXPECT_TRUE(fake.logged("CPUWrite 17 0x200"));
    EXPECT_EQ(fake.banks[17][9], 0x99u);
    EXPECT_NE(fake.banks[19][9], 0x99u);
    // r9 of IRQ is the processor's own r9.
    ASSERT_EQ(Dbg_WriteRegister(state, 9, &v, 18), 0);
    EXPECT_EQ(fake.banks[19][9], 0x99u);
    // IRQ doesn't bank r9, so a write for mode 18 changes the register in current use. The cache
    // has to follow, or the next read would show the old value.
    EXPECT_EQ(m().r[9], 0x99u);
    // The short Abort number reaches the target as 23.
    fake.log.clear();
    ASSERT_EQ(Dbg_WriteRegister(state, 13, &v, 7), 0);
    EXPECT_TRUE(fake.logged("CPUWrite 23 0x2000"));
    ASSERT_EQ(Dbg_WriteRegister(state, 17, &v, 7), 0);
    // Register 17 is the saved status, which the fake keeps in slot 15 of each mode's bank.
    EXPECT_EQ(fake.banks[23][15], 0x99u);
    // The three refusals differ: User mode has no saved status, 18 is past the last register, and
    // 12 is not a mode at all.
    EXPECT_EQ(Dbg_WriteRegister(state, 17, &v, 16), ErrMess_BadReg);
    EXPECT_EQ(Dbg_WriteRegister(state, 18, &v, 19), ErrMess_BadReg);
    EXPECT_EQ(Dbg_WriteRegister(state, 1, &v, 12), ErrMess_BadMode);
}

TEST_F(ZelRegisters, StatusWriteSwitchesTheBankedRegisters) {
    fake.banks[17][8] = 0x808;
    fake.banks[17][14] = 0xE0E;
    // The low five bits are 0x11, that is 17, FIQ. Writing the status changes which bank is
    // current, so the cached r8 to r14 must be taken from FIQ's bank; otherwise supervisor values
    // would pass for FIQ's and could be written back there.
    const uint32_t fiq = 0xD1;
    ASSERT_EQ(state->ops.WriteCurrentRegister(state, 16, &fiq), 0);
    EXPECT_EQ(m().r[8], 0x808u);
    EXPECT_EQ(m().r[14], 0xE0Eu);
    EXPECT_EQ(fake.cpsr, 0xD1u);
    EXPECT_EQ(Dbg_CurrentMode(state), 17u);
}

TEST_F(ZelRegisters, ModeRegistersFromCacheOrTarget) {
    for (int i = 0; i < 15; ++i) fake.banks[19][i] = 0x100 + uint32_t(i);
    fake.banks[19][15] = 0x1F;
    fake.banks[17][8] = 0x808;
    fake.banks[17][15] = 0x11;
    // The banks were changed behind the module's back. Dropping the cache makes the next read go
    // to the target.
    state->ops.InvalidateRegisters(state);
    uint32_t out[18] = {};
    ASSERT_EQ(Dbg_ReadModeRegisters(state, out, 19, 19), 0);
    EXPECT_EQ(out[14], 0x10Eu);
    EXPECT_EQ(out[15], 0x8000u);
    EXPECT_EQ(out[16], 0x13u);
    EXPECT_EQ(out[17], 0x1Fu);
    ASSERT_EQ(Dbg_ReadModeRegisters(state, out, 17, 19), 0);
    EXPECT_EQ(out[0], 0x808u);
    // The FIQ list has eight values, r8 to r14 and then the saved status, so element 7 is the 0x11
    // placed in slot 15.
    EXPECT_EQ(out[7], 0x11u);
}

TEST_F(ZelRegisters, CheckRegisterReferences) {
    // A register of one mode can stand for another mode's when both share it: r3 for FIQ and
    // supervisor, r9 for IRQ, r13 for User and System. It is refused when either side banks it,
    // such as FIQ's r9 or IRQ's r13. Index 17 is accepted between FIQ and supervisor.
    const struct {
        uint32_t target_mode, source_mode;
        int index, answer;
    } rows[] = {
        {19, 17, 3, 0},  {19, 17, 9, ErrMess_BadReg},
        {19, 18, 9, 0},  {19, 18, 13, ErrMess_BadReg},
        {16, 31, 13, 0}, {19, 19, 14, 0},
        {19, 17, 17, 0}, {19, 5, 1, ErrMess_BadMode},
        {7, 23, 13, 0},
    };
    for (const auto &r : rows) {
        // The target starts with another kind than the source, so the checks after a success show
        // that kind and index were really taken over.
        RegisterRef target{1, 0, r.target_mode, 0}, source{0, 0, r.source_mode, r.index};
        EXPECT_EQ(state->ops.CheckRegisterReference(state, &target, &source), r.answer) << r.index;
        if (r.answer == 0) {
            EXPECT_EQ(target.kind, 0);
            EXPECT_EQ(target.index, r.index);
        }
    }
    RegisterRef target{0, 0, 19, 0}, source{2, 0, 19, 0};
    // A source of kind 2 is refused even though its mode matches.
    EXPECT_EQ(state->ops.CheckRegisterReference(state, &target, &source), ErrMess_NotAvailable);
}

uint64_t bits(const uint32_t pair[2]) {
    uint64_t b;
    // Copied byte by byte, since reading the two words through a 64-bit pointer would break the
    // aliasing and alignment rules.
    std::memcpy(&b, pair, 8);
    return b;
}

uint64_t to_double(ProcessorState *s, std::vector<uint32_t> ext, int expected_answer = 0) {
    // The zeros are what the test of the unknown type 6 expects to find after its error.
    uint32_t pair[2] = {};
    EXPECT_EQ(Dbg_ExtendedToDouble(s, pair, ext.data()), expected_answer);
    return bits(pair);
}

TEST_F(ZelRegisters, ExtendedToDoubleByType) {
    const uint64_t one = 0x3FF0000000000000ull;
    // The first word gives the type of the value that follows: 0 is a single, 1 a double with its
    // high word first, 2 an extended number with its sign and exponent in one word and an explicit
    // leading one in the next.
    EXPECT_EQ(to_double(state, {0, 0x3F800000, 0, 0}), one);
    EXPECT_EQ(to_double(state, {1, 0x3FF00000, 0, 0}), one);
    EXPECT_EQ(to_double(state, {2, 0x3FFF, 0x80000000, 0}), one);
    EXPECT_EQ(to_double(state, {2, 0x80003FFF, 0xC0000000, 0}), 0xBFF8000000000000ull);
    // 17407 less the bias of 16383 is 1024, one above a double's largest exponent. The answer is
    // an overflow, yet infinity is still stored. Too small a number, exponent 15000 two lines
    // down, becomes 0 without an error.
    EXPECT_EQ(to_double(state, {2, 17407, 0x80000000, 0}, ErrMess_Overflow), 0x7FF0000000000000ull);
    EXPECT_EQ(to_double(state, {2, 0x7FFF, 0xC0000000, 0}), 0x7FF8000000000000ull);
    EXPECT_EQ(to_double(state, {2, 15000, 0x80000000, 0}), 0u);
    EXPECT_EQ(to_double(state, {3, 0x150, 0, 0}), 0x3FF8000000000000ull);       // 1.50
    // In the packed form the lowest three digits are 1.50 and the digit above them is the
    // exponent, here 2. Bit 31 is the number's sign, and bit 30, used in the next line, the
    // exponent's.
    EXPECT_EQ(to_double(state, {3, 0x80002150, 0, 0}), 0xC062C00000000000ull);  // -150
    EXPECT_EQ(to_double(state, {3, 0x40001100, 0, 0}), 0x3FB999999999999Aull);  // 1.00E-1
    EXPECT_EQ(to_double(state, {4, 0x40003C00, 0x80000000, 0}), 0x8000000000000000ull);
    EXPECT_EQ(to_double(state, {4, 0x3FFF, 0x80000000, 0}), one);
    EXPECT_EQ(to_double(state, {6, 0, 0, 0}, ErrMess_InternalInconsistency), 0u);
}

TEST_F(ZelRegisters, DoublesRoundTripThroughExtended) {
    // The values lie at the edges of the format: the smallest and the largest denormal, the
    // smallest normal number, the largest finite one, zero and infinity. Extended has room for
    // each, so the bits must come back unchanged.
    const uint64_t values[] = {0x3FF0000000000000ull, 0xC00921FB54442D18ull, 0x0000000000000001ull,
                               0x000FFFFFFFFFFFFFull, 0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull,
                               0x0000000000000000ull, 0x7FF0000000000000ull};
    for (uint64_t v : values) {
        uint32_t pair[2], ext[4], back[2];
        std::memcpy(pair, &v, 8);
        ASSERT_EQ(state->ops.DoubleToExtended(state, ext, pair), 0);
        EXPECT_EQ(ext[0], 2u);
        ASSERT_EQ(Dbg_ExtendedToDouble(state, back, ext), 0) << std::hex << v;
        EXPECT_EQ(bits(back), v) << std::hex << v;
    }
    // The two differ only in the last word. A double takes up just the two words after the type,
    // so as type 1 they are equal; as type 2 the last word is part of the number and they are not.
    // Type 4 is not equal even to itself.
    uint32_t a[4] = {1, 5, 6, 7}, b[4] = {1, 5, 6, 8};
    EXPECT_TRUE(state->ops.SameFPValue(a, b));
    a[0] = b[0] = 2;
    EXPECT_FALSE(state->ops.SameFPValue(a, b));
    a[0] = b[0] = 4;
    EXPECT_FALSE(state->ops.SameFPValue(a, a));
}

struct Description {
    uint32_t count;
    QEVCoProDescEntry entries[4];
};

TEST_F(ZelRegisters, CoprocessorDescriptionsNamesAndAccess) {
    Description d{};
    d.count = 2;
    // The entries give a first and a last register, a size in bytes and the access. The second one
    // covers register 3 alone and overrides the range before it, which leaves that register
    // readable but not writable.
    d.entries[0] = {0, 15, 4, 3, 0, 0, 0, 0};
    d.entries[1] = {3, 3, 4, 1, 0, 0, 0, 0};
    ASSERT_EQ(state->ops.SetCoprocessorDescription(state, 4, &d), 0);
    const RegisterDesc *rows;
    int count;
    ASSERT_EQ(Dbg_CoprocessorDescription(state, &rows, &count, nullptr, 4), 0);
    ASSERT_EQ(count, 16);
    EXPECT_STREQ(rows[0].name, "c0");
    EXPECT_STREQ(rows[15].name, "c15");
    EXPECT_EQ(rows[0].flags, 3u);
    EXPECT_EQ(rows[1].flags, 0x13u);
    const uint32_t v = 5;
    // Refused by the description, before anything is sent. Register 2, by contrast, reaches the
    // target with mask 1 << 2 = 0x4, and the target's own error comes back unchanged.
    EXPECT_EQ(Dbg_WriteCoprocessorRegister(state, 3, &v, 4), ErrMess_CoProRegNotWritable);
    EXPECT_EQ(Dbg_WriteCoprocessorRegister(state, 16, &v, 4), ErrMess_BadReg);
    fake.log.clear();
    EXPECT_EQ(Dbg_WriteCoprocessorRegister(state, 2, &v, 4), QEVError_UnknownCoPro);
    EXPECT_TRUE(fake.logged("CPWrite 4 0x4"));
    uint32_t out[16];
    Dbg_ReadCoprocessor(state, out, 4);
    EXPECT_TRUE(fake.logged("CPRead 4 0xffff"));

    // A new description replaces the old one completely. With two-digit numbers up to 39 the names
    // are padded to four characters, so columns stay in line.
    d.count = 1;
    d.entries[0] = {0, 39, 4, 3, 0, 0, 0, 0};
    ASSERT_EQ(state->ops.SetCoprocessorDescription(state, 4, &d), 0);
    ASSERT_EQ(Dbg_CoprocessorDescription(state, &rows, &count, nullptr, 4), 0);
    ASSERT_EQ(count, 40);
    EXPECT_STREQ(rows[0].name, "c0  ");
    EXPECT_STREQ(rows[39].name, "c39 ");
    // Registers above 31 have no mask bit.
    EXPECT_EQ(Dbg_WriteCoprocessorRegister(state, 35, &v, 4), ErrMess_BadReg);
}

TEST_F(ZelRegisters, CoprocessorFormatsAndTheWordFormatter) {
    Description d{};
    d.count = 1;
    // Registers of six bytes take two words, but only two bytes of the first one count. That is
    // why 0xAB1234 prints as 0x1234, with the 0xAB dropped.
    d.entries[0] = {0, 1, 6, 3, 0, 0, 0, 0};
    ASSERT_EQ(state->ops.SetCoprocessorDescription(state, 2, &d), 0);
    const RegisterDesc *rows;
    int count;
    ASSERT_EQ(Dbg_CoprocessorDescription(state, &rows, &count, nullptr, 2), 0);
    char text[RegFmt_TextMax];
    uint32_t value[2] = {0xAB1234, 0x89ABCDEF};
    ASSERT_EQ(rows[0].formatter(state, 1, text, value, rows[0].argument), 0);
    EXPECT_STREQ(text, "    0x1234 89abcdef");
    // The second argument of the formatter is the direction: 1 writes text, 0 reads it. Numbers
    // are read with their C prefixes, so 0x10 is 16 and 017 is octal 15.
    char input[] = "0x10 017";
    ASSERT_EQ(rows[0].formatter(state, 0, input, value, rows[0].argument), 0);
    EXPECT_EQ(value[0], 16u);
    EXPECT_EQ(value[1], 15u);
    char bad[] = "zz";
    EXPECT_EQ(rows[0].formatter(state, 0, bad, value, rows[0].argument), ErrMess_Syntax);

    const RegFieldDesc layout[] = {{"<%lu>", RegOp_Word, 0, 0, 31, 0}, {nullptr, RegOp_End, 0, 0, 0, 0}};
    EXPECT_EQ(Dbg_SetCoprocessorFormat(state, 2, 5, layout), ErrMess_BadReg);
    ASSERT_EQ(Dbg_SetCoprocessorFormat(state, 2, 1, layout), 0);
    ASSERT_EQ(Dbg_SetCoprocessorFormat(state, 2, 1, layout), 0);  // the earlier copy is released
    // The rows are asked for again after the change, so the test uses the formatter and argument
    // now in force. Only register 1 has the new layout.
    ASSERT_EQ(Dbg_CoprocessorDescription(state, &rows, &count, nullptr, 2), 0);
    value[0] = 7;
    ASSERT_EQ(rows[1].formatter(state, 1, text, value, rows[1].argument), 0);
    EXPECT_STREQ(text, "<7>");
}

TEST_F(ZelRegisters, FetchedDescriptionsAreCutToTheCapacity) {
    // One real entry; the target claims 100.
    fake.info[QEVInfo_RequestCoProDesc] = {0, {}, {100, 0x00070000, 4, 1}};
    ASSERT_EQ(state->ops.FetchCoprocessorDescriptions(state), 0);
    const RegisterDesc *rows;
    int count;
    ASSERT_EQ(Dbg_CoprocessorDescription(state, &rows, &count, nullptr, 9), 0);
    EXPECT_EQ(count, 8);
    fake.info[QEVInfo_RequestCoProDesc] = {QEVError_UnknownCoPro, {}, {}};
    // A coprocessor the target doesn't know is normal and just leaves no description, so the fetch
    // goes on. Other errors are passed to the caller.
    EXPECT_EQ(state->ops.FetchCoprocessorDescriptions(state), 0);
    fake.info[QEVInfo_RequestCoProDesc] = {QEVError_BadCoProState, {}, {}};
    EXPECT_EQ(state->ops.FetchCoprocessorDescriptions(state), QEVError_BadCoProState);
}

TEST_F(ZelRegisters, ImageLoadSetsTheStartPcAndMode) {
    ImageLoadRecord load{};
    load.entry = 0x8040;
    load.mode = 32;
    // The module finds the load through this pointer to a local record. It is cleared further
    // down, which also stands for the case of reading symbols alone.
    state->root->loading = &load;
    Zel_OnImageLoad(state, nullptr, nullptr);
    EXPECT_EQ(fake.pc, 0x8040u);
    // The mask takes in bit 5 as well as the mode, so the test also requires the 32-bit
    // instruction set.
    EXPECT_EQ(fake.cpsr & 0x3F, 19u);
    // A zero frame pointer marks the outermost frame, where unwinding stops.
    EXPECT_EQ(fake.reg(QEVMode_Current, 11), 0u);
    EXPECT_EQ(m().fpsr, 0x70000u);
    load.header_in_image = 1;
    load.ro_base = 0x8000;
    load.mode = 26;
    Zel_OnImageLoad(state, nullptr, nullptr);
    // When the header is part of the image the start is taken from the read-only base, 0x8000 + 8,
    // and the entry 0x8040 is passed over. A 26-bit load gives mode number 0 in place of 19.
    EXPECT_EQ(fake.pc, 0x8008u);
    EXPECT_EQ(fake.cpsr & 0x1F, 0u);
    state->root->loading = nullptr;
    fake.pc = 0;
    Zel_OnImageLoad(state, nullptr, nullptr);  // a symbols-only read changes nothing
    EXPECT_EQ(fake.pc, 0u);
}

class ZelDisassembly : public ZelRegisters {
  protected:
    ImageRecord *image = nullptr;
    void SetUp() override {
        ZelRegisters::SetUp();
        image = Dbg_CreateImage(state, "prog");
        ASSERT_NE(image, nullptr);
        Dbg_AddLowSymbol(image, "start", LowKind_Zel, 0x8000);
        // A symbol's kind holds from its address up to the next symbol. Words from 0x8100 up to
        // Main_Loop are therefore shown as data and those from 0x8000 as Zel instructions.
        Dbg_AddLowSymbol(image, "x$litpool$1", LowKind_Data, 0x8100);
        Dbg_AddLowSymbol(image, "Main_Loop", LowKind_Zel, 0x9000);
        // The order by address is made once, after the last symbol has been added, since finding
        // the symbol at or before an address depends on it.
        Dbg_SortLowSymbols(image);
    }
    std::string line(uint32_t address, uint32_t word) {
        uint8_t bytes[4];
        // The bytes are laid out lowest first whatever memory order is set, so changing the order
        // changes how the same four bytes are read.
        for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(word >> (8 * i));
        char text[256] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        int size = 0;
        EXPECT_EQ(Dbg_DisassembleLine(state, address, 0, bytes, image, nullptr, &b, &size), 0);
        EXPECT_EQ(size, 4);
        return text;
    }
};

TEST_F(ZelDisassembly, MarksLiteralsAndSymbols) {
    const std::string plain = line(0x8004, 0xE1A00001);  // MOV r0, r1
    // The first two columns are a margin for marks: blank here, and "* " once a breakpoint stands
    // at the address.
    EXPECT_EQ(plain.substr(0, 2), "  ");
    EXPECT_NE(plain.find("mov"), std::string::npos) << plain;
    EXPECT_NE(plain.find("r0"), std::string::npos) << plain;
    BreakPosition p{};
    p.kind = BreakPos_Address;
    p.address = 0x8004;
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &p, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(line(0x8004, 0xE1A00001).substr(0, 2), "* ");

    // Letters of a literal show in memory order; a byte 7 shows as a dot.
    EXPECT_EQ(line(0x8100, 0x07636241), "  dcd      0x07636241  Abc.");
    state->root->memory_order = ByteOrder_Big;
    // The bytes 41 62 63 07 are the same as before. Only the number is read the other way round;
    // the letters still follow the addresses.
    EXPECT_EQ(line(0x8100, 0x07636241), "  dcd      0x41626307  Abc.");
    state->root->memory_order = ByteOrder_Little;

    // The offset counts words from the instruction's address plus 8: 0x8010 + 4 * 0x3FC = 0x9000.
    // The target is exactly a symbol, so the name replaces the number. In the later case 0x400
    // gives 0x9010, and the number is shown with the name and the distance.
    const std::string to_start = line(0x8008, 0xEA0003FC);  // B 0x9000
    EXPECT_NE(to_start.find("Main_Loop"), std::string::npos) << to_start;
    EXPECT_EQ(to_start.find("0x9000"), std::string::npos) << to_start;
    // Mnemonics are put in small letters, while a symbol keeps its own capitals, as the search for
    // Main_Loop shows.
    EXPECT_EQ(to_start.find('B'), std::string::npos) << to_start;
    const std::string inside = line(0x8008, 0xEA000400);  // B 0x9010
    EXPECT_NE(inside.find("0x9010  ; (Main_Loop + 0x10)"), std::string::npos) << inside;
}

}  // namespace
