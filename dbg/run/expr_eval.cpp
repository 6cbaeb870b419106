// Expression evaluation: a tree becomes a ValueDescriptor. Arithmetic runs
// on the fetched value records through the operation of the two operand
// types (32-bit, 64-bit, soft double, soft double complex); pointers are
// scaled by their element sizes; target calls go through the processor
// module. Errors unwind by exception to Dbg_EvaluateTree; warnings only
// set the status.
#include <cstring>
#include <vector>

#include "dbg/run/execution.h"
#include "dbg/run/expressions.h"
#include "dbg/target/int64.h"
#include "dbg/run/memory.h"
#include "dbg/image/symbols.h"
#include "dbg/run/values.h"
#include "runtime/softfp.h"

using zel::softfp_double;

namespace {

// Walks an expression tree and leaves its value, or the place where it lies, in a ValueDescriptor.
// Evaluator::evaluate dispatches on the node kind and calls itself for operands; operators fetch
// them into value records, choose one arithmetic for both and store a constant, while member,
// subscript and indirection yield memory that is read only when needed. Errors are thrown as
// EvalFailure and caught in Dbg_EvaluateTree and Dbg_ExpressionType, whereas a warning is kept in
// Evaluator::status and returned beside a usable value. The type_of branch works out a type
// without evaluating anything.
struct EvalFailure {
    int code;
};

// May be called only below the try blocks of Dbg_EvaluateTree and Dbg_ExpressionType. Being
// noreturn, it can end a switch branch that would otherwise have to return a value.
[[noreturn]] void fail(int code) { throw EvalFailure{code}; }
// Turns a returned code into the unwinding. Every nonzero code ends the evaluation, so a code that
// is just a warning has to be sorted out first, as nested does.
void check(int r) {
    if (r) fail(r);
}

// The operations of the arithmetic table.
enum Operation { Op_Int, Op_Unsigned, Op_LongLong, Op_UnsignedLongLong, Op_Double, Op_Complex };

TypeWord resolved(const TypeWord &t) {
    TypeWord out{};
    Dbg_ResolveTypedef(&out, &t);
    return out;
}

bool is_pointer(const TypeWord &t) { return t.indirection != 0; }
bool is_base(const TypeWord &t, uint32_t code) {
    return !t.indirection && t.kind == TypeKind_Base && t.base_or_record == code;
}
// Integral (base up to 9) or an enumeration, not a pointer.
bool is_integral(const TypeWord &t) {
    if (t.indirection) return false;
    if (t.kind == TypeKind_Enumeration) return true;
    if (t.kind == TypeKind_BitField) return true;
    // Relies on the integral codes being numbered up to BaseType_UnsignedLongLong, with the
    // floating ones after them.
    return t.kind == TypeKind_Base && t.base_or_record <= BaseType_UnsignedLongLong;
}
bool is_aggregate_kind(const TypeWord &t) {
    return !t.indirection && (t.kind == TypeKind_Array || t.kind == TypeKind_Structure || t.kind == TypeKind_Class ||
                              t.kind == TypeKind_Union);
}
bool is_record_kind(const TypeWord &t) {
    return !t.indirection && (t.kind == TypeKind_Structure || t.kind == TypeKind_Class || t.kind == TypeKind_Union);
}
// Records are compared by their address in base_or_record, so two separate records with the same
// layout count as different types.
bool same_type_word(const TypeWord &a, const TypeWord &b) {
    return a.kind == b.kind && a.indirection == b.indirection && a.base_or_record == b.base_or_record;
}

// Removes one level of indirection; a type without one comes back unchanged, so indirection
// through a plain int reads an int at that address.
TypeWord pointee(TypeWord t) {
    if (t.indirection) t.indirection--;
    return t;
}

void set_constant(ValueDescriptor *out, const TypeWord &type, const uint32_t *words, int n) {
    // Copied before *out is cleared, in case `type` refers to out->type.
    const TypeWord keep = type;
    *out = ValueDescriptor{};
    out->type = keep;
    out->storage = Storage_Constant;
    // At most four words are stored; those not given stay zero from the clearing above.
    for (int i = 0; i < n && i < 4; i++) out->location[i] = words[i];
}
void set_int(ValueDescriptor *out, uint32_t code, uint32_t value) {
    set_constant(out, Dbg_BaseTypeWord(code), &value, 1);
}
void set_memory(ProcessorState *state, ValueDescriptor *out, const TypeWord &type, uint32_t address) {
    const TypeWord keep = type;
    *out = ValueDescriptor{};
    out->type = keep;
    out->storage = Storage_Memory;
    out->location[0] = address;
    // The owning processor goes beside the address, so later reads of the value reach the right
    // memory.
    out->location[1] = reinterpret_cast<uintptr_t>(state);
}

// The low word comes first in a 64-bit record. An int is sign extended, so -1 gives both words
// FFFFFFFF; the remaining one-word types get a zero high word.
Int64 to_int64(const ValueRecord &v) {
    switch (v.type.base_or_record) {
    case BaseType_LongLong:
    case BaseType_UnsignedLongLong: return Int64{v.value[0], v.value[1]};
    case BaseType_Int: return Int64_FromHost(uint64_t(int64_t(int32_t(v.value[0]))));
    case BaseType_Double: {
        Int64 r{};
        softfp_double d{{v.value[0], v.value[1]}};
        Double_ToInt64(&r, &d);
        return r;
    }
    default: return Int64{v.value[0], 0};
    }
}
// Differs from to_int64 only for doubles. An int is still sign extended first, so -1 becomes the
// largest unsigned 64-bit value, as in C.
Int64 to_uint64(const ValueRecord &v) {
    if (v.type.base_or_record == BaseType_Double) {
        Int64 r{};
        softfp_double d{{v.value[0], v.value[1]}};
        Double_ToUInt64(&r, &d);
        return r;
    }
    return to_int64(v);
}
// A double's words are taken as they are, high word first, unlike the 64-bit integers. Types
// without a case convert as unsigned.
softfp_double to_double(const ValueRecord &v) {
    softfp_double d{};
    switch (v.type.base_or_record) {
    case BaseType_Double:
    case BaseType_DoubleComplex: d = softfp_double{{v.value[0], v.value[1]}}; break;
    case BaseType_Int: zel::softfp_from_int(&d, int32_t(v.value[0])); break;
    case BaseType_LongLong: {
        Int64 a{v.value[0], v.value[1]};
        Int64_ToDouble(&d, &a);
        break;
    }
    case BaseType_UnsignedLongLong: {
        Int64 a{v.value[0], v.value[1]};
        UInt64_ToDouble(&d, &a);
        break;
    }
    default: zel::softfp_from_unsigned(&d, v.value[0]); break;
    }
    return d;
}
// A real operand gets a zero imaginary part, so mixed arithmetic needs no cases of its own.
void to_complex(const ValueRecord &v, softfp_double *re, softfp_double *im) {
    if (v.type.base_or_record == BaseType_DoubleComplex) {
        *re = softfp_double{{v.value[0], v.value[1]}};
        *im = softfp_double{{v.value[2], v.value[3]}};
    } else {
        *re = to_double(v);
        *im = softfp_double{};
    }
}
// The mask drops the sign bit from the high word, so negative zero (80000000, 0) counts as zero
// and is caught as a divisor.
bool is_zero(const softfp_double &d) { return ((d.word[0] & 0x7FFFFFFFu) | d.word[1]) == 0; }

struct Evaluator {
    ProcessorState *state;
    FrameRecord *frame;
    // The target's stack pointer when evaluation began: handed to each target call and put back by
    // Dbg_EvaluateTree.
    uint32_t start_sp;
    int status = 0;

