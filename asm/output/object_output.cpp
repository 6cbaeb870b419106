// Object output: TEV chunk files and a.out objects.
#include "object_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "runtime/chunk_file.h"
#include "runtime/byteorder.h"
#include "diag.h"
#include "dispatch.h"
#include "listing.h"
#include "symbols.h"

namespace {

// Lays out and writes the object in two passes over one shared state, out. Pass 1 builds the area
// list and counts symbols, mapping symbols and string bytes. code_open_object sizes the tables
// from these counts and writes a provisional header; in pass 2 the emitters store bytes and
// relocations area by area, while symbols and names collect in memory. code_finish_object then
// writes the tables and the final header, and code_close_output deletes a file that was not
// finished. Pass 2 has to open the same areas in the same order and may not need more room than
// pass 1 counted, or phase_error ends the run.
struct CodeOutput {
    // Area list (pass 1), walked again in pass 2.
    std::vector<std::unique_ptr<code_area>> areas;
    // Filled during pass 1; code_open_object sizes the tables and headers by it.
    CodeObjectInfo info{};

    // Pass 2 state.
    FILE *file = nullptr;
    std::unique_ptr<char[]> file_buffer;  // the stream's, kept while it is open
    std::string path;
    int finished = 0;   // every final write done
    int area_open = 0;  // the current area's output was started
    int in_code_area = 0;
    int noinit = 0;
    // The last instruction, or 0 after data and at the start of an area, so that warn_if_banked
    // pairs only instructions that follow each other directly.
    uint32_t previous_instruction = 0;
    // The spare bytes give code_flush_area room for its padding zeros behind a nearly full buffer.
    uint8_t bytes[CODE_BUFFER_SIZE + 4];
    size_t byte_fill = 0;
    uint32_t area_written = 0;  // bytes of the current area stored so far
    uint8_t relocations[CODE_RELOCATION_BUFFER * RELOCATION_SIZE];
    size_t relocation_fill = 0;  // entries
    // File position of the next relocation flush; for a TEV area with bytes it starts right behind
    // them.
    long relocation_position = 0;
    long areas_start = 0;
    // Where the next TEV area begins. code_flush_area moves it past the bytes and relocations of
    // the area it ends.
    long areas_end = 0;
    long symbols_start = 0;
    long strings_start = 0;
    long ident_start = 0;
    long ident_end = 0;
    // Images of the symbol and string tables, filled by index and offset during pass 2 and written
    // in one piece at the end.
    std::vector<uint8_t> symbols;
    std::vector<uint8_t> strings;
    // Mapping symbols stored in pass 2, checked against the count of pass 1.
    uint32_t mapping_written = 0;

