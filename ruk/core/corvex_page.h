// The one page of the "Corvex Configuration" sheet: a debug agent or a
// configuration data file loaded into the target, and the target's
// configuration selected by name and version on OK, the choice kept in
// the settings "Config Name" and "Config Version".
#pragma once
#include <cstdint>
#include <string>

#include "ruk/core/config_sheet.h"

namespace zel::ruk {

// How a version text selects: 0 any (empty or "any"), 2 that version or a
// later one ("+"), 1 exactly; the number is hexadecimal after "0x".
struct CorvexVersion {
    uint32_t match = 0;
    uint32_t number = 0;
};
CorvexVersion ParseCorvexVersion(const std::string &text);

class CConfigSelect : public CPropertyPage {
  public:
    enum {
        IDD = 133,
        IDC_NAME = 1004,
        IDC_VERSION = 1006,
        IDC_LOAD_AGENT = 1007,
        IDC_LOAD_CONFIG = 1008,
        kHelpTopic = 33,
    };
    CConfigSelect(gui::UiServices &ui, CVantorApp &app);
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;
    void OnOK() override;
    void OnCommandHelp() override { Help(kHelpTopic); }

    std::string name, version;
    int32_t name_index = 0;
    int selected = 0;

  protected:
    void OnButton(int id) override;
    void OnSelChange(int id) override;

  private:
    // Load Agent (agent) or Load Config: a file into the target.
    void Load(bool agent);
    CVantorApp &app_;
};

}  // namespace zel::ruk
