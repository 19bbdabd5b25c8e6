// velt-dump's painting modes: a path file's edges and stroke segments, and
// the caret answers of text fields on a laid-out page.
#include "tools/paint_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>

#include "css/values.h"
#include "diag.h"
#include "document/buf.h"
#include "document/node.h"
#include "files.h"
#include "layout/layout.h"
#include "tools/path_ops.h"
#include "tools/style_options.h"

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

const char field_usage[] =
    "Usage: velt-dump --field-offset ID X Y [--fixed-metrics] [--focus ID CARET ANCHOR] FILE\n"
    "       velt-dump --field-move ID CARET DIRECTION [--fixed-metrics] [--focus ID CARET ANCHOR] FILE\n"
    "  lays the page FILE out at 1024x768 and prints velt_field_offset or velt_field_move\n"
    "  of the element with that id; --focus sets the focused element, caret and anchor first\n";

struct FieldRun {
  const char *id = nullptr, *file = nullptr, *focus = nullptr;
  float numbers[2] = {0, 0};
  int32_t caret = 0, anchor = 0;
  bool fixed = false;
};

bool read_float(const char *text, float *out) {
  const char *end;
  *out = read_decimal(text, &end);
  return end != text && *end == '\0';
}

// ID A B, then the flags and FILE.
bool parse_field_run(int argc, char **argv, FieldRun &r) {
  if (argc < 6 || !read_float(argv[3], &r.numbers[0]) || !read_float(argv[4], &r.numbers[1])) return false;
  r.id = argv[2];
  for (int i = 5; i < argc; i++) {
    if (strcmp(argv[i], "--fixed-metrics") == 0) {
      r.fixed = true;
    } else if (strcmp(argv[i], "--focus") == 0 && i + 3 < argc) {
      r.focus = argv[i + 1];
      if (!read_int32(argv[i + 2], &r.caret) || !read_int32(argv[i + 3], &r.anchor)) return false;
      i += 3;
    } else if (!r.file && argv[i][0] != '-') {
      r.file = argv[i];
    } else {
      return false;
    }
  }
  return r.file != nullptr;
}

int run_field(int argc, char **argv, bool move) {
  FieldRun r;
  if (!parse_field_run(argc, argv, r)) {
    fputs(field_usage, stderr);
    return 2;
  }
  std::optional<std::string> page = read_file(r.file);
  if (!page) {
    diag_errno("%s", r.file);
    return 1;
  }
  Node *doc = velt_html_parse(page->data(), page->size(), nullptr);
  if (r.fixed) velt_fonts_stub(1);
  StyleRun style;
  style_run_page(style, r.file);
  velt_style_document(doc, &style.options);
  velt_layout_document(doc, 1024, 768);
  if (r.focus) velt_set_focus_range(doc, element_by_id(doc, r.focus), r.anchor, r.caret);
  Node *e = element_by_id(doc, r.id);
  int32_t answer =
      move ? velt_field_move(doc, e, static_cast<int32_t>(r.numbers[0]), static_cast<int32_t>(r.numbers[1]))
           : velt_field_offset(doc, e, r.numbers[0], r.numbers[1]);
  velt_node_free(doc);
  printf("%d\n", answer);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int paint_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  if (strcmp(argv[1], "--path") == 0) {
    *status = run_path(argc, argv);
    return 1;
  }
  if (strcmp(argv[1], "--field-offset") == 0 || strcmp(argv[1], "--field-move") == 0) {
    *status = run_field(argc, argv, argv[1][8] == 'm');
    return 1;
  }
  return 0;
}
