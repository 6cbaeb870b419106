// gateway.so loaded through the platform loader, driving the fake probe on
// loopback: exports, the cold open's command sequence, memory through the
// dump and the download, registers by mode, Info and error texts, and
// the failures of a probe that answers late, wrongly or not at all.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "dbg/target/qev.h"
#include "platform/dynlib.h"
#include "razevoz/tests/gateway_fixture.h"
#include "razprobe.h"
#include "runtime/toolconf.h"

namespace {

using namespace gateway_test;

TEST_F(Gateway, ExportsAndVector) {
    EXPECT_EQ(sym<int32_t (*)()>("WinQEV_GetVersion")(), 150);
    EXPECT_EQ(sym<int32_t (*)()>("WinQEV_ConfigurationMethod")(), 2);
    EXPECT_EQ(sym<int32_t (*)()>("WinQEV_Valid_QEV_DLL")(), 1);
    EXPECT_EQ(sym<int32_t (*)(void *, uintptr_t)>("WinQEV_Initialise")(nullptr, 0), 1);
    EXPECT_STREQ(sym<const char *(*)()>("WinQEV_Get_DLL_Description")(),
                 "Connect the ZEL Debugger to the HP Razevoz Probe Application programs must be linked with the "
                 "OVK2.1 C library.");
    for (const char *name :
         {"WinQEV_Config", "WinQEV_SetProgressFunc", "WinQEV_ZeroProgressValues", "WinQEV_Register_Yield_Callback"})
        EXPECT_NE(zel::dl_symbol(gateway(), name), nullptr) << name;
    // Compared over twelve bytes, seven letters and five nulls, so the padding of the name field
    // is checked too. Both strings are built with a length because a plain C string would end at
    // the first null.
    EXPECT_EQ(std::string(v->name, 12), std::string("Razevoz\0\0\0\0\0", 12));
    EXPECT_TRUE(v->OpenAgent && v->CloseAgent && v->Open && v->Close && v->Read && v->Write && v->CPURead &&
                v->CPUWrite && v->Info && v->ErrMess);
    // These two slots are null in the vector, so a caller has to test them before a call.
    EXPECT_EQ(v->PointInquiry, nullptr);
    EXPECT_EQ(v->LoadAgent, nullptr);
}

TEST_F(Gateway, OpenAgentAnswersTheByteOrder) {
    // Either case and either a letter or a whole word selects the order: 241 for big, 240 for
    // little. Without the key the answer is plain 0.
    const std::pair<const char *, int32_t> cases[] = {
        {nullptr, 0}, {"b", 241}, {"Big", 241}, {"L", 240}, {"little", 240}};
    for (const auto &[value, answer] : cases) {
        zel::toolconf_table *t = zel::toolconf_new(-1);
        if (value) zel::toolconf_replace_string(t, "BYTESEX", value);
        // Preset to a value other than 0, so that the check below proves the call wrote the
        // handle.
        QEVHandle agent = 7;
        EXPECT_EQ(v->OpenAgent(&agent, 0, t, &host, nullptr), answer) << (value ? value : "unset");
        EXPECT_EQ(agent, 0u);
        // A warm open agent without a store keeps this one.
        EXPECT_EQ(v->OpenAgent(&agent, 1, nullptr, nullptr, nullptr), answer);
        // Points the agent back at the fixture's store before t is freed, because a later warm
        // open would otherwise go on using t.
        v->OpenAgent(&agent, 0, config, &host, nullptr);
        zel::toolconf_free(t);
    }
}

TEST_F(Gateway, ColdOpenSendsTheSessionStartAndCloseEndsIt) {
    ASSERT_EQ(open(), 0);
    const std::string expected =
        "slist\n"
        "cf speed=3\n"
        "start  -u ZEL_Debugger -h " +
        hostname() +
        "\n"
        "es\n"
        "r\n"
        "b\n"
        "es\n"
        "cf endian=little\n"
        "cf proc=Jacana\n"
        "bc -d swbp\n"
        "bc -d hwbp\n"
        "bc -e hwbp\n"
        "bp -hr *\n"
        "bp -r *\n"
        "comm -d\n"
        "bp -h -p 8\n"  // the semihosting trap
        "cpdesc -c\n"
        "cpdesc -r 15 R 0 32 10 0\n"
        "cpdesc -r 15 B 1..3 32 11 12 21 22\n"
        "cpdesc -r 15 B 5..6 32 50 51 52 53\n"
        "cpdesc -r 15 B 7 32 70 71 72 73\n"
        "cpdesc -r 15 B 9 32 90 91 92 93\n"
        "cf comms\n";
    // The whole log is compared, so the order of the commands is fixed as well as their text; a
    // new or moved command in the cold open must be entered above.
    EXPECT_EQ(probe.command_log(), expected);
    // A warm reload succeeds without a store or host and sends the probe nothing: the log stays as
    // it was.
    EXPECT_EQ(v->Open(kCore, QEVOpen_WarmReload, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(probe.command_log(), expected);
    // A second cold open ends the first session before it starts anew.
    probe.clear_log();
    EXPECT_EQ(open(), 0);
    // The 32 characters are the three closing commands, 9, 10 and 7 long with their newlines, and
    // the 6 of the new session's first command.
    EXPECT_EQ(probe.command_log().substr(0, 32), "bp -r * \nbp -hr * \nend -r\nslist\n");
    probe.clear_log();
    EXPECT_EQ(v->Close(kCore), 0);
    EXPECT_EQ(probe.command_log(), "bp -r * \nbp -hr * \nend -r\n");
    std::vector<uint8_t> b(4);
    // Once closed, a read answers 268, the code whose text says that there is no current session.
    EXPECT_EQ(read(0, b, 1), 268);
}

TEST_F(Gateway, OpenFailures) {
    struct Case {
        const char *key, *value;
        int32_t result;
    };
    // An empty address or core is a configuration error, 129. A core name can fail in two ways,
    // 291 for Heron and 290 for Nowhere. The last host name ends in a domain reserved never to
    // resolve, so 258 does not depend on the network.
    const Case cases[] = {
        {"ETHERNETTARGET", "", 129},
        {"Razevoz_EmulatedCore", "", 129},
        {"Razevoz_EmulatedCore", "Heron", 291},
        {"Razevoz_EmulatedCore", "Nowhere", 290},
        {"ETHERNETTARGET", "no.such.host.invalid", 258},
    };
    for (const Case &c : cases) {
        // Run by hand for each case: it starts the probe again and puts all three keys back, so
        // the bad value of one case does not reach the next.
        SetUp();
        set(c.key, c.value);
        EXPECT_EQ(open(), c.result) << c.key << "=" << c.value;
        std::vector<uint8_t> b(4);
        // A failed open leaves no session behind, whatever the reason.
        EXPECT_EQ(read(0, b, 1), 268);
        probe.stop();
        probe.clear_log();
    }
    // The handle is checked on its own: the store is not what makes this open fail, and Close
    // gives the same 160.
    EXPECT_EQ(v->Open(0x1234, 10, config, &host, nullptr), 160);
    EXPECT_EQ(v->Close(0x1234), 160);
}

// The environment names the probe when the store does not; the store wins.
TEST_F(Gateway, TheEnvironmentNamesTheProbeWhenTheStoreHasNoAddress) {
    const std::string address = "127.0.0.1:" + std::to_string(probe.port());
    // An empty stored address counts as none and lets the environment decide. A stored one wins
    // even over an environment name that cannot resolve. With both empty or unset the open fails
    // with 129.
    struct Case {
        const char *stored, *environment;
        int32_t result;
    } cases[] = {
        {"", address.c_str(), 0},
        {address.c_str(), "no.such.host.invalid", 0},
        {"", "", 129},
        {"", nullptr, 129},
    };
    for (const Case &c : cases) {
        set("ETHERNETTARGET", c.stored);
        // The final 1 overwrites the value that an earlier case left behind.
        if (c.environment) setenv("ETHERNETTARGET", c.environment, 1);
        else unsetenv("ETHERNETTARGET");
        EXPECT_EQ(open(), c.result) << c.stored << " / " << (c.environment ? c.environment : "unset");
        v->Close(kCore);
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("ETHERNETTARGET");
}

TEST_F(Gateway, CoreAndMonitorAnswersOfTheProbe) {
    // Error 627 to the processor setting is tolerated for this core and the open succeeds; 625
    // below ends it with 289.
    probe.with_script([](razprobe::Script &s) { s.proc_error = 627; });
    EXPECT_EQ(open(), 0);  // Jacana's configuration is fixed
    v->Close(kCore);
    probe.with_script([](razprobe::Script &s) { s.proc_error = 625; });
    EXPECT_EQ(open(), 289);
    const std::string log = probe.command_log();
    // The log also holds the earlier open, so just its end is compared: 8 characters of the last
    // setup command and 26 of the closing ones. A refused core therefore still ends the session on
    // the probe.
    EXPECT_EQ(log.substr(log.size() - 34), "comm -d\nbp -r * \nbp -hr * \nend -r\n");
    // The script keeps its values from one open to the next, so each fault is cleared as the next
    // one is set; otherwise the earlier one could decide the result.
    probe.with_script([](razprobe::Script &s) {
        s.proc_error = 0;
        s.ignore_break = true;
    });
    probe.clear_log();
    EXPECT_EQ(open(), 273);
    probe.with_script([](razprobe::Script &s) {
        s.ignore_break = false;
        s.no_power = true;
    });
    EXPECT_EQ(open(), 277);
}

TEST_F(Gateway, TenThousandBytesGoAsThreeBlocks) {
    open_clean();
    std::vector<uint8_t> data(10000);
    // The values wrap at 256, so the pattern repeats every 256 bytes.
    std::iota(data.begin(), data.end(), uint8_t(7));
    EXPECT_EQ(write(0x8000, data), 0);
    // 4096 + 4096 + 1808 makes 10000, and a block of length 0 ends the download.
    EXPECT_EQ(probe.blocks(), (std::vector<uint32_t>{4096, 4096, 1808, 0}));
    // All three blocks travel under one load command.
    EXPECT_EQ(probe.command_log(), "mo -a1 -d4; load -n\n");
    std::vector<uint8_t> held(10000);
    probe.with_cpu([&](zelulate::Cpu &cpu) { cpu.mem.read_bytes(0x8000, held.data(), held.size()); });
    EXPECT_EQ(held, data);
}

TEST_F(Gateway, AnAbortedDownloadAndTheNextOne) {
    open_clean();
    probe.with_script([](razprobe::Script &s) { s.abort_download = true; });
    std::vector<uint8_t> data(5000, 0x5A);
    EXPECT_EQ(write(0x100, data), 266);
    // 0xFFFF in place of a length is what the aborted download records, and the write answers 266.
    EXPECT_EQ(probe.blocks(), (std::vector<uint32_t>{0xFFFF}));
    probe.clear_log();
    // The same write now succeeds though the test does not reset the flag: the scripted abort
    // holds for one download. The 5000 bytes go as 4096 and 904, which shows that the abort left
    // the two sides in step.
    EXPECT_EQ(write(0x100, data), 0);
    EXPECT_EQ(probe.blocks(), (std::vector<uint32_t>{4096, 904, 0}));
}

// The parameter is true for a big-endian target and false for a little-endian one.
class GatewayOrder : public Gateway, public ::testing::WithParamInterface<bool> {};

TEST_P(GatewayOrder, ReadsBackThroughEveryAccessWidth) {
    const bool big = GetParam();
    set("BYTESEX", big ? "B" : "L");
    open_clean();
    std::vector<uint8_t> data(10000);
    // Neighbouring bytes differ and the pattern repeats after 256 bytes, so a read that is off by
    // a few bytes is caught.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
    // Odd on purpose: even offset 0 is unaligned for the two wider accesses, and the offsets below
    // reach each position within a word.
    const uint32_t base = 0x20001;
    ASSERT_EQ(write(base, data), 0);
    for (uint32_t access : {1u, 2u, 3u}) {
        for (uint32_t offset : {0u, 1u, 2u, 3u, 5u}) {
            // The counts cover less than a word, a word and a part, and one byte more than 4096.
            for (uint32_t count : {1u, 3u, 6u, 4097u}) {
                std::vector<uint8_t> got(count);
                ASSERT_EQ(read(base + offset, got, access), 0) << access << " " << offset << " " << count;
                EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + offset))
                    << "access " << access << " offset " << offset << " count " << count;
            }
        }
    }
    // A word as the processor sees it is in the target's order.
    uint32_t word = probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.mem.read32(0x20004); });
    // 0x20004 lies 3 bytes after the base. The bytes there are 0x18, 0x1F, 0x26 and 0x2D, so the
    // word is 0x181F262D in big order and 0x2D261F18 in little.
    const uint8_t *p = data.data() + 3;
    EXPECT_EQ(word, big ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                        : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, GatewayOrder, ::testing::Bool());

TEST_F(Gateway, WordReadsSplitIntoHeadBulkAndTail) {
    open_clean();
    struct Case {
        uint32_t address, count, access;
        const char *commands;
    };
    // Both ends of a dump are inclusive. Six bytes from 0x1002 by words take the whole first word
    // by bytes, of which two are wanted, then 1004..1007 by words. Three bytes from 0x1000 hold no
    // full word, so 1000..1003 goes by bytes. Halfword access from 0x1001 has a head, a middle and
    // a tail. A read that ends at the top of memory stays one dump, while one that runs past it is
    // split and goes on at 0.
    const Case cases[] = {
        {0x1002, 6, 3, "mo -a1 -d1; dump -n 1000..1003\nmo -a4 -d4; dump -n 1004..1007\n"},
        {0x1000, 3, 3, "mo -a1 -d1; dump -n 1000..1003\n"},
        {0x1001, 4, 2,
         "mo -a1 -d1; dump -n 1000..1001\nmo -a2 -d2; dump -n 1002..1003\nmo -a1 -d1; dump -n 1004..1005\n"},
        {0xFFFFFFFD, 3, 3, "mo -a1 -d1; dump -n fffffffc..ffffffff\n"},
        {0xFFFFFFFE, 4, 1, "mo -a1 -d1; dump -n fffffffe..ffffffff\nmo -a1 -d1; dump -n 0..1\n"},
    };
    for (const Case &c : cases) {
        // Each case is judged on its own commands.
        probe.clear_log();
        std::vector<uint8_t> b(c.count);
        EXPECT_EQ(read(c.address, b, c.access), 0);
        EXPECT_EQ(probe.command_log(), c.commands) << std::hex << c.address;
    }
}

TEST_F(Gateway, MemoryFaultsOfTheProbe) {
    open_clean();
    std::vector<uint8_t> b(8);
    probe.with_script([](razprobe::Script &s) { s.dump_error = 700; });
    EXPECT_EQ(read(0, b, 1), 271);
    // The error line comes with the answer to an otherwise good dump, under a changed prompt, and
    // still fails the read with 273.
    probe.with_script([](razprobe::Script &s) {
        s.dump_error = 0;
        s.extra_lines = {"!ERROR 608 Target is running"};
        s.next_prompt = 'U';
    });
    EXPECT_EQ(read(0, b, 1), 273);
    // Returning false leaves a command to the probe, so the mode command before the dump gets its
    // usual answer. The string needs its length of 7 because it holds nulls: two bytes of length,
    // high byte first, then three of data and a zero length as the end.
    probe.hook = [](const std::string &cmd, std::string &answer) {
        if (cmd.rfind("dump", 0) != 0) return false;
        answer = std::string("\0\3abc\0\0", 7);  // 3 bytes for 8 asked
        return true;
    };
    EXPECT_EQ(read(0, b, 1), 281);
    probe.hook = nullptr;
    EXPECT_EQ(read(0, b, 1), 0);  // the next command meets its own answer
    // A short block and no end: refused at once, not after the time-out (265).
    probe.with_script([](razprobe::Script &s) { s.short_dump = true; });
    EXPECT_EQ(read(0, b, 1), 281);
    probe.with_script([](razprobe::Script &s) { s.short_dump = false; });
    EXPECT_EQ(read(0, b, 1), 0);
    uint32_t n = 4;
    // Access 4 is refused with 139 in both directions. An unknown handle gives 160 although its
    // access is valid.
    EXPECT_EQ(v->Read(kCore, 0, b.data(), &n, 4), 139);
    EXPECT_EQ(v->Write(kCore, b.data(), 0, &n, 4), 139);
    EXPECT_EQ(v->Read(0x55, 0, b.data(), &n, 1), 160);
}

TEST_F(Gateway, ProgressTotals) {
    open_clean();
    // Static, because the callback has to be a plain function pointer and so can capture nothing.
    static Progress *seen;
    static int calls;
    // Reset by hand, since a static keeps its value if the test is repeated in one process.
    calls = 0;
    auto fn = +[](Progress *p) {
        seen = p;
        calls++;
    };
    // The totals live in the module, which other tests have used before, so they are zeroed first.
    sym<void (*)()>("WinQEV_ZeroProgressValues")();
    sym<void *(*)(void *, uintptr_t)>("WinQEV_SetProgressFunc")(reinterpret_cast<void *>(fn), 99);
    std::vector<uint8_t> b(10, 1);
    EXPECT_EQ(write(0, b), 0);
    EXPECT_EQ(read(0, b, 1), 0);
    probe.with_script([](razprobe::Script &s) { s.dump_error = 700; });
    EXPECT_EQ(read(0, b, 1), 271);  // a failed read adds nothing
    probe.with_script([](razprobe::Script &s) { s.drop_on = "mo"; });
    EXPECT_EQ(write(0, b), 265);  // a failed write counts
    // One call each for the good write, the good read and the failed write; the failed read makes
    // none.
    EXPECT_EQ(calls, 3);
    ASSERT_NE(seen, nullptr);
    // The structure is read after the calls have returned, so the gateway must keep it alive
    // beyond the callback. The 99 given at registration comes back as the context.
    EXPECT_EQ(seen->context, 99u);
    EXPECT_EQ(seen->read, 10u);
    // Ten bytes of the good write and ten of the failed one.
    EXPECT_EQ(seen->written, 20u);
    // The module outlives the test, so the callback is taken out again.
    sym<void *(*)(void *, uintptr_t)>("WinQEV_SetProgressFunc")(nullptr, 0);
}

TEST_F(Gateway, RegistersUseTheBankedNames) {
    open_clean();
    struct Case {
        uint32_t mode, mask;
        const char *command;
    };
    // Bit n of the mask picks register n up to 14, bit 16 the pc, bit 17 the cpsr and bit 18 the
    // spsr. 0x46001 has bits 0, 13, 14 and 18, hence r0, r13_svc, r14_svc and spsr_svc. Registers
    // that a mode does not bank keep the plain name, such as r8 in mode 0x13. Mode 0xFF first
    // reads the cpsr to learn the current mode.
    const Case cases[] = {
        {0x11, 0x4000, "reg r14_fiq\n"},
        {0x12, 0x4000, "reg r14_irq\n"},
        {0x10, 0x4000, "reg r14\n"},
        {0x11, 0x100, "reg r8_fiq\n"},
        {0x13, 0x100, "reg r8\n"},
        {0x13, 0x46001, "reg r0 r13_svc r14_svc spsr_svc\n"},
        {0x17, 0x70000, "reg pc cpsr spsr_abt\n"},
        {0x1B, 0x2000, "reg r13_und\n"},
        {0x1F, 0x6000, "reg r13 r14\n"},
        {0xFF, 0x1, "reg cpsr\nreg r0\n"},
    };
    for (const Case &c : cases) {
        probe.clear_log();
        uint32_t values[8] = {};
        EXPECT_EQ(v->CPURead(kCore, c.mode, c.mask, values), 0) << c.command;
        EXPECT_EQ(probe.command_log(), c.command);
    }
    // Values go both ways through the probe's processor.
    const uint32_t fiq[] = {0x1111, 0x2222, 0xABCDEF01};
    ASSERT_EQ(v->CPUWrite(kCore, 0x11, 0x44100, fiq), 0);
    // Checked in the probe's processor first, so that a read and a write which are wrong in the
    // same way cannot hide each other.
    EXPECT_EQ(probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.reg(zelulate::MODE_FIQ, 8); }), 0x1111u);
    EXPECT_EQ(probe.with_cpu([](zelulate::Cpu &cpu) { return cpu.spsr(zelulate::MODE_FIQ); }), 0xABCDEF01u);
    uint32_t back[3] = {};
    ASSERT_EQ(v->CPURead(kCore, 0x11, 0x44100, back), 0);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 3), std::vector<uint32_t>(fiq, fiq + 3));
    probe.clear_log();
    EXPECT_EQ(v->CPUWrite(kCore, 0x11, 0x10000, fiq), 0);
    EXPECT_EQ(probe.command_log(), "reg pc=1111\n");  // the channel is off
}

