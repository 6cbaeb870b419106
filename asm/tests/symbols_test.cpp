/*
 * Checks the assembler's symbol table: hashing and lookup, the kinds a name can have, typed global
 * variables, register names, $ substitution in source lines, imports and cross-reference lists.
 * The tests share global state, chiefly asm_state for the pass, macro depth and xref switch, and
 * asm_dispatch for replaceable hooks. Symbols are created through the sym_ calls and then
 * inspected directly by flags, value and links. Several results depend on the pass number, which
 * tests change midway.
 */
#include <cstring>
#include <map>

#include "asm_fixture.h"

using SymbolsTest = AsmTest;

namespace {
asm_symbol *label(const char *name) { return sym_find_or_add_label(std::strlen(name), name, 0); }
asm_symbol *find(const char *name) { return sym_find(std::strlen(name), name, 0); }

// Source lines end in a carriage return, not a zero, so one is added before the call and the
// result is copied up to it. The buffer is static and holds 300 bytes; longer text would be cut by
// snprintf and lose its carriage return, which strchr must find.
std::string substitute(const std::string &text) {
    static char line[300];
    std::snprintf(line, sizeof line, "%s\r", text.c_str());
    char *out = sym_substitute_variables(line);
    return std::string(out, std::strchr(out, '\r') - out);
}
}  // namespace

TEST_F(SymbolsTest, HashFollowsTheTenByteRule) {
    // 3 * 97 + 1 = 292. The three-byte sum below is 6156, which the mask reduces to 12.
    EXPECT_EQ(sym_hash(1, "a"), 292);
    EXPECT_EQ(sym_hash(3, "abc"), (33 * 'a' + 18 * 'b' + 12 * 'c' + 3) & 0x7FF);
    // Bytes are signed: 0xFF counts as -1.
    EXPECT_EQ(sym_hash(1, "\xff"), (3 * -1 + 1) & 0x7FF);
    // Only the first and last five bytes count: the middle does not.
    EXPECT_EQ(sym_hash(12, "abcdeXXfghij"), sym_hash(12, "abcdeYYfghij"));
    EXPECT_NE(sym_hash(12, "abcdeXXfghij"), sym_hash(12, "abcdeXXfghik"));
}

TEST_F(SymbolsTest, LookupIsCaseSensitiveAndKeepsChainOrder) {
    asm_symbol *lower = label("loop");
    asm_symbol *upper = label("LOOP");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(find("loop"), lower);
    EXPECT_EQ(lower->object_index, SYM_NO_INDEX);
    EXPECT_EQ(find("loo"), nullptr);
    // Colliding names (same bucket) are both found.
    asm_symbol *a = label("abcdeXXfghij");
    // The two names differ only in bytes the hash leaves out, so they share a bucket, and the
    // newer one is linked behind the older.
    asm_symbol *b = label("abcdeYYfghij");
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(find("abcdeYYfghij"), b);
    EXPECT_FALSE(find("loop")->flags & SYM_REFERENCED);
    // A third argument of 1 marks the symbol as referenced; the find helper passes 0 and leaves
    // the flag alone.
    sym_find(4, "loop", 1);
    EXPECT_TRUE(lower->flags & SYM_REFERENCED);
}

// A name already taken by a variable, register or import gives null instead of being turned into a
// label.
TEST_F(SymbolsTest, LabelsOnlyForLabelKind) {
    sym_declare_global_arithmetic(3, "var");
    sym_define_register("r0", SYM_RCLASS_INT, 0);
    sym_add_import(3, "ext");
    EXPECT_EQ(label("var"), nullptr);
    EXPECT_EQ(label("r0"), nullptr);
    EXPECT_EQ(label("ext"), nullptr);
    EXPECT_EQ(sym_kind(find("ext")), SYM_KIND_IMPORT);
}

// Declaring a name again with the same type returns the same symbol with its value reset; asking
// for it under another type gives null.
TEST_F(SymbolsTest, GlobalVariables) {
    asm_symbol *a = sym_declare_global_arithmetic(1, "n");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags & (SYM_DEFINED | SYM_SETTLED), SYM_DEFINED | SYM_SETTLED);
    a->value = 7;
    EXPECT_EQ(sym_declare_global_arithmetic(1, "n"), a);
    EXPECT_EQ(a->value, 0u);  // redeclaration resets
    EXPECT_EQ(sym_declare_global_logical(1, "n"), nullptr);
    EXPECT_EQ(sym_find_global_logical(1, "n"), nullptr);
    EXPECT_EQ(sym_find_global_arithmetic(1, "n"), a);

    asm_symbol *s = sym_declare_global_string(1, "s");
    ASSERT_NE(s->string_value, nullptr);
    EXPECT_EQ(s->string_value->capacity, 0u);
    sym_set_string(s, 5, "hello");
    EXPECT_EQ(std::string(s->string_value->text, s->string_value->length), "hello");
    sym_declare_global_string(1, "s");
    EXPECT_EQ(s->string_value->length, 0u);
    EXPECT_EQ(sym_find_global_string(1, "s"), s);
    EXPECT_FALSE(s->flags & SYM_DECLARED);  // declared in pass 1 only
    // Symbols outlive pass 1, so SYM_DECLARED is what tells pass 2 that it has reached the
    // declaration itself.
    asm_state.pass = 2;
    sym_declare_global_string(1, "s");
    EXPECT_TRUE(s->flags & SYM_DECLARED);
}

