// Stands in for a processor module's execution group on one state, with
// recording doubles: the stop handler classifies with Dbg_StateFromQEV,
// checks software watchpoints, and ends the run unless scripted to go on;
// the step preparer plants a step point or answers a scripted error.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "dbg/target/dbg_types.h"
#include "dbg/target/toolbox.h"

namespace zeltest {

class ModuleDouble {
  public:
    explicit ModuleDouble(ProcessorState *state);
    ~ModuleDouble();
    ModuleDouble(const ModuleDouble &) = delete;
    ModuleDouble &operator=(const ModuleDouble &) = delete;

    ProcessorState *state;
    std::vector<std::string> log;
    std::deque<int> prepare_answers;  // PrepareStep answers before its own work
    int go_on = 0;                    // stops after which the run goes on
    int set_up_call_answer = 0;
    uint32_t step_length = 4;                // instruction steps plant their point this far on
    std::vector<uint32_t> step_points;       // where step points were planted
    std::vector<FrameRecord> return_frames;  // the frames SetReturnPoint was given

    static ModuleDouble *of(ProcessorState *state);
};

}  // namespace zeltest
