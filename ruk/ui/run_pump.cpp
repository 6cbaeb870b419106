#include "ruk/ui/run_pump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

namespace zel::ruk {

namespace {

bool ClickAllowed(QObject *watched) {
    // A box or dialog opened during the run (Stop's reset question) is answered as usual.
    if (auto *w = qobject_cast<QWidget *>(watched); w && QApplication::activeModalWidget() &&
                                                    w->window() == QApplication::activeModalWidget())
        return true;
    for (QObject *o = watched; o; o = o->parent()) {
        if (qobject_cast<QToolBar *>(o) || qobject_cast<QMenuBar *>(o) || qobject_cast<QMenu *>(o)) return true;
        if (auto *b = qobject_cast<QAbstractButton *>(o); b && b->text() == "&Abort") return true;
    }
    return false;
}

}  // namespace

// Qt cannot look at its queue event by event: one pass serves all that waits.
bool RunEventPump::Peek(PendingEvent &event) {
    peeked_ = !peeked_;
    event = PendingEvent();
    return peeked_;
}

void RunEventPump::Dispatch() { Pass(); }

void RunEventPump::Pass() {
    if (depth_) return;
    ++depth_;
    qApp->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    --depth_;
}

bool RunEventPump::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (!ClickAllowed(watched)) return true;
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zel::ruk
