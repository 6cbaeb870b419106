#include "projman/core/project_frame.h"

#include <algorithm>

namespace zel::tav {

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
    int target = (client_height - bar_height) / 4 * 3;
    if (rows[0].current > target) {
        rows[0].ideal = target;
        rows[0].minimum = 1;
        RecalcLayout();
    }
    int wanted = log_text_height + std::min(log_text_height, default_text_height) / 2;
    if (rows[1].current < wanted) {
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
