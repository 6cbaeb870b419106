// Where the runtime and the engines put the texts they print themselves
// (diagnostics of configuration files and catalogues, heap faults): a
// console program leaves them on its standard streams, a window program
// puts its own sink in place and shows the same texts.
#pragma once

namespace zel {

enum class sink_stream { output, diagnostics };  // stdout, stderr by default

// Receives one whole text (usually one line with its '\n').
using sink_function = void (*)(void *user, sink_stream stream, const char *text);

struct sink {
    sink_function write;  // none: the standard streams
    void *user;
};

// Puts a sink in place for the whole process and answers the one before.
sink set_sink(sink s);

void sink_write(sink_stream stream, const char *text);
void sink_printf(sink_stream stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zel
