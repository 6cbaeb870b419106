// Reading and writing MUB libraries.
#include "mub_library.h"

#include <cstring>

#include "runtime/chunk_file.h"

namespace {

// Converts between MUB libraries and their bytes, and picks the exported symbols out of single TEV
// objects. mub_read finds chunks by id, checks their bounds through Reader and walks the directory
// and symbol tables, while mub_build computes the whole layout first and then fills one buffer.
// The two agree that member i of a built library is chunk 3 + i, the number stored in both its
// directory entry and its symbols. Parsed directory entries point into the input bytes, so the
// caller must keep those alive as long as the mub_library.
const char kTime[] = "LIB_TIME", kVersion[] = "LIB_VRSN", kDirectory[] = "LIB_DIRY", kData[] = "LIB_DATA",
           kSymbolTime[] = "OFL_TIME", kSymbols[] = "OFL_SYMT";

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
uint32_t round4(uint32_t v) { return (v + 3) & ~3u; }

// Holds what the checks of one mub_read call share. It borrows the bytes, the parsed chunk header
// and the problem string, so it must not outlive that call.
struct Reader {
    const uint8_t *data;
    size_t size;
    const chunk_file &file;
    std::string *problem;

    // Returns false so that a check can record its text and give up in one return statement. A
    // caller that passed a null problem gets the result code alone.
    bool fail(const std::string &what) {
        if (problem) *problem = what;
        return false;
    }
    uint32_t word(const uint8_t *p) const { return chunk_load_word(p, file.big_endian); }

    // The bytes of an entry, checked against the file.
    bool chunk(int index, const uint8_t **p, uint32_t *length) {
        // The index is used unchecked here. Callers have to rule out the negative result of a
        // failed search and indices at or above the maximum.
        const chunk_entry &e = file.entries[size_t(index)];
        if (!chunk_entry_in_bounds(e, size)) return fail(std::string(e.id, CHUNK_ID_SIZE) + " outside the file");
        *p = data + e.offset;
        *length = e.size;
        return true;
    }
    // An absent chunk is no error: the result is true and *present keeps the 0 that mub_read set.
    // False means the chunk exists but is damaged.
    bool time(const char *id, int *present, mub_time *t) {
        int i = chunk_file_find(&file, id);
        if (i < 0) return true;
        const uint8_t *p;
        uint32_t n;
        if (!chunk(i, &p, &n)) return false;
        if (n < 8) return fail(std::string(id) + " too short");
        t->word0 = word(p);
        t->word1 = word(p + 4);
        *present = 1;
        return true;
    }

    // Walks a table of {chunk index, entry length, data length, name...}
    // entries; every length must fit the table, so a walk always advances.
    template <class Fn>
    bool walk(const uint8_t *table, uint32_t size_of_table, uint32_t extra, const char *what, Fn fn) {
        // The loop keeps at below size_of_table, so size_of_table - at cannot wrap. Comparing
        // lengths with that remainder avoids the sum at + entry_length, which could overflow
        // before the check.
        uint32_t at = 0;
        while (at < size_of_table) {
            if (size_of_table - at < 12) return fail(std::string(what) + ": entry header cut short");
            const uint8_t *e = table + at;
            uint32_t entry_length = word(e + 4), data_length = word(e + 8);
            if (entry_length < 12 || entry_length > size_of_table - at)
                return fail(std::string(what) + ": entry length " + std::to_string(entry_length) + " at offset " +
                            std::to_string(at));
            // The data has to fit behind the 12-byte header and hold at least the extra bytes that
            // follow the name. This also keeps data_length - extra below from going negative.
            if (data_length > entry_length - 12 || data_length < extra)
                return fail(std::string(what) + ": data length " + std::to_string(data_length) + " at offset " +
                            std::to_string(at));
            const char *name = reinterpret_cast<const char *>(e + 12);
            // For the member "a.o" the entry length is 24, the data length 12 and extra 8, so the
            // name field is 4 bytes and the time stamp starts at e + 16. strnlen stops at the
            // field's end, so a name without a terminator is still read within its entry.
            uint32_t field = data_length - extra;
            if (!fn(word(e), std::string(name, strnlen(name, field)), e + 12 + field)) return false;
            at += entry_length;
        }
        return true;
    }
};

// Does no bounds check: mub_build must have sized out for every word it stores.
void put(std::vector<uint8_t> &out, size_t at, uint32_t value, int big) {
    chunk_store_word(out.data() + at, value, big);
}

}  // namespace

