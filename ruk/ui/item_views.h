// The view's side of the display formats, the text font, edit item, the
// Variable Properties window and the default formats dialog.
#pragma once

namespace zel::ruk {

class RukProgram;

// Joins the main frame's format and item commands to the main window.
void BindItemViews(RukProgram &program);

}  // namespace zel::ruk
