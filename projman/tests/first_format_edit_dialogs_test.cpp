// The first-format dialogs that no command opens: the outline list's tree,
// the dependency dialog's buttons by flags, the old project editor's file
// page into the document, the custom-command page, the memory-map entry's
// enabling and warning, the directory options and "Add All".
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "projman/core/first_format_dialogs.h"
#include "projman/core/first_format_doc.h"
#include "projman/core/first_format_edit_dialogs.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Runs each dialog as a plain object with no window. A test fills public members or controls,
// plays the user with calls such as select, toggle, set_text and press, and then reads back
// members, controls or ended(). For most dialogs OnInit must come first, since it carries the
// members to the controls. Nested dialogs, questions and file choices are answered from queues on
// the scripted ui, so an answer has to be queued before the call that asks for it. The project
// editor's test also works on a document and on real files, with the directory and app of the
// TavTest fixture.
TEST(OutlineList, OpensClosesAndReadsItsText) {
    gui::DialogControl list;
    COutlineListBox box;
    box.Attach(&list, 999, 4, 3, true);
    // An item's text is hexadecimal flags, a depth, a further number and the name. The result is
    // its index in the whole tree, which counts hidden items too: main.c gets 2 although only item
    // 0 shows.
    EXPECT_EQ(box.AddItemFromText("40000000,0,0,demo.pyb"), 0);
    EXPECT_EQ(box.AddItemFromText("80000000,1,0,main.o"), 1);
    EXPECT_EQ(box.AddItemFromText("a0000000,2,0,main.c"), 2);
    EXPECT_EQ(box.AddItemFromText("no item"), -1);
    EXPECT_EQ(box.visible, std::vector<int>{0}) << "closed items hide their children";
    box.selected = 0;
    // The double click opens the selected item one level only: main.o appears, while main.c stays
    // hidden because main.o itself is still closed.
    box.OnDoubleClick();
    EXPECT_EQ(box.visible, (std::vector<int>{0, 1}));
    EXPECT_EQ(list.items[0], "- demo.pyb");
    EXPECT_EQ(list.items[1], "      main.o");
    EXPECT_EQ(box.IconColumn(0), 1);
    EXPECT_EQ(box.IconRow(0), 0);
    EXPECT_EQ(box.IconColumn(1), 2);
    EXPECT_EQ(box.IconRow(1), 3);
    EXPECT_EQ(box.Indent(2), 34);
    // The parent is found by its text, and the new item goes directly after it as the first child:
    // start.o becomes item 1 and moves main.o to 2. An unknown parent gives false.
    EXPECT_TRUE(box.InsertChild("demo.pyb", "start.o", 0x80000000u));
    EXPECT_FALSE(box.InsertChild("nothing", "x", 0));
    EXPECT_EQ(box.items.GetAt(1).text, "start.o");
    EXPECT_EQ(box.items.GetAt(1).line_mask & 2u, 2u) << "a sibling follows";
    box.InsertTop("top", 0x80000000u);
    EXPECT_EQ(box.items.GetAt(0).text, "top");
    EXPECT_TRUE(box.IsOpen(1)) << "the open item moved down with the insert";
    box.selected = 1;
    // Closing demo.pyb hides both its children, which leaves the rows of items 0 and 1.
    box.ToggleItem(1);
    EXPECT_EQ(box.visible, (std::vector<int>{0, 1}));
    // With -1 nothing is selected, and the getters answer with an empty text and 0 instead of
    // using -1 as an index.
    box.selected = -1;
    EXPECT_EQ(box.GetSelectedText(), "");
    EXPECT_EQ(box.GetSelectedFlags(), 0u);
    EXPECT_EQ(box.ItemHeight(13), 18);
}

// Bit 0x80000000 lets an item be edited and 0x20000000 lets it be decoded. With both, as in
// 0xA0000000, decoding wins and Edit does nothing. With 0x40000000 neither button takes the item,
// and the dialog stays open.
TEST(DependenciesDialog, ItsButtonsTakeTheItemByItsFlags) {
    struct Case {
        uint32_t flags;
        std::string edit, decode;
        bool ends;
    };
    for (const Case &c : {Case{0x80000000u, "x.c", "", true}, Case{0x20000000u, "", "x.c", true},
                          Case{0xA0000000u, "", "x.c", true}, Case{0x40000000u, "", "", false}}) {
        for (int button : {CDependenciesDlg::IDC_EDIT_FILE, CDependenciesDlg::IDC_DECODE}) {
            // A press can end the dialog and fill its strings, so each button starts with a new
            // one.
            CDependenciesDlg d;
            d.m_listDeps.items.Add({c.flags, 0, 0, "x.c"});
            d.OnInit();
            // The selection is one flag for each row and not a list of row numbers: {1} picks the
            // first row, {0, 1} the second.
            d.select(CDependenciesDlg::IDC_LIST, {1});
            d.press(button);
            bool edit = button == CDependenciesDlg::IDC_EDIT_FILE;
            EXPECT_EQ(d.m_strEditFile, edit ? c.edit : "") << std::hex << c.flags;
            EXPECT_EQ(d.m_strDecodeFile, edit ? "" : c.decode) << std::hex << c.flags;
            EXPECT_EQ(d.ended(), edit ? !c.edit.empty() : !c.decode.empty()) << std::hex << c.flags;
        }
    }
}