    // a.out.
    uint32_t aout_sizes[3] = {};  // text, data, bss
    uint32_t text_relocation_size = 0;
    uint32_t data_relocation_size = 0;
    std::vector<uint8_t> segment_bytes[2];  // a.out-style source: text, data
    std::vector<uint8_t> text_relocations, data_relocations;
};

CodeOutput out;
constexpr size_t kFileBufferSize = size_t(64) << 10;

int big() { return target_is_big_endian(); }
bool tev() { return !asm_state.aout_format; }
bool aout_source() { return asm_state.aout_style != 0; }
// Null until the first area of a pass is opened, so callers have to test it.
code_area *current() { return static_cast<code_area *>(asm_state.area); }
// Next multiple of 4: 5 becomes 8, and 8 stays 8.
uint32_t round4(uint32_t v) { return (v + 3) & ~3u; }

// Pass 2 would write more than pass 1 sized: stop before anything overflows.
[[noreturn]] void phase_error(const char *what) {
    report_error(DIAG_FATAL, "code_phase_error", what);
    asm_abort(8);  // reached only when the report did not end the run itself
}

// Leaves the file position behind the data, and seeks even when length is 0, which
// code_write_areas relies on.
void write_at(long position, const void *data, size_t length) {
    if (!out.file) return;
    std::fseek(out.file, position, SEEK_SET);
    if (length) std::fwrite(data, 1, length, out.file);
}

void write_here(const void *data, size_t length) {
    if (out.file && length) std::fwrite(data, 1, length, out.file);
}

void write_zeros(size_t length) {
    static const uint8_t zeros[256] = {};
    while (length > 0) {
        size_t n = length < sizeof zeros ? length : sizeof zeros;
        write_here(zeros, n);
        length -= n;
    }
}

// The buffer must already hold at + 4 bytes; nothing is grown here.
void put_word(std::vector<uint8_t> &buffer, size_t at, uint32_t value, int big_endian) {
    chunk_store_word(buffer.data() + at, value, big_endian);
}

// Where the next byte lands in the current area (or a.out segment), the
// bytes stored there so far, and its pass-1 size.
struct Room {
    uint32_t offset, written, size;
};

Room room() {
    if (aout_source() && !tev()) {
        // The bss has no byte store, so the index is kept within the two segments that have one.
        int seg = asm_state.aout_segment < 2 ? asm_state.aout_segment : 0;
        return {asm_state.location, uint32_t(out.segment_bytes[seg].size()), out.aout_sizes[seg]};
    }
    code_area *a = current();
    // Without an area there is no size to check against, so the limit is the largest 32-bit value.
    if (!a) return {0, 0, 0xFFFFFFFFu};
    return {asm_state.location - a->base_address, out.area_written, a->size};
}

// Writes the first count bytes at the current file position and moves the rest to the front of the
// buffer.
void flush_byte_buffer(size_t count) {
    write_here(out.bytes, count);
    std::memmove(out.bytes, out.bytes + count, out.byte_fill - count);
    out.byte_fill -= count;
}

// Stores bytes behind those already stored; the caller has checked room.
void store_bytes(const uint8_t *data, size_t count) {
    // An a.out-style source may switch between segments at will, so the bytes of each are
    // collected in memory and written by code_write_areas.
    if (aout_source() && !tev()) {
        std::vector<uint8_t> &segment = out.segment_bytes[asm_state.aout_segment];
        segment.insert(segment.end(), data, data + count);
        return;
    }
    while (count > 0) {
        size_t n = std::min(count, size_t(CODE_BUFFER_SIZE) - out.byte_fill);
        std::memcpy(out.bytes + out.byte_fill, data, n);
        out.byte_fill += n;
        // Counts buffered bytes too, so it can be compared with the location without a flush.
        out.area_written += uint32_t(n);
        data += n;
        count -= n;
        if (out.byte_fill >= CODE_BUFFER_SIZE) flush_byte_buffer(CODE_BUFFER_SIZE);
    }
}

bool in_noinit() {
    if (aout_source() && !tev()) return asm_state.aout_segment >= 2;
    return out.noinit != 0;
}

void emit_raw(const uint8_t *data, size_t count) {
    if (!out.file) {  // no object (pass 1, or it could not be opened)
        // Pass 1 takes this path: the location moves exactly as it will in pass 2, which gives the
        // areas their sizes.
        if (!in_noinit()) asm_state.location += uint32_t(count);
        return;
    }
    // The common case at once: an area of a native source, written up to
    // the location, with room for the bytes in the area and in the buffer.
    const code_area *a = current();
    // Strictly less than the buffer size, so this path never fills the buffer and needs no flush.
    if (a && !aout_source() && !out.noinit && asm_state.location - a->base_address == out.area_written &&
        uint64_t(out.area_written) + count <= a->size && out.byte_fill + count < CODE_BUFFER_SIZE) {
        if (count == 4) std::memcpy(out.bytes + out.byte_fill, data, 4);  // a word: one move
        else std::memcpy(out.bytes + out.byte_fill, data, count);
        out.byte_fill += count;
        out.area_written += uint32_t(count);
        asm_state.location += uint32_t(count);
        return;
    }
    // A zero-initialised area stores nothing and its location does not move here. Zeros are
    // accepted silently; other values give one error per call.
    if (in_noinit()) {
        for (size_t i = 0; i < count; i++)
            if (data[i]) {
                report_error(DIAG_ERROR, "errors_BadNoInit");
                break;
            }
        return;
    }
    // Pass 2 may not write more than pass 1 sized: that would run into the
    // relocations or the next area.
    Room r = room();
    // Added in 64 bits, so an offset near the top of the range cannot wrap round and pass the
    // check.
    if (uint64_t(r.offset) + count > r.size) phase_error("bytes");
    // A location moved on without bytes (by a directive) is filled with zeros.
    static const uint8_t zeros[64] = {};
    // For example, with the location 12 bytes into the area and 8 bytes stored, 4 zeros go out
    // before the data.
    for (uint32_t gap = r.offset > r.written ? r.offset - r.written : 0; gap > 0;) {
        uint32_t n = std::min(gap, uint32_t(sizeof zeros));
        store_bytes(zeros, n);
        gap -= n;
    }
    store_bytes(data, count);
    asm_state.location += uint32_t(count);
}

void write_tev_symbol(uint32_t index, uint32_t name_offset, uint32_t attributes, uint32_t value, uint32_t area_name) {
    size_t at = size_t(index) * TEV_SYMBOL_SIZE;
    put_word(out.symbols, at, name_offset, big());
    put_word(out.symbols, at + 4, attributes, big());
    put_word(out.symbols, at + 8, value, big());
    put_word(out.symbols, at + 12, area_name, big());
}

// Returns the string offset of the name of the label's area, or 0 for absolute values, for symbols
// other than labels and for area numbers outside the list.
uint32_t symbol_area_name(const asm_symbol *s) {
    uint32_t vkind = (s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT;
    if (sym_kind(s) != SYM_KIND_LABEL || vkind == SYM_VKIND_ABSOLUTE) return 0;
    if (s->area_number == 0 || s->area_number > out.info.area_count) return 0;
    // Area numbers start at 1, vector indexes at 0.
    return out.areas[s->area_number - 1]->name_offset;
}

uint32_t aout_symbol_type(const asm_symbol *s, int global) {
    uint32_t type;
    uint32_t vkind = (s->flags & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT;
    if (sym_kind(s) != SYM_KIND_LABEL || !(s->flags & SYM_DEFINED)) {
        type = AOUT_TYPE_UNDEFINED;
    } else if (vkind == SYM_VKIND_ABSOLUTE) {
        type = AOUT_TYPE_ABSOLUTE;
    } else if (aout_source()) {
        // The segment the label was defined in, which a .global written
        // before the definition does not know yet.
        static const uint32_t by_segment[3] = {AOUT_TYPE_TEXT, AOUT_TYPE_DATA, AOUT_TYPE_BSS};
        // For an a.out-style source area_number holds the segment, 0 to 2; larger numbers count as
        // data.
        type = by_segment[s->area_number < 3 ? s->area_number : 1];
    } else {
        type = AOUT_TYPE_DATA;
        if (s->area_number >= 1 && s->area_number <= out.info.area_count) {
            uint32_t attributes = out.areas[s->area_number - 1]->attributes;
            if (attributes & AREA_ATTR_CODE) type = AOUT_TYPE_TEXT;
            else if (attributes & AREA_ATTR_NOINIT) type = AOUT_TYPE_BSS;
        }
    }
    // The lowest bit of an a.out type marks the symbol as external.
    return type + (global ? 1 : 0);
}

// Puts the file position back afterwards, because the bytes of the open area are still being
// written in sequence further forward in the file.
void write_relocations_at(long position, const uint8_t *data, size_t length) {
    if (!out.file || !length) return;
    long here = std::ftell(out.file);
    write_at(position, data, length);
    std::fseek(out.file, here, SEEK_SET);
}

void flush_relocation_buffer() {
    size_t length = out.relocation_fill * RELOCATION_SIZE;
    write_relocations_at(out.relocation_position, out.relocations, length);
    // Several flushes may belong to one area; each continues where the last one ended.
    out.relocation_position += long(length);
    out.relocation_fill = 0;
}

// Written twice: by code_open_object to take up its place, and by code_write_areas once the
// relocation counts are known.
void write_tev_obj_head() {
    std::vector<uint8_t> head(TEV_OBJ_HEAD_FIXED + TEV_AREA_HEADER_SIZE * out.info.area_count);
    put_word(head, 0, TEV_OBJ_TYPE, big());
    put_word(head, 4, TEV_OBJ_VERSION, big());
    put_word(head, 8, out.info.area_count, big());
    // Mapping symbols share the symbol table, behind the ordinary ones, and are part of its count.
    put_word(head, 12, asm_state.object_symbol_count + out.info.mapping_symbol_count, big());
    put_word(head, 16, out.info.entry_area, big());
    put_word(head, 20, out.info.entry_offset, big());
    size_t at = TEV_OBJ_HEAD_FIXED;
    for (auto &a : out.areas) {
        put_word(head, at, a->name_offset, big());
        put_word(head, at + 4, a->attributes, big());
        put_word(head, at + 8, a->size, big());
        put_word(head, at + 12, a->relocation_count, big());
        put_word(head, at + 16, a->base_address, big());
        at += TEV_AREA_HEADER_SIZE;
    }
    write_at(TEV_HEADER_SIZE, head.data(), head.size());
}

// The chunk directory; until the end entries 1 to 4 copy entry 0.
void write_tev_directory(int final) {
    chunk_file header;
    header.big_endian = big();
    header.maximum = TEV_MAX_CHUNKS;
    header.used = TEV_USED_CHUNKS;
    header.entries.resize(TEV_MAX_CHUNKS);
    uint32_t head_size = TEV_OBJ_HEAD_FIXED + TEV_AREA_HEADER_SIZE * out.info.area_count;
    chunk_entry_set(&header.entries[0], "OBJ_HEAD", TEV_HEADER_SIZE, head_size);
    if (final) {
        chunk_entry_set(&header.entries[1], "OBJ_AREA", uint32_t(out.areas_start),
                        uint32_t(out.areas_end - out.areas_start));
        chunk_entry_set(&header.entries[2], "OBJ_SYMT", uint32_t(out.symbols_start),
                        uint32_t(out.strings_start - out.symbols_start));
        chunk_entry_set(&header.entries[3], "OBJ_STRT", uint32_t(out.strings_start),
                        uint32_t(out.ident_start - out.strings_start));
        chunk_entry_set(&header.entries[4], "OBJ_IDFN", uint32_t(out.ident_start),
                        uint32_t(out.ident_end - out.ident_start));
    } else {
        for (int i = 1; i <= 4; i++) header.entries[i] = header.entries[0];
    }
    for (int i = 5; i < 7; i++) chunk_entry_set(&header.entries[i], "code_dumpheader_unused", 0, 0);
    uint8_t bytes[TEV_HEADER_SIZE];
    chunk_file_write_header(header, bytes);
    write_at(0, bytes, sizeof bytes);
}

// Written first by code_open_object, with relocation sizes still 0, and again by code_write_areas
// with the real ones.
void write_aout_header() {
    uint8_t h[AOUT_HEADER_SIZE];
    const uint32_t fields[8] = {AOUT_MAGIC,
                                round4(out.aout_sizes[0]),
                                round4(out.aout_sizes[1]),
                                round4(out.aout_sizes[2]),
                                AOUT_SYMBOL_SIZE * asm_state.object_symbol_count,
                                out.info.entry_offset,
                                out.text_relocation_size,
                                out.data_relocation_size};
    for (int i = 0; i < 8; i++) chunk_store_word(h + 4 * i, fields[i], 0);  // host order
    write_at(0, h, sizeof h);
}

}  // namespace

const CodeObjectInfo &code_object_info() { return out.info; }

void code_reset_areas() {
    // Has to come before the resets below, since closing still uses the path and state of the old
    // object.
    if (out.file) code_close_output(1);
    out.areas.clear();
    out.info = CodeObjectInfo{};
    // Leaves room for the length word and the two fixed names that code_open_object stores at the
    // front.
    out.info.string_size = STRING_TABLE_START;
    asm_state.object_symbol_count = 0;
    asm_state.area = nullptr;
    asm_state.area_number = 0;
    out.symbols.clear();
    out.strings.clear();
    out.segment_bytes[0].clear();
    out.segment_bytes[1].clear();
    out.text_relocations.clear();
    out.data_relocations.clear();
    out.finished = 0;
    out.area_open = 0;
}

// ---- Areas.

void code_end_pass1() {
    code_area *a = current();
    if (a && !aout_source()) a->size = round4(asm_state.location) - a->base_address;
}

// Pass 1 appends a new area to the list on each call. Pass 2 looks at none of the arguments: it
// takes the successor of the current area, or the first area when none is current, so both passes
// must make these calls in the same order.
void code_begin_area(asm_symbol *area_symbol, uint32_t alignment, uint32_t attributes) {
    code_area *a;
    if (asm_state.pass == 1) {
        code_end_pass1();
        auto area = std::make_unique<code_area>();
        a = area.get();
        // Offset 0 means that no name has been reserved yet, as reserved offsets begin at
        // STRING_TABLE_START.
        if (area_symbol && area_symbol->string_offset == 0) code_add_string(area_symbol);
        a->name_offset = area_symbol ? area_symbol->string_offset : 0;
        a->attributes = attributes | (alignment & AREA_ATTR_ALIGN_MASK);
        a->quill = asm_state.quill;
        a->name_symbol = area_symbol;
        a->number = uint32_t(out.areas.size() + 1);
        // Only the first area of a name defines its symbol; a symbol defined by the caller keeps
        // its value.
        if (area_symbol && !(area_symbol->flags & SYM_DEFINED)) {
            area_symbol->flags |= SYM_DEFINED | SYM_SETTLED;
            area_symbol->value = 0;
            area_symbol->area_number = a->number;
        }
        // The raw pointers stay valid as the vector grows, because it moves the unique_ptrs and
        // not the areas.
        if (!out.areas.empty()) out.areas.back()->next = a;
        out.areas.push_back(std::move(area));
        out.info.first_area = out.areas.front().get();
        out.info.area_count = uint32_t(out.areas.size());
    } else {
        // Must come before code_start_area_output, which resets the buffers that still hold the
        // end of the previous area.
        if (out.area_open) code_flush_area();
        code_area *c = current();
        a = c && c->next ? c->next : out.info.first_area;
        if (!a) {
            report_error(DIAG_FATAL, "code_areanumber_error", 1);
            return;
        }
        // Restores the instruction set that was in force when pass 1 opened the area.
        asm_state.quill = a->quill;
    }
    // Set before code_start_area_output, which reads the area from here.
    asm_state.area = a;
    asm_state.area_number = a->number;
    out.in_code_area = (a->attributes & AREA_ATTR_CODE) != 0;
    out.noinit = (a->attributes & AREA_ATTR_NOINIT) != 0;
    out.previous_instruction = 0;
    if (asm_state.pass == 1 && asm_dispatch.debug_note_area) asm_dispatch.debug_note_area();
    if (asm_state.pass == 2) {
        code_start_area_output();
        asm_symbol *s = a->name_symbol;
        // Several areas can share one symbol; SYM_WRITTEN lets the first of them write it and the
        // others skip it.
        if (s && !(s->flags & (SYM_WRITTEN | SYM_DEBUG_AREA)) && s->object_index != SYM_NO_INDEX) {
            code_add_symbol(s, s->name_length, s->name, (s->flags & SYM_EXPORT) != 0, 0);
            s->flags |= SYM_WRITTEN;
        }
    }
}

// Numbers run from 1 to area_count. Callers also handle null, in case the fatal report returns.
code_area *code_area_by_number(uint32_t number) {
    if (number == 0 || number > out.info.area_count) {
        report_error(DIAG_FATAL, "code_areanumber_error", int(number));
        return nullptr;
    }
    return out.areas[number - 1].get();
}

// Gives 0 for text, 1 for data and 2 for bss. For an a.out-style source the area number already is
// the segment; for a native one the attributes decide, and no area counts as data.
uint32_t code_aout_segment(uint32_t area_number) {
    if (aout_source()) return area_number;
    code_area *a = area_number ? code_area_by_number(area_number) : nullptr;
    if (!a) return 1;
    return (a->attributes & AREA_ATTR_CODE) ? 0 : (a->attributes & AREA_ATTR_NOINIT) ? 2 : 1;
}

uint32_t code_area_base(uint32_t number, const char **name) {
    code_area *a = code_area_by_number(number);
    if (!a) return 0;
    if (name) *name = a->name_symbol ? a->name_symbol->name : "";
    return a->base_address;
}

void code_set_entry(uint32_t area_number, uint32_t offset) {
    out.info.entry_area = area_number;
    out.info.entry_offset = offset;
}

// ---- Opening the object.

int code_object_open() { return out.file != nullptr; }

int code_open_object(const char *path) {
    // Comes first, since every word stored below depends on the byte order.
    set_target_byte_order(asm_state.big_endian);
    out.file = std::fopen(path, "wb+");
    if (!out.file || std::ferror(out.file)) {
        if (out.file) std::fclose(out.file);
        out.file = nullptr;
        report_error(DIAG_ERROR, "errors_CantOpenCode", path);
        return 0;
    }
    // Areas are written twice (zeros, then their bytes), relocations
    // between them: a larger buffer makes that tens of writes, not hundreds.
    if (!out.file_buffer) out.file_buffer.reset(new char[kFileBufferSize]);  // not cleared: touched as used
    // setvbuf has to be called before anything is written to the stream.
    std::setvbuf(out.file, out.file_buffer.get(), _IOFBF, kFileBufferSize);
    out.path = path;
    out.finished = 0;
    out.area_open = 0;
    out.byte_fill = 0;
    out.relocation_fill = 0;
    out.mapping_written = 0;
    out.previous_instruction = 0;
    // Pass 2 counts relocations afresh as it adds them.
    for (auto &a : out.areas) a->relocation_count = 0;
    // With no current area, the first code_begin_area of pass 2 takes the head of the list.
    asm_state.area = nullptr;
    asm_state.area_number = 0;

    // String table: length word, "$$", "$T", then the names of pass 2.
    out.strings.assign(round4(out.info.string_size), 0);
    put_word(out.strings, 0, out.info.string_size, big());
    // Three bytes, to include the end mark of the two characters.
    std::memcpy(out.strings.data() + STRING_OFFSET_MAPPING, "$$", 3);
    std::memcpy(out.strings.data() + STRING_OFFSET_QUILL_BL, "$T", 3);

    if (tev()) {
        out.symbols.assign(size_t(TEV_SYMBOL_SIZE) * (asm_state.object_symbol_count + out.info.mapping_symbol_count),
                           0);
        // The directory and the area headers hold provisional values here; writing them now fixes
        // where the areas start.
        write_tev_directory(0);
        write_tev_obj_head();
        out.areas_start = out.areas_end =
            TEV_HEADER_SIZE + TEV_OBJ_HEAD_FIXED + long(TEV_AREA_HEADER_SIZE) * out.info.area_count;
        std::fseek(out.file, out.areas_start, SEEK_SET);
        return 1;
    }

    out.symbols.assign(size_t(AOUT_SYMBOL_SIZE) * asm_state.object_symbol_count, 0);
    out.text_relocation_size = out.data_relocation_size = 0;
    out.text_relocations.clear();
    out.data_relocations.clear();
    out.segment_bytes[0].clear();
    out.segment_bytes[1].clear();
    if (aout_source()) {
        for (int i = 0; i < 3; i++) out.aout_sizes[i] = round4(asm_state.aout_segment_counters[i]);
    } else {
        // Areas give the segments: code the text, zero-initialised the bss,
        // any other the data; areas of one kind follow each other.
        uint32_t sizes[3] = {};
        for (auto &a : out.areas) {
            int seg = (a->attributes & AREA_ATTR_CODE) ? 0 : (a->attributes & AREA_ATTR_NOINIT) ? 2 : 1;
            // First a position within the segment; the loop further down adds the text size for
            // data areas. Two code areas of 8 and 4 bytes get 0 and 8, and a data area behind them
            // gets 0 + 12 = 12.
            a->file_position = long(sizes[seg]);
            sizes[seg] += round4(a->size);
        }
        for (int i = 0; i < 3; i++) out.aout_sizes[i] = sizes[i];
        for (auto &a : out.areas)
            if (!(a->attributes & (AREA_ATTR_CODE | AREA_ATTR_NOINIT))) a->file_position += long(out.aout_sizes[0]);
    }
    write_aout_header();
    // Takes up the space of text and data, so each area can later be written at its own position.
    write_zeros(out.aout_sizes[0] + out.aout_sizes[1]);
    out.areas_start = AOUT_HEADER_SIZE;
    out.areas_end = AOUT_HEADER_SIZE + long(out.aout_sizes[0] + out.aout_sizes[1]);
    std::fseek(out.file, AOUT_HEADER_SIZE, SEEK_SET);
    return 1;
}

// Prepares the buffers and file position for the current area. The previous area must have been
// flushed, because its fill counts are reset here and a TEV area starts at the areas_end which
// that flush sets.
void code_start_area_output() {
    code_area *a = current();
    if (!out.file || !a) return;
    out.area_open = 1;
    out.byte_fill = 0;
    out.area_written = 0;
    out.relocation_fill = 0;
    if (tev()) {
        std::fseek(out.file, out.areas_end, SEEK_SET);
        long here = out.areas_end;
        if (!out.noinit) {
            // Reserves the area's full size, so relocations can be written behind it while its
            // bytes are still being filled in. Bytes that pass 2 leaves out stay zero.
            write_zeros(a->size);
            std::fseek(out.file, here, SEEK_SET);
            out.relocation_position = here + long(a->size);
        } else {
            // An area without stored bytes takes no space in the file, so its relocations would
            // start at once.
            out.relocation_position = here;
        }
        return;
    }
    // Relocations of a.out objects collect in memory, so only the position for the bytes has to be
    // set.
    if (!aout_source() && !out.noinit) std::fseek(out.file, AOUT_HEADER_SIZE + a->file_position, SEEK_SET);
}

// ---- Emission.

void code_emit_byte(uint8_t byte) {
    emit_raw(&byte, 1);
    listing_byte(byte);
    // Data between two instructions ends the pairing that warn_if_banked looks at.
    out.previous_instruction = 0;
}

void code_emit_bytes(const char *text, size_t length) {
    for (size_t i = 0; i < length; i++) code_emit_byte(uint8_t(text[i]));
}

// Full words are aligned to 4 with zero bytes first, halfwords go where the location stands. From
// location 6, a word is preceded by two zeros and lands at 8.
void code_emit_word(uint32_t value, int halfword) {
    if (!halfword)
        while (asm_state.location & 3) {
            // Bytes do not move the location in a zero-initialised area, so without this exit the
            // loop would not end.
            if (in_noinit()) break;
            code_emit_byte(0);
        }
    uint8_t bytes[4];
    if (halfword) zel::store_u16(bytes, uint16_t(value), big() != 0);
    else chunk_store_word(bytes, value, big());
    emit_raw(bytes, halfword ? 2 : 4);
    listing_word(value);
}

void code_emit_data_word(uint32_t value) {
    out.previous_instruction = 0;
    code_emit_word(value, 0);
}

// The byte form skips the alignment of code_emit_word but keeps the target byte order: 0x11223344
// goes out as 11 22 33 44 for a big-endian target and as 44 33 22 11 otherwise.
void code_emit_word_bytes(uint32_t value, int as_bytes) {
    if (!as_bytes) {
        code_emit_data_word(value);
        return;
    }
    uint8_t bytes[4];
    chunk_store_word(bytes, value, big());
    for (uint8_t b : bytes) code_emit_byte(b);
}

namespace {

bool banked(uint32_t field) { return field >= 8 && field <= 14; }

// A banked register right after a mode change or a user-bank LDM reads the
// wrong bank on the processor.
void warn_if_banked(uint32_t next) {
    // The value 0, meaning no preceding instruction, matches neither pattern below, so it ends the
    // check.
    uint32_t previous = out.previous_instruction;
    bool mode_change = (previous & 0x0D90F000u) == 0x0110F000u;
    bool user_ldm = (previous & 0x0E508000u) == 0x08500000u;
    if (!mode_change && !user_ldm) return;
    // Two condition fields that differ only in their lowest bit, such as 0 and 1, end the check
    // without a report.
    if (((previous ^ next) & 0xF0000000u) == 0x10000000u) return;
    bool multiply = (next & 0x0FC000F0u) == 0x90u;
    bool data_processing =
        ((next & 0x0E000010u) == 0 || (next & 0x0E000000u) == 0x02000000u) && (next & 0x01900000u) != 0x01000000u;
    // Five places are enough: two from the first test below and at most one from each of the other
    // three.
    uint32_t fields[5];
    int n = 0;
    if (data_processing || multiply) {
        fields[n++] = (next >> 16) & 0xF;
        fields[n++] = (next >> 12) & 0xF;
    }
    if ((next & 0x0FB00FF0u) == 0x01000090u || (next & 0x0C000000u) == 0x04000000u ||
        (next & 0x0A000000u) == 0x08000000u)
        fields[n++] = (next >> 16) & 0xF;
    if ((next & 0x0E000090u) == 0x10u || multiply) fields[n++] = (next >> 12) & 0xF;
    // For a next word of 0xE1A0000D after a mode change, the first test collects fields 0 and 0
    // and this one collects 13, which lies in 8 to 14 and is reported.
    if ((next & 0x0E000010u) == 0 || (next & 0x0E000000u) == 0x06000000u) fields[n++] = next & 0xF;
    for (int i = 0; i < n; i++) {
        if (!banked(fields[i])) continue;
        // The LDM case is an error; the mode change is a warning, left out when pcs_32bit is set.
        // The first banked field ends the check, so there is at most one report per instruction.
        if (user_ldm) report_error(DIAG_ERROR, "code_warnifbanked_error");
        else if (!asm_state.pcs_32bit) report_error(DIAG_WARNING, "code_warnifbanked_warn");
        return;
    }
}

}  // namespace

void code_emit_zel_instruction(uint32_t word) {
    // Tested before the word goes out, while previous_instruction still holds its predecessor, and
    // only with an object open, so pass 1 does not report the same pair.
    if (out.file && out.in_code_area && !asm_state.quill) warn_if_banked(word);
    code_emit_word(word, 0);
    // Set last, because alignment bytes in code_emit_word reset it to 0.
    out.previous_instruction = word;
}

void code_emit_quill_instruction(uint16_t halfword) {
    code_emit_word(halfword, 1);
    out.previous_instruction = halfword;
}

uint32_t code_last_instruction() { return out.previous_instruction; }

// Adds one relocation of the current area, or does nothing without an object. TEV entries go
// through a fixed buffer to the place behind the area; a.out entries are kept in two lists until
// code_write_areas.
void code_add_relocation(uint32_t field_offset, uint32_t relocation_word, int mark) {
    if (!out.file) return;
    uint8_t entry[RELOCATION_SIZE];
    // The mark uses bit 0 of the offset word, so it can be told apart only for even offsets.
    chunk_store_word(entry, field_offset | (mark ? 1u : 0u), big());
    chunk_store_word(entry + 4, relocation_word, big());
    code_area *a = current();
    if (tev()) {
        std::memcpy(out.relocations + out.relocation_fill * RELOCATION_SIZE, entry, RELOCATION_SIZE);
        // Flushed as soon as it is full, so there is room for the next entry on every call.
        if (++out.relocation_fill == CODE_RELOCATION_BUFFER) flush_relocation_buffer();
        if (a) a->relocation_count++;
        return;
    }
    bool text = aout_source() ? asm_state.aout_segment == 0 : (a && (a->attributes & AREA_ATTR_CODE));
    std::vector<uint8_t> &list = text ? out.text_relocations : out.data_relocations;
    list.insert(list.end(), entry, entry + RELOCATION_SIZE);
    // A native source has its sizes added up from the area counts in code_write_areas, so only an
    // a.out-style one adds to them here.
    if (aout_source()) (text ? out.text_relocation_size : out.data_relocation_size) += RELOCATION_SIZE;
    else if (a) a->relocation_count++;
}

// ---- Symbols and strings.

void code_add_string(asm_symbol *symbol) {
    symbol->string_offset = code_reserve_string(symbol->name_length);
    if (!(symbol->flags & SYM_DEBUG_AREA)) symbol->object_index = asm_state.object_symbol_count++;
}

uint32_t code_reserve_string(uint32_t length) {
    uint32_t offset = out.info.string_size;
    // One more byte for the end mark: a name of 5 characters reserved at offset 10 makes the next
    // one start at 16.
    out.info.string_size += length + 1;
    return offset;
}

void code_write_string(uint32_t offset, uint32_t length, const char *name) {
    if (!out.file) return;
    // The front of the table belongs to the length word and the fixed names. The end is tested in
    // 64 bits so that a large length cannot wrap.
    if (offset < STRING_TABLE_START || uint64_t(offset) + length + 1 > out.info.string_size) phase_error("strings");
    std::memcpy(out.strings.data() + offset, name, length);
    out.strings[offset + length] = 0;
}

uint32_t code_symbol_attributes(const asm_symbol *s, int global, int weak) {
    uint32_t a = 0;
    const uint32_t f = s->flags;
    if (sym_kind(s) == SYM_KIND_IMPORT) {
        // An import counts as defined only together with the strong attribute; any other kind is
        // marked defined in each case.
        if (f & SYM_STRONG) a |= TEVSYM_DEFINED | TEVSYM_STRONG;
    } else {
        a |= TEVSYM_DEFINED;
        if (((f & SYM_VKIND_MASK) >> SYM_VKIND_SHIFT) == SYM_VKIND_ABSOLUTE) a |= TEVSYM_ABSOLUTE;
        if (f & SYM_STRONG) a |= TEVSYM_STRONG;
        if (f & SYM_QUILL) a |= TEVSYM_QUILL;
    }
    if (global) a |= TEVSYM_GLOBAL;
    if (weak) a |= TEVSYM_WEAK;
    if (f & (SYM_ATTR_DATA | SYM_DATA)) a |= TEVSYM_DATA;
    if (f & SYM_ATTR_FPREGARGS) a |= TEVSYM_FPREGARGS;
    if (f & SYM_ATTR_USESSB) a |= TEVSYM_USESSB;
    if (f & SYM_ATTR_LEAF) a |= TEVSYM_LEAF;
    return a;
}

// In pass 1, or with no object open, this only makes sure that the symbol has an index and a name
// offset. In pass 2 it fills the entry at that index, so the order of calls does not matter. The
// name's space was reserved for symbol->name_length characters, so a name passed in its place may
// not be longer.
void code_add_symbol(asm_symbol *symbol, uint32_t name_length, const char *name, int global, int weak) {
    asm_state.format_fixed = 1;
    if (asm_state.pass == 1 || !out.file) {
        if (symbol->object_index == SYM_NO_INDEX) code_add_string(symbol);
        return;
    }
    const uint32_t index = symbol->object_index;
    // An index missing or out of range here means that pass 1 did not count the symbol, and the
    // table has no entry for it.
    if (index == SYM_NO_INDEX || index >= asm_state.object_symbol_count) phase_error("symbols");
    code_write_string(symbol->string_offset, name_length, name);
    // A weak symbol is written with the value 0; for an import a nonzero value only serves
    // code_add_symbol_entry as the sign of being weak.
    const uint32_t value = weak ? 0 : symbol->value;
    if (tev()) {
        write_tev_symbol(index, symbol->string_offset, code_symbol_attributes(symbol, global, weak), value,
                         symbol_area_name(symbol));
        return;
    }
    // The a.out entry has no weak attribute, so this is reported as an error.
    if (weak) report_error(DIAG_ERROR, "errors_BadWeak");
    size_t at = size_t(index) * AOUT_SYMBOL_SIZE;
    put_word(out.symbols, at, symbol->string_offset, 0);
    out.symbols[at + 4] = uint8_t(aout_symbol_type(symbol, global));
    out.symbols[at + 5] = 0;
    out.symbols[at + 6] = out.symbols[at + 7] = 0;
    put_word(out.symbols, at + 8, value, 0);
}

void code_add_symbol_entry(asm_symbol *symbol) {
    bool import = sym_kind(symbol) == SYM_KIND_IMPORT;
    int global = import || (symbol->flags & SYM_EXPORT);
    // An import is weak when its value is nonzero or when nothing has referred to it.
    int weak = import && (symbol->value != 0 || !(symbol->flags & SYM_REFERENCED));
    code_add_symbol(symbol, symbol->name_length, symbol->name, global, weak);
}

// Pass 1 counts these symbols and pass 2 stores them behind the ordinary ones: with 10 ordinary
// symbols the first goes to index 10. The number of ordinary symbols must therefore stay fixed
// during pass 2. Formats other than TEV have none.
void code_add_mapping_symbol(uint32_t name_offset) {
    if (!tev()) return;
    if (asm_state.pass == 1 || !out.file) {
        if (asm_state.pass == 1) out.info.mapping_symbol_count++;
        return;
    }
    if (out.mapping_written >= out.info.mapping_symbol_count) phase_error("mapping symbols");
    code_area *a = current();
    write_tev_symbol(asm_state.object_symbol_count + out.mapping_written++, name_offset,
                     TEVSYM_DEFINED | (asm_state.quill ? uint32_t(TEVSYM_QUILL) : 0u), asm_state.location,
                     a ? a->name_offset : 0);
}

// ---- Final writes.

void code_flush_area() {
    if (!out.file || !out.area_open) return;
    // Cleared first, so a second call for the same area does nothing.
    out.area_open = 0;
    if (aout_source() && !tev()) return;  // segments are written whole at the end
    while (out.byte_fill & 3) out.bytes[out.byte_fill++] = 0;
    flush_byte_buffer(out.byte_fill);
    if (!tev()) return;
    flush_relocation_buffer();
    // The next area starts behind the relocations; an area that added no bytes or relocations
    // leaves the end where it was.
    if (out.relocation_position > out.areas_end) out.areas_end = out.relocation_position;
    std::fseek(out.file, out.areas_end, SEEK_SET);
}

void code_write_areas() {
    if (!out.file) return;
    if (tev()) {
        write_tev_obj_head();
        return;
    }
    if (aout_source()) {
        long at = AOUT_HEADER_SIZE;
        for (int seg = 0; seg < 2; seg++) {
            std::vector<uint8_t> &bytes = out.segment_bytes[seg];
            // Padded to the rounded size stated in the header, so the data starts where the header
            // says the text ends.
            bytes.resize(round4(uint32_t(bytes.size())), 0);
            write_at(at, bytes.data(), bytes.size());
            at += long(out.aout_sizes[seg]);
        }
    } else {
        out.text_relocation_size = out.data_relocation_size = 0;
        for (auto &a : out.areas) {
            // These areas have no bytes in the file, and their relocations are left out of the
            // sizes.
            if (a->attributes & AREA_ATTR_NOINIT) continue;
            uint32_t &size = (a->attributes & AREA_ATTR_CODE) ? out.text_relocation_size : out.data_relocation_size;
            size += uint32_t(RELOCATION_SIZE) * a->relocation_count;
        }
    }
    long at = AOUT_HEADER_SIZE + long(out.aout_sizes[0] + out.aout_sizes[1]);
    write_at(at, out.text_relocations.data(), out.text_relocations.size());
    // Continues at the position write_at left, right behind the text relocations, or at their
    // start if there are none.
    write_here(out.data_relocations.data(), out.data_relocations.size());
    out.areas_end = at + long(out.text_relocations.size() + out.data_relocations.size());
    write_aout_header();
}

// Needs the final areas_end from code_write_areas, and sets strings_start for
// code_dumpstringtable.
void code_write_symbols() {
    if (!out.file) return;
    out.symbols_start = out.areas_end;
    write_at(out.symbols_start, out.symbols.data(), out.symbols.size());
    out.strings_start = out.symbols_start + long(out.symbols.size());
}

void code_dumpstringtable() {
    if (!out.file) return;
    write_at(out.strings_start, out.strings.data(), out.strings.size());
    // Both start equal, which leaves the identification empty for formats that do not have one.
    out.ident_start = out.ident_end = out.strings_start + long(out.strings.size());
    if (!tev()) return;
    char text[DIAG_TEXT_MAX];
    code_identification_text(text, sizeof text);
    size_t length = std::strlen(text);
    write_here(text, length);
    // Fills up to a multiple of 4: a text of 45 characters gets 3 zeros and takes 48 bytes.
    write_zeros(round4(uint32_t(length)) - length);
    out.ident_end = out.ident_start + long(round4(uint32_t(length)));
}

void code_identification_text(char *buffer, size_t size) {
    if (diag_format(buffer, size, "code_dumpstringtable_f1", "ZEL TEV", " Macro Assembler", "2.50 (ZEL Ltd OVK2.51)",
                    "", 0) <= 0 &&
        size)
        buffer[0] = 0;
}

void code_dumpheader() {
    if (out.file && tev()) write_tev_directory(1);
}

// The order is fixed, because each step sets the file position from which the next one starts, and
// the directory needs all of them. Without an open object it does nothing.
void code_finish_object() {
    if (!out.file) return;
    code_flush_area();
    code_write_areas();
    code_write_symbols();
    code_dumpstringtable();
    code_dumpheader();
    // Until this is set code_close_output deletes the file, so a run that stops early leaves no
    // partial object.
    out.finished = 1;
}

void code_remove_object_file(const char *path) {
    // Only a regular file is ours to delete: an object written to a device
    // such as /dev/null must survive a failed run.
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(path);
}

void code_close_output(int remove) {
    if (out.file) {
        FILE *file = out.file;
        // Cleared before closing, so a call that comes back here, for instance during the error
        // report, finds nothing open.
        out.file = nullptr;
        // Flushing first brings out errors of data still in the buffer; ferror also covers writes
        // whose results were not looked at.
        bool failed = std::fflush(file) != 0 || std::ferror(file);
        // fclose stands first in the expression so that it runs even after an earlier failure.
        failed = std::fclose(file) != 0 || failed;
        // Deleted only after it is closed. The path stays set, as the report below still names the
        // file.
        if (remove || failed || !out.finished) code_remove_object_file(out.path.c_str());
        out.area_open = 0;
        if (failed) report_error(DIAG_ERROR, "errors_CodeError", out.path.c_str());
    }
    // Done even when no file was open, so the memory images of a run do not carry over.
    out.symbols.clear();
    out.strings.clear();
    out.segment_bytes[0].clear();
    out.segment_bytes[1].clear();
    out.text_relocations.clear();
    out.data_relocations.clear();
}
