// The Qt face of the internal editor (one plain-text editor for every
// file) and of the outside editor's status window.
#pragma once
#include <QPlainTextEdit>
#include <QPointer>

#include "projman/core/app.h"
#include "projman/core/edit_view.h"

class QDialog;
class QPrinter;
class QPrintPreviewDialog;

namespace zel::tav {

class CTAVCWView;

class EditWidget : public QPlainTextEdit {
  public:
    EditWidget(CTAVApp &app, CTAVEditView &view);
    ~EditWidget() override;
    CTAVEditView *view() const { return view_; }
    QDialog *find_dialog() const { return find_dialog_; }
    void Forget() { view_ = nullptr; }

    // The control's side, for the view.
    const std::u16string &Text();
    void SetText(const std::u16string &text);
    void ShowFindDialog(gui::FindReplaceDialog &dlg);
    void CloseFindDialog();
    void FindDialogClosing();
    void ShowLineCol(const std::string &text);
    void ShowOverwrite(bool on);
    void SetOverwriteCaret(bool on);
    void ApplyFont(const gui::FontChoice &font, int tab_stops);
    void Print(bool preview);
    // The view's print lines in the editor's font, page by page.
    void PaintPages(QPrinter &printer);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // The frame's size or state changed: the caption follows.
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    CTAVApp &app_;
    CTAVEditView *view_;
    std::u16string cache_;
    bool dirty_ = true;
    bool setting_ = false;
    QPointer<QDialog> find_dialog_;
    QPointer<QPrintPreviewDialog> preview_;
};

// The content of a text document's frame: an editor, the outside editor's
// form, or none for other views.
QWidget *CreateTextFrameContent(CTAVApp &app, CChildFrame &frame);

}  // namespace zel::tav
