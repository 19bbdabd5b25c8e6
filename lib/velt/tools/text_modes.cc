/*
 * Turns a style and a file's text into lines that show how the font and text code handles them.
 * text_mode_run picks the mode; run_styled loads the text, sets the font stub and builds a
 * StyledP, whose computed style the three writers read, while run_breaks works on text alone. The
 * global font_doc points at the StyledP's page for as long as that object lives. A leading --fonts
 * has to be taken off by fonts_option first, because text_mode_run looks for the mode at the front
 * of argv.
 */
#include "tools/text_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag.h"
#include "files.h"
#include "layout/layout.h"
#include "tools/layout_modes.h"

namespace {

const char usage_text[] =
    "Usage: velt-dump [--fonts DIR] --faces|--shape|--prepare [--fixed-metrics] STYLE [FILE]\n"
    "       velt-dump --breaks FILE...\n"
    "  STYLE is the style attribute of a p in an otherwise empty page; FILE's text\n"
    "  loses one final line feed.\n"
    "  --fonts DIR  use the faces below DIR instead of the system's font folders\n"
    "  --faces      the style's faces: INDEX WEIGHT STRETCH ITALIC PATH FAMILY\n"
    "  --shape      FILE's glyphs: GLYPH CLUSTER X Y ADVANCE SIZE FACE, then its\n"
    "               width and the metrics (ascent, descent, line height)\n"
    "  --prepare    FILE's text after white-space processing and text-transform\n"
    "  --breaks     each FILE's text with | at the ends of its unbreakable runs\n";

// A page of one styled p; its style lives as long as the page.
struct StyledP {
  Node *doc;
  // Borrowed from the p in doc, and NULL unless the query found exactly one.
  const ComputedStyle *style = nullptr;
  explicit StyledP(const char *style_attr) : doc(velt_html_parse("<p></p>", 7, nullptr)) {
    int32_t count = 0;
    Node **found = velt_query(doc, "p", 1, &count);
    // The attribute must be set before the style pass, which computes the style from it; the
    // pointer is taken only after that pass.
    if (count == 1) velt_element_set_attr(found[0], "style", style_attr);
    velt_style_document(doc, nullptr);
    if (count == 1) style = found[0]->style.computed;
    // Frees the result array alone; the nodes belong to doc.
    free(found);
    font_doc = doc;
  }
  ~StyledP() {
    // Cleared before the page is freed so that font_doc does not dangle.
    font_doc = nullptr;
    velt_node_free(doc);
  }
  // A copy would free the same page twice.
  StyledP(const StyledP &) = delete;
  StyledP &operator=(const StyledP &) = delete;
};

std::optional<std::string> file_text(const char *path) {
  std::optional<std::string> text = read_file(path);
  if (!text) {
    diag_errno("%s", path);
    return text;
  }
  // Only one line feed goes: "a\n\n" becomes "a\n".
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return text;
}

// Spaces stand between the values only, and n of 0 gives an empty line.
void put_numbers(Buf *out, const float *v, int n) {
  for (int i = 0; i < n; i++) {
    if (i) buf_putc(out, ' ');
    serialize_float(out, v[i]);
  }
  buf_putc(out, '\n');
}

void put_str(Buf *out, const char *s) {
  buf_add(out, s, strlen(s));
}

void put_int(Buf *out, long long v) {
  // The longest 64-bit value, with its sign, has 20 characters, so 32 bytes leave room.
  char n[32];
  snprintf(n, sizeof n, "%lld", v);
  put_str(out, n);
}

void faces_text(Buf *out, const ComputedStyle *style) {
  const int32_t *list = nullptr;
  // The list holds indices into the global faces array and is not freed here. They are printed in
  // the order font_list gives them.
  int32_t n = font_list(style, &list);
  for (int32_t i = 0; i < n; i++) {
    const FontFace &f = faces[list[i]];
    for (long long v : {static_cast<long long>(list[i]), static_cast<long long>(f.weight),
                        static_cast<long long>(f.stretch), static_cast<long long>(f.italic)}) {
      put_int(out, v);
      buf_putc(out, ' ');
    }
    put_str(out, f.path ? f.path : "-");
    buf_putc(out, ' ');
    put_str(out, f.family);
    buf_putc(out, '\n');
  }
}

void shape_text(Buf *out, const ComputedStyle *style, const std::string &text) {
  Glyph *glyphs = nullptr;
  int32_t n = text_shape(style, text.data(), text.size(), &glyphs);
  for (int32_t i = 0; i < n; i++) {
    const Glyph &g = glyphs[i];
    put_int(out, g.glyph);
    buf_putc(out, ' ');
    put_int(out, g.cluster);
    buf_putc(out, ' ');
    float v[3] = {g.x, g.y, g.advance};
    // Each of these values brings its own trailing space, which separates it from the next field.
    for (float x : v) serialize_float(out, x), buf_putc(out, ' ');
    serialize_float(out, g.size);
    buf_putc(out, ' ');
    put_int(out, g.face);
    buf_putc(out, '\n');
  }
  free(glyphs);
  put_str(out, "width ");
  // Measured by a call of its own rather than summed from the advances above, so the two can be
  // compared.
  float w = text_width(style, text.data(), text.size());
  put_numbers(out, &w, 1);
  float m[3];
  font_metrics(style, m);
  put_str(out, "metrics ");
  put_numbers(out, m, 3);
}

void prepare_text(Buf *out, const ComputedStyle *style, const std::string &text) {
  Box *b = box_new(BOX_TEXT, style, nullptr);
  // The box gets its own copy because text is const and text_prepare works on the box. Text and
  // length are read back from the box afterwards.
  b->text = xstrndup(text.data(), text.size());
  b->text_len = text.size();
  // Starting at 1 makes the text look as if a space stood before it, which matters for spaces at
  // its beginning.
  int prev_space = 1;
  text_prepare(b, &prev_space);
  dump_quoted(out, b->text, b->text_len);
  buf_putc(out, '\n');
  box_free(b);
}

// Compares single bytes, so a UTF-8 no-break space (C2 A0) is not a run end.
bool run_end(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Copies separators one by one and writes a line feed as the two characters \n, which keeps each
// file on one output line. A bar is added only where a run stops directly before more text. If
// next_break ends a run after the hyphen of "well-known fact", r is 5 and t[5] is 'k', giving
// "well-|known fact"; the run ending at the space gets no bar. next_break must return more than
// pos, or the loop would not advance.
void breaks_line(Buf *out, const std::string &t) {
  size_t pos = 0;
  while (pos < t.size()) {
    if (run_end(t[pos])) {
      if (t[pos] == '\n')
        put_str(out, "\\n");
      else
        buf_putc(out, t[pos]);
      pos++;
      continue;
    }
    size_t r = next_break(t.data(), pos, t.size());
    buf_add(out, t.data() + pos, r - pos);
    if (r < t.size() && !run_end(t[r])) buf_putc(out, '|');
    pos = r;
  }
  buf_putc(out, '\n');
}

int flush(Buf *out) {
  // An empty Buf may have no data to hand to fwrite.
  if (out->len) fwrite(out->data, 1, out->len, stdout);
  buf_free(out);
  return fflush(stdout) == 0 ? 0 : 1;
}

int run_breaks(int argc, char **argv) {
  if (argc < 3) return fputs(usage_text, stderr), 2;
  Buf out = {};
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--fixed-metrics") == 0) continue;  // breaks do not measure
    std::optional<std::string> text = file_text(argv[i]);
    // Drops the lines of earlier files too, so a failing file leaves standard output empty.
    if (!text) return buf_free(&out), 1;
    breaks_line(&out, *text);
  }
  return flush(&out);
}

enum Kind { TEXT_FACES, TEXT_SHAPE, TEXT_PREPARE };

int run_styled(int argc, char **argv, Kind kind) {
  std::vector<char *> rest;
  bool fixed = false;
  // --fixed-metrics is taken out wherever it stands after the mode, and what is left is judged by
  // position.
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--fixed-metrics") == 0)
      fixed = true;
    else
      rest.push_back(argv[i]);
  }
  if (!rest.empty() && (strcmp(rest[0], "-h") == 0 || strcmp(rest[0], "--help") == 0))
    return fputs(usage_text, stdout), 0;
  size_t want = kind == TEXT_FACES ? 1 : 2;
  if (rest.size() != want) return fputs(usage_text, stderr), 2;
  std::optional<std::string> text;
  // Read before any font or page work, so an unreadable file ends the run early.
  if (kind != TEXT_FACES && !(text = file_text(rest[1]))) return 1;
  // Set before the page exists, because the style pass in StyledP's constructor already runs under
  // this setting.
  velt_fonts_stub(fixed ? 1 : 0);
  StyledP page(rest[0]);
  Buf out = {};
  if (kind == TEXT_FACES)
    faces_text(&out, page.style);
  else if (kind == TEXT_SHAPE)
    shape_text(&out, page.style, *text);
  else
    prepare_text(&out, page.style, *text);
  return flush(&out);
}

