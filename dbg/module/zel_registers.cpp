// Zel register views: the register cache and its tables by mode, the
// floating-point registers and their formats, coprocessor descriptions,
// and the start state after an image load.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <new>

#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/run/memory.h"
#include "dbg/run/values.h"
#include "dbg/module/zel_module.h"
#include "runtime/softfp.h"
#include "runtime/strutil.h"

// Describes the registers of a Zel processor to the debugger core and keeps cached copies of them.
// Reads go through a refresh that fetches the stale parts of the cache, while general register
// writes reach the target at once and floating-point writes wait in the cache for a flush. The
// name tables and the mode reads must agree on order and count, because a row's position selects
// the word it describes. The two install functions at the end hook these routines into the
// processor's operations; the register install also registers the image-load listener when the
// processor has a root.
const char *const Zel_ModeNames[32] = {
    "User26", "FIQ26",   "IRQ26",  "SVC26",  "Ill_04", "Ill_05",  "Ill_06", "Ill_07", "Ill_08", "Ill_09",   "Ill_0a",
    "Ill_0b", "Ill_0c",  "Ill_0d", "Ill_0e", "Ill_0f", "User32",  "FIQ32",  "IRQ32",  "SVC32",  "Ill_14",   "Ill_15",
    "Ill_16", "Abort32", "Ill_18", "Ill_19", "Ill_1a", "Undef32", "Ill_1c", "Ill_1d", "Ill_1e", "System32",
};

// Prints the status as flags, a separator and the mode name. The name field covers bits 0 to 4, so
// its index runs from 0 to 31 and needs all 32 entries of Zel_ModeNames.
const RegFieldDesc Zel_StatusLayout[] = {
    {"%", RegOp_Literal, 0, 0, 0, 0}, {"nzcv", RegOp_FlagsDown, 0, 28, 31, 0}, {"ift", RegOp_FlagsDown, 0, 5, 7, 0},
    {"_", RegOp_Literal, 0, 0, 0, 0}, {Zel_ModeNames, RegOp_Name, 0, 0, 4, 0}, {nullptr, RegOp_End, 0, 0, 0, 0},
};

// The same five letters serve two groups, bits 16 to 20 first and then bits 0 to 4. The value
// 0x70000 from start_state sets bits 16, 17 and 18, so it shows in the first group only.
const RegFieldDesc Zel_FpsrLayout[] = {
    {"%", RegOp_Literal, 0, 0, 0, 0},     {"izoux", RegOp_FlagsUp, 0, 16, 20, 0}, {"_", RegOp_Literal, 0, 0, 0, 0},
    {"izoux", RegOp_FlagsUp, 0, 0, 4, 0}, {nullptr, RegOp_End, 0, 0, 0, 0},
};

