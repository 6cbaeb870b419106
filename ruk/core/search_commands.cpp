/*
 * Carries out the menu commands that extend the source search path, move the active window to a
 * line or address, search it, and mix instructions into source. The constructor enters each
 * command in the frame's handler table under its command id. A command then finds the active view,
 * asks the user for a number or expression where it needs one, calls the window layer through the
 * replaceable functions in layer, and moves or refills the view. Goto and Find share the frame's
 * last_goto, so a line found by a search is the next one Goto offers. Layer calls run inside
 * GuardedCall, and nonzero codes go to Report.
 */
#include "ruk/core/search_commands.h"

#include <cstdio>

#include "gui/core/small_dialogs.h"
#include "platform/help.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/window_opening.h"
#include "ruk/core/window_search.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

namespace {

// Sixteen characters are enough for any value: "0x", at most eight digits and the closing zero.
// 0x8000 gives "0x8000", without padding.
std::string GotoHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The source line of the view's current line: the nearest source line
// at or above it when instructions are shown between the lines.
int32_t CurrentSourceLine(LineView &view) {
    LineView &rv = view.RecordView();
    if (!rv.HasCurrentLine()) return 0;
    // With instructions between the lines, a row's position no longer tells its source line, so
    // the number is taken from the name column.
    if (rv.Holder().interleave && rv.document->left) {
        const std::vector<std::string> &names = rv.document->left->lines;
        // Walks up from the current row to the first name made of digits alone. With the names
        // "12", "0x8000", "0x8004" and the last row current, the answer is 12.
        for (int i = rv.CurrentLineIndex(); i >= 0; --i) {
            if (size_t(i) >= names.size()) continue;
            const std::string &n = names[size_t(i)];
            const size_t digits = n.find_first_not_of("0123456789");
            if (!n.empty() && digits == std::string::npos) return int32_t(std::stol(n));
        }
        // 0 stands for no line: Find then leaves last_goto alone, while ToggleInterleaving passes
        // it on to the layer.
        return 0;
    }
    return rv.LayerLine();
}

}  // namespace

// The members may also be left unset. The commands then use kNotImplemented as the code, and an
// unset get_path counts as an empty list of directories.
SearchLayerCalls SearchLayerCalls::Layer() {
    SearchLayerCalls c;
    c.get_path = [](int32_t n) { return Vnt_GetPath(n); };
    c.add_path = [](const char *d) { return Vnt_AddPath(d); };
    c.source_line_to_object = [](VntWindow *r, int32_t line, int32_t *out) {
        return Vnt_SourceLineToObjectLine(r, line, out);
    };
    c.asm_addr_to_line = [](VntWindow *r, uint32_t address, int32_t *out) { return Vnt_AsmAddrToLine(r, address, out); };
    c.format_display = [](VntWindow *r, intptr_t a, intptr_t b, intptr_t c3) { return Vnt_FormatDisplay(r, a, b, c3); };
    return c;
}

// The handlers capture this, so the object must stay at its address for as long as the frame can
// call them.
SearchCommands::SearchCommands(CMainFrame &frame) : frame_(frame) {
    auto &h = frame_.handlers;
    h[ID_ADD_SEARCH_PATH] = [this](int) { AddSearchPath(); };
    h[ID_GOTO] = [this](int) { Goto(); };
    h[ID_FIND] = [this](int) { FindInWindow(0); };
    h[ID_FIND_REPEAT] = [this](int) { FindInWindow(1); };
    h[ID_TOGGLE_INTERLEAVING] = [this](int) { ToggleInterleaving(); };
}

// Null when the frame has no hook for the active window or no window is active; callers check
// before they use the view.
LineView *SearchCommands::ActiveView() const {
    CMDIHelpWnd *w = frame_.active_window ? frame_.active_window() : nullptr;
    return w ? w->GetContentView() : nullptr;
}

void SearchCommands::Report(int code) { frame_.app.front_end.ReportWindowLayerError(code, "Debugger Error"); }

// Trailing slashes are cut from a copy, so text changes only when a folder was chosen. "/src//"
// starts the browser at "/src", and a lone "/" is kept.
int SearchCommands::ChooseDirectory(std::string &text) {
    // The folder browser, started at the directory without its last '/'.
    std::string start = text;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    std::optional<std::string> chosen = frame_.app.ui.ChooseFolder("Choose Directory", start);
    if (!chosen || chosen->empty()) return 0;
    text = *chosen;
    return 1;
}

