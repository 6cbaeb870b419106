// zelsd's console services: its host record, its definitions of the
// toolbox's Host_ hooks, the message printers, keys read without echo,
// the line reader, the signal handlers and the target-error prompt.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "dbg/cmd/interpreter.h"
#include "dbg/run/execution.h"
#include "dbg/target/host_hooks.h"
#include "platform/process.h"
#include "runtime/msgcat.h"
#include "zelsd/zelsd.h"

// Links the debugger toolbox, the target and the user at one terminal. What the debugged program
// writes goes to zelsd.console, which may be a file, while the debugger's own messages and prompts
// go to stdout. Keys and lines are both read through stdin's stdio buffer, so typed-ahead bytes
// are taken in order. The interrupt handler talks to the rest through zelsd.interrupt and
// zelsd.state: it sets the flag and stops the processor if one is published, and
// Host_PollInterrupt collects the flag. Messages printed through Host_PrintMessage also keep the
// error count that decides the exit status after start-up files.
ZelsdConsole zelsd;

namespace {

// Standard input in non-canonical mode without echo while alive, restored
// however the scope is left.
class RawKeys {
  public:
    // When standard input is a pipe or a file, active_ stays false and the destructor leaves the
    // settings alone.
    RawKeys() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        struct termios raw = saved_;
        // ISIG stays set, so Ctrl-C still raises SIGINT while a key is awaited.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        // A read blocks until one byte is there, with no time limit.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawKeys() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    // A copy would restore the terminal a second time, perhaps after someone else had changed it.
    RawKeys(const RawKeys &) = delete;
    RawKeys &operator=(const RawKeys &) = delete;

  private:
    struct termios saved_ {};
    bool active_ = false;
};

// One byte of standard input as a key, or -1 at its end. The stdio buffer
// may already hold typed bytes: they come first.
int read_key() {
    // A prompt without a newline may still sit in the buffer, and the user must see it before the
    // read blocks.
    std::fflush(stdout);
    RawKeys raw;
    return std::getchar();
}

int32_t host_debug_print(void *, const char *format, va_list args) {
    int n = std::vfprintf(stdout, format, args);
    std::fflush(stdout);
    return n;
}

int32_t host_debug_pause(void *) { return std::getchar(); }

int32_t host_write_char(void *, int32_t c) {
    std::fputc(c, zelsd.console);
    std::fflush(zelsd.console);
    return c;
}

int32_t host_read_char(void *) {
    if (zelsd.remote) std::fflush(stdout);
    return std::getchar();
}

// Returns the bytes actually written, which may be fewer than count; a zero or negative count
// writes nothing.
int32_t host_write(void *, const char *buffer, int32_t count) {
    if (count <= 0) return 0;
    size_t n = std::fwrite(buffer, 1, size_t(count), zelsd.console);
    std::fflush(zelsd.console);
    return int32_t(n);
}

// Locally, an earlier end of input is cleared so that the terminal can be read again; on a remote
// link it is left standing. A null result means end of input or no room.
char *host_read_line(void *, char *buffer, int32_t size) {
    if (size <= 0) return nullptr;
    if (zelsd.remote) std::fflush(stdout);
    else std::clearerr(stdin);
    for (;;) {
        if (std::fgets(buffer, size, stdin)) return buffer;
        if (std::feof(stdin)) return nullptr;
        // The read failed without reaching the end, so the error mark is cleared and the read
        // tried again.
        std::clearerr(stdin);
    }
}

// The catalogue text steers how args is read, so callers must pass the types that the text for
// their tag expects.
void print_catalogue(FILE *stream, const char *tag, va_list args) {
    const char *text = zel::msg_lookup(tag);
    zel::nls_fprintf(stream, text, zel::nls_collect_args(text, args));
}

// The flag is set before the stop, so it is already up when the stopped command is polled. The
// state is null before the toolbox has started and again once it closes.
void on_interrupt(int) {
    zelsd.interrupt.store(1);
    if (ProcessorState *state = zelsd.state.load()) Dbg_Stop(state);
}

void on_arithmetic_error(int) {
    zelsd_message_line("Misc_ArithError");
    zelsd_message_line("Fail_SignalHandlerPathetic");
    std::fflush(stdout);
    _exit(1);
}

}  // namespace

// The entries are positional and must follow the member order of QEVHostOSInterface; a null marks
// a service not offered here.
const QEVHostOSInterface zelsd_host = {host_debug_print, host_debug_pause, nullptr, host_write_char, host_read_char,
                                       host_write,       host_read_line,   nullptr, nullptr,         nullptr};

// Goes through Host_PrintMessage, so a "Misc_Error" sent this way is counted in zelsd.errors;
// zelsd_message_line bypasses that count.
void zelsd_message(const char *tag, ...) {
    va_list args;
    va_start(args, tag);
    Host_PrintMessage(nullptr, tag, args);
    va_end(args);
}

