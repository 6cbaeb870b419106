// Floating-point instructions. The opcode already holds the condition and
// every suffix (precision, rounding, stack addressing) the recogniser
// applied; these read the operands and add the fields.
#include "fp_instructions.h"

#include "asm_state.h"
#include "diag.h"
#include "expr.h"
#include "fpio.h"
#include "instr_common.h"
#include "lexer.h"
#include "literals.h"
#include "object_output.h"
#include "opcodes.h"
#include "operands.h"

namespace {

constexpr uint32_t BIT_PRE = 1u << 24;
constexpr uint32_t BIT_UP = 1u << 23;
// Has no single meaning, hence the plain name: in gwy transfers it marks the precisions that take
// no literal, in LFM and SFM it is the high bit of the register count, and in kuj words it is the
// low bit of a single destination register.
constexpr uint32_t BIT_22 = 1u << 22;
constexpr uint32_t BIT_WRITEBACK = 1u << 21;
constexpr uint32_t BIT_LOAD = 1u << 20;
// Tells double from single in a gwy transfer, and is the low bit of the count in LFM and SFM.
constexpr uint32_t BIT_15 = 1u << 15;
constexpr uint32_t BIT_DOUBLE = 1u << 8;

uint32_t u(int v) { return static_cast<uint32_t>(v); }
// The program counter reads 8 bytes ahead of the instruction, so at location 0x100 offsets from
// register 15 are measured from 0x108.
uint32_t pc8() { return asm_state.location + 8; }
// The gwy classes lie on both sides of the kuj range; together the two tests cover 9 to 27 without
// overlap.
bool is_gwy_class(int c) { return (c >= 9 && c <= 15) || (c >= 25 && c <= 27); }
bool is_kuj_class(int c) { return c >= 16 && c <= 24; }

// Returns 1 so that an encoder can end with the emit as its result.
int emit(uint32_t word) {
    code_emit_zel_instruction(word);
    return 1;
}

// ---- gwy -------------------------------------------------------------------

// The last operand of an operation: a register, or 8 + an immediate code.
bool read_gwy_last(const char *line, int *position, uint32_t *field) {
    // Bit 3 of the field marks an immediate: register 3 gives 3, immediate code 3 gives 11. The
    // error test at the end serves both branches.
    if (lex_skip_blanks(line, position) == '#') {
        ++*position;
        *field = 8 + u(expr_fp_immediate(line, position));
    } else {
        *field = u(parse_gwy_register(line, position));
    }
    return !asm_state.line_error;
}

// The operands of classes 10 to 15 and 27 as the fields they fill.
bool read_gwy_operation(const char *line, int *position, int op_class, uint32_t *fields, int *core) {
    uint32_t last;
    int a, b;
    *core = -1;
    // core is what pass 1 tests for register 15. It is -1 for operations without a core register,
    // and FIX sets it back to -1, so only FLT and the status class can draw that report. On false
    // the fields must not be used.
    switch (op_class) {
    case OPC_GWY_DYADIC:
        // Destination 1 and operands 2 and 3 give 0x1000 + 0x20000 + 3 = 0x21003.
        a = parse_gwy_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return false;
        b = parse_gwy_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position) || !read_gwy_last(line, position, &last)) return false;
        *fields = (u(a) << 12) + (u(b) << 16) + last;
        return true;
    case OPC_GWY_MONADIC:
    case OPC_GWY_NORMALISE:
    case OPC_GWY_COMPARE:
        // A comparison has no destination, so its first operand goes to bits 16-19, where a dyadic
        // operation has its first source; the others write a result and use bits 12-15.
        a = parse_gwy_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position) || !read_gwy_last(line, position, &last)) return false;
        *fields = (u(a) << (op_class == OPC_GWY_COMPARE ? 16 : 12)) + last;
        return true;
    case OPC_GWY_FLT:
        a = parse_gwy_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return false;
        *core = parse_register(line, position);
        *fields = (u(a) << 16) + (u(*core) << 12);
        return !asm_state.line_error;
    case OPC_GWY_FIX:
        *core = parse_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return false;
        a = parse_gwy_register(line, position);
        *fields = (u(*core) << 12) + u(a);
        *core = -1;
        return !asm_state.line_error;
    case OPC_GWY_STATUS:
        *core = parse_register(line, position);
        *fields = u(*core) << 12;
        return !asm_state.line_error;
    default: return false;
    }
}