void SearchCommands::AddSearchPath() {
    CVantorApp &app = frame_.app;
    if (last_directory.empty()) last_directory = app.program_directory;
    if (!ChooseDirectory(last_directory)) return;
    // The layer counts its directories from 1, and a null or empty path ends the list. path is set
    // to null anew each round, so a call that ends without an answer also stops the loop.
    for (int32_t n = 1;; ++n) {
        const char *path = nullptr;
        GuardedCall(app.ui, "Vnt_GetPath", __FILE__, __LINE__,
                    [&] { path = layer.get_path ? layer.get_path(n) : nullptr; });
        if (!path || !*path) break;
        // Paths compare exactly here: letter case tells files apart.
        if (last_directory == path) return;
    }
    // Starts as a failure, so a call that ends without giving a code is reported and not taken for
    // success.
    int code = kNotImplemented;
    GuardedCall(app.ui, "Vnt_AddPath", __FILE__, __LINE__,
                [&] { code = layer.add_path ? layer.add_path(last_directory.c_str()) : kNotImplemented; });
    if (code != 0) Report(code);
}

bool SearchCommands::AskNumber(int &value, std::string &text, const std::string &prompt, const std::string &caption,
                               bool hex) {
    char shown[32];
    std::snprintf(shown, sizeof shown, hex ? "%#x" : "%d", value);
    text = shown;
    const bool ok = frame_.input_text
                        ? frame_.input_text(caption, prompt, text)
                        : gui::CLabelledInputDlg::AskText(frame_.app.ui, text, prompt, caption) == gui::IDOK;
    // The text typed decides the base; hex only shapes the value shown. "0x10" gives 16 and "10"
    // gives 10, even at an address prompt. Text that is no number, such as a symbol, leaves value
    // as it was, and the caller evaluates text itself.
    const bool has_hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
    unsigned u = 0;
    int d = 0;
    if (has_hex) {
        if (std::sscanf(text.c_str(), "%x", &u) == 1) value = int(u);
    } else if (std::sscanf(text.c_str(), "%d", &d) == 1) {
        value = d;
    }
    return ok;
}

void SearchCommands::Goto() {
    CVantorApp &app = frame_.app;
    LineView *view = ActiveView();
    if (!view) return;
    if (view->role != ViewRole::Right) {
        app.front_end.ShowErrorBox("It is not possible to goto a specific line in this kind of window",
                                   "Debugger Error");
        return;
    }
    VntWindow *r = view->Record();
    if (!r) return;
    const WindowHolder &h = view->Holder();
    const bool execution = r->kind == WT_Execution;
    // An execution window counts as source or as disassembly by what it shows at the moment, so at
    // most one of source and disassembly is true.
    const bool source = r->kind == WT_Source || (execution && h.shows_source);
    const bool disassembly = r->kind == WT_Disass || (execution && !h.shows_source);
    WindowOpening &windows = *frame_.windows;
    std::string text;
    uint32_t value = 0;
    int target = 0;
    // A text beginning with '%' passes the evaluator without a number:
    // there is nowhere to go.
    auto evaluate = [&] { return windows.ParseAddress(text, value) && text.rfind('%', 0) != 0; };
    if (source) {
        int number = frame_.last_goto == 0 ? 1 : frame_.last_goto;
        // The order matters: a cancelled dialog returns before its text is evaluated. evaluate
        // puts the destination in value, while number only serves as the next default.
        if (!AskNumber(number, text, "Line:", "Goto Source Line", false) || !evaluate()) return;
        int32_t line = 0;
        int code = 0;
        GuardedCall(app.ui, "Vnt_SourceLineToObjectLine", __FILE__, __LINE__, [&] {
            code = layer.source_line_to_object ? layer.source_line_to_object(r, int32_t(value), &line)
                                               : kNotImplemented;
        });
        if (code != 0) return Report(code);
        frame_.last_goto = number;
        target = line - 1;
    } else if (r->kind == WT_Memory) {
        int number = frame_.last_goto;
        if (!AskNumber(number, text, "Address:", "Goto Address", true) || !evaluate()) return;
        // One row stands for four bytes, so 0x8000 to 0x8003 all go to row 8192. The shift also
        // keeps the highest address within an int.
        target = int(value >> 2);
        view->SetFrameTitle("Memory Window: " + GotoHex(value));
        frame_.last_goto = int(value);
    } else if (disassembly) {
        int number = frame_.last_goto;
        if (!AskNumber(number, text, "Address:", "Goto Address", true) || !evaluate()) return;
        int32_t line = 0;
        int code = 0;
        GuardedCall(app.ui, "Vnt_AsmAddrToLine", __FILE__, __LINE__, [&] {
            code = layer.asm_addr_to_line ? layer.asm_addr_to_line(r, value, &line) : kNotImplemented;
        });
        if (code != 0) return Report(code);
        // An execution window keeps its own title; only a plain disassembly window is named after
        // the address.
        if (!execution) view->SetFrameTitle("Disassembly: " + GotoHex(value));
        target = line - 1;
        frame_.last_goto = number;
    } else {
        app.front_end.ShowErrorBox("It is not possible to goto a specific position in this kind of window",
                                   "Debugger Error");
        return;
    }
    // The lines held may be of another 1024-line page than the one gone
    // to, even when the view did not scroll: they are fetched again.
    view->GoToLine(target);
    view->Refill();
}

