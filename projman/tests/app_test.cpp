/*
 * Checks settings, dialogs, document opening, recent lists, command routing, the splash and the
 * find box by running commands and looking at the state they leave. Most tests call Start for a
 * running app, queue scripts and answers on ui before the command that uses them up, then read the
 * app or the last message box. Settings are checked in the profile after the main frame's OnClose,
 * and a second Start in the same test shows what is read back. The tests declared with plain TEST
 * need no app and work on a bare object.
 */
#include <gtest/gtest.h>

#include "gui/core/helpers.h"
#include "platform/help.h"
#include "project/kiv_file.h"
#include "project/kiv_project.h"
#include "projman/core/workspace.h"
#include "projman/tests/build_fixture.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;
using gui::IDCANCEL;
using gui::IDOK;

TEST_F(TavTest, ProfileKeyComesFromTheBrandingStrings) {
    Start();
    EXPECT_EQ(app->profile.path(), folder + "Zel-Toolkit-Zel-2.00.ini");
}

TEST_F(TavTest, DefaultsAreWrittenBackOnClose) {
    Start();
    ASSERT_TRUE(app->main_frame.OnClose());
    Profile p(app->profile.path());
    EXPECT_EQ(p.get_string("Viewers", ".o", ""), "dectev");
    EXPECT_EQ(p.get_string("Viewers", ".16b", ""), "zellib");
    EXPECT_EQ(p.get_string("Viewer Options", "decpyb Args", ""), "-cst");
    // With no tools set up, the saved menu is just its end mark: item 0 holds Command alone, with
    // no MenuText, and item 1 has no values.
    EXPECT_EQ(p.value_names("Tool Menu Item 0"), std::vector<std::string>{"Command"});
    EXPECT_EQ(p.get_string("Tool Menu Item 0", "Command", ""), "__NoCommand");
    EXPECT_TRUE(p.value_names("Tool Menu Item 1").empty());
    // Looked up with find, because get_string would return its default and hide whether the key
    // was stored.
    EXPECT_FALSE(p.find("Directories", "TAV Path"));
    EXPECT_FALSE(p.find("Directories", "Lib Path"));
    EXPECT_FALSE(p.find("Directories", "Tool Path"));
    EXPECT_EQ(p.get_string("Directories", "Template Path", ""), "/opt/zel/Template/");
    EXPECT_EQ(p.get_string("Directories", "Project Path", ""), "/opt/zel/Projects/");
    EXPECT_EQ(p.get_int("Config Settings", "Confirmations", 0), 32);
    EXPECT_EQ(p.get_string("Tool Options", "DECTEV Args", ""), "-q");
    EXPECT_EQ(p.get_int("Build Settings", "ChicagoBuild", 0), 1);
    EXPECT_EQ(p.get_string("Editor Settings", "Font Name", ""), "Courier");
    EXPECT_EQ(p.get_int("Editor Settings", "Tab Stops", 0), 8);
    EXPECT_FALSE(p.find("Editor Settings", "Font Orientation"));
    EXPECT_FALSE(p.find("Settings", "PreviewPages"));
}

