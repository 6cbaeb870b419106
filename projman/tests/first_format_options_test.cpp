// A first-format project's tool options: the option strings built from the
// document, the option dialogs taking the document's values and giving
// them back, and the build operations that no command reaches.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "projman/core/first_format_dialogs.h"
#include "projman/core/first_format_view.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;
using gui::DialogModel;
using gui::IDCANCEL;
using gui::IDOK;

namespace {

// Checks the way from a first-format document to its tools: tests set the document's members and
// compare the option strings and argument lists that the view builds from them. Further tests send
// the document a dialog command, play the user and look at the same members and strings again.
// Scripts for the dialogs wait in ui.dialog_scripts and are used in order, so they are queued
// before the command. The rest covers the view's build operations, with real files whose times are
// set by hand, and a view that records commands instead of running them.
class FirstFormatOptions : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        // Start has to come before the template is taken from app, and the view is made last, when
        // the document has its template and path.
        Start();
        doc.tmpl = app->Template(6);
        doc.path = files + "demo.kiv";
        view = std::make_unique<CProjectView>(doc);
    }
    void TearDown() override {
        // The view works on the document, so it goes before the fixture clears up what both of
        // them use.
        view.reset();
        TavTest::TearDown();
    }
    // Declared before the view, so that it is destroyed after it.
    CProjectDoc doc;
    std::unique_ptr<CProjectView> view;
};

}  // namespace

TEST_F(FirstFormatOptions, CompilerOptionsFromTheDocument) {
    struct Case {
        // Each set bit adds one letter, lowest bit first: c p z f i after -e, a d f n v p after -W
        // from bit 1 on, and h a y f w p v m after -f. So errors 0x5, bits 0 and 2, give -ecz, and
        // features 0x81 give -fhm. Bit 0 of the warnings leaves a bare -W whatever else is set.
        uint32_t errors, warnings, features;
        // Only with default_opt at 0 does opt count: 1 gives -Ospace, and the other values tried,
        // 0 and 2, give -Otime.
        int pcc, strict, debug, little, default_opt, opt;
        std::string extra;
        // -g needs both this argument and the document's debug flag; either one alone leaves it
        // out.
        bool with_debug;
        std::string want;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 1, 1, 0, "", true, "-c  -li "},
        {0, 0, 0, 0, 0, 1, 1, 1, 0, "", false, "-c  -li "},
        {0x1f, 0, 0, 0, 0, 0, 0, 1, 0, "", false, "-c  -ecpzfi -bi "},
        {0x5, 0, 0, 0, 0, 0, 1, 1, 0, "", false, "-c  -ecz -li "},
        {0, 0x3, 0, 0, 0, 0, 1, 1, 0, "", false, "-c  -W -li "},  // bit 0: every warning off
        {0, 0x7e, 0, 0, 0, 0, 1, 1, 0, "", false, "-c  -Wadfnvp -li "},
        {0, 0x42, 0, 0, 0, 0, 1, 1, 0, "", false, "-c  -Wap -li "},
        {0, 0, 0xff, 0, 0, 0, 1, 1, 0, "", false, "-c  -fhayfwpvm -li "},
        {0, 0, 0x81, 0, 0, 0, 1, 1, 0, "", false, "-c  -fhm -li "},
        {0, 0, 0, 1, 1, 1, 1, 1, 0, "", true, "-c  -pcc -strict -g -li "},
        {0, 0, 0, 0, 0, 1, 1, 0, 1, "", false, "-c  -li -Ospace "},
        {0, 0, 0, 0, 0, 1, 1, 0, 2, "", false, "-c  -li -Otime "},
        {0, 0, 0, 0, 0, 1, 1, 0, 0, "", false, "-c  -li -Otime "},
        {0, 0, 0, 0, 0, 1, 0, 1, 0, "-DX=\"a b -I inc", true, "-c  -g -bi -DX=\"a b -I inc"},
    };
    // All rows share one document, so each row sets every member it depends on. A member left out
    // here would carry its value over from the row before.
    for (const Case &c : cases) {
        doc.m_nErrorFlags = c.errors;
        doc.m_nWarningFlags = c.warnings;
        doc.m_nFeatureFlags = c.features;
        doc.m_bPcc = c.pcc;
        doc.m_bStrict = c.strict;
        doc.m_bDebug = c.debug;
        doc.m_bLittleEndian = c.little;
        doc.m_bDefaultOptimisation = c.default_opt;
        doc.m_nOptimisation = c.opt;
        doc.m_strCompilerExtra = c.extra;
        EXPECT_EQ(view->BuildCompilerOptions(c.with_debug), c.want);
    }
    // The document asks its window, with the debug switch.
    EXPECT_EQ(doc.GetCompilerOptions(), "-c  -g -bi -DX=\"a b -I inc");
    // The extra options go in whole, whatever their length, and the open quote in the last row
    // shows that they are not parsed either. The -bi is left from that row.
    std::string huge(100000, 'x');
    doc.m_strCompilerExtra = huge;
    EXPECT_EQ(view->BuildCompilerOptions(false), "-c  -bi " + huge);
}

