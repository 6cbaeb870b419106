// gateway_ui.so: the gateway's dialogs and message boxes over Qt Widgets.
#include <QApplication>
#include <QPointer>
#include <memory>

#include "gui/qt/qt_ui_services.h"
#include "razevoz/gateway_view.h"

namespace {

// Boxes belong to the active window; dialogs to the open dialog, else the
// host's window.
class GatewayUiServices : public zel::gui::QtUiServices {
  public:
    // The base gets a function, not a widget, so the owner is looked up when asked for. It must
    // not be called during construction, as parent_ is set last.
    explicit GatewayUiServices(QWidget *parent)
        : QtUiServices([this] { return owner(); }), own_app_(make_app()), parent_(parent) {}

  private:
    static std::unique_ptr<QApplication> make_app() {
        if (QCoreApplication::instance()) return nullptr;
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "gateway";
        static char *argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }
    QWidget *owner() const {
        if (QWidget *w = QApplication::activeModalWidget()) return w;
        if (QWidget *w = QApplication::activeWindow()) return w;
        return parent_;
    }

    std::unique_ptr<QApplication> own_app_;
    // Becomes null when the host's widget is deleted, so owner() never returns a dangling pointer.
    QPointer<QWidget> parent_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void *GatewayUi_Create(void *parent) {
    try {
        // Cast to UiServices before it becomes void*, since GatewayUi_Destroy casts back to
        // exactly that type.
        return static_cast<zel::gui::UiServices *>(new GatewayUiServices(static_cast<QWidget *>(parent)));
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) void GatewayUi_Destroy(void *ui) {
    delete static_cast<zel::gui::UiServices *>(ui);
}
