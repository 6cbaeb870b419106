/* The binary interface between RUK and its extension libraries: the
   ruk_cpp extension (ruk_cpp.so) and up to eight extension components.
   An extension links against nothing of the debugger and includes no
   window-toolkit header: it reaches the debugger through the service
   tables of ruk/layer/vnt_services.h and the window through the handles
   below, all plain C with fixed-width types.

   Handles: every handle the debugger hands over begins with the table of
   the calls that work on it (handle->ui); the rest of it is the
   debugger's.  A handle stays valid for the run, except a command state,
   which is valid only during the update call it is passed to.  No call
   lets an exception out, and an extension's entry must not either. */
#pragma once
#include <stdint.h>

#include "ruk/layer/vnt_services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RukUi RukUi;

typedef struct RukMenu { const RukUi *ui; } RukMenu;             /* the menu bar or a popup */
typedef struct RukFrame { const RukUi *ui; } RukFrame;           /* the main frame (the main window) */
typedef struct RukToolbar { const RukUi *ui; } RukToolbar;       /* a mini toolbar */
typedef struct RukAccelerators { const RukUi *ui; } RukAccelerators;
typedef struct RukCmdUI { const RukUi *ui; } RukCmdUI;           /* a command's state while it is updated */
typedef struct RukWindow { const RukUi *ui; } RukWindow;         /* a text window an extension opened */

/* Accelerator flags: a virtual key (else a character) and its modifiers. */
enum { RukKey_Virtual = 0x01, RukKey_Shift = 0x04, RukKey_Control = 0x08, RukKey_Alt = 0x10 };
/* Virtual keys other than letters and digits (which are their upper-case
   characters). */
enum {
    RukVk_Back = 0x08, RukVk_Tab = 0x09, RukVk_Return = 0x0D, RukVk_Escape = 0x1B,
    RukVk_Insert = 0x2D, RukVk_Delete = 0x2E, RukVk_F1 = 0x70, RukVk_F12 = 0x7B,
};
/* Message box styles and answers, as the debugger's own boxes take them. */
enum { RukBox_Ok = 0x0, RukBox_OkCancel = 0x1, RukBox_YesNo = 0x4, RukBox_Stop = 0x10, RukBox_Question = 0x20,
       RukBox_Warning = 0x30, RukBox_Information = 0x40 };
enum { RukAnswer_Ok = 1, RukAnswer_Cancel = 2, RukAnswer_Yes = 6, RukAnswer_No = 7 };

/* Menu positions count from 0; -1 means after the last item.  Command
   ids given to menus and toolbars must lie in the extension's own range
   (ruk_cpp: 40000 to 41999; component n: 42000 + 1000 n and the 999
   after it); others are refused with 0. */
struct RukUi {
    uint32_t size; /* sizeof(RukUi): later calls are added at the end */

    int32_t (*MenuItemCount)(RukMenu *menu);
    /* The item's command id; 0 a separator, -1 a popup or no such item. */
    int32_t (*MenuItemId)(RukMenu *menu, int32_t position);
    /* Copies the item's text (at most size - 1 characters, terminated);
       its length, or -1 when there is no such item. */
    int32_t (*MenuItemText)(RukMenu *menu, int32_t position, char *text, int32_t size);
    /* The popup at the position, or null. */
    RukMenu *(*SubMenu)(RukMenu *menu, int32_t position);
    /* A new popup with the text ("&" marks the mnemonic); null on failure. */
    RukMenu *(*InsertPopup)(RukMenu *menu, int32_t position, const char *text);
    /* A command item; the text may end in a tab and the key's name.  1 or 0. */
    int32_t (*InsertItem)(RukMenu *menu, int32_t position, int32_t id, const char *text);
    int32_t (*InsertSeparator)(RukMenu *menu, int32_t position);

    /* A button of the command with an icon of the icon theme by name and a
       tool tip.  1 or 0. */
    int32_t (*AddButton)(RukToolbar *bar, int32_t id, const char *icon, const char *tip);
    int32_t (*AddToolbarSeparator)(RukToolbar *bar);

    int32_t (*CommandId)(RukCmdUI *cmd);
    void (*Enable)(RukCmdUI *cmd, int32_t on);
    void (*SetCheck)(RukCmdUI *cmd, int32_t on);
    void (*SetText)(RukCmdUI *cmd, const char *text);

    /* An empty accelerator table of the frame; the extension hands it over
       in its table's accelerator word.  AddAccelerator answers 1 or 0. */
    RukAccelerators *(*CreateAccelerators)(RukFrame *frame);
    int32_t (*AddAccelerator)(RukAccelerators *table, uint32_t flags, uint32_t key, int32_t id);

    RukMenu *(*MainMenu)(RukFrame *frame);
    /* A window inside the main frame showing the text (lines cut at line
       feeds); null on failure.  A window the user closed answers 0. */
    RukWindow *(*OpenWindow)(RukFrame *frame, const char *title, const char *text);
    int32_t (*SetWindowText)(RukWindow *window, const char *text);
    int32_t (*CloseWindow)(RukWindow *window);
    /* A message box on the main window; the answer. */
    int32_t (*MessageBox)(RukFrame *frame, const char *text, const char *caption, uint32_t style);
    void (*SetStatusText)(RukFrame *frame, const char *text);
};

/* The ruk_cpp extension's table (returned by InitialiseExternally). */
typedef struct RukCppExtension {
    void (*Command)(int32_t id); /* ids 40000 to 41999 */
    void (*Initialise)(const RukCppServices *services, RukMenu *main_menu);
    void (*ImageLoaded)(const char *path);
    /* The frame and its mini toolbars: the Zel one, then the Ossia one. */
    void (*AttachFrame)(RukFrame *frame, RukToolbar *const *mini_toolbars, int32_t count);
    void (*Update)(RukCmdUI *cmd); /* ids 40000 to 41999 */
    void (*ExecutionStopped)(void);
    void (*TargetReady)(void);
    RukAccelerators *accelerators; /* null: none */
} RukCppExtension;

/* An extension component's table (returned by InitExtension). */
typedef struct KlpExtension {
    void (*Command)(int32_t id); /* the ids of its range */
    void (*Update)(RukCmdUI *cmd);
    void (*AttachFrame)(RukFrame *frame, RukToolbar *const *mini_toolbars, int32_t count);
    int32_t (*Initialise)(const KlpServices *services, RukMenu *main_menu); /* non-zero when ready */
    void (*TargetReady)(void);
    void (*StopNotice)(void); /* execution stopped or an image was loaded */
    RukAccelerators *accelerators;
} KlpExtension;

/* The exports, by these names. */
typedef RukCppExtension *(*RukCppInitialiseExternallyFn)(void);
typedef void (*RukCppCheckInitialisationFn)(RukCppExtension *table);
/* main_window: the frame, or null. */
typedef KlpExtension *(*KlpInitExtensionFn)(int32_t first_id, RukFrame *main_window);
typedef void (*KlpCheckExtensionFn)(KlpExtension *table);

#ifdef __cplusplus
}
#endif
