// Symbol tables: creation, name lookups, accessors, type-word tests and
// the conversions between source positions and addresses.
#include "dbg/image/symbols.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/image/low_symbols.h"

namespace {

// "$root" as a counted name.
const char root_name_text[] = "\5$root";

// Zeroed memory comes from calloc and no constructor runs, so the symbol types have to stay plain
// records. Every pointer and count starts at zero, and the creators set only what differs.
// Dbg_FreeSymbolTable gives the records back with std::free, so a symbol that joins a table must
// not come from new.
template <typename T>
T *new_symbol(size_t extra = 0) {
    return static_cast<T *>(std::calloc(1, sizeof(T) + extra));
}

// ScopeSymbol already holds one return slot, so only the slots beyond the first need extra room: a
// count of 3 adds two words, while 1, 0 and the -1 of the root add none.
ScopeSymbol *new_scope_record(int32_t return_count) {
    const size_t extra = return_count > 1 ? size_t(return_count - 1) * sizeof(uint32_t) : 0;
    return new_symbol<ScopeSymbol>(extra);
}

SymbolTable *table_of(ImageRecord *image) { return Dbg_SymbolTableOf(image); }

// Null for a null symbol and for one with no enclosing block. The cast relies on the block's owner
// being a scope record.
const ScopeSymbol *owner_of(const SymbolRecord *s) {
    return s && s->enclosing ? static_cast<const ScopeSymbol *>(s->enclosing->owner) : nullptr;
}

// The scope-table rule on any table: the newest symbol of a non-zero kind
// whose enclosing block belongs to the scope (any scope when none).
int find_in_scope(NameTable *table, const char *name, const SymbolRecord *scope, SymbolRecord **out) {
    // The out pointer is written only on success, so a caller's earlier value survives both
    // failures.
    NameNode *node = nullptr;
    if (Dbg_FindNameNode(table, name, &node, nullptr)) return ErrMess_NotFound;
    SymbolRecord *found = nullptr;
    for (SymbolRecord *s = node->newest; s; s = s->same_name) {
        if (s->kind == Sym_Hidden) continue;
        if (scope && (!s->enclosing || s->enclosing->owner != scope)) continue;
        // The walk goes on after the first match, because a second one makes the name ambiguous
        // instead of letting the newest win. With no scope given, two symbols of the same name in
        // different procedures are enough for that.
        if (found) return ErrMess_Ambiguous;
        found = s;
    }
    if (!found) return ErrMess_NotFound;
    *out = found;
    return 0;
}

// This is the 32-bit FNV-1a hash. All 32 bits are stored in the node, so growing the index never
// reads the names again and a lookup can reject most nodes without comparing text.
uint32_t index_hash(const char *name) {
    uint32_t h = 2166136261u;
    for (const char *p = name; *p; p++) h = (h ^ uint8_t(*p)) * 16777619u;
    return h;
}

// The caller must already know that the name has no node here, as nothing checks for duplicates.
// The index starts at 64 slots and doubles when the count reaches its size, so the 65th name makes
// it 128. Sizes stay powers of two, which the masking with size - 1 depends on.
void index_name(NameTable *table, NameNode *node) {
    std::vector<NameNode *> &index = table->index;
    if (table->count >= index.size()) {
        std::vector<NameNode *> grown(index.empty() ? 64 : 2 * index.size());
        for (NameNode *n : index)
            while (n) {
                // The old link is saved first because the node's only index link is about to be
                // reused for its new slot. The order within a slot may turn round, which is
                // harmless as each name has a single node.
                NameNode *next = n->index_next;
                NameNode *&slot = grown[n->index_hash & (grown.size() - 1)];
                n->index_next = slot;
                slot = n;
                n = next;
            }
        index.swap(grown);
    }
    // The slot is worked out after any growth; one taken before the swap would refer to the old,
    // smaller index.
    NameNode *&slot = index[node->index_hash & (index.size() - 1)];
    node->index_next = slot;
    slot = node;
    table->count++;
}

}  // namespace

// The result is used directly as a subscript into the buckets, so it must stay below
// SymbolBuckets.
unsigned Dbg_SymbolHash(const char *name) { return Dbg_NameHash(name); }

