        AREA |c|, CODE
        GET 1.s
        GET 1.s
        MOV r0, #count
        GET missing.s
        INCBIN 2.s
        LNK 2.s
;;;;
        GBLA count
count   SETA count + 1
        ADD r0, r0, #count
;;;;
        AREA |d|, DATA
        DCD 1
        GET 2.s
        END
