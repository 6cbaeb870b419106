// Runs whose sources all come from memory: GET and LNK find their files
// in the set and never on the disk, and the line bound ends an endless
// WHILE.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm_run.h"
#include "driver.h"

namespace {

// Feeds the assembler sources held in strings, through asm_run_memory_files, and checks the object
// bytes, the result and the messages it gives back. object_of makes one run: it names the first
// file of the set as the source, hands Messages::record over as the callback and returns what was
// written to a temporary object. The tests compare such objects or look for a message tag.
struct Messages {
    std::vector<std::string> texts;
    // Static so that it converts to a plain function pointer; the Messages object comes back
    // through the user argument. The text is stored as a std::string, which does not depend on the
    // message living on.
    static int record(int, const asm_message *m, void *user) {
        static_cast<Messages *>(user)->texts.push_back(m->text);
        return 0;
    }
    bool said(const std::string &piece) const {
        for (const std::string &t : texts)
            if (t.find(piece) != std::string::npos) return true;
        return false;
    }
};

// The set must not be empty, because files.front() supplies the source name. An object that is
// empty or cannot be opened for reading gives an empty string.
std::string object_of(const std::vector<asm_memory_file> &files, long line_limit, Messages *run, int *result) {
    char tmpl[] = "/tmp/memory_run_XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    std::string object = tmpl;
    char program[] = "zelasm";
    std::string source = files.front().name;
    // The 3 passed with argv leaves out the closing nullptr. Only the first file is named here, so
    // the others are reached by name from GET or LNK.
    char *argv[] = {program, source.data(), object.data(), nullptr};
    *result = asm_run_memory_files(3, argv, files, line_limit, Messages::record, run);
    std::ifstream in(object, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(object.c_str());
    return s.str();
}

TEST(MemoryRun, GetAndLnkReadTheSetAndNothingElse) {
    const std::string included = "        MOV r1, #2\n";
    const std::string linked = "        MOV r2, #3\n        END\n";
    Messages split, whole, disk;
    int r = -1;
    std::string from_set = object_of({{"top.s", "        AREA |c|, CODE\n        GET inc.s\n        LNK next.s\n"},
                                      {"inc.s", included},
                                      {"next.s", linked}},
                                     0, &split, &r);
    EXPECT_EQ(r, 0) << ::testing::PrintToString(split.texts);
    std::string inline_text = object_of({{"top.s", "        AREA |c|, CODE\n" + included + linked}}, 0, &whole, &r);
    EXPECT_EQ(r, 0);
    // Two failed runs would compare equal as empty strings, so the object must hold something
    // first.
    EXPECT_FALSE(from_set.empty());
    EXPECT_EQ(from_set, inline_text);

    // A file of the disk is not found, however it is named.
    object_of({{"top.s", "        AREA |c|, CODE\n        GET /etc/hostname\n        END\n"}}, 0, &disk, &r);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(disk.said("asm_loadfile_open_fail")) << ::testing::PrintToString(disk.texts);
}

TEST(MemoryRun, TheLineBoundEndsAnEndlessLoop) {
    Messages run;
    int r = -1;
    // The condition stays true, so the bound of 1000 lines is what stops the run, and the run then
    // reports 1.
    object_of(
        {{"loop.s", "        AREA |c|, CODE\n        WHILE {TRUE}\n        MOV r0, r0\n        WEND\n        END\n"}},
        1000, &run, &r);
    EXPECT_EQ(r, 1);
}

}  // namespace
