// The document/view framework the window programs share: documents, the
// views that show them, the MDI child frames that hold one view each, and
// the templates that make and keep the documents of one kind, with the
// window placements the shell keeps for the frames.  A program names its
// own kinds in a record K (K::Document, K::View, K::Frame, K::Template),
// derives each from the class here and adds its own virtuals, so that the
// links between them carry the program's types.  The program declares the
// four classes for K `extern template` in its header and instantiates them
// in one source, where every kind is complete.
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "gui/core/commands.h"

namespace zel::gui {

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

template <class K>
class CDocumentT : public CommandTarget {
  public:
    using Document = typename K::Document;
    using View = typename K::View;
    using Frame = typename K::Frame;
    using Template = typename K::Template;

    Template *tmpl = nullptr;
    std::string path;  // path name; "" when untitled
    std::string title;
    bool modified = false;

    // Loads the file; false when it cannot (the document reports why).
    virtual bool OnOpenDocument(const std::string &path);
    virtual bool OnNewDocument() { return true; }
    // Asks to save a modified document; false when the user cancelled.
    virtual bool SaveModified() { return true; }
    // The application closes the document (its frames go next).
    virtual void OnClosing() {}
    // The view of a new frame, and the frame.
    virtual std::unique_ptr<View> CreateView();
    virtual std::unique_ptr<Frame> CreateFrame();
};

template <class K>
class CViewT : public CommandTarget {
  public:
    using Document = typename K::Document;
    using View = typename K::View;

    explicit CViewT(Document &doc) : document(&doc) {}
    Document *document;

    // Selection and scroll-bar positions that a saved session keeps.
    virtual void GetSelection(int &start, int &end) const { start = end = 0; }
    virtual void SetSelection(int, int) {}
    virtual void GetScroll(int &h, int &v) const { h = v = 0; }
    virtual void SetScroll(int, int) {}
    // Once its frame exists.
    virtual void OnInitialUpdate() {}
    // The document changed (sender: the view that caused it, or none).
    virtual void OnUpdate(View *, int) {}
    using CommandTarget::OnUpdate;
    virtual void OnActivateView(bool, View *, View *) {}
};

// What the MDI shell sees of a child frame, whatever its document.
class CMDIChildWnd : public CommandTarget {
  public:
    std::string window_text;
    WindowPlacement placement;
    // A frame asked to close may refuse (a project whose build runs).
    virtual bool CanClose() { return true; }
    // Some frames show minimised and inactive.
    virtual bool ShowsMinimisedFirst() const { return false; }
};

// An MDI child frame with its one view.
template <class K>
class CChildFrameT : public CMDIChildWnd {
  public:
    using Document = typename K::Document;
    using View = typename K::View;

    CChildFrameT(Document &doc, std::unique_ptr<View> view) : document(&doc), view(std::move(view)) {}
    Document *document;
    std::unique_ptr<View> view;
};

// Document strings: title, docName, fileNewName, filterName, filterExt.
struct DocStrings {
    std::string docName, fileNewName, filterName, filterExt;
};

template <class K>
class CDocTemplateT {
  public:
    using Document = typename K::Document;
    using Template = typename K::Template;
    using Factory = std::function<std::unique_ptr<Document>(Template &)>;

    CDocTemplateT(int id, DocStrings strings, bool listed, Factory factory)
        : id(id), strings(std::move(strings)), listed(listed), factory(std::move(factory)) {}
    virtual ~CDocTemplateT() = default;
    int id;
    DocStrings strings;
    bool listed;
    Factory factory;
    std::vector<std::unique_ptr<Document>> documents;

    // A new untitled document (path none) or the file opened; none when
    // it fails.
    virtual Document *OpenDocumentFile(const std::string *path, bool visible);
    void RemoveDocument(Document *doc);
    bool SaveAllModified();

  protected:
    // The program's part: a kind without a factory is not built yet; a new
    // document gets its first frame; an opened file joins the recent list.
    virtual void NotImplemented(const std::string &what) = 0;
    virtual void CreateChild(Document &doc) = 0;
    virtual void AddToRecentFileList(const std::string &path) = 0;

  private:
    int untitled_count_ = 0;
};

template <class K>
bool CDocumentT<K>::OnOpenDocument(const std::string &p) {
    if (access(p.c_str(), R_OK) != 0) return false;
    path = p;
    return true;
}

template <class K>
std::unique_ptr<typename K::View> CDocumentT<K>::CreateView() {
    return std::make_unique<View>(static_cast<Document &>(*this));
}

template <class K>
std::unique_ptr<typename K::Frame> CDocumentT<K>::CreateFrame() {
    return std::make_unique<Frame>(static_cast<Document &>(*this), CreateView());
}

template <class K>
typename K::Document *CDocTemplateT<K>::OpenDocumentFile(const std::string *path, bool visible) {
    if (!factory) {
        NotImplemented(strings.fileNewName.empty() ? strings.docName + " documents" : strings.fileNewName);
        return nullptr;
    }
    std::unique_ptr<Document> doc = factory(static_cast<Template &>(*this));
    if (!doc) return nullptr;
    doc->tmpl = static_cast<Template *>(this);
    if (path) {
        if (!doc->OnOpenDocument(*path)) return nullptr;
        doc->title = doc->path.substr(doc->path.rfind('/') + 1);
    } else {
        // The untitled name first: a new project offers it as its name.
        doc->title = strings.docName + std::to_string(untitled_count_ + 1);
        if (!doc->OnNewDocument()) return nullptr;
        ++untitled_count_;
    }
    Document *d = doc.get();
    documents.push_back(std::move(doc));
    (void)visible;  // every frame is shown; some minimised
    CreateChild(*d);
    if (path) AddToRecentFileList(d->path);
    return d;
}

template <class K>
void CDocTemplateT<K>::RemoveDocument(Document *doc) {
    std::erase_if(documents, [doc](const std::unique_ptr<Document> &d) { return d.get() == doc; });
}

template <class K>
bool CDocTemplateT<K>::SaveAllModified() {
    for (auto &d : documents)
        if (d->modified && !d->SaveModified()) return false;
    return true;
}

}  // namespace zel::gui
