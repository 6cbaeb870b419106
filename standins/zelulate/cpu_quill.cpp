// The 16-bit Quill instruction set. While an instruction runs r[15] reads
// as its address + 4.
#include <bit>

#include "cpu.h"
#include "cpu_ops.h"

namespace zelulate {

namespace {

inline uint32_t nz(uint32_t v) { return (v & PSR_N) | (v == 0 ? PSR_Z : 0); }

}  // namespace

void Cpu::exec_quill(uint32_t pc, uint32_t h) {
    const uint32_t rd = h & 7, rs = (h >> 3) & 7;
    const uint32_t cin = (cpsr >> 29) & 1;
    auto set_nzcv = [&](uint32_t res, uint32_t c, uint32_t v) {
        cpsr = (cpsr & 0x0FFFFFFF) | nz(res) | (c << 29) | (v << 28);
    };
    auto set_nzc = [&](uint32_t res, uint32_t c) { cpsr = (cpsr & 0x1FFFFFFF) | nz(res) | (c << 29); };
    auto set_nz = [&](uint32_t res) { cpsr = (cpsr & 0x3FFFFFFF) | nz(res); };
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        const uint64_t sum = uint64_t(a) + b + c;
        const uint32_t res = uint32_t(sum);
        set_nzcv(res, uint32_t(sum >> 32), (~(a ^ b) & (a ^ res)) >> 31);
        return res;
    };
    auto sub = [&](uint32_t a, uint32_t b, uint32_t c) {  // a - b - (1 - c)
        const uint32_t res = a - b - (1 - c);
        set_nzcv(res, uint64_t(a) >= uint64_t(b) + (1 - c), ((a ^ b) & (a ^ res)) >> 31);
        return res;
    };
    switch (h >> 13) {
    case 0: {
        const uint32_t op = (h >> 11) & 3;
        if (op == 3) {  // ADD, SUB with a register or a 3-bit immediate
            const uint32_t b = (h & 0x400) ? (h >> 6) & 7 : r[(h >> 6) & 7];
            r[rd] = (h & 0x200) ? sub(r[rs], b, 1) : add(r[rs], b, 0);
            return;
        }
        uint32_t v = r[rs], amount = (h >> 6) & 31, c = cin;
        if (op == 0) {
            if (amount) {
                c = (v >> (32 - amount)) & 1;
                v <<= amount;
            }
        } else if (op == 1) {
            if (amount == 0) {
                c = v >> 31;
                v = 0;
            } else {
                c = (v >> (amount - 1)) & 1;
                v >>= amount;
            }
        } else {
            if (amount == 0) {
                c = v >> 31;
                v = uint32_t(int32_t(v) >> 31);
            } else {
                c = (v >> (amount - 1)) & 1;
                v = uint32_t(int32_t(v) >> amount);
            }
        }
        r[rd] = v;
        set_nzc(v, c);
        return;
    }
    case 1: {  // MOV, CMP, ADD, SUB with an 8-bit immediate
        const uint32_t d = (h >> 8) & 7, imm = h & 0xFF;
        switch ((h >> 11) & 3) {
        case 0:
            r[d] = imm;
            set_nz(imm);
            break;
        case 1: sub(r[d], imm, 1); break;
        case 2: r[d] = add(r[d], imm, 0); break;
        default: r[d] = sub(r[d], imm, 1); break;
        }
        return;
    }
    case 2: {
        if ((h & 0x1C00) == 0) {  // ALU operations
            const uint32_t a = r[rd], b = r[rs];
            switch ((h >> 6) & 15) {
            case 0:
                r[rd] = a & b;
                set_nz(r[rd]);
                break;
            case 1:
                r[rd] = a ^ b;
                set_nz(r[rd]);
                break;
            case 2:
            case 3:
            case 4:
            case 7: {
                const uint32_t op = (h >> 6) & 15, amount = b & 0xFF;
                uint32_t v = a, c = cin;
                if (amount) {
                    if (op == 2) {
                        if (amount < 32) {
                            c = (v >> (32 - amount)) & 1;
                            v <<= amount;
                        } else {
                            c = amount == 32 ? v & 1 : 0;
                            v = 0;
                        }
                    } else if (op == 3) {
                        if (amount < 32) {
                            c = (v >> (amount - 1)) & 1;
                            v >>= amount;
                        } else {
                            c = amount == 32 ? v >> 31 : 0;
                            v = 0;
                        }
                    } else if (op == 4) {
                        if (amount < 32) {
                            c = (v >> (amount - 1)) & 1;
                            v = uint32_t(int32_t(v) >> amount);
                        } else {
                            c = v >> 31;
                            v = uint32_t(int32_t(v) >> 31);
                        }
                    } else {
                        v = std::rotr(v, int(amount & 31));
                        c = v >> 31;
                    }
                }
                r[rd] = v;
                set_nzc(v, c);
                break;
            }
            case 5: r[rd] = add(a, b, cin); break;
            case 6: r[rd] = sub(a, b, cin); break;
            case 8: set_nz(a & b); break;
            case 9: r[rd] = sub(0, b, 1); break;
            case 10: sub(a, b, 1); break;
            case 11: add(a, b, 0); break;
            case 12:
                r[rd] = a | b;
                set_nz(r[rd]);
                break;
            case 13:
                r[rd] = a * b;
                set_nz(r[rd]);
                break;
            case 14:
                r[rd] = a & ~b;
                set_nz(r[rd]);
                break;
            default:
                r[rd] = ~b;
                set_nz(r[rd]);
                break;
            }
            return;
        }
        if ((h & 0x1C00) == 0x0400) {  // high-register operations, BX, BLX
            const uint32_t m = (h >> 3) & 15, d = (h & 7) | ((h >> 4) & 8);
            switch ((h >> 8) & 3) {
            case 0:
                if (d == 15) set_pc_quill(r[15] + r[m]);
                else r[d] += r[m];
                break;
            case 1: sub(r[d], r[m], 1); break;
            case 2:
                if (d == 15) set_pc_quill(r[m]);
                else r[d] = r[m];
                break;
            default: {
                const uint32_t target = r[m];
                if (h & 0x80) r[14] = (pc + 2) | 1;
                set_pc_exchange(target);
                break;
            }
            }
            return;
        }
        if ((h & 0x1800) == 0x0800) {  // LDR Rd, [pc, #imm]
            const uint32_t v = ld32(((pc + 4) & ~3u) + (h & 0xFF) * 4);
            if (!aborted_) r[(h >> 8) & 7] = v;
            return;
        }
        const uint32_t addr = r[rs] + r[(h >> 6) & 7];
        uint32_t v = 0;
        switch ((h >> 9) & 7) {
        case 0: st32(addr, r[rd]); return;
        case 1: st16(addr, r[rd]); return;
        case 2: st8(addr, r[rd]); return;
        case 3: v = uint32_t(int32_t(int8_t(ld8(addr)))); break;
        case 4: v = std::rotr(ld32(addr), int((addr & 3) * 8)); break;
        case 5: v = ld16(addr); break;
        case 6: v = ld8(addr); break;
        default: v = uint32_t(int32_t(int16_t(ld16(addr)))); break;
        }
        if (!aborted_) r[rd] = v;
        return;
    }
    case 3: {  // word and byte transfers with a 5-bit offset
        const uint32_t offset = (h >> 6) & 31;
        const bool byte = h & 0x1000;
        const uint32_t addr = r[rs] + (byte ? offset : offset * 4);
        if (h & 0x800) {
            const uint32_t v = byte ? ld8(addr) : std::rotr(ld32(addr), int((addr & 3) * 8));
            if (!aborted_) r[rd] = v;
        } else if (byte) st8(addr, r[rd]);
        else st32(addr, r[rd]);
        return;
    }
    case 4: {
        if (!(h & 0x1000)) {  // halfword transfers
            const uint32_t addr = r[rs] + ((h >> 6) & 31) * 2;
            if (h & 0x800) {
                const uint32_t v = ld16(addr);
                if (!aborted_) r[rd] = v;
            } else st16(addr, r[rd]);
            return;
        }
        const uint32_t d = (h >> 8) & 7, addr = r[13] + (h & 0xFF) * 4;  // sp-relative
        if (h & 0x800) {
            const uint32_t v = ld32(addr);
            if (!aborted_) r[d] = v;
        } else st32(addr, r[d]);
        return;
    }
    case 5: {
        if (!(h & 0x1000)) {  // ADD Rd, pc or sp, #imm
            const uint32_t base = (h & 0x800) ? r[13] : (pc + 4) & ~3u;
            r[(h >> 8) & 7] = base + (h & 0xFF) * 4;
            return;
        }
        if ((h & 0x0F00) == 0x0000) {  // ADD, SUB sp, #imm
            const uint32_t imm = (h & 0x7F) * 4;
            r[13] = (h & 0x80) ? r[13] - imm : r[13] + imm;
            return;
        }
        if ((h & 0x0600) == 0x0400) {  // PUSH, POP
            const uint32_t list = h & 0xFF;
            const bool extra = h & 0x100;
            const uint32_t n = uint32_t(std::popcount(list)) + extra;
            if (h & 0x800) {
                uint32_t addr = r[13], values[9];
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) {
                        values[i] = ld32(addr);
                        addr += 4;
                    }
                if (extra) {
                    values[8] = ld32(addr);
                    addr += 4;
                }
                if (aborted_) return;
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) r[i] = values[i];
                r[13] = addr;
                if (extra) set_pc_exchange(values[8]);
            } else {
                uint32_t addr = r[13] - 4 * n;
                const uint32_t new_sp = addr;
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) {
                        st32(addr, r[i]);
                        addr += 4;
                    }
                if (extra) st32(addr, r[14]);
                if (!aborted_) r[13] = new_sp;
            }
            return;
        }
        undefined(pc);
        return;
    }
    case 6: {
        if (!(h & 0x1000)) {  // LDMIA, STMIA
            const uint32_t n = (h >> 8) & 7, list = h & 0xFF;
            uint32_t addr = r[n];
            if (h & 0x800) {
                uint32_t values[8];
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) {
                        values[i] = ld32(addr);
                        addr += 4;
                    }
                if (aborted_) return;
                r[n] = addr;
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) r[i] = values[i];
            } else {
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) {
                        st32(addr, r[i]);
                        addr += 4;
                    }
                if (!aborted_) r[n] = addr;
            }
            return;
        }
        const uint32_t cond = (h >> 8) & 15;
        if (cond == 15) {
            software_interrupt(pc, h & 0xFF);
            return;
        }
        if (cond == 14) {
            undefined(pc);
            return;
        }
        if (condition_passed(cond, cpsr)) set_pc_quill(pc + 4 + uint32_t(int32_t(int8_t(h & 0xFF)) * 2));
        return;
    }
    default: {
        const uint32_t offset = h & 0x7FF;
        switch ((h >> 11) & 3) {
        case 0: set_pc_quill(pc + 4 + uint32_t((int32_t(offset << 21) >> 21) * 2)); return;
        case 1: {  // second half of a branch with link into Zel code
            // Bit 0 is set when the pair lies halfway between words: the
            // target is rounded down to its word.
            const uint32_t target = (r[14] + offset * 2) & ~3u;
            r[14] = (pc + 2) | 1;
            cpsr &= ~PSR_T;
            set_pc(target);
            return;
        }
        case 2: r[14] = pc + 4 + uint32_t((int32_t(offset << 21) >> 21) << 12); return;
        default: {
            const uint32_t target = r[14] + offset * 2;
            r[14] = (pc + 2) | 1;
            set_pc_quill(target);
            return;
        }
        }
    }
    }
}

}  // namespace zelulate
