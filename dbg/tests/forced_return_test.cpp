// The forced return from a frame's procedure: the result kinds of the
// procedure's type, the conversions of the value for each, and where the
// value is placed after the processor unwinds the frame.
#include <gtest/gtest.h>

#include <vector>

#include "dbg/run/execution.h"
#include "dbg/image/images.h"
#include "dbg/run/image_load.h"
#include "dbg/target/procmod.h"
#include "dbg/image/symbols.h"
#include "dbg/tests/run_fixture.h"
#include "dbg/tests/symbol_builder.h"
#include "dbg/image/type_records.h"
#include "runtime/softfp.h"

namespace zeltest {
namespace {

// One register write as the hook saw it; the equality lets a whole sequence be compared in order.
struct Written {
    int reg;
    uint32_t value;
    bool operator==(const Written &o) const { return reg == o.reg && value == o.value; }
};
// The hooks set in SetUp capture nothing, so what they record lives at namespace scope and has to
// be reset before each test.
std::vector<Written> written;
int unwinds, unwind_answer;

// Swaps the state's unwinder and register writer for recorders, so that a test sees what
// Dbg_Return asks of the processor without a real stack being unwound.
class ForcedReturn : public RunFixture {
  protected:
    SymbolBuilder b;
    ImageRecord *image = nullptr;
    ScopeSymbol *unit = nullptr;
    // The sizes decide the way back: the 8-byte pair travels in two registers, the 12-byte big
    // through the hidden result pointer.
    StructTypeRecord pair_record{0, 8, "pair", nullptr}, big_record{0, 12, "big", nullptr};

    void SetUp() override {
        // The base set-up comes first, because the image and the replaced operations below hang on
        // its state.
        RunFixture::SetUp();
        image = Dbg_CreateImage(state, "prog");
        ASSERT_NE(image, nullptr);
        b.image = image;
        unit = b.unit("m.c", 0x8000, 0x9000);
        written.clear();
        unwinds = 0;
        unwind_answer = 0;
        // Results start at register 0, so the expectations read {0, first word}, {1, second word}.
        state->ops.result_register = 0;
        state->ops.ReturnFromProcedure = [](ProcessorState *, FrameRecord *) {
            ++unwinds;
            return unwind_answer;
        };
        // Only the first word at v is recorded, which is enough for integer registers written one
        // at a time.
        state->ops.WriteCurrentRegister = [](ProcessorState *, int n, const uint32_t *v) {
            written.push_back({n, *v});
            return 0;
        };
        state->ops.RefreshFPRegisters = nullptr;
    }

