/*
 * Lets callers of the current procedure vector run on a library that has only the older one.
 * QEVConv_Create turns the tool store into a config block, records the state as live and leaves
 * its address in the store. A cold agent open takes that address back, checks it against the live
 * set and opens the older library with the block. After that the handle is the state's address,
 * which the other procedures cast back before they forward. The closed flag links the open and
 * close procedures.
 */
#include "dbg/target/qev_converter.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "runtime/strutil.h"
#include "runtime/toolconf.h"

namespace {

// States made by QEVConv_Create in this process: the agent open follows
// an address read from the store only when it is one of these.
std::mutex live_lock;
// Built on first use. The set is handed out by reference, so each caller holds live_lock for as
// long as it touches it.
std::set<const QEVConverterState *> &live() {
    static std::set<const QEVConverterState *> states;
    return states;
}
// Compares the address without following it, so a stale value from the store is turned away
// unread. The lock covers just the lookup: a state must not be deleted while a call on it runs.
bool is_live(const QEVConverterState *state) {
    std::lock_guard<std::mutex> guard(live_lock);
    return live().count(state) != 0;
}

void write_line(const QEVHostOSInterface *host, const char *format, ...) __attribute__((format(printf, 2, 3)));
void write_line(const QEVHostOSInterface *host, const char *format, ...) {
    if (!host || !host->DebugPrint) return;
    va_list ap;
    va_start(ap, format);
    host->DebugPrint(host->DebugArg, format, ap);
    va_end(ap);
}

// The do-while makes this one statement, so it can stand under an unbraced else as in conv_open.
// Arguments are evaluated only when bit 0x80 is set, so they must have no side effects.
#define LOG(state, ...)                                                       \
    do {                                                                      \
        if ((state)->log_mask & 0x80) write_line((state)->host, __VA_ARGS__); \
    } while (0)

// The slots are null here, so a procedure that takes its vector from older_of tests the slot
// alone, even when the state has no older vector.
const QEV10ProcVec kNoOlder{};
const QEV10ProcVec *older_of(const QEVConverterState *s) { return s->older ? s->older : &kNoOlder; }

// A handle is the state's address as an integer; 0 gives null, which the callers test for. Only
// conv_open_agent also consults the live set.
QEVConverterState *of(QEVHandle handle) { return reinterpret_cast<QEVConverterState *>(handle); }

constexpr char kVersion[] = "0.1";
constexpr char kDate[] = "Feb 12 2000";

// Finds the state in one of two ways: a cold open parses the hex address under CONVERTERSTATE in
// config, a warm one takes the handle passed in *out_agent. A cold open therefore needs the store
// QEVConv_Create wrote to. The older library gets the state's own block in place of config.
int32_t conv_open_agent(QEVHandle *out_agent, uint32_t type, zel::toolconf_table *config,
                        const QEVHostOSInterface *host, void *debugger_state) {
    QEVConverterState *state = nullptr;
    if (!(type & QEVOpen_WarmBit)) {
        const char *text = config ? zel::toolconf_lookup(config, "CONVERTERSTATE") : nullptr;
        uintptr_t address = text ? static_cast<uintptr_t>(strtoull(text, nullptr, 16)) : 0;
        state = reinterpret_cast<QEVConverterState *>(address);
    } else if (out_agent) {
        state = of(*out_agent);
    }
    // Covers a missing key, text that is no number (strtoull gives 0), a null handle and the
    // address of a deleted state, all before the first access through the pointer.
    if (!state || !is_live(state)) return QEVError_UnableToInitialise;
    if (out_agent) *out_agent = reinterpret_cast<QEVHandle>(state);
    // A null host keeps the earlier one for logging; the older open below still gets the argument
    // as passed.
    if (host) state->host = host;
    LOG(state, "Conv: QEV_OpenAgent: type=%d\n", static_cast<int>(type));
    if (!(type & QEVOpen_WarmBit))
        write_line(state->host, "QEV 1.5->1.0 Protocol converter vsn %s [%s]\n", kVersion, kDate);
    // Marks the module as open together with the agent: a cold conv_open that follows finds 0 here
    // and does not open the older library twice.
    state->closed = 0;
    if (!state->older || !state->older->open) return QEVError_UnableToInitialise;
    int answer = state->older->open(type, &state->config, host, debugger_state);
    if (!QEV_Opened(answer)) LOG(state, "Conv: QEV_Open returned %d\n", answer);
    return answer;
}

int32_t conv_close_agent(QEVHandle agent) {
    QEVConverterState *s = of(agent);
    if (!s) return QEVError_NotInitialised;
    LOG(s, "Conv: QEV_CloseAgent (closed=%d)\n", s->closed);
    // conv_close has already closed the older library, which has one close for agent and module
    // alike.
    if (s->closed) return 0;
    return s->older && s->older->close ? s->older->close() : 0;
}

int32_t conv_open(QEVHandle module, uint32_t type, zel::toolconf_table *, const QEVHostOSInterface *host,
                  void *debugger_state) {
    QEVConverterState *s = of(module);
    if (!s) return QEVError_NotInitialised;
    LOG(s, "Conv: QEV_Open: type=%d (closed=%d)\n", static_cast<int>(type), s->closed);
    if (!s->older || !s->older->open) return QEVError_UnableToInitialise;
    // The agent open already opened the older library, so a cold module open right after it
    // answers 0. After conv_close the flag is 1 and the same call opens again, with the state's
    // block; a warm open goes through in both cases.
    if (!(type & QEVOpen_WarmBit) && !s->closed) return 0;
    int answer = s->older->open(type, &s->config, host, debugger_state);
    if (QEV_Opened(answer)) s->closed = 0;
    else LOG(s, "Conv: Open returned %d\n", answer);
    return answer;
}

int32_t conv_close(QEVHandle module) {
    QEVConverterState *s = of(module);
    if (!s) return QEVError_NotInitialised;
    LOG(s, "Conv: QEV_Close (closed=%d)\n", s->closed);
    // Set whatever the forwarded call answers, so a conv_close_agent that follows does not close
    // the older library a second time.
    s->closed = 1;
    return s->older && s->older->close ? s->older->close() : 0;
}

// The common head of a forwarding procedure: a null state answers 128.
#define STATE_OR_128(handle)                \
    QEVConverterState *s = of(handle);      \
    if (!s) return QEVError_NotInitialised; \
    const QEV10ProcVec *o = older_of(s)

// The older call has no place for access, which is only logged. count is tested for the log line
// alone and goes on as it came, null included.
int32_t conv_read(QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_Read(0x%08x, %d, %d)\n", address, count ? static_cast<int>(*count) : 0, static_cast<int>(access));
    return o->read ? o->read(address, buffer, count) : QEVError_UnimplementedMessage;
}

int32_t conv_write(QEVHandle module, const void *buffer, uint32_t address, uint32_t *count, uint32_t access) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_Write(0x%08x, %d, %d)\n", address, count ? static_cast<int>(*count) : 0,
        static_cast<int>(access));
    return o->write ? o->write(buffer, address, count) : QEVError_UnimplementedMessage;
}

