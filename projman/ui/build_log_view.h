// The Qt face of the build log: a list over the core's rows, measured in
// the list's font, with the core's selection, the severity icons, the
// context menu of fonts and the scroll actions that decide whether new
// rows are followed.
#pragma once
#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QPrinter>

#include "projman/core/build_log.h"

class QPrintPreviewDialog;

namespace zel::tav {

class CTAVApp;

// Bytes shown as text: UTF-8 where it is, every other byte one character
// of its own (so nothing is lost), and back.
QString LogString(std::string_view bytes);
std::string LogBytes(const QString &text);

class BuildLogWidget : public QListView, public BuildLogHost, public ITextMeasurer {
  public:
    BuildLogWidget(CTAVApp &app, CBuildLogView &view);
    ~BuildLogWidget() override;
    CBuildLogView *core() const { return view_; }
    static QPixmap SeverityIcon(int image);
    // The context menu at a point of the viewport; answers the command.
    QMenu *BuildContextMenu();
    QDialog *find_dialog() const { return find_dialog_; }
    void ViewGone();

    // BuildLogHost
    ITextMeasurer &Measurer() override { return *this; }
    void RowsAppended(int first, int count) override;
    void RowsCleared() override;
    void StatesChanged() override;
    void EnsureVisible(int row) override;
    int RowsPerPage() override;
    void ApplyFont() override;
    void ShowFindDialog(gui::FindReplaceDialog &dlg) override;
    void CloseFindDialog() override;
    void Print(bool preview) override;
    // The pages of the rows as text, as the tree prints its lines.
    void PaintPages(QPrinter &printer);
    // ITextMeasurer
    int Width(std::string_view text) override;
    // The icon and the item's margins before the text.
    int IconWidth() override { return 16 + 12; }
    int ClientWidth() override { return viewport()->width(); }
    int RowHeight() const;

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    class Model;
    CTAVApp &app_;
    CBuildLogView *view_;
    Model *model_;
    QPointer<QDialog> find_dialog_;
    // Widens to the rows from first on; true when the widest grew.
    bool Widen(int first);
    int scroll_row_ = -1;  // a scroll waiting for the batch to end
    int widest_ = 0;       // the widest row's text
    QPointer<QPrintPreviewDialog> preview_;
};

}  // namespace zel::tav
