/*
 * Implements the text editor view: plain text helpers, an edit control held in memory, and the
 * view that joins a control to its document, the application and the owning project. Text lives in
 * the control as UTF-16 once LoadText has taken it out of the document; strings from dialogs and
 * the clipboard are converted with ToText and FromText. Edits go through the control, and the view
 * then marks the document modified. Searches share their text and options through the main frame's
 * find box, so a later repeat can use them. Build commands are passed on to the owning project.
 */
#include "projman/core/edit_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "gui/core/helpers.h"
#include "gui/core/small_dialogs.h"
#include "projman/core/app.h"
#include "projman/core/build_log.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/text_doc.h"
#include "projman/core/tool_menus.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";

// The views whose file is watched: a change notice acts only on these.
std::set<CTAVEditView *> &watched_views() {
    // Made on first use and shared by all the views. It holds bare pointers, so a view must leave
    // the set before it is destroyed.
    static std::set<CTAVEditView *> views;
    return views;
}

// Case folding of the search: ASCII and the Latin-1 letters.
inline char16_t fold(char16_t c) {
    // Folds to upper case: 'a' (0x61) becomes 0x41.
    if (c < 0x80) return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
    // The accented small letters lie 32 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the
    // division sign, not a letter, and 0xFF has no capital within Latin-1; both stay as they are.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    return c;
}

// Fills one or two %s in f. The user's text is passed as an argument, never as part of the format,
// so a percent sign in it is shown as typed; with a single %s the second argument is ignored.
std::string format(const char *f, const std::string &a, const std::string &b = "") {
    std::vector<char> buf(f ? std::strlen(f) + a.size() + b.size() + 32 : 1);
    std::snprintf(buf.data(), buf.size(), f, a.c_str(), b.c_str());
    return buf.data();
}

// The build commands: they act on the owning project.
bool IsProjectCommand(int id) {
    switch (id) {
    case ID_NEXT_ERROR:
    case ID_PREV_ERROR:
    case ID_PROJECT_BUILD_STEP:
    case ID_BUILD:
    case ID_FORCE_BUILD:
    case ID_BUILD_VARIANTS:
    case ID_STOP_BUILD:
    case ID_EXECUTE:
    case ID_DEBUG:
    case ID_EDIT_VARIABLES: return true;
    }
    return false;
}

// The 0x80 test comes first because isalnum is defined only for unsigned char values and EOF. It
// also makes every character from 0x80 up part of a word, while '#', '$' and '_' join words
// instead of counting as punctuation.
bool is_word(char16_t c) { return c >= 0x80 || std::isalnum(int(c)) || c == '#' || c == '$' || c == '_'; }
bool is_space(char16_t c) { return c < 0x80 && std::isspace(int(c)); }
bool is_punct(char16_t c) { return c < 0x80 && std::ispunct(int(c)) && !is_word(c); }

}  // namespace

// --- text helpers ----------------------------------------------------------------

std::u16string ToText(std::string_view utf8) {
    // The format found while decoding is dropped; callers only want the text.
    TextFormat f;
    return DecodeText(std::span(reinterpret_cast<const uint8_t *>(utf8.data()), utf8.size()), f);
}

std::string FromText(std::u16string_view text) { return EncodeText(std::u16string(text), TextFormat{}); }

// Counts line feeds plus one, so an empty text has one line and "a\n" has two.
int64_t LineCount(std::u16string_view text) { return int64_t(std::count(text.begin(), text.end(), u'\n')) + 1; }

// Gives a zero-based line. A position outside the text is moved to the nearest end first, and one
// standing on a line feed still belongs to the line it closes.
int64_t LineFromChar(std::u16string_view text, int64_t pos) {
    pos = std::clamp<int64_t>(pos, 0, int64_t(text.size()));
    return int64_t(std::count(text.begin(), text.begin() + pos, u'\n'));
}

int64_t LineIndex(std::u16string_view text, int64_t line) {
    if (line < 0) return -1;
    int64_t pos = 0;
    for (int64_t l = 0; l < line; ++l) {
        size_t nl = text.find(u'\n', size_t(pos));
        if (nl == std::u16string_view::npos) return -1;
        pos = int64_t(nl) + 1;
    }
    return pos;
}

// The closing line feed is not counted, and a line that does not exist has length 0.
int64_t LineLength(std::u16string_view text, int64_t line) {
    int64_t s = LineIndex(text, line);
    if (s < 0) return 0;
    size_t nl = text.find(u'\n', size_t(s));
    return (nl == std::u16string_view::npos ? int64_t(text.size()) : int64_t(nl)) - s;
}

// The classes are tried in this order; 33 is left for what none of them takes, such as control
// characters that are not white space.
int WordBreakClass(char16_t c) {
    if (is_space(c)) return 32;
    if (is_word(c)) return 15;
    if (is_punct(c)) return 14;
    return 33;
}

// Gives the position a word step to the right reaches, chosen by the class of the character at n.
// In "foo  bar" a step from 0 passes the word to 3 and the blanks to 5. The result never exceeds
// the text's length.
int64_t WordRight(std::u16string_view t, int64_t n) {
    const int64_t len = int64_t(t.size());
    if (n < 0) n = 0;
    if (n >= len) return len;
    char16_t c = t[size_t(n)];
    auto at = [&](int64_t i) { return t[size_t(i)]; };
    if (is_word(c) || is_punct(c)) {
        // The class is fixed before the loop, so the step ends where a word meets punctuation: in
        // "a+b" it goes from 0 to 1, not across the sign.
        bool word = is_word(c);
        while (n < len && (word ? is_word(at(n)) : is_punct(at(n)))) ++n;
        if (n < len && at(n) == u'\r') return n + 1;
        while (n < len && is_space(at(n)) && at(n) != u'\r') ++n;
    } else if (c == u'\r') {
        while (n < len && (at(n) == u'\r' || at(n) == u'\n')) ++n;
    } else if (c == u'\n') {
        while (n < len && is_space(at(n))) ++n;
    } else if (is_space(c)) {
        while (n < len && is_space(at(n)) && at(n) != u'\n') ++n;
    } else {
        while (n < len && at(n) != u' ') ++n;
        while (n < len && at(n) == u' ') ++n;
    }
    return n;
}

