// The project tree view on a scripted UI and real project files: the
// selection queries, Remove with dialog 180, Find and its not-found texts,
// the Variants and Dependencies switches, icon tables, the caption, the
// project-file watch with its reload prompt, and the keys.
#include <chrono>
#include <filesystem>

#include "projman/tests/tav_fixture.h"
#include "project/kiv_pattern.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/project_view.h"

namespace zel::tav::test {
namespace {

using namespace gui;
using Zone = CMultiSelTreeView::Zone;

// Measures captions one pixel per character in a frame of a given width.
struct NarrowHost : ProjectTreeHost {
    // The default is far wider than any path used here. TextWidth counts one per character, so a
    // width of 30 means a caption of at most 30 characters.
    int width = 1 << 20;
    bool minimised = false;
    int CaptionWidth() override { return width; }
    int TextWidth(const std::string &t) override { return int(t.size()); }
    bool FrameMinimised() override { return minimised; }
};

// Tests write a project with MakeProject and then load it with Open, which sets doc and view.
// Item, OpenPath and Labels read through view, so they can be used only after Open.
class ProjectViewTest : public TavTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the application is built on the inherited ui and
        // folder.
        TavTest::SetUp();
        app = std::make_unique<CTAVApp>(ui, folder);
        // Set before InitInstance. Templates other than 15 and 6 are given a plain TextDoc, so a
        // source file such as a.s opens as simple text, while 15 and 6 keep the factory they have.
        // Open depends on project files still giving a CKIVProjectDoc.
        app->register_kinds = [](CTAVApp &a) {
            for (auto &t : a.templates)
                if (t->id != 15 && t->id != 6) t->factory = [](CDocTemplate &) { return std::make_unique<TextDoc>(); };
        };
        app->InitInstance("", true);
    }
    // proj.kiv with variants Debug and Release (unless none), partition
    // SRC of *.s files, and the files named, on disk.
    std::string MakeProject(const std::vector<std::string> &names, bool variants = true) {
        // The folder and the name are joined without a separator, so files has to end with one.
        std::string path = files + "proj.kiv";
        kiv_project *p = kiv_new_project(path.c_str());
        if (variants) {
            // The order matters: tests expect the root to list Debug before Release.
            kiv_variant(p, 0, "Debug");
            kiv_variant(p, 0, "Release");
        }
        kiv_set_title(p, "Proj");
        // The three parts are set inside one pattern edit. The input part gives partition SRC and
        // the output part gives OBJ, which the tree shows even though no file is assigned to it.
        // SRC is looked up by name only after the edit has ended without error.
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, "asm"));
        EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), "SRC", "<base|*>.s"), 0);
        EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), "OBJ", "<base>.o"), 0);
        EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", "echo <base>"), 0);
        EXPECT_EQ(kiv_pattern_end_edit(ed, nullptr, 1), 0);
        kiv_entry *src = kiv_find(p, "SRC", KIV_PARTITION);
        for (const std::string &n : names) {
            MakeFile(n, " END\n");
            // The file is created on disk before its entry is added, and the entry is then put
            // into SRC explicitly, so the project does not depend on the "<base|*>.s" match to
            // place it.
            kiv_entry *f = kiv_add_file(p, 0xFFFFFFFFu, (files + n).c_str());
            EXPECT_EQ(kiv_assign_partition(p, f, src), 0) << n;
        }
        EXPECT_EQ(kiv_save(p, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
        // This copy is finished once saved. Open loads another from the file, so entries to
        // compare with must be looked up in doc->project and not kept from here.
        kiv_free(p);
        return path;
    }
    // Failures are reported with EXPECT because the ASSERT macros need a function that returns
    // void. The view is taken from the active child frame, so the opened project's frame must be
    // the active one.
    CKIVProjectView &Open(const std::string &path) {
        doc = dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(path));
        EXPECT_NE(doc, nullptr) << ui.last_box();
        view = dynamic_cast<CKIVProjectView *>(app->main_frame.ActiveChild()->view.get());
        EXPECT_NE(view, nullptr);
        return *view;
    }
    // Looks at direct children already in the tree, so the parent's branch must have been opened.
    // A missing label is recorded as a failure and answered with nullptr.
    HTREEITEM Item(HTREEITEM parent, const std::string &label) {
        for (CTreeCtrl::Item *c : CTreeCtrl::Of(parent)->children)
            if (view->ItemText(c) == label) return c;
        ADD_FAILURE() << "no item " << label;
        return nullptr;
    }
    // Opens the path of labels from the root and answers the last item.
    HTREEITEM OpenPath(const std::vector<std::string> &labels) {
        HTREEITEM h = view->tree.Root();
        // Expanding comes before the search at each level, since Item finds only rows that are
        // already there. The last item is expanded too, so Labels can list its content, and an
        // empty path opens just the root.
        view->OnItemExpanding(h);
        for (const std::string &l : labels) {
            h = Item(h, l);
            if (!h) return nullptr;
            view->OnItemExpanding(h);
        }
        return h;
    }
    std::vector<std::string> Labels(HTREEITEM h) {
        std::vector<std::string> out;
        for (CTreeCtrl::Item *c : CTreeCtrl::Of(h)->children) out.push_back(view->ItemText(c));
        return out;
    }
    // Calls the view's mouse handler directly. The label zone makes it a selecting click, and keys
    // takes MK_CONTROL or MK_SHIFT to extend the selection.
    void Click(HTREEITEM h, unsigned keys = 0) { view->OnLButtonDown(keys, h, Zone::Label); }
    // Asks through the application, as a menu would, so the answer depends on which view is active
    // as well as on its selection.
    CmdUI Update(int id) {
        CmdUI cmd(id);
        app->UpdateCommand(cmd);
        return cmd;
    }
    CKIVProjectDoc *doc = nullptr;
    CKIVProjectView *view = nullptr;
};

