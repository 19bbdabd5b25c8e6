// xvelt: a web browser for X11 over the shell core, or a page to PNG.
#include "xvelt.h"

int main(int argc, char **argv) { return xvelt_main(argc, argv); }
