// The format handlers on files from the image writer and from zellink:
// KEX headers, region chains and debug areas, ELF segment merging, and
// the failure codes of damaged files.
#include <gtest/gtest.h>

#include <fstream>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/image_writer.h"
#include "dbg/tests/run_fixture.h"
#include "standins/zellink/tests/link_fixture.h"

namespace zeltest {
namespace {

// Records the section lists each reader is handed.
struct Recorded {
    // One list for each slot of DebugReaderTable. An entry reads name@offset+length, in the order
    // the reader met the sections: 40 bytes at file offset 192 give "WIKAREA@192+40".
    std::vector<std::string> lists[3];
    // Counted apart from the lists, since a reader called with an empty list would leave no entry
    // there.
    int calls[3] = {};
};
// The reader table holds plain functions, which cannot carry a fixture with them, so the recorders
// reach the running test's record through this pointer. It is set in SetUp and null again after
// TearDown.
Recorded *recorded = nullptr;

// A reader is not told which slot it was called from, so the slot is a template argument and each
// slot gets its own function.
template <int N>
int record_reader(ProcessorState *, FILE *, ImageRecord *, DebugSectionRef *list, DebugReadContext *) {
    // Counted before the walk, so that a call with a null list shows too.
    recorded->calls[N]++;
    for (; list; list = list->next)
        recorded->lists[N].push_back((list->name ? list->name : "<unnamed>") + std::string("@") +
                                     std::to_string(list->offset) + "+" + std::to_string(list->length));
    return 0;
}

// Swaps the debug readers for recorders, so a test sees how a handler sorts its sections without
// real debug data being parsed. Images are built in memory, saved to a temporary directory and
// loaded through the public entry point.
class ImageFormats : public RunFixture {
  protected:
    std::string dir;
    Recorded seen;
    // The table's own readers, kept for TearDown. The table is global, so recorders left in it
    // would be called by later tests of the same process.
    DebugReader real[3] = {};

