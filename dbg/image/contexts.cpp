// Program contexts: from addresses to images, procedures and lines, and
// the scope paths that name procedures.
#include "dbg/image/contexts.h"

#include <cstring>
#include <string>
#include <vector>

#include "dbg/image/frames.h"
#include "dbg/image/symbols.h"

namespace {

// The entry value of a scope that has no code address of its own.
constexpr uint32_t NoEntry = 0xFFFFFFFFu;

// The high end is excluded, so adjacent ranges never share an address and a range with low equal
// to high holds nothing.
bool in_range(uint32_t address, uint32_t low, uint32_t high) { return address >= low && address < high; }

SymbolTable *table_of(ImageRecord *image) { return Dbg_SymbolTableOf(image); }

ScopeSymbol *search_tree(SymbolRecord *list, uint32_t address, int depth = 0);

// Innermost first: the scopes below each block of a scope before the scope itself.
ScopeSymbol *search_scope(ScopeSymbol *scope, uint32_t address, int depth = 0) {
    // Scopes nested under the further blocks in the chain are searched too, but the scope itself
    // is matched only by the range of its first block.
    for (BlockRecord *b = &scope->block; b; b = b->next)
        if (ScopeSymbol *hit = search_tree(b->scopes, address, depth + 1)) return hit;
    return in_range(address, scope->block.low, scope->block.high) ? scope : nullptr;
}

ScopeSymbol *search_tree(SymbolRecord *list, uint32_t address, int depth) {
    if (depth > 256) return nullptr;  // nesting no reader makes
    // Siblings are linked by block_link; symbols without a block are passed over, since they
    // cannot be viewed as scopes.
    for (SymbolRecord *s = list; s; s = s->block_link)
        if (Dbg_HasBlock(s))
            if (ScopeSymbol *hit = search_scope(Dbg_AsScope(s), address, depth)) return hit;
    return nullptr;
}

}  // namespace

ImageRecord *Dbg_HashImage(ProcessorState *processor) { return processor->root->hash_image; }

// The first image in the agent's list that claims the address wins. The cheap range tests come
// first and the walk through all scopes comes last.
ImageRecord *Dbg_ImageAtAddress(ProcessorState *processor, uint32_t address) {
    for (ImageNode *n = processor->agent->images; n; n = n->next) {
        ImageRecord *image = n->image;
        const ImageDescription &d = image->description;
        if (in_range(address, d.ro_base, d.ro_limit) || in_range(address, d.rw_base, d.rw_limit)) return image;
        SymbolTable *table = table_of(image);
        // An image without symbols can be recognised only by the ranges of its description.
        if (!table) continue;
        SymbolRecord *units = table->root->block.scopes;
        for (SymbolRecord *u = units; u; u = u->block_link)
            if (Dbg_HasBlock(u) && in_range(address, Dbg_AsScope(u)->block.low, Dbg_AsScope(u)->block.high))
                return image;
        // Finds procedures that lie outside the range recorded for their unit.
        if (search_tree(units, address)) return image;
    }
    return nullptr;
}

// Tries three sources in order of trust: units whose range holds the address, then scopes anywhere
// in the tree, then the line data of units with no range. The output is written only on success.
int Dbg_AddressToProcedure(ProcessorState *processor, uint32_t address, ScopeSymbol **out) {
    ImageRecord *image = Dbg_ImageAtAddress(processor, address);
    SymbolTable *table = table_of(image);
    if (!table) return ErrMess_Lost;
    SymbolRecord *units = table->root->block.scopes;
    for (SymbolRecord *u = units; u; u = u->block_link) {
        if (!Dbg_HasBlock(u)) continue;
        ScopeSymbol *unit = Dbg_AsScope(u);
        if (!in_range(address, unit->block.low, unit->block.high)) continue;
        // The search falls back to the unit itself, so an address between two procedures still
        // gives a scope.
        ScopeSymbol *hit = search_scope(unit, address);
        if (!hit) return ErrMess_Lost;
        *out = hit;
        return 0;
    }
    if (ScopeSymbol *hit = search_tree(units, address)) {
        *out = hit;
        return 0;
    }
    for (SymbolRecord *u = units; u; u = u->block_link) {
        if (!Dbg_HasBlock(u)) continue;
        ScopeSymbol *unit = Dbg_AsScope(u);
        // Only units with an empty range and a file entry are asked here; the line data is then
        // the one thing that can place the address in them.
        if (unit->block.low < unit->block.high || !unit->unit) continue;
        LinePosition line{};
        uint32_t range[2] = {};
        if (unit->unit->ops->AddressToLine(processor, unit->unit, address, 1, &line, range) == 0) {
            *out = unit;
            return 0;
        }
    }
    return ErrMess_Lost;
}

