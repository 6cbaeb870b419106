/*
 * Runs the simulated program, either instruction by instruction or through a cache of decoded
 * handlers. run() works in batches: between them it serves the yield hook, the stop request, the
 * count and the profile, and within them it uses run_decoded() while no region or watchpoint is
 * set, otherwise step_one(). Whatever may end a run leaves its cause in a field and sets event_,
 * which take_event() turns into the result. The array r holds the current mode's registers, so a
 * mode change has to go through switch_banks(). Writes to decoded code arrive in code_written(),
 * which makes the affected ops undecoded again.
 */
#include "cpu.h"

#include <algorithm>
#include <chrono>

#include "cpu_ops.h"

namespace zelulate {

namespace {

// Bank of a mode: 0 User/System, 1 FIQ, 2 IRQ, 3 SVC, 4 Abort, 5 Undef, -1 none.
int bank_of(uint32_t mode) {
    switch (mode) {
    case MODE_USR:
    case MODE_SYS: return 0;
    case MODE_FIQ: return 1;
    case MODE_IRQ: return 2;
    case MODE_SVC: return 3;
    case MODE_ABT: return 4;
    case MODE_UND: return 5;
    default: return -1;
    }
}

uint32_t access_kind(uint32_t size, bool write) {
    // Sizes 1, 2 and 4 give the read bits 0x1, 0x2 and 0x4, and the write bits lie three places
    // higher: a word write is 0x4 << 3 = 0x20, WATCH_WRITE_WORD.
    const uint32_t read_bit = size == 1 ? WATCH_READ_BYTE : size == 2 ? WATCH_READ_HALF : WATCH_READ_WORD;
    return write ? read_bit << 3 : read_bit;
}

}  // namespace

bool mode_valid(uint32_t mode) { return bank_of(mode) >= 0; }
bool mode_has_spsr(uint32_t mode) { return bank_of(mode) > 0; }

// The memory keeps this object's address for its callback, so the processor must stay where it was
// built.
Cpu::Cpu() {
    mem.set_code_listener(&Cpu::code_written, this);
    reset();
}

void Cpu::reset() {
    std::fill(std::begin(r), std::end(r), 0u);
    std::fill(std::begin(bank_r13_), std::end(bank_r13_), 0u);
    std::fill(std::begin(bank_r14_), std::end(bank_r14_), 0u);
    std::fill(std::begin(bank_spsr_), std::end(bank_spsr_), 0u);
    std::fill(std::begin(usr_r8_12_), std::end(usr_r8_12_), 0u);
    std::fill(std::begin(fiq_r8_12_), std::end(fiq_r8_12_), 0u);
    // Written directly rather than through set_cpsr(): live and banked registers are all 0 by now,
    // so there is nothing to swap.
    cpsr = MODE_SVC | PSR_I | PSR_F;
    between_halves_ = false;
}

uint32_t Cpu::reg(uint32_t m, int n) const {
    const int current = bank_of(mode()), bank = bank_of(m);
    if (n < 8 || n == 15 || bank < 0) return r[n & 15];
    if (n <= 12) {
        // Only FIQ has its own r8 to r12. When both modes are FIQ, or neither is, they share the
        // live registers; otherwise the value lies in the copy made at the last switch.
        if ((current == 1) == (bank == 1)) return r[n];
        return bank == 1 ? fiq_r8_12_[n - 8] : usr_r8_12_[n - 8];
    }
    if (bank == current) return r[n];
    return n == 13 ? bank_r13_[bank] : bank_r14_[bank];
}

// Has to pick the same place as reg() for every mode and number, or a value written here would not
// be read back.
void Cpu::set_reg(uint32_t m, int n, uint32_t value) {
    const int current = bank_of(mode()), bank = bank_of(m);
    if (n < 8 || n == 15 || bank < 0) {
        r[n & 15] = value;
        return;
    }
    if (n <= 12) {
        if ((current == 1) == (bank == 1)) r[n] = value;
        else (bank == 1 ? fiq_r8_12_ : usr_r8_12_)[n - 8] = value;
        return;
    }
    if (bank == current) r[n] = value;
    else (n == 13 ? bank_r13_ : bank_r14_)[bank] = value;
}

uint32_t Cpu::spsr(uint32_t m) const {
    const int bank = bank_of(m);
    return bank > 0 ? bank_spsr_[bank] : 0;
}

// User, System and unknown modes have no saved status: a write for them is dropped and spsr()
// answers 0.
void Cpu::set_spsr(uint32_t m, uint32_t value) {
    const int bank = bank_of(m);
    if (bank > 0) bank_spsr_[bank] = value;
}

uint32_t Cpu::user_reg(int n) const { return reg(MODE_USR, n); }
void Cpu::set_user_reg(int n, uint32_t value) { set_reg(MODE_USR, n, value); }

void Cpu::switch_banks(uint32_t from, uint32_t to) {
    const int a = bank_of(from), b = bank_of(to);
    // User and System share bank 0, so going from one to the other moves nothing.
    if (a == b || a < 0 || b < 0) return;
    bank_r13_[a] = r[13];
    bank_r14_[a] = r[14];
    // r8 to r12 change hands only when exactly one side is FIQ. From SVC to IRQ they stay in
    // place, and only r13 and r14 are swapped.
    if ((a == 1) != (b == 1)) {
        std::copy(r + 8, r + 13, a == 1 ? fiq_r8_12_ : usr_r8_12_);
        std::copy_n(b == 1 ? fiq_r8_12_ : usr_r8_12_, 5, r + 8);
    }
    r[13] = bank_r13_[b];
    r[14] = bank_r14_[b];
}

void Cpu::set_cpsr(uint32_t value) {
    uint32_t m = value & PSR_MODE;
    if (!mode_valid(m)) {
        m = mode();
        value = (value & ~PSR_MODE) | m;
    }
    // The banks are switched while cpsr still holds the old mode, because mode() names the bank
    // the live registers are saved to.
    switch_banks(mode(), m);
    cpsr = value;
}

void Cpu::copy_spsr_to_cpsr() {
    if (mode_has_spsr(mode())) set_cpsr(spsr(mode()));
}

// Enters a vector: switches to its mode, clears the Quill bit, masks IRQ (FIQ too for reset and
// FIQ), and keeps the old status in the new mode's saved status. The bank switch comes before
// r[14] is written, so the link lands in the new mode's register and the interrupted mode keeps
// its own.
void Cpu::take_exception(int vector, uint32_t link) {
    static const uint32_t modes[8] = {MODE_SVC, MODE_UND, MODE_SVC, MODE_ABT, MODE_ABT, MODE_SVC, MODE_IRQ, MODE_FIQ};
    const uint32_t old = cpsr, m = modes[vector];
    switch_banks(mode(), m);
    cpsr = (old & ~(PSR_MODE | PSR_T)) | m | PSR_I | (vector == VEC_FIQ || vector == VEC_RESET ? PSR_F : 0);
    bank_spsr_[bank_of(m)] = old;
    r[14] = link;
    r[15] = uint32_t(vector) * 4;
    branched_ = true;
    // Vector 0 is left out because bit 0 of vector_catch has another meaning: run() tests it
    // against a pc of 0.
    if (vector && (vector_catch >> vector & 1)) {
        vector_entered_ = vector;
        event_ = true;
    }
}

void Cpu::undefined(uint32_t pc) { take_exception(VEC_UNDEFINED, pc + (quill() ? 2 : 4)); }

void Cpu::software_interrupt(uint32_t pc, uint32_t comment) {
    // in_hook_ keeps the hook from being entered again: a software interrupt executed while the
    // hook is running takes the exception instead.
    if (swi_hook_ && !in_hook_) {
        in_hook_ = true;
        const int rc = swi_hook_(swi_context_, *this, comment);
        in_hook_ = false;
        if (rc == 0) return;
        if (rc != 1) {
            hook_stop_ = rc;
            event_ = true;
            return;
        }
    }
    // The link is the following instruction: for one at 0x8000, r14 becomes 0x8004 in Zel state
    // and 0x8002 in Quill state.
    take_exception(VEC_SWI, pc + (quill() ? 2 : 4));
}

void Cpu::set_pc(uint32_t value) {
    r[15] = value & ~3u;
    branched_ = true;
}

void Cpu::set_pc_quill(uint32_t value) {
    r[15] = value & ~1u;
    branched_ = true;
}

// The state bit is changed along with the pc: 0x8041 sets PSR_T and continues at 0x8040, while
// 0x8040 clears it.
void Cpu::set_pc_exchange(uint32_t value) {
    if (value & 1) {
        cpsr |= PSR_T;
        set_pc_quill(value);
    } else {
        cpsr &= ~PSR_T;
        set_pc(value);
    }
}

// Memory as the program sees it.

bool Cpu::access(uint32_t address, uint32_t size, bool write) {
    if (!regions_.empty()) {
        bool ok = false;
        // The first region that holds the whole access decides, even if a later one would allow
        // it. An access running over a region's end does not match that region. The sum is 64 bits
        // wide so that it cannot wrap at the top of the address space.
        for (const Region &g : regions_)
            if (address >= g.start && uint64_t(address) + size <= g.limit) {
                ok = write ? g.write : g.read;
                break;
            }
        if (!ok) {
            aborted_ = true;
            event_ = true;
            return false;
        }
    }
    const uint32_t kind = access_kind(size, write);
    for (const Watch &w : watches_)
        if ((w.kinds & kind) && uint64_t(address) + size > w.start && address < w.end) {
            // The first watched access of an instruction keeps its handle; later ones do not
            // replace it. The access itself still goes ahead, and the run ends after the
            // instruction.
            if (!watch_hit_set_) watch_hit_ = w.handle;
            watch_hit_set_ = true;
            event_ = true;
            break;
        }
    return true;
}

bool Cpu::fetch_allowed(uint32_t a, uint32_t size) {
    for (const Region &g : regions_)
        if (a >= g.start && uint64_t(a) + size <= g.limit) return g.read;
    return false;
}

[[gnu::always_inline]] inline uint32_t Cpu::fetch32(uint32_t a) {
    // Fetches are held to the regions but not compared with the watchpoints. Where there is no
    // code page, the instruction reads as 0.
    if (checked_ && !regions_.empty() && !fetch_allowed(a, 4)) {
        aborted_ = true;
        return 0;
    }
    const uint8_t *p = mem.code_page(a);
    return p ? mem.load32(p + (a & (Memory::PAGE_SIZE - 1))) : 0;
}

[[gnu::always_inline]] inline uint32_t Cpu::fetch16(uint32_t a) {
    if (checked_ && !regions_.empty() && !fetch_allowed(a, 2)) {
        aborted_ = true;
        return 0;
    }
    const uint8_t *p = mem.code_page(a);
    return p ? mem.load16(p + (a & (Memory::PAGE_SIZE - 1))) : 0;
}

// Points, regions, profile.

void Cpu::refresh_checks() { checked_ = !regions_.empty() || !watches_.empty(); }

void Cpu::add_breakpoint(uint64_t handle, uint32_t address, bool sixteen) {
    const uint32_t mask = sixteen ? ~1u : ~3u;
    breaks_.push_back({handle, address & mask, mask});
    if (break_pages_.empty()) break_pages_.assign(1u << 17, 0);
    // One bit per 4 KB page: address 0x9000 sets bit 1 of byte 1. The bit lets decode() and run()
    // skip the search through breaks_ for pages without breakpoints.
    break_pages_[address >> 15] |= uint8_t(1u << ((address >> 12) & 7));
    // Ops decoded earlier would run straight past the new breakpoint; undecoded, they are checked
    // against breaks_ when next reached.
    drop_decoded();
}

bool Cpu::remove_breakpoint(uint64_t handle) {
    auto it = std::find_if(breaks_.begin(), breaks_.end(), [&](const Break &b) { return b.handle == handle; });
    if (it == breaks_.end()) return false;
    breaks_.erase(it);
    // The bits are rebuilt from the remaining breakpoints, since another one may lie in the same
    // page.
    std::fill(break_pages_.begin(), break_pages_.end(), 0);
    for (const Break &b : breaks_) break_pages_[b.address >> 15] |= uint8_t(1u << ((b.address >> 12) & 7));
    drop_decoded();
    return true;
}

bool Cpu::breakpoint_at(uint32_t pc, uint64_t &handle) const {
    for (const Break &b : breaks_)
        if ((pc & b.mask) == b.address) {
            handle = b.handle;
            return true;
        }
    return false;
}

void Cpu::add_watchpoint(uint64_t handle, uint32_t address, uint64_t size, uint32_t kinds) {
    // The end is kept in 64 bits, so a range reaching the top of the address space does not wrap
    // to 0.
    watches_.push_back({handle, address, uint64_t(address) + size, kinds});
    refresh_checks();
}

bool Cpu::remove_watchpoint(uint64_t handle) {
    auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch &w) { return w.handle == handle; });
    if (it == watches_.end()) return false;
    watches_.erase(it);
    refresh_checks();
    return true;
}

