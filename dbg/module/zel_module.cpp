// The Zel processor module: its initialisers, the core operations and the
// instruction helpers the stepping, frame and call parts share.
#include "dbg/module/zel_module.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dbg/module/disasm.h"
#include "dbg/module/modules.h"
#include "dbg/run/memory.h"

// Creates the processor's module record, fills its register cache from the target and puts the
// core operations into the processor's table. Both init entry points go through zel_open, which
// must attach the record before the group installers run, because the helpers reach their state
// through it. Operand evaluation, condition tests and bank switching then work on that shared
// cache of r0-r14, pc and status. Some helpers refresh a stale status themselves, while others
// take the cache as it stands and rely on the caller to have refreshed it.
ZelCoprocessorView::~ZelCoprocessorView() {
    for (RegFieldDesc *layout : layouts) RegFmt_ReleaseList(nullptr, layout);
}

ZelModule::~ZelModule() {
    // Unlinks the head before deleting it, so the next pointer is never read from freed memory; an
    // empty list ends the loop at once.
    while (ZelCallContext *c = calls) {
        calls = c->next;
        delete c;
    }
}

void Zel_NameProcessor(ProcessorState *s, const char *prefix, uint32_t kind) {
    unsigned n = 1;
    // Without an agent there is no list to count, so the number stays 1; with two others of this
    // kind on the list it becomes 3.
    if (s->agent)
        for (ProcessorState *p = s->agent->processors; p; p = p->next)
            if (p != s && p->kind_tag == kind) ++n;
    std::snprintf(s->name, sizeof s->name, "%s_%u", prefix, n);
}

bool Zel_ValidMode(uint32_t mode) {
    // Setting bit 4 folds the short mode numbers onto the long ones: 7 becomes 23 and passes, 4
    // becomes 20 and fails. Values of 32 and above keep their high bits and match no case.
    switch (mode | 16) {
    case 16:
    case 17:
    case 18:
    case 19:
    case 23:
    case 27:
    case 31: return mode < 32;
    default: return false;
    }
}

uint32_t Zel_TargetMode(uint32_t mode) { return mode == 7 || mode == 11 || mode == 15 ? mode | 16 : mode; }
bool Zel_SameMode(uint32_t a, uint32_t b) { return (a | 16) == (b | 16); }
bool Zel_IsUserOrSystem(uint32_t mode) { return (mode | 16) == 16 || (mode | 16) == 31; }
bool Zel_IsFIQ(uint32_t mode) { return (mode | 16) == 17; }

bool Zel_HasQuill(ProcessorState *s) { return (s->target_flags & QEVTarget_Flag8000) != 0; }
bool Zel_TargetSteps(ProcessorState *s) { return (s->step_caps & 0x4) != 0; }

void Zel_RefreshStatus(ProcessorState *s) {
    ZelModule &m = Zel_Record(s);
    if (m.status_valid) return;
    // A failed read leaves status_valid clear, so the next call tries again; the caller gets no
    // error and goes on with the old cached status.
    if (Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_Status, &m.status) == 0) m.status_valid = 1;
}

int Zel_SavedStatusQuill(ProcessorState *s) {
    uint32_t spsr = 0;
    Dbg_QEVCPURead(s, QEVMode_Current, ZelMask_Spsr, &spsr);
    return (spsr & ZelStatus_Quill) ? 1 : 0;
}

int Zel_WriteBackRegisters(ProcessorState *s, uint32_t mask) {
    ZelModule &m = Zel_Record(s);
    uint32_t values[15];
    int n = 0;
    for (int i = 0; i < 15; ++i)
        if (mask & (1u << i)) values[n++] = m.r[i];
    if (int r = Dbg_QEVCPUWrite(s, QEVMode_Current, mask & ZelMask_Regs, values)) return r;
    // Success returns this code rather than a plain 0, so callers must tell it apart from the
    // write's own errors.
    return ErrMess_RegistersWritten;
}

