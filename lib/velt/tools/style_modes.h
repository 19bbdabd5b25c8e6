// velt-dump's property and condition modes: --props, --css-compute, --media, --supports.
#pragma once

// 1 when argv[1] names one of these modes (*status gets the exit status), else 0.
int style_mode_run(int argc, char **argv, int *status);

struct Buf;
struct Sval;
struct ComputeContext;
// Appends "name: value" of a specified value as --css-compute prints it.
void sval_item_text(Buf *out, const Sval &v, const ComputeContext &ctx);
