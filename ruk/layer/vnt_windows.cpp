// Window records: their line buffers and marks, the contents and views
// behind them, opening and closing, and the entries that pass a record's
// call to its view's operations.
#include <algorithm>
#include <cstring>
#include <exception>

#include "dbg/run/breakpoints.h"
#include "dbg/image/contexts.h"
#include "dbg/run/context_text.h"
#include "dbg/run/lookups.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/value_print.h"
#include "ruk/layer/vnt_code.h"
#include "ruk/layer/vnt_ossia.h"

// Ties window records to views and views to contents, and passes a call on a record to the
// operations of its view. A record counts as open while find_view can reach its view through a
// content in the session's list, and entries built on with_view refuse it otherwise. Several views
// may share one content, which is destroyed when the last of them is closed. An execution content
// can exist before its window does: a placeholder record holds its view until a real window takes
// that over. Marks come from a session-wide pool, and line buffers hold newline-ended text.
int Vnt_AppendLine(VntLineBuffer *buffer, const char *text, size_t n) {
    // last points at the newline of the latest line, so the next line begins one byte later. A
    // null last means an empty buffer, filled from start.
    char *at = buffer->last ? buffer->last + 1 : buffer->start;
    // The newline needs a byte too, and end lies one past the usable space: with 10 bytes left, a
    // text of 9 fits and one of 10 is refused, leaving the buffer unchanged.
    if (!at || buffer->end < at || size_t(buffer->end - at) < n + 1) return WErrMess_Truncated;
    // An empty text may come with a null pointer, which memcpy must not get even for zero bytes.
    if (n) std::memcpy(at, text, n);
    at[n] = '\n';
    buffer->last = at + n;
    buffer->longest = std::max(buffer->longest, n);
    return 0;
}

int Vnt_AppendLine(VntLineBuffer *buffer, const std::string &text) {
    return Vnt_AppendLine(buffer, text.data(), text.size());
}

// Resets last alone; longest keeps its value, so it covers earlier fills as well.
void Vnt_EmptyBuffer(VntLineBuffer *buffer) { buffer->last = nullptr; }

