/*
 * Runs short assembler sources through p1line_process and p2line_process, with the instruction,
 * directive, macro and local-label handlers in asm_dispatch replaced by fakes. The fakes append
 * what they were given to a shared log, so a test reads there which statements were reached, in
 * which order and with which operands. SetUp must install the fakes and an open code area before
 * pass1() feeds a source line by line. Results are then compared with the log, the symbol table
 * and the diagnostics. Many sources begin with a comment line just to settle the style: '@'
 * selects a.out, ';' selects native.
 */
#include <cstring>

#include "asm_fixture.h"

namespace {

// What the fake handlers saw.
struct Calls {
    std::vector<std::string> log;
};
// Global because the handlers are plain function pointers and have no parameter for test state. It
// outlives a single test, so SetUp has to clear it.
Calls calls;

// Cuts out the text from position up to a blank, ';', '\r' or the terminating zero. From "r1,r2 @
// end" it gives "r1,r2". '@' does not end the field by itself, so "r1@x" would be logged whole.
std::string field(const char *line, int position) {
    int end = position;
    while (line[end] && line[end] != '\r' && line[end] != ';' && line[end] != ' ') ++end;
    return std::string(line + position, static_cast<size_t>(end - position));
}

// Stands in for both mnemonic tables. 1 means a known instruction, 2 one that exists but is not
// supported (NEWOP leads to errors_UnsuppOpc), and 0 an unknown word, which the line code then
// treats as a macro call.
int fake_zel(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    std::string m(text, length);
    *op_class = 0;
    *opcode = 0;
    *flags = 0;
    if (m == "MOV" || m == "ADD" || m == "B") return 1;
    if (m == "NEWOP") return 2;
    return 0;
}

// Sizes the instruction: moves behind the operand field, 4 bytes of code.
int fake_check(char *line, int *position, int, uint32_t, uint32_t) {
    // Log before the loop below moves *position, or the logged operand would be empty.
    calls.log.push_back("check " + field(line, *position));
    while (line[*position] && line[*position] != '\r' && line[*position] != ';' && line[*position] != ' ' &&
           !(asm_state.aout_style && line[*position] == '@'))
        ++*position;
    // Advancing the location is what gives a label on the same line its size: 4, or 2 in quill
    // mode.
    asm_state.location += asm_state.quill ? 2 : 4;
    return 1;
}

// Pass 2 counterpart of fake_check. It moves behind the operand in the same way but leaves the
// location alone, so pass 2 tests cannot rely on addresses advancing over instructions.
int fake_encode(char *line, int *position, int op_class, uint32_t opcode, uint32_t) {
    calls.log.push_back("encode " + field(line, *position));
    while (line[*position] && line[*position] != '\r' && line[*position] != ';' && line[*position] != ' ') ++*position;
    return 1;
}

void fake_macro(char *, size_t length, const char *name) { calls.log.push_back("macro " + std::string(name, length)); }

// Logs the number and leaves *position where it was; the instruction after the label must still be
// reached.
int fake_local(char *line, int *position) {
    calls.log.push_back("local " + field(line, *position));
    return 1;
}

// Knows just END and DCD and returns 0 for other words, which tells the caller that no directive
// was handled. It serves both passes.
int fake_p1dir(asm_statement *st, int *, int *end_flag, char *) {
    std::string op(st->line + st->opcode_position, static_cast<size_t>(st->opcode_length));
    if (op == "END") {
        calls.log.push_back("END");
        *end_flag = 1;
        return 1;
    }
    if (op == "DCD") {
        // st->label may be null for an unlabelled DCD. The empty literal replaces it, which works
        // as long as label_length is 0 in that case.
        calls.log.push_back("DCD label=" +
                            std::string(st->label ? st->label : "", static_cast<size_t>(st->label_length)));
        asm_state.location += 4;
        int p = st->operand_position;
        while (st->line[p] != '\r' && st->line[p] != ';') ++p;
        // Tells the caller where the directive stopped. Stopping at ';' lets an a.out line go on
        // with its next statement. The scan has no check for a zero byte, so it needs the '\r'
        // that ends a line.
        asm_state.directive_end = p;
        return 1;
    }
    return 0;
}

}  // namespace

