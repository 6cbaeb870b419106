// Line reader, scanners, directive tables and AREA attribute names.
#include "lines.h"

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "asm_state.h"
#include "diag.h"
#include "dispatch.h"
#include "runtime/toolfile.h"

// One buffer serves every call of getline_getline, whose *line points into it, so a line that is
// needed longer must be copied before the next call.
char getline_buffer[LINE_BUFFER_SIZE + 1];

// ---------------------------------------------------------------------------
// Source style

void asm_choose_aout_style() {
    // The first choice is final. Later calls return at once, so the lexer can call this at each
    // comment character it meets.
    if (asm_state.style_known) return;
    asm_state.style_known = 1;
    asm_state.aout_style = 1;
    // An output format that was already set is kept; otherwise a.out style brings a.out format
    // with it. The native choice below leaves the format alone.
    if (!asm_state.format_fixed) {
        asm_state.aout_format = 1;
        asm_state.format_fixed = 1;
    }
    if (asm_dispatch.predeclare_registers) asm_dispatch.predeclare_registers();
}

void asm_choose_native_style() {
    if (asm_state.style_known) return;
    asm_state.style_known = 1;
    asm_state.aout_style = 0;
}

// ---------------------------------------------------------------------------
// Line reader

namespace {

// A stream source is read whole when it is set: the line reader then takes
// its characters from memory as it does for a cached text, while offsets
// stay file offsets. The bytes are kept after the file is closed, so that
// the next pass, or the return from a GET, reads the same file again
// without reading it from the disk.
struct StreamText {
    std::string bytes;            // the file from offset `base` on, as read
    zel::file_snapshot snapshot;  // or the whole of a regular file
    // At most one of the two holds text, as load_stream empties both before it fills one. An empty
    // snapshot falls back to bytes, which is then empty too.
    const char *data() const { return snapshot.size() ? snapshot.data() : bytes.data(); }
    size_t size() const { return snapshot.size() ? snapshot.size() : bytes.size(); }
    // The file offset of the first character held, so base + next is the current offset in the
    // file.
    long base = 0;
    size_t next = 0;  // next character, an index into the text
    // Set only when the text is a whole regular file, read from offset 0 without an error. Only
    // then does identity mean anything and may the text be used again.
    bool known = false;
    struct stat identity {};
};

// Only one text is held at a time: setting a stream on a different file replaces it.
StreamText stream_text;

// Size and both time stamps are compared besides device and inode, so a file rewritten in place is
// read again instead of being served from memory.
bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The bytes of the stream from `from` on (as far as it can be read: a
// read error ends the text as it ended the character-wise reading).
void load_stream(FILE *stream, long from) {
    stream_text.bytes.clear();
    stream_text.snapshot.reset();
    stream_text.base = from;
    // Stays false until the whole file has been read, so a partial text or one from a pipe is not
    // reused.
    stream_text.known = false;
    struct stat st {};
    const bool regular = fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && from == 0 && stream_text.snapshot.read(fileno(stream), size_t(st.st_size))) {
        stream_text.known = true;
        stream_text.identity = st;
        return;
    }
    // Only saves regrowing the string; the loop below works without a known size.
    if (regular && st.st_size > from) stream_text.bytes.reserve(size_t(st.st_size - from));
    char chunk[65536];
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, stream);
        stream_text.bytes.append(chunk, got);
        // A short read means either the end of the file or an error. The check after the loop
        // tells them apart, so that a text cut short by an error is not kept as the whole file.
        if (got < sizeof chunk) break;
    }
    if (regular && from == 0 && !std::ferror(stream)) {
        stream_text.known = true;
        stream_text.identity = st;
    }
}

}  // namespace

// The text is not copied: it must stay in place for as long as lines are read from it.
void getline_set_memory_source(char *text, size_t length) {
    asm_state.source_mode = SOURCE_MEMORY;
    asm_state.mem_pointer = text;
    asm_state.mem_end = text + length;
    asm_state.mem_line_start = text;
    asm_state.stream = nullptr;
}

void getline_set_stream_source(FILE *stream) {
    asm_state.source_mode = SOURCE_STREAM;
    asm_state.stream = stream;
    asm_state.mem_pointer = asm_state.mem_end = asm_state.mem_line_start = nullptr;
    // ftell gives -1 for a source that cannot be positioned, such as a pipe. That skips the reuse
    // and the rewind below and reads what is left, with offsets counted from 0.
    long at = std::ftell(stream);
    struct stat st {};
    if (at >= 0 && stream_text.known && fstat(fileno(stream), &st) == 0 && same_file(st, stream_text.identity)) {
        // A reusable text starts at offset 0, so the file offset is also the index. It is held to
        // the size, as a stream may stand behind its end.
        stream_text.next = size_t(at) <= stream_text.size() ? size_t(at) : stream_text.size();
        return;
    }
    // The whole file when it can be positioned, so that every offset of it
    // can be reached again; else what is left of it.
    if (at > 0 && std::fseek(stream, 0, SEEK_SET) == 0) {
        load_stream(stream, 0);
        stream_text.next = size_t(at) <= stream_text.size() ? size_t(at) : stream_text.size();
    } else {
        // The first character held gets the stream's own offset when that is known, so that
        // getline_stream_tell still reports offsets in the file.
        load_stream(stream, at > 0 ? at : 0);
        stream_text.next = 0;
    }
}

