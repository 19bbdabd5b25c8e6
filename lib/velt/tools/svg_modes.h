// velt-dump's SVG modes: numbers, lengths, transforms, path data, viewBox,
// presentation state, gradients and stroke outlines.
#pragma once

// 1 when argv[1] is one of the SVG modes (*status gets the exit status), else 0.
int svg_mode_run(int argc, char **argv, int *status);
