// The display formats, the default formats dialog, edit item, the
// Variable Properties window and immediate evaluation of RUK's core, on a
// globals window of C-typed debug data (the debug-data fixture writer) on
// the toolbox's fake target.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "dbg/image/images.h"
#include "dbg/run/image_load.h"
#include "dbg/run/value_print.h"
#include "dbg/tests/debug_writer.h"
#include "ruk/core/display_formats.h"
#include "ruk/core/item_commands.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "ruk/tests/layer_fixture.h"
#include "ruk/tests/line_view_fixture.h"

namespace zel::ruk::test {
namespace {

// The addresses here must agree with the words SetUp pokes. sc and uc are neighbouring bytes of
// the one word at 0x9008, and z takes two floats, at 0x9010 and 0x9014.
const char *const kTypes = R"(
unit name=/src/values.c lang=4 low=0x8000 high=0x8040 {
  @int base_type name=int size=4 enc=5
  @uint base_type name=unsigned size=4 enc=7
  @schar base_type name=schar size=1 enc=6
  @uchar base_type name=uchar size=1 enc=8
  @float base_type name=float size=4 enc=4
  @complex base_type name=complex size=8 enc=3
  variable name=i type=@int loc=addr:0x9000 ext
  variable name=u type=@uint loc=addr:0x9004 ext
  variable name=sc type=@schar loc=addr:0x9008 ext
  variable name=uc type=@uchar loc=addr:0x9009 ext
  variable name=f type=@float loc=addr:0x900C ext
  variable name=z type=@complex loc=addr:0x9010 ext
}
)";

// A host whose in-place edit answers a text of the test's choosing.
struct EditHost : FakeHost {
    std::string answer;
    int edits = 0;
    // edit_text keeps what the editor was offered, recorded before the answer replaces it. With
    // edit_answer false the text is left alone and the edit counts as escaped. edits counts every
    // call, so a test can show that no editor was opened.
    bool EditInPlace(int, int, int, int, std::string &text) override {
        ++edits;
        edit_text = text;
        if (edit_answer) text = answer;
        return edit_answer;
    }
};

// The frame is built on *doc, so doc is declared first and outlives it. The views hold raw
// pointers to left and right, which is why the fixture keeps each Window behind a unique_ptr: its
// address stays the same when the list grows.
struct Window {
    std::unique_ptr<CStaticDoc> doc = std::make_unique<CStaticDoc>();
    std::unique_ptr<CMDIHelpWnd> frame;
    EditHost left, right;
};

class CoreItems : public zeltest::LayerFixture {
  protected:
    std::string dir;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's profile.
    std::filesystem::path profile =
        std::filesystem::path(::testing::TempDir()) / ("ruk_items_" + std::to_string(::getpid()));
    gui::ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;
    LineViewEnv env;
    std::vector<std::unique_ptr<Window>> windows;
    // This is what the frame's active_window callback returns. Tests set it to nullptr to play
    // having no window open; it owns nothing.
    CMDIHelpWnd *active = nullptr;
    std::vector<std::string> inputs;  // the input dialog's answers; none left: Cancel