    // A later warning replaces an earlier one; only the last reaches the caller.
    void warn(int code) { status = code; }

    // The record carries the type the value was widened to, which may differ from the
    // descriptor's. Arithmetic is chosen by the record's type, results that keep a declared type
    // use the descriptor's.
    ValueRecord fetch(const ValueDescriptor &d) {
        ValueRecord v{};
        check(Dbg_FetchValue(state, &d, &v));
        return v;
    }
    // Works on a copy, so the caller's descriptor keeps its array type, which subscript needs for
    // the bounds.
    ValueDescriptor decayed(const ValueDescriptor &d) {
        ValueDescriptor c = d;
        check(Dbg_DecayArray(&c));
        return c;
    }
    // The argument must be a pointer type; the size is that of what it points to.
    uint32_t element_size(const TypeWord &pointer) {
        uint32_t size = 0;
        check(Dbg_ValueSize(state, pointee(pointer), &size));
        return size;
    }

    // The truth word of a fetched value.
    uint32_t truth(const ValueRecord &v) {
        switch (v.type.base_or_record) {
        case BaseType_Bool:
        case BaseType_Int:
        case BaseType_LongLong:
        case BaseType_UnsignedInt:
        case BaseType_UnsignedLongLong: return v.value[0];
        // Converted through softfp_to_int; shift and pointer_arithmetic use this branch to turn a
        // double count or index into a word.
        case BaseType_Double: {
            softfp_double d{{v.value[0], v.value[1]}};
            int32_t i = 0;
            zel::softfp_to_int(&i, &d);
            return uint32_t(i);
        }
        default: fail(ErrMess_InternalInconsistency);
        }
    }

    void evaluate(ExprNode *node, ValueDescriptor *out) {
        *out = ValueDescriptor{};
        switch (node->kind) {
        // The symbol node brings its own frame, fixed when the tree was built, so the evaluator's
        // frame is not used here.
        case Expr_Symbol: check(Dbg_SymbolDescriptor(state, &node->symbol.frame, node->symbol.symbol, out)); break;
        case Expr_Constant:
            out->type = node->constant.type;
            out->storage = Storage_Constant;
            // For a string constant the first word is the host address of its text; call relies on
            // that to copy the string to the target.
            for (int i = 0; i < 4; i++) out->location[i] = node->constant.value[i];
            break;
        case Expr_Operator: operation(node, out); break;
        case Expr_Cast: cast(node, out); break;
        case Expr_Call: call(node, out); break;
        // Name and procedure nodes have no value of their own. They are read directly by member
        // and call and must not be sent here.
        default: fail(ErrMess_InternalInconsistency);
        }
        // A variable keeps its formatter (register layouts); computed values have none.
        if (node->kind != Expr_Symbol) {
            out->display_hook = nullptr;
            out->hook_argument = 0;
        }
        out->display_length = 0;
    }

    // A nested evaluation with its own trap (call arguments).
    void nested(ExprNode *node, ValueDescriptor *out) {
        const int r = Dbg_EvaluateTree(state, frame, node, out);
        if (r == ErrMess_TypeWarn || r == ErrMess_BoundViolation) warn(r);
        else check(r);
    }

    // The higher ranked operand type decides for both: complex, double, unsigned 64-bit, signed
    // 64-bit, unsigned int, int. For -1 < 1u this gives Op_Unsigned, so FFFFFFFF is compared with
    // 1 and the answer is 0. Strings take no part in arithmetic.
    static Operation choose(uint32_t a, uint32_t b) {
        if (a == BaseType_String || b == BaseType_String) fail(ErrMess_Type);
        if (a == BaseType_DoubleComplex || b == BaseType_DoubleComplex) return Op_Complex;
        if (a == BaseType_Double || b == BaseType_Double) return Op_Double;
        if (a == BaseType_UnsignedLongLong || b == BaseType_UnsignedLongLong) return Op_UnsignedLongLong;
        if (a == BaseType_LongLong || b == BaseType_LongLong) return Op_LongLong;
        if (a == BaseType_UnsignedInt || b == BaseType_UnsignedInt) return Op_Unsigned;
        return Op_Int;
    }

    void operation(ExprNode *node, ValueDescriptor *out) {
        const uint32_t op = node->op.code;
        ValueDescriptor left{}, right{};
        evaluate(node->op.left, &left);
        // Depends on the order of the operator codes: those up to ExprOp_BitOr are the plain
        // binary ones. The logical operators evaluate their right side later if at all, and the
        // right side of a member operator is a name that cannot be evaluated.
        if (op <= ExprOp_BitOr || op == ExprOp_Subscript) evaluate(node->op.right, &right);
        if (op <= ExprOp_BitOr) return binary(op, left, right, out);
        switch (op) {
        case ExprOp_LogicalAnd:
        case ExprOp_LogicalOr: {
            const uint32_t t = truth(fetch(decayed(left)));
            // Short circuit: the right side stays unevaluated, so a target call or memory read in
            // it does not happen.
            if (op == ExprOp_LogicalAnd && !t) return set_int(out, BaseType_Int, 0);
            if (op == ExprOp_LogicalOr && t) return set_int(out, BaseType_Int, 1);
            evaluate(node->op.right, &right);
            ValueDescriptor r = decayed(right);
            if (!is_pointer(r.type) && !is_integral(r.type)) fail(ErrMess_Type);
            return set_int(out, BaseType_Int, truth(fetch(r)));
        }
        case ExprOp_Not: return set_int(out, BaseType_Int, truth(fetch(decayed(left))) == 0);
        case ExprOp_Negate:
        case ExprOp_Complement: return prefix(op, left, out);
        case ExprOp_Member:
        case ExprOp_PointerMember: return member(op, left, node->op.right, out);
        case ExprOp_Indirect: return indirect(left, out);
        case ExprOp_AddressOf: {
            ValueDescriptor l = decayed(left);
            // A register has no address in the target.
            if (l.storage == Storage_Register) fail(ErrMess_RegVar);
            TypeWord t = l.type;
            t.indirection++;
            const uint32_t word = uint32_t(l.location[0]);
            return set_constant(out, t, &word, 1);
        }
        case ExprOp_Subscript: return subscript(left, right, out);
        default: fail(ErrMess_InternalInconsistency);
        }
    }

    // The operand's value is used as the address. Nothing is read at that address here, so a bad
    // pointer shows up only when the result is fetched.
    void indirect(const ValueDescriptor &left, ValueDescriptor *out) {
        ValueDescriptor l = decayed(left);
        const ValueRecord v = fetch(l);
        set_memory(state, out, pointee(l.type), v.value[0]);
    }

