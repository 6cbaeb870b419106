/*
 * Puts a debugger's table of C calls in front of one simulated processor. sim_vector() hands out
 * the table, and its entries reach a single Simulator through sim(), so agent and module handles
 * carry no state. A cold sim_open_agent() rebuilds the machine; after it the debugger loads
 * memory, sets points and calls sim_execute() or sim_step(), whose RunResult stop_answer() turns
 * into a status. During a run the processor calls back into swi() for semihosting and yield() for
 * the host.
 */
#include "sim_target.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cpu.h"
#include "dbg/semihost/semihost.h"
#include "runtime/c_entry.h"
#include "runtime/toolconf.h"

namespace zelulate {

namespace {

constexpr QEVHandle kAgent = 1, kModule = 1;
constexpr size_t kMaxPoints = 256;
// With reason 24, this report is the normal end of a program; other reports become
// SimError_OtherExit.
constexpr uint32_t kExitApplication = 0x20026;
constexpr uint32_t kPointCaps = 0x1E2;  // watch by range (0x2) and by mask (0x100), 0xE0: hardware watch
constexpr uint32_t kStepCaps = 0x4;

// The one simulated agent of this shared object.
struct Simulator final : semihost_target {
    Cpu cpu;
    const QEVHostOSInterface *host = nullptr;
    // Made without a host at first, so that a warm open, which skips cold_start(), still finds an
    // object here.
    std::unique_ptr<razevoz_semihost> semihost{razevoz_semihost_new(nullptr)};
    bool open_allowed = true;
    bool step_enabled = true, watch_enabled = true;
    // Instructions allowed in one execute or step call; for sim_step() zero means no cap.
    uint64_t limit = 0;
    bool semihosting = true;
    uint32_t semihosting_vector = 0;
    uint32_t memory_size = 0;
    uint32_t cpu_speed = 0;
    uint32_t log_mask = 0;
    // Breakpoints and watchpoints draw from the same numbers. A cold start does not rewind them,
    // so a handle from before it does not soon name a new point.
    QEVHandle next_handle = 1;
    // Breakpoints and watchpoints together, held to kMaxPoints. It must change with the
    // processor's own lists: on add, on a successful remove and on clear_points().
    size_t points = 0;
    SimYieldFn yield_fn = nullptr;
    uintptr_t yield_context = 0;
    bool in_yield = false;

    // The hook keeps this address, so the object must stay where it is; sim() holds it in a
    // static.
    Simulator() { cpu.set_swi_hook(swi, this); }

    static void yield(void *context) {
        Simulator &s = *static_cast<Simulator *>(context);
        // A yield function that runs the simulator again would come back here; the flag stops the
        // nesting.
        if (s.in_yield || !s.yield_fn) return;
        s.in_yield = true;
        s.yield_fn(s.yield_context);
        s.in_yield = false;
    }

    // Answers 0 for a call that was served and 1 for an SWI that is not semihosting, which is also
    // the answer while semihosting is off. Other answers are status codes for a reason that was
    // unknown or ended the program.
    static int swi(void *context, Cpu &cpu, uint32_t comment) {
        Simulator &s = *static_cast<Simulator *>(context);
        if (!s.semihosting) return 1;
        uint32_t report = 0;
        // Taken before the dispatch, which can write r0 through set_reg() and so lose the reason.
        const uint32_t reason = cpu.r[0];
        switch (semihost_dispatch(s, s.semihost.get(), comment, cpu.quill(), &report)) {
        case SEMIHOST_SERVED: return 0;
        case SEMIHOST_NOT_CALL: return 1;
        default:
            if (reason != 24) return SimError_UnknownSemihosting;
            return report == kExitApplication ? int32_t(QEVError_ProgramExit) : int32_t(SimError_OtherExit);
        }
    }

    // semihost_target: the debugger's view of memory, never aborted.
    bool read(uint32_t address, void *buffer, uint32_t count) override {
        cpu.mem.read_bytes(address, static_cast<uint8_t *>(buffer), count);
        return true;
    }
    bool write(uint32_t address, const void *buffer, uint32_t count) override {
        // Memory tells its code listener about writes into marked pages, so instructions patched
        // by the debugger or a semihosting call are not left stale in decoded form.
        cpu.mem.write_bytes(address, static_cast<const uint8_t *>(buffer), count);
        return true;
    }
    uint32_t reg(uint32_t mode, int n) override { return cpu.reg(mode == QEVMode_Current ? cpu.mode() : mode, n); }
    void set_reg(uint32_t mode, int n, uint32_t value) override {
        cpu.set_reg(mode == QEVMode_Current ? cpu.mode() : mode, n, value);
    }
    uint32_t spsr() override { return cpu.spsr(cpu.mode()); }
    void set_spsr(uint32_t value) override { cpu.set_spsr(cpu.mode(), value); }
    bool big_endian() override { return cpu.mem.big_endian(); }

