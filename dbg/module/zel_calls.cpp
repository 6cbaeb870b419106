// Zel target calls and stop handling: what each stop of the target means
// and whether the run goes on; calls of target functions for the
// expression evaluator; forced returns.
#include <cstring>
#include <new>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/run/memory.h"
#include "dbg/image/symbols.h"
#include "dbg/run/watchpoints.h"
#include "dbg/module/zel_module.h"

namespace {

// The registers and the status go out in one write, with the status as the sixteenth word. The pc
// follows in a write of its own, so a failure there is reported after the registers have already
// changed in the target.
int write_all(ProcessorState *s) {
    ZelModule &m = Zel_Record(s);
    uint32_t words[16];
    std::memcpy(words, m.r, sizeof m.r);
    words[15] = m.status;
    if (int r = Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_Regs | ZelMask_Status, words)) return r;
    return Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_PC, &m.pc);
}

// The position is rebuilt from the agent's stored address, so setting and deleting name the same
// breakpoint. The agent must exist.
BreakPosition planted_position(ProcessorState *s) {
    BreakPosition p{};
    p.kind = BreakPos_Address;
    p.address = s->agent->call_return_address;
    return p;
}

void drop_planted(ProcessorState *s) {
    BreakPosition p = planted_position(s);
    Dbg_DeleteBreakPoint(s, &p);
}

// Collects the function's result, then puts the interrupted program's registers back. The refresh
// has to come first: r0-r3 and the floating-point registers still hold the result and are
// overwritten further down.
int restore_call_context(ProcessorState *s, void *saved) {
    auto *c = static_cast<ZelCallContext *>(saved);
    ZelModule &m = Zel_Record(s);
    s->ops.RefreshRegisters(s, 0);
    if (TargetAgent *agent = s->agent) {
        uint32_t *result = agent->call_result;
        std::memset(result, 0, sizeof agent->call_result);
        // Integer results start at word 4 of call_result, since words 0-3 take f0. A result_kind
        // of 6 stores r0 and r1 in words 4 and 5; kinds up to 4 store r0 alone.
        if (c->result_kind > 4) {
            for (int i = 0; i < c->result_kind - 4 && i < 4; ++i) result[4 + i] = m.r[i];
        } else {
            result[4] = m.r[0];
        }
        if (s->ops.RefreshFPRegisters) s->ops.RefreshFPRegisters(s, 0);
        std::memcpy(result, m.fp[0], 16);
    }
    std::memcpy(m.r, c->r0_3, sizeof c->r0_3);
    m.r[11] = c->r11;
    m.r[12] = c->r12;
    m.r[13] = c->restore_sp;
    m.r[14] = c->r14;
    m.pc = c->pc;
    m.status = c->status;
    s->program_state = c->program_state;
    // A 5 in the first word is set_up_call's mark that no floating-point registers were saved; the
    // record's values are then left as they are.
    if (c->fp[0][0] != 5) {
        std::memcpy(m.fp, c->fp, sizeof c->fp);
        m.fpsr = c->fpsr;
        m.fpcr = c->fpcr;
        m.fp_changed = 1;
    }
    if (int r = write_all(s)) return r;
    Dbg_SetContextFromPC(s, m.pc);
    return 0;
}