TEST_F(FirstFormatOptions, AssemblerOptionsFromTheDocument) {
    struct Case {
        // Processor 0 names CRAKE, 1 names EIDER and 2 leaves the -CPU option out. A number
        // outside these, such as 7, falls back to CRAKE.
        int no_cache, no_esc, no_warn, debug, little, processor;
        std::string extra, want;
    } cases[] = {
        {0, 0, 0, 0, 1, 0, "", " -LI -CPU CRAKE "},
        {1, 1, 1, 1, 0, 1, "-PD \"X SETL {TRUE}\"", " -NOC -NOE -NOW -g -BI -CPU EIDER -PD \"X SETL {TRUE}\""},
        {0, 0, 0, 1, 1, 2, "", " -g -LI "},
        {0, 0, 0, 0, 1, 7, "", " -LI -CPU CRAKE "},
    };
    for (const Case &c : cases) {
        doc.m_bNoCache = c.no_cache;
        doc.m_bNoEscapes = c.no_esc;
        doc.m_bNoWarnings = c.no_warn;
        doc.m_bDebug = c.debug;
        doc.m_bLittleEndian = c.little;
        doc.m_nProcessor = c.processor;
        doc.m_strAssemblerExtra = c.extra;
        EXPECT_EQ(view->BuildAssemblerOptions(), c.want);
    }
    // The document still holds the last row's values, so its own call must give that row's string.
    EXPECT_EQ(doc.GetAssemblerOptions(), " -LI -CPU CRAKE ");
}

TEST_F(FirstFormatOptions, LinkerOptionsAndArguments) {
    struct Case {
        std::string type, primary, secondary;
        // Only the scatter type looks for a .des file here. The first match in list order wins, so
        // Lay\Mem.DES is taken before b.des, and its name is put in lower case. With no match the
        // -scatter option is simply absent.
        std::vector<std::string> files;
        // Stage 1 takes the primary link options and stage 2 the secondary ones; the parts in
        // front of them are the same.
        int stage;
        std::string want;
        // The list is not just the string split at blanks. When the user's options already hold
        // -output, the string drops both defaults, but the list drops only -output and keeps -info
        // totals. The generic type adds no default to either.
        std::vector<std::string> arguments;
    } cases[] = {
        {"ZEL Image Format", "-first", "", {}, 1, " -output DEMO -info totals  -first",
         {"-output", "DEMO", "-info", "totals", "-first"}},
        {"ZEL Image Format", "-map -output x.kex", "", {}, 1, " -map -output x.kex",
         {"-info", "totals", "-map", "-output", "x.kex"}},
        {"Scatter Load Image", "", "", {"main.c"}, 1, " -output DEMO -info totals  ",
         {"-output", "DEMO", "-info", "totals"}},
        {"Scatter Load Image", "", "", {"main.c", "Lay\\Mem.DES", "b.des"}, 1,
         " -scatter lay\\mem.des -output DEMO -info totals  ",
         {"-scatter", "lay\\mem.des", "-output", "DEMO", "-info", "totals"}},
        {"Generic - no link options", "  a   b ", "", {}, 1, "   a   b ", {"a", "b"}},
        {"ZEL Image Format", "-first", "-second", {}, 2, " -output DEMO -info totals  -second",
         {"-output", "DEMO", "-info", "totals", "-second"}},
    };
    for (const Case &c : cases) {
        doc.m_strProjectType = c.type;
        doc.m_strLinkOptions = c.primary;
        doc.m_strSecondLinkOptions = c.secondary;
        doc.m_FileList = c.files;
        EXPECT_EQ(view->BuildLinkerOptions(c.stage), c.want) << c.type << c.primary;
        std::vector<std::string> args;
        view->BuildLinkerArguments(args, c.stage);
        EXPECT_EQ(args, c.arguments) << c.type << c.primary;
    }
    // The extension is matched without regard to case and the name comes back in lower case. An
    // empty string means that no file has it.
    doc.m_FileList = {"a.c", "SUB\\X.Des"};
    EXPECT_EQ(view->FindProjectFileByExtension(".des"), "sub\\x.des");
    EXPECT_EQ(view->FindProjectFileByExtension(".map"), "");
}

