/*
 * Keeps the nodes, macros, directories and suffixes of a run, and prints its messages. Nodes are
 * owned by storage, while the tables and prerequisite lists hold plain pointers to them. The
 * suffix list is derived from the prerequisites of the suffix node and has to be rebuilt after
 * they change.
 */
#include "make_state.h"

#include "host_name.h"

#include <cctype>
#include <cstdarg>

namespace zelmake {

static inline unsigned char lower(char c) {
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

// Hashes lower-cased characters, because keys that nocase_equal treats as equal must have equal
// hashes.
size_t nocase_hash::operator()(const std::string &s) const {
    size_t h = 0;
    for (char c : s) h = h * 37 + lower(c);
    return h;
}

bool nocase_equal::operator()(const std::string &a, const std::string &b) const {
    return a.size() == b.size() && equal_nocase(a, b.c_str());
}

std::vector<std::string> split_blanks(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
        size_t s = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ') ++i;
        if (i > s) words.emplace_back(text.substr(s, i - s));
    }
    return words;
}

make_state::make_state(make_disk &d, make_runner &r) : disk(d), runner(r) {}

// A later definition is dropped without a message, and case does not matter: after "CC = a" a line
// "cc = b" changes nothing.
void make_state::define(const std::string &name, const std::string &value) {
    macros.try_emplace(name, value);  // the first definition wins
}

const std::string *make_state::macro(const std::string &name) const {
    auto it = macros.find(name);
    return it == macros.end() ? nullptr : &it->second;
}

// Enters the node in no table. Its address stays valid when storage grows, since the vector holds
// pointers to the nodes.
make_target *make_state::new_node(const std::string &name) {
    storage.push_back(std::make_unique<make_target>());
    make_target *t = storage.back().get();
    t->name = name;
    return t;
}

make_target *make_state::lookup(std::string_view name) const {
    auto it = name_table.find(std::string(name));
    return it == name_table.end() ? nullptr : it->second;
}

make_target *make_state::find_name(std::string_view raw, bool convert, bool listed) {
    std::string name = convert ? host_file_name(raw) : std::string(raw);
    nocase_map<make_target *> &table = listed ? name_table : rule_table;
    auto it = table.find(name);
    // A known name keeps the spelling of its first mention.
    if (it != table.end()) return it->second;
    make_target *t = new_node(name);
    table.emplace(name, t);
    if (listed) names.push_back(t);
    if (convert) {
        size_t cut = name.find_last_of('/');
        if (cut != std::string::npos) {
            // The directory keeps its final slash: "src/a.c" is entered under "src/". A name
            // without a slash leaves the index at -1.
            std::string dir = name.substr(0, cut + 1);
            auto d = directory_table.find(dir);
            if (d == directory_table.end()) {
                if (directories.size() >= MAX_DIRECTORIES) fatal("too many directories (> %zu)", MAX_DIRECTORIES);
                // The index is the list size before the push, so the map entry has to be made
                // first.
                d = directory_table.emplace(dir, static_cast<int>(directories.size())).first;
                directories.push_back(dir);
            }
            t->directory = d->second;
        }
    }
    return t;
}

// Duplicates are kept. The caller checks for them where they matter.
void make_state::add_prerequisite(make_target *target, make_target *prerequisite) {
    target->prerequisites.push_back(prerequisite);
    prerequisite->flags |= TF_NEEDED;
}

void make_state::set_default_suffixes() {
    suffix_node = new_node(".SUFFIXES");
    // Added in reverse so that the list (the last mentioned first) reads
    // o c s f p l h.
    for (const char *s : {".h", ".l", ".p", ".f", ".s", ".c", ".o"})
        add_prerequisite(suffix_node, find_name(s, false, false));
    rebuild_suffix_list();
}

void make_state::rebuild_suffix_list() {
    suffixes.clear();
    // Reading backwards puts the newest suffix first: adding ".x" to the defaults gives "x o c s f
    // p l h".
    for (auto it = suffix_node->prerequisites.rbegin(); it != suffix_node->prerequisites.rend(); ++it) {
        std::string_view s = (*it)->name;
        if (!s.empty() && s[0] == '.') s.remove_prefix(1);
        if (!suffixes.empty()) suffixes.push_back(' ');
        suffixes.append(s);
    }
    suffix_words = split_blanks(suffixes);
}

// Expects the suffix without its dot, as the stored words have none.
bool make_state::is_suffix(std::string_view suffix) const {
    std::string s(suffix);
    for (const std::string &w : suffix_words)
        if (equal_nocase(w, s.c_str())) return true;
    return false;
}

void make_state::message(const char *format, ...) {
    std::fprintf(err, "%s: ", program.c_str());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(err, format, ap);
    va_end(ap);
    std::fputc('\n', err);
}

void make_state::plain(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(err, format, ap);
    va_end(ap);
}

void make_state::fatal(const char *format, ...) {
    std::fprintf(err, "%s: ", program.c_str());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(err, format, ap);
    va_end(ap);
    std::fputc('\n', err);
    // Ends the run by unwinding, so callers need no code for the case after a fatal error.
    throw make_exit{1};
}

}  // namespace zelmake
