// Every message tag zelsd's sources name has exactly one text in its own
// catalogue or the toolbox's, and zelsd.err repeats no tag of either.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cmake/catalogue_file.h"

namespace {

namespace fs = std::filesystem;
using zel_test::read_catalogue;

std::vector<std::string> quoted_tags(const std::string &source) {
    return zel_test::quoted_tags(source, {"Misc_", "Complain_", "Fail_"}, true);
}

TEST(Catalogue, QuotedTagsAreFound) {
    EXPECT_EQ(quoted_tags("f(\"Misc_A1\", \"x\"); g(\"help2b\") \"Fail_\" \"helpx\" \"Complain_B c\" \"Fail_C\""),
              (std::vector<std::string>{"Misc_A1", "help2b", "Fail_C"}));
}

TEST(Catalogue, EveryTagZelsdNamesHasOneText) {
    const fs::path top = ZEL_SOURCE_DIR;
    const auto own = read_catalogue(top / "zelsd/zelsd.err");
    const auto toolbox = read_catalogue(top / "dbg/zeldbg.err");
    ASSERT_FALSE(own.empty());
    for (const auto &[tag, text] : own) {
        EXPECT_EQ(own.count(tag), 1u) << "repeated " << tag;
        EXPECT_EQ(toolbox.count(tag), 0u) << tag << " is the toolbox's";
    }
    std::set<std::string> named;
    for (const auto &entry : fs::directory_iterator(top / "zelsd")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = zel_test::read_text(entry.path());
        for (const std::string &tag : quoted_tags(source)) named.insert(tag);
    }
    EXPECT_GT(named.size(), 20u);
    for (const std::string &tag : named) EXPECT_EQ(own.count(tag) + toolbox.count(tag), 1u) << tag;
    // zelsd.err holds nothing the sources do not name.
    for (const auto &[tag, text] : own) EXPECT_TRUE(named.count(tag)) << tag << " is never printed";
}

}  // namespace
