// Zel instructions: the decoder by bits 27-24, the second operand, the
// coprocessor list and the generic coprocessor forms.
#include <vector>

#include "disasm_internal.h"

namespace {

// Decodes one 32-bit instruction into text, with notes on odd field values after it. Disasm_Zel
// first tries the special encodings that share bit patterns with data processing, then switches on
// bits 27-24. The special decoders return false without moving the output position, so a later
// decoder starts at the same place, though a note they added stays. Coprocessor instructions go
// through a changeable list of handlers before the generic forms. The last step joins the
// collected notes to the text.
const char *const data_names[16] = {"AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC",
                                    "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN"};
const char *const long_multiply_names[4] = {"UMULL", "UMLAL", "SMULL", "SMLAL"};
const char *const saturating_names[4] = {"QADD", "QSUB", "QDADD", "QDSUB"};
const char *const block_suffixes[4] = {"DA", "IA", "DB", "IB"};

enum : uint32_t { ZEL_NOP = 0xE1A00000u };
enum { OP_SUB = 2, OP_ADD = 4, OP_TST = 8, OP_CMN = 11, OP_MOV = 13, OP_MVN = 15 };

// Newest first; the floating-point entry is never removed.
std::vector<DisasmCoprocessor> &coprocessors() {
    static std::vector<DisasmCoprocessor> list{Disasm_FPCoprocessor};
    return list;
}

// These four cut fields by position, not by role: in the multiplies bits 19-16 hold the
// destination, so rn() is printed first there.
uint32_t rd(uint32_t w) { return disasm_bits(w, 15, 12); }
uint32_t rn(uint32_t w) { return disasm_bits(w, 19, 16); }
uint32_t rs(uint32_t w) { return disasm_bits(w, 11, 8); }
uint32_t rm(uint32_t w) { return disasm_bits(w, 3, 0); }

char *registers(char *p, uint32_t a, uint32_t b) { return Disasm_Register(b, 0, Disasm_Register(a, ',', p)); }
char *registers(char *p, uint32_t a, uint32_t b, uint32_t c) {
    return Disasm_Register(c, 0, disasm_char(registers(p, a, b), ','));
}
char *registers(char *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Disasm_Register(d, 0, disasm_char(registers(p, a, b, c), ','));
}

char half_letter(uint32_t w, int bit) { return disasm_bit(w, bit) ? 'T' : 'B'; }

// The second operand of data processing and MSR.
char *operand2(uint32_t w, uint32_t address, char *p) {
    if (!disasm_bit(w, 25)) return disasm_shifted_register(w, p);
    const uint32_t rotate = 2 * disasm_bits(w, 11, 8);
    const uint32_t value = disasm_bits(w, 7, 0);
    // Rotation 0 is handled apart because a shift by 32 is undefined in C++. A value of 0xFF with
    // field 15 rotates by 30 and gives 0x3fc.
    const uint32_t imm = rotate ? (value >> rotate) | (value << (32 - rotate)) : value;
    const uint32_t opcode = disasm_bits(w, 24, 21);
    // Adding to or subtracting from pc forms an address. MSR also comes through here, but its bits
    // 24-21 are 9 or 11, so it can't be taken for ADD or SUB.
    const bool pc_relative = (opcode == OP_ADD || opcode == OP_SUB) && rn(w) == 15;
    if (pc_relative) {
        const uint32_t pc8 = address + 8;
        char *r = disasm_symbol(opcode == OP_ADD ? DISASM_PC_ADD : DISASM_PC_SUB, static_cast<int32_t>(imm), pc8, 0, p);
        if (r != p) return r;
        p = Disasm_Immediate(imm, 1, p);
        p = disasm_text(p, " ; #");
        // Without a symbol the immediate stays and the resulting address follows as a note: ADD
        // with 0x10 at 0x8000 prints #0x10 ; #0x8018.
        return disasm_hex(p, opcode == OP_ADD ? pc8 + imm : pc8 - imm);
    }
    return Disasm_Immediate(imm, 1, p);
}

// Bits 27-24 = 0, bits 7-4 = 1001. False when the tests go on.
bool multiply(uint32_t w, char *&p, char *comment) {
    const char s = disasm_bit(w, 20) ? 'S' : 0;
    switch (disasm_bits(w, 23, 22)) {
    case 0: {
        const bool accumulate = disasm_bit(w, 21);
        p = Disasm_Mnemonic(w, accumulate ? "MLA" : "MUL", s, p);
        p = registers(p, rn(w), rm(w), rs(w));
        // For the accumulating form bits 15-12 name the register that is added.
        if (accumulate) p = Disasm_Register(rd(w), 0, disasm_char(p, ','));
        return true;
    }
    case 1:
        Disasm_AddComment(comment, "Bad arithmetic extension op = %ld", static_cast<long>(disasm_bits(w, 23, 20)));
        return false;
    default:
        // Bit 23 is set here, so bits 22-21 run from 0 to 3 and cover the table.
        p = Disasm_Mnemonic(w, long_multiply_names[disasm_bits(w, 22, 21)], s, p);
        p = registers(p, rd(w), rn(w), rm(w), rs(w));
        return true;
    }
}

// Bits 27-26 = 0, bits 24-23 = 10, L = 0: BX, CLZ, the saturating and
// halfword multiplies, MRS and MSR. False when the tests go on.
bool control(uint32_t w, uint32_t address, char *&p, char *comment) {
    const bool immediate = disasm_bit(w, 25);
    const uint32_t op = disasm_bits(w, 22, 21);
    const uint32_t low = disasm_bits(w, 7, 4);
    // Bits 19-8 must all be ones; 0xE12FFF1E passes with low 1 and is BX r14.
    if (!immediate && (low == 1 || low == 3) && disasm_bits(w, 19, 8) == 0xFFF && op == 1) {
        p = disasm_mnemonic(p, w, low == 1 ? "BX" : "BLX", "");
        p = Disasm_Register(rm(w), 0, p);
        return true;
    }
    if (disasm_bits(w, 27, 20) == 0x16 && low == 1) {
        p = disasm_mnemonic(p, w, "CLZ", "");
        p = registers(p, rd(w), rm(w));
        return true;
    }
    // The saturating and halfword multiplies have no immediate form: with I
    // set these bit patterns are MSR immediates.
    if (!immediate && disasm_bits(w, 11, 4) == 0x05) {
        p = disasm_mnemonic(p, w, saturating_names[op], "");
        p = op < 2 ? registers(p, rd(w), rn(w), rm(w)) : registers(p, rd(w), rm(w), rn(w));
        return true;
    }
    if (!immediate && disasm_bit(w, 7) && !disasm_bit(w, 4)) {
        // The first letter comes from bit 5 and the second from bit 6. In the SMULW and SMLAW
        // group bit 5 picks the operation instead, so those take y alone.
        const char xy[3] = {half_letter(w, 5), half_letter(w, 6), 0};
        const char y[2] = {half_letter(w, 6), 0};
        switch (op) {
        case 0:
            p = Disasm_MnemonicFormat(p, w, "SMLA%s", xy);
            p = registers(p, rn(w), rm(w), rs(w), rd(w));
            break;
        case 1:
            if (disasm_bit(w, 5)) {
                p = Disasm_MnemonicFormat(p, w, "SMULW%s", y);
                p = registers(p, rn(w), rm(w), rs(w));
            } else {
                p = Disasm_MnemonicFormat(p, w, "SMLAW%s", y);
                p = registers(p, rn(w), rm(w), rs(w), rd(w));
            }
            break;
        case 2:
            p = Disasm_MnemonicFormat(p, w, "SMLAL%s", xy);
            p = registers(p, rd(w), rn(w), rm(w), rs(w));
            break;
        default:
            p = Disasm_MnemonicFormat(p, w, "SMUL%s", xy);
            p = registers(p, rn(w), rm(w), rs(w));
            break;
        }
        return true;
    }
    const char *psr = disasm_bit(w, 22) ? "SPSR" : "CPSR";
    if (!immediate && !disasm_bit(w, 21)) {
        p = disasm_mnemonic(p, w, "MRS", "");
        p = Disasm_Register(rd(w), ',', p);
        p = disasm_text(p, psr);
        // Fields that the syntax can't show are reported as notes when they differ from the
        // expected value.
        Disasm_CommentIfNot(disasm_bits(w, 11, 0), 0, "0-11", comment);
        Disasm_CommentIfNot(rn(w), 15, "Rn", comment);
        return true;
    }
    if (disasm_bit(w, 21)) {
        p = disasm_mnemonic(p, w, "MSR", "");
        p = disasm_text(p, psr);
        p = disasm_char(p, '_');
        static const char fields[] = "cxsf";
        // Bits 16 to 19 select the c, x, s and f fields in that order; a mask of 9 prints _cf.
        for (int i = 0; i < 4; ++i)
            if (disasm_bit(w, 16 + i)) p = disasm_char(p, fields[i]);
        p = operand2(w, address, disasm_char(p, ','));
        if (disasm_bits(w, 19, 16) == 0) Disasm_AddComment(comment, "field-mask = 0");
        Disasm_CommentIfNot(rd(w), 15, "Rd", comment);
        if (!immediate) Disasm_CommentIfNot(disasm_bits(w, 11, 4), 0, "4-11", comment);
        return true;
    }
    // Reached only with an immediate and bit 21 clear. The instruction is then decoded as data
    // processing with this note behind it.
    Disasm_AddComment(comment, "Bad control extension op");
    return false;
}

// Bits 27-25 = 0 with bits 7 and 4 set: SWP and the halfword and
// signed-byte transfers. False when the tests go on.
bool extension_transfer(uint32_t w, char *&p, char *comment) {
    const bool load = disasm_bit(w, 20), pre = disasm_bit(w, 24);
    const uint32_t sh = disasm_bits(w, 6, 5);
    // SWP has to be tested first, as its bits 6-5 are 0 and the check after it would reject them.
    if (disasm_bits(w, 24, 23) == 2 && disasm_bits(w, 21, 20) == 0 && disasm_bits(w, 11, 4) == 0x09) {
        p = Disasm_Mnemonic(w, "SWP", disasm_bit(w, 22) ? 'B' : 0, p);
        p = registers(p, rd(w), rm(w));
        p = disasm_text(p, ",[");
        p = disasm_char(Disasm_Register(rn(w), 0, p), ']');
        return true;
    }
    // Loads accept the three nonzero types, stores only type 1, the unsigned halfword.
    if (!((load && sh != 0) || (!load && sh == 1))) {
        Disasm_AddComment(comment, "Bad load/store extension op");
        return false;
    }
    const char *suffix = !disasm_bit(w, 6) ? "H" : disasm_bit(w, 5) ? "SH" : "SB";
    p = disasm_mnemonic(p, w, load ? "LDR" : "STR", suffix);
    p = Disasm_Register(rd(w), ',', p);
    p = disasm_char(p, '[');
    p = Disasm_Register(rn(w), pre ? ',' : ']', p);
    if (!pre) p = disasm_char(p, ',');
    const bool up = disasm_bit(w, 23);
    if (disasm_bit(w, 22)) {
        // The 8-bit offset is split around bits 7-4: 1 in bits 11-8 and 4 in bits 3-0 make 0x14.
        p = Disasm_Immediate(disasm_bits(w, 11, 8) << 4 | disasm_bits(w, 3, 0), up, p);
    } else {
        if (!up) p = disasm_char(p, '-');
        p = Disasm_Register(rm(w), 0, p);
    }
    if (pre) {
        p = disasm_char(p, ']');
        if (disasm_bit(w, 21)) p = disasm_char(p, '!');
    } else if (disasm_bit(w, 21)) {
        // Post-indexed text has no place for '!', so a set W bit is reported as a note.
        Disasm_AddComment(comment, "Post-indexed, W=1");
    }
    return true;
}

char *data_processing(uint32_t w, uint32_t address, char *p, char *comment) {
    const uint32_t opcode = disasm_bits(w, 24, 21);
    const bool compare = opcode >= OP_TST && opcode <= OP_CMN;
    const char *letter = "";
    // A comparison gets no S, since setting the flags is all it does; with Rd = 15 it is shown
    // with P.
    if (disasm_bit(w, 20)) letter = !compare ? "S" : rd(w) == 15 ? "P" : "";
    p = disasm_mnemonic(p, w, data_names[opcode], letter);
    if (compare) {
        // Comparisons have no destination. Either 0 or 15 is accepted in the field, and other
        // values are noted.
        if (rd(w) != 15) Disasm_CommentIfNot(rd(w), 0, "Rd", comment);
    } else {
        p = Disasm_Register(rd(w), ',', p);
    }
    // MOV and MVN take no first operand, so Rn is left out of the text and noted when it isn't 0.
    if (opcode == OP_MOV || opcode == OP_MVN) Disasm_CommentIfNot(rn(w), 0, "Rn", comment);
    else p = Disasm_Register(rn(w), ',', p);
    return operand2(w, address, p);
}

char *single_transfer(uint32_t w, uint32_t address, char *p) {
    // A register offset can't be shifted by another register, so bit 4 together with bit 25 isn't
    // a transfer.
    if (disasm_bit(w, 25) && disasm_bit(w, 4)) return disasm_text(p, "Undefined Instruction");
    const bool byte = disasm_bit(w, 22);
    // With post-indexing, W selects the T form. Disasm_Address prints '!' only for pre-indexing,
    // so this suffix is the only trace of the bit.
    const bool translate = !disasm_bit(w, 24) && disasm_bit(w, 21);
    p = disasm_mnemonic(p, w, disasm_bit(w, 20) ? "LDR" : "STR",
                        byte        ? (translate ? "BT" : "B")
                        : translate ? "T"
                                    : "");
    p = Disasm_Register(rd(w), ',', p);
    return Disasm_Address(w, address, disasm_bits(w, 11, 0), byte ? 1 : 4, 0, p);
}

char *block_transfer(uint32_t w, char *p) {
    // Bit 24 gives before or after and bit 23 up or down; together they index the suffixes, 1
    // being IA.
    p = disasm_mnemonic(p, w, disasm_bit(w, 20) ? "LDM" : "STM", block_suffixes[disasm_bits(w, 24, 23)]);
    p = Disasm_Register(rn(w), disasm_bit(w, 21) ? '!' : 0, p);
    p = Disasm_RegisterList(disasm_bits(w, 15, 0), disasm_char(p, ','));
    return disasm_bit(w, 22) ? disasm_char(p, '^') : p;
}

char *branch(uint32_t w, uint32_t address, char *p, int mode32) {
    const bool exchange = (w & 0xFE000000u) == 0xFA000000u;
    // The top four bits are 15 in this form and carry no condition, so the mnemonic is written
    // without one.
    if (exchange) p = disasm_pad(p, disasm_text(p, "BLX"));
    else p = disasm_mnemonic(p, w, disasm_bit(w, 24) ? "BL" : "B", "");
    // Shifting left drops the top byte and the signed shift back by 6 leaves the field times 4
    // with its sign. For 0xEAFFFFFE this is -8, so with the + 8 below the branch goes to itself.
    int32_t offset = static_cast<int32_t>(w << 8) >> 6;
    // BLX to Quill code keeps the halfword of its target in bit 24.
    if (exchange && disasm_bit(w, 24)) offset += 2;
    uint32_t target = address + 8 + static_cast<uint32_t>(offset);
    // Outside 32-bit mode addresses have 26 bits, so the target wraps within 64 MB.
    if (!mode32) target &= 0x03FFFFFFu;
    char *r = disasm_symbol(DISASM_BRANCH, offset, target, 0, p);
    return r != p ? r : disasm_hex(p, target);
}

// Handlers are asked in list order and the first non-null result is final. A null result means the
// handler declines.
char *coprocessor(uint32_t w, uint32_t address, int cls, char *p, char *comment) {
    const int number = static_cast<int>(disasm_bits(w, 11, 8));
    for (DisasmCoprocessor f : coprocessors())
        if (char *r = f(number, cls, w, address, p, comment)) return r;
    *p = 0;
    switch (cls) {
    case DISASM_CP_DATA: return Disasm_CDP(w, p);
    case DISASM_CP_REGISTER: return Disasm_MRC(w, p);
    default: return Disasm_LDC(w, address, p, comment);
    }
}

char *software_interrupt(uint32_t w, char *p) {
    p = disasm_mnemonic(p, w, "SWI", "");
    const uint32_t number = disasm_bits(w, 23, 0);
    char *r = disasm_symbol(DISASM_SWI, static_cast<int32_t>(number), 0, 0, p);
    return r != p ? r : disasm_hex(p, number);
}

char *coprocessor_number(uint32_t w, char *p) {
    p = disasm_char(p, 'p');
    p = disasm_decimal(p, disasm_bits(w, 11, 8));
    return disasm_char(p, ',');
}

char *coprocessor_register(uint32_t n, char *p, char following) {
    p = disasm_decimal(disasm_char(p, 'c'), n);
    return following ? disasm_char(p, following) : p;
}

}  // namespace

