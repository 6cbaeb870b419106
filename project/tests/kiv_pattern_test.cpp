/*
 * Drives the pattern engine from part texts to the graph of steps. Patterns gives a test its own
 * project and helpers to apply a pattern, read its parts back and expand a step's command; Graph
 * adds a variant, two chained patterns and two sources. An assigned source is matched by a pattern
 * input, its bindings name the output, and the output joins the partition that feeds the next
 * pattern. One assignment can therefore build a chain of steps, and one deletion can take it down.
 */
#include "kiv_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// One input or output part as a test writes it; an empty partition name on an output means that it
// joins no named partition.
struct part_text {
    const char *partition;
    const char *text;
};

// The project path puts the root at /work/proj/build/, which the expected command lines below
// spell out in full.
struct Patterns : ::testing::Test {
    kiv_project *p = kiv_new_project("/work/proj/build/demo.kiv");
    // Names in order of removal, copied as strings because the entry may not outlive the hook
    // call. The destructor body frees the project before members are destroyed, so the vector
    // still exists if the hook runs then.
    std::vector<std::string> removed;
    Patterns() {
        kiv_set_file_removed_hook(
            p, [](void *u, kiv_entry *f) { static_cast<Patterns *>(u)->removed.push_back(f->name); }, this);
    }
    ~Patterns() override { kiv_free(p); }

    // Replaces or creates the named pattern in one edit and returns the result of applying it: 0
    // on success, 1 when the pattern would feed itself or close a cycle. A part text that is
    // refused fails the test here, so texts meant to be refused are given to kiv_part_set
    // directly.
    int apply(const char *name, std::vector<part_text> in, std::vector<part_text> out, std::vector<const char *> cmds) {
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, name));
        kiv_entry *after = nullptr;
        for (auto &i : in)
            EXPECT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_INPUT_PART, after), i.partition, i.text), 0)
                << i.text;
        // The chain restarts for each kind, because kiv_part_add returns null when asked to place
        // a part after one of another kind.
        after = nullptr;
        for (auto &o : out)
            EXPECT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_OUTPUT_PART, after), o.partition, o.text), 0)
                << o.text;
        after = nullptr;
        for (auto *c : cmds)
            EXPECT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_COMMAND_PART, after), "", c), 0) << c;
        return kiv_pattern_end_edit(ed, nullptr, 1);
    }
    // Opens an edit just to read: closing it with 0 applies nothing. The values are copied into
    // strings while the edit is still open.
    std::vector<std::string> parts(const char *pattern, unsigned kind) {
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_find(p, pattern, KIV_PATTERN));
        std::vector<std::string> out;
        kiv_iter it;
        for (kiv_entry *e = kiv_part_first(ed, kind, &it); e; e = kiv_next(&it)) out.push_back(kiv_value(e));
        kiv_pattern_end_edit(ed, nullptr, 0);
        return out;
    }
    std::vector<kiv_step *> steps() {
        std::vector<kiv_step *> out;
        // Cells can be empty, so the item is tested before it counts as a step.
        for (kiv_cell *c = p->steps.head; c; c = c->next)
            if (c->item) out.push_back(static_cast<kiv_step *>(c->item));
        return out;
    }
    // Expands one command line of a step, with one blank between groups. Names are looked up in
    // the step's bindings first and then in the project's variables; the null entry ends the
    // chain. The caller must keep line below the pattern's number of commands, since the walk does
    // not test for the end of the list.
    std::string command(kiv_step *s, int line = 0) {
        kiv_command *c = s->pattern->commands;
        while (line--) c = c->next;
        kiv_var_scope *chain[] = {kiv_step_scope(s), kiv_project_scope(p), nullptr};
        std::string out;
        for (kiv_group *g = c->groups; g; g = g->next) {
            if (!out.empty()) out += ' ';
            out += kiv_expand_string(p, g->tokens, chain);
        }
        return out;
    }
    // Null when the name is not listed, which is how the tests below see that a cascade has
    // removed a file.
    kiv_entry *file(const char *name) { return kiv_find(p, name, KIV_FILE); }
};

// --- matching ------------------------------------------------------------------