    // An indirection of 1 makes the type a pointer to the base type.
    static TypeWord base(uint32_t code, uint8_t indirection = 0) {
        TypeWord t{};
        t.kind = TypeKind_Base;
        t.indirection = indirection;
        t.base_or_record = code;
        return t;
    }
    static TypeWord structure(StructTypeRecord *r) {
        TypeWord t{};
        t.kind = TypeKind_Structure;
        // The type word keeps only the record's address, so the record must outlive it; the
        // fixture's members do.
        t.base_or_record = reinterpret_cast<uintptr_t>(r);
        return t;
    }
    // Makes a procedure with the given result type and a frame standing at its first address. The
    // frame points to the procedure's symbol and block, which the builder provides.
    FrameRecord in(const char *name, TypeWord result) {
        ScopeSymbol *p = b.procedure(unit, name, 0x8100, 0x8200);
        p->type = result;
        FrameRecord f{};
        f.image = image;
        f.procedure = p;
        f.block = &p->block;
        f.address = 0x8100;
        return f;
    }
    // The value sits in the descriptor itself; w1 matters for two-word values such as a double.
    static ValueDescriptor constant(TypeWord type, uint32_t w0, uint32_t w1 = 0) {
        ValueDescriptor d{};
        d.type = type;
        d.storage = Storage_Constant;
        d.location[0] = w0;
        d.location[1] = w1;
        return d;
    }
    static ValueDescriptor memory(TypeWord type, uint32_t address) {
        ValueDescriptor d{};
        d.type = type;
        d.storage = Storage_Memory;
        d.location[0] = address;
        return d;
    }
    // Building the double with the soft-float library gives the words in the order that library
    // uses.
    static zel::softfp_double real(int32_t i) {
        zel::softfp_double d{};
        zel::softfp_from_int(&d, i);
        return d;
    }
};

TEST_F(ForcedReturn, WithoutAProcedureOrFromTheRootItIsLost) {
    FrameRecord none{};
    const ValueDescriptor v = constant(base(BaseType_Int), 1);
    EXPECT_EQ(Dbg_Return(state, &none, &v), ErrMess_Lost);
    FrameRecord root{};
    // The root is a scope symbol like a procedure's but has no caller to return to, so it is
    // refused just as a frame without a procedure is.
    root.procedure = Dbg_SymbolTableOf(image)->root;
    EXPECT_EQ(Dbg_Return(state, &root, &v), ErrMess_Lost);
    EXPECT_EQ(unwinds, 0);
}

TEST_F(ForcedReturn, IntegerResultsGoToTheResultRegister) {
    FrameRecord f = in("f", base(BaseType_Int));
    ValueDescriptor seven = constant(base(BaseType_Int), 7);
    ASSERT_EQ(Dbg_Return(state, &f, &seven), 0);
    EXPECT_EQ(unwinds, 1);
    EXPECT_EQ(written, (std::vector<Written>{{0, 7}}));
    // A floating value is converted; a structure cannot be.
    const zel::softfp_double d = real(-2);
    // The double -2.0 occupies both words and arrives in register 0 as the integer 0xFFFFFFFE.
    ValueDescriptor minus_two = constant(base(BaseType_Double), d.word[0], d.word[1]);
    ASSERT_EQ(Dbg_Return(state, &f, &minus_two), 0);
    EXPECT_EQ(written.back(), (Written{0, uint32_t(-2)}));
    ValueDescriptor pair = memory(structure(&pair_record), 0x700);
    EXPECT_EQ(Dbg_Return(state, &f, &pair), ErrMess_Type);
    // Without a value the register keeps what it holds.
    written.clear();
    ValueDescriptor none = constant(base(BaseType_Void), 0);
    ASSERT_EQ(Dbg_Return(state, &f, &none), 0);
    EXPECT_TRUE(written.empty());
}

TEST_F(ForcedReturn, AVoidProcedureTakesNoValue) {
    FrameRecord g = in("g", base(BaseType_Void));
    // A void constant and a null descriptor both count as "no value"; the integer 3 does not.
    ValueDescriptor three = constant(base(BaseType_Int), 3), none = constant(base(BaseType_Void), 0);
    EXPECT_EQ(Dbg_Return(state, &g, &three), ErrMess_Type);
    EXPECT_EQ(unwinds, 0) << "refused before the frame is unwound";
    EXPECT_EQ(Dbg_Return(state, &g, &none), 0);
    EXPECT_EQ(unwinds, 1);
    EXPECT_EQ(Dbg_Return(state, &g, nullptr), 0);
}

TEST_F(ForcedReturn, TheUnwindersErrorIsReturnedAndNothingPlaced) {
    FrameRecord f = in("f", base(BaseType_Int));
    ValueDescriptor seven = constant(base(BaseType_Int), 7);
    // The 7 would fit the result type, so the unwinder's answer alone is what keeps it out of
    // register 0.
    unwind_answer = ErrMess_NoReturn;
    EXPECT_EQ(Dbg_Return(state, &f, &seven), ErrMess_NoReturn);
    EXPECT_TRUE(written.empty());
}

TEST_F(ForcedReturn, FloatingResultsInIntegerRegistersOnSoftFloatImages) {
    image->soft_float = 1;
    FrameRecord h = in("h", base(BaseType_Double));
    // The source is unsigned, so the result must be 4294967295.0; a signed conversion would give
    // -1.0 and other words.
    ValueDescriptor big = constant(base(BaseType_UnsignedInt), 0xFFFFFFFFu);
    ASSERT_EQ(Dbg_Return(state, &h, &big), 0);
    zel::softfp_double expected{};
    zel::softfp_from_unsigned(&expected, 0xFFFFFFFFu);
    EXPECT_EQ(written, (std::vector<Written>{{0, expected.word[0]}, {1, expected.word[1]}}));
    written.clear();
    FrameRecord s = in("s", base(BaseType_Float));
    ValueDescriptor three = constant(base(BaseType_Int), 3);
    ASSERT_EQ(Dbg_Return(state, &s, &three), 0);
    // 0x40400000 is 3.0 in single precision: the exponent field 128 stands for 2^1 and the
    // fraction for 1.5. A float needs one register only.
    EXPECT_EQ(written, (std::vector<Written>{{0, 0x40400000u}}));
}

TEST_F(ForcedReturn, FloatingResultsWithoutAFloatingPointUnitArePlacedNowhere) {
    // soft_float is not set on this image, unlike in the test before. The frame is still unwound
    // and the call succeeds, but no integer register receives the value.
    FrameRecord h = in("h", base(BaseType_Double));
    ValueDescriptor three = constant(base(BaseType_Int), 3);
    ASSERT_EQ(Dbg_Return(state, &h, &three), 0);
    EXPECT_EQ(unwinds, 1);
    EXPECT_TRUE(written.empty());
}

TEST_F(ForcedReturn, SmallStructuresInConsecutiveRegisters) {
    // The pair is read from target memory, the word at 0x700 going to register 0 and the one at
    // 0x704 to register 1.
    fake.poke_word(0x700, 0x11111111);
    fake.poke_word(0x704, 0x22222222);
    FrameRecord k = in("k", structure(&pair_record));
    ValueDescriptor pair = memory(structure(&pair_record), 0x700);
    ASSERT_EQ(Dbg_Return(state, &k, &pair), 0);
    EXPECT_EQ(written, (std::vector<Written>{{0, 0x11111111u}, {1, 0x22222222u}}));
}

TEST_F(ForcedReturn, StructuresThroughTheHiddenArgumentAreStoredWhereItPoints) {
    FrameRecord r = in("r", structure(&big_record));
    // The hidden argument is itself a variable in memory: the word at 0x900 holds 0xA00, and the
    // structure has to land at 0xA00, not at 0x900.
    b.variable(r.block, "__struct_result", base(BaseType_Int, 1), Var_Extern, 0x900);
    fake.poke_word(0x900, 0xA00);
    // Three words at 0x700, 0x704 and 0x708 hold 0x100, 0x101 and 0x102, so a short or misordered
    // copy would show.
    for (uint32_t i = 0; i < 3; i++) fake.poke_word(0x700 + 4 * i, 0x100 + i);
    ValueDescriptor value = memory(structure(&big_record), 0x700);
    ASSERT_EQ(Dbg_Return(state, &r, &value), 0);
    uint32_t copied[3] = {};
    ASSERT_EQ(Dbg_ReadWords(state, copied, 0xA00, 3), 0);
    EXPECT_EQ(std::vector<uint32_t>(copied, copied + 3), (std::vector<uint32_t>{0x100, 0x101, 0x102}));
    EXPECT_TRUE(written.empty());
}

}  // namespace
}  // namespace zeltest
