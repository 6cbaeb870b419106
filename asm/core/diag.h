// Output sink and diagnostics of the assembler.
// Everything the assembler prints goes through output_char: to the listing
// stream when one is open, else a line at a time to the host callback.
#ifndef ZEL_ASM_DIAG_H
#define ZEL_ASM_DIAG_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// The severity scale of a message to the host. There is no 3: a build
// host reads 4 and 5 as its own serious and fatal errors.
enum asm_severity : int {
    ASM_SEVERITY_CONTEXT = 0,  // where a diagnostic came from
    ASM_SEVERITY_INFO = 1,     // console lines and informational texts
    ASM_SEVERITY_WARNING = 2,
    ASM_SEVERITY_ERROR = 4,
    ASM_SEVERITY_FATAL = 5,
};

// One message to the host: a console line, a diagnostic or a context line.
struct asm_message {
    const char *tool;  // "zelasm" / "qasm", or none for plain texts
    const char *file;  // none unless the message is tied to a source
    const char *text;
    asm_severity severity;
    uint32_t column;   // 0xFFFF: none
    int32_t line;      // -1: none
    int32_t reserved;  // -1
};

// Host callback; code 1 is a message. Its result is not inspected.
typedef int (*asm_message_callback)(int code, const asm_message *message, void *user);

// Formats a catalogue tag with its arguments into buffer (at most size-1
// characters and a terminator).
typedef int (*asm_message_formatter)(char *buffer, size_t size, const char *tag, va_list args);

// The levels the assembler reports at, a scale of its own: level 2 is an
// info tied to the source position, level 3 a warning.
enum AsmDiagLevel : int {
    DIAG_INFO = 1,
    DIAG_INFO_POS = 2,
    DIAG_WARNING = 3,
    DIAG_ERROR = 4,
    DIAG_FATAL = 5,
};

enum { DIAG_ERROR_LIMIT = 50, DIAG_TEXT_MAX = 256, CONSOLE_LINE_MAX = 260 };

// Sink and diagnostic state of a run.
struct AsmDiagState {
    asm_message_callback callback = nullptr;
    void *user = nullptr;
    FILE *listing = nullptr;  // listing or print file
    FILE *errors = nullptr;   // the -errors file
    int warning_count = 0;
    int error_count = 0;
    int nowarn = 0;
};

extern AsmDiagState asm_diag;

// Sets the host callback and its user value (none: print on standard output).
void diag_set_sink(asm_message_callback callback, void *user);
// The diagnostics state of a fresh run, with its sink; the formatter stays.
void diag_reset_run(asm_message_callback callback, void *user);
// Sets how tags become texts (none: the loaded message catalogues).
void diag_set_formatter(asm_message_formatter formatter);
// Clears the counts (start of pass 1).
void diag_reset_counts();
// Formats a tag with the current formatter.
int diag_format(char *buffer, size_t size, const char *tag, ...);
int diag_vformat(char *buffer, size_t size, const char *tag, va_list args);

// Output sink.
void output_char(int c);
void output_newline();

// Diagnostics. Levels 4 and 5 set the line-error flag; the 51st error and
// any level 5 print the totals and abandon the run with code 8.
int report_error(AsmDiagLevel level, const char *tag, ...);
int report_error_at(AsmDiagLevel level, int column, const char *tag, ...);
// The same with a printf format instead of a tag.
int report_error_printf(AsmDiagLevel level, const char *format, ...);
int report_diagnostic_va(AsmDiagLevel level, int column, int preformatted, const char *tag, va_list args);
void report_text(const char *text);
void errors_telleandw();

// Records other than messages: code 2 a dependency.
struct asm_dependency_record {
    const char *object;
    const char *source;
};
typedef int (*asm_record_callback)(int code, const void *record, void *user);
// Sets the host's receiver of records (none: the host takes none); it gets
// the user value of the message sink.
void diag_set_record_sink(asm_record_callback callback);
// 1 when a host took the record, 0 when there is none to take it.
int diag_send_record(int code, const void *record);

// The termination signal only sets a flag while a run is on; the sink
// checks it after every host callback, so the run unwinds from a place the
// assembler knows. remove puts the handler of before the run back.
void asm_install_sigterm();
void asm_remove_sigterm();
void asm_on_sigterm(int signal_number);
// Abandons the run with code -1 when the termination signal came.
void asm_check_termination();

#endif
