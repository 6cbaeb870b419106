// TAV2's application object and main frame, without a window toolkit:
// start, idle and exit; templates and the opening of files; recent lists;
// settings in the profile; the command route; closing and the workspace.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/branding.h"
#include "gui/core/small_dialogs.h"
#include "gui/core/tool_items.h"
#include "gui/core/ui_services.h"
#include "platform/profile.h"
#include "projman/core/documents.h"
#include "projman/core/file_watcher.h"
#include "projman/core/find_state.h"

namespace zel::tav {

// What the window layer does for the main frame.
class FrameHost {
  public:
    virtual ~FrameHost() = default;
    virtual void ChildCreated(CChildFrame &) = 0;
    virtual void ChildDestroyed(CChildFrame &) = 0;
    virtual void ChildActivated(CChildFrame &) = 0;
    // The core's placement goes to the window (none: the main window).
    virtual void ApplyPlacement(CChildFrame *frame) = 0;
    // The windows' placements and stacking order come back to the core.
    virtual void ReadPlacements() = 0;
    virtual void TitleChanged(CChildFrame &) = 0;
    virtual void ArrangeChildren(int command) = 0;
    virtual bool ToolbarVisible() const = 0;
    virtual void SetToolbarVisible(bool) = 0;
    virtual bool StatusBarVisible() const = 0;
    virtual void SetStatusBarVisible(bool) = 0;
    virtual std::string SaveBarState() = 0;
    virtual void LoadBarState(const std::string &) = 0;
    virtual void PasteIntoFindBox() = 0;
    virtual void RequestClose() = 0;
    virtual void ShowSplash(gui::CSplashDlg &) = 0;
    virtual void HideSplash() = 0;
    // A project frame's sizes go to the core, and its rows back.
    virtual void ReadFrameMetrics(CChildFrame &) {}
    virtual void FrameLayoutChanged(CChildFrame &) {}
    // The window's wait for a build's worker: serves the channel, and calls
    // tick every 300 ms, until the worker has ended.  False: the window
    // layer has no wait of its own (the core waits).
    virtual bool RunBuildWait(class CBuildChannel &, const std::function<void()> &tick) {
        (void)tick;
        return false;
    }
    // What the worker calls (from its thread) when it hands work over; set
    // before the worker starts.
    virtual std::function<void()> BuildWaker() { return {}; }
    // A frame hides while its build winds down.
    virtual void HideChild(CChildFrame &) {}
    // The tool submenus are rebuilt (the window layer mirrors them).
    virtual void ToolMenusChanged() {}
    // The main window, the parent of a tool's configuration dialog.
    virtual void *MainWindowHandle() { return nullptr; }
    // Shows the template editor's modeless pattern editors.
    virtual class PatternEditorHost *PatternEditors() { return nullptr; }
};

// The recent-file and recent-project lists (4 entries each).
class CRecentFileList {
  public:
    CRecentFileList(int start, std::string section, std::string format, int size, int display_length);
    void Add(const std::string &path);
    void Remove(int index);
    void ReadList(const Profile &profile);
    void WriteList(Profile &profile) const;
    // "&<start + i + 1> <abbreviated path>", "" for an empty entry.
    std::string MenuText(int index) const;
    int size() const { return int(names.size()); }
    std::vector<std::string> names;
    int start;
    std::string section, format;
    int display_length;
};

struct CWorkspaceRecord;

class CMainFrame : public CommandTarget {
  public:
    explicit CMainFrame(CTAVApp &app);
    CTAVApp &app;
    FrameHost *host = nullptr;

