// Merge texts and installation settings files: lines key<op>value, .etc
// option text normalised into keys, then every rule that reads the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tool_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    if (!text.empty() && text[0] == '*') text[0] = '#';  // no file reading
    // -d and -depend check their file by creating it: not here.
    for (size_t at = text.find("-d"); at != std::string::npos; at = text.find("-d", at + 1)) text[at + 1] = 'x';
    for (size_t at = text.find("-D"); at != std::string::npos; at = text.find("-D", at + 1)) text[at + 1] = 'x';
    toolenv *env = toolenv_new_with_defaults();
    toolenv_merge(env, text.c_str());
    toolenv_command_line(env);
    for (const char *key : {"-cpu", "-arch", "-fpu", ".debug", ".etc", "-regnames"}) {
        toolenv_key_disabled(env, key);
        toolenv_count_values(env, key);
        if (const char *v = toolenv_get(env, key)) toolenv_set_checked_value(env, key, v);
    }
    toolenv_set_checked(env, ".etc", '=', text.c_str());
    toolenv_command_line(env);
    toolenv_destroy(env);
    return 0;
}
