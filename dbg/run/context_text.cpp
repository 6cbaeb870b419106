// The texts of contexts, breakpoint positions and context-qualified names.
// Texts are scanned in copies; the caller's text is never changed.
#include "dbg/run/context_text.h"

#include <cctype>
#include <cstring>
#include <string>

#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/run/values.h"
#include "runtime/strutil.h"

namespace {

// Turns debugger text into frames, breakpoint positions and symbols, returning 0 on success and an
// ErrMess code otherwise. Context text is split into an optional image, a scope path and a line
// part, and the frame is filled from those in that order. Position text is copied to a caller's
// buffer and its form is tested step by step, since each later form assumes the earlier ones were
// ruled out. Name lookup cuts the text at its last colon, has the context parser handle the front,
// then searches for the rest in scopes that widen only for unqualified or image-level names.
constexpr uint32_t NoEntry = 0xFFFFFFFFu;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives null when the frame's symbol carries no block, so callers can test the result before using
// its block, entry or name.
ScopeSymbol *procedure_of(const FrameRecord *frame) {
    return Dbg_HasBlock(frame->procedure) ? Dbg_AsScope(frame->procedure) : nullptr;
}

// A root symbol stands for the whole image rather than one procedure. Callers use this to demand a
// file name with a line, and to let a name search widen. A null symbol gives false.
bool is_root_of_image(const SymbolRecord *s) {
    const SymbolTable *table = s ? Dbg_SymbolTableOf(s->image) : nullptr;
    return table && s == table->root;
}

bool equal_nocase(const std::string &a, const char *b) { return zel::text_compare_nocase(a.c_str(), b) == 0; }

// "digits[.digits][(file)]": line, statement and the file text (empty when none).
int parse_line_part(const std::string &part, uint32_t *line, uint32_t *statement, std::string *file, bool *has_file,
                    int syntax) {
    size_t open = part.find('(');
    std::string numbers = part.substr(0, open);
    *has_file = open != std::string::npos;
    if (*has_file) {
        const size_t close = part.find(')', open);
        // The first ')' after the opening one must also be the last character, so trailing text
        // and a second ')' are both refused.
        if (close == std::string::npos || close + 1 != part.size()) return syntax;
        *file = part.substr(open + 1, close - open - 1);
        if (file->empty()) return syntax;
    }
    const size_t dot = numbers.find('.');
    std::string line_text = numbers.substr(0, dot);
    *statement = 1;
    if (!Dbg_ParsePositiveNumber(line_text.c_str(), line)) return syntax;
    if (dot != std::string::npos && !Dbg_ParsePositiveNumber(numbers.substr(dot + 1).c_str(), statement)) return syntax;
    return 0;
}

// The match is exact, including case, and the first image in list order wins.
ImageRecord *image_named(ProcessorState *processor, const std::string &name) {
    for (ImageNode *n = processor->agent->images; n; n = n->next)
        if (name == n->image->name) return n->image;
    return nullptr;
}

// The file entry of a line part: the frame's image first, then every image.
int file_for_line(ProcessorState *processor, ImageRecord *image, const char *file, uint32_t line, FileEntry **out) {
    int r = Dbg_FindFileForLine(processor, image, file, line, out, nullptr);
    // Only ErrMess_NoFileData moves the search on to another image. Success or any other error
    // ends it and is returned as it is.
    for (ImageNode *n = processor->agent->images; r == ErrMess_NoFileData && n; n = n->next)
        r = Dbg_FindFileForLine(processor, n->image, file, line, out, nullptr);
    return r;
}

// "@expr": the value, with its '@', is the frame's address; outside every
// procedure the frame has none.
int address_context(ProcessorState *processor, const char *text, FrameRecord *out, const FrameRecord *default_frame) {
    FrameRecord frame{};
    if (default_frame) frame = *default_frame;
    else if (int r = Dbg_CurrentFrame(processor, &frame)) return r;
    ValueDescriptor value{};
    int r = Dbg_EvaluateString(processor, &frame, text, 0, &value);
    // A type warning or a bound violation does not stop the evaluation here: the descriptor is
    // still fetched. Other codes end the parse.
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    ValueRecord fetched{};
    if ((r = Dbg_FetchValue(processor, &value, &fetched))) return r;
    out->address = fetched.value[0];
    // Cleared before the lookup, so an address outside every procedure succeeds with a null
    // procedure instead of keeping an old one. The image and block are replaced only once a
    // procedure is found.
    out->procedure = nullptr;
    ScopeSymbol *procedure = nullptr;
    if (Dbg_AddressToProcedure(processor, out->address, &procedure) != 0 || !procedure) return 0;
    out->procedure = procedure;
    out->image = procedure->image;
    out->block = &procedure->block;
    Dbg_ProcedureLine(processor, procedure, out->address, &out->position, nullptr);
    return Dbg_NarrowFrameBlock(out);
}

}  // namespace

