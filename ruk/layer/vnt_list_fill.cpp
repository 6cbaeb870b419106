// The generic fill of list windows: each line's texts are written straight
// into the free part of both buffers and kept only when both fit.
#include <cstring>

#include "ruk/layer/vnt_value_kinds.h"

namespace vnt {

void put(Span *span, const std::string &text) {
    span->length = text.size();
    if (span->start && span->capacity) std::memcpy(span->start, text.data(), std::min(text.size(), span->capacity));
}

namespace {

char *free_start(VntLineBuffer &buffer) { return buffer.last ? buffer.last + 1 : buffer.start; }

// Ends the line of n characters written at the free start.
void commit(VntLineBuffer &buffer, size_t n) {
    char *at = free_start(buffer);
    at[n] = '\n';
    buffer.last = at + n;
    if (n > buffer.longest) buffer.longest = n;
}

}  // namespace

int list_fill(VntView *view, int32_t first, int32_t *count, LineFn fn, void *argument) {
    Layer &l = layer();
    const int saved = l.last_error;
    l.last_error = 0;
    VntWindow *record = view->window;
    VntContent *content = view->content;
    const bool names = record->names.start != nullptr;
    int answer = 0;
    int32_t done = 0;
    for (int32_t line = first + 1; done < *count && (content->line_count < 0 || line <= content->line_count); ++line) {
        Span name{names ? free_start(record->names) : nullptr, names ? buffer_room(record->names) : 0, 0};
        Span value{free_start(record->values), buffer_room(record->values), 0};
        fn(content, line, argument, &name, &value);
        if (l.last_error) {
            answer = l.last_error;
            break;
        }
        if ((names && name.length + 1 > name.capacity) || value.length + 1 > value.capacity || !value.start) {
            answer = WErrMess_Truncated;
            break;
        }
        if (names) commit(record->names, name.length);
        commit(record->values, value.length);
        ++done;
    }
    record->filled = done;
    record->first_filled = first + 1;
    view->first_line = first + 1;
    *count = done;
    if (!l.last_error) l.last_error = saved;
    return answer;
}

}  // namespace vnt
