// kiv-fixture: writes a .kiv project through the engine's interface from a
// readable description, for tests and the bundled example.
//
//   kiv-fixture PROJECT.kiv DESCRIPTION     makes a new project
//   kiv-fixture -u PROJECT.kiv DESCRIPTION  changes an existing one
//
// DESCRIPTION is a file ("-": standard input) of lines; blank lines and
// lines starting with # are skipped:
//   title TEXT | description TEXT
//   variant NAME
//   clock SECONDS            stamp time of the variable changes that follow
//   var [@SCOPE] NAME VALUE  a variable (VALUE may be empty); SCOPE is
//                            variant:NAME, partition:NAME or file:NAME
//   unset [@SCOPE] NAME
//   pattern NAME             then, up to "end":
//     in PARTITION TEXT      an input part
//     out PARTITION TEXT     an output part ("-" for no partition)
//     cmd TEXT               a command line; "cmd-" one whose failure is ignored
//   end
//   file PATH                a file, put in the partition whose pattern takes it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "project/kiv_file.h"
#include "project/kiv_project.h"

namespace {

struct part {
    unsigned kind;
    std::string partition, text;
};

struct fixture {
    kiv_project *p;
    std::string pattern;
    std::vector<part> parts;
    int line_no = 0;

    bool fail(const std::string &why) {
        std::fprintf(stderr, "kiv-fixture: line %d: %s\n", line_no, why.c_str());
        return false;
    }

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

    bool apply_pattern() {
        kiv_pattern_edit *ed = kiv_pattern_begin_edit(p, kiv_pattern(p, pattern.c_str()));
        kiv_entry *last[3] = {nullptr, nullptr, nullptr};
        for (const part &pt : parts) {
            kiv_entry *&after = last[pt.kind - KIV_INPUT_PART];
            after = kiv_part_add(ed, pt.kind, after);
            if (kiv_part_set(ed, after, pt.partition.c_str(), pt.text.c_str()) != 0) {
                kiv_pattern_end_edit(ed, nullptr, 0);
                return fail("pattern '" + pattern + "': part '" + pt.text + "' does not parse");
            }
        }
        parts.clear();
        if (kiv_pattern_end_edit(ed, nullptr, 1) != 0) return fail("pattern '" + pattern + "' refused");
        pattern.clear();
        return true;
    }

    bool line(const std::string &text) {
        ++line_no;
        std::string s = text;
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
        size_t start = s.find_first_not_of(" \t");
        if (start == std::string::npos || s[start] == '#') return true;
        s.erase(0, start);
        size_t sp = s.find(' ');
        std::string word = s.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : s.substr(s.find_first_not_of(' ', sp));
        auto split1 = [](std::string &r) {
            size_t b = r.find(' ');
            std::string head = r.substr(0, b);
            size_t next = b == std::string::npos ? b : r.find_first_not_of(' ', b);
            r = next == std::string::npos ? "" : r.substr(next);
            return head;
        };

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
            p->build_clock = uint32_t(std::strtoul(rest.c_str(), nullptr, 0));
        } else if (word == "var" || word == "unset") {
            std::string where;
            if (!rest.empty() && rest[0] == '@') where = split1(rest).substr(1);
            kiv_var_scope *sc = scope(where);
            if (!sc) return fail("no scope '" + where + "'");
            std::string name = split1(rest);
            if (name.empty()) return fail("a variable needs a name");
            kiv_entry *v = kiv_set_var(p, sc, KIV_NEVER, name.c_str(), word == "var" ? rest.c_str() : nullptr, 1);
            if (word == "var" && (!v || !v->value.text || rest != v->value.text))
                return fail("variable '" + name + "' refused");
        } else if (word == "pattern") {
            if (rest.empty()) return fail("a pattern needs a name");
            pattern = rest;
        } else if (word == "file") {
            kiv_entry *f = kiv_add_file(p, KIV_NEVER, rest.c_str());
            if (!f) return fail("no file '" + rest + "'");
            int r = kiv_assign_partition(p, f, nullptr);
            if (r != 0 && r != KIV_ERR_NO_MATCH) return fail("file '" + rest + "' cannot join a partition");
        } else {
            return fail("unknown word '" + word + "'");
        }
        return true;
    }
};

int usage() {
    std::fprintf(stderr, "usage: kiv-fixture [-u] PROJECT.kiv DESCRIPTION\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    bool update = argc > 1 && std::strcmp(argv[1], "-u") == 0;
    if (argc != (update ? 4 : 3)) return usage();
    const char *path = argv[update ? 2 : 1];
    std::string desc_name = argv[update ? 3 : 2];
    std::ifstream file;
    std::istream *in = &std::cin;
    if (desc_name != "-") {
        file.open(desc_name);
        if (!file) {
            std::fprintf(stderr, "kiv-fixture: can't read '%s'\n", desc_name.c_str());
            return 1;
        }
        in = &file;
    }
    kiv_heap_init();
    kiv_project *p = nullptr;
    if (int r = kiv_open(path, update ? 0 : 1, &p, nullptr)) {
        std::fprintf(stderr, "kiv-fixture: can't %s '%s' (%d)\n", update ? "open" : "create", path, r);
        return 1;
    }
    fixture fx{p, {}, {}};
    std::string text;
    bool ok = true;
    while (ok && std::getline(*in, text)) ok = fx.line(text);
    if (ok && !fx.pattern.empty()) ok = fx.fail("pattern '" + fx.pattern + "' has no end");
    if (ok && kiv_save(p, nullptr, KIV_SAVE_FULL, nullptr) != 0) {
        std::fprintf(stderr, "kiv-fixture: can't save '%s'\n", path);
        ok = false;
    }
    kiv_free(p);
    kiv_free(nullptr);
    return ok ? 0 : 1;
}
