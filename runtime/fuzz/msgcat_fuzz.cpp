// Loads arbitrary bytes as a message catalogue beside another one, looks
// tags up, prints their texts and frees the catalogue again.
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

    // A catalogue text is printed the way its tag's caller would, but with
    // arguments made ready by hand: a text can ask for any kinds, and a
    // real caller's list would not match them.
    nls_args args;
    for (int i = 0; i < nls_max_args; ++i) {
        if (i % 2) {
            args.slot[i].kind = nls_arg::integer;
            args.slot[i].i = i;
        } else {
            args.slot[i].kind = nls_arg::pointer;
            args.slot[i].p = "arg";
        }
    }
    std::string first(reinterpret_cast<const char *>(data), size);
    first = first.substr(0, first.find_first_of(":\r\n"));
    for (const char *tag : {first.c_str(), "shared", "base", "absent"}) {
        std::string text = msg_lookup(tag);
        nls_format(text.c_str(), &args);
    }
    msg_free(cat);
    return 0;
}
