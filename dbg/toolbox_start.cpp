// Start-up and take-down of a toolbox instance: the agent opened, its
// target modules bound to processor modules, and all of it freed again.
#include "dbg/toolbox_start.h"

#include <cctype>
#include <cstring>
#include <new>

#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/module/modules.h"
#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/run/image_load.h"
#include "dbg/run/memory_map.h"
#include "dbg/run/values.h"
#include "dbg/run/watchpoints.h"
#include "dbg/target/config_data.h"
#include "runtime/toolconf.h"

namespace {

// Only the first letter counts, in either case: "little" and "L" both give ByteOrder_Little. A
// null config, a missing BYTESEX entry or any other letter gives ByteOrder_Unknown.
int order_of_store(const zel::toolconf_table *config) {
    const char *text = config ? zel::toolconf_lookup(config, "BYTESEX") : nullptr;
    if (!text) return ByteOrder_Unknown;
    // The cast matters where char is signed: toupper is undefined for negative values other than
    // EOF.
    int c = std::toupper((unsigned char)text[0]);
    return c == 'L' ? ByteOrder_Little : c == 'B' ? ByteOrder_Big : ByteOrder_Unknown;
}

}  // namespace

void Dbg_ResetSingleInstanceState() {
    Dbg_ResetErrorState();
    Dbg_ReleaseSymbolBlocks();
}

// Asks the agent for its module list and calls opener once for each row. The first failure ends
// the loop and is returned; modules opened before it stay on the root, for Dbg_Finalise to close
// and free.
int Dbg_OpenTargetModules(DebuggerRoot *root, Dbg_Opener opener) {
    constexpr int capacity = 32;
    QEVModuleDesc rows[capacity] = {};
    int32_t count = capacity;
    // count goes in as the room in rows and is read afterwards as the number of rows filled.
    int answer = Dbg_QEVAgentInfo(root, QEVInfo_Modules, &count, rows);
    // An agent without the module query is treated as having one module, opened with no name and
    // no handle.
    if (answer == QEVError_UnimplementedMessage)
        return opener(root, Dbg_ZelModuleInit, root->config, root->host, root->vector, nullptr, nullptr);
    if (answer != 0) return answer;
    // The target's count is not trusted beyond the rows it was given.
    if (count < 0) count = 0;
    // A count of 40 is cut to 32, so the loop never reads past rows[31].
    if (count > capacity) count = capacity;
    for (int i = 0; i < count; ++i) {
        // The ninth byte stays zero and ends the string even when all eight bytes of the field are
        // used.
        char type[9] = {}, name[9] = {};
        std::memcpy(type, rows[i].type, 8);
        std::memcpy(name, rows[i].name, 8);
        // Types beginning with '_' never reach Dbg_FindModuleHandler. With
        // generic_underscore_modules at 0 they give a null init, which ends the opening with
        // ErrMess_DeviceNotFound.
        ProcessorInit init = type[0] != '_'                     ? Dbg_FindModuleHandler(type)
                             : root->generic_underscore_modules ? Dbg_ZelBasicModuleInit
                                                                : nullptr;
        if (!init) return ErrMess_DeviceNotFound;
        const QEVProcVec *vector = rows[i].vector ? rows[i].vector : root->vector;
        // name and the handle point into this function's locals, so an opener that needs them
        // after it returns must copy what they hold.
        if (int error = opener(root, init, root->config, root->host, vector, name, &rows[i].handle)) return error;
    }
    return 0;
}