    // The order matters: the base fixture starts the layer, the image is written to disk and
    // loaded from there, and the variables get their values before a window reads them. The app
    // and frame come last, and the environment the windows share is filled from them.
    void SetUp() override {
        LayerFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        char name[] = "/tmp/ruk_items_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        zeltest::DebugWriter w;
        w.parse(kTypes);
        const std::vector<uint8_t> bytes = w.elf();
        const std::string path = dir + "/image";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        ImageRecord *image = nullptr;
        ASSERT_EQ(Dbg_LoadImage(Vnt_ToolboxState(), path.c_str(), &image), 0);
        fake.poke_word(0x9000, 42);
        fake.poke_word(0x9004, 255);
        // The low byte lies at the lower address, so 0x41 lands in sc at 0x9008 and 0x42 in uc at
        // 0x9009.
        fake.poke_word(0x9008, 0x4241);  // sc 'A', uc 'B'
        fake.poke_word(0x900C, 0x3FC00000);  // 1.5
        fake.poke_word(0x9010, 0x40000000);  // (2,
        fake.poke_word(0x9014, 0x40400000);  // 3)
        // Signed integers must start out as "%d": the tests compare i with "42" and expect
        // $int_format to return to this very text after Cancel.
        ASSERT_EQ(Dbg_SetFormat(Vnt_ToolboxState(), BaseType_Int, "%d"), 0);

        app = std::make_unique<CVantorApp>(ui, profile.string(), (profile / "RUK").string());
        app->layer_started = true;
        frame = std::make_unique<CMainFrame>(*app);
        frame->processor_context = 0;
        frame->active_window = [this] { return active; };
        // Answers are used up from the front, one for each prompt. An empty list returns false,
        // which is Cancel, while an empty string in the list is a real answer with no text.
        frame->input_text = [this](const std::string &, const std::string &, std::string &text) {
            if (inputs.empty()) return false;
            text = inputs.front();
            inputs.erase(inputs.begin());
            return true;
        };
        env.app = app.get();
        env.frame = frame.get();
        env.ui = &ui;
        // Layer errors go through the front end and end up as message boxes in ui.boxes, where the
        // tests look for the "Debugger Error" caption.
        env.calls.report_error = [this](int code, const std::string &caption) {
            app->front_end.ReportWindowLayerError(code, caption);
        };
    }
    // The windows go first, while the layer, the frame and env are still there, and active is
    // cleared because it points into one of them. The frame is built on the app, so it is reset
    // before it. The directories are removed last.
    void TearDown() override {
        windows.clear();
        active = nullptr;
        LayerFixture::TearDown();
        frame.reset();
        app.reset();
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(profile);
    }

