/*
 * Checks what a kiv project keeps when it is saved and opened again, which damaged files are
 * refused, and how file names change on opening or on saving under a new name. The fixture opens a
 * new project p in a temporary directory and fill() gives it a known model. kiv_save or bytes_of()
 * turns that into bytes, and reopen() or kiv_read_bytes builds a second project from them.
 * names(), vars() and steps() flatten projects to strings, so that two can be compared. Damage is
 * done by decoding the bytes to a kiv_file_image, altering that and encoding it again.
 */
#include "kiv_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kiv_file_image.h"
#include "runtime/byteorder.h"
#include "runtime/fname.h"
#include "cmake/test_files.h"

namespace fs = std::filesystem;

using zel_test::read_text;

namespace {

// One part of a pattern as pattern() takes it. In an input text a wildcard binds a name for the
// other parts: <img|*>.elf matched with other.elf gives img=other, so the output <img>.hex becomes
// other.hex.
struct part_text {
    const char *partition;
    const char *text;
};

// A project with something of every kind: two variants, partitions made by
// two patterns, variables in every scope, files with steps, a dependency,
// up-to-date states, step times and a tool data record.
struct KivFile : ::testing::Test {
    fs::path dir;
    std::string path;
    // Owned by the fixture and freed in its destructor. A test must not free it, while each
    // further project it opens is its own to free.
    kiv_project *p = nullptr;

    KivFile() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kiv_file_XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directory(dir / "build");
        path = (dir / "build" / "demo.kiv").string();
        // The 1 lets the open succeed although demo.kiv does not exist yet; with 0 a missing file
        // is KIV_ERR_OPEN. Until the first save the file holds a single zero byte.
        EXPECT_EQ(kiv_open(path.c_str(), 1, &p, nullptr), 0);
    }
    ~KivFile() override {
        kiv_free(p);
        fs::remove_all(dir);
    }

