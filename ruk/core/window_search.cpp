#include "ruk/core/window_search.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "dbg/image/regex.h"
#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/host.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"

namespace zel::ruk {

const char *const kSearchLegend[7] = {"*  0 or more",
                                      "?  0 or 1",
                                      "+  1 or more",
                                      "( )  Brackets",
                                      " .   Any Char",
                                      "[ ]  One of a set",
                                      "\\  Quotes Special Character"};

void AutomatonFree::operator()(RegexAutomaton *a) const { Regex_Free(a); }

namespace {

// The members of a class between its brackets, set in a cleared map.
void SetClassMembers(const unsigned char *m, size_t count, uint8_t map[32]) {
    std::memset(map, 0, 32);
    auto set = [map](unsigned c) { map[c / 8] = uint8_t(map[c / 8] | 1u << (c % 8)); };
    for (size_t k = 0; k < count;) {
        if (k + 2 < count && m[k + 1] == '-') {
            for (unsigned c = m[k]; c <= m[k + 2]; ++c) set(c);
            k += 3;  // a '-' right after a range is a member
        } else {
            set(m[k]);
            ++k;
        }
    }
}

}  // namespace

int ParsePatternLevel(RegexBuilder *b, const char *text, size_t length, bool *closed) {
    if (closed) *closed = false;
    size_t i = 0;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '(': {
            Regex_OpenGroup(b);
            bool inner_closed = false;
            const int inner = ParsePatternLevel(b, text + i + 1, length - i - 1, &inner_closed);
            // Only a ")" that the inner level read as its end closes the
            // group; an escaped one at the very end does not.
            if (inner <= 0 || !inner_closed) return 0;
            Regex_CloseGroup(b);
            i += 1 + size_t(inner);
            break;
        }
        case ')':
            if (closed) *closed = true;
            return int(i + 1);
        case '*':
        case '+':
        case '?':
            Regex_Repeat(b, char(c));
            ++i;
            break;
        case '.':
            Regex_Char(b, RegexKind + RegexKind_Any);
            ++i;
            break;
        case '[': {
            size_t from = i + 1;
            size_t close = from < length && text[from] == ']' ? from + 1 : from;
            while (close < length && text[close] != ']') ++close;
            if (close >= length) return 0;
            uint8_t map[32];
            SetClassMembers(reinterpret_cast<const unsigned char *>(text + from), close - from, map);
            Regex_CharClass(b, map);
            i = close + 1;
            break;
        }
        case '\\':
            if (i + 1 >= length) return 1;
            Regex_Char(b, static_cast<unsigned char>(text[i + 1]));
            i += 2;
            break;
        default:
            Regex_Char(b, c);
            ++i;
            break;
        }
    }
    return int(i);
}

int CompilePattern(const std::string &pattern, SearchAutomaton &out) {
    out.reset();
    RegexBuilder b;
    Regex_Begin(&b);
    if (ParsePatternLevel(&b, pattern.data(), pattern.size()) > 0) {
        Regex_Allocate(&b);
        if (ParsePatternLevel(&b, pattern.data(), pattern.size()) > 0) out.reset(Regex_Finish(&b));
        else Regex_Free(b.automaton);
    }
    return 0;
}

bool MatchLine(const char *line, size_t length, const std::string &prefix, const RegexAutomaton *a, int *column) {
    if (!prefix.empty()) {
        // Every match begins with the prefix: the first place that holds it
        // starts the scan, which finds the leftmost match from there.
        const void *at = length >= prefix.size() ? memmem(line, length, prefix.data(), prefix.size()) : nullptr;
        if (!at) return false;
        const size_t i = size_t(static_cast<const char *>(at) - line);
        const int64_t j = Regex_Find(line + i, length - i, a, 0);
        if (j < 0) return false;
        *column = int(i + size_t(j));
        return true;
    }
    if (Regex_Find(line, length, a, 1) < 0) return false;
    *column = 0;
    return true;
}

