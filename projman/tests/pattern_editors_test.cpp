// The template editor and its pattern editors on the real engine: the
// list, New and its uniqueness, Delete, the details, the parts and command
// lines of a pattern edit, Apply with its renaming rules, and kivbuild
// seeing the applied steps.
#include "projman/core/pattern_editors.h"
#include "projman/tests/build_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;
using P = CBuildStepPatternDlg;
using T = CTemplateEditorDlg;

// Both patterns are in the project from the start. Their names begin with different letter cases,
// which lets the tests tell a sort that ignores case from one by bytes.
const char *const kProject =
    "variant Debug\nvar build_target t.out\n"
    "pattern tool\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
    " cmd <testtool> -out <base>.out done\nend\n"
    "pattern Other\n in Outputs <x|*.out>\n out Run t.run\n cmd echo run\nend\n"
    "file t.in\n";

// Records what the editors ask of their host. Each entry joins the verb with the pattern's name at
// the moment of the call, so log.back() tells both the last action and the pattern it concerned.
struct Windows : PatternEditorHost {
    std::vector<std::string> log;
    void Show(CBuildStepPatternDlg &d) override { log.push_back("show " + d.pattern_name); }
    void Hide(CBuildStepPatternDlg &d) override { log.push_back("hide " + d.pattern_name); }
    void Destroy(CBuildStepPatternDlg &d) override { log.push_back("destroy " + d.pattern_name); }
};

// Each test gets a real project made from kProject and a template editor already initialised on
// it.
class PatternEditors : public BuildTest {
  protected:
    void SetUp() override {
        BuildTest::SetUp();
        StartReal();
        // The input is on disk before the project that lists it is opened. The last test builds
        // its expected command from this name: t.in gives the base "t".
        std::ofstream(files + "t.in") << "in\n";
        Open(MakeProject("p", kProject));
        // A fatal check, because the next statement dereferences doc.
        ASSERT_TRUE(doc);
        dlg = std::make_unique<T>(*app, *doc, &windows);
        dlg->OnInit();
    }
    void TearDown() override {
        // The dialog was built on *app, *doc and the windows host, so it is destroyed before the
        // base fixture takes its own things down.
        dlg.reset();
        BuildTest::TearDown();
    }
    // Opens the editor of a row.
    P &Edit(const std::string &name) {
        // The name must be in the list: FindRow answers -1 for an unknown one, and the row is used
        // as an index below.
        int row = dlg->FindRow(name);
        EXPECT_GE(row, 0) << name;
        // A selection holds one flag per row. With the rows "Other" and "tool", asking for "tool"
        // gives {0, 1}.
        std::vector<int> rows(dlg->control(T::IDC_LIST)->items.size(), 0);
        rows[size_t(row)] = 1;
        dlg->select(T::IDC_LIST, rows);
        dlg->press(T::IDC_EDIT);
        // The editors vector runs parallel to the list rows, so the row number of a name also
        // finds its editor.
        return *dlg->editors[size_t(dlg->FindRow(name))];
    }
    // Collects the command parts in the engine's order. A part without a value is returned as "",
    // so emptied commands still show up as elements.
    std::vector<std::string> Commands(kiv_pattern_edit *edit) {
        std::vector<std::string> out;
        kiv_iter it;
        for (kiv_entry *c = kiv_part_first(edit, KIV_COMMAND_PART, &it); c; c = kiv_next(&it))
            out.push_back(kiv_value(c) ? kiv_value(c) : "");
        return out;
    }
    Windows windows;
    std::unique_ptr<T> dlg;
};

