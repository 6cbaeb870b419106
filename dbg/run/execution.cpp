// Execution control: the run loop that drives the processor modules'
// step preparation and stop handling, and the texts of program states.
#include "dbg/run/execution.h"

#include <cstring>
#include <string>

#include "dbg/run/breakpoints.h"
#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/run/lookups.h"
#include "dbg/run/memory.h"
#include "dbg/image/symbols.h"
#include "dbg/image/type_records.h"
#include "dbg/run/values.h"
#include "dbg/run/watchpoints.h"
#include "runtime/msgcat.h"
#include "runtime/softfp.h"

namespace {

// Runs the target until it stops and reports the program state it is left in. Go, step and step
// out come down to Dbg_Run, which loops over the processor module's PrepareStep and one target
// action chosen by run_kind until the run is done, another processor becomes active or an error
// comes back. The workers then read the state through CallReturned, and listeners are told only
// when the run gave no error. Dbg_Return resumes nothing: it works out the value, unwinds the
// frame and then fills the result registers chosen by Dbg_ReturnKind. The TargetAgent may be null,
// so it is tested before use.
bool refuses_go(int program_state) {
    return program_state == PS_Stopped || program_state == PS_Error || program_state == PS_Broken;
}

// The state comes from the processor module, since Dbg_Run itself answers only an error code. A
// module without the hook yields ErrMess_BadStatusForGo in the state's place.
int returned_state(ProcessorState *state) {
    return state->ops.CallReturned ? state->ops.CallReturned(state) : ErrMess_BadStatusForGo;
}

// Procedures the statement step into goes through or out of.
struct StepSkipRow {
    // Otherwise the count of leading characters compared, so the '*' in a name is never reached:
    // "__call_via*" has 10 characters before it.
    int prefix;  // 0: the whole name
    const char *name;
    uint32_t flags;  // bits 0-1 action; bit 2 anywhere in the procedure
    // For action 1 the number of further plain steps; action 2 does not read it.
    int extra;
};
// Both rows use action 1, more plain steps. The first has bit 2 clear and matches only at a
// procedure's first instruction; the second has flags 5 (action 1 plus bit 2) and matches anywhere
// in it. A null name ends each table.
constexpr StepSkipRow skip_table1[] = {{10, "__call_via*", 1, 1}, {0, "_lc_C", 5, 2}, {0, nullptr, 0, 0}};
constexpr StepSkipRow skip_table2[] = {{6, "__nw__*", 2, 0}, {0, nullptr, 0, 0}};

// Compares the name first, then the position: away from the procedure's start only a row with bit
// 2 set still counts.
bool row_matches(const StepSkipRow &row, const char *name, int at_start) {
    bool equal = row.prefix ? std::strncmp(row.name, name, size_t(row.prefix)) == 0 : std::strcmp(row.name, name) == 0;
    return equal && (at_start || (row.flags & 4));
}

// The row for the procedure at the pc; null when none. The lookup's error ends the step.
const StepSkipRow *step_skip_lookup(ProcessorState *state, int *error) {
    *error = 0;
    const char *name = nullptr;
    int at_start = 0, quill = 0;
    int r = Dbg_LowSymbolAt(state, state->ops.CurrentPC(state), &name, &at_start, &quill);
    // No symbol at the pc is an ordinary case, not an error: there is nothing to skip and stepping
    // goes on.
    if (r == ErrMess_NotFound || (r == 0 && !name)) return nullptr;
    if (r) {
        *error = r;
        return nullptr;
    }
    for (const StepSkipRow *row = skip_table1; row->name; ++row)
        if (row_matches(*row, name, at_start)) return row;
    // The second table applies only while the current image is C++; elsewhere such a name is
    // treated as any other procedure.
    if (Dbg_CurrentImageIsCPlusPlus(state))
        for (const StepSkipRow *row = skip_table2; row->name; ++row)
            if (row_matches(*row, name, at_start)) return row;
    return nullptr;
}

// The run may end on another processor than the one it began on, as Dbg_Run leaves its loop when
// agent->active changes. Listeners then get that processor together with its own state, instead of
// the state read for the starting one.
void notify_run_end(ProcessorState *state, int program_state) {
    ProcessorState *active = state->agent && state->agent->active ? state->agent->active : state;
    if (active != state && active->ops.CallReturned) program_state = active->ops.CallReturned(active);
    Dbg_NotifyExecution(active, program_state);
}

// Adds Run_Stepping, which Dbg_Run needs to treat count as steps, and reads the state even when
// the run failed, so that *out is set on both paths.
int step_plain(ProcessorState *state, int count, uint32_t flags, int *out) {
    int result = Dbg_Run(state, count, flags | Run_Stepping);
    *out = returned_state(state);
    return result;
}

// Runs to the temporary return point, then clears it.
int go_worker(ProcessorState *state, int *out) {
    // With software watchpoints in place a plain go is run by instructions, but without
    // Run_Stepping, so it is still a go with no step count.
    int result = Dbg_Run(state, 0, state->root->soft_watch_count ? (Run_SoftWatch | Run_Instructions) : 0);
    // The point is cleared whatever the run's result. Left set, it would stop a later go at an
    // address nobody asked for.
    if (state->return_point.set) {
        Dbg_QEVClearBreak(state, state->return_point.handle);
        state->return_point.set = 0;
    }
    *out = returned_state(state);
    return result;
}

// Moves a copy of the current frame up to the caller, has the module set a return point there and
// lets go_worker run to it and clear it. The state's own current_frame is not changed, and *out
// stays unwritten when one of the early returns is taken.
int step_out_worker(ProcessorState *state, int *out) {
    FrameRecord frame{};
    if (state->current_frame) state->ops.CopyFrame(state, &frame, state->current_frame);
    if (int error = Dbg_FrameUp(state, &frame)) return error;
    if (!state->ops.SetReturnPoint) return ErrMess_BadStatusForGo;
    void *point = nullptr;
    if (int error = state->ops.SetReturnPoint(state, &frame, &point)) return error;
    return go_worker(state, out);
}

// Steps one at a time so that the procedure reached can be looked up after each step. With count 5
// and a table match after the second step, the skip is made and the remaining three steps are
// dropped.
int step_into(ProcessorState *state, int count, uint32_t flags, int *out) {
    int result = 0;
    // A skip budget of 1: a call makes at most one skip, and the pass after it ends the call.
    for (int taken = 0; result == 0 && taken < count; ++taken) {
        result = step_plain(state, 1, flags, out);
        // A stop for another reason, such as a breakpoint, ends the whole request; skipping from
        // there would run past the stop.
        if (result || *out != PS_StepDone) break;
        int error = 0;
        const StepSkipRow *row = step_skip_lookup(state, &error);
        if (error) return error;
        // An ordinary procedure: carry on with the next of the count steps.
        if (!row) continue;
        switch (row->flags & 3) {
        case 1: result = step_plain(state, row->extra, flags, out); break;
        case 2: result = step_out_worker(state, out); break;
        default: return ErrMess_InternalInconsistency;
        }
        break;
    }
    return result;
}


// The target's error block: a number, then a text ending at the first byte below 32.
std::string read_error_block(ProcessorState *state) {
    // The block begins with a word holding the number and the text follows 4 bytes later. The
    // number is read but does not appear in the answer.
    uint32_t address = 0;
    if (Dbg_QEVModuleInfo(state, QEVInfo_ErrorBlock, &address, nullptr) != 0 || address == 0) return "Unknown cause!";
    uint32_t number = 0;
    Dbg_ReadWord(state, &number, address);
    // Zero filled, so bytes that the read leaves alone end the text. The scan below stops one
    // short of the end, giving at most 255 characters.
    char text[256] = {};
    Dbg_ReadBytes(state, text, address + 4, sizeof text, QEVAccess_Byte);
    size_t n = 0;
    while (n < sizeof text - 1 && (unsigned char)text[n] >= 32) ++n;
    return std::string(text, n);
}

// The expanded text goes through a fixed buffer of 512 bytes before it is appended.
void append_formatted(TextBuffer *b, const char *tag, ...) {
    char text[512];
    va_list ap;
    va_start(ap, tag);
    zel::msg_snprintf_va(text, sizeof text, tag, ap);
    va_end(ap);
    Dbg_TextAppend(b, text);
}

}  // namespace

