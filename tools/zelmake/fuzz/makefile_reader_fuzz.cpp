// Fuzz target: reads the input as a makefile, then walks its targets
// without executing anything, on an in-memory disk.
#include "make_build.h"
#include "make_reader.h"
#include "make_state.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct null_runner : zelmake::make_runner {
    zelmake::run_result run_shell(const std::string &) override { return {true, 0, 0}; }
    zelmake::run_result run_direct(const std::vector<std::string> &) override { return {true, 0, 0}; }
    bool set_env(const std::string &, const std::string &) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::FILE *sink = std::fopen("/dev/null", "w");
    zelmake::memory_disk disk;
    disk.files["a.c"] = 100;
    disk.files["a.o"] = 50;
    disk.files["src/b.c"] = 100;
    null_runner runner;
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
    } catch (const zelmake::make_exit &) {
    }
    return 0;
}
