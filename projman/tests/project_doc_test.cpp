// The project document on a scripted UI: open and save texts, New Project
// from templates, Save As, Add Files, links and hooks.
#include <sys/stat.h>

#include "projman/core/project_dialogs.h"
#include "projman/core/project_doc.h"
#include "projman/tests/tav_fixture.h"
#include "project/kiv_pattern.h"

namespace zel::tav::test {
namespace {

using namespace gui;

// The scripted selection of the project tree.
struct FakeTree : IProjectSelection {
    kiv_entry *partition = nullptr, *file = nullptr, *variant = nullptr, *current = nullptr;
    std::string names;
    int cleared = 0;
    kiv_entry *GetSelectedPartition() override { return partition; }
    kiv_entry *GetSelectedFile() override { return file; }
    kiv_entry *GetSelectedVariant() override { return variant; }
    kiv_entry *GetSelectedFileVariant() override { return variant; }
    kiv_entry *GetSelectedPartitionVariant() override { return variant; }
    std::string GetSelectedVariantNames() override { return names; }
    kiv_entry *GetCurrentVariant() override { return current; }
    void ClearPartitionSelection() override {
        ++cleared;
        partition = nullptr;
    }
};

class ProjectDocTest : public TavTest {
  protected:
    // The real kinds: text documents stand in, template 15 is the real one.
    CTAVApp &StartReal() {
        app = std::make_unique<CTAVApp>(ui, folder);
        app->register_kinds = [](CTAVApp &a) {
            for (auto &t : a.templates)
                if (t->id != 15 && t->id != 6) t->factory = [](CDocTemplate &) { return std::make_unique<TextDoc>(); };
        };
        app->InitInstance("", true);
        return *app;
    }
    // A project with variants Debug and Release, titled, whose partition
    // SRC takes *.s and HDR takes *.s and *.h (so .s matches twice).
    std::string MakeTemplate(const std::string &path, const std::string &title, bool overlap = false) {
        kiv_project *p = kiv_new_project(path.c_str());
        kiv_variant(p, 0, "Debug");
        kiv_variant(p, 0, "Release");
        kiv_set_title(p, title.c_str());
        kiv_set_description(p, ("About " + title).c_str());
        auto pattern = [&](const char *name, const char *part, const char *in, const char *out) {
            kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, name));
            EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), part, in), 0);
            EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), "OBJ", out), 0);
            EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", "echo <base>"), 0);
            EXPECT_EQ(kiv_pattern_end_edit(ed, nullptr, 1), 0);
        };
        pattern("asm", "SRC", "<base|*>.s", "<base>.o");
        if (overlap) pattern("hdr", "HDR", "<base|*>.s", "<base>.x");
        EXPECT_EQ(kiv_save(p, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
        kiv_free(p);
        return path;
    }
    CKIVProjectDoc *Open(const std::string &path) {
        return dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(path));
    }
    int ProjectCount() { return int(app->Template(15)->documents.size()); }
};

TEST_F(ProjectDocTest, OpenFailuresShowTheirTextAndLeaveNoDocument) {
    StartReal();
    std::string foreign = MakeFile("foreign.kiv", "just text\n");
    std::string good = MakeTemplate(files + "good.kiv", "Good");
    std::string truncated = files + "short.kiv";
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    std::filesystem::create_directories(files + "dir.kiv");
    struct Case {
        std::string path;
        std::string text;
    };
    for (const Case &c :
         {Case{foreign, "Failed to open : not an KIV (TAV2) format file"},
          Case{truncated, "Failed to open : error reading some part of the project"}, Case{files + "dir.kiv", ""}}) {
        ui.boxes.clear();
        CDocTemplate *t = app->Template(15);
        EXPECT_EQ(t->OpenDocumentFile(&c.path, true), nullptr) << c.path;
        ASSERT_FALSE(ui.boxes.empty()) << c.path;
        if (!c.text.empty()) EXPECT_EQ(ui.last_box(), c.text) << c.path;
        else EXPECT_EQ(ui.last_box().rfind("Failed to open : ", 0), 0u) << ui.last_box();
        EXPECT_EQ(ProjectCount(), 0);
    }
    CKIVProjectDoc *doc = Open(good);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetProjectTitle(), "Good");
    EXPECT_STREQ(kiv_name(doc->GetDefaultVariant()), "Debug");
    EXPECT_FALSE(doc->modified);
}