namespace vnt {
namespace {

// Callbacks for a placeholder's view, which has no real window to redraw: the 0 lets
// set_content_length and marks_changed go on as after a success.
int no_update(VntWindow *, int32_t, int32_t) { return 0; }
int no_marks(VntWindow *) { return 0; }

void append_content(Session &s, VntContent *content) {
    VntContent **at = &s.contents;
    while (*at) at = &(*at)->next;
    *at = content;
}

// Takes the content off the list without freeing it, and clears processor entries that point to
// it, so that open_execution makes a new content instead of following a stale pointer.
void unlink_content(Session &s, VntContent *content) {
    for (VntContent **at = &s.contents; *at; at = &(*at)->next)
        if (*at == content) {
            *at = content->next;
            break;
        }
    for (ProcessorEntry &entry : s.processors)
        if (entry.execution == content) entry.execution = nullptr;
}

// A title already set wins, then the content's own, then the name of the kind. close_record clears
// the title, so a reopened record gets a new one.
void set_title(VntWindow *record, const VntContent *content) {
    if (!record->title.empty()) return;
    const VntWindowKind *kind = Vnt_WindowKind(record->kind);
    if (!content->title.empty()) record->title = content->title;
    else if (kind && kind->name) record->title = kind->name;
}

// Appends a view of the record to a content and attaches it.
int attach_view(VntContent *content, VntWindow *record, std::unique_ptr<VntView> view) {
    view->window = record;
    view->content = content;
    view->ops = content->kind->ops;
    view->update = WFE_UpdateWindow;
    view->mark = WFE_MarkLines;
    // From here the content's list holds the view; close_record puts it back under a unique_ptr.
    VntView *raw = view.release();
    VntView **at = &content->views;
    while (*at) at = &(*at)->next;
    *at = raw;
    record->content = content;
    record->view = raw;
    // Set before AttachView runs, so that values the operation stores in the record are not
    // overwritten.
    record->filled = 0;
    record->first_filled = -1;
    record->line_count = -1;
    record->marks = nullptr;
    // The view is linked by now, and a nonzero answer does not undo that here.
    return raw->ops->AttachView(raw);
}

// An execution-window record: bound to its processor's execution content,
// taking over the start-up placeholder's view while there is one.
int open_execution(Session &s, VntWindow *record, std::unique_ptr<VntView> view) {
    // The size serves as "not found" and also ends the loop at the first match: with 3 processors
    // and a match at 1, index becomes 1, differs from 3, and the search stops.
    size_t index = s.processors.size();
    for (size_t i = 0; i < s.processors.size() && index == s.processors.size(); ++i)
        if (s.processors[i].kind == record->processor_kind) index = i;
    if (index == s.processors.size()) return WErrMess_WindowInvalid;
    if (!s.processors[index].execution)
        if (int r = make_execution_content(s, index)) return r;
    VntContent *content = s.processors[index].execution;
    // Looking at the first view is enough: make_execution_content attaches the placeholder's view
    // before other views can be appended.
    VntView *first = content->views;
    if (first && is_placeholder(s, first->window)) {
        set_title(record, content);
        VntWindow *placeholder = first->window;
        record->filled = placeholder->filled;
        record->first_filled = placeholder->first_filled;
        record->line_count = placeholder->line_count;
        // The mark list moves over whole, leaving the placeholder none, so the nodes never hang on
        // two records.
        record->marks = std::exchange(placeholder->marks, nullptr);
        record->view = first;
        record->content = content;
        // With this, find_view accepts the new record for the old view. The view passed in is not
        // needed and is freed on return.
        first->window = record;
        first->update = WFE_UpdateWindow;
        first->mark = WFE_MarkLines;
        // Frees the placeholder, so this must come after everything has been copied from it.
        std::erase_if(s.placeholders, [&](const auto &p) { return p.get() == placeholder; });
        return 0;
    }
    // Reached when the placeholder is already gone, as for a second window on the same processor:
    // it gets a view of its own on the shared content.
    set_title(record, content);
    return attach_view(content, record, std::move(view));
}

}  // namespace

bool is_placeholder(const Session &s, const VntWindow *record) {
    for (const auto &p : s.placeholders)
        if (p.get() == record) return true;
    return false;
}

// Checks the content against the session's list before reading it, and the view against the
// content's list before reading that, so stale pointers in a record are compared but not followed.
// The view must also name this record as its window, which fails once another record has taken it
// over.
VntView *find_view(Session &s, VntWindow *record) {
    if (!record || !record->view || !content_known(s, record->content)) return nullptr;
    for (VntView *view = record->content->views; view; view = view->next)
        if (view == record->view) return view->window == record ? view : nullptr;
    return nullptr;
}

// Compares addresses without reading the argument, so a pointer to a content already destroyed may
// be passed.
bool content_known(const Session &s, const VntContent *content) {
    if (!content) return false;
    for (const VntContent *c = s.contents; c; c = c->next)
        if (c == content) return true;
    return false;
}

// A content without its own processor follows the current one, so its answer changes with
// Vnt_SelectProcessor.
ProcessorState *content_processor(const Session &s, const VntContent *content) {
    return content && content->processor ? content->processor : s.current;
}

VntMark *add_mark(Session &s, VntWindow *record, int32_t state, int32_t line, int32_t sub_line) {
    VntMark *mark = s.spare_marks;
    if (mark) {
        s.spare_marks = mark->next;
    } else {
        // The session owns the node for good and lists only borrow it; being allocated separately,
        // it keeps its address as s.marks grows.
        s.marks.push_back(std::make_unique<VntMark>());
        mark = s.marks.back().get();
    }
    *mark = VntMark{nullptr, state, line, sub_line, 0};
    // Keeps the list ordered by line, then sub_line, with equals in order of arrival: a new (5,1)
    // goes after an existing (5,1) and before (5,2) or (8,0).
    VntMark **at = &record->marks;
    while (*at && ((*at)->line < line || ((*at)->line == line && (*at)->sub_line <= sub_line))) at = &(*at)->next;
    mark->next = *at;
    *at = mark;
    return mark;
}

// Returns the nodes to the spare list instead of deleting them. A pointer from add_mark must not
// be used afterwards, since a later add_mark may hand out the same node.
void free_marks(Session &s, VntWindow *record) {
    while (VntMark *mark = record->marks) {
        record->marks = mark->next;
        mark->next = s.spare_marks;
        s.spare_marks = mark;
    }
}

// The link moves on only past a mark that stays. After a removal it already leads to the following
// mark, so neighbours with the same state are both caught.
void remove_marks(Session &s, VntWindow *record, int32_t state) {
    for (VntMark **at = &record->marks; *at;) {
        VntMark *mark = *at;
        if (mark->state != state) {
            at = &mark->next;
            continue;
        }
        *at = mark->next;
        mark->next = s.spare_marks;
        s.spare_marks = mark;
    }
}

int marks_changed(VntView *view) { return view->mark ? view->mark(view->window) : 0; }

int set_content_length(VntContent *content, int32_t n) {
    content->line_count = n;
    // All windows get the new count before the first callback runs, so no callback sees a mix of
    // old and new lengths.
    for (VntView *view = content->views; view; view = view->next) view->window->line_count = n;
    int first = 0;
    for (VntView *view = content->views, *next; view; view = next) {
        // Read before the callback, which might close this view and free it.
        next = view->next;
        int r = view->update ? view->update(view->window, 0, 0) : 0;
        // Later views are still updated after a failure, and the first nonzero answer is kept: 0,
        // 5, 7 gives 5.
        if (r && !first) first = r;
    }
    return first;
}

int open_record(Session &s, VntWindow *record) {
    if (!record) return WErrMess_WindowInvalid;
    const VntWindowKind *kind = Vnt_WindowKind(record->kind);
    if (!kind) return WErrMess_BadWindowType;
    if (find_view(s, record)) return WErrMess_WindowInvalid;  // open already
    // Made first, so that nothing is linked when it cannot be had.
    auto view = std::make_unique<VntView>();
    // A placeholder must skip this branch, as open_execution may be what is creating it through
    // make_execution_content. It goes on below with the content it was given.
    if (record->kind == WT_Execution && !is_placeholder(s, record)) return open_execution(s, record, std::move(view));

    VntContent *content = record->content;
    // A content preset by the caller asks for another view on it; it must be in the session's
    // list.
    if (content) {
        if (!content_known(s, content)) return WErrMess_WindowInvalid;
        set_title(record, content);
        return attach_view(content, record, std::move(view));
    }
    ProcessorState *processor = nullptr;
    // -1 leaves the content without its own processor, so content_processor falls back to the
    // current one. Lower values are refused.
    if (record->processor_index >= 0) {
        if (size_t(record->processor_index) >= s.processors.size()) return WErrMess_WindowInvalid;
        processor = s.processors[size_t(record->processor_index)].processor;
    } else if (record->processor_index != -1) {
        return WErrMess_WindowInvalid;
    }
    auto fresh = std::make_unique<VntContent>();
    fresh->kind = kind;
    fresh->processor = processor;
    content = fresh.get();
    // The content is listed while Create runs, but fresh still owns it, so the catch below must
    // unlink it before the exception frees it.
    append_content(s, content);
    int created = 0;
    try {
        created = kind->Create(content, record->argument, record->title.empty() ? nullptr : record->title.c_str());
        // A failed Create does not stop the opening: the content is turned into a WT_None one and
        // shown as such. WErrMess_FileNewerThanImage counts as a warning and keeps kind and data.
        if (created != 0 && created != WErrMess_FileNewerThanImage) {
            content->kind = Vnt_WindowKind(WT_None);
            content->data.reset();
        }
        set_title(record, content);
    } catch (...) {
        // Nothing shows the new content: it goes again.
        unlink_content(s, content);
        content->kind->Destroy(content);
        throw;
    }
    // Ownership passes to the session's list; close_record frees the content with its last view.
    fresh.release();
    if (int r = attach_view(content, record, std::move(view))) return r;
    // May be nonzero although the window is open, so a caller cannot take an error here to mean
    // that nothing was opened.
    return created;
}

int close_record(Session &s, VntWindow *record) {
    VntView *view = find_view(s, record);
    if (!view) return WErrMess_WindowInvalid;
    VntContent *content = view->content;
    for (VntView **at = &content->views; *at; at = &(*at)->next)
        if (*at == view) {
            *at = view->next;
            break;
        }
    std::unique_ptr<VntView> owned(view);
    // View and record are separated before DetachView runs, so a close of the same record from
    // inside it gets WErrMess_WindowInvalid. The view itself lives on in owned until the return.
    free_marks(s, record);
    record->view = nullptr;
    record->content = nullptr;
    record->title.clear();
    int answer = 0;
    // Holds an exception from DetachView until the content and placeholder are cleaned up, then it
    // is thrown on.
    std::exception_ptr unwound;
    try {
        answer = view->ops->DetachView(view);
    } catch (...) {
        unwound = std::current_exception();
    }
    // The content goes with its last view, also when the detach unwound.
    if (!content->views) {
        // Unlinked first, so the content can no longer be found while Destroy works on it. gone
        // frees the memory afterwards, even if Destroy throws.
        unlink_content(s, content);
        std::unique_ptr<VntContent> gone(content);
        content->kind->Destroy(content);
    }
    // This frees the record itself when it is a placeholder, so record must not be read after it.
    if (is_placeholder(s, record)) std::erase_if(s.placeholders, [&](const auto &p) { return p.get() == record; });
    if (unwound) std::rethrow_exception(unwound);
    return answer;
}

// The content starts without views and without a Create call. Until a view is attached no close
// will free it; drop_if_unviewed is there for that case.
VntContent *new_content(Session &s, int32_t kind) {
    auto content = std::make_unique<VntContent>();
    content->kind = Vnt_WindowKind(kind);
    append_content(s, content.get());
    return content.release();
}

void drop_if_unviewed(Session &s, VntContent *content) {
    if (!content_known(s, content) || content->views) return;
    unlink_content(s, content);
    std::unique_ptr<VntContent> gone(content);
    content->kind->Destroy(content);
}

// Builds an execution content before any window asks for it, with a placeholder record holding its
// view. index must be valid, as it is not checked here.
int make_execution_content(Session &s, size_t index) {
    ProcessorEntry &entry = s.processors[index];
    auto content = std::make_unique<VntContent>();
    content->kind = Vnt_WindowKind(WT_None);
    content->processor = entry.processor;
    content->kind->Create(content.get(), 0, nullptr);
    auto placeholder = std::make_unique<VntWindow>();
    placeholder->kind = WT_Execution;
    placeholder->processor_index = int32_t(index);
    placeholder->processor_kind = entry.kind;
    // The preset content sends open_record down its existing-content path, which requires the
    // append below to come before the call.
    placeholder->content = content.get();
    s.placeholders.push_back(std::move(placeholder));
    VntWindow *record = s.placeholders.back().get();
    append_content(s, content.get());
    entry.execution = content.release();
    int answer = open_record(s, record);
    refresh_execution(s, index, false);
    // Done after opening because attach_view installs the WFE callbacks; open_execution puts those
    // back when a real window takes over. The view is null if the opening failed before attaching.
    if (record->view) {
        record->view->update = no_update;
        record->view->mark = no_marks;
    }
    return answer;
}

}  // namespace vnt

