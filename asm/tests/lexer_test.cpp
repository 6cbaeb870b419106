/*
 * Checks how the lexer splits text into operands and operators, mostly one token at a time. The
 * fixture's lex() places a text as the current line, has lex_read_operand read one token from it
 * and returns the token, whether its value is defined and where reading stopped. What a text means
 * also depends on shared state, so the tests first enter symbols or change asm_state, for instance
 * the pass, the style or the macro depth. That state and the collected messages persist from one
 * call to the next within a test, so a test that expects an exact message list has to clear it
 * first. The last two tests call the statement-end, name-table and name-copying functions
 * directly.
 */
#include "expr_fixture.h"
#include "expr_store.h"
#include "reloc_list.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The result of reading one token. The field defined is 0 when the value is not settled yet, and
// end is the index in the line of the first character not consumed.
struct Lexed {
    AsmToken token;
    int defined;
    int end;
};

struct NumberCase {
    const char *text;
    uint32_t value;
    const char *tag;  // error, or ""
};

}  // namespace

class LexerTest : public ExprTest {
  protected:
    // Reads just the first token of the text; anything after it is left alone. The expression
    // store is emptied before each call, but messages are not.
    Lexed lex(const std::string &text) {
        exprstor_reset();
        const char *l = set_line(text);
        Lexed out{};
        int position = 0;
        lex_read_operand(l, &position, &out.token, &out.defined);
        out.end = position;
        return out;
    }
};

// A prefix such as 2_ or 8_ selects the base, and a plain leading zero does not: 0777 is 777.
// Leading zeros do not count towards an overflow either. Even a faulty number comes back as a
// constant, so the caller can carry on after the error; it is 0, or the character read so far, as
// with "'a".
TEST_F(LexerTest, Numbers) {
    const NumberCase cases[] = {
        {"2_1010", 10, ""},
        {"8_17", 15, ""},
        {"0x1F", 31, ""},
        {"0X00000000ff", 255, ""},
        {"0777", 777, ""},
        {"&FFFFFFFF", 4294967295u, ""},
        {"4294967295", 4294967295u, ""},
        {"'A'", 65, ""},
        {"'\\x41'", 65, ""},
        {"'\\n'", 10, ""},
        {"'\\7'", 7, ""},
        {"'\\''", 39, ""},
        {"'''", 39, ""},
        {"2_2", 0, "errors_BadBaseNum"},
        {"8_", 0, "errors_BadBaseNum"},
        {"2_111111111111111111111111111111111", 0, "errors_NumOver"},
        {"0x", 0, "errors_BadHex"},
        {"&", 0, "errors_BadHex"},
        {"&100000000", 0, "errors_HexOver"},
        {"4294967296", 0, "errors_DecOver"},
        {"'\\400'", 0, "errors_BadEscape"},
        {"'\\x100'", 0, "errors_BadEscape"},
        {"'\\x'", 0, "errors_BadEscape"},
        {"'\\q'", 'q', "errors_BadEscape"},
        {"'a", 'a', "errors_MissQuote"},
        {"'", 0, "errors_MissQuote"},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        Lexed t = lex(c.text);
        EXPECT_EQ(t.token.operand, 1);
        EXPECT_EQ(t.token.code, VK_CONSTANT);
        EXPECT_EQ(t.token.value, c.value);
        if (*c.tag) {
            EXPECT_THAT(errors(), ElementsAre(c.tag));
        } else {
            EXPECT_THAT(messages, IsEmpty());
            // The line ends with a carriage return, so standing on it means that the whole text
            // was consumed. Faulty numbers are not held to this.
            EXPECT_EQ(line[t.end], '\r');
        }
    }
}

