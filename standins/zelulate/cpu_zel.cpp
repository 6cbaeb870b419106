// The 32-bit Zel instruction set. While an instruction runs r[15] reads as
// its address + 8.
#include <bit>

#include "cpu.h"
#include "cpu_ops.h"

namespace zelulate {

namespace {

inline uint32_t ror(uint32_t v, uint32_t n) { return std::rotr(v, int(n & 31)); }

// Second operand of a register form: Rm shifted by an amount or by Rs.
// carry comes in as the C flag and goes out as the shifter's carry.
inline uint32_t shifted_register(const uint32_t *r, uint32_t w, uint32_t &carry) {
    uint32_t rm = r[w & 15];
    const uint32_t type = (w >> 5) & 3;
    if (w & 0x10) {
        if ((w & 15) == 15) rm += 4;  // pc reads + 12 with a register shift
        const uint32_t amount = r[(w >> 8) & 15] & 0xFF;
        if (amount == 0) return rm;
        switch (type) {
        case 0:
            if (amount < 32) {
                carry = (rm >> (32 - amount)) & 1;
                return rm << amount;
            }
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
            carry = rm >> 31;
            return uint32_t(int32_t(rm) >> 31);
        default:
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
        if (amount == 0) return rm;
        carry = (rm >> (32 - amount)) & 1;
        return rm << amount;
    case 1:
        if (amount == 0) {
            carry = rm >> 31;
            return 0;
        }
        carry = (rm >> (amount - 1)) & 1;
        return rm >> amount;
    case 2:
        if (amount == 0) {
            carry = rm >> 31;
            return uint32_t(int32_t(rm) >> 31);
        }
        carry = (rm >> (amount - 1)) & 1;
        return uint32_t(int32_t(rm) >> amount);
    default:
        if (amount == 0) {  // RRX
            const uint32_t out = (carry << 31) | (rm >> 1);
            carry = rm & 1;
            return out;
        }
        carry = (rm >> (amount - 1)) & 1;
        return ror(rm, amount);
    }
}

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

inline int32_t half(uint32_t v, bool top) { return top ? int16_t(v >> 16) : int16_t(v); }

}  // namespace

[[gnu::always_inline]] inline void Cpu::exec_dp(uint32_t w, uint32_t b, uint32_t carry, uint32_t a) {
    const uint32_t op = (w >> 21) & 15, rd = (w >> 12) & 15;
    const bool s = w & (1u << 20);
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
        c = a >= b;
        v = ((a ^ b) & (a ^ res)) >> 31;
        break;
    case 3:
        res = b - a;
        c = b >= a;
        v = ((a ^ b) & (b ^ res)) >> 31;
        break;
    case 4:
    case 11:
        res = a + b;
        c = res < a;
        v = (~(a ^ b) & (a ^ res)) >> 31;
        break;
    case 5: {
        const uint64_t sum = uint64_t(a) + b + cin;
        res = uint32_t(sum);
        c = uint32_t(sum >> 32);
        v = (~(a ^ b) & (a ^ res)) >> 31;
        break;
    }
    case 6:
        res = a - b - (1 - cin);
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

void Cpu::exec_msr(uint32_t w, uint32_t operand) {
    uint32_t mask = 0;
    if (w & (1u << 16)) mask |= 0x000000FF;
    if (w & (1u << 17)) mask |= 0x0000FF00;
    if (w & (1u << 18)) mask |= 0x00FF0000;
    if (w & (1u << 19)) mask |= 0xFF000000;
    if (w & (1u << 22)) {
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
    if (n == 0) return;
    uint32_t addr = up ? base : base - 4 * n;
    if (pre == up) addr += 4;
    const uint32_t new_base = up ? base + 4 * n : base - 4 * n;
    if (!load) {
        for (int i = 0; i < 16; i++)
            if (list >> i & 1) {
                uint32_t v = i == 15 ? r[15] + 4 : user ? user_reg(i) : r[i];
                st32(addr, v);
                addr += 4;
            }
        if (wb && rn != 15) r[rn] = new_base;
        return;
    }
    uint32_t values[16];
    for (int i = 0; i < 16; i++)
        if (list >> i & 1) {
            values[i] = ld32(addr);
            addr += 4;
        }
    if (aborted_) return;
    if (wb && rn != 15) r[rn] = new_base;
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
    const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15, rs = (w >> 8) & 15, rm = w & 15;
    const bool s = w & (1u << 20);
    if ((w & 0x60) == 0) {
        if ((w & 0x0FC00000) == 0) {  // MUL, MLA: Rd in bits 19-16
            uint32_t res = r[rm] * r[rs];
            if (w & (1u << 21)) res += r[rd];
            if (rn == 15) set_pc(res);
            else r[rn] = res;
            if (s) cpsr = (cpsr & ~(PSR_N | PSR_Z)) | (res & PSR_N) | (res == 0 ? PSR_Z : 0);
            return;
        }
        if ((w & 0x0F800000) == 0x00800000) {  // long multiplies: RdHi 19-16, RdLo 15-12
            uint64_t res =
                (w & (1u << 22)) ? uint64_t(int64_t(int32_t(r[rm])) * int32_t(r[rs])) : uint64_t(r[rm]) * r[rs];
            if (w & (1u << 21)) res += uint64_t(r[rn]) << 32 | r[rd];
            r[rd] = uint32_t(res);
            r[rn] = uint32_t(res >> 32);
            if (rd == 15 || rn == 15) branched_ = true, r[15] &= ~3u;
            if (s) cpsr = (cpsr & ~(PSR_N | PSR_Z)) | (uint32_t(res >> 32) & PSR_N) | (res == 0 ? PSR_Z : 0);
            return;
        }
        if ((w & 0x0FB00F00) == 0x01000000) {  // SWP, SWPB
            const uint32_t addr = r[rn];
            if (w & (1u << 22)) {
                const uint32_t old = ld8(addr);
                st8(addr, r[rm]);
                if (aborted_) return;
                if (rd == 15) set_pc(old);
                else r[rd] = old;
            } else {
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
    if (!s && sh != 1) {
        undefined(pc);
        return;
    }
    const uint32_t offset = imm ? ((w >> 4) & 0xF0) | (w & 15) : r[rm];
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
            const uint32_t target = r[rm];
            r[14] = pc + 4;
            set_pc_exchange(target);
            return;
        }
        break;
    case 5: {  // QADD, QSUB, QDADD, QDSUB
        bool q = false;
        int64_t second = int32_t(r[rn]);
        if (op & 2) second = saturate(2 * second, q);
        const int32_t res = saturate((op & 1) ? int64_t(int32_t(r[rm])) - second : int64_t(int32_t(r[rm])) + second, q);
        if (q) cpsr |= PSR_Q;
        if (rd == 15) set_pc(uint32_t(res));
        else r[rd] = uint32_t(res);
        return;
    }
    case 8:
    case 10:
    case 12:
    case 14: {
        const bool x = w & 0x20, y = w & 0x40;
        uint32_t res;
        switch (op) {
        case 0: {  // SMLAxy
            const int64_t sum = int64_t(half(r[rm], x) * half(r[rs], y)) + int32_t(r[rd]);
            if (sum != int32_t(sum)) cpsr |= PSR_Q;
            res = uint32_t(sum);
            break;
        }
        case 1: {  // SMLAWy, SMULWy
            const int64_t product = (int64_t(int32_t(r[rm])) * half(r[rs], y)) >> 16;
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
    undefined(pc);
}

void Cpu::exec_zel(uint32_t pc, uint32_t w) {
    const uint32_t cond = w >> 28;
    if (cond != 14) {
        if (cond == 15) {
            if ((w & 0x0E000000) == 0x0A000000) {  // BLX to a Quill label
                r[14] = pc + 4;
                cpsr |= PSR_T;
                set_pc_quill(pc + 8 + (uint32_t(int32_t(w << 8) >> 6)) + ((w >> 23) & 2));
            }
            return;  // every other NV instruction never runs
        }
        if (!condition_passed(cond, cpsr)) return;
    }
    switch ((w >> 25) & 7) {
    case 0: {
        if ((w & 0x90) == 0x90) {
            exec_zel_extra(pc, w);
            return;
        }
        if ((w & 0x01900000) == 0x01000000) {
            exec_zel_misc(pc, w);
            return;
        }
        uint32_t carry = (cpsr >> 29) & 1;
        const uint32_t op2 = shifted_register(r, w, carry);
        const uint32_t rn = (w >> 16) & 15;
        exec_dp(w, op2, carry, r[rn] + ((rn == 15 && (w & 0x10)) ? 4 : 0));
        return;
    }
    case 1: {
        const uint32_t rot = ((w >> 8) & 15) * 2;
        const uint32_t op2 = ror(w & 0xFF, rot);
        if ((w & 0x01900000) == 0x01000000) {
            if (w & (1u << 21)) exec_msr(w, op2);
            else undefined(pc);
            return;
        }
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
            offset = shifted_register(r, w & ~0x10u, carry);
        } else {
            offset = w & 0xFFF;
        }
        const bool pre = w & (1u << 24), up = w & (1u << 23), byte = w & (1u << 22), wb = w & (1u << 21);
        const uint32_t base = r[rn], addr = up ? base + offset : base - offset, ea = pre ? addr : base;
        if (w & (1u << 20)) {
            const uint32_t v = byte ? ld8(ea) : ror(ld32(ea), (ea & 3) * 8);
            if (aborted_) return;
            if ((!pre || wb) && rn != 15) r[rn] = addr;
            if (rd == 15) set_pc_exchange(v);
            else r[rd] = v;
        } else {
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

}  // namespace zelulate
