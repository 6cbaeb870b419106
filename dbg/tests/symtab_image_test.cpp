// The main road on a zellink ELF image of a zelasm program whose symbols
// and lines the SymbolBuilder adds at every load: address to file and line
// and back, frames and their descriptions, a line breakpoint and an exit
// breakpoint hit in a scripted run and re-resolved after a reload whose
// symbols move the line, activations of a recursion by level and the
// program's source lines.
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <set>

#include "dbg/run/breakpoints.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/source_files.h"
#include "dbg/run/context_text.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/frame_chain_double.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/symbol_fixture.h"

namespace zeltest {
namespace {

const char kProgram[] =
    "        AREA    |main|, CODE, READONLY\n"
    "        EXPORT  start\n"
    "        EXPORT  fact\n"
    "        ENTRY\n"
    "start   MOV     r0, #3\n"  // line 5
    "        BL      fact\n"    // line 6
    "        B       start\n"   // line 7
    "fact    MOV     r1, r0\n"  // line 8
    "        MOV     pc, lr\n"  // line 9
    "        END\n";

// Assembles and links kProgram, then loads the image with a symbol callback in place. Each load
// runs the callback again and refills start, fact and fact_scope, so the tests read these members
// after a load rather than keep copies across one.
class MainRoad : public RunFixture {
  protected:
    Linker linker;
    SymbolBuilder b;
    std::string path;
    uint32_t start = 0, fact = 0;
    ScopeSymbol *fact_scope = nullptr;
    int shift = 0;  // the reload's lines move by this many rows

