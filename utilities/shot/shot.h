// ombel-shot: the program's start (shot_main) and its windows.
#pragma once

int shot_main(int argc, char **argv);
