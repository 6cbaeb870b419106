// Toolbox result codes and the calls that turn any result into text. A
// Dbg_ call answers 0, a DbgError from 4097 to 4227, or a QEV result
// number below 4096 passed up from the target. Texts live in the
// message catalogue (zeldbg.err), never in the code.
#pragma once
#include <cstddef>
#include <cstdint>

struct ProcessorState;

enum DbgError : int {
    ErrMess_Interrupted = 4097,
    ErrMess_Overflow = 4098,
    ErrMess_FileNotFound = 4099,
    ErrMess_ActivationNotPresent = 4100,
    ErrMess_OutOfStore = 4101,
    ErrMess_TypeNotSimple = 4102,
    ErrMess_BufferFull = 4103,
    ErrMess_AtStackBase = 4104,
    ErrMess_AtStackTop = 4105,
    ErrMess_DbgTableFormat = 4106,
    ErrMess_NotVariable = 4107,
    ErrMess_NoSuchBreakPoint = 4108,
    ErrMess_NoSuchWatchPoint = 4109,
    ErrMess_FileLineNotFound = 4110,
    ErrMess_DbgTableVersion = 4111,
    ErrMess_NoSuchPath = 4112,
    ErrMess_ProgramStopped = 4113,   // text: the processor's program state
    ErrMess_InitialiseError = 4114,  // text: the kept start-up error
    ErrMess_CoProRegNotWritable = 4115,
    ErrMess_NotInHistory = 4116,
    ErrMess_ContextSyntax = 4117,
    ErrMess_ContextNoLine = 4118,
    ErrMess_ContextTwoLines = 4119,
    ErrMess_VarReadOnly = 4120,
    ErrMess_FileNewerThanImage = 4121,
    ErrMess_NotFound = 4122,
    ErrMess_DeviceNotFound = 4123,
    ErrMess_ExprNotFound = 4124,
    ErrMess_ExprUnexpected = 4125,
    ErrMess_DbgTable_Corrupt = 4126,
    ErrMess_BadStack = 4127,
    ErrMess_NotAvailable = 4128,
    ErrMess_IncompletePos = 4129,
    ErrMess_BadWatchPointSort = 4130,
    ErrMess_TooManyBreakPoints = 4131,
    ErrMess_TargetReadFail = 4132,
    ErrMess_TargetWriteFail = 4133,
    ErrMess_CoProInit = 4134,
    ErrMess_CoProUnknown = 4135,
    ErrMess_CoProWrite = 4136,
    ErrMess_CoProRead = 4137,
    ErrMess_BadReg = 4138,
    ErrMess_NoFP = 4139,
    ErrMess_BadFPValue = 4140,
    ErrMess_InfiniteLoop = 4141,
    ErrMess_BadPCWriteInstruction = 4142,
    ErrMess_PCUnset = 4143,
    ErrMess_BadStatusForGo = 4144,
    ErrMess_WrongByteSex = 4145,
    ErrMess_QEVError = 4146,
    ErrMess_BadKEX = 4147,
    ErrMess_FileTooBig = 4148,
    ErrMess_FileTooShort = 4149,
    ErrMess_FileReadFail = 4150,
    ErrMess_FileWriteFail = 4151,
    ErrMess_BadDbgDataItem = 4152,
    ErrMess_BadDbgTableVersion = 4153,
    ErrMess_NotImplemented = 4154,
    ErrMess_NoImage = 4155,
    ErrMess_NoSuchSymTable = 4156,
    ErrMess_Ambiguous = 4157,
    ErrMess_LineNotFound = 4158,
    ErrMess_NotProc = 4159,
    ErrMess_NoFileData = 4160,
    ErrMess_LLPos = 4161,
    ErrMess_Lost = 4163,
    ErrMess_Syntax = 4164,
    ErrMess_NotForContext = 4165,
    ErrMess_DebugLevel = 4166,
    ErrMess_Internal = 4167,
    ErrMess_Type = 4168,
    ErrMess_TypeWarn = 4169,
    ErrMess_DivideByZero = 4170,
    ErrMess_BadField = 4171,
    ErrMess_Select = 4172,
    ErrMess_BoundViolation = 4173,
    ErrMess_RegVar = 4174,
    ErrMess_NotVar = 4175,
    ErrMess_UBUndef = 4176,
    ErrMess_LBUndef = 4177,
    ErrMess_NoSuchElement = 4178,
    ErrMess_BadCount = 4179,
    ErrMess_ExprIncomplete = 4180,
    ErrMess_MissingExpr = 4181,
    ErrMess_ExprOutOfStore = 4182,
    ErrMess_EscapedChar = 4183,
    ErrMess_CharConstant = 4184,
    ErrMess_UnclosedString = 4185,
    ErrMess_NotIntegralType = 4186,
    ErrMess_BadNumber = 4187,
    ErrMess_AssignOp = 4188,
    ErrMess_Brackets = 4189,
    ErrMess_LValue = 4190,
    ErrMess_SqBrackets = 4191,
    ErrMess_CommaExpected = 4192,
    ErrMess_TypeExpected = 4193,
    ErrMess_ProcExpected = 4194,
    ErrMess_BadReturnType = 4195,
    ErrMess_BadlyTerminatedExpr = 4196,
    ErrMess_BadValueSort = 4197,
    ErrMess_NoReturn = 4198,
    ErrMess_CallSignal = 4199,  // private to the run loop and the processor modules
    ErrMess_BadMode = 4200,
    ErrMess_BadFormat = 4201,
    ErrMess_BadConfigData = 4202,
    ErrMess_ConfigLoadFail = 4203,
    ErrMess_ConfigSelectFail = 4204,
    ErrMess_InadequateTarget = 4205,
    ErrMess_MemConfig = 4206,
    ErrMess_PP_TooManyArgs = 4208,
    ErrMess_PP_TooFewArgs = 4209,
    ErrMess_PP_MissingCloseParen = 4210,
    ErrMess_PP_EOFinString = 4211,
    ErrMess_PP_EOFinEscape = 4212,
    ErrMess_PP_RecSleep = 4213,
    ErrMess_Profile_AlreadyStarted = 4214,
    ErrMess_Profile_NotGoing = 4215,
    ErrMess_Profile_NotLoaded = 4216,
    ErrMess_Profile_NoMap = 4217,
    ErrMess_Profile_Cant_CallG = 4218,
    ErrMess_BadCfg = 4219,
    ErrMess_BadFormatString = 4220,
    ErrMess_InternalInconsistency = 4221,  // shares the text of 4167
    ErrMess_StepSignal = 4222,             // private to the run loop
    ErrMess_RegistersWritten = 4223,       // private to the run loop
    ErrMess_MapFile_NotFound = 4224,
    ErrMess_MapFile_Invalid = 4225,
    ErrMess_FileInfo_Corrupt = 4226,
    ErrMess_VarWriteOnly = 4227,
};

