// The main frame's remaining handlers: Reset (never enabled), the
// ten System Clock and Delta System Clock windows, and the window layout
// the profile keeps: every window kind's settings, the placements of the
// open debugger windows and whether they open again, and the documents
// retitled after the loaded image.
#pragma once
#include <array>
#include <functional>
#include <memory>

#include "gui/core/commands.h"
#include "ruk/core/input_dialogs.h"

namespace zel::ruk {

class CMainFrame;

inline constexpr int kClockSlots = 10;

class FrameLayout {
  public:
    explicit FrameLayout(CMainFrame &frame);
    ~FrameLayout();
    FrameLayout(const FrameLayout &) = delete;
    FrameLayout &operator=(const FrameLayout &) = delete;

    void OnReset();

    // A System Clock (delta 0) or Delta System Clock (1) window.
    void OpenSystemClock(int delta);
    // Every open clock window shown the clock (reset: it starts afresh).
    void ShowClocks(int reset);
    void EnableClocks(bool enabled);
    void DestroyClocks();
    CSystemClockDlg *Clock(int slot) const { return clocks_[size_t(slot)].get(); }
    int ClockOpen(int slot) const { return clock_open_[size_t(slot)]; }

    void SaveWindowSettings();
    void RememberOpenWindows();
    void RetitleWindowDocuments();

    // The clock windows as the view shows them (the UI services' modeless
    // dialogs when unset).
    std::function<void(CSystemClockDlg &)> show_clock, close_clock;

  private:
    // The open debugger windows' placements into their settings entries
    // (open: the open-at-exit word, -1 for the kind's own rule), each
    // entry written when writing.
    void CaptureWindows(int open, bool write);
    void Show(CSystemClockDlg &dlg);
    void Close(CSystemClockDlg &dlg);
    CMainFrame &frame_;
    std::array<std::unique_ptr<CSystemClockDlg>, kClockSlots> clocks_;
    std::array<int, kClockSlots> clock_open_{};
};

}  // namespace zel::ruk
