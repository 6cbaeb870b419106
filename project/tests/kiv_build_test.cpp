// The build engine on an in-memory disk with explicit file times. Steps
// run built-in echo lines: "echo write PATH" tells the test's host that the
// step wrote PATH, and the host gives that file the disk's next time.
#include "kiv_build.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kiv_disk.h"

namespace {

// Stands in for the file system. A path absent from times does not exist, and what the engine asks
// for is recorded so a test can check it afterwards.
struct memory_disk final : kiv_disk {
    std::map<std::string, uint32_t> times;
    std::map<std::string, int> stats;
    std::vector<std::string> dirs, cwd;
    // Raised before it is handed out, so the first file written gets 5001 and each later one is
    // newer than those before it. The sources' time of 100 lies far below.
    uint32_t now = 5000;
    bool kept = false;  // folders kept (keep_folders)
    // Calls sorted by whether folders were kept at that moment. touched_kept and ran_kept must
    // stay 0, because a folder may change when something is touched or run.
    int read_kept = 0, read_loose = 0, touched_kept = 0, ran_kept = 0;
    uint32_t file_time(const char *path) override {
        ++stats[path];
        ++(kept ? read_kept : read_loose);
        auto it = times.find(path);
        return it == times.end() ? KIV_NEVER : it->second;
    }
    bool touch(const char *path) override {
        // The bool adds 0 or 1, so only a touch made while folders are kept is counted.
        touched_kept += kept;
        times[path] = ++now;
        return true;
    }
    void keep_folders(bool on) override { kept = on; }
    int make_dirs(const char *path) override {
        dirs.push_back(path);
        return 0;
    }
    int change_dir(const char *path) override {
        cwd.push_back(path);
        return 0;
    }
};

const char *root = "/mem/proj/";

// Each test gets a fresh disk, project and Debug variant. Steps are simulated: the engine's echo
// lines reach host() as messages, and host() dates the named file on the memory disk, which later
// builds then read.
struct Build : ::testing::Test {
    memory_disk disk;
    kiv_project *p = kiv_new_project("/mem/proj/demo.kiv");
    // Initialized from p, so it must stay declared below it. Debug is variant 0, whose bit in the
    // variant masks is 1.
    kiv_entry *debug = kiv_variant(p, 0, "Debug");
    std::vector<std::string> lines;  // every message: "severity text"
    // Counts messages from 1 within one build. The host compares it after storing the line, so -1
    // never matches.
    int stop_at = -1;                // answer non-zero to that message
    std::string stop_after;          // a stop asked for once a message starting so is answered
    bool stop_pending = false;       // what the host's polls answer

    ~Build() override { kiv_free(p); }

    // Called back by the engine with the fixture as user. Polls answer whether a stop is pending,
    // other codes except messages answer 0, and a message is logged before its answer is chosen. A
    // non-zero answer asks the engine to stop.
    static int32_t host(void *user, int32_t code, const void *record) {
        auto *t = static_cast<Build *>(user);
        if (code == kiv_msg_poll) return t->stop_pending;
        if (code != kiv_msg_message) return 0;
        auto *m = static_cast<const kiv_message *>(record);
        std::string text = m->text;
        t->lines.push_back(std::to_string(m->severity) + " " + text);
        if (text.rfind("write ", 0) == 0) {
            t->disk.ran_kept += t->disk.kept;
            std::string rest = text.substr(6);
            // Only the first word after "write " is the output. "write /mem/proj/Debug/app.img
            // /mem/proj/Debug/a.o" dates app.img alone; without a space, find gives npos and the
            // whole rest is the path.
            t->disk.times[rest.substr(0, rest.find(' '))] = ++t->disk.now;
        }
        // Set after the poll check above, and this message is still answered normally, so the
        // engine can learn of the stop only from a later poll.
        if (!t->stop_after.empty() && text.rfind(t->stop_after, 0) == 0) t->stop_pending = true;
        return int(t->lines.size()) == t->stop_at ? 1 : 0;
    }

