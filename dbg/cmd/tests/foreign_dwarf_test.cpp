// Commands on the DWARF 2 that another compiler's C programs carry: names
// in ".debug_str", vendor attributes, arrays of several dimensions, a frame
// base from fp, parameters after locals, lines whose code runs backwards,
// and units of versions the reader does not know.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dbg/cmd/interpreter.h"
#include "dbg/cmd/tests/session_output.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/tests/debug_read_fixture.h"
#include "dbg/run/value_print.h"

namespace zeltest {
namespace {

// fact.c as the compiler saw it; fact's code is 0x8000 to 0x8020.
const char kSource[] =
    "int g_count;\n"
    "int g_matrix[3][4];\n"
    "int fact(int n) {\n"
    "    int local = n;\n"
    "    return local > 1 ? local * fact(local - 1) : 1;\n"
    "}\n";

// %1$s: the source's path; %2$d: the second unit's version.
const char kDebugData[] = R"(
lines @prog files=%1$s:0
  row 0x8000 3
  row 0x8008 4
  row 0x8010 5 col=17
  row 0x8018 5 col=2
  end_sequence 0x8020
end
unit 0x03:0x0e="%1$s" lang=1 low=0x8000 high=0x8020 stmt=@prog 0x2116:0x19 0x2117:0x0c=1 {
  @int base_type 0x03:0x0e="int" size=4 enc=5
  @matrix array_type type=@int {
    subrange_type lower=0 upper=2
    subrange_type lower=0 upper=3
  }
  enumeration_type 0x03:0x0e="mode" size=4 {
    enumerator 0x03:0x0e="on" const=1
    enumerator const=2
  }
  variable 0x03:0x0e="g_count" type=@int loc=addr:0x9000 ext
  variable 0x03:0x0e="g_matrix" type=@matrix loc=addr:0x9100 ext
  subprogram 0x03:0x0e="fact" low=0x8000 high=0x8020 frame=breg11:-4 type=@int ext 0x2116:0x19 0x2117:0x19 {
    variable 0x03:0x0e="local" type=@int loc=fbreg:-8
    formal_parameter 0x03:0x0e="n" type=@int loc=fbreg:-12
  }
}
unit name=other.c lang=1 low=0x8400 high=0x8410 version=%2$d {
  @int3 base_type name=int size=4 enc=5
  variable name=g_other type=@int3 loc=addr:0x9400 ext
}
)";

class ForeignDwarf : public DebugReadFixture {
  protected:
    InterpreterContext *cmd = nullptr;
    static constexpr uint32_t Fp = 0x7000;

    void TearDown() override {
        if (cmd) Cmd_DeleteInterpreter(cmd);
        cmd = nullptr;
        DebugReadFixture::TearDown();
    }
    // The image with the second unit of the given version, loaded with the pc at 0x8010.
    int load_fact(int version) {
        const std::string source = dir + "/fact.c";
        std::ofstream(source) << kSource;
        char text[4096];
        std::snprintf(text, sizeof text, kDebugData, source.c_str(), version);
        fake.pc = 0x8010;
        fake.reg(0x13, 11) = Fp;
        fake.poke_word(Fp - 4 - 8, 5);                 // local
        fake.poke_word(Fp - 4 - 12, 6);                // n
        fake.poke_word(0x9000, 42);                    // g_count
        fake.poke_word(0x9100 + 4 * (2 * 4 + 3), 23);  // g_matrix[2][3]
        cmd = Cmd_CreateInterpreter(state);
        DebugWriter w;
        w.parse(text);
        // Through the command, as a user loads it.
        const int r = Cmd_ExecuteLine(cmd, ("load " + save(w.elf())).c_str(), &host);
        image = Dbg_CurrentImage(state);
        return r;
    }
    std::string line(const std::string &text, int expect = 0) { return session_line(cmd, host, text, expect); }
    // As after a stop at 0x8010, inside fact.
    void stop_in_fact() {
        fake.pc = 0x8010;
        fake.reg(0x13, 11) = Fp;
        state->ops.InvalidateRegisters(state);
        ASSERT_EQ(Dbg_SetContextFromPC(state, 0x8010), 0);
        Dbg_NotifyExecution(state, PS_Breakpoint);
    }
};

TEST_F(ForeignDwarf, NamesFromTheStringSectionAndNoSymbolWithoutOne) {
    ASSERT_EQ(load_fact(2), 0) << printed();
    EXPECT_EQ(printed().find("WARNING"), std::string::npos) << printed();
    ASSERT_NE(unit("fact"), nullptr);
    EXPECT_NE(member(&unit("fact")->block, "fact"), nullptr);
    EXPECT_NE(member(&unit("fact")->block, "on"), nullptr);
    // The enumerator without a name is a value without a symbol.
    for (SymbolRecord *s = unit("fact")->block.members; s; s = s->block_link) EXPECT_NE(s->name, nullptr);
}

TEST_F(ForeignDwarf, ValuesAfterTheLoadAndThroughTheFramePointer) {
    ASSERT_EQ(load_fact(2), 0) << printed();
    ASSERT_EQ(Dbg_SetFormat(state, BaseType_Int, "%d"), 0);
    // Before the program ran, with the pc at the entry.
    EXPECT_EQ(line("print g_count"), "42\n");
    EXPECT_EQ(line("print g_matrix[2][3]"), "23\n") << "every subrange a dimension";
    stop_in_fact();
    const struct {
        const char *command, *shown;
    } cases[] = {
        {"print g_count", "42\n"},
        {"print local", "5\n"},  // fp - 4 is the frame base
        {"print n", "6\n"},
        {"arguments", "n, value = 6\n"},  // the parameter, not the local after it
    };
    for (const auto &c : cases) EXPECT_EQ(line(c.command), c.shown) << c.command;
}

TEST_F(ForeignDwarf, TheContextShowsTheLineAndASignedOffset) {
    ASSERT_EQ(load_fact(2), 0) << printed();
    stop_in_fact();
    // The row of column 17 begins at the pc; the column's own address, 8 bytes on.
    const std::string where = line("where");
    EXPECT_NE(where.find("#fact"), std::string::npos) << where;
    EXPECT_NE(where.find("Misc_Offset -8"), std::string::npos) << where;
    EXPECT_NE(where.find("    5     return local > 1"), std::string::npos) << where;
}

TEST_F(ForeignDwarf, UnitsOfOtherVersionsArePassedOverWithAWarning) {
    for (int version : {3, 4, 5}) {
        SCOPED_TRACE(version);
        load_fact(version);
        EXPECT_NE(printed().find("WARNING: Compile unit at 0x"), std::string::npos) << printed();
        EXPECT_EQ(printed().find("WARNING: Compile units of"), std::string::npos) << printed();
        EXPECT_EQ(unit("other"), nullptr);
        EXPECT_NE(unit("fact"), nullptr);
        Cmd_DeleteInterpreter(cmd);
        cmd = nullptr;
        host.log.clear();
    }
}

}  // namespace
}  // namespace zeltest
