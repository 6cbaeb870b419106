// The multiple selection of the tree view: click zones, Ctrl and Shift with
// anchor and range, deleted items, the selection queries.
#include <gtest/gtest.h>

#include "projman/core/multisel_tree.h"

namespace zel::tav::test {
namespace {

using Zone = CMultiSelTreeView::Zone;

// Nodes of two kinds that stand for nothing.
struct Leaf : CTreeItem {
    Leaf() : CTreeItem(0, 0) {}
    std::vector<kiv_entry *> ModelList(CTreeContext &) override { return {}; }
    std::unique_ptr<CTreeItem> MakeChild(CTreeContext &, kiv_entry *) override { return nullptr; }
    bool StandsFor(CTreeItem &, kiv_entry *) override { return false; }
};
struct Branch : Leaf {};

class MultiSelTest : public ::testing::Test {
  protected:
    // P with A B C D under it (open), and E with F under it (closed).
    void SetUp() override {
        p = view.tree.Insert(nullptr, &nodes[0], "P", nullptr, false);
        HTREEITEM after = nullptr;
        for (int i = 0; i < 4; ++i)
            after = item[i] = view.tree.Insert(p, &nodes[i + 1], std::string(1, char('A' + i)), after, false);
        e = view.tree.Insert(nullptr, &branch, "E", p, false);
        f = view.tree.Insert(e, &nodes[5], "F", nullptr, false);
        CTreeCtrl::Of(p)->expanded = true;
    }
    void Click(HTREEITEM h, unsigned keys = 0, Zone zone = Zone::Label) { view.OnLButtonDown(keys, h, zone); }
    std::string Selected() {
        std::string out;
        for (HTREEITEM h : view.tree.AllItems())
            if (view.IsSelected(h)) out += CTreeCtrl::Of(h)->text;
        return out;
    }
    CMultiSelTreeView view;
    Leaf nodes[6];
    Branch branch;
    HTREEITEM p, item[4], e, f;
};

TEST_F(MultiSelTest, ShiftRangesGrowAndShrinkFromTheAnchor) {
    Click(item[0]);
    EXPECT_EQ(Selected(), "A");
    Click(item[3], CMultiSelTreeView::MK_SHIFT);
    EXPECT_EQ(Selected(), "ABCD");
    Click(item[1], CMultiSelTreeView::MK_SHIFT);
    EXPECT_EQ(Selected(), "AB");
    EXPECT_EQ(view.anchor, item[0]);
    // A range upwards from the anchor.
    Click(item[2]);
    Click(item[0], CMultiSelTreeView::MK_SHIFT);
    EXPECT_EQ(Selected(), "ABC");
}

TEST_F(MultiSelTest, CtrlTogglesAndShiftAfterCtrlTakesTheCaretsState) {
    Click(item[0]);
    Click(item[2], CMultiSelTreeView::MK_CONTROL);
    EXPECT_EQ(Selected(), "AC");
    Click(item[0], CMultiSelTreeView::MK_CONTROL);
    EXPECT_EQ(Selected(), "C");
    // C was unselected by Ctrl: the Shift range below it takes that state.
    Click(item[2], CMultiSelTreeView::MK_CONTROL);  // the caret is on A: C toggles off
    EXPECT_EQ(Selected(), "");
    Click(item[3], CMultiSelTreeView::MK_SHIFT);
    EXPECT_EQ(Selected(), "");
    Click(item[1]);
    Click(item[2], CMultiSelTreeView::MK_CONTROL);
    Click(item[3], CMultiSelTreeView::MK_SHIFT);
    EXPECT_EQ(Selected(), "BCD") << "C was selected: C to D are selected";
}

TEST_F(MultiSelTest, AClickOnTheFocusedItemOrBesideItCollapsesTheSelection) {
    Click(item[0]);
    Click(item[3], CMultiSelTreeView::MK_SHIFT);
    ASSERT_EQ(Selected(), "ABCD");
    Click(item[3], CMultiSelTreeView::MK_CONTROL);  // the caret is on D already
    EXPECT_EQ(Selected(), "D");
    Click(item[0], CMultiSelTreeView::MK_SHIFT);
    ASSERT_EQ(Selected(), "ABCD");
    Click(item[3]);
    EXPECT_EQ(Selected(), "D");
    // Empty space changes nothing; beside the label the caret item stays alone.
    Click(nullptr, 0, Zone::None);
    EXPECT_EQ(Selected(), "D");
    Click(item[1], 0, Zone::RightOfLabel);
    EXPECT_EQ(Selected(), "D");
    EXPECT_EQ(view.anchor, item[3]);
}

TEST_F(MultiSelTest, SelectionQueriesAndDeletedItems) {
    Click(item[1]);
    EXPECT_EQ(view.GetSingleSelection(), &nodes[2]);
    EXPECT_TRUE(view.GetSelection().empty()) << "one item is no multiple selection";
    Click(item[2], CMultiSelTreeView::MK_SHIFT);
    EXPECT_EQ(view.GetSelection(), (std::vector<CTreeItem *>{&nodes[2], &nodes[3]}));
    EXPECT_EQ(view.GetSingleSelection(), nullptr);
    view.SetItemState(e, CTreeCtrl::TVIS_SELECTED, CTreeCtrl::TVIS_SELECTED);
    EXPECT_TRUE(view.GetSelection().empty()) << "mixed kinds";
    // A single selection inside a closed branch is none.
    view.DeselectAll();
    view.SetItemState(f, CTreeCtrl::TVIS_SELECTED, CTreeCtrl::TVIS_SELECTED);
    EXPECT_EQ(view.GetSingleSelection(), nullptr);

    // Deleting the anchor and a range end leaves no stale reference.
    view.DeselectAll();
    Click(item[0]);
    Click(item[2], CMultiSelTreeView::MK_SHIFT);
    view.DeleteTreeItem(item[0]);
    EXPECT_EQ(view.anchor, nullptr);
    EXPECT_EQ(view.range_first, nullptr);
    EXPECT_EQ(Selected(), "BC");
    Click(item[3], CMultiSelTreeView::MK_SHIFT);  // no anchor: a plain selection
    EXPECT_EQ(Selected(), "D");
    view.DeleteTreeItem(p);
    EXPECT_TRUE(view.selection.empty());
    EXPECT_EQ(view.tree.size(), 2u);
}

// Counts the labels the search reads.
struct CountingView : CMultiSelTreeView {
    std::map<std::string, int> reads;
    std::string Label(HTREEITEM item) override {
        ++reads[CTreeCtrl::Of(item)->text];
        return CMultiSelTreeView::Label(item);
    }
};

TEST(TreeSearch, FindsWithinALabelVisitsEachItemOnceAndWrapsUpward) {
    CountingView view;
    Leaf nodes[5];
    HTREEITEM root = view.tree.Insert(nullptr, &nodes[0], "project", nullptr, false);
    HTREEITEM part = view.tree.Insert(root, &nodes[1], "abcABC", nullptr, false);
    HTREEITEM sub = view.tree.Insert(root, &nodes[2], "sub", part, false);
    HTREEITEM deep = view.tree.Insert(sub, &nodes[3], "deep file", nullptr, false);
    HTREEITEM last = view.tree.Insert(nullptr, &nodes[4], "zz", root, false);
    CTreeCtrl::Of(root)->expanded = true;
    view.MoveCaret(part);

    // Down within one label: the next occurrence in the same label first.
    EXPECT_EQ(view.FindTreeText("abc", true, false, false), part);
    EXPECT_EQ(view.find_position, 0);
    EXPECT_EQ(view.FindTreeText("abc", true, false, false), part);
    EXPECT_EQ(view.find_position, 3);
    EXPECT_EQ(view.FindTreeText("abc", true, true, false), nullptr) << "match case: no third";

    // Text that is nowhere: every item read once, opened branches closed again.
    view.find_position = -1;
    view.reads.clear();
    view.MoveCaret(root);
    EXPECT_EQ(view.FindTreeText("nowhere", true, false, true), nullptr);
    EXPECT_EQ(view.tree.caret, root);
    for (const char *n : {"project", "abcABC", "sub", "deep file", "zz"}) EXPECT_EQ(view.reads[n], 1) << n;
    EXPECT_FALSE(CTreeCtrl::Of(sub)->expanded) << "what the search opened it closed";
    EXPECT_TRUE(view.search_opened.empty());

    // A match inside a closed branch opens it and leaves it open.
    EXPECT_EQ(view.FindTreeText("deep", true, false, false), deep);
    EXPECT_TRUE(CTreeCtrl::Of(sub)->expanded);
    EXPECT_TRUE(view.IsSelected(deep));

    // Up from the first top-level item wraps to the tree's last item.
    view.find_position = -1;
    view.MoveCaret(root);
    EXPECT_EQ(view.FindTreeText("zz", false, false, false), nullptr);
    EXPECT_EQ(view.FindTreeText("zz", false, false, true), last);
}

}  // namespace
}  // namespace zel::tav::test
