// Test helper: real TEV objects written by the assembler's object writer,
// with the given exported and local labels.
#ifndef ZEL_ZELLIB_TESTS_TEV_OBJECTS_H
#define ZEL_ZELLIB_TESTS_TEV_OBJECTS_H

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "asm/core/asm_state.h"
#include "asm/core/diag.h"
#include "asm/output/object_output.h"
#include "asm/source/symbols.h"

namespace tev_objects {

// Writes small TEV object files by driving the assembler's object writer directly, without any
// source text. make_object resets the global assembler state, makes symbols for one area and its
// labels, and goes through the labels twice. The first pass fixes each label's value and registers
// its name; the second opens the file and emits the symbol entries and data words. The state is
// global, so calls must not overlap.
inline int quiet(int, const asm_message *, void *) { return 0; }

// Writes a TEV object with one code area holding a word per label.
inline void make_object(const std::string &path, bool big, const std::vector<std::string> &exports,
                        const std::vector<std::string> &locals = {}) {
    // Clears what an earlier call left in the globals, so that each object starts from the same
    // state.
    asm_state = AsmState();
    asm_diag = AsmDiagState();
    diag_set_sink(quiet, nullptr);
    // Deques, because pointers to their elements stay valid when more are appended. The symbols
    // point at the names and the labels at the symbols, and a growing vector would move both.
    std::deque<std::string> names;
    std::deque<asm_symbol> symbols;
    auto add = [&](const std::string &name, uint32_t flags) {
        names.push_back(name);
        asm_symbol s{};
        s.name = names.back().c_str();
        s.name_length = uint32_t(name.size());
        s.flags = flags;
        s.object_index = SYM_NO_INDEX;
        symbols.push_back(s);
        return &symbols.back();
    };
    asm_symbol *area = add("CODE", 0);
    std::vector<asm_symbol *> labels;
    for (auto &e : exports) labels.push_back(add(e, SYM_EXPORT));
    for (auto &l : locals) labels.push_back(add(l, 0));
    asm_state.big_endian = big;
    code_reset_areas();
    for (int pass = 1; pass <= 2; pass++) {
        asm_state.pass = pass;
        asm_state.location = 0;
        // The file is opened in pass 2, once pass 1 has defined every label.
        if (pass == 2 && !code_open_object(path.c_str())) throw std::runtime_error("cannot write " + path);
        code_begin_area(area, 2, AREA_ATTR_CODE);
        asm_state.location = 0;
        for (asm_symbol *s : labels) {
            if (pass == 1) {
                s->flags |= SYM_DEFINED;
                // The location at this moment becomes the label's value, so the label must be
                // defined before its word is emitted below.
                s->value = asm_state.location;
                s->area_number = 1;
                code_add_string(s);
            } else {
                code_add_symbol_entry(s);
            }
            code_emit_data_word(0xE1A00000);
        }
        if (pass == 1) code_end_pass1();
    }
    code_finish_object();
    code_close_output(0);
    code_reset_areas();
}

}  // namespace tev_objects

#endif
