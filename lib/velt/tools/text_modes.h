// velt-dump --fonts, --faces, --shape, --prepare and --breaks: font faces,
// shaping, text preparation and break opportunities.
#pragma once

// 1 when argv[1] is one of the text modes (*status gets the exit status), else 0.
int text_mode_run(int argc, char **argv, int *status);
// Takes a leading "--fonts DIR" off argv, adding DIR's faces: 0, else the exit status.
int fonts_option(int *argc, char **argv);
