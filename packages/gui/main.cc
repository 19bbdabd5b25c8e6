// zem-gui: the graphical package manager.
#include "window.h"

int main(int argc, char **argv) { return zem_gui_main(argc, argv); }
