// The input as a source file, read uncached, cached whole and with a
// cache too small for it: every line is read by number, the lines put
// together give back the input, and none is longer than 2047 bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/image/images.h"
#include "dbg/image/source_files.h"

namespace {

// A bare processor on its agent and root: enough for the source files.
struct Bare {
    DebuggerRoot root;
    TargetAgent agent;
    ProcessorState state;
    Bare() {
        root.agents = &agent;
        agent.root = &root;
        state.agent = &agent;
        state.root = &root;
    }
    ~Bare() {
        while (ListenerNode *node = root.finalisers) {
            root.finalisers = node->next;
            reinterpret_cast<void (*)(void *)>(node->function)(node->argument);
            delete node;
        }
    }
};

void read_all(const std::string &path, const uint8_t *data, size_t size, uint32_t cache) {
    Bare bare;
    Dbg_SetSourceCache(&bare.state, cache, cache == 0);
    SourceFileRequest request{nullptr, path.c_str()};
    SourceFileInfo info{};
    if (Dbg_OpenSourceFile(&bare.state, &request, &info) != 0) std::abort();
    std::string whole;
    char buffer[SourceLineMax + 1];
    for (uint32_t n = 1; n <= info.line_count; n++) {
        SourceLineRecord line{buffer, sizeof buffer, 0};
        uint32_t length = 0;
        if (Dbg_ReadSourceLine(&bare.state, info.handle, n, &line) != 0) std::abort();
        if (Dbg_SourceLineLength(&bare.state, info.handle, n, &length) != 0 || length != line.length) std::abort();
        if (line.length == 0 || line.length > SourceLineMax) std::abort();
        // Only the last piece of a line may end without its '\n'.
        if (n < info.line_count && buffer[line.length - 1] != '\n' && line.length != SourceLineMax) std::abort();
        whole.append(buffer, line.length);
    }
    SourceLineRecord past{buffer, sizeof buffer, 0};
    if (Dbg_ReadSourceLine(&bare.state, info.handle, info.line_count + 1, &past) != ErrMess_FileLineNotFound)
        std::abort();
    if (whole.size() != size || (size && std::memcmp(whole.data(), data, size) != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/zeldbg_source_fuzz_" + std::to_string(getpid()) + ".c";
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;
    for (uint32_t cache : {0u, 1u << 24, uint32_t(SourcePageSize)}) read_all(path, data, size, cache);
    std::remove(path.c_str());
    return 0;
}
