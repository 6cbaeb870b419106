// Call-graph instrumentation on the fake target, from images of the
// test-side ELF writer: every site type with its veneer word for word, the
// rewritten code, entry veneers for address words and virtual tables,
// caller indexes past 256, pairs split across pieces, and the arcs of the
// profile file.
#include <gmock/gmock.h>

#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/profile_fixture.h"

namespace zeltest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// Map indexes of the image below.
enum { ZelA, ZelB, Callee, StackCheck, OtherFn, QuillA, QuillCallee, CallViaR3 };

constexpr uint32_t kVeneers = 0x9010;  // Image$$RW$$Limit

std::vector<uint8_t> call_image(bool fallthrough = true, bool rw_limit = true) {
    ImageWriter w;
    Code c{0x8000, {}};
    // zel_a
    c.word(zel_bl(c.here(), 0x8048));             // 8000 BL callee
    c.word(zel_bl(c.here(), 0x8048));             // 8004 BL callee, shared
    c.word(zel_b(c.here(), 0x8048, 0x1B000000));  // 8008 BLNE callee, shared
    c.word(zel_b(c.here(), 0x8000));              // 800C B zel_a: a loop
    c.word(0xE24DC040);                           // 8010 SUB ip, sp, #64
    c.word(zel_bl(c.here(), 0x804C));             // 8014 BL __rt_stkovf_split_big
    c.word(0xE1A0F003);                           // 8018 MOV pc, r3
    c.word(0xE12FFF1C);                           // 801C BX ip
    c.word(0xE59CF004);                           // 8020 LDR pc, [ip, #4]
    c.word(kReturn);                              // 8024 MOV pc, lr
    c.word(0xE12FFF1E);                           // 8028 BX lr
    c.word(0xE49DF004);                           // 802C LDR pc, [sp], #4
    c.word(0xFA000004);                           // 8030 BLX to a label
    c.word(zel_b(c.here(), 0x8050));              // 8034 B other_fn
    c.pad_to(0x8040);
    // zel_b
    c.word(zel_bl(c.here(), 0x8048));  // 8040 BL callee
    c.word(kReturn);
    c.word(kReturn);  // 8048 callee
    c.word(kReturn);  // 804C stack_check
    c.word(kReturn);  // 8050 other_fn
    // quill_a
    auto pair = quill_bl(c.here(), 0x8064);  // 8054 BL quill_callee
    c.half(pair.first);
    c.half(pair.second);
    c.half(0x46FE);                     // 8058 MOV lr, pc
    c.half(0x4710);                     //      BX r2
    pair = quill_bl(c.here(), 0x8068);  // 805C BL __call_via_r3
    c.half(pair.first);
    c.half(pair.second);
    c.half(0x46F7);  // 8060 MOV pc, lr
    c.half(0x46C0);
    c.half(0x46F7);  // 8064 quill_callee
    c.half(0x46C0);
    c.half(0x4718);  // 8068 __call_via_r3: BX r3
    c.half(0x46C0);
    w.segments.push_back({0x8000, c.bytes});
    Code d{0x9000, {}};
    d.word(0x8050);      // 9000 other_fn's address
    d.word(0x8064 + 1);  // 9004 quill_callee's, with the Quill bit
    d.word(0);           // 9008 _RW_Limit
    d.word(0x8050);      // 900C an address not marked
    w.segments.push_back({0x9000, d.bytes, 0, true});
    w.symbols = {
        {"zel_a", 0x8000, 0},
        {"zel_b", 0x8040, 0},
        {"callee", 0x8048, 0},
        {"stack_check", 0x804C, 0},
        {"__rt_stkovf_split_big", 0x804C, 0},
        {"other_fn", 0x8050, 0},
        {"quill_a", 0x8054, 1},
        {"quill_callee", 0x8064, 1},
        {"__call_via_r3", 0x8068, 1},
        {"table", 0x9000, 2},
        {"$A1", 0x9000, 2},
        {"$A2", 0x9004, 2},
        {"_RW_Limit", 0x9008, 2},
        {"Image$$RO$$Limit", 0x806C, 3},
    };
    if (rw_limit) w.symbols.push_back({"Image$$RW$$Limit", kVeneers, 3});
    if (fallthrough) w.symbols.push_back({"$F1", 0x804C, 0});  // callee falls into stack_check
    return w.elf();
}

