// The simulated Zel processor: both instruction sets, the processor modes
// with their banked registers, exceptions, and a run loop that stops at
// breakpoints, watched accesses, caught vectors, a count or a stop request.
// The QEV target and the fake probe both drive it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "memory.h"

namespace zelulate {

inline constexpr uint32_t PSR_N = 0x80000000u;
inline constexpr uint32_t PSR_Z = 0x40000000u;
inline constexpr uint32_t PSR_C = 0x20000000u;
inline constexpr uint32_t PSR_V = 0x10000000u;
inline constexpr uint32_t PSR_Q = 0x08000000u;
inline constexpr uint32_t PSR_I = 0x80u;
inline constexpr uint32_t PSR_F = 0x40u;
inline constexpr uint32_t PSR_T = 0x20u;  // Quill state
inline constexpr uint32_t PSR_MODE = 0x1Fu;

inline constexpr uint32_t MODE_USR = 0x10;
inline constexpr uint32_t MODE_FIQ = 0x11;
inline constexpr uint32_t MODE_IRQ = 0x12;
inline constexpr uint32_t MODE_SVC = 0x13;
inline constexpr uint32_t MODE_ABT = 0x17;
inline constexpr uint32_t MODE_UND = 0x1B;
inline constexpr uint32_t MODE_SYS = 0x1F;

// Exception vectors by number (address = 4 × number).
enum Vector : int {
    VEC_RESET = 0,
    VEC_UNDEFINED = 1,
    VEC_SWI = 2,
    VEC_PREFETCH_ABORT = 3,
    VEC_DATA_ABORT = 4,
    VEC_IRQ = 6,
    VEC_FIQ = 7,
};

// A 32-bit mode the simulator has.
bool mode_valid(uint32_t mode);
// A mode with a saved status register (not User, not System).
bool mode_has_spsr(uint32_t mode);

// Why a run ended (Cpu::run).
enum class RunEnd {
    Count,       // the requested number of instructions ran
    Break,       // before an instruction holding a breakpoint (handle set)
    Watch,       // after an access of a watched range (handle set)
    Stopped,     // stop requested
    Vector,      // after entry to a caught vector (vector set)
    JumpToZero,  // before the instruction at 0, when vector 0 is caught
    Hook,        // the software-interrupt hook stopped the run (code set)
};

struct RunResult {
    RunEnd end = RunEnd::Count;
    uint64_t handle = 0;
    int vector = 0;
    int code = 0;
    uint64_t executed = 0;
};

// A range that program accesses may reach; [start, limit).
struct Region {
    uint32_t start = 0;
    uint64_t limit = 0;
    bool read = true, write = true;
};

// Access kinds of watchpoints (the data-type bits of the target interface).
inline constexpr uint32_t WATCH_READ_BYTE = 0x1;
inline constexpr uint32_t WATCH_READ_HALF = 0x2;
inline constexpr uint32_t WATCH_READ_WORD = 0x4;
inline constexpr uint32_t WATCH_WRITE_BYTE = 0x8;
inline constexpr uint32_t WATCH_WRITE_HALF = 0x10;
inline constexpr uint32_t WATCH_WRITE_WORD = 0x20;

class Cpu;

// An instruction decoded once: its handler runs it and answers the address
// of the next one. Ops live in pages of the decoded-code cache, dropped one
// by one when the memory under them is written.
struct Op;
using OpHandler = uint32_t (*)(Cpu &cpu, Op &op, uint32_t pc);
struct Op {
    OpHandler fn;
    uint32_t w;    // the instruction as fetched
    uint32_t imm;  // an operand worked out at decoding
    uint8_t rd, rn, rm, shift;
};

class Cpu {
  public:
    // Served software interrupts: 0 served (go on after it), 1 not a call of
    // the hook's (the exception is taken), anything else stops the run with
    // that code. comment: the 24-bit (Zel) or 8-bit (Quill) number.
    using SwiHook = int (*)(void *context, Cpu &cpu, uint32_t comment);

    Memory mem;
    // The registers of the current mode; r[15] is the address of the
    // instruction to run next.
    uint32_t r[16] = {};
    uint32_t cpsr = MODE_SVC | PSR_I | PSR_F;

    Cpu();
    Cpu(const Cpu &) = delete;
    Cpu &operator=(const Cpu &) = delete;

