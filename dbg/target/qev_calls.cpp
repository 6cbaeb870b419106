// The QEV wrappers. Agent-level calls use the root's vector and agent
// handle; module-level calls the state's own vector and module handle.
// A hooked call passes the target's answer through the root's result hook.
#include <cstdarg>
#include <cstdio>

#include "dbg/target/toolbox.h"

namespace {

// Passes a target's answer through the root's result hook and returns what the hook makes of it,
// so callers must test the returned value and not the raw one. With a null root or no hook the
// answer comes back unchanged. The hook may throw, which run_target allows for.
int hooked(const DebuggerRoot *root, int answer) {
    return root && root->result_hook ? root->result_hook(answer) : answer;
}

// Matches only 200, 201 and 202; any other answer, 203 (interrupted) included, is handled by
// run_target as a stop.
bool link_failure(int answer) {
    return answer == QEVError_LinkTimeout || answer == QEVError_OpenTimeout || answer == QEVError_LinkDataError;
}

// Shared body of execute and step: the stop-others byte, the executing
// flag around the call, and the hand-over of the stop.
template <typename Call>
int run_target(ProcessorState *state, int stop_others, bool present, Call call) {
    // Runs ahead of the target, and even when the procedure turns out to be missing. Once the
    // target is running, its registers can change under any values still held on the debugger
    // side.
    if (state->ops.FlushFPRegisters) state->ops.FlushFPRegisters(state);
    if (!present) return ErrMess_QEVError;
    DebuggerRoot *root = state->root;
    // The caller's flag only picks one of two stored bytes: nonzero sends stop_others[0], zero
    // sends stop_others[1]. The flag itself never reaches the target.
    uint8_t byte = stop_others ? state->stop_others[0] : state->stop_others[1];
    // Goes in as the module to run and comes back as the module that stopped, so it is a local
    // copy and state->module_handle stays as it was.
    QEVHandle module = state->module_handle;
    QEVHandle point = 0;
    state->executing.store(1);
    int answer = call(root->agent_handle, &module, byte, &point);
    try {
        answer = hooked(root, answer);
    } catch (...) {
        state->executing.store(0);  // the target has returned whatever the hook does
        throw;
    }
    // Tests the answer after the hook has seen it. On a link failure module and point name no
    // stop, so the active processor is left alone and no StopHandler runs.
    if (link_failure(answer)) return answer;
    ProcessorState *stopped = Dbg_ProcessorForHandle(state, module);
    // Must come before Dbg_NotifyProcessors, which reads active to decide whose handler runs last
    // and has the final say.
    if (state->agent) state->agent->active = stopped;
    state->executing.store(0);
    return Dbg_NotifyProcessors(stopped, answer, point);
}

}  // namespace

// Bit 0 of the type decides: 10 and 0 are cold, 1 is warm. A cold open hands over the store, host
// interface and root, and opens the agent alone; the modules need their own Dbg_QEVOpen calls. A
// warm open passes nulls and then reopens the modules as well. Answers here do not go through the
// result hook.
int Dbg_QEVOpenAgent(DebuggerRoot *root, uint32_t type) {
    const QEVProcVec *v = root->vector;
    if (!(type & QEVOpen_WarmBit)) return v->OpenAgent(&root->agent_handle, type, root->config, root->host, root);
    int answer = v->OpenAgent(&root->agent_handle, type, nullptr, nullptr, nullptr);
    // Both loops test the latest answer, so the walk ends at the first module that fails to open
    // and that answer is returned. 0, 240 and 241 let it go on; 242 ends it. When all succeed, the
    // last module's answer replaces the agent's.
    for (TargetAgent *agent = root->agents; agent && QEV_Opened(answer); agent = agent->next)
        for (ProcessorState *p = agent->processors; p && QEV_Opened(answer); p = p->next) answer = Dbg_QEVOpen(p, type);
    return answer;
}

int Dbg_QEVOpen(ProcessorState *state, uint32_t type) {
    const QEVProcVec *v = state->vector;
    if (type & QEVOpen_WarmBit) return v->Open(state->module_handle, type, nullptr, nullptr, nullptr);
    return v->Open(state->module_handle, type, state->config, state->host, state);
}