// Fills out from a context text. With live set, a context without a line is first resolved to an
// actual frame, and the procedure's entry address is the fallback. An address context returns
// early and skips the path and line handling.
int Dbg_ParseContext(ProcessorState *processor, const char *text, FrameRecord *out, int live,
                     const FrameRecord *default_frame) {
    out->level = 0;
    out->block = nullptr;
    out->resolved = 0;
    if (live) out->position = LinePosition{nullptr, 0xFFFFFFFFu, 0, 0, 0};
    std::string t = text ? text : "";
    if (!t.empty() && t[0] == '@') return address_context(processor, t.c_str(), out, default_frame);

    ImageRecord *chosen = nullptr;
    // The image prefix is removed but its '#' is put back, so "#[img]foo:12" becomes "#foo:12"
    // with img chosen. Without a ']' the rest of the text is the image name and "#" alone remains.
    if (t.size() >= 2 && t[0] == '#' && t[1] == '[') {
        const size_t close = t.find(']', 2);
        chosen = image_named(processor, t.substr(2, close == std::string::npos ? std::string::npos : close - 2));
        if (!chosen) return ErrMess_NoSuchSymTable;
        t = "#" + (close == std::string::npos ? std::string() : t.substr(close + 1));
    }

    // The line part: after the last ':' when it starts with a digit or is "$ENTRY".
    std::string path = t, line_part;
    bool has_line_part = false, has_path = true;
    const size_t colon = t.rfind(':');
    const std::string tail = colon == std::string::npos ? t : t.substr(colon + 1);
    // "foo:12" splits into path "foo" and line part "12", while "12" alone has no path and takes
    // its scope from the default frame or current image. "$ENTRY" is cut off like a line, but
    // leaves has_line_part false, so the entry handling further down applies.
    if ((!tail.empty() && is_digit(tail[0])) || equal_nocase(tail, "$ENTRY")) {
        has_line_part = !equal_nocase(tail, "$ENTRY");
        line_part = tail;
        has_path = colon != std::string::npos;
        path = has_path ? t.substr(0, colon) : std::string();
        if (has_path) {
            const size_t before = path.rfind(':');
            const std::string component = before == std::string::npos ? path : path.substr(before + 1);
            // The component before the line part may not start with a digit either: "foo:10:20"
            // leaves path "foo:10" and is refused.
            if (!component.empty() && is_digit(component[0])) return ErrMess_ContextTwoLines;
        }
    }

    if (!has_path) {
        if (chosen) {
            Dbg_SetFrameImage(out, chosen);
        } else if (default_frame) {
            out->image = default_frame->image;
            out->procedure = default_frame->procedure;
        } else {
            Dbg_SetFrameImage(out, processor->agent->current_image);
        }
        ScopeSymbol *p = procedure_of(out);
        out->block = p ? &p->block : nullptr;
    } else if (int r = Dbg_ScopePathToFrame(processor, path.data(), path.data() + path.size(), out, 1, chosen,
                                            default_frame ? default_frame->procedure : nullptr)) {
        return r;
    }

    LinePosition where{nullptr, 0, 0, 0, 0};
    if (has_line_part) {
        uint32_t line = 0, statement = 1;
        std::string file;
        bool has_file = false;
        if (int r = parse_line_part(line_part, &line, &statement, &file, &has_file, ErrMess_Syntax)) return r;
        // The statement is stored in 16 bits; 65536 would otherwise wrap to 0.
        if (statement > 0xFFFF) return ErrMess_Syntax;
        where.line = line;
        where.statement = uint16_t(statement);
        if (!has_file) {
            // A line without a file takes its meaning from the procedure. With no procedure, or
            // with the image root, nothing says which file is meant.
            if (!procedure_of(out) || is_root_of_image(out->procedure)) return ErrMess_Ambiguous;
        } else if (int r = file_for_line(processor, out->image, file.c_str(), line, &where.file)) {
            return r;
        }
    }
    if (int r = Dbg_SetFramePosition(processor, out, &where, live ? 0 : 1)) return r;
    ScopeSymbol *procedure = procedure_of(out);
    if (!has_line_part && procedure) {
        if (live) {
            // Resolving works on a copy, so a failure leaves out as the path and position steps
            // set it, ready for the entry address fallback.
            FrameRecord probe = *out;
            if (Dbg_ResolveFrame(processor, &probe) == 0) {
                *out = probe;
                Dbg_ProcedureLine(processor, procedure, out->address, &out->position, nullptr);
                return Dbg_NarrowFrameBlock(out);
            }
        }
        if (procedure->entry != NoEntry) out->address = procedure->entry;
    }
    if ((procedure = procedure_of(out))) Dbg_FindLineCursor(procedure, &out->position);
    return Dbg_NarrowFrameBlock(out);
}

