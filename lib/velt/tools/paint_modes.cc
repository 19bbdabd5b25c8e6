// velt-dump's painting modes: a path file's edges and stroke segments.
#include "tools/paint_modes.h"

#include <stdio.h>
#include <string.h>

#include "css/values.h"
#include "document/buf.h"
#include "tools/path_ops.h"

namespace {

void put_numbers(Buf *out, const char *word, const float *v, int n) {
  buf_add(out, word, strlen(word));
  for (int i = 0; i < n; i++) {
    buf_putc(out, ' ');
    serialize_float(out, v[i]);
  }
  buf_putc(out, '\n');
}

// --path FILE
int run_path(int argc, char **argv) {
  if (argc != 3) {
    fputs("Usage: velt-dump --path FILE\n", stderr);
    return 2;
  }
  PathOps ops;
  if (!path_ops_load(argv[2], &ops)) return 1;
  Buf out = {};
  char head[32];
  snprintf(head, sizeof head, "edges %d\n", ops.edges.count);
  buf_add(&out, head, strlen(head));
  for (int32_t i = 0; i < ops.segments.count; i++) {
    const Edge &e = ops.segments.items[i];
    const float v[4] = {e.x0, e.y0, e.x1, e.y1};
    put_numbers(&out, "segment", v, 4);
  }
  const PathBuilder &b = ops.builder;
  const float bounds[4] = {b.min_x, b.min_y, b.max_x, b.max_y}, current[2] = {b.cur_x, b.cur_y};
  put_numbers(&out, "bounds", bounds, 4);
  put_numbers(&out, "current", current, 2);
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
