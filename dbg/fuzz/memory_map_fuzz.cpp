// The input as a memory-map file: read whole and line by line. A region
// that is kept has a width code of 0 to 2, only the three access flags and
// a name of at most 255 characters.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbg/run/memory_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/zel_memory_map_fuzz_" + std::to_string(::getpid());
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    MemoryRegion *list = nullptr;
    int result = Dbg_ReadMemoryMap(path.c_str(), &list);
    if (result != 0 && list) std::abort();
    if (Dbg_CheckMemoryMap(path.c_str()) != result) std::abort();
    for (MemoryRegion *r = list; r; r = r->next) {
        if (r->block.width > 2 || (r->block.access & ~7) || r->name.size() > 255 || r->name.empty()) std::abort();
        if (r->block.identity != reinterpret_cast<uintptr_t>(r)) std::abort();
    }
    Dbg_FreeMemoryMap(list);

    std::string line(reinterpret_cast<const char *>(data), size);
    MemoryRegion one;
    int r = Dbg_ParseMemoryMapLine(line.c_str(), &one);
    if (r != 0 && r != 4225) std::abort();
    return 0;
}
