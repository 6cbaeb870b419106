// The Ossia DSP coprocessor: its own instruction stream, and the Zel
// coprocessor instructions for coprocessors 8 and 9 that drive it.
#include "disasm_internal.h"

namespace {

// Bits of a row's text flags: which parts of the text are printed.
enum : uint32_t {
    // Each flag is tested on its own by Disasm_Ossia, in its fixed print order. For example 0x57F0
    // asks for the destination, A, B and the scale with commas 1 to 3 between them.
    T_CONDITION = 0x4,
    T_DESTINATION = 0x10,
    T_COMMA_1 = 0x20,
    T_OPERAND_A = 0x80,
    T_COMMA_2 = 0x100,
    T_OPERAND_B = 0x200,
    T_COUNT = 0x800,
    T_COMMA_3 = 0x1000,
    T_SCALE = 0x4000,
    T_LOOP_END = 0x8000,
    T_MOVE_VALUE = 0x10000,
    T_BRANCH = 0x20000,
    T_COMMA_4 = 0x40000,
    T_ACCUMULATOR = 0x80000,
    T_LIST_MARK = 0x100000,
    T_REGISTER_LIST = 0x1000000,
    T_ADDRESS_GENERATOR = 0x2000000,
    T_RENAME = 0x4000000,
    T_NEGATE = 0x8000000,
};

// One instruction form. The flags say what is printed, the operand codes say how the fields are
// decoded, and the high/low field picks the name.
struct OssiaRow {
    uint32_t flags;
    // Bit 0 set in any of these codes means that operand is absent; the other bits are read by
    // operand_a, operand_b, accumulator and destination.
    uint32_t a, b, c;      // operand codes of A, B and the destination
    int high, low;         // field choosing the name; high < 0: one name
    // Every index the field can produce needs an entry, since Disasm_Ossia dereferences the chosen
    // pointer; holes must be "" and not left null.
    const char *names[8];  // "" makes the instruction undefined
};

#define SEL_NAMES "SEL", "", "SELTT", "SELTF"
#define LIST_NAMES "EMPTY", "ZERO", "", "", "OUTPUT", "OUTPUT", "SOUTPUT", "SOUTPUT"

// Disasm_OssiaRow returns positions in this table as plain numbers, so inserting or reordering
// rows means changing that function too.
const OssiaRow rows[27] = {
    {0x080057F0, 0, 0, 0, 29, 28, {"ADD", "ADC", "SUB", "SBC"}},
    {0x57F0, 0, 0, 0, -1, 0, {"RSB"}},
    {0x57F0, 0, 0, 0, 26, 26, {"CAS", "CASC"}},
    {0x57F0, 0, 0, 0, 30, 29, {"", "SRSB", "SADD", "SSUB"}},
    {0x57F0, 0, 0, 0, 26, 26, {"MUL", "SMUL"}},
    {0xC57F0, 6, 0x66, 2, 27, 26, {"MULA", "SMULA", "MULS", "SMULS"}},
    {0xC57F0, 6, 0x66, 2, 27, 27, {"SMLDA", "SMLDS"}},
    {0xC57F0, 0, 0, 6, 29, 29, {"ADDA", "SUBA"}},
    {0xC57F0, 0, 0, 6, 29, 29, {"SADDA", "SSUBA"}},
    {0x57F0, 0, 0, 0, 27, 26, {"AND", "ORR", "BIC", "EOR"}},
    {0x57F0, 0, 0, 0, 27, 27, {"MIN", "MAX"}},
    {0xB0, 0, 1, 0, -1, 0, {"SABS"}},
    {0xB0, 0, 1, 0, -1, 0, {"CLB"}},
    {0x57F0, 0, 0x400, 0, 27, 26, {"ASL", "LSR", "ASR", "ROR"}},
    {0x10030, 1, 0x118, 0, -1, 0, {"MOVN"}},
    {0x57F0, 0, 0x80, 0, 27, 26, {"ADDADD", "SADDADD", "ADDSUB", "SADDSUB"}},
    {0x57F0, 0, 0x80, 0, 27, 26, {"SUBADD", "SSUBADD", "SUBSUB", "SSUBSUB"}},
    {0x57F0, 0, 0x80, 0, 27, 27, {"MINMIN", "MAXMAX"}},
    {0x3B4, 0, 0x200, 0, 27, 26, {SEL_NAMES}},
    {0x3B4, 0, 0x280, 0, 27, 26, {SEL_NAMES}},
    {0x20004, 1, 1, 1, -1, 0, {"B"}},
    {0x4009800, 1, 1, 1, -1, 0, {"REPEAT"}},
    {0x4009080, 0, 1, 1, -1, 0, {"REPEAT"}},
    {0, 1, 1, 1, 22, 22, {"HALT", "BREAK"}},
    {0x1005000, 1, 1, 1, 24, 22, {LIST_NAMES}},
    {0x1105000, 1, 1, 1, 24, 22, {LIST_NAMES}},
    {0x2000000, 1, 1, 1, -1, 0, {"RMOV"}},
};

// Indexed by the D field, bits 3-0 of the instruction.
const char condition_names[16][3] = {"AL", "--", "CC", "CS", "PL", "MI", "VC", "VS",
                                     "NE", "EQ", "LE", "GT", "VN", "--", "VP", "--"};
const char bank_letters[] = "AXYZ";

// Address-generator values of rename fields 2 to 15; -1 is no value.
const int32_t rename_values[14] = {0x303, 0x3,    0x202, 0x2,   0x101,   0x1, 0x1313,
                                   0x13,  0x1212, 0x12,  0x103, 0x20202, -1,  -1};

uint32_t bits(uint32_t w, int high, int low) { return disasm_bits(w, high, low); }
bool bit(uint32_t w, int n) { return disasm_bit(w, n); }

// "A0" to "Z3"; nothing outside 0 to 15.
char *ossia_register(char *p, int32_t n) {
    // Callers rely on this to print nothing for an absent register such as accumulator -1.
    // Otherwise four registers share a letter: 6 gives 6 / 4 = 1 and 6 % 4 = 2, "X2".
    if (n < 0 || n > 15) return p;
    p = disasm_char(p, bank_letters[n / 4]);
    return disasm_char(p, static_cast<char>('0' + n % 4));
}

// An operand: its register and the part selector's suffix.
char *operand_code(char *p, int32_t code) {
    static const char *const suffixes[4] = {".l", "", ".h", ".x"};
    if (code < 0) return p;
    // The code is the register number times 4 plus the part selector: 26 is register 6 with
    // selector 2, "X2.h".
    p = ossia_register(p, code / 4);
    return disasm_text(p, suffixes[code & 3]);
}

char *destination_code(char *p, int32_t code) {
    // -2 is the destination without a register that still shows a half; other negative codes print
    // nothing.
    if (code == -2) return disasm_text(p, ".l");
    if (code < 0) return p;
    p = ossia_register(p, code / 4);
    const int32_t selector = code & 3;
    return selector == 0 ? disasm_text(p, ".l") : selector == 2 ? disasm_text(p, ".h") : p;
}

// "0x" and at least digits hexadecimal digits.
char *hex_digits(char *p, uint32_t value, int digits) {
    static const char hex[] = "0123456789abcdef";
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    // By now digits has grown until the value fits: 0x12345 asked for with 4 digits is printed
    // with 5. The limit of 8 also keeps the shift below 32.
    p = disasm_text(p, "0x");
    for (int i = digits - 1; i >= 0; --i) p = disasm_char(p, hex[(value >> (4 * i)) & 15]);
    return p;
}

// Operand B with the field D it decides.
struct OperandB {
    enum Kind { ABSENT, REGISTER, IMMEDIATE } kind = ABSENT;
    int32_t code = -1;
    uint32_t value = 0;
    // Bits 3-0 serve as scale or condition, except where an immediate occupies them; operand_b
    // then replaces the value.
    int32_t d = 0;
};

// The h bit of an operand, chosen by its operand code.
uint32_t half_bit(uint32_t code, uint32_t w, int instruction_bit) {
    // With code bit 1 set the half bit is fixed, 0 if code bit 2 is set and 1 if not, and the
    // instruction bit is free for another use.
    if (bit(code, 1)) return bit(code, 2) ? 0 : 1;
    return bit(w, instruction_bit);
}

int32_t operand_a(uint32_t code, uint32_t w) {
    if (bit(code, 0)) return -1;
    // The low bit of the five-bit field and the half bit form the selector: field 13 with half bit
    // 0 gives 26, "X2.h", and with half bit 1 gives 27, "X2.x".
    return static_cast<int32_t>(bits(w, 16, 12) * 2 + half_bit(code, w, 18));
}

OperandB operand_b(uint32_t s, uint32_t w) {
    OperandB b;
    // D is read before the early return because the branch row has no operand B but still takes
    // its condition from D.
    b.d = static_cast<int32_t>(bits(w, 3, 0));
    if (bit(s, 0)) return b;
    // Bit 3 of the operand code means the row fixes the kind and bit 4 says which; otherwise bit
    // 11 of the instruction decides.
    const bool immediate = bit(s, 3) ? bit(s, 4) : bit(w, 11);
    if (!immediate) {
        b.kind = OperandB::REGISTER;
        b.code = static_cast<int32_t>(bits(w, 8, 4) * 2 + half_bit(s, w, 10));
        return b;
    }
    b.kind = OperandB::IMMEDIATE;
    // Three immediate forms: 0 is a shifted byte, 1 a six-bit value, 2 a signed 16-bit value. Code
    // bit 8 lets instruction bit 18 choose between 0 and 2, code bit 5 fixes the form to code bit
    // 6, and otherwise instruction bit 10 chooses between 0 and 1.
    const uint32_t form = bit(s, 8) ? (bit(w, 18) ? 0 : 2) : bit(s, 5) ? bit(s, 6) : bit(w, 10);
    if (form == 0) {
        if (bit(s, 9)) {
            b.value = 0xDEADBEEFu;
            // Rows that print a condition from D then show entry 15 of condition_names, "--".
            b.d = 15;
            return b;
        }
        const uint32_t shift = 8 * bits(w, 9, 8);
        b.value = bits(w, 7, 0) << shift;
        // Code bit 7 asks for the value in both halfwords. Byte 0x12 with a shift of 16 gives
        // 0x120000, and then 0x120012.
        if (shift >= 16 && bit(s, 7)) b.value |= b.value >> 16;
        // The byte covers bits 3-0, so D has no field of its own and must not be printed as a
        // scale.
        b.d = 0;
    } else if (form == 1) {
        // This form ends at bit 4 and leaves D intact, so it can be combined with a scale. With
        // code bit 7, the value 5 becomes 0x50005.
        b.value = bits(w, 9, 4);
        if (bit(s, 7)) b.value += b.value * 65536;
    } else {
        // Sign-extends the low 16 bits: 0xFFFE becomes 0xFFFFFFFE. They also cover D, which is
        // cleared.
        b.value = static_cast<uint32_t>(static_cast<int32_t>(bits(w, 15, 0) << 16) >> 16);
        b.d = 0;
    }
    return b;
}

// The accumulator number, or -1.
int32_t accumulator(uint32_t c, uint32_t w) {
    if (!bit(c, 1)) return -1;
    // Either way the result is 0 to 3, so ossia_register prints "A0" to "A3". Rows using the split
    // form, bits 18 and 10, must fix the half bits of A and B through their operand codes, as 6
    // and 0x66 do, because those are the same instruction bits.
    return static_cast<int32_t>(bit(c, 2) ? bits(w, 20, 19) : bit(w, 18) * 2 + bit(w, 10));
}

struct Destination {
    int32_t code = -1;
    bool refill = false;
};

Destination destination(uint32_t c, uint32_t w) {
    Destination d;
    // Bits 24 and 23 both set mean that no destination register is named: kind 3 has none at all,
    // and kind 7 reuses bits 22 and 21 for the refill mark and the ".l" choice.
    const uint32_t kind = bits(w, 25, 23);
    if (bit(c, 0) || kind == 3) return d;
    if (kind == 7) {
        d.code = bit(w, 21) ? -1 : -2;
        d.refill = bit(w, 22);
        return d;
    }
    // Bit 24 selects the whole register and bit 23 the high half: register 5 with bit 24 gives 21,
    // "X1", and with bit 23 gives 22, "X1.h". Both together were handled above, so the selector is
    // never 3.
    d.code = static_cast<int32_t>(bits(w, 22, 19) * 4 + bit(w, 23) * 2 + bit(w, 24));
    d.refill = bit(w, 25);
    return d;
}

bool refills_twice(uint32_t w) {
    // Bits 17 and 9 are the refill marks of A and B. Each seven-bit field passed on holds the half
    // bit in bit 6, the mark in bit 5 and the register field below.
    return bit(w, 17) && bit(w, 9) && Disasm_SameRegister(bits(w, 18, 12), bits(w, 10, 4));
}

bool refills_destination(uint32_t w, bool prints_a, bool prints_b) {
    if (!prints_a && !prints_b) return false;
    // Without a destination register there is nothing to compare.
    if (bit(w, 24) && bit(w, 23)) return false;
    // Rebuilds the destination in the layout of the operand fields. The 32 stands in for the
    // refill mark, which is set in every field it is compared with.
    const uint32_t d = bit(w, 24) * 64 + 32 + bits(w, 22, 19) * 2 + bit(w, 23);
    if (prints_a && bit(w, 17) && Disasm_SameRegister(d, bits(w, 18, 12))) return true;
    // Bit 11 means B is an immediate, whose bits 10-4 are no register field.
    return prints_b && bit(w, 9) && !bit(w, 11) && Disasm_SameRegister(d, bits(w, 10, 4));
}

char *drop_comma(char *start, char *p) {
    // The first test keeps p[-1] from reading before the text when nothing has been written.
    if (p > start && p[-1] == ',') *--p = 0;
    return p;
}

// Each byte of the value describes one of the banks X, Y and Z, the lowest byte first. Value 0x13
// has low bits 3 for n = 8 and bits 5-4 = 1 for a step of 2, and prints "X+2 n8w8".
char *address_generator(char *p, uint32_t value) {
    char *start = p;
    for (int group = 0; group < 3; ++group) {
        const uint32_t g = bits(value, 8 * group + 7, 8 * group);
        const uint32_t low = g & 3;
        // Low bits 0 to 3 give 0, 2, 4 and 8; 0 means the bank is left out.
        const int n = low < 3 ? static_cast<int>(2 * low) : 8;
        if (n == 0) continue;
        p = disasm_char(p, "XYZ"[group]);
        // Bits 5-4 hold the size of the step less one and bit 3 its sign, so the range is -4 to 4
        // without 0.
        const int step = bit(g, 3) ? -static_cast<int>(bits(g, 5, 4)) - 1 : static_cast<int>(bits(g, 5, 4)) + 1;
        if (step == 1) {
            p = disasm_text(p, "++");
        } else if (step == -1) {
            p = disasm_text(p, "--");
        } else {
            p = disasm_char(p, step > 0 ? '+' : '-');
            p = disasm_decimal(p, step > 0 ? step : -step);
        }
        p = disasm_text(p, " n");
        p = disasm_decimal(p, n);
        p = disasm_char(p, 'w');
        p = disasm_decimal(p, bit(g, 7) ? 2 : n);
        p = disasm_char(p, ',');
    }
    // Every bank printed ends in a comma, so the last one is taken back.
    return drop_comma(start, p);
}

// '{', runs of the registers of bits 19-4 as first-last, '}'.
char *register_list(char *p, uint32_t w) {
    // Bit 0 of the mask is register A0. Runs may cross banks: mask 0x18 prints "{A3-X0}", and an
    // empty mask prints "{}".
    const uint32_t mask = bits(w, 19, 4);
    p = disasm_char(p, '{');
    bool first = true;
    for (int32_t r = 0; r < 16; ++r) {
        if (!bit(mask, r)) continue;
        int32_t last = r;
        while (last < 15 && bit(mask, last + 1)) ++last;
        if (!first) p = disasm_char(p, ',');
        first = false;
        p = ossia_register(p, r);
        if (last > r) p = ossia_register(disasm_char(p, '-'), last);
        // Continues after the run, so its registers are not listed again.
        r = last;
    }
    return disasm_char(p, '}');
}

char *rename_field(char *p, uint32_t w, char *comment) {
    const uint32_t field = bits(w, 24, 21);
    if (field == 0) return p;
    if (field == 1) return disasm_text(p, ",User");
    // Fields 0 and 1 are gone by now, so the index is 0 to 13. Field 4 reads 0x202 and prints "X++
    // n4w4,Y++ n4w4" after the comma.
    const int32_t value = rename_values[field - 2];
    if (value < 0) {
        Disasm_AddComment(comment, "Bad rename value");
        return disasm_decimal(disasm_text(p, ",Rename "), field);
    }
    return address_generator(disasm_char(p, ','), static_cast<uint32_t>(value));
}

// Coprocessor instructions.

// "PID", "PPSR", "PPC", "S15", or "S<n>" with a note.
char *special_register(char *p, uint32_t n, char *comment) {
    static const char *const names[16] = {"PID",   "PPSR",  "PPC",   nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "S15"};
    // n must be 0 to 15; both callers pass a four-bit field.
    if (names[n]) return disasm_text(p, names[n]);
    Disasm_AddComment(comment, "Bad special register");
    return disasm_decimal(disasm_char(p, 'S'), n);
}

// Bits 7-5 choose the operation; 6 and 7 are undefined. Non-zero bits in fields that should be
// zero do not reject the instruction but are noted in the comment.
char *data_operation(uint32_t w, char *p, char *comment) {
    static const char *const names[5] = {"PSTATE", "PENABLE", "PDISABLE", "PRESET", "PHALT"};
    const uint32_t e = bits(w, 7, 5), f = bits(w, 24, 20);
    if (e < 5) {
        Disasm_CommentIfNot(f, 0, "major opcode", comment);
        p = Disasm_Mnemonic(w, names[e], 0, p);
        Disasm_CommentIfNot(bits(w, 3, 0), 0, "0-3", comment);
    } else if (e == 5) {
        Disasm_CommentIfNot(f, 0, "major opcode", comment);
        p = Disasm_Mnemonic(w, "PALIGN", 0, p);
        p = disasm_char(p, '{');
        bool first = true;
        // Starts at 1 because bit 0 would be bank A, which is not listed but noted below.
        for (int b = 1; b <= 3; ++b) {
            if (!bit(w, b)) continue;
            if (!first) p = disasm_char(p, ',');
            first = false;
            p = disasm_char(p, bank_letters[b]);
        }
        p = disasm_char(p, '}');
        if (bit(w, 0)) Disasm_AddComment(comment, "Cannot specify 'A' in banklist");
    } else {
        return nullptr;
    }
    Disasm_CommentIfNot(bits(w, 15, 12), 0, "12-15", comment);
    Disasm_CommentIfNot(bits(w, 19, 16), 0, "16-19", comment);
    return p;
}

char *register_transfer(int cp, uint32_t w, char *p, char *comment) {
    const uint32_t e = bits(w, 7, 5), f = bits(w, 24, 20);
    const uint32_t rd = bits(w, 15, 12), rn = bits(w, 19, 16);
    // Bits 24-20 give the kind of transfer, 0 to 3; the minor opcode in bits 7-5 may be non-zero
    // for kind 0 alone.
    if (f > 3 || (f > 0 && e != 0)) return nullptr;
    if (f == 0 && rn == 2 && e != 2) {
        if (e == 0) p = Disasm_Mnemonic(w, "PRUN", 0, p);
        else if (e == 1) p = Disasm_Mnemonic(w, "PSTART", 0, p);
        p = Disasm_Register(rd, 0, p);
    } else if (f == 0) {
        // Register 2 gets here only with minor opcode 2, since the branch above takes the others.
        if (rn == 2) Disasm_AddComment(comment, "minor opcode");
        p = Disasm_Mnemonic(w, "MPSR", 0, p);
        p = Disasm_Register(rd, 0, disasm_char(special_register(p, rn, comment), ','));
    } else if (f == 1) {
        p = Disasm_Mnemonic(w, "MRPS", 0, p);
        // The ARM register is the target here and comes first; MPSR above prints it last.
        p = special_register(Disasm_Register(rd, ',', p), rn, comment);
    } else if (f == 2) {
        p = Disasm_Mnemonic(w, "MPR", cp == 9 ? 'W' : 0, p);
        p = Disasm_Register(rd, 0, disasm_char(ossia_register(p, static_cast<int32_t>(rn)), ','));
    } else {
        p = Disasm_Register(rd, 0, Disasm_Mnemonic(w, "MRP", 0, p));
    }
    // Kind 2 is the one transfer valid on both coprocessors, where 9 is shown by the 'W' suffix.
    if (f != 2 && cp == 9) Disasm_AddComment(comment, "Should be CP#%d", 8);
    Disasm_CommentIfNot(bits(w, 3, 0), 0, "0-3", comment);
    if (f == 3) Disasm_CommentIfNot(rn, 0, "16-19", comment);
    return p;
}

// Rn, '!' with write-back, ','.
char *multiple_base(uint32_t w, char *p) {
    p = Disasm_Register(bits(w, 19, 16), 0, p);
    if (bit(w, 21)) p = disasm_char(p, '!');
    return disasm_char(p, ',');
}

char *multiple_mnemonic(uint32_t w, const char *name, char *p) {
    // The arguments must stay in the order of the %c and %d in the callers' names.
    return Disasm_MnemonicFormat(p, w, name, bit(w, 24) ? 'D' : 'A', bit(w, 22) ? 32 : 16);
}

// The accumulator bank note, the bank letter of bits 15-14, ','.
char *bank_operand(uint32_t w, char *p, char *comment) {
    if (bits(w, 15, 14) == 0) Disasm_AddComment(comment, "accumulator bank");
    return disasm_char(disasm_char(p, bank_letters[bits(w, 15, 14)]), ',');
}

char *transfer_cp8(uint32_t w, uint32_t address, char *p, char *comment) {
    const uint32_t f = bits(w, 24, 20);
    // Codes 2, 3, 6, 7 and 24 to 31 are single transfers, codes 8 to 23 are multiple, and the rest
    // are rejected below. Bit 0 of the code tells loads from stores.
    const bool single = f == 2 || f == 3 || f == 6 || f == 7 || f >= 24;
    if (single) {
        const bool load = bit(f, 0);
        p = Disasm_MnemonicFormat(p, w, load ? "LDP$%d" : "STP$%d", bit(w, 22) ? 32 : 16);
        if (load) p = disasm_char(ossia_register(p, static_cast<int32_t>(bits(w, 15, 12))), ',');
        p = Disasm_Address(w, address, bits(w, 7, 0) * 4, 0, 1, p);
        if (!load) Disasm_CommentIfNot(bits(w, 15, 12), 0, "12-15", comment);
        return p;
    }
    if (f < 8) return nullptr;
    if (!bit(f, 0)) {
        p = multiple_base(w, multiple_mnemonic(w, "SPM$%c%d", p));
        // The field counts words and the text shows bytes.
        return disasm_decimal(disasm_char(p, '#'), bits(w, 7, 0) * 4);
    }
    p = multiple_base(w, multiple_mnemonic(w, "LPM$%c%d", p));
    const uint32_t count = bits(w, 7, 0), first = bits(w, 15, 12);
    // Must come before the range: first + 0 - 1 would name the register before the first one.
    if (count == 0) return disasm_text(p, "{}");
    p = ossia_register(disasm_char(p, '{'), static_cast<int32_t>(first));
    // The list wraps from Z3 to A0: first 14 with count 4 gives 17 % 16 = 1, so "{Z2-A1}".
    p = ossia_register(disasm_char(p, '-'), static_cast<int32_t>((first + count - 1) % 16));
    return disasm_char(p, '}');
}

char *transfer_cp9(uint32_t w, uint32_t address, char *p, char *comment) {
    const uint32_t f = bits(w, 24, 20);
    const uint32_t count = bits(w, 7, 0), wrap = bits(w, 13, 12);
    if (f == 3 || f == 25 || f == 27) {
        // Bits 7-0 are an address offset in this form, and any wrap other than 1 is noted.
        Disasm_CommentIfNot(wrap, 1, "12-13", comment);
        p = bank_operand(w, Disasm_MnemonicFormat(p, w, "LDPU$16"), comment);
        return Disasm_Address(w, address, count * 4, 0, 1, p);
    }
    // Only odd codes from 9 to 23 remain, the multiple loads; coprocessor 9 has no stores here.
    if (f < 9 || f > 23 || !bit(f, 0)) return nullptr;
    if (count == 0) Disasm_AddComment(comment, "count==0");
    // One item into one register is printed as a single load with an offset of 4 bytes.
    if (count == 1 && wrap == 1) {
        p = bank_operand(w, Disasm_MnemonicFormat(p, w, "LDP$16U"), comment);
        return Disasm_Address(w, address, 4, 0, 1, p);
    }
    // Wrap 2 names two registers and wrap 3 names four, so the count should be at least 3 or 5.
    if (count != 0 && ((wrap == 2 && count < 3) || (wrap == 3 && count < 5))) Disasm_AddComment(comment, "count<=wrap");
    p = multiple_base(w, multiple_mnemonic(w, "LPM$%c%d", p));
    const char b = bank_letters[bits(w, 15, 14)];
    // Indexed by wrap; a zero means no range is printed. Bank X with wrap 3 and count 8 prints
    // "{X0-X3},#32".
    static const char last_of[4] = {0, 0, '1', '3'};
    if (wrap == 0) {
        p = disasm_text(disasm_char(disasm_char(p, b), '0'), ".l");
    } else {
        p = disasm_char(disasm_char(disasm_char(p, '{'), b), '0');
        if (last_of[wrap]) p = disasm_char(disasm_char(disasm_char(p, '-'), b), last_of[wrap]);
        p = disasm_char(p, '}');
    }
    return disasm_decimal(disasm_text(p, ",#"), count * 4);
}

}  // namespace