TEST_F(LexerTest, Strings) {
    // A doubled quote stands for one quote and \x7e for "~". The token's value is the length of
    // the string, so the text is always taken with that length, not up to a terminator.
    Lexed t = lex("\"a\\tb\"\" \\x7e\"");
    EXPECT_EQ(t.token.code, VK_STRING);
    EXPECT_EQ(std::string(t.token.string, t.token.value), "a\tb\" ~");

    t = lex("\"abc");
    EXPECT_THAT(errors(), ElementsAre("errors_MissQuote"));

    messages.clear();
    // A bad escape ends the string where it stands: the characters before it are kept, and the
    // rest is dropped.
    t = lex("\"ab\\ c\"");
    EXPECT_THAT(errors(), ElementsAre("errors_BadEscape"));
    EXPECT_EQ(std::string(t.token.string, t.token.value), "ab");

    messages.clear();
    // With escapes switched off a backslash is an ordinary character. "\n" stays two characters,
    // and '\' is a complete character constant.
    asm_state.escapes = 0;
    t = lex("\"a\\n\"");
    EXPECT_EQ(std::string(t.token.string, t.token.value), "a\\n");
    EXPECT_EQ(lex("'\\'").token.value, static_cast<uint32_t>('\\'));
    EXPECT_THAT(messages, IsEmpty());
}

// The end position shows how much each operator takes: blanks before it are included, and the
// longest spelling wins, so "<<" is not read as two "<". The spellings "/=", "<>" and "><" mean
// the same. A named operator may end in a blank instead of its second colon. OP_END consumes
// nothing but leading blanks, so the comma or "!" is left for the caller.
TEST_F(LexerTest, Operators) {
    const struct {
        const char *text;
        int code;
        int end;
    } cases[] = {
        {"(", OP_LPAREN, 1},  {")", OP_RPAREN, 1},      {" *", OP_MUL, 2},      {"+", OP_ADD, 1},
        {"-", OP_SUB, 1},     {"/", OP_DIV, 1},         {"/=", OP_NE, 2},       {"=", OP_EQ, 1},
        {"<", OP_LT, 1},      {"<<", OP_SHL, 2},        {"<=", OP_LE, 2},       {"<>", OP_NE, 2},
        {">", OP_GT, 1},      {"><", OP_NE, 2},         {">=", OP_GE, 2},       {">>", OP_SHR, 2},
        {"~", OP_NOT, 1},     {":SHL:", OP_SHL, 5},     {":LAND:", OP_LAND, 6}, {":MOD ", OP_MOD, 5},
        {":CHR:", OP_CHR, 5}, {":INDEX:", OP_INDEX, 7}, {"  ,", OP_END, 2},     {"!", OP_END, 0},
        {"", OP_END, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Lexed t = lex(c.text);
        EXPECT_EQ(t.token.operand, 0);
        EXPECT_EQ(t.token.code, c.code);
        EXPECT_EQ(t.end, c.end);
    }
    EXPECT_THAT(messages, IsEmpty());

    // '|' and "& " are operators only in a.out style.
    asm_state.aout_style = 1;
    EXPECT_EQ(lex("|").token.code, OP_OR);
    // The blank decides: with one after it "&" is the operator, and directly before a digit it
    // still starts a hexadecimal number.
    EXPECT_EQ(lex("& 3").token.code, OP_AND);
    EXPECT_EQ(lex("&3").token.value, 3u);
}

// Variables and registers are replaced by their values, while labels keep what the linker needs.
// An absolute label is a plain constant, one in an area becomes an address with an area
// relocation, and an external becomes a constant with a symbol relocation whose value is not yet
// defined. A based label turns into an offset of 8 from register 10.
TEST_F(LexerTest, Symbols) {
    sym_declare_global_arithmetic(1, "a")->value = 42;
    sym_declare_global_logical(1, "l")->value = 1;
    sym_set_string(sym_declare_global_string(1, "s"), 3, "xyz");
    sym_define_register("r7", SYM_RCLASS_INT, 7);
    external("ext", 4);
    label("abs", 0x1000, 1, SYM_VKIND_ABSOLUTE << SYM_VKIND_SHIFT);
    label("lab", 0x20, 3);
    based_label("fld", 8, 10);

    Lexed t = lex("a");
    EXPECT_EQ(t.token.code, VK_CONSTANT);
    EXPECT_EQ(t.token.value, 42u);
    EXPECT_EQ(lex("l").token.code, VK_LOGICAL);
    t = lex("s");
    EXPECT_EQ(std::string(t.token.string, t.token.value), "xyz");
    EXPECT_EQ(lex("r7").token.value, 7u);
    EXPECT_EQ(lex("abs").token.code, VK_CONSTANT);

    t = lex("ext");
    EXPECT_EQ(t.token.code, VK_CONSTANT);
    EXPECT_EQ(t.defined, 0);
    ASSERT_EQ(reloc_count(t.token.relocs), 1);
    EXPECT_EQ(t.token.relocs->type, RELOC_SYMBOL);
    EXPECT_EQ(t.token.relocs->target, 4u);

    t = lex("lab");
    EXPECT_EQ(t.token.code, VK_ADDRESS);
    EXPECT_EQ(t.token.value, 0x20u);
    ASSERT_EQ(reloc_count(t.token.relocs), 1);
    EXPECT_EQ(t.token.relocs->type, RELOC_AREA);
    EXPECT_EQ(t.token.relocs->target, 3u);

    t = lex("fld");
    EXPECT_EQ(t.token.code, VK_REGREL);
    EXPECT_EQ(t.token.regs[10], 1);
    EXPECT_EQ(t.token.offset, 8);
    EXPECT_EQ(t.token.based, 1u);

    // An unknown name is entered as a referenced, undefined label.
    t = lex("|later one|");
    EXPECT_EQ(t.token.code, VK_UNKNOWN);
    EXPECT_EQ(t.defined, 0);
    asm_symbol *later = sym_find(9, "later one", 0);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->flags & SYM_REFERENCED);
    EXPECT_FALSE(later->flags & SYM_DEFINED);
}

