// The first-format option dialogs in the TAV2 window offscreen, through
// the real dialog runs: each dialog opened from its command, clicked as a
// user would, and photographed.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "gui/qt/qt_ui_services.h"
#include "projman/core/first_format_view.h"
#include "projman/tests/tav_fixture.h"
#include "projman/ui/main_window.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// doc and view are members rather than the application's own, so a test sets flags directly and
// reads back what a dialog run stored. TearDown drops the view, built on doc, and the window,
// built on *app, before the base class cleans up.
class FirstFormatOptionsView : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        app = std::make_unique<CTAVApp>(qt_ui, folder);
        app->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
        window = std::make_unique<TavMainWindow>(*app);
        app->main_frame.host = window.get();
        window->show();
        app->InitInstance("", true);
        QApplication::processEvents();
        doc.tmpl = app->Template(6);
        doc.path = files + "demo.kiv";
        view = std::make_unique<CProjectView>(doc);
    }
    void TearDown() override {
        view.reset();
        window.reset();
        TavTest::TearDown();
    }
    static void Shot(QWidget *w, const std::string &name) {
        const char *dir = std::getenv("ZEL_SCREENSHOTS");
        // ASSERT_NE leaves only Shot, so without the variable the test is marked failed but its
        // dialogs are still clicked through and closed.
        ASSERT_NE(dir, nullptr);
        QDir().mkpath(dir);
        QApplication::processEvents();
        QString path = QString("%1/tav2-ff-options-%2.png").arg(dir, QString::fromStdString(name));
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    }
    // Runs act on the next modal dialog once it shows above under.
    void OnNextDialog(std::function<void(QDialog *)> act, QDialog *under = nullptr) {
        // A zero timer fires from the next event loop, which is the one the modal dialog runs, so
        // it must be armed before the command or click that opens that dialog. The opening call
        // then blocks until act closes the dialog. As long as under is still the active modal
        // widget, the timer is armed again.
        QTimer::singleShot(0, window.get(), [this, act, under] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d || d == under) {
                OnNextDialog(act, under);  // not shown yet
                return;
            }
            act(d);
        });
    }
    template <class T>
    static T *Child(QDialog *d, int id) {
        // Controls carry their numeric identifier as object name, so 1050 is found as "1050". A
        // miss fails the test yet returns null, which Click checks before clicking.
        T *w = d->findChild<T *>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static void Click(QDialog *d, int id) {
        if (auto *b = Child<QAbstractButton>(d, id)) b->click();
    }

    // The parent is looked up at each call, because window is still null when this member is
    // constructed.
    gui::QtUiServices qt_ui{[this]() -> QWidget * { return window.get(); }};
    std::unique_ptr<TavMainWindow> window;
    CProjectDoc doc;
    std::unique_ptr<CProjectView> view;
};

}  // namespace

TEST_F(FirstFormatOptionsView, CompilerOptionsAndItsThreeSubDialogs) {
    doc.m_nWarningFlags = 0x06;
    doc.m_nErrorFlags = 0x01;
    doc.m_nFeatureFlags = 0x80;
    bool seen = false;
    OnNextDialog([&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Compiler Options");
        Shot(d, "compiler");
        // Each nested action runs inside the click that opens its dialog, so d is still alive when
        // it is used through the reference. The next step starts from within the previous action:
        // the warnings dialog is told to close, then the click on 1030 opens the errors dialog
        // before that action returns.
        OnNextDialog([&](QDialog *w) {
            EXPECT_EQ(w->windowTitle(), "Compiler Warnings");
            EXPECT_TRUE(Child<QCheckBox>(w, 1050)->isEnabled());
            Click(w, 1043);  // Disable All Warnings
            EXPECT_FALSE(Child<QCheckBox>(w, 1050)->isEnabled());
            Shot(w, "compiler-warnings");
            Click(w, gui::IDOK);
            OnNextDialog([&](QDialog *e) {
                EXPECT_EQ(e->windowTitle(), "Compiler Errors");
                EXPECT_TRUE(Child<QCheckBox>(e, 1023)->isChecked());
                Shot(e, "compiler-errors");
                Click(e, gui::IDCANCEL);
                OnNextDialog([&](QDialog *f) {
                    EXPECT_EQ(f->windowTitle(), "Compiler Features");
                    EXPECT_TRUE(Child<QCheckBox>(f, 1045)->isChecked());
                    Click(f, 1001);
                    Shot(f, "compiler-features");
                    Click(f, gui::IDOK);
                    Click(d, 1024);  // Space
                    Child<QLineEdit>(d, 1031)->setText("");
                    Child<QLineEdit>(d, 1031)->insert("-I inc");
                    Click(d, gui::IDOK);
                    seen = true;
                }, d);
                Click(d, 1029);
            }, d);
            Click(d, 1030);
        }, d);
        Click(d, 1028);
    });
    doc.OnCommand(CProjectDoc::ID_COMPILER_OPTIONS);
    EXPECT_TRUE(seen);
    // Accepted dialogs write back and the cancelled one does not: 1043 adds bit 0 to 0x06 and
    // gives 0x7, 1001 adds it to 0x80 and gives 0x81, and the error flags stay 0x1.
    EXPECT_EQ(doc.m_nWarningFlags, 0x7u);
    EXPECT_EQ(doc.m_nErrorFlags, 0x1u);
    EXPECT_EQ(doc.m_nFeatureFlags, 0x81u);
    EXPECT_EQ(view->BuildCompilerOptions(false), "-c  -ec -W -fhm -li -Ospace -I inc");
}

