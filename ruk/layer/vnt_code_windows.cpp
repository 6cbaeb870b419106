// Source, disassembly and execution windows: source files with their
// instructions interleaved below opened lines, instructions from an address
// through a small read cache, the execution content that shows the
// processor's position as either, and the marks of all three.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/source_files.h"
#include "dbg/image/symbols.h"
#include "dbg/run/breakpoints.h"
#include "dbg/run/lookups.h"
#include "dbg/run/memory.h"
#include "dbg/target/procmod.h"
#include "dbg/module/modules.h"
#include "ruk/layer/vnt_value_kinds.h"

namespace vnt {

// Assigning a new CodeData to content->data destroys the former one, so this destructor is what
// closes the old source file when create_source or create_disass replaces the data.
CodeData::~CodeData() { release_file(); }

void CodeData::release_file() {
    // A release needs both the owner and the handle. The handle is cleared afterwards, so a second
    // call, such as the destructor after an explicit release, does nothing.
    if (handle && owner) Dbg_ReleaseSourceFile(owner, handle);
    handle = nullptr;
}

CodeData *code_data(VntContent *content) {
    // The cast yields null for a content without data and for one whose data is of another type,
    // so callers test the result instead of checking the window kind first.
    return content ? dynamic_cast<CodeData *>(content->data.get()) : nullptr;
}

Interleave *interleave(VntView *view) { return view ? dynamic_cast<Interleave *>(view->data.get()) : nullptr; }

namespace {

ImageRecord *current_image(Session &s) { return Dbg_CurrentImage(s.toolbox); }

// --- Source lines and their instructions -------------------------------

struct RangeSum {
    uint32_t start = 0, end = 0;
    bool found = false;
};

// Callback for Dbg_ForEachLineRange. It keeps the first range reported and ignores later ones, so
// a line whose code lies in several pieces is shown with its first piece.
void take_range(void *argument, uint32_t, uint32_t, const uint32_t *range) {
    auto *sum = static_cast<RangeSum *>(argument);
    if (!sum->found) {
        sum->start = range[0];
        sum->end = range[1];
        sum->found = true;
    }
}

// The code of one source line: its address range, when it has one.
bool line_code(Session &s, const CodeData &d, uint32_t line, uint32_t *start, uint32_t *end) {
    RangeSum sum;
    Dbg_ForEachLineRange(s.toolbox, current_image(s), d.file.c_str(), line, line, take_range, &sum);
    // An empty or inverted range counts as no code. The outputs are then left untouched.
    if (!sum.found || sum.end <= sum.start) return false;
    *start = sum.start;
    *end = sum.end;
    return true;
}

// Counts the instruction lines of every opened line again.
void recount(Session &s, const CodeData &d, Interleave &il) {
    il.lines.clear();
    il.added = 0;
    ImageRecord *image = current_image(s);
    // An unknown or zero line count gives 0 here, so no line is expanded. Ranges may reach past
    // the end of the file, for instance after it shrank, and are cut at this line without being
    // changed themselves.
    const uint32_t last_line = d.content && d.content->line_count > 0 ? uint32_t(d.content->line_count) : 0;
    for (const auto &[first, last] : il.ranges) {
        const uint32_t stop = std::min(last, last_line);
        for (uint32_t line = first; line <= stop; ++line) {
            uint32_t start = 0, end = 0;
            // A line inside an opened range that has no code gets no entry and stays an ordinary
            // source line.
            if (!line_code(s, d, line, &start, &end)) continue;
            const int32_t n = Dbg_InstructionCount(image, start, end);
            if (n <= 0) continue;
            il.lines.push_back({line, start, end, n, il.added});
            il.added += n;
        }
    }
}

// The window line of a source line.
int32_t source_window_line(const Interleave *il, uint32_t line) {
    if (!il || il->lines.empty()) return int32_t(line);
    auto it = std::lower_bound(il->lines.begin(), il->lines.end(), line,
                               [](const OpenLine &o, uint32_t l) { return o.line < l; });
    return int32_t(line) + (it == il->lines.end() ? il->added : it->before);
}

// The source line and sub-line (0 the line itself, k its k-th instruction)
// of a window line; the opened line's entry, when it is one.
const OpenLine *decode_line(const Interleave *il, int32_t n, uint32_t *line, int32_t *sub) {
    *sub = 0;
    // The inverse of source_window_line. With nothing opened, window lines and source lines are
    // the same numbers.
    if (!il || il->lines.empty()) {
        *line = uint32_t(n);
        return nullptr;
    }
    // The last opened line whose own window line is at or above n.
    auto it = std::upper_bound(il->lines.begin(), il->lines.end(), n, [](int32_t v, const OpenLine &o) {
        return v < int32_t(o.line) + o.before;
    });
    if (it == il->lines.begin()) {
        *line = uint32_t(n);
        return nullptr;
    }
    const OpenLine &o = *(it - 1);
    const int32_t base = int32_t(o.line) + o.before;
    if (n - base <= o.count) {
        *line = o.line;
        *sub = n - base;
        return &o;
    }
    *line = uint32_t(n - o.before - o.count);
    return nullptr;
}

// k counts from 1, so k = 1 is the range's start. The step goes through instruction numbers and
// not through a fixed size, since the image decides how long each instruction is.
uint32_t instruction_address(Session &s, const OpenLine &o, int32_t k) {
    ImageRecord *image = current_image(s);
    return Dbg_InstructionToAddress(image, Dbg_AddressToInstruction(image, o.start) + k - 1);
}

// --- Disassembly numbering ---------------------------------------------

uint32_t disass_address(Session &s, const Interleave *il, int32_t n) {
    const int mode = il ? il->size_mode : 0;
    if (mode == 2 || mode == 4) return uint32_t(n - 1) * uint32_t(mode);
    return Dbg_InstructionToAddress(current_image(s), n - 1);
}

int32_t disass_line(Session &s, const Interleave *il, uint32_t address) {
    const int mode = il ? il->size_mode : 0;
    if (mode == 2 || mode == 4) return int32_t(address / uint32_t(mode)) + 1;
    return Dbg_AddressToInstruction(current_image(s), address) + 1;
}

// The disassembly text of one instruction, its first character a blank.
int disassemble(Session &s, ProcessorState *p, uint32_t address, int size, const uint8_t *bytes, std::string *out,
                int *out_size) {
    char text[256];
    text[0] = 0;
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    int length = 0;
    // On failure the code is returned untranslated and out keeps its former text, because the
    // callers turn some codes into a line of text and translate the rest.
    if (int r = Dbg_DisassembleLine(p, address, size, bytes, current_image(s), nullptr, &b, &length)) return r;
    out->assign(text);
    if (!out->empty()) (*out)[0] = ' ';
    if (out_size) *out_size = length;
    return 0;
}

// The result has 10 characters, the two of the prefix and eight digits. source_fill counts on that
// width when it reckons the room for names.
std::string hex_name(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8lx", static_cast<unsigned long>(address));
    return text;
}

// --- Marks ---------------------------------------------------------------

struct BreakMarks {
    Session *s;
    VntView *view;
    CodeData *d;
    bool source;
};

int mark_breakpoint(ProcessorState *owner, const BreakPointPublic *bp, void *argument) {
    auto &m = *static_cast<BreakMarks *>(argument);
    Session &s = *m.s;
    VntWindow *record = m.view->window;
    int32_t line = 0, sub = 0;
    // The run-to-line point is not the user's.
    if (s.code && s.code->temporary_mark && bp->position.address == s.code->temporary_address) return 0;
    // Source breakpoints in a source window are placed by file and line, without an address
    // lookup. The two names are tried in both orders, and a breakpoint whose file matches in
    // neither gets no mark here.
    if (m.source && bp->position.kind == BreakPos_Source) {
        const char *file = bp->position.source.file;
        if (!file ||
            (!Dbg_SourceNameMatches(file, m.d->file.c_str()) && !Dbg_SourceNameMatches(m.d->file.c_str(), file)))
            return 0;
        line = source_window_line(interleave(m.view), bp->position.source.line);
    } else {
        // Other cases go by address. A source breakpoint shown in a disassembly window is first
        // resolved to one, and gets no mark when that fails. code_address_line also sets sub when
        // the address falls on an instruction below an opened source line.
        uint32_t address = bp->position.address;
        if (bp->position.kind == BreakPos_Source) {
            SourcePosition at = bp->position.source;
            if (Dbg_PositionToAddress(s.toolbox, &at, &address)) return 0;
        }
        line = code_address_line(s, m.view, address, &sub);
    }
    // A breakpoint of another processor is marked apart.
    const int32_t state = owner == content_processor(s, m.view->content) ? VntMark_Break : VntMark_OtherBreak;
    if (line > 0 && (record->line_count < 0 || line <= record->line_count)) add_mark(s, record, state, line, sub);
    return 0;
}

// Up to 32 instructions of target memory.
struct ReadCache {
    ProcessorState *p = nullptr;
    uint32_t base = 0, length = 0;
    uint8_t bytes[128] = {};
    int failure = 0;