namespace {

const RegFieldDesc word_layout[] = {{"0x%08lx", RegOp_Word, 0, 0, 31, 0}, {nullptr, RegOp_End, 0, 0, 0, 0}};
const RegFieldDesc fp_value_layout[] = {{"%-12g", RegOp_Float, 0, 0, 0, 0}, {nullptr, RegOp_End, 0, 0, 0, 0}};

// A set bit 31 is a negative sign.
const char *const sign_names[2] = {"+", "-"};
// The blank for a clear bit has the same width as the mark, which keeps the columns of the raw
// view aligned.
const char *const unnormal_names[2] = {" ", "u"};

constexpr RegFieldDesc lit(const char *t) { return {t, RegOp_Literal, 0, 0, 0, 0}; }
constexpr RegFieldDesc end() { return {nullptr, RegOp_End, 0, 0, 0, 0}; }
// Tests a bit of word 0, the type. Two parts follow it, first the one for a set bit and then the
// one for a clear bit, and each needs its own end(). That is why several end() entries stand
// together in fp_raw_layout: they close nested parts, and the last closes the layout.
constexpr RegFieldDesc cond(int bit) { return {nullptr, RegOp_If, 0, int8_t(bit), int8_t(bit), 0}; }
// The bit alone picks the entry of sign_names. The packed layout uses this twice, with bit 31 for
// the number and bit 30 for its exponent.
constexpr RegFieldDesc sign(int word, int bit) {
    return {sign_names, RegOp_Name, int8_t(word), int8_t(bit), int8_t(bit), 0};
}
// The casts keep the braces from rejecting an int that narrows to int8_t, so word, bits and
// rotation must each fit in that type. Just one entry passes a rotation: the 23-bit fraction of a
// single, with 9, and 23 + 9 fills a 32-bit word.
constexpr RegFieldDesc field(const char *f, int word, int low, int high, int rotate = 0) {
    return {f, RegOp_Field, int8_t(word), int8_t(low), int8_t(high), int8_t(rotate)};
}
constexpr RegFieldDesc whole(const char *f, int word) { return {f, RegOp_Word, int8_t(word), 0, 31, 0}; }

// Value words: 0 the type, 1-3 the register.
const RegFieldDesc fp_raw_layout[] = {
    cond(2),
    /* type 4 to 7 */ cond(1),
    /*   6, 7 */ lit("bad format"),
    end(),
    /*   4, 5 */ cond(0),
    /*     5 */ lit("no format"),
    end(),
    /*     4 */ lit("I "),
    sign(1, 31),
    {unnormal_names, RegOp_Name, 1, 30, 30, 0},
    field("0x%.4lx", 1, 0, 14),
    lit(" "),
    field("%d", 2, 31, 31),
    lit(" "),
    field("0x%.8lx", 2, 0, 30),
    whole("%.8lx", 3),
    end(),
    end(),
    end(),
    /* type 0 to 3 */ cond(1),
    /*   2, 3 */ cond(0),
    /*     3 */ lit("P "),
    sign(1, 31),
    lit("  "),
    sign(1, 30),
    field("%4lx", 1, 12, 27),
    lit("  "),
    field("%3lx", 1, 0, 11),
    whole("%8lx", 2),
    whole("%8lx", 3),
    end(),
    /*     2 */ lit("E "),
    sign(1, 31),
    lit(" "),
    field("0x%.4lx", 1, 0, 14),
    lit(" "),
    field("%d", 2, 31, 31),
    lit(" "),
    field("0x%.8lx", 2, 0, 30),
    whole("%.8lx", 3),
    end(),
    end(),
    /*   0, 1 */ cond(0),
    /*     1 */ lit("D "),
    sign(1, 31),
    lit("  "),
    field("0x%.3lx", 1, 20, 30),
    lit(" 1 "),
    field("0x%.5lx", 1, 0, 19),
    whole("%.8lx", 2),
    lit("000"),
    end(),
    /*     0 */ lit("S "),
    sign(1, 31),
    lit("   "),
    field("0x%.2lx", 1, 23, 30),
    lit(" 1 "),
    field("0x%.8lx", 1, 0, 22, 9),
    end(),
    end(),
    end(),
    end(),
};

// The formatter argument is an integer, so the layout travels as its address. The layout must
// therefore outlive each row that refers to it, which the constant arrays here do.
uintptr_t arg(const RegFieldDesc *layout) { return reinterpret_cast<uintptr_t>(layout); }

RegisterDesc row(const char *name, uint32_t flags, uint32_t number, uint32_t size, const RegFieldDesc *layout) {
    return {name, flags, number, size, RegFmt_Convert, arg(layout)};
}

struct Tables {
    // The short tables serve a mode that is compared with another one: fiq for r8 to r14 and spsr,
    // banked for r13, r14 and spsr.
    RegisterDesc plain[18], zpcs[18], fiq[8], banked[3], fp[9], fp_raw[9];
    Tables() {
        static const char *const r_names[15] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6", "r7",
                                                "r8", "r9", "r10", "r11", "r12", "r13", "r14"};
        static const char *const z_names[15] = {"a1", "a2",    "a3",    "a4", "v1", "v2", "v3", "v4",
                                                "v5", "v6/sb", "v7/sl", "fp", "ip", "sp", "lr"};
        for (uint32_t i = 0; i < 15; ++i) {
            plain[i] = row(r_names[i], 0x23, i, 4, word_layout);
            zpcs[i] = row(z_names[i], 0x23, i, 4, word_layout);
        }
        // Both naming styles share these rows, because pc, psr and spsr have the same names in
        // either. Their positions 15, 16 and 17 match the words that read_mode_registers fills.
        for (RegisterDesc *t : {plain, zpcs}) {
            t[15] = row("pc", 0x13, 15, 4, word_layout);
            t[16] = row("psr", 0x03, 16, 4, Zel_StatusLayout);
            t[17] = row("spsr", 0x03, 17, 4, Zel_StatusLayout);
        }
        // Copying the finished rows keeps each register's own number, so row 0 of fiq still says
        // register 8 and a write through it reaches r8.
        for (uint32_t i = 0; i < 7; ++i) fiq[i] = plain[8 + i];
        fiq[7] = plain[17];
        banked[0] = plain[13];
        banked[1] = plain[14];
        // spsr stands last so that User and System, which have none, can use the same table with a
        // count of 2.
        banked[2] = plain[17];
        static const char *const f_names[8] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
        for (uint32_t i = 0; i < 8; ++i) {
            // Numbers 16 to 23 are the ones write_fp accepts for f0 to f7, and 24 below is its
            // number for fpsr. Each value takes 16 bytes: a type word and three register words.
            fp[i] = row(f_names[i], 0x23, 16 + i, 16, fp_value_layout);
            fp_raw[i] = row(f_names[i], 0x23, 16 + i, 16, fp_raw_layout);
        }
        fp[8] = row("fpsr", 0x13, 24, 4, word_layout);
        fp_raw[8] = row("fpsr", 0x13, 24, 4, Zel_FpsrLayout);
    }
};

const Tables &tables() {
    // Built on the first call and kept until the program ends, so callers of the name functions
    // may hold on to the row pointers.
    static const Tables t;
    return t;
}

// Short names with the low mode numbers. Adding 16 gives the 32-bit mode of the same name: SVC is
// 3 and SVC32 is 19, System is 15 and System32 is 31.
const ModeTableRow mode_table[] = {{"User", 0},  {"FIQ", 1},    {"IRQ", 2},    {"SVC", 3},
                                   {"Abort", 7}, {"Undef", 11}, {"System", 15}};

// Brings the status up to date first, so this call can read from the target and also leaves
// m.status usable for the caller.
uint32_t current_mode(ProcessorState *s) {
    Zel_RefreshStatus(s);
    return Zel_Record(s).status & ZelStatus_ModeMask;
}

// Replaces the placeholder for the current mode with a real number, which the mode comparisons
// below need.
uint32_t resolve_mode(ProcessorState *s, uint32_t mode) { return mode == QEVMode_Current ? current_mode(s) : mode; }

