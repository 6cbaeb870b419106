// The module-type table and disassembly lines.
#include "dbg/module/modules.h"

#include <cctype>
#include <cstring>

#include "dbg/run/breakpoints.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/memory.h"
#include "dbg/run/regfmt.h"
#include "dbg/module/zel_module.h"
#include "runtime/strutil.h"

// Finds the initialiser for a module type by name and produces single lines of disassembly.
// Dbg_DisassembleLine writes a breakpoint marker, then either a data word for literal pools or the
// text from the processor's own disassembler. That disassembler receives Dbg_DisasmSymbol as its
// callback, with a DisasmLineArg on the stack linking the two. The callback records where the
// first symbol begins, so that the line can be put in lower case without touching symbol names.
const ModuleTypeRow ModuleTypeTable[] = {
    {"ZEL", Dbg_ZelModuleInit},
    {"Ossia", Dbg_OssiaModuleInit},
    {"", nullptr},
};

ProcessorInit Dbg_FindModuleHandler(const char *type) {
    if (!type) return nullptr;
    // The scan ends at the row whose type starts with a zero byte, so new types go before it. The
    // comparison ignores case, and null is returned for an unknown type.
    for (const ModuleTypeRow *row = ModuleTypeTable; row->type[0]; ++row)
        if (zel::text_compare_nocase(row->type, type) == 0) return row->init;
    return nullptr;
}

// One disassembly line.

namespace {

struct DisasmLineArg {
    ProcessorState *processor;
    DisasmNameFn names;
    // Null until the callback adds its first text; it points into the line's buffer and is valid
    // only while that line is being built.
    char *first_symbol;
    char *end;  // the terminator's place
};

// The limit is the terminator's place, so longer text is cut and the result stays terminated.
char *append(char *position, char *limit, const char *text) {
    while (*text && position < limit) *position++ = *text++;
    *position = 0;
    return position;
}

char *append_format(char *position, char *limit, const char *format, uint32_t value) {
    char text[64];
    RegFmt_PrintWord(text, sizeof text, format, value);
    return append(position, limit, text);
}

// Takes unsigned char because the ctype functions are undefined for negative values.
bool shown_as_itself(unsigned char c) { return std::isalnum(c) || std::ispunct(c) || c == ' '; }

}  // namespace

char *Dbg_AppendHex(char *position, char *limit, uint32_t value) {
    return append_format(position, limit, "%#lx", value);
}

// Returns the new end of the text, or the position unchanged to let the disassembler print its own
// form.
char *Dbg_DisasmSymbol(int kind, int32_t value, uint32_t second, uint32_t third, void *argument, char *position) {
    auto *a = static_cast<DisasmLineArg *>(argument);
    ProcessorState *s = a->processor;
    switch (kind) {
    case 0: {
        SymbolOffset so{};
        int symbol_kind = 0;
        Dbg_AddressToSymbolOffset(s, second, &so, &symbol_kind, 0);
        if (!so.name || !so.name[0]) return position;
        if (!a->first_symbol) a->first_symbol = position;
        // An exact match prints the name alone; otherwise the address comes first, with the
        // nearest symbol and offset in a note.
        if (so.offset == 0) return append(position, a->end, so.name);
        position = Dbg_AppendHex(position, a->end, second);
        position = append(position, a->end, "  ; (");
        position = append(position, a->end, so.name);
        position = append(position, a->end, " + ");
        position = Dbg_AppendHex(position, a->end, so.offset);
        return append(position, a->end, ")");
    }
    case 1:
    case 2: {
        if (!a->first_symbol) a->first_symbol = position;
        SymbolOffset so{};
        int symbol_kind = 0;
        Dbg_AddressToSymbolOffset(s, second, &so, &symbol_kind, 0);
        if (so.name && so.offset == 0) position = append(position, a->end, so.name);
        else position = append_format(position, a->end, "0x%.8lx", second);
        uint32_t word = 0;
        // The loaded value is shown only for a four-byte load whose memory can be read; a failed
        // read just leaves the note out.
        if (kind == 1 && third == 4 && Dbg_ReadWords(s, &word, second, 1) == 0) {
            SymbolOffset loaded{};
            Dbg_AddressToSymbolOffset(s, word, &loaded, &symbol_kind, 0);
            // Only a symbol less than 4 bytes below the word counts as a match; otherwise the
            // value is printed as a number.
            if (loaded.name && loaded.offset < 4) {
                position = append(position, a->end, " ; = #");
                position = append(position, a->end, loaded.name);
                if (loaded.offset) {
                    position = append(position, a->end, "+");
                    position = Dbg_AppendHex(position, a->end, loaded.offset);
                }
            } else {
                position = append_format(position, a->end, " ; = #0x%.8lx", word);
            }
        }
        return position;
    }
    case 7: {
        const char *text = a->names ? a->names(s, uint32_t(value)) : nullptr;
        if (!text) return position;
        if (!a->first_symbol) a->first_symbol = position;
        return append(position, a->end, text);
    }
    default: return position;
    }
}

int Dbg_DisassembleLine(ProcessorState *s, uint32_t address, int size, const void *bytes, ImageRecord *image,
                        DisasmNameFn names, TextBuffer *buffer, int *out_size) {
    // Written before decoding, so the buffer already holds the marker when an error code is
    // returned.
    Dbg_TextAppend(buffer, Dbg_FindPoint(s, address) ? "* " : "  ");
    const AreaInfo area = image ? Dbg_AreaAtAddress(image, address) : AreaInfo{4, 0, nullptr};
    // Ten characters are compared, so the rest of the area name may be anything.
    if (area.name && std::strncmp(area.name, "x$litpool$", 10) == 0) {
        // The format yields 21 characters; the four bytes shown and the terminator bring it to 26.
        char text[32];
        char *p = append_format(text, text + sizeof text - 1, "dcd      0x%.8lx  ", Dbg_LoadTargetWord(s, bytes));
        for (int i = 0; i < 4; ++i) {
            unsigned char c = static_cast<const unsigned char *>(bytes)[i];
            *p++ = shown_as_itself(c) ? char(c) : '.';
        }
        *p = 0;
        Dbg_TextAppend(buffer, text);
        if (out_size) *out_size = 4;
        return 0;
    }
    if (size == 0) size = area.size;
    char text[2 * RegFmt_TextMax] = {};
    DisasmLineArg arg{s, names, nullptr, text + sizeof text - 1};
    int r =
        s->ops.Disassemble(s, address, size, bytes, out_size, text, reinterpret_cast<void *>(&Dbg_DisasmSymbol), &arg);
    if (r) return r;
    // Lower-casing stops at the first symbol, since names must keep their case: LDR r0,Foo becomes
    // ldr r0,Foo. Without a symbol the whole line is converted.
    char *stop = arg.first_symbol ? arg.first_symbol : text + std::strlen(text);
    for (char *c = text; c < stop && *c; ++c) *c = char(std::tolower((unsigned char)*c));
    Dbg_TextAppend(buffer, text);
    return 0;
}
