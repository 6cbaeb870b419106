// Program contexts: scope paths, context and position texts with their
// errors, the line-range cache, qualified names and the equality tests.
#include <gmock/gmock.h>

#include <cstring>

#include "dbg/run/context_text.h"
#include "dbg/run/debugger_variables.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/frame_chain_double.h"
#include "dbg/tests/symbol_fixture.h"

namespace zeltest {
namespace {

// Adds a default frame inside helper to the symbol fixture, so texts that leave out the image, the
// procedure or the line have something to be completed from.
class Contexts : public SymbolFixture {
  protected:
    FrameRecord default_frame{};

    void SetUp() override {
        SymbolFixture::SetUp();
        default_frame.image = image;
        default_frame.procedure = helper;
        default_frame.block = &helper->block;
        default_frame.address = 0x8044;
        default_frame.position = {main_c->unit, 20, 1, 0, 0};
    }

    // Clears the frame first, so nothing from an earlier text can pass for a result. With live at
    // 0 a procedure stands for its entry; with 1 it is looked up among the activations on the
    // stack.
    int context(const char *text, FrameRecord *out, int live = 0) {
        *out = FrameRecord{};
        return Dbg_ParseContext(state, text, out, live, &default_frame);
    }
};

TEST_F(Contexts, TheVariableImageIsMadeOnceWithTheToolboxVariables) {
    // Passes no place for a level and uses helper as the default scope. The scope is cleared on
    // each call, so a failed lookup cannot show the scope of an earlier one.
    auto dollar = [&](const char *text, SymbolRecord **scope) {
        *scope = nullptr;
        return Dbg_ParseScopePath(state, text, text + std::strlen(text), nullptr, scope, image, helper);
    };
    SymbolRecord *scope = nullptr;
    // Asking for the scope does not create the image; that takes Dbg_CreateImage.
    EXPECT_EQ(dollar("$", &scope), ErrMess_NotFound);
    ImageRecord *variables = Dbg_CreateImage(state, "$");
    ASSERT_NE(variables, nullptr);
    EXPECT_EQ(Dbg_CreateImage(state, "$"), variables);
    // Counts the image in the agent's list, since returning the same record twice would not by
    // itself rule out a second entry.
    int listed = 0;
    for (ImageNode *n = state->agent->images; n; n = n->next) listed += n->image == variables;
    EXPECT_EQ(listed, 1);
    ScopeSymbol *root = Dbg_SymbolTableOf(variables)->root;
    // The root state keeps a direct pointer to the scope, so it must follow the image when that is
    // closed or made again.
    EXPECT_EQ(state->root->variable_scope, root);
    for (const char *text : {"$", "$:"}) {
        ASSERT_EQ(dollar(text, &scope), 0) << text;
        EXPECT_EQ(scope, root) << text;
    }
    // The toolbox's variables come with it, those the fake target offers.
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_FindBlockSymbol(variables, "int_format", &root->block, &found), 0);
    EXPECT_NE(Dbg_FindBlockSymbol(variables, "statistics", &root->block, &found), 0);
    // Closed, it is forgotten; the next request makes a new one.
    ImageRecord *handle = variables;
    ASSERT_EQ(Dbg_CloseImage(state, &handle), 0);
    EXPECT_EQ(state->root->variable_scope, nullptr);
    EXPECT_EQ(dollar("$", &scope), ErrMess_NotFound);
    ImageRecord *again = Dbg_CreateImage(state, "$");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(state->root->variable_scope, Dbg_SymbolTableOf(again)->root);
}

TEST_F(Contexts, ScopePaths) {
    SymbolTable *t = Dbg_SymbolTableOf(image);
    ScopeSymbol *qualified = b.procedure(main_c, "Point::move", 0x8000, 0x8004);
    // The level is 0 when the text gives none. A level may stand only at the end of the path, must
    // not be 0 and must fit a signed 32-bit number, so 2147483648 is one too many. A single
    // trailing colon is allowed after "#" but is a syntax error after a name.
    struct Case {
        const char *text;
        int result;
        SymbolRecord *scope;
        int32_t level;
    } cases[] = {
        {"main", 0, main_fn, 0},
        {"helper:inner", 0, inner, 0},
        {"util:fact", 0, fact, 0},         // a unit goes by its module name
        {"Point::move", 0, qualified, 0},  // "::" stays inside its component
        {"#", 0, t->root, 0},
        {"#:", 0, t->root, 0},
        {"#main", 0, main_c, 0},  // below the root: the unit, not the procedure
        {"fact\\-2", 0, fact, -2},
        {"fact\\3", 0, fact, 3},
        {"\\-1", 0, helper, -1},  // a level alone selects the default scope
        {"fact\\2:main", ErrMess_Syntax, nullptr, 0},
        {"main:\\1", ErrMess_Syntax, nullptr, 0},
        {"fact\\x", ErrMess_Syntax, nullptr, 0},
        {"fact\\0", ErrMess_Syntax, nullptr, 0},
        {"fact\\2147483648", ErrMess_Syntax, nullptr, 0},
        {"main::", 0, nullptr, 0},
        {"main:", ErrMess_Syntax, nullptr, 0},
        {"main::inner", ErrMess_NotFound, nullptr, 0},
        {"nowhere", ErrMess_NotFound, nullptr, 0},
    };
    for (const Case &c : cases) {
        SymbolRecord *scope = nullptr;
        int32_t level = 0;
        const size_t n = std::strlen(c.text);
        // Together with the comparison after the call, this shows that the parser leaves the text
        // as it was.
        const std::string before(c.text);
        int r = Dbg_ParseScopePath(state, c.text, c.text + n, &level, &scope, image, helper);
        // The 0 in this row is not an expected result. Just a failure is required, whatever its
        // code.
        if (std::string(c.text) == "main::") {
            EXPECT_NE(r, 0) << c.text;  // a component "main::" names nothing
            continue;
        }
        EXPECT_EQ(r, c.result) << c.text;
        EXPECT_EQ(before, c.text);
        if (r == 0) {
            EXPECT_EQ(scope, c.scope) << c.text;
            EXPECT_EQ(level, c.level) << c.text;
        }
    }
    SymbolRecord *scope = nullptr;
    const char *text = "fact\\1";
    // With no place to store a level, a path that carries one is refused and the level is not
    // silently dropped.
    EXPECT_EQ(Dbg_ParseScopePath(state, text, text + 6, nullptr, &scope, image, nullptr), ErrMess_NotForContext);
}

TEST_F(Contexts, AmbiguousNamesFallBackOnTheDefaultScopeAndTheUnits) {
    // One "dup" in each unit makes the plain name ambiguous throughout the image, so the outcome
    // depends on where the search starts.
    ScopeSymbol *in_main = b.procedure(main_c, "dup", 0x8044, 0x8048);
    b.procedure(util_c, "dup", 0x9000, 0x9004);
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_FindScopeWithFallback(image, "dup", nullptr, inner, &found), 0);  // inner, helper, then main's unit
    EXPECT_EQ(found, in_main);
    // From no default scope the units decide: two hits stay ambiguous.
    EXPECT_EQ(Dbg_FindScopeWithFallback(image, "dup", nullptr, nullptr, &found), ErrMess_Ambiguous);
}

