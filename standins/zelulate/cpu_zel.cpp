// The 32-bit Zel instruction set. While an instruction runs r[15] reads as
// its address + 8.
#include <bit>

#include "cpu.h"
#include "cpu_ops.h"

namespace zelulate {

namespace {

// The mask brings n into 0 to 31, so rotating by 32 returns v unchanged.
inline uint32_t ror(uint32_t v, uint32_t n) { return std::rotr(v, int(n & 31)); }

// Second operand of a register form: Rm shifted by an amount or by Rs.
// carry comes in as the C flag and goes out as the shifter's carry.
inline uint32_t shifted_register(const uint32_t *r, uint32_t w, uint32_t &carry) {
    uint32_t rm = r[w & 15];
    const uint32_t type = (w >> 5) & 3;
    // Bit 4 selects an amount from a register, where 0 really means no shift; in the immediate
    // form below an encoded 0 has a meaning of its own for each type.
    if (w & 0x10) {
        if ((w & 15) == 15) rm += 4;  // pc reads + 12 with a register shift
        // The low byte of Rs is the amount, 0 to 255. C++ does not define shifts of 32 or more, so
        // each type handles those apart.
        const uint32_t amount = r[(w >> 8) & 15] & 0xFF;
        // carry is untouched, so the C flag passes through.
        if (amount == 0) return rm;
        switch (type) {
        case 0:
            if (amount < 32) {
                carry = (rm >> (32 - amount)) & 1;
                return rm << amount;
            }
            // At exactly 32 the last bit out is bit 0, above 32 it is a zero.
            carry = amount == 32 ? rm & 1 : 0;
            return 0;
        case 1:
            if (amount < 32) {
                carry = (rm >> (amount - 1)) & 1;
                return rm >> amount;
            }
            carry = amount == 32 ? rm >> 31 : 0;
            return 0;
        case 2:
            if (amount < 32) {
                carry = (rm >> (amount - 1)) & 1;
                return uint32_t(int32_t(rm) >> amount);
            }
            // From 32 on, carry and every result bit equal the sign bit.
            carry = rm >> 31;
            return uint32_t(int32_t(rm) >> 31);
        default:
            // A nonzero multiple of 32 leaves the value as it is but still moves bit 31 into
            // carry.
            if ((amount & 31) == 0) {
                carry = rm >> 31;
                return rm;
            }
            rm = ror(rm, amount);
            carry = rm >> 31;
            return rm;
        }
    }
    const uint32_t amount = (w >> 7) & 31;
    switch (type) {
    case 0:
        // The plain register: no shift, and C is kept. Returning early also avoids a shift by 32
        // in the next step.
        if (amount == 0) return rm;
        carry = (rm >> (32 - amount)) & 1;
        return rm << amount;
    case 1:
        // An encoded 0 stands for 32: all bits leave and the last one out is bit 31.
        if (amount == 0) {
            carry = rm >> 31;
            return 0;
        }
        carry = (rm >> (amount - 1)) & 1;
        return rm >> amount;
    case 2:
        // Stands for 32 too, leaving 0 or 0xFFFFFFFF by the sign.
        if (amount == 0) {
            carry = rm >> 31;
            return uint32_t(int32_t(rm) >> 31);
        }
        carry = (rm >> (amount - 1)) & 1;
        return uint32_t(int32_t(rm) >> amount);
    default:
        if (amount == 0) {  // RRX
            // A rotation by one through the carry: rm = 3 with C set gives 0x80000001 and carry 1.
            // The old carry must be used before the next line replaces it.
            const uint32_t out = (carry << 31) | (rm >> 1);
            carry = rm & 1;
            return out;
        }
        carry = (rm >> (amount - 1)) & 1;
        return ror(rm, amount);
    }
}

// Clamps v to 32 signed bits. q is raised but not lowered, so one flag can gather the outcome of
// several calls.
inline int32_t saturate(int64_t v, bool &q) {
    if (v > INT32_MAX) {
        q = true;
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        q = true;
        return INT32_MIN;
    }
    return int32_t(v);
}

// The casts extend the sign: for 0x8000FFFF the top half is -32768 and the bottom one -1.
inline int32_t half(uint32_t v, bool top) { return top ? int16_t(v >> 16) : int16_t(v); }

}  // namespace

// Runs a data-processing opcode on operands the caller has prepared: a is Rn, b the shifted or
// rotated second operand, carry what the shifter left. Both come in by value, so writing rd cannot
// disturb them.
[[gnu::always_inline]] inline void Cpu::exec_dp(uint32_t w, uint32_t b, uint32_t carry, uint32_t a) {
    const uint32_t op = (w >> 21) & 15, rd = (w >> 12) & 15;
    const bool s = w & (1u << 20);
    // These starting values serve the moves and logical operations, which put the shifter's carry
    // in C and keep V. The arithmetic cases replace both.
    uint32_t res, c = carry, v = (cpsr >> 28) & 1;
    const uint32_t cin = (cpsr >> 29) & 1;
    switch (op) {
    case 0:
    case 8: res = a & b; break;
    case 1:
    case 9: res = a ^ b; break;
    case 2:
    case 10:
        res = a - b;
        // C means no borrow: 5 - 5 sets it, 4 - 5 clears it.
        c = a >= b;
        v = ((a ^ b) & (a ^ res)) >> 31;
        break;
    case 3:
        res = b - a;
        c = b >= a;
        // The operands are swapped in the reverse subtraction, so the sign of the result is
        // compared with b, not a.
        v = ((a ^ b) & (b ^ res)) >> 31;
        break;
    case 4:
    case 11:
        res = a + b;
        // A sum that wrapped is below a: 0xFFFFFFFF + 1 gives 0 and sets C.
        c = res < a;
        v = (~(a ^ b) & (a ^ res)) >> 31;
        break;
    case 5: {
        // With a carry in, comparing the result with a is not enough: a + 0xFFFFFFFF + 1 returns
        // to a. Bit 32 of the wide sum gives the carry.
        const uint64_t sum = uint64_t(a) + b + cin;
        res = uint32_t(sum);
        c = uint32_t(sum >> 32);
        v = (~(a ^ b) & (a ^ res)) >> 31;
        break;
    }
    case 6:
        res = a - b - (1 - cin);
        // Widened so that b plus the borrow cannot wrap to 0 when b is 0xFFFFFFFF.
        c = uint64_t(a) >= uint64_t(b) + (1 - cin);
        v = ((a ^ b) & (a ^ res)) >> 31;
        break;
    case 7:
        res = b - a - (1 - cin);
        c = uint64_t(b) >= uint64_t(a) + (1 - cin);
        v = ((a ^ b) & (b ^ res)) >> 31;
        break;
    case 12: res = a | b; break;
    case 13: res = b; break;
    case 14: res = a & ~b; break;
    default: res = ~b; break;
    }
    if (op >= 8 && op <= 11) {  // compares write only the flags
        cpsr = (cpsr & 0x0FFFFFFF) | (res & PSR_N) | (res == 0 ? PSR_Z : 0) | (c << 29) | (v << 28);
        return;
    }
    if (rd == 15) {
        if (s) {
            // The saved status must be back before quill() is asked, since the restored state
            // decides how the target is taken. The flags then come from the saved status, not from
            // this result.
            copy_spsr_to_cpsr();
            if (quill()) {
                set_pc_quill(res);
                return;
            }
        }
        set_pc(res);
        return;
    }
    r[rd] = res;
    if (s) cpsr = (cpsr & 0x0FFFFFFF) | (res & PSR_N) | (res == 0 ? PSR_Z : 0) | (c << 29) | (v << 28);
}

// Bits 16 to 19 each let one byte of the status be written, and bit 22 chooses the saved status
// instead of the current one. With bit 19 alone the mask is 0xFF000000, so just the top byte
// changes.
void Cpu::exec_msr(uint32_t w, uint32_t operand) {
    uint32_t mask = 0;
    if (w & (1u << 16)) mask |= 0x000000FF;
    if (w & (1u << 17)) mask |= 0x0000FF00;
    if (w & (1u << 18)) mask |= 0x00FF0000;
    if (w & (1u << 19)) mask |= 0xFF000000;
    if (w & (1u << 22)) {
        // In a mode without a saved status the write does nothing.
        if (mode_has_spsr(mode())) set_spsr(mode(), (spsr(mode()) & ~mask) | (operand & mask));
        return;
    }
    if (mode() == MODE_USR) mask &= 0xFF000000;  // User may change only the flags
    set_cpsr((cpsr & ~mask) | (operand & mask));
}

void Cpu::exec_block(uint32_t w) {
    const uint32_t rn = (w >> 16) & 15, list = w & 0xFFFF;
    const bool pre = w & (1u << 24), up = w & (1u << 23), user = w & (1u << 22), wb = w & (1u << 21),
               load = w & (1u << 20);
    const uint32_t n = uint32_t(std::popcount(list)), base = r[rn];
    // An empty list moves nothing and leaves the base alone, even with write-back.
    if (n == 0) return;
    // Registers go in rising order from the lowest address, whichever way the base moves, so a
    // descending transfer starts below the base.
    uint32_t addr = up ? base : base - 4 * n;
    // Increment-before and decrement-after start one word higher. For three registers and base
    // 0x1000 the first address is 0x1000 (after) or 0x1004 (before) going up, and 0xFF8 (after) or
    // 0xFF4 (before) going down.
    if (pre == up) addr += 4;
    const uint32_t new_base = up ? base + 4 * n : base - 4 * n;
    if (!load) {
        for (int i = 0; i < 16; i++)
            if (list >> i & 1) {
                // r[15] reads as pc + 8, so the pc is stored as pc + 12. With bit 22 set the other
                // registers come from the user bank.
                uint32_t v = i == 15 ? r[15] + 4 : user ? user_reg(i) : r[i];
                st32(addr, v);
                addr += 4;
            }
        if (wb && rn != 15) r[rn] = new_base;
        return;
    }
    // Loads are held here, so an abort returns before any register or the base has changed.
    uint32_t values[16];
    for (int i = 0; i < 16; i++)
        if (list >> i & 1) {
            values[i] = ld32(addr);
            addr += 4;
        }
    if (aborted_) return;
    // Written ahead of the loaded registers, so a base that is also in the list ends with the
    // loaded value.
    if (wb && rn != 15) r[rn] = new_base;
    // Bit 22 has two meanings: without the pc in the list it picks the user bank, with the pc it
    // restores the saved status and the current bank is loaded.
    const bool user_bank = user && !(list & 0x8000);
    for (int i = 0; i < 15; i++)
        if (list >> i & 1) {
            if (user_bank) set_user_reg(i, values[i]);
            else r[i] = values[i];
        }
    if (list & 0x8000) {
        if (!user) {
            set_pc_exchange(values[15]);
            return;
        }
        // With the saved status restored, its state holds.
        copy_spsr_to_cpsr();
        if (quill()) set_pc_quill(values[15]);
        else set_pc(values[15]);
    }
}

// Multiplies, swaps and halfword transfers (bits 7 and 4 set in class 000).
void Cpu::exec_zel_extra(uint32_t pc, uint32_t w) {
    // The names follow the transfers. In the multiplies rn is the destination or the high word,
    // and rd the addend or the low word.
    const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15, rs = (w >> 8) & 15, rm = w & 15;
    const bool s = w & (1u << 20);
    // Bits 6 and 5 both clear mark the multiplies and swaps; other values are transfers.
    if ((w & 0x60) == 0) {
        if ((w & 0x0FC00000) == 0) {  // MUL, MLA: Rd in bits 19-16
            uint32_t res = r[rm] * r[rs];
            if (w & (1u << 21)) res += r[rd];
            if (rn == 15) set_pc(res);
            else r[rn] = res;
            // N and Z alone change; C and V are kept.
            if (s) cpsr = (cpsr & ~(PSR_N | PSR_Z)) | (res & PSR_N) | (res == 0 ? PSR_Z : 0);
            return;
        }
        if ((w & 0x0F800000) == 0x00800000) {  // long multiplies: RdHi 19-16, RdLo 15-12
            uint64_t res =
                (w & (1u << 22)) ? uint64_t(int64_t(int32_t(r[rm])) * int32_t(r[rs])) : uint64_t(r[rm]) * r[rs];
            // The addend is the register pair, high word in rn, and the sum wraps at 64 bits.
            if (w & (1u << 21)) res += uint64_t(r[rn]) << 32 | r[rd];
            // The pair was read into res before this, so overwriting it is harmless to the result.
            r[rd] = uint32_t(res);
            r[rn] = uint32_t(res >> 32);
            // The words went straight into r, so branched_ is set by hand; otherwise general would
            // replace r[15] with pc + 4.
            if (rd == 15 || rn == 15) branched_ = true, r[15] &= ~3u;
            // The flags describe the 64-bit result: N is its bit 63, and Z needs both words to be
            // 0.
            if (s) cpsr = (cpsr & ~(PSR_N | PSR_Z)) | (uint32_t(res >> 32) & PSR_N) | (res == 0 ? PSR_Z : 0);
            return;
        }
        if ((w & 0x0FB00F00) == 0x01000000) {  // SWP, SWPB
            const uint32_t addr = r[rn];
            if (w & (1u << 22)) {
                const uint32_t old = ld8(addr);
                // The store reads rm before rd is written, so with rm and rd the same the register
                // and memory trade values.
                st8(addr, r[rm]);
                if (aborted_) return;
                if (rd == 15) set_pc(old);
                else r[rd] = old;
            } else {
                // The old word is rotated as in an ordinary load: an address ending in 2 swaps its
                // halves.
                const uint32_t old = ror(ld32(addr), (addr & 3) * 8);
                st32(addr, r[rm]);
                if (aborted_) return;
                if (rd == 15) set_pc(old);
                else r[rd] = old;
            }
            return;
        }
        undefined(pc);
        return;
    }
    // Halfword and signed transfers.
    const bool pre = w & (1u << 24), up = w & (1u << 23), imm = w & (1u << 22), wb = w & (1u << 21);
    const uint32_t sh = (w >> 5) & 3;
    // Without the load bit, just the plain halfword (1) is a form here; 2 and 3 are signed and
    // exist as loads.
    if (!s && sh != 1) {
        undefined(pc);
        return;
    }
    // The 8-bit immediate is split around sh: bits 11-8 give the high half and bits 3-0 the low
    // one, so 1 and 4 make 0x14.
    const uint32_t offset = imm ? ((w >> 4) & 0xF0) | (w & 15) : r[rm];
    // Post-indexing uses the old base as the address and then always writes addr back;
    // pre-indexing uses addr and writes it back if asked.
    const uint32_t base = r[rn], addr = up ? base + offset : base - offset, ea = pre ? addr : base;
    if (!s) {
        st16(ea, rd == 15 ? r[15] + 4 : r[rd]);
        if (aborted_) return;
        if ((!pre || wb) && rn != 15) r[rn] = addr;
        return;
    }
    uint32_t v;
    if (sh == 1) v = ld16(ea);
    else if (sh == 2) v = uint32_t(int32_t(int8_t(ld8(ea))));
    else v = uint32_t(int32_t(int16_t(ld16(ea))));
    if (aborted_) return;
    // The base goes first, so if rd is the same register the loaded value wins.
    if ((!pre || wb) && rn != 15) r[rn] = addr;
    if (rd == 15) set_pc(v);
    else r[rd] = v;
}

// Status transfers, branch and exchange, CLZ, saturating arithmetic and
// halfword multiplies: the compare opcodes without S in class 000.
void Cpu::exec_zel_misc(uint32_t pc, uint32_t w) {
    const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15, rs = (w >> 8) & 15, rm = w & 15;
    const uint32_t op = (w >> 21) & 3, low = (w >> 4) & 15;
    switch (low) {
    case 0:
        // Bit 0 of op separates writing a status from reading one, and its upper bit, bit 22 of w,
        // picks the saved status.
        if (op & 1) exec_msr(w, r[rm]);
        else {
            const uint32_t v = (w & (1u << 22)) ? spsr(mode()) : cpsr;
            if (rd == 15) set_pc(v);
            else r[rd] = v;
        }
        return;
    case 1:
        if (op == 1) {  // BX
            set_pc_exchange(r[rm]);
            return;
        }
        if (op == 3) {  // CLZ
            const uint32_t v = uint32_t(std::countl_zero(r[rm]));
            if (rd == 15) set_pc(v);
            else r[rd] = v;
            return;
        }
        break;
    case 3:
        if (op == 1) {  // BLX register
            // Taken before the link is written, so a branch through r14 uses its old value.
            const uint32_t target = r[rm];
            r[14] = pc + 4;
            set_pc_exchange(target);
            return;
        }
        break;
    case 5: {  // QADD, QSUB, QDADD, QDSUB
        bool q = false;
        // Widened to 64 bits so that doubling, adding and subtracting cannot overflow before
        // saturate looks at them.
        int64_t second = int32_t(r[rn]);
        // The doubling saturates by itself: 0x40000000 doubled becomes 0x7FFFFFFF and raises q,
        // even if the final sum fits.
        if (op & 2) second = saturate(2 * second, q);
        const int32_t res = saturate((op & 1) ? int64_t(int32_t(r[rm])) - second : int64_t(int32_t(r[rm])) + second, q);
        // Q is set and not cleared here, so it stays on over later operations.
        if (q) cpsr |= PSR_Q;
        if (rd == 15) set_pc(uint32_t(res));
        else r[rd] = uint32_t(res);
        return;
    }
    case 8:
    case 10:
    case 12:
    case 14: {
        // x picks the half of rm and y the half of rs, the top one when set.
        const bool x = w & 0x20, y = w & 0x40;
        uint32_t res;
        switch (op) {
        case 0: {  // SMLAxy
            const int64_t sum = int64_t(half(r[rm], x) * half(r[rs], y)) + int32_t(r[rd]);
            // Overflow raises Q, but the result wraps; it is not clamped. The product alone fits,
            // its largest value being 0x40000000.
            if (sum != int32_t(sum)) cpsr |= PSR_Q;
            res = uint32_t(sum);
            break;
        }
        case 1: {  // SMLAWy, SMULWy
            // A 32 by 16 bit product has up to 48 bits; the shift keeps its upper 32.
            const int64_t product = (int64_t(int32_t(r[rm])) * half(r[rs], y)) >> 16;
            // Here x does not select a half, it leaves out the addition.
            if (x) {
                res = uint32_t(product);
                break;
            }
            const int64_t sum = int64_t(int32_t(product)) + int32_t(r[rd]);
            if (sum != int32_t(sum)) cpsr |= PSR_Q;
            res = uint32_t(sum);
            break;
        }
        case 2: {  // SMLALxy
            uint64_t acc = uint64_t(r[rn]) << 32 | r[rd];
            acc += uint64_t(int64_t(half(r[rm], x) * half(r[rs], y)));
            r[rd] = uint32_t(acc);
            r[rn] = uint32_t(acc >> 32);
            // As after the long multiplies, a direct write to r[15] has to be marked as a jump.
            if (rd == 15 || rn == 15) branched_ = true, r[15] &= ~3u;
            return;
        }
        default: res = uint32_t(half(r[rm], x) * half(r[rs], y)); break;  // SMULxy
        }
        if (rn == 15) set_pc(res);
        else r[rn] = res;
        return;
    }
    default: break;
    }
    // Reached by each combination that broke out of the switch.
    undefined(pc);
}

// Expects r[15] at pc + 8, set by ZelOps::general. The condition is settled first, then bits 27-25
// pick the class, and the special forms are taken out ahead of the general ones they share
// encodings with.
void Cpu::exec_zel(uint32_t pc, uint32_t w) {
    const uint32_t cond = w >> 28;
    if (cond != 14) {
        if (cond == 15) {
            if ((w & 0x0E000000) == 0x0A000000) {  // BLX to a Quill label
                r[14] = pc + 4;
                cpsr |= PSR_T;
                // The shifts extend the 24-bit field's sign and multiply it by 4; bit 24 adds a
                // halfword. At 0x100 with field 1 and bit 24 set the target is 0x108 + 4 + 2 =
                // 0x10E.
                set_pc_quill(pc + 8 + (uint32_t(int32_t(w << 8) >> 6)) + ((w >> 23) & 2));
            }
            return;  // every other NV instruction never runs
        }
        if (!condition_passed(cond, cpsr)) return;
    }
    switch ((w >> 25) & 7) {
    case 0: {
        // A shift by a register has bit 7 clear, so both bits set cannot be a data-processing
        // form.
        if ((w & 0x90) == 0x90) {
            exec_zel_extra(pc, w);
            return;
        }
        // These are the compare opcodes without S. They must leave here, because exec_dp would run
        // them as compares and write the flags.
        if ((w & 0x01900000) == 0x01000000) {
            exec_zel_misc(pc, w);
            return;
        }
        uint32_t carry = (cpsr >> 29) & 1;
        const uint32_t op2 = shifted_register(r, w, carry);
        const uint32_t rn = (w >> 16) & 15;
        // With the amount in a register the pc reads as pc + 12 for Rn, as shifted_register has it
        // for Rm.
        exec_dp(w, op2, carry, r[rn] + ((rn == 15 && (w & 0x10)) ? 4 : 0));
        return;
    }
    case 1: {
        // The field counts in steps of two: w ending in 0x4FF rotates 0xFF right by 8, giving
        // 0xFF000000.
        const uint32_t rot = ((w >> 8) & 15) * 2;
        const uint32_t op2 = ror(w & 0xFF, rot);
        if ((w & 0x01900000) == 0x01000000) {
            if (w & (1u << 21)) exec_msr(w, op2);
            else undefined(pc);
            return;
        }
        // A rotated immediate puts its bit 31 in the carry; an unrotated one keeps C.
        exec_dp(w, op2, rot ? op2 >> 31 : (cpsr >> 29) & 1, r[(w >> 16) & 15]);
        return;
    }
    case 2:
    case 3: {
        if ((w & 0x02000010) == 0x02000010) {
            undefined(pc);
            return;
        }
        const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15;
        uint32_t offset;
        if (w & (1u << 25)) {
            uint32_t carry = (cpsr >> 29) & 1;
            // Clearing bit 4 holds the helper to its immediate-amount form. The carry it leaves is
            // dropped, as transfers do not set flags.
            offset = shifted_register(r, w & ~0x10u, carry);
        } else {
            offset = w & 0xFFF;
        }
        const bool pre = w & (1u << 24), up = w & (1u << 23), byte = w & (1u << 22), wb = w & (1u << 21);
        const uint32_t base = r[rn], addr = up ? base + offset : base - offset, ea = pre ? addr : base;
        if (w & (1u << 20)) {
            const uint32_t v = byte ? ld8(ea) : ror(ld32(ea), (ea & 3) * 8);
            if (aborted_) return;
            // Write-back comes before the loaded value, so a load into its own base keeps what was
            // loaded.
            if ((!pre || wb) && rn != 15) r[rn] = addr;
            if (rd == 15) set_pc_exchange(v);
            else r[rd] = v;
        } else {
            // Read before any write-back, so storing the base register stores its old value.
            const uint32_t v = rd == 15 ? r[15] + 4 : r[rd];
            if (byte) st8(ea, v);
            else st32(ea, v);
            if (aborted_) return;
            if ((!pre || wb) && rn != 15) r[rn] = addr;
        }
        return;
    }
    case 4: exec_block(w); return;
    case 5:
        if (w & (1u << 24)) r[14] = pc + 4;
        // A signed word count from pc + 8: 0xFFFFFE is -2, or -8 bytes, a branch to itself.
        set_pc(pc + 8 + uint32_t(int32_t(w << 8) >> 6));
        return;
    case 6:
        undefined(pc);  // coprocessor transfers: no coprocessor here
        return;
    default:
        if (w & (1u << 24)) software_interrupt(pc, w & 0xFFFFFF);
        else undefined(pc);
        return;
    }
}


// Decoded forms. Each runs one form as exec_zel would, for the cases its
// decoding allows (condition always, no pc among the registers).
struct ZelOps {
    // Sets up what exec_zel relies on, runs the kept word and turns r[15] into the next address. A
    // failed condition looks like any other instruction that did not jump.
    static uint32_t general(Cpu &c, Op &op, uint32_t pc) {
        c.branched_ = false;
        c.r[15] = pc + 8;
        c.exec_zel(pc, op.w);
        if (!c.branched_) c.r[15] = pc + 4;
        c.between_halves_ = false;
        // The instruction switched to Quill, so the address is aligned to a halfword.
        if (c.cpsr & PSR_T) {
            c.event_ = true;  // the loop goes on in the other set
            return c.r[15] & ~1u;
        }
        return c.r[15] & ~3u;
    }

