#include "platform/file_presence.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FilePresence : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        char dir[] = "/tmp/presence_testXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
    }
    void TearDown() override {
        for (const char *d : {"/locked", "/big/locked"})
            if (fs::exists(root + d)) chmod((root + d).c_str(), 0755);
        fs::remove_all(root);
    }
    void touch(const std::string &path) { std::ofstream(root + "/" + path) << "x"; }

    // Every answer is stat's; `expected` says what that is for an ordinary user.
    void check(const std::vector<std::pair<std::string, bool>> &cases) {
        std::vector<std::string> paths;
        for (const auto &c : cases) paths.push_back(c.first.empty() || c.first[0] != '/' ? c.first : root + c.first);
        const std::vector<bool> got = zel::paths_exist(paths);
        ASSERT_EQ(got.size(), paths.size());
        const bool privileged = geteuid() == 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            struct stat st;
            EXPECT_EQ(got[i], stat(paths[i].c_str(), &st) == 0) << paths[i];
            if (!privileged) {
                EXPECT_EQ(got[i], cases[i].second) << paths[i];
            }
        }
    }
};

// A few names of a directory: one look-up each.
TEST_F(FilePresence, FewNamesAnswerAsStat) {
    touch("a.s");
    touch("b*?.s");
    fs::create_directory(root + "/sub");
    fs::create_symlink(root + "/a.s", root + "/link");
    fs::create_symlink(root + "/none", root + "/dangling");
    fs::create_directory(root + "/locked");
    touch("locked/in.s");
    chmod((root + "/locked").c_str(), 0644);
    check({{"/a.s", true},
           {"/b*?.s", true},
           {"/b.s", false},
           {"/sub", true},
           {"/sub/", true},
           {"/sub/.", true},
           {"/sub/..", true},
           {"/link", true},
           {"/dangling", false},
           {"/a.s/x", false},
           {"/none/x", false},
           {"/locked/in.s", false},
           {"", false},
           {"relative-none.s", false}});
}

// Many names of one directory: the directory is read once; links,
// unsearchable directories and directories far larger than the names asked
// for still answer as stat does.
TEST_F(FilePresence, ManyNamesAnswerAsStat) {
    fs::create_directory(root + "/big");
    std::vector<std::pair<std::string, bool>> cases;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "f" + std::to_string(i) + ".s";
        if (i % 3) touch("big/" + name);
        cases.push_back({"/big/" + name, i % 3 != 0});
    }
    fs::create_symlink(root + "/big/f1.s", root + "/big/link");
    fs::create_symlink(root + "/big/f0.s", root + "/big/dangling");
    fs::create_directory(root + "/big/dir");
    cases.push_back({"/big/link", true});
    cases.push_back({"/big/dangling", false});
    cases.push_back({"/big/dir", true});
    check(cases);

    // Readable but not searchable: stat finds nothing there.
    fs::create_directory(root + "/big/locked");
    std::vector<std::pair<std::string, bool>> locked;
    for (int i = 0; i < 70; ++i) {
        touch("big/locked/g" + std::to_string(i));
        locked.push_back({"/big/locked/g" + std::to_string(i), false});
    }
    chmod((root + "/big/locked").c_str(), 0644);
    check(locked);
    chmod((root + "/big/locked").c_str(), 0755);

    // Far more entries than names: the rest is looked up name by name.
    for (int i = 0; i < 1200; ++i) touch("big/z" + std::to_string(i));
    std::vector<std::pair<std::string, bool>> few;
    for (int i = 0; i < 64; ++i)
        few.push_back({"/big/z" + std::to_string(i * 19) + (i % 2 ? "" : ".gone"), i % 2 != 0});
    check(few);
}

}  // namespace
