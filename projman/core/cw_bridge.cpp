/*
 * Hands files to an outside editor through a library loaded at run time, and mirrors that link in
 * a document and a small status window. Opening a document checks that the file can be read, then
 * asks the shared bridge for a handle; a nonzero handle means connected, and the views are
 * refreshed. Button presses in the form reach the view, which works on the document directly or,
 * for closing, queues the work until the button's handler has returned. The document also
 * remembers a project, and checks that it is still open before using it.
 */
#include "projman/core/cw_bridge.h"

#include <deque>
#include <fcntl.h>
#include <unistd.h>

#include "gui/core/helpers.h"
#include "platform/dynlib.h"
#include "projman/core/app.h"
#include "projman/core/build_log.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

using namespace gui;

namespace {

std::unique_ptr<CWRIDDE> &bridge_slot() {
    static std::unique_ptr<CWRIDDE> bridge;
    return bridge;
}

std::deque<std::function<void()>> &posted() {
    static std::deque<std::function<void()>> work;
    return work;
}

// Compares addresses and never dereferences doc, so it can be asked about a document that may
// already be destroyed.
bool is_open(CTAVApp &app, const CDocument *doc) {
    for (auto &t : app.templates)
        for (auto &d : t->documents)
            if (d.get() == doc) return true;
    return false;
}

// The status window's frame: shown as an icon, not activated, at first.
class TAVCWMDIChildWnd : public CChildFrame {
  public:
    using CChildFrame::CChildFrame;
    bool ShowsMinimisedFirst() const override { return true; }
};

}  // namespace

// --- the bridge ----------------------------------------------------------------

CWRIDDE::CWRIDDE(const char *name) {
    module_ = name ? dl_load(name) : nullptr;
    // Without a module the pointers keep their null initial values. Each wrapper below tests its
    // own pointer before calling, so the handle calls then give 0 and the text calls an empty
    // string.
    if (!module_) return;
    // The cast takes its type from the member itself, so the declarations in the class are what
    // must match the library's functions.
    auto get = [&](auto &fn, const char *symbol) {
        fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dl_symbol(module_, symbol));
    };
    get(register_, "CWDDERegister");
    get(load_handle_, "CWDDELoadFileHandle");
    get(load_, "CWDDELoadFile");
    get(save_, "CWDDESaveFile");
    get(close_, "CWDDECloseFileHandle");
    get(goto_, "CWDDEGotoLine");
    get(version_, "CWDDEGetVersion");
    get(name_, "CWDDEGetAppName");
}

CWRIDDE::~CWRIDDE() {
    if (module_) dl_free(module_);
}

int32_t CWRIDDE::Register(const std::string &location) { return register_ ? register_(location.c_str()) : 0; }
int32_t CWRIDDE::LoadFileHandle(const std::string &path) { return load_handle_ ? load_handle_(path.c_str()) : 0; }
void CWRIDDE::LoadFile(const std::string &path) {
    if (load_) load_(path.c_str());
}
void CWRIDDE::SaveFile(const std::string &path) {
    if (save_) save_(path.c_str());
}
void CWRIDDE::CloseFileHandle(int32_t h, const std::string &path) {
    if (close_) close_(h, path.c_str());
}
void CWRIDDE::GotoLine(const std::string &path, int32_t line, int32_t column) {
    // Just the low 16 bits of the column are passed on: 65537 arrives as 1.
    if (goto_) goto_(path.c_str(), line, column & 0xFFFF);
}
std::string CWRIDDE::GetVersion() {
    const char *t = version_ ? version_() : nullptr;
    return t ? t : "";
}
std::string CWRIDDE::GetAppName() {
    const char *t = name_ ? name_() : nullptr;
    return t ? t : "";
}

CWRIDDE &Bridge() {
    auto &b = bridge_slot();
    if (!b) b = std::make_unique<CWRIDDE>();
    return *b;
}