// The older generation numbers the modes above 3 with bit 0x10.
uint32_t older_mode(uint32_t mode) { return mode <= 3 ? mode : mode | 0x10; }

int32_t conv_cpu_read(QEVHandle module, uint32_t mode, uint32_t mask, uint32_t *values) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_CPURead(0x%02x, 0x%08x)\n", mode, mask);
    // Modes 0 to 3 pass unchanged; mode 4 goes out as 0x14, and 0x14 stays 0x14 since the bit is
    // or-ed in. The log shows the mode as the caller gave it.
    return o->cpu_read ? o->cpu_read(older_mode(mode), mask, values) : QEVError_UnimplementedMessage;
}

int32_t conv_cpu_write(QEVHandle module, uint32_t mode, uint32_t mask, const uint32_t *values) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_CPUWrite(0x%02x, 0x%08x)\n", mode, mask);
    return o->cpu_write ? o->cpu_write(older_mode(mode), mask, values) : QEVError_UnimplementedMessage;
}

int32_t conv_cp_read(QEVHandle module, uint32_t cp, uint32_t mask, uint32_t *values) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_CPRead(%d, 0x%08x)\n", static_cast<int>(cp), mask);
    return o->cp_read ? o->cp_read(cp, mask, values) : QEVError_UnimplementedMessage;
}

