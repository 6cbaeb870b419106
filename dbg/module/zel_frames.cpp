// Zel frame unwinding: how a procedure built its frame (the calling
// standard's entry save, the Quill push, or a frame-base table), where
// callees saved registers, registers as an outer frame sees them, and the
// return point of a frame.
#include <cstring>

#include "dbg/run/breakpoints.h"
#include "dbg/image/contexts.h"
#include "dbg/image/debug_data.h"
#include "dbg/image/frames.h"
#include "dbg/run/lookups.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/memory.h"
#include "dbg/module/zel_module.h"

namespace {

// The order of the values matters: kinds up to FrameKind_Table are searched for floating-point
// saves, and saved_slot rejects those above FrameKind_QuillTable.
enum : uint32_t {
    FrameKind_FP = 0,
    FrameKind_FPChunk = 1,
    FrameKind_Table = 2,
    FrameKind_Leaf = 3,
    FrameKind_QuillFP = 4,
    FrameKind_QuillTable = 5,
};
// Indices into the words of a FrameRecord. Variables at negative offsets count from W_LowBase and
// the others from W_Base; the two differ only where a frame crosses a stack chunk. W_Owner holds
// the procedure's entry address, not a pointer, and is looked up again by owner_of.
enum { W_Kind, W_Base, W_LowBase, W_Owner, W_Offset, W_CallerFP, W_EntrySave, W_SaveMask };

// Kept in the top bit of W_SaveMask, it tells a mask that was read and names no register from one
// that is still to be read.
constexpr uint32_t MaskRead = 0x80000000u;

// The low twelve bits list r0-r11 and differ between procedures, so they are left out of the
// match; 0xE92DD810, which saves r4 and r11 among others, is accepted.
bool is_entry_save(uint32_t w) { return (w & 0xFFFFF000) == 0xE92DD000; }

// Outside 32-bit mode a saved pc holds status bits as well as the address: 0x0C008003 becomes
// 0x00008000.
uint32_t mask26(ProcessorState *s, uint32_t v) {
    Zel_RefreshStatus(s);
    return (Zel_Record(s).status & ZelStatus_Mode32) ? v : v & 0x03FFFFFC;
}

// The owner table of a frame is kept by its fixed address (the procedure's
// entry) and found again in the image that holds it.
const FrameBaseTable *owner_of(ProcessorState *s, uint32_t fixed) {
    if (fixed == 0) return nullptr;
    // The image that contains the address is searched first, then the agent's current one.
    for (ImageRecord *image : {Dbg_ImageAtAddress(s, fixed), s->agent ? s->agent->current_image : nullptr}) {
        if (!image) continue;
        for (const RangeTableNode *n = image->range_tables; n; n = n->next)
            if (n->owner && n->owner->fixed_address == fixed) return n->owner;
    }
    return nullptr;
}

// The saving instruction of a frame-pointer frame, from its saved pc.
int find_entry_save(ProcessorState *s, uint32_t fp, bool quill, uint32_t *out_address, uint32_t *out_mask) {
    uint32_t saved_pc = 0;
    if (int r = Dbg_ReadWord(s, &saved_pc, fp)) return r;
    // The saved pc is taken to be 12 bytes past the saving instruction: 0x8010 leads to 0x8004.
    uint32_t at = mask26(s, saved_pc) - 12;
    if (quill) {
        uint16_t h = 0;
        if (int r = Dbg_ReadHalf(s, &h, at)) return r;
        *out_address = at;
        *out_mask = (h & 0x1FFu) | MaskRead;
        return 0;
    }
    uint32_t w = 0;
    if (int r = Dbg_ReadWord(s, &w, at)) return r;
    // Covers a saved pc only 8 bytes past the save. The second word isn't checked here, so callers
    // that must be sure test it with is_entry_save.
    if (!is_entry_save(w)) {
        at += 4;
        if (int r = Dbg_ReadWord(s, &w, at)) return r;
    }
    *out_address = at;
    *out_mask = (w & 0xFFFFu) | MaskRead;
    return 0;
}

// Where the floating-point saves after the saving instruction keep f(n - 16).
int scan_fp_saves(ProcessorState *s, uint32_t save_at, uint32_t running, int n, uint32_t *out) {
    // Answers 1 with the slot, or 0 with the address below the saves passed so far. running comes
    // in as the lowest integer save, and each floating-point register takes 12 bytes below it.
    uint32_t at = save_at + 4, w = 0;
    if (Dbg_ReadWord(s, &w, at)) {
        *out = running;
        return 0;
    }
    // The instruction that sets fp may stand between the integer and the floating-point saves, so
    // it is stepped over.
    if ((w & 0xFFFFF000) == 0xE24CB000) {
        at += 4;
        if (Dbg_ReadWord(s, &w, at)) {
            *out = running;
            return 0;
        }
    }
    for (int guard = 0; guard < 16; ++guard) {
        if ((w & ~0x7000u) == 0xED6D0103) {
            running -= 12;
            if (int((w >> 12) & 7) == n - 16) {
                *out = running;
                return 1;
            }
        } else if ((w & 0xFFBF0F00) == 0xED2D0200) {
            // One instruction saves several registers, three words each, numbered upwards from
            // first and wrapping after f7. With running at 0x7FE0, first 4 and count 4, f5 is at
            // 0x7FE0 - 36 = 0x7FBC.
            const uint32_t count = (w & 0xFF) / 3, first = (w >> 12) & 7;
            for (uint32_t i = 0; i < count; ++i)
                if (int((first + i) & 7) == n - 16) {
                    *out = running - 12 * (count - i);
                    return 1;
                }
            running -= 12 * count;
        } else {
            break;
        }
        at += 4;
        if (Dbg_ReadWord(s, &w, at)) break;
    }
    *out = running;
    return 0;
}

// Finds where a frame saved register n: the kind gives the save mask and the address above the
// saves, then the mask is walked downwards. It stores the mask it reads in words, so callers with
// a const frame pass a copy. When n isn't among the integer saves, out may still receive the
// lowest save address, which frame_base relies on.
int saved_slot(ProcessorState *s, uint32_t *words, int n, uint32_t *out) {
    const uint32_t kind = words[W_Kind];
    if (kind == FrameKind_Leaf || kind > FrameKind_QuillTable) return 0;
    if (words[W_Base] == 0) return 0;
    uint32_t mask = 0, base = 0;
    int top = 11;
    if ((kind == FrameKind_Table || kind == FrameKind_QuillTable) && words[W_Owner] == 0) {
        // A calling-standard frame at fp: nothing is saved before its entry code ran.
        if (!(words[W_SaveMask] & MaskRead) || words[W_EntrySave] == 0) return 0;
        base = words[W_CallerFP] - 8;
    } else if (kind == FrameKind_Table || kind == FrameKind_QuillTable) {
        const FrameBaseTable *owner = owner_of(s, words[W_Owner]);
        if (!owner || owner->fixed_address == 0) return 0;
        // The mask comes from the instruction at the procedure's entry and is read once; later
        // calls find it in words.
        if (!(words[W_SaveMask] & MaskRead)) {
            if (kind == FrameKind_Table) {
                uint32_t w = 0;
                if (Dbg_ReadWord(s, &w, owner->fixed_address)) return 0;
                words[W_SaveMask] = (w & 0xFFFF) | MaskRead;
            } else {
                uint16_t h = 0;
                if (Dbg_ReadHalf(s, &h, owner->fixed_address)) return 0;
                words[W_SaveMask] = (h & 0x1FF) | MaskRead;
            }
        }
        base = words[W_Base];
        if (kind == FrameKind_QuillTable) top = 7;
    } else {
        if (!(words[W_SaveMask] & MaskRead) || words[W_EntrySave] == 0) {
            uint32_t at = 0, m = 0;
            if (find_entry_save(s, words[W_Base], kind == FrameKind_QuillFP, &at, &m)) return 0;
            words[W_EntrySave] = at;
            words[W_SaveMask] = m;
        }
        // The link register and the stack pointer lie at fp - 4 and fp - 8, so the first register
        // the mask walk meets is at fp - 12.
        base = words[W_Base] - 8;
        if (kind == FrameKind_QuillFP) top = 7;
    }
    mask = words[W_SaveMask];
    // Higher registers lie at higher addresses. With fp at 0x8000 and r4, r5 and r11 saved, base
    // starts at 0x7FF8 and the slots are 0x7FF4 for r11, 0x7FF0 for r5 and 0x7FEC for r4.
    for (int bit = top; bit >= 0; --bit)
        if (mask >> bit & 1) {
            base -= 4;
            if (bit == n) {
                *out = base;
                return 1;
            }
        }
    // Floating-point saves start below the integer ones, so the scan begins at the base the loop
    // has reached. The owner was already found above, so the second lookup repeats one that
    // succeeded.
    if (n >= 16 && n <= 23 && kind <= FrameKind_Table) {
        uint32_t save_at = words[W_EntrySave];
        if (kind == FrameKind_Table && words[W_Owner]) save_at = owner_of(s, words[W_Owner])->fixed_address;
        return scan_fp_saves(s, save_at, base, n, out);
    }
    *out = base;
    return 0;
}

// Settles the two bases of a frame-pointer frame. A zero or unaligned fp is not a frame, and a low
// base of 0 records that.
int frame_base(ProcessorState *s, FrameRecord *f) {
    uint32_t *w = f->words;
    w[W_Kind] = FrameKind_FP;
    if (w[W_Base] == 0 || (w[W_Base] & 3)) {
        w[W_LowBase] = 0;
        return 0;
    }
    if (s->root->fp_enabled && s->agent && s->agent->chunked_stack) {
        uint32_t saved_fp = 0;
        if (int r = Dbg_ReadWord(s, &saved_fp, w[W_Base] - 12)) return r;
        // Bit 0 of the saved fp marks a frame whose stack continues in another chunk.
        if (saved_fp & 1) {
            uint32_t saved_sp = 0, below = 0;
            if (int r = Dbg_ReadWord(s, &saved_sp, w[W_Base] - 8)) return r;
            // Register 15 is never matched by the mask walk, so this call yields the address of
            // the lowest integer save.
            saved_slot(s, w, 15, &below);
            // Moves the base into the new chunk at the same distance from the stack. With fp at
            // 0x9000, the lowest save at 0x8FE0 and a saved sp of 0x8000, the low base is 0x8020.
            w[W_LowBase] = w[W_Base] + (saved_sp - below);
            w[W_Kind] = FrameKind_FPChunk;
            return 0;
        }
    }
    w[W_LowBase] = w[W_Base];
    return 0;
}

// A frame-base table without the procedure's entry address counted from fp
// in Zel code: the frame is the calling standard's, at fp once the entry
// code (the saving instruction, then the one that sets fp) has run. Before
// that, in the live frame, fp is still the caller's frame and nothing is
// saved yet.
void fp_table_frame(ProcessorState *s, uint32_t *w, uint32_t entry, uint32_t pc, uint32_t fp, int at_live) {
    uint32_t save = 0, mask = 0, word = 0;
    const bool found = find_entry_save(s, fp, false, &save, &mask) == 0 && Dbg_ReadWord(s, &word, save) == 0 &&
                       is_entry_save(word);
    // The save must belong to this procedure, and both it and the next instruction must have run:
    // with a save at 0x8004, pc must be at least 0x800C.
    if (found && save >= entry && save + 8 <= pc) {
        w[W_EntrySave] = save;
        w[W_SaveMask] = mask;
    } else if (found && at_live) {
        // A read mask without an entry save is the sign by which Zel_CallerFrame treats the frame
        // as a leaf.
        w[W_SaveMask] = MaskRead;
    }
}

}  // namespace