TEST_F(Contexts, ContextTexts) {
    // The loaded image goes by the path it was loaded from.
    const std::string in_image = std::string("#[") + image->name;
    const std::string fact_in_image = in_image + "]util:fact", unit_in_image = in_image + "]main";
    struct Case {
        const char *text;
        int result;
        SymbolRecord *procedure;
        uint32_t address;
        uint32_t line;
        uint16_t statement;
        int32_t level;
    } cases[] = {
        {"main", 0, nullptr, 0x8000, 10, 1, 0},
        {"inner", 0, nullptr, 0x8050, 21, 1, 0},
        {"main:12.2", 0, nullptr, 0x8030, 12, 2, 0},
        {"main:11", 0, nullptr, 0x8010, 11, 1, 0},
        {"main:$ENTRY", 0, nullptr, 0x8000, 10, 1, 0},
        {"main:$entry", 0, nullptr, 0x8000, 10, 1, 0},
        {"21", 0, nullptr, 0x8050, 21, 1, 0},  // the default frame's procedure, then the holder
        {"helper:21(main.c)", 0, nullptr, 0x8050, 21, 1, 0},
        {"helper:5(inc.h)", 0, nullptr, 0x8090, 5, 1, 0},
        {"fact\\-1", 0, nullptr, 0x9000, 3, 1, -1},
        {"12:13", ErrMess_ContextTwoLines, nullptr, 0, 0, 0, 0},
        {"main:12:13", ErrMess_ContextTwoLines, nullptr, 0, 0, 0, 0},
        {"main:12.0", ErrMess_Syntax, nullptr, 0, 0, 0, 0},
        {"main:2147483648", ErrMess_Syntax, nullptr, 0, 0, 0, 0},
        {"main:12(main.c", ErrMess_Syntax, nullptr, 0, 0, 0, 0},
        {"main:12(nofile.c)", ErrMess_NoFileData, nullptr, 0, 0, 0, 0},
        {"main:77", ErrMess_LineNotFound, nullptr, 0, 0, 0, 0},
        {"#[nothing]main", ErrMess_NoSuchSymTable, nullptr, 0, 0, 0, 0},
        {fact_in_image.c_str(), 0, nullptr, 0x9000, 3, 1, 0},
        {unit_in_image.c_str(), ErrMess_NotProc, nullptr, 0, 0, 0, 0},  // the unit has no entry position
        {in_image.c_str(), 0, nullptr, 0, 0, 0, 0},                     // the image name runs to the end
        {"#[prog]main", ErrMess_NoSuchSymTable, nullptr, 0, 0, 0, 0},   // exactly the name, not its leaf
        {"#:12", ErrMess_Ambiguous, nullptr, 0, 0, 0, 0},               // a line needs a procedure
        {"@pc", ErrMess_ExprNotFound, nullptr, 0, 0, 0, 0},
        {"@0x8000 + 0x10", 0, nullptr, 0x8010, 11, 1, 0},  // an expression with its '@'
        {"@0x8052", 0, nullptr, 0x8052, 21, 1, 0},
    };
    // The expected procedures are filled in by row index, counted from 0, so a row added or moved
    // in the table shifts the indices below.
    cases[0].procedure = main_fn;
    cases[1].procedure = inner;
    cases[2].procedure = main_fn;
    cases[3].procedure = main_fn;
    cases[4].procedure = main_fn;
    cases[5].procedure = main_fn;
    cases[6].procedure = inner;
    cases[7].procedure = inner;
    cases[8].procedure = main_c;  // only the unit covers the included file's code
    cases[9].procedure = fact;
    cases[18].procedure = fact;
    // An image name alone gives the root of its symbol table, with no address, line or statement.
    cases[20].procedure = Dbg_SymbolTableOf(image)->root;
    cases[24].procedure = main_fn;
    cases[25].procedure = inner;
    for (const Case &c : cases) {
        FrameRecord f{};
        int r = context(c.text, &f);
        EXPECT_EQ(r, c.result) << c.text;
        // Rows without an expected procedure are checked for their result code alone.
        if (r || !c.procedure) continue;
        EXPECT_EQ(f.procedure, c.procedure) << c.text;
        EXPECT_EQ(f.address, c.address) << c.text;
        EXPECT_EQ(f.position.line, c.line) << c.text;
        EXPECT_EQ(f.position.statement, c.statement) << c.text;
        EXPECT_EQ(f.level, c.level) << c.text;
    }
    FrameRecord f{};
    ASSERT_EQ(context("main:11", &f), 0);
    // The address 0x8010 lies in a block nested in main, and the frame names that block although
    // the text names the procedure. An address expression is narrowed in the same way below.
    EXPECT_EQ(f.block, main_block);  // narrowed to the innermost block
    ASSERT_EQ(context("@0x8010", &f), 0);
    EXPECT_EQ(f.block, main_block);
    // Outside every procedure the frame has none, and that is no error.
    ASSERT_EQ(context("@0x7000", &f), 0);
    EXPECT_EQ(f.procedure, nullptr);
    EXPECT_EQ(f.address, 0x7000u);
}