    // Fills a pattern within one edit, so the project sees it whole when the edit ends. Inputs and
    // outputs are pairs of partition and name pattern. An ASSERT that fails here leaves only this
    // helper, and the test itself goes on.
    void apply(const char *name, std::vector<std::pair<const char *, const char *>> in,
               std::vector<std::pair<const char *, const char *>> out, std::vector<const char *> cmds) {
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, name));
        // The part added last. Passing it to the next kiv_part_add keeps the parts in the order of
        // the list; it goes back to null before each kind, as a part can only follow one of its
        // own kind here.
        kiv_entry *after = nullptr;
        for (auto &i : in)
            ASSERT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_INPUT_PART, after), i.first, i.second), 0);
        after = nullptr;
        for (auto &o : out)
            ASSERT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_OUTPUT_PART, after), o.first, o.second), 0);
        after = nullptr;
        for (auto *c : cmds) ASSERT_EQ(kiv_part_set(ed, after = kiv_part_add(ed, KIV_COMMAND_PART, after), "", c), 0);
        ASSERT_EQ(kiv_pattern_end_edit(ed, nullptr, 1), 0);
    }

    // Sources a.s and b.s assembled into Debug/a.o and Debug/b.o, linked
    // into Debug/app.img.
    void two_level(const char *asm_command = "echo write <base>.o <sink>") {
        // For a.s, base is bound to "a", which gives a.o in Objects. The link takes its inputs
        // from that same partition, and this puts it one level above the assembler steps. sink has
        // no value unless a test sets one.
        apply("assemble", {{"Sources", "<base|*>.s"}}, {{"Objects", "<base>.o"}}, {asm_command});
        apply("link", {{"Objects", "<obj|*.o>"}}, {{"Images", "app.img"}}, {"echo write app.img {obj|<obj> }"});
        for (const char *f : {"a.s", "b.s"})
            ASSERT_EQ(kiv_assign_partition(p, kiv_add_file(p, KIV_NEVER, f), nullptr), 0);
        kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "build_target", "app.img", 0);
        // Older than anything the host will date, so objects built once stay up to date until a
        // test moves a time.
        disk.times[path("a.s")] = 100;
        disk.times[path("b.s")] = 100;
    }

    static std::string path(const std::string &name) { return root + name; }
    // Answers the variable, not the file it names, so the engine has to resolve the value at every
    // build.
    kiv_entry *target() { return kiv_find(p, "build_target", KIV_VARIABLE); }
    int build(uint32_t flags = 0) {
        // Makes lines, and with it stop_at, refer to this build alone. The disk's records and
        // stop_pending carry over from one build to the next.
        lines.clear();
        return kiv_build(p, target(), KIV_NEVER, flags, host, this, &disk);
    }
    // The lines that say a file was written, in order.
    std::vector<std::string> written() const {
        std::vector<std::string> out;
        // The prefix is 8 characters long, and the path runs from there to the next space: "0
        // write /mem/proj/Debug/a.o -g" gives /mem/proj/Debug/a.o. Touched files are reported with
        // another text and severity and are not counted.
        for (const std::string &l : lines)
            if (l.rfind("0 write ", 0) == 0) out.push_back(l.substr(8, l.find(' ', 8) - 8));
        return out;
    }
    bool said(const std::string &line) const {
        for (const std::string &l : lines)
            if (l == line) return true;
        return false;
    }
    // Goes through the file's producer, so it fits only files that a step makes, not sources.
    kiv_step *step_of(const char *output) { return kiv_find(p, output, KIV_FILE)->value.file->producer; }
};

using V = std::vector<std::string>;

