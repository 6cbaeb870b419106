/*
 * Reads DWARF 2 line programs and answers line and address queries from them.
 * Dwarf2_ReadLinePrograms walks the programs of a section; one that a unit names has its header
 * decoded, its opcodes cut into sequences hung on the units' file entries, and its selected
 * included files linked to the first unit's list. The queries walk the list in an entry's
 * line_data and either run the opcodes again or search rows cached at the first address lookup.
 * The cut has to come before included_files, since running the opcodes is what marks files as
 * used.
 */
#include "dbg/image/dwarf2_lines.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dbg/target/dbg_types.h"
#include "dbg/image/debug_data.h"
#include "runtime/byteorder.h"
#include "runtime/fname.h"

// The compile-unit reader passes this table to Dwarf_BeginUnit, and included_files copies a unit's
// ops to the entries of its included files.
const LineTableOps Dwarf2_LineOps = {Dwarf2_AddressToLine, Dwarf2_LineToAddress, Dwarf2_ForEachLineRange,
                                     Dwarf2_HoldsLine, Dwarf2_CoversAddress};

namespace {

// Tests for a plausible header at an offset: a four-byte length, then the version. Six bytes must
// fit before anything is loaded, and the 64-bit offset keeps the sum from wrapping.
bool version_at(const uint8_t *data, uint32_t size, bool big, uint64_t at) {
    if (at + 6 > size) return false;
    const uint16_t v = zel::load_u16(data + at + 4, big);
    if (v == 2 || v == 3) return true;
    // Later versions, whose units are passed over: the bytes of a newer
    // header read a few bytes on can look like one, but not with a length
    // that fits the section.
    return (v == 4 || v == 5) && at + 4 + zel::load_u32(data + at, big) <= size;
}

void reset(Dwarf2LineState &s, const Dwarf2LineProgram *p) {
    s = {};
    s.file = p->file_count >= 1 ? &p->files[1] : nullptr;
    s.line = 1;
    s.is_stmt = p->default_is_stmt != 0;
}

// Interprets [begin, end) of a program; row answers true to stop. Opcodes
// that run past end are a bad item (thrown by the cursor).
template <class Row>
bool run(const Dwarf2LineProgram *p, uint32_t begin, uint32_t end, Dwarf2LineState &s, Row &&row,
         uint32_t *stopped_at = nullptr) {
    DebugCursor c(p->section, end, p->big, ".debug_line");
    c.pos = begin;
    reset(s, p);
    const uint32_t unit = p->minimum_instruction_length;
    auto stop = [&] {
        if (stopped_at) *stopped_at = c.pos;
        return true;
    };
    while (!c.at_end()) {
        const uint8_t op = c.u8();
        // Tested before the standard opcodes, so with a small opcode_base the numbers from there
        // up are special opcodes too.
        if (op >= p->opcode_base) {
            // A special opcode moves address and line together and makes a row. With opcode_base
            // 10, line_base -3 and line_range 12, opcode 75 gives adjusted 65: the address grows
            // by 65 / 12 = 5 units and the line by -3 + 65 % 12 = 2. header refuses a line_range
            // of 0, which would divide by zero here.
            const uint32_t adjusted = op - p->opcode_base;
            s.address += (adjusted / p->line_range) * unit;
            s.line += uint32_t(int32_t(p->line_base) + int32_t(adjusted % p->line_range));
            if (row(s)) return stop();
            s.basic_block = 0;
            continue;
        }
        switch (op) {
        case 0: {
            // An extended opcode carries its own length, so the jump to next passes over unknown
            // ones and over operand bytes left unread.
            const uint32_t length = c.uleb();
            c.need(length);
            const uint32_t next = c.pos + length;
            if (length == 0) break;
            const uint8_t sub = c.u8();
            if (sub == 1) {
                s.end_sequence = 1;
                // The cursor moves on before the row is handed out: stop reports c.pos, and the
                // next sequence has to begin after this opcode.
                c.pos = next;
                if (row(s)) return stop();
                reset(s, p);
            } else if (sub == 2 && length >= 5) {
                s.address = c.u32();
            }
            c.pos = next;
            break;
        }
        case 1:
            if (row(s)) return stop();
            s.basic_block = 0;
            break;
        case 2: s.address += c.uleb() * unit; break;
        case 3: s.line += uint32_t(c.sleb()); break;
        case 4: {
            const uint32_t f = c.uleb();
            // An index outside the table gives a null file, which users of the rows must expect.
            // The used mark is what included_files goes by.
            s.file = f >= 1 && f <= p->file_count ? &p->files[f] : nullptr;
            if (s.file) s.file->used = 1;
            break;
        }
        case 5: s.column = c.uleb(); break;
        case 6: s.is_stmt = !s.is_stmt; break;
        case 7: s.basic_block = 1; break;
        // The address step of special opcode 255 without its row or line step: with opcode_base 10
        // and line_range 12 that is 245 / 12 = 20 units.
        case 8: s.address += ((255u - p->opcode_base) / p->line_range) * unit; break;
        case 9: s.address += c.u16(); break;
        default:
            // Other standard opcodes are passed over by their declared operand count. op is below
            // opcode_base here, so op - 1 stays inside the opcode_base - 1 lengths.
            for (uint32_t i = 0; i < p->standard_opcode_lengths[op - 1]; i++) c.uleb();
        }
    }
    return false;
}

const Dwarf2Sequence *sequences(FileEntry *entry) { return static_cast<const Dwarf2Sequence *>(entry->line_data); }

// The file-table element whose list holds the entry.
const Dwarf2LineFile *element_of(const Dwarf2LineProgram *p, const FileEntry *entry) {
    // Several file entries can share one sequence list, so this match tells a query which rows
    // belong to its own file.
    for (uint32_t i = 1; i <= p->file_count; i++)
        for (const FileEntryLink *l = p->files[i].entries; l; l = l->next)
            if (l->entry == entry) return &p->files[i];
    return nullptr;
}

// The statement ordinal of rows: 1 at a change of line, one more for each
// further is_stmt row of the same line.
struct StatementCount {
    const Dwarf2LineFile *file = nullptr;
    uint32_t line = 0;
    uint32_t ordinal = 0;
    bool any = false;
    uint32_t next(const Dwarf2LineState &s) {
        if (!any || s.line != line || s.file != file) ordinal = 1;
        else if (s.is_stmt) ordinal++;
        any = true;
        line = s.line;
        file = s.file;
        return ordinal;
    }
};

// Uses the host's file-name routines first; when parsing or unparsing fails, the parts are joined
// with a slash.
std::string joined_name(const char *directory, const char *name) {
    char buffer[260];
    zel::fname_parts parts;
    if (zel::fname_parse(directory, "", &parts) == 0 &&
        zel::fname_unparse(&parts, zel::FNAME_STYLE_HOST | zel::FNAME_AS_DIRECTORY, buffer, sizeof buffer) >= 0)
        return std::string(buffer) + name;
    std::string d = directory;
    if (!d.empty() && d.back() != '/') d += '/';
    return d + name;
}

// Holds what the steps of one section's walk share. read_all finds the programs, program handles
// one of them, and header, collect and included_files are its stages in that order.
struct ProgramReader {
    // Warnings of the walk: what was passed over and where.
    void skipped(uint32_t at, const char *why) {
        Dbg_LoadBanner(state, warning);
        Dbg_HostPrintf(state, "WARNING: Line program at 0x%lx %s\n", static_cast<unsigned long>(at), why);
    }

