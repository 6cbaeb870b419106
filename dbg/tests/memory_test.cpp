// Target memory in both byte orders, points lifted around accesses, the
// byte-order retry.
#include "dbg/tests/run_fixture.h"

namespace zeltest {
namespace {

using Memory = RunFixture;

// The bytes 11 22 33 44 read as 0x11223344 in big-endian order and 0x44332211 in little-endian
// order. Writes are checked by the first byte stored: 0xA1B2C3D4 starts with A1 or D4.
TEST_F(Memory, WordsAndHalvesInBothByteOrders) {
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    for (int big : {0, 1}) {
        state->root->memory_order = big ? ByteOrder_Big : ByteOrder_Little;
        for (int i = 0; i < 4; ++i) fake.memory[0x100 + uint32_t(i)] = bytes[i];
        uint32_t w = 0;
        ASSERT_EQ(Dbg_ReadWord(state, &w, 0x100), 0);
        EXPECT_EQ(w, big ? 0x11223344u : 0x44332211u);
        uint16_t h = 0;
        ASSERT_EQ(Dbg_ReadHalf(state, &h, 0x102), 0);
        EXPECT_EQ(h, big ? 0x3344u : 0x4433u);
        ASSERT_EQ(Dbg_WriteWord(state, 0x200, 0xA1B2C3D4), 0);
        EXPECT_EQ(fake.memory[0x200], big ? 0xA1 : 0xD4);
        ASSERT_EQ(Dbg_WriteHalf(state, 0x300, 0x1234), 0);
        EXPECT_EQ(fake.memory[0x300], big ? 0x12 : 0x34);
        uint16_t halves[2];
        ASSERT_EQ(Dbg_ReadHalves(state, halves, 0x100, 2), 0);
        // The second half comes from 0x102, so it shows both the step of two bytes and the swap
        // within each half.
        EXPECT_EQ(halves[1], big ? 0x3344 : 0x4433);
        // Bytes an image or a read holds, in the same order.
        EXPECT_EQ(Dbg_LoadTargetWord(state, bytes), big ? 0x11223344u : 0x44332211u);
        EXPECT_EQ(Dbg_LoadTargetHalf(state, bytes + 2), big ? 0x3344u : 0x4433u);
        uint8_t out[4] = {};
        Dbg_StoreTargetWord(state, out, 0xA1B2C3D4);
        EXPECT_EQ(out[0], big ? 0xA1 : 0xD4);
        Dbg_StoreTargetHalf(state, out, 0x1234);
        EXPECT_EQ(out[0], big ? 0x12 : 0x34);
    }
}

// The last figure of a logged read follows the alignment and the size: a word read gives 3 at
// 0x100, 2 at 0x102 and 1 at the odd 0x101, though the length stays 4. The half read at an odd
// address also gives 1.
TEST_F(Memory, AccessKindsFollowTheAddress) {
    uint32_t w;
    fake.log.clear();
    Dbg_ReadWord(state, &w, 0x100);
    Dbg_ReadWord(state, &w, 0x101);
    Dbg_ReadWord(state, &w, 0x102);
    uint16_t h;
    Dbg_ReadHalf(state, &h, 0x103);
    uint8_t b;
    Dbg_ReadByte(state, &b, 0x104);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"Read 0x100 4 3", "Read 0x101 4 1", "Read 0x102 4 2",
                                                  "Read 0x103 2 1", "Read 0x104 1 1"}));
}

// An aligned word at 0x8000 can overlap only the point at that address, so the one at 0x8008 stays
// set in the target. The final size of 2 shows that the lifted point was put back.
TEST_F(Memory, AlignedWordReadLiftsOnlyThatPoint) {
    BreakPosition a = address(0x8000), b = address(0x8008);
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &a, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &b, 1, nullptr, nullptr, 0), 0);
    fake.log.clear();
    uint32_t w;
    EXPECT_EQ(Dbg_ReadWord(state, &w, 0x8000), 0);
    EXPECT_EQ(fake.count("ClearBreak"), 1u);
    EXPECT_EQ(fake.count("SetBreak 0x8000"), 1u);
    EXPECT_EQ(fake.points.size(), 2u);
    // Two bytes two above a point: all points are lifted.
    fake.log.clear();
    uint8_t bytes[2];
    EXPECT_EQ(Dbg_ReadBytes(state, bytes, 0x8002, 2, 1), 0);
    EXPECT_EQ(fake.count("ClearBreak"), 2u);
    EXPECT_EQ(fake.count("SetBreak"), 2u);
    // A range without points lifts nothing.
    fake.log.clear();
    EXPECT_EQ(Dbg_ReadBytes(state, bytes, 0x9000, 2, 1), 0);
    EXPECT_EQ(fake.count("ClearBreak"), 0u);
}

