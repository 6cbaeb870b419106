// Message catalogues as the tests read them: the tag:text lines of a
// catalogue file (a repeated tag keeps every text, so a check can count
// them), and the quoted words of a source that name tags.
#pragma once
#include <cctype>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cmake/test_files.h"

namespace zel_test {

inline std::multimap<std::string, std::string> read_catalogue(const std::filesystem::path &path) {
    std::multimap<std::string, std::string> texts;
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) texts.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    return texts;
}

// The quoted words of a source ("Prefix_…" of the given prefixes, and
// "help<digit>…" when asked) in order of appearance.
inline std::vector<std::string> quoted_tags(const std::string &source, std::initializer_list<const char *> prefixes,
                                            bool help_topics = false) {
    std::vector<std::string> tags;
    for (size_t open = source.find('"'); open != std::string::npos; open = source.find('"', open + 1)) {
        size_t end = open + 1;
        while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))
            ++end;
        if (end == source.size() || source[end] != '"') continue;
        const std::string word = source.substr(open + 1, end - open - 1);
        bool tag = help_topics && word.size() > 4 && word.compare(0, 4, "help") == 0 &&
                   std::isdigit(static_cast<unsigned char>(word[4]));
        for (const char *prefix : prefixes) {
            const size_t n = std::strlen(prefix);
            tag = tag || (word.size() > n && word.compare(0, n, prefix) == 0);
        }
        if (tag) tags.push_back(word);
        open = end;
    }
    return tags;
}

}  // namespace zel_test
