/*
 * Answers the program's requests for user interface with Qt: message boxes, dialogs, file and font
 * choosers, help, clipboard, cursor and events. Requests come in with Windows style flags and go
 * back as Windows result codes or as optional values that are empty on cancel. The parent window
 * is asked for anew at each use through parent_, which may be unset. Modeless dialogs are kept in
 * modeless_ by the address of their model, so ShowDialog finds an open one again and CloseDialog
 * can remove it before its model goes.
 */
#include "gui/qt/qt_ui_services.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <chrono>

#include "gui/qt/dialog_view.h"
#include "platform/help.h"

namespace zel::gui {

QtUiServices::QtUiServices(std::function<QWidget *()> parent, std::function<void(const std::string &)> status)
    : parent_(std::move(parent)), status_(std::move(status)) {}

int QtUiServices::MessageBox(const std::string &text, const std::string &caption, unsigned style) {
    QMessageBox box(parent_ ? parent_() : nullptr);
    box.setObjectName("message_box");
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (style & MB_ICONS) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    }
    switch (style & MB_BUTTONS) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // A lone OK button has no second one to prefer. Otherwise the second is Cancel for OK/Cancel,
    // and No for both Yes/No and Yes/No/Cancel.
    if ((style & MB_DEFBUTTON2) && box.buttons().size() > 1) {
        QMessageBox::StandardButton second =
            (style & MB_BUTTONS) == MB_OKCANCEL ? QMessageBox::Cancel : QMessageBox::No;
        box.setDefaultButton(second);
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Ok: return IDOK;
    // Any other ending, such as Cancel, becomes the mildest answer the buttons allow: OK when
    // there was only OK, No for Yes/No, and Cancel for the rest.
    default: return (style & MB_BUTTONS) == MB_OK ? IDOK : (style & MB_BUTTONS) == MB_YESNO ? IDNO : IDCANCEL;
    }
}

int QtUiServices::RunDialog(DialogModel &dialog) { return RunDialogModal(dialog, parent_ ? parent_() : nullptr); }

// Does nothing for a dialog that is not in modeless_, such as one run by RunDialog. The entry is
// erased before the window is deleted, so the pointer is copied out first; it is null if the user
// already closed the window, and deleting null is harmless.
void QtUiServices::CloseDialog(DialogModel &dialog) {
    auto it = modeless_.find(&dialog);
    if (it == modeless_.end()) return;
    QPointer<QDialog> shown = it->second;
    modeless_.erase(it);
    // Deleted at once: the window must not outlive its model.
    delete shown.data();
}

void QtUiServices::ShowDialog(DialogModel &dialog) {
    // Makes an empty entry for a new model. The pointer also turns null by itself when a closed
    // window is deleted, so a later call builds a fresh one.
    QPointer<QDialog> &shown = modeless_[&dialog];
    if (shown && shown->isVisible()) {
        RefreshDialog(shown, dialog);
        shown->raise();
        // Painted at once rather than at the next pass of the event loop, so progress shows while
        // the program is busy.
        shown->repaint();
        return;
    }
    // The model is reset and filled before the window is built from it.
    dialog.reset();
    dialog.OnInit();
    shown = BuildDialog(dialog, parent_ ? parent_() : nullptr);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setModal(false);
    shown->show();
}

// Qt wants the patterns in brackets with spaces between them: the name "Text files" with
// "*.txt;*.log" becomes "Text files (*.txt *.log)".
QStringList NameFilters(const FileChoice &c) {
    QStringList filters;
    for (auto &[name, patterns] : c.filters) {
        QString p = QString::fromStdString(patterns);
        p.replace(';', ' ');
        filters << QString::fromStdString(name) + " (" + p + ")";
    }
    return filters;
}

