/*
 * Stands in for a front end: it notes what the debugger asks of it and plays back answers that a
 * test has queued. The constructor fills the host record with callbacks and makes the instance
 * current; these callbacks and the extern "C" hooks ignore their context argument and reach the
 * instance through H(). A CaptureHost must therefore exist before any of them that uses H() runs.
 * Queued answers are taken from the front, and an empty queue gives a fixed default. Console
 * output is gathered apart from the log.
 */
#include "dbg/tests/capture_host.h"

#include "runtime/msgcat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zeltest {

CaptureHost *CaptureHost::current = nullptr;

namespace {

CaptureHost &H() { return *CaptureHost::current; }

// Text past 1023 characters is cut. The call uses up ap, so a caller must not read it again.
std::string vformat(const char *format, va_list ap) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    return text;
}

int32_t h_debug_print(void *, const char *format, va_list ap) {
    std::string text = vformat(format, ap);
    H().log.push_back("DebugPrint " + text);
    return int32_t(text.size());
}
// Takes from the same queue as h_read_char, so a test must queue characters in the order both will
// ask. When empty, this one answers a newline but h_read_char answers -1.
int32_t h_debug_pause(void *) {
    H().log.push_back("DebugPause");
    if (H().chars.empty()) return '\n';
    int c = H().chars.front();
    H().chars.pop_front();
    return c;
}
int32_t h_write_char(void *, int32_t c) {
    H().console += char(c);
    return c;
}
int32_t h_read_char(void *) {
    H().log.push_back("ReadChar");
    if (H().chars.empty()) return -1;
    int c = H().chars.front();
    H().chars.pop_front();
    return c;
}
int32_t h_write(void *, const char *buffer, int32_t length) {
    // The test keeps a negative length from turning into a huge size_t; the length is returned
    // unchanged either way.
    if (length > 0) H().console.append(buffer, size_t(length));
    return length;
}
char *h_read_line(void *, char *buffer, int32_t size) {
    H().log.push_back("ReadLine");
    if (H().lines.empty() || size <= 0) return nullptr;
    // A long line is cut to size - 1 characters and its rest is lost with the pop: "hello" with
    // size 4 gives "hel".
    std::snprintf(buffer, size_t(size), "%s", H().lines.front().c_str());
    H().lines.pop_front();
    return buffer;
}
void h_reset(void *) { H().log.push_back("Reset"); }

}  // namespace

CaptureHost::CaptureHost() {
    record.DebugPrint = h_debug_print;
    record.DebugPause = h_debug_pause;
    record.DebugArg = this;
    record.WriteChar = h_write_char;
    record.ReadChar = h_read_char;
    record.Write = h_write;
    record.ReadLine = h_read_line;
    record.HostArg = this;
    record.Reset = h_reset;
    record.ResetArg = this;
    current = this;
}

CaptureHost::~CaptureHost() {
    // A newer instance may have taken over as current; destroying the older one must not detach
    // it.
    if (current == this) current = nullptr;
}

int CaptureHost::result_hook(int answer) {
    // Recorded before the throw, so an answer that unwinds also appears in hook_answers.
    H().hook_answers.push_back(answer);
    if (H().throw_on && *H().throw_on == answer) throw HookUnwind(answer);
    return answer;
}

int32_t CaptureHost::error_callback(uintptr_t, int32_t code, uintptr_t) {
    H().log.push_back("TargetError " + std::to_string(code));
    return H().error_callback_answer;
}

// Matches prefixes only, so "TargetError 1" is also found in "TargetError 12".
bool CaptureHost::logged(const std::string &prefix) const {
    for (const auto &line : log)
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

}  // namespace zeltest

// The test front end's hooks.
extern "C" {

int Host_PrintText(void *, const char *text) {
    zeltest::H().log.push_back(std::string("PrintText ") + text);
    return 0;
}

void Host_PrintMessage(void *, const char *tag, va_list args) {
    // The catalogue's text formatted, so a test sees the arguments too.
    const char *text = zel::msg_lookup(tag);
    zeltest::H().log.push_back("PrintMessage " + zel::nls_format(text, zel::nls_collect_args(text, args)));
}

void Host_PrintPrompt(void *) { zeltest::H().log.push_back("PrintPrompt"); }

int Host_Pause(void *, const char *text) {
    auto &h = zeltest::H();
    h.log.push_back(std::string("Pause ") + text);
    if (h.pause_answers.empty()) return 0;
    int a = h.pause_answers.front();
    h.pause_answers.pop_front();
    return a;
}

// Polls leave no log line. With interrupts {0, 0, 1} the third poll answers 1, and later ones 0.
int Host_PollInterrupt(void *) {
    auto &h = zeltest::H();
    if (h.interrupts.empty()) return 0;
    int a = h.interrupts.front();
    h.interrupts.pop_front();
    return a;
}

int Host_SystemCommand(void *, const char *line) {
    zeltest::H().log.push_back(std::string("SystemCommand ") + line);
    return 0;
}

int Host_ACICommand(const char *command) {
    zeltest::H().log.push_back(std::string("ACICommand ") + command);
    // Not a queue: the same answer serves each command until the test changes it.
    return zeltest::H().aci_answer;
}

// The caller's buffer needs room for 13 bytes, terminator included.
char *Host_IdentityText(char *buffer) {
    std::strcpy(buffer, "capture host");
    return buffer;
}

// Returning position unchanged tells the caller that no symbol text was written.
char *Host_DisasmSymbol(int, int32_t, uint32_t, uint32_t, void *, char *position) { return position; }

}  // extern "C"