// The offset of the next unread character, not that of the FILE, which has usually been read to
// its end by now.
long getline_stream_tell() {
    if (asm_state.source_mode != SOURCE_STREAM || !asm_state.stream) return 0;
    return stream_text.base + long(stream_text.next);
}

void getline_stream_seek(long offset) {
    if (asm_state.source_mode != SOURCE_STREAM || !asm_state.stream) return;
    // Within the text held, only the index moves and the file is not touched. The equal case is
    // allowed: it stands at the end, with nothing left to read.
    if (offset >= stream_text.base && size_t(offset - stream_text.base) <= stream_text.size()) {
        stream_text.next = size_t(offset - stream_text.base);
    } else if (offset > stream_text.base) {
        stream_text.next = stream_text.size();  // behind the end: nothing more to read
    } else if (std::fseek(asm_state.stream, offset, SEEK_SET) == 0) {
        // Reached only for an offset in front of the text held. The text is then loaded anew from
        // there; if the file cannot be positioned, nothing changes.
        load_stream(asm_state.stream, offset);
        stream_text.next = 0;
    }
}

void getline_release_stream_text() {
    // Swapping with an empty string gives the memory back, which clearing alone need not do. The
    // assignment below also drops the snapshot and the identity, so the next stream is read from
    // its file.
    std::string().swap(stream_text.bytes);
    stream_text = StreamText();
}

namespace {

// Characters the copying loop stops at: line ends, the characters whose
// meaning depends on where they stand, and the ones it counts.
constexpr std::array<bool, 256> make_line_stops() {
    // A character that read_text_line treats specially must be listed here, or the fast copy would
    // carry it past those tests. The backslash is not needed: it is looked at in the buffer once
    // the line end is found.
    std::array<bool, 256> t{};
    for (unsigned char c : {'\r', '\n', '\t', '\0', '"', ';', '$', char(UNIT_SEPARATOR)}) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> line_stops = make_line_stops();

// Sixteen characters at a time where the processor has the vector
// instructions: the number of plain characters before the first that may
// be a stop (every control character counts), copied to out. Nothing is
// written behind them: a diagnostic given while the line is read shows
// the buffer as it stands.
#if defined(__SSE2__)
int copy_plain16(const unsigned char *p, char *out) {
    // Reads a full sixteen bytes and may write as many, so the caller must have both available.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // A byte is at most 0x1F exactly when the smaller of it and 0x1F is the byte itself. The
    // comparison is unsigned, so bytes from 0x80 up count as plain.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const __m128i marks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8(';'))),
                     _mm_cmpeq_epi8(x, _mm_set1_epi8('$')));
    // Bit i of the mask stands for character i, so the number of trailing zero bits is the number
    // of plain characters before the first stop.
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(control, marks)));
    if (!mask) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), x);
        return 16;
    }
    // The plain characters by two moves that may overlap, none behind them.
    const int plain = std::countr_zero(mask);
    // For 11 plain characters this copies bytes 0 to 7 and then 3 to 10; for 5 the next branch
    // copies 0 to 3 and then 1 to 4. Nothing from the stop on is written.
    if (plain >= 8) {
        std::memcpy(out, p, 8);
        std::memcpy(out + plain - 8, p + plain - 8, 8);
    } else if (plain >= 4) {
        std::memcpy(out, p, 4);
        std::memcpy(out + plain - 4, p + plain - 4, 4);
    } else {
        for (int i = 0; i < plain; ++i) out[i] = static_cast<char>(p[i]);
    }
    return plain;
}
#endif

// Gives the caller an empty line, sets the stop state and returns 0, as there is no "$". Only
// native source must end explicitly, so only there is the end of data an error, unless the caller
// allows it.
int end_of_data(char *buffer, int eof_allowed) {
    buffer[0] = CR;
    buffer[1] = 0;
    if (asm_state.style_known && !asm_state.aout_style && !eof_allowed) report_error(DIAG_ERROR, "getline_getline_eof");
    // A source that ends before anything settled its style is taken as a.out.
    if (!asm_state.style_known) {
        asm_choose_aout_style();
    } else if (asm_state.aout_style && !asm_state.format_fixed) {
        asm_state.aout_format = 1;
        asm_state.format_fixed = 1;
    }
    asm_state.stop_state = STOP_END_OF_FILE;
    return 0;
}

