/*
 * Plays a debug target inside the test process. The constructor fills a procedure vector with
 * plain functions, which find the live FakeTarget through the static `current` and answer from
 * state the test has set: sparse memory, banked registers, points, Info answers and a queue of
 * stops. Calls leave a line in the log, memory traffic only while log_memory is on. A run takes
 * the next scripted stop; with none queued, an Ossia module moves its own pc, a target with
 * run_to_points goes to a breakpoint or ends, and otherwise the run counts as a fault.
 */
#include "dbg/tests/fake_target.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zeltest {

// Null while no instance is live. The instance constructed last receives the calls, whichever
// vector they came through.
FakeTarget *FakeTarget::current = nullptr;

namespace {

// Declared apart from its definition because GCC does not accept the attribute in this place on a
// definition. It lets the compiler check the arguments against the format.
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
    // Longer lines are cut to 255 characters, so a test should not match on the tail of a very
    // long one.
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

// Needs a live FakeTarget; the procedures below go through it.
FakeTarget &T() { return *FakeTarget::current; }

// The vector's slots are plain function pointers and cannot carry an object, hence one small
// forwarder for each.
int32_t v_open_agent(QEVHandle *a, uint32_t t, zel::toolconf_table *c, const QEVHostOSInterface *h, void *s) {
    return T().open_agent(a, t, c, h, s);
}
int32_t v_close_agent(QEVHandle a) {
    T().log.push_back(fmt("CloseAgent %#lx", (unsigned long)a));
    return 0;
}
int32_t v_open(QEVHandle m, uint32_t t, zel::toolconf_table *c, const QEVHostOSInterface *h, void *s) {
    return T().open(m, t, c, h, s);
}
int32_t v_close(QEVHandle m) {
    T().log.push_back(fmt("Close %#lx", (unsigned long)m));
    return 0;
}
int32_t v_read(QEVHandle m, uint32_t a, void *b, uint32_t *n, uint32_t acc) { return T().read(m, a, b, n, acc); }
int32_t v_write(QEVHandle m, const void *b, uint32_t a, uint32_t *n, uint32_t acc) {
    return T().write(m, b, a, n, acc);
}
int32_t v_cpu_read(QEVHandle m, uint32_t mode, uint32_t mask, uint32_t *v) { return T().cpu_read(m, mode, mask, v); }
int32_t v_cpu_write(QEVHandle m, uint32_t mode, uint32_t mask, const uint32_t *v) {
    return T().cpu_write(m, mode, mask, v);
}
int32_t v_cp_read(QEVHandle m, uint32_t cp, uint32_t mask, uint32_t *v) { return T().cp_read(m, cp, mask, v); }
int32_t v_cp_write(QEVHandle m, uint32_t cp, uint32_t mask, const uint32_t *v) { return T().cp_write(m, cp, mask, v); }
// A breakpoint has no data type, so 0 is stored in its place. The unnamed argument is dropped and
// does not show in the log.
int32_t v_set_break(QEVHandle m, uint32_t a, uint32_t t, uint32_t b, uintptr_t, QEVHandle *out) {
    return T().set_point(false, m, a, t, 0, b, out);
}
int32_t v_clear_break(QEVHandle m, QEVHandle p) { return T().clear_point(false, m, p); }
int32_t v_set_watch(QEVHandle m, uint32_t a, uint32_t t, uint32_t d, uint32_t b, uintptr_t, QEVHandle *out) {
    return T().set_point(true, m, a, t, d, b, out);
}
int32_t v_clear_watch(QEVHandle m, QEVHandle p) { return T().clear_point(true, m, p); }
// The name passed on is more than log text: run() compares it with "Step" to tell the two calls
// apart.
int32_t v_execute(QEVHandle a, QEVHandle *m, uint8_t so, QEVHandle *p) { return T().run("Execute", a, m, so, 0, p); }
int32_t v_step(QEVHandle a, QEVHandle *m, uint8_t so, uint32_t n, QEVHandle *p) {
    return T().run("Step", a, m, so, n, p);
}
int32_t v_info(QEVHandle h, uint32_t code, void *a1, void *a2) { return T().do_info(h, code, a1, a2); }
int32_t v_err_mess(QEVHandle, char *b, uint32_t size, int32_t n) { return T().err_mess(b, size, n); }
void v_target_is_dead(QEVHandle) { T().log.push_back("TargetIsDead"); }

int32_t v_add_config(QEVHandle, uint32_t size) {
    T().log.push_back(fmt("AddConfig %u", size));
    return T().add_config_answer;
}
int32_t v_load_config_data(QEVHandle, uint32_t size, const char *data) {
    T().log.push_back(fmt("LoadConfigData %u", size));
    // One entry for each call, so a test can see how the sender split the data.
    T().config_pieces.emplace_back(data, data + size);
    return T().load_config_answer;
}
int32_t v_select_config(QEVHandle, uint32_t kind, const char *name, uint32_t version, uint32_t match, uint32_t *out) {
    T().log.push_back(fmt("SelectConfig %u %s %u %u", kind, name ? name : "", version, match));
    // Answers the version that was asked for, as if an exact match had been found.
    if (out) *out = version;
    return 0;
}
int32_t v_load_agent(QEVHandle, uint32_t address, uint32_t size, QEVLoadReader reader, void *arg) {
    uint32_t total = 0, piece = 0;
    // The reader sets `piece` and ends the download with null. Bytes are copied before the next
    // call, so it may reuse its buffer. Announced size and received total are logged side by side
    // for comparison.
    while (const void *bytes = reader(arg, &piece)) {
        auto *b = static_cast<const uint8_t *>(bytes);
        T().agent_bytes.insert(T().agent_bytes.end(), b, b + piece);
        total += piece;
    }
    T().log.push_back(fmt("LoadAgent %#x %u %u", address, size, total));
    return T().load_agent_answer;
}

// Mask bit 15: the pc with the 26-bit status folded in.
uint32_t r15_26(uint32_t pc, uint32_t cpsr) {
    // Pc bits 2-25 and the flags in 28-31 stay in place, the interrupt bits 6-7 move up to 26-27,
    // and the low two mode bits fill 0-1. Pc 0x8010 with cpsr 0x600000D3 gives 0x6C008013.
    return (pc & 0x03FFFFFC) | (cpsr & 0xF0000000) | ((cpsr & 0xC0) << 20) | (cpsr & 0x3);
}

}  // namespace