// Program states 0-20, the program_state of a ProcessorState: their
// catalogue tags below, their full texts Dbg_ProgramStateToChars (dbg/run).
enum ProgramState : int {
    PS_Loaded = 0,
    PS_Breakpoint = 1,
    PS_Watchpoint = 2,
    PS_StepDone = 3,
    PS_Interrupted = 4,
    PS_Stopped = 5,
    PS_Waiting = 6,
    PS_LostWatch = 7,
    PS_BranchThrough0 = 8,
    PS_Undef = 9,
    PS_CaughtSWI = 10,
    PS_Prefetch = 11,
    PS_Abort = 12,
    PS_AddrExcept = 13,
    PS_CaughtIRQ = 14,
    PS_CaughtFIQ = 15,
    PS_Error = 16,
    PS_CallFailed = 17,
    PS_CallReturned = 18,
    PS_Broken = 19,
    PS_UnknownBreak = 20,
};

constexpr int DbgError_First = 4097;
constexpr int DbgError_Last = 4227;

// A growing text: always terminated, so at most capacity - 1 characters.
// The overflow function may enlarge it (for example by doubling).
struct TextBuffer {
    char *text;
    size_t capacity;
    size_t length;
    void (*overflow)(TextBuffer *buffer);
    int owned;
};

// The catalogue tag of a toolbox code or a QEV number; null when it has none.
const char *Dbg_ErrorTag(int code);
const char *Dbg_QEVErrorTag(int number);

// Appends the text of any result code.
void Dbg_ErrorText(ProcessorState *state, int code, TextBuffer *buffer);
// The catalogue tag of a program state (0-20); null for states without one.
const char *Dbg_ProgramStateTag(int program_state);
// Appends a program state's catalogue text: its tag's, else "PSMess_Unknown"
// with the number.
void Dbg_AppendProgramStateMessage(TextBuffer *buffer, int program_state);
// Writes the text of a QEV number, cut to size - 1; answers its length.
int Dbg_QEVErrorText(ProcessorState *state, char *buffer, size_t size, int number);
// The debug-data readers note the item they choke on before answering 4152.
void Dbg_NoteBadDebugItem(int offset, const char *name);

int Dbg_TextPutChar(TextBuffer *buffer, int character);
int Dbg_TextAppend(TextBuffer *buffer, const char *text);
int Dbg_TextAppendMessage(TextBuffer *buffer, const char *tag);

// Every tag the toolbox names, for the catalogue check.
struct DbgTagList {
    const char *const *tags;
    size_t count;
};
DbgTagList Dbg_AllMessageTags();
// Clears the process-wide bad-item note (test isolation).
void Dbg_ResetErrorState();
