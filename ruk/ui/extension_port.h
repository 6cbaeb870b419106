// What the extensions' handles do in RUK's main window: the menu bar and
// its popups, buttons on the mini toolbars, text windows inside the MDI
// area, and the extensions' keys, tried after the window's own keys.
#pragma once
#include <QMdiSubWindow>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <vector>

#include "ruk/core/extensions.h"
#include "ruk/ui/main_window.h"

namespace zel::ruk {

class QtExtensionPort : public QObject, public ExtensionWindowPort {
  public:
    QtExtensionPort(RukMainWindow &window, ExtensionHost &host);
    ~QtExtensionPort() override;

    int MenuItemCount(int menu) override;
    int MenuItemId(int menu, int position) override;
    bool MenuItemText(int menu, int position, std::string &text) override;
    int SubMenu(int menu, int position) override;
    int InsertPopup(int owner, int menu, int position, const std::string &text) override;
    bool InsertItem(int owner, int menu, int position, int id, const std::string &text) override;
    bool InsertSeparator(int owner, int menu, int position) override;
    void DrawMenuBar() override;
    bool AddButton(int owner, int toolbar, int id, const std::string &icon, const std::string &tip) override;
    bool AddToolbarSeparator(int owner, int toolbar) override;
    void RemoveAdditions(int owner) override;
    int OpenWindow(const std::string &title, const std::string &text) override;
    bool SetWindowText(int window, const std::string &text) override;
    bool CloseWindow(int window) override;

    // The window an extension opened (none once closed).
    QMdiSubWindow *extension_window(int window) const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The actions of a menu (the bar is menu 0), or none.
    QWidget *MenuWidget(int menu) const;
    QList<QAction *> Actions(int menu) const;
    int NumberOf(QMenu *menu);

    RukMainWindow &window_;
    ExtensionHost &host_;
    std::vector<QPointer<QMenu>> menus_{nullptr};  // 0: the menu bar
    std::vector<QPointer<QMdiSubWindow>> windows_;
    // What each owner added, and where.
    struct Addition {
        int owner;
        QPointer<QWidget> where;
        QPointer<QAction> action;
    };
    std::vector<Addition> additions_;
};

}  // namespace zel::ruk
