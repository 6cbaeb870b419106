// Values and types as text. Format pieces never reach the host's printf:
// 32-bit words go through the register formatter's own printf subset, 64-bit
// integers and doubles through the number formatters, so no format text
// can read or write past the one value it is given.
#include "dbg/run/value_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/image/contexts.h"
#include "dbg/run/expressions.h"
#include "dbg/image/images.h"
#include "dbg/target/int64.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/memory.h"
#include "dbg/run/regfmt.h"
#include "runtime/msgcat.h"

namespace {

using zel::softfp_double;

// Indexed by the FormatSlot numbers, so the order must match that enum. RegFmt_PrintWord takes the
// "l" as the 32-bit value: 255 in the int slot shows as 0x000000ff. The last text has two
// conversions, one for each half of a complex value.
const char *const default_formats[7] = {"0x%.8lx", "0x%.8lx", "%g", "%c", "%c", "%s", "(%g,%g)"};
const char *const pointer_format = "0x%.8lx";
constexpr size_t StringLimit = 256;  // characters of a target string shown or tested
constexpr int DescribeDepth = 64;    // nesting of type descriptions (debug data may loop)

// Base codes without a case share the int slot, among them both half-words, signed integers and
// signed long longs. Changing the int format therefore changes how these show too.
int slot_of(uint32_t code) {
    switch (code) {
    case BaseType_UnsignedInt:
    case BaseType_UnsignedLongLong: return FormatSlot_Unsigned;
    case BaseType_Float:
    case BaseType_Double: return FormatSlot_Float;
    case BaseType_SignedChar: return FormatSlot_SignedByte;
    case BaseType_Char: return FormatSlot_UnsignedByte;
    case BaseType_String: return FormatSlot_String;
    case BaseType_Complex:
    case BaseType_DoubleComplex: return FormatSlot_Complex;
    default: return FormatSlot_Int;
    }
}

template <class R>
const R *record_of(const TypeWord &t) {
    return reinterpret_cast<const R *>(t.base_or_record);
}

TypeWord resolved(TypeWord type) {
    if (type.kind != TypeKind_Named) return type;
    TypeWord out = type;
    Dbg_ResolveTypedef(&out, &type);
    return out;
}

// Code 6 is the unsigned byte in the name table of describe; arrays of signed bytes (code 2) fail
// this test and are shown element by element. Resolve typedefs first, or a named char type fails
// as well.
bool is_plain_char(const TypeWord &t) { return t.kind == TypeKind_Base && !t.indirection && t.base_or_record == 6; }

void free_formats(void *argument) { Dbg_FreeFormats(static_cast<DebuggerRoot *>(argument)); }

}  // namespace

int Dbg_TextPrintf(TextBuffer *buffer, const char *format, ...) {
    char work[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(work, sizeof work, format, ap);
    va_end(ap);
    return Dbg_TextAppend(buffer, work);
}

// The format comes from the catalogue by its tag, so the compiler cannot check the arguments:
// their number and types must match the catalogue's text. The result is cut at 255 characters.
int Dbg_TextMessage(TextBuffer *buffer, const char *tag, ...) {
    char work[256];
    va_list ap;
    va_start(ap, tag);
    zel::msg_snprintf_va(work, sizeof work, tag, ap);
    va_end(ap);
    return Dbg_TextAppend(buffer, work);
}

// Format slots.

const char *Dbg_FormatForType(ProcessorState *state, uint32_t code) {
    const int slot = slot_of(code);
    // A zero slot means the built-in text, and a null state or root gets it too. A kept text
    // belongs to the root: the pointer goes stale when Dbg_SetFormat replaces that slot or
    // Dbg_FreeFormats runs.
    const uintptr_t kept = state && state->root ? state->root->formats[slot] : 0;
    return kept ? reinterpret_cast<const char *>(kept) : default_formats[slot];
}

// The copy is made before the old text is freed, so a caller may pass the very pointer that
// Dbg_FormatForType gave for this slot. The text is stored as it is; an unusable conversion shows
// up later, as an error from format_scalar.
int Dbg_SetFormat(ProcessorState *state, uint32_t code, const char *text) {
    if (!text) return ErrMess_BadFormatString;
    const size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(n));
    if (!copy) return ErrMess_OutOfStore;  // the old text stays
    std::memcpy(copy, text, n);
    DebuggerRoot *root = state->root;
    uintptr_t &slot = root->formats[slot_of(code)];
    std::free(reinterpret_cast<char *>(slot));
    slot = reinterpret_cast<uintptr_t>(copy);
    Dbg_AtFinalise(state, free_formats, root);
    return 0;
}