void Cpu::clear_points() {
    breaks_.clear();
    break_pages_.clear();
    watches_.clear();
    refresh_checks();
    drop_decoded();
}

void Cpu::add_region(const Region &region) {
    regions_.push_back(region);
    refresh_checks();
}

void Cpu::clear_regions() {
    regions_.clear();
    refresh_checks();
}

void Cpu::profile_start(uint32_t interval) {
    profile_interval_ = interval;
    profile_countdown_ = interval;
}

void Cpu::profile_set_map(std::vector<uint32_t> map) {
    profile_map_ = std::move(map);
    // The counts are indexed like the map, so a new map starts them again from 0.
    profile_counts_.assign(profile_map_.size(), 0);
}

void Cpu::profile_clear() { std::fill(profile_counts_.begin(), profile_counts_.end(), 0u); }

void Cpu::profile_sample(uint32_t pc) {
    profile_countdown_ = profile_interval_;
    // The map must be in ascending order. With {0x8000, 0x8010, 0x8020}, pc 0x8014 finds 0x8020
    // and counts in entry 1. A pc below the first address, or at or above the last, is not
    // counted, so the last address serves only as an end.
    auto it = std::upper_bound(profile_map_.begin(), profile_map_.end(), pc);
    if (it == profile_map_.begin() || it == profile_map_.end()) return;
    ++profile_counts_[size_t(it - profile_map_.begin()) - 1];
}

