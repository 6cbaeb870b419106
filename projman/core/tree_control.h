// The project tree's control as the core keeps it: items with their node,
// label, children, children-count callback, open flag and state bits, in
// display order.  The window layer shows these items; the selection is the
// view's, so moving the caret changes no selected flag.
#pragma once
#include <list>
#include <string>
#include <vector>

#include "projman/core/tree_items.h"

namespace zel::tav {

class CTreeCtrl {
  public:
    // Told of every change of the items, so a window can follow them.
    class Observer {
      public:
        virtual ~Observer() = default;
        virtual void BeginInsert(HTREEITEM parent, int row) = 0;
        virtual void EndInsert() = 0;
        // Rows first..last of the parent and the items below them.
        virtual void BeginRemove(HTREEITEM parent, int first, int last) = 0;
        virtual void EndRemove() = 0;
        virtual void Expanded(HTREEITEM item, bool open) = 0;
        virtual void Changed(HTREEITEM item) = 0;
        // The item's button came or went.
        virtual void ButtonChanged(HTREEITEM item) { Changed(item); }
    };
    Observer *observer = nullptr;

    enum : unsigned { TVIS_SELECTED = 0x2, TVIS_STATEIMAGEMASK = 0xF000 };
    struct Item {
        Item *parent = nullptr;
        CTreeItem *node = nullptr;  // none once detached
        std::string text;
        std::vector<Item *> children;
        int indicator = -1;  // the children count the button shows
        bool expanded = false;
        unsigned state = 0;
    };

    // After `after` (none: first) or by label without case, ties by bytes.
    HTREEITEM Insert(HTREEITEM parent, CTreeItem *node, const std::string &label, HTREEITEM after, bool sorted);
    // The item and every item below it.
    void Delete(HTREEITEM item);
    void DeleteChildItems(HTREEITEM item);
    static Item *Of(HTREEITEM h) { return static_cast<Item *>(h); }
    void SetExpanded(HTREEITEM h, bool open);
    void SetIndicator(HTREEITEM h, int count);
    // The item's place among its siblings.
    int Row(HTREEITEM h) const;

    // The children of an item, or the top-level items for none.
    const std::vector<Item *> &Children(HTREEITEM h) const { return h ? Of(h)->children : roots_; }
    HTREEITEM Root() const { return roots_.empty() ? nullptr : roots_.front(); }
    HTREEITEM Parent(HTREEITEM h) const { return Of(h)->parent; }
    HTREEITEM FirstChild(HTREEITEM h) const;
    HTREEITEM NextSibling(HTREEITEM h) const;
    HTREEITEM PrevSibling(HTREEITEM h) const;
    bool HasChildItems(HTREEITEM h) const { return !Of(h)->children.empty(); }
    // Not inside a closed branch.
    bool IsVisible(HTREEITEM h) const;
    HTREEITEM NextVisible(HTREEITEM h) const;
    HTREEITEM PrevVisible(HTREEITEM h) const;
    // Every item in display order, open or not.
    std::vector<HTREEITEM> AllItems() const;
    int Depth(HTREEITEM h) const;
    bool Contains(HTREEITEM ancestor, HTREEITEM h) const;
    size_t size() const { return items_.size(); }

    unsigned GetState(HTREEITEM h) const { return Of(h)->state; }
    void SetState(HTREEITEM h, unsigned state, unsigned mask) {
        unsigned was = Of(h)->state;
        Of(h)->state = (was & ~mask) | (state & mask);
        if (observer && was != Of(h)->state) observer->Changed(h);
    }
    HTREEITEM caret = nullptr;

  private:
    void Erase(Item *it);
    std::vector<Item *> &Siblings(Item *it) { return it->parent ? it->parent->children : roots_; }
    const std::vector<Item *> &Siblings(const Item *it) const { return it->parent ? it->parent->children : roots_; }
    std::list<Item> items_;
    std::vector<Item *> roots_;
};

}  // namespace zel::tav