// One logical line of the text from *at to end into buffer; *at moves
// behind it. 1 when the line holds a "$".
int read_text_line(char *buffer, const unsigned char **at, const unsigned char *end) {
    const unsigned char *p = *at;
    int n = 0;
    // These flags last across continued lines: a comment that ends in a backslash goes on into the
    // next line.
    int in_string = 0, comment = 0, dollar = 0, nul = 0;
    for (;;) {
        // Plain characters are copied as they are, up to the length limit.
#if defined(__SSE2__)
        while (end - p >= 16 && n + 16 <= LINE_MAX_CHARS) {
            // Fewer than sixteen means a stop or a control character lies ahead. The plain loop
            // below copies those control characters that are not stops, so both ways give the same
            // line.
            const int plain = copy_plain16(p, buffer + n);
            n += plain;
            p += plain;
            if (plain < 16) break;
        }
#endif
        while (p < end && n < LINE_MAX_CHARS && !line_stops[*p]) buffer[n++] = static_cast<char>(*p++);
        // A negative value marks the end of the data; it ends the line like a line end but cannot
        // continue it.
        int c = p < end ? *p++ : -1;
        if (c < 0 || c == '\r' || c == '\n') {
            // A carriage return and a line feed in either order count as one line end, while two
            // equal ones in a row are two lines.
            if (c == '\r' && p < end && *p == '\n') ++p;
            else if (c == '\n' && p < end && *p == '\r') ++p;
            // The backslash must be the very last character before the line end; a blank behind it
            // prevents the joining.
            if (c >= 0 && n > 0 && buffer[n - 1] == '\\') {
                if (in_string) {
                    report_error(DIAG_ERROR, "getline_no_string_splitting");
                    break;
                }
                if (comment) report_error(DIAG_WARNING, "getline_comment_continuation");
                // The backslash becomes a blank and the separator marks the joint, so the two
                // lines stay apart as words. The line number moves on because one more line of the
                // file was used.
                buffer[n - 1] = ' ';
                buffer[n++] = UNIT_SEPARATOR;
                ++asm_state.line_number;
                // The separator is added without a test for room, so a line that was exactly full
                // passes the limit by one here.
                if (n > LINE_MAX_CHARS) {
                    report_error(DIAG_ERROR, "getline_getline_too_long");
                    asm_state.stop_state = STOP_END_OF_FILE;
                    n = LINE_MAX_CHARS + 1;
                    break;
                }
                continue;
            }
            break;
        }
        // A line of exactly LINE_MAX_CHARS characters is accepted, because its line end was
        // handled above. Only a further character gets here.
        if (n == LINE_MAX_CHARS) {
            // The 255th character: cut the line and end the file.
            buffer[n++] = static_cast<char>(c);
            report_error(DIAG_ERROR, "getline_getline_too_long");
            asm_state.stop_state = STOP_END_OF_FILE;
            break;
        }
        // Tabs become blanks even inside strings. A quote counts only outside a comment and a
        // semicolon only outside a string, while "$" is noted anywhere. A separator already in the
        // text counts a line, since it stands for a line end joined earlier.
        if (c == '\t') c = ' ';
        else if (c == 0 && !comment) nul = 1;
        else if (c == '"' && !comment) in_string = !in_string;
        else if (c == ';' && !in_string) comment = 1;
        else if (c == '$') dollar = 1;
        else if (c == UNIT_SEPARATOR) ++asm_state.line_number;
        buffer[n++] = static_cast<char>(c);
    }
    *at = p;
    // Each line ends with a carriage return and a NUL; the scanners and the lexer rely on this to
    // stop.
    buffer[n] = CR;
    buffer[n + 1] = 0;
    // The rest of the line would end at the NUL unseen.
    if (nul) report_error(DIAG_ERROR, "getline_nul_char");
    return dollar;
}

}  // namespace

