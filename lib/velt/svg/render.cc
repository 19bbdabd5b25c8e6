// The element renderer: groups, viewports, use references and shapes drawn
// straight from the document tree, re-reading attributes on every paint.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "css/props.h"
#include "layout/layout.h"
#include "svg/svg.h"

// Draws an SVG subtree by recursive descent over the document nodes. svg_render_node filters a
// node, folds its transform into a copy of the matrix, lets svg_apply update its copy of SvgState,
// then hands over to a container, a viewport, a use target, text or a shape. Matrix and state
// travel down as copies, so a node's changes reach its descendants but not its siblings. Two
// things are shared by the whole walk: this budget, which svg_render sets before the first node,
// and the target's clip, which svg_viewport narrows and puts back.
int32_t svg_budget;

namespace {

bool named(const Node *n, const char *name) {
  return strcmp(n->name, name) == 0;
}

bool is_svg_element(const Node *n) {
  return n && n->type == VELT_ELEMENT && n->ns == VELT_NS_SVG;
}

bool never_drawn(const Node *n) {
  // Gradients and symbols are looked up by id instead, so skipping them here does not stop paints
  // and use elements from finding them.
  static const char *const names[] = {"defs", "title", "desc", "clipPath", "mask", "symbol",
                                      "linearGradient", "radialGradient", "style"};
  for (const char *name : names)
    if (named(n, name)) return true;
  return false;
}

bool display_none(const Node *n) {
  if (n->style.computed) return kw(n->style.computed, PROP_DISPLAY, "none");
  char buf[16];
  const char *v = svg_style_attr(n, "display", buf, sizeof buf);
  return v && strcmp(v, "none") == 0;
}

// Square root of the determinant's size, one factor for both axes: scale(2) gives sqrt(4) = 2, and
// scale(4, 1) also gives 2. A mirroring matrix has a negative determinant, hence fabsf.
float matrix_scale(const float m[6]) {
  return sqrtf(fabsf(m[0] * m[3] - m[1] * m[2]));
}

float number(const Node *n, const char *name) {
  return svg_number_or_zero(velt_element_get_attr(n, name));
}

bool has_nonnegative(const Node *n, const char *name) {
  return velt_element_get_attr(n, name) && number(n, name) >= 0;
}

// Depth is kept in the state rather than in a global, so it also counts containers entered through
// use elements. At the limit the children are dropped silently, while the element's siblings still
// draw.
void children(PaintTarget *t, Node *element, int32_t use_depth, const float m[6], SvgState st) {
  if (st.depth + 1 > SVG_MAX_DEPTH) return;
  st.depth++;
  for (Node *c = element->first_child; c; c = c->next_sibling) svg_render_node(t, c, use_depth, m, st);
}

Node *top_of(Node *n) {
  while (n->parent) n = n->parent;
  return n;
}

// x and y of a nested svg or a use element.
void position_of(const Node *n, const SvgState &st, float *x, float *y) {
  *x = svg_attr_length(n, "x", st.viewport_w, 0);
  *y = svg_attr_length(n, "y", st.viewport_h, 0);
}

void nested_svg(PaintTarget *t, Node *n, int32_t use_depth, const float m[6], const SvgState &st) {
  float x, y;
  position_of(n, st, &x, &y);
  float w = svg_attr_length(n, "width", st.viewport_w, st.viewport_w);
  float h = svg_attr_length(n, "height", st.viewport_h, st.viewport_h);
  svg_viewport(t, n, use_depth, x, y, w, h, m, st);
}

// A symbol or svg drawn by a use element, in the use element's size or the referenced one's.
void used_viewport(PaintTarget *t, Node *use, Node *ref, int32_t use_depth, float x, float y, const float m[6],
                   SvgState st) {
  // -1 marks a missing size on the use element, and a negative given size falls back the same way.
  // With no width on the use and width 20 on the referenced element, w is 20; with neither it is
  // the viewport's width.
  float w = svg_attr_length(use, "width", st.viewport_w, -1);
  float h = svg_attr_length(use, "height", st.viewport_h, -1);
  if (w < 0) w = svg_attr_length(ref, "width", st.viewport_w, st.viewport_w);
  if (h < 0) h = svg_attr_length(ref, "height", st.viewport_h, st.viewport_h);
  // This path bypasses svg_render_node, so the referenced element's own presentation has to be
  // applied here before its children inherit it.
  svg_apply(ref, &st);
  svg_viewport(t, ref, use_depth + 1, x, y, w, h, m, st);
}

void use_element(PaintTarget *t, Node *n, int32_t use_depth, const float m[6], const SvgState &st) {
  float x, y;
  position_of(n, st, &x, &y);
  const char *href = svg_href(n);
  // References other than a fragment of the same tree draw nothing. The use_depth limit ends
  // chains of references that lead back to themselves.
  if (!href || href[0] != '#' || use_depth >= SVG_MAX_USE) return;
  Node *ref = svg_find_id(top_of(n), href + 1);
  if (!is_svg_element(ref)) return;
  if (named(ref, "symbol") || named(ref, "svg")) {
    used_viewport(t, n, ref, use_depth, x, y, m, st);
    return;
  }
  float shifted[6] = {m[0], m[1], m[2], m[3], m[4], m[5]};
  const float move[6] = {1, 0, 0, 1, x, y};
  svg_matrix_mul(shifted, move);
  svg_render_node(t, ref, use_depth + 1, shifted, st);
}

// Percentages of a shape's lengths take the viewport's width, height or normalised diagonal.
float length_of(const Node *n, const char *name, float reference) {
  return svg_attr_length(n, name, reference, 0);
}

void rect_outline(PathBuilder *b, const Node *n, const SvgState &st) {
  float x = length_of(n, "x", st.viewport_w), y = length_of(n, "y", st.viewport_h);
  float w = length_of(n, "width", st.viewport_w), h = length_of(n, "height", st.viewport_h);
  bool has_rx = has_nonnegative(n, "rx"), has_ry = has_nonnegative(n, "ry");
  float rx = has_rx ? number(n, "rx") : has_ry ? number(n, "ry") : 0;
  // One given radius serves for both and is copied before the limits apply. In a 100 by 20 rect
  // with rx 30 alone, ry also starts at 30; then rx stays 30 (limit 50) and ry drops to 10.
  float ry = has_ry ? number(n, "ry") : rx;
  rx = fminf(rx, w / 2), ry = fminf(ry, h / 2);
  if (rx == 0) {
    path_move_to(b, x, y);
    path_line_to(b, x + w, y);
    path_line_to(b, x + w, y + h);
    path_line_to(b, x, y + h);
    path_close(b);
    return;
  }
  path_move_to(b, x + rx, y);
  path_line_to(b, x + w - rx, y);
  path_arc_to(b, 0, 1, rx, ry, 0, x + w, y + ry);
  path_line_to(b, x + w, y + h - ry);
  path_arc_to(b, 0, 1, rx, ry, 0, x + w - rx, y + h);
  path_line_to(b, x + rx, y + h);
  path_arc_to(b, 0, 1, rx, ry, 0, x, y + h - ry);
  path_line_to(b, x, y + ry);
  path_arc_to(b, 0, 1, rx, ry, 0, x + rx, y);
  path_close(b);
}

void ellipse_outline(PathBuilder *b, const Node *n, bool circle, const SvgState &st) {
  // A percentage r refers to this diagonal: in a 300 by 400 viewport it is sqrt(250000 / 2), about
  // 353.6, so an r of 10% is about 35.4.
  float diagonal = sqrtf((st.viewport_w * st.viewport_w + st.viewport_h * st.viewport_h) / 2);
  float cx = length_of(n, "cx", st.viewport_w), cy = length_of(n, "cy", st.viewport_h);
  float rx = circle ? length_of(n, "r", diagonal) : length_of(n, "rx", st.viewport_w);
  float ry = circle ? rx : length_of(n, "ry", st.viewport_h);
  if (circle && rx == 0) return;
  path_move_to(b, cx + rx, cy);
  if (rx == 0 || ry == 0) {
    path_line_to(b, cx - rx, cy - ry);
    path_line_to(b, cx + rx, cy + ry);
  } else {
    // Two half turns are needed, as an SVG arc whose start and end coincide draws nothing.
    path_arc_to(b, 0, 1, rx, ry, 0, cx - rx, cy);
    path_arc_to(b, 0, 1, rx, ry, 0, cx + rx, cy);
  }
  path_close(b);
}

void points_outline(PathBuilder *b, const Node *n, bool close) {
  const char *p = velt_element_get_attr(n, "points");
  for (bool first = true; p; first = false) {
    float x = svg_number(&p), y = svg_number(&p);
    // A coordinate that fails to parse ends the list but keeps the points before it, so an odd
    // last number is dropped: "0,0 10,0 10" gives two points.
    if (isnan(x) || isnan(y)) break;
    if (first)
      path_move_to(b, x, y);
    else
      path_line_to(b, x, y);
  }
  if (close) path_close(b);
}

// The outline of a shape element; false for other names.
bool shape_outline(PathBuilder *b, const Node *n, const SvgState &st) {
  if (named(n, "rect"))
    rect_outline(b, n, st);
  else if (named(n, "circle") || named(n, "ellipse"))
    ellipse_outline(b, n, named(n, "circle"), st);
  else if (named(n, "line")) {
    path_move_to(b, number(n, "x1"), number(n, "y1"));
    path_line_to(b, number(n, "x2"), number(n, "y2"));
  } else if (named(n, "polyline") || named(n, "polygon"))
    points_outline(b, n, named(n, "polygon"));
  else if (named(n, "path"))
    svg_parse_path(b, velt_element_get_attr(n, "d"));
  else
    return false;
  return true;
}

void times_opacity(const uint8_t in[4], float opacity, uint8_t out[4]) {
  memcpy(out, in, 3);
  out[3] = static_cast<uint8_t>(static_cast<int>(in[3] * opacity));
}

// Fills or strokes with the colour or, with a server, its gradient over the geometry's bounds.
void paint_with(PaintTarget *t, const PathBuilder &b, const EdgeList &list, Node *server, const uint8_t rgba[4],
                const float m[6], const SvgState &st, float stroke_width) {
  const float bounds[4] = {b.min_x, b.min_y, b.max_x, b.max_y};
  SvgGradient *g = server ? svg_gradient(server, m, bounds, &st) : nullptr;
  if (server && !g) return;
  if (stroke_width > 0)
    svg_stroke_path(t, list.items, list.count, &st, rgba, g, stroke_width);
  else
    fill_edges(t, list.items, list.count, static_cast<int>(st.evenodd), rgba, g);
  free(g);
}

void draw_shape(PaintTarget *t, const Node *n, const float m[6], const SvgState &st) {
  EdgeList edges = {}, segments = {};
  PathBuilder b = path_builder(&edges, &segments, m);
  if (shape_outline(&b, n, st)) {
    uint8_t rgba[4];
    if (st.fill_on && !named(n, "line")) {
      path_close_fill(&b);
      times_opacity(st.fill, st.opacity, rgba);
      paint_with(t, b, edges, st.fill_server, rgba, m, st, 0);
    }
    if (st.stroke_on && st.stroke_width > 0) {
      times_opacity(st.stroke, st.opacity, rgba);
      // The width is in the element's units, while the builder was given m for the points, so the
      // width is scaled to match them.
      paint_with(t, b, segments, st.stroke_server, rgba, m, st, st.stroke_width * matrix_scale(m));
    }
  }
  free(edges.items);
  free(segments.items);
}

// Graphics elements: text and shapes, unless hidden.
void graphics(PaintTarget *t, Node *n, const float m[6], const SvgState &st) {
  // Tested for graphics and not for groups, because a visible child of a hidden group must still
  // be drawn.
  if (n->style.computed && !kw(n->style.computed, PROP_VISIBILITY, "visible")) return;
  if (named(n, "text"))
    svg_text_draw(t, n, m, &st);
  else
    draw_shape(t, n, m, st);
}

}  // namespace