TEST_F(ProjectDocTest, SaveFailuresShowTheirTextAndKeepTheDocumentModified) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    kiv_variant(doc->project, 0, "Extra");  // the engine's hook marks the document
    EXPECT_TRUE(doc->modified);
    std::string missing = root + "/no/such/dir/p.kiv";
    EXPECT_FALSE(doc->SaveProject(&missing, KIV_SAVE_FULL));
    EXPECT_EQ(ui.last_box(), "Failed to save : failed to open file (permissions, device full...)");
    EXPECT_TRUE(doc->modified);
    std::filesystem::create_directories(files + "taken.kiv/inside");
    std::string onto_dir = files + "taken.kiv";
    EXPECT_FALSE(doc->SaveProject(&onto_dir, KIV_SAVE_FULL));
    EXPECT_EQ(ui.last_box().rfind("Failed to save : ", 0), 0u);
    EXPECT_TRUE(doc->modified);
    EXPECT_TRUE(std::filesystem::exists(files + "taken.kiv/inside"));
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_FALSE(doc->modified);
    EXPECT_FALSE(doc->ProjectFileChangedOnDisk());
}

TEST_F(ProjectDocTest, NewProjectOffersTemplatesInNameOrderAndSavesTheChosenOne) {
    StartReal();
    std::string tdir = root + "/Template/";
    std::filesystem::create_directories(tdir);
    MakeTemplate(tdir + "b.KIV", "Beta");
    MakeTemplate(tdir + "A.kiv", "Alpha");
    MakeTemplate(tdir + "c.kiv", "Alpha");  // a repeated title: the last one counts
    std::ofstream(tdir + "d.kiv") << "not a project";
    app->main_frame.template_path = tdir;
    std::vector<std::string> offered;
    std::string work = root + "/work/new";
    ui.box_answers = {IDYES};  // create the folder
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        offered = d.control(CNewProjectDlg::IDC_TYPE)->items;
        EXPECT_EQ(d.text(CNewProjectDlg::IDC_DESCRIPTION), "About Alpha");
        static_cast<CNewProjectDlg &>(d).SelectType("Alpha");
        d.set_text(CNewProjectDlg::IDC_NAME, "");
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        d.set_text(CNewProjectDlg::IDC_NAME, "demo.KIV");
        d.set_text(CNewProjectDlg::IDC_DIRECTORY, work);
        d.press(IDOK);
    });
    CDocument *doc = app->Template(15)->OpenDocumentFile(nullptr, true);
    EXPECT_EQ(offered, (std::vector<std::string>{"Alpha", "Beta", "Alpha"}));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->path, work + "/demo.KIV");
    EXPECT_TRUE(std::filesystem::exists(work + "/demo.KIV"));
    auto *p = static_cast<CKIVProjectDoc *>(doc);
    EXPECT_EQ(p->GetProjectTitle(), "Alpha");
    EXPECT_EQ(ui.boxes[0].text, "Please enter the name for the new project.");
    EXPECT_NE(ui.boxes[1].text.find("does not exist. Would you like it to be created ?"), std::string::npos);

    // demo gets .kiv; an existing file asks unless bit 0x1 is set.
    EXPECT_EQ(CNewProjectDlg::ProjectPath(work, "demo"), work + "/demo.kiv");
    ui.boxes.clear();
    ui.box_answers = {IDCANCEL};
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        d.set_text(CNewProjectDlg::IDC_NAME, "demo.KIV");
        d.set_text(CNewProjectDlg::IDC_DIRECTORY, work);
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        app->option_word |= 0x1;
        d.press(IDOK);
        EXPECT_TRUE(d.ended());
        app->option_word &= ~0x1;
        d.press(IDCANCEL);
    });
    EXPECT_EQ(app->Template(15)->OpenDocumentFile(nullptr, true), nullptr);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "File Exists");
}

