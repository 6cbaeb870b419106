// Fixture of the expression tests: a fresh run with an empty symbol table,
// helpers to define symbols and to parse a line.
#ifndef ZEL_ASM_TESTS_EXPR_FIXTURE_H
#define ZEL_ASM_TESTS_EXPR_FIXTURE_H

#include <string>
#include <vector>

#include "asm_fixture.h"
#include "expr.h"
#include "lexer.h"
#include "symbols.h"

struct Relocation {
    uint32_t location;
    uint32_t word;
};

// Local labels of the tests: every reference finds address 0x44, in area 2
// when its text holds a '2', else in area 1; label 9 is never defined.
inline std::string last_reference;

inline int test_local_labels(const char *text, int *position, uint32_t *address, uint32_t *area) {
    int p = *position;
    last_reference.clear();
    while (text[p] != '\r' && text[p] != 0 && text[p] != ' ') last_reference += text[p++];
    *position = p;
    if (last_reference.find('9') != std::string::npos) return 0;
    *address = 0x44;
    *area = last_reference.find('2') != std::string::npos ? 2 : 1;
    return 1;
}

class ExprTest : public AsmTest {
  protected:
    static inline std::vector<Relocation> *relocations = nullptr;
    std::vector<Relocation> recorded;
    std::string line;  // the text being parsed, ended by a carriage return

    static void record_relocation(uint32_t location, uint32_t word, int) { relocations->push_back({location, word}); }

    void SetUp() override {
        AsmTest::SetUp();
        sym_clear_all();
        expr_dispatch = ExprDispatch();
        expr_dispatch.code_add_relocation = record_relocation;
        relocations = &recorded;
        expr_start_pass(1);
        // Native style, in area 1 at offset 0x100.
        asm_state.style_known = 1;
        asm_state.area_number = 1;
        asm_state.location = 0x100;
    }

    const char *set_line(const std::string &text) {
        line = text + "\r";
        return line.c_str();
    }

    asm_symbol *label(const char *name, uint32_t value, uint32_t area = 1, uint32_t extra_flags = 0) {
        asm_symbol *s = sym_find_or_add_label(strlen(name), name, 0);
        s->flags |= SYM_DEFINED | SYM_SETTLED | extra_flags;
        s->value = value;
        s->area_number = area;
        return s;
    }

    asm_symbol *based_label(const char *name, uint32_t value, int reg) {
        return label(
            name, value, 1,
            (SYM_VKIND_REGREL << SYM_VKIND_SHIFT) | (static_cast<uint32_t>(reg) << SYM_BASE_SHIFT) | SYM_BASED_LABEL);
    }

    asm_symbol *external(const char *name, uint32_t index) {
        asm_symbol *s = sym_add_import(strlen(name), name);
        s->object_index = index;
        return s;
    }

    struct Parsed {
        int ok;
        int defined;
        int kind;
        uint32_t value;
        std::string text;  // a string result
        int end;           // position after the expression
    };

    Parsed parse(const std::string &text, int allow_undefined = 0, int allow_external = 0) {
        const char *l = set_line(text);
        int position = 0, defined = 0;
        int ok = expr_parse(l, &position, allow_undefined, &defined, allow_external);
        const AsmToken &r = expr_result();
        return {ok, defined, r.code, r.value, r.code == VK_STRING ? std::string(r.string, r.value) : "", position};
    }

    std::vector<std::string> errors() const { return texts(4); }
    std::vector<std::string> warnings() const { return texts(2); }
};

#endif
