// The status window: a small modeless box that says what a long operation
// is doing (connecting, loading, a transfer, a search), in one form with
// an Abort button whose flag the operation polls while it pumps events.
#pragma once
#include <string>

#include "gui/core/dialog_model.h"

namespace zel::ruk {

enum : int {
    kStatusDialog = 103,           // the text only
    kStatusAbortDialog = 135,      // the text and the Abort button
    kStatusTextControl = 125,
    kStatusAbortButton = 1017,
};

class CStatusDlg : public gui::DialogModel {
  public:
    CStatusDlg(void *owner, std::string text, std::string caption);

    // 1 when the window was shown, 0 when it could not be made.
    int Open(gui::UiServices &ui, bool with_abort);
    // The caption and the text replaced and painted at once.
    void Update(gui::UiServices &ui);
    void Close(gui::UiServices &ui);

    void OnInit() override;
    bool modeless() const override { return true; }

    void *owner;
    std::string message;  // the one-line text (control 125)
    int abort_requested = 0;
    bool with_abort = false;

  protected:
    void OnButton(int id) override;
};

}  // namespace zel::ruk