TEST_F(Patterns, MatchTextsBindTheirElements) {
    // Matching ignores letter case and treats both slashes alike. The text has to reach the end of
    // the name but need not start at its beginning: a.s takes xa.s and refuses a.sx, and
    // src/<name|*>.c finds foo in x/src/foo.c. With two open elements the first takes as much as
    // it can, so a/b/c.o splits into dir=a/b and leaf=c.
    struct {
        const char *text;
        const char *name;
        bool ok;
        const char *bindings;
    } cases[] = {
        {"<src|*.s>", "a.S", true, "src=a.S"},
        {"<src|*.s>", "dir/b.s", true, "src=dir/b.s"},
        {"<src|*.s>", "a.c", false, ""},
        {"<base|*>.s", "a.s", true, "base=a"},
        {"<base|*>.s", "dir/x.s", true, "base=dir/x"},
        {"src\\<name|*>.c", "src/foo.c", true, "name=foo"},
        {"src/<name|*>.c", "x/src/foo.c", true, "name=foo"},
        {"src/<name|*>.c", "foo.c", false, ""},
        {"<dir|*>/<leaf|*>.o", "a/b/c.o", true, "dir=a/b leaf=c"},
        {"<a>-<b>", "x-y", true, "a=x b=y"},
        {"a.s", "xa.s", true, ""},
        {"a.s", "a.sx", false, ""},
        {"<x|a*b>", "zb", true, "x=zb"},
        {"<x|a*b>", "aqb", true, "x=aqb"},
        {"<pre|*>_<x|a*b>", "p_zb", true, "pre= x=p_zb"},
        {"<f>", "", true, "f="},
    };
    for (auto &c : cases) {
        kiv_parsed_part pp;
        ASSERT_TRUE(kiv_parse_part(p, KIV_PARSE_INPUT, c.text, &pp)) << c.text;
        kiv_var_scope scope{};
        bool ok = kiv_match(p, pp.program, c.name, KIV_F_ROOT_REL, &scope);
        EXPECT_EQ(ok, c.ok) << c.text << " / " << c.name;
        // A failed match is judged by its result alone; its scope is not read.
        if (!ok) continue;
        std::vector<std::string> got;
        for (kiv_entry *v = scope.vars; v; v = v->next) {
            // Bindings are pushed at the head of the list, so inserting at the front restores the
            // order of the text. The bound text is a slice whose length is in v->id, hence the
            // two-argument string.
            got.insert(got.begin(), std::string(v->name) + "=" + std::string(v->value.text, v->id));
            // A binding carries the flags given to kiv_match besides its own mark; expansion needs
            // them to know that the text is relative to the root.
            EXPECT_EQ(v->flags & (KIV_F_BINDING | KIV_F_ROOT_REL), KIV_F_BINDING | KIV_F_ROOT_REL);
        }
        std::string joined;
        for (auto &g : got) joined += (joined.empty() ? "" : " ") + g;
        EXPECT_EQ(joined, c.bindings) << c.text << " / " << c.name;
        // The scope's variables must be released before the next case starts with a new empty
        // scope.
        kiv_free_scope(p, &scope);
    }
}

TEST_F(Patterns, PartTextsParseInTheGrammarOfTheirKind) {
    // An element without a spec means a star, so <base|*> is rendered as <base>, and <x>*.s is
    // refused like a**b because two stars would meet. Output elements take a bare name without
    // spec or blank. In commands a < before a blank or at the end is plain text for redirection,
    // while a group needs both its bar and its closing brace.
    struct {
        unsigned mode;
        const char *text;
        bool ok;
        const char *rendered;
    } cases[] = {
        {KIV_PARSE_INPUT, "<src|*.s>", true, "<src|*.s>"},
        {KIV_PARSE_INPUT, "<base|*>.s", true, "<base>.s"},
        {KIV_PARSE_INPUT, "a**b", false, ""},
        {KIV_PARSE_INPUT, "<x|a**>", false, ""},
        {KIV_PARSE_INPUT, "<x>*.s", false, ""},
        {KIV_PARSE_INPUT, "a* *b", false, ""},
        {KIV_PARSE_INPUT, "<open", false, ""},
        {KIV_PARSE_INPUT, "<>", false, ""},
        {KIV_PARSE_OUTPUT, "obj/<base>.o", true, "obj/<base>.o"},
        {KIV_PARSE_OUTPUT, "<base|x>.o", false, ""},
        {KIV_PARSE_OUTPUT, "<a b>", false, ""},
        {KIV_PARSE_COMMAND, "<cc> -o <base>.o < in.txt", true, "<cc> -o <base>.o < in.txt"},
        {KIV_PARSE_COMMAND, "link {objs|<objs> } -o x", true, "link {objs|<objs> } -o x"},
        {KIV_PARSE_COMMAND, "{objs <objs>}", false, ""},
        {KIV_PARSE_COMMAND, "{objs|<objs>", false, ""},
        {KIV_PARSE_COMMAND, "sort <", true, "sort <"},
    };
    for (auto &c : cases) {
        kiv_parsed_part pp;
        EXPECT_EQ(kiv_parse_part(p, c.mode, c.text, &pp), c.ok) << c.text;
        if (!c.ok) continue;
        std::string r;
        // Each mode leaves its result in a different member of pp: program for inputs, tokens for
        // outputs, groups for commands. The groups are lent to an otherwise zeroed command because
        // the renderer takes a whole command.
        if (c.mode == KIV_PARSE_INPUT) r = kiv_render_program(pp.program);
        else if (c.mode == KIV_PARSE_OUTPUT) r = kiv_render_tokens(pp.tokens);
        else {
            kiv_command cmd{};
            cmd.groups = pp.groups;
            r = kiv_render_command(&cmd);
        }
        EXPECT_EQ(r, c.rendered) << c.text;
    }
}

