// End to end: the real build/bin/zellib on TEV objects in a scratch folder,
// written by the object writer or assembled by the real build/bin/zelasm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "runtime/chunk_file.h"
#include "mub_library.h"
#include "tev_objects.h"
#include "cmake/test_files.h"

namespace fs = std::filesystem;

using zel_test::read_file;
using zel_test::read_text;
using zel_test::write_text;

namespace {

// "symbol@member" for each entry of the library's table.
std::vector<std::string> table_symbols(const mub_library &lib) {
    // Keeps the table's order, so tests can compare it with the order of the members. Each symbol
    // must lead to a directory entry, because the pointer found is used directly.
    std::vector<std::string> symbols;
    for (auto &s : lib.symbols) symbols.push_back(s.name + "@" + mub_symbol_member(lib, s)->name);
    return symbols;
}

// status is the exit code, or -1 if the program did not exit by itself. out and err hold the
// complete captured streams.
struct Result {
    int status;
    std::string out, err;
};

// Gives each test its own scratch folder and runs the real programs in it as child processes.
// Objects are made in the test process, and results are read back with mub_read and not from the
// program's word alone.
class ZellibTest : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        // The process id and the test name together keep tests apart when several run at the same
        // time.
        dir = fs::temp_directory_path() / ("zellib_e2e_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder from an interrupted earlier run may still be there.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A catalogue in the working folder (searched first) that shows
        // each message's tag before the shipped text.
        std::ifstream shipped(std::string(ZEL_BIN_DIR) + "/zellib.err");
        // A fatal failure in SetUp keeps the test body from running, so a missing catalogue shows
        // here and not as a row of missing tags.
        ASSERT_TRUE(shipped.good()) << "the catalogue ships beside the program";
        std::ofstream tagged(dir / "zellib.err");
        for (std::string line; std::getline(shipped, line);) {
            size_t colon = line.find(':');
            if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
            std::string tag = line.substr(0, colon);
            // These three entries are copied without a mark: ErrorPaths expects the error output
            // to begin with the plain text "TEV Librarian: ".
            bool prefix = tag == "msg_warning" || tag == "msg_error" || tag == "msg_fatal";
            // A line "msg_x:text" becomes "msg_x:[msg_x] text", so tests can look for the tag and
            // need not follow changes of wording.
            tagged << tag << ":" << (prefix ? "" : "[" + tag + "] ") << line.substr(colon + 1) << "\n";
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a program of build/bin in the scratch folder; file_limit caps
    // what it may write.
    Result run(const std::string &name, const std::vector<std::string> &args, rlim_t file_limit = RLIM_INFINITY) {
        // Both paths start with dir and so do not depend on the child's change of folder.
        std::string out = (dir / ".stdout").string(), err = (dir / ".stderr").string();
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit on failure, so it never runs the test program's exit
            // handlers or flushes its buffers a second time. Status 126 means the folder could not
            // be entered, 127 that the program could not be started.
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (file_limit != RLIM_INFINITY) {
                // Exceeding the limit would normally end the program by SIGXFSZ. With the signal
                // ignored, a setting that survives execv, the write fails with an error instead,
                // much as on a full disk. The limit holds for the captured output files as well.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit r{file_limit, file_limit};
                ::setrlimit(RLIMIT_FSIZE, &r);
            }
            ::setenv("TZ", "UTC", 1);
            std::string program = std::string(ZEL_BIN_DIR) + "/" + name;
            std::vector<char *> argv{program.data()};
            // execv takes pointers to non-const characters, so the arguments are copied. The copy
            // must be complete before pointers into it are collected.
            std::vector<std::string> copy = args;
            for (auto &a : copy) argv.push_back(a.data());
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The output is read after waitpid has returned, so it is complete.
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
        // Removed so that the scratch folder holds just the test's own files and those the program
        // made.
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    Result zellib(const std::vector<std::string> &args, rlim_t file_limit = RLIM_INFINITY) {
        return run("zellib", args, file_limit);
    }

    void object(const std::string &name, bool big, const std::vector<std::string> &exports) {
        tev_objects::make_object((dir / name).string(), big, exports);
    }

    // The caller supplies bytes because the entries of the returned library point into them. They
    // must stay alive and unchanged as long as the entry data is used.
    mub_library library(const std::string &name, std::vector<uint8_t> *bytes) {
        *bytes = read_file(dir / name);
        mub_library lib;
        std::string problem;
        EXPECT_EQ(mub_read(bytes->data(), bytes->size(), 1, &lib, &problem), MUB_OK) << problem;
        return lib;
    }

    std::vector<std::string> member_names(const std::string &name) {
        std::vector<uint8_t> bytes;
        std::vector<std::string> names;
        // The loop binds to a member of the returned temporary, which keeps the whole library
        // alive until the loop ends. The names are copied, so the local bytes may go afterwards.
        for (auto &e : library(name, &bytes).directory) names.push_back(e.name);
        return names;
    }
};

TEST_F(ZellibTest, HelpWithoutArgumentsAndWithH) {
    Result none = zellib({});
    // Running without arguments prints the same help as -h on standard output but counts as a
    // failure.
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("[msg_help_1] TEV Librarian 4.50 (ZEL Ltd OVK2.51) Build number 128"), std::string::npos);
    EXPECT_NE(none.out.find("[msg_help_4]"), std::string::npos);
    Result h = zellib({"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, none.out);
}

TEST_F(ZellibTest, CreateInBothByteOrdersWithAndWithoutSymbolTable) {
    for (bool big : {false, true}) {
        object("x.o", big, {"x_entry", "x_data"});
        object("y.o", big, {"y_entry"});
        // Taken just before the run. Times read from the library are cut to whole seconds, the
        // same unit time() gives, so both comparisons below hold even within one second.
        time_t before = ::time(nullptr);
        ASSERT_EQ(zellib({"-c", "lib.a", "x.o", "y.o"}).status, 0);
        std::vector<uint8_t> bytes;
        mub_library lib = library("lib.a", &bytes);
        EXPECT_EQ(chunk_file_byte_order(bytes.data(), bytes.size()), big ? 1 : 0);
        // The word at offset 4 is the chunk maximum: 3 fixed chunks, 2 members and 2 for the
        // symbol table.
        EXPECT_EQ(chunk_load_word(bytes.data() + 4, big), 7u);
        EXPECT_EQ(lib.big_endian, big);
        ASSERT_EQ(lib.directory.size(), 2u);
        EXPECT_EQ(lib.directory[0].name, "x.o");
        // The member must be the object file byte for byte, at its exact length without padding.
        EXPECT_EQ(std::vector<uint8_t>(lib.directory[0].data, lib.directory[0].data + lib.directory[0].length),
                  read_file(dir / "x.o"));
        EXPECT_GE(mub_time_seconds(lib.directory[1].time), before);
        EXPECT_LE(mub_time_seconds(lib.time), ::time(nullptr));
        ASSERT_TRUE(lib.has_symbol_table);
        ASSERT_EQ(lib.symbols.size(), 3u);
        EXPECT_EQ(lib.symbols[1].name, "x_data");
        EXPECT_EQ(mub_symbol_member(lib, lib.symbols[2])->name, "y.o");

        // Creating over an existing library replaces it, and -n leaves out the two symbol table
        // chunks, so 7 becomes 5.
        ASSERT_EQ(zellib({"-c", "-n", "lib.a", "x.o", "y.o"}).status, 0);
        lib = library("lib.a", &bytes);
        EXPECT_EQ(chunk_load_word(bytes.data() + 4, big), 5u);
        EXPECT_FALSE(lib.has_symbol_table);
    }
}

TEST_F(ZellibTest, InsertReplacesAndPlacesNewFilesFirst) {
    object("x.o", false, {"old_x"});
    object("y.o", false, {"y"});
    ASSERT_EQ(zellib({"-c", "lib.a", "x.o", "y.o"}).status, 0);
    // The same file name with another exported label, so the symbol table shows which of the two
    // versions is stored.
    object("x.o", false, {"new_x"});
    object("z.o", false, {"z"});
    ASSERT_EQ(zellib({"-i", "lib.a", "z.o", "X.O"}).status, 1);  // no such file: names are the host's
    ASSERT_EQ(zellib({"-insert", "lib.a", "z.o", "x.o"}).status, 0);
    // The inserted files come first in the order given, the replaced x.o among them, and the
    // untouched y.o follows.
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"z.o", "x.o", "y.o"}));
    std::vector<uint8_t> bytes;
    // old_x must be gone: the table has to describe the new contents.
    EXPECT_EQ(table_symbols(library("lib.a", &bytes)), (std::vector<std::string>{"z@z.o", "new_x@x.o", "y@y.o"}));
}

TEST_F(ZellibTest, WildcardsSelectFilesAndMembers) {
    for (const char *n : {"obj1.o", "obj2.o", "obj10.o", "other.o"}) object(n, true, {std::string("s_") + n});
    fs::create_directory(dir / "objdir.o");  // a folder is never a member
    // Matching ignores case, and ? stands for exactly one character, so obj10.o is left out.
    ASSERT_EQ(zellib({"-c", "lib.a", "OBJ?.O"}).status, 0);
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"obj1.o", "obj2.o"}));
    ASSERT_EQ(zellib({"-c", "lib.a", "./o*.o"}).status, 0);
    // The files arrive sorted by name, with obj10.o before obj2.o, and without the "./" of the
    // pattern.
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"obj1.o", "obj10.o", "obj2.o", "other.o"}));
    ASSERT_EQ(zellib({"-d", "lib.a", "obj1*"}).status, 0);
    // obj1* takes out both obj1.o and obj10.o.
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"obj2.o", "other.o"}));
    fs::create_directory(dir / "out");
    ASSERT_EQ(zellib({"-e", "lib.a", "?ther.*", "-t", "out"}).status, 0);
    EXPECT_EQ(read_file(dir / "out" / "other.o"), read_file(dir / "other.o"));
    EXPECT_FALSE(fs::exists(dir / "out" / "obj2.o"));
}

