// TAV2, the project manager: one file to open on the command line.
#include <QApplication>
#include <QStatusBar>

#include "gui/qt/qt_ui_services.h"
#include "gui/qt/termination.h"
#include "platform/dynlib.h"
#include "projman/ui/main_window.h"

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    zel::tav::TavMainWindow *window = nullptr;
    // Set before start-up, whose boxes run loops of their own.
    zel::gui::Termination termination([&] {
        if (window) window->EndOnRequest();
    });
    zel::gui::QtUiServices ui([&]() -> QWidget * { return window; },
                              [&](const std::string &t) {
                                  if (window) window->statusBar()->showMessage(QString::fromStdString(t));
                              });
    zel::tav::CTAVApp app(ui, zel::profile_folder("TAV2"));
    app.program_directory = zel::program_directory();
    app.toolkit_text = std::string("Qt v") + qVersion();
    std::string command_line;
    for (int i = 1; i < argc; ++i) command_line += (i > 1 ? " " : "") + std::string(argv[i]);

    window = new zel::tav::TavMainWindow(app);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    app.main_frame.host = window;
    window->show();

    bool ok = app.InitInstance(command_line);
    if (!ok) return 1;
    // A request during start-up ends the program in its loop, as later.
    termination.Arm();
    int rc = qapp.exec();
    delete window;
    app.ExitInstance();
    return termination.requested() ? 0 : rc;
}
