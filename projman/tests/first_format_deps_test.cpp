// The first-format dependency update on a fixture tree: the quick update's
// targets from names and own options, the full scan's dependency file and
// its read-back, Stop Build, the temporary files and the output folder
// check.  No tool is started: a tool stand-in writes what a tool would
// write into the capture file.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "projman/core/first_format_view.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The capture file gets, for each source, the lines a dependency tool
// would print; the command file the tool was handed is kept.
struct ToolStandIn : CProjectView {
    using CProjectView::CProjectView;
    std::map<std::string, std::string> output;  // source path -> lines
    std::vector<std::string> commands, via_texts;
    std::function<void(ToolStandIn &)> during;  // runs inside each tool run
    void RunToolCommand(const std::string &line, const std::string &capture, const std::string &,
                        bool) override {
        commands.push_back(line);
        std::string via = line.substr(line.find(" -via ") + 6);
        std::string text = Slurp(via);
        via_texts.push_back(text);
        std::string lines;
        for (auto &[source, out] : output)
            if (text.find(" " + source + " -errors ") != std::string::npos) lines = out;
        std::ofstream(capture, std::ios::binary | std::ios::trunc) << lines;
        if (during) during(*this);
    }
};

class FirstFormatDeps : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        Start();
        // a.c includes inc/b.h, which includes inc/c.h, which includes
        // inc/b.h again.
        MakeFile("a.c", "#include \"inc/b.h\"\nint main(void) { return 0; }\n");
        MakeFile("util.s", "\tAREA code\n\tINCLUDE inc/regs.s\n\tEND\n");
        std::filesystem::create_directories(files + "inc");
        MakeFile("inc/b.h", "#include \"c.h\"\n");
        MakeFile("inc/c.h", "#include \"b.h\"\n");
        MakeFile("inc/regs.s", "r0 RN 0\n");
        std::string blob("\x7f" "ELF\0\0\xff\xfe\n\0binary", 16);
        MakeFile("blob.c", blob);
        for (const char *lib : {"one.32l", "two.LIB", "three.o", "lay.des"}) MakeFile(lib);
        MakeFile("notes.txt");
        std::filesystem::create_directories(files + "sub");
        MakeFile("sub/a.c");
        doc.tmpl = app->Template(6);
        doc.path = files + "demo.kiv";
        app->main_frame.tool_path = "/opt/zel/bin";
        view = std::make_unique<ToolStandIn>(doc);
        view->clock = [] { return std::time_t(0); };
    }
    void TearDown() override {
        view.reset();
        TavTest::TearDown();
    }
    void Files(std::vector<std::string> list, std::vector<std::string> options = {}) {
        doc.m_FileList = std::move(list);
        doc.m_FileOptions = std::move(options);
    }
    CDependencyLists Lists() const { return doc.m_pDependencies ? *doc.m_pDependencies : CDependencyLists{}; }
    bool HasLine(const std::string &line) const {
        return std::find(doc.m_Lines.begin(), doc.m_Lines.end(), line) != doc.m_Lines.end();
    }
    CProjectDoc doc;
    std::unique_ptr<ToolStandIn> view;
};

}  // namespace

TEST_F(FirstFormatDeps, QuickUpdateTargetsFromNamesAndOwnOptions) {
    doc.m_bFullDependencyScan = 0;
    Files({"a.c", "util.s"});
    view->OnUpdateDependencies();
    EXPECT_EQ(Lists(), (CDependencyLists{{"a.o", files + "a.c"}, {"util.o", files + "util.s"}}));
    EXPECT_EQ(doc.m_bScanFailed, 0);
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Updating dependencies...", "Scan Complete."}));
    EXPECT_EQ(ui.status_texts, (std::vector<std::string>{"Checking: a.c", "Checking: util.s", "Check Complete."}));
    EXPECT_TRUE(view->commands.empty());

    Files({"a.c", "util.s"}, {"-DX -o  main.o -g", ""});
    view->OnUpdateDependencies();
    EXPECT_EQ(Lists(), (CDependencyLists{{"main.o", files + "a.c"}, {"util.o", files + "util.s"}}));
    // Only the header and the dates are kept from one update to the next.
    ASSERT_EQ(view->m_ScanJournal.size(), 2u);
    EXPECT_EQ(view->m_ScanJournal[0], "-- 01 Jan 1970 00:00:00 --");
}

