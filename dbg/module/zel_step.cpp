// Where a Zel processor goes after one instruction, for both instruction
// sets, so that a step can plant its point there, let the target step, or
// carry the instruction out itself; and the step preparation.
#include <bit>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/run/memory.h"
#include "dbg/module/zel_module.h"

namespace {

// Predicts the address and instruction set that follow one instruction by decoding it and
// evaluating its operands. Zel_PrepareStep lifts a point at the pc and calls Zel_NextPC, which
// gets the prediction from Zel_ComputeNextPC and plants a step point or signals that the target
// can step itself. The decoders share one Step: next starts at the following instruction and is
// replaced when control goes elsewhere. It must hold the return address whenever call() runs,
// because call() may keep or record it. An instruction that loads its own address may be carried
// out here instead, with its registers written back.
int sign_extend(uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }

// The working state of one computation.
struct Step {
    ProcessorState *s;
    ZelModule &m;
    int over_calls;
    ZelStepRecord *record;
    uint32_t pc;
    // Starts as the address after the instruction, so a decoder that returns early has already
    // given the right answer for straight-line code.
    uint32_t next;
    // Nonzero while the target may do the step itself. It is cleared when next covers more than
    // the single instruction, as for a call stepped over, and the stop then has to come from a
    // point.
    int target_steps;
    // The instruction set in force after the step, not before it. Zel_NextPC uses it to align the
    // address.
    int quill;
    bool mode32;
    bool finished = false;  // a call stepped over: next is final

    // In 26-bit modes this strips the status bits that share the word with the address.
    uint32_t mask(uint32_t v) const { return mode32 ? v : v & 0x03FFFFFC; }
    void refresh() { s->ops.RefreshRegisters(s, 0); }
    // Reading r15 gives an address ahead of the instruction: callers pass 8 for the 32-bit set and
    // 4 for Quill.
    uint32_t reg(uint32_t n, uint32_t ahead) const { return n == 15 ? pc + ahead : m.r[n]; }
    // A point planted on the instruction itself could not show that it had run, so this is an
    // error unless the target does the stepping.
    int looping() const { return next == pc && !target_steps ? ErrMess_InfiniteLoop : 0; }

