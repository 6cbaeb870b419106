// Value fetch and store on the fake target: promotions by storage, store
// conversions, bit fields, aggregates, listeners, bounds, descriptors of
// variables, debugger variables made from descriptors and file entries.
#include "dbg/run/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/symbol_builder.h"
#include "dbg/tests/toolbox_fixture.h"
#include "runtime/softfp.h"

namespace {

using zeltest::ToolboxFixture;

uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}
// Joins two value words, the one with sign and exponent first: {0x3FF80000, 0} gives 1.5. Target
// memory holds a double in the same word order, so the function also serves for two words read
// back from there.
double double_of(const uint32_t *w) {
    const uint64_t b = uint64_t(w[0]) << 32 | w[1];
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}
uint32_t single_bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
TypeWord base(uint32_t code, uint8_t ind = 0) { return Dbg_BaseTypeWord(code, ind); }

// The second word matters for 64-bit codes, where it is the high half; {1, 2} as a long long is 2
// * 2^32 + 1.
ValueRecord int_value(uint32_t code, uint32_t w0, uint32_t w1 = 0) { return ValueRecord{base(code), {w0, w1, 0, 0}}; }
// Splits the bits high word first, the inverse of double_of.
ValueRecord double_value(double v) {
    const uint64_t b = bits_of(v);
    return ValueRecord{base(BaseType_Double), {uint32_t(b >> 32), uint32_t(b), 0, 0}};
}

class Values : public ToolboxFixture {
  protected:
    std::vector<ValueChange> changes;

    // Static so that it can be registered as a plain function; the fixture comes back through the
    // argument given to listen.
    static void listener(ProcessorState *, void *argument, const ValueChange *change) {
        static_cast<Values *>(argument)->changes.push_back(*change);
    }
    // Registration takes a generic function pointer, so the compiler does not check the listener's
    // signature. It must match the one the toolbox calls.
    void listen() { ASSERT_EQ(Dbg_OnValueChange(state, reinterpret_cast<void (*)()>(&listener), this), 0); }

    static ValueDescriptor memory(TypeWord t, uint32_t address) {
        ValueDescriptor d{};
        d.type = t;
        d.storage = Storage_Memory;
        d.location[0] = address;
        return d;
    }
    // Keeps the host address, not the value, so the variable must outlive the descriptor.
    static ValueDescriptor host_variable(TypeWord t, void *address) {
        ValueDescriptor d{};
        d.type = t;
        d.storage = Storage_DebuggerVariable;
        d.location[0] = reinterpret_cast<uintptr_t>(address);
        return d;
    }
    // Stores single bytes, which makes the target's byte order visible in the tables instead of
    // hiding it in a word write.
    void bytes(uint32_t address, std::vector<uint8_t> b) {
        for (size_t i = 0; i < b.size(); ++i) fake.memory[address + uint32_t(i)] = b[i];
    }
    // The record starts zeroed, so after a failed fetch a caller can check that nothing was put in
    // it.
    ValueRecord fetch(const ValueDescriptor &d, int expect = 0) {
        ValueRecord v{};
        EXPECT_EQ(Dbg_FetchValue(state, &d, &v), expect);
        return v;
    }
    // Sends the value through a constant descriptor and so runs the whole store path with its
    // conversions. The result is returned, not expected, because several tests want an error.
    int store(const ValueDescriptor &d, const ValueRecord &v) {
        ValueDescriptor source{};
        Dbg_ValueToConstant(&source, &v);
        return Dbg_StoreValue(state, &d, &source);
    }
};

TEST_F(Values, BaseTypeSizes) {
    // Indexed by type code. Zero marks a code without a size, as for void at 0.
    const uint32_t sizes[] = {0, 4, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 0, 8, 16, 4, 4, 0};
    for (uint32_t code = 0; code < 18; ++code) EXPECT_EQ(Dbg_BaseTypeSize(code), sizes[code]) << code;
    uint32_t size = 0;
    // A pointer takes 4 bytes whatever it points to.
    EXPECT_EQ(Dbg_ValueSize(state, base(BaseType_Char, 2), &size), 0);
    EXPECT_EQ(size, 4u);
    // An enumeration takes the size of its underlying type, here a short.
    EnumTypeRecord e{BaseType_Short, "e", 0, nullptr};
    EXPECT_EQ(Dbg_ValueSize(state, Dbg_RecordTypeWord(TypeKind_Enumeration, &e), &size), 0);
    EXPECT_EQ(size, 2u);
    // Both bounds are inclusive: 2 to 6 is five shorts, 10 bytes.
    ArrayTypeRecord a{ArrayBounds_Both, base(BaseType_Short), 2, 6};
    EXPECT_EQ(Dbg_ValueSize(state, Dbg_RecordTypeWord(TypeKind_Array, &a), &size), 0);
    EXPECT_EQ(size, 10u);
    // The same array that just gave 10 bytes has no size without a processor state, even though
    // its record holds both bounds.
    EXPECT_EQ(Dbg_ValueSize(nullptr, Dbg_RecordTypeWord(TypeKind_Array, &a), &size), ErrMess_UBUndef);
}

