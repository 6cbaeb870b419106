// The semihosting service on a scripted target: memory, registers and a
// host record that records the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "semihost.h"

namespace {

// Memory is a sparse map, so a byte nobody wrote reads as 0 and no address is refused. One set of
// sixteen registers serves all modes, except that r13 has separate storage for modes 0x10 and
// 0x13.
struct FakeTarget final : semihost_target {
    std::map<uint32_t, uint8_t> memory;
    uint32_t r[16] = {};
    uint32_t svc_r13 = 0, user_r13 = 0;
    uint32_t saved_status = 0x10;
    bool big = false;
    // Counts calls, not bytes, so a test can see how a transfer was split.
    int reads = 0;

    bool read(uint32_t address, void *buffer, uint32_t count) override {
        ++reads;
        for (uint32_t i = 0; i < count; i++) static_cast<uint8_t *>(buffer)[i] = memory[address + i];
        return true;
    }
    bool write(uint32_t address, const void *buffer, uint32_t count) override {
        for (uint32_t i = 0; i < count; i++) memory[address + i] = static_cast<const uint8_t *>(buffer)[i];
        return true;
    }
    uint32_t reg(uint32_t mode, int n) override {
        if (n == 13 && mode == 0x10) return user_r13;
        if (n == 13 && mode == 0x13) return svc_r13;
        return r[n];
    }
    // Only r13 of mode 0x13 is stored apart here; tests assign user_r13 directly.
    void set_reg(uint32_t mode, int n, uint32_t value) override {
        if (n == 13 && mode == 0x13) svc_r13 = value;
        else r[n] = value;
    }
    uint32_t spsr() override { return saved_status; }
    void set_spsr(uint32_t value) override { saved_status = value; }
    bool big_endian() override { return big; }

    void put_words(uint32_t address, std::vector<uint32_t> words) {
        for (uint32_t w : words) {
            // Lays the word out in the target's byte order: 0x00100000 becomes 00 10 00 00 when
            // big is set and 00 00 10 00 otherwise. The flag must therefore be set before a block
            // is written.
            for (int i = 0; i < 4; i++) memory[address + uint32_t(i)] = uint8_t(w >> (big ? 24 - 8 * i : 8 * i));
            address += 4;
        }
    }
    void put_text(uint32_t address, const std::string &text) {
        // The loop runs to size() inclusive, which stores the terminating NUL as well.
        for (size_t i = 0; i <= text.size(); i++) memory[address + uint32_t(i)] = uint8_t(text.c_str()[i]);
    }
    // Takes exactly n bytes, NULs included, so a test can check the terminator too.
    std::string text(uint32_t address, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) s += char(memory[address + uint32_t(i)]);
        return s;
    }
};

// Each test gets a fresh target, service state and scratch directory. The host callbacks are
// lambdas without captures, which reach the fixture through HostArg and log into console and
// read_line_sizes.
class Semihost : public ::testing::Test {
  protected:
    FakeTarget t;
    std::string console;
    std::vector<int32_t> read_line_sizes;
    std::vector<std::string> lines;
    QEVHostOSInterface host{};
    razevoz_semihost *s = nullptr;
    std::filesystem::path dir;