TEST_F(PatternEditors, TheListAndItsButtons) {
    EXPECT_EQ(dlg->control(T::IDC_LIST)->items, (std::vector<std::string>{"Other", "tool"}));
    EXPECT_FALSE(dlg->control(T::IDC_EDIT)->enabled);
    EXPECT_FALSE(dlg->control(T::IDC_DELETE)->enabled);
    EXPECT_FALSE(dlg->control(T::IDC_OPTIONS)->visible);
    // Edit selects the row and presses the button, so the checks below see the effect of both:
    // Delete becomes available and the host is asked to show the window.
    P &e = Edit("tool");
    EXPECT_TRUE(dlg->control(T::IDC_DELETE)->enabled);
    EXPECT_EQ(windows.log.back(), "show tool");
    EXPECT_EQ(e.text(P::IDC_NAME), "tool");
    EXPECT_EQ(e.control(P::IDC_IN_LIST)->items, (std::vector<std::string>{"Inputs\t<base>.in"}));
    EXPECT_EQ(e.control(P::IDC_OUT_LIST)->items, (std::vector<std::string>{"Outputs\t<base>.out"}));
    EXPECT_EQ(e.text(P::IDC_COMMANDS), "<testtool> -out <base>.out done");
    EXPECT_FALSE(e.control(P::IDC_IN_ADD)->enabled);
    // Choosing a component copies it into the boxes and makes Replace available. Before that Add
    // was off, as nothing had been typed.
    e.select(P::IDC_IN_LIST, {1});
    EXPECT_EQ(e.text(P::IDC_IN_PARTITION), "Inputs");
    EXPECT_TRUE(e.control(P::IDC_IN_REPLACE)->enabled);
    // A double-click on a row opens its editor too.
    dlg->select(T::IDC_LIST, {1, 0});
    // The double-click works on the row selected just before: {1, 0} is "Other", the first row.
    dlg->double_click(T::IDC_LIST);
    EXPECT_EQ(windows.log.back(), "show Other");
    EXPECT_TRUE(dlg->editors[0]);
}

TEST_F(PatternEditors, NewRefusesANameThatDiffersOnlyInCase) {
    // The script is queued before the button is pressed, because the New dialog runs inside that
    // press and returns only when it has ended.
    ui.dialog_scripts.push_back([](DialogModel &d) {
        d.edit(CNewPatternDlg::IDC_NAME, "OTHER");
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        d.edit(CNewPatternDlg::IDC_NAME, "");
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        d.edit(CNewPatternDlg::IDC_NAME, "link");
        d.press(IDOK);
    });
    dlg->press(T::IDC_NEW);
    // One box for "OTHER", which clashes with "Other", and one for the empty name. "link" passes
    // without any.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, "To create a new Build Step Pattern you must enter a unique Build Step Pattern name.");
    // The order ignores case: by bytes "Other" would come before "link".
    EXPECT_EQ(dlg->control(T::IDC_LIST)->items, (std::vector<std::string>{"link", "Other", "tool"}));
    EXPECT_EQ(windows.log.back(), "show link");
    EXPECT_TRUE(dlg->control(T::IDC_EDIT)->enabled);
    EXPECT_NE(dlg->editors[0]->edit_, nullptr);
}

TEST_F(PatternEditors, PartsAddReplaceDeleteAndTheirRefusals) {
    P &e = Edit("tool");
    // Pattern text alone is enough to enable Add. The missing partition name is noticed only when
    // the button is pressed.
    e.edit(P::IDC_IN_PATTERN, "<base|*>.s");
    EXPECT_TRUE(e.pending);
    EXPECT_TRUE(e.control(P::IDC_IN_ADD)->enabled);
    e.press(P::IDC_IN_ADD);  // no partition name
    EXPECT_EQ(ui.last_box(), "Error - Unable to Add Build Step Pattern Component");
    e.edit(P::IDC_IN_PARTITION, "Sources");
    e.press(P::IDC_IN_ADD);
    EXPECT_EQ(e.control(P::IDC_IN_LIST)->items.back(), "Sources\t<base|*>.s");
    EXPECT_EQ(e.selected_row(P::IDC_IN_LIST), 1);
    // Adding the component has used up the typed text, so the editor no longer counts as having
    // unapplied input.
    EXPECT_FALSE(e.pending);

    e.edit(P::IDC_OUT_PATTERN, "<base");  // not a pattern
    e.select(P::IDC_OUT_LIST, {1});
    // Typed again, since selecting a row loads its own texts into the boxes. The pattern is
    // malformed because its "<" is never closed.
    e.edit(P::IDC_OUT_PATTERN, "<base");
    e.press(P::IDC_OUT_REPLACE);
    EXPECT_EQ(ui.last_box(), "Error - Unable to Replace Build Step Pattern Component");
    e.edit(P::IDC_OUT_PATTERN, "<base>.o");
    e.press(P::IDC_OUT_REPLACE);
    EXPECT_EQ(e.control(P::IDC_OUT_LIST)->items[0], "Outputs\t<base>.o");

    // {1, 0} is the original "Inputs" component. Once it is gone, "Sources" moves up from row 1 to
    // row 0 and is the selected one.
    e.select(P::IDC_IN_LIST, {1, 0});
    e.press(P::IDC_IN_DELETE);
    EXPECT_EQ(e.control(P::IDC_IN_LIST)->items, (std::vector<std::string>{"Sources\t<base|*>.s"}));
    EXPECT_EQ(e.selected_row(P::IDC_IN_LIST), 0);
}

