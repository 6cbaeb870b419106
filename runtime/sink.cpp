#include "sink.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace zel {

namespace {

// Builds may run on a worker thread while the window program changes sinks.
std::mutex sink_lock;
sink current{nullptr, nullptr};

}  // namespace

sink set_sink(sink s) {
    std::lock_guard<std::mutex> hold(sink_lock);
    sink old = current;
    current = s;
    return old;
}

void sink_write(sink_stream stream, const char *text) {
    sink s;
    {
        std::lock_guard<std::mutex> hold(sink_lock);
        s = current;
    }
    // Called unlocked, so that a sink may print through the sink itself.
    if (s.write) s.write(s.user, stream, text);
    else std::fputs(text, stream == sink_stream::output ? stdout : stderr);
}

void sink_printf(sink_stream stream, const char *format, ...) {
    // Short texts need no heap: a fault of the heap itself is printed too.
    char small[512];
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        small[0] = 0;
        n = 0;
    }
    if (size_t(n) < sizeof small) {
        va_end(again);
        sink_write(stream, small);
        return;
    }
    std::string text(size_t(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    sink_write(stream, text.c_str());
}

}  // namespace zel