void SearchCommands::FindInWindow(int repeat) {
    CVantorApp &app = frame_.app;
    LineView *view = ActiveView();
    if (!view || !view->Record()) return;
    // The expression is kept per view: Find offers it in the dialog, and Find Repeat uses it
    // directly.
    std::string text = view->last_search;
    if (!repeat) {
        CSearchDlg dlg;
        dlg.expression = text;
        dlg.help = [&app](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); };
        const int answer = run_search_dialog ? run_search_dialog(dlg) : app.ui.RunDialog(dlg);
        if (answer != gui::IDOK || dlg.expression.empty()) return;
        text = dlg.expression;
    }
    if (text.empty()) return;
    SearchAutomaton automaton;
    // A repetition sign at the start has nothing to repeat. Such a text is not compiled, the
    // automaton stays empty, and the error below covers it together with patterns that fail to
    // compile.
    if (text[0] != '*' && text[0] != '?' && text[0] != '+') CompilePattern(text, automaton);
    if (!automaton) {
        app.front_end.ShowErrorBox("Bad Regular Expression", "Debugger Error");
        return;
    }
    app.drivers.QevDriverZeroProgressValues();
    const int flags = view->role == ViewRole::Right ? kSearchNames | kSearchValues : kSearchValues;
    int found = 0;
    GuardedCall(app.ui, "DoSearch", __FILE__, __LINE__, [&] { found = FindText(*view, flags, automaton.get()); });
    // Kept even when nothing was found, so Find Repeat can try again; a bad expression has
    // returned earlier and is not kept.
    view->last_search = text;
    // The line found is the current one: Goto offers it next.
    const WindowHolder &h = view->Holder();
    if (found && (view->Record()->kind == WT_Source || (view->Record()->kind == WT_Execution && h.shows_source)))
        if (const int32_t line = CurrentSourceLine(*view); line > 0) frame_.last_goto = line;
}

void SearchCommands::ToggleInterleaving() {
    CVantorApp &app = frame_.app;
    LineView *view = ActiveView();
    VntWindow *r = view ? view->Record() : nullptr;
    WindowHolder *h = view ? &view->Holder() : nullptr;
    if (!r || !(r->kind == WT_Source || (r->kind == WT_Execution && h->shows_source))) {
        app.front_end.ShowErrorBox("The current window does not contain source.", "Debugger Error");
        return;
    }
    // Must be read before the flag changes, because CurrentSourceLine chooses its method by
    // interleave.
    const int32_t line = CurrentSourceLine(*view);
    const bool on = !h->interleave;
    int code = 0;
    GuardedCall(app.ui, "Vnt_FormatDisplay", __FILE__, __LINE__, [&] {
        code = layer.format_display ? layer.format_display(r, 0, line, on ? 1 : 0) : kNotImplemented;
    });
    h->interleave = on;
    view->Refill();
    if (code != 0) {
        Report(code);
        h->interleave = false;
    }
    // Instruction addresses are longer than line numbers: the names fit.
    frame_.windows->FitNameColumn(*view);
}

}  // namespace zel::ruk