class CallGraph : public ProfileFixture {
  protected:
    ImageRecord *image = nullptr;
    int load(const std::vector<uint8_t> &bytes) { return Dbg_LoadImageCallGraph(state, save(bytes).c_str(), &image); }
    void poke(uint32_t address, uint32_t value) { fake.poke_word(address, value); }
};

class CallGraphNoSampling : public CallGraph {
  protected:
    void configure() override {
        profiling_target = false;
        CallGraph::configure();
    }
};

TEST_F(CallGraph, EverySiteTypeGetsItsVeneer) {
    ASSERT_EQ(load(call_image()), 0);
    const ProfileState *p = profile();
    ASSERT_EQ(p->map->count, 9u);

    // Zel calls: three calls of one function share one veneer; the loop
    // back to the function's start is left; condition and link bits stay.
    EXPECT_EQ(word(0x8000), zel_bl(0x8000, 0x9010));
    EXPECT_EQ(word(0x8004), zel_bl(0x8004, 0x9010));
    EXPECT_EQ(word(0x8008), zel_b(0x8008, 0x9010, 0x1B000000));
    EXPECT_EQ(word(0x800C), zel_b(0x800C, 0x8000));
    EXPECT_THAT(words(0x9010, 5), ElementsAre(0xE59FC008u, 0xE28CC001u, 0xE58FC000u, zel_b(0x901C, 0x8048), 0u));
    // The stack-extension call keeps the stack-limit instruction before it.
    EXPECT_EQ(word(0x8014), zel_bl(0x8014, 0x9024));
    EXPECT_THAT(words(0x9024, 6),
                ElementsAre(0xE59FC00Cu, 0xE28CC001u, 0xE58FC004u, 0xE24DC040u, zel_b(0x9034, 0x804C), 0u));
    // Indirect transfers become branches to veneers that load the caller index.
    EXPECT_EQ(word(0x8018), zel_b(0x8018, 0x903C));
    EXPECT_THAT(words(0x903C, 2), ElementsAre(0xE3A0C000u, 0xE1A0F003u));
    EXPECT_EQ(word(0x801C), zel_b(0x801C, 0x9044));
    EXPECT_THAT(words(0x9044, 7),
                ElementsAre(0xE92D1001u, 0xE31C0001u, 0xE3A0C000u, 0x08BD8001u, 0xE38F0001u, 0xE12FFF10u, 0xBD01BD01u));
    EXPECT_EQ(word(0x8020), zel_b(0x8020, 0x9060));
    EXPECT_THAT(words(0x9060, 5), ElementsAre(0xE59CC004u, 0xE58FC004u, 0xE3A0C000u, 0xE51FF004u, 0u));
    EXPECT_EQ(word(0x8024), kReturn);
    EXPECT_EQ(word(0x8028), 0xE12FFF1Eu);
    EXPECT_EQ(word(0x802C), zel_b(0x802C, 0x9074));
    EXPECT_THAT(words(0x9074, 2), ElementsAre(0xE3A0C000u, 0xE49DF004u));
    EXPECT_EQ(word(0x8030), 0xFA000004u) << "a BLX is left as it is";
    // A B out of the function is a call.
    EXPECT_EQ(word(0x8034), zel_b(0x8034, 0x907C));
    EXPECT_EQ(words(0x907C, 5)[3], zel_b(0x9088, 0x8050));
    // Another caller of the same function gets a veneer of its own.
    EXPECT_EQ(word(0x8040), zel_bl(0x8040, 0x9090));
    EXPECT_EQ(words(0x9090, 5)[3], zel_b(0x909C, 0x8048));

    // Quill: a BL pair, MOV lr, pc with BX r2, and a call through __call_via_r3.
    EXPECT_EQ(quill_bl_target(half(0x8054), half(0x8056), 0x8054), 0x90A4u);
    EXPECT_THAT(halves(0x90A4, 10),
                ElementsAre(0xB403, 0xA104, 0x6808, 0x3001, 0x6008, 0x4803, 0x4684, 0xBC03, 0x46E7, 0));
    EXPECT_THAT(words(0x90B8, 2), ElementsAre(0u, 0x8064u));
    EXPECT_EQ(quill_bl_target(half(0x8058), half(0x805A), 0x8058), 0x90C0u);
    EXPECT_THAT(halves(0x90C0, 6), ElementsAre(0xB401, 0x2000, 0x4684, 0xBC01, 0x4710, 0));
    EXPECT_EQ(quill_bl_target(half(0x805C), half(0x805E), 0x805C), 0x90CCu);
    EXPECT_THAT(halves(0x90CC, 6), ElementsAre(0xB401, 0x2000, 0x4684, 0xBC01, 0x4718, 0));
    EXPECT_EQ(half(0x8060), 0x46F7);

    // Entry veneers behind them: the marked address words lead there, a
    // Quill one with its bit; the word not marked stays.
    EXPECT_EQ(word(0x9000), 0x90D8u);
    EXPECT_THAT(words(0x90D8, 9), ElementsAre(0xE58F0014u, 0xE08F010Cu, 0xE590C014u, 0xE28CC001u, 0xE580C014u,
                                              0xE59F0000u, zel_b(0x90F0, 0x8050), 0u, 0u));
    EXPECT_EQ(word(0x9004), 0x90FDu);
    EXPECT_THAT(halves(0x90FC, 12), ElementsAre(0xB403, 0x4660, 0x0080, 0xA105, 0x1809, 0x6808, 0x3001, 0x6008, 0x4801,
                                                0x4684, 0xBC03, 0x46E7));
    EXPECT_THAT(words(0x9114, 2), ElementsAre(0x8064u, 0u));
    EXPECT_EQ(word(0x900C), 0x8050u);

    // The read-write limit moves past the veneers.
    EXPECT_EQ(word(0x9008), 0x911Cu);
    EXPECT_EQ(image->description.rw_limit, 0x911Cu);
    EXPECT_EQ(p->zel_caller_count, 1u);
    EXPECT_EQ(p->quill_caller_count, 1u);
    EXPECT_THAT(p->zel_callers, ElementsAre(ZelA));
    EXPECT_THAT(p->quill_callers, ElementsAre(QuillA));
    EXPECT_EQ(p->zel_entry_buffer.size(), 9u);
    EXPECT_EQ(p->quill_entry_buffer.size(), 8u);
}