void svg_render_node(PaintTarget *t, Node *n, int32_t use_depth, const float matrix[6], SvgState st) {
  if (!is_svg_element(n)) return;
  // Counted before the display checks, so undrawn elements use up budget too. From a budget of 2,
  // the first two elements pass at 1 and 0, and the third stops at -1, as do those after it.
  if (--svg_budget < 0) return;
  if (never_drawn(n) || display_none(n)) return;
  float m[6];
  memcpy(m, matrix, sizeof m);
  if (const char *tr = velt_element_get_attr(n, "transform")) {
    float ox = 0, oy = 0;
    bool origin = svg_transform_origin(velt_element_get_attr(n, "transform-origin"), st.viewport_w,
                                       st.viewport_h, &ox, &oy);
    // Keeps the origin fixed: with origin 10,10 and rotate(90), the point 10,10 is moved to 0,0,
    // stays there in the rotation and returns to 10,10. The matrix multiplied in last acts first
    // on a point, so "to" has to come before the transform and "back" after it.
    const float to[6] = {1, 0, 0, 1, ox, oy}, back[6] = {1, 0, 0, 1, -ox, -oy};
    if (origin) svg_matrix_mul(m, to);
    svg_parse_transform(tr, m);
    if (origin) svg_matrix_mul(m, back);
  }
  svg_apply(n, &st);
  if (named(n, "g") || named(n, "a") || named(n, "switch"))
    children(t, n, use_depth, m, st);
  else if (named(n, "svg"))
    nested_svg(t, n, use_depth, m, st);
  else if (named(n, "use"))
    use_element(t, n, use_depth, m, st);
  else
    graphics(t, n, m, st);
}

