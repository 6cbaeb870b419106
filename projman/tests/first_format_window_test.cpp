// The first-format project window: its commands and their enabling, the
// context menu, Force Build on a fixture tree, going from an output line to
// its source, and the output lines as a scrolled, selectable list.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "projman/core/cw_bridge.h"
#include "projman/core/first_format_view.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Drives a CProjectView and its CProjectDoc without a real window, calling the handlers a window
// would call and reading the results from the public fields. The view and doc share state: lines
// appended through the view are counted and stored in doc, and m_nSelectedLine decides what Go To
// Error acts on. Message boxes and file dialogs go to the recorder in ui, which also hands out
// prepared file names. Slurp reads a whole file as bytes, so line ends and NULs compare exactly.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FirstFormatWindowCore : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        PutBinOnPath();
        Start();
        // The view works on this document, so its template and path are set before the view is
        // made. Relative names in messages are later resolved against the folder of doc.path.
        doc.tmpl = app->Template(6);
        doc.path = files + "demo.kiv";
        view = std::make_unique<CProjectView>(doc);
        // A font of 8 by 16 pixels in a window of 20 lines.
        view->measure = [] { return StaticFontMetrics{8, 16, 16}; };
        view->OnInitialUpdate();
        // 320 pixels at 16 a row give the 20 visible lines that the scrolling tests count on.
        view->OnSize(400, 320);
    }
    void TearDown() override {
        // The view goes first, while doc and the app behind it still exist.
        view.reset();
        TavTest::TearDown();
    }
    void Lines(std::initializer_list<std::string> lines) {
        view->ClearLines();
        for (const std::string &l : lines) view->AppendLine(l);
    }
    // Fails the test if the view does not handle the id, then returns the CmdUI for a closer look
    // at its text and enabling.
    CmdUI Update(int id) {
        CmdUI cmd(id);
        EXPECT_TRUE(view->OnUpdate(cmd)) << id;
        return cmd;
    }
    CProjectDoc doc;
    std::unique_ptr<CProjectView> view;
};

}  // namespace

TEST_F(FirstFormatWindowCore, CommandTextsAndEnabling) {
    struct Case {
        int id;
        std::string text;  // "" keeps the menu's own
        bool idle, busy, library_idle;
    } cases[] = {
        {CProjectView::ID_BUILD, "&Build demo.kiv\tShift+F8", true, false, true},
        {CProjectView::ID_FORCE_BUILD, "&Force Build demo.kiv\tAlt+F8", true, false, true},
        {CProjectView::ID_EXECUTE, "E&xecute demo.kiv", true, false, false},
        {CProjectView::ID_DEBUG, "&Debug demo.kiv\tCtrl+F5", true, false, false},
        {CProjectView::ID_UPDATE_DEPENDENCIES, "", true, false, true},
        {CProjectView::ID_STOP_BUILD, "", false, true, false},
        {CProjectView::ID_SHOW, "", true, false, true},
        {CProjectDoc::ID_EDIT_PROJECT, "", true, false, true},
    };
    for (const Case &c : cases) {
        // State 0 is an idle image project, 1 a busy one, and 2 an idle library. Execute and Debug
        // are the two commands here that differ between 0 and 2, as a library cannot be run.
        for (int state = 0; state < 3; ++state) {
            view->m_bBusy = state == 1;
            doc.m_strProjectType = state == 2 ? "ZEL Object Library" : "ZEL Image Format";
            CmdUI cmd = Update(c.id);
            EXPECT_EQ(cmd.enabled, state == 0 ? c.idle : state == 1 ? c.busy : c.library_idle) << c.id << " " << state;
            // An unset text and an empty one both compare as "", so a case with "" accepts either.
            EXPECT_EQ(cmd.text.value_or(""), c.text) << c.id;
        }
    }
    // Go To Error's item stays as the menu has it.
    CmdUI go = Update(CProjectView::ID_GO_TO_ERROR);
    EXPECT_TRUE(go.enabled);
    EXPECT_FALSE(go.text);
    view->m_bBusy = 0;
    // Build, Execute, Debug, Show and the makefile export do nothing.
    for (int id : {32786, 32800, 32801, 32809, 32794, 32784}) EXPECT_TRUE(view->OnCommand(id)) << id;
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(doc.m_nLines, 0);
}

