#include "projman/core/documents.h"

#include <algorithm>
#include <unistd.h>

#include "projman/core/app.h"

namespace zel::tav {

bool CDocument::OnOpenDocument(const std::string &p) {
    if (access(p.c_str(), R_OK) != 0) return false;
    path = p;
    return true;
}

std::unique_ptr<CView> CDocument::CreateView() { return std::make_unique<CView>(*this); }

std::unique_ptr<CChildFrame> CDocument::CreateFrame() { return std::make_unique<CChildFrame>(*this, CreateView()); }

CTAVApp *CDocument::app() const { return tmpl ? &tmpl->app : nullptr; }

bool CDocument::OnUpdate(CmdUI &ui) {
    if (ui.id != ID_FILE_CLOSE) return false;
    ui.Enable(true);
    return true;
}

bool CDocument::OnCommand(int id) {
    if (id != ID_FILE_CLOSE) return false;
    if (!SaveModified()) return true;
    if (CTAVApp *a = app()) a->CloseDocument(*this);
    return true;
}

CDocTemplate::CDocTemplate(CTAVApp &a, int i, DocStrings s, bool l, Factory f)
    : id(i), strings(std::move(s)), listed(l), factory(std::move(f)), app(a) {}

CDocument *CDocTemplate::OpenDocumentFile(const std::string *path, bool visible) {
    if (!factory) {
        app.NotImplemented(strings.fileNewName.empty() ? strings.docName + " documents" : strings.fileNewName);
        return nullptr;
    }
    std::unique_ptr<CDocument> doc = factory(*this);
    if (!doc) return nullptr;
    doc->tmpl = this;
    if (path) {
        if (!doc->OnOpenDocument(*path)) return nullptr;
        doc->title = doc->path.substr(doc->path.rfind('/') + 1);
    } else {
        // The untitled name first: a new project offers it as its name.
        doc->title = strings.docName + std::to_string(untitled_count_ + 1);
        if (!doc->OnNewDocument()) return nullptr;
        ++untitled_count_;
    }
    CDocument *d = doc.get();
    documents.push_back(std::move(doc));
    (void)visible;  // every frame is shown; the outside-editor frames minimised
    app.main_frame.CreateChild(*d);
    if (path) app.AddToRecentFileList(d->path);
    return d;
}

void CDocTemplate::RemoveDocument(CDocument *doc) {
    std::erase_if(documents, [doc](const std::unique_ptr<CDocument> &d) { return d.get() == doc; });
}

bool CDocTemplate::SaveAllModified() {
    for (auto &d : documents)
        if (d->modified && !d->SaveModified()) return false;
    return true;
}

}  // namespace zel::tav
