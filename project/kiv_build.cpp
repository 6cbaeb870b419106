/*
 * Brings a target up to date by running the steps whose outputs are missing or older than what
 * they depend on. kiv_build goes through the chosen variants from the lowest bit up; for each,
 * build_variant finds the target, sorts the steps into levels by pattern depth and runs the
 * deepest level first, so suppliers come before users. out_of_date decides for a step and execute
 * runs it, with outcomes passed on through the flags and result of the shared context. File times
 * stay cached in change_time until the next reset. kiv_check_target asks the same question without
 * running commands.
 */
#include "kiv_build.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "kiv_disk.h"
#include "kiv_file.h"
#include "kiv_runner.h"

namespace {

// --- the build clock ---------------------------------------------------------

// The file system's clock against ours, rounded to whole minutes.
int64_t measure_clock_correction() {
    const char *dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/kivclockXXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) return 0;
    struct stat st;
    // Writing a byte makes the file system stamp the file by its own clock, which fstat then
    // reads. If any of this fails the correction is 0.
    bool ok = write(fd, "", 1) == 1 && fstat(fd, &st) == 0;
    int64_t now = kiv_time();
    close(fd);
    unlink(name.c_str());
    if (!ok) return 0;
    // Each time is cut to its minute before subtracting, so small differences within a minute
    // vanish: 1205 and 1210 both become 1200 and give 0, while 1205 against 1130 gives 1200 - 1080
    // = 120.
    return int64_t(st.st_mtime) / 60 * 60 - now / 60 * 60;
}

// --- one variant's build -----------------------------------------------------

bool is_kiv_name(const char *name) {
    size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".kiv") == 0;
}

// The first word must be one plain token, neither a named group nor a variable, so a command whose
// first word comes from expansion does not count.
bool is_build_word(const kiv_command *c) {
    const kiv_group *g = c->groups;
    if (!g || g->name || !g->tokens || g->tokens->next || g->tokens->name || !g->tokens->text) return false;
    const char *w = g->tokens->text;
    return !strcasecmp(w, "build") || !strcasecmp(w, "make") || !strcasecmp(w, "kivbuild");
}

uint32_t pattern_depth(const kiv_pattern_info *pat) { return (pat->flags & KIV_PAT_DEPTH_MASK) >> KIV_PAT_DEPTH_SHIFT; }

// The depth shares the flags word with other bits, which are kept. The value must fit the mask;
// depths() caps it through the limit it gives to deepen().
void set_pattern_depth(kiv_pattern_info *pat, uint32_t d) {
    pat->flags = (pat->flags & ~uint32_t(KIV_PAT_DEPTH_MASK)) | (d << KIV_PAT_DEPTH_SHIFT);
}

template <class F>
void for_each_file(kiv_project *p, F f) {
    // The next cell is read after f returns, so f must not take the current cell off the list.
    for (kiv_cell *c = p->lists[KIV_FILE].head; c; c = c->next) {
        auto *e = static_cast<kiv_entry *>(c->item);
        if (e && e->listed && e->value.file) f(e);
    }
}

template <class F>
void for_each_pattern(kiv_project *p, F f) {
    for (kiv_cell *c = p->lists[KIV_PATTERN].head; c; c = c->next) {
        auto *e = static_cast<kiv_entry *>(c->item);
        if (e && e->listed && e->value.pattern) f(e->value.pattern);
    }
}

template <class F>
void for_each_item(const kiv_list &list, F f) {
    for (kiv_cell *c = list.head; c; c = c->next)
        if (c->item) f(static_cast<kiv_entry *>(c->item));
}

// The disk keeps the folders it looks in while the build examines files,
// and lets them go while anything the build runs could replace one.
struct folders_kept {
    kiv_disk *disk;
    // The destructor sets the opposite of on, not the earlier state. This suits an "off" inside an
    // "on", as execute() has inside run_steps(); an "on" nested in another "on" would end the
    // outer one early.
    bool on;
    folders_kept(kiv_disk *d, bool keep) : disk(d), on(keep) { disk->keep_folders(on); }
    ~folders_kept() { disk->keep_folders(!on); }
    folders_kept(const folders_kept &) = delete;
    folders_kept &operator=(const folders_kept &) = delete;
};

