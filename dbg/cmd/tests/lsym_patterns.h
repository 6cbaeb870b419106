// lsym against fnmatch(3): the names an lsym listing shows, and '*'/'?'
// patterns made from known names (characters turned into wildcards or into
// the other letter case) or from an alphabet.
#pragma once
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zeltest {

// "name<blanks>= 0x..." lines; a name past column 20 stands alone with its
// value on the next line.
inline std::set<std::string> lsym_listed(const std::string &printed) {
    std::set<std::string> found;
    for (size_t at = 0; at < printed.size();) {
        size_t end = printed.find('\n', at);
        if (end == std::string::npos) end = printed.size();
        const std::string line = printed.substr(at, end - at);
        at = end + 1;
        if (line.rfind(std::string(21, ' ') + "= 0x", 0) == 0) continue;
        const std::string name = line.substr(0, line.find_first_of(" ="));
        EXPECT_TRUE(found.insert(name).second) << "listed twice: " << name;
    }
    return found;
}

inline std::set<std::string> fnmatch_selects(const std::string &pattern, const std::set<std::string> &names) {
    std::set<std::string> out;
    for (const std::string &n : names)
        if (fnmatch(pattern.c_str(), n.c_str(), 0) == 0) out.insert(n);
    return out;
}

inline std::vector<std::string> lsym_patterns(const std::set<std::string> &names, const std::string &letters, int count,
                                              std::mt19937 &random) {
    auto pick = [&](const std::string &from) { return from[random() % from.size()]; };
    std::vector<std::string> patterns{"*", "?", "a*", "*_", "?b*B", "**a", "A?*?", "*$*"};
    for (int i = 0; i < count; i++) {
        std::string p;
        if (i % 3 == 0) {
            for (size_t n = 1 + random() % 8; n; n--) p += pick(letters + "*?");
        } else {
            auto it = names.begin();
            std::advance(it, random() % names.size());
            for (char c : *it) {
                const unsigned r = random() % 10;
                if (r == 0) p += '?';
                else if (r == 1) p += '*';
                else if (r == 2 && p.size() && p.back() == '*') continue;
                else if (r == 3 && std::isalpha(static_cast<unsigned char>(c))) p += char(c ^ 0x20);
                else p += c;
            }
        }
        if (p.empty() || p[0] == '$') p.insert(p.begin(), '?');
        patterns.push_back(p);
    }
    return patterns;
}

}  // namespace zeltest
