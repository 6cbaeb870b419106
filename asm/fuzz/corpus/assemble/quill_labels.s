X       EQU Y
Y       EQU 0x10
        AREA q, CODE
        CODE16
        ADR r1, w
        LDR r0, w
        LDR r2, =w
01      SUB r1, #1
        BNE %B01
        B .
        LDR r3, =q1+1
q1      BX lr
w       DCD 0x11223344
        CODE32
anchor  LDR r5, =table - anchor
        LDRH r0, [r1]!
        MOV r0, #X
        AREA d, DATA
table   DCD 1
        % -4
regs    RLIST {r0-r3}
        END