// The counterpart of WordRight, deciding by the character before n. In "foo bar" a step from 7
// gives 4, and one from 4 skips the blank and gives 0.
int64_t WordLeft(std::u16string_view t, int64_t n) {
    n = std::min<int64_t>(n, int64_t(t.size()));
    if (n <= 0) return 0;
    auto at = [&](int64_t i) { return t[size_t(i)]; };
    int64_t i = n - 1;
    if (at(i) == u'\n') {
        for (int64_t k = i - 1; k >= 0; --k)
            if (!is_space(at(k)) || at(k) == u'\r') return k;
        return 0;
    }
    if (at(i) == u'\r') {
        while (i >= 0 && at(i) == u'\r') --i;
        return i < 0 ? 0 : i;
    }
    while (i >= 0 && is_space(at(i)) && at(i) != u'\n') --i;
    if (i >= 0 && (is_word(at(i)) || is_punct(at(i)))) {
        bool word = is_word(at(i));
        while (i > 0 && (word ? is_word(at(i - 1)) : is_punct(at(i - 1)))) --i;
        return i <= 1 && (word ? is_word(at(0)) : is_punct(at(0))) ? 0 : i;
    }
    // Only blanks lay between n and the line feed, so the step ends at the line's start: in "ab\n
    // cd" a step from 5 gives 3.
    if (i >= 0 && at(i) == u'\n') return i + 1;
    // The plain rule: back over blanks and line feeds, then to a blank.
    int64_t p = n;
    while (p > 0 && (at(p - 1) == u' ' || at(p - 1) == u'\n')) --p;
    while (p > 0 && at(p - 1) != u' ' && at(p - 1) != u'\n') {
        if (at(p - 1) == u'\r') return p - 1;
        --p;
    }
    return p;
}

// Returns the first match at or after from, or -1. An empty pattern matches nowhere, which also
// keeps callers that loop over matches from standing still.
int64_t FindForward(std::u16string_view text, std::u16string_view pat, int64_t from, bool match_case) {
    // This bound also guarantees that the text is at least as long as the pattern, so the unsigned
    // subtraction for last below cannot wrap.
    if (pat.empty() || from < 0 || size_t(from) + pat.size() > text.size()) return -1;
    if (match_case) {
        size_t p = text.find(pat, size_t(from));
        return p == std::u16string_view::npos ? -1 : int64_t(p);
    }
    // The pattern is folded once. The text is folded only after a first character fits, so most
    // positions cost two plain comparisons.
    std::u16string fp(pat);
    for (char16_t &c : fp) c = fold(c);
    // The first character's small form undoes fold: 'A' gives 'a' and 0xC9 gives 0xE9. 0xD7 is the
    // multiplication sign and has no small form.
    const char16_t first = fp[0], first_lower = first < 0x80 && first >= 'A' && first <= 'Z'      ? char16_t(first + 32)
                                                : first >= 0xC0 && first <= 0xDE && first != 0xD7 ? char16_t(first + 32)
                                                                                                  : first;
    const char16_t *t = text.data();
    const size_t last = text.size() - fp.size();
    for (size_t i = size_t(from); i <= last; ++i) {
        char16_t c = t[i];
        if (c != first && c != first_lower) continue;
        size_t k = 1;
        while (k < fp.size() && fold(t[i + k]) == fp[k]) ++k;
        if (k == fp.size()) return int64_t(i);
    }
    return -1;
}

// Searches upwards line by line, starting with the part of the line before pos, and goes on from
// the bottom after the first line. Line feeds are left out of each range, so a pattern holding one
// is not found. wrapped can be true even when the result is -1.
int64_t FindBackward(std::u16string_view text, std::u16string_view pat, int64_t pos, bool match_case, bool &wrapped) {
    wrapped = false;
    if (text.empty() || pat.empty()) return -1;
    const int64_t size = int64_t(text.size());
    pos = std::clamp<int64_t>(pos, 0, size);
    std::u16string fp(pat);
    // In an exact search fp keeps the pattern as given, which lets last_in use it for both modes.
    if (!match_case)
        for (char16_t &c : fp) c = fold(c);
    const int64_t m = int64_t(fp.size());
    // The last occurrence lying wholly inside [s, e).
    auto last_in = [&](int64_t s, int64_t e) -> int64_t {
        // Candidates run from right to left and are tested on their last character first. A range
        // shorter than the pattern gives no candidates at all.
        const char16_t last = fp[size_t(m - 1)];
        for (int64_t c = e - m; c >= s; --c) {
            char16_t t = text[size_t(c + m - 1)];
            if ((match_case ? t : fold(t)) != last) continue;
            int64_t k = 0;
            while (k < m - 1 && (match_case ? text[size_t(c + k)] : fold(text[size_t(c + k)])) == fp[size_t(k)]) ++k;
            if (k == m - 1) return c;
        }
        return -1;
    };
    // Looks before p, so a position just after a line feed is its own line's start, and a position
    // on a line feed belongs to the line it ends.
    auto line_start = [&](int64_t p) -> int64_t {
        if (p <= 0) return 0;
        size_t nl = text.rfind(u'\n', size_t(p - 1));
        return nl == std::u16string_view::npos ? 0 : int64_t(nl) + 1;
    };
    auto line_end = [&](int64_t s) -> int64_t {
        size_t nl = text.find(u'\n', size_t(s));
        return nl == std::u16string_view::npos ? size : int64_t(nl);
    };
    // Lines are known by their starts; the scan ends back at its own line.
    const int64_t first = line_start(pos);
    int64_t ls = first;
    int64_t end = pos > ls ? pos : line_end(ls);
    // For "ab\ncd\nef" and pos 4 the ranges are [3,4), then [0,2), then after the wrap [6,8); the
    // next line start would be 3 again, which ends the search.
    for (;;) {
        if (int64_t found = last_in(ls, end); found >= 0) return found;
        if (ls == 0) {
            wrapped = true;
            ls = line_start(size);
            end = size;
        } else {
            // ls - 1 is the line feed that closes the line above, so it serves as that line's
            // exclusive end and as the point to find its start from.
            end = ls - 1;
            ls = line_start(end);
        }
        if (ls == first) return -1;
    }
}

