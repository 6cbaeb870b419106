// The pattern automaton: builder, closure and matcher.
#include "dbg/image/regex.h"

#include <bitset>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A state is an op, its argument, the successor's index and, for a split, a second successor.
// Indices are single bytes, which limits how many states an automaton can have.
constexpr size_t StateBytes = 4;

// A filling pass that outruns its count abandons the automaton.
void abandon(RegexBuilder *b) {
    Regex_Free(b->automaton);
    b->automaton = nullptr;
    b->states = nullptr;
    b->pass = 1;
}

// Room for one more state, keeping the last one for the accepting state.
uint8_t *take_state(RegexBuilder *b) {
    if (b->pass != 2 || !b->automaton) return nullptr;
    // With a state_count of 3, indices 0 and 1 can be taken and 2 stays free for Regex_Finish. The
    // caller advances next itself once the state is filled.
    if (b->next + 1 >= b->automaton->state_count) {
        abandon(b);
        return nullptr;
    }
    return b->states + StateBytes * b->next;
}

void put_atom(RegexBuilder *b, uint8_t op, uint8_t arg) {
    uint8_t *s = take_state(b);
    if (!s) return;
    s[0] = op;
    s[1] = arg;
    // Each atom leads to the state that will be taken next, which is the accepting state if
    // nothing follows.
    s[2] = uint8_t(b->next + 1);
    s[3] = 0;
    b->lastAtom = b->next++;
}

// States a path of empty moves and splits reaches that consume, test the
// start or accept: two states with the same set match the same texts.
using Reach = std::bitset<256>;

bool passes(uint8_t op) { return op == RegexOp_Empty || op == RegexOp_Split; }

std::vector<Reach> reach_all(const uint8_t *s, uint32_t n) {
    std::vector<Reach> out(n);
    std::vector<uint32_t> stack;
    for (uint32_t i = 0; i < n; i++) {
        Reach seen;
        stack.assign(1, i);
        // Marked states are not entered twice, so the walk ends even when the moves form a loop.
        seen.set(i);
        while (!stack.empty()) {
            const uint32_t t = stack.back();
            stack.pop_back();
            const uint8_t *st = s + StateBytes * t;
            if (!passes(st[0])) {
                out[i].set(t);
                continue;
            }
            // An empty move has one link, a split two. Links outside the table are ignored.
            for (int link = 2; link <= (st[0] == RegexOp_Split ? 3 : 2); link++)
                if (st[link] < n && !seen[st[link]]) {
                    seen.set(st[link]);
                    stack.push_back(st[link]);
                }
        }
    }
    return out;
}

struct Edge {
    uint32_t from;
    int link;  // 2 successor, 3 second successor
};

// Follows the non-consuming paths from one link of split x; the edge that
// leads back to x, if any. Visited states are marked while the search runs.
bool find_return(uint8_t *s, uint32_t n, uint32_t x, int link, Edge *out) {
    std::vector<Edge> stack{{x, link}};
    bool found = false;
    while (!stack.empty() && !found) {
        const Edge e = stack.back();
        stack.pop_back();
        const uint32_t t = s[StateBytes * e.from + e.link];
        // Tested before the mark, since x itself is not marked and the closing edge has to be
        // reported.
        if (t == x) {
            *out = e;
            found = true;
        } else if (t < n && passes(s[StateBytes * t])) {
            // The added bit makes passes fail for this state, so it is entered once. The ops are
            // therefore unusable for others until the bits are cleared below.
            s[StateBytes * t] |= RegexOp_Visited;
            stack.push_back({t, 2});
            if ((s[StateBytes * t] & ~RegexOp_Visited) == RegexOp_Split) stack.push_back({t, 3});
        }
    }
    for (uint32_t i = 0; i < n; i++) s[StateBytes * i] &= uint8_t(~RegexOp_Visited);
    return found;
}

