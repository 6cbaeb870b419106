// Output sink and diagnostics.
#include "diag.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "asm_state.h"
#include "condasm_stack.h"
#include "dispatch.h"
#include "runtime/msgcat.h"

AsmDiagState asm_diag;

namespace {

// Text gathered by output_char until a line end sends it as one message.
char console_line[CONSOLE_LINE_MAX];
size_t console_length;
// Set inside the signal handler and polled by the run, hence the volatile sig_atomic_t.
volatile std::sig_atomic_t termination_requested;

// Texts of the tags this run has looked up. A run that gives a warning on
// every few lines looks each tag up once: with no catalogue loaded, every
// look-up would try to load one from the disk again.
// Found by the tag's characters, without making a string of them.
struct TagHash {
    using is_transparent = void;
    size_t operator()(std::string_view tag) const { return std::hash<std::string_view>()(tag); }
};
std::unordered_map<std::string, std::string, TagHash, std::equal_to<>> run_texts;

// Tags are looked up in the loaded message catalogues.
int catalogue_formatter(char *buffer, size_t size, const char *tag, va_list args) {
    // A null tag shares the entry of the empty key, though the look-up itself is given the null.
    const std::string_view key = tag ? tag : "";
    auto found = run_texts.find(key);
    if (found == run_texts.end()) found = run_texts.emplace(key, zel::msg_lookup(tag)).first;
    const char *format = found->second.c_str();
    // The arguments are read as the text found describes them, so a catalogue text must agree with
    // the types its callers pass.
    return zel::nls_snprintf(buffer, size, format, zel::nls_collect_args(format, args));
}

asm_message_formatter formatter = catalogue_formatter;

// The stream comes in through user. A line end is added only where the text has none, so an empty
// text prints a blank line.
int print_to_stream(int, const asm_message *message, void *user) {
    FILE *out = static_cast<FILE *>(user);
    std::fputs(message->text, out);
    size_t n = std::strlen(message->text);
    if (n == 0 || message->text[n - 1] != '\n') std::fputc('\n', out);
    return 0;
}

asm_record_callback record_callback;
// What SIGTERM did before the first install, put back by asm_remove_sigterm.
struct sigaction previous_sigterm;
bool sigterm_installed;

// Without a user pointer the callback is given stdout in its place. May throw AsmAbort after the
// message is delivered, so callers cannot count on getting control back.
void send_to_host(const asm_message &message) {
    if (asm_diag.callback) asm_diag.callback(1, &message, asm_diag.user ? asm_diag.user : stdout);
    else print_to_stream(1, &message, stdout);
    // A host stops a run by raising the termination signal from its callback.
    asm_check_termination();
}

// A record with no position: null file, column 0xFFFF, line -1. It holds the text by pointer, so
// the buffer must last until the message is sent.
asm_message make_record(const char *tool, const char *text, asm_severity severity) {
    return asm_message{tool, nullptr, text, severity, 0xFFFF, -1, -1};
}

asm_severity severity_of_level(AsmDiagLevel level) {
    switch (level) {
    case DIAG_INFO:
    case DIAG_INFO_POS: return ASM_SEVERITY_INFO;
    case DIAG_WARNING: return ASM_SEVERITY_WARNING;
    case DIAG_ERROR: return ASM_SEVERITY_ERROR;
    case DIAG_FATAL: return ASM_SEVERITY_FATAL;
    }
    // A value outside the enumeration counts as fatal.
    return ASM_SEVERITY_FATAL;
}

// Drops a trailing line end so that a catalogue text can be embedded.
void chop_newline(char *text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
}

// With an errors stream open, the diagnostic is formatted and written there instead of going to
// the host, and no termination check follows. Without one, the host gets the record with its
// fields still separate.
void emit_diagnostic(const asm_message &message) {
    if (!asm_diag.errors) {
        send_to_host(message);
        return;
    }
    const char *word_tag = nullptr;
    switch (message.severity) {
    case ASM_SEVERITY_INFO: word_tag = "errors_errorreport_info"; break;
    case ASM_SEVERITY_WARNING: word_tag = "errors_warning_warning"; break;
    case ASM_SEVERITY_ERROR: word_tag = "errors_errorreport_error"; break;
    case ASM_SEVERITY_FATAL: word_tag = "errors_diagnose_fatal"; break;
    // Context lines carry no severity word, so word stays empty.
    case ASM_SEVERITY_CONTEXT: break;
    }
    char word[DIAG_TEXT_MAX] = "";
    if (word_tag) {
        diag_format(word, sizeof word, word_tag);
        chop_newline(word);
    }
    // Larger than one text, since the file name, the severity word and the message are all joined
    // in it.
    char out[4 * DIAG_TEXT_MAX];
    if (message.file && message.line >= 0) {
        if (message.column == 0xFFFF)
            diag_format(out, sizeof out, "zel_errors_mainline_nocol", message.file, message.line, word, message.text);
        else
            diag_format(out, sizeof out, "zel_errors_mainline_col", message.file, message.line,
                        static_cast<int>(message.column), word, message.text);
    } else {
        diag_format(out, sizeof out, "zel_errors_infoline", word, message.text);
    }
    std::fputs(out, asm_diag.errors);
    size_t n = std::strlen(out);
    if (n == 0 || out[n - 1] != '\n') std::fputc('\n', asm_diag.errors);
}

void emit_context(char *text) {
    chop_newline(text);
    asm_message m = make_record(asm_tool_name(), text, ASM_SEVERITY_CONTEXT);
    emit_diagnostic(m);
}

// Tells where the diagnosed line came from: macro expansions from the innermost outwards, then the
// including files, then the source line itself. An empty message leaves out the source line.
void context_records(int message_empty) {
    char text[DIAG_TEXT_MAX];
    int body_line = asm_state.line_number;
    for (const condasm_record *r = condasm_first_macro(); r; r = condasm_next_macro(r)) {
        diag_format(text, sizeof text, "zel_errors_macroline", body_line, static_cast<int>(r->macro.name_length),
                    r->macro.name);
        emit_context(text);
        body_line = r->macro.call_line;
    }
    for (const condasm_record *r = condasm_first_get(); r; r = condasm_next_get(r)) {
        diag_format(text, sizeof text, "zel_errors_getlines", r->get.file_name, r->get.line);
        emit_context(text);
    }
    if (asm_state.input_line_available && asm_state.current_line && !message_empty) {
        // The line is measured and passed with its length, since it may run on past its own end in
        // a memory source. At most 223 characters are shown.
        int length = 0;
        while (length < 223 && asm_state.current_line[length] && asm_state.current_line[length] != '\r') ++length;
        diag_format(text, sizeof text, "zel_errors_showinputline", asm_state.line_number,
                    static_cast<unsigned>(asm_state.location), length, asm_state.current_line);
        emit_context(text);
    }
}

}  // namespace