    // Decays and fetches both operands, then sends them to pointer arithmetic, to shifts or to the
    // common arithmetic. The order of the tests matters, because each later one relies on the
    // earlier cases being gone.
    void binary(uint32_t op, const ValueDescriptor &left_in, const ValueDescriptor &right_in, ValueDescriptor *out) {
        ValueDescriptor r = decayed(right_in);
        const ValueRecord rv = fetch(r);
        ValueDescriptor l = decayed(left_in);
        const ValueRecord lv = fetch(l);
        const TypeWord lt = resolved(l.type), rt = resolved(r.type);

        // Scaled arithmetic covers pointer plus integer in either order, pointer minus integer and
        // pointer minus pointer. Adding two pointers, or subtracting a pointer from an integer,
        // falls through to plain arithmetic on the words.
        if ((op == ExprOp_Add || op == ExprOp_Subtract) && (is_pointer(lt) || is_pointer(rt)) &&
            !(op == ExprOp_Add && is_pointer(lt) && is_pointer(rt)) &&
            !(op == ExprOp_Subtract && !is_pointer(lt) && is_pointer(rt)))
            return pointer_arithmetic(op, lt, lv, rt, rv, out);

        // Taken before choose, because a shift's type follows the left operand alone; the count
        // must not widen it.
        if (op == ExprOp_ShiftLeft || op == ExprOp_ShiftRight) return shift(op, lt, lv, rt, rv, out);

        Operation operation = choose(lv.type.base_or_record, rv.type.base_or_record);
        if ((op == ExprOp_BitAnd || op == ExprOp_BitXor || op == ExprOp_BitOr) &&
            (operation == Op_Double || operation == Op_Complex)) {
            // Bit operations have no floating form, so the evaluation goes on as unsigned int and
            // the caller gets a type warning instead of an error.
            operation = Op_Unsigned;
            warn(ErrMess_TypeWarn);
        }
        compute(operation, op, lv, rv, out);
    }

    void pointer_arithmetic(uint32_t op, TypeWord lt, ValueRecord lv, TypeWord rt, ValueRecord rv,
                            ValueDescriptor *out) {
        // Integer plus pointer is turned round so that the pointer is on the left. binary lets no
        // integer minus pointer through, so only addition needs this.
        if (op == ExprOp_Add && !is_pointer(lt)) {
            std::swap(lt, rt);
            std::swap(lv, rv);
        }
        if (is_pointer(rt)) {
            if (!same_type_word(lt, rt)) warn(ErrMess_TypeWarn);
            uint32_t size = element_size(lt);
            // An element without a size counts as one byte, which also keeps the division below
            // from dividing by zero.
            if (!size) size = 1;
            return set_int(out, BaseType_Int, (lv.value[0] - rv.value[0]) / size);
        }
        if (!is_integral(rt)) warn(ErrMess_TypeWarn);
        const uint32_t index = rv.type.base_or_record == BaseType_Double ? truth(rv) : rv.value[0];
        // Unsigned wrap-around gives negative indexes their meaning: index -1 with elements of 4
        // bytes makes a step of FFFFFFFC, and 0x8000 plus that is 0x7FFC.
        const uint32_t step = index * element_size(lt);
        const uint32_t value = op == ExprOp_Add ? lv.value[0] + step : lv.value[0] - step;
        // The result keeps the pointer's own type, so it can be indirected or subscripted again.
        set_constant(out, lt, &value, 1);
    }

    void shift(uint32_t op, const TypeWord &lt, ValueRecord lv, const TypeWord &rt, ValueRecord rv,
               ValueDescriptor *out) {
        // Only a warning; a double count is still converted and used.
        if (!is_integral(lt) || !is_integral(rt)) warn(ErrMess_TypeWarn);
        // The count as an unsigned int.
        const uint32_t count = rv.type.base_or_record == BaseType_Double ? truth(rv) : rv.value[0];
        const uint32_t lb = lv.type.base_or_record;
        uint32_t words[4] = {};
        // A 64-bit left operand uses the 64-bit helpers with the whole count, while the 32-bit
        // branch reduces it modulo 32.
        if (lb == BaseType_LongLong || lb == BaseType_UnsignedLongLong) {
            Int64 a{lv.value[0], lv.value[1]}, res{};
            if (op == ExprOp_ShiftLeft) Int64_ShiftLeft(&res, &a, count);
            else if (lb == BaseType_LongLong) Int64_ShiftRight(&res, &a, count);
            else UInt64_ShiftRight(&res, &a, count);
            words[0] = res.low;
            words[1] = res.high;
        } else if (lb != BaseType_Double && lb != BaseType_DoubleComplex) {
            // An integral left operand shifts as unsigned int; another int (a pointer) arithmetically.
            const uint32_t a = lv.value[0], n = count % 32;
            const bool arithmetic = !is_integral(lt) && lb == BaseType_Int;
            // n is below 32, as C++ does not define shifting a 32-bit word by 32 or more; a count
            // of 33 shifts by 1.
            words[0] = op == ExprOp_ShiftLeft ? a << n : arithmetic ? uint32_t(int32_t(a) >> n) : a >> n;
        }
        // The result keeps the left operand's declared type.
        TypeWord type = lt;
        // The result is a constant and no longer lies within a containing word, so a bit field's
        // type gives way to the type it was declared with.
        if (type.kind == TypeKind_BitField && !type.indirection)
            type = resolved(reinterpret_cast<const BitFieldRecord *>(type.base_or_record)->declared);
        set_constant(out, type, words, 4);
    }

    // Runs unary minus and complement through the binary machinery, with an int zero as a second
    // operand that the unary cases ignore. Int ranks lowest in choose, so the operand's own type
    // decides.
    void prefix(uint32_t op, const ValueDescriptor &left, ValueDescriptor *out) {
        const ValueRecord lv = fetch(decayed(left));
        Operation operation = choose(lv.type.base_or_record, BaseType_Int);
        if (op == ExprOp_Complement && (operation == Op_Double || operation == Op_Complex)) {
            operation = Op_Unsigned;
            warn(ErrMess_TypeWarn);
        }
        ValueRecord zero{};
        zero.type = Dbg_BaseTypeWord(BaseType_Int);
        compute(operation, op, lv, zero, out);
    }

    // Converts both operands to the chosen arithmetic. The two 32-bit cases take the first word
    // unconverted, since int and unsigned int share their bits.
    void compute(Operation operation, uint32_t op, const ValueRecord &a, const ValueRecord &b, ValueDescriptor *out) {
        switch (operation) {
        case Op_Int:
        case Op_Unsigned: return compute32(operation == Op_Int, op, a.value[0], b.value[0], out);
        case Op_LongLong: return compute64(true, op, to_int64(a), to_int64(b), out);
        case Op_UnsignedLongLong: return compute64(false, op, to_uint64(a), to_uint64(b), out);
        case Op_Double: return compute_double(op, to_double(a), to_double(b), out);
        case Op_Complex: return compute_complex(op, a, b, out);
        }
    }

    // Needs the six comparison codes to be numbered consecutively, from ExprOp_Less to
    // ExprOp_NotEqual.
    static bool is_comparison(uint32_t op) { return op >= ExprOp_Less && op <= ExprOp_NotEqual; }

