// zelsd on the simulator with a C program as a cross compiler writes it:
// Zel main calling a Quill procedure, zelasm's code with the fixture
// writer's DWARF 2 (a C99 unit, a "void *" global, the Quill procedure's
// frame base a location list from r7 in its body, its symbol and low_pc
// odd). Stops show the source, locals read from the frame base, the
// procedure is found at its even address.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cmake/test_files.h"
#include "dbg/tests/debug_writer.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZEL_BIN_DIR;

const char kProgram[] = R"(
        AREA    prog, CODE, READONLY
        EXPORT  main
        EXPORT  qf
        ENTRY
main    MOV     sp, #0x40000
        MOV     r0, #77
        ADR     r1, qf + 1
        MOV     lr, pc
        BX      r1
        MOV     r0, #0x18
        LDR     r1, =0x20026
        SWI     0x123456
        B       .
        LTORG
        CODE16
qf      PUSH    {r4, r7, lr}
        SUB     sp, #12
        ADD     r7, sp, #0
        STR     r0, [r7, #4]
        MOV     r0, #1
        ADD     sp, #12
        POP     {r4, r7}
        POP     {r3}
        BX      r3
        END
)";

const char kSource[] =
    "void *q;\n"
    "int main(void) {\n"
    "    qf(77);\n"
    "    return 0;\n"
    "}\n"
    "int qf(int n) {\n"
    "    int r;\n"
    "    r = 1;\n"
    "    return r;\n"
    "}\n";

// main is 0x8000 to 0x8028, qf 0x8028 to 0x803a; qf pushes 12 bytes, takes
// 12 more, then counts from r7 = sp: n is at r7 + 24 - 20.
const char kDebugData[] = R"(
lines @p files=prog.c:0
  row 0x8000 3
  row 0x8014 4
  end_sequence 0x8028
  row 0x8028 7
  row 0x8030 8
  row 0x8032 9
  end_sequence 0x803a
end
loc @fb base=0x8000
  entry 0x8028 0x802a 0 breg=13
  entry 0x802a 0x802c 12 breg=13
  entry 0x802c 0x802e 24 breg=13
  entry 0x802e 0x803a 24 breg=7
end
unit name=prog.c lang=0x0c low=0x8000 high=0x803a stmt=@p {
  @int base_type name=int size=4 enc=5
  @vp pointer_type size=4
  variable name=q type=@vp loc=addr:0x9000 ext
  subprogram name=main low=0x8000 high=0x8028 type=@int ext
  subprogram name=qf low=0x8029 high=0x803b frame=@fb type=@int ext {
    formal_parameter name=n type=@int loc=fbreg:-20
  }
}
)";

class CProgram : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelsd-c-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        zel_test::write_text(dir / "prog.s", kProgram);
        zel_test::write_text(dir / "prog.c", kSource);
        shell("'" + kBin + "/zelasm' -li prog.s prog.o");
        shell("'" + kBin + "/zellink' -elf -o linked.elf prog.o");
        zeltest::DebugWriter w;
        w.parse(kDebugData);
        const std::vector<uint8_t> image = zeltest::with_debug_data(zel_test::read_file(dir / "linked.elf"), w, {"qf"});
        zel_test::write_text(dir / "prog.elf", std::string(image.begin(), image.end()));
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }

    void shell(const std::string &command) {
        const std::string line = "cd '" + dir.string() + "' && " + command + " >>build.log 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << zel_test::read_text(dir / "build.log");
    }
    // zelsd on the simulator with the image, the lines as its input; all it printed.
    std::string session(const std::string &lines) {
        zel_test::write_text(dir / "input.txt", lines + "quit\n");
        const std::string line = "cd '" + dir.string() + "' && HOME='" + (dir / "home").string() + "' setsid '" +
                                 kBin + "/zelsd' -zelulate prog.elf <input.txt >output.txt 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0);
        return zel_test::read_text(dir / "output.txt");
    }
};

TEST_F(CProgram, LoadsWithoutWarnings) {
    const std::string out = session("print q\n");
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_NE(out.find("0x00000000"), std::string::npos) << out;
}

TEST_F(CProgram, StopsInTheQuillProcedureShowItsSourceAndItsArgument) {
    const std::string out = session("break @qf\ngo\nbreak qf:8\ngo\nprint n\nbreak\n");
    // At the procedure's entry, named after it, with the line of the C99 unit.
    EXPECT_NE(out.find("Stopped at breakpoint 1 at #qf line 7 of prog.c\n    7     int r;\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Stopped at breakpoint 2 at #qf line 8 of prog.c\n    8     r = 1;\n"), std::string::npos)
        << out;
    // n was stored at r7 + 4: the body's frame base is r7 + 24.
    EXPECT_NE(out.find("zelsd: 0x0000004d\n"), std::string::npos) << out;
    // The list names the procedure and the line.
    EXPECT_NE(out.find("#1    ZEL_1 sw break @qf\n#2    ZEL_1 sw break qf:8\n"), std::string::npos) << out;
}

// A source file that is not there: type says which file it looked for
// and the folders it tried, in the search's order.
TEST_F(CProgram, TypeNamesTheFileAndTheFoldersItTried) {
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    const std::string out =
        session("let $sourcedir = \"" + a + ";" + b + "\"\ntype 1,,nosuch.c\ntype 1,,sub/other.c\n");
    EXPECT_NE(out.find("Source file nosuch.c not found; folders tried: the current folder, " + a + "/, " + b +
                       "/\nError: File not found\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Source file sub/other.c not found; folders tried: sub/, " + a + "/, " + b +
                       "/\nError: File not found\n"),
              std::string::npos)
        << out;
}

}  // namespace