// Fixture with an open code area, number 1, in which instructions are allowed. Tests that need
// another situation change asm_state or area after SetUp and before pass1().
class LineProcessTest : public AsmTest {
  protected:
    asm_area area;
    char link_name[256];
    int link_request = 0;

    void SetUp() override {
        // The base class must reset the assembler state first; the settings below would otherwise
        // be lost. Table-driven tests call SetUp again for each case, so it has to work repeatedly
        // within one test.
        AsmTest::SetUp();
        calls.log.clear();
        asm_dispatch.zel_mnemonic_lookup = fake_zel;
        asm_dispatch.quill_mnemonic_lookup = fake_zel;
        asm_dispatch.p1_check_zel = asm_dispatch.p1_check_quill = fake_check;
        asm_dispatch.p2_encode_zel = asm_dispatch.p2_encode_quill = fake_encode;
        asm_dispatch.macro_invoke = fake_macro;
        asm_dispatch.local_label_define = fake_local;
        asm_dispatch.p1dir = asm_dispatch.p2dir = fake_p1dir;
        area = asm_area{1, AREA_ATTR_CODE, 0, nullptr};
        asm_state.area = &area;
        asm_state.area_number = 1;
        asm_state.code_allowed = 1;
        init_directive_classes();
    }

    // Runs pass 1 over the text; returns the result of each line.
    std::vector<int> pass1(const std::string &text, int pass = 1) {
        set_source(text);
        asm_state.pass = pass;
        std::vector<int> results;
        for (int i = 0; i < 100; ++i) {
            int r = pass == 1 ? p1line_process(link_name, &link_request) : p2line_process(link_name, &link_request);
            results.push_back(r);
            if (r) break;
        }
        return results;
    }

    // Gives null for a name that is not in the table; tests use that to prove that no label was
    // created.
    asm_symbol *sym(const char *name) { return sym_find(std::strlen(name), name, 0); }
};

// The opening '@' comment settles a.out style, so ';' separates two statements and the second '@'
// starts a comment. lab sits at 0 and its size is 4 because fake_check advanced the location by 4
// for the MOV.
TEST_F(LineProcessTest, AtCommentChoosesAoutAndSemicolonSeparatesStatements) {
    pass1("@ first\nlab: MOV r0,r1 ; ADD r1,r2 @ end\n");
    EXPECT_TRUE(asm_state.style_known);
    EXPECT_TRUE(asm_state.aout_style);
    EXPECT_TRUE(asm_state.aout_format);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"check r0,r1", "check r1,r2"}));
    ASSERT_NE(sym("lab"), nullptr);
    EXPECT_EQ(sym("lab")->value, 0u);
    EXPECT_EQ(sym("lab")->size, 4u);
    EXPECT_TRUE(diagnostics().empty());
}

// Same kind of line in native style: here ';' starts a comment, so the ADD is never checked. The
// location is preset to 8 to show that the label takes the current location and not zero.
TEST_F(LineProcessTest, SemicolonCommentChoosesNativeStyle) {
    asm_state.location = 8;
    pass1("; a comment\nlab MOV r0,r1 ; ADD r1,r2\n END\n");
    EXPECT_FALSE(asm_state.aout_style);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"check r0,r1", "END"}));
    EXPECT_EQ(sym("lab")->value, 8u);
    EXPECT_TRUE(diagnostics().empty());
}

