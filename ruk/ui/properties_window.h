// The Variable Properties window: a small floating tool window holding a
// one-page sheet ("General": the name, type and value of the current
// variable, read-only). Closing it only hides it.
#pragma once
#include <QWidget>

#include "ruk/core/item_commands.h"

class QLineEdit;
class QTabWidget;

namespace zel::ruk {

class PropertiesWindow : public QWidget {
  public:
    PropertiesWindow(CPropertyFrame &frame, QWidget *owner);
    QLineEdit *field(int id) const;
    void Exchange(const CVarPropertyPage1 &page);

  protected:
    void closeEvent(QCloseEvent *e) override;

  private:
    CPropertyFrame &frame_;
    QTabWidget *sheet_ = nullptr;
    QLineEdit *name_ = nullptr, *type_ = nullptr, *value_ = nullptr;
};

// The property frame's window hooks on a main window.
PropertyFrameWindow MakePropertyFrameWindow(QWidget *owner);

}  // namespace zel::ruk
