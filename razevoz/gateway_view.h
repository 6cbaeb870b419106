// The gateway's Qt view, gateway_ui.so beside gateway.so, loaded only when
// a dialog or a message box is to be shown: a host that never configures
// never loads Qt.
#pragma once

namespace zel::gui {
class UiServices;
}  // namespace zel::gui

extern "C" {
// gateway_ui.so's two entries. The object made is the UI-services interface
// of the window programs (both shared objects are built from one tree),
// owning its boxes and dialogs by parent, the host's QWidget or none; it
// runs a QApplication of its own while none is running.
typedef void *(*GatewayUi_CreateFn)(void *parent);
typedef void (*GatewayUi_DestroyFn)(void *ui);
}

// The view's UI services for a parent window; none when the view cannot
// be loaded (the reason goes to standard error).
zel::gui::UiServices *razevoz_view_open(void *parent);
void razevoz_view_close(zel::gui::UiServices *ui);
