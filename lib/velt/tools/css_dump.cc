// velt-dump --css-json MODE FILE... and --css-serialize FILE...: one line per FILE.
#include "tools/css_dump.h"

#include <stdio.h>
#include <string.h>

#include <optional>
#include <string>

#include "css/css.h"
#include "diag.h"
#include "files.h"
#include "tools/file_lines.h"

namespace {

const char css_usage_text[] =
    "Usage: velt-dump --css-json MODE FILE...\n"
    "       velt-dump --css-serialize FILE...\n"
    "Prints one line per FILE of CSS text: its JSON form (MODE V for the component\n"
    "values, B block contents, L rule list, S style sheet, D one declaration,\n"
    "R one rule), or the component values written back as CSS.\n";

int css_usage(FILE *to, int status) {
  fputs(css_usage_text, to);
  return status;
}

bool valid_mode(const char *m) {
  return strlen(m) == 1 && strchr("VBLSDR", m[0]);
}

void serialize_values(Buf *out, const std::string &text) {
  Cvlist values;
  css_component_values(text.data(), text.size(), &values);
  css_serialize(out, values.items, values.len);
  cvlist_free(&values);
}

int print_files(int argc, char **argv, int first, int mode) {
  return print_file_lines(argc, argv, first, [mode](Buf *out, const std::string &text) {
    if (mode)
      css_dump_json(out, mode, text.data(), text.size());
    else
      serialize_values(out, text);
  });
}

}  // namespace

int css_dump_main(int argc, char **argv) {
  if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) return css_usage(stdout, 0);
  if (strcmp(argv[0], "--css-serialize") == 0)
    return argc < 2 ? css_usage(stderr, 2) : print_files(argc, argv, 1, 0);
  if (strcmp(argv[0], "--css-json") != 0 || argc < 3 || !valid_mode(argv[1])) return css_usage(stderr, 2);
  return print_files(argc, argv, 2, argv[1][0]);
}
