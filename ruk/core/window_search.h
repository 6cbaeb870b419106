// The regular-expression search of a debugger window: the search dialog,
// the pattern text turned into the toolbox's automaton, and the search
// over the window's lines, which asks the window layer for the next lines
// whenever those held are used up, so that a window of any length can be
// searched; a long search shows the status window with its Abort.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/core/dialog_model.h"

struct RegexAutomaton;
struct RegexBuilder;

namespace zel::ruk {

class LineView;

struct AutomatonFree {
    void operator()(RegexAutomaton *a) const;
};
using SearchAutomaton = std::unique_ptr<RegexAutomaton, AutomatonFree>;

// One level of a pattern: the characters consumed (0 for an error or an
// empty text); an inner level ends after its ")" and sets closed.
int ParsePatternLevel(RegexBuilder *builder, const char *text, size_t length, bool *closed = nullptr);
// 0 always; out is empty when the pattern is not valid.
int CompilePattern(const std::string &pattern, SearchAutomaton &out);

// A match in one line: with a literal prefix anywhere the prefix stands,
// without one only at the line's start.  True with the match's column.
bool MatchLine(const char *line, size_t length, const std::string &prefix, const RegexAutomaton *a, int *column);

struct SearchText {
    const char *text = nullptr;
    size_t length = 0;
};
struct SearchHit {
    int buffer = -1;  // 0 the name lines, 1 the value lines, -1 none
    int index = -1;   // line index within the lines held
    int column = -1;
};
// Walks the name and the value lines together from line index first.
SearchHit SearchBuffers(SearchText names, SearchText values, int first, int name_offset, int value_offset,
                        const RegexAutomaton *a);

enum : int { kSearchNames = 2, kSearchValues = 4 };

struct SearchRequest {
    LineView *view = nullptr;  // the view that holds the record
    int lines = 0;             // lines in a page: the view's line count
    int first = 0;             // line index the search starts at
    const RegexAutomaton *automaton = nullptr;
    int flags = kSearchValues;
    size_t name_start = 0, value_start = 0;  // byte offsets into the buffers
    int name_offset = 0, value_offset = 0;   // columns added on the first line
};
// The pages searched one after the other until a match, the window's end,
// a fill error or Abort; the held page is filled again when none matched.
SearchHit SearchWindow(const SearchRequest &request);

// 1 found (the line highlighted, current and in sight), 0 not found or busy.
int FindText(LineView &view, int flags, const RegexAutomaton *a);

class CSearchDlg : public gui::DialogModel {
  public:
    enum { IDD = 109, IDC_EXPRESSION = 1030, kMaxExpression = 79, kHelpTopic = 25 };
    CSearchDlg();
    void OnInit() override;

    std::string expression;
    // The help request (F1): topic 25 of the debugger's help.
    std::function<void(unsigned topic)> help;
    void OnCommandHelp() {
        if (help) help(kHelpTopic);
    }

  protected:
    void OnButton(int id) override;
};

// The special characters the dialog lists.
extern const char *const kSearchLegend[7];

}  // namespace zel::ruk
