// velt-dump's painting modes: a path file's edges and stroke segments.
#include "tools/paint_modes.h"

#include <stdio.h>
#include <string.h>

#include "document/buf.h"
#include "tools/path_ops.h"

namespace {

// --path FILE
int run_path(int argc, char **argv) {
  if (argc != 3) {
    fputs("Usage: velt-dump --path FILE\n", stderr);
    return 2;
  }
  PathOps ops;
  if (!path_ops_load(argv[2], &ops)) return 1;
  Buf out = {};
  path_dump(&out, ops);
  fwrite(out.data, 1, out.len, stdout);
  buf_free(&out);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int paint_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  if (strcmp(argv[1], "--path") == 0) {
    *status = run_path(argc, argv);
    return 1;
  }
  return 0;
}
