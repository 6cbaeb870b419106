// The module-type table, the required-operation check, the dispatchers of
// optional operations, 8-byte value helpers and disassembly lines.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "dbg/run/breakpoints.h"
#include "dbg/image/low_symbols.h"
#include "dbg/target/memory.h"
#include "dbg/run/regfmt.h"
#include "dbg/target/toolbox.h"
#include "dbg/module/zel_module.h"
#include "runtime/softfp.h"
#include "runtime/strutil.h"

// Connects the general debugger with whichever processor module serves a target: it finds the
// module by type name, checks that it filled the operations it must have, and passes calls on
// through its table. Required operations are called directly, so Dbg_CheckRequiredOps has to
// succeed first, while optional ones are tested at each call and answered with an error when
// absent. It also converts 8-byte values and composes disassembly lines, for which the module's
// disassembler calls back into Dbg_DisasmSymbol with a DisasmLineArg that both sides of the line
// share.
const ModuleTypeRow ModuleTypeTable[] = {
    {"ZEL", Dbg_ZelModuleInit},
    {"Ossia", Dbg_OssiaModuleInit},
    {"", nullptr},
};

ProcessorInit Dbg_FindModuleHandler(const char *type) {
    if (!type) return nullptr;
    // The row with the empty type name ends the table, so new rows must go before it.
    for (const ModuleTypeRow *row = ModuleTypeTable; row->type[0]; ++row)
        if (zel::text_compare_nocase(row->type, type) == 0) return row->init;
    return nullptr;
}

// Tests only the operations that are called without a check. A module may leave out others, such
// as floating point or coprocessors.
int Dbg_CheckRequiredOps(const ProcessorOps &o) {
    const bool present[] = {
        o.Disassemble != nullptr,
        o.CurrentPC != nullptr,
        o.StackPointer != nullptr,
        o.SetStackPointer != nullptr,
        o.IsLiveStackAddress != nullptr,
        o.RegisterBaseType != nullptr,
        o.InstructionWidth != nullptr,
        o.RefreshRegisters != nullptr,
        o.FlushRegisters != nullptr,
        o.InvalidateRegisters != nullptr,
        o.ReadModeRegisters != nullptr,
        o.WriteRegister != nullptr,
        o.WriteCurrentRegister != nullptr,
        o.RegisterIndex != nullptr,
        o.CurrentMode != nullptr,
        o.RegisterNames != nullptr,
        o.ModeTable != nullptr,
        o.ClearFrameWords != nullptr,
        o.CopyFrame != nullptr,
        o.SameFrame != nullptr,
        o.FrameOffsetAddress != nullptr,
        o.BeginUnwind != nullptr,
        o.UnwindToFrame != nullptr,
        o.CallerFrame != nullptr,
        o.FrameRegisterValue != nullptr,
        o.FrameRegisterWord != nullptr,
        o.FrameRegisterSlot != nullptr,
        o.ReadFrameRegister != nullptr,
        o.SavedRegisterSlot != nullptr,
        o.SetReturnPoint != nullptr,
    };
    // Breaks the build when the list above and the declared number of required operations differ.
    static_assert(std::size(present) == ProcessorOps_RequiredCount);
    for (bool p : present)
        if (!p) return ErrMess_DeviceNotFound;
    return 0;
}

// Dispatchers.

