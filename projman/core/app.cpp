/*
 * Runs the application from start-up to exit and decides which document template opens a given
 * path. InitInstance loads branding, profile, recent lists and templates in that order, then
 * restores the workspace and opens the command line's file; OnIdle afterwards drives the splash,
 * the file watcher and closes put off by a build. Opening a path first looks for a document
 * already open, then for a listed template with a matching extension, and falls back to the text
 * template. Commands and their menu states travel one shared route from the active view out to the
 * application. Templates own the documents while the main frame owns the child frames that show
 * them, so teardown drops frames first.
 */
#include "projman/core/app.h"
#include "projman/core/first_format_doc.h"
#include "projman/core/project_frame.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/project_doc.h"
#include "projman/core/text_doc.h"
#include "projman/core/tool_menus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>
#include <unistd.h>

#include "gui/core/helpers.h"
#include "platform/help.h"
#include "project/kiv_file.h"
#include "project/kiv_heap.h"
#include "project/kiv_project.h"
#include "projman/core/workspace.h"

namespace zel::tav {

using namespace gui;

namespace {

// Set by the constructor and cleared by the destructor; TheApp() is null outside that span.
CTAVApp *the_app = nullptr;
// The thread that constructed the application. The out-of-memory handler compares against it
// before showing a box.
std::thread::id ui_thread;

const char *const kAppName = "ZEL Project Manager";

// Template 6: a current-format file goes to template 15, a first-format
// one to the first-format document; anything else is refused.
class COldProjectTemplate : public CDocTemplate {
  public:
    using CDocTemplate::CDocTemplate;
    CDocument *OpenDocumentFile(const std::string *path, bool visible) override {
        CDocTemplate *current = app.Template(15);
        if (!path) return current->OpenDocumentFile(nullptr, visible);
        FILE *f = std::fopen(path->c_str(), "rb");
        if (!f) {
            // Copied at once, because building the message may change errno.
            const int why = errno;
            app.ui.MessageBox("Failed to open : " + *path + "\n" + std::strerror(why), kAppName,
                              MB_OK | MB_ICONEXCLAMATION);
            return nullptr;
        }
        int current_format = kiv_probe(f);
        // The probe's handle is closed before either opener gets the path.
        std::fclose(f);
        if (!current_format) {
            CDocument *replacement = nullptr;
            // A true answer ends the matter: replacement is returned as it stands, even if null,
            // and the refusal box is not shown.
            if (OpenFirstFormatProject(*this, *path, replacement)) return replacement;
            app.ui.MessageBox("Failed to open : not an KIV (TAV2) format file", kAppName, MB_OK | MB_ICONEXCLAMATION);
            return nullptr;
        }
        CDocument *doc = current->OpenDocumentFile(path, visible);
        if (doc) doc->title = doc->path;
        return doc;
    }
};

// Items of a filter-extension text: ".mub;*.32l" gives ".mub", ".32l".
std::vector<std::string> filter_items(const std::string &text) {
    // The first item starts at the beginning of the text, each later one at the next dot. For
    // ".mub;*.32l" the first item ends at index 4, the next dot is at 6, and the second item runs
    // from there to the end at 10.
    std::vector<std::string> items;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("; ", i);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(i, end - i);
        // An item made of stars alone is erased whole, since the search then yields npos, and is
        // dropped as empty.
        item.erase(0, item.find_first_not_of('*'));
        if (!item.empty()) items.push_back(item);
        size_t dot = text.find('.', end);
        if (dot == std::string::npos) break;
        i = dot;
    }
    return items;
}

bool ends_with_nocase(const std::string &s, const std::string &tail) {
    // The length test must come first, or the subtraction would point before the start of a short
    // string.
    return s.size() >= tail.size() && strcasecmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

}  // namespace

CTAVApp *TheApp() { return the_app; }

std::string TemplateDocName(int id) {
    switch (id) {
    case 4: return "source";
    case 5: return "include";
    case 16: return "assembler";
    case 17: return "cppsource";
    case 164: return "text";
    case 6: return "Project";
    case 15: return "project";
    case 9: return "objects";
    case 10: return "libraries";
    case 18: return "images";
    case 165: return "tooldll";
    }
    return "";
}

// --- recent lists ----------------------------------------------------------

CRecentFileList::CRecentFileList(int s, std::string sec, std::string fmt, int size, int len)
    : names(size_t(size)), start(s), section(std::move(sec)), format(std::move(fmt)), display_length(len) {}

// Puts path in front while keeping the list's length. With a, b, c, d, adding c gives c, a, b, d,
// and adding e gives e, a, b, c.
void CRecentFileList::Add(const std::string &path) {
    // The search stops before the last slot, so when nothing matches the iterator rests on that
    // slot and the oldest entry is the one erased. This needs a list of at least one slot.
    auto it = std::find_if(names.begin(), names.end() - 1,
                           [&](const std::string &n) { return !n.empty() && ComparePaths(n, path); });
    names.erase(it);
    names.insert(names.begin(), path);
}

// Later entries move up and a blank fills the end, so size() does not change. An index out of
// range is ignored.
void CRecentFileList::Remove(int index) {
    if (index < 0 || index >= size()) return;
    names.erase(names.begin() + index);
    names.push_back("");
}

static std::string numbered(const std::string &format, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format.c_str(), n);
    return buf;
}