// The names stored in out may point into work, so work must live as long as out is used and must
// hold the text without its leading blanks plus a terminating zero. The text ends at length or at
// an earlier zero byte.
int Dbg_ParsePosition(ProcessorState *processor, const FrameRecord *default_frame, const char *text, size_t length,
                      BreakPosition *out, char *work) {
    if (!work) return ErrMess_Internal;
    size_t skip = 0;
    while (skip < length && text[skip] && std::isspace(static_cast<unsigned char>(text[skip]))) ++skip;
    size_t n = 0;
    while (skip + n < length && text[skip + n]) ++n;
    std::memcpy(work, text + skip, n);
    work[n] = 0;
    *out = BreakPosition{};
    ImageRecord *current = processor->agent->current_image;

    // Blank text means the default frame's own position, which needs a known file. These names
    // point at the frame's data, not into work.
    if (n == 0) {
        if (!default_frame || !default_frame->position.file) return ErrMess_IncompletePos;
        ScopeSymbol *p = procedure_of(default_frame);
        out->kind = BreakPos_Source;
        out->source = SourcePosition{
            default_frame->image,         default_frame->position.file->name, p ? p->name : nullptr,
            default_frame->position.line, default_frame->position.statement,  default_frame->position.column};
        return 0;
    }
    if (work[0] == '@') {
        // An address: the expression after the '@', plain names low-level.
        FrameRecord frame{};
        if (default_frame) frame = *default_frame;
        else if (int r = Dbg_CurrentFrame(processor, &frame)) return r;
        ValueDescriptor value{};
        int r = Dbg_EvaluateString(processor, &frame, work + 1, ExprFlag_LowLevel, &value);
        if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
        ValueRecord fetched{};
        if ((r = Dbg_FetchValue(processor, &value, &fetched))) return r;
        out->kind = BreakPos_Address;
        out->address = fetched.value[0];
        return 0;
    }

    // The suffix has six characters, and n must exceed that so a name is left: "main:$EXIT" has n
    // = 10 and is cut at 4, leaving "main".
    if (n > 6 && zel::text_compare_nocase(work + n - 6, ":$EXIT") == 0) {
        work[n - 6] = 0;
        if (int r = Dbg_CheckPositionName(work, n - 6)) return r;
        out->kind = BreakPos_Exit;
        out->source.image = current;
        out->source.procedure = work;
        return 0;
    }

    char *open = std::strchr(work, '(');
    // Up to the '(' or the end, only digits and dots are allowed here, so "foo(3)" and "12a" are
    // errors and do not fall through to the name form below.
    if (is_digit(work[0]) || open) {
        if (open && !std::strchr(open, ')')) return ErrMess_ContextSyntax;
        for (char *p = work; p < (open ? open : work + n); p++)
            if (!is_digit(*p) && *p != '.') return ErrMess_ContextSyntax;
        uint32_t line = 0, statement = 1;
        std::string file;
        bool has_file = false;
        if (int r = parse_line_part(work, &line, &statement, &file, &has_file, ErrMess_ContextSyntax)) return r;
        if (statement > 0xFFFF) return ErrMess_ContextSyntax;
        out->kind = BreakPos_Source;
        out->source.line = line;
        out->source.statement = uint16_t(statement);
        out->source.column = 1;
        // parse_line_part returned the file in a string that ends with this block, hence the
        // pointer into work. It ran before work is cut at the ')', and has already checked that
        // this parenthesis closes the text.
        if (has_file) {
            if (!current) return ErrMess_NoImage;
            // The file text stays in the work buffer: the name between the parentheses.
            char *name = open + 1;
            *std::strchr(name, ')') = 0;
            out->source.image = current;
            out->source.file = name;
        } else {
            // A bare line number borrows both image and file from the default frame, so it cannot
            // be placed without one.
            if (!default_frame || !default_frame->position.file) return ErrMess_IncompletePos;
            out->source.image = default_frame->image;
            out->source.file = default_frame->position.file->name;
        }
        return Dbg_PositionToProcedure(processor, &out->source, &out->source.procedure);
    }

    // name [":" line ["." statement]]
    uint32_t statement = 1, line = 0;
    size_t end = n;
    bool has_line = false;
    // Numbers are peeled off from the end. For "main:12.3", ".3" shortens the end from 9 to 7,
    // then ":12" shortens it to 4, leaving "main". A statement without a line, as in "main.3", is
    // an error.
    int k = Dbg_TrailingNumber(work, end, &statement, '.', 1);
    size_t before_statement = end - size_t(k);
    if (k) {
        int m = Dbg_TrailingNumber(work, before_statement, &line, ':', 1);
        if (!m) return ErrMess_ContextNoLine;
        end = before_statement - size_t(m);
        has_line = true;
    } else {
        // Restores the default whatever the unsuccessful call left in statement.
        statement = 1;
        int m = Dbg_TrailingNumber(work, end, &line, ':', 1);
        if (m) {
            end -= size_t(m);
            has_line = true;
        }
    }
    // The line must fit a positive signed 32-bit number and the statement 16 bits, as both are
    // narrowed or stored below.
    if (has_line && (line == 0 || line > 2147483647u || statement == 0 || statement > 0xFFFF)) return ErrMess_Syntax;
    if (end == 0) return ErrMess_ContextSyntax;
    work[end] = 0;
    out->kind = BreakPos_Source;
    out->source.image = current;
    out->source.procedure = work;
    LineStatementColumn entry{};
    // Runs even when a line was given, so a name that cannot be placed fails here. Its entry
    // position is used only when the text has no line.
    if (int r = Dbg_ProcedurePosition(processor, &out->source, &entry)) return r;
    if (has_line) {
        out->source.line = line;
        out->source.statement = uint16_t(statement);
        out->source.column = 0;
    } else {
        out->source.line = entry.line;
        out->source.statement = entry.statement;
        out->source.column = entry.column;
    }
    return 0;
}