// Replaces all matches that do not overlap and returns their number; with none the text is left
// untouched.
int64_t ReplaceAllIn(std::u16string &text, std::u16string_view find, std::u16string_view replace, bool match_case) {
    if (find.empty()) return 0;
    int64_t count = 0, from = 0, p = FindForward(text, find, 0, match_case);
    if (p < 0) return 0;
    std::u16string out;
    out.reserve(text.size());
    // The search runs over the old text while the result grows in out, so inserted text is never
    // searched again, even when it contains the pattern. For "aaa" with "aa" replaced by "b", the
    // match at 0 moves from to 2, the rest is too short, and the result is "ba" with count 1.
    for (; p >= 0; p = FindForward(text, find, from, match_case)) {
        out.append(text, size_t(from), size_t(p - from));
        out.append(replace);
        from = p + int64_t(find.size());
        ++count;
    }
    out.append(text, size_t(from), std::u16string::npos);
    text.swap(out);
    return count;
}

// --- the control in memory -------------------------------------------------------

void EditControl::LineOf(int64_t pos, int64_t &line, int64_t &start, int64_t &length) {
    std::u16string_view t = Text();
    pos = std::clamp<int64_t>(pos, 0, int64_t(t.size()));
    line = LineFromChar(t, pos);
    size_t nl = pos > 0 ? t.rfind(u'\n', size_t(pos - 1)) : std::u16string_view::npos;
    start = nl == std::u16string_view::npos ? 0 : int64_t(nl) + 1;
    size_t end = t.find(u'\n', size_t(start));
    length = (end == std::u16string_view::npos ? int64_t(t.size()) : int64_t(end)) - start;
}

// The start is clamped because substr throws for one past the end; a count that is too large just
// takes what is left.
std::u16string EditControl::Chars(int64_t start, int64_t count) {
    std::u16string_view t = Text();
    start = std::clamp<int64_t>(start, 0, int64_t(t.size()));
    return std::u16string(t.substr(size_t(start), size_t(std::max<int64_t>(count, 0))));
}

// New text makes the stored undo states meaningless, so they go, and the caret returns to the top.
// A replace-all comes through here too.
void MemoryEditControl::SetText(const std::u16string &t) {
    text = t;
    sel_start = sel_end = 0;
    undo.clear();
}

// A negative value means the end of the text, which lets -1 from LineIndex be passed straight in.
// The ends may come in either order: with length 5, (4, 1) selects 1 to 4 and (-1, -1) puts the
// caret at 5.
void MemoryEditControl::SetSel(int64_t s, int64_t e) {
    const int64_t len = int64_t(text.size());
    if (s < 0) s = len;
    if (e < 0) e = len;
    sel_start = std::clamp<int64_t>(std::min(s, e), 0, len);
    sel_end = std::clamp<int64_t>(std::max(s, e), 0, len);
}

// Replaces the selection, or inserts at the caret when it is empty. It tests neither read_only nor
// tells the view; callers do both as they need.
void MemoryEditControl::ReplaceSel(const std::u16string &t) {
    // The whole text is saved before the change, so each step costs memory in proportion to the
    // document.
    undo.push_back({text, sel_start, sel_end});
    text.replace(size_t(sel_start), size_t(sel_end - sel_start), t);
    sel_start = sel_end = sel_start + int64_t(t.size());
}

// Takes back one ReplaceSel with its selection. The undone state is not kept, which is why the
// view has no redo.
void MemoryEditControl::Undo() {
    if (undo.empty()) return;
    State s = std::move(undo.back());
    undo.pop_back();
    text = std::move(s.text);
    sel_start = s.start;
    sel_end = s.end;
}

void MemoryEditControl::Type(const std::u16string &t) {
    if (read_only) return;
    // Overwriting widens the empty selection by one character for each typed one, but not across
    // the line feed: in "abc\n" with the caret at 2, typing "xy" replaces only the c and gives
    // "abxy\n".
    if (overwrite && sel_start == sel_end)
        for (size_t i = 0; i < t.size() && size_t(sel_end) < text.size() && text[size_t(sel_end)] != u'\n'; ++i)
            ++sel_end;
    ReplaceSel(t);
    if (view) view->OnEditChange();
}

// --- the view --------------------------------------------------------------------

CTAVEditView::CTAVEditView(CDocument &d) : CView(d), control_(std::make_unique<MemoryEditControl>()) {
    control_->view = this;
}

