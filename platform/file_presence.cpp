#include "platform/file_presence.h"

#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zel {

namespace {

// Below this many names one look-up each costs less than reading the directory.
constexpr size_t kListFrom = 64;
// A directory much larger than the names asked for is not read to its end.
constexpr size_t kEntriesPerName = 16;

bool at_exists(int dir, const std::string &name) {
    struct stat st;
    return fstatat(dir, name.c_str(), &st, 0) == 0;
}

struct Group {
    std::vector<size_t> index;  // into the paths
    std::vector<std::string> names;
};

// Marks the names of one directory, all of which are non-empty single components.
void resolve_group(const std::vector<std::string> &paths, const std::string &directory, const Group &g,
                   std::vector<bool> &out) {
    const int dir = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        // Not a directory that can be reached: each path is asked as it is.
        struct stat st;
        for (size_t i : g.index) out[i] = stat(paths[i].c_str(), &st) == 0;
        return;
    }
    std::vector<char> known(g.names.size(), 0);  // 1 seen as a plain entry, 2 must be looked up
    if (g.names.size() >= kListFrom) {
        const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *d = listing >= 0 ? fdopendir(listing) : nullptr;
        if (!d && listing >= 0) close(listing);
        if (d) {
            std::unordered_map<std::string_view, size_t> wanted;
            wanted.reserve(g.names.size() * 2);
            for (size_t i = 0; i < g.names.size(); ++i) wanted.emplace(g.names[i], i);
            const size_t limit = g.names.size() * kEntriesPerName;
            size_t read = 0, first_seen = g.names.size();
            bool whole = true;
            while (dirent *e = readdir(d)) {
                if (++read > limit) {
                    whole = false;
                    break;
                }
                auto it = wanted.find(e->d_name);
                if (it == wanted.end()) continue;
                // A link is followed by stat; an unknown type is asked for.
                known[it->second] = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN ? 2 : 1;
                if (known[it->second] == 1 && first_seen == g.names.size()) first_seen = it->second;
            }
            closedir(d);
            // A directory that can be read but not searched lets stat find nothing.
            const bool searchable = first_seen == g.names.size() || at_exists(dir, g.names[first_seen]);
            for (size_t i = 0; i < g.names.size(); ++i) {
                if (!searchable || known[i] == 2 || (!whole && known[i] == 0))
                    out[g.index[i]] = at_exists(dir, g.names[i]);
                else out[g.index[i]] = known[i] == 1;
            }
            close(dir);
            return;
        }
    }
    for (size_t i = 0; i < g.names.size(); ++i) out[g.index[i]] = at_exists(dir, g.names[i]);
    close(dir);
}

}  // namespace

std::vector<bool> paths_exist(const std::vector<std::string> &paths) {
    std::vector<bool> out(paths.size(), false);
    std::unordered_map<std::string, Group> groups;
    struct stat st;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string &p = paths[i];
        const size_t slash = p.rfind('/');
        // A last part that is empty, "." or ".." is no entry of its directory.
        const std::string_view name =
            slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
        if (name.empty() || name == "." || name == "..") {
            out[i] = !p.empty() && stat(p.c_str(), &st) == 0;
            continue;
        }
        const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
        Group &g = groups[directory];
        g.index.push_back(i);
        g.names.emplace_back(name);
    }
    for (const auto &[directory, g] : groups) resolve_group(paths, directory, g, out);
    return out;
}

}  // namespace zel
