// The expression parser: a lexer that knows whether an operand is expected,
// a precedence parser for the binary operators, unary and postfix forms,
// casts with their type names, and nodes from the instance's pool or the
// heap. Errors unwind by exception to the entry, which answers the code and
// leaves the offending text as the error detail.
#include "dbg/run/expressions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbg/image/contexts.h"
#include "dbg/run/context_text.h"
#include "dbg/run/execution.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/macro_expand.h"
#include "dbg/image/symbols.h"
#include "runtime/softfp.h"
#include "runtime/toolconf.h"

// The node pool: 1000 words as the nodes count them, with host room to match.
struct ExprPool {
    // Two budgets run side by side: used_words against Words and used_bytes against Bytes, and a
    // node must fit both. The word charge is set by the caller of allocate() and does not depend
    // on the host's pointer size.
    static constexpr uint32_t Words = 1000;
    static constexpr size_t Bytes = Words * 16;
    alignas(16) unsigned char bytes[Bytes];
    size_t used_bytes = 0;
    uint32_t used_words = 0;
    std::string text;  // the pool tree's text: its string constants point here
};

namespace {

void free_pool(ExprPool *pool) { delete pool; }

// The pool is made on first use and then stays with the root. The deleter goes in with the
// pointer, so the root can destroy the pool without knowing its layout.
ExprPool *pool_of(ProcessorState *state) {
    DebuggerRoot *root = state->root;
    if (!root->expr_pool) root->expr_pool = {new ExprPool, free_pool};
    return root->expr_pool.get();
}

// Tok_End covers more than the end of the text: ':' and '=' give it too, with length 1 instead of
// 0, so an expression stops in front of them and the caller looks at *start to tell which it was.
enum TokenKind {
    Tok_Name = 0,
    Tok_Operand = 1,  // a constant or procedure; its node is made
    Tok_Prefix = 2,
    Tok_Binary = 3,
    Tok_Open = 4,
    Tok_Close = 5,
    Tok_OpenSquare = 6,
    Tok_CloseSquare = 7,
    Tok_Comma = 8,
    Tok_Selector = 9,
    Tok_End = 11,
};

// Indexed by the code of a Tok_Binary token, so each code that next() gives such a token must lie
// in 0 to 17. A larger number binds tighter; the lowest is 1, so a minimum of 0 lets every binary
// operator through.
constexpr int Precedence[18] = {10, 10, 10, 9, 9, 8, 8, 7, 7, 7, 7, 6, 6, 5, 4, 3, 2, 1};

// Limits that keep the recursion of parsing, evaluating and freeing shallow.
constexpr int MaxNesting = 256;
// Counts allocations, not only nodes: string copies, argument lists and array records use up the
// same allowance.
constexpr size_t MaxHeapNodes = 4096;

// Words each node kind takes of the pool.
constexpr uint32_t FrameWords = 18;
// These charges count against ExprPool::Words only; the bytes really taken come from sizeof at
// each allocation.
constexpr uint32_t TypeWords = 2;

// Thrown by fail() and caught in the entry functions. It carries just the code, because the detail
// text has been stored in the root by then.
struct ParseFailure {
    int code;
};

// An array record a heap cast owns.
struct OwnedArray {
    // The parser fills in only this part and the type word points at it, while the enclosing block
    // is what gets freed.
    ArrayTypeRecord record;
    OwnedArray *next;
};

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Anything that is not a letter or digit gives 99, so the test "digit_value(c) < base" ends a
// number at a blank, an operator or the terminating zero without a separate check.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The parser works with one token of lookahead. A grammar method is entered with its first token
// already in kind, start and length, and returns with the first token after its construct loaded.
// name_operand() differs: it leaves the name current and primary() steps past it.
struct Parser {
    ProcessorState *state;
    FrameRecord *frame;
    char *text;  // writable: string constants are decoded in place
    char *pos;
    bool heap;
    bool low_level;
    // Stays 0 unless the text opened with /16 or /32; procedure_node() copies it into the
    // procedure nodes it makes.
    uint32_t width = 0;
    ExprPool *pool = nullptr;
    std::vector<void *> allocations;  // heap nodes made so far, freed on failure

    int kind = Tok_End;
    char *start = nullptr;
    size_t length = 0;
    uint32_t code = 0;  // operator of kinds 2, 3, 6, 9
    // Set only for Tok_Operand. next() clears it, so it has to be picked up before the following
    // token is read.
    ExprNode *node = nullptr;

    // The detail is copied into the root because it often points into the parser's writable text,
    // which for a heap parse is gone once the entry returns. A null detail also wipes the text
    // left by an earlier error.
    [[noreturn]] void fail(int error, const char *detail, size_t n) {
        DebuggerRoot *root = state->root;
        if (detail) {
            root->expr_error_text.assign(detail, n);
            root->expr_error_set = 1;
        } else {
            root->expr_error_text.clear();
            root->expr_error_set = 0;
        }
        throw ParseFailure{error};
    }
    [[noreturn]] void fail(int error, const char *detail) { fail(error, detail, detail ? std::strlen(detail) : 0); }
    [[noreturn]] void fail_token(int error) { fail(error, start, length); }