    // The data-processing result of op OP, with the flags when S.
    template <uint32_t OP, bool S>
    [[gnu::always_inline]] static inline void alu(Cpu &c, const Op &op, uint32_t a, uint32_t b, uint32_t carry) {
        // As in exec_dp, the logical operations keep these: the shifter's carry and the old V.
        uint32_t res, cf = carry, v = (c.cpsr >> 28) & 1;
        if constexpr (OP == 0 || OP == 8) res = a & b;
        else if constexpr (OP == 1 || OP == 9) res = a ^ b;
        else if constexpr (OP == 2 || OP == 10) {
            res = a - b;
            cf = a >= b;
            v = ((a ^ b) & (a ^ res)) >> 31;
        } else if constexpr (OP == 3) {
            res = b - a;
            cf = b >= a;
            v = ((a ^ b) & (b ^ res)) >> 31;
        } else if constexpr (OP == 4 || OP == 11) {
            res = a + b;
            cf = res < a;
            v = (~(a ^ b) & (a ^ res)) >> 31;
        } else if constexpr (OP == 12) res = a | b;
        else if constexpr (OP == 13) res = b;
        else if constexpr (OP == 14) res = a & ~b;
        else res = ~b;
        if constexpr (OP < 8 || OP > 11) c.r[op.rd] = res;
        if constexpr (S)
            c.cpsr = (c.cpsr & 0x0FFFFFFF) | (res & PSR_N) | (res == 0 ? PSR_Z : 0) | (cf << 29) | (v << 28);
        c.between_halves_ = false;
    }