    void SetUp() override {
        // The linker comes up first because the assembly below writes to its directory. TearDown
        // goes the opposite way.
        linker.SetUp();
        RunFixture::SetUp();
        linker.assemble("prog", kProgram, {"-li", "-nowarn"});
        link_test::RunResult r = linker.link({"-elf", "-o", "prog.elf", "prog.o"});
        ASSERT_EQ(r.status, 0) << r.output;
        path = (linker.dir / "prog.elf").string();
        // This has to be registered before Dbg_LoadImage below, or the first load would bring no
        // lines or scopes. The lambda reads shift when a load happens, so a test changes the next
        // load's lines just by setting it.
        b.on_each_load(state, [this](SymbolBuilder &sb, ImageRecord *image) {
            Dbg_FindLowSymbol(state, image, "start", nullptr, &start);
            Dbg_FindLowSymbol(state, image, "fact", nullptr, &fact);
            std::vector<LineRow> rows;
            for (uint32_t i = 0; i < 5; i++) {
                // After the reload line 6 is the third instruction, not the second.
                uint32_t line = 5 + i;
                if (shift && i == 1) line = 50;
                if (shift && i == 2) line = 6;
                rows.push_back({start + 4 * i, start + 4 * i + 4, line});
            }
            // The unit ends at fact + 8, just past the fifth instruction, and its two procedures
            // share the boundary at fact without a gap.
            ScopeSymbol *unit = sb.unit("prog.s", start, fact + 8, rows);
            sb.procedure(unit, "start", start, fact);
            // The last argument lists the procedure's exit addresses. Here it is the MOV pc, lr at
            // fact + 4, which is where the $EXIT breakpoint is expected.
            fact_scope = sb.procedure(unit, "fact", fact, fact + 8, {fact + 4});
        });
        ImageRecord *image = nullptr;
        ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0);
        // Both members start at 0 and the lookups' results are not checked, so two symbols that
        // were not found would be equal and stop the set-up here.
        ASSERT_NE(start, fact);
    }
    void TearDown() override {
        RunFixture::TearDown();
        linker.TearDown();
    }
    // Finds where a breakpoint now sits by its public number, looking at the first owner of each
    // point. It gives 0 when no point has that number, which no expected address in these tests
    // equals.
    uint32_t point_address(int number) {
        for (PointRecord *p = state->root->points; p; p = p->next)
            if (p->owner && p->owner->pub.number == number) return p->address;
        return 0;
    }
    // Runs the target to the point at this address and leaves the current frame there. A point
    // must already exist at the address, since the lookup's result is used at once. The handle is
    // fetched on each call because a reload can put the breakpoint on another point.
    void hit(uint32_t address) {
        QEVHandle handle = Dbg_FindPoint(state, address)->handle;
        // The script entry is used later, inside Dbg_Go, so the lambda takes the address by value.
        // It moves the fake's pc as a real stop would.
        fake.stops.push_back(
            stop_with(QEVError_BreakpointReached, {}, handle, [address](FakeTarget &f) { f.pc = address; }));
        int ps = -1;
        ASSERT_EQ(Dbg_Go(state, &ps), 0);
        EXPECT_EQ(ps, PS_Breakpoint);
        // The tests describe state->current_frame right after a hit, so the context is set to the
        // stop address here.
        ASSERT_EQ(Dbg_SetContextFromPC(state, address), 0);
    }
};

TEST_F(MainRoad, AddressesToLinesAndBack) {
    for (uint32_t i = 0; i < 5; i++) {
        SourcePosition p{};
        ASSERT_EQ(Dbg_AddressToPosition(state, start + 4 * i, &p), 0);
        EXPECT_STREQ(p.file, "prog.s");
        EXPECT_EQ(p.line, 5 + i);
        // The first three instructions belong to start and the last two to fact, so i = 3 checks
        // that the shared boundary address counts as fact's.
        EXPECT_STREQ(p.procedure, i < 3 ? "start" : "fact");
        uint32_t back = 0;
        // The way back gives only image, file, line and column, with no procedure, so the line
        // rows alone have to lead to the address.
        SourcePosition q{p.image, "prog.s", nullptr, 5 + i, 1, 0};
        ASSERT_EQ(Dbg_PositionToAddress(state, &q, &back), 0);
        EXPECT_EQ(back, start + 4 * i);
    }
    // The frame set by the load describes the entry's line.
    FrameDescription d{};
    ASSERT_EQ(Dbg_SetContextFromPC(state, fact), 0);
    ASSERT_EQ(Dbg_DescribeFrame(state, state->current_frame, &d), 0);
    EXPECT_EQ(d.kind, 0);
    EXPECT_STREQ(d.source.procedure, "fact");
    EXPECT_EQ(d.source.line, 8u);
}

TEST_F(MainRoad, LineAndExitBreakpointsHitAndFollowAReload) {
    char work[64];
    BreakPosition line{}, exit{};
    FrameRecord frame{};
    Dbg_CurrentFrame(state, &frame);
    // The length is passed beside the text: 9 characters here and 10 for "fact:$EXIT" below. It
    // has to change with the string.
    ASSERT_EQ(Dbg_ParsePosition(state, &frame, "6(prog.s)", 9, &line, work), 0);
    EXPECT_STREQ(line.source.procedure, "start");
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &line, 1, nullptr, nullptr, 0), 0);
    char work2[64];
    ASSERT_EQ(Dbg_ParsePosition(state, &frame, "fact:$EXIT", 10, &exit, work2), 0);
    EXPECT_EQ(exit.kind, BreakPos_Exit);
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &exit, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(point_address(1), start + 4);
    EXPECT_EQ(point_address(2), fact + 4);

    hit(start + 4);
    FrameDescription d{};
    Dbg_DescribeFrame(state, state->current_frame, &d);
    EXPECT_EQ(d.source.line, 6u);
    EXPECT_EQ(state->agent->stopped_at->owner->pub.number, 1);
    hit(fact + 4);
    Dbg_DescribeFrame(state, state->current_frame, &d);
    EXPECT_STREQ(d.source.procedure, "fact");
    EXPECT_EQ(d.source.line, 9u);
    // A point can have two owners, so breakpoint 2 is accepted in the second place when that is
    // filled and otherwise in the first.
    EXPECT_EQ(state->agent->stopped_at->second_owner ? state->agent->stopped_at->second_owner->pub.number
                                                     : state->agent->stopped_at->owner->pub.number,
              2);

    // The reload's symbols put line 6 one instruction later.
    shift = 1;
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0);
    EXPECT_EQ(point_address(1), start + 8);
    EXPECT_EQ(point_address(2), fact + 4);
    // The whole set is compared, so a point left behind in the target at start + 4 would fail the
    // test even though the debugger's own list looks right.
    std::set<uint32_t> in_target;
    for (const auto &[handle, p] : fake.points) in_target.insert(p.address);
    EXPECT_EQ(in_target, (std::set<uint32_t>{start + 8, fact + 4}));
    hit(start + 8);
    Dbg_DescribeFrame(state, state->current_frame, &d);
    EXPECT_EQ(d.source.line, 6u);
}

TEST_F(MainRoad, ActivationsOfARecursionByLevel) {
    // fact three deep, called from start.
    FrameChainDouble chain(state, {{fact + 4, 0x100}, {fact, 0x110}, {fact + 4, 0x120}, {start + 4, 0x130}});
    // The context matches the innermost entry of the chain, the one with frame 0x100.
    ASSERT_EQ(Dbg_SetContextFromPC(state, fact + 4), 0);
    struct Case {
        int32_t level;
        int result;
        uint32_t frame, address;
    } cases[] = {
        {0, 0, 0x100, fact + 4},
        {-1, 0, 0x110, fact},
        {-2, 0, 0x120, fact + 4},
        {1, 0, 0x120, fact + 4},
        {2, 0, 0x110, fact},
        {3, 0, 0x100, fact + 4},
        {-3, ErrMess_ActivationNotPresent, 0, 0},
        {4, ErrMess_ActivationNotPresent, 0, 0},
    };
    // Levels 0, -1 and -2 count outwards from the innermost activation, and 1, 2 and 3 count
    // inwards from the outermost. With three activations, -2 and 1 both name frame 0x120. The
    // chain's fourth frame belongs to start and is not counted, so -3 and 4 find nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        FrameRecord f{};
        f.image = Dbg_CurrentImage(state);
        f.procedure = fact_scope;
        f.block = &fact_scope->block;
        f.level = c.level;
        ASSERT_EQ(Dbg_ResolveFrame(state, &f), c.result);
        if (c.result) continue;
        EXPECT_EQ(f.words[0], c.frame);
        EXPECT_EQ(f.address, c.address);
        SourcePosition p{};
        ASSERT_EQ(Dbg_AddressToPosition(state, f.address, &p), 0);
        EXPECT_STREQ(p.procedure, "fact");
        EXPECT_EQ(p.line, c.address == fact ? 8u : 9u);
    }
    // Walking up to start, which describes its call's line.
    FrameRecord f{};
    Dbg_CurrentFrame(state, &f);
    for (int i = 0; i < 3; i++) ASSERT_EQ(Dbg_FrameUp(state, &f), 0);
    FrameDescription d{};
    ASSERT_EQ(Dbg_DescribeFrame(state, &f, &d), 0);
    EXPECT_STREQ(d.source.procedure, "start");
    EXPECT_EQ(d.source.line, 6u);
    EXPECT_EQ(Dbg_FrameUp(state, &f), ErrMess_AtStackBase);
    // A chain that loops back on itself ends all the same.
    chain.loop_to = 1;
    // Level 1 counts from the outermost activation, so it can't be resolved without looking for
    // the chain's end. That makes it the request to try on a loop.
    FrameRecord outer{};
    outer.image = f.image;
    outer.procedure = fact_scope;
    outer.block = &fact_scope->block;
    outer.level = 1;
    EXPECT_EQ(Dbg_ResolveFrame(state, &outer), ErrMess_AtStackBase);
}

