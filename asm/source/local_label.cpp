// Numeric local labels: the event list of pass 1, replayed in pass 2.
#include "local_label.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "asm_state.h"
#include "diag.h"
#include "lexer.h"
#include "lines.h"
#include "symbols.h"

namespace {

// The list between its head and tail; in pass 1 new events go at the end
// (the cursor is always the tail), in pass 2 the cursor is the first event
// not yet passed.
std::vector<local_label_node> events;
// Runs from 0 to events.size() in pass 2; pass 1 leaves it at 0 and uses the list's end instead.
size_t cursor;
bool scope_named;
std::string scope_name;

size_t cursor_now() { return asm_state.pass == 1 ? events.size() : cursor; }

// Pass 2 only counts calls and compares neither type nor number, so both passes must make the same
// calls in the same order. Otherwise the cursor slips and later searches start from the wrong
// event.
void record(int type, uint32_t number) {
    if (asm_state.pass == 1) {
        events.push_back(local_label_node{type, asm_state.location, number, asm_state.area_number});
    } else if (cursor < events.size()) {
        ++cursor;
    }
}

// A routine name after the number: it must be the current scope's, when
// the scope has one. 0 after "errors_WrongRout".
int check_routine(const char *text, int *position) {
    asm_counted name;
    int p = *position;
    if (!scan_symbol(text, &p, &name)) return 1;
    *position = p;
    // Lengths are compared first so that memcmp stays within both names. In scope "main", "1main"
    // passes and "1other" fails; in an unnamed scope any name passes.
    if (scope_named &&
        (name.length != scope_name.size() || std::memcmp(name.text, scope_name.data(), name.length) != 0)) {
        report_error(DIAG_ERROR, "errors_WrongRout");
        return 0;
    }
    return 1;
}

enum Level { LEVEL_ENCLOSING, LEVEL_THIS, LEVEL_ANY };

// Level 0 is the macro depth where the search began, negative values lie further out and positive
// ones inside an expansion passed on the way.
bool level_ok(int level, Level rule) {
    switch (rule) {
    case LEVEL_THIS: return level == 0;
    case LEVEL_ANY: return true;
    default: return level <= 0;
    }
}

// Going backward, a macro exit is met before its entry, so the exit raises the level. With the
// events define 1, entry, define 1, exit, a default search from the end skips the inner 1 at level
// 1 and finds the outer one at level 0.
const local_label_node *search_backward(uint32_t number, Level rule) {
    int level = 0;
    for (size_t i = cursor_now(); i-- > 0;) {
        const local_label_node &e = events[i];
        switch (e.type) {
        case LOCAL_SCOPE: return nullptr;
        case LOCAL_MACRO_EXIT: ++level; break;
        case LOCAL_MACRO_ENTRY: --level; break;
        default:
            if (e.number == number && level_ok(level, rule)) return &e;
        }
    }
    return nullptr;
}

// In pass 1 this starts at the list's end and finds nothing, so forward references resolve only in
// pass 2.
const local_label_node *search_forward(uint32_t number, Level rule) {
    int level = 0;
    for (size_t i = cursor_now(); i < events.size(); ++i) {
        const local_label_node &e = events[i];
        switch (e.type) {
        case LOCAL_SCOPE: return nullptr;
        case LOCAL_MACRO_EXIT: --level; break;
        case LOCAL_MACRO_ENTRY: ++level; break;
        default:
            if (e.number == number && level_ok(level, rule)) return &e;
        }
    }
    return nullptr;
}

}  // namespace

// The pass number must be set before this call: pass 1 drops the old events, while pass 2 keeps
// them and rewinds.
void local_label_reset() {
    if (asm_state.pass == 1) events.clear();
    cursor = 0;
    scope_named = false;
    scope_name.clear();
}

void local_label_free() {
    events.clear();
    events.shrink_to_fit();
    cursor = 0;
}

// On failure *position stays put and no event is recorded.
int local_label_define(char *line, int *position) {
    int p = *position;
    uint32_t number = lex_read_decimal(line, &p);
    if (asm_state.line_error) return 0;
    if (!check_routine(line, &p)) return 0;
    int c = static_cast<unsigned char>(line[p]);
    const bool aout_comment = c == '@' && (!asm_state.style_known || asm_state.aout_style);
    if (lex_is_blank(c) || c == CR || c == 0 || (c == ';' && !asm_state.aout_style) || aout_comment) {
        // With the style still open, "@" gets this far but is rejected, as is a label without a
        // colon in a.out style.
        if ((asm_state.style_known && asm_state.aout_style) || (!asm_state.style_known && c == '@')) {
            report_error(DIAG_ERROR, "errors_BadLocNum");
            return 0;
        }
        // The form of the label settles the style: no colon means native, a colon means a.out.
        asm_choose_native_style();
    } else {
        if (c != ':' || (asm_state.style_known && !asm_state.aout_style)) {
            report_error(DIAG_ERROR, "errors_SynAfterLocLab");
            return 0;
        }
        asm_choose_aout_style();
        c = static_cast<unsigned char>(line[++p]);
        if (!lex_is_blank(c) && c != CR && c != 0) {
            report_error(DIAG_ERROR, "errors_SynAfterLocLab");
            return 0;
        }
    }
    lex_skip_blanks(line, &p);
    *position = p;
    record(LOCAL_DEFINITION, number);
    return 1;
}

// The text is an optional F or B, an optional T or A, then the number and an optional routine
// name; "ft2main" searches forward, at this level only, for 2.
int local_label_lookup(const char *text, int *position, uint32_t *address, uint32_t *area) {
    int p = *position;
    int direction = 0;  // 'F', 'B' or none
    Level rule = LEVEL_ENCLOSING;
    int c = std::toupper(static_cast<unsigned char>(text[p]));
    if (c == 'F' || c == 'B') {
        direction = c;
        c = std::toupper(static_cast<unsigned char>(text[++p]));
    }
    if (c == 'T' || c == 'A') {
        rule = c == 'T' ? LEVEL_THIS : LEVEL_ANY;
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(text[p]))) {
        *position = p;
        report_error(DIAG_ERROR, "errors_BadLocNum");
        return 0;
    }
    uint32_t number = lex_read_decimal(text, &p);
    int scope_ok = check_routine(text, &p);
    *position = p;
    if (asm_state.line_error || !scope_ok) return 0;

    const local_label_node *found = nullptr;
    // Without a direction, an earlier definition wins over a later one.
    if (direction != 'F') found = search_backward(number, rule);
    if (!found && direction != 'B') found = search_forward(number, rule);
    // A miss is not reported here; the caller sees only the 0.
    if (!found) return 0;
    *address = found->address;
    *area = found->area;
    return 1;
}

// A null symbol opens an unnamed scope, which still ends searches in both directions.
void local_label_scope(const asm_symbol *symbol) {
    scope_named = symbol != nullptr;
    if (symbol) scope_name.assign(symbol->name, symbol->name_length);
    else scope_name.clear();
    record(LOCAL_SCOPE, 0);
}

void local_label_macro_entry() { record(LOCAL_MACRO_ENTRY, 0); }
void local_label_macro_exit() { record(LOCAL_MACRO_EXIT, 0); }

int local_label_event_count() { return static_cast<int>(events.size()); }
// The pointer goes stale once another event is added in pass 1, as the vector may move.
const local_label_node *local_label_event(int index) {
    return index >= 0 && static_cast<size_t>(index) < events.size() ? &events[static_cast<size_t>(index)] : nullptr;
}