// --- the step graph --------------------------------------------------------------

struct Graph : Patterns {
    // Created by the member initialiser, before the constructor body adds files with variant bit
    // 1.
    kiv_entry *debug = kiv_variant(p, 0, "Debug");
    Graph() {
        // The output names no element of the input and the command has a group over objs, so one
        // link step collects the objects. It is applied first; the asm pattern then feeds its
        // Objects partition.
        EXPECT_EQ(apply("link", {{"Objects", "<objs|*.o>"}}, {{"Images", "<$ProjectName>.elf"}},
                        {"<zellink> -o <$ProjectName>.elf {objs|<objs> }"}),
                  0);
        EXPECT_EQ(
            apply("asm", {{"Sources", "<base|*>.s"}}, {{"Objects", "<base>.o"}}, {"<zelasm> <base>.s -o <base>.o"}), 0);
        // A null partition lets the input specs choose. Here a.s lands in Sources, gets an asm
        // step with output a.o, and a.o in turn becomes an input of the link step.
        for (const char *n : {"a.s", "sub/b.s"})
            EXPECT_EQ(kiv_assign_partition(p, kiv_add_file(p, 1, n), nullptr), 0) << n;
    }
};

TEST_F(Graph, AssignedSourcesMakeTheChainOfSteps) {
    // One asm step for each of the two sources plus the shared link step.
    ASSERT_EQ(steps().size(), 3u);
    kiv_entry *a_o = file("a.o");
    kiv_entry *b_o = file("sub/b.o");
    ASSERT_TRUE(a_o && b_o);
    // Made files are relative to the variant directory too, so the entry is named a.o while its
    // path later contains Debug/.
    EXPECT_EQ(a_o->flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL), KIV_F_ROOT_REL | KIV_F_VARIANT_REL);
    EXPECT_STREQ(kiv_name(kiv_file_partition(p, a_o)), "Objects");
    EXPECT_STREQ(kiv_name(kiv_file_tool(file("a.s"))), "asm");
    EXPECT_EQ(kiv_file_output(file("a.s")), a_o);
    EXPECT_STREQ(kiv_name(kiv_file_output(a_o)), "demo.elf");

    // The guard keeps a missing consumer list a reported failure instead of a null dereference.
    kiv_step *link = a_o->value.file->consumers ? static_cast<kiv_step *>(a_o->value.file->consumers->item) : nullptr;
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->file, nullptr) << "collecting";
    EXPECT_EQ(link->inputs.count, 2u);
    EXPECT_TRUE(link->pattern->flags & KIV_PAT_COLLECTING);
    EXPECT_TRUE(link->pattern->flags & KIV_PAT_FINAL);
    EXPECT_FALSE(kiv_find(p, "asm", KIV_PATTERN)->value.pattern->flags & KIV_PAT_FINAL);
    kiv_binding_list *objs = link->pattern->lists;
    ASSERT_NE(objs, nullptr);
    std::vector<std::string> elements;
    for (kiv_binding_element *e = objs->elements; e; e = e->next) elements.push_back(kiv_render_tokens(e->tokens));
    // The blank at the end belongs to the group body, "<objs> ", which is repeated for each input
    // and so separates the names.
    EXPECT_EQ(elements, (std::vector<std::string>{"a.o ", "sub/b.o "}));

    // path$ plus a tool name holds a prefix for that tool: <zelasm> now expands to
    // /opt/zel/zelasm, while zellink has no such variable and stays bare.
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "path$zelasm", "/opt/zel/", 1);
    EXPECT_EQ(kiv_find(p, "$V", KIV_VARIABLE), nullptr) << "no variant is being built";
    // Choosing the directory by hand stands in for a running build. From here $v can be found and
    // made files expand into Debug/; the command checks below depend on it.
    p->current_variant_dir = debug->value.variant->dir_var;
    EXPECT_STREQ(kiv_value(kiv_find(p, "$v", KIV_VARIABLE)), "Debug/");
    std::vector<std::string> objects;
    kiv_iter pit;
    for (kiv_entry *f = kiv_first_partition_file(kiv_find(p, "Objects", KIV_PARTITION), &pit); f; f = kiv_next(&pit))
        objects.push_back(kiv_name(f));
    EXPECT_EQ(objects, (std::vector<std::string>{"a.o", "sub/b.o"}));
    kiv_step *asm_a = a_o->value.file->producer;
    // The source expands to the root plus its name. The output gets the variant directory just
    // before its leaf, which is why sub/b.o becomes sub/Debug/b.o and not Debug/sub/b.o.
    EXPECT_EQ(command(asm_a), "/opt/zel/zelasm /work/proj/build/a.s -o /work/proj/build/Debug/a.o");
    EXPECT_EQ(command(b_o->value.file->producer),
              "/opt/zel/zelasm /work/proj/build/sub/b.s -o /work/proj/build/sub/Debug/b.o");
    // The first 37 characters end inside demo.elf, which is enough to see the tool, the root and
    // the variant directory.
    EXPECT_EQ(command(link).substr(0, 37), "zellink -o /work/proj/build/Debug/dem");
    EXPECT_EQ(parts("asm", KIV_COMMAND_PART), (std::vector<std::string>{"<zelasm> <base>.s -o <base>.o"}));
    EXPECT_EQ(parts("link", KIV_INPUT_PART), (std::vector<std::string>{"<objs|*.o>"}));

    std::vector<std::string> tools;
    kiv_iter it;
    for (kiv_entry *t = kiv_first_var(kiv_tool_paths(p, nullptr), &it); t; t = kiv_next(&it))
        tools.push_back(std::string(kiv_name(t)) + "=" + kiv_value(t));
    // Sorted so that the order in which the tools are stored does not matter.
    std::sort(tools.begin(), tools.end());
    EXPECT_EQ(tools, (std::vector<std::string>{"zelasm=/opt/zel/zelasm", "zellink=zellink"}));
    // The lambda walks with the same iterator as the loop above, captured by reference, so it must
    // not be called from inside a walk that uses it.
    auto listed = [&](kiv_entry *e) {
        std::vector<std::string> out;
        for (kiv_entry *t = kiv_first_var(kiv_tool_paths(p, e), &it); t; t = kiv_next(&it)) out.push_back(kiv_name(t));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(listed(file("a.s")), (std::vector<std::string>{"zelasm"}));
    EXPECT_EQ(listed(kiv_find(p, "Sources", KIV_PARTITION)), (std::vector<std::string>{"zelasm"}));
    EXPECT_TRUE(listed(kiv_find(p, "Objects", KIV_PARTITION)).empty()) << "the link step was made for no file";
    EXPECT_EQ(listed(debug), (std::vector<std::string>{"zelasm", "zellink"}));
}

