// The Qt services offscreen: the file chooser with several files and the
// filter names as the programs give them, a modeless dialog that leaves
// the main window usable, and the icon set of the toolbars.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "gui/core/dialog_model.h"
#include "gui/qt/icon_set.h"
#include "gui/qt/qt_ui_services.h"
#include "platform/help.h"

namespace zel::gui {
namespace {

class QtServices : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qt_services_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        main.show();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Make(const std::string &name) {
        std::ofstream(dir + "/" + name) << "x\n";
        return dir + "/" + name;
    }
    // Runs what with the file dialog that opens next.
    void OnNextFileDialog(std::function<void(QFileDialog &)> what) {
        QTimer::singleShot(0, &main, [what] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            what(*d);
        });
    }
    std::string dir;
    QMainWindow main;
    QtUiServices ui{[this]() -> QWidget * { return &main; }};
};

TEST_F(QtServices, SeveralFilesComeBackInTheDialogsOrder) {
    std::string a = Make("a.s"), b = Make("b.s"), c = Make("c.txt");
    FileChoice choice;
    choice.multiple = true;
    choice.directory = dir;
    choice.filters = {{"ASM-Sources (*.s)", "*.s"}, {"All Files (*.*)", "*.*"}};
    choice.filter_index = 2;
    QStringList shown;
    OnNextFileDialog([&](QFileDialog &d) {
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
        // The names as given, their patterns not repeated.
        if (auto *types = d.findChild<QComboBox *>("fileTypeCombo"))
            for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        // Typed as the user types several names.
        auto *name = d.findChild<QLineEdit *>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("\"c.txt\" \"a.s\" \"b.s\"");
        QMetaObject::invokeMethod(&d, "accept");
    });
    std::optional<std::string> got = ui.ChooseFile(choice);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c + ">" + a + ">" + b);
    EXPECT_EQ(shown, (QStringList{"ASM-Sources (*.s)", "All Files (*.*)"}));

    // One file without the flag.
    choice.multiple = false;
    OnNextFileDialog([&](QFileDialog &d) {
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
        d.findChild<QLineEdit *>("fileNameEdit")->setText("a.s");
        QMetaObject::invokeMethod(&d, "accept");
    });
    EXPECT_EQ(ui.ChooseFile(choice).value_or(""), a);
}

struct Modeless : DialogModel {
    Modeless() : DialogModel(133, "Modeless") {
        add(0, ControlKind::Label, "Pick something in the window, then press Add.");
        add(7, ControlKind::List, "");
        add(IDOK, ControlKind::DefaultButton, "Add");
        add(IDCANCEL, ControlKind::Button, "Cancel");
    }
    void OnButton(int id) override {
        if (id == IDOK) ++adds;
        else DialogModel::OnButton(id);
    }
    int adds = 0;
};

TEST_F(QtServices, AModelessDialogLeavesTheWindowUsableAndClosesWithItsModel) {
    Modeless model;
    model.control(7)->items = {"one"};
    ui.ShowDialog(model);
    QApplication::processEvents();
    auto *shown = main.findChild<QDialog *>("dialog_133");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Shown again, it is brought up to date, not doubled.
    model.control(7)->items = {"one", "two"};
    ui.ShowDialog(model);
    QApplication::processEvents();
    EXPECT_EQ(main.findChildren<QDialog *>("dialog_133").size(), 1);
    // Its buttons work while it stays open; Cancel ends it and its window.
    shown->findChild<QAbstractButton *>("1")->click();
    EXPECT_EQ(model.adds, 1);
    EXPECT_TRUE(shown->isVisible());
    QPointer<QDialog> watch(shown);
    shown->findChild<QAbstractButton *>("2")->click();
    EXPECT_TRUE(model.ended());
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

// Without help files, Help shows the program's part of the README in a
// window of its own; Help with HELP_QUIT closes it.
TEST_F(QtServices, HelpShowsTheProgramsOwnHelp) {
    ui.Help("/opt/zel/bin/TAV2.HLP", HELP_FINDER, 0, "");
    QApplication::processEvents();
    auto *help = main.findChild<QDialog *>("help_window");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), "TAV2 Help");
    auto *text = help->findChild<QTextBrowser *>("help_text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("TAV2 runs as"));
    if (const char *shots = std::getenv("ZEL_SCREENSHOTS")) {
        QDir().mkpath(shots);
        EXPECT_TRUE(help->grab().save(QString("%1/gui-help-window.png").arg(shots)));
    }
    ui.Help("/opt/zel/bin/TAV2.HLP", HELP_QUIT, 0, "");
    EXPECT_FALSE(help->isVisible());
}

TEST_F(QtServices, EveryCommandImageHasAnIcon) {
    for (int i = int(CommandImage::New); i <= int(CommandImage::Debug); ++i)
        EXPECT_FALSE(CommandIcon(CommandImage(i)).isNull()) << i;
    // Our own drawing renders wherever SVG support is installed.
    QIcon own = OwnIcon("force-build");
    ASSERT_FALSE(own.isNull());
    EXPECT_FALSE(own.pixmap(22, 22).isNull());
    EXPECT_TRUE(OwnIcon("no-such-image").isNull());
}

}  // namespace
}  // namespace zel::gui

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