TEST_F(ProjectViewTest, IconTablesAndDuplicateWarnings) {
    CKIVProjectView &v = Open(MakeProject({}));
    EXPECT_EQ(v.LookupImageIndex("ZEL_POWERED"), 0);
    // A lookup answers a position in tree_images, not a resource id. The second step through the
    // vector gives the id: 151 for ".cc".
    EXPECT_EQ(v.tree_images[size_t(v.LookupImageIndex(".cc"))], 151);
    EXPECT_EQ(v.tree_images[size_t(v.LookupImageIndex("."))], 141);
    EXPECT_EQ(v.LookupImageIndex(".S"), -1) << "keys keep their case";
    EXPECT_EQ(v.LookupStateImageIndex("BUILD_0"), 1) << "state image 0 is the placeholder";
    EXPECT_EQ(v.state_images[size_t(v.LookupStateImageIndex("BUILD_2"))], 172);
    // Filling the tables while the view was opened must not have raised a duplicate warning. This
    // is checked before the duplicates below raise theirs.
    EXPECT_TRUE(ui.boxes.empty());
    int was = v.LookupImageIndex(".s");
    // A duplicate key answers the index of the existing entry, and the warning quotes both that
    // index and the rejected id.
    EXPECT_EQ(v.AddImageMapEntry(".s", 999), was);
    EXPECT_EQ(ui.last_box(), "Warning! a CImageMapEntry for .s already exists with index " + std::to_string(was) +
                                 "- ignoring duplicate definition resource id999");
    // BUILD_0 has state image 1, so BUILD_1 has 2, which is the index quoted in the warning.
    v.AddStateImageMapEntry("BUILD_1", 5);
    EXPECT_EQ(ui.last_box(),
              "Warning! a CImageMapEntry state image for BUILD_1 already exists with index 2- ignoring "
              "duplicate definition resource id5");
    EXPECT_EQ(v.tree_images[size_t(was)], 150) << "the first entry stays";
}

