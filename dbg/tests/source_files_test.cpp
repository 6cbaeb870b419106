// Source files on disk: finding them, long lines, the page cache and its
// eviction order, files changed under the index, close-files mode and the
// search paths with their listeners.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "dbg/image/images.h"
#include "dbg/image/source_files.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;

constexpr int32_t ImageTime = 1500000000;
// Sources are dated 1000 seconds before the image by default, so opening one gives 0 and not the
// newer-than-image warning.
constexpr int32_t OlderTime = ImageTime - 1000;

int open_descriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n - 1;  // the directory's own
}

void set_time(const fs::path &path, int32_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each test works in its own temporary directory, with an image named prog.elf in it. SetUp does
// not create that file, so the image's time is set by hand.
class SourceFiles : public ToolboxFixture {
  protected:
    fs::path dir;
    ImageRecord *image = nullptr;

    void SetUp() override {
        ToolboxFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char name[] = "/tmp/zeldbg_src_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        image = Dbg_CreateImage(state, (dir / "prog.elf").c_str());
        ASSERT_NE(image, nullptr);
        image->file_time = ImageTime;
    }
    void TearDown() override {
        // The toolbox goes down first, so that it is done with its source files before their
        // directory is removed.
        ToolboxFixture::TearDown();
        fs::remove_all(dir);
    }

    fs::path write(const std::string &name, const std::string &text, int32_t time = OlderTime) {
        const fs::path path = dir / name;
        zel_test::write_text(path, text);
        // The time is set after the text, because writing would move it to the present.
        set_time(path, time);
        return path;
    }

    SourceFileInfo open(const std::string &name, int expect = 0) {
        const std::string path = (dir / name).string();
        // The request only points at the path, so the string must live until the call returns.
        SourceFileRequest request{image, path.c_str()};
        SourceFileInfo info{};
        EXPECT_EQ(Dbg_OpenSourceFile(state, &request, &info), expect) << name;
        return info;
    }

    std::string line(SourceFile *file, uint32_t n, int expect = 0) {
        char buffer[4096];
        SourceLineRecord record{buffer, sizeof buffer, 0};
        EXPECT_EQ(Dbg_ReadSourceLine(state, file, n, &record), expect) << "line " << n;
        // Built from the returned length and not up to a zero byte, so binary lines come back
        // whole.
        return std::string(buffer, record.length);
    }

    std::vector<std::string> lines(SourceFile *file, uint32_t count) {
        std::vector<std::string> out;
        for (uint32_t n = 1; n <= count; n++) out.push_back(line(file, n));
        return out;
    }
};

// The physical lines of a text as the index cuts them.
std::vector<std::string> cut(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        // The newline belongs to its line, and a last line without one ends with the text. Text
        // that ends in a newline gives no empty extra line.
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        // An overlong line is cut and the rest starts a new one: 5000 letters and a newline are
        // 5001 bytes, cut as 2047, 2047 and 907.
        if (end - at > SourceLineMax) end = at + SourceLineMax;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The parameter is the cache limit in bytes. With 0 no pages are kept, so the same tests also run
// on lines read from the file. The limit is set before a test opens a source.
class CachedOrNot : public SourceFiles, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void SetUp() override {
        SourceFiles::SetUp();
        Dbg_SetSourceCache(state, GetParam(), 0);
    }
};

TEST_P(CachedOrNot, LongLinesCountAsSeveralAndBinaryBytesStay) {
    // The explicit length 6 keeps the zero byte in the string; without it that piece would end
    // after the a.
    const std::string text = "first\r\n" + std::string(5000, 'x') + "\n" + std::string("a\0b\x80\xff\n", 6) + "last";
    write("long.c", text);
    SourceFileInfo info = open("long.c");
    ASSERT_NE(info.handle, nullptr);
    EXPECT_EQ(info.line_count, 6u);
    const std::vector<uint32_t> lengths = {7, 2047, 2047, 907, 6, 4};
    for (uint32_t n = 1; n <= 6; n++) {
        uint32_t length = 0;
        EXPECT_EQ(Dbg_SourceLineLength(state, info.handle, n, &length), 0);
        EXPECT_EQ(length, lengths[n - 1]) << n;
    }
    EXPECT_EQ(lines(info.handle, 6), cut(text));
    EXPECT_EQ(line(info.handle, 1), "first\r\n") << "the line end stays in the line";
    EXPECT_EQ(line(info.handle, 4), std::string(906, 'x') + "\n");

    uint32_t length = 0;
    EXPECT_EQ(Dbg_SourceLineLength(state, info.handle, 0, &length), ErrMess_FileLineNotFound);
    EXPECT_EQ(Dbg_SourceLineLength(state, info.handle, 7, &length), ErrMess_FileLineNotFound);
    line(info.handle, 0, ErrMess_FileLineNotFound);
    line(info.handle, 7, ErrMess_FileLineNotFound);

    // A small buffer takes size - 1 bytes and the terminator.
    char small[4];
    SourceLineRecord record{small, sizeof small, 0};
    EXPECT_EQ(Dbg_ReadSourceLine(state, info.handle, 1, &record), 0);
    EXPECT_EQ(record.length, 3u);
    EXPECT_STREQ(small, "fir");
}

TEST_P(CachedOrNot, LinesAcrossPageBoundariesReadWhole) {
    std::string text;
    for (int i = 0; text.size() < 5 * SourcePageSize; i++) text += std::to_string(i) + std::string(i % 97, '-') + "\n";
    write("pages.c", text);
    SourceFileInfo info = open("pages.c");
    const std::vector<std::string> expected = cut(text);
    ASSERT_EQ(info.line_count, expected.size());
    // Pages are held exactly when the limit is not 0; 64 pages leave ample room for a file of
    // little more than five.
    EXPECT_EQ(info.handle->pages.empty(), GetParam() == 0);
    EXPECT_EQ(lines(info.handle, info.line_count), expected);
}

INSTANTIATE_TEST_SUITE_P(Cache, CachedOrNot, ::testing::Values(0u, 64u * SourcePageSize));

TEST_F(SourceFiles, EvictionTakesThePagesOfTheLeastRecentlyUsedFirst) {
    // Each file has 4 + 5 * 901 = 4509 bytes and takes two pages, so a limit of three pages holds
    // only one of them.
    Dbg_SetSourceCache(state, 3 * SourcePageSize, 0);
    const std::string row = std::string(900, 'p') + "\n";
    for (const char *name : {"a.c", "b.c", "c.c", "d.c", "e.c", "f.c"})
        write(name, std::string(name) + "\n" + row + row + row + row + row);
    SourceFile *a = open("a.c").handle;  // two pages each
    ASSERT_EQ(a->pages.size(), 2u);
    SourceFile *b = open("b.c").handle;
    EXPECT_EQ(b->pages.size(), 2u);
    EXPECT_TRUE(a->pages.empty()) << "a and b do not fit together: a gave its pages back";

    Dbg_SetSourceCache(state, 6 * SourcePageSize, 0);
    // Opening again returns the known record and does not load its pages, even though the raised
    // limit has room for them.
    EXPECT_EQ(open("a.c").handle, a);
    EXPECT_TRUE(a->pages.empty()) << "kept without pages: read from its file";
    SourceFile *c = open("c.c").handle;
    SourceFile *d = open("d.c").handle;
    ASSERT_EQ(c->pages.size(), 2u);
    ASSERT_EQ(d->pages.size(), 2u);
    // b, c and d now fill the six pages. Pinning moves b to the recent end, so the order from the
    // oldest is c, d, b: e takes the pages of c, f those of d, and b keeps its own.
    EXPECT_EQ(Dbg_PinSourceFile(state, b), 0);  // b is now the most recent
    Dbg_UnpinSourceFile(state, b);
    SourceFile *e = open("e.c").handle;
    EXPECT_EQ(e->pages.size(), 2u);
    EXPECT_TRUE(c->pages.empty()) << "c held the oldest pages";
    EXPECT_EQ(d->pages.size(), 2u);
    SourceFile *f = open("f.c").handle;
    EXPECT_EQ(f->pages.size(), 2u);
    EXPECT_TRUE(d->pages.empty());
    EXPECT_EQ(b->pages.size(), 2u);
    // Every file still reads whole, from pages or from its file.
    for (SourceFile *x : {a, b, c, d, e, f}) EXPECT_TRUE(line(x, 6) == row) << x->name;

    // Larger than the whole limit: every page is given back, the file is read uncached.
    std::string big;
    for (int i = 0; i < 4000; i++) big += "line " + std::to_string(i) + "\n";
    write("big.c", big);
    SourceFile *g = open("big.c").handle;
    EXPECT_TRUE(g->pages.empty());
    for (SourceFile *x : {a, b, c, d, e, f}) EXPECT_TRUE(x->pages.empty()) << x->name;
    EXPECT_EQ(line(g, 4000), "line 3999\n");
    // The free list gives the pages out again.
    write("small.c", "s\n");
    EXPECT_EQ(open("small.c").handle->pages.size(), 1u);
}

TEST_F(SourceFiles, NewerThanTheImageIsAWarningWithAValidHandle) {
    write("new.c", "one\ntwo\n", ImageTime + 60);
    write("old.c", "one\n", ImageTime - 60);
    SourceFileInfo info = open("new.c", ErrMess_FileNewerThanImage);
    ASSERT_NE(info.handle, nullptr);
    EXPECT_EQ(info.line_count, 2u);
    EXPECT_EQ(line(info.handle, 2), "two\n");
    open("old.c");
    open("missing.c", ErrMess_FileNotFound);
    // An image read from no file has no time to be older than.
    image->file_time = -1;
    write("other.c", "x\n", ImageTime + 60);
    open("other.c");
}

TEST_F(SourceFiles, AFileChangedUnderItsIndexIsIndexedAgain) {
    const fs::path path = write("moving.c", "a\nb\n");
    SourceFileInfo info = open("moving.c");
    EXPECT_EQ(info.line_count, 2u);
    Dbg_SetSourceCache(state, 0, 1);  // close the file: the next read checks its time
    // The new time differs from the indexed one but still lies before the image's. The code from
    // the next read therefore reports the change since indexing, and it comes with a valid line.
    write("moving.c", "x\ny\nz\n", OlderTime + 5);
    EXPECT_EQ(line(info.handle, 3, ErrMess_FileNewerThanImage), "z\n");
    EXPECT_EQ(info.handle->line_count, 3u);

    // Shortened without a new time: the read fails rather than return a stale line.
    write("moving.c", "x\n", OlderTime + 5);
    // The time equals the indexed one, so the index still says three lines, and the loss shows
    // only when the line itself is read.
    line(info.handle, 3, ErrMess_FileNotFound);
    fs::remove(path);
    line(info.handle, 1, ErrMess_FileNotFound);

    // Opened again after a change: a new record; the handle still held stays usable.
    write("moving.c", "1\n2\n3\n4\n", OlderTime + 10);
    SourceFileInfo again = open("moving.c");
    EXPECT_EQ(again.line_count, 4u);
    EXPECT_NE(again.handle, info.handle);
    EXPECT_EQ(line(info.handle, 4, ErrMess_FileNewerThanImage), "4\n");
}

TEST_F(SourceFiles, CloseFilesModeLeavesNoDescriptorOpenUnlessPinned) {
    write("one.c", "1\n2\n3\n");
    write("two.c", "a\nb\n");
    const int before = open_descriptors();
    Dbg_SetSourceCache(state, 0, 1);
    SourceFile *one = open("one.c").handle;
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(line(one, 2), "2\n");
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(Dbg_PinSourceFile(state, one), 0);
    // A pin holds one descriptor across reads in any order, where an unpinned file is closed again
    // after each read.
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_EQ(line(one, 1), "1\n");
    EXPECT_EQ(line(one, 3), "3\n");
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_EQ(Dbg_UnpinSourceFile(state, one), 0);
    EXPECT_EQ(open_descriptors(), before);
    SourceFile *two = open("two.c").handle;
    EXPECT_EQ(line(two, 2), "b\n");
    EXPECT_EQ(line(one, 1), "1\n");
    EXPECT_EQ(open_descriptors(), before);

    // Without the mode one file stays open, and only one.
    Dbg_SetSourceCache(state, 0, 0);
    line(one, 1);
    line(two, 1);
    // Reading two has closed one, so the count does not grow with the number of files. Switching
    // the mode on below closes the last one at once, with no read in between.
    EXPECT_EQ(open_descriptors(), before + 1);
    Dbg_SetSourceCache(state, 0, 1);
    EXPECT_EQ(open_descriptors(), before);
}

// Notes the change code and the directory. Clearing the list sends a null directory, which is
// written as a dash.
void record_change(ProcessorState *, void *argument, SearchPathList *, const char *directory, int change) {
    static_cast<std::vector<std::string> *>(argument)->push_back(std::to_string(change) + " " +
                                                                 (directory ? directory : "-"));
}

TEST_F(SourceFiles, SearchPathsFindFilesAndTellTheirListeners) {
    std::vector<std::string> events;
    // The cast hides the signature from the compiler, so the parameters of record_change must be
    // kept in step with what the toolbox passes to its listeners.
    ASSERT_EQ(Dbg_OnPathChange(state, reinterpret_cast<void (*)()>(record_change), &events), 0);
    write("src/main.c", "in src\n");
    write("alt/main.c", "in alt\n");
    const std::string src = (dir / "src").string(), alt = (dir / "alt").string();
    SearchPathList *list = &image->directories;
    EXPECT_EQ(Dbg_ImageDirectory(state, image), nullptr);
    // One directory is given with a final slash and the other without; the events and the found
    // paths show that both are kept with one.
    EXPECT_EQ(Dbg_AddSearchPath(state, list, (src + "/").c_str()), 0);
    EXPECT_EQ(Dbg_AddSearchPath(state, list, alt.c_str()), 0);
    EXPECT_STREQ(Dbg_ImageDirectory(state, image), (src + "/").c_str());
    EXPECT_EQ(Dbg_ImageDirectory(nullptr, image), nullptr);

    // The name as given fails; its last component is found in the first directory.
    SourceFileInfo info = open("build/tree/main.c");
    EXPECT_EQ(info.path, src + "/main.c");
    EXPECT_EQ(line(info.handle, 1), "in src\n");

    // Removal works with or without the final '/'; the record found there is found there no more.
    EXPECT_EQ(Dbg_RemoveSearchPath(state, list, src.c_str()), 0);
    EXPECT_EQ(Dbg_RemoveSearchPath(state, list, (src + "/").c_str()), ErrMess_NoSuchPath);
    info = open("build/tree/main.c");
    EXPECT_EQ(info.path, alt + "/main.c");
    EXPECT_EQ(Dbg_AddSearchPath(state, list, (src + "/").c_str()), 0);
    // The list was alt, src. Removing alt leaves src alone, so tail must hold the address of the
    // next field in src, where a later entry would be linked.
    EXPECT_EQ(Dbg_RemoveSearchPath(state, list, (alt + "/").c_str()), 0);
    EXPECT_EQ(list->first->next, nullptr);
    EXPECT_EQ(list->tail, &list->first->next) << "the tail follows a removed last entry";
    EXPECT_EQ(Dbg_AddSearchPath(state, list, std::string(300, 'd').c_str()), ErrMess_NoSuchPath);
    EXPECT_EQ(Dbg_ClearSearchPaths(state, list), 0);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->tail, &list->first);
    open("build/tree/main.c", ErrMess_FileNotFound);

    // The codes are 1 for an added path, 2 for a removed one and 0 for a cleared list. The refused
    // removal and the refused long name leave no entry.
    EXPECT_EQ(events, (std::vector<std::string>{"1 " + src + "/", "1 " + alt + "/", "2 " + src + "/", "1 " + src + "/",
                                                "2 " + alt + "/", "0 -"}));
}

