// A small non-deterministic automaton for text patterns. It has no syntax of
// its own: a caller translates its pattern into builder steps, once to count
// (after Regex_Begin) and once to fill (after Regex_Allocate), then calls
// Regex_Finish. The matcher runs every path at once.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint8_t {
    RegexOp_Empty = 0,
    RegexOp_Literal = 1,
    RegexOp_NotLiteral = 3,
    RegexOp_Kind = 4,
    RegexOp_NotKind = 6,
    RegexOp_Class = 8,
    RegexOp_Split = 16,
    RegexOp_Accept = 32,
    RegexOp_Visited = 0x40,  // set on a state only while the closure runs
};

// Character kinds: Regex_Char(builder, RegexKind + n).
enum : uint32_t {
    RegexKind = 512,
    RegexKind_Any = 0,
    RegexKind_Start = 1,  // position 0 of the text; consumes nothing
    RegexKind_Last = 2,   // the text's last character
    RegexKind_Letter = 3,
    RegexKind_Alnum = 4,
    RegexKind_Digit = 5,
    RegexKind_Hex = 6,
    RegexKind_Upper = 7,
    RegexKind_Lower = 8,
    RegexKind_Space = 9,
    RegexKind_Control = 10,
    RegexKind_Graphic = 11,
    RegexKind_Print = 12,
    RegexKind_Punct = 13,
    RegexNegate = 0x100,
};

constexpr uint32_t RegexMaxStates = 254;
constexpr uint32_t RegexNone = 255;  // no group; also the matcher's generation marker

// One heap block: this header, class_count 32-byte bit maps, then
// state_count states of four bytes {operation, argument, successor, second
// successor or enclosing group}. Freed by the caller with Regex_Free.
struct RegexAutomaton {
    uint32_t state_count;
    uint32_t class_count;
    uint32_t start;
};

inline uint8_t *Regex_Classes(RegexAutomaton *a) { return reinterpret_cast<uint8_t *>(a + 1); }
inline const uint8_t *Regex_Classes(const RegexAutomaton *a) { return reinterpret_cast<const uint8_t *>(a + 1); }
inline uint8_t *Regex_States(RegexAutomaton *a) { return Regex_Classes(a) + 32 * a->class_count; }
inline const uint8_t *Regex_States(const RegexAutomaton *a) { return Regex_Classes(a) + 32 * a->class_count; }

// Caller-owned; the same steps run in both passes.
struct RegexBuilder {
    uint32_t stateCount;  // counted, starting at 1 for the accepting state
    uint32_t extraCount;  // reserved for repeats
    uint32_t classCount;
    RegexAutomaton *automaton;  // none before Regex_Allocate
    uint8_t *states;
    uint32_t next;  // index of the next free state
    uint32_t nextClass;
    uint32_t startIndex;
    uint32_t group;     // innermost open group's state, RegexNone when none
    uint32_t lastAtom;  // operand of a repeat, RegexNone before the first atom
    uint32_t pass;      // 1 counting, 2 filling
    uint32_t lastIndex;
};

void Regex_Begin(RegexBuilder *b);
void Regex_Allocate(RegexBuilder *b);
// The automaton, or null when it was not allocated (too many states) or the
// filling pass made more states than the counting pass counted.
RegexAutomaton *Regex_Finish(RegexBuilder *b);
void Regex_Free(RegexAutomaton *a);

void Regex_Char(RegexBuilder *b, uint32_t code);
void Regex_CharClass(RegexBuilder *b, const uint8_t map[32]);
void Regex_OpenGroup(RegexBuilder *b);
void Regex_CloseGroup(RegexBuilder *b);
void Regex_Repeat(RegexBuilder *b, char op);  // '*', '+' or '?'

// The literals that begin every match, at most size - 1 of them, terminated;
// returns the index of the first state not copied.
uint32_t Regex_LiteralPrefix(const RegexAutomaton *a, char *buffer, size_t size);

// Search clear: the position of the last generation that still held states,
// or length + 1 when the whole text matches. Search set: the first start
// position from which the accepting state is reached, else -1.
int64_t Regex_Match(const char *text, size_t length, const RegexAutomaton *a, int search);

// The leftmost start of a match (every start position, or position 0 only
// when anchored is set), or -1: one pass over the text, each state held
// once per position, so the time grows with the length times the states.
int64_t Regex_Find(const char *text, size_t length, const RegexAutomaton *a, int anchored);
