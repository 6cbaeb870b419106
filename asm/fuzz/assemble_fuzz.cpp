// Arbitrary bytes as a whole source set through both passes of the
// assembler, with a listing and the cross-reference dump: macros, local
// labels, loops, GET, LNK and the listing layout see every shape of line.
// A line holding only ";;;;" starts the next file: the first is "fuzz.s",
// the others "1.s", "2.s" and so on. Nothing is read from the disk, and
// the line bound ends a WHILE that never ends.
#include <cstdint>
#include <string>
#include <vector>

#include "asm_run.h"
#include "driver.h"

namespace {

int quiet(int, const asm_message *, void *) { return 0; }

std::vector<asm_memory_file> file_set(const std::string &text) {
    std::vector<asm_memory_file> files{{"fuzz.s", ""}};
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        if (line == ";;;;\n" || line == ";;;;") files.push_back({std::to_string(files.size()) + ".s", ""});
        else files.back().text += line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    char program[] = "zelasm", list[] = "-list", sink[] = "/dev/null", xref[] = "-xref", width[] = "-width",
         narrow[] = "40", source[] = "fuzz.s", object[] = "/dev/null";
    char *argv[] = {program, list, sink, xref, width, narrow, source, object, nullptr};
    asm_run_memory_files(8, argv, file_set(text), 20000, quiet, nullptr);
    return 0;
}
