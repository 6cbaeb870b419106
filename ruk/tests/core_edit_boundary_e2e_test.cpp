// Edit item and the disassembly modes on the simulator with Zel code and
// Quill code made by zelasm and zellink: a register is edited on Zel code
// and on Quill code at an instruction boundary, and refused between the two
// halves of a Quill branch with link, where the simulator answers that it
// is inside an instruction; a disassembly shown as Quill, Zel or mixed
// keeps its current instruction.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/breakpoints.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "ruk/core/display_formats.h"
#include "ruk/core/item_commands.h"
#include "ruk/layer/vnt.h"
#include "ruk/tests/layer_fixture.h"
#include "ruk/tests/line_view_fixture.h"

namespace zel::ruk::test {
namespace {

namespace fs = std::filesystem;

// Sets up a stack and enters the Quill routine through BX with done as the place to return to. The
// routine loops for good, so a run started with Go ends at a breakpoint and not by itself. Labels
// have to stand in the first column.
const char *const kMain = R"(        AREA    code, CODE, READONLY
        EXPORT  main
        IMPORT  qstart
        ENTRY
main    LDR     sp, =0x40000
        MOV     r1, #0
        LDR     r2, =qstart
        MOV     lr, pc
        BX      r2
done    B       done
        LTORG
        END
)";

// The tests count on these offsets from qstart: MOV at 0, the two halves of BL at 2 and 4, back at
// 6 and leaf at 8. An instruction added before leaf would move the breakpoints off their places.
const char *const kQuill = R"(        AREA    |quill|, CODE, READONLY
        EXPORT  qstart
        CODE16
qstart  MOV     r1, #1
        BL      leaf
back    B       back
leaf    MOV     r1, #7
        B       leaf
        END
)";

// Plays the user at the edit field: it hands back the prepared answer and accepts it at once. The
// count shows whether a field was opened, which tells a refusal before the edit from an edit
// without effect.
struct EditHost : FakeHost {
    std::string answer;
    int edits = 0;
    bool EditInPlace(int, int, int, int, std::string &text) override {
        ++edits;
        text = answer;
        return true;
    }
};

// Runs the window layer on the simulator and puts a two-pane registers window on top, with the
// names on the left and the values on the right. Register and Edit find a name in the left pane
// and use the same line number in the right one, so both panes must be filled alike. Pc and StepTo
// build on Register, and so read the program counter as the window shows it.
class EditBoundary : public ::testing::Test {
  protected:
    zeltest::Linker linker;
    zeltest::CaptureHost host;
    zeltest::RecordingFrontEnd front;
    toolconf_table *config = nullptr;
    VntInitParams params;
    void *lib = nullptr;
    fs::path profile = fs::path(::testing::TempDir()) / ("ruk_boundary_" + std::to_string(::getpid()));
    gui::ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    std::unique_ptr<CMainFrame> frame;
    LineViewEnv env;
    std::unique_ptr<CStaticDoc> doc;
    std::unique_ptr<CMDIHelpWnd> regs;
    // Declared after regs and so destroyed before it, while its panes hold pointers to them.
    // TearDown therefore resets regs explicitly first.
    EditHost left, right;