TEST_F(Graph, DeletingASourceCascadesThroughItsSteps) {
    // Taken before the deletion, while a.o can still lead to it. The pointer stays valid because
    // sub/b.o goes on feeding the step.
    kiv_step *link = static_cast<kiv_step *>(file("a.o")->value.file->consumers->item);
    EXPECT_EQ(kiv_delete(p, file("a.s")), 0);
    // The source is reported first, then the output whose step went with it.
    EXPECT_EQ(removed, (std::vector<std::string>{"a.s", "a.o"}));
    EXPECT_EQ(steps().size(), 2u);
    EXPECT_EQ(link->inputs.count, 1u);
    // Losing an input resets the step's time, so an earlier run no longer counts for the smaller
    // set of objects.
    EXPECT_EQ(link->time, KIV_NEVER);
    EXPECT_EQ(link->pattern->lists->count, 1u);
    EXPECT_EQ(file("a.o"), nullptr);

    EXPECT_EQ(kiv_unassign_file(p, file("sub/b.o"), kiv_find(p, "Objects", KIV_PARTITION)), KIV_ERR_REFUSED)
        << "an output of a step";
    // Unassigning removes the asm step and its output sub/b.o; that was the link step's last
    // input, so this step and demo.elf go as well.
    EXPECT_EQ(kiv_unassign_file(p, file("sub/b.s"), kiv_find(p, "Sources", KIV_PARTITION)), 0);
    EXPECT_TRUE(steps().empty()) << "the last input of the collecting step went";
    EXPECT_EQ(file("demo.elf"), nullptr);
    EXPECT_NE(kiv_find(p, "Sources", KIV_PARTITION), nullptr) << "still named by the asm pattern";
    EXPECT_EQ(kiv_delete(p, kiv_find(p, "asm", KIV_PATTERN)), 0);
    EXPECT_EQ(kiv_find(p, "Sources", KIV_PARTITION), nullptr) << "empty and no longer named";
}

TEST_F(Graph, DeletingPatternsReleasesStepsToolsAndPartitions) {
    EXPECT_NE(kiv_find(p, "zelasm", KIV_VARIABLE), nullptr);
    // The pattern defined zellink itself. Setting it here makes it the user's, and the deletion
    // below has to respect that.
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "zellink", "zellink -v", 1);
    EXPECT_EQ(kiv_delete(p, kiv_find(p, "asm", KIV_PATTERN)), 0);
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(file("a.o"), nullptr);
    EXPECT_NE(file("a.s"), nullptr);
    EXPECT_EQ(kiv_find(p, "zelasm", KIV_VARIABLE), nullptr) << "defined for the pattern, gone with it";
    // Losing the pattern that fed it does not change that nothing consumes the link output.
    EXPECT_TRUE(kiv_find(p, "link", KIV_PATTERN)->value.pattern->flags & KIV_PAT_FINAL);
    EXPECT_EQ(kiv_delete(p, kiv_find(p, "link", KIV_PATTERN)), 0);
    EXPECT_STREQ(kiv_value(kiv_find(p, "zellink", KIV_VARIABLE)), "zellink -v") << "changed by the user";
    EXPECT_EQ(kiv_find(p, "Objects", KIV_PARTITION), nullptr);
    EXPECT_NE(kiv_find(p, "Sources", KIV_PARTITION), nullptr) << "holds files";
}

