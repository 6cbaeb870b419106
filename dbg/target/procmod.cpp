// The required-operation check, the dispatchers of the optional
// operations and the 8-byte value helpers of the processor-module contract.
#include "dbg/target/procmod.h"

#include <cstring>
#include <iterator>

#include "dbg/target/toolbox.h"
#include "runtime/softfp.h"

// Calls into a processor module pass through its operation table, and the functions here guard
// that step. Dbg_CheckRequiredOps tests the table once for its mandatory entries, and the
// dispatchers of those entries then call without a test. Dispatchers of optional entries look at
// the pointer on each call and answer an error code when it is null. The value helpers at the end
// need no module: they move doubles between the host-order pair and the high-word-first form of
// the software floating point, which also does the single and double conversions.
int Dbg_CheckRequiredOps(const ProcessorOps &o) {
    const bool present[] = {
        o.Disassemble != nullptr,
        o.CurrentPC != nullptr,
        o.StackPointer != nullptr,
        o.SetStackPointer != nullptr,
        o.IsLiveStackAddress != nullptr,
        o.RegisterBaseType != nullptr,
        o.InstructionWidth != nullptr,
        o.RefreshRegisters != nullptr,
        o.FlushRegisters != nullptr,
        o.InvalidateRegisters != nullptr,
        o.ReadModeRegisters != nullptr,
        o.WriteRegister != nullptr,
        o.WriteCurrentRegister != nullptr,
        o.RegisterIndex != nullptr,
        o.CurrentMode != nullptr,
        o.RegisterNames != nullptr,
        o.ModeTable != nullptr,
        o.ClearFrameWords != nullptr,
        o.CopyFrame != nullptr,
        o.SameFrame != nullptr,
        o.FrameOffsetAddress != nullptr,
        o.BeginUnwind != nullptr,
        o.UnwindToFrame != nullptr,
        o.CallerFrame != nullptr,
        o.FrameRegisterValue != nullptr,
        o.FrameRegisterWord != nullptr,
        o.FrameRegisterSlot != nullptr,
        o.ReadFrameRegister != nullptr,
        o.SavedRegisterSlot != nullptr,
        o.SetReturnPoint != nullptr,
    };
    // Ties the list to the count in the header: adding or removing an entry here without changing
    // ProcessorOps_RequiredCount stops the build. It compares only the number, not which entries
    // are listed.
    static_assert(std::size(present) == ProcessorOps_RequiredCount);
    // One missing entry is enough to refuse the table; the answer does not tell which one it was.
    for (bool p : present)
        if (!p) return ErrMess_DeviceNotFound;
    return 0;
}

// Dispatchers.

