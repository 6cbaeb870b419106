// The command language's host hooks as RUK answers them, the one embedded
// interpreter of a connection (used by the command window and the start-up
// script) and PollMessages, the guarded event pump that runs while the
// debugger waits for the target or for windows to close.  The hooks' C
// names are defined in hooks/host_hooks.cpp, linked into the program.
#pragma once
#include <cstdarg>
#include <functional>
#include <string>

struct InterpreterContext;

namespace zel::ruk {

class DriverSlots;

// The interpreter's output: (window, text) -> status; none: the command window.
typedef int (*InterpreterOutputFn)(void *window, const char *text);

int WZsd_Initialise(InterpreterOutputFn output);
InterpreterContext *WZsd_Interpreter();
// The interpreter's result for the line; -29 is the quit command's.
int WZsd_Execute(const char *line, void *window);
int WZsd_ShowValueOutput(void *window, const char *text);
void WZsd_Finalise();
inline constexpr int kInterpreterQuit = -29;

// What the hooks reach of the rest of RUK.
struct HostServices {
    DriverSlots *drivers = nullptr;                 // Host_ACICommand
    std::function<int()> command_window_key_poll;   // Host_PollInterrupt
    std::function<void(const char *)> display_value;  // WZsd_ShowValueOutput (WFE_DisplayValue)
};
HostServices &Hosting();

int HostPrintText(void *window, const char *text);
void HostPrintMessage(void *window, const char *tag, va_list args);
void HostPrintPrompt(void *window);
int HostPause(void *window, const char *text);
int HostPollInterrupt(void *window);
int HostSystemCommand(void *window, const char *command);
int HostAciCommand(const char *text);
char *HostIdentityText(char *buffer);

// One waiting event as the view's pump sees it, looked at and not taken.
struct PendingEvent {
    enum Kind { Quit, ButtonRelease, Other } kind = Other;
    // For a button release: the class of the window under it ("" when it
    // cannot be read), and for a push button its text.
    std::string window_class, text;
};
inline constexpr char kToolbarClass[] = "ToolbarWindow32";
inline constexpr char kButtonClass[] = "Button";

// The view's event queue.
class EventPump {
  public:
    virtual ~EventPump() = default;
    // A close request of the main window waits.
    virtual bool ClosePending() = 0;
    // The next waiting event, or false when none waits.
    virtual bool Peek(PendingEvent &event) = 0;
    // Takes the event looked at and handles it.
    virtual void Dispatch() = 0;
    // The program ends now (a quit request inside the pump).
    virtual void Quit() = 0;
};
void SetEventPump(EventPump *pump);

// 0 when the queue was emptied, non-zero when it stopped early (a close
// request, a click elsewhere) or the pump was already running.
int PollMessages(int ignored);

}  // namespace zel::ruk
