/*
 * Plays the user for code that talks to its UI through UiServices. Calls that ask something note
 * the request, except ChooseFont, then take the front entry of the matching answer queue or fall
 * back to a fixed answer. MessageBox and CustomMessageBox draw on the same box_answers, so a test
 * must queue those answers in the order the boxes appear, whatever their kind.
 */
#include "gui/tests/scripted_ui.h"

#include <algorithm>

#include "platform/help.h"

namespace zel::gui {

int ScriptedUi::MessageBox(const std::string &text, const std::string &caption, unsigned style) {
    boxes.push_back({text, caption, style});
    if (!box_answers.empty()) {
        int a = box_answers.front();
        box_answers.pop_front();
        return a;
    }
    unsigned buttons = style & MB_BUTTONS;
    // The mask drops the other style bits, so a Yes/No box with further flags still answers IDYES.
    // Any other button set answers IDOK.
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

int ScriptedUi::CustomMessageBox(const CustomBox &box) {
    custom_boxes.push_back(box);
    if (!box_answers.empty()) {
        int a = box_answers.front();
        box_answers.pop_front();
        return a;
    }
    return 1;  // Enter presses the first button, which has the focus
}

int ScriptedUi::RunDialog(DialogModel &dialog) {
    dialogs_run.push_back(dialog.id());
    dialog.reset();
    dialog.OnInit();
    if (dialog_scripts.empty()) return IDCANCEL;
    // The script leaves the queue before it runs, so a dialog opened from inside it takes the next
    // script and not this one again.
    auto script = std::move(dialog_scripts.front());
    dialog_scripts.pop_front();
    script(dialog);
    // A script that returns without ending the dialog counts as a cancel.
    return dialog.ended() ? dialog.result() : IDCANCEL;
}

void ScriptedUi::ShowDialog(DialogModel &dialog) {
    // Only a dialog not yet in the list is initialised. Showing it again adds another entry but
    // keeps its fields as they are.
    if (std::find(dialogs_shown.begin(), dialogs_shown.end(), &dialog) == dialogs_shown.end()) {
        dialog.reset();
        dialog.OnInit();
    }
    dialogs_shown.push_back(&dialog);
}

void ScriptedUi::CloseDialog(DialogModel &dialog) {
    dialogs_closed.push_back(&dialog);
    // Drops every entry of the dialog, so the next ShowDialog initialises it afresh.
    dialogs_shown.erase(std::remove(dialogs_shown.begin(), dialogs_shown.end(), &dialog), dialogs_shown.end());
}

std::optional<std::string> ScriptedUi::ChooseFile(const FileChoice &choice) {
    file_requests.push_back(choice);
    if (file_answers.empty()) return std::nullopt;
    auto a = file_answers.front();
    file_answers.pop_front();
    return a;
}

std::optional<std::string> ScriptedUi::ChooseFolder(const std::string &, const std::string &start) {
    folder_starts.push_back(start);
    if (folder_answers.empty()) return std::nullopt;
    auto a = folder_answers.front();
    folder_answers.pop_front();
    return a;
}

std::optional<FontChoice> ScriptedUi::ChooseFont(const FontChoice &) {
    if (font_answers.empty()) return std::nullopt;
    auto a = font_answers.front();
    font_answers.pop_front();
    return a;
}

void ScriptedUi::Help(const std::string &file, unsigned command, uintptr_t context, const std::string &key) {
    // The request goes to the process-wide help log, not to this object, so it outlives the fake
    // until help_clear.
    help_call(file, command, context, key);
}

std::function<void(DialogModel &)> press(int button) {
    return [button](DialogModel &d) { d.press(button); };
}

std::function<void(DialogModel &)> set_and_press(int control, std::string text, int button) {
    return [=](DialogModel &d) {
        d.set_text(control, text);
        d.press(button);
    };
}

}  // namespace zel::gui
