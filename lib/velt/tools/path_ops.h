// The path-operations files of velt-dump --path and velt-render --path: one
// operation a line ("matrix A B C D E F" first only, M, L, C, Q, A, Z).
#pragma once

#include <string>

#include "document/buf.h"
#include "svg/svg.h"

// A path built from a file; owns the two edge lists.
struct PathOps {
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  EdgeList edges = {};
  EdgeList segments = {};
  PathBuilder builder = {};
  PathOps();
  ~PathOps();
  PathOps(const PathOps &) = delete;
  PathOps &operator=(const PathOps &) = delete;
};

// Runs the operations, then path_close_fill; 0, or the number of the first bad line.
int path_ops_run(const std::string &text, PathOps *ops);
// Reads and runs the file, with a diagnostic on failure; false then.
bool path_ops_load(const char *file, PathOps *ops);
// A word and the numbers as serialize_float writes them, one line.
void put_numbers(Buf *out, const char *word, const float *v, int n);
// "edges N", each stroke segment, the bounds and the current point, a line each.
void path_dump(Buf *out, const PathOps &ops);

// The stroke arguments WIDTH JOIN CAP LIMIT DATA of --svg-stroke; JOIN is
// miter, round or bevel, CAP butt, round or square (or their first letters).
struct SvgStroke {
  float width = 1, limit = 4;
  uint8_t join = 'm', cap = 'b';
  const char *data = nullptr;
};
bool svg_stroke_args(char **args, SvgStroke *out);
