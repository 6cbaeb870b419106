// Procedure lists, heap text buffers and declaration texts.
#include "dbg/image/window_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An entry of all ones means the procedure has no code address; Dbg_ListProcedures turns it into
// ErrMess_Lost.
constexpr uint32_t NoEntry = 0xFFFFFFFFu;

// Also installed as the buffer's overflow handler. A failed allocation leaves the buffer as it
// was, which append recognises by the unchanged capacity.
void double_buffer(TextBuffer *b) {
    // Only buffers from Dbg_NewTextBuffer carry -1; the text of others must not be freed or
    // replaced here.
    if (b->owned != -1) return;
    const size_t capacity = b->capacity ? b->capacity * 2 : 16;
    char *text = static_cast<char *>(std::calloc(1, capacity));
    if (!text) return;
    // The terminator need not be copied, because calloc has zeroed everything behind the text.
    std::memcpy(text, b->text, b->length);
    std::free(b->text);
    b->text = text;
    b->capacity = capacity;
}

// A heap buffer grows until the text fits; others cut it with 4103.
int append(TextBuffer *b, const char *text) {
    const size_t n = std::strlen(text);
    // One byte stays reserved for the terminator: with capacity 16 and length 10, a text of 6
    // characters leaves 6 <= 6 and doubles to 32.
    while (b->owned == -1 && b->capacity - b->length <= n) {
        const size_t before = b->capacity;
        double_buffer(b);
        // Without memory the capacity stands still, and the loop would never end.
        if (b->capacity == before) break;
    }
    return Dbg_TextAppend(b, text);
}

// Frees the working buffers on every return path of Dbg_DeclarationText, including those where a
// later allocation failed and its pointer is still null. A suffix passed in by the caller is left
// alone.
struct Buffers {
    TextBuffer *t = nullptr, *p = nullptr, *s = nullptr;
    bool own_s = false;
    ~Buffers() {
        Dbg_FreeTextBuffer(t);
        Dbg_FreeTextBuffer(p);
        if (own_s) Dbg_FreeTextBuffer(s);
    }
};

// Marks a malformed type in the output.
int malformed(TextBuffer *out, const char *mark, const char *name) {
    // Append failures are ignored, since the answer is an error either way.
    append(out, mark);
    if (name) append(out, name);
    return ErrMess_InternalInconsistency;
}

}  // namespace

// The result is an empty, terminated string; a capacity of 0 becomes 1 to leave room for the
// terminator. On failure out_buffer is not written.
int Dbg_NewTextBuffer(TextBuffer **out_buffer, size_t capacity) {
    if (!out_buffer) return ErrMess_InternalInconsistency;
    auto *b = static_cast<TextBuffer *>(std::calloc(1, sizeof(TextBuffer)));
    char *text = static_cast<char *>(std::calloc(1, capacity ? capacity : 1));
    if (!b || !text) {
        std::free(b);
        std::free(text);
        return ErrMess_OutOfStore;
    }
    b->text = text;
    b->capacity = capacity ? capacity : 1;
    b->overflow = double_buffer;
    b->owned = -1;
    *out_buffer = b;
    return 0;
}

// Null and buffers not from the heap are ignored, so callers may pass either.
int Dbg_FreeTextBuffer(TextBuffer *buffer) {
    if (buffer && buffer->owned == -1) {
        std::free(buffer->text);
        std::free(buffer);
    }
    return 0;
}

// For the base kind, base_or_record is an index into the names, so 4 gives "int". Indirection is
// not looked at; the stars are the caller's business.
int Dbg_BaseTypeName(TypeWord type, TextBuffer *buffer) {
    static const char *const names[17] = {
        "void",          "bool",   "signed char",    "short",         "int",
        "long long",     "char",   "unsigned short", "unsigned int",  "unsigned long long",
        "float",         "double", "long double",    "<unsupported>", "<unsupported>",
        "<unsupported>", "void"};
    if (type.kind != TypeKind_Base || type.base_or_record > 16) return ErrMess_InternalInconsistency;
    return append(buffer, names[type.base_or_record]);
}

