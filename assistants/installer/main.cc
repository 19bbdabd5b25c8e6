/*
 * Passes the command line to installer_main and returns its result as the exit status.
 */
#include "wizard.h"

int installer_main(int argc, char **argv);

int main(int argc, char **argv) { return installer_main(argc, argv); }