// The run of one variant: the context and what the steps share.
struct variant_run {
    kiv_build_ctx *ctx;
    kiv_project *p;
    kiv_disk *disk;
    std::vector<std::vector<kiv_step *>> levels;  // steps by depth, in step order
    // Reporting only: the outputs of the steps it named. A step using one
    // of them would run in the build, so it is named too.
    std::unordered_set<const kiv_entry *> dry_made;

    uint32_t &flags() { return ctx->flags; }
    void changed() { p->flags |= KIV_P_MODIFIED; }

    // The variant texts of a message about a file.
    const char *variant_name(const kiv_entry *f) const {
        // Empty for a file that does not vary, so that messages read "Debug Variant of 'f0.o'" for
        // one kind and just "'f0.s'" for the other.
        return ctx->variant && (f->flags & KIV_F_VARIANT_REL) ? kiv_name(ctx->variant) : "";
    }
    const char *variant_of(const kiv_entry *f) const { return *variant_name(f) ? " Variant of " : ""; }

    // The file's path, in buf when it is made from parts.
    const char *path_in(kiv_entry *f, char (&buf)[4096]) {
        // The result can point into buf and is valid only as long as buf is. path_of() copies it
        // into a string for callers that need it longer.
        const char *path = kiv_file_path(p, ctx->variant, f, buf, sizeof buf);
        return path ? path : f->name;
    }

    std::string path_of(kiv_entry *f) {
        char buf[4096];
        return path_in(f, buf);
    }

    // A project file that a step builds as a sub-project.
    bool is_subproject(const kiv_entry *f) const {
        if (!is_kiv_name(f->name) || !f->value.file->consumers) return false;
        // The first consumer alone is looked at; further steps that use the file do not count.
        auto *s = static_cast<kiv_step *>(f->value.file->consumers->item);
        if (!s || !s->pattern) return false;
        for (const kiv_command *c = s->pattern->commands; c; c = c->next)
            if (is_build_word(c)) return true;
        return false;
    }

    // The file's time, read once per build.
    uint32_t file_time(kiv_entry *f) {
        // Zero stands for "not read yet", so a time of zero must never be stored here.
        if (f->change_time) return f->change_time;
        char buf[4096];
        const char *path = path_in(f, buf);
        uint32_t t;
        if (is_subproject(f)) {
            // A sub-project taken as built by this build gets the build's own stamp, which makes
            // it newer than outputs left by earlier builds.
            if ((flags() & kiv_build_subprojects_built) || kiv_find_var(kiv_project_scope(p), "BuildBuildsSubProjects"))
                t = p->build_clock;
            else t = kiv_subproject_time(path, ctx->variant);
        } else {
            t = disk->file_time(path);
        }
        if (t == 0) {
            kiv_report(ctx, kiv_severity_serious, "Fatal error getting timestamp for %s%s'%s'", variant_name(f),
                       variant_of(f), path);
            // A zero from the lookup is turned into KIV_NEVER; stored as it is, it would look
            // unread and be fetched and reported again. The two flags make run_step() fail the
            // step that asked.
            t = KIV_NEVER;
            flags() |= kiv_build_step_failed | kiv_build_input_missing;
        }
        f->change_time = t;
        return t;
    }

    // Each file has one bit per variant in two masks: known says that a state was recorded,
    // up_to_date says which. The project is marked modified only when a bit really changes.
    void record_state(kiv_entry *f, bool up_to_date) {
        kiv_file_info *info = f->value.file;
        if (!info) return;
        uint32_t v = ctx->variant_bit;
        uint32_t u = up_to_date ? info->up_to_date | v : info->up_to_date & ~v;
        if (u != info->up_to_date || !(info->known & v)) changed();
        info->up_to_date = u;
        info->known |= v;
    }

    void record_step(kiv_step *s, bool up_to_date) {
        for_each_item(s->outputs, [&](kiv_entry *f) { record_state(f, up_to_date); });
        if (s->file) record_state(s->file, up_to_date);
    }

    // --- the out-of-date rule ---

    enum { NOT_NEEDED = 0, RUN = 1, SETTINGS = 2 };

    // Holds the output to compare with: the oldest one present or, before any of those, the first
    // missing one, with missing set.
    struct oldest {
        kiv_entry *file = nullptr;
        uint32_t time = 0;
        bool missing = false;
    };

