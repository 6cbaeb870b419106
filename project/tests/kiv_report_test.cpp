/*
 * Checks how reports reach the host callback and what becomes of them on the way, whether they
 * start in the engine, in a tool's record, in a line of program output or in a loaded tool. The
 * tests share a fixture that ties a fresh project, a recording host and a build context together.
 * Messages are checked in the host's list, dependencies in the project, because they are stored
 * there and not passed on. The last two tests go the whole way, with a real child process and a
 * real shared object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv_build_ctx.h"
#include "kiv_project.h"
#include "kiv_runner.h"

namespace {

struct Seen {
    int code;
    std::string tool, file, text;
    int severity, column, line;
};

struct Host {
    // The answer goes back to the sender for each record; a test sets it non-zero to ask for a
    // stop.
    std::vector<Seen> seen;
    int answer = 0;
    static int32_t callback(void *user, int32_t code, const void *record) {
        auto *h = static_cast<Host *>(user);
        // The type of the record depends on the code, so only messages are read. Other codes keep
        // these defaults, and their record may be null.
        Seen s{code, "", "", "", -1, -1, -1};
        if (code == kiv_msg_message) {
            auto *m = static_cast<const kiv_message *>(record);
            // A null name becomes a visible mark, because a std::string must not be built from
            // null and a test has to tell null from empty.
            s.tool = m->tool ? m->tool : "<none>";
            s.file = m->file ? m->file : "<none>";
            s.text = m->text;
            s.severity = m->severity;
            s.column = m->column;
            s.line = m->line;
            EXPECT_EQ(m->reserved, -1);
        }
        h->seen.push_back(s);
        return h->answer;
    }
};

struct Reports : ::testing::Test {
    kiv_project *p = kiv_new_project("/work/proj/build/demo.kiv");
    Host host;
    // Must stay below p and host: members are initialised in the order of declaration, and this
    // one uses both.
    kiv_build_ctx ctx{Host::callback, &host, 0, p, 0, 1, nullptr};
    ~Reports() override { kiv_free(p); }

    // A file the project does not know gives an empty list, the same as a file without
    // dependencies.
    std::vector<std::string> dependencies(const char *file) {
        std::vector<std::string> out;
        kiv_entry *f = kiv_find(p, file, KIV_FILE);
        kiv_iter it;
        for (kiv_entry *d = f ? kiv_first_dependency(p, f, 1, &it) : nullptr; d; d = kiv_next_dependency(&it))
            out.push_back(kiv_name(d));
        return out;
    }
};

TEST_F(Reports, EngineMessagesNameTheProjectOrTheBuilder) {
    // With a project, an error names the project file and no tool, while plain text names the
    // builder and no file.
    EXPECT_EQ(kiv_report(&ctx, kiv_severity_error, "No build target named '%s'", "x"), 0);
    EXPECT_EQ(kiv_report(&ctx, kiv_severity_plain, "zelasm a.s"), 0);
    ASSERT_EQ(host.seen.size(), 2u);
    EXPECT_EQ(host.seen[0].tool, "<none>");
    EXPECT_EQ(host.seen[0].file, "/work/proj/build/demo.kiv");
    EXPECT_EQ(host.seen[0].text, "No build target named 'x'");
    EXPECT_EQ(host.seen[0].column, 0xFFFF);
    EXPECT_EQ(host.seen[0].line, -1);
    EXPECT_EQ(host.seen[1].tool, "kivbuild");
    EXPECT_EQ(host.seen[1].file, "<none>");

    kiv_build_ctx no_project{Host::callback, &host, 0, nullptr, 0, 0, nullptr};
    kiv_report(&no_project, kiv_severity_serious, "serious");
    EXPECT_EQ(host.seen.back().tool, "kivbuild");

    // The host's answer comes back from kiv_report unchanged.
    host.answer = 5;
    EXPECT_EQ(kiv_report(&ctx, kiv_severity_info, "stop me"), 5);
    std::string huge(1000, 'x');
    kiv_report(&ctx, kiv_severity_info, "%s", huge.c_str());
    EXPECT_EQ(host.seen.back().text, huge) << "long texts are kept whole";

    // Without a callback the severity alone decides: 0 to 2 answer 0, and 3 to 5 answer -1.
    kiv_build_ctx silent{nullptr, nullptr, 0, p, 0, 0, nullptr};
    for (int sev = 0; sev <= 5; ++sev) EXPECT_EQ(kiv_report(&silent, kiv_severity(sev), "x"), sev <= 2 ? 0 : -1) << sev;
}

TEST_F(Reports, RelayMakesFilesRelativeAndKeepsDependencies) {
    kiv_message m{"zelasm", "/work/proj/build/src/a.s", "odd", 2, 4, 10, -1};
    EXPECT_EQ(kiv_tool_relay(&ctx, kiv_msg_message, &m), 0);
    EXPECT_EQ(host.seen.back().file, "src/a.s");
    EXPECT_STREQ(m.file, "/work/proj/build/src/a.s");  // the tool's record is left alone
    // In a sub-build the path stays absolute; otherwise the project's directory /work/proj/build
    // is cut off, which leaves src/a.s.
    ctx.flags |= kiv_build_sub_build;
    kiv_tool_relay(&ctx, kiv_msg_message, &m);
    EXPECT_EQ(host.seen.back().file, "/work/proj/build/src/a.s");
    ctx.flags &= ~kiv_build_sub_build;

    size_t before = host.seen.size();
    // Neither name was added to the project before, so the record itself has to bring them in.
    kiv_dependency_record d{"a.o", "inc/defs.h"};
    EXPECT_EQ(kiv_tool_relay(&ctx, kiv_msg_dependency, &d), 0);
    EXPECT_EQ(host.seen.size(), before);
    EXPECT_EQ(dependencies("a.o"), std::vector<std::string>{"inc/defs.h"});

    kiv_tool_relay(&ctx, kiv_msg_progress, nullptr);
    EXPECT_EQ(host.seen.back().code, kiv_msg_progress);
}

TEST_F(Reports, OutputLinesBecomeMessagesOrDependencies) {
    // Position and file may follow the text, as here, or lead the line, as in the next case; both
    // are taken out of the text.
    EXPECT_EQ(kiv_output_line(&ctx, "Error: bad thing at line 12 column 4 in file \"/work/proj/build/a.s\""), 0);
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_EQ(host.seen[0].file, "a.s");
    EXPECT_EQ(host.seen[0].text, "bad thing");
    EXPECT_EQ(host.seen[0].severity, 3);
    EXPECT_EQ(host.seen[0].line, 12);
    EXPECT_EQ(host.seen[0].column, 4);
    EXPECT_EQ(kiv_output_line(&ctx, "\"/elsewhere/x.s\", line 3: Warning: outside"), 0);
    EXPECT_EQ(host.seen[1].file, "/elsewhere/x.s");  // not below the root within its depth

    EXPECT_EQ(kiv_output_line(&ctx, "a.o: src/a.c"), 0);
    EXPECT_EQ(host.seen.size(), 2u);
    EXPECT_EQ(dependencies("a.o"), std::vector<std::string>{"src/a.c"});
    // A stop answer also passes through kiv_output_line, so whoever feeds the lines can see it.
    host.answer = 1;
    EXPECT_EQ(kiv_output_line(&ctx, "Linker: (Warning) symbol unused"), 1);
    EXPECT_EQ(host.seen.back().tool, "Linker");
}

TEST_F(Reports, ProgramOutputThroughTheRunner) {
    std::string prog = std::string(ZEL_BIN_DIR) + "/testprog";
    const char *argv[] = {prog.c_str(),
                          "-out",
                          "Warning: first\r\nplain line\n",
                          "-err",
                          "\"/work/proj/build/s.s\", line 0x10: Error: on stderr",
                          "-exit",
                          "2",
                          nullptr};
    // The last line has no line end and must still arrive. The host answers 0 throughout, so the
    // result is the program's own exit status.
    EXPECT_EQ(kiv_run_program(argv, nullptr, 0, kiv_output_line, &ctx), 2);
    ASSERT_EQ(host.seen.size(), 3u);
    EXPECT_EQ(host.seen[0].severity, 2);
    EXPECT_EQ(host.seen[0].text, "first");
    EXPECT_EQ(host.seen[1].severity, 0);
    EXPECT_EQ(host.seen[1].text, "plain line");
    EXPECT_EQ(host.seen[2].file, "s.s");
    // The line number is read as hexadecimal: 0x10 is 16.
    EXPECT_EQ(host.seen[2].line, 16);
}

TEST_F(Reports, ToolMessagesThroughTheLoadedTestTool) {
    tool_entry_table *t = kiv_load_tool("testtool", (std::string(ZEL_BIN_DIR) + "/testtool.so").c_str());
    ASSERT_NE(t, nullptr);
    const char *args[] = {
        "testtool", "-file", "/work/proj/build/m.s", "-at", "7", "2", "-msg", "3", "wrong", "-dep", "m.o",
        "m.h",      nullptr};
    // The count of 12 leaves out the closing null.
    EXPECT_EQ(kiv_run_tool(&ctx, t, "testtool", 12, const_cast<char **>(args), nullptr), 0);
    ASSERT_EQ(host.seen.size(), 2u);  // the poll and the message
    EXPECT_EQ(host.seen[0].code, kiv_msg_poll);
    EXPECT_EQ(host.seen[1].file, "m.s");
    EXPECT_EQ(host.seen[1].line, 7);
    EXPECT_EQ(host.seen[1].column, 2);
    EXPECT_EQ(dependencies("m.o"), std::vector<std::string>{"m.h"});
    kiv_unload_tools(1);
}

}  // namespace