    // A two-pane (or single) window on a new layer record of the kind, made active.
    Window &Open(WindowType kind, int32_t argument = 0, bool two_pane = true) {
        auto w = std::make_unique<Window>();
        VntWindow *record = app->front_end.AllocWindowRecord(kind, argument, 2250, 38400);
        record->processor_index = -1;
        EXPECT_EQ(Vnt_NewWindow(record), 0) << zeltest::last_error_text();
        w->frame = std::make_unique<CMDIHelpWnd>(env, *w->doc, two_pane);
        LineView *content = w->frame->GetContentView();
        // Depending on two_pane some of these views are null and are skipped. A single view shares
        // the right host with the value pane, so a test scripts its edits through w.right in
        // either case.
        for (LineView *v : {w->frame->left(), w->frame->right(), w->frame->single()})
            if (v) {
                v->host = v == w->frame->left() ? &w->left : &w->right;
                v->SetFontMetrics(8, 16);
                v->OnInitialUpdate();
            }
        // The record and the view's holder point at each other. Both links are made before Refill,
        // so that the first lines are read for this record.
        content->holder.record = record;
        record->owner = &content->holder;
        content->Refill();
        active = w->frame.get();
        windows.push_back(std::move(w));
        return *windows.back();
    }
    LineView &View(Window &w) { return *w.frame->GetContentView(); }
    // The value pane is refilled first, so a change made just before is seen. Names stand in the
    // left pane and values in the content view under the same index. A name that is not found
    // gives a marker text, which then shows up in the failed comparison.
    std::string Value(Window &w, const std::string &name) {
        LineView &v = View(w);
        v.Refill();
        const LineView *names = w.frame->left();
        for (size_t i = 0; names && i < names->lines.size() && i < v.lines.size(); ++i)
            if (names->lines[i] == name) return v.lines[i];
        return "<no line " + name + ">";
    }
    // Moves the current line of the content view to the row whose left-pane text is name, as the
    // item commands act on that line. The first match wins, and a missing name fails the test with
    // the line count and first line as a hint.
    void Select(Window &w, const std::string &name) {
        LineView &v = View(w);
        v.Refill();
        for (size_t i = 0; i < w.frame->left()->lines.size(); ++i)
            if (w.frame->left()->lines[i] == name) {
                v.GoToLine(int(i));
                return;
            }
        ADD_FAILURE() << "no line " << name << " in " << w.frame->left()->lines.size() << " from "
                      << (w.frame->left()->lines.empty() ? "" : w.frame->left()->lines[0]);
    }
    // String variables come back in quotes and printed in the current $string_format, so "%d" is
    // read as "\"%d\"" while that format is plain "%s".
    std::string Variable(const char *name) {
        char text[256] = {};
        EXPECT_EQ(Vnt_GetVariable(name, text), 0);
        return text;
    }
};

// Each of the seven formats through the dialog, shown in the window, and
// every one of them back as it was on Cancel.
TEST_F(CoreItems, EachDefaultFormatAppliesAtOnceAndCancelRestoresAll) {
    Window &w = Open(WT_Globals);
    const std::vector<std::pair<std::string, std::string>> before = {
        {"i", "42"}, {"u", "0x000000ff"}, {"sc", "A"}, {"uc", "B"}, {"f", "1.5"}, {"z", "(2,3)"}};
    for (const auto &[name, value] : before) EXPECT_EQ(Value(w, name), value) << name;

    struct Case {
        const char *format, *variable, *shown;
    };
    // The rows follow the dialog's own order. Row 4 is the string format, for which the image has
    // no variable, so its name is empty and $string_format is read instead. The others print the
    // poked values: 42 is 2a in hexadecimal, and 'A' is 65.
    const Case cases[] = {
        {"%x", "i", "2a"},   {"%u", "u", "255"},      {"%d", "sc", "65"}, {"<%c>", "uc", "<B>"},
        {"=%s", "", ""},    {"%.3f", "f", "1.500"},  {"%g+%gi", "z", "2+3i"},
    };
    // The script runs inside the OnCommand call below, while the dialog is open, so its checks see
    // the formats in force before OK or Cancel. It must be queued before the command.
    ui.dialog_scripts.push_back([&](gui::DialogModel &m) {
        auto &d = dynamic_cast<CDefaultFormatsDlg &>(m);
        ASSERT_EQ(d.rows.size(), 7u);
        const auto &list = d.control(CDefaultFormatsDlg::IDC_LIST)->items;
        EXPECT_EQ(list[0], "Signed Integer\t%d");
        EXPECT_EQ(list[1], "Unsigned Integer\t0x%.8lx");
        EXPECT_EQ(list[6], "Complex\t(%g,%g)");
        for (size_t row = 0; row < 7; ++row) {
            // Double click, the editor offers the format and the edit is accepted.
            d.edit_in_place = [&, row](size_t r, std::string &text) {
                EXPECT_EQ(r, row);
                EXPECT_EQ(text, d.rows[row].format);
                text = cases[row].format;
                return true;
            };
            std::vector<int> selected(7);
            selected[row] = 1;
            // The double click edits the selected row, so the selection, with one flag for each of
            // the seven rows, has to be made first.
            d.select(CDefaultFormatsDlg::IDC_LIST, selected);
            d.double_click(CDefaultFormatsDlg::IDC_LIST);
            EXPECT_EQ(d.rows[row].format, cases[row].format);
            if (*cases[row].variable) {
                EXPECT_EQ(Value(w, cases[row].variable), cases[row].shown) << row;
            }
        }
        // The string format prints its own value too.
        EXPECT_EQ(Variable("$string_format"), "=\"=%s\"");
        d.press(gui::IDCANCEL);
    });
    frame->OnCommand(32968);
    ASSERT_EQ(ui.dialogs_run, std::vector<int>{200});
    for (const auto &[name, value] : before) EXPECT_EQ(Value(w, name), value) << name;
    // With the string format still "=%s" this would read ="%d", so the plain quotes show that both
    // formats were restored.
    EXPECT_EQ(Variable("$int_format"), "\"%d\"");
    EXPECT_EQ(Variable("$string_format"), "\"%s\"");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

TEST_F(CoreItems, DefaultFormatEditsRefusedOrDroppedChangeNothingAndOkKeepsTheRest) {
    Window &w = Open(WT_Globals);
    ui.dialog_scripts.push_back([&](gui::DialogModel &m) {
        auto &d = dynamic_cast<CDefaultFormatsDlg &>(m);
        d.select(CDefaultFormatsDlg::IDC_LIST, {1, 0, 0, 0, 0, 0, 0});
        // Escape in the editor.
        d.edit_in_place = [](size_t, std::string &text) {
            text = "%o";
            return false;
        };
        d.double_click(CDefaultFormatsDlg::IDC_LIST);
        EXPECT_EQ(d.rows[0].format, "%d");
        EXPECT_EQ(Variable("$int_format"), "\"%d\"");
        // A format the toolbox refuses: the box, the old format kept.
        EXPECT_FALSE(d.ApplyEdit(0, "%y"));
        EXPECT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes.at(0).caption, "Debugger Error");
        EXPECT_EQ(d.rows[0].format, "%d");
        EXPECT_TRUE(d.ApplyEdit(0, "%#o"));
        d.press(gui::IDOK);
    });
    frame->OnCommand(32968);
    // 42 is 5 * 8 + 2, so 52 in octal, and the # flag adds the leading 0. Of the three edits only
    // the last was accepted, and OK keeps it.
    EXPECT_EQ(Value(w, "i"), "052");
    EXPECT_EQ(Variable("$int_format"), "\"%#o\"");
}

// The formats are printed in the string format: one other than "%s" does
// not reach the rows, nor what Cancel writes back.
TEST_F(CoreItems, AStringFormatOfItsOwnDoesNotChangeTheFormatsRead) {
    ASSERT_EQ(Vnt_SetVariable("$string_format", "=%s"), 0);
    ui.dialog_scripts.push_back([&](gui::DialogModel &m) {
        auto &d = dynamic_cast<CDefaultFormatsDlg &>(m);
        ASSERT_EQ(d.rows.size(), 7u);
        EXPECT_EQ(d.rows[0].format, "%d");
        EXPECT_EQ(d.rows[4].format, "=%s");
        d.press(gui::IDCANCEL);
    });
    frame->OnCommand(32968);
    // The "=" comes from $string_format when the variable is printed. Had the dialog taken the
    // printed text as the format, Cancel would have written the prefix back and it would appear
    // twice.
    EXPECT_EQ(Variable("$int_format"), "=\"%d\"");
}

TEST_F(CoreItems, DrawnCellsAreShortenedWithDots) {
    // A fixed seven pixels for each character makes the sums easy: "0x%.8lx" needs 49 and has 100
    // - 12 = 88, so it stays whole. In the last case 10 - 12 leaves less than nothing, and the
    // dots are returned all the same.
    auto width = [](const std::string &t) { return int(t.size()) * 7; };
    EXPECT_EQ(CDefaultFormatsDlg::FitText("0x%.8lx", 100, 12, width), "0x%.8lx");
    // 56 pixels less 12: six characters fit, so three and "...".
    EXPECT_EQ(CDefaultFormatsDlg::FitText("0x%.8lx and more", 56, 12, width), "0x%...");
    EXPECT_EQ(CDefaultFormatsDlg::FitText("abcdef", 10, 12, width), "...");
}

TEST_F(CoreItems, WindowAndLineFormatsAndTheKindsFormatText) {
    Window &w = Open(WT_Globals);
    inputs = {"%x"};
    // The window format covers signed and unsigned lines alike, ahead of their default formats: 42
    // gives 2a and 255 gives ff. It is also stored as the text for this kind of window.
    frame->OnCommand(32849);
    EXPECT_EQ(Value(w, "i"), "2a");
    EXPECT_EQ(Value(w, "u"), "ff");
    EXPECT_EQ(app->settings.kinds[WT_Globals].text, "%x");

    // A line format on the current line only; no entry for the kind.
    Select(w, "u");
    inputs = {"%o"};
    frame->OnCommand(32818);
    // 255 is 3 * 64 + 7 * 8 + 7, so 377. The line's own format wins over the window's "%x", which
    // i still follows.
    EXPECT_EQ(Value(w, "u"), "377");
    EXPECT_EQ(Value(w, "i"), "2a");
    EXPECT_EQ(app->settings.kinds[WT_Globals].text, "%x");

    // A format that does not parse: the message, nothing changed.
    inputs = {"%y"};
    frame->OnCommand(32849);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
    EXPECT_NE(ui.boxes[0].text.find("BadFormatString"), std::string::npos) << ui.boxes[0].text;
    EXPECT_EQ(Value(w, "i"), "2a");
    EXPECT_EQ(app->settings.kinds[WT_Globals].text, "%x");

    // Cancel asks nothing of the layer; an empty text is the default again.
    frame->OnCommand(32849);
    EXPECT_EQ(Value(w, "i"), "2a");
    inputs = {""};
    frame->OnCommand(32849);
    EXPECT_EQ(Value(w, "i"), "42");
    EXPECT_EQ(app->settings.kinds[WT_Globals].text, "");
}

TEST_F(CoreItems, MemoryUnitsCarryTheirCheckMark) {
    Window &w = Open(WT_Memory, 0x9000);
    // Asks the frame for a command's state as a menu would and returns it as enabled, then
    // checked.
    auto state = [&](int id) {
        gui::CmdUI c{id};
        frame->OnUpdate(c);
        return std::pair<bool, bool>{c.enabled, c.checked};
    };
    EXPECT_EQ(state(32969), (std::pair<bool, bool>{true, true}));
    frame->OnCommand(32971);
    // The command writes the mode into the window's record, and the check mark follows it: 32971
    // sets 2 and 32970 sets 1, so one unit's mark goes when another is chosen.
    EXPECT_EQ(View(w).Record()->display_mode, 2);
    EXPECT_EQ(state(32971), (std::pair<bool, bool>{true, true}));
    EXPECT_EQ(state(32969), (std::pair<bool, bool>{true, false}));
    frame->OnCommand(32970);
    EXPECT_EQ(View(w).Record()->display_mode, 1);
    app->busy = 1;
    EXPECT_FALSE(state(32970).first);
    app->busy = 0;
    active = nullptr;
    EXPECT_FALSE(state(32970).first);
    // The disassembly modes need a disassembly pane.
    EXPECT_FALSE(state(32855).first);
}

TEST_F(CoreItems, SymbolsSortedByNameOrAddressAndTheMenuOffersTheOther) {
    Window &w = Open(WT_LLSyms);
    // The menu text names the order the command would switch to, not the one in force, so it reads
    // "by Name" while sort_symbols_by_name is 0.
    auto text = [&] {
        gui::CmdUI c{32967};
        frame->OnUpdate(c);
        return c.text;
    };
    EXPECT_EQ(text(), "S&ort Symbols by Name");
    frame->OnCommand(32967);
    EXPECT_EQ(frame->sort_symbols_by_name, 1);
    EXPECT_EQ(app->settings.kinds[WT_LLSyms].text, "1");
    EXPECT_EQ(text(), "S&ort Symbols by Address");
    EXPECT_FALSE(View(w).lines.empty());
    frame->OnCommand(32967);
    EXPECT_EQ(frame->sort_symbols_by_name, 0);
    EXPECT_EQ(app->settings.kinds[WT_LLSyms].text, "0");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // No window: nothing changes.
    active = nullptr;
    frame->OnCommand(32967);
    EXPECT_EQ(frame->sort_symbols_by_name, 0);
}

TEST_F(CoreItems, TheChosenFontIsKeptVerbatimAndAMissingOneChangesNothing) {
    Open(WT_Globals);
    std::vector<std::string> applied;
    frame->formats->window.font_exists = [](const gui::FontChoice &f) { return f.face != "Nowhere Sans"; };
    frame->formats->window.apply_font = [&](const gui::FontChoice &f) { applied.push_back(f.face); };
    gui::FontChoice chosen;
    // The fields are filled in so that comparing the whole struct with the settings catches one
    // that gets lost or altered on the way.
    chosen.face = "DejaVu Sans Mono";
    chosen.height = -13;
    chosen.weight = 700;
    chosen.char_set = 1;
    chosen.out_precision = 3;
    chosen.clip_precision = 2;
    chosen.quality = 1;
    chosen.pitch_and_family = 49;
    ui.font_answers.push_back(chosen);
    frame->OnCommand(32812);
    EXPECT_EQ(app->settings.font, chosen);
    EXPECT_EQ(applied, std::vector<std::string>{"DejaVu Sans Mono"});
    // One on and one off: the wait cursor was shown while the font was applied and taken away
    // again.
    EXPECT_EQ(ui.wait_cursor, (std::vector<bool>{true, false}));

    gui::FontChoice missing = chosen;
    missing.face = "Nowhere Sans";
    ui.font_answers.push_back(missing);
    frame->OnCommand(32812);
    EXPECT_EQ(app->settings.font, chosen);
    EXPECT_EQ(applied.size(), 1u);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("Nowhere Sans"), std::string::npos);
    // Cancelled: nothing asked.
    frame->OnCommand(32812);
    EXPECT_EQ(app->settings.font, chosen);
}