class EditProjPage : public TavTest {};

TEST_F(EditProjPage, OkWritesTheFilesAndDropsTheStaleObjects) {
    Start();
    CProjectDoc doc;
    doc.path = files + "old.kiv";
    // The names and the options below are parallel lists: entry i of one belongs to entry i of the
    // other, and the page has to keep them the same length when it adds a file.
    doc.m_FileList = {"main.c", "util.s"};
    doc.m_FileOptions = {"-DX", ""};
    doc.m_pDependencies = std::make_unique<CDependencyLists>();
    // The upper-case extension shows that the object of util.s is found whatever the case of its
    // name.
    std::ofstream(files + "util.O") << "stale\n";
    std::ofstream(files + "main.o") << "keep\n";

    CEditProjPage page(*app, doc);
    page.OnInit();
    EXPECT_FALSE(page.control(CEditProjPage::IDC_REMOVE)->enabled);
    // Parameters of util.s change: its object goes.
    page.select(CEditProjPage::IDC_FILES, {0, 1});
    EXPECT_TRUE(page.control(CEditProjPage::IDC_REMOVE)->enabled);
    // The parameter dialog runs inside the press of Edit Params, so its script must be waiting
    // before that press.
    ui.dialog_scripts.push_back([](gui::DialogModel &d) {
        d.OnInit();
        EXPECT_EQ(d.control(CMultiLineInputDlg::IDC_PROMPT)->text, "Tool parameters for file UTIL.S :");
        d.set_text(CMultiLineInputDlg::IDC_TEXT, "-g");
        d.press(gui::IDOK);
    });
    page.press(CEditProjPage::IDC_EDIT_PARAMS);
    // A file listed already is asked about.
    ui.box_answers = {gui::IDNO};
    // Names are compared without regard to case, so MAIN.C meets main.c. The answer No makes
    // AddFile return false and leaves the list as it was.
    EXPECT_FALSE(page.AddFile(files + "MAIN.C"));
    EXPECT_EQ(ui.boxes.back().caption, "main.c");
    EXPECT_TRUE(page.AddFile(files + "extra.c"));
    // An invalid name is asked again; the accepted one takes the place.
    page.select(CEditProjPage::IDC_FILES, {0, 0, 1});
    // One press uses both scripts: the name with a space is refused with a box and the dialog
    // opens again for the second.
    ui.dialog_scripts.push_back(gui::set_and_press(gui::CLabelledInputDlg::IDC_EDIT, "two words", gui::IDOK));
    ui.dialog_scripts.push_back(gui::set_and_press(gui::CLabelledInputDlg::IDC_EDIT, "More.C", gui::IDOK));
    page.press(CEditProjPage::IDC_ALTER_NAME);
    EXPECT_EQ(ui.boxes.back().text, "'two words' is not a valid filename.");
    EXPECT_EQ(page.m_strSelected, (std::vector<std::string>{"main.c", "util.s", "more.c"}));
    page.press(gui::IDOK);
    EXPECT_EQ(doc.m_FileList, (std::vector<std::string>{"main.c", "util.s", "more.c"}));
    EXPECT_EQ(doc.m_FileOptions, (std::vector<std::string>{"-DX", "-g", ""}));
    // The dependency lists described the old files and parameters, so OK drops them along with the
    // changed file's object. main.o stays because the parameters of main.c did not change.
    EXPECT_EQ(doc.m_pDependencies, nullptr);
    EXPECT_FALSE(std::filesystem::exists(files + "util.O"));
    EXPECT_TRUE(std::filesystem::exists(files + "main.o"));
    EXPECT_TRUE(page.m_bApplied);
}

