// The text rules every disassembler output follows: mnemonic field and
// padding, registers, immediates, addresses, register lists and notes.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "disasm_internal.h"

// Builds the text of one instruction piece by piece in a buffer the caller owns. Disasm_Begin
// stores the callback, its argument and the end of the usable room in the shared disasm_call, so
// it has to run before the other writers. A writer takes the current end of the text, appends
// there and returns the new end for the next writer, leaving the text terminated. What passes the
// limit is dropped without an error. As disasm_call is one global, two disassemblies can't be in
// progress at once.
DisasmCall disasm_call;

namespace {

const char condition_names[16][3] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                     "HI", "LS", "GE", "LT", "GT", "LE", "",   "NV"};
const char shift_names[4][4] = {"LSL", "LSR", "ASR", "ROR"};

// The top four bits give 0 to 15, so the index stays inside the table; 0x1A000002 gives 1, NE.
const char *condition(uint32_t instruction) { return condition_names[instruction >> 28]; }

// vsnprintf into the rest of the call's text.
char *disasm_vformat(char *p, const char *format, va_list args) {
    if (p >= disasm_call.limit) {
        *p = 0;
        return p;
    }
    // The limit is itself a writable place, kept for the terminator, hence the + 1.
    const size_t room = static_cast<size_t>(disasm_call.limit - p) + 1;
    const int n = std::vsnprintf(p, room, format, args);
    if (n < 0) {
        *p = 0;
        return p;
    }
    // vsnprintf returns the length the whole text would have had, so a cut text must be clamped:
    // with room 5 and n 9 the new end is p + 4.
    return p + (static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1);
}

}  // namespace

char *disasm_char(char *p, char c) {
    if (p < disasm_call.limit) *p++ = c;
    *p = 0;
    return p;
}

char *disasm_text(char *p, const char *text) {
    while (*text && p < disasm_call.limit) *p++ = *text++;
    *p = 0;
    return p;
}

char *disasm_decimal(char *p, int64_t value) {
    char digits[24];
    int n = 0;
    // Negating as unsigned keeps the lowest int64_t value defined, where a signed negation would
    // overflow.
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) p = disasm_char(p, '-');
    while (n) p = disasm_char(p, digits[--n]);
    return p;
}