namespace {

// The characters a match can begin with, from the states the start state
// reaches without consuming; every character when a match may be empty
// or begins with a kind of character.
struct StartBytes {
    uint8_t map[32] = {};
    bool any = false;
    bool Has(unsigned char c) const { return any || (map[c / 8] >> (c % 8) & 1); }
};

StartBytes FirstBytes(const RegexAutomaton *a) {
    StartBytes out;
    const uint8_t *states = Regex_States(a);
    const uint8_t *classes = Regex_Classes(a);
    const uint32_t n = a->state_count;
    std::vector<bool> seen(n);
    std::vector<uint32_t> stack{a->start};
    while (!stack.empty() && !out.any) {
        const uint32_t i = stack.back();
        stack.pop_back();
        if (i >= n || seen[i]) continue;
        seen[i] = true;
        const uint8_t *st = states + 4 * i;
        switch (st[0]) {
        case RegexOp_Empty: stack.push_back(st[2]); break;
        case RegexOp_Split:
            stack.push_back(st[2]);
            stack.push_back(st[3]);
            break;
        case RegexOp_Literal: out.map[st[1] / 8] = uint8_t(out.map[st[1] / 8] | 1u << (st[1] % 8)); break;
        case RegexOp_Class:
            if (st[1] < a->class_count)
                for (int b = 0; b < 32; ++b) out.map[b] = uint8_t(out.map[b] | classes[32 * st[1] + b]);
            break;
        default: out.any = true; break;
        }
    }
    return out;
}

// Whether a line can hold a match at all, decided by a deterministic
// automaton over the line's bytes, one table step a byte, its states made
// from the pattern's as lines need them. It only turns lines away: the
// column of a match still comes from the toolbox's matcher. Patterns that
// test a position (a line's start or last character) are not filtered.
class LineFilter {
  public:
    // anywhere: a match may start at any position, else at the first only.
    LineFilter(const RegexAutomaton *a, bool anywhere) : a_(a), anywhere_(anywhere) {
        const uint8_t *st = Regex_States(a);
        for (uint32_t i = 0; i < a->state_count; ++i) switch (st[4 * i]) {
            case RegexOp_Empty:
            case RegexOp_Split:
            case RegexOp_Accept:
            case RegexOp_Literal:
            case RegexOp_NotLiteral:
            case RegexOp_Class: break;
            case RegexOp_Kind:
                if (st[4 * i + 1] == RegexKind_Any) break;
                return;
            default: return;
            }
        if (a->start >= a->state_count) return;
        Close(start_set_, a->start, start_accepts_);
        start_ = State(start_set_, start_accepts_);
        if (!anywhere_) dead_ = State(Set{}, false);
        usable_ = true;
    }

    // lead: for a match that begins with that character, the byte the
    // search may skip to while no match has begun (-1 none).
    bool MayMatch(const char *text, size_t length, int lead = -1) {
        if (!usable_) return true;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
        int32_t d = start_;
        for (size_t i = 0; i < length && !accepts_[size_t(d)]; ++i) {
            if (d == start_ && lead >= 0 && anywhere_) {
                const void *at = std::memchr(p + i, lead, length - i);
                if (!at) break;
                i = size_t(static_cast<const unsigned char *>(at) - p);
            }
            int32_t next = next_[size_t(d) * 256 + p[i]];
            if (next < 0 && (next = Step(d, p[i])) < 0) return true;
            if (next == dead_) return false;
            d = next;
        }
        return accepts_[size_t(d)] != 0;
    }

    bool Usable() const { return usable_; }

  private:
    using Set = std::bitset<256>;  // the pattern's consuming states
    static constexpr size_t kMaxStates = 2048;

    // The consuming states reached from state i without consuming.
    void Close(Set &into, uint32_t i, bool &accepts) const {
        const uint8_t *states = Regex_States(a_);
        const uint32_t n = a_->state_count;
        Set seen;
        uint32_t stack[2 * RegexMaxStates + 2];
        size_t depth = 0;
        stack[depth++] = i;
        while (depth) {
            const uint32_t s = stack[--depth];
            if (s >= n || seen[s]) continue;
            seen.set(s);
            const uint8_t *st = states + 4 * s;
            switch (st[0]) {
            case RegexOp_Empty: stack[depth++] = st[2]; break;
            case RegexOp_Split:
                stack[depth++] = st[3];
                stack[depth++] = st[2];
                break;
            case RegexOp_Accept: accepts = true; break;
            default: into.set(s); break;
            }
        }
    }

