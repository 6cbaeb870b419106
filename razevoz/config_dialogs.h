// The gateway's configuration dialogs: 101 "Razevoz Remote Configuration"
// (the settings and the channel viewers) and 102 "Set Connection Details"
// (address, the probe's cores and the JTAG clock).  The address and core
// go into the host's configuration store; the JTAG index stays in memory.
#pragma once
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"

namespace zel {
struct toolconf_table;
}  // namespace zel

struct razevoz_connection;
struct razevoz_viewer;

extern const char *const razevoz_frequency_names[7];

class RazevozConfigDlg : public zel::gui::DialogModel {
  public:
    enum {
        IDD = 101,
        IDC_ADDRESS = 1000,
        IDC_VIEWERS_ON = 1002,
        IDC_VIEWERS = 1003,
        IDC_ADD = 1004,
        IDC_REMOVE = 1005,
        IDC_SET = 1006,
        IDC_CORE = 1008,
        IDC_FREQUENCY = 1012,
    };
    RazevozConfigDlg(zel::gui::UiServices &ui, zel::toolconf_table *config);
    ~RazevozConfigDlg() override;
    void OnInit() override;

    zel::gui::UiServices &ui;
    zel::toolconf_table *config;
    // Working copies.
    std::string address, core;
    int frequency = 2;
    // The viewer entry of each row of the list (none for a row without one).
    std::vector<razevoz_viewer *> item_data;

    // Shows the working copies in the read-only edits.
    void ShowSettings();

  protected:
    void OnButton(int id) override;
    void OnCheck(int id) override;

  private:
    zel::gui::UiServices *previous_ui_;
};

class RazevozConnectionDlg : public zel::gui::DialogModel {
  public:
    enum { IDD = 102, IDC_ADDRESS = 1007, IDC_CORES = 1009, IDC_FREQUENCY = 1013 };
    static constexpr size_t kAddressMax = 126;
    explicit RazevozConnectionDlg(RazevozConfigDlg &owner);
    void OnInit() override;

  protected:
    void OnButton(int id) override;
    bool OnFocus(int id, bool gained) override;

  private:
    RazevozConfigDlg &owner_;
    std::string remembered_;  // 1007's text when it got the focus
};

// Runs dialog 101 on the store: 1 accepted, 0 not.
int razevoz_run_config(zel::gui::UiServices &ui, zel::toolconf_table *config);

int razevoz_accept_settings(RazevozConfigDlg &dialog);
// Fills the list with the probe's cores and selects the current one: 0 or a code.
int razevoz_probe_cores(zel::gui::UiServices *ui, razevoz_connection *c, const std::string &current,
                        zel::gui::DialogControl &list);
// Connects to the store's address, fills the cores, warns of another
// session and disconnects: 0 or a code.
int razevoz_query_probe(zel::gui::UiServices &ui, zel::toolconf_table *config, const std::string &current,
                        zel::gui::DialogControl &list);

// The viewer group of dialog 101.
void razevoz_viewers_to_dialog(RazevozConfigDlg &dialog);
void razevoz_viewers_from_dialog(RazevozConfigDlg &dialog);
void razevoz_viewers_enable_controls(RazevozConfigDlg &dialog);
void razevoz_viewers_add_dll(RazevozConfigDlg &dialog);
void razevoz_viewers_remove_selected(RazevozConfigDlg &dialog);
