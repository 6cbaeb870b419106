// Result codes to text, and the text buffer appends.
#include <cstring>
#include <set>

#include "dbg/run/execution.h"
#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {
namespace {

using ErrorText = ToolboxFixture;

// The rows sit on the edges between number ranges: 4095 still gets the QEV unknown text while 4096
// gets the toolbox's own, and 4227 has a tag while 4228 has none. Codes 300 and 301 differ only in
// that the fake target holds a text for 300.
TEST_F(ErrorText, CodesAndNumbers) {
    ASSERT_EQ(start_result, 0);
    fake.own_errors[300] = "target's own text";
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {4099, "ErrMess_FileNotFound"},    {4101, "ErrMess_OutOfStore"},
        {4221, "ErrMess_Internal"},        {4227, "ErrMess_VarWriteOnly"},
        {4162, "Errmess_Unknown 4162"},    {4199, "Errmess_Unknown 4199"},
        {4228, "Errmess_Unknown 4228"},    {4096, "Errmess_Unknown 4096"},
        {142, "QEVErrMess_NoMorePoints"},  {254, "QEVErrMess_UnimplementedMessage"},
        {157, "QEVErrMess_Unknown 157"},   {-5, "QEVErrMess_Unknown -5"},
        {300, "target's own text"},        {301, "QEVErrMess_Unknown 301"},
        {4095, "QEVErrMess_Unknown 4095"}, {4124, "ErrMess_ExprNotFound"},
    };
    for (const auto &c : cases) EXPECT_EQ(error_text(c.code), c.text) << c.code;
}

// Code 4113 has no fixed text; it is answered from program_state, so the test sets that field
// directly instead of making a run. A state without a name, such as 42, is put into the text as a
// number.
TEST_F(ErrorText, ProgramStoppedGivesTheStateText) {
    ASSERT_EQ(start_result, 0);
    state->program_state = 5;
    EXPECT_EQ(error_text(4113), "PSMess_Stopped");
    state->program_state = 42;
    EXPECT_EQ(error_text(4113), "PSMess_Unknown 42");
}

TEST_F(ErrorText, ProgramStoppedWithoutTheStartUpsHookGivesTheCatalogueText) {
    ASSERT_EQ(start_result, 0);
    // The start-up sets the run floor's text: it names the breakpoint.
    ASSERT_NE(state->root->program_state_text, nullptr);
    // The hook is kept so that it can be put back at the end; while it is null, error_text has to
    // fall back on the catalogue, where a breakpoint has no number.
    auto *hook = state->root->program_state_text;
    state->root->program_state_text = nullptr;
    const struct {
        int program_state;
        const char *text;
    } cases[] = {{PS_Breakpoint, "PSMess_Breakpoint"},
                 {PS_Error, "PSMess_Error Unknown cause!"},
                 {PS_Loaded, "PSMess_Unknown 0"},
                 {21, "PSMess_Unknown 21"}};
    for (const auto &c : cases) {
        state->program_state = c.program_state;
        EXPECT_EQ(error_text(4113), c.text) << c.program_state;
    }
    state->root->program_state_text = hook;
}

TEST_F(ErrorText, TargetAskedOnlyForItsOwnNumbers) {
    ASSERT_EQ(start_result, 0);
    // Starting up may already have logged calls, so the log is emptied before the first text is
    // asked for.
    fake.log.clear();
    // 157 and 4096 both end in an unknown text, yet neither is passed to the target. 256 is, so
    // having no tag is not enough: the number must also lie in the target's own range.
    error_text(157);
    error_text(4096);
    EXPECT_FALSE(fake.logged("ErrMess"));
    error_text(256);
    EXPECT_TRUE(fake.logged("ErrMess 256"));
    // Without a state the target is not asked either.
    char b[64];
    // The target holds no text here in any case; the point is that a null state still yields a
    // terminated text and a positive length.
    EXPECT_GT(Dbg_QEVErrorText(nullptr, b, sizeof b, 300), 0);
    EXPECT_STREQ(b, "QEVErrMess_Unknown 300");
}

// The note is used up by the first text that shows it, with the position in hex (0x1c4 becomes
// 1c4). The second request for the same code therefore gets the plain text.
TEST_F(ErrorText, BadItemNoteIsShownOnce) {
    ASSERT_EQ(start_result, 0);
    Dbg_NoteBadDebugItem(0x1c4, "DW_TAG_x");
    EXPECT_EQ(error_text(4152), "ErrMess_BadDbgDataItemPos DW_TAG_x 1c4");
    EXPECT_EQ(error_text(4152), "ErrMess_BadDbgDataItem");
}

// The stored expression text is added only to certain codes: 4124, 4187 and 4213 take it, 4211 and
// 4101 do not. Reading does not use it up, unlike the bad item note, so three requests in a row
// all show it.
TEST_F(ErrorText, ExpressionTextFollowsItsCodes) {
    ASSERT_EQ(start_result, 0);
    state->root->expr_error_text = "foo+";
    state->root->expr_error_set = 1;
    EXPECT_EQ(error_text(4124), "ErrMess_ExprNotFound: foo+");
    EXPECT_EQ(error_text(4187), "ErrMess_BadNumber: foo+");
    EXPECT_EQ(error_text(4213), "ErrMess_PP_RecSleep: foo+");
    EXPECT_EQ(error_text(4211), "ErrMess_PP_EOFinString");
    EXPECT_EQ(error_text(4101), "ErrMess_OutOfStore");
}