// With all set, everything is read again whatever the flags say; otherwise just the stale halves
// are. A flag is raised only after its read succeeded, so a failed read is tried again on the next
// call.
int refresh(ProcessorState *s, int all) {
    ZelModule &m = Zel_Record(s);
    // The pc comes with the registers: after an invalidation it may have
    // been moved behind the module's back (a stop, a direct write).
    if (all) {
        // The words arrive in mask order: r0 to r14, then the pc at 15 and the status at 16.
        uint32_t words[17];
        if (int r = Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_Regs | ZelMask_PC | ZelMask_Status, words)) return r;
        std::memcpy(m.r, words, sizeof m.r);
        m.pc = words[15];
        m.status = words[16];
        m.regs_valid = m.status_valid = 1;
        return 0;
    }
    if (!m.regs_valid) {
        uint32_t words[16];
        if (int r = Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_Regs | ZelMask_PC, words)) return r;
        std::memcpy(m.r, words, sizeof m.r);
        m.pc = words[15];
        m.regs_valid = 1;
    }
    // The status has its own flag because current_mode needs it without the other registers.
    if (!m.status_valid) {
        if (int r = Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_Status, &m.status)) return r;
        m.status_valid = 1;
    }
    return 0;
}

// Sends only the halves that are valid, since a stale half would overwrite newer values in the
// target. The pc is not in the mask; write_register sends it when it changes.
int flush(ProcessorState *s) {
    ZelModule &m = Zel_Record(s);
    if (m.regs_valid)
        if (int r = Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_Regs, m.r)) return r;
    if (m.status_valid)
        if (int r = Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_Status, &m.status)) return r;
    return 0;
}

// Fills out in the order of the table that register_names gives for the same pair of modes. Equal
// modes need room for 18 words, or 17 for User and System. Different modes give just the banked
// registers: 2 words for User or System, 8 for FIQ and 3 for the others.
int read_mode_registers(ProcessorState *s, uint32_t *out, uint32_t mode, uint32_t reference) {
    mode = resolve_mode(s, mode);
    reference = resolve_mode(s, reference);
    if (!Zel_ValidMode(mode) || !Zel_ValidMode(reference)) return ErrMess_BadMode;
    ZelModule &m = Zel_Record(s);
    const uint32_t cur = current_mode(s);
    // User and System count as one here because they share their registers. With the processor in
    // System32, a request for User32 is answered from the cache.
    const bool is_current = Zel_SameMode(mode, cur) || (Zel_IsUserOrSystem(mode) && Zel_IsUserOrSystem(cur));
    const uint32_t tm = Zel_TargetMode(mode);
    if (Zel_SameMode(mode, reference)) {
        if (is_current) {
            refresh(s, 0);
            std::memcpy(out, m.r, sizeof m.r);
        } else if (int r = Dbg_QEVCPURead(s, tm, ZelMask_Regs, out)) {
            return r;
        }
        // The pc and the status are not banked, so the cached ones serve for each mode.
        out[15] = m.pc;
        out[16] = m.status;
        // These modes have no saved status, and out[17] is left untouched.
        if (Zel_IsUserOrSystem(mode)) return 0;
        return Dbg_QEVCPURead(s, tm, ZelMask_Spsr, &out[17]);
    }
    if (Zel_IsUserOrSystem(mode)) {
        if (is_current) {
            refresh(s, 0);
            out[0] = m.r[13], out[1] = m.r[14];
            return 0;
        }
        return Dbg_QEVCPURead(s, tm, 0x6000, out);
    }
    if (Zel_IsFIQ(mode)) {
        // The mask 0x47F00 has bits 8 to 14 and bit 18, eight words in one read, in the order of
        // the fiq table.
        if (!is_current) return Dbg_QEVCPURead(s, tm, 0x47F00, out);
        refresh(s, 0);
        // The registers come from the cache, but the saved status is not cached and has to be read
        // from the target.
        std::memcpy(out, &m.r[8], 7 * 4);
        return Dbg_QEVCPURead(s, tm, ZelMask_Spsr, &out[7]);
    }
    if (!is_current) return Dbg_QEVCPURead(s, tm, 0x46000, out);
    refresh(s, 0);
    out[0] = m.r[13], out[1] = m.r[14];
    return Dbg_QEVCPURead(s, tm, ZelMask_Spsr, &out[2]);
}

