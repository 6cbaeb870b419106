// The expression parser: precedence and grouping, tokens and constants,
// names of every kind, casts, calls, the parse flags, every error with its
// detail, and node storage (pool exhaustion, heap trees freed on failure).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbg/tests/expr_fixture.h"

namespace zeltest {
namespace {

// Feeds short texts to the parser and checks the resulting tree, constant types and values, end
// pointer, or error code with its detail. The last test goes one step further and asks for the
// static type of parsed trees; variables' values in target memory are not read. Trees built
// without ExprFlag_Heap come from the pool and are not freed here, while successful heap parses
// are paired with Dbg_FreeExpression. Some tests change the radix, a capability bit or a
// configuration key and leave it changed, relying on each test getting its own fixture object.
class ExprParse : public ExprFixture {};

// Operators of equal rank group to the left: "8-4-2" is (8-4)-2, giving 2, where grouping to the
// right would give 6. Parentheses leave no node of their own, so "(i + n) * 2" differs from the
// ungrouped form only in its nesting.
TEST_F(ExprParse, GroupingFollowsThePrecedenceTable) {
    struct Case {
        const char *text, *shape;
    } cases[] = {
        {"1+2*3", "(+ 1 (* 2 3))"},
        {"8-4-2", "(- (- 8 4) 2)"},
        {"i<n==u", "(== (< i n) u)"},
        {"i || n && u", "(|| i (&& n u))"},
        {"i | n ^ u & 1", "(| i (^ n (& u 1)))"},
        {"i << 1 + 2", "(<< i (+ 1 2))"},
        {"-i * ~n", "(* (u- i) (~ n))"},
        {"!*p", "(! (u* p))"},
        {"&arr[2]", "(u& ([] arr 2))"},
        {"s.z + ps->x", "(+ (. s z) (-> ps x))"},
        {"i*n%u/2", "(/ (% (* i n) u) 2)"},
        {"i >= n != u <= 3", "(!= (>= i n) (<= u 3))"},
        {"(i + n) * 2", "(* (+ i n) 2)"},
        {"-(int)1", "(u- (cast 1))"},
        {"RED", "7"},
        {"'A'", "65"},
        {"'\\101'", "65"},
        {"'\\n'", "10"},
        {"0x1F", "31"},
        {"4294967295", "4294967295"},
        {"@buffer", "73728"},
        {"@0x8000", "32768"},
        {"\"a\\tb\"", "\"a\tb\""},
    };
    // Some names and prefixes fold to constants during the parse: RED becomes 7, and "@buffer"
    // becomes 73728, which is the 0x12000 registered for that low-level symbol. The digits in
    // '\101' are octal, 64 + 1 = 65.
    for (const Case &c : cases) {
        ExprNode *tree = nullptr;
        ASSERT_EQ(parse(c.text, &tree), 0) << c.text << " detail " << detail();
        EXPECT_EQ(shape(tree), c.shape) << c.text;
    }
}

// A decimal constant stays int up to 2147483647, the largest signed 32-bit value, and one more
// makes it unsigned int. Enumeration constants and low-level addresses are unsigned int too.
TEST_F(ExprParse, ConstantsHaveTheirTypes) {
    struct Case {
        const char *text;
        uint32_t base;
    } cases[] = {{"2147483647", BaseType_Int}, {"2147483648", BaseType_UnsignedInt}, {"'a'", BaseType_Char},
                 {"\"x\"", BaseType_String},   {"@buffer", BaseType_UnsignedInt},    {"RED", BaseType_UnsignedInt}};
    for (const Case &c : cases) {
        ExprNode *tree = nullptr;
        ASSERT_EQ(parse(c.text, &tree), 0) << c.text;
        ASSERT_EQ(tree->kind, Expr_Constant) << c.text;
        EXPECT_EQ(tree->constant.type.base_or_record, c.base) << c.text;
    }
    // A character constant is sign-extended from 8 bits.
    ExprNode *tree = nullptr;
    // Octal 377 is the byte 0xFF, which is -1 as a signed 8-bit value, so its low 32 bits are all
    // ones.
    ASSERT_EQ(parse("'\\377'", &tree), 0);
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 0xFFFFFFFFu);
}

// The rows pair an error code with the token that caused it. Several mark the edge of accepted
// input: 4294967296 is one above the largest constant, there is no unary plus, and a cast's
// operand may not start with a minus, although "-(int)1" parses.
TEST_F(ExprParse, EveryErrorHasItsCodeAndDetail) {
    // With the capability off, "1.5" is not read as a floating constant. The parser takes 1, then
    // a member selection, and rejects 5 as a member name, hence the ErrMess_Select row.
    state->module_capabilities &= ~ModuleCap_FloatingPoint;
    struct Case {
        const char *text;
        int code;
        const char *detail;
    } cases[] = {
        {"", ErrMess_MissingExpr, "<none>"},
        {"   ", ErrMess_MissingExpr, "<none>"},
        {"+1", ErrMess_ExprUnexpected, "+"},
        {"(int)-1", ErrMess_ExprUnexpected, "-"},
        {"4294967296", ErrMess_Overflow, "4294967296"},
        {"10L", ErrMess_BadNumber, "10L"},
        {"0x", ErrMess_BadNumber, "0x"},
        {"'\\q'", ErrMess_EscapedChar, "\\q"},
        {"'ab'", ErrMess_CharConstant, "'ab'"},
        {"''", ErrMess_CharConstant, "''"},
        {"'a", ErrMess_CharConstant, "'a"},
        {"\"abc", ErrMess_UnclosedString, "\"abc"},
        {"\"a\\", ErrMess_UnclosedString, "\"a\\"},
        {"nosuch + 1", ErrMess_ExprNotFound, "nosuch"},
        {"@nosuch", ErrMess_ExprNotFound, "nosuch"},
        {"int + 1", ErrMess_NotVar, "int"},
        {"s.", ErrMess_Select, ""},
        {"s.1", ErrMess_Select, "1"},
        {"(i", ErrMess_Brackets, ""},
        {"(int i", ErrMess_Brackets, "i"},
        {"arr[1", ErrMess_SqBrackets, ""},
        {"([2:3 i", ErrMess_SqBrackets, "i"},
        {"main(1 2)", ErrMess_CommaExpected, "2"},
        {"&1", ErrMess_LValue, "<none>"},
        {"(i+1).z", ErrMess_LValue, "<none>"},
        {"i +", ErrMess_ExprIncomplete, "<none>"},
        {"(unsigned double)i", ErrMess_NotIntegralType, "double"},
        {"1.5", ErrMess_Select, "5"},
        {"?", ErrMess_ExprUnexpected, "?"},
        {"([i])i", ErrMess_Type, "<none>"},
    };
    for (const Case &c : cases) {
        ExprNode *tree = nullptr;
        EXPECT_EQ(parse(c.text, &tree), c.code) << c.text;
        // A failed parse must not hand out a partial tree, even where nodes were already built, as
        // in "(i+1).z".
        EXPECT_EQ(tree, nullptr) << c.text;
        EXPECT_EQ(detail(), c.detail) << c.text;
    }
}

TEST_F(ExprParse, AnAssignmentSignEndsTheExpression) {
    ExprNode *tree = nullptr;
    const char *end = nullptr;
    const char *text = "i = 1";
    // Without ExprFlag_Assign the sign is reported as an error, yet the pool tree for the left
    // side is still returned and end points at the sign itself, offset 2.
    EXPECT_EQ(parse(text, &tree, 0, &end), ErrMess_AssignOp);
    EXPECT_EQ(shape(tree), "i");
    EXPECT_EQ(end, text + 2);
    // With the flag the sign is expected and consumed together with the blank after it, so end
    // moves to offset 4, where the right side starts.
    EXPECT_EQ(parse(text, &tree, ExprFlag_Assign, &end), 0);
    EXPECT_EQ(end, text + 4);
    // The flag makes the sign mandatory: an expression that runs to the end of the text without
    // one is a syntax error.
    EXPECT_EQ(parse("i + 1", &tree, ExprFlag_Assign, &end), ErrMess_Syntax);
    // A colon stops the expression with success.
    const char *range = "(i):3";
    EXPECT_EQ(parse(range, &tree, 0, &end), 0);
    EXPECT_EQ(shape(tree), "i");
    // The colon is left unread at offset 3, so the caller can go on from there.
    EXPECT_EQ(end, range + 3);
    // The whole-expression form refuses leftover text but, as the next call shows, accepts
    // surrounding blanks.
    EXPECT_EQ(Dbg_ParseWholeExpression(state, &frame, "i )", &end, &tree, 0), ErrMess_BadlyTerminatedExpr);
    EXPECT_EQ(Dbg_ParseWholeExpression(state, &frame, " i ", &end, &tree, 0), 0);
    // A refused heap tree is freed, not handed back.
    EXPECT_EQ(Dbg_ParseWholeExpression(state, &frame, "i ,", &end, &tree, ExprFlag_Heap), ErrMess_BadlyTerminatedExpr);
    EXPECT_EQ(tree, nullptr);
    // Same text and same code as the first call of this test, but with heap nodes the left side is
    // not returned. A caller that wants the tree along with ErrMess_AssignOp has to use the pool.
    EXPECT_EQ(parse(text, &tree, ExprFlag_Heap, &end), ErrMess_AssignOp);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(parse("i + 1", &tree, ExprFlag_Heap | ExprFlag_Assign, &end), ErrMess_Syntax);
    EXPECT_EQ(tree, nullptr);
}

TEST_F(ExprParse, TheInputRadixAppliesToPlainNumbers) {
    // The call returns the radix that was in force before: 10 here, then 16 when 8 is set below.
    EXPECT_EQ(Dbg_InputRadix(state, 16), 10);
    ExprNode *tree = nullptr;
    // In base 16 the E is a digit, so the text is the integer 0x1E5, which is 485, and not 1 times
    // ten to the fifth.
    ASSERT_EQ(parse("1E5", &tree), 0);
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 0x1E5u);
    EXPECT_EQ(parse("19", &tree), 0);
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 0x19u);
    EXPECT_EQ(Dbg_InputRadix(state, 8), 16);
    // 9 is not an octal digit, so the whole number is refused instead of being cut short after the
    // 1.
    EXPECT_EQ(parse("19", &tree), ErrMess_BadNumber);
    // No octal rule for a leading 0 in base 10.
    Dbg_InputRadix(state, 10);
    ASSERT_EQ(parse("010", &tree), 0);
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 10u);
    // Passing -1 returns the current radix, the 10 set just above.
    EXPECT_EQ(Dbg_InputRadix(state, -1), 10);
}