// Everything outside that still refers to this view is undone here: the file watch, the find
// dialog's callbacks and the control.
CTAVEditView::~CTAVEditView() {
    RemoveWatch();
    CTAVApp *a = App();
    // Both on_action and dialog_closer capture this. They are cleared only if this view showed the
    // dialog; left in place, they would call into a destroyed view.
    if (a && find_owner_ && a->main_frame.find_box.find_dialog) {
        a->main_frame.find_box.find_dialog->on_action = nullptr;
        control_->CloseFindDialog();
        a->main_frame.find_box.find_dialog.reset();
    }
    if (a && find_owner_) a->main_frame.find_box.dialog_closer = nullptr;
    control_->Detach();
}

// Takes ownership and destroys the old control along with its text. Nothing is carried over, so
// this belongs before LoadText, which empties the document's copy.
void CTAVEditView::SetControl(std::unique_ptr<EditControl> c) {
    control_ = std::move(c);
    control_->view = this;
}

// The cast is unchecked: the view must be built on a CTAVDoc.
CTAVDoc &CTAVEditView::doc() const { return static_cast<CTAVDoc &>(*document); }
CTAVApp *CTAVEditView::App() const { return document ? document->app() : nullptr; }
CKIVProjectDoc *CTAVEditView::Project() const { return doc().GetOwningProject(); }

// Callers get int offsets; larger ones are held at INT32_MAX instead of overflowing.
void CTAVEditView::GetSelection(int &start, int &end) const {
    int64_t s, e;
    control_->GetSel(s, e);
    start = int(std::min<int64_t>(s, INT32_MAX));
    end = int(std::min<int64_t>(e, INT32_MAX));
}

void CTAVEditView::SetSelection(int start, int end) { control_->SetSel(start, end); }

// The undo buffer is emptied and the modified flag cleared after the text and font are set, so
// that loading is neither undoable nor taken for an edit. UpdateTitle then starts the watch if the
// document has a path.
void CTAVEditView::OnInitialUpdate() {
    if (CTAVApp *a = App()) tab_width = a->main_frame.tab_stops;
    LoadText();
    ApplyFont();
    control_->EmptyUndoBuffer();
    doc().modified = false;
    UpdateTitle();
    UpdateLineCol();
}

void CTAVEditView::LoadText() {
    CTAVDoc &d = doc();
    control_->SetText(d.loaded_text);
    // The control now holds the text, so the document's copy is released; a later reload must fill
    // loaded_text again first.
    d.loaded_text.clear();
    d.loaded_text.shrink_to_fit();
    if (d.read_only_flag) SetReadOnly(true);
    d.modified = false;
}

// The document's flag guards the menu commands and the control's guards typing, so both are set
// together.
void CTAVEditView::SetReadOnly(bool on) {
    doc().SetReadOnlyFlag(on);
    control_->SetReadOnly(on);
}

void CTAVEditView::ApplyFont() {
    CTAVApp *a = App();
    if (!a) return;
    // A font or tab change is not an edit, so the modified flag is put back whatever the control
    // reports meanwhile.
    bool was = doc().modified;
    tab_width = a->main_frame.tab_stops;
    control_->ApplyFont(a->main_frame.editor_font, tab_width);
    doc().modified = was;
}

void CTAVEditView::OnEditChange() { doc().modified = true; }

void CTAVEditView::ToggleInsertMode() {
    // The control's overwrite state is the reverse of insert_mode_, and its indicator is switched
    // with it.
    insert_mode_ = !insert_mode_;
    control_->SetOverwrite(!insert_mode_);
    control_->ShowOverwrite(!insert_mode_);
}

void CTAVEditView::Status(const std::string &text) {
    if (CTAVApp *a = App()) SetStatusText(a->ui, text);
}

// --- title and the watch on the file ----------------------------------------------

void CTAVEditView::UpdateTitle(bool renew_watch) {
    CTAVDoc &d = doc();
    std::string name = d.path;
    if (name.empty()) name = d.title;
    else if (renew_watch || !watching) AddWatch();
    std::string caption;
    if (control_->FrameMinimised()) {
        caption = GetFileNameAndExt(name);
    } else {
        std::string part;
        if (CKIVProjectDoc *p = d.GetOwningProject()) {
            part = p->ProjectFileName();
            if (d.variant) part += std::string(",") + kiv_name(d.variant);
        }
        // Gives "a.c (p,v)" for file a.c in project p under variant v, and plain "a.c" without a
        // project.
        auto make = [&](const std::string &n) { return part.empty() ? n : n + " (" + part + ")"; };
        caption = make(name);
        const int width = control_->CaptionWidth();
        // Only the file's name is shortened, by at least one character at a time; the project part
        // stays whole. The loop also ends when AbbreviatePath can do no more, as it would
        // otherwise never finish.
        while (control_->TextWidth(caption) > width && name.size() > 1) {
            std::string shorter = AbbreviatePath(name, int(name.size()) - 1, true);
            if (shorter == name) break;
            name = shorter;
            caption = make(name);
        }
    }
    d.title = caption;
    CTAVApp *a = App();
    if (!a) return;
    for (auto &f : a->main_frame.children)
        if (f->view.get() == this) {
            f->window_text = caption;
            if (a->main_frame.host) a->main_frame.host->TitleChanged(*f);
        }
}