    ProcessorState *state;
    ImageRecord *image;
    const uint8_t *data;
    uint32_t size;
    bool big;
    int *warning;

    // The header of the program at `at` ending at `end`; null when it is
    // to be passed over.
    Dwarf2LineProgram *header(uint32_t at, uint32_t end, uint32_t *first_opcode) {
        DebugCursor c(data, end, big, ".debug_line");
        c.pos = at + 6;
        const uint32_t header_length = c.u32();
        // Summed in 64 bits, as a huge header_length would wrap in 32 and slip past the check
        // against end.
        const uint64_t opcodes = uint64_t(c.pos) + header_length;
        auto *p = static_cast<Dwarf2LineProgram *>(Dbg_ImageAllocZero(image, sizeof(Dwarf2LineProgram)));
        if (!p) Dbg_DebugFail(ErrMess_OutOfStore);
        p->image = image;
        p->section = data;
        p->section_size = size;
        p->big = big;
        p->minimum_instruction_length = c.u8();
        p->default_is_stmt = c.u8();
        p->line_base = int8_t(c.u8());
        p->line_range = c.u8();
        p->opcode_base = c.u8();
        // Any of these would break decoding later: opcodes outside the program, a division by zero
        // in run, or a length count of 0 - 1.
        if (opcodes > end || p->line_range == 0 || p->opcode_base == 0) return nullptr;
        p->standard_opcode_lengths = c.take(p->opcode_base - 1u);
        // Count, then collect.
        const uint32_t directories_at = c.pos;
        // An empty string ends each of the two lists, so its length n serves as the loop
        // condition.
        uint32_t directories = 0, files = 0, n;
        while (c.cstring(&n), n) directories++;
        const uint32_t files_at = c.pos;
        while (c.cstring(&n), n) {
            c.uleb(), c.uleb(), c.uleb();
            files++;
        }
        p->directory_count = directories;
        p->file_count = files;
        p->directories = static_cast<const char **>(Dbg_ImageAllocZero(image, (directories + 1) * sizeof(char *)));
        p->files = static_cast<Dwarf2LineFile *>(Dbg_ImageAllocZero(image, (files + 1) * sizeof(Dwarf2LineFile)));
        if (!p->directories || !p->files) Dbg_DebugFail(ErrMess_OutOfStore);
        c.pos = directories_at;
        for (uint32_t i = 1; i <= directories; i++) p->directories[i] = c.cstring();
        c.pos = files_at;
        for (uint32_t i = 1; i <= files; i++) {
            const uint32_t name_at = c.pos;
            Dwarf2LineFile &f = p->files[i];
            f.name = c.cstring();
            f.directory = c.uleb();
            c.uleb(), c.uleb();
            if (f.directory > directories) {
                Dbg_LoadBanner(state, warning);
                Dbg_HostPrintf(state,
                               "WARNING: Directory index entry for file '%s' at position 0x%lx out of range (set to "
                               "zero)\n",
                               f.name, static_cast<unsigned long>(name_at));
                // Index 0 makes included_files use the bare name.
                f.directory = 0;
            }
        }
        *first_opcode = uint32_t(opcodes);
        return p;
    }