    // True when the step goes into the call, false when it goes over it.
    bool call() {
        if (over_calls && !record->active) {
            // When calls need not be followed, next stays at the return address and the step ends
            // there.
            if (!record->follow_calls) {
                target_steps = 0;
                finished = true;
                return false;
            }
            record->active = 1;
            // The step goes into the call but remembers where the call returns. While the record
            // is active, further calls are entered without changing this address.
            record->return_address = next;
        }
        return true;
    }
};

bool quill_target_32(const Step &st) { return Zel_HasQuill(st.s) && st.mode32; }

// Bit 5 of an MSR operand becomes the state, where the mode lets it.
void msr_state(Step &st, uint32_t w, uint32_t operand) {
    const uint32_t mode = st.m.status & ZelStatus_ModeMask;
    if (quill_target_32(st) && mode != 16 && mode != 31 && (w & 0x10000)) st.quill = (operand >> 5) & 1;
}

// Rotates the low byte right by twice the 4-bit count. For 0x4FF the count is 4, the rotation 8
// and the result 0xFF000000. A rotation of zero is split off because a shift by 32 is undefined.
uint32_t rotated_immediate(uint32_t w) {
    const uint32_t imm = w & 0xFF, rot = ((w >> 8) & 15) * 2;
    return rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
}

int branch_exchange(Step &st, uint32_t target, bool is_call) {
    // Comes before the state changes: stepping over the call must leave quill as it is at the
    // return address.
    if (is_call && !st.call()) return 0;
    // Bit 0 of the target selects the instruction set and is not part of the address.
    st.quill = target & 1;
    st.next = st.mode32 ? target & ~1u : target & 0x03FFFFFC;
    return st.looping();
}

// A call-counting routine at the branch target moves the return address on.
int adjust_return(Step &st, uint32_t target) {
    uint32_t w = 0;
    if (int r = Dbg_ReadWord(st.s, &w, target)) return r;
    // Follows one unconditional branch at the target, so that a routine reached through a veneer
    // is recognised as well.
    if ((w >> 24) == 0xEA) target = target + 8 + uint32_t(sign_extend(w & 0xFFFFFF, 24) * 4);
    uint32_t words[5];
    if (int r = Dbg_ReadWords(st.s, words, target, 5)) return r;
    // Only these exact four words count, and the fifth tells how far the return moves. A call at
    // 0x8000 then returns to 0x8008 or 0x800C instead of 0x8004.
    if (words[0] == 0xE3CEE3FF && words[1] == 0xE59EC000 && words[2] == 0xE28CC001 && words[3] == 0xE58EC000) {
        if (words[4] == 0xE28EF004) st.next += 4;
        else if (words[4] == 0xE28EF008) st.next += 8;
    }
    return 0;
}

int quill_step(Step &st) {
    uint16_t h = 0;
    if (int r = Dbg_ReadHalf(st.s, &h, st.pc)) return r;
    const uint32_t pc = st.pc;
    switch (h >> 12) {
    case 0x4:
        if ((h & 0xFF80) == 0x4700 || (h & 0xFF87) == 0x4780) {
            st.refresh();
            return branch_exchange(st, st.reg((h >> 3) & 15, 4), (h & 0xFF87) == 0x4780);
        }
        // Matches the high-register operations whose destination is the pc.
        if ((h & 0x80) && (h & 0xC07) == 0x407) {
            st.refresh();
            const uint32_t v = st.reg((h >> 3) & 15, 4);
            switch ((h >> 8) & 3) {
            case 0: st.next = v + pc + 4; break;
            case 2: st.next = v; break;
            default: break;
            }
            return st.looping();
        }
        return 0;
    case 0xB:
        if ((h & 0x0F00) == 0x0D00) {
            st.refresh();
            // The pc is stacked above the listed registers, four bytes for each of them.
            const uint32_t n = 4 * uint32_t(std::popcount(uint32_t(h & 0xFF)));
            const uint32_t sp = st.m.r[13];
            if (int r = Dbg_ReadWord(st.s, &st.next, sp + n)) return r;
            // The stacked pc of a Quill pop carries bit 0.
            if ((st.next & ~1u) == pc && !st.target_steps) {
                // The pop would return to itself, so it is carried out here: each listed register
                // is loaded from the stack, and sp moves past them and the pc. The next
                // examination then sees the new stack.
                uint32_t a = sp;
                for (int i = 0; i < 8; ++i)
                    if (h & (1 << i)) {
                        if (int r = Dbg_ReadWord(st.s, &st.m.r[i], a)) return r;
                        a += 4;
                    }
                st.m.r[13] = sp + n + 4;
                return Zel_WriteBackRegisters(st.s, (h & 0xFF) | 0x2000);
            }
        }
        return 0;
    case 0xD: {
        const uint32_t cond = (h >> 8) & 15;
        if (cond == 15) {
            // The step ends at a point after the software interrupt, so the handler is not stepped
            // through.
            st.target_steps = 0;
            return 0;
        }
        // The condition is moved to the top four bits, where the shared test expects it.
        if (cond == 14 || !Zel_ConditionPassed(st.s, cond << 28)) return 0;
        // An offset byte of 0xFE means -2 halfwords, so pc + 4 - 4 is the branch itself and
        // looping() answers.
        st.next = pc + 4 + uint32_t(2 * sign_extend(h & 0xFF, 8));
        return st.looping();
    }
    case 0xE:
        if (!(h & 0x800)) {
            st.next = pc + 4 + uint32_t(2 * sign_extend(h & 0x7FF, 11));
            return st.looping();
        }
        // A lone second half of a branch with link and exchange.
        st.refresh();
        if (!st.call()) return 0;
        st.next = (st.m.r[14] + 2 * (h & 0x7FFu)) & ~3u;
        st.quill = 0;
        return st.looping();
    case 0xF: {
        if (h & 0x800) {
            st.refresh();
            // Here the first half has already run and left the upper part of the target in r14.
            const uint32_t target = st.m.r[14] + 2 * (h & 0x7FFu);
            if (!st.call()) return 0;
            st.next = target;
            return st.looping();
        }
        uint16_t second = 0;
        if (int r = Dbg_ReadHalf(st.s, &second, pc + 2)) return r;
        const uint32_t top = second >> 11;
        if (top != 0x1F && top != 0x1D) return 0;
        // Both halves are taken as one step. The return address must be in next before call()
        // looks at it.
        st.next = pc + 4;
        st.target_steps = 0;
        // For the halves 0xF000 and 0xF802 the upper part is 0 and the lower part is 2 halfwords,
        // which gives pc + 8.
        uint32_t target = pc + 4 + uint32_t(sign_extend(h & 0x7FF, 11) * 4096) + 2 * (second & 0x7FFu);
        if (!st.call()) return 0;
        if (top == 0x1D) {
            target &= ~3u;
            st.quill = 0;
        }
        st.next = target;
        return st.looping();
    }
    default: return 0;
    }
}

bool writes_pc(uint32_t w) {
    const uint32_t cls = (w >> 25) & 7;
    if (cls <= 1) {
        // Multiplies keep their destination in bits 16 to 19, not in bits 12 to 15 as other
        // operations do.
        if ((w & 0x0FC000F0) == 0x90) return ((w >> 16) & 15) == 15;
        return ((w >> 12) & 15) == 15 && !((w & 0x01900000) == 0x01000000);
    }
    if (cls <= 3) return (w & 0x100000) && ((w >> 12) & 15) == 15;
    if (cls == 4) return (w & 0x100000) && (w & 0x8000);
    return true;  // branches, coprocessor operations, software interrupts
}

// Marks an instruction that may belong to a run but must be its last. Setting flags can change
// whether the next one executes, and a store can change memory that is being watched.
bool ends_run_after(uint32_t w) {
    const uint32_t cls = (w >> 25) & 7;
    if (cls <= 1) return (w & 0x100000) != 0 || ((w & 0x0E000090) == 0x90 && !(w & 0x100000) && (w & 0x60));
    if (cls <= 3) return !(w & 0x100000);
    if (cls == 4) return !(w & 0x100000);
    return true;
}

// Moves next over following instructions with the same condition, so one stop serves several of
// them. From 0x8000, two such instructions move next from 0x8004 to 0x800C. The limit of 4096
// bounds the search.
int run_on(Step &st, uint32_t w) {
    for (int n = 0; n < 4096; ++n) {
        uint32_t following = 0;
        if (int r = Dbg_ReadWord(st.s, &following, st.next)) return r;
        if ((following >> 28) != (w >> 28) || writes_pc(following)) return 0;
        st.next += 4;
        // The target would stop after one instruction, but the run needs a stop further on.
        st.target_steps = 0;
        if (ends_run_after(following)) return 0;
    }
    return 0;
}

int data_processing_pc(Step &st, uint32_t w) {
    st.refresh();
    const uint32_t n = st.reg((w >> 16) & 15, 8);
    const uint32_t c = (st.m.status >> 29) & 1;
    const uint32_t m = (w & 0x02000000) ? rotated_immediate(w) : Zel_ShiftedOperand(st.s, w, int(c));
    const uint32_t op = (w >> 21) & 15;
    uint32_t v = st.pc + 4;
    switch (op) {
    case 0: v = n & m; break;
    case 1: v = n ^ m; break;
    case 2: v = n - m; break;
    case 3: v = m - n; break;
    case 4: v = n + m; break;
    case 5: v = n + m + c; break;
    // The carry works as an inverted borrow: with c set nothing more is subtracted.
    case 6: v = n - m - (1 - c); break;
    case 7: v = m - n - (1 - c); break;
    case 12: v = n | m; break;
    case 13: {
        bool link = false;
        // A plain move to the pc is a call when the link register was set up for it beforehand.
        if (int r = Zel_FollowsCallLink(st.s, st.pc, w, &link)) return r;
        if (link && !st.call()) return 0;
        v = m;
        break;
    }
    case 14: v = n & ~m; break;
    case 15: v = ~m; break;
    case 9:
    case 11:
        if (!(w & 0x100000)) msr_state(st, w, m);
        // Compares and status transfers do not write the pc, although their destination field may
        // hold 15.
        st.next = st.pc + 4;
        return 0;
    default: st.next = st.pc + 4; return 0;
    }
    // With the S bit, writing the pc also restores the saved status, so the instruction set comes
    // from there.
    if ((w & 0x100000) && quill_target_32(st)) st.quill = Zel_SavedStatusQuill(st.s);
    st.next = st.mask(v);
    return st.looping();
}

int load_pc(Step &st, uint32_t w) {
    st.refresh();
    if (w & 0x400000) return ErrMess_BadPCWriteInstruction;
    bool link = false;
    if (int r = Zel_FollowsCallLink(st.s, st.pc, w, &link)) return r;
    if (link && !st.call()) return 0;
    const uint32_t rn = (w >> 16) & 15;
    const uint32_t base = st.reg(rn, 8);
    uint32_t offset = (w & 0x02000000) ? Zel_ShiftedOperand(st.s, w, int((st.m.status >> 29) & 1)) : w & 0xFFF;
    // Unsigned negation wraps, so the addition below subtracts for a downward offset.
    if (!(w & 0x800000)) offset = 0u - offset;
    const bool pre = (w & 0x1000000) != 0, writeback = (w & 0x200000) != 0;
    const uint32_t address = pre ? base + offset : base;
    uint32_t loaded = 0;
    if (int r = Dbg_ReadWord(st.s, &loaded, address)) return r;
    st.next = st.mask(loaded);
    if (st.next == st.pc && !st.target_steps) {
        // Loading the same pc again is endless when the base does not move. When it does move, the
        // next load reads another word, so the base update is made here and written back.
        if (rn == 15 || offset == 0 || (pre && !writeback) || (!pre && writeback)) return ErrMess_InfiniteLoop;
        st.m.r[rn] = pre ? address : base + offset;
        return Zel_WriteBackRegisters(st.s, 1u << rn);
    }
    return 0;
}

int load_multiple_pc(Step &st, uint32_t w) {
    st.refresh();
    const uint32_t rn = (w >> 16) & 15;
    const uint32_t base = st.reg(rn, 8);
    const uint32_t list = w & 0x7FFF;
    const uint32_t count = uint32_t(std::popcount(list));
    const bool up = (w & 0x800000) != 0, pre = (w & 0x1000000) != 0;
    const bool writeback = (w & 0x200000) != 0, base_listed = rn < 15 && (list >> rn & 1);
    // The pc is the highest register and sits at the highest address. With base 0x1000 and two
    // other registers it is at 0x1008 or 0x100C going up, and at 0x1000 or 0x0FFC going down; the
    // second of each is the form that moves first.
    const uint32_t slot = up ? base + 4 * count + (pre ? 4 : 0) : pre ? base - 4 : base;
    uint32_t loaded = 0;
    if (int r = Dbg_ReadWord(st.s, &loaded, slot)) return r;
    if ((w & 0x400000) && quill_target_32(st)) st.quill = Zel_SavedStatusQuill(st.s);
    st.next = st.mask(loaded);
    if (st.next == st.pc && !st.target_steps) {
        if ((w & 0x400000) || (writeback && base_listed) || (!writeback && !base_listed)) return ErrMess_InfiniteLoop;
        uint32_t a = slot;
        // Works down from the slot of the pc, so the highest listed register lies just below it.
        for (int i = 14; i >= 0; --i)
            if (list >> i & 1) {
                a -= 4;
                if (int r = Dbg_ReadWord(st.s, &st.m.r[i], a)) return r;
            }
        uint32_t mask = list;
        if (writeback && rn < 15) {
            // The extra one counts the pc, which list leaves out. The base cannot also be in the
            // list here, since that case was refused above.
            st.m.r[rn] = up ? base + 4 * (1 + count) : base - 4 * (1 + count);
            mask |= 1u << rn;
        }
        return Zel_WriteBackRegisters(st.s, mask);
    }
    return 0;
}

int zel_step(Step &st, int run_on_asked) {
    uint32_t w = 0;
    if (int r = Dbg_ReadWord(st.s, &w, st.pc)) return r;
    if ((w & 0xFE000000) == 0xFA000000) {
        // Branch with link and exchange to a label: always, into Quill code.
        const uint32_t target = st.pc + 8 + uint32_t(sign_extend(w & 0xFFFFFF, 24) * 4) + ((w >> 24) & 1) * 2;
        if (!st.call()) return 0;
        st.quill = 1;
        st.next = st.mask(target);
        return st.looping();
    }
    // An instruction that will not execute simply falls through. The branch above is tested first
    // because its condition field does not hold a normal condition.
    if (!Zel_ConditionPassed(st.s, w)) return run_on_asked ? run_on(st, w) : 0;
    const uint32_t rd = (w >> 12) & 15;
    switch ((w >> 25) & 7) {
    case 0:
    case 1: {
        const bool register_form = !(w & 0x02000000);
        if (register_form && (w & 0x0FC000F0) == 0x90) {
            // Multiplies: the destination is bits 19-16.
            if (((w >> 16) & 15) == 15) return ErrMess_BadPCWriteInstruction;
            return run_on_asked && !(w & 0x100000) ? run_on(st, w) : 0;
        }
        if (register_form && (w & 0x90) == 0x90) {
            // Halfword, signed and swap transfers.
            if (rd == 15 && ((w & 0x100000) || (w & 0x60) == 0)) return ErrMess_BadPCWriteInstruction;
            return 0;
        }
        if (rd != 15) {
            if (!(w & 0x100000) && ((w >> 21) & 15) == 9 && (w & 0x01900000) == 0x01000000) {
                msr_state(st, w, (w & 0x02000000) ? rotated_immediate(w) : st.reg(w & 15, 8));
                return 0;
            }
            return run_on_asked && !(w & 0x100000) ? run_on(st, w) : 0;
        }
        if ((w & 0x0FFFFFD0) == 0x012FFF10 && quill_target_32(st)) {
            st.refresh();
            bool is_call = (w & 0x20) != 0;
            // Bit 5 marks the calling form. Without it the branch may still be a call, if the
            // return address was set by the instructions before.
            if (!is_call)
                if (int r = Zel_FollowsCallLink(st.s, st.pc, w, &is_call)) return r;
            return branch_exchange(st, st.reg(w & 15, 8), is_call);
        }
        return data_processing_pc(st, w);
    }
    case 2:
    case 3:
        if (!(w & 0x100000)) return 0;
        if (rd != 15) return run_on_asked ? run_on(st, w) : 0;
        return load_pc(st, w);
    case 4:
        if (!(w & 0x100000)) return 0;
        if (!(w & 0x8000)) return run_on_asked ? run_on(st, w) : 0;
        return load_multiple_pc(st, w);
    case 5: {
        const uint32_t target = st.mask(st.pc + 8 + uint32_t(sign_extend(w & 0xFFFFFF, 24) * 4));
        if (w & 0x1000000) {
            if (st.over_calls)
                if (int r = adjust_return(st, target)) return r;
            if (!st.call()) return 0;
        }
        st.next = target;
        return st.looping();
    }
    default: st.target_steps = 0; return 0;
    }
}

}  // namespace

