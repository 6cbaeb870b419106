; native
lab MOV r0,r1 ; c
 AREA |x y|, CODE
10 MOV r1,r2
 END
