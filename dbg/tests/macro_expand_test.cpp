// The macro expander on definition chains laid out as the WIK reader lays
// them: object-like and function-like macros, undefinitions, "#", "##",
// rescanning, long names and the errors 4208 to 4213.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "dbg/run/expressions.h"
#include "dbg/image/macro_expand.h"
#include "dbg/tests/toolbox_fixture.h"
#include "dbg/image/wik_reader.h"

namespace zeltest {
namespace {

// A chain of macro line entries, the newest first, as the WIK reader makes it.
class MacroChain {
  public:
    // parameters: -1 object-like; names given as "a\0b" runs by the list.
    void define(const std::string &name, const std::string &body, std::vector<std::string> parameters = {},
                bool function_like = false) {
        // The deques don't move their elements when they grow at the end, so the record pointer
        // given to link() and the text pointers from keep() stay valid for the life of the chain.
        // A vector would break both.
        WikMacroRecord &m = records_.emplace_back();
        m.name = keep(name);
        m.line = uint32_t(records_.size());
        m.defined = 1;
        m.second = 1;
        m.body = keep(body);
        // The flag tells a function-like macro without parameters, which gets a count of 0 as
        // "ZERO" does, from an object-like one, which gets uint32_t(-1).
        if (function_like || !parameters.empty()) {
            std::string run;
            // A NUL follows each name, so {"a", "b"} becomes the four characters "a\0b\0". keep()
            // copies the std::string by its length, so the inner NULs survive.
            for (const std::string &p : parameters) run += p + '\0';
            m.parameters = keep(run);
            m.parameter_count = uint32_t(parameters.size());
        } else {
            m.parameter_count = uint32_t(-1);
        }
        link(&m);
    }
    void undefine(const std::string &name) {
        WikMacroRecord &m = records_.emplace_back();
        m.name = keep(name);
        m.defined = 0;
        link(&m);
    }
    uintptr_t cursor() const { return reinterpret_cast<uintptr_t>(last_); }

  private:
    std::deque<std::string> texts_;
    std::deque<WikMacroRecord> records_;
    std::deque<WikMacroLineEntry> entries_;
    WikMacroLineEntry *last_ = nullptr;

    const char *keep(const std::string &text) { return texts_.emplace_back(text).data(); }
    void link(WikMacroRecord *m) {
        WikMacroLineEntry &e = entries_.emplace_back();
        // The new entry points back at the older ones, so a walk from the cursor meets the latest
        // definition or undefinition of a name first.
        e.next = last_;
        e.file = nullptr;
        e.line = m->line;
        e.macro = m;
        last_ = &e;
    }
};

class MacroExpand : public ToolboxFixture {
  protected:
    MacroChain chain;
    FrameRecord frame{};

    void SetUp() override {
        ToolboxFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        chain.define("N", "10");
        chain.define("F", "((x)*2)", {"x"});
        chain.define("S", "#x", {"x"});
        chain.define("C", "a ## b", {"a", "b"});
        chain.define("R", "R+1");
        chain.define("G", "F(N)");
        chain.define("ZERO", "0", {}, true);
        chain.define("P2", "a + b", {"a", "b"});
        chain.define("OLD", "1");
        chain.undefine("OLD");
        chain.define(std::string(250, 'L'), "250");
        chain.define("PASTE_N", "x ## N", {"x"});
        chain.define("STR_N", "S(N)");
        // Taken after the last definition: the cursor is the newest entry at this moment, and
        // entries linked later can't be reached from it.
        frame.position.cursor = chain.cursor();
    }

