// Fuzz target of the library reader: the directory, the symbol table and
// the members' object headers, all checked against the data. A library that
// reads is rebuilt from what was read: that must read back as the same
// members and symbols, and rebuild to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "librarian.h"
#include "mub_library.h"

namespace {

void check(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "round trip check at line %d failed\n", line);
    std::abort();
}

struct rebuilt {
    std::vector<uint8_t> bytes;
    std::vector<mub_member_out> members;
};

// The members still listed, each with the symbols the table gives it.
rebuilt rebuild(const mub_library &library, int with_symbols) {
    rebuilt r;
    for (const mub_dir_entry &e : library.directory) {
        if (e.chunk_index == 0) continue;
        mub_member_out m{e.name, e.time, e.data, e.length, {}};
        for (const mub_symbol &s : library.symbols)
            if (mub_symbol_member(library, s) == &e) m.exports.push_back(s.name);
        r.members.push_back(std::move(m));
    }
    r.bytes = mub_build(r.members, library.big_endian, with_symbols, library.time);
    return r;
}

}  // namespace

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

    // A name that holds a zero cannot be written back as it was read.
    for (const mub_dir_entry &e : library.directory)
        if (e.chunk_index && e.name.find('\0') != std::string::npos) return 0;
    for (const mub_symbol &s : library.symbols)
        if (s.name.find('\0') != std::string::npos) return 0;

    rebuilt first = rebuild(library, library.has_symbol_table);
    mub_library again;
    check(mub_read(first.bytes.data(), first.bytes.size(), 1, &again, &problem) == MUB_OK);
    // An empty table reads as none.
    bool symbols = false;
    for (const mub_member_out &m : first.members) symbols |= !m.exports.empty();
    check(again.big_endian == library.big_endian && again.has_symbol_table == (library.has_symbol_table && symbols));
    rebuilt second = rebuild(again, library.has_symbol_table);
    check(second.members.size() == first.members.size());
    for (size_t i = 0; i < first.members.size(); ++i) {
        const mub_member_out &a = first.members[i], &b = second.members[i];
        check(a.name == b.name && a.length == b.length && a.exports == b.exports);
        check(a.time.word0 == b.time.word0 && a.time.word1 == b.time.word1);
        check(a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
    }
    check(second.bytes == first.bytes);
    return 0;
}
