// Every message tag zelsd's sources name has exactly one text in its own
// catalogue or the toolbox's, and zelsd.err repeats no tag of either.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The quoted words of a source that name catalogue tags: "Misc_…",
// "Complain_…", "Fail_…" and "help<digit>…".
std::vector<std::string> quoted_tags(const std::string &source) {
    std::vector<std::string> tags;
    for (size_t open = source.find('"'); open != std::string::npos; open = source.find('"', open + 1)) {
        size_t end = open + 1;
        while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))
            ++end;
        if (end == source.size() || source[end] != '"') continue;
        const std::string word = source.substr(open + 1, end - open - 1);
        bool tag =
            word.size() > 4 && word.compare(0, 4, "help") == 0 && std::isdigit(static_cast<unsigned char>(word[4]));
        for (const char *prefix : {"Misc_", "Complain_", "Fail_"}) {
            const size_t n = std::strlen(prefix);
            tag = tag || (word.size() > n && word.compare(0, n, prefix) == 0);
        }
        if (tag) tags.push_back(word);
        open = end;
    }
    return tags;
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