TEST_F(Values, FetchFromMemoryPromotes) {
    EnumTypeRecord small_enum{BaseType_SignedChar, "e", 0, nullptr};
    StructTypeRecord record{0, 4, "s", nullptr};
    const uint64_t half = bits_of(0.5);
    // Each row gives the bytes at the address, the result, the type after promotion and the
    // expected words. Small integers widen to int or unsigned int by their own sign, so 0x80
    // becomes 0xFFFFFF80 as signed char but stays 0x80 as char. Floats widen to double and a
    // pointer arrives as an int.
    const struct {
        TypeWord type;
        std::vector<uint8_t> memory;
        int result;
        uint32_t code;
        std::vector<uint32_t> words;
    } rows[] = {
        {base(BaseType_Short), {0xFF, 0xFF}, 0, BaseType_Int, {0xFFFFFFFFu}},
        {base(BaseType_UnsignedShort), {0xFF, 0xFF}, 0, BaseType_UnsignedInt, {65535}},
        {base(BaseType_SignedChar), {0x80}, 0, BaseType_Int, {0xFFFFFF80u}},
        {base(BaseType_Char), {0x80}, 0, BaseType_UnsignedInt, {0x80}},
        {base(BaseType_Int), {1, 2, 3, 4}, 0, BaseType_Int, {0x04030201}},
        {base(BaseType_Bool), {1, 0, 0, 0}, 0, BaseType_Bool, {1}},
        {base(BaseType_LongLong),
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         BaseType_LongLong,
         {0xFFFFFFFEu, 0xFFFFFFFFu}},
        {base(BaseType_Float), {0x00, 0x00, 0xC0, 0x3F}, 0, BaseType_Double, {0x3FF80000u, 0}},
        // A double's most significant word lies at the lower address.
        {base(BaseType_Double),
         {uint8_t(half >> 32), uint8_t(half >> 40), uint8_t(half >> 48), uint8_t(half >> 56), 0, 0, 0, 0},
         0,
         BaseType_Double,
         {uint32_t(half >> 32), 0}},
        {base(BaseType_Complex),
         {0, 0, 0xC0, 0x3F, 0, 0, 0x80, 0xBF},
         0,
         BaseType_DoubleComplex,
         {0x3FF80000u, 0, 0xBFF00000u, 0}},
        {Dbg_RecordTypeWord(TypeKind_Enumeration, &small_enum), {0xFE}, 0, BaseType_Int, {0xFFFFFFFEu}},
        {base(BaseType_Char, 1), {0x10, 0x20, 0, 0}, 0, BaseType_Int, {0x2010}},
        {base(BaseType_LongDouble), {}, ErrMess_Type, 0, {}},
        {base(BaseType_Void), {}, ErrMess_Type, 0, {}},
        {Dbg_RecordTypeWord(TypeKind_Structure, &record), {}, ErrMess_Type, 0, {}},
    };
    for (const auto &row : rows) {
        // Rows share one address, so bytes left by a longer row would otherwise leak into the
        // next.
        fake.memory.clear();
        bytes(0x1000, row.memory);
        const ValueRecord v = fetch(memory(row.type, 0x1000), row.result);
        // A refused type yields no value to compare.
        if (row.result) continue;
        EXPECT_EQ(v.type.base_or_record, row.code);
        for (size_t i = 0; i < row.words.size(); ++i) EXPECT_EQ(v.value[i], row.words[i]) << row.code << " " << i;
    }
}

