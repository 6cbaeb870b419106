// The outside editor through the real CWRIDDE.so stand-in, loaded by name:
// the order of its calls in its log, the status window (186), Close All, a
// refused registration and a missing bridge; and Editor Preferences (112).
#include <filesystem>

#include "projman/core/cw_bridge.h"
#include "projman/core/editor_prefs.h"
#include "projman/tests/editor_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

// Checks what the core sends to the outside editor by comparing the bridge library's call log with
// what opening a file, a command or a button should cause. SetUp points the log at a file under
// root, installs the bridge and starts the application with the outside editor switched on; Calls
// then turns the log into lines that do not vary from run to run. Dialogs are answered by scripts
// queued before the command that opens them, and closings asked for by a form's button take effect
// only in RunPostedCommands.
class BridgeTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        log_path = root + "/cw.log";
        setenv("CWRIDDE_LOG", log_path.c_str(), 1);
        // A value inherited from the shell would make registrations fail in the tests that expect
        // them to succeed.
        unsetenv("CWRIDDE_REFUSE");
        UseBridge(std::make_unique<CWRIDDE>("CWRIDDE.dll"));  // found on PATH
        editor = files + "cw32";
        // The preferences dialog turns down a location that does not exist, so an empty file is
        // enough to serve as the editor program.
        Write(editor, "");
        StartEditor();
        // StartEditor makes app, so its main frame can be set up only after that call.
        app->main_frame.use_external_editor = 1;
        app->main_frame.external_editor = editor;
    }
    void TearDown() override {
        // The base goes first, so that anything it takes down still finds the bridge from SetUp.
        EditorTest::TearDown();
        UseBridge(nullptr);
        unsetenv("CWRIDDE_LOG");
        unsetenv("CWRIDDE_REFUSE");
    }
    // The log's calls, without the name and version questions, with the
    // handles replaced by H<n> in the order they were given.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        std::istringstream in(Read(log_path));
        std::map<std::string, std::string> handles;
        for (std::string line; std::getline(in, line);) {
            if (line == "CWDDEGetAppName" || line == "CWDDEGetVersion") continue;
            auto name = [&](const std::string &h) {
                if (h == "0") return std::string("0");
                // The right side of the assignment is evaluated first, so size() does not yet
                // count the new entry: the first handle becomes H1, the second H2. A handle seen
                // before keeps its name.
                if (!handles.count(h)) handles[h] = "H" + std::to_string(handles.size() + 1);
                return handles[h];
            };
            // Only load lines have a handle after the arrow; the result of CWDDERegister stays as
            // it is. The 4 is the length of " -> ", so a line ending in "-> 4711" ends in "-> H1"
            // if that handle is the first.
            if (size_t arrow = line.find(" -> ");
                arrow != std::string::npos && line.rfind("CWDDELoadFileHandle", 0) == 0)
                line = line.substr(0, arrow + 4) + name(line.substr(arrow + 4));
            if (line.rfind("CWDDECloseFileHandle ", 0) == 0) {
                // 21 is the length of "CWDDECloseFileHandle " with its space. The handle runs from
                // there to the next space, and the rest, the quoted path, is kept. A line without
                // that second space would make substr throw.
                size_t sp = line.find(' ', 21);
                line = "CWDDECloseFileHandle " + name(line.substr(21, sp - 21)) + line.substr(sp);
            }
            out.push_back(line);
        }
        return out;
    }
    // The cast is unchecked: d must be an outside-editor document. A document without a window
    // throws, as there is no view to refer to.
    CTAVCWView &CwView(CDocument &d) {
        for (auto &f : app->main_frame.children)
            if (f->document == &d) return static_cast<CTAVCWView &>(*f->view);
        throw std::runtime_error("no view");
    }
    std::string log_path, editor;
};

