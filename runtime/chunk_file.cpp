// The chunk file container.
#include "chunk_file.h"

#include <cstring>

#include "runtime/byteorder.h"

// The entry size is widened before the multiplication, so the product is not cut to 32 bits. Three
// entries need 12 + 3 * 16 = 60 bytes.
size_t chunk_file_header_size(uint32_t maximum) { return CHUNK_HEADER_SIZE + size_t(CHUNK_ENTRY_SIZE) * maximum; }

uint32_t chunk_load_word(const uint8_t *p, int big_endian) { return zel::load_u32(p, big_endian != 0); }

void chunk_store_word(uint8_t *p, uint32_t value, int big_endian) { zel::store_u32(p, value, big_endian != 0); }

int chunk_file_byte_order(const uint8_t *data, size_t size) {
    if (size < 4) return -1;
    if (zel::load_u32_be(data) == CHUNK_FILE_MAGIC) return 1;
    if (zel::load_u32_le(data) == CHUNK_FILE_MAGIC) return 0;
    return -1;
}

// The first two failures leave file untouched. The later ones have already set its byte order and
// counts, and leave entries empty.
int chunk_file_read(const uint8_t *data, size_t size, chunk_file *file) {
    int order = chunk_file_byte_order(data, size);
    if (order < 0) return CHUNK_NOT_CHUNK_FILE;
    if (size < CHUNK_HEADER_SIZE) return CHUNK_SHORT;
    file->big_endian = order;
    file->maximum = chunk_load_word(data + 4, order);
    file->used = chunk_load_word(data + 8, order);
    file->entries.clear();
    if (file->used > file->maximum) return CHUNK_BAD_COUNT;
    // Compare in entries so that a huge maximum cannot overflow the size.
    if (file->maximum > (size - CHUNK_HEADER_SIZE) / CHUNK_ENTRY_SIZE) return CHUNK_SHORT;
    // Unused entries are read too, so an index into entries is also the position in the directory.
    file->entries.resize(file->maximum);
    for (uint32_t i = 0; i < file->maximum; i++) {
        const uint8_t *p = data + CHUNK_HEADER_SIZE + size_t(i) * CHUNK_ENTRY_SIZE;
        chunk_entry &e = file->entries[i];
        std::memcpy(e.id, p, CHUNK_ID_SIZE);
        e.offset = chunk_load_word(p + 8, order);
        e.size = chunk_load_word(p + 12, order);
    }
    return CHUNK_OK;
}

int chunk_file_find(const chunk_file *file, const char *id) {
    // Padding with zeros allows all 8 bytes to be compared at once. A longer id is cut, so
    // "ABCDEFGHIJ" finds "ABCDEFGH".
    char want[CHUNK_ID_SIZE] = {};
    std::memcpy(want, id, strnlen(id, CHUNK_ID_SIZE));
    for (size_t i = 0; i < file->entries.size(); i++) {
        const chunk_entry &e = file->entries[i];
        if (e.offset != 0 && std::memcmp(e.id, want, CHUNK_ID_SIZE) == 0) return int(i);
    }
    return -1;
}

int chunk_entry_in_bounds(const chunk_entry &entry, size_t file_size) {
    // Subtracting avoids a sum that could wrap, and the first test keeps the difference from going
    // below zero. In a file of 100 bytes, offset 90 with size 10 fits and size 11 does not.
    return entry.offset <= file_size && entry.size <= file_size - entry.offset;
}

void chunk_entry_set(chunk_entry *entry, const char *id, uint32_t offset, uint32_t size) {
    std::memset(entry->id, 0, CHUNK_ID_SIZE);
    std::memcpy(entry->id, id, strnlen(id, CHUNK_ID_SIZE));
    entry->offset = offset;
    entry->size = size;
}

void chunk_file_write_header(const chunk_file &file, uint8_t *out) {
    chunk_store_word(out, CHUNK_FILE_MAGIC, file.big_endian);
    chunk_store_word(out + 4, file.maximum, file.big_endian);
    chunk_store_word(out + 8, file.used, file.big_endian);
    for (uint32_t i = 0; i < file.maximum; i++) {
        uint8_t *p = out + CHUNK_HEADER_SIZE + size_t(i) * CHUNK_ENTRY_SIZE;
        chunk_entry blank{};
        // When entries is shorter than maximum, the rest of the directory is written as zeros, and
        // offset 0 marks those entries unused.
        const chunk_entry &e = i < file.entries.size() ? file.entries[i] : blank;
        std::memcpy(p, e.id, CHUNK_ID_SIZE);
        chunk_store_word(p + 8, e.offset, file.big_endian);
        chunk_store_word(p + 12, e.size, file.big_endian);
    }
}