int Zel_ComputeNextPC(ProcessorState *s, int over_calls, int run_on_asked, ZelStepRecord *record, ZelNextPC *out) {
    ZelModule &m = Zel_Record(s);
    Zel_RefreshStatus(s);
    // Only the status is fresh at this point. The decoders call refresh() themselves before they
    // use general registers.
    Step st{s, m, over_calls, record, m.pc, 0, Zel_TargetSteps(s) ? 1 : 0, 0, (m.status & ZelStatus_Mode32) != 0};
    int r;
    if (Zel_HasQuill(s) && (m.status & ZelStatus_Quill)) {
        st.quill = 1;
        st.next = st.pc + 2;
        r = quill_step(st);
    } else {
        st.next = st.pc + 4;
        r = zel_step(st, run_on_asked);
    }
    out->next = st.next;
    out->quill = st.quill;
    out->target_steps = st.target_steps;
    return r;
}

int Zel_NextPC(ProcessorState *s, int over_calls, int run_on_asked, ZelStepRecord *record) {
    ZelNextPC n;
    // An error leaves before any point is planted and before step_address changes.
    if (int r = Zel_ComputeNextPC(s, over_calls, run_on_asked, record, &n)) return r;
    const uint32_t next = n.next & (n.quill ? ~1u : ~3u);
    Zel_Record(s).step_address = next;
    // Not a failure: it tells Zel_PrepareStep to let the target do the step, so no point is
    // needed.
    if (n.target_steps) return ErrMess_StepSignal;
    // A point already at that address will stop the processor, so a second one is not planted.
    if (Dbg_FindPoint(s, next)) return 0;
    return Dbg_SetStepPoint(s, next, n.quill ? 16 : 0);
}

