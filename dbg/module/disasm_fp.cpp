// The floating-point coprocessor: data operations, register transfers and
// compares, single and multiple loads and stores.
#include "disasm_internal.h"

namespace {

// Bits 23-20 index this table and monadic_names directly, so both need all 16 entries.
const char *const dyadic_names[16] = {"ADF", "MUF", "SUF", "RSF", "DVF", "RDF", "POW", "RPW",
                                      "RMF", "FML", "FDV", "FRD", "POL", "XX1", "XX2", "XX3"};
const char *const monadic_names[16] = {"MVF", "MNF", "ABS", "RND", "SQT", "LOG", "LGN", "EXP",
                                       "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "URD", "NRM"};
const char *const compare_names[4] = {"CMF", "CNF", "CMFE", "CNFE"};
const char *const status_names[4] = {"WFS", "RFS", "WFC", "RFC"};
const char *const precision_names[4] = {"S", "D", "E", "P"};
const char *const rounding_names[4] = {"", "P", "M", "Z"};
const char *const constants[8] = {"#0", "#1", "#2", "#3", "#4", "#5", "#0.5", "#10"};

// The two precision bits are not adjacent: bit 19 is the high one and bit 7 the low one, so bit 19
// alone gives index 2, "E".
const char *operation_precision(uint32_t w) { return precision_names[disasm_bit(w, 19) * 2 + disasm_bit(w, 7)]; }
// Loads and stores keep the same two-bit code in bits 22 and 15.
const char *transfer_precision(uint32_t w) { return precision_names[disasm_bit(w, 22) * 2 + disasm_bit(w, 15)]; }
const char *rounding(uint32_t w) { return rounding_names[disasm_bits(w, 6, 5)]; }

// A zero following character appends nothing, as the last operand needs.
char *fp_register(uint32_t n, char following, char *p) {
    p = disasm_decimal(disasm_char(p, 'f'), n);
    return following ? disasm_char(p, following) : p;
}

// Fm, or with bit 3 one of the eight constants.
char *fp_operand(uint32_t w, char *p) {
    // Low bits 1110 set bit 3 and give m = 6, printed as "#0.5"; 0110 prints "f6".
    const uint32_t m = disasm_bits(w, 2, 0);
    return disasm_bit(w, 3) ? disasm_text(p, constants[m]) : fp_register(m, 0, p);
}

uint32_t fd(uint32_t w) { return disasm_bits(w, 14, 12); }
uint32_t fn(uint32_t w) { return disasm_bits(w, 18, 16); }

// Name, condition, then the precision and rounding letters.
char *fp_mnemonic(char *p, uint32_t w, const char *name, const char *precision, const char *round) {
    // Room for two letters and the terminator; the zero fill ends the text however many letters
    // are stored.
    char suffix[3] = {};
    int n = 0;
    if (*precision) suffix[n++] = *precision;
    if (*round) suffix[n++] = *round;
    return disasm_mnemonic(p, w, name, suffix);
}

char *data_operation(uint32_t w, char *p, char *comment) {
    const uint32_t op = disasm_bits(w, 23, 20);
    if (!disasm_bit(w, 15)) {
        p = fp_mnemonic(p, w, dyadic_names[op], operation_precision(w), rounding(w));
        // The nested calls run from the inside out, so the text reads Fd, Fn, Fm.
        return fp_operand(w, fp_register(fn(w), ',', fp_register(fd(w), ',', p)));
    }
    p = fp_mnemonic(p, w, monadic_names[op], operation_precision(w), rounding(w));
    // The one-operand form does not print Fn, so a non-zero field is only noted in the comment.
    Disasm_CommentIfNot(fn(w), 0, "Fn", comment);
    return fp_operand(w, fp_register(fd(w), ',', p));
}

char *register_transfer(uint32_t w, char *p) {
    const uint32_t rd = disasm_bits(w, 15, 12);
    const uint32_t op = disasm_bits(w, 23, 20);
    // Rd 15 marks a compare, which writes no ARM register. Bits 23 and 20 must both be set, which
    // leaves bits 22-21 to choose the name.
    if (rd == 15) {
        if (!disasm_bit(w, 23) || !disasm_bit(w, 20)) return nullptr;
        p = Disasm_Mnemonic(w, compare_names[disasm_bits(w, 22, 21)], 0, p);
        return fp_operand(w, fp_register(fn(w), ',', p));
    }
    switch (op) {
    case 0:
        p = fp_mnemonic(p, w, "FLT", operation_precision(w), rounding(w));
        return Disasm_Register(rd, 0, fp_register(fn(w), ',', p));
    case 1: p = fp_mnemonic(p, w, "FIX", "", rounding(w)); return fp_operand(w, Disasm_Register(rd, ',', p));
    case 2:
    case 3:
    case 4:
    // Codes 2 to 5 map to entries 0 to 3 of status_names.
    case 5: p = Disasm_Mnemonic(w, status_names[op - 2], 0, p); return Disasm_Register(rd, 0, p);
    default: return nullptr;
    }
}

char *transfer(int coprocessor, uint32_t w, uint32_t address, char *p, char *comment) {
    const bool load = disasm_bit(w, 20);
    if (coprocessor == 1) {
        p = fp_mnemonic(p, w, load ? "LDF" : "STF", transfer_precision(w), "");
        p = fp_register(fd(w), ',', p);
    } else {
        p = Disasm_Mnemonic(w, load ? "LFM" : "SFM", 0, p);
        p = fp_register(fd(w), ',', p);
        // The register count is split over bits 22 and 15, and 0 stands for 4: both bits set give
        // 3, both clear give 4.
        const uint32_t count = disasm_bit(w, 22) * 2 + disasm_bit(w, 15);
        p = disasm_char(disasm_decimal(p, count ? count : 4), ',');
    }
    // The offset field counts words, so it reaches at most 255 * 4 = 1020 bytes.
    p = Disasm_Address(w, address, disasm_bits(w, 7, 0) * 4, 0, 0, p);
    if (!disasm_bit(w, 24) && !disasm_bit(w, 21)) Disasm_AddComment(comment, "Postindexed, no WB");
    return p;
}

}  // namespace

// Returns nullptr for what it does not decode, and does so before any text is written. Coprocessor
// 2 is accepted for the transfer class alone.
char *Disasm_FPCoprocessor(int coprocessor, int cls, uint32_t w, uint32_t address, char *p, char *comment) {
    if (coprocessor == 2 && cls == DISASM_CP_TRANSFER) return transfer(2, w, address, p, comment);
    if (coprocessor != 1) return nullptr;
    switch (cls) {
    case DISASM_CP_DATA: return data_operation(w, p, comment);
    case DISASM_CP_REGISTER: return register_transfer(w, p);
    case DISASM_CP_TRANSFER: return transfer(1, w, address, p, comment);
    default: return nullptr;
    }
}
