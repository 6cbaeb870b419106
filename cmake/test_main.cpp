// Entry of a test program built from several test sources of one folder.
// "--source=<file name>" runs only the tests written in that source (with
// any --gtest_filter on top), so that each source stays a CTest case of
// its own; without it every test of the program runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Leaves out every test of another source; false when the source has none.
bool keep_only(const std::string &source) {
    std::string others;
    bool found = false;
    const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite &suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo &test = *suite.GetTestInfo(j);
            if (base_name(test.file()) == source) {
                found = true;
                continue;
            }
            others += others.empty() ? "" : ":";
            others += std::string(test.test_suite_name()) + "." + test.name();
        }
    }
    if (!found) return false;
    if (others.empty()) return true;
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + others);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const char *prefix = "--source=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0) continue;
        const char *source = argv[i] + std::strlen(prefix);
        if (!keep_only(source)) {
            std::fprintf(stderr, "%s: no tests of %s\n", argv[0], source);
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
