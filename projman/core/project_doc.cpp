/*
 * Keeps one kiv_project in memory for a document and carries out its commands, from opening and
 * saving to adding files and closing. Each load path gives the new project the hooks that mark the
 * document modified and detach removed files. Edits go to the kiv_ engine first, and
 * UpdateAllViews then tells the tree and the log. The documents opened from a project are held in
 * links and file_links as bare pointers, so they are checked against the application's open
 * documents before use. A new project is first written to disk from a template and then opened
 * like any other.
 */
#include "projman/core/project_doc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

#include "gui/core/helpers.h"
#include "platform/help.h"
#include "project/kiv_file.h"
#include "project/kiv_pattern.h"
#include "project/kiv_runner.h"
#include "project/kiv_vars.h"
#include "runtime/file_save.h"
#include "runtime/toolfile.h"
#include "projman/core/app.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/project_frame.h"
#include "projman/core/project_view.h"
#include "projman/core/tool_dialogs.h"
#include "projman/core/pattern_editors.h"
#include "projman/core/tool_menus.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";

// The length is tested first, so the pointer never lands before the start of s when end is the
// longer text.
bool ends_with_nocase(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && strcasecmp(s.c_str() + s.size() - end.size(), end.c_str()) == 0;
}

// An empty directory becomes "/", the root, and not a relative path.
void with_slash(std::string &dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
}

// Appends item to a ">"-separated list unless it is there already.
void join_once(std::vector<std::string> &list, const std::string &item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// kiv_free(none) releases every project, so none is never passed on.
void free_project(kiv_project *p) {
    if (p) kiv_free(p);
}

}  // namespace