    // Works on unsigned words so that overflow wraps: 7FFFFFFF + 1 gives 80000000, where signed
    // arithmetic would be undefined in C++. Signedness matters only for division, remainder, right
    // shift and ordering.
    void compute32(bool is_signed, uint32_t op, uint32_t a, uint32_t b, ValueDescriptor *out) {
        const int32_t sa = int32_t(a), sb = int32_t(b);
        uint32_t r = 0;
        switch (op) {
        case ExprOp_Multiply: r = a * b; break;
        case ExprOp_Divide:
        case ExprOp_Remainder:
            // Tested before dividing, since a zero divisor would trap in the debugger itself.
            if (b == 0) fail(ErrMess_DivideByZero);
            if (is_signed) {
                // The smallest int by -1 gives itself, remainder 0.
                if (sa == INT32_MIN && sb == -1) r = op == ExprOp_Divide ? a : 0;
                else r = uint32_t(op == ExprOp_Divide ? sa / sb : sa % sb);
            } else {
                r = op == ExprOp_Divide ? a / b : a % b;
            }
            break;
        case ExprOp_Add: r = a + b; break;
        case ExprOp_Subtract: r = a - b; break;
        case ExprOp_ShiftLeft: r = a << (b % 32); break;
        case ExprOp_ShiftRight: r = is_signed ? uint32_t(sa >> (b % 32)) : a >> (b % 32); break;
        case ExprOp_Less: r = is_signed ? sa < sb : a < b; break;
        case ExprOp_LessEqual: r = is_signed ? sa <= sb : a <= b; break;
        case ExprOp_Greater: r = is_signed ? sa > sb : a > b; break;
        case ExprOp_GreaterEqual: r = is_signed ? sa >= sb : a >= b; break;
        case ExprOp_Equal: r = a == b; break;
        case ExprOp_NotEqual: r = a != b; break;
        case ExprOp_BitAnd: r = a & b; break;
        case ExprOp_BitXor: r = a ^ b; break;
        case ExprOp_BitOr: r = a | b; break;
        case ExprOp_Negate: r = 0u - a; break;
        case ExprOp_Complement: r = ~a; break;
        default: break;
        }
        // Comparisons give an int even for unsigned operands; other results keep the signedness of
        // the operation.
        set_int(out, is_comparison(op) ? BaseType_Int : is_signed ? BaseType_Int : BaseType_UnsignedInt, r);
    }

    void compute64(bool is_signed, uint32_t op, Int64 a, Int64 b, ValueDescriptor *out) {
        Int64 r{};
        int c = 0;
        const bool zero = b.low == 0 && b.high == 0;
        switch (op) {
        case ExprOp_Multiply: is_signed ? Int64_Mul(&r, &a, &b) : UInt64_Mul(&r, &a, &b); break;
        case ExprOp_Divide:
        case ExprOp_Remainder:
            if (zero) fail(ErrMess_DivideByZero);
            // The helpers deliver quotient and remainder in separate places; null is passed for
            // the one not wanted.
            if (op == ExprOp_Divide) is_signed ? Int64_Div(&r, nullptr, &a, &b) : UInt64_Div(&r, nullptr, &a, &b);
            else is_signed ? Int64_Div(nullptr, &r, &a, &b) : UInt64_Div(nullptr, &r, &a, &b);
            break;
        case ExprOp_Add: is_signed ? Int64_Add(&r, &a, &b) : UInt64_Add(&r, &a, &b); break;
        case ExprOp_Subtract: is_signed ? Int64_Sub(&r, &a, &b) : UInt64_Sub(&r, &a, &b); break;
        case ExprOp_ShiftLeft: Int64_ShiftLeft(&r, &a, b.low); break;
        case ExprOp_ShiftRight: is_signed ? Int64_ShiftRight(&r, &a, b.low) : UInt64_ShiftRight(&r, &a, b.low); break;
        case ExprOp_Less:
        case ExprOp_LessEqual:
        case ExprOp_Greater:
        case ExprOp_GreaterEqual:
        case ExprOp_Equal:
        case ExprOp_NotEqual: {
            // One three-way comparison serves all six operators, and its result is an int, so
            // these cases return before the 64-bit constant is made.
            c = is_signed ? Int64_Compare(&a, &b) : UInt64_Compare(&a, &b);
            return set_int(out, BaseType_Int, compare_result(op, c));
        }
        case ExprOp_BitAnd: Int64_And(&r, &a, &b); break;
        case ExprOp_BitXor: Int64_Xor(&r, &a, &b); break;
        case ExprOp_BitOr: Int64_Or(&r, &a, &b); break;
        case ExprOp_Negate: Int64_Neg(&r, &a); break;
        case ExprOp_Complement: Int64_Not(&r, &a); break;
        default: break;
        }
        const uint32_t words[2] = {r.low, r.high};
        set_constant(out, Dbg_BaseTypeWord(is_signed ? BaseType_LongLong : BaseType_UnsignedLongLong), words, 2);
    }

    // c is negative, zero or positive, as a three-way comparison answers. An operator without a
    // case is taken as ExprOp_NotEqual, so only comparison codes may be passed.
    static uint32_t compare_result(uint32_t op, int c) {
        switch (op) {
        case ExprOp_Less: return c < 0;
        case ExprOp_LessEqual: return c <= 0;
        case ExprOp_Greater: return c > 0;
        case ExprOp_GreaterEqual: return c >= 0;
        case ExprOp_Equal: return c == 0;
        default: return c != 0;
        }
    }

    void compute_double(uint32_t op, softfp_double a, softfp_double b, ValueDescriptor *out) {
        softfp_double r{};
        switch (op) {
        case ExprOp_Multiply: zel::softfp_mul(&r, &a, &b); break;
        case ExprOp_Divide:
            // Division by zero is an error here and gives no infinity; is_zero makes that hold for
            // negative zero as well.
            if (is_zero(b)) fail(ErrMess_DivideByZero);
            zel::softfp_div(&r, &a, &b);
            break;
        case ExprOp_Remainder: fail(ErrMess_Type);
        case ExprOp_Add: zel::softfp_add(&r, &a, &b); break;
        case ExprOp_Subtract: zel::softfp_sub(&r, &a, &b); break;
        case ExprOp_Negate: zel::softfp_negate(&r, &a); break;
        // Bit operations do not arrive here, because binary and prefix have moved them to unsigned
        // int, and shifts have a method of their own.
        default:
            if (is_comparison(op)) return set_int(out, BaseType_Int, compare_result(op, zel::softfp_compare(&a, &b)));
            break;
        }
        set_constant(out, Dbg_BaseTypeWord(BaseType_Double), r.word, 2);
    }

    void compute_complex(uint32_t op, const ValueRecord &av, const ValueRecord &bv, ValueDescriptor *out) {
        softfp_double ar, ai, br, bi, rr{}, ri{};
        to_complex(av, &ar, &ai);
        to_complex(bv, &br, &bi);
        softfp_double t1, t2;
        switch (op) {
        // (a + bi)(c + di) is (ac - bd) + (ad + bc)i. For (1 + 2i)(3 + 4i) the real part is 3 - 8
        // = -5 and the imaginary part 4 + 6 = 10.
        case ExprOp_Multiply:
            zel::softfp_mul(&t1, &ar, &br);
            zel::softfp_mul(&t2, &ai, &bi);
            zel::softfp_sub(&rr, &t1, &t2);
            zel::softfp_mul(&t1, &ar, &bi);
            zel::softfp_mul(&t2, &ai, &br);
            zel::softfp_add(&ri, &t1, &t2);
            break;
        case ExprOp_Divide: divide_complex(ar, ai, br, bi, &rr, &ri); break;
        case ExprOp_Add:
            zel::softfp_add(&rr, &ar, &br);
            zel::softfp_add(&ri, &ai, &bi);
            break;
        case ExprOp_Subtract:
            zel::softfp_sub(&rr, &ar, &br);
            zel::softfp_sub(&ri, &ai, &bi);
            break;
        case ExprOp_Negate:
            zel::softfp_negate(&rr, &ar);
            zel::softfp_negate(&ri, &ai);
            break;
        case ExprOp_Equal:
        case ExprOp_NotEqual: {
            // Equal only when both parts are. Complex numbers have no order, which is why the four
            // ordering operators are type errors below.
            const bool equal = zel::softfp_compare(&ar, &br) == 0 && zel::softfp_compare(&ai, &bi) == 0;
            return set_int(out, BaseType_Int, op == ExprOp_Equal ? equal : !equal);
        }
        case ExprOp_Remainder:
        case ExprOp_Less:
        case ExprOp_LessEqual:
        case ExprOp_Greater:
        case ExprOp_GreaterEqual: fail(ErrMess_Type);
        default: break;
        }
        // Real part first, then imaginary, each with its high word first: the layout to_complex
        // reads back.
        const uint32_t words[4] = {rr.word[0], rr.word[1], ri.word[0], ri.word[1]};
        set_constant(out, Dbg_BaseTypeWord(BaseType_DoubleComplex), words, 4);
    }

