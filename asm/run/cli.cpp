// Command line, via files, banner and usage, processor tables.
#include "cli.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "asm_state.h"
#include "debug_tables.h"
#include "depend.h"
#include "diag.h"
#include "driver.h"
#include "listing.h"
#include "runtime/msgcat.h"
#include "runtime/strutil.h"
#include "runtime/toolfile.h"
#include "listing_pager.h"
#include "target_order.h"

// The order of rows counts: option_arch takes the first row whose architecture text fits, so "4T"
// selects GANNET and not JACANA, KESTREL, QUAIL or SHRIKE. The leading '#' of that text is skipped
// with + 1 wherever it is compared or printed.
const processor_row processor_table[PROCESSOR_ROWS] = {
    {"CRAKE", 3, "#3", 0x22, 12, 0, 3, 0},      {"DUNLIN", 3, "#3", 0x22, 12, 0, 3, 0},
    {"EIDER", 3, "#3M", 0x23, 12, 0, 3, 0},     {"FULMAR", 4, "#4TxM", 0x2E, 12, 0, 3, 0},
    {"GANNET", 4, "#4T", 0x2F, 12, 0, 3, 0},    {"IBIS", 4, "#4TxM", 0x2E, 12, 0, 3, 0},
    {"JACANA", 4, "#4T", 0x2F, 12, 0, 3, 0},    {"KESTREL", 4, "#4T", 0x2E, 12, 1, 3, 0},
    {"OSPREY", 4, "#4", 0x27, 8, 0, 3, 0},      {"PLOVER", 4, "#4", 0x27, 12, 0, 3, 0},
    {"QUAIL", 4, "#4T", 0x2F, 12, 0, 3, 0},     {"SHRIKE", 4, "#4T", 0x1EF, 12, 0, 3, 1},
    {"XENOPS", 5, "#5T", 0x26F, 8, 0, 0x10, 1}, {"Smew", 4, "#4", 0x27, 8, 0, 3, 0},
    {"TEAL", 4, "#4", 0x27, 8, 0, 3, 1},
};

// As in the processor table, the first character of the name is not part of what the user types:
// option_fpu compares from the second one on.
const fpu_row fpu_table[FPU_ROWS] = {{"#none", 0, 0}, {"#gwy", 3, 0}, {"#kuj", 0x10, 1}};