TEST_F(BridgeTest, CallsArriveInTheirOrder) {
    ASSERT_TRUE(Bridge().loaded());
    // Registration comes before the first file is opened, and is therefore the first line expected
    // in the log.
    ASSERT_EQ(Bridge().Register(editor), 1);
    std::string a = files + "a.s", b = files + "b.s";
    Write(a, "a\n");
    Write(b, "b\n");
    CDocument *da = app->OpenDocumentFile(a);
    ASSERT_TRUE(da && da->IsOutsideEditor());
    auto *cw = static_cast<CTAVCWDoc *>(da);
    EXPECT_EQ(cw->IsConnected(), 1);
    CTAVCWView &view = CwView(*da);
    EXPECT_EQ(view.form.text(CTAVCWForm::IDC_STATUS), "Connected Codewright 5.0 (stand-in)");
    EXPECT_EQ(view.form.text(CTAVCWForm::IDC_CONNECTED), "TRUE");
    EXPECT_TRUE(view.form.control(CTAVCWForm::IDC_CLOSE_FILE)->enabled);
    EXPECT_FALSE(view.form.control(CTAVCWForm::IDC_HELP)->enabled);
    CChildFrame *frame = app->main_frame.children.front().get();
    EXPECT_TRUE(frame->ShowsMinimisedFirst());
    EXPECT_EQ(frame->window_text, "Codewright: " + a);
    // A message without a line or column: line 0, column 1.
    CBuildLogItem item;
    // 65535 and 0xFFFF are the same number. The log must show "0 1" for this item, while 12 and 7
    // below arrive unchanged.
    item.line = 65535;
    item.column = 0xFFFF;
    view.GotoMessage(item);
    item.line = 12;
    item.column = 7;
    view.GotoMessage(item);
    // Save makes the editor save; Save As is greyed.
    app->main_frame.ActivateChild(*frame);
    app->Command(ID_FILE_SAVE);
    CmdUI save_as(ID_FILE_SAVE_AS);
    app->UpdateCommand(save_as);
    EXPECT_FALSE(save_as.enabled);
    CDocument *db = app->OpenDocumentFile(b);
    ASSERT_TRUE(db && db->IsOutsideEditor());
    // Close All closes every outside-editor window once the button is done.
    view.form.press(CTAVCWForm::IDC_CLOSE_ALL);
    // Both windows are still there right after the press, because the pressed button belongs to
    // one of them. They go in RunPostedCommands, after which view and frame must not be used.
    EXPECT_EQ(app->main_frame.children.size(), 2u);
    RunPostedCommands();
    EXPECT_TRUE(app->main_frame.children.empty());
    // Each opening loads its file twice, and the later handle is the one closed: H2 for a, H4 for
    // b. H1 and H3 appear in no close call. The whole list is compared, so an extra call fails the
    // test as well.
    std::vector<std::string> want = {
        "CWDDERegister \"" + editor + "\" -> 1",
        "CWDDELoadFileHandle \"" + a + "\" -> H1",
        "CWDDELoadFileHandle \"" + a + "\" -> H2",  // Show File at the window's start
        "CWDDEGotoLine \"" + a + "\" 0 1",
        "CWDDEGotoLine \"" + a + "\" 12 7",
        "CWDDESaveFile \"" + a + "\"",
        "CWDDELoadFileHandle \"" + b + "\" -> H3",
        "CWDDELoadFileHandle \"" + b + "\" -> H4",
        "CWDDECloseFileHandle H2 \"" + a + "\"",
        "CWDDECloseFileHandle H4 \"" + b + "\"",
    };
    EXPECT_EQ(Calls(), want);
}

TEST_F(BridgeTest, CloseFileAndAGoToThatReconnects) {
    Bridge().Register(editor);
    std::string a = files + "a.s";
    Write(a, "a\n");
    auto *cw = static_cast<CTAVCWDoc *>(app->OpenDocumentFile(a));
    ASSERT_TRUE(cw);
    // With the flag cleared, GotoMessage has to load the file again before it can move the caret.
    // Opening used up H1 and H2, so this load gives H3, which is also the handle that Close File
    // must hand back.
    cw->connected = 0;  // the editor let the file go
    CBuildLogItem item;
    item.line = 3;
    item.column = 2;
    CwView(*cw).GotoMessage(item);
    EXPECT_EQ(cw->IsConnected(), 1);
    CwView(*cw).form.press(CTAVCWForm::IDC_CLOSE_FILE);
    RunPostedCommands();
    EXPECT_TRUE(app->main_frame.children.empty());
    std::vector<std::string> calls = Calls();
    // The indexes below count back from the end; with fewer than three calls the unsigned
    // subtraction would wrap round.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], "CWDDELoadFileHandle \"" + a + "\" -> H3");
    EXPECT_EQ(calls[calls.size() - 2], "CWDDEGotoLine \"" + a + "\" 3 2");
    EXPECT_EQ(calls.back(), "CWDDECloseFileHandle H3 \"" + a + "\"");
}

