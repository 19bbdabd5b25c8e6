// velt-dump's property and condition modes: --props, --css-compute, --media, --supports.
#pragma once

// 1 when argv[1] names one of these modes (*status gets the exit status), else 0.
int style_mode_run(int argc, char **argv, int *status);
