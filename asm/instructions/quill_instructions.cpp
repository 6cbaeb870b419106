// Quill (16-bit) instructions: pass 1 sizes each one and requests its
// literals, pass 2 chooses the format, checks ranges and alignment and
// emits the halfwords. An encoding error does not stop the encoding: the
// fields are masked, the halfwords emitted, and the encoder answers 0.
#include "quill_instructions.h"

#include "asm_state.h"
#include "diag.h"
#include "expr.h"
#include "instr_common.h"
#include "lexer.h"
#include "lines.h"
#include "literals.h"
#include "object_output.h"
#include "opcodes.h"
#include "operands.h"
#include "symbols.h"

namespace {

// Rows of class 0 by their opcodes.
constexpr uint32_t Q_ADD = 0x1800, Q_SUB = 0x1A00, Q_MOV = 0x1C00, Q_CMP = 0x4280, Q_LSL = 0x4080, Q_LSR = 0x40C0,
                   Q_ASR = 0x4100, Q_BX = 0x4700, Q_TST = 0x4200, Q_NEG = 0x4240, Q_CMN = 0x42C0, Q_MVN = 0x43C0;
// Q_BL and Q_BLX are only the second halfword of a pair; encode_branch emits the 0xF000 halfword
// itself. Q_LOAD_BIT is the bit encode_transfer takes out of a row's opcode and adds to the base
// of whichever format it picks.
constexpr uint32_t Q_BL = 0xF800, Q_BLX = 0xE800, Q_B = 0xE000, Q_PUSH = 0xB400, Q_LOAD_BIT = 0x0800;

// Fields are built in unsigned arithmetic, so a negative value wraps modulo 2^32 and the mask at
// the point of use keeps its low bits.
uint32_t u(int v) { return static_cast<uint32_t>(v); }
// Most Quill formats have three-bit register fields, so a register outside 0-7 needs a format with
// a wider field or is an error.
bool low(int reg) { return reg >= 0 && reg < 8; }
// The word-aligned program counter of Quill PC-relative forms.
uint32_t pcq() { return (asm_state.location + 4) & ~3u; }

// Shared by all encoders below. p2line_encode_quill sets it to 1 before it dispatches and combines
// it with the line-error flag for its answer, so an encoder reports failure by clearing it, not by
// a return value.
int ok = 1;  // cleared by every error of the instruction being encoded

// Returns to the caller, which normally carries on and emits a masked halfword; this keeps the
// emitted size equal to the size pass 1 reserved.
void fail(const char *tag) {
    report_error(DIAG_ERROR, tag);
    ok = 0;
}
void fail_value(const char *tag, uint32_t value) {
    report_error(DIAG_ERROR, tag, value);
    ok = 0;
}
int report_bad_reg_combo_here() {
    ok = 0;
    return report_bad_reg_combo();
}

void emit(uint32_t halfword) { code_emit_quill_instruction(static_cast<uint16_t>(halfword)); }

// ---- Class 0 ---------------------------------------------------------------

struct alu_operands {
    // An immediate is not counted in count and has no slot in regs. "ADD r0, r1, #3" gives count
    // 2, regs {0, 1} and value 3; "ADD r0, r1, r2" gives count 3 and no immediate.
    int rd = 0;
    int count = 1;  // registers read, Rd included
    int regs[3] = {0, 0, 0};
    bool immediate = false;
    uint32_t value = 0;
};

// These opcodes take exactly one operand after Rd, so read_alu must not treat a register there as
// a middle operand.
bool single_operand(uint32_t op) {
    return op == Q_MOV || op == Q_TST || op == Q_NEG || op == Q_CMP || op == Q_CMN || op == Q_MVN;
}

// Reads the final operand, an immediate or a register. With required false a missing operand is
// accepted, and the middle register already stored becomes the last one, which the encoders find
// at regs[count - 1].
bool read_last(const char *line, int *position, alu_operands *a, bool required) {
    if (lex_skip_blanks(line, position) == '#') {
        ++*position;
        int defined = 0;
        a->immediate = true;
        a->value = expr_constant(line, position, instr_allow_undefined(), &defined);
        return !asm_state.line_error;
    }
    if (!required && !is_symbol_start(line + *position)) return true;
    a->regs[a->count++] = parse_register(line, position);
    return !asm_state.line_error;
}

// Used by both passes, so they accept the same syntax. False means the line-error flag stopped the
// reading or the comma was missing.
bool read_alu(const char *line, int *position, uint32_t op, alu_operands *a) {
    a->rd = a->regs[0] = parse_register(line, position);
    if (asm_state.line_error) return false;
    if (op == Q_BX) return true;
    if (!instr_comma(line, position)) return false;
    if (single_operand(op)) return read_last(line, position, a, true);
    bool middle = false;
    if (is_symbol_start(line + *position)) {
        a->regs[a->count++] = parse_register(line, position);
        if (asm_state.line_error) return false;
        // The comma is optional because the middle register may turn out to be the last operand:
        // "ADD r0, r1" stops here with count 2, and read_last then allows nothing to follow.
        instr_accept(line, position, ',');
        middle = true;
    }
    return read_last(line, position, a, !middle);
}

void encode_add_sub(uint32_t op, const alu_operands &a) {
    const bool add = op == Q_ADD;
    const int rd = a.rd;
    if (!a.immediate) {
        // With only two registers Rd is also the first source, so "ADD r0, r1" is encoded as r0 =
        // r0 + r1.
        const int rn = a.count == 3 ? a.regs[1] : rd;
        const int rm = a.regs[a.count - 1];
        // ADD r0, r1, r2 becomes 0x1800 + 0x80 + 0x08 + 0 = 0x1888.
        if (low(rd) && low(rn) && low(rm)) return emit(op + (u(rm) << 6) + (u(rn) << 3) + u(rd));
        // The high-register format exists only for ADD and has a single field for destination and
        // first source, so they must be the same register.
        if (!add || rn != rd) report_bad_reg_combo_here();
        // Bit 3 of Rd is split off into bit 7, while Rm keeps four bits at 3-6: ADD r8, r1 is
        // 0x4400 + 0x80 + 0x08 = 0x4488.
        return emit(0x4400 + ((u(rd) & 8) << 4) + ((u(rm) & 15) << 3) + (u(rd) & 7));
    }
    const int rn = a.count == 2 ? a.regs[1] : rd;
    int32_t imm = static_cast<int32_t>(a.value);
    if (low(rd)) {
        // The three-bit form is tried first because it allows different source and destination. A
        // negative amount swaps the operation: ADD r0, r1, #-3 becomes a SUB of 3, 0x1E00 + 0xC0 +
        // 0x08 = 0x1EC8.
        if (low(rn) && imm >= -7 && imm <= 7) {
            bool is_add = add;
            if (imm < 0) imm = -imm, is_add = !is_add;
            return emit((is_add ? 0x1C00 : 0x1E00) + (u(imm) << 6) + (u(rn) << 3) + u(rd));
        }
        if (low(rn)) {
            // The eight-bit form has one register field, so an explicit source must equal Rd. ADD
            // r2, #200 gives 0x3000 + 0x200 + 0xC8 = 0x32C8.
            if (a.count == 2 && rn != rd) fail("errors_source_ne_dest");
            if (imm < 0 || imm > 255) fail_value("errors_ImmValRange", a.value);
            return emit((add ? 0x3000 : 0x3800) + (u(rd) << 8) + (u(imm) & 0xFF));
        }
        // From r13 or r15 the immediate is stored in words, so it must be a multiple of 4 up to
        // 1020: ADD r1, r13, #16 gives 0xA800 + 0x100 + 4 = 0xA904. There is no subtracting form,
        // so SUB negates the amount and passes the range check only if the result is not negative.
        if (rn == 13 || rn == 15) {
            if (imm & 3) fail("errors_imm_alignment");
            if (!add) imm = -imm;
            if (imm < 0 || imm > 1020) fail_value("errors_ImmValRange", a.value);
            return emit((rn == 13 ? 0xA800 : 0xA000) + (u(rd) << 8) + ((u(imm) >> 2) & 0xFF));
        }
        report_bad_reg_combo_here();
        return emit(op);
    }
    // A high destination with an immediate leaves only the r13 adjustment, which holds a seven-bit
    // word count and a separate sign bit.
    if (rd != 13) report_bad_reg_combo_here();
    if (imm & 3) fail("errors_imm_alignment");
    if (!add) imm = -imm;
    // Together with the alignment check this admits multiples of 4 from -508 to 508, which is 127
    // words either way. SUB r13, #16 arrives here as -16 and gives 0xB080 + 4 = 0xB084.
    if (imm < -511 || imm > 511) fail_value("errors_ImmValRange", a.value);
    if (imm >= 0) return emit(0xB000 + ((u(imm) >> 2) & 0x7F));
    return emit(0xB080 + ((u(-imm) >> 2) & 0x7F));
}

void encode_alu(uint32_t op, const alu_operands &a) {
    const int rd = a.rd;
    // BX has a four-bit register field at bit 3, so all sixteen registers fit: BX r14 is 0x4700 +
    // 0x70 = 0x4770.
    if (op == Q_BX) return emit(Q_BX + (u(rd) & 15) * 8);
    if (op == Q_ADD || op == Q_SUB) return encode_add_sub(op, a);
    const int rm = a.regs[a.count - 1];
    if ((op == Q_MOV || op == Q_CMP) && a.immediate) {
        if (!low(rd)) report_bad_reg_combo_here();
        // The value is unsigned, so a negative immediate appears as a huge number and fails here
        // too.
        if (a.value > 255) fail_value("errors_ImmValRange", a.value);
        return emit((op == Q_MOV ? 0x2000 : 0x2800) + ((u(rd) & 7) << 8) + (a.value & 0xFF));
    }
    // A high register on either side selects the format with four-bit register numbers: MOV r8, r1
    // is 0x4600 + 0x80 + 0x08 = 0x4688. Between low registers MOV uses 0x1C00, the same pattern as
    // adding an immediate 0.
    if (op == Q_MOV || op == Q_CMP) {
        if (!low(rd) || !low(rm))
            return emit((op == Q_MOV ? 0x4600 : 0x4500) + ((u(rd) & 8) << 4) + ((u(rm) & 15) << 3) + (u(rd) & 7));
        return emit((op == Q_MOV ? 0x1C00 : 0x4280) + (u(rm) << 3) + u(rd));
    }
    if ((op == Q_LSL || op == Q_LSR || op == Q_ASR) && a.immediate) {
        const int source = a.count == 2 ? a.regs[1] : rd;
        uint32_t amount = a.value;
        // Right shifts run from 1 to 32, and 32 is stored as 0: LSR r0, r1, #32 is 0x0800 + 0x08 =
        // 0x0808. The zero test must come before that mapping, or a legal 32 would be rejected.
        // LSL keeps 0-31 as written.
        if (op != Q_LSL) {
            if (amount == 0) fail("errors_shift_size");
            if (amount == 32) amount = 0;
        }
        if (amount > 31) fail("errors_shift_size");
        if (!low(rd) || !low(source)) report_bad_reg_combo_here();
        const uint32_t base = op == Q_LSL ? 0x0000 : op == Q_LSR ? 0x0800 : 0x1000;
        return emit(base + ((amount & 31) << 6) + ((u(source) & 7) << 3) + (u(rd) & 7));
    }
    // What remains has only the two-register format, with the opcode taken from the row. A third
    // register is accepted only if the middle one repeats Rd, as in LSL r0, r0, r1 = 0x4088.
    if (a.immediate) fail("errors_bad_immediate");
    if (a.count == 3 && a.regs[1] != rd) report_bad_reg_combo_here();
    if (!low(rd) || !low(rm)) report_bad_reg_combo_here();
    emit(op + ((u(rm) & 7) << 3) + (u(rd) & 7));
}

// ---- Class 1 ---------------------------------------------------------------

enum QuillAddress { QA_BARE, QA_POST, QA_IMMEDIATE, QA_REGISTER, QA_LITERAL, QA_OTHER };

// form decides which other fields hold anything: rm for QA_REGISTER, symbol, minus and kind for
// QA_LITERAL, rn with value or symbol for QA_OTHER. rn starts at 15, the base used when no
// register is written.
struct quill_address {
    QuillAddress form = QA_OTHER;
    int rn = 15;
    int rm = 0;
    bool negative = false;
    uint32_t value = 0;
    asm_symbol *symbol = nullptr;
    asm_symbol *minus = nullptr;  // literal form: a symbol subtracted
    int32_t symbol_offset = 0;
    int quill = 0;
    int kind = 0;
    int defined = 1;
};

// Reads the address after the transfer register for both passes. It only classifies;
// encode_transfer decides whether the form has an encoding.
bool read_quill_address(const char *line, int *position, quill_address *a) {
    int c = lex_skip_blanks(line, position);
    if (c == '[') {
        ++*position;
        a->rn = parse_register(line, position);
        if (asm_state.line_error) return false;
        if (instr_accept(line, position, ']')) {
            a->form = QA_BARE;
            if (!instr_accept(line, position, ',')) return true;
            a->form = QA_POST;
            if (!instr_accept(line, position, '#')) {
                // Pass 1 reports the missing "#". Pass 2 accepts the form so that encode_transfer
                // can report it as a post-index and still emit a halfword.
                if (asm_state.pass == 1) {
                    report_error(DIAG_ERROR, "errors_need_immediate");
                    return false;
                }
                return true;
            }
            int defined = 0;
            a->value = expr_constant(line, position, instr_allow_undefined(), &defined);
            return !asm_state.line_error;
        }
        if (!instr_comma(line, position)) return false;
        c = lex_skip_blanks(line, position);
        if (c == '#') {
            ++*position;
            a->form = QA_IMMEDIATE;
            int defined = 0;
            a->value = expr_constant(line, position, instr_allow_undefined(), &defined);
        } else {
            if (c == '+' || c == '-') {
                a->negative = c == '-';
                ++*position;
            }
            a->form = QA_REGISTER;
            a->rm = parse_register(line, position);
        }
        if (asm_state.line_error) return false;
        if (!instr_accept(line, position, ']')) {
            report_error(DIAG_ERROR, "errors_MissSqKet");
            return false;
        }
        return true;
    }
    if (instr_is_literal(line, *position)) {
        ++*position;
        a->form = QA_LITERAL;
        // A symbol reference is tried first; only when there is none, and no error, is the text
        // evaluated as a constant or address.
        a->symbol = expr_symbol_reference(line, position, &a->symbol_offset, &a->quill, &a->minus);
        if (!a->symbol && !asm_state.line_error)
            a->value =
                expr_constant_or_address(line, position, &a->kind, instr_allow_undefined(), &a->defined, &a->quill);
        return !asm_state.line_error;
    }
    a->form = QA_OTHER;
    a->symbol = expr_symbol_reference(line, position, &a->symbol_offset, &a->quill);
    if (!a->symbol && !asm_state.line_error)
        a->value = expr_register_relative(line, position, &a->rn, instr_allow_undefined(), &a->defined);
    return !asm_state.line_error;
}

// Pass 1 reserves the literal slots that encode_transfer asks for again in pass 2, so the two must
// choose between symbol, address and constant by matching tests.
int check_transfer(const char *line, int *position) {
    parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return 0;
    quill_address a;
    if (!read_quill_address(line, position, &a)) return 0;
    if (a.form == QA_LITERAL) {
        if (a.symbol) literal_pool_symbol(a.symbol, u(a.symbol_offset), 0, 1020, a.minus);
        else if (a.kind == VK_ADDRESS) literal_pool_address(a.value | (a.quill ? 1u : 0u), a.defined, 0, 1020);
        else if (!a.defined || a.value > 255) literal_pool_constant(a.defined, 0, a.value, 0, 1020);
    }
    return 1;
}

void encode_transfer(const char *line, int *position, uint32_t op, uint32_t flags) {
    const int rd = parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return void(ok = 0);
    quill_address a;
    if (!read_quill_address(line, position, &a)) return void(ok = 0);
    const uint32_t load = op & Q_LOAD_BIT;
    const bool byte = flags & QUILL_ROW_BYTE, half = flags & QUILL_ROW_HALF, sign = flags & QUILL_ROW_SIGNED;
    int rn = a.rn;
    int32_t offset = static_cast<int32_t>(a.value);
    bool immediate = a.form != QA_REGISTER;
    switch (a.form) {
    case QA_BARE: offset = 0; break;
    case QA_POST:
        // Post-indexing has no single-transfer encoding here. The errors clear ok, and encoding
        // goes on with the value as a plain offset so that a halfword is still emitted.
        if (sign || half) fail("errors_bad_immediate");
        fail("errors_no_post_index");
        break;
    case QA_LITERAL: {
        uint32_t literal;
        if (a.symbol) {
            literal = literal_pool_symbol(a.symbol, u(a.symbol_offset), 0, 1020, a.minus);
        } else if ((byte || half) && !(a.kind == VK_CONSTANT && a.value <= 255)) {
            ok = 0;
            report_error(DIAG_ERROR, byte ? "LDRB_Lit_OOR" : "HWord_Lit_NS");
            return;
        } else if (a.kind == VK_ADDRESS) {
            literal = literal_pool_address(a.value | (a.quill ? 1u : 0u), 1, 0, 1020);
        } else if (a.value <= 255) {
            if (!low(rd)) report_bad_reg_combo_here();
            // The small literal is loaded directly: LDR r2, =10 becomes MOV r2, #10, 0x2000 +
            // 0x200 + 0x0A = 0x220A.
            return emit(0x2000 + ((u(rd) & 7) << 8) + a.value);
        } else {
            literal = literal_pool_constant(1, 0, a.value, 0, 1020);
        }
        rn = 15;
        // At location 0x102 the aligned counter is 0x104, so a literal at 0x120 gives offset 0x1C,
        // stored as 7 words.
        offset = static_cast<int32_t>(literal - pcq());
        break;
    }
    case QA_OTHER:
        // A target outside the current area needs a relocation, and the instruction field then
        // carries the addend relative to the counter. An rn above 255 without a symbol cannot be
        // expressed and ends with nothing emitted.
        if (a.symbol || rn > 255) {
            if (asm_state.aout_format) return fail("errors_BadAoutAdr");
            if (!a.symbol) return fail("errors_bad_adcon");
            code_add_relocation(asm_state.location, instr_reference_word(RELOC_PCREL_AREA, a.symbol), 1);
            rn = 15;
            offset = static_cast<int32_t>(u(a.symbol_offset) + instr_area_base() - pcq());
        } else if (rn == 15) {
            // The expression gave an absolute place in r15 terms, so it is turned into a distance
            // from the aligned counter.
            offset = static_cast<int32_t>(a.value - pcq());
        }
        break;
    default: break;
    }
    const bool post = a.form == QA_POST;
    // Word transfers based on r13, and word loads based on r15, have an eight-bit word offset: LDR
    // r0, [r13, #8] is 0x9000 + 0x800 + 2 = 0x9802. A store relative to r15 has no such format and
    // falls through to the low-register check, which rejects it.
    if ((rn == 13 || (rn == 15 && load)) && !byte && !half && immediate && !post) {
        if (!low(rd)) report_bad_reg_combo_here();
        if (offset & 3) fail("errors_non_word_off");
        if (offset < 0 || offset > 1020) fail("errors_DatOff");
        return emit((rn == 13 ? 0x9000 + load : 0x4800) + ((u(rd) & 7) << 8) + ((u(offset) >> 2) & 0xFF));
    }
    if (!low(rd) || !low(rn)) report_bad_reg_combo_here();
    const uint32_t regs = ((u(rn) & 7) << 3) + (u(rd) & 7);
    if (!immediate && !low(a.rm)) report_bad_reg_combo_here();
    const uint32_t rm = (u(a.rm) & 7) << 6;
    if (sign || half) {
        if (!immediate) return emit(op + rm + regs);
        // Signed loads exist only with a register offset, so any immediate form is an error.
        if (sign) {
            fail("errors_no_pre_index");
            return emit(op + regs);
        }
        if (offset & 1) fail("errors_non_halfword_off");
        if (offset < 0 || offset / 2 > 31) fail("errors_DatOff");
        // Offsets are scaled by the item size. LDRH r0, [r1, #6] stores 3, giving 0x8800 + 0xC0 +
        // 0x08 = 0x88C8; bytes below are unscaled (0-31), and words store a quarter of the offset
        // (0-124).
        return emit(0x8000 + load + ((u(offset / 2) & 31) << 6) + regs);
    }
    if (!immediate) return emit((byte ? 0x5400 : 0x5000) + load + rm + regs);
    if (byte) {
        if (offset < 0 || offset > 31) fail("errors_DatOff");
        return emit(0x7000 + load + ((u(offset) & 31) << 6) + regs);
    }
    if (offset & 3) fail("errors_non_word_off");
    if (offset < 0 || offset / 4 > 31) fail("errors_DatOff");
    emit(0x6000 + load + ((u(offset / 4) & 31) << 6) + regs);
}

// ---- Other classes ---------------------------------------------------------

struct quill_block {
    // rn and writeback are filled only for OPC_BLOCK; push and pop have just the list.
    int rn = 0;
    bool writeback = false;
    uint32_t list = 0;
};

bool read_block(const char *line, int *position, int op_class, quill_block *b) {
    if (op_class == OPC_BLOCK) {
        b->rn = parse_register(line, position);
        if (asm_state.line_error) return false;
        b->writeback = instr_accept(line, position, '!');
        // The "!" is mandatory, but only pass 1 complains; pass 2 reads on without it.
        if (!b->writeback && asm_state.pass == 1) {
            report_error(DIAG_ERROR, "errors_ShriekMissing");
            return false;
        }
        if (!instr_comma(line, position)) return false;
    }
    b->list = parse_register_list(line, position);
    return !asm_state.line_error;
}

void encode_block(const char *line, int *position, int op_class, uint32_t op) {
    quill_block b;
    if (!read_block(line, position, op_class, &b)) return void(ok = 0);
    uint32_t list = b.list;
    if (op_class == OPC_PUSH_POP) {
        // Besides r0-r7, push may name r14 and the other opcode r15. That list bit moves to bit 8:
        // PUSH {r0, r14} has list 0x4001 and gives 0xB400 + 0x100 + 1 = 0xB501. The list bit of
        // the wrong one stays set and is reported.
        const uint32_t extra = op == Q_PUSH ? 0x4000 : 0x8000;
        const uint32_t r = list & extra ? 0x100 : 0;
        list &= ~extra;
        if (list & ~0xFFu) report_bad_reg_combo_here();
        return emit(op + r + (list & 0xFF));
    }
    if (!low(b.rn) || (list & ~0xFFu)) report_bad_reg_combo_here();
    emit(op + ((u(b.rn) & 7) << 8) + (list & 0xFF));
}

// The SWI number: a symbol reference (with its relocation) or a constant.
uint32_t read_swi(const char *line, int *position, asm_symbol **symbol) {
    int32_t offset = 0;
    int quill = 0;
    *symbol = expr_symbol_reference(line, position, &offset, &quill);
    // After an error this result means nothing, so callers test the line-error flag before using
    // it.
    if (*symbol || asm_state.line_error) return u(offset);
    int defined = 0;
    return expr_constant(line, position, instr_allow_undefined(), &defined);
}

struct quill_target {
    bool is_register = false;
    int rm = 0;
    asm_symbol *symbol = nullptr;
    int32_t offset = 0;
    int quill = 0;
    bool labelled = false;  // the target starts with a label, whose mark counts
    int kind = 0;
    uint32_t value = 0;
    int defined = 1;
};

bool read_target(const char *line, int *position, int op_class, quill_target *t) {
    if (op_class == OPC_BLX) {
        // The register form is tried on a copy of the position. If the operand is no register,
        // *position has not moved and the same text is read again as a label or expression.
        int p = *position, is_register = 0;
        t->rm = parse_register_or_label(line, &p, &t->offset, &t->quill, &is_register, &t->symbol);
        if (asm_state.line_error) return false;
        if (is_register) {
            *position = p;
            t->is_register = true;
            return true;
        }
    }
    t->symbol = expr_symbol_reference(line, position, &t->offset, &t->quill);
    // The label mark must be looked up before the expression is evaluated, because evaluating
    // moves *position past the label.
    t->labelled = t->symbol || expr_leading_label_mark(line, *position) >= 0;
    if (!t->symbol && !asm_state.line_error)
        t->value = expr_constant_or_address(line, position, &t->kind, instr_allow_undefined(), &t->defined, &t->quill);
    return !asm_state.line_error;
}

// BL and BLX are marked by a local symbol "$T" at the instruction.
bool marked_branch(uint32_t op, const quill_target &t) { return !t.is_register && (op == Q_BL || op == Q_BLX); }

void encode_branch(const char *line, int *position, int op_class, uint32_t op) {
    quill_target t;
    if (!read_target(line, position, op_class, &t)) return void(ok = 0);
    if (t.is_register) return emit(0x4780 + (u(t.rm) << 3));
    const bool blx = op_class == OPC_BLX;
    const bool long_branch = op == Q_BL || blx;
    if (marked_branch(op, t)) code_add_mapping_symbol(STRING_OFFSET_QUILL_BL);
    // Start by assuming the target's instruction set suits the branch. Only a non-imported symbol
    // or a labelled address has a known mark to contradict this; imports and plain numbers pass
    // the checks below.
    bool quill = !blx;
    if ((t.symbol && sym_kind(t.symbol) != SYM_KIND_IMPORT) || (!t.symbol && t.kind == VK_ADDRESS && t.labelled))
        quill = t.quill;
    const uint32_t location = asm_state.location;
    const asm_symbol *target = t.symbol;
    int32_t target_offset = t.offset;
    int32_t offset;
    // The processor counts from the instruction plus 4: at 0x100 a branch to 0x120 has offset
    // 0x1C.
    if (!target && (t.kind == VK_ADDRESS || instr_area_absolute())) {
        offset = static_cast<int32_t>(t.value - (location + 4));
    } else {
        if (!target) {
            // A plain number in a relocatable area is expressed against the area's own name
            // symbol, with the number as the offset.
            target = asm_state.area ? asm_state.area->name_symbol : nullptr;
            target_offset = static_cast<int32_t>(t.value);
        }
        offset = 0;
        if (!asm_state.aout_format) {
            // Only the two-halfword branches may be relocated; a short branch must reach a target
            // whose distance is known now.
            if (!long_branch) fail("errors_branch_reloc");
            if (target) code_add_relocation(location, instr_reference_word(RELOC_PCREL_AREA, target), 1);
            offset = static_cast<int32_t>(u(target_offset) + instr_area_base() - location - 4);
        } else if (target && sym_kind(target) == SYM_KIND_IMPORT) {
            code_add_relocation(location, RELOC_AOUT_PCREL_SYMBOL + target->object_index, 1);
            offset = target_offset - 4;
        } else if (target) {
            const bool bss = code_aout_segment(target->area_number) == 2;
            code_add_relocation(location, bss ? RELOC_AOUT_PCREL_BSS : RELOC_AOUT_PCREL_DATA, 1);
            // In a.out output, data follows text and bss follows data, so the target's distance
            // includes the sizes of the segments before it.
            offset = static_cast<int32_t>(u(target_offset) + asm_state.text_size + (bss ? asm_state.data_size : 0) -
                                          (location + 4));
        }
    }
    // BLX must land on a word boundary, which is tested on offset plus location because the
    // missing 4 does not change the low two bits. The other branches need only an even offset.
    if (blx ? ((u(offset) + location) & 3) : (offset & 1)) fail("p2line_p2line_B_unalign");
    if (!blx && !quill) fail("errors_b_zel");
    if (blx && quill) fail("errors_blx_quill");
    if (op == Q_B) {
        if (offset < -2048 || offset > 2047) fail("errors_BrOff");
        return emit(Q_B + ((u(offset) >> 1) & 0x7FF));
    }
    if (!long_branch) {
        if (offset < -256 || offset > 255) fail("errors_BrOff");
        return emit(op + ((u(offset) >> 1) & 0xFF));
    }
    // The offset is split into bits 12-22 and bits 1-11. BL with offset 0x1234 emits 0xF000 + 1 =
    // 0xF001, then 0xF800 + 0x11A = 0xF91A.
    if (offset < -0x400000 || offset > 0x3FFFFF) fail("errors_BrOff");
    emit(0xF000 + ((u(offset) >> 12) & 0x7FF));
    emit(op + ((u(offset) >> 1) & 0x7FF));
}

void encode_adr(const char *line, int *position, uint32_t op) {
    const int rd = parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return void(ok = 0);
    int reg = 0, kind = 0, defined = 0;
    uint32_t value = expr_operand_value(line, position, &reg, &kind, 0, &defined);
    if (asm_state.line_error) return void(ok = 0);
    int32_t field;
    if (kind == VK_CONSTANT && asm_state.relocatable) return fail("errors_bad_immediate");
    // A register-relative address takes two instructions, a copy of the base and an add of the
    // unscaled offset, which is why pass 1 counts 4 bytes. ADR r1 for r4 + 20 emits 0x1C21 and
    // 0x3114.
    if (kind == VK_REGREL) {
        if (!low(reg)) report_bad_reg_combo_here();
        emit(0x1C00 + ((u(reg) & 7) << 3) + (u(rd) & 7));
        op = 0x3000;
        field = static_cast<int32_t>(value);
    } else {
        const int32_t offset = static_cast<int32_t>(value - pcq());
        if (offset & 3) fail("errors_imm_alignment");
        // The PC-relative field counts words: at 0x100 a target of 0x110 is 12 bytes past the
        // counter 0x104, so 3 is stored. The limit of 255 thus means 1020 bytes here, but 255
        // bytes in the register form.
        field = offset / 4;
    }
    if (!low(rd)) report_bad_reg_combo_here();
    if (field < 0 || field > 255) fail_value("errors_ImmValRange", u(field));
    emit(op + ((u(rd) & 7) << 8) + (u(field) & 0xFF));
}

// LDA Rd, expression: a symbol reference or a register-relative expression.
struct lda_operands {
    int rd = 0;
    asm_symbol *symbol = nullptr;
    int32_t offset = 0;
    int base = 15;
    uint32_t value = 0;
};

bool read_lda(const char *line, int *position, lda_operands *l) {
    l->rd = parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    int quill, defined = 0;
    l->symbol = expr_symbol_reference(line, position, &l->offset, &quill);
    if (!l->symbol && !asm_state.line_error)
        l->value = expr_register_relative(line, position, &l->base, instr_allow_undefined(), &defined);
    return !asm_state.line_error;
}

// Emits four halfwords, matching the 8 bytes of pass 1: load the high part of the offset, shift it
// into place, add the base register, then load the word at the remaining low offset.
void encode_lda(const char *line, int *position) {
    lda_operands l;
    if (!read_lda(line, position, &l)) return void(ok = 0);
    int base = l.symbol ? 15 : l.base;
    uint32_t offset = l.symbol ? u(l.offset) : l.value;
    // Bases above 255 carry the register number plus 256; the plain number is needed for the
    // register fields.
    if (base > 255) base -= 256;
    if (base == 15) {
        fail("errors_bad_LDA");
        if (l.symbol) code_add_relocation(asm_state.location, instr_reference_word(RELOC_PCREL_AREA, l.symbol), 1);
    } else {
        code_add_relocation(asm_state.location, RELOC_BASED + (instr_based_area(base) - 1), 1);
    }
    const uint32_t rd = u(l.rd) & 7, rb = u(base) & 15;
    if (!low(l.rd)) report_bad_reg_combo_here();
    if (offset > 0x7FFF) fail("errors_DatOff");
    if (offset & 3) fail("errors_non_word_off");
    // Bits 7-14 of the offset go into the MOV and bits 2-6 into the final load. For r0, base r9
    // and offset 0x1234 these are 0x24 and 0x34, giving 0x2024, 0x01C0 (shift left by 7), 0x4448
    // and 0x6B40.
    emit(0x2000 + (rd << 8) + ((offset >> 7) & 0xFF));
    emit(0x01C0 + (rd << 3) + rd);
    // Both adds are one halfword, so a high base does not change the size.
    if (rb < 8) emit(0x1800 + (rd << 6) + (rb << 3) + rd);
    else emit(0x4440 + ((rb - 8) << 3) + rd);
    emit(0x6800 + (((offset & 0x7C) / 4) << 6) + (rd << 3) + rd);
}

}  // namespace