    // Returns zeroed memory in both modes, and callers rely on that for null children, a zero
    // argument count and an unused second value word. The words argument matters only for the
    // pool; heap callers may pass 0.
    void *allocate(uint32_t words, size_t bytes) {
        if (heap) {
            // A bound on heap trees too: evaluating and freeing recurse over them.
            if (allocations.size() >= MaxHeapNodes) fail(ErrMess_ExprOutOfStore, nullptr);
            void *p = std::calloc(1, bytes);
            if (!p) fail(ErrMess_ExprOutOfStore, nullptr);
            allocations.push_back(p);
            return p;
        }
        // Rounds up to the next multiple of 16 to keep every block aligned: with 40 bytes used the
        // next block starts at (40 + 15) & ~15 = 48.
        const size_t at = (pool->used_bytes + 15) & ~size_t(15);
        if (pool->used_words + words > ExprPool::Words || at + bytes > ExprPool::Bytes)
            fail(ErrMess_ExprOutOfStore, nullptr);
        pool->used_words += words;
        pool->used_bytes = at + bytes;
        void *p = pool->bytes + at;
        // The pool's bytes are reused by each pool parse, so they hold old nodes until cleared
        // here.
        std::memset(p, 0, bytes);
        return p;
    }
    // Gives back a single heap block before the parse is over. It must leave the list first, or
    // free_all() would free it a second time after a later failure. Pool blocks are not returned
    // one by one.
    void release(void *p) {
        if (!heap || !p) return;
        for (auto it = allocations.begin(); it != allocations.end(); ++it)
            if (*it == p) {
                allocations.erase(it);
                break;
            }
        std::free(p);
    }

    // Every node made here takes a full ExprNode of bytes whatever its kind; words is only the
    // charge made for that kind.
    ExprNode *new_node(uint32_t node_kind, uint32_t words) {
        auto *n = static_cast<ExprNode *>(allocate(words, sizeof(ExprNode)));
        n->kind = node_kind;
        return n;
    }
    ExprNode *constant(TypeWord type, uintptr_t value) {
        ExprNode *n = new_node(Expr_Constant, 1 + TypeWords + 4);
        n->constant.type = type;
        n->constant.value[0] = value;
        return n;
    }
    ExprNode *operator_node(uint32_t op, ExprNode *left, ExprNode *right) {
        ExprNode *n = new_node(Expr_Operator, 4);
        n->op.code = op;
        n->op.left = left;
        n->op.right = right;
        return n;
    }
    // The node is cut to the length of its text, so no member other than kind and name may be
    // touched. The charge is one word plus the text with its zero, rounded up to words: "abcd"
    // needs 5 bytes, hence 2 words, 3 in all.
    ExprNode *name_node(const char *name, size_t n) {
        const uint32_t words = 1 + uint32_t((n + 1 + 3) / 4);
        auto *node = static_cast<ExprNode *>(allocate(words, offsetof(ExprNode, name.text) + n + 1));
        node->kind = Expr_Name;
        char *t = node->name.text;
        std::memcpy(t, name, n);
        t[n] = 0;
        return node;
    }
    ExprNode *procedure_node(uint32_t address, TypeWord result, int32_t result_kind) {
        ExprNode *n = new_node(Expr_Procedure, 1 + 1 + TypeWords + 1 + 1);
        n->procedure.address = address;
        n->procedure.result = result;
        n->procedure.width = width;
        n->procedure.result_kind = result_kind;
        return n;
    }
    // In heap mode each record is pushed on the front of the list at *owned, which the cast node
    // later keeps so that Dbg_FreeExpression can find the records. Pool records need no such list
    // and leave *owned alone.
    ArrayTypeRecord *array_record(void **owned) {
        if (heap) {
            auto *a = static_cast<OwnedArray *>(allocate(0, sizeof(OwnedArray)));
            a->next = static_cast<OwnedArray *>(*owned);
            *owned = a;
            return &a->record;
        }
        return static_cast<ArrayTypeRecord *>(allocate(1 + TypeWords + 2, sizeof(ArrayTypeRecord)));
    }

    void skip_blanks() {
        while (std::isspace(static_cast<unsigned char>(*pos))) ++pos;
    }
    // Peeks ahead without moving pos. The terminating zero is not a space, so the scan stops there
    // at the latest.
    char next_non_blank(const char *p) const {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        return *p;
    }

    // Completes a token whose length is known. start was set by next() and stays on the first
    // character, while pos moves past the token.
    void token(int k, uint32_t op, size_t n) {
        kind = k;
        code = op;
        length = n;
        pos += n;
    }

    // One escape sequence after the backslash at p; p moves past it.
    int escape(char *&p) {
        const char c = *p;
        switch (c) {
        case '"': p++; return '"';
        case '\'': p++; return '\'';
        case '\\': p++; return '\\';
        case 'b': p++; return '\b';
        case 'f': p++; return '\f';
        case 'n': p++; return '\n';
        case 'r': p++; return '\r';
        case 't': p++; return '\t';
        case 'v': p++; return '\v';
        default: break;
        }
        // Takes as many octal digits as follow, not at most three, and keeps the low eight bits:
        // \101 gives 65, and \1234 is 668, which becomes 156. The mask inside the loop stops a
        // long run from overflowing without disturbing those eight bits.
        if (is_octal(c)) {
            unsigned v = 0;
            while (is_octal(*p)) v = (v * 8 + unsigned(*p++ - '0')) & 0xFFFFFFu;
            return int(v & 0xFF);
        }
        fail(ErrMess_EscapedChar, p - 1, c ? 2 : 1);
    }

    // Accepts exactly one character or one escape between the quotes. It sets the token fields
    // itself, since the length is known only after decoding.
    void character_constant() {
        char *p = start + 1;
        if (*p == '\'') fail(ErrMess_CharConstant, start, 2);
        if (!*p) fail(ErrMess_CharConstant, start, 1);
        int value;
        if (*p == '\\') {
            ++p;
            if (!*p) fail(ErrMess_CharConstant, start, size_t(p - start));
            value = escape(p);
        } else {
            value = static_cast<unsigned char>(*p++);
        }
        if (*p != '\'') {
            // More than one character, or no closing quote. The detail runs through the next quote
            // if there is one, so for 'ab' it is the whole of 'ab' and not just its beginning.
            char *end = p;
            while (*end && *end != '\'') ++end;
            fail(ErrMess_CharConstant, start, size_t((*end ? end + 1 : end) - start));
        }
        // The value is sign-extended from 8 to 32 bits and then stored zero-extended: '\377' is
        // 255, becomes -1 as int8_t, and is kept as 0xFFFFFFFF.
        node = constant(Dbg_BaseTypeWord(BaseType_Char), uintptr_t(uint32_t(int32_t(int8_t(value)))));
        kind = Tok_Operand;
        length = size_t(p + 1 - start);
        pos = p + 1;
    }

