// The search for files that live beside a tool (catalogues, included
// configuration files and the like), and the one way to open a named file
// for reading that refuses folders, devices and pipes.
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

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zel {

// Why a named file could not be read.
enum file_read_result : int { file_read_ok = 0, file_cannot_open, file_not_regular, file_too_big, file_read_error };

// Opens path for reading only when it is a regular file: a folder, a device
// or a pipe would fail late, block or never end (a pipe is not waited for).
// The stream, or none with *why set.
FILE *open_regular_file(const char *path, int *why = nullptr);

// Reads a whole regular file of at most max bytes.
int read_regular_file(const char *path, std::string &data, size_t max = SIZE_MAX);
int read_regular_file(const char *path, std::vector<uint8_t> &data, size_t max = SIZE_MAX);

}  // namespace zel
