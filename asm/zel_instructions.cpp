// Zel instructions: pass 1 reads each instruction's operands once to size it,
// request its literals and warn about forms the processor executes
// unpredictably; pass 2 reads them again and emits the words.
#include "zel_instructions.h"

#include <bit>

#include "asm_state.h"
#include "diag.h"
#include "expr.h"
#include "instr_common.h"
#include "lexer.h"
#include "line_process.h"
#include "lines.h"
#include "object_output.h"
#include "opcodes.h"
#include "operands.h"
#include "symbols.h"

namespace {

// Bit positions in a 32-bit instruction word. The encoders build a word by adding fields to the
// table's opcode, so a field being added must still be zero there, or the sum would carry into its
// neighbour.
enum : uint32_t {
    BIT_IMMEDIATE = 1u << 25,
    BIT_PRE = 1u << 24,
    BIT_UP = 1u << 23,
    // encode_psr also sets this bit, to select the saved status register.
    BIT_BYTE_OR_HALF_IMM = 1u << 22,
    BIT_WRITEBACK = 1u << 21,
    BIT_LOAD = 1u << 20,
    OP_FIELD = 0x01E00000u,
    OP_SHIFT = 21,
    OP_ADD_FIELD = 0x00800000u,
    OP_SUB_FIELD = 0x00400000u,
    ZEL_NOP = 0xE1A00000u,
};

// Data-processing operations (bits 21-24).
enum DataOp : uint32_t {
    // The numbers are the encoded values of the operation field. is_compare depends on TST to CMN
    // staying contiguous, and the swap masks in zel_imm_fixup are exclusive-ors of these numbers.
    DP_AND = 0, DP_EOR = 1, DP_SUB = 2, DP_RSB = 3, DP_ADD = 4, DP_ADC = 5, DP_SBC = 6, DP_RSC = 7,
    DP_TST = 8, DP_TEQ = 9, DP_CMP = 10, DP_CMN = 11, DP_ORR = 12, DP_MOV = 13, DP_BIC = 14, DP_MVN = 15,
};

// For 0xE3A00000 the mask leaves 0x01A00000, and the shift gives 13, DP_MOV.
uint32_t data_op(uint32_t opcode) { return (opcode & OP_FIELD) >> OP_SHIFT; }
bool is_compare(uint32_t op) { return op >= DP_TST && op <= DP_CMN; }
bool is_move(uint32_t op) { return op == DP_MOV || op == DP_MVN; }

// std::rotl takes a signed count and is defined for a count of zero, which a plain pair of shifts
// would not be.
uint32_t rotl(uint32_t v, uint32_t n) { return std::rotl(v, static_cast<int>(n)); }

uint32_t pc8() { return asm_state.location + 8; }

// Location of the last LDM of each pass (-splitldms); none at first.
bool ldm_seen[2] = {false, false};
uint32_t ldm_location[2] = {0, 0};

// Operand 2 of data processing and MSR as read in either pass.
struct operand2 {
    // Chooses between the two halves of the struct: value and the rotation fields when set,
    // shifted when clear.
    bool immediate = false;
    uint32_t value = 0;       // the constant
    // Tells "#4,0" from "#4": a written rotation is encoded exactly as given, while without one
    // the encoder searches for a rotation.
    bool rotation_given = false;
    // The rotation as written, in bits; the instruction field holds half of it.
    uint32_t rotation = 0;
    uint32_t shifted = 0;     // register form from parse_shift
};

// Only parses: range and encoding are left to encode_operand2, so pass 1 can size a line whose
// constant has no final value yet. False means that line_error is set.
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
            // Passes 0 where the constant above passes instr_allow_undefined(), so the rotation
            // gets no allowance for undefined symbols in either pass.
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
    // parse_shift has already laid out the register form as instruction bits, so it goes in
    // unchanged.
    if (!op.immediate) {
        *field = op.shifted;
        return true;
    }
    // "#4,30" becomes 4 + (15 << 8) plus the immediate bit, 0x02000F04.
    if (op.rotation_given) {
        if (op.value > 255) {
            report_error(DIAG_ERROR, "errors_ImmValRange", op.value);
            return false;
        }
        // The four-bit field counts steps of two, so only even rotations from 0 to 30 fit. The
        // value is unsigned, so a negative rotation is refused as too large.
        if ((op.rotation & 1) || op.rotation > 30) {
            report_error(DIAG_ERROR, "errors_BadRot");
            return false;
        }
        *field = op.value + ((op.rotation / 2) << 8) + BIT_IMMEDIATE;
        return true;
    }
    // Constants up to 255 keep rotation 0 and need no search. 0x3F0 needs one: rotated left by 28
    // it is 0x3F, so the field becomes 0x3F + (14 << 8) plus the immediate bit.
    uint32_t rotation = 0, value = op.value;
    if (value > 255) {
        if (swap) {
            // zel_imm_fixup answers nonzero on failure, after reporting it, and may have changed
            // the operation in *opcode on success. Callers must therefore add the field to the
            // opcode only after this call.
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
    // Bit 4 marks a shift whose amount is in a register. Constants and shifts by a constant have
    // no further restrictions here.
    if (op.immediate || !(op.shifted & 0x10)) return true;
    // Bits 8 to 11 hold the register with the shift amount.
    if (((op.shifted >> 8) & 0xF) == 15) {
        report_arch("p1line_p1line_res_pc_rs");
        // report_arch can turn its message into a line error, and only then is the instruction
        // refused.
        if (asm_state.line_error) return false;
    }
    // Bits 0 to 3 hold the shifted register. Callers without an Rn pass 0, which can't match 15.
    if ((op.shifted & 0xF) == 15 || rn == 15) report_arch("p1line_p1line_regshift_pc_undef");
    return true;  // the size is counted
}

// Registers of a data-processing instruction: Rd and Rn fields.
bool read_data_registers(const char *line, int *position, uint32_t opcode, int *rd, int *rn) {
    // Compares have no destination and moves have no first operand, so the missing field stays
    // zero: CMP r3 gives rd 0 and rn 3, MOV r3 gives rd 3 and rn 0. The comma before operand 2 is
    // consumed here.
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

// Answers 1, the success value of the checks, so a check can count its bytes and finish in one
// return.
int size_counted(int bytes = 4) {
    asm_state.location += static_cast<uint32_t>(bytes);
    return 1;
}

// Warns in pass 1 only, so a line read twice is reported once. The checks ignore the answer: an
// instruction the processor lacks is still sized.
bool needs_feature(uint32_t bit) {
    if (asm_state.processor.features & bit) return true;
    if (asm_state.pass == 1) report_error(DIAG_WARNING, "errors_incompatibleinstrs");
    return false;
}

// ---- Pass 1 ----------------------------------------------------------------

int check_data(const char *line, int *position, uint32_t opcode) {
    int rd, rn;
    if (!read_data_registers(line, position, opcode, &rd, &rn)) return 0;
    if (is_compare(data_op(opcode)) && asm_state.pcs_32bit && rn == 15)
        report_error(DIAG_WARNING, "p1line_p1line_TSTP_warn");
    operand2 op;
    // The complete operand must be read before its registers can be checked; a refusal leaves the
    // location unmoved.
    if (!read_operand2(line, position, &op) || !check_operand2(op, rn)) return 0;
    return size_counted();
}

int check_psr(const char *line, int *position, uint32_t opcode) {
    if (!asm_state.pcs_32bit) report_error(DIAG_WARNING, "p1line_p1line_bad_MRS");
    // Drops the condition in the top four bits, so that MRS is recognised under every condition.
    const uint32_t instruction = opcode & 0x0FFFFFFF;
    if (instruction == OPCODE_MRS) {
        // The register number is not needed for sizing; the call checks the syntax and moves the
        // position on.
        parse_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return 0;
        return expr_psr(line, position, OPCODE_MRS) ? size_counted() : 0;
    }
    const uint32_t psr = expr_psr(line, position, OPCODE_MSR);
    if (!psr || asm_state.line_error || !instr_comma(line, position)) return 0;
    operand2 op;
    // Looks at the next character without consuming it, because read_operand2 needs to see the '#'
    // itself.
    const bool immediate = lex_skip_blanks(line, position) == '#';
    const uint32_t fields = psr & (PSR_FIELD_C | PSR_FIELD_X | PSR_FIELD_S | PSR_FIELD_F);
    if (immediate && (fields == 0 || fields == (PSR_FIELD_C | PSR_FIELD_F)))
        report_error(DIAG_WARNING, "p1line_p1line_8bit_warn");
    // MSR has no Rn, hence the 0.
    if (!read_operand2(line, position, &op) || !check_operand2(op, 0)) return 0;
    // Bits 4 to 11 describe the shift, so a nonzero value means that the source is more than a
    // plain register.
    if (!op.immediate && (op.shifted & 0xFF0)) report_arch("p1line_p1line_msr_regshift_undefined");
    return size_counted();
}

int check_multiply(const char *line, int *position, int op_class) {
    if (op_class == OPC_SMUL_HALF || op_class == OPC_SMLA_HALF) needs_feature(FEATURE_HALF_MULTIPLY);
    int r[4];
    // The accumulating forms take a fourth register, the value to add.
    const int count = (op_class == OPC_MLA || op_class == OPC_SMLA_HALF) ? 4 : 3;
    // Reads the first two registers alone, so that the test for Rd equal to Rm comes before any
    // error in the rest. instr_registers leaves the comma after its last register to the caller.
    if (!instr_registers(line, position, 2, r)) return 0;
    if (r[1] == r[0]) {
        report_unless_unsafe("p1line_p1line_undef_rd_rm");
        if (asm_state.line_error) return 0;
    }
    if (r[0] == 15) report_error(DIAG_WARNING, "p1line_p1line_useless_2");
    if (!instr_comma(line, position) || !instr_registers(line, position, count - 2, r + 2)) return 0;
    // Starts at 1 because the destination has its own warning above, and stops at the first match
    // so that a line gets this warning once.
    for (int i = 1; i < count; ++i)
        if (r[i] == 15) {
            report_error(DIAG_WARNING, "p1line_p1line_dubious");
            break;
        }
    return size_counted();
}

int check_long_multiply(const char *line, int *position, int op_class) {
    // The halfword form depends on a different processor feature from the full 32-bit forms.
    needs_feature(op_class == OPC_SMLAL_HALF ? FEATURE_HALF_MULTIPLY : FEATURE_LONG_MULTIPLY);
    int r[4];
    if (!instr_registers(line, position, 4, r)) return 0;
    // The operands are RdLo, RdHi, Rm and Rs; the first three must differ, while Rs may repeat any
    // of them.
    if (r[0] == r[1] || r[2] == r[0] || r[2] == r[1])
        report_error(DIAG_WARNING, "p1line_longmul_undef_rdlo_rdhi_rm");
    for (int reg : r)
        if (reg == 15) {
            report_error(DIAG_ERROR, "p1line_longmul_r15_operand");
            // The word is counted despite the error, so labels after this line keep their
            // addresses.
            return size_counted();
        }
    return size_counted();
}

// SWP: Rd, Rm, [Rn]; the registers in r.
bool read_swap(const char *line, int *position, int *r) {
    // Both passes read through here, so they accept the same syntax. r needs room for three
    // registers: Rd, Rm and the address register.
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
    // With a symbol the number is only the offset from it, and pass 2 adds a relocation. A
    // negative offset becomes a large unsigned number, which the 24-bit range test there refuses.
    if (*symbol) return static_cast<uint32_t>(offset);
    int defined = 0;
    return expr_constant(line, position, instr_allow_undefined(), &defined);
}

int check_zel(const char *line, int *position, int op_class, uint32_t opcode) {
    // A condition field of all ones is reserved, except for opcodes starting 0xFA or 0xFB on
    // processors with FEATURE_BLX. The mask leaves out bit 24, so both are covered.
    if ((opcode & COND_MASK) == COND_MASK &&
        !((opcode & 0xFE000000u) == 0xFA000000u && (asm_state.processor.features & FEATURE_BLX)))
        report_error(DIAG_WARNING, "p1line_p1line_res_instr");
    int r[3];
    // Each class here needs its counterpart in encode_zel, reading the same operands in the same
    // order.
    switch (op_class) {
    case OPC_DATA:
        return check_data(line, position, opcode);
    case OPC_PSR:
        return check_psr(line, position, opcode);
    case OPC_NOP:
        return size_counted();
    case OPC_CLZ:
        needs_feature(FEATURE_CLZ);
        return instr_registers(line, position, 2, r) ? size_counted() : 0;
    case OPC_MUL: case OPC_MLA: case OPC_SMUL_HALF: case OPC_SMLA_HALF:
        return check_multiply(line, position, op_class);
    case OPC_UMULL: case OPC_SMULL: case OPC_UMLAL: case OPC_SMLAL: case OPC_SMLAL_HALF:
        return check_long_multiply(line, position, op_class);
    case OPC_SWP:
        return check_swap(line, position);
    case OPC_QADD: case OPC_QDADD:
        needs_feature(FEATURE_SATURATING);
        return instr_registers(line, position, 3, r) ? size_counted() : 0;
    case OPC_BX:
        return instr_registers(line, position, 1, r) ? size_counted() : 0;
    case OPC_SWI: {
        asm_symbol *symbol;
        // Read for its errors and its effect on the position; the range is tested in pass 2, when
        // the value is final.
        read_swi_number(line, position, &symbol);
        return asm_state.line_error ? 0 : size_counted();
    }
    default:
        asm_dispatch_missing("Zel instruction class");
        return 0;
    }
}

// ---- Pass 2 ----------------------------------------------------------------

int emit(uint32_t word) {
    code_emit_zel_instruction(word);
    return 1;
}

int encode_data(const char *line, int *position, uint32_t opcode) {
    int rd, rn;
    if (!read_data_registers(line, position, opcode, &rd, &rn)) return 0;
    operand2 op;
    uint32_t field;
    // The opcode goes by address because an immediate may change the operation: MOV with
    // 0xFFFFFFFF becomes MVN with 0.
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
        // MRS has no register in bits 16 to 19, and that field must be all ones.
        return emit(opcode + (static_cast<uint32_t>(rd) << 12) + 0xF0000);
    }
    const uint32_t psr = expr_psr(line, position, OPCODE_MSR);
    if (asm_state.line_error || !instr_comma(line, position)) return 0;
    if (psr & PSR_SPSR) opcode |= BIT_BYTE_OR_HALF_IMM;
    operand2 op;
    uint32_t field;
    // Swapping is off, because the operation bits of MSR do not name an arithmetic operation that
    // has a counterpart.
    if (!read_operand2(line, position, &op) || !encode_operand2(op, &opcode, false, &field)) return 0;
    // Bits 2 to 5 of psr are the field mask and move to bits 16 to 19: 0x24 gives 9, so 0x90000.
    // The 0xF000 fills the unused destination field with ones.
    return emit(opcode + (((psr >> 2) & 0xF) << 16) + 0xF000 + field);
}

// Zero bytes first pad the location to a multiple of four: at 0x1002 two are written. The
// registers are then placed by class, since their order in the source differs from their order in
// the word.
int encode_zel(const char *line, int *position, int op_class, uint32_t opcode) {
    while (asm_state.location & 3) code_emit_byte(0);
    int r[4];
    // Converts to unsigned before the shifts below.
    auto reg = [&](int i) { return static_cast<uint32_t>(r[i]); };
    switch (op_class) {
    case OPC_DATA:
        return encode_data(line, position, opcode);
    case OPC_PSR:
        return encode_psr(line, position, opcode);
    case OPC_NOP:
        return emit(opcode);
    case OPC_CLZ:
        if (!instr_registers(line, position, 2, r)) return 0;
        return emit(opcode + (reg(0) << 12) + reg(1));
    case OPC_MUL: case OPC_SMUL_HALF:
        if (!instr_registers(line, position, 3, r)) return 0;
        // Multiplies keep the destination in bits 16 to 19, not in 12 to 15 as data processing
        // does: MUL r1,r2,r3 adds 0x10302.
        return emit(opcode + (reg(0) << 16) + (reg(2) << 8) + reg(1));
    case OPC_MLA: case OPC_SMLA_HALF:
        if (!instr_registers(line, position, 4, r)) return 0;
        return emit(opcode + (reg(0) << 16) + (reg(3) << 12) + (reg(2) << 8) + reg(1));
    case OPC_UMULL: case OPC_SMULL: case OPC_UMLAL: case OPC_SMLAL: case OPC_SMLAL_HALF:
        if (!instr_registers(line, position, 4, r)) return 0;
        // RdHi goes to bits 16 to 19 and RdLo to 12 to 15, although RdLo is written first.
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
            // The relocation by symbol index below is not available in a.out output, so a symbol
            // is refused there.
            if (asm_state.aout_format) {
                report_error(DIAG_ERROR, "errors_BadAoutAdr");
                return 0;
            }
            code_add_relocation(asm_state.location, RELOC_WORD_SYMBOL + symbol->object_index, 0);
        }
        if (value > 0xFFFFFF) {
            report_error(DIAG_ERROR, "errors_ImmValRange", value);
            return 0;
        }
        return emit(opcode + value);
    }
    default:
        asm_dispatch_missing("Zel instruction class");
        return 0;
    }
}

}  // namespace

