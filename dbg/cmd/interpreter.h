// dbg/cmd, the toolbox's top floor: the command language over the toolbox
// (its own library, zel_dbg_cmd). Includes and calls every floor below.
//
// The command interpreter: one context record, lines from the front end
// and from command files, aliases, the command table and its handlers.
// All output goes through the front end's Host_ hooks and, while a log is
// open, to the log file, which is itself a valid command file.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dbg/target/toolbox.h"

struct ImageRecord;
struct ImageDescription;
struct FrameRecord;

// The interpreter's own result codes.
enum InterpError : int {
    Cmd_CantDoNow = -1,
    Cmd_BeforeStart = -2,
    Cmd_CommandSyntax = -3,
    Cmd_BadEnd = -4,
    Cmd_NoLogFile = -5,
    Cmd_LogOpen = -6,
    Cmd_FOpen = -7,
    Cmd_FileRW = -8,
    Cmd_NoFile = -9,
    Cmd_Type = -10,
    Cmd_BadFormat = -11,
    Cmd_NotInDbgData = -12,
    Cmd_Brace = -13,
    Cmd_MultipleBreakPoints = -14,
    Cmd_NoBreakPoints = -15,
    Cmd_BreakSearchStop = -16,
    Cmd_MultipleWatchPoints = -17,
    Cmd_NoWatchPoints = -18,
    Cmd_WatchSearchStop = -19,
    Cmd_Unused20 = -20,
    Cmd_NoImage = -21,
    Cmd_UnknownCoPro = -22,
    Cmd_BadCoProReg = -23,
    Cmd_SplitCodeData = -24,
    Cmd_MemStats = -25,
    Cmd_SillyRange = -26,
    Cmd_NoSuchAlias = -27,
    Cmd_BadFormat2 = -28,
    Cmd_Quit = -29,
    Cmd_NotHandled = -30,
};

struct InputFileNode {
    InputFileNode *next;
    FILE *stream;
    char *name;
};

struct InterpreterContext;
typedef void (*CmdFinaliserFn)(InterpreterContext *context, void *argument);

struct FinaliserNode {
    FinaliserNode *next;
    CmdFinaliserFn function;
    void *argument;
};

struct AliasNode {
    AliasNode *next;
    uint32_t length;
    char *name;
    char *expansion;
};

struct InterpreterContext {
    void *trap;  // set while a trapped run is active
    AliasNode *aliases;
    ProcessorState *processor;
    InputFileNode *inputFiles;
    FILE *inputFile;
    uint32_t echo;
    char *pendingCommands;
    FrameRecord *contextFrame;
    FrameRecord *scratchFrame;
    FrameRecord *traceFrame;
    FILE *logFile;
    int32_t logAtLineStart;
    char *logName;
    int32_t language;
    char *sourceDirs;
    int32_t applyingSourceDirs;
    ImageDescription *imageDescription;
    ImageRecord *image;
    ImageRecord *variableImage;
    int32_t programState;
    int32_t stateReportPending;
    int32_t abortLine;
    int32_t whileActive;
    void *host;
    uint32_t nextAddress;
    int32_t contextShown;
    uint32_t typeLine;
    int32_t typeCentre;
    uint32_t typeLines;
    uint32_t listLines;
    uint32_t examineLines;
    FinaliserNode *finalisers;
};

// A command of the table; the table ends with a row without handler.
struct CommandRow {
    const char *name;
    int (*handler)(char *arguments);
    const char *syntax;
    const char *const *helpTags;
    int32_t allowedWhenFinished;
    int32_t allowedBeforeStart;
};

extern const CommandRow CommandTable[];

// Each interpreter has a context of its own; deleting frees it.
InterpreterContext *Cmd_CreateInterpreter(ProcessorState *processor);
int Cmd_DeleteInterpreter(InterpreterContext *context);
int Cmd_ExecuteLine(InterpreterContext *context, const char *line, void *host);
int Cmd_RunInput(InterpreterContext *context, const char *line, void *host);
int Cmd_PushInputFile(InterpreterContext *context, const char *name, FILE *stream);
int Cmd_LookupVariable(InterpreterContext *context, const char *name, ValueDescriptor *out);
void Cmd_ImageLoaded(ProcessorState *processor, InterpreterContext *context, ImageRecord *image);
std::string Cmd_ErrorText(ProcessorState *processor, int code);
int Cmd_AddFinaliser(InterpreterContext *context, CmdFinaliserFn function, void *argument);
int Cmd_PrefixMatch(const char *text, size_t n, const char *name);
int Cmd_ParsePositive(const char *text, uint32_t *out_value, int base);
void *Cmd_Allocate(size_t size);
char *Cmd_CopyString(const char *text);
void Cmd_Free(void *block);

void Cmd_PrintFormatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Cmd_PrintMessage(const char *tag, ...);
void Cmd_PrintText(const char *text);
void Cmd_PrintChar(int character);
void Cmd_PrintTag(const char *tag);
void Cmd_PrintError(const char *tag, ...);

// Leaves through the error trap with the code; never returns.
[[noreturn]] void Cmd_Throw(int code);

// The interpreter the latest Cmd_ entry ran (null before the first
// Cmd_CreateInterpreter and once that one is deleted).
InterpreterContext *Cmd_Context();

// Start-up hook of the one sys module; the window layer calls it too.
void Dbg_NoOpHook(InterpreterContext *context);
