/*
 * Connects the display commands to the main frame and carries them out on the active window's
 * view. The DisplayFormats constructor fills the frame's handler map and command table; each
 * handler then looks up the active view afresh, so nothing is held between commands. Format
 * changes go through the window layer, whose non-zero codes are shown in an error box, while texts
 * meant to last are put in the settings by window kind. The default formats dialog works on
 * debugger variables instead: it reads them on opening, sets one on each accepted edit and writes
 * the saved texts back on Cancel.
 */
#include "ruk/core/display_formats.h"

#include <cstdio>

#include "dbg/image/type_records.h"
#include "dbg/run/value_print.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/command_table.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

// Row::type is an index into this table, so the table's order is also the order of the rows in the
// dialog.
const std::array<DefaultFormatType, 7> kDefaultFormatTypes = {{
    {"$int_format", "Signed Integer", BaseType_Int},
    {"$uint_format", "Unsigned Integer", BaseType_UnsignedInt},
    {"$sbyte_format", "Signed Byte", BaseType_SignedChar},
    {"$ubyte_format", "Unsigned Byte", BaseType_Char},
    {"$string_format", "String", BaseType_String},
    {"$float_format", "Float", BaseType_Float},
    {"$complex_format", "Complex", BaseType_Complex},
}};

// --- the default formats dialog ----------------------------------------------------

CDefaultFormatsDlg::CDefaultFormatsDlg(CVantorApp &app) : gui::DialogModel(IDD, "Change Default Formats"), app_(app) {
    gui::DialogControl &list = add(IDC_LIST, gui::ControlKind::List, "");
    list.single = true;
    add(gui::IDOK, gui::ControlKind::DefaultButton, "OK");
    add(gui::IDCANCEL, gui::ControlKind::Button, "Cancel");
}

void CDefaultFormatsDlg::OnInit() {
    rows.clear();
    for (size_t i = 0; i < kDefaultFormatTypes.size(); ++i) {
        char value[256] = {};
        int code = 0;
        GuardedCall(app_.ui, "Vnt_GetVariable", __FILE__, __LINE__,
                    [&] { code = Vnt_GetVariable(kDefaultFormatTypes[i].variable, value); });
        // A variable that cannot be read gets no row, so a row's position may differ from its
        // table index. If only "$sbyte_format" failed, row 2 would have type 3. Code that starts
        // from a row must go through Row::type.
        if (code != 0) continue;
        value[sizeof value - 1] = 0;
        // The value is printed as a string, quoted, escaped and in the string
        // format itself: the toolbox's own text is the format as it was set.
        std::string text = value;
        // Drops the first and last characters, the quotes: a four-character "%d" with its quotes
        // becomes %d. A value shorter than two characters becomes empty. The result stands only
        // when the toolbox has no text of its own for the type.
        text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
        if (ProcessorState *state = Vnt_ToolboxState())
            if (const char *kept = Dbg_FormatForType(state, kDefaultFormatTypes[i].base)) text = kept;
        // The current and saved texts start out equal. ApplyEdit changes only the first, which
        // leaves the second for Cancel.
        rows.push_back({int(i), text, text});
    }
    ShowRows();
}

void CDefaultFormatsDlg::ShowRows() {
    gui::DialogControl *list = control(IDC_LIST);
    list->items.clear();
    for (const Row &r : rows) list->items.push_back(std::string(kDefaultFormatTypes[size_t(r.type)].name) + "\t" + r.format);
    // Keeps one selection flag for each item. Resizing preserves the flags already there, so the
    // refresh after an edit does not lose the selected row.
    list->selected.resize(rows.size());
}

// The row's text changes only after the debugger has accepted the new one, so the list keeps
// showing the format in force.
bool CDefaultFormatsDlg::ApplyEdit(size_t row, const std::string &text) {
    if (row >= rows.size()) return false;
    int code = 0;
    GuardedCall(app_.ui, "Vnt_SetVariable", __FILE__, __LINE__,
                [&] { code = Vnt_SetVariable(kDefaultFormatTypes[size_t(rows[row].type)].variable, text.c_str()); });
    if (code != 0) {
        app_.front_end.ReportWindowLayerError(code, "Debugger Error");
        return false;
    }
    rows[row].format = text;
    ShowRows();
    return true;
}

void CDefaultFormatsDlg::OnDoubleClick(int id) {
    if (id != IDC_LIST) return;
    int row = selected_row(IDC_LIST);
    if (row < 0 || size_t(row) >= rows.size() || !edit_in_place) return;
    // The editor works on a copy, so an abandoned edit leaves the row as it was.
    std::string text = rows[size_t(row)].format;
    if (!edit_in_place(size_t(row), text)) return;
    ApplyEdit(size_t(row), text);
}