// Writes one register of a mode and tells the listeners. Index 0 to 14 are the general registers,
// 15 the pc, 16 the status and 17 the saved status. The last exists for neither User nor System,
// so it ends in ErrMess_BadReg there.
int write_register(ProcessorState *s, int index, const uint32_t *value, uint32_t mode) {
    mode = resolve_mode(s, mode);
    if (!Zel_ValidMode(mode)) return ErrMess_BadMode;
    if (index < 0) return ErrMess_BadReg;
    ZelModule &m = Zel_Record(s);
    const uint32_t cur = current_mode(s);
    const bool same = Zel_SameMode(mode, cur) || (Zel_IsUserOrSystem(mode) && Zel_IsUserOrSystem(cur));
    // True when the named register is the one the processor uses now. r0 to r7 are never banked,
    // and r8 to r12 are only for FIQ. With the processor in IRQ, r9 of SVC is the current r9,
    // while r13 of SVC belongs to another bank.
    const bool current_register =
        (index <= 14 && same) || index <= 7 || (index >= 8 && index <= 12 && !Zel_IsFIQ(mode) && !Zel_IsFIQ(cur));
    int r = 0;
    if (current_register) {
        refresh(s, 0);
        // Cache and target both get the value, so a later flush sends the same word again and does
        // not undo the write.
        m.r[index] = *value;
        r = Dbg_QEVCPUWrite(s, QEVMode_Current, 1u << index, value);
    } else if (index == 15) {
        uint32_t pc = *value;
        // In a 26-bit mode the word also holds status bits around the address. The mask drops
        // them: 0x6000800F becomes 0x0000800C.
        if (!(m.status & ZelStatus_Mode32)) pc &= 0x03FFFFFC;
        m.pc = pc;
        r = Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_PC, &pc);
        Dbg_SetContextFromPC(s, pc);
        if (s->program_state != 0) s->program_state = 4;
    } else if (index == 16) {
        // The bank switch exchanges cached registers, so they must be loaded while the old mode is
        // still in force. Replacing m.status first would make the cache describe the wrong bank.
        refresh(s, 0);
        Zel_SwitchBank(s, cur, *value & ZelStatus_ModeMask);
        m.status = *value;
        m.status_valid = 1;
        r = Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_Status, value);
    } else if (index == 17 && !Zel_IsUserOrSystem(mode)) {
        r = Dbg_QEVCPUWrite(s, Zel_TargetMode(mode), ZelMask_Spsr, value);
    } else if (index > 14) {
        return ErrMess_BadReg;
    } else {
        // What remains is r8 to r14 in a bank that is not in use. The cache holds the current
        // bank, so it is left alone.
        r = Dbg_QEVCPUWrite(s, Zel_TargetMode(mode), 1u << index, value);
    }
    if (r) return r;
    // Reached only after a successful write. The mode has been resolved by now, so listeners get a
    // real mode number.
    Dbg_NotifyValueChange(s, {0, {mode, uintptr_t(index), 0}});
    return 0;
}

// Turns a mode name into its number, ignoring case. The full names are tried first and the short
// ones after them: "svc32" gives 19 and "svc" gives 3. A null or unknown name gives -1.
int32_t register_index(ProcessorState *, const char *name) {
    if (!name) return -1;
    for (int32_t i = 0; i < 32; ++i)
        if (zel::text_compare_nocase(Zel_ModeNames[i], name) == 0) return i;
    for (const ModeTableRow &row : mode_table)
        if (zel::text_compare_nocase(row.name, name) == 0) return int32_t(row.number);
    return -1;
}

// Chooses the rows that fit what read_mode_registers returns for the same modes. A null view means
// the r names, and "/zpcs" is the only other view accepted. The view matters only when both modes
// are the same, because the short tables are copied from the r names.
int register_names(ProcessorState *s, const RegisterDesc **out, int *count, const char *view, uint32_t mode,
                   uint32_t reference) {
    if (view && std::strcmp(view, "/zpcs") != 0) return ErrMess_BadFormat;
    mode = resolve_mode(s, mode);
    reference = resolve_mode(s, reference);
    if (!Zel_ValidMode(mode) || !Zel_ValidMode(reference)) return ErrMess_BadMode;
    const Tables &t = tables();
    if (Zel_SameMode(mode, reference)) {
        *out = view ? t.zpcs : t.plain;
        *count = Zel_IsUserOrSystem(mode) ? 17 : 18;
    } else if (Zel_IsUserOrSystem(mode)) {
        *out = t.banked;
        *count = 2;
    } else if (Zel_IsFIQ(mode)) {
        *out = t.fiq;
        *count = 8;
    } else {
        *out = t.banked;
        *count = 3;
    }
    return 0;
}

// Accepts a reference when its index means the same physical register in both modes, then copies
// the index and leaves the target's mode as it was. r9 passes between SVC and IRQ but not between
// FIQ and SVC; r13 passes between User and System only, unless the modes are equal.
int check_register_reference(ProcessorState *s, RegisterRef *target, const RegisterRef *source) {
    if (source->kind != 0) return ErrMess_NotAvailable;
    const uint32_t a = resolve_mode(s, target->mode), b = resolve_mode(s, source->mode);
    if (!Zel_ValidMode(a) || !Zel_ValidMode(b)) return ErrMess_BadMode;
    const int i = source->index;
    const bool differ = !Zel_SameMode(a, b);
    if (i >= 8 && i <= 12 && differ && (Zel_IsFIQ(a) || Zel_IsFIQ(b))) return ErrMess_BadReg;
    if ((i == 13 || i == 14) && differ && !(Zel_IsUserOrSystem(a) && Zel_IsUserOrSystem(b))) return ErrMess_BadReg;
    if (i < 0) return ErrMess_BadReg;
    target->kind = 0;
    target->index = i;
    return 0;
}

// Floating point.

int refresh_fp(ProcessorState *s, int force) {
    // Returns 1 when the cache holds usable values and 0 when there is no floating-point group or
    // nothing could be read. If a forced read fails, the earlier contents and their flag stay.
    ZelModule &m = Zel_Record(s);
    if (!m.fp_group) return 0;
    if (m.fp_read && !force) return 1;
    // Eight registers of four words each, then fpsr at 32 and fpcr at 33. The mask 0x3FF has one
    // bit for each of these ten registers.
    uint32_t words[34];
    if (Dbg_QEVCPRead(s, 1, 0x3FF, words) == 0) {
        std::memcpy(m.fp, words, sizeof m.fp);
        m.fpsr = words[32];
        m.fpcr = words[33];
        m.fp_read = 1;
        // The cache now equals the target, so nothing waits to be flushed; a forced read drops
        // writes that were not yet sent.
        m.fp_changed = 0;
    }
    return m.fp_read;
}

