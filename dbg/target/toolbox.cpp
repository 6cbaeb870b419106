// Listener lists, capabilities and opening one processor: what every
// floor may ask of a toolbox instance once it stands.
#include "dbg/target/toolbox.h"

#include <cstring>
#include <new>

namespace {

// Walks the links themselves up to the null one, so an empty list needs no special case and
// processors stay in the order they were added.
void append_processor(TargetAgent *agent, ProcessorState *state) {
    ProcessorState **tail = &agent->processors;
    while (*tail) tail = &(*tail)->next;
    *tail = state;
}

int add_listener(ProcessorState *state, ListenerList list, void (*function)(), void *argument) {
    return Dbg_AddListenerOnce(&state->root->listeners[list], function, argument);
}

}  // namespace

// The same function with another argument is a separate entry; an exact pair already present
// answers 0 and adds nothing. New nodes go to the tail, which keeps the order of registration.
int Dbg_AddListenerOnce(ListenerNode **head, void (*function)(), void *argument) {
    ListenerNode **tail = head;
    for (; *tail; tail = &(*tail)->next)
        if ((*tail)->function == function && (*tail)->argument == argument) return 0;
    auto *node = new (std::nothrow) ListenerNode{nullptr, function, argument};
    if (!node) return ErrMess_OutOfStore;
    *tail = node;
    return 0;
}

// Matches on the argument alone, whatever the function, in the root's listener lists but not its
// finalisers. A null argument removes the listeners registered with null.
void Dbg_RemoveListeners(ProcessorState *state, void *argument) {
    if (!state || !state->root) return;
    for (ListenerNode *&head : state->root->listeners)
        for (ListenerNode **link = &head; *link;) {
            ListenerNode *node = *link;
            if (node->argument != argument) {
                link = &node->next;
                continue;
            }
            *link = node->next;
            // link stays where it is after a removal, as it now leads to the following node, which
            // must be examined too.
            delete node;
        }
}

void Dbg_FreeList(ListenerNode **head) {
    for (ListenerNode *node = *head; node;) {
        ListenerNode *next = node->next;
        delete node;
        node = next;
    }
    *head = nullptr;
}

// The function is stored under a general pointer type and has to be cast back to void (*)(void *)
// before it is called.
int Dbg_AtFinalise(ProcessorState *state, void (*function)(void *), void *argument) {
    return Dbg_AddListenerOnce(&state->root->finalisers, reinterpret_cast<void (*)()>(function), argument);
}
int Dbg_OnImageLoad(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_ImageLoad, f, a); }
int Dbg_OnExecution(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_Execution, f, a); }
int Dbg_OnBreakChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_BreakChange, f, a); }
int Dbg_OnWatchChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_WatchChange, f, a); }
int Dbg_OnValueChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_ValueChange, f, a); }
int Dbg_OnPathChange(ProcessorState *s, void (*f)(), void *a) { return add_listener(s, Listen_PathChange, f, a); }

int Dbg_ReadCapabilities(ProcessorState *state) {
    // Cleared first, so a query that writes nothing leaves 0 and not the value of an earlier read.
    state->target_flags = state->target_flags2 = 0;
    state->point_caps = state->step_caps = 0;
    Dbg_QEVInfoDirect(state, QEVInfo_Target, &state->target_flags, &state->target_flags2);
    Dbg_QEVInfoDirect(state, QEVInfo_Points, &state->point_caps, nullptr);
    Dbg_QEVInfoDirect(state, QEVInfo_Step, &state->step_caps, nullptr);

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
        // Only the answer counts: 0 sets the bit, and the two words are discarded.
        if (Dbg_QEVInfoDirect(state, b.code, &a1, &a2) == 0) state->capabilities |= b.bit;
    }

    // 256 holds unless the target flags announce a load size and the query then gives one that is
    // not 0.
    uint32_t load_size = 256;
    if (state->target_flags & QEVTarget_LoadSize) {
        uint32_t size = 0, a2 = 0;
        // A size of 0 would stall every transfer.
        if (Dbg_QEVInfoDirect(state, QEVInfo_GetLoadSize, &size, &a2) == 0 && size != 0) load_size = size;
    }
    if (state->agent) state->agent->load_size = load_size;

    // Aligned for 32-bit writes and twice as long as the four bytes kept. They are copied only on
    // success; otherwise the fixed set below applies.
    alignas(4) uint8_t bytes[8] = {};
    uint32_t a2 = 0;
    if (Dbg_QEVInfoDirect(state, QEVInfo_StopOthers, bytes, &a2) == 0) std::memcpy(state->stop_others, bytes, 4);
    else {
        static const uint8_t fallback[4] = {0, 0, 1, 1};
        std::memcpy(state->stop_others, fallback, 4);
    }
    return 0;
}

