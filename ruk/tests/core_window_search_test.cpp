// The window search: the pattern grammar on a table of patterns and texts,
// then Find and Find Repeat on line views whose lines come from a
// scripted fill, across the fills of further lines and the 1024-line pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbg/image/regex.h"
#include "ruk/core/search_commands.h"
#include "ruk/core/window_search.h"
#include "ruk/tests/line_view_fixture.h"

namespace zel::ruk::test {
namespace {

// The column of the first match in the line, -1 for none, -2 when the
// pattern does not compile.
int Column(const std::string &pattern, const std::string &line) {
    SearchAutomaton a;
    CompilePattern(pattern, a);
    if (!a) return -2;
    char prefix[30];
    Regex_LiteralPrefix(a.get(), prefix, sizeof prefix);
    int column = -1;
    return MatchLine(line.data(), line.size(), prefix, a.get(), &column) ? column : -1;
}

struct GrammarCase {
    const char *pattern, *line;
    int column;
};

TEST(SearchPattern, TheGrammarOnATableOfPatternsAndLines) {
    const std::string long_line = "a" + std::string(2000, 'b');
    const GrammarCase cases[] = {
        {"abc", "xxabcx", 2},
        {"abc", "xxabx", -1},
        // The dot: any character; at the start of a pattern it leaves no
        // literal prefix, and such a pattern is tried at a line's start only.
        {"a.c", "zabc", 1},
        {".bc", "abc", 0},
        {".bc", "xabc", -1},
        {"x.", "abxy", 2},
        {"x.", "abx", -1},
        {"[xy]z", "yz", 0},
        {"[xy]z", "ayz", -1},
        // Classes: a ']' first is a member; ranges; '-' first, last or after a range.
        {"q[]x]", "q]", 0},
        {"q[]x]", "qx", 0},
        {"q[]x]", "qy", -1},
        {"q[a-c-e]", "qb", 0},
        {"q[a-c-e]", "q-", 0},
        {"q[a-c-e]", "qe", 0},
        {"q[a-c-e]", "qd", -1},
        {"q[-a]", "q-", 0},
        {"q[a-]", "q-", 0},
        {"q[z-a]", "qm", -1},
        {"q[\xc8]", "q\xc8", 0},
        // Repeats apply to the atom or the group before them.
        {"ab*c", "xac", 1},
        {"ab*c", "abbbc", 0},
        {"ab+c", "ac", -1},
        {"ab+c", "zabbc", 1},
        {"ab?c", "ac", 0},
        {"ab?c", "abbc", -1},
        {"a(bc)*d", "ad", 0},
        {"a(bc)*d", "xabcbcd", 1},
        {"a(bc)*d", "abd", -1},
        {"a(b(c)+)?d", "abccd", 0},
        {"a(b(c)+)?d", "abd", -1},
        // Escapes quote the special characters.
        {"a\\.b", "a.b", 0},
        {"a\\.b", "axb", -1},
        {"a\\*", "a*", 0},
        {"a\\[b", "za[b", 1},
        // A ')' without its '(' ends the pattern; a '\' at the very end is dropped.
        {"ab)cd", "xxab", 2},
        {"ab\\", "cab", 1},
        {")", "anything", 0},
        // Matches of the empty text: at the line's start.
        {"x*", "", 0},
        {"x*", "abc", 0},
        {"()", "abc", 0},
        {"[xy]*", "", 0},
        {"[xy]z", "", -1},
        {"(ab)+", "abab", 0},
        {"(ab)+", "ba", -1},
        // Nested repeats stay linear.
        {"a(b*)*c", long_line.c_str(), -1},
        // What does not compile.
        {"", "abc", -2},
        {"(ab", "ab", -2},
        {"[ab", "ab", -2},
        {"[]", "]", -2},
        {"(a\\)", "a)", -2},
        {"(a\\", "a", -2},
        {"x(", "x", -2},
    };
    for (const GrammarCase &c : cases)
        EXPECT_EQ(Column(c.pattern, c.line), c.column) << "pattern " << c.pattern << " line " << c.line;
    // The builder refuses more than 254 states.
    EXPECT_EQ(Column(std::string(253, 'a'), std::string(253, 'a')), 0);
    EXPECT_EQ(Column(std::string(254, 'a'), std::string(254, 'a')), -2);
}

TEST(SearchPattern, TheLinearScanAgreesWithTheToolboxMatcher) {
    // Every pattern of up to four symbols over a small alphabet, on short
    // texts: the leftmost start is the toolbox's searching matcher's answer.
    const char symbols[] = {'a', 'b', '.', '*', '+', '?', '(', ')'};
    const std::vector<std::string> texts = {"", "a", "b", "ab", "ba", "aab", "abab", "bbba", "abba", "baab"};
    std::vector<std::string> patterns = {""};
    for (int length = 0; length < 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string &p : patterns)
            for (char s : symbols) longer.push_back(p + s);
        patterns.insert(patterns.end(), longer.begin(), longer.end());
    }
    int compiled = 0;
    for (const std::string &p : patterns) {
        if (p.empty() || p[0] == '*' || p[0] == '+' || p[0] == '?') continue;
        SearchAutomaton a;
        CompilePattern(p, a);
        if (!a) continue;
        ++compiled;
        for (const std::string &t : texts) {
            ASSERT_EQ(Regex_Find(t.data(), t.size(), a.get(), 0), Regex_Match(t.data(), t.size(), a.get(), 1))
                << "pattern " << p << " text " << t;
            const int64_t at_start = Regex_Find(t.data(), t.size(), a.get(), 1);
            ASSERT_TRUE(at_start == -1 || at_start == 0);
        }
    }
    EXPECT_GT(compiled, 1000);
}

TEST(SearchPattern, TheSearchOfManyLinesFindsWhatTheLineMatcherFinds) {
    // Patterns of up to four pieces, with and without a literal start, on
    // texts that hold the start without a match: the first line the
    // search reports, and its column, are those the one-line matcher
    // gives, line after line.
    const char *const pieces[] = {"a", "b", "c", ".", "*", "+", "?", "(", ")", "[bc]"};
    const std::vector<std::string> lines = {"",
                                            "a",
                                            "b",
                                            "ab",
                                            "ba",
                                            "aab",
                                            "abab",
                                            "bbba",
                                            "abba",
                                            "baab",
                                            "cab",
                                            "acb",
                                            "bcca",
                                            "abcabc",
                                            "\xe9"
                                            "a",
                                            "ca\xe9"
                                            "b"};
    std::vector<std::string> patterns = {""};
    for (int length = 0; length < 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string &p : patterns)
            for (const char *piece : pieces) longer.push_back(p + piece);
        patterns.insert(patterns.end(), longer.begin(), longer.end());
    }
    int compiled = 0, found = 0;
    for (const std::string &p : patterns) {
        SearchAutomaton a;
        CompilePattern(p, a);
        if (!a) continue;
        ++compiled;
        char prefix[30];
        Regex_LiteralPrefix(a.get(), prefix, sizeof prefix);
        // Each line alone, then the lines after each start line together.
        for (size_t from = 0; from < lines.size(); ++from) {
            std::string text;
            int line = -1, column = -1;
            for (size_t k = from; k < lines.size(); ++k) {
                text += lines[k] + "\n";
                if (line < 0 && MatchLine(lines[k].data(), lines[k].size(), prefix, a.get(), &column))
                    line = int(k - from);
            }
            int alone = -1;
            const bool matches = MatchLine(lines[from].data(), lines[from].size(), prefix, a.get(), &alone);
            const std::string one = lines[from] + "\n";
            const SearchHit single = SearchBuffers({}, {one.data(), one.size()}, 0, 0, 0, a.get());
            ASSERT_EQ(single.index, matches ? 0 : -1) << "pattern " << p << " line " << lines[from];
            ASSERT_EQ(single.column, matches ? alone : -1) << "pattern " << p << " line " << lines[from];
            const SearchHit hit = SearchBuffers({}, {text.data(), text.size()}, 0, 0, 0, a.get());
            ASSERT_EQ(hit.index, line) << "pattern " << p << " from line " << from;
            ASSERT_EQ(hit.column, line < 0 ? -1 : column) << "pattern " << p << " from line " << from;
            found += line >= 0;
        }
    }
    EXPECT_GT(compiled, 5000);
    EXPECT_GT(found, 0);
    // Long texts: hundreds of lines holding the prefix without a match,
    // then lines without it, then one that matches.
    std::vector<std::string> long_lines(300, "xab");
    long_lines.insert(long_lines.end(), 300, "bb");
    long_lines.push_back("zzabbc");
    long_lines.push_back("ac");
    std::string text;
    for (const std::string &l : long_lines) text += l + "\n";
    for (const char *p : {"ab*c", "a.c", "b+c", "ab", "(b)+c", "c"}) {
        SearchAutomaton a;
        CompilePattern(p, a);
        ASSERT_TRUE(a) << p;
        char prefix[30];
        Regex_LiteralPrefix(a.get(), prefix, sizeof prefix);
        int line = -1, column = -1;
        for (size_t k = 0; line < 0 && k < long_lines.size(); ++k)
            if (MatchLine(long_lines[k].data(), long_lines[k].size(), prefix, a.get(), &column)) line = int(k);
        const SearchHit hit = SearchBuffers({}, {text.data(), text.size()}, 0, 0, 0, a.get());
        EXPECT_EQ(hit.index, line) << p;
        EXPECT_EQ(hit.column, column) << p;
    }
}