mub_time mub_time_from_seconds(int64_t seconds) {
    // 64-bit arithmetic is needed because the centisecond count does not fit 32 bits. Second 0
    // gives T = 0x336E996A00, which splits into word0 0x336E99 and word1 0x6A000000.
    uint64_t t = uint64_t(seconds) * 100 + MUB_TIME_1970;
    return mub_time{uint32_t(t >> 16), uint32_t((t & 0xFFFF) << 16)};
}

int64_t mub_time_seconds(mub_time time) {
    // Rebuilds T from word0 and the upper half of word1; the lower half of word1 is ignored. The
    // division then drops fractions of a second.
    uint64_t t = (uint64_t(time.word0) << 16) | (time.word1 >> 16);
    return t < MUB_TIME_1970 ? 0 : int64_t((t - MUB_TIME_1970) / 100);
}

// Adding 4 rather than 3 before rounding down leaves room for at least one zero byte: length 3
// gives 4, while length 4 gives 8.
uint32_t mub_name_field(size_t name_length) { return uint32_t((name_length + 4) & ~size_t(3)); }

// Returns MUB_NOT_LIBRARY without touching problem, and MUB_DAMAGED with a text if problem is not
// null. After a failure, library may hold the part read so far, so callers must go by the result
// code.
int mub_read(const uint8_t *data, size_t size, int want_times, mub_library *library, std::string *problem) {
    *library = mub_library{};
    chunk_file file;
    int r = chunk_file_read(data, size, &file);
    if (r == CHUNK_NOT_CHUNK_FILE || r == CHUNK_BAD_COUNT) return MUB_NOT_LIBRARY;
    if (r != CHUNK_OK) {
        if (problem) *problem = "chunk directory runs past the end of the file";
        return MUB_DAMAGED;
    }
    library->big_endian = file.big_endian;
    Reader reader{data, size, file, problem};
    int dir = chunk_file_find(&file, kDirectory);
    if (dir < 0) return MUB_NOT_LIBRARY;

    int symbols = chunk_file_find(&file, kSymbols);
    const uint8_t *symbol_table = nullptr;
    uint32_t symbol_size = 0;
    // An empty OFL_SYMT counts as no symbol table. mub_build writes such a chunk when symbols are
    // wanted but no member exports one.
    if (symbols >= 0 && file.entries[size_t(symbols)].size != 0) {
        if (!reader.chunk(symbols, &symbol_table, &symbol_size)) return MUB_DAMAGED;
        library->has_symbol_table = 1;
    }
    // The version tells how OFL_SYMT names members, so it is always read.
    int version = chunk_file_find(&file, kVersion);
    if (version >= 0) {
        const uint8_t *p;
        uint32_t n;
        if (!reader.chunk(version, &p, &n)) return MUB_DAMAGED;
        if (n < 4) {
            if (problem) *problem = "LIB_VRSN too short";
            return MUB_DAMAGED;
        }
        library->has_version = 1;
        library->version = reader.word(p);
    }
    // Without a symbol table and without want_times the time chunks are left unread, so damage in
    // them goes unreported and has_time stays 0.
    if (library->has_symbol_table || want_times) {
        if (!reader.time(kTime, &library->has_time, &library->time)) return MUB_DAMAGED;
        if (!reader.time(kSymbolTime, &library->has_symbol_time, &library->symbol_time)) return MUB_DAMAGED;
    }

    const uint8_t *directory;
    uint32_t directory_size;
    if (!reader.chunk(dir, &directory, &directory_size)) return MUB_DAMAGED;
    // The 8 extra bytes are the two time words behind each name field.
    bool ok = reader.walk(
        directory, directory_size, 8, "LIB_DIRY", [&](uint32_t index, std::string name, const uint8_t *tail) {
            mub_dir_entry e{index, std::move(name), {}, nullptr, 0};
            e.time.word0 = reader.word(tail);
            e.time.word1 = reader.word(tail + 4);
            // A deleted entry keeps null data and length 0 but is still appended. Dropping it
            // would shift the positions by which symbols name members when LIB_VRSN is absent.
            if (index != 0) {
                // The range test must come first, as it guards the array access after it. Offset 0
                // marks a chunk slot that is not in use.
                if (index >= file.maximum || file.entries[index].offset == 0)
                    return reader.fail("member " + e.name + ": chunk " + std::to_string(index) + " does not exist");
                if (!reader.chunk(int(index), &e.data, &e.length)) return false;
            }
            library->directory.push_back(std::move(e));
            return true;
        });
    if (!ok) return MUB_DAMAGED;
    if (symbol_table) {
        // Member numbers are stored as found. Whether one leads to a directory entry shows only in
        // mub_symbol_member.
        ok = reader.walk(symbol_table, symbol_size, 0, "OFL_SYMT",
                         [&](uint32_t member, std::string name, const uint8_t *) {
                             library->symbols.push_back({member, std::move(name)});
                             return true;
                         });
        if (!ok) return MUB_DAMAGED;
    }
    return MUB_OK;
}