// Asks the procedure's own file first, then the other files of the same compile scope, and finally
// its own file again with a looser request. out_range may be null.
int Dbg_ProcedureLine(ProcessorState *processor, ScopeSymbol *procedure, uint32_t address, LinePosition *out,
                      AddressRange *out_range) {
    if (procedure->entry == NoEntry) return ErrMess_Lost;
    FileEntry *unit = procedure->unit;
    if (!unit) return ErrMess_DebugLevel;
    uint32_t range[2] = {};
    *out = LinePosition{};
    out->file = unit;
    int r = unit->ops->AddressToLine(processor, unit, address, 1, out, range);
    if (r == ErrMess_Lost) {
        FileEntry *cover = nullptr;
        // Code that came from another file of the unit has its lines there. The first file that
        // covers the address is taken.
        for (FileEntry *f = procedure->image->files; f && !cover; f = f->next)
            if (f != unit && f->compile_scope == unit->compile_scope && f->ops->CoversAddress(processor, f, address))
                cover = f;
        if (cover) {
            cover->ops->AddressToLine(processor, cover, address, 1, out, range);
            out->file = cover;
        } else {
            out->file = unit;
            // Passing 0 in place of 1 is the last resort; if this fails too, its error goes to the
            // caller.
            if ((r = unit->ops->AddressToLine(processor, unit, address, 0, out, range))) return r;
        }
    }
    if (out_range) *out_range = {range[0], range[1]};
    // Must come last, because the cursor search compares both the file and the line just settled.
    Dbg_FindLineCursor(procedure, out);
    return 0;
}

int Dbg_LineToAddress(ProcessorState *processor, const LinePosition *position, uint32_t *out_address) {
    if (!position->file) return ErrMess_NoFileData;
    return position->file->ops->LineToAddress(processor, position->file, position, out_address);
}

void Dbg_FindLineCursor(const ScopeSymbol *procedure, LinePosition *position) {
    const LineEntry *e = procedure->last_marker;
    while (e && e != procedure->first_marker && !(e->file == position->file && e->line <= position->line)) e = e->next;
    position->cursor = reinterpret_cast<uintptr_t>(e);
}

// The fallback runs only when no scope was given and the name is ambiguous in the image. It then
// prefers the nearest match going outwards from default_scope, and after that a match in exactly
// one unit.
int Dbg_FindScopeWithFallback(ImageRecord *image, const char *name, SymbolRecord *scope, SymbolRecord *default_scope,
                              SymbolRecord **out) {
    int r = Dbg_FindScopeSymbol(image, name, scope, out);
    if (scope || r != ErrMess_Ambiguous) return r;
    SymbolTable *table = table_of(image);
    // The walk stops short of the root, whose units are tried one by one below.
    for (SymbolRecord *s = default_scope; s && s != table->root;) {
        int q = Dbg_FindScopeSymbol(image, name, s, out);
        // Success and real errors both end the walk; only a name not found moves it outwards.
        if (q != ErrMess_NotFound) return q;
        s = s->enclosing ? s->enclosing->owner : nullptr;
    }
    SymbolRecord *found = nullptr;
    for (SymbolRecord *u = table->root->block.scopes; u; u = u->block_link) {
        SymbolRecord *hit = nullptr;
        int q = Dbg_FindScopeSymbol(image, name, u, &hit);
        if (q == ErrMess_NotFound) continue;
        if (q) return q;
        if (found) return ErrMess_Ambiguous;
        found = hit;
    }
    // No single unit could settle the name, so the first answer, ambiguous, stands.
    if (!found) return ErrMess_Ambiguous;
    *out = found;
    return 0;
}

