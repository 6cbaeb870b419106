// zelasm.so through the loader and the engine's tool runner, as a build
// step drives it: options, messages, dependencies, stops, settings.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "project/kiv_project.h"
#include "project/kiv_runner.h"
#include "project/kiv_vars.h"
#include "cmake/test_files.h"
#include "asm/tests/tev_reader.h"

namespace fs = std::filesystem;

using zel_test::read_text;
using zel_test::write_text;

namespace {

// Collects what one or more runs report through the callback, for the tests to search afterwards.
// Entries pile up until the object is assigned a fresh Host, so a test that expects a text to be
// absent from its second run has to reset it first.
struct Host {
    std::vector<int> codes;
    std::vector<std::string> texts;  // "severity|file|line|text"
    std::vector<std::string> dependencies;
    std::string stop_at;  // answer non-zero to the message with this text
    // The answer goes back to whoever sent the message: zero lets the run go on, non-zero asks it
    // to stop. Codes are recorded for every call, but only dependency and message records are cast
    // and read, since the type behind the pointer depends on the code.
    static int32_t callback(void *user, int32_t code, const void *record) {
        auto *h = static_cast<Host *>(user);
        h->codes.push_back(code);
        if (code == kiv_msg_dependency) {
            auto *d = static_cast<const kiv_dependency_record *>(record);
            h->dependencies.push_back(std::string(d->object) + " <- " + d->source);
        } else if (code == kiv_msg_message) {
            auto *m = static_cast<const kiv_message *>(record);
            // Line ends at the tail are cut so that the stored entry is a single line.
            std::string text = m->text;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            h->texts.push_back(std::to_string(m->severity) + "|" + (m->file ? m->file : "") + "|" +
                               std::to_string(m->line) + "|" + text);
            // The test for an empty stop_at comes first because searching for an empty string
            // succeeds at position 0, which would stop the run at its first message.
            return !h->stop_at.empty() && text.find(h->stop_at) != std::string::npos;
        }
        return 0;
    }
    bool said(const std::string &piece) const {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.find(piece) != t.npos; });
    }
};

// Loads the library once for the whole suite from a private folder, because the tool keeps its
// settings beside its own shared object and the tests must not write into the build folder. Each
// test then gets its own working folder and project, and starts without saved settings.
class ZelasmTool : public ::testing::Test {
  protected:
    static fs::path install_dir;  // holds the copy of the library and its config folder
    static tool_entry_table *table;

    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/zelasm_so_XXXXXX";
        install_dir = mkdtemp(tmpl);
        fs::copy_file(fs::path(ZEL_BIN_DIR) / "zelasm.so", install_dir / "zelasm.so");
        fs::copy_file(fs::path(ZEL_BIN_DIR) / "zelasm.err", install_dir / "zelasm.err");
        // The pages library is put in place too, so that when configure opens no sheet the reason
        // is the absent window toolkit and not a missing file.
        fs::copy_file(fs::path(ZEL_BIN_DIR) / "zelasm_pages.so", install_dir / "zelasm_pages.so");
        // A failed load leaves the table null; SetUp turns that into a failure of each test before
        // any of them uses it.
        table = kiv_load_tool("zelasm", (install_dir / "zelasm.so").c_str());
    }
    static void TearDownTestSuite() {
        kiv_unload_tools(1);
        fs::remove_all(install_dir);
    }

    fs::path work;
    // Taken while the fixture is constructed, before SetUp changes the directory.
    fs::path old_cwd = fs::current_path();
    kiv_project *project = kiv_new_project("/tmp/zelasm_so_project.kiv");
    Host host;
    // The context keeps the address of host, so a test that wants a clean record assigns to host
    // instead of making another object.
    kiv_build_ctx ctx{Host::callback, &host, 0, nullptr, 0, 0, nullptr};

    void SetUp() override {
        ASSERT_NE(table, nullptr);
        char tmpl[] = "/tmp/zelasm_work_XXXXXX";
        work = mkdtemp(tmpl);
        fs::current_path(work);
        // Settings saved by an earlier test would otherwise be merged into this one's runs, as
        // "config" lies in the folder shared by the suite.
        fs::remove_all(install_dir / "config");
    }
    void TearDown() override {
        // The process must leave the folder before it is deleted: the next fixture asks for the
        // current path while it is constructed, and that throws when the directory is gone.
        fs::current_path(old_cwd);
        fs::remove_all(work);
        kiv_free(project);
    }

    // One build step: the settings of the project scope and of the file's.
    int step(std::vector<const char *> args, const char *project_config = nullptr, const char *file_config = nullptr) {
        // Callers pass only the options and files; the program name takes the first place and is
        // included in the count given to the runner.
        args.insert(args.begin(), "zelasm");
        kiv_var_scope *file = kiv_scope(kiv_add_file(project, 1, "f.s"));
        if (project_config)
            kiv_set_var(project, kiv_project_scope(project), KIV_NEVER, "config$zelasm", project_config, 1);
        if (file_config) kiv_set_var(project, file, KIV_NEVER, "config$zelasm", file_config, 1);
        // The scopes run from the nearest to the widest and end with a null. When both name a
        // processor the file's setting wins, as the test with OSPREY in the project and CRAKE in
        // the file shows.
        kiv_var_scope *chain[] = {file, kiv_project_scope(project), nullptr};
        return kiv_run_tool(&ctx, table, "zelasm", int(args.size()), const_cast<char **>(args.data()), chain);
    }
};

