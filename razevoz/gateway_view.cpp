/*
 * Loads the Qt view library on first need and makes or destroys its UI objects through two entries
 * looked up by name. The module handle is shared: opening fills it and closing looks in it, so a
 * close belongs after an open. A library without the create entry yields null.
 */
#include "razevoz/gateway_view.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/dynlib.h"

namespace {

void *g_view = nullptr;  // kept once loaded: Qt is not unloaded under a running host

void *load_view() {
    if (g_view) return g_view;
    // Beside the gateway first, then by the usual search.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&load_view), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        size_t slash = path.rfind('/');
        // Keeping the slash turns "/opt/zel/gateway.so" into "/opt/zel/gateway_ui.so".
        if (slash != std::string::npos) g_view = zel::dl_load((path.substr(0, slash + 1) + "gateway_ui.so").c_str());
    }
    if (!g_view) g_view = zel::dl_load("gateway_ui.so");
    if (!g_view) {
        const char *why = dlerror();
        std::fprintf(stderr, "gateway: cannot load gateway_ui.so: %s\n", why ? why : "not found");
    }
    return g_view;
}

}  // namespace

zel::gui::UiServices *razevoz_view_open(void *parent) {
    void *view = load_view();
    auto create = reinterpret_cast<GatewayUi_CreateFn>(zel::dl_symbol(view, "GatewayUi_Create"));
    return create ? static_cast<zel::gui::UiServices *>(create(parent)) : nullptr;
}

void razevoz_view_close(zel::gui::UiServices *ui) {
    auto destroy = reinterpret_cast<GatewayUi_DestroyFn>(zel::dl_symbol(g_view, "GatewayUi_Destroy"));
    if (ui && destroy) destroy(ui);
}
