// TAV2, the project manager: one file to open on the command line.
#include <QApplication>
#include <QDialog>
#include <QStatusBar>
#include <QSocketNotifier>
#include <QTimer>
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

namespace {

// While start-up runs, a termination request ends its boxes: the one open
// and any shown afterwards, so that start-up returns and the program ends.
struct StartupBoxes {
    bool ending = false;
    QTimer sweep;
    void End() {
        ending = true;
        EndShown();
        // Later boxes run loops of their own, which run this timer too.
        QObject::connect(&sweep, &QTimer::timeout, [] { EndShown(); });
        sweep.start(50);
    }
    static void EndShown() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) d->reject();
    }
};

}  // namespace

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

    // Connected before start-up, whose boxes run loops of their own.
    StartupBoxes startup;
    bool started = false;
    QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[16];
        while (read(signal_pipe[0], buf, sizeof buf) > 0) {}
        if (started) window->close();
        else if (!startup.ending) startup.End();
    });
    bool ok = app.InitInstance(command_line);
    startup.sweep.stop();
    started = true;
    if (!ok) return 1;
    if (startup.ending) window->close();

    int rc = startup.ending ? 0 : qapp.exec();
    delete window;
    app.ExitInstance();
    return rc;
}
