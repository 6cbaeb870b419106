/*
 * Presents a project as a tree that is filled on demand, and turns mouse, key and menu input into
 * calls on the document. Expanding an item creates its child nodes and collapsing it deletes them
 * again, so pointers into a collapsed branch have to be dropped first. While the project handle is
 * being replaced or the document is building, labels and images come from values cached in the
 * nodes. OnInitialUpdate creates the root, and refreshes do nothing before that. Several views can
 * share one document, whose tree pointer names the view that answers for it.
 */
#include "projman/core/project_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "gui/core/helpers.h"
#include "projman/core/app.h"
#include "projman/core/file_watcher.h"
#include "projman/core/project_dialogs.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";

// Every view that has its project file with the watcher; the callback acts
// only for views still here.
std::set<void *> &WatchingViews() {
    static std::set<void *> views;
    return views;
}

// The icon table after the root's image, in the order entered.
const std::pair<const char *, int> kImages[] = {
    {".c", 148},          {".cpp", 151},         {".cc", 151},     {".hpp", 197},      {".h", 149},    {".s", 150},
    {".kiv", 152},        {".o", 161},           {".", 141},       {".pyb", 141},      {".abs", 141},  {".mub", 188},
    {".32b", 188},        {".32l", 188},         {".16l", 188},    {".16b", 188},      {".java", 178}, {"ANYFILE", 146},
    {"ANYTEXTFILE", 163}, {"FILENOTEXIST", 170}, {"VARIANT", 189}, {"PARTITION", 190},
};

// The format arrives at run time, so the compiler can't check it: it must take a string and two
// ints in that order. Text beyond 511 characters is cut off.
std::string format3(const char *fmt, const std::string &key, int index, int resource) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, key.c_str(), index, resource);
    return buf;
}

// A null item gives null, because dynamic_cast passes null through; callers can therefore hand in
// GetSingleSelection() without testing it first.
template <class Node>
Node *as(CTreeItem *n) {
    return dynamic_cast<Node *>(n);
}

}  // namespace

CKIVProjectView::CKIVProjectView(CKIVProjectDoc &doc) : CView(doc) {
    // The first view of a document claims the tree pointer; after that, activation moves it.
    if (!doc.tree) doc.tree = this;
}

CKIVProjectView::~CKIVProjectView() {
    if (host) host->ViewGone();
    // The dialog's callback captured this view, so it must be cleared before the view is gone.
    // find_owner_ keeps a view from cutting off a dialog it did not open.
    if (CTAVApp *a = App(); a && find_owner_ && a->main_frame.find_box.find_dialog)
        a->main_frame.find_box.find_dialog->on_action = nullptr;
    // The document's path may differ from the one being watched. This call then leaves
    // watched_path_ set, and the next line removes that watch too; if the paths are equal,
    // watched_path_ is already empty.
    UnwatchProjectFile(Doc().path);
    if (!watched_path_.empty()) UnwatchProjectFile(watched_path_);
    // The observer is detached before the nodes go, so that the teardown is not reported to a view
    // that is being destroyed.
    tree.observer = nullptr;
    if (root) root->DeleteChildren();
    root.reset();
    if (Doc().tree == this) {
        // Another view of the document answers from now on.
        Doc().tree = nullptr;
        if (CTAVApp *a = App())
            for (auto &f : a->main_frame.children)
                if (auto *v = dynamic_cast<CKIVProjectView *>(f->view.get()); v && v != this && v->document == document)
                    Doc().tree = v;
    }
}

CKIVProjectView *GetActiveProjectView(CTAVApp &app) {
    CChildFrame *f = app.main_frame.ActiveChild();
    return f ? dynamic_cast<CKIVProjectView *>(f->view.get()) : nullptr;
}

// Finds the frame by comparing view pointers, so the result is null as long as no frame in the
// main window's list holds this view.
CChildFrame *CKIVProjectView::Frame() const {
    if (CTAVApp *a = App())
        for (auto &f : a->main_frame.children)
            if (f->view.get() == this) return f.get();
    return nullptr;
}

bool CKIVProjectView::Building() const {
    CTAVApp *a = App();
    return Doc().build_running || (a && a->build_in_progress);
}

// Narrower than Building(): a build of another project blocks removals here, but does not stop
// this tree from querying its own project.
bool CKIVProjectView::Quiet() const { return rebinding || Doc().build_running; }

CFileWatcher *CKIVProjectView::Watcher() {
    CTAVApp *a = App();
    return a ? &a->file_watcher : nullptr;
}

void CKIVProjectView::Beep() {
    if (CTAVApp *a = App()) a->ui.Beep();
}