TEST_F(Gateway, RegisterFaults) {
    open_clean();
    uint32_t values[4] = {};
    // Mode 0x10 has no spsr, so bit 18 is refused. For the write the empty log shows that this
    // happens before a command is sent.
    EXPECT_EQ(v->CPURead(kCore, 0x10, 0x40000, values), 293);
    probe.clear_log();
    EXPECT_EQ(v->CPUWrite(kCore, 0x10, 0x40000, values), 293);
    EXPECT_EQ(probe.command_log(), "");
    // Two different errors of the probe end in one result code.
    for (int error : {630, 636}) {
        probe.with_script([&](razprobe::Script &s) { s.reg_error = error; });
        EXPECT_EQ(v->CPURead(kCore, 0x13, 1, values), 280);
    }
    probe.with_script([](razprobe::Script &s) { s.reg_error = 608; });
    EXPECT_EQ(v->CPURead(kCore, 0x13, 1, values), 273);
    // The same error reported on the event connection.
    probe.with_script([](razprobe::Script &s) {
        // The error on the command connection is cleared, so 273 can come just from the event.
        s.reg_error = 0;
        s.async_events = {"!ERROR 608 Target running\r\n"};
    });
    EXPECT_EQ(v->CPURead(kCore, 0x13, 1, values), 273);
    probe.hook = [](const std::string &cmd, std::string &answer) {
        if (cmd.rfind("reg", 0) != 0) return false;
        // The first line is well formed and the second has no hex number, so one bad value fails
        // the whole read.
        answer = "reg r0=1\nreg r1=zz\n";
        return true;
    };
    EXPECT_EQ(v->CPURead(kCore, 0x13, 3, values), 281);
    probe.hook = nullptr;
    EXPECT_EQ(v->CPURead(0x1234, 0x13, 1, values), 160);
    // This handle passes the check that gives 160 to 0x1234; here it is the mode that is refused.
    EXPECT_EQ(v->CPURead(0x55555555, 8, 1, values), 293);  // no such trace bank
}

