// The program RUK end to end: started offscreen with a fresh profile
// folder, it binds the first driver of vendor.inf (zelulate.so), ends on
// SIGTERM with status 0, and leaves the profile with the defaults and the
// standard windows' placements; on each driver, a SIGTERM while a command
// file's go runs a program that never ends stops the run and ends RUK
// with status 0, its profile saved and the log kept.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "dbg/tests/linker.h"
#include "razprobe.h"
#include "ruk/tests/points_program.h"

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

// RUK as a child with its profile folder under config and the drivers'
// folder on its PATH (where the gateway finds its cores).
pid_t SpawnRuk(const fs::path &config, std::vector<std::string> words) {
    std::vector<std::string> env_strings = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.string()};
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) == 0 || std::strncmp(*e, "QT_QPA_PLATFORM=", 16) == 0) continue;
        if (std::strncmp(*e, "PATH=", 5) == 0) env_strings.push_back(std::string("PATH=") + ZEL_BIN_DIR + ":" + (*e + 5));
        else env_strings.push_back(*e);
    }
    std::vector<char *> envp;
    for (std::string &s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    words.insert(words.begin(), ZEL_BIN_DIR "/RUK");
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// Clock ticks of processor time the process has used.
long CpuTicks(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    std::istringstream fields(stat.substr(at + 2));
    std::string f;
    long utime = -1;
    for (int i = 3; i <= 14 && fields >> f; ++i)
        if (i == 14) utime = std::stol(f);
    return utime;
}

struct RunDriver {
    const char *name;
    int connection;  // its place in vendor.inf
};

class RukProgramRun : public ::testing::TestWithParam<RunDriver> {};

TEST_P(RukProgramRun, SigtermWhileAScriptsGoRunsEndsRukWithItsProfileAndLog) {
    zeltest::Linker linker;
    linker.SetUp();
    linker.write("main.s", zel::ruk::test::kPointsProgram);
    ASSERT_EQ(linker.run("zelasm", {"-g", "-li", "-nowarn", "main.s", "main.o"}).status, 0);
    ASSERT_EQ(linker.link({"-elf", "-o", "image", "main.o"}).status, 0);
    const fs::path dir = linker.dir, config = dir / "config", log = dir / "run.log", marker = dir / "running";
    fs::create_directories(config / "RUK");
    razprobe::Probe probe;
    ASSERT_TRUE(probe.start());
    // The driver chosen in the profile; the remote link's port and the
    // gateway's probe in the configuration file.
    std::ofstream(config / "RUK" / "Zel-Toolkit-Zel-2.00.ini")
        << "[Default\\Debugger Configuration]\nDisable Start Warning=1\nQEV Connection=" << GetParam().connection << "\n";
    std::ofstream(config / "RUK" / "ruktoolconf-Default.cnf")
        << "REMOTEPORT=/dev/null\nRazevoz_EmulatedCore=Jacana\nETHERNETTARGET=127.0.0.1:" << probe.port() << "\n";
    std::ofstream(dir / "run.cmd") << "log " << log.string() << "\nload " << (dir / "image").string()
                                   << "\nprint 12345\nputfile " << marker.string() << " 0x8000,+4\ngo\n";
    const pid_t pid = SpawnRuk(config, {"-nologo", "-script", (dir / "run.cmd").string()});
    ASSERT_GT(pid, 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};
    // Running once the marker is there and the probe was told to run, or
    // the simulator has had its share of a core.
    long from = -1;
    for (int i = 0; i < 1500; ++i) {
        if (from < 0 && fs::exists(marker)) from = CpuTicks(pid);
        if (from >= 0 && (GetParam().connection == 2 ? probe.command_log().find("\nr\n") != std::string::npos
                                                     : CpuTicks(pid) - from >= 10))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(from, 0) << "the script did not reach its go";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    reaper.pid = 0;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string ini = ReadFile(config / "RUK" / "Zel-Toolkit-Zel-2.00.ini");
    EXPECT_EQ(Value(ini, "Default\\Debugger Configuration", "QEV Connection"), std::to_string(GetParam().connection));
    EXPECT_FALSE(Value(ini, "Default\\Window Settings", "Main").empty()) << ini;
    // The log holds what the script wrote before the run and the run's stop.
    const std::string written = ReadFile(log);
    EXPECT_NE(written.find("12345"), std::string::npos) << written;
    EXPECT_NE(written.find("Interrupted"), std::string::npos) << written;
    linker.TearDown();
}

INSTANTIATE_TEST_SUITE_P(Drivers, RukProgramRun,
                         ::testing::Values(RunDriver{"zelulate", 0}, RunDriver{"farlink", 1}, RunDriver{"gateway", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