    void SetUp() override {
        RunFixture::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/image_format_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        recorded = &seen;
        // The copy must come before the three assignments below, or the recorders themselves would
        // be saved as the real readers.
        std::copy(std::begin(DebugReaderTable), std::end(DebugReaderTable), real);
        DebugReaderTable[0] = record_reader<0>;
        DebugReaderTable[1] = record_reader<1>;
        DebugReaderTable[2] = record_reader<2>;
    }
    void TearDown() override {
        std::copy(std::begin(real), std::end(real), DebugReaderTable);
        // Cleared only after the real readers are back, so no recorder in the table can meet a
        // null pointer.
        recorded = nullptr;
        RunFixture::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::string save(const std::vector<uint8_t> &bytes, const char *name = "image") {
        const std::string path = dir + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when the path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        return path;
    }
    // Saves under the same file name on each call, so a second load in one test replaces the first
    // file. Callers that only want the code leave the second argument out.
    int load(const std::vector<uint8_t> &bytes, ImageRecord **image = nullptr) {
        ImageRecord *dummy;
        return Dbg_LoadImage(state, save(bytes).c_str(), image ? image : &dummy);
    }
    // Bytes the target never received read as 0xEE, so a gap in a load shows up as a difference
    // instead of stopping the test.
    std::vector<uint8_t> memory(uint32_t address, uint32_t n) {
        std::vector<uint8_t> out;
        // count comes first because indexing the map would insert the missing address and change
        // what the target seems to hold.
        for (uint32_t i = 0; i < n; i++)
            out.push_back(fake.memory.count(address + i) ? fake.memory[address + i] : 0xEE);
        return out;
    }
};

// Counts up from the first value and wraps at 256: filled(0x200, 1) holds 0 at index 0xFF and 1
// again at 0x100. Different first values tell the parts of an image apart.
std::vector<uint8_t> filled(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(first + i);
    return v;
}

TEST_F(ImageFormats, KexWithoutHeaderInImageAndItsRegionChain) {
    ImageWriter w;
    // The top byte is not 0xEB, so the writer puts the 128-byte header before the image and the
    // read-only part starts at file offset 128.
    w.entry_word = 0x100;
    w.ro = filled(0x200, 1);
    w.rw = filled(8, 0x80);
    w.zero_size = 16;
    w.regions = {{0x20000, filled(12, 0x40)}, {0x30000, filled(4, 0x60)}};
    // Drops what the fixture's setup logged, so that the first write found below belongs to this
    // load.
    fake.log.clear();
    ImageRecord *image = nullptr;
    ASSERT_EQ(load(w.kex(), &image), 0);
    // The read-write part follows the read-only part without a gap: 0x200 + 8 bytes from 0x8000.
    EXPECT_EQ(memory(0x8000, 0x208), [&] {
        auto v = w.ro;
        ImageWriter::append(v, w.rw);
        return v;
    }());
    EXPECT_EQ(memory(0x20000, 12), w.regions[0].bytes);
    EXPECT_EQ(memory(0x30000, 4), w.regions[1].bytes);
    const ImageDescription *d = Dbg_ImageDescription(image);
    EXPECT_EQ(d->header_in_image, 0u);
    EXPECT_EQ(d->ro_base, 0x8000u);
    EXPECT_EQ(d->ro_limit, 0x8200u);
    EXPECT_EQ(d->rw_base, 0x8200u);
    // 0x8200 plus the 8 bytes of rw. The 16 bytes of zero_size are not counted in this limit.
    EXPECT_EQ(d->rw_limit, 0x8208u);
    // Without symbols every segment off the limits is a region, newest first.
    ASSERT_EQ(d->region_count, 3u);
    // Extra regions are written last in the chain first, then the image.
    std::vector<std::string> writes;
    // rfind with position 0 tests for a prefix only, so lines that mention a write further on are
    // not taken.
    for (const std::string &line : fake.log)
        if (line.rfind("Write", 0) == 0) writes.push_back(line);
    // At least three, one for each region and one for the image; a handler may split a part into
    // several writes.
    ASSERT_GE(writes.size(), 3u);
    EXPECT_NE(writes.front().find("30000"), std::string::npos) << writes.front();
    EXPECT_EQ(seen.calls[0], 0) << "no debug area: no reader";
}

TEST_F(ImageFormats, KexEntryBranchPutsTheHeaderInTheImage) {
    ImageWriter w;
    // A top byte of 0xEB makes the writer lay the header over the image's first 128 bytes, and the
    // handler reports the same from this word.
    w.entry_word = 0xEB00000C;
    w.ro = filled(0x100, 0);
    ImageRecord *image = nullptr;
    ASSERT_EQ(load(w.kex(), &image), 0);
    EXPECT_EQ(Dbg_ImageDescription(image)->header_in_image, 1u);
    // Only the bytes from 0x80 on are compared: below that the file holds header fields in places
    // where ro had its own bytes. File bytes 128 to 255 belong at 0x8080 to 0x80FF.
    EXPECT_EQ(memory(0x8000 + 0x80, 0x80), std::vector<uint8_t>(w.ro.begin() + 0x80, w.ro.end()));
}

TEST_F(ImageFormats, KexDebugAreaSectionsSortedToTheirReaders) {
    ImageWriter w;
    w.entry_word = 0;
    w.ro = filled(0x40, 0);
    // The last number is the writer's kind, and the lookups below expect a low-level kind for
    // three of them. The value 0x23 is absolute, not a place in the image.
    w.symbols = {{"start", 0x8000, 0}, {"qf", 0x8020, 1}, {"table", 0x8030, 2}, {"swi", 0x23, 3}};
    // The order here is the order in the file, not that of the readers: .debug_info lies second
    // but goes to slot 2, and .line lies third but goes to slot 1.
    w.debug = {{"WIKAREA", filled(40, 0)}, {".debug_info", filled(20, 0)}, {".line", filled(8, 0)}};
    ImageRecord *image = nullptr;
    ASSERT_EQ(load(w.kex(), &image), 0);
    int kind = -1;
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "qf", &kind, nullptr), nullptr);
    EXPECT_EQ(kind, LowKind_Quill);
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "table", &kind, nullptr), nullptr);
    EXPECT_EQ(kind, LowKind_Data);
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "swi", &kind, nullptr), nullptr);
    EXPECT_EQ(kind, LowKind_Absolute);
    // File offset of the debug area: 128 bytes of header and 64 of code make 192. The sections
    // need no padding, so they start at 192, 192 + 40 = 232 and 232 + 20 = 252.
    const uint32_t area = 128 + 0x40;
    EXPECT_EQ(seen.lists[0], std::vector<std::string>{"WIKAREA@" + std::to_string(area) + "+40"});
    EXPECT_EQ(seen.lists[1], std::vector<std::string>{".line@" + std::to_string(area + 60) + "+8"});
    EXPECT_EQ(seen.lists[2], std::vector<std::string>{".debug_info@" + std::to_string(area + 40) + "+20"});
    // One call for each reader, with its whole list, and not one call for each section.
    for (int c : seen.calls) EXPECT_EQ(c, 1);
}