bool Disasm_SameRegister(uint32_t p, uint32_t q) {
    // Bit 6 marks access beyond a single half, and bit 0 tells the halves apart. If either side
    // has bit 6, both get it and then lose bit 0, so 0x6A matches 0x2B, while the halves 0x2A and
    // 0x2B stay different. Setting bit 6 has to come before clearing bit 0.
    if (p & 0x40) q |= 0x40;
    else if (q & 0x40) p |= 0x40;
    if ((p & 0x41) == 0x41) p &= ~1u;
    if ((q & 0x41) == 0x41) q &= ~1u;
    return p == q;
}

// Returns the index in rows, or -1 for an undefined encoding. A row can still turn out undefined
// through an empty name.
int Disasm_OssiaRow(uint32_t w) {
    if (!bit(w, 31)) {
        if (bit(w, 30)) {
            if (!bit(w, 26)) return 0;
            if (bit(w, 28)) return bit(w, 29) ? 17 : 10;
            // Row 3 is reached from here with bit 30 set, for SADD and SSUB, and from the last
            // return of this half with bit 30 clear and bit 29 set, for SRSB.
            return bit(w, 27) ? 11 + static_cast<int>(bit(w, 29)) : 3;
        }
        if (!bit(w, 28)) return 15 + static_cast<int>(bit(w, 29));
        if (!bit(w, 27)) return 7 + static_cast<int>(bit(w, 26));
        if (!bit(w, 29)) return 4;
        return bit(w, 26) ? 3 : 1;
    }
    const uint32_t low = bits(w, 27, 26);
    switch (bits(w, 30, 28)) {
    case 0: return 9;
    case 1: return bit(w, 27) ? -1 : 2;
    case 2: return 13;
    case 3: return low == 0 ? 18 : low == 1 ? -1 : 19;
    case 4: return 5;
    case 5: return low == 1 || low == 3 ? 6 : -1;
    case 6: return -1;
    default:
        if (low == 0) return 14;
        if (low == 1) return -1;
        if (low == 2) return bit(w, 25) ? 21 : 22;
        if (bit(w, 25)) return bit(w, 24) ? 26 : bit(w, 23) ? 23 : 20;
        // Codes 5 and 7 use the row that differs only in printing '^' after the list.
        return bits(w, 24, 22) == 5 || bits(w, 24, 22) == 7 ? 25 : 24;
    }
}

