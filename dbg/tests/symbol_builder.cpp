/*
 * Turns short descriptions into scopes, blocks, variables and types of an image, and answers line
 * queries on its file entries from plain rows. SymbolBuilder makes each record with a Dbg_New
 * call, then sets ranges and links by hand. file() hangs a LineTableDouble and its operations on
 * the entry, so later line queries come back to the functions at the top. The image has to be set
 * before a creator runs, and the builder must outlive the use of its file entries, which point
 * into its row tables.
 */
#include "dbg/tests/symbol_builder.h"

#include <cstring>

namespace zeltest {
namespace {

LineTableDouble *table(FileEntry *f) { return LineTableDouble::of(f); }

// Leaves out->file alone, so a caller that needs it sets it. range may be null; otherwise it gets
// the start and the exclusive end.
void fill(const LineRow &r, LinePosition *out, uint32_t *range) {
    out->line = r.line;
    out->statement = r.statement;
    out->column = r.column;
    if (range) {
        range[0] = r.address;
        range[1] = r.end;
    }
}

// A covering row wins at once, wherever it stands in the table. Otherwise the row with the highest
// start at or below the address is the fallback: with rows 0x9000-0x9040 and 0x9040-0x9080,
// address 0x9090 gives the second row, or ErrMess_Lost when exact is set.
int address_to_line(ProcessorState *, FileEntry *f, uint32_t address, int exact, LinePosition *out, uint32_t *range) {
    LineTableDouble *t = table(f);
    ++t->calls;
    const LineRow *nearest = nullptr;
    for (const LineRow &r : t->rows) {
        if (address >= r.address && address < r.end) {
            fill(r, out, range);
            return 0;
        }
        if (r.address <= address && (!nearest || r.address > nearest->address)) nearest = &r;
    }
    if (exact || !nearest) return ErrMess_Lost;
    fill(*nearest, out, range);
    return 0;
}

int line_to_address(ProcessorState *, FileEntry *f, const LinePosition *p, uint32_t *out) {
    LineTableDouble *t = table(f);
    ++t->calls;
    for (const LineRow &r : t->rows)
        if (r.line == p->line && (p->statement <= 1 ? r.statement <= 1 : r.statement == p->statement)) {
            *out = r.address;
            return 0;
        }
    return ErrMess_LineNotFound;
}

void line_ranges(ProcessorState *, FileEntry *f, uint32_t first, uint32_t last,
                 void (*fn)(void *, uint32_t, uint32_t, const uint32_t *), void *arg) {
    LineTableDouble *t = table(f);
    ++t->calls;
    for (const LineRow &r : t->rows)
        if (r.line >= first && r.line <= last) {
            // The pair lives only for this call, so fn must copy the bounds to keep them.
            const uint32_t range[2] = {r.address, r.end};
            fn(arg, r.line, r.line, range);
        }
}

// Ignores the statement, so an entry can hold a line here that line_to_address cannot place.
int holds_line(ProcessorState *, FileEntry *f, uint32_t line) {
    LineTableDouble *t = table(f);
    ++t->calls;
    for (const LineRow &r : t->rows)
        if (r.line == line) return 1;
    return 0;
}

int covers_address(ProcessorState *, FileEntry *f, uint32_t address) {
    LineTableDouble *t = table(f);
    ++t->calls;
    for (const LineRow &r : t->rows)
        if (address >= r.address && address < r.end) return 1;
    return 0;
}

}  // namespace

const LineTableOps LineTableDouble::ops = {address_to_line, line_to_address, line_ranges, holds_line, covers_address};

const char *SymbolBuilder::name(const std::string &text) {
    // The count sits in front of the text, so "main" is stored as 4, m, a, i, n and the result
    // points at the m. A deque leaves older strings in place when it grows, which keeps earlier
    // results valid.
    names_.push_back(std::string(1, char(text.size() > 255 ? 255 : text.size())) + text);
    return names_.back().c_str() + 1;
}

FileEntry *SymbolBuilder::file(ScopeSymbol *unit, const std::string &file, std::vector<LineRow> rows) {
    FileEntry *f = Dbg_NewFileEntry(image, file.c_str());
    tables_.push_back(LineTableDouble{std::move(rows)});
    f->line_data = &tables_.back();
    f->ops = &LineTableDouble::ops;
    f->flags = 1;
    f->compile_scope = unit;
    return f;
}

ScopeSymbol *SymbolBuilder::unit(const std::string &file_name, uint32_t low, uint32_t high, std::vector<LineRow> rows) {
    SymbolTable *t = Dbg_SymbolTableOf(image);
    char module[256];
    Dbg_SourceKindName(file_name.c_str(), file_name.size() > 255 ? 255 : file_name.size(), module);
    ScopeSymbol *u = Dbg_NewScope(image, name(module), &t->root->block, 0, nullptr);
    u->block.low = low;
    u->block.high = high;
    u->entry = low;
    u->unit = file(u, file_name, std::move(rows));
    return u;
}

ScopeSymbol *SymbolBuilder::procedure(BlockRecord *in, const std::string &n, uint32_t low, uint32_t high,
                                      std::vector<uint32_t> returns, int32_t parameters) {
    ScopeSymbol *p = Dbg_NewScope(image, name(n), in, int32_t(returns.size()), nullptr);
    p->block.low = low;
    p->block.high = high;
    p->entry = low;
    for (size_t i = 0; i < returns.size(); i++) p->returns[i] = returns[i];
    p->parameter_count = parameters;
    // The unit's line data: the unit is the owner of the outermost enclosing block.
    for (SymbolRecord *s = in->owner; s; s = s->enclosing ? s->enclosing->owner : nullptr)
        if (Dbg_HasBlock(s) && Dbg_AsScope(s)->unit) {
            // The nearest scope outward that has line data decides; inner takes it from helper,
            // which took it from main.c.
            p->unit = Dbg_AsScope(s)->unit;
            break;
        }
    return p;
}

BlockRecord *SymbolBuilder::block(ScopeSymbol *procedure, BlockRecord *enclosing, uint32_t low, uint32_t high) {
    BlockRecord *b = Dbg_NewBlock(image, enclosing ? enclosing : &procedure->block, procedure, low, high);
    // The procedure's own block heads the chain, so the first nested block gets 1 and the next 2,
    // however they nest.
    int ordinal = 1;
    BlockRecord *last = &procedure->block;
    while (last->next) {
        last = last->next;
        ++ordinal;
    }
    last->next = b;
    b->ordinal = ordinal;
    return b;
}

VariableSymbol *SymbolBuilder::variable(BlockRecord *in, const std::string &n, TypeWord type, int32_t variable_class,
                                        uintptr_t location, uint32_t declaration_line) {
    TypeDescription d{type, 0, nullptr, 0};
    VariableSymbol *v = Dbg_NewVariable(image, name(n), in, &d, variable_class);
    v->location = location;
    v->declaration = declaration_line;
    return v;
}

SymbolRecord *SymbolBuilder::type_name(BlockRecord *in, const std::string &n, TypeWord type) {
    return Dbg_NewTypeName(image, name(n), in, &type, nullptr);
}

EnumConstantSymbol *SymbolBuilder::constant(BlockRecord *in, const std::string &n, int32_t value) {
    TypeWord t{};
    Dbg_SetBaseType(&t, BaseType_Int);
    return Dbg_NewEnumConstant(image, name(n), in, &t, value);
}

ScopeSymbol *SymbolBuilder::tag(BlockRecord *in, const std::string &n, TypeWord type) {
    return Dbg_NewStructTag(image, name(n), in, &type);
}

std::vector<void *> SymbolBuilder::build(const std::vector<Row> &rows) {
    std::vector<void *> made;
    // The kind is read before the cast because made holds untyped pointers. A parent other than a
    // 'b' row must be a 'u', 'p' or 's' row, the kinds that make a ScopeSymbol.
    auto block_of = [&](int parent) -> BlockRecord * {
        if (parent < 0) return &Dbg_SymbolTableOf(image)->root->block;
        if (rows[size_t(parent)].kind == 'b') return static_cast<BlockRecord *>(made[size_t(parent)]);
        return &static_cast<ScopeSymbol *>(made[size_t(parent)])->block;
    };
    TypeWord int_type{};
    Dbg_SetBaseType(&int_type, BaseType_Int);
    for (const Row &r : rows) {
        void *m = nullptr;
        switch (r.kind) {
        case 'u': m = unit(r.name, r.low, r.high, r.lines); break;
        case 'f': m = file(static_cast<ScopeSymbol *>(made[size_t(r.parent)]), r.name, r.lines); break;
        case 'p': m = procedure(block_of(r.parent), r.name, r.low, r.high, r.returns, r.extra); break;
        case 'b': {
            BlockRecord *in = block_of(r.parent);
            // The owner is the procedure even when the parent is itself a block, so both join one
            // chain.
            m = block(static_cast<ScopeSymbol *>(in->owner), in, r.low, r.high);
            break;
        }
        case 'v': m = variable(block_of(r.parent), r.name, int_type, r.extra ? r.extra : Var_Static, r.low); break;
        case 'e': m = constant(block_of(r.parent), r.name, r.extra); break;
        case 't': m = type_name(block_of(r.parent), r.name, int_type); break;
        case 's': m = tag(block_of(r.parent), r.name, int_type); break;
        }
        // Pushed for each row, even a null one, to keep made in step with the row indices.
        made.push_back(m);
    }
    return made;
}

void SymbolBuilder::loaded(ProcessorState *, void *argument, ImageRecord *image) {
    auto *b = static_cast<SymbolBuilder *>(argument);
    if (!b->fill_) return;
    // Set before the fill function runs, because the creators build into this member.
    b->image = image;
    b->fill_(*b, image);
}

void SymbolBuilder::on_each_load(ProcessorState *state, std::function<void(SymbolBuilder &, ImageRecord *)> fill) {
    fill_ = std::move(fill);
    Dbg_OnImageLoad(state, reinterpret_cast<void (*)()>(&SymbolBuilder::loaded), this);
}

}  // namespace zeltest
