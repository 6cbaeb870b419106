// Fixture of the instruction tests: a source assembled through both passes
// of the real line processors into a TEV object, whose area contents,
// relocations and symbols are read back independently.
#ifndef ZEL_ASM_TESTS_ENCODER_FIXTURE_H
#define ZEL_ASM_TESTS_ENCODER_FIXTURE_H

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "asm_fixture.h"
#include "expr.h"
#include "instructions.h"
#include "lexer.h"
#include "literals.h"
#include "object_dispatch.h"
#include "object_output.h"
#include "opcodes.h"
#include "tev_reader.h"
#include "zel_instructions.h"

namespace encoder_test {

// The few directives the instruction tests need: AREA name [,CODE16],
// LTORG, CODE16, CODE32, END, and "name EQU value".
inline int test_directive(asm_statement *st, int *, int *end_flag, char *) {
    // The opcode is cut out by position and length, so the comparisons below match the whole word
    // and not just its beginning.
    const std::string op(st->line + st->opcode_position, static_cast<size_t>(st->opcode_length));
    int p = st->operand_position;
    const char *line = st->line;
    // Skips to the carriage return, a semicolon or the terminator and records that place as the
    // end of the directive. EQU and IMPORT record where their own scanning stopped instead.
    auto rest_end = [&] {
        while (line[p] != '\r' && line[p] != ';' && line[p]) ++p;
        asm_state.directive_end = p;
    };
    if (op == "END") {
        *end_flag = 1;
        rest_end();
        return 1;
    }
    if (op == "LTORG") {
        literal_pool_dump();
        rest_end();
        return 1;
    }
    if (op == "CODE16" || op == "CODE32") {
        asm_state.quill = op == "CODE16";
        rest_end();
        return 1;
    }
    if (op == "AREA") {
        asm_counted name;
        scan_symbol(line, &p, &name);
        asm_symbol *s = sym_find_or_add_label(name.length, name.text, 0);
        // Literals of the previous area must go out before code_begin_area switches areas. For the
        // first AREA of a pass the area is still null from run_pass, and nothing is dumped.
        if (asm_state.area) literal_pool_dump();
        std::string rest(line + p);
        uint32_t attributes = AREA_ATTR_CODE;
        // DATA assigns and ABS adds a bit, so this order is needed: "DATA,ABS" ends as
        // AREA_ATTR_ABSOLUTE alone. Both are plain substring searches over the rest of the line.
        if (rest.find("DATA") != std::string::npos) attributes = 0;
        if (rest.find("ABS") != std::string::npos) attributes |= AREA_ATTR_ABSOLUTE;
        if (asm_state.pass == 1) asm_state.quill = rest.find("CODE16") != std::string::npos;
        code_begin_area(s, 2, attributes);
        asm_state.code_allowed = (attributes & AREA_ATTR_CODE) != 0;
        asm_state.location = 0;
        rest_end();
        return 1;
    }
    if (op == "EQU" && st->label_length) {
        int defined = 0;
        // Undefined symbols are not allowed here even in pass 1, so an EQU can only use names
        // defined above it.
        uint32_t v = expr_constant(line, &p, 0, &defined);
        // Runs in both passes: the second finds the same symbol again, sets the same flags and
        // stores the value anew.
        asm_symbol *s = sym_find_or_add_label(static_cast<size_t>(st->label_length), st->label, 0);
        if (s) {
            s->flags |= SYM_DEFINED | SYM_SETTLED | (SYM_VKIND_ABSOLUTE << SYM_VKIND_SHIFT);
            s->value = v;
        }
        asm_state.directive_end = p;
        return 1;
    }
    if (op == "IMPORT") {
        asm_counted name;
        lex_skip_blanks(line, &p);
        scan_symbol(line, &p, &name);
        // Pass 1 creates the import and adds its name only while the symbol has no object index;
        // pass 2 writes the symbol entry.
        if (asm_state.pass == 1) {
            asm_symbol *s = sym_add_import(name.length, name.text);
            if (s && s->object_index == SYM_NO_INDEX) code_add_string(s);
        } else if (asm_symbol *s = sym_find(name.length, name.text, 0)) {
            code_add_symbol_entry(s);
        }
        asm_state.directive_end = p;
        return 1;
    }
    // Zero means that the opcode was not handled here; an EQU without a label ends up here too.
    return 0;
}

// Result of assemble(). When a pass reports an error or the object cannot be opened, ok stays
// false and the vectors stay empty.
struct Assembled {
    std::vector<uint8_t> bytes;                              // first area
    std::vector<std::pair<uint32_t, uint32_t>> relocations;  // first area
    tev_test::TevObject object;
    bool ok = false;

