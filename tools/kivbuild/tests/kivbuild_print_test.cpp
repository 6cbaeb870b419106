// The console printer of build messages and the driver without a host.
#include <gtest/gtest.h>

#include <string>

#include "kivbuild.h"
#include "project/kiv_build.h"

namespace {

// Goes through the callback instead of calling the printer directly, so the choice by message code
// is tested as well. The callback's return value is handed out through answer when the caller
// wants it.
std::string printed(const kiv_message &m, int *answer = nullptr) {
    testing::internal::CaptureStdout();
    int r = kivbuild_message(nullptr, kiv_msg_message, &m);
    if (answer) *answer = r;
    return testing::internal::GetCapturedStdout();
}

TEST(KivbuildPrinter, PositionSeverityAndLineEnds) {
    struct {
        kiv_message m;
        const char *out;
        int answer;
    } cases[] = {
        {{"zelasm", "a.s", "bad register", 3, 5, 12, -1},
         "zelasm: \"a.s\", line 12 column 5: Error: bad register\n",
         0},
        {{nullptr, "a.s", "x", 2, kiv_no_column, 7, -1}, "\"a.s\", line 7: Warning: x\n", 0},
        {{nullptr, nullptr, "plain\n", 0, kiv_no_column, -1, -1}, "plain\n", 0},
        {{nullptr, nullptr, "", 1, kiv_no_column, -1, -1}, "Info: \n", 0},
        {{"t", nullptr, "end", 4, kiv_no_column, -1, -1}, "t: Serious error: end\n", 0},
        {{nullptr, nullptr, "boom", 5, kiv_no_column, -1, -1}, "Fatal error: boom\n", 1},
    };
    for (auto &c : cases) {
        // The printer answers only 0 or 1, so -9 would show that no answer was stored.
        int answer = -9;
        EXPECT_EQ(printed(c.m, &answer), c.out);
        EXPECT_EQ(answer, c.answer) << c.out;
    }
}

TEST(KivbuildPrinter, OtherCodes) {
    testing::internal::CaptureStdout();
    kiv_dependency_record d{"a.o", "a.h"};
    EXPECT_EQ(kivbuild_message(nullptr, kiv_msg_dependency, &d), 0);
    kiv_size_report none{"img", "Debug", -1, -1, -1, -1, -1};
    EXPECT_EQ(kivbuild_message(nullptr, kiv_msg_sizes, &none), 0);
    // A size of -1 is left out, but 0 is printed: 12, -1, 0, -1, 3 gives the code, 0-init and
    // debug fields only. With all five at -1 the line ends after the variant.
    kiv_size_report some{"img", "Debug", 12, -1, 0, -1, 3};
    kivbuild_message(nullptr, kiv_msg_sizes, &some);
    EXPECT_EQ(kivbuild_message(nullptr, kiv_msg_poll, nullptr), 0);
    EXPECT_EQ(kivbuild_message(nullptr, 9, nullptr), 1);
    int user = 1;
    EXPECT_EQ(kivbuild_message(&user, 9, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kivmake: a.o depends on a.h\n"
              "kivmake: \"img\" (Debug)\n"
              "kivmake: \"img\" (Debug) code = 12 0-init = 0 debug = 3\n"
              "kivmake: unknown message code 9\n"
              "kivmake: unknown message code 9\n");
}

TEST(KivbuildDriver, NoHostAndNoParentIsASilentTopLevelBuild) {
    char prog[] = "kivbuild", bad[] = "-q";
    // "-q" is an unknown option, so the driver fails before it needs a project. With no callback
    // there is nowhere to report it, and the -1 is the only sign of the error.
    char *argv[] = {prog, bad, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiv_build_main(2, argv, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