// A '#' line is skipped like a comment while the style is open, and it decides for a.out. Once the
// style is native the same start is an error, as the next test shows.
TEST_F(LineProcessTest, HashInColumnOneBeforeTheStyleIsKnown) {
    auto r = pass1("#define X 1\n MOV r0,r1\n");
    EXPECT_TRUE(asm_state.aout_style);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"check r0,r1"}));
    EXPECT_TRUE(diagnostics().empty());
    EXPECT_EQ(r.back(), 1);  // end of file, no END needed in a.out style
}

// The first line of each source fixes the style and the second provokes the error. One case opens
// with '@' and so runs in a.out style, where a label needs its colon and "lab MOV" fails.
TEST_F(LineProcessTest, LineStartErrorsInNativeStyle) {
    struct Case {
        const char *source;
        const char *error;
    } cases[] = {
        {"; n\n#x\n", "errors_InvLineStart"},           {"; n\nlab: MOV r0,r1\n", "errors_InvLineStart"},
        {"; n\n+ MOV r0,r1\n", "errors_InvLineStart"},  {"@ a\nlab MOV r0,r1\n", "errors_SynAfterLab"},
        {"; n\nlab MOV r0,r1 junk\n", "errors_BadEOL"}, {"; n\n NEWOP r0\n", "errors_UnsuppOpc"},
    };
    for (auto c : cases) {
        // Fresh state for each case: the style and the messages of the previous one would
        // otherwise decide the result.
        SetUp();
        pass1(c.source);
        auto d = diagnostics();
        ASSERT_FALSE(d.empty()) << c.source;
        EXPECT_EQ(d[0], c.error) << c.source;
    }
}

// One error comes from the second lab and one from var, whose name is already taken by an
// arithmetic variable. The first lab is accepted.
TEST_F(LineProcessTest, LabelDefinedTwiceOrOnAnotherKind) {
    sym_declare_global_arithmetic(3, "var");
    pass1("; n\nlab MOV r0,r1\nlab MOV r0,r1\nvar MOV r0,r1\n END\n");
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{"errors_MulDefSym", "errors_MulDefSym"}));
}

// An import marked SYM_STRONG turns into a defined label, while a plain import with the same kind
// of line is reported as a multiple definition.
TEST_F(LineProcessTest, StrongExportMayBeDefined) {
    sym_add_import(3, "ent")->flags |= SYM_STRONG;
    sym_add_import(3, "ext");
    pass1("; n\nent MOV r0,r1\next MOV r0,r1\n END\n");
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"errors_MulDefSym"});
    EXPECT_EQ(sym_kind(sym("ent")), SYM_KIND_LABEL);
    EXPECT_TRUE(sym("ent")->flags & SYM_DEFINED);
}

// With no area a label has nowhere to live, so processing is abandoned by an exception and pass1()
// never returns its results.
TEST_F(LineProcessTest, LabelWithoutAreaIsFatal) {
    asm_state.area = nullptr;
    EXPECT_THROW(pass1("; n\nlab\n"), AsmAbort);
    EXPECT_EQ(diagnostics()[0], "p1line_label_in_no_area");
}

TEST_F(LineProcessTest, InstructionBeforeAnyAreaDeclaresOne) {
    // Static because a lambda without captures, as the function pointer needs, can reach just
    // static storage. The area must also outlive the callback, since asm_state keeps its address.
    static asm_area fake;
    asm_state.area = nullptr;
    asm_dispatch.code_fakefirstareadecl = [] {
        fake = asm_area{1, AREA_ATTR_CODE, 0, nullptr};
        asm_state.area = &fake;
        asm_state.code_allowed = 1;
        return 1;
    };
    // The missing area is reported once, yet the instruction is still checked in the area that the
    // callback supplied.
    pass1("; n\n MOV r0,r1\n END\n");
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"errors_ADirMissing"});
    EXPECT_EQ(calls.log, (std::vector<std::string>{"check r0,r1", "END"}));
}

