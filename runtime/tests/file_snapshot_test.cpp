// A file snapshot holds the file's bytes as read, whatever later happens to
// the file, holds nothing for an empty file or one it cannot read whole, and
// moves its bytes with it.
#include "toolfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cmake/test_files.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a directory of its own and removes it afterwards. mkdtemp writes the chosen name
// over the X characters, so the template must be a writable array.
struct FileSnapshot : ::testing::Test {
    fs::path dir;
    FileSnapshot() {
        char tmpl[] = "/tmp/file_snapshot_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~FileSnapshot() override { fs::remove_all(dir); }
    // The caller owns the returned descriptor and closes it; a negative value means the open
    // failed.
    int open_with(const std::string &name, const std::string &text) {
        zel_test::write_text(dir / name, text);
        return open((dir / name).c_str(), O_RDONLY);
    }
};

TEST_F(FileSnapshot, ShowsTheBytesAndKeepsThemAfterTheFileIsClosed) {
    // The explicit length 19 keeps the embedded NUL and what follows it; without it the first
    // string would end after 14 characters.
    const std::string text = std::string("line one\r\nline\0two\n", 19) + std::string(70000, 'x');
    int fd = open_with("text.s", text);
    ASSERT_GE(fd, 0);
    zel::file_snapshot snapshot;
    ASSERT_TRUE(snapshot.read(fd, text.size()));
    close(fd);
    ASSERT_EQ(snapshot.size(), text.size());
    EXPECT_EQ(std::string(snapshot.data(), snapshot.size()), text);
}

TEST_F(FileSnapshot, KeepsTheBytesReadWhenTheFileIsCutShortOrRewritten) {
    const std::string text(3 * 65536, 'y');
    int fd = open_with("cut.s", text);
    ASSERT_GE(fd, 0);
    zel::file_snapshot snapshot;
    ASSERT_TRUE(snapshot.read(fd, text.size()));
    // Shortens the file by its path while the descriptor is still open, after the read has
    // finished.
    ASSERT_EQ(truncate((dir / "cut.s").c_str(), 10), 0);
    EXPECT_EQ(std::string(snapshot.data(), snapshot.size()), text);  // the file's own pages would fault here
    zel_test::write_text(dir / "cut.s", "zzzz");
    close(fd);
    EXPECT_EQ(std::string(snapshot.data(), snapshot.size()), text);
}

TEST_F(FileSnapshot, NothingForAFileShorterThanAsked) {
    int fd = open_with("short.s", "abc\n");
    ASSERT_GE(fd, 0);
    zel::file_snapshot snapshot;
    // Only 4 of the 10 bytes asked for exist, and the snapshot stays empty rather than keeping
    // those 4.
    EXPECT_FALSE(snapshot.read(fd, 10));
    EXPECT_EQ(snapshot.size(), 0u);
    close(fd);
}

TEST_F(FileSnapshot, NothingForAnEmptyFileOrOneThatCannotBeRead) {
    int fd = open_with("empty.s", "");
    ASSERT_GE(fd, 0);
    zel::file_snapshot snapshot;
    // A length of 0 counts as a failed read, so true from read means there are bytes to look at.
    EXPECT_FALSE(snapshot.read(fd, 0));
    EXPECT_EQ(snapshot.size(), 0u);
    EXPECT_EQ(snapshot.data(), nullptr);
    close(fd);
    EXPECT_FALSE(snapshot.read(fd, 10));  // closed
    EXPECT_EQ(snapshot.size(), 0u);
}

TEST_F(FileSnapshot, MovesAndResets) {
    int fd = open_with("a.s", "abc\n");
    ASSERT_GE(fd, 0);
    zel::file_snapshot first;
    ASSERT_TRUE(first.read(fd, 4));
    close(fd);
    // The source gives up its bytes when moved from, so two snapshots do not both hold them; the
    // assignment below follows the same rule.
    zel::file_snapshot second(std::move(first));
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(std::string(second.data(), second.size()), "abc\n");
    zel::file_snapshot third;
    third = std::move(second);
    EXPECT_EQ(second.data(), nullptr);
    EXPECT_EQ(std::string(third.data(), third.size()), "abc\n");
    third.reset();
    EXPECT_EQ(third.size(), 0u);
    EXPECT_EQ(third.data(), nullptr);
}

}  // namespace
