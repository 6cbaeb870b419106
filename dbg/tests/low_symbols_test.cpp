// Low-level symbols: sorting, classification, numbering, preference,
// lookups by name and pattern; the address hash table.
#include <gtest/gtest.h>

#include <map>

#include "dbg/image/address_hash.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/run_fixture.h"

namespace zeltest {
namespace {

// Gives each test an empty image named "prog" in the fixture's state. The tests add symbols in any
// order, call Dbg_SortLowSymbols once, and only then look at order, kinds, numbers or names, since
// the sort also classifies the symbols and drops some.
class LowSymbols : public RunFixture {
  protected:
    ImageRecord *image = nullptr;
    void SetUp() override {
        // The base set-up runs first because creating the image needs its state. If the assertion
        // below fails, gtest does not run the test body.
        RunFixture::SetUp();
        image = Dbg_CreateImage(state, "prog");
        ASSERT_NE(image, nullptr);
    }
    // ASSERT_EQ needs a function returning void, and on failure it leaves just this helper: the
    // calling test goes on.
    void add(const char *name, int kind, uint32_t address) {
        ASSERT_EQ(Dbg_AddLowSymbol(image, name, kind, address), 0);
    }
    std::vector<std::string> order() {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < image->low_count; i++) out.push_back(image->low_symbols[i]->name);
        return out;
    }
};

// Two symbols share each address, and the lookups choose differently between them. Sorting puts
// the plain name before the mapping symbol, even where "$T" was added first. The area lookup then
// takes the mapping symbol, whose size is the instruction unit (4 after "$a", 2 after "$T"), and
// the label lookup takes the plain name.
TEST_F(LowSymbols, PlainNamesFirstButMappingSymbolsPreferred) {
    add("$T", 1, 0x8010);
    add("qf", 1, 0x8010);
    add("start", 0, 0x8000);
    add("$a", 0, 0x8000);
    Dbg_SortLowSymbols(image);
    EXPECT_EQ(order(), (std::vector<std::string>{"start", "$a", "qf", "$T"}));
    EXPECT_STREQ(Dbg_AreaAtAddress(image, 0x8012).name, "$T");
    EXPECT_EQ(Dbg_AreaAtAddress(image, 0x8012).size, 2);
    EXPECT_STREQ(Dbg_AreaAtAddress(image, 0x8004).name, "$a");
    EXPECT_EQ(Dbg_AreaAtAddress(image, 0x8004).size, 4);
    EXPECT_STREQ(Dbg_LabelAtAddress(image, 0x8012).name, "qf");
    // Below the first symbol there is no area, which shows as a null name.
    EXPECT_EQ(Dbg_AreaAtAddress(image, 0x7FFF).name, nullptr);
    uint32_t address;
    const char *name;
    // Index 1 is "$a" after the sort. A mapping symbol still returns 0 here, but with address
    // 0xFFFFFFFF and an empty name in place of its own.
    ASSERT_EQ(Dbg_LowSymbolByIndex(image, 1, &address, &name), 0);
    EXPECT_EQ(address, 0xFFFFFFFFu);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(Dbg_FindLowSymbol(state, image, "$T", nullptr, nullptr), nullptr) << "mapping names are not hashed";
}

TEST_F(LowSymbols, RangeTablesAreOwnedByTheLatestTableAtAPlainSymbol) {
    add("proc_a", 0, 0x8000);
    add("$a", 0, 0x8040);  // a mapping symbol starts no procedure
    add("proc_b", 0, 0x8100);
    Dbg_SortLowSymbols(image);
    std::vector<FrameBaseTable *> made;
    // One start before any symbol, one on each of the three symbols, and one just behind proc_b.
    for (uint32_t start : {0x7000u, 0x8000u, 0x8040u, 0x8100u, 0x8104u}) {
        auto *table = static_cast<FrameBaseTable *>(Dbg_ImageAllocZero(image, sizeof(FrameBaseTable)));
        table->start = start;
        // This allocation is not the zeroing one, so the whole node is assigned below, its owner
        // included.
        auto *node = static_cast<RangeTableNode *>(Dbg_ImageAlloc(image, sizeof(RangeTableNode)));
        *node = {image->range_tables, nullptr, table};  // as the readers do: first on the list
        image->range_tables = node;
        made.push_back(table);
    }
    ImageLoadRecord record{};
    // Describing the image is the step that orders the range tables and sets their owners. The
    // list goes in with 0x8104 first, as each node was put at the head.
    ASSERT_EQ(Dbg_DescribeImage(state, image, &record), 0);
    std::vector<FrameBaseTable *> order, owners;
    for (RangeTableNode *n = image->range_tables; n; n = n->next) {
        order.push_back(n->table);
        owners.push_back(n->owner);
    }
    EXPECT_EQ(order, made);
    // 0x7000 has no plain symbol at or before it and so no owner. 0x8000 and 0x8100 start at plain
    // symbols and own themselves. 0x8040 has only "$a", so it belongs to the table at 0x8000, and
    // 0x8104 belongs to the one at 0x8100.
    EXPECT_EQ(owners, (std::vector<FrameBaseTable *>{nullptr, made[1], made[1], made[3], made[3]}));
}

TEST_F(LowSymbols, InstructionNumbersAcrossZelQuillAndAPool) {
    add("start", 0, 0x8000);  // 4 Zel instructions
    add("$T", 1, 0x8010);     // Quill from here
    add("qf", 1, 0x8010);
    add("x$litpool$1", 0, 0x8018);    // a pool in the Quill code
    add("x$litpool_e$1", 0, 0x801F);  // pool end, rounded up to even
    add("data", 2, 0x8030);
    add("$S", 0, 0x9000);  // dropped
    Dbg_SortLowSymbols(image);
    // Seven symbols were added; "$S" is gone after the sort.
    EXPECT_EQ(image->low_count, 6u);
    // The halfword after a "$T" shares the mapping symbol's number.
    EXPECT_EQ(Dbg_AddressToInstruction(image, 0x8012), Dbg_AddressToInstruction(image, 0x8010));
    // 0x8012 is left out because it shares its number with 0x8010, so it could neither raise the
    // number nor map back to itself. The rest covers words, then halfwords, the pool's words and
    // halfwords again.
    const uint32_t addresses[] = {0x8000, 0x8004, 0x800C, 0x8010, 0x8014, 0x8016, 0x8018, 0x801C, 0x8020, 0x8022};
    // Starting at -1 allows the first instruction to have number 0.
    int32_t previous = -1;
    for (uint32_t a : addresses) {
        const int32_t n = Dbg_AddressToInstruction(image, a);
        EXPECT_GT(n, previous) << std::hex << a;
        EXPECT_EQ(Dbg_InstructionToAddress(image, n), a) << std::hex << a;
        previous = n;
    }
    EXPECT_EQ(Dbg_AddressToInstruction(image, 0x8004) - Dbg_AddressToInstruction(image, 0x8000), 1);
    EXPECT_EQ(Dbg_InstructionCount(image, 0x8014, 0x8016), 1) << "Quill in 2-byte units";
    EXPECT_EQ(Dbg_InstructionCount(image, 0x8018, 0x801C), 1) << "the pool in words";
    EXPECT_EQ(Dbg_InstructionCount(image, 0x8020, 0x8022), 1) << "Quill again after the pool";
    EXPECT_EQ(Dbg_AreaAtAddress(image, 0x8020).size, 2);
}

TEST_F(LowSymbols, WithoutSymbolsInstructionsAreWords) {
    // With no symbols the unit is 4 bytes from address 0: number 5 is address 20, and 22 lies
    // inside that word, so it rounds down to 5.
    EXPECT_EQ(Dbg_InstructionToAddress(image, 5), 20u);
    EXPECT_EQ(Dbg_AddressToInstruction(image, 22), 5);
}

// The kind passed to Dbg_AddLowSymbol is only a starting point. The pool's start is added as 1 and
// becomes data by its name. The pool's end and "after$$Limit" are added as 0 and become Quill,
// because "qf" was the last code symbol before them.
TEST_F(LowSymbols, KindsFromClassificationAndNumbering) {
    add("start", 0, 0x8000);
    add("Image$$RO$$Base", 0, 0x8000);  // a continuation: takes the last code kind
    add("qf", 1, 0x8010);
    add("x$litpool$1", 1, 0x8018);    // a pool: data
    add("x$litpool_e$1", 0, 0x801F);  // its end: back to the code kind
    add("after$$Limit", 0, 0x8040);
    add("table", 2, 0x8050);
    Dbg_SortLowSymbols(image);
    std::map<std::string, int> kinds;
    for (uint32_t i = 0; i < image->low_count; i++) kinds[image->low_symbols[i]->name] = image->low_symbols[i]->kind;
    EXPECT_EQ(kinds["start"], LowKind_Zel);
    EXPECT_EQ(kinds["Image$$RO$$Base"], LowKind_Zel);
    EXPECT_EQ(kinds["qf"], LowKind_Quill);
    EXPECT_EQ(kinds["x$litpool$1"], LowKind_Data);
    EXPECT_EQ(kinds["x$litpool_e$1"], LowKind_Quill);
    EXPECT_EQ(kinds["after$$Limit"], LowKind_Quill);
    EXPECT_EQ(kinds["table"], LowKind_Data);
    // A name with "$$" inside is hashed and can be found, unlike the mapping symbols.
    EXPECT_EQ(Dbg_FindLowSymbol(state, image, "Image$$RO$$Base", nullptr, nullptr)->address, 0x8000u);
}

TEST_F(LowSymbols, NearestNamesAndPatterns) {
    add("start", 0, 0x8000);
    add("Image$$RO$$Base", 0, 0x8000);
    add("$a", 0, 0x8000);
    add("helper", 0, 0x8100);
    add("help$$DbgOffset", 0, 0x40);
    Dbg_SortLowSymbols(image);
    uint32_t at = 0;
    ImageRecord *owner = nullptr;
    int kind = -1;
    // 0x80FF is the last byte before "helper", so the answer comes from the three symbols at
    // 0x8000. With 0 as the last argument the plain name wins, with 1 the mapping symbol.
    EXPECT_STREQ(Dbg_NearestLowSymbol(state, 0x80FF, &at, &owner, &kind, 0), "start");
    EXPECT_EQ(at, 0x8000u);
    EXPECT_EQ(owner, image);
    EXPECT_STREQ(Dbg_NearestLowSymbol(state, 0x80FF, &at, &owner, &kind, 1), "$a");
    // The lowest symbol is at 0x40, so nothing lies at or below 0x10. The symbol offset that
    // follows then has no name and the address itself as its offset.
    EXPECT_EQ(Dbg_NearestLowSymbol(state, 0x10, &at, &owner, &kind, 0), nullptr);
    SymbolOffset so{};
    Dbg_AddressToSymbolOffset(state, 0x10, &so, &kind, 0);
    EXPECT_EQ(so.name, nullptr);
    EXPECT_EQ(so.offset, 0x10u);

    std::vector<std::string> seen;
    // The lambda captures nothing, so that it converts to a plain function pointer; the vector
    // travels through arg instead.
    auto collect = [](ProcessorState *, const char *name, int, uint32_t, void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(name);
        return 0;
    };
    // '$' stands for itself in a pattern and is no end-of-line anchor.
    Dbg_ForEachLowSymbol(state, "*$$DbgOffset", collect, &seen);
    EXPECT_EQ(seen, std::vector<std::string>{"help$$DbgOffset"});
    seen.clear();
    // Each '?' takes exactly one character, so the longer "help$$DbgOffset" does not match.
    Dbg_ForEachLowSymbol(state, "help??", collect, &seen);
    EXPECT_EQ(seen, std::vector<std::string>{"helper"});
    seen.clear();
    Dbg_ForEachLowSymbol(state, "", collect, &seen);
    // Five symbols were added, and "$a" is not hashed.
    EXPECT_EQ(seen.size(), 4u) << "every hashed name";
}

TEST_F(LowSymbols, PatternWalksVisitBucketByBucketEachChainFromItsHead) {
    // Names with a '$' go to the end of their chain, the others to its head.
    for (int i = 0; i < 3000; i++) {
        add(("f" + std::to_string(i)).c_str(), 0, 0x8000 + 4 * i);
        // Adds 60 names with a '$' between the 3000 plain ones, so both kinds of insertion are
        // mixed.
        if (i % 50 == 0) add(("s" + std::to_string(i) + "$$Base").c_str(), 0, 0x8000 + 4 * i);
    }
    Dbg_SortLowSymbols(image);
    auto collect = [](ProcessorState *, const char *name, int, uint32_t, void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(name);
        return 0;
    };
    // A few matches and many: both in the order of the chains.
    for (const char *pattern : {"s*$$Base", "f1*", "f*"}) {
        std::vector<std::string> chains, seen;
        // The expected list comes from walking the image's chains directly with the same matcher.
        // What is tested here is therefore the order of the visits, not the matching.
        RegexAutomaton *a = Dbg_CompileLowSymbolPattern(pattern);
        for (unsigned b = 0; b < LowNameBuckets; b++)
            for (LowSymbolNode *n = image->low_names[b]; n; n = n->next)
                if (Dbg_LowSymbolPatternMatches(a, n->symbol.name)) chains.push_back(n->symbol.name);
        Regex_Free(a);
        Dbg_ForEachLowSymbol(state, pattern, collect, &seen);
        // Keeps two empty lists from passing as equal. The patterns match 60, 1111 and 3000 names.
        EXPECT_GT(seen.size(), 10u) << pattern;
        EXPECT_EQ(seen, chains) << pattern;
    }
}

TEST_F(LowSymbols, PatternWalksSelectWhatTheAutomatonMatches) {
    // Every pattern of up to four of a, b, '*' and '?' on every name of up
    // to four of a and b, and the patterns at the automaton's size limit.
    std::vector<std::string> patterns = {""}, names = {""};
    for (int length = 0; length < 4; ++length) {
        // The sizes are taken before the loops append, so a round extends only strings of the
        // current length and ends. Four rounds give 341 patterns and 31 names, the empty ones
        // included.
        const size_t p_end = patterns.size(), n_end = names.size();
        for (size_t i = 0; i < p_end; ++i)
            for (char c : {'a', 'b', '*', '?'})
                if (patterns[i].size() == size_t(length)) patterns.push_back(patterns[i] + c);
        for (size_t i = 0; i < n_end; ++i)
            for (char c : {'a', 'b'})
                if (names[i].size() == size_t(length)) names.push_back(names[i] + c);
    }
    // Starts at 1 to leave out the empty name.
    for (size_t i = 1; i < names.size(); i++) add(names[i].c_str(), 0, 0x8000 + 4 * uint32_t(i));
    // Names long enough to be matched by the long patterns below. They may share one address, as
    // the walk goes by name.
    for (int n : {250, 251, 252, 253}) {
        names.push_back(std::string(size_t(n), 'a'));
        add(names.back().c_str(), 0, 0x9000);
    }
    for (const char *p : {"*", "?*", "a*"})
        for (int n : {248, 249, 250, 251, 252, 253}) patterns.push_back(p + std::string(size_t(n), 'a'));
    for (int n : {83, 84, 85}) patterns.push_back(std::string(size_t(n), '*'));
    Dbg_SortLowSymbols(image);
    auto collect = [](ProcessorState *, const char *name, int, uint32_t, void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(name);
        return 0;
    };
    int refused = 0;
    for (const std::string &pattern : patterns) {
        // An empty pattern selects every hashed name without matching, so it cannot be compared
        // with the automaton.
        if (pattern.empty()) continue;
        std::vector<std::string> chains, seen;
        RegexAutomaton *a = Dbg_CompileLowSymbolPattern(pattern.c_str());
        refused += !a;
        // A refused pattern has no automaton. The expected list then stays empty, and the walk
        // must deliver nothing either.
        for (unsigned b = 0; a && b < LowNameBuckets; b++)
            for (LowSymbolNode *n = image->low_names[b]; n; n = n->next)
                if (Dbg_LowSymbolPatternMatches(a, n->symbol.name)) chains.push_back(n->symbol.name);
        Regex_Free(a);
        Dbg_ForEachLowSymbol(state, pattern.c_str(), collect, &seen);
        ASSERT_EQ(seen, chains) << pattern;
    }
    // Shows that the long patterns really went past the size limit; otherwise the refusal path
    // would not have been tested.
    EXPECT_GT(refused, 0);
}

TEST(PatternMatch, WholeNameCaseSensitive) {
    // The less obvious rows: '*' also matches nothing while '?' needs a character, and "*x" on
    // "axbx" has to run past the first 'x' to reach the end of the name.
    const struct {
        const char *pattern, *name;
        int match;
    } cases[] = {
        {"Load$$*$$Base", "Load$$ER_RO$$Base", 1},
        {"Load$$*$$Base", "Load$$ER_RO$$Limit", 0},
        {"a?c", "abc", 1},
        {"a?c", "abbc", 0},
        {"*", "", 1},
        {"abc", "ABC", 0},
        {"*x", "axbx", 1},
        {"a*", "b", 0},
        {"?", "", 0},
    };
    for (const auto &c : cases) {
        RegexAutomaton *a = Dbg_CompileLowSymbolPattern(c.pattern);
        EXPECT_EQ(Dbg_LowSymbolPatternMatches(a, c.name), c.match) << c.pattern << " " << c.name;
        Regex_Free(a);
    }
}

TEST(AddressHash, BucketsIterationAndDuplicates) {
    AddressHash *t = AddrHash_Create(5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(AddrHash_Bucket(t, 0x10), 1u);
    // The bucket fits the low 16 bits of the key modulo the count: 16 % 5 is 1, whereas the whole
    // key 0x10010 would give 2.
    EXPECT_EQ(AddrHash_Bucket(t, 0x10010), 1u);
    AddressHashIterator it;
    // On an empty table First returns 0, and Next leaves key and value untouched, as the 99 shows.
    EXPECT_EQ(AddrHash_First(t, &it), 0);
    uint32_t key = 99;
    void *value = nullptr;
    EXPECT_EQ(AddrHash_Next(&it, &key, &value), 0);
    EXPECT_EQ(key, 99u) << "nothing delivered";

    int a = 1, b = 2, c = 3;
    ASSERT_EQ(AddrHash_Insert(t, 0x00, &a), 1);  // bucket 0
    ASSERT_EQ(AddrHash_Insert(t, 0x40, &b), 1);  // bucket 4
    ASSERT_EQ(AddrHash_Insert(t, 0x40, &c), 1);  // a second node of the key
    // Inserting a key again adds a node instead of replacing the old one, and the lookup finds the
    // newest.
    EXPECT_EQ(AddrHash_Lookup(t, 0x40), &c);
    EXPECT_EQ(AddrHash_FindNode(t, 0x41), nullptr);
    ASSERT_EQ(AddrHash_First(t, &it), 1);
    std::vector<void *> values;
    int more = 1;
    for (int i = 0; i < 3; i++) {
        more = AddrHash_Next(&it, &key, &value);
        values.push_back(value);
        // Next returns whether more entries follow, not whether it delivered one. The third call
        // returns 0 but still hands over the last entry, so a loop must use the value before
        // testing the result.
        EXPECT_EQ(more, i < 2 ? 1 : 0);
    }
    // Buckets come in ascending order, and within bucket 4 the newer node is first.
    EXPECT_EQ(values, (std::vector<void *>{&a, &c, &b}));
    AddrHash_Destroy(t);
    EXPECT_EQ(AddrHash_Create(65536), nullptr) << "the count is taken modulo 65536";
}

}  // namespace
}  // namespace zeltest