// Builds a declaration from three pieces: T is the type left of the name, P the space and stars, S
// what follows the name. A null suffix makes this the outermost call, which owns S and writes name
// and S last. A nested call gets the outer S, adds its brackets there and writes only its left
// part to out. An array of 10 ints named a gives T "int", P " ", S "[10]", hence "int a[10]".
int Dbg_DeclarationText(const TypeWord *type, const char *name, TextBuffer *out, TextBuffer *suffix) {
    if (!type) return malformed(out, "<var == ><NULL>", name);
    const bool top = suffix == nullptr;
    Buffers b;
    if (int r = Dbg_NewTextBuffer(&b.t, 128)) return r;
    if (int r = Dbg_NewTextBuffer(&b.p, 10)) return r;
    if (top) {
        if (int r = Dbg_NewTextBuffer(&b.s, 128)) return r;
        b.own_s = true;
    } else {
        b.s = suffix;
    }
    TextBuffer *T = b.t, *P = b.p, *S = b.s;
    int r = 0;
    // Without a name or stars no space is wanted, so a bare type reads "int".
    if (name || type->indirection) r = append(P, " ");
    for (int i = 0; !r && i < type->indirection; i++) r = append(P, "*");
    if (r) return r;
    const void *record = reinterpret_cast<const void *>(type->base_or_record);
    // Only a base type may hold 0 here, where it is the index of "void"; for other kinds the word
    // is a pointer to the record.
    if (type->kind != TypeKind_Base && !record) return malformed(out, "<var->t == ><NULL>", name);
    switch (type->kind) {
    case TypeKind_Base: r = Dbg_BaseTypeName(*type, T); break;
    case TypeKind_Array: {
        auto *a = static_cast<const ArrayTypeRecord *>(record);
        r = append(S, "[");
        // The upper bound is inclusive: 9 prints as [10]. It is widened before the addition so
        // that the largest bound does not wrap. Without flag 8 the brackets stay empty.
        if (!r && (a->bound_flags & 8)) r = append(S, std::to_string(int64_t(a->upper) + 1).c_str());
        if (!r) r = append(S, "]");
        // The own bracket is already in S, so the dimensions of nested arrays follow from the
        // outside in, as in [2][3].
        if (!r) r = Dbg_DeclarationText(&a->element, nullptr, T, S);
        break;
    }
    case TypeKind_Structure:
    case TypeKind_Class:
    case TypeKind_Union: {
        static const char *const words[] = {"struct ", "class ", "union "};
        // Relies on the structure, class and union kinds having consecutive values in this order.
        r = append(T, words[type->kind - TypeKind_Structure]);
        if (!r) r = append(T, static_cast<const StructTypeRecord *>(record)->name);
        break;
    }
    case TypeKind_Enumeration:
        r = append(T, "enum ");
        if (!r) r = append(T, static_cast<const EnumTypeRecord *>(record)->name);
        break;
    case TypeKind_Function: {
        auto *f = static_cast<const FunctionTypeRecord *>(record);
        r = Dbg_DeclarationText(&f->result, nullptr, T, S);
        // A result ending in a star needs no space before the parenthesis: "int *(" but "int (".
        if (!r && f->result.indirection == 0) r = append(T, " ");
        if (!r) {
            // The leading space of P becomes the parenthesis around the declarator. A pointer f to
            // a function taking char c and returning int has P " *", which turns into "(*"; with S
            // ")(char c)" the text is "int (*f)(char c)".
            if (P->length && P->text[0] == ' ') P->text[0] = '(';
            else r = append(T, "(");
        }
        if (!r) r = append(S, ")(");
        for (uint32_t i = 0; !r && i < f->parameter_count; i++) {
            if (i) r = append(S, ", ");
            // Each parameter is a declaration of its own: the null suffix makes it write its name
            // and brackets straight into S.
            if (!r) r = Dbg_DeclarationText(&f->parameters[i].type, f->parameters[i].name, S, nullptr);
        }
        if (!r) r = append(S, ")");
        break;
    }
    case TypeKind_Subrange:
    case TypeKind_Set: r = append(T, "<unsupported>"); break;
    case TypeKind_Named: r = append(T, static_cast<const SymbolRecord *>(record)->name); break;
    case TypeKind_BitField: {
        auto *f = static_cast<const BitFieldRecord *>(record);
        r = Dbg_BaseTypeName(f->declared, T);
        char text[32];
        // Shift and width follow the declared type, so shift 4 and width 3 in an int read
        // "int:4,3".
        std::snprintf(text, sizeof text, ":%d,%d", f->shift, f->width);
        if (!r) r = append(T, text);
        break;
    }
    default: return malformed(out, "<UNKNOWN> ", name);
    }
    if (r) return r;
    if ((r = append(out, T->text))) return r;
    const char *prefix = P->text;
    // Stars are not separated from what follows: an array of 4 char pointers named n has T "char
    // *" and P " ", giving "char *n[4]".
    if (T->length && T->text[T->length - 1] == '*')
        while (*prefix == ' ') ++prefix;
    if ((r = append(out, prefix))) return r;
    if (top) {
        if (name && (r = append(out, name))) return r;
        r = append(out, S->text);
    }
    return r;
}

