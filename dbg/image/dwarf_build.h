// The reader record shared by the DWARF 1 and DWARF 2 readers, and the
// builder that turns their entries into symbols and types. Errors unwind
// as DebugReadError to the reader's entry.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "dbg/image/address_hash.h"
#include "dbg/image/debug_data.h"
#include "dbg/image/dwarf2_lines.h"
#include "dbg/image/symbols.h"

struct DwarfReader;

// Attribute names both versions share, and the ones the builder reads.
enum : uint32_t {
    DwAt_Sibling = 1,
    DwAt_Location = 2,
    DwAt_Name = 3,
    DwAt_ByteSize = 11,
    DwAt_BitOffset = 12,
    DwAt_BitSize = 13,
    DwAt_StatementList = 16,
    DwAt_LowPc = 17,
    DwAt_HighPc = 18,
    DwAt_Language = 19,
    DwAt_Member1 = 20,
    DwAt_ConstValue = 28,
    DwAt_Inline = 0x20,
    DwAt_LowerBound = 0x22,
    DwAt_AbstractOrigin = 0x31,
    DwAt_UpperBound = 0x2f,
    DwAt_DataMemberLocation = 0x38,
    DwAt_Declaration = 0x3c,
    DwAt_Encoding = 0x3e,
    DwAt_External = 0x3f,
    DwAt_FrameBase = 0x40,
    DwAt_DeclaringEntry = 0x47,
    DwAt_Type = 0x49,
    DwAt_BodyStart1 = 0x203,
    DwAt_BodyOffset = 0x2000,
    DwAt_FixedOffset = 0x2001,
    DwAt_LocationBase = 0x2002,
};

// Tags of both versions.
enum : uint32_t {
    DwTag_ArrayType = 0x01,
    DwTag_ClassType = 0x02,
    DwTag_EnumerationType = 0x04,
    DwTag_FormalParameter = 0x05,
    DwTag_GlobalSubroutine = 0x06,
    DwTag_GlobalVariable = 0x07,
    DwTag_LexicalBlock = 0x0b,
    DwTag_LocalVariable = 0x0c,
    DwTag_Member = 0x0d,
    DwTag_PointerType = 0x0f,
    DwTag_ReferenceType = 0x10,
    DwTag_CompileUnit = 0x11,
    DwTag_StructureType = 0x13,
    DwTag_Subroutine = 0x14,
    DwTag_SubroutineType = 0x15,
    DwTag_Typedef = 0x16,
    DwTag_UnionType = 0x17,
    DwTag_Inheritance = 0x1c,
    DwTag_SetType = 0x20,
    DwTag_SubrangeType = 0x21,
    DwTag_BaseType = 0x24,
    DwTag_ConstType = 0x26,
    DwTag_Enumerator = 0x28,
    DwTag_Subprogram = 0x2e,
    DwTag_Variable = 0x34,
    DwTag_VolatileType = 0x35,
};

// Contexts of a list of siblings.
enum DwarfContext : int {
    DwCtx_Unit = 0,
    DwCtx_Block = 1,
    DwCtx_Procedure = 2,
    DwCtx_SubroutineType = 3,
    DwCtx_Aggregate = 4,
    DwCtx_Enumeration = 5,
    DwCtx_Array = 6,
    DwCtx_Ignored = 7,
};

// SourceLanguage codes.
enum : int32_t { Lang_None = 0, Lang_C = 1, Lang_Pascal = 2, Lang_Fortran = 3, Lang_Assembler = 4, Lang_Cpp = 5 };

struct DwarfAttribute {
    uint32_t name;
    uint32_t value;
    const uint8_t *data;  // blocks and strings; null for plain values
    bool has_value;
    bool is_text;
};

struct DwarfFormatOps {
    void (*WalkEntries)(DwarfReader *, SymbolRecord *scope, BlockRecord *block, int context, void *context_data);
    TypeWord (*ReadTypeAttribute)(DwarfReader *, const DwarfAttribute *attribute);
    int (*DecodeLocation)(DwarfReader *, const uint8_t *expression, uint32_t length, uint32_t tag, uint32_t *value);
    TypeWord (*TypeAtOffset)(DwarfReader *, uint32_t offset);
};

// One DWARF 2 abbreviation: tag, children byte and its (name, form) pairs.
struct DwarfAbbrev {
    uint32_t code;
    uint32_t tag;
    uint8_t children;
    uint32_t first_form, form_count;
};
struct DwarfAbbrevTable {
    std::vector<DwarfAbbrev> abbrevs;       // sorted by code
    std::vector<int32_t> dense;             // code -> index, when the codes are dense
    std::vector<uint32_t> attribute_forms;  // name, form, name, form, ...
    const DwarfAbbrev *find(uint32_t code) const;
};

struct DwarfPending {  // an enumerator, a parameter or a member being collected
    const char *name;
    int32_t value;
    TypeWord type;
    MemberDescriptor member;
};