    // Examines a file's included-file dependencies for this variant against
    // the oldest output (recursively); answers the file that decides, or
    // none. A dependency that is gone and that no step makes is dropped.
    kiv_entry *examine_dependencies(kiv_entry *file, const oldest &q, std::vector<kiv_entry *> &seen) {
        kiv_file_info *info = file->value.file;
        if (!info) return nullptr;
        // The walk holds the address of the link, not the record, so a record can be dropped in
        // the middle of the list without knowing its predecessor.
        for (kiv_dependency **link = &info->deps; *link;) {
            kiv_dependency *d = *link;
            kiv_entry *dep = d->file;
            if (!(d->variants & ctx->variant_bit) || !dep || !dep->value.file) {
                link = &d->next;
                continue;
            }
            bool visited = false;
            // One list of seen files serves all inputs and outputs of a step. It ends circles of
            // includes and spares a shared header a second look, which could tell nothing new: had
            // it decided the first time, the search would be over.
            for (kiv_entry *e : seen) visited = visited || e == dep;
            if (visited) {
                link = &d->next;
                continue;
            }
            seen.push_back(dep);
            if (kiv_entry *inner = examine_dependencies(dep, q, seen)) return inner;
            uint32_t t = file_time(dep);
            if (t == KIV_NEVER && !dep->value.file->producer) {
                *link = d->next;
                kiv_delete_record(p, d, KIV_TAG_DEPENDENCY);
                kiv_release_file(p, dep);
                changed();
                continue;
            }
            // Only a strictly newer time decides: with the oldest output at 200, a dependency at
            // 200 is up to date and one at 201 is not. KIV_NEVER here means a file that is absent
            // but that some step makes.
            if (t == KIV_NEVER || q.missing || t > q.time || dry_made.count(dep)) return dep;
            link = &d->next;
        }
        return nullptr;
    }

    // Variables used by the step's command lines, or the settings of its
    // tools, changed at or after the oldest output's time.
    bool settings_changed(kiv_step *s, kiv_chain chain, uint32_t since) {
        kiv_chain outer = chain + 1;  // without the step's own bindings
        // The time to compare with is passed to kiv_note_uses through last_build_time, and the
        // answer comes back in changed_marker. The real last build time must be put back before
        // returning, since it is part of the project's state.
        uint32_t saved = p->last_build_time;
        p->last_build_time = since;
        p->changed_marker = 0;
        for (const kiv_command *c = s->pattern->commands; c; c = c->next) {
            for (const kiv_group *g = c->groups; g; g = g->next) kiv_note_uses(p, g->tokens, outer);
            const kiv_token *first = c->groups ? c->groups->tokens : nullptr;
            // A line counts as a tool call when it begins with a token named path$ and something,
            // followed by another named token. The second name leads to the variable that holds
            // the tool's settings.
            if (!first || !first->name || strncasecmp(first->name, "path$", 5) != 0 || !first->next ||
                !first->next->name)
                continue;
            std::string config = kiv_config_name(first->next->name);
            for (kiv_chain sc = outer; *sc; ++sc) {
                kiv_entry *v = kiv_scope_lookup(*sc, config.c_str());
                // Unlike file times, an equal time counts as a change: a setting changed at 200
                // makes a step with its oldest output at 200 run. A change time of zero is passed
                // over.
                if (v && v->value.text && v->change_time && v->change_time >= since) p->changed_marker = 1;
            }
        }
        bool changed_settings = p->changed_marker != 0;
        p->changed_marker = 0;
        p->last_build_time = saved;
        return changed_settings;
    }