// Removes loops of non-consuming moves: a split whose one branch leads back
// to it without consuming becomes an empty move along that branch, and the
// edge that closed the loop takes the split's other branch. A change is kept
// only when every state still reaches the same consuming states; a loop that
// cannot be removed that way stays, and the matcher, which holds a state
// once per generation, still ends.
void close_loops(uint8_t *s, uint32_t n) {
    std::vector<bool> kept(n);
    std::vector<uint8_t> saved;
    // Each accepted change turns a split into an empty move and restarts the search, and a split
    // whose rewrite failed is marked in kept, so the outer loop ends.
    bool changed = true;
    while (changed) {
        changed = false;
        for (uint32_t x = 0; x < n && !changed; x++) {
            if (s[StateBytes * x] != RegexOp_Split || kept[x]) continue;
            for (int link = 2; link <= 3 && !changed; link++) {
                Edge back{};
                if (!find_return(s, n, x, link, &back)) continue;
                const std::vector<Reach> before = reach_all(s, n);
                saved.assign(s, s + StateBytes * n);
                uint8_t *st = s + StateBytes * x;
                const uint8_t other = st[link == 2 ? 3 : 2];
                // The closing edge is redirected before st is overwritten, because the other
                // branch would otherwise be lost.
                s[StateBytes * back.from + back.link] = other;
                st[2] = st[link];
                st[0] = RegexOp_Empty;
                if (reach_all(s, n) == before) {
                    changed = true;
                } else {
                    // Restores the whole table, since the closing edge may lie in a state other
                    // than x.
                    std::memcpy(s, saved.data(), saved.size());
                    kept[x] = true;
                }
            }
        }
    }
}

bool kind_matches(uint8_t kind, unsigned char c, size_t pos, size_t length) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    const bool graphic = c > ' ' && c < 127;
    switch (kind) {
    case RegexKind_Any: return true;
    case RegexKind_Start: return pos == 0;
    // True for the final character, which the state then consumes; it is not a test for the
    // position after the text.
    case RegexKind_Last: return pos + 1 == length;
    case RegexKind_Letter: return upper || lower;
    case RegexKind_Alnum: return upper || lower || digit;
    case RegexKind_Digit: return digit;
    // Setting bit 0x20 folds capitals to small letters, so 'F' (0x46) is compared as 'f' (0x66).
    case RegexKind_Hex: return digit || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    case RegexKind_Upper: return upper;
    case RegexKind_Lower: return lower;
    case RegexKind_Space: return c == ' ' || (c >= '\t' && c <= '\r');
    case RegexKind_Control: return c < ' ' || c == 127;
    case RegexKind_Graphic: return graphic;
    case RegexKind_Print: return graphic || c == ' ';
    case RegexKind_Punct: return graphic && !(upper || lower || digit);
    default: return false;
    }
}

// The ring of one generation and the next, separated by markers.
struct Ring {
    uint8_t entries[256];
    uint8_t head = 0;
    unsigned count = 0;
    void push_front(uint8_t e) {
        // The index is a byte and wraps: from head 0 the entry goes to 255, so no modulo is
        // needed.
        entries[--head] = e;
        count++;
    }
    void push_back(uint8_t e) {
        entries[uint8_t(head + count)] = e;
        count++;
    }
    // Does not test for an empty ring; the matcher keeps a marker in it at all times.
    uint8_t pop() {
        count--;
        return entries[head++];
    }
};

}  // namespace

// An automaton takes two identical rounds of calls: Regex_Begin, the pattern's calls to count,
// Regex_Allocate, the same calls again to fill, then Regex_Finish. The count starts at 1 for the
// accepting state.
void Regex_Begin(RegexBuilder *b) {
    *b = RegexBuilder{};
    b->stateCount = 1;
    b->group = RegexNone;
    b->lastAtom = RegexNone;
    b->pass = 1;
}

void Regex_Allocate(RegexBuilder *b) {
    const uint64_t total = uint64_t(b->stateCount) + b->extraCount;
    // On a refusal or a failed allocation the pass stays 1, so the second round only counts again
    // and Regex_Finish returns null.
    if (b->pass != 1 || total > RegexMaxStates) return;
    // The header, the 32-byte class maps and the states share one block, so Regex_Free releases
    // them together. For a* the count is 3 states plus 1 extra, of which the filling pass uses 3.
    const size_t bytes = sizeof(RegexAutomaton) + 32 * size_t(b->classCount) + StateBytes * total;
    void *block = ::operator new(bytes, std::nothrow);
    if (!block) return;
    std::memset(block, 0, bytes);
    RegexAutomaton *a = static_cast<RegexAutomaton *>(block);
    a->state_count = uint32_t(total);
    a->class_count = b->classCount;
    b->automaton = a;
    b->states = Regex_States(a);
    b->next = 0;
    b->nextClass = 0;
    b->startIndex = 0;
    b->group = RegexNone;
    b->lastAtom = RegexNone;
    b->lastIndex = 0;
    b->pass = 2;
}

