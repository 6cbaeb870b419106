// The project document on a scripted UI: open and save texts, New Project
// from templates, Save As, Add Files, links and hooks.
#include <sys/stat.h>

#include "projman/core/project_dialogs.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/core/tool_dialogs.h"
#include "projman/tests/fake_tree.h"
#include "projman/tests/tav_fixture.h"
#include "project/kiv_pattern.h"

namespace zel::tav::test {
namespace {

using namespace gui;

// Runs project documents against a scripted UI: message boxes, file choices and modal dialogs get
// their answers from queues in ui, which each test fills before the call that needs them.
class ProjectDocTest : public TavTest {
  protected:
    // A project with variants Debug and Release, titled, whose partition
    // SRC takes *.s; with overlap HDR takes *.s too (so .s matches twice)
    // and INC takes *.h.
    std::string MakeTemplate(const std::string &path, const std::string &title, bool overlap = false) {
        // Debug is created first, and a project opened from this file reports it as its default
        // variant.
        kiv_project *p = kiv_new_project(path.c_str());
        kiv_variant(p, 0, "Debug");
        kiv_variant(p, 0, "Release");
        kiv_set_title(p, title.c_str());
        kiv_set_description(p, ("About " + title).c_str());
        // Creates one pattern inside an edit session: an input part, an output part that goes into
        // OBJ, and a command. Each step must return 0, and ending the edit is what commits them.
        auto pattern = [&](const char *name, const char *part, const char *in, const char *out) {
            kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, name));
            EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), part, in), 0);
            EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), "OBJ", out), 0);
            EXPECT_EQ(kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", "echo <base>"), 0);
            EXPECT_EQ(kiv_pattern_end_edit(ed, nullptr, 1), 0);
        };
        pattern("asm", "SRC", "<base|*>.s", "<base>.o");
        // With the extra patterns x.s fits both SRC and HDR, while x.h fits INC alone. The Add
        // Files tests use this to get files with two matches and with one.
        if (overlap) {
            pattern("hdr", "HDR", "<base|*>.s", "<base>.x");
            pattern("inc", "INC", "<base|*>.h", "<base>.y");
        }
        EXPECT_EQ(kiv_save(p, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
        // Only the file survives. Tests open it again by path, so what they see has gone through
        // saving and loading.
        kiv_free(p);
        return path;
    }
    // Gives null both when the file cannot be opened and when it opens as some other kind of
    // document.
    CKIVProjectDoc *Open(const std::string &path) {
        return dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(path));
    }
    int ProjectCount() { return int(app->Template(15)->documents.size()); }
};

TEST_F(ProjectDocTest, OpenFailuresShowTheirTextAndLeaveNoDocument) {
    StartReal();
    // Three ways to fail: text that is no project at all, a real project cut in half, and a folder
    // that has a project's name.
    std::string foreign = MakeFile("foreign.kiv", "just text\n");
    std::string good = MakeTemplate(files + "good.kiv", "Good");
    std::string truncated = files + "short.kiv";
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first half keeps the start of the format, so the file is recognised and then fails
        // while its parts are read. That gives a different message from the foreign file.
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    std::filesystem::create_directories(files + "dir.kiv");
    struct Case {
        std::string path;
        std::string text;
    };
    // An empty text means that only the "Failed to open : " prefix is checked, as for the folder,
    // where the reason after it is left open.
    for (const Case &c :
         {Case{foreign, "Failed to open : not an KIV (TAV2) format file"},
          Case{truncated, "Failed to open : error reading some part of the project"}, Case{files + "dir.kiv", ""}}) {
        ui.boxes.clear();
        CDocTemplate *t = app->Template(15);
        EXPECT_EQ(t->OpenDocumentFile(&c.path, true), nullptr) << c.path;
        ASSERT_FALSE(ui.boxes.empty()) << c.path;
        if (!c.text.empty()) EXPECT_EQ(ui.last_box(), c.text) << c.path;
        else EXPECT_EQ(ui.last_box().rfind("Failed to open : ", 0), 0u) << ui.last_box();
        // A document that failed to load must not stay in the template's list, or later cases
        // would count it too.
        EXPECT_EQ(ProjectCount(), 0);
    }
    CKIVProjectDoc *doc = Open(good);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetProjectTitle(), "Good");
    EXPECT_STREQ(kiv_name(doc->GetDefaultVariant()), "Debug");
    // Loading goes through the engine as well, yet must not count as an edit.
    EXPECT_FALSE(doc->modified);
}

TEST_F(ProjectDocTest, SaveFailuresShowTheirTextAndKeepTheDocumentModified) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    kiv_variant(doc->project, 0, "Extra");  // the engine's hook marks the document
    EXPECT_TRUE(doc->modified);
    // No part of this folder path exists, and saving does not create it.
    std::string missing = root + "/no/such/dir/p.kiv";
    EXPECT_FALSE(doc->SaveProject(&missing, KIV_SAVE_FULL));
    EXPECT_EQ(ui.last_box(), "Failed to save : failed to open file (permissions, device full...)");
    EXPECT_TRUE(doc->modified);
    // The target is a folder with something in it. The save must fail and leave its content alone,
    // which is checked below.
    std::filesystem::create_directories(files + "taken.kiv/inside");
    std::string onto_dir = files + "taken.kiv";
    EXPECT_FALSE(doc->SaveProject(&onto_dir, KIV_SAVE_FULL));
    EXPECT_EQ(ui.last_box().rfind("Failed to save : ", 0), 0u);
    EXPECT_TRUE(doc->modified);
    EXPECT_TRUE(std::filesystem::exists(files + "taken.kiv/inside"));
    // Saving to the document's own path clears the modified mark. It also takes note of the file
    // as written, so our own save is not mistaken for a change from outside.
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_FALSE(doc->modified);
    EXPECT_FALSE(doc->ProjectFileChangedOnDisk());
}

