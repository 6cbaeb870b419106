// The generic line fill that most kinds use, and the list windows of the
// image's contents: source files, functions, low-level symbols and the
// call stack.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/symbols.h"
#include "dbg/run/execution.h"
#include "dbg/run/lookups.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "runtime/msgcat.h"

namespace vnt {

// Copies as much as fits but stores the full length, so the caller can tell that a text was cut:
// 12 characters into a capacity of 10 copy 10 and leave length 12. A null start or zero capacity
// copies nothing and still reports the length.
void put(FillSpan &span, const char *text, size_t n) {
    if (span.start && span.capacity) std::memcpy(span.start, text, std::min(n, span.capacity));
    span.length = n;
}

void put(FillSpan &span, const std::string &text) { put(span, text.data(), text.size()); }

int generic_fill(VntView *view, int32_t first, int32_t *count, LineFn fn, void *argument) {
    Layer &l = layer();
    // The layer's error is cleared so that one raised inside fn can be told from an older one. The
    // older one is put back at the end unless fn left a new error.
    const int saved = l.last_error;
    l.last_error = 0;
    VntWindow *record = view->window;
    VntContent *content = view->content;
    const int32_t wanted = *count;
    if (first < 0) first = 0;
    VntLineBuffer &names = record->names, &values = record->values;
    const bool has_names = names.start != nullptr;
    // last points at the newline that ends the last line, so free space starts one past it. A null
    // last means that the buffer holds no line yet.
    char *name_at = has_names ? (names.last ? names.last + 1 : names.start) : nullptr;
    char *value_at = values.last ? values.last + 1 : values.start;
    int answer = 0;
    int32_t done = 0;
    // Each line is measured where it would go and kept when both texts
    // and their newlines fit; a line that does not fit is not shown at all.
    for (int32_t line = first + 1; done < wanted && (content->line_count < 0 || line <= content->line_count);
         ++line) {
        // Without a names column this span is null with capacity 0, so fn can put a name without
        // testing for the column.
        FillSpan name{name_at, has_names ? size_t(names.end - name_at) : 0, 0};
        FillSpan value{value_at, value_at ? size_t(values.end - value_at) : 0, 0};
        const int r = fn(content, line, argument, name, value);
        // fn can fail by its return value or by setting last_error. The return value wins when
        // both are set.
        if (r || l.last_error) {
            answer = r ? r : l.last_error;
            break;
        }
        // The + 1 is for the newline: with capacity 10 a text of 9 fits and one of 10 does not.
        // Both columns are tested before either moves on, so they keep the same number of lines. A
        // null value buffer has capacity 0 and ends the fill here too.
        if ((has_names && name.length + 1 > name.capacity) || value.length + 1 > value.capacity) {
            // Part of the rejected text may already lie in the free space. As last has not moved,
            // it does not count as a line and the next append writes over it.
            answer = WErrMess_Truncated;
            break;
        }
        if (has_names) {
            name_at[name.length] = '\n';
            names.last = name_at + name.length;
            // The longest length leaves out the newline.
            names.longest = std::max(names.longest, name.length);
            name_at += name.length + 1;
        }
        value_at[value.length] = '\n';
        values.last = value_at + value.length;
        values.longest = std::max(values.longest, value.length);
        value_at += value.length + 1;
        ++done;
    }
    record->filled = done;
    record->first_filled = first + 1;
    view->first_line = first + 1;
    *count = done;
    if (l.last_error == 0) l.last_error = saved;
    return answer;
}

namespace {

ImageRecord *image_of(Session &s) { return Dbg_CurrentImage(s.toolbox); }

// Kind data of the files and functions windows.
struct NameList : VntKindData {
    // For files, name and file hold the same string and ref stays empty. For functions, ref is a
    // copy of the reference that the symbol walk handed over.
    struct Entry {
        std::string name;
        std::string file;
        SymbolRef ref{};
    };
    std::vector<Entry> entries;
};

// Kind data of the low-level symbols window: symbol indexes.
struct SymbolList : VntKindData {
    // These are positions in the image's own symbol table, not line numbers: line n shows the
    // symbol indexes[n - 1].
    std::vector<uint32_t> indexes;
    bool sorted = false;
};

// Kind data of the backtrace window.
struct StackCount : VntKindData {
    // False after a count that reached kFrameLimit, and after a state change. backtrace_fill
    // counts again while it is false.
    bool complete = false;
    // Holds 1 when the stack was too deep to count in full.
    int32_t frames = 0;
    int32_t walked = -1;  // the line whose frame the walk frame holds
};

// Gives null when the content has no data or data of another kind, and the callers turn that into
// an error.
NameList *names_of(VntContent *c) { return dynamic_cast<NameList *>(c->data.get()); }

int fill_name_line(VntContent *content, int32_t line, void *, FillSpan &, FillSpan &value) {
    NameList *list = names_of(content);
    if (!list || size_t(line) > list->entries.size()) return WErrMess_NoSuchLine;
    put(value, list->entries[size_t(line - 1)].name);
    return 0;
}

int names_fill(VntView *view, int32_t first, int32_t *count) {
    return generic_fill(view, first, count, fill_name_line, nullptr);
}

// The line comes from a window operation and not from the fill, so both ends are checked. The
// pointer leads into the vector and holds only while the list stays unchanged.
const NameList::Entry *entry_at(VntView *view, int32_t line) {
    NameList *list = names_of(view->content);
    if (!list || line < 1 || size_t(line) > list->entries.size()) return nullptr;
    return &list->entries[size_t(line - 1)];
}

// --- Files ---------------------------------------------------------------

int add_file(void *argument, const char *file_name, SymbolRef *, void *) {
    auto *list = static_cast<NameList *>(argument);
    if (!file_name) return 0;
    // A name already listed is skipped, which keeps the order of first appearance. The search is
    // linear, so its cost grows with the square of the number of files.
    for (const auto &e : list->entries)
        if (e.name == file_name) return 0;
    list->entries.push_back({file_name, file_name, {}});
    return 0;
}

int files_create(VntContent *content, int32_t, const char *) {
    Session &s = *session();
    auto list = std::make_unique<NameList>();
    Dbg_ForEachSourceFile(list.get(), image_of(s), add_file, nullptr);
    // The line count and data are set after this test, so a failed create leaves the content as it
    // was.
    if (list->entries.empty()) return WErrMess_NoDebugData;
    content->line_count = int32_t(list->entries.size());
    content->data = std::move(list);
    return 0;
}

int files_display_source(VntView *view, int32_t line) {
    const NameList::Entry *e = entry_at(view, line);
    if (!e) return WErrMess_NoSuchLine;
    const std::string file = e->name;
    return WFE_OpenWindow(WT_Source, 0, file.c_str(), nullptr);
}

// --- Functions -----------------------------------------------------------

struct FunctionWalk {
    Session *s;
    NameList *list;
    // Symbols already listed, compared by record address. Two functions that share a name but have
    // separate records both stay, while one symbol met in several walks is listed once.
    std::vector<const SymbolRecord *> seen;
};

int add_function(ProcessorState *, const FrameRecord *, SymbolRef *ref, int32_t kind, int, void *user) {
    auto &walk = *static_cast<FunctionWalk *>(user);
    // Variables, types and other kinds of symbol seen from the frame are passed over, as is a
    // reference without a symbol.
    if (kind != Sym_Procedure || !ref->symbol) return 0;
    if (std::find(walk.seen.begin(), walk.seen.end(), ref->symbol) != walk.seen.end()) return 0;
    walk.seen.push_back(ref->symbol);
    const char *name = Dbg_SymbolName(ref);
    const char *file = Dbg_SymbolFileName(ref);
    walk.list->entries.push_back({name ? name : "", file ? file : "", *ref});
    return 0;
}

// Lists a unit's functions by setting up the session's walk frame for the unit's own symbol and
// walking what is visible from there. Such walks may meet the same outer symbols again, which is
// why add_function drops repeats. A unit whose frame cannot be set up adds nothing and still
// returns 0.
int add_unit_functions(void *argument, const char *, SymbolRef *ref, void *) {
    auto &walk = *static_cast<FunctionWalk *>(argument);
    // This frame is scratch space shared through the session. frame_text overwrites it too, so its
    // contents must not be relied on between calls.
    FrameRecord *frame = walk.s->walk_frame.get();
    if (!frame || !ref || !ref->symbol) return 0;
    if (Dbg_FrameForProcedure(walk.s->current, ref, frame) == 0)
        Dbg_ForEachVisibleSymbol(walk.s->current, frame, add_function, &walk);
    return 0;
}

int functions_create(VntContent *content, int32_t, const char *) {
    Session &s = *session();
    auto list = std::make_unique<NameList>();
    FunctionWalk walk{&s, list.get(), {}};
    Dbg_ForEachFileScope(&walk, image_of(s), add_unit_functions, nullptr);
    if (list->entries.empty()) return WErrMess_NoDebugData;
    content->line_count = int32_t(list->entries.size());
    content->data = std::move(list);
    return 0;
}

// The entry position of a function: file, line, statement and column.
int function_entry(Session &s, const NameList::Entry &e, SourcePosition *at, LineStatementColumn *lsc) {
    *at = SourcePosition{image_of(s), e.file.empty() ? nullptr : e.file.c_str(), e.name.c_str(), 0, 0, 0};
    // The position goes in with the entry's file and name and is completed from the result. Both
    // pointers lead into the entry's strings, so the position must not outlive the list. An empty
    // file goes in as null, and if it is still null afterwards the answer is WErrMess_NoSource.
    if (int r = Dbg_ProcedurePosition(s.current, at, lsc)) return translate(r);
    at->line = lsc->line;
    at->statement = lsc->statement;
    at->column = lsc->column;
    return at->file ? 0 : int(WErrMess_NoSource);
}

int functions_display_source(VntView *view, int32_t line) {
    Session &s = *session();
    const NameList::Entry *e = entry_at(view, line);
    if (!e) return WErrMess_NoSuchLine;
    SourcePosition at{};
    LineStatementColumn lsc{};
    if (int r = function_entry(s, *e, &at, &lsc)) return r;
    const std::string file = at.file;
    return open_source_window(s, file.c_str(), at.line, at.statement, at.column);
}

// Finds the function's entry in the source first and then turns that position into an address on
// the content's processor. Either step can fail, and its error is returned.
int functions_position(VntView *view, const VntLineRef *ref, BreakPosition *out, VntBreakGroup **out_group) {
    Session &s = *session();
    const NameList::Entry *e = entry_at(view, ref->line);
    if (!e) return WErrMess_NoSuchLine;
    SourcePosition at{};
    LineStatementColumn lsc{};
    if (int r = function_entry(s, *e, &at, &lsc)) return r;
    BreakPosition position{BreakPos_Source, 0, at};
    ProcessorState *p = content_processor(s, view->content);
    // The address is filled in on a local copy, so *out keeps its old value when the lookup fails.
    if (int r = Dbg_PositionToAddress(p, &position, &position.address)) return translate(r);
    *out = position;
    if (out_group) *out_group = nullptr;
    return 0;
}

// --- Low-level symbols ---------------------------------------------------

void build_symbols(Session &s, SymbolList &list, bool sorted) {
    ImageRecord *image = image_of(s);
    // The old indexes are dropped first, since llsyms_format calls this on a list that is already
    // filled.
    list.indexes.clear();
    list.sorted = sorted;
    const uint32_t n = Dbg_LowSymbolCount(image);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t address = 0;
        const char *name = nullptr;
        if (Dbg_LowSymbolByIndex(image, i, &address, &name) == 0 && name && *name) list.indexes.push_back(i);
    }
    if (!sorted) return;
    auto name_of = [image](uint32_t i) {
        uint32_t address = 0;
        const char *name = "";
        Dbg_LowSymbolByIndex(image, i, &address, &name);
        return name;
    };
    // Orders by name without regard to case. The stable sort keeps names that compare equal in
    // image order. The comparison holds two names at once, so the first pointer must stay good
    // through the second lookup.
    std::stable_sort(list.indexes.begin(), list.indexes.end(), [&](uint32_t a, uint32_t b) {
        const char *x = name_of(a), *y = name_of(b);
        for (;; ++x, ++y) {
            // The cast matters because tolower takes values in the range of unsigned char, and a
            // plain char above 127 may be negative.
            const int cx = std::tolower(static_cast<unsigned char>(*x)), cy = std::tolower(static_cast<unsigned char>(*y));
            // Ends at the first difference or where both names end. "ab" comes before "abc"
            // because its closing 0 is below 'c'. "Main" and "main" end together and give false
            // both ways, as a strict ordering requires.
            if (cx != cy || !cx) return cx < cy;
        }
    });
}

SymbolList *symbols_of(VntContent *c) { return dynamic_cast<SymbolList *>(c->data.get()); }

// Goes from line to index and then asks the image for the address and name, as the list stores
// neither. False covers a line out of range as well as a failed lookup.
bool symbol_at(Session &s, VntContent *content, int32_t line, uint32_t *address, const char **name) {
    SymbolList *list = symbols_of(content);
    if (!list || line < 1 || size_t(line) > list->indexes.size()) return false;
    return Dbg_LowSymbolByIndex(image_of(s), list->indexes[size_t(line - 1)], address, name) == 0;
}

int llsyms_create(VntContent *content, int32_t argument, const char *) {
    Session &s = *session();
    auto list = std::make_unique<SymbolList>();
    // Any argument other than 0 asks for the list sorted by name.
    build_symbols(s, *list, argument != 0);
    if (list->indexes.empty()) return WErrMess_NoDebugData;
    content->line_count = int32_t(list->indexes.size());
    content->data = std::move(list);
    return 0;
}

int fill_symbol_line(VntContent *content, int32_t line, void *, FillSpan &name, FillSpan &value) {
    uint32_t address = 0;
    const char *text = nullptr;
    if (!symbol_at(*session(), content, line, &address, &text)) return WErrMess_NoSuchLine;
    char hex[16];
    // At least six digits are shown, so 0x8000 becomes 0x008000. A full 32-bit address needs 10
    // characters and the closing 0, which fits the 16.
    const int n = std::snprintf(hex, sizeof hex, "0x%.6lx", static_cast<unsigned long>(address));
    put(name, hex, size_t(n));
    // strlen needs a name here. build_symbols kept only indexes whose lookup gave one.
    put(value, text, std::strlen(text));
    return 0;
}

int llsyms_fill(VntView *view, int32_t first, int32_t *count) {
    return generic_fill(view, first, count, fill_symbol_line, nullptr);
}

// Rebuilds the whole list in the order asked for: exactly "1" sorts by name, while any other text
// or null gives image order. Line numbers taken before this call may then mean other symbols.
int llsyms_format(VntView *view, int32_t, const char *text) {
    Session &s = *session();
    SymbolList *list = symbols_of(view->content);
    if (!list) return WErrMess_BadWindowType;
    build_symbols(s, *list, text && std::strcmp(text, "1") == 0);
    return set_content_length(view->content, int32_t(list->indexes.size()));
}

int llsyms_indirect(VntView *view, int32_t line, int32_t kind) {
    uint32_t address = 0;
    const char *name = nullptr;
    if (!symbol_at(*session(), view->content, line, &address, &name)) return WErrMess_NoSuchLine;
    // Kind 0 stands for a memory window. The address is passed as a signed argument with its bits
    // unchanged, so one above 0x7fffffff goes as a negative number.
    return WFE_OpenWindow(kind ? kind : WT_Memory, int32_t(address), nullptr, nullptr);
}

// Shows source when the address maps to a position with a file, and falls back to disassembly at
// the same address otherwise.
int open_at_address(Session &s, uint32_t address) {
    SourcePosition at{};
    if (Dbg_AddressToPosition(s.current, address, &at) || !at.file) return open_disass_window(s, address);
    const std::string file = at.file;
    return open_source_window(s, file.c_str(), at.line, at.statement, at.column);
}

int llsyms_display_source(VntView *view, int32_t line) {
    Session &s = *session();
    uint32_t address = 0;
    const char *name = nullptr;
    if (!symbol_at(s, view->content, line, &address, &name)) return WErrMess_NoSuchLine;
    return open_at_address(s, address);
}

// Takes the symbol's address as it stands, with no source lookup, so symbols without debug data
// can be used too.
int llsyms_position(VntView *view, const VntLineRef *ref, BreakPosition *out, VntBreakGroup **out_group) {
    Session &s = *session();
    uint32_t address = 0;
    const char *name = nullptr;
    if (!symbol_at(s, view->content, ref->line, &address, &name)) return WErrMess_NoSuchLine;
    *out = address_position(s, content_processor(s, view->content), address);
    if (out_group) *out_group = nullptr;
    return 0;
}

// --- Backtrace -----------------------------------------------------------

constexpr int32_t kFrameLimit = 500;

StackCount *stack_of(VntContent *c) { return dynamic_cast<StackCount *>(c->data.get()); }

// Counts by walking the session's stack frame from the current frame outward until a step fails.
// This moves the shared frame, so walked is reset and the next line has to start its walk afresh.
void count_frames(Session &s, VntContent *content, StackCount &stack) {
    ProcessorState *p = content_processor(s, content);
    FrameRecord *frame = s.stack_frame.get();
    stack.walked = -1;
    int32_t n = 0;
    // If there is no current frame, n stays 0 and the result is a complete stack of no lines.
    if (frame && Dbg_CurrentFrame(p, frame) == 0) {
        n = 1;
        while (n < kFrameLimit && Dbg_FrameUp(p, frame) == 0) ++n;
    }
    // A stack this deep shows its innermost frame only.
    stack.complete = n < kFrameLimit;
    // 499 frames count as complete and give 499 lines. At 500 the walk stops, complete is false
    // and one line remains.
    stack.frames = stack.complete ? n : 1;
    content->line_count = stack.frames;
}

// The walk frame at the frame of a line: one step on from the line before,
// else a walk from the current frame.
int frame_of_line(Session &s, VntContent *content, StackCount &stack, int32_t line) {
    ProcessorState *p = content_processor(s, content);
    FrameRecord *frame = s.stack_frame.get();
    if (!frame) return WErrMess_OutOfHeap;
    if (stack.walked > 0 && line == stack.walked + 1) {
        if (int r = Dbg_FrameUp(p, frame)) return r;
    } else if (line != stack.walked) {
        // Reset before the walk, so that a failure part of the way leaves no claim about where the
        // frame stands.
        stack.walked = -1;
        if (int r = Dbg_CurrentFrame(p, frame)) return r;
        for (int32_t i = 1; i < line; ++i)
            if (int r = Dbg_FrameUp(p, frame)) return r;
    }
    stack.walked = line;
    return 0;
}

// Gives one of three forms: a row of dashes for a call return address, "PC = ..." where no source
// procedure is known, or the procedure with its scopes and line. It uses the walk frame for the
// scopes and leaves the stack frame where frame_of_line put it.
std::string frame_text(Session &s, ProcessorState *p, const FrameRecord *frame) {
    FrameDescription d{};
    // A frame that cannot be described is treated as a bare address, kind 2, so it still gets a
    // line.
    if (Dbg_DescribeFrame(p, frame, &d)) d = FrameDescription{2, frame->address, {}, nullptr, nullptr, 0};
    char text[64];
    if (d.kind != 0 || !d.source.procedure) {
        if (Dbg_IsCallReturnAddress(p, d.address)) return std::string(20, '-');
        std::snprintf(text, sizeof text, "PC = 0x%.8lx", static_cast<unsigned long>(d.address));
        std::string out = text;
        // A kind 1 description adds the nearest symbol, as in "PC = 0x00008010 (main + 0x10)".
        // text can be used again here because out already holds its own copy of the first part.
        if (d.kind == 1 && d.symbol) {
            std::snprintf(text, sizeof text, " + %#lx)", static_cast<unsigned long>(d.offset));
            out += std::string(" (") + d.symbol + text;
        }
        return out;
    }
    // The enclosing procedures, outermost first, each followed by ':'.
    std::vector<std::string> scopes;
    // Scopes are gathered from the inside outward and printed in reverse. The depth of 64 bounds
    // the walk. Without a walk frame the procedure is shown with no scopes.
    if (FrameRecord *outer = s.walk_frame.get()) {
        Dbg_OuterScopeFrame(p, frame, outer);
        for (int depth = 0; outer->procedure && depth < 64; ++depth) {
            auto *scope = static_cast<ScopeSymbol *>(outer->procedure);
            // The image's root scope encloses everything and is not named.
            if (!outer->procedure->enclosing || Dbg_IsUnitScope(scope) || !scope->name) break;
            scopes.push_back(scope->name);
            // The step reads one frame and writes another, so the current one is copied before
            // outer is overwritten.
            FrameRecord copy = *outer;
            Dbg_OuterScopeFrame(p, &copy, outer);
        }
    }
    std::string out = "#";
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) out += *it + ":";
    out += d.source.procedure;
    if (d.source.line) {
        std::snprintf(text, sizeof text, " line %ld", long(d.source.line));
        out += text;
        if (d.source.statement > 1) out += ":" + std::to_string(d.source.statement);
        if (d.source.column > 1) out += "/" + std::to_string(d.source.column);
    }
    return out;
}

