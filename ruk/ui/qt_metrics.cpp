/*
 * Measures text and window frames through Qt, and builds message boxes whose layout is given in
 * dialog units. CustomMessageBox runs the dialog that BuildCustomBox lays out, scaled by the base
 * units of the application font from Metrics. RunDialog sends the Ossia models to their own
 * dialogs and leaves the others to the base class.
 */
#include "ruk/ui/qt_metrics.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "ruk/ui/ossia_dialog.h"

namespace zel::ruk {

QtTextMetrics::QtTextMetrics(QFont font) : font_(std::move(font)) {}

// The height is the font's, whatever the text, so an empty line still takes a full line.
std::pair<int, int> QtTextMetrics::LineExtent(const std::string &line) {
    QFontMetrics fm(font_);
    QSize s = fm.size(Qt::TextSingleLine, QString::fromStdString(line));
    return {s.width(), fm.height()};
}

int QtTextMetrics::BaseUnitX() {
    // The average width of the 52 letters, rounded, as dialog units are.
    QFontMetrics fm(font_);
    int w = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Halves with rounding: a width of 390 gives 15, then 16 / 2 = 8 for an average of 7.5. The
    // lower bound of 1 keeps sizes scaled by this unit from collapsing to zero.
    return std::max(1, (w / 26 + 1) / 2);
}

int QtTextMetrics::BaseUnitY() { return std::max(1, QFontMetrics(font_).height()); }

int QtTextMetrics::FrameMetric(Frame which) {
    QStyle *style = QApplication::style();
    // Without an application style the base class's values serve.
    if (!style) return TextMetrics::FrameMetric(which);
    switch (which) {
    case Frame::SizingFrame: return std::max(1, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth));
    case Frame::Caption: return std::max(1, style->pixelMetric(QStyle::PM_TitleBarHeight));
    case Frame::HScrollBar:
    case Frame::VScrollBar: return std::max(1, style->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    return 0;
}

int RukUiServices::RunDialog(gui::DialogModel &dialog) {
    if (IsOssiaDialog(dialog)) return RunOssiaDialog(dialog, parent_ ? parent_() : nullptr);
    return gui::QtUiServices::RunDialog(dialog);
}

gui::TextMetrics &RukUiServices::Metrics() {
    // The font is read on first use and kept, so a later change of the application font does not
    // alter these metrics.
    if (!metrics_) metrics_ = std::make_unique<QtTextMetrics>(QApplication::font());
    return *metrics_;
}

QDialog *RukUiServices::BuildCustomBox(const gui::CustomBox &box, QWidget *parent) {
    gui::TextMetrics &m = Metrics();
    const int bx = m.BaseUnitX(), by = m.BaseUnitY();
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. Multiplying first keeps the fraction: 50 units at a base of 7 give 350 / 4 = 87,
    // where 7 / 4 taken first would give 50.
    auto px = [bx](int du) { return du * bx / 4; };
    auto py = [by](int du) { return du * by / 8; };
    auto *d = new QDialog(parent);
    d->setObjectName("custom_box");
    d->setWindowTitle(QString::fromStdString(box.caption));
    d->setFixedSize(px(box.cx), py(box.cy));
    for (const gui::BoxItem &item : box.items) {
        QRect r(px(item.x), py(item.y), px(item.cx), py(item.cy));
        if (item.atom == 128) {
            auto *b = new QPushButton(QString::fromStdString(item.text), d);
            b->setObjectName(QString("button_%1").arg(item.id));
            b->setAutoDefault(false);
            b->setGeometry(r);
            int id = item.id;
            // The clicked button's id becomes the result of exec.
            QObject::connect(b, &QPushButton::clicked, d, [d, id] { d->done(id); });
        } else if ((item.style & 0xF) == 3) {
            // The icon of the box's kind.
            QStyle::StandardPixmap sp = QStyle::SP_MessageBoxInformation;
            switch (box.icon) {
            case gui::MB_ICONSTOP: sp = QStyle::SP_MessageBoxCritical; break;
            case gui::MB_ICONQUESTION: sp = QStyle::SP_MessageBoxQuestion; break;
            case gui::MB_ICONEXCLAMATION: sp = QStyle::SP_MessageBoxWarning; break;
            default: break;
            }
            auto *l = new QLabel(d);
            l->setObjectName("icon");
            // The icon takes the style's own size; only its position comes from the item.
            int size = d->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
            l->setPixmap(d->style()->standardIcon(sp).pixmap(size, size));
            l->setGeometry(r.x(), r.y(), size, size);
        } else {
            auto *l = new QLabel(QString::fromStdString(item.text), d);
            l->setObjectName("text");
            l->setGeometry(r);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
    }
    return d;
}

int RukUiServices::CustomMessageBox(const gui::CustomBox &box) {
    // A box with fewer than three items is not shown, and the answer is 0, which differs from the
    // 2 of a cancel.
    if (box.items.size() < 3) return 0;
    QWidget *parent = QApplication::activeWindow();
    QDialog *d = BuildCustomBox(box, parent);
    int r = d->exec();
    delete d;
    // Escape and the close box answer the cancel command.
    return r == QDialog::Rejected ? 2 : r;
}

}  // namespace zel::ruk
