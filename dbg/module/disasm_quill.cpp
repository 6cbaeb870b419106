// Quill instructions, by bits 15-11 of the halfword; a branch with link
// takes the next halfword too.
#include "disasm_internal.h"

namespace {

// Turns one 16-bit instruction, or a two-halfword branch with link, into text and returns the
// bytes consumed. Disasm_Quill sets up the shared output state, cuts out the common fields and
// switches on the top five bits; the helpers decode the groups that need further tests. Calls are
// nested so that the mnemonic is written first and the operands follow from the inside out.
// Addresses go to the symbol callback first and are printed as numbers only if it adds nothing.
const char *const shift_names[3] = {"LSL", "LSR", "ASR"};
const char *const immediate_names[4] = {"MOV", "CMP", "ADD", "SUB"};
const char *const alu_names[16] = {"AND", "EOR", "LSL", "LSR", "ASR", "ADC", "SBC", "ROR",
                                   "TST", "NEG", "CMP", "CMN", "ORR", "MUL", "BIC", "MVN"};
const char *const high_names[3] = {"ADD", "CMP", "MOV"};
const char *const register_offset_names[8] = {"STR", "STRH", "STRB", "LDSB", "LDR", "LDRH", "LDRB", "LDSH"};
const char *const immediate_offset_names[6] = {"STR", "LDR", "STRB", "LDRB", "STRH", "LDRH"};
// Multiplies the five-bit offset field by the access size; the index is the same as in
// immediate_offset_names, so both tables must keep one order.
const uint32_t immediate_offset_scale[6] = {4, 4, 1, 1, 2, 2};

enum : uint32_t { CONDITION_SWI = 15 };

// A plain mnemonic (no condition) and its padding.
char *mnemonic(char *p, const char *name) { return disasm_pad(p, disasm_text(p, name)); }

char *reg(uint32_t n, char following, char *p) { return Disasm_Register(n, following, p); }

// The callback's text of a target, else its address.
char *target(int kind, int32_t offset, uint32_t address, char *p) {
    // An unchanged position means the callback gave no text.
    char *r = disasm_symbol(kind, offset, address, 0, p);
    return r != p ? r : disasm_hex(p, address);
}

// Loads and ADR count from the instruction's address + 4, word aligned.
uint32_t pc_relative(uint32_t address, uint32_t offset) { return ((address + 4) & ~3u) + offset; }

// Flipping the sign bit and subtracting it spreads the sign upward: 0xFE in 8 bits becomes 0x7E -
// 0x80 = -2. The value must have no bits set above the given width.
int32_t sign_extend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

// The offset counts halfwords from the instruction's address + 4, so -2 halfwords gives -4 bytes
// and a branch to itself.
char *branch(uint32_t address, int32_t halfwords, char *p) {
    const int32_t offset = halfwords * 2;
    return target(DISASM_BRANCH, offset, address + 4 + static_cast<uint32_t>(offset), p);
}

char *shift_immediate(uint32_t h, char *p) {
    const uint32_t op = disasm_bits(h, 12, 11), d = disasm_bits(h, 2, 0), s = disasm_bits(h, 5, 3);
    uint32_t amount = disasm_bits(h, 10, 6);
    // A zero amount means 32 for LSR and ASR, while LSL keeps it as a shift by 0.
    if (op != 0 && amount == 0) amount = 32;
    p = mnemonic(p, shift_names[op]);
    p = reg(d, ',', p);
    // The source is left out when it equals the destination, giving the two-operand form.
    if (s != d) p = reg(s, ',', p);
    return disasm_decimal(disasm_char(p, '#'), amount);
}

char *add_subtract(uint32_t h, char *p) {
    const uint32_t d = disasm_bits(h, 2, 0), s = disasm_bits(h, 5, 3), n = disasm_bits(h, 8, 6);
    const bool immediate = disasm_bit(h, 10);
    // Adding an immediate 0 only copies the register, so it is shown as MOV.
    if (immediate && !disasm_bit(h, 9) && n == 0) return reg(s, 0, reg(d, ',', mnemonic(p, "MOV")));
    p = mnemonic(p, disasm_bit(h, 9) ? "SUB" : "ADD");
    p = reg(d, ',', p);
    if (s != d) p = reg(s, ',', p);
    return immediate ? Disasm_Immediate(n, 1, p) : reg(n, 0, p);
}

// Bits 7 and 6 extend the two register numbers to 0-15.
char *high_register(uint32_t h, char *p) {
    const uint32_t d = disasm_bits(h, 2, 0) + (disasm_bit(h, 7) ? 8 : 0);
    const uint32_t s = disasm_bits(h, 5, 3) + (disasm_bit(h, 6) ? 8 : 0);
    const uint32_t op = disasm_bits(h, 9, 8);
    // Must precede the check below: for this op bit 7 tells BLX from BX, and BX with a low
    // register has both bits clear, which would otherwise print as Undefined.
    if (op == 3) return reg(s, 0, mnemonic(p, disasm_bit(h, 7) ? "BLX" : "BX"));
    if (!disasm_bit(h, 7) && !disasm_bit(h, 6)) return mnemonic(p, "Undefined");
    return reg(s, 0, reg(d, ',', mnemonic(p, high_names[op])));
}

char *stack_adjust_or_push(uint32_t h, char *p) {
    if (!disasm_bit(h, 10)) {
        if (disasm_bits(h, 11, 8) != 0) return mnemonic(p, "Undefined");
        p = mnemonic(p, disasm_bit(h, 7) ? "SUB" : "ADD");
        // The field counts words and bit 7 carries the direction, so the immediate itself is shown
        // without a sign; 0x7F gives #0x1fc.
        return Disasm_Immediate(disasm_bits(h, 6, 0) * 4, 1, disasm_text(p, "r13,"));
    }
    if (disasm_bit(h, 9)) return mnemonic(p, "Undefined");
    const bool pop = disasm_bit(h, 11);
    uint32_t list = disasm_bits(h, 7, 0);
    // Bit 8 adds the one high register each direction can name: pc when popping, r14 when pushing.
    if (disasm_bit(h, 8)) list |= pop ? 1u << 15 : 1u << 14;
    return Disasm_RegisterList(list, mnemonic(p, pop ? "POP" : "PUSH"));
}

}  // namespace

