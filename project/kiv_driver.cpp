// The command-line build driver: options, the project, its variant and the
// targets; the same driver builds sub-projects for the build word.
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kiv_build.h"
#include "kiv_disk.h"
#include "kiv_file.h"

namespace {

// Project files being built on this thread, outermost first, so that a
// project that builds itself (directly or through its sub-projects) is
// refused instead of recursing without end.
thread_local std::vector<std::string> projects_in_build;

// Resolves links and relative parts, so that two spellings of one project file compare equal in
// projects_in_build. A path that realpath cannot resolve, such as a missing file, keeps its
// spelling; opening it then reports the problem.
std::string canonical(const char *path) {
    char buf[PATH_MAX];
    if (realpath(path, buf)) return buf;
    return path;
}

// Only the text after the last dot counts, in either case: "a.KIV" is a project file, "a.kiv.bak"
// is a target.
bool has_kiv_extension(const char *arg) {
    const char *dot = std::strrchr(arg, '.');
    return dot && strcasecmp(dot + 1, "kiv") == 0;
}

// The names point into argv and are not copied, so argv must outlive this struct.
struct options {
    uint32_t flags = 0;
    const char *project = nullptr;
    const char *variant = nullptr;
    int project_arg = -1, variant_arg = -1;
    std::vector<const char *> targets;
};

// Parses the arguments; false after reporting an error.
bool parse(kiv_build_ctx *ctx, int argc, char **argv, options &o) {
    const char *prog = argv[0];
    // Takes a name from the option itself or from the next argument, and moves i past the latter
    // so that the loop does not read it again as a target. With "-f a.kiv" at i = 1 the name is
    // argv[2] and i becomes 2; with "-fa.kiv" i stays 1. A following argument that starts with '-'
    // counts as a missing name.
    auto take_name = [&](int &i, const char *inline_text, const char *what, const char *&slot, int &slot_arg) {
        const char *name = inline_text;
        int at = i;
        if (!name) {
            if (i + 1 >= argc || argv[i + 1][0] == '-') {
                kiv_report(ctx, kiv_severity_error, "%s: missing %s name in '-%c' option", prog, what,
                           what[0] == 'f' ? 'f' : 'v');
                return false;
            }
            name = argv[++i];
            at = i;
        }
        // The first name is never replaced. A project given as a bare .kiv argument fills the same
        // slot, so "a.kiv -f b.kiv" is refused here.
        if (slot) {
            if (what[0] == 'f')
                kiv_report(ctx, kiv_severity_error, "%s: project file already given as '%s'", prog, slot);
            else kiv_report(ctx, kiv_severity_error, "%s: variant already given as '%s'", prog, slot);
            return false;
        }
        slot = name;
        slot_arg = at;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (a[0] == '-') {
            // Only the first letter decides for most options, so "-ad" sets what "-a" sets and no
            // more. A lone "-" has the terminator here and ends in the default case.
            switch (std::tolower(static_cast<unsigned char>(a[1]))) {
            case 'a': o.flags |= kiv_build_force; break;
            case 'd': o.flags |= kiv_build_diagnostics; break;
            case 'i': o.flags |= kiv_build_ignore_codes; break;
            case 'k': o.flags |= kiv_build_keep_going; break;
            case 'n': o.flags |= kiv_build_report_only; break;
            case 't': o.flags |= kiv_build_touch; break;
            case 'h': break;
            case 'e':
                if (!a[2] || strcasecmp(a + 2, "cho") == 0) o.flags |= kiv_build_echo;
                break;
            case 'f':
                if (!take_name(i, a[2] ? a + 2 : nullptr, "file", o.project, o.project_arg)) return false;
                break;
            case 'v': {
                // "-v debug" and "-variant debug" take the next argument, "-vdebug" takes its own
                // rest. The whole word must match: "-variants" would name the variant "ariants".
                bool next = !a[2] || strcasecmp(a + 1, "variant") == 0;
                if (!take_name(i, next ? nullptr : a + 2, "variant", o.variant, o.variant_arg)) return false;
                break;
            }
            default: kiv_report(ctx, kiv_severity_error, "%s: unrecognised option '%s'", prog, a); return false;
            }
        } else if (has_kiv_extension(a)) {
            if (o.project) {
                kiv_report(ctx, kiv_severity_error, "%s: project file already given as '%s'", prog, o.project);
                return false;
            }
            o.project = a;
            o.project_arg = i;
        } else {
            o.targets.push_back(a);
        }
    }
    return true;
}

// The letters come from ctx->flags, not from o.flags, so options inherited from a parent build
// show too; the caller must have merged both before. A forced, echoed build of target all gives
// "[kivbuild -a -e -f x.kiv all]".
void report_driver_line(kiv_build_ctx *ctx, const char *prog, const options &o) {
    std::string line = std::string("[") + prog;
    const struct {
        uint32_t flag;
        const char *text;
    } letters[] = {
        {kiv_build_force, " -a"},        {kiv_build_diagnostics, " -d"}, {kiv_build_echo, " -e"},
        {kiv_build_ignore_codes, " -i"}, {kiv_build_keep_going, " -k"},  {kiv_build_report_only, " -n"},
        {kiv_build_touch, " -t"},
    };
    for (const auto &l : letters)
        if (ctx->flags & l.flag) line += l.text;
    if (o.variant) line += std::string(" -v ") + o.variant;
    if (o.project) line += std::string(" -f ") + o.project;
    for (const char *t : o.targets) line += std::string(" ") + t;
    line += "]";
    kiv_report_text(ctx, kiv_severity_info, line.c_str());
}

// Builds the targets of an open project; answers the last result.
int build_targets(kiv_build_ctx *ctx, const char *prog, const options &o, const char *variant_name) {
    kiv_project *p = ctx->project;
    uint32_t bits = 0;
    kiv_entry *variant = nullptr;
    if (p->variant_set) {
        // Without -v the first variant is built, as the usage text says.
        kiv_iter it;
        // A name given but not found leaves variant null as well; the two checks below tell the
        // cases apart by variant_name.
        variant = variant_name ? kiv_find(p, variant_name, KIV_VARIANT) : kiv_first(p, KIV_VARIANT, &it);
        if (!variant && !variant_name) {
            kiv_report(ctx, kiv_severity_error, "%s: No Variant selected for Project build", prog);
            return -1;
        }
        if (!variant) {
            kiv_report(ctx, kiv_severity_error, "%s: Project has no '%s' Variant", prog, variant_name);
            return -1;
        }
        // The mask handed to kiv_build for every target; it stays 0 for a project without
        // variants.
        bits = variant->variants;
    } else if (variant_name) {
        // Only a warning: the build goes on with no variant and a mask of 0.
        kiv_report(ctx, kiv_severity_warning, "%s: Project has no Variants; building Project as '%s' Variant", prog,
                   variant_name);
    }

    if (o.targets.empty()) {
        kiv_entry *target = kiv_find(p, "build_target", KIV_VARIABLE);
        if (!target) {
            kiv_report(ctx, kiv_severity_error, "%s: no default build target in project '%s'", prog, p->path);
            return -1;
        }
        // A variable without a value gives an empty name, so that the lookup and the message below
        // get a string and not null.
        const char *name = kiv_value(target) ? kiv_value(target) : "";
        // Only checks that the value leads to a target. What is built is the variable's own entry,
        // not the entry found here.
        if (!kiv_resolve_target(p, name, variant)) {
            kiv_report(ctx, kiv_severity_error, "%s: no target '%s' in project '%s'", prog, name, p->path);
            return -1;
        }
        return kiv_build(p, target, bits, ctx->flags, ctx->callback, ctx->user, ctx->disk);
    }
    int result = 0;
    for (const char *name : o.targets) {
        // After a failure the remaining targets are tried only with -k or -i. An unknown target
        // counts as a failure too, since its continue comes back to this test.
        if (result && !(ctx->flags & (kiv_build_keep_going | kiv_build_ignore_codes))) break;
        if (ctx->flags & kiv_build_diagnostics) kiv_report(ctx, kiv_severity_info, "%s: %s", prog, name);
        // A variable names its target through its value, as build_target does.
        kiv_entry *target = kiv_find_target(p, name);
        // The name is tried as a target first; only when that fails is it resolved with the help
        // of the variant.
        if (!target) target = kiv_resolve_target(p, name, variant);
        if (!target) {
            kiv_report(ctx, kiv_severity_error, "%s: no target '%s' in project '%s'", prog, name, p->path);
            result = -1;
            continue;
        }
        result = kiv_build(p, target, bits, ctx->flags, ctx->callback, ctx->user, ctx->disk);
    }
    return result;
}

}  // namespace

