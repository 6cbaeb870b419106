// Running programs on the fake probe's core through gateway.so: stops at
// breakpoints and watchpoints, a stop request, steps, the SWIs the trap
// serves or passes on, and the semihosting calls served on the host.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "razevoz/tests/gateway_fixture.h"

namespace {

using namespace gateway_test;
using namespace zel_op;

int count_lines(const std::string &log, const std::string &line) {
    int n = 0;
    for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at += line.size())
        if (at == 0 || log[at - 1] == '\n') n++;
    return n;
}

struct Execution : Gateway {
    // A loop counting r0 up: 8000 r0 = 1; 8004 r0 += 1; 8008 back to 8004.
    void counting_loop() { program(0x8000, {mov(0, 1), add(0, 0, 1), b(0x8008, 0x8004)}, 0x10); }
};

TEST_F(Execution, ABreakpointStopsTheRunWithItsHandle) {
    open_clean();
    counting_loop();
    QEVHandle bp, point;
    ASSERT_EQ(set_break(0x8008, 0, &bp), 0);
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(point, bp);
    EXPECT_EQ(cpu_reg(15), 0x8008u);
    EXPECT_EQ(cpu_reg(0), 2u);
    // The next run leaves the breakpoint and comes round to it again.
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(cpu_reg(0), 3u);
    // Registers and memory as the core holds them.
    uint32_t values[2] = {};
    ASSERT_EQ(v->CPURead(kCore, 0x10, 0x10001, values), 0);
    EXPECT_EQ(values[0], 3u);
    EXPECT_EQ(values[1], 0x8008u);
    std::vector<uint8_t> word(4);
    ASSERT_EQ(read(0x8004, word, QEVAccess_Word), 0);
    EXPECT_EQ(zel::load_u32_le(word.data()), add(0, 0, 1));
}

TEST_F(Execution, SoftwareBreakpointsAreOnOnlyWhileRunning) {
    open_clean();
    counting_loop();
    QEVHandle a, b2, point;
    // With the trap the comparators are full: the third point moves one out.
    ASSERT_EQ(set_break(0x9000, 0, &a), 0);
    ASSERT_EQ(set_break(0x8008, 0, &b2), 0);
    ASSERT_EQ(probe.software_points().size(), 2u);
    probe.clear_log();
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(point, b2);
    const std::string log = probe.command_log();
    EXPECT_EQ(log.substr(0, 16), "es\nbp -e *\nr\nes\n");
    EXPECT_EQ(log.substr(log.size() - 8), "bp -d *\n");
    for (const razprobe::Point &p : probe.software_points()) EXPECT_FALSE(p.enabled);
}

TEST_F(Execution, AWatchpointStopsTheRun) {
    open_clean();
    program(0x8000, {mov(0, 5), mov(1, 0x9) | 0xA00, str(0, 1), b(0x800C, 0x800C)}, 0x10);  // r1 = 0x9000
    QEVHandle w, point;
    ASSERT_EQ(set_watch(0x9000, 0x20, 0, 0, &w), 0);
    EXPECT_EQ(go(&point), QEVError_WatchpointAccessed);
    EXPECT_EQ(point, w);
    EXPECT_EQ(probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.mem.read32(0x9000); }), 5u);
}

TEST_F(Execution, AStopRequestSendsABreakAndEndsWithAnInterrupt) {
    open_clean();
    program(0x8000, {b(0x8000, 0x8000)}, 0x10);
    static int yields;
    static const QEVProcVec *vector;
    yields = 0;
    vector = v;
    auto yield = +[](uintptr_t context) {
        EXPECT_EQ(context, 42u);
        if (++yields == 300) vector->Info(0, QEVSignal_Stop, nullptr, nullptr);
    };
    using register_fn = void *(*)(void (*)(uintptr_t), uintptr_t);
    sym<register_fn>("WinQEV_Register_Yield_Callback")(yield, 42);
    probe.clear_log();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(go(), QEVError_UserInterrupt);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    sym<register_fn>("WinQEV_Register_Yield_Callback")(nullptr, 0);
    const std::string log = probe.command_log();
    EXPECT_EQ(count_lines(log, "b\n"), 1);
    EXPECT_GE(yields, 300);
    // Ten polls at once, then one per 60 ms until the stop request, then
    // one a round until the monitor answers: far fewer than the rounds.
    const int polls = count_lines(log, "es\n");
    EXPECT_GE(polls, 11);
    EXPECT_LE(polls, 10 + ms / 60 + 6) << ms << " ms\n" << log;
}