    // Answers whether the step must run, from the cheapest question to the dearest: does it
    // concern this variant, is it forced, are outputs missing, are inputs or their dependencies
    // newer, and last, did settings change. RUN can also mean that an input is missing; the flag
    // kiv_build_input_missing tells the two apart.
    int out_of_date(kiv_step *s, kiv_chain chain) {
        uint32_t v = ctx->variant_bit;
        bool mine = false;
        for_each_item(s->outputs, [&](kiv_entry *f) { mine = mine || (f->variants & v); });
        // A step with no output in this variant is passed over even in a forced build.
        if (!mine) return NOT_NEEDED;
        if ((flags() & kiv_build_force) || s->time == KIV_NEVER) return RUN;

        bool record = flags() & kiv_build_record_states;
        oldest q;
        for (kiv_cell *c = s->outputs.head; c; c = c->next) {
            auto *f = static_cast<kiv_entry *>(c->item);
            if (!f || !f->value.file) continue;
            uint32_t t = file_time(f);
            if (t == KIV_NEVER) {
                // The first missing output settles the comparison, so the loop can stop. When
                // states are being recorded it goes on, because each missing output must have its
                // bits cleared.
                if (!q.missing) q = {f, t, true};
                if (!record) break;
                kiv_file_info *info = f->value.file;
                // An output recorded as up to date that has disappeared loses its known bit too;
                // one already recorded as out of date keeps it.
                if (info->up_to_date & v) info->known &= ~v;
                info->up_to_date &= ~v;
                continue;
            }
            // The oldest output counts because the step is current only if none of its outputs is
            // older than an input: outputs at 300 and 200 compare as 200. A missing output is not
            // replaced by a present one.
            if (!q.missing && (!q.file || t < q.time)) q = {f, t, false};
        }
        if (!q.file) return RUN;

        kiv_entry *decider = nullptr;
        std::vector<kiv_entry *> seen;
        for (kiv_cell *c = s->inputs.head; c && !decider; c = c->next) {
            auto *f = static_cast<kiv_entry *>(c->item);
            if (!f || !f->value.file) continue;
            kiv_step *producer = f->value.file->producer;
            // run_step() leaves time 0 on a step that failed, so the input may be stale or half
            // made. The flag makes this step fail in turn without running its commands.
            if (producer && producer->time == 0) {
                flags() |= kiv_build_input_missing;
                return RUN;
            }
            // While only reporting, the file on the disk still has its old time, so membership in
            // dry_made decides instead.
            if (dry_made.count(f)) {
                decider = f;
                break;
            }
            if ((decider = examine_dependencies(f, q, seen))) break;
            uint32_t t = file_time(f);
            // A missing input is an error only if no step makes it. One that has a producer
            // decides for running below.
            if (t == KIV_NEVER && !producer) {
                kiv_report(ctx, kiv_severity_serious, "Can't find input file %s%s'%s'", variant_name(f), variant_of(f),
                           f->name);
                flags() |= kiv_build_step_failed | kiv_build_input_missing;
                return RUN;
            }
            if (t == KIV_NEVER || q.missing || t > q.time) decider = f;
        }
        // Outputs can carry dependencies of their own; they are examined only if no input has
        // decided.
        for (kiv_cell *c = s->outputs.head; c && !decider; c = c->next) {
            auto *f = static_cast<kiv_entry *>(c->item);
            if (f) decider = examine_dependencies(f, q, seen);
        }

        int answer = RUN;
        // A missing output always makes its step run, even one without inputs.
        if (!decider && !q.missing) {
            // Recording stops at the file times; changed settings are not looked at.
            if (record) {
                record_step(s, true);
                return NOT_NEEDED;
            }
            if (!settings_changed(s, chain, q.time)) return NOT_NEEDED;
            answer = SETTINGS;
        }
        if (flags() & (kiv_build_report_only | kiv_build_diagnostics)) {
            // Where no output is missing, decider is null only with the answer SETTINGS, so its
            // name can be read in the other case.
            const char *pattern = kiv_name(s->pattern->entry);
            if (q.missing)
                kiv_report(ctx, kiv_severity_info, "Executing '%s' because '%s' doesn't exist yet", pattern,
                           q.file->name);
            else
                kiv_report(ctx, kiv_severity_info, "Executing '%s' because '%s' is older than '%s'", pattern,
                           q.file->name, answer == SETTINGS ? "Project Variables" : decider->name);
        }
        return answer;
    }

    // --- running a step ---