// Fills the frame's words for code at pc; 1 when a frame-pointer frame
// crossed a stack chunk.
int Zel_AnalyseFrame(ProcessorState *s, ImageRecord *image, FrameRecord *f, uint32_t pc, uint32_t fp, uint32_t sp,
                     int at_live) {
    // First settles whether the code is Quill, then picks the frame kind: a frame-base table if
    // the image has one for pc, otherwise a frame-pointer frame, otherwise a leaf.
    ZelModule &m = Zel_Record(s);
    uint32_t *w = f->words;
    std::memset(w, 0, sizeof f->words);
    const bool fp_enabled = s->root->fp_enabled != 0;
    int quill_symbol = 0;
    bool quill;
    bool found_save = false;
    // A symbol decides the instruction set outright. Without one, bit 1 of pc is a hint, and with
    // frame pointers enabled the code that saved the frame is examined too.
    if (Dbg_LowSymbolAt(s, pc, nullptr, nullptr, &quill_symbol) == 0) {
        quill = quill_symbol != 0;
    } else if (!fp_enabled) {
        quill = (pc & 2) != 0;
    } else {
        uint32_t saved_pc = 0;
        quill = (pc & 2) != 0;
        if (Dbg_ReadWord(s, &saved_pc, fp) == 0) {
            const uint32_t at = mask26(s, saved_pc) - 12;
            uint32_t word = 0;
            if (at & 2) {
                quill = true;
            } else if (Dbg_ReadWord(s, &word, at) == 0) {
                uint16_t h = 0;
                Dbg_ReadHalf(s, &h, at);
                if ((h >> 8) == 0x46 || (h >> 8) == 0xB4 || (h >> 8) == 0xB5) {
                    quill = true;
                    w[W_EntrySave] = at;
                    w[W_SaveMask] = (h & 0x1FFu) | MaskRead;
                    found_save = true;
                } else {
                    uint32_t mask = 0, save = 0;
                    quill = false;
                    if (find_entry_save(s, fp, false, &save, &mask) == 0) {
                        uint32_t check = 0;
                        Dbg_ReadWord(s, &check, save);
                        w[W_EntrySave] = save;
                        w[W_SaveMask] = mask;
                        found_save = is_entry_save(check);
                    }
                }
            }
        }
    }
    f->address = pc;
    f->resolved = 1;

    int32_t offset = 0;
    if (const RangeTableNode *node = Dbg_FrameBaseNodeAt(image, pc, &offset); node && node->owner) {
        // The frame base counts from the register the table names: fp is
        // known in every frame, the others only in the live one.
        const uint32_t named = node->table->base_register;
        const uint32_t from = named == 11 ? fp : named < 15 && named != 13 && at_live ? m.r[named] : sp;
        w[W_Kind] = quill ? FrameKind_QuillTable : FrameKind_Table;
        w[W_Offset] = uint32_t(offset);
        w[W_Base] = w[W_LowBase] = from + uint32_t(offset);
        w[W_Owner] = node->owner->fixed_address;
        w[W_CallerFP] = fp;
        // The guess made above from the frame's saved pc doesn't apply to a table frame, so
        // saved_slot must read the mask afresh from the owner's entry.
        w[W_EntrySave] = 0;
        w[W_SaveMask] = 0;
        if (w[W_Owner] == 0 && named == 11 && !quill) fp_table_frame(s, w, node->owner->start, pc, fp, at_live);
        return 0;
    }

    // Outer frames are taken as frame-pointer frames when these are enabled. In the live frame fp
    // may still be the caller's, so it must lead to a save that belongs to the procedure at pc.
    bool fp_frame = false;
    if (fp_enabled) {
        if (!at_live) {
            fp_frame = true;
        } else if (sp == m.r[13] && sp < fp) {
            bool leads = found_save;
            if (!leads) {
                uint32_t saved_pc = 0;
                if (Dbg_ReadWord(s, &saved_pc, fp) == 0) {
                    const uint32_t at = mask26(s, saved_pc) - 12;
                    uint16_t h = 0;
                    uint32_t a = 0, b = 0;
                    // A Quill push, with or without the link register (bit 8).
                    if (Dbg_ReadHalf(s, &h, at) == 0 && (h & 0xFE00) == 0xB400) leads = true;
                    else if (Dbg_ReadWord(s, &a, at) == 0 && Dbg_ReadWord(s, &b, at + 4) == 0)
                        leads = is_entry_save(a) || is_entry_save(b);
                }
            }
            if (leads) {
                // A procedure that has not built its frame yet is a leaf.
                uint32_t at_pc = 0, at_save = 0;
                uint32_t save = w[W_EntrySave];
                if (!save) {
                    uint32_t mask = 0;
                    find_entry_save(s, fp, quill, &save, &mask);
                }
                const char *a = Dbg_NearestLowSymbol(s, pc, &at_pc, nullptr, nullptr, 0);
                const char *b = Dbg_NearestLowSymbol(s, save, &at_save, nullptr, nullptr, 0);
                // Both the symbol and its address must agree; a save under another symbol means
                // that fp was set up by a different procedure.
                fp_frame = a == b && at_pc == at_save;
            }
        }
    }
    if (fp_frame) {
        w[W_Base] = fp;
        if (quill) {
            w[W_Kind] = FrameKind_QuillFP;
            w[W_LowBase] = fp;
            return 0;
        }
        if (frame_base(s, f)) return 0;
        return w[W_LowBase] != 0 && w[W_LowBase] != w[W_Base] ? 1 : 0;
    }
    // Nothing is known to be saved, so the base is sp itself, and fp is remembered as the
    // caller's.
    w[W_Kind] = FrameKind_Leaf;
    w[W_Base] = w[W_LowBase] = sp;
    w[W_Offset] = 0;
    w[W_CallerFP] = fp;
    return 0;
}

