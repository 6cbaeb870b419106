// TAV2, the project manager: one file to open on the command line.
#include <QApplication>
#include <QStatusBar>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "gui/qt/qt_ui_services.h"
#include "platform/dynlib.h"
#include "projman/ui/main_window.h"

static int signal_pipe[2] = {-1, -1};

// SIGTERM and SIGHUP ask the main frame to close, as the window system's
// close would.
static void on_signal(int) {
    char c = 1;
    ssize_t n = write(signal_pipe[1], &c, 1);
    (void)n;
}

int main(int argc, char **argv) {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sa.sa_flags = SA_RESTART;  // start-up reads files; they must not fail with EINTR
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    QApplication qapp(argc, argv);
    zel::tav::TavMainWindow *window = nullptr;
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
    if (!app.InitInstance(command_line)) return 1;

    QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[16];
        while (read(signal_pipe[0], buf, sizeof buf) > 0) {}
        window->close();
    });
    int rc = qapp.exec();
    delete window;
    app.ExitInstance();
    return rc;
}