// Macro names match in any case, and a longer name is taken before a shorter one that begins it:
// $TARGET_FULL must not become the value of $TARGET followed by _FULL. The target's name comes out
// in upper case, while the project's keeps its own. Directories come without a closing slash, so
// $TARGETDIR/x has just one.
TEST_F(FirstFormatOptions, ProjectMacros) {
    doc.path = "/w/proj/Demo.kiv";
    doc.m_strTargetName = "out.kex";
    struct Case {
        std::string in, want;
    } cases[] = {
        {"no macros", "no macros"},
        {"$PROJECT_FULL", "/w/proj/Demo.kiv"},
        {"$project", "Demo.kiv"},
        {"$(TargetDir)", "(TargetDir)"},  // the "$" before anything else goes
        {"$TARGETDIR/x", "/w/proj/x"},
        {"$TARGET_FULL", "/w/proj/OUT.KEX"},
        {"$TARGET", "OUT.KEX"},
        {"cd $PROJPATH && ls $target", "cd /w/proj && ls OUT.KEX"},
        {"cost $5 $", "cost 5 "},
    };
    for (const Case &c : cases) EXPECT_EQ(view->ExpandProjectMacros(c.in), c.want) << c.in;
}

// --- the dialogs and the document --------------------------------------------------------

// Each row: the document's values, what the user does in the dialog, and
// the option string the document then builds.
TEST_F(FirstFormatOptions, CompilerDialogRoundTrip) {
    // A sub-dialog runs inside its button's press, with the next script.
    auto press_then_ok = [](int button) {
        // The button is captured by value, because the script runs long after this call has
        // returned.
        return [button](DialogModel &m) {
            m.press(button);
            // The press above returns once the sub-dialog has ended, so this OK already carries
            // the flags it handed back.
            m.press(IDOK);
        };
    };
    struct Case {
        std::function<void(CProjectDoc &)> before;
        std::vector<std::function<void(DialogModel &)>> steps;  // the dialog, then its sub-dialogs
        std::string want;
        // OK alone does not mark the document as modified; a value has to differ. The first row
        // presses OK on unchanged values and expects false.
        bool modified;
    } cases[] = {
        {[](CProjectDoc &) {}, {gui::press(IDOK)}, "-c  -g -li ", false},
        {[](CProjectDoc &) {}, {gui::press(IDCANCEL)}, "-c  -g -li ", false},
        {[](CProjectDoc &) {},
         {[](DialogModel &m) {
             m.toggle(CCompilerOptionsDlg::IDC_STRICT);
             m.toggle(CCompilerOptionsDlg::IDC_PCC);
             // The size button both turns the default off and selects optimisation 1, the pair
             // that gives -Ospace.
             m.toggle(CCompilerOptionsDlg::IDC_OPT_SPACE);
             m.edit(CCompilerOptionsDlg::IDC_OTHER, "-I \"my inc");
             m.press(IDOK);
         }},
         "-c  -pcc -strict -g -li -Ospace -I \"my inc",
         true},
        {[](CProjectDoc &d) {
             d.m_bDefaultOptimisation = 0;
             d.m_nOptimisation = 2;
             d.m_bPcc = 1;
         },
         {[](DialogModel &m) {
             // Choosing the default drops the -Otime that the stored value 2 would give, and the
             // ANSI button below takes back -pcc.
             m.toggle(CCompilerOptionsDlg::IDC_OPT_DEFAULT);
             m.toggle(CCompilerOptionsDlg::IDC_ANSI);
             m.press(IDOK);
         }},
         "-c  -g -li ",
         true},
        // Errors: bit 0x1 clear, the others kept while their boxes stay.
        {[](CProjectDoc &d) { d.m_nErrorFlags = 0x1e; },
         {press_then_ok(CCompilerOptionsDlg::IDC_ERRORS),
          [](DialogModel &m) {
              EXPECT_EQ(m.id(), CCompilerErrorsDlg::IDD);
              EXPECT_EQ(m.check(1023), 0);
              EXPECT_EQ(m.check(1045), 1);
              // 0x1e less bit 0x10 is 0x0e, which leaves the letters p, z and f.
              m.toggle(1025);  // -ei off
              m.press(IDOK);
          }},
         "-c  -epzf -g -li ",
         true},
        // Warnings: Disable All greys the six; the set is 1 plus the boxes
        // that stay checked.
        {[](CProjectDoc &d) { d.m_nWarningFlags = 0x06; },
         {[](DialogModel &m) {
              m.press(CCompilerOptionsDlg::IDC_WARNINGS);
              // 0x06 with bit 0 added. The greyed boxes keep their checks, so the six separate
              // choices are not lost while everything is disabled, although the option string
              // shows only -W.
              EXPECT_EQ(static_cast<CCompilerOptionsDlg &>(m).m_nWarningFlags, 0x7u);
              m.press(IDOK);
          },
          [](DialogModel &m) {
              EXPECT_TRUE(m.control(1050)->enabled);
              m.toggle(CCompilerWarningsDlg::IDC_DISABLE_ALL);
              for (int id = 1050; id <= 1055; ++id) EXPECT_FALSE(m.control(id)->enabled) << id;
              m.press(IDOK);
          }},
         "-c  -W -g -li ",
         true},
        // A sub-dialog left with Cancel changes nothing.
        {[](CProjectDoc &d) { d.m_nFeatureFlags = 0x81; },
         {press_then_ok(CCompilerOptionsDlg::IDC_FEATURES),
          [](DialogModel &m) {
              // This would take the h out of -fhm if Cancel let it through. The outer dialog still
              // ends with OK, finds no difference and leaves the document unmodified.
              m.toggle(1001);
              m.press(IDCANCEL);
          }},
         "-c  -fhm -g -li ",
         false},
        {[](CProjectDoc &d) { d.m_nFeatureFlags = 0x81; },
         {press_then_ok(CCompilerOptionsDlg::IDC_FEATURES),
          [](DialogModel &m) {
              EXPECT_EQ(m.check(1001), 1);
              EXPECT_EQ(m.check(1038), 0);
              // From 0x81 the h goes, and the two boxes below add a and w. The letters follow the
              // order of the bits and not of the clicks, which gives -fawm.
              m.toggle(1001);
              m.toggle(1038);
              m.toggle(1049);
              m.press(IDOK);
          }},
         "-c  -fawm -g -li ",
         true},
    };
    for (const Case &c : cases) {
        // A new document for each row starts unmodified and with initial values, so no row depends
        // on another.
        CProjectDoc d;
        d.tmpl = app->Template(6);
        d.path = files + "x.kiv";
        CProjectView v(d);
        // This writes the members directly and does not mark the document, so the modified flag
        // checked below speaks for the dialogs alone.
        c.before(d);
        // A sub-dialog's script runs inside the dialog's button press.
        for (auto &step : c.steps) ui.dialog_scripts.push_back(step);
        d.OnCommand(CProjectDoc::ID_COMPILER_OPTIONS);
        // A script left over means that an expected sub-dialog never opened. The queue is then
        // cleared, so that one failing row does not feed its script to the next.
        EXPECT_TRUE(ui.dialog_scripts.empty());
        ui.dialog_scripts.clear();
        EXPECT_EQ(v.BuildCompilerOptions(true), c.want);
        EXPECT_EQ(d.modified, c.modified) << c.want;
    }
}