int32_t conv_cp_write(QEVHandle module, uint32_t cp, uint32_t mask, const uint32_t *values) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_CPWrite(%d, 0x%08x)\n", static_cast<int>(cp), mask);
    return o->cp_write ? o->cp_write(cp, mask, values) : QEVError_UnimplementedMessage;
}

// The unnamed argument is dropped, as the older call has no place for it. A missing slot answers
// with a point error, so the caller sees a refused breakpoint and not an unimplemented message.
int32_t conv_set_break(QEVHandle module, uint32_t address, uint32_t type, uint32_t bound, uintptr_t, QEVHandle *out) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_SetBreak(0x%08x, %d, 0x%08x)\n", address, static_cast<int>(type), bound);
    return o->set_break ? o->set_break(address, type, bound, out) : QEVError_CantSetPoint;
}

int32_t conv_clear_break(QEVHandle module, QEVHandle point) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_ClearBreak(0x%08x)\n", static_cast<unsigned>(point));
    return o->clear_break ? o->clear_break(point) : QEVError_NoSuchPoint;
}

int32_t conv_set_watch(QEVHandle module, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound, uintptr_t,
                       QEVHandle *out) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_SetWatch(0x%08x, %d, %d, 0x%08x)\n", address, static_cast<int>(type), static_cast<int>(data_type),
        bound);
    return o->set_watch ? o->set_watch(address, type, data_type, bound, out) : QEVError_CantSetPoint;
}

int32_t conv_clear_watch(QEVHandle module, QEVHandle point) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_ClearWatch(0x%08x)\n", static_cast<unsigned>(point));
    return o->clear_watch ? o->clear_watch(point) : QEVError_NoSuchPoint;
}

int32_t conv_execute(QEVHandle agent, QEVHandle *module, uint8_t stop_others, QEVHandle *point) {
    STATE_OR_128(agent);
    LOG(s, "Conv: QEV_Execute(%c)\n", stop_others ? 'T' : 'F');
    // The converter has one module, whose handle equals the agent's, as the module list in
    // conv_info also reports. It can therefore be filled in before the run; stop_others is logged
    // but not forwarded.
    if (module) *module = agent;
    return o->execute ? o->execute(point) : QEVError_UnimplementedMessage;
}

int32_t conv_step(QEVHandle agent, QEVHandle *module, uint8_t stop_others, uint32_t count, QEVHandle *point) {
    STATE_OR_128(agent);
    LOG(s, "Conv: QEV_Step(%c, %d)\n", stop_others ? 'T' : 'F', static_cast<int>(count));
    if (module) *module = agent;
    return o->step ? o->step(count, point) : QEVError_UnimplementedMessage;
}

