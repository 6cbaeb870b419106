// Procedure lists of overloaded names, heap text buffers and the
// declaration texts of types.
#include <gmock/gmock.h>

#include "dbg/tests/symbol_fixture.h"
#include "dbg/image/window_helpers.h"

namespace zeltest {
namespace {

// Checks how types become C declaration text, how text buffers grow and are released, and how a
// procedure name turns into a list of overloads and source positions. The declaration cases pass
// through one helper that creates a tiny heap buffer, has the text written into it, copies the
// text out and frees the buffer. Type words are built by hand over records on the test's stack,
// which must stay alive while the text is produced. The overload test first adds procedures to the
// fixture's image, then searches it by name and gives the results back.
class WindowHelpers : public SymbolFixture {
  protected:
    // Without a result pointer the helper itself demands success; with one, the caller gets the
    // code and must check it, which is how the error cases below read the text of a failed call.
    std::string declaration(const TypeWord *t, const char *name, int *result = nullptr) {
        TextBuffer *out = nullptr;
        EXPECT_EQ(Dbg_NewTextBuffer(&out, 4), 0);  // small: it has to grow
        int r = Dbg_DeclarationText(t, name, out, nullptr);
        if (result) *result = r;
        else EXPECT_EQ(r, 0) << out->text;
        // The copy has to come before the free, since the characters belong to the buffer.
        std::string text = out->text;
        Dbg_FreeTextBuffer(out);
        return text;
    }
    static TypeWord of(uint8_t kind, const void *record, uint8_t indirection = 0) {
        return TypeWord{kind, indirection, reinterpret_cast<uintptr_t>(record)};
    }
};

TEST_F(WindowHelpers, DeclarationTexts) {
    TypeWord c = base(BaseType_Char), i = base(BaseType_Int), pc = base(BaseType_Char, 1);
    FunctionParameter params[] = {{c, "c"}};
    FunctionTypeRecord fn{i, 1, params};
    // Bounds are inclusive: 0 to 9 prints as [10].
    ArrayTypeRecord ten_pointers{8, pc, 0, 9};
    StructTypeRecord point{2, 8, "point", nullptr};
    // The outer array's element is the inner array, and the outer bound prints first: 0 to 1 gives
    // [2], 0 to 2 gives [3], so the text is a[2][3].
    ArrayTypeRecord inner{8, i, 0, 2}, outer{8, of(TypeKind_Array, &inner), 0, 1};
    // Bounds 0 and 0 here print as empty brackets, not as [1].
    ArrayTypeRecord open{4, c, 0, 0};
    EnumTypeRecord colour{BaseType_Int, "colour", 0, nullptr};
    SymbolRecord *alias = b.type_name(&main_c->block, "size_t", base(BaseType_UnsignedInt));
    // The last two numbers print in reverse order: 3, 24 becomes ":24,3".
    BitFieldRecord bits{i, BaseType_UnsignedInt, 3, 24};
    FunctionParameter two[] = {{i, "a"}, {pc, "s"}};
    FunctionTypeRecord returns_pointer{pc, 2, two};
    // These cases go through the helper without a result pointer, so even the two "<unsupported>"
    // texts must come with result 0. A function name keeps its parentheses without a star, as in
    // "char *(g)(...)".
    struct Case {
        TypeWord type;
        const char *name, *text;
    } cases[] = {
        {of(TypeKind_Function, &fn, 1), "f", "int (*f)(char c)"},
        {of(TypeKind_Array, &ten_pointers), "p", "char *p[10]"},
        {of(TypeKind_Structure, &point, 1), "s", "struct point *s"},
        {i, nullptr, "int"},
        {i, "n", "int n"},
        {base(BaseType_UnsignedLongLong, 2), "q", "unsigned long long **q"},
        {of(TypeKind_Array, &outer), "a", "int a[2][3]"},
        {of(TypeKind_Array, &open), "buf", "char buf[]"},
        {of(TypeKind_Enumeration, &colour), "e", "enum colour e"},
        {of(TypeKind_Named, alias), "n", "size_t n"},
        {of(TypeKind_BitField, &bits), "flags", "int:24,3 flags"},
        {of(TypeKind_Function, &returns_pointer), "g", "char *(g)(int a, char *s)"},
        {of(TypeKind_Subrange, &inner), "r", "<unsupported> r"},
        {base(13), "z", "<unsupported> z"},
    };
    for (const Case &k : cases) EXPECT_EQ(declaration(&k.type, k.name), k.text) << k.text;

    // A failed call still leaves readable text in the buffer, with the name appended, and reports
    // the inconsistency only through its result.
    int r = 0;
    EXPECT_EQ(declaration(nullptr, "x", &r), "<var == ><NULL>x");
    EXPECT_EQ(r, ErrMess_InternalInconsistency);
    TypeWord no_record{TypeKind_Structure, 0, 0};
    EXPECT_EQ(declaration(&no_record, "x", &r), "<var->t == ><NULL>x");
    EXPECT_EQ(r, ErrMess_InternalInconsistency);
    // The record word is 1, not 0, so this reaches the unknown kind and not the missing-record
    // case above.
    TypeWord strange{42, 0, 1};
    EXPECT_EQ(declaration(&strange, "x", &r), "<UNKNOWN> x");
    EXPECT_EQ(r, ErrMess_InternalInconsistency);

    // Name and type both come from the symbol; its extern storage does not show in the text.
    VariableSymbol *v = b.variable(&main_c->block, "counter", i, Var_Extern, 0x100);
    SymbolRef ref{v, nullptr, 0};
    TextBuffer *out = nullptr;
    ASSERT_EQ(Dbg_NewTextBuffer(&out, 16), 0);
    ASSERT_EQ(Dbg_SymbolDeclaration(&ref, out), 0);
    EXPECT_STREQ(out->text, "int counter");
    Dbg_FreeTextBuffer(out);
}

TEST_F(WindowHelpers, BaseTypeNamesAndBuffers) {
    char fixed[8] = {};
    // This buffer wraps an 8-byte array on the stack, too short for "unsigned long long", and it
    // cannot grow.
    TextBuffer small{fixed, sizeof fixed, 0, nullptr, 0};
    EXPECT_EQ(Dbg_BaseTypeName(base(BaseType_UnsignedLongLong), &small), ErrMess_BufferFull);  // a fixed buffer cuts
    TextBuffer *b16 = nullptr;
    ASSERT_EQ(Dbg_NewTextBuffer(&b16, 2), 0);
    EXPECT_EQ(b16->owned, -1);
    EXPECT_EQ(Dbg_BaseTypeName(base(BaseType_UnsignedLongLong), b16), 0);
    EXPECT_STREQ(b16->text, "unsigned long long");
    // 18 characters plus the terminating zero make 19, so the buffer has grown from its initial 2.
    EXPECT_GE(b16->capacity, 19u);
    EXPECT_EQ(Dbg_BaseTypeName(base(17), b16), ErrMess_InternalInconsistency);
    EXPECT_EQ(Dbg_BaseTypeName(TypeWord{TypeKind_Structure, 0, 0}, b16), ErrMess_InternalInconsistency);
    EXPECT_EQ(Dbg_FreeTextBuffer(b16), 0);
    EXPECT_EQ(Dbg_FreeTextBuffer(&small), 0);  // not ours: left alone
    EXPECT_EQ(Dbg_NewTextBuffer(nullptr, 8), ErrMess_InternalInconsistency);
}

TEST_F(WindowHelpers, OverloadsListOnePositionEach) {
    ScopeSymbol *a = b.procedure(main_c, "Point::Point", 0x8000, 0x8010, {}, 0);
    // c and d share one address range, so they lead to the same source position although their
    // parameter counts differ.
    ScopeSymbol *c = b.procedure(main_c, "Point::Point", 0x8010, 0x8020, {}, 1);
    ScopeSymbol *d = b.procedure(main_c, "Point::Point", 0x8010, 0x8020, {}, 2);  // emitted twice
    (void)a;
    SymbolRecord **list = nullptr;
    int n = 0;
    ASSERT_EQ(Dbg_FindOverloads(image, "Point::Point", nullptr, &list, &n), 0);
    ASSERT_EQ(n, 2);  // a constructor name: overloads without parameters are left out
    // The procedure added last is listed first.
    EXPECT_EQ(list[0], d);
    EXPECT_EQ(list[1], c);
    // The caller owns the returned array and releases it with free; the symbols in it are not
    // freed here.
    std::free(list);
    // Naming another unit as the scope hides the procedures that were added to main_c.
    EXPECT_EQ(Dbg_FindOverloads(image, "Point::Point", util_c, &list, &n), ErrMess_NotFound);

    SourcePosition where{image, nullptr, "Point::Point", 0, 0, 0};
    ProcedureListEntry *positions = nullptr;
    FrameRecord **frames = nullptr;
    ASSERT_EQ(Dbg_ListProcedures(state, &where, &positions, &n, 0, &frames), 0);
    // The count still includes the cleared entry, so whoever walks the list must skip entries
    // whose image is null.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(positions[0].image, nullptr);  // the earlier of two equal entries goes
    EXPECT_EQ(positions[1].image, image);
    EXPECT_STREQ(positions[1].file, "main.c");
    EXPECT_EQ(positions[1].line, 11u);
    ASSERT_NE(frames[1], nullptr);
    EXPECT_EQ(frames[1]->procedure, c);
    EXPECT_EQ(frames[1]->resolved, 0u);
    EXPECT_EQ(frames[1]->block, &c->block);
    // The file was null on entry; the call fills it in.
    EXPECT_STREQ(where.file, "main.c");
    Dbg_FreeProcedureList(state, positions, frames, n);

    struct Case {
        const char *text;
        int result;
        int count;
    } cases[] = {{"fact", 0, 1},
                 {"#main", 0, 1},
                 {"helper:inner", 0, 1},
                 {"fact\\1", ErrMess_NotForContext, 0},
                 {"#", ErrMess_NotFound, 0},
                 {"nobody", ErrMess_NotFound, 0}};
    // A failure must also set the count to 0: "fact\1" follows a case that left it at 1. The
    // release runs after failures too, with that zero count.
    for (const Case &k : cases) {
        SourcePosition p{image, "x.c", k.text, 0, 0, 0};
        EXPECT_EQ(Dbg_ListProcedures(state, &p, &positions, &n, 0, &frames), k.result) << k.text;
        EXPECT_EQ(n, k.count) << k.text;
        Dbg_FreeProcedureList(state, positions, frames, n);
    }
    // "fact" was found above; with no image to search, the same name is not found.
    SourcePosition none{nullptr, nullptr, "fact", 0, 0, 0};
    EXPECT_EQ(Dbg_ListProcedures(state, &none, &positions, &n, 0, &frames), ErrMess_NotFound);
}

}  // namespace
}  // namespace zeltest