// Recovers the caller's pc, fp and sp by frame kind and analyses the frame they describe. It works
// on a copy of the words, since saved_slot fills in the mask. A base of 0 is the end of the stack,
// not an error in it.
int Zel_CallerFrame(ProcessorState *s, const FrameRecord *from, FrameRecord *to) {
    uint32_t words[8];
    std::memcpy(words, from->words, sizeof words);
    const uint32_t base = words[W_Base], kind = words[W_Kind];
    if (base == 0) return ErrMess_AtStackBase;
    if (base & 3) return ErrMess_BadStack;
    ZelModule &m = Zel_Record(s);
    uint32_t ret = 0, fp = 0, sp = 0;
    // A calling-standard frame at fp (fp_table_frame): the caller lies above fp.
    const bool at_fp = kind == FrameKind_Table && words[W_Owner] == 0 && (words[W_SaveMask] & MaskRead);
    const bool leaf = kind == FrameKind_Leaf || (at_fp && words[W_EntrySave] == 0);
    if (at_fp) {
        const uint32_t frame = words[W_CallerFP];
        if (leaf) {
            // A leaf has not stored its return address, so it is taken from the live link
            // register.
            s->ops.RefreshRegisters(s, 0);
            ret = mask26(s, m.r[14]);
            fp = frame;
            sp = m.r[13];
        } else {
            if (Dbg_ReadWord(s, &fp, frame - 12) || Dbg_ReadWord(s, &ret, frame - 4) ||
                Dbg_ReadWord(s, &sp, frame - 8))
                return ErrMess_BadStack;
            // Bit 0 is the stack-chunk mark tested in frame_base, not part of the address.
            fp &= ~1u;
            ret = mask26(s, ret);
        }
    } else if (kind == FrameKind_Table || kind == FrameKind_QuillTable) {
        const FrameBaseTable *owner = owner_of(s, words[W_Owner]);
        if (!owner) return ErrMess_BadStack;
        // Before the entry code ran (a negative offset) nothing is saved yet.
        uint32_t slot11 = 0;
        const int has11 = int32_t(words[W_Offset]) >= 0 ? saved_slot(s, words, 11, &slot11) : 0;
        const uint32_t lr_bit = kind == FrameKind_Table ? 1u << 14 : 1u << 8;
        // The mask is valid here because saved_slot has just filled it in, so that call must come
        // first; with a negative offset neither it nor the mask is used.
        const bool lr_saved = (words[W_SaveMask] & lr_bit) && int32_t(words[W_Offset]) >= 0;
        if (lr_saved) {
            if (Dbg_ReadWord(s, &ret, base)) return ErrMess_BadStack;
        } else {
            s->ops.RefreshRegisters(s, 0);
            ret = m.r[14];
        }
        ret = mask26(s, ret);
        if (has11) {
            if (Dbg_ReadWord(s, &fp, slot11)) return ErrMess_BadStack;
        } else {
            fp = words[W_CallerFP];
        }
        // Taking the table's start value off the base gives the stack pointer the caller is
        // analysed with.
        sp = base - uint32_t(owner->start_value);
    } else {
        if (!s->root->fp_enabled) return ErrMess_AtStackBase;
        if (kind == FrameKind_Leaf) {
            s->ops.RefreshRegisters(s, 0);
            ret = mask26(s, m.r[14]);
            fp = words[W_CallerFP];
            sp = base;
        } else {
            if (Dbg_ReadWord(s, &fp, base - 12) || Dbg_ReadWord(s, &ret, base - 4) || Dbg_ReadWord(s, &sp, base - 8))
                return ErrMess_BadStack;
            fp &= ~1u;
            ret = mask26(s, ret);
        }
    }
    *to = FrameRecord{};
    to->level = from->level - 1;
    to->image = Dbg_ImageAtAddress(s, ret);
    const int crossed = Zel_AnalyseFrame(s, to->image, to, ret, fp, sp, 0);
    if (leaf) return 0;
    const uint32_t caller = to->words[W_Base], floor = at_fp ? words[W_CallerFP] : base;
    // The caller must lie above this frame, or a damaged stack could send the walk round in
    // circles. After a chunk crossing the order of addresses means nothing, so only an unchanged
    // base is refused. A base of 0 passes and ends the next step.
    if (crossed ? caller == floor : caller != 0 && caller <= floor) return ErrMess_BadStack;
    return 0;
}

