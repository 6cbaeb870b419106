// kivbuild running zellink as a build step: sources assembled in process
// by zelasm.so, the objects linked by the zellink program into an image
// that a second build finds up to date.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "link_fixture.h"

using namespace link_test;

namespace {

const std::string bin = ZEL_BIN_DIR;

// The search resumes one character after each hit, so overlapping matches count too.
size_t count(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct KivbuildZellink : LinkE2E {
    // Taken once per test, so the clock written to the description and the dates set by date_back
    // are measured from the same moment.
    time_t now = time(nullptr);

    // Puts the build's programs first in PATH, so a bare zellink in a command finds the one under
    // test. Both output streams go to one file in the folder, which is then read back; status is
    // -1 when the shell did not exit normally.
    std::string kivbuild(int *status) {
        const std::string cmd = "cd '" + dir.string() + "' && PATH='" + bin +
                                "':\"$PATH\" kivbuild -d -v Debug p.kiv >'" + (dir / "stdout").string() + "' 2>&1";
        const int st = std::system(cmd.c_str());
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        const std::vector<uint8_t> out = bytes("stdout");
        return std::string(out.begin(), out.end());
    }

    void date_back() {
        for (auto &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) {
                // Access and modification times both become now - 1000 for sources, objects and
                // image alike, so no file is newer than another.
                struct timespec times[2] = {{now - 1000, 0}, {now - 1000, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0);
            }
    }
};

TEST_F(KivbuildZellink, LinksAsAStepThenIsUpToDate) {
    write("main.s",
          "        AREA    |main|, CODE, READONLY\n        IMPORT  helper\n        ENTRY\n"
          "start   BL      helper\n        B       start\n        END\n");
    write("helper.s",
          "        AREA    |help|, CODE, READONLY\n        EXPORT  helper\nhelper  MOV     pc, lr\n        END\n");
    // The description is plain text that kiv-fixture turns into p.kiv. Its clock lies 100000
    // seconds back, well before the dates that date_back sets.
    write("p.desc", "clock " + std::to_string(now - 100000) +
                        "\nvariant Debug\n"
                        "var build_target image.elf\n"
                        "var path$zelasm " +
                        bin +
                        "/\n"
                        "pattern assemble\n in Sources <base|*>.s\n out Objects <base>.o\n"
                        " cmd <zelasm> -MD- -o <base>.o <base>.s\nend\n"
                        "pattern link\n in Objects <obj|*.o>\n out Images image.elf\n"
                        " cmd zellink -elf -o image.elf {obj|<obj> }\nend\n"
                        "file main.s\nfile helper.s\n");
    const std::string fixture =
        "'" + bin + "/kiv-fixture' '" + (dir / "p.kiv").string() + "' '" + (dir / "p.desc").string() + "'";
    ASSERT_EQ(std::system(fixture.c_str()), 0);

    int status;
    std::string out = kivbuild(&status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(count(out, "zellink -elf -o "), 1u) << out;
    ASSERT_TRUE(exists("Debug/image.elf")) << out;
    std::map<std::string, uint32_t> s = readelf_symbols("Debug/image.elf");
    ImageMemory m = elf_memory(bytes("Debug/image.elf"));
    // main.s defines only the label start; "main" is the area's name, and the area begins with the
    // BL, so its address is that of the branch.
    EXPECT_EQ(zel_branch_target(m.word(s.at("main")), s.at("main")), s.at("helper"));

    date_back();
    out = kivbuild(&status);
    EXPECT_EQ(status, 0) << out;
    // The temporary folder's own name contains zellink, so this also fails if the second build
    // prints the folder's path.
    EXPECT_EQ(count(out, "zellink"), 0u) << out;
    EXPECT_EQ(count(out, "/zelasm"), 0u) << out;
}

}  // namespace