TEST_F(Gateway, InfoCodes) {
    uint32_t a = 0, b = 0;
    // Without a session these codes answer 254, the same as an unknown code does further down.
    EXPECT_EQ(info(QEVInfo_SetLog, reinterpret_cast<void *>(1)), 254);  // no session yet
    EXPECT_EQ(info(QEVInfo_SetTopMem, reinterpret_cast<void *>(0x4000)), 254);
    EXPECT_EQ(info(QEV_Set_Cmdline, const_cast<char *>("prog")), 254);
    EXPECT_EQ(info(QEVSignal_Stop), 254);
    open_clean();
    const std::pair<uint32_t, uint32_t> answers[] = {{0, 0x19010}, {1, 0x1FC}, {2, 0}, {391, 0x8000}};
    for (const auto &[code, value] : answers) {
        // Preset so that the answer 0 of code 2 is seen to be written.
        a = 0xFFFF;
        EXPECT_EQ(info(code, &a, &b), 0) << code;
        EXPECT_EQ(a, value) << code;
    }
    EXPECT_EQ(info(QEVInfo_SemiHosting), 0);
    EXPECT_EQ(info(QEVInfo_CoPro), 0);
    EXPECT_EQ(info(QEVInfo_SetTopMem, reinterpret_cast<void *>(0x4000)), 0);
    EXPECT_EQ(info(QEV_Set_Cmdline, const_cast<char *>("prog -x")), 0);
    EXPECT_EQ(info(QEVSignal_Stop), 0);
    EXPECT_EQ(info(12345), 254);

    QEVModuleDesc d[2] = {};
    // With no room the call still succeeds: it reports the one module there is and leaves the
    // array alone. A caller can ask for the size this way and call again.
    uint32_t capacity = 0;
    EXPECT_EQ(info(QEVInfo_Modules, &capacity, d), 0);
    EXPECT_EQ(capacity, 1u);
    EXPECT_EQ(d[0].handle, 0u);
    capacity = 2;
    EXPECT_EQ(info(QEVInfo_Modules, &capacity, d), 0);
    EXPECT_EQ(capacity, 1u);
    EXPECT_STREQ(d[0].type, "ZEL");
    // The description holds the first four letters of the core's name.
    EXPECT_STREQ(d[0].name, "Jaca");
    EXPECT_EQ(d[0].handle, kCore);

    EXPECT_EQ(info(QEVInfo_SetLog, reinterpret_cast<void *>(3)), 0);
    EXPECT_EQ(info(QEVInfo_Log, &a), 0);
    EXPECT_EQ(a, 3u);
    // Drops what was logged so far, so the text below covers just the unknown code and the
    // two-byte read.
    debug.clear();
    EXPECT_EQ(info(77), 254);
    std::vector<uint8_t> buf(2);
    EXPECT_EQ(read(0x10, buf, 1), 0);
    // The log prints the address as a 32-bit decimal number, so the upper half of a 64-bit pointer
    // is cut off here as well.
    const std::string p = std::to_string(uint32_t(reinterpret_cast<uintptr_t>(buf.data())));
    EXPECT_EQ(debug,
              "Razevoz: ICE_QEV_info called with type = 77, *arg1 = 0, *arg2 = 0\n"
              "Razevoz: QEVInfoProc called with unknown type\n"
              "Razevoz: ICE_QEV_readproc called with module = 0xaaaaaaaa, source = 16, dest = " +
                  p +
                  ", nbytes = 2\n"
                  "Razevoz: mo -a1 -d1; dump -n 10..11\n");
    // The module stays loaded after this test, so the log level is put back to 0.
    EXPECT_EQ(info(QEVInfo_SetLog, nullptr), 0);
}