    // Settings (profile names in comments).
    gui::FontChoice editor_font;       // "Editor Settings"/"Font ..."
    int tab_stops = 8;                 // "Tab Stops"
    int build_window_show = 0;         // "BuildWindowShow"
    int chicago_build = 1;             // "ChicagoBuild"
    int use_edit_control = 0;          // "UseEditControl"
    gui::CToolItemArray tool_entries;  // "Tool Menu Item %d"
    int available_tools = 0;           // "Available Tools"
    std::string tav_path, lib_path, tool_path;
    int use_external_editor = 0;  // "Use External Edit"
    std::string external_editor;  // "External Editor"
    std::string dectev_args;      // "DECTEV Args"
    std::string template_path, default_template_path, project_path;
    CFindComboBox find_box;
    WindowPlacement placement;  // the main window's

    // Child frames, top of the window order first.
    std::vector<std::unique_ptr<CChildFrame>> children;
    CChildFrame *ActiveChild() const { return children.empty() ? nullptr : children.front().get(); }
    CChildFrame &CreateChild(CDocument &doc);
    void ActivateChild(CChildFrame &frame);
    // Closes the frame (and its document when it was the last view); false
    // when it refuses.
    bool CloseChild(CChildFrame &frame);
    void DestroyChild(CChildFrame &frame);
    // The next MDI child after the cursor, from the top.
    CChildFrame *FirstMDIChild();
    CChildFrame *NextMDIChild();

    void OnCreate(const std::string &program_directory);
    void LoadDirectorySettings(const std::string &program_directory);
    void LoadToolMenu();
    void LoadViewerSettings();
    void SaveEditorSettings();
    void SaveDirectorySettings();
    void SaveToolMenu();
    // True when the program may end.
    bool OnClose();
    // Return in the Find Text box.
    void OnFindBoxEnter();
    // The program became active: the active project checks its file.
    void OnActivateApp();

    bool OnUpdate(CmdUI &ui) override;
    bool OnCommand(int id) override;

  private:
    // The views of the frames losing and gaining the activation are told.
    void NoteActivation(CChildFrame *from, CChildFrame *to);
    size_t cursor_ = 0;
};

class CMultiMatchDlg;
class CToolMenus;

class CTAVApp : public CommandTarget {
  public:
    CTAVApp(gui::UiServices &ui, std::string profile_folder);
    ~CTAVApp() override;
    CTAVApp(const CTAVApp &) = delete;

    gui::UiServices &ui;
    gui::Branding branding;
    Profile profile;
    std::string profile_folder;
    CMainFrame main_frame;

    int build_in_progress = 0;
    int quit_after_build = 0;  // the program closes once the build has ended
    // Ended by a termination request: no question waits for an answer.
    bool ending = false;
    int option_word = 32;      // "Config Settings"/"Confirmations"
    std::string default_directory;
    std::string last_project_in_focus;  // the project whose tree had the focus last
    int tool_configuring = 0;
    int preview_pages = 0;
    std::string toolkit_text = "Qt";  // shown in the About box
    std::string program_directory;
    // Registers the document kinds once the templates exist.
    std::function<void(CTAVApp &)> register_kinds;
    // The window layer's run of the conversion wizard: drives the sheet
    // from its first page until it ends.
    std::function<void(class CProjFileConvertor &)> run_wizard;

    std::vector<std::unique_ptr<CDocTemplate>> templates;  // in the order made
    std::vector<CDocTemplate *> listed;                    // the framework's list
    CDocTemplate *Template(int id) const;
    CDocTemplate *GetTextTemplate() const;
    // Listed templates, with the twins while "Use External Edit" is set.
    std::vector<CDocTemplate *> EditorTemplates() const;

    std::unique_ptr<CRecentFileList> recent_files, recent_projects;
    gui::SplashTimer splash_timer;
    std::unique_ptr<gui::CSplashDlg> splash;
    bool splash_showing = false;  // inside the splash's show, which may run the event loop
    // The one "Files Matched Multiple Partitions" dialog, while open.
    std::unique_ptr<CMultiMatchDlg> multi_match_dlg;
    CFileWatcher file_watcher;
    // The generated tool menus and the tool configuration.
    std::unique_ptr<CToolMenus> tool_menus;