TEST_F(TavTest, ToolEntriesChicagoFallbackAndLostPitch) {
    {
        // The profile must be saved before Start, which loads it.
        Profile p(folder + "Zel-Toolkit-Zel-2.00.ini");
        // Two spellings of one setting: the key without the space holds 0, so the one with the
        // space is used, and its 5 becomes 1.
        p.write_int("Build Settings", "ChicagoBuild", 0);
        p.write_int("Build Settings", "Chicago Build", 5);
        p.write_string("Tool Menu Item 0", "Command", "grep");
        p.write_string("Tool Menu Item 0", "MenuText", "&Grep");
        // This entry ends the list: item 0 is loaded, item 1 stops the reading, and item 2 is left
        // out, which gives a size of 1.
        p.write_string("Tool Menu Item 1", "Command", "__NoCommand");
        p.write_string("Tool Menu Item 2", "Command", "unreached");
        p.write_int("Editor Settings", "Font Orientation", 900);
        // Forty characters go in and 31 are kept, which is what a 32-character face name field
        // holds beside its closing null.
        p.write_string("Editor Settings", "Font Name", std::string(40, 'F'));
        ASSERT_TRUE(p.save());
    }
    Start();
    CMainFrame &mf = app->main_frame;
    EXPECT_EQ(mf.chicago_build, 1);  // made 0 or 1
    ASSERT_EQ(mf.tool_entries.GetSize(), 1);
    EXPECT_EQ(mf.tool_entries.GetAt(0)->MenuText, "&Grep");
    // The profile gave no value for this, so 1 is the default for a tool entry.
    EXPECT_EQ(mf.tool_entries.GetAt(0)->RedirectOutput, 1);
    EXPECT_EQ(mf.editor_font.orientation, 900);
    EXPECT_EQ(mf.editor_font.face.size(), 31u);
    // The pitch is written on close but not taken up at the next start: the file holds 49 while
    // the new frame has 0.
    mf.editor_font.pitch_and_family = 49;
    ASSERT_TRUE(mf.OnClose());
    Profile p(app->profile.path());
    EXPECT_EQ(p.get_int("Editor Settings", "Font PitchAndFamily", 0), 49);
    EXPECT_EQ(p.get_string("Tool Menu Item 1", "Command", ""), "__NoCommand");
    // Saving one tool puts the end mark at item 1 and also clears the old values of item 2.
    EXPECT_TRUE(p.value_names("Tool Menu Item 2").empty());
    Start();
    EXPECT_EQ(app->main_frame.editor_font.pitch_and_family, 0);
}

TEST_F(TavTest, ProgramFolderEndingInBin) {
    struct Case {
        // A last folder named bin, here as BIN and Bin, is dropped before Projects/ and Template/
        // are added. The name must match as a whole, so /opt/zelbin/ keeps its folder although it
        // ends in the same letters.
        const char *dir, *projects, *templates;
    } cases[] = {
        {"/opt/zel/BIN/", "/opt/zel/Projects/", "/opt/zel/Template/"},
        {"/opt/zel/Bin/", "/opt/zel/Projects/", "/opt/zel/Template/"},
        {"/opt/zel/tools/", "/opt/zel/tools/Projects/", "/opt/zel/tools/Template/"},
        {"/opt/zelbin/", "/opt/zelbin/Projects/", "/opt/zelbin/Template/"},
    };
    for (const Case &c : cases) {
        Start("x", c.dir);
        EXPECT_EQ(app->main_frame.project_path, c.projects) << c.dir;
        EXPECT_EQ(app->main_frame.default_template_path, c.templates) << c.dir;
        EXPECT_EQ(app->main_frame.tav_path, c.dir);
        EXPECT_EQ(app->default_directory, c.projects);
    }
}

