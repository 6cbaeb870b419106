// The UI services over Qt Widgets.
#pragma once
#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>

#include "gui/core/ui_services.h"

namespace zel::gui {

class QtUiServices : public UiServices {
  public:
    // parent owns the boxes and dialogs; status shows status texts.
    explicit QtUiServices(std::function<QWidget *()> parent, std::function<void(const std::string &)> status = {});

    int MessageBox(const std::string &text, const std::string &caption, unsigned style) override;
    int RunDialog(DialogModel &dialog) override;
    void ShowDialog(DialogModel &dialog) override;
    void CloseDialog(DialogModel &dialog) override;
    std::optional<std::string> ChooseFile(const FileChoice &choice) override;
    std::optional<std::string> ChooseFolder(const std::string &caption, const std::string &start) override;
    std::optional<FontChoice> ChooseFont(const FontChoice &start) override;
    void SetStatusText(const std::string &text) override;
    void Help(const std::string &file, unsigned command, uintptr_t context, const std::string &key) override;
    void SetClipboardText(const std::string &text) override;
    std::string ClipboardText() override;
    void Beep() override;
    uint64_t TickCount() override;
    void Pump(bool wait) override;
    void SetWaitCursor(bool on) override;
    int PixelsPerInch() override;

  private:
    std::function<QWidget *()> parent_;
    std::function<void(const std::string &)> status_;
    std::map<const DialogModel *, QPointer<QDialog>> modeless_;
    QPointer<QDialog> help_;  // the help window, once shown
};

// A file choice's filters as a file dialog's name filters, "name (patterns)".
QStringList NameFilters(const FileChoice &choice);

// Font descriptions to and from Qt fonts.

QFont ToQFont(const FontChoice &font, int pixels_per_inch);
FontChoice FromQFont(const QFont &font, int pixels_per_inch);

}  // namespace zel::gui