int Dbg_SymbolDeclaration(const SymbolRef *ref, TextBuffer *out) {
    return Dbg_DeclarationText(&ref->symbol->type, ref->symbol->name, out, nullptr);
}

// Null scope accepts symbols of every scope. On success the list holds at least one symbol; on
// failure out_list keeps its old value, which Dbg_ListProcedures relies on.
int Dbg_FindOverloads(ImageRecord *image, const char *name, SymbolRecord *scope, SymbolRecord ***out_list,
                      int *out_count) {
    SymbolTable *table = Dbg_SymbolTableOf(image);
    NameNode *node = nullptr;
    *out_count = 0;
    if (!table || Dbg_FindNameNode(&table->scopes, name, &node, nullptr)) return ErrMess_NotFound;
    const bool constructor = Dbg_IsConstructorName(name);
    // Shared by the counting and the filling pass, so that both agree on the array size.
    // Constructors with a block but no parameters are left out.
    auto wanted = [&](SymbolRecord *s) {
        if (scope && (!s->enclosing || s->enclosing->owner != scope)) return false;
        return !(constructor && Dbg_HasBlock(s) && Dbg_AsScope(s)->parameter_count == 0);
    };
    int n = 0;
    for (SymbolRecord *s = node->newest; s; s = s->same_name) n += wanted(s);
    if (n == 0) return ErrMess_NotFound;
    auto **list = static_cast<SymbolRecord **>(std::calloc(size_t(n), sizeof(SymbolRecord *)));
    if (!list) return ErrMess_OutOfStore;
    int i = 0;
    for (SymbolRecord *s = node->newest; s; s = s->same_name)
        if (wanted(s)) list[i++] = s;
    *out_list = list;
    *out_count = n;
    return 0;
}

// Count must be the one Dbg_ListProcedures answered, since frames are indexed by list position,
// gaps included.
void Dbg_FreeProcedureList(ProcessorState *processor, ProcedureListEntry *positions, FrameRecord **frames, int count) {
    for (int i = 0; frames && i < count; i++) Dbg_FreeFrame(processor, frames[i]);
    std::free(frames);
    std::free(positions);
}

