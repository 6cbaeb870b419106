// Zel frame unwinding over a stack image in the fake target: calling-
// standard frames (the saving instruction where the saved pc says or one
// word later), a leaf, floating-point saves, a stack chunk, a frame-base
// table frame, bad stacks, registers as outer frames see them.
#include <gtest/gtest.h>

#include "dbg/run/breakpoints.h"
#include "dbg/image/debug_data.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/zel_fixture.h"

using namespace zeltest;

namespace {

constexpr uint32_t FpC = 0x6F00, FpB = 0x6F40, FpA = 0x6F80;

class ZelFrames : public ZelFixture {
  protected:
    ImageRecord *image = nullptr;

    void SetUp() override {
        ZelFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        state->root->fp_enabled = 1;
        image = Dbg_CreateImage(state, "prog");
        image->description.ro_base = 0x8000;
        image->description.ro_limit = 0x9000;
        Dbg_AddLowSymbol(image, "A", LowKind_Zel, 0x8000);
        Dbg_AddLowSymbol(image, "B", LowKind_Zel, 0x8100);
        Dbg_AddLowSymbol(image, "C", LowKind_Zel, 0x8200);
        Dbg_AddLowSymbol(image, "D", LowKind_Zel, 0x8300);
        Dbg_SortLowSymbols(image);
        code(0x8000, {0xE1A0C00D, 0xE92DD800, 0xE24CB004});              // A: saves fp, ip, lr, pc
        code(0x8100, {0xE1A0C00D, 0xE92DD830, 0xE24CB004, 0xED2D4209});  // B: also r4, r5; f4-f6
        code(0x8200, {0xE1A0C00D, 0xE92DD800, 0xE24CB004});              // C
        code(0x8300, {0xE92D4810});                                      // D: r4, fp, lr by a table
        // C's frame: saved pc 12 past the MOV, so the save is one word later.
        stack(FpC, {0x820C, 0x8120, FpC + 4, FpB});
        // B's frame: the saved pc leads straight to the save.
        stack(FpB, {0x8110, 0x8020, FpB + 4, FpA, 0x555, 0x444});
        for (uint32_t a = FpB - 56; a < FpB - 20; a += 4) fake.poke_word(a, a);
        stack(FpA, {0x800C, 0x7F00, FpA + 4, 0});
        live(0x8210, FpC, FpC - 12, 0x1234);
    }

    void code(uint32_t at, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) fake.poke_word(at, w), at += 4;
    }
    // Words from the saved pc downwards.
    void stack(uint32_t fp, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) fake.poke_word(fp, w), fp -= 4;
    }
    void live(uint32_t pc, uint32_t fp, uint32_t sp, uint32_t lr) {
        at(pc, 0x13);
        set_reg(11, fp);
        set_reg(13, sp);
        set_reg(14, lr);
        state->ops.RefreshRegisters(state, 0);
        ASSERT_EQ(Dbg_SetContextFromPC(state, pc), 0);
    }
    std::vector<std::pair<uint32_t, uint32_t>> walk() {
        std::vector<std::pair<uint32_t, uint32_t>> frames;
        FrameRecord f = *state->current_frame;
        frames.emplace_back(f.address, f.words[1]);
        for (int i = 0; i < 10; ++i) {
            FrameRecord next{};
            last = state->ops.CallerFrame(state, &f, &next);
            if (last) break;
            frames.emplace_back(next.address, next.words[1]);
            f = next;
        }
        return frames;
    }
    int last = 0;
};

using Chain = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(ZelFrames, CallingStandardFramesUnwindToTheStackBase) {
    EXPECT_EQ(state->current_frame->words[0], 0u);
    EXPECT_EQ(walk(), (Chain{{0x8210, FpC}, {0x8120, FpB}, {0x8020, FpA}, {0x7F00, 0}}));
    EXPECT_EQ(last, ErrMess_AtStackBase);
}

TEST_F(ZelFrames, AProcedureAtItsFirstInstructionIsALeaf) {
    live(0x8200, FpB, FpB + 4 - 24, 0x8124);
    EXPECT_EQ(state->current_frame->words[0], 3u);
    EXPECT_EQ(walk(), (Chain{{0x8200, FpB - 20}, {0x8124, FpB}, {0x8020, FpA}, {0x7F00, 0}}));
}

TEST_F(ZelFrames, SavedSlotsOfIntegerAndFloatingRegisters) {
    FrameRecord c = *state->current_frame, b{};
    ASSERT_EQ(state->ops.CallerFrame(state, &c, &b), 0);
    uint32_t slot = 0;
    EXPECT_NE(state->ops.SavedRegisterSlot(state, &b, 4, &slot), 0);
    EXPECT_EQ(slot, FpB - 20);
    EXPECT_NE(state->ops.SavedRegisterSlot(state, &b, 11, &slot), 0);
    EXPECT_EQ(slot, FpB - 12);
    // f4 to f6 saved by one multiple store: f5 is the middle slot.
    EXPECT_NE(state->ops.SavedRegisterSlot(state, &b, 21, &slot), 0);
    EXPECT_EQ(slot, FpB - 44);
    EXPECT_NE(state->ops.SavedRegisterSlot(state, &b, 20, &slot), 0);
    EXPECT_EQ(slot, FpB - 56);
    EXPECT_EQ(state->ops.SavedRegisterSlot(state, &b, 17, &slot), 0);
    EXPECT_EQ(state->ops.SavedRegisterSlot(state, &b, 6, &slot), 0);
}

