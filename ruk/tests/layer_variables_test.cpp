// Value windows on C-typed debug data (the debug-data fixture writer) on
// the fake target: globals with a structure opened and a member edited, a
// union's members cycled, a pointer followed into a variable window, line
// formats and the display list with an expression that cannot be evaluated.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dbg/image/images.h"
#include "dbg/run/value_print.h"
#include "dbg/tests/debug_writer.h"
#include "dbg/run/image_load.h"
#include "ruk/layer/vnt_state.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

const char *const kTypes = R"(
unit name=/src/shapes.c lang=4 low=0x8000 high=0x8040 {
  @int base_type name=int size=4 enc=5
  @char base_type name=char size=1 enc=8
  @point structure_type name=point size=8 {
    member name=x type=@int member_loc=plus:0
    member name=y type=@int member_loc=plus:4
  }
  @shape structure_type name=shape size=16 {
    member name=id type=@int member_loc=plus:0
    member name=at type=@point member_loc=plus:4
    member name=next type=@pshape member_loc=plus:12
  }
  @pshape pointer_type type=@shape
  @either union_type name=either size=4 {
    member name=whole type=@int member_loc=plus:0
    member name=low type=@char member_loc=plus:0
  }
  variable name=square type=@shape loc=addr:0x9000 ext
  variable name=link type=@pshape loc=addr:0x9100 ext
  variable name=choice type=@either loc=addr:0x9200 ext
}
)";

class LayerVariables : public LayerFixture {
  protected:
    std::string dir;

    void SetUp() override {
        LayerFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        char name[] = "/tmp/layer_vars_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        DebugWriter w;
        w.parse(kTypes);
        const std::vector<uint8_t> bytes = w.elf();
        const std::string path = dir + "/image";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        ImageRecord *image = nullptr;
        ASSERT_EQ(Dbg_LoadImage(Vnt_ToolboxState(), path.c_str(), &image), 0);
        fake.poke_word(0x9000, 7);       // id
        fake.poke_word(0x9004, 10);      // at.x
        fake.poke_word(0x9008, 20);      // at.y
        fake.poke_word(0x900C, 0x9000);  // next
        fake.poke_word(0x9100, 0x9000);  // link
        fake.poke_word(0x9200, 0x141);   // choice
        ASSERT_EQ(Dbg_SetFormat(Vnt_ToolboxState(), BaseType_Int, "%d"), 0);
    }
    void TearDown() override {
        LayerFixture::TearDown();
        std::filesystem::remove_all(dir);
    }

    int fill(TestWindow &w, int32_t count = 20) {
        int32_t n = count;
        return Vnt_FillBuffers(w.get(), 0, &n);
    }
    // The value column of the line whose name column reads name.
    std::string value_of(TestWindow &w, const std::string &name) {
        const auto names = lines_of(w->names), values = lines_of(w->values);
        for (size_t i = 0; i < names.size() && i < values.size(); ++i)
            if (names[i] == name) return values[i];
        return "<no line " + name + ">";
    }
    int32_t line_of(TestWindow &w, const std::string &name) {
        const auto names = lines_of(w->names);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return int32_t(i + 1);
        return 0;
    }
    int expand(TestWindow &w, const std::string &name, int32_t action) {
        return w->view->ops->Expand(w->view, line_of(w, name), action);
    }
};