    FileEntryLink *link(FileEntry *entry, FileEntryLink *next) {
        auto *l = static_cast<FileEntryLink *>(Dbg_ImageAlloc(image, sizeof(FileEntryLink)));
        if (!l) Dbg_DebugFail(ErrMess_OutOfStore);
        *l = {next, entry};
        return l;
    }

    // Cuts [first_opcode, end) into sequences, each appended to every entry
    // of element 1. Opcodes past the end leave the sequences found so far.
    void collect(Dwarf2LineProgram *p, uint32_t first_opcode, uint32_t end) {
        // A tail is the place where the next node of one entry's list goes. An entry may already
        // hold sequences of an earlier program, so the search runs from line_data to the first
        // null; line_data must be null or such a list by now.
        std::vector<Dwarf2Sequence **> tails;
        for (FileEntryLink *l = p->files[1].entries; l; l = l->next) {
            auto **tail = reinterpret_cast<Dwarf2Sequence **>(&l->entry->line_data);
            while (*tail) tail = &(*tail)->next;
            tails.push_back(tail);
        }
        Dwarf2LineState s;
        for (uint32_t begin = first_opcode; begin < end;) {
            Dwarf2Sequence q{};
            bool open = false;
            uint32_t rows = 0;
            // Takes the sequence's bounds from its rows and stops at the end_sequence row, whose
            // address becomes the exclusive high. That row's line still counts for the smallest
            // and largest line.
            auto row = [&](const Dwarf2LineState &r) {
                rows++;
                if (!open) {
                    q.low = r.address;
                    q.first_line = r.line;
                    q.first_column = r.column;
                    q.smallest_line = q.largest_line = r.line;
                    open = true;
                }
                if (r.line < q.smallest_line) q.smallest_line = r.line;
                if (r.line > q.largest_line) q.largest_line = r.line;
                if (r.end_sequence) q.high = r.address;
                return r.end_sequence != 0;
            };
            uint32_t stopped = end;
            // False means the opcodes ran out before an end_sequence row: the rows since begin
            // have no known high address and are dropped.
            if (!run(p, begin, end, s, row, &stopped)) return;  // no further end_sequence
            q.begin = begin;
            q.end = stopped;
            q.program = p;
            q.index = static_cast<Dwarf2RowIndex *>(Dbg_ImageAllocZero(image, sizeof(Dwarf2RowIndex)));
            if (!q.index) Dbg_DebugFail(ErrMess_OutOfStore);
            q.index->count = rows - 1;  // the end_sequence row is left out
            for (Dwarf2Sequence **&tail : tails) {
                // Each entry needs a node of its own because next differs between the lists, while
                // the copied index pointer lets them share one decoding.
                auto *copy = static_cast<Dwarf2Sequence *>(Dbg_ImageAlloc(image, sizeof(Dwarf2Sequence)));
                if (!copy) Dbg_DebugFail(ErrMess_OutOfStore);
                *copy = q;
                *tail = copy;
                tail = &copy->next;
            }
            begin = stopped;
        }
    }

