/*
 * Items live in a list that owns them, while their parent, or the top-level list, holds plain
 * pointers to them in display order. A std::list never moves its elements, so an item's address
 * serves as its handle until Erase frees it. Insertions and deletions change the sibling lists
 * between the observer's begin and end calls, so a window can keep its rows in step. The
 * navigation methods follow the parent and child pointers and cache nothing.
 */
#include "projman/core/tree_control.h"

#include <algorithm>
#include <strings.h>

namespace zel::tav {

HTREEITEM CTreeCtrl::Insert(HTREEITEM parent, CTreeItem *node, const std::string &label, HTREEITEM after, bool sorted) {
    items_.push_back({});
    Item *it = &items_.back();
    it->parent = Of(parent);
    it->node = node;
    it->text = label;
    std::vector<Item *> &sib = Siblings(it);
    auto pos = sib.begin();
    if (sorted) {
        // Sorted siblings: the place after every label that does not come later.
        auto before = [](const std::string &l, const Item *o) {
            int c = strcasecmp(l.c_str(), o->text.c_str());
            return c != 0 ? c < 0 : l < o->text;
        };
        // Labels that arrive already in order cost one comparison with the last sibling and are
        // appended. Otherwise B.c goes between a.c and c.c, and a label equal to existing ones
        // goes after them.
        pos = !sib.empty() && !before(label, sib.back()) ? sib.end()
                                                         : std::upper_bound(sib.begin(), sib.end(), label, before);
    } else if (after) {
        // An item that is not among these siblings leaves pos at the end, so the new one is
        // appended.
        pos = std::find(sib.begin(), sib.end(), Of(after));
        if (pos != sib.end()) ++pos;
    }
    if (observer) observer->BeginInsert(parent, int(pos - sib.begin()));
    sib.insert(pos, it);
    if (observer) observer->EndInsert();
    return it;
}

void CTreeCtrl::DeleteChildItems(HTREEITEM h) {
    Item *it = Of(h);
    if (!it->children.empty()) {
        if (observer) observer->BeginRemove(h, 0, int(it->children.size()) - 1);
        while (!it->children.empty()) Erase(it->children.back());
        if (observer) observer->EndRemove();
    }
    SetExpanded(h, false);
}

void CTreeCtrl::Delete(HTREEITEM h) {
    Item *it = Of(h);
    int row = Row(h);
    // The parent and row are read before Erase frees the item.
    if (observer) observer->BeginRemove(it->parent, row, row);
    Erase(it);
    if (observer) observer->EndRemove();
}

void CTreeCtrl::Erase(Item *it) {
    while (!it->children.empty()) Erase(it->children.back());
    std::erase(Siblings(it), it);
    // The children are gone by now, each having passed the caret to its parent, so a caret from
    // deep in the branch has climbed to this item and moves on to the parent, or to none at the
    // top level.
    if (caret && Contains(it, caret)) caret = it->parent;
    items_.remove_if([&](const Item &x) { return &x == it; });
}

void CTreeCtrl::SetExpanded(HTREEITEM h, bool open) {
    if (Of(h)->expanded == open) return;
    Of(h)->expanded = open;
    if (observer) observer->Expanded(h, open);
}

void CTreeCtrl::SetIndicator(HTREEITEM h, int count) {
    bool had = Of(h)->indicator > 0;
    Of(h)->indicator = count;
    if (!observer) return;
    // Counts of -1 and 0 both mean no button: going from 0 to 3 calls ButtonChanged, from 3 to 5
    // Changed.
    if (had != (count > 0)) observer->ButtonChanged(h);
    else observer->Changed(h);
}

int CTreeCtrl::Row(HTREEITEM h) const {
    const std::vector<Item *> &sib = Siblings(Of(h));
    return int(std::find(sib.begin(), sib.end(), Of(h)) - sib.begin());
}

HTREEITEM CTreeCtrl::FirstChild(HTREEITEM h) const {
    const Item *it = Of(h);
    return it->children.empty() ? nullptr : it->children.front();
}

HTREEITEM CTreeCtrl::NextSibling(HTREEITEM h) const {
    const std::vector<Item *> &sib = Siblings(Of(h));
    auto pos = std::find(sib.begin(), sib.end(), Of(h));
    return pos == sib.end() || pos + 1 == sib.end() ? nullptr : *(pos + 1);
}

HTREEITEM CTreeCtrl::PrevSibling(HTREEITEM h) const {
    const std::vector<Item *> &sib = Siblings(Of(h));
    auto pos = std::find(sib.begin(), sib.end(), Of(h));
    return pos == sib.begin() || pos == sib.end() ? nullptr : *(pos - 1);
}

bool CTreeCtrl::IsVisible(HTREEITEM h) const {
    for (const Item *p = Of(h)->parent; p; p = p->parent)
        if (!p->expanded) return false;
    return true;
}

HTREEITEM CTreeCtrl::NextVisible(HTREEITEM h) const {
    const Item *it = Of(h);
    if (it->expanded && !it->children.empty()) return it->children.front();
    for (; it; it = it->parent)
        if (HTREEITEM next = NextSibling(const_cast<Item *>(it))) return next;
    return nullptr;
}

HTREEITEM CTreeCtrl::PrevVisible(HTREEITEM h) const {
    HTREEITEM prev = PrevSibling(h);
    if (!prev) return Of(h)->parent;
    // The last visible item of the branch above.
    while (Of(prev)->expanded && !Of(prev)->children.empty()) prev = Of(prev)->children.back();
    return prev;
}

std::vector<HTREEITEM> CTreeCtrl::AllItems() const {
    std::vector<HTREEITEM> out;
    // Pushing in reverse makes the first sibling come off first: a root A holding B and C,
    // followed by a root D, gives A, B, C, D.
    std::vector<const Item *> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        const Item *it = stack.back();
        stack.pop_back();
        out.push_back(const_cast<Item *>(it));
        for (auto c = it->children.rbegin(); c != it->children.rend(); ++c) stack.push_back(*c);
    }
    return out;
}

int CTreeCtrl::Depth(HTREEITEM h) const {
    int d = 0;
    for (const Item *it = Of(h); it; it = it->parent) ++d;
    return d;
}

// An item contains itself, which Erase needs when the caret is on the item being removed.
bool CTreeCtrl::Contains(HTREEITEM ancestor, HTREEITEM h) const {
    for (const Item *it = Of(h); it; it = it->parent)
        if (it == ancestor) return true;
    return false;
}

}  // namespace zel::tav