TEST_F(LayerVariables, GlobalsOpenAStructureAndEditAMember) {
    TestWindow &w = make_window(WT_Globals);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    EXPECT_EQ(w->title, "Globals");
    EXPECT_EQ(w->line_count, 3);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(lines_of(w->names), (std::vector<std::string>{"square", "link", "choice.whole"}));
    EXPECT_EQ(value_of(w, "choice.whole"), "321");

    // Opened: one line per member, indented, and the nested structure too.
    front.log.clear();
    ASSERT_EQ(expand(w, "square", 2), 0);
    EXPECT_EQ(w->line_count, 6);
    EXPECT_EQ(front.calls("UpdateWindow"), (std::vector<std::string>{"UpdateWindow kind4[Globals] 0 0"}));
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(lines_of(w->names),
              (std::vector<std::string>{"square", "  .id", "  .at", "  .next", "link", "choice.whole"}));
    EXPECT_EQ(expand(w, "square", 2), WErrMess_AlreadyExpanded);
    EXPECT_EQ(expand(w, "  .id", 2), WErrMess_NotStruct);
    ASSERT_EQ(expand(w, "  .at", 2), 0);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(value_of(w, "    .y"), "20");
    EXPECT_EQ(w->line_count, 8);

    // A member edited: stored in the target.
    const int32_t y = line_of(w, "    .y");
    ASSERT_EQ(Vnt_UpdateObject(w.get(), y, "20 + 22", 7, 2), 0);
    EXPECT_EQ(fake.peek_word(0x9008), 42u);
    // Not a value: the target unchanged.
    EXPECT_EQ(Vnt_UpdateObject(w.get(), y, "nowhere", 7, 2), ErrMess_ExprNotFound);
    EXPECT_EQ(fake.peek_word(0x9008), 42u);

    char name[256], type[256], value[256];
    ASSERT_EQ(Vnt_TypeOf(w.get(), y, name, type, value), 0);
    EXPECT_STREQ(name, ".y");
    EXPECT_STREQ(type, "Signed integer");
    EXPECT_STREQ(value, "42");

    ASSERT_EQ(expand(w, "square", 1), 0);
    EXPECT_EQ(w->line_count, 3);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(expand(w, "square", 1), WErrMess_NotExpanded);
}

TEST_F(LayerVariables, UnionMembersCycle) {
    TestWindow &w = make_window(WT_Globals);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(expand(w, "choice.whole", 2), WErrMess_NotStruct);
    EXPECT_EQ(expand(w, "square", 0), WErrMess_NotUnion);
    ASSERT_EQ(expand(w, "choice.whole", 0), 0);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(line_of(w, "choice.low"), 3);
    ASSERT_EQ(expand(w, "choice.low", 0), 0);  // wraps to the first member
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(line_of(w, "choice.whole"), 3);
}

TEST_F(LayerVariables, LineFormatsAndTheWindowsFormat) {
    TestWindow &w = make_window(WT_Globals);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(fill(w), 0);
    ASSERT_EQ(Vnt_DisplayFormat(w.get(), 3, "0x%x"), 0);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(value_of(w, "choice.whole"), "0x141");
    // Line 0 clears every line's own format and sets the window's.
    ASSERT_EQ(Vnt_DisplayFormat(w.get(), 0, "%o"), 0);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(value_of(w, "choice.whole"), "501");
    EXPECT_EQ(Vnt_DisplayFormat(w.get(), 3, "%*d"), ErrMess_BadFormatString);
}

TEST_F(LayerVariables, APointerOpensAVariableWindowOfItsObject) {
    TestWindow &w = make_window(WT_Globals);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(fill(w), 0);
    VntContent *opened = nullptr;
    front.action = [&](const std::string &line) {
        if (line.rfind("OpenWindow 5", 0) != 0) return;
        // The view makes a record on the content it was given.
        VntContent *content = nullptr;
        for (VntContent *c = vnt::session()->contents; c; c = c->next)
            if (c->kind == Vnt_WindowKind(WT_Variable) && !c->views) content = c;
        TestWindow &v = make_window(WT_Variable);
        v->content = content;
        v->title = "link";
        ASSERT_EQ(Vnt_NewWindow(v.get()), 0);
        opened = content;
    };
    ASSERT_EQ(Vnt_Indirect(w.get(), line_of(w, "link"), 0, nullptr), 0);
    front.action = nullptr;
    ASSERT_NE(opened, nullptr);
    TestWindow &v = *windows.back();
    EXPECT_EQ(v->line_count, 3);
    ASSERT_EQ(fill(v), 0);
    EXPECT_EQ(lines_of(v->names), (std::vector<std::string>{".id", ".at", ".next"}));
    EXPECT_EQ(value_of(v, ".id"), "7");
    char name[256], type[256], value[256];
    ASSERT_EQ(Vnt_TypeOf(v.get(), 1, name, type, value), 0);
    EXPECT_STREQ(name, "link[0]");
    // A value that is no address.
    ASSERT_EQ(Vnt_Indirect(w.get(), line_of(w, "square"), 0, nullptr), WErrMess_NotAddress);
}

