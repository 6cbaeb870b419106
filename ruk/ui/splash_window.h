// The splash window: the title and version lines of the branding and the
// image "SplashBitmap" (a file beside the program) drawn stretched into
// a button; a click on it lets the next idle pass remove the window.
#pragma once
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <functional>

#include "ruk/core/splash.h"

namespace zel::ruk {

// The program's images, files in its directory.
class QtSplashResources : public SplashResources {
  public:
    explicit QtSplashResources(std::string directory) : directory_(std::move(directory)) {}
    bool Find(const std::string &name) override;
    bool Load() override;
    bool Lock() override;
    void Size(int &width, int &height) override;
    bool Bind() override;
    QPixmap pixmap;

  private:
    std::string directory_;
    QString path_;
    QByteArray data_;
    QImage image_;
};

// The owner-drawn image: the source rectangle stretched over the button.
class CSplashImage : public QPushButton {
  public:
    CSplashImage(QWidget *parent, QPixmap pixmap, QRect source);

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QPixmap pixmap_;
    QRect source_;
};

class SplashWindow : public QDialog {
  public:
    SplashWindow(CSplashDlg &model, const QPixmap &pixmap, QWidget *parent);
    std::function<void()> clicked;
    CSplashImage *image() const { return image_; }

  private:
    CSplashImage *image_;
};

}  // namespace zel::ruk
