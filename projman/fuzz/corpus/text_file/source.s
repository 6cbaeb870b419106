        NOSUCH r1
; comment	x
