/*
 * Runs short source lines through the expression parser and its typed entry points and checks
 * value, kind, end position, relocations and diagnostics. Tests start from the fixture's state: an
 * empty symbol table, pass 1, area 1 at offset 0x100. parse() copies the main fields of the
 * result, while register counts and relocations are read from expr_result() and so belong to the
 * latest parse. Messages and the line_error flag pile up from one parse to the next, so a test
 * that expects certain messages clears them between cases. Pass 2 behaviour is reached by setting
 * asm_state.pass by hand.
 */
#include "expr_fixture.h"
#include "fpio.h"
#include "reloc_list.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct ValueCase {
    const char *text;
    int kind;
    // For a string result this is the length, since the token keeps the string's length in its
    // value field.
    uint32_t value;
    const char *string;  // expected text of a string result
};

struct ErrorCase {
    const char *text;
    const char *tag;
};

}  // namespace

TEST_F(ExprTest, ValuesAndKinds) {
    // In an expression a register name stands for its number, so "r1 + 4" below is 1 + 4 = 5.
    sym_define_register("r1", SYM_RCLASS_INT, 1);
    // Arithmetic is unsigned and 32 bits wide: -7 / 2 is 0xFFFFFFF9 / 2 = 0x7FFFFFFC, and -1 > 1
    // is true. Shifts bind tighter than plus, so 1 << 2 + 1 is 4 + 1 = 5. Rotating left by 33 is
    // rotating by 1, while shifting by 32 gives 0. A one-character string used as a number is
    // sign-extended, hence 0xFFFFFFFF for "\xff", and :CHR: keeps the low byte, 0x41 of 0x141.
    const ValueCase cases[] = {
        {"1+2*3", VK_CONSTANT, 7, ""},
        {"8-2-1", VK_CONSTANT, 5, ""},
        {"(1+2)*3", VK_CONSTANT, 9, ""},
        {"1 << 2 + 1", VK_CONSTANT, 5, ""},
        {"-(2+3)", VK_CONSTANT, 0xFFFFFFFB, ""},
        {"+5", VK_CONSTANT, 5, ""},
        {"~0", VK_CONSTANT, 0xFFFFFFFF, ""},
        {":NOT: 0x0F", VK_CONSTANT, 0xFFFFFFF0, ""},
        {"\"A\" + 1", VK_CONSTANT, 66, ""},
        {"\"\\xff\" + 0", VK_CONSTANT, 0xFFFFFFFF, ""},
        {"7 :MOD: 3", VK_CONSTANT, 1, ""},
        {"-7 / 2", VK_CONSTANT, 0x7FFFFFFC, ""},
        {"1 :SHL: 32", VK_CONSTANT, 0, ""},
        {"1 :ROL: 33", VK_CONSTANT, 2, ""},
        {"1 :ROR: 1", VK_CONSTANT, 0x80000000, ""},
        {"0x80 >> 4", VK_CONSTANT, 8, ""},
        {"0xF0 :AND: 0x3C", VK_CONSTANT, 0x30, ""},
        {"0xF0 :OR: 0x0F | 0x100", VK_CONSTANT, 0x1FF, ""},
        {"6 :EOR: 3", VK_CONSTANT, 5, ""},
        {"0x10000 * 0x10000", VK_CONSTANT, 0, ""},
        {":LEN: \"abc\"", VK_CONSTANT, 3, ""},
        {":INDEX: 5", VK_CONSTANT, 5, ""},
        {"r1 + 4", VK_CONSTANT, 5, ""},
        {"-1 > 1", VK_LOGICAL, 1, ""},
        {"\"abc\" < \"abd\"", VK_LOGICAL, 1, ""},
        {"\"ab\" < \"abc\"", VK_LOGICAL, 1, ""},
        {"\"ab\" = \"ab\"", VK_LOGICAL, 1, ""},
        {"\"ab\" = \"abc\"", VK_LOGICAL, 0, ""},
        {"1 <> 2", VK_LOGICAL, 1, ""},
        {"1 /= 1", VK_LOGICAL, 0, ""},
        {"2 >< 2", VK_LOGICAL, 0, ""},
        {"3 >= 3 :LAND: 2 <= 1", VK_LOGICAL, 0, ""},
        {"{TRUE} :LOR: {FALSE}", VK_LOGICAL, 1, ""},
        {"{TRUE} :LEOR: {TRUE}", VK_LOGICAL, 0, ""},
        {"{TRUE} = {FALSE}", VK_LOGICAL, 0, ""},
        {":LNOT: {FALSE}", VK_LOGICAL, 1, ""},
        {"1 + 1 = 2", VK_LOGICAL, 1, ""},
        {":STR: 255", VK_STRING, 8, "000000FF"},
        {":STR: {TRUE}", VK_STRING, 1, "T"},
        {":CHR: 0x141", VK_STRING, 1, "A"},
        {"\"ab\" :CC: \"cd\"", VK_STRING, 4, "abcd"},
        {"\"abcdef\" :LEFT: 2", VK_STRING, 2, "ab"},
        {"\"abcdef\" :RIGHT: 2", VK_STRING, 2, "ef"},
        {"\"a\"\"b\"", VK_STRING, 3, "a\"b"},
        {"\"\\t\\\"\\101\"", VK_STRING, 3, "\t\"A"},
        {"{ENDIAN}", VK_STRING, 6, "little"},
        {"{ISA}", VK_STRING, 3, "ZEL"},
        {"{CODESIZE}", VK_CONSTANT, 32, ""},
        {"{CONFIG}", VK_CONSTANT, 32, ""},
        {"{PCSTOREOFFSET}", VK_CONSTANT, 8, ""},
        {"{REENTRANT}", VK_LOGICAL, 0, ""},
        {"{PC}", VK_ADDRESS, 0x100, ""},
        {". + 4", VK_ADDRESS, 0x104, ""},
        {"@", VK_CONSTANT, 0, ""},
    };
    // The address cases rest on the fixture's location: {PC} is 0x100 and . + 4 is 0x104.
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, 1);
        EXPECT_EQ(p.defined, 1);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.value, c.value);
        if (c.kind == VK_STRING) {
            EXPECT_EQ(p.text, c.string);
        }
    }
    // Messages are not cleared inside the loop, so this one check covers the whole table.
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ExprTest, Diagnostics) {
    // Some pairs mark fine distinctions. {pc} is unknown although {PC} exists, because these names
    // are case-sensitive. Comparing addresses is refused even for . < . where both sides are
    // equal. An unclosed parenthesis is reported as a bad operand type, whereas a surplus closing
    // one has its own message.
    const ErrorCase cases[] = {
        {"1)", "errors_BraMiss"},
        {"1 2", "errors_UnExpOpnd"},
        {"1 + * 2", "errors_UnExpOp"},
        {"1 +", "errors_UnExpOp"},
        {"1 :LNOT: 2", "errors_UnExpUnOp"},
        {"7 :MOD: 0", "errors_DivZero"},
        {"7 / 0", "errors_DivZero"},
        {"\"AB\" + 1", "errors_BadOpType"},
        {"{TRUE} + 1", "errors_BadOpType"},
        {"1 :LAND: {TRUE}", "errors_BadOpType"},
        {":LEN: 3", "errors_BadOpType"},
        {"\"ab\" :LEFT: 3", "errors_StringShort"},
        {"\"ab\" :RIGHT: 3", "errors_StringShort"},
        {":INDEX: .", "apply_index_pc_rel"},
        {"{PC} > 4", "errors_RelOnlyAdd"},
        {". * 2", "errors_BadOpType"},
        {". < .", "errors_RelOnlyAdd"},
        {"1 :FOO: 2", "errors_BadOp"},
        {"1 :SHL", "errors_BadOp"},
        {"{pc}", "errors_UnkOp"},
        {"{PC", "errors_UnkOp"},
        {"undefined_symbol", "errors_BadSym"},
        {"(1 + 2", "errors_BadOpType"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this reset the messages of earlier cases would stay in the list, and a
        // line_error left at 1 would hide a case that fails to set it.
        messages.clear();
        diag_reset_counts();
        asm_state.line_error = 0;
        Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(asm_state.line_error, 1);
        // ElementsAre wants exactly one error, so a follow-on message after the first also fails
        // the case.
        EXPECT_THAT(errors(), ElementsAre(c.tag));
    }
}

TEST_F(ExprTest, ColonOperatorEndsAtBlank) {
    // A blank can stand in for the closing colon: 12 & 10 is binary 1100 & 1010 = 1000, which is
    // 8. In the table above, ":SHL" at the end of the line is an error.
    Parsed p = parse("12 :AND 10");
    EXPECT_EQ(p.ok, 1);
    EXPECT_EQ(p.value, 8u);
}

TEST_F(ExprTest, StopsAtBracketAndComma) {
    // A bracket or comma ends the expression without an error and position stays on it, so the
    // caller can go on with the rest of the operand.
    Parsed p = parse("4 + 1]");
    EXPECT_EQ(p.value, 5u);
    EXPECT_EQ(line[p.end], ']');
    p = parse("  3 , r0");
    EXPECT_EQ(p.value, 3u);
    EXPECT_EQ(line[p.end], ',');
    p = parse("3 ; comment");
    EXPECT_EQ(p.ok, 1);
    EXPECT_EQ(p.value, 3u);
}

TEST_F(ExprTest, LoneNumbersAsTheFullParserReadsThem) {
    // A number alone is taken without the parser; behind a unary plus it
    // goes through the parser: both must give the same value, stop at the
    // same place and report the same, at the limits of the short way too.
    const char *const numbers[] = {
        "0",           "999999999", "4294967295", "4294967296", "0777", "0x0",    "0xFFFFFFFF", "0x100000000",
        "0x00000001F", "0x",        "0xg",        "1_0",        "12]",  "7 , r0", "5!",         "3 }",
        "2 ; note",    "9\t",       "8 + 1",      "0x1f+1",     "6 2",  "3 #",    "0X1A",       "12a",
    };
    for (const char *text : numbers) {
        SCOPED_TRACE(text);
        messages.clear();
        asm_state.line_error = 0;
        Parsed alone = parse(text);
        // Copied now, because the second parse needs an empty message list.
        std::vector<std::string> alone_errors = errors();
        messages.clear();
        asm_state.line_error = 0;
        Parsed full = parse(std::string("+") + text);
        EXPECT_EQ(alone.ok, full.ok);
        EXPECT_EQ(alone.defined, full.defined);
        EXPECT_EQ(alone.kind, full.kind);
        EXPECT_EQ(alone.value, full.value);
        // The plus sign in front moves everything one column to the right, so the two end
        // positions differ by exactly one.
        EXPECT_EQ(alone.end + 1, full.end);
        EXPECT_EQ(alone_errors, errors());
    }
}

TEST_F(ExprTest, ErrorOfAnEarlierStatementDoesNotFailTheParse) {
    // The parse must judge success by its own errors alone, and it must not clear the flag that
    // the earlier statement left behind.
    asm_state.line_error = 1;
    EXPECT_EQ(parse("2").ok, 1);
    EXPECT_EQ(asm_state.line_error, 1);
}

TEST_F(ExprTest, DeepExpressionIsRefusedNotOverflowed) {
    // The nesting must be refused with one diagnostic before it can exhaust the parser's stacks.
    // The tests pin the limit only roughly: 250 pending operators are accepted, 260 are not.
    std::string deep(300, '(');
    deep += "1";
    deep += std::string(300, ')');
    Parsed p = parse(deep);
    EXPECT_EQ(p.ok, 0);
    EXPECT_THAT(errors(), ElementsAre("expr_parse_too_deep"));

    messages.clear();
    asm_state.line_error = 0;
    std::string chain(250, '-');
    p = parse(chain + "1");
    EXPECT_EQ(p.ok, 1);  // 250 unary operators still fit
    // An even number of minus signs cancels out, so 250 of them leave 1.
    EXPECT_EQ(p.value, 1u);
    EXPECT_EQ(parse(std::string(260, '-') + "1").ok, 0);
}

TEST_F(ExprTest, AreaRelocationsCancel) {
    // The first two labels share area 1 and the third lies in area 2. Only a difference within one
    // area loses its relocations and becomes a plain number: 0x30 - 0x10 = 0x20.
    label("here", 0x10);
    label("there", 0x30);
    label("far", 0x8, 2);
    Parsed p = parse("there - here");
    EXPECT_EQ(p.kind, VK_CONSTANT);
    EXPECT_EQ(p.value, 0x20u);
    EXPECT_EQ(reloc_count(expr_result().relocs), 0);

    // The location counter belongs to area 1 as well: 0x100 - 0x10 = 0xF0.
    p = parse(". - here");
    EXPECT_EQ(p.kind, VK_CONSTANT);
    EXPECT_EQ(p.value, 0xF0u);

    // Across areas nothing cancels: one added and one subtracted area term remain, and the parser
    // still calls the result an address.
    p = parse("far - here");
    EXPECT_EQ(p.kind, VK_ADDRESS);
    EXPECT_EQ(reloc_count(expr_result().relocs), 2);

    int pos = 0, kind = -1, defined = 0, quill = 0;
    set_line("far - here");
    // The typed entry point is stricter than the parser. It refuses a value with two leftover area
    // terms and sets kind to 0.
    expr_constant_or_address(line.c_str(), &pos, &kind, 0, &defined, &quill);
    EXPECT_EQ(kind, 0);
    EXPECT_THAT(errors(), ElementsAre("errors_ExpectedConstOrAddrExpr"));
}

TEST_F(ExprTest, RegisterRelativeValues) {
    // Makes {VAR} the value "register 1 plus 8", so {VAR} + 4 has offset 12. regs[n] counts how
    // often register n is contained in the value.
    asm_state.map_based = 1;
    asm_state.map_base_register = 1;
    asm_state.map_counter = 8;
    Parsed p = parse("{VAR} + 4");
    EXPECT_EQ(p.kind, VK_REGREL);
    EXPECT_EQ(expr_result().regs[1], 1);
    EXPECT_EQ(expr_result().offset, 12);

    EXPECT_EQ(parse(":BASE: ({VAR} + 4)").value, 1u);
    // The counts of register 1 cancel, 1 - 1 = 0, which turns the result back into a constant.
    p = parse("{VAR} - {VAR}");
    EXPECT_EQ(p.kind, VK_CONSTANT);
    EXPECT_EQ(p.value, 0u);
    EXPECT_EQ(parse(":INDEX: ({VAR} + 4)").value, 12u);
    // An address counts as relative to register 15, the program counter.
    EXPECT_EQ(parse(":BASE: .").value, 15u);

    // Register-relative minus an address, and back.
    p = parse("{VAR} - . + .");
    EXPECT_EQ(p.kind, VK_REGREL);
    EXPECT_EQ(expr_result().regs[1], 1);
    // The subtracted and the added location must leave no trace of register 15, otherwise the
    // value would have two bases.
    EXPECT_EQ(expr_result().regs[15], 0);

    // Different counts never compare; equal counts compare their offsets.
    EXPECT_EQ(parse("{VAR} = 8").value, 0u);
    // Both sides contain register 1 once, so only the offsets are compared: 8 < 9.
    EXPECT_EQ(parse("{VAR} < {VAR} + 1").value, 1u);

    messages.clear();
    // The sum contains register 1 twice, and such a value has no single base register to return.
    parse(":BASE: ({VAR} + {VAR})");
    EXPECT_THAT(errors(), ElementsAre("errors_BadOpType"));
}

TEST_F(ExprTest, UnknownOperandsInPassOne) {
    // The 1 allows undefined symbols: the parse succeeds, and defined = 0 is the only sign that
    // the value is not final.
    Parsed p = parse("later = 1", 1);
    EXPECT_EQ(p.ok, 1);
    EXPECT_EQ(p.defined, 0);
    EXPECT_EQ(p.kind, VK_LOGICAL);
    EXPECT_EQ(p.value, 1u);  // a comparison with an unknown is true
    p = parse("later + 1", 1);
    EXPECT_EQ(p.kind, VK_UNKNOWN);
    EXPECT_EQ(p.defined, 0);
    EXPECT_THAT(errors(), IsEmpty());

    // Allowing undefined symbols does not make them fit every operator: :LNOT: wants a logical
    // operand and an unknown is none.
    parse(":LNOT: later", 1);
    EXPECT_THAT(errors(), ElementsAre("errors_BadOpType"));
}

TEST_F(ExprTest, ForwardReferenceInLogicalTakesTheSameBranchInBothPasses) {
    int pos = 0, defined = 1;
    set_line("later = 1");
    asm_state.line_number = 7;
    EXPECT_EQ(expr_logical(line.c_str(), &pos, 1, &defined), 0u);
    EXPECT_EQ(defined, 0);
    EXPECT_THAT(messages, IsEmpty());

    // The same IF at another place, after the definition.
    label("later", 1);
    asm_state.line_number = 20;
    pos = 0;
    EXPECT_EQ(expr_logical(line.c_str(), &pos, 1, &defined), 0u);  // a label is an address
    EXPECT_THAT(errors(), ElementsAre("errors_RelOnlyAdd"));
    messages.clear();

    // Turns the label from an address into a plain number, so that later = 1 can be compared and
    // is true.
    sym_find(5, "later", 0)->flags |= SYM_VKIND_ABSOLUTE << SYM_VKIND_SHIFT;
    pos = 0;
    EXPECT_EQ(expr_logical(line.c_str(), &pos, 1, &defined), 1u);

    asm_state.pass = 2;
    // From here the same text is evaluated at both line numbers again, with the symbol now
    // defined.
    expr_start_pass(2);
    asm_state.line_number = 7;
    pos = 0;
    EXPECT_EQ(expr_logical(line.c_str(), &pos, 0, &defined), 0u);
    EXPECT_THAT(warnings(), ElementsAre("expr_logical_forward_ref"));
    asm_state.line_number = 20;
    pos = 0;
    EXPECT_EQ(expr_logical(line.c_str(), &pos, 0, &defined), 1u);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ExprTest, TypedEntryPoints) {
    // Three labels that differ in what the entry points must report: Quill code, data inside Quill
    // code, and an offset from register 9.
    label("code", 0x40, 1, SYM_QUILL);
    label("data", 0x44, 1, SYM_QUILL | SYM_DATA);
    based_label("field", 0x10, 9);
    int pos = 0, defined = 0, kind = 0, reg = 0, quill = 0;

    set_line("\"A\"");
    EXPECT_EQ(expr_constant(line.c_str(), &pos, 0, &defined), 65u);

    // Entry points read from pos and move it on, so it goes back to 0 before each new line.
    pos = 0;
    set_line("code + 2");
    EXPECT_EQ(expr_constant_or_address(line.c_str(), &pos, &kind, 0, &defined, &quill), 0x42u);
    EXPECT_EQ(kind, VK_ADDRESS);
    // quill is set for a code label only; SYM_DATA on the next label suppresses it although
    // SYM_QUILL is set there too.
    EXPECT_EQ(quill, 1);
    pos = 0;
    set_line("data");
    expr_constant_or_address(line.c_str(), &pos, &kind, 0, &defined, &quill);
    EXPECT_EQ(quill, 0);

    pos = 0;
    set_line("field + 4");
    EXPECT_EQ(expr_register_relative(line.c_str(), &pos, &reg, 0, &defined), 0x14u);
    // The 256 added to the register number marks a value that comes from a based label.
    // expr_operand_value below returns the plain 9 for the same label.
    EXPECT_EQ(reg, 9 + 256);
    pos = 0;
    set_line("code");
    EXPECT_EQ(expr_register_relative(line.c_str(), &pos, &reg, 0, &defined), 0x40u);
    // A plain address is accepted as register-relative too, with register 15 as its base.
    EXPECT_EQ(reg, 15);

    pos = 0;
    set_line("field");
    EXPECT_EQ(expr_operand_value(line.c_str(), &pos, &reg, &kind, 0, &defined), 0x10u);
    EXPECT_EQ(kind, VK_REGREL);
    EXPECT_EQ(reg, 9);

    asm_counted s{};
    pos = 0;
    set_line("\"x\" :CC: \"yz\"");
    expr_string(line.c_str(), &pos, &defined, &s);
    // The text is taken by its length and not assumed to end with a terminator.
    EXPECT_EQ(std::string(s.text, s.length), "xyz");

    uint32_t value = 0;
    pos = 0;
    set_line("\"x\"");
    expr_string_or_constant(line.c_str(), &pos, 0, &kind, &value, &s);
    EXPECT_EQ(kind, VK_STRING);
    pos = 0;
    set_line("12");
    expr_string_or_constant(line.c_str(), &pos, 0, &kind, &value, &s);
    EXPECT_EQ(kind, VK_CONSTANT);
    EXPECT_EQ(value, 12u);
    EXPECT_THAT(errors(), IsEmpty());

    // Each entry names what it expected.
    const struct {
        const char *text;
        // Selects the entry point called in the switch below.
        int which;
        const char *tag;
    } wrong[] = {
        {"{TRUE}", 0, "errors_ExpectedConstExpr"},       {"1", 1, "errors_BadExprType"},
        {"1", 2, "errors_ExpectedStringExpr"},           {"{TRUE}", 3, "errors_ExpectedStringOrConstExpr"},
        {"3", 4, "errors_ExpectedRegRelExpr"},           {"{TRUE}", 5, "errors_BadExprType"},
        {"\"ab\"", 6, "errors_ExpectedConstOrAddrExpr"},
    };
    for (const auto &w : wrong) {
        SCOPED_TRACE(w.text);
        messages.clear();
        pos = 0;
        set_line(w.text);
        const char *l = line.c_str();
        switch (w.which) {
        case 0: EXPECT_EQ(expr_constant(l, &pos, 0, &defined), 0u); break;
        case 1: EXPECT_EQ(expr_logical(l, &pos, 0, &defined), 0u); break;
        case 2:
            expr_string(l, &pos, &defined, &s);
            EXPECT_EQ(s.length, 0u);
            break;
        case 3:
            expr_string_or_constant(l, &pos, 0, &kind, &value, &s);
            EXPECT_EQ(kind, VK_CONSTANT);
            EXPECT_EQ(value, 0u);
            break;
        case 4: expr_register_relative(l, &pos, &reg, 0, &defined); break;
        case 5: expr_operand_value(l, &pos, &reg, &kind, 0, &defined); break;
        case 6: expr_constant_or_address(l, &pos, &kind, 0, &defined, &quill); break;
        }
        EXPECT_THAT(errors(), ElementsAre(w.tag));
    }
}

TEST_F(ExprTest, ForwardReferenceGivesFailureValueSilently) {
    // The outputs start with values that no correct call leaves behind, such as defined = 1, kind
    // = 9 and value = 7, so an output that is not written shows up.
    int pos = 0, defined = 1, kind = 9, reg = 0, quill = 0;
    uint32_t value = 7;
    asm_counted s{};
    const char *l = set_line("later + 4");
    EXPECT_EQ(expr_constant(l, &pos, 1, &defined), 0u);
    EXPECT_EQ(defined, 0);
    pos = 0;
    EXPECT_EQ(expr_constant_or_address(l, &pos, &kind, 1, &defined, &quill), 0u);
    // On failure this entry sets kind to 0, whereas expr_string_or_constant below falls back to a
    // constant of 0.
    EXPECT_EQ(kind, 0);
    pos = 0;
    expr_string_or_constant(l, &pos, 1, &kind, &value, &s);
    EXPECT_EQ(kind, VK_CONSTANT);
    EXPECT_EQ(value, 0u);
    pos = 0;
    expr_operand_value(l, &pos, &reg, &kind, 1, &defined);
    EXPECT_EQ(kind, 0);
    // No message of any level is wanted: in pass 1 a forward reference is normal, and defined
    // tells the caller about it.
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(ExprTest, DataWordRelocationsInPassTwo) {
    external("ext", 5);
    label("code", 0x40, 3, SYM_QUILL);
    asm_state.pass = 2;
    asm_state.location = 0x20;
    int pos = 0, defined = 0;
    const char *l = set_line("ext + 4");
    // The word itself holds only the addend 4. The symbol goes into a relocation at the current
    // location, with its object index 5 in the low bits.
    EXPECT_EQ(expr_data_word(l, &pos, 0, &defined), 4u);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].location, 0x20u);
    EXPECT_EQ(recorded[0].word, 0x8A000005u);

    recorded.clear();
    pos = 0;
    l = set_line("code");
    // Bit 0 marks Quill code, so address 0x40 is stored as 0x41.
    EXPECT_EQ(expr_data_word(l, &pos, 0, &defined), 0x41u);  // Quill code address
    ASSERT_EQ(recorded.size(), 1u);
    // For an area the low bits count from zero: area number 3 appears as 2.
    EXPECT_EQ(recorded[0].word, 0x82000002u);

    recorded.clear();
    pos = 0;
    l = set_line("0 - ext");
    expr_data_word(l, &pos, 0, &defined);
    // An external can only be added in this format, so the refused line must not leave a
    // relocation behind either.
    EXPECT_TRUE(recorded.empty());
    EXPECT_THAT(errors(), ElementsAre("errors_TEVNoSubRel"));

    messages.clear();
    pos = 0;
    l = set_line("ext * 2");
    expr_data_word(l, &pos, 0, &defined);
    EXPECT_THAT(errors(), ElementsAre("errors_RelOnlyAdd"));

    messages.clear();
    pos = 0;
    l = set_line("ext + 4");
    // expr_constant does not admit externals and reports the name as if it were unknown, although
    // expr_data_word accepted the same line.
    EXPECT_EQ(expr_constant(l, &pos, 0, &defined), 0u);  // no externals here
    EXPECT_THAT(errors(), ElementsAre("errors_BadSym"));
}