// --- images ---------------------------------------------------------------------

int CKIVProjectView::AddTreeImage(int resource) {
    // A failed load adds nothing, so later indexes stay in step with the list. Without a host the
    // icon is recorded unchecked and the numbering is the same.
    if (host && !host->LoadIcon(resource)) return -1;
    tree_images.push_back(resource);
    return int(tree_images.size()) - 1;
}

int CKIVProjectView::AddStateImage(int resource) {
    // Index 0 means no state image to the control: a placeholder takes it.
    if (state_images.empty()) state_images.push_back(0);
    if (host && !host->LoadIcon(resource)) return -1;
    state_images.push_back(resource);
    return int(state_images.size()) - 1;
}

int CKIVProjectView::AddMapEntry(std::map<std::string, CImageMapEntry> &map, const char *what, const std::string &key,
                                 int resource, bool state) {
    // The first definition wins: a second ".c" entry shows the warning and gets the existing index
    // back, and no icon is added.
    if (auto it = map.find(key); it != map.end()) {
        std::string fmt = std::string("Warning! a CImageMapEntry ") + what +
                          "%s already exists with index %d- ignoring duplicate definition resource id%d";
        if (CTAVApp *a = App())
            a->ui.MessageBox(format3(fmt.c_str(), key, it->second.image, resource), kAppName, MB_OK);
        return it->second.image;
    }
    int index = state ? AddStateImage(resource) : AddTreeImage(resource);
    // A failed load is stored as well, with index -1. The key then counts as defined, while a
    // lookup gives the same -1 as for an unknown key.
    map[key] = {index, resource};
    return index;
}

int CKIVProjectView::AddImageMapEntry(const std::string &key, int resource) {
    return AddMapEntry(image_map, "for ", key, resource, false);
}

int CKIVProjectView::AddStateImageMapEntry(const std::string &key, int resource) {
    return AddMapEntry(state_image_map, "state image for ", key, resource, true);
}

int CKIVProjectView::LookupImageIndex(const std::string &key) {
    auto it = image_map.find(key);
    return it == image_map.end() ? -1 : it->second.image;
}

int CKIVProjectView::LookupStateImageIndex(const std::string &key) {
    auto it = state_image_map.find(key);
    return it == state_image_map.end() ? -1 : it->second.image;
}

// --- the tree -------------------------------------------------------------------

void CKIVProjectView::OnInitialUpdate() {
    if (root) return;
    // The root's image is entered before the table, so it gets index 0 and ".c" follows with 1,
    // provided both icons load.
    int image = AddImageMapEntry("ZEL_POWERED", 173);
    UpdateFrameTitle();
    root = std::make_unique<CTreeItemProject>(Doc().project, image, image);
    root->InsertIntoTree(*this, nullptr, nullptr);
    for (auto &[key, resource] : kImages) AddImageMapEntry(key, resource);
    // State indexes start at 1 because of the placeholder: with all icons loaded, BUILD_0 to
    // BUILD_2 get 1, 2 and 3.
    AddStateImageMapEntry("BUILD_0", 170);
    AddStateImageMapEntry("BUILD_1", 171);
    AddStateImageMapEntry("BUILD_2", 172);
}

void CKIVProjectView::OnUpdate(CView *, int) {
    if (!root) return;
    // An unchanged handle means that the nodes' entries still belong to the project, so refreshing
    // them in place is enough.
    if (root->GetProject() == Doc().project) {
        root->Refresh(*this);
        return;
    }
    // The document read its project again: the nodes take the new handle.
    rebinding = 1;
    current_variant = nullptr;
    root->SetProject(Doc().project, *this);
    rebinding = 0;
    if (host) host->RepaintItem(nullptr);
}

HTREEITEM CKIVProjectView::InsertItem(HTREEITEM parent, CTreeItem &node, HTREEITEM after, bool sorted) {
    // A sorted item is placed by the label the node has just given.
    return tree.Insert(parent, &node, node.label, after, sorted);
}

void CKIVProjectView::ResetChildIndicator(HTREEITEM item, int count) {
    tree.SetExpanded(item, false);
    tree.SetIndicator(item, count);
}

void CKIVProjectView::SetStateImage(HTREEITEM item, int index) {
    // The control keeps the state image index in bits 12 to 15 of the item state: index 2 becomes
    // 0x2000. Four bits leave room for indexes up to 15.
    tree.SetState(item, unsigned(index) << 12, CTreeCtrl::TVIS_STATEIMAGEMASK);
}

void CKIVProjectView::RepaintItem(HTREEITEM item) {
    if (host) host->RepaintItem(item);
}