TEST_F(CallGraph, VeneersGetTheirSymbolsInOrder) {
    ASSERT_EQ(load(call_image()), 0);
    using S = std::multimap<std::string, int>;
    EXPECT_EQ(symbols_at(0x9010), (S{{"$$", 0}, {"Image$$RW$$Limit", 2}}));
    EXPECT_EQ(symbols_at(0x9020), (S{{"x$litpool$", 2}}));
    EXPECT_EQ(symbols_at(0x9038), (S{{"x$litpool$", 2}}));
    EXPECT_EQ(symbols_at(0x905C), (S{{"$$", 1}}));
    EXPECT_EQ(symbols_at(0x9070), (S{{"x$litpool$", 2}}));
    EXPECT_EQ(symbols_at(0x90A4), (S{{"$$", 1}}));
    EXPECT_EQ(symbols_at(0x90B8), (S{{"x$litpool$", 2}}));
    EXPECT_EQ(symbols_at(0x8058), (S{{"$T", 1}})) << "MOV lr, pc marks Quill code";
    EXPECT_EQ(symbols_at(0x90F4), (S{{"x$litpool$", 2}}));
    EXPECT_EQ(symbols_at(0x9114), (S{{"x$litpool$", 2}}));
    ImageRecord *img = Dbg_CurrentImage(state);
    for (uint32_t i = 1; i < img->low_count; i++)
        ASSERT_LE(img->low_symbols[i - 1]->address, img->low_symbols[i]->address) << "sorted again";
}

