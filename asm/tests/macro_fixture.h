// Fixture for macros and local labels driven through the line processors:
// a code area, a recorder of the instructions a pass sees, and small
// stand-ins for the few directives these tests need.
#ifndef ZEL_ASM_TESTS_MACRO_FIXTURE_H
#define ZEL_ASM_TESTS_MACRO_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "asm_fixture.h"
#include "listing.h"
#include "local_label.h"
#include "macro.h"

namespace macro_fixture {

// The handlers are plain functions reached through the dispatch table, so they record into a
// shared variable instead of a fixture member. SetUp empties it, but run() does not: a test that
// runs several sources must clear it in between.
inline std::vector<std::string> seen;  // "OP operands" of each instruction

// Knows four mnemonics, in upper case, and returns 0 for other names, which is how an unknown
// operation comes about in the tests. The outputs are set either way.
inline int instruction(size_t length, const char *text, int *op_class, uint32_t *opcode, uint32_t *flags) {
    // The mnemonic is not terminated in the line, so the length has to bound it.
    std::string m(text, length);
    *op_class = 0;
    *opcode = 0;
    *flags = 0;
    return m == "MOV" || m == "ADD" || m == "B" || m == "NOP";
}

// The text ends at the carriage return or at a comment, and blanks before that are dropped. An
// absent operand gives an empty string, because the trimming never goes back past `position`.
inline std::string rest_of(const char *line, int position) {
    int end = position;
    while (line[end] && line[end] != '\r' && line[end] != ';') ++end;
    while (end > position && line[end - 1] == ' ') --end;
    return std::string(line + position, static_cast<size_t>(end - position));
}

// Records the operands; a "%" operand is a local-label reference whose
// result goes into the record as "=address" or "=none".
inline int record_instruction(char *line, int *position, int, uint32_t, uint32_t) {
    // The handler gets only the operand position, so it walks back over the blanks and then over
    // the mnemonic. For " B %b10" it goes from 3 to 2 to 1, and the record starts at the B. A
    // label in front is left out.
    int op = *position;
    while (op > 0 && line[op - 1] == ' ') --op;
    while (op > 0 && line[op - 1] != ' ') --op;
    std::string text = rest_of(line, op);
    if (line[*position] == '%') {
        // The lookup wants the text after the percent sign, such as "b10", and moves `p` past the
        // reference. That position goes back to the caller as the end of the operand.
        int p = *position + 1;
        uint32_t address = 0, area = 0;
        int found = local_label_lookup(line, &p, &address, &area);
        text += found ? "=" + std::to_string(address) : "=none";
        *position = p;
    } else {
        while (line[*position] && line[*position] != '\r' && line[*position] != ';') ++*position;
    }
    seen.push_back(text);
    // Both passes add the same 4 bytes, so a label gets the same address in each.
    asm_state.location += 4;
    return 1;
}

// Leaves the innermost expansion as the MEND and MEXIT handlers do.
inline void leave_macro() {
    // Call this only with `macro_depth` above 0, so that a macro record is there to be found. IF
    // records opened inside the expansion come off first, innermost to outermost, and the last one
    // restores the state that held before the first IF.
    condasm_record r;
    while (condasm_pop(&r) && r.type != COND_MACRO) {
        if (r.type == COND_IF) asm_state.assembling = r.if_block.assembling_before;
    }
    asm_state.line_number = r.macro.call_line;
    // Only the flags for the next line change. The MEND line itself is still listed under the
    // rules of the expansion.
    asm_state.listing_flags_next = r.macro.listing_flags;
    --asm_state.macro_depth;
    if (r.macro.source_mode == SOURCE_MEMORY && r.macro.memory_position)
        asm_state.mem_pointer = r.macro.memory_position;
    macro_exit();
}

// Unlike rest_of, this also stops at a blank, so the operand is a single word.
inline std::string word_at(const char *line, int position) {
    int end = position;
    while (line[end] && line[end] != '\r' && line[end] != ' ' && line[end] != ';') ++end;
    return std::string(line + position, static_cast<size_t>(end - position));
}

// Returns 1 for a line it has dealt with, including one passed over while skipping, and 0 for a
// name it does not know. MEND still acts while skipping, so an expansion with an open IF can end;
// a skipped MEXIT does nothing.
inline int directive(asm_statement *st, int *, int *end_flag, char *) {
    std::string op(st->line + st->opcode_position, static_cast<size_t>(st->opcode_length));
    std::string operand = word_at(st->line, st->operand_position);
    // Directives not honoured while skipping are consumed.
    if (!asm_state.assembling && op != "MACRO" && op != "MEND" && op != "IF" && op != "ENDIF" && op != "END") return 1;
    // Definitions outlive pass 1, so pass 2 steps over the body instead of defining the macro
    // twice. Skipping must do so as well, or the MEND of the definition would be taken for the end
    // of an expansion.
    if (op == "MACRO") {
        if (asm_state.assembling && asm_state.pass == 1) macrotyp_definemacro();
        else macro_skip_definition();
    } else if (op == "MEND" || op == "MEXIT") {
        if (asm_state.macro_depth == 0) report_error(DIAG_ERROR, "errors_NoMacro");
        else leave_macro();
    } else if (op == "LCLA") {
        if (!macro_local_declare_arithmetic(operand.size(), operand.data()))
            report_error(DIAG_ERROR, "errors_LocExists");
    } else if (op == "LCLS") {
        if (!macro_local_declare_string(operand.size(), operand.data())) report_error(DIAG_ERROR, "errors_LocExists");
    } else if (op == "SETA") {
        // The local variable is tried first, so inside a macro it hides a global one of the same
        // name.
        asm_symbol *s = macro_local_find_arithmetic(static_cast<size_t>(st->label_length), st->label);
        if (!s) s = sym_find_global_arithmetic(static_cast<size_t>(st->label_length), st->label);
        if (!s) report_error(DIAG_ERROR, "errors_WrongSy");
        else s->value = static_cast<uint32_t>(std::stoul(operand));
    } else if (op == "IF") {
        // Pushes an IF record; the operand "F" skips.
        condasm_record r;
        r.type = COND_IF;
        // The record is pushed while skipping too, with 0 as the earlier state, so a nested ENDIF
        // goes back to skipping. An operand other than "F" leaves the state as it is and cannot
        // switch assembling on inside a skipped block.
        r.if_block.assembling_before = asm_state.assembling;
        if (condasm_push(r) && operand == "F") asm_state.assembling = 0;
    } else if (op == "ENDIF") {
        condasm_record r;
        if (condasm_pop(&r)) asm_state.assembling = r.if_block.assembling_before;
    } else if (op == "ROUT") {
        if (asm_state.assembling) {
            // A ROUT without a label passes null, which opens a scope without a name.
            asm_symbol *s =
                st->label_length ? sym_find_or_add_label(static_cast<size_t>(st->label_length), st->label, 0) : nullptr;
            local_label_scope(s);
        }
    } else if (op == "END") {
        *end_flag = 1;
    } else {
        return 0;
    }
    return 1;
}

}  // namespace macro_fixture