TEST_F(CoreItems, EditItemStoresAVariableAndRefusesWhatIsNoValue) {
    Window &w = Open(WT_Globals);
    Select(w, "i");
    w.right.edit_answer = true;
    // The answer is evaluated with the usual precedence, 40 + 6 = 46. The editor itself opens with
    // the shown value, "42".
    w.right.answer = "40 + 2 * 3";
    frame->OnCommand(32854);
    EXPECT_EQ(w.right.edit_text, "42");
    EXPECT_EQ(fake.peek_word(0x9000), 46u);
    EXPECT_EQ(Value(w, "i"), "46");

    // Not a value of the item's type: the layer's message, memory unchanged.
    w.right.answer = "nowhere";
    frame->OnCommand(32854);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
    EXPECT_EQ(fake.peek_word(0x9000), 46u);

    // Escape: no layer call.
    w.right.edit_answer = false;
    front.log.clear();
    frame->OnCommand(32854);
    EXPECT_EQ(fake.peek_word(0x9000), 46u);
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(CoreItems, EditItemOnMemoryStartsFromTheWordAndChecksTheText) {
    // Poked before the window opens. The editor then offers the whole word as 0x and eight digits,
    // and the answer is stored as 0x1234 + 1 = 0x1235.
    fake.poke_word(0x4, 0xabcd);
    Window &w = Open(WT_Memory, 0);
    Select(w, "0x000004");
    w.right.edit_answer = true;
    w.right.answer = "0x1234 + 1";
    frame->OnCommand(32854);
    EXPECT_EQ(w.right.edit_text, "0x0000abcd");
    EXPECT_EQ(fake.peek_word(0x4), 0x1235u);
    // A text that does not evaluate never reaches the layer.
    w.right.answer = "no_such_symbol";
    frame->OnCommand(32854);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(fake.peek_word(0x4), 0x1235u);
}

// The processor of the window is between the two halves of an
// instruction: the warning names it twice and nothing is edited; the
// command is disabled.
TEST_F(CoreItems, AnEditInsideAnInstructionIsRefused) {
    Window &w = Open(WT_Globals);
    // Open leaves processor_index at -1. Processor 0 is set here so that the answer to
    // QEVInfo_Modifiable, faked below, applies to this window: 252 refuses the edit and 0 allows
    // it.
    View(w).Record()->processor_index = 0;
    Select(w, "i");
    w.right.edit_answer = true;
    w.right.answer = "1";
    gui::CmdUI c{32854};
    frame->OnUpdate(c);
    EXPECT_TRUE(c.enabled);
    fake.info[QEVInfo_Modifiable] = zeltest::FakeInfo{252, {}, {}};
    frame->OnUpdate(c);
    EXPECT_FALSE(c.enabled);
    // Called directly because the command is disabled by now. EditItem makes its own check, and
    // edits staying at 0 shows that it warns before any editor opens.
    frame->items->EditItem(View(w));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Warning");
    EXPECT_EQ(ui.boxes[0].text,
              "This item can not be modified while ZEL is not at an instruction boundary.\nPlease step ZEL if you "
              "wish to modify this value");
    EXPECT_EQ(w.right.edits, 0);
    EXPECT_EQ(fake.peek_word(0x9000), 42u);
    // Back at a boundary.
    fake.info[QEVInfo_Modifiable] = zeltest::FakeInfo{0, {}, {}};
    frame->items->EditItem(View(w));
    EXPECT_EQ(fake.peek_word(0x9000), 1u);
}

TEST_F(CoreItems, EditItemOnARegisterEvaluatesTheText) {
    Window &w = Open(WT_CPURegs, 1);  // FIQ: r8 first
    View(w).GoToLine(0);
    w.right.edit_answer = true;
    w.right.answer = "i + 0xF000";
    frame->OnCommand(32854);
    // i is 42, or 0x2A, so the sum is 0xF02A. The register is r8 of mode 0x11, which is FIQ.
    EXPECT_EQ(fake.reg(0x11, 8), 0xF02Au);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // Not an expression: the evaluator's message, the register unchanged.
    w.right.answer = "i +";
    frame->OnCommand(32854);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(fake.reg(0x11, 8), 0xF02Au);
}

// Counts the calls to the window callbacks and keeps a copy of the last page exchanged, so the
// shown name, type and value can be checked without a real window.
struct PropertyWindowLog {
    int created = 0, shown = 0, hidden = 0, destroyed = 0;
    CVarPropertyPage1 last;
};

TEST_F(CoreItems, ThePropertiesWindowFollowsTheVariableAndIsMadeOnce) {
    PropertyWindowLog log;
    PropertyFrameWindow &pw = frame->items->property_window;
    // The callbacks have to be in place before the first Properties command, since that is when
    // create runs. exchange is set inside it because the sheet belongs to the frame passed in.
    pw.create = [&](CPropertyFrame &f) {
        ++log.created;
        f.sheet->exchange = [&](const CVarPropertyPage1 &p) { log.last = p; };
        return true;
    };
    pw.show_no_activate = [&](CPropertyFrame &) { ++log.shown; };
    pw.hide = [&](CPropertyFrame &) { ++log.hidden; };
    pw.destroy = [&](CPropertyFrame &) { ++log.destroyed; };
    Window &w = Open(WT_Globals);
    Select(w, "f");
    frame->OnCommand(32894);
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.shown, 1);
    EXPECT_EQ(log.last.name, "f");
    EXPECT_EQ(log.last.type, "Float");
    EXPECT_EQ(log.last.value, "1.5");

    // The current line moves: the window follows.
    Select(w, "u");
    // Moving the line is followed by an explicit update here. The result is 1 when a properties
    // window was brought up to date and 0, as at the end of the test, when there is none.
    EXPECT_EQ(frame->items->UpdateVariableProperties(), 1);
    EXPECT_EQ(log.last.name, "u");
    EXPECT_EQ(log.last.type, "Unsigned integer");

    // Closed, then Properties again: the same window, shown again.
    frame->items->properties->OnClose();
    frame->OnCommand(32894);
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.shown, 2);

    // A memory window has nothing to show: the window goes.
    Window &m = Open(WT_Memory, 0);
    Select(m, "0x000004");
    frame->OnCommand(32894);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(frame->items->properties, nullptr);
    EXPECT_EQ(frame->items->UpdateVariableProperties(), 0);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

