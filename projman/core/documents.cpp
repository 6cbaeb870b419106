/*
 * Ties the framework's document, view, frame and template classes to the application object, and
 * recovers changes kept when an earlier session was ended. A document reaches the application
 * through its template, so app() is null without one and its users here test for that. Creating a
 * child makes the frame first and then, for a document with a path, offers the kept changes if
 * their file exists.
 */
#include "projman/core/documents.h"

#include <unistd.h>

#include "projman/core/app.h"

// The header declares these four extern, so their code is generated here, where the kinds are
// complete types.
template class zel::gui::CDocumentT<zel::tav::Kinds>;
template class zel::gui::CViewT<zel::tav::Kinds>;
template class zel::gui::CChildFrameT<zel::tav::Kinds>;
template class zel::gui::CDocTemplateT<zel::tav::Kinds>;

namespace zel::tav {

using namespace gui;

CTAVApp *CDocument::app() const { return tmpl ? &tmpl->app : nullptr; }

bool CDocument::OnUpdate(CmdUI &ui) {
    if (ui.id != ID_FILE_CLOSE) return false;
    ui.Enable(true);
    return true;
}

bool CDocument::OnCommand(int id) {
    if (id != ID_FILE_CLOSE) return false;
    // A refused save still counts as handled; the document stays open.
    if (!SaveModified()) return true;
    if (CTAVApp *a = app()) a->CloseDocument(*this);
    return true;
}

CDocTemplate::CDocTemplate(CTAVApp &a, int i, DocStrings s, bool l, Factory f)
    : CDocTemplateT(i, std::move(s), l, std::move(f)), app(a) {}

void CDocTemplate::NotImplemented(const std::string &what) { app.NotImplemented(what); }

std::string CDocument::KeptPath() const {
    // For the path a.c this gives a.c.unsaved in the same folder.
    if (!path.empty()) return path + ".unsaved";
    CTAVApp *a = app();
    return (a ? a->profile_folder : std::string()) + title + ".unsaved";
}

void CDocument::OfferKept() {
    CTAVApp *a = app();
    const std::string kept = KeptPath();
    if (!a || path.empty() || access(kept.c_str(), F_OK) != 0) return;
    int answer = a->ui.MessageBox(path + " has changes that were not saved when the ZEL Project Manager was ended; they "
                                         "were kept in " + kept + ".\nOpen them in place of the file?\n(No discards them, "
                                         "Cancel keeps them for the next open.)",
                                  "ZEL Project Manager", MB_YESNOCANCEL | MB_ICONQUESTION);
    // Cancel, or a restore that fails, leaves the kept file on disk.
    if (answer == IDNO) ::unlink(kept.c_str());
    // Once open, they are the document's changes, kept again if need be.
    if (answer == IDYES && RestoreKept(kept)) ::unlink(kept.c_str());
}

void CDocTemplate::CreateChild(CDocument &doc) {
    app.main_frame.CreateChild(doc);
    if (!doc.path.empty()) doc.OfferKept();
}

void CDocTemplate::AddToRecentFileList(const std::string &path) { app.AddToRecentFileList(path); }

}  // namespace zel::tav