TEST_F(FirstFormatOptionsView, AssemblerAndLinkerOptions) {
    OnNextDialog([&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Assembler Options");
        Click(d, 1026);
        Shot(d, "assembler");
        Click(d, gui::IDOK);
    });
    doc.OnCommand(CProjectDoc::ID_ASSEMBLER_OPTIONS);
    EXPECT_EQ(doc.m_bNoEscapes, 1);

    doc.m_bDualLink = 0;
    doc.m_strLinkOptions = "-map";
    OnNextDialog([&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Linker Options");
        EXPECT_EQ(Child<QLineEdit>(d, 1031)->text(), "-map");
        EXPECT_FALSE(Child<QLineEdit>(d, 1032)->isEnabled());
        Shot(d, "linker");
        Click(d, gui::IDOK);
    });
    doc.OnCommand(CProjectDoc::ID_LINKER_OPTIONS);
    EXPECT_TRUE(doc.modified);
}

TEST_F(FirstFormatOptionsView, ProjectOptionsFollowTheTypeAndTheTools) {
    app->main_frame.available_tools = 2;
    doc.m_nProcessor = 1;
    OnNextDialog([&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Project Options");
        auto *type = Child<QComboBox>(d, 1019);
        EXPECT_EQ(type->currentText(), "ZEL Image Format");
        EXPECT_EQ(type->count(), 5);
        EXPECT_FALSE(Child<QRadioButton>(d, 1060)->isEnabled());
        Shot(d, "project");
        type->setCurrentText("ZEL Object Library");
        EXPECT_FALSE(Child<QLineEdit>(d, 1065)->isEnabled());
        // The processor choice follows the tool set: 1061 disables 1058 and moves the choice to
        // 1057, and 1031 brings 1058 back. Ending on 1061 turns the initial m_nProcessor of 1 into
        // 2.
        Click(d, 1061);  // QCC / QASM
        EXPECT_TRUE(Child<QRadioButton>(d, 1057)->isChecked());
        EXPECT_FALSE(Child<QRadioButton>(d, 1058)->isEnabled());
        Click(d, 1031);
        EXPECT_TRUE(Child<QRadioButton>(d, 1058)->isChecked());
        Click(d, 1061);
        Shot(d, "project-qcc");
        Click(d, gui::IDOK);
    });
    doc.OnCommand(CProjectDoc::ID_PROJECT_OPTIONS);
    EXPECT_EQ(doc.m_strProjectType, "ZEL Object Library");
    EXPECT_EQ(doc.m_nToolSet, 2);
    EXPECT_EQ(doc.m_nBuiltToolSet, 2);
    EXPECT_EQ(doc.m_nProcessor, 2);
    // The target name shown is kept as the project's own.
    EXPECT_EQ(doc.m_strTargetName, "DEMO");
}

int main(int argc, char **argv) {
    // QApplication must exist before a test creates a widget, and it takes Qt's own arguments out
    // of argv before GoogleTest reads the rest.
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