    // Included files the run selected get entries sharing the first unit's lines.
    void included_files(Dwarf2LineProgram *p) {
        const FileEntryLink *first_link = p->files[1].entries;
        if (!first_link) return;
        const FileEntry *unit = first_link->entry;
        for (uint32_t i = 2; i <= p->file_count; i++) {
            Dwarf2LineFile &f = p->files[i];
            if (!f.used) continue;
            const std::string name = f.directory ? joined_name(p->directories[f.directory], f.name) : f.name;
            FileEntry *e = Dbg_FindFileEntry(image, name.c_str(), 0, 1);
            if (!e) Dbg_DebugFail(ErrMess_OutOfStore);
            e->table_version = unit->table_version;
            e->flags = unit->flags;
            e->language = unit->language;
            e->compile_scope = unit->compile_scope;
            e->ops = unit->ops;
            // The list itself is shared, not copied; element_of later tells this entry's rows from
            // those of the other files.
            e->line_data = unit->line_data;
            f.entries = link(e, f.entries);
        }
    }

    void read_all(const std::vector<Dwarf2LineUnit> &units) {
        for (uint32_t at = 0; at < size;) {
            DebugCursor c(data, size, big, ".debug_line");
            c.pos = at;
            if (c.left() < 6) break;  // padding
            const uint32_t unit_length = c.u32();
            const uint16_t version = c.u16();
            const uint64_t end = uint64_t(at) + 4 + unit_length;
            if (version == 2 || version == 3) {
                // With its end outside the section, the program gives no usable place for the next
                // one either, so the walk ends.
                if (end > size) return skipped(at, "runs past the end of '.debug_line'");
                program(at, uint32_t(end), units);
            } else if (std::any_of(units.begin(), units.end(),
                                   [&](const Dwarf2LineUnit &u) { return u.statement_list == at; })) {
                skipped(at, "of another version skipped");
            }
            uint32_t next;
            if (!Dwarf2_NextUnitOffset(data, size, big, at, unit_length, &next))
                return skipped(at, "is not followed by another one");
            // next lies at least four bytes past at, as the length field itself is counted, so the
            // loop ends even when lengths are 0.
            at = next;
        }
    }

    void program(uint32_t at, uint32_t end, const std::vector<Dwarf2LineUnit> &units) {
        bool used = false;
        for (const Dwarf2LineUnit &u : units) used = used || u.statement_list == at;
        if (!used) return;
        uint32_t first_opcode = 0;
        Dwarf2LineProgram *p = nullptr;
        try {
            p = header(at, end, &first_opcode);
        } catch (const DebugReadError &e) {
            // A bad item becomes a warning; other errors, such as running out of store, go on to
            // the caller.
            if (e.code != ErrMess_BadDbgDataItem) throw;
        }
        if (!p || p->file_count == 0) return skipped(at, "has a bad header: skipped");
        // link puts an entry in front of the list, so going through the units backwards leaves it
        // in unit order. Its first entry is the one that included_files and the address lookup
        // take.
        for (auto u = units.rbegin(); u != units.rend(); ++u)
            if (u->statement_list == at && u->entry) p->files[1].entries = link(u->entry, p->files[1].entries);
        try {
            collect(p, first_opcode, end);
        } catch (const DebugReadError &e) {
            if (e.code != ErrMess_BadDbgDataItem) throw;
            // Sequences cut before the bad opcode stay on the entries, and included_files still
            // runs for the files marked so far.
            skipped(at, "runs past its end");
        }
        included_files(p);
    }
};

}  // namespace

