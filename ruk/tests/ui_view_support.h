// What RUK's window tests share: screenshots under screenshots/ruk-*.png,
// message boxes answered and noted, and the test program's start.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

namespace zel::ruk::viewtest {

inline void Shot(QWidget *w, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    QApplication::processEvents();
    QString path = QString("%1/ruk-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

// A shown message box is answered by its default and its text noted: the
// window layer's fills may report what the simulator lacks.
inline bool AnswerBox(QWidget *w, std::vector<std::string> &boxes) {
    auto *b = qobject_cast<QMessageBox *>(w);
    if (!b || !b->isVisible()) return false;
    boxes.push_back(b->text().toStdString());
    b->reject();
    return true;
}

inline int RunViewTests(int argc, char **argv) {
    // The drivers beside the program are found on the PATH, as from a
    // program in another folder.
    std::string path = std::string(ZEL_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace zel::ruk::viewtest
