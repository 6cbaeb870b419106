// Starts and takes down the toolbox against a fake target whose answers
// and module rows come from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dbg/fuzz/fuzz_input.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

namespace {

using zelfuzz::Input;

// Answers worth reaching: success, the byte orders, soft error, unknown.
int answer(uint8_t b) {
    static const int answers[] = {0, 240, 241, 242, 254, 130, 129, 1, 200, 300};
    // The remainder keeps any byte inside the table of 10: 13 gives index 3, which is 242.
    return answers[b % std::size(answers)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    // Bits 0 and 1 govern BYTESEX, bit 2 the config name, bit 3 the modules, bit 4 a false module
    // count and bit 5 the argument of Dbg_Finalise. 0x1B sets BYTESEX to "B", adds modules and
    // takes their count from the input.
    uint8_t flags = in.byte();
    if (flags & 1) zel::toolconf_replace_string(config, "BYTESEX", flags & 2 ? "B" : "L");
    if (flags & 4) zel::toolconf_replace_string(config, "CONFIGTOLOAD", "x.cfg");
    fake.open_agent_answer = answer(in.byte());
    fake.open_answer = answer(in.byte());
    if (flags & 8) {
        int rows = in.byte() % 40;
        static const char *const types[] = {"ZEL", "Ossia", "zel", "_gen", "ARX"};
        for (int i = 0; i < rows; ++i) {
            uint8_t t = in.byte();
            char type[9] = {}, name[9] = {};
            if (t & 0x80)
                for (char &c : type) c = char(in.byte());
            else std::strcpy(type, types[t % std::size(types)]);
            // Only eight characters are filled, so name[8] keeps the 0 from its initialiser and
            // ends the string.
            for (int k = 0; k < 8; ++k) name[k] = char(in.byte());
            fake.add_module(type, name, in.word());
            // The answer is filed under the handle of the module just added, so it must follow
            // add_module.
            fake.module_open_answers[fake.modules->back().handle] = answer(in.byte());
        }
        // The count need not match the rows: it may be negative or far larger, which tests how the
        // start-up bounds its list.
        if (flags & 16) fake.reported_module_count = int32_t(in.word());
    }
    static const uint32_t codes[] = {0, 1, 2, 4, 5, 6, 7, 13, 20, 23, 41, 391, 32786, 33168, 35329, 35331};
    for (uint32_t code : codes) {
        // One byte is used per code even when nothing is installed. Bit 0 installs an answer and
        // the other bits choose it: 7 gives index 3, so 242. Codes left out keep the fake's own
        // behaviour.
        uint8_t b = in.byte();
        if (b & 1) fake.info[code] = {answer(b >> 1), {in.word()}, {in.word()}};
    }
    ProcessorState *state = nullptr;
    int result = Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &fake.vec, &state,
                                zeltest::CaptureHost::error_callback);
    if (result == 0 || result == ErrMess_InitialiseError) {
        char text[64];
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        Dbg_ErrorText(state, result, &b);
    }
    // Runs for any result, failed starts included, and before config is freed; the reset then lets
    // the next input start the toolbox again.
    Dbg_Finalise(state, flags & 32 ? 1 : 0);
    Dbg_ResetSingleInstanceState();
    zel::toolconf_free(config);
    return 0;
}
