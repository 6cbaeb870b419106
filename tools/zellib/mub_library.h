// The MUB library format: the reader (mub_reader.h) and the librarian's
// writer and member checks.
#ifndef ZEL_ZELLIB_MUB_LIBRARY_H
#define ZEL_ZELLIB_MUB_LIBRARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "mub_reader.h"

// A member to write: its name, time stamp and bytes.
struct mub_member_out {
    std::string name;
    mub_time time;
    const uint8_t *data;
    uint32_t length;
    std::vector<std::string> exports;  // with a symbol table
};

// The bytes of a library of these members in this byte order, stamped now;
// with_symbols adds OFL_TIME and OFL_SYMT.
std::vector<uint8_t> mub_build(const std::vector<mub_member_out> &members, int big_endian, int with_symbols,
                               mub_time now);

// Size of a name field: the name, a terminator and zero padding to 4.
uint32_t mub_name_field(size_t name_length);

// What a member's symbols tell (checks of a TEV object against the library).
enum MubMemberResult {
    MEMBER_OK = 0,
    MEMBER_DIFF_SEX,         // a chunk file of the other byte order
    MEMBER_NOT_CHUNK_FILE,   // any other magic
    MEMBER_BAD,              // too short, bad counts, no OBJ_HEAD, entries outside the file
    MEMBER_NO_SYMBOL_TABLE,  // no OBJ_SYMT: adds no symbols
    MEMBER_NO_STRING_TABLE,
};

// The defined global symbols of a TEV object (attributes & 3 == 3).
int mub_member_exports(const uint8_t *data, size_t size, int library_big_endian, std::vector<std::string> *names);

#endif
