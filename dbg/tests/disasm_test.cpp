// The disassembler: a round trip through the real zelasm in both byte
// orders, the text rules on fixed words, the symbol callback's kinds and
// values, coprocessor registration and the bound on the text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/chunk_file.h"
#include "dbg/module/disasm.h"
#include "platform/process.h"
#include "runtime/byteorder.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The round trip. A row's statement may use '@' for its own address (a
// label of the row); its text gives "@<n>" for the address + n, printed as
// the disassembler prints addresses. A text's first blank stands for the
// padding of the mnemonic field; a text starting with '=' is taken as it is.

enum Again { AGAIN, ONCE };

// One table line drives both directions of the round trip. The statement is assembled and its word
// disassembled, and the result must equal text. Where assembles_again() allows it, text is then
// assembled in turn and must give the same word. A new row therefore needs text in the
// disassembler's own spelling, such as r14 for lr and #0xa for #10.
struct Row {
    // Handed to zelasm after '@' has been replaced by the row's label, so "STR r2,@+16" in the row
    // labelled L71 is assembled as "STR r2,L71+16". A row may hold two halfwords, as "DCW
    // 0xF000,0xE800" does, if the disassembler takes them as one instruction of four bytes.
    const char *statement;
    // Kept with a single blank after the mnemonic, because the same string serves as source for
    // the second assembly. expected_text() adds the padding only for the comparison.
    const char *text;
    Again again = AGAIN;  // ONCE: the text is not a statement giving the same word
};

// Zel instructions, by the decoder's order of classes.
const Row zel_rows[] = {
    {"MUL r0,r1,r2", "MUL r0,r1,r2"},
    {"MLAS r0,r1,r2,r3", "MLAS r0,r1,r2,r3"},
    {"MULEQS r4,r5,r6", "MULEQS r4,r5,r6"},
    {"UMULL r0,r1,r2,r3", "UMULL r0,r1,r2,r3"},
    {"UMLALS r0,r1,r2,r3", "UMLALS r0,r1,r2,r3"},
    {"SMULLNE r4,r5,r6,r7", "SMULLNE r4,r5,r6,r7"},
    {"SMLAL r8,r9,r10,r11", "SMLAL r8,r9,r10,r11"},
    {"DCD 0xE0400091", "SUB r0,r0,r1,LSL r0 ; ? Bad arithmetic extension op = 4"},
    {"BX lr", "BX r14"},
    {"BXEQ r3", "BXEQ r3"},
    {"BLX r2", "BLX r2"},
    {"CLZ r0,r1", "CLZ r0,r1"},
    {"QADD r0,r1,r2", "QADD r0,r1,r2"},
    {"QSUB r3,r4,r5", "QSUB r3,r4,r5"},
    {"QDADD r0,r1,r2", "QDADD r0,r1,r2"},
    {"QDSUBNE r6,r7,r8", "QDSUBNE r6,r7,r8"},
    {"SMLABT r0,r1,r2,r3", "SMLABT r0,r1,r2,r3"},
    {"SMLATBEQ r4,r5,r6,r7", "SMLATBEQ r4,r5,r6,r7"},
    {"SMLAWB r0,r1,r2,r3", "SMLAWB r0,r1,r2,r3"},
    {"SMULWT r0,r1,r2", "SMULWT r0,r1,r2"},
    {"SMLALTT r0,r1,r2,r3", "SMLALTT r0,r1,r2,r3"},
    {"SMULBB r0,r1,r2", "SMULBB r0,r1,r2"},
    {"MRS r3,SPSR", "MRS r3,SPSR"},
    {"MRS r0,CPSR", "MRS r0,CPSR"},
    {"DCD 0xE1001234", "MRS r1,CPSR ; ? 0-11 = 0x234, Rn = 0x0"},
    {"MSR CPSR_f,#0xF0000000", "MSR CPSR_f,#0xf0000000"},
    {"MSR SPSR_cxsf,r1", "MSR SPSR_cxsf,r1"},
    // Immediates whose low bits look like the saturating and halfword
    // multiplies.
    {"MSR CPSR_c,#0x80", "MSR CPSR_c,#0x80"},
    {"MSR CPSR_f,#0x50", "MSR CPSR_f,#0x50"},
    {"DCD 0xE120F001", "MSR CPSR_,r1 ; ? field-mask = 0"},
    {"DCD 0xE1290011", "MSR CPSR_cf,r1,LSL r0 ; ? Rd = 0x0, 4-11 = 0x1"},
    {"DCD 0xE3000000", "TST r0,#0 ; ? Bad control extension op"},
    {"SWP r0,r1,[r2]", "SWP r0,r1,[r2]"},
    {"SWPB r3,r4,[r5]", "SWPB r3,r4,[r5]"},
    {"LDRH r0,[r1,#-255]", "LDRH r0,[r1,#-0xff]"},
    {"STRH r0,[r1],#4", "STRH r0,[r1],#4"},
    {"LDRSB r0,[r1,#1]", "LDRSB r0,[r1,#1]"},
    {"LDRSH r2,[r3,-r4]!", "LDRSH r2,[r3,-r4]!"},
    {"LDRNEH r0,[r1,r2]", "LDRNEH r0,[r1,r2]"},
    {"DCD 0xE0B100B2", "LDRH r0,[r1],r2 ; ? Post-indexed, W=1"},
    {"DCD 0xE18100D2", "ORR r0,r1,r2,ASR r0 ; ? Bad load/store extension op"},
    {"NOP", "NOP"},
    {"MOV r0,r1", "MOV r0,r1"},
    {"ADDEQS r3,r4,#1", "ADDEQS r3,r4,#1"},
    {"ADD r0,r1,r2,LSL #3", "ADD r0,r1,r2,LSL #3"},
    {"ADD r0,r1,r2,LSR r3", "ADD r0,r1,r2,LSR r3"},
    {"MOV r0,#0x104", "MOV r0,#0x104"},
    {"MVN r0,#0", "MVN r0,#0"},
    {"BIC r0,r0,#0xFF", "BIC r0,r0,#0xff"},
    {"SUB r0,r0,#4", "SUB r0,r0,#4"},
    {"RSBS r1,r2,r3,ASR #32", "RSBS r1,r2,r3,ASR #32"},
    {"ADC r4,r5,r6,ROR #7", "ADC r4,r5,r6,ROR #7"},
    {"SBCNE r7,r8,r9,RRX", "SBCNE r7,r8,r9,RRX"},
    {"RSC r10,r11,r12,LSR #32", "RSC r10,r11,r12,LSR #32"},
    {"EOR r0,r1,r2,ROR r3", "EOR r0,r1,r2,ROR r3"},
    {"AND r0,r1,#7", "AND r0,r1,#7"},
    {"ORRS r0,r1,#0xFF000000", "ORRS r0,r1,#0xff000000"},
    {"MOVS pc,lr", "MOVS pc,r14"},
    {"CMP r0,#1", "CMP r0,#1"},
    {"CMPP r0,#10", "CMPP r0,#0xa"},
    {"TEQ r1,r2", "TEQ r1,r2"},
    {"TST r0,#9", "TST r0,#9"},
    {"CMN r0,r1,LSL #1", "CMN r0,r1,LSL #1"},
    {"DCD 0xE1111002", "TST r1,r2 ; ? Rd = 0x1"},
    {"DCD 0xE1A21001", "MOV r1,r1 ; ? Rn = 0x2"},
    {"ADD r0,pc,#16", "ADD r0,pc,#0x10 ; #@24"},
    {"ADR r0,@", "SUB r0,pc,#8 ; #@0"},
    {"LDR r0,[r1,#-4]", "LDR r0,[r1,#-4]"},
    {"LDR r0,[r1,-r2,LSL #2]", "LDR r0,[r1,-r2,LSL #2]"},
    {"STRB r0,[r1],#1", "STRB r0,[r1],#1"},
    {"LDRT r0,[r1],#4", "LDRT r0,[r1],#4"},
    {"STRBT r0,[r1],r2", "STRBT r0,[r1],r2"},
    {"LDRB r0,[r1,#0x10]!", "LDRB r0,[r1,#0x10]!"},
    {"LDREQ r0,[r1]", "LDREQ r0,[r1,#0]"},
    {"LDR r1,@", "LDR r1,@0"},
    {"STR r2,@+16", "STR r2,@16"},
    {"DCD 0xE6100010", "=Undefined Instruction"},
    {"DCD 0xE7F000F0", "=Undefined Instruction"},
    {"LDMFD sp!,{r4,pc}^", "LDMIA r13!,{r4,pc}^"},
    {"STMFD sp!,{r4-r6,lr}", "STMDB r13!,{r4-r6,r14}"},
    {"LDMEQIB r0,{r0-r2,r4,r5}", "LDMEQIB r0,{r0-r2,r4,r5}"},
    {"STMDA r1,{r0,r1}", "STMDA r1,{r0,r1}"},
    {"B @", "B @0"},
    {"BL @+0x100", "BL @256"},
    {"BNE @-8", "BNE @-8"},
    {"DCD 0xFA000001", "BLX @12"},
    {"DCD 0xFB000001", "BLX @14"},  // the halfword bit
    {"CDP p3,2,c3,c4,c5,6", "CDP p3,0x2,c3,c4,c5,6"},
    {"MCR p15,0,r0,c1,c0,0", "MCR p15,0x0,r0,c1,c0,0"},
    {"MRCNE p14,1,r2,c3,c4,5", "MRCNE p14,0x1,r2,c3,c4,5"},
    {"LDC p3,c2,[r3,#-8]!", "LDC p3,c2,[r3,#-8]!"},
    {"STCL p4,c5,[r6],#16", "STCL p4,c5,[r6],#0x10"},
    {"LDC p5,c1,@+8", "LDC p5,c1,@8"},
    {"DCD 0xEC910502", "LDC p5,c0,[r1],{2}"},
    {"STC p6,c1,[r2],{3}", "STC p6,c1,[r2],{3}"},
    {"DCD 0xEC110502", "LDC p5,c0,[r1],#-8 ; ? Postindexed, Down, no WB"},
    {"SWI 0x123456", "SWI 0x123456"},
    {"SWINE 1", "SWINE 0x1"},
};

