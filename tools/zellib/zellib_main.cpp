/*
 * Forwards the command line to lib_main, whose result becomes the exit status.
 */
#include "librarian.h"

int main(int argc, char **argv) { return lib_main(argc, argv); }