TEST_F(ZellibTest, DeletingEveryMemberLeavesAValidEmptyLibrary) {
    for (bool with_symbols : {true, false}) {
        object("x.o", false, {"x"});
        // -cn is -c and -n joined in one word.
        ASSERT_EQ(zellib({with_symbols ? "-c" : "-cn", "lib.a", "x.o"}).status, 0);
        ASSERT_EQ(zellib({"-d", "lib.a", "*"}).status, 0);
        EXPECT_TRUE(member_names("lib.a").empty());
        Result list = zellib({"-l", "-s", "lib.a"});
        EXPECT_EQ(list.status, 0);
        EXPECT_NE(list.out.find("[msg_contents]"), std::string::npos);
        EXPECT_NE(list.out.find("[msg_end_of_lib]"), std::string::npos);
        // Expected in both rounds: with no members left the symbol table is empty, and mub_read
        // reports an empty one as absent.
        EXPECT_NE(list.out.find("[msg_no_external_sym_tab]"), std::string::npos);
        // An emptied library must still accept members.
        ASSERT_EQ(zellib({"-i", "lib.a", "x.o"}).status, 0);
        EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"x.o"}));
    }
}

// Listing and extracting read the library; they never rewrite it.
TEST_F(ZellibTest, ListingAndExtractingLeaveTheLibraryUntouched) {
    object("x.o", false, {"x"});
    object("y.o", false, {"y"});
    ASSERT_EQ(zellib({"-c", "-n", "lib.a", "x.o", "y.o"}).status, 0);
    // Set a day back so that a rewrite with identical bytes would still show in the file time.
    const fs::file_time_type old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(dir / "lib.a", old_time);
    std::vector<uint8_t> before = read_file(dir / "lib.a");

    Result list = zellib({"-l", "lib.a"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("[msg_lib_vsn_n] Library version 1"), std::string::npos);
    EXPECT_NE(list.out.find("[msg_member_info]   x.o"), std::string::npos);
    EXPECT_NE(list.out.find("[msg_last_modify] Last modified: "), std::string::npos);
    // This library has no symbol table, yet its time stamps have to be read and shown.
    EXPECT_EQ(list.out.find("<unset date>"), std::string::npos);
    fs::create_directory(dir / "out");
    EXPECT_EQ(zellib({"-e", "lib.a", "x.o", "-t", "out"}).status, 0);
    EXPECT_EQ(zellib({"-s", "lib.a"}).status, 0);
    // Compares both the contents and the file time after listing, extracting and asking for the
    // symbols.
    EXPECT_EQ(read_file(dir / "lib.a"), before);
    EXPECT_EQ(fs::last_write_time(dir / "lib.a"), old_time);
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"x.o", "y.o"}));

    // Asking for the table on its own does write it.
    EXPECT_EQ(zellib({"-o", "lib.a"}).status, 0);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(library("lib.a", &bytes).has_symbol_table);
}