int Dbg_CreateSymbolTable(ImageRecord *image) {
    // The parentheses value-initialise the table, which clears the buckets and counts before first
    // use.
    auto *table = new (std::nothrow) SymbolTable();
    if (!table) return ErrMess_OutOfStore;
    // The table is attached to the image before the root is made, because Dbg_NewScope finds its
    // table through the image. If the root fails, the pointer is cleared again so that the image
    // is not left with a freed table.
    image->symbols = table;
    // The + 1 steps over the length byte of the counted name. With no enclosing block the root
    // joins no block list and is reached through table->root or by name.
    ScopeSymbol *root = Dbg_NewScope(image, root_name_text + 1, nullptr, -1, nullptr);
    if (!root) {
        Dbg_FreeSymbolTable(table);
        image->symbols = nullptr;
        return ErrMess_OutOfStore;
    }
    root->entry = 0xFFFFFFFFu;
    table->root = root;
    return 0;
}

// Symbols are reached through their name nodes, not through the blocks, so each linked symbol is
// met exactly once. Blocks made by Dbg_NewBlock and the name texts are not freed here. The image's
// pointer to the table is not cleared either; that is left to the caller.
void Dbg_FreeSymbolTable(SymbolTable *table) {
    if (!table) return;
    for (NameTable *names : {&table->scopes, &table->identifiers})
        for (NameNode *&bucket : names->buckets)
            while (NameNode *node = bucket) {
                bucket = node->next;
                for (SymbolRecord *s = node->newest; s;) {
                    // The link is read before the record that holds it is freed; the bucket head
                    // is moved on before its node is freed for the same reason.
                    SymbolRecord *next = s->same_name;
                    std::free(s);
                    s = next;
                }
                std::free(node);
            }
    delete table;
}

// The name pointer is stored in both symbol and node without a copy, so the text must live as long
// as the table. The creators set the kind themselves, since this step does not touch it.
void Dbg_LinkSymbol(const char *name, BlockRecord *enclosing, ImageRecord *image, SymbolRecord ***tail,
                    NameTable *table, SymbolRecord *symbol, const TypeWord *type) {
    NameNode *node = nullptr;
    if (Dbg_FindNameNode(table, name, &node, nullptr)) {
        // malloc leaves the node unset, so each field is assigned here or in index_name. The node
        // keeps the name pointer of the first symbol that used the name, and later symbols share
        // that node.
        node = static_cast<NameNode *>(std::malloc(sizeof(NameNode)));
        if (!node) return;  // the symbol is then only reachable through its block
        NameNode **bucket = &table->buckets[Dbg_SymbolHash(name)];
        node->next = *bucket;
        node->newest = nullptr;
        node->name = name;
        *bucket = node;
        node->index_hash = index_hash(name);
        index_name(table, node);
    }
    // Pushing at the front keeps the newest symbol first, the order in which the lookups walk.
    symbol->same_name = node->newest;
    node->newest = symbol;
    symbol->enclosing = enclosing;
    symbol->image = image;
    // This must be null before the symbol joins a list, as the tail walk below stops at the first
    // null link.
    symbol->block_link = nullptr;
    symbol->name = name;
    if (type) symbol->type = *type;
    else Dbg_SetBaseType(&symbol->type, BaseType_Void);
    // The tail holds the address of the last link field. In an empty list that is the block's own
    // head, so the first symbol is stored there and the tail moves to that symbol's block_link.
    // Members thus stay in creation order and appending needs no walk from the head.
    if (enclosing && tail) {
        // Members appended since the tail was last set are passed over.
        while (**tail) *tail = &(**tail)->block_link;
        **tail = symbol;
        *tail = &symbol->block_link;
    }
}

// The two tails point into the block itself while its lists are empty, so a block must not be
// copied or moved once it is set up. Running this again on a block in use would drop its members
// from the lists.
void Dbg_InitBlock(BlockRecord *block, BlockRecord *enclosing, SymbolRecord *owner, uint32_t low, uint32_t high) {
    block->next = nullptr;
    block->enclosing = enclosing;
    block->ordinal = 0;
    block->owner = owner;
    block->scopes = nullptr;
    block->members = nullptr;
    block->low = low;
    block->high = high;
    block->scopes_tail = &block->scopes;
    block->members_tail = &block->members;
}

BlockRecord *Dbg_NewBlock(ImageRecord *image, BlockRecord *enclosing, SymbolRecord *owner, uint32_t low,
                          uint32_t high) {
    // The memory belongs to the image, not to the symbol table. The new block is not chained to
    // its procedure's other blocks, and its ordinal stays 0 until the caller sets both.
    auto *block = static_cast<BlockRecord *>(Dbg_ImageAllocZero(image, sizeof(BlockRecord)));
    if (block) Dbg_InitBlock(block, enclosing, owner, low, high);
    return block;
}