TEST_F(SourceFiles, ImageFileChanged) {
    const fs::path path = write("prog.elf", "", ImageTime);
    // Equal times count as unchanged; one second more is a change.
    EXPECT_EQ(Dbg_ImageFileChanged(state, image, path.c_str()), 0);
    set_time(path, ImageTime + 1);
    EXPECT_EQ(Dbg_ImageFileChanged(state, image, path.c_str()), ErrMess_FileNewerThanImage);
    EXPECT_EQ(Dbg_ImageFileChanged(state, image, nullptr), 0);
    // A null state does not hide the change, and a null image gives the same code, while a null
    // path gave 0.
    EXPECT_EQ(Dbg_ImageFileChanged(nullptr, image, path.c_str()), ErrMess_FileNewerThanImage);
    EXPECT_EQ(Dbg_ImageFileChanged(state, nullptr, path.c_str()), ErrMess_FileNewerThanImage);
}

TEST_F(SourceFiles, ClosingAnImageFreesItsPathAndLeavesItsFilesSound) {
    write("src/x.c", "x\n");
    ASSERT_EQ(Dbg_AddSearchPath(state, &image->directories, (dir / "src").c_str()), 0);
    SourceFile *x = open("x.c").handle;
    ASSERT_NE(x, nullptr);
    ImageRecord *gone = image;
    ASSERT_EQ(Dbg_CloseImage(state, &gone), 0);
    // The file record outlives its image: its back pointer is cleared and its lines can still be
    // read.
    EXPECT_EQ(x->image, nullptr);
    EXPECT_EQ(line(x, 1), "x\n");
    image = Dbg_CreateImage(state, "next");
    // The new image has no search path, so x.c is not found, although the record made under the
    // closed image still exists.
    open("x.c", ErrMess_FileNotFound);
}

}  // namespace
}  // namespace zeltest