TEST_F(Values, FetchFromConstantsAndHostStorage) {
    ValueDescriptor c{};
    // The constant is held as a single's bits and widens on fetch, as a float from memory does.
    c.type = base(BaseType_Float);
    c.storage = Storage_Constant;
    c.location[0] = single_bits(2.5f);
    ValueRecord v = fetch(c);
    EXPECT_EQ(v.type.base_or_record, uint32_t(BaseType_Double));
    EXPECT_EQ(double_of(v.value), 2.5);

    int16_t s = -3;
    v = fetch(host_variable(base(BaseType_Short), &s));
    EXPECT_EQ(int32_t(v.value[0]), -3);
    uint8_t b = 200;
    EXPECT_EQ(fetch(host_variable(base(BaseType_Char), &b)).value[0], 200u);
    float f = 0.25f;
    EXPECT_EQ(double_of(fetch(host_variable(base(BaseType_Float), &f)).value), 0.25);
    const char *text = "hello";
    // The host variable is the pointer itself, so its own address is passed and the characters
    // stay where they are.
    v = fetch(host_variable(base(BaseType_String), &text));
    const char *back = nullptr;
    // A host pointer can be wider than one 32-bit value word, so it is copied out over as many
    // words as it needs.
    std::memcpy(&back, v.value, sizeof back);
    EXPECT_EQ(back, text);
    // Complex values are not fetched from host storage. The variable behind the descriptor is a
    // single float, and the value must stay zero.
    EXPECT_EQ(fetch(host_variable(base(BaseType_Complex), &f), ErrMess_InternalInconsistency).value[0], 0u);

    ValueDescriptor odd{};
    odd.type = base(BaseType_Int);
    // A storage kind the fetch does not know must give an error, not a value.
    odd.storage = 9;
    fetch(odd, ErrMess_InternalInconsistency);
}

TEST_F(Values, StoreConvertsToTheDestination) {
    const uint32_t a = 0x2000;
    auto word = [&](uint32_t at) { return fake.peek_word(at); };
    // Conversion to an integer cuts toward zero: 1.9 gives 1, and -1.9 below gives -1 rather than
    // -2.
    EXPECT_EQ(store(memory(base(BaseType_Int), a), double_value(1.9)), 0);
    EXPECT_EQ(word(a), 1u);
    EXPECT_EQ(store(memory(base(BaseType_Int), a), double_value(-1.9)), 0);
    EXPECT_EQ(word(a), 0xFFFFFFFFu);
    // An unsigned value above the largest int into a double, exactly.
    EXPECT_EQ(store(memory(base(BaseType_Double), a), int_value(BaseType_UnsignedInt, 0x80000001u)), 0);
    // Read as signed, 0x80000001 would have become -2147483647; the unsigned source type must
    // decide the conversion.
    const uint32_t pair[2] = {word(a), word(a + 4)};
    EXPECT_EQ(double_of(pair), 2147483649.0);
    // 0.1 has no exact binary form, so the stored word must be the double rounded to the nearest
    // single.
    EXPECT_EQ(store(memory(base(BaseType_Float), a), double_value(0.1)), 0);
    EXPECT_EQ(word(a), single_bits(0.1f));
    // The source's sign fills the high word: -2 becomes 0xFFFFFFFE and 0xFFFFFFFF.
    EXPECT_EQ(store(memory(base(BaseType_LongLong), a), int_value(BaseType_Int, uint32_t(-2))), 0);
    EXPECT_EQ(word(a), 0xFFFFFFFEu);  // low word first
    EXPECT_EQ(word(a + 4), 0xFFFFFFFFu);
    // An unsigned source fills the high word with zero, even with its top bit set.
    EXPECT_EQ(store(memory(base(BaseType_UnsignedLongLong), a), int_value(BaseType_UnsignedInt, 0xFFFFFFFFu)), 0);
    EXPECT_EQ(word(a + 4), 0u);
    // The value needs more than 32 bits, so a conversion by way of an int would lose its high
    // part.
    EXPECT_EQ(store(memory(base(BaseType_LongLong), a), double_value(-12345678901.7)), 0);
    EXPECT_EQ(uint64_t(word(a + 4)) << 32 | word(a), uint64_t(-12345678901LL));
    // Narrowing keeps the low 16 bits, 0x5678, and drops the high word 9.
    EXPECT_EQ(store(memory(base(BaseType_Short), a), int_value(BaseType_LongLong, 0x12345678u, 9)), 0);
    // Masked because the store covers just the half-word; the upper half still holds bytes from
    // earlier stores.
    EXPECT_EQ(word(a) & 0xFFFF, 0x5678u);
    // A real source becomes the real part, and the imaginary part is written as zero.
    EXPECT_EQ(store(memory(base(BaseType_DoubleComplex), a), int_value(BaseType_Int, 3)), 0);
    const uint32_t re[2] = {word(a), word(a + 4)}, im[2] = {word(a + 8), word(a + 12)};
    EXPECT_EQ(double_of(re), 3.0);
    EXPECT_EQ(double_of(im), 0.0);
    // A bool is one word.
    fake.poke_word(a, 0xAAAAAAAAu);
    EXPECT_EQ(store(memory(base(BaseType_Bool), a), int_value(BaseType_Int, 1)), 0);
    EXPECT_EQ(word(a), 1u);
    // A string does not convert to a number.
    EXPECT_EQ(store(memory(base(BaseType_Int), a), ValueRecord{base(BaseType_String), {}}), ErrMess_Type);
    StructTypeRecord s{0, 8, "s", nullptr};
    // Nor does a scalar convert to a structure, whatever the sizes.
    EXPECT_EQ(store(memory(Dbg_RecordTypeWord(TypeKind_Structure, &s), a), int_value(BaseType_Int, 1)), ErrMess_Type);
}