TEST_F(ProjectDocTest, NewProjectOffersTemplatesInNameOrderAndSavesTheChosenOne) {
    StartReal();
    std::string tdir = root + "/Template/";
    std::filesystem::create_directories(tdir);
    // The upper-case suffix counts as a project too. The offered titles follow the file names A,
    // b, c and so read Alpha, Beta, Alpha.
    MakeTemplate(tdir + "b.KIV", "Beta");
    MakeTemplate(tdir + "A.kiv", "Alpha");
    MakeTemplate(tdir + "c.kiv", "Alpha");  // a repeated title: the last one counts
    // It has the right suffix but cannot be loaded, so it is left out of the offered list.
    std::ofstream(tdir + "d.kiv") << "not a project";
    app->main_frame.template_path = tdir;
    std::vector<std::string> offered;
    std::string work = root + "/work/new";
    ui.box_answers = {IDYES};  // create the folder
    // No folder used yet (the default one is not there): the home folder.
    app->SetDefaultDirectory(root + "/absent/x.kiv");
    // HOME is changed for the whole process, so the old value is kept and put back once the dialog
    // has run.
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", files.c_str(), 1);
    // Runs inside OpenDocumentFile below. Failed checks in here still belong to this test, as the
    // lambda is called in the same thread of control.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        EXPECT_EQ(d.text(CNewProjectDlg::IDC_DIRECTORY), files);
        offered = d.control(CNewProjectDlg::IDC_TYPE)->items;
        EXPECT_FALSE(d.control(CNewProjectDlg::IDC_TYPE)->editable) << "a list of the templates, not typed into";
        // The first row is selected at the start, so its description is already shown.
        EXPECT_EQ(d.text(CNewProjectDlg::IDC_DESCRIPTION), "About Alpha");
        static_cast<CNewProjectDlg &>(d).SelectType("Alpha");
        d.set_text(CNewProjectDlg::IDC_NAME, "");
        d.press(IDOK);
        // An empty name keeps the dialog open; its message is the first box checked further down.
        EXPECT_FALSE(d.ended());
        d.set_text(CNewProjectDlg::IDC_NAME, "demo.KIV");
        // This folder does not exist yet, so OK asks whether to create it and gets the queued Yes.
        d.set_text(CNewProjectDlg::IDC_DIRECTORY, work);
        d.press(IDOK);
    });
    // A null path means a new document: the template then runs the New Project dialog instead of
    // opening a file.
    CDocument *doc = app->Template(15)->OpenDocumentFile(nullptr, true);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(offered, (std::vector<std::string>{"Alpha", "Beta", "Alpha"}));
    ASSERT_NE(doc, nullptr);
    // A typed suffix is kept as it is, here in upper case; nothing is appended to it.
    EXPECT_EQ(doc->path, work + "/demo.KIV");
    EXPECT_TRUE(std::filesystem::exists(work + "/demo.KIV"));
    auto *p = static_cast<CKIVProjectDoc *>(doc);
    EXPECT_EQ(p->GetProjectTitle(), "Alpha");
    EXPECT_EQ(ui.boxes[0].text, "Please enter the name for the new project.");
    EXPECT_NE(ui.boxes[1].text.find("does not exist. Would you like it to be created ?"), std::string::npos);

    // demo gets .kiv; an existing file asks unless bit 0x1 is set.
    EXPECT_EQ(CNewProjectDlg::ProjectPath(work, "demo"), work + "/demo.kiv");
    ui.boxes.clear();
    // The answer to the question about the existing file. Cancel there leads back to the dialog,
    // not out of it.
    ui.box_answers = {IDCANCEL};
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        // The folder of the last new project is proposed.
        EXPECT_EQ(d.text(CNewProjectDlg::IDC_DIRECTORY), work + "/");
        d.set_text(CNewProjectDlg::IDC_NAME, "demo.KIV");
        d.set_text(CNewProjectDlg::IDC_DIRECTORY, work);
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        // With the bit set the same OK goes through without asking, which is why only one box is
        // counted at the end.
        app->option_word |= 0x1;
        d.press(IDOK);
        EXPECT_TRUE(d.ended());
        app->option_word &= ~0x1;
        // OK has already ended the dialog, but this last answer replaces it, so the outer call
        // creates nothing and returns null.
        d.press(IDCANCEL);
    });
    EXPECT_EQ(app->Template(15)->OpenDocumentFile(nullptr, true), nullptr);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "File Exists");
}

TEST_F(ProjectDocTest, NewProjectWithoutTemplatesWarns) {
    StartReal();
    // No dialog script is queued: without templates the command has to stop at the message box,
    // before any dialog is shown.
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
    // Any open document blocks its path as a save target, not just another project.
    ASSERT_NE(app->OpenDocumentFile(other), nullptr);
    ui.file_answers = {other};
    EXPECT_FALSE(doc->DoSaveAs(KIV_SAVE_FULL));
    EXPECT_EQ(ui.last_box(), "File " + other + ": is already open for editing, please choose another name");
    // The refused choice must not have changed the document's path.
    EXPECT_EQ(doc->path, files + "p.kiv");

    std::string tdir = root + "/Template/";
    std::filesystem::create_directories(tdir);
    ui.file_answers = {tdir + "mine.kiv"};
    ASSERT_TRUE(doc->DoSaveAs(KIV_SAVE_TEMPLATE));
    EXPECT_EQ(ui.file_requests.back().caption, "Save As Template");
    // Saving as a template also moves the document: from here on it works on the template file.
    EXPECT_EQ(doc->path, tdir + "mine.kiv");
    std::vector<CTemplateInfo> offered = CollectTemplates(tdir);
    ASSERT_EQ(offered.size(), 1u);
    // The offer shows the project's title "P" and not the file name "mine".
    EXPECT_EQ(offered[0].title, "P");
    FreeTemplates(offered);
}

