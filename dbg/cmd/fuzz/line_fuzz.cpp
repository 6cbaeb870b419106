// Every input line through Cmd_ExecuteLine on the fake target with the
// capture host and the test catalogue. Files the commands make go to a
// folder of their own: a '/' that would begin a path ends the input.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "dbg/cmd/interpreter.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

namespace {

// Only "print/x", "load/c" and "6/3" forms: a letter, digit or ')' before each '/'.
bool safe_paths(const std::string &input) {
    for (size_t i = 0; i < input.size(); ++i)
        if (input[i] == '/' &&
            (i == 0 || !(std::isalnum(static_cast<unsigned char>(input[i - 1])) || input[i - 1] == ')')))
            return false;
    return true;
}

// The commands run in a folder of their own; the fuzzer's own relative
// paths (its corpus, its artifacts) are used between inputs, so the folder
// is left again after each one.
class OwnFolder {
  public:
    OwnFolder() : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        static const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("cmd_line_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (back_ < 0 || chdir(dir.c_str()) != 0) __builtin_trap();
    }
    ~OwnFolder() {
        if (fchdir(back_) != 0) __builtin_trap();
        close(back_);
    }
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;

  private:
    int back_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (!safe_paths(input)) return 0;
    OwnFolder folder;
    zeltest::load_test_catalogue();
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    ProcessorState *state = nullptr;
    if (Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &fake.vec, &state,
                       zeltest::CaptureHost::error_callback) == 0) {
        InterpreterContext *cmd = Cmd_CreateInterpreter(state);
        cmd->echo = 0;
        size_t at = 0;
        while (at <= input.size()) {
            size_t end = input.find('\n', at);
            if (end == std::string::npos) end = input.size();
            std::string line = input.substr(at, end - at);
            // A while loop or a DO list that runs the program again ends
            // only when the user interrupts: the user does, after a while.
            host.interrupts.assign(400, 0);
            host.interrupts.push_back(1);
            if (line.find('\0') == std::string::npos && Cmd_ExecuteLine(cmd, line.c_str(), &host) == -29) break;
            at = end + 1;
        }
        Cmd_DeleteInterpreter(cmd);
    }
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    zel::toolconf_free(config);
    return 0;
}