    // Runs the step's command lines (or touches its outputs); true when the
    // step failed.
    bool execute(kiv_step *s, kiv_chain chain) {
        folders_kept let_go(disk, false);
        bool failed = false;
        // Touching replaces the command lines. All outputs are tried even after one fails, and
        // record_step() is not called.
        if (flags() & kiv_build_touch) {
            for_each_item(s->outputs, [&](kiv_entry *f) {
                std::string path = path_of(f);
                if (disk->touch(path.c_str())) {
                    kiv_report(ctx, kiv_severity_info, "touched '%s'", path.c_str());
                } else {
                    kiv_report(ctx, kiv_severity_serious, "Can't touch '%s'", path.c_str());
                    failed = true;
                }
            });
            return failed;
        }
        // A stop asked for since the last message ends the build before
        // the step starts.
        if (kiv_poll(ctx) != 0) return true;
        bool line_failed = false;
        for (kiv_command *c = s->pattern->commands; c; c = c->next) {
            int r = kiv_run_command(ctx, s, c, chain);
            if (flags() & kiv_build_aborted) {
                line_failed = failed = true;
                break;
            }
            // A line marked ignore counts as done whatever its code, and the next line runs.
            if (r == 0 || c->ignore) continue;
            line_failed = true;
            // With kiv_build_ignore_codes the remaining lines are still skipped and the outputs
            // are recorded as out of date, but the build does not see a failure and goes on.
            if (!(flags() & kiv_build_ignore_codes)) {
                ctx->result = r;
                failed = true;
            }
            break;
        }
        // Reporting only leaves the project's build state alone.
        if (!(flags() & kiv_build_report_only)) record_step(s, !line_failed);
        return failed;
    }

    void set_step_time(kiv_step *s, uint32_t t) {
        if (s->time != t) changed();
        s->time = t;
    }

    // The step's scope chain, innermost first: its bindings, the file it
    // was made for and that file's partition, the variant, the project.
    void step_chain(kiv_step *s, kiv_var_scope *chain[6]) {
        int n = 0;
        // The step's own scope must come first because settings_changed() leaves it out by
        // starting one further. At most five scopes and the closing null fill the six places.
        chain[n++] = kiv_step_scope(s);
        if (s->file) {
            chain[n++] = kiv_scope(s->file);
            if (kiv_entry *part = kiv_file_partition(p, s->file)) chain[n++] = kiv_scope(part);
        }
        if (ctx->variant) chain[n++] = kiv_scope(ctx->variant);
        chain[n++] = kiv_project_scope(p);
        chain[n] = nullptr;
    }

    // Answers true when the step failed.
    bool run_step(kiv_step *s) {
        if (!s) {
            flags() |= kiv_build_step_failed | kiv_build_input_missing;
            return true;
        }
        kiv_var_scope *chain[6];
        step_chain(s, chain);
        // The flag speaks of one step at a time, so what an earlier step left must go.
        // kiv_build_step_failed is kept, since it speaks of the whole variant.
        flags() &= ~kiv_build_input_missing;

        int answer = out_of_date(s, chain);
        // Three cases meet here. An up-to-date step is done, a step seen while recording states is
        // never run, and a missing input fails the step whatever the answer was.
        if (answer == NOT_NEEDED || (flags() & (kiv_build_input_missing | kiv_build_record_states))) {
            if (!(flags() & kiv_build_input_missing)) return false;
            set_step_time(s, 0);
            ctx->result = -1;
            flags() |= kiv_build_step_failed;
            return true;
        }
        if (execute(s, chain)) {
            flags() |= kiv_build_step_failed;
            // Time 0 tells the steps that use these outputs not to build on them. A report-only
            // run leaves the step's time as it was.
            if (!(flags() & kiv_build_report_only)) set_step_time(s, 0);
            return true;
        }
        if (flags() & kiv_build_report_only) {
            for_each_item(s->outputs, [&](kiv_entry *f) { dry_made.insert(f); });
            return false;
        }
        set_step_time(s, p->build_clock);
        // The commands have changed the files, so the cached times are cleared and read again.
        // Without this, later steps would compare with the times from before the step.
        for_each_item(s->outputs, [&](kiv_entry *f) {
            f->change_time = 0;
            file_time(f);
        });
        return false;
    }

    // --- depths ---

    // Gives the pattern at least depth d and its suppliers more; false when
    // the links go round in a circle.
    bool deepen(kiv_pattern_info *pat, uint32_t d, uint32_t limit) {
        // The limit is the number of patterns, and no chain without a circle is longer. With three
        // patterns, a fed by b and b by a, the calls go a 1, b 2, a 3, b 4, and 4 ends it.
        if (d > limit) return false;
        // A pattern already this deep has passed greater depths on to its suppliers. One reached
        // by several ways keeps the longest: used at depths 2 and 4, it ends at 4.
        if (pattern_depth(pat) >= d) return true;
        set_pattern_depth(pat, d);
        for (kiv_input_spec *in = pat->inputs; in; in = in->next)
            for (kiv_cell *c = in->links; c; c = c->next)
                if (!deepen(static_cast<kiv_output_spec *>(c->item)->pattern, d + 1, limit)) return false;
        return true;
    }