    int read(uint32_t address, uint8_t *out, uint32_t n) {
        // The ends are compared in 64 bits, since address + n could wrap to a small number near
        // the top of the address space and pass for cached memory.
        if (length == 0 || address < base || uint64_t(address) + n > uint64_t(base) + length) {
            base = address;
            length = sizeof bytes;
            // Reads 128 bytes from the wanted address onwards, as lines are filled in rising
            // order. A fill of 32 consecutive 4-byte instructions thus costs one target read.
            failure = Dbg_ReadBytes(p, bytes, address, length, QEVAccess_Word);
            if (failure) {
                // The end of readable memory may be near: the one instruction alone.
                length = n;
                failure = Dbg_ReadBytes(p, bytes, address, n, n == 4 ? QEVAccess_Word : QEVAccess_Halfword);
                if (failure) {
                    // An empty length keeps the failed bytes from being served, so the next call
                    // reads the target again.
                    length = 0;
                    return failure;
                }
            }
        }
        std::memcpy(out, bytes + (address - base), n);
        return 0;
    }
};

// --- The source kind ------------------------------------------------------

int source_create(VntContent *content, int32_t argument, const char *title) {
    Session &s = *session();
    if (title && *title) return source_found(s, create_source(s, content, title, 0, 1, 1, 1), title);
    return create_source(s, content, nullptr, uint32_t(argument), 0, 0, 0);
}

int source_attach(VntView *view) {
    Session &s = *session();
    CodeData *d = code_data(view->content);
    // Each attachment starts with a fresh Interleave, so a view attached again has no opened
    // lines. It must exist before rebuild_marks, which places marks through it.
    view->data = std::make_unique<Interleave>();
    VntWindow *record = view->window;
    record->line_count = view->content->line_count;
    if (d && !d->path.empty()) record->title = d->path;
    const int32_t argument = record->argument;
    view->first_line = argument > 0 && argument <= record->line_count ? argument : 1;
    rebuild_marks(s, view);
    return 0;
}

int code_detach(VntView *view) {
    // Detaching can happen without a session or a window, in which case there are no marks to free
    // through them.
    if (Session *s = session(); s && view->window) free_marks(*s, view->window);
    view->data.reset();
    return 0;
}

// n is the position within the filled lines, not a window line. The bits are packed 32 to a word,
// so position 40 is bit 8 of word 1, and the bitmap grows as needed.
void set_kind_bit(Interleave &il, int32_t n, bool instruction) {
    const size_t word = size_t(n) / 32;
    if (il.kinds.size() <= word) il.kinds.resize(word + 1, 0);
    if (instruction) il.kinds[word] |= 1u << (n % 32);
    else il.kinds[word] &= ~(1u << (n % 32));
}

bool kind_bit(const Interleave &il, int32_t n) {
    const size_t word = size_t(n) / 32;
    // Positions beyond the bitmap read as source lines, so a bitmap that is too short needs no
    // special handling.
    return word < il.kinds.size() && (il.kinds[word] >> (n % 32) & 1u);
}

// Strips the line end a source line was read with.
size_t without_line_end(const char *text, size_t n) {
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return n;
}

size_t digits(uint32_t v) {
    size_t n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

// Works in two passes: the first finds from the lengths alone how many lines fit the record's
// buffers, the second reads and appends them. Lines finished before a failure stay counted in
// filled and *count, so a nonzero result can still come with usable lines.
int source_fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    VntWindow *record = view->window;
    CodeData *d = code_data(view->content);
    Interleave *il = interleave(view);
    const int32_t wanted = *count;
    *count = 0;
    record->filled = 0;
    // Without an open file nothing can be filled, and only the warning left by create_source is
    // passed on. The exchange clears it, so it is reported once.
    if (!d || !il || !d->handle) return d ? std::exchange(d->pending_warning, 0) : 0;
    if (first < 1) first = 1;
    const int32_t total = record->line_count;
    // How many lines fit both buffers.
    size_t name_room = record->names.start ? size_t(record->names.end - record->names.start) : 0;
    size_t value_room = size_t(record->values.end - record->values.start);
    const bool names = record->names.start != nullptr;
    int32_t fit = 0;
    int answer = 0;
    for (int32_t n = first; fit < wanted && (total < 0 || n <= total); ++n, ++fit) {
        uint32_t line = 0;
        int32_t sub = 0;
        const OpenLine *o = decode_line(il, n, &line, &sub);
        size_t name_n, value_n;
        if (o && sub > 0) {
            name_n = 10;
            value_n = 64;  // a disassembly line is never longer
        } else {
            uint32_t length = 0;
            // A length that cannot be had counts as 0 here. The error is not lost: the second pass
            // reads the same line and handles its result.
            if (Dbg_SourceLineLength(d->owner, d->handle, line, &length)) length = 0;
            name_n = digits(line);
            value_n = length;
        }
        if ((names && name_n + 1 > name_room) || value_n + 1 > value_room) {
            answer = WErrMess_Truncated;
            break;
        }
        if (names) name_room -= name_n + 1;
        value_room -= value_n + 1;
    }
    // The file stays pinned for the whole loop. Every early end below is a break and not a return,
    // so that the unpin after the loop is always reached.
    Dbg_PinSourceFile(d->owner, d->handle);
    // The cache lives for one fill only. Memory changed between two fills is therefore read
    // afresh.
    ReadCache cache;
    cache.p = content_processor(s, view->content);
    int failure = 0, changed = 0;
    int32_t done = 0;
    std::vector<char> buffer(SourceLineMax + 2);
    std::string text;
    for (int32_t i = 0; i < fit; ++i) {
        const int32_t n = first + i;
        uint32_t line = 0;
        int32_t sub = 0;
        const OpenLine *o = decode_line(il, n, &line, &sub);
        int r = 0;
        if (o && sub > 0) {
            const uint32_t address = instruction_address(s, *o, sub);
            ImageRecord *image = current_image(s);
            const int size = image ? Dbg_AreaAtAddress(image, address).size : 4;
            uint8_t bytes[4] = {};
            r = cache.read(address, bytes, uint32_t(size));
            if (r == 0) r = disassemble(s, cache.p, address, size, bytes, &text, nullptr);
            // These two results become the text of the line itself, so one such address does not
            // end the fill. Any other failure stops it, with the lines before it kept.
            if (r == 5 || r == ErrMess_BadStack) text = error_line(s.toolbox, r), r = 0;
            if (r) {
                failure = translate(r);
                break;
            }
            if (!append_pair(record, hex_name(address), text.data(), text.size())) {
                answer = WErrMess_Truncated;
                break;
            }
        } else {
            SourceLineRecord read{buffer.data(), uint32_t(buffer.size()), 0};
            r = Dbg_ReadSourceLine(d->owner, d->handle, line, &read);
            SourceFileInfo info{};
            // A file that changed may already have been indexed again by the read.
            if (r && r != ErrMess_FileNewerThanImage && Dbg_SourceFileInfo(d->owner, d->handle, &info) == 0 &&
                int32_t(info.line_count) != view->content->line_count)
                r = ErrMess_FileNewerThanImage;
            if (r == ErrMess_FileNewerThanImage) {
                if (Dbg_SourceFileInfo(d->owner, d->handle, &info) == 0) {
                    // The views learn of it from the answer; no update from inside a fill.
                    view->content->line_count = int32_t(info.line_count);
                    // recount cuts the opened ranges at the content's line count, so the new count
                    // has to be stored first. The other views share the content and need the same
                    // correction, or their window lines would no longer match their sources.
                    recount(s, *d, *il);
                    for (VntView *v = view->content->views; v; v = v->next)
                        if (Interleave *other = interleave(v)) {
                            if (other != il) recount(s, *d, *other);
                            v->window->line_count = view->content->line_count + other->added;
                        }
                }
                changed = WErrMess_FileNewerThanImage;
                // The line may no longer exist in the shorter file, which ends the fill. Otherwise
                // it is read once more, and the following turns decode their window lines with the
                // fresh counts.
                if (line > uint32_t(std::max(0, view->content->line_count))) break;
                r = Dbg_ReadSourceLine(d->owner, d->handle, line, &read);
            }
            if (r) {
                failure = translate(r);
                break;
            }
            if (!append_pair(record, std::to_string(line), read.buffer, without_line_end(read.buffer, read.length))) {
                answer = WErrMess_Truncated;
                break;
            }
        }
        // The bit is indexed by i, so bit 0 belongs to the top line of this fill. source_scroll
        // relies on that when it moves the bitmap.
        set_kind_bit(*il, i, o && sub > 0);
        ++done;
    }
    Dbg_UnpinSourceFile(d->owner, d->handle);
    record->filled = done;
    record->first_filled = first;
    *count = done;
    uint32_t first_source = 0;
    // first_sub remembers whether the top line is a source line (0) or which instruction below an
    // opened line it is.
    decode_line(il, first, &first_source, &il->first_sub);
    view->first_line = first;
    // A failure outranks a changed file, which outranks truncation. The pending warning is taken
    // only when nothing else is reported, so it waits for a later fill instead of being lost.
    if (failure) return failure;
    if (changed) return changed;
    if (answer) return answer;
    return std::exchange(d->pending_warning, 0);
}

// Shifts the line-kind bitmap by n lines towards the start.
void shift_kinds(Interleave &il, int32_t n) {
    std::vector<uint32_t> shifted(il.kinds.size(), 0);
    const int32_t bits = int32_t(il.kinds.size() * 32);
    // With n = 3 the bit of position 5 moves to position 2. The first three bits drop out, and the
    // last three become 0 because the new bitmap starts cleared.
    for (int32_t i = n; i < bits; ++i)
        if (kind_bit(il, i)) shifted[size_t(i - n) / 32] |= 1u << ((i - n) % 32);
    il.kinds = std::move(shifted);
}

int source_scroll(VntView *view, int32_t from_top, int32_t n) {
    Interleave *il = interleave(view);
    if (!il) return 0;
    // Lines leaving at the top move the first line and the bitmap together, so bit 0 still
    // describes the top line. Lines leaving at the bottom only need their bits cleared: of 20
    // filled lines with n = 5, the bits from 15 on go to 0.
    if (from_top) {
        view->first_line += n;
        shift_kinds(*il, n);
    } else {
        const int32_t kept = std::max(0, view->window->filled - n);
        const int32_t bits = int32_t(il->kinds.size() * 32);
        for (int32_t i = kept; i < bits; ++i) set_kind_bit(*il, i, false);
    }
    return 0;
}

// Merges [first, last] into the opened ranges, or cuts it out of them.
void change_ranges(Interleave &il, uint32_t first, uint32_t last, bool open) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    if (open) {
        for (const auto &r : il.ranges) {
            // Ranges that merely touch are joined too. Opening 6 to 9 with 3 to 5 and 10 to 12
            // present grows the range first to 3 to 9, then to 3 to 12. One pass is enough because
            // the stored ranges are sorted and do not touch each other.
            if (r.second + 1 < first || last + 1 < r.first) {
                out.push_back(r);
            } else {
                first = std::min(first, r.first);
                last = std::max(last, r.second);
            }
        }
        out.push_back({first, last});
        std::sort(out.begin(), out.end());
    } else {
        for (const auto &r : il.ranges) {
            if (r.second < first || last < r.first) {
                out.push_back(r);
                continue;
            }
            // A cut inside a range leaves a piece on each side: taking 5 to 7 out of 3 to 10 keeps
            // 3 to 4 and 8 to 10. The order is preserved, so this branch needs no sort.
            if (r.first < first) out.push_back({r.first, first - 1});
            if (last < r.second) out.push_back({last + 1, r.second});
        }
    }
    il.ranges = std::move(out);
}

// word1 is the source line to change, or 0 for the whole file, an odd word3 opens and an even one
// closes, and word2 is a source line to show afterwards. The ranges are only bookkeeping; recount
// turns them into window lines.
int source_format(VntView *view, intptr_t word1, intptr_t word2, intptr_t word3) {
    Session &s = *session();
    CodeData *d = code_data(view->content);
    Interleave *il = interleave(view);
    if (!d || !il) return WErrMess_BadWindowType;
    const int32_t total = view->content->line_count;
    uint32_t first = uint32_t(word1), last = uint32_t(word1);
    if (word1 == 0) {
        first = 1;
        last = total > 0 ? uint32_t(total) : 0;
    }
    // For a file of unknown or zero length, word1 = 0 gives the range 1 to 0, which fails this
    // test and changes nothing.
    if (first >= 1 && last >= first) change_ranges(*il, first, last, word3 % 2 != 0);
    recount(s, *d, *il);
    view->window->line_count = total + il->added;
    // Marks carry window lines, and these have just shifted, so they are rebuilt after the
    // recount. word2 is converted only now for the same reason.
    rebuild_marks(s, view);
    const int32_t show = word2 > 0 ? source_window_line(il, uint32_t(word2)) : 0;
    return view->update ? view->update(view->window, 0, show) : 0;
}

int source_position(VntView *view, const VntLineRef *ref, BreakPosition *out, VntBreakGroup **out_group) {
    Session &s = *session();
    CodeData *d = code_data(view->content);
    Interleave *il = interleave(view);
    if (!d || !il || !d->has_file) return WErrMess_NoSuchLine;
    ProcessorState *p = content_processor(s, view->content);
    if (out_group) *out_group = d->group;
    uint32_t line = 0;
    int32_t sub = 0;
    const OpenLine *o = decode_line(il, ref->line, &line, &sub);
    // An instruction line already has an exact address. A source line goes the longer way below:
    // its procedure is looked up, then its address, and the result is built back from that
    // address.
    if (o && sub > 0) {
        *out = address_position(s, p, instruction_address(s, *o, sub));
        return 0;
    }
    if (line < 1 || (view->content->line_count >= 0 && line > uint32_t(view->content->line_count)))
        return WErrMess_NoSuchLine;
    SourcePosition at{current_image(s), d->file.c_str(), nullptr, line, 1, 1};
    // On a source line sub_line selects the statement. Values below 2 keep statement 1, which the
    // initialiser has set.
    if (ref->sub_line >= 2) at.statement = uint16_t(ref->sub_line);
    const char *procedure = nullptr;
    // The procedure must be filled in before the position is copied into the BreakPosition that
    // Dbg_PositionToAddress gets.
    if (int r = Dbg_PositionToProcedure(p, &at, &procedure)) return translate(r);
    at.procedure = procedure;
    BreakPosition position{BreakPos_Source, 0, at};
    uint32_t address = 0;
    if (int r = Dbg_PositionToAddress(p, &position, &address)) return translate(r);
    *out = address_position(s, p, address);
    return 0;
}

int source_to_object(VntView *view, int32_t source_line, int32_t *out_line) {
    const int32_t total = view->content->line_count;
    if (source_line <= 0 || (total >= 0 && source_line > total)) return WErrMess_NoSuchLine;
    if (out_line) *out_line = source_window_line(interleave(view), uint32_t(source_line));
    return 0;
}

// A program-counter write in an execution window moves its position.
int pc_written(Session &s, VntView *view) {
    for (size_t i = 0; i < s.processors.size(); ++i)
        if (s.processors[i].execution == view->content) {
            // An unforced refresh keeps the present file or disassembly when it still applies and
            // only moves the mark. It returns the new current line, which is handed to the view's
            // update.
            const int32_t line = refresh_execution(s, i, false);
            return view->update ? view->update(view->window, line, 0) : 0;
        }
    return 0;
}

bool is_execution(const VntView *view) { return view->window && view->window->kind == WT_Execution; }

int source_values_changed(VntView *view, const VntValueChange *change) {
    Session &s = *session();
    Interleave *il = interleave(view);
    // Source text does not depend on target memory, so a memory change matters only to the opened
    // lines whose code it overlaps. The ends are exclusive: 4 bytes written at 0x8000 touch a
    // range starting there but not one starting at 0x8004. The first overlap is enough, since the
    // whole view is updated.
    if (change->kind == 1 && il) {
        const uint64_t from = change->address_or_mode, to = from + change->length_or_index;
        for (const OpenLine &o : il->lines)
            if (from < o.end && o.start < to) return view->update ? view->update(view->window, 0, 0) : 0;
        return 0;
    }
    if (change->kind == 0 && change->length_or_index == 15 && is_execution(view)) return pc_written(s, view);
    return 0;
}

// --- The disassembly kind --------------------------------------------------

int disass_create(VntContent *content, int32_t argument, const char *) {
    return create_disass(*session(), content, uint32_t(argument));
}

int disass_attach(VntView *view) {
    Session &s = *session();
    CodeData *d = code_data(view->content);
    auto il = std::make_unique<Interleave>();
    il->size_mode = view->window->processor_kind == VntProc_Ossia ? 4 : 0;
    view->data = std::move(il);
    view->window->line_count = -1;
    // disass_line depends on size_mode, so the mode is chosen and the Interleave installed before
    // the start address is turned into a line.
    const int32_t line = disass_line(s, interleave(view), d ? d->address : 0);
    view->first_line = line;
    view->window->first_filled = line;
    rebuild_marks(s, view);
    return 0;
}

int disass_fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    VntWindow *record = view->window;
    Interleave *il = interleave(view);
    const int32_t wanted = *count;
    *count = 0;
    record->filled = 0;
    if (!il) return WErrMess_BadWindowType;
    if (first < 0) first = 0;
    ProcessorState *p = content_processor(s, view->content);
    ImageRecord *image = current_image(s);
    ReadCache cache;
    cache.p = p;
    int answer = 0;
    int32_t done = 0;
    std::string text;
    for (int32_t i = 0; i < wanted; ++i) {
        const uint32_t address = disass_address(s, il, first + 1 + i);
        const AreaInfo area = image ? Dbg_AreaAtAddress(image, address) : AreaInfo{4, 0, nullptr};
        int size = il->size_mode ? il->size_mode : area.size;
        std::string name;
        // A name is shown only on the instruction where the area begins. If it contains one of
        // these two characters, a label at exactly the same address takes its place. When neither
        // gives a name, the address is printed.
        if (area.name && area.address == address) {
            if (!std::strchr(area.name, '$') && !std::strchr(area.name, '!')) {
                name = area.name;
            } else {
                const AreaInfo label = Dbg_LabelAtAddress(image, address);
                if (label.name && label.address == address) name = label.name;
            }
        }
        if (name.empty()) name = hex_name(address);
        // A 2-byte area's long branch pair reads as one 4-byte instruction.
        if (size == 2 && area.name && area.address == address && std::strncmp(area.name, "$T", 2) == 0) size = 4;
        uint8_t bytes[4] = {};
        int r = cache.read(address, bytes, uint32_t(size));
        if (r == 0) r = disassemble(s, p, address, size, bytes, &text, nullptr);
        if (r == 5 || r == ErrMess_BadStack) {
            text = error_line(s.toolbox, r);
            r = 0;
        }
        if (r) {
            answer = translate(r);
            break;
        }
        if (!append_pair(record, name, text.data(), text.size())) {
            answer = WErrMess_Truncated;
            break;
        }
        ++done;
    }
    record->filled = done;
    record->first_filled = first + 1;
    view->first_line = first + 1;
    *count = done;
    return answer;
}