    // Defines or replaces the parts of one pattern within a single edit. Each new part is added
    // after the previous one, so the parts keep the order of the vectors.
    void pattern(const char *name, std::vector<part_text> in, std::vector<part_text> out,
                 std::vector<const char *> cmds) {
        // Nothing is complete before kiv_pattern_end_edit below; fill() calls this before it adds
        // files, so that the patterns are there when the files are assigned.
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, name));
        kiv_entry *after = nullptr;
        for (auto &i : in)
            EXPECT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_INPUT_PART, after), i.partition, i.text), 0);
        // Each kind of part starts its own chain. Without the reset the first output would be
        // placed after the last input.
        after = nullptr;
        for (auto &o : out)
            EXPECT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_OUTPUT_PART, after), o.partition, o.text), 0);
        after = nullptr;
        for (auto *c : cmds) EXPECT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_COMMAND_PART, after), "", c), 0);
        EXPECT_EQ(kiv_pattern_end_edit(ed, nullptr, 1), 0);
    }

    // Builds the model the tests count on. The two sources lead to three steps: a.s to a.o,
    // sub/b.s to sub/b.o, and both objects to demo.elf.
    void fill() {
        kiv_set_title(p, "Demo project");
        kiv_set_description(p, "Every kind of thing");
        kiv_entry *debug = kiv_variant(p, 0, "Debug");
        kiv_entry *release = kiv_variant(p, debug->variants, "Release");
        // A failed ASSERT leaves only fill(), not the test that called it, so the test would go on
        // with a half-built project.
        ASSERT_TRUE(debug && release);
        pattern("link", {{"Objects", "<objs|*.o>"}}, {{"Images", "<$ProjectName>.elf"}},
                {"<zellink> -o <$ProjectName>.elf {objs|<objs> }"});
        pattern("asm", {{"Sources", "<base|*>.s"}}, {{"Objects", "<base>.o"}},
                {"<zelasm> <base>.s -o <base>.o", "echo done"});
        // The 3 is a mask of both variants, bit 1 for Debug and bit 2 for Release. The null
        // partition leaves the choice to the patterns: *.s is the input of asm, so the files land
        // in Sources.
        for (const char *n : {"a.s", "sub/b.s"})
            ASSERT_EQ(kiv_assign_partition(p, kiv_add_file(p, 3, n), nullptr), 0) << n;
        kiv_var_scope *ps = kiv_project_scope(p);
        // config$zelasm is set in the project, Debug and a.s scopes with a different value each
        // time, so a value read back into the wrong scope shows up. This one also holds a line
        // break that has to survive the file.
        kiv_set_var(p, ps, KIV_NEVER, "config$zelasm", "-cpu=ZEL2\n-g?", 1);
        kiv_set_var(p, ps, 1, "OnlyDebug", "yes", 0);
        kiv_set_var(p, kiv_scope(debug), 1, "config$zelasm", "-PD.DEBUG=1", 1);
        kiv_set_var(p, kiv_scope(kiv_find(p, "Sources", KIV_PARTITION)), KIV_NEVER, "inc", "include", 1);
        kiv_entry *a_s = kiv_find(p, "a.s", KIV_FILE);
        kiv_set_var(p, kiv_scope(a_s), KIV_NEVER, "config$zelasm", "-list", 1);
        // Recorded against the object file, yet the tests look it up from a.s, the source that a.o
        // is made from.
        kiv_record_dependency(p, "a.o", 1, "defs.h");
        // Both variants have a known state but only bit 1 is up to date. After reopening,
        // kiv_file_state therefore has to give 1 for variant 1 and 2 for variant 2.
        a_s->value.file->up_to_date = 1;
        a_s->value.file->known = 3;
        // A time that differs from the other steps, so steps() notices if times are lost or
        // attached to the wrong step.
        kiv_find(p, "a.o", KIV_FILE)->value.file->producer->time = 12345;
        p->last_build_time = 0x5A5A5A5A;
        // The record is put together by hand. Entry and record must point at each other, and the
        // text is allocated from the project, so it must not be freed separately.
        kiv_entry *td = kiv_entry_find(p, "zelasm", KIV_TOOL_DATA);
        auto *rec = kiv_new<kiv_tool_data>(p, KIV_TAG_TOOL_DATA);
        rec->entry = td;
        rec->project = p;
        rec->text = kiv_text(p, "tool text");
        td->value.tool = rec;
        kiv_entry_list(p, td);
    }

    // Writes a project to memory instead of to its path, which leaves the file on disk as it is.
    std::vector<uint8_t> bytes_of(kiv_project *project, int level) {
        char *buf = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&buf, &size);
        EXPECT_EQ(kiv_write_file(project, level, f), 0);
        // With open_memstream, buf and size are only valid after a flush or close, so the stream
        // is closed before the copy. The buffer then belongs to the caller, hence the free below.
        fclose(f);
        std::vector<uint8_t> out(buf, buf + size);
        free(buf);
        return out;
    }

    // Reads the saved file into a second project, independent of p, which the caller frees. It is
    // null if the open failed, so tests check it before use.
    kiv_project *reopen() {
        kiv_project *q = nullptr;
        EXPECT_EQ(kiv_open(path.c_str(), 0, &q, nullptr), 0);
        return q;
    }

    // Lists the names of one kind in the order of iteration. Comparing two such lists therefore
    // also compares their order.
    static std::vector<std::string> names(kiv_project *q, unsigned kind) {
        std::vector<std::string> out;
        kiv_iter it;
        for (kiv_entry *e = kiv_first(q, kind, &it); e; e = kiv_next(&it)) out.push_back(kiv_name(e));
        return out;
    }
    static std::vector<std::string> vars(kiv_var_scope *s) {
        std::vector<std::string> out;
        kiv_iter it;
        for (kiv_entry *v = kiv_first_var(s, &it); v; v = kiv_next(&it))
            out.push_back(std::string(kiv_name(v)) + "=" + kiv_value(v));
        // Sorted, so that two scopes compare equal whatever order their variables are stored in.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Gives one line for each step, such as "asm: a.s -> a.o t=12345". Comparing the lines of two
    // projects covers pattern, inputs, outputs, time and the order of the steps at once.
    static std::vector<std::string> steps(kiv_project *q) {
        std::vector<std::string> out;
        for (kiv_cell *c = q->steps.head; c; c = c->next) {
            // A cell of the step list may be empty; without this check the null item would be
            // dereferenced below.
            if (!c->item) continue;
            auto *s = static_cast<kiv_step *>(c->item);
            std::string d = std::string(kiv_name(s->pattern->entry)) + ":";
            for (kiv_cell *i = s->inputs.head; i; i = i->next)
                d += std::string(" ") + static_cast<kiv_entry *>(i->item)->name;
            d += " ->";
            for (kiv_cell *o = s->outputs.head; o; o = o->next)
                d += std::string(" ") + static_cast<kiv_entry *>(o->item)->name;
            d += " t=" + std::to_string(s->time);
            out.push_back(d);
        }
        return out;
    }
};