TEST_F(LayerVariables, DisplayListShowsFailuresBesideValues) {
    TestWindow &w = make_window(WT_Expression);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(Vnt_AddToDisplayList(w.get(), "square.id + 1", 13), 0);
    ASSERT_EQ(Vnt_AddToDisplayList(w.get(), "*(int *)0", 9), 0);
    ASSERT_EQ(Vnt_AddToDisplayList(w.get(), "square.at", 9), 0);
    EXPECT_EQ(w->line_count, 3);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(lines_of(w->names), (std::vector<std::string>{"square.id + 1", "*(int *)0", "square.at"}));
    EXPECT_EQ(lines_of(w->values).at(0), "8");
    ASSERT_EQ(expand(w, "square.at", 2), 0);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(value_of(w, "  .x"), "10");
    // Only typed expressions are deleted, with their element lines.
    EXPECT_EQ(Vnt_DeleteLine(w.get(), 4), WErrMess_NoSuchExprn);
    ASSERT_EQ(Vnt_DeleteLine(w.get(), 3), 0);
    EXPECT_EQ(w->line_count, 2);
    // The value of a line without a location cannot be written.
    EXPECT_EQ(Vnt_UpdateObject(w.get(), 1, "3", 1, 2), WErrMess_NotLValue);
    EXPECT_EQ(w->content->kind->RemoveItem(w->content, "nothing", 7), WErrMess_NoSuchExprn);
    EXPECT_EQ(w->content->kind->RemoveItem(w->content, "*(int *)0", 9), 0);
    EXPECT_EQ(w->line_count, 1);
}

TEST_F(LayerVariables, RemovingAnExpressionBeforeOthersKeepsTheRest) {
    // The later expressions move up into the removed one's place; its
    // parsed form goes with it (the sanitizer build sees a leak otherwise).
    TestWindow &w = make_window(WT_Expression);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    ASSERT_EQ(Vnt_AddToDisplayList(w.get(), "square.id + 1", 13), 0);
    ASSERT_EQ(Vnt_AddToDisplayList(w.get(), "square.id + 2", 13), 0);
    ASSERT_EQ(Vnt_AddToDisplayList(w.get(), "square.id + 3", 13), 0);
    EXPECT_EQ(w->content->kind->RemoveItem(w->content, "square.id + 1", 13), 0);
    ASSERT_EQ(Vnt_DeleteLine(w.get(), 1), 0);
    EXPECT_EQ(w->line_count, 1);
    ASSERT_EQ(fill(w), 0);
    EXPECT_EQ(lines_of(w->names), (std::vector<std::string>{"square.id + 3"}));
    EXPECT_EQ(lines_of(w->values), (std::vector<std::string>{"10"}));
}

TEST_F(LayerVariables, DisplaySettingsAreRememberedUntilANewImage) {
    {
        TestWindow &w = make_window(WT_Globals);
        ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
        ASSERT_EQ(fill(w), 0);
        ASSERT_EQ(Vnt_DisplayFormat(w.get(), 3, "0x%x"), 0);
        ASSERT_EQ(expand(w, "square", 2), 0);
        ASSERT_EQ(Vnt_CloseWindow(w.get()), 0);
    }
    TestWindow &again = make_window(WT_Globals);
    ASSERT_EQ(Vnt_NewWindow(again.get()), 0);
    EXPECT_EQ(again->line_count, 6);  // opened as before
    ASSERT_EQ(fill(again), 0);
    EXPECT_EQ(value_of(again, "choice.whole"), "0x141");
    ASSERT_EQ(Vnt_CloseWindow(again.get()), 0);

    // A new image forgets them.
    vnt::state_changed(*vnt::session(), 1);
    TestWindow &fresh = make_window(WT_Globals);
    ASSERT_EQ(Vnt_NewWindow(fresh.get()), 0);
    EXPECT_EQ(fresh->line_count, 3);
    ASSERT_EQ(fill(fresh), 0);
    EXPECT_EQ(value_of(fresh, "choice.whole"), "321");
}

