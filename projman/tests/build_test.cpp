// The project document's builds with the real engine: headers, summaries,
// variants in turn, Stop, the out-of-date question, the inline build, the
// sink's boxes without a log, refused saves, closing during a build and
// exhausted memory; the end of the road is kivbuild finding the example
// up to date.
#include <csignal>
#include <dirent.h>
#include <thread>

#include "project/kiv_heap.h"
#include "projman/tests/build_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

// testtool runs with the variable args; execute_target launches testprog,
// which writes a marker.
const char *const kToolProject =
    "variant Debug\nvariant Release\nvariant Extra\n"
    "var build_target t.out\n"
    "var args -msg 1 hello\n"
    "pattern tool\n in Inputs <base|*>.in\n out Outputs <base>.out\n"
    " cmd <testtool> <args> -out <base>.out done\nend\n"
    "pattern run\n in Outputs <x|*.out>\n out Run execute_target\n"
    " cmd launch testprog -out ran > marker.txt\nend\n"
    "file t.in\n";

// The size is checked first: with a text shorter than the ending, the unsigned difference would
// wrap round and compare would throw.
bool EndsWith(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Counts the rows that start with a text.
int Count(const std::vector<std::string> &rows, const std::string &start) {
    int n = 0;
    // rfind from position 0 can only match at the start, so this is a prefix test; each match adds
    // 1.
    for (const std::string &r : rows) n += r.rfind(start, 0) == 0;
    return n;
}

class DoBuild : public BuildTest {
  protected:
    void SetUp() override {
        BuildTest::SetUp();
        StartReal();
        std::ofstream(files + "t.in") << "in\n";
    }
    // The tool project, with extra description lines.
    CKIVProjectDoc *OpenTools(const std::string &more = "") {
        // The extra lines follow the common ones, so a test can replace args for one variant: "var
        // @variant:Extra args -spin" leaves Debug and Release with the plain message.
        return Open(MakeProject("p", std::string(kToolProject) + more));
    }
};

TEST_F(DoBuild, ZelasmErrorRowAndTheSummary) {
    std::ofstream(files + "b.s") << "; one\n; two\n; three\n; four\n; five\n; six\n        NOSUCH r1\n        END\n";
    Open(MakeProject("z",
                     "variant Debug\nvar build_target b.o\n"
                     "pattern assemble\n in Sources <base|*>.s\n out Objects <base>.o\n"
                     " cmd <zelasm> -o <base>.o <base>.s\nend\nfile b.s\n"));
    ASSERT_TRUE(log);
    doc->BuildVariant(Variant("Debug"));
    std::vector<std::string> rows = Rows();
    ASSERT_GE(rows.size(), 3u) << Joined();
    EXPECT_EQ(rows[0], "     ------ Build Debug variant ------");
    // zelasm's errors arrive as serious errors.
    EXPECT_EQ(Count(rows, "Serious Error:zelasm...\"b.s\"; line 7 Unknown opcode"), 1) << Joined();
    EXPECT_EQ(log->rows[1].image, -1);  // the command line echo: no icon
    EXPECT_GE(log->GetErrorCount(), 1);
    EXPECT_EQ(doc->error_navigation, 1);
    char summary[64];
    // The expected summary is made from the log's own counters, so the row is checked against them
    // whatever the number of errors zelasm reports.
    snprintf(summary, sizeof summary, "%d Warnings, %d Errors", log->GetWarningCount(), log->GetErrorCount());
    EXPECT_EQ(rows.back(), summary);
    EXPECT_EQ(doc->build_running, 0);
    EXPECT_EQ(app->build_in_progress, 0);
    // Next Error opens the message's file.
    doc->ShowMessageSource(2);
    ASSERT_GE(log->focused, 0);
    EXPECT_EQ(log->rows[size_t(log->focused)].item.file, "b.s");
    EXPECT_NE(app->OpenOrActivateDocument(files + "b.s", true), nullptr);
}

TEST_F(DoBuild, VariantsBuildInTurnAndAStopEndsOnlyTheFirst) {
    // Extra spins until it is stopped, so the first variant cannot end by itself.
    OpenTools("var @variant:Extra args -spin\n");
    ASSERT_TRUE(log);
    int stops = 0;
    host.on_row = [&](const std::string &row) {
        // The second condition is reached only on a row ending in "tick 3", where stops goes from
        // 0 to 1, so Stop is pressed once.
        if (EndsWith(row, "tick 3") && !stops++) doc->StopBuild();
    };
    // Extra is built first although the project declares it last: the order of the names in the
    // tree counts.
    tree.names = "Extra>Release>Debug";
    doc->BuildSelection(nullptr);
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(rows[0], "     ------ Build Extra variant ------");
    EXPECT_EQ(Count(rows, "     ------ Build "), 3) << Joined();
    // The log is emptied once; later headers follow a blank row (its one
    // blank kept as the row's trailing blanks).
    EXPECT_EQ(std::count(rows.begin(), rows.end(), ""), 2);
    // The stopped variant gets no summary, the others do.
    EXPECT_EQ(Count(rows, "0 Warnings, 0 Errors"), 2) << Joined();
    size_t release = std::find(rows.begin(), rows.end(), "     ------ Build Release variant ------") - rows.begin();
    ASSERT_LT(release, rows.size());
    EXPECT_EQ(rows[release - 1], "");
    EXPECT_EQ(log->rows[release - 1].item.trailing_blanks, " ");
    // No summary stands before Release's header, so it is the stopped Extra that went without one.
    EXPECT_EQ(Count(std::vector<std::string>(rows.begin(), rows.begin() + long(release)), "0 Warnings"), 0);
    EXPECT_TRUE(Exists("Release/t.out"));
    EXPECT_TRUE(Exists("Debug/t.out"));
    EXPECT_FALSE(Exists("Extra/t.out"));
    // The variants are what they were.
    EXPECT_EQ(doc->build_variants, 0xFFFFFFFFu);
    EXPECT_EQ(doc->build_target, nullptr);
}

TEST_F(DoBuild, ForceBuildHeaderAndTheBuildTitle) {
    OpenTools();
    std::string during;
    // The title is empty again once the build has ended, so it is read when the tool's message
    // "hello" arrives.
    host.on_row = [&](const std::string &row) {
        if (row.find("hello") != std::string::npos) during = doc->GetBuildTitle();
    };
    // This first build brings t.out up to date, so the rows of the second show that Force Build
    // runs the tool regardless.
    doc->BuildVariant(Variant("Release"));
    EXPECT_FALSE(Rows().empty());
    doc->ForceBuild(Variant("Release"));
    EXPECT_EQ(Rows()[0], "     ------ Build Release variant(Force Build) ------");
    EXPECT_EQ(during, "Build Release variant");
    EXPECT_EQ(doc->GetBuildTitle(), "");
    EXPECT_EQ(doc->build_flags & 0x904u, 0u);  // force, single step, check: all clear
    EXPECT_TRUE(Joined().find("testtool...") != std::string::npos) << Joined();
}

TEST_F(DoBuild, ExecuteWhenOutOfDate) {
    OpenTools();
    tree.current = Variant("Debug");
    // Cancel builds nothing and leaves the log as it was.
    log->AddMessage(std::vector<kiv_message>{{nullptr, nullptr, "kept", 0, 0xFFFF, -1, -1}}.data());
    ui.box_answers = {IDCANCEL};
    doc->Execute(nullptr);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "The project output is out of date. Do you want to rebuild it?");
    EXPECT_EQ(Rows(), std::vector<std::string>{"kept"});
    EXPECT_FALSE(Exists("Debug/t.out"));
    // No runs only the launch step.
    ui.box_answers = {IDNO};
    doc->Execute(nullptr);
    // The first row is now the new header, so "kept" is gone: the log is emptied after the
    // question has been answered, not before.
    EXPECT_EQ(Rows()[0], "     ------ Execute \"Debug\" variant ------");
    // The launched program is not waited for, so the marker is polled for up to 100 * 20 ms, two
    // seconds. It may appear in the variant's directory or in the project's.
    for (int i = 0; i < 100 && !Exists("Debug/marker.txt") && !Exists("marker.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Exists("Debug/marker.txt") || Exists("marker.txt")) << Joined();
    EXPECT_FALSE(Exists("Debug/t.out")) << Joined();
    // Execute writes no summary.
    EXPECT_EQ(Count(Rows(), "0 Warnings"), 0) << Joined();
    EXPECT_EQ(doc->build_flags & 0x900u, 0u);
}

TEST_F(DoBuild, InlineUnlessExactlyOnAndTheSummaryOfAQuietBuild) {
    OpenTools();
    WaitCountingHost window;
    app->main_frame.host = &window;
    struct Case {
        const char *value;
        int waits;
    };
    // Of these values only the exact "ON" makes the main window wait for the build; "On", "off"
    // and an empty value build inline with no wait.
    for (Case c : {Case{"On", 0}, Case{"ON", 1}, Case{"off", 0}, Case{"", 0}}) {
        SetMultiThread(c.value);
        window.waits = 0;
        // Force Build, because after the first pass t.out is up to date and a plain build would
        // not run the tool again.
        doc->ForceBuild(Variant("Debug"));
        EXPECT_EQ(window.waits, c.waits) << c.value;
        EXPECT_EQ(Count(Rows(), "Information:  testtool... hello"), 1) << c.value << Joined();
        EXPECT_EQ(Rows().back(), "0 Warnings, 0 Errors") << c.value;
    }
    app->main_frame.host = nullptr;
}

TEST_F(DoBuild, WithoutALogTheSinkShowsBoxesAndSeriousErrorsStop) {
    OpenTools("var @variant:Release args -msg 3 bad -msg 4 worse -msg 1 after\n");
    // The view is destroyed here, so the fixture's pointer to it is cleared as well.
    frame->log_view.reset();
    log = nullptr;
    doc->tree = nullptr;
    // With no tree to read a selection from, the variants come from this mask.
    doc->build_variants = kiv_entry_variants(Variant("Release"));
    doc->BuildSelection(nullptr);
    std::vector<std::string> texts;
    for (auto &b : ui.boxes) texts.push_back(b.text);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "testtool: (Error) bad\n") != texts.end()) << texts[0];
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "testtool: (Serious error) worse\n") != texts.end());
    // The serious error stopped the build: nothing after it.
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "testtool: (Info) after\n") == texts.end());
    EXPECT_FALSE(Exists("Release/t.out"));

    // The box of a message with a file and no tool.
    ui.boxes.clear();
    kiv_message m{nullptr, "b.s", "text", 3, 0xFFFF, -1, -1};
    // The sink's result steers the build: 0 carries on, 1 stops it. A message of severity 3 gives
    // 0, the same message at severity 4 gives 1.
    EXPECT_EQ(BuildMessageSink(nullptr, kiv_msg_message, &m), 0);
    m.severity = 4;
    m.line = 7;
    EXPECT_EQ(BuildMessageSink(nullptr, kiv_msg_message, &m), 1);
    // The two -1 values are left out of the box, while a debug size of 0 is still printed.
    kiv_size_report sizes{"main.o", "Zel", 12, 4, -1, -1, 0};
    EXPECT_EQ(BuildMessageSink(nullptr, kiv_msg_sizes, &sizes), 0);
    kiv_dependency_record dep{"main.o", "main.s"};
    EXPECT_EQ(BuildMessageSink(nullptr, kiv_msg_dependency, &dep), 0);
    // An unknown code is shown in a box and gives 1 too; its null data is not needed for that.
    EXPECT_EQ(BuildMessageSink(nullptr, 9, nullptr), 1);
    ASSERT_EQ(ui.boxes.size(), 5u);
    EXPECT_EQ(ui.boxes[0].text, "TAV for Windows: \"b.s\" (Error) text\n");
    EXPECT_EQ(ui.boxes[1].text, "TAV for Windows: \"b.s\" line = 7 (Serious error) text\n");
    EXPECT_EQ(ui.boxes[2].text, "TAV for Windows: \"main.o\" (Zel) code = 12 data = 4 debug = 0\n");
    EXPECT_EQ(ui.boxes[3].text, "TAV for Windows: main.o depends on main.s\n");
    EXPECT_EQ(ui.boxes[4].text, "TAV for Windows: unknown message code 9\n");
}

