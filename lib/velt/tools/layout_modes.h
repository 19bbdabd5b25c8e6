// velt-dump --layout, --boxes and --layout-height: a styled page laid out.
#pragma once

// 1 when argv[1] is one of the layout modes (*status gets the exit status), else 0.
int layout_mode_run(int argc, char **argv, int *status);

#include <stddef.h>

#include "document/buf.h"

// The bytes in double quotes, with \ and " escaped and line feeds as \n.
void dump_quoted(Buf *out, const char *text, size_t len);