TEST_F(ExprParse, FloatingConstantsNeedTheCapability) {
    state->module_capabilities |= ModuleCap_FloatingPoint;
    ExprNode *tree = nullptr;
    ASSERT_EQ(parse("1.5", &tree), 0);
    EXPECT_EQ(tree->constant.type.base_or_record, BaseType_Double);
    // The first value word holds the upper half of the double: 1.5 is 0x3FF8000000000000, and 2000
    // below starts with 0x409F4000.
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 0x3FF80000u);
    ASSERT_EQ(parse("2e3", &tree), 0);
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 0x409F4000u);
    // 1e999 is beyond the range of a double and must fail, not turn into infinity. Letters
    // straight after the digits spoil the number, as they do for integers.
    EXPECT_EQ(parse("1e999", &tree), ErrMess_Overflow);
    EXPECT_EQ(parse("1.5x", &tree), ErrMess_BadNumber);
}

// "@main" finds the low-level symbol and plain "main" the procedure symbol. Both must end as
// procedure nodes at 0x8000, and the single /16 in front must reach both calls, not just the
// nearer one.
TEST_F(ExprParse, ProceduresCallsAndTheWidthPrefix) {
    ExprNode *tree = nullptr;
    ASSERT_EQ(parse("/16 @main(1) + main(2)", &tree), 0);
    ASSERT_EQ(tree->op.left->kind, Expr_Call);
    const ExprNode *low = tree->op.left->call.callee, *high = tree->op.right->call.callee;
    ASSERT_EQ(low->kind, Expr_Procedure);
    ASSERT_EQ(high->kind, Expr_Procedure);
    EXPECT_EQ(low->procedure.address, 0x8000u);
    EXPECT_EQ(low->procedure.width, 16u);
    EXPECT_EQ(low->procedure.result_kind, 1);
    EXPECT_EQ(low->procedure.result.base_or_record, BaseType_UnsignedInt);
    EXPECT_EQ(high->procedure.width, 16u);
    EXPECT_EQ(high->procedure.address, 0x8000u);
    // Eleven or more arguments keep their order, on the pool and on the heap.
    const char *many = "main(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22)";
    for (uint32_t flags : {0u, uint32_t(ExprFlag_Heap)}) {
        ASSERT_EQ(parse(many, &tree, flags), 0);
        ASSERT_EQ(tree->call.count, 22u);
        // Argument k is the constant k + 1, so a swapped, lost or repeated argument shows up at
        // its own index.
        for (uint32_t k = 0; k < 22; k++) EXPECT_EQ(uint32_t(tree->call.arguments[k]->constant.value[0]), k + 1);
        if (flags) Dbg_FreeExpression(tree);
    }
    ASSERT_EQ(parse("main()", &tree), 0);
    EXPECT_EQ(tree->call.count, 0u);
}

