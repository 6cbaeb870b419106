/*
 * Turns the engine's entries into tree nodes and keeps them in step with the project. The base
 * class does the work for all kinds: it asks ModelList for a level's entries, has MakeChild build
 * a node for each and puts the nodes into the control through the context. Refresh later compares
 * that list with the existing children by position, using RebindChild after a reload and StandsFor
 * otherwise. Each node keeps its control item and project handle, and a handle that differs from
 * the parent's marks a child as left over from an older project. File nodes also watch their file
 * and show its build state.
 */
#include "projman/core/tree_items.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>
#include <sys/stat.h>

#include "gui/core/helpers.h"
#include "platform/file_presence.h"
#include "projman/core/file_watcher.h"
#include "projman/core/project_doc.h"

namespace zel::tav {

// --- the base -------------------------------------------------------------------

CTreeItem::~CTreeItem() { DeleteChildren(); }

// The nodes go, but their control items are not deleted here. The list is emptied before the first
// child is destroyed, so it never holds a half-destroyed node.
void CTreeItem::DeleteChildren() {
    // From the head, without moving the rest for each one.
    std::vector<std::unique_ptr<CTreeItem>> gone = std::move(children);
    children.clear();
    child_count -= int(gone.size());
    for (auto &c : gone) c.reset();
}

// The flag makes PopulateChildren stop after reading the model list, before any node is made. If
// the children already exist their number is returned instead, so a populated partition with five
// files answers 5, not the 1 of CountOf.
int CTreeItem::GetChildCount(CTreeContext &ctx) {
    count_only = 1;
    int n = PopulateChildren(ctx);
    count_only = 0;
    return n;
}

HTREEITEM CTreeItem::InsertIntoTree(CTreeContext &ctx, HTREEITEM parent, HTREEITEM after) {
    item = ctx.InsertItem(parent, *this, after, InsertSorted());
    return item;
}

HTREEITEM CTreeItem::InsertChild(CTreeContext &ctx, CTreeItem &child, HTREEITEM after) {
    HTREEITEM made = child.InsertIntoTree(ctx, item, after);
    if (!made) return nullptr;
    // Only a child that really got an item is counted.
    ++child_count;
    // The parent's button is asked for again.
    if (item && !ctx.HasChildItems(item)) ctx.ResetChildIndicator(item, child_count);
    return made;
}

int CTreeItem::PopulateChildren(CTreeContext &ctx) {
    if (!children.empty()) return int(children.size());
    std::vector<kiv_entry *> model = ModelList(ctx);
    if (count_only) return CountOf(model);
    children.reserve(model.size());
    for (kiv_entry *m : model)
        if (std::unique_ptr<CTreeItem> node = MakeChild(ctx, m)) children.push_back(std::move(node));
    // Sorted kinds go into the control in label order, so each lands at the
    // end of its siblings; ties keep the list's order, as one by one.
    std::vector<CTreeItem *> order;
    order.reserve(children.size());
    for (auto &c : children) order.push_back(c.get());
    // A level holds nodes of one kind, so the first child answers for all of them.
    if (!children.empty() && children.front()->InsertSorted()) {
        // The control's order: without case first, then by bytes.
        struct Keyed {
            std::string folded;
            CTreeItem *node;
        };
        // Labels are fetched and folded once here, not at each comparison. For b.c, a.c and A.c
        // the folded keys put both a's before b.c, and the byte comparison of the stored labels
        // then puts A.c before a.c. This must stay the same order as in CTreeCtrl::Insert, or its
        // quick append is lost.
        std::vector<Keyed> keyed;
        keyed.reserve(order.size());
        for (CTreeItem *c : order) {
            std::string folded = c->Label(ctx);
            // The cast matters: tolower is undefined for negative values, which a plain char above
            // 127 can be.
            for (char &ch : folded) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            keyed.push_back({std::move(folded), c});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            int c = a.folded.compare(b.folded);
            return c != 0 ? c < 0 : a.node->label < b.node->label;
        });
        for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].node;
    }
    // The files' state images need to know which files are on disk: asked
    // for all of them at once, which reads a directory of many only once.
    std::vector<std::string> paths;
    // The paths are collected in the same order, and with the same test for file nodes, as the
    // loop below reads the answers; next_file relies on that.
    for (CTreeItem *c : order)
        if (auto *f = dynamic_cast<CTreeItemFile *>(c)) paths.push_back(f->GetFilePath());
    const std::vector<bool> exists = paths_exist(paths);
    HTREEITEM after = nullptr;
    size_t next_file = 0;
    for (CTreeItem *c : order) {
        // A failed insertion leaves after at the last item that was made, so the next child still
        // has a valid neighbour. The children list itself stays in the engine's order, even when
        // the control is sorted.
        if (HTREEITEM made = InsertChild(ctx, *c, after)) after = made;
        if (auto *f = dynamic_cast<CTreeItemFile *>(c)) f->UpdateStateImage(ctx, exists[next_file++]);
    }
    return int(model.size());
}

