// Loads arbitrary bytes as a message catalogue, looks tags up and prints
// a few of them.
#include "msgcat.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/msgcat_fuzz." + std::to_string(getpid()) + ".err";
    static msg_catalogue base = [] {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fputs("base:%s base text %d\nshared:base\n", f);
            std::fclose(f);
        }
        return msg_load_file(path.c_str());
    }();
    (void)base;

    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    msg_catalogue cat = msg_load_file(path.c_str());
    std::remove(path.c_str());

    // The first line's tag, if any, is looked up and printed with string
    // arguments; texts of a catalogue are trusted only as far as the
    // printer stays safe with arguments of the kinds it collects.
    std::string first(reinterpret_cast<const char *>(data), size);
    first = first.substr(0, first.find_first_of(":\r\n"));
    msg_lookup(first.c_str());
    msg_lookup("shared");
    char buf[256];
    msg_snprintf(buf, sizeof buf, "base", "x", 1);
    msg_free(cat);
    return 0;
}