    bool Takes(uint32_t s, unsigned char c) const {
        const uint8_t *st = Regex_States(a_) + 4 * s;
        switch (st[0]) {
        case RegexOp_Literal: return c == st[1];
        case RegexOp_NotLiteral: return c != st[1];
        case RegexOp_Kind: return true;  // any character
        case RegexOp_Class: return st[1] < a_->class_count && (Regex_Classes(a_)[32 * st[1] + c / 8] >> (c % 8) & 1);
        default: return false;
        }
    }

    int32_t State(const Set &set, bool accepts) {
        Set key = set;  // no pattern state has the last number: it marks the accepting states
        if (accepts) key.set(255);
        auto [it, added] = ids_.try_emplace(key, int32_t(sets_.size()));
        if (added) {
            sets_.push_back(set);
            accepts_.push_back(accepts);
            next_.resize(next_.size() + 256, -1);
        }
        return it->second;
    }

    // The state after byte c; -1 when the table is full.
    int32_t Step(int32_t from, unsigned char c) {
        if (sets_.size() >= kMaxStates) return -1;
        Set to;
        bool accepts = false;
        const Set &set = sets_[size_t(from)];
        for (uint32_t s = 0; s < a_->state_count; ++s)
            if (set[s] && Takes(s, c)) Close(to, Regex_States(a_)[4 * s + 2], accepts);
        if (anywhere_) {
            to |= start_set_;
            accepts = accepts || start_accepts_;
        }
        const int32_t id = State(to, accepts);
        next_[size_t(from) * 256 + c] = id;
        return id;
    }