// Quill instructions; the pc-relative ones first, where the alignment of
// their targets is known.
const Row quill_rows[] = {
    {"LDR r0,@+8", "LDR r0,@8"},
    {"ADR r1,@+6", "ADR r1,@6"},
    {"LSL r0,r1,#2", "LSL r0,r1,#2"},
    {"LSR r2,r2,#32", "LSR r2,#32"},
    {"ASR r3,r4,#1", "ASR r3,r4,#1"},
    {"ADD r0,r1,r2", "ADD r0,r1,r2"},
    {"SUB r3,r3,r4", "SUB r3,r4"},
    {"ADD r0,r1,#3", "ADD r0,r1,#3"},
    {"SUB r5,r6,#7", "SUB r5,r6,#7"},
    {"MOV r0,r1", "MOV r0,r1"},
    {"MOV r5,#0xFF", "MOV r5,#0xff"},
    {"CMP r6,#10", "CMP r6,#0xa"},
    {"ADD r7,#200", "ADD r7,#0xc8"},
    {"SUB r1,#9", "SUB r1,#9"},
    {"AND r0,r1", "AND r0,r1"},
    {"EOR r2,r3", "EOR r2,r3"},
    {"LSL r4,r5", "LSL r4,r5"},
    {"LSR r6,r7", "LSR r6,r7"},
    {"ASR r0,r2", "ASR r0,r2"},
    {"ADC r1,r3", "ADC r1,r3"},
    {"SBC r2,r4", "SBC r2,r4"},
    {"ROR r3,r5", "ROR r3,r5"},
    {"TST r4,r6", "TST r4,r6"},
    {"NEG r5,r7", "NEG r5,r7"},
    {"CMP r6,r0", "CMP r6,r0"},
    {"CMN r7,r1", "CMN r7,r1"},
    {"ORR r0,r7", "ORR r0,r7"},
    {"MUL r2,r3", "MUL r2,r3"},
    {"BIC r4,r5", "BIC r4,r5"},
    {"MVN r6,r7", "MVN r6,r7"},
    {"ADD r8,r0", "ADD r8,r0"},
    {"CMP r0,r9", "CMP r0,r9"},
    {"MOV r8,r0", "MOV r8,r0"},
    {"MOV pc,lr", "MOV pc,r14"},
    {"BX lr", "BX r14"},
    {"BLX r3", "BLX r3"},
    {"DCW 0x4400", "Undefined", ONCE},
    {"STR r0,[r1,r2]", "STR r0,[r1,r2]"},
    {"STRH r1,[r2,r3]", "STRH r1,[r2,r3]"},
    {"STRB r2,[r3,r4]", "STRB r2,[r3,r4]"},
    {"LDSB r3,[r4,r5]", "LDSB r3,[r4,r5]"},
    {"LDR r4,[r5,r6]", "LDR r4,[r5,r6]"},
    {"LDRH r5,[r6,r7]", "LDRH r5,[r6,r7]"},
    {"LDRB r6,[r7,r0]", "LDRB r6,[r7,r0]"},
    {"LDSH r7,[r0,r1]", "LDSH r7,[r0,r1]"},
    {"STR r0,[r1,#4]", "STR r0,[r1,#4]"},
    {"LDR r0,[r1,#124]", "LDR r0,[r1,#0x7c]"},
    {"STRB r2,[r3,#31]", "STRB r2,[r3,#0x1f]"},
    {"LDRB r4,[r5,#1]", "LDRB r4,[r5,#1]"},
    {"STRH r0,[r1,#2]", "STRH r0,[r1,#2]"},
    {"LDRH r0,[r1,#62]", "LDRH r0,[r1,#0x3e]"},
    {"STR r0,[sp,#8]", "STR r0,[r13,#8]"},
    {"LDR r1,[sp,#1020]", "LDR r1,[r13,#0x3fc]"},
    {"ADD r2,sp,#16", "ADD r2,r13,#0x10"},
    {"ADD sp,#16", "ADD r13,#0x10"},
    {"SUB sp,#508", "SUB r13,#0x1fc"},
    {"DCW 0xB100", "Undefined", ONCE},
    {"DCW 0xB600", "Undefined", ONCE},
    {"PUSH {r0-r3,lr}", "PUSH {r0-r3,r14}"},
    {"POP {r4,pc}", "POP {r4,pc}"},
    {"PUSH {r0,r2}", "PUSH {r0,r2}"},
    {"STMIA r0!,{r1,r2}", "STMIA r0!,{r1,r2}"},
    {"LDMIA r7!,{r0-r7}", "LDMIA r7!,{r0-r7}"},
    {"BEQ @", "BEQ @0"},
    {"BNE @+10", "BNE @10"},
    {"SWI 10", "SWI 0xa"},
    {"B @-4", "B @-4"},
    {"BL @+0x200", "BL @512"},
    {"DCW 0xF000,0xE800", "BLX @4"},
    {"DCW 0xF000", "???", ONCE},  // a first half before an unrelated halfword
    {"MOV r0,#0", "MOV r0,#0"},
    {"DCW 0xE800", "???", ONCE},
    {"DCW 0xF800", "???", ONCE},
};

