// The code windows on the toolbox's fake target, where memory can fail:
// disassembly of memory that cannot be read, and the windows' answer to a
// memory write they show.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <set>

#include "dbg/image/images.h"
#include "dbg/target/memory.h"
#include "dbg/tests/symbol_builder.h"
#include "dbg/tests/symbol_fixture.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

// Memory at and above 0x10000 answers a data abort.
int32_t bounded_read(QEVHandle, uint32_t address, void *buffer, uint32_t *count, uint32_t) {
    // The sum is taken in 64 bits, because in 32 bits an address near the top plus the count would
    // wrap to a small number and pass. A read that ends exactly at the limit succeeds: 0xFFFC + 4
    // is 0x10000, which is not greater. One that straddles it fails whole, with a count of 0.
    if (uint64_t(address) + *count > 0x10000) {
        *count = 0;
        return QEVError_DataAbort;
    }
    std::memset(buffer, 0, *count);
    return 0;
}

class LayerCodeFake : public LayerFixture {
    // SetUp calls this before Vnt_Initialise, so the reads of the start-up already go through
    // bounded_read.
    void configure() override { fake.vec.Read = bounded_read; }
};

TEST_F(LayerCodeFake, UnreadableInstructionsShowTheError) {
    ASSERT_EQ(start_result, 0);
    TestWindow &w = make_window(WT_Disass, 0xFFF8);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    int32_t line = 0;
    ASSERT_EQ(Vnt_AsmAddrToLine(w.get(), 0xFFF8, &line), 0);
    EXPECT_EQ(line, 0xFFF8 / 4 + 1);
    EXPECT_EQ(w->first_filled, line);
    int32_t count = 4;
    // The fill's position counts from 0 where line numbers count from 1; line - 1 therefore makes
    // 0xFFF8 the first line filled.
    ASSERT_EQ(Vnt_FillBuffers(w.get(), line - 1, &count), 0);
    ASSERT_EQ(count, 4);
    std::vector<std::string> names, values;
    // Both buffers are walked in step, one newline-ended line from each per round. The count
    // asserted above matters here: with fewer than four lines strchr would find no newline and the
    // cursors would be lost.
    for (const char *n = w->names.start, *v = w->values.start; names.size() < 4;) {
        const char *ne = std::strchr(n, '\n'), *ve = std::strchr(v, '\n');
        names.emplace_back(n, ne);
        values.emplace_back(v, ve);
        n = ne + 1;
        v = ve + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0x0000fff8", "0x0000fffc", "0x00010000", "0x00010004"}));
    EXPECT_EQ(values[0].substr(0, 2), "  ");
    EXPECT_EQ(values[0].find("***"), std::string::npos) << values[0];
    // Entries 2 and 3 are 0x10000 and 0x10004, the first refused reads. The marker has to stand at
    // both ends of the line.
    for (int i : {2, 3}) {
        EXPECT_EQ(values[size_t(i)].substr(0, 5), " *** ") << values[size_t(i)];
        EXPECT_EQ(values[size_t(i)].substr(values[size_t(i)].size() - 5), " *** ") << values[size_t(i)];
    }
    uint32_t address = 0;
    // A line maps back to its address even where the memory there cannot be read.
    ASSERT_EQ(Vnt_AsmLineToAddr(w.get(), line + 2, &address), 0);
    EXPECT_EQ(address, 0x10000u);
}

TEST_F(LayerCodeFake, AWriteIntoShownInstructionsRedrawsTheirLine) {
    ASSERT_EQ(start_result, 0);
    TestWindow &w = make_window(WT_Disass, 0x8000);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    int32_t count = 8;
    // The window now shows eight instructions, 0x8000 up to 0x8020, and the two writes below are
    // judged against that span.
    ASSERT_EQ(Vnt_FillBuffers(w.get(), w->first_filled - 1, &count), 0);
    front.log.clear();
    const uint32_t word = 0xE1A00000;
    // The write goes straight to the toolbox and not through a window entry, so the layer has to
    // hear of it from the toolbox. One word at 0x8008 is one line: 0x8008 / 4 + 1 is 8195.
    ASSERT_EQ(Dbg_WriteBytes(Vnt_ToolboxState(), 0x8008, &word, 4, QEVAccess_Word), 0);
    EXPECT_EQ(front.calls("UpdateWindow kind16"),
              (std::vector<std::string>{"UpdateWindow kind16 " + std::to_string(0x8008 / 4 + 1) + " 0"}));
    // Outside what the window shows: nothing.
    front.log.clear();
    ASSERT_EQ(Dbg_WriteBytes(Vnt_ToolboxState(), 0x9000, &word, 4, QEVAccess_Word), 0);
    EXPECT_TRUE(front.calls("UpdateWindow kind16").empty());
}

}  // namespace
}  // namespace zeltest

