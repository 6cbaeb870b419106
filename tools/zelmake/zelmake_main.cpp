// zelmake: reads a makefile and remakes the targets that are out of date.
#include "make_command_line.h"

#include <csignal>
#include <unistd.h>

static void on_interrupt(int) { _exit(1); }

int main(int argc, char **argv) {
    std::signal(SIGINT, on_interrupt);
    zelmake::real_disk disk;
    zelmake::spawn_runner runner;
    return zelmake::make_main(argc, argv, disk, runner);
}
