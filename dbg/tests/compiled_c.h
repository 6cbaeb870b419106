// Images as a cross compiler makes them of C programs, from zelasm's code:
// a program with the calling standard's frames and its debug data for the
// fixture writer, and the compiler's marking of Quill code in ELF symbols.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/byteorder.h"

namespace zeltest {

// A linked ELF image's Quill code symbols (type 13) rewritten as the
// compiler writes them: STT_FUNC with bit 0 of the value set.
inline void as_compiler_symbols(std::vector<uint8_t> &f) {
    const bool big = f[5] == 2;
    const uint32_t shoff = zel::load_u32(&f[32], big), shnum = zel::load_u16(&f[48], big);
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint8_t *h = &f[shoff + 40 * i];
        if (zel::load_u32(h + 4, big) != 2) continue;  // SHT_SYMTAB
        const uint32_t at = zel::load_u32(h + 16, big), size = zel::load_u32(h + 20, big);
        for (uint32_t s = at; s + 16 <= at + size; s += 16) {
            if ((f[s + 12] & 0xF) != 13) continue;
            f[s + 12] = uint8_t((f[s + 12] & 0xF0) | 2);
            zel::store_u32(&f[s + 4], zel::load_u32(&f[s + 4], big) | 1, big);
        }
    }
}

// Procedures with the calling standard's entry code, and a frame base from
// fp in the debug data (as a C compiler writes them), three calls deep.
inline const char kFibSource[] =
    "int fib(int n) {\n"
    "    if (n > 1) fib(n - 1);\n"
    "    return n;\n"
    "}\n"
    "int bench(int n) {\n"
    "    return fib(n);\n"
    "}\n"
    "int main(void) {\n"
    "    return bench(2);\n"
    "}\n";
inline const char kFibCode[] =
    "        MACRO\n"
    "$l      ENTER\n"
    "$l      MOV     ip, sp\n"
    "        STMFD   sp!, {r4, fp, ip, lr, pc}\n"
    "        SUB     fp, ip, #4\n"
    "        SUB     sp, sp, #20\n"
    "        MEND\n"
    "        AREA    prog, CODE, READONLY\n"
    "        EXPORT  main\n"
    "        EXPORT  bench\n"
    "        EXPORT  fib\n"
    "        ENTRY\n"
    "start   MOV     sp, #0x40000\n"
    "        MOV     fp, #0\n"
    "        BL      main\n"
    "        MOV     r0, #0x18\n"
    "        LDR     r1, =0x20026\n"
    "        SWI     0x123456\n"
    "main    ENTER\n"                   // 0x8018
    "        MOV     r0, #2\n"
    "        BL      bench\n"
    "        LDMDB   fp, {r4, fp, sp, pc}\n"
    "bench   ENTER\n"                   // 0x8034
    "        STR     r0, [fp, #-20]\n"
    "        BL      fib\n"
    "        LDMDB   fp, {r4, fp, sp, pc}\n"
    "fib     ENTER\n"                   // 0x8050
    "        STR     r0, [fp, #-20]\n"
    "        CMP     r0, #1\n"
    "        SUBGT   r0, r0, #1\n"
    "        BLGT    fib\n"
    "        LDR     r0, [fp, #-20]\n"  // 0x8070
    "        LDMDB   fp, {r4, fp, sp, pc}\n"
    "        LTORG\n"
    "        END\n";
// The frame base is fp + 4, the caller's sp; n lies at fp - 20. A call's
// return lies in the call's line.
inline const char kFibDebug[] = R"(
lines @prog files=fib.c:0
  row 0x8018 8
  row 0x8028 9
  row 0x8034 5
  row 0x8044 6
  row 0x8050 1
  row 0x8060 2
  row 0x8070 3
  row 0x8074 4
  end_sequence 0x8078
end
unit name=fib.c lang=1 low=0x8018 high=0x8078 stmt=@prog {
  @int base_type name=int size=4 enc=5
  subprogram name=main low=0x8018 high=0x8034 frame=breg11:4 type=@int ext
  subprogram name=bench low=0x8034 high=0x8050 frame=breg11:4 type=@int ext {
    formal_parameter name=n type=@int loc=fbreg:-24
  }
  subprogram name=fib low=0x8050 high=0x8078 frame=breg11:4 type=@int ext {
    formal_parameter name=n type=@int loc=fbreg:-24
  }
}
)";

}  // namespace zeltest
