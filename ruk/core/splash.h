// The splash window while the debugger starts: the bitmap "SplashBitmap"
// found, loaded, locked and bound in steps (each failure told once, and
// then no splash), the branding's title and version lines, and a click on
// the image that shortens the wait.
#pragma once
#include <string>

namespace zel::gui {
class UiServices;
class Branding;
}  // namespace zel::gui

namespace zel::ruk {

class CVantorApp;

// The program's resources, as the window system holds them.
class SplashResources {
  public:
    virtual ~SplashResources() = default;
    virtual bool Find(const std::string &name) = 0;
    virtual bool Load() = 0;
    virtual bool Lock() = 0;
    // The bitmap's width and height from its header.
    virtual void Size(int &width, int &height) = 0;
    virtual bool Bind() = 0;
};

class CSplashDlg {
  public:
    CSplashDlg(gui::UiServices &ui, SplashResources &resources);
    // Made only when the bitmap was loaded.
    bool CreateSplash();
    void OnInitDialog(const gui::Branding *branding);
    // The image was clicked: the next idle pass removes the window.
    static void OnImageClicked(CVantorApp &app);

    bool bitmap_loaded = false;
    bool created = false;
    // The image button's source rectangle within the bitmap.
    int src_x = 0, src_y = 0, src_width = 0, src_height = 0;
    std::string title_line, version_line;
};

}  // namespace zel::ruk