TEST_F(Graph, FilesAreAssignedOncePerPartition) {
    kiv_entry *c = kiv_add_file(p, 1, "c.s");
    kiv_entry *sources = kiv_find(p, "Sources", KIV_PARTITION);
    EXPECT_EQ(kiv_assign_partition(p, c, sources), 0);
    // Assigning again to the same partition succeeds without a second step, so the three steps of
    // the fixture grow to four.
    EXPECT_EQ(kiv_assign_partition(p, c, sources), 0);
    EXPECT_EQ(steps().size(), 4u);
    kiv_entry *other = kiv_partition(p, "Other");
    EXPECT_EQ(apply("copy", {{"Other", "<f|*.s>"}}, {{"", "<f>.bak"}}, {"cp <f> <f>.bak"}), 0);
    // c.s already belongs to Sources, and a file sits in one partition at a time.
    EXPECT_EQ(kiv_assign_partition(p, c, other), KIV_ERR_OTHER_PARTITION);
    EXPECT_EQ(kiv_assign_partition(p, kiv_add_file(p, 1, "x.c"), nullptr), KIV_ERR_NO_MATCH);
    // y.s fits both <base|*>.s and <f|*.s>, and neither is more specific than the other.
    EXPECT_EQ(kiv_assign_partition(p, kiv_add_file(p, 1, "y.s"), nullptr), KIV_ERR_AMBIGUOUS);
    // kiv_entry_find hands out an entry that is not listed in the project, unlike kiv_add_file.
    EXPECT_EQ(kiv_assign_partition(p, kiv_entry_find(p, "unlisted.s", KIV_FILE), nullptr), KIV_ERR_REFUSED);
    EXPECT_EQ(kiv_assign_partition(p, c, kiv_find(p, "Debug", KIV_VARIANT)), KIV_ERR_REFUSED);
}

TEST_F(Patterns, TheMoreSpecificInputSpecWins) {
    kiv_variant(p, 0, "Debug");
    // The three specs overlap on purpose. src/test_q.s fits all of them and must go to Tests,
    // whose fixed text is the longest; x/src/a.s fits two and goes to SrcDir.
    ASSERT_EQ(apply("any", {{"All", "<f|*.s>"}}, {{"", "<f>.1"}}, {"a <f>"}), 0);
    ASSERT_EQ(apply("src", {{"SrcDir", "src/<n|*>.s"}}, {{"", "<n>.2"}}, {"b <n>"}), 0);
    ASSERT_EQ(apply("tst", {{"Tests", "src/test_<n|*>.s"}}, {{"", "<n>.3"}}, {"c <n>"}), 0);
    struct {
        const char *file;
        const char *partition;
        int result;
    } cases[] = {
        {"b.s", "All", 0},
        {"src/a.s", "SrcDir", 0},
        {"x/src/a.s", "SrcDir", 0},
        {"src/test_q.s", "Tests", 0},
        {"a.c", nullptr, KIV_ERR_NO_MATCH},
    };
    for (auto &c : cases) {
        kiv_entry *f = kiv_add_file(p, 1, c.file);
        EXPECT_EQ(kiv_assign_partition(p, f, nullptr), c.result) << c.file;
        if (c.partition) {
            EXPECT_STREQ(kiv_name(kiv_file_partition(p, f)), c.partition) << c.file;
        }
    }
    // Only the pattern input of the named partition takes the file.
    kiv_entry *g = kiv_add_file(p, 1, "src/g.s");
    EXPECT_EQ(kiv_assign_partition(p, g, kiv_find(p, "All", KIV_PARTITION)), 0);
    EXPECT_STREQ(kiv_name(kiv_file_partition(p, g)), "All");
}

