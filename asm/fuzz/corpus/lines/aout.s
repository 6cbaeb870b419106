@ aout
	lab: MOV r0,r1 ; MOV r2, r3 @ c
.text
.word 1
#define X