namespace {

// Slots found here replace those of earlier frames. The walk goes outwards, so what remains is the
// save made nearest to the wanted frame, which holds the value that frame last had.
void record_saves(ProcessorState *s, FrameRecord *f) {
    ZelModule &m = Zel_Record(s);
    for (int n = 0; n <= 11; ++n) {
        uint32_t slot = 0;
        if (saved_slot(s, f->words, n, &slot)) m.saved[n] = slot;
    }
    if (f->words[W_Kind] <= FrameKind_Table)
        for (int n = 16; n <= 23; ++n) {
            uint32_t slot = 0;
            if (saved_slot(s, f->words, n, &slot)) m.fp_saved[n - 16] = slot;
        }
}

// Empties the slot tables and names the frame they will describe; slot_for trusts them only for
// that base. A zero slot means the register is still live.
void begin_unwind(ProcessorState *s, FrameRecord *f) {
    ZelModule &m = Zel_Record(s);
    m.unwind_frame = f->words[W_Base];
    std::memset(m.saved, 0, sizeof m.saved);
    std::memset(m.fp_saved, 0, sizeof m.fp_saved);
}

// Walks outwards from the current frame and records the saves of the frames inside the wanted one,
// but not its own, as those hold its caller's values. Without a current frame the tables stay
// empty.
void unwind_to_frame(ProcessorState *s, FrameRecord *f) {
    begin_unwind(s, f);
    const uint32_t wanted = f->words[W_Base];
    if (wanted == 0 || !s->current_frame) return;
    FrameRecord walk = *s->current_frame;
    // The limit ends the walk even if the frames on the stack never reach the wanted base.
    for (int steps = 0; steps < Dbg_MaxFrameWalk; ++steps) {
        const uint32_t base = walk.words[W_Base];
        // A walk that passed the wanted frame never reaches it.
        if (base == wanted || base == 0 || base > wanted) return;
        record_saves(s, &walk);
        FrameRecord next{};
        if (Zel_CallerFrame(s, &walk, &next)) return;
        walk = next;
    }
}

uint32_t live_register(ProcessorState *s, int n) {
    s->ops.RefreshRegisters(s, 0);
    ZelModule &m = Zel_Record(s);
    return n == 15 ? m.pc : m.r[n];
}

// Answers 0 when the register should be taken from the processor: base 0 asks for the live value,
// and an unsaved register has no slot. Frames other than the unwound one need a fresh search.
uint32_t slot_for(ProcessorState *s, int n, uint32_t base) {
    ZelModule &m = Zel_Record(s);
    if (base == 0) return 0;
    if (base == m.unwind_frame) return n < 15 ? m.saved[n] : n >= 16 && n <= 23 ? m.fp_saved[n - 16] : 0;
    uint32_t slot = 0;
    return Dbg_ForEachFrame(s, n, base, &slot) ? slot : 0;
}

// If the slot can't be read, the live value is given instead of an error. Numbers 24 and 25 are
// the floating-point status and control registers and have no slot.
void frame_register_word(ProcessorState *s, uint32_t *out, int n, uint32_t base) {
    ZelModule &m = Zel_Record(s);
    if (n >= 0 && n < 16) {
        const uint32_t slot = slot_for(s, n, base);
        if (slot && Dbg_ReadWord(s, out, slot) == 0) return;
        *out = live_register(s, n);
        return;
    }
    if (n == 24 || n == 25) {
        if (s->ops.RefreshFPRegisters) s->ops.RefreshFPRegisters(s, 0);
        *out = n == 24 ? m.fpsr : m.fpcr;
        return;
    }
    *out = 0;
}

void frame_register_slot(ProcessorState *s, void *out, int n, uint32_t base) {
    ZelModule &m = Zel_Record(s);
    // When there are no floating-point registers to read, the answer is this value: type 2 with
    // three zero words.
    uint32_t v[4] = {2, 0, 0, 0};
    if (n >= 16 && n <= 23 && s->ops.RefreshFPRegisters && s->ops.RefreshFPRegisters(s, 0) == 1) {
        const uint32_t slot = slot_for(s, n, base);
        if (slot && Dbg_ReadWords(s, v + 1, slot, 3) == 0) v[0] = 2;
        else std::memcpy(v, m.fp[n - 16], 16);
    }
    std::memcpy(out, v, 16);
}

// out needs room for two words: floating-point registers come back as doubles, the others as one
// word followed by zero.
int read_frame_register(ProcessorState *s, uint32_t *out, int n, uint32_t base) {
    if (n >= 16 && n <= 23) {
        uint32_t ext[4];
        frame_register_slot(s, ext, n, base);
        if (!s->ops.ExtendedToDouble) return ErrMess_NoFP;
        return s->ops.ExtendedToDouble(s, out, ext);
    }
    frame_register_word(s, out, n, base);
    out[1] = 0;
    return 0;
}

// A register saved by an inner frame is changed in its stack slot, so that it takes effect when
// that frame restores it. Otherwise the live register is changed.
int frame_register_value(ProcessorState *s, int n, uint32_t base, BaseType type, const uint32_t *value8) {
    ZelModule &m = Zel_Record(s);
    uint32_t slot = 0;
    if (base) Dbg_ForEachFrame(s, n, base, &slot);
    if (slot) {
        if (n >= 16) {
            if (!(s->module_capabilities & ModuleCap_FloatingPoint)) return ErrMess_NoFP;
            uint32_t ext[4];
            s->ops.DoubleToExtended(s, ext, value8);
            // The slot has no type word, so the three words after it are written.
            return Dbg_WriteWords(s, slot, ext + 1, 3);
        }
        uint32_t word = value8[0];
        if (type == 11) Dbg_DoubleToSingle(&word, value8);
        return Dbg_WriteWord(s, slot, word);
    }
    if (n < 16) {
        // Called for its refresh: the record must be current before one register in it is
        // replaced.
        live_register(s, n);
        if (n < 15) m.r[n] = value8[0];
        return s->ops.WriteCurrentRegister(s, n, value8);
    }
    if (!s->ops.RefreshFPRegisters || s->ops.RefreshFPRegisters(s, 0) != 1) return ErrMess_NoFP;
    if (n == 24) m.fpsr = value8[0];
    else if (n == 25) m.fpcr = value8[0];
    else if (n <= 23) s->ops.DoubleToExtended(s, m.fp[n - 16], value8);
    else return ErrMess_BadReg;
    // Floating-point values are changed in the record alone, and this flag shows that it differs
    // from the processor.
    m.fp_changed = 1;
    return 0;
}

int set_return_point(ProcessorState *s, const FrameRecord *f, void **out_point) {
    return Zel_PlantReturnPoint(s, f->address & ~1u, f->words[W_Kind] > 2 ? 16 : 0, out_point);
}

}  // namespace