TEST_F(DoBuild, ARefusedLinkedSaveBuildsNothing) {
    OpenTools();
    std::string text = MakeFile("notes.txt", "x\n");
    auto *linked = dynamic_cast<TextDoc *>(app->OpenDocumentFile(text));
    ASSERT_NE(linked, nullptr);
    doc->LinkDocument(*linked, nullptr, nullptr);
    linked->refuse_save = true;
    // This row survives the refusal, which shows that the linked documents are saved before the
    // log is emptied; the outputs and build_running stay untouched as well.
    log->AddMessage(std::vector<kiv_message>{{nullptr, nullptr, "kept", 0, 0xFFFF, -1, -1}}.data());
    doc->BuildVariant(Variant("Debug"));
    EXPECT_EQ(Rows(), std::vector<std::string>{"kept"});
    EXPECT_FALSE(Exists("Debug/t.out"));
    EXPECT_EQ(doc->build_running, 0);
}

TEST_F(DoBuild, ClosingTheFrameDuringABuildOnlyOffersToStopIt) {
    OpenTools("var @variant:Extra args -spin\n");
    bool closed = false;
    int asked = 0;
    // asked makes the two rows a sequence: the No at tick 2 lets the build run on, and only
    // because it does can tick 4 arrive and bring the Yes.
    host.on_row = [&](const std::string &row) {
        if (EndsWith(row, "tick 2") && asked == 0) {
            ++asked;
            ui.box_answers = {IDNO};  // do not stop
            // CloseChild stands first in the ||, or it would be skipped once closed is true.
            closed = app->main_frame.CloseChild(*frame) || closed;
            EXPECT_EQ(doc->stop_requested, 0);
        } else if (EndsWith(row, "tick 4") && asked == 1) {
            ++asked;
            ui.box_answers = {IDYES};  // stop
            closed = app->main_frame.CloseChild(*frame) || closed;
        }
    };
    doc->BuildVariant(Variant("Extra"));
    EXPECT_EQ(asked, 2);
    // Even after the Yes the window stays: the answer stops the build and does not close the
    // frame.
    EXPECT_FALSE(closed);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text,
              "You have requested to close the window, but\nBuild Extra variant is in progress.\n\nStop build?");
    EXPECT_EQ(Count(Rows(), "0 Warnings"), 0);  // stopped
    EXPECT_FALSE(frame->hidden);
    // The idle step is where a postponed close would be carried out; one document left means none
    // was pending.
    app->OnIdle(1);
    EXPECT_EQ(app->Template(15)->documents.size(), 1u);
}