TEST(CustomCommandPage, RemovesFromTheListThatHadTheFocus) {
    CProjCmdEdit d;
    for (const char *c : {"one", "two"}) {
        d.m_arrPreLink.Add(std::make_unique<gui::CToolEntryItem>());
        d.m_arrPreLink.GetAt(d.m_arrPreLink.GetSize() - 1)->Command = c;
    }
    d.OnInit();
    // One Remove button serves several lists, so the page has to remember which list last reported
    // the focus. This call must come before the press.
    d.focus_changed(CProjCmdEdit::IDC_PRE_LINK, true);
    d.select(CProjCmdEdit::IDC_PRE_LINK, {1, 0});
    d.press(CProjCmdEdit::IDC_REMOVE);
    EXPECT_EQ(d.control(CProjCmdEdit::IDC_PRE_LINK)->items, std::vector<std::string>{"two"});
    // The Add button names the command after its list and leaves the page open.
    d.press(CProjCmdEdit::IDC_ADD_POST_LINK);
    EXPECT_EQ(d.m_strLastNamed, "Post-link Command");
    EXPECT_FALSE(d.ended());
}

TEST(MemoryMapEntry, EnablesByAccessAndWarnsWithoutAny) {
    gui::ScriptedUi ui;
    CMemoryMapEntryDlg d(ui);
    d.m_nWidth = 1;
    // Latching is set against a width of 1 on purpose: the box is disabled from the start, and OK
    // must clear the value even though nobody could untick it.
    d.m_bLatched = 1;
    d.OnInit();
    EXPECT_EQ(ui.last_box(), "Warning: The memory map entry has neither Read nor Write access enabled.");
    EXPECT_FALSE(d.control(CMemoryMapEntryDlg::IDC_LATCHED)->enabled);
    EXPECT_FALSE(d.control(CMemoryMapEntryDlg::IDC_N_READ)->enabled);
    // Read access enables the read timing alone; the write timing waits for Write.
    d.toggle(CMemoryMapEntryDlg::IDC_READ);
    EXPECT_TRUE(d.control(CMemoryMapEntryDlg::IDC_S_READ)->enabled);
    EXPECT_FALSE(d.control(CMemoryMapEntryDlg::IDC_S_WRITE)->enabled);
    // Both fields are read as hexadecimal, with or without the prefix: 0x1000 is 4096 and ff is
    // 255.
    d.set_text(CMemoryMapEntryDlg::IDC_START, "0x1000");
    d.set_text(CMemoryMapEntryDlg::IDC_SIZE, "ff");
    // The warning from OnInit is still recorded, and has to go before an empty list can prove that
    // OK raised none.
    ui.boxes.clear();
    d.press(gui::IDOK);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(d.m_nStart, 0x1000u);
    EXPECT_EQ(d.m_nSize, 0xFFu);
    EXPECT_EQ(d.m_bLatched, 0) << "only 32 bits latch";
    EXPECT_EQ(CMemoryMapEntryDlg::Hex(0x8000), "0x00008000");
}

// OK trims the blanks first and then adds a slash only where one is missing, so /t/ does not
// become /t//.
TEST(DirectoryOptions, FoldersAreTrimmedAndEndInASlash) {
    CDirectoryOptionsDlg d;
    d.m_strTools = "  /opt/zel/bin ";
    d.m_strTemplates = "/t/";
    d.OnInit();
    d.press(gui::IDOK);
    EXPECT_EQ(d.m_strTools, "/opt/zel/bin/");
    EXPECT_EQ(d.m_strTemplates, "/t/");
    CCommandEditDlg c;
    c.m_strTitle = "Pre-build Command";
    c.OnInit();
    EXPECT_EQ(c.caption(), "Pre-build Command");
    c.toggle(CCommandEditDlg::IDC_CLOSE);
    c.press(gui::IDOK);
    EXPECT_EQ(c.m_bCloseWindow, 1);
    EXPECT_EQ(c.m_bRedirect, 1);
}

TEST(ProjectFileDialog, AddAllTakesEveryListedName) {
    gui::ScriptedUi ui;
    CProjectFileDlg d(ui);
    EXPECT_EQ(d.choice.caption, "Project File Dialog");
    // Names are trimmed and put in lower case, and empty ones are dropped, so three entries give
    // two files. Run then returns these names and not the one from the file dialog.
    d.AddAll({" Main.C ", "", "UTIL.S"});
    ui.file_answers = {std::string("ignored")};
    EXPECT_EQ(d.Run(), (std::vector<std::string>{"main.c", "util.s"}));
    int n = 7;
    ui.dialog_scripts.push_back(gui::set_and_press(CMultiLineInputDlg::IDC_TEXT, "42", gui::IDOK));
    CMultiLineInputDlg::AskNumber(ui, n, "Count", "How many:");
    EXPECT_EQ(n, 42);
    // Text that is no number leaves the caller's variable alone: n keeps the 42 of the call
    // before.
    ui.dialog_scripts.push_back(gui::set_and_press(CMultiLineInputDlg::IDC_TEXT, "many", gui::IDOK));
    CMultiLineInputDlg::AskNumber(ui, n, "Count", "How many:");
    EXPECT_EQ(n, 42);
}

}  // namespace