// Sends the whole set, not just the changed register. write_fp only marks the cache, so this has
// to run before the processor does; Zel_PrepareStep takes care of that.
int flush_fp(ProcessorState *s) {
    ZelModule &m = Zel_Record(s);
    if (!m.fp_changed) return 0;
    uint32_t words[34];
    std::memcpy(words, m.fp, sizeof m.fp);
    words[32] = m.fpsr;
    words[33] = m.fpcr;
    Dbg_QEVCPWrite(s, 1, 0x3FF, words);
    m.fp_changed = 0;
    return 0;
}

// Needs room for 132 bytes: 128 for the registers and 4 for fpsr. That matches the nine rows of
// fp_register_names; fpcr is not handed out.
int read_fp(ProcessorState *s, void *out) {
    if (refresh_fp(s, 0) != 1) return ErrMess_NoFP;
    ZelModule &m = Zel_Record(s);
    std::memcpy(out, m.fp, sizeof m.fp);
    std::memcpy(static_cast<char *>(out) + sizeof m.fp, &m.fpsr, 4);
    return 0;
}

int write_fp(ProcessorState *s, int n, const void *value) {
    // The flush writes all 34 words back, so the others must hold the target's values before one
    // of them is changed.
    if (refresh_fp(s, 0) != 1) return ErrMess_NoFP;
    ZelModule &m = Zel_Record(s);
    if (n >= 16 && n <= 23) std::memcpy(m.fp[n - 16], value, 16);
    else if (n == 24) std::memcpy(&m.fpsr, value, 4);
    else if (n == 25) std::memcpy(&m.fpcr, value, 4);
    else return ErrMess_BadReg;
    m.fp_changed = 1;
    return 0;
}

// Without a view the rows show plain numbers. "/raw" and "/full" select the same table, which
// shows the parts of each format.
int fp_register_names(ProcessorState *s, const RegisterDesc **out, int *count, const char *view) {
    if (!Zel_Record(s).fp_group) return ErrMess_NoFP;
    bool raw = false;
    if (view) {
        if (std::strcmp(view, "/raw") != 0 && std::strcmp(view, "/full") != 0) return ErrMess_BadFormat;
        raw = true;
    }
    *out = raw ? tables().fp_raw : tables().fp;
    *count = 9;
    return 0;
}

// Compares bits, not numbers: plus and minus zero differ, and a NaN equals an identical NaN. The
// same number held in two formats is unequal, and types above 3 never match. Words beyond the size
// of a format are ignored, so a single compares one word and a double two.
int same_fp_value(const void *pa, const void *pb) {
    uint32_t a[4], b[4];
    std::memcpy(a, pa, 16);
    std::memcpy(b, pb, 16);
    if (a[0] != b[0] || a[0] > 3) return 0;
    switch (a[0]) {
    case 0: return a[1] == b[1];
    case 1: return a[1] == b[1] && a[2] == b[2];
    default: return a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }
}

// Takes the place of the functions that define variables when a group is installed as basic.
int define_nothing(ProcessorState *) { return 0; }

// Register variables. The accessors answer with the value inline.
void pc_written(ProcessorState *s) {
    if (s->program_state != 0) s->program_state = 4;
}

int pc_accessor(ProcessorState *s, int direction, ValueDescriptor *d, ValueRecord *value) {
    // Going through write_register masks the pc in 26-bit modes, moves the source context and
    // tells the listeners.
    if (direction) return write_register(s, 15, value->value, current_mode(s));
    if (int r = refresh(s, 0)) return r;
    Dbg_AnswerValue(d, Zel_Record(s).pc);
    return 0;
}

int psr_accessor(ProcessorState *s, int direction, ValueDescriptor *d, ValueRecord *value) {
    ZelModule &m = Zel_Record(s);
    if (direction) {
        // Writes through the status entry (banks switched, listeners told), then reads it back.
        if (int r = write_register(s, 16, value->value, current_mode(s))) return r;
        // The cache takes what the target really holds now, which need not be each bit that was
        // written.
        return Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_Status, &m.status);
    }
    if (int r = refresh(s, 0)) return r;
    Dbg_AnswerValue(d, m.status);
    return 0;
}

int r15_accessor(ProcessorState *s, int direction, ValueDescriptor *d, ValueRecord *value) {
    ZelModule &m = Zel_Record(s);
    if (direction) {
        if (int r = Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_R15, value->value)) return r;
        // A write to r15 can change the status as well as the pc, so both are read back instead of
        // being worked out from the value.
        uint32_t words[2];
        if (int r = Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_PC | ZelMask_Status, words)) return r;
        m.pc = words[0];
        m.status = words[1];
        m.status_valid = 1;
        Dbg_SetContextFromPC(s, m.pc);
        pc_written(s);
        Dbg_NotifyValueChange(s, {ValueChange_Register, {current_mode(s), 15, 0}});
        return 0;
    }
    // Read from the target each time, since the cache keeps the pc and the status apart and has no
    // combined word.
    uint32_t word = 0;
    if (int r = Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_R15, &word)) return r;
    Dbg_AnswerValue(d, word);
    return 0;
}

