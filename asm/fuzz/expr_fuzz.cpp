// Feeds arbitrary bytes as one source line through the operand lexer and
// every expression entry point. The first byte selects the run state (style,
// pass, escapes, storage map), the rest is the line.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "asm_state.h"
#include "diag.h"
#include "dispatch.h"
#include "expr.h"
#include "expr_store.h"
#include "fpio.h"
#include "lexer.h"
#include "lines.h"
#include "store.h"
#include "symbols.h"

namespace {

int discard(int, const asm_message *, void *) { return 0; }

// Works as the callback of expr_register_list. The name must already be in the symbol table as a
// register symbol. Both failures report the same tag and return 0, which is also the number of
// register 0, so a caller tells them apart by the error state and not by the result.
int read_register(const char *line, int *position) {
    asm_counted name{};
    if (!scan_symbol(line, position, &name)) {
        report_error(DIAG_ERROR, "errors_BadReg");
        return 0;
    }
    asm_symbol *s = sym_find(name.length, name.text, 0);
    if (!s || sym_kind(s) != SYM_KIND_REGISTER) {
        report_error(DIAG_ERROR, "errors_BadReg");
        return 0;
    }
    // The mask keeps the result in 0 to 15 whatever value the symbol holds.
    return static_cast<int>(s->value & 15);
}

// Looks nothing up: the answer is computed from the digits, so the text alone decides which path
// the expression code takes. "B5" gives n = 5, address 20, area 2 and found; "F12" gives address
// 48, area 1 and not found. Area 1 is the current area, so odd numbers lead into another area.
int local_labels(const char *text, int *position, uint32_t *address, uint32_t *area) {
    int p = *position;
    if (text[p] == 'F' || text[p] == 'f' || text[p] == 'B' || text[p] == 'b') p++;
    if (text[p] == 'A' || text[p] == 'T') p++;
    if (text[p] < '0' || text[p] > '9') {
        report_error(DIAG_ERROR, "errors_BadLocNum");
        *position = p;
        return 0;
    }
    // Unsigned: a long run of digits wraps instead of overflowing.
    uint32_t n = 0;
    while (text[p] >= '0' && text[p] <= '9') n = n * 10 + uint32_t(text[p++] - '0') % 7;
    *position = p;
    *address = n * 4;
    *area = 1 + (n & 1);
    // Multiples of three count as not found, though address and area have been filled in by then.
    return n % 3 != 0;
}

void add_relocation(uint32_t, uint32_t, int) {}

// Gives the input bytes something to name: labels in the current area and in another one, an
// absolute value, a register-relative field, an import, one variable of each type and the
// registers. It has to follow sym_clear_all, which would drop them.
void define_symbols() {
    auto label = [](const char *name, uint32_t value, uint32_t area, uint32_t flags) {
        asm_symbol *s = sym_find_or_add_label(strlen(name), name, 0);
        s->flags |= SYM_DEFINED | SYM_SETTLED | flags;
        s->value = value;
        s->area_number = area;
        s->size = 4;
    };
    label("start", 0x10, 1, SYM_QUILL);
    label("far", 0x20, 2, 0);
    label("abs", 0x8000, 1, SYM_VKIND_ABSOLUTE << SYM_VKIND_SHIFT);
    label("fld", 4, 1, (SYM_VKIND_REGREL << SYM_VKIND_SHIFT) | (9u << SYM_BASE_SHIFT) | SYM_BASED_LABEL);
    sym_add_import(3, "ext")->object_index = 2;
    sym_declare_global_arithmetic(1, "a")->value = 7;
    sym_declare_global_logical(1, "l")->value = 1;
    sym_set_string(sym_declare_global_string(1, "s"), 5, "hello");
    sym_predeclare_registers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Without a first byte there is no mode to read. An input of exactly one byte is still run, as
    // an empty line.
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    data++;
    size--;

    // State is global and the process runs many inputs, so it is rebuilt here; otherwise a result
    // could depend on the inputs before it.
    asm_state = AsmState();
    asm_diag = AsmDiagState();
    diag_set_sink(discard, nullptr);
    store_init();
    sym_clear_all();
    expr_dispatch = ExprDispatch();
    expr_dispatch.local_label_lookup = local_labels;
    expr_dispatch.code_add_relocation = add_relocation;
    // The slots a fatal diagnostic or a relocated symbol reach; the rest of
    // the run is not here.
    asm_dispatch = AsmDispatch();
    asm_dispatch.listing_line = [] {};
    asm_dispatch.sym_assign_object_index = [](asm_symbol *s) { s->object_index = 0; };
    asm_dispatch.write_import = [](asm_symbol *) {};
    asm_dispatch.predeclare_registers = sym_predeclare_registers;

    // One bit per setting. The escapes bit is inverted, so mode 0 means pass 1 with escapes on and
    // the other flags off, while mode 5 means style known and pass 2.
    asm_state.style_known = (mode & 1) ? 1 : 0;
    asm_state.aout_style = (mode & 2) ? 1 : 0;
    asm_state.aout_format = (mode & 32) ? 1 : 0;
    asm_state.pass = (mode & 4) ? 2 : 1;
    asm_state.escapes = (mode & 8) ? 0 : 1;
    asm_state.map_based = (mode & 16) ? 1 : 0;
    asm_state.map_base_register = 3;
    asm_state.check_reglist = (mode & 64) ? 1 : 0;
    asm_state.quill = (mode & 128) ? 1 : 0;
    // Matches the area given to "start", which makes that label local and "far" foreign.
    asm_state.area_number = 1;
    asm_state.location = 0x40;
    expr_start_pass(asm_state.pass);

    // A line as the line reader delivers it: at most 255 characters, ended
    // by a carriage return (and a zero byte behind it).
    char line[256 + 1];
    // With n at its limit of 255, the carriage return lands at index 255 and the zero at 256, the
    // last of the 257 bytes.
    size_t n = size < 255 ? size : 255;
    memcpy(line, data, n);
    line[n] = '\r';
    line[n + 1] = 0;

    try {
        define_symbols();
        // Undefined symbols are tolerated in pass 1 only, the same rule as instr_allow_undefined.
        const int allow = asm_state.pass == 1;
        for (int entry = 0; entry < 12; entry++) {
            int pos = 0, defined = 0, kind = 0, reg = 0, quill = 0;
            uint32_t value = 0, w1 = 0, w2 = 0;
            int32_t offset = 0;
            asm_counted str{};
            // The error mark and counts are cleared for each entry point, so that a failure in one
            // neither stops the next early nor adds up over the twelve.
            asm_state.line_error = 0;
            diag_reset_counts();
            switch (entry) {
            case 0: expr_parse(line, &pos, allow, &defined, 1); break;
            case 1: expr_logical(line, &pos, allow, &defined); break;
            case 2: expr_constant(line, &pos, allow, &defined); break;
            case 3: expr_data_word(line, &pos, allow, &defined); break;
            case 4: expr_constant_or_address(line, &pos, &kind, allow, &defined, &quill); break;
            case 5: expr_operand_value(line, &pos, &reg, &kind, allow, &defined); break;
            case 6: expr_string(line, &pos, &defined, &str); break;
            case 7: expr_register_relative(line, &pos, &reg, allow, &defined); break;
            case 8: expr_string_or_constant(line, &pos, allow, &kind, &value, &str); break;
            case 9: expr_symbol_reference(line, &pos, &offset, &quill); break;
            case 10: expr_register_list(line, &pos, read_register); break;
            case 11:
                // Both number readers start at the beginning of the line, hence the reset of pos
                // between them.
                fpio_read(line, &pos, mode & 1, &w1, &w2);
                pos = 0;
                expr_fp_immediate(line, &pos);
                break;
            }
            // A reader may stop anywhere up to the zero byte at n + 1 but not beyond. Leaving that
            // range ends the process as a crash, which is how the fuzzer learns of it.
            if (pos < 0 || pos > static_cast<int>(n) + 1) __builtin_trap();
            // Token by token over the whole line as well.
            if (entry == 0) {
                pos = 0;
                // Runs up to and including the carriage return at n. A token that consumes nothing
                // is stepped over by one character, and the guard ends the loop even if a position
                // moved backwards.
                for (int guard = 0; guard < 300 && pos <= static_cast<int>(n); guard++) {
                    AsmToken t;
                    int before = pos;
                    exprstor_reset();
                    lex_read_operand(line, &pos, &t, &defined);
                    if (pos == before) pos++;
                }
            }
        }
    } catch (const AsmAbort &) {}
    // Reached after a normal end and after an AsmAbort alike.
    store_release();
    return 0;
}