bool Zel_ConditionPassed(ProcessorState *s, uint32_t instruction) {
    Zel_RefreshStatus(s);
    const uint32_t st = Zel_Record(s).status;
    const bool n = st >> 31 & 1, z = st >> 30 & 1, c = st >> 29 & 1, v = st >> 28 & 1;
    // The top four bits select the test on the flags in status bits 31-28; 14 always passes and 15
    // never does.
    switch (instruction >> 28) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;
    }
}

namespace {

// A register as an operand: the pc reads ahead; in a 26-bit mode it carries the status.
uint32_t operand_register(ProcessorState *s, uint32_t n, uint32_t pc_ahead) {
    // Uses the cached pc and status without refreshing them, so the caller must have made them
    // valid.
    ZelModule &m = Zel_Record(s);
    if (n != 15) return m.r[n];
    uint32_t v = m.pc + pc_ahead;
    if (!(m.status & ZelStatus_Mode32))
        v = (v & 0x03FFFFFC) | (m.status & 0xFFFFFF00) | (m.status & 0x3F) | ((m.status & 0xC0) << 20);
    return v;
}

}  // namespace

uint32_t Zel_ShiftedOperand(ProcessorState *s, uint32_t w, int carry) {
    const bool by_register = (w & 0x10) != 0;
    // The pc reads 12 ahead when a register gives the shift amount, and 8 ahead when the
    // instruction holds it.
    const uint32_t rm = operand_register(s, w & 15, by_register ? 12 : 8);
    const uint32_t type = (w >> 5) & 3;
    uint32_t amount;
    if (by_register) {
        uint32_t rs = (w >> 8) & 15;
        amount = (rs == 15 ? Zel_Record(s).pc + 8 : Zel_Record(s).r[rs]) & 0xFF;
        if (amount == 0) return rm;
        switch (type) {
        // Amounts run up to 255 here, and C++ leaves shifts of 32 or more undefined, so they are
        // answered separately.
        case 0: return amount >= 32 ? 0 : rm << amount;
        case 1: return amount >= 32 ? 0 : rm >> amount;
        case 2: return amount >= 32 ? uint32_t(int32_t(rm) >> 31) : uint32_t(int32_t(rm) >> amount);
        // Rotation repeats every 32 bits: 36 acts as 4, while 32 reduces to 0 and returns rm,
        // avoiding an undefined shift by 32.
        default: amount &= 31; return amount ? (rm >> amount) | (rm << (32 - amount)) : rm;
        }
    }
    amount = (w >> 7) & 31;
    switch (type) {
    case 0: return rm << amount;
    // An encoded amount of 0 means a shift by 32 here and in the next case, leaving zero or copies
    // of the sign bit.
    case 1: return amount ? rm >> amount : 0;
    case 2: return amount ? uint32_t(int32_t(rm) >> amount) : uint32_t(int32_t(rm) >> 31);
    default:
        // A rotate encoded with 0 moves right one bit through the carry: rm 3 with carry 1 gives
        // 0x80000001.
        if (amount == 0) return (uint32_t(carry & 1) << 31) | (rm >> 1);
        return (rm >> amount) | (rm << (32 - amount));
    }
}

int Zel_FollowsCallLink(ProcessorState *s, uint32_t address, uint32_t instruction, bool *out) {
    uint32_t before = 0;
    *out = false;
    if (int r = Dbg_ReadWord(s, &before, address - 4)) return r;
    *out = before == ((instruction & 0xF0000000) | 0x01A0E00F);
    return 0;
}

int Zel_SwitchBank(ProcessorState *s, uint32_t from, uint32_t to) {
    ZelModule &m = Zel_Record(s);
    if (Zel_SameMode(from, to)) return 0;
    // User and system modes share their registers, so the cache already holds the right values.
    if (Zel_IsUserOrSystem(from) && Zel_IsUserOrSystem(to)) return 0;
    // Moving into or out of FIQ changes r8-r14; other switches change just r13 and r14. The old
    // bank's cached values are overwritten, so changes to them must be written back first.
    if (Zel_IsFIQ(from) || Zel_IsFIQ(to)) return Dbg_QEVCPURead(s, Zel_TargetMode(to), 0x7F00, &m.r[8]);
    return Dbg_QEVCPURead(s, Zel_TargetMode(to), 0x6000, &m.r[13]);
}