TEST_F(FirstFormatWindowCore, TheContextMenusItems) {
    const auto &menu = CProjectView::ContextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text, "&Project");
    std::vector<std::string> texts;
    // Entries without text are left out, so the list below fixes the order of the named items
    // only.
    for (const auto &item : menu[0].popup)
        if (!item.text.empty()) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"&Options", "&Edit Project...", "&Show", "&Close",
                                               "Save Project &Output...", "Go To Error...", "&Build", "&Rebuild All",
                                               "&Stop Build", "E&xecute...", "&Debug...", "&Update All Dependencies",
                                               "&Dependencies"}));
    for (const auto &item : menu[0].popup) {
        if (item.text == "&Rebuild All") {
            EXPECT_EQ(item.id, 32788);  // Force Build
        }
    }

    Lines({"Updating dependencies...", "\"main.c\", line 4: Error: bad"});
    struct Case {
        int id;
        bool idle, busy, library;
    } cases[] = {
        {32786, true, false, true},  {32788, true, false, true},  {32810, true, false, true},
        {32809, true, false, true},  {32775, true, false, true},  {32778, true, false, true},
        {32784, true, false, true},  {57602, true, false, true},  {32802, false, true, false},
        {32800, true, false, false}, {32801, true, false, false}, {40007, true, true, true},
        {0, false, false, false},
    };
    for (const Case &c : cases) {
        for (int state = 0; state < 3; ++state) {
            view->m_bBusy = state == 1;
            doc.m_strProjectType = state == 2 ? "ZEL Object Library" : "ZEL Image Format";
            // Id 40007 is enabled in all three states and id 0 in none. Id 40002 is missing from
            // the table because it depends on the selected line, not just on the state.
            EXPECT_EQ(view->ContextMenuEnabled(c.id), state == 0 ? c.idle : state == 1 ? c.busy : c.library)
                << c.id << " " << state;
        }
    }
    view->m_bBusy = 0;
    EXPECT_FALSE(view->ContextMenuEnabled(40002));
    view->m_nSelectedLine = 0;
    EXPECT_FALSE(view->ContextMenuEnabled(40002));
    view->m_nSelectedLine = 1;
    EXPECT_TRUE(view->ContextMenuEnabled(40002));
}

// Force Build deletes the output named in the project's folder, and nothing
// of the same name elsewhere.
TEST_F(FirstFormatWindowCore, ForceBuildDeletesOnlyTheProjectsOutput) {
    const std::string outside = root + "/elsewhere/";
    std::filesystem::create_directories(outside);
    for (const char *name : {"DEMO", "PROG.KEX", "keep.c"}) {
        // Both folders get the same three names, so a delete aimed at the wrong folder shows up as
        // a lost "theirs" file.
        MakeFile(name);
        std::ofstream(outside + name) << "theirs";
    }
    // The folder a build would run in is not the project's.
    std::filesystem::current_path(outside);
    // Cleared first, so that the 1 found afterwards must come from the command.
    view->m_bForceBuild = 0;
    EXPECT_TRUE(view->OnCommand(CProjectView::ID_FORCE_BUILD));
    EXPECT_EQ(view->m_bForceBuild, 1);
    // With no target name set, the output is the project's own name in capitals without its
    // extension: demo.kiv gives DEMO.
    EXPECT_FALSE(std::filesystem::exists(files + "DEMO"));
    EXPECT_TRUE(std::filesystem::exists(files + "PROG.KEX"));
    EXPECT_TRUE(std::filesystem::exists(files + "keep.c"));
    for (const char *name : {"DEMO", "PROG.KEX", "keep.c"}) EXPECT_EQ(Slurp(outside + name), "theirs") << name;

    // A target name that climbs out of the folder names its file only.
    doc.m_strTargetName = "..\\elsewhere\\prog.kex";
    view->OnCommand(CProjectView::ID_FORCE_BUILD);
    EXPECT_FALSE(std::filesystem::exists(files + "PROG.KEX"));
    EXPECT_EQ(Slurp(outside + "PROG.KEX"), "theirs");

    // An output that is a link to a file outside is not followed.
    doc.m_strTargetName = "";
    // This relies on the first Force Build having removed DEMO, since create_symlink throws if the
    // name is already taken.
    std::filesystem::create_symlink(outside + "DEMO", files + "DEMO");
    view->OnCommand(CProjectView::ID_FORCE_BUILD);
    EXPECT_EQ(Slurp(outside + "DEMO"), "theirs");
    // The working directory belongs to the whole process, so it is moved out of elsewhere before
    // the fixture is torn down.
    std::filesystem::current_path(root);

    // The flag goes into the file the window's document writes.
    gui::ArchiveWriter w;
    doc.Serialize(w);
    // Byte 64 is a fixed position. It holds only while everything Serialize writes ahead of the
    // flag keeps its length, so a project type of another length would move it.
    EXPECT_EQ(w.bytes()[47 + 17], 1);  // item 23, after the project type
}