// Only answer 0 depends on `stepping`: a finished step may be continued, while PS_Stopped makes
// refuses_go turn down the next run. Answers without a case, 1 and 9 among them, become PS_Error.
int Dbg_StateFromQEV(int answer, int stepping) {
    switch (answer) {
    case 0: return stepping ? PS_StepDone : PS_Stopped;
    case 2: return PS_Undef;
    case 3: return PS_CaughtSWI;
    case 4: return PS_Prefetch;
    case 5: return PS_Abort;
    case 6: return PS_AddrExcept;
    case 7: return PS_CaughtIRQ;
    case 8: return PS_CaughtFIQ;
    case 10: return PS_BranchThrough0;
    case QEVError_BreakpointReached: return PS_Breakpoint;
    case QEVError_WatchpointAccessed: return PS_Watchpoint;
    case QEVError_UserInterrupt: return PS_Interrupted;
    case QEVError_ProgramExitError: return PS_Broken;
    case QEVError_ProgramExit: return PS_Stopped;
    default: return PS_Error;
    }
}

int Dbg_Run(ProcessorState *state, int count, uint32_t flags) {
    TargetAgent *agent = state->agent;
    // Set before the checks below, so this processor is the active one even when the run is
    // refused. The loop compares against it to notice a switch.
    if (agent) agent->active = state;
    if (refuses_go(state->program_state)) return ErrMess_BadStatusForGo;
    // Without a stop handler nothing would ever end the loop.
    if (!state->ops.StopHandler) return ErrMess_BadStatusForGo;
    // Only a program that has not yet run gets its command line: the image name, then a blank and
    // the arguments. Image "prog" with arguments "a b" sends "prog a b".
    if (state->program_state == PS_Loaded) {
        const char *image = Dbg_CurrentImageName(state);
        std::string line = image ? image : "";
        if (agent && !agent->arguments.empty()) line += " " + agent->arguments;
        Dbg_QEVModuleInfo(state, QEV_Set_Cmdline, const_cast<char *>(line.c_str()), nullptr);
    }
    // Drops a stop request left from before this run, so that it cannot end the new one.
    state->stop_request.store(0);
    state->step_count = uint32_t(count);
    state->step_flags = flags;
    state->run_kind = RunKind_Execute;
    // A step by source statements, as opposed to one by instructions.
    bool statement_step = (flags & Run_Stepping) && !(flags & Run_Instructions);
    // Raised before PrepareStep so the modules see it. It then holds for the first target action
    // only, as it is lowered after each one; the assignments below the preparation leave this kind
    // of run alone.
    if (statement_step) state->stop_others_request = 1;
    for (;;) {
        int result = 0;
        if (agent) {
            // Every processor is prepared, even after one has failed. The last error found is the
            // one returned, before anything is executed.
            for (ProcessorState *p = agent->processors; p; p = p->next)
                if (p->ops.PrepareStep)
                    if (int r = p->ops.PrepareStep(p)) result = r;
        } else if (state->ops.PrepareStep) {
            result = state->ops.PrepareStep(state);
        }
        if (result) return result;
        if (!(flags & Run_Stepping)) state->stop_others_request = state->stepping_mark == 0 ? 1 : 0;
        else if (flags & Run_Instructions) state->stop_others_request = 1;
        // run_kind is set to RunKind_Execute once before the loop and is not changed by the loop
        // itself; the hooks and calls change it to choose the next action or to end the run.
        // RunKind_Reexamine goes through the processors' notification without resuming the target.
        if (state->run_kind == RunKind_StepOne) result = Dbg_QEVStep(state, state->stop_others_request, 1);
        else if (state->run_kind == RunKind_Reexamine) result = Dbg_NotifyProcessors(state, 0, QEVHandle(-1));
        else result = Dbg_QEVExecute(state, state->stop_others_request);
        if (statement_step) state->stop_others_request = 0;
        // Checked before the error test, but the result is returned either way. Otherwise the loop
        // prepares and resumes again, which is how one request can take many target stops.
        if (state->run_kind == RunKind_Done || (agent && agent->active != state)) return result;
        if (result) return result;
    }
}