// Saves the registers, builds a frame and the stacked arguments below the stack pointer, plants a
// breakpoint at the return address and runs the function. A call that returns is undone here at
// once. One that stops on the way leaves its context on m.calls, for call_returned or
// abandon_calls to take off.
int set_up_call(ProcessorState *s, void *argument) {
    const auto *call = static_cast<const TargetCall *>(argument);
    TargetAgent *agent = s->agent;
    if (!agent) return ErrMess_BadStatusForGo;
    ZelModule &m = Zel_Record(s);
    if (int r = s->ops.RefreshRegisters(s, 0)) return r;
    ZelCallContext c;
    std::memcpy(c.r0_3, m.r, sizeof c.r0_3);
    c.r12 = m.r[12];
    c.r14 = m.r[14];
    c.r11 = m.r[11];
    c.restore_sp = m.r[13];
    c.pc = m.pc;
    c.status = m.status;
    c.program_state = s->program_state;
    c.result_kind = call->result_kind;
    // The context holds two stack pointers: restore_sp goes back to the processor, while kept_sp,
    // which the requester may supply, goes into the record when a call that had stopped finally
    // returns.
    c.kept_sp = call->stack_pointer ? call->stack_pointer : m.r[13];
    if (s->ops.RefreshFPRegisters && s->ops.RefreshFPRegisters(s, 0) == 1) {
        std::memcpy(c.fp, m.fp, sizeof c.fp);
        c.fpsr = m.fpsr;
        c.fpcr = m.fpcr;
    } else {
        c.fp[0][0] = 5;
    }

    // A calling-standard frame below the stack, so backtraces show the interrupted code as the caller.
    const uint32_t sp = c.restore_sp;
    // Stored upwards from sp - 16, these are the words Zel_CallerFrame reads at fp - 12, fp - 8
    // and fp - 4, with the saved code address at fp itself. That address less 12, as
    // find_entry_save computes it, is call->address + 4, within the called function.
    const uint32_t frame[4] = {c.r11, sp, c.pc, call->address + 16};
    if (int r = Dbg_WriteWords(s, sp - 16, frame, 4)) return r;
    uint32_t new_sp = sp - 16;
    // With sp at 0x8000 and six arguments, the frame starts at 0x7FF0 and arguments five and six
    // lie at 0x7FE8 and 0x7FEC, so the function starts with r13 at 0x7FE8.
    if (call->argument_count > 4) {
        const uint32_t extra = uint32_t(call->argument_count - 4);
        new_sp -= 4 * extra;
        if (int r = Dbg_WriteWords(s, new_sp, call->arguments + 4, extra)) return r;
    }

    const bool quill = call->width == 16;
    const uint32_t planted = Zel_PlantedReturn(s);
    // Nested calls share one return breakpoint. The first call plants it and the count keeps it in
    // place until the last has ended; a failed plant takes its count back.
    if (agent->active_calls++ == 0) {
        agent->call_return_address = planted;
        BreakPosition p = planted_position(s);
        int r = quill ? Dbg_SetBreakPoint16(s, &p, 1, nullptr, nullptr, 0)
                      : Dbg_SetBreakPoint32(s, &p, 1, nullptr, nullptr, 0);
        if (r) {
            --agent->active_calls;
            return r;
        }
    }
    uint32_t link = planted;
    // Outside 32-bit mode the link register carries status bits around the address: a status of
    // 0xC3 adds 0x0C000003. mask26 strips them again when a frame is unwound.
    if (!(m.status & ZelStatus_Mode32)) link |= ((m.status & 0xC0) << 20) | (m.status & 0x3F);
    if (quill) link += 1;
    for (int i = 0; i < call->argument_count && i < 4; ++i) m.r[i] = call->arguments[i];
    m.r[14] = link;
    m.r[11] = sp - 4;
    m.r[13] = new_sp;
    m.pc = call->address;
    m.status = quill ? m.status | ZelStatus_Quill : m.status & ~ZelStatus_Quill;
    if (int r = write_all(s)) return r;

    // The state is reset before the run, so a PS_CallReturned seen afterwards was set by this run
    // and not left from an earlier one.
    s->program_state = PS_StepDone;
    const int run = Dbg_Run(s, 0, s->root->soft_watch_count ? uint32_t(Run_Stepping) : 0u);
    // A failed run is undone in the same way as a finished call, and its error takes precedence
    // over one from the restore.
    if (s->program_state == PS_CallReturned || run) {
        if (--agent->active_calls == 0) drop_planted(s);
        const int r = restore_call_context(s, &c);
        return run ? run : r;
    }
    // The function stopped before returning. Its context moves from this stack frame to the head
    // of m.calls, so nested calls are undone newest first. Setting agent->active makes
    // stop_handler hold other processors in PS_Waiting.
    auto *kept = new (std::nothrow) ZelCallContext(c);
    if (!kept) return ErrMess_OutOfStore;
    kept->next = m.calls;
    m.calls = kept;
    agent->active = s;
    Dbg_NotifyExecution(s, s->program_state);
    return ErrMess_CallSignal;
}

