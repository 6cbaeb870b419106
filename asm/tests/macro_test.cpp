/*
 * Defines and calls macros in short assembler sources and compares the instructions that come out,
 * the diagnostic tags and the state left behind. MacroTest::run() sends a source through the line
 * processor of one pass, where the fixture records each instruction after substitution.
 * Definitions, messages and records outlast a run, so the tests that loop over cases clear them
 * first. After a complete expansion the macro depth and the structure stack must both be back at
 * 0, which many of the checks rely on.
 */
#include <algorithm>

#include "macro_fixture.h"

using V = std::vector<std::string>;

TEST_F(MacroTest, ParametersLabelAndDefaultsAreSubstituted) {
    run(" MACRO\n"
        "$lab move $dst,$src=r9,$extra=#1\n"
        "$lab MOV $dst,$src\n"
        " ADD $dst,$dst,$extra\n"
        " MEND\n"
        "start move r1,r2,#7\n"
        " move r3\n"
        " move r4,|,|\n"
        " END\n");
    // The message is built only when the check fails, so an empty list is not indexed.
    EXPECT_TRUE(diagnostics().empty()) << diagnostics()[0];
    // A call without label gives the label parameter an empty value; an
    // omitted argument is empty, "|" takes the default.
    EXPECT_EQ(seen(), (V{"MOV r1,r2", "ADD r1,r1,#7", "MOV r3,", "ADD r3,r3,", "MOV r4,r9", "ADD r4,r4,#1"}));
    // The label written on the call reaches the MOV through $lab, so it gets the address of the
    // first expanded instruction.
    asm_symbol *start = sym_find(5, "start", 0);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->value, 0u);
    EXPECT_EQ(asm_state.macro_depth, 0);
    EXPECT_EQ(condasm_count(), 0);
}

// The dot ends the parameter name and disappears, so $a.x gives "r1, r2" followed directly by x.
// Quotes let an argument contain a comma, and a doubled quote inside them becomes one. A doubled
// dollar gives a plain one, while text between bars and unknown names stay as written.
TEST_F(MacroTest, QuotedArgumentsDotJoinsAndDollarEscapes) {
    run(" MACRO\n"
        " show $a,$b\n"
        " MOV $a.x,$b\n"
        " NOP $$a |$a| $undefined\n"
        " MEND\n"
        " show \"r1, r2\",\"say \"\"hi\"\"\"\n"
        " END\n");
    EXPECT_TRUE(diagnostics().empty());
    EXPECT_EQ(seen(), (V{"MOV r1, r2x,say \"hi\"", "NOP $a |$a| $undefined"}));
}

TEST_F(MacroTest, DefaultsMayBeQuotedAndKeepDoubledQuotes) {
    const asm_macro *m;
    // The first MEND stands in a comment line and must not end the definition. The second has a
    // label and a comment and must.
    run(" MACRO\n"
        " dflt $a=\"x, y\",$b=p\"\"q ,$c\n"
        "* MEND in a comment line\n"
        "lab MEND ; the end\n");
    ASSERT_NE(m = macro_find(4, "dflt"), nullptr);
    // Entry 0 is kept for the label parameter even when the prototype has none, so the three
    // parameters are at 1 to 3.
    ASSERT_EQ(m->params.size(), 4u);
    EXPECT_EQ(m->params[0].name, "");
    EXPECT_EQ(m->params[1].default_text, "x, y");
    // The doubled quote becomes one, and the blank before the comma is dropped.
    EXPECT_EQ(m->params[2].default_text, "p\"q");
    EXPECT_EQ(m->params[3].default_text, "");
    EXPECT_EQ(m->line_number, 2);
    // The closing MEND is stored with the body, since reading it is what ends an expansion. Lines
    // end in a carriage return and the body in a byte 4.
    EXPECT_EQ(m->body, std::string("* MEND in a comment line\rlab MEND ; the end\r\x04"));
}

