// kivbuild building projects whose steps assemble with zelasm.so in
// process: the real programs on real files, file times set explicitly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "cmake/test_files.h"

namespace fs = std::filesystem;

using zel_test::read_text;
using zel_test::write_text;

namespace {

// The directory of the built programs, fixed when the test is compiled. It is put into shell
// commands inside single quotes, so it must not contain one itself.
const std::string bin = ZEL_BIN_DIR;

// Sets the access and modification times to the same whole second. The function returns void
// because ASSERT_EQ needs that; a failure ends this function only, and the calling test goes on.
void set_time(const fs::path &name, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << name;
}

// The search moves on by one character after each match, so overlapping matches count: "aa" is
// found twice in "aaa".
size_t count(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Each test gets a fresh directory that is deleted with the fixture. The time is taken once, so
// all file times in a test are offsets from the same moment and do not depend on how long the
// builds take.
struct KivbuildZelasm : ::testing::Test {
    fs::path dir;
    time_t now = time(nullptr);
    KivbuildZelasm() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kivbuild_zelasm_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~KivbuildZelasm() override { fs::remove_all(dir); }

    std::string kivbuild(const std::string &args, int *status) {
        // The build directory comes first in PATH, so the freshly built kivbuild is run and the
        // programs it starts by name are found there too. Both output streams go to one file,
        // which each run overwrites; tests must use the returned text before it is lost.
        std::string cmd = "cd '" + dir.string() + "' && PATH='" + bin + "':\"$PATH\" kivbuild " + args + " >'" +
                          (dir / "stdout").string() + "' 2>&1";
        int st = std::system(cmd.c_str());
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return read_text(dir / "stdout");
    }

    // Sources assembled into objects, the objects joined into a library.
    void project(const std::string &files, const std::string &extra = "") {
        // The description is plain text that kiv-fixture turns into the project file. The pattern
        // assemble makes one object from each source, and library joins them all into the build
        // target lib.a, so asking for the target brings in both steps. Lines in extra come after
        // the file lines, where a test can add settings for one file.
        std::string desc = "clock " + std::to_string(now - 100000) +
                           "\nvariant Debug\n"
                           "var build_target lib.a\n"
                           "var path$zelasm " +
                           bin +
                           "/\n"
                           "pattern assemble\n in Sources <base|*>.s\n out Objects <base>.o\n"
                           " cmd <zelasm> -MD- -o <base>.o <base>.s\nend\n"
                           "pattern library\n in Objects <obj|*.o>\n out Libraries lib.a\n"
                           " cmd zellib -c lib.a {obj|<obj> }\nend\n" +
                           files + extra;
        write_text(dir / "p.desc", desc);
        std::string cmd =
            "'" + bin + "/kiv-fixture' '" + (dir / "p.kiv").string() + "' '" + (dir / "p.desc").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << desc;
    }

    // Every file dated back, so that a later change is newer than any output.
    void date_back() {
        // Sources, outputs and the project file all get the same time, so nothing is newer than
        // what was made from it. A file written later gets the current time and stands out as
        // changed.
        for (auto &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) set_time(e.path(), now - 1000);
    }
};

// Shared by two steps of the test below: written as it is at first, then with a comment line in
// front, which changes the file but not the value of Scale.
const char *const defs = "        GBLA    Scale\nScale   SETA    4\n        END\n";

TEST_F(KivbuildZelasm, AssemblesInProcessThenIsUpToDateThenRedoesWhatChanged) {
    write_text(dir / "defs.inc", defs);
    write_text(dir / "a.s", "        GET defs.inc\n        AREA |a|, DATA\n        DCD Scale, 1\n        END\n");
    write_text(dir / "b.s", "        AREA |b|, DATA\n        DCB \"bee\", 0\n        END\n");
    project("file a.s\nfile b.s\n");
    int status;
    std::string out = kivbuild("-d -v Debug p.kiv", &status);
    ASSERT_EQ(status, 0) << out;
    // zelasm reports no sizes, so kivbuild prints none.
    EXPECT_EQ(out.find(") code = "), std::string::npos) << out;
    // One command for each of the two sources.
    EXPECT_EQ(count(out, "/zelasm -MD-"), 2u) << out;
    EXPECT_TRUE(fs::exists(dir / "Debug/a.o") && fs::exists(dir / "Debug/b.o") && fs::exists(dir / "Debug/lib.a"));

    // With equal times everywhere, the second build has nothing to do and must not start the
    // assembler at all.
    date_back();
    out = kivbuild("-d -v Debug p.kiv", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count(out, "/zelasm"), 0u) << out;

    // The included file was reported as a dependency of a.o only.
    write_text(dir / "defs.inc", std::string("; changed\n") + defs);
    out = kivbuild("-d -v Debug p.kiv", &status);
    EXPECT_EQ(status, 0) << out;
    // Only a.s includes the changed file, so one command is expected and it must be for a.s. The
    // library is made again as well, because one of its objects is new.
    EXPECT_EQ(count(out, "/zelasm"), 1u) << out;
    EXPECT_NE(out.find("/a.s"), std::string::npos) << out;
    EXPECT_NE(out.find("zellib -c"), std::string::npos) << out;

    // The times are levelled again first; otherwise the changed include file would still count and
    // a.s could be redone too. After that b.s is the only newer file.
    date_back();
    set_time(dir / "b.s", now);
    out = kivbuild("-d -v Debug p.kiv", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(count(out, "/zelasm"), 1u) << out;
    EXPECT_NE(out.find("-o " + (dir / "Debug/b.o").string()), std::string::npos) << out;
}

// The configuration pages are the only part that needs the window
// toolkit, and they stay out of a console build.
TEST_F(KivbuildZelasm, NoWindowToolkitInTheToolOrTheBuild) {
    std::string cmd = "readelf -d '" + bin + "/zelasm.so' >'" + (dir / "readelf").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string needed = read_text(dir / "readelf");
    // A library entry must be present at all before the absence of Qt means anything: an empty or
    // failed readelf output would pass the second check by itself.
    EXPECT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;

    write_text(dir / "b.s", "        AREA |b|, DATA\n        DCB \"bee\", 0\n        END\n");
    project("file b.s\n");
    // With this variable the dynamic loader of glibc reports each library it loads on the error
    // stream, which kivbuild() collects with the rest. It is inherited by child processes, so it
    // is removed right after the build and before a check that may leave the test.
    setenv("LD_DEBUG", "files", 1);
    int status;
    std::string out = kivbuild("-d -v Debug p.kiv", &status);
    unsetenv("LD_DEBUG");
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("/zelasm.so"), std::string::npos) << out;  // assembled in process
    EXPECT_EQ(out.find("Qt"), std::string::npos) << out;
    EXPECT_EQ(out.find("zelasm_pages"), std::string::npos) << out;
}

TEST_F(KivbuildZelasm, DiagnosticsReachTheConsoleAndFailTheStep) {
    write_text(dir / "bad.s", "        AREA |a|, DATA\n        DCD 1\n        DCD nowhere\n        END\n");
    project("file bad.s\n");
    int status;
    std::string out = kivbuild("-v Debug p.kiv", &status);
    EXPECT_NE(status, 0);
    // The undefined name is on the third line of bad.s, and the message must reach the console
    // with the tool's name in front.
    EXPECT_NE(out.find("zelasm: \"bad.s\", line 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "Debug/bad.o"));
}

// The same diagnostic, from zelasm.so in process and from the zelasm
// program as a child whose output the engine reads back: file, line,
// column and an error severity both ways, and the macro's context line as
// a plain line.
TEST_F(KivbuildZelasm, DiagnosticsWithAColumnReachTheBuildBothWays) {
    write_text(dir / "bad.s",
               "        AREA c, CODE\n"
               "        MACRO\n"
               "        two\n"
               "        DCD 1\n"
               "        MOV r0, #nowhere\n"
               "        MEND\n"
               "        two\n"
               "        END\n");
    // The first command goes through the tool variable and the second names the program by its
    // path. The project file is written anew for each, so both turns start from the same sources
    // and differ only in the command.
    for (const std::string &command : {std::string("<zelasm>"), bin + "/zelasm"}) {
        SCOPED_TRACE(command);
        std::string desc = "variant Debug\nvar build_target bad.o\nvar path$zelasm " + bin +
                           "/\n"
                           "pattern assemble\n in Sources <base|*>.s\n out Objects <base>.o\n cmd " +
                           command + " -o <base>.o <base>.s\nend\nfile bad.s\n";
        write_text(dir / "p.desc", desc);
        ASSERT_EQ(std::system(("'" + bin + "/kiv-fixture' '" + (dir / "p.kiv").string() + "' '" +
                               (dir / "p.desc").string() + "'")
                                  .c_str()),
                  0);
        int status;
        std::string out = kivbuild("-v Debug p.kiv", &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(out.find("\"bad.s\", line 7 column 17: "), std::string::npos) << out;
        // Either severity will do, since the point is that the message arrives as an error with
        // its position intact.
        EXPECT_TRUE(out.find("line 7 column 17: Error: ") != std::string::npos ||
                    out.find("line 7 column 17: Serious error: ") != std::string::npos)
            << out;
        EXPECT_NE(out.find("in macro two, line 5\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("line 5:"), std::string::npos) << out;
    }
}

TEST_F(KivbuildZelasm, AFatalErrorStopsTheBuildAndLeavesNoObject) {
    // kivbuild answers a fatal message with a stop; zelasm ends in order.
    write_text(dir / "a.s", "oops\n        AREA |a|, DATA\n        DCD 1\n        END\n");
    write_text(dir / "b.s", "        AREA |b|, DATA\n        DCD 2\n        END\n");
    project("file a.s\nfile b.s\n");
    // No build has run yet, so the output directory has to be made before the old object can be
    // put in it.
    fs::create_directories(dir / "Debug");
    write_text(dir / "Debug/a.o", "stale");
    // Older than every other file, so the step for a.o is sure to run. The object must then be
    // gone, which shows that the stopped run cleans up even an object it did not write.
    set_time(dir / "Debug/a.o", now - 200000);
    int status;
    std::string out = kivbuild("-k -v Debug p.kiv", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("Fatal error"), std::string::npos) << out;
    EXPECT_NE(out.find("Terminated by user request"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "Debug/a.o"));
    EXPECT_FALSE(fs::exists(dir / "Debug/lib.a"));
}

TEST_F(KivbuildZelasm, SettingsOfEachScopeReachTheRun) {
    // Each source checks its own setting: ASSERT fails the build if Level has the wrong value.
    // Status 0 therefore already shows that a.s was given 5 and b.s 7.
    write_text(dir / "a.s", "        AREA |a|, DATA\n        ASSERT Level = 5\n        DCD Level\n        END\n");
    write_text(dir / "b.s", "        AREA |b|, DATA\n        ASSERT Level = 7\n        DCD Level\n        END\n");
    // The first setting is for the whole project and the second for b.s alone, where it replaces
    // the first. The part after "#" contains spaces, so it appears in quotes in the commands
    // below.
    project("file a.s\nfile b.s\n",
            "var config$zelasm -PD.Level#Level SETA 5\n"
            "var @file:b.s config$zelasm -PD.Level#Level SETA 7\n");
    int status;
    std::string out = kivbuild("-e -v Debug p.kiv", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("zelasm -PD \"Level SETA 5\" -MD- -echo]"), std::string::npos) << out;
    EXPECT_NE(out.find("zelasm -PD \"Level SETA 7\" -MD- -echo]"), std::string::npos) << out;
}

}  // namespace
