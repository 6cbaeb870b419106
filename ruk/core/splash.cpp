/*
 * Walks the splash bitmap through find, load, lock and bind in that order, ending at the first
 * failure with one message. CreateSplash then reports what the constructor recorded in
 * bitmap_loaded.
 */
#include "ruk/core/splash.h"

#include "gui/core/branding.h"
#include "gui/core/ui_services.h"
#include "ruk/core/app.h"

namespace zel::ruk {

CSplashDlg::CSplashDlg(gui::UiServices &ui, SplashResources &res) {
    auto fail = [&](const char *text, const char *caption) {
        ui.MessageBox(text, caption, gui::MB_OK | gui::MB_ICONEXCLAMATION);
    };
    if (!res.Find("SplashBitmap")) {
        fail("Could not find Bitmap Resource", "Resource Missing");
        return;
    }
    if (!res.Load()) {
        fail("Could not load Bitmap Resource", "Resource Error");
        return;
    }
    if (!res.Lock()) {
        fail("Could not lock Bitmap Resource", "Resource Error");
        return;
    }
    int w = 0, h = 0;
    res.Size(w, h);
    if (!res.Bind()) {
        fail("Could not bind Bitmap Resource", "Resource Error");
        return;
    }
    // The size is kept only once binding has succeeded, so after a failure width and height stay
    // 0.
    src_width = w;
    src_height = h;
    bitmap_loaded = true;
}

bool CSplashDlg::CreateSplash() {
    created = bitmap_loaded;
    return created;
}

void CSplashDlg::OnInitDialog(const gui::Branding *branding) {
    if (!branding || !branding->loaded()) return;
    title_line = branding->String(2).substr(0, 79);
    version_line = branding->String(4).substr(0, 79);
}

// Moving the start back adds 3500 to the elapsed time measured from it.
void CSplashDlg::OnImageClicked(CVantorApp &app) { app.splash_start -= 3500; }

}  // namespace zel::ruk