// Inserts a new node into the control after the child before `at` and into
// the list at `at`; a new file node gets its state image at once.
void CTreeItem::Place(CTreeContext &ctx, size_t at, std::unique_ptr<CTreeItem> node) {
    if (!node) return;
    HTREEITEM after = nullptr;
    // Nodes that never got an item are passed over. With at 2, child 1 is tried, then child 0; if
    // neither has an item, the new one goes first.
    for (size_t i = at; i-- > 0;)
        if (children[i]->item) {
            after = children[i]->item;
            break;
        }
    // The control keeps the label: while a build runs it is not asked again.
    node->Label(ctx);
    InsertChild(ctx, *node, after);
    if (auto *f = dynamic_cast<CTreeItemFile *>(node.get())) f->UpdateStateImage(ctx);
    children.insert(children.begin() + long(at), std::move(node));
}

// A node without an item answers false just as a closed branch does, so Refresh goes no further in
// either case.
bool CTreeItem::UpdateChildIndicator(CTreeContext &ctx) {
    if (!item) return false;
    if (!ctx.HasChildItems(item)) {
        // A closed branch: only its button may change.
        ctx.ResetChildIndicator(item, GetChildCount(ctx));
        return false;
    }
    ctx.RepaintItem(item);
    return true;
}

void CTreeItem::Refresh(CTreeContext &ctx) {
    if (!UpdateChildIndicator(ctx)) {
        if (auto *f = dynamic_cast<CTreeItemFile *>(this)) f->UpdateStateImage(ctx);
        return;
    }
    std::vector<kiv_entry *> model = ModelList(ctx);
    // With children a, b, c and a model of a, c, the node b is replaced by a new c and the old c
    // is dropped as surplus. An entry that has moved thus gets a new node, and its open branch
    // closes.
    size_t i = 0;
    for (; i < model.size() && i < children.size(); ++i) {
        CTreeItem &c = *children[i];
        // Rebinding has to be tried first: after a reload the child still has the old project
        // handle, so StandsFor would refuse it and its open branch would be thrown away. A
        // successful rebind has already refreshed the child.
        if (RebindChild(ctx, c, model[i])) continue;
        if (StandsFor(c, model[i])) {
            // A file's own refresh brings its state image up to date.
            c.Refresh(ctx);
            continue;
        }
        // The merge is by position: another entry here replaces the node.
        if (c.item) ctx.DeleteTreeItem(c.item);
        children.erase(children.begin() + long(i));
        --child_count;
        Place(ctx, i, MakeChild(ctx, model[i]));
    }
    while (children.size() > i) {
        // The control item goes before its node, because the item points to the node.
        if (children.back()->item) ctx.DeleteTreeItem(children.back()->item);
        children.pop_back();
        --child_count;
    }
    for (; i < model.size(); ++i) Place(ctx, children.size(), MakeChild(ctx, model[i]));
    AfterRefresh(ctx);
}

