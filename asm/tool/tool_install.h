// Where zelasm keeps its installation settings, and how they are read and
// saved.
#ifndef ZEL_ASM_TOOL_INSTALL_H
#define ZEL_ASM_TOOL_INSTALL_H

#include <string>

#include "project/toolenv.h"

enum { TOOL_PATH_MAX = 4096 };

// The directory of the shared object this code lives in, with a trailing
// '/' ("" when unknown).
std::string tool_module_directory();
// The installation settings file: "config/zelasm" in the directory that
// holds zelasm.so, as an absolute path in the buffer (TOOL_PATH_MAX bytes);
// none when the directory is unknown or the path does not fit.
const char *installation_config_path(char *buffer);
// Sets .defaulttime to the save time and writes the changed lines to the
// installation settings file (through a temporary file renamed over it):
// 0, or 1 when the path, the folder or the write fails.
int toolenv_save_installation(toolenv *env);
// Reads a whole file in binary: 0, -1 when it cannot be opened, 1 when it
// cannot be read. Carriage returns before line ends are dropped.
int tool_read_file(const char *path, std::string *contents);

#endif
