// CSS clip-path: box keywords, basic shapes and references to SVG clipPath
// elements painted as alpha into an offscreen target (CSS Masking 1, section 5).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "css/css.h"
#include "css/props.h"
#include "image/image.h"
#include "layout/layout.h"
#include "paint/paint.h"
#include "style/records.h"
#include "svg/svg.h"

namespace {

const uint8_t opaque_black[4] = {0, 0, 0, 255};

// The reference box in target pixels and what lengths resolve against.
struct ClipBox {
  // Shapes are built with their origin at the box corner; left and top enter only through the
  // matrix.
  float left, top, w, h;
  float em;
};

// The shape being built over one edge list.
struct ClipShape {
  // The destructor frees both item arrays, and the builder is given the addresses of members, so a
  // ClipShape must stay in place and not be copied.
  EdgeList edges = {}, segments = {};
  float matrix[6];
  PathBuilder b;
  int evenodd = 0;
  explicit ClipShape(const ClipBox &box) : matrix{1, 0, 0, 1, box.left, box.top} {
    b = path_builder(&edges, &segments, matrix);
  }
  ~ClipShape() {
    free(edges.items);
    free(segments.items);
  }
};

CssCursor args_of(CssValue *fn) {
  return CssCursor{fn->children.items, 0, fn->children.len};
}

bool is_ident(const CssValue *v) {
  return v && v->type == CSS_IDENT;
}

// Insets per side (top, right, bottom, left) of a box keyword.
void keyword_insets(const Box *box, const CssValue *v, float insets[4]) {
  for (int i = 0; i < 4; i++) {
    if (cv_ident(v, "margin-box"))
      insets[i] = -box->margin[i];
    else if (cv_ident(v, "padding-box"))
      insets[i] = box->border[i];
    else if (cv_ident(v, "content-box") || cv_ident(v, "fill-box"))
      insets[i] = box->border[i] + box->padding[i];
    else
      insets[i] = 0;
  }
}

// Starts from the content box, adds padding and border to reach the border box, then applies the
// insets. With content width 100, padding 10 and border 2 on both sides, the width is 124;
// content-box insets of 12 bring it back to 100.
ClipBox reference_box(const PaintTarget *t, const Box *box, const float in[4]) {
  ClipBox r;
  r.w = box->w + box->padding[3] + box->padding[1] + box->border[3] + box->border[1] - (in[1] + in[3]);
  r.h = box->h + box->padding[0] + box->padding[2] + box->border[0] + box->border[2] - (in[0] + in[2]);
  r.left = box->x - box->padding[3] - box->border[3] + in[3] - t->origin_x;
  r.top = box->y - box->padding[0] - box->border[0] + in[0] - t->origin_y;
  r.em = box->style->slots[PROP_FONT_SIZE].value.len.px;
  return r;
}

void rect_path(PathBuilder *b, float w, float h) {
  path_move_to(b, 0, 0);
  path_line_to(b, w, 0);
  path_line_to(b, w, h);
  path_line_to(b, 0, h);
  path_close(b);
}

// Two half arcs are needed because an arc that ends at its starting point draws nothing.
void ellipse_path(PathBuilder *b, float cx, float cy, float rx, float ry) {
  path_move_to(b, cx + rx, cy);
  path_arc_to(b, 0, 1, rx, ry, 0, cx - rx, cy);
  path_arc_to(b, 0, 1, rx, ry, 0, cx + rx, cy);
  path_close(b);
}

// The fragment of a reference into the document itself: "#id", or the
// document's URL with "#id" as the style engine resolves it; NULL otherwise.
const char *local_id(const Node *doc, const char *url) {
  const char *hash = strchr(url, '#');
  if (!hash || hash == url) return hash ? hash + 1 : nullptr;
  // The image cache keeps the base URL that styling resolved against.
  const ImageCache *images = doc->d1.doc ? doc->d1.doc->images : nullptr;
  const char *base = images ? images->base_url : nullptr;
  if (!base) return nullptr;
  // The base is compared without its own fragment. For base "a/b.html#x" and url "a/b.html#clip"
  // both lengths are 8 and the result is "clip"; the length test keeps "a/b.html2#clip" from
  // matching by prefix.
  size_t n = strcspn(base, "#");
  return static_cast<size_t>(hash - url) == n && strncmp(url, base, n) == 0 ? hash + 1 : nullptr;
}

// The element a clipPath reference names, or NULL.
Node *clip_element(const CssValue *shape) {
  // The reference arrives either as a plain URL value or as a function whose first argument is a
  // string.
  const char *text = shape->type == CSS_URL ? shape->text : nullptr;
  if (shape->type == CSS_FUNCTION) {
    CssCursor args = args_of(const_cast<CssValue *>(shape));
    const CssValue *first = cur_peek(&args);
    if (first && first->type == CSS_STRING) text = first->text;
  }
  const char *id = text && paint_doc ? local_id(paint_doc, text) : nullptr;
  if (!id) return nullptr;
  Node *found = svg_find_id(paint_doc, id);
  return found && found->type == VELT_ELEMENT && strcmp(found->name, "clipPath") == 0 ? found : nullptr;
}

// Renders the children of the clipPath straight into the target, without going through the edge
// list of ClipShape. False means that the reference names no clipPath in this document.
bool paint_reference(PaintTarget *t, const CssValue *shape, const ClipBox &box) {
  Node *clip = clip_element(shape);
  if (!clip) return false;
  float z = doc_zoom();
  const char *units = velt_element_get_attr(clip, "clipPathUnits");
  bool bbox = units && strcmp(units, "objectBoundingBox") == 0;
  // With objectBoundingBox, one user unit spans the whole box: at width 200, x = 0.5 lands 100
  // pixels right of left. Otherwise a user unit is one zoomed pixel.
  const float m[6] = {bbox ? box.w : z, 0, 0, bbox ? box.h : z, box.left, box.top};
  SvgState st = {};
  st.fill[3] = st.fill_alpha = 255;  // fill-opacity scales the black fill's own alpha
  st.fill_on = 1;
  st.opacity = 1;
  st.join = 'm';
  st.cap = 'b';
  st.miter_limit = 4;
  // The viewport is in user units, so the zoom is divided out: 300 target pixels at zoom 2 give
  // 150.
  st.viewport_w = box.w / z, st.viewport_h = box.h / z;
  st.depth = 1;
  // Each reference starts with the full budget, whatever earlier rendering used up.
  svg_budget = SVG_BUDGET;
  for (Node *c = clip->first_child; c; c = c->next_sibling) svg_render_node(t, c, 0, m, st);
  return true;
}

// Up to four values until a stop, completed as in CSS box shorthands and
// resolved by their sides' references; 0 when there are none.
int read_four(CssCursor *cur, float out[4], const float refs[4], float em, bool stop_at_ident) {
  CssValue *v[4] = {};
  int n = 0;
  for (CssValue *next; (next = cur_peek(cur)) && n < 4;) {
    // The stopping value is only peeked at, so the caller still finds it, for example the "round"
    // keyword of an inset.
    if (next->type == CSS_DELIM || (stop_at_ident && is_ident(next))) break;
    v[n++] = cur_next(cur);
  }
  if (n == 0) return 0;
  // The order matters, as the left side copies a right side that may just have been filled in.
  // Three values a b c become a b c b, and a single value reaches all four sides.
  if (n < 2) v[1] = v[0];
  if (n < 3) v[2] = v[0];
  if (n < 4) v[3] = v[1];
  for (int i = 0; i < 4; i++) out[i] = css_len_px(v[i], refs[i], em);
  return n;
}

// Shrinks all corners by one common factor until neighbours fit on their shared side. Radii run
// from top left clockwise: in a 90 by 40 box, four radii of 40 need 80 on the short sides, so the
// factor is 0.5 and each becomes 20.
void scale_radii(float r[4], float w, float h) {
  const float sums[4] = {r[0] + r[1], r[3] + r[2], r[0] + r[3], r[1] + r[2]};
  const float sides[4] = {w, w, h, h};
  float f = 1;
  for (int i = 0; i < 4; i++)
    if (sums[i] > sides[i]) f = std::min(f, sides[i] / sums[i]);
  for (int i = 0; i < 4; i++) r[i] *= f;
}

void inset_shape(ClipShape *s, CssValue *fn, const ClipBox &box) {
  CssCursor cur = args_of(fn);
  float in[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
  // Top and bottom insets resolve against the height, left and right against the width; corner
  // radii use the width throughout.
  const float side_refs[4] = {box.h, box.w, box.h, box.w}, w_refs[4] = {box.w, box.w, box.w, box.w};
  if (read_four(&cur, in, side_refs, box.em, true) == 0) return;
  if (cv_ident(cur_peek(&cur), "round")) {
    cur_next(&cur);
    read_four(&cur, r, w_refs, box.em, false);
  }
  float L = in[3], T = in[0], R = box.w - in[1], B = box.h - in[2];
  // Insets that meet or cross leave the path empty: at width 100, left and right insets of 60 give
  // L 60 and R 40. paint_shape still returns 1 then. The test also gives scale_radii sides above
  // zero.
  if (L >= R || T >= B) return;
  scale_radii(r, R - L, B - T);
  PathBuilder *b = &s->b;
  path_move_to(b, L + r[0], T);
  path_line_to(b, R - r[1], T);
  path_arc_to(b, 0, 1, r[1], r[1], 0, R, T + r[1]);
  path_line_to(b, R, B - r[2]);
  path_arc_to(b, 0, 1, r[2], r[2], 0, R - r[2], B);
  path_line_to(b, L + r[3], B);
  path_arc_to(b, 0, 1, r[3], r[3], 0, L, B - r[3]);
  path_line_to(b, L, T + r[0]);
  path_arc_to(b, 0, 1, r[0], r[0], 0, L + r[0], T);
  path_close(b);
}

// The length right after a side keyword, resolved against 0; 0 when none follows.
float keyword_offset(CssCursor *cur, float em) {
  CssValue *v = cur_peek(cur);
  if (!v || is_ident(v)) return 0;
  cur_next(cur);
  return css_len_px(v, 0, em);
}

// The position after "at", read with an axis flag that starts horizontal.
void read_position(CssCursor *cur, const ClipBox &box, float *cx, float *cy) {
  bool horizontal = true;
  for (CssValue *v; (v = cur_next(cur));) {
    if (cv_ident(v, "left")) {
      *cx = keyword_offset(cur, box.em), horizontal = false;
    } else if (cv_ident(v, "right")) {
      *cx = box.w - keyword_offset(cur, box.em), horizontal = false;
    } else if (cv_ident(v, "top")) {
      *cy = keyword_offset(cur, box.em), horizontal = true;
    } else if (cv_ident(v, "bottom")) {
      *cy = box.h - keyword_offset(cur, box.em), horizontal = true;
    } else if (cv_ident(v, "center")) {
      // The coordinate keeps the middle set by round_shape and only the axis moves on: "center
      // 20%" leaves cx alone and puts 20% in cy.
      horizontal = !horizontal;
    } else if (horizontal) {
      *cx = css_len_px(v, box.w, box.em), horizontal = false;
    } else {
      *cy = css_len_px(v, box.h, box.em), horizontal = true;
    }
  }
}

// One ellipse radius on an axis of the given size with its centre at c.
float clip_radius(const CssValue *v, float c, float size, float em) {
  if (cv_ident(v, "farthest-side")) return std::max(c, size - c);
  if (v && !is_ident(v)) return css_len_px(v, size, em);
  // A missing radius and other keywords take the nearer side. A centre outside the box makes this
  // negative, as with c = -10, and round_shape then draws nothing.
  return std::min(c, size - c);
}

float circle_radius(const CssValue *v, float cx, float cy, const ClipBox &box) {
  if (cv_ident(v, "farthest-side"))
    return std::max(std::max(cx, box.w - cx), std::max(cy, box.h - cy));
  // Percentages resolve against the root of the mean squared side: a 70 by 10 box gives sqrt(2500)
  // = 50, so 50% is 25 pixels.
  if (v && !is_ident(v)) return css_len_px(v, sqrtf((box.w * box.w + box.h * box.h) / 2), box.em);
  return std::min(std::min(cx, box.w - cx), std::min(cy, box.h - cy));
}

void round_shape(ClipShape *s, CssValue *fn, const ClipBox &box, bool circle) {
  CssCursor cur = args_of(fn);
  CssValue *radii[2] = {nullptr, nullptr};
  int n = 0;
  // Stops just past "at", which is where read_position must begin. Values beyond the second are
  // read and dropped.
  for (CssValue *v; (v = cur_next(&cur));) {
    if (cv_ident(v, "at")) break;
    if (n < 2) radii[n++] = v;
  }
  float cx = box.w / 2, cy = box.h / 2;
  read_position(&cur, box, &cx, &cy);
  float rx, ry;
  if (circle) {
    rx = ry = circle_radius(radii[0], cx, cy, box);
  } else {
    rx = clip_radius(radii[0], cx, box.w, box.em);
    ry = clip_radius(radii[1], cy, box.h, box.em);
  }
  if (rx <= 0 || ry <= 0) return;
  ellipse_path(&s->b, cx, cy, rx, ry);
}

// True means that the value was a fill rule and has been stored, so callers skip it as a
// coordinate or path string.
bool fill_rule(CssValue *v, int *evenodd) {
  if (cv_ident(v, "evenodd")) return *evenodd = 1, true;
  if (cv_ident(v, "nonzero")) return *evenodd = 0, true;
  return false;
}

void polygon_shape(ClipShape *s, CssValue *fn, const ClipBox &box) {
  CssCursor cur = args_of(fn);
  float x = 0;
  int coords = 0;
  for (CssValue *v; (v = cur_next(&cur));) {
    if (v->type == CSS_COMMA || fill_rule(v, &s->evenodd)) continue;
    // Values pair up by count alone and commas are skipped. The first pair ends with coords at 2
    // and moves to its point, later ones draw lines; a last x without a y adds no point.
    if (coords++ % 2 == 0) {
      x = css_len_px(v, box.w, box.em);
      continue;
    }
    float y = css_len_px(v, box.h, box.em);
    if (coords == 2)
      path_move_to(&s->b, x, y);
    else
      path_line_to(&s->b, x, y);
  }
  path_close(&s->b);
}

void path_shape(ClipShape *s, CssValue *fn) {
  CssCursor cur = args_of(fn);
  // Path data has no units, so the matrix applies the zoom, and it must be set before parsing. At
  // zoom 2 the point 10 5 lands 20 right and 10 below the box corner.
  s->matrix[0] = s->matrix[3] = doc_zoom();
  for (CssValue *v; (v = cur_next(&cur));)
    if (!fill_rule(v, &s->evenodd) && v->type == CSS_STRING) svg_parse_path(&s->b, v->text);
}

// The basic shape into s; false for a function that is no shape.
bool basic_shape(ClipShape *s, CssValue *fn, const ClipBox &box) {
  if (cv_func(fn, "inset"))
    inset_shape(s, fn, box);
  else if (cv_func(fn, "circle") || cv_func(fn, "ellipse"))
    round_shape(s, fn, box, cv_func(fn, "circle"));
  else if (cv_func(fn, "polygon"))
    polygon_shape(s, fn, box);
  else if (cv_func(fn, "path"))
    path_shape(s, fn);
  else
    return false;
  return true;
}

// Returns 1 once a shape or reference has been handled, even if it covers nothing, and 0 for an
// unresolved reference or unknown function. Without a shape, the box chosen by the keyword is
// itself the clip.
int32_t paint_shape(PaintTarget *t, const Box *box, CssValue *shape, const float insets[4]) {
  ClipBox ref = reference_box(t, box, insets);
  ClipShape s(ref);
  if (!shape) {
    rect_path(&s.b, ref.w, ref.h);
  } else if (shape->type == CSS_URL || cv_func(shape, "url")) {
    // A resolved reference has already painted into the target and added nothing to s, so the fill
    // below has no shape of its own to draw.
    if (!paint_reference(t, shape, ref)) return 0;
  } else if (!basic_shape(&s, shape, ref)) {
    return 0;
  }
  path_close_fill(&s.b);
  fill_edges(t, s.edges.items, s.edges.count, s.evenodd, opaque_black, nullptr);
  return 1;
}

}  // namespace

int32_t clip_path_paint(PaintTarget *t, Box *box) {
  const char *text = box->style ? box->style->slots[PROP_CLIP_PATH].value.text : nullptr;
  if (!text || strcmp(text, "none") == 0) return 0;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  CssCursor cur = {list.items, 0, list.len};
  CssValue *shape = nullptr;
  float insets[4] = {0, 0, 0, 0};
  // The box keyword may stand before or after the shape. If either is repeated, the last one wins.
  for (CssValue *v; (v = cur_next(&cur));) {
    if (v->type == CSS_FUNCTION || v->type == CSS_URL)
      shape = v;
    else if (is_ident(v))
      keyword_insets(box, v, insets);
  }
  int32_t painted = paint_shape(t, box, shape, insets);
  // shape points into the list, so the list can be freed only after painting.
  cvlist_free(&list);
  return painted;
}