int disass_format(VntView *view, intptr_t word1, intptr_t, intptr_t word3) {
    Session &s = *session();
    Interleave *il = interleave(view);
    if (!il) return WErrMess_BadWindowType;
    const int32_t line = int32_t(word1) > 0 ? int32_t(word1) : view->first_line;
    const int32_t offset = line - view->first_line;
    // The address must be taken while the old size mode is in force, since the same line number
    // means another address afterwards. The offset keeps the line at its distance from the top.
    const uint32_t address = disass_address(s, il, line);
    // The added 3 keeps the remainder from being negative, so -1 counts as 2. Remainders 0, 1 and
    // 2 select the image's own sizes, 4 bytes and 2 bytes.
    const int m = int(((word3 % 3) + 3) % 3);
    il->size_mode = m == 0 ? 0 : m == 1 ? 4 : 2;
    view->first_line = std::max(1, disass_line(s, il, address) - offset);
    view->window->first_filled = view->first_line;
    rebuild_marks(s, view);
    return view->update ? view->update(view->window, 0, view->first_line + view->window->filled / 2) : 0;
}

int disass_position(VntView *view, const VntLineRef *ref, BreakPosition *out, VntBreakGroup **out_group) {
    Session &s = *session();
    Interleave *il = interleave(view);
    if (!il) return WErrMess_BadWindowType;
    ProcessorState *p = content_processor(s, view->content);
    *out = address_position(s, p, disass_address(s, il, ref->line));
    if (out_group) {
        CodeData *d = code_data(view->content);
        *out_group = d ? d->group : nullptr;
    }
    return 0;
}

