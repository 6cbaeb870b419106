        .data
1:      .word 1b, 2f
2:      .word 1b
1:      .word 1b