char *disasm_hex(char *p, uint32_t value) {
    static const char hex[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    // Digits come out lowest first and are written back in reverse; the do loop makes 0 print as
    // 0x0.
    do {
        digits[n++] = hex[value & 15];
        value >>= 4;
    } while (value);
    p = disasm_text(p, "0x");
    while (n) p = disasm_char(p, digits[--n]);
    return p;
}

char *disasm_pad(char *start, char *p) {
    long spaces = DISASM_MNEMONIC_WIDTH - (p - start);
    // A mnemonic as wide as the field or wider still gets one space, so it can't run into its
    // operands.
    if (spaces < 1) spaces = 1;
    while (spaces-- > 0) p = disasm_char(p, ' ');
    return p;
}

char *disasm_mnemonic(char *p, uint32_t instruction, const char *name, const char *suffix) {
    char *start = p;
    p = disasm_text(p, name);
    p = disasm_text(p, condition(instruction));
    p = disasm_text(p, suffix);
    return disasm_pad(start, p);
}

// Returning p unchanged is the signal for "no text", and callers compare against p to choose their
// own form. A null or non-advancing result also cuts the text back to p, which discards anything
// the callback wrote there.
char *disasm_symbol(int kind, int32_t value, uint32_t second, uint32_t third, char *p) {
    if (!disasm_call.callback) return p;
    char *r = disasm_call.callback(kind, value, second, third, disasm_call.argument, p);
    if (!r || r <= p) {
        *p = 0;
        return p;
    }
    if (r > disasm_call.limit) r = disasm_call.limit;
    *r = 0;
    return r;
}

// Bit 4 selects a shift by register (bits 11-8), otherwise bits 11-7 hold the amount. All zero in
// bits 11-5 means LSL #0, shown as the bare register.
char *disasm_shifted_register(uint32_t w, char *p) {
    p = Disasm_Register(disasm_bits(w, 3, 0), 0, p);
    const uint32_t type = disasm_bits(w, 6, 5);
    if (disasm_bit(w, 4)) {
        p = disasm_char(p, ',');
        p = disasm_text(p, shift_names[type]);
        p = disasm_char(p, ' ');
        return Disasm_Register(disasm_bits(w, 11, 8), 0, p);
    }
    if (disasm_bits(w, 11, 5) == 0) return p;
    uint32_t amount = disasm_bits(w, 11, 7);
    // ROR by 0 encodes RRX, so this test has to come before 0 is turned into 32.
    if (type == 3 && amount == 0) return disasm_text(p, ",RRX");
    if (amount == 0) amount = 32;  // LSR #0 and ASR #0 shift by 32
    p = disasm_char(p, ',');
    p = disasm_text(p, shift_names[type]);
    p = disasm_text(p, " #");
    return disasm_decimal(p, amount);
}

void Disasm_Begin(char *position, void *argument, DisasmSymbolCallback callback) {
    disasm_call.callback = callback;
    disasm_call.argument = argument;
    // The limit is the terminator's place, so the buffer needs DISASM_TEXT_MAX + 1 bytes.
    disasm_call.limit = position + DISASM_TEXT_MAX;
    *position = 0;
}

char *Disasm_EndComment(const char *comment, char *position) {
    if (!*comment) return position;
    position = disasm_text(position, " ; ? ");
    return disasm_text(position, comment);
}

// Notes collect in a separate buffer, joined by ", ", because they are found while operands are
// still being written. The buffer must start out terminated; a note that doesn't fit is cut or
// dropped.
void Disasm_AddComment(char *comment, const char *format, ...) {
    size_t used = std::strlen(comment);
    if (used && used + 2 < DISASM_COMMENT_SIZE) {
        std::memcpy(comment + used, ", ", 3);
        used += 2;
    }
    if (used + 1 >= DISASM_COMMENT_SIZE) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(comment + used, DISASM_COMMENT_SIZE - used, format, args);
    va_end(args);
}

void Disasm_CommentIfNot(uint32_t value, uint32_t expected, const char *name, char *comment) {
    if (value != expected) Disasm_AddComment(comment, "%s = %s%lx", name, "0x", static_cast<unsigned long>(value));
}

char *Disasm_Mnemonic(uint32_t instruction, const char *name, char letter, char *position) {
    const char suffix[2] = {letter, 0};
    return disasm_mnemonic(position, instruction, name, suffix);
}

// A '$' in the name marks where the condition goes, and only the part after it is then a format.
// Without one, the condition follows the formatted name: "SMLA%s" with "BT" under EQ gives
// SMLABTEQ.
char *Disasm_MnemonicFormat(char *position, uint32_t instruction, const char *name, ...) {
    char *p = position;
    va_list args;
    va_start(args, name);
    if (const char *dollar = std::strchr(name, '$')) {
        while (name < dollar) p = disasm_char(p, *name++);
        p = disasm_text(p, condition(instruction));
        p = disasm_vformat(p, dollar + 1, args);
    } else {
        p = disasm_vformat(p, name, args);
        p = disasm_text(p, condition(instruction));
    }
    va_end(args);
    return disasm_pad(position, p);
}

char *Disasm_Register(uint32_t n, char following, char *position) {
    char *p = position;
    if (n == 15) {
        p = disasm_text(p, "pc");
    } else {
        p = disasm_char(p, 'r');
        p = disasm_decimal(p, n);
    }
    return following ? disasm_char(p, following) : p;
}

// Values up to 9 print in decimal and larger ones in hex: 9 is #9, 10 is #0xa. A clear up flag
// puts the minus sign in front, even for 0.
char *Disasm_Immediate(uint32_t value, int up, char *position) {
    char *p = disasm_char(position, '#');
    if (!up) p = disasm_char(p, '-');
    return value <= 9 ? disasm_decimal(p, value) : disasm_hex(p, value);
}

char *Disasm_Address(uint32_t w, uint32_t address, uint32_t offset, uint32_t size, int coprocessor, char *p) {
    const uint32_t rn = disasm_bits(w, 19, 16);
    const bool pre = disasm_bit(w, 24), up = disasm_bit(w, 23), writeback = disasm_bit(w, 21);
    const bool load = disasm_bit(w, 20);
    const bool register_offset = !coprocessor && disasm_bit(w, 25);
    const int32_t signed_offset = up ? static_cast<int32_t>(offset) : -static_cast<int32_t>(offset);
    if (pre && !register_offset) {
        if (rn == 15) {
            // The pc reads as the instruction's address + 8: at 0x8000 with offset 0x10 and the up
            // bit clear, the target is 0x7ff8.
            const uint32_t target = address + 8 + static_cast<uint32_t>(signed_offset);
            char *r = disasm_symbol(load ? DISASM_PC_LOAD : DISASM_PC_STORE, signed_offset, target, size, p);
            return r != p ? r : disasm_hex(p, target);
        }
        char *r = disasm_symbol(load ? DISASM_BASE_LOAD : DISASM_BASE_STORE, signed_offset, rn, size, p);
        if (r != p) return r;
    }
    p = disasm_char(p, '[');
    p = Disasm_Register(rn, pre ? ',' : ']', p);
    if (!pre) p = disasm_char(p, ',');
    if (register_offset) {
        if (!up) p = disasm_char(p, '-');
        p = disasm_shifted_register(w, p);
    } else if (coprocessor && !pre && up && !writeback) {
        p = disasm_char(p, '{');
        // Here the field is an option number and no offset; the caller multiplied it by 4, so the
        // division restores it.
        p = disasm_decimal(p, offset / 4);
        p = disasm_char(p, '}');
    } else {
        p = Disasm_Immediate(offset, up, p);
    }
    if (pre) {
        p = disasm_char(p, ']');
        if (writeback) p = disasm_char(p, '!');
    }
    return p;
}

char *Disasm_RegisterList(uint32_t mask, char *p) {
    p = disasm_char(p, '{');
    bool first = true;
    for (uint32_t r = 0; r < 16; ++r) {
        if (!disasm_bit(mask, static_cast<int>(r))) continue;
        // Finds the end of a run of set bits; the bound at 15 keeps the run inside the sixteen
        // registers.
        uint32_t last = r;
        while (last < 15 && disasm_bit(mask, static_cast<int>(last + 1))) ++last;
        if (!first) p = disasm_char(p, ',');
        first = false;
        p = Disasm_Register(r, 0, p);
        if (last >= r + 1) {
            // Two neighbours are listed with a comma and three or more as a range: mask 0x800F
            // gives {r0-r3,pc}.
            p = disasm_char(p, last >= r + 2 ? '-' : ',');
            p = Disasm_Register(last, 0, p);
        }
        r = last;
    }
    return disasm_char(p, '}');
}