// Handles a leading '#' or '$' and sets rest to the number of characters used: "#main" gives 1 and
// "#:main" gives 2. Without such a prefix image and scope are untouched and rest is 0.
int Dbg_ScopePathPrefix(ProcessorState *processor, const std::string &path, ImageRecord **image, SymbolRecord **scope,
                        size_t *rest) {
    *rest = 0;
    if (path.empty() || (path[0] != '#' && path[0] != '$')) return 0;
    ImageRecord *chosen = nullptr;
    if (path[0] == '#') {
        // An image already chosen by the caller takes precedence over the processor's hash image.
        chosen = *image ? *image : Dbg_HashImage(processor);
    } else {
        if (!processor->root->variable_scope) return ErrMess_NotFound;  // no "$" image yet
        chosen = processor->root->variable_scope->image;
    }
    SymbolTable *table = table_of(chosen);
    if (!table) return ErrMess_NoSuchSymTable;
    *image = chosen;
    *scope = table->root;
    *rest = 1;
    if (*rest < path.size() && path[*rest] == ':') ++*rest;
    return 0;
}

// Splits at single colons and keeps double ones inside the name: "a::b:c" gives "a::b" and "c".
std::vector<std::string> Dbg_ScopePathComponents(const std::string &path, size_t rest) {
    std::vector<std::string> parts;
    // A path that was all prefix has no components, which is valid. An empty path instead gives
    // one empty component, which Dbg_ParseScopePath refuses as a syntax error.
    if (rest > 0 && rest == path.size()) return parts;
    std::string current;
    for (size_t i = rest; i < path.size(); i++) {
        if (path[i] == ':' && i + 1 < path.size() && path[i + 1] == ':') {
            current += "::";
            ++i;
        } else if (path[i] == ':') {
            parts.push_back(current);
            current.clear();
        } else {
            current += path[i];
        }
    }
    // Added even when empty, so a trailing ':' also ends as a syntax error rather than being
    // ignored.
    parts.push_back(current);
    return parts;
}

// Accepts 1 to 2147483647 in plain digits, so the caller can negate the result as an int32_t.
// Returns 0 for anything else and leaves out_value alone.
int Dbg_ParsePositiveNumber(const char *text, uint32_t *out_value) {
    if (!text[0]) return 0;
    uint64_t v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + uint32_t(*p - '0');
        // Tested after each digit, so that a long text cannot overflow the 64-bit sum.
        if (v > 2147483647u) return 0;
    }
    if (v == 0) return 0;
    *out_value = uint32_t(v);
    return 1;
}

// Each component is looked up inside the scope found by the one before it. "unit:proc\-2" finds
// unit, then proc within it, and sets the level to -2. A null end means the text runs to its
// terminator.
int Dbg_ParseScopePath(ProcessorState *processor, const char *text, const char *end, int32_t *out_level,
                       SymbolRecord **out_scope, ImageRecord *image, SymbolRecord *default_scope) {
    const std::string path(text, end ? size_t(end - text) : std::strlen(text));
    ImageRecord *current_image = image;
    SymbolRecord *scope = nullptr;
    size_t rest = 0;
    if (int r = Dbg_ScopePathPrefix(processor, path, &current_image, &scope, &rest)) return r;
    if (!current_image) current_image = processor->agent->current_image;
    // A path such as "#" has no components, so the root set by the prefix is already the answer.
    SymbolRecord *result = scope;
    const std::vector<std::string> parts = Dbg_ScopePathComponents(path, rest);
    const size_t count = parts.size();
    for (size_t i = 0; i < count; i++) {
        std::string name = parts[i];
        const size_t slash = name.find('\\');
        if (slash != std::string::npos) {
            // A level applies to the whole path and so may stand only in the last component.
            if (i + 1 != count) return ErrMess_Syntax;
            // Callers that pass no place for a level cannot accept one.
            if (!out_level) return ErrMess_NotForContext;
            std::string digits = name.substr(slash + 1);
            bool negative = !digits.empty() && digits[0] == '-';
            if (negative) digits.erase(0, 1);
            uint32_t value = 0;
            // The sign is stripped first, so "-2" is parsed as 2 and negated below; a missing
            // number or a zero is a syntax error.
            if (!Dbg_ParsePositiveNumber(digits.c_str(), &value)) return ErrMess_Syntax;
            *out_level = negative ? -int32_t(value) : int32_t(value);
            name.erase(slash);
            // "\3" alone means level 3 of the default scope, but "main:\3" is refused because a
            // name is missing after the colon.
            if (name.empty()) {
                if (i != 0) return ErrMess_Syntax;
                *out_scope = default_scope;
                return 0;
            }
        }
        if (name.empty()) return ErrMess_Syntax;
        SymbolRecord *found = nullptr;
        int r = current_image ? Dbg_FindScopeWithFallback(current_image, name.c_str(), scope, default_scope, &found)
                              : ErrMess_NotFound;
        if (r == ErrMess_NotFound) {
            // The other images are tried only when the name was not found; an ambiguity in one of
            // them ends the search. The scope so far is dropped, since it belongs to another
            // image.
            for (ImageNode *n = processor->agent->images; n && r == ErrMess_NotFound; n = n->next) {
                r = Dbg_FindScopeWithFallback(n->image, name.c_str(), nullptr, default_scope, &found);
                // Later components must be looked up in the image that held this one.
                if (r == 0) current_image = n->image;
            }
        }
        if (r) return r;
        scope = result = found;
    }
    *out_scope = result ? result : default_scope;
    return 0;
}