TEST_F(Values, BitFieldsFetchBySignAndStoreKeepOtherBits) {
    // Width 3 at bit 4, so the field covers bits 4 to 6. The two records differ in the sign of the
    // field's type alone.
    BitFieldRecord signed_field{base(BaseType_Int), BaseType_UnsignedInt, 3, 4};
    BitFieldRecord unsigned_field{base(BaseType_UnsignedInt), BaseType_UnsignedInt, 3, 4};
    // The field holds 111: -1 when signed, 7 when unsigned. Bit 7 is set as well and must not slip
    // into the result.
    fake.poke_word(0x3000, 0xF00000F0u | (7u << 4));
    EXPECT_EQ(int32_t(fetch(memory(Dbg_RecordTypeWord(TypeKind_BitField, &signed_field), 0x3000)).value[0]), -1);
    EXPECT_EQ(fetch(memory(Dbg_RecordTypeWord(TypeKind_BitField, &unsigned_field), 0x3000)).value[0], 7u);
    // With all bits set beforehand, a neighbouring bit cleared by the store would show.
    fake.poke_word(0x3000, 0xFFFFFFFFu);
    EXPECT_EQ(store(memory(Dbg_RecordTypeWord(TypeKind_BitField, &unsigned_field), 0x3000), int_value(BaseType_Int, 9)),
              0);
    EXPECT_EQ(fake.peek_word(0x3000), 0xFFFFFF9Fu);  // 9 keeps its low three bits, 001
    EXPECT_EQ(fetch(memory(Dbg_RecordTypeWord(TypeKind_BitField, &unsigned_field), 0x3000)).value[0], 1u);
}

TEST_F(Values, AggregateStores) {
    MemberDescriptor two[2] = {{0, base(BaseType_Int), "a"}, {4, base(BaseType_Int), "b"}};
    // The two records have the same members and size but are distinct types.
    StructTypeRecord pair{2, 8, "pair", two}, other{2, 8, "other", two};
    StructTypeRecord one{1, 4, "one", two};
    const TypeWord pair_t = Dbg_RecordTypeWord(TypeKind_Structure, &pair);
    fake.poke_word(0x4000, 11);
    fake.poke_word(0x4004, 22);
    const ValueDescriptor from = memory(pair_t, 0x4000);
    ValueDescriptor to = memory(pair_t, 0x4100);
    ASSERT_EQ(Dbg_StoreValue(state, &to, &from), 0);
    EXPECT_EQ(fake.peek_word(0x4100), 11u);
    EXPECT_EQ(fake.peek_word(0x4104), 22u);
    // An equal layout is not enough for a structure store: another structure type is refused.
    to.type = Dbg_RecordTypeWord(TypeKind_Structure, &other);
    EXPECT_EQ(Dbg_StoreValue(state, &to, &from), ErrMess_Type);
    // A 4-byte structure goes as one word, here from a constant.
    ValueDescriptor small_source{};
    small_source.type = Dbg_RecordTypeWord(TypeKind_Structure, &one);
    small_source.storage = Storage_Constant;
    // The structure's four bytes sit in the first location word, just as an int's would.
    small_source.location[0] = 0x5A5A;
    to = memory(small_source.type, 0x4200);
    ASSERT_EQ(Dbg_StoreValue(state, &to, &small_source), 0);
    EXPECT_EQ(fake.peek_word(0x4200), 0x5A5Au);
    // Arrays by their size; memory into host storage.
    ArrayTypeRecord arr{ArrayBounds_Both, base(BaseType_Short), 0, 2};
    const TypeWord arr_t = Dbg_RecordTypeWord(TypeKind_Array, &arr);
    // Two whole words, although the array has six bytes: the copy is rounded up to eight, and a
    // buffer of exactly six would be overrun.
    uint32_t host[2] = {};
    const ValueDescriptor into_host = host_variable(arr_t, host);
    const ValueDescriptor array_from = memory(arr_t, 0x4000);
    ASSERT_EQ(Dbg_StoreValue(state, &into_host, &array_from), 0);
    EXPECT_EQ(host[0], 11u);
    EXPECT_EQ(host[1], 22u);  // six bytes rounded up to whole words
}

