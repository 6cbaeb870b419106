// The response reader, the event reader, the event-line check and the
// register answers, over fixed byte chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway.h"
#include "gateway_text_source.h"

namespace {

// A connection fed from chunks in memory. The message queue and the state letter are globals
// shared by the tests, so they are reset here rather than with the members.
struct Fixture : ::testing::Test {
    razevoz_text_source src;
    razevoz_connection conn;
    std::vector<std::string> lines;

    void SetUp() override {
        conn.source = &src;
        conn.connected = true;
        razevoz_clear_messages();
        razevoz_state_letter = 0;
    }
    void TearDown() override { razevoz_clear_messages(); }
    // The callback is a plain function pointer and cannot capture, so the lines vector travels
    // through the context argument.
    int read() {
        return razevoz_read_response(
            &conn, [](const char *l, void *ctx) { static_cast<std::vector<std::string> *>(ctx)->push_back(l); },
            &lines);
    }
    // Empties the queue while copying it, so a second call returns only what was queued since.
    std::vector<std::string> queued() {
        std::vector<std::string> q;
        std::string l;
        while (razevoz_next_message(l)) q.push_back(l);
        return q;
    }
};

using ResponseReader = Fixture;

TEST_F(ResponseReader, LinesPromptsAndState) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        char letter;
        std::vector<std::string> events;
    };
    // Text goes to lines, the character before the closing > or $ to letter, and lines starting
    // with ! to events. A > inside or at the end of longer text is no prompt: "ab>" and "1>2" come
    // back as lines. A # cuts the rest of its line, and a NUL is dropped. That case gives its
    // length, 5, because a string built from the literal alone would end at the NUL.
    const std::vector<Case> cases = {
        {{std::string("ok\r\nM>")}, {"ok"}, 'M', {}},
        {{"x# blank text\nR>"}, {"x"}, 'R', {}},
        {{"ab>\nU>"}, {"ab>"}, 'U', {}},
        {{"?>"}, {}, '?', {}},
        {{"->"}, {}, '-', {}},
        {{"1>2\n$\n", "p$"}, {"1>2", "$"}, 'p', {}},
        {{std::string("o\0k\rM", 5), ">"}, {"ok"}, 'M', {}},
        {{"!ERROR 608 not stopped\n", "U>"}, {}, 'U', {"!ERROR 608 not stopped"}},
        {{"line one\n\n\rline two\r", "M", ">"}, {"line one", "line two"}, 'M', {}},
    };
    for (const Case &c : cases) {
        // Clears the queue and the state letter again, since the cases share one fixture and a
        // letter left by the case before could hide a prompt that was not seen.
        SetUp();
        lines.clear();
        for (const auto &ch : c.chunks) src.command.push_back(ch);
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(lines, c.lines) << c.chunks[0];
        EXPECT_EQ(razevoz_state_letter, c.letter) << c.chunks[0];
        EXPECT_EQ(queued(), c.events) << c.chunks[0];
    }
}

// The rest of the chunk is walked with the prompt's read; what it leaves
// unfinished (the blank of "M> ") ends with it.
TEST_F(ResponseReader, TheRestOfThePromptsChunkEndsWithTheRead) {
    src.command.push_back("a\nM>b\nR> ");
    src.command.push_back("!ERROR 630 bad\nM> ");
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(razevoz_state_letter, 'R');
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(razevoz_state_letter, 'M');
    // Still the two lines of the first read: the event went to the queue and not to the callback.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(queued(), (std::vector<std::string>{"!ERROR 630 bad"}));
    EXPECT_TRUE(src.command.empty());
}

TEST_F(ResponseReader, AFirstTextStartsTheResponse) {
    src.command.push_back("RROR 700 bad\nM> ");
    // The two characters already taken, "!E", are joined with "RROR 700 bad" from the source,
    // which makes the line an event. No callback is given as no plain line is expected.
    EXPECT_EQ(razevoz_read_response_from(&conn, nullptr, nullptr, "!E", 2), 0);
    EXPECT_EQ(queued(), (std::vector<std::string>{"!ERROR 700 bad"}));
}

