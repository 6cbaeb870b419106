// A front end for tests: the nine Host_ hooks, a host record, a result
// hook and a target-error callback, all recording into one log, with
// scripted answers. One instance is live at a time.
#pragma once
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbg/target/host_hooks.h"
#include "dbg/target/qev.h"

namespace zeltest {

// Thrown by the result hook on its chosen answer.
struct HookUnwind : std::runtime_error {
    int answer;
    explicit HookUnwind(int a) : std::runtime_error("result hook unwound"), answer(a) {}
};

class CaptureHost {
  public:
    CaptureHost();
    ~CaptureHost();
    CaptureHost(const CaptureHost &) = delete;
    CaptureHost &operator=(const CaptureHost &) = delete;

    static CaptureHost *current;

    QEVHostOSInterface record{};
    std::vector<std::string> log;   // every call, in order
    std::string console;            // every console byte the target wrote
    std::vector<int> hook_answers;  // every answer the result hook saw

    // Scripted answers.
    std::optional<int> throw_on;    // the result hook unwinds on this answer
    std::deque<int> chars;          // ReadChar, then DebugPause
    std::deque<std::string> lines;  // ReadLine
    std::deque<int> pause_answers;  // Host_Pause
    std::deque<int> interrupts;     // Host_PollInterrupt
    int aci_answer = 4128;
    int error_callback_answer = 0;

    static int result_hook(int answer);
    static int32_t error_callback(uintptr_t word1, int32_t code, uintptr_t word3);

    bool logged(const std::string &prefix) const;
};

}  // namespace zeltest