TEST_F(DoBuild, TheSecondCloseQuestionHidesTheFrameUntilTheBuildEnds) {
    OpenTools("var @variant:Extra args -spin\n");
    int asked = 0;
    host.on_row = [&](const std::string &row) {
        if (!EndsWith(row, "tick 2") || asked++) return;
        // Stopping first changes the question: with a stop already requested the box says that the
        // build is still going instead of offering to stop it.
        doc->StopBuild();
        ui.box_answers = {IDNO};
        EXPECT_FALSE(app->main_frame.CloseChild(*frame));
    };
    doc->BuildVariant(Variant("Extra"));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text.rfind("You have requested to close the window, and\nBuild Extra variant is still", 0),
              0u)
        << ui.boxes[0].text;
    EXPECT_TRUE(frame->hidden);
    // The build has ended, but the document lives until the idle step closes it; doc and frame
    // must not be used after that.
    EXPECT_EQ(app->Template(15)->documents.size(), 1u);
    app->OnIdle(1);
    EXPECT_EQ(app->Template(15)->documents.size(), 0u);
}

TEST_F(DoBuild, QuittingDuringABuildStopsItAndClosesAfterwards) {
    OpenTools("var @variant:Extra args -spin\n");
    bool quit = true;
    host.on_row = [&](const std::string &row) {
        // quit turns false with the first refusal and keeps later rows out, so the question comes
        // once.
        if (!EndsWith(row, "tick 2") || !quit) return;
        ui.box_answers = {IDYES};
        quit = app->main_frame.OnClose();
    };
    doc->BuildVariant(Variant("Extra"));
    EXPECT_FALSE(quit);
    EXPECT_EQ(ui.boxes.at(0).text, "The Project Manager has detected a build in progress, do you really want to quit?");
    EXPECT_EQ(Count(Rows(), "0 Warnings"), 0);  // stopped
    EXPECT_EQ(app->quit_after_build, 1);
    app->OnIdle(1);  // no window to close here: the request is spent
    EXPECT_EQ(app->quit_after_build, 0);
}