TEST_F(ZellibTest, SymbolListingNamesEachSymbolsMember) {
    object("x.o", true, {"alpha", "beta"});
    object("y.o", true, {"gamma"});
    ASSERT_EQ(zellib({"-c", "lib.a", "x.o", "y.o"}).status, 0);
    Result r = zellib({"-l", "-s", "lib.a"});
    EXPECT_EQ(r.status, 0);
    size_t end_of_list = r.out.find("[msg_end_of_lib]");
    size_t table = r.out.find("[msg_ext_sym_tab_generated]");
    ASSERT_NE(table, std::string::npos);
    // The text from the newline that ends the list's last line must begin with two newlines.
    EXPECT_EQ(r.out.substr(r.out.find('\n', end_of_list), 2), "\n\n");  // a blank line after the list
    // The blanks belong to the expected text: names are padded so that the members line up.
    EXPECT_NE(r.out.find("alpha                    from x.o"), std::string::npos);
    EXPECT_NE(r.out.find("gamma                    from y.o"), std::string::npos);
    EXPECT_NE(r.out.find("[msg_end_table]"), std::string::npos);
}

// A member name from the library never leads outside the target folder.
TEST_F(ZellibTest, ExtractionStaysInsideTheTargetFolder) {
    // The bytes need not be an object, since extraction is expected to hand them back as they are.
    std::vector<uint8_t> data = {1, 2, 3, 4};
    // Uses mub_build directly, so that any text can be stored as a member name. The temporary
    // stream is closed at the end of its statement, so the file is complete before the program
    // runs.
    auto make = [&](const std::string &name) {
        std::vector<mub_member_out> members{{name, mub_time_from_seconds(0), data.data(), 4, {}}};
        std::vector<uint8_t> bytes = mub_build(members, 0, 0, mub_time_from_seconds(0));
        std::ofstream(dir / "evil.a", std::ios::binary).write(reinterpret_cast<char *>(bytes.data()), bytes.size());
    };
    fs::create_directories(dir / "out" / "sub");
    struct Case {
        std::string name;
        bool keep_path;
        int status;
        std::string written;  // relative to out, when written
    } cases[] = {
        {"../escape.o", false, 0, "escape.o"},  // the leaf alone
        {"../escape.o", true, 1, ""},           // refused with -p
        {"sub/../../escape.o", true, 1, ""},
        {"..\\..\\escape.o", true, 1, ""},
        {"..", false, 1, ""},
        {"/abs/escape.o", false, 0, "escape.o"},
        {"/sub/rooted.o", true, 0, "sub/rooted.o"},  // root dropped
        {"C:\\sub\\drive.o", true, 0, "sub/drive.o"},
    };
    for (const Case &k : cases) {
        make(k.name);
        std::vector<std::string> args{"-e", "evil.a", "*", "-t", "out"};
        // Without -p the leaf of the name alone is used; with -p its folders count too.
        if (k.keep_path) args.push_back("-p");
        Result r = zellib(args);
        EXPECT_EQ(r.status, k.status) << k.name << r.err;
        if (k.status) {
            EXPECT_NE(r.err.find("[msg_unsafe_member_name]"), std::string::npos) << k.name;
        }
        if (!k.written.empty()) {
            // Reading from below out shows both that the member was written and that it went to
            // the expected place.
            EXPECT_EQ(read_file(dir / "out" / k.written), data) << k.name;
            // Several cases end in escape.o, so a file left here could hide a later failure.
            fs::remove(dir / "out" / k.written);
        }
        // A name with one .. too many would land in dir, and one with two in its parent, so both
        // places are checked.
        EXPECT_FALSE(fs::exists(dir / "escape.o")) << k.name;
        EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.o")) << k.name;
    }
}