void Disasm_AddCoprocessor(DisasmCoprocessor function) {
    auto &list = coprocessors();
    // Adding a function twice leaves it where it was; it doesn't move to the front.
    for (DisasmCoprocessor f : list)
        if (f == function) return;
    // The newest handler is asked first, so it can take over encodings that an earlier one also
    // accepts, those of the floating-point entry included.
    list.insert(list.begin(), function);
}

void Disasm_RemoveCoprocessor(DisasmCoprocessor function) {
    // Keeps the built-in handler in the list whatever the caller passes.
    if (function == Disasm_FPCoprocessor) return;
    auto &list = coprocessors();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == function) {
            // erase invalidates the iterator, so the loop must end here. One removal is enough
            // because duplicates are never added.
            list.erase(it);
            return;
        }
}

char *Disasm_CDP(uint32_t w, char *p) {
    p = disasm_mnemonic(p, w, "CDP", "");
    p = coprocessor_number(w, p);
    // CDP has a four-bit operation field; in MRC and MCR bit 20 gives the direction, which leaves
    // three bits.
    p = disasm_char(disasm_hex(p, disasm_bits(w, 23, 20)), ',');
    p = coprocessor_register(disasm_bits(w, 15, 12), p, ',');
    p = coprocessor_register(disasm_bits(w, 19, 16), p, ',');
    p = coprocessor_register(disasm_bits(w, 3, 0), p, ',');
    return disasm_decimal(p, disasm_bits(w, 7, 5));
}

