// The module-type table, the required-operation check, the dispatchers of
// optional operations, 8-byte value helpers and disassembly lines; and a
// basic module (registers read raw and written back on flush, the live
// frame only) that stands for the Ossia processor until its module is built.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "dbg/breakpoints.h"
#include "dbg/low_symbols.h"
#include "dbg/memory.h"
#include "dbg/regfmt.h"
#include "dbg/toolbox.h"
#include "dbg/zel_module.h"
#include "runtime/softfp.h"
#include "runtime/strutil.h"

// Picks a processor module by type name, fills the operation table of a ProcessorState, and routes
// calls through that table. Dbg_OssiaModuleInit goes through open_module, which attaches a
// BasicRegisters cache to the state, reads the registers raw and then installs the operations.
// Those operations share the cache: a refresh fills it, a flush writes it back, and a register
// write marks it stale. The Dbg_ dispatchers call required operations directly and answer with an
// error code for optional ones that are not set. Dbg_DisassembleLine builds one line of text, with
// Dbg_DisasmSymbol as the callback that puts symbol names into it.
const ModuleTypeRow ModuleTypeTable[] = {
    {"ZEL", Dbg_ZelModuleInit},
    {"Ossia", Dbg_OssiaModuleInit},
    {"", nullptr},
};

// Case is ignored, so "zel" finds the "ZEL" row. The row with the empty name ends the loop before
// it is compared, so an empty or unknown type gives nullptr, as a null one does.
ProcessorInit Dbg_FindModuleHandler(const char *type) {
    if (!type) return nullptr;
    for (const ModuleTypeRow *row = ModuleTypeTable; row->type[0]; ++row)
        if (zel::text_compare_nocase(row->type, type) == 0) return row->init;
    return nullptr;
}

// Passes or fails the table as a whole, without telling which entry is null. The dispatchers for
// required operations do not test their pointers, so they rely on this check having passed.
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
    // Ties this list to the declared count: a new required operation must be added in both places
    // or the build stops.
    static_assert(std::size(present) == ProcessorOps_RequiredCount);
    for (bool p : present)
        if (!p) return ErrMess_DeviceNotFound;
    return 0;
}

