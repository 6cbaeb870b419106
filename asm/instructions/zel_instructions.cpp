// Zel instructions: pass 1 reads each instruction's operands once to size it,
// request its literals and warn about forms the processor executes
// unpredictably; pass 2 reads them again and emits the words.
#include "zel_instructions.h"

#include <bit>

#include "asm_state.h"
#include "diag.h"
#include "expr.h"
#include "fp_instructions.h"
#include "instr_common.h"
#include "lexer.h"
#include "dispatch.h"
#include "lines.h"
#include "literals.h"
#include "object_output.h"
#include "opcodes.h"
#include "operands.h"
#include "symbols.h"

namespace {

// Takes an operation class and a base opcode, picks a check function for it in pass 1 and an
// encode function in pass 2, and ends in a counted size or an emitted word. Both sides parse
// through the same read functions, so the syntax they accept and the bytes they account for stay
// in step. asm_state.location ties them together: it must still be the instruction's own address
// when offsets, relocations and literals are worked out, so it moves last. Parse failures travel
// in asm_state.line_error, tested after the parsing calls, and a check or encode function returns
// 0 for a failed line and 1 for a finished one. Constants go through the zel_imm functions, which
// look for an eight-bit value with an even rotation and may switch the opcode to a partner
// operation.
constexpr uint32_t BIT_IMMEDIATE = 1u << 25;
constexpr uint32_t BIT_PRE = 1u << 24;
constexpr uint32_t BIT_UP = 1u << 23;
// Bit 22 has several uses here: byte size in word and byte transfers, immediate offset in halfword
// transfers, '^' in LDM and STM, and the SPSR choice in MRS and MSR. Which one applies depends on
// the instruction class.
constexpr uint32_t BIT_BYTE_OR_HALF_IMM = 1u << 22;
// In a word or byte transfer this bit is also how the incoming opcode marks a T suffix, so
// has_t_suffix has to look at the opcode before write-back is merged in.
constexpr uint32_t BIT_WRITEBACK = 1u << 21;
constexpr uint32_t BIT_LOAD = 1u << 20;
constexpr uint32_t OP_FIELD = 0x01E00000u;
constexpr uint32_t OP_SHIFT = 21;
// These two are DP_ADD and DP_SUB already shifted into bits 21-24 (4 << 21 and 2 << 21). They are
// added rather than ORed, so the opcode they go into must have an empty operation field.
constexpr uint32_t OP_ADD_FIELD = 0x00800000u;
constexpr uint32_t OP_SUB_FIELD = 0x00400000u;
// Decodes with the fields below as DP_MOV with register fields of zero, a move of r0 to itself.
constexpr uint32_t ZEL_NOP = 0xE1A00000u;

// Data-processing operations (bits 21-24).
enum DataOp : uint32_t {
    DP_AND = 0,
    DP_EOR = 1,
    DP_SUB = 2,
    DP_RSB = 3,
    DP_ADD = 4,
    DP_ADC = 5,
    DP_SBC = 6,
    DP_RSC = 7,
    // The four compares must stay consecutive, because is_compare tests a range from DP_TST to
    // DP_CMN.
    DP_TST = 8,
    DP_TEQ = 9,
    DP_CMP = 10,
    DP_CMN = 11,
    DP_ORR = 12,
    DP_MOV = 13,
    DP_BIC = 14,
    DP_MVN = 15,
};

// The result lines up with DataOp; for example 0x03A00000 gives 0x01A00000 >> 21 = 13, DP_MOV.
uint32_t data_op(uint32_t opcode) { return (opcode & OP_FIELD) >> OP_SHIFT; }
bool is_compare(uint32_t op) { return op >= DP_TST && op <= DP_CMN; }
bool is_move(uint32_t op) { return op == DP_MOV || op == DP_MVN; }

uint32_t rotl(uint32_t v, uint32_t n) { return std::rotl(v, static_cast<int>(n)); }

// The processor reads PC as the instruction's address plus 8, so PC-relative offsets are taken
// from here. Call it before the word is emitted; after that the location belongs to the next
// instruction.
uint32_t pc8() { return asm_state.location + 8; }

// Location of the last LDM of each pass (-splitldms); none at first.
bool ldm_seen[2] = {false, false};
// Indexed by pass number minus one. An entry means something only while the matching ldm_seen flag
// is set, which is why resetting the flags is enough.
uint32_t ldm_location[2] = {0, 0};

// Operand 2 of data processing and MSR as read in either pass.
struct operand2 {
    // Chooses which of the other members count: value and rotation for a constant, shifted for a
    // register. read_operand2 sets the flags but does not clear them, so each call needs a fresh
    // object.
    bool immediate = false;
    uint32_t value = 0;  // the constant
    bool rotation_given = false;
    uint32_t rotation = 0;
    // Laid out as in the instruction word: Rm in bits 0-3, bit 4 set for a shift by register, and
    // then Rs in bits 8-11.
    uint32_t shifted = 0;  // register form from parse_shift
};

// Accepts "#constant", "#constant,rotation" or a register with an optional shift. Range checks are
// left to encode_operand2, since in pass 1 the constant may not be known yet.
bool read_operand2(const char *line, int *position, operand2 *op) {
    if (lex_skip_blanks(line, position) == '#') {
        ++*position;
        op->immediate = true;
        int defined = 0;
        op->value = expr_constant(line, position, instr_allow_undefined(), &defined);
        if (asm_state.line_error) return false;
        if (lex_skip_blanks(line, position) == ',') {
            ++*position;
            op->rotation_given = true;
            // The rotation is read with 0 where the constant got instr_allow_undefined(), so it
            // does not get the same leave to be undefined.
            op->rotation = expr_constant(line, position, 0, &defined);
            if (asm_state.line_error) return false;
        }
        return true;
    }
    op->shifted = parse_shift(line, position, 1);
    return !asm_state.line_error;
}

// The encoded operand 2 (pass 2); false after a diagnostic. swap lets an
// immediate that does not encode change the operation.
bool encode_operand2(const operand2 &op, uint32_t *opcode, bool swap, uint32_t *field) {
    // A register operand is already in its final bit positions and needs no immediate bit.
    if (!op.immediate) {
        *field = op.shifted;
        return true;
    }
    // A rotation written in the source is taken as it stands, with no search for another encoding.
    // The field stores half of it: "#4,30" becomes 4 + (15 << 8) = 0xF04 plus the immediate bit.
    if (op.rotation_given) {
        if (op.value > 255) {
            report_error(DIAG_ERROR, "errors_ImmValRange", op.value);
            return false;
        }
        // Half the rotation has to fit in four bits, so it must be even and at most 30.
        if ((op.rotation & 1) || op.rotation > 30) {
            report_error(DIAG_ERROR, "errors_BadRot");
            return false;
        }
        *field = op.value + ((op.rotation / 2) << 8) + BIT_IMMEDIATE;
        return true;
    }
    uint32_t rotation = 0, value = op.value;
    // Values up to 255 keep rotation 0 and skip the search. For a larger one such as 0x3FC00 the
    // search finds 0xFF with rotation 11, giving the field 0xBFF.
    if (value > 255) {
        if (swap) {
            // zel_imm_fixup returns nonzero after reporting its own error, the opposite sense to
            // zel_imm_encode. On success it may have changed *opcode, so the caller must build the
            // word from the opcode only after this call.
            if (zel_imm_fixup(&rotation, &value, opcode)) return false;
        } else if (!zel_imm_encode(op.value, &rotation, 0, &value)) {
            report_error(DIAG_ERROR, "errors_ImmValRange", op.value);
            return false;
        }
    }
    *field = value + (rotation << 8) + BIT_IMMEDIATE;
    return true;
}

// Pass-1 checks of a register operand 2.
bool check_operand2(const operand2 &op, int rn) {
    // Only a shift by register has the PC restrictions below; constants and shifts by a fixed
    // amount pass at once.
    if (op.immediate || !(op.shifted & 0x10)) return true;
    if (((op.shifted >> 8) & 0xF) == 15) {
        report_arch("p1line_p1line_res_pc_rs");
        if (asm_state.line_error) return false;
    }
    // A line_error raised by this report does not make the function fail: the instruction still
    // takes its space in the location count.
    if ((op.shifted & 0xF) == 15 || rn == 15) report_arch("p1line_p1line_regshift_pc_undef");
    return true;  // the size is counted
}

// Registers of a data-processing instruction: Rd and Rn fields.
bool read_data_registers(const char *line, int *position, uint32_t opcode, int *rd, int *rn) {
    // Compares have no Rd and moves have no Rn, so those lines carry one register before operand 2
    // and the other lines two. The missing field is set to 0, which lets encode_data add both
    // fields without a test.
    const uint32_t op = data_op(opcode);
    int first = parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    *rd = first;
    *rn = 0;
    if (is_compare(op)) {
        *rd = 0;
        *rn = first;
    } else if (!is_move(op)) {
        *rn = parse_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return false;
    }
    return true;
}

// Called as the last step of a check, after anything that depends on the instruction's own
// address. A check that returns 0 has not gone through here, so the location stays where it was.
int size_counted(int bytes = 4) {
    asm_state.location += static_cast<uint32_t>(bytes);
    return 1;
}

// A missing feature costs a warning, not the instruction: the callers here ignore the result and
// go on to size the line. The pass test keeps the warning from appearing twice.
bool needs_feature(uint32_t bit) {
    if (asm_state.processor.features & bit) return true;
    if (asm_state.pass == 1) report_error(DIAG_WARNING, "errors_incompatibleinstrs");
    return false;
}

// ---- Addresses of single transfers, as both passes read them ------------

enum AddressForm { ADDR_POST, ADDR_BARE, ADDR_PRE, ADDR_LITERAL, ADDR_OTHER };

// An immediate keeps its sign inside value as two's complement, and negative stays false. A
// register offset keeps its sign in negative, because it ends up in the up bit and not in the
// operand.
struct transfer_offset {
    bool immediate = true;
    uint32_t value = 0;     // immediate
    bool negative = false;  // register: '-'
    uint32_t shifted = 0;   // register with its shift
};

struct transfer_address {
    // The forms are [Rn],offset for ADDR_POST, [Rn] for ADDR_BARE, [Rn,offset] for ADDR_PRE, a
    // literal load for ADDR_LITERAL, and a label or expression for ADDR_OTHER.
    AddressForm form = ADDR_OTHER;
    // Stays 15 for the forms without brackets, which are PC-relative unless an expression names
    // another base.
    int rn = 15;
    bool writeback = false;  // '!'
    transfer_offset offset;
    // Literal and other forms: a symbol reference, or a value.
    asm_symbol *symbol = nullptr;
    asm_symbol *minus = nullptr;  // literal form: a symbol subtracted
    int32_t symbol_offset = 0;
    int quill = 0;
    int kind = 0;  // constant or address (literal form)
    uint32_t value = 0;
    int defined = 1;
    int base = 15;  // register-relative base (above 255: based area)
};

// Bit 26 separates the word and byte transfers from the halfword group, which has a smaller offset
// range and a different offset layout.
bool is_word_or_byte(uint32_t opcode) { return (opcode & 0x04000000u) != 0; }
bool is_byte(uint32_t opcode) { return (opcode & 0x04400000u) == 0x04400000u; }
bool has_t_suffix(uint32_t opcode) { return is_word_or_byte(opcode) && (opcode & BIT_WRITEBACK); }
bool is_load(uint32_t opcode) { return (opcode & BIT_LOAD) != 0; }

// shifts is false for halfword transfers, whose register offset is a plain register. The result is
// true when parsing raised no error; the size of an immediate is not looked at until pass 2.
bool read_offset(const char *line, int *position, bool shifts, transfer_offset *o) {
    int c = lex_skip_blanks(line, position);
    if (c == '#') {
        ++*position;
        int defined = 0;
        o->value = expr_constant(line, position, instr_allow_undefined(), &defined);
        return !asm_state.line_error;
    }
    o->immediate = false;
    if (c == '+' || c == '-') {
        o->negative = c == '-';
        ++*position;
    }
    o->shifted = shifts ? parse_shift(line, position, 0) : static_cast<uint32_t>(parse_register(line, position));
    return !asm_state.line_error;
}

// Sets only the members of the form it finds and relies on the defaults for the rest, so pass in a
// fresh object. It decides the form purely from the text; whether the opcode allows that form is
// up to check_transfer and encode_transfer.
bool read_transfer_address(const char *line, int *position, uint32_t opcode, transfer_address *a) {
    const bool shifts = is_word_or_byte(opcode);
    int c = lex_skip_blanks(line, position);
    if (c == '[') {
        ++*position;
        a->rn = parse_register(line, position);
        if (asm_state.line_error) return false;
        c = lex_skip_blanks(line, position);
        // A bracket closed straight after the register is either the bare or the post-indexed
        // form, and the comma after it decides. Post-indexed addresses take no '!', because they
        // write the base back anyway.
        if (c == ']') {
            ++*position;
            if (lex_skip_blanks(line, position) == ',') {
                ++*position;
                a->form = ADDR_POST;
                return read_offset(line, position, shifts, &a->offset);
            }
            a->form = ADDR_BARE;
            a->writeback = instr_accept(line, position, '!');
            return true;
        }
        if (!instr_comma(line, position)) return false;
        a->form = ADDR_PRE;
        if (!read_offset(line, position, shifts, &a->offset)) return false;
        if (!instr_accept(line, position, ']')) {
            report_error(DIAG_ERROR, "errors_MissSqKet");
            return false;
        }
        a->writeback = instr_accept(line, position, '!');
        return true;
    }
    // A literal needs a load. With a store, the same text falls through to the expression forms
    // below.
    if (instr_is_literal(line, *position) && is_load(opcode)) {
        ++*position;
        a->form = ADDR_LITERAL;
        a->symbol = expr_symbol_reference(line, position, &a->symbol_offset, &a->quill, &a->minus);
        if (!a->symbol && !asm_state.line_error)
            a->value =
                expr_constant_or_address(line, position, &a->kind, instr_allow_undefined(), &a->defined, &a->quill);
        return !asm_state.line_error;
    }
    a->form = ADDR_OTHER;
    // A symbol reference is tried first. A null symbol without an error means the operand was
    // something else and can be read as an expression from the same position.
    a->symbol = expr_symbol_reference(line, position, &a->symbol_offset, &a->quill);
    if (!a->symbol && !asm_state.line_error)
        a->value = expr_register_relative(line, position, &a->base, instr_allow_undefined(), &a->defined);
    if (asm_state.line_error) return false;
    a->writeback = instr_accept(line, position, '!');
    return true;
}

// A literal the value of a literal load needs in pass 1 (none when it fits
// a move).
void request_literal(const transfer_address &a, int32_t lowest, int32_t highest) {
    // Must make the same choice as the ADDR_LITERAL case of encode_transfer, or pass 2 would look
    // for a pool entry that was not requested. A constant that is still undefined gets an entry,
    // since nobody can tell yet whether a move could hold it.
    if (a.symbol) {
        literal_pool_symbol(a.symbol, static_cast<uint32_t>(a.symbol_offset), lowest, highest, a.minus);
    } else if (a.kind == VK_ADDRESS) {
        // Bit 0 of a pooled address carries the quill flag, here and again in pass 2, so that both
        // passes ask for the same value.
        literal_pool_address(a.value | (a.quill ? 1u : 0u), a.defined, lowest, highest);
    } else if (!a.defined || !zel_imm_encodable(a.value)) {
        // The encodability test accepts the complement too, so 0xFFFFFFFF needs no entry: pass 2
        // loads it as DP_MVN of 0.
        literal_pool_constant(a.defined, 0, a.value, lowest, highest);
    }
}

// ---- Pass 1 ----------------------------------------------------------------

int check_data(const char *line, int *position, uint32_t opcode) {
    int rd, rn;
    if (!read_data_registers(line, position, opcode, &rd, &rn)) return 0;
    if (is_compare(data_op(opcode)) && asm_state.pcs_32bit && rn == 15)
        report_error(DIAG_WARNING, "p1line_p1line_TSTP_warn");
    operand2 op;
    // The constant's range is not tested here. Whatever it turns out to be, the instruction stays
    // one word, so the size is already certain.
    if (!read_operand2(line, position, &op) || !check_operand2(op, rn)) return 0;
    return size_counted();
}

int check_psr(const char *line, int *position, uint32_t opcode) {
    if (!asm_state.pcs_32bit) report_error(DIAG_WARNING, "p1line_p1line_bad_MRS");
    // Dropping the condition field lets conditional forms compare equal to the plain opcode.
    const uint32_t instruction = opcode & 0x0FFFFFFF;
    if (instruction == OPCODE_MRS) {
        parse_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return 0;
        return expr_psr(line, position, OPCODE_MRS) ? size_counted() : 0;
    }
    const uint32_t psr = expr_psr(line, position, OPCODE_MSR);
    if (!psr || asm_state.line_error || !instr_comma(line, position)) return 0;
    operand2 op;
    // This only peeks at the character; read_operand2 consumes the '#' itself further down.
    const bool immediate = lex_skip_blanks(line, position) == '#';
    const uint32_t fields = psr & (PSR_FIELD_C | PSR_FIELD_X | PSR_FIELD_S | PSR_FIELD_F);
    if (immediate && (fields == 0 || fields == (PSR_FIELD_C | PSR_FIELD_F)))
        report_error(DIAG_WARNING, "p1line_p1line_8bit_warn");
    if (!read_operand2(line, position, &op) || !check_operand2(op, 0)) return 0;
    // Bits 4-11 are clear only for a plain, unshifted register. Any shift type, shift amount or
    // shift register makes the test true.
    if (!op.immediate && (op.shifted & 0xFF0)) report_arch("p1line_p1line_msr_regshift_undefined");
    return size_counted();
}

int check_multiply(const char *line, int *position, int op_class) {
    if (op_class == OPC_SMUL_HALF || op_class == OPC_SMLA_HALF) needs_feature(FEATURE_HALF_MULTIPLY);
    int r[4];
    // The accumulating classes name a fourth register, the one to be added.
    const int count = (op_class == OPC_MLA || op_class == OPC_SMLA_HALF) ? 4 : 3;
    // The first two registers are read apart from the rest so that Rd equal to Rm is reported
    // before the remaining operands are parsed.
    if (!instr_registers(line, position, 2, r)) return 0;
    if (r[1] == r[0]) {
        report_unless_unsafe("p1line_p1line_undef_rd_rm");
        if (asm_state.line_error) return 0;
    }
    if (r[0] == 15) report_error(DIAG_WARNING, "p1line_p1line_useless_2");
    if (!instr_comma(line, position) || !instr_registers(line, position, count - 2, r + 2)) return 0;
    // Starts at 1 because r[0] has had its own warning, and stops at the first hit so that a line
    // gets one such warning, however many operands are r15.
    for (int i = 1; i < count; ++i)
        if (r[i] == 15) {
            report_error(DIAG_WARNING, "p1line_p1line_dubious");
            break;
        }
    return size_counted();
}

int check_long_multiply(const char *line, int *position, int op_class) {
    needs_feature(op_class == OPC_SMLAL_HALF ? FEATURE_HALF_MULTIPLY : FEATURE_LONG_MULTIPLY);
    int r[4];
    if (!instr_registers(line, position, 4, r)) return 0;
    // The first three registers, two results and the first factor, must all differ. The fourth may
    // repeat any of them without a warning.
    if (r[0] == r[1] || r[2] == r[0] || r[2] == r[1]) report_error(DIAG_WARNING, "p1line_longmul_undef_rdlo_rdhi_rm");
    for (int reg : r)
        if (reg == 15) {
            // An error, yet the word is still counted, so the location moves on as for a valid
            // instruction.
            report_error(DIAG_ERROR, "p1line_longmul_r15_operand");
            return size_counted();
        }
    return size_counted();
}

// SWP: Rd, Rm, [Rn]; the registers in r.
bool read_swap(const char *line, int *position, int *r) {
    // r receives Rd, Rm and Rn in source order, so it needs room for three. The brackets around
    // the last register are required.
    if (!instr_registers(line, position, 2, r) || !instr_comma(line, position)) return false;
    if (!instr_accept(line, position, '[')) {
        report_error(DIAG_ERROR, "errors_MissBra");
        return false;
    }
    r[2] = parse_register(line, position);
    if (asm_state.line_error) return false;
    if (!instr_accept(line, position, ']')) {
        report_error(DIAG_ERROR, "errors_MissSqKet");
        return false;
    }
    return true;
}

int check_swap(const char *line, int *position) {
    int r[3];
    if (!read_swap(line, position, r)) return 0;
    if (r[0] == 15 || r[1] == 15) report_error(DIAG_WARNING, "p1line_p1line_pc_src_warn");
    if (r[2] == 15) report_error(DIAG_WARNING, "p1line_p1line_undef_swp");
    return size_counted();
}

// A label operand (external symbol or label of another area), else a
// constant: the SWI number.
uint32_t read_swi_number(const char *line, int *position, asm_symbol **symbol) {
    int32_t offset = 0;
    int quill = 0;
    *symbol = expr_symbol_reference(line, position, &offset, &quill);
    // With a symbol the number returned is the offset from it, and the caller must test *symbol to
    // know that a relocation is needed. The value is not limited to 24 bits here.
    if (*symbol || asm_state.line_error) return static_cast<uint32_t>(offset);
    int defined = 0;
    return expr_constant(line, position, instr_allow_undefined(), &defined);
}

int check_transfer(const char *line, int *position, uint32_t opcode) {
    const int rd = parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return 0;
    transfer_address a;
    if (!read_transfer_address(line, position, opcode, &a)) return 0;
    const bool t = has_t_suffix(opcode);
    // writeback and base are working copies that describe what the instruction will really do,
    // which can differ from what was written. The checks after the switch rely on them.
    bool writeback = a.writeback;
    int base = a.rn;
    // A T suffix is possible only with [Rn] and [Rn],offset, because those instructions are
    // post-indexed by nature. The lambda reports the misuse and returns true when the line has to
    // be given up.
    auto refuse_t = [&] {
        if (t) report_error(DIAG_ERROR, "errors_BadTrans");
        return t;
    };
    switch (a.form) {
    case ADDR_POST:
        writeback = true;
        if (!a.offset.immediate) {
            const int rm = static_cast<int>(a.offset.shifted & 0xF);
            if (rm == 15) report_arch("p1line_p1line_undef_off_pc");
            if (!asm_state.line_error && rm == a.rn) report_arch("p1line_p1line_res_rm_rn");
            if (asm_state.line_error) return 0;
        }
        break;
    // With a T suffix a bare [Rn] is encoded as post-indexed with offset 0, so it counts as
    // write-back even without '!'.
    case ADDR_BARE: writeback = a.writeback || t; break;
    case ADDR_PRE:
        if (refuse_t()) return 0;
        if (a.offset.immediate) {
            if (rd == 15 && a.rn == 15 && (a.offset.value & 3))
                report_unless_unsafe("p1line_p1line_UnalignedPCDataXfer");
        } else if ((a.offset.shifted & 0xF) == 15) {
            report_arch("p1line_p1line_undef_off_pc");
        }
        if (asm_state.line_error) return 0;
        break;
    case ADDR_LITERAL:
        if (refuse_t()) return 0;
        // Asked for while the location is still that of the load, before size_counted moves it.
        // The limits are the reach of a 12-bit offset in either direction.
        request_literal(a, -4095, 4095);
        base = 15;
        break;
    case ADDR_OTHER:
        if (refuse_t()) return 0;
        base = 15;
        break;
    }
    if (base == 15 && writeback) report_arch("p1line_p1line_undef_pc_wb");
    // The loaded value and the updated base would both go to the same register.
    if (!asm_state.line_error && is_load(opcode) && base == rd && writeback) report_arch("p1line_p1line_undef_dest_wb");
    if (asm_state.line_error) return 0;
    // r15 may be transferred as a full word; byte and halfword forms with it are reported.
    if (rd == 15 && !(is_word_or_byte(opcode) && !is_byte(opcode))) report_arch("p1line_p1line_pc_not_word");
    return size_counted();
}

// LDM and STM: base, write-back, list and '^'.
struct block_operands {
    int rn = 0;
    bool writeback = false;
    uint32_t list = 0;
    bool user = false;
};

// The order is fixed: base, optional '!', comma, list, optional '^'. Bit n of the list stands for
// register n, as in the instruction word.
bool read_block(const char *line, int *position, block_operands *b) {
    b->rn = parse_register(line, position);
    if (asm_state.line_error) return false;
    b->writeback = instr_accept(line, position, '!');
    if (!instr_comma(line, position)) return false;
    b->list = parse_register_list(line, position);
    if (asm_state.line_error) return false;
    b->user = instr_accept(line, position, '^');
    return true;
}

// -splitldms: an LDM right after another gets a NOP in front. The location
// remembered is the LDM's own.
bool split_ldm(uint32_t opcode) {
    // Must run exactly once for each LDM in each pass, before the location moves, because it
    // records state as well as answering. Both passes then reach the same decisions and pass 1's
    // sizes hold in pass 2.
    if (!asm_state.splitldms || !is_load(opcode)) return false;
    const int pass = asm_state.pass - 1;
    // With an LDM at 0x100, a second one at 0x104 is split: the NOP goes to 0x104 and the LDM,
    // remembered as such, to 0x108. A third at 0x10C is split again.
    const bool split = ldm_seen[pass] && asm_state.location == ldm_location[pass] + 4;
    ldm_seen[pass] = true;
    ldm_location[pass] = asm_state.location + (split ? 4 : 0);
    return split;
}

int check_block(const char *line, int *position, uint32_t opcode) {
    block_operands b;
    if (!read_block(line, position, &b)) return 0;
    const uint32_t base_bit = 1u << b.rn;
    // A load with its base in the list is reported in any position. A store is reported only when
    // some lower register is listed too: for base r3, base_bit - 1 is 7 and covers r0 to r2.
    if (b.writeback && (b.list & base_bit)) {
        if (is_load(opcode)) report_error(DIAG_WARNING, "p1line_p1line_ldm_base_in_list");
        else if (b.list & (base_bit - 1)) report_error(DIAG_WARNING, "p1line_p1line_stm_base_in_list");
    }
    if (b.user && b.writeback && !(b.list & 0x8000)) report_error(DIAG_WARNING, "p1line_p1line_xfer_warn");
    if (b.rn == 15) report_error(DIAG_WARNING, "p1line_p1line_psr1_warn");
    if (split_ldm(opcode)) {
        // The NOP goes in for any nonzero splitldms; the value 2 only adds the warning.
        if (asm_state.splitldms == 2) report_error(DIAG_WARNING, "p1line_p1line_splitldms");
        return size_counted(8);
    }
    return size_counted();
}

// The target of B, BL and BLX: a symbol reference, else a constant or an
// address.
struct branch_target {
    asm_symbol *symbol = nullptr;
    int32_t offset = 0;
    int quill = 0;
    int kind = 0;
    uint32_t value = 0;
    int defined = 1;
};

bool read_branch_target(const char *line, int *position, branch_target *t) {
    t->symbol = expr_symbol_reference(line, position, &t->offset, &t->quill);
    if (!t->symbol && !asm_state.line_error)
        t->value = expr_constant_or_address(line, position, &t->kind, instr_allow_undefined(), &t->defined, &t->quill);
    return !asm_state.line_error;
}

int check_branch(const char *line, int *position, int op_class, uint32_t opcode) {
    if (op_class == OPC_BLX) {
        needs_feature(FEATURE_BLX);
        int is_register = 0;
        int32_t offset;
        int quill;
        asm_symbol *symbol;
        // The operand is tried on a copy of the position. If it is a register the copy is kept,
        // otherwise read_branch_target reads the label again from the start.
        int p = *position;
        parse_register_or_label(line, &p, &offset, &quill, &is_register, &symbol);
        if (asm_state.line_error) return 0;
        if (is_register) {
            *position = p;
            return size_counted();
        }
        // The label form has fixed top bits 0xFA or 0xFB where other instructions keep their
        // condition, so it cannot be made conditional. The register form above can.
        if ((opcode & COND_MASK) != COND_AL) {
            report_error(DIAG_ERROR, "errors_blxcond");
            return 0;
        }
    }
    branch_target t;
    return read_branch_target(line, position, &t) ? size_counted() : 0;
}

// ADR and ADRL: Rd, then a symbol reference or an operand value.
struct adr_operands {
    int rd = 0;
    asm_symbol *symbol = nullptr;
    int32_t offset = 0;
    int kind = 0;
    int reg = 15;
    uint32_t value = 0;
    int defined = 1;
};

bool read_adr(const char *line, int *position, adr_operands *a) {
    a->rd = parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    int quill;
    a->symbol = expr_symbol_reference(line, position, &a->offset, &quill);
    if (!a->symbol && !asm_state.line_error)
        a->value = expr_operand_value(line, position, &a->reg, &a->kind, instr_allow_undefined(), &a->defined);
    return !asm_state.line_error;
}

int check_adr(const char *line, int *position, int op_class) {
    adr_operands a;
    if (!read_adr(line, position, &a)) return 0;
    if (op_class == OPC_ADRL && a.rd == 15) {
        // ADRL writes Rd with its first instruction and reads it back in the second, so r15 would
        // send execution elsewhere half way through.
        report_error(DIAG_ERROR, "errors_BadADRL");
        return 0;
    }
    // ADRL takes two words even when one would reach, because the distance may not be known yet
    // and pass 2 has to fill exactly what was counted.
    return size_counted(op_class == OPC_ADRL ? 8 : 4);
}

// LDC and STC: coprocessor number, CRd and the address.
bool read_cp_transfer(const char *line, int *position, int *number, int *crd, cp_address *a) {
    *number = parse_cp_number(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    *crd = parse_cp_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    return instr_cp_address(line, position, CP_ALLOW_OPTION | CP_ALLOW_POST | CP_ALLOW_WRITEBACK, a);
}

int check_cp_transfer(const char *line, int *position) {
    int number, crd;
    cp_address a;
    if (!read_cp_transfer(line, position, &number, &crd, &a)) return 0;
    if (a.rn == 15 && (a.writeback || a.form == CP_POST)) report_error(DIAG_WARNING, "p1line_p1line_useless_instr");
    return size_counted();
}

// A coprocessor opcode: a known constant up to the limit.
uint32_t read_cp_opcode(const char *line, int *position, uint32_t limit) {
    int defined = 0;
    const uint32_t value = expr_constant(line, position, 0, &defined);
    if (asm_state.line_error) return 0;
    // The value is returned even when it is over the limit, so callers must look at line_error
    // before using it.
    if (value > limit) report_error(DIAG_ERROR, "errors_CPOpRange");
    return value;
}

// CDP and MCR/MRC operands: the fields of the word (without the opcode).
bool read_cp_operation(const char *line, int *position, int op_class, uint32_t *fields, int *rd) {
    // CDP has a four-bit first opcode from bit 20. MCR and MRC have three bits from bit 21, since
    // bit 20 holds their direction, hence the limits 15 and 7 and the two shifts.
    const bool data = op_class == OPC_CP_DATA;
    const uint32_t number = static_cast<uint32_t>(parse_cp_number(line, position));
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    const uint32_t op1 = read_cp_opcode(line, position, data ? 15 : 7);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    *rd = data ? parse_cp_register(line, position) : parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    const uint32_t crn = static_cast<uint32_t>(parse_cp_register(line, position));
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    const uint32_t crm = static_cast<uint32_t>(parse_cp_register(line, position));
    if (asm_state.line_error) return false;
    uint32_t op2 = 0;
    // The second opcode is optional and defaults to 0. For coprocessor 15, first opcode 0,
    // register 1, CRn 2, CRm 3 and second opcode 4, the fields add up to 0x21F83.
    if (instr_accept(line, position, ',')) {
        op2 = read_cp_opcode(line, position, 7);
        if (asm_state.line_error) return false;
    }
    *fields =
        crm + (number << 8) + (static_cast<uint32_t>(*rd) << 12) + (crn << 16) + (op2 << 5) + (op1 << (data ? 20 : 21));
    return true;
}

int check_cp_operation(const char *line, int *position, int op_class, uint32_t opcode) {
    uint32_t fields;
    int rd;
    if (!read_cp_operation(line, position, op_class, &fields, &rd)) return 0;
    // Concerns only the direction from processor to coprocessor, which is the one with the load
    // bit clear.
    if (op_class == OPC_CP_REGISTER && !is_load(opcode) && rd == 15) {
        report_arch("p1line_p1line_psr2_warn");
        if (asm_state.line_error) return 0;
    }
    return size_counted();
}

int check_zel(const char *line, int *position, int op_class, uint32_t opcode) {
    // A condition field of all ones is reported unless the opcode is the label form of BLX, 0xFA
    // or 0xFB on top, and the processor has that feature. The line is still checked and sized
    // afterwards.
    if ((opcode & COND_MASK) == COND_MASK &&
        !((opcode & 0xFE000000u) == 0xFA000000u && (asm_state.processor.features & FEATURE_BLX)))
        report_error(DIAG_WARNING, "p1line_p1line_res_instr");
    // Three registers are enough for the classes read directly in this switch; the multiplies use
    // their own arrays.
    int r[3];
    switch (op_class) {
    case OPC_DATA: return check_data(line, position, opcode);
    case OPC_PSR: return check_psr(line, position, opcode);
    case OPC_NOP: return size_counted();
    case OPC_CLZ: needs_feature(FEATURE_CLZ); return instr_registers(line, position, 2, r) ? size_counted() : 0;
    case OPC_MUL:
    case OPC_MLA:
    case OPC_SMUL_HALF:
    case OPC_SMLA_HALF: return check_multiply(line, position, op_class);
    case OPC_UMULL:
    case OPC_SMULL:
    case OPC_UMLAL:
    case OPC_SMLAL:
    case OPC_SMLAL_HALF: return check_long_multiply(line, position, op_class);
    case OPC_SWP: return check_swap(line, position);
    case OPC_QADD:
    case OPC_QDADD:
        needs_feature(FEATURE_SATURATING);
        return instr_registers(line, position, 3, r) ? size_counted() : 0;
    case OPC_BX: return instr_registers(line, position, 1, r) ? size_counted() : 0;
    case OPC_SWI: {
        asm_symbol *symbol;
        read_swi_number(line, position, &symbol);
        return asm_state.line_error ? 0 : size_counted();
    }
    case OPC_TRANSFER: return check_transfer(line, position, opcode);
    case OPC_BLOCK: return check_block(line, position, opcode);
    case OPC_BRANCH:
    case OPC_BLX: return check_branch(line, position, op_class, opcode);
    case OPC_ADR:
    case OPC_ADRL: return check_adr(line, position, op_class);
    case OPC_CP_TRANSFER: return check_cp_transfer(line, position);
    case OPC_CP_DATA:
    case OPC_CP_REGISTER: return check_cp_operation(line, position, op_class, opcode);
    // Any class not listed goes to the floating-point checker, and one word is counted if it
    // accepts the line.
    default: return p1line_check_fp(line, position, op_class, opcode) ? size_counted() : 0;
    }
}

// ---- Pass 2 ----------------------------------------------------------------

int emit(uint32_t word) {
    // Emitting is the final step of an encoder, so relocations and pc8 offsets have to be settled
    // before it.
    code_emit_zel_instruction(word);
    return 1;
}

// The offset magnitude of a single transfer below its limit, with the up
// bit; false after "errors_DatOff".
bool transfer_offset_field(int32_t offset, uint32_t limit, uint32_t *op, uint32_t *magnitude) {
    *magnitude = offset < 0 ? 0u - static_cast<uint32_t>(offset) : static_cast<uint32_t>(offset);
    // The limit itself is already out of range: 4095 passes a limit of 4096. An offset of -8 gives
    // magnitude 8 with the up bit left alone, so the opcode must arrive with that bit clear.
    if (*magnitude >= limit) {
        report_error(DIAG_ERROR, "errors_DatOff");
        return false;
    }
    if (offset >= 0) *op |= BIT_UP;
    return true;
}

// Records the relocation of a PC-relative reference to a symbol (TEV).
void reference_relocation(uint32_t base, const asm_symbol *symbol) {
    code_add_relocation(asm_state.location, instr_reference_word(base, symbol), 0);
}

int encode_transfer(const char *line, int *position, uint32_t opcode) {
    const int rd = parse_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return 0;
    transfer_address a;
    if (!read_transfer_address(line, position, opcode, &a)) return 0;
    const bool word_or_byte = is_word_or_byte(opcode);
    const bool half = !word_or_byte;
    // Exclusive limits: 12 bits of offset for words and bytes, 8 bits for halfwords.
    const uint32_t limit = word_or_byte ? 4096 : 256;
    uint32_t op = opcode, magnitude = 0;
    int rn = a.rn;
    auto register_offset = [&] {
        if (!a.offset.negative) op |= BIT_UP;
        // In word and byte transfers bit 25 means a register offset, the reverse of its meaning in
        // data processing. Halfwords show a register by leaving bit 22 clear instead.
        if (word_or_byte) op |= BIT_IMMEDIATE;
        magnitude = a.offset.shifted;
    };
    auto immediate_offset = [&](int32_t value) {
        if (half) op |= BIT_BYTE_OR_HALF_IMM;
        return transfer_offset_field(value, limit, &op, &magnitude);
    };
    int32_t address = 0;
    switch (a.form) {
    case ADDR_POST:
    case ADDR_PRE:
        // The post-indexed form gets neither bit. Without BIT_PRE the base is updated anyway, and
        // bit 21 would turn the instruction into its T form.
        if (a.form == ADDR_PRE) op |= BIT_PRE | (a.writeback ? BIT_WRITEBACK : 0);
        if (!a.offset.immediate) register_offset();
        else if (!immediate_offset(static_cast<int32_t>(a.offset.value))) return 0;
        break;
    case ADDR_BARE:
        // Always an immediate offset of zero: a halfword form without bit 22
        // would take r0 as a register offset.
        op |= BIT_UP | (half ? BIT_BYTE_OR_HALF_IMM : 0);
        // With '!' or a T suffix the instruction stays post-indexed, adding zero to the base. The
        // suffix is tested on opcode and not on op, which may have gained a write-back bit.
        if (!a.writeback && !has_t_suffix(opcode)) op |= BIT_PRE;
        break;
    case ADDR_LITERAL: {
        if (half) {
            report_error(DIAG_ERROR, "HWord_Lit_NS");
            return 0;
        }
        uint32_t literal;
        if (a.symbol) {
            literal = literal_pool_symbol(a.symbol, static_cast<uint32_t>(a.symbol_offset), -4095, 4095, a.minus);
        } else if (is_byte(opcode) && !(a.kind == VK_CONSTANT && a.value <= 255)) {
            report_error(DIAG_ERROR, "LDRB_Lit_OOR");
            return 0;
        } else if (a.kind == VK_ADDRESS) {
            literal = literal_pool_address(a.value | (a.quill ? 1u : 0u), 1, -4095, 4095);
        } else {
            uint32_t rotation, imm8;
            // This call is just a test, using the rule request_literal applied. zel_imm_fixup then
            // finds the encoding again and also switches the opcode: for 0xFFFFFFFF into r0,
            // 0x03A00000 becomes 0x03E00000 with constant 0.
            if (zel_imm_encode(a.value, &rotation, 1, &imm8)) {
                uint32_t mov = (opcode & COND_MASK) + 0x03A00000u + (static_cast<uint32_t>(rd) << 12);
                uint32_t value = a.value;
                if (zel_imm_fixup(&rotation, &value, &mov)) return 0;
                return emit(mov + (rotation << 8) + value);
            }
            literal = literal_pool_constant(1, 0, a.value, -4095, 4095);
        }
        rn = 15;
        address = static_cast<int32_t>(literal - pc8());
        op |= BIT_PRE;
        if (!immediate_offset(address)) return 0;
        break;
    }
    case ADDR_OTHER:
        // Bases above 255 stand for a based area, not for a register; taking 256 off gives the
        // real register number.
        rn = a.symbol ? 15 : a.base;
        if (a.symbol || rn > 255) {
            if (asm_state.aout_format) {
                report_error(DIAG_ERROR, "errors_BadAoutAdr");
                return 0;
            }
            if (a.symbol) {
                // The relocation has to be recorded before emit, because it is attached to the
                // current location.
                reference_relocation(RELOC_PCREL_AREA, a.symbol);
                address = static_cast<int32_t>(static_cast<uint32_t>(a.symbol_offset) + instr_area_base() - pc8());
            } else {
                rn -= 256;
                code_add_relocation(asm_state.location, RELOC_BASED + (instr_based_area(rn) - 1), 0);
                address = static_cast<int32_t>(a.value);
            }
        } else {
            // With base 15 the value is an address and must become a distance from PC8. With any
            // other base it already is the offset from that register.
            address = static_cast<int32_t>(rn == 15 ? a.value - pc8() : a.value);
        }
        op |= BIT_PRE | (a.writeback ? BIT_WRITEBACK : 0);
        if (!immediate_offset(address)) return 0;
        break;
    }
    // The halfword immediate is stored in two nibbles, bits 0-3 and 8-11, so 0x34 becomes 0x304. A
    // register offset leaves bit 22 clear and keeps its number in the low bits.
    if (half && (op & BIT_BYTE_OR_HALF_IMM)) magnitude = (magnitude & 0xF) | ((magnitude & 0xF0) << 4);
    return emit(op + (static_cast<uint32_t>(rd) << 12) + (static_cast<uint32_t>(rn) << 16) + magnitude);
}

int encode_block(const char *line, int *position, uint32_t opcode) {
    block_operands b;
    if (!read_block(line, position, &b)) return 0;
    // Comes before the LDM is emitted, at the place where pass 1 counted the extra four bytes.
    if (split_ldm(opcode)) code_emit_zel_instruction(ZEL_NOP);
    return emit(opcode + b.list + (static_cast<uint32_t>(b.rn) << 16) + (b.writeback ? BIT_WRITEBACK : 0) +
                (b.user ? BIT_BYTE_OR_HALF_IMM : 0));
}

// The PC-relative offset of a branch or ADR target outside the area, with
// its relocation: TEV by the symbol or area; a.out by the symbol or segment.
int32_t relocated_target(const asm_symbol *symbol, int32_t symbol_offset, uint32_t tev_base) {
    // Returns the distance to put in the instruction, with the rest left to the relocation
    // recorded on the way. Nothing may be emitted between this call and the instruction, as the
    // relocation is bound to the current location.
    const uint32_t location = asm_state.location;
    if (!asm_state.aout_format) {
        code_add_relocation(location, instr_reference_word(tev_base, symbol), 0);
        return static_cast<int32_t>(static_cast<uint32_t>(symbol_offset) + instr_area_base() - pc8());
    }
    if (sym_kind(symbol) == SYM_KIND_IMPORT) {
        code_add_relocation(location, RELOC_AOUT_PCREL_SYMBOL + symbol->object_index, 0);
        // For an import only the constant 8 of the PC offset goes in; the instruction's own
        // location is left out, unlike in the other cases.
        return symbol_offset - 8;
    }
    const bool bss = code_aout_segment(symbol->area_number) == 2;
    code_add_relocation(location, bss ? RELOC_AOUT_PCREL_BSS : RELOC_AOUT_PCREL_DATA, 0);
    // The data segment is placed after the text and bss after the data. With text 0x100 and data
    // 0x40, offset 4 in bss is 0x144, and a branch at 0x20 gets 0x144 - 0x28 = 0x11C.
    const uint32_t raised =
        static_cast<uint32_t>(symbol_offset) + asm_state.text_size + (bss ? asm_state.data_size : 0);
    return static_cast<int32_t>(raised - pc8());
}

int encode_branch(const char *line, int *position, int op_class, uint32_t opcode) {
    const bool blx = op_class == OPC_BLX;
    if (blx) {
        int is_register = 0;
        int32_t offset;
        int quill;
        asm_symbol *symbol;
        // As in pass 1, a copy of the position is used so that a label can be read again in full.
        int p = *position;
        const int rm = parse_register_or_label(line, &p, &offset, &quill, &is_register, &symbol);
        if (asm_state.line_error) return 0;
        if (is_register) {
            *position = p;
            return emit(opcode + static_cast<uint32_t>(rm));
        }
        opcode = 0xFA000000u;
    }
    branch_target t;
    if (!read_branch_target(line, position, &t)) return 0;
    // Externals and constants are taken to be code of the branch's kind.
    bool quill = blx;
    // Only a label, here or in another area, knows its own kind. For the rest quill keeps the
    // value of blx, so neither mismatch error below can fire.
    if ((t.symbol && sym_kind(t.symbol) != SYM_KIND_IMPORT) || (!t.symbol && t.kind == VK_ADDRESS)) quill = t.quill;
    int32_t offset;
    if (t.symbol) {
        offset = relocated_target(t.symbol, t.offset, RELOC_PCREL_AREA);
    } else if (t.kind == VK_ADDRESS || instr_area_absolute()) {
        // When the target is in this area, or the area itself is absolute, the distance is final
        // and needs no relocation.
        offset = static_cast<int32_t>(t.value - pc8());
    } else if (asm_state.area && asm_state.area->name_symbol) {
        // A constant target in a relocatable area depends on where the area ends up, so the branch
        // is relocated against the area's own symbol with the constant as offset.
        offset = relocated_target(asm_state.area->name_symbol, static_cast<int32_t>(t.value), RELOC_PCREL_AREA);
    } else {
        offset = static_cast<int32_t>(t.value - pc8());
    }
    if (!blx && quill) {
        report_error(DIAG_ERROR, "errors_b_quill");
        return 0;
    }
    if (blx && !quill) {
        report_error(DIAG_ERROR, "errors_blx_zel");
        return 0;
    }
    // The range of a signed 26-bit byte offset, which is what 24 bits hold once the two low bits
    // are dropped.
    if (offset < -0x2000000 || offset > 0x1FFFFFF) {
        report_error(DIAG_ERROR, "errors_BrOff");
        return 0;
    }
    // A branch to itself has offset -8 and the field 0xFFFFFE.
    const uint32_t field = (static_cast<uint32_t>(offset) >> 2) & 0xFFFFFF;
    if (blx) {
        if (offset & 1) report_error(DIAG_ERROR, "p2line_p2line_B_unalign");
        // BLX targets need only halfword alignment, and bit 1 of the offset moves to bit 24: an
        // offset of 6 gives 0xFB000001. An odd offset is reported, but the word is still emitted.
        return emit(0xFA000000u + (((static_cast<uint32_t>(offset) >> 1) & 1) << 24) + field);
    }
    if (offset & 3) report_error(DIAG_ERROR, "p2line_p2line_B_unalign");
    return emit(opcode + field);
}

// ADR and ADRL of a symbol reference: the warning, the relocation and the
// offset from PC8.
int32_t adr_reference(const adr_operands &a, const char *name, uint32_t relocation) {
    // Only the wording of the warning depends on whether the symbol is imported; the relocation
    // and the offset are formed the same way.
    const bool external = sym_kind(a.symbol) == SYM_KIND_IMPORT;
    report_error(DIAG_WARNING, external ? "p2zel_external_adr" : "p2zel_out_of_area_adr", name);
    code_add_relocation(asm_state.location, instr_reference_word(relocation, a.symbol), 0);
    return static_cast<int32_t>(static_cast<uint32_t>(a.offset) - pc8());
}

int encode_adr(const char *line, int *position, int op_class, uint32_t opcode) {
    adr_operands a;
    if (!read_adr(line, position, &a)) return 0;
    if (a.symbol && asm_state.aout_format) {
        report_error(DIAG_ERROR, "errors_BadAoutAdr");
        return 0;
    }
    const bool two = op_class == OPC_ADRL;
    // The two instructions of an ADRL have different base registers, so any Rn in the opcode is
    // removed and each gets its own further down.
    if (two) opcode &= ~0x000F0000u;
    uint32_t value;
    uint32_t rn = 15;
    if (a.symbol) {
        value = static_cast<uint32_t>(adr_reference(a, two ? "ADRL" : "ADR", two ? RELOC_ADRL : RELOC_ADR));
    } else if (a.kind == VK_REGREL) {
        rn = static_cast<uint32_t>(a.reg);
        value = a.value;
    } else {
        // A plain address becomes a distance from PC8, with r15 as the base. A register-relative
        // value is already a distance from its own register.
        value = a.value - pc8();
    }
    const uint32_t rd = static_cast<uint32_t>(a.rd);
    if (!two) {
        opcode += (rn << 16) + OP_ADD_FIELD;
        uint32_t rotation;
        // A label behind the instruction gives a negative distance, which the fixup turns from ADD
        // to SUB: from 0x20 to a label at 0x10 the distance is -0x18, encoded as SUB of 0x18.
        if (zel_imm_fixup(&rotation, &value, &opcode)) return 0;
        return emit(opcode + (rd << 12) + (rotation << 8) + value);
    }
    uint32_t rotation1, rotation2, value1, value2, first = opcode, second = opcode;
    if (zel_imm_split(&rotation1, &rotation2, &value1, &value2, &first, &second, value)) return 0;
    // The first word adds one part to the base, and the second takes Rd as its base to add the
    // other. The order matters, since Rd holds nothing useful before the first has run.
    code_emit_zel_instruction(first + (rn << 16) + (rd << 12) + (rotation1 << 8) + value1);
    return emit(second + (rd << 16) + (rd << 12) + (rotation2 << 8) + value2);
}

int encode_cp_transfer(const char *line, int *position, uint32_t opcode) {
    int number, crd;
    cp_address a;
    if (!read_cp_transfer(line, position, &number, &crd, &a)) return 0;
    uint32_t op = opcode;
    switch (a.form) {
    case CP_OPTION:
        if (a.value > 255) {
            report_error(DIAG_ERROR, "errors_ImmValRange", a.value);
            return 0;
        }
        // The option is stored as a plain number in the low eight bits. The up bit is set while
        // pre-indexing and write-back stay clear, which is what tells this form apart.
        op |= BIT_UP;
        op += a.value;
        break;
    case CP_POST:
        // Here the post-indexed form needs its write-back bit set explicitly, unlike in single
        // transfers.
        op |= BIT_WRITEBACK;
        if (!instr_cp_offset(static_cast<int32_t>(a.value), &op)) return 0;
        break;
    case CP_BARE: op |= BIT_PRE | BIT_UP | (a.writeback ? BIT_WRITEBACK : 0); break;
    default: {
        // Only an expression relative to PC holds an address that must be turned into a distance;
        // the bracketed forms already hold an offset.
        const int32_t offset = static_cast<int32_t>(a.form == CP_OTHER && a.rn == 15 ? a.value - pc8() : a.value);
        op |= BIT_PRE | (a.writeback ? BIT_WRITEBACK : 0);
        if (!instr_cp_offset(offset, &op)) return 0;
        break;
    }
    }
    return emit(op + (static_cast<uint32_t>(crd) << 12) + (static_cast<uint32_t>(a.rn) << 16) +
                (static_cast<uint32_t>(number) << 8));
}

int encode_data(const char *line, int *position, uint32_t opcode) {
    int rd, rn;
    if (!read_data_registers(line, position, opcode, &rd, &rn)) return 0;
    operand2 op;
    uint32_t field;
    // Passing true allows the operation to be swapped for its partner, so opcode can differ after
    // this line and the sum below must follow it.
    if (!read_operand2(line, position, &op) || !encode_operand2(op, &opcode, true, &field)) return 0;
    return emit(opcode + field + (static_cast<uint32_t>(rn) << 16) + (static_cast<uint32_t>(rd) << 12));
}

int encode_psr(const char *line, int *position, uint32_t opcode) {
    if ((opcode & 0x0FFFFFFF) == OPCODE_MRS) {
        const int rd = parse_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return 0;
        const uint32_t psr = expr_psr(line, position, OPCODE_MRS);
        if (asm_state.line_error) return 0;
        if (psr & PSR_SPSR) opcode |= BIT_BYTE_OR_HALF_IMM;
        // The added 0xF0000 fills bits 16-19, which MRS has no operand for.
        return emit(opcode + (static_cast<uint32_t>(rd) << 12) + 0xF0000);
    }
    const uint32_t psr = expr_psr(line, position, OPCODE_MSR);
    if (asm_state.line_error || !instr_comma(line, position)) return 0;
    if (psr & PSR_SPSR) opcode |= BIT_BYTE_OR_HALF_IMM;
    operand2 op;
    uint32_t field;
    // MSR has no partner operation that would take a negated or complemented constant, so swapping
    // is off.
    if (!read_operand2(line, position, &op) || !encode_operand2(op, &opcode, false, &field)) return 0;
    // Bits 2-5 of psr are the field mask and move to bits 16-19; 0xF000 fills the unused Rd
    // position.
    return emit(opcode + (((psr >> 2) & 0xF) << 16) + 0xF000 + field);
}

// Zero bytes first bring the location to a multiple of four. This has to happen before any operand
// is read, since pc8 and relocations use the location.
int encode_zel(const char *line, int *position, int op_class, uint32_t opcode) {
    while (asm_state.location & 3) code_emit_byte(0);
    int r[4];
    auto reg = [&](int i) { return static_cast<uint32_t>(r[i]); };
    switch (op_class) {
    case OPC_DATA: return encode_data(line, position, opcode);
    case OPC_PSR: return encode_psr(line, position, opcode);
    case OPC_NOP: return emit(opcode);
    case OPC_CLZ:
        if (!instr_registers(line, position, 2, r)) return 0;
        return emit(opcode + (reg(0) << 12) + reg(1));
    case OPC_MUL:
    case OPC_SMUL_HALF:
        if (!instr_registers(line, position, 3, r)) return 0;
        // Here Rd sits in bits 16-19, not in bits 12-15 as in data processing; the accumulate
        // register of the next case takes bits 12-15.
        return emit(opcode + (reg(0) << 16) + (reg(2) << 8) + reg(1));
    case OPC_MLA:
    case OPC_SMLA_HALF:
        if (!instr_registers(line, position, 4, r)) return 0;
        return emit(opcode + (reg(0) << 16) + (reg(3) << 12) + (reg(2) << 8) + reg(1));
    case OPC_UMULL:
    case OPC_SMULL:
    case OPC_UMLAL:
    case OPC_SMLAL:
    case OPC_SMLAL_HALF:
        if (!instr_registers(line, position, 4, r)) return 0;
        // The first register written is the low half of the result and goes to bits 12-15; the
        // second, the high half, goes to bits 16-19.
        return emit(opcode + (reg(1) << 16) + (reg(0) << 12) + (reg(3) << 8) + reg(2));
    case OPC_SWP:
        if (!read_swap(line, position, r)) return 0;
        return emit(opcode + (reg(2) << 16) + (reg(0) << 12) + reg(1));
    case OPC_QADD:
        if (!instr_registers(line, position, 3, r)) return 0;
        return emit(opcode + (reg(1) << 16) + (reg(0) << 12) + reg(2));
    case OPC_QDADD:
        if (!instr_registers(line, position, 3, r)) return 0;
        return emit(opcode + (reg(2) << 16) + (reg(0) << 12) + reg(1));
    case OPC_BX:
        if (!instr_registers(line, position, 1, r)) return 0;
        return emit(opcode + reg(0));
    case OPC_SWI: {
        asm_symbol *symbol;
        const uint32_t value = read_swi_number(line, position, &symbol);
        if (asm_state.line_error) return 0;
        if (symbol) {
            // A symbolic SWI number needs a relocation that is recorded only for the other output
            // format. The offset from the symbol stays in the word.
            if (asm_state.aout_format) {
                report_error(DIAG_ERROR, "errors_BadAoutAdr");
                return 0;
            }
            code_add_relocation(asm_state.location, RELOC_SYMBOL_WORD + symbol->object_index, 0);
        }
        // The number shares the word with the condition and the opcode, which leaves it 24 bits.
        if (value > 0xFFFFFF) {
            report_error(DIAG_ERROR, "errors_ImmValRange", value);
            return 0;
        }
        return emit(opcode + value);
    }
    case OPC_TRANSFER: return encode_transfer(line, position, opcode);
    case OPC_BLOCK: return encode_block(line, position, opcode);
    case OPC_BRANCH:
    case OPC_BLX: return encode_branch(line, position, op_class, opcode);
    case OPC_ADR:
    case OPC_ADRL: return encode_adr(line, position, op_class, opcode);
    case OPC_CP_TRANSFER: return encode_cp_transfer(line, position, opcode);
    case OPC_CP_DATA:
    case OPC_CP_REGISTER: {
        uint32_t fields;
        int rd;
        if (!read_cp_operation(line, position, op_class, &fields, &rd)) return 0;
        return emit(opcode + fields);
    }
    default: return p2zel_encode_fp(line, position, op_class, opcode);
    }
}

}  // namespace

// Returns 1 if value is an eight-bit number rotated right by twice *rotation. With
// complement_allowed, the complement is tried second, and the result does not say which one
// matched. On failure both outputs are left untouched.
int zel_imm_encode(uint32_t value, uint32_t *rotation, int complement_allowed, uint32_t *imm8) {
    for (int pass = 0; pass < (complement_allowed ? 2 : 1); ++pass) {
        const uint32_t v = pass ? ~value : value;
        for (uint32_t r = 0; r < 16; ++r) {
            // Rotating left undoes the processor's rotation to the right. For 0xFF000000 the first
            // fit is r = 4, giving 0xFF. The smallest rotation wins, so values below 256 get
            // rotation 0.
            const uint32_t c = rotl(v, 2 * r);
            if (c < 256) {
                *rotation = r;
                *imm8 = c;
                return 1;
            }
        }
    }
    return 0;
}

// Says that a single DP_MOV or DP_MVN can load the value, not that it fits an arbitrary
// instruction.
int zel_imm_encodable(uint32_t value) {
    uint32_t rotation, imm8;
    return zel_imm_encode(value, &rotation, 1, &imm8);
}

// Returns 0 on success and 1 after an error. The value is tried as it is first, and the opcode
// changes only if the altered value encodes. Each swap mask is the XOR of the two operations'
// codes, so the same line works in both directions.
int zel_imm_fixup(uint32_t *rotation, uint32_t *value, uint32_t *opcode) {
    const uint32_t original = *value;
    if (zel_imm_encode(original, rotation, 0, value)) return 0;
    uint32_t alternative, swap;
    switch (data_op(*opcode)) {
    case DP_AND:
    case DP_BIC:
        swap = 0x01C00000;
        alternative = ~original;
        break;
    case DP_SUB:
    case DP_ADD:
        swap = 0x00C00000;
        // Adding a number equals subtracting its negation: ADD of -4 becomes SUB of 4. DP_ADD ^
        // DP_SUB is 4 ^ 2 = 6, and 6 << 21 is the mask above.
        alternative = 0u - original;
        break;
    case DP_ADC:
    case DP_SBC:
        swap = 0x00600000;
        // With carry the partner takes the complement, not the negation, because SBC computes a +
        // ~b + carry.
        alternative = ~original;
        break;
    case DP_CMP:
    case DP_CMN:
        swap = 0x00200000;
        alternative = 0u - original;
        break;
    case DP_MOV:
    case DP_MVN:
        swap = 0x00400000;
        alternative = ~original;
        break;
    // The other operations have no partner that gives the same result with a changed constant.
    default: report_error(DIAG_ERROR, "errors_ImmValRange", original); return 1;
    }
    if (!zel_imm_encode(alternative, rotation, 0, value)) {
        report_error(DIAG_ERROR, "errors_ImmValRange", original);
        return 1;
    }
    *opcode ^= swap;
    return 0;
}

// Breaks value into two encodable parts that add up to it, for the two words of an ADRL. Both
// opcodes must come in with an empty operation field, and they change only on success. Returns 0
// on success, 1 after an error.
int zel_imm_split(uint32_t *rotation1, uint32_t *rotation2, uint32_t *value1, uint32_t *value2, uint32_t *opcode1,
                  uint32_t *opcode2, uint32_t value) {
    // Few bits set: two ADDs of the value; else two SUBs of its negation.
    const bool add = std::popcount(value) <= 16;
    // The complement of value - 1 is the negation of value, so the subtracting branch below can
    // work with ~c.
    const uint32_t start = add ? value : value - 1;
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t c = rotl(start, 2 * j);
        uint32_t rest, low;
        if (add) {
            // Skips rotations whose lowest two bits are empty, so that the eight-bit window starts
            // at a set bit and covers as much as possible. Zero is let through, or it would never
            // be split.
            if ((c & 3) == 0 && c != 0) continue;
            rest = c & ~0xFFu;
            low = c & 0xFF;
        } else {
            if ((c & 3) == 3) continue;
            rest = ~c & ~0xFFu;
            low = ~c & 0xFF;
        }
        uint32_t r2, v2;
        // For 0x10004 the first usable j is 8: c is 0x40001, low is 1 and rest 0x40000 encodes as
        // 1 with r2 = 7. Adding j turns that back into the original frame, rotation 15, so the
        // parts are 0x10000 and 4. If rest is zero the second word simply adds 0.
        if (!zel_imm_encode(rest, &r2, 0, &v2)) continue;
        *rotation1 = j;
        *value1 = low;
        *rotation2 = (r2 + j) % 16;
        *value2 = v2;
        const uint32_t op = add ? OP_ADD_FIELD : OP_SUB_FIELD;
        *opcode1 += op;
        *opcode2 += op;
        return 0;
    }
    report_error(DIAG_ERROR, "errors_ImmValRange", value);
    return 1;
}

// Forgets the LDMs of both passes, so the next one in either pass cannot be split because of an
// old location.
void zel_reset_ldm_tracking() { ldm_seen[0] = ldm_seen[1] = false; }

// Entry point for pass 1; the last argument is accepted but not used.
int p1line_check_zel(char *line, int *position, int op_class, uint32_t opcode, uint32_t) {
    return check_zel(line, position, op_class, opcode);
}

// Entry point for pass 2, to be given the same class and opcode as pass 1 so that the bytes
// emitted match those counted.
int p2zel_encode(char *line, int *position, int op_class, uint32_t opcode, uint32_t) {
    return encode_zel(line, position, op_class, opcode);
}
