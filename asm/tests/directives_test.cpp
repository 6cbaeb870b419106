// Directive handlers driven line by line through the line processors, and
// the command-line tables.
#include <cstdio>
#include <fstream>
#include <string>

#include "asm_fixture.h"
#include "asm_run.h"
#include "cli.h"
#include "object_output.h"
#include "p1dir.h"
#include "run_settings.h"

namespace {

// Feeds whole source texts to the line processors and checks the symbols, areas, location and
// reports they leave behind. A test that needs pass 2 must run pass 1 first within the same test.
class DirectivesTest : public AsmTest {
  protected:
    void SetUp() override { AsmTest::SetUp(); }
    // Areas are dropped before the base class tears down the rest.
    void TearDown() override {
        code_reset_areas();
        AsmTest::TearDown();
    }

    // Runs every line of text through the line processor of the pass.
    void pass(int n, const std::string &text) {
        // Location and current area start afresh for each pass, but symbols and the areas already
        // declared are not cleared here, so pass 2 works on what pass 1 left.
        asm_state.pass = n;
        asm_state.location = 0;
        asm_state.area = nullptr;
        asm_state.area_number = 0;
        directives_start_pass();
        set_source(text);
        char link[256];
        int link_request;
        // Runs until the line processor returns nonzero. A link request does not lead to another
        // file being opened; it merely ends the loop if the processor returns nonzero for it.
        while (!(n == 1 ? p1line_process(link, &link_request) : p2line_process(link, &link_request))) {}
        // Closes pass 1 before a test looks at its results or starts pass 2.
        if (n == 1) code_end_pass1();
    }

    // Looks for an exact tag anywhere in the list, so further reports beside the expected one do
    // not fail a test.
    bool reported(const std::string &tag) const {
        for (auto &t : diagnostics())
            if (t == tag) return true;
        return false;
    }
};

TEST_F(DirectivesTest, PassOneSizesData) {
    // Offsets: DCB takes byte 0, DCD moves from 1 to 4 and fills 12 bytes up to 16, DCDU adds 4 to
    // reach 20. ALIGN 8, 4 asks for an address 4 past a multiple of 8, which 20 already is, so
    // nothing is added.
    pass(1,
         "        AREA d, DATA\n"
         "        DCB 1\n"
         "words   DCD 1, 2, 3\n"
         "        DCDU 4\n"
         "        ALIGN 8, 4\n"
         "        END\n");
    asm_symbol *words = sym_find(5, "words", 0);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->value, 4u);  // rounded up to 4 first
    EXPECT_EQ(words->size, 12u);
    EXPECT_EQ(asm_state.location, 20u);  // 20 = 4 modulo 8
    EXPECT_TRUE(diagnostics().empty());
}

TEST_F(DirectivesTest, PassOneRefusesBadAlignments) {
    pass(1, "        AREA d, DATA\n        ALIGN 3\n        ALIGN 0\n        END\n");
    int bad = 0;
    for (auto &t : diagnostics()) bad += t == "errors_BadAlign";
    // Both 3 and 0 are refused, each with its own report, so the pass carries on after the first.
    EXPECT_EQ(bad, 2);
}

TEST_F(DirectivesTest, AlignOfZeroInPassTwoEmitsNothing) {
    // The two passes get different sources on purpose: with ALIGN 0 in pass 1 the error would
    // already be reported there, and the handling in pass 2 would not be tested on its own.
    pass(1, "        AREA d, DATA\n        DCB 1\n        ALIGN 4\n        END\n");
    ASSERT_TRUE(diagnostics().empty());
    pass(2, "        AREA d, DATA\n        DCB 1\n        ALIGN 0\n        END\n");
    EXPECT_TRUE(reported("errors_BadAlign"));
    // Just the DCB byte is counted; the refused ALIGN moves nothing.
    EXPECT_EQ(asm_state.location, 1u);
}