// Destroys the previous bridge and so unloads its library; a reference obtained from Bridge() must
// not be kept across this call. After a null argument the next Bridge() loads the default library
// again.
void UseBridge(std::unique_ptr<CWRIDDE> bridge) { bridge_slot() = std::move(bridge); }

void PostCommand(std::function<void()> work) { posted().push_back(std::move(work)); }

void RunPostedCommands() {
    while (!posted().empty()) {
        // The item leaves the queue before it runs, so work that posts more work does not disturb
        // it; the new item runs in this same loop.
        std::function<void()> w = std::move(posted().front());
        posted().pop_front();
        w();
    }
}

// --- the document ------------------------------------------------------------------

std::unique_ptr<CView> CTAVCWDoc::CreateView() { return std::make_unique<CTAVCWView>(*this); }

std::unique_ptr<CChildFrame> CTAVCWDoc::CreateFrame() {
    return std::make_unique<TAVCWMDIChildWnd>(*this, CreateView());
}

bool CTAVCWDoc::OnOpenDocument(const std::string &p) {
    // Set before the file is tried, so Show File can retry this name after a failure; path changes
    // only on success.
    file_path = p;
    // The descriptor is just a test that the file can be read, and is closed before the editor is
    // given the name.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (CTAVApp *a = app()) a->ui.MessageBox("Failed to open document.", "ZEL Project Manager", MB_OK);
        return false;
    }
    ::close(fd);
    path = p;
    CTAVApp *a = app();
    if (a) a->ui.SetWaitCursor(true);
    // An editor that gives no handle does not fail the open: the document stays, with connected at
    // 0.
    ConnectEditor();
    if (a) a->ui.SetWaitCursor(false);
    modified = false;
    return true;
}

void CTAVCWDoc::UpdateAllViews() {
    CTAVApp *a = app();
    if (!a) return;
    for (auto &f : a->main_frame.children)
        if (f->document == this && f->view) f->view->OnUpdate(nullptr, 0);
}

void CTAVCWDoc::ConnectEditor() {
    handle = Bridge().LoadFileHandle(file_path);
    connected = handle != 0;
    UpdateAllViews();
}

void CTAVCWDoc::SaveInEditor() { Bridge().SaveFile(path); }

void CTAVCWDoc::CloseInEditor() {
    Bridge().CloseFileHandle(handle, path);
    CTAVApp *a = app();
    if (a) a->ui.SetStatusText("");
    if (CKIVProjectDoc *p = GetOwningProject()) p->UnlinkDocument(*this);
    connected = 0;
}

void CTAVCWDoc::GotoLine(int32_t line, int32_t column) {
    if (!connected) ConnectEditor();
    Bridge().GotoLine(path, line, column);
}

bool CTAVCWDoc::OnSaveDocument() {
    CTAVApp *a = app();
    if (a) a->ui.SetWaitCursor(true);
    SaveInEditor();
    if (a) a->ui.SetWaitCursor(false);
    modified = false;
    return true;
}

bool CTAVCWDoc::SaveModified() {
    if (!modified) return true;
    CTAVApp *a = app();
    // Option bit 0x8 saves without asking, and so does the lack of an application to ask through.
    if (!a || (a->option_word & 0x8)) return OnSaveDocument();
    int answer = a->ui.MessageBox("Save changes to " + (path.empty() ? title : path) + "?", "ZEL Project Manager",
                                  MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDCANCEL) return false;
    // No gives true with modified still set, so the caller goes on without a save; only Cancel
    // gives false.
    return answer != IDYES || OnSaveDocument();
}

CKIVProjectDoc *CTAVCWDoc::GetOwningProject() const {
    CTAVApp *a = app();
    // The open check has to come before the cast, because owning_project may point to a project
    // already closed, and dynamic_cast on a destroyed object is undefined.
    if (!a || !owning_project || !a->IsProjectOpen(owning_project)) return nullptr;
    return dynamic_cast<CKIVProjectDoc *>(owning_project);
}

