/*
 * Connects the reset command, the clock dialogs and the saving of window placements to the main
 * frame by filling its command table and callback slots, through which the rest of the program
 * then reaches this object. Clock dialogs sit in numbered slots: one array owns them, and a
 * parallel array of flags, whose addresses the dialogs receive, tells which are open. Placements
 * travel from the live frames into the application's settings, and from there, when saving, into
 * the profile.
 */
#include "ruk/core/frame_layout.h"

#include "platform/help.h"
#include "platform/profile.h"
#include "ruk/core/app.h"
#include "ruk/core/command_ids.h"
#include "ruk/core/exceptions.h"
#include "ruk/core/frames.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"

namespace zel::ruk {

// Command handlers are assigned outright, while the callbacks are filled only when empty, so one
// installed before this object is built stays in force.
FrameLayout::FrameLayout(CMainFrame &frame) : frame_(frame) {
    auto &h = frame_.handlers;
    h[ID_RESET] = [this](int) { OnReset(); };
    h[ID_SYSTEM_CLOCK] = [this](int) { OpenSystemClock(0); };
    h[ID_DELTA_SYSTEM_CLOCK] = [this](int) { OpenSystemClock(1); };
    RunSeams &run = frame_.run;
    if (!run.show_clock) run.show_clock = [this](uint64_t, int reset) { ShowClocks(reset); };
    if (!run.enable_clock_dialogs) run.enable_clock_dialogs = [this](bool on) { EnableClocks(on); };
    if (!frame_.window.destroy_clock_dialogs) frame_.window.destroy_clock_dialogs = [this] { DestroyClocks(); };
    AppSeams &seams = frame_.app.seams;
    if (!seams.save_window_settings) seams.save_window_settings = [this] { SaveWindowSettings(); };
    if (!seams.remember_open_windows) seams.remember_open_windows = [this] { RememberOpenWindows(); };
}

FrameLayout::~FrameLayout() {
    // Each dialog holds the address of its flag in clock_open_, a member that is destroyed before
    // clocks_. Closing here ends the dialogs while the flags still exist.
    DestroyClocks();
    // The application may outlive the frame: its seams no longer reach here.
    AppSeams &seams = frame_.app.seams;
    seams.save_window_settings = nullptr;
    seams.remember_open_windows = nullptr;
}

// --- reset ---------------------------------------------------------------------------

void FrameLayout::OnReset() {
    CurrentCallName = "Vnt_RequestReset";
    GuardedCall(frame_.app.ui, "Vnt_RequestReset", __FILE__, __LINE__, [] { Vnt_RequestReset(); });
}

// --- clocks --------------------------------------------------------------------------

void FrameLayout::Show(CSystemClockDlg &dlg) {
    // Also called for a dialog already on screen after its contents or button changed, so a hook
    // in show_clock must accept the same dialog repeatedly.
    if (show_clock) show_clock(dlg);
    else frame_.app.ui.ShowDialog(dlg);
}

void FrameLayout::Close(CSystemClockDlg &dlg) {
    if (close_clock) close_clock(dlg);
    else frame_.app.ui.CloseDialog(dlg);
}

void FrameLayout::OpenSystemClock(int delta) {
    frame_.UpdateSystemClock(0);
    // Takes the lowest slot whose flag is not 1: with slots 0 to 2 open it stops at 3, and with
    // all ten open it reaches 10 and the request ends in a message.
    int slot = 0;
    while (slot < kClockSlots && clock_open_[size_t(slot)] == 1) ++slot;
    if (slot == kClockSlots) {
        frame_.app.ui.MessageBox("The maximum allowed number of system timers has been reached", "", gui::MB_OK);
        return;
    }
    // A window the user closed left its model here: it goes first, so that
    // its slot flag is not cleared under the new one.
    if (clocks_[size_t(slot)]) {
        Close(*clocks_[size_t(slot)]);
        clocks_[size_t(slot)].reset();
    }
    const int divisor = frame_.cycle_divisor == 0 ? 1 : frame_.cycle_divisor;
    // Nothing in this class writes clock_open_, so the dialog, given the flag's address, is what
    // marks the slot taken or free.
    auto dlg = std::make_unique<CSystemClockDlg>(divisor, &frame_.clock_count, delta, &clock_open_[size_t(slot)]);
    CVantorApp &app = frame_.app;
    dlg->help = [&app](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); };
    if (delta) dlg->Reset();
    else dlg->Refresh();
    Show(*dlg);
    // Stored last: a ShowClocks or EnableClocks call arriving from inside Show finds the slot
    // empty and skips it.
    clocks_[size_t(slot)] = std::move(dlg);
}

void FrameLayout::ShowClocks(int reset) {
    for (int i = 0; i < kClockSlots; ++i) {
        CSystemClockDlg *d = clocks_[size_t(i)].get();
        // A dialog closed by the user keeps its object but has its flag down; testing the flag too
        // stops a refresh from bringing it back.
        if (!d || clock_open_[size_t(i)] != 1) continue;
        if (reset) d->Reset();
        else d->Refresh();
        Show(*d);
    }
}