// Undoes the newest kept call once its function has reached the return breakpoint. In other
// states, or with no call kept, it changes nothing and answers the current state. With two calls
// active, the first return lowers the count to 1 and the breakpoint stays; the second removes it.
int call_returned(ProcessorState *s) {
    ZelModule &m = Zel_Record(s);
    if (s->program_state != PS_CallReturned || !m.calls) return s->program_state;
    ZelCallContext *c = m.calls;
    restore_call_context(s, c);
    m.r[13] = c->kept_sp;
    m.calls = c->next;
    delete c;
    if (s->agent && --s->agent->active_calls <= 0) {
        s->agent->active_calls = 0;
        drop_planted(s);
    }
    // The program's own state is back in the processor; the run ended with the call.
    return PS_CallReturned;
}

// Frees the kept contexts without restoring registers, so the program stays where it stopped. One
// deletion is enough, as the calls share a single breakpoint.
int abandon_calls(ProcessorState *s) {
    ZelModule &m = Zel_Record(s);
    while (ZelCallContext *c = m.calls) {
        m.calls = c->next;
        delete c;
    }
    if (s->agent && s->agent->active_calls) {
        s->agent->active_calls = 0;
        drop_planted(s);
    }
    return 0;
}

// Gives the registers the values they had in the given frame, then moves the pc to the first
// return recorded for its procedure. An error midway leaves the registers written so far changed.
int return_from_procedure(ProcessorState *s, FrameRecord *frame) {
    ScopeSymbol *procedure = nullptr;
    if (Dbg_FrameProcedure(s, frame, &procedure)) return ErrMess_Lost;
    if (procedure->return_count <= 0) return ErrMess_NoReturn;
    const uint32_t r = procedure->returns[0];
    ZelModule &m = Zel_Record(s);
    s->ops.UnwindToFrame(s, frame);
    // A breakpoint at the new pc is reported as reached, although the program did not run there.
    if (PointRecord *p = Dbg_FindPoint(s, r)) {
        s->program_state = PS_Breakpoint;
        if (s->agent) s->agent->stopped_at = p;
    } else {
        s->program_state = PS_Interrupted;
    }
    const uint32_t saved[15] = {};
    uint32_t slots[15];
    std::memcpy(slots, m.saved, sizeof slots);
    for (int i = 0; i < 15; ++i) {
        // A zero slot means no inner frame saved the register, so its live value is already the
        // right one.
        if (slots[i] == saved[i]) continue;
        uint32_t word = 0;
        if (int e = Dbg_ReadWord(s, &word, slots[i])) return e;
        if (int e = s->ops.WriteCurrentRegister(s, i, &word)) return e;
    }
    for (int i = 0; i < 8; ++i) {
        if (!m.fp_saved[i]) continue;
        uint32_t v[3];
        if (int e = Dbg_ReadWords(s, v, m.fp_saved[i], 3)) return e;
        // The stack holds three words of a floating-point register; the type word in front of them
        // is not saved and is set to 2 here.
        m.fp[i][0] = 2;
        std::memcpy(&m.fp[i][1], v, 12);
        m.fp_changed = 1;
    }
    m.pc = r;
    if (int e = Dbg_QEVCPUWrite(s, QEVMode_Current, ZelMask_PC, &m.pc)) return e;
    Dbg_SetContextFromPC(s, r);
    return 0;
}

// Count and action of a breakpoint or watchpoint that was reached: true to stop.
bool count_reached(ProcessorState *s, int &count, int &left, BreakAction action, uintptr_t argument,
                   uintptr_t position) {
    // With a count of 3, left goes 3, 2, 1 and the third hit stops; the next hit starts from 3
    // again. A count of 0 lets each hit through.
    if (left <= 0) left = count;
    if (--left > 0) return false;
    return action ? action(s, argument, position) != 0 : true;
}

}  // namespace

