// Value and type printing on the fake target: the format slots, strings
// and escapes, function pointers, type descriptions, the element walk, the
// format check and the refusal of pieces that would reach past the value.
#include "dbg/run/value_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/symbol_builder.h"
#include "dbg/tests/toolbox_fixture.h"
#include "dbg/module/zel_module.h"

namespace {

TypeWord base(uint32_t code, uint8_t ind = 0) { return Dbg_BaseTypeWord(code, ind); }
uint32_t single_bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class Printing : public zeltest::ToolboxFixture {
  protected:
    char text[1024] = {};
    // Writes into text above, so the two are reset together: show and describe zero both the
    // length and the first byte before each use.
    TextBuffer buffer{text, sizeof text, 0, nullptr, 0};

    // Puts one 32-bit word in each location slot, zero-extended to the slot's host width. There is
    // no bounds check, so the list must not be longer than location; a double complex already
    // takes four.
    static ValueDescriptor constant(TypeWord t, std::vector<uint32_t> words) {
        ValueDescriptor d{};
        d.type = t;
        d.storage = Storage_Constant;
        for (size_t i = 0; i < words.size(); ++i) d.location[i] = words[i];
        return d;
    }
    static ValueDescriptor memory(TypeWord t, uint32_t address) {
        ValueDescriptor d{};
        d.type = t;
        d.storage = Storage_Memory;
        d.location[0] = address;
        return d;
    }
    // The loop runs one step past the last character to store the terminating zero, so "hi" takes
    // three bytes.
    void put_text(uint32_t address, const std::string &s) {
        for (size_t i = 0; i <= s.size(); ++i) fake.memory[address + uint32_t(i)] = uint8_t(i < s.size() ? s[i] : 0);
    }
    // The text of a value; the walk's element function formats each element.
    std::string show(ValueDescriptor d, const char *format = nullptr, int expect = 0, ElementFn element = nullptr,
                     void *argument = nullptr) {
        buffer.length = 0;
        text[0] = 0;
        // Formats a by-value copy, because Dbg_FormatValue may rewrite the descriptor it is given.
        // A null element function is replaced by each, so a test that needs none must call
        // Dbg_FormatValue itself. The text is returned on failure too, which lets the refusal
        // tests see what was written before the stop.
        EXPECT_EQ(Dbg_FormatValue(state, &d, element ? element : each, argument ? argument : this, format, &buffer),
                  expect);
        return text;
    }
    std::string describe(TypeWord t, int expect = 0) {
        buffer.length = 0;
        text[0] = 0;
        EXPECT_EQ(Dbg_DescribeType(t, &buffer), expect);
        return text;
    }
    // "name=value," for each element.
    static int each(ProcessorState *s, ValueDescriptor *e, const char *name, TextBuffer *b, void *) {
        // Array elements arrive without a name, so an array prints as "1,-1,0," where a structure
        // prints as "a=3,b=2.5,".
        if (name) Dbg_TextPrintf(b, "%s=", name);
        // Passes itself on, so an aggregate inside an aggregate is walked in the same way.
        Dbg_FormatValue(s, e, each, nullptr, nullptr, b);
        Dbg_TextAppend(b, ",");
        // A nonzero result asks the walk to go on; stop_at below shows what zero does.
        return 1;
    }
};

TEST_F(Printing, FormatSlotsByType) {
    EXPECT_EQ(show(constant(base(BaseType_Int), {10})), "0x0000000a");
    // Changes the int slot for the rest of this test; the short, the refused null and the unnamed
    // enum value below depend on "%d" being in place.
    ASSERT_EQ(Dbg_SetFormat(state, BaseType_Int, "%d"), 0);
    EXPECT_EQ(show(constant(base(BaseType_Int), {10})), "10");
    EXPECT_EQ(show(constant(base(BaseType_Short), {uint32_t(-4)})), "-4");  // shares the int slot
    EXPECT_EQ(Dbg_SetFormat(state, BaseType_Int, nullptr), ErrMess_BadFormatString);
    EXPECT_STREQ(Dbg_FormatForType(state, BaseType_Int), "%d");  // the old text stays
    EXPECT_EQ(show(constant(base(BaseType_Char), {65})), "A");
    EXPECT_EQ(show(constant(base(BaseType_SignedChar), {66})), "B");
    EXPECT_EQ(show(constant(base(BaseType_UnsignedInt), {uint32_t(-3)})), "0xfffffffd");  // "l" means 32 bits
    EXPECT_EQ(show(constant(base(BaseType_Float), {single_bits(0.5f)})), "0.5");
    // The high word comes first: 0x40090000 has exponent 1 and fraction 0.5625, so the value is
    // 1.5625 * 2 = 3.125.
    EXPECT_EQ(show(constant(base(BaseType_Double), {0x40090000u, 0})), "3.125");
    // Two doubles in four slots, the real part in 0 and 1 and the imaginary part in 2 and 3.
    EXPECT_EQ(show(constant(base(BaseType_DoubleComplex), {0x3FF00000u, 0, 0xC0000000u, 0})), "(1,-2)");
    // A long long is held low word first, the reverse of a double. The value's type sets the width
    // here, so a plain "%d" still prints all 64 bits.
    EXPECT_EQ(show(constant(base(BaseType_LongLong), {uint32_t(-7), 0xFFFFFFFFu}), "%d"), "-7");
    // High word 1 and low word 1 make 2^32 + 1 = 4294967297.
    EXPECT_EQ(show(constant(base(BaseType_UnsignedLongLong), {1, 1}), "%lu"), "4294967297");
    EXPECT_EQ(show(constant(base(BaseType_Int), {uint32_t(-3)}), "0x%.8lx"), "0xfffffffd");
    // One level of indirection makes this a pointer, so the "%d" set for int does not apply.
    EXPECT_EQ(show(constant(base(BaseType_Int, 1), {0x1234})), "0x00001234");
    EXPECT_EQ(show(constant(base(BaseType_Int), {0x1234}), "%p"), "0x00001234");
    // "%p" with its own width drops the 0x and the leading zeros and pads with spaces instead.
    EXPECT_EQ(show(constant(base(BaseType_Int), {0x1234}), "[%6p]"), "[  1234]");
    // Each conversion in the format is given the same value, and "%%" prints one percent sign.
    EXPECT_EQ(show(constant(base(BaseType_Int), {5}), "%d%% of %x"), "5% of 5");
    // A percent sign that ends the format prints as itself, in line with the "%" and "ab%" rows of
    // CheckFormatString.
    EXPECT_EQ(show(constant(base(BaseType_Int), {5}), "50%"), "50%");
    // An integer under a floating conversion is a single's bits.
    EXPECT_EQ(show(constant(base(BaseType_Int), {single_bits(1.25f)}), "%g"), "1.25");

    EnumConstantSymbol red{}, blue{};
    red.name = "red";
    red.value = 0;
    blue.name = "blue";
    // The value 2 is not a valid index into the two constants, so "blue" can be found only by
    // comparing values.
    blue.value = 2;
    SymbolRecord *constants[2] = {&red, &blue};
    EnumTypeRecord colour{BaseType_Int, "colour", 2, constants};
    const TypeWord colour_t = Dbg_RecordTypeWord(TypeKind_Enumeration, &colour);
    EXPECT_EQ(show(constant(colour_t, {2})), "blue");
    EXPECT_EQ(show(constant(colour_t, {7})), "7");  // without a name: the int slot
}

TEST_F(Printing, RefusesPiecesThatReachPastTheValue) {
    // "%n" would make printf store a count through an argument, and the value passed is no such
    // pointer.
    EXPECT_EQ(show(constant(base(BaseType_Int), {1}), "%n", ErrMess_BadFormatString), "");
    // A "*" would take its width from a further argument, which the single value cannot supply.
    EXPECT_EQ(show(constant(base(BaseType_Int), {1}), "%*d", ErrMess_BadFormatString), "");
    // Text ahead of the refused piece is already in the buffer and stays there.
    EXPECT_EQ(show(constant(base(BaseType_Int), {1}), "a%.*x", ErrMess_BadFormatString), "a");
    EXPECT_EQ(show(constant(base(BaseType_Int), {1}), "%ls", ErrMess_BadFormatString), "");  // no wide string read
    show(constant(base(BaseType_Int), {1}), "%Lf", ErrMess_BadFormatString);
    // "%s" of an endless target string reads 256 bytes at most.
    for (uint32_t i = 0; i < 400; ++i) fake.memory[0x2000 + i] = 'a';
    // The loop above stores 400 letters and no terminator, so the cap, not a zero byte, ends the
    // read.
    const std::string s = show(constant(base(BaseType_Int), {0x2000}), "%s");
    EXPECT_EQ(s, "\"" + std::string(256, 'a') + "\"");
    // Address 0 prints the word NULL without quotes, and the field width still holds: "%-6s" pads
    // it with two spaces.
    EXPECT_EQ(show(constant(base(BaseType_Int), {0}), "[%-6s]"), "[NULL  ]");
}

TEST_F(Printing, CheckFormatString) {
    // A piece is read as flags, width, precision, length and conversion, in that order. "%-08.3hd"
    // uses all of them; "%l5x" fails because its width follows the length. "%-" breaks off inside
    // a piece and is refused, while a lone "%" at the end passes.
    const struct {
        const char *text;
        int result;
    } rows[] = {
        {nullptr, 0},
        {"plain", 0},
        {"%5lx", 0},
        {"%l5x", ErrMess_BadFormatString},
        {"%q", ErrMess_BadFormatString},
        {"%-", ErrMess_BadFormatString},
        {"%", 0},
        {"ab%", 0},
        {"%%", 0},
        {"(%g,%g)", 0},
        {"%-08.3hd", 0},
        {"%*d", ErrMess_BadFormatString},
        {"%n", ErrMess_BadFormatString},
        {"%lq", ErrMess_BadFormatString},
    };
    for (const auto &row : rows) EXPECT_EQ(Dbg_CheckFormatString(row.text), row.result) << row.text;
}

TEST_F(Printing, StringsAndEscapes) {
    put_text(0x3000, "hi");
    put_text(0x3010, "h");
    put_text(0x3100, std::string(300, 'x'));
    put_text(0x3400, "ab");
    // The descriptor names the word at 0x3500, and that word holds the string's address, so
    // printing takes two reads.
    fake.poke_word(0x3500, 0x3000);
    EXPECT_EQ(show(memory(base(BaseType_Char, 1), 0x3500)), "\"hi\"");
    // A string of one character is shown as a plain pointer.
    fake.poke_word(0x3500, 0x3010);
    EXPECT_EQ(show(memory(base(BaseType_Char, 1), 0x3500)), "0x00003010");
    // 300 characters are over the 256 limit, so this too falls back to the address.
    fake.poke_word(0x3500, 0x3100);
    EXPECT_EQ(show(memory(base(BaseType_Char, 1), 0x3500)), "0x00003100");
    // Bounds 0 to 2 give three characters, just enough for "ab" and its zero.
    ArrayTypeRecord chars{ArrayBounds_Both, base(BaseType_Char), 0, 2};
    EXPECT_EQ(show(memory(Dbg_RecordTypeWord(TypeKind_Array, &chars), 0x3400)), "\"ab\"");
    ValueDescriptor counted = memory(Dbg_RecordTypeWord(TypeKind_Array, &chars), 0x3100);
    // The display length wins over the array's own bounds: four characters print although the
    // array has three elements, and without quotes.
    counted.display_length = 4;
    EXPECT_EQ(show(counted), "xxxx");

    // A host array is tested within its bounds only.
    char name[4] = {'a', 'b', 'c', 'd'};
    ArrayTypeRecord four{ArrayBounds_Both, base(BaseType_Char), 0, 3};
    ValueDescriptor in_host{};
    in_host.type = Dbg_RecordTypeWord(TypeKind_Array, &four);
    in_host.storage = Storage_DebuggerVariable;
    in_host.location[0] = reinterpret_cast<uintptr_t>(name);
    EXPECT_EQ(show(in_host), "\"abcd\"");  // the text fills the array
    // One unprintable byte is enough to stop the array from being a string. The walk then writes
    // the byte raw, whereas a quoted string shows it as an escape.
    name[2] = 1;
    EXPECT_EQ(show(in_host), "a,b,\x01,d,");  // not a string: walked
    name[2] = 'c';
    name[3] = 0;
    EXPECT_EQ(show(in_host), "\"abc\"");

    const char *host = "a\tb\x01\"\\";
    ValueDescriptor s = constant(base(BaseType_String), {});
    // A BaseType_String constant holds the host address of its characters, not a target address.
    s.location[0] = reinterpret_cast<uintptr_t>(host);
    EXPECT_EQ(show(s), "\"a\\tb\\x01\\\"\\\\\"");
    // Room for the 256 characters the check accepts and their terminator; 256 pass below and 257
    // are refused.
    char copy[257];
    put_text(0x3600, "line\r\n\tend");
    // Carriage return, line feed and tab count as printable, and the copy holds them unescaped.
    EXPECT_EQ(Dbg_IsPrintableString(state, Storage_Memory, 0x3600, copy), 1);
    EXPECT_STREQ(copy, "line\r\n\tend");
    put_text(0x3700, std::string(256, 'y'));
    EXPECT_EQ(Dbg_IsPrintableString(state, Storage_Memory, 0x3700, copy), 1);
    put_text(0x3700, std::string(257, 'y'));
    EXPECT_EQ(Dbg_IsPrintableString(state, Storage_Memory, 0x3700, copy), 0);
    fake.memory[0x3801] = 0x7F;
    fake.memory[0x3800] = 'a';
    EXPECT_EQ(Dbg_IsPrintableString(state, Storage_Memory, 0x3800, copy), 0);
}

TEST_F(Printing, TypeDescriptions) {
    MemberDescriptor members[2] = {{0, base(BaseType_Int), "a"}, {4, base(BaseType_Float), "b"}};
    StructTypeRecord s{2, 8, "s", members};
    TypeWord st = Dbg_RecordTypeWord(TypeKind_Structure, &s);
    EXPECT_EQ(describe(st), "Structure {a: Signed integer; b: Float}");
    // Behind a pointer the members are left out.
    st.indirection = 1;
    EXPECT_EQ(describe(st), "Pointer to Structure");
    // The field is 3 bits wide and starts at bit 4; the description prints the position first,
    // then the width.
    BitFieldRecord field{base(BaseType_Int), BaseType_UnsignedInt, 3, 4};
    EXPECT_EQ(describe(Dbg_RecordTypeWord(TypeKind_BitField, &field)), "Signed integer:4,3");
    FunctionParameter parameters[2] = {{base(BaseType_Char, 1), nullptr}, {base(BaseType_Double), nullptr}};
    FunctionTypeRecord f{base(BaseType_Void), 2, parameters};
    EXPECT_EQ(describe(Dbg_RecordTypeWord(TypeKind_Function, &f)),
              "void()(Pointer to Unsigned byte (character), Double)");
    ArrayTypeRecord a{ArrayBounds_Both, base(BaseType_UnsignedShort, 1), 0, 3};
    EXPECT_EQ(describe(Dbg_RecordTypeWord(TypeKind_Array, &a)), "Array of Pointer to Unsigned half-word (short)");
    SymbolRecord name{};
    name.name = "point_t";
    EXPECT_EQ(describe(Dbg_RecordTypeWord(TypeKind_Named, &name)), "Type point_t");
    // A bool has no description, so the call must report an error; the text is left unchecked.
    describe(base(BaseType_Bool), ErrMess_InternalInconsistency);
    // A type that holds itself ends instead of recursing for ever.
    ArrayTypeRecord loop{ArrayBounds_Both, {}, 0, 1};
    // Set after construction, because the type word needs the address of the record it is stored
    // in.
    loop.element = Dbg_RecordTypeWord(TypeKind_Array, &loop);
    describe(loop.element, ErrMess_InternalInconsistency);
}

// Element function with a budget: the argument points to the number of elements it may still
// accept. It passes a null element function on, so it suits scalar elements.
int stop_at(ProcessorState *s, ValueDescriptor *e, const char *name, TextBuffer *b, void *argument) {
    int &left = *static_cast<int *>(argument);
    if (left-- <= 0) return 0;
    Dbg_TextAppend(b, name ? name : "[]");
    Dbg_FormatValue(s, e, nullptr, nullptr, nullptr, b);
    return 1;
}

TEST_F(Printing, ElementWalk) {
    MemberDescriptor members[2] = {{0, base(BaseType_Int), "a"}, {4, base(BaseType_Float), "b"}};
    StructTypeRecord s{2, 8, "s", members};
    fake.poke_word(0x4000, 3);
    fake.poke_word(0x4004, single_bits(2.5f));
    ASSERT_EQ(Dbg_SetFormat(state, BaseType_Int, "%d"), 0);
    const ValueDescriptor d = memory(Dbg_RecordTypeWord(TypeKind_Structure, &s), 0x4000);
    EXPECT_EQ(show(d), "a=3,b=2.5,");
    int none = 0, one = 1;
    // Refusing the first element leaves "...".
    EXPECT_EQ(show(d, nullptr, 0, stop_at, &none), "...");
    // The first call lowers the budget from 1 to 0 and writes "a3"; the second returns 0, and the
    // walk ends without adding dots.
    EXPECT_EQ(show(d, nullptr, 0, stop_at, &one), "a3");
    ArrayTypeRecord a{ArrayBounds_Both, base(BaseType_Short), 0, 2};
    // The low half-word lies at the lower address, so the elements are 1 and then 0xFFFF = -1. The
    // third, at 0x4104, was not written and reads as 0.
    fake.poke_word(0x4100, 0xFFFF0001u);
    EXPECT_EQ(show(memory(Dbg_RecordTypeWord(TypeKind_Array, &a), 0x4100)), "1,-1,0,");
    // A char array that is not a string is walked.
    ArrayTypeRecord chars{ArrayBounds_Both, base(BaseType_Char), 0, 1};
    fake.memory[0x4200] = 'x';
    fake.memory[0x4201] = 1;
    EXPECT_EQ(show(memory(Dbg_RecordTypeWord(TypeKind_Array, &chars), 0x4200)), "x,\x01,");
    uint32_t set_size = 16;
    // A set's type record is just its size. The value is shown by size and hexadecimal address
    // instead of being walked.
    EXPECT_EQ(show(memory(Dbg_RecordTypeWord(TypeKind_Set, &set_size), 0x4300)), "set: (size 16, address 4300)");
}

TEST_F(Printing, RegisterValuesBecomeConstants) {
    fake.reg(QEVMode_Current, 2) = 77;
    // The register was set directly in the fake target, so values the toolbox already holds must
    // be dropped before the read.
    state->ops.InvalidateRegisters(state);
    ValueDescriptor d{};
    d.type = base(BaseType_UnsignedInt);
    d.storage = Storage_Register;
    d.location[0] = 2;
    ASSERT_EQ(Dbg_SetFormat(state, BaseType_UnsignedInt, "%u"), 0);
    buffer.length = 0;
    // Called directly rather than through show, whose copy would hide the change to the descriptor
    // checked below.
    ASSERT_EQ(Dbg_FormatValue(state, &d, nullptr, nullptr, nullptr, &buffer), 0);
    EXPECT_STREQ(text, "77");
    EXPECT_EQ(d.storage, uint32_t(Storage_Constant));
    EXPECT_EQ(d.location[0], 77u);
}

TEST_F(Printing, DisplayHookWritesTheText) {
    // Bit 31 is the N flag and 0x13 the SVC32 mode. In the hook's text a capital letter is a set
    // flag and a small one a clear flag.
    ValueDescriptor d = constant(base(BaseType_UnsignedInt), {(1u << 31) | 0x13});
    d.display_hook = RegFmt_Convert;
    d.hook_argument = reinterpret_cast<uintptr_t>(Zel_StatusLayout);
    EXPECT_EQ(show(d), "%Nzcvift_SVC32");
}

TEST_F(Printing, FunctionPointers) {
    ImageRecord *image = Dbg_CreateImage(state, "prog");
    // Dbg_FormatValue is given just the state, so the symbols must be reachable through the
    // agent's current image.
    state->agent->current_image = image;
    zeltest::SymbolBuilder b(image);
    ScopeSymbol *unit = b.unit("main.c", 0x8000, 0x8100, {{0x8000, 0x8100, 1}});
    ScopeSymbol *outer = b.procedure(unit, "outer", 0x8000, 0x8080);
    b.procedure(outer, "inner", 0x8040, 0x8060);
    ASSERT_EQ(Dbg_AddLowSymbol(image, "main", 0, 0x9000), 0);
    Dbg_SortLowSymbols(image);
    const TypeWord fp = base(BaseType_Function, 1);
    // "#" marks a procedure from the scope symbols. The address lies 0x10 bytes inside outer, yet
    // no offset is shown.
    EXPECT_EQ(show(constant(fp, {0x8010})), "#outer");
    // 0x8044 lies in both procedures; the innermost is chosen and written after its parent.
    EXPECT_EQ(show(constant(fp, {0x8044})), "#outer:inner");
    EXPECT_EQ(show(constant(fp, {0x9000})), "@main");
    // "@" marks a low symbol, and here the distance from it is added.
    EXPECT_EQ(show(constant(fp, {0x9010})), "@main+0x10");
    // Below the lowest low symbol there is no name to count from, so the bare address follows the
    // "@".
    EXPECT_EQ(show(constant(fp, {0x10})), "@0x10");
    EXPECT_EQ(show(constant(fp, {0x9000}), "%x"), "9000");  // the caller's format wins
}

}  // namespace