// Reads the next logical line from whatever is active and returns whether it holds a "$". The line
// number and listing flags are updated first, so errors found while reading refer to the new line.
int getline_getline(char **line, int eof_allowed) {
    char *buffer = getline_buffer;
    *line = buffer;
    ++asm_state.line_number;
    // Changes to the listing flags made while one line was handled take effect from the next line
    // on.
    asm_state.listing_flags = asm_state.listing_flags_next;
    asm_dispatch.listing_reset_line();

    // An active macro expansion comes before the source, whose position stays where it was until
    // the expansion is over.
    if (asm_state.macro_depth > 0) return asm_dispatch.macro_next_line(buffer);

    if (asm_state.source_mode == SOURCE_MEMORY) {
        asm_state.mem_line_start = asm_state.mem_pointer;
        auto *p = reinterpret_cast<const unsigned char *>(asm_state.mem_pointer);
        auto *end = reinterpret_cast<const unsigned char *>(asm_state.mem_end);
        if (p >= end) return end_of_data(buffer, eof_allowed);
        int dollar = read_text_line(buffer, &p, end);
        asm_state.mem_pointer = const_cast<char *>(reinterpret_cast<const char *>(p));
        return dollar;
    }
    if (asm_state.source_mode == SOURCE_STREAM && asm_state.stream) {
        // Taken before the line is read, so it is the offset of the line's start and can be handed
        // to getline_stream_seek to read the line again.
        asm_state.stream_line_offset = getline_stream_tell();
        auto *text = reinterpret_cast<const unsigned char *>(stream_text.data());
        const unsigned char *p = text + stream_text.next, *end = text + stream_text.size();
        if (p >= end) return end_of_data(buffer, eof_allowed);
        int dollar = read_text_line(buffer, &p, end);
        stream_text.next = size_t(p - text);
        return dollar;
    }
    return end_of_data(buffer, eof_allowed);
}

// ---------------------------------------------------------------------------
// Scanners

namespace {

bool symbol_first(unsigned char c) { return asm_char_classes[c] & ASM_CH_SYMBOL_FIRST; }
bool delimiter(unsigned char c) { return asm_char_classes[c] & ASM_CH_DELIMITER; }

}  // namespace

// Values outside 0 to 255, such as -1 for the end of data, are not delimiters and must not reach
// the class table.
int is_delimiter(int c) { return static_cast<unsigned>(c) < 256 && delimiter(static_cast<unsigned char>(c)); }

// Reads a name between bars, which may hold blanks: |a b| gives three characters. The result
// points into the line and leaves out the bars. An empty or unclosed name gives 0 and the position
// does not move.
int scan_bar_symbol(const char *line, int *position, asm_counted *symbol) {
    int p = *position;
    if (line[p] != '|') return 0;
    int start = p + 1;
    int q = start;
    while (line[q] && line[q] != '|' && line[q] != CR) ++q;
    if (line[q] != '|' || q == start) return 0;
    symbol->length = static_cast<uint32_t>(q - start);
    symbol->text = line + start;
    *position = q + 1;
    return 1;
}

int is_symbol_start(const char *line) {
    int p = 0;
    int c = lex_skip_blanks(line, &p);
    return symbol_first(c) || c == '|';
}

void report_bad_symbol(const char *line, int position) {
    int c = static_cast<unsigned char>(line[position]);
    if (c == '#' || c == '[' || c == '{') report_error_at(DIAG_ERROR, position, "errors_UnexpectedChar", c);
    else report_error_at(DIAG_ERROR, position, "errors_BadSym");
}

// The word points into the line, and the blanks behind it are skipped as well. The loop has no end
// test of its own: it stops only at a character classed as a delimiter.
int scan_word(const char *line, int *position, asm_counted *word) {
    int p = *position;
    if (delimiter(static_cast<unsigned char>(line[p]))) return 0;
    int start = p;
    while (!delimiter(static_cast<unsigned char>(line[p]))) ++p;
    word->length = static_cast<uint32_t>(p - start);
    word->text = line + start;
    lex_skip_blanks(line, &p);
    *position = p;
    return 1;
}

// ---------------------------------------------------------------------------
// Directive tables

