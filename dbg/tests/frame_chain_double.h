// Replaces the frame group of a state's ProcessorOps with a scripted chain
// of frames {pc, frame address}, innermost first: the caller of the last
// frame is 4104 (the stack base), or, with loop_to set, the chain goes on
// at that frame again and never ends. Frame words: [0] the frame address,
// [1] the frame's index in the chain.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbg/target/toolbox.h"

namespace zeltest {

class FrameChainDouble {
  public:
    struct Frame {
        uint32_t pc, frame;
        std::map<int, uint32_t> saved = {};  // register -> slot where this frame keeps it
    };
    std::vector<Frame> chain;
    std::optional<size_t> loop_to;
    std::vector<std::string> log;  // BeginUnwind and UnwindToFrame with the frame address

    FrameChainDouble(ProcessorState *state, std::vector<Frame> frames);
    ~FrameChainDouble();
    FrameChainDouble(const FrameChainDouble &) = delete;
    FrameChainDouble &operator=(const FrameChainDouble &) = delete;

    static FrameChainDouble *of(ProcessorState *state);

  private:
    ProcessorState *state_;
    ProcessorOps saved_;
};

}  // namespace zeltest
