// The view of a project document: the project as a lazy tree of nodes in
// a multi-selection tree, its icon tables, the answers to the rest of TAV2
// about the selection, Remove, Find, View Contents, printing, the frame's
// caption and the watch on the project file.  The window layer draws the
// items and reports clicks, keys and focus.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/core/find_dialog.h"
#include "projman/core/multisel_tree.h"
#include "projman/core/project_doc.h"
#include "projman/core/tree_items.h"

namespace zel::tav {

class CKIVProjectView;

// What the window layer does for a project view.
class ProjectTreeHost {
  public:
    virtual ~ProjectTreeHost() = default;
    // An item's row is drawn again.
    virtual void RepaintItem(HTREEITEM) {}
    // The item is scrolled to the top of the window.
    virtual void ScrollToTop(HTREEITEM) {}
    // Whether an icon resource can be loaded.
    virtual bool LoadIcon(int) { return true; }
    // The frame's title area and a caption's width, in pixels.
    virtual int CaptionWidth() { return 1 << 20; }
    virtual int TextWidth(const std::string &text) { return int(text.size()); }
    virtual bool FrameMinimised() { return false; }
    // The modeless find dialog is shown or closed; when it closes itself
    // the window layer drops it once its handler has returned, and then
    // calls ForgetFindDialog.
    virtual void ShowFindDialog(gui::FindReplaceDialog &) {}
    virtual void CloseFindDialog() {}
    virtual void FindDialogClosing() {}
    // The core view is going.
    virtual void ViewGone() {}
    // Print and Print Preview.
    virtual void Print(bool preview) { (void)preview; }
    // The always-show-selection style changed.
    virtual void StyleChanged() {}
};

// An image key's entry: the image index (-1 when the icon did not load) and
// its icon resource.
struct CImageMapEntry {
    int image = -1;
    int resource = 0;
};

class CKIVProjectView : public CView, public CMultiSelTreeView, public CTreeContext, public IProjectSelection {
  public:
    explicit CKIVProjectView(CKIVProjectDoc &doc);
    ~CKIVProjectView() override;
    CKIVProjectDoc &Doc() const { return *static_cast<CKIVProjectDoc *>(document); }
    CTAVApp *App() const { return Doc().app(); }
    ProjectTreeHost *host = nullptr;

    std::unique_ptr<CTreeItemProject> root;
    std::map<std::string, CImageMapEntry> image_map, state_image_map;
    // Icon resources of the normal and the state image lists, by index;
    // state image 0 is the placeholder.
    std::vector<int> tree_images, state_images;
    int show_variants = 1, show_dependencies = 1;
    kiv_entry *selected_partition = nullptr, *selected_file = nullptr, *selected_variant = nullptr;
    kiv_entry *current_variant = nullptr, *selected_file_variant = nullptr, *selected_partition_variant = nullptr;
    int rebinding = 0;
    int reload_pending = 0;
    bool show_sel_always = true;

    // CView
    void OnInitialUpdate() override;
    void OnUpdate(CView *sender, int hint) override;
    void OnActivateView(bool activate, CView *activated, CView *deactivated) override;
    bool SearchFromBox(const std::string &, bool, bool) override { return FindNextFromBox(), true; }
    bool OnUpdate(CmdUI &ui) override;
    bool OnCommand(int id) override;
    using CMultiSelTreeView::GetSelection;
    using CView::GetSelection;
    using CView::OnUpdate;

    // IProjectSelection
    kiv_entry *GetSelectedPartition() override;
    kiv_entry *GetSelectedFile() override;
    kiv_entry *GetSelectedVariant() override;
    kiv_entry *GetSelectedFileVariant() override;
    kiv_entry *GetSelectedPartitionVariant() override;
    std::string GetSelectedVariantNames() override;
    kiv_entry *GetCurrentVariant() override;
    void ClearPartitionSelection() override;
    void ShowFile(kiv_entry *file) override;
    std::string GetBuildVariantsText();

