// velt-dump --css-color [--dark] FILE..., --css-length FILE..., --css-anb FILE...:
// one line per FILE, each holding one CSS value.
#include "tools/css_value_modes.h"

#include <stdio.h>
#include <string.h>

#include <optional>
#include <string>

#include "css/css.h"
#include "css/values.h"
#include "diag.h"
#include "files.h"
#include "tools/file_lines.h"

namespace {

const char value_usage_text[] =
    "Usage: velt-dump --css-color [--dark] FILE...\n"
    "       velt-dump --css-length FILE...\n"
    "       velt-dump --css-anb FILE...\n"
    "Prints one line per FILE holding one CSS value, or \"invalid\":\n"
    "  --css-color   the sRGB bytes and the serialised colour (--dark: dark colour scheme)\n"
    "  --css-length  the resolved length and its value for a percentage basis of 200\n"
    "  --css-anb     the a and b of an an+b pattern\n";

// Fixed unit context: 16px fonts, a 1024 x 768 viewport.
const UnitContext dump_units = {16, 16, 1024, 768, 8, 8, 1};

void color_line(Buf *out, CssCursor *cur) {
  CssColor color;
  if (!parse_color(cur, &color) || !cur_end(cur)) return (void)buf_add(out, "invalid", 7);
  uint8_t rgba[4];
  color_to_rgba(&color, rgba);
  char bytes[32];
  int n = snprintf(bytes, sizeof bytes, "%u %u %u %u ", rgba[0], rgba[1], rgba[2], rgba[3]);
  buf_add(out, bytes, static_cast<uint64_t>(n));
  serialize_color(out, &color);
}

void length_line(Buf *out, CssCursor *cur) {
  Slen *len = parse_length(cur, LEN_NUMBER);
  if (!len || !cur_end(cur)) {
    slen_free(len);
    return (void)buf_add(out, "invalid", 7);
  }
  ResolvedLen r;
  if (slen_resolve(len, &dump_units, &r) == 2) {
    buf_add(out, "number ", 7);
    serialize_float(out, r.px);
  } else {
    serialize_len(out, &r);
    buf_putc(out, ' ');
    serialize_float(out, r.tree ? calc_eval(r.tree, 200) : r.px + static_cast<double>(r.percent) * 200 / 100);
  }
  calc_release(r.tree);
  slen_free(len);
}

void anb_line(Buf *out, CssCursor *cur) {
  int32_t a, b;
  if (!parse_anb(cur, &a, &b) || !cur_end(cur)) return (void)buf_add(out, "invalid", 7);
  char text[32];
  int n = snprintf(text, sizeof text, "%d %d", a, b);
  buf_add(out, text, static_cast<uint64_t>(n));
}

struct ValueMode {
  const char *option;
  void (*line)(Buf *, CssCursor *);
};

const ValueMode value_modes[] = {
    {"--css-color", color_line},
    {"--css-length", length_line},
    {"--css-anb", anb_line},
};

int print_lines(int argc, char **argv, int first, const ValueMode &mode) {
  return print_file_lines(argc, argv, first, [&mode](Buf *out, const std::string &text) {
    Cvlist values;
    css_component_values(text.data(), text.size(), &values);
    CssCursor cur = {values.items, 0, values.len};
    mode.line(out, &cur);
    cvlist_free(&values);
  });
}

}  // namespace

int css_value_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  const ValueMode *mode = nullptr;
  for (const ValueMode &m : value_modes)
    if (strcmp(argv[1], m.option) == 0) mode = &m;
  if (!mode) return 0;
  int first = 2;
  if (mode->line == color_line && first < argc && strcmp(argv[first], "--dark") == 0) {
    color_dark = 1;
    first++;
  }
  if (first < argc && (strcmp(argv[first], "-h") == 0 || strcmp(argv[first], "--help") == 0)) {
    fputs(value_usage_text, stdout);
    *status = 0;
  } else if (first == argc) {
    fputs(value_usage_text, stderr);
    *status = 2;
  } else {
    *status = print_lines(argc, argv, first, *mode);
  }
  return 1;
}
