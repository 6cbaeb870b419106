/*
 * Tests the store in memory, without files: defining and looking up names, sub-tables, growth, and
 * the conversion of values to and from text. Most tests fill a fresh table through the public
 * functions and compare the text that a lookup returns. The growth test repeats the store's hash
 * rule to build a collision on purpose, so it has to change together with that rule and the probe
 * step.
 */
#include "toolconf.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <string>

using namespace zel;

namespace {

// Owns a table of default size and frees it at the end of the scope, also when an ASSERT leaves
// the test early. The conversion lets it be passed straight to the toolconf functions; t.t is used
// where the bare pointer or its members are needed.
struct table_ptr {
    toolconf_table *t = toolconf_new(-1);
    ~table_ptr() { toolconf_free(t); }
    operator toolconf_table *() const { return t; }
};

// The start slot of a name in a 16-slot table, by the store's hash rule.
unsigned start_slot16(const std::string &name) {
    uint32_t h = 0;
    // The inner cast keeps toupper within the range it is defined for. For "N0" h becomes 78, then
    // 78 * 29 + 48 = 2310; 2310 * 29 = 66990, whose low four bits give slot 14.
    for (char c : name) h = h * 29 + uint8_t(toupper(uint8_t(c)));
    return (h * 29) & 15;
}

}  // namespace

TEST(Toolconf, FirstDefinitionWinsUnlessReplaced) {
    table_ptr t;
    ASSERT_EQ(t.t->size(), 16);
    EXPECT_TRUE(toolconf_define_line(t, "name=first"));
    EXPECT_TRUE(toolconf_define_line(t, "NAME=second"));
    EXPECT_STREQ(toolconf_lookup(t, "name"), "first");
    // Type 0 passes the value as text; the replace functions overwrite where a plain definition
    // would keep the old value.
    EXPECT_TRUE(toolconf_replace(t, "Name", 0, "third"));
    EXPECT_STREQ(toolconf_lookup(t, "NAME"), "third");
    // Without a value the name is present with the empty text; a later
    // definition fills the missing value.
    toolconf_define_line(t, "bare");
    EXPECT_STREQ(toolconf_lookup(t, "bare"), "");
    toolconf_define_line(t, "bare=now");
    EXPECT_STREQ(toolconf_lookup(t, "bare"), "now");
    EXPECT_EQ(toolconf_lookup(t, "missing"), nullptr);
    // Replacing with none leaves the name without value.
    toolconf_replace_string(t, "bare", nullptr);
    EXPECT_STREQ(toolconf_lookup(t, "bare"), "");
}

TEST(Toolconf, BlanksAroundNameAndValue) {
    table_ptr t;
    // Blanks are removed on both sides of the name but only in front of the value, so the two
    // blanks after 10 stay.
    toolconf_entry *e = toolconf_define(t, "  speed \t=   10  ", nullptr, 0);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->name.get(), "SPEED");
    EXPECT_STREQ(e->value.get(), "10  ");
    // An empty rest after '=' gives no value.
    toolconf_define_line(t, "empty=   ");
    EXPECT_STREQ(toolconf_lookup(t, "EMPTY"), "");
    // An explicit value overrides the text's own.
    toolconf_define(t, "explicit=text", "given", 0);
    EXPECT_STREQ(toolconf_lookup(t, "explicit"), "given");
}