TEST_F(ExprTest, AoutObjectFormatHasNoRelocationsYet) {
    external("ext", 1);
    asm_state.pass = 2;
    asm_state.aout_format = 1;
    int pos = 0, defined = 0;
    const char *l = set_line("ext");
    // A fatal diagnostic arrives as an AsmAbort exception, so the test can go on and check its
    // text.
    EXPECT_THROW(expr_data_word(l, &pos, 0, &defined), AsmAbort);
    EXPECT_THAT(texts(5), ElementsAre("errors_AoutNotImplemented"));
}

TEST_F(ExprTest, RelocationListsCancel) {
    asm_reloc *list = nullptr;
    // The third argument is the direction: 1 adds a term, 0 subtracts it. Area 2 and symbol 2 stay
    // separate entries because the kind is part of the match.
    reloc_add(&list, RELOC_AREA, 1, 2);
    reloc_add(&list, RELOC_SYMBOL, 1, 2);
    EXPECT_EQ(reloc_count(list), 2);
    EXPECT_TRUE(reloc_has_symbol(list));
    // Cancels the area term added first; the symbol term with the same number must survive.
    reloc_add(&list, RELOC_AREA, 0, 2);
    EXPECT_EQ(reloc_count(list), 1);

    asm_reloc *other = nullptr;
    reloc_add(&other, RELOC_SYMBOL, 1, 2);
    // Negating one list and merging it into another is how a subtraction works on relocations: the
    // symbol term meets its opposite and the list becomes empty.
    reloc_negate(other);
    reloc_merge(&list, other);
    EXPECT_EQ(reloc_count(list), 0);
    reloc_free(&list);
}