// A failed write leaves the old library as it was and no temporary file.
TEST_F(ZellibTest, FailedWriteKeepsTheOldLibrary) {
    object("x.o", false, {"x"});
    ASSERT_EQ(zellib({"-cn", "lib.a", "x.o"}).status, 0);
    std::vector<uint8_t> before = read_file(dir / "lib.a");
    // The member is 20000 bytes long and the limit below 4096, so the new library cannot be
    // written in full.
    std::string big_text(20000, 'b');
    write_text(dir / "big.o", big_text);
    // -n is needed because big.o is plain text: with a symbol table it would be rejected before
    // anything is written.
    Result r = zellib({"-i", "-n", "lib.a", "big.o"}, 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[msg_error_writing]"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "lib.a"), before);
    int files = 0;
    // Counts the file names that begin with lib.a by adding 1 for each match. A temporary such as
    // lib.a.zellib-tmp would make it 2.
    for (auto &e : fs::directory_iterator(dir)) files += e.path().filename().string().rfind("lib.a", 0) == 0;
    EXPECT_EQ(files, 1);
}

// A save stopped half way (here by SIGXFSZ, as by any kill) leaves the old
// library; a temporary that a kill -9 left goes with the next run.
TEST_F(ZellibTest, KilledSaveLeavesNoTemporary) {
    object("x.o", false, {"x"});
    ASSERT_EQ(zellib({"-cn", "lib.a", "x.o"}).status, 0);
    std::vector<uint8_t> before = read_file(dir / "lib.a");
    write_text(dir / "big.o", std::string(20000, 'b'));
    // Forks by itself because run() ignores SIGXFSZ, and here the signal has to arrive.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        // The same limit as in the test before, but with the signal left active.
        rlimit r{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &r);
        // Standard error is discarded, as this test looks only at how the program ended and what
        // it left behind.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::string program = std::string(ZEL_BIN_DIR) + "/zellib";
        ::execl(program.c_str(), program.c_str(), "-i", "-n", "lib.a", "big.o", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The program must really end by the signal and not exit with a code, although its temporary
    // file is gone.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read_file(dir / "lib.a"), before);
    EXPECT_FALSE(fs::exists(dir / "lib.a.zellib-tmp"));

    // Both a run that just reads the library and one that rewrites it must clear the planted file.
    for (const std::vector<std::string> &next : {std::vector<std::string>{"-l", "lib.a"}, {"-i", "lib.a", "x.o"}}) {
        write_text(dir / "lib.a.zellib-tmp", "left over");
        EXPECT_EQ(zellib(next).status, 0) << next[0];
        EXPECT_FALSE(fs::exists(dir / "lib.a.zellib-tmp")) << next[0];
    }
}

// Folders, endless devices, a full disk, a cut object and long names: each
// ends with its own message and status 1, and nothing is lost.
TEST_F(ZellibTest, HostileFilesAndNames) {
    object("x.o", false, {"x"});
    ASSERT_EQ(zellib({"-c", "lib.a", "x.o"}).status, 0);
    std::vector<uint8_t> good = read_file(dir / "lib.a");
    fs::create_directory(dir / "folder");
    // An object cut short inside its last chunk.
    std::vector<uint8_t> bytes = read_file(dir / "x.o");
    chunk_file f;
    ASSERT_EQ(chunk_file_read(bytes.data(), bytes.size(), &f), CHUNK_OK);
    // Finds where the last chunk ends. It must be the end of the file, or cutting off two bytes
    // might remove mere padding and leave the object whole.
    size_t end = 0;
    for (const chunk_entry &e : f.entries)
        if (e.offset) end = std::max<size_t>(end, e.offset + e.size);
    ASSERT_EQ(end, bytes.size());
    write_text(dir / "cut.o", std::string(bytes.begin(), bytes.end() - 2));
    // Longer than a file name may be, so it cannot be opened, and the message still has to show it
    // in full.
    std::string long_name(70000, 'n');

    // Each case must fail with the given tag, show the name after a blank and leave lib.a as it
    // was.
    struct Case {
        std::vector<std::string> args;
        const char *tag;
        std::string name;  // shown in the message
    } cases[] = {
        {{"-l", "folder"}, "msg_not_lib", "folder"},
        {{"-l", "/dev/zero"}, "msg_not_lib", "/dev/zero"},
        {{"-i", "lib.a", "folder"}, "msg_not_file", "folder"},
        {{"-i", "lib.a", "/dev/zero"}, "msg_not_file", "/dev/zero"},
        {{"-v", "folder"}, "msg_not_file", "folder"},
        {{"-v", "/dev/zero"}, "msg_not_file", "/dev/zero"},
        {{"-i", "lib.a", "cut.o"}, "msg_bad_member", "cut.o"},
        {{"-i", "lib.a", long_name}, "msg_no_file", long_name},
        {{"-l", long_name}, "msg_unable_open_lib", long_name},
    };
    for (const Case &k : cases) {
        Result r = zellib(k.args);
        EXPECT_EQ(r.status, 1) << k.tag;
        // Just the start of the output is printed on failure, as it may contain the
        // 70000-character name.
        EXPECT_NE(r.err.find("[" + std::string(k.tag) + "]"), std::string::npos) << r.err.substr(0, 200);
        EXPECT_NE(r.err.find(" " + k.name), std::string::npos) << k.tag;
        EXPECT_EQ(read_file(dir / "lib.a"), good) << k.tag;
    }

    // Extracting onto a full disk keeps the file that was there.
    write_text(dir / "big.o", std::string(20000, 'b'));
    // big.a is written without a limit, so that just the extraction below meets one.
    ASSERT_EQ(zellib({"-cn", "big.a", "big.o"}).status, 0);
    // Replaces the source file by a short text that the failed extraction must not destroy.
    write_text(dir / "big.o", "kept");
    Result r = zellib({"-e", "big.a", "big.o"}, 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[msg_write_error]"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir / "big.o"), "kept");
    EXPECT_FALSE(fs::exists(dir / "big.o.zellib-tmp"));
    // A device is written in place, and its failure reported.
    fs::create_directory(dir / "dev");
    // Writing to /dev/full fails with "no space left". The link gives the device the name of the
    // extracted member.
    ASSERT_EQ(::symlink("/dev/full", (dir / "dev" / "x.o").c_str()), 0);
    r = zellib({"-e", "lib.a", "x.o", "-t", "dev"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[msg_write_error]"), std::string::npos) << r.err;
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.a").c_str()), 0);
    // Here the library itself is the device, so creating it must report the failed write.
    r = zellib({"-cn", "full.a", "big.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[msg_error_writing]"), std::string::npos) << r.err;
    // Renaming a finished temporary over the name would have put a regular file in place of the
    // link.
    EXPECT_TRUE(fs::is_symlink(dir / "full.a"));
}

TEST_F(ZellibTest, QuotesAndBlanksInArgumentsAndViaFiles) {
    object("it's one.o", false, {"q"});
    object("two words.o", false, {"w"});
    // A quote in a command line argument is an ordinary character.
    ASSERT_EQ(zellib({"-c", "lib.a", "it's one.o"}).status, 0);
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"it's one.o"}));
    // In a via file, quotes hold a name with blanks together, and line ends separate words like
    // blanks do.
    write_text(dir / "args.via", "-i\n  lib.a 'two words.o'\n");
    ASSERT_EQ(zellib({"-v", "args.via"}).status, 0);
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"two words.o", "it's one.o"}));
    // The file names itself, so reading it must stop at a nesting limit and not go on forever.
    write_text(dir / "loop.via", "-v loop.via");
    Result loop = zellib({"-v", "loop.via"});
    EXPECT_EQ(loop.status, 1);
    EXPECT_NE(loop.err.find("[msg_via_too_deep]"), std::string::npos);
}