bool Dwarf2_NextUnitOffset(const uint8_t *data, uint32_t size, bool big, uint32_t at, uint32_t unit_length,
                           uint32_t *next) {
    // For at 0 and unit_length 53, plain is 57 and rounded 60. A header at 60 wins, then one at
    // 57; with neither, the walk is finished if 60 reaches the end of the section.
    const uint64_t plain = uint64_t(at) + 4 + unit_length, rounded = (plain + 3) & ~uint64_t(3);
    if (version_at(data, size, big, rounded)) *next = uint32_t(rounded);
    else if (version_at(data, size, big, plain)) *next = uint32_t(plain);
    else if (rounded >= size) *next = size;
    else return false;
    return true;
}

int Dwarf2_ReadLinePrograms(ProcessorState *state, FILE *file, ImageRecord *image, const DebugSectionRef *section,
                            const std::vector<Dwarf2LineUnit> &units, int *warning) {
    if (int r = Dbg_CheckInFile(file, section->offset, section->length)) return r;
    // Image memory, because the programs keep pointing into these bytes after the call.
    auto *data = static_cast<uint8_t *>(Dbg_ImageAlloc(image, section->length ? section->length : 1));
    if (!data) return ErrMess_OutOfStore;
    if (int r = Dbg_ReadAt(file, long(section->offset), section->length, data)) return r;
    ProgramReader reader{state, image, data, section->length, Dbg_TargetIsBig(state), warning};
    try {
        reader.read_all(units);
    } catch (const DebugReadError &e) {
        return e.code;
    }
    return 0;
}

int Dwarf2_RunLineProgram(const Dwarf2Sequence *q, Dwarf2LineState *state, Dwarf2RowFn fn, void *arg) {
    // A nonzero answer from fn stops the run and makes the result 1. A bad opcode ends it with 0,
    // just as reaching the end does.
    try {
        return run(q->program, q->begin, q->end, *state, [&](const Dwarf2LineState &r) { return fn(arg, &r) != 0; });
    } catch (const DebugReadError &) {
        return 0;
    }
}

namespace {

// The sequence's rows, decoded once: lookups are binary searches. The
// count is known from the cut into sequences.
const Dwarf2RowIndex *row_index(const Dwarf2Sequence *q) {
    Dwarf2RowIndex *index = q->index;
    // Non-null rows mark the index as decoded. If the allocation fails they stay null, the address
    // lookup passes the sequence over and a later one tries again.
    if (index->rows) return index;
    auto *out = static_cast<Dwarf2Row *>(Dbg_ImageAlloc(q->program->image, (index->count + 1) * sizeof(Dwarf2Row)));
    if (!out) return index;
    uint32_t n = 0;
    Dwarf2LineState s;
    StatementCount count;
    try {
        run(q->program, q->begin, q->end, s, [&](const Dwarf2LineState &r) {
            const uint32_t ordinal = count.next(r);
            if (!r.end_sequence && n < index->count)
                out[n++] = {r.address, r.line, uint16_t(r.column), uint16_t(ordinal), r.file};
            return false;
        });
    } catch (const DebugReadError &) {}
    index->count = n;
    index->rows = out;
    return index;
}

}  // namespace