TEST_F(Build, FirstBuildRunsDeepestFirstThenNothingIsLeftToDo) {
    two_level();
    EXPECT_EQ(build(), 0);
    // The link needs both objects, so it must come last; its time is then the newest of the three.
    EXPECT_EQ(written(), (V{path("Debug/a.o"), path("Debug/b.o"), path("Debug/app.img")}));
    EXPECT_EQ(disk.dirs, V{"/mem/proj/Debug"});
    EXPECT_EQ(disk.cwd, V{root});
    EXPECT_TRUE(said("0 write /mem/proj/Debug/app.img /mem/proj/Debug/a.o /mem/proj/Debug/b.o"))
        << "the named group gives one word per object";
    EXPECT_TRUE(p->flags & KIV_P_MODIFIED) << "step times changed";
    EXPECT_NE(p->last_build_time, KIV_NEVER);
    EXPECT_EQ(p->build_clock % 2, 0u);
    EXPECT_EQ(debug->change_time, p->last_build_time);

    // Cleared so that a flag seen after the next build can only come from that build. The read
    // counts are cleared for the same reason.
    p->flags = 0;
    disk.stats.clear();
    EXPECT_EQ(build(kiv_build_diagnostics), 0);
    EXPECT_EQ(written(), V{});
    EXPECT_EQ(lines, V{"1 Project is up to date"});
    EXPECT_FALSE(p->flags & KIV_P_MODIFIED) << "a no-op build changes nothing";
    for (auto &[file, n] : disk.stats) EXPECT_EQ(n, 1) << file << " is read once per build";
    // The two sources, the two objects and app.img.
    EXPECT_EQ(disk.stats.size(), 5u);
}

TEST_F(Build, ReasonsNameTheOldestOutputAndTheDecidingInput) {
    two_level();
    ASSERT_EQ(build(), 0);
    // The first build dated a.o 5001, b.o 5002 and app.img 5003, so a.s becomes 5004. The rebuilt
    // a.o gets 5005, which is newer than app.img and brings the link along; b.o is left alone.
    disk.times[path("a.s")] = ++disk.now;
    EXPECT_EQ(build(kiv_build_diagnostics), 0);
    EXPECT_EQ(written(), (V{path("Debug/a.o"), path("Debug/app.img")}));
    EXPECT_TRUE(said("1 Executing 'assemble' because 'a.o' is older than 'a.s'"));
    EXPECT_TRUE(said("1 Executing 'link' because 'app.img' is older than 'a.o'"));

    // Now a.o is untouched, and only the missing object and the link that uses it have to run.
    disk.times.erase(path("Debug/b.o"));
    EXPECT_EQ(build(kiv_build_diagnostics), 0);
    EXPECT_TRUE(said("1 Executing 'assemble' because 'b.o' doesn't exist yet"));
    EXPECT_EQ(written(), (V{path("Debug/b.o"), path("Debug/app.img")}));

    // Forcing runs everything, without reasons.
    EXPECT_EQ(build(kiv_build_force | kiv_build_diagnostics), 0);
    EXPECT_EQ(written().size(), 3u);
    for (const std::string &l : lines) EXPECT_EQ(l.find("Executing"), std::string::npos) << l;
}

TEST_F(Build, ReportOnlyShowsTheLinesAndKeepsTheBuildState) {
    // With cp in place of echo, a step that really ran would show no such line in the messages, so
    // the lines below prove that the commands are shown and not run.
    two_level("cp <base>.s <base>.o");
    EXPECT_EQ(build(kiv_build_report_only), 0);
    EXPECT_EQ(lines, (V{"0 cp /mem/proj/a.s /mem/proj/Debug/a.o", "0 cp /mem/proj/b.s /mem/proj/Debug/b.o",
                        "0 write /mem/proj/Debug/app.img /mem/proj/Debug/a.o /mem/proj/Debug/b.o"}));
    // The host still dates app.img when it sees the "write" line, so the memory disk proves
    // nothing here. The step's own time and the list of made folders do.
    EXPECT_EQ(step_of("a.o")->time, KIV_NEVER);
    EXPECT_EQ(disk.dirs, V{}) << "no build directory either";
}