// Finds the smallest rotation that brings the value into eight bits. Answers 1 when found; on
// failure the outputs are left alone. With complement_allowed the caller is not told whether the
// value or its complement matched.
int zel_imm_encode(uint32_t value, uint32_t *rotation, int complement_allowed, uint32_t *imm8) {
    for (int pass = 0; pass < (complement_allowed ? 2 : 1); ++pass) {
        const uint32_t v = pass ? ~value : value;
        for (uint32_t r = 0; r < 16; ++r) {
            // The processor rotates the byte right by 2r, so rotating left by 2r undoes it:
            // 0xFF000000 gives 0xFF at r = 4.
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

// True for a value or its complement, but negation is not tried: 0xFFFFFC00 answers 0, although
// zel_imm_fixup can turn a CMP with it into CMN with 0x400.
int zel_imm_encodable(uint32_t value) {
    uint32_t rotation, imm8;
    return zel_imm_encode(value, &rotation, 1, &imm8);
}

// Answers 0 on success, the reverse of zel_imm_encode. The opcode changes only when the
// replacement value encodes.
int zel_imm_fixup(uint32_t *rotation, uint32_t *value, uint32_t *opcode) {
    const uint32_t original = *value;
    if (zel_imm_encode(original, rotation, 0, value)) return 0;
    uint32_t alternative, swap;
    switch (data_op(*opcode)) {
    case DP_AND: case DP_BIC: swap = 0x01C00000; alternative = ~original; break;
    // Adding a number is subtracting its negation: ADD with 0xFFFFFFFC becomes SUB with 4, the
    // mask turning operation 4 into 2.
    case DP_SUB: case DP_ADD: swap = 0x00C00000; alternative = 0u - original; break;
    // SBC subtracts one more when carry is clear, so its counterpart is ADC of the complement, not
    // of the negation.
    case DP_ADC: case DP_SBC: swap = 0x00600000; alternative = ~original; break;
    case DP_CMP: case DP_CMN: swap = 0x00200000; alternative = 0u - original; break;
    case DP_MOV: case DP_MVN: swap = 0x00400000; alternative = ~original; break;
    // The remaining operations have no counterpart that gives the same result with a changed
    // constant.
    default:
        report_error(DIAG_ERROR, "errors_ImmValRange", original);
        return 1;
    }
    // The message names the original constant, the one the user wrote.
    if (!zel_imm_encode(alternative, rotation, 0, value)) {
        report_error(DIAG_ERROR, "errors_ImmValRange", original);
        return 1;
    }
    *opcode ^= swap;
    return 0;
}

// Splits a constant into two rotated bytes for a pair of instructions. 0x10004 matches at j = 8,
// where it reads 0x40001: the low byte gives 1 with rotation 8 (0x10000), the rest gives 1 with
// rotation 15 (4). Answers 0 on success, 1 after an error.
int zel_imm_split(uint32_t *rotation1, uint32_t *rotation2, uint32_t *value1, uint32_t *value2,
                  uint32_t *opcode1, uint32_t *opcode2, uint32_t value) {
    // Few bits set: two ADDs of the value; else two SUBs of its negation.
    const bool add = std::popcount(value) <= 16;
    // The complement of value - 1 is the negation of value, so the subtracting branch can
    // complement after rotating.
    const uint32_t start = add ? value : value - 1;
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t c = rotl(start, 2 * j);
        uint32_t rest, low;
        if (add) {
            // Skips rotations that would waste the bottom two bits of the byte. Zero is let
            // through, because no rotation of it would ever pass.
            if ((c & 3) == 0 && c != 0) continue;
            rest = c & ~0xFFu;
            low = c & 0xFF;
        } else {
            // The same test on the complement, whose low two bits are zero when these are both
            // ones. Zero can't occur here, having too few bits set for this branch.
            if ((c & 3) == 3) continue;
            rest = ~c & ~0xFFu;
            low = ~c & 0xFF;
        }
        uint32_t r2, v2;
        // The rest is already rotated left by 2j, so its own rotation is added to j, modulo 16. If
        // it needs more than eight bits, the next j is tried.
        if (!zel_imm_encode(rest, &r2, 0, &v2)) continue;
        *rotation1 = j;
        *value1 = low;
        *rotation2 = (r2 + j) % 16;
        *value2 = v2;
        // Added, not replaced, so both opcodes must arrive with an empty operation field.
        const uint32_t op = add ? OP_ADD_FIELD : OP_SUB_FIELD;
        *opcode1 += op;
        *opcode2 += op;
        return 0;
    }
    report_error(DIAG_ERROR, "errors_ImmValRange", value);
    return 1;
}

// The flags are static and outlive an assembly, so both passes' entries are cleared together.
void zel_reset_ldm_tracking() { ldm_seen[0] = ldm_seen[1] = false; }

// Answers 1 with the location advanced past the instruction, or 0 when the line is refused.
int p1line_check_zel(char *line, int *position, int op_class, uint32_t opcode) {
    return check_zel(line, position, op_class, opcode);
}

// Expects the condition already in opcode. Answers 1 once the word is emitted, or 0 when the line
// is refused.
int p2zel_encode(char *line, int *position, int op_class, uint32_t opcode) {
    return encode_zel(line, position, op_class, opcode);
}