int Dwarf2_AddressToLine(ProcessorState *, FileEntry *entry, uint32_t address, int, LinePosition *out,
                         uint32_t *out_range) {
    for (const Dwarf2Sequence *q = sequences(entry); q; q = q->next) {
        if (address < q->low || address >= q->high) continue;
        const Dwarf2RowIndex *index = row_index(q);
        if (!index->rows) continue;
        // The last row not beyond the address, and the row that follows it.
        const Dwarf2Row *begin = index->rows, *end = index->rows + index->count;
        // Finds the first row beyond the address. For rows at 0x100, 0x104, 0x104 and 0x10A,
        // address 0x106 keeps the second 0x104 row and the range 0x104 to 0x10A. The search relies
        // on addresses that do not fall within a sequence.
        const Dwarf2Row *after =
            std::upper_bound(begin, end, address, [](uint32_t a, const Dwarf2Row &r) { return a < r.address; });
        if (after == begin) continue;
        const Dwarf2Row &kept = after[-1];
        out->line = kept.line;
        out->statement = kept.statement;
        out->column = kept.column;
        out->file = entry;
        // The row may come from an included file, so the answer names that file's first entry
        // instead of the one asked about.
        if (kept.file && kept.file->entries) out->file = kept.file->entries->entry;
        if (out_range) out_range[0] = kept.address, out_range[1] = after == end ? q->high : after->address;
        return 0;
    }
    return ErrMess_Lost;
}

int Dwarf2_LineToAddress(ProcessorState *, FileEntry *entry, const LinePosition *position, uint32_t *out_address) {
    *out_address = 0;
    const Dwarf2Sequence *first = sequences(entry);
    if (!first) return ErrMess_LineNotFound;
    const Dwarf2LineFile *element = element_of(first->program, entry);
    // Columns 0 and 1 mean that no column is asked for, and statement 0 means the first.
    const uint32_t line = position->line, column = position->column > 1 ? position->column : 0;
    const uint32_t statement = position->statement ? position->statement : 1;
    for (const Dwarf2Sequence *q = first; q; q = q->next) {
        if (line < q->smallest_line || line > q->largest_line) continue;
        Dwarf2LineState s;
        StatementCount count;
        bool found = false;
        uint32_t address = 0;
        run(q->program, q->begin, q->end, s, [&](const Dwarf2LineState &r) {
            if (r.end_sequence) return false;
            // Counted before the file and line tests, since a row of another line or file is what
            // restarts the ordinal.
            const uint32_t ordinal = count.next(r);
            if (r.file != element || r.line != line) return false;
            if (column) {
                // The last such row in program order wins: with columns 5, 12 and 20, column 14
                // gives the row at 12.
                if (r.column <= column) address = r.address, found = true;
                return false;
            }
            if (ordinal == statement) return address = r.address, found = true;
            return false;
        });
        if (found) {
            *out_address = address;
            return 0;
        }
    }
    return ErrMess_LineNotFound;
}

void Dwarf2_ForEachLineRange(ProcessorState *, FileEntry *entry, uint32_t first, uint32_t last,
                             void (*fn)(void *, uint32_t, uint32_t, const uint32_t *), void *arg) {
    const Dwarf2Sequence *q0 = sequences(entry);
    if (!q0) return;
    const Dwarf2LineFile *element = element_of(q0->program, entry);
    for (const Dwarf2Sequence *q = q0; q; q = q->next) {
        if (q->largest_line < first || q->smallest_line > last) continue;
        Dwarf2LineState s;
        bool started = false, pending_end = false;
        uint32_t first_found = 0, last_found = 0, range[2] = {0, 0};
        run(q->program, q->begin, q->end, s, [&](const Dwarf2LineState &r) {
            // Comes before the filters below, so that a row of another file or the end_sequence
            // row can close the range.
            if (pending_end) range[1] = r.address, pending_end = false;  // the code of the last row ends here
            if (r.end_sequence || r.file != element) return false;
            if (r.line < first || r.line > last) return false;
            if (!started) first_found = r.line, range[0] = r.address, started = true;
            last_found = r.line;
            pending_end = true;
            return false;
        });
        if (started) fn(arg, first_found, last_found, range);
    }
}

// Goes by the span of lines over all files of a sequence, so a line without a row of its own can
// still get 1.
int Dwarf2_HoldsLine(ProcessorState *, FileEntry *entry, uint32_t line) {
    if (line == 0) return 1;
    for (const Dwarf2Sequence *q = sequences(entry); q; q = q->next)
        if (line >= q->smallest_line && line <= q->largest_line) return 1;
    return 0;
}

int Dwarf2_CoversAddress(ProcessorState *, FileEntry *entry, uint32_t address) {
    for (const Dwarf2Sequence *q = sequences(entry); q; q = q->next)
        if (address >= q->low && address < q->high) return 1;
    return 0;
}
