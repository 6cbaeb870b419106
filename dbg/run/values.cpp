// Value fetch and store: sizes, bounds, the descriptor of a variable, the
// promotions of a fetch and the conversions of a store, aggregates and bit
// fields, and debugger variables made from descriptors.
#include "dbg/run/values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/target/int64.h"
#include "runtime/softfp.h"

namespace {

using zel::softfp_double;

// Kind and indirection must be read from the resolved word, since a typedef may stand for a
// pointer or an aggregate. The output starts as a full copy and is kept apart from the input.
TypeWord resolved(TypeWord type) {
    if (type.kind != TypeKind_Named) return type;
    TypeWord out = type;
    Dbg_ResolveTypedef(&out, &type);
    return out;
}

template <class R>
const R *record_of(const TypeWord &t) {
    return reinterpret_cast<const R *>(t.base_or_record);
}

// Descriptors name the processor that holds a place in location[1] for memory and in location[2]
// for registers and accessors; zero there means the caller's processor.
ProcessorState *owner_of(ProcessorState *state, uintptr_t word) {
    return word ? reinterpret_cast<ProcessorState *>(word) : state;
}

bool is_plain_char(const TypeWord &t) { return t.kind == TypeKind_Base && !t.indirection && t.base_or_record == 6; }

// Meant for integer codes: those below BaseType_Char are signed. Floating codes lie above it and
// answer false, so test the class first.
bool signed_code(uint32_t code) { return code < BaseType_Char; }
// The range starts at 0, so codes 0 and 1 count as 32-bit integers too; long long is cut out of
// the middle.
bool integral32(uint32_t code) { return code <= BaseType_UnsignedInt && code != BaseType_LongLong; }
bool integral64(uint32_t code) { return code == BaseType_LongLong || code == BaseType_UnsignedLongLong; }
bool floating(uint32_t code) { return code >= BaseType_Float && code <= BaseType_DoubleComplex; }

softfp_double double_of(const uint32_t *w) { return softfp_double{{w[0], w[1]}}; }
void put_double(uint32_t *w, const softfp_double &d) {
    w[0] = d.word[0];
    w[1] = d.word[1];
}
// Fetched floating values are kept as doubles, so a single is widened on the way in, and
// narrow_double turns it back on the way out. The single comes by value, so w may be the array it
// was read from.
void widen_single(uint32_t *w, uint32_t single) {
    softfp_double d{};
    zel::softfp_stod(&single, &d);
    put_double(w, d);
}
uint32_t narrow_double(const uint32_t *w) {
    const softfp_double d = double_of(w);
    uint32_t single = 0;
    zel::softfp_dtos(&d, &single);
    return single;
}

// The value words a constant of the type keeps: strings hold a host pointer.
int constant_words(const TypeWord &t) {
    // A kind other than base keeps the full four words. Long longs and doubles need two, complex
    // values four because the fetch widens both halves to doubles. A string counts two words,
    // enough for a 64-bit host pointer.
    if (t.kind != TypeKind_Base) return 4;
    switch (t.base_or_record) {
    case 5:
    case 9:
    case 10:
    case 11:
    case 12:
    case BaseType_String: return 2;
    case 13:
    case 14: return 4;
    default: return 1;
    }
}

// Storage code s and result code t of a fetch.
int fetch_codes(const TypeWord &type, uint32_t *s, uint32_t *t, const BitFieldRecord **field) {
    *field = nullptr;
    // s says how the value is stored, t what the fetch answers after promotion: a signed half-word
    // has s 3 and t 4, a float s 10 and t 11. A pointer is read as one int word.
    if (type.indirection) {
        *s = *t = BaseType_Int;
        return 0;
    }
    switch (type.kind) {
    case TypeKind_Base: *s = *t = uint32_t(type.base_or_record); break;
    case TypeKind_Enumeration: *s = *t = record_of<EnumTypeRecord>(type)->base; break;
    case TypeKind_BitField: {
        // The container decides how much is read, and the declared type whether the extracted bits
        // are sign-extended; Dbg_FetchValue does the extraction when field is set.
        const BitFieldRecord *bf = record_of<BitFieldRecord>(type);
        *field = bf;
        *s = bf->container;
        const TypeWord d = resolved(bf->declared);
        if (d.indirection) return ErrMess_Type;
        if (d.kind == TypeKind_Base) *t = uint32_t(d.base_or_record);
        else if (d.kind == TypeKind_Enumeration) *t = record_of<EnumTypeRecord>(d)->base;
        else return ErrMess_Type;
        break;
    }
    default: return ErrMess_Type;
    }
    switch (*t) {
    case 1:
    case 5:
    case 9:
    case 15: break;
    case 0:
    case 2:
    case 3:
    case 4: *t = BaseType_Int; break;
    case 6:
    case 7:
    case 8: *t = BaseType_UnsignedInt; break;
    case 10:
    case 11:
    case 12: *t = BaseType_Double; break;
    case 13:
    case 14: *t = BaseType_DoubleComplex; break;
    // A code outside the list, such as 16 for a function, is read as one plain word.
    default: *t = *s = BaseType_Int;
    }
    return 0;
}

int fetch_memory(ProcessorState *p, uint32_t address, uint32_t s, uint32_t *w) {
    switch (s) {
    case 2:
    case 6: {
        uint8_t b = 0;
        if (int r = Dbg_ReadByte(p, &b, address)) return r;
        // The sign bit is spread for the signed code: the byte 0xFF becomes 0xFFFFFFFF for code 2
        // and 255 for code 6.
        w[0] = s == 2 ? uint32_t(int32_t(int8_t(b))) : b;
        return 0;
    }
    case 3:
    case 7: {
        uint16_t h = 0;
        if (int r = Dbg_ReadHalf(p, &h, address)) return r;
        w[0] = s == 3 ? uint32_t(int32_t(int16_t(h))) : h;
        return 0;
    }
    case 12: return ErrMess_Type;
    default: break;
    }
    if (s < 1 || s > 14) return ErrMess_Type;
    uint32_t words[4] = {};
    if (int r = Dbg_ReadWords(p, words, address, Dbg_BaseTypeSize(s) / 4)) return r;
    // The words were read into a separate array because widening turns one word into two: a
    // complex of two singles fills w[0] to w[3].
    switch (s) {
    case 10: widen_single(w, words[0]); break;
    case 13:
        widen_single(w, words[0]);
        widen_single(w + 2, words[1]);
        break;
    default: std::memcpy(w, words, sizeof words);
    }
    return 0;
}

// memcpy puts no alignment demand on the host address. A string variable holds a host pointer, so
// its size is the host's and not the 4 bytes of the target. Complex types have no case and end in
// the error.
int fetch_host(const void *host, uint32_t s, uint32_t *w) {
    const auto *b = static_cast<const uint8_t *>(host);
    switch (s) {
    case 2: w[0] = uint32_t(int32_t(int8_t(b[0]))); return 0;
    case 6: w[0] = b[0]; return 0;
    case 3:
    case 7: {
        uint16_t h;
        std::memcpy(&h, host, 2);
        w[0] = s == 3 ? uint32_t(int32_t(int16_t(h))) : h;
        return 0;
    }
    case 1:
    case 4:
    case 8: std::memcpy(w, host, 4); return 0;
    case 15: std::memcpy(w, host, sizeof(char *)); return 0;
    case 5:
    case 9:
    case 11: std::memcpy(w, host, 8); return 0;
    case 10: {
        uint32_t single;
        std::memcpy(&single, host, 4);
        widen_single(w, single);
        return 0;
    }
    default: return ErrMess_InternalInconsistency;
    }
}

void notify(ProcessorState *state, int kind, uintptr_t a, uintptr_t b = 0, uintptr_t c = 0) {
    Dbg_NotifyValueChange(state, ValueChange{kind, {a, b, c}});
}

// The source value in the form the destination code needs.
int convert(uint32_t d, const ValueRecord *value, uint32_t *out) {
    const uint32_t a = value->type.kind == TypeKind_Base && !value->type.indirection
                           ? uint32_t(value->type.base_or_record)
                           : BaseType_Int;
    const uint32_t *w = value->value;
    // The four words are cleared first, so callers can hand on the full array and unset halves
    // read as zero.
    std::memset(out, 0, 16);
    // Strings convert to strings alone, and it is the pointer that is copied; store_host makes the
    // copy of the text.
    if (d == BaseType_String) {
        if (a != BaseType_String) return ErrMess_Type;
        std::memcpy(out, w, 8);
        return 0;
    }
    if (a == BaseType_String || a == BaseType_Function || a > 16) return ErrMess_Type;
    if (integral32(d) || d == BaseType_Bool) {
        // The value is not narrowed to a byte or half-word here; that happens in the store.
        // Storing 0x1234 in a byte keeps 0x1234 here and writes 0x34. A 64-bit source gives its
        // low word.
        if (integral32(a)) out[0] = w[0];
        else if (integral64(a)) out[0] = w[0];
        else if (floating(a)) {
            int32_t i = 0;
            const softfp_double x = double_of(w);
            zel::softfp_to_int(&i, &x);
            out[0] = uint32_t(i);
        } else {
            return ErrMess_Type;
        }
        return 0;
    }
    if (integral64(d)) {
        Int64 r{};
        if (integral32(a)) {
            // The source's signedness decides the high word: -1 as an int gives 0xFFFFFFFF twice,
            // while the same bits as unsigned give a high word of 0.
            if (signed_code(a)) Int64_FromInt32(&r, int32_t(w[0]));
            else Int64_FromUInt32(&r, w[0]);
        } else if (integral64(a)) {
            r = Int64{w[0], w[1]};
        } else if (floating(a)) {
            const softfp_double x = double_of(w);
            Double_ToInt64(&r, &x);
        } else {
            return ErrMess_Type;
        }
        out[0] = r.low;
        out[1] = r.high;
        return 0;
    }
    if (floating(d)) {
        softfp_double x{};
        if (integral32(a)) {
            if (signed_code(a)) zel::softfp_from_int(&x, int32_t(w[0]));
            else zel::softfp_from_unsigned(&x, w[0]);
        } else if (integral64(a)) {
            const Int64 i{w[0], w[1]};
            if (a == BaseType_LongLong) Int64_ToDouble(&x, &i);
            else UInt64_ToDouble(&x, &i);
        } else if (floating(a)) {
            x = double_of(w);
            // The second half passes on just between complex types. A real source leaves it zero,
            // and a real destination drops it.
            if (d >= BaseType_Complex && a >= BaseType_Complex) out[2] = w[2], out[3] = w[3];
        } else {
            return ErrMess_Type;
        }
        put_double(out, x);
        return 0;
    }
    return ErrMess_Type;
}

// Bit fields, arrays and structures are refused here; Dbg_AssignValue sends them to
// store_aggregate instead. A pointer is stored as an unsigned word.
int destination_code(const TypeWord &t, uint32_t *d) {
    if (t.indirection) *d = BaseType_UnsignedInt;
    else if (t.kind == TypeKind_Base) *d = uint32_t(t.base_or_record);
    else if (t.kind == TypeKind_Enumeration) *d = record_of<EnumTypeRecord>(t)->base;
    else return ErrMess_Type;
    return 0;
}

int store_memory(ProcessorState *p, uint32_t address, uint32_t d, const uint32_t *c) {
    switch (d) {
    case 2:
    case 6: return Dbg_WriteByte(p, address, uint8_t(c[0]));
    case 3:
    case 7: return Dbg_WriteHalf(p, address, uint16_t(c[0]));
    case 1:  // one word, the size of the type
    case 4:
    case 8: return Dbg_WriteWords(p, address, c, 1);
    // The converted value is a double in c even for a single, so it is narrowed before the one
    // word is written.
    case 10: {
        const uint32_t single = narrow_double(c);
        return Dbg_WriteWords(p, address, &single, 1);
    }
    case 5:
    case 9:
    case 11: return Dbg_WriteWords(p, address, c, 2);
    case 13: {
        const uint32_t singles[2] = {narrow_double(c), narrow_double(c + 2)};
        return Dbg_WriteWords(p, address, singles, 2);
    }
    case 14: return Dbg_WriteWords(p, address, c, 4);
    case 0:
    case 12: return 0;
    default: return ErrMess_Type;
    }
}

int store_host(void *host, uint32_t d, const uint32_t *c) {
    switch (d) {
    case 2:
    case 6: *static_cast<uint8_t *>(host) = uint8_t(c[0]); return 0;
    case 3:
    case 7: {
        const uint16_t h = uint16_t(c[0]);
        std::memcpy(host, &h, 2);
        return 0;
    }
    case 1:
    case 4:
    case 8: std::memcpy(host, c, 4); return 0;
    case 5:
    case 9:
    case 11: std::memcpy(host, c, 8); return 0;
    case 10: {
        const uint32_t single = narrow_double(c);
        std::memcpy(host, &single, 4);
        return 0;
    }
    case BaseType_String: {
        const char *text = nullptr;
        std::memcpy(&text, c, sizeof text);
        char *copy = nullptr;
        // The variable owns a malloc'd copy of its text. The copy is made before the old text is
        // freed, so a string can be assigned to itself, and a failed allocation leaves the
        // variable as it was. A null text stores a null pointer.
        if (text) {
            const size_t n = std::strlen(text) + 1;
            copy = static_cast<char *>(std::malloc(n));
            if (!copy) return ErrMess_OutOfStore;
            std::memcpy(copy, text, n);
        }
        // The place must hold null or an earlier malloc'd copy, as what is found there is freed.
        char *old = nullptr;
        std::memcpy(&old, host, sizeof old);
        std::memcpy(host, &copy, sizeof copy);
        std::free(old);
        return 0;
    }
    default: return ErrMess_InternalInconsistency;
    }
}

// The same place seen as another type. The display length goes to zero because it belongs to the
// char array it was set for.
ValueDescriptor retyped(const ValueDescriptor &d, TypeWord type) {
    ValueDescriptor out = d;
    out.type = type;
    out.display_length = 0;
    return out;
}

// Aggregates and bit fields.
int store_aggregate(ProcessorState *state, const ValueDescriptor *destination, const ValueDescriptor *source,
                    int notify_flag) {
    const TypeWord dt = resolved(destination->type);
    if (dt.kind < 1 || dt.kind > 10) return ErrMess_Type;
    uint32_t bytes = 0;
    switch (dt.kind) {
    case TypeKind_Array:
        if (int r = Dbg_ValueSize(state, dt, &bytes)) return r;
        break;
    case TypeKind_Structure:
    case TypeKind_Class:
    case TypeKind_Union: {
        const TypeWord st = resolved(source->type);
        // Types match by record address, not by layout: two structures defined alike but with
        // separate records are refused.
        if (st.kind != dt.kind || st.indirection || st.base_or_record != dt.base_or_record) return ErrMess_Type;
        bytes = record_of<StructTypeRecord>(dt)->byte_size;
        if (bytes == 4) {
            // Copied as a value, so registers and accessors take part.
            ValueRecord v{};
            const ValueDescriptor s = retyped(*source, Dbg_BaseTypeWord(BaseType_Int));
            if (int r = Dbg_FetchValue(state, &s, &v)) return r;
            const ValueDescriptor d = retyped(*destination, Dbg_BaseTypeWord(BaseType_Int));
            return Dbg_StoreScalar(state, &d, &v, notify_flag);
        }
        break;
    }
    case TypeKind_BitField: {
        const BitFieldRecord *bf = record_of<BitFieldRecord>(dt);
        // A bit field is written by reading its container, changing the field's bits and storing
        // the container back. The mask keeps the neighbours in the word.
        const ValueDescriptor word = retyped(*destination, Dbg_BaseTypeWord(bf->container));
        ValueRecord old{}, src{};
        if (int r = Dbg_FetchValue(state, &word, &old)) return r;
        if (int r = Dbg_FetchValue(state, source, &src)) return r;
        uint32_t c[4];
        if (int r = convert(BaseType_UnsignedInt, &src, c)) return r;
        const uint32_t w = bf->width, p = bf->shift;
        if (w == 0 || w + p > 32) return ErrMess_Type;
        // Width 32 is split off because shifting a 32-bit value by 32 is undefined. With width 3
        // and shift 4 the mask is 0x70; storing 2 over 0xFFFF gives 0xFFAF. Bits of the value
        // beyond the width are dropped.
        const uint32_t mask = (w == 32 ? 0xFFFFFFFFu : ((1u << w) - 1)) << p;
        ValueRecord updated{Dbg_BaseTypeWord(BaseType_UnsignedInt), {((c[0] << p) & mask) | (old.value[0] & ~mask)}};
        return Dbg_StoreScalar(state, &word, &updated, notify_flag);
    }
    default: return ErrMess_Type;
    }
    // Past this point copying goes word by word from target memory, so a source in another place
    // is refused.
    if (source->storage != Storage_Memory) return ErrMess_Type;
    ProcessorState *from = owner_of(state, source->location[1]);
    const uint32_t words = (bytes + 3) / 4;
    const auto source_address = uint32_t(source->location[0]);
    if (destination->storage == Storage_Memory) {
        ProcessorState *to = owner_of(state, destination->location[1]);
        const auto address = uint32_t(destination->location[0]);
        // The words pass through the host, since the two processors may differ. A failure part way
        // leaves the words already written in place.
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t w = 0;
            if (int r = Dbg_ReadWord(from, &w, source_address + 4 * i)) return r;
            if (int r = Dbg_WriteWord(to, address + 4 * i, w)) return r;
        }
        return 0;
    }
    if (destination->storage == Storage_DebuggerVariable) {
        auto *host = reinterpret_cast<uint8_t *>(destination->location[0]);
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t w = 0;
            if (int r = Dbg_ReadWord(from, &w, source_address + 4 * i)) return r;
            std::memcpy(host + 4 * i, &w, 4);
        }
        if (notify_flag) notify(state, ValueChange_DebuggerVariable, destination->location[0]);
        return 0;
    }
    return ErrMess_Type;
}

}  // namespace

