/*
 * Turns engine messages into rows of the build log and lets the user walk, search, copy and print
 * them. A message is copied into an item, formatted to one line and counted on the engine's
 * thread; the line is then wrapped and appended on the window's thread, through the document's
 * channel if a threaded build is running. A message can fill several rows, which share its item
 * and are numbered by row_index from 0, and selection and navigation rely on that numbering. The
 * focused row is the shared starting point for navigation and searching, and hold decides whether
 * new rows scroll the view.
 */
#include "projman/core/build_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/help.h"
#include "projman/core/app.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"

namespace zel::tav {

using namespace gui;

namespace {

// Indexed by severity and padded to 14 characters, so that what follows the label starts in the
// same column for severities 1 to 5.
const char *const kLabels[6] = {
    "", "Information:  ", "Warning:      ", "Error:        ", "Serious Error:", "Fatal Error:  "};

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for the negative values that bytes above 127 have
    // where char is signed.
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Most characters are above the blank: one comparison decides for them.
inline bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n'); }

}  // namespace

// Takes copies of the strings, with null read as empty, because the item outlives the callback and
// may travel to another thread.
CBuildLogItem CBuildLogItem::From(const kiv_message &m) {
    CBuildLogItem r;
    r.tool = m.tool ? m.tool : "";
    r.file = m.file ? m.file : "";
    r.text = m.text ? m.text : "";
    r.severity = m.severity;
    r.column = m.column;
    r.line = m.line;
    r.reserved = m.reserved;
    return r;
}

const char *SeverityLabel(unsigned severity) { return severity <= 5 ? kLabels[severity] : ""; }
// Severities 1 to 5 map to images 0 to 4. Severity 0 and unknown values get -1, a row without an
// icon.
int SeverityImage(unsigned severity) { return severity >= 1 && severity <= 5 ? int(severity) - 1 : -1; }

// Length in bytes of the UTF-8 character at i, which must lie inside s. A broken or truncated
// sequence counts as 1, so a caller that steps by the result advances through bad text too. C3 A9
// gives 2; C3 at the end of the string gives 1.
size_t CharLength(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n <= 1 || i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 1;
    // Overlong forms and surrogates are no characters: each byte stands alone.
    uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    // The bytes C0 80 decode to 0, which fits in one byte, so the two-byte form is refused. The
    // same holds for longer forms below their range, for values beyond 10FFFF and for D800 to
    // DFFF.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 1;
    return n;
}

int FixedWidthMeasurer::Width(std::string_view text) {
    size_t chars = 0, i = 0;
    const size_t n = text.size();
    // Eight ASCII bytes at a time, then character by character.
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            // A byte outside ASCII has its top bit set. If none of the eight has, they are eight
            // characters; memcpy reads them without needing an aligned address.
            if (!(w & 0x8080808080808080ull)) {
                i += 8;
                chars += 8;
                continue;
            }
        }
        i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : CharLength(text, i);
        ++chars;
    }
    return int(chars) * cw;
}

std::string FormatMessageLine(const CBuildLogItem &m) {
    std::string out;
    out.reserve(m.tool.size() + m.file.size() + m.text.size() + 48);
    out += SeverityLabel(m.severity);
    auto piece = [&](const std::string &head, const char *before, const char *after) {
        // A piece ends at its first line feed.
        std::string whole = before + head + after;
        size_t lf = whole.find('\n');
        // Without a line feed lf is npos, and the whole piece is appended.
        out.append(whole, 0, lf);
    };
    if (!m.tool.empty()) piece(m.tool, "", "...");
    if (!m.file.empty()) piece(m.file, "\"", "\"; ");
    if (m.line != -1) out += "line " + std::to_string(m.line);
    if (m.column != 0xFFFF) out += "." + std::to_string(unsigned(m.column));
    if (m.reserved != -1) out += "." + std::to_string(m.reserved);
    // A message that has nothing but its text gets no leading blank, so the lines from AddLogText
    // appear unchanged.
    if (!out.empty()) out += ' ';
    // Tab stops lie every four bytes from here, the start of the text, not from the start of the
    // line. "ab" and a tab become "ab" and two blanks; a tab after "abcd" adds four.
    const size_t start = out.size();
    if (m.text.find_first_of("\t\n") == std::string::npos) {
        out += m.text;
    } else {
        for (char c : m.text) {
            if (c == '\n') c = ' ';
            if (c == '\t') {
                out += ' ';
                while ((out.size() - start) % 4) out += ' ';
            } else {
                out += c;
            }
        }
    }
    return out;
}

