// The find and replace dialog, in place of the system's common dialog:
// modeless; each button reports to the owner, which searches.
#pragma once
#include <functional>

#include "gui/core/dialog_model.h"

namespace zel::gui {

class FindReplaceDialog : public DialogModel {
  public:
    enum {
        IDC_FIND_WHAT = 1152,
        IDC_REPLACE_WITH = 1153,
        IDC_WHOLE_WORD = 1040,
        IDC_MATCH_CASE = 1041,
        IDC_UP = 1056,
        IDC_DOWN = 1057,
        IDC_REPLACE = 1024,
        IDC_REPLACE_ALL = 1025,
        IDC_HELP = 1038,
    };
    enum class Action { FindNext, Replace, ReplaceAll, Terminate };

    // A find dialog (find_only) or a replace dialog.
    FindReplaceDialog(bool find_only, const std::string &find, const std::string &replace, bool match_case,
                      bool search_down);
    bool modeless() const override { return true; }
    bool find_only() const { return find_only_; }

    std::string find_text() const { return text(IDC_FIND_WHAT); }
    std::string replace_text() const { return text(IDC_REPLACE_WITH); }
    bool match_case() const { return check(IDC_MATCH_CASE) != 0; }
    bool search_down() const { return find_only_ ? check(IDC_DOWN) != 0 : true; }

    // Told of each button; the dialog stays open except on Terminate.
    std::function<void(Action)> on_action;

  protected:
    void OnButton(int id) override;

  private:
    bool find_only_;
};

}  // namespace zel::gui
