// The "Debugger Configuration" property sheet without its window: the
// sheet with its page order, Apply and the page-leave veto, and the
// Debugger, Memory Maps, Context and Ossia pages with their data exchange
// and validation.  The Target page is target_page.h, the Corvex page
// corvex_page.h; the main frame's commands that open them are
// config_commands.h.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"

namespace zel::ruk {

class CVantorApp;
class CDebugConfig;

// One page of a sheet.  Its window is made the first time it is shown
// (created); the sheet asks it before it loses the activation and tells it
// OK.  Pages exchange their members with their controls in DoDataExchange.
class CPropertyPage : public gui::DialogModel {
  public:
    CPropertyPage(gui::UiServices &ui, int id, std::string title);

    bool created = false;   // the page's window exists
    bool modified = false;  // the sheet's Apply is enabled by a modified page
    CDebugConfig *sheet = nullptr;
    void *window = nullptr;  // the page's window, handed to a driver's own dialog

    void SetModified(bool on = true) { modified = on; }
    // false when a field did not pass (its message shown, the focus on it).
    bool UpdateData(bool save) { return DoDataExchange(save); }
    virtual bool DoDataExchange(bool save) {
        (void)save;
        return true;
    }
    virtual void OnInitDialog() { UpdateData(false); }
    virtual bool OnSetActive() { return true; }
    // false keeps the page active.
    virtual bool OnKillActive() { return UpdateData(true); }
    virtual void OnOK() {}
    // F1 or the sheet's Help: the framework's help for the page's dialog.
    virtual void OnCommandHelp();
    // Help requests: a topic of the debugger's help file (the view's
    // application answers them; unset, nothing is shown).
    std::function<void(unsigned topic)> help;

    // A drop-down box's selected row (-1 none), set by the page; setting
    // a row also puts its text into the box.
    int CurSel(int id) const { return selected_row(id); }
    void SetCurSel(int id, int row);
    // The first row that begins with text, ignoring case; -1 when none.
    int FindPrefix(int id, const std::string &text) const;

  protected:
    void Help(unsigned topic) {
        if (help) help(topic);
    }
    // The standard range message of an unsigned field; the focus goes there.
    bool ExchangeUnsigned(int id, uint32_t &value, uint32_t low, uint32_t high);
    gui::UiServices &ui_;
};

// The sheet: the pages in the order added, the active page and the
// sheet's own buttons.  The view shows it as a dialog with tabs.
class CDebugConfig {
  public:
    CDebugConfig(CVantorApp &app, std::string caption);

    void AddPage(CPropertyPage &page);
    // The sheet opens on its start page (0).
    void Open();
    // Another tab: false when the active page refused to let go.
    bool SetActivePage(int index);
    // OK: false when the active page refused (the sheet stays).
    bool OnOK();
    void OnCancel();
    // Apply (ID_APPLY_NOW): the Debugger, Memory Maps, Context and Ossia
    // pages into the application's settings, without a restart.
    void OnApplyNow();
    // The sheet's Help: the active page's.
    void OnHelp();
    bool ApplyEnabled() const;
    CPropertyPage *ActivePage() const { return active >= 0 ? pages[size_t(active)] : nullptr; }

    CVantorApp &app;
    std::string caption;
    std::vector<CPropertyPage *> pages;
    int active = -1;
    bool ended = false;
    int result = 0;
};

// The local map folder after Apply and OK: the last image's directory when
// the map type is local, else empty.
void DeriveMapFolder(CVantorApp &app);

class CDebuggerConfig : public CPropertyPage {
  public:
    enum {
        IDD = 136,
        IDC_PROFILE_INTERVAL = 1024,
        IDC_TAB_LENGTH = 1027,
        IDC_LITTLE = 1042,
        IDC_BIG = 1043,
        IDC_NO_START_WARNING = 1030,
        IDC_NO_SPLASH = 1031,
        kHelpTopic = 19,
    };
    explicit CDebuggerConfig(gui::UiServices &ui);
    bool DoDataExchange(bool save) override;
    void OnCommandHelp() override { Help(kHelpTopic); }

    uint32_t profile_interval = 0;
    uint32_t tab_length = 0;
    int disable_start_warning = 0;
    int disable_splash = 0;
    int big_endian = 0;
    int little_endian = 1;

  protected:
    void OnCheck(int id) override;
    void OnEditChange(int id) override;
};

class COssiaConfigure : public CPropertyPage {
  public:
    enum { IDD = 182, IDC_BACKGROUND = 1122 };
    explicit COssiaConfigure(gui::UiServices &ui);
    bool DoDataExchange(bool save) override;
    int background_colours = 1;

  protected:
    void OnCheck(int id) override;
};

class CContextConfigure : public CPropertyPage {
  public:
    enum { IDD = 192, IDC_AUTO_SWITCH = 1123, IDC_MINI_TOOLBARS = 1058 };
    explicit CContextConfigure(gui::UiServices &ui);
    bool DoDataExchange(bool save) override;
    int auto_switching = 1;
    int mini_toolbars = 1;

  protected:
    void OnCheck(int id) override;
};

class CConfigMemMaps : public CPropertyPage {
  public:
    enum {
        IDD = 1539,
        IDC_NONE = 1149,
        IDC_GLOBAL = 1151,
        IDC_LOCAL = 1150,
        IDC_GLOBAL_BOX = 1053,
        IDC_LOCAL_BOX = 1054,
        IDC_GLOBAL_BROWSE = 1156,
        IDC_GLOBAL_REMOVE = 1152,
        IDC_LOCAL_BROWSE = 1027,
        IDC_LOCAL_REMOVE = 1153,
        kHelpTopic = 55,
        kErrorRoom = 256,
    };
    // map_type: the application's "MapType", read at set-up.
    CConfigMemMaps(gui::UiServices &ui, const int &map_type);
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;
    bool OnKillActive() override;
    void OnCommandHelp() override { Help(kHelpTopic); }
    // The map chosen on the page checked and recorded; false when a global
    // map failed its check (the message shown).
    bool Commit();

    std::string map_text;
    std::vector<std::string> global_list, local_list;
    int none_flag = 0, global_flag = 0, local_flag = 0;
    int32_t global_index = 0, local_index = 0;
    int changed = 0;
    // "MapType" as the last commit chose it (0 none, 1 global, 2 local);
    // the sheet's Apply and OK store it.
    int map_type = 0;
    // The dropped-down width of each box, in pixels.
    std::array<int, 2> dropped_width{};
    // The layer's check of a global map: 0, or its error with the text.
    std::function<int(const std::string &path, std::string &error)> check_map;

  protected:
    void OnCheck(int id) override;
    void OnButton(int id) override;
    void OnEditChange(int id) override;
    void OnSelChange(int id) override;

  private:
    void EnableKind();
    void Browse(bool global);
    void Remove(bool global);
    const int &app_map_type_;
};

}  // namespace zel::ruk
