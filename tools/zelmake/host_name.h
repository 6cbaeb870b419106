// File names as zelmake meets them: makefiles may write Windows-style
// names (backslashes, drive roots); the host writes them with slashes.
#pragma once

#include <string>
#include <string_view>

namespace zelmake {

// The name rewritten in host (slash) style: backslash separators become
// slashes, "." components are dropped, a drive or device root is kept
// and followed by a separator. A name that would come out empty is
// returned unchanged.
std::string host_file_name(std::string_view name);

// The program's name for messages: the part after the last separator,
// without a final ".exe", at most size - 1 characters.
std::string program_base_name(std::string_view path, size_t size);

// Offset of the suffix's dot in the last component of name, or npos.
size_t name_suffix_dot(std::string_view name);

}  // namespace zelmake