TEST_F(Values, ListenersHearStoresOnce) {
    listen();
    listen();  // the same pair is added once
    int32_t host = 0;
    const ValueDescriptor var = host_variable(base(BaseType_Int), &host);
    ASSERT_EQ(store(var, int_value(BaseType_Int, 5)), 0);
    EXPECT_EQ(host, 5);
    // One entry after one store shows that the second listen added nothing.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, ValueChange_DebuggerVariable);
    // The change names the host address of the variable.
    EXPECT_EQ(changes[0].words[0], reinterpret_cast<uintptr_t>(&host));
    ValueDescriptor source{};
    const ValueRecord six = int_value(BaseType_Int, 6);
    Dbg_ValueToConstant(&source, &six);
    // The final 0 turns the notification off; Dbg_StoreValue, used by store, does notify.
    ASSERT_EQ(Dbg_AssignValue(state, &var, &source, 0), 0);  // as a cast does: nobody told
    EXPECT_EQ(changes.size(), 1u);
    ASSERT_EQ(store(memory(base(BaseType_Int), 0x5000), six), 0);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].kind, ValueChange_Memory);
    // For target memory the first word is the target address.
    EXPECT_EQ(changes[1].words[0], 0x5000u);
}

// Stands behind an accessor: value is what a read hands out, and written records the first word of
// each write in order.
struct Served {
    uint32_t value = 41;
    std::vector<uint32_t> written;
};

int serve(ProcessorState *, int direction, ValueDescriptor *d, ValueRecord *v) {
    // The second location word carries the Served object. A caller that sets it to zero must not
    // let the accessor run.
    auto *s = reinterpret_cast<Served *>(d->location[1]);
    if (direction) {
        s->written.push_back(v->value[0]);
        return 0;
    }
    // A read does not fill in the value record. It turns the descriptor into a constant, and the
    // fetch goes on from there.
    d->storage = Storage_Constant;
    d->location[0] = s->value;
    return 0;
}

TEST_F(Values, AccessorsReadAndWrite) {
    listen();
    Served served;
    ValueDescriptor d{};
    d.type = base(BaseType_UnsignedInt);
    d.storage = Storage_Accessor;
    d.location[0] = reinterpret_cast<uintptr_t>(&serve);
    // Slot 0 holds the function and slot 1 its data, which is where serve looks.
    d.location[1] = reinterpret_cast<uintptr_t>(&served);
    // The descriptor must still be an accessor afterwards, although serve rewrites the one it is
    // given; otherwise the store below would not reach serve.
    EXPECT_EQ(fetch(d).value[0], 41u);
    // The value is converted to the descriptor's type before the accessor sees it, so 7.5 arrives
    // as 7.
    ASSERT_EQ(store(d, double_value(7.5)), 0);
    ASSERT_EQ(served.written.size(), 1u);
    EXPECT_EQ(served.written[0], 7u);
    // The fetch told nobody; the one change comes from the store.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, ValueChange_Accessor);
    EXPECT_EQ(changes[0].words[1], reinterpret_cast<uintptr_t>(&served));
}

TEST_F(Values, ArrayBounds) {
    // Has a lower bound but no defined upper one, so the 0 in the upper field must not be taken as
    // a bound.
    ArrayTypeRecord open_chars{ArrayBounds_Lower | 4, base(BaseType_Char), 0, 0};
    int32_t bound = 0;
    EXPECT_EQ(Dbg_ArrayUpperBound(state, &open_chars, &bound, 0), ErrMess_UBUndef);
    // For an open char array the last argument supplies the missing bound; with 0, as above, the
    // bound stays undefined.
    EXPECT_EQ(Dbg_ArrayUpperBound(state, &open_chars, &bound, 5), 0);
    EXPECT_EQ(bound, 5);
    uint32_t size = 0;
    // The size query has no such argument, so an open array has no size.
    EXPECT_EQ(Dbg_ValueSize(state, Dbg_RecordTypeWord(TypeKind_Array, &open_chars), &size), ErrMess_UBUndef);
    ArrayTypeRecord open_ints{ArrayBounds_Lower | 4, base(BaseType_Int), 0, 0};
    // The supplied bound helps with chars but not with ints.
    EXPECT_EQ(Dbg_ArrayUpperBound(state, &open_ints, &bound, 5), ErrMess_UBUndef);
    // The flags decide, not the fields: the lower field holds a plausible 0, yet the bound counts
    // as undefined.
    ArrayTypeRecord no_lower{1 | 8, base(BaseType_Int), 0, 3};
    EXPECT_EQ(Dbg_ArrayLowerBound(state, &no_lower, &bound), ErrMess_LBUndef);
}