TEST_F(Memory, PointsComeBackAfterAFailedAccess) {
    BreakPosition a = address(0x8000);
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &a, 1, nullptr, nullptr, 0), 0);
    fake.rejects_access_words = false;
    fake.byte_order_answer = 0;
    auto read = fake.vec.Read;
    // The replacement fails every read with 5. The six bytes from 0x7FFE run to 0x8003 and so
    // cover the point at 0x8000, which must be lifted before the read is tried.
    fake.vec.Read = [](QEVHandle, uint32_t, void *, uint32_t *, uint32_t) -> int32_t { return 5; };
    uint8_t bytes[6];
    EXPECT_EQ(Dbg_ReadBytes(state, bytes, 0x7FFE, 6, 1), 5);
    fake.vec.Read = read;
    EXPECT_EQ(fake.points.size(), 1u);
    // A lift count left above zero would mean that the point still counts as lifted, even though
    // the target holds it again.
    EXPECT_EQ(Dbg_FindPoint(state, 0x8000)->lift_count, 0);
}

// The target answers the first read with its byte order, the toolbox sets that order through Info
// and reads again. The bytes 10 11 12 13 then give 0x10111213, the big-endian reading.
TEST_F(Memory, ByteOrderRetryOnceThenTheOtherWay) {
    fake.big_endian = false;
    for (int i = 0; i < 4; ++i) fake.memory[0x40 + uint32_t(i)] = uint8_t(0x10 + i);
    fake.byte_order_answer = QEV_BigEndian;
    uint32_t w = 0;
    EXPECT_EQ(Dbg_ReadWord(state, &w, 0x40), 0);
    EXPECT_EQ(fake.count("Read 0x40"), 2u);
    EXPECT_TRUE(fake.logged("Info 0 771"));
    EXPECT_EQ(state->root->memory_order, ByteOrder_Big);
    EXPECT_EQ(w, 0x10111213u);
    EXPECT_EQ(state->root->byte_order, ByteOrder_Little);  // the root's order is not changed
}

TEST_F(Memory, RetryOnlyOnceAndNeverForWriteBytes) {
    fake.byte_order_answer = QEV_BigEndian;
    // The lambda must convert to a plain function pointer, so it captures nothing and reaches the
    // fake through FakeTarget::current. Codes other than the order change keep their usual
    // answers.
    fake.vec.Info = [](QEVHandle h, uint32_t code, void *a1, void *a2) -> int32_t {
        // A target that will not change its order.
        if (code == QEVInfo_SetByteOrder) return 254;
        return FakeTarget::current->do_info(h, code, a1, a2);
    };
    uint32_t w;
    // When the order can't be changed, the caller gets the target's first answer and no second
    // read is made.
    EXPECT_EQ(Dbg_ReadWord(state, &w, 0x40), QEV_BigEndian);
    EXPECT_EQ(fake.count("Read"), 1u);
    fake.log.clear();
    uint8_t b[2] = {};
    EXPECT_EQ(Dbg_WriteBytes(state, 0x40, b, 2, 1), QEV_BigEndian);
    EXPECT_EQ(fake.count("Write"), 1u);
    EXPECT_FALSE(fake.logged("Info"));
}

TEST_F(Memory, WriteWordsLeavesTheCallersWordsAndTellsListeners) {
    // Static because the listener is a captureless function and can't hold a reference to a local.
    // It outlives the test, so it is cleared before use.
    static std::vector<uintptr_t> heard;
    heard.clear();
    Dbg_OnValueChange(state, reinterpret_cast<void (*)()>(+[](ProcessorState *, void *, const ValueChange *c) {
                          heard = {uintptr_t(c->kind), c->words[0], c->words[1]};
                      }),
                      nullptr);
    state->root->memory_order = ByteOrder_Big;
    uint32_t words[2] = {0x01020304, 0x05060708};
    EXPECT_EQ(Dbg_WriteWords(state, 0x500, words, 2), 0);
    EXPECT_EQ(words[0], 0x01020304u);
    EXPECT_EQ(fake.memory[0x500], 0x01);
    // The listener hears kind 1, the address 0x500 and a length in bytes: two words make 8.
    EXPECT_EQ(heard, (std::vector<uintptr_t>{1, 0x500, 8}));
    fake.vec.Write = [](QEVHandle, const void *, uint32_t, uint32_t *, uint32_t) -> int32_t { return 5; };
    heard.clear();
    EXPECT_EQ(Dbg_WriteWords(state, 0x500, words, 2), 5);
    // The caller's words must keep their host order on the failing path too, and a failed write
    // must not be announced as a change.
    EXPECT_EQ(words[1], 0x05060708u);
    EXPECT_TRUE(heard.empty());
}

TEST(MemoryHelpers, Swaps) {
    EXPECT_EQ(Dbg_SwapWord(0x11223344), 0x44332211u);
    uint32_t a[2] = {1, 0x100};
    Dbg_SwapWordArray(a, 2);
    EXPECT_EQ(a[0], 0x01000000u);
    // 0x100 is the bytes 00 00 01 00, which reversed are 00 01 00 00. The array is swapped in
    // place.
    EXPECT_EQ(a[1], 0x00010000u);
}

}  // namespace
}  // namespace zeltest
