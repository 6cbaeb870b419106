/*
 * Checks how reports, console text and the paged listing leave the assembler. Each test puts
 * values into the shared globals (asm_state, asm_diag, asm_pager, asm_dispatch), calls a reporting
 * function, then compares the records gathered in messages or the text written to a temporary
 * file. Reports take their position from asm_state, and when macro or GET records are on the
 * structure stack, that stack decides which line is named first. Errors and warnings also add to
 * counters that live across calls, so clearing messages between steps does not restart the
 * counting. Runs that must end are observed as an AsmAbort exception carrying an exit code.
 */
#include <csignal>
#include <unistd.h>

#include "runtime/msgcat.h"
#include <cstdlib>
#include <cstring>

#include "asm_fixture.h"
#include "listing_pager.h"

class DiagTest : public AsmTest {
  protected:
    void SetUp() override {
        AsmTest::SetUp();
        std::strcpy(asm_state.file_name, "main.s");
        asm_state.line_number = 12;
    }
    // Flushes and rewinds, then reads up to end of file. Having met end of file, the stream may be
    // written again without a seek, which the pager test relies on when it goes on listing after a
    // read.
    std::string read_file(FILE *f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        // An int, so that EOF stays distinct from a byte of value 0xFF.
        int c;
        while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
        return s;
    }
};

TEST_F(DiagTest, LevelsMapToSeveritiesWithFileAndLine) {
    struct Case {
        AsmDiagLevel level;
        int severity;
        bool has_file;
    } cases[] = {{DIAG_INFO, 1, false}, {DIAG_INFO_POS, 1, true}, {DIAG_WARNING, 2, true}, {DIAG_ERROR, 4, true}};
    // Only messages is cleared per round; the counters run on. After the four levels they stand at
    // one warning and one error, so neither information level is counted.
    for (auto c : cases) {
        messages.clear();
        report_error(c.level, "some_tag_here");
        ASSERT_FALSE(messages.empty()) << c.level;
        EXPECT_EQ(messages[0].severity, c.severity) << c.level;
        EXPECT_EQ(messages[0].tool, "zelasm");
        EXPECT_EQ(messages[0].file, c.has_file ? "main.s" : "") << c.level;
        EXPECT_EQ(messages[0].line, c.has_file ? 12 : -1) << c.level;
        // 0xFFFF is the column of a report that was given none.
        EXPECT_EQ(messages[0].column, 0xFFFFu);
    }
    EXPECT_EQ(asm_diag.warning_count, 1);
    EXPECT_EQ(asm_diag.error_count, 1);
    EXPECT_EQ(asm_state.line_error, 1);
}

TEST_F(DiagTest, ColumnOnlyWhenGivenAndLineKnown) {
    report_error_at(DIAG_ERROR, 7, "errors_BadSym");
    EXPECT_EQ(messages[0].column, 7u);
    messages.clear();
    // With the line unknown, the column 7 passed below is dropped as well.
    asm_state.line_number = -1;
    report_error_at(DIAG_ERROR, 7, "errors_BadSym");
    EXPECT_EQ(messages[0].column, 0xFFFFu);
}

TEST_F(DiagTest, QuillToolName) {
    asm_state.qasm_name = 1;
    report_error(DIAG_WARNING, "w");
    EXPECT_EQ(messages[0].tool, "qasm");
}

TEST_F(DiagTest, FiftyErrorsKeepGoingTheFiftyFirstEndsTheRun) {
    // The limit is passed, not reached: error 50 still returns, and error 51 is counted, followed
    // by the totals, and then thrown as code 8.
    for (int i = 0; i < 50; ++i) report_error(DIAG_ERROR, "e");
    EXPECT_EQ(asm_diag.error_count, 50);
    int code = 0;
    try {
        report_error(DIAG_ERROR, "e");
    } catch (const AsmAbort &a) {
        code = a.code;
    }
    EXPECT_EQ(code, 8);
    EXPECT_EQ(messages.back().text, "Totals: 51 errors 0 warnings");
    EXPECT_EQ(messages.back().severity, 1);
}