TEST_F(TavTest, PreferencesDialog) {
    Start();
    // Toggled twice: unchanged; toggled once: flipped; the folder gets its slash.
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        EXPECT_EQ(d.check(1172), 1);  // 0x20 of the default 32
        d.toggle(1016);
        d.toggle(1016);
        d.toggle(1185);
        d.set_text(CPreferencesDlg::IDC_TEMPLATE_DIR, "/home/me/templates");
        d.press(IDOK);
    });
    ASSERT_TRUE(app->Command(ID_TOOLS_TAV));
    // The single toggle of 1185 adds bit 0x200, so 32 becomes 544.
    EXPECT_EQ(app->option_word, 32 | 0x200);
    EXPECT_EQ(app->main_frame.template_path, "/home/me/templates/");
    // Cancel must drop both the toggle and the new folder, so edits may reach the app only through
    // OK.
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        d.toggle(1016);
        d.set_text(CPreferencesDlg::IDC_TEMPLATE_DIR, "/elsewhere");
        d.press(IDCANCEL);
    });
    app->Command(ID_TOOLS_TAV);
    EXPECT_EQ(app->option_word, 32 | 0x200);
    EXPECT_EQ(app->main_frame.template_path, "/home/me/templates/");
    // The help log is reached through free functions, not through the fixture, so it is emptied to
    // make the count of 1 below cover this press alone.
    help_clear();
    // Answers the Browse button. The dialog shows the folder as chosen, and the closing slash
    // appears only in the path stored after OK.
    ui.folder_answers.push_back("/chosen/dir");
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        d.press(CPreferencesDlg::IDC_BROWSE);
        EXPECT_EQ(d.text(CPreferencesDlg::IDC_TEMPLATE_DIR), "/chosen/dir");
        d.press(CPreferencesDlg::IDC_HELP);
        d.press(IDOK);
    });
    app->Command(ID_TOOLS_TAV);
    EXPECT_EQ(app->main_frame.template_path, "/chosen/dir/");
    ASSERT_EQ(help_log().size(), 1u);
    EXPECT_EQ(help_log()[0].context, 8u);
    app->build_in_progress = 1;
    CmdUI cmd{ID_TOOLS_TAV};
    app->UpdateCommand(cmd);
    EXPECT_FALSE(cmd.enabled);
}

TEST_F(TavTest, OpenOrActivate) {
    Start();
    std::string s = MakeFile("a.s");
    CDocument *first = app->OpenDocumentFile(s);
    ASSERT_NE(first, nullptr);
    // The file name selects the template: a.s gives 16, b.txt gives 164 and the upper-case LIB.32L
    // gives 10.
    EXPECT_EQ(first->tmpl->id, 16);
    MakeFile("b.txt");
    CDocument *text = app->OpenDocumentFile(files + "b.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->tmpl->id, 164);
    EXPECT_EQ(app->main_frame.ActiveChild()->document, text);
    // The same file again, by another spelling: the window is activated.
    EXPECT_EQ(app->OpenDocumentFile(files + "x/../a.s"), first);
    EXPECT_EQ(app->main_frame.ActiveChild()->document, first);
    // Still two windows, because opening a.s again brought its window forward and made no new one.
    EXPECT_EQ(app->main_frame.children.size(), 2u);
    // Quotes around a path, as on a command line, are removed before the name is compared.
    EXPECT_EQ(app->OpenDocumentFile("\"" + s + "\""), first);
    EXPECT_EQ(app->OpenOrActivateDocument(files + "none.c", true), nullptr);
    // A relative name is taken from the start-up folder.
    std::string rel = std::filesystem::relative(files + "b.txt", gui::StartupDirectory()).string();
    EXPECT_EQ(app->OpenDocumentFile(rel), text);
    MakeFile("LIB.32L");
    EXPECT_EQ(app->OpenDocumentFile(files + "LIB.32L")->tmpl->id, 10);
}

TEST_F(TavTest, ProjectFilesGoThroughTheFirstTemplate) {
    Start();
    // This file exists but has the wrong content, so the message speaks of the format; the missing
    // file further down gets the system's error text.
    std::string bad = MakeFile("old.kiv", "not a project at all");
    EXPECT_EQ(app->OpenDocumentFile(bad), nullptr);
    EXPECT_EQ(ui.last_box(), "Failed to open : not an KIV (TAV2) format file");
    // A file that is not there: the system's reason under the path.
    EXPECT_EQ(app->OpenDocumentFile(files + "gone.kiv"), nullptr);
    EXPECT_EQ(ui.last_box(), "Failed to open : " + files + "gone.kiv\nNo such file or directory");
    MakeProject("new.kiv");
    CDocument *doc = app->OpenDocumentFile(files + "new.kiv");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->tmpl->id, 15);
    EXPECT_TRUE(app->IsProjectOpen(doc));
    EXPECT_EQ(doc->title, files + "new.kiv");
    // A project that opens goes to the top of the recent projects.
    EXPECT_EQ(app->recent_projects->names[0], files + "new.kiv");
}