// Profile keys count from 1: slot 0 with the format "File%d" is read from "File1". A missing key
// leaves the slot blank.
void CRecentFileList::ReadList(const Profile &profile) {
    for (int i = 0; i < size(); ++i) names[size_t(i)] = profile.get_string(section, numbered(format, i + 1), "");
}

void CRecentFileList::WriteList(Profile &profile) const {
    for (int i = 0; i < size(); ++i) {
        // Removing the key of a blank slot keeps an old path from returning at the next ReadList.
        if (names[size_t(i)].empty()) profile.remove(section, numbered(format, i + 1));
        else profile.write_string(section, numbered(format, i + 1), names[size_t(i)]);
    }
}

std::string CRecentFileList::MenuText(int index) const {
    if (index < 0 || index >= size() || names[size_t(index)].empty()) return "";
    // A single ampersand marks the access key in a menu, so those inside the path are doubled.
    std::string shown = ReplaceAll(AbbreviatePath(names[size_t(index)], display_length, true), "&", "&&");
    // The project list starts at 4, so its slot 0 is numbered 5 and follows on from the four
    // files.
    return "&" + std::to_string(start + index + 1) + " " + shown;
}

// --- the application ---------------------------------------------------------

CTAVApp::CTAVApp(UiServices &u, std::string folder) : ui(u), profile_folder(std::move(folder)), main_frame(*this) {
    // The main frame is a member and is already constructed here, so its constructor can't reach
    // this object through TheApp().
    the_app = this;
    ui_thread = std::this_thread::get_id();
    tool_menus = std::make_unique<CToolMenus>(*this);
}

CTAVApp::~CTAVApp() {
    // Views go before their documents and the file watcher they use.
    DropFrames();
    // Documents are cleared while all the templates still exist.
    for (auto &t : templates) t->documents.clear();
    // Leaves the pointer alone if a later application object has taken it over.
    if (the_app == this) the_app = nullptr;
}

// A twin carries the same id as its visible template, so it is skipped here and reached through
// the twin pointer. Null before MakeTemplates has run, after ExitInstance, or for an unknown id.
CDocTemplate *CTAVApp::Template(int id) const {
    for (auto &t : templates)
        if (t->id == id && !t->invisible_twin) return t.get();
    return nullptr;
}

CDocTemplate *CTAVApp::GetTextTemplate() const {
    CDocTemplate *t = Template(164);
    return t && main_frame.use_external_editor && t->twin ? t->twin : t;
}

std::vector<CDocTemplate *> CTAVApp::EditorTemplates() const {
    std::vector<CDocTemplate *> out;
    for (CDocTemplate *t : listed) out.push_back(main_frame.use_external_editor && t->twin ? t->twin : t);
    return out;
}