TEST_F(KivFile, FullSaveAndFreshOpenKeepEverything) {
    fill();
    // A null path saves to the project's own file, and a null stream means no stream is supplied
    // by the caller.
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);
    EXPECT_FALSE(p->flags & KIV_P_MODIFIED);
    // The new content is first written under the extension LJW. A successful save must not leave
    // that name behind.
    EXPECT_FALSE(fs::exists(dir / "build" / "demo.LJW"));
    std::string saved = read_text(path);
    // Only when the variable is set: keeps a copy of the saved project in that directory, which
    // must already exist, since ofstream does not create it.
    if (const char *corpus = getenv("KIV_WRITE_CORPUS"))
        std::ofstream(std::string(corpus) + "/full_demo.kiv", std::ios::binary) << saved;

    kiv_project *q = reopen();
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(q->flags & KIV_P_MODIFIED);
    EXPECT_STREQ(kiv_title(q), "Demo project");
    EXPECT_STREQ(kiv_description(q), "Every kind of thing");
    EXPECT_EQ(q->last_build_time, 0x5A5A5A5Au);
    // The set of used variants and the partition counter are compared as well, because the
    // reopened project is extended further down and goes on from them.
    EXPECT_EQ(q->variant_set, p->variant_set);
    EXPECT_EQ(q->partition_counter, p->partition_counter);
    EXPECT_EQ(names(q, KIV_VARIANT), names(p, KIV_VARIANT));
    EXPECT_EQ(names(q, KIV_VARIANT), (std::vector<std::string>{"Debug", "Release"}));
    EXPECT_EQ(names(q, KIV_PARTITION), names(p, KIV_PARTITION));
    EXPECT_EQ(names(q, KIV_VARIABLE), names(p, KIV_VARIABLE));
    EXPECT_EQ(names(q, KIV_FILE), names(p, KIV_FILE));
    EXPECT_EQ(names(q, KIV_PATTERN), names(p, KIV_PATTERN));
    EXPECT_EQ(names(q, KIV_TOOL_DATA), std::vector<std::string>{"zelasm"});
    EXPECT_STREQ(kiv_find(q, "zelasm", KIV_TOOL_DATA)->value.tool->text, "tool text");
    EXPECT_EQ(vars(kiv_project_scope(q)), vars(kiv_project_scope(p)));
    for (const char *v : {"Debug", "Release"})
        EXPECT_EQ(vars(kiv_scope(kiv_find(q, v, KIV_VARIANT))), vars(kiv_scope(kiv_find(p, v, KIV_VARIANT)))) << v;
    // Comparing q with p alone would also pass if both scopes were empty, so the expected text is
    // spelled out once for each kind of scope.
    EXPECT_EQ(vars(kiv_scope(kiv_find(q, "Debug", KIV_VARIANT))),
              std::vector<std::string>{"config$zelasm=-PD.DEBUG=1"});
    EXPECT_EQ(vars(kiv_scope(kiv_find(q, "Sources", KIV_PARTITION))), std::vector<std::string>{"inc=include"});
    EXPECT_EQ(vars(kiv_scope(kiv_find(q, "a.s", KIV_FILE))), std::vector<std::string>{"config$zelasm=-list"});
    EXPECT_STREQ(kiv_value(kiv_find(q, "Release", KIV_VARIANT)), kiv_value(kiv_find(p, "Release", KIV_VARIANT)));
    EXPECT_EQ(steps(q), steps(p));
    EXPECT_EQ(steps(q).size(), 3u);
    EXPECT_EQ(kiv_file_state(q, kiv_find(q, "a.s", KIV_FILE), 1), 1);
    EXPECT_EQ(kiv_file_state(q, kiv_find(q, "a.s", KIV_FILE), 2), 2);
    kiv_iter it;
    // defs.h was recorded for variant 1 only, so it is asked for with that mask. It was never
    // assigned a partition in fill(), and is expected in IncludedFiles.
    kiv_entry *dep = kiv_first_dependency(q, kiv_find(q, "a.s", KIV_FILE), 1, &it);
    ASSERT_NE(dep, nullptr);
    EXPECT_STREQ(kiv_name(dep), "defs.h");
    EXPECT_STREQ(kiv_name(kiv_file_partition(q, dep)), "IncludedFiles");
    EXPECT_STREQ(kiv_name(kiv_file_tool(kiv_find(q, "a.s", KIV_FILE))), "asm");
    EXPECT_STREQ(kiv_name(kiv_file_output(kiv_find(q, "a.o", KIV_FILE))), "demo.elf");

    // Saved again, the file is the same byte for byte.
    std::vector<uint8_t> again = bytes_of(q, KIV_SAVE_FULL);
    // This needs the order of entries, lists and steps to be the same after reading as before
    // writing. A change that reorders any of them on load fails here even if the lists above still
    // agree.
    EXPECT_EQ(std::string(again.begin(), again.end()), saved);

    // The model read back works: a new source gets its steps, a deleted one takes its own along.
    ASSERT_EQ(kiv_assign_partition(q, kiv_add_file(q, 3, "c.s"), nullptr), 0);
    EXPECT_NE(kiv_find(q, "c.o", KIV_FILE), nullptr);
    // c.s adds only its asm step, as c.o joins the inputs of the existing link step: 3 + 1 = 4.
    // Deleting a.s then removes a.o and the step between them, back to 3.
    EXPECT_EQ(steps(q).size(), 4u);
    EXPECT_EQ(kiv_delete(q, kiv_find(q, "a.s", KIV_FILE)), 0);
    EXPECT_EQ(kiv_find(q, "a.o", KIV_FILE), nullptr);
    EXPECT_EQ(steps(q).size(), 3u);
    kiv_free(q);
}

