// Debugger variables, expressions and the toolbox's look-ups as the view
// asks for them.
#include <cctype>
#include <cstring>
#include <map>

#include "dbg/run/execution.h"
#include "dbg/run/expressions.h"
#include "dbg/image/images.h"
#include "dbg/run/memory_map.h"
#include "dbg/image/source_files.h"
#include "dbg/image/symbols.h"
#include "dbg/image/type_records.h"
#include "dbg/run/value_print.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/run/debugger_variables.h"
#include "dbg/run/values.h"
#include "dbg/run/context_text.h"

using namespace vnt;

// A null text is handled by Vnt_SetVariable, which assigns an empty string in its place.
int Vnt_SetCommandLine(const char *text) { return Vnt_SetVariable("$cmdline", text); }

// Runs as a quiet entry, so a call before the start or during a reset answers its code without
// replacing the last error. string_value does not copy, so the caller's text has to last until
// assign_variable is done.
int Vnt_SetVariable(const char *name, const char *value) {
    return guarded([&](Session &s) { return assign_variable(s, name, string_value(value ? value : "")); }, true);
}

// The name is evaluated as an expression in the current scope, so an expression with a printable
// value works as well as a "$" name.
int Vnt_GetVariable(const char *name, char *buffer) {
    return guarded([&](Session &s) {
        if (!name || !buffer) return int(WErrMess_NoSuchExprn);
        refresh_scope(s);
        ValueDescriptor value{};
        if (int r = Dbg_EvaluateString(s.toolbox, s.scope.get(), name, 0, &value)) return translate(r);
        char text[256] = {};
        TextBuffer b{text, sizeof text, 0, nullptr, 0};
        if (int r = Dbg_FormatValue(s.toolbox, &value, nullptr, nullptr, nullptr, &b)) return translate(r);
        // Copies the whole 256-byte array however short the text is, so the caller's buffer must
        // have at least 256 bytes.
        std::memcpy(buffer, text, sizeof text);
        return 0;
    });
}

// The text is both input and answer: it is emptied when a word was stored. The caller needs this
// because an expression of another type also answers 0.
int Vnt_EvaluateAddress(char *text, uint32_t *out_word) {
    return guarded([&](Session &s) {
        if (!text || !out_word) return int(WErrMess_NoSuchExprn);
        const char *start = text;
        while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
        refresh_scope(s);
        ExprNode *tree = nullptr;
        if (int r = Dbg_ParseExpression(s.toolbox, s.scope.get(), start, nullptr, &tree, 0)) return translate(r);
        ValueDescriptor descriptor{};
        if (int r = Dbg_EvaluateTree(s.toolbox, s.scope.get(), tree, &descriptor)) return translate(r);
        ValueRecord value{};
        if (int r = Dbg_FetchValue(s.toolbox, &descriptor, &value)) return translate(r);
        // Only an integral result counts as an address. For other types the word and the text stay
        // as they were and the answer is still 0.
        if (Dbg_IsIntegralType(&value.type)) {
            *out_word = value.value[0];
            text[0] = 0;
        }
        return 0;
    });
}

// Looks the address up for the current processor, not for the first module's state. A null
// out_line is allowed, and the call then only tells whether the address has a source position.
int Vnt_AddrToSourceLine(uint32_t address, int32_t *out_line) {
    return guarded([&](Session &s) {
        SourcePosition position{};
        if (int r = Dbg_AddressToPosition(s.current, address, &position)) return translate(r);
        if (out_line) *out_line = int32_t(position.line);
        return 0;
    });
}

uint32_t Vnt_Capabilities() { return Dbg_GetCapabilities(Vnt_ToolboxState()); }

// Goes around guarded and translate: no session is looked up here, and the toolbox's code is
// recorded and answered as it comes.
int Vnt_CheckMemoryMap(const char *path) { return record(Dbg_CheckMemoryMap(path)); }

// Answers null without a usable toolbox or a current image. The text is handed on as the toolbox
// gives it, not copied.
const char *Vnt_ImageDirectory() {
    Session *s = session();
    if (!s || !s->running) return nullptr;
    ImageRecord *image = Dbg_CurrentImage(s->toolbox);
    return image ? Dbg_ImageDirectory(s->toolbox, image) : nullptr;
}

// Does not go through guarded, so a pending reset does not turn the call away and no last error is
// recorded here. The answer is 0 even when there is no session to stop.
int Vnt_Stop() {
    if (Session *s = session(); s && s->running) Dbg_Stop(s->current);
    return 0;
}

// The value windows: locals, globals and the debugger's internals as lists
// of symbols, one value with its elements, and the display list. Every
// line is a value; structures open into element trees, unions show one
// member at a time, and each line may carry its own display format.