// Window line k (from 0) reads "word k;" and is named "n<k>".
std::string WordOf(int k) { return "word " + std::to_string(k) + ";"; }

struct WindowSearch : LineViewTest {
    int end = 1 << 30;  // lines of a window of unknown length
    std::function<void()> on_fill;

    WindowSearch() {
        env.calls.fill = [this](VntWindow *r, int32_t first, int32_t *count) {
            fills.push_back({first, *count});
            if (on_fill) on_fill();
            Vnt_EmptyBuffer(&r->names);
            Vnt_EmptyBuffer(&r->values);
            // Source windows count from 1, the others from 0.
            const int from = r->kind == WT_Source ? std::max(first, 1) - 1 : first;
            const int last = std::min(r->line_count == -1 ? end : r->line_count, from + *count);
            int n = 0;
            for (int k = from; k < last; ++k, ++n)
                if (Vnt_AppendLine(&r->names, "n" + std::to_string(k)) || Vnt_AppendLine(&r->values, WordOf(k))) break;
            r->filled = n;
            r->first_filled = from + 1;
            *count = n;
            return 0;
        };
        frame.active_window = [this] { return frame_.get(); };
        frame.search->run_search_dialog = [this](CSearchDlg &d) { return ui.RunDialog(d); };
    }
    // The window at line k, its lines filled around it.
    void At(int k) {
        right().GoToLine(k);
        right().Refill();
        ASSERT_TRUE(right().HasCurrentLine());
        ASSERT_EQ(right().GetLine(), WordOf(k));
    }
    void Find(const std::string &text) {
        ui.dialog_scripts.push_back(gui::set_and_press(CSearchDlg::IDC_EXPRESSION, text, gui::IDOK));
        frame.OnCommand(32803);
    }
    int Line() const { return frame_->right()->Holder().page_base + frame_->right()->current_line; }
    bool Highlighted(int line) {
        for (const Highlight &h : right().highlights)
            if (h.key == kFoundLineKey && h.line == line && h.colour == 0) return true;
        return false;
    }
};