TEST_F(ProjectDocTest, AddFilesSortsFilesByHowManyPartitionsMatch) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P", true));
    ASSERT_NE(doc, nullptr);
    // Stands in for the tree view. A test sets its file, partition and variant to say what is
    // selected, and the document asks it for them.
    FakeTree tree;
    doc->tree = &tree;
    kiv_entry *src = kiv_find(doc->project, "SRC", KIV_PARTITION);
    ASSERT_NE(src, nullptr);
    tree.partition = src;
    EXPECT_EQ(doc->AddFilesTitle(), "Add Files to SRC");
    gui::FileChoice choice = doc->PromptForFiles();
    ASSERT_GE(choice.filters.size(), 2u);
    // The wildcard comes from the partition's input pattern: "<base|*>.s" becomes "*.s".
    EXPECT_EQ(choice.filters[0], std::make_pair(std::string("SRC (*.s)"), std::string("*.s")));
    EXPECT_EQ(choice.filters.back().second, "*.*");

    std::string a = MakeFile("a.s"), b = MakeFile("b.s"), c = MakeFile("c.txt");
    std::string open_a = a;
    // Opened before it is added, so that adding has to connect an existing document with the new
    // file entry.
    CDocument *text = app->OpenDocumentFile(open_a);
    ASSERT_NE(text, nullptr);
    int before = doc->updates;
    app->option_word &= ~0x20;  // the partition selection is not retained
    doc->AddFiles(a + ">" + c + ">", src);
    tree.partition = nullptr;
    // Without a given partition the patterns decide. b.s fits SRC and HDR, so it is not added but
    // kept in multi_match for the user to choose.
    doc->AddFiles(b + ">", nullptr);
    EXPECT_NE(kiv_find(doc->project, "a.s", KIV_FILE), nullptr);
    EXPECT_EQ(doc->multi_match, std::vector<std::string>{b});
    EXPECT_GT(doc->updates, before);
    // The bit for keeping the selection is off, so adding clears it; over both calls that happens
    // once.
    EXPECT_EQ(tree.cleared, 1);
    EXPECT_EQ(doc->links.count(LinkKey(a)), 1u) << "the open source is linked";
    EXPECT_EQ(doc->FindFileEntry(a), kiv_find(doc->project, "a.s", KIV_FILE));

    // No partition takes .txt, so the file ends up in no_match.
    doc->AddFiles(c + ">", nullptr);
    EXPECT_EQ(doc->no_match, std::vector<std::string>{c});
    EXPECT_TRUE(doc->modified);

    // Removing the file from the project detaches its document.
    kiv_entry *fa = kiv_find(doc->project, "a.s", KIV_FILE);
    ASSERT_TRUE(doc->UnassignFile(fa, src, true));
    // Taking the file out of its partition may already have removed it from the project. It is
    // deleted only if it is still found, so either way the entry is gone afterwards.
    if (kiv_find(doc->project, "a.s", KIV_FILE)) doc->DeleteEntry(fa, true);
    // The text document is still open and keeps its record in file_links, but the record must no
    // longer point to the deleted entry.
    EXPECT_EQ(doc->file_links[text].file, nullptr);
}

TEST_F(ProjectDocTest, InputWildcardsTakeTheMatchTextOfEachElement) {
    struct Case {
        const char *text, *want;
    };
    // Each case pairs a pattern with its wildcard. An element gives the text after its bar, or "*"
    // when it has none, so "<src>.c" becomes "*.c". Folders are dropped, an empty element adds
    // nothing, two stars in a row become one, and an element that is never closed gives "*".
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
    // Linked to the project as a whole, with neither a file entry nor a variant.
    parent->LinkDocument(*text, nullptr, nullptr);
    // The relation is set from both ends: the sub-project learns its parent and variant, and the
    // parent lists the sub-project among its linked documents.
    sub->SetParentProject(parent, nullptr, kiv_find(parent->project, "Release", KIV_VARIANT));
    parent->LinkDocument(*sub, nullptr, kiv_find(parent->project, "Release", KIV_VARIANT));
    EXPECT_EQ(sub->parent, parent);
    sub->modified = true;
    // No to the question about saving, so the modified sub-project closes without being written.
    ui.box_answers = {IDNO};
    parent->OnCommand(ID_FILE_CLOSE);
    // Closing the parent has taken the linked sub-project along; both were counted before.
    EXPECT_EQ(ProjectCount(), 0);
    ASSERT_FALSE(ui.boxes.empty());
    // The question is about the sub-project, the only document marked as modified here.
    EXPECT_NE(ui.boxes.front().text.find("sub.kiv"), std::string::npos);
}

TEST_F(ProjectDocTest, AFailedReloadKeepsTheProject) {
    StartReal();
    std::string path = MakeTemplate(files + "p.kiv", "P");
    CKIVProjectDoc *doc = Open(path);
    ASSERT_NE(doc, nullptr);
    // Kept to compare addresses: a reload that succeeds may replace the project, a failed one must
    // leave this very object in place.
    kiv_project *before = doc->project;
    // Overwrites the file behind the document's back with something that cannot be loaded.
    std::ofstream(path) << "replaced";
    EXPECT_TRUE(doc->ProjectFileChangedOnDisk());
    doc->ReloadIfChangedOnDisk();
    EXPECT_EQ(doc->project, before);
    EXPECT_EQ(ui.last_box(), "Failed to open : not an KIV (TAV2) format file");
    std::filesystem::remove(path);
    // A missing file does not count as changed, so the reload below does nothing and the project
    // stays usable.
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
    // Only the dialog for files that cannot be added is modal and needs a script. The one for
    // several matches is modeless and is driven after AddFiles has returned.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        EXPECT_EQ(d.id(), CUnableToAddDlg::IDD);
        d.OnInit();
        unable = d.control(CUnableToAddDlg::IDC_LIST)->items;
        d.press(IDOK);
    });
    // c.txt fits no partition, and both .s files fit two, so this one call leads to both dialogs.
    doc->AddFiles(c + ">" + a + ">" + b + ">", nullptr);
    EXPECT_EQ(unable, std::vector<std::string>{c});
    ASSERT_TRUE(app->multi_match_dlg);
    CMultiMatchDlg &mm = *app->multi_match_dlg;
    // Modeless: shown, and still open when Add Files has returned.
    EXPECT_EQ(ui.dialogs_shown, std::vector<DialogModel *>{&mm});
    EXPECT_FALSE(mm.ended());
    EXPECT_EQ(mm.rows(), (std::vector<std::string>{a, b}));
    // Add with a selection takes only it: b goes into SRC, a stays.
    tree.partition = kiv_find(doc->project, "SRC", KIV_PARTITION);
    // One flag per row: {0, 1} marks the second row, b.s.
    mm.control(CMultiMatchDlg::IDC_LIST)->selected = {0, 1};
    mm.press(CMultiMatchDlg::IDC_ADD);
    EXPECT_EQ(kiv_file_partition(doc->project, kiv_find(doc->project, "b.s", KIV_FILE)), tree.partition);
    // A file that was placed leaves the list, while the dialog stays open for the rest.
    EXPECT_EQ(mm.rows(), std::vector<std::string>{a});
    EXPECT_FALSE(mm.ended());
    // Without a selection every row is taken; the empty list closes it.
    tree.partition = kiv_find(doc->project, "HDR", KIV_PARTITION);
    mm.press(CMultiMatchDlg::IDC_ADD);
    EXPECT_TRUE(mm.rows().empty());
    EXPECT_TRUE(mm.ended());
}

