/*
 * Applies the Ctrl and Shift selection rules to a tree control and searches its labels. A click
 * enters at OnLButtonDown, which moves the caret through MoveCaret; that records the old states,
 * sets the caret and then changes the selection. The selection map mirrors the selected flag of
 * the tree's items, and SetItemState updates both. The search walks the tree item by item, opening
 * branches on its way and remembering which ones it opened.
 */
#include "projman/core/multisel_tree.h"

#include <algorithm>
#include <cctype>
#include <typeinfo>

namespace zel::tav {

namespace {

// Whether two tree items are of one kind (the same most-derived class).
bool same_kind(const CTreeItem &a, const CTreeItem &b) { return typeid(a) == typeid(b); }

}  // namespace

// Returns 0 for a null item, so callers may pass a missing caret. The map changes only if the mask
// covers the selected flag.
int CMultiSelTreeView::SetItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!item) return 0;
    tree.SetState(item, state, mask);
    if (mask & CTreeCtrl::TVIS_SELECTED) {
        if (state & CTreeCtrl::TVIS_SELECTED) selection[item] = CTreeCtrl::Of(item)->node;
        else selection.erase(item);
    }
    return 1;
}

// Ends because deselecting an item erases its map entry. An override of SetItemState must keep
// that behaviour, or this loop would not finish.
void CMultiSelTreeView::DeselectAll() {
    while (!selection.empty()) Select(selection.begin()->first, false);
}

void CMultiSelTreeView::ClearRange() {
    // Both ends must be visible, as the walk follows visible items and would otherwise miss its
    // end. The range is forgotten in either case.
    if (range_first && range_last && tree.IsVisible(range_first) && tree.IsVisible(range_last))
        for (HTREEITEM i = range_first; i; i = tree.NextVisible(i)) {
            Select(i, false);
            if (i == range_last) break;
        }
    ResetRange();
}

// Needs an anchor. The walk upward from item finds out which end comes first; if item is the
// anchor itself, nothing above matches and the range is that one item.
void CMultiSelTreeView::SelectRangeTo(HTREEITEM item) {
    bool anchor_above = false;
    for (HTREEITEM i = tree.PrevVisible(item); i && !anchor_above; i = tree.PrevVisible(i)) anchor_above = i == anchor;
    range_first = anchor_above ? anchor : item;
    range_last = anchor_above ? item : anchor;
    // The range takes the state the item with the caret had before.
    bool on = old_state & CTreeCtrl::TVIS_SELECTED;
    for (HTREEITEM i = range_first; i; i = tree.NextVisible(i)) {
        Select(i, on);
        if (i == range_last) break;
    }
}

// Notes the states before anything changes, as OnSelChanged needs them after the flags have been
// altered. A move not made by the user leaves the earlier notes in place.
void CMultiSelTreeView::OnSelChanging(HTREEITEM old, HTREEITEM item, bool by_user) {
    if (!by_user) return;
    new_state = item ? tree.GetState(item) : 0;
    old_item = old;
    if (old) old_state = tree.GetState(old);
}

void CMultiSelTreeView::OnSelChanged(HTREEITEM old, HTREEITEM item) {
    if (!item) return;
    // Ctrl is tested first, so it wins when Shift is held too. The new item is toggled from its
    // earlier state, and the item the caret left gets its own state back.
    if (control_down) {
        Select(item, !(new_state & CTreeCtrl::TVIS_SELECTED));
        if (old) Select(old, old_state & CTreeCtrl::TVIS_SELECTED);
        ResetRange();
    } else if (anchor && shift_down) {
        // Clears the last range before making the new one. With the anchor on row 3, Shift to row
        // 6 and then to row 4 leaves rows 3 and 4; old_state was noted before the clearing, so row
        // 6 still counts as selected.
        ClearRange();
        SelectRangeTo(item);
    } else {
        DeselectAll();
        Select(item, true);
    }
}

void CMultiSelTreeView::MoveCaret(HTREEITEM item, bool by_user) {
    HTREEITEM old = tree.caret;
    if (item == old) return;  // no notification
    OnSelChanging(old, item, by_user);
    tree.caret = item;
    OnSelChanged(old, item);
}

void CMultiSelTreeView::OnLButtonDown(unsigned flags, HTREEITEM item, Zone zone) {
    shift_down = flags & MK_SHIFT;
    control_down = flags & MK_CONTROL;
    if (!item || zone == Zone::None) return;  // the control does not see it either
    // MoveCaret does nothing for the item that already has the caret, so the comparison with
    // before further down is how such a click is noticed.
    HTREEITEM before = tree.caret;
    bool on_item = zone == Zone::Icon || zone == Zone::Label || zone == Zone::Indent || zone == Zone::StateIcon;
    // The control moves the caret for a click on the item itself.
    if (zone == Zone::Icon || zone == Zone::Label || zone == Zone::StateIcon) MoveCaret(item);
    HTREEITEM after = tree.caret;
    // A click on the button or right of the label does not move the caret; the caret's item
    // becomes the single selection and the anchor.
    if (!on_item) {
        DeselectAll();
        Select(tree.caret, true);
        anchor = tree.caret;
        return;
    }
    // Shift leaves the anchor alone, so repeated Shift clicks all measure from the same item.
    if (!shift_down) anchor = after;
    if (before == item) {
        // No notification came: the item ends as the only selected one.
        DeselectAll();
        Select(item, !(tree.GetState(item) & CTreeCtrl::TVIS_SELECTED));
    }
}

CTreeItem *CMultiSelTreeView::GetSingleSelection() const {
    if (selection.size() != 1 || !tree.IsVisible(selection.begin()->first)) return nullptr;
    return selection.begin()->second;
}

