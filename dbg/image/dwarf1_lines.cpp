/*
 * Answers line and address queries for one file entry from its DWARF 1 row arrays, reached through
 * the Dwarf1_LineOps table. Each query takes the table from the entry's line_data and allows for
 * its being null. Rows are scanned from the front, and a row's code runs up to the address of the
 * next row. Neighbouring rows of the same line count as statements 1, 2 and so on, and both lookup
 * directions must count them alike.
 */
#include "dbg/image/dwarf1_lines.h"

#include "dbg/target/dbg_errors.h"
#include "dbg/target/dbg_types.h"

const LineTableOps Dwarf1_LineOps = {Dwarf1_AddressToLine, Dwarf1_LineToAddress, Dwarf1_ForEachLineRange,
                                     Dwarf1_HoldsLine, Dwarf1_CoversAddress};

namespace {
const Dwarf1LineTable *table_of(const FileEntry *entry) {
    return static_cast<const Dwarf1LineTable *>(entry->line_data);
}
}  // namespace

int Dwarf1_AddressToLine(ProcessorState *, FileEntry *entry, uint32_t address, int, LinePosition *out,
                         uint32_t *out_range) {
    const Dwarf1LineTable *t = table_of(entry);
    if (!t || address < t->base || address >= t->high) return ErrMess_Lost;
    uint32_t statement = 0;
    // The last row has no successor to end it, so it serves only as the end of the row before.
    for (uint32_t i = 0; i + 1 < t->rows; i++) {
        statement = i > 0 && t->lines[i] == t->lines[i - 1] ? statement + 1 : 1;
        if (t->addresses[i] <= address && address < t->addresses[i + 1]) {
            out->file = entry;
            out->line = t->lines[i];
            out->statement = uint16_t(statement);
            out->column = t->columns[i];
            if (out_range) out_range[0] = t->addresses[i], out_range[1] = t->addresses[i + 1];
            return 0;
        }
    }
    return ErrMess_Lost;
}

int Dwarf1_LineToAddress(ProcessorState *, FileEntry *entry, const LinePosition *position, uint32_t *out_address) {
    *out_address = 0;
    const Dwarf1LineTable *t = table_of(entry);
    const uint32_t line = position->line;
    if (!t || line < t->smallest || line >= t->largest_plus_1) return ErrMess_LineNotFound;
    // A column of 0 or 1 asks for none.
    const uint32_t column = position->column > 1 ? position->column : 0;
    // A given statement wins over a column. With neither, the first statement is meant; 0 is left
    // only when the column is to decide.
    const uint32_t wanted = position->statement == 0 && column == 0 ? 1 : position->statement;
    uint32_t statement = 0;
    for (uint32_t i = 0; i < t->rows; i++) {
        statement = i > 0 && t->lines[i] == t->lines[i - 1] ? statement + 1 : 1;
        if (t->lines[i] != line) continue;
        bool match;
        if (wanted) {
            match = statement == wanted;
        } else {
            const bool last_of_line = i + 1 == t->rows || t->lines[i + 1] != line;
            // A row without a column matches whatever column was asked. With columns 5 and 20 on
            // one line, column 12 picks the first row, 25 the second, and 3 finds none.
            match = t->columns[i] == 0 || (column >= t->columns[i] && (last_of_line || column < t->columns[i + 1]));
        }
        if (match) {
            *out_address = t->addresses[i];
            return 0;
        }
    }
    return ErrMess_LineNotFound;
}

void Dwarf1_ForEachLineRange(ProcessorState *, FileEntry *entry, uint32_t first, uint32_t last,
                             void (*fn)(void *, uint32_t, uint32_t, const uint32_t *), void *arg) {
    const Dwarf1LineTable *t = table_of(entry);
    if (!t) return;
    bool started = false;
    // The table's end closes the range unless a row beyond the last wanted line closes it sooner.
    uint32_t first_found = 0, last_found = 0, range[2] = {0, t->high};
    for (uint32_t i = 0; i < t->rows; i++) {
        if (!started) {
            if (t->lines[i] < first) continue;
            if (t->lines[i] > last) break;
            started = true;
            first_found = last_found = t->lines[i];
            range[0] = t->addresses[i];
        }
        if (t->lines[i] > last) {
            range[1] = t->addresses[i];
            break;
        }
        last_found = t->lines[i];
    }
    if (started) fn(arg, first_found, last_found, range);
}

int Dwarf1_HoldsLine(ProcessorState *, FileEntry *entry, uint32_t line) {
    const Dwarf1LineTable *t = table_of(entry);
    return line == 0 || (t && int32_t(t->smallest) <= int32_t(line) && int32_t(line) < int32_t(t->largest_plus_1));
}

int Dwarf1_CoversAddress(ProcessorState *, FileEntry *entry, uint32_t address) {
    const Dwarf1LineTable *t = table_of(entry);
    return t && address >= t->base && address < t->high;
}