    // The step count of the build (0: nothing to do), or -1 for a broken graph.
    int depths(kiv_step *target_step) {
        uint32_t patterns = 0;
        for_each_pattern(p, [&](kiv_pattern_info *pat) {
            set_pattern_depth(pat, 0);
            ++patterns;
        });
        uint32_t limit = std::min<uint32_t>(patterns, KIV_PAT_DEPTH_MASK >> KIV_PAT_DEPTH_SHIFT);
        bool ok = true;
        // With a target step only the patterns it draws on get a depth; without one, the search
        // starts from all patterns flagged final.
        if (target_step && target_step->pattern) {
            ok = deepen(target_step->pattern, 1, limit);
        } else {
            for_each_pattern(p, [&](kiv_pattern_info *pat) {
                if (ok && (pat->flags & KIV_PAT_FINAL)) ok = deepen(pat, 1, limit);
            });
        }
        uint32_t count = 0;
        for_each_pattern(p, [&](kiv_pattern_info *pat) { count = std::max(count, pattern_depth(pat)); });
        // Depths start at 1, so level 0 stays empty and count + 1 levels are needed. A link step
        // at 1 fed by assembling at 2 gives a count of 2.
        levels.assign(count + 1, {});
        std::vector<uint32_t> at_depth(count + 1, 0);
        for (kiv_cell *c = p->steps.head; c; c = c->next)
            if (auto *s = static_cast<kiv_step *>(c->item); s && s->pattern) ++at_depth[pattern_depth(s->pattern)];
        for (uint32_t d = 1; d <= count; ++d) levels[d].reserve(at_depth[d]);
        for (kiv_cell *c = p->steps.head; ok && c; c = c->next) {
            auto *s = static_cast<kiv_step *>(c->item);
            if (!s || !s->pattern) continue;
            uint32_t d = pattern_depth(s->pattern);
            // Without a target step the whole project is built, so a step that no final pattern
            // leads to means a broken graph. With a target it is just not needed and stays out of
            // the levels.
            if (!d && !target_step) ok = false;
            s->depth = uint16_t(d);
            if (d) levels[d].push_back(s);
        }
        if (!ok) {
            kiv_report(ctx, kiv_severity_serious, "Broken Build Step DAG");
            return -1;
        }
        return int(count);
    }

    void reset_file_times() {
        for_each_file(p, [](kiv_entry *f) { f->change_time = 0; });
    }

    void run_steps(kiv_entry *target, kiv_step *target_step, int count) {
        folders_kept keep(disk, true);
        // Times cached by an earlier build or variant would hide what has changed on the disk
        // since.
        reset_file_times();
        if (!target_step) flags() &= ~kiv_build_single_step;
        std::string name = "Project";
        if (flags() & kiv_build_single_step) {
            name = target->name;
            run_step(target_step);
        } else {
            bool failed = false;
            for (int i = 0; i < count && !failed; ++i) {
                // The deepest level comes first: with a count of 2, level 2 runs and then level 1.
                // A level must be finished before the next, whose inputs it makes.
                for (kiv_step *s : levels[size_t(count - i)]) {
                    if (run_step(s)) {
                        // The closing message names the first output of the first step that
                        // failed; later failures do not replace it.
                        if (!failed && s->outputs.head && s->outputs.head->item)
                            name = static_cast<kiv_entry *>(s->outputs.head->item)->name;
                        failed = true;
                        // Keeping going covers the other steps of the same level only, as the
                        // outer loop stops after a failure. A stop or a missing input ends the
                        // level at once.
                        if ((flags() & (kiv_build_aborted | kiv_build_input_missing)) ||
                            !(flags() & kiv_build_keep_going))
                            break;
                    }
                    if (flags() & kiv_build_aborted) break;
                }
                if (flags() & kiv_build_aborted) break;
            }
        }
        // A stopped build did not bring its target up to date.
        if (flags() & kiv_build_aborted) flags() |= kiv_build_step_failed;
        if (flags() & kiv_build_step_failed)
            kiv_report(ctx, kiv_severity_error, "Could not bring %s up to date", name.c_str());
        else if (flags() & kiv_build_diagnostics) kiv_report(ctx, kiv_severity_info, "%s is up to date", name.c_str());
    }
};