TEST_F(ProjectViewTest, QueriesFollowTheSelectionAndTheShowVariantsSwitch) {
    CKIVProjectView &v = Open(MakeProject({"a.s", "b.s"}));
    HTREEITEM root = v.tree.Root();
    EXPECT_EQ(v.ItemText(root), "Proj");
    HTREEITEM part = OpenPath({"Release", "SRC"});
    // Release is reached from its partition, so the test holds handles to both from one opened
    // path.
    HTREEITEM release = v.tree.Parent(part);
    EXPECT_EQ(Labels(root), (std::vector<std::string>{"Debug", "Release"}));
    EXPECT_EQ(v.GetCurrentVariant(), doc->GetDefaultVariant()) << "nothing selected: the default";
    Click(part);
    // Entries are compared by pointer, which works only because the expected one is looked up in
    // the project the document has loaded.
    EXPECT_EQ(v.GetSelectedPartition(), kiv_find(doc->project, "SRC", KIV_PARTITION));
    EXPECT_EQ(v.GetSelectedPartitionVariant(), kiv_find(doc->project, "Release", KIV_VARIANT));
    EXPECT_EQ(v.GetSelectedFile(), nullptr);
    // With a partition selected, the current variant is the one whose branch it stands in, no
    // longer the default.
    EXPECT_EQ(kiv_name(v.GetCurrentVariant()), std::string("Release"));
    EXPECT_EQ(v.GetBuildVariantsText(), "Release");
    Click(Item(part, "a.s"));
    EXPECT_EQ(v.GetSelectedFile(), kiv_find(doc->project, "a.s", KIV_FILE));
    EXPECT_EQ(kiv_name(v.GetSelectedFileVariant()), std::string("Release"));

    // Two variants: their names in display order; with a file mixed in, none.
    HTREEITEM debug = Item(root, "Debug");
    Click(debug);
    Click(release, CMultiSelTreeView::MK_CONTROL);
    // Each name is followed by ">", the last one too, so two variants give "Debug>Release>".
    EXPECT_EQ(v.GetSelectedVariantNames(), "Debug>Release>");
    EXPECT_EQ(v.GetBuildVariantsText(), "selected variants");
    EXPECT_EQ(v.GetSelectionKindName(), "Variants");
    // Ctrl adds a file to the two variants. The mixed selection yields no variant names and
    // disables Remove.
    Click(Item(part, "b.s"), CMultiSelTreeView::MK_CONTROL);
    EXPECT_EQ(v.GetSelectedVariantNames(), "");
    EXPECT_FALSE(Update(ID_EDIT_CLEAR).enabled);

    // Variants off: the root holds the partitions of the current variant.
    ASSERT_TRUE(Update(ID_VIEW_VARIANTS).enabled);
    EXPECT_TRUE(Update(ID_VIEW_VARIANTS).checked);
    Click(release);
    // The result is dropped because the call is made for its effect: Release, just clicked,
    // becomes the remembered current variant. Once the variants are hidden, SRC must be bound to
    // it, as checked below.
    v.GetCurrentVariant();
    app->Command(ID_VIEW_VARIANTS);
    EXPECT_FALSE(Update(ID_VIEW_VARIANTS).checked);
    EXPECT_EQ(Labels(root), (std::vector<std::string>{"SRC", "OBJ"}));
    // The label SRC alone would not show which variant the row stands for, so the check goes to
    // the node behind the row and asks for its variant.
    auto *bound = dynamic_cast<CTreeItemPartition *>(CTreeCtrl::Of(Item(root, "SRC"))->node);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(kiv_name(bound->GetVariant()), std::string("Release")) << "the cached current variant";
    app->Command(ID_VIEW_VARIANTS);
    EXPECT_EQ(Labels(root), (std::vector<std::string>{"Debug", "Release"}));
}

