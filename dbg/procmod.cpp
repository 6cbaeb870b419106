// The module-type table, the required-operation check, and the first
// processor modules: registers read raw and written back on flush, the
// live frame only. Fuller Zel and Ossia modules replace these whole.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "dbg/toolbox.h"
#include "runtime/strutil.h"

const ModuleTypeRow ModuleTypeTable[] = {
    {"ZEL", Dbg_ZelModuleInit},
    {"Ossia", Dbg_OssiaModuleInit},
    {"", nullptr},
};

ProcessorInit Dbg_FindModuleHandler(const char *type) {
    if (!type) return nullptr;
    for (const ModuleTypeRow *row = ModuleTypeTable; row->type[0]; ++row)
        if (zel::text_compare_nocase(row->type, type) == 0) return row->init;
    return nullptr;
}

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
    static_assert(std::size(present) == ProcessorOps_RequiredCount);
    for (bool p : present)
        if (!p) return ErrMess_DeviceNotFound;
    return 0;
}

namespace {

// QEV register masks: bits 0-14 r0-r14, 16 pc, 17 cpsr, 18 spsr.
constexpr uint32_t mask_regs_status = 0x27FFF;
constexpr uint32_t mask_pc = 0x10000;
constexpr uint32_t mask_mode_regs = 0x77FFF;  // r0-r14, pc, cpsr, spsr in mode-register order

// Words 0-14 r0-r14, 15 status, 16 pc.
struct BasicRegisters : ProcessorModuleData {
    uint32_t word[17] = {};
    bool valid = false;
};

BasicRegisters &regs(ProcessorState *s) { return *static_cast<BasicRegisters *>(s->module_data.get()); }

void read_raw(ProcessorState *s) {
    BasicRegisters &r = regs(s);
    Dbg_QEVCPUReadRaw(s, QEVMode_Current, mask_regs_status, r.word);
    Dbg_QEVCPUReadRaw(s, QEVMode_Current, mask_pc, &r.word[16]);
    r.valid = true;
}

uint32_t mask_of_index(int index) {
    if (index >= 0 && index < 15) return 1u << index;
    if (index == 15) return 0x10000;
    if (index == 16) return 0x20000;
    if (index == 17) return 0x40000;
    return 0;
}

const ModeTableRow zel_modes[] = {
    {"USR26", 0x00}, {"FIQ26", 0x01}, {"IRQ26", 0x02}, {"SVC26", 0x03}, {"USR32", 0x10}, {"FIQ32", 0x11},
    {"IRQ32", 0x12}, {"SVC32", 0x13}, {"ABT32", 0x17}, {"UND32", 0x1B}, {"SYS32", 0x1F},
};

int not_implemented() { return ErrMess_NotImplemented; }

void install(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.Disassemble = [](ProcessorState *, uint32_t, int, const void *, int *, char *, void *, void *) {
        return not_implemented();
    };
    o.CurrentPC = [](ProcessorState *s) { return regs(s).word[16]; };
    o.StackPointer = [](ProcessorState *s) { return regs(s).word[13]; };
    o.SetStackPointer = [](ProcessorState *s, uint32_t v) { regs(s).word[13] = v; };
    o.IsLiveStackAddress = [](ProcessorState *s, uint32_t a) { return a >= regs(s).word[13] ? 1 : 0; };
    o.RegisterBaseType = [](int n) -> BaseType { return n >= 16 && n <= 23 ? 12 : 8; };
    o.InstructionWidth = [](ProcessorState *s) {
        if (!regs(s).valid) s->ops.RefreshRegisters(s, 0);
        return regs(s).word[15] & 0x20 ? 16 : 32;
    };
    o.RefreshRegisters = [](ProcessorState *s, int all) {
        BasicRegisters &r = regs(s);
        if (!all && r.valid) return 0;
        Dbg_QEVCPURead(s, QEVMode_Current, mask_regs_status, r.word);
        Dbg_QEVCPURead(s, QEVMode_Current, mask_pc, &r.word[16]);
        r.valid = true;
        return 0;
    };
    o.FlushRegisters = [](ProcessorState *s) {
        BasicRegisters &r = regs(s);
        if (!r.valid) return 0;
        Dbg_QEVCPUWrite(s, QEVMode_Current, mask_regs_status, r.word);
        Dbg_QEVCPUWrite(s, QEVMode_Current, mask_pc, &r.word[16]);
        return 0;
    };
    o.InvalidateRegisters = [](ProcessorState *s) {
        regs(s).valid = false;
        return 0;
    };
    o.ReadModeRegisters = [](ProcessorState *s, uint32_t *out, uint32_t mode, uint32_t) {
        return Dbg_QEVCPURead(s, mode, mask_mode_regs, out);
    };
    o.WriteRegister = [](ProcessorState *s, int index, const uint32_t *value, uint32_t mode) {
        uint32_t mask = mask_of_index(index);
        if (!mask) return int(ErrMess_BadReg);
        int answer = Dbg_QEVCPUWrite(s, mode, mask, value);
        // The cache holds the current mode's registers; reread them next time.
        if (answer == 0) regs(s).valid = false;
        return answer;
    };
    o.WriteCurrentRegister = [](ProcessorState *s, int index, const uint32_t *value) {
        return s->ops.WriteRegister(s, index, value, QEVMode_Current);
    };
    o.RegisterIndex = [](ProcessorState *, const char *name) -> int32_t {
        for (const auto &m : zel_modes)
            if (name && zel::text_compare_nocase(m.name, name) == 0) return int32_t(m.number);
        return -1;
    };
    o.CurrentMode = [](ProcessorState *s) {
        if (!regs(s).valid) s->ops.RefreshRegisters(s, 0);
        return regs(s).word[15] & 0x1F;
    };
    o.RegisterNames = [](ProcessorState *, const RegisterDesc **, int *, const char *, uint32_t, uint32_t) {
        return not_implemented();
    };
    o.ModeTable = [](ProcessorState *, const ModeTableRow **out, int *count) {
        *out = zel_modes;
        *count = int(std::size(zel_modes));
        return 0;
    };
    o.result_register = 0;

    // The live frame only: no unwinding yet.
    o.ClearFrameWords = [](ProcessorState *, FrameRecord *f) { f->words[0] = f->words[1] = 0; };
    o.CopyFrame = [](ProcessorState *, FrameRecord *to, const FrameRecord *from) { *to = *from; };
    o.SameFrame = [](ProcessorState *, const FrameRecord *a, const FrameRecord *b) {
        return a->words[0] == b->words[0] && a->words[1] == b->words[1] ? 1 : 0;
    };
    o.FrameOffsetAddress = [](ProcessorState *, const FrameRecord *f, int32_t offset) {
        return f->words[0] + uint32_t(offset);
    };
    o.BeginUnwind = [](ProcessorState *, FrameRecord *) {};
    o.UnwindToFrame = [](ProcessorState *, FrameRecord *) {};
    o.CallerFrame = [](ProcessorState *, const FrameRecord *, FrameRecord *) { return int(ErrMess_AtStackBase); };
    o.FrameRegisterValue = [](ProcessorState *s, int n, uint32_t base, BaseType, const uint32_t *value8) {
        if (base != 0 || n < 0 || n > 15) return not_implemented();
        return s->ops.WriteCurrentRegister(s, n == 15 ? 15 : n, value8);
    };
    o.FrameRegisterWord = [](ProcessorState *s, uint32_t *out, int n, uint32_t) {
        s->ops.RefreshRegisters(s, 0);
        *out = n >= 0 && n < 15 ? regs(s).word[n] : n == 15 ? regs(s).word[16] : 0;
    };
    o.FrameRegisterSlot = [](ProcessorState *, void *out, int, uint32_t) { std::memset(out, 0, 16); };
    o.ReadFrameRegister = [](ProcessorState *s, uint32_t *out, int n, uint32_t base) {
        if (n < 0 || n > 15) return int(ErrMess_NoFP);
        s->ops.FrameRegisterWord(s, out, n, base);
        out[1] = 0;
        return 0;
    };
    o.SavedRegisterSlot = [](ProcessorState *, const FrameRecord *, int, uint32_t *) { return 0; };
    o.SetReturnPoint = [](ProcessorState *, const FrameRecord *, void **) { return not_implemented(); };
    o.AbandonCalls = [](ProcessorState *) { return 0; };  // it makes no calls
}

// Numbered by the processors of the same kind already on the agent's list.
void name_processor(ProcessorState *s, const char *prefix, uint32_t kind) {
    unsigned n = 1;
    if (s->agent)
        for (ProcessorState *p = s->agent->processors; p; p = p->next)
            if (p != s && p->kind_tag == kind) ++n;
    std::snprintf(s->name, sizeof s->name, "%s_%u", prefix, n);
}

int open_module(ProcessorState *s, const char *prefix, uint32_t kind) {
    auto *data = new (std::nothrow) BasicRegisters;
    if (!data) return ErrMess_OutOfStore;
    s->module_data.reset(data);
    read_raw(s);
    name_processor(s, prefix, kind);
    s->kind_tag = kind;
    s->module_capabilities = 0;
    install(s);
    return 0;
}

}  // namespace

int Dbg_ZelModuleInit(ProcessorState *state) { return open_module(state, "ZEL", Dbg_KindZel); }

int Dbg_ZelBasicModuleInit(ProcessorState *state) {
    state->capabilities &= ~DbgCap_CoPro;
    return open_module(state, "ZEL", Dbg_KindZel);
}

int Dbg_OssiaModuleInit(ProcessorState *state) { return open_module(state, "osa", Dbg_KindOssia); }