TEST_F(DiagTest, FatalEndsTheRunAfterTheListingLineAndTotals) {
    // Static storage lets the lambda use the counter without a capture. The value would survive a
    // repeated run of the test, hence the separate reset.
    static int listed;
    listed = 0;
    asm_dispatch.listing_line = [] { ++listed; };
    EXPECT_THROW(report_error(DIAG_FATAL, "f"), AsmAbort);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(messages.front().severity, 5);
    // A fatal report counts as an error in the totals, and a count of one takes the singular.
    EXPECT_EQ(messages.back().text, "Totals: 1 error 0 warnings");
}

TEST_F(DiagTest, SuppressedWarningsAreCountedNotShown) {
    asm_diag.nowarn = 1;
    report_error(DIAG_WARNING, "w");
    report_error(DIAG_WARNING, "w");
    EXPECT_TRUE(messages.empty());
    errors_telleandw();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Totals: 0 errors 2 warnings (suppressed)");
}

TEST_F(DiagTest, NoTotalsWithoutErrorsOrWarnings) {
    errors_telleandw();
    EXPECT_TRUE(messages.empty());
}

TEST_F(DiagTest, MacroInsideGetReportsOutermostCallWithContext) {
    // GET of inc.s from line 3 of main.s; in inc.s, line 40 calls OUTER,
    // whose body line 2 calls INNER; the error is on INNER's body line 5.
    condasm_record get;
    get.type = COND_GET;
    get.get.line = 3;
    get.get.file_name_length = 6;
    get.get.file_name = "main.s";
    condasm_push(get);
    condasm_record outer;
    outer.type = COND_MACRO;
    outer.macro.call_line = 40;
    outer.macro.name_length = 5;
    outer.macro.name = "OUTER";
    condasm_push(outer);
    // The copy keeps the type and name_length of 5, which fits INNER as well as OUTER.
    condasm_record inner = outer;
    inner.macro.call_line = 2;
    inner.macro.name = "INNER";
    condasm_push(inner);
    std::strcpy(asm_state.file_name, "inc.s");
    asm_state.line_number = 5;
    asm_state.location = 0x24;
    asm_state.input_line_available = 1;
    asm_state.current_line = " MOV r0,#1\r";
    report_error(DIAG_ERROR, "errors_BadReg");
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].line, 40);
    EXPECT_EQ(messages[0].file, "inc.s");
    EXPECT_EQ(messages[1].text, "macroline 5 INNER");
    EXPECT_EQ(messages[2].text, "macroline 2 OUTER");
    EXPECT_EQ(messages[3].text, "getlines main.s 3");
    // The location 0x24 appears as eight hex digits, and the carriage return that ends the source
    // line is left out.
    EXPECT_EQ(messages[4].text, "input 5 00000024  MOV r0,#1");
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(messages[i].severity, 0);
        EXPECT_EQ(messages[i].line, -1);
        EXPECT_EQ(messages[i].file, "");
    }
}

TEST_F(DiagTest, ErrorsFileTakesDiagnosticsButInformationGoesToTheHost) {
    FILE *f = std::tmpfile();
    asm_diag.errors = f;
    report_error(DIAG_INFO, "info_tag");
    report_error_at(DIAG_ERROR, 3, "err_tag");
    report_error(DIAG_WARNING, "warn_tag");
    errors_telleandw();
    // Only the information report reaches the host. The totals go to the errors file although they
    // too are labelled as information.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "info_tag");
    EXPECT_EQ(read_file(f),
              "main.s:12:3: errors_errorreport_error: err_tag\n"
              "main.s:12: errors_warning_warning: warn_tag\n"
              "errors_errorreport_info: Totals: 1 error 1 warning\n");
    std::fclose(f);
}

TEST_F(DiagTest, ConsoleLinesGoToTheHostALineAtATime) {
    // The text after the newline is held back: "cd" arrives only once output_newline completes its
    // line.
    for (const char *p = "ab\ncd"; *p; ++p) output_char(*p);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "ab\n");
    EXPECT_EQ(messages[0].severity, 1);
    output_newline();
    EXPECT_EQ(messages[1].text, "cd\n");
    // A line longer than the buffer arrives in pieces, none lost.
    std::string long_line(600, 'x');
    messages.clear();
    for (char c : long_line) output_char(c);
    output_newline();
    std::string joined;
    // The pieces are compared joined, so the test does not fix the buffer size or the number of
    // pieces.
    for (auto &m : messages) joined += m.text;
    EXPECT_EQ(joined, long_line + "\n");
}