TEST_F(ResponseReader, OverlongLinesAreCut) {
    // One line of 1023 characters comes back, so the other 1977 are dropped and do not turn up as
    // further lines.
    src.command.push_back(std::string(3000, 'z') + "\nM>");
    EXPECT_EQ(read(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1023u);
}

TEST_F(ResponseReader, EndOfDataIsACommunicationFailure) {
    // The source runs dry before any prompt, which ends the read with an error and marks the
    // connection as down.
    src.command.push_back("half a line");
    EXPECT_EQ(read(), RZ_COMMS);
    EXPECT_FALSE(conn.connected);
}

TEST_F(ResponseReader, EventsOnTheOtherStreamAreQueuedFirst) {
    // The event is split inside its address. Queued chunk by chunk it would name address 8 instead
    // of 8000, so the reader must hold the first part until the line end arrives.
    src.async.push_back("!ASYNC_STAT 615 Break at: 8");
    src.async.push_back("000\r\n");
    src.command.push_back("M>");
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(queued(), (std::vector<std::string>{"!ASYNC_STAT 615 Break at: 8000"}));
}

TEST_F(ResponseReader, EventChunksEndingAtALineEndKeepNothing) {
    // Text before the ! is skipped, and a lone \r ends a line as \n does, so nothing is left over
    // for the next chunk.
    src.async.push_back("junk !A 1\n!B 2\r");
    EXPECT_EQ(razevoz_read_async(&conn), 0);
    EXPECT_TRUE(conn.async_kept.empty());
    EXPECT_EQ(queued(), (std::vector<std::string>{"!A 1", "!B 2"}));
}

TEST_F(ResponseReader, AnEventLineFillingTheBufferIsQueuedCut) {
    // The ! and 1022 letters make 1023 characters with no line end. The line is queued at that
    // length rather than kept waiting for its end.
    src.async.push_back("!" + std::string(1022, 'e'));
    EXPECT_EQ(razevoz_read_async(&conn), 0);
    auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].size(), 1023u);
}

TEST_F(ResponseReader, TheQueueIsBounded) {
    std::string many;
    // 1100 events against room for 1024: the read reports the overflow, and the queue stays at its
    // limit.
    for (int i = 0; i < 1100; i++) many += "!E 1\n";
    src.command.push_back(many + "M>");
    EXPECT_EQ(read(), RZ_NO_MEMORY);
    EXPECT_EQ(razevoz_queued_messages(), 1024u);
}

using MessageCheck = Fixture;

TEST_F(MessageCheck, TableCodesAndUnexpectedErrors) {
    std::string word;
    EXPECT_EQ(razevoz_parse_message("!ERROR 608 Target running", word), 608);
    EXPECT_EQ(word, "ERROR");

    razevoz_queue_message("!ERROR 608 x", 12);
    razevoz_queue_message("!ERROR 700 y", 12);
    // One check takes both messages off the queue and gives a single result.
    EXPECT_EQ(razevoz_check_messages(razevoz_memory_read_table, nullptr), 17);
    EXPECT_EQ(razevoz_queued_messages(), 0u);

    // A number the table does not hold gives RZ_UNEXPECTED and is written into the text of error
    // 315.
    razevoz_queue_message("!ERROR 4711", 11);
    EXPECT_EQ(razevoz_check_messages(razevoz_memory_read_table, nullptr), RZ_UNEXPECTED);
    EXPECT_EQ(std::string(razevoz_error_text(315)), "Razevoz returned unexpected error 4711\n");

    // Words after a second ! are quoted in the error text; without them, as above, the text ends
    // at the number.
    const std::string with_text = "!ERROR 4712 ! Probe is confused";
    razevoz_queue_message(with_text.data(), with_text.size());
    EXPECT_EQ(razevoz_check_messages(razevoz_run_table, nullptr), RZ_UNEXPECTED);
    EXPECT_EQ(std::string(razevoz_error_text(315)), "Razevoz returned unexpected error 4712 - \"Probe is confused\"\n");

    razevoz_queue_message("!ASYNC_STAT 601 fine", 20);
    EXPECT_EQ(razevoz_check_messages(razevoz_run_table, nullptr), 0);
}