    // Second operand an immediate; shift 1: its carry is its bit 31.
    template <uint32_t OP, bool S>
    static uint32_t dp_imm(Cpu &c, Op &op, uint32_t pc) {
        // decode puts 1 in shift when the immediate was rotated; otherwise the current C flag
        // passes through.
        const uint32_t carry = op.shift ? op.imm >> 31 : (c.cpsr >> 29) & 1;
        alu<OP, S>(c, op, c.r[op.rn], op.imm, carry);
        return pc + 4;
    }
    // Second operand a register as it is.
    template <uint32_t OP, bool S>
    static uint32_t dp_reg(Cpu &c, Op &op, uint32_t pc) {
        alu<OP, S>(c, op, c.r[op.rn], c.r[op.rm], (c.cpsr >> 29) & 1);
        return pc + 4;
    }
    // Second operand a register shifted by an amount.
    template <uint32_t OP, bool S>
    static uint32_t dp_shift(Cpu &c, Op &op, uint32_t pc) {
        uint32_t carry = (c.cpsr >> 29) & 1;
        // The shift type and amount are not decoded into op, so they are read from the word each
        // time.
        const uint32_t b = shifted_register(c.r, op.w, carry);
        alu<OP, S>(c, op, c.r[op.rn], b, carry);
        return pc + 4;
    }

