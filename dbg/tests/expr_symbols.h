// C-typed symbols in an image and their values in the fake target's
// memory, for the expression tests, fuzz target and benchmark: integers,
// pointers, a bounded array, a structure with an anonymous base part, a
// long long, a register variable, type names and low-level symbols.
#pragma once
#include <utility>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/symbol_builder.h"

namespace zeltest {

// Describes a small C program twice, as symbols in an image and as words in the fake target's
// memory, using the same address constants for both so that a lookup and a later read agree. The
// build step needs the builder's image set beforehand; it adds the symbols, then the low-level
// names, then points the frame into main and writes the values. Symbols refer to the type records
// held here by address, so this object must not be moved or destroyed while they are in use.
struct ExprSymbols {
    ScopeSymbol *unit = nullptr, *main_fn = nullptr;
    // Type records live as long as the symbols.
    ArrayTypeRecord arr_type{};
    StructTypeRecord base_type{}, derived_type{};
    MemberDescriptor base_members[2]{}, derived_members[2]{};

    static constexpr uint32_t I = 0x10000, N = 0x10004, P = 0x10008, Q = 0x1000C, CP = 0x10010, U = 0x10014;
    static constexpr uint32_t ARR = 0x10200, S = 0x10300, LL = 0x10400, PS = 0x10410;

    // Fills the builder's image and the target's memory; the frame is main's.
    void build(SymbolBuilder &b, FakeTarget &fake, FrameRecord *frame) {
        unit = b.unit("prog.c", 0x8000, 0x9000);
        main_fn = b.procedure(unit, "main", 0x8000, 0x8100);
        BlockRecord *g = &unit->block;
        const TypeWord int_t = Dbg_BaseTypeWord(BaseType_Int);
        for (auto [name, code] : {std::pair{"int", BaseType_Int},
                                  {"char", BaseType_Char},
                                  {"short", BaseType_Short},
                                  {"double", BaseType_Double}})
            b.type_name(g, name, Dbg_BaseTypeWord(code));
        b.type_name(g, "signed", int_t);
        b.type_name(g, "unsigned", Dbg_BaseTypeWord(BaseType_UnsignedInt));
        b.variable(g, "i", int_t, Var_Static, I);
        b.variable(g, "n", int_t, Var_Static, N);
        b.variable(g, "u", Dbg_BaseTypeWord(BaseType_UnsignedInt), Var_Static, U);
        b.variable(g, "p", Dbg_BaseTypeWord(BaseType_Int, 1), Var_Static, P);
        b.variable(g, "q", Dbg_BaseTypeWord(BaseType_Int, 1), Var_Static, Q);
        b.variable(g, "cp", Dbg_BaseTypeWord(BaseType_Char, 1), Var_Static, CP);
        // The bounds are inclusive, so 0 and 9 make ten elements.
        arr_type = {ArrayBounds_Both, int_t, 0, 9};
        b.variable(g, "arr", Dbg_RecordTypeWord(TypeKind_Array, &arr_type), Var_Static, ARR);
        base_members[0] = {0, int_t, "x"};
        base_members[1] = {4, int_t, "y"};
        base_type = {2, 8, "B", base_members};
        // The base structure sits at offset 0 under the name ": B". Its x and y therefore fall at
        // offsets 0 and 4 of the whole, and z follows at 8, for a size of 12.
        derived_members[0] = {0, Dbg_RecordTypeWord(TypeKind_Structure, &base_type), ": B"};
        derived_members[1] = {8, int_t, "z"};
        derived_type = {2, 12, "D", derived_members};
        const TypeWord d_t = Dbg_RecordTypeWord(TypeKind_Structure, &derived_type);
        b.variable(g, "s", d_t, Var_Static, S);
        // A copy of the type word, so raising its indirection makes ps a pointer while s keeps the
        // plain structure type.
        TypeWord d_ptr = d_t;
        d_ptr.indirection = 1;
        b.variable(g, "ps", d_ptr, Var_Static, PS);
        b.variable(g, "ll", Dbg_BaseTypeWord(BaseType_LongLong), Var_Static, LL);
        b.variable(g, "r", int_t, Var_LiveRegister, 3);
        b.constant(g, "RED", 7);
        // main has the same address here as its procedure symbol, so both kinds of lookup can be
        // compared. buffer exists only as a low-level name.
        Dbg_AddLowSymbol(b.image, "main", LowKind_Zel, 0x8000);
        Dbg_AddLowSymbol(b.image, "buffer", LowKind_Data, 0x12000);
        // Sorting comes after the last addition so that it covers both names.
        Dbg_SortLowSymbols(b.image);

        *frame = FrameRecord{};
        frame->image = b.image;
        frame->procedure = main_fn;
        frame->block = &main_fn->block;
        frame->address = 0x8000;

        fake.poke_word(I, 5);
        fake.poke_word(N, uint32_t(-8));
        fake.poke_word(U, 7);
        // p and q are 8 bytes apart, two ints, so q - p comes to 2.
        fake.poke_word(P, 0x10100);
        fake.poke_word(Q, 0x10108);
        fake.poke_word(CP, 0x10100);
        // Eleven words for ten elements: the last, 110 at 0x10228, lies just past the upper bound,
        // so an access to arr[10] would find a known value.
        for (uint32_t k = 0; k < 11; k++) fake.poke_word(ARR + 4 * k, 100 + k);
        fake.poke_word(S, 11);
        fake.poke_word(S + 4, 22);
        fake.poke_word(S + 8, 33);
        // ps holds the address of s, so ps->z and s.z both name the word 33.
        fake.poke_word(PS, S);
        fake.poke_word(LL, 6);
        fake.poke_word(LL + 4, 0);
    }
};

}  // namespace zeltest
