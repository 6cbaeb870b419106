// zellink end to end: objects assembled by zelasm, linked by the program,
// every patched field decoded against the image's own symbols.
#include <gmock/gmock.h>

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
    "start   BL      zel_fn\n"        // +0
    "        BL      quill_fn\n"      // +4: to Quill, becomes BLX
    "        BLX     zel_fn\n"        // +8: to Zel, becomes BL
    "        LDR     r0, table\n"     // +C
    "        ADR     r1, zel_fn\n"    // +10
    "        ADRL    r2, table\n"     // +14
    "        SWI     0x11\n"          // +1C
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
    "        BL      start\n"        // +0: to Zel, becomes BLX
    "        BLX     helper\n"       // +4: to Quill, becomes BL
    "        SWI     swi_write\n"    // +8
    "        MOV     pc, lr\n"
    "        END\n";

const char kHelper[] =
    "        AREA    |extra|, CODE, READONLY\n"
    "        EXPORT  helper\n"
    "        CODE16\n"
    "        DCW     0\n"
    "helper  MOV     pc, lr\n"
    "        END\n";

class LinkFields : public LinkE2E {
  protected:
    void make_objects(bool big) {
        const std::string order = big ? "-bi" : "-li";
        assemble("main", kMain, {order, "-nowarn"});
        assemble("lib", kLib, {order, "-nowarn"});
        assemble("helper", kHelper, {order, "-nowarn"});
    }

    // Every patched field of the two objects, against the symbol values.
    static void check_fields(const ImageMemory &m, std::map<std::string, uint32_t> s) {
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
        EXPECT_EQ(zel_adrl_target(m.word(start + 0x14), m.word(start + 0x18), start + 0x14), s.at("table"));
        EXPECT_EQ(m.word(start + 0x1C), 0xEF000011u);
        const uint32_t pool = s.at("x$litpool$1");
        EXPECT_EQ(m.word(pool), s.at("table"));
        EXPECT_EQ(m.word(pool + 4), s.at("quill_fn") + 1);  // Quill code: bit 0 for BX
        EXPECT_EQ(m.word(pool + 8), s.at("Image$$RW$$Limit"));
        EXPECT_EQ(m.word(pool + 12), s.at("adata"));
        EXPECT_EQ(m.word(s.at("adata") + 4), s.at("zel_fn"));

        const uint32_t q = s.at("quill_fn");
        EXPECT_TRUE(quill_is_blx(m.half(q + 2)));
        EXPECT_EQ(quill_bl_target(m.half(q), m.half(q + 2), q), start);
        EXPECT_FALSE(quill_is_blx(m.half(q + 6)));
        EXPECT_EQ(quill_bl_target(m.half(q + 4), m.half(q + 6), q + 4), s.at("helper"));
        EXPECT_EQ(m.half(q + 8), 0xDF23);  // SWI swi_write
        EXPECT_EQ(s.at("helper") % 4, 2u);
    }
};

TEST_F(LinkFields, ElfInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        make_objects(big);
        RunResult r = link({"-elf", "-o", "image", "main.o", "lib.o", "helper.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "");
        const std::vector<uint8_t> file = bytes("image");
        std::map<std::string, uint32_t> s = readelf_symbols("image");
        check_fields(elf_memory(file), s);
        EXPECT_EQ(s.at("start"), 0x8000u);
        EXPECT_EQ(s.at("Image$$RO$$Base"), 0x8000u);
        EXPECT_EQ(s.at("Image$$RW$$Base"), s.at("Image$$RO$$Limit"));
        EXPECT_EQ(s.at("Image$$RW$$Limit"), s.at("adata") + 8 + 16);

        EXPECT_EQ(zel::load_u16(file.data() + 18, big), 40);  // e_machine
        const std::string head = run("readelf", {"-hlSW", "image"}).output;
        EXPECT_THAT(head, HasSubstr("ELF32"));
        EXPECT_THAT(head, HasSubstr(big ? "big endian" : "little endian"));
        EXPECT_THAT(head, HasSubstr("EXEC (Executable file)"));
        EXPECT_THAT(head, HasSubstr("Entry point address:               0x8000"));
        for (const char *section : {".text", ".data", ".bss", ".symtab", ".strtab", ".shstrtab"})
            EXPECT_THAT(head, HasSubstr(section));
        EXPECT_THAT(head, ::testing::ContainsRegex("LOAD +0x[0-9a-f]+ 0x00008000 0x00008000 0x[0-9a-f]+ 0x[0-9a-f]+ R E"));
        EXPECT_THAT(head, ::testing::ContainsRegex("LOAD .* 0x0+8 0x0+18 RW "));

        // Types as the debugger reads them: 2 Zel code, 13 Quill code, 1 data.
        std::map<std::string, ElfSymbol> t = elf_symbols(file);
        EXPECT_EQ(t.at("zel_fn").type, 2);
        EXPECT_EQ(t.at("quill_fn").type, 13);
        EXPECT_EQ(t.at("$T").type, 13);
        EXPECT_EQ(t.at("adata").type, 1);
        EXPECT_EQ(t.at("swi_write").section, 0xFFF1);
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
        std::map<std::string, uint32_t> s;
        for (const auto &[name, symbol] : k.symbols) s[name] = symbol.value;
        check_fields(k.memory, s);
        EXPECT_EQ(k.entry, 0x8000u);
        EXPECT_EQ(k.base, 0x8000u);
        EXPECT_EQ(k.mode, 32u);
        EXPECT_EQ(k.rw_size, 8u);
        EXPECT_EQ(k.zi_size, 16u);
        EXPECT_EQ(k.rw_base, s.at("Image$$RW$$Base"));
        EXPECT_EQ(k.symbols.at("quill_fn").kind, 1);
        EXPECT_EQ(k.symbols.at("zel_fn").kind, 0);
        EXPECT_EQ(k.symbols.at("adata").kind, 2);
        EXPECT_EQ(k.symbols.at("swi_write").kind, 3);
    }
}

TEST_F(LinkFields, BasesFromTheCommandLine) {
    make_objects(false);
    RunResult r = link({"-o", "image", "-ro-base", "0x10000", "-rw-base", "0x40000", "main.o", "lib.o", "helper.o"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<std::string, uint32_t> s = readelf_symbols("image");
    check_fields(elf_memory(bytes("image")), s);
    EXPECT_EQ(s.at("start"), 0x10000u);
    EXPECT_EQ(s.at("adata"), 0x40000u);
    EXPECT_EQ(s.at("Image$$RW$$Limit"), 0x40018u);

    r = link({"-kex", "-o", "image.kex", "-rw-base", "0x40000", "main.o", "lib.o", "helper.o"});
    ASSERT_EQ(r.status, 0) << r.output;
    KexImage k = read_kex(bytes("image.kex"), false);
    EXPECT_EQ(k.mode, 0x120u);
    EXPECT_EQ(k.rw_base, 0x40000u);
    std::map<std::string, uint32_t> ks;
    for (const auto &[name, symbol] : k.symbols) ks[name] = symbol.value;
    check_fields(k.memory, ks);
}

}  // namespace
