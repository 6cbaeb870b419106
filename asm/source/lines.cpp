// Line reader, scanners, directive tables and AREA attribute names.
#include "lines.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "asm_state.h"
#include "diag.h"
#include "lexer.h"
#include "dispatch.h"
#include "symbols.h"

char getline_buffer[LINE_BUFFER_SIZE + 1];

// ---------------------------------------------------------------------------
// Source style

void asm_choose_aout_style() {
    if (asm_state.style_known) return;
    asm_state.style_known = 1;
    asm_state.aout_style = 1;
    if (!asm_state.format_fixed) {
        asm_state.aout_format = 1;
        asm_state.format_fixed = 1;
    }
    sym_predeclare_registers();
}

void asm_choose_native_style() {
    if (asm_state.style_known) return;
    asm_state.style_known = 1;
    asm_state.aout_style = 0;
}

// ---------------------------------------------------------------------------
// Line reader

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
}

namespace {

// One character of the current source, or -1 at its end.
int next_char() {
    if (asm_state.source_mode == SOURCE_MEMORY) {
        if (asm_state.mem_pointer >= asm_state.mem_end) return -1;
        return static_cast<unsigned char>(*asm_state.mem_pointer++);
    }
    if (asm_state.source_mode == SOURCE_STREAM && asm_state.stream) {
        int c = std::fgetc(asm_state.stream);
        return c == EOF ? -1 : c;
    }
    return -1;
}

// Consumes c when it is the next character.
void take_if_next(int c) {
    if (asm_state.source_mode == SOURCE_MEMORY) {
        if (asm_state.mem_pointer < asm_state.mem_end && static_cast<unsigned char>(*asm_state.mem_pointer) == c)
            ++asm_state.mem_pointer;
        return;
    }
    if (asm_state.source_mode == SOURCE_STREAM && asm_state.stream) {
        int d = std::fgetc(asm_state.stream);
        if (d != c && d != EOF) std::ungetc(d, asm_state.stream);
    }
}

void mark_line_start() {
    if (asm_state.source_mode == SOURCE_MEMORY) asm_state.mem_line_start = asm_state.mem_pointer;
    else if (asm_state.source_mode == SOURCE_STREAM && asm_state.stream)
        asm_state.stream_line_offset = std::ftell(asm_state.stream);
}

int end_of_data(char *buffer, int eof_allowed) {
    buffer[0] = CR;
    buffer[1] = 0;
    if (asm_state.style_known && !asm_state.aout_style && !eof_allowed) report_error(DIAG_ERROR, "getline_getline_eof");
    if (!asm_state.style_known) {
        asm_choose_aout_style();
    } else if (asm_state.aout_style && !asm_state.format_fixed) {
        asm_state.aout_format = 1;
        asm_state.format_fixed = 1;
    }
    asm_state.stop_state = STOP_END_OF_FILE;
    return 0;
}

}  // namespace