int Disasm_Quill(uint16_t halfword, uint16_t next, uint32_t address, char *position, void *argument,
                 DisasmSymbolCallback callback) {
    // Has to come first, since the writers below depend on the limit and callback it stores. Their
    // returned ends can be ignored in the switch because the text is terminated after each piece.
    Disasm_Begin(position, argument, callback);
    const uint32_t h = halfword;
    const uint32_t d = disasm_bits(h, 2, 0), s = disasm_bits(h, 5, 3), o = disasm_bits(h, 8, 6);
    const uint32_t high = disasm_bits(h, 10, 8), low8 = disasm_bits(h, 7, 0);
    const uint32_t op = disasm_bits(h, 15, 11);
    char *p = position;
    switch (op) {
    case 0:
    case 1:
    case 2: shift_immediate(h, p); break;
    case 3: add_subtract(h, p); break;
    case 4:
    case 5:
    case 6:
    case 7: Disasm_Immediate(low8, 1, reg(high, ',', mnemonic(p, immediate_names[op - 4]))); break;
    case 8:
        if (disasm_bit(h, 10)) high_register(h, p);
        else reg(s, 0, reg(d, ',', mnemonic(p, alu_names[disasm_bits(h, 9, 6)])));
        break;
    case 9:
        p = reg(high, ',', mnemonic(p, "LDR"));
        target(DISASM_PC_LOAD, static_cast<int32_t>(low8 * 4), pc_relative(address, low8 * 4), p);
        break;
    case 10:
    case 11:
        p = reg(d, ',', mnemonic(p, register_offset_names[disasm_bits(h, 11, 9)]));
        disasm_char(reg(o, 0, reg(s, ',', disasm_char(p, '['))), ']');
        break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
        // Ops 12 to 17 index both tables from 0: op 17 is LDRH with scale 2, so a field of 3 gives
        // offset 6.
        const uint32_t offset = disasm_bits(h, 10, 6) * immediate_offset_scale[op - 12];
        p = reg(d, ',', mnemonic(p, immediate_offset_names[op - 12]));
        disasm_char(Disasm_Immediate(offset, 1, reg(s, ',', disasm_char(p, '['))), ']');
        break;
    }
    case 18:
    case 19: {
        const bool load = disasm_bit(h, 11);
        p = reg(high, ',', mnemonic(p, load ? "LDR" : "STR"));
        // The base register isn't encoded in the halfword, so 13 is passed explicitly along with a
        // size of 4.
        char *r = disasm_symbol(load ? DISASM_BASE_LOAD : DISASM_BASE_STORE, static_cast<int32_t>(low8 * 4), 13, 4, p);
        if (r == p) disasm_char(Disasm_Immediate(low8 * 4, 1, disasm_text(p, "[r13,")), ']');
        break;
    }
    case 20:
    case 21:
        if (!disasm_bit(h, 11)) {
            p = reg(high, ',', mnemonic(p, "ADR"));
            target(DISASM_PC_ADD, static_cast<int32_t>(low8 * 4), pc_relative(address, low8 * 4), p);
        } else {
            p = reg(high, ',', mnemonic(p, "ADD"));
            Disasm_Immediate(low8 * 4, 1, disasm_text(p, "r13,"));
        }
        break;
    case 22:
    case 23: stack_adjust_or_push(h, p); break;
    case 24:
    case 25:
        p = reg(high, '!', mnemonic(p, disasm_bit(h, 11) ? "LDMIA" : "STMIA"));
        Disasm_RegisterList(low8, disasm_char(p, ','));
        break;
    case 26:
    case 27: {
        const uint32_t cond = disasm_bits(h, 11, 8);
        if (cond == CONDITION_SWI) {
            p = mnemonic(p, "SWI");
            char *r = disasm_symbol(DISASM_SWI, static_cast<int32_t>(low8), 0, 0, p);
            if (r == p) disasm_hex(p, low8);
        } else {
            // The shift puts the condition in bits 31-28, where disasm_mnemonic looks for it.
            branch(address, sign_extend(low8, 8), disasm_mnemonic(p, cond << 28, "B", ""));
        }
        break;
    }
    case 28: branch(address, sign_extend(disasm_bits(h, 10, 0), 11), mnemonic(p, "B")); break;
    case 30:
        // The mask ignores bit 12, so both second halves are accepted and that bit then selects BL
        // or BLX. If next doesn't match, 2 is returned and the caller can decode it on its own.
        if ((next & 0xE800u) == 0xE800u) {
            // The first halfword supplies the upper 11 bits, including the sign: 0xF000 followed
            // by 0xF802 is 2 halfwords, a target of address + 8.
            const uint32_t offset = disasm_bits(h, 10, 0) << 11 | disasm_bits(next, 10, 0);
            branch(address, sign_extend(offset, 22), mnemonic(p, disasm_bit(next, 12) ? "BL" : "BLX"));
            return 4;
        }
        mnemonic(p, "???");
        break;
    default: mnemonic(p, "???"); break;
    }
    return 2;
}
