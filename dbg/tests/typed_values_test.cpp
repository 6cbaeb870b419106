// Values of C-typed symbols read from DWARF 2 debug data: a structure with
// an anonymous base part, bit fields, an enumeration, bounded arrays, a
// char array, pointers, float and long long, described, printed and
// assigned as the debug data types them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbg/tests/debug_read_fixture.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"

namespace zeltest {
namespace {

// DWARF 2 counts bit_offset from the most significant end of the storage unit. For low, 32 - 29 -
// 3 = 0, so it takes bits 0 to 2, and for high, 32 - 25 - 4 = 3, so it takes bits 3 to 6. The
// members fill all 40 bytes, with next in the last word. Both square and alias lie at 0x9000, one
// through the typedef.
const char *const kShapes = R"(
unit name=/src/shapes.c lang=4 low=0x8000 high=0x8040 {
  @int base_type name=int size=4 enc=5
  @uint base_type name=unsigned size=4 enc=7
  @char base_type name=char size=1 enc=8
  @ll base_type name=long_long size=8 enc=5
  @float base_type name=float size=4 enc=4
  @colour enumeration_type name=colour size=4 {
    enumerator name=red const=0
    enumerator name=green const=1
    enumerator name=blue const=2
  }
  @base structure_type name=base size=4 {
    member name=id type=@int member_loc=plus:0
  }
  @ints array_type type=@int {
    subrange_type lower=0 upper=2
  }
  @label array_type type=@char {
    subrange_type lower=0 upper=7
  }
  @shape structure_type name=shape size=40 {
    inheritance type=@base member_loc=plus:0
    member name=kind type=@colour member_loc=plus:4
    member name=low type=@int bit_size=3 bit_offset=29 member_loc=plus:8
    member name=high type=@uint bit_size=4 bit_offset=25 member_loc=plus:8
    member name=sides type=@ints member_loc=plus:12
    member name=label type=@label member_loc=plus:24
    member name=scale type=@float member_loc=plus:32
    member name=next type=@pshape member_loc=plus:36
  }
  @pshape pointer_type type=@shape
  @pchar pointer_type type=@char
  @shape_t typedef name=shape_t type=@shape
  variable name=square type=@shape loc=addr:0x9000 ext
  variable name=alias type=@shape_t loc=addr:0x9000 ext
  variable name=big type=@ll loc=addr:0x9100 ext
  variable name=title type=@pchar loc=addr:0x9108 ext
}
)";

// Loads the description and fills the fake's memory to match it. The tests look variables up by
// name and reach members by number, so the addresses in SetUp and in kShapes must agree.
class TypedValues : public DebugReadFixture {
  protected:
    void SetUp() override {
        DebugReadFixture::SetUp();
        ASSERT_EQ(load_description(kShapes), 0);
        fake.poke_word(0x9000, 7);                           // id
        fake.poke_word(0x9004, 2);                           // kind: blue
        // The three low bits are 110, which is -2 when sign-extended. Bit 31 belongs to neither
        // field and shows later whether a store leaves the rest of the word alone.
        fake.poke_word(0x9008, 0x80000000u | 9u << 3 | 6u);  // high 9, low -2, a bit of something else
        for (uint32_t i = 0; i < 3; ++i) fake.poke_word(0x900C + 4 * i, i + 1);
        // The label has eight bytes but only three letters, and the zeros after them end the
        // printed string.
        for (uint32_t i = 0; i < 8; ++i) fake.memory[0x9018 + i] = uint8_t(i < 3 ? "tri"[i] : 0);
        fake.poke_word(0x9020, 0x3FC00000u);  // 1.5f
        fake.poke_word(0x9024, 0x9000);       // next
        fake.poke_word(0x9100, 0xFFFFFFFBu);  // -5, low word first
        fake.poke_word(0x9104, 0xFFFFFFFFu);
        fake.poke_word(0x9108, 0x9200);
        // Six bytes are written, so the string's terminating zero is among them.
        for (uint32_t i = 0; i < 6; ++i) fake.memory[0x9200 + i] = uint8_t("hello"[i]);
        ASSERT_EQ(Dbg_SetFormat(state, BaseType_Int, "%d"), 0);
        ASSERT_EQ(Dbg_SetFormat(state, BaseType_UnsignedInt, "%u"), 0);
    }

