// razprobe: runs the fake probe on 127.0.0.1 until standard input ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "razprobe.h"

int main(int argc, char **argv) {
    uint16_t port = 0;
    bool big = false;
    for (int i = 1; i < argc; i++) {
        // A "-p" with no value after it fails this test and falls through to the usage message and
        // status 2.
        if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) port = uint16_t(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-b") == 0) big = true;
        else {
            std::fprintf(stderr, "usage: razprobe [-p port] [-b]\n");
            return 2;
        }
    }
    razprobe::Probe probe;
    // Byte order is set before start, so no client can connect while memory still has the other
    // order.
    probe.with_cpu([&](zelulate::Cpu &cpu) { cpu.mem.set_big_endian(big); });
    if (!probe.start(port)) {
        std::fprintf(stderr, "razprobe: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("razprobe: listening on 127.0.0.1:%u and :%u; end with end of input\n", unsigned(probe.port()),
                unsigned(probe.port() + 1));
    // Piped output is fully buffered; without the flush a parent process waiting to read the ports
    // would see nothing until exit.
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    probe.stop();
    std::fputs(probe.command_log().c_str(), stdout);
    return 0;
}
