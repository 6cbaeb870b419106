// dbg/target, the toolbox's lowest floor: target access. The QEV target
// interface (qev.h), binding a driver (target_binding), the QEV 1.0
// converter, the root records, their listener lists and the QEV wrappers
// (toolbox.h, qev_calls), result codes and their texts (dbg_errors),
// target words in the target's byte order (target_words), the
// processor-module contract (procmod), configuration data and 64-bit word
// arithmetic. Includes and calls nothing of the floors above; what it
// must reach up there at run time (the program-state text) is a hook of
// the root that the start-up sets.
//
// The debugger toolbox root: one DebuggerRoot and TargetAgent per
// instance, one ProcessorState per target module. The first processor's
// state is the handle of every Dbg_ call; any state reaches the shared
// records through its agent and root pointers. The toolbox never prints:
// output goes through the front end's host record and Host_ hooks.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbg/target/dbg_errors.h"
#include "dbg/target/dbg_types.h"
#include "dbg/target/procmod.h"
#include "dbg/target/qev.h"

namespace zel {
struct toolconf_table;
}  // namespace zel

struct DebuggerRoot;
struct TargetAgent;
struct PointRecord;
struct BreakPointRecord;
struct WatchPointRecord;
struct MemoryRegion;
struct ImageNode;
struct ImageLoadRecord;
struct SourceFileState;
struct ScopeSymbol;
struct ProfileState;
struct ExprPool;
struct MacroExpander;

// Applied to the answer of every hooked QEV call; may unwind by exception.
typedef int (*Dbg_ResultHook)(int answer);

// Node of every listener and finaliser list; the call form of the
// function belongs to the list.
struct ListenerNode {
    ListenerNode *next;
    void (*function)();
    void *argument;
};

// Listener lists of the root, in order.
enum ListenerList {
    Listen_ImageLoad,
    Listen_Execution,
    Listen_BreakChange,
    Listen_WatchChange,
    Listen_ValueChange,
    Listen_PathChange,
    Listen_Spare1,
    Listen_Spare2,
    Listen_Count
};

enum : int { ByteOrder_Little = 0, ByteOrder_Big = 1, ByteOrder_Unknown = 2 };

// The byte order an open's answer names; unknown for any other answer.
inline int Dbg_OrderOfAnswer(int answer) {
    return answer == QEV_LittleEndian ? ByteOrder_Little : answer == QEV_BigEndian ? ByteOrder_Big : ByteOrder_Unknown;
}

// Capability bits derived by Dbg_ReadCapabilities.
enum : uint32_t {
    DbgCap_Config = 0x1,
    DbgCap_SemiHosting = 0x2,
    DbgCap_CoPro = 0x4,
    DbgCap_Bit8 = 0x8,
    DbgCap_MemoryMap = 0x10,
    DbgCap_Bit20 = 0x20,
    DbgCap_Bit40 = 0x40,
    DbgCap_Bit80 = 0x80,
    DbgCap_Bit100 = 0x100,
};

struct FileEntry;

// The last line ranges reported for one file of one image, keyed by the
// pointer of the file name (a caller that keeps an entry's own name hits).
struct LineRangeCache {
    struct Range {
        uint32_t first, last, start, end;
    };
    ImageRecord *image = nullptr;
    uint32_t generation = 0;  // of the image's contents
    const char *name = nullptr;
    FileEntry *entry = nullptr;
    void *unit = nullptr;
    Range ranges[64] = {};  // by first line modulo 64
};

// The shared record of a toolbox instance.
struct DebuggerRoot {
    TargetAgent *agents = nullptr;
    int fp_enabled = 0;
    int byte_order = ByteOrder_Unknown;
    // The order target memory is read in: the root's order, until a target
    // that answers with the other order is told ours (ByteOrder_Little or Big).
    int memory_order = ByteOrder_Little;
    PointRecord *free_points = nullptr;
    WatchPointRecord *free_watches = nullptr;
    PointRecord *points = nullptr;
    BreakPointRecord *breakpoints = nullptr;
    WatchPointRecord *watchpoints = nullptr;
    uintptr_t formats[7] = {};
    // Offending text of the last expression error, shown after its code's text.
    std::string expr_error_text;
    int expr_error_set = 0;
    int target_dead = 0;
    ImageRecord *hash_image = nullptr;
    ScopeSymbol *variable_scope = nullptr;  // root scope of the "$" image, once made
    TypeWord signed_type = {};
    TypeWord unsigned_type = {};
    int soft_watch_count = 0;
    int step_check_count = 0;
    int hard_watch_count = 0;
    MemoryRegion *regions = nullptr;
    ListenerNode *finalisers = nullptr;
    const QEVProcVec *vector = nullptr;
    const QEVHostOSInterface *host = nullptr;
    QEVHandle agent_handle = 0;
    zel::toolconf_table *config = nullptr;
    Dbg_ResultHook result_hook = nullptr;
    // The text of a program state (the text of 4113), which names points and
    // reads the target: set by the start-up to the run floor's.
    int (*program_state_text)(ProcessorState *state, int program_state, TextBuffer *buffer) = nullptr;
    void (*watch_lost_hook)(void *context, WatchPointRecord *watchpoint) = nullptr;
    void *watch_lost_context = nullptr;
    ListenerNode *listeners[Listen_Count] = {};
    int agent_opened = 0;                // the agent answered its cold open
    ImageLoadRecord *loading = nullptr;  // set while the listeners of a load run
    LineRangeCache line_cache;
    // The expression parser's node pool and the macro expander, made at first use.
    std::unique_ptr<ExprPool, void (*)(ExprPool *)> expr_pool{nullptr, nullptr};
    std::unique_ptr<MacroExpander, void (*)(MacroExpander *)> macro_expander{nullptr, nullptr};
    int input_radix = 10;
    // Whether a module type beginning with '_' gets the generic Zel support
    // (the window debugger) or none (the console debugger).
    int generic_underscore_modules = 1;
    // Handed out while Dbg_Initialise runs, so that a caller that goes on
    // after a failure still holds a state that reaches the root.
    std::unique_ptr<ProcessorState> placeholder;
};

