// Zel and Quill disassembler: one instruction word, halfword or
// branch-with-link pair becomes assembler text. Branch and load targets are
// named through the caller's symbol callback; coprocessor instructions are
// offered to the registered coprocessor disassemblers first.
//
// Every text is written at the caller's output position and terminated. A
// call writes at most DISASM_TEXT_MAX characters and the terminator, so the
// caller gives at least DISASM_BUFFER_SIZE bytes. The kept callback and the
// coprocessor list are shared state: use the disassembler from one thread.
#ifndef ZEL_DBG_DISASM_H
#define ZEL_DBG_DISASM_H

#include <cstdint>

enum {
    DISASM_TEXT_MAX = 127,
    DISASM_BUFFER_SIZE = DISASM_TEXT_MAX + 1,
    DISASM_COMMENT_SIZE = 128,  // size of the comment text handed to coprocessor disassemblers
    DISASM_MNEMONIC_WIDTH = 9,  // operands start at the tenth character
};

// Kinds of the symbol callback, with their values (value, second, third):
enum DisasmSymbolKind {
    DISASM_BRANCH = 0,     // signed offset, target address, 0
    DISASM_PC_LOAD = 1,    // signed offset, target address, transfer size
    DISASM_PC_STORE = 2,   //   (4 word, 1 byte, 0 coprocessor and Quill)
    DISASM_BASE_LOAD = 3,  // signed offset, base register, transfer size
    DISASM_BASE_STORE = 4,
    DISASM_PC_ADD = 5,  // Zel: immediate, address + 8; Quill ADR: offset, target
    DISASM_PC_SUB = 6,
    DISASM_SWI = 7,  // the number, 0, 0
};

// Writes a name for the value at position and answers the new position;
// answering the position unchanged leaves the number to the disassembler.
typedef char *(*DisasmSymbolCallback)(int kind, int32_t value, uint32_t second, uint32_t third, void *argument,
                                      char *position);

// Classes of a coprocessor instruction.
enum DisasmCoprocessorClass { DISASM_CP_DATA = 0, DISASM_CP_REGISTER = 1, DISASM_CP_TRANSFER = 2 };

// A coprocessor disassembler: the new output position, or null when it does
// not handle the instruction. Notes go into comment (DISASM_COMMENT_SIZE
// bytes) through Disasm_AddComment.
typedef char *(*DisasmCoprocessor)(int coprocessor, int cls, uint32_t instruction, uint32_t address, char *position,
                                   char *comment);

// One Zel instruction at address; answers 4. With mode32 0 branch targets
// keep only their low 26 bits.
int Disasm_Zel(uint32_t instruction, uint32_t address, char *position, void *argument, DisasmSymbolCallback callback,
               int mode32);

// One Quill instruction at address; next is the halfword after it. Answers
// 2, or 4 for a branch-with-link pair.
int Disasm_Quill(uint16_t halfword, uint16_t next, uint32_t address, char *position, void *argument,
                 DisasmSymbolCallback callback);

// Adds a coprocessor disassembler in front of the list unless it is already
// in it. The floating-point coprocessor's is in the list from the start.
void Disasm_AddCoprocessor(DisasmCoprocessor function);

// Takes a coprocessor disassembler out of the list again (a toolbox
// instance drops what its processors registered when it ends).
void Disasm_RemoveCoprocessor(DisasmCoprocessor function);

// The floating-point coprocessor (1 for every class, 2 for LFM and SFM).
char *Disasm_FPCoprocessor(int coprocessor, int cls, uint32_t instruction, uint32_t address, char *position,
                           char *comment);

// The Ossia DSP coprocessor: one of its own instructions at address, in
// the same text rules; answers 4. Undefined words read "Undefined".
int Disasm_Ossia(uint32_t instruction, uint32_t address, char *position);
// The Zel instructions for coprocessors 8 and 9 that drive the Ossia; null
// (with the note "Undefined Ossia") for those it has no form for.
char *Disasm_OssiaCoprocessor(int coprocessor, int cls, uint32_t instruction, uint32_t address, char *position,
                              char *comment);
// The instruction class (0 to 26) of an Ossia word, -1 when undefined.
int Disasm_OssiaRow(uint32_t instruction);
// Whether two 7-bit refill codes name one register.
bool Disasm_SameRegister(uint32_t p, uint32_t q);

// Generic coprocessor forms: data operation, register transfer, load/store.
char *Disasm_CDP(uint32_t instruction, char *position);
char *Disasm_MRC(uint32_t instruction, char *position);
char *Disasm_LDC(uint32_t instruction, uint32_t address, char *position, char *comment);

// Printers shared with the Ossia disassembler. Each writes at position,
// terminates the text and answers the new position; none writes past the
// limit of the current call.

// Appends a note to comment (", " before every note but the first).
void Disasm_AddComment(char *comment, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Notes "name = 0x<value>" when value differs from expected.
void Disasm_CommentIfNot(uint32_t value, uint32_t expected, const char *name, char *comment);
// Name, condition of bits 31-28, the letter (0: none), padding.
char *Disasm_Mnemonic(uint32_t instruction, const char *name, char letter, char *position);
// The part of name before '$', the condition, the part after '$' as a
// printf format of the arguments, padding. Without '$' the formatted name
// comes before the condition.
char *Disasm_MnemonicFormat(char *position, uint32_t instruction, const char *name, ...);
// "r<n>" or "pc", then the following character unless it is 0.
char *Disasm_Register(uint32_t n, char following, char *position);
// '#', '-' unless up, the value (decimal up to 9, else hexadecimal).
char *Disasm_Immediate(uint32_t value, int up, char *position);
// The address operand of a load or store at address: offset in bytes,
// transfer size for the callback, coprocessor transfers with {offset/4}.
char *Disasm_Address(uint32_t instruction, uint32_t address, uint32_t offset, uint32_t size, int coprocessor,
                     char *position);
// Register list of the mask: runs of three or more as first-last.
char *Disasm_RegisterList(uint32_t mask, char *position);

// Starts a call of a disassembler outside this module (the Ossia one): keeps
// the callback and argument and bounds the text at position.
void Disasm_Begin(char *position, void *argument, DisasmSymbolCallback callback);
// Appends " ; ? <comment>" when comment is not empty.
char *Disasm_EndComment(const char *comment, char *position);

#endif
