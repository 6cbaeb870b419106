// Processor faults inside the toolbox, the layer or a target driver: a
// guarded call turns SIGSEGV, SIGBUS, SIGFPE and SIGILL into the
// debugger's exception codes, reports them in one box that names the
// callee, the fault and the call site, and lets the program go on.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

#include "gui/core/ui_services.h"

namespace zel::ruk {

// The last translated fault: its code, and for an access violation whether
// it was a write (non-zero) and the address that could not be reached.
struct StructuredFault {
    uint32_t code = 0;
    uint32_t access = 0;
    uint32_t address = 0;
};
extern StructuredFault LastStructuredFault;
// The toolbox or layer function about to be called; never cleared.
extern const char *CurrentCallName;

enum : uint32_t {
    kAccessViolation = 0xC0000005,
    kIntegerDivideByZero = 0xC0000094,
};

// The text of an exception code ("Serious Exception" for unknown codes).
const char *ExceptionCodeText(uint32_t code);
// The report of the last fault for a call made at source:line.
std::string StructuredExceptionText(const char *source_path, int line);
// Shows the report ("Win32 Exception Caught", error icon, OK).
void ReportStructuredException(gui::UiServices &ui, const char *source_path, int line);

// The report of the exception being handled, thrown out of callee called
// at source:line: its type and its text.  Call it inside a handler only.
std::string ThrownExceptionText(const char *callee, const char *source_path, int line);
// Shows it ("Exception Caught", error icon, OK).
void ReportThrownException(gui::UiServices &ui, const std::string &text);

// Runs fn(context) with the fault signals caught; false (and the report
// shown) when it faulted.  Only here does the program jump back from a
// signal handler: a faulting callee's frames are abandoned as they stand.
bool GuardedCallRaw(gui::UiServices &ui, const char *callee, const char *source_path, int line, void (*fn)(void *),
                    void *context);

template <class F>
bool GuardedCall(gui::UiServices &ui, const char *callee, const char *source_path, int line, F &&f) {
    using Fn = std::remove_reference_t<F>;
    return GuardedCallRaw(
        ui, callee, source_path, line, [](void *c) { (*static_cast<Fn *>(c))(); },
        const_cast<void *>(static_cast<const void *>(&f)));
}

// Maps a fault signal onto the exception code (for tests and the handler).
uint32_t ExceptionCodeOfSignal(int signal, int si_code);

}  // namespace zel::ruk