// Starts watching the document's current path, replacing any earlier watch.
void CTAVEditView::AddWatch() {
    CTAVApp *a = App();
    if (!a) return;
    // The old watch goes first, since it is removed by the old watched_path, which is overwritten
    // below.
    RemoveWatch();
    // The time recorded here is what FileChangedOnDisk has to compare with, so it is taken before
    // notices can arrive.
    doc().RecordFileTime();
    watched_path = doc().path;
    a->file_watcher.AddWatch(
        [](std::string, void *owner) {
            auto *v = static_cast<CTAVEditView *>(owner);
            // The owner pointer is only looked up in the set, not followed, until it is known to
            // belong to a living view; a late notice for a destroyed one is dropped.
            if (!watched_views().empty() && watched_views().count(v)) v->CheckFileChanged();
        },
        watched_path, this);
    watched_views().insert(this);
    watching = true;
}

// May be called at any time; without a watch it does nothing. The view leaves the set even when
// the application cannot be reached.
void CTAVEditView::RemoveWatch() {
    if (!watching) return;
    watching = false;
    watched_views().erase(this);
    if (CTAVApp *a = App()) a->file_watcher.RemoveWatch(watched_path, this);
}

// Only notes the change. The question waits for OnSetFocus, so a file changing in the background
// does not interrupt the user.
void CTAVEditView::CheckFileChanged() {
    if (doc().FileChangedOnDisk()) external_change_pending = true;
}