int LogColumnWidth(ITextMeasurer &m) {
    static const std::string xs(96, 'x');
    // At least the width of the icon and 96 letters, so a narrow pane scrolls sideways and does
    // not break messages into slivers.
    return std::max(m.ClientWidth(), m.IconWidth() + m.Width(xs));
}

// Breaks a line into rows for a column of width S that also holds an icon of width Q. With one
// unit per character, Q = 2, S = 20 and severity 0, "aaaa bbbb cccc dddd" gives "aaaa bbbb cccc"
// with one trailing blank, then "dddd" behind eight blanks. Before dddd the first row would reach
// 2 + 15 + 4 + 3 = 24.
std::vector<WrappedRow> WrapMessageLine(const std::string &line, unsigned severity, ITextMeasurer &m, int S,
                                        const std::atomic<int> *stop) {
    std::vector<WrappedRow> out;
    if (line.empty()) return out;
    const int Q = m.IconWidth();
    const int w3 = m.Width("XXX"), w2 = m.Width("XX");
    // Blanks are measured one by one, as the widths add up.
    const int w_sp = m.Width(" "), w_tab = m.Width("\t"), w_lf = m.Width("\n");
    auto blank_width = [&](std::string_view b) {
        int w = 0;
        for (char c : b) w += c == ' ' ? w_sp : c == '\t' ? w_tab : w_lf;
        return w;
    };
    out.reserve(4);
    std::string_view all(line);
    size_t pos = 0;  // the rest starts here
    std::string indent;
    int w_indent = 0;
    if (Q + m.Width(all) + w3 <= S) {
        size_t end = line.find_last_not_of(' ');
        end = end == std::string::npos ? 0 : end + 1;
        out.push_back({line.substr(0, end), line.substr(end)});
    } else {
        while (pos < all.size()) {
            // After a stop request a very long message is cut short, but its first six rows still
            // appear. A null stop means no such limit.
            if (out.size() >= 6 && stop && *stop) break;
            std::string row;
            row.reserve(all.size() - pos < 256 ? all.size() - pos : 256);
            int w_row = 0;
            for (;;) {
                size_t b = pos;
                while (b < all.size() && is_blank(all[b])) ++b;
                size_t e = b;
                while (e < all.size() && !is_blank(all[e])) ++e;
                // B is the run of blanks before the next word and w the word itself, which is
                // empty when only blanks remain.
                std::string_view B = all.substr(pos, b - pos), w = all.substr(b, e - b);
                if (w.empty()) {
                    row += B;
                    pos = all.size();
                    break;
                }
                int w_w = m.Width(w);
                // Tests the word as if it stood alone on a row. If even that fails, moving it to
                // the next row would not help.
                if (Q + w3 + w_indent + w_w >= S) {
                    // A word wider than any row is cut between characters.
                    while (pos < all.size()) {
                        size_t n = CharLength(all, pos);
                        int w_c = m.Width(all.substr(pos, n));
                        // The first character is taken whatever its width. Without the test for an
                        // empty row, a very narrow column would leave pos unmoved and the outer
                        // loop would not end.
                        if (Q + w3 + w_indent + w_row + w_c >= S && !row.empty()) break;
                        row.append(all.substr(pos, n));
                        w_row += w_c;
                        pos += n;
                    }
                    break;
                }
                int w_B = blank_width(B);
                if (Q + w_indent + w_row + w_B + w_w + w3 >= S) {
                    // Blanks that open a row do not fit it: they are dropped.
                    if (row.empty()) {
                        // The retry has no blanks left to measure, and the word alone has already
                        // passed the test above, so it fits now and the loop moves on.
                        pos = b;
                        continue;
                    }
                    break;
                }
                row.append(B).append(w);
                w_row += w_B + w_w;
                pos = e;
                size_t f = pos;
                while (f < all.size() && is_blank(all[f])) ++f;
                int w_f = blank_width(all.substr(pos, f - pos));
                int x = w_indent + w_row + w_f + w2;
                // Blanks behind a word are taken with it if they fit. If they fit only without the
                // icon's width, pos stays before them and the next pass weighs them together with
                // the next word.
                if (Q + x < S) {
                    row.append(all.substr(pos, f - pos));
                    w_row += w_f;
                    pos = f;
                }
                if (x >= S || pos >= all.size()) break;
            }
            size_t end = row.find_last_not_of(' ');
            end = end == std::string::npos ? 0 : end + 1;
            if (end == 0 && !out.empty()) {
                // Blanks left over at the end of the line make no row of
                // their own: they stay with the row before.
                out.back().trailing_blanks += row;
                continue;
            }
            WrappedRow made;
            // Blanks at the row's end are kept apart from the visible text instead of being thrown
            // away.
            made.trailing_blanks.assign(row, end, std::string::npos);
            row.resize(end);
            made.text = indent.empty() ? std::move(row) : indent + row;
            out.push_back(std::move(made));
            if (indent.empty()) {
                // Set after the first row is made, so that row starts at the edge and later ones
                // are indented. The 15 blanks reach just past the 14-character label; unlabelled
                // lines use 8.
                indent.assign(severity != 0 ? 15 : 8, ' ');
                w_indent = m.Width(indent);
            }
        }
    }
    return out;
}