TEST(RegisterAnswer, Lines) {
    struct Case {
        const char *line;
        int treg;
        bool ok;
        uint32_t value;
    };
    // With treg 0 the digits must be lower case, one to eight of them, straight after the equals
    // sign: "1FF" and the nine digits of "123456789" are refused. With treg 1 blanks around the
    // equals sign are accepted.
    const Case cases[] = {
        {"reg r0=1a2b", 0, true, 0x1a2b},  {"reg r14_fiq=ffffffff", 0, true, 0xffffffff},
        {"  reg pc=0", 0, true, 0},        {"reg cpsr=1FF", 0, false, 0},
        {"reg r0=123456789", 0, false, 0}, {"reg r0=", 0, false, 0},
        {"reg r0 12", 0, false, 0},        {"regs r0=1", 0, false, 0},
        {"treg e0 = 00ff", 1, true, 0xff}, {"treg a1=", 1, false, 0},
        {"no equals", 1, false, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so that "reg pc=0" passes only if the zero was really
        // written.
        uint32_t v = 0xDEAD;
        EXPECT_EQ(razevoz_parse_register_line(c.line, c.treg, &v), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.line;
        }
    }
}

TEST(ByteOrder, SwapsAndReversals) {
    razevoz_byte_swap = false;
    EXPECT_EQ(razevoz_swap32(0x11223344), 0x11223344u);
    razevoz_byte_swap = true;
    EXPECT_EQ(razevoz_swap32(0x11223344), 0x44332211u);
    EXPECT_EQ(razevoz_swap16(0x1122), 0x2211);
    // The flag is global, so it is put back for the tests that follow.
    razevoz_byte_swap = false;
    // Seven bytes leave a tail in both widths. The first call turns 1 2 3 4 round and leaves 5 6
    // 7; the second works on that result, swapping 4 3, 2 1 and 5 6 and leaving the 7.
    uint8_t b[7] = {1, 2, 3, 4, 5, 6, 7};
    razevoz_reverse32(b, 7);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 7), (std::vector<uint8_t>{4, 3, 2, 1, 5, 6, 7}));
    razevoz_reverse16(b, 7);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 7), (std::vector<uint8_t>{3, 4, 1, 2, 6, 5, 7}));
}

}  // namespace

// The stop analysis over event lines, with points set through a probe
// that answers every command with its prompt.
struct StopAnalysis : Fixture {
    razevoz_session session;

    void SetUp() override {
        Fixture::SetUp();
        // Prompts in stock for the commands that setting and freeing points sends; with none left
        // the reader would report a communication failure.
        for (int i = 0; i < 200; i++) src.command.push_back("M>");
        razevoz_the_session = &session;
        razevoz_the_connection = &conn;
    }
    void TearDown() override {
        // Points are freed while the globals still lead to the session and the connection. Both
        // are members of the fixture, so the pointers are cleared before it goes.
        razevoz_free_points();
        razevoz_the_session = nullptr;
        razevoz_the_connection = nullptr;
        Fixture::TearDown();
    }
    // Queues one event line and returns what the check made of it; the check also empties the
    // queue, so each call stands alone.
    razevoz_stop analyse(const std::string &line) {
        razevoz_stop stop;
        razevoz_queue_message(line.data(), line.size());
        razevoz_check_messages(razevoz_run_table, &stop);
        return stop;
    }
};

