// RUK's extensions: the ruk_cpp extension and the eight extension
// component slots.  They are found and loaded through the platform's
// loader, handed their service tables and the handles of the main
// frame's menus and mini toolbars, told when the target is ready and when
// it stops, given the commands of their id ranges and their keys, and
// freed at exit.  Every call into an extension is a guarded call: one
// that faults or throws is reported, and the run goes on without it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/commands.h"
#include "ruk/core/extension_api.h"

namespace zel::ruk {

class CVantorApp;
class CMainFrame;
struct AppSeams;

// The command ranges: ruk_cpp's, and component slot n's from
// 42000 + 1000 * n.
inline constexpr int kRukCppFirstId = 40000;
inline constexpr int kKlpFirstId = 42000;
inline constexpr int kKlpEndId = 50000;
inline constexpr int kKlpRangeSize = 1000;
inline constexpr int kKlpSlots = 8;
inline constexpr int KlpFirstId(int slot) { return kKlpFirstId + kKlpRangeSize * slot; }

// What the window does for the extensions' handles.  Menus are numbered
// by the window, 0 being the menu bar; the mini toolbars are 0 (Zel) and
// 1 (Ossia); windows are numbered by the window.
class ExtensionWindowPort {
  public:
    virtual ~ExtensionWindowPort() = default;
    virtual int MenuItemCount(int menu) = 0;  // -1: no such menu
    // 0 a separator, -1 a popup or no such item.
    virtual int MenuItemId(int menu, int position) = 0;
    virtual bool MenuItemText(int menu, int position, std::string &text) = 0;
    virtual int SubMenu(int menu, int position) = 0;  // -1: none
    // position -1 appends.  What is added is kept under its owner (-1
    // ruk_cpp, else the component's slot) for RemoveAdditions.
    virtual int InsertPopup(int owner, int menu, int position, const std::string &text) = 0;
    virtual bool InsertItem(int owner, int menu, int position, int id, const std::string &text) = 0;
    virtual bool InsertSeparator(int owner, int menu, int position) = 0;
    virtual void DrawMenuBar() = 0;
    virtual bool AddButton(int owner, int toolbar, int id, const std::string &icon, const std::string &tip) = 0;
    virtual bool AddToolbarSeparator(int owner, int toolbar) = 0;
    // Takes out every popup, item, separator and button the owner added.
    virtual void RemoveAdditions(int owner) = 0;
    virtual int OpenWindow(const std::string &title, const std::string &text) = 0;  // -1: none
    virtual bool SetWindowText(int window, const std::string &text) = 0;             // false: closed
    virtual bool CloseWindow(int window) = 0;
};

class ExtensionHost {
  public:
    explicit ExtensionHost(CVantorApp &app);
    ~ExtensionHost();
    ExtensionHost(const ExtensionHost &) = delete;
    ExtensionHost &operator=(const ExtensionHost &) = delete;

    // The application's start-up and exit steps reach these.
    void Wire(AppSeams &seams);

    // Before the main frame: ruk_cpp is loaded and asked for its table.
    void LoadRukCpp();
    // The main frame and its window exist: ruk_cpp's AttachFrame, and the
    // frame's execution and image load tell the extensions.
    void AttachMainFrame(CMainFrame *frame, ExtensionWindowPort *port);
    // The eight slots from the profile, each attached to the frame.
    void LoadExtensions();
    void InitialiseRukCpp();
    void InitialiseExtensions();
    // After the first successful target start: ruk_cpp, then the slots.
    void NotifyTargetReady();
    // Execution stopped or an image was loaded: the slots' stop notices.
    void NotifyExtensionsStopped();
    void RukCppExecutionStopped();
    void RukCppImageLoaded(const std::string &path);
    void FreeRukCpp();
    void FreeExtensions();

    // The commands and updates of the extension ranges (true for an id of
    // a range, whether or not an extension is there to take it).
    bool OnCommand(int id);
    bool OnUpdate(gui::CmdUI &cmd);
    // A key not taken by the window's own keys: ruk_cpp's table, then the
    // slots' in order; the first that has the key sends its command to
    // the frame.  flags: gui::FSHIFT, FCONTROL, FALT of the key press;
    // virtual_key 0 when the key has none; character 0 when none.
    bool TranslateAccelerator(uint8_t flags, int virtual_key, int character);

    bool RukCppLoaded() const { return ruk_cpp.table != nullptr; }
    bool SlotLoaded(int slot) const { return slot >= 0 && slot < kKlpSlots && components[size_t(slot)].table; }

    // ruk_cpp by the platform's search ("ruk_cpp.dll" is ruk_cpp.so).
    std::string ruk_cpp_name = "ruk_cpp.dll";

    struct RukCppSlot {
        void *module = nullptr;
        RukCppExtension *table = nullptr;
        RukCppCheckInitialisationFn check = nullptr;
        RukCppServices services{};
    } ruk_cpp;
    struct KlpSlot {
        std::string name;  // as the profile names it
        void *module = nullptr;
        KlpExtension *table = nullptr;
        KlpCheckExtensionFn check = nullptr;
        KlpServices services{};
    };
    std::array<KlpSlot, kKlpSlots> components;

    CVantorApp &app;
    CMainFrame *frame = nullptr;
    ExtensionWindowPort *port = nullptr;

    struct Handles;  // the handles handed out, and what they stand for

  private:
    // owner: -1 ruk_cpp, 0 to 7 a slot.
    // A guarded call of an entry; false when it faulted or threw (the
    // extension is then retired).
    template <class F>
    bool Call(int owner, const char *entry, int line, F &&f);
    // The extension is called no more; its module is freed once no call is
    // under way (free_now), or kept until the extensions are freed.
    void Retire(int owner, bool free_now);
    void FreePending();
    // Takes out what the owner added to the window, then retires it.
    void Withdraw(int owner);
    std::string NameOf(int owner) const;
    RukMenu *MenuOf(int owner, int menu);
    RukFrame *FrameFor(int owner);
    std::vector<RukToolbar *> ToolbarsFor(int owner);

    std::unique_ptr<Handles> handles_;
    int depth_ = 0;                     // extension calls under way
    std::vector<void *> pending_free_;  // freed once no call is under way
    std::vector<void *> retired_;       // faulted: freed with the extensions
};

// The session named by -session among the command words ("Default" when
// none): the components are loaded before the options are read.
std::string SessionOfWords(const std::vector<std::string> &words);

}  // namespace zel::ruk