    // Decodes over the source text. An escape is never shorter than the one character it yields,
    // so out cannot overtake p and unread text is not overwritten.
    void string_constant() {
        char *p = start + 1;
        char *out = p;
        for (;;) {
            if (!*p) fail(ErrMess_UnclosedString, start);
            if (*p == '"') break;
            if (*p == '\\') {
                ++p;
                if (!*p) fail(ErrMess_UnclosedString, start);
                *out++ = char(escape(p));
            } else {
                *out++ = *p++;
            }
        }
        // Taken before the terminator is written: in a string without escapes, out stands on the
        // closing quote and the zero replaces it.
        char *after = p + 1;
        const size_t n = size_t(out - (start + 1));
        *out = 0;
        const char *value = start + 1;
        // A heap tree outlives the parser's copy of the text, so its string needs a block of its
        // own, which Dbg_FreeExpression frees with the constant. A pool string stays in the pool's
        // text and lasts until the next pool parse.
        if (heap) {
            auto *copy = static_cast<char *>(allocate(0, n + 1));
            std::memcpy(copy, value, n + 1);
            value = copy;
        }
        node = constant(Dbg_BaseTypeWord(BaseType_String), reinterpret_cast<uintptr_t>(value));
        kind = Tok_Operand;
        length = size_t(after - start);
        pos = after;
    }

    // Reads a floating constant if the module has that capability and the text looks like one,
    // otherwise an integer in the input radix, or in base 16 after 0x.
    void number() {
        const char *p = start;
        const int fp = (state->module_capabilities & ModuleCap_FloatingPoint) != 0;
        int base = state->root->input_radix;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        }
        const char *digits = start;
        while (*digits >= '0' && *digits <= '9') ++digits;
        // From base 15 up, 'e' is a digit, so an exponent is recognised only up to base 14: 1e3 is
        // a floating constant in radix 10 but the integer 0x1E3 = 483 in radix 16. A point after
        // the leading decimal digits means floating in any radix.
        if (fp && (*digits == '.' || (base <= 14 && (*digits == 'e' || *digits == 'E')))) {
            zel::softfp_double d{};
            const char *end = nullptr;
            const int r = zel::softfp_atod(start, &d, &end);
            if (r == zel::SOFTFP_NO_NUMBER || !end) fail(ErrMess_BadNumber, start, size_t(digits - start) + 1);
            if (r == zel::SOFTFP_OVERFLOW) fail(ErrMess_Overflow, start, size_t(end - start));
            // A number running straight into a letter, digit or underscore is refused as a whole,
            // so 1.5abc does not become 1.5 followed by a name.
            if (is_word_char(*end)) {
                const char *run = end;
                while (is_word_char(*run)) ++run;
                fail(ErrMess_BadNumber, start, size_t(run - start));
            }
            node = constant(Dbg_BaseTypeWord(BaseType_Double), d.word[0]);
            // constant() fills only the first word; the second word of the double has to be added
            // here.
            node->constant.value[1] = d.word[1];
            kind = Tok_Operand;
            length = size_t(end - start);
            pos = start + length;
            return;
        }
        uint64_t value = 0;
        bool overflow = false;
        const char *q = p;
        while (digit_value(*q) < base) {
            value = value * unsigned(base) + unsigned(digit_value(*q));
            if (value > 0xFFFFFFFFull) {
                overflow = true;
                // Holds the value just above 32 bits. The following digits are still consumed, so
                // that the token's end is found, and the 64-bit product cannot wrap back into
                // range.
                value = 0xFFFFFFFFull + 1;
            }
            ++q;
        }
        // Catches a number without digits, such as a bare 0x, and one with characters outside its
        // base, such as 12ab in radix 10. The detail covers the whole run of word characters.
        if (q == p || is_word_char(*q)) {
            const char *run = q;
            while (is_word_char(*run)) ++run;
            fail(ErrMess_BadNumber, start, size_t(run - start));
        }
        if (overflow) fail(ErrMess_Overflow, start, size_t(q - start));
        // The type follows the size: 2147483647 is still int, 2147483648 is unsigned int.
        const uint32_t code_of = value <= 0x7FFFFFFFull ? BaseType_Int : BaseType_UnsignedInt;
        node = constant(Dbg_BaseTypeWord(code_of), uintptr_t(uint32_t(value)));
        kind = Tok_Operand;
        length = size_t(q - start);
        pos = start + length;
    }

    // The frame's image comes first, then the agent's current one. The result may be null when
    // neither exists.
    ImageRecord *lookup_image() const {
        if (frame && frame->image) return frame->image;
        return state->agent ? state->agent->current_image : nullptr;
    }

    // Handles '@' before a low-level symbol or a number. start moves past the '@', so error
    // details and the token length leave it out.
    void at_name() {
        ++start;
        pos = start;
        auto name_char = [](char c) { return is_word_char(c) || c == '$'; };
        if (!(std::isalpha(static_cast<unsigned char>(*start)) || *start == '_' || *start == '$')) {
            number();
            return;
        }
        char *end = start;
        while (name_char(*end)) ++end;
        const std::string name(start, end);
        uint32_t address = 0;
        if (!Dbg_FindLowSymbol(state, lookup_image(), name.c_str(), nullptr, &address))
            fail(ErrMess_ExprNotFound, start, size_t(end - start));
        // What follows decides the node: before '(' the symbol becomes a procedure with an
        // unsigned int result, so that call() can use it; anywhere else it is just its address as
        // an unsigned int constant.
        if (next_non_blank(end) == '(') node = procedure_node(address, Dbg_BaseTypeWord(BaseType_UnsignedInt), 1);
        else node = constant(Dbg_BaseTypeWord(BaseType_UnsignedInt), address);
        kind = Tok_Operand;
        length = size_t(end - start);
        pos = end;
    }