// Fills templates, which owns, and listed, which holds plain pointers in search order. Template 6
// is listed for .kiv and 15 is not, so opening a .kiv by extension passes through the format
// probe. Template 164 is not listed either: it is the fallback when no extension fits.
void CTAVApp::MakeTemplates() {
    auto make = [&](int id, DocStrings s, bool list, bool twin) {
        std::unique_ptr<CDocTemplate> t = id == 6 ? std::make_unique<COldProjectTemplate>(*this, id, s, list)
                                                  : std::make_unique<CDocTemplate>(*this, id, s, list);
        CDocTemplate *raw = t.get();
        templates.push_back(std::move(t));
        if (list) listed.push_back(raw);
        if (twin) {
            // The twin is a separate object with the same id and strings. The plain pointer to it
            // stays valid as the vector grows, because only the owning pointers move.
            auto w = std::make_unique<CDocTemplate>(*this, id, s, false);
            w->invisible_twin = true;
            raw->twin = w.get();
            templates.push_back(std::move(w));
        }
    };
    make(6, {"Project", "TAV Project", "TAV Project (*.kiv)", ".kiv"}, true, false);
    make(4, {"source", "C/C++ source", "C/C++ source(*.c)", ".c"}, true, true);
    make(5, {"include", "C/C++ include file", "C/C++ include file (*.h)", ".h"}, true, true);
    make(16, {"assembler", "Assembler source", "Assembler source(*.s)", ".s"}, true, true);
    make(17, {"cppsource", "C++ source", "C++ source (*.cpp)", ".cpp"}, true, true);
    make(15, {"project", "", "TAV Project (*.kiv)", ".kiv"}, false, false);
    // Template(15) finds an entry made just above, so this assignment can't come earlier.
    Template(15)->factory = [](CDocTemplate &) { return std::make_unique<CKIVProjectDoc>(); };
    make(9, {"objects", "", "Objects(*.o)", ".o"}, true, false);
    make(10, {"libraries", "", "Libraries(*.mub,*.32l,*.32b,*.16l,*.16b)", ".mub;*.32l;*.32b;*.16l;*.16b"}, true,
         false);
    make(18, {"images", "", "Images(*.pyb,*.abs)", ".pyb;*.abs"}, true, false);
    make(164, {"text", "", "Text (*.txt)", ".txt"}, false, true);
    make(165, {"tooldll", "", "Tool DLL (*.dll)", ".dll"}, false, false);
}

bool CTAVApp::InitInstance(const std::string &command_line, bool minimised) {
    kiv_heap_init();
    branding.Load("CUSTOM.DLL");
    // The key names the .ini file, so branding has to be loaded before the profile, and the
    // profile before the recent lists.
    std::string key = branding.ProfileKey();
    if (key.empty()) key = "TAV2";  // no branding library: a key of our own
    profile = Profile(profile_folder + key + ".ini");
    LoadRecentLists(4);
    MakeTemplates();
    InstallTextDocumentKinds(*this);
    // Runs after the templates exist and before the workspace or the command line opens documents
    // through them.
    if (register_kinds) register_kinds(*this);
    main_frame.OnCreate(program_directory);
    // The splash is skipped when starting minimised or with a file to open.
    if (!minimised && command_line.empty()) {
        splash = std::make_unique<CSplashDlg>(branding.String(1), branding.String(3), branding.Icon(104),
                                              [this] { splash_timer.Click(); });
        // Showing may run the event loop: an idle pass inside it leaves the
        // splash for a later pass.
        splash_showing = true;
        if (main_frame.host) main_frame.host->ShowSplash(*splash);
        splash_showing = false;
    }
    splash_timer.Start(ui.TickCount());
    RestoreWorkspace();
    // Comes after the workspace, so the file asked for is opened last and its frame is the one
    // activated.
    if (!command_line.empty()) {
        CDocument *doc = OpenDocumentFile(command_line);
        if (doc && doc->IsTextDocument()) doc->ClearRichText();
    }
    return true;
}