TEST_F(Values, ElementsOfAggregatesAndPointers) {
    MemberDescriptor members[2] = {{0, base(BaseType_Int), "a"}, {4, base(BaseType_Float), "b"}};
    StructTypeRecord s{2, 8, "s", members};
    ValueDescriptor d = memory(Dbg_RecordTypeWord(TypeKind_Structure, &s), 0x6000);
    uint32_t count = 0;
    // The kind of aggregate is the return value, and the count comes back through the pointer.
    EXPECT_EQ(Dbg_ElementCount(state, &d, &count), Aggregate_Structure);
    EXPECT_EQ(count, 2u);
    const char *name = nullptr;
    ValueDescriptor e{};
    // Elements are numbered from 1, so 2 is "b" at 0x6000 + 4, and the 0 and 3 tried next lie just
    // outside.
    ASSERT_EQ(Dbg_ElementValue(state, &d, 2, &name, &e), 0);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(e.location[0], 0x6004u);
    EXPECT_EQ(Dbg_ElementValue(state, &d, 0, &name, &e), ErrMess_NoSuchElement);
    EXPECT_EQ(Dbg_ElementValue(state, &d, 3, &name, &e), ErrMess_NoSuchElement);

    ArrayTypeRecord arr{ArrayBounds_Both, base(BaseType_Short), 1, 4};
    d = memory(Dbg_RecordTypeWord(TypeKind_Array, &arr), 0x6100);
    EXPECT_EQ(Dbg_ElementCount(state, &d, &count), Aggregate_Array);
    EXPECT_EQ(count, 4u);
    // The address is 0x6100 + (3 - 1) * 2 = 0x6104. The name is set to null, replacing the "b"
    // left from the structure.
    ASSERT_EQ(Dbg_ElementValue(state, &d, 3, &name, &e), 0);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(e.location[0], 0x6104u);
    EXPECT_EQ(Dbg_ElementValue(state, &d, 5, &name, &e), ErrMess_NoSuchElement);

    // Behind a pointer: where it points, one level less.
    fake.poke_word(0x6200, 0x7000);
    d = memory(base(BaseType_Int, 1), 0x6200);
    // A pointer counts as a scalar, yet its elements can be asked for by number.
    EXPECT_EQ(Dbg_ElementCount(state, &d, &count), Aggregate_Scalar);
    // Reads the pointer at 0x6200 and steps two ints on: 0x7000 + 2 * 4 = 0x7008.
    ASSERT_EQ(Dbg_ElementValue(state, &d, 3, &name, &e), 0);
    EXPECT_EQ(e.type.indirection, 0);
    EXPECT_EQ(e.location[0], 0x7008u);
    // With the indirection used up, a plain int has no elements.
    EXPECT_EQ(Dbg_ElementValue(state, &e, 1, &name, &e), ErrMess_NoSuchElement);

    // A structure held in words: the member from those words.
    ValueDescriptor held{};
    held.type = Dbg_RecordTypeWord(TypeKind_Structure, &s);
    held.storage = Storage_Constant;
    held.location[0] = 5;
    held.location[1] = single_bits(1.5f);
    // Offset 4 selects the second word, which the result then carries as a float.
    ASSERT_EQ(Dbg_ElementValue(state, &held, 2, &name, &e), 0);
    EXPECT_EQ(double_of(fetch(e).value), 1.5);
}

TEST_F(Values, ConstantsAndCopies) {
    ValueDescriptor d{};
    // Fills the slots with a marker, so that a slot left alone can be told from one set to zero.
    for (uintptr_t &w : d.location) w = 0xEE;
    // The 99 lies beyond an int's single word and must not reach the descriptor.
    const ValueRecord v = int_value(BaseType_Int, 7, 99);
    Dbg_ValueToConstant(&d, &v);
    EXPECT_EQ(d.storage, uint32_t(Storage_Constant));
    EXPECT_EQ(d.location[0], 7u);
    EXPECT_EQ(d.location[1], 0u);  // one word for an int
    const ValueRecord ll = int_value(BaseType_LongLong, 1, 2);
    Dbg_ValueToConstant(&d, &ll);
    EXPECT_EQ(d.location[1], 2u);
    ValueDescriptor copy{};
    for (uintptr_t &w : copy.location) w = 0xEE;
    d.display_hook = nullptr;
    // Nonzero on purpose: without a hook the copy must not take this argument over.
    d.hook_argument = 5;
    Dbg_CopyValueDescriptor(&copy, &d);
    EXPECT_EQ(copy.location[1], 2u);
    EXPECT_EQ(copy.location[2], 0xEEu);  // only the words an 8-byte constant uses
    EXPECT_EQ(copy.hook_argument, 0u);   // the argument only with a hook
    BreakPosition p{BreakPos_Address, 0x8000, {}}, q{};
    Dbg_CopyBreakPosition(&q, &p);
    EXPECT_EQ(q.kind, BreakPos_Address);
    EXPECT_EQ(q.address, 0x8000u);
}