int Dbg_ScopePathToFrame(ProcessorState *processor, const char *text, const char *end, FrameRecord *frame,
                         int want_level, ImageRecord *image, SymbolRecord *default_scope) {
    SymbolRecord *scope = nullptr;
    int32_t level = 0;
    // Passing null for the level when none is wanted makes the parser refuse a backslash instead
    // of dropping it silently.
    if (int r = Dbg_ParseScopePath(processor, text, end, want_level ? &level : nullptr, &scope, image, default_scope))
        return r;
    frame->procedure = scope;
    frame->block = Dbg_HasBlock(scope) ? &Dbg_AsScope(scope)->block : nullptr;
    frame->image = scope ? scope->image : Dbg_HashImage(processor);
    // The old cursor pointed into the markers of the previous procedure.
    frame->position.cursor = 0;
    if (want_level) frame->level = level;
    return 0;
}

// The image's root serves as default scope, so the lookup does not depend on where the processor
// has stopped.
int Dbg_PositionProcedure(ProcessorState *processor, const SourcePosition *position, ScopeSymbol **out) {
    SymbolTable *table = table_of(position->image);
    if (!table) return ErrMess_NotFound;
    const char *text = position->procedure ? position->procedure : "";
    SymbolRecord *scope = nullptr;
    if (int r = Dbg_ParseScopePath(processor, text, text + std::strlen(text), nullptr, &scope, position->image,
                                   table->root))
        return r;
    // A path may name a scope without a block, which cannot stand as a procedure.
    if (!Dbg_HasBlock(scope)) return ErrMess_NotFound;
    *out = Dbg_AsScope(scope);
    return 0;
}

// Sets the address and line of a frame whose procedure is already chosen. A frame without a
// procedure, or with one that has no entry, is left unchanged and still counts as success.
int Dbg_SetFramePosition(ProcessorState *processor, FrameRecord *frame, const LinePosition *position, int fill) {
    ScopeSymbol *procedure = Dbg_HasBlock(frame->procedure) ? Dbg_AsScope(frame->procedure) : nullptr;
    if (!procedure || procedure->entry == NoEntry) return 0;
    LinePosition where = *position;
    if (!where.file) {
        if (!procedure->unit) return ErrMess_Internal;
        where.file = procedure->unit;
    }
    // The frame itself moves to the enclosing scope here, so the checks and the entry address
    // below refer to that scope.
    if (procedure->kind == Sym_OpenProcedure && procedure->enclosing && procedure->enclosing->owner) {
        procedure = Dbg_AsScope(procedure->enclosing->owner);
        frame->procedure = procedure;
    }
    if (where.line == 0) {
        if (!fill) return 0;
        SymbolTable *table = table_of(procedure->image);
        // The root and the scopes directly below it are not procedures, so they have no entry to
        // stop at.
        if ((table && procedure == table->root) ||
            (procedure->enclosing && table && procedure->enclosing == &table->root->block))
            return ErrMess_NotProc;
        frame->address = procedure->entry;
        return Dbg_ProcedureLine(processor, procedure, procedure->entry, &frame->position, nullptr);
    }
    frame->position = where;
    if (int r = Dbg_LineToAddress(processor, &frame->position, &frame->address)) return r;
    ScopeSymbol *holder = nullptr;
    // The line may belong to a nested or quite different procedure, so the frame follows the
    // address. If no procedure holds the address, the earlier choice stays.
    if (Dbg_AddressToProcedure(processor, frame->address, &holder) == 0) {
        frame->procedure = holder;
        frame->image = holder->image;
    }
    return 0;
}