    // Reads one token; operand tells a prefix operator from a binary one.
    void next(bool operand) {
        // The caller passes true where an operand may begin and false right after one. That
        // settles '*', '&' and '-', which are prefix operators in the first case and binary in the
        // second, and whether '^' is an operator or the start of a name.
        skip_blanks();
        start = pos;
        length = 1;
        node = nullptr;
        code = 0;
        // The second character is read only if the first is not the terminator, which keeps the
        // lookahead inside the text.
        const char c = *pos, d = c ? pos[1] : 0;
        switch (c) {
        case 0:
            kind = Tok_End;
            length = 0;
            return;
        case ':': return token(Tok_End, 0, 1);
        case '=': return d == '=' ? token(Tok_Binary, ExprOp_Equal, 2) : token(Tok_End, 0, 1);
        case '!': return d == '=' ? token(Tok_Binary, ExprOp_NotEqual, 2) : token(Tok_Prefix, ExprOp_Not, 1);
        case '%': return token(Tok_Binary, ExprOp_Remainder, 1);
        case '&':
            if (d == '&') return token(Tok_Binary, ExprOp_LogicalAnd, 2);
            return operand ? token(Tok_Prefix, ExprOp_AddressOf, 1) : token(Tok_Binary, ExprOp_BitAnd, 1);
        case '*': return operand ? token(Tok_Prefix, ExprOp_Indirect, 1) : token(Tok_Binary, ExprOp_Multiply, 1);
        case '+': return token(Tok_Binary, ExprOp_Add, 1);
        case '-':
            if (d == '>') return token(Tok_Selector, ExprOp_PointerMember, 2);
            return operand ? token(Tok_Prefix, ExprOp_Negate, 1) : token(Tok_Binary, ExprOp_Subtract, 1);
        case '.': return token(Tok_Selector, ExprOp_Member, 1);
        case '/': return token(Tok_Binary, ExprOp_Divide, 1);
        case '<':
            if (d == '<') return token(Tok_Binary, ExprOp_ShiftLeft, 2);
            if (d == '=') return token(Tok_Binary, ExprOp_LessEqual, 2);
            return token(Tok_Binary, ExprOp_Less, 1);
        case '>':
            if (d == '=') return token(Tok_Binary, ExprOp_GreaterEqual, 2);
            if (d == '>') return token(Tok_Binary, ExprOp_ShiftRight, 2);
            return token(Tok_Binary, ExprOp_Greater, 1);
        case '^':
            if (!operand) return token(Tok_Binary, ExprOp_BitXor, 1);
            // Where an operand is expected, '^' is left to the name scan below; name_operand()
            // strips it and takes it as a request for source symbols only.
            break;
        case '|': return d == '|' ? token(Tok_Binary, ExprOp_LogicalOr, 2) : token(Tok_Binary, ExprOp_BitOr, 1);
        case '~': return token(Tok_Prefix, ExprOp_Complement, 1);
        case '(': return token(Tok_Open, 0, 1);
        case ')': return token(Tok_Close, 0, 1);
        case '[': return token(Tok_OpenSquare, ExprOp_Subscript, 1);
        case ']': return token(Tok_CloseSquare, 0, 1);
        case ',': return token(Tok_Comma, 0, 1);
        case '\'': return character_constant();
        case '"': return string_constant();
        case '@': return at_name();
        default: break;
        }
        if (c >= '0' && c <= '9') return number();
        const char *end = nullptr;
        // Names are delimited by the context scanner, so one name token can be a qualified path
        // and not just an identifier.
        if (Dbg_ScanContextPrefix(pos, &end) && end > pos) {
            kind = Tok_Name;
            length = size_t(end - pos);
            pos += length;
            return;
        }
        fail(ErrMess_ExprUnexpected, start, 1);
    }

    // Name lookups: the name of the current token.
    std::string token_text() const { return std::string(start, length); }

    int lookup(const std::string &name, SymbolRecord **out, FrameRecord *work) {
        const char *rest = nullptr;
        *out = nullptr;
        return Dbg_LookupQualifiedName(state, name.c_str(), frame, &rest, out, work);
    }

    // The current name token as a type name, or null.
    SymbolRecord *type_name() {
        // Any lookup failure just means "not a type" and raises no error, because primary() uses
        // this to choose between a cast and a parenthesised expression.
        if (kind != Tok_Name) return nullptr;
        SymbolRecord *s = nullptr;
        FrameRecord work{};
        if (lookup(token_text(), &s, &work) != 0 || !s || s->kind != Sym_TypeName) return nullptr;
        return s;
    }

    // Decides by the form of the node alone; nothing is evaluated. It guards the operand of '&'
    // and the left side of '.'.
    static bool is_lvalue(const ExprNode *n) {
        if (n->kind == Expr_Symbol) return true;
        if (n->kind != Expr_Operator) return false;
        return n->op.code == ExprOp_Member || n->op.code == ExprOp_PointerMember || n->op.code == ExprOp_Indirect ||
               n->op.code == ExprOp_Subscript;
    }

    // Nesting depth of the recursive forms.
    int depth = 0;
    // Counts a level for the lifetime of one call. expression() and unary() each take one, so
    // every pair of parentheses costs two. If the constructor throws, its destructor does not run
    // and depth stays raised, which is harmless because the failure ends this parser.
    struct Nested {
        Parser &p;
        explicit Nested(Parser &parser) : p(parser) {
            if (++p.depth > MaxNesting) p.fail(ErrMess_ExprOutOfStore, nullptr);
        }
        ~Nested() { --p.depth; }
    };

