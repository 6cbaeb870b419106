// The breakpoint (120), watchpoint (126) and coprocessor-register (108)
// dialogs: they only carry data.  The caller fills the members, runs the
// dialog and acts on the members after OK; OK and Delete read the fields
// back and refuse a text past its field's limit, keeping the dialog open.
#pragma once
#include <functional>
#include <string>

#include "gui/core/dialog_model.h"

namespace zel::ruk {

class CBreakpointDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 120,
        IDC_DELETE = 1008,
        IDC_FILE = 1009,
        IDC_LOCATION = 1010,
        IDC_REACHED = 1011,
        IDC_COUNT = 1029,
        IDC_EXPRESSION = 1030,
        IDC_SIZE16 = 1155,
        IDC_SIZE32 = 1156,
        IDC_AUTOMATIC = 1157,
        IDC_SET_DEFAULT = 1058,
        kHelpTopic = 26,
    };
    // ui: where the checks of the fields report.
    explicit CBreakpointDlg(gui::UiServices &ui);
    void OnInit() override;

    std::string count, expression, file, location, reached;
    int size = 0;  // 16, 32, or 0 for automatic
    int set_as_default = 1;
    int delete_requested = 0;
    int delete_enabled = 0;

    // The help request (F1): topic 26 of the debugger's help file.
    std::function<void(unsigned topic)> help;
    void OnCommandHelp() {
        if (help) help(kHelpTopic);
    }
    void OnHelpRequest() override { OnCommandHelp(); }

  protected:
    void OnButton(int id) override;

  private:
    bool Read();
    gui::UiServices &ui_;
};

class CWatchpointDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 126,
        IDC_DELETE = 1008,
        IDC_REACHED = 1011,
        IDC_TARGET = 1025,
        IDC_ITEM = 1026,
        IDC_COUNT = 1029,
        IDC_EXPRESSION = 1030,
        kHelpTopic = 27,
    };
    explicit CWatchpointDlg(gui::UiServices &ui);
    void OnInit() override;

    std::string count, expression, item, reached, target;
    int delete_requested = 0;
    int delete_enabled = 0;
    // The help request (F1): topic 27.
    std::function<void(unsigned topic)> help;
    void OnCommandHelp() {
        if (help) help(kHelpTopic);
    }
    void OnHelpRequest() override { OnCommandHelp(); }

  protected:
    void OnButton(int id) override;

  private:
    bool Read();
    gui::UiServices &ui_;
};

class CCoProRegsDlg : public gui::DialogModel {
  public:
    enum { IDD = 108, IDC_RAW = 1013, IDC_NUMBER = 1014 };
    explicit CCoProRegsDlg(gui::UiServices &ui);
    void OnInit() override;

    std::string number;
    int raw = 0;

  protected:
    void OnButton(int id) override;

  private:
    bool Read();
    gui::UiServices &ui_;
};

// The framework's check of a field's length: false (the standard message
// shown, the focus on the field) when the text is longer than limit.
bool CheckFieldLength(gui::UiServices &ui, const std::string &text, int limit);

}  // namespace zel::ruk
