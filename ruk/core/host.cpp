/*
 * Holds one command interpreter, feeds it lines, answers its host calls and drains waiting window
 * events. WZsd_Execute creates the interpreter on demand, and printed text goes through Output to
 * the function last given to WZsd_Initialise. Callbacks into the rest of the program come from
 * Hosting(), and those left unset have a fallback here. The interpreter, the output function and
 * the pump state are plain file-level variables without a lock, so callers must keep to one
 * thread.
 */
#include "ruk/core/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/cmd/interpreter.h"
#include "platform/process.h"
#include "ruk/core/driver_slots.h"
#include "ruk/layer/vnt.h"
#include "runtime/msgcat.h"

namespace zel::ruk {

namespace {

InterpreterContext *interpreter = nullptr;
InterpreterOutputFn output_function = nullptr;
EventPump *event_pump = nullptr;
int pump_busy = 0;

int Output(void *window, const char *text) { return output_function ? output_function(window, text) : 0; }

}  // namespace

// Built on the first call, so start-up code may fill it in whatever the order of initialisation.
HostServices &Hosting() {
    static HostServices services;
    return services;
}

int WZsd_Initialise(InterpreterOutputFn output) {
    output_function = output;
    WZsd_Finalise();  // one interpreter at a time
    // Without a started toolbox there is nothing to interpret on.
    if (ProcessorState *state = Vnt_ToolboxState()) interpreter = Cmd_CreateInterpreter(state);
    // 0 even when no interpreter was created; WZsd_Execute tests the pointer for that.
    return 0;
}

InterpreterContext *WZsd_Interpreter() { return interpreter; }

int WZsd_Execute(const char *line, void *window) {
    if (!interpreter) WZsd_Initialise(WZsd_ShowValueOutput);
    if (!interpreter) return WErrMess_NotRestarted;  // no target
    // The interpreter takes a line without its line feed.
    std::string text = line ? line : "";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    int r = Cmd_ExecuteLine(interpreter, text.c_str(), window);
    // A line too long for the reader ends only its read, leaving the
    // command files open (its report is printed): they go on at once, as
    // after any other bad line.
    while (r == 0 && interpreter && interpreter->inputFiles) r = Cmd_RunInput(interpreter, nullptr, window);
    // A quit (-29) read from a command file ends the loop above and reaches the caller like a
    // typed one.
    return r;
}

int WZsd_ShowValueOutput(void *, const char *text) {
    if (Hosting().display_value) Hosting().display_value(text);
    else WFE_DisplayValue(text);
    return 0;
}

void WZsd_Finalise() {
    if (!interpreter) return;
    Cmd_DeleteInterpreter(interpreter);
    interpreter = nullptr;
}

int HostPrintText(void *window, const char *text) { return Output(window, text); }

void HostPrintMessage(void *window, const char *tag, va_list args) {
    char buffer[512];
    va_list copy;
    va_copy(copy, args);
    msg_snprintf_va(buffer, sizeof buffer, tag, copy);  // cut at 511 characters
    va_end(copy);
    buffer[sizeof buffer - 1] = 0;
    Output(window, buffer);
}

void HostPrintPrompt(void *window) { Output(window, ">"); }

int HostPause(void *window, const char *text) {
    Output(window, text);
    return 0;
}

int HostPollInterrupt(void *) {
    return Hosting().command_window_key_poll ? Hosting().command_window_key_poll() : 0;
}

int HostSystemCommand(void *, const char *command) {
    const char *argv[] = {"/bin/sh", "-c", command, nullptr};
    pid_t pid = 0;
    return spawn_child(argv, child_stdio{}, &pid) == 0 ? wait_child(pid) : 127;
}

int HostAciCommand(const char *text) { return Hosting().drivers ? Hosting().drivers->AciCommand(text) : 0; }

char *HostIdentityText(char *buffer) {
    if (buffer) buffer[0] = 0;
    return buffer;
}

void SetEventPump(EventPump *pump) { event_pump = pump; }

int PollMessages(int) {
    // Dispatch can run a handler that polls again; the nested call gives up here and leaves the
    // queue to the outer loop.
    if (pump_busy) return 1;
    if (!event_pump) return 0;
    pump_busy = 1;
    if (event_pump->ClosePending()) {
        pump_busy = 0;
        return 1;
    }
    PendingEvent event;
    while (event_pump->Peek(event)) {
        if (event.kind == PendingEvent::Quit) {
            event_pump->Quit();
            // Ends without destructors or exit handlers, so Quit() must finish whatever has to be
            // done first.
            std::_Exit(0);
        }
        if (event.kind == PendingEvent::ButtonRelease) {
            if (event.window_class.empty()) {
                pump_busy = 0;
                return 0;
            }
            // The release was only peeked at, so a refused one stays queued: a Button reading "OK"
            // stops the pump with 1, while "&Abort", ampersand included, is dispatched.
            bool allowed = event.window_class == kToolbarClass ||
                           (event.window_class == kButtonClass && event.text == "&Abort");
            if (!allowed) {
                pump_busy = 0;
                return 1;
            }
        }
        event_pump->Dispatch();
        // Clears class and text, so they cannot carry over into the next Peek.
        event = PendingEvent();
    }
    pump_busy = 0;
    return 0;
}

}  // namespace zel::ruk
