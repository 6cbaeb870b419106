/*
 * Tests the steps below line processing: reading source lines, cutting them into symbols and
 * words, and recognising directives, area attributes and mnemonics. Reading goes through
 * getline_getline, which leaves a normalised line in a shared buffer and updates line number,
 * style and stop state in asm_state. The scanners take a text and a position, and the tests check
 * how far the position moved as well as the result, because callers continue from there. Style
 * matters in several places, so tests set style_known and aout_style by hand where no source line
 * decides them.
 */
#include <cstring>

#include "asm_fixture.h"

using LinesTest = AsmTest;

namespace {
// Reads one line and copies it up to its '\r', since the buffer is reused by the next read. If
// dollar is given it receives the return value, which tells whether the line holds a '$'.
std::string read_line(int eof_allowed = 1, int *dollar = nullptr) {
    char *line;
    int d = getline_getline(&line, eof_allowed);
    if (dollar) *dollar = d;
    const char *cr = std::strchr(line, '\r');
    return std::string(line, cr ? static_cast<size_t>(cr - line) : std::strlen(line));
}
}  // namespace

TEST_F(LinesTest, LineEndsOfEveryKindEndOneLineEach) {
    // Covers "\r\n", "\n\r", a lone '\r', a lone '\n' and a last line without any end.
    set_source("a\r\nb\n\rc\rd\ne");
    for (const char *expected : {"a", "b", "c", "d", "e"}) EXPECT_EQ(read_line(), expected);
    // Reading the unterminated last line is not yet the end of the file. Just the next read, which
    // gives an empty line, sets the stop state.
    EXPECT_EQ(asm_state.stop_state, STOP_RUNNING);
    EXPECT_EQ(asm_state.line_number, 5);
    EXPECT_EQ(read_line(), "");
    EXPECT_EQ(asm_state.stop_state, STOP_END_OF_FILE);
    EXPECT_EQ(getline_buffer[0], '\r');

    // Only the other character of a pair is taken: two equal ends are two lines.
    set_source("a\r\rb\n\nc\r\n\r\nd");
    for (const char *expected : {"a", "", "b", "", "c", "", "d"}) EXPECT_EQ(read_line(), expected);
}

// A tab becomes exactly one blank, so columns in the buffer match those of the source. The flag is
// worked out anew for each line and falls back to 0 on the second.
TEST_F(LinesTest, TabsBecomeBlanksAndDollarIsFlagged) {
    set_source("\tMOV\tr0, $x\n B\n");
    int dollar = 0;
    EXPECT_EQ(read_line(1, &dollar), " MOV r0, $x");
    EXPECT_EQ(dollar, 1);
    EXPECT_EQ(read_line(1, &dollar), " B");
    EXPECT_EQ(dollar, 0);
}

TEST_F(LinesTest, ContinuationJoinsLinesAndCountsThem) {
    set_source("A \\\nB\nC\n");
    // The backslash turns into a blank and the line end into 0x1f, which keeps the length
    // unchanged. The literal is split because 'B' is a hexadecimal digit and would be taken into
    // the \x1f escape.
    EXPECT_EQ(read_line(), std::string("A  \x1f") + "B");
    // Source lines are counted, not joined ones, so that messages point at the right place in the
    // file.
    EXPECT_EQ(asm_state.line_number, 2);
    EXPECT_EQ(read_line(), "C");
    EXPECT_EQ(asm_state.line_number, 3);
    EXPECT_TRUE(messages.empty());
}

// Inside quotes the lines are not joined: the first one is returned alone with its backslash still
// in place.
TEST_F(LinesTest, ContinuationInsideAStringIsAnError) {
    set_source("A \"ab\\\ncd\"\n");
    EXPECT_EQ(read_line(), "A \"ab\\");
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"getline_no_string_splitting"});
}

// The lines are joined all the same and the message is a mere warning, because the continued text
// silently becomes part of the comment.
TEST_F(LinesTest, ContinuedCommentWarns) {
    set_source("A ; note \\\nB\n");
    EXPECT_EQ(read_line(), std::string("A ; note  \x1f") + "B");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "getline_comment_continuation");
    EXPECT_EQ(messages[0].severity, 2);
}

