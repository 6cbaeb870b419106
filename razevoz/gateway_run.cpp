// Execution: the probe's run and step commands, the loop that waits for
// the stop while it passes comms channel words and honours a stop
// request, the analysis of the stop, and the semihosting calls served on
// the way.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "dbg/semihost/semihost.h"
#include "gateway.h"
#include "gateway_exports.h"
#include "runtime/byteorder.h"

namespace {

using steady = std::chrono::steady_clock;
// Time of the last paced status poll. razevoz_run sets it when its polling loop starts, so pacing
// is measured from there.
steady::time_point g_last_poll;
// Free count seen in the previous comms round. It starts at -1 so that a first count of zero or
// more differs from it and counts as progress.
int g_last_free = -1;
// Set while the host's yield function runs, so that a nested razevoz_yield returns at once instead
// of calling the host again.
bool g_in_pump = false;

constexpr int kSvcIndex = 3;

// Lets rounds 0 to 9 poll at once and later ones at most once per 60 ms. On false the caller
// sleeps a millisecond and asks again. A round with comms progress sets the count back to zero, so
// a busy channel is polled at full speed.
bool poll_delay(int round) {
    if (round < 10) return true;
    auto now = steady::now();
    if (now - g_last_poll < std::chrono::milliseconds(60)) return false;
    g_last_poll = now;
    return true;
}

bool is_hex_digit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// Memory and registers of the stopped target for the semihosting service:
// memory through the vector's byte access, registers of the stop mode.
struct probe_target final : semihost_target {
    razevoz_session *s;
    explicit probe_target(razevoz_session *session) : s(session) {}

