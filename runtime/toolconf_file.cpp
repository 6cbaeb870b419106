// The text file form of the configuration store: one definition per line,
// sub-blocks in braces, and #include/#if/#elif/#else/#endif/#debug control
// lines whose conditions test what the store already holds.
#include "sink.h"
#include "strutil.h"
#include "toolconf.h"
#include "toolfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zel {

namespace {

// A file that includes itself, directly or not, stops here.
constexpr int max_include_depth = 16;
// Parentheses nested deeper than this make a condition a bad expression.
constexpr int max_condition_depth = 64;


bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// --- conditions ---

struct condition_parser {
    // Look-ups go on into the parent tables, so a condition inside a sub-block can also test names
    // set in the enclosing blocks.
    const toolconf_table *table;
    // The read position, shared by all levels of the recursion: each call leaves it just past what
    // it parsed.
    const char *p;
    // Once set it stays set, and every level returns at once; the value returned then means
    // nothing and config_eval answers false.
    bool failed = false;

    void skip_blanks() { p = text_skip_blanks(p); }

    // A bare name is true when it is defined at all, even without a value. NAME==text and
    // NAME!=text compare the value without regard to case, so with BYTESEX=little the term
    // BYTESEX==LITTLE is true and BYTESEX!=LITTLE is false.
    bool term(const std::string &t) {
        size_t op = t.find_first_of("=!");
        if (op == std::string::npos) return toolconf_lookup(table, t.c_str()) != nullptr;
        // When the operator is the last character this reads the string's terminating null, which
        // counts as a bad expression too.
        if (t[op + 1] != '=') {
            sink_printf(sink_stream::diagnostics, "bad expression '%s' - treating as false\n", t.c_str());
            return false;
        }
        std::string name = t.substr(0, op);
        const char *value = toolconf_lookup(table, name.c_str());
        // An undefined name makes both comparisons false, so NAME!=x does not hold merely because
        // NAME is missing.
        if (!value) {
            sink_printf(sink_stream::diagnostics, "unknown option '%s' - treating as false\n", name.c_str());
            return false;
        }
        bool equal = text_compare_nocase(value, t.c_str() + op + 2) == 0;
        return t[op] == '=' ? equal : !equal;
    }

    // An operand: '!'s, then a term or a parenthesised condition. With
    // evaluate false it is only parsed.
    bool operand(bool evaluate, int depth) {
        skip_blanks();
        bool invert = false;
        while (*p == '!') {
            invert = !invert;
            ++p;
            skip_blanks();
        }
        bool v = false;
        if (*p == '(') {
            if (depth >= max_condition_depth) {
                sink_printf(sink_stream::diagnostics, "bad expression '%s' - treating as false\n", p);
                failed = true;
                return false;
            }
            ++p;
            v = condition(evaluate, depth + 1);
        } else {
            // A term runs to the next blank or ')', so operators need a blank before them: A&&B
            // without blanks is looked up as one name.
            const char *start = p;
            while (*p && !text_is_blank(*p) && *p != ')') ++p;
            // A part that is only parsed never reaches term(), so it prints no message about
            // unknown options.
            if (evaluate) v = term(std::string(start, p));
        }
        return invert ? !v : v;
    }

