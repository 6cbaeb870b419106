// The search for files that live beside a tool: catalogues, included
// configuration files and the like.
#pragma once

namespace zel {

// Looks for name (with ".extension" when one is given) in the current
// directory, the running program's directory, then each directory of the
// ':'-separated lists in env_name (when given), ZELLIB and PATH. Answers the
// first regular file found, in a buffer overwritten by the next call, or
// none. program is used for its directory when the executable's own path
// cannot be read.
const char *find_tool_file(const char *program, const char *env_name, const char *name, const char *extension);

}  // namespace zel
