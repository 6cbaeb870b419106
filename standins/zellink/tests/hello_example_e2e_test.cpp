// The bundled example's Zel code calling its Quill routine, assembled by
// zelasm, linked by zellink and run on the simulator: the call must enter
// Quill state and come back in Zel state to its caller.
#include "cpu.h"
#include "link_fixture.h"
#include "cmake/test_files.h"

using namespace link_test;

namespace {

// Sets up a stack, calls the example's start and stops at done.
const char kBoot[] =
    "        AREA    |boot|, CODE, READONLY\n"
    "        IMPORT  start\n"
    "        EXPORT  done\n"
    "        ENTRY\n"
    "        LDR     sp, =0x40000\n"
    "        MOV     r0, #0\n"
    "        BL      start\n"
    "done    B       done\n"
    "        END\n";

TEST_F(LinkE2E, TheExampleCallsItsQuillRoutineAndReturns) {
    const fs::path example = fs::path(ZEL_SOURCE_DIR) / "examples/hello";
    for (const char *name : {"main.s", "quill.s", "defs.inc"}) write(name, zel_test::read_text(example / name));
    assemble("boot", kBoot, {"-cpu", "JACANA"});
    for (const char *name : {"main", "quill"}) {
        RunResult r = run("zelasm", {"-cpu", "JACANA", "-PD", "Checked SETL {TRUE}", std::string(name) + ".s",
                                     std::string(name) + ".o"});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    RunResult r = link({"-elf", "-o", "image", "boot.o", "main.o", "quill.o"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::map<std::string, uint32_t> symbols = readelf_symbols("image");
    ImageMemory image = elf_memory(bytes("image"));

    zelulate::Cpu cpu;
    for (const auto &s : image.segments) cpu.mem.write_bytes(s.address, image.file.data() + s.offset, s.size);
    cpu.r[15] = zel::load_u32(image.file.data() + 24, image.big);  // the ELF entry
    cpu.cpsr = zelulate::MODE_SVC | zelulate::PSR_I | zelulate::PSR_F;
    cpu.add_breakpoint(1, symbols.at("done"), false);
    zelulate::RunResult run = cpu.run(1000);
    ASSERT_EQ(run.end, zelulate::RunEnd::Break) << "pc " << std::hex << cpu.r[15];
    EXPECT_EQ(cpu.r[15], symbols.at("done"));
    EXPECT_EQ(cpu.cpsr & zelulate::PSR_T, 0u);  // back in Zel state
    EXPECT_EQ(cpu.r[0], 6u);                    // Version doubled by the Quill routine
    EXPECT_EQ(cpu.r[13], 0x40000u);             // the stack as it was
}

}  // namespace