// Immediate evaluation of the selection in an execution window: the text
// trimmed, the layer's "text = value", or its message.
TEST_F(CoreItems, ImmediateEvaluationOfATableOfSelections) {
    Window &w = Open(WT_Globals);
    LineView &v = View(w);
    // The window still holds globals; only the kind in its record is changed, and it is put back
    // at the end of the test.
    v.Record()->kind = WT_Execution;  // what the command looks at
    struct Case {
        const char *selection, *shown, *error;
    };
    // The shown text keeps inner blanks but loses the outer ones. Results take the format of their
    // type: 255 - 5 = 250 is unsigned and prints as 0x000000fa. error is a part of the message to
    // look for, so "" accepts any text and leaves only the caption to check.
    const Case cases[] = {
        {"i", "i = 42\n", nullptr},
        {"  i * 2 + 1 ", "i * 2 + 1 = 85\n", nullptr},
        {"u - 5", "u - 5 = 0x000000fa\n", nullptr},
        {"f", "f = 1.5\n", nullptr},
        {"(i > 40) && (u == 255)", "(i > 40) && (u == 255) = 1\n", nullptr},
        {"nowhere", nullptr, "ExprNotFound"},
        {"i +", nullptr, ""},
    };
    for (const Case &c : cases) {
        front.log.clear();
        ui.boxes.clear();
        v.selected_text = c.selection;
        v.selection_anchor = 0;
        v.selection_end = int(std::strlen(c.selection));
        gui::CmdUI cmd{32858};
        frame->OnUpdate(cmd);
        EXPECT_TRUE(cmd.enabled);
        frame->OnCommand(32858);
        ASSERT_EQ(ui.boxes.size(), 1u) << c.selection;
        if (c.shown) {
            EXPECT_EQ(ui.boxes[0].caption, "Expression Value");
            EXPECT_EQ(ui.boxes[0].text, c.shown);
        } else {
            EXPECT_EQ(ui.boxes[0].caption, "Debugger Error") << c.selection;
            EXPECT_NE(ui.boxes[0].text.find(c.error), std::string::npos) << ui.boxes[0].text;
        }
    }
    // No selection: disabled. A source window as a single view: nothing.
    v.selection_end = v.selection_anchor;
    gui::CmdUI cmd{32858};
    frame->OnUpdate(cmd);
    EXPECT_FALSE(cmd.enabled);
    v.Record()->kind = WT_Globals;
}