TEST_F(ZellibTest, KeepPathsInMemberNames) {
    fs::create_directory(dir / "sub");
    object("sub/x.o", false, {"x"});
    // With -p the name keeps its folder; the same command without -p below stores the leaf.
    ASSERT_EQ(zellib({"-c", "-p", "lib.a", "sub/x.o"}).status, 0);
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"sub/x.o"}));
    ASSERT_EQ(zellib({"-c", "lib.a", "sub/x.o"}).status, 0);
    EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{"x.o"}));
    // The target folders are made beforehand, so this test does not depend on the program making
    // them.
    fs::create_directories(dir / "out" / "sub");
    // Created again because the run before stored the member as x.o.
    ASSERT_EQ(zellib({"-c", "-p", "lib.a", "sub/x.o"}).status, 0);
    ASSERT_EQ(zellib({"-e", "-p", "lib.a", "*", "-t", "out"}).status, 0);
    EXPECT_EQ(read_file(dir / "out" / "sub" / "x.o"), read_file(dir / "sub" / "x.o"));
}

TEST_F(ZellibTest, ErrorPaths) {
    object("x.o", false, {"x"});
    object("be.o", true, {"b"});
    // This object has a symbol table but no exported symbol, which gives a warning and not an
    // error.
    tev_objects::make_object((dir / "quiet.o").string(), false, {}, {"local_only"});
    write_text(dir / "empty.o", "");
    write_text(dir / "text.o", "not an object at all, just text");
    write_text(dir / "notlib.a", "plain text");
    ASSERT_EQ(zellib({"-c", "lib.a", "x.o"}).status, 0);
    std::vector<uint8_t> good;
    library("lib.a", &good);
    // A library whose directory entry has length 0.
    std::vector<uint8_t> damaged = good;
    chunk_file f;
    chunk_file_read(damaged.data(), damaged.size(), &f);
    // Chunk 2 is the directory, and the second word of its first entry is the entry length. A walk
    // that trusted 0 would never advance.
    chunk_store_word(damaged.data() + f.entries[2].offset + 4, 0, 0);
    std::ofstream(dir / "damaged.a", std::ios::binary).write(reinterpret_cast<char *>(damaged.data()), damaged.size());

    // A null tag means that no message is looked for.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *tag;
    } cases[] = {
        {{"-c", "-d", "lib.a"}, 1, "msg_only_one_option"},
        {{"-c", "-c", "lib.a", "x.o"}, 1, "msg_only_one_option"},
        {{"-q", "lib.a"}, 1, "msg_unknown_option"},
        {{"-c"}, 1, "msg_no_lib_specified"},
        {{"lib.a"}, 1, "msg_must_use_one_option"},
        {{"-d", "lib.a"}, 1, "msg_no_file_or_member_list"},
        {{"-l", "lib.a", "x.o"}, 1, "msg_invalid_file_or_member_list"},
        {{"-e", "lib.a", "x.o", "-t"}, 1, "msg_no_target_dirname"},
        {{"-v"}, 1, "msg_no_via_filename"},
        {{"-v", "missing.via"}, 1, "msg_no_file"},
        {{"-lib", "a.a", "-lib", "b.a", "-l"}, 1, "msg_multiple_libs"},
        {{"-l", "missing.a"}, 1, "msg_unable_open_lib"},
        {{"-l", "notlib.a"}, 1, "msg_not_lib"},
        {{"-l", "damaged.a"}, 1, "msg_bad_library"},
        {{"-d", "lib.a", "nothing*"}, 1, "msg_no_match"},
        {{"-i", "lib.a", "missing.o"}, 1, "msg_no_file"},
        {{"-i", "lib.a", "x.o", "x.o"}, 1, "msg_duplicate_member"},
        {{"-i", "lib.a", "be.o"}, 1, "msg_member_diff_sex"},
        {{"-i", "lib.a", "text.o"}, 1, "msg_not_chunk_file"},
        {{"-i", "lib.a", "empty.o"}, 1, "msg_zero_length"},
        {{"-i", "lib.a", "quiet.o"}, 0, "msg_no_exported_syms"},
        {{"-c", "-n", "plain.a", "text.o"}, 0, nullptr},  // without a table any file is a member
    };
    for (const Case &k : cases) {
        // Restored before each case, because the successful inserts rewrite the library.
        std::ofstream(dir / "lib.a", std::ios::binary).write(reinterpret_cast<const char *>(good.data()), good.size());
        Result r = zellib(k.args);
        std::string what = k.args[0] + " " + (k.args.size() > 1 ? k.args[1] : "") + " " + (k.tag ? k.tag : "");
        EXPECT_EQ(r.status, k.status) << what << "\n" << r.err;
        if (k.tag) {
            // Warnings are looked for on standard error as well, so status 0 and a tag can go
            // together.
            EXPECT_NE(r.err.find(std::string("[") + k.tag + "]"), std::string::npos) << what << "\n" << r.err;
            EXPECT_EQ(r.err.rfind("TEV Librarian: ", 0), 0u) << r.err;
        }
        if (k.status) {
            // After a failure the library must be byte for byte what it was.
            EXPECT_EQ(read_file(dir / "lib.a"), good) << what;
        }
    }
}

