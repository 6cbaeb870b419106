// The QEV target interface: the procedure vector a debug target hands out,
// its module descriptions, the host interface record, the result numbers
// and the Info codes. The one definition shared by the debugger toolbox,
// both debugger front ends, the gateway and every target stand-in.
//
// It crosses shared-object boundaries: C linkage, fixed-width types. A
// target word is uint32_t; handles and argument words that may hold a
// pointer are pointer-sized (QEVHandle, void *).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace zel {
struct toolconf_table;
}  // namespace zel

extern "C" {

// Agent, module and point handles: words chosen by the target.
typedef uintptr_t QEVHandle;

// The record a front end gives the toolbox, which hands it on to the
// target at every cold open. Owned by the front end, which keeps it alive
// while the toolbox runs. Any procedure may be null (Reset often is).
struct QEVHostOSInterface {
    int32_t (*DebugPrint)(void *debug_arg, const char *format, va_list args);
    int32_t (*DebugPause)(void *debug_arg);  // waits for the user; a character
    void *DebugArg;
    int32_t (*WriteChar)(void *host_arg, int32_t character);
    int32_t (*ReadChar)(void *host_arg);
    int32_t (*Write)(void *host_arg, const char *buffer, int32_t length);  // count written
    char *(*ReadLine)(void *host_arg, char *buffer, int32_t size);         // null when none
    void *HostArg;
    void (*Reset)(void *reset_arg);  // the front end's reaction to a target reset
    void *ResetArg;
};

struct QEVProcVec;

// One module (processor) of an agent: a row of the QEVInfo_Modules answer.
struct QEVModuleDesc {
    char type[8];              // processor family, e.g. "ZEL"; null-padded, not always terminated
    char name[8];              // module name; null-padded, not always terminated
    const QEVProcVec *vector;  // null: the agent's own vector
    QEVHandle handle;          // module handle
};

// The target-error callback handed over with QEVInfo_SetErrorCallback: the
// target calls it with one of its own error codes (274 link time-out, 275
// unexpected target start); an answer of 0 asks the target to retry.
typedef int32_t (*QEVErrorCallback)(uintptr_t word1, int32_t code, uintptr_t word3);

// Reader handed to QEV_LoadAgent: each call gives the next piece of the
// agent and its size; null when there is no more.
typedef const void *(*QEVLoadReader)(void *arg, uint32_t *piece_size);

// Answer of QEV_DriverNames and QEV_CPUNames.
struct QEVNameList {
    int32_t count;
    const char *const *names;
};

// Open types: bit 0 clear is a cold start (store, host interface and
// debugger state given), bit 0 set a warm restart (the three are 0).
enum : uint32_t {
    QEVOpen_WarmBit = 0x1,
    QEVOpen_ColdStartup = 10,  // the toolbox's start-up open
    QEVOpen_WarmReload = 1,    // after an image load
    QEVOpen_ColdReset = 0,     // reset recovery
};

// Processor mode argument of QEV_CPURead/QEV_CPUWrite meaning "current".
enum : uint32_t { QEVMode_Current = 255 };

// Access word of QEV_Read and QEV_Write.
enum : uint32_t {
    QEVAccess_None = 0,
    QEVAccess_Byte = 1,
    QEVAccess_Halfword = 2,
    QEVAccess_Word = 3,
};

// The procedure vector: a 12-byte name, then 26 procedures in this slot
// order. A null procedure means the target does not offer it. Results are
// QEV result numbers (below) unless said otherwise; pointer arguments
// named out_ or inout_ are written through.
struct QEVProcVec {
    char name[12];  // null-padded
    // 1: out agent handle; type; then store, host interface and the
    // DebuggerRoot for a cold type, zeros for a warm one. 0, 240, 241, 242 or an error.
    int32_t (*OpenAgent)(QEVHandle *out_agent, uint32_t type, zel::toolconf_table *config,
                         const QEVHostOSInterface *host, void *debugger_state);
    // 2
    int32_t (*CloseAgent)(QEVHandle agent);
    // 3: as OpenAgent for one module; the debugger state is its ProcessorState.
    int32_t (*Open)(QEVHandle module, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host,
                    void *debugger_state);
    // 4
    int32_t (*Close)(QEVHandle module);
    // 5, 6: the count comes back as the number of bytes moved.
    int32_t (*Read)(QEVHandle module, uint32_t address, void *buffer, uint32_t *inout_count, uint32_t access);
    int32_t (*Write)(QEVHandle module, const void *buffer, uint32_t address, uint32_t *inout_count, uint32_t access);
    // 7, 8: one value per register the mask selects, in mask bit order.
    int32_t (*CPURead)(QEVHandle module, uint32_t mode, uint32_t mask, uint32_t *out_values);
    int32_t (*CPUWrite)(QEVHandle module, uint32_t mode, uint32_t mask, const uint32_t *values);
    // 9, 10
    int32_t (*CPRead)(QEVHandle module, uint32_t coprocessor, uint32_t mask, uint32_t *out_values);
    int32_t (*CPWrite)(QEVHandle module, uint32_t coprocessor, uint32_t mask, const uint32_t *values);
    // 11: the out handle is preset to (QEVHandle)-1; 142 when no more points.
    int32_t (*SetBreak)(QEVHandle module, uint32_t address, uint32_t type, uint32_t bound, uintptr_t agent_word,
                        QEVHandle *out_point);
    // 12
    int32_t (*ClearBreak)(QEVHandle module, QEVHandle point);
    // 13: as SetBreak.
    int32_t (*SetWatch)(QEVHandle module, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound,
                        uintptr_t agent_word, QEVHandle *out_point);
    // 14
    int32_t (*ClearWatch)(QEVHandle module, QEVHandle point);
    // 15: runs until something stops; the module handle comes back as the
    // module that stopped, the point handle as the point that stopped it.
    int32_t (*Execute)(QEVHandle agent, QEVHandle *inout_module, uint8_t stop_others, QEVHandle *out_point);
    // 16: as Execute for a number of instructions.
    int32_t (*Step)(QEVHandle agent, QEVHandle *inout_module, uint8_t stop_others, uint32_t count,
                    QEVHandle *out_point);
    // 17: agent or module handle; the arguments per code (see QEVInfo_*).
    // 254 for a code the target does not know.
    int32_t (*Info)(QEVHandle handle, uint32_t code, void *arg1, void *arg2);
    // 18: not called by the toolbox.
    int32_t (*PointInquiry)(QEVHandle module, uint32_t *inout_address, uint32_t type, uint32_t data_type,
                            uint32_t *inout_bound);
    // 19: announces a configuration data block of the total size.
    int32_t (*AddConfig)(QEVHandle agent, uint32_t total_size);
    // 20: one piece of the announced block.
    int32_t (*LoadConfigData)(QEVHandle agent, uint32_t size, const char *data);
    // 21
    int32_t (*SelectConfig)(QEVHandle agent, uint32_t kind, const char *name, uint32_t version, uint32_t match,
                            uint32_t *out_version);
    // 22, 23: not called by the toolbox.
    const QEVNameList *(*DriverNames)(QEVHandle agent);
    const QEVNameList *(*CPUNames)(QEVHandle agent);
    // 24: writes the text of one of the target's own error numbers;
    // returns its length (0 = no text).
    int32_t (*ErrMess)(QEVHandle agent, char *buffer, uint32_t size, int32_t number);
    // 25: downloads a new debug agent through the reader.
    int32_t (*LoadAgent)(QEVHandle agent, uint32_t load_address, uint32_t total_size, QEVLoadReader reader,
                         void *reader_arg);
    // 26: the link is lost.
    void (*TargetIsDead)(QEVHandle agent);
};

// Result numbers. 0 success; 1-255 QEV errors with fixed meanings; 240 and
// 241 are success answers of the opens that also give the byte order;
// 256-4095 are the target's own numbers, whose texts only QEV_ErrMess knows.
enum : int32_t {
    QEV_OK = 0,
    QEVError_Reset = 1,
    QEVError_UndefinedInstruction = 2,
    QEVError_SoftwareInterrupt = 3,
    QEVError_PrefetchAbort = 4,
    QEVError_DataAbort = 5,
    QEVError_AddressException = 6,
    QEVError_IRQ = 7,
    QEVError_FIQ = 8,
    QEVError_Error = 9,
    QEVError_BranchThrough0 = 10,
    QEVError_NotInitialised = 128,
    QEVError_UnableToInitialise = 129,
    QEVError_WrongByteSex = 130,
    QEVError_UnableToTerminate = 131,
    QEVError_BadInstruction = 132,
    QEVError_IllegalInstruction = 133,
    QEVError_BadCPUStateSetting = 134,
    QEVError_UnknownCoPro = 135,
    QEVError_UnknownCoProState = 136,
    QEVError_BadCoProState = 137,
    QEVError_BadPointType = 138,
    QEVError_UnimplementedType = 139,
    QEVError_BadPointSize = 140,
    QEVError_UnimplementedSize = 141,
    QEVError_NoMorePoints = 142,
    QEVError_BreakpointReached = 143,
    QEVError_WatchpointAccessed = 144,
    QEVError_NoSuchPoint = 145,
    QEVError_ProgramFinishedInStep = 146,
    QEVError_UserInterrupt = 147,
    QEVError_CantSetPoint = 148,
    QEVError_IncompatibleQEVLevels = 149,
    QEVError_CantLoadConfig = 150,
    QEVError_BadConfigData = 151,
    QEVError_NoSuchConfig = 152,
    QEVError_BufferFull = 153,
    QEVError_OutOfStore = 154,
    QEVError_NotInDownload = 155,
    QEVError_PointInUse = 156,
    QEVError_TargetRunning = 158,
    QEVError_DeviceWouldNotOpen = 159,
    QEVError_BadModuleHandle = 160,   // a module handle that is not the target's
    QEVError_ProgramExitError = 162,  // program ended through semihosting (other reason)
    QEVError_ProgramExit = 163,       // program exit through semihosting
    QEVError_LinkTimeout = 200,
    QEVError_OpenTimeout = 201,
    QEVError_LinkDataError = 202,
    QEVError_Interrupted = 203,
    QEV_LittleEndian = 240,
    QEV_BigEndian = 241,
    QEVError_SoftInitialiseError = 242,
    QEVError_InsufficientPrivilege = 253,
    QEVError_UnimplementedMessage = 254,
    QEVError_UndefinedMessage = 255,
    QEV_TargetErrorFirst = 256,
    QEV_TargetErrorLast = 4095,
};

// Whether an open's answer means it opened: 0, or the byte order it runs in.
inline bool QEV_Opened(int32_t answer) {
    return answer == QEV_OK || answer == QEV_LittleEndian || answer == QEV_BigEndian;
}

// Info codes (QEV_Info's second argument). Unless said otherwise an "out"
// argument points at a uint32_t the target writes, and an argument that
// carries a value or a procedure carries it in the pointer itself
// (cast through uintptr_t).
enum : uint32_t {
    QEVInfo_Target = 0,                 // a1 out: target flags (QEVTarget_*); a2 out: a second word
    QEVInfo_Points = 1,                 // a1 out: point capabilities
    QEVInfo_Step = 2,                   // a1 out: step capabilities
    QEVInfo_ConfigSupport = 4,          // answer 0: configurations supported
    QEVInfo_SemiHosting = 5,            // answer 0: semihosting supported
    QEVInfo_CoPro = 6,                  // answer 0: coprocessors supported
    QEVInfo_CapabilityBit8 = 7,         // answer 0: capability bit 0x8
    QEVInfo_MemStats = 8,               // a1 in/out: a 72-byte memory-statistics entry, counts at 48 to 71
    QEVInfo_MemoryMapRegion = 9,        // a1: region block; a2: pointer to 1
    QEVInfo_CPUSpeed = 10,              // a1: pointer to the CPUSPEED value; a2 null
    QEVInfo_Clock = 12,                 // a1 out: two words, first + second * 1000000000
    QEVInfo_MemoryMapSupport = 13,      // answer 0: memory maps supported
    QEVInfo_ConfigCount = 14,           // a1 out: count
    QEVInfo_ConfigEntry = 15,           // a1 in/out: index; a2 out: entry
    QEVInfo_InitialState = 20,          // answer 0: the first processor starts in program state 4
    QEVInfo_SetTopMem = 21,             // a1: top of memory
    QEVInfo_AgentByteOrder = 22,        // answer 241: a raw agent image is big-endian
    QEVInfo_ErrorCallbackSupport = 23,  // answer 0: the target takes a target-error callback
    QEVInfo_SetErrorCallback = 26,      // a1: the QEVErrorCallback
    QEVInfo_Modules = 28,               // a1 in: capacity, out: module count; a2: QEVModuleDesc array
    QEVInfo_Modifiable = 29,
    QEVInfo_VectorAddressSupport = 31,
    QEVInfo_CP15CacheSelection = 32,
    QEVInfo_CP15CurrentMemoryArea = 33,
    QEVInfo_SystemResetSupport = 35,
    QEVInfo_SystemReset = 36,
    QEVInfo_UserIOSupport = 37,
    QEVInfo_SetUserOutput = 38,  // a1: the bit (1 or 2); a2: the value
    QEVInfo_GetUserIO = 39,      // a1: the bit (1-4); a2 out: its value
    QEVInfo_DCCHandlerSupport = 40,
    QEVInfo_StopOthers = 41,    // a1 out: the four stop-others bytes
    QEVInfo_WatchStatus = 128,  // a1: a QEVHandle, in: point handle, out: detail; a2 out: held in hardware
    QEVInfo_BreakStatus = 129,  // as QEVInfo_WatchStatus
    QEVSignal_Stop = 256,       // ask a running target to stop (see below)
    QEVVector_Catch = 384,      // a1: vector-catch mask
    QEVSemiHosting_SetState = 385,
    QEVSemiHosting_GetState = 386,
    QEVSemiHosting_SetVector = 387,
    QEVSemiHosting_GetVector = 388,
    QEVInfo_GetLockedPoints = 389,
    QEVInfo_SetLockedPoints = 390,
    QEVInfo_GetLoadSize = 391,       // a1 out: largest piece for QEV_LoadAgent
    QEVCommsChannel_ToHost = 392,    // a1: handler; a2: its argument
    QEVCommsChannel_FromHost = 393,  // a1: handler; a2: its argument
    QEVSemiHosting_SetZelSWI = 400,
    QEVSemiHosting_GetZelSWI = 401,
    QEVSemiHosting_SetQuillSWI = 402,
    QEVSemiHosting_GetQuillSWI = 403,
    QEVInfo_GetSafeNonVectorAddress = 404,
    QEVInfo_SetSafeNonVectorAddress = 405,
    QEVInfo_GetVectorAddress = 406,
    QEVInfo_SetVectorAddress = 407,
    QEVInfo_GetCP15CacheSelected = 408,
    QEVInfo_SetCP15CacheSelected = 409,
    QEVInfo_GetCP15CurrentMemoryArea = 410,
    QEVInfo_SetCP15CurrentMemoryArea = 411,
    QEVSemiHosting_GetDCCHandlerAddress = 412,
    QEVSemiHosting_SetDCCHandlerAddress = 413,
    QEVInfo_GetCPAccessCodeAddress = 414,
    QEVInfo_SetCPAccessCodeAddress = 415,
    QEVInfo_GetRestartCodeAddress = 416,
    QEVInfo_SetRestartCodeAddress = 417,
    QEVInfo_StatisticsCounters = 512,  // a1 out: two words per counter, the high word first (room for 32)
    QEVInfo_ErrorBlock = 513,  // a1 out: target address of an error block, or 0; a2 null
    QEVInfo_StatisticsNames = 514,     // a1 in: room (32), out: count; a2 out: 32-byte slots {length, text}
    QEV_Set_Cmdline = 768,            // a1: the command line text
    QEVInfo_SetByteOrder = 771,       // a1: pointer to 1 for big-endian, 0 for little-endian
    QEVInfo_DescribeCoPro = 1024,     // a1: coprocessor number; a2: QEVCoProDesc
    QEVInfo_RequestCoProDesc = 1025,  // a1: coprocessor number; a2: QEVCoProDesc to fill
    QEVInfo_ProfileStop = 1280,
    QEVInfo_ProfileStart = 1281,
    QEVInfo_ProfileMap = 1282,
    QEVInfo_ProfileData = 1283,
    QEVInfo_ProfileClear = 1284,
    QEVInfo_Log = 2048,                 // a1 out: log mask
    QEVInfo_SetLog = 2049,              // a1: log mask
    QEVInfo_RequestReset = 2304,        // ask the target to reset; the answer is ignored
    QEVInfo_PassOn0 = 2560,             // passed on for extension components
    QEVInfo_PassOn1 = 2561,             // passed on by image loading
    QEVInfo_PassOn2 = 2562,             // passed on by the processor module
    QEVInfo_PassOn3 = 2563,             // passed on for extensions; needs capability bit 0x100
    QEVInfo_CapabilityBit20 = 32786,    // answer 0: capability bit 0x20
    QEVInfo_StatisticsSupport = 33282,  // answer 0: counter names can be asked (514)
    QEVInfo_CapabilityBit40 = 33168,    // answer 0: capability bit 0x40
    QEVInfo_CapabilityBit80 = 35329,    // answer 0: capability bit 0x80
    QEVInfo_CapabilityBit100 = 35331,   // answer 0: capability bit 0x100
};
// QEVSignal_Stop may arrive from a signal handler while QEV_Execute or
// QEV_Step has not returned: a target only sets an atomic flag of its own
// and answers at once (no locks, no allocation, no output).

// Target flags: the first word of the QEVInfo_Target answer.
enum : uint32_t {
    QEVTarget_FlashDownload = 0x10,   // Flash download is offered
    QEVTarget_AgentDownload = 0x800,  // QEV_LoadAgent may be used
    QEVTarget_LoadSize = 0x1000,      // QEVInfo_GetLoadSize may be asked
    QEVTarget_Profiling = 0x4000,
    QEVTarget_Flag8000 = 0x8000,
};

// Coprocessor description for QEVInfo_DescribeCoPro / RequestCoProDesc:
// a count then that many entries; the capacity is the owner's.
struct QEVCoProDescEntry {
    uint16_t first_register;
    uint16_t last_register;
    uint32_t size;
    uint8_t access;  // 1 read, 2 write, 4 data transfer
    uint8_t read0, read1, write0, write1;
};
struct QEVCoProDesc {
    uint32_t count;
    QEVCoProDescEntry entries[1];
};
static_assert(sizeof(QEVCoProDescEntry) == 16);
static_assert(sizeof(QEVHostOSInterface) == 10 * sizeof(void *));
static_assert((sizeof(QEVProcVec) - offsetof(QEVProcVec, OpenAgent)) / sizeof(void *) == 26);

// The exports every QEV target shared object offers, found by name.
typedef int32_t (*WinQEV_GetVersionFn)(void);  // interface version: 150 = QEV 1.5, 1 = QEV 1.0
typedef const QEVProcVec *(*WinQEV_GetQEVProcVecFn)(void);

// The older (QEV 1.0) generation: one processor, no agent or module
// handles, settings read from a fixed configuration block.
struct QEV10Config {
    uint32_t byte_sex;  // 0 little, 1 big, 2 unknown
    uint32_t fpe;
    uint32_t memory_size;
    uint32_t cpu_speed;
    uint32_t serial_port;
    uint32_t serial_line_speed;
    uint32_t parallel_port;
    uint32_t parallel_line_speed;
    const char *ethernet_target;  // null when unset
    uint32_t processor;
    uint32_t qev_type;
    uint32_t heartbeat;
    uint32_t driver;
    const char *config_to_load;
    const char *mem_config_to_load;
    uint32_t flags;  // QEV10Flag_*
    const char *target_name;
};
enum : uint32_t { QEV10Flag_Reset = 0x1, QEV10Flag_LLSymsNeedPrefix = 0x2 };

struct QEV10ProcVec {
    char name[12];  // null-padded
    int32_t (*open)(uint32_t type, const QEV10Config *config, const QEVHostOSInterface *host, void *debugger_state);
    int32_t (*close)(void);
    int32_t (*read)(uint32_t address, void *buffer, uint32_t *inout_count);
    int32_t (*write)(const void *buffer, uint32_t address, uint32_t *inout_count);
    int32_t (*cpu_read)(uint32_t mode, uint32_t mask, uint32_t *out_values);
    int32_t (*cpu_write)(uint32_t mode, uint32_t mask, const uint32_t *values);
    int32_t (*cp_read)(uint32_t coprocessor, uint32_t mask, uint32_t *out_values);
    int32_t (*cp_write)(uint32_t coprocessor, uint32_t mask, const uint32_t *values);
    int32_t (*set_break)(uint32_t address, uint32_t type, uint32_t bound, QEVHandle *out_point);
    int32_t (*clear_break)(QEVHandle point);
    int32_t (*set_watch)(uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound, QEVHandle *out_point);
    int32_t (*clear_watch)(QEVHandle point);
    int32_t (*execute)(QEVHandle *out_point);
    int32_t (*step)(uint32_t count, QEVHandle *out_point);
    int32_t (*info)(uint32_t code, void *arg1, void *arg2);
    int32_t (*point_inquiry)(uint32_t *inout_address, uint32_t type, uint32_t data_type, uint32_t *inout_bound);
    int32_t (*add_config)(uint32_t size);
    int32_t (*load_config_data)(uint32_t size, const char *data);
    int32_t (*select_config)(uint32_t kind, const char *name, uint32_t version, uint32_t match, uint32_t *out_version);
    const QEVNameList *(*driver_names)(void);
    const QEVNameList *(*processor_names)(void);
    int32_t (*err_mess)(char *buffer, uint32_t size, int32_t number);
    int32_t (*load_agent)(uint32_t address, uint32_t size, QEVLoadReader reader, void *reader_arg);
    void (*target_is_dead)(void);
};
static_assert((sizeof(QEV10ProcVec) - offsetof(QEV10ProcVec, open)) / sizeof(void *) == 24);

// One memory-map region as sent with QEVInfo_MemoryMapRegion.
struct QEVMemoryMapRegion {
    uintptr_t identity;  // the toolbox's own address of the region
    uint32_t start;
    uint32_t limit;
    uint8_t width;   // 0, 1, 2: 1, 2 or 4 bytes
    uint8_t access;  // QEVMemAccess_*
    uint32_t Nread_ns, Nwrite_ns, Sread_ns, Swrite_ns;
};
enum : uint8_t { QEVMemAccess_Read = 0x1, QEVMemAccess_Write = 0x2, QEVMemAccess_Other = 0x4 };

// One row of the QEVInfo_ConfigEntry answer.
struct QEVConfigEntry {
    uint32_t version;
    char name[32];
};
static_assert(sizeof(QEVConfigEntry) == 36);

}  // extern "C"

// Names of the two required exports.
inline constexpr char kWinQEV_GetVersion[] = "WinQEV_GetVersion";
inline constexpr char kWinQEV_GetQEVProcVec[] = "WinQEV_GetQEVProcVec";
inline constexpr int32_t kQEVInterfaceVersion = 150;