TEST_F(DirectivesTest, IncbinFileThatChangesSizeBetweenThePasses) {
    const std::string path = std::string(::testing::TempDir()) + "incbin_change.bin";
    // The temporary stream is closed at the end of the statement, so the ten bytes are in the file
    // before pass 1 opens it.
    std::ofstream(path, std::ios::binary) << std::string(10, 'x');
    const std::string source = "        AREA d, DATA\n        INCBIN " + path + "\n        END\n";
    pass(1, source);
    ASSERT_TRUE(diagnostics().empty());
    EXPECT_EQ(asm_state.location, 10u);
    // One size above and one below the 10 bytes that pass 1 counted. In both cases pass 2 must
    // advance by 10, or everything after the INCBIN would lie at another address than pass 1 gave
    // it.
    for (int size : {20, 4}) {
        // Without this, the second round could be satisfied by the report of the first.
        messages.clear();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size_t(size), 'y');
        pass(2, source);
        EXPECT_TRUE(reported("getdir_incbin_size_changed")) << size;
        EXPECT_EQ(asm_state.location, 10u) << "exactly what pass 1 counted, file of " << size;
    }
    std::remove(path.c_str());
}

TEST_F(DirectivesTest, IncbinOfAMissingFileGoesOn) {
    pass(1, "        AREA d, DATA\n        INCBIN /nonexistent/blob\n        DCB 1\n        END\n");
    EXPECT_TRUE(reported("getdir_openbinfile_not_found"));
    EXPECT_TRUE(reported("getdir_getdir_bad_get_or_inc"));
    // The missing file adds no bytes, and the DCB after it is still assembled.
    EXPECT_EQ(asm_state.location, 1u);
}

TEST_F(DirectivesTest, DataBeforeAnyAreaDeclaresTheFirstArea) {
    pass(1, "        DCB 1\n        END\n");
    EXPECT_TRUE(reported("errors_ADirMissing"));
    EXPECT_TRUE(reported("code_fakefirstareadecl"));
    EXPECT_NE(sym_find(7, "$$$$$$$", 0), nullptr);
    EXPECT_EQ(asm_state.location, 1u) << ::testing::PrintToString(diagnostics());
}

TEST_F(DirectivesTest, AreaAttributeCombinations) {
    pass(1, "        AREA c, CODE, DATA\n        AREA w, CODE, READWRITE\n        END\n");
    EXPECT_TRUE(reported("errors_bad_area_attr_combination"));
    // Areas are numbered from 0 in order of declaration, and c keeps its number although its
    // attributes were refused, so w is number 1.
    code_area *w = code_area_by_number(1);
    ASSERT_NE(w, nullptr);
    // Masks out the code and read-only bits together: READWRITE must leave the code bit set and
    // the read-only bit clear.
    EXPECT_EQ(w->attributes & (uint32_t(AREA_ATTR_CODE) | AREA_ATTR_READONLY), uint32_t(AREA_ATTR_CODE));
}

TEST_F(DirectivesTest, SecondCodeAreaInAnAoutObject) {
    // One code area is accepted after AOUT; the second brings the report.
    pass(1, "        AOUT\n        AREA a, CODE\n        AREA b, CODE\n        END\n");
    EXPECT_TRUE(reported("errors_TooManyCode"));
}

TEST_F(DirectivesTest, WeakImportLosesItsFlagOnAPlainImport) {
    // Importing the same name twice is allowed and updates the one symbol, with the later line
    // deciding whether it is weak.
    pass(1, "        IMPORT ext, WEAK\n        IMPORT ext\n        END\n");
    asm_symbol *s = sym_find(3, "ext", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sym_kind(s), uint32_t(SYM_KIND_IMPORT));
    EXPECT_EQ(s->value, 0u);  // not weak
}