void diag_set_sink(asm_message_callback callback, void *user) {
    asm_diag.callback = callback;
    asm_diag.user = user;
}

// Puts counts, flags and streams back to their defaults. The streams are forgotten here, not
// closed. The formatter and the SIGTERM handler are left as they are.
void diag_reset_run(asm_message_callback callback, void *user) {
    asm_diag = AsmDiagState();
    run_texts.clear();
    diag_set_sink(callback, user);
    console_length = 0;
    record_callback = nullptr;
}

// Null brings back the catalogue formatter.
void diag_set_formatter(asm_message_formatter f) { formatter = f ? f : catalogue_formatter; }

void diag_reset_counts() {
    asm_diag.warning_count = 0;
    asm_diag.error_count = 0;
}

int diag_vformat(char *buffer, size_t size, const char *tag, va_list args) {
    if (size == 0) return 0;
    // Emptied first and ended by force afterwards, so the buffer is a proper string even if the
    // formatter writes nothing or fills it. A size of 0 has no room for that and returns early.
    buffer[0] = 0;
    int n = formatter(buffer, size, tag, args);
    buffer[size - 1] = 0;
    return n;
}

int diag_format(char *buffer, size_t size, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = diag_vformat(buffer, size, tag, ap);
    va_end(ap);
    return n;
}

// An open listing takes each character directly; otherwise characters gather into console lines
// for the host.
void output_char(int c) {
    if (asm_diag.listing) {
        std::fputc(c, asm_diag.listing);
        return;
    }
    // A line that outgrows the buffer goes out in pieces.
    if (c != '\n' && console_length == CONSOLE_LINE_MAX - 2) {
        // Two bytes are held back: a line end arriving at this length still fits at
        // CONSOLE_LINE_MAX - 2, with its terminator in the last byte.
        console_line[console_length] = 0;
        asm_message m = make_record(asm_tool_name(), console_line, ASM_SEVERITY_INFO);
        send_to_host(m);
        console_length = 0;
    }
    console_line[console_length++] = static_cast<char>(c);
    if (c == '\n') {
        console_line[console_length] = 0;
        asm_message m = make_record(asm_tool_name(), console_line, ASM_SEVERITY_INFO);
        send_to_host(m);
        console_length = 0;
    }
}

void output_newline() { output_char('\n'); }