TEST_F(ProjectViewTest, AProjectWithoutVariantsShowsPartitionsAndDisablesVariants) {
    CKIVProjectView &v = Open(MakeProject({"a.s"}, false));
    // The empty path expands the root alone, which is enough because the partitions stand directly
    // below it here.
    OpenPath({});
    EXPECT_EQ(Labels(v.tree.Root()), (std::vector<std::string>{"SRC", "OBJ"})) << "the output partition too";
    EXPECT_FALSE(Update(ID_VIEW_VARIANTS).enabled);
    EXPECT_TRUE(Update(ID_VIEW_DEPENDENCIES).enabled);
}

TEST_F(ProjectViewTest, DependenciesSwitchAndKeypadStarEndOnAFileThatIncludesItself) {
    std::string path = MakeProject({"main.s", "util.s"}, false);
    CKIVProjectView &v = Open(path);
    kiv_project *p = doc->project;
    MakeFile("defs.inc", " GBLA x\n");
    // Recorded in the loaded project after opening and never saved. main.s gets defs.inc and
    // util.s, and util.s gets main.s, which closes a cycle.
    kiv_record_dependency(p, (files + "main.s").c_str(), 0xFFFFFFFFu, (files + "defs.inc").c_str());
    kiv_record_dependency(p, (files + "main.s").c_str(), 0xFFFFFFFFu, (files + "util.s").c_str());
    kiv_record_dependency(p, (files + "util.s").c_str(), 0xFFFFFFFFu, (files + "main.s").c_str());
    HTREEITEM part = OpenPath({"SRC"});
    HTREEITEM main = Item(part, "main.s");
    EXPECT_TRUE(v.ItemHasChildren(main));
    EXPECT_TRUE(Update(ID_VIEW_DEPENDENCIES).checked);
    app->Command(ID_VIEW_DEPENDENCIES);
    EXPECT_EQ(v.GetShowDependencies(), 0);
    // The row is looked up again after each switch, so the check does not rely on the earlier
    // handle outliving the change.
    EXPECT_FALSE(v.ItemHasChildren(Item(part, "main.s"))) << "no button without dependencies";
    app->Command(ID_VIEW_DEPENDENCIES);
    EXPECT_TRUE(v.ItemHasChildren(Item(part, "main.s")));

    // Keypad * opens everything below; main.s and util.s include each other.
    Click(part);
    // Cleared so that the list holds just what the key causes: the wait cursor turned on once and
    // off once.
    ui.wait_cursor.clear();
    v.OnKeyDown(CKIVProjectView::VK_MULTIPLY);
    EXPECT_EQ(ui.wait_cursor, (std::vector<bool>{true, false}));
    main = Item(part, "main.s");
    EXPECT_EQ(Labels(main), (std::vector<std::string>{"defs.inc", "util.s"}));
    HTREEITEM util = Item(main, "util.s");
    EXPECT_EQ(Labels(util), std::vector<std::string>{"main.s"});
    // The opened chain is main.s, util.s, main.s and ends there. Without this stop the cycle would
    // keep the expansion going for ever.
    EXPECT_FALSE(v.tree.HasChildItems(Item(util, "main.s"))) << "a file is not opened again below itself";
}

