// Target memory access around the points planted in it.
#include "dbg/run/memory.h"

#include <vector>

#include "dbg/run/breakpoints.h"

namespace {

// The access code follows from the alignment alone: 0x8000 gives 3, 0x8002 gives 2 and 0x8001
// gives 1.
uint32_t word_access(uint32_t address) { return address % 4 == 0 ? 3 : address & 1 ? 1 : 2; }
uint32_t half_access(uint32_t address) { return address & 1 ? 1 : 2; }

// Points lifted for one access and restored when it ends, whatever its answer.
class LiftScope {
  public:
    // A null point is allowed and lifts nothing, so callers can pass a lookup's result straight
    // in.
    LiftScope(ProcessorState *state, PointRecord *only) : state_(state), only_(only) {
        if (only_) Dbg_LiftPoint(state_, only_);
    }
    LiftScope(ProcessorState *state, uint32_t address, uint32_t count) : state_(state) {
        // The start is rounded down to a word so that a point planted on the word's first half is
        // noticed: two bytes at 0x8002 ask about 0x8000 to 0x8004. One hit lifts every breakpoint,
        // not just those in the range.
        all_ = Dbg_AnyPointInRange(state, address & ~3u, address + count) != 0;
        if (all_) Dbg_LiftAllBreakPoints(state_);
    }
    ~LiftScope() {
        if (only_) Dbg_RestorePoint(state_, only_);
        if (all_) Dbg_RestoreAllBreakPoints(state_);
    }
    // A copy would restore the same points a second time when it is destroyed.
    LiftScope(const LiftScope &) = delete;
    LiftScope &operator=(const LiftScope &) = delete;

  private:
    ProcessorState *state_;
    PointRecord *only_ = nullptr;
    bool all_ = false;
};

PointRecord *half_point(ProcessorState *state, uint32_t address) {
    PointRecord *p = Dbg_FindPoint(state, address & ~1u);
    // The upper half of a word may be covered by a point planted on the whole word. For 0x8002 the
    // search tries 0x8002 and then 0x8000; for 0x8000 both roundings agree and one search is
    // enough.
    if (!p && (address & 2)) p = Dbg_FindPoint(state, address & ~3u);
    return p;
}

int read_raw(ProcessorState *state, void *buffer, uint32_t address, uint32_t count, uint32_t access) {
    uint32_t n = count;
    int answer = Dbg_QEVRead(state, address, buffer, &n, access);
    if (Dbg_ByteOrderRetry(state, answer)) {
        // The count is passed by pointer and may have been changed by the first try, so it is set
        // again.
        n = count;
        answer = Dbg_QEVRead(state, address, buffer, &n, access);
    }
    return answer;
}

}  // namespace

void Dbg_NotifyValueChange(ProcessorState *state, const ValueChange &change) {
    for (ListenerNode *n = state->root->listeners[Listen_ValueChange]; n; n = n->next)
        reinterpret_cast<ValueChangeFn>(n->function)(state, n->argument, &change);
}

// Gives 1 only when the answer named a byte order and the target then accepted the request. The
// recorded order has changed by then, so a writer must convert its value again before its second
// try.
int Dbg_ByteOrderRetry(ProcessorState *state, int answer) {
    if (answer != QEV_LittleEndian && answer != QEV_BigEndian) return 0;
    uint32_t big = answer == QEV_BigEndian ? 1 : 0;
    if (Dbg_QEVModuleInfo(state, QEVInfo_SetByteOrder, &big, nullptr) != 0) return 0;
    state->root->memory_order = state->root->memory_order == ByteOrder_Big ? ByteOrder_Little : ByteOrder_Big;
    return 1;
}

int Dbg_ReadBytes(ProcessorState *state, void *buffer, uint32_t address, uint32_t count, uint32_t access) {
    // An aligned word lifts just the point found at its address, which spares lifting and
    // restoring all the others.
    if (count == 4 && address % 4 == 0) {
        LiftScope lift(state, Dbg_FindPoint(state, address));
        return read_raw(state, buffer, address, count, access);
    }
    LiftScope lift(state, address, count);
    return read_raw(state, buffer, address, count, access);
}