// Running.

[[gnu::always_inline]] inline void Cpu::execute(uint32_t pc) {
    branched_ = false;
    if (quill()) {
        const uint32_t h = fetch16(pc);
        if (aborted_) {
            fetch_aborted_ = true;
            return;
        }
        // While it runs, an instruction sees r[15] two instructions ahead: pc + 4 here, pc + 8 in
        // Zel state. Afterwards r[15] moves to the next instruction unless branched_ says that the
        // instruction set it.
        r[15] = pc + 4;
        exec_quill(pc, h);
        if (!branched_) r[15] = pc + 2;
        between_halves_ = (h & 0xF800) == 0xF000;
    } else {
        const uint32_t w = fetch32(pc);
        if (aborted_) {
            fetch_aborted_ = true;
            return;
        }
        r[15] = pc + 8;
        exec_zel(pc, w);
        if (!branched_) r[15] = pc + 4;
        between_halves_ = false;
    }
}

void Cpu::step_one() {
    const uint32_t pc = r[15] & (quill() ? ~1u : ~3u);
    // Without regions and watchpoints no access can abort, so the copy of the registers is not
    // needed.
    if (!checked_) {
        execute(pc);
        return;
    }
    // An aborted access leaves the registers as they were before the instruction.
    uint32_t saved[16];
    std::copy(r, r + 16, saved);
    const uint32_t saved_cpsr = cpsr;
    aborted_ = fetch_aborted_ = false;
    execute(pc);
    if (!aborted_) return;
    aborted_ = false;
    const bool fetch = fetch_aborted_;
    std::copy(saved, saved + 16, r);
    if (cpsr != saved_cpsr) set_cpsr(saved_cpsr);
    // A watched access made before the abort is not reported, as the instruction counts as not
    // done.
    watch_hit_set_ = false;
    r[15] = pc;
    if (saved_cpsr & PSR_T) cpsr |= PSR_T;
    take_exception(fetch ? VEC_PREFETCH_ABORT : VEC_DATA_ABORT, pc + (fetch ? 4 : 8));
}

