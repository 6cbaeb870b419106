/*
 * Checks the assembler listing, the cross-reference and the symbol dump by looking at the printed
 * text. Output is captured as messages of severity 1, from which the fixture drops line ends and
 * the first page heading. A test sets a source line, starts it, adds code bytes or words, and then
 * calls listing_line to print it. The same fixture, switched to pass 1 with cross-referencing on,
 * records where symbols are defined and used and prints the tables. Message keys appear in the
 * expected output where a user would see real text.
 */
#include <cstring>

#include "asm_fixture.h"
#include "listing.h"
#include "listing_pager.h"
#include "symdump.h"

using V = std::vector<std::string>;

namespace {
// A line with each text at its column.
std::string at(std::initializer_list<std::pair<size_t, const char *>> fields) {
    std::string line;
    for (auto &f : fields) {
        if (line.size() < f.first) line.resize(f.first, ' ');
        line += f.second;
    }
    return line;
}
}  // namespace

// Starts in pass 2 with listing on and a page of 79 columns and 60 lines. Tests change the width
// afterwards, since it decides which columns are used and where lines break.
class ListingTest : public AsmTest {
  protected:
    std::string line_text;

    void SetUp() override {
        AsmTest::SetUp();
        asm_state.pass = 2;
        asm_state.listing_flags = asm_state.listing_flags_next = LISTING_FLAGS_PASS2;
        asm_pager.page_width = 79;
        asm_pager.page_length = 60;
        // Begin the listing before resetting the line, with flags and page size already set.
        listing_start();
        listing_reset_line();
    }

    void set_line(const std::string &text, int number = 7, uint32_t location = 0x10) {
        // The text is kept in a member because asm_state stores just a pointer to it. The next
        // call replaces it, so a line must be printed first. The '\r' marks its end, as in the
        // reader's buffer.
        line_text = text + "\r";
        asm_state.current_line = line_text.c_str();
        asm_state.line_number = number;
        asm_state.location = location;
        // Comes last so that the new line starts with no code or state left over from the previous
        // one.
        listing_reset_line();
    }

    // Printed lines after the page header (form feed, header, title,
    // subtitle, empty line), without their line ends.
    V printed() const {
        V out;
        for (auto &m : messages) {
            // Diagnostics share the same list; severity 1 picks out the printed text.
            if (m.severity != 1) continue;
            std::string t = m.text;
            while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
            out.push_back(t);
        }
        return out;
    }
    // Drops the four heading lines of the first page. With nothing behind them the result is
    // empty, as it is when nothing was printed. Lines add up during a test, so later checks use
    // back() or clear the messages first.
    V body() const {
        V all = printed();
        return all.size() > 4 ? V(all.begin() + 4, all.end()) : V{};
    }
};

// Titles are set before anything is printed, because the first character written already brings
// out the heading. The line number takes four places, then come a blank and the location in eight
// hexadecimal digits.
TEST_F(ListingTest, FirstCharacterStartsAPageWithTitles) {
    listing_set_title(5, "Title");
    listing_set_subtitle(3, "Sub");
    set_line(" NOP");
    listing_line_start();
    listing_line();
    V all = printed();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], "\fPage 1");
    EXPECT_EQ(all[1], "Title");
    EXPECT_EQ(all[2], "Sub");
    EXPECT_EQ(all[3], "");
    EXPECT_EQ(all[4], at({{0, "   7 00000010"}, {31, "NOP"}}));
}

// At this width the label goes to column 23, the opcode to 31, the operands to 39 and the comment
// to 51.
TEST_F(ListingTest, FieldsGoToTheirColumnsAtWidth79) {
    set_line("lab MOV r0, r1 ; comment");
    listing_line_start();
    listing_line();
    EXPECT_EQ(body(), V{at({{0, "   7 00000010"}, {23, "lab"}, {31, "MOV"}, {39, "r0, r1"}, {51, "; comment"}})});

    // A labelled line with code keeps its text on the same line.
    set_line("lab MOV r0, r1", 8, 0x14);
    listing_line_start();
    // The code word starts at column 14 and its eight digits end before 22, so the label at 23
    // still fits on the same line.
    listing_word(0xE1A00001);
    listing_line();
    EXPECT_EQ(body().back(), at({{0, "   8 00000014 E1A00001"}, {23, "lab"}, {31, "MOV"}, {39, "r0, r1"}}));

    // A line is listed once; a comment-only line puts its comment at 23.
    listing_line();
    set_line("  ; note");
    listing_line();
    EXPECT_EQ(body().size(), 3u);
    EXPECT_EQ(body()[2], std::string(23, ' ') + "; note");
}

