// Builds in TAV2's window offscreen: the example project built through
// the Build button with a zelasm error (the log, Next Error, a click on a
// continuation row, the log's context menu), and a testtool build that
// spins until the button, which reads Stop meanwhile, stops it.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "project/kiv_build.h"
#include "projman/core/build_log.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/tests/fake_tree.h"
#include "projman/tests/window_fixture.h"
#include "projman/ui/build_log_view.h"
#include "projman/ui/main_window.h"

using namespace zel;
using namespace zel::gui;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Writes tav2-<name>.png into the directory named by ZEL_SCREENSHOTS, which it creates if needed.
// Without the variable the assertion fails the test, but it returns only from Save, so the caller
// runs on.
void Save(const QPixmap &p, const std::string &name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    QString path = QString("%1/tav2-%2.png").arg(dir, QString::fromStdString(name));
    EXPECT_TRUE(p.save(path)) << path.toStdString();
}

// Opens the example project in the real main window and keeps the pieces the tests touch. The rows
// are in core(), the view's own state; log is the Qt widget that shows them.
class BuildLogWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        PutBinOnPath();
    }
    // The example in files/, table.s broken at its first line; a testtool
    // step spins for the variant Spin.
    std::string MakeExample() {
        for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc"})
            std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR "/examples/hello/") + f, files + f);
        std::ifstream in(ZEL_SOURCE_DIR "/examples/hello/hello.desc");
        std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ifstream t(files + "table.s");
        // The old text has to be read before the file is opened for output below, because that
        // empties it.
        std::string table((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
        std::ofstream(files + "table.s")
            << "        NOSUCH r1, a long operand list that makes zelasm's context line wrap in the pane\n"
            << table;
        std::ofstream(files + "spin.in") << "x\n";
        std::ofstream(files + "hello.desc")
            << desc << "var path$zelasm " ZEL_BIN_DIR "/\nvar path$testtool " ZEL_BIN_DIR "/\n"
            << "variant Spin\n"
            << "pattern spin\n in Spin <base|*>.in\n out Spun <base>.out\n cmd <testtool> -spin -out <base>.out "
               "x\nend\n"
            << "file spin.in\n";
        // Runs inside files so that the plain names resolve there. The program's output is
        // discarded; only its exit status is checked.
        std::string cmd = "cd '" + files + "' && '" ZEL_BIN_DIR "/kiv-fixture' hello.kiv hello.desc >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return files + "hello.kiv";
    }
    void Open() {
        doc = dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(MakeExample()));
        ASSERT_NE(doc, nullptr) << ui.last_box();
        // The fake tree stands in for the real one, so a test picks the variant by setting
        // tree.current.
        doc->tree = &tree;
        frame = dynamic_cast<CProjectMDIChildWnd *>(app->main_frame.ActiveChild());
        ASSERT_NE(frame, nullptr);
        sub = window->window_of(*frame);
        sub->showMaximized();
        panes = window->panes_of(*frame);
        log = dynamic_cast<BuildLogWidget *>(panes->log);
        ASSERT_NE(log, nullptr);
        // The controls are found by their number as object name: 1100 is the build button and 1099
        // the progress bar.
        button = sub->findChild<QPushButton *>("1100");
        ASSERT_NE(button, nullptr);
        QApplication::processEvents();
    }
    CBuildLogView &core() { return *frame->log_view; }
    FakeTree tree;
    CKIVProjectDoc *doc = nullptr;
    CProjectMDIChildWnd *frame = nullptr;
    QMdiSubWindow *sub = nullptr;
    const TavMainWindow::ProjectPanes *panes = nullptr;
    BuildLogWidget *log = nullptr;
    QPushButton *button = nullptr;
};