// Answers the target_flags word, not the DbgCap_ bits gathered in state->capabilities.
uint32_t Dbg_GetCapabilities(ProcessorState *state) { return state ? state->target_flags : 0; }

int Dbg_RequestReset(ProcessorState *state) {
    Dbg_QEVInfoDirect(state, QEVInfo_RequestReset, nullptr, nullptr);
    return 0;
}

// The fields are set first because Dbg_QEVOpen is given only the state. Capabilities are read
// before init runs, so init can rely on them. Success returns the open's own answer, which may
// name a byte order.
int Dbg_OpenProcessor(ProcessorInit init, zel::toolconf_table *config, const QEVHostOSInterface *host,
                      const QEVProcVec *vector, ProcessorState *state) {
    state->config = config;
    state->vector = vector;
    state->host = host;
    int answer = Dbg_QEVOpen(state, QEVOpen_ColdStartup);
    if (!QEV_Opened(answer)) return answer;
    // Tells Dbg_AddProcessor that a later failure here still needs a Dbg_QEVClose.
    state->opened = 1;
    Dbg_ReadCapabilities(state);
    // A processor without operations is never opened.
    if (!init) return ErrMess_DeviceNotFound;
    if (int error = init(state)) return error;
    if (Dbg_CheckRequiredOps(state->ops)) return ErrMess_DeviceNotFound;
    return answer;
}

// Joins the new processor to the first agent of the root. It is linked in only after the last
// check, so the failure paths can delete it without unlinking.
int Dbg_AddProcessor(DebuggerRoot *root, ProcessorInit init, zel::toolconf_table *config,
                     const QEVHostOSInterface *host, const QEVProcVec *vector, const char *name,
                     const QEVHandle *handle) {
    auto *state = new (std::nothrow) ProcessorState;
    if (!state) return ErrMess_OutOfStore;
    TargetAgent *agent = root->agents;
    state->root = root;
    state->agent = agent;
    state->config = config;
    state->host = host;
    state->vector = vector;
    state->module_handle = handle ? *handle : 0;
    int answer = Dbg_OpenProcessor(init, config, host, vector, state);
    if (!QEV_Opened(answer)) {
        if (state->opened) Dbg_QEVClose(state);
        delete state;
        return answer;
    }
    // Only an answer that names an order can disagree with the agent's.
    int order = Dbg_OrderOfAnswer(answer);
    if (order != ByteOrder_Unknown && order != root->byte_order) {
        // The first processor to name an order sets it for the root. If the root is big-endian and
        // this answer says little, the processor is closed and refused.
        if (root->byte_order != ByteOrder_Unknown) {
            Dbg_QEVClose(state);
            delete state;
            return ErrMess_WrongByteSex;
        }
        root->byte_order = order;
    }
    if (name && name[0]) {
        // Clearing the field and copying one byte less than its size keeps a longer name cut but
        // terminated.
        std::memset(state->name, 0, sizeof state->name);
        std::strncpy(state->name, name, sizeof state->name - 1);
    }
    append_processor(agent, state);
    return 0;
}

// The first nonzero answer of fn stops the walk and is returned. fn must not delete the processor
// it is given, since its next link is read afterwards.
int Dbg_ForEachProcessor(ProcessorState *state, int (*fn)(ProcessorState *, ProcessorState *, void *), void *arg) {
    if (!state->agent) return 0;
    for (ProcessorState *p = state->agent->processors; p; p = p->next)
        if (int r = fn(state, p, arg)) return r;
    return 0;
}

const char *Dbg_ProcessorName(ProcessorState *state) { return state->name; }