TEST_F(Build, ChangedSettingsRunTheStepsThatUseThem) {
    two_level("echo write <base>.o <opts>");
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(kiv_check_target(p, kiv_find(p, "app.img", KIV_FILE), 1, &disk), 0);
    // A variable the assembler lines use, changed after the objects were made.
    p->build_clock = disk.now;
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "opts", "-g", 1);
    // Leaves room above the stamp, so that objects written by the next build are newer than the
    // setting.
    disk.now += 10;
    // The answers differ by cause: 0 is up to date, 1 is an output that does not exist, 2 is one
    // that exists but is out of date, and -1 is a file no step makes.
    EXPECT_EQ(kiv_check_target(p, kiv_find(p, "a.o", KIV_FILE), 1, &disk), 2);
    EXPECT_EQ(build(kiv_build_diagnostics), 0);
    // The reason names the scope that holds the changed variable, not the variable.
    EXPECT_TRUE(said("1 Executing 'assemble' because 'a.o' is older than 'Project Variables'"));
    EXPECT_TRUE(said("0 write /mem/proj/Debug/a.o -g"));

    // The settings of a tool count in every scope, though no line names them.
    apply("list", {{"Images", "<img|*.img>"}}, {{"Lists", "<img>.lst"}}, {"<lister> <img>"});
    kiv_entry *list = kiv_find(p, "app.img.lst", KIV_FILE);
    ASSERT_NE(list, nullptr);
    // The list step has not run. Giving it a time by hand and dating its output above the clock
    // makes it count as done, so the next check starts from 0.
    list->value.file->producer->time = 1;
    disk.times[path("Debug/app.img.lst")] = p->build_clock + 100;
    EXPECT_EQ(kiv_check_target(p, list, 1, &disk), 0);
    // The output was dated 100 above the clock. Going 200 further makes the stamp of the next
    // setting later than that file.
    p->build_clock += 200;
    kiv_set_var(p, kiv_scope(debug), 1, "config$lister", "-x", 1);
    EXPECT_EQ(kiv_check_target(p, list, 1, &disk), 2);
}

TEST_F(Build, KeepGoingFinishesTheLevelAndNamesTheFirstFailure) {
    two_level();
    // Set in the scope of a.s only, so just the line that makes a.o gets a redirection that cannot
    // be opened. For b.s, sink stays empty.
    kiv_set_var(p, kiv_scope(kiv_find(p, "a.s", KIV_FILE)), 1, "sink", "> /nonexistent/dir/x", 0);
    EXPECT_EQ(build(kiv_build_keep_going), -3) << "the failing line's result";
    EXPECT_EQ(written(), V{path("Debug/b.o")}) << "b is built, the link is not";
    EXPECT_TRUE(said("3 Could not bring a.o up to date"));
    // A time of 0 marks the step as still to be done, so the next build tries it again.
    EXPECT_EQ(step_of("a.o")->time, 0u);
    EXPECT_EQ(kiv_file_state(p, kiv_find(p, "a.o", KIV_FILE), 1), 2);
    EXPECT_EQ(kiv_file_state(p, kiv_find(p, "b.o", KIV_FILE), 1), 1);

    // Without -k the build stops at once; with -d the failure is explained.
    disk.times.clear();
    // With every output gone and the sources back, all three steps are due again. a.o comes first
    // and fails, so nothing is written.
    disk.times[path("a.s")] = disk.times[path("b.s")] = 100;
    EXPECT_EQ(build(kiv_build_diagnostics), -3);
    EXPECT_EQ(written(), V{});
    EXPECT_TRUE(said("3 Can't open '/nonexistent/dir/x' as stdout"));

    // Ignoring return codes lets the build go on.
    EXPECT_EQ(build(kiv_build_ignore_codes), 0);
    // The line for a.o still fails and writes nothing, yet b.o and the link run as if it had
    // succeeded.
    EXPECT_EQ(written(), (V{path("Debug/b.o"), path("Debug/app.img")}));
}

