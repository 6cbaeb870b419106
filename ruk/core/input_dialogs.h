// The small dialogs of the main frame's commands: the modeless System
// Clock and Delta System Clock windows, the Flash Download options, and
// the two one-line input dialogs that pick their help topic by caption.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "gui/core/dialog_model.h"
#include "gui/core/small_dialogs.h"

namespace zel::ruk {

// The target clock (nanoseconds) since the window's base, and in
// processor cycles.  A delta window moves its base to every reading that
// saw a change, so it shows the change between the last two of them.
class CSystemClockDlg : public gui::DialogModel {
  public:
    enum {
        IDD_CLOCK = 193,
        IDD_DELTA = 194,
        IDC_NANOSECONDS = 1151,
        IDC_CYCLES = 1152,
        IDC_RESET = 1153,
        kHelpTopic = 102,
    };
    // open: the owner's slot flag, set now and cleared when the window goes.
    CSystemClockDlg(int cycle_divisor, const uint64_t *clock, int delta, int *open);
    ~CSystemClockDlg() override;
    CSystemClockDlg(const CSystemClockDlg &) = delete;
    CSystemClockDlg &operator=(const CSystemClockDlg &) = delete;
    bool modeless() const override { return true; }

    void Refresh();
    void Reset();
    // The texts the two value fields show.
    std::string Nanoseconds() const { return text(IDC_NANOSECONDS); }
    std::string Cycles() const { return text(IDC_CYCLES); }

    int cycle_divisor;
    const uint64_t *clock;
    uint64_t base = 0;
    int delta;
    int *open;
    // The help request (F1): the application's help with topic 102.
    std::function<void(unsigned topic)> help;
    void OnCommandHelp() {
        if (help) help(kHelpTopic);
    }
    // Told when the window was closed by the user (the owner lets it go).
    std::function<void(CSystemClockDlg &)> closed;

  protected:
    void OnButton(int id) override;
};

// Where the flash download takes its arguments from: the Ethernet address
// option, or an argument line naming the image.
class CFlashDownloadDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 186,
        IDC_ETHERNET = 1139,
        IDC_ARGUMENTS = 1140,
        IDC_TEXT = 1056,
        IDC_BROWSE = 1026,
        IDC_HELP = 57670,
        kHelpTopic = 40,
    };
    CFlashDownloadDlg(gui::UiServices &ui, std::string arguments);
    void OnInit() override;

    int arguments_chosen = 0;
    std::string arguments;
    int radio_index = -1;
    std::function<void(unsigned topic)> help;
    void OnCommandHelp() {
        if (help) help(kHelpTopic);
    }
    void OnHelpRequest() override { OnCommandHelp(); }

  protected:
    void OnCheck(int id) override;
    void OnButton(int id) override;

  private:
    void Choose(int chosen);
    gui::UiServices &ui_;
};

// F1 asks for the dialog's own help id, numbered from this base as the
// framework numbers its resources' help ids.
constexpr unsigned kDialogHelpBase = 0x20000;

// The topic of a help request in an input dialog: the caption's own topic
// (compared ignoring case), else the topic the request carried.
unsigned InputDialogTopic(int dialog, const std::string &caption, unsigned requested);

// The plain input dialog (106).
class CInputDlg : public gui::DialogModel {
  public:
    enum { IDD = 106, IDC_EDIT = 167, IDC_PROMPT = 168 };
    CInputDlg();
    void OnInit() override;
    int Ask(gui::UiServices &ui, std::string &text, const std::string &prompt, const std::string &caption);
    std::string caption_text, prompt, value;
    std::function<void(unsigned topic)> help;
    void OnCommandHelp(unsigned requested) {
        if (help) help(InputDialogTopic(IDD, caption_text, requested));
    }
    void OnHelpRequest() override { OnCommandHelp(kDialogHelpBase + IDD); }
};

// The labelled input dialog (125), set up as the shared one is.
class CLabelledInputDlg : public gui::CLabelledInputDlg {
  public:
    // Unless cancelled the edited text is copied back; the dialog's result.
    static int AskText(gui::UiServices &ui, std::string &text, const std::string &prompt, const std::string &caption,
                       std::function<void(unsigned)> help = {});
    // The value shown "%#x" with hexadecimal set, else "%d"; read back as
    // hexadecimal when the text holds "0x", else decimal.
    static int AskNumber(gui::UiServices &ui, int &value, const std::string &prompt, const std::string &caption,
                         int hexadecimal, std::function<void(unsigned)> help = {});
    std::function<void(unsigned topic)> help;
    void OnCommandHelp(unsigned requested) {
        if (help) help(InputDialogTopic(IDD, m_strCaption, requested));
    }
    void OnHelpRequest() override { OnCommandHelp(kDialogHelpBase + IDD); }
};

// A one-line question of the main frame: the labelled dialog for the
// captions of its help table (Goto, QEV Log Level, the transfer addresses),
// the plain one for the others; true unless cancelled.
bool AskInputText(gui::UiServices &ui, const std::string &caption, const std::string &prompt, std::string &text,
                  std::function<void(unsigned)> help);

}  // namespace zel::ruk