TEST_F(FirstFormatDeps, QuickUpdateDuplicatesPrebuiltItemsAndBadFiles) {
    doc.m_bFullDependencyScan = 0;
    // Two sources that make a.o; three libraries; a missing file, a binary
    // source and a file of no known kind.
    Files({"a.c", "sub\\a.c", "one.32l", "two.LIB", "three.o", "lay.des", "gone.c", "blob.c", "notes.txt"});
    view->OnUpdateDependencies();
    const std::string pi = "prebuilt item:";
    EXPECT_EQ(Lists(), (CDependencyLists{{"a.o", files + "a.c", files + "sub/a.c"},
                                         {pi, files + "one.32l", files + "two.LIB", files + "three.o", files + "lay.des"},
                                         {pi, files + "two.LIB"},
                                         {pi, files + "three.o"},
                                         {pi, files + "lay.des"},
                                         {"blob.o", files + "blob.c"},
                                         {"notes.o", files + "notes.txt"}}));
    EXPECT_EQ(doc.m_strPrebuiltItems, " " + files + "one.32l\n " + files + "two.LIB\n " + files + "three.o\n");
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Updating dependencies...",
                                                     "Error: Duplicate target found in project: a.o",
                                                     "File doesn't exist: " + files + "gone.c",
                                                     "<Extension not recognised: " + files + "notes.txt>",
                                                     "Scan Complete."}));
    EXPECT_EQ(doc.m_bScanFailed, 1);
}

// Without a tool to ask, a full scan of sources always ends with the log.
TEST_F(FirstFormatDeps, FullScanWithoutToolsDumpsItsLog) {
    Files({"a.c", "three.o", "gone.c", "util.s"}, {"-DONE"});
    view->OnUpdateDependencies();
    // The scan stops taking files' lines after the first failure, and
    // the missing file is one.
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Updating dependencies...", "File does not exist: " + files + "gone.c",
                                                     "Scan Complete."}));
    EXPECT_EQ(doc.m_bScanFailed, 1);

    Files({"a.c", "three.o", "util.s"}, {"-DONE"});
    view->commands.clear();
    view->via_texts.clear();
    view->OnUpdateDependencies();
    EXPECT_EQ(doc.m_Lines,
              (std::vector<std::string>{"Updating dependencies...", "Error: Dependency scan failed, dumping log:", "----",
                                        "PREBUILT ITEM:\t" + files + "three.o", "----", "----", "Scan Complete."}));
    EXPECT_EQ(doc.m_bScanFailed, 1);
    EXPECT_EQ(Lists(), (CDependencyLists{{"prebuilt item", files + "three.o"}}));
    EXPECT_EQ(doc.m_strPrebuiltItems, " " + files + "three.o\n");
    // What the tools were handed.
    ASSERT_EQ(view->commands.size(), 2u);
    EXPECT_EQ(view->commands[0].rfind("/opt/zel/bin/zelcc -via /", 0), 0u) << view->commands[0];
    EXPECT_EQ(view->commands[1].rfind("/opt/zel/bin/zelasm -via /", 0), 0u) << view->commands[1];
    EXPECT_EQ(view->via_texts[0].rfind("-M -c  -li  -DONE " + files + "a.c -errors /", 0), 0u) << view->via_texts[0];
    EXPECT_EQ(view->via_texts[1].rfind("-Depend -  -g -LI -CPU CRAKE   " + files + "util.s -errors /", 0), 0u)
        << view->via_texts[1];
    EXPECT_EQ(view->via_texts[1].back(), '\n');
    EXPECT_TRUE(std::find(ui.status_texts.begin(), ui.status_texts.end(), "Checking: " + files + "a.c") !=
                ui.status_texts.end());
    EXPECT_EQ(ui.status_texts.back(), "Check Complete.");

    // Objects and libraries alone.
    Files({"one.32l", "lay.des"});
    view->OnUpdateDependencies();
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Updating dependencies...",
                                                     "Project does not contain any source files", "Scan Complete."}));
    EXPECT_EQ(doc.m_bScanFailed, 0);
}