namespace vnt_values {

// Declared ahead because the two types contain each other: an item owns a tree, and a tree is a
// list of items.
struct ElementTree;

// One shown element: its own format, the selected union member and its
// opened members.
struct ElementItem {
    // Kept apart from the text, because a set but empty format still overrides the content's
    // format in line_format.
    bool formatted = false;
    std::string format;
    // Counts from 0, while the toolbox numbers elements from 1; effective adds the one.
    uint32_t member = 0;
    // Null means closed. An opened value without elements has a tree with no items, so it is open
    // but adds no lines.
    std::unique_ptr<ElementTree> tree;
};

struct ElementTree {
    std::vector<ElementItem> items;
    int32_t lines = 0;  // this level's items and every opened level below
};

// Rebuilds the cached line counts from the bottom up and answers the sum. A tree of 3 items whose
// second is opened to 2 members gives 3 + 2 = 5, with 2 kept in the inner tree. It has to run
// after a tree is opened or closed, since descend steps over whole trees by these counts.
int32_t recount(ElementTree *tree) {
    if (!tree) return 0;
    int32_t n = int32_t(tree->items.size());
    for (ElementItem &item : tree->items) n += recount(item.tree.get());
    tree->lines = n;
    return n;
}

// Clears the item and everything opened below it. Selected union members and the opened state are
// left alone.
void clear_formats(ElementItem &item) {
    item.formatted = false;
    item.format.clear();
    if (item.tree)
        for (ElementItem &child : item.tree->items) clear_formats(child);
}

// The display settings remembered per symbol, until a new image.
struct Remembered {
    bool formatted = false;
    std::string format;
    uint32_t member = 0;
    bool opened = false;
};
// The keys are addresses of symbol records. They mean nothing once another image is loaded, when a
// new record could stand at an old address and take over settings of a different symbol;
// forget_display_memory therefore empties the map.
std::map<uintptr_t, Remembered> &display_memory() {
    static std::map<uintptr_t, Remembered> memory;
    return memory;
}

// Lets a Root own its parsed tree. It belongs with trees parsed under ExprFlag_Heap, as add_item
// does.
struct FreeExpression {
    void operator()(ExprNode *tree) const { Dbg_FreeExpression(tree); }
};

// A value line as a kind lists it: the root's name and value source.
struct Root {
    ElementItem item;
    SymbolRef ref{};                                 // symbol lists
    std::string text;                                // display list: the expression
    std::unique_ptr<ExprNode, FreeExpression> tree;  // display list: parsed, on the heap
    // Null for an item added through Vnt_ExpressionAddItem. An item with an owner cannot be
    // deleted by line and goes at the next state change.
    VntContent *owner = nullptr;                     // display list: the content that added it
    // Cleared by fill and set by root_value, so that an expression with many opened lines is
    // evaluated once per fill and not once per line.
    bool evaluated = false;                          // display list: this fill
    int error = 0;                                   // display list: the evaluation's failure
    ValueDescriptor value{};                         // display list: the value; variable windows: the element's
};

enum class List { Locals, Globals, Internals, Variable, Display };

// The kind data of every value kind.
struct ValueData : VntKindData {
    List list = List::Locals;
    // 0 is the current scope; each further level is one Dbg_FrameUp from there.
    int32_t level = 0;  // locals: the frame level
    // A copy made by collect, so that root_value reads the locals from the very frame their
    // symbols were collected in.
    FrameRecord frame{};
    // False when the call stack has fewer levels than asked for; the list is then empty.
    bool frame_valid = false;
    std::vector<Root> roots;
    std::string format;  // the content's own
    bool formatted = false;
    // Variable windows: the shown value and whether elements start opened.
    ValueDescriptor value{};
    // The shown value holds the address of this storage, as do the elements made from it. The
    // vector must keep its size and place for as long as they are in use.
    std::vector<uint64_t> counters;  // a statistics value: the counters it shows
    // Such a window has no list of elements to lengthen or shorten, so Vnt_VariableSetLength
    // refuses it.
    bool single = false;  // a scalar: the value is its one line
    bool opened = false;
    bool open_on_add = false;
};

// The cast is unchecked: the content must be of a value kind and must have data, so has_data comes
// first wherever a window may have been opened without a value.
ValueData &data_of(VntContent *content) { return static_cast<ValueData &>(*content->data); }
// A variable window opened without a value has no data and no lines.
bool has_data(const VntContent *content) { return content && content->data; }

// One line for each root plus its opened lines: three roots, one of them opened to 4 members, give
// 7. The cached counts of every tree are brought up to date on the way.
int32_t total_lines(ValueData &d) {
    int32_t n = 0;
    for (Root &root : d.roots) n += 1 + recount(root.item.tree.get());
    return n;
}

int relength(VntContent *content) {
    if (!has_data(content)) return 0;
    return set_content_length(content, total_lines(data_of(content))); }

// An element of a value, with its name as a line shows it.
int element_of(Session &s, const ValueDescriptor &value, uint32_t n, ValueDescriptor *out, std::string *name) {
    const char *member = nullptr;
    // The toolbox call takes a pointer to a changeable descriptor, so it is given a copy and the
    // parent stays as it was.
    ValueDescriptor copy = value;
    if (int r = Dbg_ElementValue(s.toolbox, &copy, n, &member, out)) return r;
    char text[64];
    if (member) *name = std::string(".") + member;
    else {
        // The element number n starts at 1 but the shown index at 0, so n = 1 is named "[0]".
        std::snprintf(text, sizeof text, "[%ld]", long(n - 1));
        *name = text;
    }
    return 0;
}

bool is_union(Session &s, const ValueDescriptor &v) { return Dbg_TypeAggregateKind(s.toolbox, v.type) == Aggregate_Union; }

// A union shows its selected member behind its own name.
int effective(Session &s, const ElementItem &item, ValueDescriptor *value, std::string *name) {
    if (!is_union(s, *value)) return 0;
    ValueDescriptor member{};
    std::string member_name;
    // With member 1 selected, element 2 is fetched, and a union "u" is shown as "u.b" if that
    // member is b. On failure value and name are left unchanged. Only one step is taken, so a
    // member that is itself a union stays one.
    if (int r = element_of(s, *value, item.member + 1, &member, &member_name)) return r;
    *value = member;
    *name += member_name;
    return 0;
}

// Where a root's value comes from depends on the list: the display list evaluates its expression
// and keeps the result, a variable window has the descriptor ready, and a symbol list looks the
// symbol up on each call.
int root_value(Session &s, ValueData &d, Root &root, ValueDescriptor *out, std::string *name) {
    switch (d.list) {
    case List::Display:
        *name = root.text;
        if (!root.evaluated) {
            // Set before the evaluation, so that a failure is kept too and not tried again for
            // every line of the same fill.
            root.evaluated = true;
            refresh_scope(s);
            root.value = ValueDescriptor{};
            root.error = translate(Dbg_EvaluateTree(s.toolbox, s.scope.get(), root.tree.get(), &root.value));
        }
        *out = root.value;
        return root.error;
    case List::Variable: *out = root.value; *name = root.text; return 0;
    default: {
        const char *n = Dbg_SymbolName(&root.ref);
        *name = n ? n : "";
        // Locals are read from the frame collect found for their level. The other symbol lists,
        // and locals without a valid frame, use the current scope.
        FrameRecord *frame = d.list == List::Locals && d.frame_valid ? &d.frame : s.scope.get();
        if (d.list != List::Locals) refresh_scope(s);
        return Dbg_VariableDescriptor(s.toolbox, frame, &root.ref, out);
    }
    }
}

// What one line of a value window designates.
struct LineTarget {
    // Root and item point into the content's lists, so a target is good only until roots are added
    // or erased or a tree is closed.
    Root *root = nullptr;
    ElementItem *item = nullptr;
    ValueDescriptor value{};  // a union: its selected member
    // expand needs this one to recognise a union, since the value has already become the selected
    // member.
    ValueDescriptor own{};    // before the member is taken
    std::string name;
    int depth = 0;
    // Non-zero when the line exists but its value could not be had; find_line still answers true
    // then.
    int error = 0;
};

bool descend(Session &s, ElementTree &tree, const ValueDescriptor &parent, int32_t &line, int depth, LineTarget *out) {
    for (uint32_t i = 0; i < tree.items.size(); ++i) {
        ElementItem &item = tree.items[i];
        ValueDescriptor value{};
        std::string name;
        int r = element_of(s, parent, i + 1, &value, &name);
        if (--line == 0) {
            out->item = &item;
            out->depth = depth;
            // Two blanks per level show the nesting. They are part of the name, so line_value and
            // Vnt_TypeOf strip them again.
            out->name = std::string(size_t(2 * depth), ' ') + name;
            out->own = value;
            out->value = value;
            out->error = r ? r : effective(s, item, &out->value, &out->name);
            return true;
        }
        if (item.tree) {
            if (line <= item.tree->lines) {
                ValueDescriptor shown = value;
                std::string ignored;
                // The tree was opened from the selected member, so its elements must be taken from
                // that member and not from the union. If the member cannot be had, the union's own
                // value is used.
                effective(s, item, &shown, &ignored);
                return descend(s, *item.tree, shown, line, depth + 1, out);
            }
            line -= item.tree->lines;
        }
    }
    return false;
}

// Finds content line n (1-based); false past the end.
bool find_line(Session &s, VntContent *content, int32_t n, LineTarget *out) {
    if (!has_data(content)) return false;
    ValueData &d = data_of(content);
    int32_t line = n;
    for (Root &root : d.roots) {
        // Recounted here for each root passed, which also refreshes the inner counts that descend
        // relies on.
        const int32_t below = recount(root.item.tree.get());
        if (line == 1 || line - 1 <= below) {
            ValueDescriptor value{};
            std::string name;
            int r = root_value(s, d, root, &value, &name);
            if (line == 1) {
                out->root = &root;
                out->item = &root.item;
                out->name = name;
                out->own = value;
                out->value = value;
                out->error = r ? r : effective(s, root.item, &out->value, &out->name);
                return true;
            }
            // Without the root's value none of its members can be reached, so each line below it
            // carries the root's error. The item stays null, which is why set_line_format checks
            // for it.
            if (r) {
                out->root = &root;
                out->error = r;
                return true;
            }
            // Takes off the root's own line, so that 1 means its first member for descend.
            --line;
            effective(s, root.item, &value, &name);
            out->root = &root;
            return descend(s, *root.item.tree, value, line, 1, out);
        }
        line -= 1 + below;
    }
    return false;
}

// The line's own format goes before the content's; null leaves the choice to Dbg_FormatValue. The
// pointer belongs to the item or the content and ends with the next change of that format.
const char *line_format(const ValueData &d, const ElementItem *item) {
    if (item && item->formatted) return item->format.c_str();
    if (d.formatted) return d.format.c_str();
    return nullptr;
}

int value_text(Session &s, ValueDescriptor value, const char *format, std::string *out) {
    char text[1024] = {};
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    int r = Dbg_FormatValue(s.toolbox, &value, nullptr, nullptr, format, &b);
    // A value that is not available is no failure here: whatever text the toolbox wrote is shown
    // in its place. The text is also handed out on other errors, which the display list makes use
    // of.
    if (r == ErrMess_NotAvailable) r = 0;
    *out = std::string(text, strnlen(text, sizeof text));
    return r;
}

// Settings of a symbol from the display memory.
void remember(const Root &root, const ValueData &d) {
    // Roots of these lists carry no symbol, so they would all share one key.
    if (d.list == List::Variable || d.list == List::Display) return;
    Remembered &m = display_memory()[reinterpret_cast<uintptr_t>(root.ref.symbol)];
    m.formatted = root.item.formatted;
    m.format = root.item.format;
    m.member = root.item.member;
    // Only the root's own state is kept. Members opened further down come back closed.
    m.opened = root.item.tree != nullptr;
}

// A structure opens into its members, an array into its elements.
bool opens(Session &s, const ValueDescriptor &value) {
    const int kind = Dbg_TypeAggregateKind(s.toolbox, value.type);
    return kind == Aggregate_Structure || kind == Aggregate_Array;
}

// Opens the members of a value into an item.
int open_tree(Session &s, ElementItem &item, const ValueDescriptor &value) {
    if (!opens(s, value)) return WErrMess_NotStruct;
    if (item.tree) return WErrMess_AlreadyExpanded;
    uint32_t count = 0;
    // The result is not looked at, since the count stays 0 if there is none, and the item is then
    // opened without lines.
    Dbg_ElementCount(s.toolbox, &value, &count);
    item.tree = std::make_unique<ElementTree>();
    item.tree->items.resize(count);
    // The new items are all closed, so this sets the level's line count to the number of items.
    recount(item.tree.get());
    return 0;
}

void take_remembered(Session &s, ValueData &d, Root &root) {
    auto it = display_memory().find(reinterpret_cast<uintptr_t>(root.ref.symbol));
    if (it == display_memory().end()) return;
    root.item.formatted = it->second.formatted;
    root.item.format = it->second.format;
    // Has to be set before the tree is reopened, because effective picks the union member by it.
    root.item.member = it->second.member;
    if (it->second.opened) {
        ValueDescriptor value{};
        std::string name;
        // If the value cannot be had now, the root just stays closed; the remembered setting is
        // not changed and may serve the next time.
        if (root_value(s, d, root, &value, &name) == 0 && effective(s, root.item, &value, &name) == 0)
            open_tree(s, root.item, value);
    }
}

struct Collect {
    std::vector<SymbolRef> refs;
    bool drop_shared = false;
};

// Answers 0 for symbols it passes over as well as for those it takes, so that the walk goes on to
// the next one.
int collect_variable(ProcessorState *, const FrameRecord *, SymbolRef *ref, int32_t kind, int, void *user) {
    auto &c = *static_cast<Collect *>(user);
    if (kind != Sym_Variable) return 0;
    // One global can be visible from several units. The first symbol found for a location stays
    // and later ones are dropped, at the cost of comparing each new symbol with all those taken.
    if (c.drop_shared)
        for (const SymbolRef &taken : c.refs)
            if (Dbg_SymbolsShareLocation(&taken, ref)) return 0;
    c.refs.push_back(*ref);
    return 0;
}

struct UnitWalk {
    Session *s;
    ProcessorState *processor;
    Collect *collect;
};

int each_unit(void *, const char *, SymbolRef *ref, void *user) {
    auto &w = *static_cast<UnitWalk *>(user);
    // A unit for which no frame can be made is left out and the walk continues. The session's walk
    // frame is overwritten for each unit, so nothing may keep it between calls.
    if (Dbg_FrameForProcedure(w.processor, ref, w.s->walk_frame.get()) != 0) return 0;
    Dbg_ForEachVisibleSymbol(w.processor, w.s->walk_frame.get(), collect_variable, w.collect);
    return 0;
}

// The variables of a symbol list, each from the display memory; the roots
// are kept when the same symbols come again.
int collect(Session &s, VntContent *content) {
    ValueData &d = data_of(content);
    ProcessorState *processor = content_processor(s, content);
    Collect c;
    switch (d.list) {
    case List::Locals: {
        refresh_scope(s);
        // Starts from a copy of the current scope, so that stepping up the stack does not move the
        // session's own frame.
        d.frame = *s.scope.get();
        d.frame_valid = true;
        // Level 2 takes two steps up. A failing step ends the loop and leaves the list empty
        // instead of showing the locals of a nearer frame.
        for (int32_t i = 0; i < d.level && d.frame_valid; ++i)
            if (Dbg_FrameUp(processor, &d.frame) != 0) d.frame_valid = false;
        if (d.frame_valid && d.frame.procedure) Dbg_ForEachVisibleSymbol(processor, &d.frame, collect_variable, &c);
        break;
    }
    case List::Globals: {
        c.drop_shared = true;
        UnitWalk w{&s, processor, &c};
        if (ImageRecord *image = Dbg_CurrentImage(s.toolbox)) Dbg_ForEachFileScope(processor, image, each_unit, &w);
        break;
    }
    case List::Internals:
        // Parsing "$" sets the walk frame to the debugger's own context, whose variables are the
        // internals.
        if (Dbg_ParseContext(processor, "$", s.walk_frame.get(), 0, s.scope.get()) == 0)
            Dbg_ForEachVisibleSymbol(processor, s.walk_frame.get(), collect_variable, &c);
        break;
    default: return 0;
    }
    // The comparison goes by symbol and position, so a change of order counts as a different list.
    bool same = c.refs.size() == d.roots.size();
    for (size_t i = 0; same && i < c.refs.size(); ++i) same = c.refs[i].symbol == d.roots[i].ref.symbol;
    if (same) {
        // The references are renewed while the items stay, so opened trees, formats and selected
        // members survive a step of the program, deeper levels included.
        for (size_t i = 0; i < c.refs.size(); ++i) d.roots[i].ref = c.refs[i];
        return 0;
    }
    // For a different set of symbols the roots are built anew and only what the display memory
    // holds is restored.
    d.roots.clear();
    for (const SymbolRef &ref : c.refs) {
        Root root;
        root.ref = ref;
        d.roots.push_back(std::move(root));
        take_remembered(s, d, d.roots.back());
    }
    return 0;
}

int value_line(VntContent *content, int32_t line, void *argument, FillSpan &name, FillSpan &value) {
    Session &s = *static_cast<Session *>(argument);
    ValueData &d = data_of(content);
    LineTarget t;
    if (!find_line(s, content, line, &t)) return WErrMess_NoSuchLine;
    // The name is written before the error is looked at, so a failing line of the display list
    // still shows its expression.
    put(name, t.name);
    if (t.error) {
        // The display list shows the failure; the other lists end the fill.
        if (d.list != List::Display) return t.error;
        put(value, error_text(s.toolbox, t.error));
        return 0;
    }
    std::string text;
    // A formatting failure ends the fill except in the display list, where the text written so far
    // is shown.
    if (int r = value_text(s, t.value, line_format(d, t.item), &text); r && d.list != List::Display) return r;
    put(value, text);
    return 0;
}

// Locals are collected again at each fill, as the program may have entered another procedure since
// the last one.
int fill(VntView *view, int32_t first, int32_t *count) {
    Session &s = *session();
    if (!has_data(view->content)) {
        *count = 0;
        return 0;
    }
    ValueData &d = data_of(view->content);
    if (d.list == List::Locals) {
        const size_t before = d.roots.size();
        if (int r = collect(s, view->content)) return r;
        if (d.roots.size() != before) {
            const int32_t n = total_lines(d);
            // The lengths are set directly in the content and its windows. relength would also
            // tell every view, in the middle of the fill it asked for.
            view->content->line_count = n;
            for (VntView *v = view->content->views; v; v = v->next) v->window->line_count = n;
        }
    }
    if (d.list == List::Display) {
        // Marks every expression as not yet evaluated, so this fill shows current values, each
        // worked out once.
        for (Root &root : d.roots) root.evaluated = false;
    }
    int answer = generic_fill(view, first, count, value_line, &s);
    // The failure is already shown on its line, but a stopped program must also reach the caller,
    // so it replaces the answer of the fill.
    if (d.list == List::Display)
        for (Root &root : d.roots)
            if (root.evaluated && root.error == WErrMess_ProgramStopped) return WErrMess_ProgramStopped;
    return answer;
}

// The core names a window line from the list's top, wherever the last
// fill of a scrolled list began.
bool target_of(Session &s, VntView *view, int32_t line, LineTarget *out) {
    return find_line(s, view->content, line, out);
}

int fetch_word(Session &s, const ValueDescriptor &value, uint32_t *out) {
    ValueRecord v{};
    if (int r = Dbg_FetchValue(s.toolbox, &value, &v)) return translate(r);
    *out = v.value[0];
    return 0;
}

// A content of a variable window for a value, linked until a window takes it.
VntContent *variable_content(Session &s, const ValueDescriptor &value, const std::string &title);

// The increases of the statistics counters since the last read.
int statistics_delta_access(ProcessorState *processor, int direction, ValueDescriptor *d, ValueRecord *) {
    // Direction 0 is a read; anything else is an attempt to store, which is refused.
    if (direction != 0) return ErrMess_VarReadOnly;
    Dbg_AnswerAt(d, Dbg_ReadStatisticsDelta(processor, 1, nullptr, nullptr));
    return 0;
}

bool is_statistics_delta(const ValueDescriptor &v) {
    // The variable made by start_variables is known by the address of its access function, so a
    // copy of its descriptor is recognised under any name.
    return v.storage == Storage_Accessor && v.location[0] == reinterpret_cast<uintptr_t>(&statistics_delta_access);
}

// Each read moves the reference on, so a window reads the counters once and
// shows its elements from that copy.
void take_counters(Session &s, ValueData &d, const ValueDescriptor &value) {
    // Reading turns the descriptor into one that points at the counters, so a copy is read and the
    // caller's still names the accessor.
    ValueDescriptor read = value;
    ValueRecord unused{};
    const uint32_t size = Dbg_StatisticsSize(s.processors.front().processor);
    // A counter has 8 bytes, so 40 bytes give 5 counters. They start at zero and stay so if the
    // read fails.
    d.counters.assign(size / 8, 0);
    if (Dbg_ReadAccessor(s.toolbox, &read, &unused) == 0 && read.storage == Storage_DebuggerVariable &&
        read.location[0] && size)
        std::memcpy(d.counters.data(), reinterpret_cast<const void *>(read.location[0]), size);
    // The type is kept but the storage is redirected to the copy, so showing or opening elements
    // no longer calls the accessor.
    d.value = value;
    d.value.storage = Storage_DebuggerVariable;
    d.value.location[0] = reinterpret_cast<uintptr_t>(d.counters.data());
}

// Used both to create the variable and to find its line and its open windows by name, so it must
// be the same text in all these places.
const char *const statistics_name = "statistics_inc_w";

// Opens a window on what a line refers to. A pointer without a given kind opens the object it
// points to; otherwise the value is taken as an address for a memory, source or requested window.
// In the symbol lists the statistics get their own treatment first.
int indirect(VntView *view, int32_t line, int32_t kind) {
    Session &s = *session();
    LineTarget t;
    if (!target_of(s, view, line, &t)) return WErrMess_NoSuchLine;
    if (t.error) return translate(t.error);
    const ValueDescriptor &v = t.value;
    if (has_data(view->content) && data_of(view->content).list != List::Variable &&
        data_of(view->content).list != List::Display) {
        if (t.name == statistics_name) {
            // An open window of the increases shows them afresh first.
            for (VntContent *c = s.contents; c; c = c->next)
                if (c->kind == Vnt_WindowKind(WT_Variable) && c->title == statistics_name && has_data(c)) {
                    take_counters(s, data_of(c), v);  // into the same copy: its elements stay
                    for (VntView *w = c->views; w; w = w->next) update_line(w, 0);
                }
        }
        // Any name containing "statistics" is switched to decimal, and at root level this is
        // remembered for the next time the list is built.
        if (t.name.find("statistics") != std::string::npos && t.item) {
            t.item->formatted = true;
            t.item->format = "%d";
            if (t.root && t.item == &t.root->item) remember(*t.root, data_of(view->content));
        }
        if (is_statistics_delta(v)) {
            // The content is made before the window that shows it. drop_if_unviewed follows,
            // because opening may fail and leave the content without a view.
            VntContent *content = variable_content(s, v, t.name);
            int r = WFE_OpenWindow(WT_Variable, view->window->argument, t.name.c_str(), content);
            drop_if_unviewed(s, content);
            return r;
        }
    }
    const bool pointer = Dbg_IsPointerType(&v.type) != 0;
    if (!pointer && !Dbg_IsIntegralType(&v.type) &&
        !(v.type.kind == TypeKind_Base && v.type.base_or_record == BaseType_String))
        return WErrMess_NotAddress;
    // A kind asked for always gets the plain word, even from a pointer. Without one, an integer
    // opens memory at its value and a string opens a source window.
    if (kind || !pointer) {
        uint32_t word = 0;
        if (int r = fetch_word(s, v, &word)) return r;
        int32_t chosen = kind ? kind : WT_Memory;
        if (!kind && v.type.kind == TypeKind_Base && v.type.base_or_record == BaseType_String) chosen = WT_Source;
        return WFE_OpenWindow(chosen, int32_t(word), nullptr, nullptr);
    }
    uint32_t address = 0;
    if (int r = fetch_word(s, v, &address)) return r;
    ValueDescriptor object{};
    object.type = v.type;
    // The object has one level of indirection less than the pointer: a value with indirection 2
    // opens a window on a pointer with indirection 1. It lies in target memory at the address just
    // fetched.
    object.type.indirection = uint8_t(v.type.indirection - 1);
    object.storage = Storage_Memory;
    object.location[0] = address;
    VntContent *content = variable_content(s, object, t.name);
    int r = WFE_OpenWindow(WT_Variable, view->window->argument, t.name.c_str(), content);
    drop_if_unviewed(s, content);
    return r;
}

int update_object(VntView *view, int32_t line, const char *text, size_t length, int32_t refresh) {
    Session &s = *session();
    LineTarget t;
    if (!target_of(s, view, line, &t)) return WErrMess_NoSuchLine;
    ValueData &d = data_of(view->content);
    if (t.error) return translate(t.error);
    // The value of an expression can be a mere result with no place to store into. The display
    // list therefore accepts only target memory and debugger variables.
    if (d.list == List::Display && t.value.storage != Storage_Memory && t.value.storage != Storage_DebuggerVariable)
        return WErrMess_NotLValue;
    const std::string given(text ? text : "", text ? length : 0);
    size_t at = given.find_first_not_of(" \t");
    int r;
    // Marks the view for the time of the store only. It is cleared before the result is tested, so
    // a failure does not leave it set.
    view->busy = 1;
    // A text starting with "%" is given to the value's display hook, which turns it into words to
    // store. Without a hook, or without the "%", the text is evaluated as an expression.
    if (at != std::string::npos && given[at] == '%' && t.value.display_hook) {
        std::string copy = given.substr(at);
        ValueRecord words{t.value.type, {}};
        r = t.value.display_hook(s.toolbox, 0, copy.data(), words.value, t.value.hook_argument);
        if (r == 0) r = Dbg_StoreScalar(s.toolbox, &t.value, &words, 1);
    } else {
        refresh_scope(s);
        ValueDescriptor source{};
        r = Dbg_EvaluateString(s.toolbox, s.scope.get(), given.c_str(), 0, &source);
        if (r == 0) r = Dbg_StoreValue(s.toolbox, &t.value, &source);
    }
    view->busy = 0;
    if (r) return translate(r);
    // With refresh 1 the line is drawn again only if it now reads differently from what was typed:
    // "0x10" shown as "16" is redrawn, "16" is not. With 2 it is redrawn regardless, and with
    // other values not at all.
    if (refresh == 1) {
        LineTarget again;
        std::string shown;
        if (target_of(s, view, line, &again) && !again.error)
            value_text(s, again.value, line_format(d, again.item), &shown);
        return shown == given ? 0 : update_line(view, line);
    }
    return refresh == 2 ? update_line(view, line) : 0;
}

// Action 0 selects a union's next member, 1 closes a line and 2 opens it. The line count changes
// with it, so each successful action ends in relength.
int expand(VntView *view, int32_t line, int32_t action) {
    Session &s = *session();
    LineTarget t;
    if (!target_of(s, view, line, &t)) return WErrMess_NoSuchLine;
    ValueData &d = data_of(view->content);
    if (t.error) return translate(t.error);
    if (action == 0) {
        if (!is_union(s, t.own)) return WErrMess_NotUnion;
        uint32_t count = 0;
        Dbg_ElementCount(s.toolbox, &t.own, &count);
        // Goes round the members: with 3 of them 0, 1, 2 and then 0 again. The test for a count of
        // 0 avoids a division by zero.
        t.item->member = count ? (t.item->member + 1) % count : 0;
        // The opened elements belonged to the member shown before and do not fit the new one.
        t.item->tree.reset();
    } else if (action == 2) {
        if (int r = open_tree(s, *t.item, t.value)) return r;
    } else if (action == 1) {
        if (!opens(s, t.value)) return WErrMess_NotStruct;
        if (!t.item->tree) return WErrMess_NotExpanded;
        t.item->tree.reset();
    } else {
        return WErrMess_BadWindowType;
    }
    if (t.root && t.item == &t.root->item) remember(*t.root, d);
    // After a change of member the answer is 0, whatever the views answered to the new length.
    if (action == 0 && !t.item->tree) {
        relength(view->content);
        return 0;
    }
    return relength(view->content);
}

int line_value(VntView *view, int32_t line, ValueDescriptor *out, char *name, size_t capacity) {
    Session &s = *session();
    LineTarget t;
    if (!target_of(s, view, line, &t)) return WErrMess_NoSuchLine;
    if (t.error) return translate(t.error);
    *out = t.value;
    if (name && capacity) {
        // Removes the blanks descend put in front, so the caller gets the bare name.
        const size_t from = t.name.find_first_not_of(' ');
        copy_line_name(name, capacity, (from == std::string::npos ? t.name : t.name.substr(from)).c_str());
    }
    return 0;
}

int set_line_format(VntView *view, int32_t line, const char *format) {
    Session &s = *session();
    if (!has_data(view->content)) return WErrMess_NoSuchLine;
    ValueData &d = data_of(view->content);
    if (line == 0) {
        for (Root &root : d.roots) {
            clear_formats(root.item);
            remember(root, d);
        }
        d.formatted = format != nullptr;
        d.format = format ? format : "";
        return update_line(view, 0);
    }
    LineTarget t;
    if (!target_of(s, view, line, &t) || !t.item) return WErrMess_NoSuchLine;
    // A null format gives the line back to the content's format.
    t.item->formatted = format != nullptr;
    t.item->format = format ? format : "";
    if (t.root && t.item == &t.root->item) remember(*t.root, d);
    return update_line(view, line);
}

bool touches(Session &s, const ValueDescriptor &v, const VntValueChange &c) {
    if (c.kind == ValueChange_Memory && v.storage == Storage_Memory) {
        // Four bytes are assumed if the toolbox cannot tell the size, and a size of 0 counts as
        // one byte below.
        uint32_t size = 4;
        Dbg_ValueSize(s.toolbox, v.type, &size);
        const uint64_t a = v.location[0], n = std::max<uint32_t>(size, 1);
        // Two ranges overlap when each starts before the other ends. A word at 0x100 is touched by
        // one byte changed at 0x103 but not by one at 0x104. The sums are made in 64 bits so that
        // ranges at the top of the address space do not wrap.
        return a < uint64_t(c.address_or_mode) + c.length_or_index && uint64_t(c.address_or_mode) < a + n;
    }
    if (c.kind == ValueChange_Register && v.storage == Storage_Register) return v.location[0] == c.length_or_index;
    if (c.kind == ValueChange_DebuggerVariable && v.storage == Storage_DebuggerVariable)
        return v.location[0] == c.address_or_mode;
    return false;
}

int values_changed(VntView *view, const VntValueChange *change) {
    Session &s = *session();
    int32_t hits = 0, hit_line = 0;
    // Stops at the second hit, since from two lines on the whole view is updated at once; a single
    // hit updates just its line.
    for (int32_t line = 1; line <= view->window->filled && hits < 2; ++line) {
        LineTarget t;
        if (!target_of(s, view, line, &t) || t.error) continue;
        if (touches(s, t.value, *change)) {
            ++hits;
            hit_line = line;
        }
    }
    if (hits >= 2) return update_line(view, 0);
    return hits == 1 ? update_line(view, hit_line) : 0;
}

int delete_line(VntView *view, int32_t line) {
    Session &s = *session();
    LineTarget t;
    // Only the line of an expression itself can be deleted, not a line opened below it and not an
    // item that has an owner.
    if (!target_of(s, view, line, &t) || !t.root || t.item != &t.root->item || t.root->owner)
        return WErrMess_NoSuchExprn;
    ValueData &d = data_of(view->content);
    for (auto it = d.roots.begin(); it != d.roots.end(); ++it)
        if (&*it == t.root) {
            // The target's pointers are no longer valid after this, and neither is the iterator,
            // hence the break.
            d.roots.erase(it);
            break;
        }
    return relength(view->content);
}

VntContent *variable_content(Session &s, const ValueDescriptor &value, const std::string &title) {
    auto data = std::make_unique<ValueData>();
    data->list = List::Variable;
    data->value = value;
    if (is_statistics_delta(value)) {
        // Must come before the elements are counted and taken below, so that they point into the
        // copied counters and not at the accessor.
        take_counters(s, *data, value);
        data->format = "%d";  // counts, as every statistics name shows them
        data->formatted = true;
    }
    uint32_t count = 0;
    const int aggregate = Dbg_ElementCount(s.toolbox, &data->value, &count);
    // A scalar or a union is one line under the window's title; a structure or an array gets one
    // root per element instead.
    if (aggregate == Aggregate_Scalar || aggregate == Aggregate_Union) {
        data->single = true;
        Root root;
        root.value = data->value;
        root.text = title;
        data->roots.push_back(std::move(root));
    } else {
        for (uint32_t i = 1; i <= count; ++i) {
            Root root;
            // Ends the list at the first element that cannot be had, so the window may have fewer
            // lines than the count says.
            if (element_of(s, data->value, i, &root.value, &root.text) != 0) break;
            data->roots.push_back(std::move(root));
        }
    }
    VntContent *content = new_content(s, WT_Variable);
    content->title = title;
    content->data = std::move(data);
    // Set directly, as the new content has no views yet that would have to be told.
    content->line_count = total_lines(data_of(content));
    return content;
}

void forget_display_memory(void *, int32_t reason) {
    // Reason 0, a mere change of program state, keeps the settings, so that they last while the
    // program is stepped.
    if (reason == 1) display_memory().clear();
}

void drop_display_memory(void *) { display_memory().clear(); }

VntWindowOps list_ops() {
    VntWindowOps ops = Vnt_DefaultOps;
    ops.Indirect = indirect;
    ops.UpdateObject = update_object;
    ops.Expand = expand;
    ops.FillLines = fill;
    ops.LineValue = line_value;
    ops.SetLineFormat = set_line_format;
    ops.ValuesChanged = values_changed;
    return ops;
}

VntWindowOps expression_ops() {
    VntWindowOps ops = list_ops();
    // Puts back the default in place of the symbol lists' entry, so line_value does not serve the
    // display list.
    ops.LineValue = Vnt_DefaultOps.LineValue;
    ops.DeleteLine = delete_line;
    return ops;
}

// Appends a parsed expression to a display list.
int add_item(Session &s, VntContent *content, const char *text, size_t length, VntContent *owner) {
    ValueData &d = data_of(content);
    Root root;
    root.text.assign(text ? text : "", text ? length : 0);
    root.owner = owner;
    refresh_scope(s);
    ExprNode *parsed = nullptr;
    // Parsed onto the heap because the tree is kept with the item and evaluated again at each
    // fill.
    const int parse =
        Dbg_ParseWholeExpression(s.toolbox, s.scope.get(), root.text.c_str(), nullptr, &parsed, ExprFlag_Heap);
    // The root takes the tree before the result is tested, so whatever a failed parse left behind
    // is freed on return.
    root.tree.reset(parsed);
    if (parse) return translate(parse);
    if (d.open_on_add) {
        TypeWord type{};
        ValueDescriptor probe{};
        if (Dbg_ExpressionType(s.toolbox, root.tree.get(), &type) == 0 &&
            Dbg_TypeAggregateKind(s.toolbox, type) == Aggregate_Structure &&
            Dbg_EvaluateTree(s.toolbox, s.scope.get(), root.tree.get(), &probe) == 0)
            open_tree(s, root.item, probe);
    }
    // Reached only after a successful parse, so a faulty expression leaves the list as it was.
    d.roots.push_back(std::move(root));
    return 0;
}

}  // namespace vnt_values