void svg_viewport(PaintTarget *t, Node *element, int32_t use_depth, float x, float y, float w, float h,
                  const float matrix[6], SvgState st) {
  if (!(w > 0) || !(h > 0)) return;
  int32_t saved[4] = {t->clip_x0, t->clip_y0, t->clip_x1, t->clip_y1};
  const float *m = matrix;
  // The clip is an axis-aligned pixel box, so it is narrowed only when the matrix has no rotation
  // or skew; otherwise the outer clip stays in force.
  if (m[1] == 0 && m[2] == 0) {
    float x0 = m[0] * x + m[4], x1 = m[0] * (x + w) + m[4];
    float y0 = m[3] * y + m[5], y1 = m[3] * (y + h) + m[5];
    // fminf and fmaxf put the edges in order when a negative scale mirrors them, and rounding goes
    // outwards: edges 10.4 and 20.2 give 10 and 21. max and min keep the result inside the
    // enclosing clip.
    t->clip_x0 = std::max(t->clip_x0, static_cast<int32_t>(floorf(fminf(x0, x1))));
    t->clip_y0 = std::max(t->clip_y0, static_cast<int32_t>(floorf(fminf(y0, y1))));
    t->clip_x1 = std::min(t->clip_x1, static_cast<int32_t>(ceilf(fmaxf(x0, x1))));
    t->clip_y1 = std::min(t->clip_y1, static_cast<int32_t>(ceilf(fmaxf(y0, y1))));
  }
  float inner[6];
  memcpy(inner, matrix, sizeof inner);
  svg_viewbox(inner, element, &st.viewport_w, &st.viewport_h, x, y, w, h);
  children(t, element, use_depth, inner, st);
  t->clip_x0 = saved[0], t->clip_y0 = saved[1], t->clip_x1 = saved[2], t->clip_y1 = saved[3];
}
