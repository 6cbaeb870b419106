// The main frame's remaining handlers: Reset (never enabled), the command
// ranges of the extensions (40000 on for ruk_cpp, 42000 on for the
// components, a thousand ids each), the extensions told of a stop, the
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

// The extensions' tables as the frame routes to them.  A seam left unset
// answers "not implemented"; a table that is set but not loaded takes
// nothing.
struct ExtensionPort {
    // ruk_cpp: loaded; its first entry (a command) and fifth (an update).
    std::function<bool()> ruk_cpp_loaded;
    std::function<void(int id)> ruk_cpp_command;
    std::function<void(gui::CmdUI &)> ruk_cpp_update;
    // The component of a slot (0 to 7): loaded; its first entry (a
    // command), second (an update) and sixth (the target stopped).
    std::function<bool(int slot)> component_loaded;
    std::function<void(int slot, int id)> component_command;
    std::function<void(int slot, gui::CmdUI &)> component_update;
    std::function<void(int slot)> component_stopped;
};

inline constexpr int kRukCppFirstId = 40000;
inline constexpr int kComponentFirstId = 42000;
inline constexpr int kExtensionIdsEnd = 50000;
inline constexpr int kClockSlots = 10;

class FrameLayout {
  public:
    explicit FrameLayout(CMainFrame &frame);
    ~FrameLayout();
    FrameLayout(const FrameLayout &) = delete;
    FrameLayout &operator=(const FrameLayout &) = delete;

    static bool IsExtensionCommand(int id) { return id >= kRukCppFirstId && id < kExtensionIdsEnd; }
    // The component slot of an id of the components' range, else -1.
    static int ComponentSlot(int id);
    void OnExtensionCommand(int id);
    void OnExtensionUpdate(gui::CmdUI &cmd);
    void NotifyExtensionsStopped();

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

    ExtensionPort extensions;
    // The clock windows as the view shows them (the UI services' modeless
    // dialogs when unset).
    std::function<void(CSystemClockDlg &)> show_clock, close_clock;

  private:
    void NotImplemented(int id);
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