TEST_F(ProjectViewTest, RemoveASingleFileAtOnceAPartitionNeverAndTwoFilesThrough180) {
    std::string path = MakeProject({"a.s", "b.s", "c.s"});
    CKIVProjectView &v = Open(path);
    HTREEITEM part = OpenPath({"Debug", "SRC"});
    Click(Item(part, "a.s"));
    CmdUI cmd = Update(ID_EDIT_CLEAR);
    EXPECT_TRUE(cmd.enabled);
    EXPECT_EQ(cmd.text.value_or(""), "Remove a.s from proj.kiv\tDEL");
    // Removal happens on the release of the key, so the test calls OnKeyUp; keypad * is handled by
    // OnKeyDown instead.
    v.OnKeyUp(CKIVProjectView::VK_DELETE);
    EXPECT_TRUE(ui.dialogs_run.empty()) << "a single file goes without a question";
    EXPECT_EQ(Labels(part), (std::vector<std::string>{"b.s", "c.s"}));
    EXPECT_TRUE(doc->modified);

    Click(part);
    cmd = Update(ID_EDIT_CLEAR);
    EXPECT_FALSE(cmd.enabled);
    EXPECT_EQ(cmd.text.value_or(""), "Remove \"SRC\" Partition from proj.kiv\tDEL");
    // The key must obey the same rule as the menu entry: with a partition selected the command is
    // disabled, and Delete leaves both files in place.
    v.OnKeyUp(CKIVProjectView::VK_DELETE);
    EXPECT_EQ(Labels(part), (std::vector<std::string>{"b.s", "c.s"}));
    Click(Item(v.tree.Root(), "Release"));
    EXPECT_EQ(Update(ID_EDIT_CLEAR).text.value_or(""), "Remove \"Release\" Variant from proj.kiv\tDEL");

    Click(Item(part, "b.s"));
    // Shift selects the range from the last plain click, here the neighbours b.s and c.s.
    Click(Item(part, "c.s"), CMultiSelTreeView::MK_SHIFT);
    cmd = Update(ID_EDIT_CLEAR);
    EXPECT_TRUE(cmd.enabled);
    EXPECT_EQ(cmd.text.value_or(""), "Remove selected Files from proj.kiv\tDEL");
    std::vector<std::string> rows;
    std::string prompt;
    // The script is queued before the command because the dialog runs and is answered inside it.
    // Rows and prompt are copied out, to be checked once the command has returned.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        rows = d.control(CMultiSelConfirmDlg::IDC_LIST)->items;
        prompt = d.text(CMultiSelConfirmDlg::IDC_PROMPT);
        d.control(CMultiSelConfirmDlg::IDC_LIST)->checks[0] = 0;  // keep b.s
        d.press(IDOK);
    });
    // The handle is kept to show that the surviving file keeps its own tree item and is not
    // replaced by a new one with the same label.
    HTREEITEM b = Item(part, "b.s");
    app->Command(ID_EDIT_CLEAR);
    // This is the first dialog of the test, so the list also confirms that the removal of a.s and
    // the refused removal of SRC ran none.
    EXPECT_EQ(ui.dialogs_run, std::vector<int>{CMultiSelConfirmDlg::IDD});
    EXPECT_EQ(rows, (std::vector<std::string>{"b.s", "c.s"}));
    EXPECT_EQ(prompt, "Remove Files from project");
    EXPECT_EQ(Labels(part), std::vector<std::string>{"b.s"});
    EXPECT_EQ(Item(part, "b.s"), b);
    EXPECT_FALSE(v.IsSelected(b)) << "the unchecked file's item is left unselected";
}