    // Precedence climbing: takes operators that bind tighter than minimum and leaves the rest to
    // the caller. The right side is parsed with the operator's own precedence as the minimum, so
    // an equal operator returns here and groups to the left: 8 - 3 - 2 becomes (8 - 3) - 2 = 3.
    ExprNode *expression(int minimum) {
        Nested nested(*this);
        ExprNode *left = unary();
        while (kind == Tok_Binary && Precedence[code] > minimum) {
            const uint32_t op = code;
            next(true);
            ExprNode *right = expression(Precedence[op]);
            left = operator_node(op, left, right);
        }
        return left;
    }

    // Prefix operators nest to the right and take a complete postfix form as operand, so *p->q
    // means *(p->q). Their nodes have a null right side.
    ExprNode *unary() {
        Nested nested(*this);
        if (kind == Tok_Prefix) {
            const uint32_t op = code;
            next(true);
            ExprNode *operand = unary();
            if (op == ExprOp_AddressOf && !is_lvalue(operand)) fail(ErrMess_LValue, nullptr);
            return operator_node(op, operand, nullptr);
        }
        return postfix(primary());
    }

    // Resolves a name in order: a procedure if '(' follows, then a source symbol, then a low-level
    // symbol where that is permitted.
    ExprNode *name_operand() {
        const std::string text_of = token_text();
        const char *name_end = start + length;
        if (next_non_blank(name_end) == '(') {
            FrameRecord pf{};
            // Works on a copy, since the path scan writes its findings into the frame it is given
            // and the caller's frame must keep its place.
            if (frame) pf = *frame;
            if (Dbg_ScopePathToFrame(state, start, name_end, &pf, 0, frame ? frame->image : nullptr,
                                     frame ? frame->procedure : nullptr) == 0 &&
                pf.procedure &&
                (pf.procedure->kind == Sym_Procedure || pf.procedure->kind == Sym_ProcedureOther ||
                 pf.procedure->kind == Sym_OpenProcedure)) {
                ScopeSymbol *p = Dbg_AsScope(pf.procedure);
                TypeWord result{};
                Dbg_ResolveTypedef(&result, &p->type);
                // A procedure's symbol may carry a function type, while the node needs the type of
                // the result. That is taken from the function record and resolved again, as it may
                // itself be a typedef.
                if (result.kind == TypeKind_Function && !result.indirection && result.base_or_record)
                    Dbg_ResolveTypedef(&result,
                                       &reinterpret_cast<const FunctionTypeRecord *>(result.base_or_record)->result);
                return procedure_node(p->block.low, result, Dbg_ReturnKind(state, p->image, p, &result));
            }
        }
        // If no procedure was found the name goes on as an ordinary one, so a variable can also
        // stand before '('. text_of keeps the spelling with its '^' for error details, while name
        // loses it for the lookup.
        std::string name = text_of;
        bool forced = false;
        if (!name.empty() && name[0] == '^') {
            name.erase(0, 1);
            forced = true;
        }
        // A leading '#' or '$' stays in the name but, like '^', forces the source symbol lookup
        // even in low-level mode and rules out low-level symbols.
        if (!name.empty() && (name[0] == '#' || name[0] == '$')) forced = true;
        int error = ErrMess_NotFound;
        if (!low_level || forced) {
            SymbolRecord *s = nullptr;
            FrameRecord work{};
            error = lookup(name, &s, &work);
            if (error == 0 && s) {
                if (s->kind == Sym_Variable) {
                    ExprNode *n = new_node(Expr_Symbol, 1 + 1 + FrameWords);
                    n->symbol.symbol = s;
                    // The frame found by the lookup is stored in the node, so the variable stays
                    // tied to the activation it was found in.
                    n->symbol.frame = work;
                    return n;
                }
                if (s->kind == Sym_EnumConstant)
                    return constant(Dbg_BaseTypeWord(BaseType_UnsignedInt),
                                    uintptr_t(uint32_t(static_cast<EnumConstantSymbol *>(s)->value)));
                fail(ErrMess_NotVar, text_of.c_str());
            }
        }
        if (error == ErrMess_NotFound || error == 0) {
            if (!forced) {
                // Low-level symbols normally need the '@' prefix. They are tried without it in
                // low-level mode or when the configuration turns the requirement off; with no
                // configuration it holds.
                const int prefix_needed =
                    state->root->config ? zel::toolconf_get_bool(state->root->config, "LLSYMSNEEDPREFIX", 1) : 1;
                if (low_level || !prefix_needed) {
                    uint32_t address = 0;
                    if (Dbg_FindLowSymbol(state, lookup_image(), name.c_str(), nullptr, &address))
                        return constant(Dbg_BaseTypeWord(BaseType_UnsignedInt), address);
                }
            }
            fail(ErrMess_ExprNotFound, text_of.c_str());
        }
        fail(error, text_of.c_str());
    }

    ExprNode *primary() {
        switch (kind) {
        case Tok_Name: {
            ExprNode *n = name_operand();
            next(false);
            return n;
        }
        case Tok_Operand: {
            // The node must be saved first, because next() clears it while reading the following
            // token.
            ExprNode *n = node;
            next(false);
            return n;
        }
        case Tok_Open: {
            next(true);
            // A parenthesis opens a cast if '[' or the name of a type follows; a name that is no
            // type makes it an ordinary parenthesised expression.
            if (kind == Tok_OpenSquare || type_name()) {
                void *owned = nullptr;
                TypeWord type = type_of_cast(&owned);
                if (kind != Tok_Close) fail_token(ErrMess_Brackets);
                next(true);
                // The operand takes its postfix forms before the cast applies: (T)a[1] casts the
                // element a[1], not a.
                ExprNode *operand = postfix(primary());
                ExprNode *n = new_node(Expr_Cast, 1 + TypeWords + 1);
                n->cast.type = type;
                n->cast.operand = operand;
                // The cast node takes over the array records of its type. Until the parse succeeds
                // they are also in allocations, so a failure in between still frees them.
                n->cast.owned = owned;
                return n;
            }
            ExprNode *inner = expression(0);
            if (kind != Tok_Close) fail_token(ErrMess_Brackets);
            next(false);
            return inner;
        }
        // At a ':' or '=' the sign itself becomes the detail; at the real end of the text there is
        // nothing to show.
        case Tok_End: length ? fail(ErrMess_ExprIncomplete, start, length) : fail(ErrMess_ExprIncomplete, nullptr);
        default: fail_token(ErrMess_ExprUnexpected);
        }
    }