// The floating-point coprocessor and the generic forms of its neighbours.
const Row fp_rows[] = {
    {"ADFS f0,f1,#0.5", "ADFS f0,f1,#0.5"},
    {"MUFD f2,f3,f4", "MUFD f2,f3,f4"},
    {"SUFEP f1,f2,#10", "SUFEP f1,f2,#10"},
    {"RSFSM f3,f4,#1", "RSFSM f3,f4,#1"},
    {"DVFDZ f5,f6,f7", "DVFDZ f5,f6,f7"},
    {"RDFE f0,f1,#5", "RDFE f0,f1,#5"},
    {"POWS f1,f2,f3", "POWS f1,f2,f3"},
    {"RPWD f2,f3,f4", "RPWD f2,f3,f4"},
    {"RMFE f3,f4,f5", "RMFE f3,f4,f5"},
    {"FMLS f4,f5,f6", "FMLS f4,f5,f6"},
    {"FDVS f5,f6,f7", "FDVS f5,f6,f7"},
    {"FRDS f6,f7,f0", "FRDS f6,f7,f0"},
    {"POLS f7,f0,f1", "POLS f7,f0,f1"},
    {"DCD 0xEED00100", "XX1S f0,f0,f0", ONCE},
    {"DCD 0xEEF00100", "XX3S f0,f0,f0", ONCE},
    {"MVFS f0,#1", "MVFS f0,#1"},
    {"MNFD f1,f2", "MNFD f1,f2"},
    {"ABSE f2,f3", "ABSE f2,f3"},
    {"RNDSP f3,f4", "RNDSP f3,f4"},
    {"SQTD f4,f5", "SQTD f4,f5"},
    {"LOGS f5,f6", "LOGS f5,f6"},
    {"LGNS f6,f7", "LGNS f6,f7"},
    {"EXPS f7,f0", "EXPS f7,f0"},
    {"SINS f0,f1", "SINS f0,f1"},
    {"COSS f1,f2", "COSS f1,f2"},
    {"TANS f2,f3", "TANS f2,f3"},
    {"ASNS f3,f4", "ASNS f3,f4"},
    {"ACSS f4,f5", "ACSS f4,f5"},
    {"ATNS f5,f6", "ATNS f5,f6"},
    {"URDS f6,f7", "URDS f6,f7"},
    {"NRMS f7,f0", "NRMS f7,f0"},
    {"DCD 0xEE018100", "MVFS f0,f0 ; ? Fn = 0x1"},
    {"CMF f1,f2", "CMF f1,f2"},
    {"CNF f0,#0", "CNF f0,#0"},
    {"CMFE f3,f4", "CMFE f3,f4"},
    {"CNFENE f5,#3", "CNFENE f5,#3"},
    {"FLTD f1,r2", "FLTD f1,r2"},
    {"FLTSZ f0,r3", "FLTSZ f0,r3"},
    {"FIX r0,f1", "FIX r0,f1"},
    {"FIXZ r0,f1", "FIXZ r0,f1"},
    {"WFS r0", "WFS r0"},
    {"RFS r1", "RFS r1"},
    {"WFC r2", "WFC r2"},
    {"RFC r3", "RFC r3"},
    {"DCD 0xEE00F110", "MCR p1,0x0,pc,c0,c0,0"},  // a compare's Rd without its bits
    {"DCD 0xEE600110", "MCR p1,0x3,r0,c0,c0,0"},
    {"LDFD f0,[r1,#8]", "LDFD f0,[r1,#8]"},
    {"STFE f1,[r2,#-16]!", "STFE f1,[r2,#-0x10]!"},
    {"LDFP f2,[r3],#4", "LDFP f2,[r3],#4"},
    {"LDFS f3,@+16", "LDFS f3,@16"},
    {"DCD 0xEC910100", "LDFS f0,[r1],#0 ; ? Postindexed, no WB"},
    {"SFMFD f4,4,[sp]!", "SFM f4,4,[r13,#-0x30]!"},
    {"LFM f0,2,[r1]", "LFM f0,2,[r1,#0]"},
    {"LFMFD f1,3,[sp]!", "LFM f1,3,[r13],#0x24"},
    {"DCD 0xEE000200", "CDP p2,0x0,c0,c0,c0,0"},
};