    void SetUp() override {
        host.WriteChar = [](void *self, int32_t c) {
            static_cast<Semihost *>(self)->console += char(c);
            return c;
        };
        // The brackets mark where each Write began and ended: "[ab]" is one call, "[a][b]" two.
        host.Write = [](void *self, const char *b, int32_t n) {
            static_cast<Semihost *>(self)->console += "[" + std::string(b, size_t(n)) + "]";
            return n;
        };
        // Hands out the queued lines in order, keeping one byte of size for the NUL. An empty
        // queue answers nullptr, which stands for the end of input.
        host.ReadLine = [](void *self, char *buffer, int32_t size) -> char * {
            auto *me = static_cast<Semihost *>(self);
            me->read_line_sizes.push_back(size);
            if (me->lines.empty()) return nullptr;
            std::string l = me->lines.front().substr(0, size_t(size - 1));
            me->lines.erase(me->lines.begin());
            std::copy(l.begin(), l.end(), buffer);
            buffer[l.size()] = 0;
            return buffer;
        };
        host.HostArg = this;
        s = razevoz_semihost_new(&host);
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() / ("semihost_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        razevoz_semihost_free(s);
        std::filesystem::remove_all(dir);
    }

    // Makes the call with the reason and a block at 0x1000 (r1); answers r0.
    uint32_t call(uint32_t reason, std::vector<uint32_t> block = {}) {
        // The result overwrites the reason in r0, so both registers are set anew for each call. An
        // empty block leaves the old words at 0x1000.
        t.r[0] = reason;
        t.r[1] = 0x1000;
        t.put_words(0x1000, block);
        uint32_t report = 0;
        EXPECT_EQ(semihost_dispatch(t, s, 0x123456, false, &report), SEMIHOST_SERVED) << reason;
        return t.r[0];
    }
    // The block holds name address, mode and name length. The answer is a handle from 1 up, or
    // 0xFFFFFFFF on failure.
    uint32_t open(const std::string &name, uint32_t mode) {
        t.put_text(0x2000, name);
        return call(1, {0x2000, mode, uint32_t(name.size())});
    }
};

// 0xAB counts as a call only in Quill state; reason 19 is used because it needs no argument block.
TEST_F(Semihost, TrapNumbersOfBothSets) {
    uint32_t report;
    t.r[0] = 19;
    EXPECT_EQ(semihost_dispatch(t, s, 0x123457, false, &report), SEMIHOST_NOT_CALL);
    EXPECT_EQ(semihost_dispatch(t, s, 0xAB, false, &report), SEMIHOST_NOT_CALL);
    EXPECT_EQ(semihost_dispatch(t, s, 0xAB, true, &report), SEMIHOST_SERVED);
    EXPECT_EQ(semihost_dispatch(t, s, 0xAC, true, &report), SEMIHOST_NOT_CALL);
}

TEST_F(Semihost, ConsoleOutputReasons) {
    t.put_text(0x3000, "Z");
    // Reasons 3 and 4 take the text's address itself in r1, not a block, so these calls bypass
    // call().
    t.r[0] = 3;
    t.r[1] = 0x3000;
    uint32_t report;
    semihost_dispatch(t, s, 0x123456, false, &report);
    EXPECT_EQ(t.r[0], uint32_t('Z'));
    t.put_text(0x3000, "hello");
    t.r[0] = 4;
    semihost_dispatch(t, s, 0x123456, false, &report);
    EXPECT_EQ(t.r[0], 0u);
    EXPECT_EQ(console, "[Z][h][e][l][l][o]");

    console.clear();  // no NUL: reason 4 stops after 64 KiB
    for (uint32_t i = 0; i < 70000; i++) t.memory[0x10000 + i] = 'a';
    t.r[0] = 4;
    t.r[1] = 0x10000;
    semihost_dispatch(t, s, 0x123456, false, &report);
    // Each byte arrives as its own Write and is logged as "[a]", three characters, hence 3 times
    // 65536.
    EXPECT_EQ(console.size(), 3u * 65536);

    // The name ":tt" stands for the console: mode 4 opens it for output, mode 0 for input.
    const uint32_t out = open(":tt", 4);
    EXPECT_GE(out, 1u);
    t.put_text(0x4000, "abcde");
    console.clear();
    // Reason 5 answers the number of bytes not written, so 0 is full success. Unlike reason 4 it
    // passes the text on in a single Write.
    EXPECT_EQ(call(5, {out, 0x4000, 5}), 0u);
    EXPECT_EQ(console, "[abcde]");
    EXPECT_EQ(call(9, {out}), 1u);
    EXPECT_EQ(call(2, {out}), 0u);
}

TEST_F(Semihost, ConsoleInputReadsALineOfCountPlusOne) {
    const uint32_t in = open(":tt", 0);
    lines = {"abc\n"};
    // Reason 6 answers the bytes left unfilled: 10 - 4 = 6. The host is offered 11 because its
    // size includes the NUL.
    EXPECT_EQ(call(6, {in, 0x5000, 10}), 6u);  // 10 asked, 4 came
    ASSERT_EQ(read_line_sizes.size(), 1u);
    EXPECT_EQ(read_line_sizes[0], 11);
    EXPECT_EQ(t.text(0x5000, 4), "abc\n");
    EXPECT_EQ(call(6, {in, 0x5000, 10}), 10u);  // no line at all
}

TEST_F(Semihost, FilesWriteInChunksReadSeekAndLength) {
    const std::string path = (dir / "f.bin").string();
    const uint32_t h = open(path, 5);  // "wb"
    ASSERT_GE(h, 1u);
    for (uint32_t i = 0; i < 10000; i++) t.memory[0x20000 + i] = uint8_t(i);
    // Opening the file already read target memory, so the count starts afresh here.
    t.reads = 0;
    EXPECT_EQ(call(5, {h, 0x20000, 10000}), 0u);
    EXPECT_EQ(t.reads, 1 + 3);  // the block, then 4096, 4096 and 1808 bytes
    // The length must be right while the file is still open, with the written data perhaps still
    // buffered.
    EXPECT_EQ(call(12, {h}), 10000u);
    EXPECT_EQ(call(9, {h}), 0u);
    EXPECT_EQ(call(11, {h}), 0u);
    EXPECT_EQ(call(2, {h}), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 10000u);

    const uint32_t r = open(path, 1);  // "rb"
    EXPECT_EQ(call(10, {r, 9990}), 0u);
    EXPECT_EQ(call(6, {r, 0x30000, 20}), 10u);  // 10 of 20 were there
    // The pattern repeats every 256 bytes, so offset 9990 holds 9990 - 39 * 256 = 6.
    EXPECT_EQ(t.memory[0x30000], uint8_t(9990));
    EXPECT_EQ(call(2, {r}), 0u);
    EXPECT_EQ(call(2, {r}), 0xFFFFFFFFu);  // closed: a bad handle
    // 9 is EBADF, left behind by the second close.
    EXPECT_EQ(call(19), 9u);
}

// Seek and length have no meaning on a console stream and answer -1. Reason 8 judges a result
// value, not a handle: 0xFFFFFFFF is an error, 0 is not.
TEST_F(Semihost, ConsoleHandlesTouchNoFile) {
    const uint32_t out = open(":tt", 4);
    EXPECT_EQ(call(10, {out, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(call(11, {out}), 0u);
    EXPECT_EQ(call(12, {out}), 0xFFFFFFFFu);
    EXPECT_EQ(call(8, {0xFFFFFFFF}), 1u);
    EXPECT_EQ(call(8, {0}), 0u);
}

TEST_F(Semihost, SlotsRunOut) {
    // Handles are slot + 1, and the lowest free slot goes first, so the twenty files get 1 to 20.
    for (int i = 0; i < 20; i++) ASSERT_EQ(open((dir / ("f" + std::to_string(i))).string(), 4), uint32_t(i + 1));
    EXPECT_EQ(open((dir / "last").string(), 4), 0xFFFFFFFFu);
    // 24 is EMFILE, too many open files.
    EXPECT_EQ(call(19), 24u);
    EXPECT_EQ(open((dir / "x").string(), 13), 0xFFFFFFFFu);  // mode 12 and up fail
}

TEST_F(Semihost, NamesRemoveRenameAndTemporaryNames) {
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    // The temporary stream closes at the end of this statement, before the file is renamed.
    std::ofstream(a) << "x";
    t.put_text(0x6000, a);
    t.put_text(0x6100, b);
    EXPECT_EQ(call(15, {0x6000, uint32_t(a.size()), 0x6100, uint32_t(b.size())}), 0u);
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_EQ(call(14, {0x6100, uint32_t(b.size())}), 0u);
    EXPECT_FALSE(std::filesystem::exists(b));
    // A name length of 2048 is refused, as is the null name address in the next call.
    EXPECT_EQ(call(15, {0x6000, 2048, 0x6100, 3}), 0xFFFFFFFFu);
    EXPECT_EQ(call(14, {0, 3}), 0xFFFFFFFFu);

    // The block holds buffer, identifier and buffer size. Asking again with identifier 7 must give
    // the same name, which the later calls rely on.
    EXPECT_EQ(call(13, {0x7000, 7, 64}), 0u);
    const std::string name = t.text(0x7000, 64).c_str();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(call(13, {0x7100, 7, uint32_t(name.size())}), 0xFFFFFFFFu);  // no room for the NUL
    EXPECT_EQ(call(13, {0x7100, 7, uint32_t(name.size() + 1)}), 0u);
    EXPECT_EQ(t.text(0x7100, name.size()), name);
    EXPECT_EQ(call(18, {0x6000, 3}), 0xFFFFFFFFu);  // no host commands
}

TEST_F(Semihost, CommandLineHeapAndTime) {
    razevoz_semihost_set_cmdline(s, "prog -x");
    // A size of 0 sets no limit here: all seven characters and the NUL arrive. With size 5 the
    // text is cut to four characters plus the NUL.
    EXPECT_EQ(call(21, {0x8000, 0}), 0u);
    EXPECT_EQ(t.text(0x8000, 8), std::string("prog -x\0", 8));
    EXPECT_EQ(call(21, {0x8100, 5}), 0u);
    EXPECT_EQ(t.text(0x8100, 5), std::string("prog\0", 5));

    t.big = true;
    razevoz_semihost_set_top(s, 0x100000);
    // The block's one word points to where the answer goes. The word at 0x9008 is the top of
    // memory, and the one at 0x9004 lies a little below it, 0x000FC0xx.
    EXPECT_EQ(call(22, {0x9000}), 0x9000u);
    EXPECT_EQ(t.memory[0x9008], 0x00);
    EXPECT_EQ(t.memory[0x9009], 0x10);  // 0x00100000 written big-endian
    EXPECT_EQ(t.memory[0x9004 + 1], 0x0F);
    EXPECT_EQ(t.memory[0x9004 + 2], 0xC0);
    t.big = false;

    EXPECT_LT(call(16), 100u);
    EXPECT_GT(call(17), 1600000000u);
    EXPECT_EQ(call(20), 0xFFFFFFFFu);
}

TEST_F(Semihost, HostCommandsOnlyWhenAllowed) {
    const std::string command = "echo ran; exit 3";
    t.put_text(0x3000, command);
    const std::vector<uint32_t> block = {0x3000, uint32_t(command.size())};
    // Off at first: -1, and the console is told once how to allow them.
    EXPECT_EQ(call(18, block), 0xFFFFFFFFu);
    // A query without a command also answers -1 while commands are off, and it adds no second
    // message.
    EXPECT_EQ(call(18, {0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(console,
              "[Host commands are disabled: the program's system call answers -1. Set SEMIHOST_COMMANDS=TRUE in the "
              "configuration to allow them.\n]");
    console.clear();

    razevoz_semihost_allow_commands(s, true);
    EXPECT_EQ(call(18, block), 3u);  // its exit status
    EXPECT_EQ(console, "[ran\n]");
    // The text is the whole command line: the shell reads no input of ours.
    const std::string reader = "read line; echo \"got:$line\"";
    t.put_text(0x3000, reader);
    EXPECT_EQ(call(18, {0x3000, uint32_t(reader.size())}), 0u);
    // The log was not cleared, so the earlier output is still in front. The empty text after
    // "got:" shows that read met the end of input.
    EXPECT_EQ(console, "[ran\n][got:\n]");
    EXPECT_EQ(call(18, {0, 0}), 1u) << "no command: a command processor is there";
    EXPECT_EQ(call(18, {0x3000, 4096}), 0xFFFFFFFFu);
}

// Reason 23 switches the saved mode from user (0x10) to supervisor (0x13) and carries the user
// stack pointer over, so the program keeps its stack.
TEST_F(Semihost, EnterSvcAndStops) {
    t.saved_status = 0x10;
    t.user_r13 = 0x7000;
    t.r[0] = 23;
    uint32_t report = 0;
    EXPECT_EQ(semihost_dispatch(t, s, 0x123456, false, &report), SEMIHOST_SERVED);
    EXPECT_EQ(t.saved_status, 0x13u);
    EXPECT_EQ(t.svc_r13, 0x7000u);
    EXPECT_EQ(t.r[0], 0u);

    struct Row {
        uint32_t reason, r1, report;
    };
    // Reason 24 reports the program's own r1. The others ignore it: 25 and 32 give 162, while 0,
    // 26 and 40 sample the unknown ranges and give 3.
    for (const Row &r :
         {Row{24, 0x20026, 0x20026}, Row{25, 0, 162}, Row{32, 0, 162}, Row{0, 0, 3}, Row{26, 0, 3}, Row{40, 0, 3}}) {
        t.r[0] = r.reason;
        t.r[1] = r.r1;
        EXPECT_EQ(semihost_dispatch(t, s, 0x123456, false, &report), SEMIHOST_STOP) << r.reason;
        EXPECT_EQ(report, r.report) << r.reason;
    }
}

}  // namespace