TEST_F(DoBuild, OutOfMemoryEndsTheBuildWithItsBox) {
    // Each dependency record takes project memory while the tool runs.
    std::string deps;
    // Gives " -dep o0 s0 -dep o1 s1" and so on, 3000 records in all, enough to run into the limit
    // set below.
    for (int i = 0; i < 3000; ++i) deps += " -dep o" + std::to_string(i) + " s" + std::to_string(i);
    OpenTools("var @variant:Extra args" + deps + "\n");
    for (const char *mode : {"ON", "off"}) {
        SetMultiThread(mode);
        ui.boxes.clear();
        // The limit covers just this one build. It has to be lifted again before the final Debug
        // build, which must succeed; 0 means no limit.
        kiv_heap_set_limit(1);
        doc->ForceBuild(Variant("Extra"));
        kiv_heap_set_limit(0);
        ASSERT_FALSE(ui.boxes.empty()) << mode << Joined();
        EXPECT_EQ(ui.last_box(), "Fatal Error : Out Of Memory!") << mode;
        EXPECT_EQ(ui.boxes.size(), 1u) << mode;
        EXPECT_EQ(Count(Rows(), "0 Warnings"), 0) << mode;
        EXPECT_EQ(doc->build_running, 0);
        EXPECT_EQ(app->build_in_progress, 0);
    }
    // The engine builds again afterwards.
    doc->ForceBuild(Variant("Debug"));
    EXPECT_EQ(Rows().back(), "0 Warnings, 0 Errors") << Joined();
}