// The symbol goes into the scopes table and, if it is enclosed, onto the scopes list of that
// block. Entry, unit, markers and return addresses stay zero for the caller to fill in.
ScopeSymbol *Dbg_NewScope(ImageRecord *image, const char *name, BlockRecord *enclosing, int32_t return_count,
                          const TypeWord *type) {
    SymbolTable *table = table_of(image);
    ScopeSymbol *s = table ? new_scope_record(return_count) : nullptr;
    if (!s) return nullptr;
    s->kind = Sym_Procedure;
    Dbg_LinkSymbol(name, enclosing, image, enclosing ? &enclosing->scopes_tail : nullptr, &table->scopes, s, type);
    // The embedded block starts without an enclosing block even when the symbol has one, so a walk
    // outwards from it ends at this scope unless a caller links it further.
    Dbg_InitBlock(&s->block, nullptr, s, 0, 0);
    s->return_count = return_count;
    return s;
}

// The variable joins the identifiers table and the members list. Its location and declaration word
// stay zero until the caller sets them.
VariableSymbol *Dbg_NewVariable(ImageRecord *image, const char *name, BlockRecord *enclosing,
                                const TypeDescription *type, int32_t variable_class) {
    SymbolTable *table = table_of(image);
    auto *s = table ? new_symbol<VariableSymbol>() : nullptr;
    if (!s) return nullptr;
    s->kind = Sym_Variable;
    Dbg_LinkSymbol(name, enclosing, image, enclosing ? &enclosing->members_tail : nullptr, &table->identifiers, s,
                   type ? &type->type : nullptr);
    // The accessor argument is copied only together with an accessor; otherwise both stay zero.
    if (type && type->accessor) {
        s->accessor = type->accessor;
        s->accessor_argument = type->accessor_argument;
    }
    s->variable_class = variable_class;
    return s;
}

// A tag is hashed with the scopes but listed among the block's members. A structure and a variable
// of the same name therefore never meet in one name list.
ScopeSymbol *Dbg_NewStructTag(ImageRecord *image, const char *name, BlockRecord *enclosing, const TypeWord *type) {
    SymbolTable *table = table_of(image);
    ScopeSymbol *s = table ? new_scope_record(0) : nullptr;
    if (!s) return nullptr;
    s->kind = Sym_Tag;
    Dbg_LinkSymbol(name, enclosing, image, enclosing ? &enclosing->members_tail : nullptr, &table->scopes, s, type);
    Dbg_InitBlock(&s->block, nullptr, s, 0, 0);
    return s;
}

SymbolRecord *Dbg_NewTypeNameRecord() { return new_symbol<SymbolRecord>(); }

// With no table the given record is left untouched and still belongs to the caller. Once linked it
// belongs to the table, so it must not be passed a second time.
SymbolRecord *Dbg_NewTypeName(ImageRecord *image, const char *name, BlockRecord *enclosing, const TypeWord *type,
                              SymbolRecord *record) {
    SymbolTable *table = table_of(image);
    if (!table) return nullptr;
    SymbolRecord *s = record ? record : new_symbol<SymbolRecord>();
    if (!s) return nullptr;
    s->kind = Sym_TypeName;
    Dbg_LinkSymbol(name, enclosing, image, enclosing ? &enclosing->members_tail : nullptr, &table->identifiers, s, type);
    return s;
}

EnumConstantSymbol *Dbg_NewEnumConstant(ImageRecord *image, const char *name, BlockRecord *enclosing,
                                        const TypeWord *type, int32_t value) {
    SymbolTable *table = table_of(image);
    auto *s = table ? new_symbol<EnumConstantSymbol>() : nullptr;
    if (!s) return nullptr;
    s->kind = Sym_EnumConstant;
    Dbg_LinkSymbol(name, enclosing, image, enclosing ? &enclosing->members_tail : nullptr, &table->identifiers, s, type);
    s->value = value;
    return s;
}

