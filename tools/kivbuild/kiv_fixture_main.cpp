// kiv-fixture: writes a .kiv project through the engine's interface from a
// readable description, for tests and the bundled example. The description
// language is the help text below (kiv-fixture -h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "project/kiv_file.h"
#include "project/kiv_project.h"
#include "runtime/toolfile.h"

namespace {

// One line of a pattern block, held until "end" is read. For input and output parts, partition is
// the partition name, empty when the description gave "-". For command parts the same field is a
// flag: "-" for "cmd-", empty for "cmd".
struct part {
    unsigned kind;
    std::string partition, text;
};

// Reader state carried from one line to the next. A non-empty pattern means a pattern block is
// open: parts then collects its lines, and the project isn't touched until "end". The project
// pointer is borrowed; main frees it.
struct fixture {
    kiv_project *p;
    std::string pattern;
    std::vector<part> parts;
    int line_no = 0;

    // Returns false in every case, so a caller can report and refuse a line in one statement;
    // main's loop stops on that false.
    bool fail(const std::string &why) {
        std::fprintf(stderr, "kiv-fixture: line %d: %s\n", line_no, why.c_str());
        return false;
    }

    // Turns "kind:name" into a variable scope, with empty text meaning the project itself. The
    // split is at the first colon, so the name may hold more of them: "file:c:/x" gives kind
    // "file" and name "c:/x".
    kiv_var_scope *scope(const std::string &where) {
        if (where.empty()) return kiv_project_scope(p);
        size_t colon = where.find(':');
        if (colon == std::string::npos) return nullptr;
        std::string kind = where.substr(0, colon), name = where.substr(colon + 1);
        kiv_entry *e = nullptr;
        if (kind == "variant") e = kiv_find(p, name.c_str(), KIV_VARIANT);
        else if (kind == "partition") e = kiv_find(p, name.c_str(), KIV_PARTITION);
        else if (kind == "file") e = kiv_find(p, name.c_str(), KIV_FILE);
        return kiv_scope(e);
    }

    // Replays the collected parts into one edit of the named pattern. Each path out must close the
    // edit: the failure path passes 0 as the last argument, the success path 1.
    bool apply_pattern() {
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, pattern.c_str()));
        // The last part added of each kind, null before the first. Indexing by kind needs the
        // input, output and command constants to be three consecutive values starting at
        // KIV_INPUT_PART.
        kiv_entry *last[3] = {nullptr, nullptr, nullptr};
        for (const part &pt : parts) {
            // A reference, so storing the new part also moves the slot on. Parts of one kind
            // therefore keep the order of the description, even when kinds are interleaved.
            kiv_entry *&after = last[pt.kind - KIV_INPUT_PART];
            after = kiv_part_add(ed, pt.kind, after);
            if (kiv_part_set(ed, after, pt.partition.c_str(), pt.text.c_str()) != 0) {
                kiv_pattern_end_edit(ed, nullptr, 0);
                return fail("pattern '" + pattern + "': part '" + pt.text + "' does not parse");
            }
        }
        parts.clear();
        if (kiv_pattern_end_edit(ed, nullptr, 1) != 0) return fail("pattern '" + pattern + "' refused");
        // Emptying the name is what leaves pattern mode; the next line is read as a top-level word
        // again.
        pattern.clear();
        return true;
    }

    // Handles one line and returns false once it has reported an error. Lines are counted before
    // blanks and comments are skipped, so messages give the true position in the description.
    bool line(const std::string &text) {
        ++line_no;
        std::string s = text;
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
        size_t start = s.find_first_not_of(" \t");
        if (start == std::string::npos || s[start] == '#') return true;
        s.erase(0, start);
        size_t sp = s.find(' ');
        std::string word = s.substr(0, sp);
        // Trailing blanks are already gone, so a space found here has a non-space character after
        // it and the search can't come back empty-handed.
        std::string rest = sp == std::string::npos ? "" : s.substr(s.find_first_not_of(' ', sp));
        // Cuts the first space-delimited word off r and returns it, leaving r at the next word, or
        // empty if there is none. With "out - a b", rest is "- a b"; the call returns "-" and
        // leaves "a b".
        auto split1 = [](std::string &r) {
            size_t b = r.find(' ');
            std::string head = r.substr(0, b);
            size_t next = b == std::string::npos ? b : r.find_first_not_of(' ', b);
            r = next == std::string::npos ? "" : r.substr(next);
            return head;
        };

        // Inside a block only the words below are accepted, so a forgotten "end" shows up at the
        // next top-level word.
        if (!pattern.empty()) {
            if (word == "end") return apply_pattern();
            if (word == "in" || word == "out") {
                std::string partition = split1(rest);
                if (partition == "-") partition.clear();
                parts.push_back({word == "in" ? unsigned(KIV_INPUT_PART) : unsigned(KIV_OUTPUT_PART), partition, rest});
                return true;
            }
            if (word == "cmd" || word == "cmd-") {
                parts.push_back({KIV_COMMAND_PART, word == "cmd-" ? "-" : "", rest});
                return true;
            }
            return fail("'" + word + "' inside a pattern");
        }
        if (word == "title") kiv_set_title(p, rest.c_str());
        else if (word == "description") kiv_set_description(p, rest.c_str());
        else if (word == "variant") {
            if (!kiv_variant(p, 0, rest.c_str())) return fail("no variant '" + rest + "'");
        } else if (word == "clock") {
            char *end = nullptr;
            // strtoull reports overflow only through errno and never resets it, so an old value
            // would look like a failure.
            errno = 0;
            unsigned long long t = std::strtoull(rest.c_str(), &end, 0);
            // The minus check is needed because strtoull accepts a sign and wraps the result to a
            // large unsigned number. Base 0 also takes hex and octal: "0x10" is 16 and "010" is 8.
            // The upper limit keeps the cast to 32 bits lossless.
            if (rest.empty() || rest[0] == '-' || *end || errno || t > 0xFFFFFFFFull)
                return fail("'" + rest + "' is no clock time in seconds");
            p->build_clock = uint32_t(t);
        } else if (word == "var" || word == "unset") {
            std::string where;
            // For "@variant:Debug NAME a b" this leaves where as "variant:Debug" and rest as "NAME
            // a b"; the next split takes NAME, and the value is "a b", spaces included.
            if (!rest.empty() && rest[0] == '@') where = split1(rest).substr(1);
            kiv_var_scope *sc = scope(where);
            if (!sc) return fail("no scope '" + where + "'");
            std::string name = split1(rest);
            if (name.empty()) return fail("a variable needs a name");
            kiv_entry *v = kiv_set_var(p, sc, KIV_NEVER, name.c_str(), word == "var" ? rest.c_str() : nullptr, 1);
            // The stored text is read back and compared, so a value the engine didn't keep exactly
            // is reported too. The null test must come before the comparison with a std::string.
            if (word == "var" && (!v || !v->value.text || rest != v->value.text))
                return fail("variable '" + name + "' refused");
        } else if (word == "pattern") {
            // An empty name would leave the pattern field empty, which means no block is open.
            if (rest.empty()) return fail("a pattern needs a name");
            pattern = rest;
        } else if (word == "file") {
            kiv_entry *f = kiv_add_file(p, KIV_NEVER, rest.c_str());
            if (!f) return fail("no file '" + rest + "'");
            int r = kiv_assign_partition(p, f, nullptr);
            // A file that no pattern takes is still accepted. The assignment runs at this line, so
            // patterns described further down aren't in place yet.
            if (r != 0 && r != KIV_ERR_NO_MATCH) return fail("file '" + rest + "' cannot join a partition");
        } else {
            return fail("unknown word '" + word + "'");
        }
        return true;
    }
};

