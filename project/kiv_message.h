// Build messages: the record every part of a build reports through, the
// host callback that receives it, and the reading of program output lines.
// The records cross into tool shared objects, so they are plain C layouts.
#pragma once
#include <cstdint>
#include <string>

extern "C" {

// The severity scale of a message, from a plain line of output up to a
// fatal error; hosts show the words "Info", "Warning", "Error", "Serious
// error" and "Fatal error".
enum kiv_severity : uint16_t {
    kiv_severity_plain = 0,
    kiv_severity_info = 1,
    kiv_severity_warning = 2,
    kiv_severity_error = 3,
    kiv_severity_serious = 4,
    kiv_severity_fatal = 5,
};

// One message (code 1); valid only during the callback.
struct kiv_message {
    const char *tool;  // program that speaks, or none
    const char *file;  // file the message is about, or none
    const char *text;
    uint16_t severity;  // a kiv_severity
    uint16_t column;    // 0xFFFF none
    int32_t line;       // -1 none
    int32_t reserved;   // always -1
};

// An object depends on a source (code 2).
struct kiv_dependency_record {
    const char *object;
    const char *source;
};

// Sizes reported by a tool (code 3): two names (shown as "name" (detail)),
// then the sizes; -1 means not given.
struct kiv_size_report {
    const char *name;
    const char *detail;
    int32_t code;
    int32_t data;
    int32_t zero_init;
    int32_t stack;
    int32_t debug;
};

// Answers non-zero to stop the build.
typedef int32_t (*kiv_message_callback)(void *user, int32_t code, const void *record);

}  // extern "C"

enum : int32_t {
    kiv_msg_poll = 0,        // about to run a tool shared object; no record
    kiv_msg_message = 1,     // kiv_message
    kiv_msg_dependency = 2,  // kiv_dependency_record
    kiv_msg_sizes = 3,       // kiv_size_report
    kiv_msg_progress = 4,    // no record
};

constexpr uint16_t kiv_no_column = 0xFFFF;

// " code = 12 data = 4" for each size that is given, in the fixed order of
// the labels "code", "data", "0-init", "stack", "debug".
std::string kiv_size_fields(const kiv_size_report &r);

// One line of a program's output, classified.
struct kiv_output_parse {
    bool dependency = false;  // an "object.o: source" line: nothing is shown
    std::string tool, file, text;
    bool has_tool = false, has_file = false;
    uint16_t severity = kiv_severity_plain;
    uint16_t column = kiv_no_column;
    int32_t line = -1;
    std::string object, source;  // of a dependency line
};

kiv_output_parse kiv_parse_output_line(const char *line);
