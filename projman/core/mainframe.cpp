/*
 * Keeps the main window's list of child windows, loads and saves its settings, answers its menu
 * commands, and stores or reopens the open windows as a workspace. The children vector runs front
 * to back with the active window first; creating, activating and destroying a child keep that
 * order and tell the views and the host. OnCreate fills the settings from app.profile, and OnClose
 * writes settings back once SaveWorkspace has returned true. The host may be null, so calls to it
 * are guarded. SaveWorkspace closes the child windows after recording them, and RestoreWorkspace
 * reopens them in the file's order.
 */
#include "projman/core/app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

#include "gui/core/helpers.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/core/project_view.h"
#include "projman/core/tool_menus.h"
#include "projman/core/workspace.h"
#include "projman/core/cw_bridge.h"
#include "projman/core/edit_view.h"
#include "projman/core/editor_prefs.h"

namespace zel::tav {

using namespace gui;

namespace {
const char *const kEditor = "Editor Settings";
const char *const kDirs = "Directories";
const char *const kToolOptions = "Tool Options";
const char *const kBuild = "Build Settings";
// Serves both as the default for a missing command and as the stored end marker of the tool list,
// so LoadToolMenu stops at either one.
const char *const kNoCommand = "__NoCommand";

// Numbers start at 0, as in "Tool Menu Item 0". SaveToolMenu finds old sections by this same
// prefix, so the two texts must change together.
std::string tool_section(int i) { return "Tool Menu Item " + std::to_string(i); }
}  // namespace

CMainFrame::CMainFrame(CTAVApp &a) : app(a) {}

// Builds the frame through the document and puts it at the front of children, which makes it the
// active one. The reference returned stays valid while children owns the frame, because the vector
// holds pointers and moving them does not move the frame.
CChildFrame &CMainFrame::CreateChild(CDocument &doc) {
    std::unique_ptr<CChildFrame> frame = doc.CreateFrame();
    frame->window_text = doc.title;
    CChildFrame &f = *frame;
    children.insert(children.begin(), std::move(frame));
    // After the insertion the window that was active sits at index 1. The first window has no
    // predecessor, so NoteActivation gets null for it.
    CChildFrame *was = children.size() > 1 ? children[1].get() : nullptr;
    if (host) host->ChildCreated(f);
    if (f.view) f.view->OnInitialUpdate();
    // A project frame has a second view, the log, which the call for f.view does not reach, so it
    // gets its own initial update.
    if (auto *project = dynamic_cast<CProjectMDIChildWnd *>(&f); project && project->log_view)
        project->log_view->OnInitialUpdate();
    NoteActivation(was, &f);
    if (host) host->ChildActivated(f);
    return f;
}

// Does nothing for a frame that is not in children. For one already in front the views get no
// activation calls, but the host is still told.
void CMainFrame::ActivateChild(CChildFrame &frame) {
    auto it = std::find_if(children.begin(), children.end(), [&](auto &c) { return c.get() == &frame; });
    if (it == children.end()) return;
    // Read before the rotation, since afterwards the front element is already the new window.
    CChildFrame *was = ActiveChild();
    // Moves one window to the front and keeps the others in their order: [A, B, C] with C
    // activated becomes [C, A, B].
    std::rotate(children.begin(), it, it + 1);
    if (was != &frame) NoteActivation(was, &frame);
    if (host) host->ChildActivated(frame);
}

// Either side may be null: from when no window was active or the old one is gone, to when no
// window is left. The old view hears of the change before the new one, and both calls carry the
// same pair of views.
void CMainFrame::NoteActivation(CChildFrame *from, CChildFrame *to) {
    CView *old = from ? from->view.get() : nullptr;
    CView *now = to ? to->view.get() : nullptr;
    if (old) old->OnActivateView(false, now, old);
    if (now) now->OnActivateView(true, now, old);
    // A project frame's activation change rebuilds both tool submenus.
    for (auto [frame, on] : {std::pair{from, false}, std::pair{to, true}})
        if (auto *project = frame ? dynamic_cast<CKIVProjectDoc *>(frame->document) : nullptr) {
            // The pair for the frame losing activation is handled first, so when both frames hold
            // projects the menus end up in the state of the one gaining it. A project that is
            // building gets its tool menu built with false even while active.
            app.tool_menus->BuildProjectToolMenu(project, on && !project->Building());
            app.tool_menus->BuildToolConfigureMenu(on);
        }
}

void CMainFrame::DestroyChild(CChildFrame &frame) {
    auto it = std::find_if(children.begin(), children.end(), [&](auto &c) { return c.get() == &frame; });
    if (it == children.end()) return;
    bool was_active = it == children.begin();
    // Takes ownership out of the vector before the erase, so the frame is still alive for
    // ChildDestroyed and goes away when this method returns.
    std::unique_ptr<CChildFrame> owned = std::move(*it);
    children.erase(it);
    if (host) host->ChildDestroyed(*owned);
    // The list no longer holds the closed window, so ActiveChild is now the next one behind it, or
    // null. Null is passed as the old frame, so the closed view gets no deactivation call here.
    if (was_active) NoteActivation(nullptr, ActiveChild());
    if (host && ActiveChild()) host->ChildActivated(*ActiveChild());
}

// Returns false if the frame or the user refuses, and then nothing has been closed. SaveWorkspace
// calls this until no child is left, so a true result must mean that the window is gone from
// children.
bool CMainFrame::CloseChild(CChildFrame &frame) {
    if (!frame.CanClose()) return false;
    CDocument *doc = frame.document;
    int views = 0;
    for (auto &c : children) views += c->document == doc;
    // The question about saving belongs to the document's last window. With two windows on one
    // document, closing the first just destroys that frame and the document stays open.
    if (views == 1 && doc) {
        if (doc->modified && !doc->SaveModified()) return false;
        app.CloseDocument(*doc);
    } else {
        DestroyChild(frame);
    }
    return true;
}

// Starts a front-to-back walk that NextMDIChild continues. The position is one shared index, so a
// second walk started inside the first would reset it, and adding or removing children in between
// would shift what comes next.
CChildFrame *CMainFrame::FirstMDIChild() {
    cursor_ = 0;
    return NextMDIChild();
}

CChildFrame *CMainFrame::NextMDIChild() { return cursor_ < children.size() ? children[cursor_++].get() : nullptr; }

void CMainFrame::OnCreate(const std::string &program_directory) {
    if (host) host->LoadBarState(app.profile.get_string("Toolbar State", "State", ""));
    const Profile &p = app.profile;
    FontChoice &f = editor_font;
    f.height = p.get_int(kEditor, "Font Height", 0);
    f.width = p.get_int(kEditor, "Font Width", 0);
    f.escapement = p.get_int(kEditor, "Font Escapement", 0);
    f.orientation = p.get_int(kEditor, "Font Orientation", 0);
    f.weight = p.get_int(kEditor, "Font Weight", 0);
    // This and the other masked values are cut to one byte: a stored 256 becomes 0, and 511
    // becomes 255.
    f.italic = p.get_int(kEditor, "Font Italic", 0) & 0xFF;
    f.underline = p.get_int(kEditor, "Font Underline", 0) & 0xFF;
    f.strike_out = p.get_int(kEditor, "Font StrikeOut", 0) & 0xFF;
    f.char_set = p.get_int(kEditor, "Font CharSet", 0) & 0xFF;
    f.out_precision = p.get_int(kEditor, "Font OutPrecision", 0) & 0xFF;
    f.clip_precision = p.get_int(kEditor, "Font ClipPrecision", 0) & 0xFF;
    f.quality = p.get_int(kEditor, "Font Quality", 0) & 0xFF;
    f.pitch_and_family = p.get_int(kEditor, "Font Pitch and Family", 0) & 0xFF;
    // A face name is kept to 31 characters, which leaves room for the ending null in the
    // 32-character field of a Windows LOGFONT.
    f.face = p.get_string(kEditor, "Font Name", "Courier").substr(0, 31);
    build_window_show = p.get_int(kBuild, "BuildWindowShow", 0);
    chicago_build = p.get_int(kBuild, "ChicagoBuild", 1);
    if (chicago_build == 0) chicago_build = p.get_int(kBuild, "Chicago Build", 1) ? 1 : 0;
    use_edit_control = p.get_int(kEditor, "UseEditControl", 0);
    external_editor = p.get_string(kEditor, "External Editor", "/CW32/CW32.EXE");
    use_external_editor = p.get_int(kEditor, "Use External Edit", 0);
    dectev_args = p.get_string(kToolOptions, "DECTEV Args", "-q");
    // Needs external_editor and the flag, both read just above, so it cannot move ahead of them.
    if (use_external_editor) Bridge().Register(external_editor);
    LoadDirectorySettings(program_directory);
    LoadToolMenu();
    tab_stops = p.get_int(kEditor, "Tab Stops", 8);
}

// Expects program_directory to end in a slash, because folder names are appended to it directly.
// Stored paths win over the defaults worked out here.
void CMainFrame::LoadDirectorySettings(const std::string &program_directory) {
    const Profile &p = app.profile;
    lib_path = p.get_string(kDirs, "Lib Path", "/ZEL200/LIB/!obsolete!");
    tool_path = p.get_string(kDirs, "Tool Path", "/ZEL200/BIN/!obsolete!");
    tav_path = p.get_string(kDirs, "TAV Path", program_directory);
    std::string root = program_directory;
    // Drops a last folder named bin, in upper or lower case. "/opt/zel/bin/" gives "/opt/zel/",
    // while "/opt/zel/sbin/" stays whole because the character before "bin/" is not a slash.
    if (root.size() >= 4 && strcasecmp(root.c_str() + root.size() - 4, "bin/") == 0 &&
        (root.size() == 4 || root[root.size() - 5] == '/'))
        root.resize(root.size() - 4);
    default_template_path = root + "Template/";
    template_path = p.get_string(kDirs, "Template Path", default_template_path);
    project_path = p.get_string(kDirs, "Project Path", root + "Projects/");
    app.SetDefaultDirectory(project_path);
}

void CMainFrame::LoadViewerSettings() {
    Profile &p = app.profile;
    static const std::pair<const char *, const char *> viewers[] = {
        {".o", "dectev"},   {".pyb", "decpyb"}, {".abs", "decpyb"}, {".mub", "zellib"},
        {".32l", "zellib"}, {".32b", "zellib"}, {".16l", "zellib"}, {".16b", "zellib"},
    };
    // Reads with a default and writes the result back, so a viewer the user chose is kept and a
    // missing one is filled in. The options below are treated the same way.
    for (auto &[ext, viewer] : viewers) p.write_string("Viewers", ext, p.get_string("Viewers", ext, viewer));
    static const std::pair<const char *, const char *> options[] = {
        {"dectev Args", "-c"},
        {"decpyb Args", "-cst"},
        {"zellib Args", "-ls"},
    };
    for (auto &[key, def] : options) p.write_string("Viewer Options", key, p.get_string("Viewer Options", key, def));
}

// Rebuilds the tool list from numbered profile sections, starting at 0 and ending at the first one
// without a real command. A gap in the numbers therefore hides the sections after it.
void CMainFrame::LoadToolMenu() {
    LoadViewerSettings();
    const Profile &p = app.profile;
    available_tools = p.get_int(kToolOptions, "Available Tools", 0);
    app.option_word = p.get_int("Config Settings", "Confirmations", 32);
    // Without this a second load would add the same tools behind the ones already in the list.
    tool_entries.DeleteAll();
    for (int i = 0;; ++i) {
        std::string s = tool_section(i);
        auto item = std::make_unique<CToolEntryItem>();
        item->Command = p.get_string(s, "Command", kNoCommand);
        // An empty command is not the marker, so such an entry is still loaded.
        if (item->Command == kNoCommand) break;
        item->Arguments = p.get_string(s, "Arguments", "");
        item->CloseWindow = p.get_int(s, "CloseWindow", 0);
        item->Dir = p.get_string(s, "Dir", "");
        item->MenuText = p.get_string(s, "MenuText", "");
        item->PromptForArgs = p.get_int(s, "PromptForArgs", 0);
        item->RedirectOutput = p.get_int(s, "RedirectOutput", 1);
        tool_entries.Add(std::move(item));
    }
}

// Fills app.profile but does not call save() itself; OnClose does that once, after the three Save
// methods have run.
void CMainFrame::SaveEditorSettings() {
    Profile &p = app.profile;
    const FontChoice &f = editor_font;
    p.write_int(kEditor, "Font Height", f.height);
    p.write_int(kEditor, "Font Width", f.width);
    p.write_int(kEditor, "Font Escapement", f.escapement);
    p.write_int(kEditor, "Font Weight", f.weight);
    p.write_int(kEditor, "Font Italic", f.italic);
    p.write_int(kEditor, "Font Underline", f.underline);
    p.write_int(kEditor, "Font StrikeOut", f.strike_out);
    p.write_int(kEditor, "Font CharSet", f.char_set);
    p.write_int(kEditor, "Font OutPrecision", f.out_precision);
    p.write_int(kEditor, "Font ClipPrecision", f.clip_precision);
    p.write_int(kEditor, "Font Quality", f.quality);
    p.write_int(kEditor, "Font PitchAndFamily", f.pitch_and_family);
    p.write_string(kEditor, "Font Name", f.face);
    p.write_int(kEditor, "Tab Stops", tab_stops);
    p.write_int(kEditor, "UseEditControl", use_edit_control);
    p.write_string(kEditor, "External Editor", external_editor);
    p.write_int(kEditor, "Use External Edit", use_external_editor);
}

void CMainFrame::SaveDirectorySettings() {
    Profile &p = app.profile;
    // These three are read with defaults at the next start, so removing them makes
    // LoadDirectorySettings fall back to the defaults, for TAV Path the program directory of that
    // run.
    p.remove(kDirs, "TAV Path");
    p.remove(kDirs, "Tool Path");
    p.remove(kDirs, "Lib Path");
    p.write_string(kDirs, "Template Path", template_path);
    std::string dir;
    // The project path is written from what the application resolves now, not from the
    // project_path read at the start.
    app.ResolveDefaultDirectory(dir);
    p.write_string(kDirs, "Project Path", dir);
}

void CMainFrame::SaveToolMenu() {
    Profile &p = app.profile;
    p.write_int(kToolOptions, "Available Tools", available_tools);
    p.write_string(kToolOptions, "DECTEV Args", dectev_args);
    p.write_int(kBuild, "ChicagoBuild", chicago_build);
    p.write_int(kBuild, "BuildWindowShow", build_window_show);
    p.write_int("Config Settings", "Confirmations", app.option_word);
    // Sections of entries that are gone would be read back: drop them.
    for (const std::string &s : p.section_names())
        if (s.rfind("Tool Menu Item ", 0) == 0)
            for (const std::string &n : p.value_names(s)) p.remove(s, n);
    int n = tool_entries.GetSize();
    for (int i = 0; i < n; ++i) {
        const CToolEntryItem *e = tool_entries.GetAt(i);
        if (!e) continue;
        std::string s = tool_section(i);
        p.write_string(s, "Arguments", e->Arguments);
        p.write_int(s, "CloseWindow", e->CloseWindow);
        p.write_string(s, "Command", e->Command);
        p.write_string(s, "Dir", e->Dir);
        p.write_string(s, "MenuText", e->MenuText);
        p.write_int(s, "PromptForArgs", e->PromptForArgs);
        p.write_int(s, "RedirectOutput", e->RedirectOutput);
    }
    // Ends the list for LoadToolMenu. With three tools, sections 0 to 2 hold them and section 3
    // gets the marker, so reading stops at i = 3.
    p.write_string(tool_section(n), "Command", kNoCommand);
}

// True means that the program may close. A running build turns the first call into a request to
// stop, and a refused workspace save leaves the settings unwritten.
bool CMainFrame::OnClose() {
    if (app.build_in_progress) {
        // When app.ending is set the question is skipped and the build is stopped at once.
        if (!app.ending &&
            app.ui.MessageBox("The Project Manager has detected a build in progress, do you really want to quit?",
                              "Build in progress", MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return false;
        // The build is stopped; the program closes once it has ended.
        for (auto &c : children)
            if (auto *doc = dynamic_cast<CKIVProjectDoc *>(c->document); doc && doc->build_running) doc->StopBuild();
        // Closing is put off here, not given up: the flag records that the user wants to quit, and
        // false keeps the window until then.
        app.quit_after_build = 1;
        return false;
    }
    // Has to run before SaveWorkspace, which deals with modified documents first and then closes
    // their windows.
    if (app.ending) app.KeepUnsavedDocuments();
    if (!app.SaveWorkspace()) return false;
    if (host) app.profile.write_string("Toolbar State", "State", host->SaveBarState());
    app.SaveRecentLists();
    SaveEditorSettings();
    SaveDirectorySettings();
    SaveToolMenu();
    app.profile.save();
    return true;
}

void CMainFrame::OnFindBoxEnter() {
    std::string text = find_box.Enter();
    CChildFrame *f = ActiveChild();
    // The tests run left to right, so the beep covers a missing window, a missing view and a
    // search that finds nothing.
    if (!f || !f->view || !f->view->SearchFromBox(text, find_box.search_down, find_box.match_case)) app.ui.Beep();
}

// Coming back to the program, files may have been changed by others. The project check goes to the
// front window alone, while the file check goes to each edit view, active or not.
void CMainFrame::OnActivateApp() {
    CChildFrame *f = ActiveChild();
    auto *view = f ? dynamic_cast<CKIVProjectView *>(f->view.get()) : nullptr;
    if (view) view->NoteProjectFileChanged("activate app");
    for (auto &c : children)
        if (auto *edit = dynamic_cast<CTAVEditView *>(c->view.get())) edit->CheckFileChanged();
}

// Sets the state of a menu item or indicator and returns true for the ids handled here. False
// means that the id is not one of this window's.
bool CMainFrame::OnUpdate(CmdUI &cmd) {
    switch (cmd.id) {
    case ID_TOOLS_EDITOR: return true;
    case ID_TOOLS_TAV:
        // The submenu is rebuilt whenever this item's state is asked for, so it is current before
        // the item is shown enabled or disabled.
        app.tool_menus->BuildToolConfigureMenu(true);
        cmd.Enable(!app.build_in_progress);
        return true;
    case ID_DECTEV_OPTIONS: cmd.Enable(!app.build_in_progress); return true;
    case ID_FILE_SAVE: {
        // Nothing to save without a window.
        CChildFrame *f = ActiveChild();
        cmd.Enable(f && f->document && f->document->modified);
        return true;
    }
    case ID_VIEW_TOOLBAR: cmd.SetCheck(host && host->ToolbarVisible()); return true;
    case ID_VIEW_STATUS_BAR: cmd.SetCheck(host && host->StatusBarVisible()); return true;
    case ID_EDIT_PASTE: return true;
    case ID_INDICATOR_OVR:
    case ID_INDICATOR_CAPS:
    case ID_INDICATOR_NUM:
    case ID_INDICATOR_SCRL: cmd.Enable(false); return true;
    case ID_WINDOW_ARRANGE:
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_VERT: cmd.Enable(ActiveChild() != nullptr); return true;
    }
    return false;
}

// Uses the same convention as OnUpdate: true for an id handled here, even when no host is there to
// carry it out.
bool CMainFrame::OnCommand(int id) {
    switch (id) {
    case ID_TOOLS_EDITOR: RunEditorPreferences(*this); return true;
    case ID_TOOLS_TAV: {
        CPreferencesDlg dlg(app.ui, app.option_word, template_path);
        // The dialog's two fields are copied back on IDOK alone. They reach the profile later,
        // through SaveToolMenu and SaveDirectorySettings.
        if (app.ui.RunDialog(dlg) == IDOK) {
            app.option_word = dlg.option_word;
            template_path = dlg.template_dir;
        }
        return true;
    }
    case ID_DECTEV_OPTIONS:
        CLabelledInputDlg::AskText(app.ui, dectev_args, "Options", "DecTEV Command Line Options");
        return true;
    case ID_VIEW_TOOLBAR:
        if (host) host->SetToolbarVisible(!host->ToolbarVisible());
        return true;
    case ID_VIEW_STATUS_BAR:
        if (host) host->SetStatusBarVisible(!host->StatusBarVisible());
        return true;
    case ID_EDIT_PASTE:
        if (host) host->PasteIntoFindBox();
        return true;
    case ID_WINDOW_ARRANGE:
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_VERT:
        if (host) host->ArrangeChildren(id);
        return true;
    }
    return false;
}

// --- the workspace -----------------------------------------------------------

bool CTAVApp::SaveWorkspace() {
    // Modified documents are settled first, before a file is created or a window closed, so a
    // refusal here leaves everything as it was.
    if (!SaveAllModified()) return false;
    const std::string path = WorkspacePath();
    // mkstemp replaces the six X characters in place, so tmp then holds the real name. The file
    // lies beside the final one, which lets rename put it in place in a single step.
    std::string tmp = path + ".XXXXXX";
    int fd = -1;
    {
        // A path without a slash gives an empty folder, since npos + 1 is 0. Errors from creating
        // the folder are not looked at here; they show up as a failed mkstemp.
        std::string folder = path.substr(0, path.rfind('/') + 1);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        fd = mkstemp(tmp.data());
    }
    if (fd < 0) {
        char text[600];
        std::snprintf(text, sizeof text,
                      "Failed to create ZEL Project Manager workspace file %s\n Do you still wish to exit?",
                      path.c_str());
        // No window has been closed at this point. When the program is ending there is no question
        // and the exit goes on without a new workspace file.
        return ending || ui.MessageBox(text, "Workspace Save Failure", MB_YESNO | MB_ICONINFORMATION) == IDYES;
    }
    // Must come before the loop, which copies each frame's placement into its record.
    if (main_frame.host) main_frame.host->ReadPlacements();
    std::vector<CWorkspaceRecord> records;
    std::vector<CDocument *> cleared;
    for (CChildFrame *f = main_frame.FirstMDIChild(); f; f = main_frame.NextMDIChild()) {
        if (!f->view || !f->document) continue;
        CDocument *doc = f->document;
        CWorkspaceRecord r;
        // A document without a path gets a placeholder key, so RestoreWorkspace makes a new empty
        // one instead of looking for a file.
        r.key = !doc->path.empty() ? doc->path : f->view->IsOldProjectView() ? kEmptyProjectKey : kEmptyDocumentKey;
        if (!doc->path.empty()) r.owner = doc->WorkspaceOwner();
        r.title = doc->path.empty() ? doc->title : doc->path;
        r.placement = f->placement;
        if (f->view->IsEditView()) f->view->GetSelection(r.sel_start, r.sel_end);
        f->view->GetScroll(r.scroll_h, r.scroll_v);
        // Inserting at the front reverses the walk. With windows A (front), B and C the file holds
        // C, B, A; they are reopened in that order, and as CreateChild puts a new window in front,
        // A ends up there again.
        records.insert(records.begin(), r);
        // The flag is cleared so that CloseChild does not ask about saving again. The document is
        // remembered in case a window refuses to close; with two windows it is listed once, as the
        // second visit finds the flag cleared.
        if (doc->modified) {
            doc->modified = false;
            cleared.push_back(doc);
        }
    }
    while (CChildFrame *f = main_frame.ActiveChild()) {
        // Flags are given back by comparing pointers with the documents of windows still open.
        // Entries in cleared may point to documents already closed, so they must not be followed
        // without that match.
        if (!main_frame.CloseChild(*f)) {
            // It stays open: nothing is written and the program stays.
            for (CDocument *d : cleared)
                for (auto &c : main_frame.children)
                    if (c->document == d) d->modified = true;
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
    }
    CWorkspaceRecord main_record;
    main_record.key = kParentWindowKey;
    main_record.placement = main_frame.placement;
    // Goes in last to stand first in the file, so the main window is placed before the children
    // are opened.
    records.insert(records.begin(), main_record);
    ArchiveWriter ar;
    for (const CWorkspaceRecord &r : records) WriteWorkspaceRecord(ar, r);
    const std::vector<uint8_t> &bytes = ar.bytes();
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    // close stands on the left so that it runs even after a failed write. An error reported at
    // closing counts as a failed save too.
    ok = ::close(fd) == 0 && ok;
    // Up to the rename an earlier workspace file is untouched, so a failed or short write costs
    // just the temporary file.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        char text[600];
        std::snprintf(text, sizeof text,
                      "Failed to create ZEL Project Manager workspace file %s\n Do you still wish to exit?",
                      path.c_str());
        return ending || ui.MessageBox(text, "Workspace Save Failure", MB_YESNO | MB_ICONINFORMATION) == IDYES;
    }
    return true;
}

// Returns false when the file cannot be opened, and true otherwise, even if reading stopped early.
// Windows are opened in a first pass and files linked to their projects in a second.
bool CTAVApp::RestoreWorkspace() {
    FILE *f = std::fopen(WorkspacePath().c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);

    std::vector<CWorkspaceRecord> kept;
    std::map<std::string, CDocument *> opened;
    ArchiveReader ar(bytes);
    while (!ar.at_end()) {
        CWorkspaceRecord r;
        try {
            r = ReadWorkspaceRecord(ar);
        } catch (const ArchiveError &) {
            break;  // cut short or damaged: what was read stays applied
        }
        if (r.key == kParentWindowKey) {
            main_frame.placement = r.placement;
            // Null stands for the main window here; child windows are passed by pointer further
            // down.
            if (main_frame.host) main_frame.host->ApplyPlacement(nullptr);
            kept.push_back(r);
        } else if (r.key == kEmptyDocumentKey) {
            // Cuts the title at its first digit to get the template's name: "Text12" gives "Text".
            // A title without digits is used whole.
            std::string lead = r.title.substr(0, r.title.find_first_of("0123456789"));
            CDocTemplate *chosen = nullptr;
            for (CDocTemplate *t : EditorTemplates())
                if (t->strings.docName == lead) {
                    chosen = t;
                    break;
                }
            CDocument *doc = nullptr;
            if (chosen) {
                doc = chosen->OpenDocumentFile(nullptr, true);
            } else if (CDocTemplate *text = GetTextTemplate()) {
                doc = text->OpenDocumentFile(nullptr, true);
                // The saved title is given back just in this fallback. A document from a matching
                // template keeps the title it got when it was created.
                if (doc && !r.title.empty()) {
                    doc->title = r.title;
                    for (auto &c : main_frame.children)
                        if (c->document == doc) {
                            c->window_text = r.title;
                            if (main_frame.host) main_frame.host->TitleChanged(*c);
                        }
                }
            }
            if (doc && doc->IsTextDocument()) doc->ClearRichText();
        } else if (r.key == kEmptyProjectKey) {
            if (CDocTemplate *t = Template(6)) t->OpenDocumentFile(nullptr, true);
        } else if (r.key == kEmptyMapKey) {
            // nothing
        } else {
            if (access(r.key.c_str(), R_OK) != 0) {
                ui.MessageBox("Could not find the file: " + r.key, "File Not Found", MB_OK | MB_ICONINFORMATION);
                // A missing file is reported and skipped, and since it never enters kept, the
                // second pass does not try to link it.
                continue;
            }
            r.document = OpenDocumentFile(r.key);
            opened[r.key] = r.document;
            // The window just opened is taken to be the active one, which fits CreateChild putting
            // new frames in front.
            CChildFrame *active = main_frame.ActiveChild();
            if (!active) continue;
            if (active->document) active->document->title = r.title;
            active->window_text = r.title;
            active->placement = r.placement;
            if (main_frame.host) {
                main_frame.host->TitleChanged(*active);
                main_frame.host->ApplyPlacement(active);
            }
            if (active->view && active->view->IsEditView()) {
                active->view->SetSelection(r.sel_start, r.sel_end);
                active->view->SetScroll(r.scroll_h, r.scroll_v);
            }
            kept.push_back(r);
        }
    }
    // Linking waits until the windows are open, because a project may stand later in the file than
    // the documents it owns.
    for (const CWorkspaceRecord &r : kept) {
        if (r.owner.empty()) continue;
        // The owner is the project's path, a line break and the variant: "/p/a\nDebug" gives
        // "/p/a" and "Debug". Without a line break the whole text is the path and the variant is
        // empty.
        size_t nl = r.owner.find('\n');
        std::string project = r.owner.substr(0, nl);
        std::string variant = nl == std::string::npos ? "" : r.owner.substr(nl + 1);
        auto it = opened.find(project);
        // Skips the link if the project was not reopened under that path or the file has no
        // document with a path.
        if (it == opened.end() || !it->second || !r.document || r.document->path.empty()) continue;
        it->second->LinkWorkspaceFile(*r.document, variant);
    }
    ApplyEditorFont(*this);
    return true;
}

}  // namespace zel::tav