// The tool's make-style lines for nested and cyclic includes: each header
// once per object, in the order the tool gave them.
TEST_F(FirstFormatDeps, FullScanReadsTheToolsDependencies) {
    const std::string a = files + "a.c", b = files + "inc/b.h", c = files + "inc/c.h";
    view->output[a] = "a.o: " + a + "\na.o: " + b + "\na.o:\t" + c + "\r\n";
    view->output[files + "util.s"] = "util.o: " + files + "util.s\nutil.o: " + files + "inc/regs.s\nno colon here\n";
    Files({"a.c", "one.32l", "util.s"});
    view->OnUpdateDependencies();
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Updating dependencies...", "Scan Complete."}));
    EXPECT_EQ(doc.m_bScanFailed, 0);
    EXPECT_EQ(Lists(), (CDependencyLists{{"a.o", a, b, c},
                                         {"prebuilt item", files + "one.32l"},
                                         {"util.o", files + "util.s", files + "inc/regs.s"}}));

    // Two sources claiming one object: the duplicate and the log.
    view->output[files + "sub/a.c"] = "a.o: " + files + "sub/a.c\n";
    Files({"a.c", "sub\\a.c"});
    view->OnUpdateDependencies();
    ASSERT_GE(doc.m_Lines.size(), 3u);
    EXPECT_EQ(doc.m_Lines[1], "Error: Duplicate target found in project: a.o");
    EXPECT_EQ(doc.m_Lines[2], "Error: Dependency scan failed, dumping log:");
    EXPECT_EQ(doc.m_Lines.back(), "Scan Complete.");
    EXPECT_EQ(doc.m_bScanFailed, 1);

    // A tool's error ends the taking of lines; the scan has failed.
    view->output[a] = "\"a.c\", line 3: Error: no such file \"inc/b.h\"\na.o: " + a + "\n";
    Files({"a.c", "util.s"});
    view->OnUpdateDependencies();
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Updating dependencies...", "Scan Complete."}));
    EXPECT_EQ(doc.m_bScanFailed, 1);
}

TEST_F(FirstFormatDeps, OddToolOutputIsTakenWhole) {
    const std::string a = files + "a.c";
    std::string nul_line = std::string("a.o: ") + a + std::string("\0x", 2);
    std::string long_dep(100000, 'd');
    view->output[a] = nul_line + "\na.o: " + long_dep + "\na.o: " + a;  // no final line feed
    Files({"a.c"});
    view->OnUpdateDependencies();
    ASSERT_EQ(Lists().size(), 1u);
    EXPECT_EQ(Lists()[0], (CDependencyList{"a.o", a + std::string("\0x", 2), long_dep, a}));
}

TEST_F(FirstFormatDeps, SixteenBitOptionsAreDroppedForTheThirtyTwoBitTools) {
    Files({"a.c"}, {"-16 -DX"});
    view->OnUpdateDependencies();
    EXPECT_TRUE(HasLine("Error: QASM is not available, using ZELASM."));
    ASSERT_EQ(view->via_texts.size(), 1u);
    EXPECT_EQ(view->via_texts[0].rfind("-M -c  -li   -DX " + files + "a.c", 0), 0u) << view->via_texts[0];
    app->main_frame.available_tools = 2;
    view->OnUpdateDependencies();
    EXPECT_FALSE(HasLine("Error: QASM is not available, using ZELASM."));
}