TEST_F(SymbolsTest, Registers) {
    sym_define_register("acc", SYM_RCLASS_INT, 3);
    EXPECT_EQ(find("acc")->value, 3u);
    sym_define_register("acc", SYM_RCLASS_INT, 3);  // same again is fine
    EXPECT_TRUE(messages.empty());
    label("lbl");
    sym_define_register("lbl", SYM_RCLASS_INT, 1);
    ASSERT_EQ(diagnostics().size(), 1u);
    EXPECT_EQ(diagnostics()[0], "errors_RegSymExists");
}

namespace {
// Maps each register name to its class and number. The callback is a lambda without captures, so
// the map travels through the void pointer.
std::map<std::string, std::pair<uint32_t, uint32_t>> registers() {
    std::map<std::string, std::pair<uint32_t, uint32_t>> out;
    sym_for_each(
        [](asm_symbol *s, void *arg) {
            if (sym_kind(s) == SYM_KIND_REGISTER)
                (*static_cast<std::map<std::string, std::pair<uint32_t, uint32_t>> *>(
                    arg))[std::string(s->name, s->name_length)] = {(s->flags & SYM_RCLASS_MASK) >> SYM_RCLASS_SHIFT,
                                                                   s->value};
        },
        &out);
    return out;
}
}  // namespace

TEST_F(SymbolsTest, PredeclaredRegisterNames) {
    // Setting regnames to 2 gives the full 250 names even with pcs_selected at 0; with 1, the last
    // 20 depend on it.
    struct Case {
        int regnames, pcs;
        size_t count;
    } cases[] = {{0, 1, 0}, {1, 0, 230}, {1, 1, 250}, {2, 0, 250}};
    for (auto c : cases) {
        // Called by hand so that each round counts only its own names.
        SetUp();
        asm_state.regnames = c.regnames;
        asm_state.pcs_selected = c.pcs;
        sym_predeclare_registers();
        EXPECT_EQ(registers().size(), c.count) << c.regnames << c.pcs;
    }
    // Reads the table left by the last round. A missing name would come back from operator[] as
    // (0, 0), which matches none of the pairs expected below.
    auto regs = registers();
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(regs["R15"], P(0, 15));
    EXPECT_EQ(regs["sp"], P(0, 13));
    EXPECT_EQ(regs["F31"], P(1, 31));
    EXPECT_EQ(regs["S0"], P(1, 0));
    EXPECT_EQ(regs["D15"], P(1, 15));
    EXPECT_EQ(regs["p7"], P(2, 7));
    EXPECT_EQ(regs["c15"], P(3, 15));
    EXPECT_EQ(regs["sb"], P(0, 9));
    EXPECT_EQ(regs["fp"], P(0, 11));
    EXPECT_EQ(regs["IP"], P(0, 12));
    // Class 2 names exist in lower case only; count is used because operator[] would insert the
    // name.
    EXPECT_EQ(regs.count("P0"), 0u);
    sym_predeclare_registers();  // again, as when a.out style is chosen
    EXPECT_TRUE(messages.empty());
}

TEST_F(SymbolsTest, Substitution) {
    sym_declare_global_arithmetic(1, "n")->value = 10;
    sym_declare_global_logical(1, "t")->value = 1;
    sym_declare_global_logical(1, "f");
    sym_set_string(sym_declare_global_string(4, "name"), 3, "abc");
    label("lab");
    // Numbers become eight hex digits and logicals T or F. A dot after the name ends it and is
    // dropped, so a second dot survives. Quoted text is substituted, but text between bars,
    // comments and lines starting with * are not. Names that aren't variables stay as written,
    // without a report.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {" DCD $n", " DCD 0000000A"},
        {" [ $t", " [ T"},
        {" [ $f", " [ F"},
        {" = \"$name\"", " = \"abc\""},
        {"x$name.y B", "xabcy B"},
        {"x$name..y", "xabc.y"},
        {" MOV r0, #1 ; $n", " MOV r0, #1 ; $n"},
        {" B |$n|", " B |$n|"},
        {" DCB '$n'", " DCB '0000000A'"},
        {" a$$b", " a$b"},
        {" B $lab", " B $lab"},
        {" B $unknown", " B $unknown"},
        {" $ 1", " $ 1"},
        {"* $n comment", "* $n comment"},
        {" = \";\", $n", " = \";\", 0000000A"},
    };
    for (auto c : cases) EXPECT_EQ(substitute(c.in), c.out) << c.in;
    EXPECT_TRUE(messages.empty());
    char empty[] = "\r";
    // An empty line comes back as the same pointer.
    EXPECT_EQ(sym_substitute_variables(empty), empty);
}