void Dbg_FreeFormats(DebuggerRoot *root) {
    for (uintptr_t &slot : root->formats) {
        std::free(reinterpret_cast<char *>(slot));
        slot = 0;
    }
}

// Emptied slots are the initial state, as Dbg_FormatForType supplies the default for a zero slot.
// The slots must hold zero or malloc'd text before this call, since what they hold is freed.
void Dbg_InitFormats(DebuggerRoot *root) { Dbg_FreeFormats(root); }

// Checks.

int Dbg_CheckFormatString(const char *text) {
    if (!text) return 0;
    // One round handles one conversion: after the '%', flags, digits and dots are skipped in
    // whatever order they come, then an optional length letter, then the conversion letter.
    // "%-8.3lx" splits into "-8.3", "l" and "x".
    for (const char *p = text; *p;) {
        if (*p++ != '%') continue;
        if (!*p) return 0;  // a last "%" stands for itself
        while (*p && std::strchr(" #+-.0123456789", *p)) ++p;
        // "*" would take a second argument that is not there.
        if (*p == '*') return ErrMess_BadFormatString;
        // One length letter is taken, so "%lld" fails on its second l. Wide values need no longer
        // form: format_scalar picks the 64-bit formatter from the value's type.
        if (*p == 'h' || *p == 'l' || *p == 'L') {
            ++p;
            if (*p >= '0' && *p <= '9') return ErrMess_BadFormatString;
        }
        // strchr also finds the terminating zero, hence the separate test for the end. The set has
        // no n, which would write through its argument; "%%" passes because '%' is in the set.
        if (!*p || !std::strchr("%EGXcdefgiopsux", *p)) return ErrMess_BadFormatString;
        ++p;
    }
    return 0;
}

// Escapes.

int Dbg_EscapeChar(TextBuffer *buffer, int character) {
    const int c = character & 0xFF;
    static const char letters[] = "abtnvfr";
    // Codes 7 to 13 are consecutive in ASCII and match the letters in order: line feed, 10, takes
    // letters[3], the n.
    if (c >= 7 && c <= 13) {
        const char text[3] = {'\\', letters[c - 7], 0};
        return Dbg_TextAppend(buffer, text);
    }
    if (c == '"' || c == '\\') {
        const char text[3] = {'\\', char(c), 0};
        return Dbg_TextAppend(buffer, text);
    }
    if (c >= 32 && c <= 126) return Dbg_TextPutChar(buffer, c);
    return Dbg_TextPrintf(buffer, "\\x%.2x", unsigned(c));
}

int Dbg_QuoteString(TextBuffer *buffer, const char *text) {
    if (int r = Dbg_TextPutChar(buffer, '"')) return r;
    for (const char *p = text; p && *p; ++p)
        if (int r = Dbg_EscapeChar(buffer, static_cast<unsigned char>(*p))) return r;
    return Dbg_TextPutChar(buffer, '"');
}