// Objects made by the real assembler from small sources.
class ZellibOnZelasmTest : public ZellibTest {
  protected:
    // Assembles <stem>.s into <stem>.o in the given byte order.
    void assemble(const std::string &stem, const std::string &source, bool big) {
        // A stem such as "new/a" has a folder of its own, which must exist before the source is
        // written.
        fs::create_directories((dir / stem).parent_path());
        write_text(dir / (stem + ".s"), source);
        // The file names are relative because run() starts the program in the scratch folder.
        Result r = run("zelasm", {big ? "-bi" : "-li", stem + ".s", stem + ".o"});
        // A failed ASSERT returns from this function alone, so the tests wrap the calls in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(r.status, 0) << stem << "\n" << r.out << r.err;
    }

    void assemble_all(bool big) {
        // Exports a_entry and a_table. a_local and the imported b_data are in the source too and
        // must stay out of the library's symbol table.
        assemble("a",
                 "        AREA    code_a, CODE, READONLY\n"
                 "        EXPORT  a_entry\n"
                 "        EXPORT  a_table\n"
                 "        IMPORT  b_data\n"
                 "a_entry DCD     0xE3A00001\n"
                 "        DCD     b_data\n"
                 "a_local DCD     a_local\n"
                 "a_table DCB     1, 2, 3, 4\n"
                 "        END\n",
                 big);
        // Exports one symbol from a data area and one from an area without contents, so both kinds
        // have to be listed.
        assemble("b",
                 "        AREA    data_b, DATA\n"
                 "        EXPORT  b_data\n"
                 "b_data  DCD     0x11223344\n"
                 "        DCB     \"bee\", 0\n"
                 "        AREA    zero_b, NOINIT\n"
                 "        EXPORT  b_buffer\n"
                 "b_buffer %      16\n"
                 "        END\n",
                 big);
        assemble("c",
                 "        AREA    code_c, CODE\n"
                 "        IMPORT  a_entry\n"
                 "        EXPORT  c_one\n"
                 "c_one   DCD     a_entry\n"
                 "        END\n",
                 big);
        // A second a.o that replaces the first.
        assemble("new/a",
                 "        AREA    code_a, CODE\n"
                 "        EXPORT  a_v2\n"
                 "a_v2    DCD     2\n"
                 "        END\n",
                 big);
    }
};

