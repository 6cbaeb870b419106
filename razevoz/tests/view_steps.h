// Steps of the gateway's view tests: screenshots, and acting on a modal
// dialog once it shows.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace zel_test {

inline void Shot(QWidget *w, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    QApplication::processEvents();
    QString path = QString("%1/gateway-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

// Runs fn once on the dialog with that object name when it shows; a dialog
// that never shows fails the test and closes whatever is open.
inline void WhenShown(const QString &name, std::function<void(QDialog *)> fn) {
    auto *timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, name, fn, waited] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<QDialog *>(w);
            if (d && d->isVisible() && d->objectName() == name) {
                timer->deleteLater();
                timer->stop();
                fn(d);
                return;
            }
        }
        if (++*waited > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << name.toStdString() << " never showed";
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w)) d->reject();
        }
    });
    timer->start(10);
}

}  // namespace zel_test