bool gwy_literal_allowed(uint32_t opcode) {
    // Loads of single or double precision: no extended literals.
    return (opcode & BIT_LOAD) && !(opcode & BIT_22);
}

// The words of a floating-point literal after the '='; false after a report.
bool read_fp_literal(const char *line, int *position, bool double_wanted, uint32_t *first, uint32_t *second) {
    const int status = fpio_read(line, position, double_wanted, first, second);
    if (status == FPIO_OVERFLOW) report_error(DIAG_ERROR, "errors_FPOver");
    else if (status == FPIO_NO_NUMBER) report_error(DIAG_ERROR, "errors_FPNoNum");
    return status == FPIO_OK;
}

// The literal's address, requested in either pass.
uint32_t fp_literal(bool double_wanted, uint32_t first, uint32_t second) {
    // The limits are 255 words of 4 bytes in either direction. A single uses only the first word.
    return double_wanted ? literal_pool_double(first, second, -1020, 1020) : literal_pool_single(first, -1020, 1020);
}

// Post-indexing changes the base register even without a '!'.
bool writes_back(const cp_address &a) { return a.writeback || a.form == CP_POST; }

// LFM and SFM: Fd, count and the address.
bool read_gwy_multiple(const char *line, int *position, int op_class, int *fd, uint32_t *count, cp_address *a) {
    *fd = parse_gwy_register(line, position);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    // In pass 1 the count may rest on a symbol not yet defined, so its range is not checked here
    // but in the encoder.
    int defined = 0;
    *count = expr_constant(line, position, instr_allow_undefined(), &defined);
    if (asm_state.line_error || !instr_comma(line, position)) return false;
    const unsigned allowed = CP_ALLOW_WRITEBACK | (op_class == OPC_GWY_MULTIPLE ? CP_ALLOW_POST : CP_BARE_COMMA_ENDS);
    if (!instr_cp_address(line, position, allowed, a)) return false;
    // A stack form works out its offset from the count, so one written inside the brackets is
    // refused.
    if (op_class == OPC_GWY_MULTIPLE_STACK && a->form == CP_PRE) {
        report_error(DIAG_ERROR, "errors_MissSqKet");
        return false;
    }
    return true;
}

// The addressing bits and offset field of a gwy transfer; false after a
// report.
bool gwy_addressing(const cp_address &a, uint32_t *op) {
    // Bare and literal addresses fall to the default and add nothing; callers that can meet them
    // set their bits themselves.
    switch (a.form) {
    case CP_POST: *op |= BIT_WRITEBACK; return instr_cp_offset(static_cast<int32_t>(a.value), op);
    case CP_PRE:
    case CP_OTHER: {
        *op |= BIT_PRE | (a.writeback ? BIT_WRITEBACK : 0);
        // With register 15 as base the value is an address and has to become a distance. At
        // location 0x100 the address 0x120 gives 0x18, and 0x100 wraps to 0xFFFFFFF8, which the
        // cast turns into -8.
        const uint32_t offset = a.form == CP_OTHER && a.rn == 15 ? a.value - pc8() : a.value;
        return instr_cp_offset(static_cast<int32_t>(offset), op);
    }
    default: return true;
    }
}

// ---- kuj -------------------------------------------------------------------

bool is_double(uint32_t opcode) { return (opcode & BIT_DOUBLE) != 0; }

// A register field: destination (bits 12-15, extra 22), first operand
// (16-19, extra 7) or last operand (0-3, extra 5).
enum KujField { KUJ_D, KUJ_N, KUJ_M };