TEST_F(TavTest, KindsNotBuiltYetSayNotImplemented) {
    Start();
    // With the factory emptied, opening must end in a message and a null result, not in a call
    // through the empty factory.
    app->Template(16)->factory = {};
    EXPECT_EQ(app->OpenDocumentFile(MakeFile("c.s")), nullptr);
    EXPECT_EQ(ui.last_box(), "Assembler source: not implemented");
}

TEST_F(TavTest, RecentLists) {
    Start();
    // Five files go into a list of four: the newest comes first and 1.s drops out.
    for (const char *n : {"1.s", "2.s", "3.s", "4.s", "5.s"}) app->OpenDocumentFile(MakeFile(n));
    app->OpenDocumentFile(MakeFile("p.kiv", "junk"));  // not opened: not listed
    auto &files_list = app->recent_files->names;
    EXPECT_EQ(files_list, (std::vector<std::string>{files + "5.s", files + "4.s", files + "3.s", files + "2.s"}));
    // The extension is matched without regard to case, so q.KIV counts as a project. The missing
    // file is added after it and would stand at the top if it were accepted, so finding q.KIV
    // there shows that it was refused.
    app->AddToRecentFileList(MakeFile("q.KIV"));
    app->AddToRecentFileList(files + "missing.kiv");
    EXPECT_EQ(app->recent_projects->names[0], files + "q.KIV");
    EXPECT_EQ(app->recent_projects->names[1], "");
    CmdUI cmd{ID_FILE_MRU_PROJECT1};
    app->UpdateCommand(cmd);
    // The projects are numbered on from the four file entries, so the first project is 5 while the
    // second file is 2.
    EXPECT_EQ(*cmd.text, "&5 " + gui::AbbreviatePath(files + "q.KIV", 30, true));
    CmdUI second{ID_FILE_MRU_FILE1 + 1};
    app->UpdateCommand(second);
    EXPECT_EQ(second.text->substr(0, 3), "&2 ");
    CmdUI none{ID_FILE_MRU_PROJECT1 + 1};
    app->UpdateCommand(none);
    EXPECT_FALSE(none.enabled);
    // An entry that no longer opens leaves the list.
    std::filesystem::remove(files + "4.s");
    // The open documents and windows are forgotten so that the command has to open 4.s from disk,
    // where it is gone, and cannot just activate its window.
    app->Template(16)->documents.clear();
    app->main_frame.children.clear();
    // This is the second file entry, 4.s at index 1. The entries below it move up and an empty
    // string fills the last place.
    app->Command(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(files_list, (std::vector<std::string>{files + "5.s", files + "3.s", files + "2.s", ""}));
    ASSERT_TRUE(app->main_frame.OnClose());
    Start();
    // Read through app again, because files_list refers to the list as it was before this Start.
    EXPECT_EQ(app->recent_files->names[2], files + "2.s");
    EXPECT_EQ(app->recent_projects->names[0], files + "q.KIV");
}

TEST_F(TavTest, CommandRoute) {
    Start();
    CmdUI build{ID_BUILD};
    app->UpdateCommand(build);
    EXPECT_FALSE(build.enabled);  // nobody answers it yet
    CmdUI save{ID_FILE_SAVE};
    app->UpdateCommand(save);
    EXPECT_FALSE(save.enabled);  // nothing to save without a child
    CmdUI save_all{ID_FILE_SAVE_ALL};
    app->UpdateCommand(save_all);
    EXPECT_FALSE(save_all.enabled);
    CDocument *doc = app->OpenDocumentFile(MakeFile("a.s"));
    // Set by hand so that the false below proves the handler cleared it: the document is open but
    // has no changes.
    save.enabled = true;
    app->UpdateCommand(save);
    EXPECT_FALSE(save.enabled);
    doc->modified = true;
    app->UpdateCommand(save);
    EXPECT_TRUE(save.enabled);
    CmdUI ovr{ID_INDICATOR_OVR};
    app->UpdateCommand(ovr);
    EXPECT_FALSE(ovr.enabled);
    // File Close runs at the document.
    doc->modified = false;
    // The document was marked unmodified first, so there are no changes to ask about and the
    // window can go.
    EXPECT_TRUE(app->Command(ID_FILE_CLOSE));
    EXPECT_TRUE(app->main_frame.children.empty());
    EXPECT_EQ(gui::GetAcceleratorText(ID_STOP_BUILD, Accelerators()), "Ctrl+Break");
    // One string holds two texts split by a line break, the longer prompt first and the short tip
    // after it.
    EXPECT_EQ(CommandString(ID_STOP_BUILD), "Stop the running build\nStop Build");
    EXPECT_EQ(ToolbarButtons().size(), 22u);
    EXPECT_EQ(ToolbarButtons()[8], ID_EDIT_FIND);
}

TEST_F(TavTest, OutOfMemoryIsCaughtAtTheDispatch) {
    Start();
    // Claims each command in OnUpdate so that the route reaches it, then reports exhausted memory
    // from OnCommand.
    struct Hungry : CDocument {
        bool OnUpdate(CmdUI &) override { return true; }
        bool OnCommand(int) override {
            kiv_out_of_memory("pool", 64);
            return true;
        }
    };
    // Must be replaced before the file is opened, since the factory makes the document at that
    // point.
    app->Template(16)->factory = [](CDocTemplate &) { return std::make_unique<Hungry>(); };
    ASSERT_NE(app->OpenDocumentFile(MakeFile("a.s")), nullptr);
    // The failure must not leave Command: it ends in a message box and the command still counts as
    // handled.
    EXPECT_TRUE(app->Command(ID_BUILD));
    EXPECT_EQ(ui.last_box(), "Fatal Error : Out Of Memory!");
}

TEST_F(TavTest, DecTevOptionsAndAbout) {
    Start();
    ui.dialog_scripts.push_back(gui::set_and_press(gui::CLabelledInputDlg::IDC_EDIT, "-v -q", IDOK));
    app->Command(ID_DECTEV_OPTIONS);
    EXPECT_EQ(app->main_frame.dectev_args, "-v -q");
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        EXPECT_EQ(d.text(1010), "ZEL Project Manager");
        EXPECT_EQ(d.text(1011), "Version 2.00");
        EXPECT_EQ(d.text(1013), "Zel Toolkit 2.00");
        EXPECT_EQ(d.text(1012), "Build number 128 Qt");
        // The content of these two is left open; they only have to be filled.
        EXPECT_FALSE(d.text(1058).empty());
        EXPECT_FALSE(d.control(1016)->image.empty());
        d.press(IDOK);
    });
    app->Command(ID_APP_ABOUT);
    EXPECT_EQ(ui.dialogs_run.back(), 100);
}