TEST_F(LayerVariables, LocalsBeyondTheStackBaseShowNothing) {
    TestWindow &w = make_window(WT_Locals, 5);
    w->title = "Locals For nothing";
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    EXPECT_EQ(w->line_count, 0);
    int32_t n = 10;
    EXPECT_EQ(Vnt_FillBuffers(w.get(), 0, &n), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(LayerVariables, InternalsListTheDebuggersVariables) {
    TestWindow &w = make_window(WT_DebuggerInternals);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    EXPECT_EQ(w->title, "Internals");
    ASSERT_GT(w->line_count, 0);
    // A variable the fake target cannot answer ends the fill, after the
    // lines before it.
    EXPECT_EQ(fill(w, 200), QEVError_UnimplementedMessage);
    const auto names = lines_of(w->names);
    EXPECT_EQ(names.at(0), "int_format");
    EXPECT_NE(std::find_if(names.begin(), names.end(),
                           [](const std::string &n) { return n.find("cmdline") != std::string::npos; }),
              names.end());
}

TEST_F(LayerVariables, AValueShownThroughTheView) {
    ASSERT_EQ(Vnt_DisplayValue(0, "square.id * 6", 13), 0);
    EXPECT_EQ(front.calls("DisplayValue"), (std::vector<std::string>{"DisplayValue square.id * 6 = 42\n"}));
    EXPECT_EQ(Vnt_DisplayValue(0, "nowhere", 7), ErrMess_ExprNotFound);
}

// A target with statistics counters: the internals list the increases
// since the last read, and a window of them shows one copy of the counters.
class LayerStatistics : public LayerFixture {
  protected:
    void configure() override {
        fake.info[QEVInfo_Target] = {0, {0}, {0}};
        fake.info[QEVInfo_StatisticsCounters] = {0, {0, 5, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1}, {}};
    }
    std::vector<std::string> values(TestWindow &w) {
        int32_t n = 20;
        EXPECT_EQ(Vnt_FillBuffers(w.get(), 0, &n), 0);
        return lines_of(w->values);
    }
};

TEST_F(LayerStatistics, IncreasesShownFromOneReadOfTheCounters) {
    ASSERT_EQ(start_result, 0);
    TestWindow &w = make_window(WT_DebuggerInternals);
    ASSERT_EQ(Vnt_NewWindow(w.get()), 0);
    // Its line, by the names the view reads (the fake cannot answer every
    // variable, which would end a fill).
    int32_t line = 0;
    for (int32_t l = 1; l <= w->line_count && !line; ++l) {
        ValueDescriptor value{};
        char name[64] = {};
        if (w->view->ops->LineValue(w->view, l, &value, name, sizeof name) == 0 &&
            std::strcmp(name, "statistics_inc_w") == 0)
            line = l;
    }
    ASSERT_NE(line, 0);

    std::vector<TestWindow *> opened;
    front.action = [&](const std::string &call) {
        if (call.rfind("OpenWindow 5", 0) != 0) return;
        for (VntContent *c = vnt::session()->contents; c; c = c->next)
            if (c->kind == Vnt_WindowKind(WT_Variable) && !c->views) {
                TestWindow &v = make_window(WT_Variable);
                v->content = c;
                v->title = "statistics_inc_w";
                ASSERT_EQ(Vnt_NewWindow(v.get()), 0);
                opened.push_back(&v);
                return;
            }
    };
    ASSERT_EQ(Vnt_Indirect(w.get(), line, 0, nullptr), 0);
    ASSERT_EQ(opened.size(), 1u);
    TestWindow &v = *opened[0];
    EXPECT_EQ(v->line_count, 6);  // one line per counter
    const std::vector<std::string> first = {"5", "7", "0", "0", "0", "1"};
    EXPECT_EQ(values(v), first);
    EXPECT_EQ(values(v), first);  // a refill shows the same copy
    EXPECT_EQ(lines_of(v->names).at(0), ".Instructions");

    // The counters move on: the next Indirect shows the open window the
    // increases since its read, and opens a new window.
    fake.info[QEVInfo_StatisticsCounters] = {0, {0, 8, 0, 7, 0, 0, 0, 0, 0, 0, 0, 4}, {}};
    ASSERT_EQ(Vnt_Indirect(w.get(), line, 0, nullptr), 0);
    EXPECT_EQ(values(v), (std::vector<std::string>{"3", "0", "0", "0", "0", "3"}));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(values(*opened[1]), (std::vector<std::string>{"0", "0", "0", "0", "0", "0"}));
    front.action = nullptr;
    // Its line in the internals shows counts.
    int32_t one = 1;
    ASSERT_EQ(Vnt_FillBuffers(w.get(), line - 1, &one), 0);
    EXPECT_EQ(lines_of(w->values).at(0).find("0x"), std::string::npos) << lines_of(w->values).at(0);
}

}  // namespace
}  // namespace zeltest