TEST_F(ExprParse, CastsBuildTheirTypes) {
    ExprNode *tree = nullptr;
    // A cast with bounds but no type leaves the element type as a placeholder. A single number is
    // a count, so [4] means indices 0 to 3.
    ASSERT_EQ(parse("([4])arr", &tree), 0);
    ASSERT_EQ(tree->kind, Expr_Cast);
    ASSERT_EQ(tree->cast.type.kind, TypeKind_Array);
    auto *a = reinterpret_cast<const ArrayTypeRecord *>(tree->cast.type.base_or_record);
    EXPECT_EQ(a->element.kind, TypeKind_Placeholder);
    EXPECT_EQ(a->lower, 0);
    EXPECT_EQ(a->upper, 3);
    EXPECT_EQ(a->bound_flags, ArrayBounds_Both);
    EXPECT_TRUE(Dbg_ExprIsArrayView(state, tree));
    // Two numbers are inclusive bounds, so [2:5] covers four elements. The view is recognised
    // through the dereference as well, with the cast sitting in the operator's left operand.
    ASSERT_EQ(parse("*([2:5])i", &tree), 0);
    EXPECT_TRUE(Dbg_ExprIsArrayView(state, tree));
    a = reinterpret_cast<const ArrayTypeRecord *>(tree->op.left->cast.type.base_or_record);
    EXPECT_EQ(a->lower, 2);
    EXPECT_EQ(a->upper, 5);
    // Later dimensions are outer arrays: 2 then 3 is an array of 3 arrays of 2.
    ASSERT_EQ(parse("(int[2][3])arr", &tree), 0);
    // The outer record has upper bound 2, three elements, and the inner one upper bound 1, two
    // elements.
    a = reinterpret_cast<const ArrayTypeRecord *>(tree->cast.type.base_or_record);
    EXPECT_EQ(a->upper, 2);
    ASSERT_EQ(a->element.kind, TypeKind_Array);
    EXPECT_EQ(reinterpret_cast<const ArrayTypeRecord *>(a->element.base_or_record)->upper, 1);
    ASSERT_EQ(parse("(char **)p", &tree), 0);
    EXPECT_EQ(tree->cast.type.indirection, 2);
    EXPECT_FALSE(Dbg_ExprIsArrayView(state, tree));
    // The pointer does not get a record of its own: the type word keeps the array kind and counts
    // one level of indirection.
    ASSERT_EQ(parse("(int (*)[4])p", &tree), 0);
    EXPECT_EQ(tree->cast.type.kind, TypeKind_Array);
    EXPECT_EQ(tree->cast.type.indirection, 1);
    struct Signed {
        const char *text;
        uint32_t base;
    } signs[] = {{"(unsigned)i", BaseType_UnsignedInt},   {"(signed)i", BaseType_Int},
                 {"(unsigned char)i", BaseType_Char},     {"(unsigned short)i", BaseType_UnsignedShort},
                 {"(signed char)i", BaseType_SignedChar}, {"(unsigned int)i", BaseType_UnsignedInt}};
    // "unsigned char" yields the same base type as plain char, while "signed char" has a separate
    // one. Alone, the two sign words mean int and unsigned int.
    for (const Signed &c : signs) {
        ASSERT_EQ(parse(c.text, &tree), 0) << c.text;
        EXPECT_EQ(tree->cast.type.base_or_record, c.base) << c.text;
    }
    // With heap nodes the cast's records go with the tree.
    ASSERT_EQ(parse("(int[2][3])arr", &tree, ExprFlag_Heap), 0);
    Dbg_FreeExpression(tree);
}