// On success *out_state is the first processor. On failure it is the placeholder or the first
// processor, depending on how far the start got, and the caller passes it to Dbg_Finalise to free
// what was built. Only a null out_state or a failed allocation of the root, placeholder or agent
// returns with nothing to finalise.
int Dbg_Initialise(zel::toolconf_table *config, const QEVHostOSInterface *host, Dbg_ResultHook hook,
                   const QEVProcVec *vector, ProcessorState **out_state, QEVErrorCallback error_callback,
                   int generic_underscore_modules) {
    if (!out_state) return ErrMess_Internal;
    auto *root = new (std::nothrow) DebuggerRoot;
    if (!root) return ErrMess_OutOfStore;
    root->placeholder.reset(new (std::nothrow) ProcessorState);
    // The agent is allocated only if the placeholder was, so the one null test below covers both
    // failures.
    auto *agent = root->placeholder ? new (std::nothrow) TargetAgent : nullptr;
    if (!agent) {
        delete root;
        return ErrMess_OutOfStore;
    }
    root->agents = agent;
    agent->root = root;
    root->result_hook = hook;
    root->program_state_text = Dbg_ProgramStateToChars;
    root->config = config;
    root->host = host;
    root->vector = vector;
    root->generic_underscore_modules = generic_underscore_modules;
    // Dbg_Finalise returns at once for a state without a root, so this link is what lets a failed
    // start be taken down through the placeholder.
    root->placeholder->root = root;
    *out_state = root->placeholder.get();

    // Both opens are required of every target.
    if (!vector || !vector->OpenAgent || !vector->Open) return ErrMess_DeviceNotFound;
    int answer = Dbg_QEVOpenAgent(root, QEVOpen_ColdStartup);
    int deferred = 0;
    if (answer == QEVError_WrongByteSex) return ErrMess_WrongByteSex;
    // A soft error does not stop the start. It is held in deferred and reported at the very end.
    if (answer == QEVError_SoftInitialiseError) deferred = answer;
    else if (!QEV_Opened(answer)) return answer;
    // Set only once the open is accepted, because Dbg_Finalise closes the agent only when this is
    // set.
    root->agent_opened = 1;
    root->byte_order = Dbg_OrderOfAnswer(answer);
    // The target's own answer wins; BYTESEX from the configuration is consulted only when that
    // answer gives no order.
    if (root->byte_order == ByteOrder_Unknown) root->byte_order = order_of_store(config);

    if (int error = Dbg_OpenTargetModules(root, Dbg_AddProcessor)) return error;
    ProcessorState *first = agent->processors;
    if (!first) return ErrMess_DeviceNotFound;
    if (root->byte_order == ByteOrder_Unknown) return ErrMess_WrongByteSex;
    // The settled order is written back, so that later readers of the configuration see the order
    // in use and not the one first asked for.
    if (config) zel::toolconf_replace_string(config, "BYTESEX", root->byte_order == ByteOrder_Big ? "B" : "L");
    root->memory_order = root->byte_order;
    root->fp_enabled = config ? zel::toolconf_get_bool(config, "ZPCSFPENABLED", 0) : 0;
    *out_state = first;
    if (int error = Dbg_SendMemoryMap(first, config)) return error;

    root->hash_image = Dbg_CreateImage(first, "#");
    if (!root->hash_image) return ErrMess_OutOfStore;
    if (int error = Dbg_ResetContexts(agent)) return error;
    root->expr_error_text.reserve(32);
    if (int error = Dbg_RegisterImageFinaliser(first)) return error;
    if (first->ops.FetchCoprocessorDescriptions) first->ops.FetchCoprocessorDescriptions(first);

    const char *config_file = config ? zel::toolconf_lookup(config, "CONFIGTOLOAD") : nullptr;
    if (config_file && config_file[0]) {
        // A configuration file that cannot be loaded does not stop the start either, but its error
        // replaces a soft error deferred earlier.
        if (!(first->capabilities & DbgCap_Config)) deferred = ErrMess_InadequateTarget;
        else if (int error = Dbg_LoadConfigData(first, config_file)) deferred = error;
    }

    first->access_word = 1;
    uint32_t a1 = 0, a2 = 0;
    if (Dbg_QEVModuleInfo(first, QEVInfo_InitialState, &a1, &a2) == 0) first->program_state = 4;
    // The callback is installed only if the module answers the support query with 0 and the caller
    // gave one; the result of installing it is ignored.
    if (Dbg_QEVModuleInfo(first, QEVInfo_ErrorCallbackSupport, &a1, &a2) == 0 && error_callback)
        Dbg_QEVModuleInfo(first, QEVInfo_SetErrorCallback, reinterpret_cast<void *>(error_callback), nullptr);
    if (int error = Dbg_DefineBaseTypeNames(first)) return error;

    if (deferred) {
        // The processor is fully set up at this point in spite of the error code.
        // ErrMess_InitialiseError tells the caller to look in kept_error for the cause.
        first->kept_error = deferred;
        return ErrMess_InitialiseError;
    }
    return 0;
}

// Unlinks the state before deleting it, walking the links themselves so that the head of the list
// needs no special case. It does not close the target module: Dbg_Finalise calls Dbg_QEVClose
// beforehand.
int Dbg_FreeProcessor(ProcessorState *state) {
    if (TargetAgent *agent = state->agent)
        for (ProcessorState **p = &agent->processors; *p; p = &(*p)->next)
            if (*p == state) {
                *p = state->next;
                break;
            }
    Dbg_FreeFrame(state, state->current_frame);
    delete state;
    return 0;
}

int Dbg_FreeAgent(TargetAgent *agent) {
    while (agent->processors) Dbg_FreeProcessor(agent->processors);
    // The root's list is corrected before the agent is deleted, which is what lets the loop over
    // root->agents in Dbg_Finalise come to an end.
    if (DebuggerRoot *root = agent->root)
        for (TargetAgent **a = &root->agents; *a; a = &(*a)->next)
            if (*a == agent) {
                *a = agent->next;
                break;
            }
    delete agent;
    return 0;
}

// Takes down the whole instance, not just the given processor: every state, agent and record under
// the root is gone afterwards, including the state passed in.
void Dbg_Finalise(ProcessorState *state, int target_dead, QEVErrorCallback) {
    if (!state || !state->root) return;
    DebuggerRoot *root = state->root;
    root->target_dead = target_dead;
    // Breakpoints go first, while the processors and the agent are still open; for a dead target
    // this step is left out.
    if (!target_dead && state->agent) Dbg_DeleteAllBreakPoints(state);

    // Finalisers run oldest first; each may register nothing new.
    ListenerNode *node = root->finalisers;
    // The list is detached before the walk, so root->finalisers no longer leads to nodes that are
    // being deleted.
    root->finalisers = nullptr;
    while (node) {
        ListenerNode *next = node->next;
        reinterpret_cast<void (*)(void *)>(node->function)(node->argument);
        delete node;
        node = next;
    }
    if (target_dead) Dbg_QEVTargetIsDead(root);

    // The root's list, not the state's agent: after a failed start the
    // caller holds the placeholder, and what was built is freed as well
    // (the placeholder with the root).
    for (TargetAgent *agent = root->agents; agent; agent = agent->next)
        for (ProcessorState *p = agent->processors; p; p = p->next) Dbg_QEVClose(p);
    while (root->agents) Dbg_FreeAgent(root->agents);
    // The agent is closed after its processors have been closed and freed, but before the root it
    // is reached through is deleted.
    if (root->agent_opened) Dbg_QEVCloseAgent(root);

    Dbg_FreeWatchRecords(root);
    Dbg_FreePointRecords(root);
    for (int i = 0; i < Listen_Count; ++i) Dbg_FreeList(&root->listeners[i]);
    delete root;
}