std::optional<std::string> QtUiServices::ChooseFile(const FileChoice &c) {
    const QStringList filters = NameFilters(c);
    QFileDialog d(parent_ ? parent_() : nullptr, QString::fromStdString(c.caption),
                  QString::fromStdString(c.directory));
    // The list shows the names alone, as the system's own filter texts
    // carry their patterns (or need none).
    d.setOption(QFileDialog::HideNameFilterDetails);
    d.setNameFilters(filters);
    // The index counts from 1, so 2 picks filters[1]. An index out of range, 0 included, leaves
    // the dialog's own choice.
    if (c.filter_index >= 1 && c.filter_index <= filters.size()) d.selectNameFilter(filters[c.filter_index - 1]);
    d.setAcceptMode(c.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    d.setFileMode(!c.open ? QFileDialog::AnyFile : c.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!c.default_ext.empty()) d.setDefaultSuffix(QString::fromStdString(c.default_ext));
    if (!c.file_name.empty()) d.selectFile(QString::fromStdString(c.file_name));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    // Several paths come back as one string with '>' between them; a single path comes back as it
    // is.
    return d.selectedFiles().join('>').toStdString();
}

std::optional<std::string> QtUiServices::ChooseFolder(const std::string &caption, const std::string &start) {
    QString dir = QFileDialog::getExistingDirectory(parent_ ? parent_() : nullptr, QString::fromStdString(caption),
                                                    QString::fromStdString(start));
    // An empty path means the user cancelled.
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
}

QFont ToQFont(const FontChoice &s, int ppi) {
    QFont f(QString::fromStdString(s.face));
    // The sign of the height is dropped, so -16 and 16 both give 16 pixels. A height or a weight
    // of 0 keeps Qt's default.
    if (s.height != 0) f.setPixelSize(std::abs(s.height));
    (void)ppi;
    if (s.weight > 0) f.setWeight(QFont::Weight(std::clamp(s.weight, 1, 1000)));
    f.setItalic(s.italic);
    f.setUnderline(s.underline);
    f.setStrikeOut(s.strike_out);
    // Steers Qt to a typewriter-like font when the face is not installed.
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

FontChoice FromQFont(const QFont &f, int ppi) {
    FontChoice s;
    s.face = f.family().toStdString();
    // A font sized in points has no pixel size, so it is worked out and rounded: 12 points at 96
    // per inch give 16 pixels, stored as -16. ToQFont takes that back to 16 pixels.
    int px = f.pixelSize() > 0 ? f.pixelSize() : int(f.pointSizeF() * ppi / 72.0 + 0.5);
    s.height = -px;
    s.weight = f.weight();
    s.italic = f.italic();
    s.underline = f.underline();
    s.strike_out = f.strikeOut();
    return s;
}

std::optional<FontChoice> QtUiServices::ChooseFont(const FontChoice &start) {
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, ToQFont(start, PixelsPerInch()), parent_ ? parent_() : nullptr);
    if (!ok) return std::nullopt;
    return FromQFont(f, PixelsPerInch());
}

void QtUiServices::SetStatusText(const std::string &text) {
    if (status_) status_(text);
}

// The request is passed to help_call whatever the command. HELP_QUIT then only closes the window;
// any other command shows the text for the file, or a message when there is none. The window is
// built once and refilled while help_ is set.
void QtUiServices::Help(const std::string &file, unsigned command, uintptr_t context, const std::string &key) {
    help_call(file, command, context, key);
    if (command == HELP_QUIT) {
        if (help_) help_->close();
        return;
    }
    // No help files: the program's part of its README, in a window of its own.
    std::string text = help_text_for(file);
    if (text.empty()) {
        MessageBox(help_missing_text(help_log().back()), "Help", MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!help_) {
        help_ = new QDialog(parent_ ? parent_() : nullptr, Qt::Window);
        help_->setObjectName("help_window");
        auto *layout = new QVBoxLayout(help_);
        auto *browser = new QTextBrowser;
        browser->setObjectName("help_text");
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        help_->resize(720, 560);
    }
    // The title comes from the file name up to its first dot: "docs/builder.hlp" gives "builder
    // Help". Without a slash the name starts at 0.
    std::string leaf = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
    help_->setWindowTitle(QString::fromStdString(leaf.substr(0, leaf.find('.')) + " Help"));
    // Angle brackets in the README are text (<name>), not markup.
    help_->findChild<QTextBrowser *>("help_text")
        ->document()
        ->setMarkdown(QString::fromStdString(text),
                      QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    // The browser is used again for other texts, so it is taken back to the top.
    help_->findChild<QTextBrowser *>("help_text")->moveCursor(QTextCursor::Start);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void QtUiServices::SetClipboardText(const std::string &text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

std::string QtUiServices::ClipboardText() { return QApplication::clipboard()->text().toStdString(); }

void QtUiServices::Beep() { QApplication::beep(); }

// Milliseconds of a clock that never runs backwards. Its starting point is arbitrary, so only
// differences between two calls mean something.
uint64_t QtUiServices::TickCount() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Handles the pending events; with wait set it sleeps until an event comes if there are none.
void QtUiServices::Pump(bool wait) {
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

// Qt stacks override cursors, so each call with true needs one with false before the normal cursor
// returns.
void QtUiServices::SetWaitCursor(bool on) {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

int QtUiServices::PixelsPerInch() {
    QScreen *s = QGuiApplication::primaryScreen();
    // Rounded to the nearest whole number; 96 is used when there is no screen.
    return s ? int(s->logicalDotsPerInchY() + 0.5) : 96;
}

}  // namespace zel::gui