// Reports one cause per call, in the order hook, watchpoint, vector, and drops those of lower rank
// so that they cannot end a later run. False means that event_ was set without any of these, and
// the run goes on.
bool Cpu::take_event(RunResult &res) {
    event_ = false;
    if (hook_stop_) {
        res.end = RunEnd::Hook;
        res.code = hook_stop_;
        hook_stop_ = 0;
        vector_entered_ = -1;
        watch_hit_set_ = false;
        return true;
    }
    if (watch_hit_set_) {
        watch_hit_set_ = false;
        vector_entered_ = -1;
        res.end = RunEnd::Watch;
        res.handle = watch_hit_;
        return true;
    }
    if (vector_entered_ >= 0) {
        res.end = RunEnd::Vector;
        res.vector = vector_entered_;
        vector_entered_ = -1;
        return true;
    }
    return false;
}

// The decoded-code cache.

struct CodeCache {
    // The first run of an op decodes it, which replaces op.fn, and then calls the new handler at
    // once. Later passes go straight to that handler.
    static uint32_t undecoded_zel(Cpu &c, Op &op, uint32_t pc) {
        c.decode(op, pc, false);
        return op.fn(c, op, pc);
    }
    static uint32_t undecoded_quill(Cpu &c, Op &op, uint32_t pc) {
        c.decode(op, pc, true);
        return op.fn(c, op, pc);
    }
    // Before an instruction holding a breakpoint: the run ends there.
    static uint32_t at_break(Cpu &c, Op &, uint32_t pc) {
        c.breakpoint_at(pc, c.break_handle_);
        c.break_hit_ = true;
        c.event_ = true;
        // The pc comes back unchanged because nothing was executed; run_decoded() takes this step
        // off the count again.
        return pc;
    }
    static void reset(Cpu::CodePage &page, bool quill) {
        for (Op &op : page.op) op.fn = quill ? &undecoded_quill : &undecoded_zel;
    }
};