using namespace vnt;

namespace {

// A record's call under the entry convention, passed to its view.
int with_view(VntWindow *record, const std::function<int(Session &, VntView *)> &work) {
    return guarded([&](Session &s) {
        // Looked up afresh on each call, so a record closed in the meantime is refused and no
        // operation runs on a freed view.
        VntView *view = find_view(s, record);
        return view ? work(s, view) : WErrMess_WindowInvalid;
    });
}

// argument must point to a uint32_t, which receives the address.
int first_match(ProcessorState *, const char *, int, uint32_t address, void *argument) {
    *static_cast<uint32_t *>(argument) = address;
    return 1;
}

}  // namespace

int Vnt_NewWindow(VntWindow *record) {
    return guarded([&](Session &s) { return open_record(s, record); });
}

int Vnt_CloseWindow(VntWindow *record) {
    return guarded([&](Session &s) { return close_record(s, record); });
}

int Vnt_FillBuffers(VntWindow *record, int32_t first, int32_t *count) {
    return with_view(record, [&](Session &, VntView *view) {
        if (!count) return int(WErrMess_NoSuchLine);
        // Emptied before FillLines, so that its first appended line lands at the start of each
        // buffer.
        Vnt_EmptyBuffer(&record->names);
        Vnt_EmptyBuffer(&record->values);
        try {
            return view->ops->FillLines(view, first, count);
        } catch (const TargetReset &) {
            *count = 0;
            throw;
        }
    });
}

