// The project tree's nodes over a tree control kept in memory: lazy
// population, the merge by position, rebinding after a reload, images,
// state images and tips, on projects with real files.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "project/kiv_file.h"
#include "project/kiv_pattern.h"
#include "project/kiv_project.h"
#include "projman/core/file_watcher.h"
#include "projman/tests/tree_context.h"

namespace zel::tav::test {
namespace {

class TreeItemsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/tav_treeXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = std::string(dir) + "/";
        path = root + "p.kiv";
        project = kiv_new_project(path.c_str());
        kiv_variant(project, 0, "Debug");
        kiv_variant(project, 0, "Release");
        kiv_set_title(project, "Demo");
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(project, kiv_pattern(project, "asm"));
        kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), "SRC", "<base|*>.s");
        kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), "OBJ", "<base>.o");
        kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", "<as> -o <base>.o <base>.s");
        ASSERT_EQ(kiv_pattern_end_edit(ed, nullptr, 1), 0);
        src = kiv_find(project, "SRC", KIV_PARTITION);
        ASSERT_NE(src, nullptr);
    }
    void TearDown() override {
        top.reset();
        kiv_free(project);
        std::filesystem::remove_all(root);
    }
    kiv_entry *AddFile(const std::string &name, bool on_disk = true) {
        if (on_disk) std::ofstream(root + name) << " END\n";
        kiv_entry *f = kiv_add_file(project, 0xFFFFFFFFu, (root + name).c_str());
        EXPECT_EQ(kiv_assign_partition(project, f, src), 0) << name;
        return f;
    }
    // The child with that label.
    CTreeItem &Child(CTreeItem &node, const std::string &label) {
        for (auto &c : node.children)
            if (c->Label(tree) == label) return *c;
        throw std::runtime_error(label);
    }
    CTreeItemProject &Root() {
        top = std::make_unique<CTreeItemProject>(project, 0, 0);
        top->InsertIntoTree(tree, nullptr, nullptr);
        return *top;
    }
    std::string root, path;
    kiv_project *project = nullptr;
    kiv_entry *src = nullptr;
    MemoryTreeContext tree;
    std::unique_ptr<CTreeItemProject> top;
};

TEST_F(TreeItemsTest, BranchesArePopulatedWhenOpenedAndCountedWithoutNodes) {
    CTreeItemProject &r = Root();
    EXPECT_EQ(r.Label(tree), "Demo");
    EXPECT_EQ(r.GetChildCount(tree), 2);
    EXPECT_TRUE(r.children.empty()) << "counting makes no nodes";
    tree.Expand(r);
    EXPECT_EQ(tree.Labels(r), (std::vector<std::string>{"Debug", "Release"}));
    auto &debug = static_cast<CTreeItemVariant &>(*r.children[0]);
    EXPECT_EQ(debug.GetImage(tree), 1);
    tree.Expand(debug);
    auto &part = static_cast<CTreeItemPartition &>(Child(debug, "SRC"));
    EXPECT_EQ(part.GetVariant(), debug.GetVariant());
    // A partition without files has no button; one file and a refresh give it.
    EXPECT_EQ(part.GetChildCount(tree), 0);
    AddFile("b.s");
    AddFile("A.s");
    EXPECT_EQ(part.GetChildCount(tree), 1) << "a partition counts only to one";
    r.Refresh(tree);
    EXPECT_EQ(CTreeCtrl::Of(part.item)->indicator, 1);
    tree.Expand(part);
    EXPECT_EQ(tree.Labels(part), (std::vector<std::string>{"A.s", "b.s"})) << "files sorted without case";

    // Without variants shown the root holds the partitions, bound to the current variant.
    tree.show_variants = false;
    tree.current = debug.GetVariant();
    std::vector<std::string> partitions = tree.Labels(debug);
    r.Refresh(tree);
    auto *bound = dynamic_cast<CTreeItemPartition *>(&Child(r, "SRC"));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetVariant(), tree.current);
    EXPECT_EQ(tree.Labels(r), partitions);
}

TEST_F(TreeItemsTest, TheMergeIsByPosition) {
    for (const char *n : {"a.s", "b.s", "c.s", "d.s"}) AddFile(n);
    tree.show_variants = false;
    CTreeItemProject &r = Root();
    tree.Expand(r);
    CTreeItem &part = Child(r, "SRC");
    tree.Expand(part);
    ASSERT_EQ(part.children.size(), 4u);
    std::vector<CTreeItem *> before;
    for (auto &c : part.children) before.push_back(c.get());
    ASSERT_EQ(kiv_unassign_file(project, static_cast<CTreeItemFile &>(*before[1]).GetFile(), src), 0);
    r.Refresh(tree);
    ASSERT_EQ(part.children.size(), 3u);
    EXPECT_EQ(part.children[0].get(), before[0]) << "the first node is kept";
    EXPECT_NE(part.children[1].get(), before[2]);
    EXPECT_NE(part.children[2].get(), before[3]);
    EXPECT_EQ(tree.Labels(part), (std::vector<std::string>{"a.s", "c.s", "d.s"}));
    EXPECT_EQ(part.child_count, 3);
}