TEST_F(ExprTest, ExpressionStoreIsBounded) {
    asm_symbol *s = sym_declare_global_string(1, "s");
    // The 400 characters are chosen against two limits. Two copies fit into the expression store,
    // and their lengths add up to 800, but a joined string of 800 is too long. A third copy
    // exhausts the store and aborts, even though only lengths are asked for.
    std::string text(400, 'x');
    sym_set_string(s, text.size(), text.c_str());
    Parsed p = parse(":LEN: s + :LEN: s");
    EXPECT_EQ(p.value, 800u);
    messages.clear();
    EXPECT_EQ(parse("s :CC: s").ok, 0);
    EXPECT_THAT(errors(), ElementsAre("errors_StringOver"));
    EXPECT_THROW(parse(":LEN: s + :LEN: s + :LEN: s"), AsmAbort);
    EXPECT_THAT(texts(5), ElementsAre("exprstor_alloc_failed"));
}

namespace {
// Register reader of the tests: r0-r15 by name.
int read_test_register(const char *line, int *position) {
    // On a bad name the position stays where it is and 0 is returned, which is also the number of
    // r0; only the report tells the two apart.
    if (line[*position] != 'r' || !isdigit(static_cast<unsigned char>(line[*position + 1]))) {
        report_error(DIAG_ERROR, "errors_BadReg");
        return 0;
    }
    ++*position;
    // The number is not checked here. "r16" is passed on as 16, and expr_register_list has to
    // refuse it.
    return static_cast<int>(lex_read_decimal(line, position));
}
}  // namespace

