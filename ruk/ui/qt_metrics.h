// The screen's text measures over Qt's font metrics, and the UI services
// RUK adds to the shared ones: the box with custom buttons built from its
// layout in dialog units.
#pragma once
#include <QFont>

#include "gui/qt/qt_ui_services.h"

namespace zel::ruk {

class QtTextMetrics : public gui::TextMetrics {
  public:
    // font: the one the boxes are drawn in (the application's by default).
    explicit QtTextMetrics(QFont font = QFont());
    std::pair<int, int> LineExtent(const std::string &line) override;
    int BaseUnitX() override;
    int BaseUnitY() override;
    int FrameMetric(Frame which) override;
    const QFont &font() const { return font_; }

  private:
    QFont font_;
};

class RukUiServices : public gui::QtUiServices {
  public:
    explicit RukUiServices(std::function<QWidget *()> parent, std::function<void(const std::string &)> status = {})
        : gui::QtUiServices(parent, std::move(status)), parent_(std::move(parent)) {}
    int CustomMessageBox(const gui::CustomBox &box) override;
    // The Ossia dialogs have layouts of their own.
    int RunDialog(gui::DialogModel &dialog) override;
    gui::TextMetrics &Metrics() override;
    // The dialog a box is built into (shown by CustomMessageBox).
    QDialog *BuildCustomBox(const gui::CustomBox &box, QWidget *parent);

  private:
    std::unique_ptr<QtTextMetrics> metrics_;
    std::function<QWidget *()> parent_;
};

}  // namespace zel::ruk