TEST_F(Patterns, EditsRenameRenderAndRefuse) {
    ASSERT_EQ(apply("old", {{"S", "<f|*.s>"}}, {{"O", "<f>.o"}}, {"spawn <dbg> <f>"}), 0);
    // The stored command reads back with launch where the text said spawn.
    EXPECT_EQ(parts("old", KIV_COMMAND_PART), (std::vector<std::string>{"launch <dbg> <f>"}));
    // <dbg> is not bound by the input, so applying defines a variable of that name whose first
    // value is the name itself.
    EXPECT_STREQ(kiv_value(kiv_find(p, "dbg", KIV_VARIABLE)), "dbg");
    ASSERT_EQ(apply("other", {{"T", "<f|*.t>"}}, {{"O", "<f>.x"}}, {"t <f>"}), 0);

    kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_find(p, "old", KIV_PATTERN));
    kiv_iter it;
    kiv_entry *in = kiv_part_first(ed, KIV_INPUT_PART, &it);
    ASSERT_NE(in, nullptr);
    EXPECT_STREQ(kiv_name(in), "S");
    // An input must name its partition while it has a text; an empty name with a null text is the
    // way to remove a part, as done further down.
    EXPECT_EQ(kiv_part_set(ed, in, "", "<f|*.s>"), KIV_ERR_REFUSED);
    EXPECT_EQ(kiv_part_set(ed, in, "S", "a**b"), KIV_ERR_REFUSED);
    EXPECT_STREQ(kiv_value(in), "<f|*.s>") << "a refused text leaves the part";
    EXPECT_EQ(kiv_part_set(ed, kiv_part_first(ed, KIV_OUTPUT_PART, &it), "O", "<f|x>"), KIV_ERR_REFUSED);
    EXPECT_EQ(kiv_part_add(ed, KIV_OUTPUT_PART, in), nullptr) << "after a part of another kind";
    EXPECT_EQ(kiv_part_set(ed, in, "s", "<f|*.S>"), 0);
    // The new spelling is stored, as the next checks show, but the part is not marked as changed.
    EXPECT_FALSE(in->flags & KIV_F_CHANGED) << "letter case alone changes nothing";
    // The part's own texts handed back (as an editor's Apply does).
    EXPECT_EQ(kiv_part_set(ed, in, kiv_name(in), kiv_value(in)), 0);
    EXPECT_STREQ(kiv_name(in), "s");
    EXPECT_STREQ(kiv_value(in), "<f|*.S>");
    EXPECT_EQ(kiv_part_set(ed, in, "S", "<f|*.asm>"), 0);
    EXPECT_TRUE(in->flags & KIV_F_CHANGED);
    // The new name equals that of the existing pattern "other" when case is ignored, so the edited
    // pattern takes its place and brings its own spelling.
    EXPECT_EQ(kiv_pattern_end_edit(ed, "Other", 1), 0);
    EXPECT_EQ(kiv_find(p, "old", KIV_PATTERN), nullptr);
    kiv_entry *renamed = kiv_find(p, "other", KIV_PATTERN);
    ASSERT_NE(renamed, nullptr);
    EXPECT_STREQ(kiv_name(renamed), "Other");
    EXPECT_EQ(parts("other", KIV_INPUT_PART), (std::vector<std::string>{"<f|*.asm>"}));
    EXPECT_EQ(kiv_find(p, "T", KIV_PARTITION), nullptr) << "went with the replaced pattern";

    kiv_entry *fresh = kiv_pattern(p, "fresh");
    ed = kiv_pattern_begin_edit(p, fresh);
    kiv_entry *first = kiv_part_add(ed, KIV_INPUT_PART, nullptr);
    kiv_entry *second = kiv_part_add(ed, KIV_INPUT_PART, first);
    kiv_part_set(ed, first, "S", "<f|*.q>");
    kiv_part_set(ed, second, "S", "<f|*.r>");
    EXPECT_EQ(kiv_part_set(ed, first, "", nullptr), 0);
    EXPECT_EQ(kiv_part_first(ed, KIV_INPUT_PART, &it), second) << "a removed part is gone from the edit";
    EXPECT_EQ(kiv_next(&it), nullptr);
    // Closing with 0 drops a pattern that was never applied: its entry stays readable here but has
    // no content and is no longer listed.
    EXPECT_EQ(kiv_pattern_end_edit(ed, nullptr, 0), 0);
    EXPECT_EQ(fresh->value.pattern, nullptr);
    EXPECT_EQ(kiv_find(p, "fresh", KIV_PATTERN), nullptr);
}

TEST_F(Patterns, FeedingItselfOrACycleIsRefused) {
    // The output would join the partition it is read from. Nothing is kept of such a pattern.
    EXPECT_EQ(apply("self", {{"Objs", "<f|*.o>"}}, {{"Objs", "<f>.o"}}, {"x <f>"}), 1);
    EXPECT_EQ(kiv_find(p, "self", KIV_PATTERN), nullptr);
    EXPECT_EQ(apply("up", {{"A", "<f|*.a>"}}, {{"B", "<f>.b"}}, {"x <f>"}), 0);
    // A feeds B through "up", so feeding B back into A closes a loop. The result is 1 as before,
    // but this pattern remains.
    EXPECT_EQ(apply("down", {{"B", "<f|*.b>"}}, {{"A", "<f>.a"}}, {"y <f>"}), 1);
    EXPECT_NE(kiv_find(p, "down", KIV_PATTERN), nullptr) << "stays, linked";
}

