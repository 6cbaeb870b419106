// Reads arbitrary bytes as a project file.
#include <cstddef>
#include <cstdint>

#include "kiv_file_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_file_image image;
    if (kiv_decode_image(data, size, image, nullptr)) {
        // What was read must lay out again and read back the same.
        std::vector<uint8_t> again = kiv_encode_image(image);
        kiv_file_image second;
        if (!kiv_decode_image(again.data(), again.size(), second, nullptr)) __builtin_trap();
        if (kiv_encode_image(second) != again) __builtin_trap();
    }
    return 0;
}
