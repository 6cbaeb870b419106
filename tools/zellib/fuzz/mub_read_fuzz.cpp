// Fuzz target of the library reader: the directory, the symbol table and
// the members' object headers, all checked against the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "librarian.h"
#include "mub_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mub_library library;
    std::string problem;
    if (mub_read(data, size, 1, &library, &problem) != MUB_OK) return 0;
    std::vector<std::string> names;
    for (const mub_dir_entry &e : library.directory) {
        if (e.chunk_index == 0) continue;
        mub_member_exports(e.data, e.length, library.big_endian, &names);
        lib_wildcard_match("*.?", e.name.c_str());
    }
    for (const mub_symbol &s : library.symbols) mub_symbol_member(library, s);
    lib_time_text(library.time, library.has_time);
    return 0;
}