void Cpu::decode(Op &op, uint32_t pc, bool q) {
    const uint8_t *p = mem.code_page(pc);
    const uint32_t offset = pc & (Memory::PAGE_SIZE - 1);
    op.w = p ? (q ? mem.load16(p + offset) : mem.load32(p + offset)) : 0;
    uint64_t handle;
    // The breakpoint takes the place of the real handler, so running decoded code costs no test
    // per instruction. The page bit is tested before the linear search.
    if (!breaks_.empty() && (break_pages_[pc >> 15] >> ((pc >> 12) & 7) & 1) && breakpoint_at(pc, handle)) {
        op.fn = &CodeCache::at_break;
        return;
    }
    if (q) decode_quill(*this, op, pc);
    else decode_zel(*this, op, pc);
}

Op *Cpu::page_ops(uint32_t page, bool q) {
    std::unique_ptr<CodePage> &slot = code_[q][page];
    if (!slot) {
        slot = std::make_unique<CodePage>();
        CodeCache::reset(*slot, q);
        // Marked when the ops are made, so that later writes to this page are reported to
        // code_written().
        mem.mark_code(page);
    }
    return slot->op;
}

void Cpu::code_written(void *context, uint32_t address, uint32_t size) {
    Cpu &c = *static_cast<Cpu *>(context);
    if (size == 0) {
        c.drop_decoded();
        return;
    }
    const uint32_t last = address + (size - 1);
    // The loop leaves at the last page from inside, so it also ends when that is the highest page
    // number.
    for (uint32_t page = address >> Memory::PAGE_BITS;; ++page) {
        const uint32_t from = page == address >> Memory::PAGE_BITS ? address & (Memory::PAGE_SIZE - 1) : 0;
        const uint32_t to = page == last >> Memory::PAGE_BITS ? last & (Memory::PAGE_SIZE - 1) : Memory::PAGE_SIZE - 1;
        for (int q = 0; q < 2; q++) {
            auto it = c.code_[q].find(page);
            if (it == c.code_[q].end()) continue;
            const OpHandler fresh = q ? &CodeCache::undecoded_quill : &CodeCache::undecoded_zel;
            // Quill ops are indexed by halfword and Zel ops by word: a write to offsets 0x10 to
            // 0x13 resets Quill ops 8 and 9 and Zel op 4. Both sets are handled, as the same
            // memory may have been decoded in either.
            const int unit = q ? 1 : 2;
            for (uint32_t i = from >> unit; i <= to >> unit; i++) it->second->op[i].fn = fresh;
        }
        if (page == last >> Memory::PAGE_BITS) break;
    }
}