// Makes the variant the one being built (none: no variant).
void enter_variant(kiv_project *p, kiv_entry *variant) {
    kiv_var_scope *ps = kiv_project_scope(p);
    // Callers set this pointer back to null when they finish; the variable variant$Path keeps its
    // last value.
    p->current_variant_dir = variant && variant->value.variant ? variant->value.variant->dir_var : nullptr;
    const char *dir = p->current_variant_dir ? p->current_variant_dir->value.text : nullptr;
    kiv_set_var(p, ps, KIV_NEVER, "variant$Path", dir, 0);
}

// The target file of a target entry, or none.
kiv_entry *target_file(kiv_build_ctx *ctx, kiv_entry *target) {
    if (!target) return nullptr;
    if (target->kind == KIV_FILE) return target->value.file ? target : nullptr;
    // Only a variable has a value to resolve. An entry of any other kind besides a file ends in
    // the message, under its own name.
    const char *value = target->kind == KIV_VARIABLE ? kiv_value(target) : nullptr;
    kiv_entry *file = value ? kiv_resolve_target(ctx->project, value, ctx->variant) : nullptr;
    if (!file) kiv_report(ctx, kiv_severity_error, "No build target named '%s'", value ? value : kiv_name(target));
    return file;
}

void build_variant(kiv_build_ctx *ctx, kiv_entry *target, uint32_t bit) {
    kiv_project *p = ctx->project;
    ctx->variant_bit = bit;
    ctx->variant = kiv_variant(p, bit, nullptr);
    enter_variant(p, ctx->variant);
    variant_run run{ctx, p, ctx->disk, {}};
    kiv_entry *file = target_file(ctx, target);
    int count = file ? run.depths(file->value.file->producer) : -1;
    // A broken graph, an unknown target and a build with no levels all count as failures.
    if (count <= 0) {
        ctx->result = -1;
        p->current_variant_dir = nullptr;
        return;
    }
    if (!(ctx->flags & (kiv_build_report_only | kiv_build_record_states))) {
        // Trailing slashes are cut, so "/mem/bench/Debug/" becomes "/mem/bench/Debug", but a lone
        // "/" is kept.
        std::string dir = std::string(p->root ? p->root : "") + kiv_variant_dir(ctx->variant, nullptr);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (int err = dir.empty() ? 0 : run.disk->make_dirs(dir.c_str())) {
            kiv_report(ctx, kiv_severity_serious, "Can't create build directory '%s%s' (errno = %d)",
                       p->root ? p->root : "", kiv_variant_dir(ctx->variant, nullptr), err);
            ctx->result = -1;
            p->current_variant_dir = nullptr;
            return;
        }
    }
    // Taken once per variant, so all steps run for it carry the same stamp.
    p->build_clock = kiv_current_build_clock();
    run.run_steps(file, file->value.file->producer, count);
    if (ctx->flags & (kiv_build_step_failed | kiv_build_executed)) {
        // A build that failed before executing anything stores KIV_NEVER instead of a real time.
        uint32_t t = (ctx->flags & kiv_build_executed) ? p->build_clock : KIV_NEVER;
        p->last_build_time = t;
        if (ctx->variant) ctx->variant->change_time = t;
        p->flags |= KIV_P_MODIFIED;
    }
    // The next stamp is at least two seconds later, and even.
    p->build_clock = (p->build_clock + 2) & ~1u;
    // The hook comes after the build times are stored, so it sees the project in its final state,
    // but before the current variant is cleared.
    if ((p->flags & KIV_P_MODIFIED) && p->modified_hook) p->modified_hook(p->modified_user, p);
    p->current_variant_dir = nullptr;
    // A failure without a command's exit code still needs a nonzero result, which also keeps
    // kiv_build() from starting the next variant.
    if ((ctx->flags & kiv_build_step_failed) && ctx->result == 0) ctx->result = -1;
}

}  // namespace

uint32_t kiv_current_build_clock() {
    static std::once_flag once;
    static int64_t correction = 0;
    // The correction is measured once per process, even with several threads asking, and a clock
    // adjusted later is not noticed.
    std::call_once(once, [] { correction = measure_clock_correction(); });
    return uint32_t(int64_t(kiv_time()) + correction);
}