    // Smith's method: the divisor part of larger magnitude goes in the denominator.
    static void divide_complex(const softfp_double &a, const softfp_double &b, const softfp_double &c,
                               const softfp_double &d, softfp_double *re, softfp_double *im) {
        // Only a divisor with both parts zero is refused. Past this test the part of larger
        // magnitude is not zero, so the ratio can be formed in either branch.
        if (is_zero(c) && is_zero(d)) fail(ErrMess_DivideByZero);
        softfp_double ac, ad, ratio, denominator, t;
        zel::softfp_abs(&ac, &c);
        zel::softfp_abs(&ad, &d);
        // Dividing by the larger part keeps the ratio at most 1 in magnitude and avoids squaring
        // the divisor, which could overflow. For (1 + 2i) / (3 + 4i) the other branch runs: ratio
        // 0.75, denominator 4 + 3 * 0.75 = 6.25, real part 2.75 / 6.25 = 0.44, imaginary part 0.5
        // / 6.25 = 0.08.
        if (zel::softfp_compare(&ac, &ad) >= 0) {
            // ratio = d/c, denominator = c + d*ratio; (a + b*ratio, b - a*ratio) / denominator
            zel::softfp_div(&ratio, &d, &c);
            zel::softfp_mul(&t, &d, &ratio);
            zel::softfp_add(&denominator, &c, &t);
            zel::softfp_mul(&t, &b, &ratio);
            zel::softfp_add(re, &a, &t);
            zel::softfp_div(re, re, &denominator);
            zel::softfp_mul(&t, &a, &ratio);
            zel::softfp_sub(im, &b, &t);
            zel::softfp_div(im, im, &denominator);
        } else {
            // ratio = c/d, denominator = d + c*ratio; (a*ratio + b, b*ratio - a) / denominator
            zel::softfp_div(&ratio, &c, &d);
            zel::softfp_mul(&t, &c, &ratio);
            zel::softfp_add(&denominator, &d, &t);
            zel::softfp_mul(&t, &a, &ratio);
            zel::softfp_add(re, &t, &b);
            zel::softfp_div(re, re, &denominator);
            zel::softfp_mul(&t, &b, &ratio);
            zel::softfp_sub(im, &t, &a);
            zel::softfp_div(im, im, &denominator);
        }
    }

    // The member named by a name node, searched breadth first through the
    // anonymous base parts; out: its type and its offset from the aggregate.
    static bool find_member(const TypeWord &aggregate, const char *name, TypeWord *type, int32_t *offset) {
        // One record still to be searched, with its offset from the start of the outermost
        // aggregate.
        struct Level {
            const StructTypeRecord *record;
            int32_t offset;
        };
        std::vector<Level> level{{reinterpret_cast<const StructTypeRecord *>(aggregate.base_or_record), 0}};
        // The depth limit ends the search even if type records should refer back to each other.
        for (int depth = 0; depth < 64 && !level.empty(); depth++) {
            // All names of a level are tried before the next level is built, so a member of the
            // derived class hides one of the same name in a base.
            for (const Level &l : level) {
                // A type without a record has no members to offer and is passed over.
                if (!l.record) continue;
                for (uint32_t i = 0; i < l.record->member_count; i++) {
                    const MemberDescriptor &m = l.record->members[i];
                    if (m.name && std::strcmp(m.name, name) == 0) {
                        *type = m.type;
                        *offset = l.offset + (m.offset > 0 ? m.offset : 0);
                        return true;
                    }
                }
            }
            std::vector<Level> below;
            for (const Level &l : level) {
                if (!l.record) continue;
                for (uint32_t i = 0; i < l.record->member_count; i++) {
                    const MemberDescriptor &m = l.record->members[i];
                    // Only members whose name begins with ": " are descended into; an ordinary
                    // structure member has to be named in the expression.
                    if (!m.name || std::strncmp(m.name, ": ", 2) != 0) continue;
                    const TypeWord t = resolved(m.type);
                    if (!is_record_kind(t)) continue;
                    // Offsets add up on the way down: a base part at 8 with a member at 4 gives
                    // 12. A negative offset counts as 0.
                    below.push_back({reinterpret_cast<const StructTypeRecord *>(t.base_or_record),
                                     l.offset + (m.offset > 0 ? m.offset : 0)});
                }
            }
            level.swap(below);
        }
        return false;
    }

    // Finds the member's type and offset, then moves the descriptor to it where the aggregate has
    // an address. Other storage has its words read by member_of_words.
    void member(uint32_t op, const ValueDescriptor &left, const ExprNode *name, ValueDescriptor *out) {
        ValueDescriptor l{};
        // For the pointer form the aggregate is first located by indirect; from there on both
        // forms are the same.
        if (op == ExprOp_PointerMember) indirect(left, &l);
        else l = decayed(left);
        const TypeWord lt = resolved(l.type);
        if (!is_record_kind(lt)) fail(ErrMess_Type);
        if (!name || name->kind != Expr_Name) fail(ErrMess_Select);
        TypeWord type{};
        int32_t offset = 0;
        if (!find_member(lt, name->name.text, &type, &offset)) fail(ErrMess_BadField);
        if (l.storage == Storage_Memory) {
            *out = l;
            // Storage and owning processor stay those of the aggregate; only the type and the
            // address change.
            out->type = type;
            out->location[0] = uint32_t(l.location[0] + uint32_t(offset));
            return;
        }
        if (l.storage == Storage_DebuggerVariable) {
            *out = l;
            out->type = type;
            // The location is a host address here, so it is added at full pointer width and not
            // cut to 32 bits as a target address is.
            out->location[0] = l.location[0] + uintptr_t(offset);
            return;
        }
        member_of_words(l, lt, type, offset, out);
    }