    // Word and byte transfers with an immediate offset (imm, signed):
    // MODE 0 offset, 1 pre-indexed with write-back, 2 post-indexed.
    template <bool LOAD, bool BYTE, int MODE>
    static uint32_t transfer(Cpu &c, Op &op, uint32_t pc) {
        // imm is negative for a downward offset and the unsigned sum wraps, so one addition covers
        // both directions.
        const uint32_t base = c.r[op.rn], addr = base + op.imm, ea = MODE == 2 ? base : addr;
        if constexpr (LOAD) {
            const uint32_t v = BYTE ? c.mem.read8(ea) : ror(c.mem.read32(ea & ~3u), (ea & 3) * 8);
            if constexpr (MODE != 0) c.r[op.rn] = addr;
            c.r[op.rd] = v;
        } else {
            if constexpr (BYTE) c.mem.write8(ea, uint8_t(c.r[op.rd]));
            else c.mem.write32(ea & ~3u, c.r[op.rd]);
            // After the store, so storing the base register itself writes its old value.
            if constexpr (MODE != 0) c.r[op.rn] = addr;
        }
        c.between_halves_ = false;
        return pc + 4;
    }

    // Branches; imm the target.
    template <bool LINK>
    static uint32_t branch(Cpu &c, Op &op, uint32_t pc) {
        c.between_halves_ = false;
        if (op.shift != 14 && !condition_passed(op.shift, c.cpsr)) return pc + 4;
        // The link is written only once the condition has passed.
        if constexpr (LINK) c.r[14] = pc + 4;
        return op.imm;
    }

