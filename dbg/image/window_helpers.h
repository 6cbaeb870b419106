// What the window debugger's extension services ask of the toolbox: every
// procedure an overloaded name designates with a position and a frame
// each, growable heap text buffers, and C declaration texts of symbols.
#pragma once
#include <cstdint>

#include "dbg/image/frames.h"

// One listed procedure's position; a null image marks an entry without a
// position or a dropped duplicate.
struct ProcedureListEntry {
    ImageRecord *image;
    const char *file;
    uint32_t line;
    uint16_t statement;
    uint16_t column;
};

// Both arrays are the caller's: Dbg_FreeProcedureList gives them back.
int Dbg_ListProcedures(ProcessorState *processor, SourcePosition *position, ProcedureListEntry **out_positions,
                       int *out_count, uintptr_t unused, FrameRecord ***out_frames);
void Dbg_FreeProcedureList(ProcessorState *processor, ProcedureListEntry *positions, FrameRecord **frames, int count);
// The list is a heap array, newest first; the caller frees it.
int Dbg_FindOverloads(ImageRecord *image, const char *name, SymbolRecord *scope, SymbolRecord ***out_list,
                      int *out_count);

int Dbg_NewTextBuffer(TextBuffer **out_buffer, size_t capacity);
int Dbg_FreeTextBuffer(TextBuffer *buffer);
int Dbg_BaseTypeName(TypeWord type, TextBuffer *buffer);
int Dbg_DeclarationText(const TypeWord *type, const char *name, TextBuffer *out, TextBuffer *suffix);
int Dbg_SymbolDeclaration(const SymbolRef *ref, TextBuffer *out);