// The first pass of an idle period (count 0) serves the file watcher and asks for another pass;
// after that, more passes are wanted only while the splash timer runs.
bool CTAVApp::OnIdle(int count) {
    bool more = false;
    if (splash && !splash_showing) {
        if (splash_timer.Idle(ui.TickCount())) {
            more = true;
        } else {
            // The host lets go of the splash before the object behind it is destroyed.
            if (main_frame.host) main_frame.host->HideSplash();
            splash.reset();
        }
    }
    if (count == 0) {
        file_watcher.WaitAndDispatch();
        more = true;
    }
    if (!build_in_progress) {
        // Frames closed during a build go once it has ended, and so does
        // the program when it was asked to quit.
        for (size_t i = main_frame.children.size(); i-- > 0;) {
            // Closing one document can destroy several frames, leaving i past the end. With three
            // frames, if closing at i = 2 removes two of them, one remains and i = 1 must be
            // skipped.
            if (i >= main_frame.children.size()) continue;
            auto *doc = dynamic_cast<CKIVProjectDoc *>(main_frame.children[i]->document);
            if (doc && doc->close_after_build && !doc->build_running) {
                // Cleared before closing, so the request is acted on once.
                doc->close_after_build = 0;
                doc->OnCloseDocument();
                CloseDocument(*doc);
            }
        }
        if (quit_after_build) {
            // Cleared first, so a close that is refused is not requested again on the next idle
            // pass.
            quit_after_build = 0;
            if (main_frame.host) main_frame.host->RequestClose();
        }
    }
    return more;
}

void CTAVApp::KeepUnsavedDocuments() {
    ending = true;
    for (auto &t : templates)
        for (auto &d : t->documents) {
            if (!d->modified) continue;
            std::string kept = d->KeptPath();
            std::string why = d->KeepUnsaved(kept);
            // Nobody is there to ask; the reason goes where a log is read.
            if (!why.empty()) std::fprintf(stderr, "TAV2: could not keep %s: %s\n", kept.c_str(), why.c_str());
            // Set even when keeping failed, so the document counts as saved during the shutdown
            // that follows.
            d->modified = false;
        }
}

void CTAVApp::DropFrames() {
    // One at a time: a view that goes looks at the frames that stay.
    while (!main_frame.children.empty()) {
        // The frame leaves the vector before it is destroyed at the end of this pass, so its
        // view's teardown sees just the remaining frames.
        std::unique_ptr<CChildFrame> f = std::move(main_frame.children.back());
        main_frame.children.pop_back();
    }
}

int CTAVApp::ExitInstance() {
    DropFrames();
    for (auto &t : templates) t->documents.clear();
    // Holds plain pointers into templates, so it is emptied before they are destroyed.
    listed.clear();
    templates.clear();
    kiv_free(nullptr);
    recent_projects.reset();
    return 0;
}

void CTAVApp::LoadRecentLists(int count) {
    // A count of 0 creates no lists and loads the preview setting alone.
    if (count != 0) {
        recent_files = std::make_unique<CRecentFileList>(0, "Recent File List", "File%d", count, 30);
        recent_files->ReadList(profile);
        recent_projects = std::make_unique<CRecentFileList>(4, "Recent Project List", "Project%d", count, 30);
        recent_projects->ReadList(profile);
    }
    preview_pages = profile.get_int("Settings", "PreviewPages", 0);
}

void CTAVApp::SaveRecentLists() {
    if (recent_files) recent_files->WriteList(profile);
    if (recent_projects) recent_projects->WriteList(profile);
    if (preview_pages != 0) profile.write_int("Settings", "PreviewPages", preview_pages);
}

// Records a path only if it exists on disk. The extension, in any case, picks the list: "a.kiv"
// goes to the projects, the rest to the files.
void CTAVApp::AddToRecentFileList(const std::string &path) {
    if (!recent_files || access(path.c_str(), F_OK) != 0) return;
    if (ends_with_nocase(path, ".KIV")) {
        if (recent_projects) recent_projects->Add(path);
    } else {
        recent_files->Add(path);
    }
}

