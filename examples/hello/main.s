; Zel code: calls the Quill routine and returns.
        GET     defs.inc
        AREA    |main|, CODE, READONLY
        EXPORT  start
        IMPORT  twice
        CODE32
start   STMFD   sp!, {lr}               ; the call below overwrites lr
        MOV     r0, #Version
        ADD     r1, r0, r0
        LDR     r2, =twice              ; Quill code: its address has bit 0 set
        MOV     lr, pc                  ; returns to the instruction after the BX
        BX      r2                      ; enters Quill state
        LDMFD   sp!, {lr}
        RETURN
        END
