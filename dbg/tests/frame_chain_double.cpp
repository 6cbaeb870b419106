/*
 * Answers a processor's frame operations from a list of frames kept in memory. The operations
 * receive only the state, so a map from state to double leads each call to its script. The
 * constructor saves the state's operations and overwrites the frame group; the destructor puts
 * them all back, so the state must outlive the double.
 */
#include "dbg/tests/frame_chain_double.h"

#include "dbg/target/dbg_types.h"

namespace zeltest {
namespace {

std::map<ProcessorState *, FrameChainDouble *> &doubles() {
    static std::map<ProcessorState *, FrameChainDouble *> all;
    return all;
}

FrameChainDouble &double_of(ProcessorState *s) { return *FrameChainDouble::of(s); }

// Keeps the index in words[1], so that CallerFrame can go on from a frame record alone.
void place(FrameRecord *f, const FrameChainDouble &d, size_t i) {
    f->words[0] = d.chain[i].frame;
    f->words[1] = uint32_t(i);
    f->address = d.chain[i].pc;
}

}  // namespace

FrameChainDouble::FrameChainDouble(ProcessorState *state, std::vector<Frame> frames)
    : chain(std::move(frames)), state_(state), saved_(state->ops) {
    doubles()[state] = this;
    ProcessorOps &o = state->ops;
    o.CurrentPC = [](ProcessorState *s) { return double_of(s).chain.empty() ? 0u : double_of(s).chain[0].pc; };
    o.ClearFrameWords = [](ProcessorState *, FrameRecord *f) { f->words[0] = f->words[1] = 0; };
    o.CopyFrame = [](ProcessorState *, FrameRecord *to, const FrameRecord *from) { *to = *from; };
    o.SameFrame = [](ProcessorState *, const FrameRecord *a, const FrameRecord *b) {
        return a->words[0] == b->words[0] ? 1 : 0;
    };
    o.FrameOffsetAddress = [](ProcessorState *, const FrameRecord *f, int32_t offset) {
        return f->words[0] + uint32_t(offset);
    };
    o.BeginUnwind = [](ProcessorState *s, FrameRecord *f) {
        double_of(s).log.push_back("BeginUnwind " + std::to_string(f->words[0]));
    };
    o.UnwindToFrame = [](ProcessorState *s, FrameRecord *f) {
        double_of(s).log.push_back("UnwindToFrame " + std::to_string(f->words[0]));
    };
    // An empty chain leaves the frame as it was and still reports success.
    o.AnalyseFrame = [](ProcessorState *s, ImageRecord *, FrameRecord *f, uint32_t) {
        if (double_of(s).chain.empty()) return 0;
        f->words[0] = double_of(s).chain[0].frame;  // the pc is the caller's
        f->words[1] = 0;
        return 0;
    };
    o.CallerFrame = [](ProcessorState *s, const FrameRecord *from, FrameRecord *to) {
        const FrameChainDouble &d = double_of(s);
        size_t next = size_t(from->words[1]) + 1;
        // With four frames, index 3 gives next = 4: the stack base, or with loop_to = 1 the frame
        // at index 1 again.
        if (next >= d.chain.size()) {
            if (!d.loop_to) return int(ErrMess_AtStackBase);
            next = *d.loop_to;
        }
        *to = *from;
        place(to, d, next);
        to->resolved = 1;
        return 0;
    };
    // Returns 1 with the slot in *out, or 0 with *out untouched when the frame does not save the
    // register.
    o.SavedRegisterSlot = [](ProcessorState *s, const FrameRecord *f, int reg, uint32_t *out) {
        const FrameChainDouble &d = double_of(s);
        if (f->words[1] >= d.chain.size()) return 0;
        auto found = d.chain[f->words[1]].saved.find(reg);
        if (found == d.chain[f->words[1]].saved.end()) return 0;
        *out = found->second;
        return 1;
    };
}

FrameChainDouble::~FrameChainDouble() {
    state_->ops = saved_;
    doubles().erase(state_);
}

// at() throws std::out_of_range for a state that has no double.
FrameChainDouble *FrameChainDouble::of(ProcessorState *state) { return doubles().at(state); }

}  // namespace zeltest