TEST_F(Build, TheHostStopsTheBuildAfterTheCurrentStep) {
    two_level();
    // The first message is the write line of a.o itself, so the refusal falls on a step whose file
    // has already been written. The step counts as failed all the same.
    stop_at = 1;
    EXPECT_EQ(build(), -1);
    EXPECT_EQ(written(), V{path("Debug/a.o")});
    EXPECT_EQ(lines.back(), "3 Could not bring a.o up to date");
}

// Stop pressed after the step's last message was answered: the engine
// learns it at its next poll, and no further step starts.
TEST_F(Build, AStopBetweenMessagesStartsNoFurtherStep) {
    two_level();
    // Unlike stop_at, this lets the step for a.o finish properly. The blame therefore falls on
    // b.o, the step that was about to start.
    stop_after = "write /mem/proj/Debug/a.o";
    EXPECT_NE(build(), 0);
    EXPECT_EQ(written(), V{path("Debug/a.o")});
    EXPECT_TRUE(said("3 Could not bring b.o up to date")) << ::testing::PrintToString(lines);
    EXPECT_EQ(step_of("b.o")->time, 0u) << "the step that never ran is still to do";
}

TEST_F(Build, MissingInputsAndDependencies) {
    two_level();
    ASSERT_EQ(build(), 0);
    // A header that a.s includes, newer than a.o.
    kiv_record_dependency(p, "/mem/proj/Debug/a.o", 1, "a.h");
    // The dependency was recorded under the object's path, but the project keeps it with the
    // source, which is where the lookup further down finds it. The new time is above that of a.o.
    disk.times[path("a.h")] = ++disk.now;
    EXPECT_EQ(build(kiv_build_diagnostics), 0);
    EXPECT_TRUE(said("1 Executing 'assemble' because 'a.o' is older than 'a.h'"));
    // Deleted from disk, it is dropped silently.
    disk.times.erase(path("a.h"));
    EXPECT_EQ(build(kiv_build_diagnostics), 0);
    // A header that is gone is no reason to rebuild, whereas a missing source is an error, as the
    // end of this test shows.
    EXPECT_EQ(written(), V{});
    kiv_iter it;
    EXPECT_EQ(kiv_first_dependency(p, kiv_find(p, "a.s", KIV_FILE), 1, &it), nullptr);

    disk.times.erase(path("b.s"));
    // No step makes b.s, so the build cannot go on, even though b.o from the earlier build still
    // exists.
    EXPECT_EQ(build(), -1);
    EXPECT_TRUE(said("4 Can't find input file 'b.s'"));
    EXPECT_TRUE(said("3 Could not bring b.o up to date"));
}

TEST_F(Build, FoldersAreKeptWhileFilesAreExaminedAndLetGoWhileAnythingRuns) {
    two_level();
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(written().size(), 3u);
    EXPECT_EQ(disk.ran_kept, 0) << "no command runs while folders are kept";
    EXPECT_GT(disk.read_kept, 0);
    EXPECT_EQ(disk.read_loose, 0);
    EXPECT_FALSE(disk.kept) << "a build lets them go";
    // Everything is up to date after the first build, so without force nothing would be touched
    // and the count below would prove nothing.
    EXPECT_EQ(build(kiv_build_touch | kiv_build_force), 0);
    EXPECT_TRUE(said("1 touched '/mem/proj/Debug/a.o'"));
    EXPECT_EQ(disk.touched_kept, 0);
    EXPECT_FALSE(disk.kept);
    // Only this count needs clearing, since the other must still be 0. A mere check has to keep
    // folders and let them go just as a build does.
    disk.read_kept = 0;
    EXPECT_EQ(kiv_check_target(p, target(), KIV_NEVER, &disk), 0);
    EXPECT_GT(disk.read_kept, 0);
    EXPECT_EQ(disk.read_loose, 0);
    EXPECT_FALSE(disk.kept);
}