// The blank inside quotes does not end the operand field. Its seven characters run from 39 to 45,
// and five blanks lead to the comment at 51.
TEST_F(ListingTest, OperandsKeepQuotedBlanksAndNarrowPagesCopyTheText) {
    set_line(" DCB \"a b\",0 ;c");
    listing_line();
    EXPECT_EQ(body().back(), std::string(31, ' ') + "DCB     \"a b\",0     ;c");

    asm_pager.page_width = 45;  // no operand column: the rest is copied
    // Two blanks between the operands show that the text behind the opcode is copied unchanged and
    // not split into fields.
    set_line("x ADD r1,  r2");
    listing_line();
    EXPECT_EQ(body().back(), at({{23, "x"}, {31, "ADD r1,  r2"}}));

    asm_pager.page_width = 23;
    set_line("x  ADD r1");
    listing_line();
    // The pager breaks the line at the page width.
    EXPECT_EQ(body()[body().size() - 2], std::string(23, ' '));
    EXPECT_EQ(body().back(), "x  ADD r1");
}

// A byte takes three columns. Three of them from column 14 fill up to 22, so the fourth goes to a
// new line, again at 14. The source text waits for the last of these lines.
TEST_F(ListingTest, BytesBeyondColumn22ContinueOnCodeLines) {
    set_line(" DCB 1,2,3,4,5");
    listing_line_start();
    for (uint32_t b = 1; b <= 5; ++b) listing_byte(b);
    listing_line();
    ASSERT_EQ(body().size(), 2u);
    EXPECT_EQ(body()[0], "   7 00000010 01 02 03 ");
    EXPECT_EQ(body()[1], at({{14, "04 05"}, {31, "DCB"}, {39, "1,2,3,4,5"}}));
}

// Each flush ends one printed line, so pieces written before it share a line. Register 12 appears
// as the hexadecimal digit C.
TEST_F(ListingTest, WordsRegistersBooleansAndStrings) {
    set_line(" X");
    listing_word(0xE1A00001);
    listing_register(12);
    listing_flush();
    listing_listbool(1);
    listing_flush();
    // Unprintable characters are written with a bar. Tab (9) becomes "|I" and 0x7f becomes "|?",
    // both with bit 0x40 flipped. 0xc8 lies above 127 and becomes "|!H", since 0xc8 - 0x80 is
    // 0x48, 'H'. The joining character 0x1f prints as a blank.
    listing_string(6, "a\tb\x7f\xc8\x1f");
    listing_flush();
    EXPECT_EQ(body(), (V{std::string(14, ' ') + "E1A00001        C ", "listing_listbool_true    ",
                         std::string(14, ' ') + "a|Ib|?|!H "}));
}

// Three ways to print nothing: the line is dropped after it was started, the flags are those of
// pass 1, or the listing was stopped. After the stop, turning the flags back on is not enough.
TEST_F(ListingTest, DroppedAndUnlistedLinesPrintNothing) {
    set_line(" NOP");
    listing_line_start();
    listing_drop_line();
    listing_line();
    asm_state.listing_flags = LISTING_FLAGS_PASS1;
    set_line(" NOP");
    listing_line_start();
    listing_line();
    listing_stop();
    asm_state.listing_flags = LISTING_FLAGS_PASS2;
    listing_line();
    EXPECT_TRUE(printed().empty());
}

TEST_F(ListingTest, LongLinesAreNotCut) {
    // A full-length line on a narrow page and a comment longer than the
    // page: every character reaches the output, the pager breaks the lines.
    asm_pager.page_width = 23;
    std::string text(254, 'q');
    set_line(text);
    listing_line();
    std::string all;
    // Joining the pieces shows that no character is lost, wherever the pager breaks.
    for (auto &l : body()) all += l;
    EXPECT_EQ(all, std::string(23, ' ') + text);

    messages.clear();
    // Starts a new page after the messages were cleared, so that body() again finds four heading
    // lines to drop.
    listing_start();
    asm_pager.page_width = 254;
    std::string comment = "; " + std::string(240, 'c');
    set_line(" NOP " + comment);
    listing_line();
    ASSERT_EQ(body().size(), 2u);
    EXPECT_EQ(body()[0].size(), 254u);
    EXPECT_EQ(body()[0].find(';'), 51u);
    // The comment has 242 characters and starts at column 51. 254 - 51 = 203 of them fit, and the
    // other 39 continue on the next line, indented to the same column.
    EXPECT_EQ(body()[1], std::string(51, ' ') + std::string(242 - (254 - 51), 'c'));
}