// 254 characters pass without a message. Of 300 characters the first 255 are kept and the '\r'
// goes to index 255, so a scanner that looks for it still finds an end.
TEST_F(LinesTest, LengthLimit) {
    set_source(std::string(254, 'x') + "\nnext\n");
    EXPECT_EQ(read_line().size(), 254u);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(read_line(), "next");

    set_source(std::string(300, 'y') + "\n");
    read_line();
    EXPECT_EQ(getline_buffer[255], '\r');
    EXPECT_EQ(std::string(getline_buffer, 255), std::string(255, 'y'));
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"getline_getline_too_long"});
    // After an overlong line the stop state is end of file at once, while a fitting last line
    // leaves it at running.
    EXPECT_EQ(asm_state.stop_state, STOP_END_OF_FILE);
}

// Neither line is too long alone. Together they take 200 + 2 + 60 = 262 characters, as the
// backslash and the line end each keep one place.
TEST_F(LinesTest, JoinedLinesCountTowardsTheLimit) {
    set_source(std::string(200, 'a') + "\\\n" + std::string(60, 'b') + "\n");
    read_line();
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"getline_getline_too_long"});
}

// An undecided style becomes a.out at the end of the file, even where an end is not allowed. An
// error arises just when the style is known to be native and eof_allowed is 0.
TEST_F(LinesTest, EndOfFileDecidesTheStyle) {
    struct Case {
        int style_known, aout, eof_allowed;
        bool error;
        int aout_after;
    } cases[] = {
        {0, 0, 1, false, 1},                                            // undecided: becomes a.out
        {0, 0, 0, false, 1}, {1, 1, 0, false, 1}, {1, 0, 1, false, 0},  // area style, end allowed
        {1, 0, 0, true, 0},                                             // area style inside a macro definition
    };
    for (auto c : cases) {
        SetUp();
        asm_state.style_known = c.style_known;
        asm_state.aout_style = c.aout;
        set_source("");
        read_line(c.eof_allowed);
        EXPECT_EQ(asm_state.stop_state, STOP_END_OF_FILE);
        EXPECT_EQ(!diagnostics().empty(), c.error);
        EXPECT_EQ(asm_state.aout_style, c.aout_after);
        EXPECT_EQ(asm_state.aout_format, c.aout_after);
        EXPECT_EQ(asm_state.style_known, 1);
    }
}

TEST_F(LinesTest, StreamSourceReadsLikeMemory) {
    FILE *f = std::tmpfile();
    std::fputs("one\r\n\ttwo\\\nthree\n\rfour", f);
    // C requires repositioning between writing and reading the same stream.
    std::rewind(f);
    getline_set_stream_source(f);
    EXPECT_EQ(read_line(), "one");
    // The offset is where the line starts in the file. "one\r\n" takes 5 bytes, so the next line
    // starts at 5, and joining a second line to it does not move that offset.
    EXPECT_EQ(asm_state.stream_line_offset, 0);
    EXPECT_EQ(read_line(), std::string(" two \x1f") + "three");
    EXPECT_EQ(asm_state.stream_line_offset, 5);
    EXPECT_EQ(read_line(), "four");
    EXPECT_EQ(read_line(), "");
    EXPECT_EQ(asm_state.stop_state, STOP_END_OF_FILE);
    // The test opened the stream and closes it after the last read.
    std::fclose(f);
}

// A name between bars may hold blanks and ';'. The bars are left out of the text but counted in
// the position: "|a b| x" gives "a b" and ends at 5. Empty or unclosed bars, a leading digit and
// bytes above 127 are refused, and the position then stays at 0.
TEST_F(LinesTest, ScanSymbol) {
    struct Case {
        const char *line;
        int found;
        const char *text;
        int end;
    } cases[] = {
        {"abc def", 1, "abc", 3}, {"_x1+2", 1, "_x1", 3}, {"|a b| x", 1, "a b", 5},
        {"||", 0, "", 0},         {"|abc\r", 0, "", 0},   {"1abc", 0, "", 0},
        {"\xc3\xa9t", 0, "", 0},  {"|x;y|", 1, "x;y", 5}, {"Ab9_", 1, "Ab9_", 4},
    };
    for (auto c : cases) {
        int pos = 0;
        asm_counted sym{0, nullptr};
        EXPECT_EQ(scan_symbol(c.line, &pos, &sym), c.found) << c.line;
        EXPECT_EQ(pos, c.end) << c.line;
        if (c.found) {
            // The symbol points into the line and has no terminating zero, so its length must be
            // used.
            EXPECT_EQ(std::string(sym.text, sym.length), c.text);
        }
    }
    EXPECT_TRUE(is_symbol_start("  |x|"));
    // The joining character 0x1f is skipped like a blank, so a symbol may begin right after a
    // continuation.
    EXPECT_TRUE(is_symbol_start("\x1f_a"));
    EXPECT_FALSE(is_symbol_start("  1"));
}