// Returns a member that is refilled on each call, so the result holds only until the next one.
const std::vector<CTreeItem *> &CMultiSelTreeView::GetSelection() {
    selection_array_.clear();
    if (selection.size() < 2) return selection_array_;
    // Walks the tree and not the map, whose order follows the handles, to get the nodes from top
    // to bottom.
    for (HTREEITEM i : tree.AllItems())
        if (auto it = selection.find(i); it != selection.end()) {
            CTreeItem *n = it->second;
            // One node of another kind, or an item without a node, empties the whole result.
            if (!n || (!selection_array_.empty() && !same_kind(*n, *selection_array_.front()))) {
                selection_array_.clear();
                return selection_array_;
            }
            selection_array_.push_back(n);
        }
    return selection_array_;
}

// The handles are dropped while the branch still exists, because Contains has to look at it; after
// tree.Delete they would dangle.
void CMultiSelTreeView::DeleteTreeItem(HTREEITEM item) {
    if (!item) return;
    CTreeCtrl::Of(item)->node = nullptr;  // later questions never reach a deleted node
    for (HTREEITEM *p : {&range_first, &range_last, &anchor, &old_item})
        if (*p && tree.Contains(item, *p)) *p = nullptr;
    std::erase_if(selection, [&](const auto &kv) { return tree.Contains(item, kv.first); });
    std::erase_if(search_opened, [&](HTREEITEM h) { return tree.Contains(item, h); });
    tree.Delete(item);
}

namespace {
std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so a plain char must go through
    // unsigned char first.
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// Repeated calls step through several matches in one label, because find_position keeps the last
// hit and -1 means a fresh label. A hit moves the caret, and the next call starts from there.
HTREEITEM CMultiSelTreeView::FindTreeText(const std::string &text, bool down, bool match_case, bool wrap) {
    HTREEITEM start = tree.caret ? tree.caret : tree.Root();
    HTREEITEM item = start;
    search_start_ = start;
    while (item) {
        std::string label = Label(item);
        if (find_position > int(label.size())) find_position = -1;
        std::string part = label, wanted = text;
        if (down && find_position != -1) part = label.substr(size_t(++find_position));
        else if (!down && find_position != -1) part = label.substr(0, size_t(find_position));
        if (!match_case) {
            part = lower(part);
            wanted = lower(wanted);
        }
        int pos = -1;
        if (down) {
            size_t at = part.find(wanted);
            // Adds back what was cut off. For "abc" in "abcabc" the first hit is 0; the next call
            // searches "bcabc" from 1, finds 2 and gives 3.
            if (at != std::string::npos) pos = int(at) + (find_position != -1 ? find_position : 0);
        } else {
            // The last character of the last occurrence.
            size_t at = part.rfind(wanted);
            // Searching upward for "abc" in "abcabc" gives 5; the next call looks at "abcab" and
            // gives 2.
            if (at != std::string::npos) pos = int(at + wanted.size()) - 1;
        }
        if (pos >= 0) {
            search_start_ = nullptr;
            find_position = pos;
            MoveCaret(item);
            return item;
        }
        find_position = -1;
        item = NextSearchItem(down, wrap, item);
        // Back at the start after a wrap, the search has gone round and ends without a match.
        if (item == start) break;
    }
    search_start_ = nullptr;
    return nullptr;
}

// Gives the item after or before this one in tree order, opening closed branches so that their
// children are searched too. Null means that the end was reached without wrap.
HTREEITEM CMultiSelTreeView::NextSearchItem(bool down, bool wrap, HTREEITEM item) {
    auto open = [&](HTREEITEM h) {
        if (IsOpen(h)) return;
        Expand(h, true);
        // Only branches that were closed and really opened are noted, so those the user had open
        // are not closed later.
        if (IsOpen(h)) search_opened.insert(h);
    };
    auto close_if_opened = [&](HTREEITEM h) {
        // The branch that holds the start stays: the search must come back to it.
        if (search_start_ && tree.Contains(h, search_start_)) return;
        if (search_opened.erase(h)) Expand(h, false);
    };
    if (down) {
        open(item);
        HTREEITEM next = tree.NextVisible(item);
        if (!next) {
            if (!wrap) return nullptr;
            if (!tree.NextSibling(item))
                for (HTREEITEM a = tree.Parent(item); a; a = tree.Parent(a)) close_if_opened(a);
            return tree.Root();
        }
        if (!tree.NextSibling(item) && tree.Parent(next) != item) {
            // Leaving branches: close what the search opened on the way up.
            for (HTREEITEM a = tree.Parent(item); a; a = tree.Parent(a)) {
                // With C in B, B in A, and D next to A, going from C to D closes B and then A, and
                // stops as D is A's next sibling.
                close_if_opened(a);
                if (tree.NextSibling(a) == next) break;
            }
        }
        return next;
    }
    if (HTREEITEM p = tree.PrevSibling(item)) {
        // The last item of the deepest branch above.
        for (;;) {
            open(p);
            if (!IsOpen(p)) return p;
            // IsOpen guarantees at least one child, so back() is valid.
            p = CTreeCtrl::Of(p)->children.back();
        }
    }
    if (HTREEITEM parent = tree.Parent(item)) {
        close_if_opened(parent);
        return parent;
    }
    if (!wrap) return nullptr;
    // Wrapping upward goes to the last top-level item and then down through last children until
    // one does not open.
    HTREEITEM last = item;
    for (;;) {
        while (HTREEITEM n = tree.NextSibling(last)) last = n;
        open(last);
        if (!IsOpen(last)) return last;
        last = tree.FirstChild(last);
    }
}

}  // namespace zel::tav