    const RegexAutomaton *a_;
    bool anywhere_, usable_ = false, start_accepts_ = false;
    Set start_set_;
    int32_t start_ = 0, dead_ = -2;
    std::unordered_map<Set, int32_t> ids_;
    std::vector<Set> sets_;
    std::vector<uint8_t> accepts_;
    std::vector<int32_t> next_;  // 256 a state, -1 not made yet
};

// The runs of characters that every match holds after its literal prefix,
// from the states every path to the accepting state passes.
std::vector<std::string> RequiredLiterals(const RegexAutomaton *a) {
    const uint8_t *states = Regex_States(a);
    const uint32_t n = a->state_count;
    if (a->start >= n) return {};
    auto successors = [&](uint32_t s, uint32_t out[2]) {
        const uint8_t *st = states + 4 * s;
        if (st[0] == RegexOp_Accept) return 0;
        out[0] = st[2];
        out[1] = st[3];
        return st[0] == RegexOp_Split ? 2 : 1;
    };
    // Whether the accepting state can be reached from the start without x.
    auto reached_without = [&](uint32_t x) {
        std::vector<bool> seen(n);
        std::vector<uint32_t> stack{a->start};
        while (!stack.empty()) {
            const uint32_t s = stack.back();
            stack.pop_back();
            if (s >= n || s == x || seen[s]) continue;
            seen[s] = true;
            if (states[4 * s] == RegexOp_Accept) return true;
            uint32_t next[2];
            for (int k = successors(s, next); k--;) stack.push_back(next[k]);
        }
        return false;
    };
    std::vector<bool> needed(n);
    for (uint32_t s = 0; s < n; ++s) needed[s] = states[4 * s] == RegexOp_Literal && !reached_without(s);
    std::vector<bool> followed(n);
    for (uint32_t s = 0; s < n; ++s)
        if (needed[s] && states[4 * s + 2] < n && needed[states[4 * s + 2]]) followed[states[4 * s + 2]] = true;
    std::vector<std::string> runs;
    std::vector<bool> in_run(n);
    for (uint32_t s = 0; s < n; ++s) {
        if (!needed[s] || followed[s] || s == a->start) continue;
        std::string run;
        for (uint32_t t = s; t < n && needed[t] && !in_run[t]; t = states[4 * t + 2]) {
            in_run[t] = true;
            run += char(states[4 * t + 1]);
        }
        runs.push_back(run);
    }
    return runs;
}

// What a search of one pattern keeps from page to page.
struct LineMatcher {
    std::string prefix;
    std::vector<std::string> required;  // held by every line that matches
    StartBytes first;
    LineFilter filter;
    explicit LineMatcher(const RegexAutomaton *a)
        : prefix(PrefixOf(a)),
          required(RequiredLiterals(a)),
          first(prefix.empty() ? FirstBytes(a) : StartBytes{}),
          filter(a, !prefix.empty()) {}
    static std::string PrefixOf(const RegexAutomaton *a) {
        char buffer[30];
        Regex_LiteralPrefix(a, buffer, sizeof buffer);
        return buffer;
    }
};

// The first line of a text (whole lines, each ended by a newline) that
// holds a match: its index from the text's start, -1 for none.  With a
// literal prefix only the lines holding it are tried, found by one scan
// of the whole text; without one, only the lines whose first character
// can begin a match.  Every match begins with the prefix, so none starts
// before its first place in the line.
// Whether the text holds s: its first character found by memchr, which
// reads far faster than memmem does for the short runs the patterns hold.
bool Holds(const char *p, const char *end, const std::string &s) {
    while (size_t(end - p) >= s.size()) {
        const void *at = std::memchr(p, s[0], size_t(end - p) - s.size() + 1);
        if (!at) return false;
        p = static_cast<const char *>(at);
        if (std::memcmp(p + 1, s.data() + 1, s.size() - 1) == 0) return true;
        ++p;
    }
    return false;
}

long FirstMatchingLine(SearchText t, LineMatcher &m, const RegexAutomaton *a, int *column) {
    if (!t.text) return -1;
    const std::string &prefix = m.prefix;
    const bool prefixed = !prefix.empty();
    // When the prefix is found on line after line, the filter alone reads
    // a stretch of lines without looking for it first (it turns away the
    // lines that lack it as well); then the prefix is looked for again.
    constexpr int kDense = 8, kStretch = 256;
    const bool may_be_dense = prefixed && m.filter.Usable();
    int dense = 0;  // lines in a row that held the prefix, then of the stretch
    const char *p = t.text, *end = t.text + t.length;
    long index = 0;  // of the line starting at p
    // Lines without a part every match holds cannot match: a text that
    // lacks one is passed over at once.
    for (const std::string &r : m.required)
        if (!Holds(p, end, r)) return -1;
    while (p < end) {
        const char *line = p, *from = p;
        if (prefixed && dense < kDense) {
            const void *at = memmem(p, size_t(end - p), prefix.data(), prefix.size());
            if (!at) return -1;
            from = static_cast<const char *>(at);
            const void *before = memrchr(p, '\n', size_t(from - p));
            if (before) {
                line = static_cast<const char *>(before) + 1;
                index += long(std::count(p, line, '\n'));
            }
            dense = line == p && may_be_dense ? dense + 1 : 0;
        } else if (prefixed && ++dense >= kDense + kStretch) {
            dense = 0;
        }
        const void *nl = std::memchr(from, '\n', size_t(end - from));
        const char *line_end = nl ? static_cast<const char *>(nl) : end;
        const bool may =
            (prefixed || (line < line_end ? m.first.Has(static_cast<unsigned char>(*line)) : m.first.any)) &&
            m.filter.MayMatch(from, size_t(line_end - from), prefixed ? static_cast<unsigned char>(prefix[0]) : -1);
        if (may && MatchLine(line, size_t(line_end - line), prefix, a, column)) return index;
        p = line_end + 1;
        ++index;
    }
    return -1;
}

SearchHit SearchBuffers(SearchText names, SearchText values, int first, int name_offset, int value_offset,
                        const RegexAutomaton *a, LineMatcher &m) {
    SearchHit hit;
    if ((!names.text && !values.text) || !a) return hit;
    // Line by line, the name line before the value line; the walk ends
    // with the name lines when there are any.
    int name_column = 0, value_column = 0;
    const long in_names = FirstMatchingLine(names, m, a, &name_column);
    long in_values = FirstMatchingLine(values, m, a, &value_column);
    if (in_values >= 0 && names.text && (in_names < 0 || in_values < in_names) &&
        in_values >= long(std::count(names.text, names.text + names.length, '\n')))
        in_values = -1;
    if (in_names >= 0 && (in_values < 0 || in_names <= in_values))
        hit = {0, first + int(in_names), name_column + (in_names == 0 ? name_offset : 0)};
    else if (in_values >= 0) hit = {1, first + int(in_values), value_column + (in_values == 0 ? value_offset : 0)};
    return hit;
}

}  // namespace