TEST_F(Contexts, LiveContextsSelectActivations) {
    // The frames run from the innermost outwards: two activations of fact, then main. The second
    // number of each pair comes back as the frame's first word, which tells the two activations of
    // fact apart.
    FrameChainDouble chain(state, {{0x9010, 0x100}, {0x9050, 0x110}, {0x8004, 0x120}});
    // The current context is set to the innermost frame's address before any live lookup.
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x9010), 0);
    FrameRecord f{};
    ASSERT_EQ(context("fact", &f, 1), 0);
    EXPECT_EQ(f.address, 0x9010u);  // the innermost activation
    EXPECT_EQ(f.words[0], 0x100u);
    EXPECT_EQ(f.resolved, 1u);
    ASSERT_EQ(context("fact\\-1", &f, 1), 0);
    EXPECT_EQ(f.address, 0x9050u);
    EXPECT_EQ(f.position.line, 4u);
    // A positive level counts from the outermost activation inwards. With two activations of fact,
    // 1 and -1 therefore name the same frame.
    ASSERT_EQ(context("fact\\1", &f, 1), 0);
    EXPECT_EQ(f.words[0], 0x110u);  // the outermost
    ASSERT_EQ(context("fact\\-5", &f, 1), 0);
    EXPECT_EQ(f.address, 0x9000u);  // no such activation: the entry
    // A nonzero flag marks a frame found on the stack. Here it is 0, so a caller can tell the
    // fallback from a real activation although both calls succeed.
    EXPECT_EQ(f.resolved, 0u);
    ASSERT_EQ(context("main", &f, 1), 0);
    EXPECT_EQ(f.address, 0x8004u);
}