int fill_frame_line(VntContent *content, int32_t line, void *, FillSpan &, FillSpan &value) {
    Session &s = *session();
    StackCount *stack = stack_of(content);
    if (!stack) return WErrMess_NoSuchLine;
    // This is the extra line that backtrace_fill adds while the count is incomplete. It carries
    // the bad stack message instead of a frame.
    if (line > stack->frames) {
        put(value, error_line(s.toolbox, ErrMess_BadStack));
        return 0;
    }
    if (int r = frame_of_line(s, content, *stack, line)) return record(translate(r));
    put(value, frame_text(s, content_processor(s, content), s.stack_frame.get()));
    return 0;
}

int backtrace_create(VntContent *content, int32_t, const char *) {
    Session &s = *session();
    auto stack = std::make_unique<StackCount>();
    count_frames(s, content, *stack);
    content->data = std::move(stack);
    return 0;
}

int backtrace_fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    StackCount *stack = stack_of(view->content);
    if (!stack) return WErrMess_BadWindowType;
    // A stack at the limit stays incomplete and is counted again at every fill. The new count goes
    // to all views of the content, not just the one being filled.
    if (!stack->complete) {
        count_frames(s, view->content, *stack);
        for (VntView *v = view->content->views; v; v = v->next) v->window->line_count = stack->frames;
    }
    // Other operations move the shared stack frame between fills, so the first line must walk from
    // the current frame.
    stack->walked = -1;
    // An incomplete count shows the error line after its frame.
    if (!stack->complete) view->content->line_count = stack->frames + 1;
    // For a stack that is too deep, generic_fill sees 2 lines: the innermost frame and the error
    // line. Afterwards the content goes back to 1 line, while the window just filled keeps 2.
    const int r = generic_fill(view, first, count, fill_frame_line, nullptr);
    view->content->line_count = stack->frames;
    if (!stack->complete) view->window->line_count = stack->frames + 1;
    return r;
}

