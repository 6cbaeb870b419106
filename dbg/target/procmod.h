// The contract between the toolbox and a processor module: the module
// words of a ProcessorState, the ProcessorOps table in its order, the
// dispatchers of its optional entries and the 8-byte value helpers. The
// modules themselves and their type table sit in dbg/module (modules.h).
#pragma once
#include <cstdint>
#include <memory>

#include "dbg/target/qev.h"

struct ProcessorState;
struct FrameRecord;
struct RegisterDesc;
struct RegisterRef;
struct ImageRecord;
typedef int BaseType;

// A module's private record; modules derive from it.
struct ProcessorModuleData {
    virtual ~ProcessorModuleData() = default;
};

// One row of a processor's mode table.
struct ModeTableRow {
    const char *name;
    uint32_t number;
};

constexpr uint32_t Dbg_KindZel = 0x5A454C;
constexpr uint32_t Dbg_KindOssia = 0x4F7361;

// Bits of the module's capabilities word.
enum : uint32_t {
    ModuleCap_Registers = 0x1,
    ModuleCap_FloatingPoint = 0x2,
    ModuleCap_Execution = 0x4,
};

// Operations of a processor; each but RegisterBaseType and SameFPValue
// takes the ProcessorState first. "req." entries must be set by every
// initialiser (Dbg_OpenProcessor checks them).
struct ProcessorOps {
    int (*Disassemble)(ProcessorState *, uint32_t address, int size, const void *bytes, int *out_size, char *position,
                       void *symbol_callback, void *callback_arg);                                      // req.
    uint32_t (*CurrentPC)(ProcessorState *);                                                            // req.
    uint32_t (*StackPointer)(ProcessorState *);                                                         // req.
    void (*SetStackPointer)(ProcessorState *, uint32_t value);                                          // req.
    int (*IsLiveStackAddress)(ProcessorState *, uint32_t address);                                      // req.
    BaseType (*RegisterBaseType)(int register_number);                                                  // req.
    int (*InstructionWidth)(ProcessorState *);                                                          // req.
    int (*RefreshRegisters)(ProcessorState *, int all);                                                 // req.
    int (*FlushRegisters)(ProcessorState *);                                                            // req.
    int (*InvalidateRegisters)(ProcessorState *);                                                       // req.
    int (*ReadModeRegisters)(ProcessorState *, uint32_t *out, uint32_t mode, uint32_t reference_mode);  // req.
    int (*WriteRegister)(ProcessorState *, int index, const uint32_t *value, uint32_t mode);            // req.
    int (*WriteCurrentRegister)(ProcessorState *, int index, const uint32_t *value);                    // req.
    int32_t (*RegisterIndex)(ProcessorState *, const char *name);                                       // req.
    uint32_t (*CurrentMode)(ProcessorState *);                                                          // req.
    int (*RegisterNames)(ProcessorState *, const RegisterDesc **out_table, int *out_count, const char *view,
                         uint32_t mode, uint32_t reference_mode);                        // req.
    int (*ModeTable)(ProcessorState *, const ModeTableRow **out_table, int *out_count);  // req.
    int (*CheckRegisterReference)(ProcessorState *, RegisterRef *target_ref, const RegisterRef *source_ref);
    int (*DefineRegisterVariables)(ProcessorState *);
    uint32_t result_register;
    int (*RefreshFPRegisters)(ProcessorState *, int force);
    int (*FlushFPRegisters)(ProcessorState *);
    int (*InvalidateFPRegisters)(ProcessorState *);
    int (*ReadFPRegisters)(ProcessorState *, void *out_block);
    int (*WriteFPRegister)(ProcessorState *, int number, const void *value);
    int (*FPRegisterNames)(ProcessorState *, const RegisterDesc **out_table, int *out_count, const char *view);
    int (*DoubleToExtended)(ProcessorState *, void *out_extended, const void *value_double);
    int (*ExtendedToDouble)(ProcessorState *, void *out_double, const void *extended);
    int (*SameFPValue)(const void *a, const void *b);
    int (*DefineFPVariables)(ProcessorState *);
    uint32_t fp_result_register;
    int (*FetchCoprocessorDescriptions)(ProcessorState *);
    int (*DescribeCoprocessor)(ProcessorState *, int coprocessor, const void *description);
    int (*SetCoprocessorDescription)(ProcessorState *, int coprocessor, const void *description);
    int (*SetCoprocessorFormat)(ProcessorState *, int coprocessor, int index, const void *fields);
    int (*ReadCoprocessor)(ProcessorState *, uint32_t *out_values, int coprocessor);
    int (*WriteCoprocessorRegister)(ProcessorState *, int index, const uint32_t *value, int coprocessor);
    int (*CoprocessorDescription)(ProcessorState *, const RegisterDesc **out_table, int *out_count, const char *view,
                                  int coprocessor);
    void (*ClearFrameWords)(ProcessorState *, FrameRecord *);                               // req.
    void (*CopyFrame)(ProcessorState *, FrameRecord *to, const FrameRecord *from);          // req.
    int (*SameFrame)(ProcessorState *, const FrameRecord *, const FrameRecord *);           // req.
    uint32_t (*FrameOffsetAddress)(ProcessorState *, const FrameRecord *, int32_t offset);  // req.
    void (*BeginUnwind)(ProcessorState *, FrameRecord *);                                   // req.
    void (*UnwindToFrame)(ProcessorState *, FrameRecord *);                                 // req.
    int (*AnalyseFrame)(ProcessorState *, ImageRecord *, FrameRecord *, uint32_t pc);
    int (*CallerFrame)(ProcessorState *, const FrameRecord *from, FrameRecord *to);  // req.
    int (*FrameRegisterValue)(ProcessorState *, int register_number, uint32_t frame_base, BaseType type,
                              const uint32_t *value8);                                                           // req.
    void (*FrameRegisterWord)(ProcessorState *, uint32_t *out, int register_number, uint32_t frame_base);        // req.
    void (*FrameRegisterSlot)(ProcessorState *, void *out_extended, int fp_register, uint32_t frame_base);       // req.
    int (*ReadFrameRegister)(ProcessorState *, uint32_t *out_value8, int register_number, uint32_t frame_base);  // req.
    int (*SavedRegisterSlot)(ProcessorState *, const FrameRecord *, int register_number, uint32_t *out_slot);    // req.
    int (*SetReturnPoint)(ProcessorState *, const FrameRecord *, void **out_point);                              // req.
    int (*RestoreCallContext)(ProcessorState *, void *saved);
    int (*PrepareStep)(ProcessorState *);
    int (*SetUpCall)(ProcessorState *, void *call);
    int (*CallReturned)(ProcessorState *);
    int (*StopHandler)(ProcessorState *, int qev_result, QEVHandle point);
    int (*AbandonCalls)(ProcessorState *);
    int (*ReturnFromProcedure)(ProcessorState *, FrameRecord *);
};