int Dbg_Go(ProcessorState *state, int *out_state) {
    int result = go_worker(state, out_state);
    if (result == 0) notify_run_end(state, *out_state);
    return result;
}

int Dbg_Step(ProcessorState *state, int count, uint32_t flags, int *out_state) {
    int result;
    // Instruction steps never use the skip tables, even with Run_IntoCalls; only a statement step
    // into calls does.
    if ((flags & Run_Instructions) || !(flags & Run_IntoCalls)) {
        result = step_plain(state, count, flags, out_state);
    } else {
        // With no steps to take, *out_state stays unwritten and no listener is called.
        if (count < 1) return 0;
        result = step_into(state, count, flags, out_state);
    }
    if (result == 0) notify_run_end(state, *out_state);
    return result;
}

int Dbg_StepOut(ProcessorState *state, int *out_state) {
    // Tested here as well as in Dbg_Run, so that no frame is walked and no return point set for a
    // program that cannot go on.
    if (refuses_go(state->program_state)) return ErrMess_BadStatusForGo;
    int result = step_out_worker(state, out_state);
    if (result == 0) notify_run_end(state, *out_state);
    return result;
}

namespace {

bool is_structure(const TypeWord &t) {
    return !t.indirection && (t.kind == TypeKind_Structure || t.kind == TypeKind_Class || t.kind == TypeKind_Union);
}

// Relies on the floating codes lying together in the enumeration, from BaseType_Float to
// BaseType_DoubleComplex.
bool is_floating(const TypeWord &t) {
    return !t.indirection && t.kind == TypeKind_Base && t.base_or_record >= BaseType_Float &&
           t.base_or_record <= BaseType_DoubleComplex;
}

// Pointers and BaseType_Char count as unsigned. Kinds other than base types, enumerations for
// example, count as signed.
bool is_unsigned(const TypeWord &t) {
    if (t.indirection) return true;
    if (t.kind != TypeKind_Base) return false;
    switch (t.base_or_record) {
    case BaseType_Bool:
    case BaseType_Char:
    case BaseType_UnsignedShort:
    case BaseType_UnsignedInt:
    case BaseType_UnsignedLongLong: return true;
    default: return false;
    }
}

// A fetched scalar as a double or as an integer word.
zel::softfp_double as_double(const ValueRecord &v) {
    zel::softfp_double d{{v.value[0], v.value[1]}};
    if (is_floating(v.type)) return d;
    if (is_unsigned(v.type)) zel::softfp_from_unsigned(&d, v.value[0]);
    else zel::softfp_from_int(&d, int32_t(v.value[0]));
    return d;
}

uint32_t as_word(const ValueRecord &v) {
    if (!is_floating(v.type)) return v.value[0];
    const zel::softfp_double d{{v.value[0], v.value[1]}};
    int32_t i = 0;
    zel::softfp_to_int(&i, &d);
    return uint32_t(i);
}

// The words of a value as registers would hold them: read from memory in
// the target's byte order, or the constant's own words.
int value_words(ProcessorState *state, const ValueDescriptor *value, uint32_t *out, uint32_t count) {
    // location[0] is the target address and location[1] the processor that owns the memory, zero
    // meaning the current one.
    if (value->storage == Storage_Memory) {
        ProcessorState *owner = value->location[1] ? reinterpret_cast<ProcessorState *>(value->location[1]) : state;
        return Dbg_ReadWords(owner, out, uint32_t(value->location[0]), count);
    }
    if (value->storage != Storage_Constant) return ErrMess_Type;
    for (uint32_t i = 0; i < count; i++) out[i] = uint32_t(value->location[i]);
    return 0;
}

// Kind 3: the value goes where the hidden first argument points.
int store_struct_result(ProcessorState *state, FrameRecord *frame, ScopeSymbol *procedure, const TypeWord &result,
                        const ValueDescriptor *value) {
    // Dbg_ReturnKind answers 3 only when the first variable of the block is named
    // "__struct_result", so the first variable found here is that argument.
    SymbolRecord *hidden = procedure->block.members;
    while (hidden && hidden->kind != Sym_Variable) hidden = hidden->block_link;
    if (!hidden) return ErrMess_Internal;
    ValueDescriptor pointer{};
    if (int r = Dbg_SymbolDescriptor(state, frame, hidden, &pointer)) return r;
    ValueRecord address{};
    if (int r = Dbg_FetchValue(state, &pointer, &address)) return r;
    ValueDescriptor destination{};
    destination.type = result;
    destination.storage = Storage_Memory;
    destination.location[0] = address.value[0];
    return Dbg_StoreValue(state, &destination, value);
}

}  // namespace

