// The layer's error codes and texts, the last error as the view reads it,
// the translation of toolbox results, and the catalogue vnt.err.
#include <filesystem>
#include <set>

#include "ruk/layer/vnt_state.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

using LayerErrors = LayerFixture;

// The code is planted directly in the layer's state, so any number can be tried without provoking
// the failure. Reading the text this way does not go through Vnt_LastError, which would clear the
// code.
std::string text_of(int code) {
    vnt::layer().last_error = code;
    return Vnt_ErrorText();
}

TEST_F(LayerErrors, EachCodeHasItsText) {
    ASSERT_EQ(start_result, 0);
    for (int code = VntError_First; code <= VntError_Last; ++code) {
        const char *tag = Vnt_ErrorTag(code);
        // These two codes lie inside the range but have no tag of their own, so their text is the
        // general one with the number added.
        if (code == WErrMess_ProgramStopped || code == WErrMess_Spare) {
            EXPECT_EQ(tag, nullptr) << code;
            EXPECT_EQ(text_of(code), "WErrMess_Unexpected " + std::to_string(code));
        } else {
            ASSERT_NE(tag, nullptr) << code;
            EXPECT_EQ(text_of(code), tag) << code;
        }
    }
    EXPECT_STREQ(Vnt_ErrorTag(WErrMess_QEVReset), "WErrMess_QEVReset");
    EXPECT_STREQ(Vnt_ErrorTag(WErrMess_NoSource), "WErrMess_NoSource");
    for (int code : {8192, 8229, 8300}) {
        EXPECT_EQ(Vnt_ErrorTag(code), nullptr);
        EXPECT_EQ(text_of(code), "WErrMess_Unexpected " + std::to_string(code));
    }
    // Below 8192: the toolbox's texts, and the target's below 4096.
    EXPECT_EQ(text_of(ErrMess_FileNotFound), "ErrMess_FileNotFound");
    // The tag is not spelled like the constant: the code begins QEVError_ and its text
    // QEVErrMess_.
    EXPECT_EQ(text_of(QEVError_UnimplementedMessage), "QEVErrMess_UnimplementedMessage");
}

TEST_F(LayerErrors, LastErrorIsCutToTheSpanAndCleared) {
    ASSERT_EQ(start_result, 0);
    const std::string text = text_of(WErrMess_FileNewerThanImage);  // 27 characters
    ASSERT_GT(text.size(), 10u);
    char buffer[10];
    // Filling the buffer with a visible character means that the terminator found below must have
    // been written by the call.
    std::memset(buffer, '#', sizeof buffer);
    VntTextSpan span{buffer, buffer + sizeof buffer, nullptr, 0};
    // Ten bytes hold nine characters and the terminator. The length then reads 9, and last points
    // at the ninth character, buffer + 8, not at the terminator.
    EXPECT_EQ(Vnt_LastError(&span), WErrMess_Truncated);
    EXPECT_EQ(std::string(buffer), text.substr(0, 9));
    EXPECT_EQ(span.length, 9u);
    EXPECT_EQ(span.last, buffer + 8);
    // A cut text clears the error just as a whole one does, so a caller cannot come back with a
    // larger buffer for the rest.
    EXPECT_EQ(vnt::layer().last_error, 0);
    // The refusal is not recorded: the last error stays clear.
    EXPECT_EQ(last_error(), kNoError);

    // A text that fits is copied whole.
    vnt::layer().last_error = WErrMess_NoSource;
    char room[64];
    VntTextSpan whole{room, room + sizeof room, nullptr, 0};
    EXPECT_EQ(Vnt_LastError(&whole), 0);
    EXPECT_STREQ(room, "WErrMess_NoSource");
    EXPECT_EQ(whole.length, std::strlen("WErrMess_NoSource"));
    EXPECT_EQ(whole.last, room + whole.length - 1);

    // A span of one byte or none writes nothing.
    for (size_t size : {0u, 1u}) {
        // The error is set anew in each round because the call clears it even when it writes
        // nothing.
        vnt::layer().last_error = WErrMess_NoSource;
        char tiny[2] = {'#', '#'};
        // The length starts at 7 to show that it is left alone. With a size of 1 a lone terminator
        // would fit, yet even that is not written.
        VntTextSpan small{tiny, tiny + size, nullptr, 7};
        EXPECT_EQ(Vnt_LastError(&small), WErrMess_Truncated) << size;
        EXPECT_EQ(tiny[0], '#');
        EXPECT_EQ(small.length, 7u);
        EXPECT_EQ(vnt::layer().last_error, 0);
    }
    EXPECT_EQ(Vnt_LastError(nullptr), WErrMess_Truncated);
}

// Toolbox results inside a guarded entry.
struct Translation {
    int toolbox;
    // The answer and the recorded text are kept apart because they can come from different codes,
    // as in the row for a stopped program.
    int answer;
    const char *last_error;
};

class LayerTranslation : public LayerFixture, public ::testing::WithParamInterface<Translation> {};

