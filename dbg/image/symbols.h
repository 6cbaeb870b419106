// The program symbols of each image: two name hash tables, the scope tree
// of blocks, the creators the debug-data readers call, the lookups by name
// and scope, the type records behind a TypeWord, and the conversions
// between source positions and code addresses.
#pragma once
#include <cstdint>
#include <vector>

#include "dbg/target/dbg_types.h"
#include "dbg/image/images.h"
#include "dbg/image/type_records.h"

// A source position: image, file and procedure names, line, statement, column.
struct SourcePosition {
    ImageRecord *image;
    const char *file;
    const char *procedure;
    uint32_t line;
    uint16_t statement;
    uint16_t column;
};

enum SymbolKind : int32_t {
    Sym_Hidden = 0,  // never found by the lookups that test the kind
    Sym_TypeName = 1,
    Sym_Variable = 2,
    Sym_Procedure = 3,
    Sym_EnumConstant = 4,
    Sym_ProcedureOther = 5,  // accepted as a procedure, never made here
    Sym_OpenProcedure = 6,   // a procedure whose end is unknown
    Sym_Tag = 7,             // structure, union or class tag
};

enum VariableClass : int32_t {
    Var_Extern = 1,
    Var_Static = 2,
    Var_Auto = 3,
    Var_Register = 4,
    Var_Var = 5,
    Var_Argument = 6,
    Var_CharArgument = 7,
    Var_Debugger = 8,
    Var_Filtered = 9,
    Var_LiveRegister = 10,
};

constexpr unsigned SymbolBuckets = 1017;

struct SymbolRecord;

// The text formatter or value server of a variable: (processor, direction,
// text or descriptor, value record, argument).
typedef DisplayHook SymbolAccessor;

// What the creators read of a caller's type: the type word, a word of the
// caller's, then the accessor pair.
struct TypeDescription {
    TypeWord type;
    uintptr_t word;
    SymbolAccessor accessor;
    uintptr_t accessor_argument;
};

// A lexical block: embedded in procedures and tags, or made by Dbg_NewBlock.
struct BlockRecord {
    BlockRecord *next;       // next block of the same procedure, in creation order
    BlockRecord *enclosing;  // the block that holds this one
    int32_t ordinal;         // 0 for an embedded block
    SymbolRecord *owner;
    SymbolRecord *scopes;   // nested procedures and scopes
    SymbolRecord *members;  // variables, type names, constants, tags
    uint32_t low, high;     // [low, high)
    SymbolRecord **scopes_tail;
    SymbolRecord **members_tail;
};

// One distinct name of a table; the newest symbol of that name first.
struct NameNode {
    NameNode *next;
    SymbolRecord *newest;
    const char *name;
    NameNode *index_next;  // next node of the same index slot
    uint32_t index_hash;
};

// The common part of every symbol; the kinds add their words after it.
struct SymbolRecord {
    SymbolRecord *same_name;  // next older symbol of the same name
    BlockRecord *enclosing;   // null only for "$root"
    ImageRecord *image;
    SymbolRecord *block_link;  // next member of the same list of the enclosing block
    int32_t kind;
    const char *name;
    TypeWord type;
    uint32_t declaration;  // low 22 bits: the declaration line
};

struct EnumConstantSymbol : SymbolRecord {
    int32_t value;
};

// In a variable's declaration word: one of its procedure's parameters.
constexpr uint32_t Decl_Parameter = 0x80000000u;

struct VariableSymbol : SymbolRecord {
    SymbolAccessor accessor;
    uintptr_t accessor_argument;
    int32_t variable_class;
    uintptr_t location;  // address, frame offset, register number or the reader's
};

// One entry of a unit's line-entry list; the list runs from a procedure's
// last marker towards its first.
struct LineEntry {
    LineEntry *next;
    FileEntry *file;
    uint32_t line;
};

// Procedures and scopes (kinds 3, 5, 6) and tags (kind 7, all words zero).
struct ScopeSymbol : SymbolRecord {
    BlockRecord block;  // the outermost block; its range is the code range
    uint32_t entry;     // where a procedure breakpoint goes; -1 for "$root"
    FileEntry *unit;    // the compilation unit's line data
    LineEntry *first_marker, *last_marker;
    int32_t parameter_count;
    int32_t return_count;  // -1 kept as given for "$root"
    uint32_t returns[1];   // return_count addresses (room for max(n, 0))
};

// The buckets keep the order names are walked in; the index, which grows
// with the names, finds a name's node without walking its bucket.
struct NameTable {
    NameNode *buckets[SymbolBuckets];
    std::vector<NameNode *> index;  // a power of two of slots, or none
    uint32_t count;
};

struct SymbolTable {
    NameTable scopes;       // procedures, units, "$root", tags
    NameTable identifiers;  // variables, type names, enumeration constants
    ScopeSymbol *root;
};

// Handed to iterator callbacks and taken by the accessors below.
struct SymbolRef {
    SymbolRecord *symbol;
    SymbolAccessor accessor;
    uintptr_t argument;
};

// The table of an image (null before Dbg_CreateSymbolTable).
inline SymbolTable *Dbg_SymbolTableOf(const ImageRecord *image) {
    return image ? static_cast<SymbolTable *>(image->symbols) : nullptr;
}
inline ScopeSymbol *Dbg_AsScope(SymbolRecord *s) { return static_cast<ScopeSymbol *>(s); }
// Kinds 3, 5, 6 and 7 carry an embedded block.
inline bool Dbg_HasBlock(const SymbolRecord *s) {
    return s && (s->kind == Sym_Procedure || s->kind == Sym_ProcedureOther || s->kind == Sym_OpenProcedure ||
                 s->kind == Sym_Tag);
}
// A compilation unit's scope: it has code and lines, but no caller to
// return to and no parameters.
inline bool Dbg_IsUnitScope(const ScopeSymbol *s) { return s->unit && s->unit->compile_scope == s; }
unsigned Dbg_SymbolHash(const char *name);

