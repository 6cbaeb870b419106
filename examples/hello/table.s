; Data: a table built with a macro, a text and a zero-initialised buffer.
        GET     defs.inc
        AREA    |tables|, DATA
        EXPORT  table
table   PAIR    1
        PAIR    Version
greet   DCB     "Hello from Zel and Quill", 0
        ALIGN
        AREA    |buffers|, NOINIT
        EXPORT  buffer
buffer  %       64
        END
