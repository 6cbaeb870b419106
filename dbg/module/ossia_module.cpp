// The Ossia DSP coprocessor module: registers in banks read and written
// with the bank as the QEV mode, register views for the debuggers, the
// live frame only (the Ossia has no stack), breakpoint stops and single
// steps done by the target.
//
// How the views read the banks (the words' other bits are the
// coprocessor's and are shown as read):
//   bank 2, word n / 4, byte n % 4: general register n's state: bit 0 the
//     high half is empty, bit 1 the low half is empty, bit 2 renamed,
//     bits 7-4 the register it stands for;
//   bank 3: the reorder-buffer entries' states; bank 4: their values, which
//     are also the output entries' values; bank 4 words 0-3 bits 31-24:
//     the top bits of accumulators a0-a3;
//   bank 5: word 0 bits 7-0 which output entries hold a value and bits
//     18-16 whether ux, uy, uz hold one; word 1 the hold latch; words 2-4
//     ux, uy, uz.
#include <cstring>
#include <iterator>
#include <new>
#include <set>

#include "dbg/module/modules.h"
#include "dbg/run/breakpoints.h"
#include "dbg/module/disasm.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/run/memory.h"
#include "dbg/run/regfmt.h"
#include "dbg/run/values.h"
#include "dbg/module/zel_module.h"
#include "runtime/strutil.h"

