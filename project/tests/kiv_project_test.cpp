/*
 * Exercises the project store: named entries of several kinds, variants as bits of a 32-bit set,
 * file names and paths, iteration, dependencies and deletion. Project gives a test its own project
 * and records what the two hooks report, so tests can check both the stored state and the
 * notifications. Entries start as names, become visible to kiv_find once listed, and files then
 * carry variant bits, a packed name and references. The later tests cover that packed form, the
 * restart of the heap and the conversion of names from another path convention.
 */
#include "kiv_project.h"

#include <gtest/gtest.h>

#include "runtime/fname.h"
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The hooks are set in the constructor body, after the project was made, so modified starts at
// zero for the test itself.
struct Project : ::testing::Test {
    kiv_project *p = kiv_new_project("/work/proj/build/demo.kiv");
    int modified = 0;
    std::vector<std::string> removed;
    Project() {
        kiv_set_modified_hook(
            p, [](void *u, kiv_project *) { ++static_cast<Project *>(u)->modified; }, this);
        kiv_set_file_removed_hook(
            p, [](void *u, kiv_entry *f) { static_cast<Project *>(u)->removed.push_back(f->name); }, this);
    }
    ~Project() override { kiv_free(p); }
    // Collects names in the order of iteration, which differs by kind: variants come oldest first,
    // variables newest first.
    std::vector<std::string> names(unsigned kind) {
        std::vector<std::string> out;
        kiv_iter it;
        for (kiv_entry *e = kiv_first(p, kind, &it); e; e = kiv_next(&it)) out.push_back(kiv_name(e));
        return out;
    }
};

TEST_F(Project, NewProjectHasItsNameRootAndDepth) {
    EXPECT_STREQ(p->root, "/work/proj/build/");
    EXPECT_EQ(p->depth, 2);
    EXPECT_STREQ(kiv_value(kiv_find(p, "$ProjectName", KIV_VARIABLE)), "demo");
    EXPECT_STREQ(kiv_value(kiv_find(p, "$$ProjectName", KIV_VARIABLE)), "");
    EXPECT_EQ(kiv_title(p), nullptr);
    kiv_set_title(p, "T");
    kiv_set_description(p, "D");
    EXPECT_STREQ(kiv_title(p), "T");
    EXPECT_STREQ(kiv_description(p), "D");
    // One call for each of the two setters.
    EXPECT_EQ(modified, 2);
    EXPECT_TRUE(p->flags & KIV_P_MODIFIED);
}

TEST_F(Project, RelativeProjectPathIsRootedInTheCurrentDirectory) {
    kiv_project *q = kiv_new_project("../x/y.kiv");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string parent(cwd);
    // Resolves the leading ../ by hand: /a/b is cut to /a/, and x/ then gives /a/x/. The last
    // slash is kept, since a root ends in one.
    parent.resize(parent.rfind('/') + 1);
    EXPECT_EQ(std::string(q->root), parent + "x/");
    kiv_free(q);
}

TEST_F(Project, NamesIgnoreCaseAndTrailingBlanksOncePerKind) {
    // Creates the entry on first use but does not list it, so kiv_find further down still returns
    // null.
    kiv_entry *a = kiv_entry_find(p, "Main.S", KIV_FILE);
    EXPECT_EQ(kiv_entry_find(p, "main.s  ", KIV_FILE), a);
    EXPECT_EQ(kiv_entry_find(p, "MAIN.S\t", KIV_FILE | KIV_LOOKUP_ONLY), a);
    std::vector<kiv_entry *> kinds;
    // The same name may exist once in each kind, so kind is part of the key and the pointers must
    // differ.
    for (unsigned k = 0; k <= KIV_PATTERN; ++k) kinds.push_back(kiv_entry_find(p, "Main.S", k));
    for (unsigned k = 0; k < kinds.size(); ++k)
        for (unsigned j = k + 1; j < kinds.size(); ++j) EXPECT_NE(kinds[k], kinds[j]);
    EXPECT_EQ(kiv_find(p, "main.s", KIV_FILE), nullptr) << "not listed";
    // Names that count as equal must hash alike, or a lookup would search the wrong bucket.
    EXPECT_EQ(kiv_name_hash("ab  ", 4), kiv_name_hash("AB", 2));
}

