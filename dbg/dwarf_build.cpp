// The builder shared by the DWARF readers: units, procedures, blocks,
// variables, types, and the caches that tie entries to what was made.
#include "dbg/dwarf_build.h"

#include <cstring>
#include <string>

#include "dbg/toolbox.h"

namespace {

// Turns the attributes of the reader's current DWARF entry into type, member and file records in
// the image's store. The builders call back through the reader's ops to read type attributes and
// to walk children, which append to a pending list that the parent then copies into its record.
// The type cache ties an entry's offset to one type word, so a reference and the entry itself
// share a record whichever comes first. What a builder needs from its own entry is taken before
// the children are walked. Failures go to Dbg_DebugFail, and the code after such a call relies on
// its not returning.
constexpr uint32_t TypeCacheBuckets = 6011, DeclarationCacheBuckets = 4999;

// Lays out a length byte, the text and a zero, and answers the address of the text, so the result
// is a C string with its length at [-1]. "int" takes five bytes: 3, the three letters, 0. Longer
// texts are cut to 255 so that the length fits its byte.
const char *counted(ImageRecord *image, const char *text, size_t n) {
    if (n > 255) n = 255;
    auto *p = static_cast<char *>(Dbg_ImageAlloc(image, n + 2));
    if (!p) Dbg_DebugFail(ErrMess_OutOfStore);
    p[0] = char(n);
    std::memcpy(p + 1, text, n);
    p[n + 1] = 0;
    return p + 1;
}

bool starts(const char *name, const char *prefix) { return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

}  // namespace

DwarfReader::~DwarfReader() {
    AddrHash_Destroy(type_cache);
    AddrHash_Destroy(declaration_cache);
}

// The first match wins. The pointer leads into the attribute list, so it must not be kept once the
// list changes.
const DwarfAttribute *DwarfReader::find(uint32_t name) const {
    for (const DwarfAttribute &a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

void DwarfReader::warn() { Dbg_LoadBanner(processor, &warning); }

// An absent attribute leaves *value untouched, so callers set their default beforehand.
bool Dwarf_Value(const DwarfReader *reader, uint32_t name, uint32_t *value) {
    const DwarfAttribute *a = reader->find(name);
    if (!a || !a->has_value) return false;
    *value = a->value;
    return true;
}

// The text is the attribute's own data and has no length byte; it goes through Dwarf_CountedName
// before a record keeps it.
const char *Dwarf_Text(const DwarfReader *reader, uint32_t name) {
    const DwarfAttribute *a = reader->find(name);
    if (!a || !a->is_text) return nullptr;
    return reinterpret_cast<const char *>(a->data);
}

// Two codes each for C and Fortran fold into one language. A unit without the attribute arrives as
// 0 and gets Lang_None.
int32_t Dwarf_SourceLanguage(uint32_t value) {
    switch (value) {
    case 1:
    case 2: return Lang_C;
    case 4: return Lang_Cpp;
    case 7:
    case 8: return Lang_Fortran;
    case 9: return Lang_Pascal;
    default: return Lang_None;
    }
}

const char *Dwarf_CountedName(ImageRecord *image, const char *text) {
    return text ? counted(image, text, std::strlen(text)) : nullptr;
}

void Dwarf_NewCaches(DwarfReader *reader) {
    reader->type_cache = AddrHash_Create(TypeCacheBuckets);
    reader->declaration_cache = AddrHash_Create(DeclarationCacheBuckets);
    if (!reader->type_cache || !reader->declaration_cache) Dbg_DebugFail(ErrMess_OutOfStore);
}

const TypeWord *Dwarf_CachedType(DwarfReader *reader, uint32_t offset) {
    return static_cast<const TypeWord *>(AddrHash_Lookup(reader->type_cache, offset));
}

// The cache holds the address of the stored word, so type_words must be a container whose elements
// stay put as it grows. A second word for the same offset is reported as a table format error.
void Dwarf_CacheType(DwarfReader *reader, uint32_t offset, const TypeWord &type) {
    if (AddrHash_FindNode(reader->type_cache, offset)) Dbg_DebugFail(ErrMess_DbgTableFormat);
    reader->type_words.push_back(type);
    if (!AddrHash_Insert(reader->type_cache, offset, &reader->type_words.back())) Dbg_DebugFail(ErrMess_OutOfStore);
}

// The tag counts only on the first call for an offset; later calls answer the cached word.
TypeWord Dwarf_NewTypeRecord(DwarfReader *reader, uint32_t tag, uint32_t offset) {
    if (const TypeWord *t = Dwarf_CachedType(reader, offset)) return *t;
    uint8_t kind;
    size_t size;
    switch (tag) {
    case DwTag_ArrayType: kind = TypeKind_Array, size = sizeof(ArrayTypeRecord); break;
    case DwTag_StructureType: kind = TypeKind_Structure, size = sizeof(StructTypeRecord); break;
    case DwTag_ClassType: kind = TypeKind_Class, size = sizeof(StructTypeRecord); break;
    case DwTag_UnionType: kind = TypeKind_Union, size = sizeof(StructTypeRecord); break;
    case DwTag_EnumerationType: kind = TypeKind_Enumeration, size = sizeof(EnumTypeRecord); break;
    case DwTag_SubroutineType: kind = TypeKind_Function, size = sizeof(FunctionTypeRecord); break;
    // Size 0 means no record is allocated: these kinds carry a null record, so base_or_record must
    // not be followed.
    case DwTag_SubrangeType: kind = TypeKind_Subrange, size = 0; break;
    case DwTag_SetType: kind = TypeKind_Set, size = 0; break;
    case DwTag_Typedef: kind = TypeKind_Named, size = 0; break;
    default: kind = TypeKind_Base, size = 0;
    }
    void *record = nullptr;
    if (size && !(record = Dbg_ImageAllocZero(reader->image, size))) Dbg_DebugFail(ErrMess_OutOfStore);
    TypeWord t = Dbg_RecordTypeWord(kind, record);
    // A tag with no kind of its own becomes void.
    if (kind == TypeKind_Base) t = Dbg_BaseTypeWord(BaseType_Void);
    Dwarf_CacheType(reader, offset, t);
    return t;
}

// Version 1 spreads the type over attribute names 5 to 8, version 2 has a single one. An entry
// without a type counts as void.
TypeWord Dwarf_TypeOfEntry(DwarfReader *reader) {
    for (const DwarfAttribute &a : reader->attributes)
        if ((a.name >= 5 && a.name <= 8 && reader->version == 1) || (a.name == DwAt_Type && reader->version == 2))
            return reader->ops->ReadTypeAttribute(reader, &a);
    return Dbg_BaseTypeWord(BaseType_Void);
}

void Dwarf_BeginUnit(DwarfReader *r, const LineTableOps *ops) {
    const char *name = Dwarf_Text(r, DwAt_Name);
    uint32_t statements = 0, language = 0;
    const bool has_statements = Dwarf_Value(r, DwAt_StatementList, &statements);
    // Cleared first because Dwarf_Value leaves them alone when the attribute is missing, and the
    // last unit's bounds would remain.
    r->unit_low = r->unit_high = 0;
    Dwarf_Value(r, DwAt_LowPc, &r->unit_low);
    Dwarf_Value(r, DwAt_HighPc, &r->unit_high);
    Dwarf_Value(r, DwAt_Language, &language);
    r->unit_language = Dwarf_SourceLanguage(language);
    FileEntry *entry = nullptr;
    if (name) {
        entry = Dbg_FindFileEntry(r->image, name, has_statements ? 12 : 0, 0);
        if (!entry) Dbg_DebugFail(ErrMess_OutOfStore);
        if (has_statements) {
            // Only named units with a statement list are recorded here, tying the list's offset to
            // the file entry.
            r->line_units.push_back({statements, entry});
            entry->ops = ops;
            entry->flags = 3;
        } else {
            entry->flags = 2;
        }
        entry->language = uint32_t(r->unit_language);
    }
    // Null for a unit without a name, so the previous unit's file is not carried over.
    r->unit_file = entry;
    r->unit_scope = nullptr;
}

void Dwarf_AddProcedure(DwarfReader *r, uint32_t, BlockRecord *block, bool, bool children, bool) {
    if (children) r->ops->WalkEntries(r, nullptr, block, DwCtx_Procedure, nullptr);
}

void Dwarf_AddBlock(DwarfReader *r, SymbolRecord *owner, BlockRecord *block, bool children) {
    if (children) r->ops->WalkEntries(r, owner, block, DwCtx_Block, nullptr);
}

void Dwarf_AddSubroutineType(DwarfReader *r, uint32_t offset, bool children) {
    // The record is in the cache before the result and parameters are read, so a type that leads
    // back to this one can find it.
    const TypeWord t = Dwarf_NewTypeRecord(r, DwTag_SubroutineType, offset);
    auto *record = reinterpret_cast<FunctionTypeRecord *>(t.base_or_record);
    record->result = Dwarf_TypeOfEntry(r);
    if (!children) return;
    std::vector<DwarfPending> parameters;
    r->ops->WalkEntries(r, nullptr, nullptr, DwCtx_SubroutineType, &parameters);
    record->parameter_count = uint32_t(parameters.size());
    if (parameters.empty()) return;
    record->parameters =
        static_cast<FunctionParameter *>(Dbg_ImageAllocZero(r->image, parameters.size() * sizeof(FunctionParameter)));
    if (!record->parameters) Dbg_DebugFail(ErrMess_OutOfStore);
    for (size_t i = 0; i < parameters.size(); i++) record->parameters[i] = {parameters[i].type, parameters[i].name};
}

void Dwarf_AddPrototypeParameter(DwarfReader *r, std::vector<DwarfPending> *parameters) {
    DwarfPending p{};
    p.type = Dwarf_TypeOfEntry(r);
    // An unnamed parameter keeps a null name.
    p.name = Dwarf_CountedName(r->image, Dwarf_Text(r, DwAt_Name));
    parameters->push_back(p);
}

void Dwarf_AddVariable(DwarfReader *r, uint32_t, BlockRecord *, SymbolRecord *) { Dwarf_TypeOfEntry(r); }

void Dwarf_AddTypedef(DwarfReader *r, uint32_t offset, BlockRecord *) {
    Dwarf_TypeOfEntry(r);
    Dwarf_NewTypeRecord(r, DwTag_Typedef, offset);
}

void Dwarf_AddAggregate(DwarfReader *r, uint32_t tag, uint32_t offset, SymbolRecord *scope, BlockRecord *block,
                        bool children) {
    // Cached before the walk, so a member pointing to its own structure can find this record by
    // offset.
    const TypeWord t = Dwarf_NewTypeRecord(r, tag, offset);
    auto *record = reinterpret_cast<StructTypeRecord *>(t.base_or_record);
    const char *name = Dwarf_Text(r, DwAt_Name);
    if (!name) name = "<NULL>";
    uint32_t size = 0;
    Dwarf_Value(r, DwAt_ByteSize, &size);
    record->byte_size = size;
    // In C++ units the four-character prefix is cut, so "__K_Foo" is stored as "Foo"; other
    // languages keep the name whole.
    if (r->cpp() && starts(name, "__K_")) name += 4;
    record->name = Dwarf_CountedName(r->image, name);
    if (!children) return;
    std::vector<DwarfPending> members;
    r->ops->WalkEntries(r, scope, block, DwCtx_Aggregate, &members);
    record->member_count = uint32_t(members.size());
    if (members.empty()) return;
    record->members =
        static_cast<MemberDescriptor *>(Dbg_ImageAllocZero(r->image, members.size() * sizeof(MemberDescriptor)));
    if (!record->members) Dbg_DebugFail(ErrMess_OutOfStore);
    for (size_t i = 0; i < members.size(); i++) record->members[i] = members[i].member;
}

namespace {
// A counted name built by hand: octal 013 is 11, the length of "::BASECLASS". It is used from its
// second byte, as counted answers the text and not the length.
const char BaseClassPlaceholder[] = "\013::BASECLASS";
}  // namespace

void Dwarf_AddMember(DwarfReader *r, bool inheritance, std::vector<DwarfPending> *members) {
    DwarfPending p{};
    MemberDescriptor &m = p.member;
    // Stays -1 when the entry gives no location that is understood below.
    m.offset = -1;
    TypeWord declared = Dwarf_TypeOfEntry(r);
    m.type = declared;
    uint32_t bits = 0;
    if (Dwarf_Value(r, DwAt_BitSize, &bits)) {
        auto *field = static_cast<BitFieldRecord *>(Dbg_ImageAllocZero(r->image, sizeof(BitFieldRecord)));
        if (!field) Dbg_DebugFail(ErrMess_OutOfStore);
        uint32_t bit_offset = 0;
        Dwarf_Value(r, DwAt_BitOffset, &bit_offset);
        field->declared = declared;
        field->container = BaseType_UnsignedInt;
        field->width = uint8_t(bits);
        // The entry counts bits from the top of a 32-bit word, the shift from the bottom: width 3
        // at offset 5 gives 32 - 3 - 5 = 24. The sum of width and offset must not exceed 32.
        field->shift = uint8_t(32 - bits - bit_offset);
        m.type = Dbg_RecordTypeWord(TypeKind_BitField, field);
    }
    const DwarfAttribute *location = r->find(DwAt_Location);
    // Tried when the plain location is missing or has no data block.
    if (!location || !location->data) location = r->find(DwAt_DataMemberLocation);
    if (location && location->data && location->value > 0) {
        DebugCursor c(location->data, location->value, r->big, r->section_name);
        // Only the first operation is read: 4 takes a four-byte operand, 0x23 a ULEB128 one. The
        // bytes 23 88 01 give offset 136. Any other operation leaves -1.
        const uint8_t op = c.u8();
        if (op == 4) m.offset = int32_t(c.u32());
        else if (op == 0x23) m.offset = int32_t(c.uleb());
    }
    const char *name = Dwarf_Text(r, DwAt_Name);
    if (r->cpp()) {
        if (inheritance) {
            const char *base = nullptr;
            // The base's name comes from its record, so a base not yet filled in has none and gets
            // the placeholder. A base "Shape" gives "::Shape".
            if (declared.kind >= TypeKind_Structure && declared.kind <= TypeKind_Union && declared.base_or_record)
                base = reinterpret_cast<const StructTypeRecord *>(declared.base_or_record)->name;
            m.name = base ? Dwarf_CountedName(r->image, ("::" + std::string(base)).c_str()) : BaseClassPlaceholder + 1;
        } else if (starts(name, "__P_") || starts(name, "__K_")) {
            // Either prefix is replaced by two colons: "__P_Foo" becomes "::Foo".
            m.name = Dwarf_CountedName(r->image, ("::" + std::string(name + 4)).c_str());
        } else if (starts(name, "__C_")) {
            m.name = Dwarf_CountedName(r->image, "::CORE_OF_CLASS");
        } else {
            m.name = Dwarf_CountedName(r->image, name);
        }
    } else {
        m.name = Dwarf_CountedName(r->image, name);
    }
    members->push_back(p);
}

void Dwarf_AddEnumeration(DwarfReader *r, uint32_t offset, BlockRecord *, const char *name, uint32_t byte_size,
                          std::vector<DwarfPending> &pending) {
    const TypeWord t = Dwarf_NewTypeRecord(r, DwTag_EnumerationType, offset);
    auto *record = reinterpret_cast<EnumTypeRecord *>(t.base_or_record);
    bool negative = false;
    // One negative constant is enough to make the whole enumeration signed.
    for (const DwarfPending &p : pending) negative = negative || p.value < 0;
    static const uint32_t signed_row[6] = {BaseType_Void, BaseType_SignedChar, BaseType_Short,
                                           BaseType_Void, BaseType_Int,        BaseType_Void};
    static const uint32_t unsigned_row[6] = {BaseType_Void, BaseType_Char,        BaseType_UnsignedShort,
                                             BaseType_Void, BaseType_UnsignedInt, BaseType_Void};
    // The rows are indexed by byte size, so sizes above 5 must be caught first. Size 2 gives Short
    // with a negative constant and UnsignedShort without; sizes 0, 3 and 5 give void.
    record->base = byte_size > 5 ? BaseType_Void : (negative ? signed_row : unsigned_row)[byte_size];
    record->name = Dwarf_CountedName(r->image, name);
    record->count = uint32_t(pending.size());
    if (pending.empty()) return;
    record->constants =
        static_cast<SymbolRecord **>(Dbg_ImageAllocZero(r->image, pending.size() * sizeof(SymbolRecord *)));
    if (!record->constants) Dbg_DebugFail(ErrMess_OutOfStore);
}

void Dwarf2_CheckFileScopes(DwarfReader *) {}
