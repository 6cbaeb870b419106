// RUK as a program: the UI services, the application and its main frame,
// the host document and the main window, joined through the
// application's seams; the splash window; the run from start-up to exit.
#pragma once
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/main_frame.h"
#include "ruk/core/splash.h"
#include "ruk/ui/clock_window.h"
#include "ruk/ui/extension_port.h"
#include "ruk/ui/main_window.h"
#include "ruk/ui/qt_metrics.h"
#include "ruk/ui/run_pump.h"
#include "ruk/ui/splash_window.h"

namespace zel::ruk {

// RUK's words of the command line: those the toolkit left, with the
// "-session" and its name that the toolkit took as its own put back.
std::vector<std::string> ProgramWords(const std::vector<std::string> &given, const std::vector<std::string> &left);

class RukProgram {
  public:
    // profile_folder: where RUK's profile lives; program_path: the program
    // file (its folder holds vendor.inf, the drivers and the images).
    RukProgram(const std::string &profile_folder, const std::string &program_path);
    ~RukProgram();

    // Start-up: non-zero to run the event loop.
    int Start(const std::vector<std::string> &words);
    // After the event loop: the exit status.
    int Finish();
    // A request to end (SIGTERM): at once when RUK is idle, else the run
    // is stopped and the command files abandoned, and RUK ends after them.
    void RequestEnd();

    RukUiServices ui;
    CVantorApp app;
    CDebugHost host;
    LineViewEnv env;
    std::unique_ptr<ClockWindows> clocks;  // outlives the frame, which closes its clocks
    std::unique_ptr<CMainFrame> frame;
    RukMainWindow *window = nullptr;  // owned here, deleted at the end
    std::unique_ptr<QtSplashResources> splash_resources;
    std::unique_ptr<CSplashDlg> splash_model;
    QPointer<SplashWindow> splash;

    QTimer *run_timer = nullptr;  // the 500 ms timer of a run
    RunEventPump pump;            // the window's events during a run or a command file
    std::unique_ptr<QtExtensionPort> extension_port;  // what the extensions add to the window

  private:
    void Wire();
    void WireRun();
    // The end waits until no run or command file is under way.
    void EndWhenIdle();
    QTimer end_timer_;
    bool ending_ = false;
    // Runs open and keeps the windows it added as reopened from the session.
    void KeepReopened(const std::function<void()> &open);
    std::vector<QPointer<QMdiSubWindow>> reopened_;
    bool starting_ = false;
    bool showing_splash_ = false;
    bool splash_removal_pending_ = false;
};

}  // namespace zel::ruk