TEST_F(Project, NameTableGrowsAndKeepsEveryEntry) {
    std::vector<kiv_entry *> files;
    // Enough entries to force the table to grow. The lookups below use the other letter case and
    // expect the very same pointers, so growth must relink entries without moving them.
    for (int i = 0; i < 3000; ++i) files.push_back(kiv_add_file(p, 0, ("src/f" + std::to_string(i) + ".s").c_str()));
    EXPECT_GT(p->bucket_count, 256u);
    for (int i = 0; i < 3000; ++i)
        EXPECT_EQ(kiv_find(p, ("SRC/F" + std::to_string(i) + ".S").c_str(), KIV_FILE), files[i]);
    EXPECT_EQ(names(KIV_FILE).size(), 3000u);
}

TEST_F(Project, VariantsTakeBitsDirectoriesAndCopies) {
    kiv_entry *debug = kiv_variant(p, 0, "Debug");
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->variants, 1u);
    EXPECT_STREQ(kiv_value(debug), "Debug/");
    EXPECT_STREQ(kiv_value(kiv_find(p, "path$Debug", KIV_VARIABLE)), "Debug/");
    kiv_set_var(p, kiv_scope(debug), 1, "opt", "-g", 1);
    kiv_entry *f = kiv_add_file(p, 1, "a.s");
    // Bit 4 belongs to no variant yet; the file is here to stay out of the copy made next.
    kiv_entry *other = kiv_add_file(p, 4, "b.s");
    // The second argument names the variants to copy from. Files in Debug gain the new bit, 1
    // becoming 3, and Debug's own variables are copied along.
    kiv_entry *release = kiv_variant(p, 1, "Release");
    EXPECT_EQ(release->variants, 2u);
    EXPECT_EQ(kiv_variant(p, 0, "release"), release);
    EXPECT_STREQ(kiv_value(kiv_find_var(kiv_scope(release), "opt")), "-g");
    EXPECT_EQ(f->variants, 3u) << "members of Debug join Release";
    EXPECT_EQ(other->variants, 4u);
    // Without a name the variant is looked up by its bit.
    EXPECT_EQ(kiv_variant(p, 2, nullptr), release);
    EXPECT_EQ(names(KIV_VARIANT), (std::vector<std::string>{"Debug", "Release"}));

    // Takes bit 2 away from the files again, 3 becoming 1, and removes the variable that held the
    // directory.
    EXPECT_EQ(kiv_delete(p, release), KIV_OK);
    EXPECT_EQ(f->variants, 1u);
    EXPECT_EQ(kiv_find(p, "path$Release", KIV_VARIABLE), nullptr);
    EXPECT_EQ(kiv_delete(p, debug), KIV_ERR_REFUSED) << "the only variant";
    EXPECT_EQ(p->variant_set, 1u);
}

TEST_F(Project, VariantSetIsFullAtThirtyTwo) {
    // Each variant owns one bit of a 32-bit set, so the thirty-third new name has no bit left.
    for (int i = 0; i < 32; ++i) ASSERT_NE(kiv_variant(p, 0, ("v" + std::to_string(i)).c_str()), nullptr);
    EXPECT_EQ(p->variant_set, 0xFFFFFFFFu);
    EXPECT_EQ(kiv_variant(p, 0, "v32"), nullptr);
    EXPECT_NE(kiv_variant(p, 0, "v7"), nullptr) << "an existing variant is still found";
}

