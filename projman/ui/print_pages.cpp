/*
 * Runs one paint callback either for a preview window or for a printer picked in a dialog.
 */
#include "projman/ui/print_pages.h"

#include <QPrintDialog>
#include <QPrinter>

namespace zel::tav {

QPrintPreviewDialog *PrintPages(QWidget *parent, QPrintPreviewDialog *previous, bool preview,
                                const std::function<void(QPrinter &)> &paint) {
    if (preview) {
        delete previous;
        auto *printer = new QPrinter(QPrinter::ScreenResolution);
        auto *dialog = new QPrintPreviewDialog(printer, parent);
        // With the parent as context, the callback is dropped when the parent dies.
        QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, parent, [paint](QPrinter *p) { paint(*p); });
        // The dialog uses the printer without owning it, so the printer is freed only once the
        // dialog is destroyed.
        QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->resize(700, 600);
        dialog->open();
        return dialog;
    }
    QPrinter printer;
    QPrintDialog dlg(&printer, parent);
    if (dlg.exec() == QDialog::Accepted) paint(printer);
    return previous;
}

}  // namespace zel::tav