// A double's number goes into the four-bit field whole. A single's number needs five bits: the
// upper four go into the field and the lowest into the extra bit. Single 5 as destination is 2 <<
// 12 plus 1 << 22, or 0x402000.
uint32_t kuj_field(KujField f, int reg, bool double_register) {
    static const int shift[] = {12, 16, 0};
    static const int extra[] = {22, 7, 5};
    const uint32_t n = u(reg);
    if (double_register) return n << shift[f];
    return ((n >> 1) << shift[f]) | ((n & 1) << extra[f]);
}

// The precision of the destination and of the last operand of class 17.
void kuj_two_precisions(uint32_t opcode, bool *dest_double, bool *last_double) {
    // The opcode's precision bit describes one side of a conversion only. Kind 7 changes
    // precision, so the destination is the opposite of d. Kinds C and D with d set leave an
    // integer in a single register, and kind 8 with d set takes its integer from one. For other
    // kinds both sides follow d.
    const bool d = is_double(opcode);
    const uint32_t kind = (opcode >> 16) & 0xF;
    *dest_double = *last_double = d;
    if (kind == 0x7 || (d && (kind == 0xC || kind == 0xD))) *dest_double = !d;  // conversions
    if (d && kind == 0x8) *last_double = false;                                 // from an integer
}

// Success is read from line_error, so an error already marked on entry makes this fail even if the
// register was read.
bool read_kuj(const char *line, int *position, bool double_register, int *reg) {
    *reg = parse_kuj_register(line, position, double_register);
    return !asm_state.line_error;
}

// The register-only classes 16 to 22: the fields of the word.
bool read_kuj_registers(const char *line, int *position, int op_class, uint32_t opcode, uint32_t *fields) {
    const bool d = is_double(opcode);
    int a, b, c;
    switch (op_class) {
    case OPC_KUJ_ARITH:
        // The || chain reads the operands from left to right and stops at the first failure, so a,
        // b and c are all set once the fields are built.
        if (!read_kuj(line, position, d, &a) || !instr_comma(line, position) || !read_kuj(line, position, d, &b) ||
            !instr_comma(line, position) || !read_kuj(line, position, d, &c))
            return false;
        *fields = kuj_field(KUJ_D, a, d) + kuj_field(KUJ_N, b, d) + kuj_field(KUJ_M, c, d);
        return true;
    case OPC_KUJ_TWO: {
        bool dest_double, last_double;
        kuj_two_precisions(opcode, &dest_double, &last_double);
        // Each operand is parsed and placed with its own precision; using d for both would split
        // the register number wrongly in a conversion.
        if (!read_kuj(line, position, dest_double, &a) || !instr_comma(line, position) ||
            !read_kuj(line, position, last_double, &b))
            return false;
        *fields = kuj_field(KUJ_D, a, dest_double) + kuj_field(KUJ_M, b, last_double);
        return true;
    }
    case OPC_KUJ_COMPARE_ZERO:
        // Only the register is read, as the zero is implied by the opcode.
        if (!read_kuj(line, position, d, &a)) return false;
        *fields = kuj_field(KUJ_D, a, d);
        return true;
    case OPC_KUJ_TO_FP:
    case OPC_KUJ_TO_SYSTEM:
        // A system register's number goes into bits 16-19 whole, while a floating-point register
        // goes through kuj_field: number 3 gives 0x30000 in the first case and, as a single,
        // 0x10080 in the second.
        if (!read_kuj(line, position, d, &a) || !instr_comma(line, position)) return false;
        b = parse_register(line, position);
        if (asm_state.line_error) return false;
        *fields = (op_class == OPC_KUJ_TO_FP ? kuj_field(KUJ_N, a, d) : u(a) << 16) + (u(b) << 12);
        return true;
    case OPC_KUJ_FROM_FP:
    case OPC_KUJ_FROM_SYSTEM:
        // The core register comes first in the text here, yet it still lands in bits 12-15, as in
        // the opposite direction.
        b = parse_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position) || !read_kuj(line, position, d, &a)) return false;
        *fields = (op_class == OPC_KUJ_FROM_FP ? kuj_field(KUJ_N, a, d) : u(a) << 16) + (u(b) << 12);
        return true;
    default: return false;
    }
}