TEST_F(BridgeTest, ARefusedRegistrationWarnsAndFallsBackToTheInternalEditor) {
    // The bridge already exists at this point; the refusal still applies to the registration made
    // by the dialog's OK.
    setenv("CWRIDDE_REFUSE", "1", 1);
    app->main_frame.use_external_editor = 0;
    // The script runs inside the command below. The flag starts at 0, so the toggle checks the
    // box.
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.toggle(CEditorPrefsDlg::IDC_USE_EXTERNAL);
        d.set_text(CEditorPrefsDlg::IDC_LOCATION, editor);
        d.press(IDOK);
    });
    app->Command(ID_TOOLS_EDITOR);
    // rfind with position 0 tests only the start of the message; its last sentence is looked for
    // separately below.
    EXPECT_EQ(ui.last_box().rfind("Unable to establish DDE communication with Codewright " + editor +
                                      "\nEnsure that the Codewright configuration file contains\n[LibPreLoad]",
                                  0),
              0u)
        << ui.last_box();
    EXPECT_NE(ui.last_box().find("\n\n\nUsing default TAV editor."), std::string::npos);
    // The refusal leaves the flag off but keeps the path that was typed.
    EXPECT_EQ(app->main_frame.use_external_editor, 0);
    EXPECT_EQ(app->main_frame.external_editor, editor);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"CWDDERegister \"" + editor + "\" -> 0"}));
    Write(files + "a.s", "a\n");
    CDocument *d = app->OpenDocumentFile(files + "a.s");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->IsTextDocument());
}

TEST_F(BridgeTest, WithoutTheBridgeEveryCallFails) {
    UseBridge(std::make_unique<CWRIDDE>("NoSuchBridge.dll"));
    EXPECT_FALSE(Bridge().loaded());
    EXPECT_EQ(Bridge().Register(editor), 0);
    EXPECT_EQ(Bridge().GetVersion(), "");
    Write(files + "a.s", "a\n");
    // The flag from SetUp is still 1, so the file gets an outside-editor document even with no
    // library behind it, only unconnected.
    auto *cw = dynamic_cast<CTAVCWDoc *>(app->OpenDocumentFile(files + "a.s"));
    ASSERT_TRUE(cw);
    EXPECT_EQ(cw->IsConnected(), 0);
    CTAVCWView &view = CwView(*cw);
    EXPECT_EQ(view.form.text(CTAVCWForm::IDC_STATUS), "Not connected");
    EXPECT_EQ(view.form.text(CTAVCWForm::IDC_CONNECTED), "");
    EXPECT_FALSE(view.form.control(CTAVCWForm::IDC_CLOSE_FILE)->enabled);
    // The box is already checked and the location exists, so OK alone leads to a registration,
    // which fails and switches the flag off.
    ui.dialog_scripts.push_back([&](DialogModel &dlg) { dlg.press(IDOK); });
    app->Command(ID_TOOLS_EDITOR);
    EXPECT_EQ(ui.last_box().rfind("Unable to establish DDE communication", 0), 0u);
    EXPECT_EQ(app->main_frame.use_external_editor, 0);
    // The bridge from SetUp had the same log path, so start-up too must have made no logged call.
    EXPECT_FALSE(std::filesystem::exists(log_path));
}

