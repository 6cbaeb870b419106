// A pattern syntax for tests and fuzzing of the automaton: '(' ')', '*',
// '+', '?', '.', '[...]' sets with ranges, '\' escapes, other characters
// themselves; translated into builder steps in both passes.
#pragma once
#include <cstdint>
#include <string_view>

#include "dbg/image/regex.h"

namespace zeltest {

inline void regex_steps(RegexBuilder *b, std::string_view p) {
    for (size_t i = 0; i < p.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        switch (c) {
        case '(': Regex_OpenGroup(b); break;
        case ')': Regex_CloseGroup(b); break;
        case '*':
        case '+':
        case '?': Regex_Repeat(b, char(c)); break;
        case '.': Regex_Char(b, RegexKind + RegexKind_Any); break;
        case '\\':
            if (i + 1 < p.size()) Regex_Char(b, static_cast<unsigned char>(p[++i]));
            break;
        case '[': {
            uint8_t map[32] = {};
            size_t j = i + 1;
            for (; j < p.size() && p[j] != ']'; j++) {
                unsigned lo = static_cast<unsigned char>(p[j]), hi = lo;
                if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
                    hi = static_cast<unsigned char>(p[j + 2]);
                    j += 2;
                }
                for (unsigned k = lo; k <= hi; k++) map[k / 8] |= uint8_t(1u << (k % 8));
            }
            Regex_CharClass(b, map);
            i = j;
            break;
        }
        default: Regex_Char(b, c);
        }
    }
}

// The automaton of a pattern, or null.
inline RegexAutomaton *regex_compile(std::string_view p) {
    RegexBuilder b;
    Regex_Begin(&b);
    regex_steps(&b, p);
    Regex_Allocate(&b);
    regex_steps(&b, p);
    return Regex_Finish(&b);
}

}  // namespace zeltest