int report_bad_reg_combo() {
    report_error(DIAG_ERROR, "errors_bad_reg_combo");
    return 1;
}

// Runs the same operand readers as pass 2 but leaves the choice of format to it. The location
// advances only at the end, so a line in error takes no space.
int p1line_check_quill(char *line, int *position, int op_class, uint32_t opcode, uint32_t) {
    int size = 2;
    switch (op_class) {
    case OPC_DATA: {
        alu_operands a;
        if (!read_alu(line, position, opcode, &a)) return 0;
        break;
    }
    case OPC_TRANSFER:
        if (!check_transfer(line, position)) return 0;
        break;
    case OPC_SWI: {
        asm_symbol *symbol;
        read_swi(line, position, &symbol);
        if (asm_state.line_error) return 0;
        break;
    }
    case OPC_BLOCK:
    case OPC_PUSH_POP: {
        quill_block b;
        if (!read_block(line, position, op_class, &b)) return 0;
        break;
    }
    case OPC_BRANCH:
    case OPC_BLX: {
        quill_target t;
        if (!read_target(line, position, op_class, &t)) return 0;
        if (marked_branch(opcode, t)) {
            code_add_mapping_symbol(STRING_OFFSET_QUILL_BL);
            size = 4;
        }
        break;
    }
    case OPC_ADR: {
        parse_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return 0;
        int32_t offset;
        int quill;
        // The search for an external symbol uses a copy of the position, so the expression can
        // still be read from its start.
        int p = *position;
        if (expr_symbol_reference(line, &p, &offset, &quill)) {
            report_error(DIAG_ERROR, "errors_no_external_adrs");
            return 0;
        }
        if (asm_state.line_error) return 0;
        int reg, kind, defined = 0;
        expr_operand_value(line, position, &reg, &kind, 1, &defined);
        if (asm_state.line_error) return 0;
        if (kind == VK_REGREL) size = 4;
        break;
    }
    case OPC_NOP: break;
    case OPC_LDA: {
        lda_operands l;
        if (!read_lda(line, position, &l)) return 0;
        size = 8;
        break;
    }
    default: return 0;
    }
    asm_state.location += u(size);
    return 1;
}