int disass_addr_to_line(VntView *view, uint32_t address, int32_t *out_line) {
    if (out_line) *out_line = disass_line(*session(), interleave(view), address);
    return 0;
}

int disass_line_to_addr(VntView *view, int32_t line, uint32_t *out_address) {
    if (out_address) *out_address = disass_address(*session(), interleave(view), line);
    return 0;
}

int disass_indirect(VntView *, int32_t, int32_t) { return WErrMess_NotImplemented; }

int disass_values_changed(VntView *view, const VntValueChange *change) {
    Session &s = *session();
    Interleave *il = interleave(view);
    if (!il) return 0;
    if (change->kind == 1) {
        const uint32_t from = disass_address(s, il, view->first_line);
        // An empty window counts as showing one line, so a change at its start address still
        // causes an update.
        const uint32_t to = disass_address(s, il, view->first_line + std::max(view->window->filled, 1));
        const uint64_t a = change->address_or_mode, b = a + change->length_or_index;
        if (a < to && from < b) {
            // A change of exactly 4 bytes names its line to update; other lengths pass 0 instead
            // of a single line.
            const int32_t line = change->length_or_index == 4 ? disass_line(s, il, uint32_t(a)) : 0;
            return view->update ? view->update(view->window, line, 0) : 0;
        }
        return 0;
    }
    if (!is_execution(view)) return 0;
    // An execution window of this processor kind follows processor entry 1, and does nothing while
    // that entry does not exist.
    if (view->window->processor_kind == VntProc_Ossia && (change->kind == 0 || change->kind == 2)) {
        if (s.processors.size() > 1) {
            const int32_t line = refresh_execution(s, 1, false);
            return view->update ? view->update(view->window, line, 0) : 0;
        }
        return 0;
    }
    if (change->kind == 0 && change->length_or_index == 15) return pc_written(s, view);
    return 0;
}