TEST_F(DoBuild, TheExampleBuiltHereIsUpToDateForKivbuild) {
    for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc"})
        std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR "/examples/hello/") + f, files + f);
    std::ifstream in(ZEL_SOURCE_DIR "/examples/hello/hello.desc");
    std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(files + "hello.desc") << desc << "var path$zelasm " ZEL_BIN_DIR "/\n";
    ASSERT_EQ(Shell("'" ZEL_BIN_DIR "/kiv-fixture' hello.kiv hello.desc"), 0);
    Open(files + "hello.kiv");
    SetMultiThread("OFF");  // in process on this thread, as a box would stop it
    doc->BuildVariant(Variant("Debug"));
    EXPECT_EQ(Rows().back(), "0 Warnings, 0 Errors") << Joined();
    EXPECT_TRUE(Exists("Debug/hello.elf")) << Joined();
    // Nothing stopped the build to be acknowledged.
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // kivbuild reads hello.kiv as a process of its own, so what the build recorded in memory has
    // to be saved first.
    ASSERT_TRUE(doc->DoFileSave());
    ASSERT_EQ(Shell("'" ZEL_BIN_DIR "/kivbuild' -d -v Debug hello.kiv"), 0) << ShellLog();
    std::string out = ShellLog();
    EXPECT_NE(out.find("Project is up to date"), std::string::npos) << out;
    EXPECT_EQ(out.find("zelasm"), std::string::npos) << out;
}


