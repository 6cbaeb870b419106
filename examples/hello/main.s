; Zel code: the program's entry. It sets up a stack, has the Quill routine
; double the version number, writes the greeting on the console and ends,
; all through the semihosting calls.
        GET     defs.inc
        AREA    |entry|, CODE, READONLY
        EXPORT  main
        EXPORT  leave
        IMPORT  twice
        IMPORT  greet
        IMPORT  greet_end
        ENTRY
main    LDR     sp, =0x40000            ; the stack grows down from here
        MOV     r0, #Version
        ADD     r1, r0, r0
        LDR     r2, =twice              ; Quill code: its address has bit 0 set
        MOV     lr, pc                  ; returns to the instruction after the BX
        BX      r2                      ; enters Quill state
        MOV     r4, r0                  ; the version doubled
        ADR     r1, console             ; open the console for writing
        MOV     r0, #SYS_OPEN
        SWI     Semihost
        LDR     r1, =greet              ; write the greeting: handle, text, length
        LDR     r2, =greet_end
        SUB     r2, r2, r1
        STMFD   sp!, {r0-r2}
        MOV     r1, sp
        MOV     r0, #SYS_WRITE
        SWI     Semihost
        ADD     sp, sp, #12
leave   MOV     r0, #SYS_EXIT           ; the program ends here
        LDR     r1, =ApplicationExit
        SWI     Semihost
        B       leave

console DCD     tty, 4, 3               ; ":tt", mode "w", name length
tty     DCB     ":tt", 0
        ALIGN
        LTORG
        END
