// Program contexts: the image and procedure of a code address, the source
// line of an address inside a procedure, scope paths, the per-line address
// ranges of a file, the scanning of position texts and context prefixes,
// and the sameness of symbols and types. Parsing whole contexts, positions
// and qualified names evaluates expressions: dbg/run (context_text.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dbg/image/symbols.h"

enum : int { BreakPos_Source = 0, BreakPos_Exit = 1, BreakPos_Address = 2 };

// Where a breakpoint goes; kind 2 uses the address.
struct BreakPosition {
    int kind;
    uint32_t address;
    SourcePosition source;
};

// Filled by Dbg_DescribeFrame.
struct FrameDescription {
    int kind;  // 0 source position, 1 symbol and offset, 2 bare address
    uint32_t address;
    SourcePosition source;  // kind 0
    ImageRecord *image;     // kind 1
    const char *symbol;
    uint32_t offset;
};

struct AddressRange {
    uint32_t start, end;
};

ImageRecord *Dbg_ImageAtAddress(ProcessorState *processor, uint32_t address);
int Dbg_AddressToProcedure(ProcessorState *processor, uint32_t address, ScopeSymbol **out);
int Dbg_ProcedureLine(ProcessorState *processor, ScopeSymbol *procedure, uint32_t address, LinePosition *out,
                      AddressRange *out_range);
int Dbg_LineToAddress(ProcessorState *processor, const LinePosition *position, uint32_t *out_address);
void Dbg_FindLineCursor(const ScopeSymbol *procedure, LinePosition *position);

// The scope a leading '#' (the given image, else "#") or '$' selects, and
// where the rest of the path begins (0 without a prefix).
int Dbg_ScopePathPrefix(ProcessorState *processor, const std::string &path, ImageRecord **image, SymbolRecord **scope,
                        size_t *rest);
// The components after the prefix: split at single ':', "::" kept inside.
std::vector<std::string> Dbg_ScopePathComponents(const std::string &path, size_t rest);

// The text [text, end) is scanned in a copy.
int Dbg_ParseScopePath(ProcessorState *processor, const char *text, const char *end, int32_t *out_level,
                       SymbolRecord **out_scope, ImageRecord *image, SymbolRecord *default_scope);
int Dbg_ScopePathToFrame(ProcessorState *processor, const char *text, const char *end, FrameRecord *frame,
                         int want_level, ImageRecord *image, SymbolRecord *default_scope);
int Dbg_FindScopeWithFallback(ImageRecord *image, const char *name, SymbolRecord *scope, SymbolRecord *default_scope,
                              SymbolRecord **out);
int Dbg_PositionProcedure(ProcessorState *processor, const SourcePosition *position, ScopeSymbol **out);
int Dbg_SetFramePosition(ProcessorState *processor, FrameRecord *frame, const LinePosition *position, int fill);

typedef void (*LineRangeFn)(void *argument, uint32_t first, uint32_t last, const uint32_t *range);
int Dbg_ForEachLineRange(ProcessorState *processor, ImageRecord *image, const char *file, uint32_t first, uint32_t last,
                         LineRangeFn function, void *argument);
int Dbg_FindFileForLine(ProcessorState *processor, ImageRecord *image, const char *file, uint32_t line,
                        FileEntry **out_entry, SymbolRecord **out_unit);
void Dbg_ResetLineCache(ProcessorState *processor);

int Dbg_ScanContextPrefix(const char *text, const char **out_end);
int Dbg_SameSymbol(const SymbolRecord *a, const SymbolRecord *b);
int Dbg_SameType(const TypeWord *a, const TypeWord *b);

int Dbg_ParsePositiveNumber(const char *text, uint32_t *out_value);
int Dbg_TrailingNumber(const char *text, size_t length, uint32_t *out_value, char separator, int whole);
int Dbg_CheckPositionName(const char *text, size_t length);

// The "#" image and its root scope.
ImageRecord *Dbg_HashImage(ProcessorState *processor);