TEST_F(KivFile, TemplateSaveLeavesOutFilesAndBuildState) {
    fill();
    // p keeps its files and steps in memory; only what is written is reduced. That is why p can
    // still be compared with q below.
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_TEMPLATE, nullptr), 0);
    kiv_project *q = reopen();
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(names(q, KIV_FILE).empty());
    EXPECT_TRUE(names(q, KIV_TOOL_DATA).empty());
    EXPECT_TRUE(steps(q).empty());
    EXPECT_EQ(names(q, KIV_PATTERN), names(p, KIV_PATTERN));
    EXPECT_EQ(names(q, KIV_VARIANT), names(p, KIV_VARIANT));
    EXPECT_EQ(vars(kiv_scope(kiv_find(q, "Sources", KIV_PARTITION))), std::vector<std::string>{"inc=include"});
    // A template takes files again.
    EXPECT_EQ(kiv_assign_partition(q, kiv_add_file(q, 3, "x.s"), nullptr), 0);
    // One file gives two steps, x.s to x.o and x.o to demo.elf, which shows that the patterns came
    // back in working order.
    EXPECT_EQ(steps(q).size(), 2u);
    kiv_free(q);

    // The file and step sections are empty counts.
    std::vector<uint8_t> b = bytes_of(p, KIV_SAVE_TEMPLATE);
    kiv_file_image im;
    // Decoded without building a project, to look at the stored sections directly. Partitions and
    // patterns are still present, but their file and step lists must be empty too, or they would
    // refer to records that were not written.
    ASSERT_TRUE(kiv_decode_image(b.data(), b.size(), im, nullptr));
    EXPECT_EQ(im.step_slots, 0);
    EXPECT_TRUE(im.files.empty() && im.steps.empty() && im.tool_data.empty());
    for (const kiv_fpartition &part : im.partitions) {
        EXPECT_TRUE(part.files.empty());
    }
    for (const kiv_fpattern &pat : im.patterns) {
        EXPECT_TRUE(pat.lists.empty());
    }
}

// Byte 6 of the file holds the level. The cases show the minimum at work: file level 1 saved in
// full gives 1, the same project saved as template gives 0, and file level 2 saved with files
// gives 1.
TEST_F(KivFile, LevelByteIsTheSmallerOfFileAndSaveLevel) {
    fill();
    EXPECT_EQ(bytes_of(p, KIV_SAVE_FULL)[6], 0);  // a new project carries 0
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);
    kiv_project *q = reopen();
    q->file_level = 1;  // as read from a files-level save
    EXPECT_EQ(bytes_of(q, KIV_SAVE_FULL)[6], 1);
    EXPECT_EQ(bytes_of(q, KIV_SAVE_TEMPLATE)[6], 0);
    q->file_level = 2;
    EXPECT_EQ(bytes_of(q, KIV_SAVE_FILES)[6], 1);
    kiv_free(q);
}

TEST_F(KivFile, FailedSaveLeavesTheOldFileAlone) {
    fill();
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);
    std::string before = read_text(path);
    kiv_set_title(p, "Changed");
    // The temporary name is taken by a directory: nothing can be written.
    fs::create_directory(dir / "build" / "demo.LJW");
    EXPECT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), KIV_ERR_OPEN);
    EXPECT_EQ(read_text(path), before);
    EXPECT_TRUE(p->flags & KIV_P_MODIFIED);
    fs::remove(dir / "build" / "demo.LJW");
    // A stream that cannot take the bytes is a write error.
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, full), KIV_ERR_IO);
    fclose(full);
    EXPECT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);
    // The title changed above reaches the file only with this save, which proves that the earlier
    // failures did not leave the project unable to save.
    EXPECT_NE(read_text(path), before);
}