kiv_entry *kiv_resolve_target(kiv_project *p, const char *name, kiv_entry *variant) {
    if (!p || !name) return nullptr;
    kiv_var_scope *chain[] = {variant ? kiv_scope(variant) : kiv_project_scope(p), kiv_project_scope(p), nullptr};
    // A null scope in front would end the chain before the project's scope is reached.
    if (!chain[0]) chain[0] = kiv_project_scope(p);
    std::string current = name;
    // Each round looks for a file by the current text and, failing that, expands the text as an
    // output part. "<image>" with image set to app.img finds the file in the second round. Ten
    // rounds bound variables that refer to each other in a circle.
    for (int i = 0; i < 10; ++i) {
        if (kiv_entry *f = kiv_find(p, current.c_str(), KIV_FILE)) return f;
        kiv_parsed_part part;
        if (!kiv_parse_part(p, KIV_PARSE_OUTPUT, current.c_str(), &part) || !part.tokens) return nullptr;
        std::string next = kiv_expand_plain(p, part.tokens, chain);
        // A text that expands to itself can lead no further.
        bool same = part.tokens->text && next == part.tokens->text;
        kiv_free_tokens(p, part.tokens);
        if (next.empty() || same || next == current) return nullptr;
        current = next;
    }
    return nullptr;
}

int kiv_build(kiv_project *p, kiv_entry *target, uint32_t variants, uint32_t flags, kiv_message_callback callback,
              void *user, kiv_disk *disk) {
    if (!p) return -1;
    if (!(flags & kiv_build_force)) flags &= ~uint32_t(kiv_build_force_sub);
    kiv_build_ctx ctx{callback, user, flags, p, 0, 0, nullptr, disk ? disk : kiv_real_disk()};
    if (p->root && *p->root && ctx.disk->change_dir(p->root) != 0) {
        kiv_report(&ctx, kiv_severity_error, "Can't change directory to '%s'", p->root);
        return -1;
    }
    if (!p->steps.count) return -1;
    uint32_t set = variants & p->variant_set;
    // This picks the lowest variant of the project when none of those asked for exists: a set of
    // binary 110 gives 010. A project with no variants gives 0, and nothing is built.
    if (!set) set = p->variant_set & (~p->variant_set + 1);
    // The shift turns bit into zero after the highest variant, which ends the loop; a nonzero
    // result ends it earlier.
    for (uint32_t bit = 1; bit && ctx.result == 0; bit <<= 1)
        if (set & bit) build_variant(&ctx, target, bit);
    return ctx.result;
}

// Answers 0 when all steps are up to date, 1 or 2 (RUN or SETTINGS) from the first that is not,
// and -1 when the target has no producing step or the graph is broken. Only the lowest of the
// variants asked for is checked. No command runs, but the project can still change: dependencies
// that are gone are dropped, and variant$Path is set.
int kiv_check_target(kiv_project *p, kiv_entry *target, uint32_t variants, kiv_disk *disk) {
    if (!p) return -1;
    uint32_t set = variants & p->variant_set;
    uint32_t bit = set & (~set + 1);
    kiv_build_ctx ctx{
        nullptr, nullptr, 0, p, 0, bit, bit ? kiv_variant(p, bit, nullptr) : nullptr, disk ? disk : kiv_real_disk()};
    enter_variant(p, ctx.variant);
    variant_run run{&ctx, p, ctx.disk, {}};
    int answer = -1;
    kiv_entry *file = target_file(&ctx, target);
    kiv_step *producer = file ? file->value.file->producer : nullptr;
    int count = producer ? run.depths(producer) : -1;
    if (count > 0) {
        answer = 0;
        folders_kept keep(run.disk, true);
        run.reset_file_times();
        // Nothing is brought up to date here, so the first step that needs to run settles the
        // answer and the rest need no look.
        for (int i = 0; i < count && !answer; ++i) {
            for (kiv_step *s : run.levels[size_t(count - i)]) {
                kiv_var_scope *chain[6];
                run.step_chain(s, chain);
                if ((answer = run.out_of_date(s, chain))) break;
            }
        }
    }
    p->current_variant_dir = nullptr;
    return answer;
}
