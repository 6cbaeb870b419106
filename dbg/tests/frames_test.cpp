// Stack frames through the frame-chain double: the current frame from a
// pc, activations by level in a recursion, up and down, the ends of the
// stack, a looping chain, descriptions and the visible-symbol walk.
#include <gmock/gmock.h>

#include <memory>

#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/frame_chain_double.h"
#include "dbg/tests/symbol_fixture.h"

namespace zeltest {
namespace {

class Frames : public SymbolFixture {
  protected:
    // Stays null in tests that don't call recursion(); those run on the state's own operations.
    std::unique_ptr<FrameChainDouble> chain;

    // fact three deep, called from main.
    void recursion() {
        // Innermost first: three activations of fact at frames 0x100, 0x110 and 0x120, then main
        // at 0x130, which keeps register 4 in the slot 0x134. The double must be in place before
        // the context is set, since setting it goes through the frame operations.
        chain = std::make_unique<FrameChainDouble>(
            state, std::vector<FrameChainDouble::Frame>{
                       {0x9010, 0x100}, {0x9050, 0x110}, {0x9060, 0x120}, {0x8004, 0x130, {{4, 0x134}}}});
        ASSERT_EQ(Dbg_SetContextFromPC(state, 0x9010), 0);
    }
    void TearDown() override {
        chain.reset();  // gives the state its own operations back before it goes
        SymbolFixture::TearDown();
    }
    // Names an activation by procedure and level only; address and frame words stay zero until
    // Dbg_ResolveFrame fills them.
    FrameRecord frame_of(ScopeSymbol *procedure, int32_t level) {
        FrameRecord f{};
        f.image = image;
        f.procedure = procedure;
        f.block = &procedure->block;
        f.level = level;
        return f;
    }
};

TEST_F(Frames, CurrentFrameFromThePc) {
    recursion();
    FrameRecord f{};
    ASSERT_EQ(Dbg_CurrentFrame(state, &f), 0);
    EXPECT_EQ(f.image, image);
    EXPECT_EQ(f.procedure, fact);
    EXPECT_EQ(f.address, 0x9010u);
    EXPECT_EQ(f.position.file, util_c->unit);
    EXPECT_EQ(f.position.line, 3u);
    EXPECT_EQ(f.words[0], 0x100u);
    EXPECT_EQ(state->current_line_range[0], 0x9000u);
    EXPECT_EQ(state->current_line_range[1], 0x9040u);
    // The log prints frame addresses in decimal: 256 is 0x100.
    EXPECT_THAT(chain->log, ::testing::Contains("BeginUnwind 256"));
    EXPECT_EQ(Dbg_CurrentPC(state), 0x9010u);
    // A pc outside every image: the "#" image and no procedure.
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x40), 0);
    EXPECT_EQ(state->current_frame->image, Dbg_HashImage(state));
    EXPECT_EQ(state->current_frame->procedure, nullptr);
    EXPECT_EQ(state->current_frame->block, nullptr);
    // Inside a block: the innermost block.
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x8014), 0);
    EXPECT_EQ(state->current_frame->procedure, main_fn);
    EXPECT_EQ(state->current_frame->block, main_block);
}