// Closes every view of a content after its first.
void close_extra_views(VntContent *content) {
    while (content->views && content->views->next) {
        VntView *extra = content->views->next;
        // The window is taken from the view before closing, because the view may be gone when the
        // call returns.
        VntWindow *record = extra->window;
        WFE_CloseWindow(record);
        // The loop ends only when the second view is really gone. If it is still in the list after
        // the call, close_record removes it, as otherwise the same view would be met again and
        // again.
        if (content->views && content->views->next == extra) {
            // The view did not close it: the layer lets it go itself.
            close_record(*session(), record);
        }
    }
}

// Makes the content show a kind and attaches its first view again.
void reattach_first(Session &s, VntContent *content) {
    VntView *first = content->views;
    if (!first) return;
    // The caller sets content->kind and the new data beforehand. The old marks go first, then the
    // ops of the new kind are put in place, and its AttachView builds the view's Interleave, title
    // and line count anew.
    free_marks(s, first->window);
    first->ops = content->kind->ops;
    first->window->filled = 0;
    first->ops->AttachView(first);
    for (VntView *view = first->next; view; view = view->next) {
        view->ops = content->kind->ops;
        view->window->line_count = content->line_count;
    }
}

void mark_position(Session &s, VntContent *content) {
    for (VntView *view = content->views; view; view = view->next) rebuild_marks(s, view);
}

}  // namespace

