/*
 * Loads the splash picture in stages and shows it in a frameless window. Find picks a file, Load
 * reads its bytes, Lock decodes them and Bind makes the pixmap; each stage uses what the one
 * before stored, so they must run in that order. SplashWindow then takes the pixmap, with the
 * texts and source rectangle from the model, and passes clicks on the picture to its clicked
 * callback.
 */
#include "ruk/ui/splash_window.h"

#include <QBuffer>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace zel::ruk {

// An .svg wins over a .png of the same name. The parts are joined without a separator, so
// directory_ must end in one. On failure path_ keeps its former value.
bool QtSplashResources::Find(const std::string &name) {
    for (const char *ext : {".svg", ".png"}) {
        QString p = QString::fromStdString(directory_ + name + ext);
        if (QFile::exists(p)) {
            path_ = p;
            return true;
        }
    }
    return false;
}

// An empty file counts as a failure, just like one that cannot be opened.
bool QtSplashResources::Load() {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return false;
    data_ = f.readAll();
    return !data_.isEmpty();
}

// The format follows from the suffix Find chose, not from the content. The SVG case needs Qt's SVG
// image plugin; without it the image stays null and the result is false.
bool QtSplashResources::Lock() {
    QBuffer buffer(&data_);
    QImageReader reader(&buffer, path_.endsWith(".svg") ? "svg" : "png");
    image_ = reader.read();
    return !image_.isNull();
}

void QtSplashResources::Size(int &width, int &height) {
    width = image_.width();
    height = image_.height();
}

bool QtSplashResources::Bind() {
    pixmap = QPixmap::fromImage(image_);
    return !pixmap.isNull();
}

CSplashImage::CSplashImage(QWidget *parent, QPixmap pixmap, QRect source)
    : QPushButton(parent), pixmap_(std::move(pixmap)), source_(source) {
    setObjectName("splash_image");
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

// Replaces the button's own painting completely. The source part of the pixmap is stretched to the
// whole widget, so its proportions change if they differ from the widget's.
void CSplashImage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), pixmap_, source_);
}

SplashWindow::SplashWindow(CSplashDlg &model, const QPixmap &pixmap, QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("splash");
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QString::fromStdString(model.title_line.empty() ? "ZEL Debugger" : model.title_line));
    title->setObjectName("title_line");
    QFont big = title->font();
    // Scales the default font, so a 10 point font gives a 16 point title.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QString::fromStdString(model.version_line));
    version->setObjectName("version_line");
    version->setAlignment(Qt::AlignCenter);
    auto *group = new QGroupBox;
    auto *inner = new QVBoxLayout(group);
    image_ = new CSplashImage(group, pixmap,
                              QRect(model.src_x, model.src_y, model.src_width, model.src_height));
    image_->setFixedSize(420, 236);
    inner->addWidget(image_);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(group);
    // The callback is tested at the click, because it is set only after the window has been
    // constructed.
    QObject::connect(image_, &QPushButton::clicked, this, [this] {
        if (clicked) clicked();
    });
    // The layout's size must be settled first, since the centring below subtracts the middle of
    // rect().
    adjustSize();
    // Centred on the desktop.
    if (QScreen *s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

}  // namespace zel::ruk