TEST_F(Gateway, ErrorTexts) {
    char buf[10];
    // Filled with letters so that a missing terminator would show in the comparison.
    std::memset(buf, 'x', sizeof buf);
    // The result counts the terminator: nine letters and a null fill the ten bytes. The 54 below
    // is likewise a text of 53 characters and its null.
    EXPECT_EQ(v->ErrMess(0, buf, 10, 265), 10);
    EXPECT_STREQ(buf, "Operation");
    // A code without a text gives 0.
    EXPECT_EQ(v->ErrMess(0, buf, 10, 300), 0);
    char one = 'q';
    // With a size of 0 nothing is written, not even the terminator.
    EXPECT_EQ(v->ErrMess(0, &one, 0, 265), 0);
    EXPECT_EQ(one, 'q');
    char full[200];
    EXPECT_EQ(v->ErrMess(0, full, sizeof full, 268), 54);
    EXPECT_STREQ(full, "No current gateway session. Please re-start debugger.");
    EXPECT_GT(v->ErrMess(0, full, sizeof full, 306), 0);
    EXPECT_STREQ(full, "The target stopped at an unknown breakpoint");
}

TEST_F(Gateway, TimeOutAndDroppedConnectionAreCommunicationErrors) {
    set("Razevoz_Timeout", "200");
    // The cold open sends no reg command, so the session starts normally and the connection drops
    // at the register read. The memory read after it finds the connection gone and gives 265 too.
    probe.with_script([](razprobe::Script &s) { s.drop_on = "reg"; });
    open_clean();
    uint32_t values[1];
    std::vector<uint8_t> b(4);
    EXPECT_EQ(v->CPURead(kCore, 0x13, 1, values), 265);
    EXPECT_EQ(read(0, b, 1), 265);
    v->Close(kCore);
    // This probe does answer, but after 600 ms against a time-out of 200 ms. Both the late answer
    // and the lost connection are reported as 265.
    probe.with_script([](razprobe::Script &s) {
        s.drop_on.clear();
        s.delay_on = "mo";
        s.delay_ms = 600;
    });
    open_clean();
    EXPECT_EQ(read(0, b, 1), 265);
}

