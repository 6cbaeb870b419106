        AREA |c|, CODE
        GBLA n
n       SETA 0
        WHILE n < 5
        ADD r0, r0, #n
n       SETA n + 1
        WEND
        GBLL forever
forever SETL {TRUE}
        WHILE forever
        MOV r1, r1
        WEND
        END