// Zero and negative levels count outwards from the innermost activation, positive ones inwards
// from the outermost. So -1 is 0x110 while 1 is 0x120, and 0 and 3 meet at 0x100. With three
// activations, -3 and 4 are the first levels beyond either end.
TEST_F(Frames, ActivationsByLevel) {
    recursion();
    struct Case {
        int32_t level;
        int result;
        uint32_t frame, address;
    } cases[] = {
        {0, 0, 0x100, 0x9010},
        {-1, 0, 0x110, 0x9050},
        {-2, 0, 0x120, 0x9060},
        {1, 0, 0x120, 0x9060},
        {2, 0, 0x110, 0x9050},
        {3, 0, 0x100, 0x9010},
        {-3, ErrMess_ActivationNotPresent, 0, 0},
        {4, ErrMess_ActivationNotPresent, 0, 0},
    };
    for (const Case &c : cases) {
        FrameRecord f = frame_of(fact, c.level);
        EXPECT_EQ(Dbg_ResolveFrame(state, &f), c.result) << c.level;
        // After a failure the frame's contents are not checked; the zeros in those rows are only
        // fillers.
        if (c.result) continue;
        EXPECT_EQ(f.words[0], c.frame) << c.level;
        EXPECT_EQ(f.address, c.address) << c.level;
        EXPECT_EQ(f.resolved, 1u) << c.level;
        EXPECT_EQ(f.level, c.level) << c.level;  // restored after the count
    }
    // A unit or "$root" has no activation; a resolved frame is left alone.
    FrameRecord root = frame_of(Dbg_SymbolTableOf(image)->root, 0);
    EXPECT_EQ(Dbg_ResolveFrame(state, &root), ErrMess_ActivationNotPresent);
    // Level -2 would resolve to 0x9060, so the surviving 0x1234 proves that no walk took place.
    FrameRecord done = frame_of(fact, -2);
    done.resolved = 1;
    done.address = 0x1234;
    EXPECT_EQ(Dbg_ResolveFrame(state, &done), 0);
    EXPECT_EQ(done.address, 0x1234u);
}

TEST_F(Frames, UpAndDownTheStack) {
    recursion();
    FrameRecord f{};
    Dbg_CurrentFrame(state, &f);
    // The current frame is the innermost one, so there is nothing below it.
    EXPECT_EQ(Dbg_FrameDown(state, &f), ErrMess_AtStackTop);
    const uint32_t frames[] = {0x110, 0x120, 0x130};
    for (uint32_t want : frames) {
        ASSERT_EQ(Dbg_FrameUp(state, &f), 0);
        EXPECT_EQ(f.words[0], want);
    }
    EXPECT_EQ(f.procedure, main_fn);
    EXPECT_EQ(f.position.line, 10u);
    chain->log.clear();
    EXPECT_EQ(Dbg_FrameUp(state, &f), ErrMess_AtStackBase);
    // A failed step up leaves the frame on main, which lets the step down below start from there.
    EXPECT_EQ(f.words[0], 0x130u);
    EXPECT_TRUE(chain->log.empty());  // the register view stays as it was
    ASSERT_EQ(Dbg_FrameDown(state, &f), 0);
    EXPECT_EQ(f.words[0], 0x120u);
    EXPECT_EQ(f.procedure, fact);
    // 288 is 0x120, the frame just reached, so the register view follows the move.
    EXPECT_THAT(chain->log, ::testing::Contains("UnwindToFrame 288"));
    ASSERT_EQ(Dbg_FrameDown(state, &f), 0);
    ASSERT_EQ(Dbg_FrameDown(state, &f), 0);
    EXPECT_EQ(f.words[0], 0x100u);
    EXPECT_EQ(Dbg_FrameDown(state, &f), ErrMess_AtStackTop);
}

TEST_F(Frames, ALoopingChainEndsWithStackBase) {
    recursion();
    // The chain now runs 0, 1, 2, 3, 1, 2 and so on. Level 1 counts from the outermost activation,
    // which needs an end to the chain, so the walk has to give up by itself.
    chain->loop_to = 1;
    FrameRecord f = frame_of(fact, 1);
    EXPECT_EQ(Dbg_ResolveFrame(state, &f), ErrMess_AtStackBase);
    FrameRecord g = frame_of(inner, 0);  // never on the chain
    EXPECT_EQ(Dbg_ResolveFrame(state, &g), ErrMess_AtStackBase);
    FrameRecord lost{};
    // Frames are compared by words[0], and no frame in the chain has 0x999, so the search for the
    // one below it finds no match.
    lost.words[0] = 0x999;
    lost.resolved = 1;
    EXPECT_EQ(Dbg_FrameDown(state, &lost), ErrMess_AtStackBase);
    uint32_t slot = 0;
    // As 0x999 is not met either, the walk passes main as well, where register 4 has a slot.
    EXPECT_EQ(Dbg_ForEachFrame(state, 4, 0x999, &slot), 1);  // walks, then gives up
}