// --- the view ----------------------------------------------------------------

CBuildLogView::CBuildLogView(CKIVProjectDoc &doc) : CView(doc) {}

CBuildLogView::~CBuildLogView() = default;

CKIVProjectDoc *CBuildLogView::Doc() const { return static_cast<CKIVProjectDoc *>(document); }

void CBuildLogView::OnInitialUpdate() {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    if (!a) return;
    FontChoice f;
    // A font saved in the profile wins; otherwise the defaults below apply until ChangeFont saves
    // one.
    if (LoadFontSetting(a->profile, "BuildLog Settings", "Font", f, a->ui.PixelsPerInch())) {
        font = f;
    } else {
        // The system's fixed font, one unit taller than its height.
        font = FontChoice{};
        font.face = "";
        font.height = kDefaultFontHeight;
        font.pitch_and_family = 0x31;  // fixed pitch, modern family
    }
    if (host) host->ApplyFont();
}

void CBuildLogView::OnUpdate(CView *, int hint) {
    // Hint 1 empties the log. The hint 0 that DoBuild sends after a build leaves the rows
    // standing.
    if (hint == 1) ClearMessages();
}

// Called by AddMessage before the row is handed over, so during a threaded build the counts can
// run ahead of what the list shows. Severities 3, 4 and 5 count alike as errors; 0 and 1 are not
// counted.
void CBuildLogView::CountMessage(unsigned severity) {
    if (severity == 2) ++warnings;
    else if (severity >= 3 && severity <= 5) ++errors;
    if (int(severity) >= threshold)
        if (CKIVProjectDoc *d = Doc()) d->error_navigation = 1;
}

// The sink's entry, on the engine's thread. Formatting is done here, while wrapping waits for the
// window's thread because it measures with the view's measurer. The result tells the engine
// whether a stop was requested.
int CBuildLogView::AddMessage(const kiv_message *message) {
    CKIVProjectDoc *d = Doc();
    if (!d || !message) return 0;
    CBuildLogItem item = CBuildLogItem::From(*message);
    std::string line = FormatMessageLine(item);
    CountMessage(item.severity);
    if (!line.empty()) {
        if (CBuildChannel *c = d->channel) {
            // Item and line move into the closure, so nothing in it depends on the engine's
            // message once this function returns.
            c->Post([this, item = std::move(item), line = std::move(line)] { AppendFormatted(item, line); });
        } else {
            AppendFormatted(item, line);
        }
    }
    return d->stop_requested;
}

int CBuildLogView::PollStop() {
    CKIVProjectDoc *d = Doc();
    return d ? d->PollBuildStop() : 0;
}