class MacroTest : public AsmTest {
  protected:
    asm_area area;
    char link_name[256];
    int link_request = 0;

    void SetUp() override {
        AsmTest::SetUp();
        macro_fixture::seen.clear();
        // Macros survive from one run() to the next, so each test starts by dropping them.
        macro_free_all();
        asm_state.pass = 1;
        local_label_reset();
        macro_install_dispatch();
        asm_dispatch.zel_mnemonic_lookup = asm_dispatch.quill_mnemonic_lookup = macro_fixture::instruction;
        // One recorder serves as the check of pass 1 and the encoder of pass 2, so the records of
        // the two passes can be compared directly.
        asm_dispatch.p1_check_zel = asm_dispatch.p2_encode_zel = macro_fixture::record_instruction;
        asm_dispatch.p1dir = asm_dispatch.p2dir = macro_fixture::directive;
        area = asm_area{1, AREA_ATTR_CODE, 0, nullptr};
        init_directive_classes();
    }
    void TearDown() override {
        macro_free_all();
        local_label_free();
        AsmTest::TearDown();
    }

    // One pass over the text and an END line (pass 2 keeps the definitions and events of
    // pass 1); returns how many lines were processed.
    int run(const std::string &text, int pass = 1) {
        // A source with its own END stops there, and the added one is never reached.
        set_source(text + " END\n");
        asm_state.pass = pass;
        asm_state.stop_state = STOP_RUNNING;
        asm_state.style_known = 1;
        asm_state.area = &area;
        asm_state.area_number = 1;
        asm_state.code_allowed = 1;
        asm_state.location = 0;
        // A pass that stopped inside an expansion leaves depth and records behind, so they are
        // cleared before the next one.
        asm_state.macro_depth = 0;
        condasm_reset();
        macro_reset();
        local_label_reset();
        int lines = 0;
        // The limit ends a run that would otherwise loop for ever. The line that ends the pass is
        // not counted.
        for (; lines < 2000; ++lines) {
            int end = pass == 1 ? p1line_process(link_name, &link_request) : p2line_process(link_name, &link_request);
            if (end || asm_state.stop_state != STOP_RUNNING) break;
        }
        return lines;
    }

    // Both passes, with what each saw.
    void run_both(const std::string &text, std::vector<std::string> *first, std::vector<std::string> *second) {
        run(text, 1);
        *first = macro_fixture::seen;
        // Without this the second list would begin with the records of pass 1.
        macro_fixture::seen.clear();
        run(text, 2);
        *second = macro_fixture::seen;
    }

    const std::vector<std::string> &seen() const { return macro_fixture::seen; }
};

#endif