// Use copy just after an answer of 1; a refusal can leave it partly filled and unterminated. A
// failed target read counts as "not a string", not as an error. Host storage is read directly, up
// to 257 bytes, so the caller must make sure that a zero byte comes first or that many bytes are
// there.
int Dbg_IsPrintableString(ProcessorState *state, uint32_t storage, uintptr_t address, char *copy) {
    const auto *host = storage == Storage_DebuggerVariable ? reinterpret_cast<const uint8_t *>(address) : nullptr;
    if (storage == Storage_DebuggerVariable && !host) return 0;
    for (size_t n = 0; n <= StringLimit; ++n) {
        uint8_t b = 0;
        if (host) b = host[n];
        else if (Dbg_ReadByte(state, &b, uint32_t(address + n))) return 0;
        if (b == 0) {
            copy[n] = 0;
            return n >= 2 ? 1 : 0;
        }
        if (!((b >= 32 && b <= 126) || b == '\t' || b == '\n' || b == '\r')) return 0;
        copy[n] = char(b);
    }
    return 0;
}

int Dbg_QualifiedProcedureName(TextBuffer *buffer, const SymbolRecord *procedure) {
    // The recursion writes the outermost procedure first with the '#', then the inner names after
    // a ':'. A procedure c inside b inside a gives #a:b:c.
    const BlockRecord *block = procedure->enclosing;
    const SymbolRecord *owner = block ? block->owner : nullptr;
    // Units (the scopes right under "$root") do not qualify their procedures.
    const bool unit = !owner || !owner->enclosing || !owner->enclosing->owner || !owner->enclosing->owner->enclosing;
    // Dbg_HasBlock must be asked before the cast to ScopeSymbol. The test against procedure itself
    // stops endless recursion on a symbol that owns its own enclosing block. An owner that fails a
    // test is left out, and the name then starts at this procedure.
    if (!unit && owner != procedure && Dbg_HasBlock(owner) && owner->kind != Sym_Tag &&
        static_cast<const ScopeSymbol *>(owner)->entry != 0xFFFFFFFFu) {
        if (int r = Dbg_QualifiedProcedureName(buffer, owner)) return r;
        if (int r = Dbg_TextPutChar(buffer, ':')) return r;
        return Dbg_TextAppend(buffer, procedure->name);
    }
    if (int r = Dbg_TextPutChar(buffer, '#')) return r;
    return Dbg_TextAppend(buffer, procedure->name);
}

// Type descriptions.