// The member lines of a listing as "name length", its symbol lines as
// "symbol@member".
void parse_listing(const std::string &out, std::vector<std::string> *members, std::vector<std::string> *symbols) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag, name, length, from, member;
        words >> tag >> name;
        // The third word is read here just for member lines, so on a symbol line "from" is still
        // the next word below. Names that contain blanks would not be parsed properly.
        if (tag == "[msg_member_info]" && words >> length) members->push_back(name + " " + length);
        if (tag == "[msg_sym_tab_info]" && words >> from >> member && from == "from")
            symbols->push_back(name + "@" + member);
    }
}

TEST_F(ZellibOnZelasmTest, EveryOperationInBothByteOrders) {
    // The symbols each object must contribute, in table order. a_local is left out on purpose.
    const std::vector<std::string> a = {"a_entry@a.o", "a_table@a.o"}, b = {"b_data@b.o", "b_buffer@b.o"},
                                   c = {"c_one@c.o"}, none;
    // Puts the groups one after another; the expected table follows the order of the members.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Each step works on the library the step before left behind, so their order matters. The
    // expected members and symbols describe the state after that step.
    struct Step {
        std::vector<std::string> args;
        std::vector<std::string> members;
        std::vector<std::string> symbols;  // none: no symbol table
    } steps[] = {
        {{"-c", "lib.a", "a.o", "b.o"}, {"a.o", "b.o"}, join({a, b})},
        {{"-i", "lib.a", "c.o"}, {"c.o", "a.o", "b.o"}, join({c, a, b})},
        {{"-d", "lib.a", "C*"}, {"a.o", "b.o"}, join({a, b})},
        {{"-c", "-n", "lib.a", "?.o"}, {"a.o", "b.o", "c.o"}, none},
        {{"-d", "-n", "lib.a", "b.o"}, {"a.o", "c.o"}, none},
        {{"-o", "lib.a"}, {"a.o", "c.o"}, join({a, c})},
        {{"-i", "-n", "lib.a", "b.o"}, {"b.o", "a.o", "c.o"}, join({b, a, c})},  // a table once there is kept
        {{"-insert", "lib.a", "new/a.o"}, {"a.o", "b.o", "c.o"}, join({{"a_v2@a.o"}, b, c})},
    };
    // The first step creates lib.a anew, so the second round starts over in the other byte order.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ASSERT_NO_FATAL_FAILURE(assemble_all(big));
        for (const Step &k : steps) {
            std::string what = k.args[0] + " " + k.args.back();
            Result r = zellib(k.args);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
            // No warning is expected either: each of these objects exports something.
            EXPECT_EQ(r.err, "") << what;
            std::vector<uint8_t> bytes;
            mub_library lib = library("lib.a", &bytes);
            EXPECT_EQ(lib.big_endian, big) << what;
            EXPECT_EQ(member_names("lib.a"), k.members) << what;
            EXPECT_EQ(bool(lib.has_symbol_table), !k.symbols.empty()) << what;
            EXPECT_EQ(table_symbols(lib), k.symbols) << what;

            // The same state is checked again through the program's own listing, as well as
            // through mub_read above.
            Result list = zellib({"-l", "-s", "lib.a"});
            ASSERT_EQ(list.status, 0) << what << "\n" << list.err;
            std::vector<std::string> listed, symbols;
            parse_listing(list.out, &listed, &symbols);
            // The sizes must agree before the loop below uses one index for both lists.
            ASSERT_EQ(listed.size(), k.members.size()) << what << "\n" << list.out;
            for (size_t i = 0; i < listed.size(); i++)
                EXPECT_EQ(listed[i].substr(0, listed[i].find(' ')), k.members[i]) << what;
            EXPECT_EQ(symbols, k.symbols) << what << "\n" << list.out;
            // The message must appear exactly when no symbols are expected.
            EXPECT_EQ(list.out.find("[msg_no_external_sym_tab]") != std::string::npos, k.symbols.empty()) << what;
        }

        // Every member comes back byte for byte as zelasm wrote it, at the
        // length the listing gives.
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        ASSERT_EQ(zellib({"-e", "lib.a", "*", "-t", "out"}).status, 0);
        std::vector<std::string> listed, symbols, expected;
        parse_listing(zellib({"-l", "lib.a"}).out, &listed, &symbols);
        // The last step replaced a.o by new/a.o, so that file is the origin to compare with. The
        // order is that of the library after the last step, which the listing has to follow.
        for (const char *origin : {"new/a.o", "b.o", "c.o"}) {
            std::string leaf = fs::path(origin).filename().string();
            EXPECT_EQ(read_file(dir / "out" / leaf), read_file(dir / origin)) << origin;
            // Has the form parse_listing gives, with the size of the file on disk as the length.
            expected.push_back(leaf + " " + std::to_string(fs::file_size(dir / origin)));
        }
        EXPECT_EQ(listed, expected);
    }
}