// Tests run in order: does the instruction execute, does the condition hold, is the count used up.
// A hit that fails one of the first two leaves the count alone. A point without a breakpoint
// record stops at once.
bool Zel_BreakPointStops(ProcessorState *s, PointRecord *p, uint32_t pc,
                         bool (*instruction_runs)(ProcessorState *, uint32_t instruction), bool *frame_done) {
    if (s->agent) s->agent->stopped_at = p;
    BreakPointRecord *bp = Dbg_PointBreakPoint(p);
    if (!bp) return true;
    bool counts = true;
    // A conditional instruction at the procedure's entry that would not run is not an entry. If it
    // can't be read, the hit counts.
    if (Dbg_IsProcedureBreak(bp) && !Dbg_PointIsHalfword(p)) {
        uint32_t w = 0;
        if (Dbg_ReadWord(s, &w, pc) == 0 && !instruction_runs(s, w)) counts = false;
    }
    if (counts && (bp->parsed_condition || !bp->condition_text.empty())) {
        Dbg_SetContextFromPC(s, pc);
        *frame_done = true;
        // The value starts at 1 and the result must be 0, so a condition that can't be evaluated
        // stops the program rather than being passed over.
        int value = 1;
        if (Dbg_EvaluateCondition(s, bp, &value) == 0 && value == 0) counts = false;
    }
    if (!counts) return false;
    return count_reached(s, bp->pub.count, bp->pub.count_left, bp->pub.action, bp->pub.action_argument,
                         reinterpret_cast<uintptr_t>(&bp->pub.position));
}

void Zel_OtherStop(ProcessorState *s, int state, bool *stop, bool *counting, bool *interrupted) {
    switch (state) {
    case PS_StepDone: *counting = true; break;
    case PS_Watchpoint:
        // With hardware watchpoints set, the decision is left to Zel_CheckWatchStop, which tests
        // their conditions and counts.
        if (!s->root->hard_watch_count) *stop = true;
        break;
    case PS_Interrupted:
        *interrupted = true;
        *counting = true;
        break;
    case PS_Waiting: break;
    default: *stop = true; break;
    }
}

// Does nothing when a stop is already decided, or when there is neither a soft watchpoint nor a
// hardware watch stop to examine. An answer other than 0 or 1 from the check is passed back as an
// error.
int Zel_CheckWatchStop(ProcessorState *s, int *state, bool *stop) {
    TargetAgent *agent = s->agent;
    if (*stop || !(s->root->soft_watch_count || (*state == PS_Watchpoint && s->root->hard_watch_count))) return 0;
    int watch_state = 0;
    const int check = Dbg_CheckWatchPoints(s, &watch_state);
    if (check != 0 && check != 1) return check;
    if (check == 1) {
        // The hardware reported a hit but the check found nothing to report, so the stop becomes
        // an ordinary one and the run may go on.
        if (*state == PS_Watchpoint) *state = PS_StepDone;
        return 0;
    }
    bool wants_stop = watch_state == PS_LostWatch;
    // The triggered list is rebuilt in place and in order, keeping the watchpoints that fired.
    // Each link is read before it is cleared, and tail later fills in the link of the last one
    // kept.
    WatchPointRecord *kept = nullptr, **tail = &kept;
    for (WatchPointRecord *w = agent ? agent->triggered : nullptr; w;) {
        WatchPointRecord *following = w->next_triggered;
        if (!w->condition_text.empty()) Dbg_SetContextFromPC(s, s->ops.CurrentPC(s));
        const bool fires = Dbg_WatchConditionHolds(s, w) &&
                           count_reached(s, w->pub.count, w->pub.count_left, w->pub.action, w->pub.action_argument, 0);
        if (fires) {
            wants_stop = true;
            *tail = w;
            tail = &w->next_triggered;
        }
        w->next_triggered = nullptr;
        w = following;
    }
    if (agent) agent->triggered = kept;
    if (wants_stop) {
        *state = watch_state;
        *stop = true;
    }
    return 0;
}

