// The run record of one build, handed to every part that reports or runs
// something for it, and the flag word of a build.
#pragma once
#include <cstdint>

#include <exception>

#include "kiv_message.h"

struct kiv_project;
struct kiv_entry;
struct kiv_disk;

// kiv_build_flags: the low bits are the caller's options, the high bits
// are added by the engine while it runs.
enum : uint32_t {
    kiv_build_keep_going = 0x1,    // -k
    kiv_build_ignore_codes = 0x2,  // -i
    kiv_build_force = 0x4,         // -a
    kiv_build_force_sub = 0x8,
    kiv_build_report_only = 0x10,  // -n
    kiv_build_diagnostics = 0x20,  // -d
    kiv_build_touch = 0x40,        // -t
    kiv_build_record_states = 0x80,
    kiv_build_single_step = 0x100,
    kiv_build_subprojects_built = 0x200,
    kiv_build_echo = 0x400,  // -e
    kiv_build_step_failed = 0x10000,
    kiv_build_sub_build = 0x20000,
    kiv_build_aborted = 0x40000,
    kiv_build_executed = 0x80000,
    kiv_build_input_missing = 0x100000,
};

struct kiv_build_ctx {
    kiv_message_callback callback;  // none: nothing is reported
    void *user;
    uint32_t flags;
    kiv_project *project;
    int32_t result;            // 0, the failing command's return code, or -1
    uint32_t variant_bit;      // bit of the variant being built
    kiv_entry *variant;        // none when the project has no variants
    kiv_disk *disk = nullptr;  // file times, touching, folders (set by kiv_build)
    // What the host's callback threw inside a tool's run: the relay stops
    // the tool instead, and the runner throws it again once the tool is out.
    std::exception_ptr pending = nullptr;
};

// Sends an engine message: the project's path as its file when the
// severity is not plain and the build has a project, else the tool
// "kivbuild". Answers the host's answer; without a host 0 up to a warning
// and -1 above. A non-zero answer marks the build aborted.
int kiv_report(kiv_build_ctx *ctx, kiv_severity severity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int kiv_report_text(kiv_build_ctx *ctx, kiv_severity severity, const char *text);
// Asks the host whether to go on (a poll); a non-zero answer marks the
// build aborted and is answered.
int kiv_poll(kiv_build_ctx *ctx);

// The line callback for programs' output (user: the build context): a
// dependency line is recorded, any other line goes to the host as a message.
int kiv_output_line(void *ctx, const char *line);
