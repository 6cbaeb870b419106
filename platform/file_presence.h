// Whether files are there, for many paths at once, answering for each
// exactly what stat() on it would: a directory holding many of them is
// read once instead of being looked up name by name.
#pragma once
#include <string>
#include <vector>

namespace zel {

// One answer per path, in order: true when stat() on the path succeeds.
std::vector<bool> paths_exist(const std::vector<std::string> &paths);

}  // namespace zel