// With the flag a bare name is looked up among low-level symbols, so main becomes the constant
// 0x8000 instead of a procedure node and i is not found. The ^ prefix turns the lookup back to
// source names, where buffer does not exist.
TEST_F(ExprParse, TheLowLevelFlagChangesWhereNamesAreLooked) {
    ExprNode *tree = nullptr;
    ASSERT_EQ(parse("main", &tree, ExprFlag_LowLevel), 0);
    ASSERT_EQ(tree->kind, Expr_Constant);
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 0x8000u);
    EXPECT_EQ(parse("i", &tree, ExprFlag_LowLevel), ErrMess_ExprNotFound);
    ASSERT_EQ(parse("^i", &tree, ExprFlag_LowLevel), 0);
    EXPECT_EQ(tree->kind, Expr_Symbol);
    EXPECT_EQ(parse("^buffer", &tree, ExprFlag_LowLevel), ErrMess_ExprNotFound);
    // Without the flag, low-level names need their prefix unless the key says otherwise.
    EXPECT_EQ(parse("buffer", &tree), ErrMess_ExprNotFound);
    // The key is changed on the running toolbox and the next parse must already follow it. The
    // same text failed one line earlier.
    zel::toolconf_replace_string(config, "LLSYMSNEEDPREFIX", "FALSE");
    ASSERT_EQ(parse("buffer", &tree), 0);
    EXPECT_EQ(uint32_t(tree->constant.value[0]), 0x12000u);
}