TEST_F(FirstFormatDeps, StopBuildEndsAFullScanAndDeletesTheTemporaryFiles) {
    Files({"a.c", "util.s"});
    std::vector<std::string> made;
    view->during = [&](ToolStandIn &v) {
        // Busy: the update is greyed, Stop Build is not, nor the options.
        CmdUI update(CProjectView::ID_UPDATE_DEPENDENCIES), stop(CProjectView::ID_STOP_BUILD),
            options(CProjectDoc::ID_PROJECT_OPTIONS);
        v.OnUpdate(update);
        v.OnUpdate(stop);
        doc.OnUpdate(options);
        EXPECT_FALSE(update.enabled);
        EXPECT_TRUE(stop.enabled);
        EXPECT_FALSE(options.enabled);
        made = v.m_TempFiles;
        for (const std::string &f : made) EXPECT_TRUE(std::filesystem::exists(f)) << f;
        v.OnCommand(CProjectView::ID_STOP_BUILD);
    };
    view->OnUpdateDependencies();
    ASSERT_EQ(made.size(), 4u);  // deps, sec, via, derr
    for (const std::string &f : made) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    EXPECT_TRUE(view->m_TempFiles.empty());
    EXPECT_TRUE(view->m_ScanJournal.empty());
    EXPECT_EQ(view->commands.size(), 1u);  // util.s was not reached
    EXPECT_EQ(doc.m_Lines, (std::vector<std::string>{"Updating dependencies...", "Stopping Build..", "Scan Complete."}));
    EXPECT_EQ(doc.m_bScanFailed, 1);
    EXPECT_EQ(view->m_bStopRequested, 0);
    CmdUI stop(CProjectView::ID_STOP_BUILD);
    view->OnUpdate(stop);
    EXPECT_FALSE(stop.enabled);
}

TEST_F(FirstFormatDeps, TemporaryFilesGoWithTheWindow) {
    Files({"a.c"});
    view->OnUpdateDependencies();
    std::vector<std::string> made = view->m_TempFiles;
    ASSERT_EQ(made.size(), 4u);
    // The journal: the three per-file names, the dependency file, the header.
    ASSERT_EQ(view->m_ScanJournal.size(), 4u);
    EXPECT_EQ(view->m_ScanJournal[3], "-- 01 Jan 1970 00:00:00 --");
    EXPECT_NE(view->m_ScanJournal[2].find("/DEPS"), std::string::npos);
    for (const std::string &f : made) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(view->MakeTempFileName("bat").substr(view->m_TempFiles.back().size() - 3), "BAT");
    made.push_back(view->m_TempFiles.back());
    EXPECT_TRUE(std::filesystem::exists(made.back()));
    view.reset();
    for (const std::string &f : made) EXPECT_FALSE(std::filesystem::exists(f)) << f;
}

TEST_F(FirstFormatDeps, AProjectFolderThatTakesNoFileStopsTheUpdate) {
    EXPECT_TRUE(view->CanWriteOutputDirectory());
    EXPECT_FALSE(std::filesystem::exists(files + "~tavtst~.out"));
    // A file of the test's name that is not ours stays.
    MakeFile("~tavtst~.out", "mine");
    EXPECT_TRUE(view->CanWriteOutputDirectory());
    EXPECT_EQ(Slurp(files + "~tavtst~.out"), "mine");

    doc.path = files + "gone/demo.kiv";
    Files({"a.c"});
    doc.m_pDependencies = std::make_unique<CDependencyLists>(CDependencyLists{{"x.o", "x.c"}});
    view->OnUpdateDependencies();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Cannot write to output directory");
    EXPECT_EQ(ui.boxes[0].text,
              "The scan cannot continue as The ZEL Project Manager cannot write to the project directory. This may be "
              "because your disk or drive is write protected or full.");
    EXPECT_EQ(Lists(), (CDependencyLists{{"x.o", "x.c"}}));
    EXPECT_EQ(doc.m_nLines, 0);
}
