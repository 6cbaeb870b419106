// The help stand-in: no help files are installed, so every request is
// recorded (file, command, context) for the caller to tell the user.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

enum : unsigned {
    HELP_CONTEXT = 0x0001,
    HELP_QUIT = 0x0002,
    HELP_CONTENTS = 0x0003,
    HELP_HELPONHELP = 0x0004,
    HELP_FINDER = 0x000B,
    HELP_KEY = 0x0101,
};

struct help_request {
    std::string file;
    unsigned command = 0;
    uintptr_t context = 0;  // the context number (HELP_CONTEXT)
    std::string key;        // the key text (HELP_KEY)
};

// Records the request; answers false, since no help file can be shown.
bool help_call(const std::string &file, unsigned command, uintptr_t context, const std::string &key = "");
std::vector<help_request> help_log();
void help_clear();

// The text that tells the user no help is installed.
std::string help_missing_text(const help_request &request);

// The program's own help in place of its help file: the parts of a
// README (Markdown) about it.  A section whose heading names the program
// comes whole; elsewhere each paragraph or list item that names it, under
// its section's heading.  Empty when nothing names it.
std::string help_program_text(const std::string &program, const std::string &readme);
// The README the programs were built with.
const std::string &help_readme();
// For a help file ("/opt/zel/bin/RUK.hlp"): its program's part of that README.
std::string help_text_for(const std::string &file);

}  // namespace zel