FakeTarget::FakeTarget() {
    std::memcpy(vec.name, "FakeQEV", 8);
    vec.OpenAgent = v_open_agent;
    vec.CloseAgent = v_close_agent;
    vec.Open = v_open;
    vec.Close = v_close;
    vec.Read = v_read;
    vec.Write = v_write;
    vec.CPURead = v_cpu_read;
    vec.CPUWrite = v_cpu_write;
    vec.CPRead = v_cp_read;
    vec.CPWrite = v_cp_write;
    vec.SetBreak = v_set_break;
    vec.ClearBreak = v_clear_break;
    vec.SetWatch = v_set_watch;
    vec.ClearWatch = v_clear_watch;
    vec.Execute = v_execute;
    vec.Step = v_step;
    vec.Info = v_info;
    vec.AddConfig = v_add_config;
    vec.LoadConfigData = v_load_config_data;
    vec.SelectConfig = v_select_config;
    vec.ErrMess = v_err_mess;
    vec.LoadAgent = v_load_agent;
    vec.TargetIsDead = v_target_is_dead;
    current = this;
}

FakeTarget::~FakeTarget() {
    // Clears the pointer only if it is still its own, so destroying an earlier instance does not
    // cut off a later one.
    if (current == this) current = nullptr;
}

void FakeTarget::add_module(const char *type, const char *name, QEVHandle handle, const QEVProcVec *vector) {
    // Zeroed first, so shorter texts end in nulls. A text as long as its field fills it with no
    // terminator.
    QEVModuleDesc row{};
    std::memcpy(row.type, type, strnlen(type, sizeof row.type));
    std::memcpy(row.name, name, strnlen(name, sizeof row.name));
    row.vector = vector;
    row.handle = handle;
    // The list comes into being with the first module. Until then the modules Info answers
    // "unimplemented", which differs from an empty list.
    if (!modules) modules.emplace();
    modules->push_back(row);
}