namespace {

int describe(TypeWord type, TextBuffer *b, int depth) {
    // The top call has depth 0, so 65 nested levels pass and the next one fails. Text appended
    // before the failure stays in the buffer.
    if (depth > DescribeDepth) return ErrMess_InternalInconsistency;
    for (int i = 0; i < type.indirection; ++i)
        if (int r = Dbg_TextAppend(b, "Pointer to ")) return r;
    switch (type.kind) {
    case TypeKind_Base: {
        static const char *const names[17] = {"void",
                                              nullptr,
                                              "Signed byte (character)",
                                              "Signed half-word (short)",
                                              "Signed integer",
                                              "Signed long long",
                                              "Unsigned byte (character)",
                                              "Unsigned half-word (short)",
                                              "Unsigned integer",
                                              "Unsigned long long",
                                              "Float",
                                              "Double",
                                              nullptr,
                                              "Complex",
                                              "Double complex",
                                              "String",
                                              "Function"};
        const char *name = type.base_or_record <= 16 ? names[type.base_or_record] : nullptr;
        if (!name) return ErrMess_InternalInconsistency;
        return Dbg_TextAppend(b, name);
    }
    case TypeKind_Array:
        if (int r = Dbg_TextAppend(b, "Array of ")) return r;
        return describe(record_of<ArrayTypeRecord>(type)->element, b, depth + 1);
    case TypeKind_Structure:
    case TypeKind_Class:
    case TypeKind_Union: {
        static const char *const names[3] = {"Structure", "Class", "Union"};
        if (int r = Dbg_TextAppend(b, names[type.kind - TypeKind_Structure])) return r;
        const auto *rec = record_of<StructTypeRecord>(type);
        // Behind a pointer the members are left out, which is what ends a self-referring type: a
        // list node shows as Structure {value: Signed integer; next: Pointer to Structure}.
        if (type.indirection || !rec || rec->member_count == 0) return 0;
        for (uint32_t i = 0; i < rec->member_count; ++i) {
            const MemberDescriptor &m = rec->members[i];
            if (int r = Dbg_TextPrintf(b, "%s%s: ", i == 0 ? " {" : "; ", m.name ? m.name : "")) return r;
            if (int r = describe(m.type, b, depth + 1)) return r;
        }
        return Dbg_TextPutChar(b, '}');
    }
    case TypeKind_Enumeration: return Dbg_TextAppend(b, "Enumeration");
    case TypeKind_Function: {
        const auto *rec = record_of<FunctionTypeRecord>(type);
        // The result comes first, then the parameters: a function of an int and a float that gives
        // an int reads Signed integer()(Signed integer, Float).
        if (int r = describe(rec->result, b, depth + 1)) return r;
        if (int r = Dbg_TextAppend(b, "()(")) return r;
        for (uint32_t i = 0; i < rec->parameter_count; ++i) {
            if (i)
                if (int r = Dbg_TextAppend(b, ", ")) return r;
            if (int r = describe(rec->parameters[i].type, b, depth + 1)) return r;
        }
        return Dbg_TextPutChar(b, ')');
    }
    case TypeKind_Subrange: return Dbg_TextAppend(b, "Subrange");
    case TypeKind_Set: return Dbg_TextAppend(b, "Set");
    case TypeKind_Named: {
        const auto *name = record_of<SymbolRecord>(type);
        return Dbg_TextPrintf(b, "Type %s", name && name->name ? name->name : "");
    }
    case TypeKind_BitField: {
        const auto *bf = record_of<BitFieldRecord>(type);
        // Declared type, then shift and width: 3 bits starting at bit 4 of an unsigned integer
        // read Unsigned integer:4,3.
        if (int r = describe(bf->declared, b, depth + 1)) return r;
        return Dbg_TextPrintf(b, ":%d,%d", int(bf->shift), int(bf->width));
    }
    default: return ErrMess_InternalInconsistency;
    }
}

}  // namespace

int Dbg_DescribeType(TypeWord type, TextBuffer *buffer) { return describe(type, buffer, 0); }

// Values.