struct DwarfReader {
    const uint8_t *section = nullptr;
    uint32_t position = 0;
    uint32_t size = 0;
    uint32_t unit_start = 0, unit_end = 0;
    const char *section_name = "";
    uint32_t unit_low = 0, unit_high = 0;
    int32_t unit_language = 0;
    ProcessorState *processor = nullptr;
    ImageRecord *image = nullptr;
    FileEntry *unit_file = nullptr;
    ScopeSymbol *unit_scope = nullptr;
    int version = 2;
    bool big = false;
    std::vector<DwarfAttribute> attributes;
    std::vector<Dwarf2LineUnit> line_units;
    AddressHash *type_cache = nullptr;
    std::deque<TypeWord> type_words;  // the cache's values
    const DwarfFormatOps *ops = nullptr;
    AddressHash *declaration_cache = nullptr;
    std::deque<std::pair<BlockRecord *, SymbolRecord *>> declarations;
    std::vector<SymbolRecord *> unnamed_typedefs;  // records not yet given to a type name
    std::vector<uint32_t> unit_starts;             // sorted: the unit search
    // DWARF 2 abbreviations.
    const uint8_t *abbrev_section = nullptr;
    uint32_t abbrev_size = 0;
    std::map<uint32_t, DwarfAbbrevTable> abbrev_tables;
    const DwarfAbbrevTable *abbrev_table = nullptr;
    int warning = 0;
    bool form_warned = false;
    const uint8_t *loc = nullptr;
    uint32_t loc_size = 0, loc_base = 0;
    const uint8_t *strings = nullptr;  // ".debug_str", for names of form strp
    uint32_t strings_size = 0;
    int depth = 0;          // entry nesting and type chains
    char *names = nullptr;  // the rest of the current block of names
    size_t names_left = 0;

    DwarfReader() = default;
    DwarfReader(const DwarfReader &) = delete;
    ~DwarfReader();

    [[noreturn]] void bad() const { Dbg_DebugBadItem(position, section_name); }
    const DwarfAttribute *find(uint32_t name) const;
    bool cpp() const { return unit_language == Lang_Cpp; }
    void warn();  // banner once, then the warning word is 4126
};

// Guards entry nesting and type chains: 256 levels, beyond them a bad item.
struct DwarfDepth {
    DwarfReader *r;
    explicit DwarfDepth(DwarfReader *reader) : r(reader) {
        if (++r->depth > 256) r->bad();
    }
    ~DwarfDepth() { r->depth--; }
};

int32_t Dwarf_SourceLanguage(uint32_t value);
const char *Dwarf_CountedName(ImageRecord *image, const char *text);
// A counted name from the reader's blocks of names (none for no text).
const char *Dwarf_ReaderName(DwarfReader *reader, const char *text);
void Dwarf_NewCaches(DwarfReader *reader);

// The type cache: the TypeWord made for an entry's offset.
const TypeWord *Dwarf_CachedType(DwarfReader *reader, uint32_t offset);
void Dwarf_CacheType(DwarfReader *reader, uint32_t offset, const TypeWord &type);
// The record for an entry of a tag, cached before it is filled.
TypeWord Dwarf_NewTypeRecord(DwarfReader *reader, uint32_t tag, uint32_t offset);

// The builder: each reads the current entry's decoded attributes.
void Dwarf_BeginUnit(DwarfReader *reader, const LineTableOps *ops);
void Dwarf_AddProcedure(DwarfReader *reader, uint32_t offset, BlockRecord *block, bool external, bool children,
                        bool member);
void Dwarf_AddBlock(DwarfReader *reader, SymbolRecord *owner, BlockRecord *block, bool children);
void Dwarf_AddSubroutineType(DwarfReader *reader, uint32_t offset, bool children);
void Dwarf_AddPrototypeParameter(DwarfReader *reader, std::vector<DwarfPending> *parameters);
void Dwarf_AddVariable(DwarfReader *reader, uint32_t tag, BlockRecord *block, SymbolRecord *procedure);
void Dwarf_AddTypedef(DwarfReader *reader, uint32_t offset, BlockRecord *block);
void Dwarf_AddAggregate(DwarfReader *reader, uint32_t tag, uint32_t offset, SymbolRecord *scope, BlockRecord *block,
                        bool children);
void Dwarf_AddMember(DwarfReader *reader, bool inheritance, std::vector<DwarfPending> *members);
void Dwarf_AddEnumeration(DwarfReader *reader, uint32_t offset, BlockRecord *block, const char *name,
                          uint32_t byte_size, std::vector<DwarfPending> &pending);
// After the line programs: procedures take their line's file entry, base
// classes their names (DWARF 2).
void Dwarf2_CheckFileScopes(DwarfReader *reader);

// The attribute's type, void without one.
TypeWord Dwarf_TypeOfEntry(DwarfReader *reader);
// The data of the current entry's attribute, when it is present.
bool Dwarf_Value(const DwarfReader *reader, uint32_t name, uint32_t *value);
const char *Dwarf_Text(const DwarfReader *reader, uint32_t name);

// Readers of the reader table.
int Dwarf2_ReadSections(ProcessorState *, FILE *, ImageRecord *, DebugSectionRef *, DebugReadContext *);
int Dwarf1_ReadSections(ProcessorState *, FILE *, ImageRecord *, DebugSectionRef *, DebugReadContext *);
int Wik_ReadSections(ProcessorState *, FILE *, ImageRecord *, DebugSectionRef *, DebugReadContext *);