    // Replaces the "current" marker with the low five bits of the cpsr kept at the stop: a cpsr of
    // 0x600000D3 gives mode 0x13.
    uint32_t mode_of(uint32_t mode) const { return mode == QEVMode_Current ? s->stop_cpsr & 0x1F : mode; }
    bool read(uint32_t address, void *buffer, uint32_t count) override {
        uint32_t n = count;
        return razevoz_vector()->Read(kRazevozCore, address, buffer, &n, QEVAccess_Byte) == 0;
    }
    bool write(uint32_t address, const void *buffer, uint32_t count) override {
        uint32_t n = count;
        return razevoz_vector()->Write(kRazevozCore, buffer, address, &n, QEVAccess_Byte) == 0;
    }
    // The register number becomes a one-bit mask, so register 13 asks for 0x2000 and a single
    // value comes back.
    uint32_t reg(uint32_t mode, int n) override {
        uint32_t v = 0;
        ReadRegisters(mode_of(mode), 1u << n, &v);
        return v;
    }
    void set_reg(uint32_t mode, int n, uint32_t value) override {
        WriteRegisters(s, mode_of(mode), 1u << n, &value, 0);
    }
    uint32_t spsr() override { return s->stop_spsr; }
    void set_spsr(uint32_t value) override {
        // The return below restores the status from the kept copy.
        if (WriteRegisters(s, mode_of(QEVMode_Current), 0x40000, &value, 0) == 0) s->stop_spsr = value;
    }
    bool big_endian() override { return !s->little_endian; }
};

// Turns a vector error back into a gateway code: 258 becomes 2, while a non-zero code below 256
// becomes RZ_BAD_ANSWER. This undoes the 256 that razevoz_stop_code_to_qev adds.
int read_bytes(uint32_t address, uint8_t *buffer, uint32_t count) {
    uint32_t n = count;
    int32_t rc = razevoz_vector()->Read(kRazevozCore, address, buffer, &n, QEVAccess_Byte);
    return rc >= 256 ? rc - 256 : rc ? RZ_BAD_ANSWER : 0;
}

// The program returns to where the exception came from, or stops there.
int restore(razevoz_session *s, uint32_t pc) {
    // The values follow the order of the mask bits below: 0x10000 for the pc, then 0x20000 for the
    // cpsr, which takes the saved status.
    const uint32_t values[2] = {pc, s->stop_spsr};
    return WriteRegisters(s, s->stop_spsr & 0x1F, 0x30000, values, 0);
}

// Moves the pc but stays in the mode of the stop, so the program's own handler starts with the
// exception's r14 and spsr intact.
int write_pc(razevoz_session *s, uint32_t pc) { return WriteRegisters(s, s->stop_cpsr & 0x1F, 0x10000, &pc, 0); }

// Comms channel traffic of one polling round; true when words moved.
int pass_comms(razevoz_session *s, razevoz_stop *stop, uint32_t status, bool *progress) {
    int rc = 0;
    if (s->to_host) {
        uint32_t words[RAZEVOZ_COMMS_WORDS];
        int n = 0;
        rc = razevoz_comms_read(words, &n, stop);
        for (int i = 0; !rc && i < n; i++) s->to_host(s->to_host_context, words[i]);
        if (!rc && n > 0) *progress = true;
    }
    // Words for the program are asked for at status 2 and when the host has registered a source.
    // What the program sent has already been delivered by then.
    if (rc || status != 2 || !s->from_host) return rc;
    int free_count = 0;
    if ((rc = razevoz_comms_free(&free_count, stop))) return rc;
    // A changed free count means that words moved in the channel, so it counts as progress even if
    // the host has nothing to give.
    if (free_count != g_last_free) {
        *progress = true;
        g_last_free = free_count;
    }
    std::vector<uint32_t> batch;
    int32_t more = 1;
    // The free count bounds the loop, so no more words are taken from the host than the channel
    // reported room for. The host clears more when it has none, and that round's word is dropped.
    for (int given = 0; given < free_count && more && !rc; given++) {
        uint32_t word = 0;
        more = 1;
        s->from_host(s->from_host_context, &word, &more);
        if (!more) break;
        batch.push_back(word);
        // A full batch goes out inside the loop and the remainder after it. A failed write ends
        // the loop and also holds back the remainder.
        if (batch.size() == RAZEVOZ_COMMS_BATCH) {
            rc = razevoz_comms_write(batch.data(), int(batch.size()), stop);
            batch.clear();
        }
    }
    if (!rc && !batch.empty()) rc = razevoz_comms_write(batch.data(), int(batch.size()), stop);
    return rc;
}

// The link failed while the program runs: the host's target-error
// callback decides as after a time-out; true when it asks for a retry.
bool link_failed() {
    if (!razevoz_error_callback) return false;
    razevoz_log("Razevoz: communications failure while running\n");
    constexpr int32_t kLinkTimeout = 274;
    return razevoz_error_callback(0, kLinkTimeout, 0) == 0;
}

}  // namespace

// Forgets the last free count, so the next round that reads one counts it as progress, and
// releases the yield guard.
void razevoz_reset_run_pacing() {
    g_last_free = -1;
    g_in_pump = false;
}

// Reads the hexadecimal number at the end of a message line, working backwards from the last
// character that is not blank. A line ending in ": 00008004" gives 0x8004. The output is written
// on success alone.
bool razevoz_stop_address(const char *line, uint32_t *address) {
    if (!std::strchr(line, ':')) return false;
    const char *end = line + std::strlen(line);
    while (end > line && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) end--;
    const char *p = end;
    while (p > line && is_hex_digit(p[-1])) p--;
    // Refuses an empty run, more than eight digits, which would not fit 32 bits, and digits that
    // follow something other than a colon or space. "0x8004" fails because of the x.
    if (p == end || end - p > 8 || p == line || (p[-1] != ':' && p[-1] != ' ')) return false;
    uint32_t v = 0;
    // Setting bit 0x20 folds capitals to small letters, so 'A' and 'a' both give 10.
    for (const char *q = p; q < end; q++) v = v << 4 | uint32_t(*q <= '9' ? *q - '0' : (*q | 0x20) - 'a' + 10);
    *address = v;
    return true;
}