TEST_F(ZelFrames, RegistersAsAnOuterFrameSeesThem) {
    uint32_t v = 0;
    state->ops.FrameRegisterWord(state, &v, 4, FpA);
    EXPECT_EQ(v, 0x444u);  // B saved A's r4
    state->ops.FrameRegisterWord(state, &v, 11, FpA);
    EXPECT_EQ(v, FpA);
    state->ops.FrameRegisterWord(state, &v, 4, 0);
    EXPECT_EQ(v, fake.reg(QEVMode_Current, 4));
    // The unwound record answers the same.
    FrameRecord a{};
    a.words[1] = FpA;
    state->ops.UnwindToFrame(state, &a);
    EXPECT_EQ(m().saved[4], FpB - 20);
    EXPECT_EQ(m().saved[11], FpB - 12);
    EXPECT_EQ(m().fp_saved[5], FpB - 44);
    state->ops.FrameRegisterWord(state, &v, 5, FpA);
    EXPECT_EQ(v, 0x555u);
    // Writing through the frame writes the saved copy.
    const uint32_t value8[2] = {0x777, 0};
    ASSERT_EQ(state->ops.FrameRegisterValue(state, 4, FpA, 8, value8), 0);
    EXPECT_EQ(fake.peek_word(FpB - 20), 0x777u);
}

TEST_F(ZelFrames, ChunkBoundaryMovesTheLowBase) {
    state->agent->chunked_stack = 1;
    fake.poke_word(FpC - 12, FpB | 1);
    live(0x8210, FpC, FpC - 12, 0x1234);
    FrameRecord &c = *state->current_frame;
    EXPECT_EQ(c.words[0], 1u);
    EXPECT_EQ(c.words[2], FpC + (FpC + 4 - (FpC - 12)));
    EXPECT_EQ(state->ops.FrameOffsetAddress(state, &c, -4), c.words[2] - 4);
    EXPECT_EQ(walk()[1], (std::pair<uint32_t, uint32_t>{0x8120, FpB}));
}

TEST_F(ZelFrames, BadStacksEndTheWalk) {
    fake.poke_word(FpB - 12, 0x6E00);  // A's frame below B's
    EXPECT_EQ(walk().size(), 2u);
    EXPECT_EQ(last, ErrMess_BadStack);
    FrameRecord odd{}, out{};
    odd.words[0] = 0;
    odd.words[1] = 0x6F42;
    EXPECT_EQ(state->ops.CallerFrame(state, &odd, &out), ErrMess_BadStack);
    odd.words[1] = 0;
    EXPECT_EQ(state->ops.CallerFrame(state, &odd, &out), ErrMess_AtStackBase);
    // Without frame pointers only table frames unwind.
    state->root->fp_enabled = 0;
    odd.words[1] = FpC;
    EXPECT_EQ(state->ops.CallerFrame(state, &odd, &out), ErrMess_AtStackBase);
}

TEST_F(ZelFrames, FrameBaseTableFrames) {
    FrameBaseSteps steps;
    ASSERT_TRUE(steps.add(4, 12));
    const uint32_t header[5] = {uint32_t(steps.bytes.size()), 0x8300, 0x8300, 0x40, uint32_t(-4)};
    ASSERT_EQ(Dbg_AddFrameBaseTable(image, header, steps.bytes.data(), uint32_t(steps.bytes.size())), 0);
    image->range_tables->owner = image->range_tables->table;
    const uint32_t sp = 0x6E00;
    stack(sp + 8, {0x8124, FpB, 0x4444});
    live(0x8310, 0x1111, sp, 0x2222);
    FrameRecord &d = *state->current_frame;
    EXPECT_EQ(d.words[0], 2u);
    EXPECT_EQ(d.words[1], sp + 8);
    // A variable at a positive offset is addressed from sp plus the table offset.
    EXPECT_EQ(state->ops.FrameOffsetAddress(state, &d, 4), sp + 12);
    uint32_t slot = 0;
    EXPECT_NE(state->ops.SavedRegisterSlot(state, &d, 4, &slot), 0);
    EXPECT_EQ(slot, sp);
    EXPECT_EQ(walk(), (Chain{{0x8310, sp + 8}, {0x8124, FpB}, {0x8020, FpA}, {0x7F00, 0}}));
    // At the entry nothing is pushed yet: the link register holds the return.
    fake.poke_word(sp + 4, 0x5555);  // not yet the saved frame pointer
    live(0x8300, FpB, sp + 12, 0x8128);
    EXPECT_EQ(walk()[1], (std::pair<uint32_t, uint32_t>{0x8128, FpB}));
}

TEST_F(ZelFrames, ReturnPointIsPlantedOnce) {
    FrameRecord c = *state->current_frame, b{};
    ASSERT_EQ(state->ops.CallerFrame(state, &c, &b), 0);
    void *point = nullptr;
    ASSERT_EQ(state->ops.SetReturnPoint(state, &b, &point), 0);
    ASSERT_EQ(fake.points.size(), 1u);
    EXPECT_EQ(fake.points.begin()->second.address, 0x8120u);
    EXPECT_EQ(fake.points.begin()->second.type, 0u);
    EXPECT_EQ(point, &state->return_point);
    // A breakpoint already there: nothing more.
    fake.points.clear();
    BreakPosition p{};
    p.kind = BreakPos_Address;
    p.address = 0x8120;
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &p, 1, nullptr, nullptr, 0), 0);
    const size_t n = fake.points.size();
    ASSERT_EQ(state->ops.SetReturnPoint(state, &b, &point), 0);
    EXPECT_EQ(fake.points.size(), n);
}

}  // namespace