// Reopens through the root, so a warm type restarts every module under it, not just this
// processor.
int Dbg_ReopenAgent(ProcessorState *state, uint32_t type) { return Dbg_QEVOpenAgent(state->root, type); }

int Dbg_QEVClose(ProcessorState *state) {
    if (!state->vector || !state->vector->Close) return 0;
    int answer = state->vector->Close(state->module_handle);
    // The handle is dropped only on success; after a failed close it is still there for another
    // try. A target without Close counts as closed and keeps its handle.
    if (answer == 0) state->module_handle = 0;
    return answer;
}

int Dbg_QEVCloseAgent(DebuggerRoot *root) {
    if (!root->vector || !root->vector->CloseAgent) return 0;
    int answer = root->vector->CloseAgent(root->agent_handle);
    if (answer == 0) root->agent_handle = 0;
    return answer;
}

// On return *count holds the bytes moved, as the target reports them. The access width is sent
// only while state->access_word is nonzero; otherwise the target gets 0.
int Dbg_QEVRead(ProcessorState *state, uint32_t address, void *buffer, uint32_t *count, uint32_t access) {
    auto read = state->vector->Read;
    if (!read) return ErrMess_TargetReadFail;
    // Kept because the target may overwrite *count even when it refuses the call, and the retry
    // must ask for the full size again.
    uint32_t want = *count;
    int answer =
        hooked(state->root, read(state->module_handle, address, buffer, count, state->access_word ? access : 0));
    // With access_word already 0, a 254 is returned as it is, so there is at most one retry. The
    // result hook sees both answers.
    if (answer == QEVError_UnimplementedMessage && state->access_word) {
        // The target takes no access words: never send one again.
        state->access_word = 0;
        *count = want;
        answer = hooked(state->root, read(state->module_handle, address, buffer, count, 0));
    }
    return answer;
}

// Shares access_word with Dbg_QEVRead: a refusal in either direction stops access words for both.
int Dbg_QEVWrite(ProcessorState *state, const void *buffer, uint32_t address, uint32_t *count, uint32_t access) {
    auto write = state->vector->Write;
    if (!write) return ErrMess_TargetWriteFail;
    uint32_t want = *count;
    int answer =
        hooked(state->root, write(state->module_handle, buffer, address, count, state->access_word ? access : 0));
    if (answer == QEVError_UnimplementedMessage && state->access_word) {
        state->access_word = 0;
        *count = want;
        answer = hooked(state->root, write(state->module_handle, buffer, address, count, 0));
    }
    return answer;
}

// The buffer needs one slot for each bit set in the mask. Mask 0x8001 fills two: values[0] for bit
// 0 and values[1] for bit 15.
int Dbg_QEVCPURead(ProcessorState *state, uint32_t mode, uint32_t mask, uint32_t *values) {
    if (!state->vector->CPURead) return ErrMess_BadReg;
    return hooked(state->root, state->vector->CPURead(state->module_handle, mode, mask, values));
}

int Dbg_QEVCPUWrite(ProcessorState *state, uint32_t mode, uint32_t mask, const uint32_t *values) {
    if (!state->vector->CPUWrite) return ErrMess_BadReg;
    return hooked(state->root, state->vector->CPUWrite(state->module_handle, mode, mask, values));
}

// Same as Dbg_QEVCPURead but skips the result hook, so the caller gets the target's own answer and
// the hook's effects, a throw included, do not occur.
int Dbg_QEVCPUReadRaw(ProcessorState *state, uint32_t mode, uint32_t mask, uint32_t *values) {
    if (!state->vector->CPURead) return ErrMess_BadReg;
    return state->vector->CPURead(state->module_handle, mode, mask, values);
}

int Dbg_QEVCPRead(ProcessorState *state, uint32_t coprocessor, uint32_t mask, uint32_t *values) {
    if (!state->vector->CPRead) return ErrMess_CoProUnknown;
    return hooked(state->root, state->vector->CPRead(state->module_handle, coprocessor, mask, values));
}

int Dbg_QEVCPWrite(ProcessorState *state, uint32_t coprocessor, uint32_t mask, const uint32_t *values) {
    if (!state->vector->CPWrite) return ErrMess_CoProUnknown;
    return hooked(state->root, state->vector->CPWrite(state->module_handle, coprocessor, mask, values));
}

