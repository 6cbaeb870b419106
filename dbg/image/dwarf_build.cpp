// The builder shared by the DWARF readers: units, procedures, blocks,
// variables, types, and the caches that tie entries to what was made.
#include "dbg/image/dwarf_build.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dbg/target/toolbox.h"

namespace {

constexpr uint32_t TypeCacheBuckets = 6011, DeclarationCacheBuckets = 4999;

// The stored form is one length byte, the text, then a zero, and the returned pointer is to the
// text, so the length sits at index -1. "abc" takes five bytes: 3, a, b, c, 0. The length must fit
// its byte, so longer text is cut to 255 characters.
const char *counted(ImageRecord *image, const char *text, size_t n) {
    if (n > 255) n = 255;
    auto *p = static_cast<char *>(Dbg_ImageAlloc(image, n + 2));
    if (!p) Dbg_DebugFail(ErrMess_OutOfStore);
    p[0] = char(n);
    std::memcpy(p + 1, text, n);
    p[n + 1] = 0;
    return p + 1;
}

// A null name matches no prefix, so callers can pass the name of an entry that has none.
bool starts(const char *name, const char *prefix) {
    return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

DwarfReader::~DwarfReader() {
    // Records of type names whose entries were never read join the table
    // hidden, so that it frees them with the rest.
    for (SymbolRecord *s : unnamed_typedefs)
        if (Dbg_NewTypeName(image, "", nullptr, nullptr, s)) s->kind = Sym_Hidden;
    AddrHash_Destroy(type_cache);
    AddrHash_Destroy(declaration_cache);
}

// The first attribute of that name wins, and the pointer is into the reader's current attribute
// list. The builders below therefore take what they need from an entry before they call
// WalkEntries with the same reader.
const DwarfAttribute *DwarfReader::find(uint32_t name) const {
    for (const DwarfAttribute &a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

void DwarfReader::warn() { Dbg_LoadBanner(processor, &warning); }

// On failure the output is left untouched, and callers depend on that: they set a default first,
// such as 0 for a size or 0xFFFFFFFF for a block's range, and ignore the result.
bool Dwarf_Value(const DwarfReader *reader, uint32_t name, uint32_t *value) {
    const DwarfAttribute *a = reader->find(name);
    if (!a || !a->has_value) return false;
    *value = a->value;
    return true;
}

// The text is not copied: the pointer is to the attribute's own data. A name that a record is to
// keep goes through Dwarf_ReaderName or Dwarf_CountedName first.
const char *Dwarf_Text(const DwarfReader *reader, uint32_t name) {
    const DwarfAttribute *a = reader->find(name);
    if (!a || !a->is_text) return nullptr;
    return reinterpret_cast<const char *>(a->data);
}

int32_t Dwarf_SourceLanguage(uint32_t value) {
    switch (value) {
    case 0x01:  // C89
    case 0x02:
    case 0x0c:  // C99
    case 0x1d:  // C11
    case 0x2c:  // C17
        return Lang_C;
    case 0x04:
    case 0x19:  // C++03
    case 0x1a:  // C++11
    case 0x21:  // C++14
    case 0x2a:  // C++17
    case 0x2b:  // C++20
        return Lang_Cpp;
    case 7:
    case 8: return Lang_Fortran;
    case 9: return Lang_Pascal;
    case 0x8001: return Lang_Assembler;
    default: return Lang_None;
    }
}

const char *Dwarf_CountedName(ImageRecord *image, const char *text) {
    return text ? counted(image, text, std::strlen(text)) : nullptr;
}

// Gives the same layout as counted() but carves it from the reader's current block. The text is
// cut to 255 characters, so a name needs at most 257 bytes and fits in a fresh block.
const char *Dwarf_ReaderName(DwarfReader *r, const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    if (n > 255) n = 255;
    // The tail of the old block is given up when the next name does not fit. With 4 bytes left,
    // "main" needs 6, so a new block is started and those 4 stay unused.
    if (r->names_left < n + 2) {
        // Names come from blocks of image memory: one allocation for many.
        constexpr size_t Block = 16384;
        r->names = static_cast<char *>(Dbg_ImageAlloc(r->image, Block));
        if (!r->names) Dbg_DebugFail(ErrMess_OutOfStore);
        r->names_left = Block;
    }
    char *p = r->names;
    r->names += n + 2;
    r->names_left -= n + 2;
    p[0] = char(n);
    std::memcpy(p + 1, text, n);
    p[n + 1] = 0;
    return p + 1;
}

void Dwarf_NewCaches(DwarfReader *reader) {
    reader->type_cache = AddrHash_Create(TypeCacheBuckets);
    reader->declaration_cache = AddrHash_Create(DeclarationCacheBuckets);
    if (!reader->type_cache || !reader->declaration_cache) Dbg_DebugFail(ErrMess_OutOfStore);
}

const TypeWord *Dwarf_CachedType(DwarfReader *reader, uint32_t offset) {
    return static_cast<const TypeWord *>(AddrHash_Lookup(reader->type_cache, offset));
}

// An offset can be entered once only; a second entry is a fatal table error, so callers look it up
// first. The cache holds the address of the element in type_words, so elements there must not move
// as more are added.
void Dwarf_CacheType(DwarfReader *reader, uint32_t offset, const TypeWord &type) {
    if (AddrHash_FindNode(reader->type_cache, offset)) Dbg_DebugFail(ErrMess_DbgTableFormat);
    reader->type_words.push_back(type);
    if (!AddrHash_Insert(reader->type_cache, offset, &reader->type_words.back())) Dbg_DebugFail(ErrMess_OutOfStore);
}

// Makes an empty record for an entry and caches it at once, perhaps before the entry itself is
// read. A reference to a later type, or from a structure to itself, thus gets the same record that
// the matching Dwarf_Add function fills in afterwards. For an offset already cached the tag is not
// looked at.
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
    // Subranges and sets have no record allocated here, so their type word carries a null record.
    case DwTag_SubrangeType: kind = TypeKind_Subrange, size = 0; break;
    case DwTag_SetType: kind = TypeKind_Set, size = 0; break;
    case DwTag_Typedef: kind = TypeKind_Named, size = 0; break;
    default: kind = TypeKind_Base, size = 0;
    }
    void *record = nullptr;
    if (kind == TypeKind_Named) {
        // The type-name symbol itself, given to its creator when the entry is read.
        SymbolRecord *symbol = Dbg_NewTypeNameRecord();
        if (!symbol) Dbg_DebugFail(ErrMess_OutOfStore);
        reader->unnamed_typedefs.push_back(symbol);
        record = symbol;
    } else if (size && !(record = Dbg_ImageAllocZero(reader->image, size))) {
        Dbg_DebugFail(ErrMess_OutOfStore);
    }
    TypeWord t = Dbg_RecordTypeWord(kind, record);
    // A tag with no case above becomes void rather than an error, and is cached as void for later
    // references too.
    if (kind == TypeKind_Base) t = Dbg_BaseTypeWord(BaseType_Void);
    Dwarf_CacheType(reader, offset, t);
    return t;
}

// Version 1 spreads an entry's type over the attribute names 5 to 8, while version 2 has a single
// one. An entry with neither has type void, which is how a function without a result comes out.
TypeWord Dwarf_TypeOfEntry(DwarfReader *reader) {
    for (const DwarfAttribute &a : reader->attributes)
        if ((a.name >= 5 && a.name <= 8 && reader->version == 1) || (a.name == DwAt_Type && reader->version == 2))
            return reader->ops->ReadTypeAttribute(reader, &a);
    return Dbg_BaseTypeWord(BaseType_Void);
}

namespace {

// The unit's module name, as a counted name.
const char *module_name(ImageRecord *image, const char *name) {
    // The name is limited to 500 characters to stay within the buffer, and the result is copied to
    // image memory before the buffer goes out of scope.
    char buffer[512];
    const size_t n = std::strlen(name);
    return Dwarf_CountedName(image, Dbg_SourceKindName(name, n < 500 ? n : 500, buffer));
}

ScopeSymbol *tag_of(const BlockRecord *block) {
    return block && block->owner && block->owner->kind == Sym_Tag ? Dbg_AsScope(block->owner) : nullptr;
}

// A declaration's name as its definition gets it: constructors,
// destructors and assignments of a class, qualified by the enclosing tags.
std::string qualified_name(const char *declared, const BlockRecord *block) {
    ScopeSymbol *tag = tag_of(block);
    if (!tag) return declared ? declared : "";
    std::string name = declared ? declared : "";
    // Only the prefix is compared, so whatever follows it in the declared name is dropped. For
    // "__ct__Fv" in class Foo inside Outer, the name becomes "Foo", and the loop then puts the
    // tags in front from the inside out: "Foo::Foo", then "Outer::Foo::Foo".
    if (starts(declared, "__ct__")) name = tag->name;
    else if (starts(declared, "__dt__")) name = std::string("~") + tag->name;
    else if (starts(declared, "__as__")) name = "operator=";
    for (; tag; tag = tag_of(tag->enclosing)) name = std::string(tag->name) + "::" + name;
    return name;
}

// Remembers where a declaration was made, so that a later definition naming its offset can take
// over its name and type. Adding the same pair again does nothing, but a different pair for the
// same offset is a fatal table error. As with types, the cache points into the container, whose
// elements must stay in place.
void add_declaration(DwarfReader *r, uint32_t offset, BlockRecord *block, SymbolRecord *symbol) {
    if (auto *held =
            static_cast<std::pair<BlockRecord *, SymbolRecord *> *>(AddrHash_Lookup(r->declaration_cache, offset))) {
        if (held->first != block || held->second != symbol) Dbg_DebugFail(ErrMess_DbgTableFormat);
        return;
    }
    r->declarations.emplace_back(block, symbol);
    if (!AddrHash_Insert(r->declaration_cache, offset, &r->declarations.back())) Dbg_DebugFail(ErrMess_OutOfStore);
}

// The leading octal 013 is the length byte, 11, for the eleven characters of "::BASECLASS", so the
// pointer past it is a counted name like the others. Users compare that pointer, not the text,
// which keeps a placeholder distinct from a member that happens to have the same name.
const char BaseClassPlaceholder[] = "\013::BASECLASS";
const char *base_class_placeholder() { return BaseClassPlaceholder + 1; }

}  // namespace

void Dwarf_BeginUnit(DwarfReader *r, const LineTableOps *ops) {
    const char *name = Dwarf_Text(r, DwAt_Name);
    uint32_t statements = 0, language = 0;
    // Presence is tested apart from the value because 0 is a valid offset for a unit's line table.
    const bool has_statements = Dwarf_Value(r, DwAt_StatementList, &statements);
    // The reader serves one unit after another, and a missing attribute leaves its variable alone,
    // so without this reset a unit with no range would inherit the one before it.
    r->unit_low = r->unit_high = 0;
    Dwarf_Value(r, DwAt_LowPc, &r->unit_low);
    Dwarf_Value(r, DwAt_HighPc, &r->unit_high);
    // The assemblers name no language: a unit with lines and none is theirs.
    // A language not known here keeps its lines the same way.
    if (Dwarf_Value(r, DwAt_Language, &language)) r->unit_language = Dwarf_SourceLanguage(language);
    else r->unit_language = Lang_None;
    if (r->unit_language == Lang_None && has_statements) r->unit_language = Lang_Assembler;
    FileEntry *entry = nullptr;
    if (name) {
        entry = Dbg_FindFileEntry(r->image, name, has_statements ? 12 : 0, 0);
        if (!entry) Dbg_DebugFail(ErrMess_OutOfStore);
        if (has_statements) {
            r->line_units.push_back({statements, entry});
            entry->ops = ops;
            entry->flags = 3;
        } else {
            entry->flags = 2;
        }
        entry->language = uint32_t(r->unit_language);
    }
    SymbolTable *table = Dbg_SymbolTableOf(r->image);
    if (!table) Dbg_DebugFail(ErrMess_OutOfStore);
    // A unit without a name still gets a scope, under an empty name, but no file entry. Its
    // procedures then have a null unit, which check_block tests for.
    ScopeSymbol *scope =
        Dbg_NewScope(r->image, module_name(r->image, name ? name : ""), &table->root->block, 0, nullptr);
    if (!scope) Dbg_DebugFail(ErrMess_OutOfStore);
    scope->unit = entry;
    scope->block.low = r->unit_low;
    scope->block.high = r->unit_high;
    scope->entry = r->unit_low;
    if (entry) entry->compile_scope = scope;
    r->unit_file = entry;
    r->unit_scope = scope;
}

// Makes the scope for a procedure, walks its children into it, and only then decides whether it
// stays visible, since that depends on the parameters found. Declarations are hidden, as are
// procedures given as members in C++, but declarations are also recorded for their definitions to
// find.
void Dwarf_AddProcedure(DwarfReader *r, uint32_t offset, BlockRecord *block, bool, bool children, bool member) {
    uint32_t low = 0, high = 0, body = 0, value = 0;
    Dwarf_Value(r, DwAt_LowPc, &low);
    Dwarf_Value(r, DwAt_HighPc, &high);
    const char *text = Dwarf_Text(r, DwAt_Name);
    std::string name = text ? text : "<NULL>";
    TypeWord type = Dwarf_TypeOfEntry(r);
    if (r->version == 1 && Dwarf_Value(r, DwAt_Member1, &value)) r->ops->TypeAtOffset(r, value);
    const bool declaration = Dwarf_Value(r, DwAt_Declaration, &value) && value != 0;
    // Version 1 gives the start of the body as an address, version 2 as a distance from the low
    // address: low 0x1000 with offset 8 gives 0x1008. Without either, the body starts at the low
    // address.
    if (r->version == 1 && Dwarf_Value(r, DwAt_BodyStart1, &value)) body = value;
    else if (r->version == 2 && Dwarf_Value(r, DwAt_BodyOffset, &value)) body = low + value;
    else body = low;
    bool hidden = declaration || (member && r->cpp());
    uint32_t declaring;
    // A definition that refers to a declaration takes its type and name from there, replacing its
    // own. The declaration has to be read already; one that is not in the cache costs a warning
    // and leaves a hidden symbol called "invalid".
    if (Dwarf_Value(r, DwAt_DeclaringEntry, &declaring)) {
        auto *held =
            static_cast<std::pair<BlockRecord *, SymbolRecord *> *>(AddrHash_Lookup(r->declaration_cache, declaring));
        if (!held) {
            r->warn();
            Dbg_HostPrintf(r->processor,
                           "WARNING: DW_AT_specification at 0x%lx points to invalid (forward) position 0x%lx - "
                           "symbol ignored\n",
                           static_cast<unsigned long>(offset), static_cast<unsigned long>(declaring));
            name = "invalid";
            hidden = true;
        } else {
            type = held->second->type;
            name = qualified_name(held->second->name, held->first);
        }
    }
    ScopeSymbol *s = Dbg_NewScope(r->image, Dwarf_ReaderName(r, name.c_str()), block, 0, &type);
    if (!s) Dbg_DebugFail(ErrMess_OutOfStore);
    s->parameter_count = 0;
    // This comes before the walk because Dwarf_AddVariable looks at the kind: parameters of a
    // hidden procedure are treated as those of a member function.
    if (hidden) s->kind = Sym_Hidden;
    if (children) r->ops->WalkEntries(r, s, &s->block, DwCtx_Procedure, nullptr);
    // The walk has counted the parameters by now. Constructors, destructors and assignments take
    // at least the object they work on, so one with no parameter at all is not offered as a normal
    // procedure.
    if (r->cpp() && s->parameter_count == 0 &&
        (Dbg_IsConstructorName(s->name) || Dbg_IsDestructorName(s->name) || Dbg_IsAssignmentOperatorName(s->name) ||
         starts(s->name, "__ct__") || starts(s->name, "__dt__") || starts(s->name, "__as__") ||
         starts(s->name, "<Anon")))
        s->kind = Sym_Hidden;
    s->block.low = low;
    s->block.high = high;
    s->entry = body;
    s->unit = r->unit_file;
    if (declaration) add_declaration(r, offset, block, s);
}

void Dwarf_AddBlock(DwarfReader *r, SymbolRecord *owner, BlockRecord *block, bool children) {
    uint32_t low = 0xFFFFFFFFu, high = 0xFFFFFFFFu;
    Dwarf_Value(r, DwAt_LowPc, &low);
    Dwarf_Value(r, DwAt_HighPc, &high);
    if (!Dbg_HasBlock(owner)) {
        r->bad();
    }
    BlockRecord *b = Dbg_NewBlock(r->image, block, owner, low, high);
    if (!b) Dbg_DebugFail(ErrMess_OutOfStore);
    // All blocks of a procedure hang on one chain that starts at the procedure's own block,
    // however deeply they are nested; nesting is kept by the parent passed to Dbg_NewBlock. The
    // ordinal is the place in that chain: the first block added gets 1, the next 2.
    BlockRecord *last = &Dbg_AsScope(owner)->block;
    int32_t ordinal = 1;
    for (; last->next; last = last->next) ordinal++;
    last->next = b;
    b->ordinal = ordinal;
    if (children) r->ops->WalkEntries(r, owner, b, DwCtx_Block, nullptr);
}

// The record is in the cache before the result and parameter types are read, so a type that leads
// back to this one finds it. Parameters are gathered in a vector first, because the array in image
// memory is allocated once at its exact size. Without parameters the count and array stay zero.
void Dwarf_AddSubroutineType(DwarfReader *r, uint32_t offset, bool children) {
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
    p.name = Dwarf_ReaderName(r, Dwarf_Text(r, DwAt_Name));
    parameters->push_back(p);
}

// Makes a symbol only for a variable that has both a name and a location, but counts parameters
// before that test. Dwarf_AddProcedure relies on the count, so a parameter with no location must
// still add to it.
void Dwarf_AddVariable(DwarfReader *r, uint32_t tag, BlockRecord *block, SymbolRecord *procedure) {
    if (!block || !block->owner) Dbg_DebugFail(ErrMess_DbgTableFormat);
    const DwarfAttribute *location = r->find(DwAt_Location);
    if (location && !location->data) location = nullptr;
    TypeDescription description{};
    description.type = Dwarf_TypeOfEntry(r);
    uint32_t value;
    if (r->version == 1 && Dwarf_Value(r, DwAt_Member1, &value)) r->ops->TypeAtOffset(r, value);
    const char *name = Dwarf_Text(r, DwAt_Name);
    const bool parameter = tag == DwTag_FormalParameter;
    if (r->cpp() && name) {
        // A definition taken from a class declaration carries its qualified name, so "::" in it
        // marks a member function; a hidden procedure counts as one too. Elsewhere "___this" is
        // kept as an ordinary name.
        const bool member_function =
            procedure &&
            (procedure->kind == Sym_Hidden || (procedure->kind == Sym_Procedure && std::strstr(procedure->name, "::")));
        if (parameter && member_function && std::strcmp(name, "___this") == 0) name = "this";
        else if (starts(name, "<Anon")) name = nullptr;
    } else if (parameter && !r->find(DwAt_Name)) {
        // The empty name keeps a nameless parameter as a symbol. Other variables without a name,
        // and C++ ones starting with "<Anon", end with a null name and are dropped below.
        name = "";
    }
    // "__struct_result" can still get a symbol, but it is neither counted nor flagged as a
    // parameter.
    const bool counted =
        parameter && procedure && Dbg_HasBlock(procedure) && !(name && std::strcmp(name, "__struct_result") == 0);
    if (counted) Dbg_AsScope(procedure)->parameter_count++;
    if (!location || !name || location->value == 0) return;
    uint32_t where = 0;
    const int variable_class = r->ops->DecodeLocation(r, location->data, location->value, tag, &where);
    VariableSymbol *v = Dbg_NewVariable(r->image, Dwarf_ReaderName(r, name), block, &description, variable_class);
    if (!v) Dbg_DebugFail(ErrMess_OutOfStore);
    v->location = where;
    if (counted) v->declaration |= Decl_Parameter;
}

void Dwarf_AddTypedef(DwarfReader *r, uint32_t offset, BlockRecord *block) {
    const char *name = Dwarf_Text(r, DwAt_Name);
    const TypeWord named = Dwarf_TypeOfEntry(r);
    const TypeWord t = Dwarf_NewTypeRecord(r, DwTag_Typedef, offset);
    auto *record = reinterpret_cast<SymbolRecord *>(t.base_or_record);
    // The list holds the records that were made for a reference but not yet named. Taking this one
    // off it matters as much as finding it: the destructor enters whatever is left as hidden, and
    // would enter this record a second time.
    auto pending = std::find(r->unnamed_typedefs.begin(), r->unnamed_typedefs.end(), record);
    if (pending == r->unnamed_typedefs.end()) return;  // read once already
    r->unnamed_typedefs.erase(pending);
    if (!Dbg_NewTypeName(r->image, Dwarf_ReaderName(r, name ? name : "<NULL>"), block, &named, record))
        Dbg_DebugFail(ErrMess_OutOfStore);
}

// Fills the record for a structure, class or union and, as a rule, makes a tag whose block
// receives what is nested inside. qualified_name later climbs those blocks to build names such as
// "Outer::Foo::Foo".
void Dwarf_AddAggregate(DwarfReader *r, uint32_t tag, uint32_t offset, SymbolRecord *scope, BlockRecord *block,
                        bool children) {
    const TypeWord t = Dwarf_NewTypeRecord(r, tag, offset);
    auto *record = reinterpret_cast<StructTypeRecord *>(t.base_or_record);
    const char *name = Dwarf_Text(r, DwAt_Name);
    if (!name) name = "<NULL>";
    uint32_t size = 0;
    Dwarf_Value(r, DwAt_ByteSize, &size);
    record->byte_size = size;
    // Such an entry gets a record but no tag: "__K_Foo" is recorded as "Foo", and its children go
    // to the enclosing scope and block, which are left as passed in.
    if (r->cpp() && starts(name, "__K_")) {
        record->name = Dwarf_ReaderName(r, name + 4);
    } else {
        record->name = Dwarf_ReaderName(r, name);
        ScopeSymbol *tag_symbol = Dbg_NewStructTag(r->image, record->name, block, &t);
        if (!tag_symbol) Dbg_DebugFail(ErrMess_OutOfStore);
        scope = tag_symbol;
        block = &tag_symbol->block;
    }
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

// Collects one member for the aggregate being walked; Dwarf_AddAggregate copies the list to image
// memory afterwards. The offset stays -1 when no location of a known form is found.
void Dwarf_AddMember(DwarfReader *r, bool inheritance, std::vector<DwarfPending> *members) {
    DwarfPending p{};
    MemberDescriptor *m = &p.member;
    m->offset = -1;
    const TypeWord declared = Dwarf_TypeOfEntry(r);
    m->type = declared;
    uint32_t bits = 0;
    if (Dwarf_Value(r, DwAt_BitSize, &bits)) {
        auto *field = static_cast<BitFieldRecord *>(Dbg_ImageAllocZero(r->image, sizeof(BitFieldRecord)));
        if (!field) Dbg_DebugFail(ErrMess_OutOfStore);
        uint32_t bit_offset = 0;
        Dwarf_Value(r, DwAt_BitOffset, &bit_offset);
        field->declared = declared;
        field->container = BaseType_UnsignedInt;
        field->width = uint8_t(bits);
        // The bit offset counts from the top of a 32-bit unit, while the shift counts from the
        // bottom. A field 3 bits wide at bit offset 5 gives 32 - 3 - 5 = 24.
        field->shift = uint8_t(32 - bits - bit_offset);
        m->type = Dbg_RecordTypeWord(TypeKind_BitField, field);
    }
    const DwarfAttribute *location = r->find(DwAt_Location);
    if (!location || !location->data) location = r->find(DwAt_DataMemberLocation);
    if (location && location->data && location->value > 0) {
        DebugCursor c(location->data, location->value, r->big, r->section_name);
        const uint8_t op = c.u8();
        // Only the first operation is read. Operation 4 is followed by a four-byte constant, 0x23
        // by a ULEB128 number: the bytes 23 90 01 give 0x10 + (1 << 7) = 144.
        if (op == 4) m->offset = int32_t(c.u32());
        else if (op == 0x23) m->offset = int32_t(c.uleb());
    }
    const char *name = Dwarf_Text(r, DwAt_Name);
    if (r->cpp() && inheritance) {
        // The range test needs the structure, class and union kinds to stay next to each other. A
        // base class whose entry is not yet read has a record without a name, so its member gets
        // the placeholder and name_base_classes puts the name in later.
        const bool aggregate =
            declared.kind >= TypeKind_Structure && declared.kind <= TypeKind_Union && declared.base_or_record;
        const char *base =
            aggregate ? reinterpret_cast<const StructTypeRecord *>(declared.base_or_record)->name : nullptr;
        m->name = base ? Dwarf_ReaderName(r, ("::" + std::string(base)).c_str()) : base_class_placeholder();
    } else if (r->cpp() && (starts(name, "__P_") || starts(name, "__K_"))) {
        m->name = Dwarf_ReaderName(r, ("::" + std::string(name + 4)).c_str());
    } else if (r->cpp() && starts(name, "__C_")) {
        m->name = Dwarf_ReaderName(r, "::CORE_OF_CLASS");
    } else {
        m->name = Dwarf_ReaderName(r, name);
    }
    members->push_back(p);
}

void Dwarf_AddEnumeration(DwarfReader *r, uint32_t offset, BlockRecord *block, const char *name, uint32_t byte_size,
                          std::vector<DwarfPending> &pending) {
    const TypeWord t = Dwarf_NewTypeRecord(r, DwTag_EnumerationType, offset);
    auto *record = reinterpret_cast<EnumTypeRecord *>(t.base_or_record);
    bool negative = false;
    // One negative value is enough to make the whole enumeration signed.
    for (const DwarfPending &p : pending) negative = negative || p.value < 0;
    static const uint32_t signed_row[6] = {BaseType_Void, BaseType_SignedChar, BaseType_Short,
                                           BaseType_Void, BaseType_Int,        BaseType_Void};
    static const uint32_t unsigned_row[6] = {BaseType_Void, BaseType_Char,        BaseType_UnsignedShort,
                                             BaseType_Void, BaseType_UnsignedInt, BaseType_Void};
    // The size is the index into the row, and only 1, 2 and 4 give an integer type. One byte with
    // a negative value is a signed char, two bytes without one an unsigned short; sizes over 5 are
    // caught before the lookup and give void.
    record->base = byte_size > 5 ? BaseType_Void : (negative ? signed_row : unsigned_row)[byte_size];
    record->name = Dwarf_ReaderName(r, name);
    record->count = uint32_t(pending.size());
    if (pending.empty()) return;
    record->constants =
        static_cast<SymbolRecord **>(Dbg_ImageAllocZero(r->image, pending.size() * sizeof(SymbolRecord *)));
    if (!record->constants) Dbg_DebugFail(ErrMess_OutOfStore);
    const TypeWord base = Dbg_BaseTypeWord(record->base);
    for (size_t i = 0; i < pending.size(); i++) {
        // An enumerator without a name gives its value no symbol.
        if (!pending[i].name) continue;
        EnumConstantSymbol *c =
            Dbg_NewEnumConstant(r->image, Dwarf_ReaderName(r, pending[i].name), block, &base, pending[i].value);
        if (!c) Dbg_DebugFail(ErrMess_OutOfStore);
        // The table is filled from the back: of three enumerators the first goes to slot 2 and the
        // last to slot 0. A nameless one is still included in the count and leaves its slot null,
        // so users of the table must check for that.
        record->constants[pending.size() - 1 - i] = c;
    }
}

namespace {

// The members of a tag's record still named by the base-class placeholder.
void name_base_classes(SymbolRecord *tag) {
    if (tag->type.kind < TypeKind_Structure || tag->type.kind > TypeKind_Union || !tag->type.base_or_record) return;
    auto *record = reinterpret_cast<StructTypeRecord *>(tag->type.base_or_record);
    for (uint32_t i = 0; i < record->member_count; i++) {
        MemberDescriptor *m = &record->members[i];
        if (m->name != base_class_placeholder()) continue;
        const TypeWord &t = m->type;
        // A base class that still has no usable record or name keeps the placeholder.
        if (t.kind < TypeKind_Structure || t.kind > TypeKind_Union || !t.base_or_record) continue;
        const char *base = reinterpret_cast<const StructTypeRecord *>(t.base_or_record)->name;
        if (base) m->name = Dwarf_CountedName(tag->image, ("::" + std::string(base)).c_str());
    }
}

// Goes through nested scopes and tags, correcting the file of each procedure and the names of base
// classes. The depth limit bounds the recursion; anything nested deeper than 256 levels is left as
// it was.
void check_block(DwarfReader *r, ScopeSymbol *unit, BlockRecord *block, int depth) {
    if (depth > 256) return;
    for (SymbolRecord *s = block->scopes; s; s = s->block_link) {
        ScopeSymbol *p = Dbg_AsScope(s);
        // Hidden procedures have another kind and are passed over, though their blocks are still
        // searched. The test on the line operations limits this to units whose lines are in the
        // version 2 format.
        if ((s->kind == Sym_Procedure || s->kind == Sym_ProcedureOther) && p->unit && p->unit->ops == &Dwarf2_LineOps) {
            LinePosition position{};
            // The unit's rows are decoded once, then each procedure is a binary search.
            const int e = Dwarf2_AddressToLine(r->processor, p->unit, p->entry, 0, &position, nullptr);
            if (e == 0 && position.file) {
                // The procedure may come from a file other than the unit's main one, such as an
                // included header, so it is moved to the file its entry address belongs to. If the
                // lookup succeeds without a file, the unit's own stays.
                p->unit = position.file;
            } else if (e == ErrMess_Lost) {
                r->warn();
                Dbg_HostPrintf(r->processor,
                               "WARNING: Corrupt line information for symbol '%s' at address 0x%lx in compile unit "
                               "'%s'\n",
                               s->name, static_cast<unsigned long>(p->entry), unit->unit ? unit->unit->name : "");
            } else if (e) {
                // Damaged line data costs only a warning and the procedure keeps its file, but
                // other errors stop the debugger.
                Dbg_DebugFail(e);
            }
        }
        if (Dbg_HasBlock(s)) check_block(r, unit, &p->block, depth + 1);
    }
    for (SymbolRecord *s = block->members; s; s = s->block_link)
        if (s->kind == Sym_Tag) {
            name_base_classes(s);
            check_block(r, unit, &Dbg_AsScope(s)->block, depth + 1);
        }
}

}  // namespace

// Belongs after the entries have been read: a base class can be named only once its own entry has
// filled in the record. It starts from the unit scopes that Dwarf_BeginUnit put under the table's
// root.
void Dwarf2_CheckFileScopes(DwarfReader *r) {
    SymbolTable *table = Dbg_SymbolTableOf(r->image);
    if (!table) return;
    for (SymbolRecord *u = table->root->block.scopes; u; u = u->block_link)
        if (Dbg_HasBlock(u)) check_block(r, Dbg_AsScope(u), &Dbg_AsScope(u)->block, 0);
}