    // A structure in registers, behind an accessor or in a constant: its
    // words are read and the member taken from them.
    void member_of_words(const ValueDescriptor &l, const TypeWord &lt, const TypeWord &type, int32_t offset,
                         ValueDescriptor *out) {
        uint32_t size = 0;
        check(Dbg_ValueSize(state, lt, &size));
        // Four words is all a value record or a constant can hold.
        if (size > 16) fail(ErrMess_Type);
        uint32_t words[4] = {};
        if (l.storage == Storage_Constant) {
            for (int i = 0; i < 4; i++) words[i] = uint32_t(l.location[i]);
        } else if (l.storage == Storage_Accessor) {
            // The accessor takes a descriptor it may write to, so it gets a copy and the caller's
            // stays as it was.
            ValueDescriptor copy = l;
            ValueRecord v{};
            auto accessor = reinterpret_cast<ValueAccessor>(l.location[0]);
            if (!accessor) fail(ErrMess_InternalInconsistency);
            auto *owner = reinterpret_cast<ProcessorState *>(l.location[2]);
            check(accessor(owner ? owner : state, 0, &copy, &v));
            std::memcpy(words, v.value, sizeof words);
        } else if (l.storage == Storage_Register) {
            auto *owner = reinterpret_cast<ProcessorState *>(l.location[2]);
            ProcessorState *p = owner ? owner : state;
            if (!p->ops.ReadFrameRegister) fail(ErrMess_InternalInconsistency);
            // The structure lies in consecutive registers from location[0] on; 6 bytes take (6 +
            // 3) / 4 = 2 of them.
            for (uint32_t i = 0; i < (size + 3) / 4; i++) {
                uint32_t value8[2] = {};
                check(p->ops.ReadFrameRegister(p, value8, int(l.location[0] + i), uint32_t(l.location[1])));
                words[i] = value8[0];
            }
        } else {
            fail(ErrMess_InternalInconsistency);
        }
        // Bytes as the target would hold them.
        unsigned char bytes[16];
        const bool big = state->root->byte_order == ByteOrder_Big;
        for (int i = 0; i < 16; i++) {
            // Lays the words out in target order, so that member offsets apply unchanged. The word
            // 11223344 becomes 11 22 33 44 on a big-endian target and 44 33 22 11 on a
            // little-endian one.
            const int shift = big ? 8 * (3 - i % 4) : 8 * (i % 4);
            bytes[i] = uint8_t(words[i / 4] >> shift);
        }
        uint32_t member_size = 0;
        check(Dbg_ValueSize(state, type, &member_size));
        // Keeps the reads below inside the 16 bytes. The negative test must come first, as the
        // cast would make such an offset huge.
        if (offset < 0 || uint32_t(offset) + member_size > 16) fail(ErrMess_Type);
        uint32_t value[4] = {};
        // Whole words are put together again in the same byte order they were taken apart in.
        if (member_size >= 4) {
            for (uint32_t i = 0; i < member_size / 4 && i < 4; i++) {
                uint32_t w = 0;
                for (int k = 0; k < 4; k++) {
                    const uint32_t b = bytes[uint32_t(offset) + i * 4 + uint32_t(k)];
                    w |= big ? b << (8 * (3 - k)) : b << (8 * k);
                }
                value[i] = w;
            }
        } else {
            for (uint32_t k = 0; k < member_size; k++) {
                const uint32_t b = bytes[uint32_t(offset) + k];
                // A short member ends up in the low bits of the word. With 11223344 and a 2-byte
                // member at offset 2, a big-endian target gives 3344 and a little-endian one 1122.
                value[0] |= big ? b << (8 * (member_size - 1 - k)) : b << (8 * k);
            }
        }
        set_constant(out, type, value, 4);
    }

    // The result is the element's place in target memory; the element itself is not read. Pointer
    // or array must be on the left: the C form with the integer first is a type error.
    void subscript(const ValueDescriptor &left, const ValueDescriptor &right, ValueDescriptor *out) {
        ValueDescriptor r = decayed(right);
        if (!is_integral(resolved(r.type))) fail(ErrMess_Type);
        int32_t index = int32_t(fetch(r).value[0]);
        const TypeWord lt = resolved(left.type);
        TypeWord element{};
        uint32_t base = 0;
        if (is_pointer(lt)) {
            ValueDescriptor l = left;
            // The resolved type is put in so that a typedef of a pointer is fetched as a pointer.
            l.type = lt;
            base = fetch(l).value[0];
            element = pointee(lt);
        } else {
            if (lt.kind != TypeKind_Array) fail(ErrMess_Type);
            const auto *array = reinterpret_cast<const ArrayTypeRecord *>(lt.base_or_record);
            int32_t lower = 0, upper = 0;
            check(Dbg_ArrayLowerBound(state, array, &lower));
            check(Dbg_ArrayUpperBound(state, array, &upper, left.display_length));
            // An index outside the bounds is only a warning, and the element's address is still
            // worked out. Pointers have no bounds to test.
            if (index > upper || index < lower) warn(ErrMess_BoundViolation);
            // Arrays need not begin at 0: with lower bound 1, index 3 and 4-byte elements, the
            // element lies at base + 8.
            index -= lower;
            base = fetch(decayed(left)).value[0];
            element = array->element;
        }
        uint32_t size = 0;
        check(Dbg_ValueSize(state, element, &size));
        // Unsigned arithmetic again, so a negative index wraps round to an address below the base.
        set_memory(state, out, element, base + uint32_t(index) * size);
    }

    bool is_scalar_char_view(const ValueDescriptor &d, const TypeWord &t) {
        if (t.kind != TypeKind_Array || t.indirection || d.display_length <= 0) return false;
        const TypeWord e = resolved(reinterpret_cast<const ArrayTypeRecord *>(t.base_or_record)->element);
        return is_base(e, BaseType_Char);
    }

    // Two ways: with an aggregate on either side the operand keeps its place and is only given
    // another type, while scalars are truly converted and become constants.
    void cast(ExprNode *node, ValueDescriptor *out) {
        ValueDescriptor operand{};
        evaluate(node->cast.operand, &operand);
        const int32_t display_length = operand.display_length;
        const TypeWord ot = resolved(operand.type);
        const TypeWord ct = resolved(node->cast.type);
        const bool operand_aggregate = is_aggregate_kind(ot) && !is_scalar_char_view(operand, ot);
        if (operand_aggregate || is_aggregate_kind(ct)) {
            if (ct.kind == TypeKind_Array && !ct.indirection) {
                // A placeholder element becomes the operand's own type, kept in the tree.
                auto *array = reinterpret_cast<ArrayTypeRecord *>(ct.base_or_record);
                TypeWord *element = &array->element;
                // Goes down through arrays of arrays to the innermost element type.
                while (element->kind == TypeKind_Array && !element->indirection && element->base_or_record)
                    element = &reinterpret_cast<ArrayTypeRecord *>(element->base_or_record)->element;
                if (element->kind == TypeKind_Placeholder) {
                    // Saved because the assignment below overwrites it. A placeholder with one
                    // level of indirection and an operand that is a pointer to int end as a
                    // pointer to pointer to int. The record belongs to the tree, so later
                    // evaluations find the type already filled in.
                    const uint8_t extra = element->indirection;
                    *element = operand.type;
                    element->indirection = uint8_t(element->indirection + extra);
                }
            }
            *out = operand;
            out->type = node->cast.type;
            out->display_length = display_length;
            return;
        }
        uint32_t buffer[4] = {};
        ValueDescriptor place{};
        place.type = node->cast.type;
        // The target of the assignment is a host buffer posing as a debugger variable, so a cast
        // converts by the same rules as an assignment.
        place.storage = Storage_DebuggerVariable;
        place.location[0] = reinterpret_cast<uintptr_t>(buffer);
        check(Dbg_AssignValue(state, &place, &operand, 0));
        uint32_t words[4] = {buffer[0], buffer[1], buffer[2], buffer[3]};
        TypeWord code_type = ct;
        // An enumeration is widened like the base type its record names.
        if (ct.kind == TypeKind_Enumeration && !ct.indirection)
            code_type = Dbg_BaseTypeWord(reinterpret_cast<const EnumTypeRecord *>(ct.base_or_record)->base);
        if (!code_type.indirection && code_type.kind == TypeKind_Base) {
            unsigned char bytes[4];
            // Narrow values are taken from the buffer's first bytes, not from the low bits of its
            // first word, which on a big-endian host are different bytes.
            std::memcpy(bytes, buffer, 4);
            int8_t s8;
            int16_t s16;
            uint16_t u16;
            switch (code_type.base_or_record) {
            // Widened to a full word by signedness: byte C8 becomes FFFFFFC8, or -56, as a signed
            // char, and stays 200 as BaseType_Char.
            case BaseType_SignedChar: std::memcpy(&s8, bytes, 1), words[0] = uint32_t(int32_t(s8)); break;
            case BaseType_Char: words[0] = bytes[0]; break;
            case BaseType_Short: std::memcpy(&s16, bytes, 2), words[0] = uint32_t(int32_t(s16)); break;
            case BaseType_UnsignedShort: std::memcpy(&u16, bytes, 2), words[0] = u16; break;
            default: break;
            }
        }
        // The type as written in the cast is kept, not the resolved one, so the result still shows
        // a typedef's name.
        set_constant(out, node->cast.type, words, 4);
    }