TEST_F(KivFile, SaveWithoutExtensionStillGoesThroughATemporaryFile) {
    fill();
    // There is no extension to replace here, so the temporary name is looked for with .LJW
    // appended to the whole name.
    std::string plain = (dir / "build" / "plainname").string();
    ASSERT_EQ(kiv_save(p, plain.c_str(), KIV_SAVE_FULL, nullptr), 0);
    EXPECT_FALSE(fs::exists(plain + ".LJW"));
    kiv_project *q = nullptr;
    ASSERT_EQ(kiv_open(plain.c_str(), 0, &q, nullptr), 0);
    EXPECT_EQ(names(q, KIV_FILE), names(p, KIV_FILE));
    kiv_free(q);
}

TEST_F(KivFile, NewNameRenamesTheProjectAndItsOutputsUnlessItsNameIsFixed) {
    fill();
    // Gives demo.elf a consumer, so that the rename has to reach a step bound to the old name and
    // not only the step that produces the image.
    pattern("hex", {{"Images", "<img|*>.elf"}}, {{"Hex", "<img>.hex"}}, {"tohex <img>.elf"});
    ASSERT_NE(kiv_find(p, "demo.elf", KIV_FILE), nullptr);
    std::string other = (dir / "build" / "other.kiv").string();
    // Saving under another name changes the project in memory as well: its path, $ProjectName and
    // the outputs named after it. The link output <$ProjectName>.elf turns from demo.elf into
    // other.elf.
    ASSERT_EQ(kiv_save(p, other.c_str(), KIV_SAVE_FULL, nullptr), 0);
    EXPECT_STREQ(p->path, other.c_str());
    EXPECT_TRUE(fs::exists(other));
    EXPECT_STREQ(kiv_value(kiv_find_var(kiv_project_scope(p), "$ProjectName")), "other");
    EXPECT_EQ(kiv_find(p, "demo.elf", KIV_FILE), nullptr);
    kiv_entry *elf = kiv_find(p, "other.elf", KIV_FILE);
    ASSERT_NE(elf, nullptr);
    // The step made for the image binds its new name.
    ASSERT_NE(elf->value.file->consumers, nullptr);
    // The consumers list holds steps. The hex step matched <img|*>.elf, so its binding must have
    // followed the file from img=demo to img=other.
    auto *hex = static_cast<kiv_step *>(elf->value.file->consumers->item);
    EXPECT_EQ(vars(&hex->bindings), std::vector<std::string>{"img=other"});
    // What was saved is the renamed project.
    kiv_project *q = nullptr;
    ASSERT_EQ(kiv_open(other.c_str(), 0, &q, nullptr), 0);
    EXPECT_NE(kiv_find(q, "other.elf", KIV_FILE), nullptr);
    kiv_free(q);

    // The variable with two dollar signs fixes the name. The save to third.kiv then gives
    // $ProjectName the value "fixed" instead of "third", and no third.elf appears.
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "$$ProjectName", "fixed", 1);
    std::string third = (dir / "build" / "third.kiv").string();
    ASSERT_EQ(kiv_save(p, third.c_str(), KIV_SAVE_FULL, nullptr), 0);
    EXPECT_STREQ(kiv_value(kiv_find_var(kiv_project_scope(p), "$ProjectName")), "fixed");
    EXPECT_EQ(kiv_find(p, "third.elf", KIV_FILE), nullptr);
}

TEST_F(KivFile, OpenResults) {
    // Starts as a non-null value on purpose, so the check below proves that a failed open clears
    // the pointer and does not merely leave it alone.
    kiv_project *q = reinterpret_cast<kiv_project *>(1);
    EXPECT_EQ(kiv_open(nullptr, 0, &q, nullptr), KIV_ERR_NO_PATH);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(kiv_open((dir / "missing.kiv").c_str(), 0, &q, nullptr), KIV_ERR_OPEN);
    // Created but never saved: one zero byte, no project file yet.
    EXPECT_EQ(fs::file_size(path), 1u);
    EXPECT_EQ(kiv_open(path.c_str(), 0, &q, nullptr), KIV_ERR_FORMAT);
    fill();
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);
    std::string whole = read_text(path);
    // Every cut of the file is refused without a project.
    for (size_t n = 5; n < whole.size(); n += 7) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, n);
        EXPECT_EQ(kiv_open(path.c_str(), 0, &q, nullptr), KIV_ERR_IO) << n;
        EXPECT_EQ(q, nullptr);
    }
}