TEST_F(MainRoad, SourceLinesOfTheProgram) {
    // The line rows name the file as plain "prog.s", so the directory that holds the source is
    // added to the image's search list before any file is opened.
    ASSERT_EQ(Dbg_AddSearchPath(state, &Dbg_CurrentImage(state)->directories, linker.dir.c_str()), 0);
    const char *lines[] = {"start   MOV     r0, #3\n", "        BL      fact\n", "        B       start\n",
                           "fact    MOV     r1, r0\n", "        MOV     pc, lr\n"};
    for (uint32_t i = 0; i < 5; i++) {
        SourcePosition p{};
        ASSERT_EQ(Dbg_AddressToPosition(state, start + 4 * i, &p), 0);
        const SourceFileRequest request{p.image, p.file};
        SourceFileInfo info{};
        ASSERT_EQ(Dbg_OpenSourceFile(state, &request, &info), 0);
        EXPECT_EQ(info.line_count, 10u);
        char text[SourceLineMax + 1];
        SourceLineRecord line{text, sizeof text, 0};
        ASSERT_EQ(Dbg_ReadSourceLine(state, info.handle, p.line, &line), 0);
        // The text is cut by the returned length, and the expected strings show that a line keeps
        // its newline.
        EXPECT_EQ(std::string(text, line.length), lines[i]);
        Dbg_ReleaseSourceFile(state, info.handle);
    }
}

TEST_F(MainRoad, AFailedLoadLeavesNoFrameInAGoneImage) {
    const uint32_t zero = 0;
    // Register 15 is the pc. It is set to 0 while the context is set by hand to fact, so the frame
    // starts inside the image and only a reset after the failed load can take it out.
    ASSERT_EQ(state->ops.WriteCurrentRegister(state, 15, &zero), 0);
    ASSERT_EQ(Dbg_SetContextFromPC(state, fact), 0);
    EXPECT_NE(state->current_frame->procedure, nullptr);
    ImageRecord *image = nullptr;
    EXPECT_EQ(Dbg_LoadImage(state, (linker.dir / "absent").c_str(), &image), ErrMess_FileNotFound);
    // The pc (0 on the fake) lies in no image: the frame goes back to "#".
    EXPECT_EQ(state->current_frame->image, Dbg_HashImage(state));
    EXPECT_EQ(state->current_frame->procedure, nullptr);
    EXPECT_EQ(state->current_frame->position.file, nullptr);
}

TEST_F(MainRoad, AFailedReloadThatTookTheSymbolsResetsTheFrame) {
    // Unlike in the test before, the pc stays at fact's address, and the frame must still lose its
    // procedure and block.
    fake.pc = fact;
    ASSERT_EQ(Dbg_SetContextFromPC(state, fact), 0);
    ASSERT_NE(state->current_frame->procedure, nullptr);
    // The same file cut short: it opens, then its symbols cannot be read.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is closed before it is rewritten under the same path. The temporary output stream
    // below closes at the end of its statement, so the shortened file is complete when the load
    // opens it.
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size() - 40));
    ImageRecord *image = nullptr;
    const int r = Dbg_LoadImage(state, path.c_str(), &image);
    ASSERT_NE(r, 0);
    // A read warning is nonzero too, so it is ruled out separately: the case is about a load that
    // really failed.
    ASSERT_FALSE(Dbg_IsReadWarning(r));
    EXPECT_EQ(state->current_frame->image, Dbg_HashImage(state));
    EXPECT_EQ(state->current_frame->procedure, nullptr);
    EXPECT_EQ(state->current_frame->block, nullptr);
}

}  // namespace
}  // namespace zeltest