struct ModeName {
  const char *flag;
  Kind kind;
};

const ModeName modes[] = {{"--faces", TEXT_FACES}, {"--shape", TEXT_SHAPE}, {"--prepare", TEXT_PREPARE}};

}  // namespace

// The swap changes argv even when no text mode matches, so later handlers see it too:
// "--fixed-metrics --layout f" goes on as "--layout --fixed-metrics f". run_styled and run_breaks
// look for the flag from argv[2] on, which is where the swap puts it.
int text_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  // --fixed-metrics may stand before the mode too.
  if (argc > 2 && strcmp(argv[1], "--fixed-metrics") == 0) std::swap(argv[1], argv[2]);
  if (strcmp(argv[1], "--breaks") == 0) return *status = run_breaks(argc, argv), 1;
  for (const ModeName &m : modes) {
    if (strcmp(argv[1], m.flag) != 0) continue;
    *status = run_styled(argc, argv, m.kind);
    return 1;
  }
  return 0;
}

// Returns 0 both when the option is absent and when it was taken off.
int fonts_option(int *argc, char **argv) {
  if (*argc < 2 || strcmp(argv[1], "--fonts") != 0) return 0;
  if (*argc < 3) return fputs(usage_text, stderr), 2;
  if (velt_fonts_add_dir(argv[2]) < 0) {
    diag("FreeType cannot start");
    return 1;
  }
  // Moves the closing NULL along as well, hence <=. "--fonts d --faces s" with a count of 5
  // becomes "--faces s" with a count of 3.
  for (int i = 3; i <= *argc; i++) argv[i - 2] = argv[i];
  *argc -= 2;
  return 0;
}