TEST_P(LayerTranslation, ToolboxResultsAsTheLayerAnswersThem) {
    ASSERT_EQ(start_result, 0);
    const Translation &t = GetParam();
    // The translation runs inside guarded because that is what records a failing answer as the
    // last error, which the next line reads back.
    EXPECT_EQ(vnt::guarded([&](vnt::Session &) { return vnt::translate(t.toolbox); }), t.answer);
    EXPECT_EQ(last_error(), t.last_error);
}

// The first three rows change a toolbox code into the layer's own, and the next two pass through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Codes, LayerTranslation,
    ::testing::Values(
        Translation{ErrMess_OutOfStore, WErrMess_OutOfHeap, "WErrMess_OutOfHeap"},
        Translation{ErrMess_NoSuchPath, WErrMess_NoSuchPath, "WErrMess_NoSuchPath"},
        Translation{ErrMess_FileNewerThanImage, WErrMess_FileNewerThanImage, "WErrMess_FileNewerThanImage"},
        Translation{ErrMess_FileNotFound, ErrMess_FileNotFound, "ErrMess_FileNotFound"},
        Translation{QEVError_UnimplementedMessage, QEVError_UnimplementedMessage, "QEVErrMess_UnimplementedMessage"},
        // The program stopped: answered 8200, the last error keeps the state's text.
        Translation{ErrMess_ProgramStopped, WErrMess_ProgramStopped, "PSMess_Stopped"}));

TEST_F(LayerErrors, AStoppedProgramRefreshesEveryWindow) {
    ASSERT_EQ(start_result, 0);
    TestWindow &variable_window = make_window(WT_Variable), &globals = make_window(WT_OSARegs);
    ASSERT_EQ(Vnt_NewWindow(variable_window.get()), 0);
    // A window of this kind is refused and gets no content, so it must not appear among the
    // redraws expected below.
    ASSERT_EQ(Vnt_NewWindow(globals.get()), WErrMess_BadWindowType);
    front.log.clear();
    EXPECT_EQ(vnt::guarded([](vnt::Session &) { return vnt::translate(ErrMess_ProgramStopped); }),
              WErrMess_ProgramStopped);
    // Only the kinds that redraw on a change of state are asked to.
    EXPECT_EQ(front.log, (std::vector<std::string>{"UpdateWindow kind5 0 0"}));
    // The toolbox's code is recorded and not the 8200 that was answered. That is how the last
    // error can still give the text of the program's state.
    EXPECT_EQ(vnt::layer().last_error, ErrMess_ProgramStopped);
}

TEST_F(LayerErrors, AZeroAnswerLeavesTheLastError) {
    ASSERT_EQ(start_result, 0);
    vnt::layer().last_error = WErrMess_NoSource;
    // Success does not clear an earlier failure; reading the error does. The view can therefore
    // ask for it after later calls that succeeded.
    EXPECT_EQ(Vnt_SetCommandLine("a"), 0);
    EXPECT_EQ(last_error(), "WErrMess_NoSource");
}

TEST(VntCatalogue, EveryTagTheLayerNamesHasExactlyOneText) {
    namespace fs = std::filesystem;
    const fs::path top = ZEL_SOURCE_DIR;
    const auto own = zel_test::read_catalogue(ZEL_VNT_ERR);
    const auto toolbox = zel_test::read_catalogue(top / "dbg/zeldbg.err");
    ASSERT_FALSE(own.empty());
    for (const auto &[tag, text] : own) {
        // The catalogue is read into a container that keeps repeated tags, so a tag written twice
        // shows up as a count of 2.
        EXPECT_EQ(own.count(tag), 1u) << "repeated " << tag;
        EXPECT_EQ(toolbox.count(tag), 0u) << tag << " is the toolbox's";
        EXPECT_FALSE(text.empty()) << tag;
    }
    std::set<std::string> named;
    const VntTagList tags = Vnt_AllMessageTags();
    named.insert(tags.tags, tags.tags + tags.count);
    // The scan takes the .cpp files directly in this directory. A tag quoted in a header or a
    // subdirectory would not be found and would need to be in the tag list.
    for (const auto &entry : fs::directory_iterator(top / "ruk/layer")) {
        if (entry.path().extension() != ".cpp") continue;
        for (const std::string &tag : zel_test::quoted_tags(zel_test::read_text(entry.path()), {"WErrMess_", "Misc_"}))
            named.insert(tag);
    }
    // The fixed number also catches a scan that finds too little. Adding or dropping a tag means
    // changing it here.
    EXPECT_EQ(named.size(), 40u);
    // The breakpoint windows share the console's count text with the toolbox.
    for (const std::string &tag : named) EXPECT_EQ(own.count(tag) + toolbox.count(tag), 1u) << tag;
    // This is the opposite check to the one above: a text that no code names fails too, so the
    // catalogue and the sources must change together.
    for (const auto &[tag, text] : own) EXPECT_TRUE(named.count(tag)) << tag << " is never shown";
    // The text of codes without a tag takes the number.
    EXPECT_EQ(test_text("x", own.find("WErrMess_Unexpected")->second), "x %1$ld");
}

}  // namespace
}  // namespace zeltest