void Cpu::drop_decoded() {
    // An instruction of a page may be running (a hook that loads code):
    // its pages stay, undecoded.
    for (int q = 0; q < 2; q++)
        for (auto &[number, page] : code_[q]) CodeCache::reset(*page, q);
}

// Runs ops until n reaches end (0), event_ is set (1) or the pc is 0 with CATCH_ZERO (2). Page
// number and op pointer are kept in locals and saved per set on leaving, so the map is searched
// only when the code moves to another page.
template <bool Q, bool CATCH_ZERO>
int Cpu::run_set(uint32_t &pc_io, uint64_t &n_io, uint64_t end) {
    uint32_t pc = pc_io, tag = run_tag_[Q];
    uint64_t n = n_io;
    Op *ops = run_ops_[Q];
    int why = 0;
    while (n < end) {
        if (CATCH_ZERO && pc == 0) {
            why = 2;
            break;
        }
        if ((pc >> Memory::PAGE_BITS) != tag) [[unlikely]] {
            tag = pc >> Memory::PAGE_BITS;
            ops = page_ops(tag, Q);
        }
        Op &op = ops[(pc & (Memory::PAGE_SIZE - 1)) >> (Q ? 1 : 2)];
        pc = op.fn(*this, op, pc);
        ++n;
        if (event_) [[unlikely]] {
            why = 1;
            break;
        }
    }
    pc_io = pc;
    n_io = n;
    run_tag_[Q] = tag;
    run_ops_[Q] = ops;
    return why;
}

bool Cpu::run_decoded(RunResult &res, uint64_t &n, uint64_t end, bool catch_zero) {
    uint32_t pc = r[15] & (quill() ? ~1u : ~3u);
    for (;;) {
        // Read again on each turn: a change of instruction set ends run_set() through event_, and
        // the loop goes on with the other set's ops.
        const bool q = quill();
        const int why = q ? (catch_zero ? run_set<true, true>(pc, n, end) : run_set<true, false>(pc, n, end))
                          : (catch_zero ? run_set<false, true>(pc, n, end) : run_set<false, false>(pc, n, end));
        r[15] = pc;
        if (why == 0) return false;
        if (why == 2) {
            res.end = RunEnd::JumpToZero;
            return true;
        }
        if (break_hit_) {
            break_hit_ = false;
            event_ = false;
            // run_set() counted the breakpoint's handler as an instruction, although none was
            // executed.
            --n;
            res.end = RunEnd::Break;
            res.handle = break_handle_;
            return true;
        }
        if (take_event(res)) return true;  // else the set changed
    }
}

