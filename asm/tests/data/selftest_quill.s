; Quill instructions checked by the assembler's self-test (the last
; halfword of a two-halfword instruction is the one compared).
        AREA    q, CODE
        CODE16
        ADD     r0, #5                  ;= 0x1D40
        ADD     r0, r1, #-3             ;= 0x1EC8
        SUB     sp, #16                 ;= 0xB084
        MOV     r8, r0                  ;= 0x4680
        MOV     r0, r1                  ;= 0x1C08
        LSR     r0, r1, #32             ;= 0x0808
        MUL     r2, r3                  ;= 0x435A
        LDR     r0, [sp, #8]            ;= 0x9802
        LDRH    r0, [r1, #2]            ;= 0x8848
        LDR     r0, =100                ;= 0x2064
        PUSH    {r0-r3, lr}             ;= 0xB50F
        POP     {r4, pc}                ;= 0xBD10
here    NOP                             ;= 0x46C0
        B       here                    ;= 0xE7FD
        BEQ     here                    ;= 0xD0FC
        BL      here                    ;= 0xFFFB
        SWI     10                      ;= 0xDF0A
        LDR     r1, =1000               ;= 0x4900
        LTORG
        END
