// velt-dump --path, --field-offset and --field-move.
#pragma once

// 1 when argv[1] is one of these modes (*status gets the exit status), else 0.
int paint_mode_run(int argc, char **argv, int *status);
