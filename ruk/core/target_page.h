// The Target page of the configuration sheet: the QEV driver list with
// each driver's description, the driver check, Add (through the driver
// file dialog, which takes only libraries from the program's folder or a
// PATH folder), Remove, the driver's own configuration dialog and help.
// The page works on copies: the main frame's lists and the configuration
// store change only when the sheet's OK hands them over.
#pragma once
#include <string>
#include <vector>

#include "ruk/core/config_sheet.h"

namespace zel {
struct toolconf_table;
}  // namespace zel

namespace zel::ruk {

inline constexpr const char *kNoDescription = "No description available.";

// The driver check: the library loads (from the program's folder, else by
// the loader's search) and exports WinQEV_Valid_QEV_DLL.  True with its
// description; false with its message shown.
bool CheckQevDriver(gui::UiServices &ui, const std::string &program_directory, const std::string &name,
                    std::string &description);

// The driver file dialog's check of the chosen file: its folder must be the
// program's folder or a folder of PATH (':' separated) as written.  False
// with the message naming the acceptable folders.
bool CheckDriverFolder(gui::UiServices &ui, const std::string &program_directory, const char *path_variable,
                       const std::string &chosen);

// A copy of a configuration store, and a store's contents replaced by
// another's (the store itself stays: drivers keep pointers to it).
toolconf_table *CopyStore(const toolconf_table *from);
void ReplaceStoreContents(toolconf_table *into, const toolconf_table *from);

class CQEVConnect : public CPropertyPage {
  public:
    enum {
        IDD = 112,
        IDC_DRIVERS = 1023,
        IDC_ADD = 1018,
        IDC_REMOVE = 1020,
        IDC_CONFIGURE = 1019,
        IDC_DRIVER_HELP = 1052,
        IDC_DESCRIPTION = 1029,
        kHelpTopic = 34,
    };
    CQEVConnect(gui::UiServices &ui, CVantorApp &app);

    void OnInitDialog() override;
    bool OnSetActive() override;
    bool DoDataExchange(bool save) override;
    void OnCommandHelp() override;

    // 1 valid, 0 not (its message shown); the description goes to the
    // page's list only.
    int ValidateDriver(const std::string &name);

    std::string description;
    std::vector<std::string> driver_names, driver_descriptions;
    int32_t selected_index = -1;
    // The application's store, set by the opener (which puts back what a
    // driver's dialog changed in it when the sheet is cancelled).
    toolconf_table *store = nullptr;
    int config_in_progress = 0;
    // The PATH variable the driver file dialog checks against.
    std::string path_variable_name = "PATH";

  protected:
    void OnButton(int id) override;
    void OnSelChange(int id) override;

  private:
    void Add();
    void Remove();
    void Configure();
    void DriverHelp();
    void Refill();
    int CurrentPosition() const;
    std::string DescriptionAt(int position) const;
    CVantorApp &app_;
};

}  // namespace zel::ruk