TEST_F(CallGraph, CountersBecomeArcsInTheFile) {
    ASSERT_EQ(load(call_image()), 0);
    poke(0x9020, 3);  // zel_a -> callee, through the shared veneer
    poke(0x90A0, 2);  // zel_b -> callee
    poke(0x908C, 4);  // zel_a -> other_fn by B
    poke(0x90F8, 5);  // other_fn's entry veneer, caller index 0 (zel_a)
    poke(0x90B8, 1);  // quill_a -> quill_callee
    poke(0x9118, 6);  // quill_callee's entry veneer, caller index 0 (quill_a)
    poke(0x9038, 8);  // the stack-extension call: no record reads it
    fake.samples = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(Dbg_WriteProfile(state, path("cg.prf").c_str(), nullptr, nullptr), 0);
    const ProfileFile f = read_profile(path("cg.prf"));
    ASSERT_THAT(f.names(), ElementsAre("PR_HEAD", "PR_STRT", "PR_SYMT", "PR_SMPL", "PR_CNT"));
    EXPECT_EQ(f.chunks[0].offset, 92u);
    EXPECT_EQ(f.words("PR_HEAD")[3], 4u);
    using A = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_THAT(f.arcs(), ElementsAre(Pair(Callee, A{{ZelA, 3}, {ZelB, 2}}),
                                      Pair(StackCheck, A{{Callee, 5}}),  // the fall-through: all calls into callee
                                      Pair(OtherFn, A{{ZelA, 9}}), Pair(QuillCallee, A{{QuillA, 7}})));
    EXPECT_EQ(f.find("PR_CNT")->size, 4 * 8 + 5 * 8u);

    // Clearing zeroes every counter a record reads.
    ASSERT_EQ(Dbg_ProfileClear(state), 0);
    for (uint32_t a : {0x9020u, 0x90A0u, 0x908Cu, 0x90F8u, 0x90B8u, 0x9118u}) EXPECT_EQ(word(a), 0u) << a;
    ASSERT_EQ(Dbg_WriteProfile(state, path("zero.prf").c_str(), nullptr, nullptr), 0);
    EXPECT_THAT(read_profile(path("zero.prf")).arcs(), ElementsAre(Pair(StackCheck, A{{Callee, 0}})))
        << "a fall-through arc stays with no calls";
}

TEST_F(CallGraphNoSampling, AProfileBeforeAnyRunHasThreeChunks) {
    EXPECT_EQ(load(call_image(false)), ErrMess_InadequateTarget) << "the load is complete";
    EXPECT_EQ(word(0x9008), 0x911Cu);
    EXPECT_EQ(state->program_state, PS_Loaded);
    ASSERT_EQ(Dbg_WriteProfile(state, path("p").c_str(), nullptr, nullptr), 0);
    const ProfileFile f = read_profile(path("p"));
    ASSERT_THAT(f.names(), ElementsAre("PR_HEAD", "PR_STRT", "PR_SYMT"));
    EXPECT_EQ(f.chunks[0].offset, 60u);
    EXPECT_EQ(f.chunks[0].size, 24u);
    EXPECT_THAT(f.words("PR_HEAD"), ElementsAre(100u, 0u, 9u, 0u, 0u, 0u));
    EXPECT_EQ(profile()->map_sent, 0u);
}

TEST_F(CallGraph, AnImageWithoutItsLimitsCannotBeInstrumented) {
    EXPECT_EQ(load(call_image(true, false)), ErrMess_Profile_Cant_CallG);
    EXPECT_EQ(state->program_state, PS_Stopped);
    EXPECT_EQ(profile()->loading, 0u);
    EXPECT_EQ(Dbg_WriteProfile(state, path("p").c_str(), nullptr, nullptr), ErrMess_Profile_NotLoaded);
    // An ordinary load afterwards is reset as always.
    ImageRecord *plain = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, save(call_image()).c_str(), &plain), 0);
    EXPECT_EQ(word(0x8000), zel_bl(0x8000, 0x8048)) << "loaded as it is";
}