// The bytes decode well here, but the model they describe contradicts itself. Refusing it is
// therefore the job of the step that builds the project from the image.
TEST_F(KivFile, DamagedModelReferencesAreRefused) {
    fill();
    std::vector<uint8_t> good = bytes_of(p, KIV_SAVE_FULL);
    kiv_file_image base;
    ASSERT_TRUE(kiv_decode_image(good.data(), good.size(), base, nullptr));
    struct Case {
        const char *what;
        // A plain function pointer is enough because these lambdas capture nothing.
        void (*damage)(kiv_file_image &);
    };
    const Case cases[] = {
        {"one name twice", [](kiv_file_image &m) { m.entries.push_back(m.entries[0]); }},
        {"file without record",
         [](kiv_file_image &m) {
             m.files.pop_back();
             m.step_slots = m.step_slots;
         }},
        {"variant without record", [](kiv_file_image &m) { m.variants.pop_back(); }},
        {"step input the file does not know",
         [](kiv_file_image &m) {
             for (kiv_ffile &f : m.files) f.consumers.clear();
         }},
        {"producer that makes nothing",
         [](kiv_file_image &m) {
             for (kiv_ffile &f : m.files) f.producer = 0;
         }},
        {"listed count zero", [](kiv_file_image &m) { m.entries[0].listed = 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on a fresh copy; otherwise the damage of earlier cases would add up and
        // hide which one caused the refusal.
        kiv_file_image im = base;
        c.damage(im);
        std::vector<uint8_t> bytes = kiv_encode_image(im);
        kiv_project *q = kiv_new_project(path.c_str());
        EXPECT_EQ(kiv_read_bytes(q, bytes.data(), bytes.size()), KIV_ERR_IO);
        // The project exists before the read, so it has to be freed after a refused read too,
        // whatever part of the model was already built.
        kiv_free(q);
    }
}

// The checks of the links between entries, files and steps each name
// themselves when they refuse a file.
TEST_F(KivFile, DamagedLinksNameTheirCheck) {
    fill();
    std::vector<uint8_t> good = bytes_of(p, KIV_SAVE_FULL);
    kiv_file_image base;
    ASSERT_TRUE(kiv_decode_image(good.data(), good.size(), base, nullptr));
    // Numbers in the file start at 1, so entry i is stored as i + 1 and 0 means that there is
    // none.
    auto entry = [](const kiv_file_image &m, const char *name) {
        for (size_t i = 0; i < m.entries.size(); ++i)
            if (m.entries[i].name == name) return uint16_t(i + 1);
        return uint16_t(0);
    };
    // Finds the file record through its entry number. For an unknown name it reports a failure and
    // returns the first record, only because a reference has to refer to something.
    auto file = [&](kiv_file_image &m, const char *name) -> kiv_ffile & {
        for (kiv_ffile &f : m.files)
            if (f.entry == entry(m, name)) return f;
        ADD_FAILURE() << name;
        return m.files[0];
    };
    // The producer is a step number starting at 1, hence the minus one. It may only be used for
    // files that have a producer: with 0 the index would wrap around to a huge value.
    auto step_of = [&](kiv_file_image &m, const char *output) -> kiv_fstep & {
        return m.steps[size_t(file(m, output).producer - 1)];
    };
    struct Case {
        std::string problem;
        // std::function is needed here, since the lambdas use the helpers above by reference.
        std::function<void(kiv_file_image &)> damage;
    };
    // Each case breaks one side of a link that is stored twice, in the file record and in the step
    // or partition. Giving a.s the consumer of sub/b.s, for example, leaves the step that has a.s
    // as input missing from its list.
    const Case cases[] = {
        {"one name twice", [&](kiv_file_image &m) { m.entries.push_back(m.entries[entry(m, "a.s") - 1]); }},
        // A variable the new project has before it reads anything.
        {"one name twice", [&](kiv_file_image &m) { m.entries.push_back(m.entries[entry(m, "$ProjectName") - 1]); }},
        {"second record of file " + std::to_string(entry(base, "a.o")),
         [&](kiv_file_image &m) { m.files.push_back(file(m, "a.o")); }},
        {"file in two partitions",
         [&](kiv_file_image &m) { m.partitions[0].files.push_back(m.partitions[1].files[0]); }},
        {"file produced by two steps",
         [&](kiv_file_image &m) { step_of(m, "a.o").outputs.push_back(step_of(m, "sub/b.o").outputs[0]); }},
        {"step input named twice",
         [&](kiv_file_image &m) { step_of(m, "a.o").inputs.push_back(step_of(m, "a.o").inputs[0]); }},
        {"producing step does not match",
         [&](kiv_file_image &m) { file(m, "a.o").producer = file(m, "sub/b.o").producer; }},
        {"consuming steps do not match",
         [&](kiv_file_image &m) { file(m, "a.s").consumers.push_back(file(m, "a.s").consumers[0]); }},
        {"consuming steps do not match",
         [&](kiv_file_image &m) { file(m, "a.s").consumers[0] = file(m, "sub/b.s").consumers[0]; }},
        {"consuming steps do not match", [&](kiv_file_image &m) { file(m, "a.o").consumers.clear(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.problem);
        kiv_file_image im = base;
        c.damage(im);
        std::vector<uint8_t> bytes = kiv_encode_image(im);
        kiv_project *q = kiv_new_project(path.c_str());
        std::string problem;
        EXPECT_EQ(kiv_read_bytes(q, bytes.data(), bytes.size(), &problem), KIV_ERR_IO);
        // The text is compared as well as the error code, so a case cannot pass because a
        // different check happened to refuse the file first.
        EXPECT_EQ(problem, c.problem);
        kiv_free(q);
    }
}

// A file entry as a project saved on a backslash host holds it.
void write_as_backslash_name(kiv_entry *f) {
    zel::fname_parts parts{};
    parts.style = zel::FNAME_STYLE_BACKSLASH;
    ASSERT_EQ(zel::fname_parse_as(f->name, "c h o s kiv", &parts), 0);
    ASSERT_EQ(kiv_pack_name(f->name, &parts, &f->value.file->packed), 0);
}

TEST_F(KivFile, OpeningGivesNamesOfAnotherConventionHostNames) {
    for (const char *n : {"src\\main.s", "lib\\sub\\util.s", "x\\y.s"}) write_as_backslash_name(kiv_add_file(p, 3, n));
    kiv_add_file(p, 3, "x/y.s");  // the host name "x\y.s" would take is in use
    kiv_add_file(p, 3, "b.s");
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);

    kiv_project *q = reopen();
    ASSERT_NE(q, nullptr);
    // Opening may change the order as names are converted, so both sides are compared sorted.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // x\y.s stays as it was, because x/y.s already belongs to another file and two entries may not
    // share a name.
    EXPECT_EQ(sorted(names(q, KIV_FILE)),
              (std::vector<std::string>{"b.s", "lib/sub/util.s", "src/main.s", "x/y.s", "x\\y.s"}));
    for (const char *n : {"src/main.s", "lib/sub/util.s", "b.s", "x/y.s"}) {
        kiv_entry *f = kiv_find(q, n, KIV_FILE);
        ASSERT_NE(f, nullptr) << n;
        EXPECT_EQ(kiv_packed_style(&f->value.file->packed), unsigned(zel::FNAME_STYLE_HOST)) << n;
        EXPECT_TRUE(f->flags & KIV_F_ROOT_REL) << n;
        EXPECT_EQ(f->variants, 3u) << n;
    }
    EXPECT_EQ(kiv_find(q, "src\\main.s", KIV_FILE), nullptr);
    EXPECT_EQ(kiv_packed_style(&kiv_find(q, "x\\y.s", KIV_FILE)->value.file->packed),
              unsigned(zel::FNAME_STYLE_BACKSLASH));
    EXPECT_TRUE(q->flags & KIV_P_MODIFIED) << "the names differ from the file's";

    // Saved again, the file holds the host names and opens unchanged.
    ASSERT_EQ(kiv_save(q, nullptr, KIV_SAVE_FULL, nullptr), 0);
    kiv_free(q);
    std::string saved = read_text(path);
    // The length 11 takes in the terminating zero after the ten characters, so a longer name that
    // merely starts like this does not match.
    EXPECT_NE(saved.find(std::string("src/main.s", 11)), std::string::npos);
    EXPECT_EQ(saved.find("src\\main.s"), std::string::npos);
    EXPECT_EQ(saved.find("sub\\util"), std::string::npos);
    q = reopen();
    ASSERT_NE(q, nullptr);
    // Nothing is left to convert: the one remaining backslash name is still blocked by x/y.s, and
    // that alone must not mark the project as modified.
    EXPECT_FALSE(q->flags & KIV_P_MODIFIED);
    EXPECT_EQ(sorted(names(q, KIV_FILE)),
              (std::vector<std::string>{"b.s", "lib/sub/util.s", "src/main.s", "x/y.s", "x\\y.s"}));
    std::vector<uint8_t> again = bytes_of(q, KIV_SAVE_FULL);
    EXPECT_EQ(std::string(again.begin(), again.end()), saved);
    kiv_free(q);
}

TEST_F(KivFile, DamagedPackedNamesAreKeptOnOpen) {
    write_as_backslash_name(kiv_add_file(p, 3, "src\\main.s"));
    std::vector<uint8_t> good = bytes_of(p, KIV_SAVE_FULL);
    kiv_file_image im;
    ASSERT_TRUE(kiv_decode_image(good.data(), good.size(), im, nullptr));
    ASSERT_EQ(im.files.size(), 1u);
    // Parts beyond the name, and no convention at all.
    for (std::array<uint8_t, 12> packed :
         {std::array<uint8_t, 12>{0, 0, 200, 0, 0, 0, 50, 0, 0, 2, '\\', 0}, std::array<uint8_t, 12>{}}) {
        // Only the packed parts are replaced; the name itself stays intact. The conversion must
        // then leave the entry alone, and as nothing changes the project stays unmodified.
        im.files[0].packed = packed;
        std::vector<uint8_t> bad = kiv_encode_image(im);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bad.data()), bad.size());
        kiv_project *q = reopen();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(names(q, KIV_FILE), std::vector<std::string>{"src\\main.s"});
        EXPECT_FALSE(q->flags & KIV_P_MODIFIED);
        kiv_free(q);
    }
}

TEST_F(KivFile, ProbeKeepsThePosition) {
    fill();
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);
    FILE *f = fopen(path.c_str(), "rb");
    // The probe reads from the current position and puts it back, so a caller can go on reading
    // the same stream. From offset 1 the start no longer matches, and the position must still be
    // restored.
    EXPECT_EQ(kiv_probe(f), 1);
    EXPECT_EQ(ftell(f), 0);
    fseek(f, 1, SEEK_SET);
    EXPECT_EQ(kiv_probe(f), 0);
    EXPECT_EQ(ftell(f), 1);
    fclose(f);
    // Shorter than the start of a project file: the answer has to be no, not an error. The
    // const_cast does no harm, as a stream opened with "rb" never writes to the buffer.
    FILE *shortf = fmemopen(const_cast<char *>("KIV"), 3, "rb");
    EXPECT_EQ(kiv_probe(shortf), 0);
    fclose(shortf);
    // The letters match but the fifth byte does not, so that byte takes part in the decision.
    uint8_t v2[] = {'K', 'I', 'V', 0, 2};
    FILE *other = fmemopen(v2, 5, "rb");
    EXPECT_EQ(kiv_probe(other), 0);
    fclose(other);
}

