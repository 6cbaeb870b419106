/*
 * Keeps the search history newest first and carries the entered text into the shared find state.
 * Entering a selected, unedited entry moves it to the front; other text goes through the history
 * insertion.
 */
#include "projman/core/find_state.h"

#include <strings.h>

#include <utility>

namespace zel::tav {

void CFindComboBox::AddToHistory(const std::string &text) {
    int found = -1;
    for (size_t i = 0; i < history.size(); ++i)
        if (strcasecmp(history[i].c_str(), text.c_str()) == 0) {
            found = int(i);
            break;
        }
    if (found >= 0 && !history.empty() && history[0] == text) {
        selected = 0;
    } else {
        history.insert(history.begin(), text);
        selected = 0;
    }
    // One call inserts at most one entry, so dropping the oldest once keeps the limit.
    if (history.size() > MAX_HISTORY) history.pop_back();
    edit_text = history[0];
}

std::string CFindComboBox::Enter() {
    std::string text = edit_text;
    if (selected >= 0 && size_t(selected) < history.size() && history[size_t(selected)] == text) {
        history.erase(history.begin() + selected);
        history.insert(history.begin(), text);
        selected = 0;
    } else {
        AddToHistory(text);
    }
    // Tested before the new text is stored: only a search that follows an earlier one resets the
    // options.
    if (!find_text.empty()) {
        search_down = true;
        match_case = false;
    }
    find_text = text;
    return text;
}

gui::FindReplaceDialog &CFindComboBox::OpenDialog(bool only) {
    // The closer is cleared before it runs, so it runs once, while the old model still exists.
    if (dialog_closer) std::exchange(dialog_closer, nullptr)();
    find_only = only;
    find_dialog = std::make_unique<gui::FindReplaceDialog>(only, find_text, replace_text, match_case, search_down);
    return *find_dialog;
}

}  // namespace zel::tav