TEST_F(ExprTest, RegisterLists) {
    // Bit n of the mask stands for register n: r0-r3 give 0x0F and r5 adds 0x20, together 0x2F. A
    // list with an error yields 0 and not the registers read so far.
    const struct {
        const char *text;
        uint32_t mask;
        const char *tag;  // error, or ""
    } cases[] = {
        {"{r0-r3, r5}", 0x2F, ""},
        {"{ r14 , r15 }", 0xC000, ""},
        {"{r3-r1}", 0, "errors_BadRegRange"},
        {"{r0,r0}", 0, "errors_BadRegInBD"},
        {"{r0-r2,r1}", 0, "errors_BadRegInBD"},
        {"{r0, r1", 0, "errors_KetMiss"},
        {"{r0, x}", 0, "errors_BadReg"},
        {"{r16}", 0, "errors_BadRegRange"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        asm_state.line_error = 0;
        int pos = 0;
        const char *l = set_line(c.text);
        EXPECT_EQ(expr_register_list(l, &pos, read_test_register), c.mask);
        if (*c.tag) {
            EXPECT_THAT(errors(), ElementsAre(c.tag));
        } else {
            // A good list is consumed including its closing brace.
            EXPECT_EQ(l[pos], '\r');
        }
    }

    messages.clear();
    // With this option a list out of order is only a warning. The mask does not depend on the
    // order: r4 and r1 give 0x10 + 0x02 = 0x12.
    asm_state.check_reglist = 1;
    int pos = 0;
    EXPECT_EQ(expr_register_list(set_line("{r4, r1}"), &pos, read_test_register), 0x12u);
    EXPECT_THAT(warnings(), ElementsAre("errors_BadRegListOrder"));
}

TEST_F(ExprTest, SymbolReferences) {
    asm_symbol *ext = external("ext", 3);
    asm_symbol *far = label("far", 0x30, 2);
    label("near", 0x10, 1);
    label("other", 0x20, 1);
    int pos = 0, quill = 0;
    int32_t offset = 0;

    // The symbol is returned for the caller to refer to, and the rest of the expression comes back
    // as offset.
    EXPECT_EQ(expr_symbol_reference(set_line("ext + 8"), &pos, &offset, &quill), ext);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(line[pos], '\r');

    pos = 0;
    EXPECT_EQ(expr_symbol_reference(set_line(" far-4, r1"), &pos, &offset, &quill), far);
    // For a label in another area the offset includes the label's own value: 0x30 - 4 = 0x2C.
    EXPECT_EQ(offset, 0x2C);
    EXPECT_EQ(line[pos], ',');

    // A label of the current area, a product, a register and a plain number are not symbol
    // references. The call then reports nothing and leaves pos at 0, so the caller can read the
    // same text in another way.
    for (const char *text : {"near", "ext * 2", "r0", "5"}) {
        SCOPED_TRACE(text);
        pos = 0;
        EXPECT_EQ(expr_symbol_reference(set_line(text), &pos, &offset, &quill), nullptr);
        EXPECT_EQ(pos, 0);
    }
    EXPECT_THAT(messages, IsEmpty());

    asm_state.pass = 2;
    asm_state.location = 0x50;
    // The index 7 given here must reappear in the low bits of the recorded relocation.
    sym_find(5, "other", 0)->object_index = 7;
    pos = 0;
    EXPECT_EQ(expr_symbol_reference(set_line("ext - other"), &pos, &offset, &quill), ext);
    // The symbol "other" lies at 0x20 in the current area. Its value enters the offset negatively,
    // and its relocation is recorded at once, so that only ext is left to return.
    EXPECT_EQ(offset, -0x20);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].word, 0x86000007u);
    EXPECT_EQ(recorded[0].location, 0x50u);

    pos = 0;
    // The two terms cancel and no symbol remains. Unlike the silent refusals above, this one is an
    // error.
    EXPECT_EQ(expr_symbol_reference(set_line("ext - ext"), &pos, &offset, &quill), nullptr);
    EXPECT_THAT(errors(), ElementsAre("errors_BadSymType"));
}

