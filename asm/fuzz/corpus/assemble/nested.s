        AREA c, CODE
        MACRO
        again $n
        IF $n > 0
        MOV r0, #$n
        again $n-1
        ENDIF
        MEND
        again 3
1       MOV r3, r4
        DCD %b1, %f2
2       MOV r1, r2 ; done
        END
