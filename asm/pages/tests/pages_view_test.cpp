// A window host of zelasm.so: it binds the library through the loader,
// makes a table as the project manager does and calls the configure
// entry, while a timer script plays the user on the modal sheet offscreen
// and saves a screenshot of every page.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/dynlib.h"
#include "project/tool_entry.h"

namespace fs = std::filesystem;

namespace {

// Set once for the whole suite. It comes out of the loaded library, which is why the suite never
// unloads that library.
tool_entry_table *table = nullptr;

// Plays the program that hosts the assembler: it knows the library just by its entry table and
// gives it a real window as parent. The QApplication and the library are set up once for the
// suite, the option table and the window anew for each test.
struct Host : ::testing::Test {
    static void SetUpTestSuite() {
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static. The application itself is never deleted and lasts until the process ends.
        static int argc = 1;
        static char name[] = "pages_view_test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        void *lib = zel::dl_load(ZEL_BIN_DIR "/zelasm.so");
        ASSERT_NE(lib, nullptr);
        auto init = reinterpret_cast<toolinit_function>(zel::dl_symbol(lib, kiv_toolinit_name));
        ASSERT_NE(init, nullptr);
        table = init();
    }

    toolenv *env = nullptr;
    // A widget may be made only once a QApplication exists. That holds here, as SetUpTestSuite
    // runs before the first fixture object is built.
    QWidget window;
    void SetUp() override {
        ASSERT_NE(table, nullptr);
        window.setObjectName("main_window");
        window.resize(640, 480);
        window.show();
        // What the project manager does for a level above the installation.
        env = table->toolenv_new();
        ASSERT_NE(env, nullptr);
        // The baseline has to be taken after this merge. ChangedLines then reports just what the
        // pages changed and not the settings merged here.
        ASSERT_EQ(table->merge(env, "*"), 0);
        table->set_baseline(env);
    }
    // The table comes from the library's own toolenv_new and goes back to the same library.
    void TearDown() override { table->toolenv_delete(env); }

    // Runs configure while the script plays on the open sheet.
    int Configure(std::function<void(QDialog *)> script) {
        bool ran = false;
        QTimer::singleShot(0, &window, [&] {
            // The sheet is a child of the window passed as parent and is found by its object name.
            auto *sheet = window.findChild<QDialog *>("property_sheet");
            EXPECT_NE(sheet, nullptr);
            if (!sheet) return;
            ran = true;
            script(sheet);
        });
        int r = table->configure(env, &window);
        // Catches a configure that returned without opening a sheet, in which case the checks
        // inside the script would silently never run.
        EXPECT_TRUE(ran);
        return r;
    }

