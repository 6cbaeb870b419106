// The option table's rules: consistency, greying, offered values, the
// equivalent command line and .etc; and the program base name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_name.h"
#include "tool_options.h"

namespace {

// Owns a table filled with the defaults and destroys it at the end of the test, also when a check
// returns early. The results are copied into strings, so they can be kept across later changes to
// the table. A key without a value reads as "(none)", because a std::string cannot be made from a
// null pointer.
struct Table {
    toolenv *env = toolenv_new_with_defaults();
    ~Table() { toolenv_destroy(env); }
    std::string line() const { return toolenv_command_line(env); }
    std::string get(const char *key) const {
        const char *v = toolenv_get(env, key);
        return v ? v : "(none)";
    }
};

// Collects the offered values in the order in which they are reported. The lambda captures
// nothing, so that it can be passed as a plain function pointer; the vector reaches it through the
// user argument.
std::vector<std::string> values(const toolenv *env, const char *key) {
    std::vector<std::string> out;
    toolenv_enum_values(
        env, key,
        [](void *user, const char *, const char *value) {
            static_cast<std::vector<std::string> *>(user)->push_back(value);
            return 0;
        },
        &out);
    return out;
}

TEST(ToolOptions, ProcessorChoiceSetsArchitectureAndRendersAfterOtherKeys) {
    Table t;
    EXPECT_EQ(t.line(), "");
    // The result is 2 when the table changed, 1 when the value was already set and 0 when it is
    // refused. Naming a processor also sets its architecture and code size.
    EXPECT_EQ(toolenv_set_checked(t.env, "-cpu", '#', "CRAKE"), 2);
    EXPECT_EQ(t.get("-arch"), "#3");
    EXPECT_EQ(t.get(".codesize"), "=-32");
    EXPECT_EQ(t.line(), "-cpu CRAKE -arch 3");
    EXPECT_EQ(toolenv_set_checked(t.env, "-cpu", '#', "CRAKE"), 1);  // nothing changes
    EXPECT_EQ(toolenv_set_checked(t.env, "-arch", '#', "4"), 0);     // only for a generic processor
    EXPECT_EQ(toolenv_set_checked(t.env, "-cpu", '#', "NOSUCH"), 0);
    // The generic processor frees -arch, which the named one had locked, so the same key can be
    // set two lines further down.
    EXPECT_EQ(toolenv_set_checked(t.env, "-cpu", '#', "generic"), 2);
    EXPECT_EQ(toolenv_key_disabled(t.env, "-arch"), 0);
    EXPECT_EQ(toolenv_set_checked(t.env, "-arch", '#', "4T"), 2);  // Quill: its defaults follow
    EXPECT_EQ(t.get(".codesize"), "=-16");
    EXPECT_EQ(toolenv_set_checked(t.env, "-fpu", '#', "none"), 2);
    EXPECT_EQ(t.line(), "-16 -cpu generic -fpu none");             // -arch 4T is the default
    EXPECT_EQ(toolenv_set_checked(t.env, "-width", '^', "x"), 0);  // unknown operator with a text
}

TEST(ToolOptions, GreyedKeysFollowTheOtherKeys) {
    Table t;
    EXPECT_TRUE(toolenv_key_disabled(t.env, ".hasquill"));
    EXPECT_TRUE(toolenv_key_disabled(t.env, "-arch"));  // JACANA is named
    EXPECT_FALSE(toolenv_key_disabled(t.env, ".codesize"));
    // With no procedure call standard chosen, its four detail keys are greyed, and a checked set
    // of one of them is refused. The register names on offer also shrink, from three to two.
    EXPECT_EQ(toolenv_set_checked(t.env, "-zpcs", '#', "none"), 2);
    for (const char *k : {"-zpcs.fp", "-zpcs.swst", "-zpcs.fpr", "-zpcs.inter"})
        EXPECT_TRUE(toolenv_key_disabled(t.env, k)) << k;
    EXPECT_EQ(toolenv_set_checked(t.env, "-zpcs.fp", '#', "/fp"), 0);
    EXPECT_EQ(values(t.env, "-regnames"), (std::vector<std::string>{"#none", "#all"}));
    EXPECT_EQ(toolenv_set_checked(t.env, ".debug", '=', "-g"), 2);
    EXPECT_EQ(t.get(".keep"), "=-keep");
    EXPECT_TRUE(toolenv_key_disabled(t.env, ".keep"));
    // Starts at a value that is neither yes nor no, so a call that did not write the flag would be
    // noticed.
    int greyed = -1;
    EXPECT_STREQ(toolenv_get_state(t.env, ".keep", &greyed), "=-keep");
    EXPECT_EQ(greyed, 1);
}

TEST(ToolOptions, OfferedValues) {
    Table t;
    EXPECT_EQ(toolenv_count_values(t.env, "-cpu"), 13);
    EXPECT_EQ(values(t.env, "-cpu").front(), "#generic");
    EXPECT_EQ(values(t.env, "-arch"), (std::vector<std::string>{"#3", "#3M", "#4TxM", "#4T", "#4"}));
    EXPECT_EQ(values(t.env, "-fpu"), (std::vector<std::string>{"#none", "#gwy"}));
    EXPECT_EQ(toolenv_count_values(t.env, "-regnames"), 3);
    // A key that takes free text has no list of values, which is told apart from an empty list by
    // -1.
    EXPECT_EQ(toolenv_count_values(t.env, "-width"), -1);
}

TEST(ToolOptions, PiecesOfTheCommandLine) {
    struct Case {
        // The first character of a value says how it is written: "=" joins it to the key, "#" puts
        // a space between them and "?" gives the key alone. A key that starts with a dot adds only
        // its value, and a suffix such as .fp is left out.
        const char *key, *value, *piece;
    } cases[] = {
        {"-list", "=on", "-liston"},
        {"-zpcs.fp", "#/fp", "-zpcs /fp"},
        {".bytesex", "=-bi", "-bi"},
        {"-stamp", "?", "-stamp"},
        {"-print", "#my list", "-print \"my list\""},
        {"-PD._x", "#_x SETS \"a b\"", "-PD \"_x SETS \\\"a b\\\"\""},
        {"-I.0./inc dir", "=/inc dir", "\"-I/inc dir\""},
    };
    for (const Case &c : cases) {
        // An empty table is used instead of the defaults, so the command line holds the one piece
        // under test.
        toolenv *env = toolenv_create(8);
        toolenv_set(env, c.key, c.value);
        EXPECT_EQ(toolenv_command_line(env), c.piece) << c.key;
        toolenv_destroy(env);
    }
    Table t;
    // The two directories are set in reverse order, and the number in the key puts /a before /b.
    // The .etc text comes last and keeps its own quotes.
    toolenv_set(t.env, "-I.200000./b", "=/b");
    toolenv_set(t.env, "-I.100000./a", "=/a");
    toolenv_set(t.env, "-width", "#100");
    toolenv_set(t.env, ".etc", "=-unknown \"x y\"");
    EXPECT_EQ(t.line(), "-width 100 -I/a -I/b -unknown \"x y\"");
    char small[4];
    // The result is the room needed with the final zero, even when the buffer is much too small,
    // so a caller can ask for the size first.
    EXPECT_EQ(build_command_line(t.env, small, sizeof small), int(t.line().size()) + 1);
}

TEST(ToolOptions, EtcKeepsOnlyWhatThePagesDoNotShow) {
    Table t;
    // Options with a key of their own move there: -g to .debug and -I/x to a directory key. -noesc
    // stays behind in .etc although there is an .esc key, and the source name is dropped.
    EXPECT_EQ(toolenv_merge(t.env, ".etc=-noesc -g file.s -I/x"), 0);
    EXPECT_EQ(t.get(".debug"), "=-g");
    EXPECT_EQ(t.get(".etc"), "=-noesc");
    EXPECT_EQ(t.get(".esc"), "(none)");
    EXPECT_NE(t.get("-I.0./x"), "(none)");
    // A checked set replaces the old text, so -noesc is gone, and -cpu is moved out in the same
    // way.
    EXPECT_EQ(toolenv_set_checked(t.env, ".etc", '=', "-unsafe -cpu CRAKE"), 2);
    EXPECT_EQ(t.get(".etc"), "=-unsafe");
    EXPECT_EQ(t.get("-cpu"), "#CRAKE");
    EXPECT_EQ(toolenv_merge(t.env, ".etc=-echo"), 0);
    EXPECT_EQ(t.get(".etc"), "=-echo");
}

TEST(ProgramBaseName, Cases) {
    struct Case {
        const char *path, *name;
    } cases[] = {
        {"C:\\tools\\zelasm.exe", "zelasm"},
        {"C:\\tools\\zelasm.dll", "dll"},
        {"C:\\x\\a.Exe", "Exe"},
        {"/usr/bin/zelasm", "zelasm"},
        {"a", "a"},
        {"", ""},
        {".exe", "exe"},
        {"/", ""},
    };
    char buffer[32];
    for (const Case &c : cases) EXPECT_STREQ(program_base_name(c.path, buffer, sizeof buffer), c.name) << c.path;
    // A size of 5 leaves room for four characters and the final zero, so the name is cut short.
    EXPECT_STREQ(program_base_name("/a/longname", buffer, 5), "long");
    const char *p = "x/y";
    // Without a usable buffer the path pointer itself comes back, so these two checks compare
    // addresses and not text.
    EXPECT_EQ(program_base_name(p, nullptr, 10), p);
    EXPECT_EQ(program_base_name(p, buffer, 0), p);
}

}  // namespace
