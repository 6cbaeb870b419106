// The read-only line view of the first-format project window: draws the
// core's lines in the editor font, scrolls by whole lines, hands clicks,
// keys and the context menu to the core view.
#pragma once
#include <QAbstractScrollArea>

#include "projman/core/app.h"
#include "projman/core/static_doc.h"

namespace zel::tav {

class OutputTextView : public QAbstractScrollArea {
  public:
    OutputTextView(CTAVApp &app, CChildFrame &frame, CStaticView &view);
    ~OutputTextView() override;
    CStaticView &view() const { return view_; }
    // The longest part of a line that is drawn; the rest stays in the
    // document and in a saved file.
    static constexpr int kDrawnCharacters = 4096;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void Sync();
    void ShowContextMenu(const QPoint &global);

    CTAVApp &app_;
    CChildFrame &frame_;
    CStaticView &view_;
    bool syncing_ = false;
};

// The content of a first-format project frame, or none for other frames.
QWidget *CreateOutputFrameContent(CTAVApp &app, CChildFrame &frame);

}  // namespace zel::tav