// Concerns the saved status of the current mode. In User or System a write is refused by
// write_register with ErrMess_BadReg.
int spsr_accessor(ProcessorState *s, int direction, ValueDescriptor *d, ValueRecord *value) {
    if (direction) return write_register(s, 17, value->value, current_mode(s));
    uint32_t word = 0;
    if (int r = Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_Spsr, &word)) return r;
    Dbg_AnswerValue(d, word);
    return 0;
}

int define_register_variables(ProcessorState *s) {
    // Several names may share one number: r10, v7 and sl all reach register 10. These are live
    // registers and need no accessor.
    static const struct {
        const char *lower, *upper;
        uint32_t number;
    } words[] = {
        {"r0", "R0", 0},    {"r1", "R1", 1},    {"r2", "R2", 2},    {"r3", "R3", 3},    {"r4", "R4", 4},
        {"r5", "R5", 5},    {"r6", "R6", 6},    {"r7", "R7", 7},    {"r8", "R8", 8},    {"r9", "R9", 9},
        {"r10", "R10", 10}, {"r11", "R11", 11}, {"r12", "R12", 12}, {"r13", "R13", 13}, {"r14", "R14", 14},
        {"a1", "A1", 0},    {"a2", "A2", 1},    {"a3", "A3", 2},    {"a4", "A4", 3},    {"v1", "V1", 4},
        {"v2", "V2", 5},    {"v3", "V3", 6},    {"v4", "V4", 7},    {"v5", "V5", 8},    {"v6", "V6", 9},
        {"v7", "V7", 10},   {"sl", "SL", 10},   {"fp", "FP", 11},   {"ip", "IP", 12},   {"sp", "SP", 13},
        {"lr", "LR", 14},
    };
    // These need code of their own to read or write. A layout is given where the value should show
    // as status flags and a mode name; the others print as plain integers.
    static const struct {
        const char *lower, *upper;
        ValueAccessor accessor;
        const RegFieldDesc *layout;
    } special[] = {
        {"r15", "R15", r15_accessor, nullptr},
        {"pc", "PC", pc_accessor, nullptr},
        {"psr", "PSR", psr_accessor, Zel_StatusLayout},
        {"cpsr", "CPSR", psr_accessor, Zel_StatusLayout},
        {"spsr", "SPSR", spsr_accessor, Zel_StatusLayout},
    };
    // Lower case comes first, then upper case. The first failure ends the work, and the variables
    // made before it remain.
    for (int upper = 0; upper < 2; ++upper) {
        for (const auto &w : words)
            if (int r = Dbg_CreateProcessorVariable(s, upper ? w.upper : w.lower, nullptr, w.number, Var_LiveRegister,
                                                    BaseType_UnsignedInt, nullptr, 0))
                return r;
        for (const auto &v : special)
            if (int r = Dbg_CreateProcessorVariable(s, upper ? v.upper : v.lower, v.accessor, 0, Var_Filtered,
                                                    BaseType_UnsignedInt, v.layout ? RegFmt_Convert : nullptr,
                                                    reinterpret_cast<uintptr_t>(v.layout)))
                return r;
    }
    return 0;
}

int define_fp_variables(ProcessorState *s) {
    static const char *const names[8] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
    // Only lower-case names are defined here. The number 16 + i is the one that write_fp and the
    // tables use.
    for (uint32_t i = 0; i < 8; ++i)
        if (int r = Dbg_CreateProcessorVariable(s, names[i], nullptr, 16 + i, Var_LiveRegister, BaseType_Double,
                                                nullptr, 0))
            return r;
    return Dbg_CreateProcessorVariable(s, "fpsr", nullptr, 24, Var_LiveRegister, BaseType_UnsignedInt, RegFmt_Convert,
                                       reinterpret_cast<uintptr_t>(Zel_FpsrLayout));
}

}  // namespace

// Extended and double.

int Zel_DoubleToExtended(ProcessorState *, void *out_extended, const void *value_double) {
    uint32_t pair[2], soft[2];
    std::memcpy(pair, value_double, 8);
    // From here on the high word comes first, whatever order the host keeps a double in.
    Dbg_Value8ToSoft(soft, pair);
    const uint32_t s = soft[0] >> 31, e = (soft[0] >> 20) & 0x7FF;
    // Moves the 52 fraction bits to bits 11 to 62 and leaves bit 63 free for the integer bit,
    // which an extended value stores openly and a double implies.
    uint64_t mant = ((uint64_t(soft[0]) & 0xFFFFF) << 32 | soft[1]) << 11;
    uint32_t exponent;
    if (e == 2047) {
        // Infinity and NaN: the largest exponent, with the fraction kept so that a NaN stays a
        // NaN.
        exponent = 0x7FFF;
    } else if (e != 0) {
        // 0x3C00 is 15360, the difference between the biases 16383 and 1023. The value 1.0 has
        // exponent 1023 and gets 16383.
        exponent = e + 0x3C00;
        mant |= uint64_t(1) << 63;
    } else if (mant == 0) {
        // Zero keeps its sign. extended_to_double takes this exponent through its denormal branch,
        // where the empty mantissa gives zero again.
        exponent = 0x3C00;
    } else {
        // A denormal double becomes a normal extended value: the mantissa moves up until bit 63 is
        // set, and the exponent pays for it. The smallest one starts with only bit 11 set, needs
        // 52 shifts and gets 15360 - 51 = 15309.
        int shifts = 0;
        while (!(mant >> 63)) mant <<= 1, ++shifts;
        exponent = 0x3C00 - uint32_t(shifts - 1);
    }
    const uint32_t ext[4] = {2, s << 31 | exponent, uint32_t(mant >> 32), uint32_t(mant)};
    std::memcpy(out_extended, ext, 16);
    return 0;
}

