// Start-up and take-down of a toolbox instance, its processors and its
// listener lists.
#include "dbg/target/toolbox.h"
#include "dbg/image/images.h"

#include <cctype>
#include <cstring>
#include <new>

#include "dbg/run/breakpoints.h"
#include "dbg/target/config_data.h"
#include "dbg/image/frames.h"
#include "dbg/run/values.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/memory_map.h"
#include "dbg/run/watchpoints.h"
#include "runtime/toolconf.h"

namespace {

// An open may succeed with plain QEV_OK or with an answer that also names the byte order, so a
// test against 0 alone would not cover every success.
bool opened(int answer) { return answer == QEV_OK || answer == QEV_LittleEndian || answer == QEV_BigEndian; }

// QEV_OK and any error give ByteOrder_Unknown, which the callers read as no statement about the
// order, not as a conflict.
int order_of_answer(int answer) {
    if (answer == QEV_LittleEndian) return ByteOrder_Little;
    if (answer == QEV_BigEndian) return ByteOrder_Big;
    return ByteOrder_Unknown;
}

// Only the first letter of BYTESEX counts, in either case: "little" and "L" both give
// ByteOrder_Little. A missing store, a missing entry or any other letter gives ByteOrder_Unknown.
int order_of_store(const zel::toolconf_table *config) {
    const char *text = config ? zel::toolconf_lookup(config, "BYTESEX") : nullptr;
    if (!text) return ByteOrder_Unknown;
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    int c = std::toupper((unsigned char)text[0]);
    return c == 'L' ? ByteOrder_Little : c == 'B' ? ByteOrder_Big : ByteOrder_Unknown;
}

// Adds at the end so the list keeps the order in which modules were opened. Dbg_Initialise hands
// the head of this list to its caller, so adding at the front would change which processor that
// is.
void append_processor(TargetAgent *agent, ProcessorState *state) {
    ProcessorState **tail = &agent->processors;
    while (*tail) tail = &(*tail)->next;
    *tail = state;
}

// The lists belong to the root, so a listener added through one processor is shared with all
// others under that root.
int add_listener(ProcessorState *state, ListenerList list, void (*function)(), void *argument) {
    return Dbg_AddListenerOnce(&state->root->listeners[list], function, argument);
}

}  // namespace

void Dbg_ResetSingleInstanceState() {
    Dbg_ResetErrorState();
    Dbg_ReleaseSymbolBlocks();
}

// Function and argument together identify an entry. A repeated pair answers 0 like a new one and
// leaves the list alone, so callers may register again freely. New entries go to the end, which
// keeps the order of registration.
int Dbg_AddListenerOnce(ListenerNode **head, void (*function)(), void *argument) {
    ListenerNode **tail = head;
    for (; *tail; tail = &(*tail)->next)
        if ((*tail)->function == function && (*tail)->argument == argument) return 0;
    auto *node = new (std::nothrow) ListenerNode{nullptr, function, argument};
    if (!node) return ErrMess_OutOfStore;
    *tail = node;
    return 0;
}

// Matches on the argument alone, so an object that registered several functions is dropped from
// all event lists at once. The finalisers are a separate list and stay.
void Dbg_RemoveListeners(ProcessorState *state, void *argument) {
    if (!state || !state->root) return;
    for (ListenerNode *&head : state->root->listeners)
        for (ListenerNode **link = &head; *link;) {
            // link points at the pointer that leads to the node, so head and middle are unlinked
            // alike. After a removal link must not advance, since it already leads to the next
            // node.
            ListenerNode *node = *link;
            if (node->argument != argument) {
                link = &node->next;
                continue;
            }
            *link = node->next;
            delete node;
        }
}

// Frees the nodes without calling them. The next pointer is read before the delete, and the head
// is cleared so the list can be used again.
void Dbg_FreeList(ListenerNode **head) {
    for (ListenerNode *node = *head; node;) {
        ListenerNode *next = node->next;
        delete node;
        node = next;
    }
    *head = nullptr;
}

// The list holds plain void (*)() pointers, so the type is cast away here; Dbg_Finalise casts it
// back before the call, and the two casts must stay in step.
int Dbg_AtFinalise(ProcessorState *state, void (*function)(void *), void *argument) {
    return Dbg_AddListenerOnce(&state->root->finalisers, reinterpret_cast<void (*)()>(function), argument);
}
// A function with another signature must be cast by the caller, and whoever walks the list must
// cast it back to the same type before calling it.
int Dbg_OnImageLoad(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_ImageLoad, f, a); }
int Dbg_OnExecution(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_Execution, f, a); }
int Dbg_OnBreakChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_BreakChange, f, a); }
int Dbg_OnWatchChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_WatchChange, f, a); }
int Dbg_OnValueChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_ValueChange, f, a); }
int Dbg_OnPathChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_PathChange, f, a); }