// Sizes are target bytes, indexed by base code. A string counts 4 here although its host pointer
// may be larger, so host code must not size strings with this table.
uint32_t Dbg_BaseTypeSize(uint32_t code) {
    static const uint8_t sizes[17] = {0, 4, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 0, 8, 16, 4, 4};
    return code >= 1 && code <= 16 ? sizes[code] : 0;
}

int Dbg_ValueSize(ProcessorState *state, TypeWord type, uint32_t *out) {
    const TypeWord t = resolved(type);
    if (t.indirection) {
        *out = 4;
        return 0;
    }
    switch (t.kind) {
    case TypeKind_Array: {
        // Bounds may have to be read from a frame, which needs a processor.
        // Dbg_CopyValueDescriptor passes none and takes the error as "size unknown".
        if (!state) return ErrMess_UBUndef;
        const auto *a = record_of<ArrayTypeRecord>(t);
        int32_t low = 0, high = 0;
        if (int r = Dbg_ArrayLowerBound(state, a, &low)) return r;
        if (int r = Dbg_ArrayUpperBound(state, a, &high, 0)) return r;
        uint32_t element = 0;
        // Both bounds are inclusive: 0 to 9 with 4-byte elements gives 40 bytes. A nested array
        // sizes its row by recursion, and an upper bound below the lower one gives 0.
        if (int r = Dbg_ValueSize(state, a->element, &element)) return r;
        *out = high < low ? 0 : uint32_t(high - low + 1) * element;
        return 0;
    }
    case TypeKind_Structure:
    case TypeKind_Class:
    case TypeKind_Union: *out = record_of<StructTypeRecord>(t)->byte_size; return 0;
    case TypeKind_Enumeration: *out = Dbg_BaseTypeSize(record_of<EnumTypeRecord>(t)->base); return 0;
    case TypeKind_Subrange: *out = Dbg_BaseTypeSize(record_of<SubrangeTypeRecord>(t)->base); return 0;
    case TypeKind_Set: *out = *record_of<uint32_t>(t); return 0;
    default: *out = Dbg_BaseTypeSize(uint32_t(t.base_or_record)); return 0;
    }
}