    template <bool S>
    static OpHandler dp_form(uint32_t opcode, int kind) {
// Each row turns a runtime opcode into its template instance; kind 0 is an immediate, 1 a plain
// register, 2 a shifted one.
#define ZEL_DP_ROW(OP)                                                                       \
    case OP:                                                                                 \
        return kind == 0 ? &dp_imm<OP, S> : kind == 1 ? &dp_reg<OP, S> : &dp_shift<OP, S>;
        switch (opcode) {
            ZEL_DP_ROW(0)
            ZEL_DP_ROW(1)
            ZEL_DP_ROW(2)
            ZEL_DP_ROW(3)
            ZEL_DP_ROW(4)
            ZEL_DP_ROW(8)
            ZEL_DP_ROW(9)
            ZEL_DP_ROW(10)
            ZEL_DP_ROW(11)
            ZEL_DP_ROW(12)
            ZEL_DP_ROW(13)
            ZEL_DP_ROW(14)
            ZEL_DP_ROW(15)
        default: return nullptr;  // the ones with the carry in
        }
#undef ZEL_DP_ROW
    }

    static OpHandler data_processing(Op &op, uint32_t w, uint32_t pc) {
        const uint32_t opcode = (w >> 21) & 15;
        const bool s = w & (1u << 20);
        if (opcode >= 8 && opcode <= 11 && !s) return nullptr;  // status and misc forms
        op.rd = uint8_t((w >> 12) & 15);
        op.rn = uint8_t((w >> 16) & 15);
        op.rm = uint8_t(w & 15);
        // A pc operand needs a value these handlers do not set up. In the two moves the rn field
        // is ignored, so 15 is allowed there.
        if (op.rd == 15 || (op.rn == 15 && opcode != 13 && opcode != 15)) return nullptr;
        int kind;
        if (w & (1u << 25)) {
            const uint32_t rot = ((w >> 8) & 15) * 2;
            op.imm = ror(w & 0xFF, rot);
            op.shift = rot != 0;
            kind = 0;
        } else {
            // Amounts held in a register go to general, as do the multiplies and halfword
            // transfers.
            if ((w & 0x90) == 0x90 || (w & 0x10)) return nullptr;
            if (op.rm == 15) {
                // A shifted pc is left to general; unshifted, it becomes a constant below.
                if (w & 0xFF0) return nullptr;
                op.imm = pc + 8;  // the pc as it reads, a constant here
                op.shift = 0;
                kind = 0;
            } else {
                kind = (w & 0xFF0) == 0 ? 1 : 2;
            }
        }
        if (opcode == 13 || opcode == 15) op.rn = 0;  // not read
        return s ? dp_form<true>(opcode, kind) : dp_form<false>(opcode, kind);
    }