// The bucket is reported even when the name is not found, provided table and name are given. The
// node is written only on success.
int Dbg_FindNameNode(NameTable *table, const char *name, NameNode **out_node, NameNode ***out_bucket) {
    if (!table || !name) return ErrMess_NotFound;
    if (out_bucket) *out_bucket = &table->buckets[Dbg_SymbolHash(name)];
    // A name has one node in a table: the index holds every node of the buckets.
    if (table->index.empty()) return ErrMess_NotFound;
    // The test for an empty index has to come first: with no slots, size - 1 would wrap round and
    // the subscript would fall outside the vector.
    const uint32_t h = index_hash(name);
    for (NameNode *n = table->index[h & (table->index.size() - 1)]; n; n = n->index_next)
        if (n->index_hash == h && std::strcmp(n->name, name) == 0) {
            *out_node = n;
            return 0;
        }
    return ErrMess_NotFound;
}

int Dbg_FindScopeSymbol(ImageRecord *image, const char *name, SymbolRecord *scope, SymbolRecord **out) {
    SymbolTable *table = table_of(image);
    if (!table) return ErrMess_NotFound;
    return find_in_scope(&table->scopes, name, scope, out);
}

// The newest symbol of exactly this block wins, with no test for ambiguity. The kind is not looked
// at, so hidden symbols can be found here, unlike in find_in_scope. Enclosing blocks are not
// searched.
int Dbg_FindBlockSymbol(ImageRecord *image, const char *name, const BlockRecord *block, SymbolRecord **out) {
    SymbolTable *table = table_of(image);
    NameNode *node = nullptr;
    if (!table || Dbg_FindNameNode(&table->identifiers, name, &node, nullptr)) return ErrMess_NotFound;
    for (SymbolRecord *s = node->newest; s; s = s->same_name)
        if (s->enclosing == block) {
            *out = s;
            return 0;
        }
    return ErrMess_NotFound;
}

// The whole procedure is searched regardless of block, so two inner blocks that declare the same
// name clash. The frame's line is then used to choose between them.
int Dbg_FindLocalSymbol(const char *name, const FrameRecord *frame, SymbolRecord **out) {
    SymbolTable *table = table_of(frame->image);
    if (!table) return ErrMess_NotFound;
    SymbolRecord *first = nullptr;
    int r = find_in_scope(&table->identifiers, name, frame->procedure, &first);
    if (r == 0) *out = first;
    if (r != ErrMess_Ambiguous || (!frame->position.file && frame->position.line == 0xFFFFFFFFu)) return r;
    // Same-named symbols of one scope: the declaration line tells them apart.
    NameNode *node = nullptr;
    // The answer needs no test: an ambiguous result means that the first search found this node.
    Dbg_FindNameNode(&table->identifiers, name, &node, nullptr);
    SymbolRecord *match = nullptr;
    for (SymbolRecord *s = node->newest; s; s = s->same_name) {
        if (s->kind == Sym_Hidden) continue;
        if (frame->procedure && (!s->enclosing || s->enclosing->owner != frame->procedure)) continue;
        if ((s->declaration & 0x3FFFFFu) != frame->position.line) continue;
        if (match) return ErrMess_Ambiguous;
        match = s;
    }
    if (!match) return ErrMess_NotFound;
    *out = match;
    return 0;
}

int Dbg_FindVisibleSymbol(const char *name, const FrameRecord *frame, SymbolRecord **out) {
    // Blocks are walked from the inside out, so an inner declaration hides an outer one of the
    // same name. If the walk finds nothing, the search ends there; the procedure-wide search
    // serves only frames without a block or an address.
    if (frame->block && frame->address) {
        for (const BlockRecord *b = frame->block; b; b = b->enclosing) {
            int r = Dbg_FindBlockSymbol(frame->image, name, b, out);
            if (r != ErrMess_NotFound) return r;
        }
        return ErrMess_NotFound;
    }
    return Dbg_FindLocalSymbol(name, frame, out);
}

const char *Dbg_SymbolName(const SymbolRef *ref) { return ref->symbol->name; }
TypeWord Dbg_SymbolType(const SymbolRef *ref) { return ref->symbol->type; }

// The kind is tested before the cast because only variables carry the class word; other symbols
// answer 0, which is no VariableClass value.
int32_t Dbg_SymbolVariableClass(const SymbolRef *ref) {
    const SymbolRecord *s = ref->symbol;
    return s->kind == Sym_Variable ? static_cast<const VariableSymbol *>(s)->variable_class : 0;
}