char *Disasm_MRC(uint32_t w, char *p) {
    p = disasm_mnemonic(p, w, disasm_bit(w, 20) ? "MRC" : "MCR", "");
    p = coprocessor_number(w, p);
    p = disasm_char(disasm_hex(p, disasm_bits(w, 23, 21)), ',');
    p = Disasm_Register(rd(w), ',', p);
    p = coprocessor_register(disasm_bits(w, 19, 16), p, ',');
    p = coprocessor_register(disasm_bits(w, 3, 0), p, ',');
    return disasm_decimal(p, disasm_bits(w, 7, 5));
}

char *Disasm_LDC(uint32_t w, uint32_t address, char *p, char *comment) {
    p = Disasm_Mnemonic(w, disasm_bit(w, 20) ? "LDC" : "STC", disasm_bit(w, 22) ? 'L' : 0, p);
    p = coprocessor_number(w, p);
    p = coprocessor_register(disasm_bits(w, 15, 12), p, ',');
    // The field counts words. Size 0 goes to the callback, and the 1 marks a coprocessor transfer,
    // so bit 25 isn't read as a register offset.
    p = Disasm_Address(w, address, disasm_bits(w, 7, 0) * 4, 0, 1, p);
    // With P, U and W all clear none of the address forms fits, so the text shows a post-indexed
    // offset with this note.
    if (!disasm_bit(w, 24) && !disasm_bit(w, 23) && !disasm_bit(w, 21))
        Disasm_AddComment(comment, "Postindexed, Down, no WB");
    return p;
}

