// A scripted in-process debug target behind a real QEVProcVec. Tests set
// its answers, memory, registers and stops, remove any slot of `vec`, and
// read its ordered call log. One instance is live at a time (the vector's
// procedures are plain functions that find it through `current`).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbg/target/qev.h"

namespace zeltest {

class FakeTarget;

// One scripted stop of Execute or Step.
struct FakeStop {
    int answer = 0;
    std::optional<QEVHandle> module;  // handle given back; none: the caller's
    QEVHandle point = 0;
    std::optional<uint32_t> pc;                          // new program counter
    std::vector<std::pair<uint32_t, uint32_t>> changes;  // memory words written by the run
    std::function<void(FakeTarget &)> hook;              // run inside the call
};

inline FakeStop stop_with(int answer, std::optional<QEVHandle> module = {}, QEVHandle point = 0,
                          std::function<void(FakeTarget &)> hook = {}) {
    FakeStop s;
    s.answer = answer;
    s.module = module;
    s.point = point;
    s.hook = std::move(hook);
    return s;
}

// The answer to one Info code: the result and the words written through
// the two arguments.
struct FakeInfo {
    int answer = 0;
    std::vector<uint32_t> words1;
    std::vector<uint32_t> words2;
};

// A recorded open.
struct FakeOpen {
    QEVHandle handle;
    uint32_t type;
    zel::toolconf_table *config;
    const QEVHostOSInterface *host;
    void *state;
};

struct FakePoint {
    uint32_t address, type, data_type, bound;
    bool watch;
    QEVHandle module = 0;
};

class FakeTarget {
  public:
    FakeTarget();
    ~FakeTarget();
    FakeTarget(const FakeTarget &) = delete;
    FakeTarget &operator=(const FakeTarget &) = delete;

    static FakeTarget *current;

    QEVProcVec vec{};
    QEVHandle agent_handle = 0x5A;

    // Opens.
    int open_agent_answer = QEV_LittleEndian;
    int open_answer = 0;
    std::map<QEVHandle, int> module_open_answers;  // per module, else open_answer
    std::vector<FakeOpen> agent_opens, module_opens;

    // Modules: none answers QEVInfo_Modules with 254.
    std::optional<std::vector<QEVModuleDesc>> modules;
    std::optional<int32_t> reported_module_count;  // a count other than the rows
    void add_module(const char *type, const char *name, QEVHandle handle, const QEVProcVec *vector = nullptr);

    // Info codes not in the table answer 254.
    std::map<uint32_t, FakeInfo> info;
    std::map<uint32_t, std::pair<void *, void *>> info_args;  // the last arguments of each code
    std::atomic<int> stop_requested{0};
    bool big_endian = false;    // byte order of multi-byte values in memory
    int byte_order_answer = 0;  // 240 or 241: Read and Write answer it until info 771
    bool rejects_access_words = false;
    std::optional<uintptr_t> error_callback;

    // Sparse memory, zero until written.
    std::map<uint32_t, uint8_t> memory;
    bool keep_writes = true;  // false: writes are taken and dropped (benchmarks)
    void poke_word(uint32_t address, uint32_t value);
    uint32_t peek_word(uint32_t address) const;

    // Registers: r0-r14 and spsr banked by mode; pc and cpsr shared.
    std::map<uint32_t, std::array<uint32_t, 16>> banks;  // [15] is the spsr
    uint32_t pc = 0;
    uint32_t cpsr = 0x13;  // supervisor mode
    bool has_cp1 = false;
    std::array<uint32_t, 32> cp1{};
    // Other coprocessors' registers, by coprocessor number.
    std::map<uint32_t, std::array<uint32_t, 32>> coprocessors;
    uint32_t &reg(uint32_t mode, int number);

    // An Ossia coprocessor module (add_ossia): its banks of 3, 16, 4, 8, 8,
    // 8, 12 and 4 registers, read and written with the bank number as the
    // mode; bank 0 register 2 is its pc. Execute and Step on its handle move
    // the pc on by 4; Execute goes on to the first of its breakpoints (163
    // after ossia_run_limit instructions without one).
    std::optional<QEVHandle> ossia_handle;
    std::array<std::vector<uint32_t>, 8> ossia_banks;
    uint32_t ossia_run_limit = 4096;
    void add_ossia(const char *name, QEVHandle handle);
    uint32_t &ossia_pc() { return ossia_banks[0][2]; }

    // Points.
    std::map<QEVHandle, FakePoint> points;
    size_t point_capacity = 16;
    QEVHandle next_point = 0x100;

    // Sampling: with `sampling` set, infos 1280-1284 that `info` does not
    // script keep the map sent, the interval and a running flag, and
    // deliver `samples` (at most the count asked, reported as
    // `reported_samples` when set).
    bool sampling = false;
    bool profiling = false;
    uint32_t profile_interval = 0;
    std::vector<uint32_t> profile_map;
    std::vector<uint32_t> samples;
    std::optional<uint32_t> reported_samples;

    // Runs: an unscripted Execute or Step is a fault.
    std::deque<FakeStop> stops;
    std::vector<uint8_t> stop_other_bytes;
    std::vector<uint32_t> step_counts;
    int unscripted_runs = 0;
    // Without a script, run to the lowest breakpoint (143) or to the program's end (163).
    bool run_to_points = false;
    std::function<void(const std::string &)> on_fault;

    // Configuration data and agent downloads, as received.
    int add_config_answer = 0, load_config_answer = 0, load_agent_answer = 0;
    std::vector<std::vector<uint8_t>> config_pieces;
    std::vector<uint8_t> agent_bytes;
    std::vector<QEVConfigEntry> config_entries;  // infos 14 and 15

    std::map<int, std::string> own_errors;  // QEV_ErrMess texts
    std::vector<std::string> log;           // one line per call, in order
    bool log_memory = true;                 // false: reads and writes are not logged (benchmarks)
    bool logged(const std::string &prefix) const;
    size_t count(const std::string &prefix) const;

    // Entry points of the vector.
    int open_agent(QEVHandle *agent, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host,
                   void *state);
    int open(QEVHandle module, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host, void *state);
    int read(QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access);
    int write(QEVHandle module, const void *buffer, uint32_t address, uint32_t *count, uint32_t access);
    int cpu_read(QEVHandle module, uint32_t mode, uint32_t mask, uint32_t *values);
    int cpu_write(QEVHandle module, uint32_t mode, uint32_t mask, const uint32_t *values);
    int cp_read(QEVHandle module, uint32_t cp, uint32_t mask, uint32_t *values);
    int cp_write(QEVHandle module, uint32_t cp, uint32_t mask, const uint32_t *values);
    int set_point(bool watch, QEVHandle module, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound,
                  QEVHandle *out);
    int clear_point(bool watch, QEVHandle module, QEVHandle point);
    int run(const char *what, QEVHandle agent, QEVHandle *module, uint8_t stop_others, uint32_t count,
            QEVHandle *point);
    int do_info(QEVHandle handle, uint32_t code, void *arg1, void *arg2);
    int err_mess(char *buffer, uint32_t size, int number);
    int sample_info(uint32_t code, void *arg1, void *arg2);

  private:
    void note(std::string line) { log.push_back(std::move(line)); }
    int memory_answer(uint32_t access);
    std::array<uint32_t, 32> *coprocessor(uint32_t cp);
    bool is_ossia(QEVHandle module) const { return ossia_handle && module == *ossia_handle; }
    int ossia_registers(uint32_t mode, uint32_t mask, uint32_t *out, const uint32_t *in);
    int ossia_run(bool step, QEVHandle *point);
};

}  // namespace zeltest
