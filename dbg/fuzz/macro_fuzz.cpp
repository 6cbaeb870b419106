// Any text through the macro expander with a fixed chain of definitions,
// undefinitions, stringizing and pasting macros, then parsed.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "dbg/run/expressions.h"
#include "dbg/image/macro_expand.h"
#include "dbg/tests/started_toolbox.h"
#include "dbg/image/wik_reader.h"

namespace {

// The chain as the WIK reader lays it out: newest entry first.
struct Chain {
    // Deques, because emplace_back leaves existing elements where they are: entries point at
    // records and at each other, and a growing vector would leave those pointers dangling. A
    // copied Chain would still point into the original.
    std::deque<WikMacroRecord> records;
    std::deque<WikMacroLineEntry> entries;
    // A count of -1 marks a macro without a parameter list, while 0 means an empty one, as for Z.
    // Parameter names follow one another, each ended by a NUL, so "a\0b" holds two. defined = 0
    // adds an undefinition.
    void add(const char *name, const char *body, int32_t count, const char *parameters, uint8_t defined = 1) {
        WikMacroRecord &m = records.emplace_back();
        m.name = name;
        m.body = body;
        m.defined = defined;
        m.second = defined;
        m.parameter_count = uint32_t(count);
        m.parameters = parameters;
        WikMacroLineEntry &e = entries.emplace_back();
        // Links to the entry added just before, or null for the first, so a walk from
        // entries.back() meets the newest first.
        e.next = entries.size() > 1 ? &entries[entries.size() - 2] : nullptr;
        e.macro = &m;
    }
    Chain() {
        add("N", "10", -1, nullptr);
        add("F", "((x)*2)", 1, "x");
        add("S", "#x", 1, "x");
        add("C", "a ## b", 2, "a\0b");
        // Names itself, as A and B below name each other, so expansion has to stop on recursion.
        add("R", "R+F(R)", -1, nullptr);
        add("G", "F(N) C(N, x) S(G)", -1, nullptr);
        add("Z", "0", 0, nullptr);
        add("H", "F(x) ## # y", 2, "x\0y");
        add("D", "1", -1, nullptr);
        // Added after D's definition, so a walk from the newest entry meets the undefinition
        // first.
        add("D", "", -1, nullptr, 0);
        add("A", "B B", -1, nullptr);
        add("B", "A \"q\\\"\" 'c'", -1, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Chain chain;
    zeltest::StartedToolbox t;
    if (t.started) {
        ProcessorState *state = t.state;
        FrameRecord frame{};
        // The cursor carries the address of the newest entry as an integer; this is how the
        // expander gets the chain, so it must be the back, not the front.
        frame.position.cursor = reinterpret_cast<uintptr_t>(&chain.entries.back());
        const std::string text(reinterpret_cast<const char *>(data), size);
        const char *out = nullptr;
        if (Macro_ExpandText(state, text.c_str(), &out, &frame) == 0) {
            ExprNode *tree = nullptr;
            Dbg_ParseExpression(state, &frame, out, nullptr, &tree, 0);
        }
    }
    return 0;
}