namespace {

// A bound kept as a frame offset: the word at that offset in the current frame.
int frame_bound(ProcessorState *state, int32_t offset, int32_t *out) {
    FrameRecord *frame = state ? state->current_frame : nullptr;
    if (!frame) return ErrMess_ActivationNotPresent;
    uint32_t word = 0;
    if (int r = Dbg_ReadWord(state, &word, state->ops.FrameOffsetAddress(state, frame, offset))) return r;
    *out = int32_t(word);
    return 0;
}

}  // namespace

int Dbg_ArrayLowerBound(ProcessorState *state, const ArrayTypeRecord *array, int32_t *out) {
    // Flag 1 marks a lower bound that is not known and wins over flag 2, a constant kept in lower.
    // With neither set, lower is a frame offset. Flags 4 and 8 do the same for the upper bound.
    if (array->bound_flags & 1) return ErrMess_LBUndef;
    if (array->bound_flags & 2) {
        *out = array->lower;
        return 0;
    }
    return frame_bound(state, array->lower, out);
}

int Dbg_ArrayUpperBound(ProcessorState *state, const ArrayTypeRecord *array, int32_t *out, int32_t display_length) {
    if (array->bound_flags & 4) {
        // A char array with no known end borrows its descriptor's display length as the bound.
        // Dbg_ValueSize passes 0 and so gets the error.
        if (display_length > 0 && is_plain_char(array->element)) {
            *out = display_length;
            return 0;
        }
        return ErrMess_UBUndef;
    }
    if (array->bound_flags & 8) {
        *out = array->upper;
        return 0;
    }
    return frame_bound(state, array->upper, out);
}