TEST_F(ExprParse, SymbolNodesKeepTheirLookupFrame) {
    ExprNode *tree = nullptr;
    ASSERT_EQ(parse("i", &tree), 0);
    SymbolRecord *symbol = nullptr;
    FrameRecord found{};
    // The frame comes back with the symbol, so a caller can tell which image the variable was
    // found in.
    ASSERT_EQ(Dbg_ExpressionVariable(tree, &symbol, &found), 0);
    EXPECT_STREQ(symbol->name, "i");
    EXPECT_EQ(found.image, image);
    ASSERT_EQ(parse("i+1", &tree), 0);
    // A tree that merely contains a variable does not count as one: the root here is an operator.
    EXPECT_EQ(Dbg_ExpressionVariable(tree, &symbol, &found), ErrMess_NotVariable);
}

TEST_F(ExprParse, TypeDeclarations) {
    TypeWord type{};
    const char *name = nullptr;
    ASSERT_EQ(Dbg_ParseTypeDeclaration(state, &frame, "int *count", &type, &name, 0), 0);
    EXPECT_EQ(type.base_or_record, BaseType_Int);
    EXPECT_EQ(type.indirection, 1);
    EXPECT_STREQ(name, "count");
    // A type without a name after it is a syntax error, whereas text that does not start with a
    // type, such as the variable i or a number, gives ErrMess_TypeExpected.
    EXPECT_EQ(Dbg_ParseTypeDeclaration(state, &frame, "int", &type, &name, 0), ErrMess_Syntax);
    EXPECT_EQ(Dbg_ParseTypeDeclaration(state, &frame, "i j", &type, &name, 0), ErrMess_TypeExpected);
    EXPECT_EQ(Dbg_ParseTypeDeclaration(state, &frame, "3", &type, &name, 0), ErrMess_TypeExpected);
}