TEST_F(TreeItemsTest, AReloadRebindsOpenBranchesInPlace) {
    AddFile("a.s");
    ASSERT_EQ(kiv_save(project, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
    CTreeItemProject &r = Root();
    tree.Expand(r);
    CTreeItem *debug = r.children[0].get();
    tree.Expand(*debug);
    CTreeItem *part = &Child(*debug, "SRC");
    tree.Expand(*part);
    CTreeItem *file = part->children[0].get();

    kiv_project *fresh = nullptr;
    ASSERT_EQ(kiv_open(path.c_str(), 0, &fresh, nullptr), 0);
    r.SetProject(fresh, tree);
    kiv_free(project);
    project = fresh;
    ASSERT_EQ(r.children[0].get(), debug);
    EXPECT_EQ(static_cast<CTreeItemVariant *>(debug)->GetVariant(), kiv_find(fresh, "Debug", KIV_VARIANT));
    ASSERT_EQ(&Child(*debug, "SRC"), part) << "the partition is rebound, its branch open";
    EXPECT_EQ(static_cast<CTreeItemPartition *>(part)->GetPartition(), kiv_find(fresh, "SRC", KIV_PARTITION));
    ASSERT_EQ(part->children.size(), 1u);
    EXPECT_NE(part->children[0].get(), file) << "files are made anew";
    EXPECT_EQ(static_cast<CTreeItemFile &>(*part->children[0]).GetFile(), kiv_find(fresh, "a.s", KIV_FILE));
    EXPECT_EQ(tree.Labels(*part), std::vector<std::string>{"a.s"});
}

TEST_F(TreeItemsTest, ImagesStateImagesTipsAndOpen) {
    AddFile("main.s");
    AddFile("gone.s", false);
    AddFile("UPPER.S");
    tree.show_variants = false;
    CTreeItemProject &r = Root();
    tree.Expand(r);
    CTreeItem &part = Child(r, "SRC");
    tree.Expand(part);
    auto file = [&](const std::string &name) -> CTreeItemFile & {
        for (auto &c : part.children)
            if (c->Label(tree) == name) return static_cast<CTreeItemFile &>(*c);
        throw std::runtime_error(name);
    };
    EXPECT_EQ(file("main.s").GetImage(tree), 3);
    EXPECT_EQ(file("UPPER.S").GetImage(tree), 5) << "case counts: any file";
    // Unknown state of an existing file: no state image; a missing file BUILD_0.
    EXPECT_EQ(file("main.s").UpdateStateImage(tree), 0);
    EXPECT_EQ(file("gone.s").UpdateStateImage(tree), 1);
    EXPECT_EQ(tree.GetStateImage(file("gone.s").item), 1);

    EXPECT_EQ(file("main.s").GetTipText(tree), root + "main.s");
    EXPECT_FALSE(file("main.s").HasOwnToolConfiguration());
    // The file's own configuration of its tool marks the tip.
    kiv_entry *main = file("main.s").GetFile();
    kiv_set_var(project, kiv_scope(main), 0xFFFFFFFFu, "config$as", "-g", 1);
    EXPECT_TRUE(file("main.s").HasOwnToolConfiguration());
    EXPECT_EQ(file("main.s").GetTipText(tree), "* " + root + "main.s");
    kiv_set_var(project, kiv_project_scope(project), 0xFFFFFFFFu, "config$as", "-g", 1);
    EXPECT_FALSE(file("gone.s").HasOwnToolConfiguration()) << "only the file's own scope counts";

    EXPECT_EQ(file("gone.s").Open(tree), 1);
    EXPECT_EQ(tree.beeps, 1);
    EXPECT_EQ(file("main.s").Open(tree), 1);
    EXPECT_EQ(tree.beeps, 1);

    // Every file node watches its folder while it lives.
    EXPECT_TRUE(tree.watcher.IsWatched(CFileWatcher::DirectoryKey(root + "main.s")));
    tree.Collapse(part);
    EXPECT_EQ(tree.watcher.directory_count(), 0u);
}

TEST_F(TreeItemsTest, DependenciesFollowTheirFlagOneLevelPerOpening) {
    kiv_entry *f = AddFile("main.s");
    AddFile("util.s");
    std::ofstream(root + "defs.inc") << " GBLA x\n";
    auto depends = [&](const char *object, const char *source) {
        kiv_record_dependency(project, (root + object).c_str(), 0xFFFFFFFFu, (root + source).c_str());
    };
    depends("main.s", "defs.inc");
    depends("main.s", "util.s");
    depends("util.s", "main.s");  // the two include each other
    tree.show_variants = false;
    CTreeItemProject &r = Root();
    tree.Expand(r);
    CTreeItem &part = Child(r, "SRC");
    tree.Expand(part);
    auto &main = static_cast<CTreeItemFile &>(Child(part, "main.s"));
    ASSERT_EQ(main.GetFile(), f);
    EXPECT_EQ(main.GetChildCount(tree), 2);
    tree.show_dependencies = false;
    EXPECT_EQ(main.GetChildCount(tree), 0);
    tree.show_dependencies = true;
    tree.Expand(main);
    EXPECT_EQ(tree.Labels(main), (std::vector<std::string>{"defs.inc", "util.s"}));
    EXPECT_EQ(Child(main, "defs.inc").GetImage(tree), 4);
    // Each level is built when it is opened, never ahead.
    CTreeItem &util = Child(main, "util.s");
    EXPECT_TRUE(util.children.empty());
    tree.Expand(util);
    CTreeItem &again = Child(util, "main.s");
    EXPECT_TRUE(again.children.empty());
    EXPECT_EQ(again.GetChildCount(tree), 2);
    // Switched off, a refresh takes the open dependencies away.
    tree.show_dependencies = false;
    r.Refresh(tree);
    EXPECT_TRUE(main.children.empty());
    EXPECT_TRUE(tree.Labels(main).empty());
}

}  // namespace
}  // namespace zel::tav::test