// Turns a variable's class into a storage kind and the location words that kind needs: memory
// takes address and processor, a register takes number, frame address and processor, an accessor
// its three words. Dbg_FetchValue and Dbg_StoreScalar rely on this order.
int Dbg_SymbolDescriptor(ProcessorState *state, FrameRecord *frame, SymbolRecord *symbol, ValueDescriptor *out) {
    if (!symbol || symbol->kind != Sym_Variable) return ErrMess_NotVar;
    const auto *v = static_cast<const VariableSymbol *>(symbol);
    out->display_hook = v->accessor;
    out->hook_argument = v->accessor ? v->accessor_argument : 0;
    out->type = resolved(v->type);
    out->display_length = 0;
    const uintptr_t state_word = reinterpret_cast<uintptr_t>(state);
    switch (v->variable_class) {
    case Var_Extern:
    case Var_Static:
        out->storage = Storage_Memory;
        out->location[0] = v->location;
        out->location[1] = state_word;
        return 0;
    case Var_Auto:
    case Var_Var:
    case Var_Register: {
        if (!frame) return ErrMess_ActivationNotPresent;
        if (int r = Dbg_ResolveFrame(state, frame)) return r;
        if (v->variable_class == Var_Register) {
            out->storage = Storage_Register;
            out->location[0] = v->location;
            // Offset 0 gives an address that stands for the frame and tells which activation's
            // copy of the register is meant; a live register has zero there instead.
            out->location[1] = state->ops.FrameOffsetAddress(state, frame, 0);
            out->location[2] = state_word;
        } else {
            out->storage = Storage_Memory;
            out->location[0] = state->ops.FrameOffsetAddress(state, frame, int32_t(v->location));
            out->location[1] = state_word;
        }
        return 0;
    }
    case Var_Debugger:
        out->storage = Storage_DebuggerVariable;
        out->location[0] = v->location;
        return 0;
    case Var_Filtered: {
        // The block was laid out by accessor_location: function, argument, owner.
        const auto *words = reinterpret_cast<const uintptr_t *>(v->location);
        out->storage = Storage_Accessor;
        for (int i = 0; i < 3; ++i) out->location[i] = words[i];
        return 0;
    }
    case Var_LiveRegister:
        out->storage = Storage_Register;
        out->location[0] = v->location;
        out->location[1] = 0;
        out->location[2] = state_word;
        return 0;
    default: return 0;
    }
}