    template <bool LOAD, bool BYTE>
    static OpHandler transfer_mode(int mode) {
        return mode == 0 ? &transfer<LOAD, BYTE, 0> : mode == 1 ? &transfer<LOAD, BYTE, 1> : &transfer<LOAD, BYTE, 2>;
    }

    static OpHandler single_transfer(Op &op, uint32_t w) {
        if (w & (1u << 25)) return nullptr;  // register offsets
        const bool pre = w & (1u << 24), up = w & (1u << 23), byte = w & (1u << 22), wb = w & (1u << 21),
                   load = w & (1u << 20);
        if (!pre && wb) return nullptr;  // user-mode transfers
        op.rd = uint8_t((w >> 12) & 15);
        op.rn = uint8_t((w >> 16) & 15);
        if (op.rd == 15 || op.rn == 15) return nullptr;
        // A downward offset of 4 is kept as 0xFFFFFFFC, which the handler's addition turns into a
        // subtraction.
        op.imm = up ? (w & 0xFFF) : 0u - (w & 0xFFF);
        const int mode = !pre ? 2 : wb ? 1 : 0;
        if (load) return byte ? transfer_mode<true, true>(mode) : transfer_mode<true, false>(mode);
        return byte ? transfer_mode<false, true>(mode) : transfer_mode<false, false>(mode);
    }