int Disasm_Ossia(uint32_t w, uint32_t address, char *position) {
    Disasm_Begin(position, nullptr, nullptr);
    char comment[DISASM_COMMENT_SIZE] = "";
    const int n = Disasm_OssiaRow(w);
    const OssiaRow *row = n < 0 ? nullptr : &rows[n];
    // A negative high means the row has one name, entry 0.
    const char *name = row ? row->names[row->high < 0 ? 0 : bits(w, row->high, row->low)] : "";
    if (!*name) {
        disasm_text(position, "Undefined");
        return 4;
    }
    const uint32_t flags = row->flags;
    const int32_t a = operand_a(row->a, w);
    const OperandB b = operand_b(row->b, w);
    const int32_t acc = accumulator(row->c, w);
    const Destination dest = destination(row->c, w);
    // Two scale codes are special: 7 is a left shift by 1 and 9 a right shift by 16. The others
    // are right shifts by their own number, and 0 prints nothing.
    const int32_t scale = b.d == 7 ? -1 : b.d == 9 ? 16 : b.d;

    char *p = disasm_text(position, name);
    if (flags & T_CONDITION) p = disasm_text(p, condition_names[b.d & 15]);
    if ((flags & T_NEGATE) && bit(w, 27)) p = disasm_char(p, 'N');
    p = disasm_pad(position, p);

    if (flags & T_DESTINATION) {
        p = destination_code(p, dest.code);
        if (dest.refill) p = disasm_char(p, '^');
        if (refills_destination(w, flags & T_OPERAND_A, flags & T_OPERAND_B))
            Disasm_AddComment(comment, "Refills destination");
    }
    if (flags & T_COMMA_1) p = disasm_char(p, ',');
    if (flags & T_OPERAND_A) {
        p = operand_code(p, a);
        if (bit(w, 17)) p = disasm_char(p, '^');
    }
    if (flags & T_COMMA_2) p = disasm_char(p, ',');
    if (flags & T_OPERAND_B) {
        if (b.kind == OperandB::IMMEDIATE) {
            p = hex_digits(disasm_char(p, '#'), b.value, 8);
        } else if (b.kind == OperandB::REGISTER) {
            p = operand_code(p, b.code);
            if (bit(w, 9)) p = disasm_char(p, '^');
        }
        // The comparison holds only if both operands are registers, because the same bits belong
        // to the value in an immediate.
        if ((flags & T_OPERAND_A) && a >= 0 && b.kind == OperandB::REGISTER && refills_twice(w))
            Disasm_AddComment(comment, "Refills register twice");
    }
    if (flags & T_REGISTER_LIST) p = register_list(p, w);
    if (flags & T_LIST_MARK) p = disasm_char(p, '^');
    if (flags & T_COMMA_4) p = disasm_char(p, ',');
    if (flags & T_ACCUMULATOR) p = ossia_register(p, acc);
    if (flags & T_COUNT) p = disasm_decimal(disasm_char(p, '#'), bits(w, 20, 8));
    if (flags & T_COMMA_3) p = disasm_char(p, ',');
    if (flags & T_ADDRESS_GENERATOR) p = address_generator(p, bits(w, 23, 0));
    if ((flags & T_SCALE) && scale != 0) {
        p = disasm_text(p, scale > 0 ? "ASR #" : "ASL #");
        p = disasm_decimal(p, scale > 0 ? scale : -scale);
    }
    // The field counts words from the next instruction: address 0x100 with 3 gives 0x100 + 12 + 4,
    // "0x0110".
    if (flags & T_LOOP_END) p = hex_digits(p, address + bits(w, 7, 0) * 4 + 4, 4);
    if (flags & T_MOVE_VALUE) {
        p = disasm_char(p, '#');
        // An odd code is a whole register and shows all 32 bits; an even one is a half and shows
        // the low 16.
        p = dest.code & 1 ? hex_digits(p, b.value, 8) : hex_digits(p, b.value & 0xFFFF, 4);
    }
    if (flags & T_BRANCH) {
        // A signed word offset from this instruction's own address: field 0xFFFF is -1, so at
        // 0x100 the target is "0x00fc".
        const int32_t offset = static_cast<int32_t>(bits(w, 19, 4) << 16) >> 16;
        p = hex_digits(p, address + static_cast<uint32_t>(offset) * 4, 4);
    }
    if (flags & T_RENAME) p = rename_field(p, w, comment);
    // Commas are printed by flag even if the part after them is empty, as with a zero scale, so
    // one may be left at the end.
    p = drop_comma(position, p);
    Disasm_EndComment(comment, p);
    return 4;
}

char *Disasm_OssiaCoprocessor(int cp, int cls, uint32_t w, uint32_t address, char *p, char *comment) {
    if (cp != 8 && cp != 9) return nullptr;
    char *r = nullptr;
    switch (cls) {
    case DISASM_CP_DATA: r = data_operation(w, p, comment); break;
    case DISASM_CP_REGISTER: r = register_transfer(cp, w, p, comment); break;
    case DISASM_CP_TRANSFER:
        r = cp == 8 ? transfer_cp8(w, address, p, comment) : transfer_cp9(w, address, p, comment);
        break;
    default: break;
    }
    // Unknown classes and rejected encodings both end here with r null; other coprocessors
    // returned earlier without a note.
    if (!r) Disasm_AddComment(comment, "Undefined Ossia");
    return r;
}
