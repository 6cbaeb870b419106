// The simulator behind a QEV procedure vector: one agent with one Zel
// processor, shared by zelulate.so and farlink.so (each holds its own).
#pragma once
#include <cstdint>

#include "dbg/target/qev.h"

namespace zelulate {

// The procedure vector of this shared object's simulator, named name.
const QEVProcVec *sim_vector(const char *name);

// While false, QEV_OpenAgent answers 129 (the remote link is not up yet).
void sim_set_open_allowed(bool allowed);

// The host's yield function (WinQEV_Register_Yield_Callback): called with
// its context about every 10 ms while a program runs, never re-entered.
// Returns the function; none stops the calls.
typedef void (*SimYieldFn)(uintptr_t context);
SimYieldFn sim_register_yield(SimYieldFn fn, uintptr_t context);

// Own result numbers (texts by QEV_ErrMess).
enum : int32_t {
    SimError_OtherExit = 256,  // the program reported an exit other than "application exit"
    SimError_UnknownSemihosting = 257,
    SimError_Mode26 = 258,          // a 26-bit mode is not simulated
    SimError_SpsrUserSystem = 259,  // User and System have no saved status
    SimError_BadMode = 260,
};

}  // namespace zelulate