TEST_F(ProjectViewTest, FindFindAgainAndTheirNotFoundTexts) {
    CKIVProjectView &v = Open(MakeProject({"alpha.s", "beta.s"}));
    CFindComboBox &box = app->main_frame.find_box;
    EXPECT_FALSE(Update(ID_EDIT_REPEAT).enabled) << "no find text yet";
    // The second argument is the direction, true for down, and the third is case matching. With
    // case ignored, "BETA" finds beta.s in a branch the test never opened itself.
    v.FindText("BETA", true, false);
    ASSERT_NE(v.tree.caret, nullptr);
    EXPECT_EQ(v.ItemText(v.tree.caret), "beta.s");
    EXPECT_TRUE(v.IsSelected(v.tree.caret));
    // FindText stores its text in the find box, and that is what enables Find Again.
    EXPECT_EQ(box.find_text, "BETA");
    EXPECT_TRUE(Update(ID_EDIT_REPEAT).enabled);
    // The same text with case matching fits no label, so the search fails and its options are
    // spelt out in the message.
    v.FindText("BETA", true, true);
    EXPECT_EQ(ui.last_box(), "Cannot find 'BETA'\n(searching down, matching case)");
    EXPECT_EQ(ui.status_texts.back(), ui.last_box());
    EXPECT_EQ(v.ItemText(v.tree.caret), "beta.s") << "the caret stays";
    // Find Again reads text, direction and case from the box. With case matching off, the message
    // names only the direction.
    box.find_text = "zeta";
    box.search_down = false;
    box.match_case = false;
    app->Command(ID_EDIT_REPEAT);
    EXPECT_EQ(ui.last_box(), "Cannot find 'zeta'\n(searching up)");
    EXPECT_EQ(v.FindNextFromBox(), 0);
    box.find_text = "alpha.s";
    // The direction is still up and the caret is on beta.s, so the search reaches alpha.s above
    // it. The answer is 1 for a match and 0 for none.
    EXPECT_EQ(v.FindNextFromBox(), 1);
    EXPECT_EQ(v.ItemText(v.tree.caret), "alpha.s");

    // The dialog starts with the selected label from the last match on.
    v.find_position = 2;
    app->Command(ID_EDIT_FIND);
    ASSERT_TRUE(box.find_dialog);
    // Position 2 skips "al" in the selected label "alpha.s", which leaves "pha.s".
    EXPECT_EQ(box.find_dialog->find_text(), "pha.s");
    EXPECT_TRUE(box.find_dialog->find_only());
    box.find_dialog->set_text(FindReplaceDialog::IDC_FIND_WHAT, "Proj");
    box.find_dialog->on_action(FindReplaceDialog::Action::FindNext);
    EXPECT_EQ(v.tree.caret, v.tree.Root()) << "searching up from alpha.s";
    // The newest search text goes to the front of the history.
    EXPECT_EQ(box.history.front(), "Proj");
    box.find_dialog->on_action(FindReplaceDialog::Action::Terminate);
    EXPECT_FALSE(box.find_dialog);
}

TEST_F(ProjectViewTest, KeysDoubleClicksAndViewContents) {
    CKIVProjectView &v = Open(MakeProject({"a.s"}));
    HTREEITEM part = OpenPath({"Debug", "SRC"});
    Click(part);
    EXPECT_FALSE(Update(ID_VIEW_CONTENTS).enabled);
    // The number of frames before the key shows whether Enter opened a document: unchanged for a
    // partition, one more for a file.
    size_t frames = app->main_frame.children.size();
    v.OnKeyUp(CKIVProjectView::VK_RETURN);
    EXPECT_EQ(app->main_frame.children.size(), frames) << "Enter on a partition does nothing";
    // A double-click on a partition closes and opens its branch.
    EXPECT_TRUE(v.OnLButtonDblClk(part, Zone::Label));
    EXPECT_FALSE(v.tree.HasChildItems(part));
    v.OnLButtonDblClk(part, Zone::Label);
    EXPECT_EQ(Labels(part), std::vector<std::string>{"a.s"});

    HTREEITEM a = Item(part, "a.s");
    Click(a);
    CmdUI cmd = Update(ID_VIEW_CONTENTS);
    EXPECT_TRUE(cmd.enabled);
    EXPECT_EQ(cmd.text.value_or(""), "Contents a.s\tEnter");
    v.OnKeyUp(CKIVProjectView::VK_RETURN);
    ASSERT_EQ(app->main_frame.children.size(), frames + 1) << ui.last_box();
    EXPECT_EQ(app->main_frame.ActiveChild()->document->path, files + "a.s");
    EXPECT_TRUE(v.tree.IsVisible(a)) << "opening a file never closes its branch";

    // The right double-click refreshes and notes a change of the project file.
    std::filesystem::remove(files + "a.s");
    app->main_frame.ActivateChild(*app->main_frame.children.back());
    v.OnRButtonDblClk();
    // a.s was deleted from disk above, so after the refresh its row shows the BUILD_0 image.
    EXPECT_EQ(v.ItemStateImage(Item(part, "a.s")), v.LookupStateImageIndex("BUILD_0"));
    EXPECT_EQ(v.reload_pending, 0) << "the project file itself did not change";
}

