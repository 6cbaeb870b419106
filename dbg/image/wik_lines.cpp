/*
 * Answers questions about source lines and code addresses from a file entry's line_data, without
 * caching anything between calls. The operations are collected in Wik_LineOps, which the reader
 * hangs on a file entry along with its lines. They step through the fragments with each_fragment,
 * use the fragment header to pass over those that cannot match, and decode rows with
 * Wik_ForEachRow only when the header is not enough. No bounds are checked here, so the data must
 * have been checked and put in host order beforehand.
 */
#include "dbg/image/wik_lines.h"

#include "dbg/target/dbg_errors.h"
#include "dbg/target/dbg_types.h"

// The initialiser is positional, so the order must follow the members of LineTableOps.
const LineTableOps Wik_LineOps = {Wik_AddressToLine, Wik_LineToAddress, Wik_ForEachLineRange, Wik_HoldsLine,
                                  Wik_CoversAddress};

namespace {

// Calls fn(fragment) for each fragment of the entry; true when fn stops.
template <class Fn>
bool each_fragment(const FileEntry *entry, Fn &&fn) {
    const auto *data = static_cast<const uint8_t *>(entry->line_data);
    // A file without fragments has no line data and simply yields nothing.
    if (!data) return false;
    uint16_t count;
    std::memcpy(&count, data + 2, 2);
    const uint8_t *f = data + 4;
    for (uint32_t i = 0; i < count; i++) {
        if (fn(f)) return true;
        // The stored size leaves out the padding: a fragment of 26 bytes is followed by the next
        // one at 28.
        f += (Wik_HostWord(f) + 3) & ~3u;
    }
    return false;
}

uint32_t first_line(const uint8_t *f) { return Wik_HostWord(f + 4); }
uint32_t last_line(const uint8_t *f) { return Wik_HostWord(f + 8); }
uint32_t code_start(const uint8_t *f) { return Wik_HostWord(f + 12); }
uint32_t code_end(const uint8_t *f) { return Wik_HostWord(f + 12) + Wik_HostWord(f + 16); }

}  // namespace

int Wik_AddressToLine(ProcessorState *, FileEntry *entry, uint32_t address, int exact, LinePosition *out,
                      uint32_t *out_range) {
    // This error stands unless a row, or the nearest line below, is found.
    int answer = ErrMess_Lost;
    each_fragment(entry, [&](const uint8_t *f) {
        if (address < code_start(f) || address >= code_end(f)) return false;
        Wik_ForEachRow(f, entry->table_version, [&](const WikRow &r) {
            if (address < r.start || address >= r.end) return false;
            out->file = entry;
            out->line = r.line;
            out->statement = r.statement;
            out->column = r.column;
            if (out_range) out_range[0] = r.start, out_range[1] = r.end;
            answer = 0;
            return true;
        });
        return true;
    });
    if (answer == 0 || exact || !entry->line_data) return answer;
    // The nearest line: before the next fragment above, else after the last one.
    bool above = false;
    uint32_t line = 0;
    each_fragment(entry, [&](const uint8_t *f) {
        line = last_line(f) + 1;
        if (code_start(f) > address) {
            line = first_line(f) - 1;
            above = true;
        }
        return above;
    });
    // out_range is left untouched for a nearest line, as no row stands behind the answer.
    out->file = entry;
    out->line = line;
    out->statement = 1;
    out->column = 0;
    return 0;
}

int Wik_LineToAddress(ProcessorState *, FileEntry *entry, const LinePosition *position, uint32_t *out_address) {
    *out_address = 0;
    // Columns 0 and 1 both mean that no column is asked for, and then the statement number selects
    // the row.
    const uint32_t line = position->line, column = position->column > 1 ? position->column : 0;
    const uint32_t statement = position->statement ? position->statement : 1;
    if (column && entry->table_version < 3) return ErrMess_DbgTableVersion;
    int answer = ErrMess_LineNotFound;
    each_fragment(entry, [&](const uint8_t *f) {
        if (line < first_line(f) || line > last_line(f)) return false;
        // With a column: the row of the line whose span [its column, the
        // next row's larger column) holds it.
        bool pending = false;
        uint32_t pending_column = 0;
        Wik_ForEachRow(f, entry->table_version, [&](const WikRow &r) {
            if (column) {
                if (pending) {
                    // With rows of the line at columns 1, 5 and 9 and column 6 wanted, the row at
                    // 5 replaces the one at 1, and the row at 9 ends the search with the address
                    // of 5.
                    if (r.line == line && r.column > pending_column && column >= r.column) pending = false;
                    else return answer = 0, true;
                }
                if (r.line == line && r.column <= column) {
                    pending = true;
                    pending_column = r.column;
                    *out_address = r.start;
                }
                return false;
            }
            if (r.line != line || r.statement != statement) return false;
            *out_address = r.start;
            answer = 0;
            return true;
        });
        // The candidate was the last row of the fragment, so no later row confirmed it.
        if (pending) answer = 0;
        return true;
    });
    if (answer) *out_address = 0;
    return answer;
}

void Wik_ForEachLineRange(ProcessorState *, FileEntry *entry, uint32_t first, uint32_t last,
                          void (*fn)(void *, uint32_t, uint32_t, const uint32_t *), void *arg) {
    each_fragment(entry, [&](const uint8_t *f) {
        if (last_line(f) < first || first_line(f) > last) return false;
        // A fragment wholly inside the wanted lines is reported from its header, without decoding
        // rows.
        if (first_line(f) >= first && last_line(f) <= last) {
            const uint32_t range[2] = {code_start(f), code_end(f)};
            fn(arg, first_line(f), last_line(f), range);
            return false;
        }
        bool started = false;
        uint32_t found_first = 0, found_last = 0, range[2] = {0, 0};
        Wik_ForEachRow(f, entry->table_version, [&](const WikRow &r) {
            if (r.line < first) return false;
            if (r.line > last) return started;
            if (!started) found_first = r.line, range[0] = r.start, started = true;
            found_last = r.line;
            range[1] = r.end;
            return false;
        });
        if (started) fn(arg, found_first, found_last, range);
        return false;
    });
}

int Wik_HoldsLine(ProcessorState *, FileEntry *entry, uint32_t line) {
    if (line == 0) return 1;
    return each_fragment(entry, [&](const uint8_t *f) { return line >= first_line(f) && line <= last_line(f); });
}

int Wik_CoversAddress(ProcessorState *, FileEntry *entry, uint32_t address) {
    return each_fragment(entry, [&](const uint8_t *f) { return address >= code_start(f) && address < code_end(f); });
}