namespace {

struct DirectiveRow {
    const char *name;
    int code;
};

// Ascending byte order of the names: searched by binary search.
constexpr DirectiveRow directive_table[] = {
    {"ALIGN", 35}, {"AOUT", 53},  {"AREA", 47},   {"ASSERT", 32}, {"CN", 45},     {"CODE16", 57}, {"CODE32", 58},
    {"CP", 46},    {"DATA", 59},  {"DCB", 6},     {"DCD", 8},     {"DCDU", 60},   {"DCFD", 42},   {"DCFDU", 43},
    {"DCFS", 40},  {"DCFSU", 41}, {"DCW", 37},    {"DCWU", 61},   {"ELSE", 1},    {"END", 10},    {"ENDIF", 2},
    {"ENTRY", 48}, {"EQU", 5},    {"EXPORT", 50}, {"EXTERN", 49}, {"FN", 39},     {"GBLA", 23},   {"GBLL", 24},
    {"GBLS", 25},  {"GET", 12},   {"GLOBAL", 50}, {"IF", 0},      {"IMPORT", 49}, {"INCBIN", 13}, {"INCLUDE", 12},
    {"INFO", 33},  {"KEEP", 52},  {"LCLA", 26},   {"LCLL", 27},   {"LCLS", 28},   {"LEAF", 56},   {"LNK", 11},
    {"LTORG", 36}, {"MACRO", 20}, {"MAP", 9},     {"MEND", 22},   {"MEXIT", 21},  {"NOFP", 44},   {"OPT", 14},
    {"RLIST", 55}, {"RN", 17},    {"ROUT", 34},   {"SETA", 29},   {"SETL", 30},   {"SETS", 31},   {"STRONG", 51},
    {"SUBT", 16},  {"TEV", 54},   {"TTL", 15},    {"WEND", 19},   {"WHILE", 18},
};
constexpr int kDirectiveRows = sizeof directive_table / sizeof directive_table[0];
// Makes a change in the number of rows a deliberate one. The row numbers are also stored as signed
// bytes in the hash slots, which limits a table to 128 rows.
static_assert(kDirectiveRows == 61);

// Class, needs an area, honoured while skipping; per code.
struct ClassRow {
    int code;
    int line_class;
    int needs_area;
    int when_skipping;
};
// Indexed by the code in each row, not by position. For example, MACRO (20) and MEND (22) are
// honoured while lines are skipped, but MEXIT (21) is not.
constexpr ClassRow class_rows[] = {
    {0, 2, 0, 1},  {1, 1, 0, 1},  {2, 1, 0, 1},  {3, 2, 0, 0},  {4, 5, 0, 0},  {5, 4, 0, 0},  {6, 5, 1, 0},
    {7, 5, 1, 0},  {8, 5, 1, 0},  {9, 2, 0, 0},  {10, 0, 0, 1}, {11, 0, 0, 0}, {12, 2, 0, 0}, {13, 2, 0, 0},
    {14, 2, 0, 0}, {15, 2, 0, 0}, {16, 2, 0, 0}, {17, 4, 0, 0}, {18, 2, 0, 1}, {19, 1, 0, 1}, {20, 1, 0, 1},
    {21, 1, 0, 0}, {22, 1, 0, 1}, {23, 2, 0, 0}, {24, 2, 0, 0}, {25, 2, 0, 0}, {26, 2, 0, 0}, {27, 2, 0, 0},
    {28, 2, 0, 0}, {29, 4, 0, 0}, {30, 4, 0, 0}, {31, 4, 0, 0}, {32, 2, 0, 0}, {33, 2, 0, 0}, {34, 6, 1, 0},
    {35, 2, 1, 0}, {36, 1, 1, 0}, {37, 5, 1, 0}, {39, 4, 0, 0}, {40, 5, 1, 0}, {41, 5, 1, 0}, {42, 5, 1, 0},
    {43, 5, 1, 0}, {44, 1, 0, 0}, {45, 4, 0, 0}, {46, 4, 0, 0}, {47, 2, 0, 0}, {48, 1, 1, 0}, {49, 2, 0, 0},
    {50, 2, 0, 0}, {51, 0, 1, 0}, {52, 2, 0, 0}, {53, 0, 0, 0}, {54, 0, 0, 0}, {55, 4, 0, 0}, {56, 2, 0, 0},
    {57, 0, 0, 0}, {58, 0, 0, 0}, {59, 3, 0, 0}, {60, 5, 1, 0}, {61, 5, 1, 0},
};

constexpr char one_char_directives[] = "[|]!#*=%&^";  // codes 0 to 9 in this order

constexpr std::array<directive_class_info, DIR_CODE_COUNT> make_classes() {
    std::array<directive_class_info, DIR_CODE_COUNT> t{};
    // Codes without a row, such as 38, keep this entry: any line form, no area needed, ignored
    // while skipping.
    for (auto &c : t) c = directive_class_info{LINE_CLASS_ANY, 0, 0};
    for (const auto &r : class_rows)
        t[size_t(r.code)] = directive_class_info{r.line_class, r.needs_area, r.when_skipping};
    return t;
}
constexpr std::array<directive_class_info, DIR_CODE_COUNT> classes = make_classes();

// Turns the position in the string into the code: '[' is 0 like IF, '*' is 5 like EQU and '=' is 6
// like DCB. Other characters, NUL included, give -1.
constexpr std::array<int8_t, 256> make_one_char_codes() {
    std::array<int8_t, 256> t{};
    for (auto &c : t) c = -1;
    for (int i = 0; one_char_directives[i]; ++i) t[static_cast<unsigned char>(one_char_directives[i])] = int8_t(i);
    return t;
}
constexpr std::array<int8_t, 256> one_char_code = make_one_char_codes();

// The second column is the table's own numbering, the fourth the native directive that matches, or
// -1 where there is none. Names with the same meaning share a code, such as long and word.
constexpr aout_directive_row aout_table[] = {
    {"align", 10, 2, DIR_ALIGN, 1},
    {"ascii", 20, 2, -1, 1},
    {"asciz", 21, 2, -1, 1},
    {"bss", 7, 1, -1, 1},
    {"byte", 22, 2, DIR_DCB, 1},
    {"ceq", 17, 4, DIR_CN, 1},
    {"comm", 15, 2, -1, 1},
    {"data", 6, 1, -1, 1},
    {"double", 26, 2, DIR_DCFD, 4},
    {"equ", 12, 4, DIR_EQU, 1},
    {"even", 8, 1, -1, 1},
    {"extend", 27, 2, -1, 4},
    {"feq", 16, 4, DIR_FN, 1},
    {"float", 25, 2, DIR_DCFS, 4},
    {"global", 14, 2, DIR_EXPORT, 1},
    {"globl", 14, 2, DIR_EXPORT, 1},
    {"list", 2, 1, -1, 1},
    {"listall", 3, 1, -1, 1},
    {"long", 24, 2, DIR_DCD, 4},
    {"nolist", 1, 1, -1, 1},
    {"odd", 9, 1, -1, 1},
    {"packed", 28, 2, -1, 4},
    {"page", 4, 1, -1, 1},
    {"peq", 18, 4, DIR_CP, 1},
    {"pool", 11, 1, DIR_LTORG, 4},
    {"req", 13, 4, DIR_RN, 1},
    {"short", 23, 2, DIR_DCW, 2},
    {"space", 19, 2, DIR_SPACE, 1},
    {"text", 5, 1, -1, 1},
    {"title", 0, 2, DIR_TTL, 1},
    {"word", 24, 2, DIR_DCD, 4},
};
constexpr int kAoutRows = sizeof aout_table / sizeof aout_table[0];
static_assert(kAoutRows == 31);

// Name tables hashed at compile time: a word is found, or found missing,
// by one hash and a probe or two, whatever its table.
constexpr size_t name_length(const char *name, size_t name_max) {
    size_t n = 0;
    while (n < name_max && name[n]) ++n;
    return n;
}

// Needs at least one character, as it reads the first and the last; short names use the first
// again in place of missing ones. IF gives 194 + 2263 + 490 + 210 + 73 = 3230, which is slot 158
// of 256.
constexpr uint32_t name_slot(size_t length, const char *word) {
    const auto c = [&](size_t i) { return uint32_t(static_cast<unsigned char>(word[i])); };
    return uint32_t(length) * 97u + c(0) * 31u + c(length > 1 ? 1 : 0) * 7u + c(length - 1) * 3u +
           c(length > 2 ? 2 : 0);
}

struct NameSlot {
    int8_t row;  // -1 for an empty slot
    uint8_t length;
};

template <size_t Slots, typename Row, size_t N>
constexpr std::array<NameSlot, Slots> make_name_slots(const Row (&rows)[N], size_t name_max) {
    // A power of two lets the mask replace a division. At least half the slots stay empty, so a
    // search for a missing name always meets an empty one and ends.
    static_assert((Slots & (Slots - 1)) == 0 && Slots >= 2 * N);
    std::array<NameSlot, Slots> t{};
    for (auto &slot : t) slot = NameSlot{-1, 0};
    for (size_t r = 0; r < N; ++r) {
        const size_t length = name_length(rows[r].name, name_max);
        size_t i = name_slot(length, rows[r].name) & (Slots - 1);
        while (t[i].row >= 0) i = (i + 1) & (Slots - 1);
        t[i] = NameSlot{int8_t(r), uint8_t(length)};
    }
    return t;
}

// Probes in the same order in which make_name_slots placed the rows, so an empty slot proves that
// the name is missing. The word need not end in a NUL, and case matters.
template <size_t Slots, typename Row, size_t N>
const Row *find_name(const std::array<NameSlot, Slots> &slots, const Row (&rows)[N], size_t length, const char *word,
                     size_t name_max) {
    if (length == 0 || length > name_max) return nullptr;
    for (size_t i = name_slot(length, word) & (Slots - 1);; i = (i + 1) & (Slots - 1)) {
        const NameSlot &slot = slots[i];
        if (slot.row < 0) return nullptr;
        if (slot.length != length) continue;
        const char *name = rows[slot.row].name;
        size_t k = 0;
        while (k < length && name[k] == word[k]) ++k;
        if (k == length) return &rows[slot.row];
    }
}

// Names are hashed and stored up to this length only, so a longer one would be cut and could not
// be found. It must also stay below 32, as directive_starts uses the length as a bit number.
constexpr size_t kDirectiveNameMax = 16;
constexpr size_t kAoutNameMax = 8;
constexpr auto directive_slots = make_name_slots<256>(directive_table, kDirectiveNameMax);
constexpr auto aout_slots = make_name_slots<128>(aout_table, kAoutNameMax);

bool only_comment_follows(int c) {
    return c == ';' || c == CR || c == 0 || (c == '@' && asm_state.style_known && asm_state.aout_style);
}

// Checks the label first and the text behind the directive second, and stops at the first error,
// so a line gets one report at most. Classes that are not named here pass.
int apply_line_class(int line_class, int next_char, int label_present) {
    switch (line_class) {
    case LINE_CLASS_NOLABEL_NOTEXT:
    case LINE_CLASS_NOLABEL:
        if (label_present) {
            report_error(DIAG_ERROR, "errors_IllLineStart");
            return 0;
        }
        break;
    case LINE_CLASS_LABEL_NOTEXT:
    case LINE_CLASS_LABEL:
        if (!label_present) {
            report_error(DIAG_ERROR, "errors_LabMiss");
            return 0;
        }
        break;
    default: break;
    }
    if ((line_class == LINE_CLASS_NOLABEL_NOTEXT || line_class == LINE_CLASS_LABEL_NOTEXT ||
         line_class == LINE_CLASS_OPTLABEL_NOTEXT) &&
        !only_comment_follows(next_char)) {
        report_error(DIAG_ERROR, "errors_SynAfterDir");
        return 0;
    }
    return 1;
}

}  // namespace