void FakeTarget::add_ossia(const char *name, QEVHandle handle) {
    add_module("Ossia", name, handle);
    // One Ossia at a time: a second call moves the handle and zeroes the banks. ossia_pc() is
    // entry 2 of bank 0, so it is valid only after this has sized the banks.
    ossia_handle = handle;
    static const size_t sizes[8] = {3, 16, 4, 8, 8, 8, 12, 4};
    for (size_t b = 0; b < 8; ++b) ossia_banks[b].assign(sizes[b], 0);
}

// Serves both directions: reads when `out` is given, otherwise writes from `in`. The mode is used
// as the bank number.
int FakeTarget::ossia_registers(uint32_t mode, uint32_t mask, uint32_t *out, const uint32_t *in) {
    if (mode >= 8) return QEVError_BadCPUStateSetting;
    std::vector<uint32_t> &bank = ossia_banks[mode];
    // One value per mask bit; registers beyond the bank read 0 and take nothing.
    for (size_t bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        // The value pointer moves for registers beyond the bank too, which keeps values and mask
        // in step. Mask 0x12 on bank 0 with its three registers gives two words: register 1, then
        // 0 for bit 4.
        if (out) *out++ = bit < bank.size() ? bank[bit] : 0;
        else if (bit < bank.size()) bank[bit] = *in++;
        else ++in;
    }
    return 0;
}

int FakeTarget::ossia_run(bool step, QEVHandle *point) {
    for (uint32_t n = 0; n < (step ? 1 : ossia_run_limit); ++n) {
        // The pc moves before the points are compared, so a run that starts on a breakpoint leaves
        // it. From 0, a breakpoint at 0x20 is hit on the eighth round. A step that lands on one
        // reports the breakpoint, not 0.
        ossia_pc() += 4;
        for (const auto &[handle, p] : points)
            if (!p.watch && p.module == *ossia_handle && p.address == ossia_pc()) {
                *point = handle;
                return QEVError_BreakpointReached;
            }
    }
    return step ? 0 : QEVError_ProgramExit;
}

bool FakeTarget::logged(const std::string &prefix) const { return count(prefix) != 0; }

// Matches the start of a line, so "Open" also counts "OpenAgent" lines; "Open " with the space
// does not.
size_t FakeTarget::count(const std::string &prefix) const {
    size_t n = 0;
    for (const auto &line : log)
        if (line.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

void FakeTarget::poke_word(uint32_t address, uint32_t value) {
    // 0x11223344 is stored as 44 33 22 11 in little-endian order and as 11 22 33 44 in big-endian.
    // peek_word must use the same shifts.
    for (int i = 0; i < 4; ++i) memory[address + i] = uint8_t(value >> (big_endian ? 24 - 8 * i : 8 * i));
}

uint32_t FakeTarget::peek_word(uint32_t address) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Looked up without operator[], so reading does not add entries to the sparse map.
        auto it = memory.find(address + i);
        uint32_t byte = it == memory.end() ? 0 : it->second;
        value |= byte << (big_endian ? 24 - 8 * i : 8 * i);
    }
    return value;
}

uint32_t &FakeTarget::reg(uint32_t mode, int number) {
    // "Current" is resolved from the cpsr at the time of the call, 0x13 by default. A bank not
    // used before is created with zeros.
    if (mode == QEVMode_Current) mode = cpsr & 0x1F;
    return banks[mode][number];
}

int FakeTarget::open_agent(QEVHandle *agent, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host,
                           void *state) {
    // Recorded with handle 0, since the agent's handle is an output here. It is handed out
    // whatever the answer, also when the test scripts a failure.
    agent_opens.push_back({0, type, config, host, state});
    note(fmt("OpenAgent %u", type));
    *agent = agent_handle;
    return open_agent_answer;
}

int FakeTarget::open(QEVHandle module, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host,
                     void *state) {
    module_opens.push_back({module, type, config, host, state});
    note(fmt("Open %#lx %u", (unsigned long)module, type));
    auto it = module_open_answers.find(module);
    return it != module_open_answers.end() ? it->second : open_answer;
}