TEST_F(FirstFormatOptions, AssemblerAndLinkerDialogs) {
    // One box starts set and another clear, and the script turns both over: -NOW must go and -NOC
    // must come, while the untouched extra text stays.
    doc.m_bNoWarnings = 1;
    doc.m_strAssemblerExtra = "-keep";
    ui.dialog_scripts.push_back([](DialogModel &m) {
        EXPECT_EQ(m.caption(), "Assembler Options");
        EXPECT_EQ(m.check(CAssemblerOptionsDlg::IDC_NOWARN), 1);
        EXPECT_EQ(m.text(CAssemblerOptionsDlg::IDC_OTHER), "-keep");
        m.toggle(CAssemblerOptionsDlg::IDC_NOCACHE);
        m.toggle(CAssemblerOptionsDlg::IDC_NOWARN);
        m.press(IDOK);
    });
    doc.OnCommand(CProjectDoc::ID_ASSEMBLER_OPTIONS);
    EXPECT_EQ(view->BuildAssemblerOptions(), " -NOC -g -LI -CPU CRAKE -keep");
    EXPECT_TRUE(doc.modified);

    // Without dual linking first: the secondary options are then still empty, and the check can
    // tell ignored typing from text left by the other pass.
    for (int dual : {0, 1}) {
        doc.m_bDualLink = dual;
        // Set again in each pass, because OK in the first pass replaces it with -ro-base 0x8000.
        doc.m_strLinkOptions = "-first";
        ui.dialog_scripts.push_back([dual](DialogModel &m) {
            EXPECT_EQ(m.control(CLinkerOptionsDlg::IDC_SECONDARY)->enabled, dual == 1);
            EXPECT_EQ(m.control(CLinkerOptionsDlg::IDC_SECONDARY_LABEL)->enabled, dual == 1);
            EXPECT_EQ(m.text(CLinkerOptionsDlg::IDC_PRIMARY), "-first");
            m.edit(CLinkerOptionsDlg::IDC_PRIMARY, "-ro-base 0x8000");
            m.edit(CLinkerOptionsDlg::IDC_SECONDARY, "-bin");
            m.press(IDOK);
        });
        doc.OnCommand(CProjectDoc::ID_LINKER_OPTIONS);
        EXPECT_EQ(view->BuildLinkerOptions(1), " -output DEMO -info totals  -ro-base 0x8000");
        // A disabled edit takes no typing.
        EXPECT_EQ(doc.m_strSecondLinkOptions, dual ? "-bin" : "");
    }
}

