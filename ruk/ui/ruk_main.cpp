// RUK, the window debugger.
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dynlib.h"
#include "platform/profile.h"
#include "ruk/ui/ruk_program.h"

static int signal_pipe[2] = {-1, -1};

// SIGTERM and SIGHUP ask the main window to close, as the window system's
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
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    const std::vector<std::string> given(argv + 1, argv + argc);
    QApplication qapp(argc, argv);
    qapp.setQuitOnLastWindowClosed(false);
    // The toolkit has taken its options out, RUK's own -session among them.
    std::vector<std::string> words = zel::ruk::ProgramWords(given, std::vector<std::string>(argv + 1, argv + argc));
    zel::ruk::RukProgram program(zel::profile_folder("RUK"), zel::program_directory() + "RUK");

    bool started = false, ending = false;
    // During start-up a termination request ends the box open and every
    // box shown afterwards (their loops run this timer too), so that
    // start-up returns and the program ends.
    QTimer sweep;
    QObject::connect(&sweep, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->isModal()) d->reject();
    });
    QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[16];
        while (read(signal_pipe[0], buf, sizeof buf) > 0) {}
        if (started) {
            program.RequestEnd();
        } else if (!ending) {
            // A run or a command file of the start-up ends first.
            program.app.RequestEnd();
            ending = program.app.ending = true;
            sweep.start(50);
        }
    });
    int ok = program.Start(words);
    started = true;
    sweep.stop();
    if (!ok) {
        int status = program.Finish();
        return status ? status : 1;
    }
    if (ending && program.window) program.window->close();
    // The program ends when the main window has closed.
    QObject::connect(&qapp, &QApplication::lastWindowClosed, &qapp, &QApplication::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (program.window && !program.window->isVisible()) qapp.quit();
    });
    watch.start(100);
    if (!ending || (program.window && program.window->isVisible())) qapp.exec();
    return program.Finish();
}