// Asks the target what it supports. Refused queries are not errors: they leave zeros or defaults,
// and the result is always 0.
int Dbg_ReadCapabilities(ProcessorState *state) {
    // Cleared first because the answers of the three queries below are not checked.
    state->target_flags = state->target_flags2 = 0;
    state->point_caps = state->step_caps = 0;
    Dbg_QEVInfoDirect(state, QEVInfo_Target, &state->target_flags, &state->target_flags2);
    Dbg_QEVInfoDirect(state, QEVInfo_Points, &state->point_caps, nullptr);
    Dbg_QEVInfoDirect(state, QEVInfo_Step, &state->step_caps, nullptr);

    // For these codes only the fact that the target accepts the query counts; the values it
    // returns in a1 and a2 are dropped.
    static const struct {
        uint32_t code, bit;
    } bits[] = {
        {QEVInfo_ConfigSupport, DbgCap_Config},
        {QEVInfo_SemiHosting, DbgCap_SemiHosting},
        {QEVInfo_CoPro, DbgCap_CoPro},
        {QEVInfo_CapabilityBit8, DbgCap_Bit8},
        {QEVInfo_MemoryMapSupport, DbgCap_MemoryMap},
        {QEVInfo_CapabilityBit20, DbgCap_Bit20},
        {QEVInfo_CapabilityBit40, DbgCap_Bit40},
        {QEVInfo_CapabilityBit80, DbgCap_Bit80},
        {QEVInfo_CapabilityBit100, DbgCap_Bit100},
    };
    state->capabilities = 0;
    for (const auto &b : bits) {
        uint32_t a1 = 0, a2 = 0;
        if (Dbg_QEVInfoDirect(state, b.code, &a1, &a2) == 0) state->capabilities |= b.bit;
    }

    // 256 stays in force unless the target announces QEVTarget_LoadSize, accepts the query and
    // names a size above 0. The flag comes from the QEVInfo_Target query, which therefore has to
    // run earlier.
    uint32_t load_size = 256;
    if (state->target_flags & QEVTarget_LoadSize) {
        uint32_t size = 0, a2 = 0;
        // A size of 0 would stall every transfer.
        if (Dbg_QEVInfoDirect(state, QEVInfo_GetLoadSize, &size, &a2) == 0 && size != 0) load_size = size;
    }
    // Stored on the agent, so with several processors the one opened last decides the size for
    // all.
    if (state->agent) state->agent->load_size = load_size;

    // The buffer is larger than the four bytes that are kept, and aligned for a target that writes
    // whole words.
    alignas(4) uint8_t bytes[8] = {};
    uint32_t a2 = 0;
    if (Dbg_QEVInfoDirect(state, QEVInfo_StopOthers, bytes, &a2) == 0) std::memcpy(state->stop_others, bytes, 4);
    else {
        static const uint8_t fallback[4] = {0, 0, 1, 1};
        std::memcpy(state->stop_others, fallback, 4);
    }
    return 0;
}

// Returns the raw flags from QEVInfo_Target, not the DbgCap bits collected in state->capabilities.
uint32_t Dbg_GetCapabilities(ProcessorState *state) { return state ? state->target_flags : 0; }

int Dbg_RequestReset(ProcessorState *state) {
    Dbg_QEVInfoDirect(state, QEVInfo_RequestReset, nullptr, nullptr);
    return 0;
}

// On success the answer of the open itself is returned, which may name a byte order, so the caller
// has to judge it with opened() and not compare it with 0.
int Dbg_OpenProcessor(ProcessorInit init, zel::toolconf_table *config, const QEVHostOSInterface *host,
                      const QEVProcVec *vector, ProcessorState *state) {
    state->config = config;
    state->vector = vector;
    state->host = host;
    int answer = Dbg_QEVOpen(state, QEVOpen_ColdStartup);
    if (!opened(answer)) return answer;
    // Set before the checks that follow, so that Dbg_AddProcessor knows it must close the
    // connection when one of them fails.
    state->opened = 1;
    Dbg_ReadCapabilities(state);
    // A processor without operations is never opened.
    if (!init) return ErrMess_DeviceNotFound;
    if (int error = init(state)) return error;
    // Comes after init, which is where the module gets its chance to fill in the operations.
    if (Dbg_CheckRequiredOps(state->ops)) return ErrMess_DeviceNotFound;
    return answer;
}

