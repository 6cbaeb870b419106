; Quill code: doubles r0.
        AREA    |quill|, CODE, READONLY
        ASSERT  Checked
        EXPORT  twice
        CODE16
twice   ADD     r0, r0, r0
        BX      lr
        END