TEST_F(FirstFormatOptions, ProjectDialogTakesAndGivesTheProjectsValues) {
    // Each value here picks one button of its group: processor 1 is the extended multiplier,
    // little-endian 0 is Big and debug 0 is Release.
    doc.m_nToolSet = 0;
    doc.m_strProjectType = "ZEL Object Library";
    doc.m_nProcessor = 1;
    doc.m_bLittleEndian = 0;
    doc.m_bDebug = 0;
    ui.dialog_scripts.push_back([](DialogModel &m) {
        EXPECT_EQ(m.check(CProjectOptionsDlg::IDC_TOOLS_ZELCC), 1);
        EXPECT_EQ(m.text(CProjectOptionsDlg::IDC_TYPE), "ZEL Object Library");
        EXPECT_EQ(m.check(CProjectOptionsDlg::IDC_EXT_MULTIPLIER), 1);
        EXPECT_EQ(m.check(CProjectOptionsDlg::IDC_BIG), 1);
        EXPECT_EQ(m.check(CProjectOptionsDlg::IDC_RELEASE), 1);
        // The document has no target name of its own, so the dialog offers one made from the
        // project's name and type.
        EXPECT_EQ(m.text(CProjectOptionsDlg::IDC_TARGET_NAME), "DEMO.32B");
        EXPECT_FALSE(m.control(CProjectOptionsDlg::IDC_COMMAND_LINE)->enabled);
        EXPECT_TRUE(m.control(CProjectOptionsDlg::IDC_TARGET_NAME)->enabled);
        // The type decides which edits are open. The library has a target name but no command
        // line, and the generic type has it the other way round.
        m.choose(CProjectOptionsDlg::IDC_TYPE, "Generic - no link options");
        EXPECT_TRUE(m.control(CProjectOptionsDlg::IDC_COMMAND_LINE)->enabled);
        EXPECT_FALSE(m.control(CProjectOptionsDlg::IDC_TARGET_NAME)->enabled);
        // The image type opens both edits, which the typing below needs, since a disabled edit
        // would ignore it.
        m.choose(CProjectOptionsDlg::IDC_TYPE, "ZEL Image Format");
        m.edit(CProjectOptionsDlg::IDC_COMMAND_LINE, "-v in.txt");
        m.edit(CProjectOptionsDlg::IDC_TARGET_NAME, "prog.kex");
        m.toggle(CProjectOptionsDlg::IDC_LITTLE);
        m.toggle(CProjectOptionsDlg::IDC_DEBUG);
        // Generic stands for processor 0, which the assembler options below show as CRAKE.
        m.toggle(CProjectOptionsDlg::IDC_GENERIC);
        m.toggle(CProjectOptionsDlg::IDC_FULL_SCAN);
        m.toggle(CProjectOptionsDlg::IDC_DUAL_LINK);
        m.press(IDOK);
    });
    doc.OnCommand(CProjectDoc::ID_PROJECT_OPTIONS);
    EXPECT_EQ(doc.m_strProjectType, "ZEL Image Format");
    EXPECT_EQ(doc.m_strCommandLine, "-v in.txt");
    EXPECT_EQ(doc.m_strTargetName, "prog.kex");
    EXPECT_EQ(doc.m_nProcessor, 0);
    EXPECT_EQ(doc.m_bFullDependencyScan, 0);
    EXPECT_EQ(doc.m_bDualLink, 1);
    EXPECT_TRUE(doc.modified);
    // The values have to reach the builders too: Debug brings -g, Little brings -li, and the typed
    // prog.kex is passed to the linker as PROG.KEX.
    EXPECT_EQ(view->BuildCompilerOptions(true), "-c  -g -li ");
    EXPECT_EQ(view->BuildAssemblerOptions(), " -g -LI -CPU CRAKE ");
    EXPECT_EQ(view->BuildLinkerOptions(1), " -output PROG.KEX -info totals  ");

    // A text over its limit keeps the dialog open on its edit.
    doc.modified = false;
    ui.dialog_scripts.push_back([this](DialogModel &m) {
        // One character over the limit of 80, put in with set_text. OK must then refuse it, give
        // the edit the focus and leave the dialog open.
        m.set_text(CProjectOptionsDlg::IDC_COMMAND_LINE, std::string(81, 'a'));
        m.press(IDOK);
        EXPECT_FALSE(m.ended());
        EXPECT_EQ(ui.last_box(), "Enter no more than 80 characters.");
        EXPECT_EQ(m.focus(), CProjectOptionsDlg::IDC_COMMAND_LINE);
        // Exactly 80 is accepted, so the next OK gets past this edit and stops at the target name,
        // where 256 is one over.
        m.set_text(CProjectOptionsDlg::IDC_COMMAND_LINE, std::string(80, 'a'));
        m.set_text(CProjectOptionsDlg::IDC_TARGET_NAME, std::string(256, 'b'));
        m.press(IDOK);
        EXPECT_FALSE(m.ended());
        EXPECT_EQ(ui.last_box(), "Enter no more than 255 characters.");
        m.press(IDCANCEL);
    });
    doc.OnCommand(CProjectDoc::ID_PROJECT_OPTIONS);
    EXPECT_FALSE(doc.modified);
    // Neither refused OK wrote part of the values: the document still has the command line from
    // the first dialog.
    EXPECT_EQ(doc.m_strCommandLine, "-v in.txt");
}

