// Reading a MUB library: a chunk file holding TEV objects as LIB_DATA
// chunks, a directory of member names and time stamps (LIB_DIRY), a
// version and time stamp, and optionally an external symbol table
// (OFL_TIME, OFL_SYMT) naming each member's exported symbols. The public
// face for readers such as a linker; the librarian's writer adds its own.
#ifndef ZEL_ZELLIB_MUB_READER_H
#define ZEL_ZELLIB_MUB_READER_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Centiseconds since 1900 in two words: word 0 = T >> 16, word 1 = the low
// 16 bits of T in its upper half.
struct mub_time {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
};

enum : uint64_t { MUB_TIME_1970 = 0x336E996A00ull };

mub_time mub_time_from_seconds(int64_t seconds_since_1970);
// Seconds since 1970; 0 for a time before 1970.
int64_t mub_time_seconds(mub_time t);

// One LIB_DIRY entry as read; data points into the library's bytes.
struct mub_dir_entry {
    uint32_t chunk_index;  // 0: deleted entry
    std::string name;
    mub_time time;
    const uint8_t *data = nullptr;
    uint32_t length = 0;
};

struct mub_symbol {
    uint32_t member;  // chunk index (position in the directory without LIB_VRSN)
    std::string name;
};

struct mub_library {
    int big_endian = 0;
    int has_version = 0;
    uint32_t version = 0;
    int has_time = 0;
    mub_time time;
    int has_symbol_table = 0;
    int has_symbol_time = 0;
    mub_time symbol_time;
    std::vector<mub_dir_entry> directory;
    std::vector<mub_symbol> symbols;
};

enum MubResult {
    MUB_OK = 0,
    MUB_NOT_LIBRARY = 1,  // no chunk file, or no LIB_DIRY
    MUB_DAMAGED = 2,      // a length or offset that does not fit the file
};

// Reads a library held in memory; every length and offset is checked
// against the data before it is used. With
// want_times the version and time chunks are read also without a symbol
// table. problem receives a short description of what is damaged.
int mub_read(const uint8_t *data, size_t size, int want_times, mub_library *library, std::string *problem);

// Name of the member that defines a symbol (by the symbol's member field),
// or none.
const mub_dir_entry *mub_symbol_member(const mub_library &library, const mub_symbol &symbol);

#endif