// The vector floating-point coprocessor has no printer of its own: its
// instructions read in the generic forms.
const Row vector_rows[] = {
    {"FADDS s1,s2,s3", "CDP p10,0x7,c0,c1,c1,1"},
    {"FCVTDS d0,s1", "CDP p10,0xb,c0,c7,c0,7"},
    {"FMULD d1,d2,d3", "CDP p11,0x2,c1,c2,c3,0"},
    {"FCMPZD d0", "CDP p11,0xb,c0,c5,c0,2"},
    {"FMSR s1,r2", "MCR p10,0x0,r2,c0,c0,4"},
    {"FMRS r0,s2", "MRC p10,0x0,r0,c1,c0,0"},
    {"FMXR s1,r3", "MCR p10,0x7,r3,c1,c0,0"},
    {"FMRX r4,s1", "MRC p10,0x7,r4,c1,c0,0"},
    {"FLDS s0,[r1,#4]", "LDC p10,c0,[r1,#4]"},
    {"FSTD d1,[r2,#-8]", "STC p11,c1,[r2,#-8]"},
    {"FLDMIAD r0!,{d0-d3}", "LDC p11,c0,[r0],#0x20"},
    {"FSTMIAS r1,{s0-s3}", "STC p10,c0,[r1],#0x10"},  // the assembler writes back
    {"FLDMDBD r2!,{d0-d1}", "LDC p11,c0,[r2,#-0x10]!"},
    {"FSTS s5,@+8", "STCL p10,c2,@8"},
};

// One table of rows with the instruction set they are in. The section's position in
// Assembly::sections is also the index of its area in the object, which is how the test pairs rows
// with bytes.
struct Section {
    const Row *rows;
    size_t count;
    // Selects CODE16 in the source, Disasm_Quill instead of Disasm_Zel, and steps of two bytes
    // instead of four when the second object is read.
    bool quill;
};

// What one assembly holds: its sections, one area each, and the
// floating-point unit it needs.
struct Assembly {
    // Appears only in the trace of a failing check, together with the byte order.
    const char *name;
    // Passed to zelasm between the byte-order option and the file names. Both assemblies of the
    // round trip use the same options, so that the two sets of words can be compared.
    std::vector<const char *> options;
    std::vector<Section> sections;
};

// The row count is deduced from the array type, so rows can be added to a table without a count to
// keep in step. The section only points at the table, which must outlive it; the tables here are
// globals.
template <size_t N>
Section section(const Row (&rows)[N], bool quill) {
    return {rows, N, quill};
}

// The vector rows have an assembly of their own because they are assembled without the -fpu option
// that the floating-point rows are given. Each entry is run once per byte order.
const Assembly assemblies[] = {
    {"integer and floating point",
     {"-cpu", "XENOPS", "-fpu", "gwy"},
     {section(zel_rows, false), section(quill_rows, true), section(fp_rows, false)}},
    {"vector floating point", {"-cpu", "XENOPS"}, {section(vector_rows, false)}},
};

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    // The search resumes behind the inserted text, so a replacement that itself contains from is
    // not expanded again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The text a row expects at address.
std::string expected_text(const char *text, uint32_t address) {
    // Works in two steps: first the mnemonic field is padded, then each '@' with its number
    // becomes an address. For "LDR r1,@0" at address 0x118 the first step gives "LDR", six blanks
    // and "r1,@0", and the second turns "@0" into "0x118".
    std::string t = text;
    if (t[0] == '=') return t.substr(1);
    // A text of one word has no blank. The position is then npos, substr() takes the whole text,
    // and only the padding is added: "NOP" becomes "NOP" and six blanks.
    const size_t blank = t.find(' ');
    std::string out = t.substr(0, blank);
    // The mnemonic field is nine characters wide, but at least one blank follows a mnemonic that
    // fills it. "SMLALTTEQ" has nine characters and so gets one blank, while "B" gets eight.
    out.append(out.size() < 9 ? 9 - out.size() : 1, ' ');
    if (blank != std::string::npos) out += t.substr(blank + 1);
    // Each pass removes one '@' and inserts only hexadecimal digits and "0x", so the loop ends. A
    // number must follow the '@', hence "@0" for the row's own address: std::stol throws on an
    // empty string.
    for (size_t at; (at = out.find('@')) != std::string::npos;) {
        size_t end = at + 1;
        // The minus sign belongs to the number and has to be skipped before the digits are
        // counted. In "@-8" the end is moved past '-' and then past '8', and the offset is -8.
        if (out[end] == '-') ++end;
        while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
        const long offset = std::stol(out.substr(at + 1, end - at - 1));
        char hex[16];
        // The sum is cut to 32 bits, as addresses are. An offset of -8 at address 0 would give
        // 0xfffffff8, not a negative or 64-bit number.
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(uint32_t(address + offset)));
        out.replace(at, end - at, hex);
    }
    return out;
}

// Texts written back as statements: the row's expected text without padding.
bool assembles_again(const Row &row) {
    // A text with '@' holds a placeholder that source() does not replace in this direction, and
    // one with ';' carries a note that is no part of the statement. Rows written as DCD or DCW
    // give a chosen encoding, which the assembler need not choose for the printed text. source()
    // and the test both use this predicate, so the kept words and the second object line up row by
    // row.
    return row.again == AGAIN && !std::strchr(row.text, '@') && !std::strchr(row.text, ';') &&
           std::strncmp(row.statement, "DC", 2) != 0;
}

// One area of a TEV object: its contents.
struct CodeArea {
    std::vector<uint8_t> bytes;
};

// The areas stay in the order of the object's header, and an area without contents still has an
// entry, with empty bytes. Indexes therefore match the sections of the source.
struct Object {
    bool big = false;
    std::vector<CodeArea> areas;
};