    int32_t byte_order() const { return cpu.mem.big_endian() ? QEV_BigEndian : QEV_LittleEndian; }

    // Settings come first, then the machine is emptied, then semihosting is rebuilt. A warm open
    // skips all of this and keeps memory, registers and points.
    void cold_start(zel::toolconf_table *config, const QEVHostOSInterface *h) {
        host = h;
        // The configuration wins over an environment variable of the same name. BYTESEX and
        // MEMORYSIZE below are looked up in the configuration alone.
        auto setting = [&](const char *name) -> const char * {
            const char *v = config ? zel::toolconf_lookup(config, name) : nullptr;
            return v ? v : std::getenv(name);
        };
        step_enabled = zel::toolconf_parse_bool(setting("ZELULATE_STEP"), 1);
        watch_enabled = zel::toolconf_parse_bool(setting("ZELULATE_WATCH"), 1);
        const char *lim = setting("ZELULATE_LIMIT");
        // Base 0 takes decimal, 0x hexadecimal and leading-zero octal: "0x100" gives 256.
        limit = lim ? std::strtoull(lim, nullptr, 0) : 0;
        const char *order = config ? zel::toolconf_lookup(config, "BYTESEX") : nullptr;
        const char *size = config ? zel::toolconf_lookup(config, "MEMORYSIZE") : nullptr;
        memory_size = size ? uint32_t(zel::toolconf_parse_size(size, 1)) : 0;

        // Memory, registers, points, catches, map and profile all start again.
        cpu.mem.clear();
        // The first letter decides, in either case; a missing or different value means
        // little-endian.
        cpu.mem.set_big_endian(order && (order[0] == 'B' || order[0] == 'b'));
        cpu.clear_points();
        points = 0;
        cpu.clear_regions();
        cpu.reset();
        cpu.vector_catch = 0;
        cpu.profile_stop();
        cpu.profile_set_map({});
        // The new object knows nothing of the old one's settings, so the top of memory and the
        // command permission have to follow it. Without MEMORYSIZE the top is 0x80000, 512 KB, and
        // commands stay off unless asked for.
        semihost.reset(razevoz_semihost_new(h));
        razevoz_semihost_set_top(semihost.get(), memory_size ? memory_size : 0x80000);
        razevoz_semihost_allow_commands(semihost.get(), zel::toolconf_parse_bool(setting(SEMIHOST_COMMANDS_KEY), 0));
        semihosting = true;
        semihosting_vector = 0;
    }