// OK needs no work of its own, since accepted edits are already in force. Cancel writes back every
// row, edited or not, before the base class handles the button.
void CDefaultFormatsDlg::OnButton(int id) {
    if (id == gui::IDCANCEL) {
        // Each restore is reported on its own; the others still go back.
        for (const Row &r : rows) {
            int code = 0;
            GuardedCall(app_.ui, "Vnt_SetVariable", __FILE__, __LINE__,
                        [&] { code = Vnt_SetVariable(kDefaultFormatTypes[size_t(r.type)].variable, r.saved.c_str()); });
            if (code != 0) app_.front_end.ReportWindowLayerError(code, "Debugger Error");
        }
    }
    gui::DialogModel::OnButton(id);
}

// Text that fits is returned whole. At 10 pixels a character, a width of 100 and an allowance of
// 10 leave room for 90, so "ABCDEFGHIJ" (100) is cut to "ABCDEF..." (90). When even the dots are
// too wide, they are still returned alone.
std::string CDefaultFormatsDlg::FitText(const std::string &text, int width, int allowance,
                                        const std::function<int(const std::string &)> &measure) {
    const int room = width - allowance;
    if (measure(text) <= room) return text;
    std::string cut = text;
    while (!cut.empty() && measure(cut + "...") > room) cut.pop_back();
    return cut + "...";
}

// --- the commands ------------------------------------------------------------------

DisplayFormats::DisplayFormats(CMainFrame &frame) : frame_(frame) {
    CommandTable &t = frame_.commands;
    auto &h = frame_.handlers;
    h[ID_CHANGE_LINE_FORMAT] = [this](int) { ChangeFormat(false); };
    h[ID_CHANGE_DISPLAY_FORMAT] = [this](int) { ChangeFormat(true); };
    h[ID_SORT_SYMBOLS_BY_NAME] = [this](int) { SortSymbols(); };
    h[ID_CHANGE_DEFAULT_DISPLAY_FORMATS] = [this](int) { DefaultFormats(); };
    h[ID_CHANGE_TEXT_FONT] = [this](int) { ChangeTextFont(); };
    // The handler is looked up when the command runs, not when it is added, so a handler replaced
    // later in the map is the one called. An id without a handler does nothing.
    auto run = [this](int id) {
        auto it = frame_.handlers.find(id);
        if (it != frame_.handlers.end()) it->second(id);
    };
    // The mode is added to the first id of each group, so the three ids of a group must stay
    // consecutive and in mode order.
    for (int mode = 0; mode < 3; ++mode) {
        h[ID_LONG_HEX_FORMAT + mode] = [this, mode](int) { MemoryFormat(mode); };
        t.Add(CommandEntry(
            ID_LONG_HEX_FORMAT + mode, run, [this] { return MemoryFormatEnabled(); },
            [this, mode] { return MemoryFormatChecked(mode); }));
        h[ID_MIXED_ZEL_QUILL + mode] = [this, mode](int) { DisassemblyMode(mode); };
        t.Add(CommandEntry(
            ID_MIXED_ZEL_QUILL + mode, run, [this] { return DisassemblyModeEnabled(); },
            [this, mode] { return DisassemblyModeChecked(mode); }));
    }
    // The menu offers the other order of the symbols.
    t.Add(CommandEntry(ID_SORT_SYMBOLS_BY_NAME, run, {}, {}, [this]() -> std::optional<std::string> {
        return frame_.sort_symbols_by_name ? "S&ort Symbols by Address" : "S&ort Symbols by Name";
    }));
}

LineView *DisplayFormats::ActiveView() const {
    CMDIHelpWnd *w = frame_.active_window ? frame_.active_window() : nullptr;
    return w ? w->GetContentView() : nullptr;
}

void DisplayFormats::Report(int code) { frame_.app.front_end.ReportWindowLayerError(code, "Debugger Error"); }

// A kind outside the settings array is ignored, so callers can pass a record's kind unchecked.
void DisplayFormats::StoreKindFormat(int kind, const std::string &text) {
    if (kind >= 0 && kind < int(frame_.app.settings.kinds.size())) frame_.app.settings.kinds[size_t(kind)].text = text;
}

void DisplayFormats::ChangeFormat(bool whole_window) {
    LineView *view = ActiveView();
    VntWindow *record = view ? view->Record() : nullptr;
    if (!record) return;
    LineView &rv = view->RecordView();
    int32_t line = 0;
    if (!whole_window) {
        if (!rv.HasCurrentLine()) return;
        line = rv.LayerLine();
    }
    std::string text;
    if (!frame_.input_text ||
        !frame_.input_text("Display Format", "Enter 'printf' style formatting (e.g. '%x' for hex display):", text))
        return;
    int code = 0;
    // An empty text puts the default format back.
    if (!GuardedCall(frame_.app.ui, "Vnt_DisplayFormat", __FILE__, __LINE__, [&] {
            code = Vnt_DisplayFormat(record, line, text.empty() ? nullptr : text.c_str());
        }))
        return;
    if (code != 0) return Report(code);
    // The layer redraws the window itself.
    if (whole_window) StoreKindFormat(record->kind, text);
}

