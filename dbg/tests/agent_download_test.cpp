// Debug agents downloaded through the reader: raw agents, KEX agents from
// zellink and from the image writer, and the breakpoints around a download.
#include "dbg/run/agent_download.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dbg/target/dbg_errors.h"
#include "dbg/tests/image_writer.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/run_fixture.h"
#include "runtime/byteorder.h"

namespace zeltest {
namespace {

// The name depends on the process id alone, so each call in one run overwrites the previous file,
// and a test has to finish with one agent before it writes the next. The stream is a temporary
// that closes at the end of its statement, so the bytes are on disk before the path is returned.
// The caller removes the file.
std::string agent_file(const std::string &bytes) {
    auto path = std::filesystem::temp_directory_path() / ("zeldbg_agent_" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

class AgentTarget : public RunFixture {
  protected:
    // Tests change these answers later to get the other outcomes: with this byte order answer a
    // big-endian agent is refused, and with QEV_BigEndian the same file loads.
    void configure() override {
        fake.info[QEVInfo_Target] = {0, {QEVTarget_AgentDownload}, {0}};
        fake.info[QEVInfo_AgentByteOrder] = {254, {}, {}};
    }
    std::string bytes(size_t n) {
        // The explicit length is needed because the second byte is zero, which would otherwise end
        // the string after one byte. These four bytes in reverse order begin the big-endian agent
        // of the next test.
        std::string b = std::string("\x08\x00\x4F\xE2", 4);
        for (size_t i = 4; i < n; i++) b += char(i * 7);
        return b;
    }
};

TEST_F(AgentTarget, RawAgentDownloadedWhole) {
    std::string image = bytes(700);  // three pieces of a 256-byte buffer
    std::string path = agent_file(image);
    ASSERT_EQ(Dbg_LoadAgent(state, path.c_str()), 0);
    // The reader delivers 256 + 256 + 188 bytes, but the target sees one LoadAgent call that
    // carries the total of 700.
    EXPECT_TRUE(fake.logged("LoadAgent 0x8000 700 700"));
    EXPECT_EQ(std::string(fake.agent_bytes.begin(), fake.agent_bytes.end()), image);
    std::remove(path.c_str());
}

TEST_F(AgentTarget, ByteOrderAndRefusals) {
    // Big-endian agent words on a target that says so.
    std::string be = std::string("\xE2\x4F\x00\x08", 4) + "rest";
    std::string path = agent_file(be);
    EXPECT_EQ(Dbg_LoadAgent(state, path.c_str()), ErrMess_WrongByteSex);
    // Only the target's answer changes between the two loads of the same file, so the loader must
    // ask for the byte order on each load and not keep an earlier answer.
    fake.info[QEVInfo_AgentByteOrder] = {QEV_BigEndian, {}, {}};
    EXPECT_EQ(Dbg_LoadAgent(state, path.c_str()), 0);
    // The bytes arrive in file order; a big-endian agent is not swapped on its way to the target.
    EXPECT_EQ(std::string(fake.agent_bytes.begin(), fake.agent_bytes.end()), be);
    std::remove(path.c_str());

    path = agent_file("not an agent at all");
    EXPECT_EQ(Dbg_LoadAgent(state, path.c_str()), ErrMess_BadKEX);
    std::remove(path.c_str());
    EXPECT_EQ(Dbg_LoadAgent(state, nullptr), ErrMess_FileNotFound);
    EXPECT_EQ(Dbg_LoadAgent(state, "/nonexistent/agent"), ErrMess_FileNotFound);
    // This clears the flag in the processor's state, not in the fake's answer, and nothing sets it
    // again, so the case comes last. The file "x" need not exist: the target is checked before the
    // file is opened, or the answer would be ErrMess_FileNotFound.
    state->target_flags &= ~QEVTarget_AgentDownload;
    EXPECT_EQ(Dbg_LoadAgent(state, "x"), ErrMess_InadequateTarget);
}

// The source has code, one initialised word and 24 bytes of NOINIT data, so that the linked image
// has a read-only, a read-write and a zero part for the download to join.
const char kAgent[] =
    "        AREA    |main|, CODE, READONLY\n"
    "        ENTRY\n"
    "start   MOV     r0, #1\n"
    "        LDR     r1, =value\n"
    "        LDR     r2, =counter\n"
    "        B       start\n"
    "        AREA    |adata|, DATA\n"
    "value   DCD     7\n"
    "        AREA    |azero|, DATA, NOINIT\n"
    "counter %       24\n"
    "        END\n";

class KexAgent : public AgentTarget {
  protected:
    Linker linker;
    void SetUp() override {
        // The linker is set up first and torn down last, so its directory outlives the toolbox
        // that reads images from it.
        linker.SetUp();
        AgentTarget::SetUp();
        linker.assemble("agent", kAgent, {"-li", "-nowarn"});
    }
    void TearDown() override {
        AgentTarget::TearDown();
        linker.TearDown();
    }
    std::string link(std::vector<std::string> options, const std::string &name) {
        options.insert(options.end(), {"-o", name, "agent.o"});
        link_test::RunResult r = linker.link(options);
        // A function that returns a value cannot use ASSERT_EQ, so a failed link is recorded here
        // and the test goes on with the path.
        EXPECT_EQ(r.status, 0) << r.output;
        return (linker.dir / name).string();
    }
    std::string agent() const { return std::string(fake.agent_bytes.begin(), fake.agent_bytes.end()); }
};

TEST_F(KexAgent, ZellinkImageDownloadedFromItsReadOnlyBaseWithItsZeros) {
    const std::string path = link({"-kex"}, "agent.kex");
    const std::vector<uint8_t> file = linker.bytes("agent.kex");
    // The header fields read below end at byte 44 and the image starts at byte 128, so a shorter
    // file must stop the test before it is indexed.
    ASSERT_GE(file.size(), 128u);
    const uint32_t ro = zel::load_u32(&file[20], false), rw = zel::load_u32(&file[24], false);
    const uint32_t zi = zel::load_u32(&file[32], false), base = zel::load_u32(&file[40], false);
    ASSERT_GT(rw, 0u);
    ASSERT_GE(zi, 24u);
    ASSERT_EQ(Dbg_LoadAgent(state, path.c_str()), 0);
    const uint32_t total = ro + rw + zi;
    char expected[64];
    std::snprintf(expected, sizeof expected, "LoadAgent %#x %u %u", base, total, total);
    EXPECT_TRUE(fake.logged(expected)) << fake.log.back();
    // The 128 header bytes are left out, and the zero part, which the file does not hold, is sent
    // as real zeros after the read-write part.
    EXPECT_EQ(agent(), std::string(file.begin() + 128, file.begin() + 128 + ro + rw) + std::string(zi, '\0'));
}

TEST_F(KexAgent, ImagesThatCannotBeAgents) {
    EXPECT_EQ(Dbg_LoadAgent(state, link({"-kex", "-rw-base", "0x100000"}, "based.kex").c_str()), kNotAgentImage)
        << "read-write part apart from the read-only part";
    EXPECT_EQ(Dbg_LoadAgent(state, link({"-elf"}, "agent.elf").c_str()), kNotAgentImage);
    ImageWriter w;
    w.ro = std::vector<uint8_t>(160, 0x11);
    w.entry_word = 0xEB000000u;  // the header is the image's first bytes
    const std::vector<uint8_t> bytes = w.kex();
    linker.write("header.kex", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(Dbg_LoadAgent(state, (linker.dir / "header.kex").c_str()), kNotAgentImage);
    // Each of the three images is refused before the target hears of a download.
    EXPECT_FALSE(fake.logged("LoadAgent"));
}

TEST_F(KexAgent, ARegionChainDoesNotMoveTheAgentsBytes) {
    ImageWriter w;
    w.ro = std::vector<uint8_t>(300, 0x11);
    w.rw = std::vector<uint8_t>(20, 0x22);
    w.zero_size = 12;
    w.regions = {{0x40000, std::vector<uint8_t>(64, 0x33)}};
    const std::vector<uint8_t> bytes = w.kex();
    linker.write("regions.kex", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(Dbg_LoadAgent(state, (linker.dir / "regions.kex").c_str()), 0);
    // 300 + 20 + 12 gives 332; the 64 bytes of the region at 0x40000 are neither counted nor sent.
    EXPECT_TRUE(fake.logged("LoadAgent 0x8000 332 332"));
    EXPECT_EQ(agent(), std::string(300, 0x11) + std::string(20, 0x22) + std::string(12, '\0'));
}

TEST_F(KexAgent, BreakpointsComeBackAfterADownloadAndStayLiftedAfterAFailure) {
    BreakPosition at = address(0x8010);
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &at, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(fake.points.size(), 1u);
    const std::string path = link({"-kex"}, "agent.kex");
    ASSERT_EQ(Dbg_LoadAgent(state, path.c_str()), 0);
    EXPECT_EQ(fake.points.size(), 1u);
    EXPECT_EQ(fake.points.begin()->second.address, 0x8010u);
    // An unbroken point count would also fit a breakpoint that was never lifted, so the log
    // decides. The search starts at the download, which leaves out the SetBreak of the first
    // setting. If no download was logged, the range is empty and the check fails.
    const size_t loaded = std::find_if(fake.log.begin(), fake.log.end(),
                                       [](const std::string &l) { return l.rfind("LoadAgent", 0) == 0; }) -
                          fake.log.begin();
    EXPECT_TRUE(std::any_of(fake.log.begin() + long(loaded), fake.log.end(), [](const std::string &l) {
        return l.rfind("SetBreak 0x8010", 0) == 0;
    })) << "set again after the download";

    // The breakpoints are lifted before the target is asked, and a failed download does not put
    // them back. Only the target's point is gone; the toolbox's record is still found by its
    // address.
    fake.load_agent_answer = QEVError_UnimplementedMessage;
    EXPECT_NE(Dbg_LoadAgent(state, path.c_str()), 0);
    EXPECT_TRUE(fake.points.empty());
    BreakPointPublic pub{};
    EXPECT_EQ(Dbg_BreakPointStatus(state, &at, &pub), 0) << "the breakpoint itself stays";
}

TEST(AgentReader, ShortFileAndZeros) {
    char buffer[4];
    std::string path = agent_file("abcdef");
    AgentReaderBlock r;
    r.file = std::fopen(path.c_str(), "rb");
    r.buffer = buffer;
    // Six file bytes and five zeros do not fit a buffer of four, so the reader has to be called
    // several times. Only the joined bytes are compared, not where the pieces end.
    r.buffer_size = 4;
    r.file_left = 6;
    r.zeros_left = 5;
    uint32_t n = 0;
    std::string got;
    while (const void *p = Dbg_AgentReader(&r, &n)) got.append(static_cast<const char *>(p), n);
    EXPECT_EQ(got, std::string("abcdef") + std::string(5, '\0'));
    // A null answer ends both a complete and a failed read; the error field is what tells them
    // apart.
    EXPECT_EQ(r.error, 0);
    // The same block is used again from the start of the file. Six of the ten promised bytes are
    // still handed out before the reader stops with the error.
    std::fseek(r.file, 0, SEEK_SET);
    r.file_left = 10;  // more than the file holds
    got.clear();
    while (const void *p = Dbg_AgentReader(&r, &n)) got.append(static_cast<const char *>(p), n);
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(r.error, ErrMess_FileTooShort);
    // The reader leaves the file open at its end and on an error; closing it is up to the owner of
    // the block.
    std::fclose(r.file);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zeltest
