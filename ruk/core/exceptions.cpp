/*
 * Runs callbacks with four processor-fault signals caught, and builds the texts shown for faults
 * and for thrown C++ exceptions. GuardedCallRaw installs OnFault and marks a return point; on a
 * fault the handler records the translated code in LastStructuredFault and jumps back there. The
 * report is built from that record and CurrentCallName only after the old handlers are back in
 * place. Thrown exceptions take a separate path: ThrownExceptionText examines the one being
 * handled, and ReportThrownException shows the finished text.
 */
#include "ruk/core/exceptions.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>
#include <ucontext.h>

#include "gui/core/helpers.h"

namespace zel::ruk {

StructuredFault LastStructuredFault;
const char *CurrentCallName = "";

namespace {

struct CodeText {
    uint32_t code;
    const char *text;
};
const CodeText kCodes[] = {
    {0x80000002, "Data Mis-alignment"},
    {0x80000003, "Hard Coded Breakpoint"},
    {0x80000004, "Single Step"},
    {0xC0000005, "Memory Access Violation"},
    {0xC0000006, "In Page Error"},
    {0xC000001D, "Illegal Instruction"},
    {0xC0000025, "Non Continuable Exception"},
    {0xC0000026, "Integer Disposition"},
    {0xC000008C, "Array Bounds Exceeded"},
    {0xC000008D, "Floating Point DeNormal Operand"},
    {0xC000008E, "Floating Point Divide By Zero"},
    {0xC000008F, "Floating Point Inexact Result"},
    {0xC0000090, "Floating Point Invalid Operation"},
    {0xC0000091, "Floating Point Overflow"},
    {0xC0000092, "Floating Point Stack Check"},
    {0xC0000093, "Floating Point Underflow"},
    {0xC0000094, "Integer Divide By Zero"},
    {0xC0000095, "Integer Overflow"},
    {0xC0000096, "Privilaged Instruction"},
    {0xC00000FD, "Stack Overflow"},
};

// GuardedCallRaw saves the previous handlers in an array of four and loops four times, so this
// list, that array and both loops must change together.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The innermost guarded call's return point (guarded calls may nest).
thread_local sigjmp_buf *current_jump = nullptr;

void OnFault(int sig, siginfo_t *info, void *uc) {
    // Handlers are set for the whole process but the return point belongs to one thread, so a
    // fault on a thread without a guarded call arrives here with no place to jump to.
    if (!current_jump) {
        // Not inside a guarded call: the fault takes its ordinary course.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    // The record must be complete before the jump, because info and uc belong to the signal frame
    // that the jump abandons.
    LastStructuredFault.code = ExceptionCodeOfSignal(sig, info->si_code);
    LastStructuredFault.address = uint32_t(reinterpret_cast<uintptr_t>(info->si_addr));
    LastStructuredFault.access = 0;
#if defined(__x86_64__)
    // The page-fault error code's bit 1 says the access was a write.
    if (sig == SIGSEGV && uc)
        LastStructuredFault.access = (static_cast<ucontext_t *>(uc)->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#else
    (void)uc;
#endif
    siglongjmp(*current_jump, 1);
}

// An alternate stack, so that a stack overflow can be reported too.
void EnsureAltStack() {
    // An alternate signal stack is set for one thread at a time, so both the flag and the memory
    // are thread-local. The memory is static because it must outlast this call.
    static thread_local bool done = false;
    if (done) return;
    done = true;
    static thread_local char stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = sizeof stack;
    sigaltstack(&ss, nullptr);
}

}  // namespace

// Signals without a case give 0, which ExceptionCodeText turns into its general text. The second
// argument is the si_code, and it refines the answer: SIGFPE with FPE_INTDIV gives 0xC0000094,
// "Integer Divide By Zero".
uint32_t ExceptionCodeOfSignal(int sig, int code) {
    switch (sig) {
    case SIGSEGV: return 0xC0000005;
    case SIGBUS: return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    case SIGTRAP: return 0x80000003;
    default: return 0;
    }
}

const char *ExceptionCodeText(uint32_t code) {
    for (const CodeText &c : kCodes)
        if (c.code == code) return c.text;
    return "Serious Exception";
}

// Only an access violation names the callee, the bare file name and the address. A write to 0x10
// inside Vnt_Stop reads "Vnt_Stop caused Memory Access Violation (0xC0000005), in file ...", then
// "Memory at 0x10 could not be written." Other codes give the source path as passed and no callee.
std::string StructuredExceptionText(const char *source_path, int line) {
    const StructuredFault &f = LastStructuredFault;
    const char *text = ExceptionCodeText(f.code);
    const char *source = source_path ? source_path : "";
    char buffer[128];
    std::string out;
    if (f.code == kAccessViolation) {
        std::string short_name = gui::GetFileNameAndExt(source);
        std::snprintf(buffer, sizeof buffer, "0x%lX", static_cast<unsigned long>(f.address));
        // Copied out now because the next snprintf reuses the buffer.
        std::string address = buffer;
        std::snprintf(buffer, sizeof buffer, " (0x%lX), in file ", static_cast<unsigned long>(f.code));
        out = std::string(CurrentCallName ? CurrentCallName : "") + " caused " + text + buffer + short_name +
              " at line " + std::to_string(line) + ".\nMemory at " + address + " could not be " +
              (f.access ? "written" : "read") + ".\n";
    } else {
        std::snprintf(buffer, sizeof buffer, " (0x%lX), in file ", static_cast<unsigned long>(f.code));
        out = std::string(text) + buffer + source + " at line " + std::to_string(line) + ".\n";
    }
    return out + "Please note these details, together with the circumstances, and inform your supplier.";
}

void ReportStructuredException(gui::UiServices &ui, const char *source_path, int line) {
    ui.MessageBox(StructuredExceptionText(source_path, line), "Win32 Exception Caught", gui::MB_OK | gui::MB_ICONSTOP);
}

std::string ThrownExceptionText(const char *callee, const char *source_path, int line) {
    std::string type = "an unknown exception";
    // The type is null when the exception is not a C++ one the runtime can describe; the general
    // wording then stays.
    if (const std::type_info *t = abi::__cxa_current_exception_type()) {
        int status = 0;
        // The demangled name is allocated with malloc, hence std::free as the deleter. If
        // demangling fails, the raw type name is used.
        std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status),
                                                     std::free);
        type = status == 0 && name ? name.get() : t->name();
    }
    std::string what;
    // Rethrowing lets the handlers pick the text by type. Something else, such as a thrown int,
    // ends in the last handler and leaves the text empty, so the report names the type alone.
    try {
        throw;
    } catch (const std::exception &e) {
        what = e.what() ? e.what() : "";
    } catch (const char *text) {
        what = text ? text : "";
    } catch (const std::string &text) {
        what = text;
    } catch (...) {}
    std::string out = std::string(callee ? callee : "") + " threw " + type;
    if (!what.empty()) out += ": \"" + what + "\"";
    out += ", in file " + gui::GetFileNameAndExt(source_path ? source_path : "") + " at line " + std::to_string(line) +
           ".\n";
    return out + "Please note these details, together with the circumstances, and inform your supplier.";
}

void ReportThrownException(gui::UiServices &ui, const std::string &text) {
    ui.MessageBox(text, "Exception Caught", gui::MB_OK | gui::MB_ICONSTOP);
}

bool GuardedCallRaw(gui::UiServices &ui, const char *callee, const char *source_path, int line, void (*fn)(void *),
                    void *context) {
    CurrentCallName = callee;
    EnsureAltStack();
    struct sigaction action {
    }, old[4];
    action.sa_sigaction = OnFault;
    // SA_ONSTACK moves the handler to the alternate stack, which a stack overflow needs.
    // SA_NODEFER leaves the signal unblocked while the handler runs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &old[i]);
    sigjmp_buf jump;
    // The enclosing call's return point is kept in a local and put back afterwards, so a fault
    // after a nested call has ended still returns to the right level.
    sigjmp_buf *outer = current_jump;
    bool faulted = false;
    // The first pass gives 0 and runs fn; a jump from OnFault arrives here again with 1. The saved
    // signal mask is restored by that jump.
    if (sigsetjmp(jump, 1) == 0) {
        current_jump = &jump;
        fn(context);
    } else {
        faulted = true;
    }
    current_jump = outer;
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &old[i], nullptr);
    // Reported after the return point and handlers are restored, so a fault while the box is open
    // belongs to the enclosing guard, if there is one.
    if (faulted) ReportStructuredException(ui, source_path, line);
    return !faulted;
}

}  // namespace zel::ruk