// Finds the symbol for a name with or without a context. out_name points into text, so text must
// outlive it, and it is set even when the search fails. The scope being searched is kept in work,
// which changes as the search widens.
int Dbg_LookupQualifiedName(ProcessorState *processor, const char *text, const FrameRecord *default_frame,
                            const char **out_name, SymbolRecord **out_symbol, FrameRecord *work) {
    const size_t length = std::strlen(text);
    size_t search_from = 0;
    if (text[0] == '#') {
        // Colons inside "#[...]" belong to the image name, so the separator search starts after
        // the ']'. If that is missing, no colon is looked for.
        search_from = 1;
        if (text[1] == '[') {
            const char *close = std::strchr(text + 2, ']');
            search_from = close ? size_t(close - text) + 1 : length;
        }
    }
    size_t context_end = std::string::npos;
    for (size_t i = length; i-- > search_from;)
        if (text[i] == ':') {
            context_end = i;
            break;
        }
    size_t name_start = 0;
    if (context_end != std::string::npos) name_start = context_end + 1;
    else if (text[0] == '#' || text[0] == '$') context_end = name_start = search_from ? search_from : 1;
    const char *name = text + name_start;
    *out_name = name;

    bool wider = false;
    if (context_end == std::string::npos) {
        processor->ops.CopyFrame(processor, work, default_frame);
        wider = true;
    } else {
        const std::string context(text, context_end);
        int r = Dbg_ParseContext(processor, context.c_str(), work, 1, default_frame);
        // An unfound line or a context that is no procedure does not prevent a name search in the
        // frame filled so far.
        if (r && r != ErrMess_LineNotFound && r != ErrMess_NotProc) return r;
        wider = is_root_of_image(work->procedure);
        work->address = 0;
    }
    int r = Dbg_FindVisibleSymbol(name, work, out_symbol);
    // A name qualified by a procedure is looked up there only. An error other than not found also
    // ends the search, so it is not hidden by a wider scope.
    if (r != ErrMess_NotFound || !wider) return r;

    // Climbs from the procedure to the owner of its enclosing block until the name is found or no
    // owner is left. Block and procedure move together so that each search sees a matching pair.
    for (SymbolRecord *p = work->procedure; r == ErrMess_NotFound && p && p->enclosing && p->enclosing->owner;) {
        work->block = p->enclosing;
        work->procedure = p = p->enclosing->owner;
        r = Dbg_FindVisibleSymbol(name, work, out_symbol);
    }
    if (r != ErrMess_NotFound) return r;
    ImageRecord *hash = Dbg_HashImage(processor);
    if (SymbolTable *table = Dbg_SymbolTableOf(hash)) {
        work->image = hash;
        work->procedure = table->root;
        work->block = &table->root->block;
        processor->ops.ClearFrameWords(processor, work);
        if ((r = Dbg_FindVisibleSymbol(name, work, out_symbol)) != ErrMess_NotFound) return r;
    }
    SymbolTable *table = default_frame ? Dbg_SymbolTableOf(default_frame->image) : nullptr;
    if (!table) return ErrMess_NotFound;
    SymbolRecord *found = nullptr;
    // The last resort tries each top-level scope of the default frame's image, skipping symbols
    // without a block. It does not stop at the first hit, because a later one may make the name
    // ambiguous.
    for (SymbolRecord *u = table->root->block.scopes; u; u = u->block_link) {
        if (!Dbg_HasBlock(u)) continue;
        work->image = default_frame->image;
        work->procedure = u;
        work->block = &Dbg_AsScope(u)->block;
        work->address = 0;
        SymbolRecord *hit = nullptr;
        int q = Dbg_FindVisibleSymbol(name, work, &hit);
        if (q == ErrMess_NotFound) continue;
        if (q) return q;
        // Two scopes may lead to the same symbol, which is not a conflict; only a different one
        // is. The first hit is the one returned.
        if (found && !Dbg_SameSymbol(found, hit)) return ErrMess_Ambiguous;
        if (!found) found = hit;
    }
    if (!found) return ErrMess_NotFound;
    *out_symbol = found;
    return 0;
}