// The areas of a TEV object, through the chunk container.
Object read_object(const std::vector<uint8_t> &data) {
    // OBJ_HEAD describes the areas and OBJ_AREA holds their contents back to back, so the position
    // of an area follows only from the sizes of those before it. Unusable input is reported by
    // exceptions, which end the test as a failure.
    Object o;
    chunk_file file;
    if (chunk_file_read(data.data(), data.size(), &file) != CHUNK_OK) throw std::runtime_error("not a chunk file");
    // Has to be set before the first use of the word() lambda below, which reads the byte order
    // from o.
    o.big = file.big_endian;
    const int head = chunk_file_find(&file, "OBJ_HEAD");
    const int area = chunk_file_find(&file, "OBJ_AREA");
    if (head < 0 || area < 0) throw std::runtime_error("no OBJ_HEAD or OBJ_AREA");
    // The offsets of both chunks come from the file, so they are checked against the size of the
    // data before anything is read through them.
    const chunk_entry &h = file.entries[head];
    if (!chunk_entry_in_bounds(h, data.size()) || !chunk_entry_in_bounds(file.entries[area], data.size()))
        throw std::runtime_error("chunk out of bounds");
    auto word = [&](size_t at) { return chunk_load_word(&data.at(at), o.big); };
    const uint32_t count = word(h.offset + 8);
    size_t at = file.entries[area].offset;
    for (uint32_t i = 0; i < count; ++i) {
        // The area headers follow 24 bytes of fixed header and take 20 bytes each, so the header
        // of area 2 begins 64 bytes into the chunk.
        const size_t header = h.offset + 24 + 20 * size_t(i);
        const uint32_t attributes = word(header + 4), size = word(header + 8), relocations = word(header + 12);
        CodeArea a;
        // Such an area does not move the read position by its size. Advancing here would shift the
        // contents of the areas that follow.
        if (!(attributes & 0x1000)) {  // areas without contents have none in OBJ_AREA
            a.bytes.assign(data.begin() + long(at), data.begin() + long(at + size));
            at += size;
        }
        // The relocations of an area stand directly behind its contents, eight bytes each. With 12
        // bytes of contents and two relocations, the next area begins 28 bytes after the start of
        // this one.
        at += 8 * size_t(relocations);
        o.areas.push_back(a);
    }
    return o;
}

// Gives each test a directory of its own for the source, object and log. assemble() uses fixed
// file names in it, so a second call overwrites the files of the first; the Object it returned is
// a copy in memory and stays valid.
class DisasmRoundTrip : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        // mkdtemp() writes the name it chose over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/disasm_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs zelasm on source; the object, or a failure with its output.
    Object assemble(const std::string &source, std::vector<const char *> options, bool big) {
        const std::string src = (dir / "t.s").string(), obj = (dir / "t.o").string(), log = (dir / "t.log").string();
        // The stream is a temporary that is destroyed at the end of the statement. That flushes
        // and closes the file before zelasm is started to read it.
        std::ofstream(src) << source;
        const std::string program = std::string(ZEL_BIN_DIR) + "/zelasm";
        // Only pointers are stored, so program, src and obj are named strings that live until the
        // child has been started. The list must end with a null pointer, which is added last.
        std::vector<const char *> argv{program.c_str(), big ? "-bi" : "-li"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(src.c_str());
        argv.push_back(obj.c_str());
        argv.push_back(nullptr);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        zel::child_stdio io;
        // Both output streams go to one log, so the error messages are in it whichever stream
        // zelasm uses. The parent's descriptor is closed after the spawn, and the log is read back
        // only once the child has ended.
        io.out = io.err = out;
        pid_t pid = 0;
        const int rc = zel::spawn_child(argv.data(), io, &pid);
        ::close(out);
        EXPECT_EQ(rc, 0);
        // There is no child to wait for when the spawn failed. The status of -1 then leads to the
        // same exception as a failing zelasm.
        const int status = rc == 0 ? zel::wait_child(pid) : -1;
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        // An exception and not an ASSERT macro, because those return without a value and this
        // function returns an Object. Without it the caller would go on to parse an absent or
        // outdated object.
        if (status != 0) throw std::runtime_error("zelasm failed: " + text.str());
        std::ifstream o(obj, std::ios::binary);
        return read_object(std::vector<uint8_t>(std::istreambuf_iterator<char>(o), {}));
    }

    // Source of the sections, one area each; rows are labelled L<n>.
    static std::string source(const Assembly &a, bool as_texts) {
        // With as_texts false this is the source of the first assembly, made from every statement.
        // With as_texts true it holds only the texts that assemble back, packed without gaps, so
        // that row i of an area's kept rows is its i-th instruction.
        std::string s;
        // The labels are numbered through the whole source, not per area, so that no name is
        // defined twice. A skipped row takes no number.
        int label = 0, area = 0;
        for (const Section &sec : a.sections) {
            s += "        AREA code" + std::to_string(area++) + ", CODE\n";
            s += sec.quill ? "        CODE16\n" : "        CODE32\n";
            for (size_t i = 0; i < sec.count; ++i) {
                const Row &row = sec.rows[i];
                if (as_texts && !assembles_again(row)) continue;
                const std::string name = "L" + std::to_string(label++);
                // The row's own label stands in for '@', so targets are relative to the row
                // wherever it lands. Rows can be inserted without recalculating any address.
                const std::string statement = as_texts ? row.text : replace_all(row.statement, "@", name);
                s += name + "  " + statement + "\n";
            }
        }
        return s + "        END\n";
    }
};

