        AREA data1, DATA
        MACRO
$lab    bytes   $a, $b=7
$lab    DCB     $a, $b
        LCLA    cnt
cnt     SETA    $a
        IF      cnt < 3
        DCB     cnt
cnt     SETA    cnt + 1
        ENDIF
        MEND
first   bytes   1, |
        bytes   2, 9
10
        DCD     %b10, %f20
20
        DCD     %10
        ROUT
        DCD     0 ; comment
        END