TEST_F(Execution, RunningNeedsTheMonitor) {
    open_clean();
    probe.with_script([](razprobe::Script &s) { s.next_prompt = 'U'; });
    EXPECT_EQ(go(), 282);
    probe.with_script([](razprobe::Script &s) { s.next_prompt = 'R'; });
    EXPECT_EQ(step(1), 282);
    EXPECT_EQ(step(0), 254);
    QEVHandle module = kCore, point;
    EXPECT_EQ(v->Execute(0, &module, 1, &point), 254);
    module = 0x1234;
    EXPECT_EQ(v->Execute(0, &module, 0, &point), 160);
}

TEST_F(Execution, StepsCountInstructionsButNotServedCalls) {
    open_clean();
    counting_loop();
    EXPECT_EQ(step(2), 0);
    EXPECT_EQ(cpu_reg(15), 0x8008u);
    EXPECT_EQ(cpu_reg(0), 2u);
    // A semihosting write of one character is served on the way.
    std::string console;
    host.HostArg = &console;
    host.WriteChar = [](void *arg, int32_t ch) {
        *static_cast<std::string *>(arg) += char(ch);
        return ch;
    };
    program(0x8100, {swi(kSemihost), mov(5, 7), mov(6, 8)}, 0x10);
    probe.with_cpu([](zelulate::Cpu &cpu) {
        cpu.r[0] = 3;
        cpu.r[1] = 0x9000;
        cpu.mem.write8(0x9000, 'Z');
    });
    EXPECT_EQ(step(2), 0);
    EXPECT_EQ(console, "Z");
    EXPECT_EQ(cpu_reg(15), 0x810Cu);
    EXPECT_EQ(cpu_reg(5), 7u);
    EXPECT_EQ(cpu_reg(0), uint32_t('Z'));
    EXPECT_EQ(probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.mode(); }), 0x10u);
}

TEST_F(Execution, AnotherSwiGoesToTheProgramsOwnHandler) {
    open_clean();
    // The vector branches to a handler at 0x200 that sets r5 and waits.
    probe.with_cpu([](zelulate::Cpu &cpu) {
        cpu.mem.write32(0x8, b(0x8, 0x200));
        cpu.mem.write32(0x200, mov(5, 0x55));
        cpu.mem.write32(0x204, b(0x204, 0x204));
    });
    program(0x8000, {swi(0x11)}, 0x10);
    QEVHandle wait;
    ASSERT_EQ(set_break(0x204, 0, &wait), 0);
    QEVHandle point;
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(point, wait);
    EXPECT_EQ(cpu_reg(5), 0x55u);
    EXPECT_EQ(probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.mode(); }), 0x13u);  // in the handler's mode
    // A pc load at the vector is followed as well: LDR pc, [pc, #0x10] -> 0x300.
    ASSERT_EQ(v->ClearBreak(kCore, wait), 0);
    probe.with_cpu([](zelulate::Cpu &cpu) {
        cpu.mem.write32(0x8, 0xE59FF010);
        cpu.mem.write32(0x20, 0x300);
        cpu.mem.write32(0x300, mov(6, 0x66));
        cpu.mem.write32(0x304, b(0x304, 0x304));
    });
    program(0x8000, {swi(0x12)}, 0x10);
    ASSERT_EQ(set_break(0x304, 0, &wait), 0);
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(cpu_reg(6), 0x66u);
    // A point on the handler's first instruction stops the run there.
    ASSERT_EQ(v->ClearBreak(kCore, wait), 0);
    ASSERT_EQ(set_break(0x300, 0, &wait), 0);
    program(0x8000, {swi(0x13)}, 0x10);
    probe.with_cpu([](zelulate::Cpu &cpu) { cpu.r[6] = 0; });
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(point, wait);
    EXPECT_EQ(cpu_reg(15), 0x300u);
    EXPECT_EQ(cpu_reg(6), 0u);  // not run yet
}