class ValueSymbols : public Values {
  protected:
    zeltest::SymbolBuilder b;
    ImageRecord *image = nullptr;
    // The base set-up runs first because creating the image needs the state. The builder was made
    // without an image, so it gets one before a test uses it.
    void SetUp() override {
        Values::SetUp();
        image = Dbg_CreateImage(state, "prog");
        b.image = image;
    }
};

TEST_F(ValueSymbols, DescriptorsByVariableClass) {
    ScopeSymbol *unit = b.unit("main.c", 0x8000, 0x8100);
    // Static, because the symbol keeps the host address as its location.
    static int32_t host_word = 12;
    // Three words, the function first and then its data. The symbol's location is the address of
    // this block, and the descriptor gets the words themselves.
    static uintptr_t accessor_words[3] = {reinterpret_cast<uintptr_t>(&serve), 0, 0};
    VariableSymbol *ext = b.variable(&unit->block, "g", base(BaseType_Int), Var_Extern, 0x9000);
    VariableSymbol *dbg =
        b.variable(&unit->block, "h", base(BaseType_Int), Var_Debugger, reinterpret_cast<uintptr_t>(&host_word));
    VariableSymbol *filt =
        b.variable(&unit->block, "f", base(BaseType_Int), Var_Filtered, reinterpret_cast<uintptr_t>(accessor_words));
    VariableSymbol *reg = b.variable(&unit->block, "r", base(BaseType_Int), Var_LiveRegister, 3);
    SymbolRecord *type = b.type_name(&unit->block, "t", base(BaseType_Int));
    ValueDescriptor d{};
    ASSERT_EQ(Dbg_SymbolDescriptor(state, nullptr, ext, &d), 0);
    EXPECT_EQ(d.storage, uint32_t(Storage_Memory));
    EXPECT_EQ(d.location[0], 0x9000u);
    ASSERT_EQ(Dbg_SymbolDescriptor(state, nullptr, dbg, &d), 0);
    EXPECT_EQ(d.storage, uint32_t(Storage_DebuggerVariable));
    EXPECT_EQ(fetch(d).value[0], 12u);
    ASSERT_EQ(Dbg_SymbolDescriptor(state, nullptr, filt, &d), 0);
    EXPECT_EQ(d.storage, uint32_t(Storage_Accessor));
    EXPECT_EQ(d.location[0], accessor_words[0]);
    // A zero second word marks the live register, as opposed to one saved in a frame.
    ASSERT_EQ(Dbg_SymbolDescriptor(state, nullptr, reg, &d), 0);
    EXPECT_EQ(d.storage, uint32_t(Storage_Register));
    EXPECT_EQ(d.location[0], 3u);
    EXPECT_EQ(d.location[1], 0u);
    fake.reg(QEVMode_Current, 3) = 0x33;
    // The register was written directly in the fake, so the toolbox must forget what it holds
    // before the fetch.
    state->ops.InvalidateRegisters(state);
    EXPECT_EQ(fetch(d).value[0], 0x33u);
    EXPECT_EQ(Dbg_SymbolDescriptor(state, nullptr, type, &d), ErrMess_NotVar);
    VariableSymbol *autov = b.variable(&unit->block, "a", base(BaseType_Int), Var_Auto, 8);
    // An automatic variable is placed relative to a frame, and none is passed here, so there is no
    // address to give.
    EXPECT_EQ(Dbg_SymbolDescriptor(state, nullptr, autov, &d), ErrMess_ActivationNotPresent);
}