TEST_F(Contexts, BreakpointPositionTexts) {
    char work[128];
    struct Case {
        const char *text;
        int result;
        int kind;
        const char *file, *procedure;
        uint32_t line;
        uint16_t statement, column;
    } cases[] = {
        {"  main", 0, BreakPos_Source, "main.c", "main", 10, 1, 0},
        {"main:12.2", 0, BreakPos_Source, "main.c", "main", 12, 2, 0},
        {"helper:inner", 0, BreakPos_Source, "main.c", "helper:inner", 21, 1, 0},
        {"11", 0, BreakPos_Source, "main.c", "main", 11, 1, 1},
        {"12.2", 0, BreakPos_Source, "main.c", "main", 12, 2, 1},
        {"4(util.c)", 0, BreakPos_Source, "util.c", "fact", 4, 1, 1},
        {"fact:$EXIT", 0, BreakPos_Exit, nullptr, "fact", 0, 0, 0},
        {"fact:$exit", 0, BreakPos_Exit, nullptr, "fact", 0, 0, 0},
        {"", 0, BreakPos_Source, "main.c", "helper", 20, 1, 0},
        {"4(util.c", ErrMess_ContextSyntax, 0, nullptr, nullptr, 0, 0, 0},
        {"x4(util.c)", ErrMess_ContextSyntax, 0, nullptr, nullptr, 0, 0, 0},
        {"main:.2", ErrMess_ContextNoLine, 0, nullptr, nullptr, 0, 0, 0},
        {"main.2", ErrMess_ContextNoLine, 0, nullptr, nullptr, 0, 0, 0},
        {"main:12:$EXIT", ErrMess_ContextTwoLines, 0, nullptr, nullptr, 0, 0, 0},
        {"main:99999999999", ErrMess_Syntax, 0, nullptr, nullptr, 0, 0, 0},
        {"nobody", ErrMess_NotFound, 0, nullptr, nullptr, 0, 0, 0},
    };
    for (const Case &c : cases) {
        BreakPosition p{};
        int r = Dbg_ParsePosition(state, &default_frame, c.text, std::strlen(c.text), &p, work);
        EXPECT_EQ(r, c.result) << c.text;
        // After an error the position is not examined.
        if (r) continue;
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_EQ(p.source.image, image) << c.text;
        // A null expectation has its own branch because an exit position must have a null file,
        // not an empty name.
        if (c.file) EXPECT_STREQ(p.source.file, c.file) << c.text;
        else EXPECT_EQ(p.source.file, nullptr) << c.text;
        EXPECT_STREQ(p.source.procedure, c.procedure) << c.text;
        EXPECT_EQ(p.source.line, c.line) << c.text;
        EXPECT_EQ(p.source.statement, c.statement) << c.text;
        EXPECT_EQ(p.source.column, c.column) << c.text;
    }
    // An address position: the expression after the '@'.
    BreakPosition at{};
    // The length of 11 takes in the whole expression, so the sum 0x8004 shows that it was
    // evaluated to its end.
    EXPECT_EQ(Dbg_ParsePosition(state, &default_frame, "@0x8000 + 4", 11, &at, work), 0);
    EXPECT_EQ(at.kind, BreakPos_Address);
    EXPECT_EQ(at.address, 0x8004u);
    // An '@' with nothing after it is an error, not address 0.
    EXPECT_NE(Dbg_ParsePosition(state, &default_frame, "@", 1, &at, work), 0);
    // Only a line, while the frame is at no source position.
    FrameRecord nowhere{};
    BreakPosition p{};
    EXPECT_EQ(Dbg_ParsePosition(state, &nowhere, "12", 2, &p, work), ErrMess_IncompletePos);
    EXPECT_EQ(Dbg_ParsePosition(state, &nowhere, "", 0, &p, work), ErrMess_IncompletePos);
    // A file in parentheses needs a current image.
    state->agent->current_image = nullptr;
    EXPECT_EQ(Dbg_ParsePosition(state, &default_frame, "4(util.c)", 9, &p, work), ErrMess_NoImage);
    // The length bounds the text: nothing past it is read.
    state->agent->current_image = image;
    // The length of 7 ends the text after "main:11".
    ASSERT_EQ(Dbg_ParsePosition(state, &default_frame, "main:11junk", 7, &p, work), 0);
    EXPECT_EQ(p.source.line, 11u);
}