    // Asks for the size first, then fills a buffer of that size and cuts it at the terminator. A
    // set is returned, so the comparison doesn't depend on the order of the lines.
    std::set<std::string> ChangedLines() {
        int size = table->serialise(env, nullptr, 0);
        std::string text(size_t(size), '\0');
        table->serialise(env, text.data(), size);
        text.resize(text.find('\0'));
        std::set<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.insert(line);
        return lines;
    }
};

// Controls carry their numeric id as object name. A missing one is reported here and returned as
// null, so a caller that uses the result directly relies on the control being there.
template <class W>
W *Find(QWidget *in, int id) {
    W *w = in->findChild<W *>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

void Choose(QWidget *in, int id, const QString &text) {
    auto *combo = Find<QComboBox>(in, id);
    if (!combo) return;
    int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    // setCurrentIndex doesn't emit activated, which Qt keeps for choices made by the user. It is
    // emitted by hand so that the page hears of the choice.
    emit combo->activated(i);
}

// QAbstractButton covers push buttons, check boxes and radio buttons. click() does nothing on a
// disabled button, so a greyed control behaves as it would under the mouse.
void Click(QWidget *in, int id) {
    if (auto *b = Find<QAbstractButton>(in, id)) b->click();
}

void Type(QWidget *in, int id, const QString &text) {
    auto *e = Find<QLineEdit>(in, id);
    if (!e) return;
    // With the old text selected, the first key replaces it instead of adding to it.
    e->selectAll();
    QTest::keyClicks(e, text);
    emit e->editingFinished();  // the focus leaves it
}

// Saves the sheet as it looks now. The folder comes from ZEL_SCREENSHOTS, and the test fails if
// that isn't set. Pending events are handled first, so that the picture shows the latest state.
void Shot(QDialog *sheet, const char *name) {
    const char *dir = std::getenv("ZEL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    QDir().mkpath(dir);
    QApplication::processEvents();
    QString path = QString("%1/zelasm-page-%2.png").arg(dir, name);
    EXPECT_TRUE(sheet->grab().save(path)) << path.toStdString();
}

// Changes the tab as a user would and lets the events run before the page is used. The returned
// widget is the page itself, which keeps the lookups by id within it.
QWidget *ShowPage(QDialog *sheet, int index) {
    auto *tabs = sheet->findChild<QTabWidget *>("tabs");
    tabs->setCurrentIndex(index);
    QApplication::processEvents();
    return tabs->currentWidget();
}

std::string CommandLine(QWidget *page) {
    auto *e = Find<QPlainTextEdit>(page, 3144);
    return e ? e->toPlainText().toStdString() : "";
}

// One pass over the six pages changes something on each, and the result is judged by the lines the
// host gets back. A second pass then shows what is remembered after OK and what Cancel leaves
// behind.
TEST_F(Host, EveryPageEditedThenOkGivesTheChangedLines) {
    int r = Configure([](QDialog *sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Assembler Configuration");
        auto *tabs = sheet->findChild<QTabWidget *>("tabs");
        ASSERT_EQ(tabs->count(), 6);
        EXPECT_EQ(tabs->tabText(5), "Include Paths");
        EXPECT_TRUE(tabs->usesScrollButtons());
        EXPECT_NE(Find<QPushButton>(sheet, 9), nullptr);  // Help, and no Apply

        QWidget *page = ShowPage(sheet, 0);
        Click(page, 3006);  // Big Endian
        Click(page, 3178);  // Architecture
        Choose(page, 3180, "4");
        // Choosing an architecture must not disturb the byte order chosen just before.
        EXPECT_EQ(Find<QRadioButton>(page, 3006)->isChecked(), true);
        EXPECT_EQ(CommandLine(page), "-bi -cpu generic -arch 4");
        EXPECT_EQ(Find<QWidget>(page, 3180)->toolTip(), " choose processor or architecture");
        auto *line = Find<QPlainTextEdit>(page, 3144);
        EXPECT_TRUE(line->isReadOnly());
        // The line can't be edited, so its background takes the colour of a button.
        EXPECT_EQ(line->palette().color(QPalette::Base), line->palette().color(QPalette::Button));
        EXPECT_FALSE(Find<QRadioButton>(page, 3163)->isEnabled());  // architecture 4 has no Quill
        Shot(sheet, "target");

        page = ShowPage(sheet, 1);
        Click(page, 3023);  // Frame pointer
        Shot(sheet, "call-standard");

        page = ShowPage(sheet, 2);
        Click(page, 3024);
        Click(page, 3028);  // Source Line Debug greys Keep Symbols
        EXPECT_FALSE(Find<QCheckBox>(page, 3029)->isEnabled());
        EXPECT_TRUE(Find<QCheckBox>(page, 3029)->isChecked());
        Shot(sheet, "options");

        page = ShowPage(sheet, 3);
        // The directive comes first, because the {TRUE} button works only under SETL.
        Choose(page, 3147, "SETL");
        Type(page, 3145, "FAST");
        Click(page, 3165);  // {TRUE}
        Click(page, 3151);  // Add
        auto *list = Find<QComboBox>(page, 3148);
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->itemText(0), "FAST SETL {TRUE}");
        Shot(sheet, "predefines");

        page = ShowPage(sheet, 4);
        Type(page, 3031, "120");
        Click(page, 3035);  // Continuous Page
        EXPECT_FALSE(Find<QLineEdit>(page, 3033)->isEnabled());
        Shot(sheet, "listing");

        page = ShowPage(sheet, 5);
        for (const char *dir : {"/inc/a", "/inc/b", "/inc/c"}) {
            Type(page, 4162, dir);
            Click(page, 3001);
        }
        auto *dirs = Find<QListWidget>(page, 3091);
        ASSERT_EQ(dirs->count(), 3);
        // /inc/c dragged to the top of the list.
        dirs->setCurrentRow(2);
        // The drag is put together by hand: the model packs row 2 as it would for a real drag, and
        // the events go straight to the viewport. The unique_ptr keeps the data alive over both
        // events.
        std::unique_ptr<QMimeData> rows(dirs->model()->mimeData({dirs->model()->index(2, 0)}));
        // One pixel below the upper edge of the first row, so the drop counts as above that row
        // and not on it.
        QPoint top = dirs->visualItemRect(dirs->item(0)).topLeft() + QPoint(4, 1);
        QDragEnterEvent enter(top, Qt::MoveAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dirs->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(top, Qt::MoveAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dirs->viewport(), &drop);
        // Still three rows: the drop moved the entry and didn't copy it.
        ASSERT_EQ(dirs->count(), 3);
        EXPECT_EQ(dirs->item(0)->text(), "/inc/c");
        EXPECT_EQ(CommandLine(page).find("-I/inc/c -I/inc/a -I/inc/b") != std::string::npos, true) << CommandLine(page);
        Shot(sheet, "include-paths");
        Click(sheet, 1);  // OK
    });
    EXPECT_EQ(r, 1);
    // Settings left alone don't appear. .keep is listed although its box was never clicked, since
    // -g switched it on. /inc/c has index 0x80000, half of the 0x100000 of /inc/a, because it was
    // dropped in front of the first entry.
    EXPECT_EQ(ChangedLines(), (std::set<std::string>{
                                  ".bytesex=-bi",
                                  "-cpu#generic",
                                  "-arch#4",
                                  "-zpcs.fp#/fp",
                                  ".checkr=-checkreglist",
                                  ".debug=-g",
                                  ".keep=-keep",
                                  "-PD.FAST#FAST SETL {TRUE}",
                                  "-width#120",
                                  "-length#0",
                                  "-I.100000./inc/a=/inc/a",
                                  "-I.200000./inc/b=/inc/b",
                                  "-I.80000./inc/c=/inc/c",
                              }));

    // The next sheet opens on the page last shown; Cancel answers 0 and the
    // stores made before it stay for the host to drop.
    r = Configure([](QDialog *sheet) {
        auto *tabs = sheet->findChild<QTabWidget *>("tabs");
        EXPECT_EQ(tabs->currentIndex(), 5);
        Click(ShowPage(sheet, 0), 3005);
        Click(sheet, 2);  // Cancel
    });
    EXPECT_EQ(r, 0);
    // The click on 3005 was stored at once, so the line is gone although the sheet was cancelled.
    EXPECT_TRUE(ChangedLines().count(".bytesex=-bi") == 0);
}

// Covers the two ways in which no sheet can open: without a parent window, and without the pages
// library next to zelasm.so. In both cases configure answers 0 and leaves no dialog behind.
TEST_F(Host, NoParentOrNoPagesLibraryNoSheet) {
    EXPECT_EQ(table->configure(env, nullptr), 0);
    EXPECT_EQ(window.findChild<QDialog *>("property_sheet"), nullptr);

    // A copy of zelasm.so in a folder of its own has no pages beside it.
    char tmpl[] = "/tmp/zelasm_alone_XXXXXX";
    fs::path alone = mkdtemp(tmpl);
    fs::copy_file(fs::path(ZEL_BIN_DIR) / "zelasm.so", alone / "zelasm.so");
    // The copy has a path of its own and is loaded as a second library, with its own entry table
    // apart from the suite's.
    void *lib = zel::dl_load((alone / "zelasm.so").c_str());
    ASSERT_NE(lib, nullptr);
    auto *other = reinterpret_cast<toolinit_function>(zel::dl_symbol(lib, kiv_toolinit_name))();
    toolenv *e = other->toolenv_new();
    EXPECT_EQ(other->configure(e, &window), 0);
    EXPECT_EQ(window.findChild<QDialog *>("property_sheet"), nullptr);
    // The order matters: both calls run code of the copy, so they come before dl_free, and the
    // folder is removed last.
    other->toolenv_delete(e);
    other->finalise(other);
    zel::dl_free(lib);
    fs::remove_all(alone);
}

// The page's choice reaches the assembler: Big Endian on the pages, the
// changed lines merged as a build step merges a file's settings, and the
// object's chunk magic comes out byte-reversed.
TEST_F(Host, BigEndianChosenOnThePagesReachesTheObject) {
    // The sheet is used for one click and OK. From here on, what counts is the text it leaves
    // behind.
    ASSERT_EQ(Configure([](QDialog *sheet) {
                  Click(ShowPage(sheet, 0), 3006);
                  Click(sheet, 1);
              }),
              1);
    std::set<std::string> lines = ChangedLines();
    std::string config;
    // merge takes lines of text, so each changed line gets its line end back.
    for (const std::string &l : lines) config += l + "\n";

    char tmpl[] = "/tmp/zelasm_pages_XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "a.s") << "        AREA |data|, DATA\n        DCD 1\n        END\n";
    // Assembles the same source with a fresh table and returns the first four bytes of the object.
    // The settings are the only difference between two calls. A null argument assembles with the
    // plain defaults.
    auto magic = [&](const char *settings) {
        toolenv *step = table->toolenv_new();
        table->merge(step, "*");
        // Merged after "*", so the page's choices lie on top of the defaults.
        if (settings) table->merge(step, settings);
        std::string source = (dir / "a.s").string(), object = (dir / "a.o").string();
        // run takes writable strings, hence the arrays and the data() of two local strings, which
        // live until the call is over.
        char arg0[] = "zelasm", arg1[] = "-o";
        char *argv[] = {arg0, arg1, object.data(), source.data(), nullptr};
        int r = table->run(
            4, argv, step, [](void *, int32_t, const void *) -> int32_t { return 0; }, nullptr);
        table->toolenv_delete(step);
        EXPECT_EQ(r, 0);
        std::ifstream in(dir / "a.o", std::ios::binary);
        // Prefilled with zero bytes, so an object that can't be read fails the comparison below.
        std::string head(4, '\0');
        in.read(head.data(), 4);
        return head;
    };
    std::string little = magic(nullptr), big = magic(config.c_str());
    fs::remove_all(dir);
    EXPECT_EQ(little, "\xC5\xC6\xCB\xC3");
    // Compared with the reversed little-endian result, so the second check follows from the first
    // and needs no bytes of its own.
    EXPECT_EQ(big, std::string(little.rbegin(), little.rend()));
}

}  // namespace