int getline_getline(char **line, int eof_allowed) {
    char *buffer = getline_buffer;
    *line = buffer;
    ++asm_state.line_number;
    asm_state.listing_flags = asm_state.listing_flags_next;
    asm_dispatch.listing_reset_line();

    if (asm_state.macro_depth > 0) return asm_dispatch.macro_next_line(buffer);

    mark_line_start();
    int n = 0;
    int in_string = 0, comment = 0, dollar = 0, nul = 0;
    int c = next_char();
    if (c < 0) return end_of_data(buffer, eof_allowed);
    for (;; c = next_char()) {
        if (c < 0 || c == '\r' || c == '\n') {
            if (c == '\r') take_if_next('\n');
            else if (c == '\n') take_if_next('\r');
            if (c >= 0 && n > 0 && buffer[n - 1] == '\\') {
                if (in_string) {
                    report_error(DIAG_ERROR, "getline_no_string_splitting");
                    break;
                }
                if (comment) report_error(DIAG_WARNING, "getline_comment_continuation");
                buffer[n - 1] = ' ';
                buffer[n++] = UNIT_SEPARATOR;
                ++asm_state.line_number;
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
        if (n == LINE_MAX_CHARS) {
            // The 255th character: cut the line and end the file.
            buffer[n++] = static_cast<char>(c);
            report_error(DIAG_ERROR, "getline_getline_too_long");
            asm_state.stop_state = STOP_END_OF_FILE;
            break;
        }
        if (c == '\t') c = ' ';
        else if (c == 0 && !comment) nul = 1;
        else if (c == '"' && !comment) in_string = !in_string;
        else if (c == ';' && !in_string) comment = 1;
        else if (c == '$') dollar = 1;
        else if (c == UNIT_SEPARATOR) ++asm_state.line_number;
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = CR;
    buffer[n + 1] = 0;
    // The rest of the line would end at the NUL unseen.
    if (nul) report_error(DIAG_ERROR, "getline_nul_char");
    return dollar;
}

// ---------------------------------------------------------------------------
// Scanners

int is_delimiter(int c) { return c == 0 || c == CR || c == ' ' || c == UNIT_SEPARATOR || c == ';'; }

namespace {
int symbol_first(int c) { return std::isalpha(c) || c == '_'; }
int symbol_rest(int c) { return std::isalnum(c) || c == '_'; }
}  // namespace

int scan_symbol(const char *line, int *position, asm_counted *symbol) {
    int p = *position;
    int c = static_cast<unsigned char>(line[p]);
    if (symbol_first(c)) {
        int start = p;
        while (symbol_rest(static_cast<unsigned char>(line[p]))) ++p;
        symbol->length = static_cast<uint32_t>(p - start);
        symbol->text = line + start;
        *position = p;
        return 1;
    }
    if (c == '|') {
        int start = p + 1;
        int q = start;
        while (line[q] && line[q] != '|' && line[q] != CR) ++q;
        if (line[q] != '|' || q == start) return 0;
        symbol->length = static_cast<uint32_t>(q - start);
        symbol->text = line + start;
        *position = q + 1;
        return 1;
    }
    return 0;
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

int scan_word(const char *line, int *position, asm_counted *word) {
    int p = *position;
    if (is_delimiter(static_cast<unsigned char>(line[p]))) return 0;
    int start = p;
    while (!is_delimiter(static_cast<unsigned char>(line[p]))) ++p;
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
const DirectiveRow directive_table[] = {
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
static_assert(kDirectiveRows == 61);

// Class, needs an area, honoured while skipping; per code.
struct ClassRow {
    int code;
    int line_class;
    int needs_area;
    int when_skipping;
};
const ClassRow class_rows[] = {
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

const char one_char_directives[] = "[|]!#*=%&^";  // codes 0 to 9 in this order

directive_class_info classes[DIR_CODE_COUNT];
int one_char_code[256];
std::once_flag classes_ready;

const aout_directive_row aout_table[] = {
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

// Byte comparison of a counted word with a zero-terminated name.
int compare_name(size_t length, const char *word, const char *name, size_t name_max) {
    size_t name_length = strnlen(name, name_max);
    size_t n = length < name_length ? length : name_length;
    int r = std::memcmp(word, name, n);
    if (r != 0) return r;
    return length < name_length ? -1 : length > name_length ? 1 : 0;
}

template <typename Row, typename NameOf>
const Row *binary_search(const Row *rows, int count, size_t length, const char *word, size_t name_max, NameOf name_of) {
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int r = compare_name(length, word, name_of(rows[mid]), name_max);
        if (r == 0) return &rows[mid];
        if (r < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

bool only_comment_follows(int c) {
    return c == ';' || c == CR || c == 0 || (c == '@' && asm_state.style_known && asm_state.aout_style);
}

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

int directive_lookup(int *code, size_t length, const char *word) {
    const DirectiveRow *row =
        binary_search(directive_table, kDirectiveRows, length, word, 16, [](const DirectiveRow &r) { return r.name; });
    if (!row) return 0;
    *code = row->code;
    return 1;
}

const char *directive_name(int code) {
    for (const auto &row : directive_table)
        if (row.code == code) return row.name;
    return nullptr;
}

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
    std::call_once(checked, [] {
        const char *names[kDirectiveRows];
        for (int i = 0; i < kDirectiveRows; ++i) names[i] = directive_table[i].name;
        directive_table_check(names, kDirectiveRows);
    });
}

void init_directive_classes() {
    std::call_once(classes_ready, [] {
        for (auto &c : classes) c = directive_class_info{LINE_CLASS_ANY, 0, 0};
        for (const auto &r : class_rows)
            classes[r.code] = directive_class_info{r.line_class, r.needs_area, r.when_skipping};
        for (int &c : one_char_code) c = -1;
        for (int i = 0; one_char_directives[i]; ++i)
            one_char_code[static_cast<unsigned char>(one_char_directives[i])] = i;
    });
}

const directive_class_info *directive_class(int code) {
    if (code < 0 || code >= DIR_CODE_COUNT) return nullptr;
    init_directive_classes();
    return &classes[code];
}

int scan_one_char_directive(const char *line, int *position, int *code) {
    init_directive_classes();
    int c = static_cast<unsigned char>(line[*position]);
    if (c == '.') {
        *code = DIR_AOUT_PREFIX;
        return 1;
    }
    if (one_char_code[c] < 0 || !is_delimiter(static_cast<unsigned char>(line[*position + 1]))) return 0;
    *code = one_char_code[c];
    ++*position;
    lex_skip_blanks(line, position);
    return 1;
}

int aout_directive_lookup(int *code, size_t length, const char *word) {
    const aout_directive_row *row =
        binary_search(aout_table, kAoutRows, length, word, 8, [](const aout_directive_row &r) { return r.name; });
    if (!row) return 0;
    *code = row->code;
    return 1;
}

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

int check_aout_line_start(int aout_code, int next_char, int label_present) {
    const aout_directive_row *row = aout_directive_row_of(aout_code);
    if (!row) return 1;
    return apply_line_class(row->line_class, next_char, label_present);
}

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

const char *area_attribute_name(uint32_t bit) {
    for (const auto &row : attribute_table)
        if (row.bit == bit) return row.name;
    return "<unknown attribute>";
}

// ---------------------------------------------------------------------------
// Mnemonics

int mnemonic_lookup(size_t length, const char *text, int *op_class, uint32_t *opcode) {
    char upper[17];
    if (length >= 1 && length <= 16) {
        bool has_capital = false;
        for (size_t i = 0; i < length; ++i)
            if (std::isupper(static_cast<unsigned char>(text[i]))) has_capital = true;
        if (!has_capital) {
            for (size_t i = 0; i < length; ++i)
                upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
            upper[length] = 0;
            text = upper;
        }
    }
    auto recogniser = asm_state.quill ? asm_dispatch.quill_mnemonic_lookup : asm_dispatch.zel_mnemonic_lookup;
    return recogniser(length, text, op_class, opcode);
}