// The common path of every report function: count, format, place, send, add context and, if need
// be, abandon the run. With preformatted set, tag is itself a printf format and no catalogue is
// asked. Returns the error count so far.
int report_diagnostic_va(AsmDiagLevel level, int column, int preformatted, const char *tag, va_list args) {
    if (level == DIAG_WARNING) {
        // Counted before the nowarn test, so the totals can still tell of suppressed warnings.
        ++asm_diag.warning_count;
        if (asm_diag.nowarn) return asm_diag.error_count;
    }
    char text[DIAG_TEXT_MAX];
    if (preformatted) std::vsnprintf(text, sizeof text, tag, args);
    else diag_vformat(text, sizeof text, tag, args);
    chop_newline(text);  // one record is one line; the host ends it
    asm_message m = make_record(asm_tool_name(), text, ASM_SEVERITY_INFO);
    // Plain information goes straight to the host, without position or context, even when an
    // errors stream is open.
    if (level <= DIAG_INFO) {
        send_to_host(m);
        return asm_diag.error_count;
    }
    m.severity = severity_of_level(level);
    int line = asm_state.line_number;
    // The walk ends at the outermost macro, so the line reported is the one where the whole
    // expansion was called, not a line of a macro body.
    for (const condasm_record *r = condasm_first_macro(); r; r = condasm_next_macro(r)) line = r->macro.call_line;
    m.line = line;
    // Column 0 means none was given and leaves the 0xFFFF mark in place.
    if (column != 0 && line >= 0) m.column = static_cast<uint32_t>(column);
    m.file = asm_state.file_name;
    emit_diagnostic(m);
    if (level >= DIAG_WARNING) context_records(text[0] == 0);
    if (level >= DIAG_ERROR) {
        ++asm_diag.error_count;
        asm_state.line_error = 1;
        // The limit itself is still allowed; the error after it ends the run, as does any fatal
        // one. The listing hook and the totals come first because asm_abort throws.
        if (asm_diag.error_count > DIAG_ERROR_LIMIT || level >= DIAG_FATAL) {
            asm_dispatch.listing_line();
            errors_telleandw();
            asm_abort(8);
        }
    }
    return asm_diag.error_count;
}

int report_error(AsmDiagLevel level, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = report_diagnostic_va(level, 0, 0, tag, ap);
    va_end(ap);
    return n;
}

int report_error_at(AsmDiagLevel level, int column, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = report_diagnostic_va(level, column, 0, tag, ap);
    va_end(ap);
    return n;
}

// For texts outside the catalogues: the format is used as it stands.
int report_error_printf(AsmDiagLevel level, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = report_diagnostic_va(level, 0, 1, format, ap);
    va_end(ap);
    return n;
}

// Sent without a tool name, and never diverted to the listing or the errors stream.
void report_text(const char *text) {
    asm_message m = make_record(nullptr, text, ASM_SEVERITY_INFO);
    send_to_host(m);
}

// Builds one line from up to four catalogue texts and gives nothing when there is nothing to
// count. It emits the message directly, so the totals do not change the counts they report.
void errors_telleandw() {
    const int errors = asm_diag.error_count, warnings = asm_diag.warning_count;
    if (errors == 0 && warnings == 0) return;
    char text[4 * DIAG_TEXT_MAX];
    char part[DIAG_TEXT_MAX];
    size_t used = 0;
    auto append = [&](const char *tag, int count) {
        diag_format(part, sizeof part, tag, count);
        chop_newline(part);
        size_t n = std::strlen(part);
        // A part that does not fit is cut to leave one byte for the terminator. As used never
        // passes sizeof text - 1, the subtraction cannot wrap.
        if (used + n >= sizeof text) n = sizeof text - 1 - used;
        std::memcpy(text + used, part, n);
        used += n;
        text[used] = 0;
    };
    text[0] = 0;
    append("zel_errors_telleandw", 0);
    // None, one and several have texts of their own: 1 error and 3 warnings take error1 and then
    // warns with 3.
    append(errors == 0   ? "errors_telleandw_error0"
           : errors == 1 ? "errors_telleandw_error1"
                         : "errors_telleandw_errors",
           errors);
    append(warnings == 0   ? "errors_telleandw_warn0"
           : warnings == 1 ? "errors_telleandw_warn1"
                           : "errors_telleandw_warns",
           warnings);
    if (asm_diag.nowarn && warnings > 0) append("errors_telleandw_suppressed", 0);
    asm_message m = make_record(asm_tool_name(), text, ASM_SEVERITY_INFO);
    emit_diagnostic(m);
}

// The handler only records the request: the run is abandoned at the next
// diagnostic or line boundary, never from inside the signal handler.
void asm_on_sigterm(int) { termination_requested = 1; }

void asm_install_sigterm() {
    termination_requested = 0;
    struct sigaction action {};
    action.sa_handler = asm_on_sigterm;
    sigemptyset(&action.sa_mask);
    // The old action is saved only on the first install. Saving it again would store this handler
    // as the previous one, and removal would then restore the wrong action.
    if (sigaction(SIGTERM, &action, sigterm_installed ? nullptr : &previous_sigterm) == 0) sigterm_installed = true;
}

void asm_remove_sigterm() {
    if (sigterm_installed) sigaction(SIGTERM, &previous_sigterm, nullptr);
    sigterm_installed = false;
    termination_requested = 0;
}

void diag_set_record_sink(asm_record_callback callback) { record_callback = callback; }

// Returns 0 when no record sink is set, so the caller can tell that nothing was sent. The sink
// gets the same user pointer as the message callback.
int diag_send_record(int code, const void *record) {
    if (!record_callback) return 0;
    record_callback(code, record, asm_diag.user);
    asm_check_termination();
    return 1;
}

void asm_check_termination() {
    if (termination_requested) {
        // Cleared before the throw, so messages sent while the run is cleaned up do not throw a
        // second time.
        termination_requested = 0;
        asm_abort(-1);
    }
}