std::string CKIVProjectView::ItemText(HTREEITEM item) {
    CTreeItem *n = NodeOf(item);
    if (!n) return "No deal";
    // The cached label is the last one the node produced; Label() may query the project, which has
    // to wait during quiet times.
    return Quiet() ? n->label : n->Label(*this);
}

bool CKIVProjectView::ItemHasChildren(HTREEITEM item) {
    CTreeItem *n = NodeOf(item);
    if (!n) return false;
    if (tree.HasChildItems(item)) return true;
    CTreeCtrl::Item *it = CTreeCtrl::Of(item);
    // A negative indicator means the count is not known yet. It is asked for once and kept; in
    // quiet times it stays negative, so the item shows no children for now and is asked again
    // later.
    if (it->indicator < 0 && !Quiet()) it->indicator = n->GetChildCount(*this);
    return it->indicator > 0;
}

int CKIVProjectView::ItemImage(HTREEITEM item, bool selected) {
    CTreeItem *n = NodeOf(item);
    if (!n) return -1;
    if (Quiet()) return selected ? n->selected_image : n->image;
    int i = selected ? n->GetSelectedImage(*this) : n->GetImage(*this);
    // A file remembers its image for the quiet times.
    if (as<CTreeItemFile>(n)) n->image = n->selected_image = i;
    return i;
}

void CKIVProjectView::OnItemExpanding(HTREEITEM item) {
    CTreeItem *n = NodeOf(item);
    // In quiet times the request is dropped and the item stays closed.
    if (!n || Quiet()) return;
    n->PopulateChildren(*this);
    // An item whose node produced no children is not marked as expanded.
    tree.SetExpanded(item, tree.HasChildItems(item));
}

// Deletes everything below the item. Each pointer the view keeps into the branch is released
// before the items go; the collapsed item itself survives, so references to it are kept.
void CKIVProjectView::OnItemCollapsed(HTREEITEM item) {
    CTreeItem *n = NodeOf(item);
    if (!n) return;
    // The items are gathered first, because deselecting them inside the loop could change the map
    // being walked.
    std::vector<HTREEITEM> gone;
    for (auto &[h, node] : selection)
        if (h != item && tree.Contains(item, h)) gone.push_back(h);
    for (HTREEITEM h : gone) SetItemState(h, 0, CTreeCtrl::TVIS_SELECTED);
    for (HTREEITEM *p : {&range_first, &range_last, &anchor, &old_item})
        if (*p && *p != item && tree.Contains(item, *p)) *p = nullptr;
    for (auto it = search_opened.begin(); it != search_opened.end();)
        it = *it != item && tree.Contains(item, *it) ? search_opened.erase(it) : std::next(it);
    // The caret moves up to the collapsed item instead of being cleared, so the keyboard keeps a
    // position in the tree.
    if (tree.caret && tree.caret != item && tree.Contains(item, tree.caret)) tree.caret = item;
    // Items first, so that no item names a deleted node.
    tree.DeleteChildItems(item);
    n->DeleteChildren();
    // With the count unknown again, the next ItemHasChildren call asks the node afresh.
    tree.SetIndicator(item, -1);
}

void CKIVProjectView::Expand(HTREEITEM item, bool open) {
    if (open) OnItemExpanding(item);
    else OnItemCollapsed(item);
}

void CKIVProjectView::ExpandAll(HTREEITEM item) {
    CTreeItem *n = NodeOf(item);
    if (!n) return;
    // Files can include each other in a circle, which would make the recursion endless. If a.h
    // includes b.h and b.h includes a.h, the inner a.h finds itself among its ancestors and is
    // left closed.
    if (auto *f = as<CTreeItemFile>(n))
        for (HTREEITEM a = tree.Parent(item); a; a = tree.Parent(a))
            if (auto *up = as<CTreeItemFile>(NodeOf(a)); up && up->GetFile() == f->GetFile()) return;
    if (!IsOpen(item)) OnItemExpanding(item);
    // The children are copied, since the recursive calls may change the tree while the loop runs.
    const auto &children = CTreeCtrl::Of(item)->children;
    std::vector<HTREEITEM> kids(children.begin(), children.end());
    for (HTREEITEM k : kids) ExpandAll(k);
}

// --- queries --------------------------------------------------------------------

kiv_entry *CKIVProjectView::GetSelectedPartition() {
    // Reset first, so that a selection of another kind, or of several items, gives null and not
    // the previous answer.
    selected_partition = nullptr;
    if (auto *p = as<CTreeItemPartition>(GetSingleSelection())) selected_partition = p->GetPartition();
    return selected_partition;
}