// The two characters lead to different messages: '#' is named in its text, '+' gives the general
// one. The column is the position passed in.
TEST_F(LinesTest, BadSymbolReports) {
    asm_state.line_number = 1;
    report_bad_symbol("  #5", 2);
    report_bad_symbol("  +5", 2);
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{"errors_UnexpectedChar|#", "errors_BadSym"}));
    EXPECT_EQ(messages[0].column, 2u);
}

TEST_F(LinesTest, ScanWord) {
    int pos = 0;
    asm_counted w;
    ASSERT_TRUE(scan_word("MOV  r0", &pos, &w));
    EXPECT_EQ(std::string(w.text, w.length), "MOV");
    // The position also moves over the blanks behind the word: three letters and two blanks give
    // 5, the start of the operand.
    EXPECT_EQ(pos, 5);
    pos = 0;
    EXPECT_FALSE(scan_word(";x", &pos, &w));
    pos = 0;
    ASSERT_TRUE(scan_word("\x80\xff;", &pos, &w));  // bytes above 127 belong to words
    EXPECT_EQ(w.length, 2u);
    EXPECT_EQ(pos, 2);
}

// Such a character counts just when a blank or the line end follows it, so "[x" is refused. A
// following blank is consumed, giving end 2, but a '\r' is not, giving 1. For ".word" the position
// stays on the dot, because the name is still to be looked up.
TEST_F(LinesTest, OneCharacterDirectives) {
    struct Case {
        const char *line;
        int found, code, end;
    } cases[] = {
        {"[ x", 1, DIR_IF, 2},
        {"| x", 1, DIR_ELSE, 2},
        {"]\r", 1, DIR_ENDIF, 1},
        {"! 1", 1, DIR_INFO_CHAR, 2},
        {"# 4", 1, DIR_FIELD, 2},
        {"* 5", 1, DIR_EQU, 2},
        {"= 1", 1, DIR_DCB, 2},
        {"% 4", 1, DIR_SPACE, 2},
        {"& 1", 1, DIR_DCD, 2},
        {"^ 0", 1, DIR_MAP, 2},
        {".word", 1, DIR_AOUT_PREFIX, 0},
        {"[x", 0, 0, 0},
        {"@ x", 0, 0, 0},
        {"+ 1", 0, 0, 0},
    };
    for (auto c : cases) {
        int pos = 0, code = -1;
        EXPECT_EQ(scan_one_char_directive(c.line, &pos, &code), c.found) << c.line;
        EXPECT_EQ(pos, c.end) << c.line;
        if (c.found) {
            EXPECT_EQ(code, c.code) << c.line;
        }
    }
}

