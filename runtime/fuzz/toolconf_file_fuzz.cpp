// Reads arbitrary bytes as a configuration file, writes the table out and
// reads that back.
#include "toolconf.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace zel;

namespace {

// The process id keeps fuzzers running side by side out of each other's files.
std::string scratch(const char *what) { return "/tmp/toolconf_file_fuzz." + std::to_string(getpid()) + "." + what; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Built once per process; later inputs reuse both names.
    static const std::string in = scratch("in"), out = scratch("out");
    FILE *f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    toolconf_table *t = toolconf_new(-1);
    toolconf_read_file(t, in.c_str());
    // The answers are dropped, so arbitrary input may give any value here.
    toolconf_lookup(t, "A");
    toolconf_get_int(t, "B", 0);
    if (toolconf_write_file(t, out.c_str())) {
        // A fresh table, so the written text is parsed without entries left from t; the two are
        // not compared.
        toolconf_table *back = toolconf_new(-1);
        toolconf_read_file(back, out.c_str());
        toolconf_free(back);
    }
    toolconf_free(t);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}