int Dbg_ListProcedures(ProcessorState *processor, SourcePosition *position, ProcedureListEntry **out_positions,
                       int *out_count, uintptr_t, FrameRecord ***out_frames) {
    *out_count = 0;
    *out_positions = nullptr;
    *out_frames = nullptr;
    ImageRecord *image = position->image;
    if (!Dbg_SymbolTableOf(image)) return ErrMess_NotFound;
    const std::string text = position->procedure ? position->procedure : "";

    // The prefix selects the scope of every component's lookup.
    SymbolRecord *scope = nullptr;
    size_t rest = 0;
    if (int r = Dbg_ScopePathPrefix(processor, text, &image, &scope, &rest)) return r;
    const std::vector<std::string> components = Dbg_ScopePathComponents(text, rest);
    if (components.empty()) return ErrMess_NotFound;  // only a prefix: no list

    SymbolRecord **list = nullptr;
    int count = 0;
    // Each component replaces the list of the one before, so only the last one's procedures are
    // listed; the earlier ones merely have to be found.
    for (const std::string &name : components) {
        if (name.find('\\') != std::string::npos) {
            std::free(list);
            return ErrMess_NotForContext;
        }
        if (name.empty()) {
            std::free(list);
            return ErrMess_Syntax;
        }
        std::free(list);
        list = nullptr;
        int r = Dbg_FindOverloads(image, name.c_str(), scope, &list, &count);
        // A name missing from the image is sought in the agent's images in order, without the
        // scope. The image that has it becomes the starting point for the next component.
        for (ImageNode *n = processor->agent->images; r == ErrMess_NotFound && n; n = n->next)
            if ((r = Dbg_FindOverloads(n->image, name.c_str(), nullptr, &list, &count)) == 0) image = n->image;
        // The list is still null here, so nothing is lost.
        if (r) return r;
    }

    auto *positions = static_cast<ProcedureListEntry *>(std::calloc(size_t(count), sizeof(ProcedureListEntry)));
    auto **frames = static_cast<FrameRecord **>(std::calloc(size_t(count), sizeof(FrameRecord *)));
    if (!positions || !frames) {
        std::free(list);
        std::free(positions);
        std::free(frames);
        return ErrMess_OutOfStore;
    }
    int last_error = ErrMess_NotFound, listed = 0;
    for (int i = 0; i < count; i++) {
        // Skipped entries stay zeroed and keep their index; the null image marks them.
        if (!Dbg_HasBlock(list[i])) continue;
        ScopeSymbol *procedure = Dbg_AsScope(list[i]);
        // A position without a file takes the unit name of the first overload, even if no line is
        // found for it later.
        if (i == 0 && !position->file && procedure->unit) position->file = procedure->unit->name;
        LinePosition line{};
        int r = procedure->entry == NoEntry ? int(ErrMess_Lost)
                                            : Dbg_ProcedureLine(processor, procedure, procedure->entry, &line, nullptr);
        if (r) {
            // One failing procedure does not stop the others; its error is answered only if none
            // could be listed.
            last_error = r;
            continue;
        }
        positions[i] = {procedure->image, line.file ? line.file->name : nullptr, line.line, line.statement,
                        line.column};
        FrameRecord *frame = Dbg_NewFrame(processor);
        // Without memory for a frame the position still counts and its frame stays null.
        if (frame) {
            frame->resolved = 0;
            frame->procedure = procedure;
            frame->block = &procedure->block;
            frame->image = procedure->image;
            frame->address = procedure->entry;
            frame->position = line;
            frame->position.cursor = 0;
            Dbg_FindLineCursor(procedure, &frame->position);
            // Receives only the frame, so its procedure, block and address must be set before.
            Dbg_NarrowFrameBlock(frame);
        }
        frames[i] = frame;
        ++listed;
    }
    std::free(list);
    // No frame was made in this case, so freeing the arrays is enough.
    if (listed == 0) {
        std::free(positions);
        std::free(frames);
        return last_error;
    }
    // Of equal positions the last one stays: if entries 0 and 2 match, entry 0 loses its image.
    // Its frame and its place in the count remain.
    for (int i = 0; i < count; i++)
        for (int j = 0; j < i; j++)
            if (positions[j].image && positions[j].image == positions[i].image &&
                positions[j].line == positions[i].line && positions[j].statement == positions[i].statement &&
                positions[j].column == positions[i].column &&
                ((!positions[j].file && !positions[i].file) ||
                 (positions[j].file && positions[i].file && std::strcmp(positions[j].file, positions[i].file) == 0)))
                positions[j].image = nullptr;
    *out_positions = positions;
    *out_frames = frames;
    *out_count = count;
    return 0;
}
