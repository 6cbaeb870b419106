// The Qt face of the project tree: a QTreeView over a model that follows
// the core's tree control item by item.  Children are fetched when a branch
// opens; the selection, the caret, the click zones and the tips are the
// core's, Qt's own selection is off.
#pragma once
#include <QAbstractItemModel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTreeView>

#include "projman/core/project_view.h"

#include <QPrinter>
#include <QPrintPreviewDialog>

namespace zel::tav {

class ProjectTreeWidget;

class ProjectTreeModel : public QAbstractItemModel, public CTreeCtrl::Observer {
  public:
    ProjectTreeModel(CKIVProjectView &view, ProjectTreeWidget &widget);
    QModelIndex IndexOf(HTREEITEM item) const;
    HTREEITEM ItemOf(const QModelIndex &index) const { return index.internalPointer(); }
    void Detach();

    QModelIndex index(int row, int column, const QModelIndex &parent) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent) const override;
    int columnCount(const QModelIndex &) const override { return 1; }
    bool hasChildren(const QModelIndex &parent) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

    // CTreeCtrl::Observer
    void BeginInsert(HTREEITEM parent, int row) override;
    void EndInsert() override { endInsertRows(); }
    void BeginRemove(HTREEITEM parent, int first, int last) override;
    void EndRemove() override { endRemoveRows(); }
    void Expanded(HTREEITEM item, bool open) override;
    void Changed(HTREEITEM item) override;
    void ButtonChanged(HTREEITEM item) override;

  private:
    CKIVProjectView *view_;
    ProjectTreeWidget &widget_;
};

class ProjectTreeWidget : public QTreeView, public ProjectTreeHost {
  public:
    ProjectTreeWidget(CTAVApp &app, CKIVProjectView &view);
    ~ProjectTreeWidget() override;
    CKIVProjectView *core() const { return view_; }
    ProjectTreeModel *tree_model() const { return model_; }
    // Where a point of the viewport falls on an item.
    CMultiSelTreeView::Zone ZoneAt(const QPoint &pos, HTREEITEM *item) const;
    // The rectangle of an item's label, in viewport coordinates.
    QRect LabelRect(HTREEITEM item) const;
    QPoint LabelCentre(HTREEITEM item) const { return LabelRect(item).center(); }
    // The icon drawn for an icon resource.
    static QPixmap IconPixmap(int resource);
    // Rows are laid out again before the next paint (their buttons).
    void RelayoutItems() { scheduleDelayedItemsLayout(); }
    // Pages as the printer gets them.
    void PaintPages(QPrinter &printer);
    QPrintPreviewDialog *preview() const { return preview_; }
    QDialog *find_dialog() const { return find_dialog_; }
    bool syncing = false;  // the core moves the view: no report back

    // ProjectTreeHost
    void RepaintItem(HTREEITEM item) override;
    void ScrollToTop(HTREEITEM item) override;
    int CaptionWidth() override;
    int TextWidth(const std::string &text) override;
    bool FrameMinimised() override;
    void ShowFindDialog(gui::FindReplaceDialog &dlg) override;
    void CloseFindDialog() override;
    void FindDialogClosing() override;
    void Print(bool preview) override;
    void StyleChanged() override { viewport()->update(); }
    void ViewGone() override;

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseMoveEvent(QMouseEvent *) override {}
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;

  private:
    QMdiSubWindow *SubWindow() const;
    CTAVApp &app_;
    CKIVProjectView *view_;
    ProjectTreeModel *model_;
    QPointer<QPrintPreviewDialog> preview_;
    QPointer<QDialog> find_dialog_;
    int pressed_key_ = 0;
};

}  // namespace zel::tav
