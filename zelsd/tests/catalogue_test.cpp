// Every message tag zelsd's sources name has exactly one text in its own
// catalogue or the toolbox's, and zelsd.err repeats no tag of either.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cmake/test_files.h"

namespace {

namespace fs = std::filesystem;

std::multimap<std::string, std::string> read_catalogue(const fs::path &path) {
    std::multimap<std::string, std::string> texts;
    std::istringstream in(zel_test::read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) texts.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    return texts;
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
    const std::regex literal("\"((?:Misc|Complain|Fail)_[A-Za-z0-9_]+|help[0-9][A-Za-z0-9_]*)\"");
    std::set<std::string> named;
    for (const auto &entry : fs::directory_iterator(top / "zelsd")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = zel_test::read_text(entry.path());
        for (std::sregex_iterator m(source.begin(), source.end(), literal), end; m != end; ++m) named.insert((*m)[1]);
    }
    EXPECT_GT(named.size(), 20u);
    for (const std::string &tag : named) EXPECT_EQ(own.count(tag) + toolbox.count(tag), 1u) << tag;
    // zelsd.err holds nothing the sources do not name.
    for (const auto &[tag, text] : own) EXPECT_TRUE(named.count(tag)) << tag << " is never printed";
}

}  // namespace
