/*
 * Exercises project variables end to end: setting and stamping them, finding and unsetting them
 * through a chain of scopes, expanding token lists into text, and joining or shortening paths.
 * Each test starts from a fresh project at "/p/src/demo.kiv", so "demo" and "/p/src/" in the
 * expected values come from that path. Time is simulated: a test writes build_clock, changes a
 * variable, then compares change_time with the clock.
 */
#include "kiv_project.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Owns one project per test and frees it at the end. The members initialise in declaration order,
// so p must stay before ps, which is obtained from it.
struct Vars : ::testing::Test {
    kiv_project *p = kiv_new_project("/p/src/demo.kiv");
    kiv_var_scope *ps = kiv_project_scope(p);
    int modified = 0;
    Vars() {
        // The lambda captures nothing, so it converts to a plain function pointer; the fixture
        // reaches it through the user pointer instead.
        kiv_set_modified_hook(
            p, [](void *u, kiv_project *) { ++static_cast<Vars *>(u)->modified; }, this);
    }
    ~Vars() override { kiv_free(p); }
    const char *value(kiv_var_scope *s, const char *name) { return kiv_value(kiv_find_var(s, name)); }
    // The token borrows both texts and starts unlinked; a test that needs a list sets next itself.
    // The casts only satisfy the non-const fields.
    kiv_token tok(const char *name, const char *text, uint8_t flags = 0) {
        return kiv_token{nullptr, const_cast<char *>(name), const_cast<char *>(text), flags};
    }
};

TEST_F(Vars, DollarNamesAreProtectedAndDoubleDollarNamesChecked) {
    // A plain set of a "$" name must change nothing: the value stays "demo", and the modified hook
    // does not fire.
    kiv_set_var(p, ps, KIV_NEVER, "$ProjectName", "other", 1);
    EXPECT_STREQ(value(ps, "$ProjectName"), "demo");
    EXPECT_EQ(kiv_delete(p, kiv_find(p, "$ProjectName", KIV_VARIABLE)), KIV_ERR_REFUSED);
    EXPECT_EQ(modified, 0);

    struct {
        const char *value;
        // Row order matters, because a row that is not accepted expects the depth left by the row
        // before: "9" and "2x" keep 3, "-1" keeps 8. "010 " gives 8, so a leading zero means octal
        // and a trailing blank is tolerated.
        unsigned depth;
    } depths[] = {{"0x3", 3}, {"9", 3}, {"2x", 3}, {"010 ", 8}, {"-1", 8}, {"0", 0}, {"", 0}};
    for (auto &d : depths) {
        kiv_set_var(p, ps, KIV_NEVER, "$$DepthOfDotKIVBelowProjectRoot", d.value, 1);
        EXPECT_EQ(p->depth, d.depth) << d.value;
    }
    EXPECT_STREQ(value(ps, "$$DepthOfDotKIVBelowProjectRoot"), "0");
    kiv_set_var(p, ps, KIV_NEVER, "$$Other", "x", 1);
    EXPECT_EQ(kiv_find_var(ps, "$$Other"), nullptr);
    kiv_set_var(p, ps, KIV_NEVER, "$$ProjectName", "renamed", 1);
    EXPECT_STREQ(value(ps, "$ProjectName"), "renamed");
    kiv_set_var(p, ps, KIV_NEVER, "$$ProjectName", "", 1);
    EXPECT_STREQ(value(ps, "$ProjectName"), "renamed") << "an empty value has no effect";
}

TEST_F(Vars, StampsFollowChangesOnly) {
    p->build_clock = 1000;
    kiv_entry *v = kiv_set_var(p, ps, 1, "opt", "-g", 1);
    EXPECT_EQ(v->change_time, 1000u);
    p->build_clock = 2000;
    // The name differs in case and by a trailing blank while the value is the same, so the stamp
    // must stay 1000 although the clock reads 2000.
    kiv_set_var(p, ps, 1, "OPT ", "-g", 1);
    EXPECT_EQ(v->change_time, 1000u) << "same value";
    kiv_set_var(p, ps, 1, "opt", "-O", 1);
    EXPECT_EQ(v->change_time, 2000u);
    // The value is unchanged here too, yet a last argument of 0 still clears the stamp.
    kiv_set_var(p, ps, 1, "opt", "-O", 0);
    EXPECT_EQ(v->change_time, 0u) << "unstamped";
    // A null value deletes. The entry is returned and its slot survives, which is why v can be
    // compared again below.
    EXPECT_EQ(kiv_set_var(p, ps, 1, "opt", nullptr, 0), v);
    EXPECT_EQ(kiv_find_var(ps, "opt"), nullptr);
    EXPECT_EQ(kiv_set_var(p, ps, 1, "opt", nullptr, 0), nullptr) << "nothing to delete";
    EXPECT_EQ(kiv_set_var(p, ps, 1, "Opt", "x", 0), v) << "the slot is reused";
    EXPECT_STREQ(v->name, "Opt") << "with the new spelling";
}