namespace zeltest {
namespace {

using FileEntries = LowSymbols;

// The steps build on each other: the entry starts without line data, is found again by name, takes
// the first line data itself, and only the next unit with line data makes a new entry. The type is
// an alias of the LowSymbols fixture, so the tests get a suite name of their own.
TEST_F(FileEntries, OneEntryPerUnitThatBringsLineData) {
    FileEntry *a = Dbg_FindFileEntry(image, "src/main.c", 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ops, &Dbg_NoLineDataOps);
    EXPECT_STREQ(a->name + a->leaf_offset, "main.c");
    EXPECT_EQ(Dbg_FindFileEntry(image, a->name, 0, 0), a) << "found again without line data";
    FileEntry *b = Dbg_FindFileEntry(image, a->name, 16, 0);
    EXPECT_EQ(b, a) << "the entry takes the first line data";
    ASSERT_NE(b->line_data, nullptr);
    FileEntry *c = Dbg_FindFileEntry(image, a->name, 16, 1);
    EXPECT_NE(c, a) << "a second unit with line data gets its own entry";
    // A new entry goes to the head of the image's file list.
    EXPECT_EQ(image->files, c);
    FileEntry *angle = Dbg_NewFileEntry(image, "<stdin>");
    EXPECT_STREQ(angle->name, "<stdin>");
    // A name in angle brackets has no directory part, so its leaf starts at 0.
    EXPECT_EQ(angle->leaf_offset, 0);
    LinePosition p{};
    uint32_t address = 0;
    // Line queries go through the entry's ops table. No lines were recorded, so the lookup reports
    // an error and HoldsLine answers 0.
    EXPECT_EQ(a->ops->LineToAddress(state, a, &p, &address), ErrMess_LineNotFound);
    EXPECT_EQ(a->ops->HoldsLine(state, a, 1), 0);
}

TEST(SourceKindName, LeafWithoutDirectoriesOrSuffix) {
    char buffer[256];
    EXPECT_STREQ(Dbg_SourceKindName("dir/sub/prog.c", 14, buffer), "prog");
    // The length limits what is read: 6 covers "prog.c", and the text behind it must not affect
    // the result.
    EXPECT_STREQ(Dbg_SourceKindName("prog.c-and-more", 6, buffer), "prog");
    EXPECT_STREQ(Dbg_SourceKindName("unit", 4, buffer), "unit");
}

}  // namespace
}  // namespace zeltest