kiv_entry *CKIVProjectView::GetSelectedFile() {
    selected_file = nullptr;
    if (auto *f = as<CTreeItemFile>(GetSingleSelection())) selected_file = f->GetFile();
    return selected_file;
}

kiv_entry *CKIVProjectView::GetSelectedVariant() {
    selected_variant = nullptr;
    if (auto *v = as<CTreeItemVariant>(GetSingleSelection())) selected_variant = v->GetVariant();
    return selected_variant;
}

// Builds on the last GetSelectedFile call: without a file from it, or when the single selection is
// no file, the previous answer is returned unchanged.
kiv_entry *CKIVProjectView::GetSelectedFileVariant() {
    if (selected_file)
        if (auto *f = as<CTreeItemFile>(GetSingleSelection())) selected_file_variant = f->GetVariant();
    return selected_file_variant;
}

kiv_entry *CKIVProjectView::GetSelectedPartitionVariant() {
    if (selected_partition)
        if (auto *p = as<CTreeItemPartition>(GetSingleSelection())) selected_partition_variant = p->GetVariant();
    return selected_partition_variant;
}

std::string CKIVProjectView::GetSelectedVariantNames() {
    if (rebinding) return "";
    std::string names;
    // Each name is followed by '>', so selecting Debug and Release gives "Debug>Release>".
    // Selected nodes that are not variants are passed over.
    for (CTreeItem *n : GetSelection())
        if (auto *v = as<CTreeItemVariant>(n)) names += std::string(kiv_name(v->GetVariant())) + ">";
    return names;
}

kiv_entry *CKIVProjectView::GetCurrentVariant() {
    if (rebinding) return nullptr;
    kiv_entry *v = current_variant;
    // With variants shown, the single selection decides. A file or partition node without a
    // variant overwrites the remembered one with null, which leads to the default below; any other
    // selection keeps the remembered variant.
    if (show_variants) {
        CTreeItem *n = GetSingleSelection();
        if (auto *var = as<CTreeItemVariant>(n)) v = var->GetVariant();
        else if (auto *f = as<CTreeItemFile>(n)) v = f->GetVariant();
        else if (auto *p = as<CTreeItemPartition>(n)) v = p->GetVariant();
    }
    if (!v) v = Doc().GetDefaultVariant();
    // The result is remembered, so it still holds after the selection has moved to something that
    // names no variant.
    current_variant = v;
    return v;
}

std::string CKIVProjectView::GetBuildVariantsText() {
    if (!GetSelectedVariantNames().empty()) return "selected variants";
    kiv_entry *v = GetCurrentVariant();
    return v ? kiv_name(v) : "";
}

void CKIVProjectView::ClearPartitionSelection() {
    // Acts when one partition is the whole selection; a multiple selection is left as it is.
    if (GetSelectedPartition()) DeselectAll();
}

void CKIVProjectView::ShowFile(kiv_entry *file) {
    kiv_entry *part = file ? kiv_file_partition(Doc().project, file) : nullptr;
    if (!part || Quiet()) return;
    // The loop does not stop at the first hit, because the same partition can have several items
    // in the tree. Items inside closed branches are skipped.
    for (HTREEITEM h : tree.AllItems())
        if (auto *p = as<CTreeItemPartition>(NodeOf(h)); p && p->partition == part && tree.IsVisible(h) && !IsOpen(h))
            Expand(h, true);
}

void CKIVProjectView::SetShowVariants(int on) {
    show_variants = on;
    Doc().UpdateAllViews(0);
}

void CKIVProjectView::SetShowDependencies(int on) {
    show_dependencies = on;
    Doc().UpdateAllViews(0);
}

// --- caption and the project file ---------------------------------------------

void CKIVProjectView::UpdateFrameTitle() {
    const std::string &path = Doc().path;
    if (path.empty()) return;
    // The watch is renewed together with the caption, so a document that got a new path is watched
    // under that path.
    WatchProjectFile(path);
    std::string caption;
    if (host && host->FrameMinimised()) {
        caption = GetFileNameAndExt(path);
    } else {
        std::string link;
        if (CKIVProjectDoc *parent = Doc().parent) {
            // A project opened from another one names its parent: "lib.kiv (main.kiv,Debug)" when
            // the parent is main.kiv and the link belongs to its variant Debug.
            link = GetFileNameAndExt(parent->path);
            if (Doc().variant_in_parent) link += std::string(",") + kiv_name(Doc().variant_in_parent);
        }
        auto make = [&](const std::string &p) { return link.empty() ? p : p + " (" + link + ")"; };
        std::string shown = path;
        caption = make(shown);
        int available = host ? host->CaptionWidth() : 1 << 20;
        while (host && host->TextWidth(caption) > available) {
            // Each round abbreviates the full path again to one character less than the last
            // result. When the text no longer changes the loop must end, or a narrow caption would
            // keep it running forever.
            std::string shorter = AbbreviatePath(path, int(shown.size()) - 1, true);
            if (shorter == shown) break;
            shown = shorter;
            caption = make(shown);
        }
    }
    Doc().title = caption;
    if (CChildFrame *f = Frame()) {
        f->window_text = caption;
        CTAVApp *a = App();
        if (a && a->main_frame.host) a->main_frame.host->TitleChanged(*f);
    }
}