// FLDM and FSTM: the base, write-back, the list's first and last registers
// and a '^' after a double list.
struct kuj_list {
    int rn = 0;
    bool writeback = false;
    // Both ends are included, so a list of one register has first equal to last.
    int first = 0, last = 0;
    bool caret = false;
};

bool read_kuj_list(const char *line, int *position, uint32_t opcode, kuj_list *l) {
    const bool d = is_double(opcode);
    l->rn = parse_register(line, position);
    if (asm_state.line_error) return false;
    l->writeback = instr_accept(line, position, '!');
    if (!instr_comma(line, position)) return false;
    if (!instr_accept(line, position, '{')) {
        report_error(DIAG_ERROR, "errors_BraMiss");
        return false;
    }
    if (!read_kuj(line, position, d, &l->first)) return false;
    // Makes a one-register list complete and gives the next ',' something to follow on from.
    l->last = l->first;
    for (;;) {
        const int c = lex_skip_blanks(line, position);
        if (c == '}') {
            ++*position;
            break;
        }
        if (c != ',' && c != '-') {
            report_error(DIAG_ERROR, "errors_BadRegList");
            return false;
        }
        ++*position;
        int next;
        if (!read_kuj(line, position, d, &next)) return false;
        // The word stores only a start and a count, so a list must have no gaps. After a ',' the
        // register has to be the next one: "{d1,d2-d4}" passes with first 1 and last 4, while
        // "{d1,d3}" is refused.
        if (c == ',' && next != l->last + 1) {
            report_error(DIAG_ERROR, "errors_BadRegRange");
            return false;
        }
        l->last = next;
    }
    lex_skip_blanks(line, position);
    // Tried for double lists only; after a single list a '^' stays unread at the position.
    if (d) l->caret = instr_accept(line, position, '^');
    return true;
}

// FLDS, FLDD, FSTS, FSTD: the register and the address.
bool read_kuj_transfer(const char *line, int *position, uint32_t opcode, int *reg, cp_address *a) {
    if (!read_kuj(line, position, is_double(opcode), reg) || !instr_comma(line, position)) return false;
    // A literal is offered to loads alone, since a store would have to write into it.
    // Post-indexing and write-back are not offered at all.
    return instr_cp_address(line, position, (opcode & BIT_LOAD) ? CP_ALLOW_LITERAL : 0u, a);
}

}  // namespace

// Reads the operands with the same helpers as the encoder, so a form refused there for its syntax
// is refused here first. The values are dropped: this pass wants the diagnostics and the literals.
int p1line_check_gwy(const char *line, int *position, int op_class, uint32_t opcode) {
    if (!is_gwy_class(op_class)) return 1;
    cp_address a;
    if (op_class == OPC_GWY_TRANSFER) {
        parse_gwy_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return 0;
        const unsigned literal = gwy_literal_allowed(opcode) ? CP_ALLOW_LITERAL : 0u;
        if (!instr_cp_address(line, position, CP_ALLOW_POST | CP_ALLOW_WRITEBACK | literal, &a)) return 0;
        if (a.form == CP_LITERAL) {
            uint32_t first, second;
            const bool d = (opcode & BIT_15) != 0;
            if (!read_fp_literal(line, position, d, &first, &second)) return 0;
            // The address is not needed yet. The request is made so that the literal pool hears of
            // this constant in pass 1, with the same words and limits as in pass 2.
            fp_literal(d, first, second);
        }
    } else if (op_class == OPC_GWY_MULTIPLE || op_class == OPC_GWY_MULTIPLE_STACK) {
        int fd;
        uint32_t count;
        if (!read_gwy_multiple(line, position, op_class, &fd, &count, &a)) return 0;
    } else {
        uint32_t fields;
        int core;
        if (!read_gwy_operation(line, position, op_class, &fields, &core)) return 0;
        if (core == 15) report_arch("p1line_p1line_psr2_warn");
        // Evaluated after the report, so a report that marks the line as an error also refuses the
        // instruction.
        return !asm_state.line_error;
    }
    // Write-back to register 15 gets a warning only, and the instruction is still accepted.
    if (a.rn == 15 && writes_back(a)) report_error(DIAG_WARNING, "p1line_p1line_undef_pc_wb");
    return 1;
}