static bool open_recent(CTAVApp &app, CRecentFileList *list, int index, bool text_step) {
    if (!list || index < 0 || index >= list->size() || list->names[size_t(index)].empty()) return true;
    // Copied, because opening may reorder the list and change what this slot holds.
    std::string path = list->names[size_t(index)];
    CDocument *doc = app.OpenDocumentFile(path);
    if (doc) {
        if (text_step && doc->IsTextDocument()) doc->ClearRichText();
        return true;
    }
    // The entry is looked up again by path, as its index may have shifted during the attempt. The
    // loop leaves out the last slot, which is the one removed when no earlier entry matches.
    for (int i = 0; i + 1 < list->size(); ++i)
        if (ComparePaths(list->names[size_t(i)], path)) {
            list->Remove(i);
            return true;
        }
    list->Remove(list->size() - 1);
    return true;
}

bool CTAVApp::OpenRecentFile(int id) { return open_recent(*this, recent_files.get(), id - ID_FILE_MRU_FILE1, true); }

bool CTAVApp::OpenRecentProject(int id) {
    return open_recent(*this, recent_projects.get(), id - ID_FILE_MRU_PROJECT1, false);
}

// Puts the drive and directory of default_directory before name. With both empty, as when FileOpen
// runs before a default is set, the start-up directory is used.
void CTAVApp::ResolveDefaultDirectory(std::string &name) const {
    std::string result = GetDriveAndDirectory(default_directory) + name;
    name = result.empty() ? StartupDirectory() : result;
}

// Projects are saved before the other documents, and the first false answer stops the rest.
bool CTAVApp::SaveAllModified() {
    CDocTemplate *current = Template(15);
    bool ok = current ? current->SaveAllModified() : true;
    if (!ok) return false;
    for (auto &t : templates)
        if (t->id != 15 && !t->SaveAllModified()) return false;
    return true;
}

static bool owns(const CDocTemplate *t, const CDocument *doc) {
    if (!t || !doc) return false;
    // Compares addresses and never reads through doc, so a pointer to a document already gone
    // simply isn't found.
    for (auto &d : t->documents)
        if (d.get() == doc) return true;
    return false;
}

bool CTAVApp::IsProjectOpen(const CDocument *doc) const { return owns(Template(15), doc); }
bool CTAVApp::IsOldProjectOpen(const CDocument *doc) const { return owns(Template(6), doc); }

// Closes without asking about changes; callers settle that beforehand. Frames go before the
// document they show, and the loop runs backwards because DestroyChild shortens the vector.
void CTAVApp::CloseDocument(CDocument &doc) {
    doc.OnClosing();
    for (size_t i = main_frame.children.size(); i-- > 0;)
        if (main_frame.children[i]->document == &doc) main_frame.DestroyChild(*main_frame.children[i]);
    if (doc.tmpl) doc.tmpl->RemoveDocument(&doc);
}

// With find_only set, nothing new is opened and null means the path isn't open in the templates
// searched. Otherwise listed templates are tried in order, so "x.H" goes to template 5 and
// "lib.32b" to 10.
CDocument *CTAVApp::OpenOrActivateDocument(const std::string &path, bool find_only) {
    auto find_in = [&](CDocTemplate *t) -> CDocument * {
        if (!t) return nullptr;
        for (auto &d : t->documents)
            if (!d->path.empty() && ComparePaths(d->path, path)) {
                // A document held by an outside editor is opened again, since it has no frame here
                // to bring forward.
                if (d->IsOutsideEditor()) d->OnOpenDocument(path);
                return d.get();
            }
        return nullptr;
    };
    if (CDocument *d = find_in(Template(15))) return d;
    for (CDocTemplate *t : EditorTemplates()) {
        if (CDocument *d = find_in(t)) return d;
        if (find_only) continue;
        for (const std::string &ext : filter_items(t->strings.filterExt))
            if (ends_with_nocase(path, ext)) return t->OpenDocumentFile(&path, true);
    }
    // Reached when no listed template had the document or claimed its extension.
    if (CDocument *d = find_in(GetTextTemplate())) return d;
    if (find_only) return nullptr;
    CDocTemplate *text = GetTextTemplate();
    return text ? text->OpenDocumentFile(&path, true) : nullptr;
}