int Dbg_QEVSetBreak(ProcessorState *state, uint32_t address, uint32_t type, uint32_t bound, QEVHandle *out_point) {
    *out_point = QEVHandle(-1);
    // The handle is already -1 here, so a caller that gets this error never sees a stale point
    // handle.
    if (!state->vector->SetBreak) return QEVError_CantSetPoint;
    uintptr_t word = state->agent ? state->agent->agent_word : 0;
    return hooked(state->root, state->vector->SetBreak(state->module_handle, address, type, bound, word, out_point));
}

int Dbg_QEVClearBreak(ProcessorState *state, QEVHandle point) {
    if (!state->vector->ClearBreak) return QEVError_NoSuchPoint;
    return hooked(state->root, state->vector->ClearBreak(state->module_handle, point));
}

int Dbg_QEVSetWatch(ProcessorState *state, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound,
                    QEVHandle *out_point) {
    *out_point = QEVHandle(-1);
    if (!state->vector->SetWatch) return QEVError_CantSetPoint;
    uintptr_t word = state->agent ? state->agent->agent_word : 0;
    return hooked(state->root,
                  state->vector->SetWatch(state->module_handle, address, type, data_type, bound, word, out_point));
}

int Dbg_QEVClearWatch(ProcessorState *state, QEVHandle point) {
    if (!state->vector->ClearWatch) return QEVError_NoSuchPoint;
    return hooked(state->root, state->vector->ClearWatch(state->module_handle, point));
}

int Dbg_QEVExecute(ProcessorState *state, int stop_others) {
    // May be null. run_target checks the present flag before it calls the lambda, so a null
    // procedure is never called.
    auto execute = state->root->vector->Execute;
    return run_target(state, stop_others, execute != nullptr,
                      [&](QEVHandle agent, QEVHandle *module, uint8_t byte, QEVHandle *point) {
                          return execute(agent, module, byte, point);
                      });
}

int Dbg_QEVStep(ProcessorState *state, int stop_others, uint32_t count) {
    auto step = state->root->vector->Step;
    return run_target(state, stop_others, step != nullptr,
                      [&](QEVHandle agent, QEVHandle *module, uint8_t byte, QEVHandle *point) {
                          // count is captured here so that run_target can use one call shape for
                          // both execute and step.
                          return step(agent, module, byte, count, point);
                      });
}

// Bypasses both the capability check and the result hook that Dbg_QEVModuleInfo applies.
int Dbg_QEVInfoDirect(ProcessorState *state, uint32_t code, void *arg1, void *arg2) {
    if (!state->vector || !state->vector->Info) return QEVError_UnimplementedMessage;
    return state->vector->Info(state->module_handle, code, arg1, arg2);
}

int Dbg_QEVModuleInfo(ProcessorState *state, uint32_t code, void *arg1, void *arg2) {
    // Refused here without asking the target, and this 254 does not pass through the hook. Null
    // arguments for other codes are forwarded as null, unlike in Dbg_QEVAgentInfo.
    if (code == QEVInfo_PassOn3 && !(state->capabilities & DbgCap_Bit100)) return QEVError_UnimplementedMessage;
    if (!state->vector || !state->vector->Info) return QEVError_UnimplementedMessage;
    return hooked(state->root, state->vector->Info(state->module_handle, code, arg1, arg2));
}

int Dbg_QEVAgentInfo(DebuggerRoot *root, uint32_t code, void *arg1, void *arg2) {
    if (!root->vector->Info) return QEVError_UnimplementedMessage;
    // Targets write through both arguments without checking them.
    alignas(8) uint32_t scratch1[4] = {};
    // Each scratch area holds 16 zeroed bytes and its contents are dropped on return. A code that
    // writes more than that needs a real buffer from the caller.
    alignas(8) uint32_t scratch2[4] = {};
    return root->vector->Info(root->agent_handle, code, arg1 ? arg1 : scratch1, arg2 ? arg2 : scratch2);
}

// Announces the total size, so it has to precede the Dbg_QEVLoadConfigData calls that deliver the
// block in pieces.
int Dbg_QEVAddConfig(DebuggerRoot *root, uint32_t size) {
    if (!root->vector->AddConfig) return QEVError_UnimplementedMessage;
    return root->vector->AddConfig(root->agent_handle, size);
}