// Works out why the target stopped from one probe message and returns 1 once the reason is
// settled. The first reason stands: later messages leave it alone. A watchpoint is tried first,
// then a caught vector, then a breakpoint at the address.
int FindIfStopping(razevoz_stop *stop, const std::string &word, int number, const char *line) {
    if (stop->reason) return 1;
    stop->address = 0;
    if (word != "ASYNC_STAT" || (number != 601 && number != 615)) return 0;
    if (number == 601 && std::strstr(line, "watchpoint")) {
        // The watchpoint is looked up without the line's address. If none is found, the line is
        // still examined for an address below.
        if (const razevoz_point *p = razevoz_find_point(0, true, true)) {
            stop->reason = RZ_STOP_WATCH;
            stop->point = p->handle;
            return 1;
        }
    }
    if (std::strchr(line, ':')) {
        uint32_t a = 0;
        if (!razevoz_stop_address(line, &a)) {
            stop->reason = RZ_BAD_ANSWER;  // a damaged address settles nothing
            return 1;
        }
        stop->address = a;
        const razevoz_session *s = razevoz_the_session;
        // Testing a against the base first keeps the subtraction from wrapping. With a base of 0,
        // address 0x10 gives v = 4. Offsets 32 and 36 pass here but fail v < 8 and go on to the
        // point lookup.
        if (s && a >= s->vector_base && a - s->vector_base <= 36 && (a - s->vector_base) % 4 == 0) {
            const uint32_t v = (a - s->vector_base) / 4;
            if (v < 8 && (s->caught_vectors & (1u << v))) {
                stop->reason = RZ_STOP_VECTOR + v;
                return 1;
            }
        }
        // Reached after the vector test, so a breakpoint placed on a caught vector is reported as
        // the vector.
        if (const razevoz_point *p = razevoz_find_point(a, false, false)) {
            stop->reason = p->hardware ? RZ_STOP_HW_BREAK : RZ_STOP_SW_BREAK;
            stop->point = p->handle;
            return 1;
        }
    }
    razevoz_debug_output("FindIfStopping: Could not find details of point\n");
    // The target has stopped even though no point matches, so the stop is still settled, under its
    // own code.
    stop->reason = RZ_STOP_UNKNOWN_BREAK;
    return 1;
}

// No window messages reach a shared object here: only the host's yield
// function runs, once per pass.
void razevoz_yield(int, int) {
    if (g_in_pump) return;
    g_in_pump = true;
    if (razevoz_yield_function) razevoz_yield_function(razevoz_yield_context);
    g_in_pump = false;
}

// Sends a run or step command and polls until the target has stopped. razevoz_run_state carries a
// stop request: 1 means asked for, 2 means the break has been sent. A null stop turns off
// yielding, comms traffic and link retries. A limit of zero waits for the break without end.
int razevoz_run(razevoz_session *s, razevoz_stop *stop, int limit, const char *command) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    // Cleared before the command goes out, because messages read with its answer may already
    // settle the stop.
    if (stop) stop->reason = 0;
    int rc = razevoz_send_command(c, command);
    if (!rc) rc = razevoz_check_messages(razevoz_run_table, stop);
    if (rc || (stop && stop->reason)) return rc;
    g_last_poll = steady::now();
    int round = 0, break_polls = 0;
    bool going = true;
    while (going && !rc) {
        if (razevoz_stop_signalled.exchange(false)) razevoz_log("Razevoz: QEVSignal_Stop called\n");
        // Yielding comes before the state test, so a stop requested from the host's yield function
        // is sent in the same pass.
        if (stop) razevoz_yield(10, 2);
        if (razevoz_run_state == 1) {
            rc = razevoz_send_command(c, "b\n");
            break_polls = 0;
            razevoz_run_state = 2;
            if (!rc) rc = razevoz_check_messages(razevoz_run_table, stop);
            if (rc) break;
        }
        // Once a break is pending the pacing is bypassed, so the stop is noticed as soon as the
        // probe reports it.
        bool now = razevoz_run_state != 0 || poll_delay(round);
        round++;
        if (!now) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        uint32_t status = 4;
        rc = razevoz_emulation_status(c, &status, stop);
        if (rc == RZ_COMMS && stop && link_failed()) {
            rc = 0;  // the host asks to try again
            continue;
        }
        if (rc) break;
        if (status == 1) {
            going = false;
            // A break that was sent takes precedence over a reason already filled in from
            // messages.
            if (stop && razevoz_run_state == 2) stop->reason = RZ_STOP_REQUEST;
        } else if (razevoz_run_state == 2) {
            // With a limit of 4, the fourth poll after the break that still shows no stop gives up
            // with RZ_NO_MONITOR.
            if (limit && ++break_polls >= limit) {
                rc = RZ_NO_MONITOR;
                going = false;
            }
        }
        // This also runs in the pass that saw the stop, so words the program sent just before
        // stopping still reach the host.
        if (s && stop && !rc) {
            bool progress = false;
            rc = pass_comms(s, stop, status, &progress);
            if (progress) round = 0;
            if (rc == RZ_COMMS && link_failed()) rc = 0;
        }
    }
    // A break that was sent is finished with, however the loop ended; otherwise the next run would
    // start as if one were pending.
    if (razevoz_run_state == 2) razevoz_run_state = 0;
    return rc;
}