TEST_F(ImageFormats, KexDebugAreaWithoutTableIsOneWikArea) {
    ImageWriter w;
    w.ro = filled(0x40, 0);
    // With neither symbols nor named sections the writer stores these bytes as the whole area and
    // gives a table size of 0.
    w.unnamed_debug = filled(64, 0);
    ASSERT_EQ(load(w.kex()), 0);
    // The section reaches the reader with a null name, which the recorder spells "<unnamed>". It
    // covers the whole area, 64 bytes from offset 192.
    EXPECT_EQ(seen.lists[0], std::vector<std::string>{"<unnamed>@" + std::to_string(128 + 0x40) + "+64"});
    EXPECT_EQ(seen.calls[1] + seen.calls[2], 0);
}

TEST_F(ImageFormats, ElfSegmentsMergeAndRegionsWithoutSymbols) {
    ImageWriter w;
    // The first segment's 0x20 bytes are a multiple of 4, so the writer adds no padding and the
    // second follows at once in the file as well as in memory. The 8 are zero bytes that exist
    // only in memory.
    w.segments = {{0x8000, filled(0x20, 0)}, {0x8020, filled(0x10, 0x50), 8, true}};
    ImageRecord *image = nullptr;
    ASSERT_EQ(load(w.elf(), &image), 0);
    const ImageDescription *d = Dbg_ImageDescription(image);
    EXPECT_EQ(d->ro_base, 0x8000u);
    EXPECT_EQ(d->ro_limit, 0x8020u);
    EXPECT_EQ(d->rw_base, 0x8020u);
    // 0x8020 + 0x10 bytes from the file + 8 zero bytes. The ELF limit takes in the
    // zero-initialised part, where the KEX test above leaves it out.
    EXPECT_EQ(d->rw_limit, 0x8038u);
    // Adjacent in the file and memory: one segment, one region for it.
    ASSERT_EQ(d->region_count, 1u);
    EXPECT_EQ(d->regions[0].start, 0x8000u);
    EXPECT_EQ(d->regions[0].end, 0x8038u);
    EXPECT_EQ(memory(0x8020, 0x10), w.segments[1].bytes);
}