TEST_F(LexerTest, MacroLocalsComeFirst) {
    sym_declare_global_arithmetic(1, "n")->value = 1;
    // The lookup hook is a plain function pointer, so the lambda cannot capture anything and needs
    // a static object. It is cleared first because it outlives the test.
    static asm_symbol local;
    local = asm_symbol{};
    local.flags = SYM_KIND_VARIABLE | SYM_DEFINED;
    local.value = 2;
    asm_dispatch.macro_local_lookup = [](size_t length, const char *name) -> asm_symbol * {
        return length == 1 && name[0] == 'n' ? &local : nullptr;
    };
    EXPECT_EQ(lex("n").token.value, 1u);  // outside a macro expansion
    // The same hook is ignored at depth 0 and comes before the global table inside a macro. The
    // :DEF: result is 1 for "exists", not the local's value of 2.
    asm_state.macro_depth = 1;
    EXPECT_EQ(lex("n").token.value, 2u);
    EXPECT_EQ(lex(":DEF: n").token.value, 1u);
}

TEST_F(LexerTest, DefAndLineSize) {
    asm_symbol *v = sym_declare_global_arithmetic(1, "v");
    label("lab", 0, 1)->size = 12;
    EXPECT_EQ(lex(":DEF: v").token.value, 1u);
    EXPECT_EQ(lex(":DEF:lab").token.value, 1u);
    EXPECT_EQ(lex(":DEF: nothing").token.value, 0u);
    EXPECT_EQ(sym_find(7, "nothing", 0), nullptr);  // not entered

    // Symbols from pass 1 are still in the table during pass 2, so for a variable :DEF: has to go
    // by the declared flag. Otherwise the two passes could take different branches of a condition.
    asm_state.pass = 2;
    v->flags &= ~SYM_DECLARED;
    EXPECT_EQ(lex(":DEF: v").token.value, 0u);  // not yet declared in pass 2
    v->flags |= SYM_DECLARED;
    EXPECT_EQ(lex(":DEF: v").token.value, 1u);

    Lexed t = lex("?lab");
    EXPECT_EQ(t.token.value, 12u);
    // The size of a label that comes later is not an error, only a value not yet defined. A number
    // after "?" or :DEF: is one, since both need a name.
    t = lex("?ahead");
    EXPECT_EQ(t.defined, 0);
    EXPECT_THAT(messages, IsEmpty());

    lex(":DEF: 5");
    lex("? 5");
    EXPECT_THAT(errors(), ElementsAre("errors_NoSym", "errors_NoSym"));
}