// Brings the target to a stop under the probe's control. It first tries a run with an immediate
// break, and if that fails, a reset followed by one more try, whose result is final.
int razevoz_enter_monitor() {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    uint32_t status = 4;
    int rc = razevoz_emulation_status(c, &status, nullptr);
    if (rc) return rc;
    if (status == 3) return RZ_NO_POWER;
    if (status <= 2) {
        // With the request set beforehand, the first pass of razevoz_run sends the break straight
        // after the run command.
        razevoz_run_state = 1;
        rc = razevoz_run(nullptr, nullptr, 4, "r\n");
        if (!rc) return 0;
        razevoz_send_command(c, "rst\n");
    } else {
        razevoz_send_command(c, "rst\n");
        razevoz_send_command(c, "r\n");
    }
    razevoz_run_state = 1;
    rc = razevoz_run(nullptr, nullptr, 4, "r\n");
    return rc;
}

// The emulation status, queued stop events left for a later check.
static int current_status(uint32_t *status) {
    *status = 4;
    razevoz_connection *c = razevoz_the_connection;
    return c ? razevoz_emulation_status(c, status, nullptr) : RZ_NO_SESSION;
}

int razevoz_read_stop_state(razevoz_session *s) {
    uint32_t status;
    int rc = current_status(&status);
    if (rc) return rc;
    if (status != 1) return razevoz_status_error(status);
    uint32_t v[3] = {};
    // Mask 0x34000 holds bits 14, 16 and 17, so the three values arrive as r14, pc and cpsr.
    if ((rc = ReadRegisters(QEVMode_Current, 0x34000, v))) return rc;
    s->stop_r14 = v[0];
    s->stop_pc = v[1];
    s->stop_cpsr = v[2];
    s->stop_mode = s->mode_copy = uint32_t(razevoz_mode_index(s->stop_cpsr & 0x1F));
    s->stop_spsr = 0;
    // Mode index 0 is not asked for a saved status, and stop_spsr stays zero for it.
    if (s->stop_mode != 0) rc = ReadRegisters(s->stop_cpsr & 0x1F, 0x40000, &s->stop_spsr);
    return rc;
}