// One QEV agent connection and its processors.
struct TargetAgent {
    TargetAgent *next = nullptr;
    DebuggerRoot *root = nullptr;
    ProcessorState *processors = nullptr;
    uintptr_t agent_word = 0;  // fifth argument of every QEV_SetBreak and QEV_SetWatch
    uint32_t top_of_memory = 0x80000;
    uint32_t vector_catch = 0;  // the value last sent to the target
    ProcessorState *active = nullptr;
    PointRecord *stopped_at = nullptr;
    PointRecord *lifted = nullptr;
    WatchPointRecord *triggered = nullptr;
    uint32_t call_return_address = 0xFFFFFFFFu;
    int active_calls = 0;
    uint32_t call_result[8] = {};  // floating result (4 words), then up to 4 integer words
    ImageRecord *current_image = nullptr;
    std::string arguments;        // the program's argument text
    ImageNode *images = nullptr;  // newest first
    uint32_t load_size = 256;
    int chunked_stack = 0;
    uint32_t image_base = 0;
    SourceFileState *sources = nullptr;  // the source-file manager, made at first use
    // The profiling state, made at first use.
    std::shared_ptr<ProfileState> profile;
};

// A QEV point the run loop plants for itself.
struct TemporaryPoint {
    QEVHandle handle = 0;
    int set = 0;
};

// One target module (processor) of the agent.
struct ProcessorState {
    // Processor-module area.
    std::unique_ptr<ProcessorModuleData> module_data;
    uint32_t kind_tag = 0;
    char name[8] = {};
    uint32_t module_capabilities = 0;
    ProcessorOps ops = {};

    ProcessorState *next = nullptr;
    TargetAgent *agent = nullptr;
    DebuggerRoot *root = nullptr;

    char counter_names[32][32] = {};
    std::vector<uint64_t> counters_reference;
    std::vector<uint64_t> counters_current;
    int counter_count = 0;

    int program_state = 5;
    std::atomic<int> executing{0};
    std::atomic<int> stop_request{0};
    FrameRecord *current_frame = nullptr;
    uint32_t current_line_range[2] = {};  // of the current frame's line

    TemporaryPoint step_point;
    TemporaryPoint return_point;
    uint32_t step_count = 0;
    uint32_t step_flags = 0;
    int run_kind = 0;
    int stop_others_request = 0;
    int stepping_mark = 0;  // set by PrepareStep when the processor must step, not run
    uint8_t stop_others[4] = {};

    const QEVProcVec *vector = nullptr;
    QEVHandle module_handle = 0;
    zel::toolconf_table *config = nullptr;
    const QEVHostOSInterface *host = nullptr;
    uint32_t target_flags = 0;
    uint32_t target_flags2 = 0;
    uint32_t point_caps = 0;
    uint32_t step_caps = 0;
    uint32_t capabilities = 0;
    int access_word = 0;
    int kept_error = 0;
    int opened = 0;  // the target module answered its open
};

int Dbg_AddProcessor(DebuggerRoot *root, ProcessorInit init, zel::toolconf_table *config,
                     const QEVHostOSInterface *host, const QEVProcVec *vector, const char *name,
                     const QEVHandle *handle);
int Dbg_OpenProcessor(ProcessorInit init, zel::toolconf_table *config, const QEVHostOSInterface *host,
                      const QEVProcVec *vector, ProcessorState *state);
int Dbg_ForEachProcessor(ProcessorState *state, int (*fn)(ProcessorState *state, ProcessorState *processor, void *arg),
                         void *arg);
