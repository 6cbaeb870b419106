// The Qt face of a line view: paints the runs the model gives, forwards
// keys, clicks, scrolling and focus to it, and answers its host requests
// (sizes, repaint, caret, context menu, edit in place).
#pragma once
#include <QAbstractScrollArea>
#include <QFont>
#include <functional>

#include "ruk/core/line_view.h"

namespace zel::ruk {

class LineViewWidget : public QAbstractScrollArea, public LineViewHost {
  public:
    LineViewWidget(LineView &model, const QFont &font, QWidget *parent = nullptr);
    ~LineViewWidget() override;

    LineView &model() { return model_; }
    void SetViewFont(const QFont &font);
    // The context menus: the frame's window builds and runs them.
    std::function<void(int menu, QPoint global)> context_menu;

    int ClientWidth() override;
    int ClientHeight() override;
    void Repaint(int line) override;
    void ScrollChanged() override;
    void PlaceCaret(bool shown, int x, int y, int height) override;
    void ShowContextMenu(int menu, int x, int y) override;
    bool EditInPlace(int x, int y, int width, int height, std::string &text) override;
    void WaitCursor(bool on) override;

  protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void scrollContentsBy(int, int) override {}

  private:
    LineView &model_;
    QFont font_;
    bool syncing_ = false;
    bool caret_shown_ = false;
    QRect caret_;
};

}  // namespace zel::ruk