// The value left from pass 1 is not enough: until the declaration is met again in pass 2, using
// the variable is an error. The new declaration then resets it to zero.
TEST_F(SymbolsTest, SubstitutionInPassTwoNeedsADeclaration) {
    sym_declare_global_arithmetic(1, "n");
    asm_state.pass = 2;
    substitute(" DCD $n");
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"errors_SubstNoPreDec"});
    messages.clear();
    sym_declare_global_arithmetic(1, "n");
    EXPECT_EQ(substitute(" DCD $n"), " DCD 00000000");
    EXPECT_TRUE(messages.empty());
}

TEST_F(SymbolsTest, SubstitutionTooLong) {
    sym_declare_global_arithmetic(1, "n");
    std::string text;
    for (int i = 0; i < 40; ++i) text += "$n";  // 320 characters after substitution
    std::string out = substitute(text);
    // The cut falls inside a value: 31 * 8 = 248 characters, then six digits of the next.
    EXPECT_EQ(out.size(), 254u);
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"errors_SubstLong"});
    EXPECT_EQ(asm_state.stop_state, STOP_END_OF_FILE);
}

TEST_F(SymbolsTest, MacroLocalsComeFirst) {
    // Static because the hook is a lambda without captures, which can't reach ordinary locals; the
    // symbol is therefore reset by hand.
    static asm_symbol local;
    static asm_string_value value{2, 2, const_cast<char *>("LL")};
    local = asm_symbol{};
    local.flags = SYM_KIND_VARIABLE | (SYM_VTYPE_STRING << SYM_VTYPE_SHIFT);
    local.string_value = &value;
    sym_set_string(sym_declare_global_string(1, "v"), 2, "GG");
    asm_dispatch.macro_local_lookup = [](size_t length, const char *name) -> asm_symbol * {
        return length == 1 && name[0] == 'v' ? &local : nullptr;
    };
    EXPECT_EQ(substitute(" $v"), " GG");  // outside macros
    // The hook is installed before both calls, but the local hides the global only once
    // macro_depth is nonzero.
    asm_state.macro_depth = 1;
    EXPECT_EQ(substitute(" $v"), " LL");
}

TEST_F(SymbolsTest, UndefinedNamesBecomeImportsAndAreWrittenOnce) {
    // Static so that the hooks can reach them, and cleared because they would keep entries if the
    // test ran again in one process.
    static std::vector<std::string> indexed, written;
    indexed.clear();
    written.clear();
    asm_dispatch.sym_assign_object_index = [](asm_symbol *s) {
        indexed.emplace_back(s->name, s->name_length);
        s->object_index = 1;
    };
    asm_dispatch.write_import = [](asm_symbol *s) { written.emplace_back(s->name, s->name_length); };
    label("used");
    label("defined")->flags |= SYM_DEFINED;
    sym_declare_global_arithmetic(1, "v");
    sym_import_undefined();
    EXPECT_EQ(sym_kind(find("used")), SYM_KIND_IMPORT);
    EXPECT_EQ(sym_kind(find("defined")), SYM_KIND_LABEL);
    EXPECT_EQ(indexed, std::vector<std::string>{"used"});
    sym_add_import(3, "ext");
    sym_write_imports();
    sym_write_imports();
    // One write each for "used" and "ext"; the second call adds none, as SYM_WRITTEN is set by
    // then.
    EXPECT_EQ(written.size(), 2u);
    EXPECT_TRUE(find("ext")->flags & SYM_WRITTEN);
}

TEST_F(SymbolsTest, CrossReferenceOnlyInPassOneWithXref) {
    asm_symbol *s = label("x");
    asm_state.line_number = 4;
    occur_note_use(s);
    EXPECT_EQ(s->uses, nullptr);
    asm_state.xref = 1;
    occur_note_use(s);
    occur_note_definition(s);
    asm_state.line_number = 9;
    occur_note_use(s);
    ASSERT_NE(s->uses, nullptr);
    EXPECT_EQ(s->uses->line, 4);
    EXPECT_EQ(s->uses->next->line, 9);
    EXPECT_EQ(s->definitions->line, 4);
    asm_state.pass = 2;
    occur_note_use(s);
    EXPECT_EQ(s->uses->next->next, nullptr);
}

// The symbols carry a string value and a use record, so clearing also meets data that hangs off
// them.
TEST_F(SymbolsTest, ClearAllEmptiesTheTable) {
    label("a");
    sym_set_string(sym_declare_global_string(1, "s"), 3, "xyz");
    asm_state.xref = 1;
    occur_note_use(label("a"));
    sym_clear_all();
    EXPECT_EQ(find("a"), nullptr);
    EXPECT_EQ(find("s"), nullptr);
}