TEST_F(WindowSearch, AMatchOnTheNextPageOfAPagedWindow) {
    Open(WT_Disass, -1);
    At(1015);
    ASSERT_EQ(right().Holder().page_base, 0);
    // The line right after those held: no line is skipped between fills.
    const int next = record->first_filled - 1 + record->filled;
    Find(WordOf(next));
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    EXPECT_EQ(Line(), next);
    Find(WordOf(1030));
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // Line 1030 lies on the page from 1024: the view went over to it.
    EXPECT_EQ(right().Holder().page_base, 1024);
    EXPECT_EQ(right().current_line, 6);
    EXPECT_EQ(right().GetLine(), WordOf(1030));
    EXPECT_TRUE(Highlighted(1030));
    EXPECT_FALSE(Highlighted(next));
    EXPECT_EQ(frame.status[0], "Found.");
    EXPECT_EQ(right().last_search, WordOf(1030));
    // A key in the view takes the highlight away.
    right().OnKeyDown(kKeyDown, 0);
    EXPECT_FALSE(Highlighted(1030));
}

TEST_F(WindowSearch, NoMatchAfterThePageBackRefillsThePageHeld) {
    Open(WT_Memory, -1);
    end = 1500;
    At(1030);
    const int32_t first = record->first_filled, held = record->filled;
    // The match lies before the current line, on the page before: the
    // search runs to the window's end and finds nothing.
    Find(WordOf(1000));
    EXPECT_EQ(ui.last_box(), "Expression Not Found.");
    EXPECT_EQ(ui.boxes.back().caption, "Debugger Error");
    EXPECT_EQ(frame.status[0], "Not Found.");
    ASSERT_GE(fills.size(), 3u);
    // The pages asked for, one after the other, up to the end.
    EXPECT_GE(fills[fills.size() - 2].first, 1500 - held);
    // Then the page the view held before, from the same line.
    EXPECT_EQ(fills.back().first, first - 1);
    EXPECT_EQ(record->first_filled, first);
    EXPECT_EQ(record->filled, held);
    EXPECT_EQ(Line(), 1030);
    EXPECT_EQ(right().Holder().page_base, 1024);
    EXPECT_FALSE(Highlighted(1000));
    // From the window's start it is found, back on the first page.
    At(0);
    Find(WordOf(1000));
    EXPECT_EQ(Line(), 1000);
    EXPECT_EQ(right().Holder().page_base, 0);
    EXPECT_TRUE(Highlighted(1000));
}

