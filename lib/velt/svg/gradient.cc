// SVG gradient paint servers: attributes and stops through href chains, the
// colour table, and the geometry and inverse matrix for the filler.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "svg/svg.h"

namespace {

// Resolves a gradient element into a heap-allocated SvgGradient that the filler samples pixel by
// pixel. svg_gradient builds the colour table first, composes caller matrix, bounding box and
// gradientTransform in that order, inverts the product so that a pixel can be taken back to
// gradient space, and last reads spread and geometry. Attributes and stops are inherited
// separately through href: an attribute comes from the nearest element that has it, the stops from
// the nearest element with a stop child. Both walks visit at most max_chain elements, which also
// ends reference cycles.
constexpr int max_chain = 8;
constexpr int max_stops = 64;

struct Stop {
  float offset;
  float c[4];  // premultiplied channels, alpha on 0..255
};

float clamp01(float v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

bool is_stop(const Node *n) {
  return n->type == VELT_ELEMENT && strcmp(n->name, "stop") == 0;
}

bool has_stop(const Node *e) {
  for (const Node *c = e->first_child; c; c = c->next_sibling)
    if (is_stop(c)) return true;
  return false;
}

Stop read_stop(const Node *s, const SvgState *state, float previous) {
  Stop out;
  const char *off = velt_element_get_attr(s, "offset");
  float o = svg_number_or_zero(off);
  if (off && strchr(off, '%')) o /= 100;
  o = clamp01(o);
  out.offset = o < previous ? previous : o;
  uint8_t rgba[4] = {0, 0, 0, 255};
  char buf[128];
  uint8_t parsed[4];
  const uint8_t black[4] = {0, 0, 0, 255};
  if (svg_paint_color(svg_style_attr(s, "stop-color", buf, sizeof buf), state ? state->current_color : black,
                      parsed))
    memcpy(rgba, parsed, 4);
  const char *op = svg_style_attr(s, "stop-opacity", buf, sizeof buf);
  float opacity = op ? clamp01(svg_number_or_zero(op)) : 1;
  float a = opacity * rgba[3];
  for (int k = 0; k < 3; k++) out.c[k] = rgba[k] * a / 255;
  out.c[3] = a;
  return out;
}

int collect_stops(const Node *e, const SvgState *state, Stop *stops) {
  int n = 0;
  for (const Node *c = e->first_child; c && n < max_stops; c = c->next_sibling)
    if (is_stop(c)) {
      stops[n] = read_stop(c, state, n ? stops[n - 1].offset : 0);
      n++;
    }
  return n;
}

void table_entry(const Stop *stops, int n, float t, uint8_t out[4]) {
  // k becomes the number of stops at or before t, so of several stops at one offset the last wins,
  // which gives hard edges. Outside the stops the first or last colour is held; n must be at least
  // 1.
  int k = 0;
  while (k < n && stops[k].offset <= t) k++;
  float c[4];
  if (k == 0 || k == n) {
    memcpy(c, stops[k == 0 ? 0 : n - 1].c, sizeof c);
  } else {
    const Stop &a = stops[k - 1], &b = stops[k];
    float f = b.offset == a.offset ? 1 : (t - a.offset) / (b.offset - a.offset);
    for (int i = 0; i < 4; i++) c[i] = a.c[i] + (b.c[i] - a.c[i]) * f;
  }
  out[3] = static_cast<uint8_t>(c[3] + 0.5f);
  // Mixing premultiplied and dividing here keeps a transparent stop's colour out of the blend:
  // halfway from opaque red to transparent black c is 127.5, 0, 0, 127.5, stored as 255, 0, 0 with
  // alpha 128.
  for (int i = 0; i < 3; i++)
    out[i] = c[3] <= 0 ? 0 : static_cast<uint8_t>(fminf(255, c[i] * 255 / c[3] + 0.5f));
}

// Whether any element of the chain has the attribute.
bool chain_has(Node *e, const char *name) {
  return svg_gradient_attr(e, name) != nullptr;
}

bool invert(const float m[6], SvgGradient *g) {
  // A scale of 2 with an x shift of 10 has det 4 and gives ia 0.5 and ie -5. A singular matrix,
  // such as a zero scale, fails before g is written.
  double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
  if (!isfinite(det) || fabs(det) < 1e-12) return false;
  g->ia = static_cast<float>(m[3] / det);
  g->ib = static_cast<float>(-m[1] / det);
  g->ic = static_cast<float>(-m[2] / det);
  g->id = static_cast<float>(m[0] / det);
  g->ie = static_cast<float>((static_cast<double>(m[2]) * m[5] - static_cast<double>(m[3]) * m[4]) / det);
  g->if_ = static_cast<float>((static_cast<double>(m[1]) * m[4] - static_cast<double>(m[0]) * m[5]) / det);
  return true;
}

uint8_t spread_of(Node *e) {
  const char *s = svg_gradient_attr(e, "spreadMethod");
  if (s && strcmp(s, "reflect") == 0) return 'r';
  if (s && strcmp(s, "repeat") == 0) return 't';
  return 'p';
}

// Radial geometry; false when the radius is not positive.
bool radial_geometry(Node *e, SvgGradient *g, float w, float h, float diag) {
  g->radial = 1;
  g->cx = svg_gradient_length(e, "cx", 0.5f, w);
  g->cy = svg_gradient_length(e, "cy", 0.5f, h);
  g->r = svg_gradient_length(e, "r", 0.5f, diag);
  g->fr = svg_gradient_length(e, "fr", 0, diag);
  g->fx = chain_has(e, "fx") ? svg_gradient_length(e, "fx", 0, w) : g->cx;
  g->fy = chain_has(e, "fy") ? svg_gradient_length(e, "fy", 0, h) : g->cy;
  if (!(g->r > 0)) return false;
  // A focus outside the circle is pulled back to 0.999 of the radius: with r 100, one 150 away
  // lands at 99.9.
  float dx = g->fx - g->cx, dy = g->fy - g->cy, d = sqrtf(dx * dx + dy * dy), limit = 0.999f * g->r;
  if (d > limit) {
    g->fx = g->cx + dx * limit / d;
    g->fy = g->cy + dy * limit / d;
  }
  return true;
}

}  // namespace

const char *svg_gradient_attr(Node *element, const char *name) {
  Node *e = element;
  for (int i = 0; e && i < max_chain; i++, e = svg_href_gradient(e))
    if (const char *v = velt_element_get_attr(e, name)) return v;
  return nullptr;
}

// With a reference of 200 and a fraction of 0.5, an absent attribute gives 100, 25% gives 50 and a
// plain 25 stays 25.
float svg_gradient_length(Node *element, const char *name, float fraction, float reference) {
  const char *v = svg_gradient_attr(element, name);
  if (!v) return fraction * reference;
  float n = svg_number_or_zero(v);
  return strchr(v, '%') ? n * reference / 100 : n;
}

int svg_gradient_stops(SvgGradient *g, Node *element, const SvgState *state) {
  Node *e = element;
  for (int i = 1; e && !has_stop(e) && i < max_chain; i++) e = svg_href_gradient(e);
  if (!e || !has_stop(e)) return 0;
  Stop stops[max_stops];
  int n = collect_stops(e, state, stops);
  for (int j = 0; j < 256; j++) table_entry(stops, n, static_cast<float>(j) / 255.0f, g->table[j]);
  return 1;
}

// The caller owns the result. Null comes back for inverted bounds, no stops, an empty box in box
// units, a matrix without an inverse or a radius not above zero. state may be null unless
// gradientUnits is userSpaceOnUse.
SvgGradient *svg_gradient(Node *element, const float matrix[6], const float bounds[4],
                          const SvgState *state) {
  if (bounds[0] > bounds[2]) return nullptr;
  const char *units = svg_gradient_attr(element, "gradientUnits");
  bool user_space = units && strcmp(units, "userSpaceOnUse") == 0;
  float w = user_space ? state->viewport_w : 1, h = user_space ? state->viewport_h : 1;
  float diag = user_space ? sqrtf((w * w + h * h) / 2) : 1;
  float m[6];
  memcpy(m, matrix, sizeof m);
  SvgGradient *g = static_cast<SvgGradient *>(xmalloc(sizeof(SvgGradient)));
  memset(g, 0, sizeof *g);
  bool ok = svg_gradient_stops(g, element, state);
  float bw = bounds[2] - bounds[0], bh = bounds[3] - bounds[1];
  if (ok && !user_space) {
    ok = bw > 0 && bh > 0;
    // Maps the unit square onto the bounds. It is multiplied in before gradientTransform, so that
    // transform works in box units.
    const float box[6] = {bw, 0, 0, bh, bounds[0], bounds[1]};
    svg_matrix_mul(m, box);
  }
  if (ok) svg_parse_transform(svg_gradient_attr(element, "gradientTransform"), m);
  ok = ok && invert(m, g);
  if (ok) {
    g->spread = spread_of(element);
    if (strcmp(element->name, "radialGradient") == 0) {
      ok = radial_geometry(element, g, w, h, diag);
    } else {
      g->x1 = svg_gradient_length(element, "x1", 0, w);
      g->y1 = svg_gradient_length(element, "y1", 0, h);
      g->x2 = svg_gradient_length(element, "x2", 1, w);
      g->y2 = svg_gradient_length(element, "y2", 0, h);
    }
  }
  if (ok) return g;
  free(g);
  return nullptr;
}