// A name that ends like a source or object file is refused, so that a mistyped option cannot
// overwrite such a file. The third name fails because its directory does not exist.
TEST_F(ListingTest, ListFileRefusesSourcesAndObjects) {
    EXPECT_EQ(cli_listfile("prog.s"), 0);
    EXPECT_EQ(cli_listfile("dir.s/prog.o"), 0);
    EXPECT_EQ(cli_listfile("/nonexistent-dir/x.lst"), 0);
    EXPECT_EQ(diagnostics(),
              (V{"cli_listfile_is_src_or_obj", "cli_listfile_is_src_or_obj", "cli_getinterface_list_open_fail"}));
    std::string path = testing::TempDir() + "listing_test.lst";
    ASSERT_EQ(cli_listfile(path.c_str()), 1);
    set_line(" NOP");
    listing_line();
    // Close before reading, since buffered output may not have reached the file yet.
    listing_close_file();
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[256] = "";
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    EXPECT_NE(std::string(buffer, n).find("NOP"), std::string::npos);
    EXPECT_EQ(asm_diag.listing, nullptr);
}

// ---------------------------------------------------------------------------
// Cross-reference and symbol dump

class XrefTest : public ListingTest {
  protected:
    void SetUp() override {
        ListingTest::SetUp();
        asm_state.pass = 1;
        asm_state.xref = 1;
        std::snprintf(asm_state.file_name, sizeof asm_state.file_name, "src/prog.s extra");
    }

    asm_symbol *label(const char *name, uint32_t value, uint32_t area, uint32_t vkind = SYM_VKIND_RELATIVE) {
        asm_symbol *s = sym_find_or_add_label(std::strlen(name), name, 0);
        s->value = value;
        s->area_number = area;
        s->flags |= SYM_DEFINED | SYM_SETTLED | (vkind << SYM_VKIND_SHIFT);
        asm_state.line_number = static_cast<int>(value);
        occur_note_definition(s);
        return s;
    }
};

TEST_F(XrefTest, OccurrencesNameTheMacroAndTheFile) {
    asm_symbol *s = label("twice", 3, 1);
    condasm_record r;
    r.type = COND_MACRO;
    r.macro.call_line = 12;
    r.macro.name_length = 4;
    r.macro.name = "mac1";
    ASSERT_EQ(condasm_push(r), 1);
    asm_state.line_number = 40;
    occur_note_definition(s);
    // Takes the macro off the stack again, so that nothing later is placed inside it.
    condasm_reset();
    messages.clear();
    listing_start();
    occur_printres(s);
    EXPECT_EQ(
        body(),
        (V{"occur_printres_symboltwice", "   occur_printres_definitions",
           "occur_printocc_line1occur_printocc_filesrc/prog.s", "occur_printocc_line1occur_printocc_macromac1",
           "occur_printocc_line1occur_printocc_filesrc/prog.s", "   occur_printres_usages", "occur_printocc_none",
           "occur_printres_warningtwiceoccur_printres_muldef", "occur_printres_commenttwiceoccur_printres_unused"}));
    // The chain: the macro with the line in its body, then the file with the
    // call's line.
    const asm_occur_location *l = s->definitions->next->where;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, OCCUR_MACRO);
    EXPECT_EQ(l->line, 40);
    ASSERT_NE(l->next, nullptr);
    EXPECT_EQ(l->next->kind, OCCUR_FILE);
    EXPECT_EQ(l->next->line, 12);
    EXPECT_EQ(std::string(l->next->name, l->next->name_length), "src/prog.s");
}