// Neither kind is tested, so both refs must name variables. Only the location words are compared,
// not the classes: a register number and a frame offset of equal value count as shared.
int Dbg_SymbolsShareLocation(const SymbolRef *a, const SymbolRef *b) {
    return static_cast<const VariableSymbol *>(a->symbol)->location ==
                   static_cast<const VariableSymbol *>(b->symbol)->location
               ? 1
               : 0;
}

// The ref must name a procedure, scope or tag, as shorter records have no such word.
int32_t Dbg_ProcedureParameterCount(const SymbolRef *ref) {
    return static_cast<const ScopeSymbol *>(ref->symbol)->parameter_count;
}

int Dbg_SymbolFromDwarf2(const SymbolRef *ref) {
    const FileEntry *unit = static_cast<const ScopeSymbol *>(ref->symbol)->unit;
    return unit && (unit->flags & 2) ? 1 : 0;
}

const char *Dbg_SymbolFileName(const SymbolRef *ref) {
    const FileEntry *unit = static_cast<const ScopeSymbol *>(ref->symbol)->unit;
    return unit ? unit->name : nullptr;
}

int Dbg_FrameForProcedure(ProcessorState *processor, const SymbolRef *ref, FrameRecord *frame) {
    SymbolRecord *s = ref->symbol;
    // Hidden symbols and unknown kinds are turned away. A procedure is used as it stands; a
    // variable, type name, constant or tag leads to the owner of its enclosing block.
    if (s->kind < 1 || s->kind > 7) return ErrMess_NotFound;
    ScopeSymbol *procedure = s->kind == Sym_Procedure || s->kind == Sym_ProcedureOther || s->kind == Sym_OpenProcedure
                                 ? Dbg_AsScope(s)
                                 : const_cast<ScopeSymbol *>(owner_of(s));
    if (!procedure) return ErrMess_NotFound;
    frame->image = procedure->image;
    frame->procedure = procedure;
    // The frame begins at the outermost block, and Dbg_NarrowFrameBlock comes last, once the
    // position has been set.
    frame->block = &procedure->block;
    frame->position = LinePosition{};
    LinePosition entry{};
    Dbg_SetFramePosition(processor, frame, &entry, 1);
    Dbg_FindLineCursor(procedure, &frame->position);
    return Dbg_NarrowFrameBlock(frame);
}

int Dbg_ForEachFileScope(void *argument, ImageRecord *image, FileScopeFn function, void *user) {
    SymbolTable *table = table_of(image);
    if (!table) return ErrMess_NoSuchSymTable;
    // Only the direct children of the root are visited. The next link is read after the callback
    // returns, so the callback must not free or relink the unit it was given. A non-zero answer
    // stops the walk and is passed on.
    for (SymbolRecord *unit = table->root->block.scopes; unit; unit = unit->block_link) {
        const FileEntry *file = Dbg_HasBlock(unit) ? Dbg_AsScope(unit)->unit : nullptr;
        SymbolRef ref{unit, nullptr, 0};
        if (int r = function(argument, file ? file->name : unit->name, &ref, user)) return r;
    }
    return 0;
}

int Dbg_ForEachSourceFile(void *argument, ImageRecord *image, FileScopeFn function, void *user) {
    if (!table_of(image)) return ErrMess_NoSuchSymTable;
    // This walks the image's line-data entries instead of the scope tree, in list order, with the
    // same stop on a non-zero answer. The symbol table is required but not read.
    for (FileEntry *f = image->files; f; f = f->next) {
        SymbolRef ref{static_cast<SymbolRecord *>(f->compile_scope), nullptr, 0};
        if (int r = function(argument, f->name, &ref, user)) return r;
    }
    return 0;
}

// Indirection is cleared too, so a pointer type becomes a plain base type. The same pointer is
// returned so that the call can be used inside an expression.
TypeWord *Dbg_SetBaseType(TypeWord *type, uint32_t code) {
    type->kind = TypeKind_Base;
    type->indirection = 0;
    type->base_or_record = code;
    return type;
}

int Dbg_IsIntegralType(const TypeWord *type) {
    // The unsigned cast turns negative codes into large ones, which leaves base codes 0 to 9.
    // Indirection is not considered: a pointer to such a type also answers 1, so test
    // Dbg_IsPointerType first where that matters.
    return (type->kind == TypeKind_Base && uint32_t(type->base_or_record) < 10) || type->kind == TypeKind_Enumeration ? 1 : 0;
}

int Dbg_IsPointerType(const TypeWord *type) { return type->indirection != 0 ? 1 : 0; }

