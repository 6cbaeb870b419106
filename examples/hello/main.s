; Zel code: calls the Quill routine and returns.
        GET     defs.inc
        AREA    |main|, CODE, READONLY
        EXPORT  start
        IMPORT  twice
        CODE32
start   MOV     r0, #Version
        ADD     r1, r0, r0
        BL      twice
        RETURN
        END