SearchHit SearchBuffers(SearchText names, SearchText values, int first, int name_offset, int value_offset,
                        const RegexAutomaton *a) {
    if ((!names.text && !values.text) || !a) return {};
    LineMatcher m(a);
    return SearchBuffers(names, values, first, name_offset, value_offset, a, m);
}

namespace {

// The text of a buffer from byte start to its last newline; none when the
// buffer is not searched or holds nothing.
SearchText SearchBufferText(const VntLineBuffer &b, size_t start, bool searched) {
    if (!searched || !b.start || !b.last) return {};
    const size_t end = size_t(b.last + 1 - b.start);
    start = std::min(start, end);
    return {b.start + start, end - start};
}

// The byte offset after the buffer's first n lines.
size_t SkipBufferLines(const VntLineBuffer &b, int n) {
    if (!b.start || !b.last) return 0;
    const char *p = b.start, *end = b.last + 1;
    for (int i = 0; i < n && p < end; ++i) {
        const void *nl = std::memchr(p, '\n', size_t(end - p));
        p = nl ? static_cast<const char *>(nl) + 1 : end;
    }
    return size_t(p - b.start);
}

constexpr int kSearchStatusFromPage = 6;
constexpr uint64_t kSearchStatusPeriod = 50;  // milliseconds

}  // namespace

SearchHit SearchWindow(const SearchRequest &q) {
    SearchHit hit;
    if (!q.view || !q.automaton) return hit;
    LineView &rv = *q.view;
    WindowHolder &h = rv.Holder();
    VntWindow *r = h.record;
    if (!r) return hit;
    CVantorApp *app = rv.env.app;
    CMainFrame *frame = rv.env.frame;
    const LineLayerCalls &calls = rv.env.calls;
    // An empty page would never reach the window's end: a page is at least
    // what the view shows.
    const int n = q.lines > 0 ? q.lines : std::max(1, rv.VisibleLineCount());
    const int32_t before = r->first_filled;
    const int32_t source = h.IsSourceText() ? 1 : 0;
    const bool names_searched = (q.flags & kSearchNames) && rv.role != ViewRole::Single;
    const bool values_searched = (q.flags & kSearchValues) != 0;
    SearchText names = SearchBufferText(r->names, q.name_start, names_searched);
    SearchText values = SearchBufferText(r->values, q.value_start, values_searched);
    int first = q.first, name_offset = q.name_offset, value_offset = q.value_offset;
    int page = 1, end = -1, fill_result = 0;
    bool aborted = false, shown = false, restart = false;
    uint64_t shown_at = 0;
    LineMatcher matcher(q.automaton);
    do {
        hit = SearchBuffers(names, values, first, name_offset, value_offset, q.automaton, matcher);
        if (hit.buffer >= 0) break;
        // The next page starts at the line after those held, counted as the
        // layer counts the window's lines (from 1 in source mode).
        int32_t count = n;
        const int32_t next = source + std::max(r->first_filled, 1) - 1 + n;
        fill_result = calls.fill ? calls.fill(r, next, &count) : kNotImplemented;
        if (app && app->front_end.restart_request != 0) {
            // Posted while the search runs: it runs after the command.
            restart = true;
            if (calls.restart_target) calls.restart_target();
            else app->RequestRestart();
            fill_result = 8193;
        } else if (count < n || end == 0) {
            fill_result = 0;
            ++end;
        }
        names = SearchBufferText(r->names, 0, names_searched);
        values = SearchBufferText(r->values, 0, values_searched);
        name_offset = value_offset = 0;
        first = 0;
        if (page >= kSearchStatusFromPage && app) {
            // The page reached is shown, and events handled, at most every
            // 50 ms: pages of a window's height come far quicker than a
            // repaint, and painting each would make the search crawl.
            const uint64_t now = app->ui.TickCount();
            if (!shown) {
                app->ShowStatus("Searching . . .", "Search", true);
                shown = true;
                shown_at = now;
                PollMessages(10);
            } else if (now - shown_at >= kSearchStatusPeriod) {
                shown_at = now;
                char text[40];
                std::snprintf(text, sizeof text, "Searching page: %d", page);
                if (frame) frame->SetStatusText(text);
                if (app->settings.connection == 0) app->SetStatusMessage(text);
                PollMessages(10);
            }
            aborted = app->StatusAbortRequested();
        }
        ++page;
    } while (fill_result == 0 && !aborted && end != 1);
    if (shown) app->CloseStatus();
    if (hit.buffer < 0 && !restart && calls.fill) {
        int32_t count = n;
        calls.fill(r, source + before - 1, &count);
    }
    return hit;
}

