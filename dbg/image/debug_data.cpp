/*
 * Supplies the debug-data readers with bounded decoding of a section's bytes, errors that end a
 * read, and frame-base tables kept on an image. DebugCursor reads numbers and texts, and a read
 * that would pass the end throws through Dbg_DebugBadItem instead of returning. FrameBaseSteps
 * packs the step bytes that Dbg_FrameBaseNodeAt unpacks, so a change to the form of a step must be
 * made in both. Tables are copied into image memory and linked at the front of range_tables, so
 * the newest is searched first.
 */
#include "dbg/image/debug_data.h"

#include <cstring>

#include "dbg/target/toolbox.h"
#include "runtime/byteorder.h"

void Dbg_DebugFail(int code) { throw DebugReadError{code}; }

void Dbg_DebugBadItem(uint32_t offset, const char *section) {
    Dbg_NoteBadDebugItem(int(offset), section);
    throw DebugReadError{ErrMess_BadDbgDataItem};
}

uint16_t DebugCursor::u16() { return zel::load_u16(take(2), big); }
uint32_t DebugCursor::u32() { return zel::load_u32(take(4), big); }

// Each byte carries seven bits, lowest group first, and its top bit says that another follows: AC
// 02 gives 0x2C + (2 << 7) = 300.
uint32_t DebugCursor::uleb() {
    uint32_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const uint8_t b = u8();
        // Groups from bit 32 up are still consumed but dropped; shifting a 32-bit value that far
        // would be undefined.
        if (shift < 32) v |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
}

int32_t DebugCursor::sleb() {
    uint32_t v = 0;
    unsigned shift = 0;
    uint8_t b;
    do {
        b = u8();
        if (shift < 32) v |= uint32_t(b & 0x7F) << shift;
        shift += 7;
    } while (b & 0x80);
    // Bit 0x40 of the last byte is the sign and fills the bits above it: 7E gives 0x7E with shift
    // 7, then 0xFFFFFFFE, which is -2.
    if (shift < 32 && (b & 0x40)) v |= ~0u << shift;
    return int32_t(v);
}

const char *DebugCursor::cstring(uint32_t *length) {
    // The search stops at the section's end, so a text without its NUL is a bad item. The result
    // points into the section's bytes and lives only as long as they do.
    const void *end = left() ? std::memchr(here(), 0, left()) : nullptr;
    if (!end) bad();
    const char *text = reinterpret_cast<const char *>(here());
    const uint32_t n = uint32_t(static_cast<const uint8_t *>(end) - here());
    pos += n + 1;
    if (length) *length = n;
    return text;
}

bool Dbg_TargetIsBig(ProcessorState *state) { return state->root->byte_order == ByteOrder_Big; }

int Dbg_ReadSection(FILE *file, const DebugSectionRef *section, std::vector<uint8_t> &out) {
    // Checked before the resize, so a length that is refused is never allocated.
    if (int r = Dbg_CheckInFile(file, section->offset, section->length)) return r;
    out.resize(section->length);
    return Dbg_ReadAt(file, long(section->offset), section->length, out.data());
}

const DebugSectionRef *Dbg_FindSection(const DebugSectionRef *list, const char *name) {
    for (; list; list = list->next)
        if (list->name && std::strcmp(list->name, name) == 0) return list;
    return nullptr;
}

void Dbg_LoadBanner(ProcessorState *state, int *warning) {
    if (*warning == 0) {
        const ImageRecord *image = state->agent->current_image;
        Dbg_HostPrintf(state,
                       "Problems when loading image '%s'.\nDebugging may be impaired because of the following "
                       "reason(s):\n-------------------------------------------------------------\n",
                       image ? image->name : "");
    }
    *warning = ErrMess_DbgTable_Corrupt;
}

void Dbg_NoteUnitLanguage(DebugReadContext *context, uint32_t low, uint32_t high, int32_t language) {
    if (context->entry >= low && context->entry < high) context->language = language;
    context->languages |= 1u << (uint32_t(language) % 32);
}