TEST_F(StopAnalysis, TheAddressEndingTheLine) {
    // The address is one to eight hex digits of either case between the colon and the end of the
    // line, trailing blanks allowed.
    const struct {
        const char *line;
        bool found;
        uint32_t address;
    } cases[] = {
        {"!ASYNC_STAT 615 Breakpoint at address:8000", true, 0x8000},
        {"!ASYNC_STAT 615 Break at: 1aBc  ", true, 0x1abc},
        {"!ASYNC_STAT 615 Break at: ffffffff", true, 0xffffffff},
        {"!ASYNC_STAT 615 no colon 8000", false, 0},
        {"!ASYNC_STAT 615 at:123456789", false, 0},
        {"!ASYNC_STAT 615 at:", false, 0},
        {"!ASYNC_STAT 615 at:x8000", false, 0},
    };
    for (const auto &c : cases) {
        uint32_t a = 0;
        EXPECT_EQ(razevoz_stop_address(c.line, &a), c.found) << c.line;
        if (c.found) {
            EXPECT_EQ(a, c.address) << c.line;
        }
    }
}

TEST_F(StopAnalysis, PointsVectorsAndTheUnknown) {
    uint32_t h1, h2, h3, w;
    ASSERT_EQ(razevoz_set_break(&session, 0x7000, 0, 0, &h1), 0);
    ASSERT_EQ(razevoz_set_break(&session, 0x7004, 0, 0, &h2), 0);
    ASSERT_EQ(razevoz_set_break(&session, 0x8000, 0, 0, &h3), 0);  // the third goes to software
    razevoz_stop s = analyse("!ASYNC_STAT 615 Breakpoint at address:8000");
    EXPECT_EQ(s.reason, uint32_t(RZ_STOP_SW_BREAK));
    EXPECT_EQ(s.point, h3);
    EXPECT_EQ(s.address, 0x8000u);
    s = analyse("!ASYNC_STAT 615 Breakpoint at address:7004");
    EXPECT_EQ(s.reason, uint32_t(RZ_STOP_HW_BREAK));
    EXPECT_EQ(s.point, h2);
    // A watchpoint stop names no address: the first watchpoint it is.
    ASSERT_EQ(razevoz_set_watch(&session, 0x9000, 0, 0x4, 0, &w), 0);
    s = analyse("!ASYNC_STAT 601 Break due to watchpoint");
    EXPECT_EQ(s.reason, uint32_t(RZ_STOP_WATCH));
    EXPECT_EQ(s.point, w);
    // A caught vector comes before a point at its address.
    session.caught_vectors = 1u << 3;
    // Vectors lie four bytes apart, so address c is vector 3, whose bit is set. Address 10 is
    // vector 4, which is not caught and has no point, so the stop is unknown.
    EXPECT_EQ(analyse("!ASYNC_STAT 615 at:c").reason, uint32_t(RZ_STOP_VECTOR + 3));
    EXPECT_EQ(analyse("!ASYNC_STAT 615 at:10").reason, uint32_t(RZ_STOP_UNKNOWN_BREAK));
    EXPECT_EQ(analyse("!ASYNC_STAT 615 no address").reason, uint32_t(RZ_STOP_UNKNOWN_BREAK));
    // A colon followed by something other than an address is a bad answer, while a line without a
    // colon is only an unknown break.
    EXPECT_EQ(analyse("!ASYNC_STAT 615 at:zz").reason, uint32_t(RZ_BAD_ANSWER));
    // Another number, or 615 under another word than ASYNC_STAT, reports no stop.
    EXPECT_EQ(analyse("!ASYNC_STAT 700 other").reason, 0u);
    EXPECT_EQ(analyse("!CONSOLE 615 at:8000").reason, 0u);
}

TEST(StopCodes, ToQevResults) {
    const std::pair<int, int> cases[] = {{0, 0},    {39, 143}, {40, 143}, {41, 144}, {42, 147},
                                         {44, 163}, {49, 162}, {51, 1},   {53, 3},   {56, 6},
                                         {58, 8},   {48, 304}, {50, 306}, {43, 299}, {25, 281}};
    for (const auto &[reason, qev] : cases) {
        // Neither 0 nor 1, so the check fails if the flag is not written. Results below 256 set
        // it, as 143 does; 304 clears it.
        int is_qev = -1;
        EXPECT_EQ(razevoz_stop_code_to_qev(reason, &is_qev), qev) << reason;
        EXPECT_EQ(is_qev, qev < 256 ? 1 : 0);
    }
}
