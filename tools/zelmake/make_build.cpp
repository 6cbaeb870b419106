/*
 * Brings targets up to date by comparing file times and running the commands of those that are
 * behind. Times are read into the nodes first; then, for a requested target, make_targets breaks
 * cycles and make_visit walks the prerequisites before the target, inferring commands on the way
 * in and deciding and remaking on the way out. The steps talk through the shared nodes:
 * TF_UP_TO_DATE, TF_FAILED and a fresh time are what a parent looks at. make_read_times must
 * therefore run before make_targets.
 */
#include "make_build.h"

#include "host_name.h"
#include "make_reader.h"

#include <cstring>

namespace zelmake {

namespace {

constexpr int MAX_TIME_ERRORS = 15;
// A joined path must stay below this: a directory of 100 characters with a name of 28 is already
// refused.
constexpr size_t MAX_VPATH_NAME = 128;

bool no_echo_reasons(const make_state &st) { return !(st.flags & MF_NO_EXECUTE) || (st.flags & MF_SILENT); }

// Reads one name's time, trying the VPATH directories for a name that is
// not found as it stands; the node then takes the path found.
void read_node_time(make_state &st, make_target *t) {
    if (st.time_errors > MAX_TIME_ERRORS) return;
    t->flags |= TF_TIME_READ;
    file_time tm = st.disk.mod_time(t->name);
    // Absolute names are not searched for. Each VPATH entry is put directly before the name, so it
    // must already end in its separator: src/ and b.c give src/b.c.
    if (tm == -1 && !t->name.empty() && t->name[0] != '/') {
        for (const std::string &dir : st.vpath) {
            if (dir.size() + t->name.size() >= MAX_VPATH_NAME)
                st.fatal("name too long: %s%s", dir.c_str(), t->name.c_str());
            std::string path = dir + t->name;
            tm = st.disk.mod_time(path);
            if (tm != -1) {
                t->name = path;
                break;
            }
        }
    }
    if (tm == 0) {
        st.message("failed to read time stamp for '%s'", t->name.c_str());
        ++st.time_errors;
    }
    t->time = tm;
}

// A "::" target and its rule nodes share one file.
void pass_time_to_rules(make_target *t) {
    if (!t->has(TF_HAS_DCOLON)) return;
    for (make_target *r : t->prerequisites)
        if (r->owner == t) r->time = t->time;
}

// Depth first over the prerequisites, last first, with the path kept on
// an explicit stack: a chain of any length cannot overflow the program's.
void check_cycles(make_state &st, make_target *root) {
    struct frame {
        make_target *t;
        size_t next;  // prerequisites still to walk, from the back
    };
    // Nodes on the current path carry TF_CYCLE_PATH; TF_CYCLE_SEEN is not cleared here, so a
    // shared prerequisite is walked once, also across calls.
    std::vector<frame> path;
    auto enter = [&](make_target *t) {
        if (t->has(TF_CYCLE_SEEN)) return;
        t->flags |= TF_CYCLE_SEEN | TF_CYCLE_PATH;
        path.push_back({t, t->prerequisites.size()});
    };
    enter(root);
    while (!path.empty()) {
        frame &f = path.back();
        make_target *t = f.t;
        if (f.next == 0) {
            t->flags &= ~TF_CYCLE_PATH;
            path.pop_back();
            continue;
        }
        size_t i = --f.next;
        make_target *p = t->prerequisites[i];
        if (!p->has(TF_CYCLE_PATH)) {
            enter(p);
            continue;
        }
        // For a needing b and b needing a, the walk from a reports to a, from b, from a, and then
        // drops a from the prerequisites of b.
        st.message("*** WARNING: cycle in dependency graph ***\n  to %s", p->name_ref().c_str());
        st.flags |= MF_CYCLE;
        for (size_t k = path.size(); k-- > 0;) {
            st.plain("from %s\n", path[k].t->name_ref().c_str());
            if (path[k].t == p) break;
        }
        st.plain("*** end of cycle ***\n");
        // Break the cycle at the edge that closed it.
        t->prerequisites.erase(t->prerequisites.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool is_shell_builtin(const std::string &word) {
    static const char *const builtins[] = {"call", "chdir", "cd",    "copy", "date",   "del", "erase",
                                           "dir",  "echo",  "mkdir", "md",   "rename", "ren", "rmdir",
                                           "rd",   "time",  "type",  "ver",  "verify", "vol"};
    for (const char *b : builtins)
        if (equal_nocase(word, b)) return true;
    return false;
}

// "set NAME=value" changes the environment of the later commands.
int run_set(make_state &st, const std::string &text) {
    // The text begins with the three letters of set, so the search starts after them. The first =
    // splits name and value: set A=b=c gives A the value b=c.
    size_t start = text.find_first_not_of(' ', 3);
    std::string rest = start == std::string::npos ? std::string() : text.substr(start);
    size_t eq = rest.find('=');
    if (eq == std::string::npos || eq == 0 || !st.runner.set_env(rest.substr(0, eq), rest.substr(eq + 1))) {
        st.plain("- failed putenv()\n");
        return 1;
    }
    return 0;
}

// Runs one expanded command line; 0 when it succeeded.
int execute(make_state &st, const std::string &text, const std::vector<std::string> &words) {
    if (words.empty()) return 0;
    if (equal_nocase(words[0], "set")) return run_set(st, text);
    if (st.flags & MF_DIRECT) {
        run_result r = st.runner.run_direct(words);
        if (!r.started && is_shell_builtin(words[0])) r = st.runner.run_shell(text);
        if (!r.started) {
            st.plain("%s: %s\n", words[0].c_str(), std::strerror(r.error));
            return 1;
        }
        return r.status;
    }
    run_result r = st.runner.run_shell(text);
    if (!r.started) {
        st.plain("%s: %s\n", text.c_str(), std::strerror(r.error));
        return 1;
    }
    return r.status;
}

bool failed_prerequisite(const make_target *t) {
    for (const make_target *p : t->prerequisites)
        if (p->has(TF_FAILED)) return true;
    return false;
}

}  // namespace

void make_read_times(make_state &st) {
    for (make_target *t : st.names) {
        if (st.time_errors > MAX_TIME_ERRORS) break;
        read_node_time(st, t);
        pass_time_to_rules(t);
    }
}

bool make_check_cycles(make_state &st, make_target *node) {
    bool before = st.flags & MF_CYCLE;
    check_cycles(st, node);
    return !before && (st.flags & MF_CYCLE);
}

// Expands the one-character macros $@, $<, $? and $* for a node. Any other pair is copied whole,
// so $$ stays $$, and a lone $ at the end is kept.
std::string make_expand_macros(make_state &st, const std::string &text, const make_target *t) {
    std::string out;
    out.reserve(text.size() < MAX_COMMAND ? MAX_COMMAND : text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '$' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        char n = text[i + 1];
        switch (n) {
        case '@': out += t->name_ref(); break;
        // The list is used from its back, in the same order as the visits, so $< is the
        // prerequisite visited first.
        case '<': out += t->prerequisites.empty() ? t->name_ref() : t->prerequisites.back()->name_ref(); break;
        case '?': {
            bool first = true;
            for (auto it = t->prerequisites.rbegin(); it != t->prerequisites.rend(); ++it) {
                // With the target at 100 and stored prerequisites x at 50, y at 150 and z at 200,
                // $? gives z y. A missing target takes them all.
                if (t->time == -1 || (*it)->time > t->time) {
                    if (!first) out.push_back(' ');
                    out += (*it)->name_ref();
                    first = false;
                }
            }
            break;
        }
        case '*': {
            const std::string &name = t->name_ref();
            size_t dot = name_suffix_dot(name);
            // Only a known suffix is cut: with o known, src/b.o gives src/b, while an unknown
            // suffix leaves the whole name.
            if (dot != std::string::npos && st.is_suffix(std::string_view(name).substr(dot + 1)))
                out.append(name, 0, dot);
            else out += name;
            break;
        }
        default:
            out.push_back(c);
            out.push_back(n);
            break;
        }
        ++i;
    }
    return out;
}

// Gives a target without commands a rule: the first entry of suffix_words with both a rule and an
// existing source wins. For a.o, the word c looks up rule .c.o and source a.c.
void make_infer(make_state &st, make_target *t) {
    const std::string &name = t->name;
    size_t dot = name_suffix_dot(name);
    if (dot == std::string::npos || !st.is_suffix(std::string_view(name).substr(dot + 1))) {
        if (st.default_rule && st.default_rule->commands) {
            // Each target gets its own list, because the ran flag sits on the list; with a shared
            // one, the first target to run would mark the others as done.
            auto list = std::make_shared<command_list>();
            for (const std::string &line : st.default_rule->commands->lines)
                list->lines.push_back(make_expand_macros(st, line, t));
            t->commands = list;
        }
        return;
    }
    std::string target_suffix = name.substr(dot);
    std::string base = name.substr(0, dot);
    for (const std::string &s : st.suffix_words) {
        auto rule = st.rule_table.find("." + s + target_suffix);
        if (rule == st.rule_table.end()) continue;
        std::string source_name = base + "." + s;
        make_target *src = st.lookup(source_name);
        file_time tm;
        if (src) {
            if (!src->has(TF_TIME_READ)) read_node_time(st, src);
            tm = src->time;
        } else {
            // The probe keeps a source that does not exist out of the table of names; only a found
            // one becomes a node, looked up by its plain name but carrying the path VPATH gave.
            make_target probe;
            probe.name = source_name;
            read_node_time(st, &probe);
            tm = probe.time;
            if (tm != -1) {
                src = st.find_name(source_name, true);
                src->name = probe.name;
                src->time = tm;
                src->flags |= TF_TIME_READ;
            }
        }
        if (tm == -1) continue;
        // Added before the lines are expanded: with no other prerequisite, $< would otherwise give
        // the target itself.
        st.add_prerequisite(t, src);
        auto list = std::make_shared<command_list>();
        if (rule->second->commands)
            for (const std::string &line : rule->second->commands->lines)
                list->lines.push_back(make_expand_macros(st, line, t));
        t->commands = list;
        return;
    }
}

// A null list means there is nothing to run, and the node's time is settled here. With a list, the
// lines run in order; the first failure that is not ignored ends them and its status is returned.
int make_run_commands(make_state &st, const command_list *commands, make_target *t) {
    if (!commands) {
        if (t->time == -1 && t->has(TF_NEEDED)) {
            st.message("Don't know how to make '%s'", t->name_ref().c_str());
            return 1;
        }
        if (!t->prerequisites.empty()) {
            file_time latest = -1;
            bool missing = false;
            for (const make_target *p : t->prerequisites) {
                if (p->time == -1) missing = true;
                else if (p->time > latest) latest = p->time;
            }
            // Such a target is as new as its newest prerequisite: 100 and 250 give 250. When one
            // is missing, the next clock value is taken instead.
            t->time = missing ? st.next_time() : latest;
        } else if (t->time == -1) {
            t->time = st.next_time();
        }
        return 0;
    }
    for (const std::string &line : commands->lines) {
        bool silent = st.flags & MF_SILENT;
        bool ignore = false;
        size_t at = 0;
        // This loop stops at a -, so the @ in -@cc is seen only by the second loop below, after
        // expansion. MF_VERBOSE drops the @ without silencing the line.
        while (at < line.size() && (line[at] == '@' || line[at] == ' ')) {
            if (line[at] == '@' && !(st.flags & MF_VERBOSE)) silent = true;
            ++at;
        }
        std::string text = make_expand_macros(st, line.substr(at), t);
        if (text.size() > MAX_COMMAND) {
            st.plain("\n");
            st.fatal("command too long (must be shorter than %zu chars)\n%s\n", MAX_COMMAND, text.c_str());
        }
        size_t lead = 0;
        while (lead < text.size() && (text[lead] == '-' || text[lead] == '@' || text[lead] == ' ')) {
            if (text[lead] == '-') ignore = true;
            else if (text[lead] == '@' && !(st.flags & MF_VERBOSE)) silent = true;
            ++lead;
        }
        // Words that name known files are written in host form.
        std::vector<std::string> words = split_blanks(std::string_view(text).substr(lead));
        text.clear();
        for (std::string &w : words) {
            std::string host = host_file_name(w);
            if (host != w && st.lookup(host)) w = std::move(host);
            if (!text.empty()) text.push_back(' ');
            text += w;
        }
        if (words.empty()) continue;
        if (!silent) st.plain("%s\n", text.c_str());
        // Writing to the command file replaces running and counts as success, so the target is
        // dated as if made and its parents follow.
        if (st.command_file) {
            std::fprintf(st.command_file, "%s\n", text.c_str());
            st.flags |= MF_WROTE_COMMANDS;
            continue;
        }
        if (st.flags & MF_NO_EXECUTE) continue;
        int rc = execute(st, text, words);
        if (rc != 0 && !ignore && !(st.flags & MF_IGNORE)) return rc;
    }
    return 0;
}

// Decides whether a node must be remade, once its prerequisites have been visited. It also passes
// failure upward: one failed prerequisite marks the node TF_FAILED, and a failed node is not
// remade.
bool make_out_of_date(make_state &st, make_target *t) {
    if (failed_prerequisite(t)) t->flags |= TF_FAILED;
    if (t->has(TF_FAILED) || t->has(TF_HAS_DCOLON)) return false;
    if (t->time == -1) {
        if (!no_echo_reasons(st) && t->has(TF_NEEDED)) st.plain("%s does not yet exist\n", t->name_ref().c_str());
        return true;
    }
    for (auto it = t->prerequisites.rbegin(); it != t->prerequisites.rend(); ++it) {
        const make_target *p = *it;
        // With commands the times decide, and equal times count as up to date. Without them, a
        // prerequisite that lacks TF_UP_TO_DATE is enough, so a change reaches targets that only
        // group others.
        bool newer = t->commands ? p->time > t->time : !p->has(TF_UP_TO_DATE);
        if (newer) {
            if (!no_echo_reasons(st))
                st.plain("%s is out of date w.r.t. %s\n", t->name_ref().c_str(), p->name_ref().c_str());
            return true;
        }
    }
    return false;
}

// Dates the target without its own commands. TOUCH_CMD, when defined, is expanded and run like a
// command line with the target's name added, so echo, MF_NO_EXECUTE and the command file apply to
// it too.
static void touch_node(make_state &st, make_target *t) {
    if (st.macro("TOUCH_CMD")) {
        make_reader reader(st, "$(TOUCH_CMD)");
        std::string line;
        for (const std::string &w : reader.read_words()) line += w + " ";
        command_list list;
        list.lines.push_back(line + t->name_ref());
        if (make_run_commands(st, &list, t) != 0) t->flags |= TF_FAILED;
        return;
    }
    if (st.flags & MF_NO_EXECUTE) return;
    if (!st.disk.touch(t->name_ref())) {
        st.message("can't touch '%s'", t->name_ref().c_str());
        t->flags |= TF_FAILED;
    }
}

namespace {

// A target whose prerequisites have all been visited: remade when out of date.
void finish_visit(make_state &st, make_target *t, bool all_up, const std::string &requested) {
    if (t->has(TF_HAS_DCOLON) && !all_up) {
        // The target's file is as new as the newest of its remade rules.
        for (const make_target *r : t->prerequisites)
            if (r->owner == t && r->time > t->time) t->time = r->time;
    }

    bool remake = make_out_of_date(st, t);
    if ((st.flags & MF_ALL) && !t->has(TF_FAILED) && !t->has(TF_HAS_DCOLON)) remake = true;
    if (!remake) {
        // The flag is left off a remade or failed node, and its absence is what tells the parent's
        // frame that something changed.
        if (all_up && !t->has(TF_FAILED)) t->flags |= TF_UP_TO_DATE;
        return;
    }

    if (st.flags & MF_TOUCH) {
        touch_node(st, t);
        if (!t->has(TF_FAILED)) t->time = st.next_time();
    } else if (t->commands && t->commands->ran) {
        // Targets can share one list; once it has run for one of them, the others are only dated.
        if (!no_echo_reasons(st)) st.plain("(target updated by an earlier command)\n");
        t->time = st.next_time();
    } else {
        if (make_run_commands(st, t->commands.get(), t) != 0) {
            t->flags |= TF_FAILED;
            if (!(st.flags & MF_KEEP_GOING)) {
                st.plain("*** '%s' not re-made because of errors ***\n", requested.c_str());
                throw make_exit{1};
            }
        } else if (t->commands) {
            // Without commands this is skipped, because make_run_commands has already settled the
            // time and it must not be replaced.
            t->commands->ran = true;
            t->flags |= TF_COMMANDS_RAN;
            t->time = st.next_time();
        }
    }
}

}  // namespace

// Prerequisites first, the last one first, on an explicit stack so that a
// long chain cannot overflow the program's own.
void make_visit(make_state &st, make_target *root, const std::string &requested) {
    struct frame {
        make_target *t;
        size_t next;            // prerequisites still to visit, from the back
        make_target *visiting;  // the one visited last, to be looked at
        bool all_up;
    };
    std::vector<frame> stack;
    auto enter = [&](make_target *t) {
        // TF_MADE is set on entry, so a node is visited once, and a loop closed by an inferred
        // source after the cycle check still ends.
        if (t->has(TF_MADE)) return;
        t->flags |= TF_MADE;
        // Inference comes before the count is taken, so the source it adds is visited too.
        if (!t->commands && !t->has(TF_HAS_DCOLON)) make_infer(st, t);
        stack.push_back({t, t->prerequisites.size(), nullptr, true});
    };
    enter(root);
    while (!stack.empty()) {
        frame &f = stack.back();
        if (f.visiting && !f.visiting->has(TF_UP_TO_DATE)) f.all_up = false;
        f.visiting = nullptr;
        if (f.next > 0) {
            // Noted before enter may move the frames: the child's outcome is known only when this
            // frame is on top again, and is read then.
            f.visiting = f.t->prerequisites[--f.next];
            enter(f.visiting);
            continue;
        }
        make_target *t = f.t;
        bool all_up = f.all_up;
        stack.pop_back();
        finish_visit(st, t, all_up, requested);
    }
}

// Returns 1 when a target failed, was unknown or had to be remade; any_failed tells errors apart
// from mere remaking.
int make_targets(make_state &st, const std::vector<std::string> &requested) {
    // The first name of the makefile stands for itself, even when VPATH
    // has renamed it.
    std::vector<std::pair<std::string, make_target *>> wanted;
    for (const std::string &name : requested) wanted.emplace_back(name, st.lookup(name));
    if (wanted.empty() && !st.names.empty()) wanted.emplace_back(st.names.front()->name, st.names.front());
    int result = 0;
    for (auto &[name, t] : wanted) {
        if (!t) {
            st.plain("Don't know how to make target '%s'\n", name.c_str());
            st.any_failed = true;
            result = 1;
            continue;
        }
        if (!t->has(TF_MADE)) {
            // A name asked for that no rule makes must exist already.
            if (!t->has(TF_COLON_RULE) && !t->has(TF_HAS_DCOLON)) t->flags |= TF_NEEDED;
            make_check_cycles(st, t);
            make_visit(st, t, t->name_ref());
        }
        if (t->has(TF_FAILED)) {
            st.plain("*** '%s' not re-made because of errors ***\n", t->name_ref().c_str());
            st.any_failed = true;
            result = 1;
        } else if (t->has(TF_UP_TO_DATE)) {
            if (!st.question) st.plain("'%s' is up to date\n", t->name_ref().c_str());
        } else {
            result = 1;
        }
    }
    if (st.flags & MF_CYCLE) {
        st.message("*** There are cyclic dependencies in 'makefile' ***");
        st.plain("***    which have been broken arbitrarily.      ***\n");
    }
    return result;
}

}  // namespace zelmake
