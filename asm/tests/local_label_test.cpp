#include "macro_fixture.h"

using V = std::vector<std::string>;
using LocalLabelTest = MacroTest;

// Instructions are 4 bytes each, so a label's address is 4 times the
// number of instructions before it.
TEST_F(LocalLabelTest, DirectionsAndTheFirstAndSecondPass) {
    const std::string text =
        "10 NOP\n"   // 0
        " B %b10\n"  // 4
        " B %f10\n"  // 8
        " B %10\n"   // 12
        "10 NOP\n"   // 16
        " B %F10\n"  // 20: nothing ahead
        " B %10\n";  // 24: the nearer one behind
    V first, second;
    run_both(text, &first, &second);
    EXPECT_TRUE(diagnostics().empty());
    // Pass 1 knows nothing ahead of the line; pass 2 replays the events.
    EXPECT_EQ(first, (V{"NOP", "B %b10=0", "B %f10=none", "B %10=0", "NOP", "B %F10=none", "B %10=16"}));
    EXPECT_EQ(second, (V{"NOP", "B %b10=0", "B %f10=16", "B %10=0", "NOP", "B %F10=none", "B %10=16"}));
    EXPECT_EQ(local_label_event_count(), 2);
}

TEST_F(LocalLabelTest, RoutScopesHideAndCheckTheirNames) {
    const std::string text =
        "1 NOP\n"
        "r1 ROUT\n"
        " B %b1\n"  // hidden by the scope
        " B %f2r1\n"
        "2r1 NOP\n"
        "3r2 NOP\n"  // not the current routine
        " B %b2r9\n";
    V first, second;
    run_both(text, &first, &second);
    EXPECT_EQ(second, (V{"NOP", "B %b1=none", "B %f2r1=12", "NOP", "B %b2r9=none"}));
    // Both passes report the wrong routine names.
    EXPECT_EQ(diagnostics(), (V{"errors_WrongRout", "errors_WrongRout", "errors_WrongRout", "errors_WrongRout"}));
}

TEST_F(LocalLabelTest, MacroLevelsFilterDefinitions) {
    const std::string text =
        " MACRO\n"
        " inside\n"
        "5 NOP\n"
        " B %bt5\n"
        " MEND\n"
        "5 NOP\n"
        " inside\n"
        " B %bt5\n"  // the caller's own level: the first one
        " B %ba5\n"  // any level: the one inside the expansion
        " B %b5\n";  // this level or enclosing: the first one
    V first, second;
    run_both(text, &first, &second);
    EXPECT_TRUE(diagnostics().empty());
    EXPECT_EQ(second, (V{"NOP", "NOP", "B %bt5=4", "B %bt5=0", "B %ba5=4", "B %b5=0"}));
    // Definitions: 2; one macro entry and one exit.
    EXPECT_EQ(local_label_event_count(), 4);
    EXPECT_EQ(local_label_event(1)->type, LOCAL_MACRO_ENTRY);
    EXPECT_EQ(local_label_event(3)->type, LOCAL_MACRO_EXIT);
}

TEST_F(LocalLabelTest, LabelShapesAndReferenceErrors) {
    struct Case {
        int aout_style;
        const char *line;
        int ok;
        const char *tag;
    } cases[] = {
        {0, "12 ", 1, nullptr},
        {0, "12;c", 1, nullptr},
        {0, "12x ", 1, nullptr},  // a routine name, any without a current scope
        {0, "12+", 0, "errors_SynAfterLocLab"},
        {0, "12:", 0, "errors_SynAfterLocLab"},
        {1, "12 ", 0, "errors_BadLocNum"},
        {1, "12: ", 1, nullptr},
        {1, "12:x", 0, "errors_SynAfterLocLab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        messages.clear();
        asm_state.line_error = 0;
        asm_state.style_known = 1;
        asm_state.aout_style = c.aout_style;
        std::string line = std::string(c.line) + "\r";
        int p = 0;
        EXPECT_EQ(local_label_define(line.data(), &p), c.ok);
        EXPECT_EQ(diagnostics(), c.tag ? V{c.tag} : V{});
    }

    // An undecided source takes its style from the label.
    asm_state.style_known = 0;
    asm_state.aout_style = 0;
    asm_state.area_number = 1;
    asm_state.line_error = 0;
    char colon[] = "7: \r";
    int p = 0;
    EXPECT_EQ(local_label_define(colon, &p), 1);
    EXPECT_EQ(asm_state.aout_style, 1);
    EXPECT_EQ(p, 3);

    messages.clear();
    asm_state.line_error = 0;
    uint32_t address, area;
    p = 0;
    EXPECT_EQ(local_label_lookup("bx1\r", &p, &address, &area), 0);
    EXPECT_EQ(diagnostics(), V{"errors_BadLocNum"});
    // The a.out form the lexer hands on: direction first, lower case.
    asm_state.line_error = 0;
    p = 0;
    EXPECT_EQ(local_label_lookup("b7\r", &p, &address, &area), 1);
    EXPECT_EQ(area, 1u);
}
