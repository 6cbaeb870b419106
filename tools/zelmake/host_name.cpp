#include "host_name.h"

#include <cctype>
#include <vector>

namespace zelmake {

namespace {

// A name split as the host-name parser splits it.
struct split_name {
    std::string_view root;
    bool rooted = false;
    bool root_then_slash = false;
    std::vector<std::string_view> path;
    std::string_view leaf; // leaf with its extension
};

split_name split(std::string_view name, char sep) {
    split_name s;
    size_t i = 0;
    if (sep == '\\' && name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
        size_t e = name.find('\\', 2);
        if (e == std::string_view::npos)
            e = name.size();
        s.root = name.substr(0, e);
        i = e;
    } else {
        size_t first_sep = name.find(sep);
        size_t colon = name.find(':', 1);
        if (colon != std::string_view::npos && (first_sep == std::string_view::npos || colon < first_sep)) {
            s.root = name.substr(0, colon + 1);
            i = colon + 1;
            if (i < name.size() && name[i] == '/')
                s.root_then_slash = true;
        }
    }
    if (i < name.size() && name[i] == sep) {
        s.rooted = true;
        ++i;
    }
    std::string_view rest = name.substr(i);
    size_t start = 0;
    for (;;) {
        size_t e = rest.find(sep, start);
        if (e == std::string_view::npos)
            break;
        s.path.push_back(rest.substr(start, e - start));
        start = e + 1;
    }
    s.leaf = rest.substr(start);
    if (s.leaf == "." || s.leaf == "..") {
        s.path.push_back(s.leaf);
        s.leaf = {};
    }
    return s;
}

} // namespace

std::string host_file_name(std::string_view name) {
    bool backslash = (!name.empty() && name[0] == '\\') ||
                     (name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
                      name[2] == '\\');
    split_name s;
    if (backslash) {
        s = split(name, '\\');
    } else {
        s = split(name, '/');
        bool slash_seen = name.find('/') != std::string_view::npos;
        if (!s.root_then_slash && !(s.root.empty() && slash_seen))
            s = split(name, '\\');
    }
    std::string out;
    out.reserve(name.size() + 1);
    if (!s.root.empty()) {
        out.append(s.root);
        out.push_back('/');
    } else if (s.rooted) {
        out.push_back('/');
    }
    std::vector<std::string_view> comps;
    for (std::string_view c : s.path)
        if (c != ".")
            comps.push_back(c);
    for (size_t k = 0; k < comps.size(); ++k) {
        out.append(comps[k]);
        if (k + 1 < comps.size() || !s.leaf.empty())
            out.push_back('/');
    }
    out.append(s.leaf);
    if (out.empty())
        return std::string(name);
    return out;
}

std::string program_base_name(std::string_view path, size_t size) {
    size_t cut = path.find_last_of("/\\");
    std::string_view base = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (base.size() > 4 && (base.ends_with(".exe") || base.ends_with(".EXE")))
        base.remove_suffix(4);
    if (size > 0 && base.size() > size - 1)
        base = base.substr(0, size - 1);
    return std::string(base);
}

size_t name_suffix_dot(std::string_view name) {
    size_t leaf = name.find_last_of('/');
    leaf = leaf == std::string_view::npos ? 0 : leaf + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < leaf)
        return std::string_view::npos;
    return dot;
}

} // namespace zelmake