using namespace vnt_values;

// These tables are filled during static initialisation from Vnt_DefaultOps, which must hold its
// entries by then. Vnt_TypeOf also compares their addresses to recognise the value windows.
const VntWindowOps Vnt_SymbolListOps = vnt_values::list_ops();
const VntWindowOps Vnt_VariableOps = vnt_values::list_ops();
const VntWindowOps Vnt_ExpressionOps = vnt_values::expression_ops();

namespace vnt {

void start_variables(Session &s) {
    display_memory().clear();
    // The increases of the toolbox's statistics, for the internals window.
    ImageRecord *image = s.variable_image;
    SymbolTable *table = image ? Dbg_SymbolTableOf(image) : nullptr;
    SymbolRecord *symbol = nullptr;
    ValueDescriptor statistics{};
    if (table && Dbg_FindBlockSymbol(image, "statistics", &table->root->block, &symbol) == 0 && symbol &&
        Dbg_SymbolDescriptor(s.processors.front().processor, nullptr, symbol, &statistics) == 0) {
        // Starts from the descriptor of "statistics", so the new variable has the same type and
        // elements, and only where its value comes from is replaced. If the symbol is not found,
        // the variable is not created and start-up goes on.
        statistics.storage = Storage_Accessor;
        statistics.location[0] = reinterpret_cast<uintptr_t>(&statistics_delta_access);
        statistics.location[2] = reinterpret_cast<uintptr_t>(s.processors.front().processor);
        Dbg_CreateVariable(image, statistics_name, &statistics);
    }
    s.state_hooks.emplace_back(forget_display_memory, nullptr);
    s.shutdown_hooks.emplace_back(drop_display_memory, nullptr);
}

}  // namespace vnt