int FindText(LineView &view, int flags, const RegexAutomaton *a) {
    LineView &rv = view.RecordView();
    CVantorApp *app = rv.env.app;
    if (!app || app->busy) return 0;
    app->busy = 1;
    ++app->handler_depth;
    CMainFrame *frame = rv.env.frame;
    VntWindow *r = rv.Holder().record;
    const int32_t first_before = r ? r->first_filled : 0;
    if (frame) frame->SetStatusText("Searching...");
    PollMessages(8);
    const int s = rv.HasCurrentLine() ? rv.CurrentLineIndex() + 1 : 0;
    SearchHit hit;
    if (r) {
        SearchRequest q;
        q.view = &rv;
        q.lines = rv.line_count;
        q.first = s;
        q.automaton = a;
        q.flags = flags;
        q.name_start = SkipBufferLines(r->names, s);
        q.value_start = SkipBufferLines(r->values, s);
        q.value_offset = rv.caret_column;
        hit = SearchWindow(q);
    }
    app->busy = 0;
    --app->handler_depth;
    if (hit.buffer >= 0) {
        const int line = hit.index + r->first_filled - 1;
        rv.RemoveHighlight(kFoundLineKey);
        rv.AddHighlight(kFoundLineKey, line, 0, 0);
        r->first_filled = first_before;
        rv.GoToLine(line);
        // The buffers hold the page the match was found in: the view's
        // lines are fetched again for where it now stands.
        if (!app->restart_posted) rv.Refill();
        if (frame) frame->SetStatusText("Found.");
        view.document->InvalidateViews();
        return 1;
    }
    view.document->InvalidateViews();
    app->front_end.ShowErrorBox("Expression Not Found.", "Debugger Error");
    if (frame) frame->SetStatusText("Not Found.");
    return 0;
}

// --- the dialog ----------------------------------------------------------------------

CSearchDlg::CSearchDlg() : DialogModel(IDD, "Regular Expression Search") {
    add(0, gui::ControlKind::Label, "Expression:");
    add(IDC_EXPRESSION, gui::ControlKind::Edit, "").max_length = kMaxExpression;
    add(0, gui::ControlKind::Group, "Special Characters").span = 7;
    for (const char *t : kSearchLegend) add(0, gui::ControlKind::Label, t);
    add(gui::IDOK, gui::ControlKind::DefaultButton, "OK");
    add(gui::IDCANCEL, gui::ControlKind::Button, "Cancel");
    focus_ = IDC_EXPRESSION;
}

void CSearchDlg::OnInit() { set_text(IDC_EXPRESSION, expression); }

void CSearchDlg::OnButton(int id) {
    if (id == gui::IDOK) expression = text(IDC_EXPRESSION).substr(0, kMaxExpression);
    DialogModel::OnButton(id);
}

}  // namespace zel::ruk
