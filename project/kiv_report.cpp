// The messages of a build that need its project: the engine's own reports,
// the relay between a tool and the host, and programs' output lines.
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "kiv_build_ctx.h"
#include "kiv_project.h"
#include "kiv_runner.h"

namespace {

int send(kiv_build_ctx *ctx, int32_t code, const void *record) {
    return ctx->callback ? ctx->callback(ctx->user, code, record) : 0;
}

// The name relative to the project root; unchanged when it does not fit.
std::string relative(const kiv_build_ctx *ctx, const char *file) {
    std::string rel = kiv_relative_path(ctx->project, file);
    return rel.size() < KIV_PATH_MAX ? rel : std::string(file);
}

void record_dependency(kiv_build_ctx *ctx, const char *object, const char *source) {
    if (ctx->project && object && source) kiv_record_dependency(ctx->project, object, ctx->variant_bit, source);
}

// True while the running tool has its own termination handler, so that
// raising the signal cannot end the host.
bool tool_handles_termination() {
    struct sigaction current;
    if (sigaction(SIGTERM, nullptr, &current) != 0) return false;
    if (current.sa_flags & SA_SIGINFO) return current.sa_sigaction != nullptr;
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

}  // namespace

int kiv_report_text(kiv_build_ctx *ctx, kiv_severity severity, const char *text) {
    if (!ctx || !ctx->callback) return severity <= kiv_severity_warning ? 0 : -1;
    bool of_project = severity != kiv_severity_plain && ctx->project;
    kiv_message m{of_project ? nullptr : "kivbuild",
                  of_project ? ctx->project->path : nullptr,
                  text,
                  severity,
                  kiv_no_column,
                  -1,
                  -1};
    int answer = send(ctx, kiv_msg_message, &m);
    // The host stops a build by answering non-zero to any message.
    if (answer) ctx->flags |= kiv_build_aborted;
    return answer;
}

int kiv_poll(kiv_build_ctx *ctx) {
    int answer = send(ctx, kiv_msg_poll, nullptr);
    if (answer) ctx->flags |= kiv_build_aborted;
    return answer;
}

int kiv_report(kiv_build_ctx *ctx, kiv_severity severity, const char *format, ...) {
    // Formatted whole, however long the names in it are.
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return kiv_report_text(ctx, severity, text.c_str());
}

extern "C" int32_t kiv_tool_relay(void *user, int32_t code, const void *record) {
    auto *ctx = static_cast<kiv_build_ctx *>(user);
    int answer;
    try {
        if (code == kiv_msg_dependency) {
            // Recorded for the variant being built; the host does not see it.
            auto *d = static_cast<const kiv_dependency_record *>(record);
            if (d) record_dependency(ctx, d->object, d->source);
            return 0;
        }
        if (code == kiv_msg_message && record && ctx->project && !(ctx->flags & kiv_build_sub_build)) {
            kiv_message copy = *static_cast<const kiv_message *>(record);
            std::string file;
            if (copy.file) {
                file = relative(ctx, copy.file);
                copy.file = file.c_str();
            }
            answer = send(ctx, code, &copy);
        } else {
            answer = send(ctx, code, record);
        }
    } catch (...) {
        // Nothing may unwind through the tool's frames: it is stopped, and
        // the runner throws again once the tool has returned.
        if (!ctx->pending) ctx->pending = std::current_exception();
        answer = -1;
    }
    if (answer == 0) return 0;
    // One termination signal per build, and only into a tool that handles it.
    if (!(ctx->flags & kiv_build_aborted)) {
        ctx->flags |= kiv_build_aborted;
        if (tool_handles_termination()) raise(SIGTERM);
    }
    return -1;
}

int kiv_output_line(void *user, const char *line) {
    auto *ctx = static_cast<kiv_build_ctx *>(user);
    kiv_output_parse r = kiv_parse_output_line(line);
    if (r.dependency) {
        record_dependency(ctx, r.object.c_str(), r.source.c_str());
        return 0;
    }
    if (r.has_file && ctx->project) r.file = relative(ctx, r.file.c_str());
    kiv_message m{r.has_tool ? r.tool.c_str() : nullptr,
                  r.has_file ? r.file.c_str() : nullptr,
                  r.text.c_str(),
                  r.severity,
                  r.column,
                  r.line,
                  -1};
    return send(ctx, kiv_msg_message, &m);
}