int backtrace_state(VntContent *content, int32_t reason) {
    // The frames may have changed with the state. Clearing the flag puts the recount off until the
    // next fill.
    if (StackCount *stack = stack_of(content)) stack->complete = false;
    return Vnt_StateUpdate(content, reason);
}

// The frame of a line, for the operations that follow one.
int line_frame(Session &s, VntView *view, int32_t line, FrameDescription *d) {
    StackCount *stack = stack_of(view->content);
    // The error line lies past stack->frames and is refused here, as it has no frame to act on.
    if (!stack || line < 1 || line > stack->frames) return WErrMess_NoSuchLine;
    // Forces a fresh walk even for the line filled last, since the shared frame may have moved. On
    // success the stack frame is left at this line, and backtrace_display_locals depends on that
    // for its title.
    stack->walked = -1;
    if (int r = frame_of_line(s, view->content, *stack, line)) return translate(r);
    ProcessorState *p = content_processor(s, view->content);
    FrameRecord *frame = s.stack_frame.get();
    if (Dbg_DescribeFrame(p, frame, d)) *d = FrameDescription{2, frame->address, {}, nullptr, nullptr, 0};
    // These lines show as dashes and mark a call return, so operations treat them as if they were
    // not there.
    if (d->kind != 0 && Dbg_IsCallReturnAddress(p, d->address)) return WErrMess_NoSuchLine;
    return 0;
}