void Dbg_ResetLineCache(ProcessorState *processor) {
    LineRangeCache &cache = processor->root->line_cache;
    // A null image is enough to disable the key, because both users of the cache turn away a null
    // image before testing it.
    cache.image = nullptr;
    cache.name = nullptr;
    cache.entry = nullptr;
    cache.unit = nullptr;
    for (auto &r : cache.ranges) r.first = 0xFFFFFFFFu;
}

namespace {

// The name is compared as a pointer, not as text: an equal name in another buffer is a miss, which
// costs only a new search. The generation rejects entries made before the image changed.
bool cache_keyed(const LineRangeCache &cache, const ImageRecord *image, const char *name) {
    return cache.image == image && cache.name == name && cache.generation == image->generation;
}

// Carries the caller's function and argument through the file reader, so that ranges can be cached
// on their way out.
struct RangeRelay {
    ProcessorState *processor;
    FileEntry *entry;
    LineRangeFn function;
    void *argument;
};

void relay_range(void *arg, uint32_t first, uint32_t last, const uint32_t *range) {
    auto *relay = static_cast<RangeRelay *>(arg);
    LineRangeCache &cache = relay->processor->root->line_cache;
    cache.ranges[first % 64] = {first, last, range[0], range[1]};
    cache.entry = relay->entry;
    cache.unit = relay->entry->compile_scope;
    cache.name = relay->entry->name;
    relay->function(relay->argument, first, last, range);
}

}  // namespace

// Reports ranges through the callback and returns 0 even when nothing matches, so a caller must
// notice for itself that it was never called.
int Dbg_ForEachLineRange(ProcessorState *processor, ImageRecord *image, const char *file, uint32_t first, uint32_t last,
                         LineRangeFn function, void *argument) {
    LineRangeCache &cache = processor->root->line_cache;
    if (!image || !file) return 0;
    if (cache_keyed(cache, image, file)) {
        const LineRangeCache::Range &r = cache.ranges[first % 64];
        // Both ends must match, since the slot number alone does not identify the request.
        if (r.first == first && r.last == last) {
            const uint32_t range[2] = {r.start, r.end};
            function(argument, first, last, range);
            return 0;
        }
    } else {
        // Ranges of another file must go before new ones are stored under the new key.
        Dbg_ResetLineCache(processor);
    }
    for (FileEntry *f = image->files; f; f = f->next) {
        if (!Dbg_SourceNameMatches(f->name, file)) continue;
        // Set before the reader runs, because relay_range fills in the rest of the key but not the
        // image or generation.
        cache.image = image;
        cache.generation = image->generation;
        RangeRelay relay{processor, f, function, argument};
        f->ops->ForEachLineRange(processor, f, first, last, relay_range, &relay);
    }
    return 0;
}

// Finds the one entry with this name that holds the line. If none does, a sole entry with the name
// is accepted anyway; with several, the answer is no file data. out_unit may be null.
int Dbg_FindFileForLine(ProcessorState *processor, ImageRecord *image, const char *file, uint32_t line,
                        FileEntry **out_entry, SymbolRecord **out_unit) {
    LineRangeCache &cache = processor->root->line_cache;
    if (!image || !file) return ErrMess_NoFileData;
    // The cached entry is asked again for this line, because several entries can share a name and
    // hold different lines.
    if (cache_keyed(cache, image, file) && cache.entry && cache.entry->ops->HoldsLine(processor, cache.entry, line)) {
        *out_entry = cache.entry;
        if (out_unit) *out_unit = static_cast<SymbolRecord *>(cache.unit);
        return 0;
    }
    FileEntry *holder = nullptr, *only = nullptr;
    int named = 0;
    for (FileEntry *f = image->files; f; f = f->next) {
        if (!Dbg_SourceNameMatches(f->name, file)) continue;
        ++named;
        only = f;
        if (f->ops->HoldsLine(processor, f, line)) {
            // Returns before the cache is touched, so an ambiguous request leaves the earlier
            // entry usable.
            if (holder) return ErrMess_Ambiguous;
            holder = f;
        }
    }
    if (!holder) {
        if (named != 1) return ErrMess_NoFileData;
        holder = only;
    }
    // The cached ranges may come from another entry, so they are cleared before the new key is
    // written.
    Dbg_ResetLineCache(processor);
    cache.image = image;
    cache.generation = image->generation;
    cache.name = file;
    cache.entry = holder;
    cache.unit = holder->compile_scope;
    *out_entry = holder;
    if (out_unit) *out_unit = static_cast<SymbolRecord *>(holder->compile_scope);
    return 0;
}