TEST_F(KivFile, SubprojectTimes) {
    fill();
    kiv_find(p, "a.o", KIV_FILE)->change_time = 777;
    ASSERT_EQ(kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr), 0);
    // Without an entry the answer is the last build time that fill() set; with one it is the
    // change time of the file of that name in the subproject.
    EXPECT_EQ(kiv_subproject_time(path.c_str(), nullptr), 0x5A5A5A5Au);
    kiv_project *q = kiv_new_project((dir / "parent.kiv").c_str());
    // The entry belongs to a different project, so the two can only be matched by name. A.O finds
    // a.o, which shows that case is ignored here.
    kiv_entry *ao = kiv_entry_find(q, "A.O", KIV_FILE);
    EXPECT_EQ(kiv_subproject_time(path.c_str(), ao), 777u);
    kiv_entry *as = kiv_entry_find(q, "a.s", KIV_FILE);
    EXPECT_EQ(kiv_subproject_time(path.c_str(), as), KIV_NEVER);  // time 0
    kiv_entry *none = kiv_entry_find(q, "zz.s", KIV_FILE);
    EXPECT_EQ(kiv_subproject_time(path.c_str(), none), KIV_NEVER);
    // A file that cannot be opened gives 0, unlike a missing entry or a time of 0, which both give
    // KIV_NEVER.
    EXPECT_EQ(kiv_subproject_time((dir / "missing.kiv").c_str(), nullptr), 0u);
    kiv_free(q);
}

}  // namespace