int p2zel_encode_gwy(const char *line, int *position, int op_class, uint32_t opcode) {
    cp_address a;
    uint32_t op = opcode;
    if (op_class == OPC_GWY_TRANSFER) {
        const int fd = parse_gwy_register(line, position);
        if (asm_state.line_error || !instr_comma(line, position)) return 0;
        const unsigned literal = gwy_literal_allowed(opcode) ? CP_ALLOW_LITERAL : 0u;
        if (!instr_cp_address(line, position, CP_ALLOW_POST | CP_ALLOW_WRITEBACK | literal, &a)) return 0;
        // A bare base means offset 0. With '!' it is encoded as post-indexed with write-back,
        // without it as pre-indexed; both count upwards.
        if (a.form == CP_BARE) {
            op |= a.writeback ? BIT_UP | BIT_WRITEBACK : BIT_PRE | BIT_UP;
        } else if (a.form == CP_LITERAL) {
            uint32_t first, second;
            const bool d = (opcode & BIT_15) != 0;
            if (!read_fp_literal(line, position, d, &first, &second)) return 0;
            // A literal becomes an ordinary load relative to register 15. At location 0x100 a
            // literal at 0x140 needs the offset 0x140 - 0x108 = 0x38.
            a.rn = 15;
            op |= BIT_PRE;
            if (!instr_cp_offset(static_cast<int32_t>(fp_literal(d, first, second) - pc8()), &op)) return 0;
        } else if (!gwy_addressing(a, &op)) {
            return 0;
        }
        // Fields are added, not masked in, so the recognised opcode must have zeros there.
        return emit(op + (u(a.rn) << 16) + (u(fd) << 12));
    }
    if (op_class == OPC_GWY_MULTIPLE || op_class == OPC_GWY_MULTIPLE_STACK) {
        int fd;
        uint32_t count;
        if (!read_gwy_multiple(line, position, op_class, &fd, &count, &a)) return 0;
        // The count is unsigned, so a negative expression arrives as a huge number and fails the
        // upper limit.
        if (count < 1 || count > 4) {
            report_error(DIAG_ERROR, "errors_ImmValRange", count);
            return 0;
        }
        // Two bits hold 1 to 4, with 4 stored as zero: 3 sets both bits, 4 sets neither.
        op |= ((count & 1) ? BIT_15 : 0) | ((count & 2) ? BIT_22 : 0);
        // The '!' is merged first because the stack case then tests for it. A stack form with
        // pre-indexing or write-back gets an offset of 3 words per register, so a count of 2 adds
        // 6 words or 24 bytes. A stack form with neither becomes pre-indexed with offset 0, like
        // the ordinary class.
        if (a.form == CP_BARE) {
            if (a.writeback) op |= BIT_WRITEBACK;
            if (op_class == OPC_GWY_MULTIPLE) op |= BIT_PRE | BIT_UP;
            else if (op & (BIT_PRE | BIT_WRITEBACK)) op += count * 3;
            else op |= BIT_PRE;
        } else if (!gwy_addressing(a, &op)) {
            return 0;
        }
        return emit(op + (u(a.rn) << 16) + (u(fd) << 12));
    }
    uint32_t fields;
    int core;
    if (!read_gwy_operation(line, position, op_class, &fields, &core)) return 0;
    return emit(opcode + fields);
}

