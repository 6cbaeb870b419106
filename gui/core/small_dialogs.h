// The one-line input dialog (125) and the splash window (102), shared by
// the window programs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"

namespace zel::gui {

class CLabelledInputDlg : public DialogModel {
  public:
    enum { IDD = 125, IDC_EDIT = 167, IDC_LABEL = 168 };
    CLabelledInputDlg();
    void OnInit() override;

    // Unless cancelled the edited text is copied back; the dialog's result.
    static int AskText(UiServices &ui, std::string &text, const std::string &prompt, const std::string &caption);
    // "%d" out and in: a text that does not start with a number, or Cancel,
    // leaves the value.
    static int AskNumber(UiServices &ui, int &value, const std::string &prompt, const std::string &caption);

    std::string m_strCaption, m_strPrompt, m_strText;
};

class CSplashDlg : public DialogModel {
  public:
    enum { IDD = 102, IDC_IMAGE = 1007, IDC_TITLE = 1010, IDC_VERSION = 1011 };
    // on_click runs when the image is clicked.
    CSplashDlg(std::string title, std::string version, std::vector<uint8_t> image, std::function<void()> on_click);
    bool modeless() const override { return true; }

  protected:
    void OnButton(int id) override;

  private:
    std::function<void()> on_click_;
};

// Splash timing: shown from start until the first idle pass 2000 ms later;
// a click moves the start 3500 ms back.
class SplashTimer {
  public:
    void Start(uint64_t now) {
        start_ = now;
        running_ = true;
    }
    void Click() { start_ -= 3500; }
    // True while the splash is to stay.
    bool Idle(uint64_t now);
    bool running() const { return running_; }

  private:
    uint64_t start_ = 0;
    bool running_ = false;
};

}  // namespace zel::gui