// Empty pieces are dropped, so "a>>b>" gives a and b, and callers may read the first character of
// a piece without testing it. There is no escape for ">", so a name holding one would come out as
// two.
std::vector<std::string> SplitNames(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('>', i);
        if (end == std::string::npos) end = text.size();
        if (end > i) out.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// The default also covers a result of zero, which LoadProject passes on when the engine reports
// success but hands back no project.
std::string OpenResultText(int result) {
    switch (result) {
    case KIV_ERR_NO_PATH: return "Failed to open : invalid path or file name";
    case KIV_ERR_OPEN: return "Failed to open : failed to open (permissions, device full...)";
    case KIV_ERR_IO: return "Failed to open : error reading some part of the project";
    default: return "Failed to open : not an KIV (TAV2) format file";
    }
}

std::string SaveResultText(int result) {
    return result == KIV_ERR_OPEN ? "Failed to save : failed to open file (permissions, device full...)"
                                  : "Failed to save : error writing some part of the project";
}

// An empty path or a failed stat gives an invalid time. The nanoseconds are kept so that two
// writes within one second can still be told apart.
FileTime FileModificationTime(const std::string &path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return {};
    return {true, int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

// The normalizing works on the text alone, so the file need not exist and symbolic links are not
// followed: "/a/b/../c.kiv" and "/a/c.kiv" give the same key.
std::string LinkKey(const std::string &path) {
    return std::filesystem::path(FullPath(path)).lexically_normal().string();
}

std::string InputWildcards(const std::string &text) {
    // The file-name part: after the last separator outside an element.
    size_t start = 0;
    // Turns a pattern's input text into a file dialog wildcard. For "src/<name|*.c>" the part
    // after the slash is one element with match text, giving "*.c"; for "<dir>/<base>.c" the
    // second element has no match text, giving "*" and then ".c".
    size_t sep = text.find_last_of('/');
    if (sep != std::string::npos) {
        // The last slash may lie inside an element, where it belongs to the match text and
        // separates nothing. In "<a|x/y>.c" the element closes after the slash, so the file name
        // starts behind it and ".c" is left. If that element is never closed, the start is the end
        // of the text and the result is empty.
        size_t open = text.rfind('<', sep);
        size_t close = open == std::string::npos ? std::string::npos : text.find('>', open);
        if (open != std::string::npos && (close == std::string::npos || close > sep))
            start = close == std::string::npos ? text.size() : close + 1;
        else start = sep + 1;
    }
    std::string out;
    size_t i = start;
    while (i < text.size()) {
        if (text[i] != '<') {
            // Text outside elements is copied unchanged up to the next "<".
            size_t next = text.find('<', i);
            if (next == std::string::npos) next = text.size();
            out += text.substr(i, next - i);
            i = next;
            continue;
        }
        // An element without a closing ">" takes the rest of the text as its body, and the loop
        // then stops. An empty element "<>" adds nothing.
        size_t close = text.find('>', i);
        std::string body = text.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        if (!body.empty()) {
            size_t bar = body.find('|');
            // The text after "|" is the element's match text; without one it matches anything.
            out += bar == std::string::npos ? "*" : body.substr(bar + 1);
        }
        if (close == std::string::npos) break;
        i = close + 1;
    }
    // Neighbouring elements without match text give runs of stars: "<a><b>.c" becomes "**.c" and
    // then "*.c". One star is removed per pass, so longer runs shrink to a single one too.
    for (size_t p; (p = out.find("**")) != std::string::npos;) out.erase(p, 1);
    return out;
}

// --- templates ---------------------------------------------------------------

std::vector<CTemplateInfo> CollectTemplates(const std::string &folder) {
    // The returned projects are open and belong to the caller, who must release each of them,
    // through FreeTemplates or one by one as NewFromTemplate does. A folder that can't be read
    // gives an empty list.
    std::vector<CTemplateInfo> out;
    std::string dir = folder;
    with_slash(dir);
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            struct stat st;
            // A directory named like a project file is left out. Since stat follows symbolic
            // links, a link to a regular file counts as a template.
            if (ends_with_nocase(n, ".kiv") && stat((dir + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order. The sorting fixes the order of the type list and with it the
    // template that is preselected, the first one.
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string &n : names) {
        kiv_project *p = nullptr;
        // A file that doesn't open as a project is passed over without a message, so one bad
        // template doesn't hide the others.
        if (kiv_open((dir + n).c_str(), 0, &p, nullptr) != 0 || !p) continue;
        // The engine may return no title or description, and a std::string must not be built from
        // a null pointer.
        const char *t = kiv_title(p), *ds = kiv_description(p);
        out.push_back({p, t ? t : "", ds ? ds : ""});
    }
    return out;
}

void FreeTemplates(std::vector<CTemplateInfo> &templates) {
    // Clearing the list after the release leaves no pointers to freed projects behind, so a second
    // call does nothing.
    for (CTemplateInfo &t : templates) free_project(t.project);
    templates.clear();
}

CNewProjectDlg::CNewProjectDlg(CTAVApp &app, const std::vector<CTemplateInfo> &templates, std::string n)
    : DialogModel(IDD, "New Project"), name(std::move(n)), app_(app), templates_(templates) {
    add(0, ControlKind::Label, "Project &Type:");
    // A list of the templates: a typed type would name none.
    add(IDC_TYPE, ControlKind::Combo, "").editable = false;
    add(0, ControlKind::Label, "Description:");
    add(IDC_DESCRIPTION, ControlKind::Label, "");
    add(0, ControlKind::Label, "Project &Name:");
    add(IDC_NAME, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Project &Directory:");
    add(IDC_DIRECTORY, ControlKind::Edit, "");
    add(IDC_BROWSE, ControlKind::Button, "&Browse...");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(IDC_HELP, ControlKind::Button, "&Help");
}

void CNewProjectDlg::OnInit() {
    DialogControl *type_box = control(IDC_TYPE);
    type_box->items.clear();
    for (const CTemplateInfo &t : templates_) type_box->items.push_back(t.title);
    // The first template is preselected, so pressing OK without touching the list still names a
    // type.
    SelectType(templates_.empty() ? "" : templates_.front().title);
    set_text(IDC_NAME, name);
    // The folder last used while it is there, else the user's home.
    directory = GetDriveAndDirectory(app_.default_directory);
    std::error_code ec;
    // The overload with an error code is used because the other one throws when the folder can't
    // be examined. An error counts as no directory and leads to the home folder.
    if (directory.empty() || !std::filesystem::is_directory(directory, ec)) {
        const char *home = std::getenv("HOME");
        directory = home && *home ? home : "/";
        with_slash(directory);
    }
    set_text(IDC_DIRECTORY, directory);
    focus_ = IDC_NAME;
}

void CNewProjectDlg::SelectType(const std::string &title) {
    set_text(IDC_TYPE, title);
    // The description shown is that of the first template with this title. Without a match the old
    // description stays.
    for (const CTemplateInfo &t : templates_)
        if (t.title == title) {
            set_text(IDC_DESCRIPTION, t.description);
            return;
        }
}

std::string CNewProjectDlg::ProjectPath(std::string dir, const std::string &n) {
    // "/home/u" and "demo" give "/home/u/demo.kiv", while a name that ends in ".KIV" in any letter
    // case keeps its own ending.
    with_slash(dir);
    std::string path = dir + n;
    if (!ends_with_nocase(n, ".kiv")) path += ".kiv";
    return path;
}

void CNewProjectDlg::OnButton(int id) {
    switch (id) {
    case IDC_BROWSE: {
        std::string dir = text(IDC_DIRECTORY);
        if (ChooseDirectory(app_.ui, dir, "test.kiv", "Project Files (*.kiv) |*.kiv||", 1536)) {
            set_text(IDC_DIRECTORY, dir);
            // SetDefaultDirectory is handed the path of a file, as in NewFromTemplate, so a
            // placeholder name is put behind the chosen directory.
            app_.SetDefaultDirectory(ProjectPath(dir, "x"));
        }
        return;
    }
    case IDC_HELP: app_.ui.Help("TAV2.HLP", zel::HELP_CONTEXT, 12, ""); return;
    case IDOK: {
        // Every return before end() leaves the dialog open for another try. The public fields are
        // written only after all checks have passed, so a refused OK doesn't change what the
        // caller reads.
        std::string n = text(IDC_NAME), dir = text(IDC_DIRECTORY);
        if (n.empty()) {
            app_.ui.MessageBox("Please enter the name for the new project.", kAppName, MB_OK | MB_ICONEXCLAMATION);
            focus_ = IDC_NAME;
            return;
        }
        // A slash in the name would place the project outside the directory shown in the other
        // field.
        if (n.find('/') != std::string::npos) {
            app_.ui.MessageBox("Please enter the name for the new project.", kAppName, MB_OK | MB_ICONEXCLAMATION);
            focus_ = IDC_NAME;
            return;
        }
        if (dir.empty()) {
            app_.ui.MessageBox("Please choose a directory for the new project.", kAppName, MB_OK | MB_ICONEXCLAMATION);
            focus_ = IDC_DIRECTORY;
            return;
        }
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (app_.ui.MessageBox("The directory " + dir + " does not exist. Would you like it to be created ?",
                                   kAppName, MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            // The directory is examined again after its creation, so the code below runs only when
            // a directory is really there.
            if (kiv_mkdirs(dir.c_str()) != 0 || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                app_.ui.MessageBox("Access error - Unable to create directory " + dir, kAppName,
                                   MB_OK | MB_ICONEXCLAMATION);
                return;
            }
        }
        std::string path = ProjectPath(dir, n);
        // Bit 0x1 of the option word turns the overwrite question off. The test comes before the
        // message box, so with the bit set no question appears.
        if (access(path.c_str(), F_OK) == 0 && !(app_.option_word & 0x1) &&
            app_.ui.MessageBox("File: " + path + " already exists.\n Press OK to overwrite.", "File Exists",
                               MB_OKCANCEL | MB_ICONSTOP) != IDOK)
            return;
        // ProjectPath can be called again with these two values to get the path that was just
        // checked, which is what NewFromTemplate does.
        name = n;
        directory = dir;
        type = text(IDC_TYPE);
        end(IDOK);
        return;
    }
    }
    DialogModel::OnButton(id);
}

// --- the document ------------------------------------------------------------

CKIVProjectDoc::~CKIVProjectDoc() {
    // After OnCloseDocument both project and parent are null, so the release and the unlinking
    // here only take effect for a document destroyed without it.
    free_project(project);
    // However it closes, the document leaves its parent's map.
    CTAVApp *a = app();
    // parent is a bare pointer and its document may already be gone, so the application is asked
    // whether it is still open before it is used.
    if (parent && a && a->IsProjectOpen(parent)) parent->UnlinkDocument(*this);
    if (a && a->tool_menus) a->tool_menus->ForgetDocument(*this);
}

void CKIVProjectDoc::RegisterHooks() {
    // The hooks belong to one kiv_project and carry this document as their user pointer. Whoever
    // puts another project into the document must call RegisterHooks again, or edits would no
    // longer set modified. The lambdas capture nothing because the engine takes plain function
    // pointers.
    kiv_set_modified_hook(
        project, [](void *user, kiv_project *) { static_cast<CKIVProjectDoc *>(user)->modified = true; }, this);
    kiv_set_file_removed_hook(
        project, [](void *user, kiv_entry *file) { static_cast<CKIVProjectDoc *>(user)->UnlinkFileDocument(file); },
        this);
}

bool CKIVProjectDoc::LoadProject() {
    // Overwrites project without releasing the one before it, so the caller must have put that
    // aside, as OnOpenDocument does. On failure project isn't touched and the user has already
    // seen the reason.
    kiv_project *p = nullptr;
    int r = kiv_open(project_path.c_str(), 0, &p, nullptr);
    if (r != 0 || !p) {
        free_project(p);
        if (CTAVApp *a = app()) a->ui.MessageBox(OpenResultText(r), kAppName, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    project = p;
    RegisterHooks();
    return true;
}

bool CKIVProjectDoc::OnOpenDocument(const std::string &p) {
    // The old project is set aside and not freed at once, because the new file may turn out
    // unreadable.
    kiv_project *old = project;
    project = nullptr;
    project_path = p;
    if (!LoadProject()) {
        project = old;  // a failed reload keeps the project it had
        return false;
    }
    // From here on pointers to entries of the old project are dead. A caller with open views must
    // refresh them with hint 1, as ReloadIfChangedOnDisk does.
    free_project(old);
    path = p;
    RecordFileTime();
    modified = false;
    return true;
}

bool CKIVProjectDoc::SaveProject(const std::string *p, int level) {
    // A document without a project has nothing to write, and that counts as success so that it
    // doesn't hold up the caller.
    if (!project) return true;
    int r = kiv_save(project, p ? p->c_str() : nullptr, level, nullptr);
    if (r != 0) {
        if (CTAVApp *a = app()) a->ui.MessageBox(SaveResultText(r), kAppName, MB_OK | MB_ICONEXCLAMATION);
        // A failed save marks the document modified even if it wasn't before, so closing it asks
        // again.
        modified = true;
        return false;
    }
    // The path changes before the time is recorded, because RecordFileTime reads path. Without the
    // new time, the document's own save would later look like a change made by another program.
    if (p) path = *p;
    RecordFileTime();
    modified = false;
    return true;
}

void CKIVProjectDoc::RecordFileTime() { recorded_time = FileModificationTime(path); }

bool CKIVProjectDoc::ProjectFileChangedOnDisk() const {
    if (path.empty()) return false;
    FileTime now = FileModificationTime(path);
    // A file that has vanished is not reported as changed, so the project in memory stays and no
    // reload is tried on a missing file.
    return now.valid && !(now == recorded_time);
}

void CKIVProjectDoc::ReloadIfChangedOnDisk() {
    if (!ProjectFileChangedOnDisk()) return;
    // The reload replaces the project in memory and clears modified without a question, so edits
    // worth keeping must be saved before this call.
    if (OnOpenDocument(path)) UpdateAllViews(1);
}

void CKIVProjectDoc::UpdateAllViews(int hint, CView *sender) {
    // Counted even when there is no application and no view is told.
    ++updates;
    CTAVApp *a = app();
    if (!a) return;
    // The views are gathered before the first OnUpdate runs, so a handler that changes the list of
    // frames can't upset the loop over it. A project frame can give two views, its tree and its
    // log. The sender is left out, since it made the change. In this document hint 1 goes with a
    // replaced project and hint 0 with an edit inside it.
    std::vector<CView *> views;
    for (auto &f : a->main_frame.children)
        if (f->document == this) {
            if (f->view && f->view.get() != sender) views.push_back(f->view.get());
            if (auto *p = dynamic_cast<CProjectMDIChildWnd *>(f.get()); p && p->log_view && p->log_view.get() != sender)
                views.push_back(p->log_view.get());
        }
    for (CView *v : views) v->OnUpdate(sender, hint);
}

std::string CKIVProjectDoc::GetProjectTitle() const {
    const char *t = project ? kiv_title(project) : nullptr;
    return t ? t : "New Project";
}

kiv_entry *CKIVProjectDoc::GetDefaultVariant() const {
    if (!project) return nullptr;
    // The variant chosen in the parent is an entry of another project, so it is matched by name,
    // ignoring letter case, and never by pointer. If none matches, the first variant is taken,
    // which is null in a project without variants.
    kiv_iter it;
    if (parent && variant_in_parent)
        for (kiv_entry *v = kiv_first(project, KIV_VARIANT, &it); v; v = kiv_next(&it))
            if (strcasecmp(kiv_name(v), kiv_name(variant_in_parent)) == 0) return v;
    return kiv_first(project, KIV_VARIANT, &it);
}

bool CKIVProjectDoc::NewFromTemplate() {
    CTAVApp *a = app();
    if (!a) return false;
    std::string folder = a->main_frame.template_path;
    // Writes the new project file and sets path and title, but leaves project alone; OnNewDocument
    // opens the file afterwards. The templates collected here are owned by this method, so every
    // way out has to release them.
    std::vector<CTemplateInfo> offered = CollectTemplates(folder);
    if (offered.empty()) {
        a->ui.MessageBox("Failed to create the new project.\nNo project templates found in\n" + folder, kAppName,
                         MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    CNewProjectDlg dlg(*a, offered, title);
    if (a->ui.RunDialog(dlg) != IDOK || dlg.name.empty()) {
        FreeTemplates(offered);
        return false;
    }
    kiv_project *chosen = nullptr;
    for (CTemplateInfo &t : offered)
        if (t.title == dlg.type) chosen = t.project;  // the last of repeated titles
    // All projects except the chosen one are released. With no match chosen is null, so all of
    // them go and the early return below leaks nothing.
    for (CTemplateInfo &t : offered)
        if (t.project != chosen) free_project(t.project);
    offered.clear();
    if (!chosen) return false;
    std::string new_path = CNewProjectDlg::ProjectPath(dlg.directory, dlg.name);
    a->SetDefaultDirectory(new_path);
    int r = kiv_save(chosen, new_path.c_str(), KIV_SAVE_FULL, nullptr);
    // Released before the result is tested, so a failed save frees it too.
    free_project(chosen);  // the open below reads the new file
    if (r != 0) {
        a->ui.MessageBox(SaveResultText(r), kAppName, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    path = new_path;
    title = new_path;
    return true;
}

bool CKIVProjectDoc::OnNewDocument() {
    if (!NewFromTemplate()) return false;
    std::string p = path;
    if (!OnOpenDocument(p)) return false;
    // Only a project that was created and also opened again gets into the list of recent files.
    if (CTAVApp *a = app()) a->AddToRecentFileList(p);
    return true;
}

bool CKIVProjectDoc::DoSaveAs(int level) {
    CTAVApp *a = app();
    if (!a) return false;
    // Only the first of several extensions is used: from ".kiv;.abc" this takes ".kiv".
    std::string ext = tmpl ? tmpl->strings.filterExt.substr(0, tmpl->strings.filterExt.find(';')) : ".kiv";
    std::string proposed = path;
    if (proposed.empty()) {
        proposed = title + ext;
        a->ResolveDefaultDirectory(proposed);
    }
    FileChoice choice;
    choice.open = false;
    if (level == KIV_SAVE_TEMPLATE) choice.caption = "Save As Template";
    choice.file_name = proposed;
    choice.filters.push_back({tmpl ? tmpl->strings.filterName : "TAV Project (*.kiv)", "*" + ext});
    choice.filters.push_back({"All Files (*.*) ", "*.*"});
    // The dialog gets the extension without its dot, "kiv" for ".kiv". The test for empty is
    // needed because substr(1) throws on an empty string.
    choice.default_ext = ext.empty() ? ext : ext.substr(1);
    std::optional<std::string> chosen = a->ui.ChooseFile(choice);
    if (!chosen) return false;
    // If another document answers for the chosen name the save is refused, since two documents
    // would then write the same file. Getting this same document back is allowed.
    if (*chosen != proposed) {
        CDocument *other = a->OpenOrActivateDocument(*chosen, true);
        if (other && other != this) {
            a->ui.MessageBox("File " + *chosen + ": is already open for editing, please choose another name", kAppName,
                             MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    // A failed save leaves the chosen file as it was: the engine writes a
    // temporary file and renames it.
    auto *view = dynamic_cast<CKIVProjectView *>(tree);
    std::string old_path = path;
    if (view && *chosen != old_path) view->UnwatchProjectFile(old_path);
    if (!SaveProject(&*chosen, level)) {
        if (view) view->UpdateFrameTitle();
        return false;
    }
    // SaveProject has already put the chosen name into path, and the frame title is rebuilt after
    // both are set.
    this->title = path;
    if (view) view->UpdateFrameTitle();
    // SaveProject has just recorded the file's time, so this normally does nothing. It reloads
    // only if the file was written again in between.
    ReloadIfChangedOnDisk();
    return true;
}

bool CKIVProjectDoc::DoFileSave() {
    if (path.empty()) return DoSaveAs(KIV_SAVE_FULL);
    std::string p = path;
    return OnSaveDocument(p);
}

bool CKIVProjectDoc::SaveModified() {
    // False means that the caller must not go on closing: the user cancelled, or the save failed
    // or was itself cancelled. Answering No returns true and leaves modified set.
    if (!modified) return true;
    CTAVApp *a = app();
    if (!a) return true;
    // Bit 0x8 of the option word saves without asking.
    if (a->option_word & 0x8) return DoFileSave();
    std::string name = path.empty() ? title : path;
    int answer = a->ui.MessageBox("Save changes to " + name + "?", kAppName, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDCANCEL) return false;
    if (answer == IDYES) return DoFileSave();
    return true;
}

std::string CKIVProjectDoc::KeepUnsaved(const std::string &target) {
    // Writes a copy of the project and returns an empty text on success, else the reason. Having
    // no project counts as success. Neither path nor modified changes, so the document still
    // counts as unsaved afterwards.
    if (!project) return "";
    // Written through a stream: the project keeps its own name.
    file_save save(target, kiv_temporary_name(target));
    FILE *f = save.open();
    if (!f) return std::strerror(errno);
    std::string problem;
    // commit is reached only after the whole project has been written to the stream without an
    // error.
    if (kiv_save(project, nullptr, KIV_SAVE_FULL, f, &problem) != KIV_OK) return problem.empty() ? "not written" : problem;
    if (int err = save.commit()) return std::strerror(err);
    return "";
}

bool CKIVProjectDoc::RestoreKept(const std::string &kept) {
    FILE *f = open_regular_file(kept.c_str());
    if (!f) return false;
    kiv_project *p = nullptr;
    // The contents come from the stream while the name passed is the document's own path, so later
    // saves go to the project file and not to the kept copy.
    int r = kiv_open(path.c_str(), 0, &p, f);
    std::fclose(f);
    if (r != KIV_OK || !p) {
        free_project(p);
        return false;
    }
    // The current project is given up only now that the kept one has been read; every failure
    // above leaves it in place.
    free_project(project);
    project = p;
    RegisterHooks();
    // The restored contents were never saved under the document's path, so the user must be asked
    // about them on closing.
    modified = true;
    UpdateAllViews(1);
    return true;
}

void CKIVProjectDoc::OnCloseDocument() {
    if (auto *view = dynamic_cast<CKIVProjectView *>(tree)) view->UnwatchProjectFile(path);
    // project is null before the linked documents close, so methods of this document that are
    // reached meanwhile and test project return early.
    free_project(project);
    project = nullptr;
    CloseLinkedDocuments();
    CTAVApp *a = app();
    // The parent drops its link before the pointer to it is cleared. The two entries below belong
    // to the parent's project and mean nothing without it.
    if (parent && a && a->IsProjectOpen(parent)) parent->UnlinkDocument(*this);
    parent = nullptr;
    entry_in_parent = variant_in_parent = nullptr;
    if (a) a->ui.SetStatusText("");
}

void CKIVProjectDoc::CloseLinkedDocuments() {
    CTAVApp *a = app();
    // The pointers are copied and both maps emptied first, because closing a document can call
    // UnlinkDocument, which would erase from a map while it is being walked.
    std::vector<CDocument *> docs;
    for (auto &[k, d] : links) docs.push_back(d);
    links.clear();
    file_links.clear();
    for (CDocument *d : docs) {
        // A linked document may have been destroyed already, so its pointer is only compared with
        // the open documents and not followed until it is found among them.
        bool open = false;
        if (a)
            for (auto &t : a->templates)
                for (auto &x : t->documents) open = open || x.get() == d;
        if (!open) continue;
        // The answer isn't used: the project is already released at this point, so the linked
        // document closes even if the user cancels.
        d->SaveModified();
        if (auto *sub = dynamic_cast<CKIVProjectDoc *>(d)) {
            // Without a parent, the subproject's own closing doesn't come back here to unlink
            // itself. It closes its own linked documents in turn, so nested projects close from
            // the outside in.
            sub->parent = nullptr;
            sub->OnCloseDocument();
        }
        a->CloseDocument(*d);
    }
}

void CKIVProjectDoc::LinkDocument(CDocument &doc, kiv_entry *file, kiv_entry *variant) {
    // A project becomes a child with this one as its parent. A text or outside-editor document
    // gets an entry in file_links and is told its project. Other kinds are not linked, and neither
    // is the document to itself.
    if (&doc == this) return;
    if (auto *sub = dynamic_cast<CKIVProjectDoc *>(&doc)) sub->SetParentProject(this, file, variant);
    else if (doc.IsTextDocument() || doc.IsOutsideEditor()) {
        file_links[&doc] = {file, variant};
        doc.AttachToProject(this, file, variant);
    } else {
        return;
    }
    // A document leaves its old key.
    std::erase_if(links, [&](const auto &kv) { return kv.second == &doc; });
    // The key is made from the document's present path, so linking again after a save under a new
    // name moves the link. A key already in use now leads to this document.
    links[LinkKey(doc.path)] = &doc;
}

void CKIVProjectDoc::UnlinkDocument(CDocument &doc) {
    // The search goes by pointer and not by key, since the document's path may have changed since
    // it was linked.
    std::erase_if(links, [&](const auto &kv) { return kv.second == &doc; });
    file_links.erase(&doc);
}

void CKIVProjectDoc::UnlinkFileDocument(kiv_entry *file) {
    // The engine calls this through the hook set in RegisterHooks when a file entry is removed.
    // The document stays open and linked, but its pointers to the entry and the variant are
    // cleared so that nobody follows them later. The text and editor documents are searched first,
    // and the first match ends the search.
    for (auto &[doc, link] : file_links)
        if (link.file == file) {
            link = {};
            return;
        }
    for (auto &[k, d] : links)
        if (auto *sub = dynamic_cast<CKIVProjectDoc *>(d); sub && sub->entry_in_parent == file) {
            sub->entry_in_parent = sub->variant_in_parent = nullptr;
            return;
        }
}

void CKIVProjectDoc::SetParentProject(CKIVProjectDoc *p, kiv_entry *entry, kiv_entry *variant) {
    CTAVApp *a = app();
    // A document has one parent at a time, so moving it to another project first removes it from
    // the old one's maps.
    if (parent && parent != p && a && a->IsProjectOpen(parent)) parent->UnlinkDocument(*this);
    parent = p;
    // Without a given entry the parent is searched for this document's path. If nothing is found
    // there, the variant is dropped as well, because a variant is kept only together with an
    // entry. A null variant otherwise leaves the earlier one in place.
    entry_in_parent = entry ? entry : (p ? p->FindFileEntry(path) : nullptr);
    if (variant) variant_in_parent = variant;
    if (!entry_in_parent) variant_in_parent = nullptr;
    if (auto *view = dynamic_cast<CKIVProjectView *>(tree)) view->UpdateFrameTitle();
}

std::string CKIVProjectDoc::WorkspaceOwner() const {
    CTAVApp *a = app();
    if (!parent || !a || !a->IsProjectOpen(parent)) return "";
    // The text is the parent's path, followed by a newline and the variant's name if one is set.
    // The variant is stored by name because entry pointers don't outlive the project;
    // LinkWorkspaceFile turns such a name back into an entry.
    std::string owner = parent->path;
    if (variant_in_parent) owner += std::string("\n") + kiv_name(variant_in_parent);
    return owner;
}

bool CKIVProjectDoc::LinkWorkspaceFile(CDocument &doc, const std::string &variant) {
    if (!project) return false;
    kiv_entry *v = variant.empty() ? nullptr : kiv_find(project, variant.c_str(), KIV_VARIANT);
    // A variant that was named but no longer exists refuses the link, whereas an empty name is a
    // valid link without a variant.
    if (!variant.empty() && !v) return false;
    LinkDocument(doc, FindFileEntry(doc.path), v);
    return true;
}

CDocument *CKIVProjectDoc::OpenLinkedFile(const std::string &p, kiv_entry *file, kiv_entry *variant) {
    CTAVApp *a = app();
    if (!project || !a) return nullptr;
    std::string full = p;
    struct stat st;
    // The path is used as it stands only if it exists and is already the full path. A relative
    // name that happens to exist in the current directory still gets the project's root in front
    // of it.
    if (!(stat(p.c_str(), &st) == 0 && FullPath(p) == p)) {
        // Relative names are taken from the root of their file entry.
        kiv_entry *e = kiv_find(project, p.c_str(), KIV_FILE);
        const char *root = kiv_root_dir(project, e);
        // The root is joined without adding a slash, here as in GetFullPath and AddFiles, so it
        // has to end in one.
        full = std::string(root ? root : "") + p;
    }
    if (stat(full.c_str(), &st) != 0) return nullptr;
    CDocument *doc = a->OpenDocumentFile(full);
    if (doc) LinkDocument(*doc, file, variant);
    return doc;
}

std::string CKIVProjectDoc::GetFullPath(kiv_entry *file) const {
    // Needs a project and a file entry, as neither is tested. The engine's path is preferred; when
    // it gives none, the root and the entry's name are joined.
    char buffer[KIV_PATH_MAX];
    const char *p = kiv_file_path(project, nullptr, file, buffer, sizeof buffer);
    if (p && *p) return p;
    const char *root = kiv_root_dir(project, file);
    return std::string(root ? root : "") + kiv_name(file);
}

kiv_entry *CKIVProjectDoc::FindFileEntry(const std::string &p) const {
    if (!project) return nullptr;
    // The name as stored is tried first. Only if that fails are the full paths of all files
    // compared, which finds an entry stored with a relative name but costs a path lookup for each
    // file.
    if (kiv_entry *e = kiv_find(project, p.c_str(), KIV_FILE)) return e;
    kiv_iter it;
    for (kiv_entry *f = kiv_first(project, KIV_FILE, &it); f; f = kiv_next(&it))
        if (ComparePaths(GetFullPath(f), p)) return f;
    return nullptr;
}

void CKIVProjectDoc::AddVariantLike(uint32_t variants, const std::string &name) {
    // variants is a set of bits, one or more for the variants that the new one is based on.
    kiv_variant(project, variants, name.c_str());
    UpdateAllViews(0);
}

int CKIVProjectDoc::AssignPartition(kiv_entry *file, kiv_entry *partition) {
    int r = kiv_assign_partition(project, file, partition);
    // Nothing changed after a failure, so the views are left alone. A caller that assigns many
    // files can use the engine directly and refresh once, as AddFiles does.
    if (r == 0) UpdateAllViews(0);
    return r;
}

bool CKIVProjectDoc::UnassignFile(kiv_entry *file, kiv_entry *partition, bool update) {
    bool ok = kiv_unassign_file(project, file, partition) == 0;
    // update is false for callers that handle several entries and refresh once at the end. If set,
    // the views are refreshed whether or not the engine succeeded.
    if (update) UpdateAllViews(0);
    return ok;
}

bool CKIVProjectDoc::DeleteEntry(kiv_entry *entry, bool update) {
    bool ok = kiv_delete(project, entry) == 0;
    if (update) UpdateAllViews(0);
    return ok;
}

std::string CKIVProjectDoc::AddFilesTitle() const {
    kiv_entry *part = tree ? tree->GetSelectedPartition() : nullptr;
    return std::string("Add Files to ") + (part ? kiv_name(part) : "Project");
}

FileChoice CKIVProjectDoc::PromptForFiles() const {
    FileChoice choice;
    choice.open = true;
    choice.multiple = true;
    choice.caption = AddFilesTitle();
    std::vector<std::pair<std::string, std::vector<std::string>>> texts;  // partition -> input texts
    // Finds the texts of a partition or starts an empty list for it. The reference points into a
    // vector that can grow, so it must not be kept past the next call.
    auto list_of = [&](const std::string &name) -> std::vector<std::string> & {
        for (auto &[n, l] : texts)
            if (n == name) return l;
        texts.push_back({name, {}});
        return texts.back().second;
    };
    kiv_iter it;
    if (project)
        for (kiv_entry *pat = kiv_first(project, KIV_PATTERN, &it); pat; pat = kiv_next(&it)) {
            // The pattern is opened for editing only to read its input parts. The parts belong to
            // the edit, so their names and values are copied before it is ended, and each edit
            // begun here has to be ended.
            kiv_pattern_edit *edit = kiv_pattern_begin_edit(project, pat);
            if (!edit) continue;
            kiv_iter pi;
            for (kiv_entry *part = kiv_part_first(edit, KIV_INPUT_PART, &pi); part; part = kiv_next(&pi)) {
                std::vector<std::string> &l = list_of(kiv_name(part));
                // A part without a value is stored as an empty text, and a text that several
                // patterns share is listed once for its partition.
                std::string v = kiv_value(part) ? kiv_value(part) : "";
                if (std::find(l.begin(), l.end(), v) == l.end()) l.push_back(v);
            }
            kiv_pattern_end_edit(edit, nullptr, 0);
        }
    // Makes one filter for a partition: the texts "<base>.c" and "<base>.cpp" of a partition
    // Source become "Source (*.c, *.cpp)" with the pattern "*.c;*.cpp". Returns false when the
    // partition has no input texts.
    auto entry_for = [&](const std::string &partition) {
        for (auto &[n, l] : texts)
            if (n == partition && !l.empty()) {
                std::string shown, pattern;
                for (const std::string &t : l) {
                    std::string w = InputWildcards(t);
                    shown += (shown.empty() ? "" : ", ") + w;
                    pattern += (pattern.empty() ? "" : ";") + w;
                }
                choice.filters.push_back({partition + " (" + shown + ")", pattern});
                return true;
            }
        return false;
    };
    kiv_entry *selected = tree ? tree->GetSelectedPartition() : nullptr;
    bool made = selected && entry_for(kiv_name(selected));
    // Without a filter for the selected partition, every partition gets its own. entry_for stands
    // before made in the condition, as the other way round the first success would skip the
    // remaining partitions.
    if (!made && project)
        for (kiv_entry *p = kiv_first(project, KIV_PARTITION, &it); p; p = kiv_next(&it))
            made = entry_for(kiv_name(p)) || made;
    // The general filters of the document templates are left out when a partition is selected and
    // a filter was made, so that the list stays with the project's own file types.
    if (!selected || !made)
        if (CTAVApp *a = app())
            for (int id : {4, 5, 16, 9, 10, 18})
                if (CDocTemplate *t = a->Template(id))
                    AppendFilterEntry(choice, t->strings.filterName, t->strings.filterExt, nullptr);
    choice.filters.push_back({"All Files (*.*)", "*.*"});
    return choice;
}

void CKIVProjectDoc::OnAddFiles() {
    CTAVApp *a = app();
    if (!a || !project) return;
    FileChoice choice = PromptForFiles();
    // The dialog starts in the project's root the first time and later in the folder of the last
    // file chosen.
    if (add_files_directory.empty()) {
        const char *root = kiv_root_dir(project, nullptr);
        add_files_directory = root ? root : "";
    }
    choice.directory = add_files_directory;
    std::optional<std::string> chosen = a->ui.ChooseFile(choice);
    if (!chosen || chosen->empty()) return;
    // Several files come back joined by ">".
    std::string result;
    for (const std::string &piece : SplitNames(*chosen)) {
        std::string one = GetLongFileName(piece);
        if (one.empty()) continue;
        result += one + ">";
        // Cut behind the last slash: "/a/b/c.c" gives "/a/b/". A name without a slash gives an
        // empty text, so the next call starts from the project's root again.
        add_files_directory = one.substr(0, one.rfind('/') + 1);
    }
    if (!result.empty() && tree) AddFiles(result, tree->GetSelectedPartition());
}

void CKIVProjectDoc::AddFiles(const std::string &names, kiv_entry *partition) {
    CTAVApp *a = app();
    if (!project) return;
    // The two lists hold only the failures of this call. They are kept as members but start empty
    // each time.
    no_match.clear();
    multi_match.clear();
    bool pending_update = false;
    for (std::string p : SplitNames(names)) {
        // SplitNames returns no empty names, so there is a first character to look at.
        if (p[0] != '/') p = std::string(kiv_root_dir(project, nullptr) ? kiv_root_dir(project, nullptr) : "") + p;
        kiv_entry *file = kiv_add_file(project, add_variants, p.c_str());
        if (!file) continue;
        int r;
        // As long as no file has failed to match, each success refreshes the views at once. After
        // the first such failure the refreshes are held back and made up for by a single one after
        // the loop.
        if (no_match.empty()) {
            r = AssignPartition(file, partition);
        } else {
            r = kiv_assign_partition(project, file, partition);
            pending_update = pending_update || r == 0;
        }
        if (r == 0) {
            // The file is seen where it went, not at some later refresh.
            if (tree) tree->ShowFile(file);
            // Bit 0x20 of the option word keeps the partition selected after an add. The partition
            // argument was read by the caller before the loop, so clearing the selection doesn't
            // redirect the remaining files.
            if (tree && !(a && (a->option_word & 0x20))) tree->ClearPartitionSelection();
            // A file that is already open in a window is linked right away, so it belongs to the
            // project without being reopened.
            if (a)
                if (CDocument *open = a->OpenOrActivateDocument(p, true))
                    LinkDocument(*open, file, tree ? tree->GetCurrentVariant() : nullptr);
        } else if (r == KIV_ERR_AMBIGUOUS) {
            join_once(multi_match, p);
        } else if (r == KIV_ERR_NO_MATCH) {
            join_once(no_match, p);
        }
    }
    if (pending_update) UpdateAllViews(0);
    if (!a) return;
    if (!no_match.empty()) {
        std::string text;
        for (const std::string &n : no_match) text += n + ">";
        CUnableToAddDlg dlg(*a);
        dlg.SetFileList(text);
        a->ui.RunDialog(dlg);
    }
    if (!multi_match.empty()) {
        // Modeless: the user picks the partition in the tree meanwhile.
        if (!a->multi_match_dlg || a->multi_match_dlg->ended()) a->multi_match_dlg = std::make_unique<CMultiMatchDlg>(*a);
        // A dialog that is still open is reused, so the paths of several adds gather in it until
        // the user has dealt with them.
        a->multi_match_dlg->AddPaths(multi_match);
        a->ui.ShowDialog(*a->multi_match_dlg);
    }
}

std::vector<std::string> CKIVProjectDoc::VariantNames() const {
    std::vector<std::string> names;
    kiv_iter it;
    if (project)
        for (kiv_entry *v = kiv_first(project, KIV_VARIANT, &it); v; v = kiv_next(&it)) names.push_back(kiv_name(v));
    return names;
}

void CKIVProjectDoc::OnAddVariant() {
    CTAVApp *a = app();
    if (!a || !project) return;
    CAddVariantDlg dlg(*a, VariantNames());
    if (a->ui.RunDialog(dlg) != IDOK) return;
    // The bits of all chosen variants are combined: 0x1 and 0x4 give 0x5. Names that are no longer
    // found add nothing, and without a choice the set is zero.
    uint32_t bits = 0;
    for (const std::string &name : SplitNames(dlg.chosen))
        if (kiv_entry *v = kiv_find(project, name.c_str(), KIV_VARIANT)) bits |= kiv_entry_variants(v);
    AddVariantLike(bits, dlg.new_name);
}

int CKIVProjectDoc::GetSelectionLevel(kiv_entry **entry) const {
    *entry = nullptr;
    if (!tree) return 1;
    // The innermost selection wins: file, then partition, then variant, then the project as level
    // 1. A file entry with an empty name is passed over. The comma expression stores the entry and
    // returns the number; the numbers are those that CProjectVariablesDlg::Setup expects.
    if (kiv_entry *f = tree->GetSelectedFile(); f && *kiv_name(f)) return *entry = f, 4;
    if (kiv_entry *p = tree->GetSelectedPartition()) return *entry = p, 3;
    if (kiv_entry *v = tree->GetSelectedVariant()) return *entry = v, 2;
    return 1;
}

std::string CKIVProjectDoc::GetSelectionScopeName() const {
    kiv_entry *e;
    switch (GetSelectionLevel(&e)) {
    case 4: {
        std::string n = kiv_name(e);
        // Only the file name is shown, "a.c" for "src/a.c". Without a slash rfind gives npos,
        // which plus one is zero, so the whole name is kept.
        return n.substr(n.rfind('/') + 1);
    }
    case 3: return kiv_name(e);
    case 2: return std::string("\"") + kiv_name(e) + "\"";
    default: return path.substr(path.rfind('/') + 1);
    }
}

std::string CKIVProjectDoc::GetBuildVariantsText() const {
    if (!tree || !project) return "";
    // With variants selected their names are replaced by fixed words, which keeps the menu text
    // short.
    if (!tree->GetSelectedVariantNames().empty()) return "selected variants";
    kiv_entry *v = tree->GetCurrentVariant();
    return v ? kiv_name(v) : "";
}

int CKIVProjectDoc::HasBuildableFiles() const {
    kiv_iter it;
    kiv_entry *first = project ? kiv_first(project, KIV_FILE, &it) : nullptr;
    if (!first) return 0;
    // A lone entry named "debug_target" doesn't count as a file to build, but as soon as there is
    // a second entry the answer is 1 whatever the names are.
    return kiv_next(&it) || strcmp(kiv_name(first), "debug_target") != 0;
}

std::string CKIVProjectDoc::ProjectFileName() const { return GetFileNameAndExt(path); }

// A build started from another project counts too, so only one runs at a time across the
// application.
bool CKIVProjectDoc::Building() const { return build_running || (app() && app()->build_in_progress); }

std::unique_ptr<CView> CKIVProjectDoc::CreateView() { return std::make_unique<CKIVProjectView>(*this); }

std::unique_ptr<CChildFrame> CKIVProjectDoc::CreateFrame() {
    return std::make_unique<CProjectMDIChildWnd>(*this, CreateView());
}

void CKIVProjectDoc::OnEditPaths() {
    CTAVApp *a = app();
    if (!a || !project) return;
    CEditPathsDlg dlg(*a, *this);
    a->ui.RunDialog(dlg);
}

void CKIVProjectDoc::OnEditVariables() {
    CTAVApp *a = app();
    if (!a || !project) return;
    kiv_entry *entry;
    int level = GetSelectionLevel(&entry);
    CProjectVariablesDlg dlg(*a);
    // The entry is passed on only for a file. For a partition or a variant the dialog gets the
    // level alone and takes the entry from the tree.
    dlg.Setup("Edit Variables for " + GetSelectionScopeName(), level, level == 4 ? entry : nullptr, this);
    a->ui.RunDialog(dlg);
    // The dialog's result isn't looked at; the views are refreshed however it was closed.
    UpdateAllViews(0);
}

void CKIVProjectDoc::OnBuildLog() {
    CTAVApp *a = app();
    // The log is shown or hidden in the active window, whichever document that belongs to.
    auto *frame = a ? dynamic_cast<CProjectMDIChildWnd *>(a->main_frame.ActiveChild()) : nullptr;
    if (!frame) return;
    if (frame->IsBuildLogShown()) frame->HideBuildLog();
    else frame->ShowBuildLog();
}

bool CKIVProjectDoc::OnUpdate(CmdUI &ui) {
    CTAVApp *a = app();
    // Commands that need the engine are offered only when this holds. It is tested first in the
    // conditions below, so the engine isn't asked without a project or during a build.
    const bool idle = project && !Building();
    // The key is set off by a tab, and a command without a key gets no tab.
    auto accelerator = [&] {
        std::string key = GetAcceleratorText(ui.id, Accelerators());
        return key.empty() ? key : "\t" + key;
    };
    auto project_text = [&](const char *verb) {
        ui.text = verb + ProjectFileName() + " \"" + GetBuildVariantsText() + "\"" + accelerator();
    };
    switch (ui.id) {
    // Save follows the main frame's rule; these are always there.
    case ID_FILE_SAVE_AS:
    case ID_FILE_SAVE_TEMPLATE:
    case ID_FILE_CLOSE: ui.Enable(true); return true;
    case ID_BUILD:
    case ID_FORCE_BUILD:
        project_text(ui.id == ID_BUILD ? "&Build " : "&Force Build ");
        ui.enabled = idle && HasBuildableFiles();
        return true;
    case ID_BUILD_VARIANTS: ui.enabled = idle && HasBuildableFiles(); return true;
    case ID_PROJECT_BUILD_STEP: {
        // The tool menu is rebuilt each time this item is updated, and is told whether a build is
        // running.
        if (a) a->tool_menus->BuildProjectToolMenu(this, !Building());
        if (!tree) return true;
        if (Building()) {
            // No engine call while a build runs.
            ui.enabled = false;
            return true;
        }
        kiv_entry *file = tree->GetSelectedFile();
        kiv_entry *tool = file ? kiv_file_tool(file) : nullptr;
        if (!tool) {
            ui.enabled = false;
            return true;
        }
        kiv_entry *variant = tree->GetSelectedFileVariant();
        ui.text = std::string(kiv_name(tool)) + " " + GetFileNameAndExt(kiv_name(file)) + " \"" +
                  (variant ? kiv_name(variant) : "") + "\" " + accelerator();
        ui.enabled = idle && HasBuildableFiles();
        return true;
    }
    case ID_EXECUTE:
    case ID_DEBUG:
        project_text(ui.id == ID_EXECUTE ? "E&xecute " : "&Debug ");
        // Execute and Debug depend on the target of that name being present in the project, not on
        // the number of files.
        ui.enabled = idle && kiv_find_target(project, ui.id == ID_EXECUTE ? "execute_target" : "debug_target");
        return true;
    case ID_STOP_BUILD: ui.enabled = Building(); return true;
    case ID_PROJECT_ADD_FILES: {
        kiv_entry *part = tree ? tree->GetSelectedPartition() : nullptr;
        ui.text = std::string("Add &Files to ") + (part ? kiv_name(part) : "Project") + "..." + accelerator();
        ui.enabled = idle;
        return true;
    }
    case ID_EDIT_VARIABLES:
        ui.text = "Edit V&ariables for " + GetSelectionScopeName() + "...";
        ui.enabled = idle;
        return true;
    case ID_PROJECT_ADD_VARIANT:
    case ID_EDIT_TEMPLATE:
    case ID_EDIT_PATHS: ui.enabled = idle; return true;
    case ID_NEXT_ERROR:
    case ID_PREV_ERROR: ui.enabled = error_navigation != 0; return true;
    case ID_VIEW_BUILD_LOG:
        // When the active window isn't a project frame, the item's state is left as it was.
        if (auto *frame = a ? dynamic_cast<CProjectMDIChildWnd *>(a->main_frame.ActiveChild()) : nullptr) {
            ui.enabled = true;
            ui.checked = frame->IsBuildLogShown();
        }
        return true;
    case ID_VIEW_VARIANTS: {
        kiv_iter it;
        ui.enabled = project && kiv_first(project, KIV_VARIANT, &it);
        if (auto *v = dynamic_cast<CKIVProjectView *>(tree)) ui.checked = v->GetShowVariants() != 0;
        return true;
    }
    case ID_VIEW_DEPENDENCIES:
        ui.enabled = true;
        if (auto *v = dynamic_cast<CKIVProjectView *>(tree)) ui.checked = v->GetShowDependencies() != 0;
        return true;
    }
    return CDocument::OnUpdate(ui);
}

bool CKIVProjectDoc::OnCommand(int id) {
    CTAVApp *a = app();
    switch (id) {
    case ID_FILE_SAVE: DoFileSave(); return true;
    case ID_FILE_SAVE_AS: DoSaveAs(KIV_SAVE_FULL); return true;
    case ID_FILE_SAVE_TEMPLATE: DoSaveAs(KIV_SAVE_TEMPLATE); return true;
    case ID_PROJECT_ADD_FILES: OnAddFiles(); return true;
    case ID_PROJECT_ADD_VARIANT: OnAddVariant(); return true;
    case ID_EDIT_PATHS: OnEditPaths(); return true;
    case ID_EDIT_VARIABLES: OnEditVariables(); return true;
    case ID_VIEW_BUILD_LOG: OnBuildLog(); return true;
    case ID_BUILD_VARIANTS:
        // The commands test for a running build themselves and don't rely on OnUpdate having
        // greyed them out. They return true even when nothing was done, because the command has
        // been dealt with.
        if (!Building()) OnBuildVariantsCommand();
        return true;
    case ID_BUILD:
        if (!Building()) BuildSelection(nullptr);
        return true;
    case ID_FORCE_BUILD:
        if (!Building()) ForceBuild(nullptr);
        return true;
    case ID_PROJECT_BUILD_STEP:
        if (!Building() && tree)
            if (kiv_entry *file = tree->GetSelectedFile())
                PerformBuildStep(GetFullPath(file), file, tree->GetSelectedFileVariant());
        return true;
    case ID_EXECUTE:
        if (!Building()) Execute(nullptr);
        return true;
    case ID_DEBUG:
        if (!Building()) Debug(nullptr);
        return true;
    case ID_STOP_BUILD:
        // Only this document's own build can be stopped from here, although OnUpdate enables the
        // command for a build of another project as well.
        if (build_running) StopBuild();
        return true;
    case ID_NEXT_ERROR: ShowMessageSource(2); return true;
    case ID_PREV_ERROR: ShowMessageSource(3); return true;
    case ID_EDIT_TEMPLATE:
        if (a && project && !Building()) {
            CTemplateEditorDlg dlg(*a, *this, a->main_frame.host ? a->main_frame.host->PatternEditors() : nullptr);
            a->ui.RunDialog(dlg);
        }
        return true;
    case ID_VIEW_VARIANTS:
        if (auto *v = dynamic_cast<CKIVProjectView *>(tree)) v->SetShowVariants(!v->GetShowVariants());
        return true;
    case ID_VIEW_DEPENDENCIES:
        if (auto *v = dynamic_cast<CKIVProjectView *>(tree)) v->SetShowDependencies(!v->GetShowDependencies());
        return true;
    case ID_FILE_CLOSE:
        // A cancelled question or a failed save leaves the document open, yet the command still
        // counts as handled.
        if (!SaveModified()) return true;
        OnCloseDocument();
        // This must stay the last step, since the application may destroy the document in it; no
        // member is used after this call.
        if (a) a->CloseDocument(*this);
        return true;
    }
    return CDocument::OnCommand(id);
}

CKIVProjectDoc *GetActiveProjectDoc(CTAVApp &app) {
    CChildFrame *f = app.main_frame.ActiveChild();
    if (!f || !f->document) return nullptr;
    auto *doc = dynamic_cast<CKIVProjectDoc *>(f->document);
    // The active window shows a project itself. Otherwise the open projects are searched for one
    // that has the active document in file_links, so project commands also work from the window of
    // a linked source file.
    if (doc) return doc;
    for (auto &t : app.templates)
        if (t->id == 15)
            for (auto &d : t->documents)
                if (auto *p = dynamic_cast<CKIVProjectDoc *>(d.get()); p && p->file_links.count(f->document)) return p;
    return nullptr;
}

}  // namespace zel::tav
