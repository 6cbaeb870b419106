// Breakpoints and watchpoints: set, cleared and asked for window lines or
// typed positions; every breakpoint the toolbox reports mirrored into the
// group of its file (and an alias in the address group), so that code
// windows mark their lines; and the windows that list them.
#include "ruk/layer/vnt_points.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbg/run/breakpoints.h"
#include "dbg/run/expressions.h"
#include "dbg/run/lookups.h"
#include "dbg/run/watchpoints.h"
#include "dbg/run/context_text.h"
#include "ruk/layer/vnt_code.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "runtime/msgcat.h"

namespace vnt {

// The layer's side of the toolbox's points.
struct PointsState {
    // Held by pointer so that a group keeps its address when others are inserted before it; the
    // target_group of an alias relies on this. A group that has lost its entries stays in the
    // list.
    std::vector<std::unique_ptr<VntBreakGroup>> groups;  // newest first
    // Counts real entries and not aliases, so it matches the number of lines that nth_entry can
    // find.
    int32_t break_count = 0;
    // Moved one step at a time by watch_changed and set afresh by count_watchpoints. The
    // watchpoints themselves stay in the toolbox.
    int32_t watch_count = 0;
    std::vector<VntContent *> break_windows, watch_windows;
    // Stored here because the status handed out holds a pointer to this text, which is good until
    // the next call replaces it.
    std::string position_text;  // of the last Vnt_BreakStatus
};

}  // namespace vnt

using namespace vnt;

