// Shared objects loaded by name, in place of the host's library loader.
// A name "X.dll" (any case) or a name without extension means "X.so"; a
// bare name is searched in the program's own directory, the current
// directory and then every directory of PATH.
#pragma once
#include <string>

namespace zel {

// The file that loading `name` would open, or "" when none exists.
std::string dl_resolve(const char *name);

// Loads the shared object; none when it cannot be found or loaded.
void *dl_load(const char *name);
void *dl_symbol(void *module, const char *symbol);
// The system's text of why the last failing dl_load failed.
std::string dl_error();
// False when the loader refused to free it.
bool dl_free(void *module);

// Directory of the running program, with a trailing '/' ("" when unknown).
std::string program_directory();

}  // namespace zel