TEST_F(ProjectDocTest, NewProjectWithoutTemplatesWarns) {
    StartReal();
    app->main_frame.template_path = root + "/none/";
    EXPECT_EQ(app->Template(15)->OpenDocumentFile(nullptr, true), nullptr);
    EXPECT_EQ(ui.last_box(), "Failed to create the new project.\nNo project templates found in\n" + root + "/none/");
    EXPECT_EQ(ProjectCount(), 0);
}

TEST_F(ProjectDocTest, SaveAsRefusesAFileOpenElsewhereAndSaveAsTemplateIsOfferedByNew) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    std::string other = MakeFile("other.s", "nop\n");
    ASSERT_NE(app->OpenDocumentFile(other), nullptr);
    ui.file_answers = {other};
    EXPECT_FALSE(doc->DoSaveAs(KIV_SAVE_FULL));
    EXPECT_EQ(ui.last_box(), "File " + other + ": is already open for editing, please choose another name");
    EXPECT_EQ(doc->path, files + "p.kiv");

    std::string tdir = root + "/Template/";
    std::filesystem::create_directories(tdir);
    ui.file_answers = {tdir + "mine.kiv"};
    ASSERT_TRUE(doc->DoSaveAs(KIV_SAVE_TEMPLATE));
    EXPECT_EQ(ui.file_requests.back().caption, "Save As Template");
    EXPECT_EQ(doc->path, tdir + "mine.kiv");
    std::vector<CTemplateInfo> offered = CollectTemplates(tdir);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].title, "P");
    FreeTemplates(offered);
}

TEST_F(ProjectDocTest, AddFilesSortsFilesByHowManyPartitionsMatch) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P", true));
    ASSERT_NE(doc, nullptr);
    FakeTree tree;
    doc->tree = &tree;
    kiv_entry *src = kiv_find(doc->project, "SRC", KIV_PARTITION);
    ASSERT_NE(src, nullptr);
    tree.partition = src;
    EXPECT_EQ(doc->AddFilesTitle(), "Add Files to SRC");
    gui::FileChoice choice = doc->PromptForFiles();
    ASSERT_GE(choice.filters.size(), 2u);
    EXPECT_EQ(choice.filters[0], std::make_pair(std::string("SRC (*.s)"), std::string("*.s")));
    EXPECT_EQ(choice.filters.back().second, "*.*");

    std::string a = MakeFile("a.s"), b = MakeFile("b.s"), c = MakeFile("c.txt");
    std::string open_a = a;
    CDocument *text = app->OpenDocumentFile(open_a);
    ASSERT_NE(text, nullptr);
    int before = doc->updates;
    app->option_word &= ~0x20;  // the partition selection is not retained
    doc->AddFiles(a + ">" + c + ">", src);
    tree.partition = nullptr;
    doc->AddFiles(b + ">", nullptr);
    EXPECT_NE(kiv_find(doc->project, "a.s", KIV_FILE), nullptr);
    EXPECT_EQ(doc->multi_match, std::vector<std::string>{b});
    EXPECT_GT(doc->updates, before);
    EXPECT_EQ(tree.cleared, 1);
    EXPECT_EQ(doc->links.count(LinkKey(a)), 1u) << "the open source is linked";
    EXPECT_EQ(doc->FindFileEntry(a), kiv_find(doc->project, "a.s", KIV_FILE));

    doc->AddFiles(c + ">", nullptr);
    EXPECT_EQ(doc->no_match, std::vector<std::string>{c});
    EXPECT_TRUE(doc->modified);

    // Removing the file from the project detaches its document.
    kiv_entry *fa = kiv_find(doc->project, "a.s", KIV_FILE);
    ASSERT_TRUE(doc->UnassignFile(fa, src, true));
    if (kiv_find(doc->project, "a.s", KIV_FILE)) doc->DeleteEntry(fa, true);
    EXPECT_EQ(doc->file_links[text].file, nullptr);
}