    // SVC32 with I and F set, pc 0, every register 0.
    void reset();

    uint32_t mode() const { return cpsr & PSR_MODE; }
    bool quill() const { return (cpsr & PSR_T) != 0; }
    // The last instruction was the first half of a Quill branch with link:
    // the processor stands inside that instruction pair.
    bool between_halves() const { return between_halves_; }

    // Registers of any 32-bit mode (n 0 to 14), the saved status of a mode.
    uint32_t reg(uint32_t mode, int n) const;
    void set_reg(uint32_t mode, int n, uint32_t value);
    uint32_t spsr(uint32_t mode) const;
    void set_spsr(uint32_t mode, uint32_t value);
    // The current status with the banks switched when the mode changes; a
    // mode that is not simulated leaves the mode bits as they were.
    void set_cpsr(uint32_t value);

    // Runs at most count instructions (0: no limit). A breakpoint under the
    // first instruction does not stop it.
    RunResult run(uint64_t count);
    // Asks a running run() to end (safe from another thread or a signal
    // handler); cleared when the run it stopped returns.
    std::atomic<bool> stop_request{false};

    // Breakpoints: 16-bit ones match with bit 0 ignored, 32-bit ones with
    // bits 1-0 ignored.
    void add_breakpoint(uint64_t handle, uint32_t address, bool sixteen);
    bool remove_breakpoint(uint64_t handle);
    // Watchpoints on [address, address + size) for the given access kinds.
    void add_watchpoint(uint64_t handle, uint32_t address, uint64_t size, uint32_t kinds);
    bool remove_watchpoint(uint64_t handle);
    void clear_points();

    // Memory map: with regions, program accesses outside them or against
    // their access rights abort. None: everything is reachable.
    void add_region(const Region &region);
    void clear_regions();

    // Bit v (1-7): stop after entering vector v; bit 0: stop before running
    // the instruction at 0.
    uint32_t vector_catch = 0;

    void set_swi_hook(SwiHook hook, void *context) {
        swi_hook_ = hook;
        swi_context_ = context;
    }

    // Called by run() at most every interval of running, between batches,
    // so that the host stays alive while a program runs; the hook may ask
    // for the stop. None: no calls.
    typedef void (*YieldHook)(void *context);
    void set_yield_hook(YieldHook hook, void *context) {
        yield_hook_ = hook;
        yield_context_ = context;
    }
    static constexpr int kYieldIntervalMs = 10;

    // Flat profile: every interval instructions the next pc is counted in the
    // entry i whose range [map[i], map[i + 1]) holds it.
    void profile_start(uint32_t interval);
    void profile_stop() {
        profile_interval_ = 0;
        refresh_checks();
    }
    void profile_set_map(std::vector<uint32_t> map);
    void profile_clear();
    const std::vector<uint32_t> &profile_counts() const { return profile_counts_; }

    // Executes one instruction (exceptions included), outside any run.
    void step_one();

  private:
    friend struct ZelOps;
    friend struct QuillOps;
    friend struct CodeCache;

    struct Break {
        uint64_t handle;
        uint32_t address, mask;
    };
    struct Watch {
        uint64_t handle;
        uint32_t start;
        uint64_t end;
        uint32_t kinds;
    };

    // Execution of one instruction; r[15] reads as the pc value the set
    // defines while it runs.
    void execute(uint32_t pc);
    void exec_zel(uint32_t pc, uint32_t w);
    void exec_quill(uint32_t pc, uint32_t h);
    void exec_zel_misc(uint32_t pc, uint32_t w);
    void exec_zel_extra(uint32_t pc, uint32_t w);
    void exec_dp(uint32_t w, uint32_t op2, uint32_t carry, uint32_t rn_value);
    void exec_block(uint32_t w);
    void exec_msr(uint32_t w, uint32_t operand);
    void set_pc(uint32_t value);
    void set_pc_quill(uint32_t value);
    // Exchanges and loads into the pc: bit 0 chooses the state.
    void set_pc_exchange(uint32_t value);
    void copy_spsr_to_cpsr();
    void undefined(uint32_t pc);
    void software_interrupt(uint32_t pc, uint32_t comment);
    void take_exception(int vector, uint32_t link);
    void switch_banks(uint32_t from, uint32_t to);
    uint32_t user_reg(int n) const;
    void set_user_reg(int n, uint32_t value);