uint32_t Dbg_FrameBaseField(const FrameBaseTable *table, int index) {
    switch (index) {
    case 0: return table->step_bytes;
    case 1: return table->start;
    case 2: return table->fixed_address;
    case 3: return table->length;
    default: return uint32_t(table->start_value);
    }
}

int Dbg_AddFrameBaseTable(ImageRecord *image, const uint32_t header[5], const uint8_t *steps, uint32_t step_bytes) {
    // The record's own step bytes are the spare room after the steps.
    auto *table = static_cast<FrameBaseTable *>(Dbg_ImageAllocZero(image, sizeof(FrameBaseTable) + step_bytes));
    auto *node = static_cast<RangeTableNode *>(Dbg_ImageAlloc(image, sizeof(RangeTableNode)));
    // Nothing is linked until both allocations have succeeded, so a failure leaves the image's
    // list as it was.
    if (!table || !node) return ErrMess_OutOfStore;
    *table = {step_bytes, header[1], header[2], header[3], int32_t(header[4]), 13, {}};
    if (step_bytes) std::memcpy(table->steps, steps, step_bytes);
    *node = {image->range_tables, nullptr, table};
    image->range_tables = node;
    return 0;
}

int Dbg_FrameBaseAt(const ImageRecord *image, uint32_t pc, int32_t *value) {
    return Dbg_FrameBaseNodeAt(image, pc, value) ? 0 : ErrMess_NotFound;
}

const RangeTableNode *Dbg_FrameBaseNodeAt(const ImageRecord *image, uint32_t pc, int32_t *value) {
    if (!image) return nullptr;
    for (const RangeTableNode *n = image->range_tables; n; n = n->next) {
        const FrameBaseTable *t = n->table;
        // One unsigned test covers both ends: with start 0x1000 and length 0x20, pc 0x0FFF wraps
        // to 0xFFFFFFFF and is passed over.
        if (pc - t->start >= t->length) continue;
        uint32_t address = t->start;
        int32_t v = t->start_value;
        const uint8_t *s = t->steps, *end = s + t->step_bytes;
        while (s + 2 <= end) {
            uint32_t advance;
            int32_t change;
            if (s[0] == 0 && s[1] == 0) {
                // A long step cut off by the end of the table stops the walk, and the value
                // reached so far is the answer.
                if (s + 6 > end) break;
                uint16_t a;
                int16_t c;
                std::memcpy(&a, s + 2, 2);
                std::memcpy(&c, s + 4, 2);
                advance = a, change = c;
                s += 6;
            } else {
                advance = s[0], change = int8_t(s[1]);
                s += 2;
            }
            // A step takes effect at the address it arrives at. From start 0x100 and value 4,
            // steps {4, 8} and {8, -8} give 12 at pc 0x106: the first reaches 0x104, the second
            // would reach 0x10C.
            if (address + advance > pc) break;
            address += advance;
            v += change;
        }
        *value = v;
        return n;
    }
    return nullptr;
}

bool FrameBaseSteps::add(uint32_t advance, int32_t change) {
    // {0, 0} would read as the start of a long step; such a step changes nothing.
    if (advance == 0 && change == 0) return true;
    // Two bytes suffice here; advance 4 with change 200 is too wide for the signed byte and takes
    // the six-byte form.
    if (advance < 256 && change >= -127 && change <= 127) {
        bytes.push_back(uint8_t(advance));
        bytes.push_back(uint8_t(int8_t(change)));
        return true;
    }
    if (advance < 65536 && change >= -32767 && change <= 32767) {
        const uint16_t a = uint16_t(advance);
        const int16_t c = int16_t(change);
        uint8_t b[6] = {0, 0};
        // Stored in the host's byte order, as Dbg_FrameBaseNodeAt copies them back; memcpy is
        // needed because steps have no alignment.
        std::memcpy(b + 2, &a, 2);
        std::memcpy(b + 4, &c, 2);
        bytes.insert(bytes.end(), b, b + 6);
        return true;
    }
    return false;
}