TEST_F(ImageFormats, ElfSectionsByNameAndSymbolKinds) {
    ImageWriter w;
    w.segments = {{0x8000, filled(0x20, 0)}};
    // The Image$$ER symbols describe a region of 0x100 bytes, larger than the segment's 0x20, so
    // the region checked at the end can only come from the symbols.
    w.symbols = {{"start", 0x8000, 0},
                 {"qf", 0x8010, 1},
                 {"tab", 0x8018, 2},
                 {"n", 5, 3},
                 {"Load$$ER$$Base", 0x8000, 3},
                 {"Image$$ER$$Base", 0x8000, 3},
                 {"Image$$ER$$Length", 0x100, 3}};
    // One section for each reader and one for none: DEBUG_AREA goes to slot 0, .debug to slot 1
    // and .debug_abbrev to slot 2.
    w.sections = {{".debug_aranges", 0, filled(4, 0)},
                  {"DEBUG_AREA", 0x40000000, filled(8, 0)},
                  {".debug_abbrev", 0, filled(4, 0)},
                  {".debug", 0, filled(4, 0)}};
    ImageRecord *image = nullptr;
    ASSERT_EQ(load(w.elf(), &image), 0);
    EXPECT_EQ(seen.lists[0].size(), 1u);
    // Only the name is compared; the offset depends on how the writer lays out the file.
    EXPECT_EQ(seen.lists[0][0].rfind("DEBUG_AREA@", 0), 0u);
    EXPECT_EQ(seen.lists[1].size(), 1u);
    ASSERT_EQ(seen.lists[2].size(), 1u) << ".debug_aranges is ignored";
    EXPECT_EQ(seen.lists[2][0].rfind(".debug_abbrev@", 0), 0u);
    int kind = -1;
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "qf", &kind, nullptr), nullptr);
    EXPECT_EQ(kind, LowKind_Quill);
    const ImageDescription *d = Dbg_ImageDescription(image);
    ASSERT_EQ(d->region_count, 1u);
    EXPECT_EQ(d->regions[0].start, 0x8000u);
    // 0x8000 + the length 0x100 from the symbols. The segment alone would end at 0x8020.
    EXPECT_EQ(d->regions[0].end, 0x8100u);
}

// Functions of Quill code carry bit 0 of their value, as the processor's
// ELF convention writes them: the code is at the even address below.
TEST_F(ImageFormats, ElfFunctionsOfOddValueAreQuillCodeAtTheEvenAddress) {
    ImageWriter w;
    w.segments = {{0x8000, filled(0x20, 0)}};
    // Kind 5 writes 0x8010 as 0x8011 with the type of an ordinary function, so the odd value is
    // the one sign of Quill code. The even neighbours must stay Zel code.
    w.symbols = {{"main", 0x8000, 0}, {"qf", 0x8010, 5}, {"after", 0x8018, 0}};
    ImageRecord *image = nullptr;
    ASSERT_EQ(load(w.elf(), &image), 0);
    const struct {
        const char *name;
        int kind;
        uint32_t address;
    } cases[] = {{"main", LowKind_Zel, 0x8000}, {"qf", LowKind_Quill, 0x8010}, {"after", LowKind_Zel, 0x8018}};
    for (const auto &c : cases) {
        int kind = -1;
        uint32_t address = 0;
        ASSERT_NE(Dbg_FindLowSymbol(state, image, c.name, &kind, &address), nullptr) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
    }
    // The procedure's entry is named after it, not after the one before.
    uint32_t at = 0;
    // Had the value been kept as 0x8011, the closest symbol not above 0x8010 would be main at
    // 0x8000.
    const char *name = Dbg_NearestLowSymbol(state, 0x8010, &at, nullptr, nullptr, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "qf");
    EXPECT_EQ(at, 0x8010u);
}