TEST_F(Patterns, CollectedGroupsHoldEachTextOnce) {
    kiv_variant(p, 0, "Debug");
    // The group text uses only the directory, so files from one directory give the same text.
    // x/a.lib and x/b.lib share -Lx, and y/c.lib alone gives -Ly.
    ASSERT_EQ(apply("lib", {{"Libs", "<d|*>/<f|*>.lib"}}, {{"", "all.a"}}, {"ar {f|-L<d> }"}), 0);
    ASSERT_TRUE(kiv_find(p, "lib", KIV_PATTERN)->value.pattern->flags & KIV_PAT_COLLECTING);
    for (const char *n : {"x/a.lib", "x/b.lib", "y/c.lib"})
        ASSERT_EQ(kiv_assign_partition(p, kiv_add_file(p, 1, n), nullptr), 0);
    ASSERT_EQ(steps().size(), 1u);
    kiv_binding_list *list = kiv_find(p, "lib", KIV_PATTERN)->value.pattern->lists;
    std::vector<std::string> texts;
    std::vector<kiv_entry *> from;
    for (kiv_binding_element *e = list->elements; e; e = e->next) {
        texts.push_back(kiv_render_tokens(e->tokens));
        from.push_back(e->file);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"-Lx ", "-Ly "}));
    EXPECT_EQ(from[0], nullptr) << "shared by two files";
    // An element that comes from a single file names it, so deleting that file can take the
    // element along.
    EXPECT_EQ(from[1], file("y/c.lib"));
    kiv_delete(p, file("y/c.lib"));
    EXPECT_EQ(list->count, 1u);
}

TEST_F(Patterns, ManyInputsLeaveACollectingStepInAnyOrder) {
    kiv_variant(p, 0, "Debug");
    ASSERT_EQ(apply("link", {{"Objects", "<objs|*.o>"}}, {{"", "app.elf"}}, {"ld {objs|<objs> }"}), 0);
    std::vector<kiv_entry *> objs;
    for (int i = 0; i < 200; ++i) {
        objs.push_back(kiv_add_file(p, 1, ("o" + std::to_string(i) + ".o").c_str()));
        ASSERT_EQ(kiv_assign_partition(p, objs.back(), nullptr), 0);
    }
    ASSERT_EQ(steps().size(), 1u);
    kiv_step *link = steps()[0];
    kiv_binding_list *list = link->pattern->lists;
    // A fixed seed makes a failing order repeat.
    std::mt19937 rng(5);
    std::shuffle(objs.begin(), objs.end(), rng);
    // Stops one short: the step lives as long as an input is left, and link and list would dangle
    // after the last deletion.
    for (size_t i = 0; i + 1 < objs.size(); ++i) {
        // Copied first, since the entry's name is needed after the deletion.
        std::string name = objs[i]->name;
        ASSERT_EQ(kiv_delete(p, objs[i]), 0);
        ASSERT_EQ(link->inputs.count, objs.size() - i - 1);
        ASSERT_EQ(list->count, objs.size() - i - 1);
        size_t live = 0;
        // The count must agree with the cells that still hold a file, not with the length of the
        // cell list.
        for (kiv_cell *c = link->inputs.head; c; c = c->next) live += c->item != nullptr;
        ASSERT_EQ(live, link->inputs.count);
        // Shows that the element of the deleted file went, and not that of some other file.
        for (kiv_binding_element *e = list->elements; e; e = e->next)
            ASSERT_NE(kiv_render_tokens(e->tokens), name + " ");
    }
    EXPECT_EQ(kiv_render_tokens(list->elements->tokens), std::string(objs.back()->name) + " ");
    kiv_delete(p, objs.back());
    EXPECT_TRUE(steps().empty());
}

TEST_F(Patterns, InputSpecsWhoseNamesAreUnboundAddNoInput) {
    kiv_variant(p, 0, "Debug");
    // a.s binds base but not other, so the Inc spec cannot be turned into a file name. The step is
    // still made, with a.s as its single input.
    ASSERT_EQ(apply("two", {{"Src", "<base|*>.s"}, {"Inc", "<other|*>.inc"}}, {{"", "<base>.o"}}, {"as <base>.s"}), 0);
    kiv_entry *a = kiv_add_file(p, 1, "a.s");
    ASSERT_EQ(kiv_assign_partition(p, a, nullptr), 0);
    ASSERT_EQ(steps().size(), 1u);
    EXPECT_EQ(steps()[0]->inputs.count, 1u);
    EXPECT_EQ(kiv_find(p, "Inc", KIV_PARTITION)->value.partition->files.count, 0u);
}