    // Operators group to the right without precedence, so the value is that
    // of the operand where evaluation stopped short, else of the last one.
    bool condition(bool evaluate, int depth) {
        // Once live goes false it stays false to the end of this level, and result keeps the last
        // evaluated operand. With A false, A && B || C is false whatever C is; with A true, A || B
        // && C is true without testing B or C.
        bool result = false, live = evaluate;
        for (;;) {
            bool v = operand(live, depth);
            // This must come before the operator tests, because after a failure p still stands at
            // the bad text and would be reported a second time by the outer level.
            if (failed) return false;
            if (live) result = v;
            skip_blanks();
            if (p[0] == '&' && p[1] == '&') {
                p += 2;
                if (!v) live = false;
            } else if (p[0] == '|' && p[1] == '|') {
                p += 2;
                // The rest is still parsed after the value is settled, so that p reaches the
                // matching ')' and bad syntax there is still found.
                if (v) live = false;
            } else if (*p == ')' && depth > 0) {
                ++p;
                return result;
            } else if (!*p) {
                return result;
            } else {
                sink_printf(sink_stream::diagnostics, "bad conjunction in '%s' - treating as false\n", p);
                failed = true;
                return false;
            }
        }
    }
};

bool config_eval(const toolconf_table *table, const char *text) {
    condition_parser parser{table, text};
    bool v = parser.condition(true, 0);
    return !parser.failed && v;
}

// --- blocks ---

// A level of nesting: an #if or a sub-block. A skipping level ignores
// every line up to its '}' but keeps count of nested braces.
struct block_level {
    // The table that lines at this level define into; an #if passes on the one of the level around
    // it, a sub-block brings its own.
    toolconf_table *table;
    // Nonzero when definitions, includes and sub-blocks are carried out. An inactive level that is
    // not skipping still follows the control lines, to find its #elif, #else or #endif.
    int active;
    int state;  // -1 outside an #if, 1 no branch true yet, 0 after a true branch
    bool skipping;
};

// The terminator result means that a '}' or #endif closed more levels than the file had opened,
// and that reading stopped there.
enum class block_end { end_of_file, terminator };

// Declared ahead because include_file and read_block call each other, one pair of calls for each
// nested #include.
block_end read_block(FILE *file, toolconf_table *table, int include_depth);

// The file name of an #include line: quoted (backslash escapes) or a word.
bool include_name(const char *p, std::string &name) {
    p = text_skip_blanks(p);
    name.clear();
    if (*p == '"') {
        for (++p; *p != '"'; ++p) {
            if (!*p) return false;
            if (*p == '\\' && p[1]) ++p;
            name.push_back(*p);
        }
    } else {
        while (*p && !text_is_blank(*p)) name.push_back(*p++);
    }
    return !name.empty();
}

void include_file(const char *line, toolconf_table *table, int include_depth) {
    std::string name;
    // The name is copied out of the line here, before the nested read_block reuses the line
    // buffer.
    if (!include_name(line + std::strlen("#include "), name)) {
        sink_printf(sink_stream::diagnostics, "bad #include directive (ignored)\n");
        return;
    }
    // The top file has depth 0, so files at depths 1 to 16 are read and an #include within the one
    // at depth 16 is refused.
    if (include_depth >= max_include_depth) {
        sink_printf(sink_stream::diagnostics, "#include config file %s nested too deeply (ignored)\n", name.c_str());
        return;
    }
    // The name is tried as given, against the current directory and not that of the including
    // file, then beside the running program, then along the ZELCONF, ZELLIB and PATH lists.
    const char *path = find_tool_file(nullptr, "ZELCONF", name.c_str(), nullptr);
    FILE *inc = path ? std::fopen(path, "r") : nullptr;
    if (!inc) {
        sink_printf(sink_stream::diagnostics, "#include config file %s not found\n", name.c_str());
        return;
    }
    // A copy is needed for the message below: path points into a buffer that find_tool_file
    // overwrites when the included file has an #include of its own.
    std::string found = path;
    if (read_block(inc, table, include_depth + 1) == block_end::terminator)
        sink_printf(sink_stream::diagnostics, "#include error - premature end (extra #endif?) in %s\n", found.c_str());
    std::fclose(inc);
}

// Reads lines until the file ends or its bottom level is closed. The stack of levels belongs to
// this one file, so an included file cannot close a block of the file that includes it; its
// definitions go straight into the table passed in.
block_end read_block(FILE *file, toolconf_table *table, int include_depth) {
    std::vector<block_level> levels{{table, 1, -1, false}};
    while (const char *line = config_read_line(file)) {
        // A copy, since the push_back calls below may move the stack's elements. Branches that
        // change the level take a reference to levels.back() instead.
        block_level top = levels.back();
        char first = line[0];
        // Tested before all else, so that control lines inside a skipped block, even an #endif,
        // have no effect on the levels outside it.
        if (top.skipping) {
            if (first == '{') levels.push_back({top.table, 0, -1, true});
            else if (first == '}') levels.pop_back();
            continue;
        }
        // A line that starts with a blank is ignored whole, so definitions, braces and control
        // lines count only from the first column.
        if (text_is_blank(first) || first == ';') continue;
        if (first == '}' || std::strcmp(line, "#endif") == 0) {
            levels.pop_back();
            if (levels.empty()) return block_end::terminator;
        } else if (first == '{') {
            if (!top.active) {
                // The block needs a level of its own even when ignored; otherwise its '}' would
                // close the surrounding #if.
                levels.push_back({top.table, 0, -1, true});
                continue;
            }
            const char *text = text_skip_blanks(line + 1);
            toolconf_table *sub = nullptr;
            if (!*text) sink_printf(sink_stream::diagnostics, "badly formed sub-block entry - '%s'\n", line);
            else if (!(sub = toolconf_subtable(top.table, text)))
                sink_printf(sink_stream::diagnostics, "internal error - '%s'\n", line);
            // A refused sub-block is skipped rather than read into the wrong table.
            levels.push_back(sub ? block_level{sub, 1, -1, false} : block_level{top.table, 0, -1, true});
        } else if (first != '#') {
            // Without replace the first definition wins, so a value set earlier, by the caller or
            // by an included file, is not changed by a later line.
            if (top.active) toolconf_define(top.table, line, nullptr, 0);
        } else if (starts_with(line, "#include ")) {
            if (top.active) include_file(line, top.table, include_depth);
        } else if (starts_with(line, "#if ")) {
            if (top.active) {
                int v = config_eval(top.table, line + 4);
                levels.push_back({top.table, v, v ? 0 : 1, false});
            } else {
                // State 0 makes this look like an #if whose true branch is over, so no #elif or
                // #else can turn lines on inside an inactive region.
                levels.push_back({top.table, 0, 0, false});
            }
        } else if (starts_with(line, "#elif ")) {
            block_level &level = levels.back();
            if (level.state == 1) {
                // Evaluated only while no branch has been true, so later conditions of a settled
                // #if are not even parsed.
                level.active = config_eval(level.table, line + 6);
                if (level.active) level.state = 0;
            } else if (level.state == 0) {
                level.active = 0;
            } else {
                sink_printf(sink_stream::diagnostics, "#elif not inside #if (ignored)\n");
            }
        } else if (std::strcmp(line, "#else") == 0) {
            block_level &level = levels.back();
            if (level.state == -1) {
                sink_printf(sink_stream::diagnostics, "#else not inside #if (ignored)\n");
            } else {
                level.active = level.state == 1;
                // After #else the level counts as outside an #if, so a second #else or a late
                // #elif is reported and ignored. The level itself stays until #endif.
                level.state = -1;
            }
        } else if (starts_with(line, "#debug ")) {
            // Printed in inactive regions too: the leading 1 or 0 tells whether lines were being
            // obeyed at that point.
            sink_printf(sink_stream::output, "%d:%s\n", top.active ? 1 : 0, line + 7);
        } else {
            sink_printf(sink_stream::diagnostics, "unrecognised control '%s' - ignored\n", line);
        }
    }
    return block_end::end_of_file;
}

// --- writing ---

// A value or name ending in a backslash gets a blank after it, which the
// reader trims, so that it does not join the next line.
void write_definition(FILE *f, const toolconf_entry &e) {
    std::fputs(e.name.get(), f);
    const char *last = e.name.get();
    if (e.value) {
        // The '=' is left out for a name without value, so that such a name and one with an empty
        // value stay distinct in the file.
        std::fputc('=', f);
        std::fputs(e.value.get(), f);
        last = e.value.get();
    }
    size_t n = std::strlen(last);
    if (n && last[n - 1] == '\\') std::fputc(' ', f);
    std::fputc('\n', f);
}

// Walks the sub-tables with a stack of table and next slot, so deep nesting costs no recursion.
// Entries come out in slot order, not in the order they were defined, and parent tables are not
// written.
bool write_table(FILE *f, const toolconf_table *table) {
    std::vector<std::pair<const toolconf_table *, size_t>> stack{{table, 0}};
    while (!stack.empty()) {
        auto &[t, next] = stack.back();
        if (next == t->entries.size()) {
            stack.pop_back();
            if (!stack.empty()) std::fputs("}\n", f);
            continue;
        }
        // The slot is advanced before the emplace_back below, which may move the stack and leave t
        // and next dangling. The entry e lies in the table itself and stays valid.
        const toolconf_entry &e = t->entries[next++];
        if (!e.name) continue;
        if (e.child) std::fputs("{ ", f);
        write_definition(f, e);
        if (e.child) stack.emplace_back(e.child.get(), 0);
    }
    // The stream's error mark stays set once a write has failed, so one test at the end covers
    // every write above.
    return !std::ferror(f);
}

// A new file beside the target, created with the usual permissions.
int create_beside(const std::string &target, std::string &temp) {
    for (unsigned n = 0; n < 100; ++n) {
        temp = target + ".tmp" + std::to_string(getpid()) + "." + std::to_string(n);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other failure is returned at once as
        // a negative descriptor.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

const char *config_read_line(FILE *file) {
    thread_local std::string line;
    for (;;) {
        line.clear();
        bool read_any = false, at_end = false;
        for (;;) {
            // Marks where this physical line begins, so that the tests below look only at its own
            // characters and not at the end of the line it was joined to.
            size_t mark = line.size();
            bool line_end = false;
            int c;
            while ((c = std::getc(file)) != EOF) {
                read_any = true;
                if (c == '\n') {
                    line_end = true;
                    break;
                }
                line.push_back(char(c));
            }
            if (c == EOF) at_end = true;
            // The carriage return has to go first, or a backslash before a CR LF line end would
            // not be seen as the last character.
            if (line_end && line.size() > mark && line.back() == '\r') line.pop_back();
            // A backslash before the line end joins the next line, unless that is empty.
            if (line_end && line.size() > mark && line.back() == '\\') {
                line.pop_back();
                continue;
            }
            break;
        }
        while (!line.empty() && text_is_blank(line.back())) line.pop_back();
        // A last line without a line end is returned like any other; the following call then finds
        // nothing and ends.
        if (!line.empty() && line[0] != 0) return line.c_str();
        if (at_end || !read_any) return nullptr;
    }
}

toolconf_table *toolconf_read_file(toolconf_table *table, const char *path) {
    if (!table || !path) return nullptr;
    FILE *f = std::fopen(path, "r");
    if (!f) return nullptr;
    block_end end = read_block(f, table, 0);
    std::fclose(f);
    // Definitions read before the surplus terminator stay in the table even though the read is
    // reported as failed.
    if (end == block_end::terminator) {
        sink_printf(sink_stream::diagnostics, "error - premature end (extra #endif?) in file %s\n", path);
        return nullptr;
    }
    return table;
}

// Writes a temporary file in the target's directory and renames it over the target once complete,
// so a failed write leaves the old file as it was. Returns 1 on success and 0 otherwise.
int toolconf_write_file(toolconf_table *table, const char *path) {
    if (!table || !path) return 0;
    // A symbolic link stays; the file it names is the one replaced.
    std::string target = path;
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char *real = realpath(path, nullptr)) {
            target = real;
            std::free(real);
        }
    }
    path = target.c_str();
    std::string temp;
    int fd = create_beside(path, temp);
    if (fd < 0) return 0;
    struct stat old;
    // The rename brings in a new file, so the old one's permission bits are carried over to it
    // first.
    if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    FILE *f = fdopen(fd, "w");
    if (!f) {
        // Until fdopen succeeds the descriptor must be closed here; afterwards fclose closes it.
        close(fd);
        unlink(temp.c_str());
        return 0;
    }
    bool ok = write_table(f, table);
    // The call stands first so that the file is closed even when writing failed. Text still
    // buffered is written only now, so a full disk may show up here first.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}

}  // namespace zel