TEST(Toolconf, SubTablesAndParentChain) {
    table_ptr t;
    toolconf_define_line(t, "speed=5");
    // One line creates the tables A and B on the way to C, each owned by the entry above it.
    toolconf_define_line(t, "a:b:c=1");
    toolconf_table *a = toolconf_subtable(t, "A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parent, t.t);
    toolconf_table *b = toolconf_subtable(a, "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->parent, a);
    EXPECT_STREQ(toolconf_lookup(b, "c"), "1");
    EXPECT_STREQ(toolconf_lookup(b, "speed"), "5");  // from the top table
    EXPECT_EQ(toolconf_lookup(t, "c"), nullptr);     // never downwards
    // A lookup takes the name as a whole and does not split it at colons, and no stored name
    // contains a colon.
    EXPECT_EQ(toolconf_lookup(t, "a:b:c"), nullptr);
    // "x::" ends at the sub-table; a sub-table text with a value defines it.
    toolconf_entry *x = toolconf_define(t, "x::", nullptr, 0);
    ASSERT_TRUE(x && x->child);
    toolconf_table *p = toolconf_subtable(t, "proc=fast");
    ASSERT_TRUE(p);
    EXPECT_STREQ(toolconf_lookup(t, "proc"), "fast");
    EXPECT_EQ(p->parent, t.t);
    // A nested path gives the sub-table the innermost table as parent.
    toolconf_table *q = toolconf_subtable(t, "outer:inner");
    ASSERT_TRUE(q);
    // The parent must be OUTER and not t, otherwise lookups from INNER would miss the names
    // defined in OUTER.
    EXPECT_EQ(q->parent, toolconf_subtable(t, "outer"));
}

TEST(Toolconf, GrowsFourfoldWhenProbeChainIsFull) {
    // Three names whose start slots lie on one two-slot chain of a 16-slot table.
    std::vector<std::string> names;
    // Probing moves in steps of 8, so in 16 slots a chain is a pair such as 6 and 14, and the low
    // three bits tell which pair it is. N0, N8 and N13 are the first three names that fall on the
    // pair 6 and 14.
    unsigned chain = start_slot16("N0") & 7;
    for (int i = 0; names.size() < 3; ++i) {
        std::string n = "N" + std::to_string(i);
        if ((start_slot16(n) & 7) == chain) names.push_back(n);
    }
    table_ptr t;
    toolconf_replace_string(t, names[0].c_str(), "0");
    toolconf_replace_string(t, names[1].c_str(), "1");
    EXPECT_EQ(t.t->size(), 16);
    const char *held = toolconf_lookup(t, names[0].c_str());
    // Both slots of the chain are taken, so the third name forces growth although 14 of the 16
    // slots are free.
    toolconf_replace_string(t, names[2].c_str(), "2");
    EXPECT_EQ(t.t->size(), 64);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(toolconf_lookup(t, names[i].c_str()), std::to_string(i).c_str());
    EXPECT_STREQ(held, "0");  // values do not move when the table grows

    // Many names: every one is still found after repeated growth.
    for (int i = 0; i < 2000; ++i) toolconf_set(t, ("k" + std::to_string(i)).c_str(), 2, i);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(toolconf_get_int(t, ("K" + std::to_string(i)).c_str(), -1), i);
}

TEST(Toolconf, OddSlotCounts) {
    // These give 0, 1, 4 and 128 slots. The mask in the probe needs a power of two; zero passes
    // the check as well and stands for a table that gets its slots with the first definition.
    for (int slots : {0, 1, 3, 100}) {
        toolconf_table *t = toolconf_create(slots);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->size() & (t->size() - 1), 0) << slots;
        for (int i = 0; i < 50; ++i) toolconf_set(t, ("n" + std::to_string(i)).c_str(), 2, i);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(toolconf_get_int(t, ("n" + std::to_string(i)).c_str(), -1), i);
        toolconf_free(t);
    }
    toolconf_free(nullptr);
}

TEST(Toolconf, TypedSet) {
    // Types 0 and 5 take text, 1, 6 and 7 print unsigned, 2 signed, 3 as a truth word and 4 in
    // hexadecimal without prefix. A type outside these, such as 9, stores the empty text.
    struct {
        int type;
        toolconf_value value;
        const char *text;
    } cases[] = {
        {0, "text", "text"}, {5, "five", "five"}, {1, 7u, "7"},    {6, 42ul, "42"}, {7, 1, "1"},
        {2, -5, "-5"},       {3, 1, "TRUE"},      {3, 0, "FALSE"}, {4, 255, "ff"},  {9, 3, ""},
    };
    for (auto &c : cases) {
        table_ptr t;
        ASSERT_EQ(toolconf_set(t, "v", c.type, c.value), t.t);
        EXPECT_STREQ(toolconf_lookup(t, "V"), c.text) << "type " << c.type;
    }
    table_ptr t;
    toolconf_set(t, "v", 2, 1);
    // Without the replace bit the second value is dropped, yet the call still counts as
    // successful.
    toolconf_set(t, "v", 2, 2);
    EXPECT_EQ(toolconf_get_int(t, "v", 0), 1);
    toolconf_set(t, "v", 2 | toolconf_replace_bit, 3);
    EXPECT_EQ(toolconf_get_int(t, "v", 0), 3);
    toolconf_replace(t, "v", 3, 0);
    EXPECT_EQ(toolconf_get_bool(t, "v", 1), 0);
    EXPECT_EQ(toolconf_set(nullptr, "v", 0, "x"), nullptr);
}

TEST(Toolconf, Getters) {
    table_ptr t;
    toolconf_define_line(t, "dec=-12");
    toolconf_define_line(t, "hex=0x1F");
    toolconf_define_line(t, "oct=010");
    toolconf_define_line(t, "raw=ff");
    toolconf_define_line(t, "flag=yes");
    // Numbers follow the C prefixes, so 010 is octal 8 and 0x1F is 31, while get_hex reads "ff"
    // without a prefix.
    EXPECT_EQ(toolconf_get_int(t, "dec", 0), -12);
    EXPECT_EQ(toolconf_get_int(t, "hex", 0), 31);
    EXPECT_EQ(toolconf_get_int(t, "oct", 0), 8);
    EXPECT_EQ(toolconf_get_int(t, "absent", 77), 77);
    EXPECT_EQ(toolconf_get_unsigned(t, "hex", 0), 31u);
    EXPECT_EQ(toolconf_get_unsigned(t, "absent", 9), 9u);
    EXPECT_EQ(toolconf_get_hex(t, "raw", 0), 255);
    EXPECT_EQ(toolconf_get_hex(t, "absent", 3), 3);
    EXPECT_EQ(toolconf_get_bool(t, "flag", 0), 1);
    // "-12" is no truth word, so the default is returned even though the name exists.
    EXPECT_EQ(toolconf_get_bool(t, "dec", 5), 5);
    EXPECT_EQ(toolconf_get_bool(t, "absent", 1), 1);
}

TEST(Toolconf, ParseBool) {
    // -1 is passed as the default, which makes an unknown word distinguishable from a false one. A
    // line end after the word is accepted; other extra characters are not, so "10" is not read as
    // "1".
    struct {
        const char *text;
        int expected;
    } cases[] = {
        {"TRUE", 1},   {"yes", 1},    {"On", 1},    {"high", 1},   {"HI", 1},     {"1", 1},   {"t", 1},
        {"true\n", 1}, {"ON\r\n", 1}, {"false", 0}, {"NO", 0},     {"off", 0},    {"Low", 0}, {"lo", 0},
        {"0", 0},      {"F", 0},      {"", -1},     {"maybe", -1}, {"TRUEx", -1}, {"10", -1}, {"O", -1},
    };
    for (auto &c : cases) EXPECT_EQ(toolconf_parse_bool(c.text, -1), c.expected) << c.text;
    EXPECT_EQ(toolconf_parse_bool(nullptr, 7), 7);
}

TEST(Toolconf, ParseSize) {
    struct {
        const char *text;
        int binary;
        unsigned long expected;
    } cases[] = {
        {"2M", 1, 2097152},    {"2M", 0, 2000000},   {"1.5K", 0, 1500}, {"1.5K", 1, 1024},
        {"1.25m", 0, 1250000}, {"3g", 1, 3ul << 30}, {"100", 1, 100},   {"0x10k", 1, 16384},
        {"010", 0, 8},         {"7x", 0, 7},         {"2.5", 0, 2},     {"", 0, 0},
    };
    for (auto &c : cases) EXPECT_EQ(toolconf_parse_size(c.text, c.binary), c.expected) << c.text << " " << c.binary;
    EXPECT_EQ(toolconf_parse_size(nullptr, 1), 0u);
}

TEST(Toolconf, FlagFromBool) {
    EXPECT_EQ(toolconf_flag_from_bool(nullptr, 5, 2, 1), 5u);
    EXPECT_EQ(toolconf_flag_from_bool("TRUE", 1, 2, 1), 3u);
    EXPECT_EQ(toolconf_flag_from_bool("off", 3, 2, 1), 1u);
    EXPECT_EQ(toolconf_flag_from_bool("junk", 1, 2, 1), 3u);  // reads as the sense
    EXPECT_EQ(toolconf_flag_from_bool("no", 1, 2, 0), 3u);
    EXPECT_EQ(toolconf_flag_from_bool("yes", 3, 2, 0), 1u);
}

TEST(Toolconf, EnumerateVisitsAndStops) {
    table_ptr t;
    for (const char *n : {"a=1", "b", "c:d=2"}) toolconf_define_line(t, n);
    // Static, because the callbacks must be functions without captures and could not reach locals.
    // They are reset below so that repeated runs in one process start afresh.
    static int seen;
    static std::string names;
    seen = 0;
    names.clear();
    auto all = [](toolconf_table *, const char *name, const char *value, toolconf_table *child, FILE *) {
        ++seen;
        names += std::string(name) + (value ? "=" + std::string(value) : "") + (child ? ":" : "") + " ";
        return 0;
    };
    EXPECT_EQ(toolconf_enumerate(t, all, nullptr), 1);
    EXPECT_EQ(seen, 3);
    // Each name is searched for separately, as the visiting order follows the slots and not the
    // definitions.
    EXPECT_NE(names.find("A=1 "), std::string::npos);
    EXPECT_NE(names.find("B "), std::string::npos);
    EXPECT_NE(names.find("C: "), std::string::npos);
    seen = 0;
    auto first = [](toolconf_table *, const char *, const char *, toolconf_table *, FILE *) { return ++seen; };
    // A non-zero answer from the callback stops the walk at once, and the result 0 reports that it
    // was stopped.
    EXPECT_EQ(toolconf_enumerate(t, first, nullptr), 0);
    EXPECT_EQ(seen, 1);
}

TEST(Toolconf, DeepSubTablesAndLongNames) {
    // A long path of sub-tables is made and freed without deep recursion.
    std::string path;
    // With 200000 levels, one nested destructor call per level could use up the stack when
    // table_ptr frees the table.
    for (int i = 0; i < 200000; ++i) path += "a:";
    path += "leaf=1";
    table_ptr t;
    ASSERT_TRUE(toolconf_define_line(t, path.c_str()));
    // Names are cut at 256 characters, on definition and look-up alike.
    std::string longname(300, 'q');
    toolconf_replace_string(t, longname.c_str(), "v");
    EXPECT_STREQ(toolconf_lookup(t, longname.c_str()), "v");
    EXPECT_STREQ(toolconf_lookup(t, std::string(256, 'Q').c_str()), "v");
}