TEST_F(Vars, LookUpAndUnsetFollowTheScopeChain) {
    kiv_entry *variant = kiv_variant(p, 0, "Debug");
    kiv_entry *part = kiv_partition(p, "Sources");
    kiv_entry *file = kiv_add_file(p, 1, "a.s");
    kiv_put_in_partition(p, file, part);
    // The same name gets a different value in each of four scopes, so the value read back tells
    // which scope answered.
    const char *n = "config$zelasm";
    kiv_set_var(p, ps, KIV_NEVER, n, "proj", 1);
    kiv_set_var(p, kiv_scope(variant), 1, n, "variant", 1);
    kiv_set_var(p, kiv_scope(part), 1, n, "part", 1);
    kiv_set_var(p, kiv_scope(file), 1, n, "file", 1);
    EXPECT_STREQ(kiv_value(kiv_find_var_for(p, variant, file, n)), "file");

    // Ordered from the outermost scope to the innermost and ended by null; the index passed to
    // kiv_unset_var picks the scope, so 3 is the file.
    kiv_var_scope *chain[] = {ps, kiv_scope(variant), kiv_scope(part), kiv_scope(file), nullptr};
    p->build_clock = 5000;
    EXPECT_EQ(kiv_unset_var(p, chain, 3, n), 0);
    EXPECT_EQ(kiv_find_var(kiv_scope(part), n)->change_time, 5000u) << "the partition's definition is stamped";
    EXPECT_STREQ(kiv_value(kiv_find_var_for(p, variant, file, n)), "part");
    // The first call already removed the file's own definition, so a second one at the same index
    // is refused.
    EXPECT_EQ(kiv_unset_var(p, chain, 3, n), KIV_ERR_REFUSED);
    p->build_clock = 6000;
    // With the partition's definition gone, the next one outward is the variant's, and that is the
    // one stamped with 6000.
    EXPECT_EQ(kiv_unset_var(p, chain, 2, n), 0);
    EXPECT_EQ(kiv_find_var(kiv_scope(variant), n)->change_time, 6000u);
    kiv_unset_var(p, chain, 1, n);
    kiv_unset_var(p, chain, 0, n);
    // Only the file defines this name, so unsetting it leaves no outer definition to stamp. A
    // valueless project entry carries the stamp instead: kiv_find sees it, kiv_find_var does not.
    kiv_set_var(p, kiv_scope(file), 1, "config$x", "f", 1);
    p->build_clock = 7000;
    EXPECT_EQ(kiv_unset_var(p, chain, 3, "config$x"), 0);
    kiv_entry *made = kiv_find(p, "config$x", KIV_VARIABLE);
    ASSERT_NE(made, nullptr) << "made in the project, listed without value";
    EXPECT_EQ(made->value.text, nullptr);
    EXPECT_EQ(made->change_time, 7000u);
    EXPECT_EQ(kiv_find_var(ps, "config$x"), nullptr);
}

TEST_F(Vars, ExpansionInsertsValuesAndPathPrefixes) {
    kiv_entry *debug = kiv_variant(p, 0, "Debug");
    kiv_entry *file = kiv_add_file(p, 1, "a.s");
    // Both definitions of this name are joined with a blank, the project's first, giving "-a -b"
    // even though the chain lists the file before the project.
    kiv_set_var(p, ps, KIV_NEVER, "cliarg$x", "-a", 1);
    kiv_set_var(p, kiv_scope(file), 1, "cliarg$x", "-b", 1);
    kiv_set_var(p, ps, KIV_NEVER, "empty", "", 1);
    kiv_set_var(p, ps, KIV_NEVER, "tool", "zelasm", 1);
    // This scope is local to the test and not part of the project, so it is released separately at
    // the end.
    kiv_var_scope bindings{};
    kiv_entry *b = kiv_scope_add(p, &bindings, "base", "sub/a", 5);
    b->flags |= KIV_F_BINDING | KIV_F_ROOT_REL;
    b->id = 5;
    kiv_var_scope *chain[] = {&bindings, kiv_scope(file), ps, nullptr};
    p->current_variant_dir = debug->value.variant->dir_var;
    // "empty" shows that a found but empty value wins over the default "dflt". "base" becomes
    // "/p/src/" + "sub/a" + ".s", and the variant flag puts "Debug/" before the last path
    // component. After "obj/", the second root-relative token gets no prefix of its own.
    struct {
        std::vector<kiv_token> toks;
        const char *out;
    } cases[] = {
        {{tok("cliarg$x", nullptr)}, "-a -b"},
        {{tok("tool", nullptr), tok(nullptr, " -x")}, "zelasm -x"},
        {{tok("empty", "dflt")}, ""},
        {{tok("missing", nullptr)}, ""},
        {{tok("base", nullptr), tok(nullptr, ".s")}, "/p/src/sub/a.s"},
        {{tok("base", nullptr, KIV_F_VARIANT_REL), tok(nullptr, ".o")}, "/p/src/sub/Debug/a.o"},
        {{tok(nullptr, "../lib/x.s", KIV_F_ROOT_REL)}, "/p/lib/x.s"},
        {{tok(nullptr, "obj/", KIV_F_ROOT_REL), tok(nullptr, "b.o", KIV_F_ROOT_REL)}, "/p/src/obj/b.o"},
        {{tok(nullptr, "x.o", KIV_F_VARIANT_REL)}, "Debug/x.o"},
    };
    for (auto &c : cases) {
        // Linking waits until the vectors are in their final place, since the pointers refer to
        // their elements.
        for (size_t i = 0; i + 1 < c.toks.size(); ++i) c.toks[i].next = &c.toks[i + 1];
        EXPECT_EQ(kiv_expand_string(p, c.toks.data(), chain), c.out);
        // A null buffer only measures; the count includes the terminating zero.
        size_t n = kiv_expand(p, nullptr, c.toks.data(), chain);
        EXPECT_EQ(n, std::strlen(c.out) + 1);
        // Filled with 'x' and exactly n bytes long, so the comparison below also proves that the
        // terminator was written.
        std::string buf(n, 'x');
        EXPECT_EQ(kiv_expand(p, buf.data(), c.toks.data(), chain), n);
        EXPECT_STREQ(buf.c_str(), c.out);
    }
    kiv_token t = tok("a", "b");
    kiv_token u = tok(nullptr, "-c");
    t.next = &u;
    EXPECT_EQ(kiv_expand_string(p, &t, nullptr), "<a|b>-c") << "rendered without a chain";
    char *copy = kiv_expand_new(p, &u, chain);
    EXPECT_STREQ(copy, "-c");
    kiv_free_scope(p, &bindings);
}