namespace {

// Tells whether a statement step has reached a new line. The range is tested twice, as setting the
// context moves it on: with the old line at 0x8010-0x8020, a pc of 0x8018 fails the first test,
// while 0x8020 passes both if a line starts there.
bool statement_step_counts(ProcessorState *s) {
    const uint32_t pc = Zel_Record(s).pc;
    if (pc >= s->current_line_range[0] && pc < s->current_line_range[1]) return false;
    s->ops.RefreshRegisters(s, 0);
    Dbg_SetContextFromPC(s, pc);
    if (s->current_line_range[0] == 0) return true;
    if (pc != s->current_line_range[0]) return false;
    ScopeSymbol *procedure = nullptr;
    if (Dbg_FrameProcedure(s, s->current_frame, &procedure)) return true;
    // At a procedure's first instruction whose body starts later, keep stepping.
    return !(procedure->block.low == pc && procedure->entry != pc && procedure->entry != 0xFFFFFFFFu);
}

// Decides after each stop whether the run goes on. Breakpoints come first, then step counting,
// then watchpoints, and an interrupt last, so that a more exact reason for the same stop is the
// one reported.
int stop_handler(ProcessorState *s, int answer, QEVHandle point) {
    ZelModule &m = Zel_Record(s);
    TargetAgent *agent = s->agent;
    // Must be taken before Dbg_ClearStepPoint below, which gives up the step point.
    const bool at_step_point = s->step_point.set && s->step_point.handle == point;
    Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_PC, &m.pc);
    // The cached registers belong to the previous stop; marking them stale makes the next refresh
    // fetch them again.
    m.regs_valid = m.status_valid = 0;
    m.fp_read = 0;
    if (agent && agent->active && agent->active != s) {
        s->ops.RefreshRegisters(s, 0);
        Dbg_SetContextFromPC(s, m.pc);
        s->program_state = PS_Waiting;
        return 0;
    }
    Dbg_ClearStepPoint(s);
    Dbg_RestoreCurrentBreakPoint(s);
    const bool stepped = s->run_kind == RunKind_StepOne || s->run_kind == RunKind_Reexamine;
    int state = Dbg_StateFromQEV(answer, stepped);
    bool stop = false, frame_done = false, interrupted = false, counting = false;
    switch (state) {
    case PS_Breakpoint: {
        // Tested before the breakpoint lookup, which would otherwise treat the planted return as
        // an ordinary point. Bit 0 may mark Quill code, so it is left out of the comparison.
        if (agent && agent->active_calls > 0 && (m.pc & ~1u) == (agent->call_return_address & ~1u)) {
            s->ops.RefreshRegisters(s, 0);
            state = PS_CallReturned;
            stop = true;
            break;
        }
        PointRecord *p = Dbg_FindPoint(s, m.pc);
        if (!p) {
            if (s->return_point.set && s->return_point.handle == point) {
                state = PS_StepDone;
                stop = true;
            } else if (at_step_point || (m.must_step && m.pc == m.step_address)) {
                state = PS_StepDone;
                counting = true;
            } else {
                state = PS_UnknownBreak;
                stop = true;
            }
            break;
        }
        stop = Zel_BreakPointStops(s, p, m.pc, Zel_ConditionPassed, &frame_done);
        // A breakpoint that does not stop may still be where a step ends, so it goes on to the
        // step count.
        counting = !stop;
        break;
    }
    default: Zel_OtherStop(s, state, &stop, &counting, &interrupted); break;
    }

    if (!stop && counting) {
        // While the step record is active, steps are not counted; they count again once the pc
        // reaches its return address.
        if (m.step_record.active && m.pc == m.step_record.return_address) m.step_record.active = 0;
        if (s->step_count > 0 && !m.step_record.active) {
            const bool counted = (s->step_flags & Run_Instructions) || statement_step_counts(s);
            if (counted && --s->step_count == 0) {
                state = PS_StepDone;
                stop = true;
                // A statement step that counted has already set the context in
                // statement_step_counts.
                frame_done = frame_done || !(s->step_flags & Run_Instructions);
            }
        }
    }

    if (int r = Zel_CheckWatchStop(s, &state, &stop)) return r;

    if (interrupted && !stop) {
        state = PS_Interrupted;
        stop = true;
    }

    s->program_state = state;
    if (stop) {
        if (!frame_done) {
            s->ops.RefreshRegisters(s, 0);
            Dbg_SetContextFromPC(s, m.pc);
        }
        s->run_kind = RunKind_Done;
        s->step_flags = 0;
    } else if (s->run_kind != RunKind_Done) {
        s->run_kind = RunKind_Execute;
    }
    return state == PS_Broken ? answer : 0;
}

}  // namespace

// call_returned depends on PS_CallReturned from stop_handler and on contexts kept by set_up_call,
// so these entries belong together.
void Zel_InstallExecutionGroup(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.RestoreCallContext = restore_call_context;
    o.PrepareStep = Zel_PrepareStep;
    o.SetUpCall = set_up_call;
    o.CallReturned = call_returned;
    o.StopHandler = stop_handler;
    o.AbandonCalls = abandon_calls;
    o.ReturnFromProcedure = return_from_procedure;
    s->module_capabilities |= ModuleCap_Execution;
}