// Labels without a type, as many linkers write them, are code or data by
// the section that holds them; the markers between code and data are none.
TEST_F(ImageFormats, ElfSymbolsWithoutATypeTakeTheirSectionsKind) {
    ImageWriter w;
    w.segments = {{0x8000, filled(0x20, 0)}};
    // The flags follow the ELF standard: 6 is allocated and executable, 3 is allocated and
    // writable. Section 0 is the null section, so .text is 1 and .data is 2.
    w.sections = {{".text", 6, filled(4, 0)}, {".data", 3, filled(4, 0)}};
    // The fourth field is the section index. The odd value of qlabel makes it Quill code within
    // the code section, and index 0 makes the last symbol undefined.
    w.symbols = {{"_start", 0x8000, 4, 1}, {"qlabel", 0x8011, 4, 1}, {"table", 0x9000, 4, 2},
                 {"$a", 0x8000, 4, 1},     {"$d.1", 0x9000, 4, 2},   {"undefined", 0, 4, 0}};
    ImageRecord *image = nullptr;
    ASSERT_EQ(load(w.elf(), &image), 0);
    const struct {
        const char *name;
        int kind;  // -1: not a low-level symbol
    } cases[] = {{"_start", LowKind_Zel}, {"qlabel", LowKind_Quill}, {"table", LowKind_Data}, {"$a", -1}, {"$d.1", -1},
                 {"undefined", -1}};
    for (const auto &c : cases) {
        int kind = -1;
        const bool found = Dbg_FindLowSymbol(state, image, c.name, &kind, nullptr) != nullptr;
        // Checks both ways: a kind of -1 demands that the lookup finds nothing, so markers that
        // slip in fail as well as labels that go missing.
        EXPECT_EQ(found, c.kind >= 0) << c.name;
        if (found) {
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
}

TEST_F(ImageFormats, DamagedImagesGiveTheirCodes) {
    // Builds a small good ELF image and lets the case alter the record before it is written, so
    // each file has one fault and the code can be traced to it.
    auto elf = [](auto damage) {
        ImageWriter w;
        w.segments = {{0x8000, filled(0x20, 0)}};
        w.symbols = {{"start", 0x8000, 0}};
        damage(w);
        return w.elf();
    };
    // As above for KEX. Two regions give the looping chain something to loop over, and the named
    // section gives drop_limit a $$Limit to leave out.
    auto kex = [](auto damage) {
        ImageWriter w;
        w.ro = filled(0x40, 0);
        w.regions = {{0x20000, filled(4, 0)}, {0x30000, filled(4, 0)}};
        w.symbols = {{"start", 0x8000, 0}};
        w.debug = {{"code", filled(8, 0)}};
        damage(w);
        return w.kex();
    };
    // The cuts fall in chosen places: 40 ends inside the 52-byte ELF header, 60 inside the program
    // header that follows it, and 100 inside the 128-byte KEX header.
    const struct {
        const char *what;
        std::vector<uint8_t> file;
        int code;
    } cases[] = {
        {"elf short header", elf([](ImageWriter &w) { w.cut = 40; }), ErrMess_BadKEX},
        {"elf class 2", elf([](ImageWriter &w) { w.elf_class = 2; }), ErrMess_BadKEX},
        {"elf machine", elf([](ImageWriter &w) { w.machine = 41; }), ErrMess_BadKEX},
        {"elf other byte order", elf([](ImageWriter &w) { w.elf_data = 2; }), ErrMess_WrongByteSex},
        {"elf bad e_shstrndx", elf([](ImageWriter &w) { w.bad_shstrndx = true; }), ErrMess_BadKEX},
        {"elf symbol name outside", elf([](ImageWriter &w) { w.symbol_name_outside = true; }), ErrMess_BadKEX},
        {"elf names past the file", elf([](ImageWriter &w) { w.section_past_file = true; }), ErrMess_FileTooShort},
        {"elf program headers cut", elf([](ImageWriter &w) { w.cut = 60; }), ErrMess_FileTooShort},
        // A size past the file, with or without wrapping the sum of the two.
        {"elf second segment's file size 0xFFFFFFFF", elf([](ImageWriter &w) {
             // This segment's bytes lie at offset 0x94 (52 + 2 * 32 + 0x20). In 32 bits 0x94 +
             // 0xFFFFFFFF wraps to 0x93, which looks as if it lay within the file.
             w.segments.push_back({0x8020, filled(0x10, 0x50), 0, false, 0xFFFFFFFFu});
         }),
         ErrMess_FileTooShort},
        {"elf second segment's file size 0x7FFFFFFF", elf([](ImageWriter &w) {
             // Here the sum does not wrap: 0x94 + 0x7FFFFFFF is 0x80000093, plainly past the end.
             w.segments.push_back({0x8020, filled(0x10, 0x50), 0, false, 0x7FFFFFFFu});
         }),
         ErrMess_FileTooShort},
        {"kex swapped recognition", kex([](ImageWriter &w) { w.recognition = 0x0000A0E1; }), ErrMess_WrongByteSex},
        {"kex looping chain", kex([](ImageWriter &w) { w.looping_chain = true; }), ErrMess_BadKEX},
        {"kex without $$Limit", kex([](ImageWriter &w) { w.drop_limit = true; }), ErrMess_BadKEX},
        {"kex table above its area", kex([](ImageWriter &w) { w.table_too_large = true; }), ErrMess_BadKEX},
        {"kex table names outside", kex([](ImageWriter &w) { w.table_name_outside = true; }), ErrMess_BadDbgDataItem},
        {"kex short header", kex([](ImageWriter &w) { w.cut = 100; }), ErrMess_BadKEX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a value that is not null, so the check below proves that a failed load clears
        // the caller's pointer.
        ImageRecord *image = reinterpret_cast<ImageRecord *>(1);
        EXPECT_EQ(load(c.file, &image), c.code);
        EXPECT_EQ(image, nullptr);
        // The state a failed load leaves behind; after a good load it is 0.
        EXPECT_EQ(state->program_state, 5);
    }
}

TEST_F(ImageFormats, ZellinkKexImage) {
    // Borrows the linker tests' fixture as a plain object. TestBody is defined only because the
    // class could not be instantiated without it, and the using lines make the inherited members
    // public.
    struct Linker : link_test::LinkE2E {
        void TestBody() override {}
        using LinkE2E::assemble;
        using LinkE2E::dir;
        using LinkE2E::link;
        using LinkE2E::SetUp;
        using LinkE2E::TearDown;
    } linker;
    // The test framework runs SetUp and TearDown only for the test's own fixture, so both are
    // called by hand for this one.
    linker.SetUp();
    linker.assemble("prog",
                    "        AREA    |main|, CODE, READONLY\n"
                    "        EXPORT  start\n"
                    "        EXPORT  quill_fn\n"
                    "        ENTRY\n"
                    "start   MOV     r0, #1\n"
                    "        B       start\n"
                    "        CODE16\n"
                    "quill_fn\n"
                    "        MOV     pc, lr\n"
                    "        AREA    |adata|, DATA\n"
                    "value   DCD     7\n"
                    "        END\n",
                    {"-li", "-nowarn"});
    link_test::RunResult r = linker.link({"-kex", "-o", "image.kex", "prog.o"});
    ASSERT_EQ(r.status, 0) << r.output;
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, (linker.dir / "image.kex").c_str(), &image), 0);
    EXPECT_EQ(Dbg_ImageDescription(image)->header_in_image, 0u);
    uint32_t start = 0, quill = 0;
    int kind = -1;
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "start", &kind, &start), nullptr);
    EXPECT_EQ(kind, LowKind_Zel);
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "quill_fn", &kind, &quill), nullptr);
    EXPECT_EQ(kind, LowKind_Quill);
    EXPECT_EQ(start, 0x8000u);
    EXPECT_EQ(Dbg_AreaAtAddress(image, quill).size, 2);
    // Only asks that something was written: the word is the encoding of the first instruction,
    // which is not 0.
    EXPECT_EQ(fake.peek_word(0x8000) != 0, true) << "the code is in the target";
    linker.TearDown();
}

}  // namespace
}  // namespace zeltest
