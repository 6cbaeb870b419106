// zelasm_pages.so: the assembler's property sheet for a window program.
#include <QApplication>

#include "asm/pages/assembler_pages.h"
#include "asm/pages/ui/sheet_view.h"
#include "gui/qt/qt_ui_services.h"
#include "runtime/c_entry.h"

// Returns 1 only when the sheet ends with OK; a null argument, a host without a QApplication or
// any other ending gives 0. The parent integer carries a QWidget pointer.
extern "C" __attribute__((visibility("default"))) int32_t zelasm_pages_configure(const zelasm_page_services *services,
                                                                                 toolenv *env, uintptr_t parent) {
    return zel::c_entry(
        [&]() -> int32_t {
            if (!services || !env || !parent) return 0;
            if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;
            auto *window = reinterpret_cast<QWidget *>(parent);
            // The parent is picked at each call, so a message raised while the sheet runs belongs
            // to the modal sheet, not the window behind it.
            zel::gui::QtUiServices ui([window] {
                QWidget *modal = QApplication::activeModalWidget();
                return modal ? modal : window;
            });
            zel::asmpages::CAssembler_Sheet sheet(*services, env, ui);
            return zel::asmpages::RunPropertySheet(sheet, window) == zel::gui::IDOK ? 1 : 0;
        },
        0);
}