RegexAutomaton *Regex_Finish(RegexBuilder *b) {
    RegexAutomaton *a = b->automaton;
    if (b->pass != 2 || !a) return nullptr;
    uint8_t *accept = b->states + StateBytes * b->next;
    accept[0] = RegexOp_Accept;
    a->start = b->startIndex;
    // Only the states in use are passed. The automaton now belongs to the caller, who releases it
    // with Regex_Free.
    close_loops(b->states, b->next + 1);
    return a;
}

void Regex_Free(RegexAutomaton *a) { ::operator delete(a); }

void Regex_Char(RegexBuilder *b, uint32_t code) {
    if (b->pass == 1) {
        b->stateCount++;
        return;
    }
    // Codes below RegexKind carry the character in their low byte, those from RegexKind on a
    // character kind.
    if (code < RegexKind) {
        put_atom(b, code & RegexNegate ? RegexOp_NotLiteral : RegexOp_Literal, uint8_t(code));
        return;
    }
    const uint32_t kind = (code - RegexKind) & 0xFF;
    // The negation bit is ignored for kinds up to RegexKind_Last.
    const bool negated = ((code - RegexKind) & RegexNegate) && kind > RegexKind_Last;
    put_atom(b, negated ? RegexOp_NotKind : RegexOp_Kind, uint8_t(kind));
}

// The map has one bit per byte value: 'A' (65) is bit 1 of byte 8. The state stores the map's
// number, not the map.
void Regex_CharClass(RegexBuilder *b, const uint8_t map[32]) {
    if (b->pass == 1) {
        b->stateCount++;
        b->classCount++;
        return;
    }
    if (!b->automaton) return;
    if (b->nextClass >= b->automaton->class_count) {
        abandon(b);
        return;
    }
    std::memcpy(Regex_Classes(b->automaton) + 32 * b->nextClass, map, 32);
    put_atom(b, RegexOp_Class, uint8_t(b->nextClass++));
}

void Regex_OpenGroup(RegexBuilder *b) {
    if (b->pass == 1) {
        b->stateCount++;
        return;
    }
    uint8_t *s = take_state(b);
    if (!s) return;
    s[0] = RegexOp_Empty;
    s[2] = uint8_t(b->next + 1);
    // An empty move has no use for its second link, so it holds the enclosing group's index while
    // the group is open. The open groups thus form a stack inside the state table.
    s[3] = uint8_t(b->group);
    b->group = b->next++;
    b->startIndex = b->group + 1;
}

void Regex_CloseGroup(RegexBuilder *b) {
    if (b->pass != 2 || !b->automaton || b->group == RegexNone) return;
    uint8_t *g = b->states + StateBytes * b->group;
    // The whole group becomes the last atom, so a repeat that follows applies to all of it.
    b->lastAtom = b->group;
    b->group = g[3];
    g[2] = uint8_t(b->startIndex);
    // Goes back to the first state of the enclosing group, or to state 0 at the outermost level.
    b->startIndex = b->group == RegexNone ? 0 : b->group + 1;
}

// The atom keeps its index, because earlier states already lead to it. For a+ the new state 1
// splits back to 0 or on to 2. For a* the letter moves to state 1 and leads back to 0, and state 0
// becomes a split to 1 or 2.
void Regex_Repeat(RegexBuilder *b, char op) {
    if (op != '*' && op != '+' && op != '?') return;
    if (b->pass == 1) {
        b->stateCount++;
        b->extraCount++;
        return;
    }
    if (b->lastAtom == RegexNone || !b->automaton || b->lastAtom >= b->next) return;
    uint8_t *s = take_state(b);
    if (!s) return;
    uint8_t *a = b->states + StateBytes * b->lastAtom;
    const uint8_t after = uint8_t(b->next + 1);
    if (op == '+') {
        s[0] = RegexOp_Split;
        s[1] = 0;
        s[2] = uint8_t(b->lastAtom);
        s[3] = after;
    } else {
        // The atom's successor was already this new state, so a[2] needs no change. For a group
        // the copy is an empty move reached at the group's end, leading back for '*' and onward
        // for '?'.
        std::memcpy(s, a, StateBytes);
        s[2] = op == '*' ? uint8_t(b->lastAtom) : after;
        a[0] = RegexOp_Split;
        a[1] = 0;
        a[3] = after;
    }
    b->next++;
    b->lastIndex = after;
}

