// The nodes of the project tree: the project (root), its variants, their
// partitions, the partitions' files and the files they include.  Each node
// stands for one engine entry, supplies its item's text, images and
// children on demand, makes its children when its branch opens and merges
// an open branch with the project when the view refreshes.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "project/kiv_project.h"

namespace zel::tav {

class CKIVProjectDoc;
class CFileWatcher;
class CTreeItem;

// A tree control item; none is nullptr.
using HTREEITEM = void *;

// What the nodes ask of the project view and its tree control.
class CTreeContext {
  public:
    virtual ~CTreeContext() = default;
    // Image indexes by key (an extension with its dot, or a kind word); -1 none.
    virtual int LookupImageIndex(const std::string &key) = 0;
    virtual int LookupStateImageIndex(const std::string &key) = 0;
    virtual bool ShowVariants() const = 0;
    virtual bool ShowDependencies() const = 0;
    virtual kiv_entry *GetCurrentVariant() = 0;
    virtual CKIVProjectDoc *Document() = 0;
    virtual CFileWatcher *Watcher() = 0;
    virtual void Beep() = 0;
    // True while the engine must not be asked (a build runs).
    virtual bool Quiet() const { return false; }

    // The control.  An item is inserted after `after` (none: first), or
    // among its siblings by label when sorted (the node's label is then
    // fresh); none when it fails.
    virtual HTREEITEM InsertItem(HTREEITEM parent, CTreeItem &node, HTREEITEM after, bool sorted) = 0;
    // Deletes the item and the items below it.
    virtual void DeleteTreeItem(HTREEITEM item) = 0;
    virtual bool HasChildItems(HTREEITEM item) = 0;
    // The item asks for its children count again (its button), closed.
    virtual void ResetChildIndicator(HTREEITEM item, int count) = 0;
    virtual int GetStateImage(HTREEITEM item) = 0;
    virtual void SetStateImage(HTREEITEM item, int index) = 0;
    virtual void RepaintItem(HTREEITEM item) = 0;
};

class CTreeItem {
  public:
    CTreeItem(int image, int selected_image) : image(image), selected_image(selected_image) {}
    virtual ~CTreeItem();
    CTreeItem(const CTreeItem &) = delete;

    int image, selected_image;
    std::string label;  // the text last handed to the control
    int child_count = 0;
    HTREEITEM item = nullptr;
    std::vector<std::unique_ptr<CTreeItem>> children;  // in list order
    int count_only = 0;

    // How many children the node would have, without making them.
    virtual int GetChildCount(CTreeContext &ctx);
    HTREEITEM InsertChild(CTreeContext &ctx, CTreeItem &child, HTREEITEM after);
    // Makes the children (once); answers their number.
    int PopulateChildren(CTreeContext &ctx);
    virtual std::string GetText(CTreeContext &) { return label; }
    virtual std::string GetTipText(CTreeContext &ctx) { return GetText(ctx); }
    virtual int GetImage(CTreeContext &) { return image; }
    virtual int GetSelectedImage(CTreeContext &) { return selected_image; }
    HTREEITEM InsertIntoTree(CTreeContext &ctx, HTREEITEM parent, HTREEITEM after);
    virtual bool InsertSorted() const { return false; }
    void DeleteChildren();
    // 1 when the node handled the opening itself.
    virtual int Open(CTreeContext &) { return 0; }
    // Merges the open branch with the project.
    void Refresh(CTreeContext &ctx);
    // False when the branch is closed: its button is asked again.
    bool UpdateChildIndicator(CTreeContext &ctx);
    // The label the control shows: the text, remembered.
    const std::string &Label(CTreeContext &ctx) { return label = GetText(ctx); }

  protected:
    // What the level holds now, in the engine's order.
    virtual std::vector<kiv_entry *> ModelList(CTreeContext &ctx) = 0;
    // While counting, the answer for a model list (partitions stop at 1).
    virtual int CountOf(const std::vector<kiv_entry *> &model) { return int(model.size()); }
    virtual std::unique_ptr<CTreeItem> MakeChild(CTreeContext &ctx, kiv_entry *m) = 0;
    // Whether the child stands for the entry of the current project.
    virtual bool StandsFor(CTreeItem &child, kiv_entry *m) = 0;
    // A child of this level's kind still bound to an older project takes
    // the entry: true when it did.
    virtual bool RebindChild(CTreeContext &, CTreeItem &, kiv_entry *) { return false; }
    virtual void AfterRefresh(CTreeContext &) {}