TEST_F(FirstFormatWindowCore, MessagesNameTheirFileAndLine) {
    struct Case {
        std::string line, file;
        int number;
    } cases[] = {
        {"\"main.c\", line 42: Error: undeclared", files + "main.c", 42},
        {"Serious error: at line 17 in file foo.s", files + "foo.s", 17},
        {"\"util.c\", line 3: Warning: x Dir:(C:\\SRC)", "/SRC/util.c", 3},
        {"\"sub\\inc.h\", line 9: Error: y", files + "sub/inc.h", 9},
        {"\"/abs/x.c\", line x: Error: z", "/abs/x.c", -1},
        {"\"open.c, line 5: Error: unbalanced", files + "open.c, line 5: Error: unbalanced", -1},
        {"no file here: Error: none", "", -1},
        {"\"a.c\", line 7 and no colon", files + "a.c", -1},
        {"at line 5 with no file", "", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(view->ParseMessageFile(c.line), c.file) << c.line;
        EXPECT_EQ(view->ParseMessageLine(c.line), c.number) << c.line;
    }
}

TEST_F(FirstFormatWindowCore, GoToErrorOpensTheNamedFile) {
    MakeFile("main.c", "int x;\n");
    MakeFile("prog.map", "map\n");
    MakeFile("notes.txt");
    // The steps below pick these lines by index, 0 to 6, so a new line belongs at the end.
    Lines({"\"main.c\", line 42: Error: undeclared", "\"gone.c\", line 1: Error: x", "main.c 1 2",
           "Command: zellib main.c", "Executing: prog.map", "notes.txt", "demo.kiv"});
    // Lists the documents of the open child windows, which shows both what was opened and how
    // many.
    auto open_paths = [this] {
        std::vector<std::string> paths;
        for (auto &f : app->main_frame.children) paths.push_back(f->document->path);
        return paths;
    };
    // Nothing selected, or a line past the end: nothing happens.
    view->GoToError();
    view->m_nSelectedLine = 99;
    view->GoToError();
    EXPECT_TRUE(open_paths().empty());

    view->m_nSelectedLine = 0;
    view->OnKeyDown(gui::VK_RETURN);
    EXPECT_EQ(open_paths(), (std::vector<std::string>{files + "main.c"}));
    // A message for a file that is not there opens nothing.
    view->m_nSelectedLine = 1;
    // gone.c is never created, so the count stays at the one window opened for main.c.
    view->OnCommand(CProjectView::ID_GO_TO_ERROR);
    EXPECT_EQ(open_paths().size(), 1u);
    // A line that starts with a file's name; "Command:" lines do nothing.
    for (auto &f : std::vector<CChildFrame *>{app->main_frame.ActiveChild()}) app->main_frame.CloseChild(*f);
    view->m_nSelectedLine = 2;
    view->OnLButtonDblClk();
    EXPECT_EQ(open_paths(), (std::vector<std::string>{files + "main.c"}));
    app->main_frame.CloseChild(*app->main_frame.ActiveChild());
    // main.c exists and is named on this line, so it is the "Command:" prefix that stops the open.
    view->m_nSelectedLine = 3;
    view->GoToError();
    EXPECT_TRUE(open_paths().empty());
    // The second word names the map; a text file and the project itself
    // are not opened.
    view->m_nSelectedLine = 4;
    view->GoToError();
    EXPECT_EQ(open_paths(), (std::vector<std::string>{files + "prog.map"}));
    for (int k : {5, 6}) {
        view->m_nSelectedLine = k;
        view->GoToError();
    }
    EXPECT_EQ(open_paths().size(), 1u);
}

TEST_F(FirstFormatWindowCore, GoToErrorInTheOutsideEditor) {
    const std::string log = root + "/cw.log";
    // The bridge's calls are written to this file, which the test reads back to see what the
    // outside editor was told.
    setenv("CWRIDDE_LOG", log.c_str(), 1);
    UseBridge(std::make_unique<CWRIDDE>("CWRIDDE.dll"));
    app->main_frame.use_external_editor = 1;
    MakeFile("util.s");
    Lines({"Error: at line 17 in file util.s", "util.s"});
    view->m_nSelectedLine = 0;
    view->GoToError();
    view->m_nSelectedLine = 1;
    view->GoToError();
    // Both settings are undone here, since the environment variable would otherwise last into
    // later tests of the same process.
    UseBridge(nullptr);
    unsetenv("CWRIDDE_LOG");
    std::string calls = Slurp(log);
    const std::string q = "\"" + files + "util.s\"";
    EXPECT_NE(calls.find("CWDDELoadFile " + q + "\nCWDDEGotoLine " + q + " 17 0\nCWDDELoadFile " + q + "\n"),
              std::string::npos)
        << calls;
    EXPECT_TRUE(app->main_frame.children.empty());
}

// --- the output lines -------------------------------------------------------------------

TEST_F(FirstFormatWindowCore, AThousandLinesKeepTheLastInSight) {
    for (int i = 0; i < 1000; ++i) view->AppendLine("line " + std::to_string(i));
    EXPECT_EQ(doc.m_nLines, 1000);
    const int top = view->TopLine(), shown = view->VisibleLineCount();
    EXPECT_EQ(shown, 20);
    EXPECT_LE(top, 999);
    // The last line has index 999, so it is in sight when the top line plus the 20 visible ones
    // reaches 1000.
    EXPECT_GE(top + shown, 1000);
    EXPECT_EQ(view->scroll_y % 16, 0);
    // Scrolling stays on whole lines and within the text.
    EXPECT_EQ(view->ScrollByCode(CStaticView::SB_TOP, 0), 0);
    EXPECT_EQ(view->ScrollByCode(CStaticView::SB_LINEDOWN, 0), 1);
    // The thumb position is in pixels and is rounded down to a whole line: 16 * 500 + 7 is 8007,
    // and 8007 / 16 gives 500.
    EXPECT_EQ(view->ScrollByCode(CStaticView::SB_THUMBTRACK, 16 * 500 + 7), 500);
    EXPECT_EQ(view->ScrollByCode(CStaticView::SB_BOTTOM, 0), top);
    // An unknown scroll code leaves the position alone and returns the current top line.
    EXPECT_EQ(view->ScrollByCode(99, 0), top);
    view->ClearLines();
    EXPECT_EQ(doc.m_nLines, 0);
    view->UpdateScrollSizes(false);
    // With no text left there is nothing to scroll, and the result is -1 instead of a line number.
    EXPECT_EQ(view->ScrollByCode(CStaticView::SB_LINEDOWN, 0), -1);
}

// The caret waits after the last line, wherever the text is scrolled; the
// highlight list keeps one entry per key.
TEST_F(FirstFormatWindowCore, TheCaretAndTheHighlightList) {
    for (int i = 0; i < 30; ++i) view->AppendLine("line " + std::to_string(i));
    // Appending has scrolled the view to the end, so it goes back to the top to give the caret a
    // known origin.
    view->ScrollByCode(CStaticView::SB_TOP, 0);
    view->UpdateCaret();
    EXPECT_EQ(view->m_nCaretX, 0);
    // The caret is measured from the top of the window and may lie outside it: 30 * 16 is 480 in a
    // window 320 high. One line down takes off 16, giving 464.
    EXPECT_EQ(view->m_nCaretY, 30 * 16);
    view->ScrollByCode(CStaticView::SB_LINEDOWN, 0);
    view->UpdateCaret();
    EXPECT_EQ(view->m_nCaretY, 29 * 16);

    using H = CStaticView::Highlight;
    // The arguments are key, column, line and colour, as the entry read back for key 1 shows.
    view->AddHighlight(1, 0, 3, 0xff);
    view->AddHighlight(0x40000000, 2, 7, 0xff00);
    view->ReplaceHighlight(1, 4, 5, 0xff0000);
    // Key 2 is not in the list yet, so replacing it adds it; key 1 was overwritten in place, which
    // makes three entries.
    view->ReplaceHighlight(2, 0, 9, 0x1);
    ASSERT_EQ(view->highlights.size(), 3u);
    H got;
    EXPECT_TRUE(view->RemoveHighlight(1, &got));
    EXPECT_EQ(got.line, 5);
    EXPECT_EQ(got.column, 4);
    EXPECT_EQ(got.colour, 0xff0000u);
    // A second removal finds nothing, so the replace left no duplicate of key 1. The output
    // pointer may be omitted.
    EXPECT_FALSE(view->RemoveHighlight(1));
    view->DeleteHighlight(0x40000000);
    ASSERT_EQ(view->highlights.size(), 1u);
    EXPECT_EQ(view->highlights[0].key, 2u);
    view->ClearHighlights();
    EXPECT_TRUE(view->highlights.empty());
}

TEST_F(FirstFormatWindowCore, SelectionByMouseAndKeys) {
    Lines({"a", "b", "c"});
    // y is 19, and 19 / 16 is row 1. The next click at y 25 hits the same row and so clears the
    // selection.
    view->OnLButtonDown(5, 16 + 3);
    EXPECT_EQ(view->m_nSelectedLine, 1);
    view->OnLButtonDown(5, 16 + 9);  // the selected line again
    EXPECT_EQ(view->m_nSelectedLine, -1);
    view->OnLButtonDown(5, 2);
    view->OnLButtonDown(5, 16 * 3 + 1);  // below the last line
    EXPECT_EQ(view->m_nSelectedLine, -1);
    struct Step {
        int key, want;
    } steps[] = {{CStaticView::VK_UP, 2}, {CStaticView::VK_DOWN, 2}, {CStaticView::VK_UP, 1},
                 {CStaticView::VK_UP, 0}, {CStaticView::VK_UP, 0},   {CStaticView::VK_DOWN, 1}};
    for (const Step &s : steps) {
        view->OnKeyDown(s.key);
        EXPECT_EQ(view->m_nSelectedLine, s.want);
    }
    view->m_nSelectedLine = -1;
    view->OnKeyDown(CStaticView::VK_DOWN);
    EXPECT_EQ(view->m_nSelectedLine, 0);
    // Far lines come to the middle of the window.
    for (int i = 0; i < 200; ++i) view->AppendLine("more");
    view->m_nSelectedLine = -1;
    view->OnKeyDown(CStaticView::VK_DOWN);
    EXPECT_EQ(view->m_nSelectedLine, 0);
    EXPECT_EQ(view->TopLine(), 0);
}

TEST_F(FirstFormatWindowCore, SavedOutputIsEveryLineWithCrLf) {
    // The length is given because the constructor would otherwise stop at the NUL: 3 + 1 + 5
    // characters make 9.
    std::string odd = std::string("nul\0in it", 9);
    std::string huge(1 << 20, 'h');
    Lines({"first", odd, "", huge});
    // Text still pending is not a line yet, and the expected file below does not contain it.
    doc.m_strPending = "not yet a line";
    const std::string out = files + "out.txt";
    // The old content must be gone afterwards, which shows that saving replaces the file and does
    // not append.
    std::ofstream(out) << "old";
    ui.file_answers.push_back(out);
    view->OnCommand(CProjectView::ID_SAVE_OUTPUT);
    EXPECT_EQ(Slurp(out), "first\r\n" + odd + "\r\n\r\n" + huge + "\r\n");
    ASSERT_EQ(ui.file_requests.size(), 1u);
    EXPECT_FALSE(ui.file_requests[0].open);
    EXPECT_EQ(ui.file_requests[0].file_name, "*.*");

    // A folder that takes no file: the old text stays and the user is told.
    ui.file_answers.push_back(files + "no/such/dir/out.txt");
    EXPECT_FALSE(doc.SaveLinesAs());
    EXPECT_EQ(ui.last_box(), "Could not create the file");
    EXPECT_EQ(ui.boxes.back().caption, "File Error");

    // Modified, with bit 3 of the confirmations: saved without a question.
    doc.modified = true;
    // 8 is 1 << 3, the bit meant above. The file name is still asked for, so an answer is queued
    // as well.
    app->option_word |= 8;
    ui.file_answers.push_back(files + "auto.txt");
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_TRUE(std::filesystem::exists(files + "auto.txt"));
}

TEST_F(FirstFormatWindowCore, CharactersBuildLines) {
    // The literal is split because \x01c would be read as one hexadecimal escape. The control
    // character is dropped, so the line becomes abc.
    for (char c : std::string("ab\x01" "c\n")) view->AppendChar(c);
    // A NUL ends a line just as a newline does; nothing is pending here, so it adds an empty one.
    view->AppendChar('\0');
    // The 81st character completes the line without a newline, which is why nothing is left
    // pending at the end.
    for (int i = 0; i < 81; ++i) view->AppendChar('x');
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"abc", "", std::string(81, 'x')}));
    EXPECT_EQ(doc.m_strPending, "");
}