const VntWindowKind *source_kind() {
    // Starts from the default operations and replaces those that differ, so operations not named
    // here keep their default. The table is built at the first call and lives on, and the kind's
    // address doubles as its identity: other functions compare content->kind with it.
    static const VntWindowOps ops = [] {
        VntWindowOps o = Vnt_DefaultOps;
        o.AttachView = source_attach;
        o.DetachView = code_detach;
        o.FillLines = source_fill;
        o.Scroll = source_scroll;
        o.FormatDisplay = source_format;
        o.LinePosition = source_position;
        o.SourceLineToObjectLine = source_to_object;
        o.ValuesChanged = source_values_changed;
        return o;
    }();
    static const VntWindowKind kind{nullptr,      source_create, Vnt_DefaultDestroy, Vnt_StateNothing, length_refused,
                                    item_refused, item_refused,  1,            &ops};
    return &kind;
}

const VntWindowKind *disass_kind() {
    static const VntWindowOps ops = [] {
        VntWindowOps o = Vnt_DefaultOps;
        o.AttachView = disass_attach;
        o.DetachView = code_detach;
        o.Indirect = disass_indirect;
        o.FillLines = disass_fill;
        o.FormatDisplay = disass_format;
        o.LinePosition = disass_position;
        o.ValuesChanged = disass_values_changed;
        o.AddrToLine = disass_addr_to_line;
        o.LineToAddr = disass_line_to_addr;
        return o;
    }();
    static const VntWindowKind kind{nullptr,      disass_create, Vnt_DefaultDestroy, Vnt_StateUpdate, length_refused,
                                    item_refused, item_refused,  1,            &ops};
    return &kind;
}

const VntWindowKind *code_kind(int32_t type) {
    // Types not handled here give null, so the caller can tell that the type belongs elsewhere.
    switch (type) {
    case WT_Source: return source_kind();
    case WT_Disass: return disass_kind();
    case WT_Paths: return paths_kind();
    case WT_Backtrace:
    case WT_FileNames:
    case WT_Functions:
    case WT_LLSyms: return list_kind(type);
    default: return nullptr;
    }
}

BreakPosition address_position(Session &s, ProcessorState *p, uint32_t address) {
    BreakPosition position{};
    SourcePosition at{};
    // A source position is used only if the lookup also gave a file. The address is stored in
    // either case, so code that compares addresses works with both kinds.
    if (Dbg_AddressToPosition(p ? p : s.current, address, &at) == 0 && at.file) {
        position.kind = BreakPos_Source;
        position.source = at;
    } else {
        position.kind = BreakPos_Address;
    }
    position.address = address;
    return position;
}

