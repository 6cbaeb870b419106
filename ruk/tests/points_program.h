// The program the breakpoint and window tests load.
#pragma once

namespace zel::ruk::test {

// Twenty source lines; line 18 holds an instruction.
inline const char *const kPointsProgram = R"(
        AREA    code, CODE, READONLY
        EXPORT  start
        ENTRY
start   MOV     r0, #1
        ADD     r0, r0, #2
        ADD     r0, r0, #3
        ADD     r0, r0, #4
        ADD     r0, r0, #5
        ADD     r0, r0, #6
        ADD     r0, r0, #7
        ADD     r0, r0, #8
        ADD     r0, r0, #9
        ADD     r0, r0, #10
        ADD     r0, r0, #11
        ADD     r0, r0, #12
        MOV     r1, #0x9000
        STR     r0, [r1]
        ADD     r0, r0, #13
loop    B       loop
        END
)";

}  // namespace zel::ruk::test
