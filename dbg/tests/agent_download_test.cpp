// Raw debug agents downloaded through the reader.
#include "dbg/agent_download.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dbg/dbg_errors.h"
#include "dbg/tests/module_double.h"
#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {
namespace {

std::string agent_file(const std::string &bytes) {
    auto path = std::filesystem::temp_directory_path() / ("zeldbg_agent_" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

class AgentTarget : public ToolboxFixture {
  protected:
    void configure() override {
        fake.info[QEVInfo_Target] = {0, {QEVTarget_AgentDownload}, {0}};
        fake.info[QEVInfo_AgentByteOrder] = {254, {}, {}};
    }
    std::string bytes(size_t n) {
        std::string b = std::string("\x08\x00\x4F\xE2", 4);
        for (size_t i = 4; i < n; i++) b += char(i * 7);
        return b;
    }
};

TEST_F(AgentTarget, RawAgentDownloadedWhole) {
    ASSERT_EQ(start_result, 0);
    ModuleDouble module(state);
    std::string image = bytes(700);  // three pieces of a 256-byte buffer
    std::string path = agent_file(image);
    ASSERT_EQ(Dbg_LoadAgent(state, path.c_str()), 0);
    EXPECT_TRUE(fake.logged("LoadAgent 0x8000 700 700"));
    EXPECT_EQ(std::string(fake.agent_bytes.begin(), fake.agent_bytes.end()), image);
    std::remove(path.c_str());
}

TEST_F(AgentTarget, ByteOrderAndRefusals) {
    ASSERT_EQ(start_result, 0);
    ModuleDouble module(state);
    // Big-endian agent words on a target that says so.
    std::string be = std::string("\xE2\x4F\x00\x08", 4) + "rest";
    std::string path = agent_file(be);
    EXPECT_EQ(Dbg_LoadAgent(state, path.c_str()), ErrMess_WrongByteSex);
    fake.info[QEVInfo_AgentByteOrder] = {QEV_BigEndian, {}, {}};
    EXPECT_EQ(Dbg_LoadAgent(state, path.c_str()), 0);
    EXPECT_EQ(std::string(fake.agent_bytes.begin(), fake.agent_bytes.end()), be);
    std::remove(path.c_str());

    path = agent_file("not an agent at all");
    EXPECT_EQ(Dbg_LoadAgent(state, path.c_str()), ErrMess_NotImplemented);
    std::remove(path.c_str());
    EXPECT_EQ(Dbg_LoadAgent(state, nullptr), ErrMess_FileNotFound);
    EXPECT_EQ(Dbg_LoadAgent(state, "/nonexistent/agent"), ErrMess_FileNotFound);
    state->target_flags &= ~QEVTarget_AgentDownload;
    EXPECT_EQ(Dbg_LoadAgent(state, "x"), ErrMess_InadequateTarget);
}

TEST(AgentReader, ShortFileAndZeros) {
    char buffer[4];
    std::string path = agent_file("abcdef");
    AgentReaderBlock r;
    r.file = std::fopen(path.c_str(), "rb");
    r.buffer = buffer;
    r.buffer_size = 4;
    r.file_left = 6;
    r.zeros_left = 5;
    uint32_t n = 0;
    std::string got;
    while (const void *p = Dbg_AgentReader(&r, &n)) got.append(static_cast<const char *>(p), n);
    EXPECT_EQ(got, std::string("abcdef") + std::string(5, '\0'));
    EXPECT_EQ(r.error, 0);
    std::fseek(r.file, 0, SEEK_SET);
    r.file_left = 10;  // more than the file holds
    got.clear();
    while (const void *p = Dbg_AgentReader(&r, &n)) got.append(static_cast<const char *>(p), n);
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(r.error, ErrMess_FileTooShort);
    std::fclose(r.file);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zeltest