// One Add Files with three names chosen: one matches no partition, one
// two partitions, one a single partition.
TEST_F(ProjectDocTest, AddFilesTakesEveryChosenFileInOneGo) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P", true));
    ASSERT_NE(doc, nullptr);
    FakeTree tree;
    doc->tree = &tree;
    std::string none = MakeFile("n.txt"), two = MakeFile("t.s"), one = MakeFile("o.h");
    // The file dialog hands back several names as one string joined by ">". Here there is none
    // after the last name, and that one must be taken as well.
    ui.file_answers.push_back(none + ">" + two + ">" + one);
    std::vector<std::string> unable;
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        EXPECT_EQ(d.id(), CUnableToAddDlg::IDD);
        d.OnInit();
        unable = d.control(CUnableToAddDlg::IDC_LIST)->items;
        d.press(IDOK);
    });
    doc->OnCommand(ID_PROJECT_ADD_FILES);
    ASSERT_EQ(ui.file_requests.size(), 1u);
    EXPECT_TRUE(ui.file_requests[0].multiple);
    // The choice starts in the project's own folder.
    EXPECT_EQ(ui.file_requests[0].directory, files);
    EXPECT_EQ(unable, std::vector<std::string>{none});
    kiv_entry *h = kiv_find(doc->project, "o.h", KIV_FILE);
    ASSERT_NE(h, nullptr);
    // INC is the only partition that takes *.h, so the file goes there without a question.
    EXPECT_EQ(kiv_file_partition(doc->project, h), kiv_find(doc->project, "INC", KIV_PARTITION));
    ASSERT_TRUE(app->multi_match_dlg);
    // Only the file with two matches waits here; the other two have been dealt with.
    EXPECT_EQ(app->multi_match_dlg->rows(), std::vector<std::string>{two});
}

TEST_F(ProjectDocTest, DialogsListVariantsAndCheckTheirInput) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        EXPECT_EQ(d.control(CAddVariantDlg::IDC_LIST)->items, (std::vector<std::string>{"Debug", "Release"}));
        d.set_text(CAddVariantDlg::IDC_NAME, "Profile");
        // A name alone is not enough: the new variant is also based on a selected one.
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        EXPECT_EQ(ui.last_box(),
                  "To add a new variant you must select a variant from the list and enter the new variant name.");
        // Flags for Debug and Release; the second row is chosen. The name typed before is still
        // there, so OK now succeeds.
        d.control(CAddVariantDlg::IDC_LIST)->selected = {0, 1};
        d.press(IDOK);
        EXPECT_TRUE(d.ended());
    });
    // The project's window is made the active one before the command is sent.
    app->main_frame.ActivateChild(*app->main_frame.children.front());
    doc->OnCommand(ID_PROJECT_ADD_VARIANT);
    kiv_entry *profile = kiv_find(doc->project, "Profile", KIV_VARIANT);
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(doc->modified);

    CBuildVariantsDlg build(*app, doc->VariantNames());
    build.OnInit();
    build.toggle(CBuildVariantsDlg::IDC_FORCE);
    // No row was selected by hand: the dialog starts with all variants selected, so OK takes all
    // three.
    build.press(IDOK);
    // Names are joined by ">", starting from the last row of the sorted list Debug, Profile,
    // Release.
    EXPECT_EQ(build.chosen, "Profile>Release>Debug") << "built in the reverse of the list";
    EXPECT_EQ(build.force, 1);
    CBuildVariantsDlg none(*app, doc->VariantNames());
    none.OnInit();
    // Clears the selection of all three rows; OK must then refuse to close.
    none.control(CBuildVariantsDlg::IDC_LIST)->selected.assign(3, 0);
    none.press(IDOK);
    EXPECT_FALSE(none.ended());

    CUnableToAddDlg unable(*app);
    // "a" is given twice and appears once, at its first place.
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
    // The file need not exist on disk; the entry's name is enough for the menu texts.
    kiv_entry *file = kiv_add_file(doc->project, KIV_NEVER, (files + "x.s").c_str());
    struct Case {
        kiv_entry *file, *partition, *variant;
        const char *vars, *add;
    };
    kiv_entry *src = kiv_find(doc->project, "SRC", KIV_PARTITION);
    kiv_entry *debug = kiv_find(doc->project, "Debug", KIV_VARIANT);
    // From the file down to the project as a whole: the variables text names the most specific
    // level that is selected. Add Files looks at the partition only and otherwise says "Project".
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
    // A running build locks the command whatever is selected.
    app->build_in_progress = 1;
    CmdUI add(ID_PROJECT_ADD_FILES);
    doc->OnUpdate(add);
    EXPECT_FALSE(add.enabled);
    app->build_in_progress = 0;
    tree.current = debug;
    EXPECT_EQ(doc->GetBuildVariantsText(), "Debug");
    // Names come joined by ">". More than one is replaced by a general phrase, since the menu has
    // no room for a list of names.
    tree.names = "Debug>Release";
    EXPECT_EQ(doc->GetBuildVariantsText(), "selected variants");
}