int Dbg_Return(ProcessorState *state, FrameRecord *frame, const ValueDescriptor *value) {
    ScopeSymbol *procedure = nullptr;
    if (Dbg_FrameProcedure(state, frame, &procedure) || !procedure) return ErrMess_Lost;
    const SymbolTable *table = Dbg_SymbolTableOf(procedure->image);
    // The image's root scope and a unit scope are not procedures that were called, so there is
    // nothing to return from.
    if ((table && table->root == procedure) || Dbg_IsUnitScope(procedure)) return ErrMess_Lost;
    TypeWord result{};
    Dbg_ResolveTypedef(&result, &procedure->type);
    // A procedure symbol may carry a function type; what matters below is the type it results in.
    if (result.kind == TypeKind_Function && !result.indirection && result.base_or_record)
        Dbg_ResolveTypedef(&result, &reinterpret_cast<const FunctionTypeRecord *>(result.base_or_record)->result);
    const int kind = Dbg_ReturnKind(state, procedure->image, procedure, &result);

    TypeWord given{};
    if (value) Dbg_ResolveTypedef(&given, &value->type);
    const bool has_value =
        value && !(given.kind == TypeKind_Base && !given.indirection && given.base_or_record == BaseType_Void);
    // The result as the registers take it: up to four words.
    uint32_t words[4] = {};
    zel::softfp_double real{};
    if (has_value) {
        // A value was given, but the procedure returns nothing, or its structure needs more than
        // the four words held here: kind 9 would be five words.
        if (kind == 0 || kind > 8) return ErrMess_Type;
        // Kinds 5 and 6 are shared by structures of one or two words and by soft floating results,
        // so the result type has to be asked too.
        const bool words_of_value = kind == 3 || is_structure(result);
        ValueRecord v{};
        if (!words_of_value) {
            if (is_structure(given)) return ErrMess_Type;
            if (int r = Dbg_FetchValue(state, value, &v)) return r;
        }
        if (kind == 1) {
            words[0] = as_word(v);
        } else if (kind == 3) {
            if (int r = store_struct_result(state, frame, procedure, result, value)) return r;
        } else if (words_of_value) {
            if (int r = value_words(state, value, words, uint32_t(kind - 4))) return r;
        } else if (kind == 5) {
            real = as_double(v);
            zel::softfp_dtos(&real, &words[0]);
        } else {
            // In registers as a call's result comes back: the high word first.
            real = as_double(v);
            words[0] = real.word[0];
            words[1] = real.word[1];
        }
    }
    // All reading of the value and any store through the hidden pointer is done by now, because
    // both may depend on the frame that this call removes.
    if (!state->ops.ReturnFromProcedure) return ErrMess_BadStatusForGo;
    if (int r = state->ops.ReturnFromProcedure(state, frame)) return r;
    if (!has_value) return 0;

    // Kind 3 passes all the branches below and writes no register, as its value is already in
    // memory.
    const int base = int(state->ops.result_register);
    if (kind == 1) return state->ops.WriteCurrentRegister(state, base, &words[0]);
    if (kind == 2) {
        // Without a floating-point unit there is no register to take it.
        if (!state->ops.RefreshFPRegisters || state->ops.RefreshFPRegisters(state, 0) != 1 ||
            !state->ops.DoubleToExtended || !state->ops.WriteFPRegister)
            return 0;
        uint32_t pair[2], extended[4] = {};
        Dbg_Value8FromSoft(pair, real.word);
        if (int r = state->ops.DoubleToExtended(state, extended, pair)) return r;
        return state->ops.WriteFPRegister(state, int(state->ops.fp_result_register), extended);
    }
    // Kind 7, a structure of three words, fills base, base + 1 and base + 2.
    for (int i = 0; kind >= 5 && i < kind - 4; i++)
        if (int r = state->ops.WriteCurrentRegister(state, base + i, &words[i])) return r;
    return 0;
}