namespace {

// QEV register masks: bits 0-14 r0-r14, 16 pc, 17 cpsr, 18 spsr.
constexpr uint32_t mask_regs_status = 0x27FFF;
// The pc is moved by a separate call because its bit lies below the cpsr bit. One combined
// transfer in bit order would put pc in word 15 and status in word 16, the reverse of the
// BasicRegisters layout.
constexpr uint32_t mask_pc = 0x10000;
constexpr uint32_t mask_mode_regs = 0x77FFF;  // r0-r14, pc, cpsr, spsr in mode-register order

// Words 0-14 r0-r14, 15 status, 16 pc.
struct BasicRegisters : ProcessorModuleData {
    uint32_t word[17] = {};
    // False means that word[] must be read again before use; RefreshRegisters sets it and
    // InvalidateRegisters clears it.
    bool valid = false;
};

// The cast is unchecked, so module_data must already hold a BasicRegisters, which open_module
// arranges before anything else runs.
BasicRegisters &regs(ProcessorState *s) { return *static_cast<BasicRegisters *>(s->module_data.get()); }

// Calls the raw read directly rather than through s->ops, because open_module runs it before
// install has filled the table.
void read_raw(ProcessorState *s) {
    BasicRegisters &r = regs(s);
    Dbg_QEVCPUReadRaw(s, QEVMode_Current, mask_regs_status, r.word);
    Dbg_QEVCPUReadRaw(s, QEVMode_Current, mask_pc, &r.word[16]);
    r.valid = true;
}

// Index 15 is pc here, 16 cpsr and 17 spsr, so from 15 upward the mask bit is the index plus one:
// index 15 gives 1 << 16 = 0x10000. This numbering differs from BasicRegisters::word, where 15 is
// status and 16 is pc. Zero marks an index out of range.
uint32_t mask_of_index(int index) {
    if (index >= 0 && index < 15) return 1u << index;
    if (index == 15) return 0x10000;
    if (index == 16) return 0x20000;
    if (index == 17) return 0x40000;
    return 0;
}

const ModeTableRow zel_modes[] = {
    {"USR26", 0x00}, {"FIQ26", 0x01}, {"IRQ26", 0x02}, {"SVC26", 0x03}, {"USR32", 0x10}, {"FIQ32", 0x11},
    {"IRQ32", 0x12}, {"SVC32", 0x13}, {"ABT32", 0x17}, {"UND32", 0x1B}, {"SYS32", 0x1F},
};

int not_implemented() { return ErrMess_NotImplemented; }

// Sets the required operations plus AbandonCalls. The floating-point and coprocessor entries are
// not assigned here, and their dispatchers test for null.
void install(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.Disassemble = [](ProcessorState *, uint32_t, int, const void *, int *, char *, void *, void *) {
        return not_implemented();
    };
    // This operation and the next three use the cache without looking at valid, so the caller must
    // have refreshed it first.
    o.CurrentPC = [](ProcessorState *s) { return regs(s).word[16]; };
    o.StackPointer = [](ProcessorState *s) { return regs(s).word[13]; };
    // Changes the cached word alone; the target sees it at the next FlushRegisters. A refresh that
    // rereads the registers before that flush replaces it.
    o.SetStackPointer = [](ProcessorState *s, uint32_t v) { regs(s).word[13] = v; };
    o.IsLiveStackAddress = [](ProcessorState *s, uint32_t a) { return a >= regs(s).word[13] ? 1 : 0; };
    o.RegisterBaseType = [](int n) -> BaseType { return n >= 16 && n <= 23 ? 12 : 8; };
    // Bit 5 of the status word selects 16-bit instructions. A status of 0x30 gives 16 and 0x10
    // gives 32.
    o.InstructionWidth = [](ProcessorState *s) {
        if (!regs(s).valid) s->ops.RefreshRegisters(s, 0);
        return regs(s).word[15] & 0x20 ? 16 : 32;
    };
    o.RefreshRegisters = [](ProcessorState *s, int all) {
        BasicRegisters &r = regs(s);
        // A nonzero all forces a reread even when the cache is valid, which overwrites changes not
        // yet flushed.
        if (!all && r.valid) return 0;
        Dbg_QEVCPURead(s, QEVMode_Current, mask_regs_status, r.word);
        Dbg_QEVCPURead(s, QEVMode_Current, mask_pc, &r.word[16]);
        r.valid = true;
        return 0;
    };
    o.FlushRegisters = [](ProcessorState *s) {
        BasicRegisters &r = regs(s);
        // A stale cache must not reach the target, so nothing is written then. A valid one is
        // written in full, changed or not, and stays valid.
        if (!r.valid) return 0;
        Dbg_QEVCPUWrite(s, QEVMode_Current, mask_regs_status, r.word);
        Dbg_QEVCPUWrite(s, QEVMode_Current, mask_pc, &r.word[16]);
        return 0;
    };
    o.InvalidateRegisters = [](ProcessorState *s) {
        regs(s).valid = false;
        return 0;
    };
    // The mask has 18 bits set, r0-r14 with pc, cpsr and spsr, so out needs room for 18 words.
    o.ReadModeRegisters = [](ProcessorState *s, uint32_t *out, uint32_t mode, uint32_t) {
        return Dbg_QEVCPURead(s, mode, mask_mode_regs, out);
    };
    o.WriteRegister = [](ProcessorState *s, int index, const uint32_t *value, uint32_t mode) {
        uint32_t mask = mask_of_index(index);
        // The cast to int keeps both return statements of the lambda at one type, which its
        // deduced return type requires.
        if (!mask) return int(ErrMess_BadReg);
        int answer = Dbg_QEVCPUWrite(s, mode, mask, value);
        // The cache holds the current mode's registers; reread them next time.
        if (answer == 0) regs(s).valid = false;
        return answer;
    };
    o.WriteCurrentRegister = [](ProcessorState *s, int index, const uint32_t *value) {
        return s->ops.WriteRegister(s, index, value, QEVMode_Current);
    };
    // Looks the name up among the processor modes, ignoring case, and returns the mode number:
    // "svc32" gives 0x13. A null name, or one not in zel_modes, gives -1.
    o.RegisterIndex = [](ProcessorState *, const char *name) -> int32_t {
        for (const auto &m : zel_modes)
            if (name && zel::text_compare_nocase(m.name, name) == 0) return int32_t(m.number);
        return -1;
    };
    o.CurrentMode = [](ProcessorState *s) {
        if (!regs(s).valid) s->ops.RefreshRegisters(s, 0);
        // The mode is the low five bits of status: 0x600000D3 & 0x1F is 0x13, the SVC32 row of
        // zel_modes.
        return regs(s).word[15] & 0x1F;
    };
    o.RegisterNames = [](ProcessorState *, const RegisterDesc **, int *, const char *, uint32_t, uint32_t) {
        return not_implemented();
    };
    o.ModeTable = [](ProcessorState *, const ModeTableRow **out, int *count) {
        *out = zel_modes;
        *count = int(std::size(zel_modes));
        return 0;
    };
    o.result_register = 0;

    // The live frame only: no unwinding yet.
    o.ClearFrameWords = [](ProcessorState *, FrameRecord *f) { f->words[0] = f->words[1] = 0; };
    o.CopyFrame = [](ProcessorState *, FrameRecord *to, const FrameRecord *from) { *to = *from; };
    o.SameFrame = [](ProcessorState *, const FrameRecord *a, const FrameRecord *b) {
        return a->words[0] == b->words[0] && a->words[1] == b->words[1] ? 1 : 0;
    };
    // The unsigned sum wraps modulo 2^32, so negative offsets work: words[0] 0x1000 with offset -4
    // gives 0xFFC.
    o.FrameOffsetAddress = [](ProcessorState *, const FrameRecord *f, int32_t offset) {
        return f->words[0] + uint32_t(offset);
    };
    o.BeginUnwind = [](ProcessorState *, FrameRecord *) {};
    o.UnwindToFrame = [](ProcessorState *, FrameRecord *) {};
    // A stack walk ends at the live frame, since asking for its caller reports the stack base at
    // once.
    o.CallerFrame = [](ProcessorState *, const FrameRecord *, FrameRecord *) { return int(ErrMess_AtStackBase); };
    // Accepts base 0 and r0-r15 alone. Number 15 reaches the pc through mask_of_index, and the
    // write then makes the cache stale.
    o.FrameRegisterValue = [](ProcessorState *s, int n, uint32_t base, BaseType, const uint32_t *value8) {
        if (base != 0 || n < 0 || n > 15) return not_implemented();
        return s->ops.WriteCurrentRegister(s, n == 15 ? 15 : n, value8);
    };
    o.FrameRegisterWord = [](ProcessorState *s, uint32_t *out, int n, uint32_t) {
        // Rereads the target only when the cache is stale. Register 15 comes from word[16],
        // because word[15] holds status; numbers outside 0-15 give 0.
        s->ops.RefreshRegisters(s, 0);
        *out = n >= 0 && n < 15 ? regs(s).word[n] : n == 15 ? regs(s).word[16] : 0;
    };
    o.FrameRegisterSlot = [](ProcessorState *, void *out, int, uint32_t) { std::memset(out, 0, 16); };
    // Fills two words, the register and a zero upper half, so out must have room for both.
    o.ReadFrameRegister = [](ProcessorState *s, uint32_t *out, int n, uint32_t base) {
        if (n < 0 || n > 15) return int(ErrMess_NoFP);
        s->ops.FrameRegisterWord(s, out, n, base);
        out[1] = 0;
        return 0;
    };
    o.SavedRegisterSlot = [](ProcessorState *, const FrameRecord *, int, uint32_t *) { return 0; };
    o.SetReturnPoint = [](ProcessorState *, const FrameRecord *, void **) { return not_implemented(); };
    o.AbandonCalls = [](ProcessorState *) { return 0; };  // it makes no calls
}

// Returns ErrMess_OutOfStore before the state is touched if the allocation fails. The data must be
// attached before read_raw, which reaches it through regs().
int open_module(ProcessorState *s, const char *prefix, uint32_t kind) {
    auto *data = new (std::nothrow) BasicRegisters;
    if (!data) return ErrMess_OutOfStore;
    s->module_data.reset(data);
    read_raw(s);
    Zel_NameProcessor(s, prefix, kind);
    s->kind_tag = kind;
    s->module_capabilities = 0;
    install(s);
    return 0;
}

}  // namespace