TEST_F(Project, AddFileRecognisesVariantDirectoriesAndTheRoot) {
    kiv_entry *debug = kiv_variant(p, 0, "Debug");
    kiv_variant(p, 0, "Release");
    // A variant directory directly before the leaf is cut from the name, and its bit replaces the
    // requested set: obj/debug/a.o becomes obj/a.o with bit 1. At the very start of the name it
    // stays, as in Debug/c.o. Paths near the root are stored relative to it, even through ../, and
    // others stay absolute.
    struct {
        const char *path;
        const char *name;
        uint32_t bits;
        uint8_t flags;
    } cases[] = {
        {"/work/proj/build/src/a.s", "src/a.s", 0xFFFFFFFF, KIV_F_ROOT_REL},
        {"/work/proj/lib/x.s", "../lib/x.s", 0xFFFFFFFF, KIV_F_ROOT_REL},
        {"/elsewhere/y.s", "/elsewhere/y.s", 0xFFFFFFFF, 0},
        {"obj/debug/a.o", "obj/a.o", 1, KIV_F_ROOT_REL | KIV_F_VARIANT_REL},
        {"/work/proj/build/obj/Release/b.o", "obj/b.o", 2, KIV_F_ROOT_REL | KIV_F_VARIANT_REL},
        {"Debug/c.o", "Debug/c.o", 0xFFFFFFFF, KIV_F_ROOT_REL},
    };
    for (auto &c : cases) {
        kiv_entry *f = kiv_add_file(p, 0xFFFFFFFF, c.path);
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_STREQ(f->name, c.name) << c.path;
        EXPECT_EQ(f->variants, c.bits) << c.path;
        EXPECT_EQ(f->flags & (KIV_F_ROOT_REL | KIV_F_VARIANT_REL), c.flags) << c.path;
    }
    char buf[KIV_PATH_MAX];
    kiv_entry *obj = kiv_find(p, "obj/a.o", KIV_FILE);
    EXPECT_STREQ(kiv_file_path(p, debug, obj, buf, sizeof buf), "/work/proj/build/obj/Debug/a.o");
    // A buffer too small gives null and not a shortened path.
    EXPECT_EQ(kiv_file_path(p, debug, obj, buf, 10), nullptr);
    EXPECT_STREQ(kiv_root_dir(p, obj), "/work/proj/build/");
    EXPECT_STREQ(kiv_variant_dir(debug, obj), "Debug/");
    EXPECT_STREQ(kiv_variant_dir(debug, kiv_find(p, "src/a.s", KIV_FILE)), "");
    EXPECT_STREQ(kiv_root_dir(p, kiv_find(p, "/elsewhere/y.s", KIV_FILE)), "");
}

