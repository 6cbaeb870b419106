// zelsd: the console source-level debugger.
#include "zelsd/zelsd.h"

int main(int argc, char **argv) { return zelsd_main(argc, argv); }
