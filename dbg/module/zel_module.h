// The Zel processor module: its private record and the helpers its
// register, stepping, frame and call parts share.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbg/run/regfmt.h"
#include "dbg/target/toolbox.h"

// QEV register masks: bits 0-14 r0-r14, 15 the 26-bit r15, 16 pc, 17 status, 18 spsr.
enum : uint32_t {
    ZelMask_Regs = 0x7FFF,
    ZelMask_R15 = 0x8000,
    ZelMask_PC = 0x10000,
    ZelMask_Status = 0x20000,
    ZelMask_Spsr = 0x40000,
};

enum : uint32_t {
    ZelStatus_Quill = 0x20,
    ZelStatus_Mode32 = 0x10,
    ZelStatus_ModeMask = 0x1F,
};

// A coprocessor's registers as kept: rows, and per register its size in
// bits 29-0, readable bit 30, writable bit 31.
struct ZelCoprocessorView {
    int highest = -1;
    std::vector<RegisterDesc> rows;
    std::vector<uint32_t> info;
    std::vector<std::string> names;
    std::vector<RegFieldDesc *> layouts;  // copied formats, null when none
    ~ZelCoprocessorView();
};

// The call-step record of a step over calls.
struct ZelStepRecord {
    int active = 0;
    int follow_calls = 0;
    uint32_t return_address = 0;
};

// A debugger-made target call that has not returned yet.
struct ZelCallContext {
    ZelCallContext *next = nullptr;
    uint32_t r0_3[4] = {};
    uint32_t r12 = 0, r14 = 0, r11 = 0;
    uint32_t restore_sp = 0;
    uint32_t pc = 0, status = 0;
    int program_state = 0;
    uint32_t fp[4][4] = {};  // fp[0][0] is 5 when there is no floating-point unit
    uint32_t fpsr = 0, fpcr = 0;
    int result_kind = 0;
    uint32_t kept_sp = 0;
};

// The module record of a Zel processor.
struct ZelModule : ProcessorModuleData {
    uint32_t r[15] = {};  // r0-r14 of the current mode
    uint32_t status = 0;
    uint32_t pc = 0;
    uint32_t fp[8][4] = {};  // register format: type, then three value words
    uint32_t fpsr = 0, fpcr = 0;
    int regs_valid = 0, status_valid = 0;
    int fp_read = 0, fp_changed = 0;
    // Where the frames between the current one and unwind_frame saved r0-r14 and f0-f7.
    uint32_t saved[15] = {};
    uint32_t fp_saved[8] = {};
    uint32_t unwind_frame = 0;
    std::unique_ptr<ZelCoprocessorView> copro[16];
    int fp_group = 0;
    ZelCallContext *calls = nullptr;  // newest first
    ZelStepRecord step_record;
    uint32_t step_address = 0;
    int must_step = 0;  // the last PrepareStep found the processor had to step
    ~ZelModule() override;
};

inline ZelModule &Zel_Record(ProcessorState *s) { return *static_cast<ZelModule *>(s->module_data.get()); }

// Names a processor "<prefix>_<n>", numbered by those of its kind on the agent's list.
void Zel_NameProcessor(ProcessorState *s, const char *prefix, uint32_t kind);

// Modes: compared on m | 16; Abort, Undef and System short numbers go to
// the target in their 32-bit form.
bool Zel_ValidMode(uint32_t mode);
uint32_t Zel_TargetMode(uint32_t mode);
bool Zel_SameMode(uint32_t a, uint32_t b);
bool Zel_IsUserOrSystem(uint32_t mode);
bool Zel_IsFIQ(uint32_t mode);

void Zel_RefreshStatus(ProcessorState *s);
int Zel_SavedStatusQuill(ProcessorState *s);
int Zel_WriteBackRegisters(ProcessorState *s, uint32_t mask);
bool Zel_ConditionPassed(ProcessorState *s, uint32_t instruction);
uint32_t Zel_ShiftedOperand(ProcessorState *s, uint32_t instruction, int carry);
int Zel_FollowsCallLink(ProcessorState *s, uint32_t address, uint32_t instruction, bool *out);
bool Zel_HasQuill(ProcessorState *s);
// A breakpoint point reached at pc: true when the run stops there. A
// procedure-exit point counts only when instruction_runs passes the word at
// pc; frame_done is set when the frame was rebuilt to test a condition.
bool Zel_BreakPointStops(ProcessorState *s, PointRecord *p, uint32_t pc,
                         bool (*instruction_runs)(ProcessorState *, uint32_t instruction), bool *frame_done);
// A stop other than at a breakpoint: whether the run stops there, counts
// a step, or was interrupted.
void Zel_OtherStop(ProcessorState *s, int state, bool *stop, bool *counting, bool *interrupted);
// After a stop that does not stop the run yet: the software watchpoints,
// or a hardware watchpoint's stop; may set the stop and its state. 0 or the
// error of the watchpoint check.
int Zel_CheckWatchStop(ProcessorState *s, int *state, bool *stop);
bool Zel_TargetSteps(ProcessorState *s);
// Reads the banked registers of the new mode into the cache.
int Zel_SwitchBank(ProcessorState *s, uint32_t from_mode, uint32_t to_mode);
// The planted return address of target calls in the current mode.
uint32_t Zel_PlantedReturn(ProcessorState *s);

// Next pc (the step engine): 0 with a step point planted, 4222 when the
// target steps, 4223 when the instruction was carried out, or an error.
struct ZelNextPC {
    uint32_t next = 0;
    int quill = 0;
    int target_steps = 0;
};
// The computation alone, without planting anything.
int Zel_ComputeNextPC(ProcessorState *s, int over_calls, int run_on, ZelStepRecord *record, ZelNextPC *out);
int Zel_NextPC(ProcessorState *s, int over_calls, int run_on, ZelStepRecord *record);
int Zel_PrepareStep(ProcessorState *s);

// Group installers.
void Zel_InstallCore(ProcessorState *s);
int Zel_InstallRegisterGroup(ProcessorState *s, bool basic);
int Zel_InstallFPGroup(ProcessorState *s, bool basic);
int Zel_InstallCoprocessorGroup(ProcessorState *s);
void Zel_InstallFrameGroup(ProcessorState *s);
void Zel_InstallExecutionGroup(ProcessorState *s);

// The temporary return point of a step out at address, of the point type;
// nothing when a point is there already, 4131 when the target has no room.
int Zel_PlantReturnPoint(ProcessorState *s, uint32_t address, uint32_t type, void **out_point);

// Image-load listener: the start pc and mode of the new image.
void Zel_OnImageLoad(ProcessorState *s, void *argument, ImageRecord *image);

// Register layouts shared with the debugger variables.
extern const RegFieldDesc Zel_StatusLayout[];
extern const RegFieldDesc Zel_FpsrLayout[];
extern const char *const Zel_ModeNames[32];

int Zel_DoubleToExtended(ProcessorState *s, void *out_extended, const void *value_double);
int Zel_ExtendedToDouble(ProcessorState *s, void *out_double, const void *extended);

// A kept coprocessor description from a target's one; entries beyond the
// available ones are not read. 4101 when memory runs out.
int Zel_BuildCoprocessorView(const QEVCoProDesc *description, uint32_t available,
                             std::unique_ptr<ZelCoprocessorView> &out);
// The coprocessor word formatter; its argument is the size in bytes.
int Zel_CoprocessorWordFormatter(ProcessorState *s, int direction, char *text, uint32_t *value, uintptr_t size);
