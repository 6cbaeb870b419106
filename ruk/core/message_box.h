// The message box whose buttons carry the caller's texts ("Retry",
// "Configure", "Quit Debugger" ...): its texts are measured through the
// screen's metrics and laid out in dialog units; the result is the number
// of the button pressed.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "gui/core/ui_services.h"

namespace zel::ruk {

// Width and height of a text in dialog units.
std::pair<int, int> MeasureText(gui::TextMetrics &metrics, const std::string &text);

class CMessageDlg {
  public:
    static constexpr int kMaxButtons = 10;

    // Takes the button texts in order, at most count of them, up to the
    // first empty one; more than ten buttons are refused (the box is not
    // shown).
    CMessageDlg(gui::TextMetrics &metrics, std::string caption, const std::string &text, int icon, int count,
                const std::vector<std::string> &buttons);

    // The button pressed (1 for the first), 2 on Escape; 0 when refused.
    int DoModal(gui::UiServices &ui);
    // The result a command of the box ends it with: its id for the buttons
    // 1 to n, 2 for the cancel command; 0 for no end.
    int ResultOfCommand(int command) const;

    bool refused() const { return refused_; }
    const gui::CustomBox &layout() const { return box_; }
    int button_count() const { return int(box_.items.size()) - 2; }

  private:
    gui::CustomBox box_;
    bool refused_ = false;
};

}  // namespace zel::ruk