TEST_F(DirectivesTest, StorageMap) {
    // Makes r9 known as a register name before the map directive uses it as a base.
    sym_predeclare_registers();
    pass(1,
         "        ^ 16, r9\n"
         "first   # 4\n"
         "second  # 8\n"
         "        END\n");
    asm_symbol *second = sym_find(6, "second", 0);
    ASSERT_NE(second, nullptr);
    // The map starts at 16, first takes 4 bytes, so second lies at 20 and its 8 bytes move the
    // counter to 28.
    EXPECT_EQ(second->value, 20u);
    EXPECT_EQ(second->size, 8u);
    // Labels of a map with a base register are register-relative: the flags hold that kind and, in
    // a separate field, register number 9.
    EXPECT_EQ((second->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT, uint32_t(SYM_VKIND_REGREL));
    EXPECT_EQ((second->flags & SYM_BASE_MASK) >> SYM_BASE_SHIFT, 9u);
    EXPECT_EQ(asm_state.map_counter, 28u);
}

TEST_F(DirectivesTest, WendWithoutWhileStopsTheFile) {
    pass(1, "        AREA d, DATA\n        WEND\n        DCB 1\n        END\n");
    EXPECT_TRUE(reported("errors_StructErr"));
    EXPECT_EQ(asm_state.location, 0u);  // the rest of the file was skipped
}

// ---- Command line.

TEST(CommandLine, ProcessorLookup) {
    // Lookup ignores case. The assertion stops the test here on a null result, which the next line
    // would dereference.
    ASSERT_NE(cpu_lookup("jacana"), nullptr);
    EXPECT_STREQ(cpu_lookup("jacana")->name, "JACANA");
    EXPECT_STREQ(cpu_lookup("Kestrel2")->name, "KESTREL");  // near name
    EXPECT_STREQ(cpu_lookup("SHRIKE")->name, "SHRIKE");     // hidden rows are found by name
    EXPECT_EQ(cpu_lookup("nosuch"), nullptr);
}

TEST(CommandLine, CallingStandardQualifiers) {
    std::vector<cli_triple> triples;
    cli_option_list list{&triples, 1};
    // These tests have no fixture to reset the globals, so both flags are cleared first to make
    // the change visible.
    asm_state.pcs_reentrant = 0;
    asm_state.pcs_nofp = 0;
    EXPECT_EQ(cli_parse_option("-zpcs", "3/reent/nofp", &list), CLI_TOOK_NEXT);
    // Two triples for three parts: the leading 3 is accepted without being recorded, and each
    // qualifier gets its own entry.
    ASSERT_EQ(triples.size(), 2u);
    EXPECT_EQ(triples[0].key, "-zpcs.reent");
    EXPECT_EQ(triples[0].value, "#/reent");
    EXPECT_EQ(triples[1].value, "#/nofp");
    EXPECT_EQ(asm_state.pcs_reentrant, 1);
    EXPECT_EQ(asm_state.pcs_nofp, 1);
    triples.clear();
    EXPECT_EQ(cli_parse_option("-zpcs", "/fpr", &list), CLI_TOOK_NEXT);
    ASSERT_EQ(triples.size(), 1u);
    EXPECT_EQ(triples[0].value, "#/fpregargs");  // "fpr" is found before "fp"
    triples.clear();
    // An unknown qualifier still uses up the following word, though it records nothing.
    EXPECT_EQ(cli_parse_option("-zpcs", "/bogus", &list), CLI_TOOK_NEXT);
    EXPECT_TRUE(triples.empty());
}

TEST(CommandLine, SwitchOptionsSetTheirFlagAndRecordIt) {
    // The table below writes through pointers into both globals, so they are copied here and put
    // back after the loop for the tests that follow.
    const AsmState saved_state = asm_state;
    const AsmRunSettings saved_settings = asm_settings;
    // One row per spelling: the word as typed, the flag it must set, and the triple it must
    // record. Abbreviated or oddly cased words are recorded in one fixed form, such as "-nocr" as
    // "-nocheckreglist".
    struct Case {
        const char *word;
        int *flag;
        int value;
        const char *key;  // none: nothing recorded
        char op;
        const char *recorded;
    } cases[] = {
        {"-16", &asm_state.initial_quill, 1, ".codesize", '=', "-16"},
        {"-32", &asm_state.initial_quill, 0, ".codesize", '=', "-32"},
        {"-BigEnd", &asm_state.big_endian, 1, ".bytesex", '=', "-bi"},
        {"-li", &asm_state.big_endian, 0, ".bytesex", '=', "-li"},
        {"-checkreglist", &asm_state.check_reglist, 1, ".checkr", '=', "-checkreglist"},
        {"-nocr", &asm_state.check_reglist, 0, ".checkr", '=', "-nocheckreglist"},
        {"-config", &asm_settings.save_config, 1, nullptr, 0, ""},
        {"-echo", &asm_settings.echo, 1, ".echo", '=', "-echo"},
        {"-noecho", &asm_settings.echo, 0, ".echo", '=', ""},
        {"-keep", &asm_state.keep_local_symbols, 1, ".keep", '=', "-keep"},
        {"-nok", &asm_state.keep_local_symbols, 0, ".keep", '=', "-nokeep"},
        {"-liston", &asm_settings.listing, 1, "-list", '=', "on"},
        {"-listoff", &asm_settings.listing, 0, "-list", '=', "off"},
        {"-TERSE", &asm_state.terse, 1, ".terse", '=', "-terse"},
        {"-not", &asm_state.terse, 0, ".terse", '=', "-noterse"},
        {"-noc", &asm_settings.cache, 0, ".cache", '=', "-nocache"},
        {"-noesc", &asm_state.escapes, 0, ".esc", '=', "-noesc"},
        {"-noregs", &asm_state.regnames, 0, "-regnames", '#', "none"},
        {"-x", &asm_state.xref, 1, ".xref", '=', "-xref"},
        {"-noxref", &asm_state.xref, 0, ".xref", '=', "-noxref"},
        {"-nosplitldms", &asm_state.splitldms, 0, "-splitldms", '=', ""},
        {"-s", &asm_settings.stamp, 1, "-stamp", '?', ""},
        {"-selftest", &asm_state.selftest, 1, ".test", '=', "-selftest"},
        {"-unsafe", &asm_state.unsafe, 1, ".unsafe", '=', "-unsafe"},
        {"-gx", &asm_settings.debug, 1, ".debug", '=', "-g"},  // every word that starts with -g
    };
    for (const Case &c : cases) {
        std::vector<cli_triple> triples;
        cli_option_list list{&triples, 1};
        *c.flag = !c.value;
        // The flag was just set to the opposite of the expected value, so a word that does nothing
        // is caught. A following word is offered each time, and CLI_ALONE shows that it was not
        // taken.
        EXPECT_EQ(cli_parse_option(c.word, "next", &list), CLI_ALONE) << c.word;
        EXPECT_EQ(*c.flag, c.value) << c.word;
        if (!c.key) {
            EXPECT_TRUE(triples.empty()) << c.word;
            continue;
        }
        ASSERT_EQ(triples.size(), 1u) << c.word;
        EXPECT_EQ(triples[0].key, c.key) << c.word;
        EXPECT_EQ(triples[0].op, c.op) << c.word;
        EXPECT_EQ(triples[0].value, c.recorded) << c.word;
    }
    asm_state = saved_state;
    asm_settings = saved_settings;
}

TEST(CommandLine, RecordedTriples) {
    std::vector<cli_triple> triples;
    cli_option_list list{&triples, 1};
    const processor_row *gannet = cpu_lookup("GANNET");
    // Must come before the -fpu check, which depends on GANNET being the selected processor.
    ASSERT_EQ(cli_parse_option("-cpu", "gannet", &list), CLI_TOOK_NEXT);
    EXPECT_EQ(asm_state.processor.features, gannet->features);
    triples.clear();
    EXPECT_EQ(cli_parse_option("-fpu", "gwy", &list), CLI_TOOK_NEXT);
    ASSERT_EQ(triples.size(), 1u);  // the processor's own FPU: nothing else changes
    EXPECT_EQ(triples[0].key, "-fpu");
    triples.clear();
    EXPECT_EQ(cli_parse_option("-list", "-g", &list), CLI_TOOK_NEXT);  // a two-character word is a file
    EXPECT_EQ(triples.back().key, "-print");
    EXPECT_EQ(triples.back().value, "-g");
    // Kept so that switching register names off does not carry over into later tests.
    int regnames = asm_state.regnames;
    EXPECT_EQ(cli_parse_option("-regnames", "none", &list), CLI_TOOK_NEXT);
    EXPECT_EQ(asm_state.regnames, 0);
    asm_state.regnames = regnames;
    EXPECT_EQ(cli_parse_option("-regnames", "odd", &list), CLI_UNRECOGNISED);
    EXPECT_EQ(cli_parse_option("-nosuch", nullptr, &list), CLI_UNRECOGNISED);
    EXPECT_EQ(cli_parse_option("-vsn", nullptr, &list), CLI_VERSION);
}

TEST(CommandLine, ViaWords) {
    // Four words: inside quotes a backslash escapes the quote and blanks are kept, outside quotes
    // the backslash stays as an ordinary character. The last word, 200 characters long, is cut to
    // 149.
    auto words = cli_via_words("  \"a\\\"b\" 'c d' e\\f\n" + std::string(200, 'z'));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], "a\"b");
    EXPECT_EQ(words[1], "c d");
    EXPECT_EQ(words[2], "e\\f");
    EXPECT_EQ(words[3].size(), 149u);
}

}  // namespace
