// The bundled example's Zel code calling its Quill routine, assembled by
// zelasm, linked by zellink and run on the simulator: the call must enter
// Quill state and come back in Zel state to its caller.
#include "cpu.h"
#include "link_fixture.h"
#include "cmake/test_files.h"

using namespace link_test;

namespace {

TEST_F(LinkE2E, TheExampleCallsItsQuillRoutineAndReturns) {
    const fs::path example = fs::path(ZEL_SOURCE_DIR) / "examples/hello";
    for (const char *name : {"main.s", "quill.s", "table.s", "defs.inc"})
        write(name, zel_test::read_text(example / name));
    for (const char *name : {"main", "quill", "table"}) {
        RunResult r = run("zelasm", {"-cpu", "JACANA", "-PD", "Checked SETL {TRUE}", std::string(name) + ".s",
                                     std::string(name) + ".o"});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    RunResult r = link({"-elf", "-o", "image", "main.o", "quill.o", "table.o"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::map<std::string, uint32_t> symbols = readelf_symbols("image");
    ImageMemory image = elf_memory(bytes("image"));

    zelulate::Cpu cpu;
    for (const auto &s : image.segments) cpu.mem.write_bytes(s.address, image.file.data() + s.offset, s.size);
    cpu.r[15] = zel::load_u32(image.file.data() + 24, image.big);  // the ELF entry
    EXPECT_EQ(cpu.r[15], symbols.at("main"));
    cpu.cpsr = zelulate::MODE_SVC | zelulate::PSR_I | zelulate::PSR_F;
    // Past the call: the instruction after the one that keeps the result.
    const uint32_t after = symbols.at("main") + 0x1C;
    cpu.add_breakpoint(1, after, false);
    zelulate::RunResult run = cpu.run(1000);
    ASSERT_EQ(run.end, zelulate::RunEnd::Break) << "pc " << std::hex << cpu.r[15];
    EXPECT_EQ(cpu.r[15], after);
    EXPECT_EQ(cpu.cpsr & zelulate::PSR_T, 0u);  // back in Zel state
    EXPECT_EQ(cpu.r[4], 6u);                    // Version doubled by the Quill routine
    EXPECT_EQ(cpu.r[13], 0x40000u);             // the program's stack
}

}  // namespace