namespace {

// The word is what the user writes, key and value are what goes into the recorded options, and
// code selects the case in apply_zpcs. Synonyms share the last three.
struct ZpcsRow {
    const char *word;
    const char *key;
    const char *value;
    int code;
};
// A row matches when its word is a prefix of the qualifier, and the first match wins, so a longer
// word must stand before a shorter one that begins it. With "fp" ahead of "fpregargs", the
// qualifier "fpregargs" would be applied as code 9 instead of 7.
const ZpcsRow zpcs_table[ZPCS_ROWS] = {
    {"reentrant", "-zpcs.reent", "#/reent", 1},
    {"nonreentrant", "-zpcs.reent", "#/noreent", 2},
    {"noreentrant", "-zpcs.reent", "#/noreent", 2},
    {"reent", "-zpcs.reent", "#/reent", 1},
    {"nonreent", "-zpcs.reent", "#/noreent", 2},
    {"noreent", "-zpcs.reent", "#/noreent", 2},
    {"swstackcheck", "-zpcs.swst", "#/swst", 3},
    {"noswstackcheck", "-zpcs.swst", "#/noswst", 4},
    {"swst", "-zpcs.swst", "#/swst", 3},
    {"noswst", "-zpcs.swst", "#/noswst", 4},
    {"nosw", "-zpcs.swst", "#/noswst", 4},
    {"26bit", "-zpcs.32bit", "#/26", 5},
    {"32bit", "-zpcs.32bit", "#/32", 6},
    {"26", "-zpcs.32bit", "#/26", 5},
    {"32", "-zpcs.32bit", "#/32", 6},
    {"fpregargs", "-zpcs.fpr", "#/fpregargs", 7},
    {"nofpregargs", "-zpcs.fpr", "#/nofpregargs", 8},
    {"fpr", "-zpcs.fpr", "#/fpregargs", 7},
    {"nofpr", "-zpcs.fpr", "#/nofpregargs", 8},
    {"fp", "-zpcs.fp", "#/fp", 9},
    {"nofp", "-zpcs.fp", "#/nofp", 10},
    {"softfp", "-zpcs.softfp", "#/softfp", 11},
    {"hardfp", "-zpcs.softfp", "#/hardfp", 12},
    {"interwork", "-zpcs.inter", "#/interwork", 13},
    {"nointerwork", "-zpcs.inter", "#/nointerwork", 14},
    {"inter", "-zpcs.inter", "#/interwork", 13},
    {"nointer", "-zpcs.inter", "#/nointerwork", 14},
    {"wide", "-zpcs.wide", "#/wide", 16},
    {"narrow", "-zpcs.wide", "#/narrow", 15},
};

// Counts the -I options of one run so that each gets its own record key; cli_reset_run_options
// sets it back to 0.
int include_counter;
// Owned here: opened by cli_open_output_files and closed by cli_close_output_files.
// asm_diag.errors only borrows the pointer.
FILE *errors_stream;

bool same(const char *a, const char *b) { return zel::text_compare_nocase(a, b) == 0; }

template <typename... Names>
bool is(const char *word, Names... names) {
    return (same(word, names) || ...);
}

// A null list, or a list without triples, means that the caller wants the settings changed but
// nothing recorded.
void record(cli_option_list *list, const std::string &key, char op, const std::string &value) {
    if (list && list->triples) list->triples->push_back({key, op, value});
}

// Only a quiet list silences the message; with a null list it is still given. The handlers return
// the same result either way, so a quiet parse fails on the same words.
void message(cli_option_list *list, const char *tag, ...) {
    if (list && list->quiet) return;
    va_list ap;
    va_start(ap, tag);
    report_diagnostic_va(DIAG_INFO, 0, 0, tag, ap);
    va_end(ap);
}

// Replaces the whole processor description, the fpu included, so a -cpu after -fpu overrides the
// earlier choice.
void use_processor(const processor_row &row) {
    asm_state.processor.name = row.name;
    asm_state.processor.architecture = row.architecture;
    asm_state.processor.architecture_text = row.architecture_text;
    asm_state.processor.features = row.features;
    asm_state.processor.pc_store_offset = row.pc_store_offset;
    asm_state.processor.fpu = row.fpu;
}

// Applies one calling-standard qualifier code.
void apply_zpcs(int code, cli_option_list *list) {
    // The qualifiers are split between asm_state and asm_settings. Codes without a case, such as 7
    // and 8 for fpregargs, change nothing here because parse_qualifiers has already recorded them.
    switch (code) {
    case 1: asm_state.pcs_reentrant = 1; break;
    case 2: asm_state.pcs_reentrant = 0; break;
    case 3: asm_settings.pcs_swst = 1; break;
    case 4: asm_settings.pcs_swst = 0; break;
    // The 26-bit choice is accepted; the message is only informational and does not stop the
    // parse.
    case 5:
        asm_state.pcs_32bit = 0;
        message(list, "cli_warn_non_32bit_pc_obsolescent");
        break;
    case 6: asm_state.pcs_32bit = 1; break;
    case 9: asm_state.pcs_nofp = 0; break;
    case 10: asm_state.pcs_nofp = 1; break;
    case 13: asm_settings.pcs_interwork = 1; break;
    case 14: asm_settings.pcs_interwork = 0; break;
    default: break;  // recorded only
    }
}

// Takes the text after the first slash and applies the qualifiers from left to right, so of two
// opposite ones the later wins: "reent/noreent" ends with pcs_reentrant at 0. An unknown qualifier
// is reported and the next one is still read.
void parse_qualifiers(const char *text, cli_option_list *list) {
    const char *p = text;
    while (*p) {
        const char *slash = std::strchr(p, '/');
        size_t n = slash ? size_t(slash - p) : std::strlen(p);
        // An empty qualifier ends the list: of "reent//wide" only reent is applied.
        if (n == 0) break;
        const ZpcsRow *found = nullptr;
        for (const auto &row : zpcs_table) {
            size_t w = std::strlen(row.word);
            // The comparison covers the length of the row's word only, so further letters up to
            // the slash are ignored. The length test keeps it from running past the slash into the
            // next qualifier.
            if (w <= n && zel::text_compare_nocase_n(row.word, p, w) == 0) {
                found = &row;
                break;
            }
        }
        if (found) {
            record(list, found->key, '#', found->value);
            apply_zpcs(found->code, list);
        } else {
            // The qualifier is not null-terminated at the slash, so its length goes along with the
            // pointer.
            message(list, "cli_set_calling_standard_unrec", int(n), p);
        }
        if (!slash) break;
        p = slash + 1;
    }
}

// Returns CLI_TOOK_NEXT even for an unknown standard: that is reported, the settings stay as they
// were and the command line goes on.
int parse_zpcs(const char *standard, cli_option_list *list) {
    if (same(standard, "none")) {
        asm_settings.calling_standard = 0;
        asm_state.pcs_selected = 0;
    } else if (same(standard, "3")) {
        asm_settings.calling_standard = 3;
        asm_state.pcs_selected = 1;
    } else if (standard[0] == '/' || (standard[0] == '3' && standard[1] == '/')) {
        asm_settings.calling_standard = 3;
        asm_state.pcs_selected = 1;
        // Skips "3/" or "/", so that both "3/reent" and "/reent" hand on "reent".
        parse_qualifiers(standard + (standard[0] == '3' ? 2 : 1), list);
    } else {
        message(list, "cli_bad_calling_standard", standard);
    }
    return CLI_TOOK_NEXT;
}

// Decimal, "0x" hexadecimal or '&' hexadecimal; 0 when malformed.
int parse_size(const char *text, long long *value) {
    // The sign comes before the base prefix: "-0x10" gives -16, "&10" gives 16 and "10" gives 10.
    // The value is written only on success.
    const char *p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    int base = 10;
    if (*p == '&') {
        base = 16;
        ++p;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Nothing is left after the sign or prefix, as in "", "-" or "0x".
    if (!*p) return 0;
    char *end;
    long long v = std::strtoll(p, &end, base);
    // Trailing characters make the number malformed, so "12k" is refused rather than read as 12.
    if (*end) return 0;
    *value = negative ? -v : v;
    return 1;
}

// The leaf of a path with a new extension (no directory).
std::string leaf_with_extension(const std::string &path, const char *extension) {
    // "src/boot.s" with "o" gives "boot.o", which lands in the current directory and not beside
    // the source. The directory is cut off first so that a dot in a folder name is not taken for
    // the extension.
    size_t slash = path.rfind('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = leaf.rfind('.');
    // A dot at the very start belongs to the name: ".init" becomes ".init.o" and not ".o".
    if (dot != std::string::npos && dot > 0) leaf.erase(dot);
    return leaf + "." + extension;
}

// Shared by the options that name one output file. The name and the flag are written only after
// the three checks have passed, so a refused word leaves the earlier setting alone.
int take_file(const char *next, std::string *into, int *given, const char *already, const char *missing,
              const char *is_source_tag, cli_option_list *list) {
    if (!next) {
        message(list, missing);
        return CLI_ERROR;
    }
    // Catches a forgotten file name, where the source would otherwise be taken as the output and
    // overwritten.
    if (is_source_tag && cli_is_source_name(next)) {
        message(list, is_source_tag, next);
        return CLI_ERROR;
    }
    if (*given) {
        message(list, already);
        return CLI_ERROR;
    }
    *into = next;
    *given = 1;
    return CLI_TOOK_NEXT;
}

// Whether a file has been named in this run, by an option or by position. They are kept apart from
// the settings so that a second naming can be told from a value that was set otherwise.
int source_given, object_given, errors_given, listing_given;

// A number outside 0 to 255 is reported and the old value stays, but the word still counts as
// taken and is recorded, so the run goes on. Only a missing word is an error.
int parse_number_option(const char *next, int *into, const char *key, const char *range_tag, const char *missing_tag,
                        cli_option_list *list) {
    if (!next) {
        message(list, missing_tag);
        return CLI_ERROR;
    }
    long v = std::strtol(next, nullptr, 10);
    if (v >= 0 && v <= 255) *into = int(v);
    else message(list, range_tag, next);
    record(list, key, '#', next);
    return CLI_TOOK_NEXT;
}

}  // namespace

// Looks at the last extension of the leaf, in either case: "a.s" and "lib/b.S" are sources, while
// "old.s/out" is not, because its dot is in the directory. The name must not be null.
int cli_is_source_name(const char *name) {
    const char *slash = std::strrchr(name, '/');
    const char *leaf = slash ? slash + 1 : name;
    const char *dot = std::strrchr(leaf, '.');
    return dot && (same(dot + 1, "s"));
}

// Without this a second run in the same process would be told that its source or object had
// already been given.
void cli_reset_run_options() {
    include_counter = 0;
    source_given = object_given = errors_given = listing_given = 0;
}

// Tries the exact name first, then a row name that begins the given one. "TEAL7" and "teal7di"
// both find TEAL, while "TEAL7t" finds nothing, since no letter follows a digit in that row's
// name. The result points into the static table, or is null when no row fits.
const processor_row *cpu_lookup(const char *name) {
    for (const auto &row : processor_table)
        if (same(row.name, name)) return &row;
    // Near names: the same prefix up to the first digit, then letters that
    // the row name has after its digit.
    const size_t length = std::strlen(name);
    // Where the letters after the first run of digits start: 5 for "TEAL7di". Without digits it is
    // the whole length, so no letters are left to check.
    size_t run_end = 0;
    {
        size_t i = 0;
        while (i < length && !std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
        if (i == length) {
            run_end = length;
        } else {
            while (i < length && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
            run_end = i;
        }
    }
    const processor_row *best = nullptr;
    int best_count = -1;
    for (const auto &row : processor_table) {
        const size_t row_length = std::strlen(row.name);
        size_t k = 0;
        while (k < row_length && !std::isdigit(static_cast<unsigned char>(row.name[k]))) ++k;
        // For a row name with a digit, the part that must match runs up to and including its first
        // digit, and the letters behind it are the ones allowed. A row name without digits must
        // match whole and allows no letters.
        const char *after_digit = k < row_length ? row.name + k + 1 : row.name + row_length;
        k = k < row_length ? k + 1 : row_length;
        if (length < k || zel::text_compare_nocase_n(name, row.name, k) != 0) continue;
        // With nothing after the digits, or a '/' there, the prefix alone decides and the first
        // such row is returned at once.
        if (run_end >= length || name[run_end] == '/') return &row;
        int count = 0;
        bool rejected = false;
        for (size_t i = run_end; i < length; ++i) {
            int c = std::tolower(static_cast<unsigned char>(name[i]));
            // These two letters neither reject a row nor add to its count.
            if (c == 'd' || c == 'i') continue;
            bool found = false;
            for (const char *q = after_digit; *q; ++q)
                if (std::tolower(static_cast<unsigned char>(*q)) == c) found = true;
            if (!found) {
                rejected = true;
                break;
            }
            ++count;
        }
        // The row that accounts for more letters wins, and on a tie the earlier one stays.
        // Starting from -1 lets a row with a count of 0 be chosen.
        if (!rejected && count > best_count) {
            best = &row;
            best_count = count;
        }
    }
    return best;
}

// The text comes with its leading '#', which callers have to skip if they show or compare it.
const char *processor_arch_text(const processor_row *row) { return row->architecture_text; }

namespace {

// ---- The options, one handler per option and its spellings.

// The word an option takes after it: 1, or 0 after the missing message.
bool has_next(const char *next, const char *missing_tag, cli_option_list *list) {
    if (next) return true;
    message(list, missing_tag);
    return false;
}

int option_zpcs(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_missing", list)) return CLI_ERROR;
    return parse_zpcs(next, list);
}

// Sets a generic processor from the first row with this architecture. The fpu is left alone, so
// one chosen by an earlier -cpu or -fpu remains in force.
int option_arch(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_missing", list)) return CLI_ERROR;
    for (const auto &row : processor_table)
        if (same(row.architecture_text + 1, next)) {
            asm_state.processor.architecture = row.architecture;
            asm_state.processor.architecture_text = row.architecture_text;
            asm_state.processor.features = row.features;
            // Worked out from the architecture number instead of being copied from the row, since
            // no particular processor is meant: 12 up to architecture 3, 8 above it.
            asm_state.processor.pc_store_offset = row.architecture <= 3 ? 12 : 8;
            asm_state.processor.name = "Generic ZEL";
            record(list, "-cpu", '#', "generic");
            record(list, "-arch", '#', next);
            return CLI_TOOK_NEXT;
        }
    message(list, "cli_getinterface_arch_bad", next);
    return CLI_ERROR;
}

int option_wik(const char *, const char *, cli_option_list *list) {
    debug_set_format(DEBUG_TABLE_WIK);
    record(list, ".debugtable", '=', "-wik");
    return CLI_ALONE;
}

// The name is recorded as the user wrote it, not as the table spells it, so a near name such as
// "TEAL7" stays visible in the record.
int option_cpu(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_cpu_missing", list)) return CLI_ERROR;
    const processor_row *row = cpu_lookup(next);
    if (!row) {
        message(list, "cli_getinterface_bad_cpu", next);
        return CLI_ERROR;
    }
    use_processor(*row);
    record(list, "-cpu", '#', next);
    return CLI_TOOK_NEXT;
}

int option_depend(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_depend_missing", list)) return CLI_ERROR;
    if (cli_is_source_name(next)) {
        message(list, "cli_depend_is_source", next);
        return CLI_ERROR;
    }
    // Also set by -MD-, so -depend after -MD- is refused. The other way round, -MD- replaces the
    // file name with "-" without a complaint.
    if (asm_settings.depend) {
        message(list, "cli_getinterface_depend_already");
        return CLI_ERROR;
    }
    if (std::strcmp(next, "-") != 0) {
        // Only a check: the file is written when the first pair comes.
        const bool existed = access(next, F_OK) == 0;
        // Append mode creates a missing file but leaves the contents of an existing one alone.
        // Whether it existed has to be asked beforehand, because afterwards a file made by this
        // check could not be told from the user's own and removed again.
        FILE *f = std::fopen(next, "a");
        if (!f) {
            message(list, "cli_getinterface_depend_open_fail", next);
            return CLI_ERROR;
        }
        std::fclose(f);
        if (!existed) std::remove(next);
    }
    asm_settings.depend = 1;
    asm_settings.depend_file = next;
    record(list, "-depend", '#', next);
    return CLI_TOOK_NEXT;
}

int option_depend_stdout(const char *, const char *, cli_option_list *list) {
    asm_settings.depend = 1;
    asm_settings.depend_file = "-";
    record(list, "-MD", '=', "-");
    return CLI_ALONE;
}

// Plain "-dwarf" is accepted with a message that it is obsolete and then means the same as
// "-dwarf1".
int option_dwarf(const char *w, const char *, cli_option_list *list) {
    if (is(w, "-dwarf")) message(list, "cli_warn_dwarf_obsolete");
    debug_set_format(is(w, "-dwarf2") ? DEBUG_TABLE_DWARF2 : DEBUG_TABLE_DWARF1);
    record(list, ".debugtable", '=', is(w, "-dwarf2") ? "-dwarf2" : "-dwarf1");
    return CLI_ALONE;
}

int option_errors(const char *, const char *next, cli_option_list *list) {
    int r = take_file(next, &asm_settings.errors_file, &errors_given, "cli_getinterface_errors_already",
                      "cli_getinterface_errors_missing", "cli_errors_is_source", list);
    // Recorded only when take_file has accepted the name.
    if (r == CLI_TOOK_NEXT) record(list, "-errors", '#', next);
    return r;
}

int option_fpu(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_missing", list)) return CLI_ERROR;
    for (const auto &row : fpu_table)
        if (same(row.name + 1, next)) {
            record(list, "-fpu", '#', next);
            // Asking for the fpu the processor already has keeps its name. A different one no
            // longer describes that processor, so name and record turn generic. The comparison is
            // with the state at this point, which makes the order of -cpu and -fpu matter.
            if (row.identifier != asm_state.processor.fpu) {
                asm_state.processor.fpu = row.identifier;
                asm_state.processor.name = "Generic ZEL";
                record(list, "-cpu", '#', "generic");
            }
            return CLI_TOOK_NEXT;
        }
    message(list, "cli_getinterface_arch_bad", next);
    return CLI_ERROR;
}

// Shares source_given with the first positional word, so the source can be named in one of the two
// ways but not in both.
int option_from(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_input_missing", list)) return CLI_ERROR;
    if (source_given) {
        message(list, "cli_getinterface_input_already");
        return CLI_ERROR;
    }
    asm_settings.source = next;
    source_given = 1;
    return CLI_TOOK_NEXT;
}

// -g and every word that starts with it.
int option_debug(const char *w, const char *, cli_option_list *list) {
    // Starts behind "-g", so a bare "-g" has no letters to look at. An F or V is reported as
    // unsupported, but debugging is still switched on.
    for (const char *p = w + 2; *p; ++p)
        if (std::toupper(static_cast<unsigned char>(*p)) == 'F' || std::toupper(static_cast<unsigned char>(*p)) == 'V')
            message(list, "cli_getinterface_debug_not_supported", *p);
    asm_settings.debug = 1;
    // Debugging brings the local symbols with it. Options work in command-line order, so a later
    // -nokeep drops them again and an earlier one has no effect.
    asm_state.keep_local_symbols = 1;
    record(list, ".debug", '=', "-g");
    return CLI_ALONE;
}

int option_help(const char *, const char *, cli_option_list *) { return CLI_HELP; }

// -Idir, or -I and the directory as the next word.
int option_include(const char *w, const char *next, cli_option_list *list) {
    const char *dir = w[2] ? w + 2 : next;
    // A separate word that starts with '-' is taken as the next option and the directory as
    // missing. The joined form has no such test.
    if (!dir || (!w[2] && dir[0] == '-')) {
        message(list, "cli_getinterface_include_missing");
        return CLI_ERROR;
    }
    char key[300];
    // The counter goes into the key in hexadecimal, shifted by 20 bits: the first "-I inc" gives
    // "-I.0.inc", the second "-I.100000.inc". The same directory given twice thus keeps two
    // records. A long directory is cut in the key, but not in the value.
    std::snprintf(key, sizeof key, "-I.%x.%s", unsigned(include_counter++) << 20, dir);
    record(list, key, '=', dir);
    // A quiet parse records the directory without adding it to the search list.
    if (!(list && list->quiet)) asm_add_include_dirs(dir);
    return w[2] ? CLI_ALONE : CLI_TOOK_NEXT;
}

// The listing, with its file as the next word unless that is an option.
int option_listing(const char *w, const char *next, cli_option_list *list) {
    asm_settings.listing = 1;
    if (is(w, "-list")) record(list, "-list", '=', "on");
    // A following word of three or more characters that starts with '-' is left to be parsed as an
    // option, and the file name is then derived from the source in cli_open_output_files. A lone
    // "-" is taken as a file name.
    if (!next || (next[0] == '-' && std::strlen(next) >= 3)) return CLI_ALONE;
    // Stops "-list prog.s", where the listing would otherwise be written over the source.
    if (cli_is_source_name(next)) {
        message(list, "cli_listing_is_source", next);
        return CLI_ERROR;
    }
    if (listing_given) {
        message(list, "cli_getinterface_list_already");
        return CLI_ERROR;
    }
    listing_given = 1;
    asm_settings.listing_file = next;
    record(list, "-print", '#', next);
    return CLI_TOOK_NEXT;
}

int option_page_length(const char *, const char *next, cli_option_list *list) {
    return parse_number_option(next, &asm_settings.page_length, "-length", "cli_getinterface_len_range",
                               "cli_getinterface_len_missing", list);
}

int option_page_width(const char *, const char *next, cli_option_list *list) {
    return parse_number_option(next, &asm_settings.page_width, "-width", "cli_getinterface_wid_range",
                               "cli_getinterface_wid_missing", list);
}

// Accepted without effect; it does not take the word after it.
int option_module(const char *, const char *, cli_option_list *) { return CLI_ALONE; }

int option_max_cache(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_len_missing", list)) return CLI_ERROR;
    long long v;
    if (!parse_size(next, &v)) {
        message(list, "cli_getinterface_maxcache_bad", next);
        return CLI_ERROR;
    }
    // A negative size is reported and leaves the setting alone, yet it is recorded and the parse
    // goes on. Only a malformed number stops it.
    if (v < 0) message(list, "cli_getinterface_maxcache_neg", next);
    else {
        asm_settings.max_cache = uint32_t(v);
        asm_settings.maxcache_given = 1;
    }
    record(list, "-maxcache", '#', next);
    return CLI_TOOK_NEXT;
}

int option_warnings(const char *w, const char *, cli_option_list *list) {
    asm_settings.warnings = is(w, "-warn");
    // Kept in step with the setting at once, without waiting for the end of the command line.
    asm_diag.nowarn = !asm_settings.warnings;
    record(list, ".warn", '=', asm_settings.warnings ? "-warn" : "-nowarn");
    return CLI_ALONE;
}

int option_regnames(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_missing", list)) return CLI_ERROR;
    if (same(next, "all")) asm_state.regnames = 2;
    else if (same(next, "callstd")) asm_state.regnames = 1;
    else if (same(next, "none")) asm_state.regnames = 0;
    else return CLI_UNRECOGNISED;
    record(list, "-regnames", '#', next);
    return CLI_TOOK_NEXT;
}

int option_split_ldms(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_missing", list)) return CLI_ERROR;
    if (same(next, "q")) asm_state.splitldms = 1;
    else if (same(next, "v")) asm_state.splitldms = 2;
    else {
        message(list, "cli_error_splitldms", next);
        return CLI_ERROR;
    }
    // Written in lower case whatever the user typed, so "-splitldms Q" is recorded as "q".
    record(list, "-splitldms", '#', same(next, "q") ? "q" : "v");
    return CLI_TOOK_NEXT;
}

// Unlike -errors, the name goes into the settings only and is not recorded.
int option_object(const char *, const char *next, cli_option_list *list) {
    return take_file(next, &asm_settings.object, &object_given, "cli_getinterface_output_already",
                     "cli_getinterface_output_missing", "cli_output_is_source", list);
}

int option_predefine(const char *, const char *next, cli_option_list *list) {
    if (!has_next(next, "cli_getinterface_predef_missing", list)) return CLI_ERROR;
    // The key holds the text up to the first blank: "LIMIT SETA 5" is recorded under "-PD.LIMIT"
    // with the whole text as its value. Without a blank the whole word serves as the key.
    const char *blank = std::strchr(next, ' ');
    int n = blank ? int(blank - next) : int(std::strlen(next));
    char key[300];
    std::snprintf(key, sizeof key, "-PD.%.*s", n, next);
    record(list, key, '#', next);
    // As with -I, a quiet parse only records; the definition itself is not made.
    if (!(list && list->quiet)) asm_add_predefinition(next);
    return CLI_TOOK_NEXT;
}

int option_version(const char *, const char *, cli_option_list *) { return CLI_VERSION; }

// The options that set one flag and record the setting, a row for each
// value; a row without a key records nothing.
struct switch_row {
    // Unfilled places are null and are skipped by named, so a row may have one to four spellings.
    const char *names[4];
    int *flag;
    int value;
    const char *key;
    char op;
    const char *recorded;
};

// The rows point straight at the fields of the global state. asm_run_reset assigns a new AsmState
// in place, so the addresses stay valid from run to run. Rows for the same flag override each
// other, and the last one on the command line wins.
const switch_row switch_table[] = {
    {{"-16"}, &asm_state.initial_quill, 1, ".codesize", '=', "-16"},
    {{"-32"}, &asm_state.initial_quill, 0, ".codesize", '=', "-32"},
    {{"-bi", "-bigend"}, &asm_state.big_endian, 1, ".bytesex", '=', "-bi"},
    {{"-li", "-littleend"}, &asm_state.big_endian, 0, ".bytesex", '=', "-li"},
    {{"-cr", "-checkreglist"}, &asm_state.check_reglist, 1, ".checkr", '=', "-checkreglist"},
    {{"-nocr", "-nocheckreglist"}, &asm_state.check_reglist, 0, ".checkr", '=', "-nocheckreglist"},
    {{"-config"}, &asm_settings.save_config, 1, nullptr, 0, nullptr},
    {{"-echo"}, &asm_settings.echo, 1, ".echo", '=', "-echo"},
    {{"-noecho"}, &asm_settings.echo, 0, ".echo", '=', ""},
    {{"-keep"}, &asm_state.keep_local_symbols, 1, ".keep", '=', "-keep"},
    {{"-nok", "-nokeep"}, &asm_state.keep_local_symbols, 0, ".keep", '=', "-nokeep"},
    {{"-liston"}, &asm_settings.listing, 1, "-list", '=', "on"},
    {{"-listoff"}, &asm_settings.listing, 0, "-list", '=', "off"},
    {{"-terse"}, &asm_state.terse, 1, ".terse", '=', "-terse"},
    {{"-not", "-noterse"}, &asm_state.terse, 0, ".terse", '=', "-noterse"},
    {{"-noc", "-nocache"}, &asm_settings.cache, 0, ".cache", '=', "-nocache"},
    {{"-noe", "-noesc"}, &asm_state.escapes, 0, ".esc", '=', "-noesc"},
    {{"-nor", "-noregs"}, &asm_state.regnames, 0, "-regnames", '#', "none"},
    {{"-x", "-xref"}, &asm_state.xref, 1, ".xref", '=', "-xref"},
    {{"-nox", "-noxref"}, &asm_state.xref, 0, ".xref", '=', "-noxref"},
    {{"-nosplitldms"}, &asm_state.splitldms, 0, "-splitldms", '=', ""},
    {{"-s", "-stamp"}, &asm_settings.stamp, 1, "-stamp", '?', ""},
    {{"-selftest"}, &asm_state.selftest, 1, ".test", '=', "-selftest"},
    {{"-unsafe"}, &asm_state.unsafe, 1, ".unsafe", '=', "-unsafe"},
};

bool named(const char *w, const char *const (&names)[4]) {
    for (const char *name : names)
        if (name && same(w, name)) return true;
    return false;
}

// An option word and the next word of the command line (none at its end):
// a CliResult.
typedef int (*option_handler)(const char *word, const char *next, cli_option_list *list);

// The spellings of an option, compared without case.
struct option_row {
    const char *names[4];
    option_handler handle;
};

// Spellings are compared whole, so "-l" and "-list" do not get in each other's way. No spelling
// occurs twice here or in switch_table, which keeps the order of rows free; a new one must keep to
// that.
const option_row option_table[] = {
    {{"-zpcs"}, option_zpcs},
    {{"-arch"}, option_arch},
    {{"-wik"}, option_wik},
    {{"-cpu", "-proc", "-processor"}, option_cpu},
    {{"-d", "-depend"}, option_depend},
    {{"-MD-"}, option_depend_stdout},
    {{"-dwarf", "-dwarf1", "-dwarf2"}, option_dwarf},
    {{"-e", "-errors"}, option_errors},
    {{"-fpu"}, option_fpu},
    {{"-f", "-from"}, option_from},
    {{"-h", "-help"}, option_help},
    {{"-list", "-p", "-print"}, option_listing},
    {{"-l", "-length"}, option_page_length},
    {{"-wi", "-width"}, option_page_width},
    {{"-m", "-module"}, option_module},
    {{"-mc", "-maxcache"}, option_max_cache},
    {{"-now", "-nowarn", "-warn"}, option_warnings},
    {{"-reg", "-regnames"}, option_regnames},
    {{"-splitldms"}, option_split_ldms},
    {{"-o", "-object", "-t", "-to"}, option_object},
    {{"-pd", "-predefine"}, option_predefine},
    {{"-vsn"}, option_version},
};

}  // namespace

// The result tells the caller how many words were used: one for CLI_ALONE, two for CLI_TOOK_NEXT.
// Switches are tried first, then the options with handlers, then the two prefixes. -via and -vias
// are not known here, as cli_parse_command_line handles them itself.
int cli_parse_option(const char *w, const char *next, cli_option_list *list) {
    for (const switch_row &row : switch_table)
        if (named(w, row.names)) {
            *row.flag = row.value;
            if (row.key) record(list, row.key, row.op, row.recorded);
            return CLI_ALONE;
        }
    for (const option_row &row : option_table)
        if (named(w, row.names)) return row.handle(w, next, list);
    // No spelling of the tables starts with these.
    if (w[0] == '-' && (w[1] == 'g' || w[1] == 'G')) return option_debug(w, next, list);
    // Whatever follows the letter is the directory, so this test must come after the tables: a new
    // option starting with "-i" needs a row there, or it would be read as a directory.
    if (w[0] == '-' && (w[1] == 'I' || w[1] == 'i')) return option_include(w, next, list);
    return CLI_UNRECOGNISED;
}

// Splits at white space, with quotes to keep blanks inside a word: -I "my dir" gives the two words
// -I and my dir. A pair of quotes with nothing between them gives an empty word.
std::vector<std::string> cli_via_words(const std::string &text) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = text.size();
    auto keep = [&](std::string &w, char c) {
        // Characters past the 149th are dropped, but the loops still read to the end of the word,
        // so its tail does not become a word of its own.
        if (w.size() < 149) w.push_back(c);
    };
    while (i < n) {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= n) break;
        std::string w;
        char q = text[i];
        // A quote counts only at the start of a word; inside one it is an ordinary character. The
        // closing quote ends the word even when no blank follows, so "a"b gives a and b.
        if (q == '"' || q == '\'') {
            ++i;
            while (i < n && text[i] != q) {
                // A backslash is dropped only in front of the quote that opened the word, and
                // stays in the word otherwise, as in a path.
                if (text[i] == '\\' && i + 1 < n && text[i + 1] == q) ++i;
                keep(w, text[i++]);
            }
            // Steps over the closing quote. If it is missing, the word has run to the end of the
            // text and there is nothing to step over.
            if (i < n) ++i;
        } else {
            while (i < n && !std::isspace(static_cast<unsigned char>(text[i]))) keep(w, text[i++]);
        }
        words.push_back(w);
    }
    return words;
}

void cli_banner_and_usage(const char *program, int version_only) {
    zel::msg_fprintf(stdout, "zasm_main_banner", "ZEL TEV", " Macro Assembler", "2.50 (ZEL Ltd OVK2.51)", "",
                     "Build number 128");
    // The base name of the program path.
    std::string path = program ? program : "zelasm";
    // The extension goes first because the cut below also works at dots: "bin/zelasm.exe" would
    // otherwise give "exe" instead of "zelasm".
    if (path.size() > 4 &&
        (path.compare(path.size() - 4, 4, ".exe") == 0 || path.compare(path.size() - 4, 4, ".EXE") == 0))
        path.erase(path.size() - 4);
    size_t cut = path.find_last_of("./:\\");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    if (base.size() > 31) base.resize(31);
    if (version_only) return;
    zel::msg_fprintf(stdout, "cli_usage_part1b", base.c_str(), base.c_str());
    for (const char *tag : {"cli_usage_part2a", "cli_usage_part2b", "cli_usage_part3", "cli_usage_part4",
                            "cli_usage_part5", "cli_usage_part6", "cli_usage_part10"})
        zel::msg_fprintf(stdout, tag);
    std::vector<std::string> arches;
    for (const auto &row : processor_table) {
        // Hidden rows still work for -cpu and -arch; they are only left out of the two lists
        // printed here.
        if (row.hidden) continue;
        std::string a = row.architecture_text + 1;
        bool seen = false;
        // Several processors share an architecture, so each text is printed once, in the order of
        // its first row.
        for (auto &x : arches) seen = seen || x == a;
        if (!seen) arches.push_back(a);
    }
    for (size_t i = 0; i < arches.size(); ++i) std::printf("%s%s", i ? ", " : "", arches[i].c_str());
    std::printf("\n");
    zel::msg_fprintf(stdout, "cli_usage_part10a");
    bool first = true;
    for (const auto &row : processor_table) {
        if (row.hidden) continue;
        std::printf("%s%s", first ? "" : ", ", row.name);
        first = false;
    }
    std::printf("\n");
    zel::msg_fprintf(stdout, "cli_usage_fp");
    std::fflush(stdout);
}

// Returns 1 to go on with the run, 2 after help or version, and 0 after an error or when there are
// no words at all. run_from counts 0 as a failure and 2 as a success without an assembly.
int cli_parse_command_line(int argc, char **argv, cli_option_list *list) {
    const char *program = argc > 0 ? argv[0] : "zelasm";
    if (argc <= 1) {
        cli_banner_and_usage(program, 0);
        return 0;
    }
    // A copy, since the contents of via files are spliced into it; argv itself stays unchanged.
    std::vector<std::string> words(argv + 1, argv + argc);
    // How many via files each word came through: a via file naming itself
    // must not be read for ever.
    std::vector<int> via_depth(words.size(), 0);
    const int via_depth_limit = 16;
    int positional = 0;
    for (size_t i = 0; i < words.size();) {
        // Both this reference and the pointer below lead into the vector, so neither may be used
        // once the via branch has changed it.
        const std::string &w = words[i];
        const char *next = i + 1 < words.size() ? words[i + 1].c_str() : nullptr;
        // -via names a file to read, while -vias takes the next word itself as the text to split.
        if (same(w.c_str(), "-via") || same(w.c_str(), "-vias")) {
            const bool from_file = same(w.c_str(), "-via");
            if (!next) {
                message(list, "cli_getinterface_viafile_missing");
                return 0;
            }
            const int depth = via_depth[i] + 1;
            // Words typed by the user have depth 0 and those from their via files depth 1. A -via
            // met at depth 16 would give 17 and is refused, which ends a file that names itself.
            if (depth > via_depth_limit) {
                message(list, "cli_getinterface_viafile_too_deep", next);
                return 0;
            }
            std::string text;
            if (from_file) {
                // Only a regular file: a folder or an endless device is no via file.
                if (zel::read_regular_file(next, text) != zel::file_read_ok) {
                    message(list, "cli_getinterface_viafile_openfail", next);
                    return 0;
                }
            } else {
                text = next;
            }
            std::vector<std::string> inner = cli_via_words(text);
            // The option and its argument give way to the words found, and the position stays, so
            // the first new word is parsed next. An option at the end of a via file can therefore
            // take its argument from the word that followed the file. via_depth gets the same
            // splice, because the two vectors must stay equal in length and order.
            words.erase(words.begin() + long(i), words.begin() + long(i) + 2);
            words.insert(words.begin() + long(i), inner.begin(), inner.end());
            via_depth.erase(via_depth.begin() + long(i), via_depth.begin() + long(i) + 2);
            via_depth.insert(via_depth.begin() + long(i), inner.size(), depth);
            continue;
        }
        // An empty word, which a via file can produce with a pair of quotes, is not an option and
        // falls through to the positional words.
        if (!w.empty() && w[0] == '-') {
            int r = cli_parse_option(w.c_str(), next, list);
            switch (r) {
            case CLI_HELP:
            case CLI_VERSION:
                // Help or version ends the parse here and leaves the later words unread. A quiet
                // parse prints nothing and carries on with the next word.
                if (!(list && list->quiet)) {
                    cli_banner_and_usage(program, r == CLI_VERSION);
                    return 2;
                }
                ++i;
                break;
            case CLI_TOOK_NEXT: i += 2; break;
            case CLI_ALONE: ++i; break;
            case CLI_UNRECOGNISED: message(list, "cli_getinterface_unrecog_param", w.c_str()); return 0;
            // CLI_ERROR: the handler has already given its message.
            default: return 0;
            }
            continue;
        }
        // The first plain word is the source and the second the object. After -from the first
        // plain word is refused, so the object must then be named with -o or -to.
        if (positional == 0) {
            if (source_given) {
                message(list, "cli_getinterface_input_already");
                return 0;
            }
            asm_settings.source = w;
            source_given = 1;
        } else if (positional == 1) {
            // Two sources in a row are a likely slip, and without this check the second would be
            // overwritten by the object.
            if (cli_is_source_name(w.c_str())) {
                message(list, "cli_output_is_source", w.c_str());
                return 0;
            }
            if (object_given) {
                message(list, "cli_getinterface_output_already");
                return 0;
            }
            asm_settings.object = w;
            object_given = 1;
        } else {
            message(list, "cli_getinterface_bad_param", w.c_str());
            return 0;
        }
        ++positional;
        ++i;
    }
    // Does not promise that a source was named: run_from may still set it from the memory files.
    return 1;
}

// Called once the whole command line has been read, because the byte order, the default names and
// the xref setting depend on the final options. On failure it returns 0 and leaves open what it
// had opened; cli_close_output_files closes that in the clean-up.
int cli_open_output_files(std::string *object_name) {
    set_target_byte_order(asm_state.big_endian);
    if (!asm_settings.errors_file.empty()) {
        errors_stream = std::fopen(asm_settings.errors_file.c_str(), "w");
        if (!errors_stream) {
            report_error(DIAG_INFO, "cli_getinterface_errors_openfail", asm_settings.errors_file.c_str());
            return 0;
        }
        // From here on the diagnostics have the errors file as their stream.
        asm_diag.errors = errors_stream;
    }
    *object_name = asm_settings.object.empty() ? leaf_with_extension(asm_settings.source, "o") : asm_settings.object;
    if (asm_settings.listing) {
        // Without a name "src/boot.s" is listed to "boot.lst". The object name above is formed in
        // the same way but only passed back; the object is not opened here.
        std::string name = asm_settings.listing_file.empty() ? leaf_with_extension(asm_settings.source, "lst")
                                                             : asm_settings.listing_file;
        if (!cli_listfile(name.c_str())) return 0;
        asm_pager.page_width = asm_settings.page_width;
        asm_pager.page_length = asm_settings.page_length;
    } else {
        // Cross-references are switched off when there is no listing, even if -xref was given.
        asm_state.xref = 0;
    }
    return 1;
}

// Goes through the three files even after one has failed, so that each failure gets its own
// message. It must run before cli_close_output_files, which forgets the streams.
int cli_output_files_written() {
    int ok = 1;
    // The flush brings out errors that buffering has hidden so far, such as a full disk, and
    // ferror catches those of earlier writes.
    if (errors_stream && (std::fflush(errors_stream) != 0 || std::ferror(errors_stream))) {
        // The message cannot go where the others went.
        asm_diag.errors = stderr;
        report_error(DIAG_INFO, "cli_errors_write_fail", asm_settings.errors_file.c_str());
        ok = 0;
    }
    if (!listing_file_written()) {
        report_error(DIAG_INFO, "cli_listing_write_fail", listing_file_name());
        ok = 0;
    }
    // Closed before its result is asked for. asm_run_cleanup calls depend_close again later, so a
    // second call has to be harmless.
    depend_close();
    if (!depend_written()) {
        report_error(DIAG_INFO, "cli_getinterface_depend_open_fail", asm_settings.depend_file.c_str());
        ok = 0;
    }
    return ok;
}

void cli_close_output_files() {
    // Null when no errors file was asked for or when opening it failed.
    if (errors_stream) std::fclose(errors_stream);
    listing_close_file();
    errors_stream = nullptr;
    // The borrowed pointers are cleared along with the stream, so that a later message is not
    // written to a closed file.
    asm_diag.errors = nullptr;
    asm_diag.listing = nullptr;
}
