// toolconf-demo: reads a configuration file, shows a few of its values,
// changes one and writes the configuration out again.
//   toolconf-demo <input.cfg> <output.cfg>
#include "toolconf.h"

#include <cstdio>

using namespace zel;

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: toolconf-demo <input.cfg> <output.cfg>\n");
        return 1;
    }
    toolconf_table *config = toolconf_new(-1);
    if (!config) {
        std::fprintf(stderr, "toolconf-demo: out of memory\n");
        return 2;
    }
    if (!toolconf_read_file(config, argv[1])) {
        std::fprintf(stderr, "toolconf-demo: cannot read configuration file %s\n", argv[1]);
        toolconf_free(config);
        return 2;
    }

    const char *processor = toolconf_lookup(config, "PROCESSOR");
    std::printf("PROCESSOR = %s\n", processor ? processor : "(not set)");

    // The target's own settings live in a sub-table; what it does not set
    // itself is found in the enclosing table.
    toolconf_table *gateway = toolconf_subtable(config, "GATEWAY");
    const char *target = toolconf_lookup(gateway, "ETHERNETTARGET");
    std::printf("GATEWAY:ETHERNETTARGET = %s\n", target ? target : "(not set)");
    std::printf("GATEWAY:BYTESEX = %s\n",
                toolconf_lookup(gateway, "BYTESEX") ? toolconf_lookup(gateway, "BYTESEX") : "(not set)");

    int heartbeat = toolconf_get_bool(config, "HEARTBEAT", 0);
    std::printf("HEARTBEAT = %s\n", heartbeat ? "on" : "off");
    std::printf("SERIALLINESPEED = %ld\n", toolconf_get_int(config, "SERIALLINESPEED", 0));
    const char *memory = toolconf_lookup(config, "MEMORYSIZE");
    std::printf("MEMORYSIZE = %lu bytes\n", memory ? toolconf_parse_size(memory, 1) : 0ul);

    toolconf_replace(config, "HEARTBEAT", 3, heartbeat ? 0 : 1);
    std::printf("HEARTBEAT changed to %s\n", toolconf_lookup(config, "HEARTBEAT"));

    if (!toolconf_write_file(config, argv[2])) {
        std::fprintf(stderr, "toolconf-demo: cannot write configuration file %s\n", argv[2]);
        toolconf_free(config);
        return 3;
    }
    std::printf("configuration written to %s\n", argv[2]);
    toolconf_free(config);
    return 0;
}