// Copies the literals that begin the pattern and returns the first state not copied: for ab* the
// buffer gets "a" and the result is 1, the split. The text is cut at size - 1 characters, and a
// size of 0 writes nothing.
uint32_t Regex_LiteralPrefix(const RegexAutomaton *a, char *buffer, size_t size) {
    const uint8_t *s = Regex_States(a);
    uint32_t i = a->start;
    size_t n = 0;
    while (i < a->state_count && s[StateBytes * i] == RegexOp_Literal && n + 1 < size && n < a->state_count) {
        buffer[n++] = char(s[StateBytes * i + 1]);
        i = s[StateBytes * i + 2];
    }
    if (size) buffer[n] = 0;
    return i;
}

// With search set, returns the first start from which a match is found, or -1. Otherwise the match
// begins at 0 and the result is length + 1 for a full match, else the position where it stopped:
// the pattern ab gives 3 for "ab", 2 for "abc" and 1 for "ax".
int64_t Regex_Match(const char *text, size_t length, const RegexAutomaton *a, int search) {
    if (!a || a->start >= a->state_count || a->state_count > RegexMaxStates) return -1;
    const uint8_t *states = Regex_States(a);
    const uint8_t *classes = Regex_Classes(a);
    const uint32_t n = a->state_count;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    // Generation stamps: a state is in generation g when pushed during it
    // or appended for it, and it enters a generation only once.
    uint64_t pushed[RegexMaxStates], appended[RegexMaxStates];
    // An empty text still gets one try, so a pattern that matches nothing can succeed.
    const size_t starts = search && length ? length : 1;
    for (size_t start = 0; start < starts; start++) {
        std::memset(pushed, 0, sizeof(uint64_t) * n);
        std::memset(appended, 0, sizeof(uint64_t) * n);
        uint64_t g = 1;
        Ring ring;
        ring.push_back(uint8_t(a->start));
        ring.push_back(uint8_t(RegexNone));
        pushed[a->start] = g;
        size_t pos = start;
        bool accepted = false;
        // For moves that consume nothing: the state goes in front of the marker and is handled at
        // the same position.
        auto now = [&](uint8_t s) {
            if (s >= n || pushed[s] == g || appended[s] == g) return;
            pushed[s] = g;
            ring.push_front(s);
        };
        // For states reached by consuming a character: they wait behind the marker for the next
        // position.
        auto later = [&](uint8_t s) {
            if (s >= n || appended[s] == g + 1) return;
            appended[s] = g + 1;
            ring.push_back(s);
        };
        // Ends when the marker is alone, with neither a current state nor one waiting for the next
        // character.
        while (ring.count > 1 || ring.entries[ring.head] != RegexNone) {
            const uint8_t e = ring.pop();
            if (e == RegexNone) {
                pos++;
                g++;
                ring.push_back(uint8_t(RegexNone));
                // An acceptance counts only for the position it was found at, so a match of a mere
                // prefix is forgotten as the text goes on.
                accepted = false;
                continue;
            }
            const uint8_t *st = states + StateBytes * e;
            const bool inside = pos < length;
            const unsigned char c = inside ? t[pos] : 0;
            switch (st[0]) {
            case RegexOp_Literal:
                if (inside && c == st[1]) later(st[2]);
                break;
            case RegexOp_NotLiteral:
                if (inside && c != st[1]) later(st[2]);
                break;
            case RegexOp_Kind:
                if (st[1] == RegexKind_Start) {
                    // Tests the position in the whole text, so a search from a later start does
                    // not pass.
                    if (pos == 0) now(st[2]);
                } else if (inside && kind_matches(st[1], c, pos, length)) {
                    later(st[2]);
                }
                break;
            case RegexOp_NotKind:
                if (inside && !kind_matches(st[1], c, pos, length)) later(st[2]);
                break;
            case RegexOp_Class:
                if (inside && st[1] < a->class_count && (classes[32 * st[1] + c / 8] >> (c % 8) & 1)) later(st[2]);
                break;
            case RegexOp_Split:
                // Pushed first and therefore handled after st[2], since both go to the front.
                now(st[3]);
                now(st[2]);
                break;
            case RegexOp_Empty: now(st[2]); break;
            case RegexOp_Accept:
                if (search) return int64_t(start);
                accepted = true;
                break;
            default: break;
            }
        }
        if (!search) return accepted && pos == length ? int64_t(length) + 1 : int64_t(pos);
    }
    return -1;
}