    // Lays out the arguments as words, places strings and a structure result on the target's
    // stack, runs the procedure and collects its result by result kind. The lowered stack pointer
    // is put back by Dbg_EvaluateTree, not here.
    void call(ExprNode *node, ValueDescriptor *out) {
        const ExprNode *callee = node->call.callee;
        if (!callee || callee->kind != Expr_Procedure) fail(ErrMess_ProcExpected);
        // Both are needed: the call reserves stack space, and the old pointer must be restorable
        // afterwards.
        if (!state->ops.StackPointer || !state->ops.SetStackPointer) fail(ErrMess_NotAvailable);
        const int kind = callee->procedure.result_kind;
        const TypeWord result = callee->procedure.result;
        uint32_t sp = state->ops.StackPointer(state);
        uint32_t reserved = 0;
        std::vector<uint32_t> words;
        words.reserve(10);
        if (kind >= 3) {
            uint32_t size = 0;
            check(Dbg_ValueSize(state, result, &size));
            // Room for the result, rounded up to whole words so the stack stays aligned: 6 bytes
            // take 8.
            sp -= (size + 3) & ~3u;
            reserved = sp;
            // The hidden first argument: the procedure itself writes its result to this address.
            // It must be pushed before the real arguments.
            if (kind == 3) words.push_back(reserved);
        }
        for (uint32_t i = 0; i < node->call.count; i++) {
            ValueDescriptor a{};
            nested(node->call.arguments[i], &a);
            const TypeWord t = resolved(a.type);
            if (is_base(t, BaseType_String) && a.storage == Storage_Constant) {
                const char *text = reinterpret_cast<const char *>(a.location[0]);
                const uint32_t n = text ? uint32_t(std::strlen(text)) : 0;
                // The target cannot read host memory, so the text with its ending zero is copied
                // to the stack and its address passed. "abc" takes 4 bytes and "abcd", with its
                // zero, 8.
                sp -= (n + 1 + 3) & ~3u;
                check(Dbg_WriteBytes(state, sp, text ? text : "", n + 1, 0));
                words.push_back(sp);
            } else if (is_aggregate_kind(t)) {
                // A structure is passed by value, word for word, and its words can be read here
                // only from target memory.
                if (a.storage != Storage_Memory) fail(ErrMess_Type);
                uint32_t size = 0;
                check(Dbg_ValueSize(state, t, &size));
                std::vector<uint32_t> part(size / 4);
                if (!part.empty())
                    check(Dbg_ReadWords(state, part.data(), uint32_t(a.location[0]), uint32_t(part.size())));
                words.insert(words.end(), part.begin(), part.end());
            } else {
                const ValueRecord v = fetch(a);
                const uint32_t b = v.type.base_or_record;
                // The fetched type decides the number of argument words, so a value widened to
                // double is passed as two.
                const int n = b == BaseType_DoubleComplex                                                          ? 4
                              : (b == BaseType_Double || b == BaseType_LongLong || b == BaseType_UnsignedLongLong) ? 2
                                                                                                                   : 1;
                words.insert(words.end(), v.value, v.value + n);
            }
        }
        // Only after all arguments are evaluated, because nested evaluations read the stack
        // pointer and put back the one they found.
        state->ops.SetStackPointer(state, sp);
        const int answer = Dbg_CallTarget(state, callee->procedure.address, kind, words.data(), int(words.size()),
                                          int(callee->procedure.width), start_sp);
        // Error codes begin at DbgError_First; a lower answer is a program state. Any state but
        // PS_CallReturned means that the target stopped inside the procedure and there is no
        // result to read.
        if (answer >= DbgError_First) fail(answer);
        if (answer != PS_CallReturned) fail(ErrMess_ProgramStopped);
        const uint32_t *call_result = state->agent->call_result;
        const TypeWord rt = resolved(result);
        // Integer results begin at word 4 of call_result; the array's start is what
        // ExtendedToDouble reads for a floating result.
        if (is_pointer(rt) || is_integral(rt) || (rt.kind == TypeKind_Base && rt.base_or_record < BaseType_Float)) {
            return set_constant(out, result, &call_result[4], 1);
        }
        if (rt.kind == TypeKind_Base) {
            uint32_t value[4] = {};
            // Kinds 5 and 6 are floating values returned in integer registers, a float in one word
            // and a double in two. Otherwise the extended result is converted, and narrowed once
            // more for a float.
            if (kind == 5) {
                value[0] = call_result[4];
            } else if (kind == 6) {
                value[0] = call_result[4];
                value[1] = call_result[5];
            } else if (state->ops.ExtendedToDouble) {
                softfp_double d{};
                check(state->ops.ExtendedToDouble(state, &d, call_result));
                if (rt.base_or_record == BaseType_Float) {
                    zel::softfp_dtos(&d, &value[0]);
                } else {
                    value[0] = d.word[0];
                    value[1] = d.word[1];
                }
            }
            return set_constant(out, result, value, 4);
        }
        // A structure returned in registers is copied to the reserved stack space, at most four
        // words. After that it is a value in memory, just as one returned through the hidden
        // argument.
        if (kind >= 5) check(Dbg_WriteWords(state, reserved, &call_result[4], uint32_t(kind - 4 > 4 ? 4 : kind - 4)));
        set_memory(state, out, result, reserved);
    }

    // Static types.
    TypeWord type_of(const ExprNode *node) {
        switch (node->kind) {
        case Expr_Symbol: return node->symbol.symbol->type;
        case Expr_Constant: return node->constant.type;
        case Expr_Cast: return node->cast.type;
        case Expr_Call:
            if (!node->call.callee || node->call.callee->kind != Expr_Procedure) fail(ErrMess_ProcExpected);
            return node->call.callee->procedure.result;
        case Expr_Operator: return operator_type(node);
        default: fail(ErrMess_InternalInconsistency);
        }
    }

    // The same decay as Dbg_DecayArray, but on the type alone: an array of int becomes a pointer
    // to int.
    static TypeWord decay_type(TypeWord t) {
        t = resolved(t);
        if (t.kind == TypeKind_Array && !t.indirection) {
            TypeWord e = reinterpret_cast<const ArrayTypeRecord *>(t.base_or_record)->element;
            e.indirection++;
            return e;
        }
        return t;
    }

    // Pointers and kinds without a base code count as int; an enumeration uses the base type in
    // its record.
    static uint32_t base_of(const TypeWord &t) {
        if (t.indirection) return BaseType_Int;
        if (t.kind == TypeKind_Base) return uint32_t(t.base_or_record);
        if (t.kind == TypeKind_Enumeration) return reinterpret_cast<const EnumTypeRecord *>(t.base_or_record)->base;
        return BaseType_Int;
    }