namespace {

// Per first character, a bit for each length of a directive name that
// starts with it: most instruction words are refused by one look.
constexpr std::array<uint32_t, 256> make_directive_starts() {
    // For E the names have 3, 4, 5 or 6 letters, which sets bits 3 to 6, or 0x78. No directive
    // starts with B, so a word like BL is refused without hashing.
    std::array<uint32_t, 256> t{};
    for (const auto &row : directive_table)
        t[static_cast<unsigned char>(row.name[0])] |= 1u << name_length(row.name, kDirectiveNameMax);
    return t;
}
constexpr auto directive_starts = make_directive_starts();

}  // namespace

// The length is checked before the first character is read and before the shift. *code is written
// only when the word is found.
int directive_lookup(int *code, size_t length, const char *word) {
    if (length == 0 || length > kDirectiveNameMax ||
        !(directive_starts[static_cast<unsigned char>(word[0])] >> length & 1))
        return 0;
    const DirectiveRow *row = find_name(directive_slots, directive_table, length, word, kDirectiveNameMax);
    if (!row) return 0;
    *code = row->code;
    return 1;
}

// Where several names share a code the first row wins: 50 gives EXPORT rather than GLOBAL. Codes
// without a word, such as 3, give a null pointer.
const char *directive_name(int code) {
    for (const auto &row : directive_table)
        if (row.code == code) return row.name;
    return nullptr;
}