// Belongs on the window's thread, since it measures, changes rows and calls the host.
void CBuildLogView::AppendFormatted(const CBuildLogItem &item, const std::string &line) {
    CKIVProjectDoc *d = Doc();
    if (!d || line.empty()) return;
    ITextMeasurer &m = Measurer();
    int S = LogColumnWidth(m);
    if (host) host->SetColumnWidth(S);
    std::vector<WrappedRow> made = WrapMessageLine(line, item.severity, m, S, &d->stop_requested);
    int first = int(rows.size());
    for (size_t i = 0; i < made.size(); ++i) {
        Row r;
        r.text = std::move(made[i].text);
        // The icon marks the first row of a message; continuation rows have none.
        r.image = i == 0 ? SeverityImage(item.severity) : -1;
        r.item = item;
        r.item.row_index = int32_t(i);
        r.item.trailing_blanks = std::move(made[i].trailing_blanks);
        rows.push_back(std::move(r));
    }
    if (made.empty()) return;
    if (host) {
        host->RowsAppended(first, int(made.size()));
        // New rows scroll into view unless the user has moved away or picked a message, which sets
        // hold.
        if (!hold) host->EnsureVisible(int(rows.size()) - 1);
    }
}

void CBuildLogView::ClearMessages() {
    rows.clear();
    focused = clicked = -1;
    // Lets the next build's rows scroll into view again.
    hold = 0;
    ResetMessageCounts();
    if (host) host->RowsCleared();
}

// Selects all rows of the message that row r belongs to, and gives r the focus. With row_index
// values 0, 1, 2, 0 and r = 2 it walks back to the first row, selects three and stops at the
// fourth. Earlier selections stay, so callers clear them first.
void CBuildLogView::HighlightMessage(int r) {
    if (r < 0 || r >= int(rows.size())) return;
    int first = r;
    while (first > 0 && rows[first].item.row_index != 0) --first;
    rows[first].selected = true;
    for (int i = first + 1; i < int(rows.size()) && rows[i].item.row_index == rows[i - 1].item.row_index + 1; ++i)
        rows[i].selected = true;
    rows[r].selected = true;
    focused = r;
    if (host) {
        host->EnsureVisible(r);
        host->StatesChanged();
    }
}

// Kind 1 takes the focused row, 2 the next message at or above the threshold, other values the
// previous one. The search goes round the ends of the list. The result points into rows and is
// valid until they change.
const CBuildLogItem *CBuildLogView::SelectMessage(int kind) {
    if (rows.empty()) return nullptr;
    const int n = int(rows.size());
    int start = focused;
    for (Row &r : rows) r.selected = false;
    int found = -1;
    if (kind == 1) {
        found = start;
    } else {
        int i = start;
        for (int visited = 0; visited < n; ++visited) {
            // With nothing focused start is -1: forward begins at row 0, backward at the last row.
            i = kind == 2 ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
            if (i == start) {
                // A full circle found no other message, so the current one is offered again; the
                // last line still refuses it if it is below the threshold.
                found = start;
                break;
            }
            // A message's continuation rows are the same message, not the next.
            if (rows[i].item.severity >= threshold && rows[i].item.row_index == 0) {
                found = i;
                break;
            }
        }
    }
    if (host) host->StatesChanged();
    if (found < 0) return nullptr;
    hold = 1;
    HighlightMessage(found);
    const CBuildLogItem &item = rows[found].item;
    return item.severity >= threshold || kind == 1 ? &item : nullptr;
}

void CBuildLogView::OnRowPressed(int row) {
    if (row == -1) return;  // below the last row
    if (row < 0 || row >= int(rows.size())) {
        // Forgets the earlier click, so that OpenClickedMessage does nothing afterwards.
        clicked = -1;
        return;
    }
    clicked = row;
    for (Row &r : rows) r.selected = false;
    HighlightMessage(row);
}

void CBuildLogView::OpenClickedMessage() {
    if (clicked < 0 || clicked >= int(rows.size())) return;
    rows[clicked].selected = true;
    // The focus has to be set before ShowMessageSource(1), which asks SelectMessage for the
    // focused row.
    focused = clicked;
    if (host) {
        host->EnsureVisible(clicked);
        host->StatesChanged();
    }
    if (CKIVProjectDoc *d = Doc()) d->ShowMessageSource(1);
}

void CBuildLogView::OnEnter() {
    clicked = focused;
    OpenClickedMessage();
}

// Scrolling keeps the view from following new rows, except for downward steps and the end of a
// scroll, which leave hold as it is.
void CBuildLogView::OnVScroll(int action, int position) {
    int page = host ? host->RowsPerPage() : 10;
    switch (action) {
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
    case SB_ENDSCROLL: return;
    case SB_THUMBPOSITION: {
        int n = int(rows.size());
        // Dropping the thumb near the end toggles hold. With 10 rows a page and 100 rows, that
        // means position 79 or later; lists shorter than 21 rows are left alone.
        if (n >= 2 * page + 1 && position >= n - 2 * page - 1) hold = !hold;
        return;
    }
    default: hold = 1; return;
    }
}

