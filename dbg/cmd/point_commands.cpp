// Breakpoints and watchpoints with their counts, DO lists and conditions,
// the moves of the current context, and the low-level symbol listing.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/run/context_text.h"
#include "dbg/target/host_hooks.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/watchpoints.h"

namespace cmd {
namespace {

// The word is a slice of a longer line with no terminator of its own, so its length has to go
// along with it.
bool keyword(const char *word, size_t n, const char *name) { return Cmd_PrefixMatch(word, n, name) != 0; }

// The tail of break and watch: count, DO list, condition.
struct Tail {
    // With no number typed the count is 1, which the listings leave out because they show counts
    // only above 1.
    uint32_t count = 1;
    // Kept apart from do_text so that an empty list, do {}, still differs from no list at all.
    bool has_do = false;
    std::string do_text;
    bool has_condition = false;
    std::string condition;
};

// The next word of the tail: up to a blank or a brace.
size_t word_length(const char *p) {
    size_t n = 0;
    while (p[n] && !blank(p[n]) && p[n] != '{') ++n;
    return n;
}

// Reads the parts in one fixed order, each of them optional. For "3 do {step} if x==2" the count
// becomes 3, do_text "step" and condition "x==2". On an error tail may be partly filled, so the
// callers return without using it.
int read_tail(const char *p, Tail &tail) {
    p = skip_blanks(p);
    // Only a leading digit makes a count; otherwise the same text goes on to be tried as a
    // keyword.
    if (std::isdigit((unsigned char)*p)) {
        size_t n = 0;
        while (p[n] && !blank(p[n])) ++n;
        std::string word(p, n);
        if (!Cmd_ParsePositive(word.c_str(), &tail.count, 0)) return Cmd_CommandSyntax;
        p = skip_blanks(p + n);
    }
    // The word also ends at a brace, so do{...} can be typed without a blank after do.
    size_t n = word_length(p);
    if (n && keyword(p, n, "do")) {
        p = skip_blanks(p + n);
        if (*p != '{') return Cmd_Brace;
        // The result is the length of the braced text with both braces, hence the 2 taken off
        // below: for {a;b} it is 5, and 3 characters are copied from p + 1.
        size_t end = match_brace(p);
        if (end == std::string::npos) return Cmd_Brace;
        tail.has_do = true;
        tail.do_text.assign(p + 1, end - 2);
        p = skip_blanks(p + end);
        // Measured again because n still holds the length of the do word.
        n = word_length(p);
    }
    if (n && keyword(p, n, "if")) {
        p = skip_blanks(p + n);
        if (!*p) return Cmd_CommandSyntax;
        tail.has_condition = true;
        // The condition takes the rest of the line, blanks included. It therefore has to come
        // last: a do typed after if becomes part of the condition.
        tail.condition = p;
        return 0;
    }
    // Whatever is left here fitted none of the parts in their order, so it is an error and not
    // ignored.
    return *p ? Cmd_BadEnd : 0;
}

// The DO text of a breakpoint or watchpoint, when it has one.
void free_do_text(BreakAction action, uintptr_t argument) {
    // Only an argument paired with do_list_action is a string these commands allocated; the
    // argument of another action is left alone.
    if (action == do_list_action) Cmd_Free(reinterpret_cast<char *>(argument));
}

// The DO lists of the current processor's watchpoints.
std::vector<uintptr_t> watch_do_lists() {
    std::vector<uintptr_t> lists;
    // The callback is passed as a plain function pointer and cannot capture, so the vector reaches
    // it through argument.
    auto collect = [](ProcessorState *, WatchPointRecord *w, void *argument) {
        if (w->pub.action == do_list_action)
            static_cast<std::vector<uintptr_t> *>(argument)->push_back(w->pub.action_argument);
        return 0;
    };
    Dbg_ForEachWatchPoint(ctx->processor, collect, &lists);
    return lists;
}

// Frees the DO lists of the watchpoints that went since `before`: a watch
// set by its text replaces the one on the same object, an unwatch by text
// clears what it names.
void free_gone_do_lists(const std::vector<uintptr_t> &before) {
    // Compares pointers, not texts. A list that some watchpoint still holds is found in now and
    // kept; one that has dropped out has no owner left. It must run after the change, with
    // `before` taken ahead of it.
    const std::vector<uintptr_t> now = watch_do_lists();
    for (uintptr_t list : before)
        if (std::find(now.begin(), now.end(), list) == now.end()) free_do_text(do_list_action, list);
}

// Callback for a bare break command: one breakpoint to a line, with position, count, list and
// condition in the order they are typed.
int list_breakpoint(ProcessorState *processor, const BreakPointPublic *b, void *) {
    Cmd_PrintFormatted("#%d ", b->number);
    Cmd_PrintFormatted("%8s ", Dbg_ProcessorName(processor));
    if (b->hw_status == 3) {
        Cmd_PrintText("hw");
        // A detail of -1 is not printed, which leaves a plain hw.
        if (int32_t(b->hw_detail) != -1) Cmd_PrintFormatted("(%d)", int(b->hw_detail));
    } else {
        Cmd_PrintText("sw");
    }
    Cmd_PrintText(" break ");
    const BreakPosition &p = b->position;
    if (p.kind == BreakPos_Source) {
        const char *where = p.source.procedure ? p.source.procedure : p.source.file;
        Cmd_PrintText(where ? where : "");
        if (p.source.line) Cmd_PrintFormatted(":%ld", long(p.source.line));
        if (p.source.statement > 1) Cmd_PrintFormatted(".%ld", long(p.source.statement));
    } else if (p.kind == BreakPos_Exit) {
        Cmd_PrintFormatted("%s:$exit", p.source.procedure ? p.source.procedure : "");
    } else {
        // Zeroed first, so that name is null if the lookup fills nothing in; the bare address is
        // then printed.
        SymbolOffset at{};
        int kind = 0;
        Dbg_AddressToSymbolOffset(processor, p.address, &at, &kind, 0);
        if (at.name) {
            Cmd_PrintFormatted("@%s", at.name);
            if (at.offset) Cmd_PrintFormatted("+0x%lx", (unsigned long)at.offset);
        } else {
            Cmd_PrintFormatted("@0x%lx", (unsigned long)p.address);
        }
    }
    // The first number is the passes already used up: a count of 5 with 3 left gives 2 and 5.
    if (b->count > 1) Cmd_PrintMessage("Misc_BreakptCount", b->count - b->count_left, b->count);
    if (b->action == do_list_action && b->action_argument)
        Cmd_PrintFormatted(" do {%s}", reinterpret_cast<const char *>(b->action_argument));
    if (b->condition && *b->condition) Cmd_PrintFormatted(" if %s", b->condition);
    Cmd_PrintChar('\n');
    // A non-zero result ends the walk, so a long listing can be broken off; break_ returns that
    // code as its own.
    return Host_PollInterrupt(ctx->host) ? ErrMess_Interrupted : 0;
}

int list_watchpoint(ProcessorState *, WatchPointRecord *w, void *) {
    const WatchPointPublic &p = w->pub;
    Cmd_PrintFormatted("#%d ", p.number);
    // Status 0 and 2 print sw and all other values hw. The detail appears in brackets only for
    // status 3, and not when it is -1.
    if (p.hw_status == 0 || p.hw_status == 2) Cmd_PrintText("sw ");
    else if (p.hw_status == 3 && int32_t(p.hw_detail) != -1) Cmd_PrintFormatted("hw(%d) ", int(p.hw_detail));
    else Cmd_PrintText("hw ");
    Cmd_PrintMessage("Misc_BreakptAt", p.object_text ? p.object_text : "");
    if (p.count > 1) Cmd_PrintMessage("Misc_BreakptCount", p.count - p.count_left, p.count);
    if (p.action == do_list_action && p.action_argument)
        Cmd_PrintFormatted(" do {%s}", reinterpret_cast<const char *>(p.action_argument));
    if (p.condition && *p.condition) Cmd_PrintFormatted(" if %s", p.condition);
    Cmd_PrintChar('\n');
    return Host_PollInterrupt(ctx->host) ? ErrMess_Interrupted : 0;
}

// The one breakpoint, or the one with a number.
struct BreakSearch {
    int number;  // 0: count them
    int found;
    ProcessorState *processor;
    // A copy, so unbreak can still read the action and its argument once the breakpoint is
    // deleted.
    BreakPointPublic pub;
};

// With number 0 nothing is filtered: found ends as the total and pub as the last breakpoint seen,
// which is the right one only when found is 1. With a number the walk ends at the match.
int search_breakpoint(ProcessorState *processor, const BreakPointPublic *b, void *argument) {
    auto *s = static_cast<BreakSearch *>(argument);
    if (s->number && b->number != s->number) return 0;
    ++s->found;
    s->processor = processor;
    s->pub = *b;
    return s->number ? Cmd_BreakSearchStop : 0;
}

struct WatchSearch {
    int number;
    int found;
    // Points to the record itself, unlike the copy in BreakSearch, so it has to be read before the
    // watchpoint is cleared.
    WatchPointRecord *watch;
};

int search_watchpoint(ProcessorState *, WatchPointRecord *w, void *argument) {
    auto *s = static_cast<WatchSearch *>(argument);
    if (s->number && w->pub.number != s->number) return 0;
    ++s->found;
    s->watch = w;
    return s->number ? Cmd_WatchSearchStop : 0;
}

// '#' and a decimal number; 0 when the text is not one.
int point_number(const char *a) {
    if (*a != '#') return 0;
    uint32_t n = 0;
    std::string digits(a + 1);
    // One stray character spoils the whole text: #12 gives 12, but #12a gives 0, and the callers
    // then treat it as a position or an expression.
    for (char c : digits)
        if (!std::isdigit((unsigned char)c)) return 0;
    return Cmd_ParsePositive(digits.c_str(), &n, 10) ? int(n) : 0;
}

}  // namespace

void drop_do_lists() {
    // The points cannot run their lists without the interpreter: they go with it.
    std::vector<std::pair<ProcessorState *, BreakPointPublic>> breaks;
    // The points are gathered first and deleted afterwards, so the walk never runs over a list
    // that is changing beneath it.
    Dbg_ForEachBreakPoint(
        ctx->processor,
        [](ProcessorState *processor, const BreakPointPublic *b, void *argument) {
            if (b->action == do_list_action)
                static_cast<std::vector<std::pair<ProcessorState *, BreakPointPublic>> *>(argument)->push_back(
                    {processor, *b});
            return 0;
        },
        &breaks);
    for (auto &[processor, b] : breaks) {
        // Each breakpoint is deleted on the processor reported by the walk, not simply on the
        // current one.
        BreakPosition position = b.position;
        Dbg_DeleteBreakPoint(processor, &position);
        free_do_text(b.action, b.action_argument);
    }
    std::vector<WatchPointPublic> watches;
    Dbg_ForEachWatchPoint(
        ctx->processor,
        [](ProcessorState *, WatchPointRecord *w, void *argument) {
            // Watchpoints with another action, or with none, stay set.
            if (w->pub.action == do_list_action)
                static_cast<std::vector<WatchPointPublic> *>(argument)->push_back(w->pub);
            return 0;
        },
        &watches);
    for (WatchPointPublic &w : watches) {
        Dbg_ClearWatchPoint(ctx->processor, &w.object);
        free_do_text(w.action, w.action_argument);
    }
}

// Does not run the list but leaves it in pendingCommands for the interpreter. It has to be a copy:
// a command in the list may delete the very point that owns the text. A list still pending from an
// earlier point is replaced.
int do_list_action(ProcessorState *, uintptr_t argument, uintptr_t) {
    Cmd_Free(ctx->pendingCommands);
    ctx->pendingCommands = Cmd_CopyString(reinterpret_cast<const char *>(argument));
    return 1;
}

// The underscore is there because break is a C++ keyword. Without a position the command lists.
// Otherwise position and tail are both parsed before any breakpoint is touched, so a mistyped line
// changes nothing.
int break_(char *a) {
    int size = size_option(a, &a);
    // A negative size is an error code and is handed straight on.
    if (size < 0) return size;
    a = skip_blanks(a);
    if (!*a) return Dbg_ForEachBreakPoint(ctx->processor, list_breakpoint, nullptr);
    size_t n = 0;
    while (a[n] && !blank(a[n])) ++n;
    std::string work(n + 1, '\0');
    BreakPosition position{};
    if (int r = Dbg_ParsePosition(ctx->processor, ctx->contextFrame, a, n, &position, work.data())) return r;
    Tail tail;
    if (int r = read_tail(a + n, tail)) return r;
    BreakPointPublic old{};
    if (Dbg_BreakPointStatus(ctx->processor, &position, &old) == 0) free_do_text(old.action, old.action_argument);
    // The breakpoint outlives this call and its tail, so it gets a heap copy, whose pointer
    // travels as the action argument. From then on the breakpoint owns it, until unbreak or
    // drop_do_lists frees it.
    char *do_text = tail.has_do ? Cmd_CopyString(tail.do_text.c_str()) : nullptr;
    const char *condition = tail.has_condition ? tail.condition.c_str() : nullptr;
    BreakAction action = do_text ? do_list_action : nullptr;
    auto argument = reinterpret_cast<uintptr_t>(do_text);
    int r;
    // Sizes other than 16 and 32 leave the choice of instruction size to the Auto call.
    if (size == 16) r = Dbg_SetBreakPoint16(ctx->processor, &position, int(tail.count), condition, action, argument);
    else if (size == 32)
        r = Dbg_SetBreakPoint32(ctx->processor, &position, int(tail.count), condition, action, argument);
    else r = Dbg_SetBreakPointAuto(ctx->processor, &position, int(tail.count), condition, action, argument);
    // No breakpoint took the copy over, so it is released here.
    if (r) Cmd_Free(do_text);
    return r;
}

// Nothing, a #number or a position may name the breakpoint. All three ways end with its data in
// s.pub, so the delete and the freeing at the end are shared.
int unbreak(char *a) {
    a = skip_blanks(a);
    BreakSearch s{};
    BreakPosition position{};
    ProcessorState *processor = ctx->processor;
    if (!*a) {
        Dbg_ForEachBreakPoint(ctx->processor, search_breakpoint, &s);
        if (s.found == 0) return Cmd_NoBreakPoints;
        // An empty argument works only if exactly one breakpoint exists; with several the command
        // refuses instead of picking one.
        if (s.found > 1) return Cmd_MultipleBreakPoints;
    } else if (int number = point_number(a)) {
        s.number = number;
        Dbg_ForEachBreakPoint(ctx->processor, search_breakpoint, &s);
        if (!s.found) return ErrMess_NoSuchBreakPoint;
    } else {
        size_t n = 0;
        while (a[n] && !blank(a[n])) ++n;
        std::string work(n + 1, '\0');
        if (int r = Dbg_ParsePosition(ctx->processor, ctx->contextFrame, a, n, &position, work.data())) return r;
        if (int r = Dbg_BreakPointStatus(ctx->processor, &position, &s.pub)) return r;
        s.processor = ctx->processor;
        // The position the toolbox keeps is the one to delete by.
        position = s.pub.position;
        s.found = 1;
    }
    if (s.processor) processor = s.processor;
    position = s.pub.position;
    int r = Dbg_DeleteBreakPoint(processor, &position);
    // Freed only after a successful delete, since a breakpoint that is still set needs its list.
    if (r == 0) free_do_text(s.pub.action, s.pub.action_argument);
    return r;
}

int watch(char *a) {
    a = skip_blanks(a);
    if (!*a) return Dbg_ForEachWatchPoint(ctx->processor, list_watchpoint, nullptr);
    // The expression ends at the first blank, so it has to be typed without blanks inside.
    size_t n = 0;
    while (a[n] && !blank(a[n])) ++n;
    std::string expression(a, n);
    Tail tail;
    if (int r = read_tail(a + n, tail)) return r;
    char *do_text = tail.has_do ? Cmd_CopyString(tail.do_text.c_str()) : nullptr;
    // Setting by text does not tell which older watchpoint it replaced, so the lists held
    // beforehand are noted for comparison.
    const std::vector<uintptr_t> before = watch_do_lists();
    int r = Dbg_SetWatchPointText(ctx->processor, ctx->contextFrame, expression.c_str(), nullptr, int(tail.count),
                                  tail.has_condition ? tail.condition.c_str() : nullptr,
                                  do_text ? do_list_action : nullptr, reinterpret_cast<uintptr_t>(do_text));
    // The new copy found no owner. It is not in `before`, so the call below cannot free it a
    // second time.
    if (r) Cmd_Free(do_text);
    free_gone_do_lists(before);
    return r;
}

int unwatch(char *a) {
    a = skip_blanks(a);
    WatchSearch s{};
    if (!*a) {
        Dbg_ForEachWatchPoint(ctx->processor, search_watchpoint, &s);
        if (s.found == 0) return Cmd_NoWatchPoints;
        if (s.found > 1) return Cmd_MultipleWatchPoints;
    } else if (int number = point_number(a)) {
        s.number = number;
        Dbg_ForEachWatchPoint(ctx->processor, search_watchpoint, &s);
        if (!s.found) return ErrMess_NoSuchWatchPoint;
    } else {
        // Only the toolbox knows which watchpoint the text names, so its list is found by
        // comparing before and after.
        const std::vector<uintptr_t> before = watch_do_lists();
        int r = Dbg_ClearWatchPointText(ctx->processor, ctx->contextFrame, a);
        free_gone_do_lists(before);
        return r;
    }
    // Copied out before the clear, after which the record must not be read any more.
    BreakAction action = s.watch->pub.action;
    uintptr_t argument = s.watch->pub.action_argument;
    ValueDescriptor object = s.watch->pub.object;
    int r = Dbg_ClearWatchPoint(ctx->processor, &object);
    if (r == 0) free_do_text(action, argument);
    return r;
}

int context(char *a) {
    a = skip_blanks(a);
    if (!*a) {
        reset_context_frame();
        return 0;
    }
    if (int r = Dbg_ParseContext(ctx->processor, a, ctx->scratchFrame, 1, ctx->contextFrame)) return r;
    // The new context was built in scratchFrame, and swapping the pointers makes it current
    // without copying a frame. A failed parse returns before this, so the old context stays
    // selected.
    FrameRecord *f = ctx->contextFrame;
    ctx->contextFrame = ctx->scratchFrame;
    ctx->scratchFrame = f;
    return 0;
}

int out(char *) {
    // The frame is moved in place, and a failed move returns before anything is shown.
    if (int r = Dbg_FrameDown(ctx->processor, ctx->contextFrame)) return r;
    show_context(ctx->contextFrame, 3);
    return 0;
}

int in(char *) {
    if (int r = Dbg_FrameUp(ctx->processor, ctx->contextFrame)) return r;
    show_context(ctx->contextFrame, 3);
    return 0;
}

int lsym(char *a) {
    a = skip_blanks(a);
    // The listing is printed in pieces of many lines: a print a symbol
    // would cost more than finding the symbols.
    constexpr size_t piece = 1 << 16;
    std::string listing;
    const int r = Dbg_ForEachLowSymbol(
        ctx->processor, *a ? a : nullptr,
        [](ProcessorState *, const char *name, int, uint32_t address, void *arg) {
            // An interrupt ends the walk, but the symbols gathered so far are still printed after
            // it.
            if (Host_PollInterrupt(ctx->host)) return int(ErrMess_Interrupted);
            std::string &out = *static_cast<std::string *>(arg);
            const size_t n = std::strlen(name);
            out.append(name, n);
            // Shorter names are padded so that the values line up; a name above 20 characters has
            // its value on a line of its own.
            if (n <= 20) out.append(20 - n, ' ');
            else out.append("\n").append(21, ' ');
            char value[] = "= 0x00000000\n";
            // Fills in the digits from the top four bits down: i = 0 puts bits 31 to 28 in
            // value[4], just after the 0x. Address 0x8010 gives 0x00008010.
            for (int i = 0; i < 8; i++) value[4 + i] = "0123456789abcdef"[address >> (28 - 4 * i) & 0xF];
            out += value;
            // The size is a threshold, not a limit: the symbol that reaches 65536 characters is
            // still printed whole with its piece.
            if (out.size() >= piece) {
                Cmd_PrintText(out.c_str());
                out.clear();
            }
            return 0;
        },
        &listing);
    // Prints the last piece, which stayed below the threshold.
    if (!listing.empty()) Cmd_PrintText(listing.c_str());
    return r;
}

}  // namespace cmd