// Equal neighbours count as wrong too, so this also finds a name entered twice. It reports each
// bad pair and returns their number.
int directive_table_check(const char *const *names, int count) {
    int bad = 0;
    for (int i = 0; i + 1 < count; ++i)
        if (std::strcmp(names[i], names[i + 1]) >= 0) {
            report_error(DIAG_INFO, "initdir_initdirectives_err", i, names[i], i + 1, names[i + 1]);
            ++bad;
        }
    return bad;
}

void initdir_initdirectives() {
    static std::once_flag checked;
    // The table cannot change while the program runs, so one check is enough, even when several
    // threads start at once.
    std::call_once(checked, [] {
        const char *names[kDirectiveRows];
        for (int i = 0; i < kDirectiveRows; ++i) names[i] = directive_table[i].name;
        directive_table_check(names, kDirectiveRows);
    });
}

// The class tables are made at compile time: nothing is left to set up.
void init_directive_classes() {}

const directive_class_info *directive_class(int code) {
    if (code < 0 || code >= DIR_CODE_COUNT) return nullptr;
    return &classes[size_t(code)];
}

// Gives 1 for a dot without moving, since the word behind it is still to be read by
// directive_identify. For the other characters the position moves behind the directive and its
// blanks.
int scan_one_char_directive(const char *line, int *position, int *code) {
    int c = static_cast<unsigned char>(line[*position]);
    if (c == '.') {
        *code = DIR_AOUT_PREFIX;
        return 1;
    }
    // The code is tested first, so at the NUL that ends the line the character behind it is not
    // read. The delimiter test keeps an operator joined to other text from passing as a directive.
    if (one_char_code[size_t(c)] < 0 || !delimiter(static_cast<unsigned char>(line[*position + 1]))) return 0;
    *code = one_char_code[c];
    ++*position;
    lex_skip_blanks(line, position);
    return 1;
}

