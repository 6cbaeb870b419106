// The windows that show and change target values, on the toolbox's fake
// target: memory in its three units with edits and refreshes, integer
// registers of fixed and current modes, and the breakpoint and watchpoint
// lists with their counts and status records.
#include <cstring>

#include "dbg/run/breakpoints.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/layer/vnt_state.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

// The lines of one column after a fill.
class LayerValues : public LayerFixture {
  protected:
    // Fills a window from content line first (0-based) and answers the code.
    int fill(TestWindow &w, int32_t first, int32_t count, int32_t *filled = nullptr) {
        // The count goes in as the number of lines wanted and comes back as the number filled,
        // which is why callers can ask for it even when the fill fails.
        int32_t n = count;
        int r = Vnt_FillBuffers(w.get(), first, &n);
        if (filled) *filled = n;
        return r;
    }
    // Unlike the first line of a fill, line is 1-based here. With refresh 1 the edited window is
    // not redrawn if the text equals what it already shows.
    int edit(TestWindow &w, int32_t line, const char *text, int32_t refresh = 2) {
        return Vnt_UpdateObject(w.get(), line, text, std::strlen(text), refresh);
    }
};

// A memory window has one line per word counted from address 0, and no line total, hence the -1.
// Opened at 0x8001, it starts at the word holding that byte: 0x8001 / 4 is 0x2000, or 0x2001
// counted from 1.
TEST_F(LayerValues, MemoryInWordsHalvesAndBytes) {
    fake.poke_word(0x8000, 0x12345678);
    fake.poke_word(0x8004, 0x44434241);  // "ABCD"
    fake.poke_word(0x8008, 0x000A0962);
    TestWindow &w = make_window(WT_Memory, 0x8001);
    w->title = "Memory Window: 0x8000";
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    EXPECT_EQ(w->title, "Memory Window: 0x8000");
    EXPECT_EQ(w->line_count, -1);
    EXPECT_EQ(w->first_filled, 0x2001);

    ASSERT_EQ(fill(w, 0x2000, 3), 0);
    EXPECT_EQ(lines_of(w->names), (std::vector<std::string>{"0x008000", "0x008004", "0x008008"}));
    EXPECT_EQ(lines_of(w->values), (std::vector<std::string>{"0x12345678", "0x44434241", "0x000a0962"}));
    EXPECT_EQ(w->filled, 3);
    EXPECT_EQ(w->first_filled, 0x2001);

    // Mode 1 splits each word into halfwords with the lower address first, so 0x12345678 reads
    // 0x5678 0x1234.
    w->display_mode = 1;
    ASSERT_EQ(fill(w, 0x2000, 2), 0);
    EXPECT_EQ(lines_of(w->values), (std::vector<std::string>{"0x5678 0x1234", "0x4241 0x4443"}));

    // Mode 2 lists bytes in address order and then as characters, with a dot for those that do not
    // print: 0x78 0x56 0x34 0x12 gives xV4 and a dot.
    w->display_mode = 2;
    ASSERT_EQ(fill(w, 0x2000, 3), 0);
    EXPECT_EQ(lines_of(w->values), (std::vector<std::string>{"0x78 0x56 0x34 0x12  xV4.", "0x41 0x42 0x43 0x44  ABCD",
                                                             "0x62 0x09 0x0a 0x00  b..."}));
}

TEST_F(LayerValues, MemoryFillsWhatBothBuffersTake) {
    // A large name buffer and a value buffer of three word lines.
    windows.push_back(std::make_unique<TestWindow>(WT_Memory, 0, 512, 33));
    TestWindow &w = *windows.back();
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    int32_t filled = 0;
    // A word such as 0x00000000 takes 10 characters and one more to end the line, so 33 bytes hold
    // exactly 3 of the 10 lines asked for. The code reports the shortfall, yet the lines that fit
    // are kept, and the names stop at the same line.
    EXPECT_EQ(fill(w, 0, 10, &filled), WErrMess_Truncated);
    EXPECT_EQ(filled, 3);
    EXPECT_EQ(lines_of(w->names).size(), 3u);
}

// Reads in [0x9010, 0x9020) fail with a data abort, 0xA000 with another failure.
int32_t faulty_read(QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access) {
    // Overlap of two half-open ranges: a read ending at 0x9010 or starting at 0x9020 succeeds,
    // while a larger block that merely touches the range fails as a whole.
    if (address < 0x9020 && address + *count > 0x9010) return QEVError_DataAbort;
    if (address <= 0xA000 && address + *count > 0xA000) return QEVError_UnimplementedMessage;
    // The target's call table takes a plain function, which carries no object, so the fake is
    // reached through its static pointer.
    return FakeTarget::current->read(module, address, buffer, count, access);
}

