// The file watcher on real directories through inotify.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "project/kiv_file.h"
#include "project/kiv_project.h"
#include "projman/core/file_watcher.h"

namespace zel::tav::test {
namespace {

// Runs the file watcher on a temporary directory of its own, changing files there and counting
// callbacks per owner. A test adds watches, writes files, then calls WaitAndDispatch, which
// delivers the changes on the calling thread, so the counts can be checked right after it. The
// addresses of the two ints serve as owners; their values do not matter.
class FileWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char dir[] = "/tmp/tav_watchXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
        std::filesystem::create_directories(root + "/sub");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void Write(const std::string &name) { std::ofstream(root + "/" + name) << "x\n"; }
    // Each owner counts its calls.
    FileWatchCallback Counter() {
        // Fits watches on files directly in root: for a file in a subdirectory the key would
        // differ and the check would fail.
        return [this](std::string key, void *owner) {
            EXPECT_EQ(key, root);
            ++calls[owner];
        };
    }
    std::string root;
    std::map<void *, int> calls;
    // Declared after calls, which the callbacks write to, so that it is destroyed first.
    CFileWatcher watcher;
    int a = 0, b = 0;
};

TEST_F(FileWatcherTest, SpellingsOfOneFolderShareAKey) {
    std::string key = CFileWatcher::DirectoryKey(root + "/x.kiv");
    EXPECT_EQ(key, root);
    for (const std::string &p : {root + "/./x.kiv", root + "/sub/../x.kiv", root + "//x.kiv"})
        EXPECT_EQ(CFileWatcher::DirectoryKey(p), key) << p;
    // Keys keep their case, since /SUB and /sub are two folders on Linux.
    EXPECT_NE(CFileWatcher::DirectoryKey(root + "/SUB/x"), CFileWatcher::DirectoryKey(root + "/sub/x"));
}

TEST_F(FileWatcherTest, OwnersOfADirectoryShareOneWatchAndHearItsChanges) {
    watcher.WaitAndDispatch();  // nothing watched: returns at once
    watcher.AddWatch(Counter(), root + "/a.kiv", &a);
    watcher.AddWatch(Counter(), root + "/b.s", &b);
    watcher.AddWatch(Counter(), root + "/a.kiv", &a);  // counted once
    EXPECT_EQ(watcher.directory_count(), 1u);
    EXPECT_TRUE(watcher.IsWatched(root));
    watcher.WaitAndDispatch();
    EXPECT_TRUE(calls.empty()) << "no change yet";

    // Creating the file and writing to it are separate steps on disk, yet one pass must call an
    // owner once.
    Write("a.kiv");
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 1);
    EXPECT_EQ(calls[&b], 1);

    // A change in a subdirectory is not reported.
    Write("sub/inner.txt");
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 1);

    // Closing one owner keeps the watch; closing both ends it.
    watcher.RemoveWatch(root + "/b.s", &b);
    EXPECT_TRUE(watcher.IsWatched(root));
    Write("c.txt");
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 2);
    EXPECT_EQ(calls[&b], 1);
    watcher.RemoveWatch(root + "/a.kiv", &a);
    EXPECT_EQ(watcher.directory_count(), 0u);
    Write("d.txt");
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 2);
}

// The watch sits on the directory, so a file put in place by a rename is noticed although the old
// file was never written to.
TEST_F(FileWatcherTest, TheEnginesSaveByRenameIsSeen) {
    std::string path = root + "/p.kiv";
    kiv_project *p = kiv_new_project(path.c_str());
    // The first save comes before the watch, so the one call expected below belongs to the second
    // save.
    ASSERT_EQ(kiv_save(p, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
    watcher.AddWatch(Counter(), path, &a);
    kiv_set_title(p, "Changed");
    ASSERT_EQ(kiv_save(p, path.c_str(), KIV_SAVE_FULL, nullptr), 0);
    kiv_free(p);
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 1);
    watcher.RemoveWatch(path, &a);
}

TEST_F(FileWatcherTest, ACallbackMayRemoveItselfAndOthers) {
    // a removes itself and b; b is never called, the record goes.
    watcher.AddWatch(
        [&](std::string, void *owner) {
            ++calls[owner];
            // The function goes on using its captures after removing itself, so the watcher has to
            // keep it alive until it returns.
            watcher.RemoveWatch(root + "/a", &a);
            watcher.RemoveWatch(root + "/b", &b);
            watcher.AddWatch(Counter(), root + "/a2", &a);  // a new owner in the same pass
        },
        root + "/a", &a);
    watcher.AddWatch(Counter(), root + "/b", &b);
    // Had b come first, it would have been called before a could remove it, and its count of 0
    // would prove nothing.
    ASSERT_LT(static_cast<void *>(&a), static_cast<void *>(&b)) << "a is called first";
    Write("x");
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 1);
    EXPECT_EQ(calls[&b], 0);
    EXPECT_TRUE(watcher.IsWatched(root));
    // The first pass left a at 1, so the watch added during it was not called then; this one takes
    // a to 2.
    Write("y");
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 2) << "a's second callback";
}

TEST_F(FileWatcherTest, AMissingOrRemovedDirectoryKeepsItsRecordWithoutAWatch) {
    watcher.AddWatch(Counter(), root + "/nowhere/x", &a);
    EXPECT_EQ(watcher.directory_count(), 1u);
    EXPECT_FALSE(watcher.IsWatched(root + "/nowhere"));
    watcher.WaitAndDispatch();
    EXPECT_EQ(calls[&a], 0);

    // Counter would not do here, because the key is root/sub and not root.
    watcher.AddWatch([&](std::string, void *owner) { ++calls[owner]; }, root + "/sub/y", &b);
    ASSERT_TRUE(watcher.IsWatched(root + "/sub"));
    std::filesystem::remove_all(root + "/sub");
    watcher.WaitAndDispatch();
    EXPECT_FALSE(watcher.IsWatched(root + "/sub"));
    // Both records remain, for nowhere and for sub, until their owners are removed.
    EXPECT_EQ(watcher.directory_count(), 2u);
    watcher.RemoveWatch(root + "/sub/y", &b);
    watcher.RemoveWatch(root + "/nowhere/x", &a);
    EXPECT_EQ(watcher.directory_count(), 0u);
    watcher.WaitAndDispatch();
}

}  // namespace
}  // namespace zel::tav::test