// Listing flag 0 is set in both checks and counts as 1024 in pass 1 but 1 in pass 2. The other
// four flags each give one value when set and twice that when clear, such as 4096 and 8192.
TEST_F(LexerTest, BuiltinVariables) {
    asm_state.listing_flags = 1;
    EXPECT_EQ(lex("{OPT}").token.value, 1024u + 8192 + 32 + 128 + 512);
    asm_state.pass = 2;
    asm_state.listing_flags = 0x1F;
    EXPECT_EQ(lex("{OPT}").token.value, 1u + 4096 + 16 + 64 + 256);

    asm_state.pcs_32bit = 0;
    EXPECT_EQ(lex("{CONFIG}").token.value, 26u);
    // The flag pcs_32bit is still 0 here, so Quill state takes precedence over the 26 it gave
    // before.
    asm_state.quill = 1;
    EXPECT_EQ(lex("{CONFIG}").token.value, 16u);
    EXPECT_EQ(lex("{CODESIZE}").token.value, 16u);
    Lexed t = lex("{ISA}");
    EXPECT_EQ(std::string(t.token.string, t.token.value), "Quill");

    // The leading "#" of the stored text is not part of what {ARCHITECTURE} returns.
    asm_state.processor.architecture_text = "#4T";
    t = lex("{ARCHITECTURE}");
    EXPECT_EQ(std::string(t.token.string, t.token.value), "4T");
    t = lex("{CPU}");
    EXPECT_EQ(std::string(t.token.string, t.token.value), asm_state.processor.name);
    asm_state.big_endian = 1;
    t = lex("{ENDIAN}");
    EXPECT_EQ(std::string(t.token.string, t.token.value), "big");
    asm_state.pcs_reentrant = 1;
    EXPECT_EQ(lex("{REENTRANT}").token.value, 1u);
    EXPECT_EQ(lex("{FALSE}").token.code, VK_LOGICAL);
    EXPECT_THAT(messages, IsEmpty());

    // Built-in names must match in case, so "{pc}" is as unknown as a name that does not exist.
    lex("{pc}");
    lex("{NOPE}");
    EXPECT_THAT(errors(), ElementsAre("errors_UnkOp", "errors_UnkOp"));
}

TEST_F(LexerTest, LocalLabelReferences) {
    expr_dispatch.local_label_lookup = test_local_labels;
    // Native style: "%" with the reference after it.
    Lexed t = lex("%B12");
    EXPECT_EQ(last_reference, "B12");
    EXPECT_EQ(t.token.code, VK_ADDRESS);
    EXPECT_EQ(t.token.value, 0x44u);
    EXPECT_EQ(t.defined, 1);
    t = lex("%F9");
    EXPECT_EQ(t.token.code, VK_UNKNOWN);
    EXPECT_EQ(t.defined, 0);
    // "1b" is the number 1; the 'b' is left for the next token.
    t = lex("1b");
    EXPECT_EQ(t.token.value, 1u);
    EXPECT_EQ(t.end, 1);

    // The number comes first in this style, so the lexer turns the reference round before the
    // lookup: "1b" is passed on as "b1", the same order as in native "%B12". Both characters are
    // consumed, where the native style stopped after the digit.
    asm_state.aout_style = 1;
    t = lex("1b");
    EXPECT_EQ(last_reference, "b1");
    EXPECT_EQ(t.token.code, VK_ADDRESS);
    EXPECT_EQ(t.end, 2);
    EXPECT_EQ(t.defined, 1);
    t = lex("2f");  // a label of another area
    EXPECT_EQ(last_reference, "f2");
    EXPECT_EQ(t.defined, 0);
}