    // Each form wraps what has been built so far, so a.b[2] becomes the subscript of the member
    // node.
    ExprNode *postfix(ExprNode *left) {
        for (;;) {
            if (kind == Tok_Open) {
                left = call(left);
            } else if (kind == Tok_OpenSquare) {
                next(true);
                ExprNode *index = expression(0);
                if (kind != Tok_CloseSquare) fail_token(ErrMess_SqBrackets);
                next(false);
                left = operator_node(ExprOp_Subscript, left, index);
            } else if (kind == Tok_Selector) {
                const uint32_t op = code;
                next(true);
                if (kind != Tok_Name) fail_token(ErrMess_Select);
                if (op == ExprOp_Member && !is_lvalue(left)) fail(ErrMess_LValue, nullptr);
                // The member's name is kept as text and not looked up, since parsing has not
                // worked out the type of the left side.
                ExprNode *member = name_node(start, length);
                next(false);
                left = operator_node(op, left, member);
            } else {
                return left;
            }
        }
    }

    ExprNode *call(ExprNode *callee) {
        ExprNode *n = new_node(Expr_Call, 1 + 1 + 1 + ExprCallInPlace);
        n->call.callee = callee;
        // The list starts inside the node itself, so a call node must not be copied or moved. A
        // pointer equal to in_place also marks a list that needs no freeing.
        n->call.arguments = n->call.in_place;
        uint32_t room = ExprCallInPlace;
        next(true);
        if (kind == Tok_Close) {
            next(false);
            return n;
        }
        for (;;) {
            ExprNode *argument = expression(0);
            if (n->call.count == room) {
                // Grows by ten at a time, copying the full old list. The old one is released only
                // if it was a separate block; in the pool it simply stays used until the next pool
                // parse.
                const uint32_t grown = room + 10;
                auto **list = static_cast<ExprNode **>(allocate(grown, grown * sizeof(ExprNode *)));
                std::memcpy(list, n->call.arguments, room * sizeof(ExprNode *));
                if (n->call.arguments != n->call.in_place) release(n->call.arguments);
                n->call.arguments = list;
                room = grown;
            }
            n->call.arguments[n->call.count++] = argument;
            if (kind == Tok_Close) break;
            if (kind != Tok_Comma) fail_token(ErrMess_CommaExpected);
            next(true);
        }
        next(false);
        return n;
    }

    // An array bound: evaluated at once, an integral constant.
    int32_t bound(size_t made) {
        ExprNode *tree = expression(0);
        ValueDescriptor value{};
        const int r = Dbg_EvaluateTree(state, frame, tree, &value);
        // The bound's own nodes are not part of the tree.
        for (size_t k = made; k < allocations.size(); k++) std::free(allocations[k]);
        // made must be taken before the bound's first token is read, because a constant's node is
        // allocated in next(). A pool parse has an empty list here, so nothing is freed.
        allocations.resize(made);
        // The warning codes for types and for bound violations still come with a usable value; any
        // other code ends the parse.
        if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) fail(r, nullptr);
        TypeWord t{};
        Dbg_ResolveTypedef(&t, &value.type);
        const bool integral = !t.indirection && ((t.kind == TypeKind_Base && t.base_or_record >= BaseType_Bool &&
                                                  t.base_or_record <= BaseType_UnsignedLongLong) ||
                                                 t.kind == TypeKind_Enumeration);
        if (value.storage != 2 || !integral) fail(ErrMess_Type, nullptr);
        return int32_t(uint32_t(value.location[0]));
    }

    // The type of a cast or declaration, from the current token on.
    TypeWord type_of_cast(void **owned) {
        TypeWord type{};
        if (kind == Tok_OpenSquare) {
            // A cast that begins with a bound names no element type, so a placeholder takes its
            // position.
            type = TypeWord{TypeKind_Placeholder, 0, 0};
        } else {
            SymbolRecord *s = type_name();
            if (!s) fail_token(ErrMess_TypeExpected);
            type = s->type;
            // "signed" and "unsigned" are told by the name of the type symbol found, and may be
            // followed by a second type name or stand alone for the int types.
            const bool is_signed = s->name && std::strcmp(s->name, "signed") == 0;
            const bool is_unsigned = s->name && std::strcmp(s->name, "unsigned") == 0;
            next(true);
            if (is_signed || is_unsigned) {
                SymbolRecord *second = type_name();
                if (second) {
                    TypeWord t{};
                    Dbg_ResolveTypedef(&t, &second->type);
                    if (t.kind != TypeKind_Base || t.indirection || t.base_or_record > BaseType_UnsignedLongLong)
                        fail_token(ErrMess_NotIntegralType);
                    // Depends on the numbering of the base types: a signed code and its unsigned
                    // partner must stay four apart. The range tests leave a code alone if it
                    // already has the wanted sign or is not among these types.
                    uint32_t c = uint32_t(t.base_or_record);
                    if (is_unsigned && c >= BaseType_SignedChar && c <= BaseType_LongLong) c += 4;
                    if (is_signed && c >= BaseType_Char && c <= BaseType_UnsignedLongLong) c -= 4;
                    type = Dbg_BaseTypeWord(c);
                    next(true);
                } else {
                    type = Dbg_BaseTypeWord(is_unsigned ? BaseType_UnsignedInt : BaseType_Int);
                }
            }
        }
        // The lexer reports a star as prefix or binary depending on what it was told to expect;
        // both mean one more pointer level here.
        while ((kind == Tok_Prefix && code == ExprOp_Indirect) || (kind == Tok_Binary && code == ExprOp_Multiply)) {
            type.indirection++;
            next(true);
        }
        // Handles "(*)" before the bounds. The extra level is held back until the array type is
        // built, so that T (*)[10] is a pointer to an array and not an array of pointers.
        int pointer_to_array = 0;
        if (kind == Tok_Open) {
            next(true);
            if (!((kind == Tok_Prefix && code == ExprOp_Indirect) || (kind == Tok_Binary && code == ExprOp_Multiply)))
                fail_token(ErrMess_Brackets);
            next(false);
            if (kind != Tok_Close) fail_token(ErrMess_Brackets);
            next(true);
            pointer_to_array = 1;
        }
        while (kind == Tok_OpenSquare) {
            // Marks the list before the '[' is passed, so that bound() can free exactly the nodes
            // made for this bound.
            size_t made = allocations.size();
            next(true);
            int32_t lower = 0, upper = bound(made);
            // The lexer gives ':' as Tok_End, which is why the first expression stopped there.
            // [2:5] runs from 2 to 5 with both ends included, while a single [10] is a count and
            // gives 0 to 9.
            if (kind == Tok_End && *start == ':') {
                made = allocations.size();
                next(true);
                lower = upper;
                upper = bound(made);
            } else {
                upper -= 1;
            }
            if (kind != Tok_CloseSquare) fail_token(ErrMess_SqBrackets);
            ArrayTypeRecord *a = array_record(owned);
            a->bound_flags = ArrayBounds_Both;
            a->element = type;
            a->lower = lower;
            a->upper = upper;
            type = Dbg_RecordTypeWord(TypeKind_Array, a);
            next(true);
        }
        type.indirection = uint8_t(type.indirection + pointer_to_array);
        return type;
    }

    // Frees block by block from the list without walking the tree, because after a failure the
    // nodes may not be linked together yet.
    void free_all() {
        for (void *p : allocations) std::free(p);
        allocations.clear();
    }
};

