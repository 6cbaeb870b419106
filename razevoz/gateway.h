// The probe gateway: one session on an emulation probe driven by text
// commands over two TCP connections, behind the QEV procedure vector.
// All state is global to the shared object: one session per process.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "dbg/target/qev.h"

struct razevoz_semihost;
namespace zel::gui {
class UiServices;
}  // namespace zel::gui

// Internal codes; the vector answers n as 256 + n.
enum {
    RZ_NO_SOCKETS = 1,
    RZ_UNKNOWN_HOST = 2,
    RZ_CONNECT_COMMAND = 3,
    RZ_CONNECT_ASYNC = 4,
    RZ_SOCKET_NAME = 5,
    RZ_LOCKED = 6,
    RZ_COMMS = 9,
    RZ_ABORTED = 10,
    RZ_NO_SESSION = 12,
    RZ_BAD_START_MODE = 13,
    RZ_NO_DESCRIPTION = 13,  // a coprocessor request without its record
    RZ_NO_MEMORY = 14,
    RZ_READ_FAILED = 15,
    RZ_WRITE_FAILED = 16,
    RZ_NO_MONITOR = 17,
    RZ_BREAK_THERE = 18,
    RZ_WATCH_THERE = 19,
    RZ_NOT_MOVED = 20,
    RZ_NO_POWER = 21,
    RZ_RUN_FAILED = 22,
    RZ_REGISTER_FAILED = 24,
    RZ_BAD_ANSWER = 25,
    RZ_BAD_STATE = 26,
    RZ_NO_POINT = 27,
    RZ_NOT_STOPPED = 28,
    RZ_IN_RESET = 29,
    RZ_UNKNOWN_COPRO = 30,
    RZ_COMMS_IN_USE = 31,
    RZ_FIXED_CORE = 32,
    RZ_CORE_FAILED = 33,
    RZ_NO_CONFIG = 34,
    RZ_BAD_CONFIG = 35,
    RZ_OLD_CONFIG = 36,
    RZ_BAD_REGISTER = 37,
    RZ_BREAK_FAILED = 38,
    RZ_UNEXPECTED = 59,
};

// Stop reasons of a run (the vector maps them to QEV results).
enum {
    RZ_STOP_HW_BREAK = 39,
    RZ_STOP_SW_BREAK = 40,
    RZ_STOP_WATCH = 41,
    RZ_STOP_REQUEST = 42,
    RZ_STOP_OTHER_REPORT = 43,
    RZ_STOP_EXIT = 44,
    RZ_STOP_NO_REASON = 48,
    RZ_STOP_UNKNOWN_BREAK = 50,
    RZ_STOP_VECTOR = 51,  // + the vector
};

inline constexpr QEVHandle kRazevozCore = 0xAAAAAAAA;
inline constexpr QEVHandle kRazevozJox = 0x55555555;

// Where the reader takes its bytes: the probe's two sockets, or a fixed
// text in the fuzz targets.
struct razevoz_source {
    virtual ~razevoz_source() = default;
    // Waits until one of the streams has data; false on time-out or failure.
    virtual bool wait(bool &command, bool &async) = 0;
    // Up to size bytes of one stream, waiting at most the time-out:
    // the count, 0 when the peer closed, -1 on failure or time-out.
    virtual long receive(bool async, char *buffer, size_t size) = 0;
    // A byte waiting on the command stream, without taking it; -1 when none.
    virtual int peek() = 0;
    // Sends all bytes on the command stream (async for the pairing message).
    virtual bool send(bool async, const void *data, size_t size) = 0;
};

// A probe connection (one per open target).
struct razevoz_connection {
    razevoz_source *source = nullptr;
    int command_socket = -1, async_socket = -1;
    uint8_t start_mode = 1;
    uint32_t emulation_status = 4;
    bool connected = false;
    int timeout_ms = 10000;
    std::string async_kept;  // an unfinished event line
};

// Stop record of one run.
struct razevoz_stop {
    uint32_t reason = 0;
    uint32_t point = 0;
    uint32_t address = 0;
};

struct razevoz_error_pair {
    int probe, code;
};

extern "C" {
// Debug comms channel handlers; the contexts are pointer-sized.
typedef void (*razevoz_to_host_fn)(uintptr_t context, uint32_t word);
typedef void (*razevoz_from_host_fn)(uintptr_t context, uint32_t *word, int32_t *more);
}