// Only frames inside the target count. The target 0x130 is main itself, so main's own slot 0x134
// is not reported.
TEST_F(Frames, SavedRegisterSlotsBelowATargetFrame) {
    recursion();
    uint32_t slot = 0;
    EXPECT_EQ(Dbg_ForEachFrame(state, 4, 0, &slot), 0);
    EXPECT_EQ(Dbg_ForEachFrame(state, 4, 0x130, &slot), 0);  // nobody below main saves r4
    // The double reads its chain at each call, so an edit takes effect at once. The frame 0x110
    // now keeps register 4 at 0x118.
    chain->chain[1].saved[4] = 0x118;
    EXPECT_EQ(Dbg_ForEachFrame(state, 4, 0x130, &slot), 1);
    EXPECT_EQ(slot, 0x118u);
}

// The kind tells which fields to read: 0 for a source position, 1 for a symbol with an offset, 2
// for an address alone.
TEST_F(Frames, DescriptionsOfThreeKinds) {
    recursion();
    FrameDescription d{};
    ASSERT_EQ(Dbg_DescribeFrame(state, state->current_frame, &d), 0);
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.address, 0x9010u);
    EXPECT_STREQ(d.source.file, "util.c");
    EXPECT_STREQ(d.source.procedure, "fact");
    EXPECT_EQ(d.source.line, 3u);
    // Code only a unit covers describes itself with the unit's module name.
    ASSERT_EQ(Dbg_SetContextFromPC(state, 0x8084), 0);
    ASSERT_EQ(Dbg_DescribeFrame(state, state->current_frame, &d), 0);
    EXPECT_EQ(d.kind, 0);
    EXPECT_STREQ(d.source.procedure, "main");
    EXPECT_EQ(d.source.line, 30u);
    // Without debug data: the nearest plain low-level symbol, or the bare address.
    ImageRecord *plain = Dbg_CreateImage(state, "plain");
    Dbg_AddLowSymbol(plain, "$d", LowKind_Data, 0x20000);
    Dbg_AddLowSymbol(plain, "lib_entry", LowKind_Zel, 0x20010);
    // Sorting comes after the last addition and before the lookups by address below.
    Dbg_SortLowSymbols(plain);
    FrameRecord f{};
    f.image = Dbg_HashImage(state);
    f.address = 0x20018;
    ASSERT_EQ(Dbg_DescribeFrame(state, &f, &d), 0);
    EXPECT_EQ(d.kind, 1);
    EXPECT_STREQ(d.symbol, "lib_entry");
    // 0x20018 lies 8 bytes past lib_entry at 0x20010.
    EXPECT_EQ(d.offset, 8u);
    // Below 0x20004 this image has only "$d", which is not accepted as a name, so the bare address
    // is left.
    f.address = 0x20004;
    ASSERT_EQ(Dbg_DescribeFrame(state, &f, &d), 0);
    EXPECT_EQ(d.kind, 2);
    EXPECT_EQ(d.address, 0x20004u);
}

