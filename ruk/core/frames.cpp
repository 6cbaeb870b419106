/*
 * Runs the debugger windows' frames and the documents they show. A document knows its views
 * through three raw pointers, any of which may be null, and passes repaints and line changes to
 * those present. A frame owns either one view or a left and right pair, and treats the right one
 * as the content whose record identifies the window. Closing hands the placement to the matching
 * settings entry before the window is destroyed or hidden.
 */
#include "ruk/core/frames.h"
#include "ruk/core/static_view.h"

#include "gui/core/ui_services.h"
#include "ruk/core/app.h"
#include "ruk/core/main_frame.h"
#include "runtime/file_save.h"

namespace zel::ruk {

// --- documents ---------------------------------------------------------------------

void CStaticDoc::InvalidateViews() {
    for (LineView *v : {single, left, right})
        if (v && v->host) v->host->Repaint(-1);
}

void CStaticDoc::InvalidateLineInViews(int line) {
    for (LineView *v : {single, left, right})
        if (v) v->InvalidateLine(line);
}

// Both panes get the same line, so names and values stay in step; nothing is repainted here.
void CStaticDoc::SetCurrentLine(int line) {
    for (LineView *v : {single, left, right})
        if (v) v->current_line = line;
}

std::string CStaticDoc::Serialize() const {
    std::string out;
    if (!single) return out;
    for (const std::string &l : single->lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

void CStaticDoc::SaveAsText(CVantorApp &app, gui::UiServices &ui) {
    if (app.busy) return;
    gui::FileChoice choice;
    choice.open = false;
    choice.file_name = "*.txt";
    choice.filters = {{"Text Files (*.txt) ", "*.txt"}, {"All Files (*.*) ", "*.*"}};
    std::optional<std::string> path = ui.ChooseFile(choice);
    if (!path) return;
    // Taken after the dialog returns, so the file holds the lines as they stand then, not when the
    // command was chosen.
    const std::string text = Serialize();
    // Written beside the target and renamed over it, so that a failed save
    // leaves the old file as it was.
    if (save_file(*path, *path + ".tmp", text.data(), text.size()) != 0)
        ui.MessageBox("Could not create the file", "File Error", gui::MB_OK | gui::MB_ICONEXCLAMATION);
}

CDebugHost::CDebugHost() {
    // The other documents keep the default of 2, which OnActivate takes as belonging to no
    // processor.
    execution.processor = 0;
    ossia_execution.processor = 1;
}

// --- frames ------------------------------------------------------------------------

CMDIHelpWnd::CMDIHelpWnd(LineViewEnv &env, CStaticDoc &doc, bool two_panes) : document(&doc), env_(env) {
    // Only one arrangement is built, and the rest of the class tests right_ to tell which.
    if (two_panes) {
        left_ = std::make_unique<LineView>(env, doc, ViewRole::Left);
        right_ = std::make_unique<LineView>(env, doc, ViewRole::Right);
        left_->frame = right_->frame = this;
    } else {
        single_ = std::make_unique<CStaticView>(env, doc);
        single_->frame = this;
    }
}

CMDIHelpWnd::~CMDIHelpWnd() = default;

void CMDIHelpWnd::SetFixedTitle(const std::string &t) {
    fixed_title = t;
    // Needs fixed_title set first, since FrameTitle prefers it. An empty text falls back to the
    // document's title.
    window_text = FrameTitle(true, 0);
    if (window.set_title) window.set_title(window_text);
}

std::string CMDIHelpWnd::FrameTitle(bool add_to_title, int window_number) const {
    if (!fixed_title.empty()) return fixed_title;
    if (!add_to_title || !document) return window_text;
    std::string t = document->title;
    // Window 2 of a document titled "NO IMAGE" becomes "NO IMAGE:2", while number 0 adds nothing.
    // The cut to 255 characters comes after the suffix.
    if (window_number > 0) t += ":" + std::to_string(window_number);
    return t.substr(0, 255);
}

LineView *CMDIHelpWnd::GetContentView() { return right_ ? right_.get() : single_.get(); }

void CMDIHelpWnd::OnActivate(bool active) {
    if (!active || !document || document->processor == 2 || !env_.frame || !env_.app) return;
    if (env_.app->settings.disable_auto_context) return;
    env_.frame->SelectProcessorContext(document->processor);
}

void CMDIHelpWnd::OnTitleClick() {
    if (!right_ || !env_.frame || !env_.app || env_.app->settings.disable_auto_context) return;
    VntWindow *r = right_->holder.record;
    if (!r || r->kind != WT_Execution) return;
    // The processor comes from the record here, not from the document as in OnActivate, and a
    // context already selected is not selected again.
    int ctx = r->processor_kind == VntProc_Ossia ? 1 : 0;
    if (env_.frame->processor_context != ctx) env_.frame->SelectProcessorContext(ctx);
}

// Returns null when the window has no entry to keep, such as a two-pane execution window or a
// register argument out of range. Register kinds in a single pane use the entry of their kind.
WindowSettings *CMDIHelpWnd::SettingsEntry(const VntWindow &record) {
    if (!env_.app) return nullptr;
    RukSettings &s = env_.app->settings;
    int kind = record.kind;
    if (right_) {
        if (kind == WT_Execution) return nullptr;
        if (kind == WT_CPURegs)
            return record.argument >= 0 && record.argument < 12 ? &s.banks[size_t(record.argument)] : nullptr;
        if (kind == WT_OSARegs)
            return record.argument >= 0 && record.argument < 5 ? &s.ossia_groups[size_t(record.argument)] : nullptr;
    }
    return kind >= 0 && kind < int(s.kinds.size()) ? &s.kinds[size_t(kind)] : nullptr;
}

bool CMDIHelpWnd::OnClose() {
    CVantorApp *app = env_.app;
    int exiting = app ? app->exiting : 0;
    // A busy application refuses the close before any setting is touched, unless it is exiting.
    if (app && app->busy && !exiting) return false;
    LineView *content = GetContentView();
    VntWindow *record = content ? content->holder.record : nullptr;
    if (record) {
        if (WindowSettings *entry = SettingsEntry(*record)) {
            if (window.placement) {
                static_cast<gui::WindowPlacement &>(entry->placement) = window.placement();
                entry->placement.length = kPlacementLength;
            }
            if (right_) entry->extra = window.splitter_width ? window.splitter_width() : -1;
            // A window the user closes stores 0 and one closed during exit stores the non-zero
            // exit state, so the two can be told apart at the next start.
            entry->open_at_exit = exiting;
        }
    }
    if (right_) {
        // A pane that may not close has still handed over its placement by now.
        if (!content->closable) return false;
        if (window.destroy) window.destroy();
        return true;
    }
    if (content && content->destroy_on_close) {
        if (window.destroy) window.destroy();
        return true;
    }
    // Asked before the restore, which would lose the answer. Only a maximised window passes its
    // state on to the next one, and false is returned because the frame is hidden, not destroyed.
    bool maximised = window.maximised && window.maximised();
    if (window.restore) window.restore();
    if (window.hide) window.hide();
    if (maximised && window.has_next && window.has_next() && window.show_next)
        window.show_next(window.next_visible && window.next_visible());
    return false;
}

}  // namespace zel::ruk
