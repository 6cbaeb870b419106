// The fake target with one Zel and one Ossia module, started, and a small
// ELF image for the sessions that load one.
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "dbg/tests/image_writer.h"
#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {

class OssiaFixture : public ToolboxFixture {
  protected:
    static constexpr QEVHandle kZel = 0x11, kOssia = 0x22;
    ProcessorState *osa = nullptr;

    void configure() override {
        fake.add_module("ZEL", "", kZel);
        fake.add_ossia("", kOssia);
        fake.ossia_banks[0] = {0x12345678, 0xA9800041, 0x40};
    }
    void SetUp() override {
        ToolboxFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        osa = Dbg_ProcessorForHandle(state, kOssia);
        ASSERT_NE(osa, state);
    }

    // 16 zero bytes at 0x8000.
    std::string image_path() {
        ImageWriter w;
        w.segments.push_back({0x8000, std::vector<uint8_t>(16, 0)});
        const std::vector<uint8_t> bytes = w.elf();
        const std::string path = ::testing::TempDir() + "ossia_fixture_image.elf";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        return path;
    }
};

}  // namespace zeltest