namespace {

// Without a project the list is empty.
std::vector<kiv_entry *> entries(kiv_project *p, unsigned kind) {
    std::vector<kiv_entry *> out;
    kiv_iter it;
    for (kiv_entry *e = p ? kiv_first(p, kind, &it) : nullptr; e; e = kiv_next(&it)) out.push_back(e);
    return out;
}

// Null when the node is of another kind, which the callers use as their test.
template <class Node>
Node *as(CTreeItem &c) {
    return dynamic_cast<Node *>(&c);
}

}  // namespace

// --- the project ----------------------------------------------------------------

void CTreeItemProject::SetProject(kiv_project *p, CTreeContext &ctx) {
    if (!p || p == project) return;
    // The new handle must be in place before Refresh, since the children are compared against it.
    project = p;
    Refresh(ctx);
}

// A project without variants shows its partitions directly, even with the option on.
bool CTreeItemProject::ShowsVariants(CTreeContext &ctx) const {
    kiv_iter it;
    return ctx.ShowVariants() && project && kiv_first(project, KIV_VARIANT, &it);
}

std::string CTreeItemProject::GetText(CTreeContext &) {
    const char *t = project ? kiv_title(project) : nullptr;
    return t ? t : "";
}

std::vector<kiv_entry *> CTreeItemProject::ModelList(CTreeContext &ctx) {
    return entries(project, ShowsVariants(ctx) ? KIV_VARIANT : KIV_PARTITION);
}

std::unique_ptr<CTreeItem> CTreeItemProject::MakeChild(CTreeContext &ctx, kiv_entry *m) {
    if (ShowsVariants(ctx)) {
        int v = ctx.LookupImageIndex("VARIANT");
        return std::make_unique<CTreeItemVariant>(m, project, v, v);
    }
    int p = ctx.LookupImageIndex("PARTITION");
    return std::make_unique<CTreeItemPartition>(m, ctx.GetCurrentVariant(), project, p, p);
}

// When the variant option is switched, the children of the other kind stand for none of the new
// entries, so Refresh replaces them.
bool CTreeItemProject::StandsFor(CTreeItem &c, kiv_entry *m) {
    if (auto *v = as<CTreeItemVariant>(c)) return v->project == project && v->variant == m;
    if (auto *p = as<CTreeItemPartition>(c)) return p->project == project && p->partition == m;
    return false;
}

bool CTreeItemProject::RebindChild(CTreeContext &ctx, CTreeItem &c, kiv_entry *m) {
    if (ShowsVariants(ctx)) {
        auto *v = as<CTreeItemVariant>(c);
        // A child already on the current project is left to StandsFor.
        if (!v || v->project == project) return false;
        v->Rebind(m, project, ctx);
        return true;
    }
    auto *p = as<CTreeItemPartition>(c);
    if (!p || p->project == project) return false;
    p->Rebind(m, ctx.GetCurrentVariant(), project, ctx);
    return true;
}

// --- variants -------------------------------------------------------------------

void CTreeItemVariant::Rebind(kiv_entry *v, kiv_project *p, CTreeContext &ctx) {
    if (!p || p == project) return;
    variant = v;
    project = p;
    Refresh(ctx);
}

// Each variant lists all partitions of the project. The variant itself matters further down, where
// the files use it for their paths and state bits.
std::vector<kiv_entry *> CTreeItemVariant::ModelList(CTreeContext &) { return entries(project, KIV_PARTITION); }

std::unique_ptr<CTreeItem> CTreeItemVariant::MakeChild(CTreeContext &ctx, kiv_entry *m) {
    int p = ctx.LookupImageIndex("PARTITION");
    return std::make_unique<CTreeItemPartition>(m, variant, project, p, p);
}

bool CTreeItemVariant::StandsFor(CTreeItem &c, kiv_entry *m) {
    auto *p = as<CTreeItemPartition>(c);
    return p && p->project == project && p->partition == m;
}

bool CTreeItemVariant::RebindChild(CTreeContext &ctx, CTreeItem &c, kiv_entry *m) {
    auto *p = as<CTreeItemPartition>(c);
    if (!p || p->project == project) return false;
    p->Rebind(m, variant, project, ctx);
    return true;
}

// --- partitions -----------------------------------------------------------------