int FakeTarget::memory_answer(uint32_t access) {
    // The byte-order answer comes first and lasts until the Info that sets the order clears it.
    // The second test leaves access 0 working, so a caller can fall back to it.
    if (byte_order_answer) return byte_order_answer;
    if (rejects_access_words && access != 0) return QEVError_UnimplementedMessage;
    return 0;
}

int FakeTarget::read(QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access) {
    if (log_memory) note(fmt("Read %#x %u %u", address, *count, access));
    // A refused transfer reports 0 bytes moved. The log line above was written first and so shows
    // the count asked for.
    if (int a = memory_answer(access)) {
        *count = 0;
        return a;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < *count; ++i) {
        auto it = memory.find(address + i);
        out[i] = it == memory.end() ? 0 : it->second;
    }
    return 0;
}

int FakeTarget::write(QEVHandle module, const void *buffer, uint32_t address, uint32_t *count, uint32_t access) {
    if (log_memory) note(fmt("Write %#x %u %u", address, *count, access));
    if (int a = memory_answer(access)) {
        *count = 0;
        return a;
    }
    const auto *in = static_cast<const uint8_t *>(buffer);
    // With keep_writes off the call still succeeds and leaves the count whole, as if all bytes had
    // been stored.
    if (keep_writes)
        for (uint32_t i = 0; i < *count; ++i) memory[address + i] = in[i];
    return 0;
}

int FakeTarget::cpu_read(QEVHandle module, uint32_t mode, uint32_t mask, uint32_t *values) {
    note(fmt("CPURead %u %#x", mode, mask));
    if (is_ossia(module)) return ossia_registers(mode, mask, values, nullptr);
    // Values are packed in rising bit order without gaps: mask 0x30001 returns r0, pc and cpsr as
    // words 0, 1 and 2. Bit 18 is the spsr of the mode; higher bits are ignored.
    for (int bit = 0; bit < 19; ++bit) {
        if (!(mask & (1u << bit))) continue;
        uint32_t v = bit < 15    ? reg(mode, bit)
                     : bit == 15 ? r15_26(pc, cpsr)
                     : bit == 16 ? pc
                     : bit == 17 ? cpsr
                                 : reg(mode, 15);
        *values++ = v;
    }
    return 0;
}

int FakeTarget::cpu_write(QEVHandle module, uint32_t mode, uint32_t mask, const uint32_t *values) {
    note(fmt("CPUWrite %u %#x", mode, mask));
    if (is_ossia(module)) return ossia_registers(mode, mask, nullptr, values);
    for (int bit = 0; bit < 19; ++bit) {
        if (!(mask & (1u << bit))) continue;
        uint32_t v = *values++;
        // Bit 15 takes only the address part, so the status bits of a value read through r15_26 do
        // not reach the cpsr. Rising order matters for the current mode: r0-r14 go to the old
        // mode's bank, but an spsr written along with a new cpsr goes to the new one's.
        if (bit < 15) reg(mode, bit) = v;
        else if (bit == 15) pc = v & 0x03FFFFFC;
        else if (bit == 16) pc = v;
        else if (bit == 17) cpsr = v;
        else reg(mode, 15) = v;
    }
    return 0;
}

std::array<uint32_t, 32> *FakeTarget::coprocessor(uint32_t cp) {
    // Coprocessor 1 depends on has_cp1 alone, and an entry for it in the map is not consulted.
    // Null becomes "unknown coprocessor" in both callers.
    if (cp == 1) return has_cp1 ? &cp1 : nullptr;
    auto it = coprocessors.find(cp);
    return it == coprocessors.end() ? nullptr : &it->second;
}

int FakeTarget::cp_read(QEVHandle module, uint32_t cp, uint32_t mask, uint32_t *values) {
    note(fmt("CPRead %u %#x", cp, mask));
    std::array<uint32_t, 32> *registers = coprocessor(cp);
    if (!registers) return QEVError_UnknownCoPro;
    for (int bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit)) *values++ = (*registers)[bit];
    return 0;
}