CDocument *CTAVApp::OpenDocumentFile(const std::string &given) {
    // A path in double quotes loses them and is used as it stands; otherwise it goes through
    // FullPath. The length test keeps a lone quote mark from counting as a pair.
    std::string path = given.size() >= 2 && given.front() == '"' && given.back() == '"'
                           ? given.substr(1, given.size() - 2)
                           : FullPath(given);
    CDocument *doc = OpenOrActivateDocument(path, false);
    if (doc && !doc->IsOutsideEditor())
        for (auto &f : main_frame.children)
            if (f->document == doc) {
                main_frame.ActivateChild(*f);
                // Leave at once: activation may reorder the vector being walked.
                break;
            }
    return doc;
}

void CTAVApp::NotImplemented(const std::string &what) {
    ui.MessageBox(what + ": not implemented", kAppName, MB_OK | MB_ICONINFORMATION);
}

void CTAVApp::HelpContext(uintptr_t context) { ui.Help("TAV2.HLP", zel::HELP_CONTEXT, context, ""); }

// One route serves both uses: with cmd it asks for a menu state, without it the command runs. The
// first target to answer true ends the walk. A handler that destroys its frame or document must
// therefore answer true, as later entries may point to them.
bool CTAVApp::Route(int id, CmdUI *cmd) {
    std::vector<CommandTarget *> route;
    if (CChildFrame *f = main_frame.ActiveChild()) {
        auto *project = dynamic_cast<CProjectMDIChildWnd *>(f);
        // A project frame has several panes, so the active one answers in place of the frame's own
        // view.
        CView *v = project ? project->ActivePaneView() : f->view.get();
        if (v) route.push_back(v);
        if (f->document) route.push_back(f->document);
        route.push_back(f);
    }
    route.push_back(&main_frame);
    route.push_back(this);
    for (CommandTarget *t : route)
        if (cmd ? t->OnUpdate(*cmd) : t->OnCommand(id)) return true;
    return false;
}

void CTAVApp::UpdateCommand(CmdUI &cmd) {
    try {
        // False from the route means nobody knows the command, so its menu item is greyed.
        if (!Route(cmd.id, &cmd)) cmd.enabled = false;
    } catch (const std::exception &) {
        cmd.enabled = false;
    }
}

bool CTAVApp::Command(int id) {
    try {
        // OutOfMemory derives from std::exception, so its handler must stay ahead of the general
        // one or a second box would appear. After either exception the command counts as handled.
        return Route(id, nullptr);
    } catch (const OutOfMemory &) {
        // the box was shown where memory ran out
    } catch (const std::exception &e) {
        ui.MessageBox(e.what(), kAppName, MB_OK | MB_ICONSTOP);
    }
    return true;
}

void CTAVApp::FileNew() {
    std::vector<CDocTemplate *> offered;
    for (CDocTemplate *t : listed)
        if (!t->strings.fileNewName.empty()) offered.push_back(t);
    if (offered.empty()) return;
    // The first template is both the default choice and the radio button checked at the start;
    // with just one on offer no dialog is shown.
    CDocTemplate *chosen = offered.front();
    if (offered.size() > 1) {
        struct NewDialog : DialogModel {
            explicit NewDialog(const std::vector<CDocTemplate *> &ts) : DialogModel(30721, "New") {
                add(0, ControlKind::Label, "&New");
                for (size_t i = 0; i < ts.size(); ++i) {
                    // Radio i has id 1000 + i, which the loop after the dialog uses to get back to
                    // offered[i].
                    DialogControl &c = add(int(1000 + i), ControlKind::Radio, ts[i]->strings.fileNewName);
                    c.group = 1;
                    c.check = i == 0;
                }
                add(IDOK, ControlKind::DefaultButton, "OK");
                add(IDCANCEL, ControlKind::Button, "Cancel");
            }
        } dlg(offered);
        if (ui.RunDialog(dlg) != IDOK) return;
        for (size_t i = 0; i < offered.size(); ++i)
            if (dlg.check(int(1000 + i))) chosen = offered[i];
    }
    // A null path asks the template for a new, untitled document.
    chosen->OpenDocumentFile(nullptr, true);
}