TEST_F(LayerValues, MemoryShowsReadableLinesOfAFailedBlock) {
    fake.vec.Read = faulty_read;
    fake.poke_word(0x9008, 0xCAFE);
    fake.poke_word(0x9020, 0xBEEF);
    TestWindow &w = make_window(WT_Memory, 0x9000);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(fill(w, 0x9000 / 4, 9), 0);
    const std::vector<std::string> values = lines_of(w->values);
    ASSERT_EQ(values.size(), 9u);
    EXPECT_EQ(values[2], "0x0000cafe");
    EXPECT_EQ(values[4], " *** " + test_text("QEVErrMess_DataAbort", "") + " *** ");
    EXPECT_EQ(values[7], " *** " + test_text("QEVErrMess_DataAbort", "") + " *** ");
    EXPECT_EQ(values[8], "0x0000beef");
    // Another failure ends the fill with its code.
    TestWindow &far = make_window(WT_Memory, 0x9FF8);
    ASSERT_EQ(Vnt_NewWindow(far.get()), 0);
    int32_t filled = 0;
    // 0x9FF8 and 0x9FFC can be read and 0xA000 cannot, so 2 of the 4 lines count as filled when
    // the code comes back.
    EXPECT_EQ(fill(far, 0x9FF8 / 4, 4, &filled), QEVError_UnimplementedMessage);
    EXPECT_EQ(filled, 2);
}

TEST_F(LayerValues, MemoryEditsStoreIntoTheTarget) {
    TestWindow &w = make_window(WT_Memory, 0x8000);
    TestWindow &other = make_window(WT_Memory, 0x8000);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(Vnt_NewWindow(other.get()), 0);
    ASSERT_EQ(fill(w, 0x2000, 4), 0);
    // Both windows must have the line on show, because a write outside a window's filled range
    // sends it no update.
    ASSERT_EQ(fill(other, 0x2000, 4), 0);
    front.log.clear();
    // Lines count from address 0: 0x8004 is line 0x2002, whatever was filled.
    const int32_t line = 0x8004 / 4 + 1;
    ASSERT_EQ(edit(w, line, "0x40 + 2", 1), 0);
    EXPECT_EQ(fake.peek_word(0x8004), 0x42u);
    // The writer redraws its line; the other window hears of the change.
    EXPECT_EQ(front.calls("UpdateWindow"),
              (std::vector<std::string>{"UpdateWindow kind7 8194 0", "UpdateWindow kind7 8194 0"}));
    uint32_t word = 0;
    ASSERT_EQ(Vnt_MemoryLineWord(w.get(), line, &word), 0);
    EXPECT_EQ(word, 0x42u);

    // The same text as shown: mode 1 redraws nothing in the writer.
    front.log.clear();
    ASSERT_EQ(edit(w, line, "0x00000042", 1), 0);
    // The single update left is the one for the other window.
    EXPECT_EQ(front.calls("UpdateWindow"), (std::vector<std::string>{"UpdateWindow kind7 8194 0"}));

    // Not a number: the target keeps its word.
    EXPECT_EQ(edit(w, line, "nothing here"), ErrMess_ExprNotFound);
    EXPECT_EQ(fake.peek_word(0x8004), 0x42u);
}

// Four lines from 0x8000 show the bytes up to 0x800F. The words at 0x8010 and 0x7FFC are the
// nearest ones outside that range on either side.
TEST_F(LayerValues, MemoryWriteOutsideTheShownRangeUpdatesNothing) {
    TestWindow &w = make_window(WT_Memory, 0x8000);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(fill(w, 0x2000, 4), 0);
    front.log.clear();
    ASSERT_EQ(Dbg_WriteWord(Vnt_ToolboxState(), 0x8010, 1), 0);
    ASSERT_EQ(Dbg_WriteWord(Vnt_ToolboxState(), 0x7FFC, 1), 0);
    EXPECT_TRUE(front.calls("UpdateWindow").empty());
    ASSERT_EQ(Dbg_WriteWord(Vnt_ToolboxState(), 0x800C, 1), 0);
    uint8_t bytes[8] = {};
    ASSERT_EQ(Dbg_WriteBytes(Vnt_ToolboxState(), 0x7FFE, bytes, 4, 1), 0);
    EXPECT_EQ(front.calls("UpdateWindow"),
              (std::vector<std::string>{"UpdateWindow kind7 8196 0", "UpdateWindow kind7 0 0"}));
}