int aout_directive_lookup(int *code, size_t length, const char *word) {
    const aout_directive_row *row = find_name(aout_slots, aout_table, length, word, kAoutNameMax);
    if (!row) return 0;
    *code = row->code;
    return 1;
}

// Rows that share a code are equal in all but the name, so it makes no difference that the first
// one is returned.
const aout_directive_row *aout_directive_row_of(int code) {
    for (const auto &row : aout_table)
        if (row.code == code) return &row;
    return nullptr;
}

int check_line_start(int code, int next_char, int label_present) {
    const directive_class_info *info = directive_class(code);
    if (!info) return 1;
    return apply_line_class(info->line_class, next_char, label_present);
}

// A word that was not found has code -1, which no row carries, so it passes here; an unknown
// directive has to be caught elsewhere.
int check_aout_line_start(int aout_code, int next_char, int label_present) {
    const aout_directive_row *row = aout_directive_row_of(aout_code);
    if (!row) return 1;
    return apply_line_class(row->line_class, next_char, label_present);
}

// Works on a copy of the position and stores it only on success, so after a 0 the caller can read
// the same text as an instruction or a macro name.
int directive_identify(const char *line, int *position, int *code, int *aout_code) {
    int p = *position;
    int c;
    if (scan_one_char_directive(line, &p, &c)) {
        if (c != DIR_AOUT_PREFIX) {
            *code = c;
            *aout_code = -1;
            *position = p;
            return 1;
        }
        if (asm_state.style_known && !asm_state.aout_style) return 0;  // no directive in area style
        asm_counted word;
        ++p;
        // A dot with no known word behind it still counts as a directive: the result is 1 with
        // *aout_code at -1, which the caller has to test.
        if (!scan_word(line, &p, &word)) word.length = 0;
        int a;
        *code = DIR_AOUT_PREFIX;
        *aout_code = word.length && aout_directive_lookup(&a, word.length, word.text) ? a : -1;
        *position = p;
        return 1;
    }
    asm_counted word;
    if (!scan_word(line, &p, &word) || !directive_lookup(&c, word.length, word.text)) return 0;
    *code = c;
    *aout_code = -1;
    *position = p;
    return 1;
}

// ---------------------------------------------------------------------------
// AREA attributes

namespace {
struct AttributeRow {
    const char *name;
    uint32_t bit;
};
const AttributeRow attribute_table[] = {
    {"ABS", 0x1},         {"REL", 0x2},     {"PIC", 0x4},         {"CODE", 0x8},         {"DATA", 0x10},
    {"READONLY", 0x20},   {"COMDEF", 0x40}, {"COMMON", 0x80},     {"NOINIT", 0x100},     {"A32bit", 0x200},
    {"REENTRANT", 0x400}, {"BASED", 0x800}, {"HALFWORD", 0x1000}, {"INTERWORK", 0x2000}, {"READWRITE", 0x4000},
};
}  // namespace

// The name must match in full and in case, as in A32bit. A result of 0 means no attribute was
// found, and the position has not moved.
uint32_t area_attribute_lookup(const char *line, int *position) {
    int p = *position;
    lex_skip_blanks(line, &p);
    asm_counted name;
    if (!scan_symbol(line, &p, &name)) return 0;
    for (const auto &row : attribute_table)
        if (std::strlen(row.name) == name.length && std::memcmp(row.name, name.text, name.length) == 0) {
            *position = p;
            return row.bit;
        }
    return 0;
}

// Expects a single bit. A combination such as 0x3 matches no row and gives the text for an unknown
// attribute.
const char *area_attribute_name(uint32_t bit) {
    for (const auto &row : attribute_table)
        if (row.bit == bit) return row.name;
    return "<unknown attribute>";
}

// ---------------------------------------------------------------------------
// Mnemonics

int mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    // Room for the sixteen characters handled below and a NUL. Longer words are passed on as
    // written.
    char upper[17];
    if (length >= 1 && length <= 16) {
        // A mnemonic in lower case is taken in capitals; one with any capital
        // is taken as written.
        bool has_capital = false;
        // One capital is enough to keep the word as it is: mov is looked up as MOV, but Mov stays
        // Mov.
        for (size_t i = 0; i < length && !has_capital; ++i) has_capital = text[i] >= 'A' && text[i] <= 'Z';
        if (!has_capital) {
            for (size_t i = 0; i < length; ++i)
                upper[i] = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
            upper[length] = 0;
            text = upper;
        }
    }
    // The instruction set in force picks the recogniser, so the same word can give different
    // results before and after a switch between the two.
    auto recogniser = asm_state.quill ? asm_dispatch.quill_mnemonic_lookup : asm_dispatch.zel_mnemonic_lookup;
    return recogniser(length, text, op_class, opcode, flags);
}
