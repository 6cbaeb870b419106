// The UI-services fake of the window programs' tests: records every call
// and answers from a script; dialogs run through a callback that sets
// fields and presses buttons.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"
#include "gui/core/ui_services.h"

namespace zel::gui {

class ScriptedUi : public UiServices {
  public:
    struct Box {
        std::string text, caption;
        unsigned style;
    };

    // Answers, taken in order; an empty queue gives OK/Yes for boxes,
    // Cancel for dialogs and none for choosers.
    std::deque<int> box_answers;
    std::deque<std::function<void(DialogModel &)>> dialog_scripts;
    std::deque<std::optional<std::string>> file_answers, folder_answers;
    std::deque<std::optional<FontChoice>> font_answers;

    // What happened.
    std::vector<Box> boxes;
    std::vector<CustomBox> custom_boxes;  // answered from box_answers too, else 1
    std::vector<int> dialogs_run;
    std::vector<DialogModel *> dialogs_shown;  // modeless, each time shown
    std::vector<DialogModel *> dialogs_closed;
    std::vector<std::string> status_texts;
    std::vector<FileChoice> file_requests;
    std::vector<std::string> folder_starts;
    std::vector<bool> wait_cursor;  // every change of the wait cursor
    int beeps = 0;
    int pumps = 0;
    std::string clipboard;
    uint64_t now = 100000;
    uint64_t tick_per_pump = 0;  // the clock moves this much per pump

    int MessageBox(const std::string &text, const std::string &caption, unsigned style) override;
    int RunDialog(DialogModel &dialog) override;
    int CustomMessageBox(const CustomBox &box) override;
    void ShowDialog(DialogModel &dialog) override;
    void CloseDialog(DialogModel &dialog) override;
    std::optional<std::string> ChooseFile(const FileChoice &choice) override;
    std::optional<std::string> ChooseFolder(const std::string &caption, const std::string &start) override;
    std::optional<FontChoice> ChooseFont(const FontChoice &start) override;
    void SetStatusText(const std::string &text) override { status_texts.push_back(text); }
    void Help(const std::string &file, unsigned command, uintptr_t context, const std::string &key) override;
    void SetClipboardText(const std::string &text) override { clipboard = text; }
    std::string ClipboardText() override { return clipboard; }
    void Beep() override { ++beeps; }
    void SetWaitCursor(bool on) override { wait_cursor.push_back(on); }
    uint64_t TickCount() override { return now; }
    void Pump(bool) override {
        ++pumps;
        now += tick_per_pump;
    }

    // The last box's text, or "".
    std::string last_box() const { return boxes.empty() ? "" : boxes.back().text; }
};

// Script steps for dialog_scripts.
std::function<void(DialogModel &)> press(int button);
std::function<void(DialogModel &)> set_and_press(int control, std::string text, int button);

}  // namespace zel::gui