// Twelve lines need 48 bytes, so the fill is bound to read past 0x8020. A reset discards the lines
// already read and leaves a count of 0, unlike an ordinary read failure, which keeps them.
TEST_F(LayerValues, MemoryFillUnwoundByAReset) {
    TestWindow &w = make_window(WT_Memory, 0x8000);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    // The second block read finds the target reset.
    fake.vec.Read = [](QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access) -> int32_t {
        if (address >= 0x8020) return QEVError_Reset;
        return FakeTarget::current->read(module, address, buffer, count, access);
    };
    int32_t filled = 12;
    EXPECT_EQ(Vnt_FillBuffers(w.get(), 0x2000, &filled), WErrMess_QEVReset);
    EXPECT_EQ(filled, 0);
    fake.vec.Read = [](QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access) -> int32_t {
        return FakeTarget::current->read(module, address, buffer, count, access);
    };
    // The window stays usable after the unwound fill: once reads work again, the same request
    // succeeds.
    EXPECT_EQ(fill(w, 0x2000, 12), 0);
}

TEST_F(LayerValues, RegistersOfAFixedModeAreEditedThroughTheToolbox) {
    fake.cpsr = 0x10;  // user mode: the fake banks every register by mode
    // The mode was changed directly in the fake, so registers the toolbox has cached must be
    // dropped or it would go on using those of the old mode.
    Dbg_ForEachProcessor(Vnt_ToolboxState(), [](ProcessorState *, ProcessorState *p, void *) {
        p->ops.InvalidateRegisters(p);
        return 0;
    }, nullptr);
    for (int i = 0; i < 15; ++i) fake.reg(0x10, i) = 0x100 + uint32_t(i);
    // FIQ mode has its own r8. Giving it a value unlike the user mode's 0x108 shows which bank a
    // window reads and writes.
    fake.reg(0x11, 8) = 0xF108;
    TestWindow &user = make_window(WT_CPURegs, 0);
    ASSERT_EQ(Vnt_NewWindow(user.get()), 0);
    EXPECT_EQ(user->title, "User Registers");
    EXPECT_EQ(user->line_count, 17);
    ASSERT_EQ(fill(user, 0, 17), 0);
    const std::vector<std::string> names = lines_of(user->names), values = lines_of(user->values);
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[0], "r0");
    EXPECT_EQ(names[16], "psr");
    EXPECT_EQ(values[1], "0x00000101");

    ASSERT_EQ(edit(user, 2, "0x77"), 0);
    EXPECT_EQ(fake.reg(0x10, 1), 0x77u);
    // Too long a text, and a text that is not a value: nothing written.
    EXPECT_EQ(edit(user, 2, std::string(50, '1').c_str()), WErrMess_NotImplemented);
    EXPECT_EQ(edit(user, 2, "no_such_thing"), ErrMess_ExprNotFound);
    EXPECT_EQ(fake.reg(0x10, 1), 0x77u);

    TestWindow &fiq = make_window(WT_CPURegs, 1);
    ASSERT_EQ(Vnt_NewWindow(fiq.get()), 0);
    EXPECT_EQ(fiq->title, "FIQ Registers");
    // On ARM, FIQ mode banks r8 to r14 and a saved status register, which makes 8 lines beginning
    // at r8.
    EXPECT_EQ(fiq->line_count, 8);
    ASSERT_EQ(fill(fiq, 0, 8), 0);
    EXPECT_EQ(lines_of(fiq->names)[0], "r8");
    EXPECT_EQ(lines_of(fiq->values)[0], "0x0000f108");
    ASSERT_EQ(edit(fiq, 1, "0xF00D"), 0);
    EXPECT_EQ(fake.reg(0x11, 8), 0xF00Du);
    // The edit went to the FIQ bank only; the user mode's r8 keeps its value.
    EXPECT_EQ(fake.reg(0x10, 8), 0x108u);

    ValueDescriptor value{};
    char name[32] = {};
    VntView *view = user->view;
    // LineValue describes where the value of a line lives, here register 1, along with the name
    // shown for it.
    ASSERT_EQ(view->ops->LineValue(view, 2, &value, name, sizeof name), 0);
    EXPECT_STREQ(name, "r1");
    EXPECT_EQ(value.storage, Storage_Register);
    EXPECT_EQ(value.location[0], 1u);
}

// The window is opened in supervisor mode and the mode then changes beneath it. User mode has no
// saved status register, so the next fill corrects the line count from 18 to 17 and fills only
// that many, though 18 were asked for.
TEST_F(LayerValues, CurrentModeWindowFollowsTheMode) {
    TestWindow &w = make_window(WT_CPURegs, 6);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    EXPECT_EQ(w->title, "Registers");
    EXPECT_EQ(w->line_count, 18);  // supervisor: with its spsr
    fake.cpsr = 0x10;
    Dbg_ForEachProcessor(Vnt_ToolboxState(), [](ProcessorState *, ProcessorState *p, void *) {
        p->ops.InvalidateRegisters(p);
        return 0;
    }, nullptr);
    ASSERT_EQ(fill(w, 0, 18), 0);
    EXPECT_EQ(w->line_count, 17);
    EXPECT_EQ(w->filled, 17);
}