// Joins the selected rows, or the whole log when none is selected, with CR LF between rows and
// none after the last. Trailing blanks split off by the wrapping are not included.
std::string CBuildLogView::GetLogText() const {
    bool any = std::any_of(rows.begin(), rows.end(), [](const Row &r) { return r.selected; });
    std::string out;
    bool first = true;
    for (const Row &r : rows) {
        if (any && !r.selected) continue;
        if (!first) out += "\r\n";
        out += r.text;
        first = false;
    }
    return out;
}

void CBuildLogView::Copy() {
    if (CKIVProjectDoc *d = Doc(); d && d->app()) d->app()->ui.SetClipboardText(GetLogText());
}

void CBuildLogView::SelectAll() {
    for (Row &r : rows) r.selected = true;
    // Every row takes the focus in turn: the last one keeps it as the list
    // gives it, the first.
    focused = rows.empty() ? -1 : 0;
    if (host) host->StatesChanged();
}

// Searches row by row from the one next to the focus, so repeated calls step from hit to hit. With
// wrap the starting row is tried last; without it the search ends at the edge of the list. A hit
// becomes the only selected row and takes the focus.
const CBuildLogItem *CBuildLogView::FindRow(const std::string &text, bool down, bool match_case, bool wrap) {
    if (rows.empty()) return nullptr;
    if (focused < 0) HighlightMessage(0);
    const int n = int(rows.size());
    int start = focused, i = start;
    std::string needle = match_case ? text : lower(text);
    for (;;) {
        int next = down ? i + 1 : i - 1;
        if (next >= n || next < 0) {
            if (!wrap) return nullptr;
            next = down ? 0 : n - 1;
        }
        i = next;
        const std::string &hay = rows[i].text;
        if ((match_case ? hay : lower(hay)).find(needle) != std::string::npos) {
            hold = 1;
            for (Row &r : rows) r.selected = false;
            rows[i].selected = true;
            focused = i;
            if (host) {
                host->EnsureVisible(i);
                host->StatesChanged();
            }
            return &rows[i].item;
        }
        if (i == start) return nullptr;
    }
}

void CBuildLogView::ShowNotFound(const std::string &text, bool down, bool match_case) {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    if (!a) return;
    std::string t = "Cannot find '" + text + "'" + "\n(searching " + (down ? "down" : "up") +
                    (match_case ? ", matching case)" : ")");
    a->ui.SetStatusText(t);
    a->ui.MessageBox(t, "ZEL Project Manager", MB_OK);
}

bool CBuildLogView::FindInLog() {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    if (!a) return false;
    CFindComboBox &box = a->main_frame.find_box;
    if (FindRow(box.find_text, box.search_down, box.match_case, true)) return true;
    ShowNotFound(box.find_text, box.search_down, box.match_case);
    return false;
}

// Returns true even without a hit, because ShowNotFound has then already told the user.
bool CBuildLogView::SearchFromBox(const std::string &text, bool down, bool match_case) {
    if (FindRow(text, down, match_case, true)) return true;
    ShowNotFound(text, down, match_case);
    return true;
}

void CBuildLogView::OpenFindDialog() {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    if (!a) return;
    CFindComboBox &box = a->main_frame.find_box;
    // The find box and its dialog belong to the main frame and are shared, so a dialog that is
    // still open is closed before this view binds a new one to itself.
    if (box.find_dialog && host) host->CloseFindDialog();
    std::string start = GetLogText();
    if (start.empty()) start = box.find_text;
    FindReplaceDialog &dlg = box.OpenDialog(true);
    dlg.set_text(FindReplaceDialog::IDC_FIND_WHAT, start);
    dlg.on_action = [this](FindReplaceDialog::Action act) { FindDialogAction(act); };
    box.find_only = true;
    if (host) host->ShowFindDialog(dlg);
}

