// velt-dump --hints and --css-var: presentational hints and var() substitution.
#pragma once

// 1 when argv[1] names one of these modes (*status gets the exit status), else 0.
int hint_var_mode_run(int argc, char **argv, int *status);
