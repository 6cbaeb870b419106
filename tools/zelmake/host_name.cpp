/*
 * Rewrites backslash-style names in the host's slash form and picks out the parts of a path that
 * the maker needs. host_file_name goes through the fname library and hands the input back when
 * either parsing or unparsing fails.
 */
#include "host_name.h"

#include "runtime/fname.h"

namespace zelmake {

// Makefiles write names as the system's own host wrote them (backslash
// style); they are parsed so and written back with slashes.
std::string host_file_name(std::string_view name) {
    std::string text(name);
    zel::fname_parts parts{};
    parts.style = zel::FNAME_STYLE_BACKSLASH;
    if (zel::fname_parse_as(text.c_str(), "", &parts) != 0) return text;
    std::string out(text.size() + 8, '\0');
    int n = zel::fname_unparse(&parts, zel::FNAME_STYLE_HOST, out.data(), static_cast<int>(out.size()));
    if (n <= 0) return text;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string program_base_name(std::string_view path, size_t size) {
    size_t cut = path.find_last_of("/\\");
    std::string_view base = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (base.size() > 4 && (base.ends_with(".exe") || base.ends_with(".EXE"))) base.remove_suffix(4);
    if (size > 0 && base.size() > size - 1) base = base.substr(0, size - 1);
    return std::string(base);
}

// A dot in a folder name does not count: src.d/main has its last dot before the leaf and gives
// npos, while src/b.c gives 5.
size_t name_suffix_dot(std::string_view name) {
    size_t leaf = name.find_last_of('/');
    leaf = leaf == std::string_view::npos ? 0 : leaf + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < leaf) return std::string_view::npos;
    return dot;
}

}  // namespace zelmake