namespace {

// Takes the high word first and stores the double in the host's order. The copy at the end makes
// no demand on the alignment of out.
void put_double(void *out, uint32_t hi, uint32_t lo) {
    const uint32_t soft[2] = {hi, lo};
    uint32_t pair[2];
    Dbg_Value8FromSoft(pair, soft);
    std::memcpy(out, pair, 8);
}

// Reverses Zel_DoubleToExtended and drops the low 11 mantissa bits without rounding. Too large a
// value gives a signed infinity and ErrMess_Overflow; too small a value gives a signed zero and no
// error.
int extended_to_double(void *out, const uint32_t *w) {
    const uint32_t sign = w[1] & 0x80000000u;
    const uint32_t x = w[1] & 0x7FFF;
    const uint64_t mant = uint64_t(w[2]) << 32 | w[3];
    const uint64_t fraction = (mant >> 11) & ((uint64_t(1) << 52) - 1);
    if (x == 0x7FFF) {
        put_double(out, sign | 0x7FF00000u | uint32_t(fraction >> 32), uint32_t(fraction));
        return 0;
    }
    // 17407 is 15360 + 2047, the first exponent that would collide with the double's code for
    // infinity.
    if (x >= 17407) {
        put_double(out, sign | 0x7FF00000u, 0);
        return ErrMess_Overflow;
    }
    if (x > 15360) {
        const uint32_t e = x - 15360;
        put_double(out, sign | e << 20 | uint32_t(fraction >> 32), uint32_t(fraction));
        return 0;
    }
    if (x >= 15309) {
        // A denormal: the integer bit joins the fraction.
        const uint64_t f = (mant >> 11) >> (15361 - x);
        put_double(out, sign | uint32_t(f >> 32), uint32_t(f));
        return 0;
    }
    put_double(out, sign, 0);
    return 0;
}

// Writes the decimal digits out as text and lets the library convert it. Three digits come from
// the low end of the first word and eight from each of the other two, 19 in all.
int packed_to_double(void *out, const uint32_t *w) {
    char text[40];
    int n = 0;
    // A nibble above 9 is no decimal digit and counts as 9, so the text stays a number that can be
    // parsed.
    auto digit = [&](uint32_t nibble) { text[n++] = char('0' + (nibble > 9 ? 9 : nibble)); };
    if (w[1] & 0x80000000u) text[n++] = '-';
    for (int i = 2; i >= 0; --i) digit(w[1] >> (4 * i) & 15);
    for (int k = 2; k <= 3; ++k)
        for (int i = 7; i >= 0; --i) digit(w[k] >> (4 * i) & 15);
    int32_t exponent = 0;
    for (int i = 3; i >= 0; --i) exponent = exponent * 10 + int32_t(std::min<uint32_t>(w[1] >> (12 + 4 * i) & 15, 9));
    if (w[1] & 0x40000000u) exponent = -exponent;
    // The digits are written without a point, so the 18 after the first must be scaled away. 1.5
    // becomes 1500000000000000000E-18.
    exponent -= 18;
    char power[16];
    RegFmt_PrintWord(power, sizeof power, "E%ld", uint32_t(exponent));
    std::memcpy(text + n, power, std::strlen(power) + 1);
    zel::softfp_double d{};
    int r = zel::softfp_atod(text, &d, nullptr);
    put_double(out, d.word[0], d.word[1]);
    return r == zel::SOFTFP_OVERFLOW ? ErrMess_Overflow : 0;
}

}  // namespace

int Zel_ExtendedToDouble(ProcessorState *, void *out, const void *extended) {
    uint32_t w[4];
    std::memcpy(w, extended, 16);
    switch (w[0]) {
    case 0: {
        zel::softfp_double d{};
        zel::softfp_stod(&w[1], &d);
        put_double(out, d.word[0], d.word[1]);
        return 0;
    }
    case 1: put_double(out, w[1], w[2]); return 0;
    case 2: return extended_to_double(out, w);
    case 3: return packed_to_double(out, w);
    case 4: {
        // Without both of these bits a type 4 value is laid out like an extended one and is
        // converted as such.
        if (!((w[1] & 0x40000000u) && (w[2] & 0x80000000u))) return extended_to_double(out, w);
        const uint32_t sign = w[1] & 0x80000000u;
        zel::softfp_double d{};
        switch (w[1] & 0x7FFF) {
        case 15360: put_double(out, w[2], w[3]); return 0;
        case 16256:
        case 16511: {
            // Rebuilds a single from the top 23 fraction bits. With 16511 the exponent field is
            // filled with ones for infinity or NaN; with 16256 it stays zero for a denormal.
            uint32_t single = sign | ((w[2] >> 8) & 0x7FFFFF) | ((w[1] & 0x7FFF) == 16511 ? 0x7F800000u : 0);
            zel::softfp_stod(&single, &d);
            put_double(out, d.word[0], d.word[1]);
            return 0;
        }
        case 17407:
        case 0x7FFF: {
            // Both exponents mean infinity or NaN, so the value is passed on as an extended one
            // with the largest exponent.
            const uint32_t ext[4] = {2, sign | 0x7FFF, w[2], w[3]};
            return extended_to_double(out, ext);
        }
        default: put_double(out, 0, 0); return ErrMess_InternalInconsistency;
        }
    }
    default: put_double(out, 0, 0); return ErrMess_InternalInconsistency;
    }
}

