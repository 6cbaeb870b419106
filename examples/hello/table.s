; Data: a table built with a macro, the greeting and a zero-initialised buffer.
        GET     defs.inc
        AREA    |tables|, DATA
        EXPORT  table
        EXPORT  greet
        EXPORT  greet_end
table   PAIR    1
        PAIR    Version
greet   DCB     "Hello from Zel and Quill", 10
greet_end
        DCB     0
        ALIGN
        AREA    |buffers|, NOINIT
        EXPORT  buffer
buffer  %       64
        END