TEST_F(ValueSymbols, VariablesFromDescriptors) {
    SymbolTable *table = Dbg_SymbolTableOf(image);
    int32_t host_word = 0;
    // The storage kind selects the variable class. A register splits on its second word: zero
    // makes a live register, 0x100 a register of that frame. A constant has no place a variable
    // could refer to and is refused.
    const struct {
        const char *name;
        ValueDescriptor d;
        int result;
        int32_t cls;
    } rows[] = {
        {"m", memory(base(BaseType_Int), 0x9100), 0, Var_Static},
        {"v", host_variable(base(BaseType_Int), &host_word), 0, Var_Debugger},
        {"live", ValueDescriptor{base(BaseType_Int), Storage_Register, nullptr, 0, 0, {2, 0, 0, 0}}, 0,
         Var_LiveRegister},
        {"framed", ValueDescriptor{base(BaseType_Int), Storage_Register, nullptr, 0, 0, {2, 0x100, 0, 0}}, 0,
         Var_Register},
        {"acc", ValueDescriptor{base(BaseType_Int), Storage_Accessor, nullptr, 0, 0, {1, 2, 3, 0}}, 0, Var_Filtered},
        {"k", ValueDescriptor{base(BaseType_Int), Storage_Constant, nullptr, 0, 0, {}}, ErrMess_BadValueSort, 0},
    };
    for (const auto &row : rows) {
        ASSERT_EQ(Dbg_CreateVariable(image, row.name, &row.d), row.result) << row.name;
        if (row.result) continue;
        SymbolRecord *s = nullptr;
        // New variables go into the image's root block.
        ASSERT_EQ(Dbg_FindBlockSymbol(image, row.name, &table->root->block, &s), 0) << row.name;
        EXPECT_EQ(static_cast<VariableSymbol *>(s)->variable_class, row.cls);
        // An accessor's symbol does not keep the function address itself as its location, so this
        // comparison does not apply to it.
        if (row.d.storage != Storage_Accessor) {
            EXPECT_EQ(static_cast<VariableSymbol *>(s)->location, row.d.location[0]);
        }
        if (row.cls == Var_Register) continue;  // its frame is resolved when used
        ValueDescriptor back{};
        // Going back from the symbol must give the storage and location it was made from.
        ASSERT_EQ(Dbg_SymbolDescriptor(state, nullptr, s, &back), 0);
        EXPECT_EQ(back.storage, row.d.storage);
        EXPECT_EQ(back.location[0], row.d.location[0]) << row.name;
        if (row.d.storage == Storage_Accessor) {
            // The third word checks that the accessor's data came through as well as its function.
            EXPECT_EQ(back.location[2], 3u);
        }
    }
}

TEST_F(ValueSymbols, FileEntriesByNameAndLine) {
    ScopeSymbol *a = b.unit("a.c", 0x8000, 0x8100, {{0x8000, 0x8010, 10}});
    ScopeSymbol *c = b.unit("c.c", 0x8100, 0x8200, {{0x8100, 0x8110, 10}});
    b.file(c, "a.c", {{0x8110, 0x8120, 10}});
    // Differs in case alone and must not match.
    b.unit("A.c", 0x8200, 0x8300, {{0x8200, 0x8210, 10}});
    FileEntry *entries[2] = {};
    void *scopes[2] = {};
    // In: the room in the arrays. Out: the number of matches. It therefore has to be set again
    // before the later calls.
    uint32_t count = 2;
    ASSERT_EQ(Dbg_CollectFileEntries(state, image, "a.c", 10, entries, scopes, &count), 0);  // exactly the room
    EXPECT_EQ(count, 2u);
    // Each scope goes with the entry at the same index.
    EXPECT_EQ(scopes[0], entries[0]->compile_scope);
    EXPECT_STREQ(entries[1]->name, "a.c");
    (void)a;
    count = 1;
    EXPECT_EQ(Dbg_CollectFileEntries(state, image, "a.c", 10, entries, scopes, &count), ErrMess_Ambiguous);
    // With too little room the count still reports both matches, so a caller can tell how much it
    // needs.
    EXPECT_EQ(count, 2u);
    count = 2;
    EXPECT_EQ(Dbg_CollectFileEntries(state, image, "a.c", 11, entries, scopes, &count), ErrMess_NoFileData);
}

TEST_F(Values, BaseTypeNamesInTheHashImage) {
    // The base type names are ordinary type symbols in the root block of this image, so the same
    // block lookup as for program symbols finds them.
    ImageRecord *hash = state->root->hash_image;
    SymbolTable *table = Dbg_SymbolTableOf(hash);
    // "int" and "signed" are two names for one code.
    const struct {
        const char *name;
        uint32_t code;
    } names[] = {{"void", 0},   {"char", 6},     {"short", 3},  {"int", 4},
                 {"signed", 4}, {"unsigned", 8}, {"float", 10}, {"double", 11}};
    for (const auto &n : names) {
        SymbolRecord *s = nullptr;
        ASSERT_EQ(Dbg_FindBlockSymbol(hash, n.name, &table->root->block, &s), 0) << n.name;
        EXPECT_EQ(s->kind, Sym_TypeName);
        EXPECT_EQ(s->type.base_or_record, n.code) << n.name;
    }
    EXPECT_EQ(state->root->signed_type.base_or_record, uint32_t(BaseType_Int));
    EXPECT_EQ(state->root->unsigned_type.base_or_record, uint32_t(BaseType_UnsignedInt));
}

}  // namespace