TEST_F(Build, TouchingMakesOutputsNewWithoutRunningAnything) {
    two_level();
    EXPECT_EQ(build(kiv_build_touch), 0);
    // Touching dates files through the disk and not through a "write" message, so this stays empty
    // although the outputs now exist.
    EXPECT_EQ(written(), V{});
    EXPECT_TRUE(said("1 touched '/mem/proj/Debug/a.o'"));
    EXPECT_TRUE(disk.times.count(path("Debug/app.img")));
    EXPECT_EQ(build(kiv_build_diagnostics), 0);
    EXPECT_EQ(lines, V{"1 Project is up to date"});
}

TEST_F(Build, TargetsAndVariants) {
    two_level();
    // Variant 1 has the mask bit 2, so a mask of 3 below means both variants.
    kiv_entry *release = kiv_variant(p, 1, "Release");
    // A target named through references.
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "img", "app", 0);
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "tgt", "<img>.img", 0);
    // Resolving takes two rounds: "<tgt>" gives "<img>.img", which gives "app.img".
    EXPECT_EQ(kiv_resolve_target(p, "<tgt>", nullptr), kiv_find(p, "app.img", KIV_FILE));
    EXPECT_EQ(kiv_resolve_target(p, "nothing", nullptr), nullptr);
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "build_target", "nothing", 0);
    EXPECT_EQ(build(), -1);
    EXPECT_TRUE(said("3 No build target named 'nothing'"));

    // Both variants build their own files; a single one only its own.
    EXPECT_EQ(kiv_build(p, kiv_find(p, "app.img", KIV_FILE), 3, 0, host, this, &disk), 0);
    // Three files for each variant. Debug is finished before Release begins, so the fourth file is
    // Release/a.o. The failed build before this one wrote nothing, so its leftover lines do not
    // disturb the count.
    EXPECT_EQ(written().size(), 6u);
    EXPECT_EQ(written()[3], path("Release/a.o"));
    // Gone for one variant only: the check for Debug stays 0 while the one for Release gives 1.
    disk.times.erase(path("Release/b.o"));
    EXPECT_EQ(kiv_check_target(p, kiv_find(p, "app.img", KIV_FILE), debug->variants, &disk), 0);
    EXPECT_EQ(kiv_check_target(p, kiv_find(p, "app.img", KIV_FILE), release->variants, &disk), 1);
    EXPECT_EQ(kiv_check_target(p, kiv_find(p, "a.s", KIV_FILE), 1, &disk), -1) << "no step makes it";

    // A single step builds only what makes the target.
    lines.clear();
    // kiv_build called directly does not empty lines as build() does, hence the clearing above.
    // The link is not run, though its input is new.
    EXPECT_EQ(kiv_build(p, kiv_find(p, "b.o", KIV_FILE), 2, kiv_build_single_step, host, this, &disk), 0);
    EXPECT_EQ(written(), V{path("Release/b.o")});
}

TEST_F(Build, ProjectsWithoutVariantsOrStepsBuildNothing) {
    EXPECT_EQ(build(), -1) << "no steps";
    kiv_project *bare = kiv_new_project("/mem/bare/x.kiv");
    // The helpers work on p, so the bare project takes its place for a while. It has to be swapped
    // back before the free below, because debug and the destructor belong to the first project.
    std::swap(p, bare);
    apply("assemble", {{"Sources", "<base|*>.s"}}, {{"Objects", "<base>.o"}}, {"echo write <base>.o"});
    ASSERT_EQ(kiv_assign_partition(p, kiv_add_file(p, KIV_NEVER, "a.s"), nullptr), 0);
    EXPECT_EQ(kiv_build(p, kiv_find(p, "a.o", KIV_FILE), KIV_NEVER, 0, host, this, &disk), 0);
    EXPECT_EQ(written(), V{}) << "nothing is built without a variant";
    std::swap(p, bare);
    kiv_free(bare);
}