TEST_F(Contexts, TrailingNumbersAndPositionNames) {
    // The result is the number of characters to cut from the end, separator included: 3 for ":12"
    // and 2 for ".3". With whole at 1 the separator must stand before the digits, so "123" gives
    // 0; with whole at 0 digits alone are enough and give 3. In "a-12" the character before the
    // digits is not the separator, so nothing is taken.
    struct Case {
        const char *text;
        char separator;
        int whole, result;
        uint32_t value;
    } cases[] = {
        {"main:12", ':', 1, 3, 12}, {"main.3", '.', 1, 2, 3}, {"123", ':', 0, 3, 123}, {"123", ':', 1, 0, 0},
        {"main", ':', 1, 0, 0},     {"main:", ':', 1, 0, 0},  {"a-12", ':', 1, 0, 0},
    };
    for (const Case &c : cases) {
        // The value is set to 0 when no number is found, which starting from 99 makes visible.
        // Callers must therefore go by the result and not by an unchanged value.
        uint32_t v = 99;
        EXPECT_EQ(Dbg_TrailingNumber(c.text, std::strlen(c.text), &v, c.separator, c.whole), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(Dbg_CheckPositionName("main", 4), 0);
    // What is left as a name must not itself end in a number or in $EXIT; that would be a second
    // position, hence the error about two lines.
    EXPECT_EQ(Dbg_CheckPositionName("main.2", 6), ErrMess_ContextTwoLines);
    EXPECT_EQ(Dbg_CheckPositionName("main:2", 6), ErrMess_ContextTwoLines);
    EXPECT_EQ(Dbg_CheckPositionName("f:$EXIT", 7), ErrMess_ContextTwoLines);
    uint32_t v = 0;
    EXPECT_EQ(Dbg_ParsePositiveNumber("2147483647", &v), 1);
    // The largest accepted number is 2147483647, the top of the signed 32-bit range. Zero, an
    // empty text and trailing characters are refused, so the result is 1 or 0 and not a count of
    // characters.
    EXPECT_EQ(v, 2147483647u);
    EXPECT_EQ(Dbg_ParsePositiveNumber("2147483648", &v), 0);
    EXPECT_EQ(Dbg_ParsePositiveNumber("0", &v), 0);
    EXPECT_EQ(Dbg_ParsePositiveNumber("", &v), 0);
    EXPECT_EQ(Dbg_ParsePositiveNumber("1x", &v), 0);
}

TEST_F(Contexts, LineRangesComeFromTheCacheForTheEntrysOwnName) {
    std::vector<std::string> seen;
    // Writes each range as first line, last line and start address in decimal, so 0x8020 appears
    // as 32800 and 0x8030 as 32816.
    auto record = [](void *arg, uint32_t first, uint32_t last, const uint32_t *range) {
        static_cast<std::vector<std::string> *>(arg)->push_back(std::to_string(first) + "-" + std::to_string(last) +
                                                                "@" + std::to_string(range[0]));
    };
    // The pointer itself matters here and not just its text, because the cache recognises the
    // entry's own name by address.
    const char *own = main_c->unit->name;
    LineTableDouble *rows = LineTableDouble::of(main_c->unit);
    ASSERT_EQ(Dbg_ForEachLineRange(state, image, own, 12, 12, record, &seen), 0);
    EXPECT_THAT(seen, ::testing::ElementsAre("12-12@32800", "12-12@32816"));
    // The counter of the line table double shows whether a request walked the rows or was answered
    // from the cache.
    const int calls = rows->calls;
    seen.clear();
    ASSERT_EQ(Dbg_ForEachLineRange(state, image, own, 12, 12, record, &seen), 0);
    // A cached answer holds a single range for each line, so a caller that needs all ranges of a
    // line cannot rely on a repeated request to report them again.
    EXPECT_THAT(seen, ::testing::ElementsAre("12-12@32816"));  // the last one reported for the line
    EXPECT_EQ(rows->calls, calls);
    // Another pointer to the same text walks the tables again.
    std::string copy = own;
    seen.clear();
    Dbg_ForEachLineRange(state, image, copy.c_str(), 12, 12, record, &seen);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(rows->calls, calls);
}

TEST_F(Contexts, FileOfALine) {
    FileEntry *entry = nullptr;
    SymbolRecord *unit = nullptr;
    EXPECT_EQ(Dbg_FindFileForLine(state, image, "main.c", 11, &entry, &unit), 0);
    EXPECT_EQ(entry, main_c->unit);
    EXPECT_EQ(unit, main_c);
    EXPECT_EQ(Dbg_FindFileForLine(state, image, "main.c", 500, &entry, &unit), 0);  // the only one of the name
    EXPECT_EQ(Dbg_FindFileForLine(state, image, "none.c", 1, &entry, &unit), ErrMess_NoFileData);
    b.file(util_c, "two.h", {{0x9000, 0x9004, 1}});
    b.file(main_c, "two.h", {{0x8000, 0x8004, 1}});
    EXPECT_EQ(Dbg_FindFileForLine(state, image, "two.h", 1, &entry, &unit), ErrMess_Ambiguous);
    EXPECT_EQ(Dbg_FindFileForLine(state, image, "two.h", 2, &entry, &unit), ErrMess_NoFileData);
}

TEST_F(Contexts, QualifiedNamesSearchWiderWithoutAContext) {
    TypeWord t = base(BaseType_Int);
    // The variables sit at different depths: "count" in helper, "total" in its unit, "shared" and
    // "clash" in both units. The two "clash" entries differ in address, 0x20008 and 0x2000C, and
    // so are different objects.
    VariableSymbol *local = b.variable(&helper->block, "count", t, Var_Auto, 8);
    VariableSymbol *global = b.variable(&main_c->block, "total", t, Var_Extern, 0x20000);
    b.variable(&util_c->block, "shared", t, Var_Extern, 0x20004);
    b.variable(&main_c->block, "shared", t, Var_Extern, 0x20004);  // one object described twice
    b.variable(&util_c->block, "clash", t, Var_Extern, 0x20008);
    b.variable(&main_c->block, "clash", t, Var_Extern, 0x2000C);
    VariableSymbol *in_fact = b.variable(&fact->block, "n", t, Var_Argument, 4);
    FrameRecord work{};
    const char *name = nullptr;
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "count", &default_frame, &name, &found, &work), 0);
    EXPECT_EQ(found, local);
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "total", &default_frame, &name, &found, &work), 0);
    EXPECT_EQ(found, global);  // the enclosing unit
    // From inside helper the search meets the enclosing unit's entry first, so a second one in the
    // other unit does not make the name ambiguous.
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "shared", &default_frame, &name, &found, &work), 0);
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "clash", &default_frame, &name, &found, &work), 0);  // helper's unit
    // From the "#" image's root every unit of the default frame's image is asked.
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "#:clash", &default_frame, &name, &found, &work), ErrMess_Ambiguous);
    // Both units answer again, but the two entries have the same address and type and count as one
    // symbol.
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "#:shared", &default_frame, &name, &found, &work), 0);
    // The name handed back is the last component, without the path before it.
    EXPECT_STREQ(name, "shared");
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "fact:n", &default_frame, &name, &found, &work), 0);
    EXPECT_STREQ(name, "n");
    EXPECT_EQ(found, in_fact);
    // A scope given in the text replaces the default one, so helper's local "count" is out of
    // reach from fact.
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "fact:count", &default_frame, &name, &found, &work), ErrMess_NotFound);
    EXPECT_EQ(Dbg_LookupQualifiedName(state, "nobody:n", &default_frame, &name, &found, &work), ErrMess_NotFound);
}

