// Coprocessor descriptions and registers, and the debug comms channel,
// through gateway.so on the fake probe.
#include <algorithm>
#include <deque>

#include "razevoz/tests/gateway_fixture.h"

namespace {

using namespace gateway_test;

// A description record with room for n entries (its count is the capacity).
struct Description {
    // One word for the count, then four words for each entry, all zero at first: Description(8)
    // holds 33 words.
    std::vector<uint32_t> storage;
    // With room above n the storage has entries past the count the gateway is told of, so a test
    // can see whether it writes there.
    explicit Description(uint32_t n, uint32_t room = 0) : storage(1 + 4 * std::max(n, room)) { desc()->count = n; }
    QEVCoProDesc *desc() { return reinterpret_cast<QEVCoProDesc *>(storage.data()); }
    QEVCoProDescEntry &entry(uint32_t i) { return desc()->entries[i]; }
};

// Builds a 32-bit wide entry. The fields come in the order read0, read1, write0, write1, and
// missing ones become zero, so {0xA, 0xB} leaves both write fields at 0.
QEVCoProDescEntry entry(uint16_t first, uint16_t last, uint8_t access, std::vector<uint8_t> f) {
    QEVCoProDescEntry e{};
    e.first_register = first;
    e.last_register = last;
    e.size = 32;
    e.access = access;
    f.resize(4);
    e.read0 = f[0], e.read1 = f[1], e.write0 = f[2], e.write1 = f[3];
    return e;
}

using Copro = Gateway;

// Access 1, 2 and 3 give R, W and B. R sends only the read fields, W only the write fields and B
// all four, in hex. Access 7 gives -d in place of -r and just the first two fields. A range of one
// register is sent as a single number.
TEST_F(Copro, DescriptionsAreSentAsCpdescLines) {
    open_clean();
    struct Case {
        QEVCoProDescEntry e;
        const char *line;
    } cases[] = {
        {entry(1, 3, 3, {0x11, 0x12, 0x21, 0x22}), "cpdesc -r 15 B 1..3 32 11 12 21 22\n"},
        {entry(4, 4, 1, {0xA, 0xB}), "cpdesc -r 15 R 4 32 a b\n"},
        {entry(5, 5, 2, {0, 0, 0xC, 0xD}), "cpdesc -r 15 W 5 32 c d\n"},
        {entry(6, 7, 7, {0x31, 0x32}), "cpdesc -d 15 B 6..7 32 31 32\n"},
    };
    for (const Case &k : cases) {
        Description d(1);
        d.entry(0) = k.e;
        probe.clear_log();
        // The coprocessor number itself travels in the pointer argument; it is not an address.
        EXPECT_EQ(info(QEVInfo_DescribeCoPro, reinterpret_cast<void *>(15), d.desc()), 0);
        EXPECT_EQ(probe.command_log(), k.line);
    }
    // The entry is one that was accepted above, so only the number 16 can be the reason for the
    // refusal.
    Description d(1);
    d.entry(0) = cases[0].e;
    EXPECT_EQ(info(QEVInfo_DescribeCoPro, reinterpret_cast<void *>(16), d.desc()), QEVError_UnknownCoPro);
}

TEST_F(Copro, ADescriptionComesBackFromTheProbeUpToTheCapacity) {
    open_clean();
    // The count goes in as the capacity, 8, and comes back as the number of entries filled in, 5.
    Description full(8);
    probe.clear_log();
    ASSERT_EQ(info(QEVInfo_RequestCoProDesc, reinterpret_cast<void *>(15), full.desc()), 0);
    EXPECT_EQ(probe.command_log(), "cpdesc 15\n");
    ASSERT_EQ(full.desc()->count, 5u);  // as the core's file described it at open
    const QEVCoProDescEntry &e = full.entry(1);
    EXPECT_EQ(e.first_register, 1);
    EXPECT_EQ(e.last_register, 3);
    EXPECT_EQ(e.size, 32u);
    EXPECT_EQ(e.access, 3);
    EXPECT_EQ((std::vector<int>{e.read0, e.read1, e.write0, e.write1}), (std::vector<int>{0x11, 0x12, 0x21, 0x22}));
    EXPECT_EQ(full.entry(0).access, 1);
    EXPECT_EQ(full.entry(0).read0, 0x10);
    // Capacity 2 with storage for 3: the probe has five entries to give, and the mark 99 in the
    // third slot shows whether the copy stopped in time.
    Description small(2, 3);
    small.entry(2) = entry(99, 99, 0, {});  // past the capacity: never written
    ASSERT_EQ(info(QEVInfo_RequestCoProDesc, reinterpret_cast<void *>(15), small.desc()), 0);
    EXPECT_EQ(small.desc()->count, 2u);
    EXPECT_EQ(small.entry(2).first_register, 99);
    EXPECT_EQ(full.entry(4).first_register, 9);
    EXPECT_EQ(info(QEVInfo_RequestCoProDesc, reinterpret_cast<void *>(3), small.desc()), QEVError_UnknownCoPro);
    // Answers that break the field grammar.
    for (const char *answer : {"Register: 1 Size: 32 Access: Sometimes", "Size: 32", "Register: x",
                               "Register Range: 1..3 Colour: blue", "Register: 1 CPRT: read0 0x11"}) {
        // Returning false leaves a command to the fake probe's usual answer, and true puts the
        // text in out in its place. The hook holds the loop variable by reference, so it is
        // removed after the loop.
        probe.hook = [&](const std::string &cmd, std::string &out) {
            if (cmd.rfind("cpdesc", 0) != 0) return false;
            out = std::string("header\n") + answer + "\n";
            return true;
        };
        EXPECT_EQ(info(QEVInfo_RequestCoProDesc, reinterpret_cast<void *>(15), full.desc()), 281) << answer;
    }
    probe.hook = nullptr;
}

TEST_F(Copro, RegistersMoveInRunsAndTheBankedOnesBySelection) {
    open_clean();
    Description d(1);
    d.entry(0) = entry(0, 15, 3, {1, 2, 3, 4});
    ASSERT_EQ(info(QEVInfo_DescribeCoPro, reinterpret_cast<void *>(14), d.desc()), 0);
    // Each value carries its register number in the low digits, so a value in the wrong slot shows
    // at once.
    for (uint32_t r = 0; r < 16; r++) probe.set_copro_register(14, r, 0x1400 + r);
    // Bit n of the mask stands for register n. Neighbours share one line: 0xF000 is 12..15, while
    // 0x5 is 0 and 2 and takes two. 0x20E is 1..3 plus banked register 9, which gets a line of its
    // own. Values are packed from the lowest register up, without gaps for the bits not set.
    struct Case {
        uint32_t cp, mask;
        const char *commands;
        std::vector<uint32_t> values;
    } cases[] = {
        {14, 0xF000, "cpreg 14 12..15\n", {0x140C, 0x140D, 0x140E, 0x140F}},
        {14, 0x5, "cpreg 14 0\ncpreg 14 2\n", {0x1400, 0x1402}},
        {15, 0x20E, "cpreg 15 1..3\ncpreg -r 90 15 9\n", {0, 0, 0, 0}},
        {15, 0x80, "cpreg -r 90 15 7\n", {0}},
    };
    for (const Case &k : cases) {
        probe.clear_log();
        // Filled with 0xDEAD because some expected values are 0, and a slot that was never written
        // must not pass for one.
        std::vector<uint32_t> values(k.values.size(), 0xDEAD);
        EXPECT_EQ(v->CPRead(kCore, k.cp, k.mask, values.data()), 0) << k.commands;
        EXPECT_EQ(probe.command_log(), k.commands);
        EXPECT_EQ(values, k.values) << k.commands;
    }
    // Register A's write: the field + 32 when bit 0 is set, the value halved.
    probe.clear_log();
    const uint32_t five = 5;
    // 5 has bit 0 set, so the write takes the higher field, 92 in hex, and 5 halved is sent as 2.
    EXPECT_EQ(v->CPWrite(kCore, 15, 0x80, &five), 0);
    EXPECT_EQ(probe.command_log(), "cpreg -s -w 92 15 7 2\n");
    EXPECT_EQ(probe.banked_register(0x92), 2u);
    // Register B follows the selected cache.
    uint32_t selected = 7;
    EXPECT_EQ(info(QEVInfo_CP15CacheSelection), 0);
    // Selecting cache 2 moves register 9 from field 90 to 92. The table above expects 90, so it
    // has to run before this selection.
    EXPECT_EQ(info_value(QEVInfo_SetCP15CacheSelected, 2), 0);
    EXPECT_EQ(info(QEVInfo_GetCP15CacheSelected, &selected), 0);
    EXPECT_EQ(selected, 2u);
    probe.clear_log();
    uint32_t value = 0;
    EXPECT_EQ(v->CPRead(kCore, 15, 0x200, &value), 0);
    EXPECT_EQ(probe.command_log(), "cpreg -r 92 15 9\n");
    EXPECT_EQ(value, 2u);  // what the write above put behind field 0x92
    // No memory-area register on this core.
    EXPECT_EQ(info(QEVInfo_CP15CurrentMemoryArea), 254);
    EXPECT_EQ(info_value(QEVInfo_SetCP15CurrentMemoryArea, 1), 254);
    EXPECT_EQ(info(QEVInfo_GetCP15CurrentMemoryArea, &selected), 254);
    // A run write goes as one line.
    const uint32_t three[] = {0xA, 0xB, 0xC};
    probe.clear_log();
    // Mask 0xE is registers 1 to 3, with the values in the same order, so register 2 receives the
    // second one, 0xB.
    EXPECT_EQ(v->CPWrite(kCore, 15, 0xE, three), 0);
    EXPECT_EQ(probe.command_log(), "cpreg -s 15 1..3 a b c\n");
    EXPECT_EQ(probe.copro_register(15, 2), 0xBu);
}

TEST_F(Copro, RegisterFaults) {
    open_clean();
    uint32_t values[4];
    EXPECT_EQ(v->CPRead(kCore, 15, 0x100, values), 256 + 30);  // register 8 is not described
    EXPECT_EQ(v->CPRead(kCore, 3, 0x1, values), 256 + 30);
    // One register is asked for, so the answer must be one hex word of 32 bits. These are no
    // number, one line too many, nine digits, and nothing.
    for (const char *answer : {"zz\n", "1\n2\n", "123456789\n", ""}) {
        probe.hook = [&](const std::string &cmd, std::string &out) {
            if (cmd.rfind("cpreg", 0) != 0) return false;
            out = answer;
            return true;
        };
        EXPECT_EQ(v->CPRead(kCore, 15, 0x2, values), 281) << answer;
    }
    probe.hook = nullptr;
    EXPECT_EQ(v->CPRead(0x55555555, 15, 0x2, values), 160);
}

TEST_F(Copro, ACoreFileWithoutRegisterDescriptionsIsRefused) {
    set("Razevoz_EmulatedCore", "Merlin");
    // The core's name is set before this, since the descriptions are taken from its file during
    // the open. The refusal comes before a cpdesc line is sent, and the session is still ended
    // with "end -r".
    EXPECT_EQ(open(), 292);
    const std::string log = probe.command_log();
    EXPECT_EQ(log.find("cpdesc"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 7), "end -r\n");
    uint32_t a;
    EXPECT_EQ(info(QEVInfo_CP15CacheSelection), 254);
    EXPECT_EQ(info(QEVInfo_GetCP15CacheSelected, &a), 254);
}

// The comms channel's handlers record what they are given and hand out
// numbered words.
struct Comms : Gateway {
    // The handlers are plain function pointers without an object, so what they share with the
    // tests is static. It outlives each test, and SetUp starts it over.
    static std::vector<uint32_t> received;
    static uint32_t next_word, words_left;
    static int yields;
    static const QEVProcVec *vector;

