/*
 * Hands the command line to player_main, whose result becomes the exit status.
 */
#include "window.h"

int main(int argc, char **argv) { return player_main(argc, argv); }
