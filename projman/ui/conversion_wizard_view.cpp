#include "projman/ui/conversion_wizard_view.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizardPage>

#include "gui/qt/dialog_view.h"
#include "gui/qt/icon_set.h"

namespace zel::tav {

namespace {

class ConvWizardPage : public QWizardPage {
  public:
    ConvWizardPage(CProjFileConvertor &sheet, int index) : sheet_(sheet), index_(index) {
        gui::DialogModel &model = *sheet.pages[size_t(index)];
        setTitle(QString::fromStdString(model.caption()));
        body_ = gui::BuildDialog(model, this);
        body_->setWindowFlags(Qt::Widget);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(body_);
        model.view_changed = [this] { Refresh(); };
        // Escape in a page is the wizard's Cancel, not the end of the page.
        body_->installEventFilter(this);
        for (QLineEdit *edit : body_->findChildren<QLineEdit *>()) edit->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return QWizardPage::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        // Alt with a letter is a button's mnemonic: one that did not take
        // it (a disabled Next) leaves the text alone.
        if (watched != body_) return (key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier);
        if (key->key() == Qt::Key_Escape) {
            if (wizard()) wizard()->reject();
            return true;
        }
        // Return that no field took is the wizard's default button, when
        // that is enabled; the page's own dialog would swallow it.
        bool plain = !key->modifiers() || (key->modifiers() == Qt::KeypadModifier && key->key() == Qt::Key_Enter);
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && wizard()) {
            for (QPushButton *b : wizard()->findChildren<QPushButton *>())
                if (b->isDefault() && b->isVisible()) {
                    if (b->isEnabled()) b->click();
                    break;
                }
            return true;
        }
        return QWizardPage::eventFilter(watched, event);
    }
    ~ConvWizardPage() override { sheet_.pages[size_t(index_)]->view_changed = nullptr; }

    bool isComplete() const override {
        if (sheet_.active != index_) return true;
        return (sheet_.buttons & (CProjFileConvertor::PSWIZB_NEXT | CProjFileConvertor::PSWIZB_FINISH)) != 0;
    }
    bool validatePage() override {
        bool last = index_ + 1 == int(sheet_.pages.size());
        bool moved = last ? sheet_.Finish() : sheet_.Next();
        Refresh();
        return moved;
    }
    void Refresh() {
        gui::RefreshDialog(body_, *sheet_.pages[size_t(index_)]);
        emit completeChanged();
    }

  private:
    CProjFileConvertor &sheet_;
    int index_;
    QDialog *body_;
};

// Bitmap 191 of the pages: the theme's import image on a pale band.
QPixmap side_picture() {
    QPixmap band(140, 400);
    band.fill(QColor(0xe8, 0xee, 0xf6));
    QPainter p(&band);
    QIcon icon = gui::MakeIcon({{"document-import", "document-open", "folder-open"}, nullptr, QStyle::SP_DialogOpenButton});
    p.drawPixmap(22, 40, icon.pixmap(96, 96));
    return band;
}

}  // namespace

QWizard *BuildConversionWizard(CProjFileConvertor &sheet, QWidget *parent) {
    auto *w = new QWizard(parent);
    w->setObjectName("conversion_wizard");
    w->setWindowTitle(QString::fromStdString(sheet.caption));
    w->setWizardStyle(QWizard::ClassicStyle);
    w->setOption(QWizard::NoBackButtonOnStartPage, true);
    w->setPixmap(QWizard::WatermarkPixmap, side_picture());
    std::vector<ConvWizardPage *> pages;
    for (size_t i = 0; i < sheet.pages.size(); ++i) {
        auto *page = new ConvWizardPage(sheet, int(i));
        pages.push_back(page);
        w->setPage(int(i), page);
    }
    w->setMinimumSize(720, 460);
    // Back: Qt has moved already; the sheet follows and the page shows
    // what the sheet holds.
    QObject::connect(w, &QWizard::currentIdChanged, w, [&sheet, pages](int id) {
        if (id < 0 || size_t(id) >= pages.size()) return;
        while (sheet.active > id && sheet.Back()) {}
        pages[size_t(id)]->Refresh();
    });
    QObject::connect(w, &QDialog::rejected, w, [&sheet] {
        if (!sheet.ended) sheet.Cancel();
    });
    return w;
}

void RunConversionWizardModal(CProjFileConvertor &sheet, QWidget *parent) {
    QWizard *w = BuildConversionWizard(sheet, parent);
    w->exec();
    if (!sheet.ended) sheet.Cancel();
    delete w;
}

}  // namespace zel::tav