int Dbg_VariableDescriptor(ProcessorState *state, FrameRecord *frame, const SymbolRef *ref, ValueDescriptor *out) {
    return Dbg_SymbolDescriptor(state, frame, ref ? ref->symbol : nullptr, out);
}

// For accessors that answer with a value: the words that described the accessor itself are
// cleared, so they cannot be read as part of the value.
void Dbg_AnswerValue(ValueDescriptor *d, uintptr_t value) {
    d->storage = Storage_Constant;
    d->location[0] = value;
    d->location[1] = d->location[2] = d->location[3] = 0;
}

// The descriptor keeps the address, so the host object must outlive its use.
void Dbg_AnswerAt(ValueDescriptor *d, const void *at) {
    d->storage = Storage_DebuggerVariable;
    d->location[0] = reinterpret_cast<uintptr_t>(at);
}

// The accessor works on a copy, so a failure leaves the descriptor as it was. On success it may
// have changed the storage, to a constant or to another place for instance, and the caller goes on
// with whatever it left.
int Dbg_ReadAccessor(ProcessorState *state, ValueDescriptor *d, ValueRecord *into) {
    auto accessor = reinterpret_cast<ValueAccessor>(d->location[0]);
    if (!accessor) return ErrMess_InternalInconsistency;
    ValueDescriptor copy = *d;
    if (int r = accessor(owner_of(state, d->location[2]), 0, &copy, into)) return r;
    *d = copy;
    return 0;
}

int Dbg_FetchValue(ProcessorState *state, const ValueDescriptor *descriptor, ValueRecord *out) {
    ValueDescriptor d = *descriptor;
    d.type = resolved(d.type);
    if (d.type.kind == TypeKind_Array && !d.type.indirection)
        if (int r = Dbg_DecayArray(&d)) return r;
    uint32_t s = 0, t = 0;
    const BitFieldRecord *field = nullptr;
    if (int r = fetch_codes(d.type, &s, &t, &field)) return r;
    ValueRecord v{};
    // The accessor must run before the switch, since the switch goes by the storage it leaves
    // behind.
    if (d.storage == Storage_Accessor)
        if (int r = Dbg_ReadAccessor(state, &d, &v)) return r;
    uint32_t *w = v.value;
    switch (d.storage) {
    case Storage_Accessor: break;  // the accessor has filled the value
    case Storage_Register: {
        ProcessorState *p = owner_of(state, d.location[2]);
        const int n = int(d.location[0]);
        uint32_t value8[2] = {};
        if (int r = p->ops.ReadFrameRegister(p, value8, n, uint32_t(d.location[1]))) return r;
        // The register's own type is tested before the declared one, because a register of this
        // type holds a processor format that must be converted to the two words of a double.
        if (p->ops.RegisterBaseType(n) == BaseType_LongDouble) {
            Dbg_Value8ToSoft(w, value8);  // a floating register answers a double
        } else if (s == BaseType_Float) {
            widen_single(w, value8[0]);
            t = BaseType_Double;
        } else {
            w[0] = value8[0];
            w[1] = value8[1];
        }
        break;
    }
    case Storage_Memory:
        if (int r = fetch_memory(owner_of(state, d.location[1]), uint32_t(d.location[0]), s, w)) return r;
        break;
    case Storage_Constant:
        for (int i = 0; i < 4; ++i) w[i] = uint32_t(d.location[i]);
        // The loop above cuts the location words to 32 bits; a string keeps its whole host pointer
        // in location[0], which is copied again at full size.
        if (s == BaseType_String) {
            const uintptr_t text = d.location[0];
            std::memcpy(w, &text, sizeof text);
        } else if (s == BaseType_Float) {
            widen_single(w, uint32_t(d.location[0]));
            t = BaseType_Double;
        }
        break;
    case Storage_DebuggerVariable:
        if (!d.location[0]) return ErrMess_InternalInconsistency;
        if (int r = fetch_host(reinterpret_cast<const void *>(d.location[0]), s, w)) return r;
        break;
    default: return ErrMess_InternalInconsistency;
    }
    if (field) {
        // The field is moved to the top of the word and back down, which also removes the
        // neighbours. Width 3 and shift 4 on 0x50: up is 0xA0000000, an unsigned field answers 5,
        // a signed one -3 because the arithmetic shift spreads the top bit.
        const uint32_t width = field->width, position = field->shift;
        // These limits keep both shift counts within 0 to 31; a width of 0 would give 32.
        if (width == 0 || width + position > 32) return ErrMess_Type;
        const uint32_t up = w[0] << (32 - width - position);
        w[0] = t < BaseType_Char ? uint32_t(int32_t(up) >> (32 - width)) : up >> (32 - width);
        if (width == 32) w[0] = up;
    }
    // The answer has a plain base type, with typedef, pointer and enumeration gone. A caller that
    // needs the declared type must keep it, as Dbg_FormatValue does. The output is written just on
    // success.
    v.type = Dbg_BaseTypeWord(t);
    *out = v;
    return 0;
}

