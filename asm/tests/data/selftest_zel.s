; Zel instructions checked by the assembler's self-test.
        AREA    code, CODE
        MOV     r0, r1                  ;= 0xE1A00001
        ADDEQS  r3, r4, #1              ;= 0x02943001
        ADD     r0, r1, r2, LSL #3      ;= 0xE0810182
        ADD     r0, r1, r2, lsr r3      ;= 0xE0810332
        MOV     r0, #0x104              ;= 0xE3A00F41
        MOV     r0, #0xFFFFFFFF         ;= 0xE3E00000
        AND     r0, r0, #0xFFFFFF00     ;= 0xE3C000FF
        ADD     r0, r0, #-4             ;= 0xE2400004
        CMP     r0, #-1                 ;= 0xE3700001
        MOV     r0, #1, 2               ;= 0xE3A00101
        MUL     r0, r1, r2              ;= 0xE0000291
        UMULL   r0, r1, r2, r3          ;= 0xE0810392
        SWPB    r0, r1, [r2]            ;= 0xE1420091
        BX      lr                      ;= 0xE12FFF1E
        CLZ     r0, r1                  ;= 0xE1600011
        MRS     r3, spsr                ;= 0xE14F3000
        MSR     CPSR_f, #0xF0000000     ;= 0xE328F20F
        SWI     0x123456                ;= 0xEF123456
        LDR     r0, [r1, #-4]           ;= 0xE5110004
        LDR     r0, [r1, -r2, LSL #2]   ;= 0xE7110102
        LDRH    r0, [r1, #-255]         ;= 0xE1510FBF
        LDRSB   r0, [r1, #1]            ;= 0xE1D100D1
        LDR     r0, =0xFFFFFF00         ;= 0xE3E000FF
        LDMFD   sp!, {r4, pc}^          ;= 0xE8FD8010
        STMFD   sp!, {r4-r6, lr}        ;= 0xE92D4070
here    NOP                             ;= 0xE1A00000
        B       here                    ;= 0xEAFFFFFD
        BL      here                    ;= 0xEBFFFFFC
        ADR     r0, here                ;= 0xE24F0014
        LDR     r1, here                ;= 0xE51F1018
        LDC     p1, c2, [r3, #-8]!      ;= 0xED332102
        CDP     p1, 2, c3, c4, c5, 6    ;= 0xEE2431C5
        MCR     p15, 0, r0, c1, c0, 0   ;= 0xEE010F10
        FADDS   s1, s2, s3              ;= 0xEE710A21
        FCVTDS  d0, s1                  ;= 0xEEB70AE0
        FLDMIAD r0!, {d0-d3}            ;= 0xECB00B08
        FMSR    s1, r2                  ;= 0xEE002A90
        LDR     r2, =0x12345678         ;= 0xE51F2004
        LTORG
        END