TEST_F(Build, ACircleOfPatternsIsABrokenGraph) {
    apply("there", {{"X", "<b|*>.x"}}, {{"Y", "<b>.y"}}, {"echo write <b>.y"});
    ASSERT_EQ(kiv_assign_partition(p, kiv_add_file(p, KIV_NEVER, "a.x"), nullptr), 0);
    // Edited by hand because apply() insists that ending the edit gives 0, and this edit must give
    // 1. a.x makes a.y, a.y makes a.z.x, and that lands in X again, where the first pattern would
    // take it up.
    kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, "back"));
    kiv_part_set(ed, kiv_part_add(ed, KIV_INPUT_PART, nullptr), "Y", "<b|*>.y");
    kiv_part_set(ed, kiv_part_add(ed, KIV_OUTPUT_PART, nullptr), "X", "<b>.z.x");
    kiv_part_set(ed, kiv_part_add(ed, KIV_COMMAND_PART, nullptr), "", "echo write <b>.z.x");
    EXPECT_EQ(kiv_pattern_end_edit(ed, nullptr, 1), 1) << "a cycle";
    EXPECT_EQ(kiv_build(p, kiv_find(p, "a.y", KIV_FILE), KIV_NEVER, 0, host, this, &disk), -1);
    EXPECT_TRUE(said("4 Broken Build Step DAG"));
}

TEST_F(Build, LongNamesAreReportedWhole) {
    two_level();
    // Longer than a short fixed message buffer would hold. said() compares the whole line, so a
    // shortened name fails.
    std::string long_target = std::string(400, 'x');
    kiv_set_var(p, kiv_project_scope(p), KIV_NEVER, "build_target", long_target.c_str(), 0);
    EXPECT_EQ(build(), -1);
    EXPECT_TRUE(said("3 No build target named '" + long_target + "'"));
}

}  // namespace

namespace {

TEST_F(Build, CommandWordsSplitSettingsAndGatherThemFromEveryScope) {
    // Three uses are compared: names with a config$ or cliarg$ prefix, a plain reference standing
    // as a word of its own, and the same reference inside brackets.
    apply("show", {{"Sources", "<base|*>.s"}}, {{"Objects", "<base>.o"}},
          {"echo write <base>.o <config$x> <cliarg$y> <opts> [<opts>]"});
    kiv_entry *a = kiv_add_file(p, KIV_NEVER, "a.s");
    ASSERT_EQ(kiv_assign_partition(p, a, nullptr), 0);
    kiv_var_scope *ps = kiv_project_scope(p);
    // config$x has a value in two scopes and both are used, the project's -p before the file's -f;
    // neither hides the other.
    kiv_set_var(p, ps, KIV_NEVER, "config$x", "-p", 0);
    kiv_set_var(p, kiv_scope(a), 1, "config$x", "-f", 0);
    kiv_set_var(p, kiv_scope(debug), 1, "cliarg$y", "-v", 0);
    // On its own this splits into the words a, b c and d, which echo joins with single spaces,
    // without the quotes. Between the brackets, the spacing and the quotes stay as they are.
    kiv_set_var(p, ps, KIV_NEVER, "opts", "a  \"b c\"   d", 0);
    EXPECT_EQ(kiv_build(p, kiv_find(p, "a.o", KIV_FILE), 1, kiv_build_echo, host, this, &disk), 0);
    EXPECT_EQ(lines, V{"0 write /mem/proj/Debug/a.o -p -f -v -echo a b c d [a  \"b c\"   d]"})
        << "outer scopes first; -echo after the cliarg$ word; a reference inside a word is not split";
}

}  // namespace