// There is one table each for area 1, area 2, absolute, register-relative and external symbols,
// and names are sorted within a table. The variable and the register belong to none of them. The
// first count is plural for alpha and zeta, the next four are singular, and the last gives the
// number of tables.
TEST_F(XrefTest, SymbolDumpSortsAndGroupsTheTables) {
    label("zeta", 8, 1);
    label("alpha", 4, 1);
    label("beta", 0, 2);
    label("konst", 0x100, 0, SYM_VKIND_ABSOLUTE);
    label("field", 4, 0, SYM_VKIND_REGREL);
    asm_symbol *ext = sym_add_import(3, "ext");
    occur_note_use(ext);
    occur_note_use(ext);
    sym_declare_global_arithmetic(3, "var");
    sym_define_register("r0", SYM_RCLASS_INT, 0);
    messages.clear();
    symdump_print();
    V names;
    V counts;
    // "name 0000ABCD": a lower-case name and eight hexadecimal digits.
    auto name_line = [](const std::string &l) {
        size_t blank = l.find(' ');
        // The length test makes sure that exactly eight characters follow the blank.
        if (blank == 0 || blank == std::string::npos || l.size() != blank + 9) return false;
        for (size_t i = 0; i < blank; ++i)
            if (l[i] < 'a' || l[i] > 'z') return false;
        for (size_t i = blank + 1; i < l.size(); ++i)
            if (!((l[i] >= '0' && l[i] <= '9') || (l[i] >= 'A' && l[i] <= 'F'))) return false;
        return true;
    };
    for (auto &l : printed()) {
        if (name_line(l)) names.push_back(l);
        if (l.find("symdump_xref_table_symbol") == 0 || l.find("symdump_xref_table_symtab") == 0) counts.push_back(l);
    }
    EXPECT_EQ(names, (V{"alpha 00000004", "zeta 00000008", "beta 00000000", "konst 00000100", "field 00000004",
                        "ext 00000000"}));
    EXPECT_EQ(counts, (V{"symdump_xref_table_symbols", "symdump_xref_table_symbol", "symdump_xref_table_symbol",
                         "symdump_xref_table_symbol", "symdump_xref_table_symbol", "symdump_xref_table_symtabs"}));
    // Each table starts a fresh page with its subtitle.
    int pages = 0;
    for (auto &l : printed())
        if (l == "\fPage 1") ++pages;
    // Five tables, and page numbers begin again at 1 for each.
    EXPECT_EQ(pages, 5);
    EXPECT_EQ(std::string(asm_pager.title), "symdump_xref_table_alpha");
    EXPECT_EQ(asm_pager.paging, 0);
}

TEST_F(XrefTest, EmptyTableAndLongNames) {
    messages.clear();
    symdump_print();
    EXPECT_EQ(body(), V{"symdump_xref_table_no_syms"});

    // A name of 250 characters and its value come out whole.
    std::string name(250, 'n');
    label(name.c_str(), 0xABCD, 1);
    messages.clear();
    asm_pager.page_width = 254;
    symdump_print();
    std::string all;
    for (auto &l : printed()) all += l;  // the pager broke the long line
    EXPECT_NE(all.find(name + " 0000ABCD"), std::string::npos);
}

// As a signed byte 0xe9 is negative and comes before the letters. '_' lies between the capitals
// and the small letters, and "a" precedes "ab" and "abc" because a prefix comes first.
TEST_F(XrefTest, SortComparesSignedBytesWithPrefixesFirst) {
    std::vector<std::string> names = {"b", "ab", "a", "_", "A", "\xe9x", "abc", "B"};
    // Created at full size, because the pointers collected below would dangle if the vector grew.
    std::vector<asm_symbol> records(names.size());
    std::vector<asm_symbol *> v;
    for (size_t i = 0; i < names.size(); ++i) {
        records[i] = asm_symbol{};
        records[i].name = names[i].c_str();
        records[i].name_length = static_cast<uint32_t>(names[i].size());
        v.push_back(&records[i]);
    }
    symdump_sort(&v);
    V sorted;
    for (auto *s : v) sorted.emplace_back(s->name, s->name_length);
    EXPECT_EQ(sorted, (V{"\xe9x", "A", "B", "_", "a", "ab", "abc", "b"}));
}

// Some directives need their own bit besides LISTING_ON: SETA and LCLS the one for variables, OPT
// its own, which the pass 2 flags do not include. DCB is listed with LISTING_ON alone.
TEST_F(ListingTest, DirectiveLinesFollowTheirListingBits) {
    struct Case {
        int code;
        uint32_t flags;
        bool listed;
    } cases[] = {
        {DIR_IF, LISTING_FLAGS_PASS2, true},
        {DIR_WEND, LISTING_ON, false},
        {DIR_SETA, LISTING_ON | LISTING_VARIABLES, true},
        {DIR_LCLS, LISTING_ON | LISTING_CONDITIONALS, false},
        {DIR_OPT, LISTING_FLAGS_PASS2, false},
        {DIR_OPT, LISTING_ON | LISTING_OPT, true},
        {DIR_DCB, LISTING_ON, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        messages.clear();
        listing_start();
        asm_state.listing_flags = c.flags;
        set_line(" X");
        listing_line_start();
        // Must come between starting and printing the line, as it decides whether the started line
        // is dropped.
        listing_directive(c.code);
        listing_line();
        EXPECT_EQ(body().size(), c.listed ? 1u : 0u);
    }
}