TEST_F(ExprParse, ThePoolIsBoundedAndHeapTreesAreFreed) {
    std::string text = "1";
    // This makes 201 constants and 200 operators, 401 nodes, more than the pool holds. The same
    // text succeeds on the heap further down.
    for (int k = 0; k < 200; k++) text += "+1";
    ExprNode *tree = nullptr;
    EXPECT_EQ(parse(text.c_str(), &tree), ErrMess_ExprOutOfStore);
    // Deep nesting ends in the same code, not in the host's stack.
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_EQ(parse(deep.c_str(), &tree, ExprFlag_Heap), ErrMess_ExprOutOfStore);
    EXPECT_EQ(parse(std::string(5000, '-').append("1").c_str(), &tree), ErrMess_ExprOutOfStore);
    // No brackets are needed to get a deep tree: grouping to the left puts each sum inside the
    // next one's left operand, so 5000 additions nest 5000 levels. The heap parse refuses this but
    // accepts 200.
    std::string chain = "1";
    for (int k = 0; k < 5000; k++) chain += "+1";
    EXPECT_EQ(parse(chain.c_str(), &tree, ExprFlag_Heap), ErrMess_ExprOutOfStore);
    // The heap has room; the tree is freed whole (the leak checker watches).
    ASSERT_EQ(parse(text.c_str(), &tree, ExprFlag_Heap), 0);
    Dbg_FreeExpression(tree);
    // A failed heap parse frees the nodes it made.
    for (const char *bad : {"i + s.z * (n", "main(1, \"abc\", ([3])i, nosuch)", "(int[2])i +"})
        EXPECT_NE(parse(bad, &tree, ExprFlag_Heap), 0) << bad;
    // Heap trees own their strings; pool trees' strings are decoded in the parse's copy.
    ASSERT_EQ(parse("\"kept\"", &tree, ExprFlag_Heap), 0);
    ExprNode *pool_tree = nullptr;
    // Parsing a second string must not disturb the first tree, so both are compared only after
    // both parses.
    ASSERT_EQ(parse("\"other\"", &pool_tree), 0);
    EXPECT_EQ(shape(tree), "\"kept\"");
    EXPECT_EQ(shape(pool_tree), "\"other\"");
    Dbg_FreeExpression(tree);
    // Freeing a null tree is allowed, so callers can free after a failed parse without a test.
    Dbg_FreeExpression(nullptr);
}

// Adding an integer to a pointer keeps the pointer type in either order, and subtracting two
// pointers gives int. Mixing int with unsigned int gives unsigned int, but comparisons and logical
// operators give int whatever their operands are.
TEST_F(ExprParse, StaticTypes) {
    struct Case {
        const char *text;
        uint8_t kind, indirection;
        uint32_t base;
    } cases[] = {
        {"p + 1", TypeKind_Base, 1, BaseType_Int},  {"1 + p", TypeKind_Base, 1, BaseType_Int},
        {"q - p", TypeKind_Base, 0, BaseType_Int},  {"i * u", TypeKind_Base, 0, BaseType_UnsignedInt},
        {"n << 1", TypeKind_Base, 0, BaseType_Int}, {"i < u", TypeKind_Base, 0, BaseType_Int},
        {"*p", TypeKind_Base, 0, BaseType_Int},     {"&i", TypeKind_Base, 1, BaseType_Int},
        {"arr[3]", TypeKind_Base, 0, BaseType_Int}, {"s.z", TypeKind_Base, 0, BaseType_Int},
        {"ps->z", TypeKind_Base, 0, BaseType_Int},  {"(char)i", TypeKind_Base, 0, BaseType_Char},
        {"i && p", TypeKind_Base, 0, BaseType_Int}, {"!s.z", TypeKind_Base, 0, BaseType_Int},
    };
    for (const Case &c : cases) {
        ExprNode *tree = nullptr;
        ASSERT_EQ(parse(c.text, &tree), 0) << c.text;
        TypeWord t{};
        ASSERT_EQ(Dbg_ExpressionType(state, tree, &t), 0) << c.text;
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.indirection, c.indirection) << c.text;
        if (c.kind == TypeKind_Base) {
            EXPECT_EQ(t.base_or_record, c.base) << c.text;
        }
    }
    struct Bad {
        const char *text;
        int code;
    } bad[] = {{"i.z", ErrMess_Type},       {"s.w", ErrMess_BadField}, {"i[1]", ErrMess_Type},
               {"\"a\" * 2", ErrMess_Type}, {"i && s", ErrMess_Type},  {"i(1)", ErrMess_ProcExpected}};
    for (const Bad &c : bad) {
        ExprNode *tree = nullptr;
        // These texts are well formed, so the parse must succeed. The mistake, such as selecting a
        // member of an int, is reported only when the type is asked for.
        ASSERT_EQ(parse(c.text, &tree), 0) << c.text;
        TypeWord t{};
        EXPECT_EQ(Dbg_ExpressionType(state, tree, &t), c.code) << c.text;
    }
}

}  // namespace
}  // namespace zeltest