namespace {

void start_state(ProcessorState *s) {
    // The caller has checked that a load is in progress; this is not tested again here.
    const ImageLoadRecord *load = s->root->loading;
    ZelModule &m = Zel_Record(s);
    uint32_t pc, mode;
    if (load->header_in_image) pc = load->ro_base + 8, mode = 0;
    else pc = load->entry, mode = 3;
    // Selects the 32-bit form of the mode: 0 becomes 16, User32, and 3 becomes 19, SVC32.
    if (load->mode == 32) mode += 16;
    uint32_t status = (m.status & ~ZelStatus_ModeMask & ~ZelStatus_Quill) | mode;
    const uint32_t old_mode = current_mode(s);
    if (s->capabilities & DbgCap_Bit80) {
        uint32_t value = 0;
        if (Dbg_QEVModuleInfo(s, QEVInfo_PassOn2, &value, nullptr) == 0) {
            // When the target reports a nonzero value, its own pc and status replace the ones
            // taken from the image.
            refresh(s, value != 0);
            if (value) {
                Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_PC, &pc);
                status = m.status;
            }
        }
    }
    // Must come before m.status is replaced, while the cached registers still belong to old_mode.
    Zel_SwitchBank(s, old_mode, status & ZelStatus_ModeMask);
    m.r[11] = 0;
    m.pc = pc;
    m.status = status;
    m.status_valid = 1;
    const uint32_t words[2] = {pc, status};
    // The status goes out before r11, so that r11 is written in the bank of the new mode. The pc
    // stands first because the words follow the order of the mask bits.
    Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_PC | ZelMask_Status, words);
    Dbg_QEVCPUWrite(s, QEVMode_Current, 0x800, &m.r[11]);
    m.fpsr = 0x70000;
    Dbg_SetContextFromPC(s, pc);
}

}  // namespace

// The start state of a newly loaded image, for every Zel processor of the
// agent (one listener for all: a processor refused at its opening never
// joins the list, so nothing is left pointing at it).
void Zel_OnImageLoad(ProcessorState *loader, void *, ImageRecord *) {
    if (!loader->root->loading) return;  // a symbols-only read
    if (!loader->agent) {
        // Without an agent there is no list to walk, so only the loading processor is set up.
        if (loader->kind_tag == Dbg_KindZel) start_state(loader);
        return;
    }
    for (ProcessorState *p = loader->agent->processors; p; p = p->next)
        if (p->kind_tag == Dbg_KindZel && p->ops.RefreshRegisters == refresh) start_state(p);
}

int Zel_InstallRegisterGroup(ProcessorState *s, bool basic) {
    ProcessorOps &o = s->ops;
    o.RefreshRegisters = refresh;
    o.FlushRegisters = flush;
    o.InvalidateRegisters = [](ProcessorState *s) {
        // The values stay in place and only the flags fall, so the next refresh reads them again.
        Zel_Record(s).regs_valid = Zel_Record(s).status_valid = 0;
        return 0;
    };
    o.ReadModeRegisters = read_mode_registers;
    o.WriteRegister = write_register;
    o.WriteCurrentRegister = [](ProcessorState *s, int index, const uint32_t *value) {
        return write_register(s, index, value, current_mode(s));
    };
    o.RegisterIndex = register_index;
    o.CurrentMode = [](ProcessorState *s) { return current_mode(s); };
    o.RegisterNames = register_names;
    o.ModeTable = [](ProcessorState *, const ModeTableRow **out, int *count) {
        *out = mode_table;
        *count = int(std::size(mode_table));
        return 0;
    };
    o.CheckRegisterReference = check_register_reference;
    o.DefineRegisterVariables = basic ? define_nothing : define_register_variables;
    o.result_register = 0;
    s->module_capabilities |= ModuleCap_Registers;
    // No root means no image loads to listen for, and the install is complete already.
    if (!s->root) return 0;  // a processor opened outside a toolbox
    return Dbg_OnImageLoad(s, reinterpret_cast<void (*)()>(&Zel_OnImageLoad), nullptr);
}

int Zel_InstallFPGroup(ProcessorState *s, bool basic) {
    ProcessorOps &o = s->ops;
    // refresh_fp and fp_register_names report no floating point until this is set.
    Zel_Record(s).fp_group = 1;
    o.RefreshFPRegisters = refresh_fp;
    o.FlushFPRegisters = flush_fp;
    o.InvalidateFPRegisters = [](ProcessorState *s) {
        Zel_Record(s).fp_read = 0;
        return 0;
    };
    o.ReadFPRegisters = read_fp;
    o.WriteFPRegister = write_fp;
    o.FPRegisterNames = fp_register_names;
    o.DoubleToExtended = Zel_DoubleToExtended;
    o.ExtendedToDouble = Zel_ExtendedToDouble;
    o.SameFPValue = same_fp_value;
    o.DefineFPVariables = basic ? define_nothing : define_fp_variables;
    // Register 16 is f0 in the numbering of the floating-point tables.
    o.fp_result_register = 16;
    s->module_capabilities |= ModuleCap_FloatingPoint;
    return 0;
}
