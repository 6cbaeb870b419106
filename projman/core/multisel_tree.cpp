#include "projman/core/multisel_tree.h"

#include <typeinfo>

namespace zel::tav {

int CMultiSelTreeView::SetItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!item) return 0;
    tree.SetState(item, state, mask);
    if (mask & CTreeCtrl::TVIS_SELECTED) {
        if (state & CTreeCtrl::TVIS_SELECTED) selection[item] = CTreeCtrl::Of(item)->node;
        else selection.erase(item);
    }
    return 1;
}

void CMultiSelTreeView::DeselectAll() {
    while (!selection.empty()) Select(selection.begin()->first, false);
}

void CMultiSelTreeView::ClearRange() {
    if (range_first && range_last && tree.IsVisible(range_first) && tree.IsVisible(range_last))
        for (HTREEITEM i = range_first; i; i = tree.NextVisible(i)) {
            Select(i, false);
            if (i == range_last) break;
        }
    ResetRange();
}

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

void CMultiSelTreeView::OnSelChanging(HTREEITEM old, HTREEITEM item, bool by_user) {
    if (!by_user) return;
    new_state = item ? tree.GetState(item) : 0;
    old_item = old;
    if (old) old_state = tree.GetState(old);
}

void CMultiSelTreeView::OnSelChanged(HTREEITEM old, HTREEITEM item) {
    if (!item) return;
    if (control_down) {
        Select(item, !(new_state & CTreeCtrl::TVIS_SELECTED));
        if (old) Select(old, old_state & CTreeCtrl::TVIS_SELECTED);
        ResetRange();
    } else if (anchor && shift_down) {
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
    HTREEITEM before = tree.caret;
    bool on_item = zone == Zone::Icon || zone == Zone::Label || zone == Zone::Indent || zone == Zone::StateIcon;
    // The control moves the caret for a click on the item itself.
    if (zone == Zone::Icon || zone == Zone::Label || zone == Zone::StateIcon) MoveCaret(item);
    HTREEITEM after = tree.caret;
    if (!on_item) {
        DeselectAll();
        Select(tree.caret, true);
        anchor = tree.caret;
        return;
    }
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

const std::vector<CTreeItem *> &CMultiSelTreeView::GetSelection() {
    selection_array_.clear();
    if (selection.size() < 2) return selection_array_;
    for (HTREEITEM i : tree.AllItems())
        if (auto it = selection.find(i); it != selection.end()) {
            CTreeItem *n = it->second;
            if (!n || (!selection_array_.empty() && typeid(*n) != typeid(*selection_array_.front()))) {
                selection_array_.clear();
                return selection_array_;
            }
            selection_array_.push_back(n);
        }
    return selection_array_;
}

void CMultiSelTreeView::DeleteTreeItem(HTREEITEM item) {
    if (!item) return;
    CTreeCtrl::Of(item)->node = nullptr;  // later questions never reach a deleted node
    for (HTREEITEM *p : {&range_first, &range_last, &anchor, &old_item})
        if (*p && tree.Contains(item, *p)) *p = nullptr;
    std::erase_if(selection, [&](const auto &kv) { return tree.Contains(item, kv.first); });
    tree.Delete(item);
}

}  // namespace zel::tav