int Dbg_CallTarget(ProcessorState *state, uint32_t address, int result_kind, const uint32_t *arguments,
                   int argument_count, int width, uint32_t stack_pointer) {
    // A width of 0 asks for the instruction set to be found from the symbol at the address: 16
    // when it is marked so, and 32 otherwise or when the lookup fails.
    if (width == 0) {
        int quill = 0;
        width = Dbg_LowSymbolAt(state, address, nullptr, nullptr, &quill) == 0 && quill ? 16 : 32;
    }
    if (!state->ops.SetUpCall) return ErrMess_BadStatusForGo;
    TargetCall call{address, result_kind, arguments, argument_count, width, stack_pointer};
    int answer = state->ops.SetUpCall(state, &call);
    // A signal during the call leaves its own program state, which tells more than PS_CallFailed.
    // The evaluator separates such states from error codes by DbgError_First.
    if (answer == ErrMess_CallSignal) return state->program_state;
    return answer ? PS_CallFailed : PS_CallReturned;
}

int Dbg_Stop(ProcessorState *state) {
    // Called from signal handlers: atomics and one target call, nothing else.
    state->stop_request.store(1);
    if (state->executing.load()) Dbg_QEVInfoDirect(state, QEVSignal_Stop, nullptr, nullptr);
    return 0;
}

