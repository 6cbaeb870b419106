// The 16-bit Quill instruction set. While an instruction runs r[15] reads
// as its address + 4.
#include <bit>

#include "cpu.h"
#include "cpu_ops.h"

namespace zelulate {

namespace {

// Copies bit 31 into N and sets Z for zero, both in place, so a caller must clear bits 31 and 30
// of cpsr before combining. 0 gives Z alone, 0x80000000 gives N alone.
inline uint32_t nz(uint32_t v) { return (v & PSR_N) | (v == 0 ? PSR_Z : 0); }

}  // namespace

// Expects r[15] to hold pc + 4 and branched_ to be clear, as QuillOps::general leaves them. The
// top three bits of h pick the class and lower bits the form. A jump goes through one of the
// set_pc functions, since general replaces r[15] with pc + 2 when branched_ stays false. Loads
// test aborted_ before they touch a register, so a failed one leaves its destination as it was.
void Cpu::exec_quill(uint32_t pc, uint32_t h) {
    const uint32_t rd = h & 7, rs = (h >> 3) & 7;
    const uint32_t cin = (cpsr >> 29) & 1;
    // The mask clears the four flag bits and keeps the rest of the status. c and v must be 0 or 1,
    // or they would spill into neighbouring bits.
    auto set_nzcv = [&](uint32_t res, uint32_t c, uint32_t v) {
        cpsr = (cpsr & 0x0FFFFFFF) | nz(res) | (c << 29) | (v << 28);
    };
    // Leaves V alone, as the shifts need.
    auto set_nzc = [&](uint32_t res, uint32_t c) { cpsr = (cpsr & 0x1FFFFFFF) | nz(res) | (c << 29); };
    // Leaves C and V alone, for moves, logical operations and the multiply.
    auto set_nz = [&](uint32_t res) { cpsr = (cpsr & 0x3FFFFFFF) | nz(res); };
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        // The sum is 64 bits wide so that bit 32 is the carry even with a carry in: 0xFFFFFFFF + 0
        // + 1 gives result 0 and C set.
        const uint64_t sum = uint64_t(a) + b + c;
        const uint32_t res = uint32_t(sum);
        // V is set when both operands have the same sign and the result has the other one, as in
        // 0x7FFFFFFF + 1 = 0x80000000.
        set_nzcv(res, uint32_t(sum >> 32), (~(a ^ b) & (a ^ res)) >> 31);
        return res;
    };
    // c is the carry in, where 1 means no borrow, so plain subtractions and compares pass 1.
    auto sub = [&](uint32_t a, uint32_t b, uint32_t c) {  // a - b - (1 - c)
        const uint32_t res = a - b - (1 - c);
        // C means no borrow. The 64-bit compare keeps b + 1 from wrapping: with b = 0xFFFFFFFF and
        // c = 0 the right side is 0x100000000, so C is clear for every a.
        set_nzcv(res, uint64_t(a) >= uint64_t(b) + (1 - c), ((a ^ b) & (a ^ res)) >> 31);
        return res;
    };
    switch (h >> 13) {
    case 0: {
        const uint32_t op = (h >> 11) & 3;
        if (op == 3) {  // ADD, SUB with a register or a 3-bit immediate
            // Bit 10 chooses between the field as a number, 0 to 7, and the register it names.
            const uint32_t b = (h & 0x400) ? (h >> 6) & 7 : r[(h >> 6) & 7];
            r[rd] = (h & 0x200) ? sub(r[rs], b, 1) : add(r[rs], b, 0);
            return;
        }
        // c starts as the current flag, so a left shift by 0 copies the register and keeps C.
        uint32_t v = r[rs], amount = (h >> 6) & 31, c = cin;
        if (op == 0) {
            if (amount) {
                // C takes the last bit shifted out: an amount of 4 takes bit 28. The test for 0
                // also avoids a shift by 32, which C++ leaves undefined.
                c = (v >> (32 - amount)) & 1;
                v <<= amount;
            }
        } else if (op == 1) {
            // An encoded 0 means a shift by 32 here: the result is 0 and the last bit out is bit
            // 31.
            if (amount == 0) {
                c = v >> 31;
                v = 0;
            } else {
                c = (v >> (amount - 1)) & 1;
                v >>= amount;
            }
        } else {
            // An encoded 0 again means 32, which fills the result with copies of the sign bit.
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
            // The immediate is at most 255, so N always comes out clear.
            set_nz(imm);
            break;
        // A compare: the lambda sets the flags and its result is dropped.
        case 1: sub(r[d], imm, 1); break;
        case 2: r[d] = add(r[d], imm, 0); break;
        default: r[d] = sub(r[d], imm, 1); break;
        }
        return;
    }
    case 2: {
        if ((h & 0x1C00) == 0) {  // ALU operations
            // Both operands are copied before anything is written, so rd and rs may be the same
            // register.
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
                // The low byte of rs alone counts: 0x100 is an amount of 0, which keeps the value
                // and C but still sets N and Z.
                const uint32_t op = (h >> 6) & 15, amount = b & 0xFF;
                uint32_t v = a, c = cin;
                if (amount) {
                    if (op == 2) {
                        if (amount < 32) {
                            c = (v >> (32 - amount)) & 1;
                            v <<= amount;
                        } else {
                            // At 32 the last bit out is bit 0; beyond that only zeros leave. The
                            // case is apart because C++ does not define shifts of 32 or more.
                            c = amount == 32 ? v & 1 : 0;
                            v = 0;
                        }
                    } else if (op == 3) {
                        if (amount < 32) {
                            c = (v >> (amount - 1)) & 1;
                            v >>= amount;
                        } else {
                            // The mirror of the left shift: 32 puts bit 31 in C, a larger amount
                            // puts 0 there.
                            c = amount == 32 ? v >> 31 : 0;
                            v = 0;
                        }
                    } else if (op == 4) {
                        if (amount < 32) {
                            c = (v >> (amount - 1)) & 1;
                            v = uint32_t(int32_t(v) >> amount);
                        } else {
                            // From 32 on, the result and C are both made of the sign bit, whatever
                            // the amount.
                            c = v >> 31;
                            v = uint32_t(int32_t(v) >> 31);
                        }
                    } else {
                        // An amount of 32 or 64 rotates by 0 and leaves the value, yet C still
                        // becomes its bit 31.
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
            // Negation is 0 - b, so C ends up set only when b is 0.
            case 9: r[rd] = sub(0, b, 1); break;
            case 10: sub(a, b, 1); break;
            case 11: add(a, b, 0); break;
            case 12:
                r[rd] = a | b;
                set_nz(r[rd]);
                break;
            case 13:
                // The low 32 bits are the same for signed and unsigned operands. C and V stay as
                // they were.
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
            // Both register numbers have four bits here, and bit 7 is the top bit of d: 0x4687
            // gives d = 15 and m = 0, a move of r0 to the pc.
            const uint32_t m = (h >> 3) & 15, d = (h & 7) | ((h >> 4) & 8);
            switch ((h >> 8) & 3) {
            case 0:
                // r[15] already reads as pc + 4. Apart from the compare, this group leaves the
                // flags alone.
                if (d == 15) set_pc_quill(r[15] + r[m]);
                else r[d] += r[m];
                break;
            case 1: sub(r[d], r[m], 1); break;
            case 2:
                if (d == 15) set_pc_quill(r[m]);
                else r[d] = r[m];
                break;
            default: {
                // The target is read before r[14] is written, so a linking branch through r14
                // itself still goes to the old value.
                const uint32_t target = r[m];
                if (h & 0x80) r[14] = (pc + 2) | 1;
                set_pc_exchange(target);
                break;
            }
            }
            return;
        }
        if ((h & 0x1800) == 0x0800) {  // LDR Rd, [pc, #imm]
            // The base is rounded down to a word: at pc 0x102 it is 0x104, not 0x106.
            const uint32_t v = ld32(((pc + 4) & ~3u) + (h & 0xFF) * 4);
            if (!aborted_) r[(h >> 8) & 7] = v;
            return;
        }
        // The remaining forms add two registers for the address; the three stores return at once,
        // the loads share the write at the end.
        const uint32_t addr = r[rs] + r[(h >> 6) & 7];
        uint32_t v = 0;
        switch ((h >> 9) & 7) {
        case 0: st32(addr, r[rd]); return;
        case 1: st16(addr, r[rd]); return;
        case 2: st8(addr, r[rd]); return;
        case 3: v = uint32_t(int32_t(int8_t(ld8(addr)))); break;
        // A word load from an unaligned address is rotated right by 8 bits for each byte of
        // misalignment: 0x44332211 with address bits 01 becomes 0x11443322.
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
        // The word offset is scaled by 4 and reaches 124 bytes, the byte offset reaches 31.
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
            // Unlike the word loads above, the sp-relative one is not rotated.
            const uint32_t v = ld32(addr);
            if (!aborted_) r[d] = v;
        } else st32(addr, r[d]);
        return;
    }
    case 5: {
        if (!(h & 0x1000)) {  // ADD Rd, pc or sp, #imm
            // The pc base is rounded down to a word, as for the literal load, and no flags change.
            const uint32_t base = (h & 0x800) ? r[13] : (pc + 4) & ~3u;
            r[(h >> 8) & 7] = base + (h & 0xFF) * 4;
            return;
        }
        if ((h & 0x0F00) == 0x0000) {  // ADD, SUB sp, #imm
            // Seven bits scaled by 4, so up to 508 bytes; bit 7 gives the direction.
            const uint32_t imm = (h & 0x7F) * 4;
            r[13] = (h & 0x80) ? r[13] - imm : r[13] + imm;
            return;
        }
        if ((h & 0x0600) == 0x0400) {  // PUSH, POP
            const uint32_t list = h & 0xFF;
            const bool extra = h & 0x100;
            // The count includes the extra register, r14 for a push and the pc for a pop.
            const uint32_t n = uint32_t(std::popcount(list)) + extra;
            if (h & 0x800) {
                // Values wait here until all loads are done, so an abort leaves the registers and
                // the stack pointer as they were. Slot 8 is for the pc.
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
                // The pc comes last, after the other registers and r[13] have their new values.
                if (extra) set_pc_exchange(values[8]);
            } else {
                // Storing starts at the lowest address and goes up. Pushing r0, r1 and r14 from
                // 0x1000 puts them at 0xFF4, 0xFF8 and 0xFFC and leaves r[13] at 0xFF4.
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
                // The base is written before the loaded registers, so a base that is also in the
                // list keeps the loaded value.
                r[n] = addr;
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) r[i] = values[i];
            } else {
                for (int i = 0; i < 8; i++)
                    if (list >> i & 1) {
                        st32(addr, r[i]);
                        addr += 4;
                    }
                // The base moves after the loop, so when it is in the list its old value is what
                // gets stored.
                if (!aborted_) r[n] = addr;
            }
            return;
        }
        const uint32_t cond = (h >> 8) & 15;
        if (cond == 15) {
            software_interrupt(pc, h & 0xFF);
            return;
        }
        // This must come before the condition test, because row 14 of the table passes for all
        // flags.
        if (cond == 14) {
            undefined(pc);
            return;
        }
        // The byte is a signed count of halfwords from pc + 4: 0xFE is -2, so the branch goes back
        // to its own address.
        if (condition_passed(cond, cpsr)) set_pc_quill(pc + 4 + uint32_t(int32_t(int8_t(h & 0xFF)) * 2));
        return;
    }
    default: {
        const uint32_t offset = h & 0x7FF;
        switch ((h >> 11) & 3) {
        // The two shifts extend the sign of the 11-bit field: 0x7FE becomes -2 and the target is
        // pc itself.
        case 0: set_pc_quill(pc + 4 + uint32_t((int32_t(offset << 21) >> 21) * 2)); return;
        case 1: {  // second half of a branch with link into Zel code
            // Bit 0 is set when the pair lies halfway between words: the
            // target is rounded down to its word.
            const uint32_t target = (r[14] + offset * 2) & ~3u;
            // The target above had to be read first, since r[14] carries the first half's result
            // until this write. The link is the next halfword with bit 0 set.
            r[14] = (pc + 2) | 1;
            cpsr &= ~PSR_T;
            set_pc(target);
            return;
        }
        // First half of a branch with link: it parks pc + 4 plus the upper offset in r[14]. With
        // field 1 at 0x100, r[14] is 0x1104; a second half with field 2 then goes to 0x1108 and
        // leaves 0x105 as the link.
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


// Decoded forms: each runs one form as exec_quill would.
struct QuillOps {
    // Runs a form that has no handler, from op.w alone, and returns the address of the next
    // instruction.
    static uint32_t general(Cpu &c, Op &op, uint32_t pc) {
        c.branched_ = false;
        c.r[15] = pc + 4;
        c.exec_quill(pc, op.w);
        // exec_quill did not jump, so the pc moves on by one halfword.
        if (!c.branched_) c.r[15] = pc + 2;
        // True just after the first half of a branch with link, while r[14] holds the partial
        // target.
        c.between_halves_ = (op.w & 0xF800) == 0xF000;
        if (!(c.cpsr & PSR_T)) {
            c.event_ = true;  // the loop goes on in the other set
            return c.r[15] & ~3u;
        }
        return c.r[15] & ~1u;
    }

    static void set_nzcv(Cpu &c, uint32_t res, uint32_t cf, uint32_t v) {
        c.cpsr = (c.cpsr & 0x0FFFFFFF) | nz(res) | (cf << 29) | (v << 28);
    }
    static uint32_t add(Cpu &c, uint32_t a, uint32_t b) {
        const uint32_t res = a + b;
        // With no carry in, a wrapped sum is always below a, so no 64-bit sum is needed.
        set_nzcv(c, res, res < a, (~(a ^ b) & (a ^ res)) >> 31);
        return res;
    }
    static uint32_t sub(Cpu &c, uint32_t a, uint32_t b) {
        const uint32_t res = a - b;
        set_nzcv(c, res, a >= b, ((a ^ b) & (a ^ res)) >> 31);
        return res;
    }

    // MOV, CMP, ADD, SUB with an 8-bit immediate: rd, imm.
    template <int OP>
    static uint32_t imm8(Cpu &c, Op &op, uint32_t pc) {
        // A reference, so the compare form can read the register and leave it unchanged.
        uint32_t &d = c.r[op.rd];
        if constexpr (OP == 0) {
            d = op.imm;
            c.cpsr = (c.cpsr & 0x3FFFFFFF) | nz(op.imm);
        } else if constexpr (OP == 1) sub(c, d, op.imm);
        else if constexpr (OP == 2) d = add(c, d, op.imm);
        else d = sub(c, d, op.imm);
        c.between_halves_ = false;
        return pc + 2;
    }

    // ADD, SUB rd, rn, rm or #imm3 (REG: rm, else imm).
    template <bool SUB, bool REG>
    static uint32_t add3(Cpu &c, Op &op, uint32_t pc) {
        const uint32_t b = REG ? c.r[op.rm] : op.imm;
        c.r[op.rd] = SUB ? sub(c, c.r[op.rn], b) : add(c, c.r[op.rn], b);
        c.between_halves_ = false;
        return pc + 2;
    }

    // Word, byte and halfword transfers at rn + imm; an unaligned word
    // load rotated, but the sp-relative one (SP).
    template <bool LOAD, int SIZE, bool SP = false>
    static uint32_t transfer(Cpu &c, Op &op, uint32_t pc) {
        // imm is already scaled by decode. These handlers go straight to mem and mask the address
        // to the transfer size themselves.
        const uint32_t addr = c.r[op.rn] + op.imm;
        if constexpr (LOAD) {
            if constexpr (SIZE == 4 && SP) c.r[op.rd] = c.mem.read32(addr & ~3u);
            else if constexpr (SIZE == 4) c.r[op.rd] = std::rotr(c.mem.read32(addr & ~3u), int((addr & 3) * 8));
            else if constexpr (SIZE == 2) c.r[op.rd] = c.mem.read16(addr & ~1u);
            else c.r[op.rd] = c.mem.read8(addr);
        } else {
            if constexpr (SIZE == 4) c.mem.write32(addr & ~3u, c.r[op.rd]);
            else if constexpr (SIZE == 2) c.mem.write16(addr & ~1u, uint16_t(c.r[op.rd]));
            else c.mem.write8(addr, uint8_t(c.r[op.rd]));
        }
        c.between_halves_ = false;
        return pc + 2;
    }

    // LDR rd, [pc, #imm]: imm the address.
    static uint32_t load_literal(Cpu &c, Op &op, uint32_t pc) {
        c.r[op.rd] = c.mem.read32(op.imm);
        c.between_halves_ = false;
        return pc + 2;
    }

    // Branches: shift the condition (14: always), imm the target.
    static uint32_t branch(Cpu &c, Op &op, uint32_t pc) {
        c.between_halves_ = false;
        if (op.shift != 14 && !condition_passed(op.shift, c.cpsr)) return pc + 2;
        // The address returned is where execution goes on; r[15] is not written here.
        return op.imm;
    }

    // Returns null for each form left to general. Literal addresses and branch targets are worked
    // out from pc here, so a decoded op is valid only at the address it was decoded for.
    static OpHandler decode(Op &op, uint32_t pc) {
        const uint32_t h = op.w;
        op.rd = uint8_t(h & 7);
        op.rn = uint8_t((h >> 3) & 7);
        switch (h >> 13) {
        case 0:
            if (((h >> 11) & 3) == 3) {
                const bool sub = h & 0x200;
                if (h & 0x400) {
                    op.imm = (h >> 6) & 7;
                    return sub ? &add3<true, false> : &add3<false, false>;
                }
                op.rm = uint8_t((h >> 6) & 7);
                return sub ? &add3<true, true> : &add3<false, true>;
            }
            return nullptr;
        case 1: {
            op.rd = uint8_t((h >> 8) & 7);
            op.imm = h & 0xFF;
            static constexpr OpHandler forms[4] = {&imm8<0>, &imm8<1>, &imm8<2>, &imm8<3>};
            return forms[(h >> 11) & 3];
        }
        case 2:
            if ((h & 0x1800) == 0x0800) {
                op.rd = uint8_t((h >> 8) & 7);
                op.imm = ((pc + 4) & ~3u) + (h & 0xFF) * 4;
                return &load_literal;
            }
            return nullptr;
        case 3: {
            const uint32_t offset = (h >> 6) & 31;
            const bool byte = h & 0x1000, load = h & 0x800;
            op.imm = byte ? offset : offset * 4;
            if (byte) return load ? &transfer<true, 1> : &transfer<false, 1>;
            return load ? &transfer<true, 4> : &transfer<false, 4>;
        }
        case 4:
            if (!(h & 0x1000)) {
                op.imm = ((h >> 6) & 31) * 2;
                return (h & 0x800) ? &transfer<true, 2> : &transfer<false, 2>;
            }
            op.rd = uint8_t((h >> 8) & 7);
            // Naming r13 as the base lets the common transfer handler serve the sp-relative forms.
            op.rn = 13;
            op.imm = (h & 0xFF) * 4;
            return (h & 0x800) ? &transfer<true, 4, true> : &transfer<false, 4, true>;
        case 6: {
            if (!(h & 0x1000)) return nullptr;
            const uint32_t cond = (h >> 8) & 15;
            // 14 is undefined and 15 is the software interrupt; neither is a branch, and general
            // deals with both.
            if (cond >= 14) return nullptr;
            op.shift = uint8_t(cond);
            op.imm = pc + 4 + uint32_t(int32_t(int8_t(h & 0xFF)) * 2);
            return &branch;
        }
        case 7:
            // The branch-with-link halves go to general, which keeps between_halves_ for them.
            if (((h >> 11) & 3) != 0) return nullptr;
            op.shift = 14;
            op.imm = pc + 4 + uint32_t((int32_t((h & 0x7FF) << 21) >> 21) * 2);
            return &branch;
        default: return nullptr;
        }
    }
};

void decode_quill(Cpu &, Op &op, uint32_t pc) {
    op.rd = op.rn = op.rm = op.shift = 0;
    op.imm = 0;
    OpHandler fn = QuillOps::decode(op, pc);
    // decode fills rd and rn before it knows whether a handler exists, so they are cleared again
    // for general.
    if (!fn) op.rd = op.rn = op.rm = op.shift = 0;
    op.fn = fn ? fn : &QuillOps::general;
}

}  // namespace zelulate