// 300 functions, each ending in an indirect transfer of its own.
std::vector<uint8_t> many_callers(int n) {
    ImageWriter w;
    Code c{0x8000, {}};
    for (int i = 0; i < n; i++) {
        w.symbols.push_back({"f" + std::to_string(i), c.here(), 0});
        c.word(kNop);
        c.word(0xE1A0F003);  // MOV pc, r3
    }
    const uint32_t end = c.here();
    w.segments.push_back({0x8000, c.bytes});
    w.segments.push_back({0x40000, std::vector<uint8_t>(4, 0), 0, true});
    w.symbols.push_back({"_RW_Limit", 0x40000, 2});
    w.symbols.push_back({"Image$$RO$$Limit", end, 3});
    w.symbols.push_back({"Image$$RW$$Limit", 0x40010, 3});
    return w.elf();
}

TEST_F(CallGraph, CallerIndexesPast256LoadInTwoInstructions) {
    ASSERT_EQ(load(many_callers(300)), 0);
    const ProfileState *p = profile();
    EXPECT_EQ(p->zel_caller_count, 300u);
    ASSERT_EQ(p->zel_callers.size(), 300u);
    EXPECT_EQ(p->zel_callers[299], 299);
    // 256 veneers of two words, then three words each.
    const uint32_t v255 = 0x40010 + 8 * 255, v256 = 0x40010 + 8 * 256, v299 = v256 + 12 * 43;
    EXPECT_THAT(words(v255, 2), ElementsAre(0xE3A0C0FFu, 0xE1A0F003u));
    EXPECT_THAT(words(v256, 3), ElementsAre(0xE3A0CC01u, 0xE1A0F003u, 0u));
    EXPECT_THAT(words(v299, 3), ElementsAre(0xE3A0C02Bu, 0xE38CCC01u, 0xE1A0F003u));
    EXPECT_EQ(word(0x8000 + 8 * 299 + 4), zel_b(0x8000 + 8 * 299 + 4, v299));
    EXPECT_EQ(p->zel_entry_buffer.size(), 308u);
    EXPECT_EQ(word(0x40000), v299 + 12);
}

TEST_F(CallGraph, APairSplitAcrossPiecesIsInstrumented) {
    ImageWriter w;
    Code c{0x8000, {}};
    for (int i = 0; i < 7; i++) c.half(0x46C0);
    auto pair = quill_bl(c.here(), 0x8020);  // the prefix is the last halfword of the first piece
    c.half(pair.first);
    c.half(pair.second);
    pair = quill_bl(c.here(), 0x8020);
    c.half(pair.first);
    c.half(pair.second);
    c.pad_to(0x8020);
    c.half(0x46F7);
    c.half(0x46C0);
    w.segments.push_back({0x8000, c.bytes});
    w.segments.push_back({0x9000, std::vector<uint8_t>(4, 0), 0, true});
    w.symbols = {{"qa", 0x8000, 1},
                 {"qb", 0x8020, 1},
                 {"_RW_Limit", 0x9000, 2},
                 {"Image$$RO$$Limit", 0x8024, 3},
                 {"Image$$RW$$Limit", kVeneers, 3}};
    state->agent->load_size = 16;
    ASSERT_EQ(load(w.elf()), 0);
    EXPECT_EQ(quill_bl_target(half(0x800E), half(0x8010), 0x800E), kVeneers);
    EXPECT_EQ(quill_bl_target(half(0x8012), half(0x8014), 0x8012), kVeneers) << "shared";
    EXPECT_THAT(halves(0x8000, 7), ElementsAreArray(std::vector<uint16_t>(7, 0x46C0)));
    EXPECT_EQ(half(0x8020), 0x46F7);
    EXPECT_EQ(word(kVeneers + 24), 0x8020u);
}

