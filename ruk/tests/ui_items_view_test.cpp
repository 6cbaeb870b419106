// RUK's window offscreen on the simulator with a program made by zelasm
// and zellink: the default formats dialog with a format edited in place and
// put back by Cancel, a register edited in place, the Variable Properties
// window on a C variable, and Immediate Evaluation of a
// selection in a source window.  Screenshots under screenshots/ruk-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>

#include "dbg/run/memory.h"
#include "dbg/tests/debug_writer.h"
#include "dbg/tests/linker.h"
#include "ruk/core/display_formats.h"
#include "ruk/core/item_commands.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"
#include "ruk/tests/points_program.h"
#include "ruk/tests/ui_loaded_fixture.h"
#include "ruk/tests/ui_view_support.h"
#include "ruk/ui/properties_window.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {
namespace {

namespace fs = std::filesystem;

using viewtest::Shot;

struct RukItems : viewtest::LoadedRuk {
    RukItems() : LoadedRuk("items") {}
    void Activate(CMDIHelpWnd *f) {
        ASSERT_NE(f, nullptr);
        window().mdi()->setActiveSubWindow(window().subwindow_of(f->GetContentView()));
        QApplication::processEvents();
    }
    std::string Variable(const char *name) {
        char text[256] = {};
        EXPECT_EQ(Vnt_GetVariable(name, text), 0);
        return text;
    }
    // The in-place editor named, when it shows, takes the text and Enter.
    void TypeIntoEditor(const QString &name, const QString &text, const std::function<void()> &before = {}) {
        auto *poll = new QTimer(&window());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, name, text, before] {
            auto *edit = window().findChild<QLineEdit *>(name);
            if (!edit || !edit->isVisible()) {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if ((edit = w->findChild<QLineEdit *>(name)) && edit->isVisible()) break;
                if (!edit || !edit->isVisible()) return;
            }
            poll->stop();
            edit->setText(text);
            if (before) before();
            QTest::keyClick(edit, Qt::Key_Return);
            poll->deleteLater();
        });
        poll->start(20);
    }
};

TEST_F(RukItems, DefaultFormatsEditInPlaceAndCancelPutsThemBack) {
    ASSERT_EQ(Variable("$int_format"), "\"0x%.8lx\"");
    bool ran = false;
    on_dialog = [&](QDialog &d) {
        ran = true;
        auto *list = d.findChild<QTreeWidget *>("list_1157");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 7);
        EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Signed Integer");
        EXPECT_EQ(list->topLevelItem(6)->text(1).toStdString(), "(%g,%g)");
        list->setCurrentItem(list->topLevelItem(0));
        TypeIntoEditor("format_edit", "%d is a very long format text that does not fit", [&] { Shot(&d, "formats"); });
        emit list->itemDoubleClicked(list->topLevelItem(0), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "%d is a very long format text that does not fit");
        EXPECT_EQ(Variable("$int_format"), "\"%d is a very long format text that does not fit\"");
        Shot(&d, "formats-edited");
        d.reject();
    };
    window().action(32968)->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(ran);
    EXPECT_EQ(Variable("$int_format"), "\"0x%.8lx\"");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RukItems, ARegisterEditedInPlace) {
    CMainFrame &frame = *program->frame;
    frame.windows->OpenRegistersWindow("", 6);
    QApplication::processEvents();
    CMDIHelpWnd *regs = nullptr;
    for (CMDIHelpWnd *f : frame.windows->port.children())
        if (f->GetContentView() && f->GetContentView()->Record() &&
            f->GetContentView()->Record()->kind == WT_CPURegs)
            regs = f;
    ASSERT_NE(regs, nullptr);
    Activate(regs);
    LineView &v = *regs->GetContentView();
    v.GoToLine(1);  // r1
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32854)->isEnabled());
    TypeIntoEditor("in_place_edit", "0x1234 + 1", [&] { Shot(&window(), "edit-item"); });
    window().action(32854)->trigger();
    QApplication::processEvents();
    v.Refill();
    EXPECT_EQ(v.GetLine(1), "0x00001235");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// An image of C-typed debug data (the debug-data fixture writer) loaded