int Dbg_IsFunctionType(const TypeWord *type) {
    return type->kind == TypeKind_Base && type->base_or_record == BaseType_Function ? 1 : 0;
}

// The out record is written only when both steps succeed. Its names point into the symbol and line
// data and must not be used after those are freed.
int Dbg_AddressToPosition(ProcessorState *processor, uint32_t address, SourcePosition *out) {
    ScopeSymbol *procedure = nullptr;
    if (int r = Dbg_AddressToProcedure(processor, address, &procedure)) return r;
    LinePosition line{};
    AddressRange range{};
    if (int r = Dbg_ProcedureLine(processor, procedure, address, &line, &range)) return r;
    out->image = procedure->image;
    out->file = line.file ? line.file->name : nullptr;
    out->procedure = procedure->name;
    out->line = line.line;
    out->statement = line.statement;
    out->column = line.column;
    return 0;
}

bool Dbg_SourceNameMatches(const char *recorded, const char *given) {
    if (std::strcmp(recorded, given) == 0) return true;
    const size_t r = std::strlen(recorded), g = std::strlen(given);
    // For /work/lib/main.s and lib/main.s the lengths are 16 and 10, so the byte at 5 must be a
    // slash, and it is. Against /work/main.s, ain.s finds m at 6 and fails. Requiring g < r keeps
    // that subscript from going below zero.
    return g && g < r && recorded[r - g - 1] == '/' && std::strcmp(recorded + r - g, given) == 0;
}

uint32_t Dbg_CollectFileEntries(ProcessorState *processor, ImageRecord *image, const char *file, uint32_t line,
                                FileEntry **out, uint32_t room) {
    // Counting goes on past the room, so a caller can compare the answer with its room, make an
    // array of that size and ask again.
    uint32_t n = 0;
    for (FileEntry *f = image->files; f; f = f->next)
        if (Dbg_SourceNameMatches(f->name, file) && f->ops->HoldsLine(processor, f, line)) {
            if (n < room) out[n] = f;
            ++n;
        }
    return n;
}

int Dbg_FileLineToAddress(ProcessorState *processor, const FileLine *where, LinePosition *out_position,
                          uint32_t *out_address) {
    if (!where->image || !where->file) return ErrMess_NoFileData;
    FileEntry *first_room[16];
    std::vector<FileEntry *> more;
    FileEntry **entries = first_room;
    uint32_t n = Dbg_CollectFileEntries(processor, where->image, where->file, where->line, first_room, 16);
    // Seventeen or more matches overflow the local array, so the search is repeated into a vector
    // of the exact size.
    if (n > 16) {
        more.resize(n);
        entries = more.data();
        n = Dbg_CollectFileEntries(processor, where->image, where->file, where->line, entries, n);
    }
    if (n == 0) {
        // A file with lines, none of them this one.
        for (FileEntry *f = where->image->files; f; f = f->next)
            if (f->line_data && Dbg_SourceNameMatches(f->name, where->file)) return ErrMess_LineNotFound;
        // This answer means that no entry matches the name, or that the matching ones have no line
        // data.
        return ErrMess_NoFileData;
    }
    int failure = 0;
    bool answered = false;
    uint32_t agreed = 0;
    // One source file can have several entries, and those that answer must agree on the address.
    // The first disagreement ends the search as ambiguous, while an entry that fails is only
    // remembered.
    for (uint32_t i = 0; i < n; i++) {
        LinePosition ask{entries[i], where->line, where->statement, where->column, 0};
        uint32_t address = 0;
        int r = entries[i]->ops->LineToAddress(processor, entries[i], &ask, &address);
        if (r) {
            failure = r;
            continue;
        }
        if (answered && address != agreed) return ErrMess_Ambiguous;
        answered = true;
        agreed = address;
    }
    // When no entry answered, the last failure is the result and the outputs are cleared.
    if (!answered) {
        if (out_position) out_position->file = nullptr;
        *out_address = 0;
        return failure;
    }
    // The position names the first collected entry, even when a later one supplied the address.
    if (out_position) *out_position = LinePosition{entries[0], where->line, where->statement, where->column, 0};
    *out_address = agreed;
    if (failure)
        Dbg_HostPrintf(processor, "WARNING: Source position to address conversion weak for %s:%d.%d -> 0x%lx\n",
                       where->file, int(where->line), int(where->column), static_cast<unsigned long>(agreed));
    return 0;
}