void CBuildLogView::FindDialogAction(FindReplaceDialog::Action act) {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    if (!a) return;
    CFindComboBox &box = a->main_frame.find_box;
    // An action can arrive after the dialog has gone; there is nothing to read from then.
    if (!box.find_dialog) return;
    if (act == FindReplaceDialog::Action::Terminate) {
        if (host) host->CloseFindDialog();
        return;
    }
    FindReplaceDialog &dlg = *box.find_dialog;
    box.AddToHistory(dlg.find_text());
    if (act == FindReplaceDialog::Action::FindNext) {
        // The dialog's choices are stored in the shared box first, since FindInLog reads them
        // there. Repeating the search later uses the same values.
        box.find_text = dlg.find_text();
        box.search_down = dlg.search_down();
        box.match_case = dlg.match_case();
        FindInLog();
    }
}

void CBuildLogView::ChangeFont(int step) {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    if (!a) return;
    FontChoice f = font;
    // A height of 0 gives no base for a step, so ten points are assumed: at 96 pixels per inch
    // that is -13, negative for a character height.
    if (f.height == 0) f.height = -MulDiv(10, a->ui.PixelsPerInch(), 72);
    // If the change is refused or cancelled, neither the view nor the profile is touched.
    if (!font_range.ChangeFont(f, step, a->ui)) return;
    font = f;
    if (host) host->ApplyFont();
    SaveFontSetting(a->profile, "BuildLog Settings", "Font", font, a->ui.PixelsPerInch());
}

void CBuildLogView::OnContextCommand(int id) {
    switch (id) {
    case ID_CHOOSE_FONT: ChangeFont(0); break;
    case ID_SMALLER_FONT: ChangeFont(-1); break;
    case ID_LARGER_FONT: ChangeFont(1); break;
    default: break;
    }
}

// True means this view has settled the command's state; false leaves the command to others.
bool CBuildLogView::OnUpdate(CmdUI &ui) {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    switch (ui.id) {
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW: ui.enabled = !rows.empty(); return true;
    case ID_EDIT_COPY:
    case ID_EDIT_FIND:
    case ID_EDIT_SELECT_ALL: ui.enabled = true; return true;
    case ID_EDIT_REPEAT: ui.enabled = !rows.empty() && a && !a->main_frame.find_box.find_text.empty(); return true;
    }
    return false;
}

bool CBuildLogView::OnCommand(int id) {
    CTAVApp *a = Doc() ? Doc()->app() : nullptr;
    switch (id) {
    case ID_EDIT_COPY: Copy(); return true;
    case ID_EDIT_FIND: OpenFindDialog(); return true;
    case ID_EDIT_REPEAT: FindInLog(); return true;
    case ID_EDIT_SELECT_ALL: SelectAll(); return true;
    case ID_HELP:
        if (a) a->HelpContext(HELP_CONTEXT_LOG);
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
        // The command counts as handled even though an empty log prints nothing.
        if (rows.empty()) return true;
        // The pane is shown first, so the rows have a window.
        if (auto *frame = a ? dynamic_cast<CProjectMDIChildWnd *>(a->main_frame.ActiveChild()) : nullptr;
            frame && !frame->IsBuildLogShown())
            frame->ShowBuildLog();
        if (host) host->Print(id == ID_FILE_PRINT_PREVIEW);
        else if (a) a->NotImplemented("Printing without a window");
        return true;
    }
    return false;
}

void CBuildLogView::OnBeginPrinting() {
    // Removed so the row does not print as selected; OnEndPrinting puts the mark back. The time is
    // taken once here, so the pages of one print carry the same stamp.
    if (focused >= 0 && size_t(focused) < rows.size()) rows[size_t(focused)].selected = false;
    char buf[64];
    std::time_t now = std::time(nullptr);
    std::strftime(buf, sizeof buf, "%c", std::localtime(&now));
    print_time = buf;
}

void CBuildLogView::OnEndPrinting() {
    if (focused >= 0 && size_t(focused) < rows.size()) rows[size_t(focused)].selected = true;
    if (host) host->StatesChanged();
}

std::string CBuildLogView::PageHeader(int page) const {
    const CKIVProjectDoc *d = Doc();
    char buf[1024];
    // A title too long for the buffer is cut off by snprintf, and the text stays terminated.
    std::snprintf(buf, sizeof buf, "Build Log for %s   Page %d  %s", d ? d->title.c_str() : "", page,
                  print_time.c_str());
    return buf;
}

}  // namespace zel::tav