int Vnt_ScrollBuffers(VntWindow *record, int32_t from_top, int32_t n) {
    return with_view(record, [&](Session &, VntView *view) {
        int r = view->ops->Scroll(view, from_top, n);
        if (r == 0) {
            record->filled = std::max(0, record->filled - n);
            if (from_top) record->first_filled += n;
        }
        return r;
    });
}

// Without a text the view's own operation decides. With one, the record is not used: the text is
// resolved to an address and a window opened there. The parameter hides the function of the same
// name, hence the vnt:: on the calls below.
int Vnt_Indirect(VntWindow *record, int32_t line, int32_t kind, const VntTextSpan *text) {
    if (!text)
        return with_view(record, [&](Session &, VntView *view) { return view->ops->Indirect(view, line, kind); });
    Session *s = session();
    if (!s || !s->running || s->reset_pending) return vnt::record(WErrMess_NotRestarted);
    if (kind != WT_None && kind != WT_Source && kind != WT_Memory && kind != WT_Disass)
        return vnt::record(WErrMess_WrongWindowType);
    // A null start counts as an empty text. The span carries a length, so name makes a terminated
    // copy, and work gives the parser a writable buffer with one byte to spare.
    const size_t length = text->start ? text->length : 0;
    std::string work(length + 1, '\0'), name(text->start ? text->start : "", length);
    refresh_scope(*s);
    BreakPosition position{};
    uint32_t address = 0;
    int32_t chosen = WT_Source;
    int r = Dbg_ParsePosition(s->current, s->scope.get(), name.c_str(), name.size(), &position, work.data());
    // A text that does not parse, or parses as a plain address, is looked up among the low symbols
    // and shown as disassembly. Other positions are turned into an address and default to a source
    // window.
    if (r != 0 || position.kind == BreakPos_Address) {
        chosen = WT_Disass;
        if (!Dbg_ForEachLowSymbol(s->toolbox, name.c_str(), first_match, &address))
            return vnt::record(translate(ErrMess_NotFound));
    } else if (int e = Dbg_PositionToAddress(s->current, &position, &address)) {
        return vnt::record(translate(e));
    }
    // A nonzero kind from the caller overrides that default: a source position with WT_Memory
    // opens a memory window at its address.
    if (kind != 0) chosen = kind;
    return vnt::record(WFE_OpenWindow(chosen, int32_t(address), nullptr, nullptr));
}