TEST_F(ProjectDocTest, VariablesDialogTypesAppliesAndDeletes) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    kiv_var_scope *ps = kiv_project_scope(doc->project);
    kiv_set_var(doc->project, ps, 0xFFFFFFFFu, "FOO", "foo value", 1);
    kiv_set_var(doc->project, ps, 0xFFFFFFFFu, "BAR", "b", 1);
    // Used directly, without the modal loop, so that each step can be checked between two actions.
    CProjectVariablesDlg dlg(*app);
    // The second argument is the level whose variables are edited: 1 here for the project, 3
    // further down for a partition.
    dlg.Setup("Edit Variables for p.kiv", 1, nullptr, doc);
    dlg.OnInit();
    EXPECT_EQ(dlg.caption(), "Edit Variables for p.kiv");
    // A reference to the live list, so row_of sees rows that are added or deleted later. For a
    // missing name it returns rows.size(), the same as find's end.
    const std::vector<std::string> &rows = dlg.control(CProjectVariablesDlg::IDC_LIST)->items;
    auto row_of = [&](const std::string &n) { return int(std::find(rows.begin(), rows.end(), n) - rows.begin()); };
    ASSERT_LT(row_of("FOO"), int(rows.size()));
    EXPECT_LT(row_of("BAR"), row_of("FOO"));
    EXPECT_FALSE(dlg.control(CProjectVariablesDlg::IDC_DELETE)->enabled);

    // Typing selects the first row that begins with the text.
    dlg.edit(CProjectVariablesDlg::IDC_NAME, "fo");
    EXPECT_EQ(dlg.selected_row(CProjectVariablesDlg::IDC_LIST), row_of("FOO"));
    EXPECT_EQ(dlg.text(CProjectVariablesDlg::IDC_VALUE), "foo value");
    EXPECT_TRUE(dlg.control(CProjectVariablesDlg::IDC_DELETE)->enabled);
    // No row begins with "FOX", so the selection goes and the value of FOO is cleared with it.
    dlg.edit(CProjectVariablesDlg::IDC_NAME, "FOX");
    EXPECT_EQ(dlg.selected_row(CProjectVariablesDlg::IDC_LIST), -1);
    EXPECT_EQ(dlg.text(CProjectVariablesDlg::IDC_VALUE), "");
    EXPECT_FALSE(dlg.control(CProjectVariablesDlg::IDC_DELETE)->enabled);
    // Refused while typing, not at Apply, and the box is emptied.
    dlg.edit(CProjectVariablesDlg::IDC_NAME, "$mine");
    EXPECT_EQ(ui.last_box(), "User defined variables must not begin with '$'");
    EXPECT_EQ(dlg.text(CProjectVariablesDlg::IDC_NAME), "");

    // A new name gets its sorted row; an existing one its new value.
    dlg.edit(CProjectVariablesDlg::IDC_NAME, "CAT");
    dlg.set_text(CProjectVariablesDlg::IDC_VALUE, "meow");
    // The count of view updates before Apply; the document must announce the change to its views.
    int updates = doc->updates;
    dlg.press(CProjectVariablesDlg::IDC_APPLY);
    EXPECT_GT(doc->updates, updates);
    ASSERT_LT(row_of("CAT"), int(rows.size()));
    EXPECT_LT(row_of("BAR"), row_of("CAT"));
    // Inserted at its sorted place between BAR and FOO, not at the end.
    EXPECT_LT(row_of("CAT"), row_of("FOO"));
    EXPECT_EQ(dlg.RowValue(row_of("CAT")), "meow");
    size_t count = rows.size();
    // The name box still holds CAT, so this Apply changes the existing row and must not add a
    // second one.
    dlg.set_text(CProjectVariablesDlg::IDC_VALUE, "purr");
    dlg.press(CProjectVariablesDlg::IDC_APPLY);
    EXPECT_EQ(rows.size(), count);
    EXPECT_EQ(dlg.RowValue(row_of("CAT")), "purr");
    EXPECT_STREQ(kiv_value(kiv_find_var(ps, "CAT")), "purr");

    // A "$" variable of the project is read only.
    int special = -1;
    // Looks for a name with exactly one leading "$". A second "$" makes a different kind of name,
    // so those are passed over.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i][0] == '$' && rows[i][1] != '$') special = int(i);
    ASSERT_GE(special, 0) << "the project has its $ variables";
    std::vector<int> pick(rows.size(), 0);
    pick[size_t(special)] = 1;
    dlg.select(CProjectVariablesDlg::IDC_LIST, pick);
    EXPECT_EQ(dlg.text(CProjectVariablesDlg::IDC_NAME), rows[size_t(special)]);
    // Copied before Apply, because the row's texts are compared with them afterwards.
    std::string name = rows[size_t(special)], old = dlg.RowValue(special);
    dlg.set_text(CProjectVariablesDlg::IDC_VALUE, "changed");
    dlg.press(CProjectVariablesDlg::IDC_APPLY);
    EXPECT_EQ(ui.last_box(), "Unable to define project variable '" + name +
                                 "'\nVariables which begin with a single '$' are read only.");
    EXPECT_EQ(dlg.RowValue(special), old);

    // Delete takes the selected row away and empties both boxes.
    pick.assign(rows.size(), 0);
    pick[size_t(row_of("FOO"))] = 1;
    dlg.select(CProjectVariablesDlg::IDC_LIST, pick);
    dlg.press(CProjectVariablesDlg::IDC_DELETE);
    // rows.size() is row_of's answer for "not there".
    EXPECT_EQ(row_of("FOO"), int(rows.size()));
    EXPECT_EQ(kiv_find_var(ps, "FOO"), nullptr);
    EXPECT_EQ(dlg.text(CProjectVariablesDlg::IDC_NAME), "");
    EXPECT_EQ(dlg.text(CProjectVariablesDlg::IDC_VALUE), "");
    EXPECT_FALSE(dlg.control(CProjectVariablesDlg::IDC_DELETE)->enabled);
    dlg.press(CProjectVariablesDlg::IDC_HELP);
    dlg.press(IDCANCEL);
    EXPECT_TRUE(dlg.ended());
    EXPECT_EQ(kiv_find_var(ps, "CAT") != nullptr, true) << "Cancel keeps what Apply did";

    // A partition level without a tree has no scope: Apply does nothing.
    CProjectVariablesDlg none(*app);
    // Partition level, but the document has no tree yet to say which partition is meant.
    none.Setup("Edit Variables for SRC", 3, nullptr, doc);
    none.OnInit();
    EXPECT_TRUE(none.control(CProjectVariablesDlg::IDC_LIST)->items.empty());
    none.edit(CProjectVariablesDlg::IDC_NAME, "LOST");
    none.press(CProjectVariablesDlg::IDC_APPLY);
    none.press(CProjectVariablesDlg::IDC_DELETE);
    // Nothing may fall back to the project's scope when the wanted one is missing.
    EXPECT_EQ(kiv_find_var(ps, "LOST"), nullptr);

    // At the variant level the scope is the tree's variant, with its bits.
    FakeTree tree;
    doc->tree = &tree;
    tree.variant = kiv_find(doc->project, "Release", KIV_VARIANT);
    // Here the dialog is opened by the menu command, which works out the caption and the level
    // from the tree's selection.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        EXPECT_EQ(d.caption(), "Edit Variables for \"Release\"");
        d.edit(CProjectVariablesDlg::IDC_NAME, "OPT");
        d.set_text(CProjectVariablesDlg::IDC_VALUE, "-O2");
        // OK applies the typed variable before it closes; Apply was not pressed.
        d.press(IDOK);
    });
    doc->OnCommand(ID_EDIT_VARIABLES);
    EXPECT_STREQ(kiv_value(kiv_find_var(kiv_scope(tree.variant), "OPT")), "-O2");
    // Stored with Release alone. In the project's scope it would hold for other variants as well.
    EXPECT_EQ(kiv_find_var(ps, "OPT"), nullptr);
}

