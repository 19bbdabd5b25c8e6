// Reading path-operations files into a PathBuilder.
#include "tools/path_ops.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>

#include "css/values.h"
#include "diag.h"
#include "files.h"
#include "layout/layout.h"

namespace {

// One operation: its name, the numbers it takes, and how it is applied.
struct PathOp {
  const char *name;
  int count;
  void (*apply)(PathBuilder *b, const float *v);
};

// An entry's count must not exceed the seven floats that run_line reserves, and apply reads just
// the first count of them. Names are one letter and must differ in it, because run_line compares
// the first character alone.
const PathOp ops[] = {
    {"M", 2, [](PathBuilder *b, const float *v) { path_move_to(b, v[0], v[1]); }},
    {"L", 2, [](PathBuilder *b, const float *v) { path_line_to(b, v[0], v[1]); }},
    {"C", 6, [](PathBuilder *b, const float *v) { path_cubic_to(b, v[0], v[1], v[2], v[3], v[4], v[5]); }},
    {"Q", 4, [](PathBuilder *b, const float *v) { path_quad_to(b, v[0], v[1], v[2], v[3]); }},
    {"A", 7,
     [](PathBuilder *b, const float *v) {
       // The two flags come first here, before the five plain numbers, and a value other than zero
       // turns a flag on: "A 1 0 ..." passes true, then false.
       path_arc_to(b, v[0] != 0, v[1] != 0, v[2], v[3], v[4], v[5], v[6]);
     }},
    {"Z", 0, [](PathBuilder *b, const float *) { path_close(b); }},
};

// Exactly n numbers after the word, separated by spaces or tabs.
bool read_numbers(const char *p, int n, float *out) {
  // With n at 0, as for Z, the loop is skipped and the call succeeds only if nothing but blanks
  // follows the letter.
  for (int i = 0; i < n; i++) {
    while (*p == ' ' || *p == '\t') p++;
    const char *end;
    out[i] = read_decimal(p, &end);
    if (end == p) return false;
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') p++;
  // Anything left over fails the line, so "L 1 2 3" is rejected rather than cut to two numbers. A
  // carriage return counts as a trailing blank, which lets files with CRLF line ends through.
  return *p == '\0';
}

// "matrix" and its numbers, or an operation letter, with or without a space, and its numbers.
bool run_line(const std::string &line, bool first, PathOps *o) {
  // The caller has already skipped blank lines, so a character is found here and lead is a valid
  // offset.
  size_t lead = line.find_first_not_of(" \t");
  const char *p = line.c_str() + lead;
  if (strncmp(p, "matrix", 6) == 0)
    return first && (p[6] == ' ' || p[6] == '\t') && read_numbers(p + 6, 6, o->matrix);
  for (const PathOp &op : ops) {
    float v[7];
    if (p[0] == op.name[0]) {
      // Reading starts right after the letter, which is why "M10 20" and "M 10 20" give the same
      // result.
      if (!read_numbers(p + 1, op.count, v)) return false;
      op.apply(&o->builder, v);
      return true;
    }
  }
  return false;
}

}  // namespace

// The builder receives the addresses of this object's own lists, and the destructor frees their
// items, so a memberwise copy would free them twice. That is why the header deletes copying.
PathOps::PathOps() {
  builder = path_builder(&edges, &segments, matrix);
}

PathOps::~PathOps() {
  free(edges.items);
  free(segments.items);
}

// Counts lines from 1, blank ones included, which leaves 0 free to mean success. On a bad line the
// operations before it stay applied and path_close_fill is not run.
int path_ops_run(const std::string &text, PathOps *o) {
  size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // For a last line without a newline, this puts pos one past the size, which ends the loop.
    pos = end + 1;
    number++;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!run_line(line, number == 1, o)) return number;
  }
  path_close_fill(&o->builder);
  return 0;
}

bool path_ops_load(const char *file, PathOps *o) {
  std::optional<std::string> text = read_file(file);
  if (!text) {
    diag_errno("%s", file);
    return false;
  }
  if (int bad = path_ops_run(*text, o)) {
    diag("%s:%d: not a path operation", file, bad);
    return false;
  }
  return true;
}

void put_numbers(Buf *out, const char *word, const float *v, int n) {
  buf_add(out, word, strlen(word));
  for (int i = 0; i < n; i++) {
    buf_putc(out, ' ');
    serialize_float(out, v[i]);
  }
  buf_putc(out, '\n');
}

// Only the number of fill edges is printed, while the stroke segments are written out in full.
void path_dump(Buf *out, const PathOps &ops) {
  char head[32];
  snprintf(head, sizeof head, "edges %d\n", ops.edges.count);
  buf_add(out, head, strlen(head));
  for (int32_t i = 0; i < ops.segments.count; i++) {
    const Edge &e = ops.segments.items[i];
    const float v[4] = {e.x0, e.y0, e.x1, e.y1};
    put_numbers(out, "segment", v, 4);
  }
  const PathBuilder &b = ops.builder;
  const float bounds[4] = {b.min_x, b.min_y, b.max_x, b.max_y}, current[2] = {b.cur_x, b.cur_y};
  put_numbers(out, "bounds", bounds, 4);
  put_numbers(out, "current", current, 2);
}

namespace {

// A keyword of the list or its first letter; 0 when neither.
uint8_t stroke_word(const char *text, const char *const *words) {
  // The result is the letter itself, so the words within one list must start with different
  // letters. The same letter may appear in both lists: 'b' is bevel as a join and butt as a cap.
  // An empty text matches no word and gives 0.
  for (; *words; words++)
    if (strcmp(text, *words) == 0 || (text[0] == (*words)[0] && !text[1])) return static_cast<uint8_t>(text[0]);
  return 0;
}

}  // namespace

bool svg_stroke_args(char **args, SvgStroke *out) {
  static const char *const joins[] = {"miter", "round", "bevel", nullptr};
  static const char *const caps[] = {"butt", "round", "square", nullptr};
  char *end;
  out->width = strtof(args[0], &end);
  // Written as a negated comparison so that NaN is refused together with zero and negative widths.
  if (*end || !(out->width > 0)) return false;
  out->join = stroke_word(args[1], joins);
  out->cap = stroke_word(args[2], caps);
  out->limit = strtof(args[3], &end);
  if (*end || !out->join || !out->cap) return false;
  // Borrowed from args, not copied, so the arguments must outlive the SvgStroke.
  out->data = args[4];
  return true;
}
