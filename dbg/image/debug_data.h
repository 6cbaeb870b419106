// What the debug-data readers share: a cursor bounded by its section, the
// error that ends a read, the load banner and the frame-base tables.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "dbg/target/dbg_errors.h"
#include "dbg/image/images.h"

// Ends a read: caught at the reader's entry, which answers code. A bad
// item (4152) has its section offset and section name noted first.
struct DebugReadError {
    int code;
};
[[noreturn]] void Dbg_DebugFail(int code);
[[noreturn]] void Dbg_DebugBadItem(uint32_t offset, const char *section);

// Reads numbers in the target's byte order from one section's bytes; any
// read past the end is a bad item at the position reached.
struct DebugCursor {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t pos = 0;
    bool big = false;
    const char *section = "";

    DebugCursor() = default;
    DebugCursor(const uint8_t *d, uint32_t n, bool big_endian, const char *name)
        : data(d), size(n), big(big_endian), section(name) {}

    uint32_t left() const { return pos < size ? size - pos : 0; }
    bool at_end() const { return pos >= size; }
    [[noreturn]] void bad() const { Dbg_DebugBadItem(pos, section); }
    void need(uint32_t n) const {
        if (n > left()) bad();
    }
    const uint8_t *here() const { return data + pos; }
    void skip(uint32_t n) {
        need(n);
        pos += n;
    }
    const uint8_t *take(uint32_t n) {
        need(n);
        const uint8_t *p = data + pos;
        pos += n;
        return p;
    }
    uint8_t u8() { return *take(1); }
    uint16_t u16();
    uint32_t u32();
    uint32_t uleb();
    int32_t sleb();
    // A NUL-terminated text in place; its length without the NUL.
    const char *cstring(uint32_t *length = nullptr);
};

bool Dbg_TargetIsBig(ProcessorState *state);

// A whole section read from the file; 4149/4150 from the read.
int Dbg_ReadSection(FILE *file, const DebugSectionRef *section, std::vector<uint8_t> &out);
const DebugSectionRef *Dbg_FindSection(const DebugSectionRef *list, const char *name);

// Prints the load banner when *warning is 0, then makes it 4126.
void Dbg_LoadBanner(ProcessorState *state, int *warning);
// Sets bit (language mod 32) of languages, and language when entry lies in [low, high).
void Dbg_NoteUnitLanguage(DebugReadContext *context, uint32_t low, uint32_t high, int32_t language);

// Frame-base tables (FrameBaseTable, images.h) on an image's range_tables.
// A table of the given header {step bytes, start, fixed address, length,
// value} with room for its steps, put first on the list; 4101 when memory
// runs out. Its owner is set when the image's description is completed.
int Dbg_AddFrameBaseTable(ImageRecord *image, const uint32_t header[5], const uint8_t *steps, uint32_t step_bytes);
// The frame-base value at pc from the table that covers it; 0 when one covers it.
int Dbg_FrameBaseAt(const ImageRecord *image, uint32_t pc, int32_t *value);
// The same, with the list node of the table; null when none covers pc.
const RangeTableNode *Dbg_FrameBaseNodeAt(const ImageRecord *image, uint32_t pc, int32_t *value);
// A header word by its index in the order above.
uint32_t Dbg_FrameBaseField(const FrameBaseTable *table, int index);

// Builds the step bytes of one table: short {advance, change} or long {0, 0, u16, i16}.
struct FrameBaseSteps {
    std::vector<uint8_t> bytes;
    // false when the step fits neither form.
    bool add(uint32_t advance, int32_t change);
};
