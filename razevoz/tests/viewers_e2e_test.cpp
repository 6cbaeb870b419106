// gateway.so's WinQEV_Initialise, each case in a process of its own: the
// viewer list is read from the INI file at first use, and the enabled
// viewers start with the host argument and the gateway's module handle.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "cmake/test_files.h"
#include "platform/dynlib.h"
#include "standins/chanview/chanview.h"

namespace {

using InitialiseFn = int32_t (*)(void *, uintptr_t);

struct Viewers : ::testing::Test {
    std::filesystem::path home;
    void SetUp() override {
        char dir[] = "/tmp/gwview.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        setenv("XDG_CONFIG_HOME", dir, 1);
        setenv("PATH", (std::string(ZEL_BIN_DIR) + ":" + getenv("PATH")).c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    void write_ini(const std::string &text) { zel_test::write_text(home / "gateway" / "gateway.ini", text); }
    void *gateway() { return zel::dl_load(ZEL_BIN_DIR "/gateway.so"); }
    static bool mapped(const char *name) {
        return zel_test::read_text("/proc/self/maps").find(name) != std::string::npos;
    }
};

TEST_F(Viewers, EnabledViewersStartWithTheHostArgumentAndTheGatewayHandle) {
    write_ini("[Channel Viewers]\nViewers Enabled=1\nMQuillCV.dll=0\ntestviewer.dll=1\n");
    void *gw = gateway();
    ASSERT_NE(gw, nullptr);
    int host_window = 0;
    EXPECT_EQ(reinterpret_cast<InitialiseFn>(zel::dl_symbol(gw, "WinQEV_Initialise"))(&host_window, 7), 1);
    void *viewer = zel::dl_load("testviewer.so");
    auto calls = reinterpret_cast<chanview_calls_fn>(zel::dl_symbol(viewer, "chanview_calls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls()->init_calls, 1);
    EXPECT_EQ(calls()->host_arg, &host_window);
    EXPECT_EQ(calls()->module, gw);
    EXPECT_EQ(calls()->close_calls, 0);  // started viewers stay
    // Nothing failed, so no box was needed and no view loaded.
    EXPECT_FALSE(mapped("libQt"));
}

TEST_F(Viewers, WithTheSwitchOffNothingIsLoaded) {
    write_ini("[Channel Viewers]\nViewers Enabled=0\ntestviewer.so=1\n");
    int host_window = 0;
    EXPECT_EQ(reinterpret_cast<InitialiseFn>(zel::dl_symbol(gateway(), "WinQEV_Initialise"))(&host_window, 0), 1);
    EXPECT_FALSE(mapped("testviewer.so"));
    EXPECT_FALSE(mapped("libQt"));
}

}  // namespace