void CTAVApp::FileOpen() {
    FileChoice choice;
    choice.caption = "Open";
    std::string dir = "";
    ResolveDefaultDirectory(dir);
    choice.directory = dir;
    for (CDocTemplate *t : listed)
        if (!t->strings.filterName.empty() && !t->strings.filterExt.empty())
            AppendFilterEntry(choice, t->strings.filterName, t->strings.filterExt, nullptr);
    AppendFilterEntry(choice, "All Files (*.*)", "*", nullptr);
    // A cancelled dialog returns no path and nothing is opened.
    if (auto path = ui.ChooseFile(choice)) OpenDocumentFile(*path);
}

bool CTAVApp::OnUpdate(CmdUI &cmd) {
    int id = cmd.id;
    // The generated tool menus get the first look at an id, here and in OnCommand, ahead of the
    // fixed ranges and cases.
    if (tool_menus->OnUpdate(cmd)) return true;
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE4) {
        std::string text = recent_files ? recent_files->MenuText(id - ID_FILE_MRU_FILE1) : "";
        // With no entry, the first slot shows a greyed placeholder and the other slots get empty
        // text.
        cmd.SetText(text.empty() && id == ID_FILE_MRU_FILE1 ? "Recent File" : text);
        cmd.Enable(!text.empty());
        return true;
    }
    if (id >= ID_FILE_MRU_PROJECT1 && id <= ID_FILE_MRU_PROJECT4) {
        std::string text = recent_projects ? recent_projects->MenuText(id - ID_FILE_MRU_PROJECT1) : "";
        cmd.SetText(text.empty() && id == ID_FILE_MRU_PROJECT1 ? "Recent Project" : text);
        cmd.Enable(!text.empty());
        return true;
    }
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_PRINT_SETUP:
    case ID_APP_ABOUT:
    case ID_APP_EXIT:
    case ID_HELP_INDEX:
    case ID_HELP_USING:
    case ID_HELP_FINDER:
    case ID_HELP:
    case ID_CONTEXT_HELP: cmd.Enable(true); return true;
    case ID_FILE_SAVE_ALL: cmd.Enable(!main_frame.children.empty()); return true;
    }
    // An id not known here goes back unanswered. The application is last on the route, so
    // UpdateCommand then disables it.
    return false;
}

bool CTAVApp::OnCommand(int id) {
    if (tool_menus->OnCommand(id)) return true;
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE4) return OpenRecentFile(id);
    if (id >= ID_FILE_MRU_PROJECT1 && id <= ID_FILE_MRU_PROJECT4) return OpenRecentProject(id);
    switch (id) {
    case ID_FILE_NEW: FileNew(); return true;
    case ID_FILE_OPEN: FileOpen(); return true;
    case ID_FILE_PRINT_SETUP: NotImplemented("Print Setup"); return true;
    case ID_FILE_SAVE_ALL: SaveAllModified(); return true;
    case ID_APP_ABOUT: {
        CTAVAboutDlg about(branding, toolkit_text);
        ui.RunDialog(about);
        return true;
    }
    case ID_APP_EXIT:
        if (main_frame.host) main_frame.host->RequestClose();
        return true;
    case ID_HELP_INDEX: ui.Help("TAV2.HLP", zel::HELP_KEY, 0, " "); return true;
    case ID_HELP_USING: ui.Help("TAV2.HLP", zel::HELP_HELPONHELP, 0, ""); return true;
    case ID_HELP_FINDER: ui.Help("TAV2.HLP", zel::HELP_FINDER, 0, ""); return true;
    case ID_HELP:
    case ID_CONTEXT_HELP:
        // While a tool is being configured the help topic stays closed, yet the command still
        // counts as answered.
        if (!tool_configuring) HelpContext(11);
        return true;
    }
    return false;
}

}  // namespace zel::tav

// The engine's out-of-memory exit: the box, then an exception that the
// command dispatch catches (none may cross the window system's loop).
void kiv_out_of_memory(const char *, size_t) {
    using namespace zel::tav;
    // On any other thread, such as a build's worker, the box is skipped and just the exception is
    // thrown. Either way this function does not return to its caller.
    if (CTAVApp *app = TheApp(); app && std::this_thread::get_id() == ui_thread)
        app->ui.MessageBox("Fatal Error : Out Of Memory!", kAppName, zel::gui::MB_OK | zel::gui::MB_ICONSTOP);
    throw OutOfMemory();
}