TEST_F(LayerValues, CoprocessorNumbersOutsideTheRange) {
    // ARM numbers its coprocessors 0 to 15, so 16 is the first number to be refused.
    TestWindow &w = make_window(WT_CoProRegs, 16);
    EXPECT_EQ(Vnt_NewWindow(w.get()), WErrMess_BadCoProNo);
}

TEST_F(LayerValues, AddressBreakpointsListedCountedAndCleared) {
    TestWindow &list = make_window(WT_Breakpoints);
    ASSERT_EQ(Vnt_NewWindow(list.get()), 0);
    EXPECT_EQ(list->line_count, 0);
    char text[] = "@0x8000";
    VntTextSpan span{text, text + sizeof text, nullptr, std::strlen(text)};
    // Sets a point with a count of 3 and a condition; both must come back in the list line and in
    // the status record.
    ASSERT_EQ(Vnt_SetBreak(nullptr, &span, 3, "r0 == 1", 0), 0);
    int32_t count = 0;
    Vnt_BreakCount(&count);
    EXPECT_EQ(count, 1);
    // The open list follows the new point without being filled again.
    EXPECT_EQ(list->line_count, 1);
    ASSERT_EQ(fill(list, 0, 10), 0);
    EXPECT_EQ(lines_of(list->names), (std::vector<std::string>{""}));
    const std::string line = lines_of(list->values).at(0);
    EXPECT_EQ(line.substr(0, 14), "ZEL_1:        ");  // a point the target does not tell: no field
    EXPECT_NE(line.find("0x008000"), std::string::npos) << line;
    EXPECT_NE(line.find("Misc_BreakptCount 0 3"), std::string::npos) << line;
    EXPECT_NE(line.find("Misc_IfStr r0 == 1"), std::string::npos) << line;

    VntBreakStatus status{};
    // A marker value, which shows that the status call leaves this field as the caller set it.
    status.spare = 77;
    ASSERT_EQ(Vnt_BreakStatus(nullptr, &span, &status), 0);
    EXPECT_STREQ(status.text, "0x008000");
    EXPECT_STREQ(status.condition, "r0 == 1");
    EXPECT_EQ(status.count, 3);
    EXPECT_EQ(status.spare, 77u);
    // A point set by address has no source position, so the line is 0 and the file null.
    EXPECT_EQ(status.line, 0);
    EXPECT_EQ(status.file, nullptr);

    // Set through the toolbox itself: the count follows.
    BreakPosition other{BreakPos_Address, 0x8010, {}};
    ASSERT_EQ(Dbg_SetBreakPointAuto(Vnt_ToolboxState(), &other, 1, nullptr, nullptr, 0), 0);
    Vnt_BreakCount(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(fill(list, 0, 10), 0);
    EXPECT_NE(lines_of(list->values).at(0).find("0x008010"), std::string::npos);  // newest first

    // Cleared from the list's line.
    const VntLineRef second{list.get(), 2, 0};
    ASSERT_EQ(Vnt_ClearBreak(&second, nullptr), 0);
    EXPECT_EQ(list->line_count, 1);
    EXPECT_EQ(Vnt_ClearBreak(nullptr, &span), WErrMess_NoSuchBreak);
    EXPECT_EQ(Vnt_BreakStatus(nullptr, &span, &status), WErrMess_NoSuchBreak);
    ASSERT_EQ(Vnt_DeleteAllBreaks(), 0);
    Vnt_BreakCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list->line_count, 0);
}

// The last two numbers of a source position are the statement and the column. A 1 is left out of
// the text, a statement of 2 adds .2 and a column of 7 adds /7. Addresses are padded to six
// digits.
TEST(PositionTexts, StatementAndColumnOnlyAboveOne) {
    struct Row {
        BreakPosition position;
        const char *text;
    };
    const Row rows[] = {
        {{BreakPos_Address, 0x1234, {}}, "0x001234"},
        {{BreakPos_Source, 0, {nullptr, "main.c", nullptr, 12, 1, 1}}, "main.c:12"},
        {{BreakPos_Source, 0, {nullptr, "main.c", nullptr, 12, 2, 1}}, "main.c:12.2"},
        {{BreakPos_Source, 0, {nullptr, "main.c", nullptr, 12, 1, 7}}, "main.c:12/7"},
    };
    for (const Row &row : rows) EXPECT_EQ(vnt::position_text(row.position), row.text);
}

}  // namespace
}  // namespace zeltest