int Dbg_OssiaModuleInit(ProcessorState *state) { return open_module(state, "osa", Dbg_KindOssia); }

// Dispatchers.

int Dbg_ExtendedToDouble(ProcessorState *s, void *out, const void *extended) {
    return s->ops.ExtendedToDouble ? s->ops.ExtendedToDouble(s, out, extended) : ErrMess_NoFP;
}
int Dbg_ReadFPRegisters(ProcessorState *s, void *out) {
    return s->ops.ReadFPRegisters ? s->ops.ReadFPRegisters(s, out) : ErrMess_NoFP;
}
int Dbg_FPRegisterNames(ProcessorState *s, const RegisterDesc **table, int *count, const char *view) {
    return s->ops.FPRegisterNames ? s->ops.FPRegisterNames(s, table, count, view) : ErrMess_NoFP;
}
int Dbg_ReadModeRegisters(ProcessorState *s, uint32_t *out, uint32_t mode, uint32_t reference_mode) {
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
void Dbg_AssignValue8(uint32_t *destination, const uint32_t *source) { Dbg_CopyValue8(source, destination); }

// soft[0] is the high word, while pair takes the host's own 64-bit byte order. For 1.0, soft is
// {0x3FF00000, 0}; on a little-endian host pair becomes {0, 0x3FF00000}. Dbg_Value8ToSoft is the
// exact inverse.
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

struct DisasmLineArg {
    ProcessorState *processor;
    DisasmNameFn names;
    // Where the first symbol text starts, or null if there is none; Dbg_DisassembleLine stops
    // lowercasing there.
    char *first_symbol;
    char *end;  // the terminator's place
};

// Text that does not fit is cut off at limit. The terminator may land on limit itself, so that
// byte must belong to the buffer. The result points at the terminator, ready for the next append.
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

// Takes an unsigned char because the cctype functions are undefined for negative values other than
// EOF.
bool shown_as_itself(unsigned char c) { return std::isalnum(c) || std::ispunct(c) || c == ' '; }

}  // namespace