TEST_F(TavTest, SplashOnAFakeClock) {
    app = std::make_unique<CTAVApp>(ui, folder);
    // An empty command line is what brings up the splash; the Start with a file at the end makes
    // none.
    app->InitInstance("");
    ASSERT_NE(app->splash, nullptr);
    ui.now += 1500;
    EXPECT_TRUE(app->OnIdle(1));
    EXPECT_NE(app->splash, nullptr);
    // The click only marks the splash; it is the next idle pass that removes it.
    app->splash->press(gui::CSplashDlg::IDC_IMAGE);
    app->OnIdle(1);
    EXPECT_EQ(app->splash, nullptr);
    // A file on the command line: no splash.
    Start(MakeFile("a.s"));
    EXPECT_EQ(app->splash, nullptr);
}

// Showing a window may run the event loop: an idle pass inside the
// splash's show, even after a click, leaves the splash to a later pass.
TEST_F(TavTest, AnIdlePassInsideTheSplashShowLeavesIt) {
    // Calls back into OnIdle from within ShowSplash, with the click already made, which is when an
    // idle pass would otherwise destroy the splash still being shown.
    struct IdleInShow : WaitCountingHost {
        CTAVApp *app = nullptr;
        int hides = 0;
        void ShowSplash(gui::CSplashDlg &) override {
            app->splash->press(gui::CSplashDlg::IDC_IMAGE);
            app->OnIdle(1);
            EXPECT_NE(app->splash, nullptr);
        }
        void HideSplash() override { ++hides; }
    } host;
    app = std::make_unique<CTAVApp>(ui, folder);
    host.app = app.get();
    // Attached before InitInstance, which is where the splash is shown.
    app->main_frame.host = &host;
    app->InitInstance("");
    EXPECT_EQ(host.hides, 0);
    ASSERT_NE(app->splash, nullptr);
    ui.now += 5000;
    app->OnIdle(1);
    // One later pass outside the show takes the splash down, with a single hide call.
    EXPECT_EQ(host.hides, 1);
    EXPECT_EQ(app->splash, nullptr);
    // The app belongs to the fixture and outlives this local host, so the pointer must be cleared
    // before the host goes.
    app->main_frame.host = nullptr;
}