void zelsd_message_line(const char *tag, ...) {
    va_list args;
    va_start(args, tag);
    print_catalogue(stdout, tag, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Missing arguments become empty strings, so a text with up to three places always has something
// to print; further arguments are dropped. Does not return.
void zelsd_fatal(const ZelsdFatal &fatal) {
    const char *a[3] = {"", "", ""};
    for (size_t i = 0; i < fatal.args.size() && i < 3; ++i) a[i] = fatal.args[i].c_str();
    zelsd_message_line(fatal.tag.c_str(), a[0], a[1], a[2]);
    zelsd_exit(1);
}

void zelsd_exit(int status) {
    std::fflush(stdout);
    if (zelsd.console != stdout) std::fflush(zelsd.console);
    std::exit(status);
}

std::string zelsd_version_text() {
    char text[96];
    std::snprintf(text, sizeof text, "vsn %s [%s]", "4.60 (ZEL Ltd OVK2.51)", "Build number 128");
    return text;
}

void zelsd_help(const ZelsdTargetTable *table, const char *program) {
    zelsd_message("help1", program, program);
    zelsd_message("help2", program);
    zelsd_message("help3");
    zelsd_message("help4");
    zelsd_message("help4andahalf");
    zelsd_message("help5");
    if (kZelsdTargetCount > 1) {
        const char *separator = "";
        for (int i = 0; i < kZelsdTargetCount; ++i) {
            // A library that did not load has no name to offer.
            std::string name = zelsd_target_name(table, i);
            // Skipped before the separator changes, so a missing name leaves no stray comma.
            if (name.empty()) continue;
            std::printf("%s-%s", separator, name.c_str());
            separator = ", ";
        }
    }
    std::printf("\n");
    // Only the options that a loaded target takes.
    bool ports = false, processors = false;
    for (int i = 0; i < kZelsdTargetCount; ++i) {
        if (!table->entries[i].driver.vector) continue;
        // Much the same test as the parser's port_capable, applied here to loaded targets.
        ports = ports || table->entries[i].kind <= 1 || zelsd_target_drivers(table, i);
        processors = processors || zelsd_target_processors(table, i);
    }
    if (ports) zelsd_message("help7_1");
    if (processors) zelsd_message("help7_processor");
    zelsd_message("help7_2");
    zelsd_message("help7_3");
    zelsd_message("help8");
    zelsd_message("help8andahalf");
    zelsd_message("help9");
    std::fflush(stdout);
}

// Escape (27) and end of input answer 0, other keys 1; Host_Pause turns the 0 into
// ErrMess_Interrupted.
int zelsd_wait_key(int *out_key) {
    int key = read_key();
    if (out_key) *out_key = key;
    return key == 27 || key == EOF ? 0 : 1;
}

// Returns the length including the newline, or -1 when nothing more can be read. A line without a
// newline was either cut at size - 1 bytes or ended by the end of input, and callers tell the two
// apart by the length. The size must be at least 2, since one byte is kept for the terminator.
int zelsd_read_stdin_line(char *buffer, int size) {
    for (;;) {
        std::clearerr(stdin);
        int n = 0;
        int c = 0;
        while (n < size - 1 && (c = std::getc(stdin)) != EOF) {
            buffer[n++] = char(c);
            if (c == '\n') break;
        }
        if (n > 0) {
            buffer[n] = 0;
            return n;
        }
        if (!std::feof(stdin)) return -1;
        // The console takes over where standard input ends; without a
        // controlling terminal there is none.
        if (!std::freopen("/dev/tty", "r", stdin)) return -1;
    }
}

void zelsd_install_signals() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // A read waiting at the prompt resumes after Ctrl-C instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_arithmetic_error;
    action.sa_flags = 0;
    sigaction(SIGFPE, &action, nullptr);
}

// Returns 0 to retry and passes other codes back unasked. Abort, or the end of input, leaves
// through zelsd_fatal and does not return; other keys are ignored.
int32_t zelsd_on_target_error(uintptr_t, int32_t code, uintptr_t) {
    const char *text = code == 274   ? "Timeout on target link"
                       : code == 275 ? "Unexpected Target Boot Message"
                                     : nullptr;
    if (!text) return code;
    std::printf("Target error detected: %s\n Retry/Abort? [R/A] ", text);
    for (;;) {
        int key = read_key();
        if (key == 'R' || key == 'r') {
            std::fputc('\n', stdout);
            return 0;
        }
        if (key == 'A' || key == 'a' || key == EOF) {
            std::fputc('\n', stdout);
            zelsd_fatal({"Fail_Timeout", {}});
        }
    }
}

// The toolbox's hooks.
extern "C" {

int Host_PrintText(void *, const char *text) { return std::fputs(text, stdout); }

// run_start_up_files compares zelsd.errors before and after the files to learn whether a command
// failed.
void Host_PrintMessage(void *, const char *tag, va_list args) {
    // A refused overlong line is a failed command too.
    if (std::strcmp(tag, "Misc_Error") == 0 || std::strcmp(tag, "Complain_OverlongInput") == 0) ++zelsd.errors;
    print_catalogue(stdout, tag, args);
}

void Host_PrintPrompt(void *) {
    std::printf("%s: ", zelsd.prompt);
    std::fflush(stdout);
}

int Host_Pause(void *, const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    int go_on = zelsd_wait_key();
    std::fputc('\n', stdout);
    return go_on ? 0 : ErrMess_Interrupted;
}

// Reads and clears in one atomic step, so an interrupt arriving in between is not lost. Callers
// also use it just to drop a stale one.
int Host_PollInterrupt(void *) { return zelsd.interrupt.exchange(0) ? 1 : 0; }

int Host_SystemCommand(void *, const char *command) {
    // Our pending text must come out ahead of the child's; 127, for a child that could not start,
    // follows the shell's convention.
    std::fflush(stdout);
    const char *argv[] = {"/bin/sh", "-c", command, nullptr};
    pid_t pid = 0;
    int status = zel::spawn_child(argv, zel::child_stdio{}, &pid) == 0 ? zel::wait_child(pid) : 127;
    std::fflush(stdout);
    return status;
}

int Host_ACICommand(const char *) { return 4128; }

// The caller's buffer must hold the title, a space, the version text and the terminator, as no
// size is passed.
char *Host_IdentityText(char *buffer) {
    std::string text = std::string(kZelsdProgramTitle) + " " + zelsd_version_text();
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

char *Host_DisasmSymbol(int, int32_t, uint32_t, uint32_t, void *, char *) { return nullptr; }

}  // extern "C"