TEST_F(CoreItems, EvaluationWithNoProcessIsTheLayersMessage) {
    Window &w = Open(WT_Globals);
    LineView &v = View(w);
    v.Record()->kind = WT_Execution;
    v.selected_text = "i";
    v.selection_end = 1;
    // The layer is shut down with the window still open, so the evaluation has to come back as an
    // error message. The windows are then cleared here, ahead of TearDown.
    Vnt_Finalise(1);
    frame->OnCommand(32858);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("NotRestarted"), std::string::npos) << ui.boxes[0].text;
    windows.clear();
}

TEST_F(CoreItems, TheProcessorContextCommandsAndTheirChecks) {
    std::vector<int> activated;
    int bars = 0;
    frame->window.activate_execution_window = [&](int p) { activated.push_back(p); };
    frame->window.bars_changed = [&] { ++bars; };
    // Expects the command to be enabled as well, so each use checks both states.
    auto checked = [&](int id) {
        gui::CmdUI c{id};
        frame->OnUpdate(c);
        EXPECT_TRUE(c.enabled) << id;
        return c.checked;
    };
    EXPECT_TRUE(checked(32914));
    EXPECT_FALSE(checked(32915));
    app->ossia_present = true;
    frame->ShowOssiaTools();
    // The box switches without activating a window; the menu does both.
    frame->context_selection = 1;
    frame->OnCommand(32916);
    EXPECT_EQ(frame->processor_context, 1);
    EXPECT_TRUE(activated.empty());
    EXPECT_TRUE(checked(32915));
    frame->OnCommand(32914);
    EXPECT_EQ(activated, std::vector<int>{0});
    EXPECT_EQ(frame->processor_context, 0);
    frame->OnCommand(32915);
    EXPECT_EQ(activated, (std::vector<int>{0, 1}));
    EXPECT_TRUE(checked(32915));

    // Mini Toolbar acts on the box's selection only.
    frame->context_selection = 0;
    const bool ossia_shown = frame->mini_visible[1];
    const bool zel_shown = frame->mini_visible[0];
    frame->OnCommand(32941);
    EXPECT_EQ(frame->mini_visible[0], !zel_shown);
    EXPECT_EQ(frame->mini_visible[1], ossia_shown);
    EXPECT_EQ(checked(32941), !zel_shown);
    // No selection: nothing happens.
    frame->context_selection = -1;
    const int context = frame->processor_context;
    frame->OnCommand(32916);
    frame->OnCommand(32941);
    EXPECT_EQ(frame->processor_context, context);
    EXPECT_EQ(frame->mini_visible[0], !zel_shown);
}

}  // namespace
}  // namespace zel::ruk::test
