// The Find Text box's state, shared by the project tree, the editor and
// the build log: history (newest first, at most 15), find and replace
// texts, options, and the open find dialog.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/find_dialog.h"

namespace zel::tav {

class CFindComboBox {
  public:
    enum { IDC = 32780, MAX_HISTORY = 15 };
    std::unique_ptr<gui::FindReplaceDialog> find_dialog;
    bool find_only = true;
    std::string find_text, replace_text;
    bool match_case = false;
    bool search_down = true;
    bool has_focus = false;

    std::vector<std::string> history;
    int selected = -1;
    std::string edit_text;  // the box's edit field

    void AddToHistory(const std::string &text);
    // Return pressed in the box: the text goes to the top of the history
    // and becomes the find text; answers the text to search for.
    std::string Enter();
    // Opens (or reopens) the find or replace dialog with the state.
    gui::FindReplaceDialog &OpenDialog(bool find_only);
    // Set by a window whose dialog must go before its model is replaced.
    std::function<void()> dialog_closer;
};

}  // namespace zel::tav
