// Expression evaluation on C-typed symbols in the fake target's memory: the
// operation table with its departures from C, pointer arithmetic, members
// through anonymous base parts, subscripts with bound warnings, casts,
// complex arithmetic, and the errors of evaluation.
#include <gtest/gtest.h>

#include <cstring>

#include "dbg/tests/expr_fixture.h"
#include "dbg/run/values.h"

namespace zeltest {
namespace {

// Adds three complex variables to the symbols of the base fixture: c1 is 2+4i and c2 is 1+i.
// Nothing is written to c0, and the division by c0 relies on it reading as zero.
class ExprEval : public ExprFixture {
  protected:
    // A complex value takes 16 bytes, the real double first and the imaginary one 8 bytes later,
    // so the addresses lie 0x10 apart.
    static constexpr uint32_t C1 = 0x10500, C2 = 0x10510, C0 = 0x10520;

    void SetUp() override {
        // This must come first: the state, the unit and the symbol builder used below are the base
        // fixture's.
        ExprFixture::SetUp();
        state->module_capabilities |= ModuleCap_FloatingPoint;
        const TypeWord complex_t = Dbg_BaseTypeWord(BaseType_DoubleComplex);
        b.variable(&unit->block, "c1", complex_t, Var_Static, C1);
        b.variable(&unit->block, "c2", complex_t, Var_Static, C2);
        b.variable(&unit->block, "c0", complex_t, Var_Static, C0);
        poke_double(C1, 2.0);
        poke_double(C1 + 8, 4.0);
        poke_double(C2, 1.0);
        poke_double(C2 + 8, 1.0);
        // These are the words that p reaches: p holds 0x10100, so *p is 42 and p[2], 8 bytes
        // further on, is 77.
        fake.poke_word(0x10100, 42);
        fake.poke_word(0x10108, 77);
    }

    // The high word goes to the lower address, the word order the evaluator expects of a double.
    // For 2.0 that is 0x40000000 and then 0.
    void poke_double(uint32_t address, double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        fake.poke_word(address, uint32_t(bits >> 32));
        fake.poke_word(address + 4, uint32_t(bits));
    }

    int eval(const char *text, ValueDescriptor *out) { return Dbg_EvaluateString(state, &frame, text, 0, out); }

