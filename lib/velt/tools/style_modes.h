// velt-dump's property modes: --props and --css-compute.
#pragma once

// 1 when argv[1] names one of these modes (*status gets the exit status), else 0.
int style_mode_run(int argc, char **argv, int *status);
