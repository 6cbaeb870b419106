// Arbitrary bytes as source text through the line reader, the scanners and
// the pass-1 line processor.
#include <cstdint>
#include <cstring>
#include <vector>

#include "asm_run.h"
#include "asm_state.h"
#include "condasm.h"
#include "diag.h"
#include "lexer.h"
#include "dispatch.h"
#include "line_process.h"
#include "lines.h"
#include "store.h"
#include "symbols.h"

namespace {

int quiet(int, const asm_message *, void *) { return 0; }

// Knows a single mnemonic, "MOV" in capitals. The outputs are zeroed before the test, so they are
// defined for unknown words too.
int recognise(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    *op_class = 0;
    *opcode = 0;
    *flags = 0;
    return length == 3 && std::memcmp(text, "MOV", 3) == 0;
}

// Skips the operand field unread and counts one 4-byte instruction, which keeps the location
// moving as the line processor expects.
int size_instruction(char *line, int *position, int, uint32_t, uint32_t) {
    while (!lex_is_field_end(static_cast<unsigned char>(line[*position]))) ++*position;
    asm_state.location += 4;
    return 1;
}

void macro_call(char *, size_t, const char *) {}

// Directives are recognised and decide the style, but are not carried out:
// this target is about reading and splitting lines.
int directive(asm_statement *statement, int *, int *, char *) {
    // A copy, so the statement's own position stays put; the end is stored in directive_end only
    // once the directive is accepted.
    int p = statement->opcode_position;
    int code, aout_code;
    if (!directive_identify(statement->line, &p, &code, &aout_code)) return 0;
    if (code == DIR_AOUT_PREFIX) {
        // A negative aout_code means that the name after the prefix is unknown. While the style is
        // still open such a line is refused and does not settle it; once the style is known it is
        // accepted.
        if (aout_code < 0 && !asm_state.style_known) return 0;
        asm_choose_aout_style();
    } else {
        asm_choose_native_style();
    }
    asm_state.directive_end = p;
    return 1;
}

int local_label(char *line, int *position) {
    while (line[*position] >= '0' && line[*position] <= '9') ++*position;
    return 1;
}

// Starts the scanners at each offset of the line, not just at its beginning. They move p, so it is
// set back to i before each call.
void scan_everything(const char *line) {
    size_t length = std::strlen(line);
    for (size_t i = 0; i < length; ++i) {
        int p = static_cast<int>(i), code, aout;
        asm_counted s;
        scan_symbol(line, &p, &s);
        p = static_cast<int>(i);
        scan_word(line, &p, &s);
        p = static_cast<int>(i);
        if (scan_one_char_directive(line, &p, &code) && code != DIR_AOUT_PREFIX)
            check_line_start(code, static_cast<unsigned char>(line[p]), 1);
        p = static_cast<int>(i);
        if (directive_identify(line, &p, &code, &aout) && aout >= 0)
            check_aout_line_start(aout, static_cast<unsigned char>(line[p]), 0);
        p = static_cast<int>(i);
        area_attribute_lookup(line, &p);
    }
    is_symbol_start(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    // Static because asm_state.area keeps pointing at it after this function returns.
    static asm_area area;
    asm_run_reset(quiet, nullptr);
    asm_dispatch.p1dir = directive;
    asm_dispatch.zel_mnemonic_lookup = recognise;
    asm_dispatch.p1_check_zel = size_instruction;
    asm_dispatch.macro_invoke = macro_call;
    asm_dispatch.local_label_define = local_label;
    init_directive_classes();
    area = asm_area{1, AREA_ATTR_CODE, 0, nullptr};
    asm_state.area = &area;
    asm_state.area_number = 1;
    asm_state.code_allowed = 1;
    asm_state.pass = 1;
    try {
        sym_predeclare_registers();
        sym_declare_global_arithmetic(1, "n")->value = 0x1234;
        // The value itself holds '$' characters and a ';', so substituted text looks like further
        // variables and a comment.
        sym_set_string(sym_declare_global_string(1, "s"), 7, "$$text;");
        sym_declare_global_logical(1, "l");

        // The reader and scanners alone.
        getline_set_memory_source(text.data(), text.size());
        // The limit ends the loop even if the stop state never changes.
        for (int i = 0; i < 10000 && asm_state.stop_state == STOP_RUNNING; ++i) {
            char *line;
            if (getline_getline(&line, 1)) line = sym_substitute_variables(line);
            scan_everything(line);
        }

        // The same text through the pass-1 line processor.
        std::vector<char> again(data, data + size);
        // Reads from a second copy of the input, so changes made to the first buffer cannot show
        // up here.
        getline_set_memory_source(again.data(), again.size());
        // The first reading may have left a stop state behind, which would end this one at once;
        // line numbers start over too.
        asm_state.stop_state = STOP_RUNNING;
        asm_state.line_number = 0;
        char link_name[256];
        int link_request = 0;
        for (int i = 0; i < 10000; ++i)
            if (p1line_process(link_name, &link_request)) break;
    } catch (const AsmAbort &) {
        // Error limit or a fatal report: the run ends here.
    }
    // Outside the try block, so an aborted run is cleared up as well.
    sym_clear_all();
    store_release();
    return 0;
}