std::string CTAVCWDoc::WorkspaceOwner() const {
    CKIVProjectDoc *p = GetOwningProject();
    if (!p) return "";
    // The project's path, followed by a line break and the variant's name if there is one:
    // "/p/app.kiv\nDebug" for variant Debug, plain "/p/app.kiv" without.
    return p->path + (variant ? std::string("\n") + kiv_name(variant) : "");
}

void CTAVCWDoc::AttachToProject(CDocument *project, kiv_entry *file, kiv_entry *v) {
    CKIVProjectDoc *old = GetOwningProject();
    // A different project loses its link first, so that two projects do not both hold this
    // document; for the same project the link is simply overwritten below.
    if (old && old != project) old->UnlinkDocument(*this);
    owning_project = project;
    CKIVProjectDoc *p = GetOwningProject();
    file_entry = file ? file : p ? p->FindFileEntry(path) : nullptr;
    // A null variant keeps the earlier one, unless no file entry was found: a variant is not kept
    // without its file.
    if (v) variant = v;
    if (!file_entry) variant = nullptr;
    if (p) p->file_links[this] = {file_entry, variant};
    if (CTAVApp *a = app())
        for (auto &f : a->main_frame.children)
            if (f->document == this)
                if (auto *view = dynamic_cast<CTAVCWView *>(f->view.get())) {
                    view->UpdateTitle();
                    break;
                }
}

bool CTAVCWDoc::OnUpdate(CmdUI &ui) {
    switch (ui.id) {
    case ID_FILE_SAVE: ui.Enable(true); return true;
    case ID_FILE_SAVE_AS: ui.Enable(false); return true;
    }
    return CDocument::OnUpdate(ui);
}

bool CTAVCWDoc::OnCommand(int id) {
    switch (id) {
    case ID_FILE_SAVE: OnSaveDocument(); return true;
    // Reported as handled with nothing done, so the base class does not get to act on it.
    case ID_FILE_SAVE_AS: return true;
    }
    return CDocument::OnCommand(id);
}

// --- dialog 186 and the view ------------------------------------------------------------

CTAVCWForm::CTAVCWForm() : DialogModel(IDD, "") {
    add(0, ControlKind::Group, "TAV Codewright Interface").span = 5;
    add(IDC_STATUS, ControlKind::Label, "Not connected");
    add(IDC_SHOW_FILE, ControlKind::Button, "&Show File");
    add(IDC_CLOSE_FILE, ControlKind::Button, "&Close File");
    add(IDC_CLOSE_ALL, ControlKind::Button, "Close &All");
    add(IDC_HELP, ControlKind::Button, "Help").enabled = false;
    add(IDC_CONNECTED, ControlKind::Label, "").visible = false;
    focus_ = IDC_SHOW_FILE;
}

void CTAVCWForm::OnButton(int id) {
    if (on_button) on_button(id);
}

void CTAVCWView::Refill(bool with_name) {
    CTAVCWDoc &d = doc();
    form.set_text(CTAVCWForm::IDC_CONNECTED, d.connected ? "TRUE" : "");
    form.control(CTAVCWForm::IDC_CLOSE_FILE)->enabled = d.connected != 0;
    std::string status = "Not connected";
    // The bridge is asked for its name and version only when with_name is set; a plain refresh
    // shows the bare word.
    if (d.connected) status = "Connected " + (with_name ? Bridge().GetAppName() + Bridge().GetVersion() : "");
    form.set_text(CTAVCWForm::IDC_STATUS, status);
    if (on_refill) on_refill();
}