TEST_F(Gateway, AnswersInEveryLineStyle) {
    struct Style {
        const char *end;
        bool chunks, nuls, comments;
    };
    // A lone carriage return, then CR LF delivered one byte at a time, so that a line end is split
    // between two arrivals, then LF with nulls and comment lines mixed in.
    const Style styles[] = {{"\r", false, false, false}, {"\r\n", true, false, false}, {"\n", false, true, true}};
    for (const Style &st : styles) {
        probe.with_script([&](razprobe::Script &s) {
            s.line_end = st.end;
            s.one_byte_chunks = st.chunks;
            s.nuls = st.nuls;
            s.comments = st.comments;
        });
        // Opened after the script is set, so the answers of the session start are read in the same
        // style as those of the register commands.
        ASSERT_EQ(open(), 0);
        const uint32_t in[] = {0x12345678};
        ASSERT_EQ(v->CPUWrite(kCore, 0x13, 0x2000, in), 0);
        uint32_t out[1] = {};
        EXPECT_EQ(v->CPURead(kCore, 0x13, 0x2000, out), 0);
        EXPECT_EQ(out[0], 0x12345678u);
        v->Close(kCore);
    }
}

// A probe that ends its prompts with a blank ("M> "): the blank is no part
// of the next answer, so an error line there is still read as one, and a
// dump's length still comes first.
TEST_F(Gateway, ABlankAfterThePromptIsNoPartOfTheNextAnswer) {
    probe.with_script([](razprobe::Script &s) { s.prompt_blank = true; });
    open_clean();
    ASSERT_EQ(write(0x9000, {1, 2, 3, 4}), 0);
    std::vector<uint8_t> back(4);
    EXPECT_EQ(read(0x9000, back, QEVAccess_Byte), 0);
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4}));
    uint32_t values[1] = {};
    probe.with_script([](razprobe::Script &s) { s.reg_error = 630; });
    EXPECT_EQ(v->CPURead(kCore, 0x13, 1, values), 280);
    probe.with_script([](razprobe::Script &s) { s.reg_error = 0; });
    // A good read after the error shows that the answers still match their commands.
    EXPECT_EQ(v->CPURead(kCore, 0x13, 1, values), 0);
}