int Dbg_StoreScalar(ProcessorState *state, const ValueDescriptor *destination, const ValueRecord *value,
                    int notify_flag) {
    const TypeWord dt = resolved(destination->type);
    uint32_t d = 0, c[4];
    if (int r = destination_code(dt, &d)) return r;
    if (int r = convert(d, value, c)) return r;
    switch (destination->storage) {
    case Storage_Register: {
        // Codes past 12 are complex values, strings and functions, which do not go into the two
        // words of a register.
        if (d > 12) return ErrMess_InternalInconsistency;
        ProcessorState *p = owner_of(state, destination->location[2]);
        uint32_t value8[2] = {c[0], c[1]};
        if (floating(d)) Dbg_Value8FromSoft(value8, c);
        return p->ops.FrameRegisterValue(p, int(destination->location[0]), uint32_t(destination->location[1]),
                                         BaseType(d), value8);
    }
    case Storage_Memory:
        return store_memory(owner_of(state, destination->location[1]), uint32_t(destination->location[0]), d, c);
    // A constant as destination is taken as an address in target memory, so storing to the
    // constant 0x8000 writes there.
    case Storage_Constant: return store_memory(state, uint32_t(destination->location[0]), d, c);
    case Storage_DebuggerVariable: {
        if (!destination->location[0]) return ErrMess_InternalInconsistency;
        if (int r = store_host(reinterpret_cast<void *>(destination->location[0]), d, c)) return r;
        // A notice follows a successful store to a debugger variable or an accessor; the register
        // and memory cases send none from here.
        if (notify_flag) notify(state, ValueChange_DebuggerVariable, destination->location[0]);
        return 0;
    }
    case Storage_Accessor: {
        auto accessor = reinterpret_cast<ValueAccessor>(destination->location[0]);
        if (!accessor) return ErrMess_InternalInconsistency;
        // The accessor gets direction 1 for a write and a copy of the descriptor, since it may
        // change what it is given. The value comes already converted to the destination's type.
        ValueDescriptor copy = *destination;
        ValueRecord written{Dbg_BaseTypeWord(d), {c[0], c[1], c[2], c[3]}};
        if (int r = accessor(owner_of(state, destination->location[2]), 1, &copy, &written)) return r;
        if (notify_flag)
            notify(state, ValueChange_Accessor, destination->location[0], destination->location[1],
                   destination->location[2]);
        return 0;
    }
    default: return ErrMess_InternalInconsistency;
    }
}

int Dbg_AssignValue(ProcessorState *state, const ValueDescriptor *destination, const ValueDescriptor *source,
                    int notify_flag) {
    const TypeWord dt = resolved(destination->type);
    if (!dt.indirection && dt.kind != TypeKind_Base && dt.kind != TypeKind_Enumeration)
        return store_aggregate(state, destination, source, notify_flag);
    ValueRecord v{};
    if (int r = Dbg_FetchValue(state, source, &v)) return r;
    return Dbg_StoreScalar(state, destination, &v, notify_flag);
}

int Dbg_StoreValue(ProcessorState *state, const ValueDescriptor *destination, const ValueDescriptor *source) {
    return Dbg_AssignValue(state, destination, source, 1);
}

int Dbg_StoreAggregate(ProcessorState *state, const ValueDescriptor *destination, const ValueDescriptor *source) {
    return store_aggregate(state, destination, source, 1);
}

// The hook and display length are cleared, so a caller that wants them must save them first. Words
// the type does not use become zero.
ValueDescriptor *Dbg_ValueToConstant(ValueDescriptor *out, const ValueRecord *value) {
    out->type = value->type;
    out->storage = Storage_Constant;
    out->display_hook = nullptr;
    out->hook_argument = 0;
    out->display_length = 0;
    const int n = constant_words(value->type);
    for (int i = 0; i < 4; ++i) out->location[i] = i < n ? value->value[i] : 0;
    // A string's pointer, spread over the value words, is joined into location[0], where
    // Dbg_FetchValue looks for it.
    if (value->type.kind == TypeKind_Base && value->type.base_or_record == BaseType_String) {
        uintptr_t text = 0;
        std::memcpy(&text, value->value, sizeof text);
        out->location[0] = text;
        out->location[1] = 0;
    }
    return out;
}

// Copies the location words in use for the storage kind; the others in out keep what they had.
ValueDescriptor *Dbg_CopyValueDescriptor(ValueDescriptor *out, const ValueDescriptor *in) {
    Dbg_CopyTypeWord(&out->type, &in->type);
    out->storage = in->storage;
    out->display_hook = in->display_hook;
    out->hook_argument = in->display_hook ? in->hook_argument : 0;
    out->display_length = in->display_length;
    int n = 0;
    switch (in->storage) {
    case Storage_Register:
    case Storage_Accessor: n = 3; break;
    case Storage_Memory: n = 2; break;
    case Storage_DebuggerVariable: n = 1; break;
    case Storage_Constant: {
        uint32_t size = 0;
        // A constant takes its size rounded up to words, at least one and at most four: a char
        // gives 1, a double 2. With no processor an array's size cannot be had, and four words are
        // copied.
        n = Dbg_ValueSize(nullptr, in->type, &size) ? 4 : int((std::max<uint32_t>(size, 4) + 3) / 4);
        if (n > 4) n = 4;
        break;
    }
    default: break;
    }
    for (int i = 0; i < n; ++i) out->location[i] = in->location[i];
    return out;
}

TypeWord *Dbg_CopyTypeWord(TypeWord *out, const TypeWord *in) {
    out->kind = in->kind;
    out->indirection = in->indirection;
    out->base_or_record = in->base_or_record;
    return out;
}

void Dbg_CopyConstantValue(ValueDescriptor *out, const ValueDescriptor *in) {
    const int n = constant_words(in->type);
    for (int i = 0; i < n; ++i) out->location[i] = in->location[i];
}

// Fields that the kind does not use keep their old contents in out.
void Dbg_CopyBreakPosition(BreakPosition *out, const BreakPosition *in) {
    out->kind = in->kind;
    switch (in->kind) {
    case BreakPos_Source: out->source = in->source; break;
    case BreakPos_Exit:
        out->source.image = in->source.image;
        out->source.file = in->source.file;
        out->source.procedure = in->source.procedure;
        break;
    case BreakPos_Address: out->address = in->address; break;
    default: break;
    }
}

int Dbg_CollectFileEntries(ProcessorState *state, ImageRecord *image, const char *file, uint32_t line,
                           FileEntry **out_entries, void **out_scopes, uint32_t *inout_count) {
    if (!image || !file) return ErrMess_NoFileData;
    // On entry the count is the room in both arrays, on return the number found, even when that is
    // larger. With ErrMess_Ambiguous the scopes are not filled in.
    const uint32_t room = *inout_count;
    const uint32_t found = Dbg_CollectFileEntries(state, image, file, line, out_entries, room);
    *inout_count = found;
    if (found == 0) return ErrMess_NoFileData;
    if (found > room) return ErrMess_Ambiguous;
    for (uint32_t i = 0; i < found; ++i) out_scopes[i] = out_entries[i]->compile_scope;
    return 0;
}