int Vnt_SymbolListCreate(VntContent *content, int32_t argument, const char *) {
    Session &s = *session();
    auto data = std::make_unique<ValueData>();
    // Any kind other than globals and internals is treated as a list of locals.
    data->list = content->kind == Vnt_WindowKind(WT_Globals)             ? List::Globals
                 : content->kind == Vnt_WindowKind(WT_DebuggerInternals) ? List::Internals
                                                                          : List::Locals;
    data->level = argument;
    // The data is attached before collect runs, because collect reaches it through the content.
    content->data = std::move(data);
    if (int r = collect(s, content)) return r;
    content->line_count = total_lines(data_of(content));
    return 0;
}

int Vnt_SymbolListStateChanged(VntContent *content, int32_t reason) {
    Session &s = *session();
    ValueData &d = data_of(content);
    if (d.list == List::Locals || (d.list == List::Globals && reason == 1)) {
        // A new image invalidates the old symbols, so the roots go first and collect cannot match
        // them with new ones. The state hooks run before this and have emptied the display memory,
        // so old settings do not return.
        if (reason == 1) d.roots.clear();
        if (int r = collect(s, content)) return r;
    }
    return relength(content);
}

int Vnt_VariableSetLength(VntContent *content, int32_t n) {
    Session &s = *session();
    ValueData &d = data_of(content);
    // A single value has exactly one line, and a negative length has no meaning.
    if (d.single || n < 0) return WErrMess_BadWindowType;
    if (size_t(n) < d.roots.size()) d.roots.resize(size_t(n));
    // Going from 3 elements to 5 fetches numbers 4 and 5; the first three keep their formats and
    // opened members. An element that cannot be had ends the growth, so the final length may be
    // smaller than asked for.
    for (uint32_t i = uint32_t(d.roots.size()) + 1; i <= uint32_t(n); ++i) {
        Root root;
        if (element_of(s, d.value, i, &root.value, &root.text) != 0) break;
        if (d.opened) open_tree(s, root.item, root.value);
        d.roots.push_back(std::move(root));
    }
    return relength(content);
}

