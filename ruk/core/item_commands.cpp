/*
 * Carries out commands on the active debugger window's current line by passing layer line numbers
 * and texts to the window layer. The constructor puts handlers and command entries that capture
 * this object into the main frame's tables, so the object must live as long as they can run. A
 * command typically finds the active view, resolves it to the pane that holds the window record,
 * tests the state, and makes the layer call inside GuardedCall. Nonzero layer codes go to Report.
 * The property window is a separate path: its frame is created on request, refilled from the
 * current variable, and dropped when there is nothing to show.
 */
#include "ruk/core/item_commands.h"

#include <algorithm>
#include <cstdio>

#include "dbg/run/memory_map.h"
#include "dbg/target/qev.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/command_table.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"
#include "ruk/core/ossia_dialogs.h"
#include "ruk/layer/vnt_ossia.h"
#include "ruk/layer/vnt_value_kinds.h"

namespace zel::ruk {

namespace {

// The target's answer to QEVInfo_Modifiable while a processor is between
// the parts of one instruction.
constexpr int kNotAtBoundary = 252;

// Strips spaces and tabs at both ends, but not line breaks. A text of blanks alone gives an empty
// string, which InPlaceEdit takes as a request to fetch the line itself.
std::string Trim(const std::string &s) {
    const size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

// The range test relies on the enumerators from WT_Locals to WT_Variable being contiguous; a kind
// inserted between them would count as a variable window.
bool IsVariableKind(int kind) { return (kind >= WT_Locals && kind <= WT_Variable) || kind == WT_DebuggerInternals; }

}  // namespace

void CVarPropertySheet::SetValues(const std::string &name, const std::string &type, const std::string &value) {
    page.name = name;
    page.type = type;
    page.value = value;
    // The flag is cleared before the exchange, so the page handed to the controls already counts
    // as unedited.
    page.modified = false;
    if (exchange) exchange(page);
}

ItemCommands::ItemCommands(CMainFrame &frame) : frame_(frame) {
    auto &h = frame_.handlers;
    CommandTable &t = frame_.commands;
    // The handler is looked up when the command runs, not when it is added, so a handler replaced
    // later in the frame's table takes effect here too. An id without a handler does nothing.
    auto run = [this](int id) {
        auto it = frame_.handlers.find(id);
        if (it != frame_.handlers.end()) it->second(id);
    };
    h[ID_EDIT_ITEM_CONTENTS] = [this](int) {
        if (LineView *v = ActiveView()) EditItem(*v);
    };
    t.Add(CommandEntry(ID_EDIT_ITEM_CONTENTS, run, [this] { return EditItemEnabled(); }));
    h[ID_PROPERTIES] = [this](int) { OnProperties(); };
    h[ID_IMMEDIATE_EVALUATION] = [this](int) { ImmediateEvaluation(); };
    t.Add(CommandEntry(ID_IMMEDIATE_EVALUATION, run, [this] { return ImmediateEvaluationEnabled(); }));
    h[ID_SHOW_LOCAL_VARIABLES] = [this](int) { ShowLocalVariables(); };
    h[ID_SHOW_SOURCE_DISASSEMBLY] = [this](int) { ShowSource(); };
    h[ID_SHOW_EXECUTION_CONTEXT] = [this](int) { ShowExecutionContext(); };

    // The processor context: the Processors menu, the context box and the
    // mini toolbars.
    for (int id : {ID_ZEL, ID_OSSIA}) {
        t.Add(CommandEntry(
            id,
            [this](int i) {
                // The command ids double as context numbers through their distance from ID_ZEL.
                // The execution window of a context other than 0 is activated only when
                // ossia_present is set, yet the context is selected in either case.
                const int context = i - ID_ZEL;
                if ((context == 0 || frame_.app.ossia_present) && frame_.window.activate_execution_window)
                    frame_.window.activate_execution_window(context);
                frame_.SelectProcessorContext(context);
            },
            {}, [this, id] { return frame_.processor_context == id - ID_ZEL; }, {}, false));
    }
    t.Add(CommandEntry(
        ID_PROCESSOR_CONTEXT,
        [this](int) {
            // A selection of -1 means that nothing is chosen in the box, and the current context
            // stays.
            if (frame_.context_selection != -1) frame_.SelectProcessorContext(frame_.context_selection);
        },
        {}, {}, {}, true));
    t.Add(CommandEntry(
        ID_MINI_TOOLBAR,
        [this](int) {
            const int s = frame_.context_selection;
            // Guards the index into mini_visible, since context_selection can be -1.
            if (s < 0 || s > 1) return;
            frame_.mini_visible[size_t(s)] = !frame_.mini_visible[size_t(s)];
            if (frame_.window.bars_changed) frame_.window.bars_changed();
        },
        {},
        [this] {
            const int s = frame_.context_selection;
            return s >= 0 && s <= 1 && frame_.mini_visible[size_t(s)];
        }));
}

// The window belongs to the main window, which is gone by now.
ItemCommands::~ItemCommands() = default;

LineView *ItemCommands::ActiveView() const {
    CMDIHelpWnd *w = frame_.active_window ? frame_.active_window() : nullptr;
    return w ? w->GetContentView() : nullptr;
}

void ItemCommands::Report(int code) { frame_.app.front_end.ReportWindowLayerError(code, "Debugger Error"); }

// Asks the target whether the record's processor can be modified now. The index is written before
// the -1 test, so a caller sees it even when the answer is false; without a record or a started
// layer it is left untouched.
bool ItemCommands::NotAtBoundary(LineView &view, int *index) const {
    VntWindow *record = view.Record();
    if (!record || !frame_.app.layer_started) return false;
    const int32_t i = Vnt_WindowProcessorIndex(record);
    if (index) *index = i;
    if (i == -1) return false;
    ProcessorState *processor = Vnt_WindowProcessor(record);
    if (!processor) return false;
    // Starting from 0 means that a call which sets no answer leaves the item editable.
    int answer = 0;
    GuardedCall(frame_.app.ui, "Dbg_QEVInfo", __FILE__, __LINE__,
                [&] { answer = Dbg_QEVInfo(processor, QEVInfo_Modifiable, nullptr, nullptr); });
    return answer == kNotAtBoundary;
}

int ItemCommands::EditItem(LineView &view) {
    CVantorApp &app = frame_.app;
    LineView &rv = view.RecordView();
    VntWindow *record = rv.Record();
    if (!record || app.busy || !rv.HasCurrentLine()) return 0;
    // Two line numbers are in play: this one counts from 1 and includes the page base, for the
    // layer, while rv.current_line is relative to the page and places the edit box.
    const int32_t line = rv.LayerLine();
    int index = 0;
    if (NotAtBoundary(rv, &index)) {
        // The clamp keeps an unexpected processor index inside the name table.
        const char *name = kProcessorNames[std::clamp(index, 0, 2)];
        char text[512];
        std::snprintf(text, sizeof text,
                      "This item can not be modified while %s is not at an instruction boundary.\nPlease step %s "
                      "if you wish to modify this value",
                      name, name);
        app.ui.MessageBox(text, "Warning", gui::MB_OK | gui::MB_ICONEXCLAMATION);
        return 0;
    }
    bool checked = false;
    // The kind decides how the typed text is handled: variable kinds pass it on as it is, while
    // memory, register and expression kinds must first parse as an address. Kinds not listed have
    // nothing to edit.
    switch (record->kind) {
    case WT_Locals:
    case WT_Globals:
    case WT_Variable:
    case WT_DebuggerInternals: break;
    case WT_Memory:
    case WT_CPURegs:
    case WT_CoProRegs:
    case WT_CoProRegs_Raw:
    case WT_Expression: checked = true; break;
    case WT_OSARegs: return EditOssiaLine(rv);
    default: return 0;
    }
    std::string text;
    // Memory is edited from the word read through the layer rather than from the displayed line,
    // which may hold more than that word. A word of 0x1f is offered as 0x0000001f.
    if (record->kind == WT_Memory) {
        uint32_t word = 0;
        int code = 0;
        GuardedCall(app.ui, "Vnt_MemoryLineWord", __FILE__, __LINE__,
                    [&] { code = Vnt_MemoryLineWord(record, line, &word); });
        if (code != 0) {
            Report(code);
            return 0;
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%.8lx", static_cast<unsigned long>(word));
        text = hex;
    } else {
        text = Trim(rv.GetLine());
    }
    if (!rv.InPlaceEdit(rv.current_line, true, text)) return 0;
    if (checked) {
        // The parsed number is dropped. Parsing serves to reject bad input, and the text itself is
        // what goes to the layer.
        uint32_t value = 0;
        if (!frame_.windows->ParseAddress(text, value)) return 0;
    }
    int code = 0;
    GuardedCall(app.ui, "Vnt_UpdateObject", __FILE__, __LINE__,
                [&] { code = Vnt_UpdateObject(record, line, text.c_str(), text.size(), 2); });
    if (code != 0) Report(code);
    // The failure has been reported above, so 0 keeps LineView, which passes the result of
    // edit_item to its own Report, from showing it twice.
    return 0;
}

bool ItemCommands::EditItemEnabled() {
    if (frame_.app.busy) return false;
    LineView *v = ActiveView();
    VntWindow *record = v ? v->Record() : nullptr;
    if (!record || v->Holder().TotalLines() == 0) return false;
    // This asks the target, so it comes after the cheaper tests on the record and its line count.
    if (NotAtBoundary(*v)) return false;
    LineView &rv = v->RecordView();
    if (!rv.HasCurrentLine()) return false;
    if (record->kind == WT_OSARegs) {
        VntOssiaSettings query{1, 1, 1, 0, 0, 0, 1, 0};
        // Only a successful query that comes back with read_only set disables the command; a
        // failed query leaves it enabled.
        if (Vnt_DisplayFormat(record, rv.LayerLine(), reinterpret_cast<const char *>(&query)) == 0 &&
            query.read_only)
            return false;
    }
    return true;
}

// Creates the window on first use, then lets UpdateVariableProperties decide whether it stays. A
// window hidden by its close still exists, so the command shows it again rather than making
// another.
void ItemCommands::OnProperties() {
    if (frame_.app.busy) return;
    if (!properties) {
        auto made = std::make_unique<CPropertyFrame>(property_window);
        made->sheet = std::make_unique<CVarPropertySheet>();
        // The frame is stored only after its window was made; on failure the local pointer frees
        // it and the next command starts afresh.
        if (!property_window.create || !property_window.create(*made)) return;
        properties = std::move(made);
    }
    // The new frame must already be in properties here, because the update returns 0 without one
    // and the window would be destroyed at once.
    if (UpdateVariableProperties() == 1) {
        if (!properties->shown && property_window.show_no_activate) property_window.show_no_activate(*properties);
        properties->shown = true;
    } else {
        if (property_window.destroy) property_window.destroy(*properties);
        properties.reset();
    }
}

// Hides the window but keeps the frame and its sheet, so OnProperties can show them again.
void ItemCommands::HideVariableProperties() {
    if (!properties) return;
    properties->shown = false;
    if (property_window.hide) property_window.hide(*properties);
}

// Returns 0 when there is no property window, the application is busy or the active view shows no
// variable; OnProperties takes 0 as the order to destroy the window.
int ItemCommands::UpdateVariableProperties() {
    if (!properties || !properties->sheet || frame_.app.busy) return 0;
    LineView *v = ActiveView();
    VntWindow *record = v ? v->Record() : nullptr;
    if (!record || !IsVariableKind(record->kind) || v->Holder().TotalLines() == 0) return 0;
    // Panes other than the right one count as a success but leave the texts on the sheet as they
    // were.
    if (v->role != ViewRole::Right) return 1;
    char name[256] = {}, type[256] = {}, value[256] = {};
    int code = 0;
    // When the guarded call itself fails, the code is reset so that no second error is reported,
    // and the sheet gets whatever the zeroed buffers hold.
    if (!GuardedCall(frame_.app.ui, "Vnt_TypeOf", __FILE__, __LINE__,
                     [&] { code = Vnt_TypeOf(record, v->LayerLine(), name, type, value); }))
        code = 0;
    if (code != 0) {
        Report(code);
        return 0;
    }
    // Terminates the texts even when the layer filled all 256 bytes.
    name[255] = type[255] = value[255] = 0;
    properties->sheet->SetValues(name, type, value);
    return 1;
}

bool ItemCommands::ImmediateEvaluationEnabled() const {
    LineView *v = ActiveView();
    // An anchor equal to the end is an empty selection, as CollapseSelection leaves it.
    return !frame_.app.busy && v && v->selection_anchor != v->selection_end;
}

void ItemCommands::ImmediateEvaluation() {
    LineView *v = ActiveView();
    VntWindow *record = v ? v->Record() : nullptr;
    if (!record) return;
    // An execution window is accepted from whichever pane is active, a source window from its
    // right pane alone.
    if (!(record->kind == WT_Execution || (record->kind == WT_Source && v->role == ViewRole::Right))) return;
    const std::string text = Trim(v->selected_text);
    int code = 0;
    GuardedCall(frame_.app.ui, "Vnt_DisplayValue", __FILE__, __LINE__,
                [&] { code = Vnt_DisplayValue(0, text.c_str(), text.size()); });
    if (code != 0) Report(code);
}

void ItemCommands::ShowLocalVariables() {
    if (frame_.app.busy) return;
    LineView *v = ActiveView();
    if (!v || v->role != ViewRole::Single || !v->Record() || !v->HasCurrentLine()) return;
    int code = 0;
    // A failed guarded call ends the command without a further report.
    if (!GuardedCall(frame_.app.ui, "Vnt_DisplayLocals", __FILE__, __LINE__,
                     [&] { code = Vnt_DisplayLocals(v->Record(), v->LayerLine()); }))
        return;
    if (code != 0) Report(code);
}

void ItemCommands::ShowSource() {
    if (frame_.app.busy) return;
    LineView *v = ActiveView();
    if (!v || !v->Record() || !v->RecordView().HasCurrentLine()) return;
    int code = 0;
    GuardedCall(frame_.app.ui, "Vnt_DisplaySource", __FILE__, __LINE__,
                [&] { code = Vnt_DisplaySource(v->Record(), v->LayerLine()); });
    if (code != 0) Report(code);
}

void ItemCommands::ShowExecutionContext() {
    CVantorApp &app = frame_.app;
    // The cast gives null both for an unset view and for one that is not a LineView, and the
    // command then does nothing.
    auto *view = dynamic_cast<LineView *>(frame_.processor_context == 1 ? app.ossia_execution_view
                                                                        : app.execution_view);
    VntWindow *record = view ? view->Record() : nullptr;
    if (!record) return;
    GuardedCall(app.ui, "WFE_UpdateWindow", __FILE__, __LINE__, [&] { WFE_UpdateWindow(record, 0, 0); });
}

}  // namespace zel::ruk