int Dbg_ExtendedToDouble(ProcessorState *s, void *out, const void *extended) {
    // The pattern of the optional operations: a module that leaves the pointer null makes the call
    // fail with an error code instead of a jump through null.
    return s->ops.ExtendedToDouble ? s->ops.ExtendedToDouble(s, out, extended) : ErrMess_NoFP;
}
int Dbg_ReadFPRegisters(ProcessorState *s, void *out) {
    return s->ops.ReadFPRegisters ? s->ops.ReadFPRegisters(s, out) : ErrMess_NoFP;
}
int Dbg_FPRegisterNames(ProcessorState *s, const RegisterDesc **table, int *count, const char *view) {
    return s->ops.FPRegisterNames ? s->ops.FPRegisterNames(s, table, count, view) : ErrMess_NoFP;
}
int Dbg_ReadModeRegisters(ProcessorState *s, uint32_t *out, uint32_t mode, uint32_t reference_mode) {
    // Called without a test, as are the other required operations, because Dbg_CheckRequiredOps
    // covers them.
    return s->ops.ReadModeRegisters(s, out, mode, reference_mode);
}
int Dbg_WriteRegister(ProcessorState *s, int index, const uint32_t *value, uint32_t mode) {
    return s->ops.WriteRegister(s, index, value, mode);
}
int Dbg_RegisterNames(ProcessorState *s, const RegisterDesc **table, int *count, const char *view, uint32_t mode,
                      uint32_t reference_mode) {
    return s->ops.RegisterNames(s, table, count, view, mode, reference_mode);
}
int Dbg_ModeTable(ProcessorState *s, const ModeTableRow **table, int *count) {
    return s->ops.ModeTable(s, table, count);
}
int32_t Dbg_RegisterIndex(ProcessorState *s, const char *name) { return s->ops.RegisterIndex(s, name); }
uint32_t Dbg_CurrentMode(ProcessorState *s) { return s->ops.CurrentMode(s); }
int Dbg_InstructionWidth(ProcessorState *s) { return s->ops.InstructionWidth(s); }
int Dbg_DescribeCoprocessor(ProcessorState *s, int cp, const void *description) {
    return s->ops.DescribeCoprocessor ? s->ops.DescribeCoprocessor(s, cp, description) : ErrMess_CoProUnknown;
}
int Dbg_ReadCoprocessor(ProcessorState *s, uint32_t *out, int cp) {
    return s->ops.ReadCoprocessor ? s->ops.ReadCoprocessor(s, out, cp) : ErrMess_CoProUnknown;
}
int Dbg_WriteCoprocessorRegister(ProcessorState *s, int index, const uint32_t *value, int cp) {
    return s->ops.WriteCoprocessorRegister ? s->ops.WriteCoprocessorRegister(s, index, value, cp)
                                           : ErrMess_CoProUnknown;
}
int Dbg_CoprocessorDescription(ProcessorState *s, const RegisterDesc **table, int *count, const char *view, int cp) {
    return s->ops.CoprocessorDescription ? s->ops.CoprocessorDescription(s, table, count, view, cp)
                                         : ErrMess_CoProUnknown;
}
int Dbg_SetCoprocessorFormat(ProcessorState *s, int cp, int index, const void *fields) {
    return s->ops.SetCoprocessorFormat ? s->ops.SetCoprocessorFormat(s, cp, index, fields) : ErrMess_CoProUnknown;
}

// 8-byte values.

void Dbg_CopyValue8(const uint32_t *source, uint32_t *destination) {
    destination[0] = source[0];
    destination[1] = source[1];
}
// Same copy with the destination first; mind the order when replacing one by the other.
void Dbg_AssignValue8(uint32_t *destination, const uint32_t *source) { Dbg_CopyValue8(source, destination); }

// The soft form has the high word first, the pair is a double in the host's own byte order. 1.0 is
// {0x3FF00000, 0} in soft form; on a little-endian host the pair becomes {0, 0x3FF00000}. Building
// a 64-bit number and copying its bytes is right for either order.
void Dbg_Value8FromSoft(uint32_t *pair, const uint32_t soft[2]) {
    const uint64_t bits = uint64_t(soft[0]) << 32 | soft[1];
    std::memcpy(pair, &bits, 8);
}
void Dbg_Value8ToSoft(uint32_t soft[2], const uint32_t *pair) {
    uint64_t bits;
    std::memcpy(&bits, pair, 8);
    soft[0] = uint32_t(bits >> 32);
    soft[1] = uint32_t(bits);
}

// The soft library does the conversion, so the result does not depend on the host's floating
// point.
void Dbg_SingleToDouble(const uint32_t *single, uint32_t *out) {
    zel::softfp_double d{};
    zel::softfp_stod(single, &d);
    Dbg_Value8FromSoft(out, d.word);
}
void Dbg_DoubleToSingle(uint32_t *out, const uint32_t *value) {
    zel::softfp_double d{};
    Dbg_Value8ToSoft(d.word, value);
    zel::softfp_dtos(&d, out);
}