void CTreeItemPartition::Rebind(kiv_entry *part, kiv_entry *v, kiv_project *p, CTreeContext &ctx) {
    if (!p || p == project) return;
    partition = part;
    variant = v;
    project = p;
    Refresh(ctx);
}

std::vector<kiv_entry *> CTreeItemPartition::ModelList(CTreeContext &) {
    std::vector<kiv_entry *> out;
    kiv_iter it;
    for (kiv_entry *f = kiv_first_partition_file(partition, &it); f; f = kiv_next(&it)) out.push_back(f);
    return out;
}

std::unique_ptr<CTreeItem> CTreeItemPartition::MakeChild(CTreeContext &ctx, kiv_entry *m) {
    return std::make_unique<CTreeItemFile>(ctx, m, partition, variant, project);
}

// Partition nodes do not rebind their files: a reload makes them anew.
bool CTreeItemPartition::StandsFor(CTreeItem &c, kiv_entry *m) {
    auto *f = as<CTreeItemFile>(c);
    return f && f->project == project && f->file == m;
}

// --- files ----------------------------------------------------------------------

CTreeItemFile::CTreeItemFile(CTreeContext &ctx, kiv_entry *f, kiv_entry *part, kiv_entry *v, kiv_project *p)
    : CTreeItem(-1, -1), project(p), variant(v), partition(part), file(f), view_(ctx) {
    // The fields must be set by now, as the watched path is built from them.
    Watch();
}

// The watch's callback holds this node's address, so it has to be removed before the node goes.
// The context is used here too and must outlive its file nodes.
CTreeItemFile::~CTreeItemFile() { Unwatch(); }

void CTreeItemFile::Watch() {
    watched_ = std::string(kiv_root_dir(project, file)) + kiv_variant_dir(variant, file) + kiv_name(file);
    if (CFileWatcher *w = view_.Watcher())
        w->AddWatch([this](std::string path, void *) { OnFileChanged(path); }, watched_, this);
}

void CTreeItemFile::Unwatch() {
    if (CFileWatcher *w = view_.Watcher()) w->RemoveWatch(watched_, this);
}

void CTreeItemFile::Rebind(kiv_entry *f, kiv_entry *part, kiv_entry *v, kiv_project *p, CTreeContext &ctx) {
    if (!p || p == project) return;
    // Must come before Watch, which overwrites the path that RemoveWatch needs.
    Unwatch();
    file = f;
    partition = part;
    variant = v;
    project = p;
    Watch();
    Refresh(ctx);
}

// Without a variant all bits are set.
uint32_t CTreeItemFile::GetVariantBits() const { return variant ? kiv_entry_variants(variant) : 0xFFFFFFFFu; }

std::string CTreeItemFile::GetFilePath() const {
    char buffer[KIV_PATH_MAX];
    const char *p = kiv_file_path(project, variant, file, buffer, sizeof buffer);
    // The result may point into the local buffer, so it is copied into the returned string.
    if (p && *p) return p;
    return std::string(kiv_root_dir(project, file)) + kiv_variant_dir(variant, file) + kiv_name(file);
}

bool CTreeItemFile::FileExists() const {
    struct stat st;
    // Any failure of stat counts as missing, a dangling link included; a directory of that name
    // counts as present.
    return stat(GetFilePath().c_str(), &st) == 0;
}

int CTreeItemFile::UpdateStateImage(CTreeContext &ctx) { return UpdateStateImage(ctx, FileExists()); }

int CTreeItemFile::UpdateStateImage(CTreeContext &ctx, bool e) {
    int s = kiv_file_state(project, file, GetVariantBits());
    // Index 0 is kept for a file that exists and has state 0. A missing file looks up BUILD_0
    // whatever its state, and an existing one with state 0x1a looks up BUILD_1a.
    int index = 0;
    if (!(e && s == 0)) {
        // "BUILD_%x" of the state, without a formatter per file.
        std::string key = "BUILD_";
        unsigned v = e ? unsigned(s) : 0u;
        char hex[8];
        int n = 0;
        // The digits come out lowest first, so they are appended backwards; eight are enough for
        // 32 bits.
        do hex[n++] = "0123456789abcdef"[v & 15];
        while ((v >>= 4) && n < 8);
        while (n) key += hex[--n];
        index = ctx.LookupStateImageIndex(key);
    }
    // An unknown key leaves the shown image alone, and an unchanged index causes no repaint.
    if (index != -1 && item && ctx.GetStateImage(item) != index) {
        ctx.SetStateImage(item, index);
        ctx.RepaintItem(item);
    }
    return index;
}