// The bundled example, as a user opens it: Execute runs the image on the
// simulator with its output in the log; Debug starts RUK on the image and
// does not wait for it.
class Example : public BuildTest {
  protected:
    void SetUp() override {
        BuildTest::SetUp();
        StartReal();
        for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc"})
            std::filesystem::copy_file(ZEL_SOURCE_DIR "/examples/hello/" + std::string(f), files + f);
        std::ifstream in(ZEL_SOURCE_DIR "/examples/hello/hello.desc");
        std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(files + "hello.desc") << desc << "var path$zelasm " ZEL_BIN_DIR "/\n";
        ASSERT_EQ(Shell("'" ZEL_BIN_DIR "/kiv-fixture' hello.kiv hello.desc"), 0);
        Open(files + "hello.kiv");
    }
    // Our children's command lines.
    static std::vector<std::string> Children() {
        std::vector<std::string> out;
        DIR *d = opendir("/proc");
        // A null d ends the loop at once, so a failed opendir gives an empty list.
        for (dirent *e; d && (e = readdir(d));) {
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            // stat begins with the pid, the name in parentheses, the state and the parent's pid.
            // Entries of /proc that are not processes fail this read and are skipped.
            std::string pid, name, state;
            long ppid = 0;
            if (!(stat >> pid >> name >> state >> ppid) || ppid != long(getpid())) continue;
            std::ifstream cmd(std::string("/proc/") + e->d_name + "/cmdline");
            std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
            // Arguments in cmdline end in NUL bytes; turned into blanks they make a line that can
            // be searched, which is why the test can look for "RUK " with its blank.
            std::replace(line.begin(), line.end(), '\0', ' ');
            // The pid goes first because the caller reads it back with stoi, which stops at the
            // blank.
            out.push_back(pid + " " + line);
        }
        if (d) closedir(d);
        return out;
    }
};

TEST_F(Example, ExecuteAndDebugTheImage) {
    ASSERT_TRUE(doc);
    tree.current = Variant("Debug");
    CmdUI execute{ID_EXECUTE}, debug{ID_DEBUG};
    EXPECT_TRUE(doc->OnUpdate(execute) && execute.enabled);
    EXPECT_TRUE(doc->OnUpdate(debug) && debug.enabled);
    ui.box_answers = {IDYES};  // the image is out of date: built first
    doc->Execute(nullptr);
    EXPECT_NE(Joined().find("Hello from Zel and Quill"), std::string::npos) << Joined();
    EXPECT_TRUE(Exists("Debug/hello.elf"));

    // RUK inherits these: no display, a profile of its own.
    const char *had = getenv("XDG_CONFIG_HOME");
    // Copied at once, since a later setenv may invalidate the pointer that getenv returned.
    std::string old_config = had ? had : "";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A child takes its environment when it starts, so this is set before Debug and put back after
    // it.
    setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
    doc->Debug(nullptr);
    if (had) setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    // The build returns at once; RUK runs on as a child of its own.
    std::string ruk;
    // Polled for up to 500 * 20 ms, ten seconds, as RUK starts in its own time.
    for (int i = 0; i < 500 && ruk.empty(); ++i) {
        for (const std::string &c : Children())
            if (c.find("RUK ") != std::string::npos) ruk = c;
        if (ruk.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(ruk.find(files + "Debug/hello.elf"), std::string::npos) << ruk << "\n" << Joined();
    // Debug leaves RUK running, so the test ends it here; otherwise it could outlive the test.
    if (!ruk.empty()) kill(std::stoi(ruk), SIGTERM);
}

}  // namespace
}  // namespace zel::tav::test
