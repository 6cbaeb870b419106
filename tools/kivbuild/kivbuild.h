// kivbuild's front end: the usage text, the console printer of the
// engine's build messages, and the program's start and end around the
// engine's command-line driver.
#pragma once
#include <cstdint>

#include "project/kiv_message.h"

// The exit status: 0 after the usage text, else the driver's result.
int kivbuild_main(int argc, char **argv);
void kivbuild_usage();
// The engine's message callback (user value 0).
extern "C" int32_t kivbuild_message(void *user, int32_t code, const void *record);
// 1 for a fatal message (severity 5 or more), else 0.
int kivbuild_print_message(const kiv_message *m);
