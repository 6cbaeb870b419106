// The configuration pages on zelasm's own rules, driven as a user would
// through the page models, with a scripted UI answering the boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asm/pages/assembler_pages.h"
#include "asm/tool/tool_configure.h"
#include "asm/tool/tool_options.h"
#include "gui/tests/scripted_ui.h"
#include "platform/help.h"

using namespace zel::asmpages;
using zel::gui::IDCANCEL;
using zel::gui::IDNO;
using zel::gui::IDOK;
using zel::gui::IDYES;
using zel::gui::ScriptedUi;

namespace {

// Each test gets a fresh table, UI and sheet, because gtest builds one fixture object per TEST_F.
// The helpers send the notices that a real window would send, so a test goes through the same page
// methods as a user's clicks and keystrokes. ui.boxes collects the messages raised on the way. An
// empty ui.boxes at the end of a test therefore also proves that no store was refused.
struct Pages : ::testing::Test {
    toolenv *env = toolenv_new_with_defaults();
    ScriptedUi ui;
    std::unique_ptr<CAssembler_Sheet> sheet;

    // last_active_page is static and outlives a sheet. Without the reset, a test that ended on
    // page 4 would make the next one open there, and the results would depend on the test order.
    Pages() {
        CToolPropertySheet::last_active_page = 0;
        Open();
    }
    ~Pages() override {
        // The sheet was given env and ui when it was made, so it goes first, while the table still
        // exists.
        sheet.reset();
        toolenv_destroy(env);
    }
    // Replaces the sheet but keeps the table, as when the user opens the configuration again.
    // References to pages of the former sheet dangle afterwards, so tests that go on after Open
    // reach the pages through sheet again.
    void Open() {
        sheet = std::make_unique<CAssembler_Sheet>(zelasm_page_services_table(), env, ui);
        sheet->OnInit();
    }
    // SetActivePage takes an index, so the page is found by its address. Going through
    // SetActivePage matters: the page being left gets its OnKillActive first, which may ask a
    // question and use up an entry of ui.box_answers.
    template <class Page>
    Page &Show(Page &page) {
        for (int i = 0; i < sheet->GetPageCount(); ++i) {
            if (sheet->GetPage(i) == &page) {
                EXPECT_TRUE(sheet->SetActivePage(i));
            }
        }
        return page;
    }
    // Gives the raw value with its operator in front, such as "#generic" or "=-g". A key without a
    // value reads "(none)", which keeps it apart from one that holds an empty string.
    std::string Get(const char *key) const {
        const char *v = toolenv_get(env, key);
        return v ? v : "(none)";
    }
    // Picks an entry by its text and then sends the selection notice, in the order a list control
    // does it. It serves combos and list boxes alike.
    static void Choose(CToolPropertyPage &page, int combo, const std::string &text) {
        const auto &items = page.control(combo)->items;
        auto it = std::find(items.begin(), items.end(), text);
        // A failed ASSERT leaves this helper but not the calling test. It still has to stop here,
        // as the end iterator would otherwise become an index one past the last item.
        ASSERT_NE(it, items.end()) << text;
        page.SetCurSel(combo, int(it - items.begin()));
        page.OnSelect(combo);
    }
    // The whole text arrives with a single change notice, not one for each character. A test that
    // needs a half-typed state calls this twice, as the width test does with "12" and then "120".
    void Type(CToolPropertyPage &page, int edit, const std::string &text) {
        page.set_text(edit, text);
        page.OnEditChange(edit);
    }
    // Lists the include keys in the table's own order. Tests compare that order with the list box,
    // because it decides the order of the -I options on the command line.
    std::vector<std::string> IncludeKeys() const {
        std::vector<std::string> keys;
        // The callback is a plain function pointer, so the lambda can't capture anything and gets
        // the vector through the user argument.
        toolenv_enumerate_prefix(
            env, "-I.",
            [](void *user, const char *key, const char *, int) {
                static_cast<std::vector<std::string> *>(user)->push_back(key);
                return 0;
            },
            &keys);
        return keys;
    }
};

// Covers the switch between choosing a processor and choosing an architecture. Both modes share
// the combo IDC_CPU, so the switch has to swap its items as well as its text.
TEST_F(Pages, TargetPageChoosesArchitectureOrProcessor) {
    CAssembler1 &t = Show(sheet->target);
    EXPECT_FALSE(t.architecture_mode());
    EXPECT_EQ(t.control(CAssembler1::IDC_CPU)->text, "JACANA");
    EXPECT_EQ(t.check(CAssembler1::IDC_LITTLE), 1);
    EXPECT_EQ(t.check(CAssembler1::IDC_ZEL), 1);

    // Architecture mode: -cpu becomes generic first, or -arch would be refused.
    t.Click(CAssembler1::IDC_ARCHITECTURE);
    EXPECT_TRUE(t.architecture_mode());
    EXPECT_EQ(t.control(CAssembler1::IDC_CPU)->items, (std::vector<std::string>{"3", "3M", "4TxM", "4T", "4"}));
    // The architecture offered first is 4T, although the list puts it fourth: the text is set on
    // its own and doesn't follow the item order.
    EXPECT_EQ(t.control(CAssembler1::IDC_CPU)->text, "4T");
    Choose(t, CAssembler1::IDC_CPU, "3");
    // An empty box list shows that -arch was accepted, which needs -cpu to be generic by now.
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    EXPECT_EQ(Get("-cpu"), "#generic");
    EXPECT_EQ(Get("-arch"), "#3");
    EXPECT_EQ(t.text(CToolPropertyPage::IDC_COMMAND_LINE), "-cpu generic -arch 3");
    EXPECT_FALSE(t.IsEnabled(CAssembler1::IDC_QUILL));  // architecture 3 has no Quill

    // A sheet opened on a generic processor starts in architecture mode.
    Open();
    EXPECT_TRUE(sheet->target.architecture_mode());
    EXPECT_EQ(sheet->target.control(CAssembler1::IDC_CPU)->text, "3");
}

// Follows stores that change more than their own key. Choosing CRAKE also moves -arch to 3, so the
// page has to read the table again to grey Quill and to put the code size back to Zel.
TEST_F(Pages, GenericInProcessorModeAndResultTwoRefreshesThePage) {
    CAssembler1 &t = Show(sheet->target);
    Choose(t, CAssembler1::IDC_CPU, "CRAKE");  // architecture 3: Zel code only
    EXPECT_EQ(Get("-arch"), "#3");
    EXPECT_FALSE(t.IsEnabled(CAssembler1::IDC_QUILL));
    EXPECT_EQ(t.check(CAssembler1::IDC_ZEL), 1);
    Choose(t, CAssembler1::IDC_CPU, "generic");
    EXPECT_EQ(Get("-cpu"), "#generic");
    // Picking generic by hand leaves the page in processor mode. It is opening a sheet on a
    // generic processor that starts it in architecture mode.
    EXPECT_FALSE(t.architecture_mode());
    EXPECT_EQ(t.control(CAssembler1::IDC_CPU)->text, "generic");
    Choose(t, CAssembler1::IDC_CPU, "JACANA");  // Quill again, so the code size is free
    EXPECT_TRUE(t.IsEnabled(CAssembler1::IDC_QUILL));
    t.Click(CAssembler1::IDC_QUILL);
    // The code size could be stored because JACANA made Quill available again; under CRAKE the
    // button was greyed.
    EXPECT_EQ(Get(".codesize"), "=-16");
    t.Click(CAssembler1::IDC_BIG);
    EXPECT_EQ(Get(".bytesex"), "=-bi");
    Choose(t, CAssembler1::IDC_FPU, "none");
    EXPECT_EQ(Get("-fpu"), "#none");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();

    // A store on a page that is not the active one reads the active page again.
    sheet->listing.OnInitDialog();
    // Written straight into the table, past both pages. Target still shows big endian from the
    // click above until something makes it refresh.
    toolenv_set(env, ".bytesex", "=-li");
    // The click goes through StoreValue to RefreshCommandLine, which finds that listing isn't the
    // active page and refreshes target too. The check on IDC_LITTLE below would fail without that
    // step.
    sheet->listing.Click(CAssembler5::IDC_XREF);
    EXPECT_EQ(t.check(CAssembler1::IDC_LITTLE), 1);
    EXPECT_EQ(t.text(CToolPropertyPage::IDC_COMMAND_LINE), sheet->listing.text(CToolPropertyPage::IDC_COMMAND_LINE));
}

// Debug output needs the symbols, so -g forces .keep on and greys its box. The test checks this by
// way of the box and again by way of the free text field.
TEST_F(Pages, OptionsPageGreysKeepAndSortsTheExtraArguments) {
    CAssembler3 &o = Show(sheet->options);
    o.Click(CAssembler3::IDC_DEBUG);
    EXPECT_EQ(Get(".debug"), "=-g");
    EXPECT_EQ(Get(".keep"), "=-keep");
    EXPECT_EQ(o.check(CAssembler3::IDC_KEEP), 1);
    EXPECT_FALSE(o.IsEnabled(CAssembler3::IDC_KEEP));
    // The second click takes -g away again. The key then has no value at all, and the Keep box can
    // be used once more.
    o.Click(CAssembler3::IDC_DEBUG);
    EXPECT_EQ(Get(".debug"), "(none)");
    EXPECT_TRUE(o.IsEnabled(CAssembler3::IDC_KEEP));

    // The text mixes an option that has a box of its own with one that hasn't. On leaving the
    // field, -g moves to .debug, while -noesc stays in .etc without the surrounding blanks.
    o.set_text(CAssembler3::IDC_ETC, "  -noesc -g ");
    o.OnKillFocus(CAssembler3::IDC_ETC);
    EXPECT_EQ(Get(".etc"), "=-noesc");
    EXPECT_EQ(o.text(CAssembler3::IDC_ETC), "-noesc");
    // The moved -g shows up as a checked box, and with it Keep is greyed just as if the box had
    // been clicked.
    EXPECT_EQ(o.check(CAssembler3::IDC_DEBUG), 1);
    EXPECT_FALSE(o.IsEnabled(CAssembler3::IDC_KEEP));

    o.Click(CAssembler3::IDC_WIK);
    EXPECT_EQ(Get(".debugtable"), "=-wik");
    o.Click(CAssembler3::IDC_NOWARN);
    EXPECT_EQ(Get(".warn"), "=-nowarn");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

// Follows a refused store all the way: the click has already toggled the box, the table answers 0,
// a message appears, and the box goes back to what it showed before.
TEST_F(Pages, AGreyedBoxIsRefusedAndUncheckedAgain) {
    CAssembler3 &o = Show(sheet->options);
    toolenv_set(env, ".debug", "=-g");  // greys .keep behind the page's back
    // A precondition for the click below: the page hasn't read the table since .debug changed, so
    // its Keep box still looks usable.
    ASSERT_TRUE(o.IsEnabled(CAssembler3::IDC_KEEP));
    o.Click(CAssembler3::IDC_KEEP);
    // ASSERT is needed here, since the next line indexes the first box.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              "Unable to store name: .keep, value: =-keep \n in the toolenv for CToolPropertyPage::DoCheckButton");
    EXPECT_EQ(o.check(CAssembler3::IDC_KEEP), 0);
    // The refused store left the table as it was.
    EXPECT_EQ(Get(".keep"), "=-nokeep");
}

// The four options qualify a call standard, so choosing none greys them. The value of a greyed
// option is not lost, which the last check shows.
TEST_F(Pages, CallStandardNoneGreysTheFourOptions) {
    CAssembler2 &c = Show(sheet->call_standard);
    const int boxes[] = {CAssembler2::IDC_SWST, CAssembler2::IDC_FP, CAssembler2::IDC_FPR, CAssembler2::IDC_INTER};
    EXPECT_EQ(c.check(CAssembler2::IDC_REGNAMES_PCS), 1);  // "#callstd"
    c.Click(CAssembler2::IDC_FP);
    EXPECT_EQ(Get("-zpcs.fp"), "#/fp");
    c.Click(CAssembler2::IDC_ZPCS_NONE);
    EXPECT_EQ(Get("-zpcs"), "#none");
    for (int id : boxes) EXPECT_FALSE(c.IsEnabled(id)) << id;
    c.Click(CAssembler2::IDC_REGNAMES_NONE);
    EXPECT_EQ(Get("-regnames"), "#none");
    c.Click(CAssembler2::IDC_ZPCS3);
    for (int id : boxes) EXPECT_TRUE(c.IsEnabled(id)) << id;
    // /fp was set before none was chosen, and it is still checked once a standard is back.
    EXPECT_EQ(c.check(CAssembler2::IDC_FP), 1);
}

// Walks one list through adding, refusing, dragging, replacing and deleting, and checks the stored
// keys after each change. A key holds prefix, hexadecimal index and text; the index carries the
// order, so it is what a drag has to change.
TEST_F(Pages, IncludeListAddsWithIndicesAndRefusesBlankAndRepeated) {
    CAssembler6 &p = Show(sheet->include_paths);
    p.OnAdd();
    // The edit is still empty on a new page, so OnAdd stops before it stores anything.
    EXPECT_EQ(ui.last_box(), "Edit field is blank");
    for (const char *dir : {"/a", "/b", "/c"}) {
        Type(p, CAssembler6::IDC_EDIT, dir);
        EXPECT_TRUE(p.IsEnabled(CAssembler6::IDC_ADD));
        p.Click(CAssembler6::IDC_ADD);
    }
    // Added entries lie one step of 0x100000 apart, which leaves room for later drops between
    // them.
    EXPECT_EQ(IncludeKeys(), (std::vector<std::string>{"-I.100000./a", "-I.200000./b", "-I.300000./c"}));
    // The list box rows and item_data run in parallel. Each index here has to match the one inside
    // the key of the same row.
    EXPECT_EQ(p.item_data(), (std::vector<uint32_t>{0x100000, 0x200000, 0x300000}));
    // A repeated folder is refused and the focus returns to the edit, so that the user can correct
    // the text. The key count stays at three.
    Type(p, CAssembler6::IDC_EDIT, "/b");
    p.Click(CAssembler6::IDC_ADD);
    EXPECT_EQ(ui.last_box(), "/b\n is already present");
    EXPECT_EQ(p.focus(), CAssembler6::IDC_EDIT);
    EXPECT_EQ(IncludeKeys().size(), 3u);

    // The new index is the middle of its neighbours: (0x100000 + 0x200000) / 2 = 0x180000. The
    // keys of /a and /b stay untouched.
    p.Dropped(2, 1);  // /c between /a and /b
    EXPECT_EQ(p.control(CAssembler6::IDC_LIST)->items, (std::vector<std::string>{"/a", "/c", "/b"}));
    EXPECT_EQ(IncludeKeys(), (std::vector<std::string>{"-I.100000./a", "-I.180000./c", "-I.200000./b"}));
    // Target row 3 equals the count and means the end, so /a gets 0x200000 + 0x100000 = 0x300000.
    p.Dropped(0, 3);  // /a to the end: the last index plus the step
    EXPECT_EQ(IncludeKeys(), (std::vector<std::string>{"-I.180000./c", "-I.200000./b", "-I.300000./a"}));
    // Moving /a to 0x300000 leaves next_index alone, as it was already past that, at 0x400000,
    // from the three adds.
    EXPECT_EQ(p.next_index(), 0x400000u);
    // The indices stay inside the table; the command line shows just the folders in their order.
    EXPECT_EQ(toolenv_command_line(env), "-I/c -I/b -I/a");

    // Replace keeps the index; Delete (or the Delete key) drops the key.
    p.SetCurSel(CAssembler6::IDC_LIST, 1);
    p.OnSelect(CAssembler6::IDC_LIST);
    EXPECT_EQ(p.text(CAssembler6::IDC_EDIT), "/b");
    EXPECT_TRUE(p.IsEnabled(CAssembler6::IDC_DELETE));
    Type(p, CAssembler6::IDC_EDIT, "/bb");
    p.Click(CAssembler6::IDC_REPLACE);
    // /bb took over index 0x200000, so it keeps its place between /c and /a.
    EXPECT_EQ(IncludeKeys(), (std::vector<std::string>{"-I.180000./c", "-I.200000./bb", "-I.300000./a"}));
    p.SetCurSel(CAssembler6::IDC_LIST, 0);
    p.OnChar(46);
    EXPECT_EQ(IncludeKeys(), (std::vector<std::string>{"-I.200000./bb", "-I.300000./a"}));
    // No row is selected after a deletion, which leaves nothing for Delete to act on.
    EXPECT_FALSE(p.IsEnabled(CAssembler6::IDC_DELETE));
}

// A trailing slash is cut in both directions: "/usr/" makes the chooser start in "/usr", and the
// answer "/opt/inc/" reaches the edit as "/opt/inc".
TEST_F(Pages, FolderChooserFillsTheEdit) {
    CAssembler6 &p = Show(sheet->include_paths);
    Type(p, CAssembler6::IDC_EDIT, "/usr/");
    // The answers are used in order; the empty one plays the cancelled chooser.
    ui.folder_answers = {"/opt/inc/", std::nullopt};
    p.Click(CAssembler6::IDC_BROWSE);
    EXPECT_EQ(ui.folder_starts.at(0), "/usr");
    EXPECT_EQ(p.text(CAssembler6::IDC_EDIT), "/opt/inc");
    EXPECT_TRUE(p.IsEnabled(CAssembler6::IDC_ADD));
    p.Click(CAssembler6::IDC_BROWSE);  // cancelled: the edit stays
    EXPECT_EQ(p.text(CAssembler6::IDC_EDIT), "/opt/inc");
}

// Forces the case in which the middle of two indices is no longer a new number, and checks that
// the order survives it.
TEST_F(Pages, ManyDropsIntoOneGapRenumberTheKeys) {
    CAssembler6 &p = Show(sheet->include_paths);
    for (const char *dir : {"/a", "/b", "/c", "/d"}) {
        Type(p, CAssembler6::IDC_EDIT, dir);
        p.Click(CAssembler6::IDC_ADD);
    }
    // Moving the last entry to second place again and again halves the gap
    // until no index fits; then every key is renumbered in list order.
    bool renumbered = false;
    // The gap starts at 0x100000, which is 2 to the 20th. Twenty drops halve it down to 1, the
    // last one landing on 0x100001. The next drop computes (0x100000 + 0x100001) / 2 = 0x100000,
    // which equals its neighbour, so that round renumbers. Thirty rounds are enough to get there
    // and to go on dragging afterwards.
    for (int round = 0; round < 30; ++round) {
        p.Dropped(3, 1);
        std::vector<std::string> want = p.control(CAssembler6::IDC_LIST)->items;
        std::vector<std::string> got;
        // The folders all begin with a slash and prefix and index have none, so the text starts at
        // the first slash of the key.
        for (const std::string &key : IncludeKeys()) got.push_back(key.substr(key.find('/')));
        // Checked after each drop: the order in the table must equal the order on the screen, also
        // in the round that renumbers.
        ASSERT_EQ(got, want) << "round " << round;
        if (round > 0 && p.item_data() == std::vector<uint32_t>{0x100000, 0x200000, 0x300000, 0x400000}) {
            renumbered = true;
            EXPECT_EQ(p.next_index(), 0x500000u);
        }
    }
    EXPECT_TRUE(renumbered);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

// The chosen directive decides the label of the value field and whether the {TRUE} and {FALSE}
// buttons can be used. A new page starts with SETA, hence the numeric label.
TEST_F(Pages, PredefinitionTextsAndLists) {
    CAssembler4 &p = Show(sheet->predefines);
    EXPECT_EQ(p.text(CAssembler4::IDC_VALUE_LABEL), "Numeric V&alue");
    EXPECT_FALSE(p.IsEnabled(CAssembler4::IDC_TRUE));
    EXPECT_FALSE(p.IsEnabled(CAssembler4::IDC_ADD));
    Choose(p, CAssembler4::IDC_DIRECTIVE, "SETS");
    EXPECT_EQ(p.text(CAssembler4::IDC_VALUE_LABEL), "String V&alue");
    Choose(p, CAssembler4::IDC_DIRECTIVE, "SETL");
    EXPECT_EQ(p.text(CAssembler4::IDC_VALUE_LABEL), "Logical V&alue");
    EXPECT_TRUE(p.IsEnabled(CAssembler4::IDC_TRUE));
    Type(p, CAssembler4::IDC_NAME, "FAST");
    // A name is enough to enable Add.
    EXPECT_TRUE(p.IsEnabled(CAssembler4::IDC_ADD));
    // The button writes the text {TRUE} into the value field, and the entry is then built from the
    // fields.
    p.Click(CAssembler4::IDC_TRUE);
    EXPECT_EQ(p.text(CAssembler4::IDC_VALUE), "{TRUE}");
    p.Click(CAssembler4::IDC_ADD);
    // The key is made from the name alone and the value holds the full definition. Replacing
    // {TRUE} by {FALSE} further down therefore changes the same key.
    EXPECT_EQ(Get("-PD.FAST"), "#FAST SETL {TRUE}");
    EXPECT_EQ(p.control(CAssembler4::IDC_LIST)->items, (std::vector<std::string>{"FAST SETL {TRUE}"}));
    // The definition contains blanks, so the command line puts it in quotes.
    EXPECT_EQ(toolenv_command_line(env), "-PD \"FAST SETL {TRUE}\"");
    // The fields still hold the entry just added, so a second Add meets its own text in the list.
    p.Click(CAssembler4::IDC_ADD);
    EXPECT_EQ(ui.last_box(), "FAST SETL {TRUE}\n is already present");

    Choose(p, CAssembler4::IDC_DIRECTIVE, "SETA");
    EXPECT_FALSE(p.IsEnabled(CAssembler4::IDC_TRUE));
    // {TRUE} means nothing to SETA, so the button is cleared as well as greyed.
    EXPECT_EQ(p.check(CAssembler4::IDC_TRUE), 0);
    Type(p, CAssembler4::IDC_NAME, "N");
    Type(p, CAssembler4::IDC_VALUE, "3");
    p.Click(CAssembler4::IDC_ADD);
    EXPECT_EQ(Get("-PD.N"), "#N SETA 3");

    // Selecting splits an entry back into its fields.
    Choose(p, CAssembler4::IDC_LIST, "FAST SETL {TRUE}");
    EXPECT_EQ(p.text(CAssembler4::IDC_NAME), "FAST");
    EXPECT_EQ(p.control(CAssembler4::IDC_DIRECTIVE)->text, "SETL");
    EXPECT_EQ(p.check(CAssembler4::IDC_TRUE), 1);
    p.Click(CAssembler4::IDC_FALSE);
    p.Click(CAssembler4::IDC_REPLACE);
    EXPECT_EQ(Get("-PD.FAST"), "#FAST SETL {FALSE}");
    Choose(p, CAssembler4::IDC_LIST, "N SETA 3");
    p.Click(CAssembler4::IDC_DELETE);
    EXPECT_EQ(Get("-PD.N"), "(none)");
    // Here the selection moves to the first remaining entry after a deletion, whereas the include
    // list ends up with none.
    EXPECT_EQ(p.GetCurSel(CAssembler4::IDC_LIST), 0);
}

// Text that was typed but never added would be lost on leaving a page, so the page asks. The test
// answers yes, then no, then yes on OK.
TEST_F(Pages, LeavingAPageAsksToKeepWhatWasTyped) {
    CAssembler4 &p = Show(sheet->predefines);
    Type(p, CAssembler4::IDC_NAME, "DEBUG");
    Type(p, CAssembler4::IDC_VALUE, "1");
    // The answer has to be in place before Show, since the box comes up while predefines is being
    // left.
    ui.box_answers = {IDYES};
    Show(sheet->include_paths);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Do you want to add DEBUG SETA 1\n to the list of predefines?");
    EXPECT_EQ(Get("-PD.DEBUG"), "#DEBUG SETA 1");

    Type(sheet->include_paths, CAssembler6::IDC_EDIT, "/usr/inc");
    ui.box_answers = {IDNO};
    Show(sheet->listing);
    EXPECT_EQ(ui.last_box(), "Do you want to add /usr/inc\n to the list of include directories?");
    // After No the folder isn't stored, but the text stays in the edit. The same question
    // therefore comes again on OK, where Yes finally adds it.
    EXPECT_TRUE(IncludeKeys().empty());
    Show(sheet->include_paths);
    ui.box_answers = {IDYES};
    sheet->press(IDOK);  // OK leaves the page too
    EXPECT_EQ(IncludeKeys(), (std::vector<std::string>{"-I.100000./usr/inc"}));
    EXPECT_EQ(sheet->result(), IDOK);
}

// The width is stored while typing as long as it is in range, and the length has to survive a
// change to continuous pages and back.
TEST_F(Pages, ListingWidthLengthAndContinuousPage) {
    CAssembler5 &l = Show(sheet->listing);
    EXPECT_EQ(l.text(CAssembler5::IDC_WIDTH), "79");
    Type(l, CAssembler5::IDC_WIDTH, "12");
    Type(l, CAssembler5::IDC_WIDTH, "120");
    EXPECT_EQ(Get("-width"), "#120");
    Type(l, CAssembler5::IDC_WIDTH, "300");  // outside 0..254: not stored, put back on leaving
    l.OnKillFocus(CAssembler5::IDC_WIDTH);
    EXPECT_EQ(l.text(CAssembler5::IDC_WIDTH), "120");
    // The step is added to the current width: 120 + 200 = 320, which is cut to 254.
    l.OnSpin(CAssembler5::IDC_WIDTH_SPIN, 200);  // the spin stays within 60..254
    EXPECT_EQ(Get("-width"), "#254");
    Type(l, CAssembler5::IDC_LENGTH, "50");
    l.Click(CAssembler5::IDC_CONTINUOUS);
    // A continuous page is stored as length 0. The 50 typed before is remembered by the page and
    // returns with the second click.
    EXPECT_EQ(Get("-length"), "#0");
    EXPECT_FALSE(l.IsEnabled(CAssembler5::IDC_LENGTH));
    l.Click(CAssembler5::IDC_CONTINUOUS);
    EXPECT_EQ(Get("-length"), "#50");
    EXPECT_TRUE(l.IsEnabled(CAssembler5::IDC_LENGTH));
    l.Click(CAssembler5::IDC_LIST_ON);
    EXPECT_EQ(Get("-list"), "=on");
    l.Click(CAssembler5::IDC_TERSE);  // on by default
    EXPECT_EQ(Get(".terse"), "=-noterse");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

// Pins the order, captions and ids of the pages. The order counts because last_active_page
// remembers a position and not a page.
TEST_F(Pages, SheetOpensOnTheLastPageHelpsAndHasNoApply) {
    EXPECT_EQ(sheet->caption(), "Assembler Configuration");
    EXPECT_EQ(sheet->GetPageCount(), 6);
    const char *captions[] = {"Target", "Call Standard", "Options", "Predefines", "Listing", "Include Paths"};
    const int ids[] = {2130, 2132, 2134, 2159, 2136, 2139};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sheet->GetPage(i)->caption(), captions[i]);
        EXPECT_EQ(sheet->GetPage(i)->id(), ids[i]);
    }
    EXPECT_TRUE(sheet->flags() & CToolPropertySheet::PSH_NOAPPLYNOW);
    EXPECT_EQ(sheet->control(IDOK) && sheet->control(IDCANCEL) && sheet->control(CToolPropertySheet::IDHELP), true);
    // The help log isn't part of the fixture, so it is emptied before its entries are counted.
    zel::help_clear();
    sheet->press(CToolPropertySheet::IDHELP);
    ASSERT_EQ(zel::help_log().size(), 1u);
    EXPECT_EQ(zel::help_log()[0].context, 10u);
    EXPECT_EQ(zel::help_log()[0].command, zel::HELP_CONTEXT);

    // The script runs inside RunDialog, after the sheet has opened on page 0. It moves to page 4
    // and cancels, and Cancel records the page just as OK does.
    ui.dialog_scripts.push_back([](zel::gui::DialogModel &d) {
        auto &s = static_cast<CToolPropertySheet &>(d);
        EXPECT_EQ(s.GetActiveIndex(), 0);
        s.SetActivePage(4);
        s.press(IDCANCEL);
    });
    EXPECT_EQ(ui.RunDialog(*sheet), IDCANCEL);
    Open();
    EXPECT_EQ(sheet->GetActiveIndex(), 4);
}

// A tooltip is whatever follows the first line end of the control's string. A string without one
// gives an empty tooltip, and a leading blank after it is kept.
TEST_F(Pages, TooltipsComeFromTheStringTable) {
    EXPECT_EQ(sheet->target.Tooltip(CAssembler1::IDC_LITTLE), "-littleend");
    EXPECT_EQ(sheet->call_standard.Tooltip(CAssembler2::IDC_FPR), "-zpcs /nofpregargs  /fpregargs");
    EXPECT_EQ(sheet->include_paths.Tooltip(CAssembler6::IDC_EDIT), "-I(include path)");
    EXPECT_EQ(sheet->target.Tooltip(CToolPropertyPage::IDC_COMMAND_LINE), "");  // no line end in its string
    EXPECT_EQ(sheet->target.Tooltip(CAssembler1::IDC_CPU), " choose processor or architecture");
}

// Feeds the lookups with values that aren't on offer. They must fall back to something that can be
// shown: no button checked, the number 0, or a listed entry with index 0.
TEST_F(Pages, ValueLookupsOnOddTables) {
    EXPECT_EQ(ChoiceIndex("#3.#3M.#4.#4T.", "#4T"), 3);
    EXPECT_EQ(ChoiceIndex("=-li.=-bi.", "=-l"), -1);  // a part of a value is none of them
    EXPECT_EQ(FirstChoice("=.=-g."), "=");
    EXPECT_EQ(SecondChoice("=.=-g."), "=-g");
    // What a project's stored settings may hold: shown without a crash.
    ASSERT_EQ(toolenv_merge(env, ".bytesex=-mid\n-width=#abc\n-I.=x\n-I.zz.y=#y\n-regnames=#all\n"), 0);
    Open();
    // Showing each page once makes it read its keys from the odd table.
    for (int i = 0; i < sheet->GetPageCount(); ++i) sheet->SetActivePage(i);
    // "=-mid" is neither choice, so the lookup gives -1 and neither button is checked. A missing
    // key gives 0 instead, the first choice, as the next line shows.
    EXPECT_EQ(sheet->target.check(CAssembler1::IDC_LITTLE) + sheet->target.check(CAssembler1::IDC_BIG), 0);
    EXPECT_EQ(sheet->target.GetRadioIndex("-nosuchkey", "=a.=b."), 0);
    // "#abc" has no digits after the operator and reads as 0.
    EXPECT_EQ(sheet->listing.text(CAssembler5::IDC_WIDTH), "0");
    EXPECT_EQ(sheet->call_standard.check(CAssembler2::IDC_REGNAMES_PCS) +
                  sheet->call_standard.check(CAssembler2::IDC_REGNAMES_NONE),
              0);
    // Neither key has a hexadecimal index. Both are read as index 0 and still listed, because the
    // list compares texts and not indices.
    EXPECT_EQ(sheet->include_paths.control(CAssembler6::IDC_LIST)->items.size(), 2u);
}

}  // namespace
