/*
 * Installs plain functions in a state's ops table and finds the recording object again through a
 * map keyed by the state, because the callbacks receive no other context. In a run, prepare_step
 * sets run_kind and may plant a step point; stop_handler then turns the target's answer into
 * program_state and a new run_kind, which says whether to go on. The destructor removes the map
 * entry but leaves the ops in place, so the double must outlive any call through them.
 */
#include "dbg/tests/module_double.h"

#include <map>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/run/watchpoints.h"

namespace zeltest {

namespace {

std::map<ProcessorState *, ModuleDouble *> &doubles() {
    static std::map<ProcessorState *, ModuleDouble *> all;
    return all;
}

int prepare_step(ProcessorState *s) {
    ModuleDouble &d = *ModuleDouble::of(s);
    d.log.push_back("PrepareStep");
    // One scripted answer is used up per call. A nonzero one returns before the state is touched,
    // while a 0 lets the normal work follow.
    if (!d.prepare_answers.empty()) {
        int a = d.prepare_answers.front();
        d.prepare_answers.pop_front();
        if (a) return a;
    }
    s->stepping_mark = 0;
    s->run_kind = RunKind_Execute;
    // Software watching comes first: it steps singly and plants no point, even when the stepping
    // flag is set as well.
    if (s->step_flags & Run_SoftWatch) {
        s->run_kind = RunKind_StepOne;
        s->stepping_mark = 1;
    } else if (s->step_flags & Run_Stepping) {
        // With the pc at 0x8000 and a step length of 4 the point goes to 0x8004. It is recorded
        // only once it has been set.
        uint32_t at = s->ops.CurrentPC(s) + d.step_length;
        if (int error = Dbg_SetStepPoint(s, at, 0)) return error;
        d.step_points.push_back(at);
        s->stepping_mark = 1;
    }
    return 0;
}

PointRecord *point_with_handle(ProcessorState *s, QEVHandle handle) {
    // The list hangs off the shared root, so the processor is compared along with the handle.
    for (PointRecord *p = s->root->points; p; p = p->next)
        if (p->processor == s && p->handle == handle) return p;
    return nullptr;
}

int stop_handler(ProcessorState *s, int answer, QEVHandle point) {
    ModuleDouble &d = *ModuleDouble::of(s);
    d.log.push_back("StopHandler " + std::to_string(answer));
    // Must be worked out before the step point is cleared on the next line.
    bool at_step_point = s->step_point.set && s->step_point.handle == point;
    Dbg_ClearStepPoint(s);
    s->ops.InvalidateRegisters(s);
    int ps = Dbg_StateFromQEV(answer, s->step_flags & Run_Stepping);
    if (answer == QEVError_BreakpointReached) {
        if (at_step_point) {
            ps = PS_StepDone;
        } else {
            PointRecord *p = point_with_handle(s, point);
            if (s->agent) s->agent->stopped_at = p;
            // A point that isn't found, or has no owner, counts as an unknown break.
            ps = p && p->owner ? PS_Breakpoint : PS_UnknownBreak;
        }
    }
    if (s->step_flags & Run_SoftWatch) {
        int watch_state = 0;
        int check = Dbg_CheckWatchPoints(s, &watch_state);
        if (check == 0) {
            // A watch result replaces even a breakpoint state. With check 1 and a nonzero answer,
            // the state found above stands.
            ps = watch_state;
        } else if (check == 1 && answer == 0) {
            s->run_kind = RunKind_StepOne;  // nothing changed: step on
            return 0;
        } else if (check != 1) {
            return check;
        }
    }
    s->program_state = ps;
    // With go_on at 2, two stops continue and the third ends the run. The silent watch steps above
    // return earlier and don't use it up.
    if (d.go_on > 0) {
        --d.go_on;
        s->run_kind = RunKind_Execute;
    } else {
        s->run_kind = RunKind_Done;
    }
    return 0;
}

int call_returned(ProcessorState *s) {
    ModuleDouble::of(s)->log.push_back("CallReturned");
    return s->program_state;
}

int set_up_call(ProcessorState *s, void *) {
    ModuleDouble &d = *ModuleDouble::of(s);
    d.log.push_back("SetUpCall");
    return d.set_up_call_answer;
}

int set_return_point(ProcessorState *s, const FrameRecord *frame, void **) {
    ModuleDouble::of(s)->log.push_back("SetReturnPoint");
    // Stored as a copy, so later changes to the caller's frame don't alter the record.
    ModuleDouble::of(s)->return_frames.push_back(*frame);
    return 0;
}

int return_from_procedure(ProcessorState *s, FrameRecord *) {
    ModuleDouble::of(s)->log.push_back("ReturnFromProcedure");
    return 0;
}

int abandon_calls(ProcessorState *s) {
    ModuleDouble::of(s)->log.push_back("AbandonCalls");
    return 0;
}

}  // namespace

ModuleDouble::ModuleDouble(ProcessorState *s) : state(s) {
    doubles()[s] = this;
    s->ops.PrepareStep = prepare_step;
    s->ops.StopHandler = stop_handler;
    s->ops.CallReturned = call_returned;
    s->ops.SetUpCall = set_up_call;
    s->ops.SetReturnPoint = set_return_point;
    s->ops.ReturnFromProcedure = return_from_procedure;
    s->ops.AbandonCalls = abandon_calls;
}

ModuleDouble::~ModuleDouble() { doubles().erase(state); }

// at() throws for a state without a double, where operator[] would insert a null pointer.
ModuleDouble *ModuleDouble::of(ProcessorState *s) { return doubles().at(s); }

}  // namespace zeltest