void CTAVEditView::OnSetFocus() {
    CTAVApp *a = App();
    if (!external_change_pending || !a) return;
    // Cleared before the box is shown, so that focus returning when it closes does not ask the
    // same question again. After Cancel the next question needs a new notice.
    external_change_pending = false;
    CTAVDoc &d = doc();
    std::string text = "File : " + d.path +
                       " has been modified on disk by another application.\nDo you want to load this new version " +
                       (d.modified ? "and lose your modifications" : "") + " ?";
    if (a->ui.MessageBox(text, kAppName, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    // A copy, so the argument stays valid even if opening assigns the document's path.
    std::string path = d.path;
    if (d.OnOpenDocument(path)) LoadText();
    UpdateTitle();
}

// --- line and column, Go To Line, build messages ------------------------------------

std::string CTAVEditView::LineColText() {
    int64_t s0, e0, b, s, n;
    control_->GetSel(s0, e0);
    control_->LineOf(s0, b, s, n);
    // The selection's start within the line, else its end, which at the
    // line's start means the line's end.
    int64_t c = s0 >= s && s0 <= s + n - 1 ? s0 - s : e0 == s ? n : std::min(e0, s + n) - s;
    if (c > 0) {
        int64_t col = 0;
        // A tab moves to the next multiple of tab_width, which must not be zero. With width 4, a
        // caret after "a\t" goes from 1 to 4 and is shown as Col:5.
        for (char16_t ch : control_->Chars(s, c)) col = ch == u'\t' ? (col / tab_width + 1) * tab_width : col + 1;
        c = col;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "Ln:%lld Col:%lld", (long long)(b + 1), (long long)(c + 1));
    return buf;
}

void CTAVEditView::UpdateLineCol() { control_->ShowLineCol(LineColText()); }

void CTAVEditView::OnGoToLine() {
    CTAVApp *a = App();
    if (!a) return;
    int line = 0;
    if (CLabelledInputDlg::AskNumber(a->ui, line, "Go to line:", "Go To Line") != IDOK) return;
    // Zero and negative numbers go to the first line.
    if (line < 1) line = 1;
    int64_t pos = LineIndex(control_->Text(), line - 1);
    control_->SetSel(pos, pos);  // past the last line: its end
    control_->ScrollCaret();
    UpdateLineCol();
}

// Selects from the start of the message's line up to its column. For a line at 40 with length 20,
// column 7 selects 40 to 47; a column of 0xFFFF, or one not inside the line, selects 40 to 60.
void CTAVEditView::GotoMessage(const CBuildLogItem &item) {
    const std::u16string &t = control_->Text();
    int64_t line = item.line < 1 ? 0 : item.line - 1;
    int64_t s = LineIndex(t, line);
    // The text may have become shorter since the build; a line that is gone puts the caret at the
    // end.
    if (s < 0) s = int64_t(t.size());
    int64_t n = LineLength(t, line);
    int64_t e = s + n;
    if (item.column != 0xFFFF && item.column < n) e = s + item.column;
    control_->SetSel(s, e);
    control_->ScrollCaret();
    control_->Focus();
    UpdateLineCol();
    if (CTAVApp *a = App()) a->ui.SetStatusText(item.text);
}

// Splits the text for printing, with tabs turned into blanks.
std::vector<std::string> CTAVEditView::PrintLines() {
    std::vector<std::string> lines;
    std::u16string line;
    const std::u16string &t = control_->Text();
    auto flush = [&] {
        lines.push_back(FromText(line));
        line.clear();
    };
    for (char16_t c : t) {
        // A tab fills up to the next stop: with width 8 and three characters so far it adds five
        // blanks.
        if (c == u'\n' || c == u'\r') flush();
        else if (c == u'\t') line.append(size_t(tab_width - int(line.size()) % tab_width), u' ');
        else line += c;
    }
    // The last line needs no line feed to be printed, a closing line feed adds no blank line, and
    // an empty text still gives one line.
    if (!line.empty() || lines.empty()) flush();
    return lines;
}

void CTAVEditView::Copy() {
    if (CTAVApp *a = App()) a->ui.SetClipboardText(GetSelectedText());
}

// --- find and replace ---------------------------------------------------------------

std::string CTAVEditView::GetSelectedText() {
    int64_t s, e;
    control_->GetSel(s, e);
    return FromText(std::u16string_view(control_->Text()).substr(size_t(s), size_t(e - s)));
}

bool CTAVEditView::SameAsSelected(const std::string &text, bool match_case) {
    std::u16string u = ToText(text);
    int64_t s, e;
    control_->GetSel(s, e);
    // Lengths are compared in UTF-16 units after conversion, since the byte length of text would
    // differ for characters outside ASCII.
    if (e - s != int64_t(u.size())) return false;
    std::u16string_view sel = std::u16string_view(control_->Text()).substr(size_t(s), u.size());
    for (size_t i = 0; i < u.size(); ++i)
        if (match_case ? sel[i] != u[i] : fold(sel[i]) != fold(u[i])) return false;
    return true;
}

void CTAVEditView::OnTextNotFound(const std::string &text) {
    CTAVApp *a = App();
    if (!a) return;
    std::string message = "Cannot find the string '" + text + "'.";
    SetStatusText(a->ui, message);
    a->ui.MessageBox(message, kAppName, MB_OK | MB_ICONINFORMATION);
}

// Searches from the selection and selects the match. When it returns false the selection is
// unchanged and telling the user is left to the caller.
bool CTAVEditView::FindText(const std::string &text, bool down, bool match_case, bool wrap_around) {
    CTAVApp *a = App();
    std::u16string pat = ToText(text);
    const std::u16string &t = control_->Text();
    int64_t s, e;
    control_->GetSel(s, e);
    if (a) a->ui.SetWaitCursor(true);
    bool wrapped = false;
    int64_t p;
    // Forward from one past a selection, so that the selected match is
    // passed; from the caret itself when nothing is selected.
    if (down) p = FindForward(t, pat, s != e ? s + 1 : s, match_case);
    else p = FindBackward(t, pat, s != e ? e - 1 : s, match_case, wrapped);
    if (a) a->ui.SetWaitCursor(false);
    if (wrapped) Status("Passed top of document, restarting search at bottom");
    if (p >= 0) {
        Status(format("Found '%s'", text));
        control_->SetSel(p, p + int64_t(pat.size()));
        control_->ScrollCaret();
        UpdateLineCol();
        return true;
    }
    // wrap_around matters only for a forward search, because FindBackward wraps by itself. The
    // second pass covers the whole text from 0, so a match that is already selected can be found
    // again.
    if (!(down && wrap_around)) return false;
    Status("Passed end of document, restarting search from top");
    if (a) a->ui.SetWaitCursor(true);
    p = FindForward(t, pat, 0, match_case);
    if (a) a->ui.SetWaitCursor(false);
    if (p < 0) return false;
    control_->SetSel(p, p + int64_t(pat.size()));
    control_->ScrollCaret();
    UpdateLineCol();
    return true;
}

void CTAVEditView::OnEditFindReplace(bool find_only) {
    CTAVApp *a = App();
    if (!a) return;
    CFindComboBox &box = a->main_frame.find_box;
    if (box.find_dialog) {
        // Whichever window showed it, the open dialog goes.
        box.find_dialog->on_action = nullptr;
        control_->CloseFindDialog();
    }
    std::string proposal = GetSelectedText();
    if (proposal.empty()) proposal = box.find_text;
    // find_text is lent to OpenDialog to carry the proposal and then put back, so that opening the
    // dialog alone does not change what Find Again looks for.
    std::string keep = box.find_text;
    box.find_text = proposal;
    FindReplaceDialog &dlg = box.OpenDialog(find_only);
    box.find_text = keep;
    dlg.on_action = [this](FindReplaceDialog::Action act) { OnFindReplaceMessage(act); };
    // From here on the dialog holds callbacks into this view, and the destructor must undo them.
    find_owner_ = true;
    control_->ShowFindDialog(dlg);
    box.dialog_closer = [this] {
        control_->CloseFindDialog();
        find_owner_ = false;
    };
}

// Drops the dialog and its closer without asking the control to close anything.
void CTAVEditView::ForgetFindDialog() {
    if (CTAVApp *a = App()) {
        a->main_frame.find_box.find_dialog.reset();
        a->main_frame.find_box.dialog_closer = nullptr;
    }
    find_owner_ = false;
}

void CTAVEditView::OnFindReplaceMessage(FindReplaceDialog::Action action) {
    CTAVApp *a = App();
    if (!a || !a->main_frame.find_box.find_dialog) return;
    CFindComboBox &box = a->main_frame.find_box;
    // Handled before the dialog's fields are read, so closing neither searches nor adds to the
    // history.
    if (action == FindReplaceDialog::Action::Terminate) {
        box.dialog_closer = nullptr;
        control_->FindDialogClosing();
        find_owner_ = false;
        return;
    }
    FindReplaceDialog &dlg = *box.find_dialog;
    std::string text = dlg.find_text();
    // The text enters the history before the search, so one that is not found can be picked again
    // too.
    box.AddToHistory(text);
    switch (action) {
    case FindReplaceDialog::Action::FindNext: FindNext(text, dlg.search_down(), dlg.match_case()); break;
    case FindReplaceDialog::Action::Replace:
        ReplaceSel(text, dlg.search_down(), dlg.match_case(), dlg.replace_text());
        break;
    case FindReplaceDialog::Action::ReplaceAll: ReplaceAll(text, dlg.replace_text(), dlg.match_case()); break;
    default: break;
    }
}

void CTAVEditView::FindNext(const std::string &text, bool down, bool match_case) {
    // Stored before searching, so Find Again repeats this text and direction even after a failure.
    if (!Remember(text, nullptr, match_case, down)) return;
    if (!FindText(text, down, match_case, wrap)) OnTextNotFound(text);
}

void CTAVEditView::OnFindAgain() {
    CTAVApp *a = App();
    if (!a) return;
    CFindComboBox &box = a->main_frame.find_box;
    // Unlike FindNext this passes false for wrapping, so a forward repeat stops at the end of the
    // text.
    if (!FindText(box.find_text, box.search_down, box.match_case, false)) OnTextNotFound(box.find_text);
}

bool CTAVEditView::SearchFromToolbar(const std::string &text, bool down, bool match_case) {
    if (FindText(text, down, match_case, wrap)) return true;
    OnTextNotFound(text);
    return false;
}

// Tells whether the selection is now a match that may be replaced. It reads the find box through
// App() unchecked, so Remember must have succeeded first.
bool CTAVEditView::InitializeReplace() {
    CFindComboBox &box = App()->main_frame.find_box;
    int64_t s, e;
    control_->GetSel(s, e);
    // With a bare caret the next match is selected here, passes the test below and is replaced in
    // the same step.
    if (s == e) {
        if (!FindText(box.find_text, box.search_down, box.match_case, wrap)) {
            OnTextNotFound(box.find_text);
            return false;
        }
    }
    if (SameAsSelected(box.find_text, box.match_case)) return true;
    // Something else was selected, so this call only moves to the next match; the user sees it
    // before another Replace changes it.
    if (!FindText(box.find_text, box.search_down, box.match_case, wrap)) OnTextNotFound(box.find_text);
    return false;
}

// Returns null only when there is no application. A null replace keeps the former replacement
// text, as a plain find needs.
CFindComboBox *CTAVEditView::Remember(const std::string &find, const std::string *replace, bool match_case, bool down) {
    CTAVApp *a = App();
    if (!a) return nullptr;
    CFindComboBox &box = a->main_frame.find_box;
    box.find_text = find;
    if (replace) box.replace_text = *replace;
    box.match_case = match_case;
    box.search_down = down;
    return &box;
}

void CTAVEditView::ReplaceSel(const std::string &find, bool down, bool match_case, const std::string &replace) {
    if (!Remember(find, &replace, match_case, down)) return;
    if (!InitializeReplace()) return;
    control_->ReplaceSel(ToText(replace));
    // The control's ReplaceSel leaves the notice to its caller, so the change is marked here.
    OnEditChange();
    // Moves on to the next match; finding none is not reported, since the replacement itself
    // succeeded. The status is set afterwards because FindText writes its own.
    FindText(find, down, match_case, wrap);
    Status(format("Replaced '%s' with '%s'", find, replace));
}

void CTAVEditView::ReplaceAll(const std::string &find, const std::string &replace, bool match_case) {
    if (!Remember(find, &replace, match_case, true)) return;
    int64_t s, e;
    control_->GetSel(s, e);
    // Works on a copy, so the control is set only once, and not at all when nothing matches.
    std::u16string text = control_->Text();
    int64_t count = ReplaceAllIn(text, ToText(find), ToText(replace), match_case);
    if (count == 0) {
        OnTextNotFound(find);
        return;
    }
    Status(format("Replacing all '%s' with '%s'", find, replace));
    int h, v;
    // Setting the text resets the selection, so both scroll position and selection are read
    // beforehand and put back at the end.
    control_->GetScroll(h, v);
    control_->SetText(text);
    OnEditChange();
    char n[32];
    std::snprintf(n, sizeof n, "%lld", (long long)count);
    // The count becomes part of the format, while the two texts remain arguments.
    Status(format(("Replaced all " + std::string(n) + " '%s' with '%s'").c_str(), find, replace));
    // The new text may be shorter: with an old selection of 10 to 14 and a new length of 12, 10 to
    // 12 is selected.
    control_->SetSel(std::min<int64_t>(s, int64_t(text.size())), std::min<int64_t>(e, int64_t(text.size())));
    control_->SetScroll(h, v);
}

// --- commands --------------------------------------------------------------------------

bool CTAVEditView::OnUpdate(CmdUI &ui) {
    CTAVApp *a = App();
    const bool empty = control_->Length() == 0;
    int64_t s, e;
    control_->GetSel(s, e);
    const bool read_only = doc().read_only_flag;
    switch (ui.id) {
    case ID_EDIT_CUT:
    case ID_EDIT_CLEAR:
        ui.Enable(s != e && !read_only);
        // The update of these items also refreshes the line and column display, so it follows
        // caret moves made inside the control.
        UpdateLineCol();
        return true;
    case ID_EDIT_COPY:
        ui.Enable(s != e);
        UpdateLineCol();
        return true;
    case ID_EDIT_PASTE: ui.Enable(!read_only && a && !a->ui.ClipboardText().empty()); return true;
    case ID_EDIT_UNDO: ui.Enable(control_->CanUndo()); return true;
    case ID_EDIT_REDO: ui.Enable(false); return true;
    case ID_EDIT_SELECT_ALL:
    case ID_EDIT_FIND:
    // Go To Line stays enabled in an empty text; the other two need something to act on.
    case ID_GOTO: ui.Enable(!empty || ui.id == ID_GOTO); return true;
    case ID_EDIT_REPLACE: ui.Enable(!empty && !doc().IsReadOnly()); return true;
    case ID_EDIT_REPEAT: ui.Enable(!empty && a && !a->main_frame.find_box.find_text.empty()); return true;
    case ID_INDICATOR_OVR: ui.Enable(!insert_mode_); return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW: ui.Enable(!empty); return true;
    }
    if (!IsProjectCommand(ui.id)) return false;
    CKIVProjectDoc *p = Project();
    if (!p) {
        // Without an owning project its commands are disabled but still answered.
        ui.Enable(false);
        return true;
    }
    CTAVDoc &d = doc();
    std::string file = GetFileNameAndExt(d.path.empty() ? d.title : d.path);
    std::string accel = GetAcceleratorText(ui.id, Accelerators());
    // In a menu text the tab sets the shortcut apart from the label.
    if (!accel.empty()) accel = "\t" + accel;
    switch (ui.id) {
    case ID_PROJECT_BUILD_STEP: {
        if (a) a->tool_menus->BuildProjectToolMenu(p, !p->Building());
        std::string part = d.variant ? std::string(" \"") + kiv_name(d.variant) + "\" " : " all Variants";
        // A tool is looked up only for a file with a project entry while no build runs; otherwise
        // the label says that there is no build step.
        kiv_entry *tool = d.file_entry && !p->Building() ? kiv_file_tool(d.file_entry) : nullptr;
        if (tool) ui.SetText(std::string(kiv_name(tool)) + " " + file + part + accel);
        else ui.SetText("No build step defined for " + file + part + accel);
        ui.Enable(tool && !p->Building());
        return true;
    }
    case ID_EDIT_VARIABLES:
        ui.SetText("Edit Variables for " + file);
        ui.Enable(true);
        return true;
    }
    // The project decides whether the command is enabled; the view then only replaces the label of
    // the four commands with a verb. Without a variant the quotes in it stay empty.
    p->OnUpdate(ui);
    const char *verb = ui.id == ID_BUILD         ? "&Build "
                       : ui.id == ID_FORCE_BUILD ? "&Force Build "
                       : ui.id == ID_EXECUTE     ? "E&xecute "
                       : ui.id == ID_DEBUG       ? "&Debug "
                                                 : nullptr;
    if (verb && ui.text)
        ui.SetText(verb + p->ProjectFileName() + " \"" + (d.variant ? kiv_name(d.variant) : "") + "\"" + accel);
    return true;
}

// True means that the command is used up, even if it did nothing; false leaves it to others.
bool CTAVEditView::OnCommand(int id) {
    CTAVApp *a = App();
    if (!a) return false;
    // With the focus in the Find Text box, Paste is the box's.
    if (id == ID_EDIT_PASTE && a->main_frame.find_box.has_focus) return false;
    const bool read_only = doc().read_only_flag;
    switch (id) {
    case ID_EDIT_CUT:
        // The command can arrive without the menu's state being asked, so the flag is tested here
        // as well, because the control's ReplaceSel does not test it.
        if (read_only) return true;
        Copy();
        control_->ReplaceSel(u"");
        OnEditChange();
        return true;
    case ID_EDIT_COPY: Copy(); return true;
    case ID_EDIT_PASTE:
        if (read_only) return true;
        control_->ReplaceSel(ToText(a->ui.ClipboardText()));
        OnEditChange();
        return true;
    case ID_EDIT_CLEAR:
        if (read_only) return true;
        control_->ReplaceSel(u"");
        OnEditChange();
        return true;
    case ID_EDIT_UNDO:
        control_->Undo();
        // Undo counts as a change too, including one that brings back the loaded text.
        OnEditChange();
        return true;
    case ID_EDIT_REDO: return true;
    case ID_EDIT_SELECT_ALL: control_->SetSel(0, int64_t(control_->Text().size())); return true;
    case ID_EDIT_FIND: OnEditFindReplace(true); return true;
    case ID_EDIT_REPLACE: OnEditFindReplace(false); return true;
    case ID_EDIT_REPEAT: OnFindAgain(); return true;
    case ID_GOTO: OnGoToLine(); return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW: control_->Print(id == ID_FILE_PRINT_PREVIEW); return true;
    case ID_HELP:
    case ID_CONTEXT_HELP: a->HelpContext(11); return true;
    }
    CKIVProjectDoc *p = Project();
    CTAVDoc &d = doc();
    if (!IsProjectCommand(id)) return false;
    // A build command without a project ends here and is not offered elsewhere.
    if (!p) return true;
    switch (id) {
    case ID_NEXT_ERROR: p->ShowMessageSource(2); break;
    case ID_PREV_ERROR: p->ShowMessageSource(3); break;
    case ID_PROJECT_BUILD_STEP:
        // The commands that build or run test Building() themselves and do nothing during a build.
        // They act on the variant the file is linked under, except the choice of variants, which
        // is the project's own.
        if (!p->Building()) p->PerformBuildStep(d.path, d.file_entry, d.variant);
        break;
    case ID_BUILD:
        if (!p->Building()) p->BuildSelection(d.variant);
        break;
    case ID_FORCE_BUILD:
        if (!p->Building()) p->ForceBuild(d.variant);
        break;
    case ID_BUILD_VARIANTS:
        if (!p->Building()) p->OnBuildVariantsCommand();
        break;
    case ID_STOP_BUILD:
        if (p->build_running) p->StopBuild();
        break;
    case ID_EXECUTE:
        if (!p->Building()) p->Execute(d.variant);
        break;
    case ID_DEBUG:
        if (!p->Building()) p->Debug(d.variant);
        break;
    case ID_EDIT_VARIABLES: {
        CProjectVariablesDlg dlg(*a);
        dlg.Setup("Edit Variables for " + GetFileNameAndExt(d.path), 4, d.file_entry, p);
        a->ui.RunDialog(dlg);
        // Runs whatever the dialog's result, so the project's views are updated after a cancel
        // too.
        p->UpdateAllViews(0);
        break;
    }
    }
    return true;
}

}  // namespace zel::tav
