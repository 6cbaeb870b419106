// Macro definitions and expansions.
#include "macro.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "asm_state.h"
#include "condasm.h"
#include "diag.h"
#include "expr.h"
#include "lexer.h"
#include "dispatch.h"
#include "lines.h"
#include "listing.h"
#include "local_label.h"
#include "store.h"
#include "symbols.h"

namespace {

// Definitions sorted by name, bytes compared as signed characters, a
// prefix before the longer name.
std::vector<std::unique_ptr<asm_macro>> definitions;
// Active expansions, the outermost first.
std::vector<asm_macro_frame> frames;

// Bytes from 128 up count as negative here and so sort before plain letters. Insertion and lookup
// both rely on this one order, as the binary search works only on a list sorted the same way.
int compare_names(size_t la, const char *a, size_t lb, const char *b) {
    size_t n = la < lb ? la : lb;
    for (size_t i = 0; i < n; ++i) {
        signed char x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Finds the first definition whose name is not less than the given one, or end(). That is also the
// place to insert a new name, so callers must still test for equality. The searched value 0 is a
// dummy that the comparison ignores.
std::vector<std::unique_ptr<asm_macro>>::iterator lower_bound_of(size_t length, const char *name) {
    return std::lower_bound(definitions.begin(), definitions.end(), 0, [&](const std::unique_ptr<asm_macro> &m, int) {
        return compare_names(m->name.size(), m->name.data(), length, name) < 0;
    });
}

bool at_statement_end(int c) { return c == CR || c == 0 || c == ';'; }

// The word after the label field of a body line: 1 when it is word.
int first_word_is(const char *line, const char *word, int *after) {
    if (line[0] == '*') return 0;  // a comment line
    // Skips the label field, which is empty when the line starts with a blank. In " MEND" the word
    // found is MEND, while a MEND in the first column is taken for a label and does not match.
    int p = 0;
    while (!lex_is_blank(static_cast<unsigned char>(line[p])) && !at_statement_end(static_cast<unsigned char>(line[p])))
        ++p;
    lex_skip_blanks(line, &p);
    asm_counted w;
    if (!scan_word(line, &p, &w)) return 0;
    size_t n = std::strlen(word);
    // The lengths must agree before the bytes are compared, so a longer word that merely begins
    // with the wanted one is no match.
    if (w.length != n || std::memcmp(w.text, word, n) != 0) return 0;
    if (after) *after = p;
    return 1;
}

// A MEND line: MEND after the label field and nothing else but a comment.
int is_mend_line(const char *line) {
    int p;
    if (!first_word_is(line, "MEND", &p)) return 0;
    return at_statement_end(lex_skip_blanks(line, &p));
}

// Besides reporting, this moves the stop state away from STOP_RUNNING, which ends the reading
// loops of a definition. It does not unwind by itself: each caller still has to return or break.
void definition_error(const char *tag) {
    report_error(DIAG_ERROR, tag);
    asm_state.stop_state = STOP_END_OF_FILE;
}

// A parameter default after "=": a quoted text or the text up to a comma,
// ";" or the line end; a double quote is written twice. 0 after an error.
int read_default(const char *line, int *position, std::string *out) {
    // Works on a copy of the position, so the caller's position moves only when a default was read
    // successfully.
    int p = *position;
    lex_skip_blanks(line, &p);
    out->clear();
    if (line[p] == '"') {
        ++p;
        for (;;) {
            int c = static_cast<unsigned char>(line[p]);
            if (c == CR || c == 0) return 0;
            if (c == '"') {
                // Two quotes in a row stand for one: the first is stepped over and the second
                // stored, so "a""b" gives a"b. A single quote character ends the text.
                if (line[p + 1] != '"') break;
                ++p;
            }
            out->push_back(static_cast<char>(c));
            ++p;
        }
        *position = p + 1;
        return 1;
    }
    // Inner blanks are kept and trailing ones trimmed, so "=1 2 ,$b" gives "1 2" and stops at the
    // comma. An empty default is accepted, but a quote that is not doubled is an error.
    for (;;) {
        int c = static_cast<unsigned char>(line[p]);
        if (c == ',' || at_statement_end(c)) break;
        if (c == '"') {
            if (line[p + 1] != '"') return 0;
            ++p;
        }
        out->push_back(static_cast<char>(c));
        ++p;
    }
    while (!out->empty() && lex_is_blank(static_cast<unsigned char>(out->back()))) out->pop_back();
    *position = p;
    return 1;
}

// The prototype after the MACRO line; none after an error (reported).
std::unique_ptr<asm_macro> read_prototype(const char *line) {
    auto m = std::make_unique<asm_macro>();
    // Slot 0 is reserved for the label parameter and keeps an empty name when the prototype has
    // none. The operand parameters therefore start at slot 1, and the values of a call use the
    // same numbering.
    m->params.emplace_back();
    int p = 0;
    asm_counted name;
    if (line[0] == '$') {
        p = 1;
        if (!scan_symbol(line, &p, &name)) {
            definition_error("errors_IllLabParm");
            return nullptr;
        }
        m->params[0].name.assign(name.text, name.length);
    }
    // Catches two mistakes at once: a label that does not start with "$", where p is still 0, and
    // a "$label" that is not followed by a blank.
    if (!lex_is_blank(static_cast<unsigned char>(line[p]))) {
        definition_error("errors_IllLabParm");
        return nullptr;
    }
    lex_skip_blanks(line, &p);
    if (!scan_symbol(line, &p, &name)) {
        definition_error("macrotyp_definemacro_bad");
        return nullptr;
    }
    m->name.assign(name.text, name.length);
    // This is the number of the prototype line. macro_invoke sets the current line number back to
    // it, so lines of the expansion are counted from their place in the definition.
    m->line_number = asm_state.line_number;

    int c = lex_skip_blanks(line, &p);
    // Here c is the character at p after blanks. For "$a=1,$b" the first round stores a with
    // default 1 and steps over the comma, and the second stores b. A comma with nothing after it
    // ends the list without an error.
    while (!at_statement_end(c)) {
        if (line[p] != '$') {
            definition_error("macrotyp_definemacro_bad_param_s");
            return nullptr;
        }
        ++p;
        if (!scan_symbol(line, &p, &name)) {
            definition_error("macrotyp_definemacro_bad_param");
            return nullptr;
        }
        asm_macro_param param;
        param.name.assign(name.text, name.length);
        c = lex_skip_blanks(line, &p);
        if (c == '=') {
            ++p;
            if (!read_default(line, &p, &param.default_text)) {
                definition_error("errors_BadMacParmDef");
                return nullptr;
            }
            c = lex_skip_blanks(line, &p);
        }
        m->params.push_back(std::move(param));
        if (at_statement_end(c)) break;
        if (c != ',') {
            definition_error("macrotyp_definemacro_bad_sep");
            return nullptr;
        }
        ++p;
        c = lex_skip_blanks(line, &p);
    }
    return m;
}

// The line may end in a CR or a zero byte, but it is stored with exactly one CR, which
// macro_next_line needs to find the end of each body line.
void append_line(std::string *body, const char *line) {
    const char *cr = std::strchr(line, CR);
    body->append(line, cr ? static_cast<size_t>(cr - line) : std::strlen(line));
    body->push_back(static_cast<char>(CR));
}

// The next line of a definition, without substitution, with its line
// number and address in the listing.
void read_definition_line(char **line) {
    getline_getline(line, 0);
    asm_state.current_line = *line;
    if (asm_state.stop_state == STOP_RUNNING) listing_line_start();
}

// The pointer goes into the frames vector, so it must not be kept across an expansion starting or
// ending.
asm_macro_frame *innermost() { return frames.empty() ? nullptr : &frames.back(); }

}  // namespace

// ---------------------------------------------------------------------------
// Definitions

void macrotyp_definemacro() {
    // The MACRO line is listed before the next line is read and becomes the current one.
    listing_line();
    char *line;
    read_definition_line(&line);
    if (asm_state.stop_state != STOP_RUNNING) return;
    listing_line();

    std::unique_ptr<asm_macro> m = read_prototype(line);
    if (!m) return;
    auto at = lower_bound_of(m->name.size(), m->name.data());
    // lower_bound_of gives only a position, so the name there has to be compared to detect a
    // second definition.
    if (at != definitions.end() && (*at)->name == m->name) {
        definition_error("macrotyp_definemacro_already");
        return;
    }
    // The name is entered before the body is read, so it stays taken even when the body fails. The
    // raw pointer stays valid because the vector holds owning pointers: later insertions move
    // those, not the macro itself.
    asm_macro *def = definitions.insert(at, std::move(m))->get();

    // Remembered so that any error reported while the body is read, not just those found in this
    // loop, keeps the body from being stored.
    const int errors_before = asm_diag.error_count;
    asm_state.in_macro_definition = 1;
    std::string body;
    int failed = 0;
    for (;;) {
        read_definition_line(&line);
        if (asm_state.stop_state != STOP_RUNNING) {
            failed = 1;
            break;
        }
        listing_line();
        if (first_word_is(line, "MACRO", nullptr)) {
            definition_error("macrotyp_definemacro_no_nest");
            failed = 1;
            break;
        }
        // The MEND line is stored as well, since an expansion ends by carrying out its own MEND.
        append_line(&body, line);
        if (body.size() >= MACRO_BODY_MAX) {
            definition_error("macrotyp_definemacro_too_big");
            failed = 1;
            break;
        }
        if (is_mend_line(line)) break;
    }
    asm_state.in_macro_definition = 0;
    if (failed || asm_diag.error_count != errors_before) return;
    // The end mark follows the CR of the MEND line. macro_next_line stops there rather than
    // running past the text if the MEND was not carried out.
    body.push_back(static_cast<char>(MACRO_BODY_END));
    def->body = std::move(body);
    def->has_body = 1;
}

// Passes over a definition up to its MEND, listing the lines but storing nothing. The prototype is
// read like a body line and not checked, while a nested MACRO is still an error.
void macro_skip_definition() {
    listing_line();
    asm_state.in_macro_definition = 1;
    for (;;) {
        char *line;
        read_definition_line(&line);
        if (asm_state.stop_state != STOP_RUNNING) break;
        listing_line();
        if (first_word_is(line, "MACRO", nullptr)) {
            definition_error("macrotyp_definemacro_no_nest");
            break;
        }
        if (is_mend_line(line)) break;
    }
    asm_state.in_macro_definition = 0;
}

// Returns null for an unknown name. The macro belongs to the definitions list and lives until
// macro_free_all.
const asm_macro *macro_find(size_t length, const char *name) {
    auto at = lower_bound_of(length, name);
    if (at == definitions.end() || compare_names((*at)->name.size(), (*at)->name.data(), length, name) != 0)
        return nullptr;
    return at->get();
}

const asm_macro_frame *macro_current_frame() { return innermost(); }

// ---------------------------------------------------------------------------
// Expansion

namespace {

// Reads the call's arguments into the frame's values; 0 after an error.
int read_arguments(const char *line, int p, const asm_macro &m, asm_macro_frame *frame) {
    // Arguments fill the slots from 1, as slot 0 holds the label. Values for arguments that are
    // not given stay empty: their defaults are not applied.
    size_t slot = 1;
    int c = lex_skip_blanks(line, &p);
    if (at_statement_end(c)) return 1;
    for (;;) {
        // Tested before each argument is read, so a comma always announces another one. With one
        // parameter there are 2 slots: "1," fills slot 1, and the next round finds slot 2 out of
        // range and reports too many.
        if (slot >= m.params.size()) {
            report_error(DIAG_ERROR, "errors_TooManyParms");
            return 0;
        }
        c = lex_skip_blanks(line, &p);
        std::string value;
        if (c == '"') {
            ++p;
            for (;;) {
                int d = static_cast<unsigned char>(line[p]);
                if (d == CR || d == 0) {
                    report_error(DIAG_ERROR, "errors_BadMacroParms");
                    return 0;
                }
                if (d == '"') {
                    if (line[p + 1] != '"') break;
                    ++p;
                }
                value.push_back(static_cast<char>(d));
                ++p;
            }
            ++p;
            c = lex_skip_blanks(line, &p);
            if (c != ',' && !at_statement_end(c)) {
                report_error(DIAG_ERROR, "errors_BadMacroParms");
                return 0;
            }
        } else {
            while (c != ',' && !at_statement_end(c)) {
                value.push_back(static_cast<char>(c));
                c = static_cast<unsigned char>(line[++p]);
            }
            while (!value.empty() && lex_is_blank(static_cast<unsigned char>(value.back()))) value.pop_back();
            // Only an unquoted "|" standing alone asks for the default. A quoted "|" is passed on
            // as that character.
            if (value == "|") value = m.params[slot].default_text;
        }
        frame->values[slot++] = std::move(value);
        if (c != ',') return 1;
        ++p;
    }
}

}  // namespace

// Starts an expansion: it reads the arguments, saves how to resume after the call and points the
// line reader at the body. The name must point into line, because the operands are located from
// the distance between the two pointers.
void macro_invoke(char *line, size_t name_length, const char *name) {
    const asm_macro *m = macro_find(name_length, name);
    if (!m) {
        report_error(DIAG_ERROR, "errors_UnkOpc");
        return;
    }
    asm_macro_frame frame{m, std::vector<std::string>(m->params.size()), {}};
    int label_end = 0;
    while (!lex_is_blank(static_cast<unsigned char>(line[label_end])) && line[label_end] != CR && line[label_end])
        ++label_end;
    frame.values[0].assign(line, static_cast<size_t>(label_end));

    int p = static_cast<int>(name - line + static_cast<std::ptrdiff_t>(name_length));
    int after = static_cast<unsigned char>(line[p]);
    if (!lex_is_blank(after) && !at_statement_end(after)) {
        report_error(DIAG_ERROR, "errors_BadMacroParms");
        return;
    }
    if (!read_arguments(line, p, *m, &frame)) return;
    // A macro whose definition failed expands to nothing, but only after its arguments have been
    // checked.
    if (!m->has_body) return;

    condasm_record r;
    r.type = COND_MACRO;
    // A call made from memory, which includes one inside another macro, must save the read
    // position so that leaving the macro can restore it. A call from a stream saves null, and the
    // position is then left alone on exit.
    const int from_memory = asm_state.macro_depth > 0 || asm_state.source_mode == SOURCE_MEMORY;
    r.macro.source_mode = from_memory ? SOURCE_MEMORY : asm_state.source_mode;
    r.macro.memory_position = from_memory ? asm_state.mem_pointer : nullptr;
    r.macro.call_line = asm_state.line_number;
    r.macro.name_length = m->name.size();
    r.macro.name = m->name.c_str();
    // Must be saved before the listing is switched off below, as leaving the macro restores these
    // flags.
    r.macro.listing_flags = asm_state.listing_flags_next;
    // Nothing has been changed up to here, so a failed push simply drops the call. From here on
    // the record, the frame, the depth and the local label level go up together and must come down
    // together.
    if (!condasm_push(r)) return;

    if (!(asm_state.listing_flags & LISTING_MACRO_CALLS)) listing_drop_line();
    if (!(asm_state.listing_flags & LISTING_MACRO_EXPANSIONS)) asm_state.listing_flags_next &= ~LISTING_ON;

    frames.push_back(std::move(frame));
    asm_state.mem_pointer = const_cast<char *>(m->body.data());
    ++asm_state.macro_depth;
    asm_state.line_number = m->line_number;
    local_label_macro_entry();
}

// Builds the next body line in line with the parameters replaced. Returns 1 when the result may
// still contain a "$" to deal with: from "$$", from an unknown name or from a value that has one.
int macro_next_line(char *line) {
    asm_macro_frame *frame = innermost();
    char *read = asm_state.mem_pointer;
    if (!frame || !read || *read == MACRO_BODY_END) {
        // The body ran out without its MEND being carried out.
        line[0] = CR;
        line[1] = 0;
        report_error(DIAG_ERROR, "errors_StructErr");
        asm_state.stop_state = STOP_STRUCTURE_ERROR;
        return 0;
    }
    asm_state.mem_line_start = read;
    int n = 0;
    int marked = 0;
    int too_long = 0;
    // Characters beyond LINE_MAX_CHARS are dropped and remembered. The buffer needs two bytes more
    // than that limit for the CR and the zero byte.
    auto put = [&](char c) {
        if (n < LINE_MAX_CHARS) line[n++] = c;
        else too_long = 1;
    };
    while (*read != CR && *read != MACRO_BODY_END) {
        char c = *read;
        // Text between bars is copied with its bars and without substitution, up to the closing
        // bar or the line's end.
        if (c == '|') {
            put(*read++);
            while (*read != CR && *read != MACRO_BODY_END && *read != '|') put(*read++);
            if (*read == '|') put(*read++);
            continue;
        }
        if (c != '$') {
            put(c);
            ++read;
            continue;
        }
        if (read[1] == '$') {
            marked = 1;
            put('$');
            read += 2;
            continue;
        }
        // Scan the name in place: the body line ends in a CR, as a line does.
        const char *start = read + 1;
        int q = 0;
        asm_counted name;
        // A |name| is a symbol too: not a parameter, it marks the line.
        if (!scan_symbol(start, &q, &name)) {
            put(c);
            ++read;
            continue;
        }
        size_t slot = 0;
        const auto &params = frame->macro->params;
        while (slot < params.size() && !(params[slot].name.size() == name.length &&
                                         std::memcmp(params[slot].name.data(), name.text, name.length) == 0))
            ++slot;
        // No parameter has this name: the "$" and the name are copied unchanged and the line is
        // marked.
        if (slot == params.size()) {
            marked = 1;
            for (const char *s = read; s < start + q; ++s) put(*s);
            read = const_cast<char *>(start + q);
            continue;
        }
        const std::string &value = frame->values[slot];
        // The value is copied as it stands and not scanned again here, so a "$" inside it only
        // marks the line.
        if (value.find('$') != std::string::npos) marked = 1;
        for (char v : value) put(v);
        read = const_cast<char *>(start + q);
        // One dot after a parameter ends its name and disappears. With x set to R, "$x.1" gives
        // "R1" and "$x..1" gives "R.1".
        if (*read == '.') ++read;
    }
    // Steps over the CR only. At the end mark the position stays, so the next call reports the
    // structure error.
    if (*read == CR) ++read;
    asm_state.mem_pointer = read;
    line[n] = CR;
    line[n + 1] = 0;
    if (too_long) {
        report_error(DIAG_ERROR, "errors_SubstLong");
        asm_state.stop_state = STOP_END_OF_FILE;
    }
    return marked;
}

void macro_exit() {
    local_label_macro_exit();
    if (!frames.empty()) frames.pop_back();
    // The depth is lowered before this is called, so zero means the outermost expansion has been
    // left and no frame may remain.
    if (asm_state.macro_depth <= 0) frames.clear();
}

// ---------------------------------------------------------------------------
// Local variables

asm_symbol *macrotyp_insert(size_t length, const char *name) {
    asm_macro_frame *frame = innermost();
    if (!frame) {
        report_error(DIAG_FATAL, "macrotyp_insert_no_current");
        return nullptr;
    }
    // The symbol's memory comes from the store. The frame keeps only a plain pointer, so dropping
    // the frame does not free the symbol.
    auto *s = static_cast<asm_symbol *>(store_mymalloc(sizeof(asm_symbol)));
    std::memset(s, 0, sizeof *s);
    s->name_length = static_cast<uint32_t>(length);
    s->name = store_strndup(name, length);
    s->flags = SYM_KIND_VARIABLE;
    s->object_index = SYM_NO_INDEX;
    frame->locals.push_back(s);
    return s;
}

namespace {

asm_symbol *find_local(size_t length, const char *name) {
    // Only the innermost expansion is searched: a macro called from another one does not see the
    // caller's locals.
    asm_macro_frame *frame = innermost();
    if (!frame) return nullptr;
    for (asm_symbol *s : frame->locals)
        if (s->name_length == length && std::memcmp(s->name, name, length) == 0) return s;
    return nullptr;
}

asm_symbol *declare_local(size_t length, const char *name, uint32_t type) {
    asm_symbol *s = find_local(length, name);
    // Declaring a local again with the same type reuses the symbol and resets it to 0 or the empty
    // string. A different type gives null and leaves the old value alone.
    if (s && sym_vtype(s) != type) return nullptr;
    if (!s) {
        s = macrotyp_insert(length, name);
        if (!s) return nullptr;
        // Locals are declared in the pass that uses them.
        s->flags = SYM_KIND_VARIABLE | (type << SYM_VTYPE_SHIFT) | SYM_DEFINED | SYM_SETTLED | SYM_DECLARED;
    }
    s->value = 0;
    if (type == SYM_VTYPE_STRING) sym_set_string(s, 0, "");
    return s;
}

// A local of another type gives null like an unknown name, although its use has already been noted
// by then.
asm_symbol *find_typed(size_t length, const char *name, uint32_t type) {
    asm_symbol *s = macro_local_find(length, name);
    return s && sym_vtype(s) == type ? s : nullptr;
}

}  // namespace

asm_symbol *macro_local_declare_arithmetic(size_t l, const char *n) { return declare_local(l, n, SYM_VTYPE_ARITH); }
asm_symbol *macro_local_declare_logical(size_t l, const char *n) { return declare_local(l, n, SYM_VTYPE_LOGICAL); }
asm_symbol *macro_local_declare_string(size_t l, const char *n) { return declare_local(l, n, SYM_VTYPE_STRING); }

// Notes a use on every hit. Declarations go through find_local instead, so that declaring a
// variable does not count as using it.
asm_symbol *macro_local_find(size_t length, const char *name) {
    asm_symbol *s = find_local(length, name);
    if (s) occur_note_use(s);
    return s;
}

asm_symbol *macro_local_find_arithmetic(size_t l, const char *n) { return find_typed(l, n, SYM_VTYPE_ARITH); }
asm_symbol *macro_local_find_logical(size_t l, const char *n) { return find_typed(l, n, SYM_VTYPE_LOGICAL); }
asm_symbol *macro_local_find_string(size_t l, const char *n) { return find_typed(l, n, SYM_VTYPE_STRING); }

// ---------------------------------------------------------------------------

void macro_reset() { frames.clear(); }

void macro_free_all() {
    // The frames go first because they point to the definitions.
    frames.clear();
    definitions.clear();
}

// Has to run before lines are assembled, since macro calls, body lines and local labels are
// reached through these hooks. The label lookup goes into the expression evaluator's own table.
void macro_install_dispatch() {
    asm_dispatch.macro_invoke = macro_invoke;
    asm_dispatch.macro_next_line = macro_next_line;
    asm_dispatch.macro_local_lookup = macro_local_find;
    asm_dispatch.macro_exit = macro_exit;
    asm_dispatch.local_label_define = local_label_define;
    expr_dispatch.local_label_lookup = local_label_lookup;
}