// The instruction is refused before it reaches fake_check, so the log holds END alone.
TEST_F(LineProcessTest, CodeInADataArea) {
    area.attributes = 0;
    asm_state.code_allowed = 0;
    pass1("; n\n MOV r0,r1\n END\n");
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"errors_CodeInDataArea"});
    EXPECT_EQ(calls.log, std::vector<std::string>{"END"});
}

// The kind of a label follows from its area. A based area with register 9 gives a
// register-relative label that carries the 9. That area lacks the code attribute, and its label
// gets no quill mark although quill mode is on.
TEST_F(LineProcessTest, LabelKinds) {
    struct Case {
        uint32_t attributes;
        int quill;
        uint32_t vkind;
        bool based, quill_mark;
    } cases[] = {
        {AREA_ATTR_CODE, 0, SYM_VKIND_RELATIVE, false, false},
        {AREA_ATTR_CODE, 1, SYM_VKIND_RELATIVE, false, true},
        {AREA_ATTR_CODE | AREA_ATTR_ABSOLUTE, 0, SYM_VKIND_ABSOLUTE, false, false},
        {AREA_ATTR_BASED | (9u << AREA_ATTR_BASE_SHIFT), 1, SYM_VKIND_REGREL, true, false},
    };
    for (auto c : cases) {
        SetUp();
        area.attributes = c.attributes;
        asm_state.quill = c.quill;
        asm_state.location = 0x20;
        pass1("; n\nlab\n");
        asm_symbol *s = sym("lab");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ((s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT, c.vkind);
        EXPECT_EQ(bool(s->flags & SYM_BASED_LABEL), c.based);
        EXPECT_EQ(bool(s->flags & SYM_QUILL), c.quill_mark);
        if (c.based) {
            EXPECT_EQ((s->flags & SYM_BASE_MASK) >> SYM_BASE_SHIFT, 9u);
        }
        EXPECT_EQ(s->value, 0x20u);
        // The label stands alone on its line, so nothing follows that could give it a size.
        EXPECT_EQ(s->size, 0u);
        EXPECT_EQ(s->area_number, 1u);
    }
}

// A label in front of an instruction takes the location after alignment. From 1 it moves to 4, or
// to 2 in quill mode; 8 and 6 are already aligned and stay.
TEST_F(LineProcessTest, InstructionLabelsGetTheAlignedLocation) {
    struct Case {
        int quill;
        uint32_t location, expected;
    } cases[] = {{0, 1, 4}, {0, 8, 8}, {1, 1, 2}, {1, 6, 6}};
    for (auto c : cases) {
        SetUp();
        asm_state.quill = c.quill;
        asm_state.location = c.location;
        pass1("@ a\nlab: MOV r0,r1\n");
        EXPECT_EQ(sym("lab")->value, c.expected);
    }
}

// In a skipped branch neither instruction, macro nor label has an effect, but END must still be
// seen or the file would not end properly.
TEST_F(LineProcessTest, SkippedBranchOnlyProcessesDirectives) {
    asm_state.assembling = 0;
    pass1("; n\nlab MOV r0,r1\n MYMAC 1\n END\n");
    EXPECT_EQ(calls.log, std::vector<std::string>{"END"});
    EXPECT_EQ(sym("lab"), nullptr);
}

// The label in front of a macro call belongs to the macro, so no symbol may be made for it here.
TEST_F(LineProcessTest, MacroCallKeepsItsLabel) {
    pass1("; n\nlab MYMAC 1,2\n");
    EXPECT_EQ(calls.log, std::vector<std::string>{"macro MYMAC"});
    EXPECT_EQ(sym("lab"), nullptr);
}

TEST_F(LineProcessTest, NumericLocalLabel) {
    pass1("; n\n10 MOV r0,r1\n");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"local 10", "check r0,r1"}));
}