TEST_F(DiagTest, PlainTextHasNoToolName) {
    report_text("[zelasm -o x.o x.s]");
    EXPECT_EQ(messages[0].tool, "");
    EXPECT_EQ(messages[0].severity, 1);
}

TEST_F(DiagTest, PagerStartsPageOneAndBreaksLongLines) {
    FILE *f = std::tmpfile();
    asm_diag.listing = f;
    asm_pager.page_width = 10;
    asm_pager.page_length = 9;
    listing_start();
    // Title and subtitle are set after listing_start and still appear under "Page 1", so the
    // heading is not written before the first listing_printf.
    listing_set_title(3, "TTL");
    listing_set_subtitle(2, "ST");
    // At a width of 10 the twelve characters split into "0123456789" and "AB". That brings
    // page_line to 9, the page length, so the next output opens page 2.
    listing_printf("%s\n", "0123456789AB");
    EXPECT_EQ(read_file(f), "\fPage 1\nTTL\nST\n\n0123456789\nAB\n");
    EXPECT_EQ(asm_pager.page_line, 9);
    listing_printf("x");  // page full: next page
    EXPECT_EQ(asm_pager.page_number, 2);
    std::fclose(f);
}

// A type that a signal handler may write while the main flow reads it.
volatile std::sig_atomic_t signals_seen;

TEST_F(DiagTest, TitleIsCutAt255) {
    std::string t(300, 't');
    listing_set_title(t.size(), t.c_str());
    EXPECT_EQ(std::strlen(asm_pager.title), 255u);
}

void count_signal(int) { signals_seen = signals_seen + 1; }

TEST_F(DiagTest, TerminationSignalAbortsAtTheNextCheckAndTheOldHandlerComesBack) {
    signals_seen = 0;
    // A known handler goes in first, so that its return after asm_remove_sigterm can be seen by
    // counting. The handler found here is put back at the end.
    auto *before = std::signal(SIGTERM, count_signal);
    asm_install_sigterm();
    std::raise(SIGTERM);
    std::raise(SIGTERM);  // a second signal during the run must not end the process
    int code = 0;
    try {
        asm_check_termination();
    } catch (const AsmAbort &a) {
        code = a.code;
    }
    EXPECT_EQ(code, -1);
    // The first check used up the request, and both signals had merged into that one.
    EXPECT_NO_THROW(asm_check_termination());
    EXPECT_EQ(signals_seen, 0);
    asm_remove_sigterm();
    std::raise(SIGTERM);
    EXPECT_EQ(signals_seen, 1);
    EXPECT_NO_THROW(asm_check_termination());
    std::signal(SIGTERM, before);
}

TEST_F(DiagTest, StructureStackLimits) {
    condasm_record r;
    r.type = COND_IF;
    for (int i = 0; i < CONDASM_DEPTH; ++i) ASSERT_TRUE(condasm_push(r));
    EXPECT_FALSE(condasm_push(r));
    EXPECT_EQ(asm_state.stop_state, STOP_STACK_OVERFLOW);
    // The reset empties the full stack, so the very next pop underflows.
    condasm_reset();
    EXPECT_FALSE(condasm_pop(&r));
    EXPECT_EQ(asm_state.stop_state, STOP_STACK_UNDERFLOW);
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{"condasm_stack_overflow", "condasm_stack_underflow"}));
}

TEST_F(DiagTest, TextsComeFromTheCatalogueWithPositionalArguments) {
    char path[] = "/tmp/zelasm_catXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Arguments are picked by number: %2$.*1$s prints argument 2 cut to the length in argument 1,
    // so (3, "acc") gives "acc".
    const char text[] =
        "errors_RegSymExists:Register name %2$.*1$s already defined\n"
        "zel_errors_showinputline:%1$5d %2$08X %4$.*3$s\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    zel::msg_catalogue cat = zel::msg_load_file(path);
    ASSERT_NE(cat, nullptr);
    // Without a formatter the texts are looked up in the catalogue loaded above instead of coming
    // out as tags.
    diag_set_formatter(nullptr);
    asm_state.input_line_available = 1;
    asm_state.current_line = "acc RN 3\r";
    report_error(DIAG_ERROR, "errors_RegSymExists", 3, "acc");
    zel::msg_free(nullptr);
    std::remove(path);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Register name acc already defined");
    EXPECT_EQ(messages[1].text, "   12 00000000 acc RN 3");
}