// Sets up a parse of text: the macro expansion, the writable copy, the pool.
struct ParseText {
    const char *source;    // what out end points into
    std::string own_copy;  // heap parses
    char *writable;
};

// Expands macros, then points the parser at a writable copy. A pool parse resets the pool, so
// every earlier pool tree with its strings becomes invalid here. The ParseText must outlive the
// parse, since a heap parser reads from its own_copy.
int begin_parse(Parser &p, ProcessorState *state, FrameRecord *frame, const char *text, uint32_t flags, ParseText &t) {
    const char *expanded = text;
    if (int r = Macro_ExpandText(state, text, &expanded, frame)) return r;
    t.source = expanded;
    p.state = state;
    p.frame = frame;
    p.heap = (flags & ExprFlag_Heap) != 0;
    p.low_level = (flags & ExprFlag_LowLevel) != 0;
    p.pool = pool_of(state);
    if (p.heap) {
        t.own_copy = expanded;
        t.writable = t.own_copy.data();
    } else {
        p.pool->used_bytes = 0;
        p.pool->used_words = 0;
        p.pool->text = expanded;
        t.writable = p.pool->text.data();
    }
    p.text = p.pos = t.writable;
    return 0;
}

}  // namespace

// Answers the radix in force before the call. A negative argument only asks and changes nothing.
int Dbg_InputRadix(ProcessorState *state, int radix) {
    const int previous = state->root->input_radix;
    if (radix >= 0) state->root->input_radix = radix;
    return previous;
}

int Dbg_ParseExpression(ProcessorState *state, FrameRecord *frame, const char *text, const char **out_end,
                        ExprNode **out_tree, uint32_t flags) {
    *out_tree = nullptr;
    if (out_end) *out_end = text;
    if (!frame) frame = state->current_frame;
    Parser p{};
    ParseText t{};
    if (int r = begin_parse(p, state, frame, text, flags, t)) return r;
    // Maps a place in the writable copy back to the expanded source. Both have the same layout,
    // and decoding strings in place moves no later text, so the offset carries over. After macro
    // expansion the result points into the expansion, not into the caller's text.
    auto source_at = [&](const char *at) { return t.source + (at - t.writable); };
    try {
        p.skip_blanks();
        // An optional /16 or /32 in front sets the width for the procedure nodes of this
        // expression and must be read before the first token, as '/' would otherwise be a
        // division.
        if (p.pos[0] == '/' && ((p.pos[1] == '1' && p.pos[2] == '6') || (p.pos[1] == '3' && p.pos[2] == '2'))) {
            p.width = p.pos[1] == '1' ? 16 : 32;
            p.pos += 3;
        }
        p.next(true);
        if (p.kind == Tok_End) {
            if (out_end) *out_end = source_at(p.start);
            p.state->root->expr_error_text.clear();
            p.state->root->expr_error_set = 0;
            return ErrMess_MissingExpr;
        }
        // On success the nodes pass to the caller: the allocations list holds plain pointers and
        // its destruction frees none of them.
        ExprNode *tree = p.expression(0);
        int result = 0;
        if (flags & ExprFlag_Assign) {
            // An assignment's left side must end at '=' or ':'. For "x = 5" the tree is x and
            // out_end points at the 5, past the sign and the blanks.
            const bool sign = p.kind == Tok_End && (*p.start == '=' || *p.start == ':');
            const char *after = p.pos;
            while (std::isspace(static_cast<unsigned char>(*after))) ++after;
            if (out_end) *out_end = source_at(after);
            result = sign ? 0 : ErrMess_Syntax;
        } else {
            if (out_end) *out_end = source_at(p.start);
            // Without the assign flag a trailing '=' is an error of its own. Other leftover text
            // is accepted here and shows only through out_end.
            if (p.kind == Tok_End && *p.start == '=') result = ErrMess_AssignOp;
        }
        // An operand read ahead after the end of the expression is not in the tree.
        if (p.heap && p.kind == Tok_Operand) Dbg_FreeExpression(p.node);
        // A refused tree is nobody's: heap nodes go now, pool nodes with the pool.
        if (result && (flags & ExprFlag_Heap)) {
            Dbg_FreeExpression(tree);
            tree = nullptr;
        }
        *out_tree = tree;
        return result;
    } catch (const ParseFailure &f) {
        // The position given is the start of the token being read or last read, or the place
        // reached if there has been no token yet.
        if (out_end) *out_end = source_at(p.start ? p.start : p.pos);
        p.free_all();
        return f.code;
    }
}