TEST_F(PatternEditors, ClosingWithAPendingEditorKeepsTheTemplateEditorOpen) {
    P &e = Edit("tool");
    // This change is neither added nor applied, which leaves the editor pending and makes OK in
    // the template editor refuse to close.
    e.edit(P::IDC_OUT_PATTERN, "<base>.x");
    dlg->press(IDOK);
    EXPECT_EQ(ui.last_box(), "You must cancel or apply changes before exiting from this dialog.");
    EXPECT_FALSE(dlg->ended());
    // Cancel drops the pending change and only hides the window. The editor itself is destroyed
    // when the template editor ends, as the last log entry shows.
    e.press(IDCANCEL);
    EXPECT_EQ(windows.log.back(), "hide tool");
    dlg->press(IDOK);
    EXPECT_TRUE(dlg->ended());
    EXPECT_EQ(windows.log.back(), "destroy tool");
}

TEST_F(PatternEditors, CommandLinesRefusedEmptiedAndApplied) {
    P &e = Edit("tool");
    // The second line does not parse: the first stays written.
    e.edit(P::IDC_COMMANDS, "echo one\r\n<unclosed\r\necho three");
    // Lines are written in order until one fails. "echo three" is never reached, and the box is
    // refilled with what was accepted, so the user's other lines are gone from it.
    EXPECT_FALSE(e.Apply());
    EXPECT_EQ(ui.last_box(), "Error - Unable to Accept Command Line <unclosed");
    EXPECT_EQ(Commands(e.edit_), (std::vector<std::string>{"echo one"}));
    EXPECT_EQ(e.text(P::IDC_COMMANDS), "echo one");

    e.edit(P::IDC_COMMANDS, "echo one\r\necho two");
    ASSERT_TRUE(e.Apply());
    EXPECT_EQ(Commands(e.edit_), (std::vector<std::string>{"echo one", "echo two"}));
    // An empty box empties every command; the pattern runs none.
    e.edit(P::IDC_COMMANDS, "");
    ASSERT_TRUE(e.Apply());
    // The loop accepts either no command parts at all or parts that are left with empty values.
    for (const std::string &c : Commands(e.edit_)) EXPECT_EQ(c, "");
    // Emptied commands may still leave line breaks in the box, so only other characters count as a
    // failure.
    EXPECT_EQ(e.text(P::IDC_COMMANDS).find_first_not_of("\r\n"), std::string::npos);
}