TEST_F(BuildLogWindow, AZelasmErrorInTheLogNextErrorAndAContinuationRow) {
    Open();
    tree.current = kiv_find(doc->project, "Debug", KIV_VARIANT);
    doc->tree = &tree;
    // This refresh brings the button's caption up to date, so it comes before the check.
    window->RefreshProjectFrames();
    EXPECT_EQ(button->text(), "Build Debug");
    // The click runs the whole build and returns when it has ended, so the rows are complete
    // afterwards.
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(frame->IsBuildLogShown());
    CBuildLogView &v = core();
    ASSERT_GT(v.rows.size(), 4u);
    EXPECT_EQ(v.rows[0].text, "     ------ Build Debug variant ------");
    int error_row = -1;
    for (size_t i = 0; i < v.rows.size(); ++i)
        if (v.rows[i].text.rfind("Serious Error:zelasm...\"table.s\"; line 1 ", 0) == 0) error_row = int(i);
    ASSERT_GE(error_row, 0);
    // The Qt model has one entry for each row of the core view, so a row number serves as index in
    // both.
    EXPECT_EQ(log->model()->rowCount(), int(v.rows.size()));
    EXPECT_FALSE(log->model()->index(error_row, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_NE(v.rows.back().text.find(" Warnings, "), std::string::npos) << v.rows.back().text;
    Save(window->grab(), "build-log");
    // The system's fixed font at its size; the widest row scrolls into view.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(log->font().family(), fixed.family());
    EXPECT_EQ(log->font().pointSizeF(), fixed.pointSizeF());
    int widest = 0;
    for (const auto &r : v.rows) widest = std::max(widest, log->fontMetrics().horizontalAdvance(LogString(r.text)));
    QApplication::processEvents();
    // The reach of the scroll bar is its maximum plus the visible width, and that has to cover the
    // longest row: 700 + 300 would cover 1000 pixels.
    EXPECT_GE(log->horizontalScrollBar()->maximum() + log->viewport()->width(), widest);
    sub->showNormal();
    // Two thirds of the work area leaves the pane narrower than the widest row, which brings out
    // the sideways scroll range.
    sub->setGeometry(0, 0, window->mdi()->viewport()->width() * 2 / 3, window->mdi()->viewport()->height());
    QApplication::processEvents();
    EXPECT_GT(log->horizontalScrollBar()->maximum(), 0) << "a narrow frame scrolls sideways";
    int half = panes->splitter->height() / 2;
    panes->splitter->setSizes({half, half});
    log->scrollTo(log->model()->index(error_row, 0), QAbstractItemView::PositionAtTop);
    log->horizontalScrollBar()->setValue(0);
    QApplication::processEvents();
    Save(window->grab(), "build-error");
    sub->showMaximized();
    QApplication::processEvents();

    // Next Error selects the error and opens its file.
    app->Command(ID_NEXT_ERROR);
    QApplication::processEvents();
    EXPECT_EQ(v.focused, error_row);
    EXPECT_TRUE(v.rows[size_t(error_row)].selected);
    EXPECT_NE(app->OpenOrActivateDocument(files + "table.s", true), nullptr);
    // Opening table.s put its window in front; the project frame has to be active again before the
    // log is clicked.
    app->main_frame.ActivateChild(*frame);
    QApplication::processEvents();

    // A click on a continuation row highlights its whole message.
    int cont = -1;
    // row_index counts the rows within one message, so 0 is its first row and a higher number is a
    // continuation. The last such row in the log is taken.
    for (size_t i = 1; i < v.rows.size(); ++i)
        if (v.rows[i].item.row_index > 0) cont = int(i);
    ASSERT_GT(cont, 0) << "no message wrapped";
    // A row scrolled out of sight has a rectangle outside the viewport, and a click there would
    // miss it.
    log->scrollTo(log->model()->index(cont, 0));
    QRect r = log->visualRect(log->model()->index(cont, 0));
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, r.center());
    int first = cont;
    while (v.rows[size_t(first)].item.row_index) --first;
    EXPECT_TRUE(v.rows[size_t(first)].selected);
    EXPECT_TRUE(v.rows[size_t(cont)].selected);
    EXPECT_EQ(v.focused, cont);

    // The context menu of fonts, and Larger Font through it.
    QMenu *menu = log->BuildContextMenu();
    // exec blocks until the menu closes, so this work is queued first and runs inside its event
    // loop. The close at the end is what lets exec return.
    QTimer::singleShot(0, [&] {
        QApplication::processEvents();
        QPixmap shot = window->grab();
        QPainter p(&shot);
        // The menu is a window of its own and is absent from the grab of the main window, so it is
        // drawn in at its offset on screen.
        p.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), menu->grab());
        p.end();
        Save(shot, "log-menu");
        menu->close();
    });
    menu->exec(log->mapToGlobal(QPoint(40, 20)));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "Choose  Font...");
    delete menu;
    int before = log->font().pointSize();
    v.OnContextCommand(CBuildLogView::ID_LARGER_FONT);
    EXPECT_GT(log->font().pointSize(), before);
}