// Needs less than the gwy side: no register 15 report is made here, and a single or double load
// with '=' still requests its literal.
int p1line_check_kuj(const char *line, int *position, int op_class, uint32_t opcode) {
    if (!is_kuj_class(op_class)) return 1;
    if (op_class == OPC_KUJ_MULTIPLE) {
        kuj_list l;
        return read_kuj_list(line, position, opcode, &l);
    }
    if (op_class == OPC_KUJ_TRANSFER) {
        int reg;
        cp_address a;
        if (!read_kuj_transfer(line, position, opcode, &reg, &a)) return 0;
        if (a.form == CP_LITERAL) {
            uint32_t first, second;
            if (!read_fp_literal(line, position, is_double(opcode), &first, &second)) return 0;
            fp_literal(is_double(opcode), first, second);
        }
        return 1;
    }
    uint32_t fields;
    return read_kuj_registers(line, position, op_class, opcode, &fields);
}

int p2zel_encode_kuj(const char *line, int *position, int op_class, uint32_t opcode) {
    const bool d = is_double(opcode);
    if (op_class == OPC_KUJ_MULTIPLE) {
        kuj_list l;
        if (!read_kuj_list(line, position, opcode, &l)) return 0;
        // The count is in words. d0-d3 gives 4 * 2 = 8, or 9 with a '^', and s0-s3 gives 4.
        uint32_t count = u(l.last - l.first + 1) * (d ? 2 : 1) + (l.caret ? 1 : 0);
        return emit((opcode | (l.writeback ? BIT_WRITEBACK : 0)) + (u(l.rn) << 16) + kuj_field(KUJ_D, l.first, d) +
                    (count & 0xFF));
    }
    if (op_class == OPC_KUJ_TRANSFER) {
        int reg;
        cp_address a;
        if (!read_kuj_transfer(line, position, opcode, &reg, &a)) return 0;
        // Always pre-indexed, because read_kuj_transfer admits neither post-indexing nor
        // write-back.
        uint32_t op = opcode | BIT_PRE;
        uint32_t offset = a.value;
        if (a.form == CP_BARE) {
            // The offset is set explicitly, so nothing depends on what value holds for a bare
            // base.
            offset = 0;
        } else if (a.form == CP_LITERAL) {
            uint32_t first, second;
            if (!read_fp_literal(line, position, d, &first, &second)) return 0;
            a.rn = 15;
            // From here on the literal is treated like any other offset, and the call below puts
            // it into the word.
            offset = fp_literal(d, first, second) - pc8();
        } else if (a.form == CP_OTHER && a.rn == 15) {
            offset -= pc8();
        }
        if (!instr_cp_offset(static_cast<int32_t>(offset), &op)) return 0;
        return emit(op + (u(a.rn) << 16) + kuj_field(KUJ_D, reg, d));
    }
    uint32_t fields;
    if (!read_kuj_registers(line, position, op_class, opcode, &fields)) return 0;
    return emit(opcode + fields);
}

// Unlike the two checkers it calls, which accept a foreign class unread, this refuses a class that
// belongs to neither unit.
int p1line_check_fp(const char *line, int *position, int op_class, uint32_t opcode) {
    if (is_kuj_class(op_class)) return p1line_check_kuj(line, position, op_class, opcode);
    if (is_gwy_class(op_class)) return p1line_check_gwy(line, position, op_class, opcode);
    return 0;
}

// The encoders do not test for the other unit's classes themselves, so the choice made here has to
// be right.
int p2zel_encode_fp(const char *line, int *position, int op_class, uint32_t opcode) {
    if (is_kuj_class(op_class)) return p2zel_encode_kuj(line, position, op_class, opcode);
    if (is_gwy_class(op_class)) return p2zel_encode_gwy(line, position, op_class, opcode);
    return 0;
}
