// Output sink, listing pager and diagnostics.
#include "diag.h"

#include <csignal>
#include <cstring>

#include "asm_state.h"
#include "condasm.h"
#include "dispatch.h"
#include "runtime/msgcat.h"

AsmDiagState asm_diag;

namespace {

char console_line[CONSOLE_LINE_MAX];
size_t console_length;
volatile std::sig_atomic_t termination_requested;

// Tags are looked up in the loaded message catalogues.
int catalogue_formatter(char *buffer, size_t size, const char *tag, va_list args) {
    return zel::msg_snprintf_va(buffer, size, tag, args);
}

asm_message_formatter formatter = catalogue_formatter;

int print_to_stream(int, const asm_message *message, void *user) {
    FILE *out = static_cast<FILE *>(user);
    std::fputs(message->text, out);
    size_t n = std::strlen(message->text);
    if (n == 0 || message->text[n - 1] != '\n') std::fputc('\n', out);
    return 0;
}

asm_record_callback record_callback;
struct sigaction previous_sigterm;
bool sigterm_installed;

void send_to_host(const asm_message &message) {
    if (asm_diag.callback) asm_diag.callback(1, &message, asm_diag.user ? asm_diag.user : stdout);
    else print_to_stream(1, &message, stdout);
    // A host stops a run by raising the termination signal from its callback.
    asm_check_termination();
}

asm_message make_record(const char *tool, const char *text, int severity) {
    return asm_message{tool, nullptr, text, severity, 0xFFFF, -1, -1};
}

// Drops a trailing line end so that a catalogue text can be embedded.
void chop_newline(char *text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
}

void emit_diagnostic(const asm_message &message) {
    if (!asm_diag.errors) {
        send_to_host(message);
        return;
    }
    const char *word_tag = nullptr;
    switch (message.severity) {
    case 1: word_tag = "errors_errorreport_info"; break;
    case 2: word_tag = "errors_warning_warning"; break;
    case 4: word_tag = "errors_errorreport_error"; break;
    case 3:
    case 5: word_tag = "errors_diagnose_fatal"; break;
    default: break;
    }
    char word[DIAG_TEXT_MAX] = "";
    if (word_tag) {
        diag_format(word, sizeof word, word_tag);
        chop_newline(word);
    }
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
    asm_message m = make_record(asm_tool_name(), text, 0);
    emit_diagnostic(m);
}

void context_records(int message_empty) {
    char text[DIAG_TEXT_MAX];
    int body_line = asm_state.line_number;
    for (const condasm_record *r = condasm_first_macro(); r; r = condasm_next_macro(r)) {
        diag_format(text, sizeof text, "zel_errors_macroline", body_line, static_cast<int>(r->w[3]),
                    reinterpret_cast<const char *>(r->w[4]));
        emit_context(text);
        body_line = static_cast<int>(r->w[2]);
    }
    for (const condasm_record *r = condasm_first_get(); r; r = condasm_next_get(r)) {
        diag_format(text, sizeof text, "zel_errors_getlines", reinterpret_cast<const char *>(r->w[4]),
                    static_cast<int>(r->w[2]));
        emit_context(text);
    }
    if (asm_state.input_line_available && asm_state.current_line && !message_empty) {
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

void diag_reset_run(asm_message_callback callback, void *user) {
    asm_diag = AsmDiagState();
    diag_set_sink(callback, user);
    console_length = 0;
    record_callback = nullptr;
}

void diag_set_formatter(asm_message_formatter f) { formatter = f ? f : catalogue_formatter; }

void diag_reset_counts() {
    asm_diag.warning_count = 0;
    asm_diag.error_count = 0;
}

int diag_vformat(char *buffer, size_t size, const char *tag, va_list args) {
    if (size == 0) return 0;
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

void output_char(int c) {
    if (asm_diag.listing) {
        std::fputc(c, asm_diag.listing);
        return;
    }
    // A line that outgrows the buffer goes out in pieces.
    if (c != '\n' && console_length == CONSOLE_LINE_MAX - 2) {
        console_line[console_length] = 0;
        asm_message m = make_record(asm_tool_name(), console_line, 1);
        send_to_host(m);
        console_length = 0;
    }
    console_line[console_length++] = static_cast<char>(c);
    if (c == '\n') {
        console_line[console_length] = 0;
        asm_message m = make_record(asm_tool_name(), console_line, 1);
        send_to_host(m);
        console_length = 0;
    }
}

void output_newline() { output_char('\n'); }

void listing_printf(const char *format, ...) {
    char buffer[DIAG_TEXT_MAX];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    for (const char *p = buffer; *p; ++p) formatio_writech(static_cast<unsigned char>(*p));
}

namespace {

void output_text(const char *text, size_t max) {
    for (size_t i = 0; i < max && text[i]; ++i) output_char(static_cast<unsigned char>(text[i]));
}

void page_break_line() {
    output_newline();
    if (asm_diag.paging) {
        asm_diag.page_column = 0;
        ++asm_diag.page_line;
    }
}

}  // namespace

void formatio_writech(int c) {
    AsmDiagState &d = asm_diag;
    // A page holds the 7 header lines and at least one more: a shorter length
    // (0 is the continuous page) breaks only where a page is asked for.
    if (d.paging && (d.page_wanted || (d.page_length > 7 && d.page_line >= d.page_length))) {
        d.page_wanted = 0;
        ++d.page_number;
        output_char(12);
        char header[DIAG_TEXT_MAX];
        diag_format(header, sizeof header, "formatio_writech_header", d.page_number);
        output_text(header, sizeof header);
        output_text(d.title, DIAG_TEXT_MAX);
        output_newline();
        output_text(d.subtitle, DIAG_TEXT_MAX);
        output_newline();
        output_newline();
        d.page_line = 7;
        d.page_column = 0;
    }
    if (c == '\r' || c == '\n') {
        page_break_line();
        return;
    }
    if (!d.paging) {
        output_char(c);
        return;
    }
    if (d.page_column >= d.page_width) {
        page_break_line();
        formatio_writech(c);
        return;
    }
    output_char(c);
    ++d.page_column;
}

void listing_start() {
    asm_diag.page_number = 0;
    asm_diag.page_line = asm_diag.page_length;
    asm_diag.page_wanted = 1;
    asm_diag.paging = 1;
}

void listing_stop() { asm_diag.paging = 0; }

void listing_new_page() {
    asm_diag.page_line = asm_diag.page_length;
    asm_diag.page_wanted = 1;
}

namespace {
void copy_title(char *to, size_t length, const char *text) {
    if (length > DIAG_TEXT_MAX - 1) length = DIAG_TEXT_MAX - 1;
    std::memcpy(to, text, length);
    to[length] = 0;
}
}  // namespace

void listing_set_title(size_t length, const char *text) { copy_title(asm_diag.title, length, text); }
void listing_set_subtitle(size_t length, const char *text) { copy_title(asm_diag.subtitle, length, text); }

int report_diagnostic_va(int level, int column, int preformatted, const char *tag, va_list args) {
    if (level == DIAG_WARNING) {
        ++asm_diag.warning_count;
        if (asm_diag.nowarn) return asm_diag.error_count;
    }
    char text[DIAG_TEXT_MAX];
    if (preformatted) std::vsnprintf(text, sizeof text, tag, args);
    else diag_vformat(text, sizeof text, tag, args);
    chop_newline(text);  // one record is one line; the host ends it
    asm_message m = make_record(asm_tool_name(), text, 1);
    if (level <= DIAG_INFO) {
        send_to_host(m);
        return asm_diag.error_count;
    }
    static const int severity_of_level[] = {1, 1, 1, 2, 4, 5};
    m.severity = severity_of_level[level > DIAG_FATAL ? DIAG_FATAL : level];
    int line = asm_state.line_number;
    for (const condasm_record *r = condasm_first_macro(); r; r = condasm_next_macro(r))
        line = static_cast<int>(r->w[2]);
    m.line = line;
    if (column != 0 && line >= 0) m.column = static_cast<uint32_t>(column);
    m.file = asm_state.file_name;
    emit_diagnostic(m);
    if (level >= DIAG_WARNING) context_records(text[0] == 0);
    if (level >= DIAG_ERROR) {
        ++asm_diag.error_count;
        asm_state.line_error = 1;
        if (asm_diag.error_count > DIAG_ERROR_LIMIT || level >= DIAG_FATAL) {
            asm_dispatch.listing_line();
            errors_telleandw();
            asm_abort(8);
        }
    }
    return asm_diag.error_count;
}

int report_error(int level, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = report_diagnostic_va(level, 0, 0, tag, ap);
    va_end(ap);
    return n;
}

int report_error_at(int level, int column, const char *tag, ...) {
    va_list ap;
    va_start(ap, tag);
    int n = report_diagnostic_va(level, column, 0, tag, ap);
    va_end(ap);
    return n;
}

int report_error_printf(int level, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = report_diagnostic_va(level, 0, 1, format, ap);
    va_end(ap);
    return n;
}

void report_text(const char *text) {
    asm_message m = make_record(nullptr, text, 1);
    send_to_host(m);
}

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
        if (used + n >= sizeof text) n = sizeof text - 1 - used;
        std::memcpy(text + used, part, n);
        used += n;
        text[used] = 0;
    };
    text[0] = 0;
    append("zel_errors_telleandw", 0);
    append(errors == 0   ? "errors_telleandw_error0"
           : errors == 1 ? "errors_telleandw_error1"
                         : "errors_telleandw_errors",
           errors);
    append(warnings == 0   ? "errors_telleandw_warn0"
           : warnings == 1 ? "errors_telleandw_warn1"
                           : "errors_telleandw_warns",
           warnings);
    if (asm_diag.nowarn && warnings > 0) append("errors_telleandw_suppressed", 0);
    asm_message m = make_record(asm_tool_name(), text, 1);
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
    if (sigaction(SIGTERM, &action, sigterm_installed ? nullptr : &previous_sigterm) == 0) sigterm_installed = true;
}

void asm_remove_sigterm() {
    if (sigterm_installed) sigaction(SIGTERM, &previous_sigterm, nullptr);
    sigterm_installed = false;
    termination_requested = 0;
}

void diag_set_record_sink(asm_record_callback callback) { record_callback = callback; }

int diag_send_record(int code, const void *record) {
    if (!record_callback) return 0;
    record_callback(code, record, asm_diag.user);
    asm_check_termination();
    return 1;
}

void asm_check_termination() {
    if (termination_requested) {
        termination_requested = 0;
        asm_abort(-1);
    }
}