void CTAVCWView::OnInitialUpdate() {
    form.on_button = [this](int id) {
        switch (id) {
        case CTAVCWForm::IDC_SHOW_FILE: OnShowFile(); break;
        case CTAVCWForm::IDC_CLOSE_FILE: OnCloseFile(); break;
        case CTAVCWForm::IDC_CLOSE_ALL: OnCloseAll(); break;
        }
    };
    Refill(true);
    UpdateTitle();
    OnShowFile();
    // Connecting refreshes the views through OnUpdate, which leaves out the editor's name, so the
    // form is filled once more with it.
    Refill(true);
}

void CTAVCWView::OnUpdate(CView *, int) { Refill(false); }

void CTAVCWView::OnShowFile() {
    CTAVCWDoc &d = doc();
    std::string p = d.file_path.empty() ? d.path : d.file_path;
    if (!p.empty()) d.OnOpenDocument(p);
    // Covers an empty name or a failed open, where ConnectEditor and its own refresh are not
    // reached.
    d.UpdateAllViews();
}

void CTAVCWView::OnCloseFile() {
    CTAVApp *a = document->app();
    if (!a || !doc().connected) return;
    CDocument *d = document;
    // Captures the document rather than the view, and looks it up again before touching it,
    // because it may have been closed while the work was waiting.
    PostCommand([a, d] {
        if (!is_open(*a, d) || !d->SaveModified()) return;
        a->CloseDocument(*d);
    });
}

void CTAVCWView::OnCloseAll() {
    CTAVApp *a = document->app();
    if (!a) return;
    PostCommand([a] { CloseAllOutsideEditorDocuments(*a); });
}

void CloseAllOutsideEditorDocuments(CTAVApp &app) {
    // Pointers are gathered first because closing a document changes the lists being walked. Each
    // is looked up again before use, and a Cancel keeps that one document open while the loop goes
    // on.
    std::vector<CDocument *> docs;
    for (auto &t : app.templates)
        if (t->invisible_twin)
            for (auto &d : t->documents) docs.push_back(d.get());
    for (CDocument *d : docs)
        if (is_open(app, d) && d->SaveModified()) app.CloseDocument(*d);
}

void CTAVCWView::UpdateTitle() {
    CTAVCWDoc &d = doc();
    std::string name = d.path.empty() ? d.title : d.path;
    // For /src/main.c the icon reads "CW:main.c"; the full window reads "Codewright: /src/main.c
    // (app.kiv,Debug)" if the project's file name is app.kiv and the variant Debug, and has no
    // brackets without a project.
    std::string caption;
    if (minimised) {
        caption = "CW:" + GetFileNameAndExt(name);
    } else {
        std::string part;
        if (CKIVProjectDoc *p = d.GetOwningProject()) {
            part = p->ProjectFileName();
            if (d.variant) part += std::string(",") + kiv_name(d.variant);
        }
        caption = "Codewright: " + (part.empty() ? name : name + " (" + part + ")");
    }
    d.title = caption;
    CTAVApp *a = document->app();
    if (!a) return;
    for (auto &f : a->main_frame.children)
        if (f->view.get() == this) {
            f->window_text = caption;
            if (a->main_frame.host) a->main_frame.host->TitleChanged(*f);
        }
}

void CTAVCWView::GotoMessage(const CBuildLogItem &item) {
    // A line of 65535 or below zero counts as no line and becomes 0; a column of 0xFFFF becomes 1.
    int32_t line = item.line == 65535 || item.line < 0 ? 0 : item.line;
    int32_t column = item.column == 0xFFFF ? 1 : item.column;
    doc().GotoLine(line, column);
}

bool CTAVCWView::OnUpdate(CmdUI &ui) {
    if (ui.id == ID_FILE_SAVE_AS) {
        ui.Enable(false);
        return true;
    }
    return false;
}

bool CTAVCWView::OnCommand(int id) {
    if (id == ID_HELP || id == ID_CONTEXT_HELP) {
        if (CTAVApp *a = document->app()) a->HelpContext(11);
        return true;
    }
    return false;
}

}  // namespace zel::tav