// One semihosting call: r0 the reason, r1 the block at 0x9000; then the
// program ends through the exit call. The result is what r0 held.
struct Semihosting : Execution {
    std::string console;
    std::vector<int32_t> line_sizes;
    std::filesystem::path dir;

    void SetUp() override {
        Execution::SetUp();
        host.HostArg = this;
        host.Write = [](void *self, const char *b, int32_t n) {
            static_cast<Semihosting *>(self)->console += "[" + std::string(b, size_t(n)) + "]";
            return n;
        };
        host.ReadLine = [](void *self, char *buffer, int32_t size) -> char * {
            static_cast<Semihosting *>(self)->line_sizes.push_back(size);
            std::snprintf(buffer, size_t(size), "abc");
            return buffer;
        };
        dir = std::filesystem::temp_directory_path() / ("gw_semihost_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        Execution::TearDown();
        std::filesystem::remove_all(dir);
    }

    void put_words(uint32_t address, const std::vector<uint32_t> &words) {
        probe.with_cpu([&](zelulate::Cpu &cpu) {
            for (size_t i = 0; i < words.size(); i++) cpu.mem.write32(address + 4 * uint32_t(i), words[i]);
        });
    }
    void put_text(uint32_t address, const std::string &text) {
        probe.with_cpu([&](zelulate::Cpu &cpu) {
            cpu.mem.write_bytes(address, reinterpret_cast<const uint8_t *>(text.c_str()), text.size() + 1);
        });
    }
    uint32_t call(uint32_t reason, const std::vector<uint32_t> &block = {}) {
        put_words(0x9000, block);
        program(0x8000,
                {swi(kSemihost), mov_reg(4, 0), mov(0, 0x18), ldr_pc(1, 4), swi(kSemihost), b(0x8014, 0x8014), 0x20026},
                0x10);
        probe.with_cpu([&](zelulate::Cpu &cpu) {
            cpu.r[0] = reason;
            cpu.r[1] = 0x9000;
        });
        EXPECT_EQ(go(), QEVError_ProgramExit) << "reason " << reason;
        return cpu_reg(4);
    }
    uint32_t open_file(const std::string &name, uint32_t mode) {
        put_text(0xA000, name);
        return call(1, {0xA000, mode, uint32_t(name.size())});
    }
};

TEST_F(Semihosting, ConsoleOutputGoesThroughTheHostsWrite) {
    open_clean();
    const uint32_t h = open_file(":tt", 4);
    ASSERT_GE(h, 1u);
    put_text(0xB000, "hello");
    EXPECT_EQ(call(5, {h, 0xB000, 5}), 0u);
    EXPECT_EQ(console, "[hello]");
}

TEST_F(Semihosting, ABreakpointWhereTheProgramGoesOnStopsTheRun) {
    open_clean();
    put_text(0xB000, "hi");
    // Write0 of "hi", then the exit; the point sits on the instruction after
    // the call, where the run resumes once the call is served.
    auto start = [this] {
        program(0x8000, {swi(kSemihost), mov(0, 0x18), ldr_pc(1, 4), swi(kSemihost), b(0x8010, 0x8010), 0x20026}, 0x10);
        probe.with_cpu([](zelulate::Cpu &cpu) {
            cpu.r[0] = 4;
            cpu.r[1] = 0xB000;
        });
    };
    start();
    QEVHandle after, point = 0;
    ASSERT_EQ(set_break(0x8004, 0, &after), 0);
    ASSERT_EQ(probe.hardware_points().size(), 2u);  // with the trap
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(point, after);
    EXPECT_EQ(cpu_reg(15), 0x8004u);
    EXPECT_EQ(console, "[h][i]");  // write0 goes a character at a time
    EXPECT_EQ(go(), QEVError_ProgramExit);
    // The same with the point in software.
    start();
    ASSERT_EQ(set_break(0x9000), 0);
    ASSERT_EQ(probe.software_points().size(), 2u);
    point = 0;
    EXPECT_EQ(go(&point), QEVError_BreakpointReached);
    EXPECT_EQ(point, after);
    EXPECT_EQ(cpu_reg(15), 0x8004u);
    EXPECT_EQ(console, "[h][i][h][i]");
}

TEST_F(Semihosting, TenThousandBytesGoToAFileInThreeChunks) {
    open_clean();
    const std::string file = (dir / "out.bin").string();
    const uint32_t h = open_file(file, 5);
    ASSERT_GE(h, 1u);
    std::vector<uint8_t> data(10000);
    std::iota(data.begin(), data.end(), uint8_t(1));
    probe.with_cpu([&](zelulate::Cpu &cpu) { cpu.mem.write_bytes(0x10000, data.data(), data.size()); });
    probe.clear_log();
    EXPECT_EQ(call(5, {h, 0x10000, 10000}), 0u);
    EXPECT_EQ(call(2, {h}), 0u);
    const std::string log = probe.command_log();
    const size_t a = log.find("dump -n 10000..10fff\n"), b = log.find("dump -n 11000..11fff\n"),
                 c = log.find("dump -n 12000..1270f\n");
    EXPECT_TRUE(a != std::string::npos && b > a && c > b && c != std::string::npos) << log;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, data);
}