uint32_t Zel_PlantedReturn(ProcessorState *s) {
    Zel_RefreshStatus(s);
    return (Zel_Record(s).status & ZelStatus_Mode32) ? 0xFFFFFFF0u : 0x03FFFFF0u;
}

namespace {

int zel_disassemble(ProcessorState *s, uint32_t address, int size, const void *bytes, int *out_size, char *position,
                    void *callback, void *argument) {
    auto cb = reinterpret_cast<DisasmSymbolCallback>(callback);
    if (size == 2) {
        const auto *h = static_cast<const uint8_t *>(bytes);
        // Two halfwords are passed even for size 2, so bytes must hold four readable bytes; the
        // size reported is the one the disassembler returns.
        int n = Disasm_Quill(Dbg_LoadTargetHalf(s, h), Dbg_LoadTargetHalf(s, h + 2), address, position, argument, cb);
        if (out_size) *out_size = n;
        return 0;
    }
    Disasm_Zel(Dbg_LoadTargetWord(s, bytes), address, position, argument, cb,
               (Zel_Record(s).status & ZelStatus_Mode32) ? 1 : 0);
    if (out_size) *out_size = 4;
    return 0;
}

int zel_open(ProcessorState *s, bool basic) {
    auto *m = new (std::nothrow) ZelModule;
    if (!m) return ErrMess_OutOfStore;
    // From here the processor holds the record, so the error returns below need not delete it.
    s->module_data.reset(m);
    uint32_t words[16] = {};
    // Not checked: the cache holds whatever the target left.
    Dbg_QEVCPUReadRaw(s, QEVMode_Current, ZelMask_Regs | ZelMask_Status, words);
    Dbg_QEVCPUReadRaw(s, QEVMode_Current, ZelMask_PC, &m->pc);
    std::memcpy(m->r, words, sizeof m->r);
    // Status follows the fifteen registers in the packed result, hence index 15; the pc is read
    // separately.
    m->status = words[15];
    m->regs_valid = m->status_valid = 1;
    Zel_NameProcessor(s, "ZEL", Dbg_KindZel);
    s->kind_tag = Dbg_KindZel;
    s->module_capabilities = 0;
    // Must come before the capability test below, which then skips the coprocessor group for a
    // basic module.
    if (basic) s->capabilities &= ~DbgCap_CoPro;
    Zel_InstallCore(s);
    if (int r = Zel_InstallRegisterGroup(s, basic)) return r;
    if (int r = Zel_InstallFPGroup(s, basic)) return r;
    if (s->capabilities & DbgCap_CoPro)
        if (int r = Zel_InstallCoprocessorGroup(s)) return r;
    Zel_InstallFrameGroup(s);
    Zel_InstallExecutionGroup(s);
    return 0;
}

}  // namespace

void Zel_InstallCore(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.Disassemble = zel_disassemble;
    o.CurrentPC = [](ProcessorState *s) { return Zel_Record(s).pc; };
    o.StackPointer = [](ProcessorState *s) { return Zel_Record(s).r[13]; };
    // Changes the cache alone; the target sees the new value once r13 is written back.
    o.SetStackPointer = [](ProcessorState *s, uint32_t v) { Zel_Record(s).r[13] = v; };
    // The stack grows downwards: with r13 at 0x8000, address 0x8000 is live and 0x7FFC is not.
    o.IsLiveStackAddress = [](ProcessorState *s, uint32_t a) { return a >= Zel_Record(s).r[13] ? 1 : 0; };
    o.RegisterBaseType = [](int n) -> BaseType { return n >= 16 && n <= 23 ? 12 : 8; };
    o.InstructionWidth = [](ProcessorState *s) {
        // RefreshRegisters is looked up when the call is made, so it must have been installed by
        // then; this function does not set it.
        if (!Zel_Record(s).status_valid) s->ops.RefreshRegisters(s, 0);
        return (Zel_Record(s).status & ZelStatus_Quill) ? 16 : 32;
    };
}

int Dbg_ZelModuleInit(ProcessorState *state) { return zel_open(state, false); }
int Dbg_ZelBasicModuleInit(ProcessorState *state) { return zel_open(state, true); }