// Synonyms share a code, as GET and INCLUDE do with 12. The refused names show that case counts
// and that neither a prefix such as "ARE" nor a longer word such as "AREAS" matches.
TEST_F(LinesTest, DirectiveTable) {
    struct Case {
        const char *name;
        int code;
    } cases[] = {{"ALIGN", 35}, {"AREA", 47}, {"DCFDU", 43}, {"GLOBAL", 50}, {"EXPORT", 50}, {"INCLUDE", 12},
                 {"GET", 12},   {"IF", 0},    {"WHILE", 18}, {"WEND", 19},   {"TTL", 15},    {"DCWU", 61}};
    for (auto c : cases) {
        int code = -1;
        EXPECT_TRUE(directive_lookup(&code, std::strlen(c.name), c.name)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    int code;
    for (const char *no : {"area", "AREAS", "ARE", "", "Align", "ZZZ"})
        EXPECT_FALSE(directive_lookup(&code, std::strlen(no), no)) << no;
    initdir_initdirectives();
    EXPECT_TRUE(messages.empty());  // the table is sorted
}

// Neighbours are compared. AREA before ALIGN and DCB before CN are out of order, the other two
// pairs are not, so the count is 2.
TEST_F(LinesTest, UnsortedNamesAreReportedPerPair) {
    const char *names[] = {"AREA", "ALIGN", "DCB", "CN", "EQU"};
    EXPECT_EQ(directive_table_check(names, 5), 2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].severity, 1);
}

// Names are given without their dot. Through its code a name leads to a row with the directive it
// acts as and its alignment, 4 for word and 2 for short. An acts_as of -1 marks one without such a
// counterpart, like listall.
TEST_F(LinesTest, AoutDirectives) {
    struct Case {
        const char *name;
        int found, code, acts_as, align;
    } cases[] = {{"word", 1, 24, DIR_DCD, 4}, {"globl", 1, 14, DIR_EXPORT, 1},
                 {"listall", 1, 3, -1, 1},    {"align", 1, 10, DIR_ALIGN, 1},
                 {"title", 1, 0, DIR_TTL, 1}, {"short", 1, 23, DIR_DCW, 2},
                 {"lis", 0, 0, 0, 0},         {"wordy", 0, 0, 0, 0},
                 {"WORD", 0, 0, 0, 0}};
    for (auto c : cases) {
        int code = -1;
        EXPECT_EQ(aout_directive_lookup(&code, std::strlen(c.name), c.name), c.found) << c.name;
        // A name that was not found leaves code at -1, for which there is no row to inspect.
        if (!c.found) continue;
        EXPECT_EQ(code, c.code);
        const aout_directive_row *row = aout_directive_row_of(code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->acts_as, c.acts_as) << c.name;
        EXPECT_EQ(row->align, c.align) << c.name;
    }
}

// Each case gives a directive, the character that follows it and whether a label stands in front.
// '\r' and ';' count as the end of the statement. ELSE allows neither label nor operand, DATA
// needs a label and no operand, EQU needs a label, and for ROUT the label is optional.
TEST_F(LinesTest, LineStartRules) {
    // Fills the class table that check_line_start reads, so it must come first.
    init_directive_classes();
    struct Case {
        int code, next, label;
        const char *error;  // none: accepted
    } cases[] = {
        {DIR_ELSE, '\r', 0, nullptr},
        {DIR_ELSE, 'x', 0, "errors_SynAfterDir"},
        {DIR_ELSE, '\r', 1, "errors_IllLineStart"},
        {DIR_AREA, 'x', 0, nullptr},
        {DIR_AREA, 'x', 1, "errors_IllLineStart"},
        {DIR_DATA, ';', 1, nullptr},
        {DIR_DATA, ';', 0, "errors_LabMiss"},
        {DIR_DATA, 'x', 1, "errors_SynAfterDir"},
        {DIR_EQU, '1', 0, "errors_LabMiss"},
        {DIR_EQU, '1', 1, nullptr},
        {DIR_DCD, '1', 0, nullptr},
        {DIR_DCD, '1', 1, nullptr},
        {DIR_ROUT, 'x', 1, "errors_SynAfterDir"},
        {DIR_ROUT, '\r', 0, nullptr},
        {DIR_END, 'x', 1, nullptr},
    };
    for (auto c : cases) {
        // Each case compares the full list of messages, so those of the case before have to go.
        messages.clear();
        EXPECT_EQ(check_line_start(c.code, c.next, c.label), c.error ? 0 : 1) << c.code;
        if (c.error) {
            EXPECT_EQ(diagnostics(), std::vector<std::string>{c.error}) << c.code;
        } else {
            EXPECT_TRUE(messages.empty()) << c.code;
        }
    }
    // '@' is a comment only in a.out style.
    EXPECT_EQ(check_aout_line_start(1 /* nolist */, '@', 0), 0);
    asm_state.style_known = asm_state.aout_style = 1;
    EXPECT_EQ(check_aout_line_start(1, '@', 0), 1);
    EXPECT_EQ(check_aout_line_start(12 /* equ */, '1', 0), 0);
}

// Directives that open, divide or close a block must be recognised in a skipped branch, or the
// nesting would be lost. GET and SETA must not act there.
TEST_F(LinesTest, DirectiveClassFlags) {
    init_directive_classes();
    EXPECT_TRUE(directive_class(DIR_DCB)->needs_area);
    EXPECT_TRUE(directive_class(DIR_SPACE)->needs_area);
    EXPECT_FALSE(directive_class(DIR_EQU)->needs_area);
    for (int code : {DIR_IF, DIR_ELSE, DIR_ENDIF, DIR_END, DIR_MACRO, DIR_MEND, DIR_WHILE, DIR_WEND})
        EXPECT_TRUE(directive_class(code)->when_skipping) << code;
    for (int code : {DIR_DATA, DIR_MEXIT, DIR_SETA, DIR_GET})
        EXPECT_FALSE(directive_class(code)->when_skipping) << code;
}

TEST_F(LinesTest, DirectiveIdentifyRespectsTheStyle) {
    // Scanning starts at 1, behind the leading blank.
    int pos = 1, code, aout;
    EXPECT_TRUE(directive_identify(" .word 1", &pos, &code, &aout));
    EXPECT_EQ(code, DIR_AOUT_PREFIX);
    EXPECT_EQ(aout, 24);
    EXPECT_EQ(pos, 7);
    pos = 1;
    EXPECT_TRUE(directive_identify(" .frob 1", &pos, &code, &aout));
    // An unknown word after a dot is still claimed as an a.out directive; the -1 tells the caller
    // that it has no code.
    EXPECT_EQ(aout, -1);
    asm_state.style_known = 1;  // area style: a word starting with '.' is no directive
    pos = 1;
    EXPECT_FALSE(directive_identify(" .word 1", &pos, &code, &aout));
    pos = 1;
    EXPECT_TRUE(directive_identify(" AREA x", &pos, &code, &aout));
    EXPECT_EQ(code, DIR_AREA);
    // The position skips the blank behind the name: AREA fills 1 to 4, the blank is at 5, so the
    // operand starts at 6.
    EXPECT_EQ(pos, 6);
}

// Leading blanks are skipped and the position stops right behind the name, here on the comma. For
// an unknown name the result is 0 and the position does not move. Case counts: "code" is refused,
// while "A32bit" is known in just this mixed form.
TEST_F(LinesTest, AreaAttributes) {
    int pos = 0;
    EXPECT_EQ(area_attribute_lookup(" CODE, READONLY", &pos), 0x8u);
    EXPECT_EQ(pos, 5);
    pos = 0;
    EXPECT_EQ(area_attribute_lookup(" code", &pos), 0u);
    EXPECT_EQ(pos, 0);
    pos = 0;
    EXPECT_EQ(area_attribute_lookup(" A32bit", &pos), 0x200u);
    EXPECT_STREQ(area_attribute_name(0x800), "BASED");
    EXPECT_STREQ(area_attribute_name(0x8000), "<unknown attribute>");
}

namespace {
// Keeps the spelling that reached the recogniser, which is what the mnemonic test checks.
std::string looked_up;
int fake_recogniser(size_t length, const char *text, int *, uint32_t *, uint32_t *) {
    looked_up = std::string(text, length);
    return 1;
}
int fake_quill(size_t length, const char *text, int *, uint32_t *, uint32_t *) {
    // The prefix shows which of the two recognisers was called.
    looked_up = "quill:" + std::string(text, length);
    return 1;
}
}  // namespace

// A name is capitalised when it has no capital letter; digits do not prevent that, so "ldr2"
// becomes "LDR2". "Mov" is mixed and stays. The name of 17 letters is passed on as written, so its
// length must exceed what is converted.
TEST_F(LinesTest, MnemonicsAllLowerCaseAreLookedUpInCapitals) {
    asm_dispatch.zel_mnemonic_lookup = fake_recogniser;
    asm_dispatch.quill_mnemonic_lookup = fake_quill;
    int cls;
    uint32_t op, flags;
    struct Case {
        const char *in, *out;
    } cases[] = {{"mov", "MOV"}, {"Mov", "Mov"}, {"ldr2", "LDR2"}, {"abcdefghijklmnopq", "abcdefghijklmnopq"}};
    for (auto c : cases) {
        mnemonic_lookup(std::strlen(c.in), c.in, &cls, &op, &flags);
        EXPECT_EQ(looked_up, c.out);
    }
    asm_state.quill = 1;
    mnemonic_lookup(3, "add", &cls, &op, &flags);
    EXPECT_EQ(looked_up, "quill:ADD");
}