int Vnt_UpdateObject(VntWindow *record, int32_t line, const char *text, size_t length, int32_t refresh) {
    return with_view(
        record, [&](Session &, VntView *view) { return view->ops->UpdateObject(view, line, text, length, refresh); });
}

int Vnt_DisplaySource(VntWindow *record, int32_t line) {
    return with_view(record, [&](Session &, VntView *view) { return view->ops->DisplaySource(view, line); });
}

int Vnt_DisplayLocals(VntWindow *record, int32_t line) {
    return with_view(record, [&](Session &, VntView *view) { return view->ops->DisplayLocals(view, line); });
}

int Vnt_FormatDisplay(VntWindow *record, intptr_t word1, intptr_t word2, intptr_t word3) {
    return with_view(record,
                     [&](Session &, VntView *view) { return view->ops->FormatDisplay(view, word1, word2, word3); });
}

int Vnt_AsmAddrToLine(VntWindow *record, uint32_t address, int32_t *out_line) {
    return with_view(record, [&](Session &, VntView *view) { return view->ops->AddrToLine(view, address, out_line); });
}

int Vnt_AsmLineToAddr(VntWindow *record, int32_t line, uint32_t *out_address) {
    return with_view(record, [&](Session &, VntView *view) { return view->ops->LineToAddr(view, line, out_address); });
}