int Zel_PrepareStep(ProcessorState *s) {
    ZelModule &m = Zel_Record(s);
    PointRecord *point = Dbg_FindPoint(s, m.pc);
    if (s->run_kind != 0) {
        // The lifting comes before the decoding, which reads the instruction at this address from
        // memory.
        if (point) Dbg_LiftCurrentBreakPoint(s, point);
        // A point at the pc forces a step even in a free run, so that the processor gets past the
        // instruction before the point goes back.
        m.must_step = (s->step_flags & (Run_Stepping | Run_SoftWatch)) || point;
        s->stepping_mark = m.must_step;
        if (m.must_step) {
            const int over = (s->step_flags & Run_Stepping) && !(s->step_flags & Run_IntoCalls);
            const int run_on = (s->step_flags & Run_SoftWatch) && s->root->step_check_count == 0;
            m.step_record.follow_calls = s->root->soft_watch_count ? 1 : 0;
            int r = Zel_NextPC(s, over, run_on, &m.step_record);
            if (r == ErrMess_StepSignal) {
                s->run_kind = RunKind_StepOne;
            } else if (r == ErrMess_RegistersWritten) {
                // The instruction was already carried out in the registers, so the processor's
                // state is looked at again instead of being run.
                s->run_kind = RunKind_Reexamine;
            } else if (r) {
                // No step will follow, so the point lifted above is put back before the error is
                // returned.
                Dbg_RestoreCurrentBreakPoint(s);
                return r;
            }
        }
    }
    // Floating-point writes have only reached the cache so far. The hook is null when no
    // floating-point group was installed.
    if (s->ops.FlushFPRegisters) s->ops.FlushFPRegisters(s);
    return 0;
}
