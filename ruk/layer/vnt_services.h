// The service tables RUK hands its extension libraries: the ruk_cpp
// extension receives RukCppServices, every extension component
// KlpServices. They are a C binary interface: plain function pointers,
// fixed-width integers and opaque handles; an entry never lets an
// exception out and answers its failure code instead.
//
// Handles: a processor is a processor-table entry (null: the toolbox
// state); an expression is made by ParseExpression and freed by
// FreeExpression; a value is a heap block made by a service and freed by
// the extension with free().
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VntProcessor VntProcessor;
typedef struct VntExpression VntExpression;
typedef struct VntValue VntValue;

// A source position as the toolbox keeps it.
typedef struct VntSourcePosition {
    void *image;
    const char *file;
    const char *procedure;
    uint32_t line;
    uint16_t statement;
    uint16_t column;
} VntSourcePosition;

enum { VntFormatTextSize = 1024, VntParameterTextSize = 960 };

// Handed to the element callback of FormatValue, one per element.
typedef struct VntElementRecord {
    VntValue *value;  // a heap copy of the element, the extension's
    VntProcessor *processor;
    const char *label;  // the formatter's text of the element's name
    int32_t flag;       // starts at 1; its final value goes to the request
} VntElementRecord;

// Non-zero goes on to the next element, 0 stops.
typedef int32_t (*VntElementFn)(VntElementRecord *element, void *argument);

typedef struct VntFormatRequest {
    int32_t format_code;  // kept for the extension; the formatter takes the format text
    VntElementFn element;
    void *argument;
    char *text;  // VntFormatTextSize bytes
    intptr_t unused;
    int32_t last_element;  // the last element record's flag
} VntFormatRequest;

// One procedure of a name, for EnumerateProcedures' receiver.
typedef struct VntProcedureEntry {
    const char *name;
    const char *file;  // of the procedure's listed position
    uint32_t address;  // of its position; 0 when it has none
    uint32_t line;
    uint32_t statement;
    uint32_t column;
    char *parameters;  // "-" and a declaration per parameter; null when none
    int32_t parameter_count;
} VntProcedureEntry;

typedef int32_t (*VntProcedureFilter)(const char *name, void *argument);
// Non-zero ends the walk.
typedef int32_t (*VntProcedureReceiver)(int32_t count, int32_t with_line, VntProcedureEntry *entries, void *argument);
// Called on every breakpoint set (set 1) or deleted (set 0).
typedef void (*VntBreakListener)(VntProcessor *processor, void *argument, uint32_t address, int32_t set, int32_t kind);

typedef struct RukCppServices {
    int32_t (*ParseExpression)(const char *text, VntExpression **out);
    int32_t (*FormatValue)(VntValue *value, VntFormatRequest *request, VntProcessor *processor, const char *format);
    int32_t (*EnumerateProcedures)(VntProcedureReceiver receiver, VntProcedureFilter filter, void *argument);
    intptr_t version;  // 1
    int32_t (*SetBreakAtAddress)(uint32_t address);
    int32_t (*OpenSourceWindow)(const char *file, uint32_t line, uint32_t statement, uint32_t column);
    int32_t (*ValueCategory)(int32_t *out_category, VntValue *value, VntProcessor *processor);
    int32_t (*EvaluateExpression)(VntExpression *expression, VntValue **out);
    int32_t (*GetElement)(VntValue *value, VntValue **out, int32_t n);
    int32_t (*AssignExpression)(VntProcessor *processor, VntValue *value, const char *text);
    int32_t (*IsBreakAtAddress)(uint32_t address);
    int32_t (*ClearBreakAtAddress)(uint32_t address);
    int32_t (*OnBreakChange)(VntBreakListener listener);
    int32_t (*FreeExpression)(VntExpression *expression);
    int32_t (*Dereference)(VntValue *value, int32_t *out_category, VntValue **out);
    int32_t (*CheckFormat)(const char *format);
} RukCppServices;

// The GUI's service that shows the source at an address.
typedef int32_t (*VntShowSourceFn)(uint32_t address);

typedef struct KlpServices {
    int32_t (*ReadMemory)(void *buffer, uint32_t address, uint32_t count);
    int32_t (*QevInfo2560)(uintptr_t word1, uintptr_t word2, uintptr_t word3, uintptr_t word4);
    int32_t (*QevInfo2563)(void *first, void *second);
    int32_t (*SetBreakAtAddress)(uint32_t address);
    int32_t (*ClearBreakAtAddress)(uint32_t address);
    int32_t (*IsBreakAtAddress)(uint32_t address);
    int32_t (*AddressToPosition)(uint32_t address, VntSourcePosition *out);
    int32_t (*PositionToAddress)(const VntSourcePosition *position, uint32_t *out);
    int32_t (*OpenSourceWindow)(const char *file, uint32_t line, uint32_t statement, uint32_t column);
    int32_t (*OpenDisassemblyWindow)(uint32_t address);
    int32_t (*EvaluateWord)(const char *text, uint32_t *out);
    int32_t (*OnBreakChange)(VntBreakListener listener);
    int32_t (*WriteMemory)(const void *buffer, uint32_t address, uint32_t count);
    int32_t (*Go)(void);
    int32_t (*Step)(void);
    VntShowSourceFn ShowSourceAtAddress;
    VntProcessor *(*ToolboxState)(void);
} KlpServices;

// The tables, filled once; the GUI names its show-source service before
// it hands KlpServices out (until then the slot answers "not implemented").
const RukCppServices *Vnt_RukCppServices(void);
const KlpServices *Vnt_KlpServices(void);
void Vnt_SetShowSourceService(VntShowSourceFn show);

// Categories of ValueCategory and Dereference.
enum {
    VntCategory_Structure = 0,
    VntCategory_Union = 1,
    VntCategory_Scalar = 4,
    VntCategory_Array = 5,
    VntCategory_Pointer = 6,
    VntCategory_Other = 7,
};

#ifdef __cplusplus
}
#endif