TEST_F(ProjectDocTest, ConfirmDialogTogglesHighlightedRowsAndMapsRowsToNames) {
    StartReal();
    CMultiSelConfirmDlg dlg(*app);
    // Given out of order on purpose, to tell positions in names from rows in the sorted list.
    dlg.names = {"b.s", "a.s", "c.s"};
    dlg.prompt = "Remove the selected files from the project";
    dlg.OnInit();
    // A reference to the control, so the checks below always see its current state.
    const DialogControl &list = *dlg.control(CMultiSelConfirmDlg::IDC_LIST);
    EXPECT_EQ(list.items, (std::vector<std::string>{"a.s", "b.s", "c.s"}));
    EXPECT_EQ(list.checks, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(dlg.text(CMultiSelConfirmDlg::IDC_PROMPT), dlg.prompt);
    EXPECT_FALSE(dlg.control(CMultiSelConfirmDlg::IDC_TOGGLE)->enabled);
    // Highlighting is separate from the check marks. The toggle button works on highlighted rows
    // and is off without one.
    dlg.select(CMultiSelConfirmDlg::IDC_LIST, {1, 1, 0});
    ASSERT_TRUE(dlg.control(CMultiSelConfirmDlg::IDC_TOGGLE)->enabled);
    dlg.press(CMultiSelConfirmDlg::IDC_TOGGLE);
    EXPECT_EQ(list.checks, (std::vector<int>{0, 0, 1}));
    dlg.press(CMultiSelConfirmDlg::IDC_TOGGLE);
    EXPECT_EQ(list.checks, (std::vector<int>{1, 1, 1}));
    // Row 0 is a.s, which stands second in names. Its mark goes off, so the result is {1, 0, 1}.
    dlg.select(CMultiSelConfirmDlg::IDC_LIST, {1, 0, 0});
    dlg.press(CMultiSelConfirmDlg::IDC_TOGGLE);
    dlg.press(IDOK);
    ASSERT_TRUE(dlg.ended());
    // The results follow the names, not the sorted rows.
    EXPECT_EQ(dlg.results, (std::vector<int>{1, 0, 1}));
    // 'B' is 66 and 'a' is 97, so the capital sorts first although it is later in the alphabet.
    EXPECT_LT(CompareCheckListRows("B", "a"), 0) << "bytes, not letters";
}

TEST_F(ProjectDocTest, EditPathsListsToolsAndAppliesExistingFolders) {
    StartReal();
    std::string path = files + "demo.kiv";
    // Works on a copy, so the shared template is not changed by the edits below.
    std::filesystem::copy_file(ZEL_BIN_DIR "/../Template/A01ZEI.kiv", path);
    CKIVProjectDoc *doc = Open(path);
    ASSERT_NE(doc, nullptr);
    kiv_var_scope *ps = kiv_project_scope(doc->project);
    kiv_set_var(doc->project, ps, 0xFFFFFFFFu, "path$zelasm", nullptr, 1);  // not set: listed by name
    CEditPathsDlg dlg(*app, *doc);
    dlg.OnInit();
    const std::vector<std::string> &rows = dlg.control(CEditPathsDlg::IDC_LIST)->items;
    // Finds the first row that begins with the given text, or -1. Rows can carry a path after the
    // tool's name, so whole texts are not compared.
    auto row_of = [&](const std::string &start) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(start, 0) == 0) return int(i);
        return -1;
    };
    int zelasm = row_of("zelasm");
    ASSERT_GE(zelasm, 0) << testing::PrintToString(rows);
    // Without a stored path the row is just the tool's name; later it reads "<zelasm> = " and the
    // path.
    EXPECT_EQ(rows[size_t(zelasm)], "zelasm");
    EXPECT_FALSE(dlg.control(CEditPathsDlg::IDC_PATH)->enabled);
    EXPECT_FALSE(dlg.control(CEditPathsDlg::IDC_BROWSE)->enabled);
    // Selects exactly one row, as a click would.
    auto pick = [&](int row) {
        std::vector<int> sel(rows.size(), 0);
        sel[size_t(row)] = 1;
        dlg.select(CEditPathsDlg::IDC_LIST, sel);
    };
    pick(zelasm);
    EXPECT_TRUE(dlg.control(CEditPathsDlg::IDC_PATH)->enabled);
    EXPECT_EQ(dlg.text(CEditPathsDlg::IDC_PATH), "");

    // A folder that does not exist is refused and nothing changes.
    dlg.set_text(CEditPathsDlg::IDC_PATH, root + "/nowhere");
    dlg.press(IDOK);
    // A refused path stops the close as well, so the user can correct it.
    EXPECT_FALSE(dlg.ended());
    EXPECT_EQ(ui.last_box(),
              "The directory " + root + "/nowhere does not exist. The path for zelasm has not been changed.");
    EXPECT_EQ(kiv_find_var(ps, "path$zelasm"), nullptr);

    // An existing one is stored with its separator; the row then shows it.
    std::string tools = root + "/tools";
    std::filesystem::create_directories(tools);
    // Given without a final slash; the stored value gets one.
    dlg.set_text(CEditPathsDlg::IDC_PATH, tools);
    ASSERT_TRUE(dlg.Apply());
    ASSERT_NE(kiv_find_var(ps, "path$zelasm"), nullptr);
    EXPECT_EQ(std::string(kiv_value(kiv_find_var(ps, "path$zelasm"))), tools + "/");
    EXPECT_TRUE(doc->modified);
    // The row's text has changed and with it possibly its place in the list, so the row is asked
    // for again instead of reusing the old number.
    int row = dlg.selected_row(CEditPathsDlg::IDC_LIST);
    ASSERT_GE(row, 0);
    EXPECT_EQ(rows[size_t(row)].rfind("<zelasm> = " + tools + "/", 0), 0u) << rows[size_t(row)];
    EXPECT_EQ(dlg.Remembered(row), tools + "/");
    EXPECT_EQ(dlg.text(CEditPathsDlg::IDC_PATH), tools + "/");

    // The same path again changes nothing; an empty one stores an empty value.
    doc->modified = false;
    ASSERT_TRUE(dlg.Apply());
    EXPECT_FALSE(doc->modified);
    // Empty text is not checked as a folder. The variable stays and holds "", so it is still
    // found.
    dlg.set_text(CEditPathsDlg::IDC_PATH, "");
    ASSERT_TRUE(dlg.Apply());
    ASSERT_NE(kiv_find_var(ps, "path$zelasm"), nullptr);
    EXPECT_STREQ(kiv_value(kiv_find_var(ps, "path$zelasm")), "");

    // Browse starts at the remembered path and leaves the choice to Apply.
    ui.folder_answers = {tools + "/"};
    dlg.press(CEditPathsDlg::IDC_BROWSE);
    // Browse only fills the box. The variable is written by the OK that follows.
    EXPECT_EQ(dlg.text(CEditPathsDlg::IDC_PATH), tools + "/");
    dlg.press(IDOK);
    EXPECT_TRUE(dlg.ended());
    EXPECT_EQ(std::string(kiv_value(kiv_find_var(ps, "path$zelasm"))), tools + "/");
}