// With a point already at the address nothing is planted and out_point keeps its value, as the
// target stops there anyway. Otherwise the handle kept in return_point lets stop_handler recognise
// the stop as the end of a step.
int Zel_PlantReturnPoint(ProcessorState *s, uint32_t address, uint32_t type, void **out_point) {
    if (Dbg_FindPoint(s, address)) return 0;
    QEVHandle handle = 0;
    int r = Dbg_QEVSetBreak(s, address, type, 0, &handle);
    if (r == QEVError_NoMorePoints) return ErrMess_TooManyBreakPoints;
    if (r) return r;
    s->return_point.handle = handle;
    s->return_point.set = 1;
    if (out_point) *out_point = &s->return_point;
    return 0;
}

void Zel_InstallFrameGroup(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    // A base of 0 makes Zel_CallerFrame report the end of the stack.
    o.ClearFrameWords = [](ProcessorState *, FrameRecord *f) { f->words[W_Base] = f->words[W_LowBase] = 0; };
    o.CopyFrame = [](ProcessorState *, FrameRecord *to, const FrameRecord *from) { *to = *from; };
    o.SameFrame = [](ProcessorState *, const FrameRecord *a, const FrameRecord *b) {
        return a->words[W_Base] == b->words[W_Base] ? 1 : 0;
    };
    o.FrameOffsetAddress = [](ProcessorState *, const FrameRecord *f, int32_t offset) {
        // Negative offsets use the low base, which for a frame across a chunk lies in the new
        // chunk.
        return uint32_t(offset) + (offset < 0 ? f->words[W_LowBase] : f->words[W_Base]);
    };
    o.BeginUnwind = begin_unwind;
    o.UnwindToFrame = unwind_to_frame;
    o.AnalyseFrame = [](ProcessorState *s, ImageRecord *image, FrameRecord *f, uint32_t pc) {
        // A new analysis makes the recorded slots stale; with the frame set to 0, slot_for no
        // longer uses them.
        Zel_Record(s).unwind_frame = 0;
        s->ops.RefreshRegisters(s, 0);
        return Zel_AnalyseFrame(s, image, f, pc, Zel_Record(s).r[11], Zel_Record(s).r[13], 1);
    };
    o.CallerFrame = Zel_CallerFrame;
    o.FrameRegisterValue = frame_register_value;
    o.FrameRegisterWord = frame_register_word;
    o.FrameRegisterSlot = frame_register_slot;
    o.ReadFrameRegister = read_frame_register;
    o.SavedRegisterSlot = [](ProcessorState *s, const FrameRecord *f, int n, uint32_t *out) {
        // saved_slot writes to the words it is given, so the const frame is copied first.
        uint32_t words[8];
        std::memcpy(words, f->words, sizeof words);
        return saved_slot(s, words, n, out);
    };
    o.SetReturnPoint = set_return_point;
}