// Opens the file for a content, either by name or, when file is null, by the source position of
// address. In the second case line, statement and column are overwritten by what the lookup gives.
int create_source(Session &s, VntContent *content, const char *file, uint32_t address, uint32_t line,
                  uint16_t statement, uint16_t column) {
    auto d = std::make_unique<CodeData>();
    d->content = content;
    ProcessorState *p = content_processor(s, content);
    if (!file) {
        SourcePosition at{};
        if (Dbg_AddressToPosition(p, address, &at) || !at.file) return WErrMess_NoSource;
        d->file = at.file;
        line = at.line;
        statement = at.statement;
        column = at.column;
    } else {
        d->file = file;
        address = 0;
    }
    d->has_file = true;
    d->line = line;
    d->statement = statement;
    d->column = column;
    d->address = address;
    SourceFileRequest request{current_image(s), d->file.c_str()};
    SourceFileInfo info{};
    const int r = Dbg_OpenSourceFile(s.toolbox, &request, &info);
    // A file newer than the image is still opened and shown; the warning is kept for a fill to
    // report. Other errors return before the content is touched, so it keeps its former data.
    if (r && r != ErrMess_FileNewerThanImage) return translate(r);
    d->handle = info.handle;
    d->owner = s.toolbox;
    d->path = info.path ? info.path : d->file;
    d->pending_warning = r ? WErrMess_FileNewerThanImage : 0;
    content->line_count = int32_t(info.line_count);
    content->title = d->path;
    // Done last, because it destroys the former CodeData and releases its file. Pointers obtained
    // earlier from code_data are invalid from here on.
    content->data = std::move(d);
    return 0;
}

int source_found(Session &s, int code, const std::string &file) {
    // Other codes, success included, pass unchanged. Only a file that was not found gets the
    // search text as its detail.
    if (code != ErrMess_FileNotFound) return code;
    return record_detail(Dbg_SourceSearchText(current_image(s), file.c_str()), code);
}

int create_disass(Session &, VntContent *content, uint32_t address) {
    auto d = std::make_unique<CodeData>();
    d->content = content;
    d->address = address;
    // A disassembly has no last line, and -1 tells the line checks not to apply an upper limit.
    content->line_count = -1;
    content->data = std::move(d);
    return 0;
}

// Returns 0 when the address is not in this window. Opened source lines are tried first because
// they lead to the exact instruction; otherwise the address's source line is used, provided it
// belongs to this file.
int32_t code_address_line(Session &s, VntView *view, uint32_t address, int32_t *sub_line) {
    *sub_line = 0;
    Interleave *il = interleave(view);
    CodeData *d = code_data(view->content);
    if (!il || !d) return 0;
    if (view->content->kind == disass_kind()) return disass_line(s, il, address);
    for (const OpenLine &o : il->lines)
        if (address >= o.start && address < o.end) {
            const int32_t k = Dbg_InstructionCount(current_image(s), o.start, address) + 1;
            *sub_line = k;
            return int32_t(o.line) + o.before + k;
        }
    SourcePosition at{};
    if (Dbg_AddressToPosition(content_processor(s, view->content), address, &at) || !at.file ||
        (!Dbg_SourceNameMatches(at.file, d->file.c_str()) && !Dbg_SourceNameMatches(d->file.c_str(), at.file)))
        return 0;
    return source_window_line(il, at.line);
}

void rebuild_marks(Session &s, VntView *view) {
    VntWindow *record = view->window;
    CodeData *d = code_data(view->content);
    // The old marks are freed first, so the function can be called after any change without marks
    // piling up.
    free_marks(s, record);
    if (d) {
        const bool source = view->content->kind == source_kind();
        BreakMarks m{&s, view, d, source};
        Dbg_ForEachBreakPoint(s.toolbox, mark_breakpoint, &m);
        if (d->mark_position) {
            int32_t line = 0, sub = 0;
            if (source) {
                Interleave *il = interleave(view);
                line = 0;
                if (il)
                    for (const OpenLine &o : il->lines)
                        if (o.line == d->line) line = code_address_line(s, view, d->address, &sub);
                // The current line's mark goes on the instruction if that source line is opened
                // and the address is found. Otherwise it falls back to the source line itself,
                // with no sub-line.
                if (line == 0) line = source_window_line(il, d->line), sub = 0;
            } else {
                line = code_address_line(s, view, d->address, &sub);
            }
            if (line > 0) add_mark(s, record, VntMark_Current, line, sub);
        }
    }
    // The view never sees the start-up's own records.
    if (!is_placeholder(s, record)) marks_changed(view);
}

