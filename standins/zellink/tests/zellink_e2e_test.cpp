// zellink end to end: objects assembled by zelasm, linked by the program,
// every patched field decoded against the image's own symbols.
#include <gmock/gmock.h>

#include <algorithm>

#include "kex_reader.h"
#include "link_fixture.h"

using namespace link_test;
using ::testing::HasSubstr;

namespace {

// Zel code calling into a second object: branches, interworking calls,
// a load, ADR and ADRL, literal words and data words.
const char kMain[] =
    "        AREA    |main|, CODE, READONLY\n"
    "        IMPORT  zel_fn\n"
    "        IMPORT  quill_fn\n"
    "        IMPORT  table\n"
    "        IMPORT  |Image$$RW$$Limit|\n"
    "        EXPORT  start\n"
    "        EXPORT  swi_write\n"
    "swi_write EQU   0x23\n"
    "        ENTRY\n"
    "start   BL      zel_fn\n"      // +0
    "        BL      quill_fn\n"    // +4: to Quill, becomes BLX
    "        BLX     zel_fn\n"      // +8: to Zel, becomes BL
    "        LDR     r0, table\n"   // +C
    "        ADR     r1, zel_fn\n"  // +10
    "        ADRL    r2, table\n"   // +14
    "        SWI     0x11\n"        // +1C
    "        LDR     r3, =table\n"
    "        LDR     r4, =quill_fn\n"
    "        LDR     r5, =|Image$$RW$$Limit|\n"
    "        LDR     r6, =local_data\n"
    "        B       start\n"
    "        AREA    |adata|, DATA\n"
    "local_data DCD  7\n"
    "        DCD     zel_fn\n"
    "        AREA    |azero|, DATA, NOINIT\n"
    "        %       16\n"
    "        END\n";

// Zel and Quill code; the Quill code calls back into Zel, on to Quill,
// and takes its SWI number from the first object.
const char kLib[] =
    "        AREA    |lib|, CODE, READONLY\n"
    "        EXPORT  zel_fn\n"
    "        EXPORT  quill_fn\n"
    "        EXPORT  table\n"
    "        IMPORT  start\n"
    "        IMPORT  swi_write\n"
    "        IMPORT  helper\n"
    "zel_fn  MOV     pc, lr\n"
    "table   DCD     0x1234\n"
    "        CODE16\n"
    "quill_fn\n"
    "        BL      start\n"      // +0: to Zel, becomes BLX
    "        BLX     helper\n"     // +4: to Quill, becomes BL
    "        SWI     swi_write\n"  // +8
    "        MOV     pc, lr\n"
    "        END\n";

// The leading DCW puts helper 2 bytes past a word boundary. The library's BLX to it must become a
// BL that reaches a halfword address, which a call to Zel code could not have as its target.
const char kHelper[] =
    "        AREA    |extra|, CODE, READONLY\n"
    "        EXPORT  helper\n"
    "        CODE16\n"
    "        DCW     0\n"
    "helper  MOV     pc, lr\n"
    "        END\n";

// Builds the three objects that the field tests share and holds one set of checks for them. The
// checks take plain memory and a map from names to addresses, so ELF and KEX images go through the
// same code.
class LinkFields : public LinkE2E {
  protected:
    void make_objects(bool big) {
        // One option sets the byte order for all three sources, because the linker refuses inputs
        // of mixed order.
        const std::string order = big ? "-bi" : "-li";
        assemble("main", kMain, {order, "-nowarn"});
        assemble("lib", kLib, {order, "-nowarn"});
        assemble("helper", kHelper, {order, "-nowarn"});
    }