TEST_F(BuildLogWindow, TheButtonReadsStopWhileABuildRunsAndStopsIt) {
    Open();
    tree.current = kiv_find(doc->project, "Spin", KIV_VARIANT);
    doc->tree = &tree;
    // The spinning step's output is what this build makes.
    doc->build_target = kiv_resolve_target(doc->project, "spin.out", tree.current);
    ASSERT_NE(doc->build_target, nullptr);
    QString during;
    bool progress_shown = false;
    int clicks = 0;
    // Runs from timers while the click below is still inside the build. It queues itself again
    // every 20 ms until it has pressed the button or the build has ended; it is a std::function
    // because a lambda cannot name itself.
    std::function<void()> poll = [&] {
        CBuildLogView &v = core();
        bool ticking = false;
        for (auto &r : v.rows) ticking = ticking || r.text.find("tick 5") != std::string::npos;
        if (v.rows.size() > 200000) doc->StopBuild();  // never hang
        if (ticking && !clicks) {
            window->RefreshProjectFrames();
            during = button->text();
            auto *progress = sub->findChild<QProgressBar *>("1099");
            progress_shown = progress && progress->isVisible();
            Save(window->grab(), "build-running");
            ++clicks;
            EXPECT_TRUE(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
            if (!doc->stop_requested) doc->StopBuild();  // never hang
            return;
        }
        if (doc->build_running) QTimer::singleShot(20, poll);
    };
    // Queued before the click, which does not return until the build is over.
    QTimer::singleShot(20, poll);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(during, "Stop Build Spin variant");
    EXPECT_TRUE(progress_shown);
    EXPECT_EQ(doc->build_running, 0);
    // stop_requested keeps its value after the build, so it tells a stopped build from one that
    // finished.
    EXPECT_EQ(doc->stop_requested, 1);
    std::string last = core().rows.back().text;
    EXPECT_EQ(last.find("Warnings"), std::string::npos) << last;
    QApplication::processEvents();
    window->RefreshProjectFrames();
    EXPECT_EQ(button->text(), "Build Spin");
    EXPECT_TRUE(sub->findChild<QProgressBar *>("1099")->isHidden());
}

// Printed as text: the rows over pages of the printer, each page with its
// header; a page too small for five rows still takes one.
TEST_F(BuildLogWindow, ThePrintedLogPagesItsRowsAsText) {
    Open();
    for (int i = 0; i < 120; ++i) {
        std::string text = "row " + std::to_string(i);
        kiv_message m{"zelasm", "b.s", text.c_str(), 3, 0xFFFF, i, -1};
        core().AddMessage(&m);
    }
    QApplication::processEvents();
    // Prints the log to a PDF and counts the page objects in the file's bytes.
    auto pages_of = [&](const QPageSize &size) {
        QString pdf = QString::fromStdString(root) + "/log.pdf";
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(size);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        log->PaintPages(printer);
        std::ifstream in(pdf.toStdString(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int pages = 0;
        // "/Type /Page" is also the start of "/Type /Pages", the node of the page tree. Twelve
        // characters are compared so that the s tells them apart and the node is not counted.
        for (size_t at = all.find("/Type /Page"); at != std::string::npos; at = all.find("/Type /Page", at + 1))
            pages += all.compare(at, 12, "/Type /Pages") != 0;
        return pages;
    };
    int rows = int(core().rows.size());
    ASSERT_GE(rows, 120);
    int a4 = pages_of(QPageSize(QPageSize::A4));
    EXPECT_GT(a4, 1);
    EXPECT_LT(a4, rows);
    // A page a few rows high prints one row a page.
    EXPECT_EQ(pages_of(QPageSize(QSizeF(100, 12), QPageSize::Point)), rows);
}

}  // namespace

int main(int argc, char **argv) {
    // QApplication has to exist before any widget, and it takes Qt's own options out of argv
    // before GoogleTest reads the rest.
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
