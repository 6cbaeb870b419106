// The project tree nodes' context over the core's tree control, with
// settable image tables and flags, for the tests and the benchmark.
#pragma once
#include <map>
#include <string>

#include "projman/core/file_watcher.h"
#include "projman/core/tree_control.h"
#include "projman/core/tree_items.h"

namespace zel::tav::test {

// The nodes' context over the core's tree control.
struct MemoryTreeContext : CTreeContext {
    using Item = CTreeCtrl::Item;
    CTreeCtrl ctrl;
    std::map<std::string, int> images = {{"VARIANT", 1}, {"PARTITION", 2}, {".s", 3}, {".inc", 4}, {"ANYFILE", 5}};
    std::map<std::string, int> states = {{"BUILD_0", 1}, {"BUILD_1", 2}, {"BUILD_2", 3}};
    bool show_variants = true, show_dependencies = true;
    kiv_entry *current = nullptr;
    CFileWatcher watcher;
    int beeps = 0;

    int LookupImageIndex(const std::string &k) override { return images.count(k) ? images[k] : -1; }
    int LookupStateImageIndex(const std::string &k) override { return states.count(k) ? states[k] : -1; }
    bool ShowVariants() const override { return show_variants; }
    bool ShowDependencies() const override { return show_dependencies; }
    kiv_entry *GetCurrentVariant() override { return current; }
    CKIVProjectDoc *Document() override { return nullptr; }
    CFileWatcher *Watcher() override { return &watcher; }
    void Beep() override { ++beeps; }

    HTREEITEM InsertItem(HTREEITEM parent, CTreeItem &node, HTREEITEM after, bool sorted) override {
        return ctrl.Insert(parent, &node, sorted ? node.label : node.Label(*this), after, sorted);
    }
    void DeleteTreeItem(HTREEITEM h) override { ctrl.Delete(h); }
    bool HasChildItems(HTREEITEM h) override { return ctrl.HasChildItems(h); }
    void ResetChildIndicator(HTREEITEM h, int count) override {
        CTreeCtrl::Of(h)->indicator = count;
        CTreeCtrl::Of(h)->expanded = false;
    }
    int GetStateImage(HTREEITEM h) override { return int(ctrl.GetState(h) >> 12); }
    void SetStateImage(HTREEITEM h, int i) override {
        ctrl.SetState(h, unsigned(i) << 12, CTreeCtrl::TVIS_STATEIMAGEMASK);
    }
    void RepaintItem(HTREEITEM) override {}

    // What a click on the button does.
    void Expand(CTreeItem &node) {
        node.PopulateChildren(*this);
        CTreeCtrl::Of(node.item)->expanded = true;
    }
    void Collapse(CTreeItem &node) {
        ctrl.DeleteChildItems(node.item);
        node.DeleteChildren();
    }
    std::vector<std::string> Labels(CTreeItem &node) {
        std::vector<std::string> out;
        for (Item *c : CTreeCtrl::Of(node.item)->children) out.push_back(c->node->Label(*this));
        return out;
    }
};

}  // namespace zel::tav::test