// Two codes are answered here and end with 0. The others, the log codes included, go on to the
// older library with both pointers unaltered.
int32_t conv_info(QEVHandle handle, uint32_t code, void *arg1, void *arg2) {
    STATE_OR_128(handle);
    switch (code) {
    case QEVInfo_Modules: {
        LOG(s, "Conv: QEV_Info: QEVInfo_Modules\n");
        if (arg1) *static_cast<uint32_t *>(arg1) = 1;
        if (arg2) {
            // Zeroed first because the two copies below bring no terminator: they set 3 bytes of
            // type and 4 of name, and the rest stays 0.
            QEVModuleDesc row{};
            std::memcpy(row.type, "ZEL", 3);
            std::memcpy(row.name, "ZEL1", 4);
            row.handle = handle;
            *static_cast<QEVModuleDesc *>(arg2) = row;
        }
        return 0;
    }
    case QEVInfo_Modifiable: LOG(s, "Conv: QEV_Info: QEVInfo_Modifiable\n"); return 0;
    case QEVInfo_Log: LOG(s, "Conv: QEV_Info: QEVInfo_Log\n"); break;
    case QEVInfo_SetLog: {
        // The mask travels in the pointer word.
        s->log_mask = static_cast<int>(reinterpret_cast<uintptr_t>(arg1));
        // Runs after the new mask is stored, so a call that sets bit 0x80 logs itself and one that
        // clears it does not.
        LOG(s, "Conv: QEV_Info: QEVInfo_SetLog: 0x%08x\n", static_cast<unsigned>(s->log_mask));
        break;
    }
    default: LOG(s, "Conv: QEV_Info: Unknown QEV code %d\n", static_cast<int>(code)); break;
    }
    return o->info ? o->info(code, arg1, arg2) : QEVError_UnimplementedMessage;
}

int32_t conv_point_inquiry(QEVHandle module, uint32_t *address, uint32_t type, uint32_t data_type, uint32_t *bound) {
    STATE_OR_128(module);
    LOG(s, "Conv: QEV_PointInquiry(0x%08x, %d, %d, 0x%08x)\n", address ? *address : 0, static_cast<int>(type),
        static_cast<int>(data_type), bound ? *bound : 0);
    return o->point_inquiry ? o->point_inquiry(address, type, data_type, bound) : QEVError_NoSuchPoint;
}

int32_t conv_add_config(QEVHandle agent, uint32_t size) {
    STATE_OR_128(agent);
    LOG(s, "Conv: QEV_AddConfig(%d)\n", static_cast<int>(size));
    return o->add_config ? o->add_config(size) : QEVError_UnimplementedMessage;
}

int32_t conv_load_config_data(QEVHandle agent, uint32_t size, const char *data) {
    STATE_OR_128(agent);
    LOG(s, "Conv: QEV_LoadConfigData(%d)\n", static_cast<int>(size));
    return o->load_config_data ? o->load_config_data(size, data) : QEVError_UnimplementedMessage;
}

int32_t conv_select_config(QEVHandle agent, uint32_t kind, const char *name, uint32_t version, uint32_t match,
                           uint32_t *out) {
    STATE_OR_128(agent);
    LOG(s, "Conv: QEV_SelectConfig\n");
    return o->select_config ? o->select_config(kind, name, version, match, out) : QEVError_UnimplementedMessage;
}

// Answers a pointer, so STATE_OR_128 with its error code cannot be used; a null state and a
// missing slot both give null.
const QEVNameList *conv_driver_names(QEVHandle agent) {
    QEVConverterState *s = of(agent);
    if (!s) return nullptr;
    const QEV10ProcVec *o = older_of(s);
    LOG(s, "Conv: QEV_DriverNames\n");
    return o->driver_names ? o->driver_names() : nullptr;
}

const QEVNameList *conv_cpu_names(QEVHandle agent) {
    QEVConverterState *s = of(agent);
    if (!s) return nullptr;
    const QEV10ProcVec *o = older_of(s);
    LOG(s, "Conv: QEV_CPUNames\n");
    return o->processor_names ? o->processor_names() : nullptr;
}

int32_t conv_err_mess(QEVHandle agent, char *buffer, uint32_t size, int32_t number) {
    QEVConverterState *s = of(agent);
    if (!s) return 0;
    const QEV10ProcVec *o = older_of(s);
    LOG(s, "Conv: QEV_ErrMess(errnum=%d)\n", number);
    return o->err_mess ? o->err_mess(buffer, size, number) : 0;
}

