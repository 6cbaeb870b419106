#include "program_name.h"

#include <cstring>

const char *program_base_name(const char *path, char *buffer, int size) {
    if (!buffer || size <= 0) return path;
    size_t end = std::strlen(path);
    if (end > 4 && (std::strcmp(path + end - 4, ".exe") == 0 || std::strcmp(path + end - 4, ".EXE") == 0)) end -= 4;
    size_t start = 0;
    // Names shorter than two characters have nothing to search: the scan
    // must not start before the text.
    for (size_t i = end >= 2 ? end - 2 : 0; i < end; --i) {
        if (std::strchr("./:\\", path[i])) {
            start = i + 1;
            break;
        }
        if (i == 0) break;
    }
    size_t n = end - start;
    if (n > size_t(size) - 1) n = size_t(size) - 1;
    std::memcpy(buffer, path + start, n);
    buffer[n] = 0;
    return buffer;
}
