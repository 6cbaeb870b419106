// The host's disk: a file's time read through a kept folder is the time of
// its whole path, for files that are there, missing or unreadable alike,
// and a folder let go is looked up anew.
#include "kiv_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kiv_project.h"

namespace {

// Works on the real file system in a temporary folder of its own. The disk comes from
// kiv_real_disk() and is not freed here, so each test has to leave it with folders let go.
struct HostDisk : ::testing::Test {
    std::string dir;
    kiv_disk *disk = kiv_real_disk();

    HostDisk() {
        // mkdtemp writes the final name into this array, so it cannot be a literal. If it fails,
        // dir stays empty, which each test checks first.
        char name[] = "/tmp/kiv-disk-XXXXXX";
        if (mkdtemp(name)) dir = name;
    }
    ~HostDisk() override {
        // Also covers a test that an ASSERT ended while folders were kept.
        disk->keep_folders(false);
        std::error_code ec;
        // With an error_code, remove_all reports failure without throwing, which matters in a
        // destructor.
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string at(const std::string &name) const { return dir + "/" + name; }
    void make(const std::string &name, time_t time) const {
        FILE *f = std::fopen(at(name).c_str(), "wb");
        ASSERT_TRUE(f && std::fclose(f) == 0) << name;
        // Access time first, then modification time. They are set only after the file is closed,
        // so writing cannot change them again.
        struct timeval tv[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(utimes(at(name).c_str(), tv), 0);
    }
    uint32_t time_of(const std::string &path) const { return disk->file_time(path.c_str()); }
};

TEST_F(HostDisk, KeptFoldersGiveTheTimesOfTheWholePaths) {
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
    make("a", 1000);
    make("sub/b", 2000);
    struct stat sub;
    // Read after sub/b was made, because creating a file changes the time of its folder.
    ASSERT_EQ(stat(at("sub").c_str(), &sub), 0);
    std::string too_long = dir + "/" + std::string(PATH_MAX, 'x');
    // The same answers are expected in both modes, so keeping folders may change the cost but not
    // the result.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        disk->keep_folders(keep);
        EXPECT_EQ(time_of(at("a")), 1000u);
        EXPECT_EQ(time_of(at("sub/b")), 2000u);
        EXPECT_EQ(time_of(at("sub/../a")), 1000u);
        EXPECT_EQ(time_of(at("sub/")), uint32_t(sub.st_mtime));
        EXPECT_EQ(time_of(at("missing")), KIV_NEVER);
        EXPECT_EQ(time_of(at("no/such/folder")), KIV_NEVER);
        EXPECT_EQ(time_of(at("a/b")), KIV_NEVER) << "a file taken for a folder";
        EXPECT_EQ(time_of(too_long), 0u) << "a path too long cannot be read";
        // Cut to PATH_MAX - 3 characters plus "/b", the path fits the limit, but the single name
        // inside it is still far too long. Unreadable gives 0, unlike KIV_NEVER for missing.
        EXPECT_EQ(time_of(too_long.substr(0, PATH_MAX - 3) + "/b"), 0u);
    }
    disk->keep_folders(false);

    // A folder replaced while let go is the new folder.
    disk->keep_folders(true);
    // Makes the disk open and keep sub, so that a folder wrongly held past the release would
    // answer 2000 below, from the renamed one.
    EXPECT_EQ(time_of(at("sub/b")), 2000u);
    disk->keep_folders(false);
    std::filesystem::rename(at("sub"), at("old"));
    ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
    make("sub/b", 3000);
    disk->keep_folders(true);
    EXPECT_EQ(time_of(at("sub/b")), 3000u);
    disk->keep_folders(false);
}

TEST_F(HostDisk, APathOverTheSystemsLimitCannotBeReadEvenWhenItsFolderCan) {
    ASSERT_FALSE(dir.empty());
    // Folders nested below the limit, and a file in them whose whole path is over it.
    std::string path = dir;
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Built level by level from an open folder, since the last file cannot be reached by its path.
    // Names of at most 250 characters stay within the usual limit of 255. With a PATH_MAX of 4096,
    // the folder path ends at 4046 or 4047, and the leaf adds 201.
    while (path.size() < PATH_MAX - 50) {
        const std::string step(std::min<size_t>(250, PATH_MAX - 50 - path.size()), 'd');
        ASSERT_EQ(mkdirat(fd, step.c_str(), 0755), 0);
        int next = openat(fd, step.c_str(), O_PATH | O_DIRECTORY);
        close(fd);
        // The parent is closed only after the child has been opened from it.
        ASSERT_GE(fd = next, 0);
        path += "/" + step;
    }
    const std::string leaf(200, 'f');
    int file = openat(fd, leaf.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    close(file);
    path += "/" + leaf;
    EXPECT_GE(path.size(), size_t(PATH_MAX));
    for (bool keep : {false, true}) {
        disk->keep_folders(keep);
        // A kept folder could open the leaf by its short name, so this makes sure that it gives
        // the same answer as the whole path.
        EXPECT_EQ(time_of(path), 0u) << (keep ? "kept" : "not kept");
    }
    // What is left is short enough to be removed by its paths.
    unlinkat(fd, leaf.c_str(), 0);
    close(fd);
}

TEST_F(HostDisk, ManyFoldersAreKeptInTurn) {
    ASSERT_FALSE(dir.empty());
    disk->keep_folders(true);
    // The second round returns to d0 after 199 other folders were used, so a folder given up in
    // between must be opened again correctly. Each file has its own time, which exposes a mix-up
    // of folders.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 200; ++i) {
            std::string folder = "d" + std::to_string(i);
            if (round == 0) {
                ASSERT_EQ(mkdir(at(folder).c_str(), 0755), 0);
                make(folder + "/f", 100 + i);
            }
            EXPECT_EQ(time_of(at(folder + "/f")), uint32_t(100 + i)) << folder;
        }
    disk->keep_folders(false);
}

}  // namespace