int Vnt_ExpressionCreate(VntContent *content, int32_t, const char *) {
    auto data = std::make_unique<ValueData>();
    data->list = List::Display;
    content->data = std::move(data);
    content->line_count = 0;
    return 0;
}

int Vnt_ExpressionStateChanged(VntContent *content, int32_t) {
    ValueData &d = data_of(content);
    // Runs at every state change, whatever the reason; items without an owner stay and are
    // evaluated again at the next fill.
    std::erase_if(d.roots, [](const Root &root) { return root.owner != nullptr; });
    return relength(content);
}

int Vnt_ExpressionAddItem(VntContent *content, const char *text, size_t length) {
    return add_item(*session(), content, text, length, nullptr);
}

int Vnt_ExpressionRemoveItem(VntContent *content, const char *text, size_t length) {
    ValueData &d = data_of(content);
    const std::string wanted(text ? text : "", text ? length : 0);
    for (auto it = d.roots.begin(); it != d.roots.end(); ++it)
        if (it->text == wanted) {
            d.roots.erase(it);
            return relength(content);
        }
    return WErrMess_NoSuchExprn;
}

int Vnt_TypeOf(VntWindow *record, int32_t line, char *name, char *type, char *value) {
    return guarded([&](Session &s) {
        VntView *view = find_view(s, record);
        if (!view) return int(WErrMess_WindowInvalid);
        // Other kinds keep other data in their contents, so this test must come before data_of
        // casts it.
        if (view->ops != &Vnt_SymbolListOps && view->ops != &Vnt_VariableOps && view->ops != &Vnt_ExpressionOps)
            return int(WErrMess_BadWindowType);
        LineTarget t;
        if (!target_of(s, view, line, &t)) return int(WErrMess_NoSuchLine);
        if (t.error) return translate(t.error);
        ValueData &d = data_of(view->content);
        if (!name || !type || !value) return int(WErrMess_NoSuchLine);
        // Strips the indentation. For a name of blanks only, the search finds nothing and the
        // minimum gives the name's length, which leaves an empty text instead of an exception.
        std::string shown = t.name.substr(std::min(t.name.find_first_not_of(' '), t.name.size()));
        if (d.list == List::Variable && !d.single) {
            char text[256];
            std::snprintf(text, sizeof text, "%s[%ld]", record->title.c_str(), long(line - 1));
            shown = text;
        }
        std::snprintf(name, 256, "%s", shown.c_str());
        TextBuffer tb{type, 256, 0, nullptr, 0};
        type[0] = 0;
        Dbg_DescribeType(t.value.type, &tb);
        std::string text;
        if (int r = value_text(s, t.value, line_format(d, t.item), &text)) return translate(r);
        std::snprintf(value, 256, "%s", text.c_str());
        return 0;
    });
}