TEST_F(Gateway, APairingMessageFromElsewhereIsRefused) {
    // A second client pairs with a wrong port: the probe closes both.
    int c = socket(AF_INET, SOCK_STREAM, 0), a = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(probe.port());
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    sa.sin_port = htons(uint16_t(probe.port() + 1));
    ASSERT_EQ(connect(a, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    // Four bytes of address and two of port, high byte first. They name port 1, which is not the
    // port the system gave the first socket.
    const uint8_t wrong[6] = {127, 0, 0, 1, 0, 1};
    ASSERT_EQ(send(a, wrong, 6, 0), 6);
    char x;
    // Blocks until the probe acts; 0 means that the other end closed the connection in order.
    EXPECT_EQ(recv(c, &x, 1, 0), 0);  // closed
    close(c);
    close(a);
    EXPECT_EQ(probe.refused_pairings(), 1);
    EXPECT_EQ(open(), 0);  // the gateway's own pairing is accepted
}

// A host without windows: the session and the viewers' start never bring
// the window toolkit into the process.
TEST_F(Gateway, AHostThatNeverConfiguresNeverLoadsQt) {
    EXPECT_EQ(sym<int32_t (*)(void *, uintptr_t)>("WinQEV_Initialise")(nullptr, 0), 1);
    open_clean();
    std::vector<uint8_t> b(4);
    EXPECT_EQ(read(0x100, b, 1), 0);
    EXPECT_EQ(v->Close(kCore), 0);
    // Linux lists here each file mapped into the process. The list covers everything loaded so
    // far, so another test in the same process that brought in the toolkit would fail this one.
    const std::string maps = zel_test::read_text("/proc/self/maps");
    // Shows that the list was read and does name modules; without it the two absences below would
    // prove nothing.
    EXPECT_NE(maps.find("gateway.so"), std::string::npos);
    EXPECT_EQ(maps.find("libQt"), std::string::npos);
    EXPECT_EQ(maps.find("gateway_ui.so"), std::string::npos);
}

}  // namespace