void DisplayFormats::SortSymbols() {
    LineView *view = ActiveView();
    VntWindow *record = view ? view->Record() : nullptr;
    if (!record) return;
    frame_.sort_symbols_by_name = !frame_.sort_symbols_by_name;
    char text[16];
    // For this command the layer's format text carries the sort order: "1" by name, "0" by
    // address. The same text is stored for the window's kind.
    std::snprintf(text, sizeof text, "%d", frame_.sort_symbols_by_name);
    int code = 0;
    GuardedCall(frame_.app.ui, "Vnt_DisplayFormat", __FILE__, __LINE__,
                [&] { code = Vnt_DisplayFormat(record, 0, text); });
    if (code != 0) Report(code);
    StoreKindFormat(record->kind, text);
    view->Repaint();
    view->RecordView().Refill();
}

bool DisplayFormats::MemoryFormatEnabled() const {
    LineView *v = ActiveView();
    return !frame_.app.busy && v && v->Record();
}

bool DisplayFormats::MemoryFormatChecked(int mode) const {
    LineView *v = ActiveView();
    return v && v->Record() && v->Record()->display_mode == mode;
}

void DisplayFormats::MemoryFormat(int mode) {
    LineView *v = ActiveView();
    if (!v || !v->Record()) return;
    v->Record()->display_mode = mode;
    v->RecordView().Refill();
}

// Only a right-hand view with a record qualifies. A disassembly window always does, an execution
// window only while it is not showing source.
LineView *DisplayFormats::DisassemblyPane() const {
    LineView *v = ActiveView();
    if (!v || v->role != ViewRole::Right || !v->Record()) return nullptr;
    const VntWindow *r = v->Record();
    if (r->kind == WT_Disass || (r->kind == WT_Execution && !v->Holder().shows_source)) return v;
    return nullptr;
}

bool DisplayFormats::DisassemblyModeEnabled() const { return !frame_.app.busy && DisassemblyPane() != nullptr; }

bool DisplayFormats::DisassemblyModeChecked(int mode) const {
    LineView *v = DisassemblyPane();
    return v && v->disassembly_mode == mode;
}

// Line numbers can change with the mode, so the current line is turned into an address before the
// switch and back into a line after it. Asking for the address after Vnt_FormatDisplay would look
// up the old line number in the new layout.
void DisplayFormats::DisassemblyMode(int mode) {
    LineView *pane = DisassemblyPane();
    if (!pane || frame_.app.busy) return;
    VntWindow *record = pane->Record();
    const int base = pane->Holder().page_base;
    const int32_t line = pane->current_line + base;
    uint32_t address = 0;
    int code = 0;
    GuardedCall(frame_.app.ui, "Vnt_AsmLineToAddr", __FILE__, __LINE__,
                [&] { code = Vnt_AsmLineToAddr(record, line + 1, &address); });
    // A line without an address keeps the mode, but the window is shown again.
    const bool has_address = code == 0;
    if (has_address) pane->disassembly_mode = mode;
    // This call overwrites code, which is why the outcome of the address lookup was saved in
    // has_address first.
    GuardedCall(frame_.app.ui, "Vnt_FormatDisplay", __FILE__, __LINE__,
                [&] { code = Vnt_FormatDisplay(record, line, 0, pane->disassembly_mode); });
    if (code != 0) return Report(code);
    if (!has_address) {
        pane->Refill();
        return;
    }
    int32_t new_line = 0;
    GuardedCall(frame_.app.ui, "Vnt_AsmAddrToLine", __FILE__, __LINE__,
                [&] { code = Vnt_AsmAddrToLine(record, address, &new_line); });
    if (code != 0) return Report(code);
    // The same instruction stays the current line.
    pane->current_line = new_line - base - 1;
    pane->document->SetCurrentLine(pane->current_line);
    pane->Refill();
}

void DisplayFormats::ChangeTextFont() {
    CVantorApp &app = frame_.app;
    std::optional<gui::FontChoice> chosen = app.ui.ChooseFont(app.settings.font);
    if (!chosen) return;
    // A font that cannot be made changes nothing: the views keep theirs.
    if (window.font_exists && !window.font_exists(*chosen)) {
        app.ui.MessageBox("The font \"" + chosen->face + "\" does not exist.", "Change Text Font",
                          gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return;
    }
    // Kept as the chooser gave it, every field, for the profile.
    app.settings.font = *chosen;
    app.ui.SetWaitCursor(true);
    if (window.apply_font) window.apply_font(*chosen);
    app.ui.SetWaitCursor(false);
    if (LineView *v = ActiveView()) {
        v->caret_enabled = 1;
        v->UpdateCaret();
    }
}

// The dialog lives on the stack, so whichever way it is run must be modal. The end code is not
// needed, because the dialog applies and restores the formats itself.
void DisplayFormats::DefaultFormats() {
    CDefaultFormatsDlg dlg(frame_.app);
    if (window.run_default_formats) window.run_default_formats(dlg);
    else frame_.app.ui.RunDialog(dlg);
}

}  // namespace zel::ruk