const char *Dbg_ProcessorName(ProcessorState *state);
int Dbg_ReadCapabilities(ProcessorState *state);
uint32_t Dbg_GetCapabilities(ProcessorState *state);
int Dbg_RequestReset(ProcessorState *state);
void Dbg_FreeList(ListenerNode **head);

// Listeners; each function and argument pair is added once.
int Dbg_AddListenerOnce(ListenerNode **head, void (*function)(), void *argument);
int Dbg_AtFinalise(ProcessorState *state, void (*function)(void *argument), void *argument);
int Dbg_OnImageLoad(ProcessorState *state, void (*function)(), void *argument);
int Dbg_OnExecution(ProcessorState *state, void (*function)(), void *argument);
int Dbg_OnBreakChange(ProcessorState *state, void (*function)(), void *argument);
int Dbg_OnWatchChange(ProcessorState *state, void (*function)(), void *argument);
int Dbg_OnValueChange(ProcessorState *state, void (*function)(), void *argument);
int Dbg_OnPathChange(ProcessorState *state, void (*function)(), void *argument);
// Takes every listener with this argument off every list (a front end's
// record that ends before the toolbox).
void Dbg_RemoveListeners(ProcessorState *state, void *argument);

// Hands a stop to the processors' stop handlers; called by the execute and
// step wrappers and by the run loop.
int Dbg_NotifyProcessors(ProcessorState *state, int answer, QEVHandle point);

// The QEV wrappers: the only code that calls through a vector.
int Dbg_QEVOpenAgent(DebuggerRoot *root, uint32_t type);
int Dbg_QEVOpen(ProcessorState *state, uint32_t type);
int Dbg_ReopenAgent(ProcessorState *state, uint32_t type);
int Dbg_QEVClose(ProcessorState *state);
int Dbg_QEVCloseAgent(DebuggerRoot *root);
int Dbg_QEVRead(ProcessorState *state, uint32_t address, void *buffer, uint32_t *count, uint32_t access);
int Dbg_QEVWrite(ProcessorState *state, const void *buffer, uint32_t address, uint32_t *count, uint32_t access);
int Dbg_QEVCPURead(ProcessorState *state, uint32_t mode, uint32_t mask, uint32_t *values);
int Dbg_QEVCPUWrite(ProcessorState *state, uint32_t mode, uint32_t mask, const uint32_t *values);
int Dbg_QEVCPUReadRaw(ProcessorState *state, uint32_t mode, uint32_t mask, uint32_t *values);
int Dbg_QEVCPRead(ProcessorState *state, uint32_t coprocessor, uint32_t mask, uint32_t *values);
int Dbg_QEVCPWrite(ProcessorState *state, uint32_t coprocessor, uint32_t mask, const uint32_t *values);
int Dbg_QEVSetBreak(ProcessorState *state, uint32_t address, uint32_t type, uint32_t bound, QEVHandle *out_point);
int Dbg_QEVClearBreak(ProcessorState *state, QEVHandle point);
int Dbg_QEVSetWatch(ProcessorState *state, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound,
                    QEVHandle *out_point);
int Dbg_QEVClearWatch(ProcessorState *state, QEVHandle point);
int Dbg_QEVExecute(ProcessorState *state, int stop_others);
int Dbg_QEVStep(ProcessorState *state, int stop_others, uint32_t count);
int Dbg_QEVModuleInfo(ProcessorState *state, uint32_t code, void *arg1, void *arg2);
int Dbg_QEVInfoDirect(ProcessorState *state, uint32_t code, void *arg1, void *arg2);
int Dbg_QEVAgentInfo(DebuggerRoot *root, uint32_t code, void *arg1, void *arg2);
int Dbg_QEVAddConfig(DebuggerRoot *root, uint32_t size);
int Dbg_QEVLoadConfigData(DebuggerRoot *root, uint32_t size, const char *data);
int Dbg_QEVSelectConfig(DebuggerRoot *root, uint32_t kind, const char *name, uint32_t version, uint32_t match,
                        uint32_t *out_version);
int Dbg_QEVLoadAgent(DebuggerRoot *root, uint32_t address, uint32_t size, QEVLoadReader reader, void *arg);
void Dbg_QEVTargetIsDead(DebuggerRoot *root);
int Dbg_QEVErrMess(DebuggerRoot *root, char *buffer, uint32_t size, int number);
int Dbg_SetCommsChannelToHost(ProcessorState *state, void *handler, void *argument);
int Dbg_SetCommsChannelFromHost(ProcessorState *state, void *handler, void *argument);
ProcessorState *Dbg_ProcessorForHandle(ProcessorState *state, QEVHandle module);

// Diagnostic output through the state's host record; nothing without DebugPrint.
int Dbg_HostPrintf(ProcessorState *state, const char *format, ...) __attribute__((format(printf, 2, 3)));

