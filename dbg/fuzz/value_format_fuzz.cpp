// Any text as a format: checked, then used on values of every base type,
// a pointer and a string, on the fake target with a little memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/run/value_print.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    ProcessorState *state = nullptr;
    if (Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &fake.vec, &state,
                       zeltest::CaptureHost::error_callback) == 0) {
        for (uint32_t i = 0; i < 300; ++i) fake.memory[0x1000 + i] = uint8_t('a' + i % 26);
        const std::string format(reinterpret_cast<const char *>(data), size);
        Dbg_CheckFormatString(format.c_str());
        static const char text[] = "host text";
        char out[512];
        for (uint32_t code = 0; code <= 17; ++code) {
            ValueDescriptor d{};
            d.type = Dbg_BaseTypeWord(code, code == 17 ? 1 : 0);
            d.storage = Storage_Constant;
            d.location[0] = code == BaseType_String ? reinterpret_cast<uintptr_t>(text) : 0x1000;
            d.location[1] = 0x40000000u;
            d.location[2] = 0xFFFFFFFFu;
            TextBuffer b{out, sizeof out, 0, nullptr, 0};
            Dbg_FormatValue(state, &d, nullptr, nullptr, format.c_str(), &b);
            // The same text as a slot, then the type's own format.
            if (Dbg_CheckFormatString(format.c_str()) == 0 && Dbg_SetFormat(state, code, format.c_str()) == 0) {
                b.length = 0;
                Dbg_FormatValue(state, &d, nullptr, nullptr, nullptr, &b);
            }
        }
    }
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    zel::toolconf_free(config);
    return 0;
}
