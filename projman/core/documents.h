// Documents, views, child frames and document templates as the application
// object sees them; the document kinds themselves derive from these.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "projman/core/commands.h"

struct kiv_entry;

namespace zel::tav {

class CTAVApp;
class CDocTemplate;
class CChildFrame;
struct CBuildLogItem;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect &) const = default;
};

// A window's placement: show state (0 hidden, 1 normal, 2 minimised,
// 3 maximised), the restore-to-maximised flag, and the restored rectangle.
struct WindowPlacement {
    enum { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOWMINNOACTIVE = 7 };
    enum { WPF_RESTORETOMAXIMIZED = 2 };
    int show = SW_SHOWNORMAL;
    int flags = 0;
    int min_x = -1, min_y = -1, max_x = -1, max_y = -1;
    Rect normal;
    bool operator==(const WindowPlacement &) const = default;
};

class CDocument : public CommandTarget {
  public:
    virtual ~CDocument() = default;
    CDocTemplate *tmpl = nullptr;
    std::string path;  // path name; "" when untitled
    std::string title;
    bool modified = false;

    // Kinds, for the application's decisions.
    virtual bool IsTextDocument() const { return false; }   // CTAVDoc
    virtual bool IsOutsideEditor() const { return false; }  // CTAVCWDoc
    virtual bool IsOldProject() const { return false; }     // CProjectDoc
    virtual void ClearRichText() {}
    // The document a first-format project handed the file over to.
    virtual CDocument *HandedOver() const { return nullptr; }
    // Loads the file; false when it cannot (the document reports why).
    virtual bool OnOpenDocument(const std::string &path);
    virtual bool OnNewDocument() { return true; }
    // Asks to save a modified document; false when the user cancelled.
    virtual bool SaveModified() { return true; }
    // The workspace's owner text: project path, "\n" and variant when
    // linked under a variant; "" for none.
    virtual std::string WorkspaceOwner() const { return ""; }
    // A project document links a reopened file under a variant; false
    // when it has no such variant.
    virtual bool LinkWorkspaceFile(CDocument &, const std::string &variant) { return false; }
    // A file document learns the project (and its file entry and variant)
    // that links it.
    virtual void AttachToProject(CDocument *, kiv_entry *, kiv_entry *) {}
    // The application closes the document (its frames go next).
    virtual void OnClosing() {}

    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;
    CTAVApp *app() const;
    // The view of a new frame, and the frame.
    virtual std::unique_ptr<class CView> CreateView();
    virtual std::unique_ptr<CChildFrame> CreateFrame();
};

class CView : public CommandTarget {
  public:
    explicit CView(CDocument &doc) : document(&doc) {}
    virtual ~CView() = default;
    CDocument *document;

    virtual bool IsEditView() const { return false; }
    virtual bool IsOldProjectView() const { return false; }
    // Selection and scroll-bar positions that the workspace keeps.
    virtual void GetSelection(int &start, int &end) const { start = end = 0; }
    virtual void SetSelection(int, int) {}
    virtual void GetScroll(int &h, int &v) const { h = v = 0; }
    virtual void SetScroll(int, int) {}
    // The Find Text box's search; false when this view does not search.
    virtual bool SearchFromBox(const std::string &, bool, bool) { return false; }
    virtual bool IsBuildLogView() const { return false; }
    // Once its frame exists.
    virtual void OnInitialUpdate() {}
    // The document changed (sender: the view that caused it, or none).
    virtual void OnUpdate(CView *, int) {}
    using CommandTarget::OnUpdate;
    virtual void OnActivateView(bool, CView *, CView *) {}
    // Shows the source line of a build message.
    virtual void GotoMessage(const CBuildLogItem &) {}
};

// An MDI child frame with its one view.
class CChildFrame : public CommandTarget {
  public:
    CChildFrame(CDocument &doc, std::unique_ptr<CView> view) : document(&doc), view(std::move(view)) {}
    CDocument *document;
    std::unique_ptr<CView> view;
    std::string window_text;
    WindowPlacement placement;
    // A frame asked to close may refuse (a project whose build runs).
    virtual bool CanClose() { return true; }
    // Outside-editor frames show minimised and inactive.
    virtual bool ShowsMinimisedFirst() const { return false; }
};

// Document strings: title, docName, fileNewName, filterName, filterExt.
struct DocStrings {
    std::string docName, fileNewName, filterName, filterExt;
};

class CDocTemplate {
  public:
    using Factory = std::function<std::unique_ptr<CDocument>(CDocTemplate &)>;
    CDocTemplate(CTAVApp &app, int id, DocStrings strings, bool listed, Factory factory = {});
    int id;
    DocStrings strings;
    bool listed;
    // The twin of an outside-editor template, and whether this is one.
    CDocTemplate *twin = nullptr;
    bool invisible_twin = false;
    Factory factory;
    std::vector<std::unique_ptr<CDocument>> documents;

    // A new untitled document (path none) or the file opened; none when
    // it fails.
    virtual CDocument *OpenDocumentFile(const std::string *path, bool visible);
    virtual ~CDocTemplate() = default;
    void RemoveDocument(CDocument *doc);
    bool SaveAllModified();
    CTAVApp &app;

  private:
    int untitled_count_ = 0;
};

}  // namespace zel::tav