    // The expansion with separators and runs of blanks reduced to one blank, trimmed.
    std::string expand(const std::string &text, int *code = nullptr) {
        const char *out = nullptr;
        int r = Macro_ExpandText(state, text.c_str(), &out, &frame);
        if (code) *code = r;
        // A failure comes back as its code in angle brackets, so a comparison with expected text
        // fails and shows the error.
        if (r) return "<" + std::to_string(r) + ">";
        std::string s;
        for (const char *p = out; *p; p++) {
            // Blanks are reduced inside string literals too, but a tab left by the expander would
            // stay visible, which the case with "\ty" relies on.
            if (*p == ' ') {
                if (!s.empty() && s.back() != ' ') s += ' ';
            } else {
                s += *p;
            }
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string detail() const { return state->root->expr_error_set ? state->root->expr_error_text : "<none>"; }
};

// "G" turns into F(N) and the argument is expanded on the way, giving (( 10 )*2). Operands of "#"
// and "##" are taken as written, hence "NN" for C(N,N) and "\"N\"" for STR_N. "R" is not replaced
// again inside its own expansion, and F without a parenthesis stays a plain name. "1e+N" is one
// preprocessing number, so it holds no name to replace, while the N in "i.N" is a name of its own.
TEST_F(MacroExpand, ReplacementFollowsThePreprocessor) {
    struct Case {
        const char *text, *expanded;
    } cases[] = {
        {"N+1", "10 +1"},
        {"F(3)", "((3)*2)"},
        {"F", "F"},
        {"F (2) + F", "((2)*2) + F"},
        {"F((1,2))", "(((1,2))*2)"},
        {"S(a \"b\")", "\"a \\\"b\\\"\""},
        {"S(  x   +\ty  )", "\"x + y\""},
        {"S('\\\\')", "\"'\\\\\\\\'\""},
        {"C(x,1)", "x1"},
        {"C(N,N)", "NN"},
        {"PASTE_N(y)", "yN"},
        {"R", "R+1"},
        {"G", "(( 10 )*2)"},
        {"STR_N", "\"N\""},
        {"ZERO()", "0"},
        {"P2(F(1), N)", "((1)*2) + 10"},
        {"OLD", "OLD"},
        {"\"N\" 'N' N2 2N", "\"N\" 'N' N2 2N"},
        {"1e+N", "1e+N"},
        {"i.N", "i. 10"},
    };
    for (const Case &c : cases) EXPECT_EQ(expand(c.text), c.expanded) << c.text;
}

// In F("a) the open string swallows the closing parenthesis, so the string error is reported and
// not the missing parenthesis.
TEST_F(MacroExpand, ErrorsCarryTheMacroName) {
    struct Case {
        const char *text;
        int code;
        const char *detail;
    } cases[] = {
        {"F(1,2)", ErrMess_PP_TooManyArgs, "F"},      {"ZERO(1)", ErrMess_PP_TooManyArgs, "ZERO"},
        {"P2(1)", ErrMess_PP_TooFewArgs, "P2"},       {"F(", ErrMess_PP_MissingCloseParen, "F"},
        {"F((1)", ErrMess_PP_MissingCloseParen, "F"}, {"\"abc", ErrMess_PP_EOFinString, "<none>"},
        {"F(\"a)", ErrMess_PP_EOFinString, "<none>"}, {"'\\", ErrMess_PP_EOFinEscape, "<none>"},
    };
    for (const Case &c : cases) {
        int code = 0;
        expand(c.text, &code);
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(detail(), c.detail) << c.text;
    }
    // The next expansion after a failure works from a clean state.
    EXPECT_EQ(expand("F(N)"), "(( 10 )*2)");
}

TEST_F(MacroExpand, LongNamesAreLookedUpByTheirFirst250Characters) {
    const std::string exact(250, 'L'), longer = std::string(260, 'L');
    EXPECT_EQ(expand(exact), "250");
    EXPECT_EQ(expand(longer), "250");
    EXPECT_EQ(expand(std::string(249, 'L')), std::string(249, 'L'));
}

TEST_F(MacroExpand, UnchangedTextComesBackAsItIs) {
    const char *out = nullptr;
    ASSERT_EQ(Macro_ExpandText(state, "N", &out, &frame), 0);
    const char *again = nullptr;
    ASSERT_EQ(Macro_ExpandText(state, out, &again, &frame), 0);
    // This compares pointers, not characters: text with nothing left to expand must come back as
    // the very same buffer.
    EXPECT_EQ(again, out);
    EXPECT_TRUE(Macro_IsExpanderOutput(state, out));
    // A zeroed frame carries no macro chain, so even "N+1" is returned as the caller's own
    // pointer.
    FrameRecord bare{};
    const char *text = "N+1";
    ASSERT_EQ(Macro_ExpandText(state, text, &out, &bare), 0);
    EXPECT_EQ(out, text);
}

TEST_F(MacroExpand, ExpressionsAreExpandedBeforeParsing) {
    ExprNode *tree = nullptr;
    // The parser sees ((10)*2) + 1, so the root is the addition, its left side the multiplication,
    // and the left operand of that the constant 10.
    ASSERT_EQ(Dbg_ParseExpression(state, &frame, "F(N) + 1", nullptr, &tree, 0), 0);
    ASSERT_EQ(tree->kind, Expr_Operator);
    ASSERT_EQ(tree->op.left->kind, Expr_Operator);
    EXPECT_EQ(tree->op.left->op.code, ExprOp_Multiply);
    EXPECT_EQ(uint32_t(tree->op.left->op.left->constant.value[0]), 10u);
    EXPECT_EQ(Dbg_ParseExpression(state, &frame, "F(1,2)", nullptr, &tree, 0), ErrMess_PP_TooManyArgs);
    EXPECT_EQ(error_text(ErrMess_PP_TooManyArgs).find(": F") != std::string::npos, true);
}

TEST_F(MacroExpand, ChainsThatDoubleAreStopped) {
    MacroChain deep;
    deep.define("A0", "x x");
    // Each level doubles the one below: A0 gives 2 x's, A3 gives 16, and A39 would give 2 to the
    // power 40, so the expander has to give up with an error and not run out of memory.
    for (int k = 1; k < 40; k++)
        deep.define("A" + std::to_string(k), "A" + std::to_string(k - 1) + " A" + std::to_string(k - 1));
    frame.position.cursor = deep.cursor();
    int code = 0;
    expand("A39", &code);
    EXPECT_EQ(code, ErrMess_PP_RecSleep);
    EXPECT_EQ(expand("A3"), "x x x x x x x x x x x x x x x x");
}

}  // namespace
}  // namespace zeltest