// The meaning of user depends on callback. With a callback, user is simply passed on to it.
// Without one, a non-null user must be the kiv_build_ctx of the build that calls this one, since
// it is cast to that type and read. With neither, the build runs as a top one without a callback.
int kiv_build_main(int argc, char **argv, void *, kiv_message_callback callback, void *user) {
    kiv_build_ctx ctx{};
    ctx.disk = kiv_real_disk();
    const kiv_build_ctx *parent = nullptr;
    if (callback) {
        ctx.callback = callback;
        ctx.user = user;
    } else if (user) {
        parent = static_cast<const kiv_build_ctx *>(user);
        ctx.callback = parent->callback;
        ctx.user = parent->user;
        // The caller's options go on; what its own run added does not.
        ctx.flags = (parent->flags & 0xFFFFu) | kiv_build_sub_build;
        // A sub-build uses its parent's disk, so an in-memory disk serves the whole tree of
        // projects.
        if (parent->disk) ctx.disk = parent->disk;
    }
    char fallback[] = "kivbuild";
    char *no_args[] = {fallback, nullptr};
    // Everything below may rely on argv[0]; a call without arguments gets a program name and no
    // options.
    if (argc < 1 || !argv || !argv[0]) {
        argc = 1;
        argv = no_args;
    }
    const char *prog = argv[0];

    options o;
    // Parsing reports through ctx, so the callback must be in place before. The parsed flags are
    // then added to the inherited ones: a sub-build can switch options on, but not off.
    if (!parse(&ctx, argc, argv, o)) return -1;
    ctx.flags |= o.flags;
    if (ctx.flags & kiv_build_echo) report_driver_line(&ctx, prog, o);
    if (!o.project) {
        kiv_report(&ctx, kiv_severity_error, "%s: no project to build!", prog);
        return -1;
    }

    std::string key = canonical(o.project);
    for (const std::string &open : projects_in_build) {
        if (open == key) {
            kiv_report(&ctx, kiv_severity_error,
                       "%s: project '%s' is already being built; a project cannot build itself", prog, o.project);
            return -1;
        }
    }

    // The build changes to the project's root; the project's own name is
    // relative to where the driver started.
    char start_dir[PATH_MAX];
    // An empty start_dir means that the folder is unknown, and the change back after the build is
    // left out.
    if (!getcwd(start_dir, sizeof start_dir)) start_dir[0] = 0;

    kiv_project *p = nullptr;
    std::string problem;
    int opened = kiv_open(o.project, 0, &p, nullptr, &problem);
    // These two codes come with a reason in problem; the failures handled further down have only
    // the path to show.
    if (opened == KIV_ERR_IO || opened == KIV_ERR_FORMAT) {
        kiv_report(&ctx, kiv_severity_error, "%s: project file '%s' is damaged (%s)", prog, o.project, problem.c_str());
        return -1;
    }
    if (opened != 0 || !p) {
        kiv_report(&ctx, kiv_severity_error, "%s: can't open '%s'", prog, o.project);
        return -1;
    }
    const char *variant_name = o.variant;
    std::string parent_variant;
    if (parent) {
        // Without kiv_build_force_sub, force stops at the project it was given to. The parsed
        // flags are merged already, so this also drops an -a among the sub-project's own
        // arguments.
        if (!(ctx.flags & kiv_build_force_sub)) ctx.flags &= ~uint32_t(kiv_build_force);
        if (!variant_name && parent->variant) {
            // The string is declared outside this block because variant_name points into it until
            // the targets are built.
            parent_variant = kiv_name(parent->variant);
            variant_name = parent_variant.c_str();
        }
    }
    ctx.project = p;
    ctx.variant = nullptr;
    ctx.variant_bit = 0;

    // Every early return lies before this push, so the pop below removes this project and no
    // other.
    projects_in_build.push_back(key);
    int result = build_targets(&ctx, prog, o, variant_name);
    projects_in_build.pop_back();

    // Must come before both the save and the unlink below, which use p->path and would otherwise
    // look for it in the folder the build changed to.
    if (start_dir[0]) ctx.disk->change_dir(start_dir);
    if (p->flags & KIV_P_MODIFIED) {
        // A failed save turns a successful build into -1, but does not hide the result of a failed
        // one.
        if (kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr, &problem) != 0) {
            kiv_report(&ctx, kiv_severity_error, "%s: can't save '%s' (%s)", prog, p->path, problem.c_str());
            if (result == 0) result = -1;
        }
    } else {
        // What a killed save left behind goes with the next run.
        unlink(kiv_temporary_name(p->path).c_str());
    }
    kiv_free(p);
    return result;
}