TEST_F(BridgeTest, EditorPreferencesCheckTheirInput) {
    app->main_frame.use_external_editor = 0;
    CEditorPrefsDlg dlg(ui, app->main_frame.editor_font, 8, 0, "/no/such/editor");
    // The dialog is driven directly, without a script, so its initialisation is called by hand.
    dlg.OnInit();
    EXPECT_FALSE(dlg.control(CEditorPrefsDlg::IDC_LOCATION)->enabled);
    EXPECT_FALSE(dlg.control(CEditorPrefsDlg::IDC_BROWSE)->enabled);
    EXPECT_FALSE(dlg.control(CEditorPrefsDlg::IDC_HIDDEN)->visible);
    // The accepted range is 1 to 255: "0" and "256" lie just outside it, "1" and "255" are its
    // ends.
    struct Case {
        const char *tabs;
        bool accepted;
    } cases[] = {{"0", false}, {"256", false}, {"x", false}, {"1", true}, {"255", true}};
    for (const Case &c : cases) {
        // Without the reset, ended() could still be true from an accepted round.
        dlg.reset();
        dlg.set_text(CEditorPrefsDlg::IDC_TAB_STOPS, c.tabs);
        dlg.press(IDOK);  // the box unchecked: the location is not looked at
        EXPECT_EQ(dlg.ended(), c.accepted) << c.tabs;
    }
    EXPECT_EQ(dlg.tab_stops, 255);
    // Checked: a location that does not exist keeps the dialog open.
    dlg.reset();
    dlg.toggle(CEditorPrefsDlg::IDC_USE_EXTERNAL);
    EXPECT_TRUE(dlg.control(CEditorPrefsDlg::IDC_LOCATION)->enabled);
    dlg.press(IDOK);
    EXPECT_FALSE(dlg.ended());
    EXPECT_EQ(ui.last_box(), "External editor /no/such/editor does not exist");
    EXPECT_EQ(dlg.focus(), CEditorPrefsDlg::IDC_LOCATION);
    dlg.set_text(CEditorPrefsDlg::IDC_LOCATION, editor);
    dlg.press(IDOK);
    EXPECT_TRUE(dlg.ended());
    EXPECT_EQ(dlg.use_external, 1);
    // Cancelling the font dialog keeps the font and the flag.
    FontChoice before = dlg.font;
    // No font answer is queued, which counts as Cancel.
    dlg.press(CEditorPrefsDlg::IDC_FONT);
    EXPECT_EQ(dlg.font, before);
    EXPECT_EQ(dlg.font_changed, 0);
    FontChoice mono;
    mono.face = "Mono";
    mono.height = -13;
    ui.font_answers.push_back(mono);
    dlg.press(CEditorPrefsDlg::IDC_FONT);
    EXPECT_EQ(dlg.font, mono);
    EXPECT_EQ(dlg.font_changed, 1);
    // Browse puts the chosen path in the location.
    ui.file_answers.push_back(std::string("/usr/bin/cw"));
    dlg.press(CEditorPrefsDlg::IDC_BROWSE);
    EXPECT_EQ(dlg.text(CEditorPrefsDlg::IDC_LOCATION), "/usr/bin/cw");
    EXPECT_EQ(ui.file_requests.back().file_name, "*.*");
    dlg.toggle(CEditorPrefsDlg::IDC_USE_EXTERNAL);
    EXPECT_FALSE(dlg.control(CEditorPrefsDlg::IDC_BROWSE)->enabled);
    // OK applies the tab stops and the font to the open editors.
    Write(files + "a.s", "\tx\n");
    // A text document is wanted here, not the outside editor that SetUp chose.
    app->main_frame.use_external_editor = 0;
    CTAVDoc *d = OpenText(files + "a.s");
    ASSERT_TRUE(d);
    ui.font_answers.push_back(mono);
    ui.dialog_scripts.push_back([&](DialogModel &m) {
        m.press(CEditorPrefsDlg::IDC_FONT);
        m.set_text(CEditorPrefsDlg::IDC_TAB_STOPS, "4");
        m.press(IDOK);
    });
    app->Command(ID_TOOLS_EDITOR);
    EXPECT_EQ(app->main_frame.tab_stops, 4);
    EXPECT_EQ(ControlOf(*d).tab_stops, 4);
    EXPECT_EQ(ControlOf(*d).font.face, "Mono");
    // New tab stops and a new font change the display only, even in a source that starts with a
    // tab.
    EXPECT_FALSE(d->modified);
}

}  // namespace
}  // namespace zel::tav::test