struct razevoz_session {
    uint32_t semihost_vector = 8, semihost_trap = 8, semihost_on = 1;
    razevoz_semihost *semihost = nullptr;
    uint32_t vector_base = 0;
    const QEVHostOSInterface *host = nullptr;
    uint32_t semihost_point = 0;
    uint32_t vector_catch = 0;
    uint32_t log_flags = 0;
    uint32_t caught_vectors = 0;
    uint32_t catch_points[8] = {};
    uint32_t stop_pc = 0, stop_cpsr = 0, stop_r14 = 0, stop_spsr = 0, stop_mode = 0, mode_copy = 0;
    uint32_t software_enabled = 0;
    uint32_t little_endian = 1;
    razevoz_to_host_fn to_host = nullptr;
    razevoz_from_host_fn from_host = nullptr;
    uintptr_t to_host_context = 0, from_host_context = 0;
    uint32_t comms_on = 0;
};

// Protocol state shared by the gateway's parts.
extern razevoz_session *razevoz_the_session;
extern razevoz_connection *razevoz_the_connection;
extern char razevoz_state_letter;
extern std::string razevoz_last_error;
extern bool razevoz_byte_swap;
extern std::atomic<uint32_t> razevoz_run_state;  // 0 idle, 1 stop requested, 2 break sent
extern std::atomic<bool> razevoz_stop_signalled;

using razevoz_line_fn = void (*)(const char *line, void *context);

// Logs (through the session's host record; nothing without a session).
void razevoz_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void razevoz_wire_log(const char *text);
void razevoz_debug_output(const char *text);

// Texts of the internal codes as errors 256 + n; none when unknown.
const char *razevoz_error_text(int error);

// Connection and session.
int razevoz_connect(razevoz_connection *c, const char *address, int start_mode_flag, int *session_exists);
int razevoz_start_session(razevoz_connection *c, const char *address, const char *core, int start_mode,
                          int little_endian);
void razevoz_end_session(razevoz_connection *c, int reset);
void razevoz_close_connection(razevoz_connection *c);
int razevoz_send_command(razevoz_connection *c, const char *text, razevoz_line_fn fn = nullptr,
                         void *context = nullptr);
int razevoz_send_raw(razevoz_connection *c, const void *data, size_t size);
int razevoz_read_response(razevoz_connection *c, razevoz_line_fn fn = nullptr, void *context = nullptr);
int razevoz_read_response_from(razevoz_connection *c, razevoz_line_fn fn, void *context, const char *first,
                               size_t size);
int razevoz_read_async(razevoz_connection *c);
// Exactly size bytes of the command stream (kept bytes first).
int razevoz_receive_exact(razevoz_connection *c, void *buffer, size_t size);

// Message queue.
int razevoz_queue_message(const char *text, size_t size);
bool razevoz_next_message(std::string &line);
void razevoz_clear_messages();
size_t razevoz_queued_messages();
int razevoz_discard_messages();
int razevoz_parse_message(const char *line, std::string &word);
int razevoz_check_messages(const razevoz_error_pair *table, razevoz_stop *stop);

extern const razevoz_error_pair razevoz_memory_read_table[], razevoz_download_table[], razevoz_breakpoint_table[],
    razevoz_run_table[], razevoz_register_table[], razevoz_core_table[], razevoz_copro_table[], razevoz_no_table[];

int razevoz_emulation_status(razevoz_connection *c, uint32_t *status, razevoz_stop *stop);
int razevoz_status_error(uint32_t status);

// Points: one list of breakpoints and watchpoints, the breakpoints moved
// between the probe's two comparators and software as points come and go.
struct razevoz_point {
    uint32_t handle = 0;
    bool hardware = false;
    uint32_t address = 0;
    bool watchpoint = false;
    uint32_t flags = 0;
    uint32_t data_type = 0;
    // Owners: the host's and the gateway's own requests; the point leaves
    // the probe only when neither holds it.
    uint32_t host_refs = 0, internal_refs = 0;
};
int razevoz_set_break(razevoz_session *s, uint32_t address, uint32_t flags, int internal, uint32_t *handle);
int razevoz_set_watch(razevoz_session *s, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound,
                      uint32_t *handle);
int razevoz_clear_point(razevoz_session *s, int internal, uint32_t handle);
int razevoz_break_to_software(razevoz_session *s, int count);
int razevoz_break_to_hardware(razevoz_session *s, int count);
void razevoz_rebalance(razevoz_session *s);
void razevoz_free_points();
int razevoz_vector_catch(razevoz_session *s);
// The first point of the kind at the address (any address with any set).
const razevoz_point *razevoz_find_point(uint32_t address, bool watchpoint, bool any);
size_t razevoz_point_count();