// 0 when every required entry is set, else 4123.
int Dbg_CheckRequiredOps(const ProcessorOps &ops);
constexpr int ProcessorOps_RequiredCount = 30;

// A processor-support initialiser fills the module area of a new state.
typedef int (*ProcessorInit)(ProcessorState *state);

// Dispatchers of the optional entries: 4139 or 4135 when the entry is null.
int Dbg_ExtendedToDouble(ProcessorState *state, void *out_double, const void *extended);
int Dbg_ReadFPRegisters(ProcessorState *state, void *out_block);
int Dbg_FPRegisterNames(ProcessorState *state, const RegisterDesc **out_table, int *out_count, const char *view);
int Dbg_ReadModeRegisters(ProcessorState *state, uint32_t *out, uint32_t mode, uint32_t reference_mode);
int Dbg_WriteRegister(ProcessorState *state, int index, const uint32_t *value, uint32_t mode);
int Dbg_RegisterNames(ProcessorState *state, const RegisterDesc **out_table, int *out_count, const char *view,
                      uint32_t mode, uint32_t reference_mode);
int Dbg_ModeTable(ProcessorState *state, const ModeTableRow **out_table, int *out_count);
int32_t Dbg_RegisterIndex(ProcessorState *state, const char *name);
uint32_t Dbg_CurrentMode(ProcessorState *state);
int Dbg_InstructionWidth(ProcessorState *state);
int Dbg_DescribeCoprocessor(ProcessorState *state, int coprocessor, const void *description);
int Dbg_ReadCoprocessor(ProcessorState *state, uint32_t *out_values, int coprocessor);
int Dbg_WriteCoprocessorRegister(ProcessorState *state, int index, const uint32_t *value, int coprocessor);
int Dbg_CoprocessorDescription(ProcessorState *state, const RegisterDesc **out_table, int *out_count, const char *view,
                               int coprocessor);
int Dbg_SetCoprocessorFormat(ProcessorState *state, int coprocessor, int index, const void *fields);

// 8-byte values: a double is two words in host order.
void Dbg_CopyValue8(const uint32_t *source, uint32_t *destination);
void Dbg_AssignValue8(uint32_t *destination, const uint32_t *source);
void Dbg_SingleToDouble(const uint32_t *single, uint32_t *out_double);
void Dbg_DoubleToSingle(uint32_t *out_single, const uint32_t *value_double);
// Between the host-order pair and the software floating point's form.
void Dbg_Value8FromSoft(uint32_t *out_pair, const uint32_t soft_words[2]);
void Dbg_Value8ToSoft(uint32_t soft_words[2], const uint32_t *pair);