    bool fetch_allowed(uint32_t address, uint32_t size);
    uint32_t fetch32(uint32_t address);
    uint32_t fetch16(uint32_t address);
    bool access(uint32_t address, uint32_t size, bool write);
    // Program accesses: aligned down to their size; regions and watchpoints
    // only when some are set.
    uint32_t ld32(uint32_t a) {
        a &= ~3u;
        if (checked_ && !access(a, 4, false)) return 0;
        return mem.read32(a);
    }
    uint32_t ld16(uint32_t a) {
        a &= ~1u;
        if (checked_ && !access(a, 2, false)) return 0;
        return mem.read16(a);
    }
    uint32_t ld8(uint32_t a) {
        if (checked_ && !access(a, 1, false)) return 0;
        return mem.read8(a);
    }
    void st32(uint32_t a, uint32_t v) {
        a &= ~3u;
        if (checked_ && !access(a, 4, true)) return;
        mem.write32(a, v);
    }
    void st16(uint32_t a, uint32_t v) {
        a &= ~1u;
        if (checked_ && !access(a, 2, true)) return;
        mem.write16(a, uint16_t(v));
    }
    void st8(uint32_t a, uint32_t v) {
        if (checked_ && !access(a, 1, true)) return;
        mem.write8(a, uint8_t(v));
    }

    void refresh_checks();
    bool take_event(RunResult &res);
    // The run without regions and watchpoints: from the decoded-code cache.
    bool run_decoded(RunResult &res, uint64_t &n, uint64_t end, bool catch_zero);
    template <bool Q, bool CATCH_ZERO>
    int run_set(uint32_t &pc, uint64_t &n, uint64_t end);
    // The ops of a page of code in one instruction set, made when missing.
    Op *page_ops(uint32_t page, bool quill);
    void decode(Op &op, uint32_t pc, bool quill);
    // Memory under decoded code was written (size 0: all of it may have changed).
    static void code_written(void *cpu, uint32_t address, uint32_t size);
    void drop_decoded();
    bool breakpoint_at(uint32_t pc, uint64_t &handle) const;
    void profile_sample(uint32_t pc);

    // Banked copies: index 0 User/System, 1 FIQ, 2 IRQ, 3 SVC, 4 Abort, 5 Undef.
    uint32_t bank_r13_[6] = {}, bank_r14_[6] = {}, bank_spsr_[6] = {};
    uint32_t usr_r8_12_[5] = {}, fiq_r8_12_[5] = {};

    bool branched_ = false;  // the instruction wrote the pc
    bool between_halves_ = false;
    // Set during an instruction: an access aborted, a watched access was
    // made, a vector was entered, the hook asked to stop.
    bool aborted_ = false;
    bool fetch_aborted_ = false;
    bool event_ = false;
    uint64_t watch_hit_ = 0;
    bool watch_hit_set_ = false;
    int vector_entered_ = -1;
    int hook_stop_ = 0;
    bool in_hook_ = false;

    bool checked_ = false;  // accesses go through regions and watchpoints
    std::vector<Region> regions_;
    std::vector<Watch> watches_;
    std::vector<Break> breaks_;
    std::vector<uint8_t> break_pages_;  // one bit per 4 KB page holding a breakpoint

    SwiHook swi_hook_ = nullptr;
    void *swi_context_ = nullptr;
    YieldHook yield_hook_ = nullptr;
    void *yield_context_ = nullptr;

    uint32_t profile_interval_ = 0, profile_countdown_ = 0;
    std::vector<uint32_t> profile_map_, profile_counts_;

    // Decoded code by page number, one cache per instruction set (0 Zel,
    // 1 Quill); a page holds an op for every halfword.
    struct CodePage {
        Op op[Memory::PAGE_SIZE / 2];
    };
    std::unordered_map<uint32_t, std::unique_ptr<CodePage>> code_[2];
    // The page each set's loop last ran in (pages stay until the processor goes).
    uint32_t run_tag_[2] = {~0u, ~0u};
    Op *run_ops_[2] = {nullptr, nullptr};
    bool break_hit_ = false;   // the run reached an instruction holding a breakpoint
    uint64_t break_handle_ = 0;
};

}  // namespace zelulate
