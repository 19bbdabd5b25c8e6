// ombel-shot: screenshots of the screen, a window or an area.
#include "shot.h"

int main(int argc, char **argv) { return shot_main(argc, argv); }