    // The fetched value of a text: the code, the promoted type and the first words.
    struct Result {
        int code;
        ValueRecord value;
    };
    // The two warnings still come with a usable value, so it is fetched for them as well. After
    // any other code the value stays zeroed and says nothing.
    Result value_of(const char *text) {
        ValueDescriptor d{};
        Result r{eval(text, &d), {}};
        if (r.code == 0 || r.code == ErrMess_TypeWarn || r.code == ErrMess_BoundViolation) {
            EXPECT_EQ(Dbg_FetchValue(state, &d, &r.value), 0) << text;
        }
        return r;
    }
    // The reverse of poke_double: the first word of a fetched double is its high half.
    static double as_double(const uint32_t *w) {
        const uint64_t bits = uint64_t(w[0]) << 32 | w[1];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
};

// Several rows differ from C. A right shift fills with zeros, so -8 >> 1 is 0x7FFFFFFC; a shift
// count wraps at 32, so 1 << 33 is 2; && and || give the deciding operand, so 1 && 5 is 5. They
// still skip the right side once the left decides, which is why 0 && 1/0 raises no error. The
// smallest int divided by -1 wraps to itself instead of trapping.
TEST_F(ExprEval, IntegerOperationsKeepTheirDepartures) {
    struct Case {
        const char *text;
        int code;
        uint32_t base, value;
    } cases[] = {
        {"7/2", 0, BaseType_Int, 3},
        {"-7/2", 0, BaseType_Int, uint32_t(-3)},
        {"-7%2", 0, BaseType_Int, uint32_t(-1)},
        {"-8 >> 1", 0, BaseType_Int, 2147483644u},
        {"n >> 1", 0, BaseType_Int, 2147483644u},
        {"n << 2", 0, BaseType_Int, uint32_t(-32)},
        {"1 << 33", 0, BaseType_Int, 2},
        {"1 && 5", 0, BaseType_Int, 5},
        {"0 && 1/0", 0, BaseType_Int, 0},
        {"1 || 1/0", 0, BaseType_Int, 1},
        {"0 || i", 0, BaseType_Int, 5},
        {"!i", 0, BaseType_Int, 0},
        {"~0", 0, BaseType_Int, 0xFFFFFFFFu},
        {"i == 5", 0, BaseType_Int, 1},
        {"n < 0", 0, BaseType_Int, 1},
        {"u > n", 0, BaseType_Int, 0},
        {"i * u", 0, BaseType_UnsignedInt, 35},
        {"u - 8", 0, BaseType_UnsignedInt, 0xFFFFFFFFu},
        {"(-2147483647-1)/-1", 0, BaseType_Int, 0x80000000u},
        {"(-2147483647-1)%-1", 0, BaseType_Int, 0},
        {"RED + 1", 0, BaseType_UnsignedInt, 8},
        {"6 ^ 3 | 8 & 12", 0, BaseType_Int, 13},
        {"ll - 3", 0, BaseType_LongLong, 3},
        {"ll ^ 3", 0, BaseType_LongLong, 5},
        {"ll | 3", 0, BaseType_LongLong, 7},
        {"ll * -2", 0, BaseType_LongLong, uint32_t(-12)},
        {"ll > 5", 0, BaseType_Int, 1},
        {"u / 0", ErrMess_DivideByZero, 0, 0},
        {"i % 0", ErrMess_DivideByZero, 0, 0},
        {"ll / 0", ErrMess_DivideByZero, 0, 0},
        {"\"ab\" + 1", ErrMess_Type, 0, 0},
        {"i && s", ErrMess_Type, 0, 0},
    };
    for (const Case &c : cases) {
        const Result r = value_of(c.text);
        EXPECT_EQ(r.code, c.code) << c.text;
        // A row that expects an error has no type or value to compare.
        if (c.code) continue;
        EXPECT_EQ(r.value.type.base_or_record, c.base) << c.text;
        // Only the first word is compared. For a long long that is the low half, unlike a double,
        // whose first word is the high half.
        EXPECT_EQ(r.value.value[0], c.value) << c.text;
    }
    // The shift keeps the left operand's declared type.
    ValueDescriptor d{};
    ASSERT_EQ(eval("-8 >> 1", &d), 0);
    EXPECT_EQ(d.type.base_or_record, BaseType_Int);
    EXPECT_EQ(d.storage, uint32_t(Storage_Constant));
}

// Division by zero is an error for doubles too, not an infinity, and % does not take them. The
// expected values have exact binary forms, so they can be compared for equality.
TEST_F(ExprEval, FloatingAndComplexOperations) {
    struct Case {
        const char *text;
        int code;
        double value;
    } cases[] = {
        {"1.5 + 1", 0, 2.5},
        {"7.0 / 2", 0, 3.5},
        {"-2.5", 0, -2.5},
        {"u * 0.5", 0, 3.5},
        {"7.0 / 0", ErrMess_DivideByZero, 0},
        {"7.0 % 2", ErrMess_Type, 0},
        {"(double)i", 0, 5.0},
    };
    for (const Case &c : cases) {
        const Result r = value_of(c.text);
        EXPECT_EQ(r.code, c.code) << c.text;
        if (c.code) continue;
        EXPECT_EQ(r.value.type.base_or_record, BaseType_Double) << c.text;
        EXPECT_EQ(as_double(r.value.value), c.value) << c.text;
    }
    struct Truth {
        const char *text;
        uint32_t value;
    } truths[] = {{"!0.5", 1}, {"3 < 2.5", 0}, {"2.5 == 2.5", 1}, {"(int)2.9", 2}, {"0.5 && 1", 0}};
    // Truth departs from C here: 0.5 counts as false, so !0.5 is 1 and 0.5 && 1 is 0. The
    // comparisons do use the full double, as 3 < 2.5 shows.
    for (const Truth &c : truths) {
        const Result r = value_of(c.text);
        ASSERT_EQ(r.code, 0) << c.text;
        EXPECT_EQ(r.value.value[0], c.value) << c.text;
    }
    // A bitwise operator on a double combines its first words, with a warning.
    EXPECT_EQ(value_of("1.0 | 0").code, ErrMess_TypeWarn);
    // Complex division by Smith's method: (2+4i)/(1+i) is 3+i.
    Result q = value_of("c1 / c2");
    ASSERT_EQ(q.code, 0);
    EXPECT_EQ(q.value.type.base_or_record, BaseType_DoubleComplex);
    EXPECT_EQ(as_double(q.value.value), 3.0);
    // The imaginary part starts at the third word, after the two words of the real part.
    EXPECT_EQ(as_double(q.value.value + 2), 1.0);
    Result m = value_of("c1 * c2");
    // (2+4i)(1+i) has the real part 2 - 4 = -2 and the imaginary part 2 + 4 = 6.
    EXPECT_EQ(as_double(m.value.value), -2.0);
    EXPECT_EQ(as_double(m.value.value + 2), 6.0);
    EXPECT_EQ(value_of("c1 == c1").value.value[0], 1u);
    // The integer is widened to a complex number, which leaves a real part of 0; only that part's
    // high word is looked at.
    EXPECT_EQ(value_of("c1 - 2").value.value[0], 0u);
    EXPECT_EQ(value_of("c1 / c0").code, ErrMess_DivideByZero);
    // Complex numbers can be tested for equality but have no order and no remainder.
    EXPECT_EQ(value_of("c1 < c2").code, ErrMess_Type);
    EXPECT_EQ(value_of("c1 % c2").code, ErrMess_Type);
}

// Offsets count elements of 4 bytes: p + 1 goes from 0x10100 to 0x10104. A difference is divided
// as an unsigned number, so p - q is 0xFFFFFFF8 / 4 = 0x3FFFFFFE and not -2. The sum of two
// pointers is accepted as a plain number.
TEST_F(ExprEval, PointerArithmeticScalesByTheElement) {
    struct Case {
        const char *text;
        int code;
        uint8_t indirection;
        uint32_t value;
    } cases[] = {
        {"p + 1", 0, 1, 0x10104},
        {"1 + p", 0, 1, 0x10104},
        {"p - 1", 0, 1, 0x100FC},
        {"q - p", 0, 0, 2},
        {"p - q", 0, 0, 0x3FFFFFFEu},
        {"cp - p", ErrMess_TypeWarn, 0, 0},
        {"p + 1.0", ErrMess_TypeWarn, 1, 0x10104},
        {"*p", 0, 0, 42},
        {"p[2]", 0, 0, 77},
        {"*arr", 0, 0, 100},
        {"*(arr + 2)", 0, 0, 102},
        {"&arr[2]", 0, 1, ARR + 8},
        {"&s.z", 0, 1, S + 8},
        {"p + p", 0, 0, 0x20200},
    };
    for (const Case &c : cases) {
        ValueDescriptor d{};
        EXPECT_EQ(eval(c.text, &d), c.code) << c.text;
        EXPECT_EQ(d.type.indirection, c.indirection) << c.text;
        // No row is skipped, because those that warn must still give a value: p + 1.0 warns and
        // then moves by one element.
        ValueRecord v{};
        ASSERT_EQ(Dbg_FetchValue(state, &d, &v), 0) << c.text;
        EXPECT_EQ(v.value[0], c.value) << c.text;
    }
}

// A subscript outside the bounds only warns. The address is still worked out, so arr[10] lands on
// ARR + 40 and reads whatever word lies there.
TEST_F(ExprEval, MembersAndSubscripts) {
    struct Case {
        const char *text;
        int code;
        uint32_t address, value;
    } cases[] = {
        {"s.x", 0, S, 11},
        {"s.y", 0, S + 4, 22},
        {"s.z", 0, S + 8, 33},
        {"ps->x", 0, S, 11},
        {"ps->z", 0, S + 8, 33},
        {"arr[3]", 0, ARR + 12, 103},
        {"arr[0]", 0, ARR, 100},
        {"arr[10]", ErrMess_BoundViolation, ARR + 40, 110},
        {"arr[-1]", ErrMess_BoundViolation, ARR - 4, 0},
    };
    for (const Case &c : cases) {
        ValueDescriptor d{};
        EXPECT_EQ(eval(c.text, &d), c.code) << c.text;
        // The result must stay a place in memory and not a copied value, or its address would be
        // lost.
        EXPECT_EQ(d.storage, uint32_t(Storage_Memory)) << c.text;
        EXPECT_EQ(d.location[0], c.address) << c.text;
        ValueRecord v{};
        ASSERT_EQ(Dbg_FetchValue(state, &d, &v), 0) << c.text;
        EXPECT_EQ(v.value[0], c.value) << c.text;
    }
    // The search through the base part changes nothing: twice, the same place.
    ExprNode *tree = nullptr;
    // One tree is parsed and then evaluated twice, so a change made to it by the first evaluation
    // would show in the second. The caller owns the heap tree and frees it below.
    ASSERT_EQ(Dbg_ParseExpression(state, &frame, "s.x", nullptr, &tree, ExprFlag_Heap), 0);
    ValueDescriptor first{}, second{};
    ASSERT_EQ(Dbg_EvaluateTree(state, &frame, tree, &first), 0);
    ASSERT_EQ(Dbg_EvaluateTree(state, &frame, tree, &second), 0);
    EXPECT_EQ(first.location[0], second.location[0]);
    Dbg_FreeExpression(tree);
    // These rows give no value. For instance p->x fails because p points to an int, &r because a
    // register has no address, and "i )" because text is left over after the expression.
    struct Bad {
        const char *text;
        int code;
    } bad[] = {{"i.z", ErrMess_Type},
               {"s.w", ErrMess_BadField},
               {"p->x", ErrMess_Type},
               {"i[0]", ErrMess_Type},
               {"arr[p]", ErrMess_Type},
               {"&r", ErrMess_RegVar},
               {"i )", ErrMess_BadlyTerminatedExpr}};
    for (const Bad &c : bad) {
        ValueDescriptor d{};
        EXPECT_EQ(eval(c.text, &d), c.code) << c.text;
    }
}

// Narrowing keeps the low bits and then reads them with the new type's sign: 200 as a signed char
// is 200 - 256 = -56. Plain char is unsigned, so -1 becomes 255. A cast to a pointer also changes
// later arithmetic, which then moves by 4 bytes.
TEST_F(ExprEval, CastsConvertOrRetype) {
    struct Case {
        const char *text;
        uint32_t value;
    } cases[] = {{"(unsigned short)(0-1)", 65535}, {"(signed char)200", uint32_t(-56)},
                 {"(char)(0-1) + 0", 255},         {"(short)65535", uint32_t(-1)},
                 {"(unsigned)n", 0xFFFFFFF8u},     {"(int *)0x10100 + 1", 0x10104}};
    for (const Case &c : cases) {
        const Result r = value_of(c.text);
        ASSERT_EQ(r.code, 0) << c.text << " " << detail();
        EXPECT_EQ(r.value.value[0], c.value) << c.text;
    }
    // The placeholder array cast takes the operand's type and keeps it in the tree.
    ExprNode *tree = nullptr;
    ASSERT_EQ(Dbg_ParseExpression(state, &frame, "([3])i", nullptr, &tree, ExprFlag_Heap), 0);
    // The first pass fills the element type into the tree, and the second must work with the type
    // already there and give the same answer.
    for (int k = 0; k < 2; k++) {
        ValueDescriptor d{};
        ASSERT_EQ(Dbg_EvaluateTree(state, &frame, tree, &d), 0);
        // This has to stop the test on failure: base_or_record holds a record's address only for
        // an array, and for a base type it is a plain type code that must not be followed.
        ASSERT_EQ(d.type.kind, TypeKind_Array);
        EXPECT_EQ(d.storage, uint32_t(Storage_Memory));
        // The view is laid over i itself; nothing is copied or converted.
        EXPECT_EQ(d.location[0], I);
        auto *a = reinterpret_cast<const ArrayTypeRecord *>(d.type.base_or_record);
        EXPECT_EQ(a->element.kind, TypeKind_Base);
        EXPECT_EQ(a->element.base_or_record, BaseType_Int);
        uint32_t size = 0;
        ASSERT_EQ(Dbg_ValueSize(state, d.type, &size), 0);
        // Three ints of 4 bytes each.
        EXPECT_EQ(size, 12u);
    }
    Dbg_FreeExpression(tree);
    // Array views index like arrays.
    EXPECT_EQ(value_of("(([4])i)[1]").value.value[0], uint32_t(-8));
    // The count in the cast becomes the bound, so with 4 elements the last index is 3 and 4
    // already warns.
    EXPECT_EQ(value_of("(([4])i)[4]").code, ErrMess_BoundViolation);
    // Of an array, the view is an array of arrays.
    EXPECT_EQ(value_of("*(([2])arr)[1]").value.value[0], 110u);
}

TEST_F(ExprEval, TextsEvaluateWithTheirEnds) {
    ValueDescriptor d{};
    const char *text = "i + 1 = 3";
    const char *end = nullptr;
    EXPECT_EQ(Dbg_EvaluateStringEx(state, &frame, text, &end, 0, &d), ErrMess_AssignOp);
    // The end points at the '=' (offset 6), so a caller can tell where the expression stopped even
    // though the call failed.
    EXPECT_EQ(end, text + 6);
    // With ExprFlag_Assign the '=' is accepted and passed over, and the end moves to the 3 at
    // offset 8. Only the left side is evaluated, giving 5 + 1 = 6; nothing is stored.
    EXPECT_EQ(Dbg_EvaluateStringEx(state, &frame, text, &end, ExprFlag_Assign, &d), 0);
    EXPECT_EQ(end, text + 8);
    ValueRecord v{};
    ASSERT_EQ(Dbg_FetchValue(state, &d, &v), 0);
    EXPECT_EQ(v.value[0], 6u);
    // Heap and low-level flags are taken as for the parse.
    EXPECT_EQ(Dbg_EvaluateString(state, &frame, "main", ExprFlag_LowLevel, &d), 0);
    ASSERT_EQ(Dbg_FetchValue(state, &d, &v), 0);
    EXPECT_EQ(v.value[0], 0x8000u);
    EXPECT_EQ(Dbg_EvaluateString(state, &frame, "arr[2] == 102 && s.z", ExprFlag_Heap, &d), 0);
    ASSERT_EQ(Dbg_FetchValue(state, &d, &v), 0);
    // The comparison holds, so && hands on its right operand: 33, the value of s.z, and not 1.
    EXPECT_EQ(v.value[0], 33u);
    // Calls need a procedure.
    EXPECT_EQ(Dbg_EvaluateString(state, &frame, "i(1)", 0, &d), ErrMess_ProcExpected);
}

}  // namespace
}  // namespace zeltest
