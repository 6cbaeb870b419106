#include "kivbuild.h"

int main(int argc, char **argv) {
    int result = kivbuild_main(argc, argv);
    // A failure never leaves as status 0, whatever its low byte.
    if (result != 0 && (result & 0xFF) == 0) return 255;
    return result & 0xFF;
}