    // An assertion that fails here skips the test body but not TearDown, which has to cope with
    // whatever was set up so far.
    void SetUp() override {
        zeltest::load_layer_catalogues();
        linker.SetUp();
        linker.write("main.s", kMain);
        linker.write("quill.s", kQuill);
        auto a = linker.run("zelasm", {"-g", "-dwarf2", "-nowarn", "main.s", "main.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        // Without debug information, unlike main.s; the tests reach the Quill code through its low
        // symbol instead.
        a = linker.run("zelasm", {"-nowarn", "quill.s", "quill.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        auto l = linker.link({"-elf", "-o", "image", "main.o", "quill.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        lib = dl_load(ZEL_BIN_DIR "/zelulate.so");
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        config = toolconf_new(-1);
        // Has to be in the table before Vnt_Initialise is given it below.
        toolconf_replace_string(config, "BYTESEX", "L");
        params.config = config;
        params.vector = get();
        Vnt_SetFrontEnd(&front);
        ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0);
        ASSERT_EQ(Vnt_AddPath(linker.dir.c_str()), 0);
        ASSERT_EQ(Vnt_LoadFileExt((linker.dir / "image").c_str(), 0, 0), 0) << zeltest::last_error_text();

        app = std::make_unique<CVantorApp>(ui, profile.string(), (profile / "RUK").string());
        // Marked by hand, since the layer was started above and not by the application's own
        // start-up.
        app->layer_started = true;
        frame = std::make_unique<CMainFrame>(*app);
        frame->processor_context = 0;
        // Looks regs up when asked, so the window may be made later, and a test can put another
        // window in its place.
        frame->active_window = [this] { return regs.get(); };
        env.app = app.get();
        env.frame = frame.get();
        env.ui = &ui;
        env.calls.report_error = [this](int code, const std::string &caption) {
            app->front_end.ReportWindowLayerError(code, caption);
        };
        // The current mode's registers, of the Zel processor.
        VntWindow *record = app->front_end.AllocWindowRecord(WT_CPURegs, 6, 2250, 38400);
        // Set before the layer makes the window from the record, so that it is this processor's
        // registers that are shown.
        record->processor_index = 0;
        ASSERT_EQ(Vnt_NewWindow(record), 0) << zeltest::last_error_text();
        doc = std::make_unique<CStaticDoc>();
        regs = std::make_unique<CMDIHelpWnd>(env, *doc, true);
        left.height = right.height = 800;  // every register in sight
        regs->left()->host = &left;
        regs->right()->host = &right;
        for (LineView *v : {regs->left(), regs->right()}) {
            v->SetFontMetrics(8, 16);
            v->OnInitialUpdate();
        }
        // Ties pane and record together in both directions: the pane finds its text through the
        // record, and the layer finds the pane through the owner.
        regs->right()->holder.record = record;
        record->owner = &regs->right()->holder;
    }

    // Takes things down against the order of SetUp. The window goes while its record and the layer
    // still exist, the frame before the application it refers to, and the table and the driver
    // library after the layer that was given both. The single-instance states are reset so that
    // the next test can initialise again.
    void TearDown() override {
        regs.reset();
        Vnt_Finalise(1);
        Vnt_ResetSingleInstanceState();
        Dbg_ResetSingleInstanceState();
        frame.reset();
        app.reset();
        // Still null when SetUp stopped before making it; the same goes for lib.
        if (config) toolconf_free(config);
        if (lib) dl_free(lib);
        linker.TearDown();
        fs::remove_all(profile);
    }

    uint32_t Symbol(const char *name) {
        uint32_t address = 0;
        int kind = 0;
        EXPECT_NE(Dbg_FindLowSymbol(Vnt_ToolboxState(), Dbg_CurrentImage(Vnt_ToolboxState()), name, &kind, &address),
                  nullptr)
            << name;
        // Clears bit 0, which an address of Quill code may carry, so that sums such as quill + 4
        // name real instruction addresses. An unknown name fails the test and gives 0.
        return address & ~1u;
    }
    // The value a register's line shows.
    std::string Register(const std::string &name) {
        LineView &v = *regs->right();
        // Filled anew, because the registers may have changed since the last look.
        v.Refill();
        for (size_t i = 0; i < regs->left()->lines.size() && i < v.lines.size(); ++i)
            if (regs->left()->lines[i] == name) return v.lines[i];
        // Not found: the names that are there go into the message. The "0" returned keeps Pc's
        // conversion from throwing.
        std::string all;
        for (const std::string &n : regs->left()->lines) all += n + " ";
        ADD_FAILURE() << "no register " << name << " among " << all;
        return "0";
    }
    // Puts the cursor on the register's line and edits it with text as the user's answer. The
    // result is whether the menu command was enabled, not whether the value changed.
    bool Edit(const std::string &name, const std::string &text) {
        LineView &v = *regs->right();
        v.Refill();
        for (size_t i = 0; i < regs->left()->lines.size(); ++i)
            if (regs->left()->lines[i] == name) {
                v.GoToLine(int(i));
                gui::CmdUI c{32854};
                frame->OnUpdate(c);
                right.answer = text;
                // Called even when the command is disabled, so that the refusal inside EditItem is
                // exercised as well as the greyed menu.
                frame->items->EditItem(v);
                return c.enabled;
            }
        ADD_FAILURE() << "no register " << name;
        return false;
    }
    // Base 16 accepts the 0x that the window shows in front.
    uint32_t Pc() { return uint32_t(std::stoul(Register("pc"), nullptr, 16)); }
    void StepTo(uint32_t address) {
        // Twelve steps leave room: five instructions of main lead to qstart, and a sixth step
        // reaches its branch. The limit keeps a program that went astray from stepping on for
        // ever.
        for (int i = 0; i < 12 && Pc() != address; ++i) {
            int32_t state = -1;
            // A failed assertion leaves StepTo alone, not the test that called it.
            ASSERT_EQ(Vnt_Execute(0, VntExec_StepIn, &state), 0) << zeltest::last_error_text();
        }
        ASSERT_EQ(Pc(), address);
    }
};

TEST_F(EditBoundary, RegistersAreEditedAtBoundariesOnlyOnZelAndQuillCode) {
    // Zel code.
    EXPECT_TRUE(Edit("r4", "0x44"));
    // Typed as 0x44, shown again with eight digits: the value went to the simulator and came back
    // by the refill.
    EXPECT_EQ(Register("r4"), "0x00000044");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();

    // Quill code, at the branch with link: a boundary still.
    const uint32_t quill = Symbol("qstart");
    StepTo(quill + 2);
    EXPECT_TRUE(Edit("r4", "0x45"));
    EXPECT_EQ(Register("r4"), "0x00000045");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();

    // Its first half done: inside the instruction. (A step takes the pair
    // at once; a breakpoint on the second half stops between them.)
    BreakPosition second{BreakPos_Address, quill + 4, {}};
    ASSERT_EQ(Dbg_SetBreakPoint16(Vnt_ToolboxState(), &second, 1, nullptr, nullptr, 0), 0);
    int32_t state = -1;
    ASSERT_EQ(Vnt_Execute(0, VntExec_Go, &state), 0) << zeltest::last_error_text();
    ASSERT_EQ(Pc(), quill + 4);
    // Taken before the refused edit, to show that no edit field opens for it.
    const int edits = right.edits;
    EXPECT_FALSE(Edit("r4", "0x46"));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Warning");
    EXPECT_EQ(ui.boxes[0].text,
              "This item can not be modified while ZEL is not at an instruction boundary.\nPlease step ZEL if you "
              "wish to modify this value");
    EXPECT_EQ(right.edits, edits);
    // Unchanged from the edit at the branch, not the 0x46 of the refused one.
    EXPECT_EQ(Register("r4"), "0x00000045");

    // The second half done: in the called routine, at a boundary.
    ASSERT_EQ(Dbg_DeleteBreakPoint(Vnt_ToolboxState(), &second), 0);
    BreakPosition leaf{BreakPos_Address, quill + 8, {}};
    ASSERT_EQ(Dbg_SetBreakPoint16(Vnt_ToolboxState(), &leaf, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(Vnt_Execute(0, VntExec_Go, &state), 0) << zeltest::last_error_text();
    EXPECT_EQ(Pc(), quill + 8);
    EXPECT_TRUE(Edit("r4", "0x47"));
    EXPECT_EQ(Register("r4"), "0x00000047");
    // Still the box of the refusal; this edit added none.
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(EditBoundary, DisassemblyModesKeepTheCurrentInstruction) {
    VntWindow *record = app->front_end.AllocWindowRecord(WT_Disass, int32_t(Symbol("qstart")), 2250, 38400);
    ASSERT_EQ(Vnt_NewWindow(record), 0) << zeltest::last_error_text();
    CStaticDoc disass_doc;
    auto disass = std::make_unique<CMDIHelpWnd>(env, disass_doc, true);
    EditHost l, r;
    disass->left()->host = &l;
    disass->right()->host = &r;
    for (LineView *v : {disass->left(), disass->right()}) {
        v->SetFontMetrics(8, 16);
        v->OnInitialUpdate();
    }
    LineView &pane = *disass->right();
    pane.holder.record = record;
    record->owner = &pane.holder;
    pane.Refill();
    frame->active_window = [&] { return disass.get(); };
    auto state = [&](int id) {
        gui::CmdUI c{id};
        frame->OnUpdate(c);
        return std::pair<bool, bool>{c.enabled, c.checked};
    };
    // A new disassembly starts in the first mode, enabled and checked before a command was given.
    EXPECT_EQ(state(32855), (std::pair<bool, bool>{true, true}));
    auto address_of_current = [&] {
        uint32_t address = 0;
        EXPECT_EQ(Vnt_AsmLineToAddr(record, pane.current_line + pane.Holder().page_base + 1, &address), 0);
        return address;
    };
    pane.GoToLine(3);
    const uint32_t current = address_of_current();
    // Goes through modes 2, 1 and 0. The window starts in mode 0, so in this order no round asks
    // for the mode it is in already.
    for (int id : {32857, 32856, 32855}) {
        frame->OnCommand(id);
        EXPECT_EQ(pane.disassembly_mode, id - 32855);
        EXPECT_EQ(state(id), (std::pair<bool, bool>{true, true})) << id;
        // Compares addresses and not line numbers, because the same instruction can land on
        // another line when the mode changes.
        EXPECT_EQ(address_of_current(), current) << id;
    }
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // Not a disassembly: the modes are disabled.
    frame->active_window = [this] { return regs.get(); };
    EXPECT_FALSE(state(32856).first);
    // Closed by hand because l and r, declared after it, would otherwise be destroyed while its
    // panes still point at them.
    disass.reset();
}

// Show Local Variables and Show Source on a backtrace's frame; Show
// Execution Context refreshes the execution window of the context.
TEST_F(EditBoundary, TheItemsOfABacktraceAndTheExecutionContext) {
    const uint32_t quill = Symbol("qstart");
    StepTo(quill);
    std::vector<std::pair<int, std::string>> opened;
    // Stands in for the real opening of a window: it notes the kind and title, then takes the
    // layer through making and closing one, so that content the layer cannot open fails here too.
    app->front_end.seams.open_debug_window = [&](int kind, const std::string &title, bool, int32_t argument,
                                                 VntContent *content) {
        opened.push_back({kind, title});
        // Opened and closed again, as a window that shows it would.
        VntWindow *r = app->front_end.AllocWindowRecord(WindowType(kind), argument, 2250, 38400);
        // The content is handed over before Vnt_NewWindow, which needs it to make the window.
        r->content = content;
        r->title = title;
        EXPECT_EQ(Vnt_NewWindow(r), 0) << zeltest::last_error_text();
        Vnt_CloseWindow(r);
        RukFrontEnd::FreeWindowRecord(r);
    };
    // Makes a backtrace window in one or two panes, ties it to its record as SetUp does for the
    // registers, and leaves the first frame current, which is what the commands act on.
    auto open = [&](bool two_pane, std::unique_ptr<CStaticDoc> &d, EditHost &a, EditHost &b) {
        VntWindow *record = app->front_end.AllocWindowRecord(WT_Backtrace, 0, 2250, 38400);
        EXPECT_EQ(Vnt_NewWindow(record), 0) << zeltest::last_error_text();
        d = std::make_unique<CStaticDoc>();
        auto f = std::make_unique<CMDIHelpWnd>(env, *d, two_pane);
        LineView &content = *f->GetContentView();
        // The views that the chosen form does not have are null and skipped. In the single form
        // the one view gets host b.
        for (LineView *v : {f->left(), f->right(), f->single()})
            if (v) {
                v->host = v == f->left() ? &a : &b;
                v->SetFontMetrics(8, 16);
                v->OnInitialUpdate();
            }
        content.holder.record = record;
        record->owner = &content.holder;
        content.Refill();
        content.GoToLine(0);
        return f;
    };
    // The documents and hosts are declared before the windows that use them, so they outlive them.
    std::unique_ptr<CStaticDoc> single_doc, pair_doc;
    EditHost a, b, c, d;
    auto single = open(false, single_doc, a, b);
    auto pair = open(true, pair_doc, c, d);
    auto enabled = [&](int id) {
        gui::CmdUI cmd{id};
        frame->OnUpdate(cmd);
        return cmd.enabled;
    };
    frame->active_window = [&] { return single.get(); };
    ASSERT_TRUE(enabled(32778));
    frame->OnCommand(32778);
    ASSERT_EQ(opened.size(), 1u) << ui.last_box();
    EXPECT_EQ(opened[0].first, WT_Locals);
    frame->OnCommand(32837);
    EXPECT_EQ(opened.size(), 2u) << ui.last_box();
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();

    // In two panes the locals are not offered, and asked for do nothing.
    frame->active_window = [&] { return pair.get(); };
    EXPECT_FALSE(enabled(32778));
    // Called past the disabled menu command, to show that the function itself does nothing in this
    // form.
    frame->items->ShowLocalVariables();
    EXPECT_EQ(opened.size(), 2u);

    // The execution window of the context (here the registers' record
    // stands for it): refreshed through the window hook.
    ui.wait_cursor.clear();
    frame->OnCommand(32852);
    // Without an execution window there is nothing to refresh, so the wait cursor does not appear.
    EXPECT_TRUE(ui.wait_cursor.empty());
    app->execution_view = regs->right();
    frame->OnCommand(32852);
    // On once and off once: one refresh took place and the cursor was put back.
    EXPECT_EQ(ui.wait_cursor, (std::vector<bool>{true, false}));
    // Cleared because TearDown destroys the registers window it points to.
    app->execution_view = nullptr;
    single.reset();
    pair.reset();
}

}  // namespace
}  // namespace zel::ruk::test
