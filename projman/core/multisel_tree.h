// A tree view with a selection of several items by the Ctrl and Shift
// rules of list boxes, over the core's tree control.  It knows nothing of
// projects: an item's data is the node the derived view put there.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "projman/core/tree_control.h"

namespace zel::tav {

class CMultiSelTreeView {
  public:
    // Where a click lands on an item.
    enum class Zone { None, Button, Indent, Icon, Label, StateIcon, RightOfLabel };
    enum : unsigned { MK_SHIFT = 0x4, MK_CONTROL = 0x8 };

    virtual ~CMultiSelTreeView() = default;
    CTreeCtrl tree;

    virtual int SetItemState(HTREEITEM item, unsigned state, unsigned mask);
    virtual void DeselectAll();
    virtual void ClearRange();
    virtual void ResetRange() { range_first = range_last = nullptr; }
    void SelectRangeTo(HTREEITEM item);
    // A left click with the mouse message's key flags.
    void OnLButtonDown(unsigned flags, HTREEITEM item, Zone zone);
    // The caret moves by the mouse or the keyboard: the control's two
    // notifications.
    void MoveCaret(HTREEITEM item, bool by_user = true);
    void SetKeys(bool shift, bool control) {
        shift_down = shift;
        control_down = control;
    }
    CTreeItem *GetSingleSelection() const;
    // Two or more selected nodes of one kind, top to bottom; else none.
    const std::vector<CTreeItem *> &GetSelection();
    // Detaches the item from its node and forgets it everywhere first.
    void DeleteTreeItem(HTREEITEM item);
    bool IsSelected(HTREEITEM item) const { return selection.count(item) != 0; }

    // The text search over the labels from the caret item; it opens
    // branches as it goes and closes them when it leaves them.  The match
    // becomes the caret item; none when the text is nowhere.
    HTREEITEM FindTreeText(const std::string &text, bool down, bool match_case, bool wrap);
    HTREEITEM NextSearchItem(bool down, bool wrap, HTREEITEM item);
    int find_position = -1;
    std::set<HTREEITEM> search_opened;

  protected:
    // The label an item shows.
    virtual std::string Label(HTREEITEM item) { return CTreeCtrl::Of(item)->text; }
    // Opens or closes a branch; the project view makes or drops its nodes.
    virtual void Expand(HTREEITEM item, bool open) { tree.SetExpanded(item, open); }
    bool IsOpen(HTREEITEM item) const { return CTreeCtrl::Of(item)->expanded && tree.HasChildItems(item); }

  public:
    HTREEITEM anchor = nullptr, range_first = nullptr, range_last = nullptr;
    bool shift_down = false, control_down = false;
    HTREEITEM old_item = nullptr;
    unsigned old_state = 0, new_state = 0;
    std::map<HTREEITEM, CTreeItem *> selection;

  private:
    void OnSelChanging(HTREEITEM old, HTREEITEM item, bool by_user);
    void OnSelChanged(HTREEITEM old, HTREEITEM item);
    void Select(HTREEITEM item, bool on) {
        SetItemState(item, on ? unsigned(CTreeCtrl::TVIS_SELECTED) : 0u, CTreeCtrl::TVIS_SELECTED);
    }
    std::vector<CTreeItem *> selection_array_;
    HTREEITEM search_start_ = nullptr;
};

}  // namespace zel::tav