int backtrace_display_source(VntView *view, int32_t line) {
    Session &s = *session();
    FrameDescription d{};
    if (int r = line_frame(s, view, line, &d)) return r;
    // A frame without a source file is shown as disassembly at its address.
    if (d.kind != 0 || !d.source.file) return open_disass_window(s, d.address);
    const std::string file = d.source.file;
    return open_source_window(s, file.c_str(), d.source.line, d.source.statement, d.source.column);
}

int backtrace_display_locals(VntView *view, int32_t line) {
    Session &s = *session();
    FrameDescription d{};
    if (int r = line_frame(s, view, line, &d)) return r;
    const std::string prefix = zel::msg_lookup("Misc_LocalsFor");
    // The title is built while the stack frame still stands at the line, before any window is
    // closed or opened. It starts with the prefix, by which the search below finds an earlier
    // window.
    const std::string title = prefix + frame_text(s, content_processor(s, view->content), s.stack_frame.get());
    // One locals window from the backtrace at a time.
    for (VntContent *c = s.contents; c; c = c->next) {
        VntView *found = nullptr;
        for (VntView *v = c->views; v && !found; v = v->next)
            if (v->window && v->window->title.find(prefix) != std::string::npos) found = v;
        // The search ends with the close, so no link of the content or view lists is followed
        // after they may have changed.
        if (found) {
            WFE_CloseWindow(found->window);
            break;
        }
    }
    return WFE_OpenWindow(WT_Locals, line - 1, title.c_str(), nullptr);
}