TEST_F(ProjectDocTest, InputWildcardsTakeTheMatchTextOfEachElement) {
    struct Case {
        const char *text, *want;
    };
    for (const Case &c :
         {Case{"<obj|*.o>", "*.o"}, Case{"<base|*>.s", "*.s"}, Case{"<src>.c", "*.c"}, Case{"sub/<b|*>.s", "*.s"},
          Case{"<d|a/b>x.c", "x.c"}, Case{"<>.h", ".h"}, Case{"<open", "*"}, Case{"<a><b>.z", "*.z"}})
        EXPECT_EQ(InputWildcards(c.text), c.want) << c.text;
}

TEST_F(ProjectDocTest, ClosingAsksModifiedLinkedDocumentsAndLeavesTheParent) {
    StartReal();
    CKIVProjectDoc *parent = Open(MakeTemplate(files + "p.kiv", "P"));
    CKIVProjectDoc *sub = Open(MakeTemplate(files + "sub.kiv", "S"));
    ASSERT_TRUE(parent && sub);
    std::string src = MakeFile("x.s");
    CDocument *text = app->OpenDocumentFile(src);
    ASSERT_NE(text, nullptr);
    parent->LinkDocument(*text, nullptr, nullptr);
    sub->SetParentProject(parent, nullptr, kiv_find(parent->project, "Release", KIV_VARIANT));
    parent->LinkDocument(*sub, nullptr, kiv_find(parent->project, "Release", KIV_VARIANT));
    EXPECT_EQ(sub->parent, parent);
    sub->modified = true;
    ui.box_answers = {IDNO};
    parent->OnCommand(ID_FILE_CLOSE);
    EXPECT_EQ(ProjectCount(), 0);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_NE(ui.boxes.front().text.find("sub.kiv"), std::string::npos);
}

TEST_F(ProjectDocTest, AFailedReloadKeepsTheProject) {
    StartReal();
    std::string path = MakeTemplate(files + "p.kiv", "P");
    CKIVProjectDoc *doc = Open(path);
    ASSERT_NE(doc, nullptr);
    kiv_project *before = doc->project;
    std::ofstream(path) << "replaced";
    EXPECT_TRUE(doc->ProjectFileChangedOnDisk());
    doc->ReloadIfChangedOnDisk();
    EXPECT_EQ(doc->project, before);
    EXPECT_EQ(ui.last_box(), "Failed to open : not an KIV (TAV2) format file");
    std::filesystem::remove(path);
    EXPECT_FALSE(doc->ProjectFileChangedOnDisk());
    doc->ReloadIfChangedOnDisk();
    EXPECT_EQ(doc->project, before);
}

TEST_F(ProjectDocTest, AddFilesShowsDialogs181And133AndAddAgainTakesTheSelection) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P", true));
    ASSERT_NE(doc, nullptr);
    FakeTree tree;
    doc->tree = &tree;
    std::string a = MakeFile("a.s"), b = MakeFile("b.s"), c = MakeFile("c.txt");
    std::vector<std::string> unable;
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        EXPECT_EQ(d.id(), CUnableToAddDlg::IDD);
        d.OnInit();
        unable = d.control(CUnableToAddDlg::IDC_LIST)->items;
        d.press(IDOK);
    });
    ui.dialog_scripts.push_back([&](DialogModel &d) { EXPECT_EQ(d.id(), CMultiMatchDlg::IDD); });
    doc->AddFiles(c + ">" + a + ">" + b + ">", nullptr);
    EXPECT_EQ(unable, std::vector<std::string>{c});
    ASSERT_TRUE(app->multi_match_dlg);
    CMultiMatchDlg &mm = *app->multi_match_dlg;
    EXPECT_EQ(mm.rows(), (std::vector<std::string>{a, b}));
    // Add with a selection takes only it: b goes into SRC, a stays.
    tree.partition = kiv_find(doc->project, "SRC", KIV_PARTITION);
    mm.control(CMultiMatchDlg::IDC_LIST)->selected = {0, 1};
    mm.press(CMultiMatchDlg::IDC_ADD);
    EXPECT_EQ(kiv_file_partition(doc->project, kiv_find(doc->project, "b.s", KIV_FILE)), tree.partition);
    EXPECT_EQ(mm.rows(), std::vector<std::string>{a});
    EXPECT_FALSE(mm.ended());
    // Without a selection every row is taken; the empty list closes it.
    tree.partition = kiv_find(doc->project, "HDR", KIV_PARTITION);
    mm.press(CMultiMatchDlg::IDC_ADD);
    EXPECT_TRUE(mm.rows().empty());
    EXPECT_TRUE(mm.ended());
}