// Creation. The creators do not report a failed allocation (null).
int Dbg_CreateSymbolTable(ImageRecord *image);
void Dbg_FreeSymbolTable(SymbolTable *table);
ScopeSymbol *Dbg_NewScope(ImageRecord *image, const char *name, BlockRecord *enclosing, int32_t return_count,
                          const TypeWord *type);
VariableSymbol *Dbg_NewVariable(ImageRecord *image, const char *name, BlockRecord *enclosing,
                                const TypeDescription *type, int32_t variable_class);
ScopeSymbol *Dbg_NewStructTag(ImageRecord *image, const char *name, BlockRecord *enclosing, const TypeWord *type);
// A record given by the caller comes from Dbg_NewTypeNameRecord (the table frees it).
SymbolRecord *Dbg_NewTypeName(ImageRecord *image, const char *name, BlockRecord *enclosing, const TypeWord *type,
                              SymbolRecord *record);
SymbolRecord *Dbg_NewTypeNameRecord();
EnumConstantSymbol *Dbg_NewEnumConstant(ImageRecord *image, const char *name, BlockRecord *enclosing,
                                        const TypeWord *type, int32_t value);
BlockRecord *Dbg_NewBlock(ImageRecord *image, BlockRecord *enclosing, SymbolRecord *owner, uint32_t low, uint32_t high);
void Dbg_InitBlock(BlockRecord *block, BlockRecord *enclosing, SymbolRecord *owner, uint32_t low, uint32_t high);
// The common step of the creators; tail is the last link field of the list
// the symbol joins (null: no list).
void Dbg_LinkSymbol(const char *name, BlockRecord *enclosing, ImageRecord *image, SymbolRecord ***tail,
                    NameTable *table, SymbolRecord *symbol, const TypeWord *type);

// Lookups and accessors.
int Dbg_FindNameNode(NameTable *table, const char *name, NameNode **out_node, NameNode ***out_bucket);
int Dbg_FindScopeSymbol(ImageRecord *image, const char *name, SymbolRecord *scope, SymbolRecord **out);
int Dbg_FindVisibleSymbol(const char *name, const FrameRecord *frame, SymbolRecord **out);
int Dbg_FindLocalSymbol(const char *name, const FrameRecord *frame, SymbolRecord **out);
int Dbg_FindBlockSymbol(ImageRecord *image, const char *name, const BlockRecord *block, SymbolRecord **out);
const char *Dbg_SymbolName(const SymbolRef *ref);
TypeWord Dbg_SymbolType(const SymbolRef *ref);
int32_t Dbg_SymbolVariableClass(const SymbolRef *ref);
int Dbg_SymbolsShareLocation(const SymbolRef *a, const SymbolRef *b);
int32_t Dbg_ProcedureParameterCount(const SymbolRef *ref);
int Dbg_SymbolFromDwarf2(const SymbolRef *ref);
const char *Dbg_SymbolFileName(const SymbolRef *ref);
int Dbg_FrameForProcedure(ProcessorState *processor, const SymbolRef *ref, FrameRecord *frame);
typedef int (*FileScopeFn)(void *argument, const char *file_name, SymbolRef *ref, void *user);
int Dbg_ForEachFileScope(void *argument, ImageRecord *image, FileScopeFn function, void *user);
int Dbg_ForEachSourceFile(void *argument, ImageRecord *image, FileScopeFn function, void *user);

// TypeWord operations.
TypeWord *Dbg_SetBaseType(TypeWord *type, uint32_t code);
int Dbg_IsIntegralType(const TypeWord *type);
int Dbg_IsPointerType(const TypeWord *type);
int Dbg_IsFunctionType(const TypeWord *type);

// Position conversions.
int Dbg_AddressToPosition(ProcessorState *processor, uint32_t address, SourcePosition *out);
int Dbg_PositionToAddress(ProcessorState *processor, const SourcePosition *position, uint32_t *out_address);
struct LineStatementColumn {
    uint32_t line;
    uint16_t statement;
    uint16_t column;
};
int Dbg_ProcedurePosition(ProcessorState *processor, SourcePosition *position, LineStatementColumn *out);
int Dbg_PositionToProcedure(ProcessorState *processor, const SourcePosition *position, const char **out_name);
struct FileLine {
    ImageRecord *image;
    const char *file;
    uint32_t line;
    uint16_t statement;
    uint16_t column;
};
int Dbg_FileLineToAddress(ProcessorState *processor, const FileLine *where, LinePosition *out_position,
                          uint32_t *out_address);
// A file named in a command matches a recorded source name exactly, or as
// its last components (main.s names /work/main.s, as built by a project).
bool Dbg_SourceNameMatches(const char *recorded, const char *given);
// The image's entries named file that hold the line, in list order; answers
// how many there are (only the first room are stored).
uint32_t Dbg_CollectFileEntries(ProcessorState *processor, ImageRecord *image, const char *file, uint32_t line,
                                FileEntry **out, uint32_t room);

// Names of qualified C++ procedures (the readers hide some of them).
int Dbg_IsConstructorName(const char *name);
int Dbg_IsDestructorName(const char *name);
int Dbg_IsAssignmentOperatorName(const char *name);
