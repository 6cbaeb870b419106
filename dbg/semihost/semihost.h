// Semihosting: a program on the target asks the host for console and file
// services with a software interrupt of a fixed number, the reason in r0
// and the address of an argument block in r1. The service reaches the
// target only through semihost_target, so the simulator serves calls in
// place and the gateway serves them behind its probe. It sits below both
// and needs only the target interface's host record (dbg/target/qev.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "dbg/target/qev.h"

// What the service needs of a target.
struct semihost_target {
    virtual ~semihost_target() = default;
    // Bytes as they lie in target memory; false when the target refused.
    virtual bool read(uint32_t address, void *buffer, uint32_t count) = 0;
    virtual bool write(uint32_t address, const void *buffer, uint32_t count) = 0;
    // Registers of a mode (QEVMode_Current: the current one).
    virtual uint32_t reg(uint32_t mode, int n) = 0;
    virtual void set_reg(uint32_t mode, int n, uint32_t value) = 0;
    // The saved status of the current mode.
    virtual uint32_t spsr() = 0;
    virtual void set_spsr(uint32_t value) = 0;
    virtual bool big_endian() = 0;
};

enum {
    SEMIHOST_SLOTS = 20,
    SEMIHOST_BUFFER = 4096,
    SEMIHOST_TEMP_NAMES = 256,
};

// Results of semihost_dispatch.
enum {
    SEMIHOST_SERVED = 0,    // r0 holds the result; the program goes on
    SEMIHOST_NOT_CALL = 1,  // not a semihosting call: the interrupt is taken
    SEMIHOST_STOP = 2,      // the program stops with the report value
};

// Report values of SEMIHOST_STOP besides the program's own (reason 24).
enum : uint32_t {
    SEMIHOST_REPORT_UNSUPPORTED = 162,  // reasons 25 and 32
    SEMIHOST_REPORT_UNKNOWN = 3,        // reason 0, 26 to 31, above 32
};

// One session's semihosting state.
struct razevoz_semihost {
    uint32_t zel_trap = 0x123456;  // comment field of a Zel SWI that is a call
    uint32_t quill_trap = 0xAB;    // of a Quill SWI
    const QEVHostOSInterface *host = nullptr;
    int error_number = 0;

    // A handle given to the program is slot + 1; console streams are markers.
    enum Kind : uint8_t { FREE, FILE_STREAM, CONSOLE_IN, CONSOLE_OUT };
    struct Slot {
        Kind kind = FREE;
        FILE *file = nullptr;
        uint8_t mode = 0;  // bit 0 binary, bit 1 last read, bit 2 last write
    };
    Slot slots[SEMIHOST_SLOTS];
    std::string temp_names[SEMIHOST_TEMP_NAMES];
    std::time_t start = std::time(nullptr);  // calendar seconds: the clock counts whole ones
    std::string command_line;
    uint32_t top_of_memory = 0x80000;
    // Reason 18 runs a host command only when the configuration allows it.
    bool host_commands = false;
    bool told_no_commands = false;
};

// The configuration key (boolean, FALSE by default) that lets the program
// run host commands through reason 18.
inline constexpr const char SEMIHOST_COMMANDS_KEY[] = "SEMIHOST_COMMANDS";

razevoz_semihost *razevoz_semihost_new(const QEVHostOSInterface *host);
// Closes nothing the program left open but frees the state.
void razevoz_semihost_free(razevoz_semihost *state);
void razevoz_semihost_set_top(razevoz_semihost *state, uint32_t top);
// At most 4095 characters are kept.
void razevoz_semihost_set_cmdline(razevoz_semihost *state, const char *text);
void razevoz_semihost_allow_commands(razevoz_semihost *state, bool allowed);

// Serves the call made by a software interrupt whose comment field is
// given (24 bits in Zel state, 8 in Quill state).
int semihost_dispatch(semihost_target &target, razevoz_semihost *state, uint32_t comment, bool quill, uint32_t *report);
