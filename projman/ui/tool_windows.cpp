// The window side of the generated tool menus (the Configure and the
// tool configuration entries get the core's popups) and of the template
// editor's modeless pattern editors.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <map>

#include "gui/qt/dialog_view.h"
#include "projman/core/pattern_editors.h"
#include "projman/core/tool_menus.h"
#include "projman/ui/main_window.h"

namespace zel::tav {

namespace {

// Fills a menu with generated entries; each command goes to the core.
// The old entries go later: one of them may be the action being triggered.
void empty_menu(QMenu *menu) {
    for (QAction *a : menu->actions()) {
        menu->removeAction(a);
        if (QMenu *sub = a->menu(); sub && sub->parent() == menu) sub->deleteLater();
        else if (a->parent() == menu) a->deleteLater();
    }
}

void fill_menu(QMenu *menu, const std::vector<GeneratedMenuItem> &items, CTAVApp &app) {
    empty_menu(menu);
    for (const GeneratedMenuItem &i : items) {
        if (!i.popup.empty()) {
            QMenu *sub = menu->addMenu(gui::MenuText(i.text));
            sub->setObjectName(QString("popup_%1").arg(gui::MenuText(i.text)));
            sub->menuAction()->setEnabled(!i.grayed);
            fill_menu(sub, i.popup, app);
            continue;
        }
        QAction *a = menu->addAction(gui::MenuText(i.text));
        a->setObjectName(QString("command_%1").arg(i.id));
        a->setEnabled(!i.grayed);
        const int id = i.id;
        QObject::connect(a, &QAction::triggered, menu, [&app, id] { app.Command(id); });
    }
    // The states follow the core's rules when the popup drops down.
    QObject::disconnect(menu, &QMenu::aboutToShow, nullptr, nullptr);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &app] {
        for (QAction *a : menu->actions()) {
            if (!a->objectName().startsWith("command_")) continue;
            CmdUI cmd(a->objectName().mid(8).toInt());
            cmd.enabled = a->isEnabled();
            app.UpdateCommand(cmd);
            a->setEnabled(cmd.enabled);
        }
    });
}

// The placeholder entry of a generated popup: the entry at its place in
// the top-level menu.
// Both placeholders start as one command's action: each menu gets an
// entry of its own.
QAction *placeholder(QMenuBar *bar, const char *menu_name, int position) {
    QMenu *menu = bar->findChild<QMenu *>(menu_name, Qt::FindDirectChildrenOnly);
    if (!menu || menu->actions().size() <= position) return nullptr;
    QAction *a = menu->actions()[position];
    QString own = QString("generated_%1").arg(menu_name);
    if (a->objectName() == own) return a;
    auto *mine = new QAction(a->text(), menu);
    mine->setObjectName(own);
    menu->insertAction(a, mine);
    menu->removeAction(a);
    return mine;
}

void mirror(QAction *at, const GeneratedMenuItem &item, GeneratedMenuItem &shown, CTAVApp &app, const char *name) {
    if (!at) return;
    QMenu *sub = at->menu();
    if (!sub) {
        sub = new QMenu(qobject_cast<QWidget *>(at->parent()));
        sub->setObjectName(name);
        at->setMenu(sub);
    }
    at->setText(gui::MenuText(item.text));
    at->setEnabled(!item.grayed);
    // The idle refresh asks again and again; only a change is mirrored.
    if (item == shown && !sub->isEmpty()) return;
    shown = item;
    fill_menu(sub, item.popup, app);
}

// A pattern editor's window beside the open template editor.
class PatternWindows : public PatternEditorHost {
  public:
    explicit PatternWindows(QWidget *main) : main_(main) {}
    void Show(CBuildStepPatternDlg &d) override {
        QPointer<QDialog> &w = windows_[&d];
        if (!w) {
            QWidget *parent = QApplication::activeModalWidget();
            w = gui::BuildDialog(d, parent ? parent : main_);
            w->setModal(false);
        }
        gui::RefreshDialog(w, d);
        w->show();
        w->raise();
    }
    void Hide(CBuildStepPatternDlg &d) override {
        if (QDialog *w = find(d)) w->hide();
    }
    void Destroy(CBuildStepPatternDlg &d) override {
        auto it = windows_.find(&d);
        if (it == windows_.end()) return;
        // Only the template editor destroys editors, never from the
        // editor's own handlers: the window can go at once, before its model.
        delete it->second.data();  // none when it went with the template editor's window
        windows_.erase(it);
    }
    void Refresh(gui::DialogModel &d) override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dlg = qobject_cast<QDialog *>(w); dlg && dlg->objectName() == QString("dialog_%1").arg(d.id()))
                gui::RefreshDialog(dlg, d);
    }

  private:
    QDialog *find(CBuildStepPatternDlg &d) {
        auto it = windows_.find(&d);
        return it == windows_.end() ? nullptr : it->second.data();
    }
    QWidget *main_;
    // A window may go with its parent, the template editor's window.
    std::map<CBuildStepPatternDlg *, QPointer<QDialog>> windows_;
};

}  // namespace

void TavMainWindow::ToolMenusChanged() {
    CToolMenus &m = *app_.tool_menus;
    // Tools: the entry two above "&TAV..."; Project: two above 40004.
    mirror(placeholder(menuBar(), "menu_tools", 0), m.configure_menu, shown_configure_menu_, app_, "menu_configure");
    mirror(placeholder(menuBar(), "menu_project", 2), m.project_tool_menu, shown_project_tool_menu_, app_,
           "menu_tool_configuration");
}

void *TavMainWindow::MainWindowHandle() { return static_cast<QWidget *>(this); }

PatternEditorHost *TavMainWindow::PatternEditors() {
    if (!pattern_windows_) pattern_windows_ = std::make_unique<PatternWindows>(this);
    return pattern_windows_.get();
}

}  // namespace zel::tav