TEST_F(ExprTest, AoutLocalLabelSymbolReferences) {
    expr_dispatch.local_label_lookup = test_local_labels;
    asm_state.aout_style = 1;
    asm_state.aout_format = 1;
    int pos = 0, quill = 0;
    int32_t offset = 0;
    asm_symbol *s = expr_symbol_reference(set_line("2f + 4"), &pos, &offset, &quill);
    ASSERT_NE(s, nullptr);
    // The direction letter is moved in front of the digits before the lookup, so "2f" is asked for
    // as "f2".
    EXPECT_EQ(last_reference, "f2");
    EXPECT_EQ(s->area_number, 2u);
    // The lookup stub answers 0x44 in area 2, and the + 4 makes 0x48. The area must differ from
    // the current one, as "1b" below shows.
    EXPECT_EQ(offset, 0x48);
    EXPECT_TRUE(s->flags & SYM_DEFINED);

    for (const char *text : {"1b", "9f", "2x", "2f+4"}) {  // own area, undefined, no direction, no end
        SCOPED_TRACE(text);
        pos = 0;
        EXPECT_EQ(expr_symbol_reference(set_line(text), &pos, &offset, &quill), nullptr);
        EXPECT_EQ(pos, 0);
    }
}

TEST_F(ExprTest, SignExtend) {
    // The second argument is the index of the sign bit. Bits above it are replaced, not kept:
    // 0x17F has bit 7 clear, so the higher bit is dropped and 0x7F is left.
    EXPECT_EQ(expr_sign_extend(0x80, 7), 0xFFFFFF80u);
    EXPECT_EQ(expr_sign_extend(0x17F, 7), 0x7Fu);
    EXPECT_EQ(expr_sign_extend(0x800, 11), 0xFFFFF800u);
    EXPECT_EQ(expr_sign_extend(0x40000000, 30), 0xC0000000u);
    // With bit 31 as the sign there is nothing above it to fill, so the value comes back
    // unchanged.
    EXPECT_EQ(expr_sign_extend(0x40000000, 31), 0x40000000u);
}

