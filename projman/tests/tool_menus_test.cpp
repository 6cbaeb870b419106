// The generated tool menus and the tool configuration at the five levels,
// with the real engine and testtool.so / notool.so through the loader.
#include "project/kiv_project.h"
#include "projman/core/tool_dialogs.h"
#include "projman/core/tool_menus.h"
#include "projman/tests/build_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

const char *const kTools =
    "variant Debug\n"
    "pattern tool\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
    " cmd <testtool> -out <base>.out done\nend\n"
    "file t.in\n";

class ToolMenus : public BuildTest {
  protected:
    void SetUp() override {
        BuildTest::SetUp();
        unsetenv("TESTTOOL_CONFIGURE");
        unsetenv("TESTTOOL_INSTALL");
        StartReal();
        std::ofstream(files + "t.in") << "in\n";
    }
    void TearDown() override {
        unsetenv("TESTTOOL_CONFIGURE");
        unsetenv("TESTTOOL_INSTALL");
        BuildTest::TearDown();
    }
    CToolMenus &menus() { return *app->tool_menus; }
    // The Project menu as it drops down.
    void DropProjectMenu() {
        CmdUI ui(ID_PROJECT_BUILD_STEP);
        app->UpdateCommand(ui);
    }
    CmdUI Update(int id) {
        CmdUI ui(id);
        app->UpdateCommand(ui);
        return ui;
    }
    std::string Config(kiv_var_scope *scope, const char *tool = "testtool") {
        kiv_entry *v = kiv_find_var(scope, (std::string("config$") + tool).c_str());
        return v && kiv_value(v) ? kiv_value(v) : "<none>";
    }
    kiv_entry *File() { return kiv_find(doc->project, "t.in", KIV_FILE); }
    kiv_entry *Partition() { return kiv_find(doc->project, "Inputs", KIV_PARTITION); }
    kiv_var_scope *ProjectScope() { return kiv_project_scope(doc->project); }
};

TEST_F(ToolMenus, AProjectWithoutToolsGivesToolAndAGrayedPlaceholder) {
    Open(MakeProject("e", "variant Debug\n"));
    ASSERT_TRUE(doc);
    Update(ID_TOOLS_TAV);  // the Tools menu drops down
    ASSERT_EQ(menus().configure_menu.popup.size(), 1u);
    EXPECT_EQ(menus().configure_menu.text, "Configure");
    EXPECT_EQ(menus().configure_menu.popup[0].text, "Tool");
    EXPECT_EQ(menus().configure_menu.popup[0].id, 40067);
    EXPECT_TRUE(Update(40067).enabled);

    DropProjectMenu();
    const GeneratedMenuItem &m = menus().project_tool_menu;
    EXPECT_EQ(m.text, "T&ool Configuration");
    EXPECT_TRUE(m.grayed);
    ASSERT_EQ(m.popup.size(), 1u);
    EXPECT_EQ(m.popup[0].text, "Tool");
    EXPECT_TRUE(m.popup[0].grayed);
    ASSERT_EQ(m.popup[0].popup.size(), 1u);
    EXPECT_EQ(m.popup[0].popup[0].text, "");
    EXPECT_EQ(menus().project_tool_menu_base, 40268);
    // No id belongs to the document.
    EXPECT_LT(menus().DocMenu(*doc).last, menus().DocMenu(*doc).first);
}