// The tool-set and processor buttons follow the installed tools and the
// processor as it was when the dialog opened.
TEST(FirstFormatDialogs, ToolSetAndProcessorButtons) {
    using D = CProjectOptionsDlg;
    {  // 16-bit project, no 16-bit tools: back to ZELCC and Generic
        // The argument says which optional tools are installed. With 0 both QCC and ZELCPP are
        // disabled, 1 enables ZELCPP, and 3 used further down allows QCC.
        D d(0);
        // Tool set 2 is QCC and processor 2 is Half-word Support; neither can be kept here.
        d.m_nTools = 2;
        d.m_nProcessor = 2;
        d.OnInit();
        EXPECT_EQ(d.check(D::IDC_TOOLS_ZELCC), 1);
        EXPECT_EQ(d.check(D::IDC_TOOLS_QCC), 0);
        EXPECT_FALSE(d.control(D::IDC_TOOLS_QCC)->enabled);
        EXPECT_FALSE(d.control(D::IDC_TOOLS_ZELCPP)->enabled);
        EXPECT_EQ(d.check(D::IDC_GENERIC), 1);
        EXPECT_EQ(d.check(D::IDC_HALF_WORD), 0);
        EXPECT_FALSE(d.control(D::IDC_HALF_WORD)->enabled);
        // The fallback is written back by OK, so merely opening and accepting the dialog changes
        // both values to 0.
        d.press(IDOK);
        EXPECT_EQ(d.m_nTools, 0);
        EXPECT_EQ(d.m_nProcessor, 0);
    }
    {  // the C++ tools alone: ZELCPP stays
        D d(1);
        d.m_nTools = 1;
        d.OnInit();
        EXPECT_EQ(d.check(D::IDC_TOOLS_ZELCPP), 1);
        EXPECT_TRUE(d.control(D::IDC_TOOLS_ZELCPP)->enabled);
    }
    {  // QCC forces Half-word Support; leaving it restores the opening value
        D d(3);
        d.m_nTools = 0;
        d.m_nProcessor = 1;
        d.OnInit();
        EXPECT_EQ(d.check(D::IDC_EXT_MULTIPLIER), 1);
        EXPECT_FALSE(d.control(D::IDC_HALF_WORD)->enabled);
        // Choosing Generic first tells the two possible values apart: leaving QCC brings back the
        // extended multiplier the dialog opened with, and not this later choice.
        d.toggle(D::IDC_GENERIC);
        d.toggle(D::IDC_TOOLS_QCC);
        EXPECT_EQ(d.check(D::IDC_HALF_WORD), 1);
        EXPECT_TRUE(d.control(D::IDC_HALF_WORD)->enabled);
        EXPECT_FALSE(d.control(D::IDC_GENERIC)->enabled);
        EXPECT_FALSE(d.control(D::IDC_EXT_MULTIPLIER)->enabled);
        d.toggle(D::IDC_TOOLS_ZELCC);
        EXPECT_EQ(d.check(D::IDC_EXT_MULTIPLIER), 1);
        EXPECT_EQ(d.check(D::IDC_HALF_WORD), 0);
        EXPECT_FALSE(d.control(D::IDC_HALF_WORD)->enabled);
    }
    {  // no button of a group chosen reads back as -1
        D d(0);
        d.OnInit();
        // Endian and build are not set before OnInit, so no button of either group is checked, and
        // OK must keep that state instead of reporting the first button.
        EXPECT_EQ(d.check(D::IDC_BIG) + d.check(D::IDC_LITTLE), 0);
        d.press(IDOK);
        EXPECT_EQ(d.m_nEndian, -1);
        EXPECT_EQ(d.m_nBuild, -1);
        EXPECT_EQ(d.m_bFullDependencyScan, 1);
    }
}

TEST(FirstFormatDialogs, ListChoiceAndMultiLineInput) {
    std::vector<std::string> rows = {"one", "two"};
    // The dialog is given the address of the rows, so they are declared before it and outlive it.
    CListChoiceDlg choice(&rows);
    choice.OnInit();
    EXPECT_EQ(choice.control(CListChoiceDlg::IDC_LIST)->items, rows);
    // With no row selected, Choose does nothing and the dialog stays open.
    choice.press(CListChoiceDlg::IDC_CHOOSE);
    EXPECT_FALSE(choice.ended());
    choice.select(CListChoiceDlg::IDC_LIST, {0, 1});
    choice.press(CListChoiceDlg::IDC_CHOOSE);
    EXPECT_EQ(choice.result(), IDOK);
    EXPECT_EQ(choice.m_strSelected, "two");

    CMultiLineInputDlg input;
    input.m_strTitle = "Arguments";
    input.m_strPrompt = "Enter:";
    input.m_strText = "a\r\nb";
    input.OnInit();
    EXPECT_EQ(input.caption(), "Arguments");
    EXPECT_EQ(input.text(CMultiLineInputDlg::IDC_PROMPT), "Enter:");
    // The edit replaces both lines of the old text, and does not add to them.
    input.edit(CMultiLineInputDlg::IDC_TEXT, "c");
    input.press(IDOK);
    EXPECT_EQ(input.m_strText, "c");
}