const char help_text[] =
    "usage: kiv-fixture [-u] PROJECT.kiv DESCRIPTION\n"
    "\n"
    "  kiv-fixture PROJECT.kiv DESCRIPTION     makes a new project\n"
    "  kiv-fixture -u PROJECT.kiv DESCRIPTION  changes an existing one\n"
    "\n"
    "DESCRIPTION is a file (\"-\": standard input) of lines; blank lines and\n"
    "lines starting with # are skipped. Nothing is written unless every line\n"
    "is accepted.\n"
    "  title TEXT | description TEXT\n"
    "  variant NAME\n"
    "  clock SECONDS            stamp time of the variable changes that follow\n"
    "  var [@SCOPE] NAME VALUE  a variable (VALUE may be empty); SCOPE is\n"
    "                           variant:NAME, partition:NAME or file:NAME\n"
    "  unset [@SCOPE] NAME\n"
    "  pattern NAME             then, up to \"end\":\n"
    "    in PARTITION TEXT      an input part\n"
    "    out PARTITION TEXT     an output part (\"-\" for no partition)\n"
    "    cmd TEXT               a command line; \"cmd-\" one whose failure is ignored\n"
    "  end\n"
    "  file PATH                a file, put in the partition whose pattern takes it\n";

int usage() {
    std::fputs(help_text, stderr);
    return 2;
}

// The description's lines, read whole before anything is written.
bool read_description(const std::string &name, std::string &text) {
    if (name == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    int why = zel::read_regular_file(name.c_str(), text);
    if (why == zel::file_read_ok) return true;
    const char *what = why == zel::file_not_regular   ? "is not a file"
                       : why == zel::file_cannot_open ? "cannot be opened"
                                                      : "cannot be read";
    std::fprintf(stderr, "kiv-fixture: description '%s' %s\n", name.c_str(), what);
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(help_text, stdout);
        return 0;
    }
    // With -u, both operands move up by one and the expected argument count goes from 3 to 4.
    bool update = argc > 1 && std::strcmp(argv[1], "-u") == 0;
    if (argc != (update ? 4 : 3)) return usage();
    const char *path = argv[update ? 2 : 1];
    std::string description;
    // Read before the engine is started, so an unreadable description ends the run with no project
    // to release.
    if (!read_description(argv[update ? 3 : 2], description)) return 1;
    kiv_heap_init();
    kiv_project *p = nullptr;
    if (update) {
        std::string problem;
        if (int r = kiv_open(path, 0, &p, nullptr, &problem)) {
            if (r == KIV_ERR_IO || r == KIV_ERR_FORMAT)
                std::fprintf(stderr, "kiv-fixture: project file '%s' is damaged (%s)\n", path, problem.c_str());
            else std::fprintf(stderr, "kiv-fixture: can't open '%s' (%d)\n", path, r);
            return 1;
        }
    } else {
        // The file is made only by the save, once every line is accepted.
        p = kiv_new_project(path);
    }
    fixture fx{p, {}, {}};
    std::istringstream in(description);
    std::string text;
    bool ok = true;
    while (ok && std::getline(in, text)) ok = fx.line(text);
    // A block still open after the last line would otherwise be dropped silently, since its parts
    // reach the project only at "end".
    if (ok && !fx.pattern.empty()) ok = fx.fail("pattern '" + fx.pattern + "' has no end");
    std::string problem;
    // Skipped after any refused line, because ok is tested first. An empty description is accepted
    // and still saves the project.
    if (ok && kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr, &problem) != 0) {
        std::fprintf(stderr, "kiv-fixture: can't save '%s': %s\n", path, problem.c_str());
        ok = false;
    }
    kiv_free(p);
    kiv_free(nullptr);
    return ok ? 0 : 1;
}