int32_t conv_load_agent(QEVHandle agent, uint32_t address, uint32_t size, QEVLoadReader reader, void *arg) {
    STATE_OR_128(agent);
    LOG(s, "Conv: QEV_LoadAgent\n");
    return o->load_agent ? o->load_agent(address, size, reader, arg) : QEVError_UnimplementedMessage;
}

void conv_target_is_dead(QEVHandle agent) {
    QEVConverterState *s = of(agent);
    if (!s) return;
    const QEV10ProcVec *o = older_of(s);
    LOG(s, "Conv: QEV_TargetIsDead\n");
    if (o->target_is_dead) o->target_is_dead();
}

// Filled by position, so the entries must follow the slot order of QEVProcVec. Some share one
// signature, conv_cpu_read and conv_cp_read for example, and the compiler would accept them
// swapped.
const QEVProcVec kConverterVector = {
    "QEV150t100",       conv_open_agent, conv_close_agent,      conv_open,          conv_close,        conv_read,
    conv_write,         conv_cpu_read,   conv_cpu_write,        conv_cp_read,       conv_cp_write,     conv_set_break,
    conv_clear_break,   conv_set_watch,  conv_clear_watch,      conv_execute,       conv_step,         conv_info,
    conv_point_inquiry, conv_add_config, conv_load_config_data, conv_select_config, conv_driver_names, conv_cpu_names,
    conv_err_mess,      conv_load_agent, conv_target_is_dead,
};

// Or-ing 0x20 folds an ASCII capital to lower case: 'L' is 0x4C and becomes 0x6C, 'l'. Only the
// first letter counts: L gives 0, B gives 1, and null, empty or other text gives 2, for no order
// named.
uint32_t byte_sex_of(const char *text) {
    if (!text || !text[0]) return 2;
    char c = static_cast<char>(text[0] | 0x20);
    return c == 'l' ? 0 : c == 'b' ? 1 : 2;
}

uint32_t number_of(const zel::toolconf_table *config, const char *key) {
    return static_cast<uint32_t>(zel::toolconf_get_int(config, key, 0));
}

}  // namespace

const QEVProcVec *QEVConv_Vector() { return &kConverterVector; }

// Looks text up without regard to case, in at most 4096 entries, then falls back to a number. With
// a list of A, B, C the text b gives 1, while 7 matches nothing and gives 7. Base 0 reads 0x10 as
// 16 and 010 as 8; text that is neither name nor number gives 0, like the first entry.
uint32_t QEVConv_NameIndex(QEVConv_NameListFn list, const char *text) {
    if (!text) return 0;
    if (const QEVNameList *names = list ? list() : nullptr) {
        if (names->names && names->count > 0)
            for (int32_t i = 0; i < names->count && i < 4096; i++)
                if (names->names[i] && zel::name_compare_nocase(names->names[i], text) == 0)
                    return static_cast<uint32_t>(i);
    }
    return static_cast<uint32_t>(strtoul(text, nullptr, 0));
}

const char *QEVConv_NameAt(QEVConv_NameListFn list, uint32_t index) {
    const QEVNameList *names = list ? list() : nullptr;
    // count is signed: testing for 0 and below first keeps a negative one from turning into a huge
    // unsigned bound.
    if (!names || !names->names || names->count <= 0 || index >= static_cast<uint32_t>(names->count)) return nullptr;
    return names->names[index];
}

