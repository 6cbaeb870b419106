/*
 * Turns SIGTERM and SIGHUP into work on the Qt event loop. The signal handler writes a byte to a
 * pipe, a socket notifier drains it and calls Request(), and Request() starts a timer whose
 * Sweep() rejects dialogs until none is left. Then, once Arm() was called, the end callback runs a
 * single time. The pipe is shared by the whole process, since a handler gets no object pointer.
 */
#include "gui/qt/termination.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zel::gui {

namespace {

int signal_pipe[2] = {-1, -1};

// write() is async-signal-safe; Qt calls, locks and allocation are not.
void on_signal(int) {
    char c = 1;
    ssize_t n = write(signal_pipe[1], &c, 1);
    (void)n;
}

}  // namespace

bool EndModalDialogs() {
    bool any = false;
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        any = true;
    }
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->isModal()) {
            d->reject();
            any = true;
        }
    if (QWidget *m = QApplication::activeModalWidget(); m && m->isVisible()) {
        if (auto *d = qobject_cast<QDialog *>(m)) d->reject();
        else m->close();
        any = true;
    }
    return any;
}

Termination::Termination(std::function<void()> end) : end_(std::move(end)) {
    // The pipe outlives this object and is reused by a later one. Non-blocking ends let the drain
    // stop at an empty pipe and keep the handler from hanging on a full one.
    if (signal_pipe[0] >= 0 || pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        char buf[16];
        while (read(signal_pipe[0], buf, sizeof buf) > 0) {}
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sa.sa_flags = SA_RESTART;  // start-up reads files; they must not fail with EINTR
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    if (signal_pipe[0] >= 0) {
        auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char buf[16];
            while (read(signal_pipe[0], buf, sizeof buf) > 0) {}
            Request();
        });
    }
    // Each dialog's loop runs this timer too: a box shown while another
    // unwinds is ended as well.
    sweep_.setInterval(20);
    connect(&sweep_, &QTimer::timeout, this, [this] { Sweep(); });
}

Termination::~Termination() {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void Termination::Request() {
    if (requested_) return;
    requested_ = true;
    EndModalDialogs();
    sweep_.start();
}

void Termination::Sweep() {
    // A pass that closed something leaves the rest to the next tick, so the callers can unwind
    // first.
    if (EndModalDialogs() || !armed_ || ended_) return;
    // Level 1 is the main loop: every dialog has returned to its caller.
    if (QThread::currentThread()->loopLevel() > 1) return;
    ended_ = true;
    sweep_.stop();
    if (end_) end_();
}

}  // namespace zel::gui