TEST_F(PatternEditors, RenameRenamesTheRowAndRefusesAnotherPatternsName) {
    P &e = Edit("tool");
    // Differs from "Other" only in case, which is already a clash.
    e.edit(P::IDC_NAME, "other");
    EXPECT_FALSE(e.Apply());
    EXPECT_EQ(ui.last_box(), "To create a new Build Step Pattern you must enter a unique Build Step Pattern name.");
    EXPECT_TRUE(kiv_find(doc->project, "Other", KIV_PATTERN));
    e.edit(P::IDC_NAME, "");
    EXPECT_FALSE(e.Apply());
    EXPECT_EQ(ui.last_box(), "You must give this Build Step Pattern a name before applying changes");

    e.edit(P::IDC_NAME, "assemble");
    ASSERT_TRUE(e.Apply());
    // The new name sorts before "Other", so the row moves from 1 to 0 and the editor has to move
    // with it.
    EXPECT_EQ(dlg->control(T::IDC_LIST)->items, (std::vector<std::string>{"assemble", "Other"}));
    // The very same editor object, still shown: a rename must not build a new one, as e would then
    // dangle.
    EXPECT_EQ(dlg->editors[0].get(), &e);
    EXPECT_TRUE(e.shown);
    kiv_iter it;
    // The names are collected by walking the patterns, which shows that the engine holds the new
    // name and no longer the old one, not just the list.
    std::vector<std::string> names;
    for (kiv_entry *p = kiv_first(doc->project, KIV_PATTERN, &it); p; p = kiv_next(&it)) names.push_back(kiv_name(p));
    EXPECT_NE(std::find(names.begin(), names.end(), "assemble"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "tool"), names.end());
}

TEST_F(PatternEditors, DeleteAsksThenRemovesThePattern) {
    // Opening the editor also selects the row, which is what Delete acts on.
    Edit("Other");
    ui.dialog_scripts.push_back([](DialogModel &d) {
        EXPECT_EQ(d.text(CConfirmDeleteDlg::IDC_NAME), "Other");
        d.press(IDNO);
    });
    dlg->press(T::IDC_DELETE);
    EXPECT_EQ(dlg->FindRow("Other"), 0);
    // After No the row is still selected, so Delete can be pressed again without selecting anew.
    ui.dialog_scripts.push_back(press(IDYES));
    dlg->press(T::IDC_DELETE);
    EXPECT_EQ(dlg->FindRow("Other"), -1);
    EXPECT_EQ(windows.log.back(), "destroy Other");
    kiv_iter it;
    for (kiv_entry *p = kiv_first(doc->project, KIV_PATTERN, &it); p; p = kiv_next(&it))
        EXPECT_STRNE(kiv_name(p), "Other");
}

TEST_F(PatternEditors, DetailsNeedBothTexts) {
    ui.dialog_scripts.push_back([](DialogModel &d) {
        d.edit(CTemplateDetailsDlg::IDC_TITLE, "Demo");
        // A title without a description is refused. The second OK, with both texts present, ends
        // the dialog.
        d.press(IDOK);
        EXPECT_FALSE(d.ended());
        d.edit(CTemplateDetailsDlg::IDC_DESCRIPTION, "Two\r\nlines");
        d.press(IDOK);
    });
    dlg->press(T::IDC_DETAILS);
    EXPECT_STREQ(kiv_title(doc->project), "Demo");
    // The line break is kept as "\r\n", exactly as it was typed.
    EXPECT_STREQ(kiv_description(doc->project), "Two\r\nlines");
}

TEST_F(PatternEditors, KivbuildListsTheStepsAppliedInTheEditor) {
    P &e = Edit("tool");
    e.edit(P::IDC_COMMANDS, "<testtool> -out <base>.out done\r\necho NEWSTEP <base>");
    ASSERT_TRUE(e.Apply());
    // kivbuild runs as a separate process on p.kiv, so the applied step has to be in the file
    // first.
    ASSERT_TRUE(doc->DoFileSave());
    ASSERT_EQ(Shell("'" ZEL_BIN_DIR "/kivbuild' -n -d -v Debug p.kiv"), 0) << ShellLog();
    std::string out = ShellLog();
    // <base> stands for the full path without the suffix: t.in in the project's folder gives files
    // + "t".
    EXPECT_NE(out.find("NEWSTEP " + files + "t"), std::string::npos) << out;
    EXPECT_NE(out.find("testtool"), std::string::npos) << out;
}

}  // namespace
}  // namespace zel::tav::test