// Two lines give 0 and the end of the file gives 1. The missing END is then reported and the stop
// state put back to running. Pass 2 reads the same source without repeating the warning.
TEST_F(LineProcessTest, MissingEndWarnsOnceInPassOne) {
    auto r = pass1("; n\n MOV r0,r1\n");
    EXPECT_EQ(r, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"p1line_p1line_missing_END"});
    EXPECT_EQ(asm_state.stop_state, STOP_RUNNING);
    messages.clear();
    pass1("; n\n MOV r0,r1\n", 2);
    EXPECT_TRUE(diagnostics().empty());
}

TEST_F(LineProcessTest, EndDirectiveEndsTheFile) {
    auto r = pass1("; n\n END\n MOV r0,r1\n");
    EXPECT_EQ(r, (std::vector<int>{0, 1}));
    EXPECT_EQ(calls.log, std::vector<std::string>{"END"});
}

// Depends on directive_end: the MOV is found because the fake DCD stopped at the ';'.
TEST_F(LineProcessTest, AoutDirectiveThenNextStatement) {
    pass1("@ a\nx: DCD 1 ; MOV r0,r1\n");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"DCD label=x", "check r0,r1"}));
}

// $op is replaced before the line is split, so "x$op" becomes the label xADD and " $op" the
// instruction ADD.
TEST_F(LineProcessTest, SubstitutedLineIsProcessed) {
    sym_set_string(sym_declare_global_string(2, "op"), 3, "ADD");
    pass1("; n\nx$op MOV r0,r1\n $op r2,r3\n");
    EXPECT_NE(sym("xADD"), nullptr);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"check r0,r1", "check r2,r3"}));
}

TEST_F(LineProcessTest, PassTwoEncodesAddsKeptLabelsAndRunsSelfTest) {
    // Both are static so that the captureless lambdas below can fill them, and are cleared because
    // they would survive a repeated run.
    static std::vector<std::string> added;
    static std::string expected;
    added.clear();
    expected.clear();
    asm_dispatch.code_add_symbol = [](asm_symbol *s) { added.emplace_back(s->name, s->name_length); };
    // pos is the position of the ';', so pos + 2 skips ";=" and leaves the expected code.
    asm_dispatch.selftest_check = [](char *line, int pos) { expected = field(line, pos + 2); };
    asm_state.style_known = 1;
    asm_state.keep_local_symbols = 1;
    asm_state.selftest = 1;
    // Pass 2 expects labels that pass 1 has already defined, and pass 1 is not run here.
    sym_find_or_add_label(3, "lab", 0)->flags |= SYM_DEFINED;
    pass1("lab MOV r0,r1 ;=E1A00001\n END\n", 2);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"encode r0,r1", "END"}));
    EXPECT_EQ(added, std::vector<std::string>{"lab"});
    EXPECT_EQ(expected, "E1A00001");
    EXPECT_TRUE(diagnostics().empty());
}

// The same two faults give errors_InvLineStart and errors_BadEOL in pass 1. Pass 2 stays silent so
// that the user sees each of them once.
TEST_F(LineProcessTest, PassTwoReportsNoLineFormErrors) {
    asm_state.style_known = 1;
    pass1("lab: MOV r0,r1\n MOV r0,r1 junk\n", 2);
    EXPECT_TRUE(diagnostics().empty());
}

// The colon alone settles the style here, even though the label does not start in column one.
TEST_F(LineProcessTest, IndentedColonLabelChoosesAout) {
    pass1("   lab: MOV r0,r1\n");
    EXPECT_TRUE(asm_state.aout_style);
    ASSERT_NE(sym("lab"), nullptr);
    EXPECT_TRUE(sym("lab")->flags & SYM_DEFINED);
    EXPECT_EQ(calls.log, std::vector<std::string>{"check r0,r1"});
}

TEST_F(LineProcessTest, OnceNativeAColonLabelIsNoLabel) {
    pass1("; n\nlab: MOV r0,r1\n END\n");
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"errors_InvLineStart"});
    EXPECT_EQ(sym("lab"), nullptr);
}
