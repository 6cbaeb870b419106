// The texts of positions and context prefixes as scanned alone, and the
// sameness of two symbols or types found by different paths.
#include <cctype>
#include <cstring>
#include <string>

#include "dbg/image/contexts.h"
#include "dbg/image/type_records.h"
#include "runtime/strutil.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns how many characters the number takes at the end of the text, separator included:
// "foo.12" with '.' gives 12 and returns 3. A text of digits alone counts only when whole is zero.
// Without a match the value is 0 and so is the result.
int Dbg_TrailingNumber(const char *text, size_t length, uint32_t *out_value, char separator, int whole) {
    size_t digits = 0;
    while (digits < length && is_digit(text[length - 1 - digits])) ++digits;
    uint64_t value = 0;
    for (size_t i = length - digits; i < length; i++) {
        // The value was at most 0xFFFFFFFF before this step, so the product fits easily in 64
        // bits.
        value = value * 10 + uint64_t(text[i] - '0');
        if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;  // saturates: too big for any caller
    }
    if (digits && digits < length && text[length - 1 - digits] == separator) {
        *out_value = uint32_t(value);
        return int(digits + 1);
    }
    if (digits && digits == length && !whole) {
        *out_value = uint32_t(value);
        return int(length);
    }
    *out_value = 0;
    return 0;
}

// Refuses a text that already ends in a line, either a number after '.' or ':' or the exit marker.
// A bare number such as "12" passes, because whole is 1 in both calls.
int Dbg_CheckPositionName(const char *text, size_t length) {
    uint32_t value = 0;
    if (Dbg_TrailingNumber(text, length, &value, '.', 1) || Dbg_TrailingNumber(text, length, &value, ':', 1))
        return ErrMess_ContextTwoLines;
    // The length test demands at least one character before the six of ":$EXIT", so the marker on
    // its own is accepted.
    if (length > 6 && zel::text_compare_nocase(std::string(text + length - 6, 6).c_str(), ":$EXIT") == 0)
        return ErrMess_ContextTwoLines;
    return 0;
}

// Accepts components joined by ':' and needs at least one name among them: "main:23.4" is taken
// whole, while "23.4" alone returns 0. On failure out_end is left as it was.
int Dbg_ScanContextPrefix(const char *text, const char **out_end) {
    const char *p = text;
    if (*p == '^') ++p;
    bool named = false;
    const char *end = nullptr;
    for (;;) {
        if (is_digit(*p)) {
            while (is_digit(*p)) ++p;
            // The dot belongs to the number only if a digit follows, so "12." ends before its dot.
            if (*p == '.' && is_digit(p[1]))
                for (++p; is_digit(*p);) ++p;
            if (*p == '(') {
                const char *close = std::strchr(p, ')');
                // An unclosed bracket rejects the whole text, even if earlier components were
                // good.
                if (!close) return 0;
                p = close + 1;
            }
        } else if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '#' || *p == '$' || *p == '@' || *p == '_') {
            const bool hash = *p == '#';
            ++p;
            if (hash && *p == '^') ++p;
            // Only a leading '#' may carry '^' and a bracketed part, which is skipped up to the
            // first ']' whatever it holds.
            if (hash && *p == '[') {
                const char *close = std::strchr(p, ']');
                if (!close) return 0;
                p = close + 1;
            }
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$') ++p;
            named = true;
        } else {
            break;
        }
        // The sign and the digits after the backslash are both optional here; Dbg_ParseScopePath
        // is stricter and demands a nonzero number.
        if (*p == '\\') {
            ++p;
            if (*p == '-') ++p;
            while (is_digit(*p)) ++p;
        }
        // Recorded before the ':' is passed, so a colon with no component after it stays outside
        // the prefix: "a::b" ends after "a".
        end = p;
        if (*p != ':') break;
        ++p;
    }
    if (!named || !end) return 0;
    *out_end = end;
    return 1;
}

namespace {

// Type names resolved to the types they name (a bounded walk: records may loop).
TypeWord resolved(TypeWord t) {
    for (int i = 0; i < 64 && t.kind == TypeKind_Named && t.base_or_record; i++)
        t = reinterpret_cast<const SymbolRecord *>(t.base_or_record)->type;
    // A chain still unresolved after 64 steps comes back as a named type, which same_type treats
    // as equal to nothing.
    return t;
}

bool same_name(const char *a, const char *b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

// Compares by structure, since the same type read by two paths can have two records. Nesting
// deeper than 64 counts as different, which also ends the recursion on looping records.
int same_type(const TypeWord &x, const TypeWord &y, int depth) {
    if (depth > 64) return 0;
    const TypeWord a = resolved(x), b = resolved(y);
    if (a.kind != b.kind || a.indirection != b.indirection) return 0;
    switch (a.kind) {
    case TypeKind_Base: return a.base_or_record == b.base_or_record;
    case TypeKind_BitField: return 1;
    case TypeKind_Array: {
        auto *ra = reinterpret_cast<const ArrayTypeRecord *>(a.base_or_record);
        auto *rb = reinterpret_cast<const ArrayTypeRecord *>(b.base_or_record);
        return ra && rb && same_type(ra->element, rb->element, depth + 1);
    }
    case TypeKind_Structure:
    case TypeKind_Class:
    case TypeKind_Union: {
        auto *ra = reinterpret_cast<const StructTypeRecord *>(a.base_or_record);
        auto *rb = reinterpret_cast<const StructTypeRecord *>(b.base_or_record);
        // The members themselves are not compared, so a structure that points to itself needs no
        // recursion.
        return ra && rb && ra->member_count == rb->member_count && ra->byte_size == rb->byte_size &&
               same_name(ra->name, rb->name);
    }
    case TypeKind_Enumeration: {
        auto *ra = reinterpret_cast<const EnumTypeRecord *>(a.base_or_record);
        auto *rb = reinterpret_cast<const EnumTypeRecord *>(b.base_or_record);
        return ra && rb && ra->count == rb->count && same_name(ra->name, rb->name);
    }
    case TypeKind_Function: {
        auto *ra = reinterpret_cast<const FunctionTypeRecord *>(a.base_or_record);
        auto *rb = reinterpret_cast<const FunctionTypeRecord *>(b.base_or_record);
        // Only the result type is followed; parameters are compared by number, not by type.
        return ra && rb && ra->parameter_count == rb->parameter_count && same_type(ra->result, rb->result, depth + 1);
    }
    default: return 0;
    }
}

}  // namespace

int Dbg_SameType(const TypeWord *a, const TypeWord *b) { return same_type(*a, *b, 0); }

// Only variables and enumeration constants can be the same; other kinds give 0, even for a symbol
// compared with itself. Both names must be non-null, as strcmp reads them directly.
int Dbg_SameSymbol(const SymbolRecord *a, const SymbolRecord *b) {
    if (!a || !b || std::strcmp(a->name, b->name) != 0 || a->image != b->image || a->kind != b->kind) return 0;
    if (a->kind == Sym_Variable)
        return static_cast<const VariableSymbol *>(a)->location == static_cast<const VariableSymbol *>(b)->location &&
               Dbg_SameType(&a->type, &b->type);
    if (a->kind == Sym_EnumConstant)
        return static_cast<const EnumConstantSymbol *>(a)->value == static_cast<const EnumConstantSymbol *>(b)->value;
    return 0;
}