// Run loop, stop analysis and monitor entry.
int razevoz_run(razevoz_session *s, razevoz_stop *stop, int break_poll_limit, const char *command);
int razevoz_enter_monitor();
int razevoz_execute(razevoz_session *s, uint32_t *point);
int razevoz_step(razevoz_session *s, uint32_t count, uint32_t *point);
int razevoz_read_stop_state(razevoz_session *s);
// A stop on the semihosting trap: 0 when the run goes on, from *resume,
// else the stop code.
int razevoz_handle_stop(razevoz_session *s, int stop_on_request, uint32_t *resume);
int FindIfStopping(razevoz_stop *stop, const std::string &word, int number, const char *line);
// The address that ends an event line: hexadecimal digits back to a colon
// or blank, when the line holds a colon. False when there is none.
bool razevoz_stop_address(const char *line, uint32_t *address);
int razevoz_stop_code_to_qev(int reason, int *is_qev);
void razevoz_yield(int maximum, int minimum);
// The host's target-error callback (QEVInfo_SetErrorCallback), or none.
extern QEVErrorCallback razevoz_error_callback;
void razevoz_reset_run_pacing();
// Semihosting: the trap breakpoint on or off.
int razevoz_set_semihosting(razevoz_session *s, int on);

// Coprocessors.
int razevoz_send_coprocessor(const QEVCoProDesc *description, uint32_t coprocessor);
int razevoz_request_coprocessor(QEVCoProDesc *description, uint32_t coprocessor);
// The answer lines of "cpdesc %d" (after the first) into a description of
// the given capacity; 0 or 25.
int razevoz_parse_coprocessor_lines(const std::string *lines, size_t count, QEVCoProDesc *description,
                                    uint32_t capacity);
int razevoz_clear_coprocessors();
int razevoz_load_coprocessors(void *module);
int razevoz_coprocessor_registers(int read, uint32_t coprocessor, uint32_t mask, uint32_t *values);
int razevoz_find_coprocessor_entry(uint32_t reg, const QEVCoProDesc *description);
void razevoz_reset_cp15();
// Whether coprocessor 15's banked registers B and C are known.
bool razevoz_cp15_cache_known();
bool razevoz_cp15_area_known();
extern uint32_t razevoz_cp15_cache_selected, razevoz_cp15_area_selected;

// Debug comms channel.
enum { RAZEVOZ_COMMS_WORDS = 32, RAZEVOZ_COMMS_BATCH = 30 };
int razevoz_comms_read(uint32_t *values, int *count, razevoz_stop *stop);
int razevoz_comms_write(const uint32_t *values, int count, razevoz_stop *stop);
int razevoz_comms_free(int *free_count, razevoz_stop *stop);
int razevoz_comms_switch(razevoz_session *s, int to_host, int removing);
int razevoz_comms_state(uint32_t *on);
void razevoz_comms_reset(razevoz_session *s);
// "Count=" answers: the decimal number that ends the line; false otherwise.
bool razevoz_parse_comms_count(const char *line, int *count);
// One hexadecimal word line of "comm -d"; false when it does not parse.
bool razevoz_parse_comms_word(const char *line, uint32_t *word);

// Memory.
int razevoz_read_memory(razevoz_connection *c, uint32_t address, uint32_t count, uint8_t *buffer, int width);
int razevoz_read_words(uint32_t address, uint8_t *buffer, uint32_t *count);
int razevoz_read_halfwords(uint32_t address, uint8_t *buffer, uint32_t *count);
int razevoz_write_memory(razevoz_connection *c, uint32_t address, uint32_t count, const uint8_t *buffer, int width);
uint32_t razevoz_swap32(uint32_t word);
uint16_t razevoz_swap16(uint16_t half);
void razevoz_swap_words(void *destination, const void *source, size_t count);
void razevoz_reverse32(uint8_t *buffer, size_t length);
void razevoz_reverse16(uint8_t *buffer, size_t length);

// Registers.
int ReadRegisters(uint32_t mode, uint32_t mask, uint32_t *values);
int WriteRegisters(razevoz_session *s, uint32_t mode, uint32_t mask, const uint32_t *values, int comms_reset);
int ReadJOXRegisters(uint32_t bank, uint32_t mask, uint32_t *values);
int WriteJOXRegisters(uint32_t bank, uint32_t mask, const uint32_t *values);
int razevoz_mode_index(uint32_t mode);
int razevoz_mode_suffix(uint32_t mode, const char **suffix);
int razevoz_is_banked(int reg, int index);  // reg 18: the spsr
int razevoz_register_query(const char *command, int expected, uint32_t *values, int treg);
// One answer line of "reg" (treg 0) or "treg"; false when it does not parse.
bool razevoz_parse_register_line(const char *line, int treg, uint32_t *value);

// The core's configuration shared object; with an owner its failures are
// also shown.
int razevoz_check_config_dll(zel::gui::UiServices *owner, const char *core, int unload, uint32_t *version,
                             void **module);
extern int razevoz_jtag_index;

// The procedure vector and the exports' state.
const QEVProcVec *razevoz_vector();