int backtrace_position(VntView *view, const VntLineRef *ref, BreakPosition *out, VntBreakGroup **out_group) {
    Session &s = *session();
    FrameDescription d{};
    if (int r = line_frame(s, view, ref->line, &d)) return r;
    *out = address_position(s, content_processor(s, view->content), d.address);
    if (out_group) *out_group = nullptr;
    return 0;
}


}  // namespace

const VntWindowKind *list_kind(int32_t type) {
    // The tables are function statics, set up on the first call, and the returned pointers stay
    // good until the program ends. Each starts as a copy of the default operations, so an
    // operation not replaced here keeps its default.
    static const VntWindowOps files_ops = [] {
        VntWindowOps o = Vnt_DefaultOps;
        o.FillLines = names_fill;
        o.DisplaySource = files_display_source;
        return o;
    }();
    static const VntWindowOps functions_ops = [] {
        VntWindowOps o = Vnt_DefaultOps;
        o.FillLines = names_fill;
        o.DisplaySource = functions_display_source;
        o.LinePosition = functions_position;
        return o;
    }();
    static const VntWindowOps llsyms_ops = [] {
        VntWindowOps o = Vnt_DefaultOps;
        o.Indirect = llsyms_indirect;
        o.FillLines = llsyms_fill;
        o.DisplaySource = llsyms_display_source;
        o.LinePosition = llsyms_position;
        o.SetLineFormat = llsyms_format;
        return o;
    }();
    static const VntWindowOps backtrace_ops = [] {
        VntWindowOps o = Vnt_DefaultOps;
        o.FillLines = backtrace_fill;
        o.DisplaySource = backtrace_display_source;
        o.DisplayLocals = backtrace_display_locals;
        o.LinePosition = backtrace_position;
        return o;
    }();
    static const VntWindowKind files{"Files",      files_create, Vnt_DefaultDestroy, Vnt_StateNothing, length_refused,
                                     item_refused, item_refused, 0,                  &files_ops};
    static const VntWindowKind functions{"Functions",  functions_create, Vnt_DefaultDestroy, Vnt_StateNothing,
                                         length_refused, item_refused,   item_refused,       0,
                                         &functions_ops};
    static const VntWindowKind llsyms{"Low Level Symbols", llsyms_create, Vnt_DefaultDestroy, Vnt_StateNothing,
                                      length_refused,      item_refused,  item_refused,       0,
                                      &llsyms_ops};
    // Backtrace is the one kind here with a state function of its own, because its lines depend on
    // where the processor stands. The others list contents of the image.
    static const VntWindowKind backtrace{"Backtrace",    backtrace_create, Vnt_DefaultDestroy, backtrace_state,
                                         length_refused, item_refused,     item_refused,       1,
                                         &backtrace_ops};
    // An unknown type gives null, so a caller must test the result before using it.
    switch (type) {
    case WT_FileNames: return &files;
    case WT_Functions: return &functions;
    case WT_LLSyms: return &llsyms;
    case WT_Backtrace: return &backtrace;
    default: return nullptr;
    }
}

}  // namespace vnt