void CKIVProjectView::WatchProjectFile(const std::string &path) {
    CFileWatcher *w = Watcher();
    if (!w || path.empty()) return;
    // A view watches one path at a time, so the old watch goes before a different path is taken.
    if (!watched_path_.empty() && watched_path_ != path) w->RemoveWatch(watched_path_, this);
    watched_path_ = path;
    w->AddWatch(
        [](std::string p, void *owner) {
            // The watcher knows its owner as a bare pointer. The set is searched by address, so
            // the pointer is not dereferenced unless a view is still registered under it.
            if (WatchingViews().count(owner)) static_cast<CKIVProjectView *>(owner)->NoteProjectFileChanged(p);
        },
        path, this);
    WatchingViews().insert(this);
}

void CKIVProjectView::UnwatchProjectFile(const std::string &path) {
    WatchingViews().erase(this);
    if (CFileWatcher *w = Watcher()) {
        w->RemoveWatch(path, this);
        if (path == watched_path_) watched_path_.clear();
    }
}

void CKIVProjectView::NoteProjectFileChanged(const std::string &) {
    // Just notes the change; the question to the user waits until the view gets the focus.
    if (Doc().ProjectFileChangedOnDisk()) reload_pending = 1;
}

void CKIVProjectView::OnSetFocus() {
    CTAVApp *a = App();
    if (a && !Doc().path.empty()) a->last_project_in_focus = Doc().path;
    if (reload_pending) PromptReloadProject();
}

