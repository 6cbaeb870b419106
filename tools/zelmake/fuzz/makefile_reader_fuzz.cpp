// Fuzz target: reads the input as a makefile, then walks its targets
// without executing anything, on an in-memory disk.
#include "make_build.h"
#include "make_reader.h"
#include "make_state.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::FILE *sink = std::fopen("/dev/null", "w");
    zelmake::memory_disk disk;
    disk.files["a.c"] = 100;
    disk.files["a.o"] = 50;
    disk.files["src/b.c"] = 100;
    zelmake::null_runner runner;
    zelmake::make_state st(disk, runner);
    st.err = sink;
    st.out = sink;
    st.flags = zelmake::MF_NO_EXECUTE | zelmake::MF_KEEP_GOING;
    st.clock = 1000;
    try {
        st.set_default_suffixes();
        zelmake::make_reader(st, std::string(reinterpret_cast<const char *>(data), size)).read_makefile();
        zelmake::make_read_vpath(st);
        zelmake::make_read_times(st);
        zelmake::make_targets(st, {});
    } catch (const zelmake::make_exit &) {}
    return 0;
}