TEST_F(ExprTest, FloatingPointImmediates) {
    // The result is a code and not the number: 0, 1 and 5 map to themselves, 0.5 to 6 and 10 to 7.
    // The end position counts a leading blank, so " 0.5" ends at 4.
    const struct {
        const char *text;
        int code;
        int end;
    } cases[] = {{"0", 0, 1}, {"1", 1, 1}, {"5", 5, 1}, {" 0.5", 6, 4}, {"10", 7, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int pos = 0;
        EXPECT_EQ(expr_fp_immediate(set_line(c.text), &pos), c.code);
        EXPECT_EQ(pos, c.end);
    }
    EXPECT_THAT(messages, IsEmpty());
    for (const char *bad : {"0.4", "6", "x"}) {
        SCOPED_TRACE(bad);
        messages.clear();
        int pos = 0;
        // The 0 returned on failure is also the code for "0", so only the message shows the
        // difference.
        EXPECT_EQ(expr_fp_immediate(set_line(bad), &pos), 0);
        EXPECT_THAT(errors(), ElementsAre("errors_BadFPCon"));
    }
}

TEST_F(ExprTest, FloatingPointLiterals) {
    // A double is returned with its high word first: 0.1 is 0x3FB99999 and 0x9999999A. On overflow
    // the words still hold infinity, 0x7FF00000 for a double and 0x7F800000 for a single.
    const struct {
        const char *text;
        int double_wanted;
        int result;
        uint32_t first, second;
        char next;  // character after the literal and its blanks
    } cases[] = {
        {"1.5", 1, FPIO_OK, 0x3FF80000, 0, '\r'},
        {"1.5", 0, FPIO_OK, 0x3FC00000, 0, '\r'},
        {" 0.1 , 2", 1, FPIO_OK, 0x3FB99999, 0x9999999A, ','},
        {"-2.5e-1", 1, FPIO_OK, 0xBFD00000, 0, '\r'},
        {"1e400", 1, FPIO_OVERFLOW, 0x7FF00000, 0, '\r'},
        {"1e39", 0, FPIO_OVERFLOW, 0x7F800000, 0, '\r'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int pos = 0;
        uint32_t first = 1, second = 0;
        EXPECT_EQ(fpio_read(set_line(c.text), &pos, c.double_wanted, &first, &second), c.result);
        EXPECT_EQ(first, c.first);
        // A single fills one word only, so second is not checked for it.
        if (c.double_wanted) {
            EXPECT_EQ(second, c.second);
        }
        EXPECT_EQ(line[pos], c.next);
    }
    EXPECT_THAT(messages, IsEmpty());

    int pos = 0;
    uint32_t first = 0, second = 0;
    // Text without a number is told apart by the result code; its message is looked up at level 1,
    // below the warnings and errors.
    EXPECT_EQ(fpio_read(set_line("abc"), &pos, 1, &first, &second), FPIO_NO_NUMBER);
    EXPECT_THAT(texts(1), ElementsAre("fpio_read_scanf_failed_fp"));
}