// Serves the call that led to the semihosting trap. Zero means the program can run on, with resume
// as the address where it continues; other values are stop or error codes. It relies on the
// registers kept by razevoz_read_stop_state.
int razevoz_handle_stop(razevoz_session *s, int stop_on_request, uint32_t *resume) {
    const bool big = !s->little_endian;
    const bool quill = (s->stop_spsr & 0x20) != 0;
    uint32_t instruction = 0, at;
    uint8_t b[4];
    int rc;
    if (quill) {
        // r14 points past the call: 0x8002 for a two-byte instruction at 0x8000, or 0x8004 for a
        // four-byte one.
        at = s->stop_r14 - 2;
        if ((rc = read_bytes(at, b, 2))) return rc;
        instruction = zel::load_u16(b, big);
    } else {
        at = s->stop_r14;
        if (!(s->stop_cpsr & 0x10)) at &= 0x03FFFFFC;  // 26-bit mode: the pc without its flags
        at -= 4;
        if ((rc = read_bytes(at, b, 4))) return rc;
        instruction = zel::load_u32(b, big);
    }
    probe_target target(s);
    uint32_t report = 0;
    const uint32_t comment = quill ? instruction & 0xFF : instruction & 0xFFFFFF;
    switch (semihost_dispatch(target, s->semihost, comment, quill, &report)) {
    case SEMIHOST_SERVED:
        // The target is put back before the host is let in, so the yield function finds the
        // program after its call.
        if ((rc = restore(s, s->stop_r14))) return rc;
        razevoz_yield(100, 5);
        *resume = quill ? s->stop_r14 & ~1u : at + 4;
        return stop_on_request ? RZ_STOP_REQUEST : 0;
    case SEMIHOST_NOT_CALL: {
        if (stop_on_request) return RZ_STOP_REQUEST;
        // The program's own handler takes the interrupt.
        if ((rc = read_bytes(s->semihost_trap, b, 4))) return rc;
        const uint32_t word = zel::load_u32(b, big);
        if ((word >> 24) == 0xEA) {
            // Shifting up and back extends the sign of the 24-bit offset, counted in words from
            // eight bytes ahead. With the trap at 8, 0xEA000006 leads to 8 + 8 + 24 = 0x28.
            int32_t offset = int32_t(word << 8) >> 8;
            *resume = s->semihost_trap + 8 + uint32_t(offset) * 4;
            return write_pc(s, *resume);
        }
        // A pc-relative load of the pc with a 12-bit offset. Smaller words wrap to large values
        // and fail the test. With the trap at 8, 0xE59FF018 reads the handler's address from 0x28.
        if (word - 0xE59FF000u < 4096) {
            if ((rc = read_bytes(s->semihost_trap + 8 + (word - 0xE59FF000u), b, 4))) return rc;
            *resume = zel::load_u32(b, big);
            return write_pc(s, *resume);
        }
        // No jump to follow, so the program is set back on the call itself and the stop is
        // reported as vector 2.
        if ((rc = restore(s, at))) return rc;
        return RZ_STOP_VECTOR + 2;
    }
    default:
        if ((rc = restore(s, at))) return rc;
        switch (report) {
        case 0x20026: return RZ_STOP_EXIT;
        case 0x20027: return 45;
        case 0x20028: return 46;
        case 0x20029: return 47;
        default: return RZ_STOP_OTHER_REPORT;
        }
    }
}

namespace {

// Tells a semihosting call from another stop at that address: the switch must be on and both pc
// and mode must match.
bool at_trap(const razevoz_session *s) {
    return s->semihost_on && s->stop_pc == s->semihost_trap && s->stop_mode == kSvcIndex;
}

// Must succeed before a run or step. Its failing returns come before breakpoints are enabled, so a
// caller that gives up here has nothing to undo with end_run.
int prepare_run(razevoz_session *s) {
    uint32_t status;
    int rc = current_status(&status);
    if (rc) return rc;
    if (status != 1) return RZ_BAD_STATE;
    razevoz_connection *c = razevoz_the_connection;
    rc = razevoz_vector_catch(s);
    // Drops a stop request left from before this run, which would otherwise break it at once.
    razevoz_run_state = 0;
    if (rc) return rc;
    if (s->software_enabled) razevoz_send_command(c, "bp -e *\n");
    return 0;
}

void end_run(razevoz_session *s) {
    if (s->software_enabled && razevoz_the_connection) razevoz_send_command(razevoz_the_connection, "bp -d *\n");
}

}  // namespace