    RunResult run(uint64_t count) { return cpu.run(count); }
};

Simulator &sim() {
    // Built on the first call, which C++ makes safe against two threads arriving together.
    static Simulator s;
    return s;
}

void put(void *out, uint32_t v) {
    if (out) *static_cast<uint32_t *>(out) = v;
}
// For info codes that pass a number in the pointer argument itself; the low 32 bits count.
uint32_t value_of(void *arg) { return uint32_t(reinterpret_cast<uintptr_t>(arg)); }

// The mode of a register call: 255 the current one; modes differing in bit 4 alike.
bool call_mode(uint32_t requested, uint32_t &mode) {
    // Setting bit 4 turns 0x03 into 0x13, so both spellings reach the same registers.
    mode = requested == QEVMode_Current ? sim().cpu.mode() : (requested | 0x10);
    return mode_valid(mode);
}

uint32_t r15_word(const Cpu &cpu) {
    return (cpu.r[15] & 0x03FFFFFCu) | (cpu.cpsr & 0xF0000000u) | ((cpu.cpsr & (PSR_I | PSR_F)) << 20) | (cpu.cpsr & 3);
}

int32_t stop_answer(const RunResult &r, QEVHandle *out_point, bool stepping) {
    switch (r.end) {
    // Running out of instructions is success for a step, but for an execute it means the limit cut
    // the program short.
    case RunEnd::Count: return stepping ? QEV_OK : QEVError_UserInterrupt;
    case RunEnd::Break:
        if (out_point) *out_point = QEVHandle(r.handle);
        return QEVError_BreakpointReached;
    case RunEnd::Watch:
        if (out_point) *out_point = QEVHandle(r.handle);
        return QEVError_WatchpointAccessed;
    case RunEnd::Stopped: return QEVError_UserInterrupt;
    // Vectors answer one above their number: vector 3 gives 4.
    case RunEnd::Vector: return int32_t(r.vector + 1);
    case RunEnd::JumpToZero: return QEVError_BranchThrough0;
    default: return r.code;
    }
}

extern "C" {

int32_t sim_open_agent(QEVHandle *out_agent, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host,
                       void *) {
    Simulator &s = sim();
    if (!s.open_allowed) return QEVError_UnableToInitialise;
    if (out_agent) *out_agent = kAgent;
    // The answer on success is the byte order, read after a cold start may have changed it.
    if (!(type & QEVOpen_WarmBit)) s.cold_start(config, host);
    return s.byte_order();
}

int32_t sim_close_agent(QEVHandle) { return QEV_OK; }

int32_t sim_open(QEVHandle, uint32_t type, zel::toolconf_table *, const QEVHostOSInterface *host, void *) {
    Simulator &s = sim();
    // A cold open here replaces the host interface and resets nothing. The semihosting object has
    // its own copy of the pointer, so both must change together.
    if (!(type & QEVOpen_WarmBit) && host) {
        s.host = host;
        s.semihost->host = host;
    }
    return s.byte_order();
}

int32_t sim_close(QEVHandle) { return QEV_OK; }

int32_t sim_read(QEVHandle, uint32_t address, void *buffer, uint32_t *inout_count, uint32_t) {
    // A null buffer is accepted when the count is zero. The count is left as it was, since the
    // whole transfer is always done.
    if (!inout_count || (!buffer && *inout_count)) return QEVError_Error;
    sim().read(address, buffer, *inout_count);
    return QEV_OK;
}

int32_t sim_write(QEVHandle, const void *buffer, uint32_t address, uint32_t *inout_count, uint32_t) {
    if (!inout_count || (!buffer && *inout_count)) return QEVError_Error;
    sim().write(address, buffer, *inout_count);
    return QEV_OK;
}

// Stores one word for each set mask bit, in rising bit order and without gaps: mask 0x10001 puts
// r0 in out[0] and the plain program counter in out[1]. Bit 15 asks for the packed r15_word(), 17
// for CPSR and 18 for SPSR. A mode without an SPSR still gets a zero word, with an error as the
// answer.
int32_t sim_cpu_read(QEVHandle, uint32_t requested, uint32_t mask, uint32_t *out) {
    Cpu &cpu = sim().cpu;
    uint32_t mode;
    if (!call_mode(requested, mode)) return SimError_BadMode;
    if (!out) return QEVError_Error;
    int32_t answer = QEV_OK;
    for (int bit = 0; bit <= 18; bit++) {
        if (!(mask >> bit & 1)) continue;
        uint32_t v = 0;
        if (bit < 15) v = cpu.reg(mode, bit);
        else if (bit == 15) v = r15_word(cpu);
        else if (bit == 16) v = cpu.r[15];
        else if (bit == 17) v = cpu.cpsr;
        else if (mode_has_spsr(mode)) v = cpu.spsr(mode);
        else answer = SimError_SpsrUserSystem;
        *out++ = v;
    }
    return answer;
}

// Takes values in the same packed order as sim_cpu_read(). The mode is settled once at the start,
// so a CPSR written through bit 17 does not redirect the SPSR write of bit 18. A refused value
// does not undo the registers already written.
int32_t sim_cpu_write(QEVHandle, uint32_t requested, uint32_t mask, const uint32_t *values) {
    Cpu &cpu = sim().cpu;
    uint32_t mode;
    if (!call_mode(requested, mode)) return SimError_BadMode;
    if (!values) return QEVError_Error;
    int32_t answer = QEV_OK;
    for (int bit = 0; bit <= 18; bit++) {
        if (!(mask >> bit & 1)) continue;
        const uint32_t v = *values++;
        if (bit < 15) cpu.set_reg(mode, bit, v);
        else if (bit == 15) {
            cpu.r[15] = v & 0x03FFFFFCu;
            // Flags and interrupt masks come from the word, but its two mode bits are ignored. The
            // mode therefore stays the same, and CPSR can be assigned directly without set_cpsr().
            cpu.cpsr = (cpu.cpsr & ~(0xF0000000u | PSR_I | PSR_F)) | (v & 0xF0000000u) | ((v >> 20) & (PSR_I | PSR_F));
        } else if (bit == 16) cpu.r[15] = v;
        else if (bit == 17) {
            const uint32_t m = v & PSR_MODE;
            // Mode numbers below 0x10 are the 26-bit ones and get an error of their own; CPSR
            // keeps its old value.
            if (m < 0x10) answer = SimError_Mode26;
            else if (!mode_valid(m)) answer = SimError_BadMode;
            else cpu.set_cpsr(v);
        } else if (mode_has_spsr(mode)) cpu.set_spsr(mode, v);
        else answer = SimError_SpsrUserSystem;
    }
    return answer;
}

int32_t sim_set_break(QEVHandle, uint32_t address, uint32_t type, uint32_t, uintptr_t, QEVHandle *out_point) {
    Simulator &s = sim();
    // Checked before a handle is taken, so a refused request changes nothing.
    if (s.points >= kMaxPoints) return QEVError_NoMorePoints;
    const QEVHandle h = s.next_handle++;
    s.cpu.add_breakpoint(h, address, (type & 0x10) != 0);
    ++s.points;
    if (out_point) *out_point = h;
    return QEV_OK;
}

int32_t sim_clear_break(QEVHandle, QEVHandle point) {
    Simulator &s = sim();
    // The count drops only after a successful removal; an unknown handle must not free a place.
    if (!s.cpu.remove_breakpoint(point)) return QEVError_NoSuchPoint;
    --s.points;
    return QEV_OK;
}

int32_t sim_set_watch(QEVHandle, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound, uintptr_t,
                      QEVHandle *out_point) {
    Simulator &s = sim();
    if (!s.watch_enabled) return QEVError_UnimplementedMessage;
    uint64_t size;
    // A bound of 0xFFFFFFF0 gives 16 bytes. Type 5 passes the size as it is, and a zero bound is
    // refused below for both types.
    if (type == 7) size = uint32_t(0u - bound);  // the bound is minus the size
    else if (type == 5) size = bound;
    else return QEVError_UnimplementedType;
    if (size == 0) return QEVError_BadPointSize;
    if (s.points >= kMaxPoints) return QEVError_NoMorePoints;
    const QEVHandle h = s.next_handle++;
    // Six bits select the accesses to watch; when none is set, all six are.
    s.cpu.add_watchpoint(h, address, size, (data_type & 0x3F) ? data_type & 0x3F : 0x3F);
    ++s.points;
    if (out_point) *out_point = h;
    return QEV_OK;
}

int32_t sim_clear_watch(QEVHandle, QEVHandle point) {
    Simulator &s = sim();
    if (!s.cpu.remove_watchpoint(point)) return QEVError_NoSuchPoint;
    --s.points;
    return QEV_OK;
}

int32_t sim_execute(QEVHandle, QEVHandle *inout_module, uint8_t, QEVHandle *out_point) {
    Simulator &s = sim();
    if (inout_module) *inout_module = kModule;
    return stop_answer(s.run(s.limit), out_point, false);
}

int32_t sim_step(QEVHandle, QEVHandle *inout_module, uint8_t, uint32_t count, QEVHandle *out_point) {
    Simulator &s = sim();
    if (!s.step_enabled) return QEVError_UnimplementedMessage;
    if (inout_module) *inout_module = kModule;
    // A step longer than the limit is cut to it. With a limit of 1000 and a count of 5000, using
    // up the 1000 answers as an interrupt, because the step asked for was not finished; other
    // stops are reported as usual.
    if (s.limit && count > s.limit) {
        const RunResult r = s.run(s.limit);
        return r.end == RunEnd::Count ? QEVError_UserInterrupt : stop_answer(r, out_point, true);
    }
    // A count of zero steps one instruction.
    return stop_answer(s.run(count ? count : 1), out_point, true);
}

// The code decides what a1 is: a place for the answer, a pointer to input, or the number itself,
// read by value_of(). Passing the wrong kind would dereference a plain number.
int32_t sim_info(QEVHandle, uint32_t code, void *a1, void *a2) {
    Simulator &s = sim();
    Cpu &cpu = s.cpu;
    switch (code) {
    case QEVSignal_Stop:  // from another thread or a signal handler: the flag only
        // Relaxed order is enough because no other data is handed over with the flag.
        cpu.stop_request.store(true, std::memory_order_relaxed);
        return QEV_OK;
    case QEVInfo_Target:
        put(a1, QEVTarget_LoadSize | QEVTarget_Profiling | QEVTarget_Flag8000);
        put(a2, 0);
        return QEV_OK;
    case QEVInfo_Points: put(a1, s.watch_enabled ? kPointCaps : 0); return QEV_OK;
    case QEVInfo_Step: put(a1, s.step_enabled ? kStepCaps : 0); return QEV_OK;
    case QEVInfo_SemiHosting:
    case QEVInfo_MemoryMapSupport: return QEV_OK;
    case QEVInfo_MemoryMapRegion: {
        const auto *b = static_cast<const QEVMemoryMapRegion *>(a1);
        if (!b) return QEVError_Error;
        cpu.add_region(
            {b->start, b->limit, (b->access & QEVMemAccess_Read) != 0, (b->access & QEVMemAccess_Write) != 0});
        return QEV_OK;
    }
    case QEVInfo_CPUSpeed:
        if (a1) s.cpu_speed = *static_cast<const uint32_t *>(a1);
        return QEV_OK;
    case QEVInfo_SetTopMem: razevoz_semihost_set_top(s.semihost.get(), value_of(a1)); return QEV_OK;
    case QEV_Set_Cmdline: razevoz_semihost_set_cmdline(s.semihost.get(), static_cast<const char *>(a1)); return QEV_OK;
    case QEVInfo_SetByteOrder:
        if (!a1) return QEVError_Error;
        // Bytes already in memory stay where they are; words and halfwords are read from them in
        // the new order from now on.
        cpu.mem.set_big_endian(*static_cast<const uint32_t *>(a1) != 0);
        return QEV_OK;
    case QEVInfo_Log: put(a1, s.log_mask); return QEV_OK;
    case QEVInfo_SetLog: s.log_mask = value_of(a1); return QEV_OK;
    case QEVInfo_GetLoadSize: put(a1, 0x8000); return QEV_OK;
    case QEVInfo_ErrorBlock: put(a1, 0); return QEV_OK;
    case QEVVector_Catch: cpu.vector_catch = value_of(a1) & 0xFF; return QEV_OK;
    case QEVSemiHosting_SetState: s.semihosting = value_of(a1) != 0; return QEV_OK;
    case QEVSemiHosting_GetState: put(a1, s.semihosting); return QEV_OK;
    case QEVSemiHosting_SetVector: s.semihosting_vector = value_of(a1); return QEV_OK;
    case QEVSemiHosting_GetVector: put(a1, s.semihosting_vector); return QEV_OK;
    case QEVInfo_ProfileStop: cpu.profile_stop(); return QEV_OK;
    case QEVInfo_ProfileStart:
        if (!a1 || !*static_cast<const uint32_t *>(a1)) return QEVError_Error;
        cpu.profile_start(*static_cast<const uint32_t *>(a1));
        return QEV_OK;
    case QEVInfo_ProfileMap: {
        const auto *block = static_cast<const uint32_t *>(a1);
        if (!block) return QEVError_Error;
        // The first word is a count and the map follows it: a block starting with 3 supplies
        // block[1] to block[3]. The words are copied into a vector of their own.
        cpu.profile_set_map(std::vector<uint32_t>(block + 1, block + 1 + block[0]));
        return QEV_OK;
    }
    case QEVInfo_ProfileData: {
        auto *n = static_cast<uint32_t *>(a1);
        auto *counts = static_cast<uint32_t *>(a2);
        // On entry *n is the room in counts, on return the number of words stored. Room for 10
        // with 4 counters held stores 4 and returns 4. A null array is allowed with zero room.
        if (!n || (!counts && *n)) return QEVError_Error;
        const auto &have = cpu.profile_counts();
        const uint32_t give = std::min<uint32_t>(*n, uint32_t(have.size()));
        std::copy(have.begin(), have.begin() + give, counts);
        *n = give;
        return QEV_OK;
    }
    case QEVInfo_ProfileClear: cpu.profile_clear(); return QEV_OK;
    case QEVInfo_RequestReset: cpu.reset(); return QEV_OK;
    // 252: registers and memory are not to be changed inside an instruction.
    case QEVInfo_Modifiable: return cpu.between_halves() ? 252 : QEV_OK;
    default: return QEVError_UnimplementedMessage;  // 28 among them: one Zel processor
    }
}

// Returns the length without the closing zero, or 0 when the number has no text here or there is
// no room. Longer text is cut: a size of 10 holds 9 characters and the zero.
int32_t sim_err_mess(QEVHandle, char *buffer, uint32_t size, int32_t number) {
    const char *text = nullptr;
    switch (number) {
    case SimError_OtherExit: text = "The program reported an exit other than a normal end"; break;
    case SimError_UnknownSemihosting: text = "Unknown semihosting reason"; break;
    case SimError_Mode26: text = "26-bit modes are not simulated"; break;
    case SimError_SpsrUserSystem: text = "User and System modes have no saved status register"; break;
    case SimError_BadMode: text = "Invalid processor mode"; break;
    default: return 0;
    }
    if (!buffer || size == 0) return 0;
    const size_t n = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return int32_t(n);
}

}  // extern "C"

}  // namespace

// The table is built once and shared, so each call gives the same pointer and the latest name
// replaces the earlier one for every holder.
const QEVProcVec *sim_vector(const char *name) {
    // No exception leaves through the vector.
    static QEVProcVec v = [] {
        QEVProcVec p{};
        p.OpenAgent = zel::c_entry_of<sim_open_agent, QEVError_Error, QEVError_OutOfStore>;
        p.CloseAgent = zel::c_entry_of<sim_close_agent, QEVError_Error, QEVError_OutOfStore>;
        p.Open = zel::c_entry_of<sim_open, QEVError_Error, QEVError_OutOfStore>;
        p.Close = zel::c_entry_of<sim_close, QEVError_Error, QEVError_OutOfStore>;
        p.Read = zel::c_entry_of<sim_read, QEVError_Error, QEVError_OutOfStore>;
        p.Write = zel::c_entry_of<sim_write, QEVError_Error, QEVError_OutOfStore>;
        p.CPURead = zel::c_entry_of<sim_cpu_read, QEVError_Error, QEVError_OutOfStore>;
        p.CPUWrite = zel::c_entry_of<sim_cpu_write, QEVError_Error, QEVError_OutOfStore>;
        p.SetBreak = zel::c_entry_of<sim_set_break, QEVError_Error, QEVError_OutOfStore>;
        p.ClearBreak = zel::c_entry_of<sim_clear_break, QEVError_Error, QEVError_OutOfStore>;
        p.SetWatch = zel::c_entry_of<sim_set_watch, QEVError_Error, QEVError_OutOfStore>;
        p.ClearWatch = zel::c_entry_of<sim_clear_watch, QEVError_Error, QEVError_OutOfStore>;
        p.Execute = zel::c_entry_of<sim_execute, QEVError_Error, QEVError_OutOfStore>;
        p.Step = zel::c_entry_of<sim_step, QEVError_Error, QEVError_OutOfStore>;
        p.Info = zel::c_entry_of<sim_info, QEVError_Error, QEVError_OutOfStore>;
        // Zero is this call's answer for no text, so a failure is reported the same way.
        p.ErrMess = zel::c_entry_of<sim_err_mess, 0>;
        return p;
    }();
    std::memset(v.name, 0, sizeof v.name);
    // Shorter names are padded with zeros; one that fills the field has no closing zero.
    std::memcpy(v.name, name, std::min(std::strlen(name), sizeof v.name));
    return &v;
}

// Looked at by sim_open_agent() alone, so an agent already open carries on.
void sim_set_open_allowed(bool allowed) { sim().open_allowed = allowed; }

SimYieldFn sim_register_yield(SimYieldFn fn, uintptr_t context) {
    Simulator &s = sim();
    s.yield_fn = fn;
    s.yield_context = context;
    // The processor calls the static wrapper, which adds the nesting guard, and not fn itself. A
    // null fn removes the hook. The value returned is the function just given, not the one it
    // replaced.
    s.cpu.set_yield_hook(fn ? Simulator::yield : nullptr, &s);
    return fn;
}

}  // namespace zelulate