TEST_F(ToolMenus, ToolEntriesShowTheDirectoryAndPairSetWithUnset) {
    Open(MakeProject("p", kTools));
    ASSERT_TRUE(doc);
    const std::string entry = "<testtool> = " ZEL_BIN_DIR "/testtool";
    Update(ID_TOOLS_TAV);
    ASSERT_EQ(menus().configure_menu.popup.size(), 2u);
    EXPECT_EQ(menus().configure_menu.popup[0].text, entry);
    EXPECT_EQ(menus().configure_menu.popup[1].text, "Other Tool");
    EXPECT_EQ(menus().configure_menu.popup[1].id, 40068);

    DropProjectMenu();
    const GeneratedMenuItem &m = menus().project_tool_menu;
    EXPECT_EQ(m.text, "T&ool Configuration for p.kiv");
    ASSERT_EQ(m.popup.size(), 1u);
    EXPECT_EQ(m.popup[0].text, entry);
    ASSERT_EQ(m.popup[0].popup.size(), 2u);
    EXPECT_EQ(m.popup[0].popup[0].text, "Set");
    EXPECT_EQ(m.popup[0].popup[0].id, 40268);
    EXPECT_EQ(m.popup[0].popup[1].text, "Unset");
    EXPECT_EQ(m.popup[0].popup[1].id, 40269);
    EXPECT_TRUE(m.popup[0].popup[1].grayed);
    EXPECT_TRUE(Update(40268).enabled);
    EXPECT_FALSE(Update(40269).enabled);

    tree.partition = Partition();
    DropProjectMenu();
    EXPECT_EQ(menus().project_tool_menu.text, "T&ool Configuration for Inputs");
    // Rebuilt, the pairs start from the same even id.
    EXPECT_EQ(menus().project_tool_menu.popup[0].popup[0].id, 40268);
}

TEST_F(ToolMenus, ConfigureAtEachLevelStoresTheChangedLinesInItsScope) {
    Open(MakeProject("p", kTools));
    ASSERT_TRUE(doc);
    kiv_entry *debug = Variant("Debug");
    setenv("TESTTOOL_CONFIGURE", "-cpu=ZEL2\n", 1);
    DropProjectMenu();
    app->Command(40268);  // Set, project level
    EXPECT_EQ(Config(ProjectScope()), "-cpu=ZEL2\n");
    EXPECT_EQ(app->tool_configuring, 0);
    DropProjectMenu();
    EXPECT_TRUE(Update(40269).enabled);
    EXPECT_FALSE(menus().project_tool_menu.popup[0].popup[1].grayed);

    // Each inner level is edited on top of the outer ones: the same value
    // there is no change, and the scope keeps none.
    struct Case {
        int level;
        const char *lines;
        const char *stored;
    } cases[] = {
        {2, "-cpu=ZEL3\n", "-cpu=ZEL3\n"},
        {3, "-cpu=ZEL3\n", "<none>"},
        {4, "-g=-g\n", "-g=-g\n"},
    };
    for (const Case &c : cases) {
        tree = {};
        tree.variant = debug;
        if (c.level >= 3) tree.partition = Partition();
        if (c.level == 4) tree.file = File();
        kiv_var_scope *scope = c.level == 2   ? kiv_scope(debug)
                               : c.level == 3 ? kiv_scope(Partition())
                                              : kiv_scope(File());
        setenv("TESTTOOL_CONFIGURE", c.lines, 1);
        DropProjectMenu();
        app->Command(40268);
        EXPECT_EQ(Config(scope), c.stored) << c.level;
    }
    // The file level was edited with the variant's value below it.
    EXPECT_EQ(Config(kiv_scope(debug)), "-cpu=ZEL3\n");

    // Unset removes only the selected scope's value.
    DropProjectMenu();
    ASSERT_TRUE(Update(40269).enabled);
    app->Command(40269);
    EXPECT_EQ(Config(kiv_scope(File())), "<none>");
    EXPECT_EQ(Config(ProjectScope()), "-cpu=ZEL2\n");
    DropProjectMenu();
    EXPECT_FALSE(Update(40269).enabled);
}

TEST_F(ToolMenus, ACancelledDialogSavesNothing) {
    Open(MakeProject("p", kTools));
    ASSERT_TRUE(doc);
    DropProjectMenu();
    app->Command(40268);  // no TESTTOOL_CONFIGURE: the dialog is cancelled
    EXPECT_EQ(Config(ProjectScope()), "<none>");
    EXPECT_FALSE(doc->modified);
}