    TypeWord operator_type(const ExprNode *node) {
        const uint32_t op = node->op.code;
        const TypeWord l = decay_type(type_of(node->op.left));
        TypeWord r{};
        // Member operators are left out, since their right side is a name and type_of would fail
        // on it. This relies on the codes up to ExprOp_LogicalOr being the ones with two operands.
        if (op <= ExprOp_LogicalOr || op == ExprOp_Subscript) r = decay_type(type_of(node->op.right));
        switch (op) {
        case ExprOp_Add:
        case ExprOp_Subtract:
            // The same combinations as in binary get pointer treatment; the others fall through to
            // the arithmetic types below.
            if ((is_pointer(l) || is_pointer(r)) && !(op == ExprOp_Add && is_pointer(l) && is_pointer(r)) &&
                !(op == ExprOp_Subtract && !is_pointer(l) && is_pointer(r))) {
                if (is_pointer(l) && is_pointer(r)) return Dbg_BaseTypeWord(BaseType_Int);
                return is_pointer(l) ? l : r;
            }
            [[fallthrough]];
        case ExprOp_Multiply:
        case ExprOp_Divide:
        case ExprOp_Remainder:
        case ExprOp_BitAnd:
        case ExprOp_BitXor:
        case ExprOp_BitOr: {
            const uint32_t a = base_of(l), b = base_of(r);
            if (a == BaseType_String || b == BaseType_String) fail(ErrMess_Type);
            if (a == BaseType_DoubleComplex || b == BaseType_DoubleComplex)
                return Dbg_BaseTypeWord(BaseType_DoubleComplex);
            if (a == BaseType_Double || b == BaseType_Double) return Dbg_BaseTypeWord(BaseType_Double);
            if (a == BaseType_UnsignedInt || b == BaseType_UnsignedInt) return Dbg_BaseTypeWord(BaseType_UnsignedInt);
            return Dbg_BaseTypeWord(BaseType_Int);
        }
        case ExprOp_ShiftLeft:
        case ExprOp_ShiftRight:
        case ExprOp_Negate:
        case ExprOp_Complement: return l;
        case ExprOp_LogicalAnd:
        case ExprOp_LogicalOr:
            // Like the evaluation, this checks only the right operand's type.
            if (!is_pointer(r) && !is_integral(r)) fail(ErrMess_Type);
            return Dbg_BaseTypeWord(BaseType_Int);
        case ExprOp_Member:
        case ExprOp_PointerMember: {
            // l has been decayed and resolved, but what it points to may still be a typedef, so
            // the pointee is resolved once more.
            TypeWord t = op == ExprOp_PointerMember ? resolved(pointee(l)) : l;
            if (!is_record_kind(t)) fail(ErrMess_Type);
            const ExprNode *name = node->op.right;
            if (!name || name->kind != Expr_Name) fail(ErrMess_Select);
            const auto *record = reinterpret_cast<const StructTypeRecord *>(t.base_or_record);
            for (uint32_t i = 0; record && i < record->member_count; i++)
                if (record->members[i].name && std::strcmp(record->members[i].name, name->name.text) == 0)
                    return record->members[i].type;
            fail(ErrMess_BadField);
        }
        case ExprOp_Indirect: return pointee(l);
        case ExprOp_AddressOf: {
            // Taken from the undecayed operand, so the address of an array is a pointer to the
            // array, not to its first element.
            TypeWord t = resolved(type_of(node->op.left));
            t.indirection++;
            return t;
        }
        case ExprOp_Subscript: {
            if (!is_integral(r)) fail(ErrMess_Type);
            // Arrays arrive here as pointers too, because decay_type has already converted them.
            if (is_pointer(l)) return pointee(l);
            fail(ErrMess_Type);
        }
        // Comparisons and the logical not remain, and both give an int.
        default: return Dbg_BaseTypeWord(BaseType_Int);
        }
    }
};

}  // namespace

// Turns an array value into a pointer to its first element, in place: an int array in memory at
// 0x8000 becomes the constant 0x8000 of type pointer to int. Values that are not arrays keep their
// place and only get their typedef resolved, so a second call changes nothing more.
int Dbg_DecayArray(ValueDescriptor *value) {
    TypeWord t{};
    Dbg_ResolveTypedef(&t, &value->type);
    value->type = t;
    if (t.kind == TypeKind_Subrange && !t.indirection) return ErrMess_NotImplemented;
    if (t.kind != TypeKind_Array || t.indirection || !t.base_or_record) return 0;
    TypeWord element = reinterpret_cast<const ArrayTypeRecord *>(t.base_or_record)->element;
    element.indirection++;
    value->type = element;
    if (value->storage == Storage_Memory || value->storage == Storage_DebuggerVariable) {
        const uintptr_t address = value->location[0];
        // The address becomes the value. The other locations are cleared because a constant uses
        // them as value words, not as an owning processor.
        value->storage = Storage_Constant;
        value->location[0] = address;
        value->location[1] = value->location[2] = value->location[3] = 0;
    }
    return 0;
}

// Answers 0, a warning code with a usable value in *out, or an error code.
int Dbg_EvaluateTree(ProcessorState *state, FrameRecord *frame, ExprNode *tree, ValueDescriptor *out) {
    *out = ValueDescriptor{};
    if (!tree) return ErrMess_MissingExpr;
    Evaluator e{state, frame, state->ops.StackPointer ? state->ops.StackPointer(state) : 0};
    try {
        e.evaluate(tree, out);
    } catch (const EvalFailure &f) {
        return f.code;
    }
    // Target calls have lowered the stack pointer to make room for strings and results. It is
    // written back only when it really differs.
    if (state->ops.StackPointer && state->ops.SetStackPointer && state->ops.StackPointer(state) != e.start_sp)
        state->ops.SetStackPointer(state, e.start_sp);
    return e.status;
}

// The text must be one whole expression; anything left after it is an error and nothing is
// evaluated.
int Dbg_EvaluateString(ProcessorState *state, FrameRecord *frame, const char *text, uint32_t flags,
                       ValueDescriptor *out) {
    ExprNode *tree = nullptr;
    const char *end = nullptr;
    *out = ValueDescriptor{};
    // The heap flag is removed whatever the caller passes, because the tree is neither handed out
    // nor freed here.
    if (int r = Dbg_ParseExpression(state, frame, text, &end, &tree, flags & ~uint32_t(ExprFlag_Heap))) return r;
    if (end && *end) return ErrMess_BadlyTerminatedExpr;
    // Without a frame the evaluation uses the current one, while the parser was given the null
    // frame as it came.
    return Dbg_EvaluateTree(state, frame ? frame : state->current_frame, tree, out);
}

// Tells the caller through out_end where parsing stopped, so text may follow the expression;
// otherwise as Dbg_EvaluateString.
int Dbg_EvaluateStringEx(ProcessorState *state, FrameRecord *frame, const char *text, const char **out_end,
                         uint32_t flags, ValueDescriptor *out) {
    ExprNode *tree = nullptr;
    *out = ValueDescriptor{};
    if (int r = Dbg_ParseExpression(state, frame, text, out_end, &tree, flags & ~uint32_t(ExprFlag_Heap))) return r;
    return Dbg_EvaluateTree(state, frame ? frame : state->current_frame, tree, out);
}

// Needs no running target. When the tree has no valid type, the exception comes before the
// assignment, so *out keeps its old content.
int Dbg_ExpressionType(ProcessorState *state, const ExprNode *tree, TypeWord *out) {
    if (!tree) return ErrMess_MissingExpr;
    Evaluator e{state, nullptr, 0};
    try {
        *out = e.type_of(tree);
    } catch (const EvalFailure &f) {
        return f.code;
    }
    return 0;
}