int Dbg_CanExecute(ProcessorState *state) { return refuses_go(state->program_state) ? 0 : 1; }

// The text is used by the next Dbg_Run that starts from PS_Loaded; changing it later does not
// affect a program already begun. Null clears it.
int Dbg_SetProgramArguments(ProcessorState *state, const char *text) {
    if (!state->agent) return ErrMess_OutOfStore;
    state->agent->arguments = text ? text : "";
    return 0;
}

// The link to the next node is read after the listener returns, so a listener must not free its
// own node.
void Dbg_NotifyExecution(ProcessorState *state, int program_state) {
    for (ListenerNode *n = state->root->listeners[Listen_Execution]; n; n = n->next)
        reinterpret_cast<ExecutionFn>(n->function)(state, n->argument, program_state);
}

// Answers 1 only while a target call is active. Bit 0 is masked on both sides, so a recorded
// 0x8001 matches a stop at 0x8000.
int Dbg_IsCallReturnAddress(ProcessorState *state, uint32_t address) {
    TargetAgent *agent = state->agent;
    // A 16-bit call comes back with bit 0 set.
    return agent && agent->active_calls > 0 && (agent->call_return_address & ~1u) == (address & ~1u) ? 1 : 0;
}

int Dbg_SetStepPoint(ProcessorState *state, uint32_t address, uint32_t type) {
    int answer = Dbg_QEVSetBreak(state, address, type, 0, &state->step_point.handle);
    if (answer == QEVError_NoMorePoints) return ErrMess_TooManyBreakPoints;
    if (answer == QEVError_CantSetPoint) return answer;
    // Marked only past both failure answers, so Dbg_ClearStepPoint has a handle to clear whenever
    // this is 1.
    state->step_point.set = 1;
    return 0;
}

// May be called at any time: without a point it does nothing, and a second call does not clear the
// handle again.
int Dbg_ClearStepPoint(ProcessorState *state) {
    if (state->step_point.set) {
        Dbg_QEVClearBreak(state, state->step_point.handle);
        state->step_point.set = 0;
    }
    return 0;
}