// While the style is unknown, the first comment character settles it: ";" means native and "@"
// means a.out. From then on the other one no longer ends a statement, so style_known has to be
// cleared before the second choice. On success the position is left at the comment character or
// the end of the line.
TEST_F(LexerTest, EndOfStatementDecidesTheStyle) {
    int pos = 0;
    EXPECT_TRUE(lex_end_of_statement(set_line("* x"), &pos));
    asm_state.style_known = 0;
    pos = 0;
    EXPECT_TRUE(lex_end_of_statement(set_line("  ; c"), &pos));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(asm_state.style_known, 1);
    EXPECT_EQ(asm_state.aout_style, 0);
    pos = 0;
    EXPECT_FALSE(lex_end_of_statement(set_line("@"), &pos));  // native: the map counter
    EXPECT_FALSE(lex_is_field_end('@'));

    asm_state.style_known = 0;
    pos = 0;
    EXPECT_TRUE(lex_end_of_statement(set_line("@ c"), &pos));
    EXPECT_EQ(asm_state.aout_style, 1);
    EXPECT_EQ(asm_state.aout_format, 1);
    // Choosing the a.out style has a side effect: the table now holds r0, which the test did not
    // enter itself.
    EXPECT_NE(sym_find(2, "r0", 0), nullptr);  // register names entered
    pos = 0;
    EXPECT_FALSE(lex_end_of_statement(set_line("; next"), &pos));
    EXPECT_TRUE(lex_is_field_end('@'));
    pos = 0;
    // The character 0x1F is skipped like a blank, so the position reaches 3, the end of the line.
    EXPECT_TRUE(lex_end_of_statement(set_line("\x1f \x1f"), &pos));
    EXPECT_EQ(pos, 3);
}

// With the flag false a name must match in full and in case. With it true, lower case and a
// shortened name are accepted, but a name longer than the entry is not. An abbreviation can fit
// several rows, so the order of the table decides which one is found.
TEST_F(LexerTest, NameTables) {
    int row = -1;
    EXPECT_TRUE(lex_name_table_find(asm_operator_table, 3, "SHL", false, &row, OP_TABLE_ROWS));
    EXPECT_EQ(row, OP_SHL);
    EXPECT_FALSE(lex_name_table_find(asm_operator_table, 3, "shl", false, &row, OP_TABLE_ROWS));
    EXPECT_TRUE(lex_name_table_find(asm_operator_table, 2, "sh", true, &row, OP_TABLE_ROWS));
    EXPECT_EQ(row, OP_SHR);  // the first row that matches
    EXPECT_FALSE(lex_name_table_find(asm_operator_table, 5, "SHLXX", true, &row, OP_TABLE_ROWS));
    EXPECT_TRUE(lex_name_table_find(asm_builtin_table, 12, "ARCHITECTURE", false, &row, BUILTIN_ROWS));
    EXPECT_EQ(row, BI_ARCHITECTURE);

    // A copy gets storage of its own, so giving the first name a new text does not disturb the
    // second. The name built from bytes takes exactly the length given, here 3 of the 5
    // characters.
    asm_counted a{}, b{};
    name_from_text(&a, "hello");
    name_copy(&b, &a);
    EXPECT_EQ(std::string(b.text, b.length), "hello");
    EXPECT_NE(a.text, b.text);
    name_from_bytes(&a, 3, "xyzzy");
    EXPECT_EQ(std::string(a.text, a.length), "xyz");
}