const mub_dir_entry *mub_symbol_member(const mub_library &library, const mub_symbol &symbol) {
    // Chunk index 0 marks deleted entries, so without this test a symbol with member 0 would match
    // the first of them.
    if (symbol.member == 0) return nullptr;
    // Without a version the number is a position counted from 1, so member 2 is directory[1].
    // Otherwise the directory is searched for the chunk index and the first match wins. The result
    // points into library.directory and is valid until that vector changes.
    if (!library.has_version)
        return symbol.member <= library.directory.size() ? &library.directory[symbol.member - 1] : nullptr;
    for (const mub_dir_entry &e : library.directory)
        if (e.chunk_index == symbol.member) return &e;
    return nullptr;
}

std::vector<uint8_t> mub_build(const std::vector<mub_member_out> &members, int big, int with_symbols, mub_time now) {
    const uint32_t count = uint32_t(members.size());
    // Time, version and directory take three chunks, and the symbol table with its own time stamp
    // two more.
    const uint32_t chunks = count + (with_symbols ? 5 : 3);
    uint32_t directory_size = 0, symbol_size = 0;
    for (const mub_member_out &m : members) {
        // The sizes summed here must match what the fill loops below write, since the buffer is
        // allocated from them. "a.o" takes 12 + 4 + 8 = 24 bytes and "abc.o" 12 + 8 + 8 = 28.
        directory_size += 12 + mub_name_field(m.name.size()) + 8;
        for (const std::string &s : m.exports) symbol_size += 12 + mub_name_field(s.size());
    }
    const uint32_t head = uint32_t(chunk_file_header_size(chunks));
    chunk_file file;
    file.big_endian = big;
    file.maximum = file.used = chunks;
    file.entries.resize(chunks);
    chunk_entry_set(&file.entries[0], kTime, head, 8);
    chunk_entry_set(&file.entries[1], kVersion, head + 8, 4);
    chunk_entry_set(&file.entries[2], kDirectory, head + 12, directory_size);

    // Two members "a.o" (5 bytes) and "abc.o" (1 byte) with symbols make 7 chunks and a 124-byte
    // header. The directory at 136 takes 52 bytes, so the members start at 188 and 196, OFL_TIME
    // at 200 and OFL_SYMT at 208.
    uint32_t at = head + 12 + directory_size;
    for (uint32_t i = 0; i < count; i++) {
        chunk_entry_set(&file.entries[3 + i], kData, at, members[i].length);
        // The chunk entry keeps the true length, and the padding shows only in the next offset.
        at += round4(members[i].length);
    }
    if (with_symbols) {
        chunk_entry_set(&file.entries[3 + count], kSymbolTime, at, 8);
        chunk_entry_set(&file.entries[4 + count], kSymbols, at + 8, symbol_size);
        at += 8 + symbol_size;
    }

    // The zero fill supplies the name terminators and all padding; the copies below write the bare
    // bytes.
    std::vector<uint8_t> out(at, 0);
    chunk_file_write_header(file, out.data());
    put(out, head, now.word0, big);
    put(out, head + 4, now.word1, big);
    // Writing a version makes readers take the symbols' member numbers as chunk indices, which is
    // what is stored below.
    put(out, head + 8, 1, big);
    uint32_t d = head + 12;
    for (uint32_t i = 0; i < count; i++) {
        const mub_member_out &m = members[i];
        uint32_t field = mub_name_field(m.name.size());
        put(out, d, 3 + i, big);
        put(out, d + 4, 12 + field + 8, big);
        put(out, d + 8, field + 8, big);
        std::memcpy(out.data() + d + 12, m.name.data(), m.name.size());
        put(out, d + 12 + field, m.time.word0, big);
        put(out, d + 16 + field, m.time.word1, big);
        d += 12 + field + 8;
        // A member of length 0 may come with null data, which memcpy must not be given.
        if (m.length) std::memcpy(out.data() + file.entries[3 + i].offset, m.data, m.length);
    }
    if (with_symbols) {
        uint32_t s = file.entries[3 + count].offset;
        put(out, s, now.word0, big);
        put(out, s + 4, now.word1, big);
        s += 8;
        for (uint32_t i = 0; i < count; i++)
            for (const std::string &name : members[i].exports) {
                uint32_t field = mub_name_field(name.size());
                put(out, s, 3 + i, big);
                put(out, s + 4, 12 + field, big);
                put(out, s + 8, field, big);
                std::memcpy(out.data() + s + 12, name.data(), name.size());
                s += 12 + field;
            }
    }
    return out;
}