char *Dbg_AppendHex(char *position, char *limit, uint32_t value) {
    return append_format(position, limit, "%#lx", value);
}

// Called back with the current end of the text and returns the new end; returning position
// unchanged adds nothing. The argument must be the DisasmLineArg of the line being built.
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
        // An address exactly on a symbol shows the name alone. With main at 0x8000, address 0x8010
        // becomes "0x8010  ; (main + 0x10)".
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
        // For kind 1 with a third of 4, the word stored at the address is shown too. If it cannot
        // be read, the note is left out and the address text stands.
        if (kind == 1 && third == 4 && Dbg_ReadWords(s, &word, second, 1) == 0) {
            SymbolOffset loaded{};
            Dbg_AddressToSymbolOffset(s, word, &loaded, &symbol_kind, 0);
            // A word less than four bytes past a symbol is shown by name: 0x8002 with main at
            // 0x8000 gives " ; = #main+0x2". Anything else is shown as eight hex digits.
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
    // Both markers are two characters wide, so lines with and without a breakpoint stay aligned.
    // The marker goes in first and remains there even if Disassemble fails.
    Dbg_TextAppend(buffer, Dbg_FindPoint(s, address) ? "* " : "  ");
    const AreaInfo *area = image ? Dbg_AreaAtAddress(image, address) : nullptr;
    if (!area && size == 0) size = 4;
    // Areas whose name begins with these ten characters hold data, so the word is shown as dcd and
    // never reaches Disassemble.
    if (area && area->name && std::strncmp(area->name, "x$litpool$", 10) == 0) {
        uint32_t raw;
        // memcpy puts no alignment demand on bytes, of which four must be readable.
        std::memcpy(&raw, bytes, 4);
        char text[32];
        char *p = append_format(text, text + sizeof text - 1, "dcd      0x%.8lx  ", Dbg_TargetWord(s, raw));
        // The characters follow memory order, whatever Dbg_TargetWord does to the word. The prefix
        // takes 21 characters, so these four and the terminator reach 26 of the 32 bytes; the loop
        // has no limit check of its own.
        for (int i = 0; i < 4; ++i) {
            unsigned char c = static_cast<const unsigned char *>(bytes)[i];
            *p++ = shown_as_itself(c) ? char(c) : '.';
        }
        *p = 0;
        Dbg_TextAppend(buffer, text);
        if (out_size) *out_size = 4;
        return 0;
    }
    if (size == 0) size = area ? area->size : 4;
    char text[2 * RegFmt_TextMax] = {};
    DisasmLineArg arg{s, names, nullptr, text + sizeof text - 1};
    int r =
        s->ops.Disassemble(s, address, size, bytes, out_size, text, reinterpret_cast<void *>(&Dbg_DisasmSymbol), &arg);
    if (r) return r;
    // Mnemonic and operands before the first symbol are lowercased, while everything from the
    // symbol on keeps its case, as symbol names must: "BL Main" becomes "bl Main".
    char *stop = arg.first_symbol ? arg.first_symbol : text + std::strlen(text);
    for (char *c = text; c < stop && *c; ++c) *c = char(std::tolower((unsigned char)*c));
    Dbg_TextAppend(buffer, text);
    return 0;
}