int Dbg_WriteBytes(ProcessorState *state, uint32_t address, const void *buffer, uint32_t count, uint32_t access) {
    int answer;
    {
        // The inner block ends the lift before the listeners are called, so they run with the
        // points back in place.
        LiftScope lift(state, address, count);
        uint32_t n = count;
        answer = Dbg_QEVWrite(state, buffer, address, &n, access);
    }
    if (answer == 0) Dbg_NotifyValueChange(state, {1, {address, count, 0}});
    return answer;
}

int Dbg_ReadByte(ProcessorState *state, uint8_t *out, uint32_t address) {
    return Dbg_ReadBytes(state, out, address, 1, QEVAccess_Byte);
}

int Dbg_WriteByte(ProcessorState *state, uint32_t address, uint8_t value) {
    return Dbg_WriteBytes(state, address, &value, 1, QEVAccess_Byte);
}

int Dbg_ReadHalf(ProcessorState *state, uint16_t *out, uint32_t address) {
    LiftScope lift(state, half_point(state, address));
    int answer = read_raw(state, out, address, 2, half_access(address));
    *out = Dbg_TargetHalf(state, *out);
    return answer;
}

int Dbg_ReadHalves(ProcessorState *state, uint16_t *out, uint32_t address, uint32_t n) {
    int answer;
    {
        LiftScope lift(state, half_point(state, address));
        uint32_t count = 2 * n;
        answer = Dbg_QEVRead(state, address, out, &count, half_access(address));
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = Dbg_TargetHalf(state, out[i]);
    return answer;
}

int Dbg_WriteHalf(ProcessorState *state, uint32_t address, uint16_t value) {
    int answer;
    {
        LiftScope lift(state, half_point(state, address));
        uint16_t raw = Dbg_TargetHalf(state, value);
        uint32_t n = 2;
        answer = Dbg_QEVWrite(state, &raw, address, &n, half_access(address));
        if (Dbg_ByteOrderRetry(state, answer)) {
            // Converted afresh from the caller's value, because the retry changed the recorded
            // byte order; the first raw value was made for the old one.
            raw = Dbg_TargetHalf(state, value);
            n = 2;
            answer = Dbg_QEVWrite(state, &raw, address, &n, half_access(address));
        }
    }
    if (answer == 0) Dbg_NotifyValueChange(state, {1, {address, 2, 0}});
    return answer;
}

int Dbg_ReadWords(ProcessorState *state, uint32_t *out, uint32_t address, uint32_t n) {
    // The byte count is 4 * n, so three words read 12 bytes. The access code comes from the start
    // address and holds for the whole block.
    int answer = Dbg_ReadBytes(state, out, address, 4 * n, word_access(address));
    Dbg_TargetWordArray(state, out, n);
    return answer;
}

int Dbg_ReadWord(ProcessorState *state, uint32_t *out, uint32_t address) {
    return Dbg_ReadWords(state, out, address, 1);
}

int Dbg_WriteWords(ProcessorState *state, uint32_t address, const uint32_t *words, uint32_t n) {
    int answer;
    {
        LiftScope lift(state, address, 4 * n);
        // A copy in target order: the caller's words stay as they are.
        std::vector<uint32_t> raw(words, words + n);
        auto attempt = [&] {
            // Each attempt starts from the caller's words. Converting the array left by the first
            // attempt would apply the second conversion on top of the first.
            raw.assign(words, words + n);
            Dbg_TargetWordArray(state, raw.data(), n);
            uint32_t count = 4 * n;
            return Dbg_QEVWrite(state, raw.data(), address, &count, word_access(address));
        };
        answer = attempt();
        if (Dbg_ByteOrderRetry(state, answer)) answer = attempt();
    }
    // Listeners hear only of writes that succeeded, with the length in bytes: two words are
    // reported as 8.
    if (answer == 0) Dbg_NotifyValueChange(state, {1, {address, 4 * n, 0}});
    return answer;
}

int Dbg_WriteWord(ProcessorState *state, uint32_t address, uint32_t value) {
    return Dbg_WriteWords(state, address, &value, 1);
}