TEST(FindBox, HistoryOfFifteen) {
    CFindComboBox box;
    // Sixteen texts go into fifteen places, so text1 is pushed out and text2 is the oldest left.
    for (int i = 1; i <= 16; ++i) {
        box.edit_text = "text" + std::to_string(i);
        box.Enter();
    }
    ASSERT_EQ(box.history.size(), 15u);
    EXPECT_EQ(box.history.front(), "text16");
    EXPECT_EQ(box.history.back(), "text2");
    // Equal to the top entry, so nothing is inserted; the size alone would not show this, but
    // text3 at the end after the next insertion does.
    box.AddToHistory("text16");
    EXPECT_EQ(box.history.size(), 15u);
    box.AddToHistory("TEXT16");  // differs in case from the top: inserted
    EXPECT_EQ(box.history.front(), "TEXT16");
    EXPECT_EQ(box.history.size(), 15u);
    EXPECT_EQ(box.history.back(), "text3");
    // A chosen entry moves to the top.
    box.selected = 5;
    box.edit_text = box.history[5];
    // Copied before Enter, which reorders the history and would leave index 5 holding another
    // entry.
    std::string chosen = box.history[5];
    // Both options are set to the opposite of what Enter must leave, so the checks below prove
    // that it resets them.
    box.match_case = true;
    box.search_down = false;
    EXPECT_EQ(box.Enter(), chosen);
    EXPECT_EQ(box.history.front(), chosen);
    EXPECT_EQ(box.history.size(), 15u);
    EXPECT_TRUE(box.search_down);
    EXPECT_FALSE(box.match_case);
    auto &dlg = box.OpenDialog(false);
    EXPECT_EQ(dlg.find_text(), chosen);
    EXPECT_FALSE(dlg.find_only());
}

TEST_F(TavTest, FindBoxEnterBeepsWhenNoViewSearches) {
    Start();
    app->main_frame.find_box.edit_text = "label";
    app->main_frame.OnFindBoxEnter();
    // No document is open, so there is no view to search; the text is still remembered for the
    // next search.
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(app->main_frame.find_box.find_text, "label");
}

TEST(Progress, AdvanceWrapsAndRefreshShows) {
    CBuildProgressCtrl p;
    // The upper bound is not reached: the position runs 1, 2 and then back to 0.
    p.SetRange(0, 3);
    EXPECT_EQ(p.Advance(), 1);
    EXPECT_EQ(p.Advance(), 2);
    // Advance moves only the counter; the control keeps its old position until Refresh copies the
    // counter to it.
    EXPECT_EQ(p.control_pos, 0);
    EXPECT_EQ(p.Refresh(), 2);
    EXPECT_EQ(p.control_pos, 2);
    EXPECT_EQ(p.Advance(), 0);
    // Returns the position the control had before, the 2 from Refresh, not the counter's 0.
    EXPECT_EQ(p.SetPos(0x12345), 2);
    // The position set before was cut to its low 16 bits, so 0x12345 comes back as 0x2345.
    EXPECT_EQ(p.SetPos(1), 0x2345);
}
