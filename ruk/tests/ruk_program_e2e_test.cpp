// The program RUK end to end: started offscreen with a fresh profile
// folder, it binds the first driver of vendor.inf (zelulate.so), ends on
// SIGTERM with status 0, and leaves the profile with the defaults and the
// standard windows' placements.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The value of name in section, "" when absent.
std::string Value(const std::string &ini, const std::string &section, const std::string &name) {
    size_t s = ini.find("[" + section + "]\n");
    if (s == std::string::npos) return "";
    size_t end = ini.find("\n[", s + 1);
    size_t at = ini.find("\n" + name + "=", s);
    if (at == std::string::npos || at > end) return "";
    at += name.size() + 2;
    return ini.substr(at, ini.find('\n', at) - at);
}

TEST(RukProgram, StartsOnTheSimulatorAndEndsOnSigterm) {
    fs::path config = fs::path(::testing::TempDir()) / ("ruk_e2e_" + std::to_string(::getpid()));
    fs::remove_all(config);
    fs::create_directories(config);
    std::vector<std::string> env_strings = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.string()};
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env_strings.push_back(*e);
    std::vector<char *> envp;
    for (std::string &s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = ZEL_BIN_DIR "/RUK", nologo = "-nologo";
    char *argv[] = {program.data(), nologo.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // Running once the simulator is mapped into the process.
    bool bound = false;
    for (int i = 0; i < 3000 && !bound; ++i) {
        bound = ReadFile("/proc/" + std::to_string(pid) + "/maps").find("/zelulate.so") != std::string::npos;
        if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(bound);
    // The standard windows exist before the driver binds: a request to end
    // from here on saves their placements, whatever the connection does.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    fs::path folder = config / "RUK";
    std::string ini;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().extension() == ".ini") ini = ReadFile(e.path());
    ASSERT_FALSE(ini.empty());
    const std::string s = "Default\\";
    EXPECT_EQ(Value(ini, s + "Debugger Configuration", "Disable Splash Screen"), "1");
    EXPECT_EQ(Value(ini, s + "Debugger Configuration", "Flags"), "2");
    EXPECT_EQ(Value(ini, s + "Debugger Configuration", "Tab Length"), "8");
    EXPECT_EQ(Value(ini, s + "QEV 1.50 Connections", "Connection0"), "zelulate.so");
    // The standard windows' placements: shown ones normal, the log hidden,
    // none of them empty.
    for (const char *w : {"Main", "Command", "Console", "Execute", "QEVLog"}) {
        std::string v = Value(ini, s + "Window Settings", w);
        SCOPED_TRACE(w);
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.find("(0,0,0,0)"), std::string::npos) << v;
    }
    EXPECT_NE(Value(ini, s + "Window Settings", "Command").find("NORM"), std::string::npos);
    EXPECT_NE(Value(ini, s + "Window Settings", "QEVLog").find("HIDE"), std::string::npos);
    fs::remove_all(config);
}

}  // namespace