// Makes the execution window of one processor show the selected frame: its source if the file can
// be opened, else its instructions. The content, its CodeData and its kind may all change here. It
// returns the window line of the position, or 0 when forced or when there is nothing to show.
int32_t refresh_execution(Session &s, size_t index, bool force) {
    if (index >= s.processors.size()) return 0;
    ProcessorEntry &entry = s.processors[index];
    VntContent *content = entry.execution;
    if (!content) return 0;
    bool forced = force;
    if (force) {
        // Dropping the kind makes the tests below fail for both source and disassembly, so the
        // content is built again even when the file has not changed.
        content->kind = Vnt_WindowKind(WT_None);
        for (VntView *view = content->views; view; view = view->next) view->ops = content->kind->ops;
    }
    ProcessorState *p = entry.processor;
    FrameDescription frame{};
    bool described = false;
    if (entry.scope.get()) {
        Dbg_CurrentFrame(p, entry.scope.get());
        described = Dbg_DescribeFrame(p, entry.scope.get(), &frame) == 0;
    }
    // Without a usable scope the frame is just the current program counter. Its kind is not 0, so
    // it leads to the disassembly branch.
    if (!described) frame = FrameDescription{2, Dbg_CurrentPC(p), {}, nullptr, nullptr, 0};
    CodeData *d = code_data(content);
    bool shown = false;
    if (frame.kind == 0 && frame.source.file) {
        const std::string file = frame.source.file;
        const bool same = !force && content->kind == source_kind() && d && d->shown_file == file;
        if (!same) {
            // The file may already be loaded without having been recorded in shown_file. Then the
            // data is kept and only the record is brought up to date.
            if (!(content->kind == source_kind() && d && d->file == file && !force)) {
                close_extra_views(content);
                const int r = create_source(s, content, file.c_str(), 0, frame.source.line, frame.source.statement,
                                            frame.source.column);
                if (r == 0) {
                    content->kind = source_kind();
                    if (content->views) content->views->first_line = 1;
                    forced = true;
                    shown = true;
                } else if (r == ErrMess_FileNotFound) {
                    // The window shows instructions: say once why.
                    CodeState &cs = code_state(s);
                    const std::string told = Dbg_SourceSearchText(current_image(s), file.c_str());
                    // The text is printed only if it differs from the last one told, so repeated
                    // refreshes in the same missing file stay quiet.
                    if (told != cs.missing_source_told) Dbg_HostPrintf(s.toolbox, "%s\n", told.c_str());
                    cs.missing_source_told = told;
                }
            } else {
                shown = true;
            }
            // create_source may have replaced the data, so the earlier pointer must not be used
            // again.
            d = code_data(content);
            if (shown && d) d->shown_file = file;
        } else {
            shown = true;
        }
        if (shown) {
            d->processor_index = int32_t(index);
            d->line = frame.source.line;
            d->statement = frame.source.statement;
            d->column = frame.source.column;
            d->address = frame.address;
            d->mark_position = true;
        }
    }
    if (!shown) {
        const uint32_t address = frame.address ? frame.address : Dbg_CurrentPC(p);
        // If the window already shows instructions, its data and views are kept and only the
        // address moves. Otherwise the extra views are closed before the data is exchanged, and
        // the kind is set before reattach_first reads it.
        if (!(content->kind == disass_kind() && d && !force)) {
            close_extra_views(content);
            create_disass(s, content, address);
            content->kind = disass_kind();
            forced = true;
        }
        d = code_data(content);
        d->processor_index = int32_t(index);
        d->address = address;
        d->line = 0;
        d->mark_position = true;
        d->shown_file.clear();
    }
    // Attaching comes before marking, since marks are placed through the Interleave that the
    // attachment creates.
    if (forced) reattach_first(s, content);
    mark_position(s, content);
    VntView *first = content->views;
    if (!first) return 0;
    int32_t sub = 0;
    int32_t line = 0;
    if (content->kind == source_kind()) {
        Interleave *il = interleave(first);
        // The line is found by the same rule as the current mark: the source line, or the
        // instruction's own line if that source line is opened.
        line = source_window_line(il, d->line);
        if (il)
            for (const OpenLine &o : il->lines)
                if (o.line == d->line) line = code_address_line(s, first, d->address, &sub);
    } else {
        line = code_address_line(s, first, d->address, &sub);
    }
    return force ? 0 : line;
}

int open_source_window(Session &s, const char *file, uint32_t line, uint16_t statement, uint16_t column) {
    VntContent *content = new_content(s, WT_Source);
    int r = source_found(s, create_source(s, content, file, 0, line, statement, column), file ? file : "");
    // A content without a view is dropped, after a failure here and again once the window call
    // returns, so that a window that did not open leaves no content behind.
    if (r) {
        drop_if_unviewed(s, content);
        return r;
    }
    // A copy, so the title stays valid whatever opening the window does to the content's data.
    const std::string title = code_data(content)->file;
    r = WFE_OpenWindow(WT_Source, 0, title.c_str(), content);
    drop_if_unviewed(s, content);
    return r;
}

int open_disass_window(Session &s, uint32_t address) {
    VntContent *content = new_content(s, WT_Disass);
    create_disass(s, content, address);
    const int r = WFE_OpenWindow(WT_Disass, 0, "", content);
    drop_if_unviewed(s, content);
    return r;
}

}  // namespace vnt

using namespace vnt;

int32_t Vnt_SourceObjectLine(VntContent *content) {
    Session *s = session();
    // The pointer comes from outside, so it is looked up among the session's contents before it is
    // read. An unknown content and a disassembly position both give 0.
    if (!s || !content_known(*s, content)) return 0;
    CodeData *d = code_data(content);
    return d ? int32_t(d->line) : 0;
}

int Vnt_StatementAtColumn(VntWindow *record, int32_t line, int32_t column, int32_t *out_statement) {
    // Statement 1 is stored before any test, so each early return below leaves a usable answer.
    if (out_statement) *out_statement = 1;
    return guarded([&](Session &s) {
        VntView *view = find_view(s, record);
        if (!view) return int(WErrMess_WindowInvalid);
        CodeData *d = code_data(view->content);
        Interleave *il = interleave(view);
        if (view->content->kind != source_kind() || !d || !il || !d->has_file || column < 2 || !out_statement)
            return 0;
        uint32_t source_line = 0;
        int32_t sub = 0;
        const OpenLine *o = decode_line(il, line, &source_line, &sub);
        if ((o && sub > 0) || source_line < 1) return 0;
        // The toolbox finds the last statement that starts at or before the
        // column; a line without columns has only its first.
        ProcessorState *p = content_processor(s, view->content);
        // The column has 16 bits here, so larger values are capped: 70000 becomes 65535 instead of
        // wrapping to 4464.
        SourcePosition at{current_image(s), d->file.c_str(), nullptr, source_line, 1, uint16_t(std::min(column, 0xFFFF))};
        uint32_t address = 0;
        if (Dbg_PositionToAddress(p, &at, &address) != 0) return 0;
        SourcePosition found{};
        // The address is turned back into a position to learn the statement. If that lands on
        // another line or has no column, the answer stays at 1.
        if (Dbg_AddressToPosition(p, address, &found) != 0 || found.line != source_line || found.column == 0) return 0;
        *out_statement = std::max<int32_t>(1, found.statement);
        return 0;
    });
}