void FrameLayout::EnableClocks(bool enabled) {
    for (int i = 0; i < kClockSlots; ++i) {
        CSystemClockDlg *d = clocks_[size_t(i)].get();
        if (!d || clock_open_[size_t(i)] != 1) continue;
        if (gui::DialogControl *c = d->control(CSystemClockDlg::IDC_RESET)) c->enabled = enabled;
        Show(*d);
    }
}

// Emptied slots are skipped, so a second call, as from the destructor after the frame's callback,
// does nothing.
void FrameLayout::DestroyClocks() {
    for (auto &d : clocks_)
        if (d) {
            Close(*d);
            d.reset();
        }
}

// --- window layout ---------------------------------------------------------------------

void FrameLayout::CaptureWindows(int open, bool write) {
    CVantorApp &app = frame_.app;
    RukSettings &s = app.settings;
    const std::string &section = app.sections.windows;
    if (!frame_.windows || !frame_.windows->port.children) return;
    for (CMDIHelpWnd *f : frame_.windows->port.children()) {
        if (!f) continue;
        LineView *view = f->two_panes() ? f->right() : f->single();
        VntWindow *record = view ? view->Record() : nullptr;
        if (!record) continue;
        const int kind = record->kind;
        if (kind < 0 || kind >= WT_Max) continue;
        // The execution window is kept as "Execute", by the application.
        if (kind == WT_Execution) continue;
        WindowSettings *entry = nullptr;
        const char *name = "";
        // A negative value lets the kind decide through IsImageIndependentKind; register windows
        // in two panes override either choice with 1 below.
        int open_word = open >= 0 ? open : IsImageIndependentKind(kind);
        const int argument = record->argument;
        if (f->two_panes() && kind == WT_CPURegs) {
            // The argument picks the bank and indexes two arrays, so one out of range drops the
            // window from the capture.
            if (argument < 0 || argument >= int(s.banks.size())) continue;
            entry = &s.banks[size_t(argument)];
            name = kBankValueNames[size_t(argument)];
            open_word = 1;
        } else if (f->two_panes() && kind == WT_OSARegs) {
            if (argument < 0 || argument >= int(s.ossia_groups.size())) continue;
            entry = &s.ossia_groups[size_t(argument)];
            name = kOssiaGroupValueNames[size_t(argument)];
            open_word = 1;
        } else {
            // Windows of one kind share this entry, so with two open the later in child order
            // wins.
            entry = &s.kinds[size_t(kind)];
            name = kKindValueNames[size_t(kind)];
        }
        gui::WindowPlacement p = f->window.placement ? f->window.placement() : f->placement;
        // The cast assigns only the gui::WindowPlacement part of the entry; length is set on its
        // own.
        static_cast<gui::WindowPlacement &>(entry->placement) = p;
        entry->placement.length = kPlacementLength;
        entry->open_at_exit = open_word;
        if (f->two_panes()) entry->extra = f->window.splitter_width ? f->window.splitter_width() : -1;
        // A kind with an empty value name still updates its settings entry but gets no profile
        // line.
        if (write && *name) app.profile.write_string(section, name, PlacementToText(*entry));
    }
}

void FrameLayout::SaveWindowSettings() {
    CVantorApp &app = frame_.app;
    RukSettings &s = app.settings;
    const std::string &section = app.sections.windows;
    // The execution window is kept as "Execute", the register windows per bank.
    for (int kind = 0; kind < WT_Max; ++kind)
        if (kind != WT_Execution && kind != WT_CPURegs && *kKindValueNames[size_t(kind)])
            app.profile.write_string(section, kKindValueNames[size_t(kind)], PlacementToText(s.kinds[size_t(kind)]));
    for (size_t b = 0; b < s.banks.size(); ++b)
        app.profile.write_string(section, kBankValueNames[b], PlacementToText(s.banks[b]));
    if (app.ossia_present)
        for (size_t g = 0; g < s.ossia_groups.size(); ++g)
            app.profile.write_string(section, kOssiaGroupValueNames[g], PlacementToText(s.ossia_groups[g]));
    // Comes after the stored entries are written, so that a window still open replaces its older
    // line with its present placement.
    CaptureWindows(-1, true);
}

// Changes the settings in memory only; this call writes no profile line.
void FrameLayout::RememberOpenWindows() { CaptureWindows(1, false); }

void FrameLayout::RetitleWindowDocuments() {
    if (!frame_.host_document || !frame_.windows || !frame_.windows->port.children) return;
    const std::string &title = frame_.host_document->title;
    for (CMDIHelpWnd *f : frame_.windows->port.children()) {
        if (!f || !f->document) continue;
        LineView *view = f->GetContentView();
        if (!view || !view->Record()) continue;
        // Set before FrameTitle runs, because that builds the caption from the document's title. A
        // frame with a fixed title still shows the fixed one.
        f->document->title = title;
        if (f->window.set_title) f->window.set_title(f->FrameTitle(true, 0));
    }
}

}  // namespace zel::ruk