TEST_F(Semihosting, ConsoleInputAsksForOneMoreThanTheCount) {
    open_clean();
    const uint32_t h = open_file(":tt", 0);
    ASSERT_GE(h, 1u);
    EXPECT_EQ(call(6, {h, 0xB000, 10}), 7u);  // 10 asked, "abc" came
    EXPECT_EQ(line_sizes, std::vector<int32_t>{11});
    EXPECT_EQ(probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.mem.read8(0xB002); }), uint8_t('c'));
}

TEST_F(Semihosting, TheTwentyFirstOpenFails) {
    open_clean();
    const std::string file = (dir / "many.txt").string();
    for (int i = 0; i < 20; i++) EXPECT_EQ(open_file(file, 0 + 4), uint32_t(i + 1));
    EXPECT_EQ(open_file(file, 4), 0xFFFFFFFFu);
    EXPECT_EQ(call(19), 24u);
}

// The clock counts whole seconds since the session began, in hundredths:
// asked until it moves, it steps by 100.
TEST_F(Semihosting, TheClockCountsWholeSecondsInHundredths) {
    open_clean();
    const uint32_t first = call(16);
    uint32_t next = first;
    for (int i = 0; i < 2000 && next == first; i++) next = call(16);
    EXPECT_EQ(first % 100, 0u) << first;
    EXPECT_EQ(next - first, 100u) << first << " then " << next;
}

TEST_F(Semihosting, HeapInformationOfABigEndianTarget) {
    set("BYTESEX", "B");
    open_clean();
    ASSERT_EQ(info_value(QEVInfo_SetTopMem, 0x100000), 0);
    EXPECT_EQ(call(22, {0xB000}), 0xB000u);
    std::vector<uint8_t> got(16);
    probe.with_cpu([&](zelulate::Cpu &cpu) { cpu.mem.read_bytes(0xB000, got.data(), got.size()); });
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0x0F, 0xC0, 0, 0, 0x10, 0, 0, 0, 0x0F, 0xC0, 0};
    EXPECT_EQ(got, expected);
}

TEST_F(Semihosting, ExitReportsAndUnknownReasons) {
    open_clean();
    struct Case {
        uint32_t reason, report;
        int32_t result;
    } cases[] = {{0x18, 0x20026, QEVError_ProgramExit},
                 {0x18, 0x20027, 256 + 45},
                 {0x18, 0x12345, 256 + 43},
                 {0x20, 0, 256 + 43}};
    for (const Case &k : cases) {
        program(0x8000, {swi(kSemihost)}, 0x10);
        probe.with_cpu([&](zelulate::Cpu &cpu) {
            cpu.r[0] = k.reason;
            cpu.r[1] = k.report;
        });
        EXPECT_EQ(go(), k.result) << std::hex << k.reason << " " << k.report;
        EXPECT_EQ(cpu_reg(15), 0x8000u);  // stopped on the call
        EXPECT_EQ(probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.mode(); }), 0x10u);
    }
}

}  // namespace