    // Little-endian whatever the host: bytes 78 56 34 12 give 0x12345678. The caller must keep at
    // + 3 inside bytes.
    uint32_t word(size_t at) const {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    uint16_t half(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
};

class EncoderTest : public AsmTest {
  protected:
    std::string path;

    void SetUp() override {
        AsmTest::SetUp();
        // The process id keeps test processes running at the same time from sharing one object
        // file.
        path =
            (std::filesystem::temp_directory_path() / ("encoder_test_" + std::to_string(::getpid()) + ".o")).string();
        code_reset_areas();
        expr_dispatch = ExprDispatch{nullptr, code_add_relocation, nullptr};
        expr_dispatch.code_area_base = [](uint32_t area) { return code_area_base(area, nullptr); };
        instructions_install_dispatch();
        code_install_dispatch();
        // Set after the install calls, so that test_directive holds whatever those put into the
        // table.
        asm_dispatch.p1dir = test_directive;
        asm_dispatch.p2dir = test_directive;
        asm_state.processor.features = 0x3FF;
        asm_state.processor.architecture = 5;
        literal_pool_reset();
        zel_reset_ldm_tracking();
    }
    void TearDown() override {
        code_close_output(1);
        code_reset_areas();
        // Removing a path that does not exist only returns false, so tests that never wrote an
        // object pass through here too.
        std::filesystem::remove(path);
        AsmTest::TearDown();
    }

    // Resets the per-pass state and feeds the whole text to the line processor of that pass. The
    // text needs an END line, which sets the end flag; assemble() appends one.
    void run_pass(int pass, const std::string &text) {
        asm_state.pass = pass;
        asm_state.location = 0;
        asm_state.area = nullptr;
        asm_state.area_number = 0;
        asm_state.quill = 0;
        expr_start_pass(pass);
        set_source(text);
        if (pass == 1) {
            literal_pool_begin_pass();
            sym_predeclare_registers();
        }
        literal_pool_open();
        char link[256];
        int request = 0;
        while (!(pass == 1 ? p1line_process(link, &request) : p2line_process(link, &request))) {}
        // AREA dumps only the pool of the area before it, so the last area's literals are written
        // here, ahead of code_end_pass1.
        literal_pool_dump();
        if (pass == 1) {
            code_end_pass1();
            sym_import_undefined();
        }
    }

    // Assembles the lines (an AREA first unless the text starts with one)
    // through both passes; pass 2 only when pass 1 had no error.
    Assembled assemble(const std::string &lines) {
        // rfind with position 0 can match only at the very start, which makes this a prefix test,
        // including the leading blank.
        std::string text = lines.rfind(" AREA", 0) == 0 ? lines : " AREA Code\n" + lines;
        text += "\n END\n";
        Assembled out;
        asm_state.style_known = 1;
        run_pass(1, text);
        if (asm_diag.error_count) return out;
        if (code_open_object(path.c_str()) != 1) return out;
        run_pass(2, text);
        code_finish_object();
        // The object is closed before the error check, so that a failed pass 2 leaves no open
        // output, and before the file is read back.
        code_close_output(0);
        if (asm_diag.error_count) return out;
        out.object = tev_test::read_tev(tev_test::read_file(path));
        if (!out.object.areas.empty()) {
            out.bytes = out.object.areas[0].contents;
            out.relocations = out.object.areas[0].relocations;
        }
        out.ok = true;
        return out;
    }

    // A fresh run for the next case of a table.
    void reset() {
        TearDown();
        SetUp();
    }

    // The diagnostics of levels 3 to 5 (warnings and errors).
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (auto &m : messages)
            if (m.severity >= 2) out.push_back(m.text);
        return out;
    }
};

}  // namespace encoder_test

#endif