int Disasm_Zel(uint32_t w, uint32_t address, char *position, void *argument, DisasmSymbolCallback callback,
               int mode32) {
    Disasm_Begin(position, argument, callback);
    char comment[DISASM_COMMENT_SIZE] = "";
    char *p = position;
    const uint32_t group = disasm_bits(w, 27, 24);
    // Short-circuiting makes this a chain: a decoder runs only if its bit test holds and those
    // before it failed. The control test leaves out register forms with bits 7 and 4 both set,
    // which belong to extension_transfer.
    const bool done =
        (group == 0 && disasm_bits(w, 7, 4) == 9 && multiply(w, p, comment)) ||
        (disasm_bits(w, 27, 26) == 0 && disasm_bits(w, 24, 23) == 2 && !disasm_bit(w, 20) &&
         !(!disasm_bit(w, 25) && disasm_bit(w, 7) && disasm_bit(w, 4)) && control(w, address, p, comment)) ||
        (disasm_bits(w, 27, 25) == 0 && disasm_bit(w, 7) && disasm_bit(w, 4) &&
         (disasm_bit(w, 24) || disasm_bits(w, 6, 5) != 0) && extension_transfer(w, p, comment));
    if (!done) {
        // This word would otherwise print as MOV r0,r0.
        if (w == ZEL_NOP) {
            p = disasm_pad(p, disasm_text(p, "NOP"));
        } else {
            switch (group) {
            case 0:
            case 1:
            case 2:
            case 3: p = data_processing(w, address, p, comment); break;
            case 4:
            case 5:
            case 6:
            case 7: p = single_transfer(w, address, p); break;
            case 8:
            case 9: p = block_transfer(w, p); break;
            case 10:
            case 11: p = branch(w, address, p, mode32); break;
            case 12:
            case 13: p = coprocessor(w, address, DISASM_CP_TRANSFER, p, comment); break;
            case 14:
                p = coprocessor(w, address, disasm_bit(w, 4) ? DISASM_CP_REGISTER : DISASM_CP_DATA, p, comment);
                break;
            default: p = software_interrupt(w, p); break;
            }
        }
    }
    // Must be last, because notes may be added up to the end of the operands.
    Disasm_EndComment(comment, p);
    return 4;
}
