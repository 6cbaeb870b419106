// Loads the input as an image file into the fake target, then reads its
// symbols only, and looks up a few addresses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char path[] = "/tmp/image_fuzz_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    // Empty input passes too, since 0 bytes written equals size 0, and an empty file is then
    // loaded.
    const bool written = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (written) {
        zeltest::FakeTarget fake;
        zeltest::CaptureHost host;
        // Byte 5 of an ELF header is the data encoding, where 2 means big-endian. The size test
        // keeps the read inside short inputs, which count as little-endian.
        fake.big_endian = size > 5 && data[5] == 2;
        fake.open_agent_answer = fake.big_endian ? QEV_BigEndian : QEV_LittleEndian;
        zel::toolconf_table *config = zel::toolconf_new(-1);
        ProcessorState *state = nullptr;
        if (Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &fake.vec, &state,
                           zeltest::CaptureHost::error_callback) == 0) {
            ImageRecord *image = nullptr;
            Dbg_LoadImage(state, path, &image);
            ImageRecord *read = nullptr;
            // Reads the same file a second time into an image of its own; either pointer may still
            // be null, which the loop below skips.
            Dbg_ReadSymbols(state, path, &read);
            for (ImageRecord *i : {image, read}) {
                if (!i) continue;
                // Both ends of the 32-bit address space are tried beside two low code addresses,
                // to reach the edges of the area searches.
                for (uint32_t a : {0u, 0x8000u, 0x8010u, 0xFFFFFFFFu}) {
                    Dbg_AreaAtAddress(i, a);
                    Dbg_InstructionToAddress(i, Dbg_AddressToInstruction(i, a));
                }
            }
        }
        // The toolbox goes before the config it was given, and the reset lets the next input
        // initialise again in this process.
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
    }
    unlink(path);
    return 0;
}