TEST_F(Frames, VisibleSymbolsInnermostFirstMembersBeforeScopes) {
    TypeWord t = base(BaseType_Int);
    b.variable(main_block, "inside", t, Var_Auto, 4);
    b.variable(&main_fn->block, "arg", t, Var_Argument, 8);
    b.constant(&main_fn->block, "K", 3);
    // The links are set by hand so that the walk goes from the inner block to main's block and on
    // to the unit's.
    main_block->enclosing = &main_fn->block;
    main_fn->block.enclosing = &main_c->block;
    FrameRecord f = frame_of(main_fn, 0);
    f.block = main_block;
    std::vector<std::string> seen;
    // The callback captures nothing; the list of names reaches it through the user pointer.
    auto visit = [](ProcessorState *, const FrameRecord *, SymbolRef *ref, int32_t kind, int, void *user) {
        auto *s = static_cast<std::vector<std::string> *>(user);
        s->push_back(std::string(ref->symbol->name) + "/" + std::to_string(kind));
        // A non-zero answer ends the walk and becomes its result, so helper is the last name seen
        // and 5 comes back.
        return ref->symbol->name == std::string("helper") ? 5 : 0;
    };
    EXPECT_EQ(Dbg_ForEachVisibleSymbol(state, &f, visit, &seen), 5);
    // The number after each name is the symbol kind: 2 for the variables, 4 for the constant K, 3
    // for the procedures.
    EXPECT_THAT(seen, ::testing::ElementsAre("inside/2", "arg/2", "K/4", "main/3", "helper/3"));
    SymbolRef ref{main_fn, nullptr, 0};
    EXPECT_EQ(Dbg_SymbolKind(&ref), Sym_Procedure);
}

TEST_F(Frames, FramesForProceduresAndPositions) {
    FrameRecord f{};
    SymbolRef ref{inner, nullptr, 0};
    ASSERT_EQ(Dbg_FrameForProcedure(state, &ref, &f), 0);
    EXPECT_EQ(f.procedure, inner);
    // No activation is needed here: the frame gets the procedure's own code address and its source
    // line.
    EXPECT_EQ(f.address, 0x8050u);
    EXPECT_EQ(f.position.line, 21u);
    VariableSymbol *v = b.variable(&helper->block, "v", base(BaseType_Int), Var_Auto, 4);
    SymbolRef vref{v, nullptr, 0};
    ASSERT_EQ(Dbg_FrameForProcedure(state, &vref, &f), 0);  // a member: its procedure
    EXPECT_EQ(f.procedure, helper);
    // A changed copy leaves the builder's symbol intact; kind 9 is neither a procedure nor a
    // member that could lead to one.
    SymbolRecord bad = *v;
    bad.kind = 9;
    SymbolRef bref{&bad, nullptr, 0};
    EXPECT_EQ(Dbg_FrameForProcedure(state, &bref, &f), ErrMess_NotFound);

    SourcePosition p{image, nullptr, "main", 11, 1, 0};
    FrameRecord out{};
    // The level -1 is only carried along. The frame stays unresolved, as choosing the activation
    // is left to Dbg_ResolveFrame.
    ASSERT_EQ(Dbg_FrameForPosition(state, &p, -1, nullptr, &out), 0);
    EXPECT_EQ(out.address, 0x8010u);
    EXPECT_EQ(out.block, main_block);
    EXPECT_EQ(out.level, -1);
    EXPECT_EQ(out.resolved, 0u);

    FrameRecord outer{};
    ASSERT_EQ(Dbg_OuterScopeFrame(state, &out, &outer), 0);
    // From a block inside main the next outer scope is the unit, not main's own block, and the
    // unit's frame has address 0.
    EXPECT_EQ(outer.procedure, main_c);
    EXPECT_EQ(outer.address, 0u);
    ScopeSymbol *proc = nullptr;
    EXPECT_EQ(Dbg_FrameProcedure(state, &out, &proc), 0);
    EXPECT_EQ(proc, main_fn);
    FrameRecord none{};
    EXPECT_EQ(Dbg_FrameProcedure(state, &none, &proc), ErrMess_LLPos);
}

// Activations of a recursive procedure can share a return address, so the frame stored with the
// point is what tells them apart. Leaving the fact at 0x100 must therefore name its caller's frame
// 0x110 along with the address 0x9050.
TEST_F(Frames, StepOutPlantsItsPointInTheCallersFrame) {
    recursion();
    int out = -1;
    fake.run_to_points = true;
    Dbg_StepOut(state, &out);
    ASSERT_EQ(module->return_frames.size(), 1u);
    EXPECT_EQ(module->return_frames[0].words[0], 0x110u);
    EXPECT_EQ(module->return_frames[0].address, 0x9050u);
}

}  // namespace
}  // namespace zeltest