// The checks run from the magic inwards, so a foreign file and one of the other byte order get
// their own results before anything is called bad. library_big_endian must be exactly 0 or 1, as
// it is compared with the detected order. A bad symbol found late leaves the earlier names in the
// list, so use names only with MEMBER_OK.
int mub_member_exports(const uint8_t *data, size_t size, int library_big_endian, std::vector<std::string> *names) {
    names->clear();
    int order = chunk_file_byte_order(data, size);
    if (order < 0) return MEMBER_NOT_CHUNK_FILE;
    if (order != library_big_endian) return MEMBER_DIFF_SEX;
    chunk_file file;
    // 28 bytes are the 12-byte header plus one 16-byte chunk entry.
    if (size < 28 || chunk_file_read(data, size, &file) != CHUNK_OK) return MEMBER_BAD;
    // Every chunk, the last one too, lies inside the file: an object cut
    // short is no member.
    for (const chunk_entry &e : file.entries)
        if (e.offset != 0 && !chunk_entry_in_bounds(e, size)) return MEMBER_BAD;
    int head = chunk_file_find(&file, "OBJ_HEAD");
    if (head < 0) return MEMBER_BAD;
    const chunk_entry &h = file.entries[size_t(head)];
    // The bounds are tested again because the loop above passes over entries with offset 0. The
    // count lies in the fourth word of OBJ_HEAD, hence the minimum of 16.
    if (!chunk_entry_in_bounds(h, size) || h.size < 16) return MEMBER_BAD;
    int symt = chunk_file_find(&file, "OBJ_SYMT");
    if (symt < 0) return MEMBER_NO_SYMBOL_TABLE;
    int strt = chunk_file_find(&file, "OBJ_STRT");
    if (strt < 0) return MEMBER_NO_STRING_TABLE;
    const chunk_entry &sy = file.entries[size_t(symt)], &st = file.entries[size_t(strt)];
    if (!chunk_entry_in_bounds(sy, size) || !chunk_entry_in_bounds(st, size)) return MEMBER_BAD;
    uint32_t count = chunk_load_word(data + h.offset + 12, order);
    // Each symbol record takes 16 bytes. Dividing the chunk size avoids the product 16 * count,
    // which could wrap in 32 bits.
    if (count > sy.size / 16) return MEMBER_BAD;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = data + sy.offset + 16 * size_t(i);
        uint32_t name_offset = chunk_load_word(e, order), attributes = chunk_load_word(e + 4, order);
        // Other symbols are passed over before their name is looked at, so a bad name offset
        // counts only for an exported symbol.
        if ((attributes & 3) != 3) continue;
        if (name_offset >= st.size) return MEMBER_BAD;
        const char *name = reinterpret_cast<const char *>(data + st.offset + name_offset);
        size_t length = strnlen(name, st.size - name_offset);
        if (length == st.size - name_offset) return MEMBER_BAD;  // not terminated inside the table
        names->emplace_back(name, length);
    }
    return MEMBER_OK;
}