// The first three cases break the label field, which must hold one $ name and nothing else. The
// next covers the macro name, and the others a parameter, its separator or its default.
TEST_F(MacroTest, PrototypeErrorsStopTheFile) {
    struct Case {
        const char *prototype;
        const char *tag;
    } cases[] = {
        {"$ m", "errors_IllLabParm"},
        {"$l,m", "errors_IllLabParm"},
        {"x m", "errors_IllLabParm"},
        {" 9m", "macrotyp_definemacro_bad"},
        {" m a", "macrotyp_definemacro_bad_param_s"},
        {" m $9", "macrotyp_definemacro_bad_param"},
        {" m $a $b", "macrotyp_definemacro_bad_sep"},
        {" m $a=\"open", "errors_BadMacParmDef"},
        {" m $a=x\"y", "errors_BadMacParmDef"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prototype);
        messages.clear();
        macro_free_all();
        run(std::string(" MACRO\n") + c.prototype + "\n MEND\n MOV r0,r0\n");
        EXPECT_EQ(diagnostics(), V{c.tag});
        EXPECT_EQ(asm_state.stop_state, STOP_END_OF_FILE);
        // The MOV after the definition must not be seen: a bad prototype ends the file, not just
        // the definition.
        EXPECT_TRUE(seen().empty());
    }
}

TEST_F(MacroTest, SecondDefinitionNestedMacroAndMissingMendAreErrors) {
    run(" MACRO\n m\n MEND\n MACRO\n m\n MEND\n");
    EXPECT_EQ(diagnostics(), V{"macrotyp_definemacro_already"});

    messages.clear();
    macro_free_all();
    run(" MACRO\n outer\n MACRO\n inner\n MEND\n MEND\n");
    EXPECT_EQ(diagnostics(), V{"macrotyp_definemacro_no_nest"});
    EXPECT_EQ(asm_state.stop_state, STOP_END_OF_FILE);
    // The macro is entered once its prototype has been read, before the body is complete. A failed
    // body therefore leaves an entry without one, and code that finds a macro cannot take its body
    // for granted.
    ASSERT_NE(macro_find(5, "outer"), nullptr);
    EXPECT_FALSE(macro_find(5, "outer")->has_body);

    messages.clear();
    macro_free_all();
    // The END that run() adds is swallowed as body text, so the search for MEND meets the end of
    // the source.
    run(" MACRO\n open\n MOV r0,r0\n");
    EXPECT_EQ(diagnostics(), V{"getline_getline_eof"});
    EXPECT_EQ(asm_state.in_macro_definition, 0);
}

TEST_F(MacroTest, BodyOfSixtyFiveThousandBytesIsTooBig) {
    std::string text = " MACRO\n big\n";
    const std::string line = " NOP " + std::string(200, 'x') + "\n";
    // Each line takes 5 + 200 + 1 = 206 bytes, so 330 of them make 67980 and pass the limit well
    // before the MEND.
    for (int i = 0; i < 330; ++i) text += line;
    text += " MEND\n";
    run(text);
    EXPECT_EQ(diagnostics(), V{"macrotyp_definemacro_too_big"});
    EXPECT_FALSE(macro_find(3, "big")->has_body);
}

