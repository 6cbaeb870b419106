/*
 * Checks how library names resolve to files, how a library is loaded and searched for a symbol,
 * and what error text a failed load leaves. The tests need testtool.so in ZEL_BIN_DIR. PATH and
 * the current directory belong to the whole process, so the tests that change them hold a
 * SavedEnvironment.
 */
#include "dynlib.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The test tool stand-in lands in the bin directory as testtool.so.
const std::string bin = ZEL_BIN_DIR;

// Restoring in the destructor also covers a test that an ASSERT leaves early. A PATH that was
// unset comes back as an empty one.
struct SavedEnvironment {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    char cwd[4096];
    SavedEnvironment() { EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr); }
    ~SavedEnvironment() {
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(chdir(cwd), 0);
    }
};

TEST(Dynlib, WindowsNamesMapToSharedObjectsOnThePath) {
    SavedEnvironment saved;
    // The missing folder in front shows that the search goes on to the next PATH entry.
    setenv("PATH", ("/nonexistent:" + bin).c_str(), 1);
    for (const char *name : {"testtool.dll", "testtool.DLL", "testtool", "testtool.so"})
        EXPECT_EQ(zel::dl_resolve(name), bin + "/testtool.so") << name;
    EXPECT_EQ(zel::dl_resolve("nosuchtool.dll"), "");
    EXPECT_EQ(zel::dl_resolve(""), "");
}

TEST(Dynlib, CurrentDirectoryComesBeforePath) {
    SavedEnvironment saved;
    setenv("PATH", "/nonexistent", 1);
    ASSERT_EQ(chdir(bin.c_str()), 0);
    // The leading "./" matters: dlopen takes a name with a slash as a path and does not search the
    // library folders for it.
    EXPECT_EQ(zel::dl_resolve("testtool.dll"), "./testtool.so");
}

TEST(Dynlib, PathsAreTakenAsGiven) {
    SavedEnvironment saved;
    setenv("PATH", "", 1);
    EXPECT_EQ(zel::dl_resolve((bin + "/testtool.dll").c_str()), bin + "/testtool.so");
    // A name with a slash is not searched for by its last part.
    EXPECT_EQ(zel::dl_resolve("sub/testtool.dll"), "");
}

TEST(Dynlib, LoadsAndFindsTheEntry) {
    void *m = zel::dl_load((bin + "/testtool.so").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(zel::dl_symbol(m, "toolinit"), nullptr);
    EXPECT_EQ(zel::dl_symbol(m, "toolenv_create"), nullptr);  // nothing else is exported
    zel::dl_free(m);
    EXPECT_EQ(zel::dl_load("nosuchtool"), nullptr);
}

TEST(Dynlib, AFailedLoadLeavesTheSystemsText) {
    EXPECT_EQ(zel::dl_load("nosuchtool.dll"), nullptr);
    // The message carries the name as the caller gave it, not the mapped .so name.
    EXPECT_EQ(zel::dl_error(), "nosuchtool.dll: cannot open shared object file: No such file or directory");
    // A file that is there but is no shared object: the loader's own text.
    std::string text = ::testing::TempDir() + "/not_a_library_" + std::to_string(getpid()) + ".so";
    FILE *f = fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Eight lines make 368 bytes, longer than an ELF header, so the loader complains about the
    // contents and not about a file too short.
    for (int i = 0; i < 8; ++i) fputs("Not a shared object, only some lines of text.\n", f);
    fclose(f);
    EXPECT_EQ(zel::dl_load(text.c_str()), nullptr);
    // rfind from position 0 tests whether the text starts with the path.
    EXPECT_EQ(zel::dl_error().rfind(text + ": ", 0), 0u) << zel::dl_error();
    EXPECT_NE(zel::dl_error().find("ELF"), std::string::npos) << zel::dl_error();
    unlink(text.c_str());
}

TEST(Dynlib, ProgramDirectoryEndsInSlash) {
    std::string d = zel::program_directory();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '/');
}

}  // namespace