// Aggregates.

int Dbg_TypeAggregateKind(ProcessorState *, TypeWord type) {
    const TypeWord t = resolved(type);
    // A pointer to a structure is a scalar here; the walk over members needs the structure itself.
    if (t.indirection) return Aggregate_Scalar;
    switch (t.kind) {
    case TypeKind_Array: return Aggregate_Array;
    case TypeKind_Structure:
    case TypeKind_Class: return Aggregate_Structure;
    case TypeKind_Union: return Aggregate_Union;
    default: return Aggregate_Scalar;
    }
}

namespace {

// The bounds as the element walk counts them: an unreadable lower bound is
// 0, an unreadable upper bound the lower one.
uint32_t array_count(ProcessorState *state, const ArrayTypeRecord *a, int32_t display_length) {
    // Unlike in Dbg_ValueSize, a bound that cannot be read is not an error: with a lower bound of
    // 0 and no upper one the array counts one element, so a walk can still show something.
    int32_t low = 0, high = 0;
    if (Dbg_ArrayLowerBound(state, a, &low)) low = 0;
    if (Dbg_ArrayUpperBound(state, a, &high, display_length)) high = low;
    return high < low ? 0 : uint32_t(high - low) + 1;
}

}  // namespace

// Answers the aggregate kind, not an error code. Scalars count as one element, and so does a char
// array with a display length, which is shown as a unit.
int Dbg_ElementCount(ProcessorState *state, const ValueDescriptor *descriptor, uint32_t *out_count) {
    const TypeWord t = resolved(descriptor->type);
    int kind = Dbg_TypeAggregateKind(state, t);
    *out_count = 1;
    switch (kind) {
    case Aggregate_Array: {
        const auto *a = record_of<ArrayTypeRecord>(t);
        if (descriptor->display_length > 0 && is_plain_char(a->element)) return Aggregate_Scalar;
        *out_count = array_count(state, a, descriptor->display_length);
        return kind;
    }
    case Aggregate_Structure:
    case Aggregate_Union: *out_count = record_of<StructTypeRecord>(t)->member_count; return kind;
    default: return Aggregate_Scalar;
    }
}

namespace {

// An element at a byte offset of a place: memory and host storage move
// their address; a value held in words (a constant, a register, an
// accessor's inline answer) gives the element's words when they are there.
int element_at(ProcessorState *state, ValueDescriptor *e, uint32_t offset, uint32_t size) {
    switch (e->storage) {
    case Storage_Memory:
    case Storage_DebuggerVariable: e->location[0] += offset; return 0;
    case Storage_Register: {
        ProcessorState *p = owner_of(state, e->location[2]);
        uint32_t value8[2] = {};
        // The register is read now and becomes a constant, so the case below can pick the element
        // out of its words. It gives two words, and the other two are set to zero.
        if (int r = p->ops.ReadFrameRegister(p, value8, int(e->location[0]), uint32_t(e->location[1]))) return r;
        e->storage = Storage_Constant;
        e->location[0] = value8[0];
        e->location[1] = value8[1];
        e->location[2] = e->location[3] = 0;
        [[fallthrough]];
    }
    case Storage_Constant: {
        // An element in words must start on a word and end within 16 bytes; a byte at offset 1 is
        // refused.
        if (offset % 4 || offset + size > 16) return ErrMess_Type;
        uintptr_t words[4] = {};
        // The element's words move to the front and the rest become zero: offset 8 moves words 2
        // and 3 to 0 and 1.
        for (uint32_t i = offset / 4, j = 0; i < 4; ++i, ++j) words[j] = e->location[i];
        std::memcpy(e->location, words, sizeof words);
        return 0;
    }
    default: return ErrMess_Type;
    }
}

}  // namespace

int Dbg_ElementValue(ProcessorState *state, const ValueDescriptor *descriptor, uint32_t n, const char **out_name,
                     ValueDescriptor *out) {
    ValueDescriptor e = *descriptor;
    e.type = resolved(e.type);
    e.display_length = 0;
    if (out_name) *out_name = nullptr;
    if (n == 0) return ErrMess_NoSuchElement;
    // The accessor is read first, so the steps below work on the place or constant it answers. The
    // length is cleared again because the accessor may have set one.
    if (e.storage == Storage_Accessor) {
        ValueRecord v{};
        if (int r = Dbg_ReadAccessor(state, &e, &v)) return r;
        e.display_length = 0;
    }
    if (e.type.indirection) {
        // The element lies where the pointer points.
        ValueRecord pointer{};
        if (int r = Dbg_FetchValue(state, &e, &pointer)) return r;
        TypeWord target = e.type;
        --target.indirection;
        uint32_t size = 0;
        if (int r = Dbg_ValueSize(state, target, &size)) return r;
        e.type = resolved(target);
        e.storage = Storage_Memory;
        // Elements count from 1: pointer 0x8000 with 4-byte targets puts element 3 at 0x8008. A
        // pointer has no known length, so n is not checked against an end.
        e.location[0] = pointer.value[0] + (n - 1) * size;
        // The target lies in the same processor's memory as the pointer; a pointer held elsewhere
        // leaves 0, the caller's processor.
        e.location[1] = descriptor->storage == Storage_Memory ? descriptor->location[1] : 0;
        e.display_hook = nullptr;
        *out = e;
        return 0;
    }
    switch (e.type.kind) {
    case TypeKind_Structure:
    case TypeKind_Class:
    case TypeKind_Union: {
        const auto *rec = record_of<StructTypeRecord>(e.type);
        if (n > rec->member_count) return ErrMess_NoSuchElement;
        const MemberDescriptor &m = rec->members[n - 1];
        uint32_t size = 0;
        // The size matters just to elements held in words, so a failure here leaves 0 and does not
        // stop a member in memory.
        Dbg_ValueSize(state, m.type, &size);
        e.type = resolved(m.type);
        e.display_hook = nullptr;
        if (int r = element_at(state, &e, uint32_t(m.offset < 0 ? 0 : m.offset), size)) return r;
        if (out_name) *out_name = m.name;
        *out = e;
        return 0;
    }
    case TypeKind_Array: {
        const auto *a = record_of<ArrayTypeRecord>(e.type);
        // The length is taken from the caller's descriptor, as the copy's was cleared above; it
        // can supply the bound of an open char array.
        if (n > array_count(state, a, descriptor->display_length)) return ErrMess_NoSuchElement;
        uint32_t size = 0;
        if (int r = Dbg_ValueSize(state, a->element, &size)) return r;
        e.type = resolved(a->element);
        e.display_hook = nullptr;
        if (int r = element_at(state, &e, (n - 1) * size, size)) return r;
        *out = e;
        return 0;
    }
    default: return ErrMess_NoSuchElement;
    }
}