int Dbg_PositionToAddress(ProcessorState *processor, const SourcePosition *position, uint32_t *out_address) {
    FileLine where{position->image, position->file, position->line, position->statement, position->column};
    if (position->image && position->file && position->line)
        return Dbg_FileLineToAddress(processor, &where, nullptr, out_address);
    ScopeSymbol *procedure = nullptr;
    if (int r = Dbg_PositionProcedure(processor, position, &procedure)) return r;
    if (!procedure->unit) return ErrMess_DebugLevel;
    LinePosition ask{procedure->unit, position->line, position->statement, position->column, 0};
    int r = procedure->unit->ops->LineToAddress(processor, procedure->unit, &ask, out_address);
    // A procedure whose block has no enclosing block gets a second try across the file's entries
    // when its own unit lacks the line. If the caller gave no file, that try answers
    // ErrMess_NoFileData.
    if (r == ErrMess_LineNotFound && !procedure->block.enclosing)
        return Dbg_FileLineToAddress(processor, &where, nullptr, out_address);
    return r;
}

int Dbg_ProcedurePosition(ProcessorState *processor, SourcePosition *position, LineStatementColumn *out) {
    ScopeSymbol *procedure = nullptr;
    if (int r = Dbg_PositionProcedure(processor, position, &procedure)) return r;
    LinePosition line{};
    AddressRange range{};
    // The line is looked up at the procedure's entry, the address where its breakpoint goes, not
    // at the low end of its block.
    if (int r = Dbg_ProcedureLine(processor, procedure, procedure->entry, &line, &range)) return r;
    out->line = line.line;
    out->statement = line.statement;
    out->column = line.column;
    // A file name given by the caller is kept; only a null one is filled in, and only after the
    // lookups have succeeded.
    if (!position->file && line.file) position->file = line.file->name;
    return 0;
}

// The position goes through an address, so image and file are required, and a line whose entries
// disagree gives no procedure. Any procedure name in the position is ignored.
int Dbg_PositionToProcedure(ProcessorState *processor, const SourcePosition *position, const char **out_name) {
    FileLine where{position->image, position->file, position->line, position->statement, position->column};
    uint32_t address = 0;
    if (int r = Dbg_FileLineToAddress(processor, &where, nullptr, &address)) return r;
    ScopeSymbol *procedure = nullptr;
    if (int r = Dbg_AddressToProcedure(processor, address, &procedure)) return r;
    *out_name = procedure->name;
    return 0;
}

namespace {

// The last component of a qualified name and the class component before it.
bool split_qualified(const char *name, const char **cls, size_t *cls_len, const char **last) {
    // The last separator is the one that counts. In A::B::~B it stands at 4, so the last part is
    // ~B, and stepping back to the previous colon gives the class B of length 1. A leading
    // separator, as in ::f, gives a class of length 0.
    const char *sep = nullptr;
    for (const char *p = std::strstr(name, "::"); p; p = std::strstr(p + 2, "::")) sep = p;
    if (!sep) return false;
    *last = sep + 2;
    const char *start = sep;
    while (start > name && start[-1] != ':') --start;
    *cls = start;
    *cls_len = size_t(sep - start);
    return true;
}

}  // namespace

int Dbg_IsConstructorName(const char *name) {
    const char *cls, *last;
    size_t n;
    if (!split_qualified(name, &cls, &n, &last)) return 0;
    // The class part is not NUL-terminated, so lengths are compared before bytes: Box::Box matches
    // with 3 and 3, Box::Boxer fails with 3 and 5. A class of length 0 never matches.
    return n > 0 && std::strlen(last) == n && std::memcmp(cls, last, n) == 0 ? 1 : 0;
}

int Dbg_IsDestructorName(const char *name) {
    const char *cls, *last;
    size_t n;
    // The tilde is checked here and skipped in the comparison below, so Box::~Box compares Box
    // with Box.
    if (!split_qualified(name, &cls, &n, &last) || last[0] != '~') return 0;
    return n > 0 && std::strlen(last + 1) == n && std::memcmp(cls, last + 1, n) == 0 ? 1 : 0;
}

int Dbg_IsAssignmentOperatorName(const char *name) {
    const char *cls, *last;
    size_t n;
    // The whole last component must match, so operator== is not taken for an assignment. The class
    // part is not examined, but a name without a separator answers 0.
    return split_qualified(name, &cls, &n, &last) && std::strcmp(last, "operator=") == 0 ? 1 : 0;
}