TEST_F(ToolMenus, InstallationLevelAsksFirstAndSavesThroughTheTool) {
    Open(MakeProject("p", kTools));
    ASSERT_TRUE(doc);
    std::string install = root + "/testtool.cfg";
    setenv("TESTTOOL_CONFIGURE", "-cpu=ZEL9\n", 1);
    setenv("TESTTOOL_INSTALL", install.c_str(), 1);
    Update(ID_TOOLS_TAV);

    ui.box_answers = {IDNO};
    app->Command(40067);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text.rfind("You are about to modify the global configuration of TESTTOOL from", 0), 0u);
    EXPECT_NE(ui.boxes[0].text.find("installation configuration for TESTTOOL?"), std::string::npos);
    EXPECT_EQ(ui.boxes[0].style & MB_BUTTONS, unsigned(MB_YESNO));
    EXPECT_TRUE(ui.boxes[0].style & MB_DEFBUTTON2);  // No is the default
    EXPECT_EQ(app->tool_configuring, 0);
    EXPECT_FALSE(std::filesystem::exists(install));

    app->Command(40067);  // Yes
    std::ifstream in(install);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("-cpu=ZEL9"), std::string::npos) << saved;
    // Nothing went into the project.
    EXPECT_EQ(Config(ProjectScope()), "<none>");

    unsetenv("TESTTOOL_INSTALL");  // the tool cannot save now
    ui.boxes.clear();
    app->Command(40067);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, "Failed to save the installation configuration");
}

TEST_F(ToolMenus, OtherToolOffersSharedObjectsAndNotoolGetsTheBox) {
    Open(MakeProject("p", kTools));
    ASSERT_TRUE(doc);
    Update(ID_TOOLS_TAV);
    ui.file_answers = {std::string(ZEL_BIN_DIR "/notool.so")};
    app->Command(40068);  // "Other Tool"
    ASSERT_EQ(ui.file_requests.size(), 1u);
    EXPECT_EQ(ui.file_requests[0].filters[0].first, "Tool DLL (*.dll)");
    EXPECT_NE(ui.file_requests[0].filters[0].second.find("*.so"), std::string::npos);
    EXPECT_EQ(ui.last_box(), "Unable to graphically configure or locate a tool dll called " ZEL_BIN_DIR
                             "/notool.so with ZEL Project Manager compatible entry points.");
}

TEST_F(ToolMenus, NotoolAboveTheInstallationRunsDialog153) {
    Open(MakeProject("n", "variant Debug\nvar path$notool " ZEL_BIN_DIR "/\n"
                          "pattern tool\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
                          " cmd <notool> <base>.in\nend\nfile t.in\n"));
    ASSERT_TRUE(doc);
    DropProjectMenu();
    ASSERT_EQ(menus().project_tool_menu.popup.size(), 1u);
    ui.dialog_scripts.push_back(set_and_press(CToolNotFoundDlg::IDC_ARGS, "-x 1", IDOK));
    app->Command(40268);
    ASSERT_EQ(ui.dialogs_run.back(), CToolNotFoundDlg::IDD);
    EXPECT_EQ(Config(ProjectScope(), "notool"), "-x 1");
    // The dialog starts from the stored arguments.
    ui.dialog_scripts.push_back([](DialogModel &d) {
        EXPECT_EQ(d.text(CToolNotFoundDlg::IDC_ARGS), "-x 1");
        d.press(IDCANCEL);
    });
    DropProjectMenu();
    app->Command(40268);
    EXPECT_EQ(Config(ProjectScope(), "notool"), "-x 1");
}

TEST_F(ToolMenus, WhileABuildRunsBothSubmenusAreDisabled) {
    Open(MakeProject("p", kTools));
    ASSERT_TRUE(doc);
    Update(ID_TOOLS_TAV);
    DropProjectMenu();
    app->build_in_progress = 1;
    EXPECT_FALSE(Update(40067).enabled);
    EXPECT_FALSE(Update(40268).enabled);
    setenv("TESTTOOL_CONFIGURE", "-cpu=ZEL2\n", 1);
    app->Command(40268);
    EXPECT_EQ(Config(ProjectScope()), "<none>");
    // Rebuilt during the build, the menus ask the engine nothing.
    DropProjectMenu();
    EXPECT_TRUE(menus().project_tool_menu.grayed);
    Update(ID_TOOLS_TAV);
    EXPECT_EQ(menus().configure_menu.popup.size(), 1u);
    app->build_in_progress = 0;
}

}  // namespace
}  // namespace zel::tav::test
