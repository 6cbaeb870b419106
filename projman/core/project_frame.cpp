/*
 * Connects the Build button to the active project and moves the border between the tree row and
 * the log row. Showing or hiding the log first takes fresh sizes from the host, then changes the
 * ideal and minimum heights of row 0, lets RecalcLayout derive the current heights and hands them
 * back through Apply. The log row's height is never chosen directly: it is what row 0 leaves over.
 */
#include "projman/core/project_frame.h"

#include <algorithm>

#include "projman/core/project_doc.h"
#include "projman/core/project_view.h"

namespace zel::tav {

CProjectMDIChildWnd::CProjectMDIChildWnd(CDocument &doc, std::unique_ptr<CView> view)
    : CChildFrame(doc, std::move(view)) {
    if (auto *d = dynamic_cast<CKIVProjectDoc *>(&doc)) log_view = std::make_unique<CBuildLogView>(*d);
}

CProjectMDIChildWnd::~CProjectMDIChildWnd() {
    if (log_view) log_view->ClearMessages();
}

CView *CProjectMDIChildWnd::ActivePaneView() const {
    return active_row == 1 && log_view ? static_cast<CView *>(log_view.get()) : view.get();
}

bool CProjectMDIChildWnd::CanClose() {
    auto *d = dynamic_cast<CKIVProjectDoc *>(document);
    return !d || d->CanCloseFrame(*this);
}

bool CProjectMDIChildWnd::OnUpdate(CmdUI &ui) {
    if (ui.id != IDC_BUILD) return false;
    CTAVApp *a = document ? document->app() : nullptr;
    CKIVProjectDoc *d = a ? GetActiveProjectDoc(*a) : nullptr;
    // Only the active frame drives the build; in another frame the button is disabled but still
    // counts as handled.
    if (!d || a->main_frame.ActiveChild() != this) {
        ui.enabled = false;
        return true;
    }
    if (d->build_running) {
        build_text = "Stop " + d->GetBuildTitle();
        ui.enabled = !d->stop_requested;
    } else {
        auto *tree = dynamic_cast<CKIVProjectView *>(view.get());
        build_text = "Build " + (tree && active_row == 0 ? tree->GetBuildVariantsText() : d->GetBuildVariantsText());
        // With this document idle, build_in_progress means another build holds the application, so
        // the button stays disabled.
        ui.enabled = a->build_in_progress ? false : d->HasBuildableFiles() != 0;
    }
    ui.text = build_text;
    return true;
}

bool CProjectMDIChildWnd::OnCommand(int id) {
    if (id != IDC_BUILD) return false;
    CTAVApp *a = document ? document->app() : nullptr;
    CKIVProjectDoc *d = a ? GetActiveProjectDoc(*a) : nullptr;
    if (!d || a->main_frame.ActiveChild() != this) return true;
    if (d->build_running) d->StopBuild();
    else if (!a->build_in_progress) d->BuildSelection(nullptr);
    return true;
}

void CProjectMDIChildWnd::OnCreateClient(int height) {
    client_height = height;
    rows[0] = {SplitterHeight(), 32, 0};
    rows[1] = {0, 0, 0};
    RecalcLayout();
    active_row = 0;
}

void CProjectMDIChildWnd::RecalcLayout() {
    int left = std::max(0, SplitterHeight());
    for (int i = 0; i < 2; ++i) {
        Row &r = rows[i];
        if (i == 1) r.current = left;
        else r.current = r.ideal < r.minimum ? 0 : std::min(r.ideal, left);
        left -= r.current;
    }
}

bool CProjectMDIChildWnd::IsBuildLogShown() const { return rows[1].current > rows[1].minimum; }

void CProjectMDIChildWnd::Measure() {
    CTAVApp *a = document ? document->app() : nullptr;
    if (a && a->main_frame.host) a->main_frame.host->ReadFrameMetrics(*this);
}

void CProjectMDIChildWnd::Apply() {
    CTAVApp *a = document ? document->app() : nullptr;
    if (a && a->main_frame.host) a->main_frame.host->FrameLayoutChanged(*this);
}

void CProjectMDIChildWnd::HideBuildLog() {
    Measure();
    if (rows[0].current < SplitterHeight()) {
        rows[0].ideal = SplitterHeight();
        rows[0].minimum = 1;
        RecalcLayout();
    }
    active_row = 0;  // the project tree takes the focus
    Apply();
}

void CProjectMDIChildWnd::ShowBuildLog() {
    Measure();
    if (minimised && !maximised) minimised = false;
    if (CTAVApp *a = document ? document->app() : nullptr) a->main_frame.ActivateChild(*this);
    // Caps the tree at three quarters: client 400 and bar 40 give 360 / 4 * 3 = 270, leaving 90
    // for the log.
    int target = (client_height - bar_height) / 4 * 3;
    if (rows[0].current > target) {
        rows[0].ideal = target;
        rows[0].minimum = 1;
        RecalcLayout();
    }
    // One log line plus half a line of the smaller font: heights 16 and 13 give 16 + 6 = 22.
    int wanted = log_text_height + std::min(log_text_height, default_text_height) / 2;
    if (rows[1].current < wanted) {
        // With 20 pixels for both rows the tree is first cut to 15 and the log gets 5. As 15 - 22
        // is negative, the tree drops to 0 and the frame grows by 22, so the log gets 42.
        int ideal = rows[0].current - wanted;
        if (ideal < 0) {
            // Too low a frame for the log: it grows by the log's height.
            ideal = 0;
            grow_by = wanted;
            client_height += wanted;
        }
        rows[0].ideal = ideal;
        RecalcLayout();
    }
    active_row = 1;
    Apply();
}

}  // namespace zel::tav