TEST_F(ErrorText, QEVTextWrittenIntoFreeSpace) {
    ASSERT_EQ(start_result, 0);
    char text[16] = "ab";
    // Two of the 16 bytes are already in use and one is kept for the terminator, so 13 characters
    // of the message fit and the length ends at 15.
    TextBuffer b{text, sizeof text, 2, nullptr, 0};
    Dbg_ErrorText(state, 142, &b);
    EXPECT_STREQ(text, "abQEVErrMess_No");
    EXPECT_EQ(b.length, 15u);
    // A full buffer takes nothing and fails nothing.
    Dbg_ErrorText(state, 142, &b);
    Dbg_ErrorText(state, 4099, &b);
    EXPECT_EQ(b.length, 15u);
    char small[4];
    // The result counts the characters written without the terminator: 3 in a buffer of 4.
    EXPECT_EQ(Dbg_QEVErrorText(state, small, sizeof small, 142), 3);
    EXPECT_STREQ(small, "QEV");
}

// A cut append keeps what fits and still reports the full buffer: with 3 bytes, "abc" leaves "ab"
// and its terminator. A later character is refused and leaves the text as it was.
TEST(TextBufferAppends, CutsAndReports) {
    char text[3];
    TextBuffer b{text, sizeof text, 0, nullptr, 0};
    EXPECT_EQ(Dbg_TextAppend(&b, "abc"), ErrMess_BufferFull);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(b.length, 2u);
    EXPECT_EQ(Dbg_TextPutChar(&b, 'z'), ErrMess_BufferFull);
    EXPECT_STREQ(text, "ab");

    char t2[8];
    TextBuffer n{t2, sizeof t2, 0, nullptr, 0};
    // A null text is appended as the word <NULL>. Its 6 characters, the '!' and the terminator
    // fill all 8 bytes, so the '?' fails.
    EXPECT_EQ(Dbg_TextAppend(&n, nullptr), 0);
    EXPECT_STREQ(t2, "<NULL>");
    EXPECT_EQ(Dbg_TextPutChar(&n, '!'), 0);
    EXPECT_STREQ(t2, "<NULL>!");
    EXPECT_EQ(Dbg_TextPutChar(&n, '?'), ErrMess_BufferFull);
}

TEST(TextBufferAppends, OverflowFunctionMayGrowTheBuffer) {
    TextBuffer b{new char[2], 2, 0, nullptr, 1};
    b.text[0] = '\0';
    // The function must leave text and capacity in step. It is called once per append: 'y' takes
    // the capacity from 2 to 4, and the long text takes it from 4 to 8, where 5 of its characters
    // still fit.
    b.overflow = [](TextBuffer *t) {
        char *bigger = new char[t->capacity * 2];
        // One byte more than the length is copied so that the terminator moves along.
        std::memcpy(bigger, t->text, t->length + 1);
        delete[] t->text;
        t->text = bigger;
        t->capacity *= 2;
    };
    EXPECT_EQ(Dbg_TextAppend(&b, "x"), 0);
    EXPECT_EQ(Dbg_TextPutChar(&b, 'y'), 0);
    EXPECT_EQ(Dbg_TextAppend(&b, "long enough"), ErrMess_BufferFull);  // one doubling is not enough: cut
    EXPECT_STREQ(b.text, "xylong ");
    EXPECT_EQ(b.capacity, 8u);
    // The overflow function has replaced the first allocation, so the buffer's current pointer is
    // the one to free.
    delete[] b.text;
}

// Every tag the toolbox names has exactly one text, and the texts place
// their arguments as the code passes them.
TEST(Catalogue, EveryTagHasExactlyOneText) {
    auto texts = read_zeldbg_err();
    DbgTagList tags = Dbg_AllMessageTags();
    std::set<std::string> named(tags.tags, tags.tags + tags.count);
    for (const std::string &tag : named) EXPECT_EQ(texts.count(tag), 1u) << tag;
    // The loop above covers only the tags the toolbox names; this one also catches a repeated tag
    // that is not among them.
    for (const auto &[tag, text] : texts) EXPECT_EQ(texts.count(tag), 1u) << "repeated " << tag;
    EXPECT_EQ(test_text("x", texts.find("ErrMess_BadDbgDataItemPos")->second), "x %1$s %2$lx");
    EXPECT_EQ(test_text("x", texts.find("Errmess_Unknown")->second), "x %1$ld");
    EXPECT_EQ(test_text("x", texts.find("QEVErrMess_Unknown")->second), "x %1$ld");
    for (int code = DbgError_First; code <= DbgError_Last; ++code) {
        // Codes in the range may lack a tag and then give null; only a tag that exists has to be
        // in the list.
        const char *tag = Dbg_ErrorTag(code);
        if (tag) {
            EXPECT_TRUE(named.count(tag)) << code;
        }
    }
}

}  // namespace
}  // namespace zeltest