// --- out-of-date tests, cleaning, custom commands, tools in process ------------------------

namespace {

// Sets access and modification time to the same whole second, so that the order of files does not
// depend on how fast a test runs. A failed assertion leaves only this helper, and the calling test
// goes on.
void SetTime(const std::string &path, int seconds) {
    struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

}  // namespace

TEST_F(FirstFormatOptions, OutOfDateTestsByFileTimes) {
    MakeFile("a.c");
    MakeFile("a.o");
    MakeFile("OUT");
    // The source is older than the object and the object older than the output, 1000, 2000 and
    // 3000, which is the up-to-date state. Each step below disturbs one time or file and puts it
    // back before the next.
    SetTime(files + "a.c", 1000);
    SetTime(files + "a.o", 2000);
    SetTime(files + "OUT", 3000);
    // A list starts with its object, followed by the files it depends on. The prebuilt list has a
    // fixed heading in that place, and the first check passes although no file has that name.
    CDependencyLists lists = {{"a.o", files + "a.c"}, {"prebuilt item:", files + "a.c"}};
    // A project read from its file takes the window's flag from it; a fresh
    // one is due for a rebuild.
    EXPECT_EQ(view->m_bForceBuild, 1);
    // While this flag is set the answer is 1 whatever the times are, as the end of the test shows,
    // so it must be cleared first.
    view->m_bForceBuild = 0;
    EXPECT_EQ(view->AreTargetsOutOfDate(&lists, "OUT"), 0);
    // With no dependency lists nothing can be compared, and that counts as out of date, as does an
    // output that does not exist.
    EXPECT_EQ(view->AreTargetsOutOfDate(nullptr, "OUT"), 1);
    EXPECT_EQ(view->AreTargetsOutOfDate(&lists, "NONE"), 1);
    SetTime(files + "a.c", 2500);  // newer than its object
    EXPECT_EQ(view->AreTargetsOutOfDate(&lists, "OUT"), 1);
    SetTime(files + "a.c", 1000);
    SetTime(files + "a.o", 4000);  // newer than the output
    EXPECT_EQ(view->AreTargetsOutOfDate(&lists, "OUT"), 1);
    SetTime(files + "a.o", 2000);
    // A source that is missing also asks for a build, but it leaves an error line and sets the
    // scan-failed flag as well, so a caller can tell it from an ordinary change.
    CDependencyLists gone = {{"a.o", files + "gone.c"}};
    EXPECT_EQ(view->AreTargetsOutOfDate(&gone, "OUT"), 1);
    ASSERT_EQ(doc.m_nLines, 1);
    EXPECT_EQ(doc.m_Lines.back(), "Error: Cannot retrieve information about project file: " + files + "gone.c");
    EXPECT_EQ(doc.m_bScanFailed, 1);

    CDependencyLists objects = {{"a.o", files + "a.c"}};
    EXPECT_EQ(view->IsTargetOutOfDate(&objects, "OUT"), 0);
    // Here the object is compared with the output: 3500 is later than 3000, while 2000 was not.
    SetTime(files + "a.o", 3500);
    EXPECT_EQ(view->IsTargetOutOfDate(&objects, "OUT"), 1);
    SetTime(files + "a.o", 2000);
    view->m_bForceBuild = 1;
    EXPECT_EQ(view->IsTargetOutOfDate(&objects, "OUT"), 1);
    EXPECT_EQ(view->AreTargetsOutOfDate(&lists, "OUT"), 1);
}

TEST_F(FirstFormatOptions, CleaningDeletesOnlyTheProjectsOwnFiles) {
    // This folder lies beside the project's own, to hold a file that cleaning can name but must
    // not delete.
    std::filesystem::create_directories(root + "/outside");
    std::ofstream(root + "/outside/keep.o") << "x";
    MakeFile("a.o");
    MakeFile("OUT");
    MakeFile("lib.o");
    std::filesystem::create_directories(files + "dir.o");
    // Of these entries only a.o, inside the project's folder, is deleted. The prebuilt library is
    // input and stays. The outside object stays whether it is reached by a relative or a full
    // path, a directory stays even when named like an object, and a missing file is passed over.
    CDependencyLists lists = {{"a.o", "a.c"},
                              {"prebuilt item:", files + "lib.o"},
                              {"../outside/keep.o", "k.c"},
                              {root + "/outside/keep.o", "k.c"},
                              {"dir.o", "d.c"},
                              {"missing.o", "m.c"}};
    view->CleanTargets(&lists, "OUT");
    EXPECT_FALSE(std::filesystem::exists(files + "a.o"));
    EXPECT_FALSE(std::filesystem::exists(files + "OUT"));
    EXPECT_TRUE(std::filesystem::exists(files + "lib.o"));
    EXPECT_TRUE(std::filesystem::exists(root + "/outside/keep.o"));
    EXPECT_TRUE(std::filesystem::is_directory(files + "dir.o"));
}

// The runner starts nothing; what it is handed is what a tool would get.
struct RecordingView : CProjectView {
    using CProjectView::CProjectView;
    std::vector<std::string> runs;
    void RunToolCommand(const std::string &line, const std::string &out, const std::string &dir, bool redirect) override {
        // The output file is noted only as given or not, because its temporary name differs from
        // run to run.
        runs.push_back(line + "|" + dir + "|" + (redirect ? "1" : "0") + "|" + (out.empty() ? "" : "file"));
    }
};

TEST_F(FirstFormatOptions, CustomCommandsAreShownAndHandedToTheRunner) {
    // The document works with one window, so the fixture's view goes before the recording one is
    // made on the same document.
    view.reset();
    RecordingView v(doc);
    gui::CToolItemArray commands;
    auto item = [](std::string command, std::string args, std::string dir, int prompt) {
        auto e = std::make_unique<gui::CToolEntryItem>();
        e->Command = std::move(command);
        e->Arguments = std::move(args);
        e->Dir = std::move(dir);
        e->PromptForArgs = prompt;
        return e;
    };
    // This directory has no closing slash and the next one has. The runner gets both with exactly
    // one.
    commands.Add(item("zellib", "-c lib.32l", "/w/src", 0));
    commands.Add(item("strip", "a.kex", "/w/", 1));
    commands.Add(item("never", "", "", 1));
    // Echoing lists all three commands without asking for arguments or running anything, even for
    // those that prompt.
    v.EchoCustomCommands(commands);
    ASSERT_EQ(doc.m_nLines, 3);
    EXPECT_EQ(doc.m_Lines[0], "Command: zellib -c lib.32l");
    // Removes the echoed lines, so that the later comparison sees only what the run itself adds.
    v.ClearLines();
    ui.dialog_scripts.push_back([](DialogModel &m) {
        EXPECT_EQ(m.caption(), "Arguments");
        EXPECT_EQ(m.text(CMultiLineInputDlg::IDC_PROMPT), "Enter arguments for the strip tool:");
        EXPECT_EQ(m.text(CMultiLineInputDlg::IDC_TEXT), "a.kex");
        m.edit(CMultiLineInputDlg::IDC_TEXT, "-g a.kex");
        m.press(IDOK);
    });
    // The third asks, and Cancel ends the run.
    v.RunCustomCommands(commands);
    // The typed arguments replace the stored ones for this run, and the command that was cancelled
    // never reaches the runner. Both commands before it have run by then and are not undone.
    EXPECT_EQ(v.runs, (std::vector<std::string>{"zellib -c lib.32l|/w/src/|1|file", "strip -g a.kex|/w/|1|file"}));
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Executing: zellib -c lib.32l", "", "Executing: strip -g a.kex", ""}));
    // Two commands ran but there is one temporary file: the second run uses it again.
    ASSERT_EQ(v.m_TempFiles.size(), 1u);
    EXPECT_NE(v.m_TempFiles[0].find("/TER"), std::string::npos);
}

TEST_F(FirstFormatOptions, ToolsInProcessThatCannotBeFoundOrLackTheirEntry) {
    // The path has to point at the built libraries, or the second call would fail just as the
    // first does, for want of a file.
    app->main_frame.tool_path = std::string(ZEL_BIN_DIR);
    EXPECT_FALSE(view->CallToolDll("no_such_tool", {}));
    // zelasm.so is there but has no export named after it.
    EXPECT_FALSE(view->CallToolDll("zelasm", {"-help"}));
}

// The three functions look at a line independently. An ordinary warning has tool class 1 like an
// error, so only IsWarningLine tells them apart. Linker lines have class 0, and a linker error is
// found by IsLinkerErrorLine alone, so a caller that asks just one function misses some messages.
// A dependency line such as main.o: main.c and an empty line match none of them.
TEST(FirstFormatMessages, Classifications) {
    struct Case {
        const char *line;
        int tool;
        bool linker, warning;
    } cases[] = {
        {"\"a.c\", line 4: Error: bad", 1, false, false},
        {"x.s: Serious error: y", 1, false, false},
        {"zelmake: *** no rule", 1, false, false},
        {"Warning: unused", 1, false, true},
        {"ZEL Linker: (Fatal) no input", 0, true, false},
        {"ZEL Linker: (Warning) odd", 0, false, true},
        {"main.o: main.c", 0, false, false},
        {"", 0, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyToolMessage(c.line), c.tool) << c.line;
        EXPECT_EQ(IsLinkerErrorLine(c.line), c.linker) << c.line;
        EXPECT_EQ(IsWarningLine(c.line), c.warning) << c.line;
    }
}
