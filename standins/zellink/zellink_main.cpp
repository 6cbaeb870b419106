// zellink: links zelasm's TEV objects and MUB libraries into an image.
#include "linker.h"

int main(int argc, char **argv) { return zellink_main(std::vector<std::string>(argv + 1, argv + argc)); }