// Builds a state, opens it and links it to the root's first agent. On any failure the state is
// deleted here, so the list never holds a half-opened processor.
int Dbg_AddProcessor(DebuggerRoot *root, ProcessorInit init, zel::toolconf_table *config,
                     const QEVHostOSInterface *host, const QEVProcVec *vector, const char *name,
                     const QEVHandle *handle) {
    auto *state = new (std::nothrow) ProcessorState;
    if (!state) return ErrMess_OutOfStore;
    TargetAgent *agent = root->agents;
    state->root = root;
    // Must be set before the open, because reading the capabilities stores the load size through
    // state->agent.
    state->agent = agent;
    state->config = config;
    state->host = host;
    state->vector = vector;
    state->module_handle = handle ? *handle : 0;
    int answer = Dbg_OpenProcessor(init, config, host, vector, state);
    if (!opened(answer)) {
        if (state->opened) Dbg_QEVClose(state);
        delete state;
        return answer;
    }
    // Only an answer that names an order can disagree with the agent's.
    int order = order_of_answer(answer);
    // If the root already has Little and this module answers QEV_BigEndian, the module is closed
    // again and ErrMess_WrongByteSex returned. If the root's order is still unknown, the first
    // module to name one settles it for those after it.
    if (order != ByteOrder_Unknown && order != root->byte_order) {
        if (root->byte_order != ByteOrder_Unknown) {
            Dbg_QEVClose(state);
            delete state;
            return ErrMess_WrongByteSex;
        }
        root->byte_order = order;
    }
    if (name && name[0]) {
        std::memset(state->name, 0, sizeof state->name);
        // One byte less than the field is copied, so after the memset a long name is cut but still
        // ends in a zero.
        std::strncpy(state->name, name, sizeof state->name - 1);
    }
    append_processor(agent, state);
    return 0;
}

// Opens one processor per row the target reports, through opener. The first error stops the loop;
// processors opened before it stay in the agent's list until Dbg_Finalise frees them.
int Dbg_OpenTargetModules(DebuggerRoot *root, Dbg_Opener opener) {
    constexpr int capacity = 32;
    QEVModuleDesc rows[capacity] = {};
    // Goes in as the room available and comes back as the number of modules.
    int32_t count = capacity;
    int answer = Dbg_QEVAgentInfo(root, QEVInfo_Modules, &count, rows);
    // A target that does not know this query is taken as a single Zel module without name or
    // handle.
    if (answer == QEVError_UnimplementedMessage)
        return opener(root, Dbg_ZelModuleInit, root->config, root->host, root->vector, nullptr, nullptr);
    if (answer != 0) return answer;
    // The target's count is not trusted beyond the rows it was given.
    if (count < 0) count = 0;
    // A count of 40 becomes 32, so the loop never reads past the array.
    if (count > capacity) count = capacity;
    for (int i = 0; i < count; ++i) {
        // The ninth byte stays zero and ends the text, since a row's eight bytes may all be in
        // use.
        char type[9] = {}, name[9] = {};
        std::memcpy(type, rows[i].type, 8);
        std::memcpy(name, rows[i].name, 8);
        // A type starting with an underscore gets the basic Zel module only if the root allows it.
        // Otherwise init is null and the whole start fails with ErrMess_DeviceNotFound.
        ProcessorInit init = type[0] != '_'                     ? Dbg_FindModuleHandler(type)
                             : root->generic_underscore_modules ? Dbg_ZelBasicModuleInit
                                                                : nullptr;
        if (!init) return ErrMess_DeviceNotFound;
        const QEVProcVec *vector = rows[i].vector ? rows[i].vector : root->vector;
        if (int error = opener(root, init, root->config, root->host, vector, name, &rows[i].handle)) return error;
    }
    return 0;
}

