// Configuration data, configuration selection, memory maps and the
// start-up's use of CONFIGTOLOAD and MEMCONFIGTOLOAD.
#include "dbg/target/config_data.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "dbg/run/image_load.h"
#include "dbg/target/dbg_errors.h"
#include "dbg/image/images.h"
#include "dbg/run/memory_map.h"
#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement and the bytes
// are on disk before the path is handed out. The process ID keeps parallel runs apart, but a
// second call with the same name overwrites the first file. The caller removes the file.
std::string temp_file(const std::string &name, const std::string &bytes) {
    auto path = std::filesystem::temp_directory_path() / ("zeldbg_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Copies the word as it lies in memory, so the low byte comes first on a little-endian host.
std::string le32(uint32_t w) { return std::string(reinterpret_cast<const char *>(&w), 4); }
// Swapping before the copy puts the high byte first: 32 becomes 00 00 00 20, which a little-endian
// read takes as 0x20000000.
std::string be32(uint32_t w) { return le32(__builtin_bswap32(w)); }
// The length counts the 8 header bytes as well, so block(300, 'a') is a header and 292 fill bytes.
// It must be at least 8, because the unsigned subtraction would wrap below that; tests that need a
// smaller length build the header by hand.
std::string block(uint32_t length, char fill) {
    return le32(0x01234567) + le32(length) + std::string(length - 8, fill);
}

// Base of the tests that need a target which accepts configuration data, memory maps and a CPU
// speed. Derived fixtures extend configure() to change what the start finds, and the tests then
// look at start_result and at what the fake recorded.
class ConfigTarget : public ToolboxFixture {
  protected:
    // The first member of each entry is the fake's answer to that code, and 0 accepts it. A
    // derived configure() has to call this one before it changes an entry, or its change would be
    // overwritten here.
    void configure() override {
        fake.info[QEVInfo_ConfigSupport] = {0, {}, {}};
        fake.info[QEVInfo_MemoryMapSupport] = {0, {}, {}};
        fake.info[QEVInfo_MemoryMapRegion] = {0, {}, {}};
        fake.info[QEVInfo_CPUSpeed] = {0, {}, {}};
    }
    // The fake's log line of an Info call to the first processor.
    std::string info_line(uint32_t code) const {
        char text[64];
        std::snprintf(text, sizeof text, "Info %#lx %u", (unsigned long)state->module_handle, code);
        return text;
    }
    // Gives the sizes in the order sent, which shows where the loader cut the data.
    std::vector<size_t> piece_sizes() const {
        std::vector<size_t> sizes;
        for (auto &p : fake.config_pieces) sizes.push_back(p.size());
        return sizes;
    }
};

TEST_F(ConfigTarget, BlocksSentInPieces) {
    ASSERT_EQ(start_result, 0);
    std::string bytes = block(300, 'a');
    // The other byte order: length 0x20000000 as read is 32.
    bytes += le32(0x67452301) + be32(32) + std::string(24, 'b');
    std::string path = temp_file("two.cfg", bytes);
    ASSERT_EQ(Dbg_LoadConfigData(state, path.c_str()), 0);
    // Header and data go separately, the data in pieces of at most 256 bytes: 300 is 8 + 256 + 36,
    // and the swapped block of 32 is 8 + 24.
    EXPECT_EQ(piece_sizes(), (std::vector<size_t>{8, 256, 36, 8, 24}));
    EXPECT_EQ(fake.count("AddConfig 300"), 1u);
    // The announced length is the swapped one, 32, and counts the header, though the file's bytes
    // read directly give 0x20000000.
    EXPECT_EQ(fake.count("AddConfig 32"), 1u);
    std::string sent;
    for (auto &p : fake.config_pieces) sent.append(p.begin(), p.end());
    // Joined again, the pieces equal the file, so the block in the other byte order is passed on
    // with its bytes unconverted.
    EXPECT_EQ(sent, bytes);
    std::remove(path.c_str());
}

TEST_F(ConfigTarget, BadFilesAndRefusals) {
    ASSERT_EQ(start_result, 0);
    // An empty file is a read failure, while a file that stops inside a header or a block is bad
    // data. This also holds after a good block, as in "partial second header". The smallest valid
    // length is 8, a header with no data.
    struct Case {
        const char *what;
        std::string bytes;
        int expected;
    } cases[] = {
        {"empty", "", ErrMess_FileReadFail},
        {"five bytes", "\x67\x45\x23\x01\x08", ErrMess_BadConfigData},
        {"bad magic", le32(0x01234568) + le32(8), ErrMess_BadConfigData},
        {"length below the header", le32(0x01234567) + le32(4), ErrMess_BadConfigData},
        {"short block", le32(0x01234567) + le32(40) + "abc", ErrMess_BadConfigData},
        {"partial second header", block(8, 0) + "\x67\x45", ErrMess_BadConfigData},
        {"header only", block(8, 0), 0},
    };
    for (const Case &c : cases) {
        std::string path = temp_file("case.cfg", c.bytes);
        EXPECT_EQ(Dbg_LoadConfigData(state, path.c_str()), c.expected) << c.what;
        std::remove(path.c_str());
    }
    EXPECT_EQ(Dbg_LoadConfigData(state, "/nonexistent/x.cfg"), ErrMess_FileNotFound);
    std::string path = temp_file("ok.cfg", block(20, 'x'));
    // The file is good from here on, so the failures come from the target. Its two refusals, 151
    // on loading and 150 on adding, both reach the caller as ErrMess_ConfigLoadFail.
    fake.load_config_answer = 151;
    EXPECT_EQ(Dbg_LoadConfigData(state, path.c_str()), ErrMess_ConfigLoadFail);
    // Reset, so that the next failure can come from the add step alone.
    fake.load_config_answer = 0;
    fake.add_config_answer = 150;
    EXPECT_EQ(Dbg_LoadConfigData(state, path.c_str()), ErrMess_ConfigLoadFail);
    // The capability stays cleared for the rest of the test, so both loading and selecting are
    // refused.
    state->capabilities &= ~DbgCap_Config;
    EXPECT_EQ(Dbg_LoadConfigData(state, path.c_str()), ErrMess_InadequateTarget);
    uint32_t v = 0;
    EXPECT_EQ(Dbg_SelectConfig(state, 0, "x", 1, 1, &v), ErrMess_InadequateTarget);
    std::remove(path.c_str());
}

TEST(ConfigVersion, Texts) {
    // The match is 0 for "any", 1 for a bare number and 2 for a number followed by '+'. Case and
    // surrounding blanks do not matter. The prefix chooses the base, so "0x10" is 16 and "010" is
    // 8. Other trailing characters, an empty text and a number beyond 32 bits give 4164.
    struct Case {
        const char *text;
        int result;
        uint32_t match, version;
    } cases[] = {
        {"any", 0, 0, 0},       {" ANY ", 0, 0, 0},     {"2", 0, 1, 2},      {"2+", 0, 2, 2},
        {" 0x10 + ", 0, 2, 16}, {"010", 0, 1, 8},       {"2x", 4164, 0, 0},  {"", 4164, 0, 0},
        {"+", 4164, 0, 0},      {"anyway", 4164, 0, 0}, {"2++", 4164, 0, 0}, {"99999999999", 4164, 0, 0},
    };
    for (const Case &c : cases) {
        // Neither 77 is an expected value, so a result the parser failed to store would show, even
        // where 0 is expected.
        uint32_t match = 77, version = 77;
        EXPECT_EQ(Dbg_ParseConfigVersion(c.text, &match, &version), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(match, c.match) << c.text;
            EXPECT_EQ(version, c.version) << c.text;
        }
    }
}

TEST_F(ConfigTarget, SelectAndList) {
    ASSERT_EQ(start_result, 0);
    uint32_t chosen = 0;
    EXPECT_EQ(Dbg_SelectConfig(state, 3, "fast", 2, 1, &chosen), 0);
    EXPECT_TRUE(fake.logged("SelectConfig 3 fast 2 1"));
    EXPECT_EQ(chosen, 2u);

    QEVConfigEntry a{1, "alpha"}, b{7, {}};
    std::memset(b.name, 'z', sizeof b.name);  // not terminated
    fake.config_entries = {a, b};
    std::vector<std::string> seen;
    // Without captures the lambda converts to a plain function pointer, so the vector travels
    // through the void argument.
    auto collect = [](ProcessorState *, const QEVConfigEntry *e, void *arg) {
        static_cast<std::vector<std::string> *>(arg)->push_back(std::to_string(e->version) + " " + e->name);
        return 0;
    };
    EXPECT_EQ(Dbg_ListConfigs(state, collect, &seen), 0);
    // The name filled to its last byte arrives cut to 31 characters and terminated, so a callback
    // can use it as a C string.
    EXPECT_EQ(seen, (std::vector<std::string>{"1 alpha", "7 " + std::string(31, 'z')}));
    auto stop = [](ProcessorState *, const QEVConfigEntry *, void *) { return 42; };
    // A nonzero value from the callback becomes the result of the whole call.
    EXPECT_EQ(Dbg_ListConfigs(state, stop, nullptr), 42);
}

TEST(MemoryMapLine, Fields) {
    MemoryRegion r;
    // Start and limit are read as hexadecimal without a prefix, so 8000 is 0x8000. A time written
    // 100/50 gives the N and S values separately, a single number serves for both, and words after
    // the write time are ignored.
    ASSERT_EQ(Dbg_ParseMemoryMapLine("  0 8000 ROM 4 R 100/50 100 trailing words", &r), 0);
    EXPECT_EQ(r.block.start, 0u);
    EXPECT_EQ(r.block.limit, 0x8000u);
    EXPECT_EQ(r.name, "ROM");
    // The width is stored as a power of two: 4 bytes become 2, 2 become 1 and 1 becomes 0.
    EXPECT_EQ(r.block.width, 2);
    EXPECT_EQ(r.block.access, 0x1);
    EXPECT_EQ(r.block.Nread_ns, 100u);
    EXPECT_EQ(r.block.Sread_ns, 50u);
    EXPECT_EQ(r.block.Nwrite_ns, 100u);
    EXPECT_EQ(r.block.Swrite_ns, 100u);
    // Access letters may come in either case and in any order: R alone gives 1, while rw* and W*r
    // both give 7. A repeated or unknown letter is refused, as are a width of 3, a slash with no
    // number after it and a value beyond 32 bits.
    struct Case {
        const char *line;
        int result;
        uint8_t width, access;
    } cases[] = {
        {"10000 1FFFF RAM 2 rw* 10 20/5", 0, 1, 7},
        {"0 100 IO 1 none 1 1", 0, 0, 0},
        {"0 100 IO 1 - 1 1", 0, 0, 0},
        {"0 100 IO 1 W*r 1 1", 0, 0, 7},
        {"0 8000 ROM 4 RR 100 100", 4225, 0, 0},
        {"0 8000 ROM 3 R 100 100", 4225, 0, 0},
        {"0 8000 ROM 4 RX 100 100", 4225, 0, 0},
        {"0 8000 ROM 4 R 100", 4225, 0, 0},
        {"0 8000 ROM 4", 4225, 0, 0},
        {"0 8000 ROM 4 R 100/ 100", 4225, 0, 0},
        {"100000000 0 ROM 4 R 1 1", 4225, 0, 0},
        {"0 1 ROM 4 R 99999999999 1", 4225, 0, 0},
        {"zz 8000 ROM 4 R 1 1", 4225, 0, 0},
        {"0 8000 ROM 4x R 1 1", 4225, 0, 0},
    };
    for (const Case &c : cases) {
        MemoryRegion x;
        EXPECT_EQ(Dbg_ParseMemoryMapLine(c.line, &x), c.result) << c.line;
        if (c.result == 0) {
            EXPECT_EQ(x.block.width, c.width) << c.line;
            EXPECT_EQ(x.block.access, c.access) << c.line;
        }
    }
}

TEST(MemoryMapFile, ReverseOrderAndLongLines) {
    // The tail looks like the start of another region. It must be dropped with the rest of its
    // long line and not be read as a line of its own.
    std::string long_line = "0 10 LONG 4 R 1 1 " + std::string(400, 'x') + " 5 6 NEXT\n";
    std::string path = temp_file("a.map", "\n  0 7FFF ROM 4 R 100/50 100\n\n8000 FFFF RAM 4 RW 10 10\n" + long_line);
    MemoryRegion *list = nullptr;
    ASSERT_EQ(Dbg_ReadMemoryMap(path.c_str(), &list), 0);
    std::vector<std::string> names;
    for (MemoryRegion *r = list; r; r = r->next) {
        names.push_back(r->name);
        // Each region carries its own address as its identity, so a region must not be moved or
        // copied while that identity is in use.
        EXPECT_EQ(r->block.identity, reinterpret_cast<uintptr_t>(r));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LONG", "RAM", "ROM"}));
    Dbg_FreeMemoryMap(list);
    EXPECT_EQ(Dbg_CheckMemoryMap(path.c_str()), 0);
    EXPECT_EQ(Dbg_CheckMemoryMap("/nonexistent/a.map"), ErrMess_MapFile_NotFound);
    std::string bad = temp_file("bad.map", "0 7FFF ROM 4 R 100 100\n0 1 X 3 R 1 1\n");
    list = nullptr;
    // The first line is valid, but the width of 3 in the second refuses the whole map and the
    // caller's list stays null.
    EXPECT_EQ(Dbg_ReadMemoryMap(bad.c_str(), &list), ErrMess_MapFile_Invalid);
    EXPECT_EQ(list, nullptr);
    std::remove(path.c_str());
    std::remove(bad.c_str());
}

// A start that names a map and a configuration file.
class StartWithFiles : public ConfigTarget {
  protected:
    // Kept as members because the start reads the files after configure() returns, so they can be
    // removed no earlier than TearDown().
    std::string map_path, config_path;
    void configure() override {
        ConfigTarget::configure();
        map_path = temp_file("start.map", "0 7FFF ROM 4 R 1 1\n8000 FFFF RAM 4 RW 2 2\n10000 1FFFF IO 1 RW 3 3\n");
        config_path = temp_file("start.cfg", block(300, 'q') + block(16, 'r'));
        zel::toolconf_replace_string(config, "MEMCONFIGTOLOAD", map_path.c_str());
        zel::toolconf_replace_string(config, "CONFIGTOLOAD", config_path.c_str());
        zel::toolconf_replace_string(config, "CPUSPEED", "25000000");
    }
    void TearDown() override {
        ConfigTarget::TearDown();
        std::remove(map_path.c_str());
        std::remove(config_path.c_str());
    }
};

TEST_F(StartWithFiles, RegionsLastLineFirstThenSpeedAndBlocks) {
    ASSERT_EQ(start_result, 0);
    std::vector<std::string> sent;
    // The region lines must match whole, but the speed line is matched by its beginning because
    // the fake appends its arguments.
    for (const std::string &l : fake.log)
        if (l == info_line(9) || l.rfind(info_line(10), 0) == 0) sent.push_back(l);
    // One request per region comes before the single speed request.
    EXPECT_EQ(sent, (std::vector<std::string>{info_line(9), info_line(9), info_line(9), info_line(10) + " null2"}));
    ASSERT_NE(state->root->regions, nullptr);
    EXPECT_EQ(state->root->regions->name, "IO");
    EXPECT_EQ(state->root->regions->next->next->name, "ROM");
    EXPECT_EQ(piece_sizes(), (std::vector<size_t>{8, 256, 36, 8, 8}));
}

class StartWithMissingConfig : public ConfigTarget {
  protected:
    void configure() override {
        ConfigTarget::configure();
        zel::toolconf_replace_string(config, "CONFIGTOLOAD", "/nonexistent/start.cfg");
    }
};

TEST_F(StartWithMissingConfig, StartsWithTheKeptError) {
    // The start reports a general error, while the precise reason is kept in the state, which
    // still exists for the test to read.
    EXPECT_EQ(start_result, ErrMess_InitialiseError);
    EXPECT_EQ(state->kept_error, ErrMess_FileNotFound);
}

class StartWithRefusedRegion : public ConfigTarget {
  protected:
    std::string map_path;
    void configure() override {
        ConfigTarget::configure();
        // Replaces the accepting answer set by the base, so it has to follow the base call.
        fake.info[QEVInfo_MemoryMapRegion] = {159, {}, {}};
        map_path = temp_file("refused.map", "0 7FFF ROM 4 R 1 1\n8000 FFFF RAM 4 RW 2 2\n");
        zel::toolconf_replace_string(config, "MEMCONFIGTOLOAD", map_path.c_str());
    }
    void TearDown() override {
        ConfigTarget::TearDown();
        std::remove(map_path.c_str());
    }
};

TEST_F(StartWithRefusedRegion, FirstRefusalStopsTheStart) {
    EXPECT_EQ(start_result, ErrMess_MemConfig);
    // The map holds two regions, but one request was made: the refusal of the first stops the
    // second region and the speed from being sent.
    EXPECT_EQ(fake.count(info_line(9)), 1u);
    EXPECT_EQ(fake.count(info_line(10)), 0u);
}

TEST_F(ConfigTarget, InfoRequests) {
    ASSERT_EQ(start_result, 0);
    uint32_t value = 0x80;
    // Variable-backed codes go through their variables, which come with the "$" image.
    EXPECT_NE(Dbg_QEVInfo(state, QEVInfo_SetLog, &value, nullptr), 0);
    // The request failed before it reached the target.
    EXPECT_EQ(fake.count(info_line(2049)), 0u);
    ASSERT_NE(Dbg_CreateImage(state, "$"), nullptr);
    fake.info[QEVInfo_SetLog] = {};
    EXPECT_EQ(Dbg_QEVInfo(state, QEVInfo_SetLog, &value, nullptr), 0);
    EXPECT_EQ(fake.count(info_line(2049)), 1u);
    EXPECT_EQ(Dbg_QEVInfo(state, QEVInfo_CPUSpeed, &value, nullptr), 0);
    // A code with no variable behind it goes straight to the target, and the target's own answer
    // comes back.
    EXPECT_EQ(Dbg_QEVInfo(state, 4321, &value, nullptr), 254);
    EXPECT_TRUE(fake.logged(info_line(4321)));
}

}  // namespace
}  // namespace zeltest