    // Every patched field of the two objects, against the symbol values.
    static void check_fields(const ImageMemory &m, std::map<std::string, uint32_t> s) {
        // Everything is addressed from start, using the offsets noted beside the source. Targets
        // are decoded from the instructions and compared with the image's own symbols, so the
        // checks hold for whatever bases the caller chose.
        const uint32_t start = s.at("start");
        uint32_t w = m.word(start);
        EXPECT_TRUE(zel_is_bl(w));
        EXPECT_EQ(zel_branch_target(w, start), s.at("zel_fn"));
        w = m.word(start + 4);
        EXPECT_TRUE(zel_is_blx(w));
        EXPECT_EQ(zel_branch_target(w, start + 4), s.at("quill_fn"));
        w = m.word(start + 8);
        EXPECT_TRUE(zel_is_bl(w));
        EXPECT_EQ(zel_branch_target(w, start + 8), s.at("zel_fn"));
        EXPECT_EQ(zel_load_target(m.word(start + 0xC), start + 0xC), s.at("table"));
        EXPECT_EQ(zel_adr_target(m.word(start + 0x10), start + 0x10), s.at("zel_fn"));
        // ADRL takes two instructions, at +14 and +18, and only both together give the address.
        EXPECT_EQ(zel_adrl_target(m.word(start + 0x14), m.word(start + 0x18), start + 0x14), s.at("table"));
        // This SWI has its number written in the source, so it must come through the link
        // unchanged.
        EXPECT_EQ(m.word(start + 0x1C), 0xEF000011u);
        // The literals have no LTORG and land in the pool x$litpool$1 in the order of their LDR
        // lines: table, quill_fn, Image$$RW$$Limit, local_data.
        const uint32_t pool = s.at("x$litpool$1");
        EXPECT_EQ(m.word(pool), s.at("table"));
        EXPECT_EQ(m.word(pool + 4), s.at("quill_fn") + 1);  // Quill code: bit 0 for BX
        EXPECT_EQ(m.word(pool + 8), s.at("Image$$RW$$Limit"));
        // local_data is the first thing in its area, so its address is that of adata.
        EXPECT_EQ(m.word(pool + 12), s.at("adata"));
        EXPECT_EQ(m.word(s.at("adata") + 4), s.at("zel_fn"));

        const uint32_t q = s.at("quill_fn");
        // The second halfword tells a BL from a BLX, hence q + 2 here and q + 6 for the next call.
        EXPECT_TRUE(quill_is_blx(m.half(q + 2)));
        EXPECT_EQ(quill_bl_target(m.half(q), m.half(q + 2), q), start);
        EXPECT_FALSE(quill_is_blx(m.half(q + 6)));
        EXPECT_EQ(quill_bl_target(m.half(q + 4), m.half(q + 6), q + 4), s.at("helper"));
        // The number comes from an EQU in the other object: 0x23 goes into the low byte of the
        // halfword SWI 0xDF00.
        EXPECT_EQ(m.half(q + 8), 0xDF23);  // SWI swi_write
        // Guards the test's own setup: if helper moved to a word boundary, the halfword target
        // would no longer be exercised.
        EXPECT_EQ(s.at("helper") % 4, 2u);
    }
};

TEST_F(LinkFields, ElfInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        make_objects(big);
        RunResult r = link({"-elf", "-o", "image", "main.o", "lib.o", "helper.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        // A link that succeeds prints nothing, not even a warning.
        EXPECT_EQ(r.output, "");
        const std::vector<uint8_t> file = bytes("image");
        std::map<std::string, uint32_t> s = readelf_symbols("image");
        check_fields(elf_memory(file), s);
        EXPECT_EQ(s.at("start"), 0x8000u);
        EXPECT_EQ(s.at("Image$$RO$$Base"), 0x8000u);
        // Without -rw-base the data follows directly on the read-only part.
        EXPECT_EQ(s.at("Image$$RW$$Base"), s.at("Image$$RO$$Limit"));
        // adata holds two words, 8 bytes, and the NOINIT area adds 16.
        EXPECT_EQ(s.at("Image$$RW$$Limit"), s.at("adata") + 8 + 16);

        // Reading the field with the expected byte order also proves that the header itself was
        // written in that order.
        EXPECT_EQ(zel::load_u16(file.data() + 18, big), 40);  // e_machine
        const std::string head = run("readelf", {"-hlSW", "image"}).output;
        EXPECT_THAT(head, HasSubstr("ELF32"));
        EXPECT_THAT(head, HasSubstr(big ? "big endian" : "little endian"));
        EXPECT_THAT(head, HasSubstr("EXEC (Executable file)"));
        EXPECT_THAT(head, HasSubstr("Entry point address:               0x8000"));
        for (const char *section : {".text", ".data", ".bss", ".symtab", ".strtab", ".shstrtab"})
            EXPECT_THAT(head, HasSubstr(section));
        // The code segment must be readable and executable but not writable, with equal virtual
        // and physical addresses.
        EXPECT_THAT(head,
                    ::testing::ContainsRegex("LOAD +0x[0-9a-f]+ 0x00008000 0x00008000 0x[0-9a-f]+ 0x[0-9a-f]+ R E"));
        // The data segment takes 8 bytes in the file and 0x18 in memory; the 16 bytes between them
        // are the NOINIT area, which has no contents in the file.
        EXPECT_THAT(head, ::testing::ContainsRegex("LOAD .* 0x0+8 0x0+18 RW "));

        // Types as the debugger reads them: 2 Zel code, 13 Quill code, 1 data.
        std::map<std::string, ElfSymbol> t = elf_symbols(file);
        EXPECT_EQ(t.at("zel_fn").type, 2);
        EXPECT_EQ(t.at("quill_fn").type, 13);
        EXPECT_EQ(t.at("$T").type, 13);
        EXPECT_EQ(t.at("adata").type, 1);
        // 0xFFF1 is the ELF index for absolute symbols: swi_write is a constant from an EQU and
        // belongs to no section.
        EXPECT_EQ(t.at("swi_write").section, 0xFFF1);
        // "main" here is the name of the code area, kept as a local symbol, while start is
        // exported and therefore global.
        EXPECT_EQ(t.at("main").bind, 0);
        EXPECT_EQ(t.at("start").bind, 1);
    }
}

TEST_F(LinkFields, KexInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        make_objects(big);
        RunResult r = link({"-kex", "-o", "image.kex", "main.o", "lib.o", "helper.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        KexImage k = read_kex(bytes("image.kex"), big);
        // Reduces the KEX symbols to name and value, the form check_fields takes.
        std::map<std::string, uint32_t> s;
        for (const auto &[name, symbol] : k.symbols) s[name] = symbol.value;
        check_fields(k.memory, s);
        EXPECT_EQ(k.entry, 0x8000u);
        EXPECT_EQ(k.base, 0x8000u);
        EXPECT_EQ(k.mode, 32u);
        // Initialized data and zero-initialized data are counted apart here: two words of adata,
        // then the 16 bytes of azero.
        EXPECT_EQ(k.rw_size, 8u);
        EXPECT_EQ(k.zi_size, 16u);
        EXPECT_EQ(k.rw_base, s.at("Image$$RW$$Base"));
        // The kind tells what a symbol stands for: 0 for Zel code, 1 for Quill code, 2 for data
        // and 3 for a constant such as swi_write.
        EXPECT_EQ(k.symbols.at("quill_fn").kind, 1);
        EXPECT_EQ(k.symbols.at("zel_fn").kind, 0);
        EXPECT_EQ(k.symbols.at("adata").kind, 2);
        EXPECT_EQ(k.symbols.at("swi_write").kind, 3);
    }
}

// With both bases given, code and data lie far apart and the same fields must still resolve. No
// format option is passed in the first link, which shows that ELF is the default.
TEST_F(LinkFields, BasesFromTheCommandLine) {
    make_objects(false);
    RunResult r = link({"-o", "image", "-ro-base", "0x10000", "-rw-base", "0x40000", "main.o", "lib.o", "helper.o"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<std::string, uint32_t> s = readelf_symbols("image");
    check_fields(elf_memory(bytes("image")), s);
    EXPECT_EQ(s.at("start"), 0x10000u);
    EXPECT_EQ(s.at("adata"), 0x40000u);
    // 0x40000 plus 8 bytes of data and 16 of NOINIT gives 0x40018.
    EXPECT_EQ(s.at("Image$$RW$$Limit"), 0x40018u);

    r = link({"-kex", "-o", "image.kex", "-rw-base", "0x40000", "main.o", "lib.o", "helper.o"});
    ASSERT_EQ(r.status, 0) << r.output;
    KexImage k = read_kex(bytes("image.kex"), false);
    // Giving a data base adds 0x100 to the mode of 32 (0x20) seen in the link without one.
    EXPECT_EQ(k.mode, 0x120u);
    EXPECT_EQ(k.rw_base, 0x40000u);
    std::map<std::string, uint32_t> ks;
    for (const auto &[name, symbol] : k.symbols) ks[name] = symbol.value;
    check_fields(k.memory, ks);
}

// Pool words that hold a difference of labels across areas, in Zel and in
// Quill code: each carries the word relocation of its first label and the
// pc-relative one of the label subtracted.
const char kPoolDifferences[] =
    "        AREA    |code|, CODE, READONLY\n"
    "        IMPORT  far\n"
    "        ENTRY\n"
    "anchor  LDR     r5, =table - anchor\n"  // +0
    "        LDR     r6, =far - anchor\n"    // +4
    "        MOV     pc, lr\n"               // +8
    "        LTORG\n"                        // +C: two words
    "        CODE16\n"
    "qanchor LDR     r1, =table - qanchor\n"  // +14
    "        MOV     pc, lr\n"                // +16
    "        LTORG\n"                         // +18: one word
    "        AREA    |tdata|, DATA\n"
    "        DCD     0\n"
    "table   DCD     1\n"
    "        END\n";
// The word in front of far gives it offset 4 in its area. A link that added only the area's base
// and lost the offset would miss by 4.
const char kFarWord[] =
    "        AREA    |fardata|, DATA\n"
    "        EXPORT  far\n"
    "        DCD     0\n"
    "far     DCD     0\n"
    "        END\n";

// Links the same objects as ELF and as KEX, finds each pool word by following the LDR that loads
// it, and compares the word with the difference of the two symbols in that image.
TEST_F(LinkE2E, PoolWordsHoldDifferencesAcrossAreas) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        // anchor, qanchor and table are looked up in the image below although the source exports
        // none of them; this source is the one assembled with -keep.
        assemble("pool", kPoolDifferences, {big ? "-bi" : "-li", "-nowarn", "-keep"});
        assemble("far", kFarWord, {big ? "-bi" : "-li", "-nowarn"});
        RunResult r = link({"-elf", "-o", "image", "pool.o", "far.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        r = link({"-kex", "-o", "image.kex", "pool.o", "far.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<uint8_t> elf = bytes("image");
        const std::map<std::string, ElfSymbol> t = elf_symbols(elf);
        const KexImage k = read_kex(bytes("image.kex"), big);
        std::map<std::string, uint32_t> elf_values, kex_values;
        for (const auto &[name, s] : t) elf_values[name] = s.value;
        for (const auto &[name, s] : k.symbols) kex_values[name] = s.value;
        // Runs the same checks twice; the pointer tells which image's memory goes with the symbol
        // values.
        for (const auto *values : {&elf_values, &kex_values}) {
            const std::map<std::string, uint32_t> &s = *values;
            const ImageMemory &m = values == &elf_values ? elf_memory(elf) : k.memory;
            SCOPED_TRACE(values == &elf_values ? "ELF" : "KEX");
            const uint32_t anchor = s.at("anchor"), qanchor = s.at("qanchor");
            // Following the load gives the address of the pool itself, so the test does not depend
            // on where LTORG placed it.
            const uint32_t first = zel_load_target(m.word(anchor), anchor);
            EXPECT_EQ(m.word(first), s.at("table") - anchor);
            EXPECT_EQ(m.word(zel_load_target(m.word(anchor + 4), anchor + 4)), s.at("far") - anchor);
            const uint32_t second = quill_load_target(m.half(qanchor), qanchor);
            EXPECT_EQ(m.word(second), s.at("table") - qanchor);

            // Every pool's symbols: its first word and its last byte.
            EXPECT_EQ(s.at("x$litpool$1"), first);
            // The first pool has two words, 8 bytes, so its last byte is at +7; the second has one
            // word and ends at +3.
            EXPECT_EQ(s.at("x$litpool_e$1"), first + 7);
            EXPECT_EQ(s.at("x$litpool$2"), second);
            EXPECT_EQ(s.at("x$litpool_e$2"), second + 3);
            // Counts the names that begin with x$lit: a start and an end for each of the two
            // pools, and no others.
            EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const auto &e) { return e.first.rfind("x$lit", 0) == 0; }),
                      4);
        }
        // Pool symbols take the type of the code around them, although the pool holds data: the
        // first follows Zel code, the second Quill code.
        EXPECT_EQ(t.at("x$litpool$1").type, 2);
        EXPECT_EQ(t.at("x$litpool_e$1").type, 2);
        EXPECT_EQ(t.at("x$litpool$2").type, 13);
        EXPECT_EQ(t.at("x$litpool_e$2").type, 13);
        EXPECT_EQ(k.symbols.at("x$litpool_e$1").kind, 0);
        EXPECT_EQ(k.symbols.at("x$litpool_e$2").kind, 1);
    }
}

}  // namespace

namespace {

// name has no extension: assembling "main" yields main.o, the form used in the arguments. The byte
// order is set per source so that one case can mix them.
struct Source {
    const char *name, *text;
    bool big;
};

// args are added after "-o image", and each entry of texts must appear in the output.
struct ErrorCase {
    const char *title;
    std::vector<Source> sources;
    std::vector<std::string> args;
    std::vector<std::string> texts;
};

// A single BL at offset 0 to a symbol from elsewhere. It makes the smallest object that can fail
// by range, by an undefined or duplicate symbol, or by a bad second input.
const char kCaller[] =
    "        AREA    |main|, CODE, READONLY\n"
    "        IMPORT  far\n"
    "        ENTRY\n"
    "        BL      far\n"
    "        END\n";
const char kFar[] =
    "        AREA    |fardata|, DATA\n"
    "        EXPORT  far\n"
    "far     DCD     0\n"
    "        END\n";

// Runs the program on each faulty set of inputs and expects exit status 1, a message that names
// the place, and no trace of an image.
TEST_F(LinkE2E, EveryErrorNamesItsPlaceAndLeavesNoImage) {
    // In the first case the code is at 0x8000 and far at 0x2010000, a distance of 0x2008000. That
    // is 0x8000 bytes more than the 32 MB a BL can span, so the patch must fail.
    const ErrorCase cases[] = {
        {"branch 33 MB away",
         {{"main", kCaller, false}, {"far", kFar, false}},
         {"-rw-base", "0x2010000", "main.o", "far.o"},
         {"main.o, area main offset 0x0, relocation 0x8F000001: branch out of range", "target far at 0x2010000"}},
        {"duplicate",
         {{"main", kCaller, false}, {"far", kFar, false}, {"again", kFar, false}},
         {"main.o", "far.o", "again.o"},
         {"symbol far defined twice: in far.o and again.o"}},
        {"undefined", {{"main", kCaller, false}}, {"main.o"}, {"undefined symbol far, referenced by main.o, area main offset 0x0"}},
        {"COMMON area",
         {{"main", kCaller, false},
          {"far", kFar, false},
          {"common", "        AREA    |shared|, DATA, COMMON\n        DCD     0\n        END\n", false}},
         {"main.o", "far.o", "common.o"},
         {"common.o, area shared: a COMMON area cannot be linked"}},
        {"no entry", {{"far", kFar, false}}, {"far.o"}, {"no ENTRY in any object"}},
        {"two entries",
         {{"main", kCaller, false},
          {"far", kFar, false},
          {"other", "        AREA    |o|, CODE\n        ENTRY\n        MOV     pc, lr\n        END\n", false}},
         {"main.o", "far.o", "other.o"},
         {"more than one ENTRY: in main.o and other.o"}},
        {"entry in Quill code",
         {{"q", "        AREA    |q|, CODE\n        CODE16\n        ENTRY\n        MOV     pc, lr\n        END\n",
           false}},
         {"q.o"},
         {"q.o: ENTRY in Quill code (q)"}},
        {"B to Quill code",
         {{"b", "        AREA    |b|, CODE\n        IMPORT  qf\n        ENTRY\n        B       qf\n        END\n",
           false},
          {"qf",
           "        AREA    |qa|, CODE\n        EXPORT  qf\n        CODE16\nqf      MOV     pc, lr\n        END\n",
           false}},
         {"b.o", "qf.o"},
         {"b.o, area b offset 0x0", "B or conditional branch to Quill code (target qf at 0x"}},
        {"mixed byte orders",
         {{"main", kCaller, false}, {"far", kFar, true}},
         {"main.o", "far.o"},
         {"far.o: big-endian input in a little-endian link"}},
        {"missing file", {{"main", kCaller, false}}, {"main.o", "none.o"}, {"none.o: cannot open"}},
        {"a folder", {{"main", kCaller, false}}, {"main.o", "."}, {".: not a regular file"}},
        {"a device", {{"main", kCaller, false}}, {"main.o", "/dev/null"}, {"/dev/null: not a regular file"}},
        {"unknown option", {}, {"-x", "main.o"}, {"unknown option -x"}},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.title);
        // Every case starts in an empty folder. Otherwise an object left by an earlier case could
        // satisfy a reference, or an old image could be taken for one this link had written.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const Source &s : c.sources) assemble(s.name, s.text, {s.big ? "-bi" : "-li", "-nowarn"});
        std::vector<std::string> args = {"-o", "image"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = link(args);
        EXPECT_EQ(r.status, 1) << r.output;
        for (const std::string &text : c.texts) EXPECT_THAT(r.output, HasSubstr(text));
        EXPECT_FALSE(exists("image"));
        // Looks for any file whose name begins with "image", so that a partly written or temporary
        // output under a longer name is caught as well.
        for (const auto &entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().rfind("image", 0), std::string::npos) << entry.path();
    }
}

// none.o does not exist, and linking it would fail. Status 0 shows that the help option is acted
// on before any input is opened.
TEST_F(LinkE2E, HelpPrintsTheUsageAndLinksNothing) {
    for (const char *word : {"-h", "-help"}) {
        RunResult r = link({word, "-o", "image", "none.o"});
        EXPECT_EQ(r.status, 0) << word << r.output;
        EXPECT_THAT(r.output, HasSubstr("usage: zellink [-elf|-kex] [-o image]")) << word;
        EXPECT_FALSE(exists("image"));
    }
}

TEST_F(LinkE2E, RefusesAoutAndDamagedObjects) {
    assemble("main", kCaller);
    assemble("far", kFar);
    std::vector<uint8_t> object = bytes("far.o");
    // Keeps the first half of a valid object, so the start is still recognized as an object while
    // its chunks are cut short.
    write("cut.o", std::string(object.begin(), object.begin() + long(object.size() / 2)));
    // The explicit length of 4 is needed because the bytes include zeros, at which a plain C
    // string would end. With the 28 zeros the file is 32 bytes long.
    write("aout.o", std::string("\x07\x01\0\0", 4) + std::string(28, '\0'));
    write("text.o", "not an object");
    const std::pair<const char *, const char *> cases[] = {
        {"cut.o", "cut.o: damaged object: chunk"},
        {"aout.o", "aout.o: a.out objects are not supported"},
        {"text.o", "text.o: neither a TEV object nor a MUB library"},
    };
    // main.o comes first and is valid, so each message must be about the second input.
    for (const auto &[file, text] : cases) {
        RunResult r = link({"-o", "image", "main.o", file});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.output, HasSubstr(text));
        EXPECT_FALSE(exists("image"));
    }
}

// A member joins only when it defines a global still wanted.
TEST_F(LinkE2E, PullsLibraryMembersThatDefineWantedGlobals) {
    assemble("main", kCaller);
    assemble("far", kFar);
    // A member that defines a global nobody refers to; it must stay out of the image although it
    // sits in the same library as far.
    assemble("unused", "        AREA    |u|, CODE\n        EXPORT  unused\nunused  MOV     pc, lr\n        END\n");
    for (const char *symbols : {"-n", "-o"}) {  // without and with the library's symbol table
        SCOPED_TRACE(symbols);
        // Removes the previous library, so that the second pass tests one made with its own option
        // alone.
        fs::remove(dir / "lib.a");
        RunResult r = run("zellib", {symbols, "-c", "lib.a", "far.o", "unused.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        r = link({"-o", "image", "main.o", "lib.a"});
        ASSERT_EQ(r.status, 0) << r.output;
        std::map<std::string, uint32_t> s = readelf_symbols("image");
        EXPECT_TRUE(s.count("far"));
        EXPECT_FALSE(s.count("unused"));
        ImageMemory m = elf_memory(bytes("image"));
        // The BL is the first word of the image, at the default base 0x8000. Its target proves
        // that the member was linked in and not merely listed.
        EXPECT_EQ(zel_branch_target(m.word(0x8000), 0x8000), s.at("far"));
    }
}

}  // namespace

namespace {

const char kDebugMain[] =
    "        AREA    |dmain|, CODE, READONLY\n"
    "        IMPORT  dfn\n"
    "        ENTRY\n"
    "        MOV     r0, #1\n"
    "        MOV     r1, #2\n"
    "        BL      dfn\n"
    "        END\n";
const char kDebugLib[] =
    "        AREA    |dlib|, CODE, READONLY\n"
    "        EXPORT  dfn\n"
    "dfn     MOV     r0, r0\n"
    "        MOV     pc, lr\n"
    "        END\n";

// Links two small objects with debug data in both image formats. link_both must run first: it
// fills elf and symbols, which the tests and expect_kex_sections then read.
class LinkDebug : public LinkE2E {
  protected:
    std::vector<uint8_t> elf;
    std::map<std::string, uint32_t> symbols;

    // Returns void because the ASSERT macros need that. The same objects go into both links, so
    // the debug contents of the two images can be compared byte for byte.
    void link_both(const char *format, bool big = false) {
        assemble("dmain", kDebugMain, {"-g", format, big ? "-bi" : "-li"});
        assemble("dlib", kDebugLib, {"-g", format, big ? "-bi" : "-li"});
        RunResult r = link({"-o", "image", "dmain.o", "dlib.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        r = link({"-kex", "-o", "image.kex", "dmain.o", "dlib.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        elf = bytes("image");
        symbols = readelf_symbols("image");
    }

    // The KEX debug area holds the ELF's debug sections, found by name.
    void expect_kex_sections(const std::vector<std::string> &names, bool big = false) {
        KexImage k = read_kex(bytes("image.kex"), big);
        std::map<std::string, ElfSection> sections = elf_sections(elf);
        for (const std::string &name : names) {
            SCOPED_TRACE(name);
            // Stops before the lookup below, which would throw if the section were absent.
            ASSERT_TRUE(k.sections.count(name));
            EXPECT_EQ(k.sections.at(name), section_bytes(elf, sections.at(name)));
        }
        EXPECT_EQ(k.symbols.at("dfn").value, symbols.at("dfn"));
    }
};

TEST_F(LinkDebug, Dwarf2UnitsCarryFinalAddresses) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        link_both("-dwarf2", big);
        const uint32_t main_at = symbols.at("dmain"), lib_at = symbols.at("dlib");
        EXPECT_EQ(main_at, 0x8000u);
        EXPECT_EQ(lib_at, 0x800Cu);
        // An independent reader decodes the data, so the check does not rest on the linker's own
        // idea of the format.
        const std::string info = run("llvm-dwarfdump", {"--debug-info", "image"}).output;
        EXPECT_THAT(info, HasSubstr("DW_AT_name\t(\"dmain.s\")"));
        EXPECT_THAT(info, HasSubstr("DW_AT_name\t(\"dlib.s\")"));
        EXPECT_THAT(info, HasSubstr("DW_AT_low_pc\t(0x00008000)"));
        // The high address is the first one past the code: three instructions from 0x8000 end at
        // 0x800C, and two from there end at 0x8014.
        EXPECT_THAT(info, HasSubstr("DW_AT_high_pc\t(0x0000800c)"));
        EXPECT_THAT(info, HasSubstr("DW_AT_low_pc\t(0x0000800c)"));
        EXPECT_THAT(info, HasSubstr("DW_AT_high_pc\t(0x00008014)"));
        EXPECT_THAT(info, ::testing::Not(HasSubstr("error")));
        const std::string lines = run("llvm-dwarfdump", {"--debug-line", "image"}).output;
        EXPECT_THAT(lines, ::testing::Not(HasSubstr("warning")));
        for (const char *row : {"0x0000000000008000      4", "0x0000000000008008      6", "0x000000000000800c      3",
                                "0x0000000000008010      4"})
            EXPECT_THAT(lines, HasSubstr(row));
        expect_kex_sections({".debug_info", ".debug_line", ".debug_abbrev"}, big);
    }
}

// DWARF 1: each part of .line starts with its length and its code's address.
TEST_F(LinkDebug, Dwarf1LineTablesAreRelocated) {
    link_both("-dwarf1");
    const std::map<std::string, ElfSection> sections = elf_sections(elf);
    ASSERT_TRUE(sections.count(".debug"));
    const std::vector<uint8_t> line = section_bytes(elf, sections.at(".line"));
    std::vector<uint32_t> bases;
    // Needs 8 bytes in each round, for the length and the address after it.
    for (size_t at = 0; at + 8 <= line.size();) {
        const uint32_t length = zel::load_u32(line.data() + at, false);
        // A zero length would leave the position unchanged and the loop would never end.
        ASSERT_GT(length, 0u);
        bases.push_back(zel::load_u32(line.data() + at + 4, false));
        // The length counts from its own first byte, and parts start on word boundaries, so it is
        // rounded up: 30 would move on by 32.
        at += (length + 3) & ~3u;
    }
    // Expects exactly one part per object, in link order, each with the final address of its code.
    EXPECT_EQ(bases, (std::vector<uint32_t>{symbols.at("dmain"), symbols.at("dlib")}));
    expect_kex_sections({".debug", ".line"});
}

// WIK: one section item per code area, its code start relocated.
TEST_F(LinkDebug, WikSectionItemsAreRelocated) {
    link_both("-wik");
    const std::map<std::string, ElfSection> sections = elf_sections(elf);
    ASSERT_TRUE(sections.count("DEBUG_AREA"));
    EXPECT_EQ(sections.at("DEBUG_AREA").flags, 0x40000000u);
    const std::vector<uint8_t> wik = section_bytes(elf, sections.at("DEBUG_AREA"));
    std::vector<uint32_t> starts;
    // An item is read up to its size field at offset 28, so 32 bytes must be left.
    for (size_t at = 0; at + 32 <= wik.size();) {
        EXPECT_EQ(zel::load_u32(wik.data() + at, false) & 0xFFFF, 1u);
        starts.push_back(zel::load_u32(wik.data() + at + 8, false));
        const uint32_t size = zel::load_u32(wik.data() + at + 28, false);
        // The size leads to the next item; zero would repeat the same one forever.
        ASSERT_GT(size, 0u);
        at += size;
    }
    // The list must match in number and order as well, so an extra or a missing item fails just
    // like a start that was not relocated.
    EXPECT_EQ(starts, (std::vector<uint32_t>{symbols.at("dmain"), symbols.at("dlib")}));
    expect_kex_sections({"DEBUG_AREA"});
}

}  // namespace
