// The chunk file: the container of TEV objects and MUB libraries. A header
// {magic, maximum entries, used entries} and a directory of 16-byte entries
// {8-character id, offset, size}; every word is in the file's byte order,
// which the magic tells. The assembler, the librarian and the linker
// share it.
#ifndef ZEL_RUNTIME_CHUNK_FILE_H
#define ZEL_RUNTIME_CHUNK_FILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint32_t { CHUNK_FILE_MAGIC = 0xC3CBC6C5u };

enum {
    CHUNK_ID_SIZE = 8,
    CHUNK_HEADER_SIZE = 12,  // magic, maximum, used
    CHUNK_ENTRY_SIZE = 16,
};

struct chunk_entry {
    char id[CHUNK_ID_SIZE];  // not terminated
    uint32_t offset;         // 0: entry unused
    uint32_t size;
};

struct chunk_file {
    int big_endian = 0;
    uint32_t maximum = 0;
    uint32_t used = 0;
    std::vector<chunk_entry> entries;  // maximum entries
};

// Results of chunk_file_read.
enum ChunkResult {
    CHUNK_OK = 0,
    CHUNK_NOT_CHUNK_FILE = 1,  // magic wrong in both byte orders
    CHUNK_SHORT = 2,           // the header or its entries run past the data
    CHUNK_BAD_COUNT = 3,       // more entries used than the maximum
};

// Size of a header with room for maximum entries.
size_t chunk_file_header_size(uint32_t maximum);

// Byte order of data that starts with the magic: 1 big-endian, 0
// little-endian, -1 not a chunk file (or fewer than 4 bytes).
int chunk_file_byte_order(const uint8_t *data, size_t size);

// Reads the header and every entry from data. The entries' offsets and
// sizes are not checked here: see chunk_entry_in_bounds.
int chunk_file_read(const uint8_t *data, size_t size, chunk_file *file);

// Index of the first entry with this id (up to 8 characters) whose offset is
// not 0, or -1.
int chunk_file_find(const chunk_file *file, const char *id);

// 1 when the entry's data lies wholly inside a file of file_size bytes.
int chunk_entry_in_bounds(const chunk_entry &entry, size_t file_size);

// Sets an entry (the id is copied up to 8 characters, zero-padded).
void chunk_entry_set(chunk_entry *entry, const char *id, uint32_t offset, uint32_t size);

// Writes the header and all maximum entries into out
// (chunk_file_header_size(file.maximum) bytes) in the file's byte order.
void chunk_file_write_header(const chunk_file &file, uint8_t *out);

// Words in a chunk file's byte order.
uint32_t chunk_load_word(const uint8_t *p, int big_endian);
void chunk_store_word(uint8_t *p, uint32_t value, int big_endian);

#endif