    // Start-up: branding, profile, recents, templates, main frame, splash,
    // workspace, command line.  False when start-up fails.
    bool InitInstance(const std::string &command_line, bool minimised = false);
    // Idle work; true when more idle time is wanted.
    bool OnIdle(int count);
    int ExitInstance();
    // On a termination request: each modified document is kept beside its
    // file as <name>.unsaved (the file untouched) and counts as saved.
    void KeepUnsavedDocuments();

    CDocument *OpenDocumentFile(const std::string &path);
    CDocument *OpenOrActivateDocument(const std::string &path, bool find_only);
    void AddToRecentFileList(const std::string &path);
    bool OpenRecentFile(int id);
    bool OpenRecentProject(int id);
    void LoadRecentLists(int count);
    void SaveRecentLists();
    void SetDefaultDirectory(const std::string &path) { default_directory = path; }
    void ResolveDefaultDirectory(std::string &name) const;
    bool SaveAllModified();
    bool IsProjectOpen(const CDocument *doc) const;
    bool IsOldProjectOpen(const CDocument *doc) const;
    void CloseDocument(CDocument &doc);

    std::string WorkspacePath() const { return profile_folder + "TAV2.TWS"; }
    bool SaveWorkspace();
    bool RestoreWorkspace();

    // The command route: the active view, its document, the active child
    // frame, the main frame, the application.  A command nobody answers is
    // disabled.  No exception leaves these.
    void UpdateCommand(CmdUI &ui);
    bool Command(int id);
    void HelpContext(uintptr_t context);
    void NotImplemented(const std::string &what);

    bool OnUpdate(CmdUI &ui) override;
    bool OnCommand(int id) override;

  private:
    void DropFrames();
    void MakeTemplates();
    void FileNew();
    void FileOpen();
    bool Route(int id, CmdUI *ui);
};

// The option-word bits of the preferences dialog.
struct PreferenceBit {
    unsigned bit;
    int control;
    const char *text;
};
const std::vector<PreferenceBit> &PreferenceBits();

// Dialog 126, "TAV Preferences".
class CPreferencesDlg : public gui::DialogModel {
  public:
    enum { IDD = 126, IDC_TEMPLATE_DIR = 1142, IDC_BROWSE = 1141, IDC_HELP = 1155 };
    CPreferencesDlg(gui::UiServices &ui, int option_word, std::string template_dir);
    void OnInit() override;
    int option_word;
    std::string template_dir;

  protected:
    void OnCheck(int id) override;
    void OnButton(int id) override;

  private:
    gui::UiServices &ui_;
};

// Dialog 100, "About ZEL Project Manager".
class CTAVAboutDlg : public gui::DialogModel {
  public:
    enum { IDD = 100 };
    CTAVAboutDlg(const gui::Branding &branding, const std::string &toolkit_text);
    static std::string SystemText();
};

// The project frame's progress bar; Advance may run on the build thread.
class CBuildProgressCtrl {
  public:
    int Advance();
    // The pending position, shown when it differs; answers the shown one.
    int Refresh();
    void SetRange(int minimum, int maximum);
    int SetPos(int position);
    void Show(bool on) { visible = on; }
    std::atomic<int> idle_count{0}, pending{0};  // advanced by the build's thread
    int shown = 0, range_min = 0, range_max = 100, spare = 0;
    bool visible = false;
    int control_pos = 0;  // what the control shows
};

// The engine's out-of-memory exit.
struct OutOfMemory : std::exception {
    const char *what() const noexcept override { return "Fatal Error : Out Of Memory!"; }
};

// The running application, for the engine's callbacks.
CTAVApp *TheApp();

// 0 Windows NT, 1 Win32s, 2 Windows 95: the build and the editor take the
// first system's paths here.
inline int GetWindowsPlatform() { return 0; }

// The system's untitled document names by template.
std::string TemplateDocName(int id);

}  // namespace zel::tav