int Vnt_DisplayValue(intptr_t, const char *text, size_t length) {
    Session *s = session();
    // Makes by hand the checks guarded would make, as this entry does not run through it.
    if (!s || !s->running || s->reset_pending) return record(WErrMess_NotRestarted);
    const std::string expression(text ? text : "", text ? length : 0);
    refresh_scope(*s);
    ValueDescriptor value{};
    if (int r = Dbg_EvaluateString(s->toolbox, s->scope.get(), expression.c_str(), 0, &value))
        return record(translate(r));
    std::string shown;
    if (int r = value_text(*s, value, nullptr, &shown)) return record(translate(r));
    char out[2048];
    std::snprintf(out, sizeof out, "%s = %s\n", expression.c_str(), shown.c_str());
    // Answers what the view answers, without recording it as an error of the layer.
    return WFE_DisplayValue(out);
}

int Vnt_AddToDisplayList(VntWindow *record, const char *text, size_t length) {
    Session *s = session();
    // The namespace is written out because the parameter named record hides the function.
    if (!s || !s->running || s->reset_pending) return vnt::record(WErrMess_NotRestarted);
    VntView *view = find_view(*s, record);
    if (!view) return vnt::record(WErrMess_WindowInvalid);
    // Goes through the content's kind, so the kind decides how the text is added; the views learn
    // of the new line only through relength afterwards.
    int r = view->content->kind->AddItem(view->content, text, length);
    if (r) return vnt::record(r);
    return relength(view->content);
}
