/*
 * Runs one SVG reader per velt-dump mode and prints what the reader returned. svg_mode_run looks
 * argv[1] up in a table and calls its handler, which checks its arguments, calls the reader and
 * writes the result to standard output. Modes that take a FILE parse it and find the element by id
 * first, and they free the document only once nothing points into it any more. Exit status 2 means
 * wrong usage, 1 a file, id or output that failed, 0 a printed result.
 */
#include "tools/svg_modes.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>

#include "css/props.h"
#include "css/values.h"
#include "diag.h"
#include "files.h"
#include "style/records.h"
#include "svg/svg.h"
#include "tools/path_ops.h"

namespace {

// serialize_float's form, with nan and inf for those.
void put_float(Buf *out, float v) {
  // An infinity keeps its sign, so -inf takes four bytes and inf three, while a NaN prints without
  // one.
  if (isnan(v))
    buf_add(out, "nan", 3);
  else if (isinf(v))
    buf_add(out, v < 0 ? "-inf" : "inf", v < 0 ? 4 : 3);
  else
    serialize_float(out, v);
}

// Frees the buffer, so a caller must not use it afterwards. The result is the exit status, 1 when
// standard output cannot be flushed.
int print_buf(Buf *out) {
  fwrite(out->data, 1, out->len, stdout);
  buf_free(out);
  return fflush(stdout) == 0 ? 0 : 1;
}

// Returns 2 so that a handler can print and leave in one statement; standard output stays free of
// the message.
int usage(const char *text) {
  fputs(text, stderr);
  return 2;
}

// --svg-numbers TEXT
int run_numbers(int argc, char **argv) {
  if (argc != 3) return usage("Usage: velt-dump --svg-numbers TEXT\n");
  const char *p = argv[2];
  Buf out = {};
  // svg_number moves p past what it read and returns NaN when no number follows, so NaN ends the
  // loop and is not printed. p then points at the unread text, shown after "rest: ".
  for (float v; !isnan(v = svg_number(&p));) {
    put_float(&out, v);
    buf_putc(&out, '\n');
  }
  buf_add(&out, "rest: ", 6);
  buf_add(&out, p, strlen(p));
  buf_putc(&out, '\n');
  return print_buf(&out);
}

// --svg-length TEXT FONT_SIZE
int run_length(int argc, char **argv) {
  if (argc != 4) return usage("Usage: velt-dump --svg-length TEXT FONT_SIZE\n");
  Buf out = {};
  // strtof gives 0 for a FONT_SIZE that is not a number, so such text counts as size 0.
  put_float(&out, svg_length_units(argv[2], strtof(argv[3], nullptr)));
  buf_putc(&out, '\n');
  return print_buf(&out);
}

// Goes through put_float, so an entry that overflowed shows as inf or nan.
void put_matrix(Buf *out, const float m[6]) {
  for (int i = 0; i < 6; i++) {
    if (i) buf_putc(out, ' ');
    put_float(out, m[i]);
  }
  buf_putc(out, '\n');
}

// --svg-transform TEXT
int run_transform(int argc, char **argv) {
  if (argc != 3) return usage("Usage: velt-dump --svg-transform TEXT\n");
  // The identity in SVG's a b c d e f order, so text that leaves the matrix unchanged prints 1 0 0
  // 1 0 0.
  float m[6] = {1, 0, 0, 1, 0, 0};
  svg_parse_transform(argv[2], m);
  Buf out = {};
  put_matrix(&out, m);
  return print_buf(&out);
}

// --svg-path DATA
int run_path(int argc, char **argv) {
  if (argc != 3) return usage("Usage: velt-dump --svg-path DATA\n");
  PathOps ops;
  svg_parse_path(&ops.builder, argv[2]);
  // Has to follow the parse, when the last subpath is known. run_stroke leaves this step out and
  // works on ops.segments alone.
  path_close_fill(&ops.builder);
  Buf out = {};
  path_dump(&out, ops);
  return print_buf(&out);
}

// The parsed page of FILE, NULL with a diagnostic.
Node *load_page(const char *file) {
  std::optional<std::string> text = read_file(file);
  // diag_errno reports errno, so nothing may come between the failed read and this call.
  if (!text) {
    diag_errno("%s", file);
    return nullptr;
  }
  // text is destroyed on return, so the tree must not point into it. The caller owns the document
  // and frees it.
  return velt_html_parse(text->data(), text->size(), nullptr);
}

Node *element_by_id(Node *doc, const char *id) {
  Node *e = svg_find_id(doc, id);
  if (!e) diag("no element with id %s", id);
  return e;
}

// --svg-viewbox ID X Y W H FILE
int run_viewbox(int argc, char **argv) {
  if (argc != 8) return usage("Usage: velt-dump --svg-viewbox ID X Y W H FILE\n");
  Node *doc = load_page(argv[7]);
  Node *e = doc ? element_by_id(doc, argv[2]) : nullptr;
  // Both failures end here: doc is NULL when the page did not load and set when only the id was
  // missing. Each has already printed its diagnostic.
  if (!e) {
    velt_node_free(doc);
    return 1;
  }
  // These values are what gets printed for anything svg_viewbox leaves alone.
  float m[6] = {1, 0, 0, 1, 0, 0}, vw = 0, vh = 0;
  svg_viewbox(m, e, &vw, &vh, strtof(argv[3], nullptr), strtof(argv[4], nullptr), strtof(argv[5], nullptr),
              strtof(argv[6], nullptr));
  velt_node_free(doc);
  Buf out = {};
  buf_add(&out, "matrix ", 7);
  put_matrix(&out, m);
  const float size[2] = {vw, vh};
  put_numbers(&out, "viewport", size, 2);
  return print_buf(&out);
}

// The outermost svg element at or above e.
Node *outermost_svg(Node *e) {
  Node *outer = nullptr;
  // Each match overwrites the one before, so for a rect in an svg nested in another svg the outer
  // one wins. The namespace test keeps out an HTML element that is merely named svg. The result is
  // NULL when no svg encloses e.
  for (Node *n = e; n && n->type == VELT_ELEMENT; n = n->parent)
    if (n->ns == VELT_NS_SVG && strcmp(n->name, "svg") == 0) outer = n;
  return outer;
}

// Writes a line such as "fill 255,0,0,255 on -". The id goes straight into the buffer because its
// length has no bound, unlike the part formatted into line. A dash stands for no server and for a
// server without an id.
void put_paint(Buf *out, const char *word, const uint8_t rgba[4], uint32_t on, const Node *server) {
  char line[96];
  const char *id = server ? velt_element_get_attr(server, "id") : nullptr;
  snprintf(line, sizeof line, "%s %d,%d,%d,%d %s ", word, rgba[0], rgba[1], rgba[2], rgba[3],
           on ? "on" : "off");
  buf_add(out, line, strlen(line));
  buf_add(out, id ? id : "-", id ? strlen(id) : 1);
  buf_putc(out, '\n');
}

void put_state(Buf *out, const SvgState &st) {
  put_paint(out, "fill", st.fill, st.fill_on, st.fill_server);
  put_paint(out, "stroke", st.stroke, st.stroke_on, st.stroke_server);
  put_numbers(out, "width", &st.stroke_width, 1);
  put_numbers(out, "opacity", &st.opacity, 1);
  char line[64];
  snprintf(line, sizeof line, "join %c\ncap %c\n", st.join, st.cap);
  buf_add(out, line, strlen(line));
  put_numbers(out, "miter", &st.miter_limit, 1);
  // The word "font " ends this piece, as the font line is put together from several writes up to
  // the weight.
  snprintf(line, sizeof line, "evenodd %u\nfont ", st.evenodd);
  buf_add(out, line, strlen(line));
  serialize_float(out, st.font_size);
  buf_putc(out, ' ');
  if (st.font_family) {
    buf_putc(out, '"');
    buf_add(out, st.font_family, strlen(st.font_family));
    buf_putc(out, '"');
  } else {
    buf_putc(out, '-');
  }
  snprintf(line, sizeof line, " %d\nanchor %c\n", st.font_weight, st.anchor);
  buf_add(out, line, strlen(line));
}

// The state of e after applying from the outermost svg down to it.
void state_of(Node *e, bool styled, SvgState *st) {
  Node *outer = outermost_svg(e);
  Node *chain[256];
  int n = 0;
  // Collects from e upwards, so taking entries off the end applies ancestors before descendants,
  // as inheritance needs. The walk stops after outer, or at the tree's root without one, and holds
  // at most 256 nodes.
  for (Node *p = e; p && n < 256; p = p == outer ? nullptr : p->parent) chain[n++] = p;
  const uint8_t black[4] = {0, 0, 0, 255};
  // With computed styles the start colour is the outermost svg's own color, or black when that
  // slot holds none. Taking that svg off the chain here keeps the loop below from applying it a
  // second time.
  if (styled && outer && outer->style.computed) {
    uint8_t colour[4];
    memcpy(colour, black, 4);
    if (const CssColor *c = outer->style.computed->slots[PROP_COLOR].value.color) color_to_rgba(c, colour);
    svg_start_state(st, colour, outer->style.computed, 0, 1);
    svg_apply_style(chain[--n], st, 1);
  } else {
    svg_start_state(st, black, nullptr, 1, 1);
  }
  while (n > 0) svg_apply(chain[--n], st);
}

// --svg-state ID [--styled] FILE
int run_state(int argc, char **argv) {
  // Five arguments are accepted only with --styled in fourth place; anything else there ends in
  // the usage text.
  bool styled = argc == 5 && strcmp(argv[3], "--styled") == 0;
  if (argc != 4 && !styled) return usage("Usage: velt-dump --svg-state ID [--styled] FILE\n");
  Node *doc = load_page(argv[argc - 1]);
  // Must come before state_of, which reads the computed style of the outermost svg.
  if (doc && styled) velt_style_document(doc, nullptr);
  Node *e = doc ? element_by_id(doc, argv[2]) : nullptr;
  if (!e) {
    velt_node_free(doc);
    return 1;
  }
  SvgState st;
  state_of(e, styled, &st);
  Buf out = {};
  // Written before the page is freed, since the state refers to paint server nodes.
  put_state(&out, st);
  velt_node_free(doc);
  return print_buf(&out);
}

// --svg-gradient ID [--bounds X0 Y0 X1 Y1] [--viewport W H] FILE
int run_gradient(int argc, char **argv) {
  const char *usage_text =
      "Usage: velt-dump --svg-gradient ID [--bounds X0 Y0 X1 Y1] [--viewport W H] FILE\n";
  float bounds[4] = {0, 0, 1, 1};
  SvgState st;
  const uint8_t black[4] = {0, 0, 0, 255};
  svg_start_state(&st, black, nullptr, 1, 1);
  // In a 100 by 100 viewport a percentage of a side equals its own number: 50% is 50.
  st.viewport_w = st.viewport_h = 100;
  int i = 3;
  // The last argument is kept for FILE, so an option matches only when all its values fit before
  // it. With "g --viewport 200 50 f.html" i goes from 3 to 5 inside the body and leaves the loop
  // at 6, the index of FILE.
  for (; i < argc - 1; i++) {
    if (strcmp(argv[i], "--bounds") == 0 && i + 4 < argc - 1) {
      for (int k = 0; k < 4; k++) bounds[k] = strtof(argv[++i], nullptr);
    } else if (strcmp(argv[i], "--viewport") == 0 && i + 2 < argc - 1) {
      st.viewport_w = strtof(argv[++i], nullptr);
      st.viewport_h = strtof(argv[++i], nullptr);
    } else {
      return usage(usage_text);
    }
  }
  if (argc < 4 || i != argc - 1) return usage(usage_text);
  Node *doc = load_page(argv[argc - 1]);
  Node *e = doc ? element_by_id(doc, argv[2]) : nullptr;
  if (!e) {
    velt_node_free(doc);
    return 1;
  }
  // With the identity as the transform, the printed inverse depends only on the gradient, the
  // bounds and the viewport.
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  SvgGradient *g = svg_gradient(e, identity, bounds, &st);
  // g is read after this, so it must not point into the page; it is a heap block of its own,
  // released with free.
  velt_node_free(doc);
  Buf out = {};
  // No gradient is a result here, printed as "none" with status 0.
  if (!g) {
    buf_add(&out, "none\n", 5);
    return print_buf(&out);
  }
  char line[64];
  snprintf(line, sizeof line, "spread %c\n", g->spread);
  buf_add(&out, line, strlen(line));
  const float inverse[6] = {g->ia, g->ib, g->ic, g->id, g->ie, g->if_};
  put_numbers(&out, "inverse", inverse, 6);
  const float linear[4] = {g->x1, g->y1, g->x2, g->y2}, radial[6] = {g->cx, g->cy, g->r, g->fx, g->fy, g->fr};
  if (g->radial)
    put_numbers(&out, "radial", radial, 6);
  else
    put_numbers(&out, "linear", linear, 4);
  buf_add(&out, "table", 5);
  // Samples the colour table at its start, near its quarter points and at its end: 64 of 255 is
  // about 25%, 191 about 75%.
  for (int j : {0, 64, 128, 191, 255}) {
    snprintf(line, sizeof line, " %d,%d,%d,%d", g->table[j][0], g->table[j][1], g->table[j][2],
             g->table[j][3]);
    buf_add(&out, line, strlen(line));
  }
  buf_putc(&out, '\n');
  free(g);
  return print_buf(&out);
}

// --svg-stroke WIDTH JOIN CAP LIMIT DATA
int run_stroke(int argc, char **argv) {
  SvgStroke stroke;
  // The count is tested first because svg_stroke_args reads the five values from argv[2] on.
  if (argc != 7 || !svg_stroke_args(argv + 2, &stroke))
    return usage("Usage: velt-dump --svg-stroke WIDTH JOIN CAP LIMIT DATA\n");
  PathOps ops;
  svg_parse_path(&ops.builder, stroke.data);
  EdgeList outline = {};
  StrokeCounts counts = {};
  // stroke_outline takes half the width, so WIDTH 10 is passed as 5. Only the counts are printed,
  // so the outline is freed at once.
  stroke_outline(&outline, ops.segments.items, ops.segments.count, stroke.join, stroke.cap, stroke.limit,
                 stroke.width / 2, &counts);
  free(outline.items);
  printf("segments %d miters %d bevels %d rounds %d caps %d\n", ops.segments.count, counts.miters,
         counts.bevels, counts.rounds, counts.caps);
  return fflush(stdout) == 0 ? 0 : 1;
}

struct SvgMode {
  const char *name;
  int (*run)(int argc, char **argv);
};

const SvgMode modes[] = {
    {"--svg-numbers", run_numbers},   {"--svg-length", run_length},   {"--svg-transform", run_transform},
    {"--svg-path", run_path},         {"--svg-viewbox", run_viewbox}, {"--svg-state", run_state},
    {"--svg-gradient", run_gradient}, {"--svg-stroke", run_stroke},
};

}  // namespace

// Leaves *status untouched when it returns 0, so the caller may read it only after a 1.
int svg_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  for (const SvgMode &m : modes)
    if (strcmp(argv[1], m.name) == 0) {
      *status = m.run(argc, argv);
      return 1;
    }
  return 0;
}