int FakeTarget::cp_write(QEVHandle module, uint32_t cp, uint32_t mask, const uint32_t *values) {
    note(fmt("CPWrite %u %#x", cp, mask));
    std::array<uint32_t, 32> *registers = coprocessor(cp);
    if (!registers) return QEVError_UnknownCoPro;
    for (int bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit)) (*registers)[bit] = *values++;
    return 0;
}

int FakeTarget::set_point(bool watch, QEVHandle module, uint32_t address, uint32_t type, uint32_t data_type,
                          uint32_t bound, QEVHandle *out) {
    if (watch) note(fmt("SetWatch %#x %u %u %u", address, type, data_type, bound));
    else note(fmt("SetBreak %#x %u %u", address, type, bound));
    // Breakpoints and watchpoints share the one capacity. The refused call is already in the log
    // by now.
    if (points.size() >= point_capacity) return QEVError_NoMorePoints;
    // Handles count up and are not reused, so a cleared one stays unknown. The map's order is
    // therefore the order of setting.
    QEVHandle h = next_point++;
    points[h] = {address, type, data_type, bound, watch, module};
    *out = h;
    return 0;
}

int FakeTarget::clear_point(bool watch, QEVHandle module, QEVHandle point) {
    note(fmt("%s %#lx", watch ? "ClearWatch" : "ClearBreak", (unsigned long)point));
    auto it = points.find(point);
    // The kind must match as well: a breakpoint's handle given to ClearWatch is refused and the
    // breakpoint stays.
    if (it == points.end() || it->second.watch != watch) return QEVError_NoSuchPoint;
    points.erase(it);
    return 0;
}

int FakeTarget::run(const char *what, QEVHandle agent, QEVHandle *module, uint8_t stop_others, uint32_t count,
                    QEVHandle *point) {
    note(fmt("%s %#lx %u %u", what, (unsigned long)*module, stop_others, count));
    stop_other_bytes.push_back(stop_others);
    if (std::strcmp(what, "Step") == 0) step_counts.push_back(count);
    // A scripted stop has priority even for the Ossia. Without one its step moves a single
    // instruction, whatever the count.
    if (stops.empty() && is_ossia(*module)) return ossia_run(std::strcmp(what, "Step") == 0, point);
    if (stops.empty() && run_to_points) {
        // Goes by handle and not by address: with 0x9000 set first and 0x8000 second, the run
        // stops at 0x9000. The pc jumps there directly, and a Step without a script does the same.
        for (const auto &[handle, p] : points)
            if (!p.watch && !is_ossia(p.module)) {
                pc = p.address;
                *point = handle;
                return QEVError_BreakpointReached;
            }
        return QEVError_ProgramExit;
    }
    if (stops.empty()) {
        ++unscripted_runs;
        if (on_fault) on_fault(std::string("unscripted ") + what);
        return QEVError_Interrupted;
    }
    // Taken off the queue before the hook runs, since the hook gets the whole target and may queue
    // further stops or start another run.
    FakeStop stop = std::move(stops.front());
    stops.pop_front();
    if (stop.hook) stop.hook(*this);
    // Applied after the hook, so these words and the pc win over what it set, and a byte order it
    // changed already counts.
    for (auto [address, value] : stop.changes) poke_word(address, value);
    if (stop.pc) pc = *stop.pc;
    if (stop.module) *module = *stop.module;
    *point = stop.point;
    return stop.answer;
}