TEST_F(Contexts, SameSymbolAndSameType) {
    TypeWord i = base(BaseType_Int), c = base(BaseType_Char), pi = base(BaseType_Int, 1);
    SymbolRecord *alias = b.type_name(&main_c->block, "myint", i);
    // A named type refers to its symbol by address, so the comparison has to follow the alias to
    // reach the int behind it.
    TypeWord named{TypeKind_Named, 0, reinterpret_cast<uintptr_t>(alias)};
    // Three separate records: the first two agree in content and the third differs in its name, so
    // equality cannot rest on the address of the record.
    StructTypeRecord p1{2, 8, "point", nullptr}, p2{2, 8, "point", nullptr}, p3{2, 8, "other", nullptr};
    TypeWord s1{TypeKind_Structure, 0, reinterpret_cast<uintptr_t>(&p1)},
        s2{TypeKind_Structure, 0, reinterpret_cast<uintptr_t>(&p2)},
        s3{TypeKind_Structure, 0, reinterpret_cast<uintptr_t>(&p3)};
    // The first two arrays differ in their upper bound, 9 and 4, and the third in its element
    // type. Just the element type makes arrays differ, so the bounds play no part in the result.
    ArrayTypeRecord a1{8, i, 0, 9}, a2{8, i, 0, 4}, a3{8, c, 0, 9};
    TypeWord t1{TypeKind_Array, 0, reinterpret_cast<uintptr_t>(&a1)},
        t2{TypeKind_Array, 0, reinterpret_cast<uintptr_t>(&a2)},
        t3{TypeKind_Array, 0, reinterpret_cast<uintptr_t>(&a3)};
    struct Case {
        TypeWord a, b;
        int same;
    } cases[] = {{i, i, 1},   {i, c, 0},   {i, pi, 0},  {named, i, 1}, {s1, s2, 1},
                 {s1, s3, 0}, {t1, t2, 1}, {t1, t3, 0}, {s1, i, 0}};
    // The index is printed on failure because the type words have no readable text.
    for (size_t k = 0; k < std::size(cases); k++) EXPECT_EQ(Dbg_SameType(&cases[k].a, &cases[k].b), cases[k].same) << k;

    VariableSymbol *x = b.variable(&util_c->block, "x", i, Var_Extern, 0x100);
    // Same name and address as the one in the other unit, but typed through the alias, so the
    // symbols match only if the types are compared with aliases resolved.
    VariableSymbol *y = b.variable(&main_c->block, "x", named, Var_Extern, 0x100);
    VariableSymbol *z = b.variable(&main_c->block, "x", i, Var_Extern, 0x104);
    EnumConstantSymbol *e1 = b.constant(&util_c->block, "RED", 1), *e2 = b.constant(&main_c->block, "RED", 1),
                       *e3 = b.constant(&main_c->block, "RED", 2);
    EXPECT_EQ(Dbg_SameSymbol(x, y), 1);
    EXPECT_EQ(Dbg_SameSymbol(x, z), 0);
    // Enumeration constants are matched by name and value across units, so RED as 1 and RED as 2
    // are different.
    EXPECT_EQ(Dbg_SameSymbol(e1, e2), 1);
    EXPECT_EQ(Dbg_SameSymbol(e1, e3), 0);
    // Even the same pointer passed twice gives 0, so a result of 0 does not prove that two symbols
    // are distinct.
    EXPECT_EQ(Dbg_SameSymbol(main_fn, main_fn), 0);  // procedures never are
}

TEST_F(Contexts, ContextPrefixes) {
    // The scan looks at the form alone and takes no state, so the names need not exist:
    // "#[prog]main:12" passes here although the context parser refuses that image name. A plain
    // number is not a prefix, and an unclosed parenthesis or bracket makes the scan fail.
    struct Case {
        const char *text;
        int result;
        size_t length;
    } cases[] = {
        {"main:x", 1, 6},      {"^main", 1, 5},           {"#[prog]main:12", 1, 14},
        {"fact\\-2:n", 1, 9},  {"main:12.3(a.c)", 1, 14}, {"12", 0, 0},
        {"main:12(a.c", 0, 0}, {"#[prog", 0, 0},          {"", 0, 0},
        {"+x", 0, 0},
    };
    for (const Case &c : cases) {
        const char *end = nullptr;
        EXPECT_EQ(Dbg_ScanContextPrefix(c.text, &end), c.result) << c.text;
        if (c.result) {
            // The end pointer is one past the last character of the prefix: "fact" is 4, the level
            // 3 and ":n" 2, which makes 9. It is checked just for texts that are accepted.
            EXPECT_EQ(size_t(end - c.text), c.length) << c.text;
        }
    }
}

}  // namespace
}  // namespace zeltest
