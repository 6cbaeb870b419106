// The Editor Preferences dialog (112): the internal editor's tab stops and
// font, and the outside editor's choice and location; and the main frame's
// command that runs it and applies the result.
#pragma once
#include <string>

#include "gui/core/dialog_model.h"

namespace zel::tav {

class CMainFrame;
class CTAVApp;

class CEditorPrefsDlg : public gui::DialogModel {
  public:
    enum {
        IDD = 112,
        IDC_USE_EXTERNAL = 1009,
        IDC_BROWSE = 1010,
        IDC_TAB_STOPS = 1011,
        IDC_FONT = 1012,
        IDC_LOCATION = 1013,
        IDC_HIDDEN = 1171,
        IDC_HELP = 1176
    };
    CEditorPrefsDlg(gui::UiServices &ui, const gui::FontChoice &font, int tab_stops, int use_external,
                    std::string location);
    void OnInit() override;

    int tab_stops;
    std::string location;
    int use_external;
    int font_changed = 0;
    gui::FontChoice font;

  protected:
    void OnCheck(int id) override;
    void OnButton(int id) override;

  private:
    void EnableLocation(bool on);
    gui::UiServices &ui_;
};

// Tools > Editor... (40053).
void RunEditorPreferences(CMainFrame &frame);
// The editor font and tab stops reach every editor view (the private
// message 1324).
void ApplyEditorFont(CTAVApp &app);

}  // namespace zel::tav