fs::path ZelasmTool::install_dir;
tool_entry_table *ZelasmTool::table = nullptr;

// Three words make 12 bytes, and the two characters with the zero byte 3 more; those 15 bytes show
// up as an area of 16. The second area reserves 16 bytes without contents.
const char *const data_source =
    "        AREA |data|, DATA\n"
    "        DCD 1, 2, 3\n"
    "        DCB \"hi\", 0\n"
    "        AREA |zero|, NOINIT\n"
    "        % 16\n"
    "        END\n";

TEST_F(ZelasmTool, OnlyTheTwoEntriesAreExported) {
    // Opening the same path again yields the module that is already loaded with one more
    // reference, which is why its toolinit must answer the suite's own table. The dlclose at the
    // end gives back just this reference.
    void *h = dlopen((install_dir / "zelasm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    auto init = reinterpret_cast<toolinit_function>(dlsym(h, "toolinit"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(), table);  // the same table every time
    EXPECT_EQ(init(), table);
    EXPECT_EQ(table->end, nullptr);
    void *test = dlsym(h, "Test");
    ASSERT_NE(test, nullptr);
    // dlsym finds only what the library exports, so a null answer for each of these internal names
    // proves that it stays hidden.
    for (const char *hidden : {"_Z8tool_runiPPcP7toolenvPFiPviPKvES3_", "_Z14toolenv_createj", "_Z7asm_asmPKc",
                               "asm_state", "_Z18installation_config_pathPc"})
        EXPECT_EQ(dlsym(h, hidden), nullptr) << hidden;
    testing::internal::CaptureStderr();
    reinterpret_cast<void (*)()>(test)();
    // There is no blank between "from" and the program name, exactly as in the format string of
    // Test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Hello from") + program_invocation_short_name + " in TavQAsm\n");
    dlclose(h);
}

TEST_F(ZelasmTool, FreshTableHoldsTheDefaultsAndRendersEmpty) {
    toolenv *env = table->toolenv_new();
    ASSERT_NE(env, nullptr);
    // One key for each row of the defaults table. An empty .etc left behind by normalising would
    // make it 26.
    EXPECT_EQ(env->key_count, 25u);
    EXPECT_STREQ(toolenv_get(env, "-cpu"), "#JACANA");
    EXPECT_STREQ(toolenv_get(env, ".debugtable"), "=-dwarf2");
    toolenv_set(env, "-cpu", "#CRAKE");
    toolenv_set(env, ".bytesex", "=-bi");
    // "$" loads the defaults over the two changed keys, which the next two checks confirm.
    EXPECT_EQ(table->merge(env, "$"), 0);
    EXPECT_STREQ(toolenv_get(env, "-cpu"), "#JACANA");
    EXPECT_STREQ(toolenv_get(env, ".bytesex"), "=-li");
    // A line without an operator stops the merge; the lines before it stay.
    EXPECT_EQ(table->merge(env, "-width#100\nbroken\n-length#20"), 1);
    EXPECT_STREQ(toolenv_get(env, "-width"), "#100");
    // The line after the broken one was not reached, so the default is still there.
    EXPECT_STREQ(toolenv_get(env, "-length"), "#66");
    // Nothing installed: "*" changes nothing and succeeds.
    EXPECT_EQ(table->merge(env, "*"), 0);
    EXPECT_EQ(table->configure(env, nullptr), 0);  // no dialog on this host
    // Even with a window named, a host without the window toolkit gets no
    // pages, and neither they nor the toolkit are loaded.
    int window = 0;
    EXPECT_EQ(table->configure(env, &window), 0);
    // RTLD_NOLOAD gives a handle only for a library that is already in the process, so null shows
    // that configure did not load it, without the check loading it itself.
    EXPECT_EQ(dlopen((install_dir / "zelasm_pages.so").c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    table->toolenv_delete(env);
}

// The sizes of an object's areas, "name=size" in the object's order.
std::vector<std::string> area_sizes(const fs::path &object) {
    std::vector<std::string> out;
    for (const tev_test::Area &a : tev_test::read_tev(tev_test::read_file(object.string())).areas)
        out.push_back(a.name + "=" + std::to_string(a.size));
    return out;
}

TEST_F(ZelasmTool, AssemblesAndReportsMessagesAndDependenciesOnly) {
    write_text(work / "a.s", data_source);
    // With a project and a variant in the context the engine has a place to record dependencies;
    // the lookup below asks for the same variant, 1.
    ctx.project = project;
    ctx.variant_bit = 1;
    EXPECT_EQ(step({"-MD-", "a.s"}), 0);
    EXPECT_TRUE(fs::exists(work / "a.o"));
    // The engine records the dependency for the variant; the host never sees it.
    EXPECT_TRUE(host.dependencies.empty());
    kiv_iter it;
    kiv_entry *dep = kiv_first_dependency(project, kiv_file_named(project, 0, "a.o"), 1, &it);
    ASSERT_NE(dep, nullptr);
    EXPECT_STREQ(kiv_name(dep), "a.s");
    // The names come without their bars, and both sizes follow from the shared source: 15 bytes
    // rounded up to 16, and 16 reserved.
    EXPECT_EQ(area_sizes(work / "a.o"), (std::vector<std::string>{"data=16", "zero=16"}));
    // The run polls the host before it reports anything, so a host can stop it from the very
    // start.
    EXPECT_EQ(host.codes.front(), kiv_msg_poll);
    // No size record: a host would stop the build for each one.
    for (int code : host.codes) EXPECT_TRUE(code == kiv_msg_poll || code == kiv_msg_message) << code;
}

TEST_F(ZelasmTool, DiagnosticsCarryFileLineAndSeverity) {
    write_text(work / "bad.s",
               "        AREA |d|, DATA\n"
               "        DCD 1\n"
               "        INFO 1, \"broken\"\n"
               "        END\n");
    // INFO with a non-zero number is an error: the run answers 1, the message has severity 4 and
    // names the third line, and no object is left behind.
    EXPECT_EQ(step({"bad.s"}), 1);
    EXPECT_TRUE(host.said("4|bad.s|3|")) << ::testing::PrintToString(host.texts);
    EXPECT_FALSE(fs::exists(work / "bad.o"));
}

TEST_F(ZelasmTool, StopDuringPassTwoRemovesTheHalfWrittenObject) {
    write_text(work / "s.s",
               "        AREA |d|, DATA\n"
               "        DCD 1\n"
               "        INFO 0, \"halfway\"\n"
               "        DCD 2\n"
               "        END\n");
    // The handler is a lambda without captures, so it can only reach static storage, and volatile
    // sig_atomic_t is a type that a signal handler may write.
    static volatile sig_atomic_t host_signals = 0;
    struct sigaction mine {
    }, before{};
    mine.sa_handler = [](int) { host_signals = host_signals + 1; };
    sigemptyset(&mine.sa_mask);
    sigaction(SIGTERM, &mine, &before);
    // The message comes from the line between the two DCD lines, so the stop falls when the first
    // word has been handled and the second has not.
    host.stop_at = "halfway";
    // The engine answers -1 for a stopped run, unlike the 1 of a run that failed with errors, and
    // marks the context as aborted.
    EXPECT_EQ(step({"s.s"}), -1);
    EXPECT_FALSE(fs::exists(work / "s.o"));
    EXPECT_TRUE(ctx.flags & kiv_build_aborted);
    // Nothing after the stop but the closing of the run.
    EXPECT_EQ(host.texts.back().find("halfway") != std::string::npos, true) << ::testing::PrintToString(host.texts);
    // The host's own handler is back and never saw the tool's signal.
    struct sigaction now {};
    // With no new action given, sigaction only reports the current one.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, mine.sa_handler);
    EXPECT_EQ(host_signals, 0);
    sigaction(SIGTERM, &before, nullptr);

    // The next run is not disturbed by the last one's stop.
    host = Host{};
    // The aborted mark stays in the context after a stop, so it is cleared by hand together with
    // the host's stop text before the second run.
    ctx.flags = 0;
    EXPECT_EQ(step({"s.s"}), 0);
    EXPECT_TRUE(fs::exists(work / "s.o"));
}

TEST_F(ZelasmTool, SettingsOfEveryScopeAndTheEchoedCommandLine) {
    write_text(work / "p.s",
               "        AREA |d|, DATA\n"
               "        IF _flag\n"
               "        DCD 7\n"
               "        ENDIF\n"
               "        ASSERT {CPU} = \"Generic ZEL\"\n"
               "        END\n");
    // The echo flag makes the runner's command line appear as a message in brackets, which is how
    // this test sees the merged settings.
    ctx.flags = kiv_build_echo;
    // A predefined name starting with "_", a processor with another FPU:
    // the FPU given after the processor wins.
    EXPECT_EQ(step({"p.s"}, "-PD._flag#_flag SETL {TRUE}\n-cpu#OSPREY", "-cpu#CRAKE\n-fpu#none"), 0)
        << ::testing::PrintToString(host.texts);
    // Merged settings are taken as they are: -arch keeps its default.
    EXPECT_TRUE(host.said("|[zelasm -PD \"_flag SETL {TRUE}\" -echo -cpu CRAKE -fpu none]"))
        << ::testing::PrintToString(host.texts);
    // The DCD stands inside IF _flag, so the 4 bytes show that the predefined name reached the
    // assembler as true.
    EXPECT_EQ(area_sizes(work / "p.o"), (std::vector<std::string>{"d=4"}));
}

TEST_F(ZelasmTool, OneRunsOptionsDoNotReachTheNext) {
    write_text(work / "a.s", data_source);
    EXPECT_EQ(step({"-echo", "a.s"}), 0);
    EXPECT_TRUE(host.said("[zelasm -echo]"));
    // Without this reset the echo of the first run would still be in the list and the last check
    // would fail for the wrong reason.
    host = Host{};
    EXPECT_EQ(step({"a.s"}), 0);
    EXPECT_FALSE(host.said("[zelasm"));
}

TEST_F(ZelasmTool, ConfigSavesInstallationSettingsThatLaterStepsMerge) {
    // With -config and no source the step saves the merged settings instead of assembling.
    EXPECT_EQ(step({"-config"}, nullptr, "-cpu#CRAKE\n-arch#3"), 0);
    fs::path file = install_dir / "config" / "zelasm";
    std::string saved = read_text(file);
    EXPECT_NE(saved.find("-cpu#CRAKE\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(".defaulttime?0x"), std::string::npos) << saved;
    // The settings are written to a temporary file in this same folder and renamed, so any other
    // name here would be a leftover of the save.
    for (auto &e : fs::directory_iterator(install_dir / "config")) EXPECT_EQ(e.path().filename(), "zelasm");

    write_text(work / "a.s", data_source);
    ctx.flags = kiv_build_echo;
    host = Host{};
    // Neither scope has settings of its own this time for the processor or architecture in the
    // step's arguments; both values in the echo come from the saved file.
    EXPECT_EQ(step({"a.s"}), 0);
    EXPECT_TRUE(host.said("[zelasm -echo -cpu CRAKE -arch 3]")) << ::testing::PrintToString(host.texts);
}

TEST_F(ZelasmTool, SaveEntryWritesOnlyTheChangedLines) {
    toolenv *env = table->toolenv_new();
    // Marks the present values as the starting point, so that the save lists only what is set
    // after this line.
    table->set_baseline(env);
    toolenv_set(env, "-width", "#100");
    toolenv_set(env, ".keep", "=");  // removed
    EXPECT_EQ(table->save_installation(env), 0);
    std::string saved = read_text(install_dir / "config" / "zelasm");
    std::vector<std::string> lines;
    std::istringstream in(saved);
    // ".defaulttime?" is 13 characters long, so the cut removes the changing time stamp and leaves
    // the two shorter lines whole.
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, 13));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"-width#100", ".defaulttime?", ".keep="}));
    // The order of the lines is not fixed, but the length is: 11, 7 and 24 bytes make 42, with no
    // terminating null in the file.
    EXPECT_EQ(saved.size(), std::string("-width#100\n.keep=\n.defaulttime?0x12345678\n").size());

    // The saved file merges back into a fresh table (CR LF lines too).
    toolenv *fresh = table->toolenv_new();
    write_text(work / "crlf", "-width#101\r\n-length#30\r\n");
    // The bare "*" reads the file just saved: the changed width arrives and the empty .keep value
    // takes the key away, although a fresh table starts with it.
    EXPECT_EQ(table->merge(fresh, "*"), 0);
    EXPECT_STREQ(toolenv_get(fresh, "-width"), "#100");
    EXPECT_EQ(toolenv_get(fresh, ".keep"), nullptr);
    EXPECT_EQ(table->merge(fresh, ("*" + (work / "crlf").string()).c_str()), 0);
    // A carriage return left in the value would make this "#101\r" and fail the comparison.
    EXPECT_STREQ(toolenv_get(fresh, "-width"), "#101");
    EXPECT_STREQ(toolenv_get(fresh, "-length"), "#30");
    table->toolenv_delete(fresh);
    table->toolenv_delete(env);
}

TEST_F(ZelasmTool, UnknownOptionsFailTheRun) {
    write_text(work / "a.s", data_source);
    EXPECT_EQ(step({"-nonsense", "a.s"}), 1);
    EXPECT_FALSE(fs::exists(work / "a.o"));
    host = Host{};
    // The same outcome must follow when the unknown option comes from the project's settings and
    // not from the arguments.
    EXPECT_EQ(step({"a.s"}, "-bogus#1"), 1);
    EXPECT_FALSE(fs::exists(work / "a.o"));
}

// A window program may start builds from more than one thread: the second
// run waits for the first, and each gives the object a lone run gives.
TEST_F(ZelasmTool, TwoHostThreadsEachGetTheirOwnRuns) {
    const std::string sources[2] = {
        "        AREA |c|, CODE\n"
        "        MACRO\n$l      twice $r\n$l      ADD $r, $r, $r\n        ADD $r, $r, $r\n        MEND\n"
        "start   MOV r0, #1\n        twice r0\n        LDR r1, =0x12345678\n        B start\n        END\n",
        "        AREA |c|, CODE\n        CODE16\nloop    MOV r1, #3\n        SUB r1, #1\n        BNE loop\n"
        "        AREA |d|, DATA\n        DCD 7, loop\n        END\n"};
    std::string expected[2];
    // Each source is first assembled with nothing else running, and the bytes of that object are
    // the reference for the threaded rounds.
    for (int i = 0; i < 2; ++i) {
        fs::path s = work / ("t" + std::to_string(i) + ".s"), o = work / ("t" + std::to_string(i) + ".o");
        write_text(s, sources[i]);
        std::string src = s.string(), obj = o.string();
        const char *argv[] = {"zelasm", src.c_str(), obj.c_str(), nullptr};
        toolenv *env = table->toolenv_new();
        Host alone;
        // The table is called directly, past the engine, with absolute paths and the object as
        // second file name. The count of 3 leaves out the closing null.
        ASSERT_EQ(table->run(3, const_cast<char **>(argv), env, Host::callback, &alone), 0)
            << ::testing::PrintToString(alone.texts);
        table->toolenv_delete(env);
        expected[i] = read_text(o);
        ASSERT_FALSE(expected[i].empty());
    }
    std::vector<std::string> failures[2];
    // A worker writes only the failures of its own index and just reads the expected bytes, so the
    // threads share no data of the test that needs a lock.
    auto worker = [&](int i) {
        for (int round = 0; round < 20; ++round) {
            // Every round has its own object name, so a result of an earlier round cannot pass for
            // this one's.
            std::string name = "t" + std::to_string(i) + "_" + std::to_string(round);
            std::string src = (work / ("t" + std::to_string(i) + ".s")).string(), obj = (work / (name + ".o")).string();
            const char *argv[] = {"zelasm", src.c_str(), obj.c_str(), nullptr};
            toolenv *env = table->toolenv_new();
            // Each run has its own record, so a message delivered to the wrong run shows up as an
            // error text or a missing one in that thread.
            Host mine;
            int32_t r = table->run(3, const_cast<char **>(argv), env, Host::callback, &mine);
            table->toolenv_delete(env);
            if (r != 0) failures[i].push_back(name + ": result " + std::to_string(r));
            else if (read_text(obj) != expected[i]) failures[i].push_back(name + ": object differs");
            if (mine.said("Error")) failures[i].push_back(name + ": " + ::testing::PrintToString(mine.texts));
        }
    };
    std::thread first(worker, 0), second(worker, 1);
    first.join();
    second.join();
    // The failures are looked at only after both joins, when no worker can still be adding to
    // them.
    EXPECT_TRUE(failures[0].empty()) << ::testing::PrintToString(failures[0]);
    EXPECT_TRUE(failures[1].empty()) << ::testing::PrintToString(failures[1]);
}

}  // namespace