void CKIVProjectView::PromptReloadProject() {
    // Cleared before the message box opens: when the box closes and the focus returns, OnSetFocus
    // would otherwise ask again. After Cancel, the question comes back with the next noted change.
    reload_pending = 0;
    CTAVApp *a = App();
    if (!a) return;
    std::string text = "File : " + Doc().path +
                       " has been modified on disk by another application.\nDo you want to load this new version " +
                       (Doc().modified ? "and lose your modifications" : "") + " ?";
    if (a->ui.MessageBox(text, kAppName, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) Doc().ReloadIfChangedOnDisk();
}

void CKIVProjectView::OnActivateView(bool activate, CView *activated, CView *) {
    CTAVApp *a = App();
    if (activate && activated == this) {
        show_sel_always = true;
        Doc().tree = this;
        if (a)
            for (auto &f : a->main_frame.children)
                if (auto *v = dynamic_cast<CKIVProjectView *>(f->view.get());
                    v && v != this && v->document == document && v->show_sel_always) {
                    v->show_sel_always = false;
                    v->OnUpdate(nullptr, 0);
                    if (v->host) v->host->StyleChanged();
                }
        if (host) host->StyleChanged();
    } else if (!activate && !(activated && activated->IsBuildLogView())) {
        show_sel_always = false;
        OnUpdate(nullptr, 0);
        if (host) host->StyleChanged();
    }
}

// --- mouse and keys -------------------------------------------------------------

bool CKIVProjectView::OnLButtonDblClk(HTREEITEM item, Zone zone) {
    CTreeItem *n = NodeOf(item);
    // A result of 1 from Open means the node dealt with the double click; otherwise the item is
    // opened or closed.
    if (n && (zone == Zone::Icon || zone == Zone::Label || zone == Zone::StateIcon) && n->Open(*this) == 1) return true;
    if (item && (zone == Zone::Icon || zone == Zone::Label || zone == Zone::StateIcon))
        Expand(item, !CTreeCtrl::Of(item)->expanded);
    return item != nullptr;
}

void CKIVProjectView::OnRButtonDblClk() {
    // A manual refresh: the tree is brought up to date and the file on disk is checked without
    // waiting for the watcher.
    OnUpdate(this, 1);
    NoteProjectFileChanged(Doc().path);
}

void CKIVProjectView::OnKeyDown(int key) {
    if (key == VK_MULTIPLY && tree.caret) {
        CTAVApp *a = App();
        if (a) a->ui.SetWaitCursor(true);
        ExpandAll(tree.caret);
        if (a) a->ui.SetWaitCursor(false);
    }
}

void CKIVProjectView::OnKeyUp(int key) {
    if (key == VK_RETURN) {
        if (CTreeItem *n = GetSingleSelection()) n->Open(*this);
        return;
    }
    if (key == VK_DELETE) RemoveSelection();
}

std::string CKIVProjectView::TipText(HTREEITEM item, Zone zone, bool label_cut_off) {
    CTreeItem *n = NodeOf(item);
    if (!n || Quiet() || !(zone == Zone::Icon || zone == Zone::Label || zone == Zone::StateIcon)) return "";
    std::string label = n->Label(*this);
    std::string tip = n->GetTipText(*this);
    // A tip appears when it says more than the label, or when the label itself is cut off; either
    // is limited to 79 characters.
    if (tip != label) return tip.substr(0, 79);
    return label_cut_off ? label.substr(0, 79) : "";
}

// --- commands -------------------------------------------------------------------

std::string CKIVProjectView::GetSelectionKindName() {
    const std::vector<CTreeItem *> &sel = GetSelection();
    if (sel.empty()) return "";
    // The first node names the kind for the whole selection.
    CTreeItem *n = sel.front();
    if (as<CTreeItemVariant>(n)) return "Variants";
    if (as<CTreeItemFile>(n)) return "Files";
    if (as<CTreeItemPartition>(n)) return "Partitions";
    return "Projects";
}

void CKIVProjectView::RemoveSelection() {
    if (Building()) return;
    // A single file or variant goes straight to the document; a single partition or the project
    // root is ignored. GetSingleSelection also gives null for several items, which then take the
    // path with the dialog.
    if (CTreeItem *n = GetSingleSelection()) {
        if (auto *f = as<CTreeItemFile>(n)) Doc().UnassignFile(f->GetFile(), f->GetPartition(), true);
        else if (auto *v = as<CTreeItemVariant>(n)) Doc().DeleteEntry(v->GetVariant(), true);
        return;
    }
    ActOnMultipleSelection("Remove %s from project");
}

void CKIVProjectView::ActOnMultipleSelection(const std::string &prompt_format) {
    CTAVApp *a = App();
    if (!a) return;
    std::vector<CTreeItem *> sel = GetSelection();
    CMultiSelConfirmDlg dlg(*a);
    // Names and acts are built with the same filter in the same order, so result i belongs to act
    // i. With a file, a partition and a file selected, both lists hold two entries and the
    // partition is in neither.
    for (CTreeItem *n : sel) {
        if (auto *f = as<CTreeItemFile>(n)) dlg.names.push_back(kiv_name(f->GetFile()));
        else if (auto *v = as<CTreeItemVariant>(n)) dlg.names.push_back(kiv_name(v->GetVariant()));
    }
    char prompt[512];
    // The prompt format must contain exactly one %s, which takes the kind: "Remove Files from
    // project".
    std::snprintf(prompt, sizeof prompt, prompt_format.c_str(), GetSelectionKindName().c_str());
    dlg.prompt = prompt;
    if (dlg.names.empty() || a->ui.RunDialog(dlg) != IDOK) return;
    // The nodes' entries, before any of them changes the project.
    struct Act {
        HTREEITEM item;
        kiv_entry *file, *partition, *variant;
    };
    std::vector<Act> acts;
    for (CTreeItem *n : sel) {
        if (auto *f = as<CTreeItemFile>(n)) acts.push_back({n->item, f->GetFile(), f->GetPartition(), nullptr});
        else if (auto *v = as<CTreeItemVariant>(n)) acts.push_back({n->item, nullptr, nullptr, v->GetVariant()});
    }
    for (size_t i = 0; i < acts.size(); ++i) {
        // A missing result counts as unchecked. Unchecked entries stay in the project and lose
        // their selection.
        bool checked = i < dlg.results.size() && dlg.results[i];
        if (!checked) {
            SetItemState(acts[i].item, 0, CTreeCtrl::TVIS_SELECTED);
        } else if (acts[i].file) {
            Doc().UnassignFile(acts[i].file, acts[i].partition, false);
        } else {
            Doc().DeleteEntry(acts[i].variant, false);
        }
    }
    // One refresh after the loop covers all the removals.
    Doc().UpdateAllViews(0);
}

std::string CKIVProjectView::GetSelectedLabelText() {
    if (selection.size() != 1) return "";
    std::string label = ItemText(selection.begin()->first);
    // A set find position drops the text before it: position 4 in "src/main.c" gives "main.c". A
    // position past the end leaves the label whole.
    if (find_position != -1 && size_t(find_position) <= label.size()) return label.substr(size_t(find_position));
    return label;
}

void CKIVProjectView::OpenFindDialog(bool find_only) {
    CTAVApp *a = App();
    if (!a) return;
    CFindComboBox &box = a->main_frame.find_box;
    if (box.find_dialog && host) host->CloseFindDialog();
    std::string initial = GetSelectedLabelText();
    if (initial.empty()) initial = box.find_text;
    std::string keep = box.find_text;
    // The selected label is lent to the box while the dialog opens and the old text is put back
    // afterwards, so opening the dialog alone does not change what Find Next looks for.
    box.find_text = initial;
    gui::FindReplaceDialog &dlg = box.OpenDialog(find_only);
    box.find_text = keep;
    dlg.on_action = [this](gui::FindReplaceDialog::Action act) { HandleFindReplace(act); };
    find_owner_ = true;
    if (host) host->ShowFindDialog(dlg);
}

int CKIVProjectView::HandleFindReplace(gui::FindReplaceDialog::Action action) {
    CTAVApp *a = App();
    if (!a) return 0;
    CFindComboBox &box = a->main_frame.find_box;
    if (!box.find_dialog) return 0;
    if (action == gui::FindReplaceDialog::Action::Terminate) {
        // The dialog's own handler is still running: it goes afterwards.
        if (host) host->FindDialogClosing();
        else ForgetFindDialog();
        return 0;
    }
    gui::FindReplaceDialog &dlg = *box.find_dialog;
    std::string text = dlg.find_text();
    // The text enters the history for actions other than FindNext too, although those search for
    // nothing.
    box.AddToHistory(text);
    if (action == gui::FindReplaceDialog::Action::FindNext) FindText(text, dlg.search_down(), dlg.match_case());
    return 0;
}

void CKIVProjectView::ForgetFindDialog() {
    if (CTAVApp *a = App()) a->main_frame.find_box.find_dialog.reset();
    find_owner_ = false;
}

void CKIVProjectView::FindText(const std::string &text, bool down, bool match_case) {
    if (CTAVApp *a = App()) {
        CFindComboBox &box = a->main_frame.find_box;
        // The settings are stored before the search, so FindNextFromBox can repeat it even when
        // nothing was found.
        box.find_text = text;
        box.search_down = down;
        box.match_case = match_case;
    }
    HTREEITEM found = FindTreeText(text, down, match_case, true);
    if (!found) ShowNotFound(text, down, match_case);
    else if (host) host->ScrollToTop(found);
}

int CKIVProjectView::FindNextFromBox() {
    CTAVApp *a = App();
    if (!a) return 0;
    CFindComboBox &box = a->main_frame.find_box;
    HTREEITEM found = FindTreeText(box.find_text, box.search_down, box.match_case, true);
    if (!found) {
        ShowNotFound(box.find_text, box.search_down, box.match_case);
        return 0;
    }
    if (host) host->ScrollToTop(found);
    return 1;
}

void CKIVProjectView::ShowNotFound(const std::string &text, bool down, bool match_case) {
    CTAVApp *a = App();
    if (!a) return;
    // For "foo" this gives "Cannot find 'foo'" and on a second line "(searching down, matching
    // case)"; without case matching the bracket closes after the direction.
    std::string msg = "Cannot find '" + text + "'" + "\n(searching " + (down ? "down" : "up") +
                      (match_case ? ", matching case)" : ")");
    gui::SetStatusText(a->ui, msg);
    a->ui.MessageBox(msg, kAppName, MB_OK);
}

// Returns true for the commands this view answers for, whether it enables them or not; false
// passes the command on.
bool CKIVProjectView::OnUpdate(CmdUI &ui) {
    const std::string project_name = Doc().ProjectFileName();
    switch (ui.id) {
    case ID_EDIT_CLEAR: {
        char text[1024];
        CTreeItem *n = GetSingleSelection();
        if (auto *f = as<CTreeItemFile>(n)) {
            std::snprintf(text, sizeof text, "Remove %s from %s\tDEL",
                          GetFileNameAndExt(kiv_name(f->GetFile())).c_str(), project_name.c_str());
            ui.SetText(text);
            ui.Enable(!Building());
        } else if (auto *v = as<CTreeItemVariant>(n)) {
            std::snprintf(text, sizeof text, "Remove \"%s\" Variant from %s\tDEL", kiv_name(v->GetVariant()),
                          project_name.c_str());
            ui.SetText(text);
            ui.Enable(!Building());
        } else if (auto *p = as<CTreeItemPartition>(n)) {
            std::snprintf(text, sizeof text, "Remove \"%s\" Partition from %s\tDEL", kiv_name(p->GetPartition()),
                          project_name.c_str());
            ui.SetText(text);
            ui.Enable(false);
        } else if (n) {
            ui.Enable(false);
        } else {
            // No single item is selected here, so an empty kind means no selection at all and any
            // other kind means several items.
            std::string kind = GetSelectionKindName();
            if (kind.empty()) {
                ui.Enable(false);
            } else {
                std::snprintf(text, sizeof text, "Remove selected %s from %s\tDEL", kind.c_str(), project_name.c_str());
                ui.SetText(text);
                ui.Enable(kind != "Partitions" && !Building());
            }
        }
        return true;
    }
    case ID_EDIT_FIND: ui.Enable(true); return true;
    case ID_EDIT_REPEAT: {
        CTAVApp *a = App();
        // Repeating needs a tree to search and a text from an earlier search.
        ui.Enable(tree.Root() && a && !a->main_frame.find_box.find_text.empty());
        return true;
    }
    case ID_VIEW_CONTENTS:
        if (auto *f = as<CTreeItemFile>(GetSingleSelection())) {
            ui.SetText("Contents " + GetFileNameAndExt(kiv_name(f->GetFile())) + "\tEnter");
            ui.Enable(f->FileExists() && !Building());
        } else {
            ui.Enable(false);
        }
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW: ui.Enable(true); return true;
    case ID_CONTEXT_HELP: return false;
    }
    return false;
}

bool CKIVProjectView::OnCommand(int id) {
    switch (id) {
    // RemoveSelection checks for a running build itself, so the command has no effect then even if
    // it arrives while the menu entry is out of date.
    case ID_EDIT_CLEAR: RemoveSelection(); return true;
    case ID_EDIT_FIND: OpenFindDialog(true); return true;
    case ID_EDIT_REPEAT: FindNextFromBox(); return true;
    case ID_VIEW_CONTENTS:
        if (CTreeItem *n = GetSingleSelection()) n->Open(*this);
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
        if (host) host->Print(id == ID_FILE_PRINT_PREVIEW);
        else if (CTAVApp *a = App()) a->NotImplemented("Printing without a window");
        return true;
    case ID_HELP:
        if (CTAVApp *a = App()) a->HelpContext(11);
        return true;
    }
    return false;
}

// --- printing -------------------------------------------------------------------

void CKIVProjectView::OnBeginPrinting() {
    DeselectAll();  // the printout shows no selection
    char buf[64];
    // Taken once per print job, so each page header shows the same time.
    std::time_t now = std::time(nullptr);
    std::strftime(buf, sizeof buf, "%c", std::localtime(&now));
    print_time = buf;
}

void CKIVProjectView::OnEndPrinting() {
    // Selects the caret item again; a multiple selection made before printing is not restored.
    if (tree.caret) SetItemState(tree.caret, CTreeCtrl::TVIS_SELECTED, CTreeCtrl::TVIS_SELECTED);
}

std::vector<CKIVProjectView::PrintLine> CKIVProjectView::PrintLines() {
    std::vector<PrintLine> out;
    // Walks the visible items, so closed branches are left out and the printout matches what is
    // expanded on screen.
    for (HTREEITEM i = tree.Root(); i; i = tree.NextVisible(i)) out.push_back({i, tree.Depth(i), ItemText(i)});
    return out;
}

int CKIVProjectView::LinesPerPage(int page_height, int line_height) {
    if (line_height <= 0) return 1;
    // Four line heights are the header's; a page always takes one line.
    return std::max(1, page_height / line_height - 4);
}

int CKIVProjectView::PageCount(int lines, int lines_per_page) {
    // Rounds up: 75 lines at 37 per page give 111 / 37 = 3 pages, while 74 lines give 2. No lines
    // give no pages.
    return lines_per_page <= 0 ? 0 : (lines + lines_per_page - 1) / lines_per_page;
}

std::string CKIVProjectView::PageHeader(int page) const {
    char buf[1024];
    // The title is the caption from UpdateFrameTitle, so it may be abbreviated or carry the
    // parent's name. OnBeginPrinting must have run before, or the time is empty or that of an
    // earlier job.
    std::snprintf(buf, sizeof buf, "Project View for %s   Page %d  %s", Doc().title.c_str(), page, print_time.c_str());
    return buf;
}

}  // namespace zel::tav