void CTreeItemFile::OnFileChanged(const std::string &) {
    // During a build the refresh at its end brings the state images up to date.
    if (item && !view_.Quiet()) UpdateStateImage(view_);
}

int CTreeItemFile::GetImage(CTreeContext &ctx) {
    std::string name = kiv_name(file);
    size_t dot = name.rfind('.');
    // main.c gives ".c", a.tar.gz gives ".gz" and Makefile gives a lone dot.
    std::string ext = dot == std::string::npos ? "." : name.substr(dot);
    // Letter case counts: ".S" is any file.
    image_index_ = ctx.LookupImageIndex(ext);
    if (image_index_ == -1) image_index_ = ctx.LookupImageIndex("ANYFILE");
    UpdateStateImage(ctx);
    return image_index_;
}

int CTreeItemFile::GetSelectedImage(CTreeContext &ctx) {
    UpdateStateImage(ctx);
    // This is the index GetImage last found, and -1 until it has been called.
    return image_index_;
}

bool CTreeItemFile::HasOwnToolConfiguration() const {
    kiv_var_scope *own = kiv_scope(file);
    kiv_iter it;
    // One variable is enough: for a tool named abc, config$abc is looked up in the file's scope.
    for (kiv_entry *t = kiv_first_var(kiv_tool_paths(project, file), &it); t; t = kiv_next(&it))
        if (kiv_find_var(own, (std::string("config$") + kiv_name(t)).c_str())) return true;
    return false;
}

std::string CTreeItemFile::GetTipText(CTreeContext &) {
    std::string tip = gui::AbbreviatePath(GetFilePath(), 80, true);
    // The star is added after shortening, so it cannot be cut off.
    return HasOwnToolConfiguration() ? "* " + tip : tip;
}

int CTreeItemFile::Open(CTreeContext &ctx) {
    if (!FileExists()) {
        ctx.Beep();
        // Still reported as handled, so the caller does not treat the opening as its own.
        return 1;
    }
    if (CKIVProjectDoc *doc = ctx.Document())
        doc->OpenLinkedFile(kiv_relative_path(project, GetFilePath()), file, variant);
    return 1;
}

std::vector<kiv_entry *> CTreeItemFile::ModelList(CTreeContext &ctx) {
    std::vector<kiv_entry *> out;
    // Included files inherit the partition of the node above them, so one that belongs to another
    // partition lists no includes of its own.
    if (kiv_file_partition(project, file) != partition || !ctx.ShowDependencies()) return out;
    kiv_iter it;
    for (kiv_entry *d = kiv_first_dependency(project, file, GetVariantBits(), &it); d; d = kiv_next_dependency(&it))
        out.push_back(d);
    return out;
}

std::unique_ptr<CTreeItem> CTreeItemFile::MakeChild(CTreeContext &ctx, kiv_entry *m) {
    return std::make_unique<CTreeItemFile>(ctx, m, partition, variant, project);
}

bool CTreeItemFile::StandsFor(CTreeItem &c, kiv_entry *m) {
    auto *f = as<CTreeItemFile>(c);
    return f && f->project == project && f->file == m;
}

bool CTreeItemFile::RebindChild(CTreeContext &ctx, CTreeItem &c, kiv_entry *m) {
    auto *f = as<CTreeItemFile>(c);
    if (!f || f->project == project) return false;
    f->Rebind(m, partition, variant, project, ctx);
    return true;
}

// Reached only for an open branch. If the merge removed the last child, the first call finds the
// branch empty and resets its button.
void CTreeItemFile::AfterRefresh(CTreeContext &ctx) {
    UpdateChildIndicator(ctx);
    UpdateStateImage(ctx);
}

}  // namespace zel::tav