// Finds the leftmost start in one pass, carrying the threads of all starts together where
// Regex_Match begins again for each. Anchored, it tries start 0 alone and returns 0 or -1.
int64_t Regex_Find(const char *text, size_t length, const RegexAutomaton *a, int anchored) {
    if (!a || a->start >= a->state_count || a->state_count > RegexMaxStates) return -1;
    const uint8_t *states = Regex_States(a);
    const uint8_t *classes = Regex_Classes(a);
    const uint32_t n = a->state_count;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    // A consuming state and the position its path started at; a list holds
    // its threads in the order of their starts, so a state reached again
    // in one generation is kept with the earlier start.
    struct Thread {
        uint8_t state;
        size_t start;
    };
    struct List {
        Thread at[RegexMaxStates];
        uint32_t count = 0;
        void push(Thread t) { at[count++] = t; }
    };
    List lists[2];
    List *now = &lists[0], *later = &lists[1];
    uint64_t stamp[RegexMaxStates];
    std::memset(stamp, 0, sizeof(uint64_t) * n);
    uint64_t generation = 1;
    int64_t best = -1;
    // A state is expanded once per generation and pushes at most two links, so 2 * RegexMaxStates
    // + 1 entries suffice.
    uint8_t stack[2 * RegexMaxStates + 2];
    auto add = [&](List &into, uint8_t first, size_t start, size_t pos) {
        size_t depth = 0;
        stack[depth++] = first;
        while (depth) {
            const uint8_t s = stack[--depth];
            // The first thread to reach a state keeps it. Threads are added in the order of their
            // starts, so that is the earliest one.
            if (s >= n || stamp[s] == generation) continue;
            stamp[s] = generation;
            const uint8_t *st = states + StateBytes * s;
            switch (st[0]) {
            case RegexOp_Empty: stack[depth++] = st[2]; break;
            case RegexOp_Split:
                stack[depth++] = st[3];
                stack[depth++] = st[2];
                break;
            case RegexOp_Accept:
                // A thread that began earlier may accept later than another, so the smallest start
                // is kept.
                if (best < 0 || int64_t(start) < best) best = int64_t(start);
                break;
            case RegexOp_Kind:
                if (st[1] == RegexKind_Start) {
                    if (pos == 0) stack[depth++] = st[2];
                    break;
                }
                into.push({s, start});
                break;
            default: into.push({s, start}); break;
            }
        }
    };
    add(*now, uint8_t(a->start), 0, 0);
    for (size_t pos = 0; pos < length; pos++) {
        // The first thread has the earliest start; if even that is not before the best one, no
        // remaining thread can improve the result.
        if (best >= 0 && (!now->count || int64_t(now->at[0].start) >= best)) break;
        if (anchored && !now->count) break;
        const unsigned char c = t[pos];
        // A new generation before any add lets states enter the next list even if they are in the
        // current one.
        generation++;
        later->count = 0;
        for (uint32_t k = 0; k < now->count; k++) {
            const Thread &th = now->at[k];
            if (best >= 0 && int64_t(th.start) >= best) break;
            const uint8_t *st = states + StateBytes * th.state;
            bool taken = false;
            switch (st[0]) {
            case RegexOp_Literal: taken = c == st[1]; break;
            case RegexOp_NotLiteral: taken = c != st[1]; break;
            case RegexOp_Kind: taken = kind_matches(st[1], c, pos, length); break;
            case RegexOp_NotKind: taken = !kind_matches(st[1], c, pos, length); break;
            case RegexOp_Class:
                taken = st[1] < a->class_count && (classes[32 * st[1] + c / 8] >> (c % 8) & 1);
                break;
            default: break;
            }
            if (taken) add(*later, st[2], th.start, pos + 1);
        }
        // The new start comes after all surviving threads, which keeps the list ordered. For b in
        // "ab", start 0 dies on 'a', start 1 is added here and accepts at the next character, so
        // the result is 1.
        if (!anchored && best < 0 && pos + 1 < length) add(*later, uint8_t(a->start), pos + 1, pos + 1);
        std::swap(now, later);
    }
    return best;
}