int p2line_encode_quill(char *line, int *position, int op_class, uint32_t opcode, uint32_t flags) {
    // A halfword must start at an even location, so an odd one is first padded with a zero byte.
    if (asm_state.location & 1) code_emit_byte(0);
    ok = 1;
    switch (op_class) {
    case OPC_DATA: {
        alu_operands a;
        if (!read_alu(line, position, opcode, &a)) return 0;
        encode_alu(opcode, a);
        break;
    }
    case OPC_TRANSFER: encode_transfer(line, position, opcode, flags); break;
    case OPC_SWI: {
        asm_symbol *symbol;
        const uint32_t value = read_swi(line, position, &symbol);
        if (asm_state.line_error) return 0;
        if (symbol) {
            if (asm_state.aout_format) {
                fail("errors_BadAoutAdr");
                return 0;
            }
            code_add_relocation(asm_state.location, RELOC_SYMBOL_WORD + symbol->object_index, 1);
        }
        if (value > 255) fail_value("errors_ImmValRange", value);
        emit(0xDF00 + (value & 0xFF));
        break;
    }
    case OPC_BLOCK:
    case OPC_PUSH_POP: encode_block(line, position, op_class, opcode); break;
    case OPC_BRANCH:
    case OPC_BLX: encode_branch(line, position, op_class, opcode); break;
    case OPC_ADR: encode_adr(line, position, opcode); break;
    case OPC_NOP: emit(opcode); break;
    case OPC_LDA: encode_lda(line, position); break;
    default: return 0;
    }
    return ok && !asm_state.line_error;
}