    // A name that isn't found is reported as a failure, and an empty descriptor is returned so
    // that the test can go on.
    ValueDescriptor variable(const char *name) {
        ValueDescriptor d{};
        SymbolRecord *s = in_block(name, &unit()->block);
        EXPECT_NE(s, nullptr) << name;
        if (s) {
            EXPECT_EQ(Dbg_SymbolDescriptor(state, nullptr, s, &d), 0);
        }
        return d;
    }
    // Dbg_FormatValue calls this for each element, and it calls Dbg_FormatValue with itself again,
    // so nested aggregates print to any depth. Array elements have no name and appear bare. The
    // comma follows the last element too, which is why the expected text has "{1,2,3,}".
    static int each(ProcessorState *s, ValueDescriptor *e, const char *name, TextBuffer *b, void *) {
        if (name) Dbg_TextPrintf(b, "%s=", name);
        const bool nested = Dbg_TypeAggregateKind(s, e->type) != Aggregate_Scalar;
        if (nested) Dbg_TextPutChar(b, '{');
        Dbg_FormatValue(s, e, each, nullptr, nullptr, b);
        if (nested) Dbg_TextPutChar(b, '}');
        Dbg_TextAppend(b, ",");
        return 1;
    }
    std::string show(const char *name, const char *format = nullptr) {
        ValueDescriptor d = variable(name);
        char text[1024] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        EXPECT_EQ(Dbg_FormatValue(state, &d, each, nullptr, format, &b), 0) << name;
        return text;
    }
    // Elements are numbered from 1 and the base part comes first, so in square 1 is the base part,
    // 4 is high and 7 is scale.
    ValueDescriptor member(const ValueDescriptor &d, uint32_t n) {
        ValueDescriptor e{};
        const char *name = nullptr;
        EXPECT_EQ(Dbg_ElementValue(state, &d, n, &name, &e), 0);
        return e;
    }
};

TEST_F(TypedValues, StructureWithBasePartBitFieldsArraysAndPointers) {
    // The outermost value gets no braces, since only the callback adds them. The char array prints
    // as one string instead of eight elements, and next shows its address without being followed,
    // although it points back to square itself.
    const std::string expect =
        "::base={id=7,},kind=blue,low=-2,high=9,sides={1,2,3,},label={\"tri\"},scale=1.5,next=0x00009000,";
    EXPECT_EQ(show("square"), expect);
    EXPECT_EQ(show("alias"), expect);  // through the typedef
    EXPECT_EQ(show("big"), "-5");
    // The precision of 8 is only a minimum, so all sixteen digits of the 64-bit -5 appear.
    EXPECT_EQ(show("big", "0x%.8lx"), "0xfffffffffffffffb");
    EXPECT_EQ(show("title"), "\"hello\"");
}

// Bit fields are described by lowest bit and width, so high, with bit_offset 25, reads "3,4".
TEST_F(TypedValues, DescriptionsFollowTheDebugData) {
    char text[512] = {};
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    ASSERT_EQ(Dbg_DescribeType(variable("square").type, &b), 0);
    EXPECT_STREQ(text,
                 "Structure {::base: Structure {id: Signed integer}; kind: Enumeration; low: Signed integer:0,3; "
                 "high: Unsigned integer:3,4; sides: Array of Signed integer; label: Array of Unsigned byte "
                 "(character); scale: Float; next: Pointer to Structure}");
}

TEST_F(TypedValues, AssignmentsThroughMembers) {
    const ValueDescriptor square = variable("square");
    ValueRecord v{};
    // A bit field keeps its neighbours.
    const ValueDescriptor high = member(square, 4);
    ValueDescriptor five{};
    // Despite the variable's name the constant is 21, binary 10101. That is too wide for the
    // four-bit field, so the store has to cut it.
    const ValueRecord five_value{Dbg_BaseTypeWord(BaseType_Int), {21, 0, 0, 0}};
    Dbg_ValueToConstant(&five, &five_value);
    ASSERT_EQ(Dbg_StoreValue(state, &high, &five), 0);
    EXPECT_EQ(fake.peek_word(0x9008), 0x80000000u | 5u << 3 | 6u);  // 21 in four bits is 5
    ASSERT_EQ(Dbg_FetchValue(state, &high, &v), 0);
    EXPECT_EQ(v.value[0], 5u);
    // The float member takes the nearest single.
    const ValueDescriptor scale = member(square, 7);
    ValueDescriptor third{};
    // This is one third as a double, with the high word first, whereas the long long in memory has
    // its low word first. The nearest single is rounded up, so it ends in AB.
    const ValueRecord third_value{Dbg_BaseTypeWord(BaseType_Double), {0x3FD55555u, 0x55555555u, 0, 0}};
    Dbg_ValueToConstant(&third, &third_value);
    ASSERT_EQ(Dbg_StoreValue(state, &scale, &third), 0);
    EXPECT_EQ(fake.peek_word(0x9020), 0x3EAAAAABu);
    // The long long: two words, low first.
    const ValueDescriptor big = variable("big");
    ASSERT_EQ(Dbg_FetchValue(state, &big, &v), 0);
    EXPECT_EQ(v.type.base_or_record, uint32_t(BaseType_LongLong));
    // The int 21 is widened to 64 bits. The high word held 0xFFFFFFFF before, so the store must
    // write both words.
    ASSERT_EQ(Dbg_StoreValue(state, &big, &five), 0);
    EXPECT_EQ(fake.peek_word(0x9100), 21u);
    EXPECT_EQ(fake.peek_word(0x9104), 0u);
    // A whole structure to another of its type; not to the base part's type.
    ValueDescriptor copy = square;
    // Only the address changes, so source and destination have the same type. The word at offset
    // 36 is the structure's last, and finding it at the new place shows that the copy ran to the
    // end.
    copy.location[0] = 0x9300;
    ASSERT_EQ(Dbg_StoreValue(state, &copy, &square), 0);
    EXPECT_EQ(fake.peek_word(0x9300 + 36), 0x9000u);
    // The base part starts at the same address as square, so the refusal rests on the type alone.
    const ValueDescriptor base_part = member(square, 1);
    EXPECT_EQ(Dbg_StoreValue(state, &base_part, &square), ErrMess_Type);
}

}  // namespace
}  // namespace zeltest