// One disassembly line.

namespace {

// Passed through the module's disassembler as an untyped pointer and handed back to
// Dbg_DisasmSymbol. first_symbol is null until something is inserted, and then marks where
// lower-casing must end.
struct DisasmLineArg {
    ProcessorState *processor;
    DisasmNameFn names;
    char *first_symbol;
    char *end;  // the terminator's place
};

// Cuts the text at limit, where the terminator then goes, so limit must itself be a writable byte.
// Returns the new end, ready for the next append.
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

// Takes an unsigned char because the ctype functions are undefined for negative values other than
// EOF.
bool shown_as_itself(unsigned char c) { return std::isalnum(c) || std::ispunct(c) || c == ' '; }

}  // namespace

char *Dbg_AppendHex(char *position, char *limit, uint32_t value) {
    return append_format(position, limit, "%#lx", value);
}

// Writes the text for one operand at position and returns the new end; returning position
// unchanged leaves the operand to the disassembler. The kind selects what second, third and value
// mean.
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
        // An exact hit gives the name alone. Otherwise the address comes first and the symbol
        // follows as a remark, such as 0x8010  ; (main + 0x10).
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
        // For kind 1 with a size of 4 the word at the address is shown too. If it cannot be read,
        // the line ends with the address.
        if (kind == 1 && third == 4 && Dbg_ReadWords(s, &word, second, 1) == 0) {
            SymbolOffset loaded{};
            Dbg_AddressToSymbolOffset(s, word, &loaded, &symbol_kind, 0);
            // A word up to 3 bytes past a symbol is taken as a reference to it: 0x8001 with main
            // at 0x8000 gives main+0x1. Anything farther is shown as a plain number.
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
    // The mark is appended before anything can fail, so on an error the buffer still holds these
    // two characters.
    Dbg_TextAppend(buffer, Dbg_FindPoint(s, address) ? "* " : "  ");
    // Without an image the default area has size 4 and no name, which rules out the literal-pool
    // branch.
    const AreaInfo area = image ? Dbg_AreaAtAddress(image, address) : AreaInfo{4, 0, nullptr};
    if (area.name && std::strncmp(area.name, "x$litpool$", 10) == 0) {
        char text[32];
        // The number takes 21 characters and the four bytes bring it to 25, so 32 is enough even
        // though the loop below does not check the limit.
        char *p = append_format(text, text + sizeof text - 1, "dcd      0x%.8lx  ", Dbg_LoadTargetWord(s, bytes));
        // The bytes appear in memory order, whatever the target's byte order made of the word: 41
        // 62 00 31 shows as Ab.1.
        for (int i = 0; i < 4; ++i) {
            unsigned char c = static_cast<const unsigned char *>(bytes)[i];
            *p++ = shown_as_itself(c) ? char(c) : '.';
        }
        *p = 0;
        Dbg_TextAppend(buffer, text);
        if (out_size) *out_size = 4;
        return 0;
    }
    // A size of 0 means that the caller leaves the choice to the area.
    if (size == 0) size = area.size;
    char text[2 * RegFmt_TextMax] = {};
    // The last byte of text is kept for the terminator. The callback's pointers lead into this
    // same buffer, so it must not move before the lower-casing is done.
    DisasmLineArg arg{s, names, nullptr, text + sizeof text - 1};
    int r =
        s->ops.Disassemble(s, address, size, bytes, out_size, text, reinterpret_cast<void *>(&Dbg_DisasmSymbol), &arg);
    if (r) return r;
    // Mnemonics and registers before the first symbol are lowered, while everything from the
    // symbol on keeps its case. Without a symbol the whole line is lowered.
    char *stop = arg.first_symbol ? arg.first_symbol : text + std::strlen(text);
    for (char *c = text; c < stop && *c; ++c) *c = char(std::tolower((unsigned char)*c));
    Dbg_TextAppend(buffer, text);
    return 0;
}