TEST_F(ProjectDocTest, DialogsListVariantsAndCheckTheirInput) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        EXPECT_EQ(d.control(CAddVariantDlg::IDC_LIST)->items, (std::vector<std::string>{"Debug", "Release"}));
        d.set_text(CAddVariantDlg::IDC_NAME, "Profile");
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        EXPECT_EQ(ui.last_box(),
                  "To add a new variant you must select a variant from the list and enter the new variant name.");
        d.control(CAddVariantDlg::IDC_LIST)->selected = {0, 1};
        d.press(IDOK);
        EXPECT_TRUE(d.ended());
    });
    app->main_frame.ActivateChild(*app->main_frame.children.front());
    doc->OnCommand(ID_PROJECT_ADD_VARIANT);
    kiv_entry *profile = kiv_find(doc->project, "Profile", KIV_VARIANT);
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(doc->modified);

    CBuildVariantsDlg build(*app, doc->VariantNames());
    build.OnInit();
    build.toggle(CBuildVariantsDlg::IDC_FORCE);
    build.press(IDOK);
    EXPECT_EQ(build.chosen, "Profile>Release>Debug") << "built in the reverse of the list";
    EXPECT_EQ(build.force, 1);
    CBuildVariantsDlg none(*app, doc->VariantNames());
    none.OnInit();
    none.control(CBuildVariantsDlg::IDC_LIST)->selected.assign(3, 0);
    none.press(IDOK);
    EXPECT_FALSE(none.ended());

    CUnableToAddDlg unable(*app);
    unable.SetFileList("a>b>a>");
    unable.OnInit();
    EXPECT_EQ(unable.control(CUnableToAddDlg::IDC_LIST)->items, (std::vector<std::string>{"a", "b"}));
    build.press(CBuildVariantsDlg::IDC_HELP);
    unable.press(IDOK);
    EXPECT_TRUE(unable.ended());
}

TEST_F(ProjectDocTest, MenuTextsFollowTheSelectionLevel) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    FakeTree tree;
    doc->tree = &tree;
    kiv_entry *file = kiv_add_file(doc->project, KIV_NEVER, (files + "x.s").c_str());
    struct Case {
        kiv_entry *file, *partition, *variant;
        const char *vars, *add;
    };
    kiv_entry *src = kiv_find(doc->project, "SRC", KIV_PARTITION);
    kiv_entry *debug = kiv_find(doc->project, "Debug", KIV_VARIANT);
    for (const Case &c :
         {Case{file, src, debug, "Edit V&ariables for x.s...", "Add &Files to SRC..."},
          Case{nullptr, src, debug, "Edit V&ariables for SRC...", "Add &Files to SRC..."},
          Case{nullptr, nullptr, debug, "Edit V&ariables for \"Debug\"...", "Add &Files to Project..."},
          Case{nullptr, nullptr, nullptr, "Edit V&ariables for p.kiv...", "Add &Files to Project..."}}) {
        tree.file = c.file;
        tree.partition = c.partition;
        tree.variant = c.variant;
        CmdUI vars(ID_EDIT_VARIABLES), add(ID_PROJECT_ADD_FILES);
        ASSERT_TRUE(doc->OnUpdate(vars) && doc->OnUpdate(add));
        EXPECT_EQ(vars.text.value_or(""), c.vars);
        EXPECT_EQ(add.text.value_or(""), c.add);
        EXPECT_TRUE(vars.enabled);
    }
    app->build_in_progress = 1;
    CmdUI add(ID_PROJECT_ADD_FILES);
    doc->OnUpdate(add);
    EXPECT_FALSE(add.enabled);
    app->build_in_progress = 0;
    tree.current = debug;
    EXPECT_EQ(doc->GetBuildVariantsText(), "Debug");
    tree.names = "Debug>Release";
    EXPECT_EQ(doc->GetBuildVariantsText(), "selected variants");
}

}  // namespace
}  // namespace zel::tav::test
