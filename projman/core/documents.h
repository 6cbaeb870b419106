// TAV2's documents, views, child frames and document templates: the
// framework's classes with what the application object asks of them; the
// document kinds themselves derive from these.
#pragma once
#include <memory>
#include <string>

#include "gui/core/documents.h"
#include "projman/core/commands.h"

struct kiv_entry;

namespace zel::tav {

class CTAVApp;
class CDocument;
class CView;
class CChildFrame;
class CDocTemplate;
struct CBuildLogItem;

struct Kinds {
    using Document = CDocument;
    using View = CView;
    using Frame = CChildFrame;
    using Template = CDocTemplate;
};

using gui::DocStrings;
using gui::Rect;
using gui::WindowPlacement;

class CDocument : public gui::CDocumentT<Kinds> {
  public:
    // Kinds, for the application's decisions.
    virtual bool IsTextDocument() const { return false; }   // CTAVDoc
    virtual bool IsOutsideEditor() const { return false; }  // CTAVCWDoc
    virtual bool IsOldProject() const { return false; }     // CProjectDoc
    virtual void ClearRichText() {}
    // The document a first-format project handed the file over to.
    virtual CDocument *HandedOver() const { return nullptr; }
    // The workspace's owner text: project path, "\n" and variant when
    // linked under a variant; "" for none.
    virtual std::string WorkspaceOwner() const { return ""; }
    // A project document links a reopened file under a variant; false
    // when it has no such variant.
    virtual bool LinkWorkspaceFile(CDocument &, const std::string &variant) { return false; }
    // A file document learns the project (and its file entry and variant)
    // that links it.
    virtual void AttachToProject(CDocument *, kiv_entry *, kiv_entry *) {}
    // On a termination request nothing asks: the changes are written to
    // `target` (beside the file), the file stays as it was; "" or why not.
    virtual std::string KeepUnsaved(const std::string &target) { (void)target; return "not kept"; }
    // Opened changes kept by KeepUnsaved in place of the file's own.
    virtual bool RestoreKept(const std::string &kept) { (void)kept; return false; }
    // Where KeepUnsaved writes: beside the file, or in the profile folder
    // for a document that has none.
    std::string KeptPath() const;
    // At its open, a document whose changes were kept is offered them.
    void OfferKept();

    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;
    CTAVApp *app() const;
};

class CView : public gui::CViewT<Kinds> {
  public:
    explicit CView(CDocument &doc) : CViewT(doc) {}

    virtual bool IsEditView() const { return false; }
    virtual bool IsOldProjectView() const { return false; }
    // The Find Text box's search; false when this view does not search.
    virtual bool SearchFromBox(const std::string &, bool, bool) { return false; }
    virtual bool IsBuildLogView() const { return false; }
    // Shows the source line of a build message.
    virtual void GotoMessage(const CBuildLogItem &) {}
};

class CChildFrame : public gui::CChildFrameT<Kinds> {
  public:
    CChildFrame(CDocument &doc, std::unique_ptr<CView> view) : CChildFrameT(doc, std::move(view)) {}
};

class CDocTemplate : public gui::CDocTemplateT<Kinds> {
  public:
    CDocTemplate(CTAVApp &app, int id, DocStrings strings, bool listed, Factory factory = {});
    // The twin of an outside-editor template, and whether this is one.
    CDocTemplate *twin = nullptr;
    bool invisible_twin = false;
    CTAVApp &app;

  protected:
    void NotImplemented(const std::string &what) override;
    void CreateChild(CDocument &doc) override;
    void AddToRecentFileList(const std::string &path) override;
};

}  // namespace zel::tav

extern template class zel::gui::CDocumentT<zel::tav::Kinds>;
extern template class zel::gui::CViewT<zel::tav::Kinds>;
extern template class zel::gui::CChildFrameT<zel::tav::Kinds>;
extern template class zel::gui::CDocTemplateT<zel::tav::Kinds>;