int FakeTarget::do_info(QEVHandle handle, uint32_t code, void *arg1, void *arg2) {
    note(fmt("Info %#lx %u%s%s", (unsigned long)handle, code, arg1 ? "" : " null1", arg2 ? "" : " null2"));
    if (code == QEVSignal_Stop) {
        // May come from a signal handler: a flag and nothing else.
        stop_requested.store(1);
        return 0;
    }
    // Kept before the code is looked at, so a test can inspect the arguments of unanswered codes
    // too.
    info_args[code] = {arg1, arg2};
    if (code == QEVInfo_SetByteOrder) {
        big_endian = *static_cast<uint32_t *>(arg1) != 0;
        byte_order_answer = 0;
        return 0;
    }
    // The value travels in the pointer argument itself; it is not read through it.
    if (code == QEVInfo_SetErrorCallback) {
        error_callback = reinterpret_cast<uintptr_t>(arg1);
        return 0;
    }
    // With no entries set, both configuration codes fall through to the `info` table, where a test
    // can script them.
    if (code == QEVInfo_ConfigCount && !config_entries.empty()) {
        *static_cast<uint32_t *>(arg1) = uint32_t(config_entries.size());
        return 0;
    }
    if (code == QEVInfo_ConfigEntry && !config_entries.empty()) {
        uint32_t index = *static_cast<uint32_t *>(arg1);
        if (index >= config_entries.size()) return QEVError_NoSuchConfig;
        *static_cast<QEVConfigEntry *>(arg2) = config_entries[index];
        return 0;
    }
    if (code == QEVInfo_Modules) {
        if (!modules) return QEVError_UnimplementedMessage;
        auto *count = static_cast<int32_t *>(arg1);
        auto *rows = static_cast<QEVModuleDesc *>(arg2);
        // The count comes in as the room in `rows` and goes out as the number filled: three
        // modules with room for two give two rows and 2. A reported_module_count changes the
        // number alone, not the rows copied.
        size_t n = std::min<size_t>(modules->size(), size_t(*count));
        for (size_t i = 0; i < n; ++i) rows[i] = (*modules)[i];
        *count = reported_module_count ? *reported_module_count : int32_t(n);
        return 0;
    }
    auto it = info.find(code);
    // A code scripted in `info` takes precedence over sampling.
    if (it == info.end() && sampling && code >= QEVInfo_ProfileStop && code <= QEVInfo_ProfileClear)
        return sample_info(code, arg1, arg2);
    if (it == info.end()) return QEVError_UnimplementedMessage;
    auto put = [](void *arg, const std::vector<uint32_t> &words) {
        // Copies all scripted words without knowing the room behind the argument, so a test must
        // not script more than the caller provides. Null arguments and empty lists are skipped.
        if (arg && !words.empty()) std::memcpy(arg, words.data(), words.size() * 4);
    };
    put(arg1, it->second.words1);
    put(arg2, it->second.words2);
    return it->second.answer;
}

int FakeTarget::sample_info(uint32_t code, void *arg1, void *arg2) {
    switch (code) {
    case QEVInfo_ProfileStop: profiling = false; return 0;
    case QEVInfo_ProfileStart:
        profile_interval = *static_cast<const uint32_t *>(arg1);
        profiling = true;
        return 0;
    case QEVInfo_ProfileMap: {
        const auto *block = static_cast<const uint32_t *>(arg1);
        // Word 0 is the number of entries that follow, so {3, a, b, c} stores a, b and c.
        profile_map.assign(block + 1, block + 1 + block[0]);
        return 0;
    }
    case QEVInfo_ProfileData: {
        auto *n = static_cast<uint32_t *>(arg1);
        // Each request starts again at the first sample: with ten samples and room for four, the
        // first four are delivered every time.
        const uint32_t give = std::min<uint32_t>(*n, uint32_t(samples.size()));
        std::copy(samples.begin(), samples.begin() + give, static_cast<uint32_t *>(arg2));
        *n = reported_samples ? *reported_samples : give;
        return 0;
    }
    // Left for the clear code. The samples become 0 but keep their number, so a later request
    // still delivers as many.
    default: std::fill(samples.begin(), samples.end(), 0u); return 0;
    }
}

int FakeTarget::err_mess(char *buffer, uint32_t size, int number) {
    note(fmt("ErrMess %d", number));
    auto it = own_errors.find(number);
    // 0 means no text. A size of 0 ends here too, as there would be no room even for the
    // terminator.
    if (it == own_errors.end() || size == 0) return 0;
    // Answers the whole length, as a careless target would.
    std::snprintf(buffer, size, "%s", it->second.c_str());
    // A text of 20 characters and a buffer of 8 store seven and a null, yet answer 20, so the
    // caller has to limit the length itself.
    return int(it->second.size());
}

}  // namespace zeltest