namespace {

// A name-list key: the index in the list, else the text as a number;
// without a list the key as an unsigned integer.
uint32_t listed_key(QEVConv_NameListFn list, zel::toolconf_table *config, const char *key) {
    const char *text = zel::toolconf_lookup(config, key);
    // A list function that answers null counts as no list. With a list, a missing key gives 0
    // through the null text.
    if (list && list()) return QEVConv_NameIndex(list, text);
    return static_cast<uint32_t>(zel::toolconf_get_unsigned(config, key, 0));
}

const char *text_or_null(zel::toolconf_table *config, const char *key) { return zel::toolconf_lookup(config, key); }

// QEVConv_NameIndex reads both forms back: index 9 past a list of 3 is stored as the text 9 and
// parsed to 9 again.
void write_listed(QEVConv_NameListFn list, zel::toolconf_table *config, const char *key, uint32_t value) {
    const char *name = QEVConv_NameAt(list, value);
    if (name && name[0]) zel::toolconf_replace_string(config, key, name);
    else zel::toolconf_replace_string(config, key, std::to_string(value).c_str());
}

void write_number(zel::toolconf_table *config, const char *key, uint32_t value) {
    zel::toolconf_replace_string(config, key, std::to_string(value).c_str());
}

void write_bool(zel::toolconf_table *config, const char *key, bool value) {
    zel::toolconf_replace_string(config, key, value ? "TRUE" : "FALSE");
}

// Null or empty text leaves the key as it stands; it does not clear it.
void write_text(zel::toolconf_table *config, const char *key, const char *text) {
    if (text && text[0]) zel::toolconf_replace_string(config, key, text);
}

}  // namespace

// Starts from a fresh block, and a null config leaves just the defaults set here. The text fields
// get the pointers of toolconf_lookup uncopied; a caller that keeps the block past a change to the
// store has to copy them, as QEVConv_Create does.
void QEVConv_ReadConfig(const QEV10ProcVec *older, zel::toolconf_table *config, QEV10Config *block) {
    *block = QEV10Config{};
    block->byte_sex = 2;
    block->fpe = 1;
    if (!config) return;
    block->byte_sex = byte_sex_of(zel::toolconf_lookup(config, "BYTESEX"));
    block->fpe = static_cast<uint32_t>(zel::toolconf_get_bool(config, "FPE", 1));
    if (const char *t = zel::toolconf_lookup(config, "MEMORYSIZE"))
        block->memory_size = static_cast<uint32_t>(zel::toolconf_parse_size(t, 1));
    if (const char *t = zel::toolconf_lookup(config, "CPUSPEED"))
        block->cpu_speed = static_cast<uint32_t>(zel::toolconf_parse_size(t, 0));
    block->serial_port = number_of(config, "SERIALPORT");
    block->serial_line_speed = number_of(config, "SERIALLINESPEED");
    block->parallel_port = number_of(config, "PARALLELPORT");
    block->parallel_line_speed = number_of(config, "PARALLELLINESPEED");
    block->ethernet_target = text_or_null(config, "ETHERNETTARGET");
    block->processor = listed_key(older ? older->processor_names : nullptr, config, "PROCESSOR");
    block->qev_type = number_of(config, "QEVTYPE");
    block->heartbeat = static_cast<uint32_t>(zel::toolconf_get_bool(config, "HEARTBEAT", 0));
    block->driver = listed_key(older ? older->driver_names : nullptr, config, "DRIVER");
    block->config_to_load = text_or_null(config, "CONFIGTOLOAD");
    const char *map = text_or_null(config, "MEMCONFIGTOLOAD");
    block->mem_config_to_load = map && map[0] ? map : nullptr;
    unsigned flags = 0;
    // Each result feeds the next call, so what was settled for RESET is carried into the
    // LLSYMSNEEDPREFIX step.
    flags = zel::toolconf_flag_from_bool(zel::toolconf_lookup(config, "RESET"), flags, QEV10Flag_Reset, 1);
    flags = zel::toolconf_flag_from_bool(zel::toolconf_lookup(config, "LLSYMSNEEDPREFIX"), flags,
                                         QEV10Flag_LLSymsNeedPrefix, 1);
    block->flags = flags;
    block->target_name = text_or_null(config, "TARGETNAME");
}