// Once the root exists, *out_state is set even when the start fails later: first to the
// placeholder, then to the first processor. The caller must pass it to Dbg_Finalise to free what
// was built. ErrMess_InitialiseError means that start-up ran to its end and the cause is in
// kept_error.
int Dbg_Initialise(zel::toolconf_table *config, const QEVHostOSInterface *host, Dbg_ResultHook hook,
                   const QEVProcVec *vector, ProcessorState **out_state, QEVErrorCallback error_callback,
                   int generic_underscore_modules) {
    if (!out_state) return ErrMess_Internal;
    auto *root = new (std::nothrow) DebuggerRoot;
    if (!root) return ErrMess_OutOfStore;
    root->placeholder.reset(new (std::nothrow) ProcessorState);
    auto *agent = root->placeholder ? new (std::nothrow) TargetAgent : nullptr;
    // Covers both failures, because without a placeholder no agent is created.
    if (!agent) {
        delete root;
        return ErrMess_OutOfStore;
    }
    root->agents = agent;
    agent->root = root;
    root->result_hook = hook;
    root->config = config;
    root->host = host;
    root->vector = vector;
    root->generic_underscore_modules = generic_underscore_modules;
    root->placeholder->root = root;
    *out_state = root->placeholder.get();

    // Both opens are required of every target.
    if (!vector || !vector->OpenAgent || !vector->Open) return ErrMess_DeviceNotFound;
    int answer = Dbg_QEVOpenAgent(root, QEVOpen_ColdStartup);
    int deferred = 0;
    if (answer == QEVError_WrongByteSex) return ErrMess_WrongByteSex;
    // A soft error does not stop the start; it is reported at the end. It names no byte order, so
    // that must come from the store or from a module.
    if (answer == QEVError_SoftInitialiseError) deferred = answer;
    else if (!opened(answer)) return answer;
    // From here on Dbg_Finalise has an agent to close.
    root->agent_opened = 1;
    root->byte_order = order_of_answer(answer);
    if (root->byte_order == ByteOrder_Unknown) root->byte_order = order_of_store(config);

    if (int error = Dbg_OpenTargetModules(root, Dbg_AddProcessor)) return error;
    ProcessorState *first = agent->processors;
    if (!first) return ErrMess_DeviceNotFound;
    // Checked only after the modules are open, because one of them may still have supplied the
    // order.
    if (root->byte_order == ByteOrder_Unknown) return ErrMess_WrongByteSex;
    // Writes the settled order back, so later readers of the store see "B" or "L" whatever stood
    // there before.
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
        // Trouble with the configuration file is kept for the end instead of stopping the start.
        if (!(first->capabilities & DbgCap_Config)) deferred = ErrMess_InadequateTarget;
        else if (int error = Dbg_LoadConfigData(first, config_file)) deferred = error;
    }

    first->access_word = 1;
    uint32_t a1 = 0, a2 = 0;
    if (Dbg_QEVModuleInfo(first, QEVInfo_InitialState, &a1, &a2) == 0) first->program_state = 4;
    // The callback is installed only if the target accepts the support query and the caller
    // supplied one.
    if (Dbg_QEVModuleInfo(first, QEVInfo_ErrorCallbackSupport, &a1, &a2) == 0 && error_callback)
        Dbg_QEVModuleInfo(first, QEVInfo_SetErrorCallback, reinterpret_cast<void *>(error_callback), nullptr);
    if (int error = Dbg_DefineBaseTypeNames(first)) return error;

    if (deferred) {
        first->kept_error = deferred;
        return ErrMess_InitialiseError;
    }
    return 0;
}

// fn receives the calling state first and the visited one second. Its first non-zero result ends
// the walk and is returned. The next pointer is read after fn returns, so fn must not free the
// visited processor.
int Dbg_ForEachProcessor(ProcessorState *state, int (*fn)(ProcessorState *, ProcessorState *, void *), void *arg) {
    if (!state->agent) return 0;
    for (ProcessorState *p = state->agent->processors; p; p = p->next)
        if (int r = fn(state, p, arg)) return r;
    return 0;
}

const char *Dbg_ProcessorName(ProcessorState *state) { return state->name; }

// Unlinks and frees only; it does not close the connection, which Dbg_Finalise does beforehand.
int Dbg_FreeProcessor(ProcessorState *state) {
    if (TargetAgent *agent = state->agent)
        for (ProcessorState **p = &agent->processors; *p; p = &(*p)->next)
            if (*p == state) {
                *p = state->next;
                break;
            }
    // Needs the state, so it has to come before the delete.
    Dbg_FreeFrame(state, state->current_frame);
    delete state;
    return 0;
}

// The loop ends because Dbg_FreeProcessor takes each state off this list. That relies on
// state->agent being this agent; otherwise the head would never move.
int Dbg_FreeAgent(TargetAgent *agent) {
    while (agent->processors) Dbg_FreeProcessor(agent->processors);
    if (DebuggerRoot *root = agent->root)
        for (TargetAgent **a = &root->agents; *a; a = &(*a)->next)
            if (*a == agent) {
                *a = agent->next;
                break;
            }
    delete agent;
    return 0;
}

// Order matters: breakpoints go while the target can still be reached, finalisers run while all
// processors exist, then connections are closed, and only then is memory freed. Afterwards state
// and all other processor pointers are invalid.
void Dbg_Finalise(ProcessorState *state, int target_dead, QEVErrorCallback) {
    if (!state || !state->root) return;
    DebuggerRoot *root = state->root;
    root->target_dead = target_dead;
    if (!target_dead && state->agent) Dbg_DeleteAllBreakPoints(state);

    // Finalisers run oldest first; each may register nothing new.
    ListenerNode *node = root->finalisers;
    // Detached first, so the loop owns the nodes and the root no longer refers to any that it
    // deletes.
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
    // The flag keeps an agent whose open failed from being closed.
    if (root->agent_opened) Dbg_QEVCloseAgent(root);

    // The remaining records and lists hang off the root, so they go before it.
    Dbg_FreeWatchRecords(root);
    Dbg_FreePointRecords(root);
    for (int i = 0; i < Listen_Count; ++i) Dbg_FreeList(&root->listeners[i]);
    delete root;
}