namespace {

// Keeps a cached copy of the coprocessor's register banks for each processor and builds from it
// the views, variables, frames, stops and steps the debugger asks for. Dbg_OssiaModuleInit creates
// the copy and fills the processor's operation table with the functions here, so control arrives
// mostly through those pointers. Cached reads pass through refresh_bank and refresh_bank0, which
// fetch what is not marked valid; a register write goes to the target first and into the copy once
// accepted. prepare_step and stop_handler work as a pair around a run: the first lifts a
// breakpoint under the pc, the second drops the stale copy and puts the breakpoint back.
constexpr int bank_count = 7;  // cached banks; bank 7 is read directly
// Each start is the previous start plus the previous size: bank 2 begins at 3 + 16 = 19, and bank
// 6 ends at 47 + 12 = 59, where the valid marks begin. Changing a size moves all later starts and
// the indexes of the marks.
constexpr int bank_first[bank_count] = {0, 3, 19, 23, 31, 39, 47};
constexpr int bank_size[bank_count + 1] = {3, 16, 4, 8, 8, 8, 12, 4};
// One bit for each register of the bank, so 4 words give 0xF and 12 give 0xFFF. The last entry
// belongs to bank 7, which has a size and a mask but no place in the cache.
constexpr uint32_t bank_mask[bank_count + 1] = {0x7, 0xFFFF, 0xF, 0xFF, 0xFF, 0xFF, 0xFFF, 0xF};
// Without these bits a small number is a view: mode 3 is the ROB view, while 0xF03 is bank 3.
constexpr uint32_t bank_marked = 0xF00;  // a mode with any of these bits names a bank in bits 7-0

// Module record: banks 0-6 (words 0-58), then the valid marks.
struct OssiaModule : ProcessorModuleData {
    uint32_t word[63] = {};
    // Bit b tells that the cached words of bank b are current. Bank 0 is judged by pc_valid and
    // status_valid instead, because its words can go stale separately.
    uint32_t &valid_banks() { return word[59]; }
    uint32_t &pc_valid() { return word[60]; }
    uint32_t &status_valid() { return word[61]; }
    // Bit b forces bank b to be read again at its next use even when its valid bit is set; a
    // successful read clears it.
    uint32_t &marked_banks() { return word[62]; }
    // Takes 0 to 6 only, since bank_first has no entry for bank 7.
    uint32_t *bank(int b) { return &word[bank_first[b]]; }
    uint32_t &status() { return word[1]; }
    uint32_t &pc() { return word[2]; }
};

// The cast is unchecked: s must have been set up by Dbg_OssiaModuleInit, which puts an OssiaModule
// into module_data.
OssiaModule &rec(ProcessorState *s) { return *static_cast<OssiaModule *>(s->module_data.get()); }

// Bank 0: only the stale ones of the status and the pc.
int refresh_bank0(ProcessorState *s) {
    OssiaModule &m = rec(s);
    int r = 0;
    // The mask selects registers, 0x2 the status and 0x4 the pc, and the chosen words arrive
    // packed from the given address on. With 0x6 one read fills word[1] and word[2]; with 0x4
    // alone the destination must be word[2]. The id in word[0] is not fetched here, as the
    // initialiser has already read it.
    if (!m.pc_valid() && !m.status_valid()) r = Dbg_QEVCPURead(s, 0, 0x6, &m.word[1]);
    else if (!m.status_valid()) r = Dbg_QEVCPURead(s, 0, 0x2, &m.word[1]);
    else if (!m.pc_valid()) r = Dbg_QEVCPURead(s, 0, 0x4, &m.word[2]);
    // The marks are set only after a good read, so a failure leaves the stale words stale and the
    // next use tries again.
    if (r) return r;
    m.pc_valid() = m.status_valid() = 1;
    m.valid_banks() |= 1;
    return 0;
}

// Makes bank b current, with a target read only if needed. b must be 0 to 6, as the result lands
// in the cache.
int refresh_bank(ProcessorState *s, int b) {
    OssiaModule &m = rec(s);
    if (b == 0) return refresh_bank0(s);
    // The cache answers only when the bank is valid and not marked; either condition alone leads
    // to a read.
    if ((m.valid_banks() >> b & 1) && !(m.marked_banks() >> b & 1)) return 0;
    if (int r = Dbg_QEVCPURead(s, uint32_t(b), bank_mask[b], m.bank(b))) return r;
    m.valid_banks() |= 1u << b;
    m.marked_banks() &= ~(1u << b);
    return 0;
}

// Stops at the first bank that fails and returns its error; the banks read before it stay valid.
int refresh_banks(ProcessorState *s, std::initializer_list<int> banks) {
    for (int b : banks)
        if (int r = refresh_bank(s, b)) return r;
    return 0;
}

// Clears the marks but not the words, so pc() and status() still give the old values until the
// next refresh. The id word survives for the same reason.
void invalidate(ProcessorState *s) {
    OssiaModule &m = rec(s);
    m.valid_banks() = m.pc_valid() = m.status_valid() = 0;
}

// With all set, the cached words count as stale and are fetched again; otherwise only the missing
// banks are. Banks 3 and 5 are left out and are read when the ROB or FIFO view first needs them.
int refresh(ProcessorState *s, int all) {
    if (all) invalidate(s);
    return refresh_banks(s, {0, 1, 2, 4, 6});
}

// Views: the module's modes.
enum : uint32_t { View_Special = 0, View_Registers = 1, View_ROB = 3, View_FIFO = 5, View_Loop = 6, View_Stats = 7 };

// The numbers are the modes that read_mode_registers and register_names switch on, so the three
// must change together.
const ModeTableRow views[] = {{"Registers", View_Registers}, {"Special", View_Special}, {"ROB", View_ROB},
                              {"FIFO", View_FIFO},           {"Loop", View_Loop},       {"Statistics", View_Stats}};

// QEVMode_Current stands for the general registers, the same view that the CurrentMode operation
// reports.
uint32_t view_of(uint32_t mode) { return mode == QEVMode_Current ? View_Registers : mode; }

// Fills out in the order and sizes of the rows that register_names gives for the same view. The
// caller's buffer must hold the whole view: 34 words for Registers, 19 for ROB, 17 for FIFO, 12
// for Loop.
int read_mode_registers(ProcessorState *s, uint32_t *out, uint32_t mode, uint32_t) {
    OssiaModule &m = rec(s);
    if (mode & bank_marked) {
        // Callers give room for 16 words whatever the bank holds.
        if ((mode & 0xFF) > 7) return ErrMess_BadMode;
        // A bank asked for by number comes straight from the target and neither uses nor fills the
        // cache.
        return Dbg_QEVCPURead(s, mode & 0xFF, 0xFFFF, out);
    }
    switch (view_of(mode)) {
    case View_Special:
        if (int r = refresh_bank0(s)) return r;
        std::memcpy(out, m.bank(0), 3 * 4);
        return 0;
    case View_Registers: {
        if (int r = refresh_banks(s, {0, 1, 2, 4})) return r;
        // Two words for each register: word 0 is its state, rearranged for the layouts, and word 1
        // its 32-bit value. Bit 26 means high half empty, 25 low half empty, 24 renamed, and bits
        // 19-16 hold the register it stands for.
        for (int n = 0; n < 16; ++n) {
            // Four state bytes share a word, so register 5 is in word 1, shifted right by 8.
            const uint32_t state = m.bank(2)[n / 4] >> (8 * (n % 4)) & 0xFF;
            // A state of 0x45 has bits 0 and 2 set and a 4 in its top half, which gives 0x04000000
            // | 0x01000000 | 0x00040000 = 0x05040000: high half empty, renamed, standing for x0.
            uint32_t word0 = (state & 1) << 26 | (state >> 1 & 1) << 25 | (state >> 2 & 1) << 24 | (state >> 4) << 16;
            // An accumulator has 8 bits more than word 1 can hold; they go into bits 7-0, where
            // the accumulator layouts print them in front.
            if (n < 4) word0 |= m.bank(4)[n] >> 24;
            out[2 * n] = word0;
            out[2 * n + 1] = m.bank(1)[n];
        }
        out[32] = m.pc();
        out[33] = m.status();
        return 0;
    }
    case View_ROB:
        if (int r = refresh_banks(s, {3, 4, 5})) return r;
        for (int k = 0; k < 8; ++k) {
            out[2 * k] = m.bank(3)[k];
            out[2 * k + 1] = m.bank(4)[k];
        }
        // ux, uy and uz take one word each: the value in bits 15-0 and, in bit 16, whether it is
        // held. The flags of word 0 start at bit 16, so uy is tested with a shift of 17 and its
        // flag moved back to 16 for half_word_layout.
        for (int i = 0; i < 3; ++i) out[16 + i] = (m.bank(5)[2 + i] & 0xFFFF) | (m.bank(5)[0] >> (16 + i) & 1) << 16;
        return 0;
    case View_FIFO:
        if (int r = refresh_banks(s, {4, 5})) return r;
        for (int k = 0; k < 8; ++k) {
            // Bit 0 alone is kept, the one output_layout tests to choose between the value and
            // dashes.
            out[2 * k] = m.bank(5)[0] >> k & 1;
            out[2 * k + 1] = m.bank(4)[k];
        }
        out[16] = m.bank(5)[1];
        return 0;
    case View_Loop:
        if (int r = refresh_bank(s, 6)) return r;
        std::memcpy(out, m.bank(6), 12 * 4);
        return 0;
    // Read from the target at each request, since bank 7 has no cache.
    case View_Stats: return Dbg_QEVCPURead(s, 7, bank_mask[7], out);
    default: return ErrMess_BadMode;
    }
}

// Writes one register of a bank. Views are refused, because only a marked mode says which bank the
// index belongs to.
int write_register(ProcessorState *s, int index, const uint32_t *value, uint32_t mode) {
    if (!(mode & bank_marked)) return ErrMess_BadMode;
    const int b = int(mode & 0xFF);
    if (b > 7) return ErrMess_BadMode;
    // The limit comes from bank_size, so index 3 is refused in bank 0 but accepted in bank 1. It
    // also keeps the cache store below inside its bank.
    if (index < 0 || index >= bank_size[b]) return ErrMess_BadReg;
    // The target goes first: if it refuses the write, the cache keeps its old word and no one is
    // notified.
    if (int r = Dbg_QEVCPUWrite(s, uint32_t(b), 1u << index, value)) return r;
    OssiaModule &m = rec(s);
    // Only this word is updated and no valid mark is set. If the bank was stale it stays stale and
    // is read whole at its next use.
    if (b < bank_count) m.bank(b)[index] = *value;
    // Word 2 of bank 0 is the pc, and the debugger's context has to follow it.
    if (b == 0 && index == 2) Dbg_SetContextFromPC(s, *value);
    Dbg_NotifyValueChange(s, {0, {mode, uintptr_t(index), 0}});
    return 0;
}

// Index 0 to 15 goes to bank 1, the general registers; the marking bits are needed for
// write_register to accept the mode.
int write_current_register(ProcessorState *s, int index, const uint32_t *value) {
    return write_register(s, index, value, bank_marked | 1);
}

// Answers the number of a view, not of a register: "rob" in any case gives 3. An unknown or null
// name gives -1.
int32_t register_index(ProcessorState *, const char *name) {
    if (!name) return -1;
    for (const ModeTableRow &v : views)
        if (zel::text_compare_nocase(v.name, name) == 0) return int32_t(v.number);
    return -1;
}

// Layouts.

constexpr RegFieldDesc lit(const char *t) { return {t, RegOp_Literal, 0, 0, 0, 0}; }
constexpr RegFieldDesc end() { return {nullptr, RegOp_End, 0, 0, 0, 0}; }
// Opens a choice on one bit of a word. The items up to the next matching end() are used when the
// bit is set, those up to the end() after that when it is clear, so each cond needs two end()
// entries, even around an empty branch.
constexpr RegFieldDesc cond(int word, int bit) {
    return {nullptr, RegOp_If, int8_t(word), int8_t(bit), int8_t(bit), 0};
}
constexpr RegFieldDesc field(const char *f, int word, int low, int high) {
    return {f, RegOp_Field, int8_t(word), int8_t(low), int8_t(high), 0};
}
constexpr RegFieldDesc whole(const char *f, int word) { return {f, RegOp_Word, int8_t(word), 0, 31, 0}; }
constexpr RegFieldDesc case_word(const char *w, int bit) { return {w, RegOp_CaseWord, 0, int8_t(bit), int8_t(bit), 0}; }

// Register names by an 8-bit field; numbers above 15 print nothing.
struct NameTable {
    // The field that indexes this table is 8 bits wide, so it needs all 256 entries; those above
    // 15 stay null.
    const char *names[256] = {};
    NameTable() {
        static const char *const regs[16] = {"a0", "a1", "a2", "a3", "x0", "x1", "x2", "x3",
                                             "y0", "y1", "y2", "y3", "z0", "z1", "z2", "z3"};
        for (int i = 0; i < 16; ++i) names[i] = regs[i];
    }
};
const NameTable register_names_by_number;

constexpr RegFieldDesc register_name(int low) {
    return {register_names_by_number.names, RegOp_Name, 0, int8_t(low), int8_t(low + 7), 0};
}

const RegFieldDesc word_layout[] = {whole("0x%08lx", 0), end()};
// Prints the id in four parts: 0x12345678 comes out as 12/34/567/8.
const RegFieldDesc id_layout[] = {field("%02lx", 0, 24, 31), lit("/"), field("%02lx", 0, 16, 23), lit("/"),
                                  field("%03lx", 0, 4, 15),  lit("/"), field("%1lx", 0, 0, 3),    end()};
// The nzcv letters run from bit 31 down to bit 28, as condition_passed reads them, and the seven
// letters at the end from bit 6 down to bit 0.
const RegFieldDesc status_layout[] = {
    lit("%"),
    {"nzcv", RegOp_FlagsDown, 0, 28, 31, 0},
    lit("_"),
    case_word("sn", 27),
    case_word("sz", 26),
    case_word("sc", 25),
    case_word("sv", 24),
    lit("_"),
    case_word("lv", 23),
    lit("_"),
    {"bdauhse", RegOp_FlagsDown, 0, 0, 6, 0},
    end(),
};

// Word 0 bit 24: a blank and the name of the register it stands for.
#define RENAME cond(0, 24), lit(" "), register_name(16), end(), end()

// Ten digits: bits 39-32 from word 0, then the two halves of word 1. With 0x12 and 0x3456789A it
// prints 123456789a. Each empty half becomes as many dashes as it has digits, six for the high
// one, to keep the columns in line.
const RegFieldDesc accumulator_layout[] = {
    cond(0, 26),
    lit("------"),
    end(),
    field("%02lx", 0, 0, 7),
    field("%04lx", 1, 16, 31),
    end(),
    cond(0, 25),
    lit("----"),
    end(),
    field("%04x", 1, 0, 15),
    end(),
    RENAME,
    end(),
};
const RegFieldDesc accumulator_half_layout[] = {
    cond(0, 26), lit("-- ----"),
    end(),       field("%02lx", 0, 0, 7),
    lit(" "),    field("%04lx", 1, 16, 31),
    end(),       lit(" "),
    cond(0, 25), lit("----"),
    end(),       field("%04x", 1, 0, 15),
    end(),       RENAME,
    end(),
};
const RegFieldDesc register_layout[] = {
    lit("  "), cond(0, 26), lit("----"), end(), field("%04lx", 1, 16, 31),
    end(),     cond(0, 25), lit("----"), end(), field("%04x", 1, 0, 15),
    end(),     RENAME,      end(),
};
const RegFieldDesc register_half_layout[] = {
    lit("   "), cond(0, 26), lit("----"), end(), field("%04lx", 1, 16, 31), end(),
    lit(" "),   cond(0, 25), lit("----"), end(), field("%04x", 1, 0, 15),   end(),
    RENAME,     end(),
};
#undef RENAME

// Bit 3 says whether the entry is in use and bits 15-8 which register it is for. Bit 2 adds ".l"
// to the name and drops the blank between the halves; bits 0 and 1 tell whether the high and the
// low half hold a value.
const RegFieldDesc rob_layout[] = {
    cond(0, 3),
    /* an entry */ register_name(8),
    cond(0, 2),
    lit("  "),
    end(),
    lit(".l"),
    end(),
    lit(" "),
    cond(0, 0),
    field("%04x", 1, 16, 31),
    end(),
    lit("----"),
    end(),
    cond(0, 2),
    end(),
    lit(" "),
    end(),
    cond(0, 1),
    field("%04lx", 1, 0, 15),
    end(),
    lit("----"),
    end(),
    end(),
    /* none */ lit("--    --------"),
    end(),
    end(),
};
const RegFieldDesc half_word_layout[] = {cond(0, 16), field("%04lx", 0, 0, 15), end(), lit("----"), end(), end()};
const RegFieldDesc output_layout[] = {cond(0, 0), whole("%08lx", 1), end(), lit("--------"), end(), end()};
// Only the low half can hold a value, depending on bit 16; the high half is a fixed run of dashes.
const RegFieldDesc hold_layout[] = {lit("----"), cond(0, 16), field("%04lx", 0, 0, 15), end(), lit("----"),
                                    end(),       end()};
// Each row takes three words of bank 6 and prints the third one first.
const RegFieldDesc loop_layout[] = {whole("%04lx", 2), lit(" "), whole("%08lx", 0), lit(" "), whole("%08lx", 1), end()};
const RegFieldDesc count_layout[] = {whole("%u", 0), end()};

// The layout travels as an integer, the form in which RegFmt_Convert takes its argument.
RegisterDesc row(const char *name, uint32_t flags, uint32_t number, uint32_t size, const RegFieldDesc *layout) {
    return {name, flags, number, size, RegFmt_Convert, reinterpret_cast<uintptr_t>(layout)};
}

// The rows of a view must cover exactly what read_mode_registers writes for it. For Registers that
// is 16 * 8 + 2 * 4 = 136 bytes, the 34 words, with the pc before the psr.
struct Tables {
    RegisterDesc special[3], special_raw[3], regs[18], regs_half[18], rob[11], fifo[9], loop[4], stats[4];
    Tables() {
        static const char *const names[16] = {"a0", "a1", "a2", "a3", "x0", "x1", "x2", "x3",
                                              "y0", "y1", "y2", "y3", "z0", "z1", "z2", "z3"};
        special[0] = row("id", 0x01, 0, 4, id_layout);
        special[1] = row("psr", 0x23, 1, 4, status_layout);
        special[2] = row("pc", 0x03, 2, 4, word_layout);
        for (int i = 0; i < 3; ++i)
            special_raw[i] = row(special[i].name, special[i].flags, uint32_t(i), 4, word_layout);
        for (uint32_t i = 0; i < 16; ++i) {
            regs[i] = row(names[i], 0x23, i, 8, i < 4 ? accumulator_layout : register_layout);
            regs_half[i] = row(names[i], 0x23, i, 8, i < 4 ? accumulator_half_layout : register_half_layout);
        }
        regs[16] = regs_half[16] = row("pc", 0x13, 16, 4, word_layout);
        regs[17] = regs_half[17] = row("psr", 0x03, 17, 4, status_layout);
        static const char *const rob_names[8] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"};
        static const char *const out_names[8] = {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7"};
        for (uint32_t i = 0; i < 8; ++i) {
            rob[i] = row(rob_names[i], 0x21, i, 8, rob_layout);
            fifo[i] = row(out_names[i], 0x21, i, 8, output_layout);
        }
        rob[8] = row("ux", 0x11, 8, 4, half_word_layout);
        rob[9] = row("uy", 0x21, 9, 4, half_word_layout);
        rob[10] = row("uz", 0x21, 10, 4, half_word_layout);
        fifo[8] = row("holdlatch", 0x11, 8, 4, hold_layout);
        static const char *const loop_names[4] = {"l0", "l1", "l2", "l3"};
        static const char *const stat_names[4] = {"ZELstall", "stallCount", "cycle", "skipCount"};
        for (uint32_t i = 0; i < 4; ++i) {
            loop[i] = row(loop_names[i], 0x21, i, 12, loop_layout);
            stats[i] = row(stat_names[i], 0x21, i, 4, count_layout);
        }
    }
};

// Built at the first call and kept until the program ends, so the row pointers given out by
// register_names stay good.
const Tables &tables() {
    static const Tables t;
    return t;
}

// An unknown option is an error in every view. "/half" changes only the Registers view and "/raw"
// only the Special one; elsewhere both are accepted without effect.
int register_names(ProcessorState *, const RegisterDesc **out, int *count, const char *option, uint32_t mode,
                   uint32_t) {
    const bool half = option && std::strcmp(option, "/half") == 0;
    const bool raw = option && std::strcmp(option, "/raw") == 0;
    if (option && !half && !raw) return ErrMess_BadFormat;
    const Tables &t = tables();
    switch (view_of(mode)) {
    case View_Special: *out = raw ? t.special_raw : t.special, *count = 3; return 0;
    case View_Registers: *out = half ? t.regs_half : t.regs, *count = 18; return 0;
    case View_ROB: *out = t.rob, *count = 11; return 0;
    case View_FIFO: *out = t.fifo, *count = 9; return 0;
    case View_Loop: *out = t.loop, *count = 4; return 0;
    case View_Stats: *out = t.stats, *count = 4; return 0;
    default: return ErrMess_BadMode;
    }
}

// "osa_pc" and "osa_psr": bank 0 registers 2 and 1, read from the cache
// and answered inline in the descriptor, written to the target. The
// processor is the variable's owner.
int bank0_accessor(ProcessorState *s, int direction, ValueDescriptor *d, ValueRecord *value, int index) {
    // The mark is needed even though the bank is 0, since write_register refuses a plain 0 as a
    // view. A write to the pc moves the context as well.
    if (direction) return write_register(s, index, &value->value[0], bank_marked | 0);
    if (int r = refresh_bank0(s)) return r;
    Dbg_AnswerValue(d, rec(s).bank(0)[index]);
    return 0;
}

int pc_accessor(ProcessorState *s, int direction, ValueDescriptor *d, ValueRecord *value) {
    return bank0_accessor(s, direction, d, value, 2);
}

int status_accessor(ProcessorState *s, int direction, ValueDescriptor *d, ValueRecord *value) {
    return bank0_accessor(s, direction, d, value, 1);
}

int define_register_variables(ProcessorState *s) {
    static const char *const names[2][32] = {
        {"a0", "a1", "a2", "a3", "x0", "x1", "x2", "x3", "y0", "y1", "y2",  "y3",  "z0",  "z1",  "z2",  "z3",
         "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15"},
        {"A0", "A1", "A2", "A3", "X0", "X1", "X2", "X3", "Y0", "Y1", "Y2",  "Y3",  "Z0",  "Z1",  "Z2",  "Z3",
         "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "D10", "D11", "D12", "D13", "D14", "D15"},
    };
    static const char *const pc_names[2] = {"osa_pc", "OSA_PC"};
    static const char *const psr_names[2] = {"osa_psr", "OSA_PSR"};
    for (int upper = 0; upper < 2; ++upper) {
        // The second sixteen names are aliases: i % 16 makes d4 the same register as x0. Both
        // spellings are defined, in lower and in upper case.
        for (uint32_t i = 0; i < 32; ++i)
            if (int r = Dbg_CreateProcessorVariable(s, names[upper][i], nullptr, i % 16, 10, BaseType_UnsignedInt,
                                                    nullptr, 0))
                return r;
        if (int r =
                Dbg_CreateProcessorVariable(s, pc_names[upper], pc_accessor, 0, 9, BaseType_UnsignedInt, nullptr, 0))
            return r;
        if (int r = Dbg_CreateProcessorVariable(s, psr_names[upper], status_accessor, 0, 9, BaseType_UnsignedInt,
                                                RegFmt_Convert, reinterpret_cast<uintptr_t>(status_layout)))
            return r;
    }
    return 0;
}

// The start state after a load, for every Ossia processor of the agent (one
// listener for all: a processor refused at its opening is never on the list).
void start_state(ProcessorState *s) {
    OssiaModule &m = rec(s);
    // Everything is read before the new status and pc are stored, as a later full refresh would
    // overwrite them with the target's values.
    refresh(s, 1);
    m.status() = 5;
    m.pc() = 0;
    m.status_valid() = m.pc_valid() = 1;
    // One write with mask 0x6 sends word[1] and word[2], the status and the pc, together.
    Dbg_QEVCPUWrite(s, 0, 0x6, &m.word[1]);
    Dbg_SetContextFromPC(s, 0);
}

void on_image_load(ProcessorState *loader, void *, ImageRecord *) {
    if (!loader->root->loading) return;  // a symbols-only read
    if (!loader->agent) {
        // The loader may be a processor of another module. Finding this module's refresh in its
        // table shows that its record is an OssiaModule, which start_state relies on.
        if (loader->ops.RefreshRegisters == refresh) start_state(loader);
        return;
    }
    for (ProcessorState *p = loader->agent->processors; p; p = p->next)
        if (p->kind_tag == Dbg_KindOssia && p->ops.RefreshRegisters == refresh) start_state(p);
}

// The coprocessor disassembler belongs to the toolbox instances that have
// an Ossia; the last of them to end takes it out of the list.
std::set<DebuggerRoot *> &instances_with_ossia() {
    static std::set<DebuggerRoot *> roots;
    return roots;
}

// Runs when a toolbox instance ends. The disassembler is shared by all instances, so it is removed
// only once the set is empty.
void drop_coprocessor_disassembler(void *root) {
    instances_with_ossia().erase(static_cast<DebuggerRoot *>(root));
    if (instances_with_ossia().empty()) Disasm_RemoveCoprocessor(Disasm_OssiaCoprocessor);
}

int install_register_group(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.RefreshRegisters = refresh;
    // Nothing to flush: write_register has already sent its value to the target.
    o.FlushRegisters = [](ProcessorState *) { return 0; };
    o.InvalidateRegisters = [](ProcessorState *s) {
        invalidate(s);
        return 0;
    };
    o.ReadModeRegisters = read_mode_registers;
    o.WriteRegister = write_register;
    o.WriteCurrentRegister = write_current_register;
    o.RegisterIndex = register_index;
    o.CurrentMode = [](ProcessorState *) { return uint32_t(View_Registers); };
    o.RegisterNames = register_names;
    o.ModeTable = [](ProcessorState *, const ModeTableRow **out, int *count) {
        *out = views;
        *count = int(std::size(views));
        return 0;
    };
    o.DefineRegisterVariables = define_register_variables;
    o.result_register = 0;
    s->module_capabilities |= ModuleCap_Registers;
    if (!s->root) return 0;  // a processor opened outside a toolbox
    // Registered only with a toolbox present, because on_image_load reads the root of its
    // processor.
    return Dbg_OnImageLoad(s, reinterpret_cast<void (*)()>(&on_image_load), nullptr);
}

// Frames: the live one only.

void frame_register_word(ProcessorState *s, uint32_t *out, int n, uint32_t) {
    // Ensures that the general registers are cached; a number outside 0 to 15 yields 0.
    refresh_bank(s, 1);
    *out = n >= 0 && n < 16 ? rec(s).bank(1)[n] : 0;
}

void install_frame_group(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.ClearFrameWords = [](ProcessorState *, FrameRecord *) {};
    o.CopyFrame = [](ProcessorState *, FrameRecord *to, const FrameRecord *from) { *to = *from; };
    o.SameFrame = [](ProcessorState *, const FrameRecord *a, const FrameRecord *b) {
        return a->address == b->address ? 1 : 0;
    };
    // There is no frame base to add, so the offset itself is the address.
    o.FrameOffsetAddress = [](ProcessorState *, const FrameRecord *, int32_t offset) { return uint32_t(offset); };
    o.BeginUnwind = [](ProcessorState *, FrameRecord *) {};
    o.UnwindToFrame = [](ProcessorState *, FrameRecord *) {};
    // The pc serves as the frame's address, which SameFrame compares and SetReturnPoint uses.
    o.AnalyseFrame = [](ProcessorState *, ImageRecord *, FrameRecord *f, uint32_t pc) {
        f->address = pc;
        f->resolved = 1;
        return 1;
    };
    // The error ends a stack walk at the live frame.
    o.CallerFrame = [](ProcessorState *, const FrameRecord *, FrameRecord *) { return int(ErrMess_AtStackBase); };
    // Ignores the frame and writes the live register; only the first of the two value words is
    // used.
    o.FrameRegisterValue = [](ProcessorState *s, int n, uint32_t, BaseType, const uint32_t *value8) {
        return s->ops.WriteCurrentRegister(s, n, value8);
    };
    o.FrameRegisterWord = frame_register_word;
    o.FrameRegisterSlot = [](ProcessorState *, void *out, int, uint32_t) { std::memset(out, 0, 16); };
    o.ReadFrameRegister = [](ProcessorState *s, uint32_t *out, int n, uint32_t base) {
        frame_register_word(s, out, n, base);
        // The result is a pair of words, and a register fills just the first.
        out[1] = 0;
        return 0;
    };
    o.SavedRegisterSlot = [](ProcessorState *, const FrameRecord *, int, uint32_t *slot) {
        if (slot) *slot = 0;
        return 0;
    };
    // The address is rounded down to a word, so 0x1236 becomes 0x1234.
    o.SetReturnPoint = [](ProcessorState *s, const FrameRecord *f, void **out_point) {
        return Zel_PlantReturnPoint(s, f->address & ~3u, 0, out_point);
    };
}

// Execution.

// The Ossia condition of bits 3-0 against the cached status.
bool condition_passed(ProcessorState *s, uint32_t instruction) {
    refresh_bank0(s);
    const uint32_t st = rec(s).status();
    const bool n = st >> 31 & 1, z = st >> 30 & 1, c = st >> 29 & 1, v = st >> 28 & 1;
    switch (instruction & 15) {
    case 0: return true;
    case 2: return !c;
    case 3: return c;
    case 4: return !n;
    case 5: return n;
    case 6: return !v;
    case 7: return v;
    case 8: return !z;
    case 9: return z;
    case 10: return n || z;
    case 11: return !n && !z;
    case 12: return v && n;
    case 14: return v && !n;
    default: return false;
    }
}

// Prepares the next run and decides whether it must be a single instruction; stop_handler finishes
// what is begun here.
int prepare_step(ProcessorState *s) {
    refresh(s, 0);
    if (!Dbg_CanExecute(s)) s->program_state = PS_Interrupted;
    OssiaModule &m = rec(s);
    // The point is looked up only when, of the seven bits shown as "bdauhse", just the last is
    // set.
    PointRecord *point = (m.status() & 0x7F) == 1 ? Dbg_FindPoint(s, m.pc()) : nullptr;
    if (s->run_kind == RunKind_Done) return 0;
    // With the breakpoint still in place the run would stop on it again without moving. It is
    // lifted, one instruction is stepped, and stop_handler restores it.
    if (point) Dbg_LiftCurrentBreakPoint(s, point);
    s->stepping_mark = (s->step_flags & (Run_Stepping | Run_SoftWatch)) || point ? 1 : 0;
    if (s->stepping_mark) s->run_kind = RunKind_StepOne;
    return 0;
}

// Takes in the new registers, decides whether the debugger stops here or runs on, and leaves the
// outcome in program_state and run_kind.
int stop_handler(ProcessorState *s, int answer, QEVHandle point) {
    (void)point;
    OssiaModule &m = rec(s);
    TargetAgent *agent = s->agent;
    // The coprocessor has run, so all cached banks are stale; only the status and the pc are
    // fetched at once, as the decisions below need them.
    invalidate(s);
    if (Dbg_QEVCPURead(s, 0, 0x6, &m.word[1]) == 0) {
        m.pc_valid() = m.status_valid() = 1;
        m.valid_banks() |= 1;
    }
    const uint32_t pc = m.pc();
    // The stop belongs to the active processor. This one just notes its state and context and
    // leaves its step count and run_kind alone.
    if (agent && agent->active && agent->active != s) {
        // Carried along by another processor's run.
        s->program_state = Dbg_CanExecute(s) ? PS_Waiting : PS_Interrupted;
        Dbg_SetContextFromPC(s, pc);
        return 0;
    }
    // Undoes the lift of prepare_step before the stop is judged.
    Dbg_RestoreCurrentBreakPoint(s);
    int state = Dbg_StateFromQEV(answer, s->run_kind == RunKind_StepOne);
    bool stop = false, frame_done = false, counting = false, interrupted = false;
    switch (state) {
    case PS_Breakpoint: {
        PointRecord *p = Dbg_FindPoint(s, pc);
        if (!p) {
            state = PS_UnknownBreak;
            stop = true;
            break;
        }
        stop = Zel_BreakPointStops(s, p, pc, condition_passed, &frame_done);
        // A breakpoint that does not stop the run still counts as an instruction stepped.
        counting = !stop;
        break;
    }
    default: Zel_OtherStop(s, state, &stop, &counting, &interrupted); break;
    }
    // Every instruction counts: the Ossia has no statements.
    if (!stop && counting && s->step_count > 0 && --s->step_count == 0) {
        state = PS_StepDone;
        stop = true;
    }
    Zel_CheckWatchStop(s, &state, &stop);  // the result is always 0
    // An interruption counts only if nothing else has stopped the run, so a breakpoint or a
    // finished step keeps its own state.
    if (interrupted && !stop) {
        state = PS_Interrupted;
        stop = true;
    }
    s->program_state = state;
    if (stop) {
        // Skipped when Zel_BreakPointStops reports that the context is already set.
        if (!frame_done) Dbg_SetContextFromPC(s, pc);
        s->run_kind = RunKind_Done;
    } else if (s->run_kind != RunKind_Done) {
        // Drops a single step back to a plain run; prepare_step chooses StepOne again if it is
        // still needed.
        s->run_kind = RunKind_Execute;
    }
    return 0;
}

void install_execution_group(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.PrepareStep = prepare_step;
    o.StopHandler = stop_handler;
    o.CallReturned = [](ProcessorState *s) { return s->program_state; };
    // No target calls and no forced returns: without AbandonCalls an image
    // load on the Ossia is refused.
    s->module_capabilities |= ModuleCap_Execution;
}

int disassemble(ProcessorState *s, uint32_t address, int, const void *bytes, int *out_size, char *position, void *,
                void *) {
    // The symbol callback and its argument are ignored, so Dbg_DisassembleLine finds no symbol
    // start and puts the whole text in lower case.
    Disasm_Ossia(Dbg_LoadTargetWord(s, bytes), address, position);
    if (out_size) *out_size = 4;
    return 0;
}

void install_core(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.Disassemble = disassemble;
    // Answers from the cache without a refresh, so it is as recent as the last read of bank 0.
    o.CurrentPC = [](ProcessorState *s) { return rec(s).pc(); };
    o.StackPointer = [](ProcessorState *) { return uint32_t(0); };
    o.SetStackPointer = [](ProcessorState *, uint32_t) {};
    o.IsLiveStackAddress = [](ProcessorState *, uint32_t) { return 0; };
    o.RegisterBaseType = [](int) -> BaseType { return 8; };
    o.InstructionWidth = [](ProcessorState *) { return 32; };
}

}  // namespace

int Dbg_OssiaModuleInit(ProcessorState *s) {
    auto *m = new (std::nothrow) OssiaModule;
    if (!m) return ErrMess_OutOfStore;
    // From here module_data owns the record, and the early returns below need not free it.
    s->module_data.reset(m);
    // Not checked: the cache holds whatever the target left.
    Dbg_QEVCPUReadRaw(s, 0, 0x7, m->bank(0));
    m->valid_banks() = 1;
    m->pc_valid() = m->status_valid() = 1;
    Zel_NameProcessor(s, "osa", Dbg_KindOssia);
    s->kind_tag = Dbg_KindOssia;
    // Cleared before the groups are installed, since each of them adds its own bit.
    s->module_capabilities = 0;
    install_core(s);
    Disasm_AddCoprocessor(Disasm_OssiaCoprocessor);
    // insert reports whether the instance is new, so the finaliser is registered once for each
    // toolbox, however many Ossia processors it opens.
    if (s->root && instances_with_ossia().insert(s->root).second)
        if (int r = Dbg_AtFinalise(s, drop_coprocessor_disassembler, s->root)) return r;
    if (int r = install_register_group(s)) return r;
    install_frame_group(s);
    install_execution_group(s);
    return 0;
}