    // The context is wider than 32 bits, so the check fails if it is cut short on its way through
    // the gateway.
    static void to_host(uintptr_t context, uint32_t word) {
        EXPECT_EQ(context, 0x1234567890ull);
        received.push_back(word);
    }
    // With no words left it clears *more and leaves *word alone; otherwise it hands out the next
    // number and leaves *more as it was passed in.
    static void from_host(uintptr_t, uint32_t *word, int32_t *more) {
        if (!words_left) {
            *more = 0;
            return;
        }
        words_left--;
        *word = next_word++;
    }
    void SetUp() override {
        Gateway::SetUp();
        received.clear();
        next_word = 0x100;
        words_left = 0;
        yields = 0;
        vector = v;
    }
    int32_t channel(uint32_t code, void *handler, uintptr_t context = 0) {
        return v->Info(0, code, handler, reinterpret_cast<void *>(context));
    }
    // Runs a waiting loop until the yield callback has seen n rounds.
    int32_t run_rounds(int n) {
        // Static because the callback below must convert to a plain function pointer and so cannot
        // capture n.
        static int limit;
        limit = n;
        yields = 0;
        // The program is a branch to itself, so the run ends only through the stop request or an
        // error.
        program(0x8000, {zel_op::b(0x8000, 0x8000)}, 0x10);
        using register_fn = void *(*)(void (*)(uintptr_t), uintptr_t);
        sym<register_fn>("WinQEV_Register_Yield_Callback")(
            [](uintptr_t) {
                // Compared with == so that the stop is sent once, even if more rounds pass before
                // the run ends.
                if (++yields == limit) vector->Info(0, QEVSignal_Stop, nullptr, nullptr);
            },
            0);
        int32_t rc = go();
        sym<register_fn>("WinQEV_Register_Yield_Callback")(nullptr, 0);
        return rc;
    }
};
std::vector<uint32_t> Comms::received;
uint32_t Comms::next_word, Comms::words_left;
int Comms::yields;
const QEVProcVec *Comms::vector;

TEST_F(Comms, HandlersSwitchTheChannel) {
    open_clean();
    EXPECT_EQ(channel(QEVCommsChannel_ToHost, reinterpret_cast<void *>(&to_host), 0x1234567890ull), 0);
    EXPECT_EQ(probe.command_log(), "cf comms=on\n");
    // A second handler for the same direction is refused with 287 while the first is in place.
    EXPECT_EQ(channel(QEVCommsChannel_ToHost, reinterpret_cast<void *>(&to_host)), 287);
    EXPECT_EQ(channel(QEVCommsChannel_FromHost, reinterpret_cast<void *>(&from_host)), 0);
    probe.clear_log();
    // The other direction still has its handler, so the channel stays on; removing that one as
    // well turns it off.
    EXPECT_EQ(channel(QEVCommsChannel_ToHost, nullptr), 0);
    EXPECT_EQ(probe.command_log(), "comm -w\n");
    EXPECT_EQ(channel(QEVCommsChannel_FromHost, nullptr), 0);
    EXPECT_EQ(probe.command_log(), "comm -w\ncomm -d\ncf comms=off\n");
    // A pc write resets the program's side of the channel while it is on.
    EXPECT_EQ(channel(QEVCommsChannel_ToHost, reinterpret_cast<void *>(&to_host), 0x1234567890ull), 0);
    probe.clear_log();
    const uint32_t pc = 0x8000;
    EXPECT_EQ(v->CPUWrite(kCore, 0x13, 0x10000, &pc), 0);
    EXPECT_EQ(probe.command_log(), "reg pc=8000\ncomm -d\ncomm -r\n");
}

TEST_F(Comms, TheChannelStateIsAskedAtOpen) {
    // Scripted before the open, since that is when the gateway asks for the channel's state.
    probe.with_script([](razprobe::Script &s) { s.comms_on = true; });
    open_clean();
    // The channel was on: removing a handler that was never set sends nothing
    // but the last handler gone turns it off.
    EXPECT_EQ(channel(QEVCommsChannel_FromHost, nullptr), 0);
    EXPECT_EQ(probe.command_log(), "cf comms=off\n");
}

TEST_F(Comms, WordsMoveBothWaysWhileTheTargetRuns) {
    open_clean();
    ASSERT_EQ(channel(QEVCommsChannel_ToHost, reinterpret_cast<void *>(&to_host), 0x1234567890ull), 0);
    ASSERT_EQ(channel(QEVCommsChannel_FromHost, reinterpret_cast<void *>(&from_host)), 0);
    probe.with_script([](razprobe::Script &s) {
        s.to_host = {0x11, 0x22};
        s.from_host_waiting = 5;
    });
    // More than the 32 words the buffer takes, so the room in it sets the limit and not the
    // supply.
    words_left = 40;
    probe.clear_log();
    EXPECT_EQ(run_rounds(100), QEVError_UserInterrupt);
    EXPECT_EQ(received, (std::vector<uint32_t>{0x11, 0x22}));
    // 5 waiting leave room for 27, in one batch.
    const std::vector<uint32_t> sent = probe.from_host_words();
    ASSERT_EQ(sent.size(), 27u);
    EXPECT_EQ(sent.front(), 0x100u);
    EXPECT_NE(probe.command_log().find("comm -m 27 100 101 "), std::string::npos);
    // An empty buffer takes 32 words: a batch of 30 and the rest.
    probe.with_script([](razprobe::Script &s) { s.from_host_waiting = 0; });
    words_left = 40;
    probe.clear_log();
    EXPECT_EQ(run_rounds(100), QEVError_UserInterrupt);
    const std::string log = probe.command_log();
    // The space after the 2 keeps this from matching "comm -m 27 ".
    const size_t batch = log.find("comm -m 30 "), rest = log.find("comm -m 2 ");
    EXPECT_TRUE(batch != std::string::npos && rest != std::string::npos && rest > batch) << log;
    // clear_log leaves the probe's list of words alone, so the 27 from the first run still count.
    EXPECT_EQ(probe.from_host_words().size(), 27u + 32u);
}

// The answers are a count above the lines that follow, a word that is not hex, a missing count
// line and an empty count.
TEST_F(Comms, DamagedChannelAnswersEndTheRun) {
    for (const char *answer : {"Count=3\n1\n2\n", "Count=1\nxyz\n", "1\n", "Count=\n"}) {
        open_clean();
        ASSERT_EQ(channel(QEVCommsChannel_ToHost, reinterpret_cast<void *>(&to_host), 0x1234567890ull), 0);
        probe.hook = [&](const std::string &cmd, std::string &out) {
            if (cmd != "comm -d") return false;
            out = answer;
            return true;
        };
        // The limit is high so that the damaged answer ends the run before the stop request would.
        EXPECT_EQ(run_rounds(1000), 281) << answer;
        // Removed before Close, so that closing and the next open get the probe's usual answers.
        probe.hook = nullptr;
        v->Close(kCore);
    }
}

}  // namespace