TEST_F(ProjectViewTest, CaptionsAreAbbreviatedToTheFrameAndTheNameWhenMinimised) {
    CKIVProjectView &v = Open(MakeProject({}));
    NarrowHost host;
    v.host = &host;
    v.UpdateFrameTitle();
    CChildFrame *frame = app->main_frame.ActiveChild();
    EXPECT_EQ(frame->window_text, files + "proj.kiv");
    host.width = 30;
    v.UpdateFrameTitle();
    // Tested as a limit and not as a fixed string, because the shortened form depends on the
    // folder the test runs in.
    EXPECT_LE(frame->window_text.size(), 30u) << frame->window_text;
    EXPECT_NE(frame->window_text.find("proj.kiv"), std::string::npos) << "the name is kept";
    EXPECT_EQ(doc->title, frame->window_text);
    // The width is still 30, but a minimised frame shows the bare file name whatever room there
    // is.
    host.minimised = true;
    v.UpdateFrameTitle();
    EXPECT_EQ(frame->window_text, "proj.kiv");
    // The host is a local object and the view outlives this function, so the pointer is taken back
    // before the host goes out of scope.
    v.host = nullptr;
}

TEST_F(ProjectViewTest, ShowSelectionAlwaysBelongsToTheViewLastActive) {
    CKIVProjectView &first = Open(MakeProject({}));
    CChildFrame &one = *app->main_frame.ActiveChild();
    // A second frame on the same document, which becomes the active one at once and takes the flag
    // from the first.
    CChildFrame &two = app->main_frame.CreateChild(*doc);
    auto *second = dynamic_cast<CKIVProjectView *>(two.view.get());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->HasShowSelAlways());
    EXPECT_FALSE(first.HasShowSelAlways());
    EXPECT_EQ(doc->FindProjectTreeView(), second);
    app->main_frame.ActivateChild(one);
    EXPECT_TRUE(first.HasShowSelAlways());
    EXPECT_FALSE(second->HasShowSelAlways());
    EXPECT_EQ(doc->FindProjectTreeView(), &first);
    // From here on only second is used, because first belongs to the closed frame.
    app->main_frame.CloseChild(one);
    EXPECT_EQ(doc->FindProjectTreeView(), second) << "the other view answers";
}

