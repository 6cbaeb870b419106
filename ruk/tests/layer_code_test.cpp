// The code windows on the toolbox's fake target, where memory can fail:
// disassembly of memory that cannot be read, and the windows' answer to a
// memory write they show.
#include <gtest/gtest.h>

#include <cstring>

#include "dbg/target/memory.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

// Memory at and above 0x10000 answers a data abort.
int32_t bounded_read(QEVHandle, uint32_t address, void *buffer, uint32_t *count, uint32_t) {
    if (uint64_t(address) + *count > 0x10000) {
        *count = 0;
        return QEVError_DataAbort;
    }
    std::memset(buffer, 0, *count);
    return 0;
}

class LayerCodeFake : public LayerFixture {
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
    ASSERT_EQ(Vnt_FillBuffers(w.get(), line - 1, &count), 0);
    ASSERT_EQ(count, 4);
    std::vector<std::string> names, values;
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
    for (int i : {2, 3}) {
        EXPECT_EQ(values[size_t(i)].substr(0, 5), " *** ") << values[size_t(i)];
        EXPECT_EQ(values[size_t(i)].substr(values[size_t(i)].size() - 5), " *** ") << values[size_t(i)];
    }
    uint32_t address = 0;
    ASSERT_EQ(Vnt_AsmLineToAddr(w.get(), line + 2, &address), 0);
    EXPECT_EQ(address, 0x10000u);
}

TEST_F(LayerCodeFake, AWriteIntoShownInstructionsRedrawsTheirLine) {
    ASSERT_EQ(start_result, 0);
    TestWindow &w = make_window(WT_Disass, 0x8000);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    int32_t count = 8;
    ASSERT_EQ(Vnt_FillBuffers(w.get(), w->first_filled - 1, &count), 0);
    front.log.clear();
    const uint32_t word = 0xE1A00000;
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