TEST_F(ProjectDocTest, ToolNotFoundSetsOrRemovesTheArgumentsOfItsScope) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    app->main_frame.ActivateChild(*app->main_frame.children.front());
    kiv_entry *release = kiv_find(doc->project, "Release", KIV_VARIANT);
    CToolNotFoundDlg dlg(*app);
    dlg.tool = "zelasm";
    // The arguments belong to the Release variant. The last check makes sure that the project's
    // own scope stays untouched.
    dlg.scope = kiv_scope(release);
    dlg.arguments = "-g";
    dlg.OnInit();
    EXPECT_EQ(dlg.caption(), "Unable to Graphically Configure : zelasm");
    EXPECT_EQ(dlg.text(CToolNotFoundDlg::IDC_ARGS), "-g");
    // Quotes, blanks and braces must be stored exactly as typed, without any escaping.
    dlg.set_text(CToolNotFoundDlg::IDC_ARGS, "-g -pd \"X SETL {TRUE}\"");
    dlg.press(IDOK);
    EXPECT_TRUE(dlg.ended());
    ASSERT_NE(kiv_find_var(dlg.scope, "config$zelasm"), nullptr);
    EXPECT_STREQ(kiv_value(kiv_find_var(dlg.scope, "config$zelasm")), "-g -pd \"X SETL {TRUE}\"");
    // Makes the ended dialog usable once more for the second round.
    dlg.reset();
    dlg.OnInit();
    dlg.set_text(CToolNotFoundDlg::IDC_ARGS, "");
    dlg.press(IDOK);
    // Empty arguments remove the variable altogether, unlike an empty path in Edit Paths, which is
    // kept as an empty value.
    EXPECT_EQ(kiv_find_var(dlg.scope, "config$zelasm"), nullptr);
    dlg.press(CToolNotFoundDlg::IDC_HELP);
    EXPECT_EQ(kiv_find_var(kiv_project_scope(doc->project), "config$zelasm"), nullptr);
}

