// velt-dump --computed: the computed values of a styled page.
#pragma once

// 1 when argv[1] is --computed (*status gets the exit status), else 0.
int computed_mode_run(int argc, char **argv, int *status);