TEST_F(ZellibOnZelasmTest, ByteOrderMismatchAndDamagedObjects) {
    ASSERT_NO_FATAL_FAILURE(assemble_all(false));
    // Big-endian, while everything else in this test is little-endian.
    assemble("be/b",
             "        AREA    data_b, DATA\n"
             "        EXPORT  b_data\n"
             "b_data  DCD     1\n"
             "        END\n",
             true);
    assemble("quiet",
             "        AREA    quiet, DATA\n"
             "q_local DCD     1\n"
             "        END\n",
             false);
    const std::vector<uint8_t> object = read_file(dir / "a.o");
    chunk_file f;
    ASSERT_EQ(chunk_file_read(object.data(), object.size(), &f), CHUNK_OK);
    // Gives the position of a chunk's entry in the file header: its id is at +0, its offset at +8
    // and its size at +12. The id must exist in f.
    auto entry = [&](const char *id) { return 12 + 16 * size_t(chunk_file_find(&f, id)); };
    auto rename = [&](const char *id) {
        // Keeps its own copy of id but refers to entry and f, which must still exist when the
        // damage is done.
        return [&, id](std::vector<uint8_t> &o) { std::memcpy(o.data() + entry(id), "OBJ_XXXX", 8); };
    };
    // The name offset of the first exported symbol.
    auto exported_name = [&](std::vector<uint8_t> &o) {
        const chunk_entry &symt = f.entries[size_t(chunk_file_find(&f, "OBJ_SYMT"))];
        // Steps through the 16-byte symbol records to the first whose attributes have both low
        // bits set. A name offset damaged in any other record would go unnoticed, because such
        // records are skipped.
        size_t at = symt.offset;
        while (at + 16 < symt.offset + symt.size && (chunk_load_word(o.data() + at + 4, 0) & 3) != 3) at += 16;
        return o.data() + at;
    };
    struct Case {
        const char *name;
        // Changes a copy of the good a.o in place, and may shorten it.
        std::function<void(std::vector<uint8_t> &)> damage;
        int status;
        const char *tag;
    } cases[] = {
        {"short.o", [](std::vector<uint8_t> &o) { o.resize(24); }, 1, "msg_bad_member"},
        {"magic.o", [](std::vector<uint8_t> &o) { o[0] ^= 0x10; }, 1, "msg_not_chunk_file"},
        {"used.o", [](std::vector<uint8_t> &o) { chunk_store_word(o.data() + 8, 99, 0); }, 1, "msg_bad_member"},
        {"nohead.o", rename("OBJ_HEAD"), 1, "msg_bad_member"},
        {"nostrt.o", rename("OBJ_STRT"), 1, "msg_no_string_table"},
        {"nosymt.o", rename("OBJ_SYMT"), 0, "msg_no_symbol_table"},
        {"count.o",
         [&](std::vector<uint8_t> &o) {
             // Takes the file offset of OBJ_HEAD from its chunk entry and overwrites the symbol
             // count 12 bytes in. 0x10000 records of 16 bytes are far more than OBJ_SYMT holds.
             chunk_store_word(o.data() + chunk_load_word(o.data() + entry("OBJ_HEAD") + 8, 0) + 12, 0x10000, 0);
         },
         1, "msg_bad_member"},
        {"strt.o", [&](std::vector<uint8_t> &o) { chunk_store_word(exported_name(o), 0x7FFFFFF0, 0); }, 1,
         "msg_bad_member"},
        {"chunk.o", [&](std::vector<uint8_t> &o) { chunk_store_word(o.data() + entry("OBJ_SYMT") + 8, 0xFFFFFF00, 0); },
         1, "msg_bad_member"},
    };
    for (const Case &k : cases) {
        // Each damaged file starts from the intact object, so it has one defect.
        std::vector<uint8_t> bytes = object;
        k.damage(bytes);
        std::ofstream(dir / k.name, std::ios::binary).write(reinterpret_cast<char *>(bytes.data()), bytes.size());
    }

    // The starting library holds just c.o, so none of the inserted names is already there.
    ASSERT_EQ(zellib({"-c", "lib.a", "c.o"}).status, 0);
    const std::vector<uint8_t> good = read_file(dir / "lib.a");
    struct Run {
        std::vector<std::string> args;
        int status;
        const char *tag;
    };
    std::vector<Run> runs = {
        {{"-i", "lib.a", "be/b.o"}, 1, "msg_member_diff_sex"},
        {{"-c", "mixed.a", "a.o", "be/b.o"}, 1, "msg_member_diff_sex"},  // the first member fixes the order
        {{"-i", "lib.a", "quiet.o"}, 0, "msg_no_exported_syms"},
    };
    // Each damaged object is inserted into the good library and has to give the status and tag of
    // its case.
    for (const Case &k : cases) runs.push_back({{"-i", "lib.a", k.name}, k.status, k.tag});
    for (const Run &k : runs) {
        // The cases that end with status 0 change lib.a, so it is restored before each run.
        std::ofstream(dir / "lib.a", std::ios::binary).write(reinterpret_cast<const char *>(good.data()), good.size());
        Result r = zellib(k.args);
        std::string what = k.args.back() + " " + k.tag;
        EXPECT_EQ(r.status, k.status) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("[") + k.tag + "]"), std::string::npos) << what << "\n" << r.err;
        if (k.status) {
            EXPECT_EQ(read_file(dir / "lib.a"), good) << what;
        } else {
            // A warning does not keep the member out: it goes in first, before c.o.
            EXPECT_EQ(member_names("lib.a"), (std::vector<std::string>{k.args.back(), "c.o"})) << what;
        }
    }
    // The mismatch ends the creation before any library file appears.
    EXPECT_FALSE(fs::exists(dir / "mixed.a"));
}

}  // namespace