// Debugger variables.

namespace {

// A name in the image's pool: a length byte, the text and its terminator.
const char *pool_name(ImageRecord *image, const char *name) {
    const size_t n = std::strlen(name);
    // The length must fit the one byte in front, so longer names are refused. The block is two
    // bytes longer than the text, for that byte and the terminator.
    if (n > 255) return nullptr;
    auto *p = static_cast<char *>(Dbg_ImageAlloc(image, n + 2));
    if (!p) return nullptr;
    p[0] = char(n);
    std::memcpy(p + 1, name, n + 1);
    return p + 1;
}

int define(ImageRecord *image, const char *name, const TypeDescription &type, int32_t variable_class,
           uintptr_t location) {
    SymbolTable *table = Dbg_SymbolTableOf(image);
    if (!table || !name) return ErrMess_NoSuchSymTable;
    // The name is copied into the image's pool, so the caller's text may be temporary.
    const char *kept = pool_name(image, name);
    if (!kept) return ErrMess_OutOfStore;
    VariableSymbol *v = Dbg_NewVariable(image, kept, &table->root->block, &type, variable_class);
    if (!v) return ErrMess_OutOfStore;
    v->location = location;
    return 0;
}

// Dbg_SymbolDescriptor copies these three words back into a descriptor in this order. Zero means
// that there was no store.
uintptr_t accessor_location(ImageRecord *image, uintptr_t function, uintptr_t argument, uintptr_t owner) {
    auto *words = static_cast<uintptr_t *>(Dbg_ImageAlloc(image, 3 * sizeof(uintptr_t)));
    if (!words) return 0;
    words[0] = function;
    words[1] = argument;
    words[2] = owner;
    return reinterpret_cast<uintptr_t>(words);
}

}  // namespace

int Dbg_CreateVariable(ImageRecord *image, const char *name, const ValueDescriptor *d) {
    const TypeDescription type{d->type, 0, d->display_hook, d->hook_argument};
    switch (d->storage) {
    case Storage_Register:
        // A frame address of zero marks a live register. Otherwise just the number is kept, and
        // Dbg_SymbolDescriptor supplies the frame anew when the variable is used.
        return define(image, name, type, d->location[1] ? Var_Register : Var_LiveRegister, d->location[0]);
    case Storage_Memory: return define(image, name, type, Var_Static, d->location[0]);
    case Storage_DebuggerVariable: return define(image, name, type, Var_Debugger, d->location[0]);
    case Storage_Accessor: {
        const uintptr_t at = accessor_location(image, d->location[0], d->location[1], d->location[2]);
        if (!at) return ErrMess_OutOfStore;
        return define(image, name, type, Var_Filtered, at);
    }
    default: return ErrMess_BadValueSort;
    }
}

int Dbg_CreateProcessorVariable(ProcessorState *processor, const char *name, ValueAccessor accessor, uintptr_t location,
                                int32_t variable_class, uint32_t base_type, DisplayHook formatter,
                                uintptr_t formatter_argument) {
    ImageRecord *image = processor->root ? processor->root->hash_image : nullptr;
    if (!image) return ErrMess_NoSuchSymTable;
    const TypeDescription type{Dbg_BaseTypeWord(base_type), 0, formatter, formatter_argument};
    // With no accessor, class and location are used as given. With one, location becomes the
    // accessor's argument, the class is fixed as filtered and variable_class is not used.
    if (!accessor) return define(image, name, type, variable_class, location);
    const uintptr_t at = accessor_location(image, reinterpret_cast<uintptr_t>(accessor), location,
                                           reinterpret_cast<uintptr_t>(processor));
    if (!at) return ErrMess_OutOfStore;
    return define(image, name, type, Var_Filtered, at);
}

int Dbg_DefineBaseTypeNames(ProcessorState *state) {
    int first_error = 0;
    for (ProcessorState *p = state->agent ? state->agent->processors : state; p; p = p->next) {
        // An error from one processor is remembered and the loop goes on, so the other processors
        // still get their turn and the type names below are still defined; the first error is
        // answered at the end.
        if (p->ops.DefineRegisterVariables)
            if (int r = p->ops.DefineRegisterVariables(p); r && !first_error) first_error = r;
        if (p->ops.DefineFPVariables)
            if (int r = p->ops.DefineFPVariables(p); r && !first_error) first_error = r;
        // Without an agent just the given processor is handled, even if it is linked to others.
        if (!state->agent) break;
    }
    ImageRecord *image = state->root->hash_image;
    SymbolTable *table = Dbg_SymbolTableOf(image);
    if (!table) return first_error ? first_error : ErrMess_NoSuchSymTable;
    static const struct {
        const char *name;
        uint32_t code;
    } names[] = {{"void", 0},   {"char", 6},     {"short", 3},  {"int", 4},
                 {"signed", 4}, {"unsigned", 8}, {"float", 10}, {"double", 11}};
    for (const auto &n : names) {
        const TypeWord type = Dbg_BaseTypeWord(n.code);
        if (!Dbg_NewTypeName(image, n.name, &table->root->block, &type, nullptr)) return ErrMess_OutOfStore;
    }
    state->root->signed_type = Dbg_BaseTypeWord(BaseType_Int);
    state->root->unsigned_type = Dbg_BaseTypeWord(BaseType_UnsignedInt);
    return first_error;
}