TEST_F(WindowSearch, SourceWindowsPageByTheirLinesFromOne) {
    Open(WT_Source, 5000, "main.c");
    At(10);
    const int next = record->first_filled - 1 + record->filled;
    Find(WordOf(next));
    EXPECT_EQ(Line(), next);
    // Past the 1024-line base: source windows are not paged.
    Find(WordOf(2500));
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    EXPECT_EQ(right().Holder().page_base, 0);
    EXPECT_EQ(right().current_line, 2500);
    EXPECT_EQ(right().GetLine(), WordOf(2500));
    EXPECT_TRUE(Highlighted(2500));
    // The last line, then nothing after it.
    Find(WordOf(4999));
    EXPECT_EQ(Line(), 4999);
    Find("word");
    EXPECT_EQ(ui.last_box(), "Expression Not Found.");
    EXPECT_EQ(Line(), 4999);
}

TEST_F(WindowSearch, ALongSearchShowsTheStatusWindowAndStopsOnAbort) {
    Open(WT_Source, 20000, "big.c");
    At(0);
    int page = 0;
    bool status_seen = false, page_text_seen = false;
    on_fill = [&] {
        ++page;
        ui.now += 20;  // the page shown every 50 ms: every third page
        status_seen |= app.status.shown && app.status.caption == "Search";
        page_text_seen |= frame.status[0].rfind("Searching page: ", 0) == 0 && app.status.text == frame.status[0];
    };
    Find(WordOf(300));
    EXPECT_EQ(Line(), 300);
    EXPECT_TRUE(status_seen);
    EXPECT_TRUE(page_text_seen);
    EXPECT_FALSE(app.status.shown);  // closed again
    EXPECT_FALSE(app.busy);

    // Abort on the tenth page ends the search as not found.
    page = 0;
    int pages_after_abort = 0;
    on_fill = [&] {
        if (++page == 10 && app.status_window) app.status_window->abort_requested = 1;
        if (page > 10) ++pages_after_abort;
    };
    Find(WordOf(19000));
    EXPECT_EQ(ui.last_box(), "Expression Not Found.");
    EXPECT_LE(pages_after_abort, 1);  // only the page held is filled again
    EXPECT_EQ(Line(), 300);
}

