// SIGTERM to TAV2 with a modified project while a modal dialog or box is
// open: the dialog is ended, its caller finishes on a live document, and
// only then the program ends, without a question: the project's changes
// are kept in <name>.unsaved beside the untouched file, the workspace and
// profile are saved, and the next open offers the changes back.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "gui/qt/qt_ui_services.h"
#include "gui/qt/termination.h"
#include "project/kiv_file.h"
#include "project/kiv_vars.h"
#include "projman/core/project_doc.h"
#include "projman/core/tool_menus.h"
#include "projman/tests/first_format_fixture.h"
#include "projman/tests/tav_fixture.h"
#include "projman/ui/main_window.h"

using namespace zel;
using namespace zel::gui;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Reads in binary so that comparisons are exact. A file that cannot be opened gives an empty
// string.
std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs on its own Qt services and application; the base class's app stays null, which makes its
// TearDown reset harmless. The members are public because the case functions reach them through a
// Terminated reference, which protected access from the test's derived class would not allow.
class Terminated : public TavTest {
  public:
    void SetUp() override {
        TavTest::SetUp();
        PutBinOnPath();
        std::ofstream(files + "main.s") << "; one\n        END\n";
        std::ofstream(files + "z.desc") << "variant Debug\nvar path$zelasm " ZEL_BIN_DIR
                                           "/\nvar build_target main.o\npattern assemble\n in Sources <base|*>.s\n"
                                           " out Objects <base>.o\n cmd <zelasm> -o <base>.o <base>.s\nend\nfile main.s\n";
        // The command changes into the files folder first, so z.desc is found by its bare name and
        // z.kiv is created beside it and main.s.
        ASSERT_EQ(std::system(("cd '" + files + "' && '" ZEL_BIN_DIR "/kiv-fixture' z.kiv z.desc").c_str()), 0);
        kiv = files + "z.kiv";
        // Snapshot taken before any program opens the project. Later comparisons against it show
        // that termination did not write to the file.
        before = Bytes(kiv);
    }
    // TAV2 as its main() sets it up, the project opened and changed.
    void Start() {
        // The lambda reads window when it is called, not now. The services are needed to construct
        // the application, and the application to construct the window, so the pointer is still
        // null here.
        qt_ui = std::make_unique<QtUiServices>([this]() -> QWidget * { return window; });
        tav = std::make_unique<CTAVApp>(*qt_ui, folder);
        tav->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
        tav->program_directory = std::string(ZEL_BIN_DIR) + "/";
        window = new TavMainWindow(*tav);
        // Without this Qt would delete the window on close, and the test still asks it for
        // closed() before Stop deletes it.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        tav->main_frame.host = window;
        termination = std::make_unique<gui::Termination>([this] { window->EndOnRequest(); });
        window->show();
        ASSERT_TRUE(tav->InitInstance("", true));
        termination->Arm();
        project = dynamic_cast<CKIVProjectDoc *>(tav->OpenDocumentFile(kiv));
        ASSERT_TRUE(project);
        // Gives the project a change to keep. With an unmodified project there would be no save
        // question for the last case and nothing to find in the .unsaved file.
        kiv_set_var(project->project, kiv_project_scope(project->project), KIV_NEVER, "config$zelasm", "-bi", 1);
        ASSERT_TRUE(project->modified);
    }
    void Stop() {
        // Order matters: the termination callback uses window, and window holds on to *tav, so
        // each goes before what it depends on. The Qt services remain until the next Start
        // replaces them, when no application uses them any more.
        termination.reset();
        delete window;
        window = nullptr;
        tav->ExitInstance();
        tav.reset();
        QApplication::processEvents();
    }
    std::unique_ptr<QtUiServices> qt_ui;
    std::unique_ptr<CTAVApp> tav;
    TavMainWindow *window = nullptr;
    std::unique_ptr<gui::Termination> termination;
    CKIVProjectDoc *project = nullptr;
    std::string kiv, before;
};

