// Printing a view's pages, shared by the tree, the build log and the editor.
#pragma once
#include <QPrintPreviewDialog>

#include <functional>

class QPrinter;
class QWidget;

namespace zel::tav {

// With preview, the pages go into a preview window of their own, shown
// without waiting (the one before it closes) and given back; without,
// the print dialog asks for a printer and the pages go there.
QPrintPreviewDialog *PrintPages(QWidget *parent, QPrintPreviewDialog *previous, bool preview,
                                const std::function<void(QPrinter &)> &paint);

}  // namespace zel::tav
