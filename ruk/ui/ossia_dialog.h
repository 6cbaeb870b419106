// The Ossia register dialogs and the Q notation dialog as Qt dialogs: each
// laid out as a grid of its fields, every widget named by its control id
// and bound to the core's model; the three-state "(empty)" box shows
// Qt::PartiallyChecked. F1 and the Help button ask the model for help.
#pragma once
#include <QDialog>
#include <functional>

#include "gui/core/dialog_model.h"

namespace zel::ruk {

class OssiaQtDialog : public QDialog {
  public:
    OssiaQtDialog(gui::DialogModel &model, QWidget *parent);
    // Copies the model's texts, checks, lists and states into the widgets.
    void Refresh();
    gui::DialogModel &model() { return model_; }

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    QWidget *Make(int id);
    void Changed();
    void Help();
    gui::DialogModel &model_;
};

// Whether a model is one of the dialogs drawn here.
bool IsOssiaDialog(const gui::DialogModel &model);
// Opens the model (OnInit run first) as a dialog of its own layout.
OssiaQtDialog *BuildOssiaDialog(gui::DialogModel &model, QWidget *parent);
// Modal run: the model's result (Cancel when closed otherwise).
int RunOssiaDialog(gui::DialogModel &model, QWidget *parent);

}  // namespace zel::ruk