TEST_F(Terminated, SigtermInsideEachKindOfDialogEndsAfterItReturns) {
    std::string old = files + "old.kiv";
    {
        // A project in an older format, which makes opening it bring up the conversion wizard.
        std::vector<uint8_t> b = WriteOldProject(DemoOldProject("0004"));
        std::ofstream(old, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
    }
    struct Case {
        const char *what;
        std::function<void(Terminated &)> open;  // runs the dialog, returns when it has ended
    };
    const Case cases[] = {
        {"zelasm's sheet", [](Terminated &t) { t.tav->tool_menus->ConfigureTool("zelasm", ZEL_BIN_DIR "/zelasm.so", 1, true); }},
        {"Preferences", [](Terminated &t) { t.tav->Command(ID_TOOLS_TAV); }},
        {"the conversion wizard", [old](Terminated &t) { t.tav->OpenDocumentFile(old); }},
        {"Add Files' file dialog", [](Terminated &t) { t.tav->Command(ID_PROJECT_ADD_FILES); }},
        {"the save question", [](Terminated &t) { t.tav->Command(ID_FILE_CLOSE); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Leftovers of the previous case would satisfy the exists checks below, and a kept
        // .unsaved file would bring up the offer while Start opens the project.
        std::filesystem::remove(kiv + ".unsaved");
        std::filesystem::remove(folder + "TAV2.TWS");
        Start();
        std::string seen;
        bool returned = false, alive_after = false;
        // Queued so that the dialog opens from inside exec, with its own loop nested in the
        // program's. Once open returns, the project is looked up among the open ones first, and
        // its contents are read only if it is still there.
        QTimer::singleShot(0, window, [&] {
            c.open(*this);
            returned = true;
            // The caller goes on with the document it had.
            alive_after = tav->IsProjectOpen(project) && project->project;
        });
        QTimer poll;
        // Timers keep firing inside a dialog's nested loop, so this finds the dialog while the
        // call that opened it is blocked. Storing the class name also serves as the latch that
        // limits the test to one signal per case.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *m = QApplication::activeModalWidget();
            if (!m || !m->isVisible() || !seen.empty()) return;
            seen = m->metaObject()->className();
            kill(getpid(), SIGTERM);
        });
        poll.start(10);
        // The test has no quit call of its own for this loop; it ends as a consequence of the
        // signal.
        QApplication::exec();
        poll.stop();
        EXPECT_FALSE(seen.empty()) << "no dialog was shown";
        EXPECT_TRUE(returned);
        EXPECT_TRUE(alive_after);
        EXPECT_TRUE(window->closed());
        EXPECT_TRUE(termination->requested());
        EXPECT_EQ(Bytes(kiv), before) << "the project file itself stays as it was";
        EXPECT_TRUE(std::filesystem::exists(kiv + ".unsaved"));
        EXPECT_TRUE(std::filesystem::exists(folder + "TAV2.TWS"));
        Stop();
    }
    // The kept changes are offered at the next open: Yes opens them.
    std::filesystem::remove(folder + "TAV2.TWS");
    qt_ui = std::make_unique<QtUiServices>([this]() -> QWidget * { return window; });
    tav = std::make_unique<CTAVApp>(*qt_ui, folder);
    window = new TavMainWindow(*tav);
    tav->main_frame.host = window;
    window->show();
    ASSERT_TRUE(tav->InitInstance("", true));
    std::string asked;
    QTimer answer;
    // Clicks Yes from within the box's own loop. The stored text is checked later and also
    // prevents a second click.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !asked.empty()) return;
        asked = box->text().toStdString();
        box->button(QMessageBox::Yes)->click();
    });
    answer.start(10);
    CKIVProjectDoc *again = nullptr;
    // In the program's loop, as a user's open is.
    QTimer::singleShot(0, window, [&] {
        again = dynamic_cast<CKIVProjectDoc *>(tav->OpenDocumentFile(kiv));
        // Reached after the open has returned, hence after the box was answered, so again is set
        // when exec ends.
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    answer.stop();
    ASSERT_TRUE(again);
    EXPECT_NE(asked.find(kiv + ".unsaved"), std::string::npos) << asked;
    EXPECT_TRUE(again->modified);
    // The value set in Start was never saved to z.kiv, so finding "-bi" here shows that the kept
    // changes were loaded.
    kiv_entry *v = kiv_find_var(kiv_project_scope(again->project), "config$zelasm");
    EXPECT_TRUE(v && kiv_value(v) && std::string(kiv_value(v)) == "-bi");
    EXPECT_FALSE(std::filesystem::exists(kiv + ".unsaved"));
    // Drops the changes so that shutting down has nothing to ask about; the timer that answers
    // boxes is already stopped.
    again->modified = false;
    delete window;
    window = nullptr;
    tav->ExitInstance();
    tav.reset();
}

}  // namespace

int main(int argc, char **argv) {
    // Qt needs its application object before the first widget is made. One instance serves every
    // test, and it removes its own arguments before GoogleTest reads the rest.
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
