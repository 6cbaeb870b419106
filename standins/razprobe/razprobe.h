// A fake emulation probe on loopback: it speaks the probe's text command
// protocol on a command port and reports events on the port above it,
// with the simulated processor behind it. Tests start it on a free port
// pair, script its answers and read back every command it received.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cpu.h"

namespace razprobe {

// How the probe answers; a test changes it between the gateway's calls.
struct Script {
    std::string line_end = "\n";   // "\n", "\r" or "\r\n"
    bool one_byte_chunks = false;  // every answer byte in its own send
    bool nuls = false;             // a NUL before every answer line
    bool comments = false;         // a "# ..." comment after every answer line
    int proc_error = 0;            // 625 or 627 answers "cf proc"
    int dump_error = 0;            // 700: dumps answer with an error line
    bool short_dump = false;       // a dump answers one block of half the count, then the prompt
    bool prompt_blank = false;     // a blank follows every prompt ("M> ")
    int reg_error = 0;             // 630 to 636 or 608 answers "reg"
    bool abort_download = false;   // the probe asks to abort the next download at once
    bool ignore_break = false;     // "b" leaves the target running
    bool no_power = false;         // the prompt letter is p
    std::string delay_on;          // commands starting with this are answered late
    int delay_ms = 0;
    std::string drop_on;                                   // at a command starting with this the connection drops
    std::vector<std::string> async_events;                 // sent on the event port before the next answer
    std::vector<std::string> extra_lines;                  // answer lines before the next prompt
    char next_prompt = 0;                                  // letter of the next prompt only
    std::vector<std::string> cores = {"Jacana", "Heron"};  // the answer lines of "cores"
    int cores_error = 0;                                   // 800: "cores" answers with an error line
    bool session_exists = false;                           // "slist" reports another user's session
    std::deque<uint32_t> to_host;                          // words the program sends on the comms channel
    int from_host_waiting = 0;                             // words waiting in the probe's from-host buffer
    bool comms_on = false;                                 // the answer to "cf comms"
};

// A breakpoint or watchpoint as the probe holds it.
struct Point {
    uint32_t address = 0;
    bool sixteen = false;  // a 16-bit instruction's breakpoint
    bool watch = false;
    uint32_t kinds = 0;  // watchpoint access kinds (zelulate's WATCH_ bits)
    uint32_t size = 4;
    bool enabled = true;  // software breakpoints only
};

// One coprocessor register range as described by "cpdesc".
struct CoproRange {
    bool transfer = false;  // "-d": moved by a data transfer
    char access = 0;        // 'B', 'R', 'W' or none
    uint32_t first = 0, last = 0, size = 0;
    std::vector<uint32_t> fields;
};

class Probe {
  public:
    Probe();
    ~Probe();
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // Listens on 127.0.0.1: the given command port, or a free pair when 0.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return port_; }

    // Every command line received, byte for byte, line ends included.
    std::string command_log();
    void clear_log();
    // Data lengths of the download blocks received, 0 for an end marker,
    // 0xFFFF for an abort marker.
    std::vector<uint32_t> blocks();
    // Pairing messages refused (not matching the command connection's peer).
    int refused_pairings() const { return refused_; }

    template <class F>
    void with_script(F f) {
        std::lock_guard<std::mutex> lock(mu_);
        f(script_);
    }
    template <class F>
    auto with_cpu(F f) {
        std::lock_guard<std::mutex> lock(mu_);
        return f(cpu_);
    }
    // A command the hook answers (true) is not served by the probe itself.
    std::function<bool(const std::string &command, std::string &answer)> hook;

    // What the probe holds: comparators, software breakpoints, classes.
    std::vector<Point> hardware_points();
    std::vector<Point> software_points();
    bool software_class();
    // Words the host sent on the comms channel.
    std::vector<uint32_t> from_host_words();
    // Coprocessor registers as the probe's register file holds them.
    uint32_t copro_register(uint32_t cp, uint32_t reg);
    void set_copro_register(uint32_t cp, uint32_t reg, uint32_t value);
    // Banked coprocessor-15 registers by their transfer field value.
    uint32_t banked_register(uint32_t field);

  private:
    struct Link;
    void serve();
    void session(Link &link);
    bool handle_line(Link &link, const std::string &line);
    void command(Link &link, const std::string &cmd, std::string &out, bool &closing);
    void download(Link &link, std::string &out);
    std::string answer_line(const std::string &text) const;
    void reg_command(const std::string &args, std::string &out);
    bool reg_get(const std::string &name, uint32_t &value);
    bool reg_set(const std::string &name, uint32_t value);
    void bp_command(const std::vector<std::string> &words, std::string &out);
    void comm_command(const std::vector<std::string> &words, std::string &out);
    void cpdesc_command(const std::vector<std::string> &words, std::string &out);
    void cpreg_command(const std::vector<std::string> &words, std::string &out);
    const CoproRange *copro_range(uint32_t cp, uint32_t reg) const;
    // The run of "r": the core on a thread of its own, in slices.
    void start_run(int async_fd);
    void run_loop(int async_fd);
    void end_run();
    bool break_here(uint32_t pc) const;

    std::mutex mu_;
    zelulate::Cpu cpu_;
    Script script_;
    std::string log_;
    std::vector<uint32_t> blocks_;
    char letter_ = 'R';
    int width_ = 1;
    int listen_command_ = -1, listen_async_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> refused_{0};
    std::thread thread_;
    std::vector<std::thread> sessions_;  // one per paired connection: a second user may connect

    std::vector<Point> hw_, sw_;
    bool sw_class_ = false, hw_class_ = true, hw_on_ = true;
    std::vector<uint32_t> from_host_;
    std::map<uint32_t, std::vector<CoproRange>> copro_;
    uint32_t cpregs_[16][16] = {};
    std::map<uint32_t, uint32_t> banked_;
    std::thread runner_;
    std::atomic<bool> running_{false};
    bool break_requested_ = false;
};

}  // namespace razprobe
