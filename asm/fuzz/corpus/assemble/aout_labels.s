        .text
lab:    mov r0,#1
solo:
        bl fn
        ldr r1,#val
fn:     .align
        mov pc,lr
        .global later
        .pool
        .data
val:    .word 5
        .bss
later:  .space 4
