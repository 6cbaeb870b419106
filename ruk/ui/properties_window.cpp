/*
 * Shows a variable's name, type and value in a tool window that a CPropertyFrame drives through a
 * set of function hooks. The create hook stores the window in the frame's handle and gives the
 * sheet a callback that fills the fields; show, hide and destroy then work through that handle.
 * Closing the window hides it and tells the frame, so the same window can be shown again.
 */
#include "ruk/ui/properties_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zel::ruk {

PropertiesWindow::PropertiesWindow(CPropertyFrame &frame, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      frame_(frame) {
    setObjectName("variable_properties");
    setWindowTitle("Variable Properties");
    // Keeps the keyboard focus in the window the user is working in when this one appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    sheet_ = new QTabWidget(this);
    auto *page = new QWidget(sheet_);
    page->setObjectName("page_159");
    auto *form = new QFormLayout(page);
    auto make = [page](int id) {
        auto *e = new QLineEdit(page);
        e->setObjectName(QString("edit_%1").arg(id));
        e->setReadOnly(true);
        e->setMinimumWidth(260);
        return e;
    };
    name_ = make(CVarPropertyPage1::IDC_NAME);
    type_ = make(CVarPropertyPage1::IDC_TYPE);
    value_ = make(CVarPropertyPage1::IDC_VALUE);
    form->addRow("Variable name:", name_);
    form->addRow("Type:", type_);
    form->addRow("Value:", value_);
    sheet_->addTab(page, "General");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(sheet_);
    // The frame is as large as its sheet.
    adjustSize();
    // Comes last because the size hint depends on the finished layout.
    setFixedSize(sizeHint());
}

// Null for an id that is not one of the three fields.
QLineEdit *PropertiesWindow::field(int id) const {
    switch (id) {
    case CVarPropertyPage1::IDC_NAME: return name_;
    case CVarPropertyPage1::IDC_TYPE: return type_;
    case CVarPropertyPage1::IDC_VALUE: return value_;
    default: return nullptr;
    }
}

void PropertiesWindow::Exchange(const CVarPropertyPage1 &page) {
    name_->setText(QString::fromStdString(page.name));
    type_->setText(QString::fromStdString(page.type));
    value_->setText(QString::fromStdString(page.value));
    // setText leaves the cursor at the end, which would scroll a long text so that its start is
    // hidden.
    name_->setCursorPosition(0);
    type_->setCursorPosition(0);
    value_->setCursorPosition(0);
}

// Ignoring the event stops Qt from closing the window itself, and the frame's handle stays valid.
void PropertiesWindow::closeEvent(QCloseEvent *e) {
    e->ignore();
    hide();
    frame_.OnClose();
}

PropertyFrameWindow MakePropertyFrameWindow(QWidget *owner) {
    PropertyFrameWindow w;
    w.create = [owner](CPropertyFrame &frame) {
        auto *window = new PropertiesWindow(frame, owner);
        frame.handle = window;
        frame.sheet->exchange = [window](const CVarPropertyPage1 &page) { window->Exchange(page); };
        // Centred on the main window.
        const QRect around = owner ? owner->geometry() : QGuiApplication::primaryScreen()->availableGeometry();
        // With an owner at 0,0 of 1000 by 800 and a window of 300 by 150, the centre is 499,399
        // and the window goes to 349,324.
        window->move(around.center() - QPoint(window->width() / 2, window->height() / 2));
        return true;
    };
    w.show_no_activate = [](CPropertyFrame &frame) {
        if (auto *window = static_cast<PropertiesWindow *>(frame.handle)) window->show();
    };
    w.hide = [](CPropertyFrame &frame) {
        if (auto *window = static_cast<PropertiesWindow *>(frame.handle)) window->hide();
    };
    w.destroy = [](CPropertyFrame &frame) {
        // The callback holds the bare window pointer, so it is cleared before the delete. The
        // nulled handle makes a later show or hide do nothing.
        if (frame.sheet) frame.sheet->exchange = nullptr;
        delete static_cast<PropertiesWindow *>(frame.handle);
        frame.handle = nullptr;
    };
    return w;
}

}  // namespace zel::ruk