namespace vnt_points {

// Needs s.points, which start_points makes and drop_points releases; the toolbox callbacks test it
// before they come here.
PointsState &points(Session &s) { return *s.points; }

void set_lengths(const std::vector<VntContent *> &windows, int32_t n) {
    // The loop runs over a copy, so a window that joins or leaves the list during
    // set_content_length does not invalidate it.
    for (VntContent *content : std::vector<VntContent *>(windows)) set_content_length(content, n);
}

// Every code view marks its breakpoints again.
void remark_code_views(Session &s) {
    for (VntContent *content = s.contents; content; content = content->next)
        if (code_data(content))
            for (VntView *view = content->views; view; view = view->next) rebuild_marks(s, view);
}

// The address group is the one whose file name is empty. It is made on demand, so the result is
// null only without s.points.
VntBreakGroup *address_group(Session &s) { return break_group(s, "", true); }

// The group of an address: its source file's, else the address group.
VntBreakGroup *group_of(Session &s, ProcessorState *processor, uint32_t address, bool create, SourcePosition *out) {
    // The create flag governs file groups alone. With create false, an address in a file that has
    // no group yields null, while an address without source still gets the address group, made new
    // if need be.
    SourcePosition position{};
    if (Dbg_AddressToPosition(processor, address, &position) == 0 && position.file) {
        if (out) *out = position;
        return break_group(s, position.file, create);
    }
    if (out) *out = SourcePosition{};
    return address_group(s);
}

std::unique_ptr<VntBreakEntry> take_entry(VntBreakGroup &group, const VntBreakEntry *entry) {
    for (auto it = group.entries.begin(); it != group.entries.end(); ++it)
        if (it->get() == entry) {
            // Ownership passes to the caller, and one that drops the result frees the entry, as
            // remove_entry does.
            std::unique_ptr<VntBreakEntry> taken = std::move(*it);
            group.entries.erase(it);
            return taken;
        }
    return nullptr;
}

// Removes the breakpoint of a processor at an address from a group (an
// alias takes the entry it stands for with it).
int remove_entry(Session &s, VntBreakGroup &group, ProcessorState *processor, uint32_t address) {
    VntBreakEntry *found = nullptr;
    // Address and processor must both match, since two processors can have a breakpoint at the
    // same address.
    for (auto &e : group.entries)
        if (e->address == address && e->position.processor == processor) {
            found = e.get();
            break;
        }
    // Not an error: break_changed also calls this before it adds an entry, when there may be
    // nothing to remove.
    if (!found) return 0;
    VntBreakGroup *real_group = &group;
    if (found->alias) {
        real_group = found->target_group;
        found = found->target;
    }
    // The alias goes first, while found still exists to compare with; left behind, its target
    // would point to a freed entry. An entry whose real group is the address group has no alias.
    VntBreakGroup *addresses = address_group(s);
    if (real_group != addresses)
        for (auto &e : addresses->entries)
            if (e->alias && e->target == found) {
                // The erase inside take_entry invalidates the loop's iterators, so the loop must
                // be left at once.
                take_entry(*addresses, e.get());
                break;
            }
    if (!take_entry(*real_group, found)) return WErrMess_BPListFault;
    PointsState &p = points(s);
    // One step down for the pair, as the alias was not counted.
    --p.break_count;
    set_lengths(p.break_windows, p.break_count);
    return 0;
}

// The toolbox set or cleared a breakpoint at an address.
void break_changed(ProcessorState *processor, void *argument, uint32_t address, int set, int kind) {
    Session &s = *static_cast<Session *>(argument);
    if (!s.points) return;
    PointsState &p = points(s);
    // The run-to-line point is not the user's.
    if (s.code && s.code->temporary_mark && s.code->temporary_address == address) return;
    SourcePosition source{};
    // A file group is made just when a breakpoint is set. Clearing one in a file that has no group
    // ends at the null test below.
    VntBreakGroup *group = group_of(s, processor, address, set != 0, &source);
    if (!group) return;
    // A breakpoint reported as set again is taken out and entered anew, so it is not listed twice:
    // a count of 3 goes to 2 and back to 3, and the entry moves to the front.
    if (int r = remove_entry(s, *group, processor, address)) record(r);
    if (!set) {
        remark_code_views(s);
        return;
    }
    auto entry = std::make_unique<VntBreakEntry>();
    entry->address = address;
    entry->line = int32_t(source.line);
    entry->statement = source.statement;
    entry->position.processor = processor;
    entry->position.address = address;
    // Without a known source file the breakpoint is kept as an address whatever kind was reported,
    // and breakpoints_display_source then opens the disassembly for it.
    entry->position.position.kind = kind == BreakPos_Address || !source.file ? BreakPos_Address : BreakPos_Source;
    entry->position.position.address = address;
    entry->position.position.source = source;
    // Taken before the move below leaves entry null. The object does not move when the vector
    // grows, so the alias can keep this pointer.
    VntBreakEntry *raw = entry.get();
    group->entries.insert(group->entries.begin(), std::move(entry));
    ++p.break_count;
    set_lengths(p.break_windows, p.break_count);
    // An empty name means that the entry already sits in the address group. Otherwise the alias, a
    // copy with the same address and processor, lets a search there find the breakpoint without
    // knowing its file.
    if (!group->file.empty()) {
        VntBreakGroup *addresses = address_group(s);
        auto alias = std::make_unique<VntBreakEntry>(*raw);
        alias->alias = true;
        alias->target_group = group;
        alias->target = raw;
        addresses->entries.insert(addresses->entries.begin(), std::move(alias));
    }
    remark_code_views(s);
}

void watch_changed(ProcessorState *, void *argument, const ValueDescriptor *, int set) {
    Session &s = *static_cast<Session *>(argument);
    if (!s.points) return;
    PointsState &p = points(s);
    // Held at zero, so that a clear with no counted set before it cannot make the window length
    // negative.
    p.watch_count = std::max(0, p.watch_count + (set ? 1 : -1));
    set_lengths(p.watch_windows, p.watch_count);
}

// A lost watchpoint counts as one cleared. Nulls will do here because watch_changed reads neither
// the processor nor the value.
void watch_lost(void *context, WatchPointRecord *) { watch_changed(nullptr, context, nullptr, 0); }

void drop_points(void *argument) {
    Session &s = *static_cast<Session *>(argument);
    // Runs as a shutdown hook; toolbox reports that come later find s.points null and return.
    s.points.reset();
}

// The seven-character hardware field of a point's status.
std::string hardware_field(int status, uint32_t detail) {
    // Status 3 with detail 2 gives "hw(2)" and two spaces, and status 1 gives seven spaces. A
    // longer text such as "hw(1234)" is not cut, so what follows it moves to the right.
    char text[32] = "";
    if (status == 0 || status == 2) std::snprintf(text, sizeof text, "sw");
    else if (status == 3 && detail == 0xFFFFFFFFu) std::snprintf(text, sizeof text, "hw");
    else if (status == 3) std::snprintf(text, sizeof text, "hw(%ld)", long(int32_t(detail)));
    std::string field = text;
    if (field.size() < 7) field.append(7 - field.size(), ' ');
    return field;
}

std::string message(const char *tag, long a, long b) {
    char text[256];
    zel::msg_snprintf(text, sizeof text, tag, a, b);
    return text;
}

std::string message(const char *tag, const char *a, const char *b = "") {
    char text[512];
    zel::msg_snprintf(text, sizeof text, tag, a, b);
    return text;
}

// The n-th listed breakpoint (1-based): groups newest first, entries newest
// first, aliases skipped.
bool nth_entry(Session &s, int32_t n, VntBreakGroup **out_group, VntBreakEntry **out_entry) {
    // If an address group with an alias and a breakpoint x comes before a file group with a and b,
    // then 1 to 3 give x, a and b. An n below 1 is already past the hit at zero and finds nothing.
    for (auto &group : points(s).groups)
        for (auto &entry : group->entries) {
            if (entry->alias) continue;
            if (--n == 0) {
                *out_group = group.get();
                *out_entry = entry.get();
                return true;
            }
        }
    return false;
}

// Asks the toolbox about the breakpoint of a position, and again by its
// address when a source position finds none.
template <typename Ask>
int at_position_or_address(const VntPositionRecord &where, Ask &&ask) {
    // Just the answer that there is no such breakpoint leads to a second try; other errors return
    // as they are. For a source position, where.address must already hold its code address.
    int r = ask(where.position);
    if (r == ErrMess_NoSuchBreakPoint && where.position.kind == BreakPos_Source)
        r = ask(BreakPosition{BreakPos_Address, where.address, {}});
    return r;
}

int point_status(const VntPositionRecord &where, BreakPointPublic *out) {
    return at_position_or_address(
        where, [&](const BreakPosition &p) { return Dbg_BreakPointStatus(where.processor, &p, out); });
}

int breakpoint_line(VntContent *, int32_t line, void *argument, FillSpan &name, FillSpan &value) {
    Session &s = *static_cast<Session *>(argument);
    VntBreakGroup *group = nullptr;
    VntBreakEntry *entry = nullptr;
    if (!nth_entry(s, line, &group, &entry)) return WErrMess_NoSuchLine;
    put(name, group->file);
    BreakPointPublic status{};
    // The line stays, with its file and an empty value, so the number of lines still fits
    // break_count.
    if (point_status(entry->position, &status) != 0) {
        put(value, "");
        return 0;
    }
    const char *processor = Dbg_ProcessorName(entry->position.processor);
    // The toolbox tells a breakpoint's point as 1 not known, 2 software, 3
    // hardware: one not known has an empty field.
    std::string text = std::string(processor ? processor : "") + ": " +
                       hardware_field(status.hw_status, status.hw_detail) + position_text(status.position);
    // Shows the passes used and the passes wanted: a count of 5 with 3 left gives 2 and 5. A plain
    // breakpoint with count 1 shows neither.
    if (status.count > 1) text += message("Misc_BreakptCount", long(status.count - status.count_left), long(status.count));
    if (status.condition) text += message("Misc_IfStr", status.condition);
    put(value, text);
    return 0;
}

int breakpoints_fill(VntView *view, int32_t first, int32_t *count) {
    return generic_fill(view, first, count, breakpoint_line, session());
}

int breakpoints_display_source(VntView *view, int32_t line) {
    Session &s = *session();
    VntBreakGroup *group = nullptr;
    VntBreakEntry *entry = nullptr;
    if (!nth_entry(s, view->first_line + line - 1, &group, &entry)) return WErrMess_NoSuchLine;
    const BreakPosition &p = entry->position.position;
    // A breakpoint without source can be shown only by its code, so it goes to the disassembly
    // window.
    if (p.kind == BreakPos_Address || group->file.empty()) return open_disass_window(s, entry->address);
    return open_source_window(s, group->file.c_str(), p.source.line, p.source.statement, p.source.column);
}

int breakpoints_line_position(VntView *view, const VntLineRef *line, BreakPosition *out, VntBreakGroup **group) {
    Session &s = *session();
    VntBreakGroup *g = nullptr;
    VntBreakEntry *entry = nullptr;
    if (!nth_entry(s, view->first_line + line->line - 1, &g, &entry)) return WErrMess_NoSuchLine;
    if (out) *out = entry->position.position;
    if (group) *group = g;
    return 0;
}

// The n-th watchpoint.
struct NthWatch {
    // Counts down from one callback to the next. nth_watch has its hit at zero, and further
    // records would take it below zero, so found is set once.
    int32_t n;
    WatchPointRecord *found = nullptr;
};

int nth_watch(ProcessorState *, WatchPointRecord *w, void *argument) {
    auto &want = *static_cast<NthWatch *>(argument);
    if (--want.n == 0) {
        want.found = w;
        return 1;
    }
    return 0;
}

WatchPointRecord *find_watch(Session &s, int32_t n) {
    NthWatch want{n};
    // Lines follow the order of the toolbox's own walk, as the layer keeps no list of watchpoints.
    // A number below 1 gives null without a walk.
    if (n >= 1) Dbg_ForEachWatchPoint(s.toolbox, nth_watch, &want);
    return want.found;
}

ProcessorState *watch_processor(Session &s, const WatchPointPublic &w) {
    // A memory object carries its processor in location[1]. Objects stored elsewhere, or with
    // nothing there, are shown under the session's toolbox processor.
    if (w.object.storage == Storage_Memory && w.object.location[1])
        return reinterpret_cast<ProcessorState *>(w.object.location[1]);
    return s.toolbox;
}

int watchpoint_line(VntContent *, int32_t line, void *argument, FillSpan &, FillSpan &value) {
    Session &s = *static_cast<Session *>(argument);
    WatchPointRecord *w = find_watch(s, line);
    if (!w) return WErrMess_NoSuchLine;
    const WatchPointPublic &pub = w->pub;
    const char *processor = Dbg_ProcessorName(watch_processor(s, pub));
    std::string text = std::string(processor ? processor : "") + ": " + hardware_field(pub.hw_status, pub.hw_detail) +
                       (pub.object_text ? pub.object_text : "");
    if (pub.count > 1) text += message("Misc_BreakptCount", long(pub.count - pub.count_left), long(pub.count));
    // The case with both texts is tested first, since the later ones look at a single text and
    // would leave the other out.
    if (pub.second_text && pub.condition) text += message("Misc_IfTargetandExpr", pub.second_text, pub.condition);
    else if (pub.second_text) text += message("Misc_IfTarget", pub.second_text);
    else if (pub.condition) text += message("Misc_IfStr", pub.condition);
    put(value, text);
    return 0;
}

int watchpoints_fill(VntView *view, int32_t first, int32_t *count) {
    return generic_fill(view, first, count, watchpoint_line, session());
}

int watchpoints_line_value(VntView *view, int32_t line, ValueDescriptor *out, char *name, size_t capacity) {
    Session &s = *session();
    WatchPointRecord *w = find_watch(s, view->first_line + line - 1);
    if (!w) return WErrMess_NoSuchLine;
    *out = w->pub.object;
    copy_line_name(name, capacity, w->pub.object_text);
    return 0;
}

VntWindowOps breakpoint_ops() {
    // Operations not set here keep their defaults. resolve_position knows a breakpoints window by
    // the address of Vnt_BreakpointsOps, so such a window must point to that object and not to a
    // copy.
    VntWindowOps ops = Vnt_DefaultOps;
    ops.FillLines = breakpoints_fill;
    ops.DisplaySource = breakpoints_display_source;
    ops.LinePosition = breakpoints_line_position;
    return ops;
}

VntWindowOps watchpoint_ops() {
    VntWindowOps ops = Vnt_DefaultOps;
    ops.FillLines = watchpoints_fill;
    // Vnt_ClearWatch and Vnt_WatchStatus take the value through the view's LineValue, which lets
    // them work on a line of this window.
    ops.LineValue = watchpoints_line_value;
    return ops;
}

// The position and processor of a line reference or a typed text, and the
// group a position of that kind belongs to (not created).
int resolve_position(Session &s, const VntLineRef *line, const VntTextSpan *text, VntPositionRecord *out,
                     VntBreakGroup **out_group, std::string *keep) {
    // A typed text wins over the line, whose window then serves just to choose the processor.
    // Without a view the current processor is taken.
    VntView *view = line ? find_view(s, line->window) : nullptr;
    ProcessorState *processor = view ? content_processor(s, view->content) : s.current;
    if (text && text->start) {
        // The position's names point into the work text: the caller keeps it.
        const std::string given(text->start, text->length);
        // The work text has room for the input and one zero more, and must be sized before its
        // data pointer is handed to the parser.
        keep->assign(given.size() + 1, '\0');
        refresh_scope(s);
        BreakPosition position{};
        if (int r = Dbg_ParsePosition(processor, s.scope.get(), given.c_str(), given.size(), &position, keep->data()))
            return translate(r);
        // A source position needs its code address as well, for the second try in
        // at_position_or_address and for the match in find_entry. A typed one that cannot be
        // turned into an address is refused.
        uint32_t address = position.address;
        if (position.kind == BreakPos_Source)
            if (int r = Dbg_PositionToAddress(processor, &position, &address)) return translate(r);
        *out = VntPositionRecord{position, processor, address};
        // The group may come out null, since a lookup does not create one; find_entry accepts
        // that.
        if (out_group)
            *out_group = position.kind == BreakPos_Address
                             ? break_group(s, "", false)
                             : break_group(s, position.source.file ? position.source.file : "", false);
        return 0;
    }
    if (!view) return WErrMess_WindowInvalid;
    VntBreakGroup *group = nullptr;
    BreakPosition position{};
    if (int r = view->ops->LinePosition(view, line, &position, &group)) return r;
    uint32_t address = position.address;
    if (position.kind == BreakPos_Source) Dbg_PositionToAddress(processor, &position, &address);
    *out = VntPositionRecord{position, processor, address};
    // A line of the breakpoints window: the breakpoint's own processor.
    if (view->ops == &Vnt_BreakpointsOps) {
        // The stored record replaces the one built with the window's processor, because this list
        // can hold breakpoints of several processors.
        VntBreakGroup *g = nullptr;
        VntBreakEntry *entry = nullptr;
        if (nth_entry(s, view->first_line + line->line - 1, &g, &entry)) *out = entry->position;
    }
    // The code windows know their file but no group: it is found by name.
    if (!group)
        group = position.kind == BreakPos_Address ? break_group(s, "", false)
                                                   : group_of(s, processor, address, false, nullptr);
    if (out_group) *out_group = group;
    return 0;
}

// A null counts as an empty text, as strcmp must not be given one.
bool same_text(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// The group's entry for a processor and position.
VntBreakEntry *find_entry(VntBreakGroup *group, const VntPositionRecord &where) {
    if (!group) return nullptr;
    const BreakPosition &p = where.position;
    for (auto &e : group->entries) {
        // An alias is followed to its target, so the caller gets the real entry with either group.
        VntBreakEntry *entry = e->alias ? e->target : e.get();
        if (entry->position.processor != where.processor) continue;
        const BreakPosition &q = entry->position.position;
        if (p.kind == BreakPos_Address) {
            if (entry->address == p.address) return entry;
        } else if (p.kind == BreakPos_Exit) {
            if (q.kind == BreakPos_Exit && same_text(p.source.procedure, q.source.procedure)) return entry;
        } else if ((uint32_t(entry->line) == p.source.line &&
                    (p.source.statement <= 1 || entry->statement == p.source.statement)) ||
                   (where.address && entry->address == where.address)) {
            // The group is the file's: a line, or the code the line starts at.
            return entry;
        }
    }
    return nullptr;
}

}  // namespace vnt_points

using namespace vnt_points;

namespace vnt {

void start_points(Session &s) {
    // The state must exist before the listeners are registered, because they drop reports while
    // s.points is null.
    s.points = std::make_shared<PointsState>();
    Dbg_SetWatchLostHook(s.toolbox, watch_lost, &s);
    // The cast hides the parameters from the compiler, so break_changed must keep those the
    // toolbox calls it with. The address of s comes back as the argument, so the session must stay
    // in place while the listeners are registered.
    Dbg_OnBreakChange(s.toolbox, reinterpret_cast<void (*)()>(break_changed), &s);
    Dbg_OnWatchChange(s.toolbox, reinterpret_cast<void (*)()>(watch_changed), &s);
    s.shutdown_hooks.emplace_back(drop_points, &s);
}

VntBreakGroup *break_group(Session &s, const std::string &file, bool create) {
    if (!s.points) return nullptr;
    // Names are compared character for character, so two spellings of one path make two groups.
    for (auto &group : s.points->groups)
        if (group->file == file) return group.get();
    if (!create) return nullptr;
    auto group = std::make_unique<VntBreakGroup>();
    group->file = file;
    // Insertion at the front gives the newest-first order that nth_entry relies on. The pointer is
    // then read from the list because group is null after the move.
    s.points->groups.insert(s.points->groups.begin(), std::move(group));
    return s.points->groups.front().get();
}

namespace {
int count_one(ProcessorState *, WatchPointRecord *, void *argument) {
    ++*static_cast<int32_t *>(argument);
    return 0;
}
}  // namespace

void count_watchpoints(Session &s) {
    if (!s.points) return;
    // Counts from nothing through the toolbox's walk instead of stepping by one, so the result
    // does not depend on the earlier watch_count.
    int32_t n = 0;
    Dbg_ForEachWatchPoint(s.toolbox, count_one, &n);
    s.points->watch_count = n;
    set_lengths(s.points->watch_windows, n);
}

std::string position_text(const BreakPosition &position) {
    char text[64];
    if (position.kind == BreakPos_Address) {
        // At least six digits are written: address 0x1a2 becomes "0x0001a2", and longer ones are
        // shown whole.
        std::snprintf(text, sizeof text, "0x%.6lx", static_cast<unsigned long>(position.address));
        return text;
    }
    std::string out = position.source.file ? position.source.file : "";
    if (position.kind == BreakPos_Exit) return out + ":" + (position.source.procedure ? position.source.procedure : "");
    std::snprintf(text, sizeof text, ":%ld", long(position.source.line));
    out += text;
    if (position.source.statement > 1) {
        std::snprintf(text, sizeof text, ".%d", int(position.source.statement));
        out += text;
    }
    if (position.source.column > 1) {
        std::snprintf(text, sizeof text, "/%d", int(position.source.column));
        out += text;
    }
    return out;
}

}  // namespace vnt

const VntWindowOps Vnt_BreakpointsOps = vnt_points::breakpoint_ops();
const VntWindowOps Vnt_WatchpointsOps = vnt_points::watchpoint_ops();

int Vnt_BreakpointsCreate(VntContent *content, int32_t, const char *) {
    Session &s = *session();
    content->data.reset();
    // Breakpoints may exist before the window opens, so it starts with the present count; once it
    // is in break_windows, set_lengths carries later changes to it.
    content->line_count = s.points ? s.points->break_count : 0;
    if (s.points) s.points->break_windows.push_back(content);
    return 0;
}

int Vnt_BreakpointsDestroy(VntContent *content) {
    // The content must leave the list here, as set_lengths uses the stored pointers without
    // testing them.
    if (Session *s = session(); s && s->points) std::erase(s->points->break_windows, content);
    content->data.reset();
    return 0;
}

int Vnt_WatchpointsCreate(VntContent *content, int32_t, const char *) {
    Session &s = *session();
    content->data.reset();
    content->line_count = s.points ? s.points->watch_count : 0;
    if (s.points) s.points->watch_windows.push_back(content);
    return 0;
}

int Vnt_WatchpointsDestroy(VntContent *content) {
    if (Session *s = session(); s && s->points) std::erase(s->points->watch_windows, content);
    content->data.reset();
    return 0;
}

int Vnt_SetBreak(const VntLineRef *line, const VntTextSpan *position, int32_t count, const char *condition,
                 int32_t size) {
    return guarded([&](Session &s) {
        VntPositionRecord where;
        std::string keep;
        // No group is asked for and no entry is made here: break_changed records the breakpoint
        // when the toolbox reports it.
        if (int r = resolve_position(s, line, position, &where, nullptr, &keep)) return r;
        int r;
        // Sizes other than 16 and 32, such as the 0 from Vnt_BreakAtProc, go to the automatic
        // call.
        if (size == 16) r = Dbg_SetBreakPoint16(where.processor, &where.position, count, condition, nullptr, 0);
        else if (size == 32) r = Dbg_SetBreakPoint32(where.processor, &where.position, count, condition, nullptr, 0);
        else r = Dbg_SetBreakPointAuto(where.processor, &where.position, count, condition, nullptr, 0);
        return translate(r);
    });
}

int Vnt_BreakAtProc(const char *procedure) {
    // A line of no window: the current processor.
    static VntWindow no_window;
    const VntLineRef line{&no_window, 0, 0};
    // A null name becomes an empty text whose start is not null, so resolve_position still takes
    // the typed-text path. It copies the text, so nothing is written through the cast pointer.
    const VntTextSpan text{const_cast<char *>(procedure ? procedure : ""), nullptr, nullptr,
                           procedure ? std::strlen(procedure) : 0};
    return Vnt_SetBreak(&line, &text, 1, nullptr, 0);
}

int Vnt_ClearBreak(const VntLineRef *line, const VntTextSpan *position) {
    return guarded([&](Session &s) {
        VntPositionRecord where;
        VntBreakGroup *group = nullptr;
        std::string keep;
        if (int r = resolve_position(s, line, position, &where, &group, &keep)) return r;
        VntBreakEntry *entry = find_entry(group, where);
        if (!entry) return int(WErrMess_NoSuchBreak);
        const VntPositionRecord target = entry->position;  // the listener frees the entry
        // The lists are not touched here: on the toolbox's report break_changed removes the entry
        // and its alias, lowers the count and renews the marks.
        return translate(at_position_or_address(
            target, [&](const BreakPosition &p) { return Dbg_DeleteBreakPoint(target.processor, &p); }));
    });
}

int Vnt_BreakStatus(const VntLineRef *line, const VntTextSpan *position, VntBreakStatus *out) {
    return guarded([&](Session &s) {
        if (!out) return int(WErrMess_NoSuchBreak);
        VntPositionRecord where;
        std::string keep;
        if (int r = resolve_position(s, line, position, &where, nullptr, &keep)) return r;
        BreakPointPublic status{};
        const int r = point_status(where, &status);
        if (r == ErrMess_NoSuchBreakPoint) return int(WErrMess_NoSuchBreak);
        if (r) return translate(r);
        SourcePosition source = status.position.source;
        if (status.position.kind == BreakPos_Address &&
            Dbg_AddressToPosition(where.processor, status.position.address, &source) != 0)
            source = SourcePosition{};
        PointsState &p = points(s);
        p.position_text = position_text(status.position);
        out->line = int32_t(source.line);
        out->text = p.position_text.c_str();
        out->condition = status.condition;
        out->count = status.count;
        out->count_left = status.count_left;
        out->size = status.size;
        out->file = source.file;
        return 0;
    });
}

int Vnt_DeleteAllBreaks() {
    return guarded([&](Session &s) {
        int first = 0;
        // A failure does not end the loop: with results 0, 5 and 7 the three processors are all
        // tried, and 5 is the code translated and returned.
        for (const ProcessorEntry &entry : s.processors)
            if (int r = Dbg_DeleteAllBreakPoints(entry.processor); r && !first) first = r;
        return translate(first);
    });
}

int Vnt_BreakCount(int32_t *out_count) {
    Session *s = session();
    if (out_count) *out_count = s && s->points ? s->points->break_count : 0;
    return 0;
}

namespace {

// The watched value of a window line and its text.
int watched_value(Session &s, VntWindow *record, int32_t line, ValueDescriptor *value, char *name, size_t capacity) {
    // The value comes from the window's own LineValue, so the line is relative to what the view
    // shows, and the window must be one that still has a view.
    VntView *view = find_view(s, record);
    if (!view) return WErrMess_WindowInvalid;
    return view->ops->LineValue(view, line, value, name, capacity);
}

}  // namespace

int Vnt_SetWatch(VntWindow *record, int32_t line, const VntTextSpan *, const char *target, int32_t count,
                 const char *condition) {
    return guarded([&](Session &s) {
        ValueDescriptor value{};
        char name[256] = {};
        if (int r = watched_value(s, record, line, &value, name, sizeof name)) return r;
        ValueDescriptor second{};
        // The names in target are looked up in the current scope, which is therefore refreshed
        // first. Without a target, second stays empty and null is passed in its place.
        if (target) {
            refresh_scope(s);
            if (int r = Dbg_EvaluateString(s.toolbox, s.scope.get(), target, 0, &second)) return translate(r);
        }
        // watch_count is not raised here; watch_changed does that when the toolbox reports the new
        // watchpoint.
        int r = Dbg_SetWatchPoint(s.toolbox, name, &value, target, target ? &second : nullptr, count, condition,
                                  nullptr, 0);
        if (r) return translate(r);
        refresh_scope(s);
        return state_changed(s, 0);
    });
}

int Vnt_ClearWatch(VntWindow *record, int32_t line, const VntTextSpan *) {
    return guarded([&](Session &s) {
        ValueDescriptor value{};
        char name[256] = {};
        if (int r = watched_value(s, record, line, &value, name, sizeof name)) return r;
        // The toolbox finds the watchpoint by the value watched and not by line number or name;
        // the name buffer is there because LineValue fills it.
        return translate(Dbg_ClearWatchPoint(s.toolbox, &value));
    });
}

int Vnt_WatchStatus(VntWindow *record, int32_t line, const VntTextSpan *, VntWatchStatus *out) {
    return guarded([&](Session &s) {
        ValueDescriptor value{};
        char name[256] = {};
        if (int r = watched_value(s, record, line, &value, name, sizeof name)) return r;
        WatchPointPublic status{};
        if (int r = Dbg_WatchPointStatus(s.toolbox, &value, &status)) return translate(r);
        // A null out is allowed, and the call then just tells by its result whether the status
        // could be had.
        if (out) *out = VntWatchStatus{status.object_text, status.second_text, status.condition, status.count,
                                       status.count_left};
        return 0;
    });
}