RunResult Cpu::run(uint64_t count) {
    RunResult res;
    const bool catch_zero = vector_catch & 1, profiling = profile_interval_ != 0;
    const uint8_t *pages = breaks_.empty() ? nullptr : break_pages_.data();
    const bool pc_checks = pages || catch_zero;
    uint64_t n = 0;
    bool first = true, stop = false;
    event_ = false;
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(kYieldIntervalMs);
    auto next_yield = yield_hook_ ? clock::now() + interval : clock::time_point::max();
    // Batches between looks at the host, the stop request, the count and the profile.
    while (!stop) {
        if (yield_hook_) {
            const auto now = clock::now();
            if (now >= next_yield) {
                yield_hook_(yield_context_);
                // The clock is read again after the hook, so its own time does not count towards
                // the next interval. The stop request is looked at afterwards, so one made by the
                // hook takes effect before another batch.
                next_yield = clock::now() + interval;
            }
        }
        if (stop_request.load(std::memory_order_relaxed)) {
            res.end = RunEnd::Stopped;
            break;
        }
        uint64_t batch = 4096;
        if (count) {
            if (n >= count) {
                res.end = RunEnd::Count;
                break;
            }
            // Batches end exactly on the count: 10000 instructions run as 4096, 4096 and 1808.
            batch = std::min(batch, count - n);
        }
        // Cut so that the countdown reaches exactly 0 at the end of a batch, where the sample is
        // taken.
        if (profiling) batch = std::min<uint64_t>(batch, profile_countdown_);
        const uint64_t start = n, end = n + batch;
        if (first) {
            // The first instruction runs whatever point it holds.
            first = false;
            // Goes round the decoded ops, where a breakpoint here would stop the run again at
            // once. This is how a run continues from the breakpoint it stopped at.
            if (checked_) step_one();
            else execute(r[15] & (quill() ? ~1u : ~3u));
            ++n;
            if (event_ && take_event(res)) stop = true;
        }
        if (stop) {
        } else if (!checked_) {
            stop = run_decoded(res, n, end, catch_zero);
        } else {
            // Regions and watchpoints: every access checked, an instruction at a time.
            while (n < end) {
                // The decoded path makes no region check on fetches, so here each instruction is
                // fetched anew by step_one(), and the tests for breakpoints and a pc of 0 are made
                // before it.
                const uint32_t pc = r[15] & (quill() ? ~1u : ~3u);
                if (pc_checks) {
                    if (catch_zero && pc == 0) {
                        res.end = RunEnd::JumpToZero;
                        stop = true;
                        break;
                    }
                    if (pages && (pages[pc >> 15] >> ((pc >> 12) & 7) & 1) && breakpoint_at(pc, res.handle)) {
                        res.end = RunEnd::Break;
                        stop = true;
                        break;
                    }
                }
                step_one();
                ++n;
                if (event_ && take_event(res)) {
                    stop = true;
                    break;
                }
            }
        }
        if (profiling) {
            // A batch that ended early takes off only what ran; the rest of the interval carries
            // over to the next batch or run.
            profile_countdown_ -= uint32_t(n - start);
            if (profile_countdown_ == 0) profile_sample(r[15] & (quill() ? ~1u : ~3u));
        }
    }
    stop_request.store(false, std::memory_order_relaxed);
    res.executed = n;
    return res;
}

}  // namespace zelulate