// on the simulator: the Globals window and the properties of a variable.
TEST_F(RukItems, ThePropertiesWindowShowsTheCurrentVariable) {
    CMainFrame &frame = *program->frame;
    zeltest::DebugWriter writer;
    writer.parse(R"(
unit name=/src/shapes.c lang=4 low=0x8000 high=0x8040 {
  @int base_type name=int size=4 enc=5
  @point structure_type name=point size=8 {
    member name=x type=@int member_loc=plus:0
    member name=y type=@int member_loc=plus:4
  }
  variable name=count type=@int loc=addr:0x9000 ext
  variable name=corner type=@point loc=addr:0x9004 ext
}
)");
    const std::vector<uint8_t> bytes = writer.elf();
    const std::string path = (linker.dir / "shapes").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    ASSERT_EQ(Vnt_LoadFileExt(path.c_str(), 0, 0), 0) << Vnt_ErrorText();
    const uint32_t words[] = {1234, 10, 20};
    ASSERT_EQ(Dbg_WriteWords(Vnt_ToolboxState(), 0x9000, words, 3), 0);
    window().action(32775)->trigger();  // Globals
    QApplication::processEvents();
    CMDIHelpWnd *globals = Frame("Globals");
    ASSERT_NE(globals, nullptr);
    Activate(globals);
    LineView &v = *globals->GetContentView();
    v.Refill();
    std::string names;
    int line = -1;
    for (size_t i = 0; i < globals->left()->lines.size(); ++i) {
        names += globals->left()->lines[i] + "|";
        if (globals->left()->lines[i] == "count") line = int(i);
    }
    ASSERT_GE(line, 0) << names << (boxes.empty() ? "" : boxes[0]);
    v.GoToLine(line);
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32894)->isEnabled());
    window().action(32894)->trigger();
    QApplication::processEvents();
    ASSERT_NE(frame.items->properties, nullptr);
    auto *w = static_cast<PropertiesWindow *>(frame.items->properties->handle);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle().toStdString(), "Variable Properties");
    EXPECT_EQ(w->field(1032)->text().toStdString(), "count");
    EXPECT_EQ(w->field(1033)->text().toStdString(), "Signed integer");
    EXPECT_EQ(w->field(1034)->text().toStdString(), "0x000004d2");
    Shot(w, "properties");
    // The window follows the current line.
    ASSERT_EQ(globals->left()->lines.at(size_t(line) + 1), "corner");
    v.OnKeyDown(kKeyDown, 0);
    QApplication::processEvents();
    EXPECT_EQ(w->field(1032)->text().toStdString(), "corner");
    // Closing hides it; Properties shows the same window again.
    w->close();
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    window().action(32894)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(frame.items->properties->handle, w);
    EXPECT_TRUE(w->isVisible());
    Shot(&window(), "properties-main");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(RukItems, ImmediateEvaluationOfTheSelection) {
    CMainFrame &frame = *program->frame;
    ASSERT_EQ(frame.windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1);
    CMDIHelpWnd *source = Frame("main.s");
    Activate(source);
    LineView &v = *source->GetContentView();
    v.GoToLine(4);
    // "0x9000" of "MOV r1, #0x9000" selected, as a drag over it selects it.
    v.selected_text = "0x9000 ";
    v.selection_anchor = 0;
    v.selection_end = 7;
    window().RefreshCommands();
    ASSERT_TRUE(window().action(32858)->isEnabled());
    std::string shown;
    on_box = [&](QMessageBox &b) {
        shown = b.text().toStdString();
        EXPECT_EQ(b.windowTitle().toStdString(), "Expression Value");
        Shot(&b, "evaluate");
        b.accept();
    };
    window().action(32858)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(shown, "0x9000 = 0x00009000\n");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
}  // namespace zel::ruk

int main(int argc, char **argv) { return zel::ruk::viewtest::RunViewTests(argc, argv); }
