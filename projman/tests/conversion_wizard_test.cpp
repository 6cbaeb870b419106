// The conversion wizard on a first-format file opened in the application:
// the pages' texts and checks, the files taken over into the template's
// partitions, the old options as tool settings, the new project opened and
// read by kivbuild; and every refusal leaving the folder as it was.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>

#include "project/kiv_file.h"
#include "projman/core/conversion_wizard.h"
#include "projman/core/first_format_doc.h"
#include "projman/core/project_doc.h"
#include "projman/tests/first_format_fixture.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

using Script = std::function<void(CProjFileConvertor &)>;

// Each test puts the user's actions into script and then opens a project file. The application
// hands its wizard sheet to run_wizard, which plays the script on it before OpenDocumentFile
// returns, so values the script stores in a test's locals can be checked right after the open.
// Snapshot shows what a run did to the folder, and Kivbuild puts a converted project through the
// real build tool.
class ConversionWizard : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        StartReal();
        app->main_frame.default_template_path = ZEL_BIN_DIR "/../Template/";
        app->main_frame.template_path = ZEL_BIN_DIR "/../Template/";
        // The hook captures the fixture and looks script up when the wizard runs, so a test may
        // set or replace script at any time before an open. With an empty script the sheet is
        // returned untouched.
        app->run_wizard = [this](CProjFileConvertor &w) {
            sheet = &w;
            if (script) script(w);
        };
        // Both sources must lie on disk, because Next on the third page refuses a listed file that
        // is gone. The stream is a temporary, so the file is flushed and closed at the end of the
        // statement.
        std::ofstream(files + "a.c") << "int main(void) { return 0; }\n";
        std::ofstream(files + "util.s") << "        AREA |util|, DATA\n        DCD 1\n        END\n";
    }
    // files and options run in parallel: "-DA -g" belongs to a.c and the empty string to util.s. A
    // test that replaces files has to replace options with a list of the same length.
    OldProject Old() {
        OldProject p = DemoOldProject("0004");
        p.files = {"a.c", "util.s"};
        p.options = {"-DA -g", ""};
        p.debug = 1;
        p.link_options = "-first start.o -output old.pyb";
        p.target_name = "";
        return p;
    }
    // Writes the project in the old binary format and returns its full path, ready for
    // OpenDocumentFile. An existing file of that name is replaced.
    std::string PutOld(const OldProject &p, const std::string &name = "Old.kiv") {
        std::vector<uint8_t> b = WriteOldProject(p);
        std::ofstream(files + name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
        return files + name;
    }
    // What the folder holds: every path with its bytes.
    std::map<std::string, std::string> Snapshot() {
        // Folders get an entry of their own, so a folder made or removed shows in a comparison
        // even when it is empty. The keys are whole paths, so a rename shows too, as one key gone
        // and another come.
        std::map<std::string, std::string> m;
        for (auto &e : std::filesystem::recursive_directory_iterator(files)) {
            if (e.is_directory()) {
                m[e.path().string()] = "<folder>";
                continue;
            }
            std::ifstream in(e.path(), std::ios::binary);
            m[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return m;
    }
    // The name goes through edit, as typing would, so the page recomputes what depends on it:
    // after "conv" the output file reads conv.pyb.
    static void Name(CProjFileConvertor &w, const std::string &name) {
        w.page2.edit(CFConvPage2::IDC_NAME, name);
    }
    // Runs kivbuild in the project's folder with ZEL_BIN_DIR first in PATH, so that the tools a
    // build starts by name are found there. args is not quoted and may hold several arguments.
    // Returns standard output and errors together.
    std::string Kivbuild(const std::string &args, int &status) {
        std::string log = root + "/kivbuild.log";
        std::string cmd = "cd '" + files + "' && PATH='" ZEL_BIN_DIR "':\"$PATH\" '" ZEL_BIN_DIR "/kivbuild' " + args + " >'" + log + "' 2>&1";
        int st = std::system(cmd.c_str());
        // WEXITSTATUS has a meaning only after a normal exit. A shell ended by a signal or not
        // started gives -1, which no exit status from 0 to 255 can equal.
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string Var(kiv_var_scope *scope, const std::string &name) {
        kiv_entry *v = scope ? kiv_find_var(scope, name.c_str()) : nullptr;
        return v && kiv_value(v) ? kiv_value(v) : "<none>";
    }

    Script script;
    CProjFileConvertor *sheet = nullptr;
};

// Follows one project through the four pages, then into the opened document and kivbuild. An
// ASSERT inside the script returns from the lambda and not from the test, so after a failed one
// the checks below run on locals that were not filled.
TEST_F(ConversionWizard, AZelProjectBecomesAnA01ProjectThatOpensAndBuilds) {
    std::string old = PutOld(Old());
    // Taken before the wizard runs. auto copies the bytes out of the temporary map, so they stay
    // valid for the comparison after the conversion.
    auto before = Snapshot()[old];
    std::string kind, called, output, summary;
    std::vector<std::string> listed;
    std::vector<int> checks;
    int page2_buttons = 0;
    script = [&](CProjFileConvertor &w) {
        EXPECT_EQ(w.page1.text(CFConvPage1::IDC_OLD_PROJECT), old);
        // The first state is the "Force overwriting" bit, clear here.
        EXPECT_EQ(w.page1.check(CFConvPage1::IDC_NO_OVERWRITE), 0);
        EXPECT_EQ(w.page1.text(CFConvPage1::IDC_OVERWRITE_TEXT), "OVERWRITE is enabled. ");
        w.page1.toggle(CFConvPage1::IDC_NO_OVERWRITE);
        EXPECT_EQ(w.page1.text(CFConvPage1::IDC_OVERWRITE_TEXT), "Overwrite is disabled. ");
        ASSERT_TRUE(w.Next());
        kind = w.page2.text(CFConvPage2::IDC_IMAGE_KIND);
        called = w.page2.text(CFConvPage2::IDC_CALLED);
        // Read before Name changes anything: the proposed name is still Old.kiv and overwriting
        // was switched off on the first page, so Back is the one button left. Read after "conv",
        // it would not show the block.
        page2_buttons = w.buttons;
        EXPECT_EQ(w.page2.text(CFConvPage2::IDC_NAME), "Old.kiv");
        Name(w, "conv");
        output = w.page2.text(CFConvPage2::IDC_OUTPUT_FILE);
        EXPECT_EQ(w.page2.text(CFConvPage2::IDC_PROCEED), "");
        ASSERT_TRUE(w.Next());
        // Not interworking, Zel and executable: the combination 0, 1, 1 in the table of
        // TheMarkersChooseTheInstructionSet.
        EXPECT_EQ(w.GetTemplateName(), "A01ZEI.kiv");
        listed = w.page3.control(CFConvPage3::IDC_FILES)->items;
        checks = w.page3.control(CFConvPage3::IDC_FILES)->checks;
        ASSERT_TRUE(w.Next());
        summary = w.finish.text(CFConvPageFinish::IDC_SUMMARY);
        ASSERT_TRUE(w.Finish());
    };
    CDocument *doc = app->OpenDocumentFile(old);
    EXPECT_EQ(kind, "a little endian ZEL KEX executable");
    EXPECT_EQ(called, "called OLD in " + files);
    EXPECT_EQ(page2_buttons, CProjFileConvertor::PSWIZB_BACK) << "the old file itself is blocked";
    EXPECT_EQ(output, "conv.pyb");
    EXPECT_EQ(listed, (std::vector<std::string>{files + "a.c", files + "util.s"}));
    EXPECT_EQ(checks, (std::vector<int>{1, 1}));
    // rfind with position 0 can match only at the very start, so the result is 0 when the summary
    // begins with this text and npos otherwise. The lines that follow it in the summary are left
    // free.
    EXPECT_EQ(summary.rfind("File conversion will create a new style project file " + files +
                                "conv.kiv and add 2 source files and any project options.",
                            0),
              0u)
        << summary;
    EXPECT_NE(summary.find("A01ZEI.kiv has no linker step: the old linker options are not carried over."),
              std::string::npos)
        << summary;

    // The file opened was a first-format one, yet the document returned is that of the new
    // project. On a refusal the pointer is null, and the last box then tells why.
    auto *kiv = dynamic_cast<CKIVProjectDoc *>(doc);
    ASSERT_NE(kiv, nullptr) << ui.last_box();
    EXPECT_EQ(kiv->path, files + "conv.kiv");
    EXPECT_TRUE(app->IsProjectOpen(kiv));
    // A good save leaves nothing under this name. The case "a save that fails" puts a folder there
    // to make the save go wrong.
    EXPECT_FALSE(std::filesystem::exists(files + "conv.kit"));
    EXPECT_EQ(Snapshot()[old], before) << "the old file is untouched";

    kiv_project *p = kiv->project;
    std::map<std::string, std::string> part_of;
    kiv_iter it;
    // Keyed by the bare file name, so the test does not depend on whether the project holds full
    // or relative paths. A file without a partition is skipped; looking it up below then gives an
    // empty string and the check fails.
    for (kiv_entry *f = kiv_first(p, KIV_FILE, &it); f; f = kiv_next(&it))
        if (kiv_entry *part = kiv_file_partition(p, f)) part_of[std::filesystem::path(kiv_name(f)).filename()] = kiv_name(part);
    EXPECT_EQ(part_of["a.c"], "ZEL-C");
    EXPECT_EQ(part_of["util.s"], "ASM-Sources");
    // The compiler has no settings table: its options are kept as they are,
    // without the debug switch; the assembler's go through its table.
    std::string cc = Var(kiv_project_scope(p), "config$zelcc");
    EXPECT_NE(cc.find("-c "), std::string::npos) << cc;
    EXPECT_NE(cc.find("-li"), std::string::npos) << cc;
    // The debug switch has to go from the project-wide options, while a.c keeps its own "-DA -g",
    // as the loop below checks.
    EXPECT_EQ(cc.find("-g"), std::string::npos) << cc;
    std::string as = Var(kiv_project_scope(p), "config$zelasm");
    EXPECT_NE(as, "<none>");
    // kiv_first starts the iterator afresh, so it can be used again. The partition check on a.c
    // above has shown that the file is in the project; without it this loop could pass by finding
    // nothing.
    for (kiv_entry *f = kiv_first(p, KIV_FILE, &it); f; f = kiv_next(&it))
        if (std::filesystem::path(kiv_name(f)).filename() == "a.c") {
            EXPECT_EQ(Var(kiv_scope(f), "config$zelcc"), "-DA -g") << "a file's own options stay its own";
        }

    int status = -1;
    // The toolkit has no C compiler, so a full build of a.c fails, as
    // ConvertedProjectsBuildWithTheToolkit shows. With -n the run ends with status 0 and still
    // names both sources, which proves that kivbuild reads the converted project.
    std::string out = Kivbuild("-n -v Debug conv.kiv", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("a.c"), std::string::npos) << out;
    EXPECT_NE(out.find("util.s"), std::string::npos) << out;
}

// Runs the same old file through a table of scripts that end without a new project. Each must give
// a null document and the same folder contents as before, and where a message is expected, the
// last box must begin with it.
TEST_F(ConversionWizard, RefusalsAndCancelLeaveTheFolderAsItWas) {
    std::string old = PutOld(Old());
    std::filesystem::create_directories(files + "out");
    // A plain file where a folder is wanted: nothing can be created below it, whatever the user's
    // rights are.
    std::ofstream(files + "plain") << "in the way\n";
    struct Case {
        std::string what;
        Script script;
        std::string box;  // the last box's start
    };
    // Takes the wizard from the first page to the third. The directory has to be set before the
    // second Next, which is the step that checks the name and the folder. The results are not
    // looked at here; a case that depends on the page checks w.active itself.
    auto at_page3 = [](CProjFileConvertor &w, const std::string &dir) {
        w.Next();
        Name(w, "conv");
        w.page2.edit(CFConvPage2::IDC_DIRECTORY, dir);
        w.Next();
    };
    const std::string out = files + "out";
    // An empty third member means that the text of the last box is not checked. The scripts hold
    // references to out and at_page3, so both must be declared before the table and outlive the
    // loop.
    std::vector<Case> cases = {
        {"cancel on page 1", [](CProjFileConvertor &w) { w.Cancel(); }, ""},
        {"cancel on page 2", [](CProjFileConvertor &w) { w.Next(), w.Cancel(); }, ""},
        {"cancel on page 3", [&](CProjFileConvertor &w) { at_page3(w, out), w.Cancel(); }, ""},
        {"cancel on the last page", [&](CProjFileConvertor &w) { at_page3(w, out), w.Next(), w.Cancel(); }, ""},
        {"a name with a slash",
         [](CProjFileConvertor &w) {
             w.Next();
             Name(w, "sub/conv");
             EXPECT_FALSE(w.Next());
             w.Cancel();
         },
         "'sub/conv' is not a valid project name"},
        {"an empty name",
         [&](CProjFileConvertor &w) {
             w.Next();
             Name(w, "");
             w.page2.edit(CFConvPage2::IDC_DIRECTORY, out);
             EXPECT_FALSE(w.Next());
             w.Cancel();
         },
         "'' is not a valid project name"},
        {"a folder that cannot be made",
         [&](CProjFileConvertor &w) {
             w.Next();
             Name(w, "conv");
             // The path is typed without a slash at its end, and the message shows it with one:
             // "plain/sub" is reported as "plain/sub/".
             w.page2.edit(CFConvPage2::IDC_DIRECTORY, files + "plain/sub");
             EXPECT_FALSE(w.Next());
             w.Cancel();
         },
         "Access error - Unable to create directory " + files + "plain/sub/"},
        {"a listed file that is gone",
         [&](CProjFileConvertor &w) {
             // The file goes away after the loop's snapshot and has to be back before the next
             // one, or the comparison and the cases after this would fail.
             std::filesystem::rename(files + "util.s", root + "/util.s");
             at_page3(w, out);
             // active counts from 0, so 2 is the third page: the missing file does not stop the
             // wizard before its list is left with Next.
             EXPECT_EQ(w.active, 2);
             EXPECT_FALSE(w.Next());
             std::filesystem::rename(root + "/util.s", files + "util.s");
             w.Cancel();
         },
         "The file " + files + "util.s no longer exists."},
        {"an existing project kept",
         [&](CProjFileConvertor &w) {
             std::ofstream(out + "/conv.kiv") << "mine\n";
             // The answer is queued before the Next that asks. No keeps the wizard on its second
             // page, so that Next returns false.
             ui.box_answers = {gui::IDNO};
             w.Next();
             Name(w, "conv");
             w.page2.edit(CFConvPage2::IDC_DIRECTORY, out);
             EXPECT_FALSE(w.Next());
             w.Cancel();
         },
         "File " + out + "/conv.kiv already exists. Overwrite ?"},
        {"a save that fails",
         [&](CProjFileConvertor &w) {
             // The folder stands where the save needs a file. Finish itself still returns true,
             // since the save comes after the wizard: its failure shows in the box and in the null
             // document.
             std::filesystem::create_directories(out + "/conv.kit");
             at_page3(w, out);
             w.Next();
             EXPECT_TRUE(w.Finish());
         },
         "Failed to save : "},
    };
    for (const Case &c : cases) {
        auto before = Snapshot();
        // Without this, last_box could return the message of an earlier case and hide that the
        // present one showed none.
        ui.boxes.clear();
        script = c.script;
        EXPECT_EQ(app->OpenDocumentFile(old), nullptr) << c.what;
        // These two obstacles were made by the scripts, after the snapshot was taken. They must be
        // gone before the folder is compared, while anything else a run left behind still shows.
        if (c.what == "an existing project kept") std::filesystem::remove(out + "/conv.kiv");
        if (c.what == "a save that fails") std::filesystem::remove(out + "/conv.kit");
        EXPECT_EQ(Snapshot(), before) << c.what;
        if (!c.box.empty()) {
            EXPECT_EQ(ui.last_box().rfind(c.box, 0), 0u) << c.what << ": " << ui.last_box();
        }
        // A null result alone would not prove that no half-made document stayed in the template's
        // list.
        EXPECT_TRUE(app->Template(15)->documents.empty()) << c.what;
    }
}

TEST_F(ConversionWizard, ForcedOverwriteReplacesTheOldFileUnasked) {
    // The bit has to be set before the file is opened, because the first page takes the starting
    // state of its box from it.
    app->option_word |= 0x1;
    std::string old = PutOld(Old());
    script = [](CProjFileConvertor &w) {
        EXPECT_EQ(w.page1.check(CFConvPage1::IDC_NO_OVERWRITE), 1) << "the bit set: the box starts checked";
        // Goes from 1 to 0. An unchecked box means that overwriting is enabled, as the texts in
        // the first test show, so the name Old.kiv is let through.
        w.page1.toggle(CFConvPage1::IDC_NO_OVERWRITE);
        w.Next();
        EXPECT_TRUE(w.buttons & CProjFileConvertor::PSWIZB_NEXT) << "nothing blocks the old name";
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(w.Next());
        w.Finish();
    };
    CDocument *doc = app->OpenDocumentFile(old);
    ASSERT_NE(doc, nullptr) << ui.last_box();
    EXPECT_EQ(doc->path, old);
    // Replacing the old file must not ask: the choice on the first page was the consent.
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    FILE *f = std::fopen(old.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kiv_probe(f), 1) << "the old file is now of the current format";
    std::fclose(f);
}

// Names are not blind to case here: a project whose name differs from the
// old file's only in case is another file, and is not replaced unasked.
TEST_F(ConversionWizard, ForcedOverwriteAsksForAnotherFileOfTheSameLetters) {
    app->option_word |= 0x1;
    std::string old = PutOld(Old());
    // Needs a file system that tells case apart. On one that does not, this line would overwrite
    // the old project itself.
    std::ofstream(files + "OLD.kiv") << "mine\n";
    ui.box_answers = {gui::IDNO};
    script = [&](CProjFileConvertor &w) {
        w.Next();
        Name(w, "OLD");
        EXPECT_TRUE(w.buttons & CProjFileConvertor::PSWIZB_NEXT);
        // Next is enabled, since OLD is not the old file's name, but pressing it finds OLD.kiv on
        // disk and asks. The queued No makes it return false.
        EXPECT_FALSE(w.Next());
        w.Cancel();
    };
    EXPECT_EQ(app->OpenDocumentFile(old), nullptr);
    EXPECT_EQ(ui.last_box(), "File " + files + "OLD.kiv already exists. Overwrite ?");
    std::ifstream in(files + "OLD.kiv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine\n");
}

// Libraries of the old kinds are offered for renaming; the renamed ones are

// Converted projects as kivbuild builds them: one of Zel and Quill
// assembler sources and an old library becomes an A06BLANK project whose
// image zelasm, zellib and zellink make; one with a C source fails on the
// compiler, which this toolkit does not have, and says so.
TEST_F(ConversionWizard, ConvertedProjectsBuildWithTheToolkit) {
    for (const char *f : {"main.s", "table.s", "defs.inc"})
        std::filesystem::copy_file(ZEL_SOURCE_DIR "/examples/hello/" + std::string(f), files + f);
    // A 16-bit source. The "-16" at the second place in mixed.options belongs to it, and mixed
    // with the Zel sources it leads to the A06BLANK template.
    std::ofstream(files + "quill.s") << "        AREA    |quill|, CODE, READONLY\n        EXPORT  twice\n        CODE16\n"
                                        "twice   ADD     r0, r0, r0\n        BX      lr\n        END\n";
    std::ofstream(files + "extra.s") << "        AREA    |extra|, CODE, READONLY\n        MOV     r0, r0\n        END\n";
    // The old library holds the greeting's data.
    ASSERT_EQ(std::system(("cd '" + files + "' && '" ZEL_BIN_DIR "/zelasm' table.s table.o && '" ZEL_BIN_DIR
                           "/zellib' -c data.32l table.o >/dev/null && rm table.o table.s")
                              .c_str()),
              0);
    OldProject mixed = Old();
    // table.s is not listed: its object went into data.32l, and both were then deleted. The
    // greeting's data can reach the image only through the library, so the greeting in the output
    // proves that the library was taken over.
    mixed.files = {"main.s", "quill.s", "extra.s", "data.32l"};
    mixed.options = {"", "-16", "", ""};
    std::string old = PutOld(mixed, "board.kiv");
    // Accepts the name the dialog proposes. It has to be queued before the open, because the
    // dialog runs inside Next on the third page.
    ui.dialog_scripts.push_back(gui::press(gui::IDOK));  // the library's new name
    std::string template_name;
    script = [&](CProjFileConvertor &w) {
        ASSERT_TRUE(w.Next());
        Name(w, "board2");
        ASSERT_TRUE(w.Next());
        template_name = w.GetTemplateName();
        w.Next();  // the rename keeps the page
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(w.Finish());
    };
    ASSERT_NE(app->OpenDocumentFile(old), nullptr) << ui.last_box();
    EXPECT_EQ(template_name, "A06BLANK.kiv");
    int status = -1;
    std::string out = Kivbuild("-v Debug board2.kiv", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(std::filesystem::exists(files + "Debug/app.elf")) << out;
    // Runs the built image. The greeting in the output is the proof here; the status of this
    // second run is not checked.
    out = Kivbuild("-v Debug board2.kiv execute_target", status);
    EXPECT_NE(out.find("Hello from Zel and Quill"), std::string::npos) << out;

    // The C source of Old() needs zelcc.
    std::string with_c = PutOld(Old());
    // The script must be replaced, as the earlier one would name the project board2 again. There
    // is no library to rename this time, so a single Next leaves the third page.
    script = [&](CProjFileConvertor &w) {
        ASSERT_TRUE(w.Next());
        Name(w, "conv");
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(w.Finish());
    };
    ASSERT_NE(app->OpenDocumentFile(with_c), nullptr) << ui.last_box();
    out = Kivbuild("-v Debug conv.kiv", status);
    EXPECT_NE(status, 0) << out;
    // A status other than 0 could come from any error; the text ties the failure to the compiler.
    EXPECT_NE(out.find("Cannot run 'zelcc'"), std::string::npos) << out;
}

// taken over on the next Next, the others are left unchecked.  The files
// are renamed at Finish only: Cancel on any page leaves them as they were.
TEST_F(ConversionWizard, OldLibrariesAreRenamedOrLeftOut) {
    OldProject p = Old();
    p.files = {"a.c", "lib.32l", "other.16b"};
    p.options = {"", "-lib", ""};
    std::ofstream(files + "lib.32l") << "lib\n";
    std::ofstream(files + "other.16b") << "other\n";
    std::string old = PutOld(p);
    std::vector<std::string> proposed;
    // Queues one pair of dialog answers, which one run uses up, so it is called before each open.
    // The first answer takes the proposed name. The second types other.lib, which leaves that
    // library unchecked.
    auto name_dialogs = [&] {
        ui.dialog_scripts.push_back([&](gui::DialogModel &d) {
            d.OnInit();
            proposed.push_back(d.text(CLibraryNameDlg::IDC_NEW_NAME));
            d.press(gui::IDOK);
        });
        ui.dialog_scripts.push_back([&](gui::DialogModel &d) {
            d.OnInit();
            proposed.push_back(d.text(CLibraryNameDlg::IDC_NEW_NAME));
            d.set_text(CLibraryNameDlg::IDC_NEW_NAME, files + "other.lib");
            d.press(gui::IDOK);
        });
    };
    std::vector<int> checks_after;
    std::vector<std::string> rows_after, libraries;
    bool finish = false;
    // One script serves both runs: finish is captured by reference and read when the wizard runs,
    // so the first run cancels and the second finishes.
    script = [&](CProjFileConvertor &w) {
        w.Next();
        Name(w, "conv");
        ASSERT_TRUE(w.Next());
        EXPECT_FALSE(w.Next()) << "the renames keep the page";
        rows_after = w.page3.control(CFConvPage3::IDC_FILES)->items;
        checks_after = w.page3.control(CFConvPage3::IDC_FILES)->checks;
        ASSERT_TRUE(w.Next());
        libraries = w.GetLibraries();
        // Back and forward keep the choices as check states and names.
        ASSERT_TRUE(w.Back());
        EXPECT_EQ(w.page3.control(CFConvPage3::IDC_FILES)->items, rows_after);
        EXPECT_EQ(w.page3.control(CFConvPage3::IDC_FILES)->checks, checks_after);
        // Passes at the first try, with no dialog answers left in the queue: libraries already
        // decided on are not asked about again.
        ASSERT_TRUE(w.Next());
        if (finish) ASSERT_TRUE(w.Finish());
        else w.Cancel();
    };
    auto before = Snapshot();
    name_dialogs();
    EXPECT_EQ(app->OpenDocumentFile(old), nullptr);
    // The old extension moves into the name before .mub is added: lib.32l becomes lib32l.mub and
    // other.16b becomes other16b.mub. Checked before the second run, which adds two more entries
    // to proposed.
    EXPECT_EQ(proposed, (std::vector<std::string>{files + "lib32l.mub", files + "other16b.mub"}));
    // The row of the accepted library shows its new name. The one left out keeps its old name and
    // loses its check, although the file is renamed at Finish as well.
    EXPECT_EQ(rows_after, (std::vector<std::string>{files + "a.c", files + "lib32l.mub", files + "other.16b"}));
    EXPECT_EQ(checks_after, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(libraries, std::vector<std::string>{files + "lib32l.mub"});
    EXPECT_EQ(Snapshot(), before) << "Cancel after the renames leaves every file as it was";

    finish = true;
    name_dialogs();
    CDocument *doc = app->OpenDocumentFile(old);
    ASSERT_NE(doc, nullptr) << ui.last_box();
    EXPECT_TRUE(std::filesystem::exists(files + "lib32l.mub"));
    EXPECT_FALSE(std::filesystem::exists(files + "lib.32l"));
    EXPECT_TRUE(std::filesystem::exists(files + "other.lib")) << "renamed on disk, left out";
    // The project must list the library under its new path, since the old one no longer exists
    // after the rename.
    EXPECT_NE(static_cast<CKIVProjectDoc *>(doc)->FindFileEntry(files + "lib32l.mub"), nullptr);
}

// A library that cannot be renamed at Finish keeps the wizard on its last
// page with every file as it was, the renames done before it put back.
TEST_F(ConversionWizard, AFailedRenameAtFinishPutsTheOthersBack) {
    OldProject p = Old();
    p.files = {"a.c", "lib.32l", "other.16b"};
    p.options = {"", "", ""};
    std::ofstream(files + "lib.32l") << "lib\n";
    std::ofstream(files + "other.16b") << "other\n";
    std::string old = PutOld(p);
    ui.dialog_scripts.push_back(gui::press(gui::IDOK));
    ui.dialog_scripts.push_back([&](gui::DialogModel &d) {
        d.OnInit();
        // The dialog and the page accept a path in a folder that does not exist; the error comes
        // up at Finish, when the file is moved. By then lib.32l, which stands earlier in the list,
        // has had its turn.
        d.set_text(CLibraryNameDlg::IDC_NEW_NAME, files + "no/such/folder/other.mub");
        d.press(gui::IDOK);
    });
    auto before = Snapshot();
    script = [&](CProjFileConvertor &w) {
        w.Next();
        Name(w, "conv");
        ASSERT_TRUE(w.Next());
        EXPECT_FALSE(w.Next());
        ASSERT_TRUE(w.Next());
        EXPECT_FALSE(w.Finish());
        // The last of the four pages, counted from 0. The wizard stays open there, so the user can
        // still go back or cancel.
        EXPECT_EQ(w.active, 3);
        w.Cancel();
    };
    EXPECT_EQ(app->OpenDocumentFile(old), nullptr);
    EXPECT_EQ(ui.last_box(), "Unable to rename " + files + "other.16b to " + files + "no/such/folder/other.mub");
    // Taken after the failed Finish and the Cancel, so lib.32l must be back under its old name
    // with its old bytes.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ConversionWizard, TheMarkersChooseTheInstructionSet) {
    CProjFileConvertor w(*app, "welcome");
    struct Case {
        int main_zel;
        std::string in, out;
        int zel;
    };
    // The last marker decides: "-32" then "-16" gives 0, "-16" then "-32" gives 1, and with no
    // marker main_zel is returned. When "-16" is last, both markers are cut out; when "-32" is
    // last, the earlier "-16" stays in the text. The spaces around a cut marker remain, hence the
    // double ones.
    for (const Case &c : {
             Case{1, "-DX -32 -DY -16 -DZ", "-DX  -DY  -DZ", 0},
             Case{1, "-16 -DX -32", "-16 -DX ", 1},
             Case{0, "-DX", "-DX", 0},
             Case{1, "-DX", "-DX", 1},
             Case{1, "-16", "", 0},
         }) {
        // Must come before StripStateOption, which falls back on this kind when the options hold
        // no marker.
        w.SetProjectKind(0, c.main_zel, 1);
        std::string options = c.in;
        EXPECT_EQ(w.page3.StripStateOption(options), c.zel) << c.in;
        EXPECT_EQ(options, c.out) << c.in;
    }
    struct Kind {
        int interworking, zel, executable;
        const char *name;
    };
    // Without interworking, zel and executable together choose among four templates; with it, the
    // two combinations listed here lead to A05QZII and A06BLANK.
    for (const Kind &k : {Kind{0, 1, 1, "A01ZEI.kiv"}, Kind{0, 0, 1, "A02QEI.kiv"}, Kind{0, 1, 0, "A03ZOL.kiv"},
                          Kind{0, 0, 0, "A04QOL.kiv"}, Kind{1, 0, 1, "A05QZII.kiv"}, Kind{1, 1, 0, "A06BLANK.kiv"}}) {
        w.SetProjectKind(k.interworking, k.zel, k.executable);
        EXPECT_EQ(w.GetTemplateName(), k.name);
    }
    // Whole words that begin with -g are cut, so "-gx" goes as "-g" does, and the spaces beside
    // them stay.
    EXPECT_EQ(StripDebugOptions("-c -gx -li -g"), "-c  -li ");
    // The output name goes with its switch, whether it is joined on as in "-ofoo" or follows after
    // one or more spaces. "-info" and "-first a.o" are left alone.
    EXPECT_EQ(StripOutputOptions("-first a.o -output  x.pyb -info totals -ofoo -o y"), "-first a.o  -info totals  ");
}

// A missing template is named with both folders and nothing is written.
TEST_F(ConversionWizard, AMissingTemplateIsNamed) {
    app->main_frame.default_template_path = root + "/none/";
    app->main_frame.template_path = root + "/none2";
    std::string old = PutOld(Old());
    script = [](CProjFileConvertor &w) {
        w.Next();
        Name(w, "conv");
        w.Next();
        w.Next();
        // Finish succeeds, because the template is looked for after the wizard has closed. The
        // failure reaches the user as a box, and the open returns null.
        EXPECT_TRUE(w.Finish());
    };
    EXPECT_EQ(app->OpenDocumentFile(old), nullptr);
    EXPECT_EQ(ui.last_box(), "File conversion wizard is unable to locate the required template fileA01ZEI.kiv in " +
                                 root + "/none/ or " + root +
                                 "/none2.\n\nUse Tools->TAV... TAV Preferences\nCreate projects from templates to "
                                 "set the correct path.");
    EXPECT_FALSE(std::filesystem::exists(files + "conv.kiv"));
}

}  // namespace