  private:
    void Place(CTreeContext &ctx, size_t at, std::unique_ptr<CTreeItem> node);
};

class CTreeItemProject : public CTreeItem {
  public:
    CTreeItemProject(kiv_project *project, int image, int selected_image)
        : CTreeItem(image, selected_image), project(project) {}
    kiv_project *GetProject() const { return project; }
    // A new project handle (a reload) rebinds the open branches.
    void SetProject(kiv_project *p, CTreeContext &ctx);
    bool ShowsVariants(CTreeContext &ctx) const;
    std::string GetText(CTreeContext &) override;
    kiv_project *project;

  protected:
    std::vector<kiv_entry *> ModelList(CTreeContext &ctx) override;
    std::unique_ptr<CTreeItem> MakeChild(CTreeContext &ctx, kiv_entry *m) override;
    bool StandsFor(CTreeItem &child, kiv_entry *m) override;
    bool RebindChild(CTreeContext &ctx, CTreeItem &child, kiv_entry *m) override;
};

class CTreeItemVariant : public CTreeItem {
  public:
    CTreeItemVariant(kiv_entry *variant, kiv_project *project, int image, int selected_image)
        : CTreeItem(image, selected_image), project(project), variant(variant) {}
    kiv_entry *GetVariant() const { return variant; }
    void Rebind(kiv_entry *v, kiv_project *p, CTreeContext &ctx);
    std::string GetText(CTreeContext &) override { return kiv_name(variant); }
    kiv_project *project;
    kiv_entry *variant;

  protected:
    std::vector<kiv_entry *> ModelList(CTreeContext &ctx) override;
    std::unique_ptr<CTreeItem> MakeChild(CTreeContext &ctx, kiv_entry *m) override;
    bool StandsFor(CTreeItem &child, kiv_entry *m) override;
    bool RebindChild(CTreeContext &ctx, CTreeItem &child, kiv_entry *m) override;
};

class CTreeItemPartition : public CTreeItem {
  public:
    CTreeItemPartition(kiv_entry *partition, kiv_entry *variant, kiv_project *project, int image, int selected_image)
        : CTreeItem(image, selected_image), project(project), variant(variant), partition(partition) {}
    kiv_entry *GetPartition() const { return partition; }
    kiv_entry *GetVariant() const { return variant; }
    void Rebind(kiv_entry *part, kiv_entry *v, kiv_project *p, CTreeContext &ctx);
    std::string GetText(CTreeContext &) override { return kiv_name(partition); }
    kiv_project *project;
    kiv_entry *variant, *partition;

  protected:
    std::vector<kiv_entry *> ModelList(CTreeContext &ctx) override;
    int CountOf(const std::vector<kiv_entry *> &model) override { return model.empty() ? 0 : 1; }
    std::unique_ptr<CTreeItem> MakeChild(CTreeContext &ctx, kiv_entry *m) override;
    bool StandsFor(CTreeItem &child, kiv_entry *m) override;
};

class CTreeItemFile : public CTreeItem {
  public:
    CTreeItemFile(CTreeContext &ctx, kiv_entry *file, kiv_entry *partition, kiv_entry *variant, kiv_project *project);
    ~CTreeItemFile() override;
    kiv_entry *GetFile() const { return file; }
    kiv_entry *GetPartition() const { return partition; }
    kiv_entry *GetVariant() const { return variant; }
    void Rebind(kiv_entry *f, kiv_entry *part, kiv_entry *v, kiv_project *p, CTreeContext &ctx);
    uint32_t GetVariantBits() const;
    std::string GetFilePath() const;
    // The exact path is looked at: * and ? are characters of a name here.
    bool FileExists() const;
    int UpdateStateImage(CTreeContext &ctx);
    // The same with the answer of FileExists already known.
    int UpdateStateImage(CTreeContext &ctx, bool exists);
    void OnFileChanged(const std::string &path);
    bool HasOwnToolConfiguration() const;
    const std::string &WatchedPath() const { return watched_; }

    std::string GetText(CTreeContext &) override { return kiv_name(file); }
    std::string GetTipText(CTreeContext &ctx) override;
    int GetImage(CTreeContext &ctx) override;
    int GetSelectedImage(CTreeContext &ctx) override;
    bool InsertSorted() const override { return true; }
    int Open(CTreeContext &ctx) override;
    kiv_project *project;
    kiv_entry *variant, *partition, *file;

  protected:
    std::vector<kiv_entry *> ModelList(CTreeContext &ctx) override;
    std::unique_ptr<CTreeItem> MakeChild(CTreeContext &ctx, kiv_entry *m) override;
    bool StandsFor(CTreeItem &child, kiv_entry *m) override;
    bool RebindChild(CTreeContext &ctx, CTreeItem &child, kiv_entry *m) override;
    void AfterRefresh(CTreeContext &ctx) override;

  private:
    void Watch();
    void Unwatch();
    CTreeContext &view_;
    std::string watched_;
    int image_index_ = -1;
};

}  // namespace zel::tav
