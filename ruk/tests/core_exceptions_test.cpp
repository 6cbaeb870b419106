// Faults inside a guarded call: the report names the callee, the fault and
// the call site, and the program goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/exceptions.h"

namespace zel::ruk {
namespace {

// The faults themselves, out of the sanitizers' sight so that the processor
// raises them.
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadAt(volatile int *p) { return *p; }
// The counterpart of ReadAt, for the other wording of the report.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteAt(volatile int *p) { *p = 1; }
__attribute__((noinline, no_sanitize("undefined"))) int Divide(int a, int b) {
    // The volatile copies make the division happen at run time; with the constants 1 and 0 in
    // sight the compiler could fold it or drop it.
    volatile int x = a, y = b;
    return x / y;
}

// The pointer itself is volatile, so the compiler has to load it and cannot conclude that it is
// null. Otherwise it might remove the access that the tests need to fault.
volatile int *null_pointer() {
    static volatile int *volatile p = nullptr;
    return p;
}

TEST(GuardedCall, NullReadIsReportedAndTheProgramGoesOn) {
    gui::ScriptedUi ui;
    int result = 7;
    // False means that the callable did not finish.
    EXPECT_FALSE(
        GuardedCall(ui, "Vnt_FillBuffers", "/src/ruk/ui/intrface.cpp", 120, [&] { result = ReadAt(null_pointer()); }));
    EXPECT_EQ(result, 7);  // the result keeps what it had before the call
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Win32 Exception Caught");
    EXPECT_EQ(ui.boxes[0].style, gui::MB_OK | gui::MB_ICONSTOP);
    // The path is cut to intrface.cpp here. The division report further down keeps its path whole
    // and leaves out the callee.
    EXPECT_EQ(ui.boxes[0].text,
              "Vnt_FillBuffers caused Memory Access Violation (0xC0000005), in file intrface.cpp at line 120.\n"
              "Memory at 0x0 could not be read.\n"
              "Please note these details, together with the circumstances, and inform your supplier.");
    // The next call runs normally, and so does a fault after it.
    EXPECT_TRUE(GuardedCall(ui, "Dbg_ReadBytes", "mainfrm.cpp", 5, [&] { result = 3; }));
    EXPECT_EQ(result, 3);
    EXPECT_EQ(ui.boxes.size(), 1u);
    // The name stays after the call has returned, so it tells which call was the last to be
    // entered.
    EXPECT_STREQ(CurrentCallName, "Dbg_ReadBytes");
    auto named = [&] { result = ReadAt(null_pointer()); };  // a callable passed by name
    // A second fault of the same kind shows that the guard is ready again after the first. A
    // signal left blocked would end the process here.
    EXPECT_FALSE(GuardedCall(ui, "Vnt_DisplayFormat", "mainfrm.cpp", 6, named));
    EXPECT_EQ(result, 3);
}

// Read and write share one code and differ in the last word of the memory line.
TEST(GuardedCall, NullWriteIsNamedWritten) {
    gui::ScriptedUi ui;
    EXPECT_FALSE(GuardedCall(ui, "Vnt_FillBuffers", "vantor.cpp", 9, [] { WriteAt(null_pointer()); }));
    EXPECT_NE(ui.last_box().find("Memory at 0x0 could not be written."), std::string::npos) << ui.last_box();
}

TEST(GuardedCall, DivideByZeroNamesTheSourcePathNotTheCallee) {
    gui::ScriptedUi ui;
    int r = 0;
    EXPECT_FALSE(GuardedCall(ui, "Dbg_QEVInfo", "/src/ruk/core/vantor.cpp", 42, [&] { r = Divide(1, 0); }));
    EXPECT_EQ(ui.last_box(),
              "Integer Divide By Zero (0xC0000094), in file /src/ruk/core/vantor.cpp at line 42.\n"
              "Please note these details, together with the circumstances, and inform your supplier.");
    EXPECT_EQ(ui.last_box().find("Dbg_QEVInfo"), std::string::npos);
}

// A fault has to unwind to the guard nearest to it and leave the outer one in force. The inner
// call then answers false, the rest of the outer callable still runs, and the outer call answers
// true.
TEST(GuardedCall, NestedCallsReturnToTheInnermost) {
    gui::ScriptedUi ui;
    // Both start with the opposite of what is expected, so a callable that did not run would show.
    bool inner = true, after = false;
    EXPECT_TRUE(GuardedCall(ui, "outer", "a.cpp", 1, [&] {
        inner = GuardedCall(ui, "inner", "b.cpp", 2, [] { ReadAt(null_pointer()); });
        after = true;
    }));
    EXPECT_FALSE(inner);
    EXPECT_TRUE(after);
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST(StructuredExceptionText, UnknownCodeIsASeriousException) {
    // Filled in by hand, since no real fault raises this code; StructuredExceptionText takes its
    // details from here and from its arguments.
    LastStructuredFault = {0xE0001234, 0, 0};
    EXPECT_EQ(StructuredExceptionText("x.cpp", 3),
              "Serious Exception (0xE0001234), in file x.cpp at line 3.\n"
              "Please note these details, together with the circumstances, and inform your supplier.");
    // Longer than a usual fixed text buffer: the path must come through whole.
    std::string long_path(600, 'p');
    EXPECT_NE(StructuredExceptionText(long_path.c_str(), 3).find(long_path + " at line 3."), std::string::npos);
}

namespace thrown {
// Has no text to offer, so its report ends after the type name. The nested namespace checks that
// the name is written out in full.
struct NotAStandardOne {};
}  // namespace thrown

TEST(ThrownExceptionText, NamesTheTypeAndTheText) {
    struct Case {
        std::function<void()> raise;
        std::string want;
    };
    // Shared by the cases: the path given below is cut to ext.cpp.
    const std::string tail =
        ", in file ext.cpp at line 7.\n"
        "Please note these details, together with the circumstances, and inform your supplier.";
    const Case cases[] = {
        {[] { throw std::runtime_error("no start"); }, "comp.so: Initialise threw std::runtime_error: \"no start\""},
        {[] { throw std::bad_alloc(); }, "comp.so: Initialise threw std::bad_alloc: \"std::bad_alloc\""},
        {[] { throw "plain text"; }, "comp.so: Initialise threw char const*: \"plain text\""},
        {[] { throw thrown::NotAStandardOne(); },
         "comp.so: Initialise threw zel::ruk::(anonymous namespace)::thrown::NotAStandardOne"},
        {[] { throw 42; }, "comp.so: Initialise threw int"},
    };
    for (const Case &c : cases) {
        std::string text;
        // The function is not handed the exception and works on the one being handled, so it has
        // to be called inside the handler.
        try {
            c.raise();
        } catch (...) {
            text = ThrownExceptionText("comp.so: Initialise", "/src/ruk/core/ext.cpp", 7);
        }
        EXPECT_EQ(text, c.want + tail);
    }
}

// The signal number alone does not decide. SIGFPE becomes 0xC0000094 for a division by zero but
// 0xC0000095 for an overflow, depending on the second number that comes with it.
TEST(ExceptionCodeOfSignal, SignalsMapOntoTheCodes) {
    struct Case {
        int sig, code;
        uint32_t want;
    } cases[] = {{SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGFPE, FPE_INTDIV, 0xC0000094}, {SIGFPE, FPE_INTOVF, 0xC0000095},
                 {SIGFPE, FPE_FLTDIV, 0xC000008E},   {SIGILL, ILL_ILLOPC, 0xC000001D}, {SIGILL, ILL_PRVOPC, 0xC0000096},
                 {SIGBUS, BUS_ADRALN, 0x80000002},   {SIGBUS, BUS_ADRERR, 0xC0000006}};
    for (const Case &c : cases) EXPECT_EQ(ExceptionCodeOfSignal(c.sig, c.code), c.want) << c.sig << " " << c.code;
    EXPECT_STREQ(ExceptionCodeText(0xC00000FD), "Stack Overflow");
    EXPECT_STREQ(ExceptionCodeText(0xC0000096), "Privilaged Instruction");
}

}  // namespace
}  // namespace zel::ruk