namespace zeltest {
namespace {

// An image whose units hold procedures, one inside another.
class LayerProcedures : public LayerFixture {
  protected:
    SymbolBuilder b;
    ImageRecord *image = nullptr;

    void SetUp() override {
        LayerFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        // The image is loaded first so that the hand-built units and procedures below have a
        // current image to be attached to.
        ASSERT_EQ(Vnt_LoadFileExt(symbol_fixture_image().c_str(), 0, 0), 0) << last_error();
        image = Dbg_CurrentImage(Vnt_ToolboxState());
        ASSERT_NE(image, nullptr);
        b.image = image;
        ScopeSymbol *main_c = b.unit("main.c", 0x8000, 0x80A0,
                                     {{0x8000, 0x8010, 10}, {0x8040, 0x8050, 20}, {0x8050, 0x8060, 21, 3}});
        b.procedure(main_c, "main", 0x8000, 0x8040, {0x803C});
        ScopeSymbol *helper = b.procedure(main_c, "helper", 0x8040, 0x8080, {0x807C});
        // The parent is helper and not the unit, and the range lies inside helper's 0x8040 to
        // 0x8080. This nesting is what the tests below tell apart.
        b.procedure(helper, "inner", 0x8050, 0x8060);
        ScopeSymbol *util_c = b.unit("util.c", 0x9000, 0x9100, {{0x9000, 0x9040, 3}});
        b.procedure(util_c, "fact", 0x9000, 0x9080, {0x907C});
    }

    std::vector<std::string> values(TestWindow &w, int32_t n) {
        // The count goes in as the lines wanted and comes back as the lines given, so the loop
        // below follows the answer and a short window yields a short list.
        int32_t count = n;
        EXPECT_EQ(Vnt_FillBuffers(w.get(), 0, &count), 0) << last_error();
        std::vector<std::string> out;
        for (const char *v = w->values.start; out.size() < size_t(count);) {
            const char *e = std::strchr(v, '\n');
            out.emplace_back(v, e);
            v = e + 1;
        }
        return out;
    }
};

TEST_F(LayerProcedures, FunctionsOfEveryUnitAndTheirSources) {
    TestWindow &w = make_window(WT_Functions);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0) << last_error();
    EXPECT_EQ(w->title, "Functions");
    const auto names = values(w, 10);
    // The procedure inner is absent because it lies inside helper and not directly in a unit.
    // Comparing sets leaves the order of the list open.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"main", "helper", "fact"}));
    const size_t fact = size_t(std::find(names.begin(), names.end(), "fact") - names.begin());
    // The entry position of a function, and its window.
    BreakPosition position{};
    VntLineRef ref{w.get(), int32_t(fact) + 1, 0};
    ASSERT_EQ(w->view->ops->LinePosition(w->view, &ref, &position, nullptr), 0);
    EXPECT_EQ(position.kind, BreakPos_Source);
    EXPECT_EQ(position.address, 0x9000u);
    EXPECT_EQ(position.source.line, 3u);
    // The file is not on the disk: the source content is not made.
    EXPECT_EQ(Vnt_DisplaySource(w.get(), int32_t(fact) + 1), ErrMess_FileNotFound);
    EXPECT_TRUE(front.calls("OpenWindow").empty());
    EXPECT_EQ(Vnt_DisplaySource(w.get(), 4), WErrMess_NoSuchLine);
}

TEST_F(LayerProcedures, ABacktraceLineNamesTheEnclosingProcedures) {
    ASSERT_EQ(Dbg_SetContextFromPC(Vnt_ToolboxState(), 0x8054), 0);
    TestWindow &w = make_window(WT_Backtrace);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0) << last_error();
    const auto lines = values(w, 10);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "#helper:inner line 21:3");
}

}  // namespace
}  // namespace zeltest