TEST_F(Patterns, ApplyingMakesStepsForFilesAlreadyInThePartition) {
    kiv_variant(p, 0, "Debug");
    kiv_entry *part = kiv_partition(p, "Src");
    std::vector<kiv_entry *> files;
    for (const char *n : {"a.s", "b.s", "c.txt"}) {
        files.push_back(kiv_add_file(p, 1, n));
        // Puts the files in before any pattern reads Src, so the steps must come from applying the
        // pattern and not from an assignment.
        kiv_put_in_partition(p, files.back(), part);
    }
    ASSERT_EQ(apply("asm", {{"Src", "<base|*>.s"}}, {{"", "<base>.o"}}, {"as <base>.s"}), 0);
    EXPECT_EQ(steps().size(), 2u);
    EXPECT_TRUE(files[0]->flags & KIV_F_HAS_STEPS);
    EXPECT_FALSE(files[2]->flags & KIV_F_HAS_STEPS);
    // Groups named after a binding in a pattern that names one output per
    // input do not make it collecting.
    ASSERT_EQ(apply("list", {{"Src", "<t|*>.txt"}}, {{"", "<t>.lst"}}, {"cat {t|<t> }"}), 0);
    EXPECT_FALSE(kiv_find(p, "list", KIV_PATTERN)->value.pattern->flags & KIV_PAT_COLLECTING);
}

}  // namespace

namespace {

// Random edits of a small graph; the sanitizers watch every cascade and the
// links between steps and files must stay consistent.
TEST_F(Patterns, RandomEditsKeepStepsAndFilesConsistent) {
    kiv_variant(p, 0, "Debug");
    // Builds the chain Specs, Sources, Objects, Images: f3.def makes f3.s, which makes f3.o, which
    // goes into app.elf. Results are ignored, because the patterns may be applied again while some
    // of them still exist.
    auto build_patterns = [&] {
        apply("link", {{"Objects", "<objs|*.o>"}}, {{"Images", "app.elf"}}, {"<zellink> {objs|<objs> }"});
        apply("asm", {{"Sources", "<base|*>.s"}}, {{"Objects", "<base>.o"}}, {"<zelasm> <base>.s"});
        apply("gen", {{"Specs", "<g|*>.def"}}, {{"Sources", "<g>.s"}}, {"gen <g>.def"});
    };
    build_patterns();
    std::mt19937 rng(11);
    size_t most = 0, removals = 0;
    for (int round = 0; round < 600; ++round) {
        // With 25 stems the rounds keep meeting the same files, so deletions find something and
        // sources compete with files made from a .def.
        std::string n = "f" + std::to_string(rng() % 25);
        switch (rng() % 7) {
        case 0:
        case 1:
        case 2: {
            const char *ext = rng() % 2 ? ".s" : ".def";
            // The assignment may be refused, for instance for a .s whose pattern is gone at that
            // moment; the checks below must hold either way.
            kiv_assign_partition(p, kiv_add_file(p, 1, (n + ext).c_str()), nullptr);
            break;
        }
        // The name may have no file, and then null is passed on, which kiv_delete refuses.
        case 3: kiv_delete(p, file((n + ".s").c_str())); break;
        case 4: kiv_delete(p, file((n + ".def").c_str())); break;
        case 5: {
            kiv_entry *f = file((n + ".s").c_str());
            kiv_unassign_file(p, f, kiv_file_partition(p, f));
            break;
        }
        case 6:
            // Removing a whole pattern is kept rare so that the graph can grow between such cuts.
            // Half of the time the patterns are not rebuilt at once, which leaves rounds with a
            // broken chain.
            if (rng() % 10 == 0) {
                const char *names[] = {"link", "asm", "gen"};
                kiv_delete(p, kiv_find(p, names[rng() % 3], KIV_PATTERN));
                if (rng() % 2) build_patterns();
            }
            break;
        }
        most = std::max(most, steps().size());
        // From step to file: inputs and outputs must be listed files that point back, an input
        // through its consumers and an output through its single producer.
        for (kiv_step *s : steps()) {
            for (kiv_cell *c = s->inputs.head; c; c = c->next) {
                auto *f = static_cast<kiv_entry *>(c->item);
                ASSERT_TRUE(f->listed && f->value.file);
                ASSERT_TRUE(kiv_cell_holds(f->value.file->consumers, s));
            }
            for (kiv_cell *c = s->outputs.head; c; c = c->next) {
                auto *f = static_cast<kiv_entry *>(c->item);
                ASSERT_TRUE(f->listed && f->value.file);
                ASSERT_EQ(f->value.file->producer, s);
            }
        }
        kiv_iter it;
        // From file to step: a consumer that no longer lists the file would be a stale link left
        // by a cascade.
        for (kiv_entry *f = kiv_first(p, KIV_FILE, &it); f; f = kiv_next(&it)) {
            for (kiv_cell *c = f->value.file->consumers; c; c = c->next)
                ASSERT_TRUE(kiv_list_holds(&static_cast<kiv_step *>(c->item)->inputs, f));
            // A nonzero id on a file means that it is in a partition, which must then be found.
            if (f->id) {
                ASSERT_NE(kiv_file_partition(p, f), nullptr);
            }
        }
    }
    removals = removed.size();
    // Both limits guard the test itself: without them it could pass on a graph that stayed almost
    // empty.
    EXPECT_GE(most, 20u) << "the graph grew";
    EXPECT_GT(removals, 50u) << "cascades removed files";
}

}  // namespace
