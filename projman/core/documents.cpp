#include "projman/core/documents.h"

#include "projman/core/app.h"

template class zel::gui::CDocumentT<zel::tav::Kinds>;
template class zel::gui::CViewT<zel::tav::Kinds>;
template class zel::gui::CChildFrameT<zel::tav::Kinds>;
template class zel::gui::CDocTemplateT<zel::tav::Kinds>;

namespace zel::tav {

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
    : CDocTemplateT(i, std::move(s), l, std::move(f)), app(a) {}

void CDocTemplate::NotImplemented(const std::string &what) { app.NotImplemented(what); }

void CDocTemplate::CreateChild(CDocument &doc) { app.main_frame.CreateChild(doc); }

void CDocTemplate::AddToRecentFileList(const std::string &path) { app.AddToRecentFileList(path); }

}  // namespace zel::tav