// Another program's save: a later time on the project file.
void RewriteLater(const std::string &path, const std::string &title) {
    kiv_project *p = nullptr;
    ASSERT_EQ(kiv_open(path.c_str(), 0, &p, nullptr), 0);
    kiv_set_title(p, title.c_str());
    // The time is read before the save and then set to one second past it, so the file is certain
    // to look newer even if the save falls within the file system's time resolution.
    const auto before = std::filesystem::last_write_time(path);
    ASSERT_EQ(kiv_save(p, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
    kiv_free(p);
    std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
}

TEST_F(ProjectViewTest, AnotherProgramsSavePromptsOnceAtFocusOwnSavesNever) {
    std::string path = MakeProject({"a.s"});
    CKIVProjectView &v = Open(path);
    HTREEITEM part = OpenPath({"Debug", "SRC"});
    // Kept to tell by address whether the document still holds the same loaded project or has read
    // a new one.
    kiv_project *loaded = doc->project;

    // TAV2's own save prompts nothing.
    kiv_set_title(doc->project, "Mine");
    ASSERT_TRUE(doc->DoFileSave());
    // Lets the watcher deliver the change made by the save just done. The flag must stay 0, so the
    // view can tell its own writes from foreign ones.
    app->file_watcher.WaitAndDispatch();
    EXPECT_EQ(v.reload_pending, 0);

    RewriteLater(path, "Theirs");
    app->main_frame.OnActivateApp();  // the same check when TAV2 becomes active
    EXPECT_EQ(v.reload_pending, 1);
    // Reset by hand so that the watcher has to set the flag itself. Otherwise the check below
    // would pass on what OnActivateApp left behind.
    v.reload_pending = 0;
    app->file_watcher.WaitAndDispatch();
    EXPECT_EQ(v.reload_pending, 1);
    EXPECT_TRUE(ui.boxes.empty()) << "nothing until the view has the focus";
    ui.box_answers = {IDCANCEL};
    v.OnSetFocus();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.last_box(), "File : " + path +
                                 " has been modified on disk by another application.\nDo you want to load this new "
                                 "version  ?");
    EXPECT_EQ(app->last_project_in_focus, path);
    v.OnSetFocus();
    EXPECT_EQ(ui.boxes.size(), 1u) << "once";
    EXPECT_EQ(doc->project, loaded) << "Cancel keeps the loaded project";

    // OK reads it again and the open branches are rebound in place.
    kiv_set_title(doc->project, "Changed here");
    RewriteLater(path, "Theirs again");
    app->file_watcher.WaitAndDispatch();
    ui.box_answers = {IDOK};
    v.OnSetFocus();
    // The title changed since the last save makes the document modified, and the prompt then also
    // warns that those changes will be lost.
    EXPECT_NE(ui.last_box().find("and lose your modifications ?"), std::string::npos) << ui.last_box();
    EXPECT_NE(doc->project, loaded);
    EXPECT_EQ(v.root->GetProject(), doc->project);
    // The title comes from the file, so the unsaved "Changed here" is gone after the reload.
    EXPECT_EQ(v.ItemText(v.tree.Root()), "Theirs again");
    EXPECT_EQ(Item(Item(v.tree.Root(), "Debug"), "SRC"), part) << "the branch stays open";
    EXPECT_EQ(Labels(part), std::vector<std::string>{"a.s"});
}

TEST_F(ProjectViewTest, PrintingPagesAndHeader) {
    // 100 lines at 56 a page fill one page and leave 44 lines for a second.
    EXPECT_EQ(CKIVProjectView::PageCount(100, 56), 2);
    // A page 60 line heights tall holds 56 rows, so four are kept from the rows. For three line
    // heights that would give -1, and the result is raised to 1.
    EXPECT_EQ(CKIVProjectView::LinesPerPage(60 * 20, 20), 56);
    EXPECT_EQ(CKIVProjectView::LinesPerPage(3 * 20, 20), 1) << "a page always takes one line";
    CKIVProjectView &v = Open(MakeProject({"a.s"}));
    HTREEITEM part = OpenPath({"Debug", "SRC"});
    Click(part);
    v.OnBeginPrinting();
    EXPECT_TRUE(v.selection.empty()) << "the printout shows no selection";
    std::vector<CKIVProjectView::PrintLine> lines = v.PrintLines();
    // OBJ and Release were never opened, so each counts as a single row: closed branches print
    // without their content.
    ASSERT_EQ(lines.size(), 6u);  // Proj, Debug, SRC, a.s, OBJ, Release
    EXPECT_EQ(lines[3].text, "a.s");
    // Depth counts from 1 at the root: Proj 1, Debug 2, SRC 3, a.s 4.
    EXPECT_EQ(lines[3].depth, 4);
    // rfind with position 0 answers 0 only if the text starts with the string, so this checks the
    // beginning of the header and leaves open what follows the page number.
    EXPECT_EQ(v.PageHeader(2).rfind("Project View for " + doc->title + "   Page 2  ", 0), 0u) << v.PageHeader(2);
    v.OnEndPrinting();
    // The selection set aside by OnBeginPrinting must come back, so the two calls belong together
    // as a pair.
    EXPECT_TRUE(v.IsSelected(part));
}

}  // namespace
}  // namespace zel::tav::test
