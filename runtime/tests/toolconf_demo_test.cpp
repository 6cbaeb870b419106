// Runs the real toolconf-demo on the bundled sample configuration.
#include "toolconf.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

using namespace zel;
namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and appends what it prints to output, reading to the end
// before pclose collects the status. Returns the exit code, or -1 when the command cannot be
// started or does not exit normally. Standard error is caught only if the command redirects it,
// hence the 2>&1 in the calls below.
int run(const std::string &command, std::string &output) {
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ToolconfDemo, ReadsShowsChangesAndWritesTheSample) {
    // The process id keeps the output files of parallel runs apart.
    fs::path out = fs::temp_directory_path() / ("toolconf_demo_test." + std::to_string(getpid()) + ".cfg");
    std::string sample = std::string(ZEL_SOURCE_DIR) + "/examples/sample.cfg";
    std::string output;
    ASSERT_EQ(run(std::string(ZEL_BIN_DIR) + "/toolconf-demo " + sample + " " + out.string() + " 2>&1", output), 0)
        << output;
    EXPECT_NE(output.find("PROCESSOR = ZEL32\n"), std::string::npos) << output;
    EXPECT_NE(output.find("GATEWAY:ETHERNETTARGET = razevoz-lab-3\n"), std::string::npos) << output;
    EXPECT_NE(output.find("GATEWAY:BYTESEX = BIG\n"), std::string::npos) << output;
    EXPECT_NE(output.find("HEARTBEAT = off\n"), std::string::npos) << output;
    EXPECT_NE(output.find("SERIALLINESPEED = 38400\n"), std::string::npos) << output;
    EXPECT_NE(output.find("MEMORYSIZE = 2097152 bytes\n"), std::string::npos) << output;

    // The written file reads back with the change and everything else kept.
    toolconf_table *original = toolconf_new(-1), *written = toolconf_new(-1);
    ASSERT_TRUE(toolconf_read_file(original, sample.c_str()));
    ASSERT_TRUE(toolconf_read_file(written, out.c_str()));
    // The printed text above shows HEARTBEAT as off; the written file must carry the new value
    // instead.
    EXPECT_STREQ(toolconf_lookup(written, "HEARTBEAT"), "TRUE");
    // The expected values are read from the sample itself, so these names need no literals here.
    for (const char *name : {"PROCESSOR", "DRIVER", "MEMORYSIZE", "SERIALLINESPEED", "BYTESEX", "FPE"})
        EXPECT_STREQ(toolconf_lookup(written, name), toolconf_lookup(original, name)) << name;
    EXPECT_STREQ(toolconf_lookup(toolconf_subtable(written, "GATEWAY"), "RAZEVOZ_EMULATEDCORE"), "ZEL32");
    toolconf_free(original);
    toolconf_free(written);
    // Removing the file also prepares the last check, which must find that the failed run created
    // no output.
    fs::remove(out);

    // run() appends, so the text of the first run has to go before the error message is looked
    // for.
    output.clear();
    EXPECT_EQ(run(std::string(ZEL_BIN_DIR) + "/toolconf-demo /nonexistent.cfg " + out.string() + " 2>&1", output), 2);
    EXPECT_NE(output.find("cannot read configuration file /nonexistent.cfg"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out));
}