// Remembers one point at a time for Dbg_RestoreCurrentBreakPoint. Without an agent the point is
// lifted but not remembered.
int Dbg_LiftCurrentBreakPoint(ProcessorState *state, PointRecord *point) {
    if (state->agent) state->agent->lifted = point;
    return Dbg_LiftPoint(state, point);
}

int Dbg_RestoreCurrentBreakPoint(ProcessorState *state) {
    TargetAgent *agent = state->agent;
    if (!agent || !agent->lifted) return 0;
    PointRecord *point = agent->lifted;
    // Forgotten before it is restored, so a second restore finds nothing to do and answers 0.
    agent->lifted = nullptr;
    return Dbg_RestorePoint(state, point);
}

// Reports each triggered watchpoint on its own line, then the state's text, and uses the list up
// by clearing it. Two watchpoints and a breakpoint give three lines. For PS_Watchpoint those lines
// are the whole text.
int Dbg_ProgramStateToChars(ProcessorState *state, int program_state, TextBuffer *buffer) {
    bool wrote = false;
    if (TargetAgent *agent = state->agent) {
        for (WatchPointRecord *w = agent->triggered; w; w = w->next_triggered) {
            if (w->pub.shown) continue;
            if (wrote) Dbg_TextPutChar(buffer, '\n');
            append_formatted(buffer, "PSMess_WatchPoint", long(w->pub.number), w->pub.object_text);
            w->pub.shown = 1;
            wrote = true;
        }
        if (wrote && program_state != PS_Watchpoint) Dbg_TextPutChar(buffer, '\n');
        agent->triggered = nullptr;
    }
    switch (program_state) {
    case PS_Breakpoint: {
        PointRecord *at = state->agent ? state->agent->stopped_at : nullptr;
        if (at && at->owner) append_formatted(buffer, "PSMess_BreakpointNumbered", long(at->owner->pub.number));
        else Dbg_TextAppendMessage(buffer, "PSMess_Breakpoint");
        break;
    }
    case PS_Watchpoint:
        // Nothing in the list explained the stop, so a general text stands in for it.
        if (!wrote) Dbg_TextAppendMessage(buffer, "PSMess_UnknownWatchPoint");
        break;
    case PS_Error: append_formatted(buffer, "PSMess_Error", read_error_block(state).c_str()); break;
    default: Dbg_AppendProgramStateMessage(buffer, program_state);
    }
    return 0;
}

int Dbg_ReturnKind(ProcessorState *, ImageRecord *image, const SymbolRecord *procedure, const TypeWord *result) {
    TypeWord t{};
    Dbg_ResolveTypedef(&t, result);
    if (t.indirection) return 1;
    switch (t.kind) {
    case TypeKind_Base:
        if (t.base_or_record == BaseType_Void) return 0;
        if (t.base_or_record >= BaseType_Float && t.base_or_record <= BaseType_DoubleComplex) {
            // An image with soft floating point returns these in integer registers: 5 is one word
            // for a float, 6 two words for a double.
            if (image && image->soft_float) return t.base_or_record == BaseType_Float ? 5 : 6;
            return 2;
        }
        return 1;
    case TypeKind_Structure:
    case TypeKind_Class:
    case TypeKind_Union: {
        if (Dbg_HasBlock(procedure)) {
            const SymbolRecord *first = Dbg_AsScope(const_cast<SymbolRecord *>(procedure))->block.members;
            while (first && first->kind != Sym_Variable) first = first->block_link;
            if (first && first->name && std::strcmp(first->name, "__struct_result") == 0) return 3;
        }
        const auto *record = reinterpret_cast<const StructTypeRecord *>(t.base_or_record);
        // Bytes are rounded up to words: a structure of 6 bytes takes (6 + 3) / 4 = 2 registers
        // and gives kind 6. Without a type record the kind is 4, no registers.
        return 4 + int(record ? (record->byte_size + 3) / 4 : 0);
    }
    default: return 1;
    }
}