// Runs until there is a stop to tell the host about. Served semihosting calls are passed over by
// looping, and each pass starts with a fresh razevoz_stop so an old reason cannot leak into the
// next run.
int razevoz_execute(razevoz_session *s, uint32_t *point) {
    if (int rc = prepare_run(s)) return rc;
    int result;
    for (;;) {
        razevoz_stop stop;
        if ((result = razevoz_run(s, &stop, 0, "r\n"))) break;
        if ((result = razevoz_read_stop_state(s))) break;
        if (at_trap(s)) {
            uint32_t resume = 0;
            if ((result = razevoz_handle_stop(s, stop.reason == RZ_STOP_REQUEST, &resume))) break;
            // A run passes over a breakpoint on the instruction it starts
            // from: the host's point where the program goes on stops it here.
            const razevoz_point *p = razevoz_find_point(resume, false, false);
            if (!p || !p->host_refs) continue;
            result = p->hardware ? RZ_STOP_HW_BREAK : RZ_STOP_SW_BREAK;
            *point = p->handle;
            break;
        }
        result = stop.reason ? int(stop.reason) : RZ_STOP_NO_REASON;
        // This range of codes is the one that carries a point handle; for others the caller's
        // value is left as it was.
        if (result >= RZ_STOP_HW_BREAK && result <= RZ_STOP_WATCH) *point = stop.point;
        break;
    }
    end_run(s);
    return result;
}

// Steps count instructions and ends early on an error or a stop with a reason. A count of zero
// still enables and disables the breakpoints.
int razevoz_step(razevoz_session *s, uint32_t count, uint32_t *point) {
    if (int rc = prepare_run(s)) return rc;
    int result = 0;
    for (uint32_t done = 0; done < count;) {
        razevoz_stop stop;
        if ((result = razevoz_run(s, &stop, 0, "s\n"))) break;
        if ((result = razevoz_read_stop_state(s))) break;
        if (at_trap(s)) {
            uint32_t resume = 0;
            result = razevoz_handle_stop(s, stop.reason == RZ_STOP_REQUEST, &resume);
            if (result == 0) continue;  // a served call is no step
            break;
        }
        if (stop.reason) {
            result = int(stop.reason);
            if (result >= RZ_STOP_HW_BREAK && result <= RZ_STOP_WATCH) *point = stop.point;
            break;
        }
        done++;
    }
    razevoz_check_messages(razevoz_no_table, nullptr);
    end_run(s);
    return result;
}

// Maps gateway codes to the debugger's numbers. Codes without a counterpart are moved up by 256:
// 45 becomes 301, and is_qev is then 0.
int razevoz_stop_code_to_qev(int reason, int *is_qev) {
    // Indexed by the distance from RZ_STOP_VECTOR, so RZ_STOP_VECTOR + 2 gives 3.
    static const int vectors[] = {1, 2, 3, 4, 5, 6, 7, 8};
    int qev;
    switch (reason) {
    case 0: qev = 0; break;
    case RZ_STOP_HW_BREAK:
    case RZ_STOP_SW_BREAK: qev = QEVError_BreakpointReached; break;
    case RZ_STOP_WATCH: qev = QEVError_WatchpointAccessed; break;
    case RZ_STOP_REQUEST: qev = QEVError_UserInterrupt; break;
    case RZ_STOP_EXIT: qev = QEVError_ProgramExit; break;
    case 49: qev = QEVError_ProgramExitError; break;
    default:
        if (reason >= RZ_STOP_VECTOR && reason <= RZ_STOP_VECTOR + 7) qev = vectors[reason - RZ_STOP_VECTOR];
        else qev = 256 + reason;
    }
    if (is_qev) *is_qev = qev < 256;
    return qev;
}

int razevoz_set_semihosting(razevoz_session *s, int on) {
    int rc = on ? razevoz_set_break(s, s->semihost_trap, 0, 1, &s->semihost_point)
                : razevoz_clear_point(s, 1, s->semihost_point);
    // The flag follows the breakpoint: if setting or clearing it fails, at_trap goes on judging by
    // the old state.
    if (!rc) s->semihost_on = on ? 1 : 0;
    return rc;
}
