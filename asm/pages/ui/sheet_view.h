// Draws a tool property sheet as a Qt dialog: one row of tabs, one page
// widget per page model (controls named by their ids), OK, Cancel, Help.
#pragma once
#include <QWidget>

#include "asm/pages/tool_page.h"

namespace zel::asmpages {

// Runs the sheet modally over parent; the sheet's result (IDOK, IDCANCEL).
int RunPropertySheet(CToolPropertySheet &sheet, QWidget *parent);

}  // namespace zel::asmpages
