// The main frame's configuration commands: Configure Debugger (the sheet
// filled from the settings; OK takes its values and restarts the target
// with the current image), Configure Corvex and Set QEV Log Level.
#pragma once
#include <functional>

namespace zel::ruk {

class CMainFrame;
class CDebugConfig;

class ConfigCommands {
  public:
    explicit ConfigCommands(CMainFrame &frame);

    // IDOK or IDCANCEL; with restart, OK restarts the target.
    int RunConfigurationSheet(int restart);
    void OnConfigureCorvex();
    void OnSetQevLogLevel();

    // Runs a sheet modally (the view's dialog; tests script it): IDOK or
    // IDCANCEL.  Unset, the command answers "not implemented".
    std::function<int(CDebugConfig &)> run_sheet;
    // The QEV protocol logging level last set.
    int qev_log_level = 0;

  private:
    int RunSheet(CDebugConfig &sheet);
    CMainFrame &frame_;
};

}  // namespace zel::ruk
