; Floating-point instructions of the gwy unit checked by the self-test.
        AREA    f, CODE
        ADFS    f0, f1, #0.5            ;= 0xEE01010E
        CMF     f1, f2                  ;= 0xEE91F112
        SFMFD   f4, 4, [sp]!            ;= 0xED2D420C
        LDFD    f0, [r1, #8]            ;= 0xED918102
        FIXZ    r0, f1                  ;= 0xEE100171
        LDFS    f1, =1.5                ;= 0xED1F1101
        END