// Byte order 2 and memory size 0 mean nothing was given, so they are skipped and an existing key
// keeps its value; the other numbers are written even when 0.
void QEVConv_ConfigToTable(const QEV10ProcVec *older, zel::toolconf_table *config, const QEV10Config *block) {
    if (!config || !block) return;
    write_listed(older ? older->processor_names : nullptr, config, "PROCESSOR", block->processor);
    if (block->byte_sex < 2) zel::toolconf_replace_string(config, "BYTESEX", block->byte_sex ? "B" : "L");
    if (block->memory_size) write_number(config, "MEMORYSIZE", block->memory_size);
    write_bool(config, "FPE", block->fpe != 0);
    write_number(config, "CPUSPEED", block->cpu_speed);
    write_number(config, "SERIALPORT", block->serial_port);
    write_number(config, "SERIALLINESPEED", block->serial_line_speed);
    write_number(config, "PARALLELPORT", block->parallel_port);
    write_number(config, "PARALLELLINESPEED", block->parallel_line_speed);
    write_text(config, "ETHERNETTARGET", block->ethernet_target);
    write_number(config, "QEVTYPE", block->qev_type);
    write_bool(config, "HEARTBEAT", block->heartbeat != 0);
    write_listed(older ? older->driver_names : nullptr, config, "DRIVER", block->driver);
    write_text(config, "CONFIGTOLOAD", block->config_to_load);
    write_text(config, "MEMCONFIGTOLOAD", block->mem_config_to_load);
    write_bool(config, "RESET", (block->flags & QEV10Flag_Reset) != 0);
    write_bool(config, "LLSYMSNEEDPREFIX", (block->flags & QEV10Flag_LLSymsNeedPrefix) != 0);
}

// With a null config the state gets the default block and its address is not stored, so a cold
// agent open cannot find it. The caller owns the result and frees it with QEVConv_Delete.
QEVConverterState *QEVConv_Create(const QEV10ProcVec *older, const QEVProcVec **out_vector,
                                  zel::toolconf_table *config) {
    auto *state = new (std::nothrow) QEVConverterState;
    if (!state) return nullptr;
    state->older = older;
    QEVConv_ReadConfig(older, config, &state->config);
    // The block's texts outlive later changes to the store.
    const char **texts[4] = {&state->config.ethernet_target, &state->config.config_to_load,
                             &state->config.mem_config_to_load, &state->config.target_name};
    for (int i = 0; i < 4; i++)
        if (*texts[i]) {
            // The block points into strings owned by the same state. A short string may keep its
            // characters inside the std::string object, so a copied state would have a block that
            // points at the first one's texts.
            state->texts[i] = *texts[i];
            *texts[i] = state->texts[i].c_str();
        }
    {
        std::lock_guard<std::mutex> guard(live_lock);
        live().insert(state);
    }
    if (config) {
        char text[32];
        // Hex without a prefix, which conv_open_agent parses with base 16. The state is already in
        // the live set by now, so an address found in the store passes the check there.
        std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(state)));
        zel::toolconf_replace_string(config, "CONVERTERSTATE", text);
    }
    if (out_vector) *out_vector = &kConverterVector;
    return state;
}

QEV10Config *QEVConv_ConfigOf(QEVConverterState *state) { return state ? &state->config : nullptr; }

void QEVConv_WriteConfig(QEVConverterState *state, zel::toolconf_table *config) {
    if (state) QEVConv_ConfigToTable(state->older, config, &state->config);
}

// Erased before it is freed: the store may still hold the address, and a cold open that reads it
// then answers QEVError_UnableToInitialise. Handles to this state end here too, and the older
// library is not closed by this call.
void QEVConv_Delete(QEVConverterState *state) {
    if (!state) return;
    {
        std::lock_guard<std::mutex> guard(live_lock);
        live().erase(state);
    }
    delete state;
}