int Dbg_ExtendedToDouble(ProcessorState *s, void *out, const void *extended) {
    // A null entry means the module has no such operation. The output is then left unwritten, so
    // callers must look at the result before using it.
    return s->ops.ExtendedToDouble ? s->ops.ExtendedToDouble(s, out, extended) : ErrMess_NoFP;
}
int Dbg_ReadFPRegisters(ProcessorState *s, void *out) {
    return s->ops.ReadFPRegisters ? s->ops.ReadFPRegisters(s, out) : ErrMess_NoFP;
}
int Dbg_FPRegisterNames(ProcessorState *s, const RegisterDesc **table, int *count, const char *view) {
    return s->ops.FPRegisterNames ? s->ops.FPRegisterNames(s, table, count, view) : ErrMess_NoFP;
}
int Dbg_ReadModeRegisters(ProcessorState *s, uint32_t *out, uint32_t mode, uint32_t reference_mode) {
    // A required entry, called without a null test: the table must have passed
    // Dbg_CheckRequiredOps before this is used. The same holds for the other dispatchers that call
    // directly.
    return s->ops.ReadModeRegisters(s, out, mode, reference_mode);
}
int Dbg_WriteRegister(ProcessorState *s, int index, const uint32_t *value, uint32_t mode) {
    return s->ops.WriteRegister(s, index, value, mode);
}
int Dbg_RegisterNames(ProcessorState *s, const RegisterDesc **table, int *count, const char *view, uint32_t mode,
                      uint32_t reference_mode) {
    return s->ops.RegisterNames(s, table, count, view, mode, reference_mode);
}
int Dbg_ModeTable(ProcessorState *s, const ModeTableRow **table, int *count) {
    return s->ops.ModeTable(s, table, count);
}
int32_t Dbg_RegisterIndex(ProcessorState *s, const char *name) { return s->ops.RegisterIndex(s, name); }
uint32_t Dbg_CurrentMode(ProcessorState *s) { return s->ops.CurrentMode(s); }
int Dbg_InstructionWidth(ProcessorState *s) { return s->ops.InstructionWidth(s); }
int Dbg_DescribeCoprocessor(ProcessorState *s, int cp, const void *description) {
    // Coprocessor entries are optional too, but a null one answers its own code, so callers can
    // tell it from missing floating point.
    return s->ops.DescribeCoprocessor ? s->ops.DescribeCoprocessor(s, cp, description) : ErrMess_CoProUnknown;
}
int Dbg_ReadCoprocessor(ProcessorState *s, uint32_t *out, int cp) {
    return s->ops.ReadCoprocessor ? s->ops.ReadCoprocessor(s, out, cp) : ErrMess_CoProUnknown;
}
int Dbg_WriteCoprocessorRegister(ProcessorState *s, int index, const uint32_t *value, int cp) {
    return s->ops.WriteCoprocessorRegister ? s->ops.WriteCoprocessorRegister(s, index, value, cp)
                                           : ErrMess_CoProUnknown;
}
int Dbg_CoprocessorDescription(ProcessorState *s, const RegisterDesc **table, int *count, const char *view, int cp) {
    return s->ops.CoprocessorDescription ? s->ops.CoprocessorDescription(s, table, count, view, cp)
                                         : ErrMess_CoProUnknown;
}
int Dbg_SetCoprocessorFormat(ProcessorState *s, int cp, int index, const void *fields) {
    return s->ops.SetCoprocessorFormat ? s->ops.SetCoprocessorFormat(s, cp, index, fields) : ErrMess_CoProUnknown;
}

// 8-byte values.

void Dbg_CopyValue8(const uint32_t *source, uint32_t *destination) {
    // The words are copied one after the other, so destination must not start one word after
    // source: the first store would overwrite the word read next.
    destination[0] = source[0];
    destination[1] = source[1];
}
// Same copy with the parameters the other way round, destination first; mixing up the two helpers
// compiles as long as neither pointer is const.
void Dbg_AssignValue8(uint32_t *destination, const uint32_t *source) { Dbg_CopyValue8(source, destination); }

void Dbg_Value8FromSoft(uint32_t *pair, const uint32_t soft[2]) {
    // soft[0] is the high word. 1.0 is {0x3FF00000, 0} there and becomes {0, 0x3FF00000} in the
    // pair on a little-endian host.
    const uint64_t bits = uint64_t(soft[0]) << 32 | soft[1];
    // Copying the bytes lets the host's own order decide which word comes first and asks for no
    // 8-byte alignment of pair.
    std::memcpy(pair, &bits, 8);
}
void Dbg_Value8ToSoft(uint32_t soft[2], const uint32_t *pair) {
    uint64_t bits;
    // The whole value is read before soft is written, so both may be the same storage.
    std::memcpy(&bits, pair, 8);
    soft[0] = uint32_t(bits >> 32);
    soft[1] = uint32_t(bits);
}

void Dbg_SingleToDouble(const uint32_t *single, uint32_t *out) {
    zel::softfp_double d{};
    // The conversion works on a local in high-word-first form; only the next step puts the words
    // into host order, so the result must not be written to out directly.
    zel::softfp_stod(single, &d);
    Dbg_Value8FromSoft(out, d.word);
}
void Dbg_DoubleToSingle(uint32_t *out, const uint32_t *value) {
    zel::softfp_double d{};
    // The value is reordered into a local first, since the software routine expects the high word
    // in front. The result is a single word.
    Dbg_Value8ToSoft(d.word, value);
    zel::softfp_dtos(&d, out);
}