// An error in a call costs only that line. The NOP after it is still seen, and no record stays on
// the stack.
TEST_F(MacroTest, CallErrorsExpandNothing) {
    struct Case {
        const char *call;
        const char *tag;
    } cases[] = {
        {" two a,b,c", "errors_TooManyParms"},
        {" two \"a\" b", "errors_BadMacroParms"},
        {" two \"a", "errors_BadMacroParms"},
        {" unknown a", "errors_UnkOpc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        messages.clear();
        macro_fixture::seen.clear();
        macro_free_all();
        run(std::string(" MACRO\n two $x,$y\n MOV $x,$y\n MEND\n") + c.call + "\n NOP\n");
        EXPECT_EQ(diagnostics(), V{c.tag});
        EXPECT_EQ(seen(), V{"NOP"});
        EXPECT_EQ(condasm_count(), 0);
    }
    // The line processors only call with a name that fills its field; called
    // directly, a name must still be followed by a blank.
    messages.clear();
    char line[] = " two,a\r";
    // The arguments are the line, the length of the name and its start. The character after the
    // name is a comma, so the call is refused before the depth changes.
    macro_invoke(line, 3, line + 1);
    EXPECT_EQ(diagnostics(), V{"errors_BadMacroParms"});
    EXPECT_EQ(asm_state.macro_depth, 0);
}

// The inner MEXIT leaves one level only: the ADD is passed over, but the outer macro goes on with
// its B before the NOP of the file.
TEST_F(MacroTest, NestedCallsMexitAndLineNumbers) {
    run(" MACRO\n"      // 1
        " inner $v\n"   // 2
        " MOV $v,$v\n"  // 3
        " MEXIT\n"      // 4
        " ADD $v,$v\n"  // 5
        " MEND\n"       // 6
        " MACRO\n"      // 7
        " outer $w\n"   // 8
        " inner $w\n"   // 9
        " B $w\n"       // 10
        " MEND\n"       // 11
        " outer r5\n"   // 12
        " NOP\n");      // 13
    EXPECT_TRUE(diagnostics().empty());
    EXPECT_EQ(seen(), (V{"MOV r5,r5", "B r5", "NOP"}));
    EXPECT_EQ(asm_state.line_number, 14);  // the empty line at the end of the text
}

TEST_F(MacroTest, DiagnosticInsideAnExpansionNamesTheCallLine) {
    run(" MACRO\n"   // 1
        " bad\n"     // 2
        " NOP\n"     // 3
        " nosuch\n"  // 4
        " MEND\n"    // 5
        "\n"         // 6
        " bad\n");   // 7
    ASSERT_EQ(diagnostics(), V{"errors_UnkOpc"});
    EXPECT_EQ(messages[0].line, 7);
    EXPECT_EQ(texts(0)[0], "macroline 4 bad");
}

// Each call leaves one record on the stack and none ever comes off. The call that finds the stack
// full is refused and stops the file, so depth and count both stay at the limit.
TEST_F(MacroTest, RecursionOverflowsTheStructureStack) {
    run(" MACRO\n"
        " again\n"
        " again\n"
        " MEND\n"
        " again\n");
    EXPECT_EQ(diagnostics(), V{"condasm_stack_overflow"});
    EXPECT_EQ(asm_state.stop_state, STOP_STACK_OVERFLOW);
    EXPECT_EQ(condasm_count(), CONDASM_DEPTH);
    EXPECT_EQ(asm_state.macro_depth, CONDASM_DEPTH);
}

// With T, the MEXIT runs while the IF is open, and its record has to go along with that of the
// macro. With F, the MOV and the MEXIT are skipped, ENDIF resumes assembling and the ADD is
// reached.
TEST_F(MacroTest, MexitLeavesOpenIfRecordsOfTheExpansion) {
    run(" MACRO\n"
        " cond $skip\n"
        " IF $skip\n"
        " MOV r1,r1\n"
        " MEXIT\n"
        " ENDIF\n"
        " ADD r2,r2\n"
        " MEND\n"
        " cond T\n"
        " cond F\n"
        " NOP\n");
    EXPECT_TRUE(diagnostics().empty());
    EXPECT_EQ(seen(), (V{"MOV r1,r1", "ADD r2,r2", "NOP"}));
    EXPECT_EQ(condasm_count(), 0);
    EXPECT_EQ(asm_state.assembling, 1);
}

TEST_F(MacroTest, MendWhileSkippingStillEndsTheExpansion) {
    // Leaving the macro also undoes the IF F. If it did not, the NOP after the call would be
    // skipped.
    run(" MACRO\n open\n IF F\n MEND\n open\n NOP\n");
    EXPECT_EQ(seen(), V{"NOP"});
    EXPECT_EQ(condasm_count(), 0);
    EXPECT_EQ(asm_state.macro_depth, 0);
}

TEST_F(MacroTest, LocalVariablesLiveInTheirFrame) {
    // Declared outside the macro under the same name, so that the test can tell which of the two
    // each SETA changes.
    asm_symbol *g = sym_declare_global_arithmetic(1, "n");
    g->value = 5;
    run(" MACRO\n"
        " loc\n"
        " LCLA n\n"
        "n SETA 7\n"
        " MOV $n\n"
        " LCLS n\n"
        " MEND\n"
        " loc\n"
        "n SETA 9\n");
    EXPECT_EQ(diagnostics(), V{"errors_LocExists"});
    // An arithmetic variable is substituted as eight hexadecimal digits, here the local 7 and not
    // the global 5.
    EXPECT_EQ(seen(), V{"MOV 00000007"});
    // With the frame gone, the same SETA line reaches the global.
    EXPECT_EQ(g->value, 9u);
    EXPECT_EQ(macro_current_frame(), nullptr);

    // Declaring again resets; outside any macro there is no frame.
    EXPECT_EQ(macro_local_find(1, "n"), nullptr);
    EXPECT_THROW(macrotyp_insert(1, "n"), AsmAbort);
    auto d = diagnostics();
    // The earlier errors_LocExists is still in the list, so the tag is searched for instead of
    // comparing the whole list.
    EXPECT_NE(std::find(d.begin(), d.end(), "macrotyp_insert_no_current"), d.end());
}

TEST_F(MacroTest, ListingFlagsOfCallAndExpansion) {
    run(" MACRO\n m\n NOP\n MEND\n");
    // The END of the run above left the stop state set. The macro itself is still defined, so only
    // this has to be put back before stepping line by line.
    asm_state.stop_state = STOP_RUNNING;
    // Without bit 3 the expansion is not listed; without bit 4 the call line
    // is dropped; the flags of the caller come back at MEND.
    asm_state.listing_flags = asm_state.listing_flags_next = LISTING_ON | LISTING_MACRO_CALLS;
    set_source(" m\n NOP\n");
    p1line_process(link_name, &link_request);
    // `listing_flags` governs the line just read and `listing_flags_next` the one after it, so a
    // call can list itself and still hide its body.
    EXPECT_EQ(asm_state.listing_flags & LISTING_ON, LISTING_ON);
    EXPECT_EQ(asm_state.listing_flags_next & LISTING_ON, 0u);
    p1line_process(link_name, &link_request);  // NOP in the body
    EXPECT_EQ(asm_state.listing_flags & LISTING_ON, 0u);
    p1line_process(link_name, &link_request);  // MEND
    EXPECT_EQ(asm_state.listing_flags_next, LISTING_ON | LISTING_MACRO_CALLS);

    // The opposite case: the call line is dropped and the body is listed.
    asm_state.listing_flags = asm_state.listing_flags_next = LISTING_ON | LISTING_MACRO_EXPANSIONS;
    set_source(" m\n");
    p1line_process(link_name, &link_request);
    EXPECT_EQ(asm_state.listing_flags & LISTING_ON, 0u);
    EXPECT_EQ(asm_state.listing_flags_next & LISTING_ON, LISTING_ON);
}

// The names are defined out of order, and "m" is a prefix of the other two, so a lookup that
// ignored the length could return the wrong macro.
TEST_F(MacroTest, DefinitionsPersistIntoPassTwoAndAreSortedByName) {
    const std::string text =
        " MACRO\n mb\n NOP\n MEND\n"
        " MACRO\n m\n B m\n MEND\n"
        " MACRO\n ma\n ADD ma\n MEND\n"
        " mb\n ma\n m\n";
    V first, second;
    run_both(text, &first, &second);
    EXPECT_TRUE(diagnostics().empty());
    EXPECT_EQ(first, (V{"NOP", "ADD ma", "B m"}));
    // Pass 2 steps over the definitions and expands the ones kept from pass 1, so both passes must
    // see the same instructions.
    EXPECT_EQ(second, first);
    EXPECT_NE(macro_find(1, "m"), nullptr);
    // In sorted order "mc" would come after the last name, so this search runs off the end.
    EXPECT_EQ(macro_find(2, "mc"), nullptr);
}