int Dbg_ParseWholeExpression(ProcessorState *state, FrameRecord *frame, const char *text, const char **out_end,
                             ExprNode **out_tree, uint32_t flags) {
    const char *end = nullptr;
    int r = Dbg_ParseExpression(state, frame, text, &end, out_tree, flags);
    if (out_end) *out_end = end;
    // The parse itself succeeded, but out_end did not reach the terminating zero, so something
    // follows the expression. out_end has been set by now and tells the caller where.
    if (r == 0 && end && *end) {
        // The caller gets no tree with the error, so a heap tree goes here.
        if (flags & ExprFlag_Heap) Dbg_FreeExpression(*out_tree);
        *out_tree = nullptr;
        return ErrMess_BadlyTerminatedExpr;
    }
    return r;
}

// For heap trees only: pool nodes lie inside the pool's array and must not reach free(). Children
// go before their node, since the node holds the pointers to them.
void Dbg_FreeExpression(ExprNode *tree) {
    if (!tree) return;
    switch (tree->kind) {
    case Expr_Operator:
        Dbg_FreeExpression(tree->op.left);
        Dbg_FreeExpression(tree->op.right);
        break;
    case Expr_Cast:
        Dbg_FreeExpression(tree->cast.operand);
        // The link is read before the record is freed.
        for (auto *a = static_cast<OwnedArray *>(tree->cast.owned); a;) {
            OwnedArray *next = a->next;
            std::free(a);
            a = next;
        }
        break;
    case Expr_Call:
        Dbg_FreeExpression(tree->call.callee);
        for (uint32_t i = tree->call.count; i-- > 0;) Dbg_FreeExpression(tree->call.arguments[i]);
        if (tree->call.arguments != tree->call.in_place) std::free(tree->call.arguments);
        break;
    case Expr_Constant:
        // A string constant's first value word points at the block string_constant() allocated for
        // it; other constants hold plain values there. Any code making heap string constants must
        // give each its own block.
        if (tree->constant.type.kind == TypeKind_Base && !tree->constant.type.indirection &&
            tree->constant.type.base_or_record == BaseType_String)
            std::free(reinterpret_cast<void *>(tree->constant.value[0]));
        break;
    default: break;
    }
    std::free(tree);
}

int Dbg_ParseTypeDeclaration(ProcessorState *state, FrameRecord *frame, const char *text, TypeWord *out_type,
                             const char **out_name, uint32_t flags) {
    if (!frame) frame = state->current_frame;
    Parser p{};
    ParseText t{};
    // Only the heap flag is passed on, so a type declaration is never parsed in low-level mode.
    if (int r = begin_parse(p, state, frame, text, flags & ExprFlag_Heap, t)) return r;
    try {
        p.next(true);
        if (p.kind != Tok_Name) p.fail_token(ErrMess_TypeExpected);
        void *owned = nullptr;
        TypeWord type = p.type_of_cast(&owned);
        if (p.kind != Tok_Name) p.fail_token(ErrMess_Syntax);
        // The name handed out lies inside this node. From a pool parse, the name and the array
        // records in the type last only until the next pool parse.
        ExprNode *name = p.name_node(p.start, p.length);
        *out_type = type;
        *out_name = name->name.text;
        // Drops the pointers without freeing the blocks, so that the list no longer counts them as
        // the parser's own.
        p.allocations.clear();  // the caller keeps the name and the records
        return 0;
    } catch (const ParseFailure &f) {
        p.free_all();
        return f.code;
    }
}

// True for a cast to an array type, also through one indirection in front of it. Typedefs are
// resolved first, and a pointer to an array does not count.
int Dbg_ExprIsArrayView(ProcessorState *, const ExprNode *tree) {
    if (!tree) return 0;
    if (tree->kind == Expr_Operator && tree->op.code == ExprOp_Indirect) tree = tree->op.left;
    if (!tree || tree->kind != Expr_Cast) return 0;
    TypeWord t{};
    Dbg_ResolveTypedef(&t, &tree->cast.type);
    return t.kind == TypeKind_Array && !t.indirection;
}

// Recognises only a tree that is a single variable. Either output may be null, and both are left
// untouched when the answer is an error.
int Dbg_ExpressionVariable(const ExprNode *tree, SymbolRecord **out_symbol, FrameRecord *out_frame) {
    if (!tree || tree->kind != Expr_Symbol) return ErrMess_NotVariable;
    if (out_symbol) *out_symbol = tree->symbol.symbol;
    if (out_frame) *out_frame = tree->symbol.frame;
    return 0;
}

// Follows a chain of typedefs and adds up the pointer levels on the way: if P names char *, then P
// * carries 1 plus 1 from P and resolves to char with 2. in is copied first, so it may be the same
// object as out. Returns 1 if at least one step was taken.
int Dbg_ResolveTypedef(TypeWord *out, const TypeWord *in) {
    TypeWord t = *in;
    int indirection = 0, resolved = 0;
    // The limit of 64 steps ends a chain that leads back to itself; the type is then still a named
    // one.
    for (int i = 0; i < 64 && t.kind == TypeKind_Named && t.base_or_record; i++) {
        indirection += t.indirection;
        t = reinterpret_cast<const SymbolRecord *>(t.base_or_record)->type;
        resolved = 1;
    }
    t.indirection = uint8_t(t.indirection + indirection);
    *out = t;
    return resolved;
}