TEST_F(Vars, ChangedVariablesSetTheMarker) {
    p->build_clock = 100;
    kiv_set_var(p, ps, KIV_NEVER, "old", "1", 1);
    p->build_clock = 200;
    kiv_set_var(p, ps, KIV_NEVER, "new", "2", 1);
    // The last build falls between the two stamps: "old" at 100 leaves the marker at 0, "new" at
    // 200 sets it.
    p->last_build_time = 150;
    kiv_token t = tok("old", nullptr);
    kiv_var_scope *chain[] = {ps, nullptr};
    kiv_expand_string(p, &t, chain);
    EXPECT_EQ(p->changed_marker, 0u);
    t.name = const_cast<char *>("new");
    kiv_expand_string(p, &t, chain);
    EXPECT_EQ(p->changed_marker, 1u);
}

TEST_F(Vars, PathsCombineAndRelativise) {
    // Each leading "../" takes one directory off the root; for "/p/" and "../../x.s" the first
    // removes "p" and the second stays, giving "/../x.s". The variant directory goes just before
    // the file name.
    struct {
        const char *root;
        const char *vdir;
        const char *text;
        const char *out;
    } combine[] = {
        {"C:/p/", "Debug/", "obj/a.o", "C:/p/obj/Debug/a.o"},
        {"/p/src/", "", "../lib/x.s", "/p/lib/x.s"},
        {"/p/", "", "../../x.s", "/../x.s"},
        {"/", "", "../x.s", "/../x.s"},
        {"/p/", "Debug/", "a.o", "/p/Debug/a.o"},
        {"", "Debug/", "../a.o", "../Debug/a.o"},
        {"/p/", "", "/abs", "/p/abs"},
    };
    for (auto &c : combine) EXPECT_EQ(kiv_combine_path(c.root, c.vdir, c.text), c.out) << c.root << c.text;

    // Depth limits how many levels a result may climb. "/q/x.s" needs two "../" from "/p/src/", so
    // it is shortened at depth 2 but returned whole at depth 1.
    struct {
        const char *path;
        unsigned depth;
        const char *out;
    } rel[] = {
        {"/p/src/a.s", 2, "a.s"},     {"/P/SRC/a.s", 2, "a.s"}, {"/p/lib/x.s", 2, "../lib/x.s"},
        {"/q/x.s", 2, "../../q/x.s"}, {"/q/x.s", 1, "/q/x.s"},  {"/p/lib/x.s", 0, "/p/lib/x.s"},
        {"rel/x.s", 2, "rel/x.s"},
    };
    for (auto &c : rel) {
        p->depth = static_cast<uint8_t>(c.depth);
        EXPECT_EQ(kiv_relative_path(p, c.path), c.out) << c.path << " " << c.depth;
    }
    // Depth is still 2 from the last row and the path lies below the project directory, so length
    // alone prevents shortening.
    std::string longpath = "/p/src/" + std::string(300, 'x');
    EXPECT_EQ(kiv_relative_path(p, longpath), longpath) << "too long for a name: unchanged";
}

}  // namespace