    // Bakes pc into branch targets and pc operands, so an op must be decoded again for another
    // address. Null means general.
    static OpHandler decode(Op &op, uint32_t pc) {
        const uint32_t w = op.w, cond = w >> 28;
        const uint32_t kind = (w >> 25) & 7;
        if (kind == 5) {
            // Condition 15 is the branch into Quill code, which changes state and needs general.
            if (cond == 15) return nullptr;
            op.shift = uint8_t(cond);
            op.imm = pc + 8 + uint32_t(int32_t(w << 8) >> 6);
            return (w & (1u << 24)) ? &branch<true> : &branch<false>;
        }
        // Outside branches the handlers do not test a condition, so other conditions must go to
        // general.
        if (cond != 14) return nullptr;
        if (kind <= 1) return data_processing(op, w, pc);
        if (kind <= 3) return single_transfer(op, w);
        return nullptr;
    }
};

void decode_zel(Cpu &, Op &op, uint32_t pc) {
    op.rd = op.rn = op.rm = op.shift = 0;
    op.imm = 0;
    OpHandler fn = ZelOps::decode(op, pc);
    // Fields filled before a null return may remain, which does no harm as general reads just the
    // word.
    op.fn = fn ? fn : &ZelOps::general;
}

}  // namespace zelulate