TEST_F(WindowSearch, FindRepeatAndTheTextsFindRefuses) {
    Open(WT_Source, 200, "main.c");
    At(5);
    Find("word 2.;");
    EXPECT_EQ(Line(), 20);
    const size_t dialogs = ui.dialogs_run.size();
    frame.OnCommand(32807);  // Find Repeat: no dialog, the next match
    EXPECT_EQ(ui.dialogs_run.size(), dialogs);
    EXPECT_EQ(Line(), 21);
    // The dialog offers the last text.
    std::string offered;
    ui.dialog_scripts.push_back([&](gui::DialogModel &d) { offered = d.text(CSearchDlg::IDC_EXPRESSION); });
    frame.OnCommand(32803);
    EXPECT_EQ(offered, "word 2.;");
    EXPECT_EQ(Line(), 21);

    // Texts that do not make an automaton search nothing.
    for (const char *bad : {"*x", "?x", "+x", "(ab", "[ab", "x(y"}) {
        const size_t before = fills.size();
        ui.boxes.clear();
        Find(bad);
        EXPECT_EQ(ui.last_box(), "Bad Regular Expression") << bad;
        EXPECT_EQ(fills.size(), before) << bad;
        EXPECT_EQ(Line(), 21);
    }
    EXPECT_EQ(right().last_search, "word 2.;");
    // An empty text does nothing at all.
    ui.boxes.clear();
    Find("");
    EXPECT_TRUE(ui.boxes.empty());
    // A pattern matching the empty text matches the next line.
    Find("z*");
    EXPECT_EQ(Line(), 22);
    // A pattern not beginning with a literal matches at a line's start only.
    Find(".ord 30;");
    EXPECT_EQ(Line(), 30);
    Find(".rd 40;");
    EXPECT_EQ(ui.last_box(), "Expression Not Found.");
}

TEST_F(WindowSearch, TheDialogKeepsSeventyNineCharactersAndListsTheSpecialCharacters) {
    CSearchDlg d;
    d.expression = "ab";
    d.OnInit();
    EXPECT_EQ(d.caption(), "Regular Expression Search");
    EXPECT_EQ(d.control(CSearchDlg::IDC_EXPRESSION)->max_length, 79);
    EXPECT_EQ(d.text(CSearchDlg::IDC_EXPRESSION), "ab");
    int legend = 0;
    for (const gui::DialogControl &c : d.controls())
        for (const char *t : kSearchLegend) legend += c.text == t;
    EXPECT_EQ(legend, 7);
    d.edit(CSearchDlg::IDC_EXPRESSION, std::string(100, 'x'));
    d.press(gui::IDOK);
    EXPECT_EQ(d.result(), gui::IDOK);
    EXPECT_EQ(d.expression, std::string(79, 'x'));
    unsigned topic = 0;
    d.help = [&](unsigned t) { topic = t; };
    d.OnCommandHelp();
    EXPECT_EQ(topic, 25u);
}

}  // namespace
}  // namespace zel::ruk::test