// The first half disassembles the assembled statements, the second assembles the resulting texts
// and compares words. The vectors in again connect the two: they are filled in row order while the
// first object is walked and read in the same order from the second.
TEST_F(DisasmRoundTrip, EveryClassInBothByteOrders) {
    for (const Assembly &a : assemblies) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(a.name) + (big ? ", big-endian" : ", little-endian"));
            Object o = assemble(source(a, false), a.options, big);
            // Checked before the bytes are decoded, since every load below uses big and would
            // otherwise report a wrong text for each row.
            ASSERT_EQ(o.big, big);
            ASSERT_EQ(o.areas.size(), a.sections.size());
            // Words of the rows whose texts assemble back, per area.
            std::vector<std::vector<uint32_t>> again(a.sections.size());
            for (size_t s = 0; s < a.sections.size(); ++s) {
                const Section &sec = a.sections[s];
                const std::vector<uint8_t> &b = o.areas[s].bytes;
                // The offset in the area is also the address given to the disassembler, so each
                // area is treated as if it began at address 0. expected_text() gets the same
                // value, which keeps the addresses in both texts equal.
                uint32_t at = 0;
                for (size_t i = 0; i < sec.count; ++i) {
                    const Row &row = sec.rows[i];
                    // Stops the test before a read past the contents, for instance when an earlier
                    // row was taken as longer than it is.
                    ASSERT_LE(at + (sec.quill ? 2 : 4), b.size()) << row.statement;
                    char text[DISASM_BUFFER_SIZE];
                    int size;
                    uint32_t word;
                    if (sec.quill) {
                        const uint16_t h = zel::load_u16(&b[at], big);
                        const uint16_t next = at + 4 <= b.size() ? zel::load_u16(&b[at + 2], big) : 0;
                        size = Disasm_Quill(h, next, at, text, nullptr, nullptr);
                        // For a pair the first halfword goes into the upper bits, the reverse of
                        // the order in Example::word. Pairs do not reach the comparison below,
                        // which reads single halfwords: the rows that give four bytes have '@' in
                        // their texts and are not kept.
                        word = size == 4 ? uint32_t(h) << 16 | next : h;
                    } else {
                        word = chunk_load_word(&b[at], big);
                        size = Disasm_Zel(word, at, text, nullptr, nullptr, 1);
                    }
                    EXPECT_EQ(text, expected_text(row.text, at)) << row.statement;
                    if (assembles_again(row)) again[s].push_back(word);
                    // The step is the size the disassembler reported, not one stored in the row. A
                    // wrong size therefore also shifts the rows that follow and shows in the
                    // length check after the loop.
                    at += uint32_t(size);
                }
                // The contents are filled up to a whole word, so an area of 146 bytes of halfwords
                // is expected to be 148 long. The check catches rows that were not reached as well
                // as sizes that were too large.
                EXPECT_EQ((at + 3) & ~3u, b.size()) << "area " << s << " is longer than its rows";
            }
            // The texts as statements give the same words.
            Object back = assemble(source(a, true), a.options, big);
            ASSERT_EQ(back.areas.size(), a.sections.size());
            for (size_t s = 0; s < a.sections.size(); ++s) {
                const std::vector<uint8_t> &b = back.areas[s].bytes;
                const size_t step = a.sections[s].quill ? 2 : 4;
                // At least, not exactly, because an odd number of halfwords leaves two bytes of
                // filling at the end.
                ASSERT_GE(b.size(), again[s].size() * step);
                for (size_t i = 0; i < again[s].size(); ++i) {
                    const uint32_t word =
                        step == 2 ? zel::load_u16(&b[i * step], big) : chunk_load_word(&b[i * step], big);
                    EXPECT_EQ(word, again[s][i]) << "row " << i << " of the texts of area " << s;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fixed words with their exact texts.

struct Example {
    // One instruction with its position and the exact result. The callback tests use it as well;
    // where they state their own expected text, text and size here go unread.
    bool quill;
    uint32_t word;  // Quill: the halfword, and the next one in bits 31-16
    uint32_t address;
    // Only Disasm_Zel takes it. With 0 a branch target is cut to 26 bits: the branch at 0xFC000000
    // goes to 0xFC000008, which prints as 0x8, while with 1 the full address is printed.
    int mode32;
    const char *text;
    int size;
};

std::string disassemble(const Example &e, DisasmSymbolCallback callback = nullptr, void *argument = nullptr,
                        int *size = nullptr) {
    char text[DISASM_BUFFER_SIZE];
    // Splits a Quill word into the instruction in the low half and its successor in the high half.
    // 0xF802F000 is thus the halfword 0xF000 followed by 0xF802.
    const int n = e.quill ? Disasm_Quill(uint16_t(e.word), uint16_t(e.word >> 16), e.address, text, argument, callback)
                          : Disasm_Zel(e.word, e.address, text, argument, callback, e.mode32);
    if (size) *size = n;
    return text;
}

TEST(Disasm, TextsOfFixedWords) {
    // Some of the addresses worked out: 0xEAFFFFFD at 0 has an offset of -3 words, and 0 + 8 - 12
    // wraps to 0xfffffffc. The Quill load 0x4802 at 0x8002 starts from 0x8006 rounded down to a
    // word, 0x8004, and adds 8 to reach 0x800c. The pair 0xF7FF, 0xE800 at 0x8000 has an offset of
    // -0x1000 from 0x8004, giving 0x7004. In register lists three neighbours make a range and two
    // are listed singly, so the mask 0x37 prints {r0-r2,r4,r5}.
    const Example examples[] = {
        {false, 0xE1A00000, 0, 1, "NOP      ", 4},
        {false, 0xE1A00001, 0, 1, "MOV      r0,r1", 4},
        {false, 0xE150F001, 0, 1, "CMPP     r0,r1", 4},
        {false, 0xE1113002, 0, 1, "TST      r1,r2 ; ? Rd = 0x3", 4},
        {false, 0xEA000000, 0xFC000000, 0, "B        0x8", 4},
        {false, 0xEA000000, 0xFC000000, 1, "B        0xfc000008", 4},
        {false, 0xEAFFFFFE, 0, 1, "B        0x0", 4},
        {false, 0xEAFFFFFD, 0, 1, "B        0xfffffffc", 4},  // target arithmetic wraps at 32 bits
        {false, 0xE59F0008, 0x8000, 1, "LDR      r0,0x8010", 4},
        {false, 0xE8900037, 0, 1, "LDMIA    r0,{r0-r2,r4,r5}", 4},
        {false, 0xE8BD8003, 0, 1, "LDMIA    r13!,{r0,r1,pc}", 4},
        {false, 0xE8800000, 0, 1, "STMIA    r0,{}", 4},
        {false, 0xE8807FFF, 0, 1, "STMIA    r0,{r0-r14}", 4},
        {false, 0xE3A00009, 0, 1, "MOV      r0,#9", 4},
        {false, 0xE3A0000A, 0, 1, "MOV      r0,#0xa", 4},
        {false, 0x014103E2, 0, 1, "SMLALTTEQ r0,r1,r2,r3", 4},  // nine characters and one blank
        {false, 0xE6100010, 0, 1, "Undefined Instruction", 4},
        {true, 0x1CC0, 0, 1, "ADD      r0,#3", 2},
        {true, 0x2000F000, 0, 1, "???      ", 2},
        {true, 0xF802F000, 0x8000, 1, "BL       0x8008", 4},
        {true, 0xE800F7FF, 0x8000, 1, "BLX      0x7004", 4},
        {true, 0x4400, 0, 1, "Undefined ", 2},
        {true, 0x4802, 0x8002, 1, "LDR      r0,0x800c", 2},
        {true, 0xA002, 0x8000, 1, "ADR      r0,0x800c", 2},
        {true, 0xB5FF, 0, 1, "PUSH     {r0-r7,r14}", 2},
        {true, 0xDE00, 0x8000, 1, "B        0x8004", 2},
    };
    for (const Example &e : examples) {
        int size = 0;
        EXPECT_EQ(disassemble(e, nullptr, nullptr, &size), e.text) << std::hex << e.word;
        EXPECT_EQ(size, e.size) << std::hex << e.word;
    }
}

// ---------------------------------------------------------------------------
// The symbol callback.

struct Call {
    // As the cases below show: 0 is a branch, 1 and 2 are a load and a store relative to pc, 3 and
    // 4 a load and a store relative to another base register, 5 and 6 an ADD and a SUB on pc, and
    // 7 is SWI.
    int kind;
    // The signed offset in bytes, or the number of a SWI. For a SUB on pc it is the positive
    // immediate, since kind 6 already tells the direction.
    int32_t value;
    // For kinds 0 to 2 second is the target address, and for 3 and 4 the number of the base
    // register. For an ADD or SUB on pc it is the value of pc, 0x8008 at 0x8000, but for the Quill
    // ADR it is the target. third is the access size where one is given, such as 4 for LDR and 1
    // for STRB, and otherwise 0.
    uint32_t second, third;
    bool operator==(const Call &) const = default;
};

struct Recorder {
    std::vector<Call> calls;
    // Null makes the callback a pure observer, with the text left as it would be without one.
    const char *name = nullptr;  // written for every call when set
};

char *record_call(int kind, int32_t value, uint32_t second, uint32_t third, void *argument, char *position) {
    auto *r = static_cast<Recorder *>(argument);
    r->calls.push_back({kind, value, second, third});
    // Returning the position unchanged tells the disassembler that nothing was written, so it
    // prints the number itself.
    if (!r->name) return position;
    const size_t n = std::strlen(r->name);
    // The terminating null is copied too, but the returned position points at it, so that the text
    // that follows overwrites it.
    std::memcpy(position, r->name, n + 1);
    return position + n;
}

TEST(Disasm, CallbackKindsAndValues) {
    struct Case {
        Example e;
        std::vector<Call> calls;
    };
    // The values can be followed by hand. 0xEA000002 has an offset of 2 words, so value is 8 and
    // the target 0x8000 + 8 + 8 = 0x8010. In 0xFB000000 the halfword bit alone adds 2, which gives
    // 0x800a. The Quill branch 0xE7FE has -2 halfwords, so value is -4 and the target 0x8000 + 4 -
    // 4 = 0x8000. An empty list means that the callback must not be called at all.
    const Case cases[] = {
        {{false, 0xEA000002, 0x8000, 1, "B        0x8010", 4}, {{0, 8, 0x8010, 0}}},
        {{false, 0xEBFFFFFE, 0x8000, 1, "BL       0x8000", 4}, {{0, -8, 0x8000, 0}}},
        {{false, 0xFB000000, 0x8000, 1, "BLX      0x800a", 4}, {{0, 2, 0x800A, 0}}},
        {{false, 0xE59F0008, 0x8000, 1, "LDR      r0,0x8010", 4}, {{1, 8, 0x8010, 4}}},
        {{false, 0xE54F0004, 0x8000, 1, "STRB     r0,0x8004", 4}, {{2, -4, 0x8004, 1}}},
        {{false, 0xE5110004, 0x8000, 1, "LDR      r0,[r1,#-4]", 4}, {{3, -4, 1, 4}}},
        {{false, 0xE5C20008, 0x8000, 1, "STRB     r0,[r2,#8]", 4}, {{4, 8, 2, 1}}},
        {{false, 0xED9F0502, 0x8000, 1, "LDC      p5,c0,0x8010", 4}, {{1, 8, 0x8010, 0}}},
        {{false, 0xED910102, 0x8000, 1, "LDFS     f0,[r1,#8]", 4}, {{3, 8, 1, 0}}},
        {{false, 0xE28F0010, 0x8000, 1, "ADD      r0,pc,#0x10 ; #0x8018", 4}, {{5, 16, 0x8008, 0}}},
        {{false, 0xE24F0008, 0x8000, 1, "SUB      r0,pc,#8 ; #0x8000", 4}, {{6, 8, 0x8008, 0}}},
        {{false, 0xEF123456, 0x8000, 1, "SWI      0x123456", 4}, {{7, 0x123456, 0, 0}}},
        {{false, 0xE4910004, 0x8000, 1, "LDR      r0,[r1],#4", 4}, {}},  // post-indexed
        {{false, 0xE7910002, 0x8000, 1, "LDR      r0,[r1,r2]", 4}, {}},  // register offset
        {{false, 0xE28F1010, 0x8000, 1, "ADD      r1,pc,#0x10 ; #0x8018", 4}, {{5, 16, 0x8008, 0}}},
        {{false, 0xE2810010, 0x8000, 1, "ADD      r0,r1,#0x10", 4}, {}},
        {{true, 0xE7FE, 0x8000, 1, "B        0x8000", 2}, {{0, -4, 0x8000, 0}}},
        {{true, 0xD001, 0x8000, 1, "BEQ      0x8006", 2}, {{0, 2, 0x8006, 0}}},
        {{true, 0xF802F000, 0x8000, 1, "BL       0x8008", 4}, {{0, 4, 0x8008, 0}}},
        {{true, 0x4802, 0x8002, 1, "LDR      r0,0x800c", 2}, {{1, 8, 0x800C, 0}}},
        {{true, 0x9802, 0x8000, 1, "LDR      r0,[r13,#8]", 2}, {{3, 8, 13, 4}}},
        {{true, 0x9102, 0x8000, 1, "STR      r1,[r13,#8]", 2}, {{4, 8, 13, 4}}},
        {{true, 0xA002, 0x8002, 1, "ADR      r0,0x800c", 2}, {{5, 8, 0x800C, 0}}},
        {{true, 0xDF0A, 0x8000, 1, "SWI      0xa", 2}, {{7, 10, 0, 0}}},
    };
    for (const Case &c : cases) {
        // A new recorder for each case, since the calls are compared as a whole list and must not
        // include those of the case before.
        Recorder r;
        EXPECT_EQ(disassemble(c.e, record_call, &r), c.e.text) << std::hex << c.e.word;
        EXPECT_EQ(r.calls, c.calls) << std::hex << c.e.word;
    }
}

TEST(Disasm, CallbackTextReplacesTheNumber) {
    // The name takes the place of the whole operand, not just of the digits: [r1,#4] becomes main
    // with its brackets gone. For the ADD on pc the note with the computed address disappears as
    // well.
    const std::pair<Example, const char *> cases[] = {
        {{false, 0xEA000002, 0x8000, 1, "", 4}, "B        main"},
        {{false, 0xE59F0008, 0x8000, 1, "", 4}, "LDR      r0,main"},
        {{false, 0xE5910004, 0x8000, 1, "", 4}, "LDR      r0,main"},
        {{false, 0xE28F0010, 0x8000, 1, "", 4}, "ADD      r0,pc,main"},
        {{false, 0xEF000011, 0x8000, 1, "", 4}, "SWI      main"},
        {{true, 0xA002, 0x8000, 1, "", 2}, "ADR      r0,main"},
        {{true, 0x9802, 0x8000, 1, "", 2}, "LDR      r0,main"},
        {{true, 0xDF0A, 0x8000, 1, "", 2}, "SWI      main"},
    };
    for (const auto &[e, text] : cases) {
        Recorder r;
        r.name = "main";
        EXPECT_EQ(disassemble(e, record_call, &r), text) << std::hex << e.word;
        EXPECT_EQ(r.calls.size(), 1u) << std::hex << e.word;
    }
}

// A callback that writes far more than the text may hold.
char *long_name(int, int32_t, uint32_t, uint32_t, void *, char *position) {
    std::memset(position, 'x', 200);
    position[200] = 0;
    return position + 200;
}

TEST(Disasm, TextStopsAtItsLimit) {
    // Larger than the usual buffer on purpose: the mnemonic field of 9 characters and the
    // callback's 201 bytes come to 210, which fit here even if the callback writes straight into
    // text.
    char text[512];
    Disasm_Zel(0xEA000002, 0x8000, text, nullptr, long_name, 1);
    // Equality shows that the long name is cut at the limit and not dropped, and the next check
    // that the mnemonic field before it is intact.
    EXPECT_EQ(std::strlen(text), size_t(DISASM_TEXT_MAX));
    EXPECT_EQ(std::string(text, 9), "B        ");
}

// ---------------------------------------------------------------------------
// Coprocessor disassemblers and the shared printers.

char *claims_p7(int coprocessor, int cls, uint32_t instruction, uint32_t, char *position, char *comment) {
    // Null declines the instruction, so that another disassembler or the generic form can print
    // it.
    if (coprocessor != 7) return nullptr;
    Disasm_CommentIfNot(uint32_t(cls), 0, "class", comment);
    Disasm_CommentIfNot((instruction >> 5) & 7, 0, "E", comment);
    // The '$' marks where the condition goes: with EQ and class 0 the format gives "OSSEQ.0". The
    // returned end of the text is what tells the caller that the instruction was claimed.
    return Disasm_MnemonicFormat(position, instruction, "OSS$.%d", cls);
}

char *claims_p7_too(int coprocessor, int, uint32_t instruction, uint32_t, char *position, char *) {
    return coprocessor == 7 ? Disasm_Mnemonic(instruction, "NEW", 0, position) : nullptr;
}

// The steps depend on their order: the generic form is checked before the first registration, and
// each later text reflects the list built up so far. Coprocessor 7 is used because no table row or
// fixed word in the other tests has it, so the registrations cannot change their texts.
TEST(Disasm, CoprocessorListNewestFirstOnceEach) {
    char text[DISASM_BUFFER_SIZE];
    Disasm_Zel(0x0E000700, 0, text, nullptr, nullptr, 1);
    EXPECT_STREQ(text, "CDPEQ    p7,0x0,c0,c0,c0,0");
    Disasm_AddCoprocessor(claims_p7);
    Disasm_Zel(0x0E000700, 0, text, nullptr, nullptr, 1);
    EXPECT_STREQ(text, "OSSEQ.0  ");
    // Bits 5 to 7 of this word hold 1 and its class is 0, so only the second check in claims_p7
    // adds a note. The next word is the opposite case, with class 2 and those bits 0.
    Disasm_Zel(0xEE000720, 0, text, nullptr, nullptr, 1);
    EXPECT_STREQ(text, "OSS.0     ; ? E = 0x1");
    Disasm_Zel(0xED900700, 0, text, nullptr, nullptr, 1);
    EXPECT_STREQ(text, "OSS.2     ; ? class = 0x2");
    Disasm_AddCoprocessor(claims_p7_too);
    // If a repeated registration moved the entry to the front, the next text would be "OSS.0"
    // again instead of "NEW".
    Disasm_AddCoprocessor(claims_p7);  // already in the list: stays behind the newer one
    Disasm_Zel(0xEE000700, 0, text, nullptr, nullptr, 1);
    EXPECT_STREQ(text, "NEW      ");
    // The floating-point coprocessor keeps its own numbers.
    Disasm_Zel(0xEE01010E, 0, text, nullptr, nullptr, 1);
    EXPECT_STREQ(text, "ADFS     f0,f1,#0.5");
}

TEST(Disasm, SharedPrinters) {
    char text[DISASM_BUFFER_SIZE];
    Disasm_Begin(text, nullptr, nullptr);
    // A condition field of 1 is NE, so the mnemonic is "STPNE32", padded to nine characters. Each
    // printer returns the end of what it wrote, and that is where the next one continues.
    char *p = Disasm_MnemonicFormat(text, 0x1u << 28, "STP$%d", 32);
    p = Disasm_Register(15, ',', p);
    // The 0 in the second argument selects the minus sign, giving #-0x10.
    p = Disasm_Immediate(0x10, 0, p);
    EXPECT_STREQ(text, "STPNE32  pc,#-0x10");
    Disasm_Begin(text, nullptr, nullptr);
    p = Disasm_Mnemonic(0xC0000000, "MOV", 'S', text);
    EXPECT_STREQ(text, "MOVGTS   ");
    // The returned end lies behind the padding, at the ninth character, where the operands begin,
    // although "MOVGTS" itself has only six.
    EXPECT_EQ(p, text + 9);

    // Must start as an empty string, because the comment functions append to what is there.
    char comment[DISASM_COMMENT_SIZE] = "";
    Disasm_CommentIfNot(15, 15, "Rd", comment);
    EXPECT_STREQ(comment, "");
    // A differing value is reported with the name and the value found, not the expected one. The
    // following note is joined with a comma and a blank.
    Disasm_CommentIfNot(3, 15, "Rd", comment);
    Disasm_AddComment(comment, "field-mask = 0");
    EXPECT_STREQ(comment, "Rd = 0x3, field-mask = 0");
    // With their separators the forty notes would add 350 characters to the 24 already there. The
    // length must stay below the size of the array, which leaves room for the terminating null.
    for (int i = 0; i < 40; ++i) Disasm_AddComment(comment, "note %d", i);
    EXPECT_LT(std::strlen(comment), size_t(DISASM_COMMENT_SIZE));
}

}  // namespace