namespace {

// The piece's conversion: the first letter after its '%'.
char conversion_of(const std::string &piece) {
    // A length letter counts as a letter here: "%.8lx" answers l, which format_scalar sends to its
    // integer branch. Zero means that the piece has no letter.
    for (size_t i = 1; i < piece.size(); ++i)
        if ((piece[i] >= 'a' && piece[i] <= 'z') || (piece[i] >= 'A' && piece[i] <= 'Z')) return piece[i];
    return 0;
}

// The literal text after a piece's conversion.
const char *tail_of(const std::string &piece) {
    // The answer points into piece, so piece must stay alive and unchanged while it is in use. For
    // "%g," it is the comma.
    const char *p = piece.c_str() + 1;
    while (*p && std::strchr(" #+-.0123456789", *p)) ++p;
    while (*p == 'h' || *p == 'l' || *p == 'L') ++p;
    return *p ? p + 1 : p;
}

// A "%s" piece with the given text, its flags, width and precision obeyed.
int string_piece(TextBuffer *b, const std::string &piece, const char *text) {
    // Among the flags just '-' has an effect; the others are skipped. Example: "%-6.3s|" with NULL
    // cuts the text to NUL, pads it on the right to six columns and then adds the bar.
    size_t i = 1;
    bool left = false;
    for (; i < piece.size() && std::strchr(" #+-0", piece[i]); ++i)
        if (piece[i] == '-') left = true;
    size_t width = 0, precision = std::string::npos;
    // Digits stop counting once the width has reached 256, so a long run of digits cannot overflow
    // and the width stays below 2560.
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
        if (width < 256) width = width * 10 + size_t(piece[i] - '0');
    if (i < piece.size() && piece[i] == '.') {
        precision = 0;
        for (++i; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
            if (precision < 256) precision = precision * 10 + size_t(piece[i] - '0');
    }
    while (i < piece.size() && (piece[i] == 'h' || piece[i] == 'l' || piece[i] == 'L')) ++i;
    std::string body(text);
    if (precision < body.size()) body.resize(precision);
    if (body.size() < width) body.insert(left ? body.size() : 0, width - body.size(), ' ');
    if (int r = Dbg_TextAppend(b, body.c_str())) return r;
    return i + 1 < piece.size() ? Dbg_TextAppend(b, piece.c_str() + i + 1) : 0;
}

// A string at a target address: quoted, escaped, at most StringLimit bytes.
int target_string(ProcessorState *state, TextBuffer *b, uint32_t address) {
    // Unlike Dbg_IsPrintableString this escapes unprintable bytes instead of refusing them, and it
    // passes a read error on. A longer text ends at the limit with a closing quote and no sign of
    // the cut.
    if (int r = Dbg_TextPutChar(b, '"')) return r;
    for (size_t n = 0; n < StringLimit; ++n) {
        uint8_t c = 0;
        if (int r = Dbg_ReadByte(state, &c, uint32_t(address + n))) return r;
        if (!c) break;
        if (int r = Dbg_EscapeChar(b, c)) return r;
    }
    return Dbg_TextPutChar(b, '"');
}

const char *host_text(const ValueRecord &v) {
    const char *text = nullptr;
    std::memcpy(&text, v.value, sizeof text);
    return text;
}

// Splits the format into literal stretches and pieces, a piece running from one '%' up to the
// next, so a formatter sees one conversion at a time. The pieces show the same value: "%d 0x%x"
// with 10 gives 10 0xa. The exception is a double complex, whose later floating pieces take the
// second half.
int format_scalar(ProcessorState *state, const ValueRecord &v, const char *format, TextBuffer *b) {
    const uint32_t code = v.type.kind == TypeKind_Base ? uint32_t(v.type.base_or_record) : BaseType_Int;
    int float_pieces = 0;
    for (const char *p = format; *p;) {
        if (*p != '%') {
            const char *next = std::strchr(p, '%');
            const std::string literal = next ? std::string(p, next) : std::string(p);
            if (int r = Dbg_TextAppend(b, literal.c_str())) return r;
            p += literal.size();
            continue;
        }
        if (p[1] == '%') {
            if (int r = Dbg_TextPutChar(b, '%')) return r;
            p += 2;
            continue;
        }
        const char *next = std::strchr(p + 1, '%');
        std::string piece = next ? std::string(p, next) : std::string(p);
        p += piece.size();
        if (piece == "%") {  // a last "%" stands for itself
            if (int r = Dbg_TextPutChar(b, '%')) return r;
            continue;
        }
        // A conversion that writes through its argument, or takes one more.
        if (piece.find('*') != std::string::npos) return ErrMess_BadFormatString;
        const char c = conversion_of(piece);
        if (c == 'n') return ErrMess_BadFormatString;
        if (c == 's') {
            int r;
            if (code == BaseType_String) {
                const char *text = host_text(v);
                r = text ? Dbg_QuoteString(b, text) : string_piece(b, piece, "NULL");
            } else if (v.value[0] == 0) {
                r = string_piece(b, piece, "NULL");
            } else {
                r = target_string(state, b, v.value[0]);
            }
            if (r) return r;
            continue;
        }
        char work[256];
        // The number formatters stop at the conversion; what follows is shown after them.
        const char *tail = "";
        if (c == 'e' || c == 'f' || c == 'g' || c == 'E' || c == 'G') {
            // The value's type decides how the words are read. Anything but a double or double
            // complex is taken as the bits of a single: the word 0x3f800000 shows as 1 with %g.
            softfp_double d{};
            if (code == BaseType_Double) {
                d = softfp_double{{v.value[0], v.value[1]}};
            } else if (code == BaseType_DoubleComplex) {
                // With "(%g,%g)" the first piece takes words 0 and 1, the second words 2 and 3.
                const int part = float_pieces ? 2 : 0;
                d = softfp_double{{v.value[part], v.value[part + 1]}};
            } else {
                zel::softfp_stod(&v.value[0], &d);
            }
            ++float_pieces;
            Double_Format(work, 64, piece.c_str(), &d);
            tail = tail_of(piece);
        } else {
            // The integer formatters have no p conversion. A bare "%p" takes the pointer format;
            // with a width or trailing text the letter is swapped, so "%10p" becomes "%10x".
            if (c == 'p') {
                if (piece.size() == 2) piece = pointer_format;
                else piece[piece.find('p')] = 'x';
            }
            // A 64-bit value needs both words. The 32-bit branch leaves tail empty, because
            // RegFmt_PrintWord writes the piece's literal text itself.
            if (code == BaseType_LongLong || code == BaseType_UnsignedLongLong) {
                const Int64 i{v.value[0], v.value[1]};
                Int64_Format(work, 64, piece.c_str(), &i);
                tail = tail_of(piece);
            } else if (RegFmt_PrintWord(work, sizeof work, piece.c_str(), v.value[0]) < 0)
                return ErrMess_BadFormatString;
        }
        if (int r = Dbg_TextAppend(b, work)) return r;
        if (int r = Dbg_TextAppend(b, tail)) return r;
    }
    return 0;
}

bool is_function_pointer(const TypeWord &t) {
    return t.indirection == 1 &&
           ((t.kind == TypeKind_Base && t.base_or_record == BaseType_Function) || t.kind == TypeKind_Function);
}

// Tries from most to least telling: the procedure's qualified name, then the nearest low-level
// symbol, then the bare address. With a symbol f at 0x8000 and no procedure, the address 0x8004
// shows as @f+0x4.
int function_pointer(ProcessorState *state, const ValueDescriptor *d, TextBuffer *b) {
    ValueRecord v{};
    if (int r = Dbg_FetchValue(state, d, &v)) return r;
    const uint32_t address = v.value[0];
    ScopeSymbol *procedure = nullptr;
    if (Dbg_AddressToProcedure(state, address, &procedure) == 0 && procedure)
        return Dbg_QualifiedProcedureName(b, procedure);
    uint32_t at = 0;
    const char *name = Dbg_NearestLowSymbol(state, address, &at, nullptr, nullptr, 0);
    if (!name) return Dbg_TextPrintf(b, "@%#lx", static_cast<unsigned long>(address));
    if (int r = Dbg_TextPrintf(b, "@%s", name)) return r;
    if (at != address) return Dbg_TextPrintf(b, "+%#lx", static_cast<unsigned long>(address - at));
    return 0;
}

// Elements count from 1. With no callback, or one that stops at the first element, "..." stands
// for the aggregate; a later stop ends the walk quietly with success. An empty aggregate adds
// nothing.
int walk(ProcessorState *state, const ValueDescriptor *d, uint32_t count, ElementFn element, void *argument,
         TextBuffer *b) {
    for (uint32_t n = 1; n <= count; ++n) {
        const char *name = nullptr;
        ValueDescriptor e{};
        if (int r = Dbg_ElementValue(state, d, n, &name, &e)) return r;
        if (!element || !element(state, &e, name, b, argument)) return n == 1 ? Dbg_TextAppend(b, "...") : 0;
    }
    return 0;
}

// A plain-char array shown as its display length of bytes.
int counted_chars(ProcessorState *state, const ValueDescriptor *d, TextBuffer *b) {
    const auto *host =
        d->storage == Storage_DebuggerVariable ? reinterpret_cast<const uint8_t *>(d->location[0]) : nullptr;
    if (d->storage == Storage_DebuggerVariable && !host) return ErrMess_InternalInconsistency;
    for (int32_t n = 0; n < d->display_length; ++n) {
        uint8_t c = 0;
        if (host) c = host[n];
        else if (int r = Dbg_ReadByte(state, &c, uint32_t(d->location[0] + uint32_t(n)))) return r;
        if (!c) break;
        if (int r = Dbg_TextPutChar(b, c)) return r;
    }
    return 0;
}

int hook_text(ProcessorState *state, DisplayHook hook, uintptr_t argument, const ValueRecord &v, TextBuffer *buffer) {
    // Direction 1 asks the hook for text. The hook gets copies of the words, so v keeps its value,
    // and a buffer of the size a register formatter may fill; at most 63 characters of it are
    // appended.
    char work[RegFmt_TextMax] = {};
    uint32_t words[4] = {v.value[0], v.value[1], v.value[2], v.value[3]};
    if (int r = hook(state, 1, work, words, argument)) return r;
    work[63] = 0;  // the hook's area
    return Dbg_TextAppend(buffer, work);
}

// The word in the processor status format: the value's own register
// layout, else the one of the processor's "psr" variable.
int status_format(ProcessorState *state, const ValueDescriptor *d, const ValueRecord &v, TextBuffer *buffer) {
    DisplayHook hook = d->display_hook;
    uintptr_t argument = d->hook_argument;
    SymbolRecord *psr = nullptr;
    ImageRecord *hash = state->root ? state->root->hash_image : nullptr;
    SymbolTable *table = hash ? Dbg_SymbolTableOf(hash) : nullptr;
    if (!hook && table && Dbg_FindBlockSymbol(hash, "psr", &table->root->block, &psr) == 0 &&
        psr->kind == Sym_Variable) {
        hook = static_cast<VariableSymbol *>(psr)->accessor;
        argument = static_cast<VariableSymbol *>(psr)->accessor_argument;
    }
    if (!hook) return format_scalar(state, v, pointer_format, buffer);
    return hook_text(state, hook, argument, v, buffer);
}

}  // namespace

// The steps run from special to general, and the first that fits writes the text. A null format
// lets the type choose and permits the symbol, string and enumeration forms; a given format skips
// those, though aggregates are still walked.
int Dbg_FormatValue(ProcessorState *state, ValueDescriptor *d, ElementFn element, void *argument, const char *format,
                    TextBuffer *buffer) {
    TypeWord type = resolved(d->type);
    // 1. A register value becomes a constant (aggregates and bit fields are read by their parts).
    if (d->storage == Storage_Register &&
        !(!type.indirection && (type.kind == TypeKind_Structure || type.kind == TypeKind_Class ||
                                type.kind == TypeKind_Union || type.kind == TypeKind_BitField))) {
        ValueRecord v{};
        if (int r = Dbg_FetchValue(state, d, &v)) return r;
        // Dbg_ValueToConstant clears the hook, its argument and the display length, so they are
        // saved here and put back.
        const ValueDescriptor kept = *d;
        Dbg_ValueToConstant(d, &v);
        // The fetch widens a single to a double, so the type must follow the words; keeping Float
        // would make the later fetch widen the low word again. Other values keep their declared
        // type, so pointers and enumerations still show as such.
        d->type = v.type.base_or_record == BaseType_Double ? v.type : kept.type;
        d->display_hook = kept.display_hook;
        d->hook_argument = kept.hook_argument;
        d->display_length = kept.display_length;
        type = resolved(d->type);
    }
    // 2. Function pointers as symbols.
    if (!format && is_function_pointer(type)) return function_pointer(state, d, buffer);
    // 3. Aggregates.
    if (!type.indirection) {
        switch (type.kind) {
        case TypeKind_Array: {
            const auto *a = record_of<ArrayTypeRecord>(type);
            const TypeWord element_type = resolved(a->element);
            if (is_plain_char(element_type) && d->display_length > 0) return counted_chars(state, d, buffer);
            if (is_plain_char(element_type) && !format && d->storage == Storage_Memory) {
                char copy[StringLimit + 1];
                ProcessorState *owner = d->location[1] ? reinterpret_cast<ProcessorState *>(d->location[1]) : state;
                if (Dbg_IsPrintableString(owner, Storage_Memory, d->location[0], copy))
                    return Dbg_QuoteString(buffer, copy);
            }
            // A host text is tested within the array, never past it.
            uint32_t size = 0;
            if (is_plain_char(element_type) && !format && d->storage == Storage_DebuggerVariable && d->location[0] &&
                Dbg_ValueSize(state, type, &size) == 0) {
                // At most 257 bytes are copied into 258 zeroed ones, so the test finds an end even
                // when the array has no terminator: a char[4] holding a, b, c, d shows as "abcd".
                char copy[StringLimit + 2] = {};
                std::memcpy(copy, reinterpret_cast<const char *>(d->location[0]),
                            size < StringLimit + 1 ? size : StringLimit + 1);
                char tested[StringLimit + 1];
                if (Dbg_IsPrintableString(state, Storage_DebuggerVariable, reinterpret_cast<uintptr_t>(copy), tested))
                    return Dbg_QuoteString(buffer, tested);
            }
            uint32_t count = 0;
            Dbg_ElementCount(state, d, &count);
            return walk(state, d, count, element, argument, buffer);
        }
        case TypeKind_Structure:
        case TypeKind_Class:
        case TypeKind_Union:
            return walk(state, d, record_of<StructTypeRecord>(type)->member_count, element, argument, buffer);
        case TypeKind_Set:
            return Dbg_TextPrintf(buffer, "set: (size %ld, address %lx)", long(*record_of<uint32_t>(type)),
                                  static_cast<unsigned long>(d->location[0]));
        default: break;
        }
    }
    // 4. A pointer to plain char that points at a string.
    if (!format && type.indirection == 1 && type.kind == TypeKind_Base && type.base_or_record == BaseType_Char) {
        // A null pointer, or one to something that does not read as a string, falls through and is
        // shown as an address.
        ValueRecord v{};
        if (int r = Dbg_FetchValue(state, d, &v)) return r;
        char copy[StringLimit + 1];
        if (v.value[0] && Dbg_IsPrintableString(state, Storage_Memory, v.value[0], copy))
            return Dbg_QuoteString(buffer, copy);
    }
    // 5. Scalars.
    ValueRecord v{};
    // A function has no value to fetch; Dbg_FetchValue would answer a type error for this kind.
    if (type.kind == TypeKind_Function && !type.indirection && !format) return Dbg_TextAppend(buffer, "Function");
    if (int r = Dbg_FetchValue(state, d, &v)) return r;
    // "PSR" is a keyword for the status layout and must be caught here, since format_scalar would
    // print it as literal text.
    if (format && std::strcmp(format, "PSR") == 0) return status_format(state, d, v, buffer);
    const char *chosen = format;
    if (!chosen) {
        TypeWord shown = type;
        if (!shown.indirection && shown.kind == TypeKind_BitField)
            shown = resolved(record_of<BitFieldRecord>(shown)->declared);
        if (shown.indirection) {
            chosen = pointer_format;
        } else {
            switch (shown.kind) {
            case TypeKind_Base:
                if (d->display_hook) return hook_text(state, d->display_hook, d->hook_argument, v, buffer);
                chosen = Dbg_FormatForType(state, uint32_t(shown.base_or_record));
                break;
            case TypeKind_Enumeration: {
                const auto *e = record_of<EnumTypeRecord>(shown);
                // Searched from the end, so of two constants with the same value the later one is
                // shown. A value with no constant is shown as an integer.
                for (uint32_t i = e->count; i-- > 0;) {
                    const auto *k = static_cast<const EnumConstantSymbol *>(e->constants[i]);
                    if (k && uint32_t(k->value) == v.value[0]) return Dbg_TextAppend(buffer, k->name);
                }
                chosen = Dbg_FormatForType(state, BaseType_Int);
                break;
            }
            case TypeKind_Subrange: chosen = Dbg_FormatForType(state, BaseType_Int); break;
            default: return ErrMess_InternalInconsistency;
            }
        }
    }
    return format_scalar(state, v, chosen, buffer);
}