int Vnt_SourceLineToObjectLine(VntWindow *record, int32_t source_line, int32_t *out_line) {
    return with_view(record, [&](Session &, VntView *view) {
        return view->ops->SourceLineToObjectLine(view, source_line, out_line);
    });
}

int Vnt_DisplayFormat(VntWindow *record, int32_t line, const char *format) {
    return with_view(record, [&](Session &, VntView *view) {
        // An Ossia window takes a settings record instead of a format text.
        if (view->content->kind->ops != &Vnt_OssiaOps)
            if (int r = Dbg_CheckFormatString(format)) return translate(r);
        // Reached only after a format text has passed its check, so a rejected one never gets to
        // the view.
        return view->ops->SetLineFormat(view, line, format);
    });
}

int Vnt_Expand(VntWindow *record, int32_t line, int32_t action) {
    return with_view(record, [&](Session &, VntView *view) { return view->ops->Expand(view, line, action); });
}

int Vnt_DeleteLine(VntWindow *record, int32_t line) {
    return with_view(record, [&](Session &, VntView *view) { return view->ops->DeleteLine(view, line); });
}

int Vnt_HasProcessorKind(int32_t kind) {
    Session *s = session();
    if (!s) return 0;
    for (const ProcessorEntry &entry : s->processors)
        if (entry.kind == kind) return 1;
    return 0;
}

// Walks the processors in session order: with A and B, null gives A, A gives B, and B gives null.
// An unknown processor also gives null, so a loop over the answers ends.
ProcessorState *Vnt_NextProcessor(ProcessorState *processor) {
    Session *s = session();
    if (!s || s->processors.empty()) return nullptr;
    if (!processor) return s->processors.front().processor;
    for (size_t i = 0; i < s->processors.size(); ++i)
        if (s->processors[i].processor == processor)
            return i + 1 < s->processors.size() ? s->processors[i + 1].processor : nullptr;
    return nullptr;
}

ProcessorState *Vnt_WindowProcessor(VntWindow *record) {
    Session *s = session();
    if (!s) return nullptr;
    VntView *view = find_view(*s, record);
    // A record that is not open gets the toolbox processor, not the current one that
    // content_processor falls back to.
    if (!view) return s->toolbox;
    return content_processor(*s, view->content);
}

int32_t Vnt_WindowProcessorIndex(VntWindow *record) { return record ? record->processor_index : -1; }

// The first entry of the kind becomes current, which also changes the answer for contents without
// their own processor. With no match the current one stays, and the answer is 0 either way.
int Vnt_SelectProcessor(int32_t kind) {
    Session *s = session();
    if (!s) return 0;
    for (const ProcessorEntry &entry : s->processors)
        if (entry.kind == kind) {
            s->current = entry.processor;
            break;
        }
    return 0;
}
