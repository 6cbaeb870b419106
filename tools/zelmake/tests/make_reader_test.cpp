/*
 * Feeds makefile text held in memory to make_reader and checks what it leaves in the make_state:
 * names, prerequisites, commands, macros, suffixes and vpath, along with the text of its
 * diagnostics. The rules read here are not carried out. The fixture gives every test a new state;
 * read adds to the state already there, while read_fresh replaces it first, as the error tests do
 * between texts. Each read overwrites err, so messages have to be checked before the next one.
 */
#include "make_reader.h"

#include "make_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelmake {
namespace {

// Reads a makefile text into a fresh state, capturing the diagnostics.
struct reader : ::testing::Test {
    memory_disk disk;
    recording_runner runner;
    std::unique_ptr<make_state> state = std::make_unique<make_state>(disk, runner);
    std::string err;

    // Reads the text into a new state of its own.
    int read_fresh(const std::string &text) {
        state = std::make_unique<make_state>(disk, runner);
        return read_into(*state, text);
    }
    int read(const std::string &text) { return read_into(*state, text); }

    int read_into(make_state &s, const std::string &text) {
        char *buf = nullptr;
        size_t len = 0;
        s.err = open_memstream(&buf, &len);
        s.program = "zelmake";
        int status = 0;
        try {
            // A second read into the same state must keep the suffixes the first one left, so the
            // defaults are set only while there is no suffix node.
            if (!s.suffix_node) s.set_default_suffixes();
            make_reader(s, text).read_makefile();
            make_read_vpath(s);
        } catch (const make_exit &e) {
            // A fatal error leaves the reader as an exception. Catching it here turns it into a
            // status and still lets the stream be closed and its text collected.
            status = e.status;
        }
        // open_memstream makes buf and len valid only on a flush or close, so the close must come
        // before the copy.
        std::fclose(s.err);
        err.assign(buf, len);
        std::free(buf);
        return status;
    }
    // Prerequisite names in list order (the last mentioned first).
    std::string prereqs(const std::string &name) {
        make_target *t = state->lookup(name);
        if (!t) return "<none>";
        std::string s;
        for (auto it = t->prerequisites.rbegin(); it != t->prerequisites.rend(); ++it)
            s += (s.empty() ? "" : " ") + (*it)->name;
        return s;
    }
    std::vector<std::string> commands(const std::string &name) {
        make_target *t = state->lookup(name);
        if (!t || !t->commands) return {"<none>"};
        return t->commands->lines;
    }
};

// The rule reads as "t: first b x", and prereqs lists it backwards. B may be defined after A
// because A is expanded only when the rule line is read. Looking up "cc" finds CC, as macro names
// ignore case too.
TEST_F(reader, first_definition_wins_and_values_expand_when_used) {
    ASSERT_EQ(read("CC = first\nCC = second\nA = $(B) x\nB = b\nt: $(CC) $(A)\n"), 0);
    EXPECT_EQ(*state->macro("cc"), "first");
    EXPECT_EQ(*state->macro("A"), "$(B) x");  // stored as written
    EXPECT_EQ(prereqs("t"), "x b first");
}

// An undefined macro expands to nothing. The blanks on both sides of the empty $(Y) come out as a
// single one.
TEST_F(reader, macros_in_rules_and_commands_expand_as_they_are_read) {
    ASSERT_EQ(read("X = early\nt: ; echo $(X) ${X} $(UNDEFINED)end\nu:\n\techo $(Y) $@ $< $* $?\nY = late\n"), 0);
    EXPECT_EQ(commands("t"), std::vector<std::string>{"echo early early end"});
    // Y is defined after the command was read; automatic macros stay.
    EXPECT_EQ(commands("u"), std::vector<std::string>{"echo $@ $< $* $?"});
}

// L1 to L9 each refer to the next, so with L10 = deep the expansion is exactly ten levels deep and
// passes. Making L10 refer to L11 adds the eleventh, which ends the read with status 1.
TEST_F(reader, macro_nesting_stops_beyond_ten_levels) {
    std::string chain;
    for (int i = 1; i < 10; ++i) chain += "L" + std::to_string(i) + " = $(L" + std::to_string(i + 1) + ")\n";
    ASSERT_EQ(read(chain + "L10 = deep\nt: $(L1)\n"), 0);
    EXPECT_EQ(prereqs("t"), "deep");
    EXPECT_EQ(read_fresh(chain + "L10 = $(L11)\nL11 = deep\nt: $(L1)\n"), 1);
    EXPECT_EQ(err, "zelmake: macro invocations nested too deeply (> 10)\n");
}

TEST_F(reader, self_reference_is_stopped_by_the_nesting_limit) {
    EXPECT_EQ(read("A = $(A) x\nt: $(A)\n"), 1);
    EXPECT_NE(err.find("nested too deeply"), std::string::npos);
    // A reference left open at the end of a value names the macro up to
    // there; it does not run on into the makefile's text.
    EXPECT_EQ(read_fresh("A = x $(A\nt: $(A) )\n"), 1);
    EXPECT_NE(err.find("nested too deeply"), std::string::npos);
    // B expands to "y c", its open reference ending with the value, so the ")" on the rule line
    // remains as a prerequisite of its own.
    EXPECT_EQ(read_fresh("B = y $(C\nC = c\nt: $(B) )\n"), 0);
    EXPECT_EQ(prereqs("t"), ") c y");
}

TEST_F(reader, continuation_lines_comments_and_line_ends) {
    ASSERT_EQ(read("# heading\r\n"
                   "t: a \\\r\n"
                   "   b # trailing comment\r\n"
                   "\techo one \\\n"
                   "\t  two\n"
                   "\techo x\\\n"
                   "   y\n"
                   "\techo \\# kept # dropped\n"
                   "u: c\n\r\tcmd\n"),
              0);
    EXPECT_EQ(prereqs("t"), "b a");
    // Joining drops the line end and the next line's leading blanks and adds nothing: "one two"
    // has its blank from before the backslash, while "x" and "y" become "xy". An escaped # loses
    // its backslash and starts no comment.
    EXPECT_EQ(commands("t"), (std::vector<std::string>{"echo one two", "echo xy", "echo # kept"}));
    EXPECT_EQ(prereqs("u"), "c");
    EXPECT_EQ(commands("u"), std::vector<std::string>{"cmd"});
}

// The colon after a drive letter does not end the target, and backslashes become slashes. A
// command after ";" comes first, and the tabbed lines are added behind it.
TEST_F(reader, drive_colon_and_semicolon_command) {
    ASSERT_EQ(read("c:\\obj\\a.o: a.c\na.o : a.c ; cc -c a.c\n\techo more\n"), 0);
    EXPECT_EQ(prereqs("c:/obj/a.o"), "a.c");
    EXPECT_EQ(commands("a.o"), (std::vector<std::string>{"cc -c a.c", "echo more"}));
    EXPECT_EQ(state->lookup("c:/obj/a.o")->directory, 0);
    EXPECT_EQ(state->directories, std::vector<std::string>{"c:/obj/"});
}

TEST_F(reader, names_ignore_case_and_keep_their_first_spelling) {
    ASSERT_EQ(read("Prog: A.C\nPROG: b.c a.c\n"), 0);
    // Repeated prerequisites are kept: A.C is in the list twice, though it is one name.
    EXPECT_EQ(prereqs("prog"), "A.C b.c A.C");
    EXPECT_EQ(state->lookup("prog")->name, "Prog");
    ASSERT_EQ(state->names.size(), 3u);  // a.c and A.C are one name
    EXPECT_EQ(state->names[0]->name, "Prog");
}

TEST_F(reader, special_targets) {
    ASSERT_EQ(read(".SILENT:\n.ignore:\n.SUFFIXES: .x .y\n.y.x:\n\tconvert $<\n.DEFAULT:\n\tfetch $@\n"), 0);
    EXPECT_TRUE(state->flags & MF_SILENT);
    EXPECT_TRUE(state->flags & MF_IGNORE);
    // New suffixes go in front, so .x and then .y give "y x" before the defaults. An empty
    // .SUFFIXES line, read below into the same state, clears the list.
    EXPECT_EQ(state->suffixes, "y x o c s f p l h");
    ASSERT_NE(state->default_rule, nullptr);
    EXPECT_EQ(state->default_rule->commands->lines, std::vector<std::string>{"fetch $@"});
    EXPECT_TRUE(state->names.empty());  // none of these is a target to make
    ASSERT_EQ(read(".SUFFIXES:\n"), 0);
    EXPECT_EQ(state->suffixes, "");
}

TEST_F(reader, errors_of_the_reader) {
    std::string many;
    // The names t0 to t99, a hundred in all, are enough to be refused.
    for (int i = 0; i < 100; ++i) many += "t" + std::to_string(i) + " ";
    struct row {
        std::string text;
        const char *message;
    } rows[] = {
        {"t: a\nlonely words\n", "zelmake: missing ':' or '::' at line 2\n"},
        {"a b = c\n", "zelmake: missing ':' or '::' at line 1\n"},
        {".c:\n", "zelmake: mal-formed rule at line 1?\n"},
        {"\n.PHONY: all\n", "zelmake: mal-formed rule at line 2?\n"},
        {".c.x:\n", "zelmake: rule at line 1 mentions non-suffix '.x'\n"},
        {many + ": x\n", "zelmake: too many targets (> 100) in source line 1\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(read_fresh(r.text), 1);
        EXPECT_EQ(err, r.message);
    }
}

TEST_F(reader, rule_clashes_and_repeated_commands_are_reported) {
    // Clashes and repeated commands are only reported: the read goes on and returns 0.
    ASSERT_EQ(read("a:: x\n\tone\na:: y\n\ttwo\na: z\nb: p\n\tfirst\nb:: q\nb:\n\tsecond\n"), 0);
    EXPECT_EQ(err,
              "zelmake: a ':' rule clashes with earlier '::' rule at line 5\n"
              "zelmake: b '::' rule clashes with earlier ':' rule at line 8\n"
              "zelmake: 'b' already has commands (commands at line 10 ignored)\n");
    make_target *a = state->lookup("a");
    EXPECT_TRUE(a->has(TF_HAS_DCOLON));
    // A target with "::" rules holds one node per rule as its prerequisites, and each node carries
    // its own prerequisites and commands.
    ASSERT_EQ(a->prerequisites.size(), 2u);  // the two rule nodes, z refused
    make_target *second = a->prerequisites.back();
    EXPECT_TRUE(second->has(TF_DCOLON_RULE));
    EXPECT_EQ(second->name_ref(), "a");
    EXPECT_EQ(second->commands->lines, std::vector<std::string>{"two"});
    EXPECT_EQ(second->prerequisites[0]->name, "y");
    EXPECT_EQ(commands("b"), std::vector<std::string>{"first"});
}

TEST_F(reader, targets_of_one_rule_share_its_commands) {
    ASSERT_EQ(read("x y: z\n\tgen\n"), 0);
    EXPECT_EQ(state->lookup("x")->commands, state->lookup("y")->commands);
}

TEST_F(reader, vpath_elements_get_a_separator) {
    // Backslashes turn into slashes, a leading "./" is dropped, and a slash is added only where
    // the element does not end in one.
    ASSERT_EQ(read("SRC = src\\lib\nVPATH = $(SRC) other/ ./third\n"), 0);
    EXPECT_EQ(state->vpath, (std::vector<std::string>{"src/lib/", "other/", "third/"}));
}

}  // namespace
}  // namespace zelmake
