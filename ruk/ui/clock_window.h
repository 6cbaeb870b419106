// The System Clock and Delta System Clock windows: modeless, the two
// readings right-aligned before their units, Reset below (hidden in the
// delta window); each follows its model and tells it when closed.
#pragma once
#include <QDialog>
#include <QPointer>
#include <map>

#include "ruk/core/input_dialogs.h"

namespace zel::ruk {

class ClockWindow : public QDialog {
  public:
    ClockWindow(CSystemClockDlg &model, QWidget *parent);
    // The readings, Reset's state and visibility from the model.
    void Refresh();

  protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

  private:
    CSystemClockDlg &model_;
};

// The open clock windows by model.
class ClockWindows {
  public:
    explicit ClockWindows(QWidget *parent) : parent_(parent) {}
    ~ClockWindows();
    // Made, centred on the main window and shown the first time; brought
    // up to date afterwards.
    void Show(CSystemClockDlg &model);
    // Destroyed now, before the model goes.
    void Close(CSystemClockDlg &model);
    ClockWindow *Of(const CSystemClockDlg &model) const;

  private:
    QWidget *parent_;
    std::map<const CSystemClockDlg *, QPointer<ClockWindow>> shown_;
};

}  // namespace zel::ruk