TEST_F(CallGraph, CallsWhoseVeneerIsOutOfReachAreLeft) {
    struct Case {
        uint32_t veneers;
        bool zel, quill;
    };
    for (const Case &k : {Case{0x600000, true, false}, Case{0x3000000, false, false}}) {
        ImageWriter w;
        Code c{0x8000, {}};
        c.word(zel_bl(c.here(), 0x8008));  // 8000 za
        c.word(kReturn);
        c.word(kReturn);  // 8008 zb
        c.word(kReturn);
        const auto pair = quill_bl(c.here(), 0x8014);  // 8010 qa
        c.half(pair.first);
        c.half(pair.second);
        c.half(0x46F7);  // 8014 qb
        c.half(0x46C0);
        w.segments.push_back({0x8000, c.bytes});
        w.segments.push_back({0x9000, std::vector<uint8_t>(4, 0), 0, true});
        w.symbols = {{"za", 0x8000, 0},
                     {"zb", 0x8008, 0},
                     {"qa", 0x8010, 1},
                     {"qb", 0x8014, 1},
                     {"_RW_Limit", 0x9000, 2},
                     {"Image$$RO$$Limit", 0x8018, 3},
                     {"Image$$RW$$Limit", k.veneers, 3}};
        fake.memory.clear();
        ASSERT_EQ(load(w.elf()), 0);
        EXPECT_EQ(word(0x8000), k.zel ? zel_bl(0x8000, k.veneers) : zel_bl(0x8000, 0x8008)) << std::hex << k.veneers;
        EXPECT_EQ(quill_bl_target(half(0x8010), half(0x8012), 0x8010), 0x8014u) << std::hex << k.veneers;
        EXPECT_EQ(profile()->sites.size(), k.zel ? 1u : 0u);
        EXPECT_EQ(word(0x9000), k.veneers + (k.zel ? 20 : 0));
    }
}

// Virtual tables: the loader's symbols have no such kind, so the test's
// writer marks the area before the first segment is walked.
int vtable_writer(ProcessorState *state, void *arg, uint32_t address, uint32_t count, FILE *file, uint8_t *buffer,
                  uint32_t size) {
    if (LowSymbol *s = Dbg_FindLowSymbol(nullptr, Dbg_CurrentImage(state), "vtbl", nullptr, nullptr))
        s->kind = LowKind_VTable;
    return Prof_InstrumentSection(state, arg, address, count, file, buffer, size);
}

TEST_F(CallGraph, VirtualTableBranchesGoThroughEntryVeneers) {
    ImageWriter w;
    Code c{0x8000, {}};
    c.word(kReturn);                  // 8000 method_a
    c.word(kReturn);                  // 8004 method_b
    c.word(zel_b(c.here(), 0x8000));  // 8008 vtbl
    c.word(zel_b(c.here(), 0x8004));
    c.word(zel_b(c.here(), 0x8008, 0x1A000000));  // a conditional B to the table itself
    c.word(zel_b(c.here(), 0x8000));              // method_a again
    c.word(kNop);
    w.segments.push_back({0x8000, c.bytes});
    w.segments.push_back({0x9000, std::vector<uint8_t>(4, 0), 0, true});
    w.symbols = {{"method_a", 0x8000, 0},  {"method_b", 0x8004, 0},         {"vtbl", 0x8008, 0},
                 {"_RW_Limit", 0x9000, 2}, {"Image$$RO$$Limit", 0x801C, 3}, {"Image$$RW$$Limit", kVeneers, 3}};
    CallGraphBuild build;
    Prof_BeginCallGraph(state, &build);
    ASSERT_EQ(Dbg_LoadImageWith(state, save(w.elf()).c_str(), &image, vtable_writer, &build), 0);
    ASSERT_EQ(Prof_FinishCallGraph(state, &build), 0);
    // method_a's entry veneer first (met first), then method_b's; each is
    // nine words with no indirect callers.
    const uint32_t a = kVeneers, b = kVeneers + 32;
    EXPECT_EQ(word(0x8008), zel_b(0x8008, a));
    EXPECT_EQ(word(0x800C), zel_b(0x800C, b));
    EXPECT_EQ(word(0x8014), zel_b(0x8014, a));
    EXPECT_EQ(word(0x8010), zel_b(0x8010, 0x8008, 0x1A000000)) << "not a function: left";
    EXPECT_EQ(words(a, 8)[6], zel_b(a + 24, 0x8000));
    EXPECT_EQ(words(b, 8)[6], zel_b(b + 24, 0x8004));
    EXPECT_EQ(word(0x9000), b + 32);
    const ProfileState *p = profile();
    ASSERT_EQ(p->records.size(), 2u);
    EXPECT_EQ(p->records[0].entry->references.size(), 2u);
}

}  // namespace
}  // namespace zeltest