TEST_F(ProjectDocTest, ProjectFrameShowsAndHidesTheBuildLogRow) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    auto *frame = dynamic_cast<CProjectMDIChildWnd *>(app->main_frame.ActiveChild());
    ASSERT_NE(frame, nullptr);
    // Sizes are set by hand, so the layout can be worked out without a real window or font.
    frame->bar_height = 24;
    frame->log_text_height = 13;
    frame->default_text_height = 16;
    frame->OnCreateClient(424);
    // 424 less the bar's 24 leaves 400, and with the log hidden the tree gets all of it.
    EXPECT_EQ(frame->rows[0].current, 400);
    EXPECT_EQ(frame->rows[1].current, 0);
    EXPECT_FALSE(frame->IsBuildLogShown());
    CmdUI check(ID_VIEW_BUILD_LOG);
    app->UpdateCommand(check);
    EXPECT_TRUE(check.enabled);
    EXPECT_FALSE(check.checked);

    // The tree keeps three quarters of the height above the bar.
    app->Command(ID_VIEW_BUILD_LOG);
    EXPECT_TRUE(frame->IsBuildLogShown());
    EXPECT_EQ(frame->rows[0].current, 300);
    // Three quarters of 400 are 300 for the tree, which leaves 100 for the log.
    EXPECT_EQ(frame->rows[1].current, 100);
    // Showing the log makes it the active row, and hiding it below gives that back to the tree.
    EXPECT_EQ(frame->active_row, 1);
    app->UpdateCommand(check);
    EXPECT_TRUE(check.checked);
    app->Command(ID_VIEW_BUILD_LOG);
    EXPECT_FALSE(frame->IsBuildLogShown());
    EXPECT_EQ(frame->rows[0].current, 400);
    EXPECT_EQ(frame->active_row, 0);

    // A frame too low for a line of the log grows by it.
    frame->OnCreateClient(40);
    // 40 less the bar's 24 leaves 16. A quarter of that is 4, less than the 13 a line of the log
    // needs.
    frame->ShowBuildLog();
    EXPECT_EQ(frame->rows[0].current, 0);
    // One and a half lines in whole numbers: 13 + 6 = 19.
    EXPECT_EQ(frame->grow_by, 13 + 13 / 2);
    EXPECT_GE(frame->rows[1].current, frame->grow_by);
    EXPECT_TRUE(frame->IsBuildLogShown());
}

TEST_F(ProjectDocTest, BuildMenuTextsAndStatesFollowTheProjectAndTheBuild) {
    StartReal();
    CKIVProjectDoc *doc = Open(MakeTemplate(files + "p.kiv", "P"));
    ASSERT_NE(doc, nullptr);
    FakeTree tree;
    doc->tree = &tree;
    tree.current = kiv_find(doc->project, "Debug", KIV_VARIANT);
    // Sends the update through the application, as a menu would, and returns the resulting state.
    // Each call starts with a fresh CmdUI, so nothing is left over from an earlier one.
    auto update = [&](int id) {
        CmdUI ui(id);
        app->UpdateCommand(ui);
        return ui;
    };
    EXPECT_FALSE(update(ID_BUILD).enabled) << "no files";
    // The text is complete even while the command is disabled.
    EXPECT_EQ(update(ID_BUILD).text.value_or(""), "&Build p.kiv \"Debug\"\tShift+F8");
    EXPECT_EQ(update(ID_FORCE_BUILD).text.value_or(""), "&Force Build p.kiv \"Debug\"\tAlt+F8");
    EXPECT_EQ(update(ID_EXECUTE).text.value_or(""), "E&xecute p.kiv \"Debug\"\tCtrl+F5");
    EXPECT_FALSE(update(ID_EXECUTE).enabled) << "no execute_target";
    EXPECT_FALSE(update(ID_PROJECT_BUILD_STEP).enabled);
    kiv_add_file(doc->project, KIV_NEVER, (files + "debug_target").c_str());
    // An entry in the project is not enough: this one does not count as something to build. a.s,
    // added to SRC below, does.
    EXPECT_EQ(doc->HasBuildableFiles(), 0);
    std::string a = MakeFile("a.s");
    doc->AddFiles(a + ">", kiv_find(doc->project, "SRC", KIV_PARTITION));
    EXPECT_EQ(doc->HasBuildableFiles(), 1);
    for (int id : {ID_BUILD, ID_FORCE_BUILD, ID_BUILD_VARIANTS, ID_PROJECT_ADD_FILES, ID_EDIT_PATHS, ID_EDIT_TEMPLATE})
        EXPECT_TRUE(update(id).enabled) << id;
    // With no build running and no errors to step through, these two stay off even though the
    // project can be built.
    EXPECT_FALSE(update(ID_STOP_BUILD).enabled);
    EXPECT_FALSE(update(ID_NEXT_ERROR).enabled);
    EXPECT_TRUE(update(ID_VIEW_DEPENDENCIES).enabled);

    // A selected file with a tool names it in Perform a build step.
    tree.file = kiv_find(doc->project, "a.s", KIV_FILE);
    // A build step needs a variant along with the file, here the current one, Debug.
    tree.variant = tree.current;
    // The text begins with the tool's name, so it can only be checked when the engine finds a tool
    // for the file.
    if (kiv_entry *tool = kiv_file_tool(tree.file)) {
        EXPECT_EQ(update(ID_PROJECT_BUILD_STEP).text.value_or(""),
                  std::string(kiv_name(tool)) + " a.s \"Debug\" \tCtrl+F8");
        EXPECT_TRUE(update(ID_PROJECT_BUILD_STEP).enabled);
    }
    // While a build runs, the commands that would start another one or change the project are off,
    // and Stop becomes available.
    app->build_in_progress = 1;
    for (int id : {ID_BUILD, ID_FORCE_BUILD, ID_BUILD_VARIANTS, ID_PROJECT_BUILD_STEP, ID_EXECUTE, ID_DEBUG,
                   ID_PROJECT_ADD_FILES, ID_PROJECT_ADD_VARIANT, ID_EDIT_TEMPLATE, ID_EDIT_PATHS, ID_EDIT_VARIABLES})
        EXPECT_FALSE(update(id).enabled) << id;
    EXPECT_TRUE(update(ID_STOP_BUILD).enabled);
    app->build_in_progress = 0;
    // Set by hand in place of a build that left errors to step through.
    doc->error_navigation = 1;
    EXPECT_TRUE(update(ID_PREV_ERROR).enabled);
}

}  // namespace
}  // namespace zel::tav::test