TEST_F(Project, IterationSurvivesDeletingTheCurrentAndTheNextEntry) {
    kiv_var_scope *ps = kiv_project_scope(p);
    for (const char *n : {"a", "b", "c", "d"}) kiv_set_var(p, ps, 1, n, "x", 0);
    kiv_iter it;
    std::vector<std::string> seen;
    for (kiv_entry *e = kiv_first(p, KIV_VARIABLE, &it); e; e = kiv_next(&it)) {
        seen.push_back(e->name);
        if (seen.back() == "c") {
            // Deletes the entry the loop stands on and then the one it would visit next; the walk
            // must still go on to a.
            kiv_delete(p, e);
            kiv_delete(p, kiv_find(p, "b", KIV_VARIABLE));
        }
    }
    // Variables are pushed: newest first.
    std::vector<std::string> expect = {"d",           "c", "a", "$$DepthOfDotKIVBelowProjectRoot", "$$ProjectName",
                                       "$ProjectName"};
    EXPECT_EQ(seen, expect);
    kiv_entry *f = kiv_add_file(p, 1, "x.s");
    kiv_set_var(p, kiv_scope(f), 1, "one", "1", 0);
    kiv_set_var(p, kiv_scope(f), 1, "two", "2", 0);
    seen.clear();
    for (kiv_entry *e = kiv_first_var(kiv_scope(f), &it); e; e = kiv_next(&it)) {
        seen.push_back(e->name);
        // A null value removes the variable, here the current one of the walk. Its name was copied
        // into seen before.
        kiv_set_var(p, kiv_scope(f), 1, e->name, nullptr, 0);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(kiv_first_var(kiv_scope(f), &it), nullptr);
}

TEST_F(Project, FileStateFollowsKnownAndUpToDateBits) {
    kiv_variant(p, 0, "A");
    kiv_variant(p, 0, "B");
    kiv_entry *f = kiv_add_file(p, 3, "f.s");
    // The state is 0 when an asked variant is not known, 1 when all are up to date and 2 when one
    // is known to be stale. Asking 3 with known 1 gives 0; known 3 and up to date 1 gives 2. Bit 4
    // has no variant, so asking 7 is the same as asking 3.
    struct {
        uint32_t known, up, asked;
        int state;
    } cases[] = {
        {0, 0, 3, 0}, {3, 3, 3, 1}, {1, 1, 3, 0}, {1, 1, 1, 1}, {3, 1, 3, 2}, {2, 0, 2, 2}, {3, 3, 7, 1},
    };
    for (auto &c : cases) {
        f->value.file->known = c.known;
        f->value.file->up_to_date = c.up;
        EXPECT_EQ(kiv_file_state(p, f, c.asked), c.state) << c.known << " " << c.up << " " << c.asked;
    }
    EXPECT_EQ(kiv_file_state(p, kiv_find(p, "A", KIV_VARIANT), 1), 0);
}

TEST_F(Project, DependenciesHoldReferencesOnIncludedFiles) {
    kiv_variant(p, 0, "Debug");
    kiv_entry *a = kiv_add_file(p, 1, "a.s");
    kiv_entry *b = kiv_add_file(p, 1, "b.s");
    kiv_record_dependency(p, "a.s", 1, "/work/proj/build/inc/h.i");
    // The absolute path above and this relative one must reach the same entry, which then counts
    // two references.
    kiv_record_dependency(p, "b.s", 1, "inc/h.i");
    kiv_record_dependency(p, "a.s", 1, "a.s");
    kiv_entry *h = kiv_find(p, "inc/h.i", KIV_FILE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(kiv_file_partition(p, h), p->included_files);
    EXPECT_STREQ(kiv_name(p->included_files), "IncludedFiles");
    EXPECT_EQ(h->listed, 2u);
    kiv_iter it;
    EXPECT_EQ(kiv_first_dependency(p, a, 1, &it), h);
    EXPECT_EQ(kiv_next_dependency(&it), nullptr) << "a file does not depend on itself";
    EXPECT_EQ(kiv_first_dependency(p, a, 2, &it), nullptr);

    EXPECT_EQ(kiv_delete(p, a), KIV_OK);
    // b.s still includes the header, so it loses one reference and stays; with the second deletion
    // the count reaches zero and the header goes too.
    EXPECT_EQ(h->listed, 1u);
    EXPECT_EQ(kiv_delete(p, b), KIV_OK);
    EXPECT_EQ(kiv_find(p, "inc/h.i", KIV_FILE), nullptr);
    EXPECT_EQ(removed, (std::vector<std::string>{"a.s", "b.s", "inc/h.i"}));
    EXPECT_EQ(kiv_delete(p, b), KIV_ERR_REFUSED);
}

TEST_F(Project, DeleteRefusesWhatItCannotDelete) {
    kiv_entry *part = kiv_partition(p, "Sources");
    EXPECT_EQ(kiv_delete(p, part), KIV_ERR_REFUSED);
    EXPECT_EQ(kiv_delete(p, kiv_find(p, "$ProjectName", KIV_VARIABLE)), KIV_ERR_REFUSED);
    EXPECT_EQ(kiv_delete(p, kiv_entry_find(p, "unlisted", KIV_VARIABLE)), KIV_ERR_REFUSED);
    EXPECT_EQ(kiv_delete(p, nullptr), KIV_ERR_REFUSED);
}

}  // namespace

namespace {

TEST_F(Project, FileRecordsKeepTheirNamePacked) {
    // Offsets and lengths exclude separators. In src/a.s the path has length 3, the leaf starts at
    // 4 and the extension at 6, after the dot. A leading slash moves the path to offset 1, so
    // elsewhere/dir has length 13 and its leaf starts at 15.
    struct {
        const char *path;
        uint8_t root, path_off, leaf, ext, root_len, path_len, leaf_len, ext_len;
    } cases[] = {
        {"src/a.s", 0, 0, 4, 6, 0, 3, 1, 1},
        {"a", 0, 0, 0, 0, 0, 0, 1, 0},
        {"../lib/x.kiv", 0, 0, 7, 9, 0, 6, 1, 3},
        {"/elsewhere/dir/y.o", 0, 1, 15, 17, 0, 13, 1, 1},
    };
    for (auto &c : cases) {
        kiv_entry *f = kiv_add_file(p, 0, c.path);
        ASSERT_NE(f, nullptr) << c.path;
        const uint8_t *b = f->value.file->packed.bytes;
        EXPECT_EQ(b[0], c.root) << c.path;
        EXPECT_EQ(b[1], c.path_off) << c.path;
        EXPECT_EQ(b[2], c.leaf) << c.path;
        EXPECT_EQ(b[3], c.ext) << c.path;
        EXPECT_EQ(b[4], c.root_len) << c.path;
        EXPECT_EQ(b[5], c.path_len) << c.path;
        EXPECT_EQ(b[6], c.leaf_len) << c.path;
        EXPECT_EQ(b[7], c.ext_len) << c.path;
        EXPECT_EQ(kiv_packed_style(&f->value.file->packed), 3u);
        zel::fname_parts parts{};
        // Taking the name apart by the packed bytes and joining it again must give the same text,
        // so the bytes lose nothing.
        kiv_unpack_name(f->name, &f->value.file->packed, &parts);
        char out[KIV_PATH_MAX];
        ASSERT_GT(zel::fname_unparse(&parts, 3, out, sizeof out), 0) << c.path;
        EXPECT_STREQ(out, f->name);
    }
    EXPECT_EQ(kiv_packed_style(nullptr), 3u);
    // The leaf starts at 201, which still fits, but the extension starts at 201 + 57 + 1 = 259,
    // above the 255 a byte can hold. The file is refused as a whole.
    std::string deep = std::string(200, 'd') + "/" + std::string(57, 'l') + ".s";
    EXPECT_EQ(kiv_add_file(p, 0, deep.c_str()), nullptr) << "the extension's offset does not fit a byte";
}

}  // namespace

namespace {

// Does not use the fixture, because no project may be alive when the heap is set up again.
TEST(FinalCleanUp, ReleasesEveryBlockAndStartsAgain) {
    kiv_project *p = kiv_new_project("/tmp/one.kiv");
    kiv_add_file(p, 0, "a.s");
    kiv_free(p);
    kiv_free(nullptr);
    kiv_heap_init();
    p = kiv_new_project("/tmp/two.kiv");
    EXPECT_NE(kiv_add_file(p, 0, "a.s"), nullptr);
    EXPECT_STREQ(kiv_value(kiv_find(p, "$ProjectName", KIV_VARIABLE)), "two");
    kiv_free(p);
}

}  // namespace

namespace {

// A file entry as a project written on a backslash host holds it.
kiv_entry *foreign_file(kiv_project *p, const char *name) {
    // The host rules see no directory in a name with backslashes, so the entry is first added as
    // plain text and its packed record is then replaced by one parsed with the other style.
    kiv_entry *f = kiv_add_file(p, 0, name);
    zel::fname_parts parts{};
    parts.style = zel::FNAME_STYLE_BACKSLASH;
    EXPECT_EQ(zel::fname_parse_as(f->name, "c h o s kiv", &parts), 0);
    EXPECT_EQ(kiv_pack_name(f->name, &parts, &f->value.file->packed), 0);
    return f;
}

TEST_F(Project, NamesOfAnotherConventionBecomeHostNames) {
    kiv_entry *rel = foreign_file(p, "src\\sub\\a.s");
    kiv_entry *host = kiv_add_file(p, 0, "b.s");
    // Without a callback, relative names are still converted. The entry itself stays the same and
    // is found under its new name.
    EXPECT_EQ(kiv_reroot_files(p, nullptr, nullptr), 0);
    EXPECT_STREQ(rel->name, "src/sub/a.s");
    EXPECT_EQ(kiv_find(p, "src/sub/a.s", KIV_FILE), rel);
    EXPECT_EQ(kiv_packed_style(&rel->value.file->packed), 3u);
    EXPECT_STREQ(host->name, "b.s");

    kiv_entry *drive = foreign_file(p, "C:\\x\\c.s");
    struct seen {
        std::vector<std::string> roots;
        int calls = 0;
    } s;
    // The host's part in the conversion: in phase 1 it gets a null-terminated list of foreign
    // roots and may replace them in place. C: becomes /mnt/c here, so C:\x\c.s turns into
    // /mnt/c/x/c.s, which lies outside the project root.
    auto cb = [](void *u, const char **roots, int phase) {
        auto *st = static_cast<seen *>(u);
        ++st->calls;
        if (phase == 1)
            for (const char **r = roots; *r; ++r) {
                st->roots.push_back(*r);
                if (!std::strcmp(*r, "C:")) *r = "/mnt/c";
            }
        return 0;
    };
    EXPECT_EQ(kiv_reroot_files(p, cb, &s), 0);
    EXPECT_EQ(s.calls, 2);
    // C: is offered once. The names converted earlier have the host style now and bring no root.
    EXPECT_EQ(s.roots, (std::vector<std::string>{"C:"}));
    EXPECT_STREQ(drive->name, "/mnt/c/x/c.s");
    EXPECT_FALSE(drive->flags & KIV_F_ROOT_REL);

    kiv_entry *kept = foreign_file(p, "d\\e.s");
    // A nonzero return stops the conversion and is passed on to the caller, with the name left as
    // it was.
    EXPECT_EQ(kiv_reroot_files(
                  p, [](void *, const char **, int phase) { return phase ? -3 : 0; }, nullptr),
              -3);
    EXPECT_STREQ(kept->name, "d\\e.s") << "refused by the host";
}

}  // namespace
