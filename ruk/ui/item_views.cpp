/*
 * Fills the callback slots through which the frame's format and item commands reach Qt. An edit
 * request from a line view, or a properties update from the front end, then goes straight to the
 * frame's items object. The lambdas hold references, so the program and its frame must outlive the
 * slots.
 */
#include "ruk/ui/item_views.h"

#include <QFontDatabase>

#include "ruk/core/display_formats.h"
#include "ruk/core/item_commands.h"
#include "ruk/ui/default_formats_dialog.h"
#include "ruk/ui/properties_window.h"
#include "ruk/ui/ruk_program.h"

namespace zel::ruk {

void BindItemViews(RukProgram &p) {
    CMainFrame &frame = *p.frame;
    FormatWindowSeams &f = frame.formats->window;
    f.font_exists = [](const gui::FontChoice &font) {
        return QFontDatabase::families().contains(QString::fromStdString(font.face), Qt::CaseInsensitive);
    };
    // Every line view below the main window takes the new font.
    f.apply_font = [&p](const gui::FontChoice &) {
        // The passed choice is ignored: ViewFont builds the font from the settings, so those must
        // hold the new choice before this runs.
        const QFont font = p.window->ViewFont();
        for (LineViewWidget *w : p.window->findChildren<LineViewWidget *>()) w->SetViewFont(font);
    };
    f.run_default_formats = [&p](CDefaultFormatsDlg &d) { return RunDefaultFormatsDialog(d, p.window); };
    frame.items->property_window = MakePropertyFrameWindow(p.window);
    frame.run.hide_variable_properties = [&frame] { frame.items->HideVariableProperties(); };
    p.env.calls.edit_item = [&frame](LineView &v) { return frame.items->EditItem(v); };
    p.env.calls.update_variable_properties = [&frame] { frame.items->UpdateVariableProperties(); };
    p.app.front_end.seams.update_variable_properties = [&frame] { frame.items->UpdateVariableProperties(); };
}

}  // namespace zel::ruk