int Dbg_QEVLoadConfigData(DebuggerRoot *root, uint32_t size, const char *data) {
    if (!root->vector->LoadConfigData) return QEVError_UnimplementedMessage;
    return root->vector->LoadConfigData(root->agent_handle, size, data);
}

int Dbg_QEVSelectConfig(DebuggerRoot *root, uint32_t kind, const char *name, uint32_t version, uint32_t match,
                        uint32_t *out_version) {
    if (!root->vector->SelectConfig) return QEVError_UnimplementedMessage;
    return root->vector->SelectConfig(root->agent_handle, kind, name, version, match, out_version);
}

int Dbg_QEVLoadAgent(DebuggerRoot *root, uint32_t address, uint32_t size, QEVLoadReader reader, void *arg) {
    if (!root->vector->LoadAgent) return QEVError_UnimplementedMessage;
    return hooked(root, root->vector->LoadAgent(root->agent_handle, address, size, reader, arg));
}

void Dbg_QEVTargetIsDead(DebuggerRoot *root) {
    if (root->vector->TargetIsDead) root->vector->TargetIsDead(root->agent_handle);
}

int Dbg_QEVErrMess(DebuggerRoot *root, char *buffer, uint32_t size, int number) {
    // A size of 0 must leave here, since size - 1 below would wrap and there is no room for the
    // terminator.
    if (!root->vector->ErrMess || size == 0) return 0;
    int length = root->vector->ErrMess(root->agent_handle, buffer, size, number);
    // A text longer than the buffer is cut, never trusted.
    if (length <= 0) return 0;
    // Keeps the last byte for the terminator: with size 64, a reported length of 64 or 80 becomes
    // 63 and the null goes to buffer[63].
    if (uint32_t(length) >= size) length = int(size - 1);
    buffer[length] = '\0';
    return length;
}

// The handler travels as a plain argument word, and a null one reaches the target as null.
int Dbg_SetCommsChannelToHost(ProcessorState *state, void *handler, void *argument) {
    return Dbg_QEVModuleInfo(state, QEVCommsChannel_ToHost, handler, argument);
}

int Dbg_SetCommsChannelFromHost(ProcessorState *state, void *handler, void *argument) {
    return Dbg_QEVModuleInfo(state, QEVCommsChannel_FromHost, handler, argument);
}

// Searches only the modules of the state's own agent. An unknown handle, or a state without an
// agent, gives back the state passed in, so the result is never null for a valid state.
ProcessorState *Dbg_ProcessorForHandle(ProcessorState *state, QEVHandle module) {
    if (state->agent)
        for (ProcessorState *p = state->agent->processors; p; p = p->next)
            if (p->module_handle == module) return p;
    return state;
}

int Dbg_HostPrintf(ProcessorState *state, const char *format, ...) {
    const QEVHostOSInterface *host = state ? state->host : nullptr;
    // A null state, a missing host or a host without DebugPrint drops the text and returns 0.
    if (!host || !host->DebugPrint) return 0;
    va_list ap;
    va_start(ap, format);
    int n = host->DebugPrint(host->DebugArg, format, ap);
    va_end(ap);
    return n;
}

// Every processor but the active one is told first; the active one answers last.
int Dbg_NotifyProcessors(ProcessorState *state, int answer, QEVHandle point) {
    // Only the target's own error numbers survive as a default result: 300 stays 300, while 143
    // (breakpoint reached) becomes 0 because an ordinary stop is not an error.
    int result = answer >= 256 && answer <= 4094 ? answer : 0;
    ProcessorState *active = state->agent && state->agent->active ? state->agent->active : state;
    if (state->agent)
        for (ProcessorState *p = state->agent->processors; p; p = p->next)
            if (p != active && p->ops.StopHandler)
                if (int r = p->ops.StopHandler(p, answer, point)) result = r;
    // A nonzero answer from the active processor overrides everything. Otherwise the last nonzero
    // answer from the others wins, then the default. With 300 from the target, 5 from another
    // processor and 0 from the active one, the result is 5.
    if (active->ops.StopHandler)
        if (int r = active->ops.StopHandler(active, answer, point)) return r;
    return result;
}
