// Reads arbitrary bytes as a project file into the model as opening does
// (names of other conventions made host names), and works the project that
// was read: saved again it must read back to the same bytes, and deleting
// its files must leave a sound model.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kiv_file.h"
#include "kiv_file_image.h"

namespace {

std::vector<uint8_t> saved(kiv_project *p) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    if (kiv_write_file(p, KIV_SAVE_FULL, f) != 0) __builtin_trap();
    fclose(f);
    std::vector<uint8_t> out(buf, buf + size);
    free(buf);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_file_image image;
    if (kiv_decode_image(data, size, image, nullptr)) {
        std::vector<uint8_t> again = kiv_encode_image(image);
        kiv_file_image second;
        if (!kiv_decode_image(again.data(), again.size(), second, nullptr) || kiv_encode_image(second) != again)
            __builtin_trap();
    }

    kiv_project *p = kiv_new_project("/fuzz/project/demo.kiv");
    if (kiv_read_bytes(p, data, size) == 0) {
        kiv_reroot_files(p, nullptr, nullptr);
        std::vector<uint8_t> first = saved(p);
        kiv_project *q = kiv_new_project("/fuzz/project/demo.kiv");
        if (kiv_read_bytes(q, first.data(), first.size()) != 0) __builtin_trap();
        kiv_reroot_files(q, nullptr, nullptr);
        if (saved(q) != first) __builtin_trap();
        kiv_free(q);
        std::vector<kiv_entry *> files;
        kiv_iter it;
        for (kiv_entry *e = kiv_first(p, KIV_FILE, &it); e; e = kiv_next(&it)) files.push_back(e);
        for (kiv_entry *e : files)
            if (e->listed && e->value.file) kiv_delete(p, e);
        saved(p);
    }
    kiv_free(p);
    return 0;
}