    int GetShowVariants() const { return show_variants; }
    void SetShowVariants(int on);
    int GetShowDependencies() const { return show_dependencies; }
    void SetShowDependencies(int on);
    int LookupImageIndex(const std::string &key) override;
    int LookupStateImageIndex(const std::string &key) override;
    int AddImageMapEntry(const std::string &key, int resource);
    int AddStateImageMapEntry(const std::string &key, int resource);
    int AddTreeImage(int resource);
    int AddStateImage(int resource);
    void UpdateFrameTitle();
    void WatchProjectFile(const std::string &path);
    void UnwatchProjectFile(const std::string &path);
    void NoteProjectFileChanged(const std::string &text);
    void PromptReloadProject();
    bool HasShowSelAlways() const { return show_sel_always; }

    // Remove.
    std::string GetSelectionKindName();
    void RemoveSelection();
    void ActOnMultipleSelection(const std::string &prompt_format);
    // Find.
    void OpenFindDialog(bool find_only);
    int HandleFindReplace(gui::FindReplaceDialog::Action action);
    void FindText(const std::string &text, bool down, bool match_case);
    int FindNextFromBox();
    void ShowNotFound(const std::string &text, bool down, bool match_case);
    std::string GetSelectedLabelText();
    void ForgetFindDialog();

    // What the window layer reports.
    void OnItemExpanding(HTREEITEM item);
    void OnItemCollapsed(HTREEITEM item);
    // A double-click of the left button; false when the branch should
    // open or close.
    bool OnLButtonDblClk(HTREEITEM item, Zone zone);
    void OnRButtonDblClk();
    enum Key { VK_RETURN = 0x0D, VK_TAB = 0x09, VK_DELETE = 0x2E, VK_MULTIPLY = 0x6A };
    void OnKeyDown(int key);
    void OnKeyUp(int key);
    void OnSetFocus();
    void OnSize() { UpdateFrameTitle(); }
    // The tip for a point on an item; "" for none.  The window's own tool
    // gives the label when it is cut off at the right edge.
    std::string TipText(HTREEITEM item, Zone zone, bool label_cut_off);

    // What the window layer draws, from the nodes (their last answers
    // while the engine must not be asked).
    std::string ItemText(HTREEITEM item);
    bool ItemHasChildren(HTREEITEM item);
    int ItemImage(HTREEITEM item, bool selected);
    int ItemStateImage(HTREEITEM item) const { return int(tree.GetState(item) >> 12); }
    // True while nothing may ask the engine (a build runs, or a rebind).
    bool Quiet() const override;

    // Printing: rows as text, paged with four lines kept for the header.
    struct PrintLine {
        HTREEITEM item;
        int depth;
        std::string text;
    };
    void OnBeginPrinting();
    void OnEndPrinting();
    std::vector<PrintLine> PrintLines();
    static int LinesPerPage(int page_height, int line_height);
    static int PageCount(int lines, int lines_per_page);
    std::string PageHeader(int page) const;
    std::string print_time;

    // CTreeContext
    bool ShowVariants() const override { return show_variants != 0; }
    bool ShowDependencies() const override { return show_dependencies != 0; }
    CKIVProjectDoc *Document() override { return &Doc(); }
    CFileWatcher *Watcher() override;
    void Beep() override;
    HTREEITEM InsertItem(HTREEITEM parent, CTreeItem &node, HTREEITEM after, bool sorted) override;
    void DeleteTreeItem(HTREEITEM item) override { CMultiSelTreeView::DeleteTreeItem(item); }
    bool HasChildItems(HTREEITEM item) override { return tree.HasChildItems(item); }
    void ResetChildIndicator(HTREEITEM item, int count) override;
    int GetStateImage(HTREEITEM item) override { return ItemStateImage(item); }
    void SetStateImage(HTREEITEM item, int index) override;
    void RepaintItem(HTREEITEM item) override;

  protected:
    std::string Label(HTREEITEM item) override { return ItemText(item); }
    void Expand(HTREEITEM item, bool open) override;

  private:
    CTreeItem *NodeOf(HTREEITEM item) const { return item ? CTreeCtrl::Of(item)->node : nullptr; }
    CChildFrame *Frame() const;
    int AddMapEntry(std::map<std::string, CImageMapEntry> &map, const char *what, const std::string &key, int resource,
                    bool state);
    // Opens every branch below the item; a file is not opened again below
    // itself, so a file that includes itself ends.
    void ExpandAll(HTREEITEM item);
    bool Building() const;
    std::string watched_path_;
    bool find_owner_ = false;
};

// The active view of the active child frame when it shows a project.
CKIVProjectView *GetActiveProjectView(CTAVApp &app);

}  // namespace zel::tav
