// Vector paths: a builder that flattens lines, curves and arcs into edges in
// target pixels, and an anti-aliased scanline filler with plain colours and
// gradients.
#include <math.h>
#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "document/buf.h"
#include "paint/paint.h"
#include "svg/svg.h"

namespace {

// Turns path calls into directed straight edges and fills them with anti-aliased coverage. The
// path functions keep their current and start points in path coordinates, map both ends of each
// line through the builder's matrix and pass them to edge_add, which stores edges from top to
// bottom with a direction. fill_edges sorts a copy of the edges and runs four sub-scanlines for
// each pixel row: activate updates the ordered crossings, sub_scanline turns the inside gaps into
// coverage, and composite_row blends the row and clears the coverage for the next one.
constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;
constexpr float coord_max = 1e7f;

// Keeps NaN, infinities and huge values out of the edge lists, where they would upset the sorting
// and the crossing arithmetic.
bool usable(float v) {
  return isfinite(v) && fabsf(v) <= coord_max;
}

void list_push(EdgeList *list, const Edge &e) {
  if (list->count == list->cap) {
    list->cap = list->cap ? list->cap * 2 : 64;
    list->items = static_cast<Edge *>(xrealloc(list->items, sizeof(Edge) * static_cast<uint64_t>(list->cap)));
  }
  list->items[list->count++] = e;
}

void map_point(const PathBuilder *b, float x, float y, float *ox, float *oy) {
  const float *m = b->matrix;
  if (!m) {
    *ox = x, *oy = y;
    return;
  }
  *ox = m[0] * x + m[2] * y + m[4];
  *oy = m[1] * x + m[3] * y + m[5];
}

float matrix_scale(const PathBuilder *b) {
  const float *m = b->matrix;
  if (!m) return 1;
  return sqrtf(std::max(m[0] * m[0] + m[1] * m[1], m[2] * m[2] + m[3] * m[3]));
}

void widen(PathBuilder *b, float x, float y) {
  b->min_x = std::min(b->min_x, x);
  b->min_y = std::min(b->min_y, y);
  b->max_x = std::max(b->max_x, x);
  b->max_y = std::max(b->max_y, y);
}

// d is the curve's largest second difference and s the scale to pixels; the count keeps chords
// within about 0.2 pixels of the curve until the cap of 1024. With d 100 and s 2 the root of 750
// gives 28 pieces. The negated test sends NaN to 16.
int32_t cubic_count(float d, float s) {
  float n = sqrtf(0.75f * d * s / 0.2f);
  if (!(n > 16)) return 16;
  return n >= 1024 ? 1024 : static_cast<int32_t>(ceilf(n));
}

int32_t arc_count(float dtheta, float s, float radius) {
  float a = fabsf(dtheta);
  if (!(a <= two_pi * 2)) return 0;  // no centre: start and end coincide
  int32_t m = static_cast<int32_t>(a / pi * 16) + 2;
  float big = s * radius;
  if (!(big > 0.2f)) return m;
  // Each chord may leave the arc by 0.2 pixels: a quarter turn at a radius of 100 pixels needs 13.
  // Tiny radii have returned already, as acosf has no value for an argument below -1.
  float q = a / (2 * acosf(1 - 0.2f / big));
  if (!(q > static_cast<float>(m))) return m;
  return q >= 1024 ? 1024 : static_cast<int32_t>(ceilf(q));
}

// An edge crossing the current sub-scanline, and where; the edge is a copy,
// so that the walk over the active list reads no scattered memory.
struct Crossing {
  Edge e;
  float x;
};

// The filler's working state for one call.
struct Scan {
  PaintTarget *t;
  // Summed coverage per column, 1 when all four sub-scanlines cover it. The two extra cells leave
  // room for hi, which can reach width + 1.
  std::vector<float> cov;
  int32_t lo, hi;                // columns touched in this row
  std::vector<Edge> sorted;      // a copy of the edges in order of their tops
  std::vector<Crossing> active;  // kept in x order from one sub-scanline to the next
  std::vector<Crossing> spare;   // the radix sort's other buffer
  size_t next;                   // first edge of sorted not yet active
};

// Each sub-scanline adds at most a quarter per column, and partly covered end columns get their
// share: a span from 2.5 to 4.25 adds 0.125, 0.25 and 0.0625 to columns 2, 3 and 4.
void add_span(Scan &s, float a, float b) {
  a = std::max(a, static_cast<float>(s.t->clip_x0));
  b = std::min(b, static_cast<float>(s.t->clip_x1));
  if (!(a < b)) return;
  int32_t d = static_cast<int32_t>(floorf(a)), l = static_cast<int32_t>(floorf(b));
  s.lo = std::min(s.lo, d);
  s.hi = std::max(s.hi, l + 1);
  if (l == d) {
    s.cov[d] += (b - a) * 0.25f;
    return;
  }
  s.cov[d] += (static_cast<float>(d) + 1 - a) * 0.25f;
  for (int32_t i = d + 1; i < l; i++) s.cov[i] += 0.25f;
  if (l < s.t->width) s.cov[l] += (b - static_cast<float>(l)) * 0.25f;
}

// Callers pass only y0 <= y < y1, so the divisor is above zero.
float cross_x(const Edge *e, float y) {
  return e->x0 + (e->x1 - e->x0) * (y - e->y0) / (e->y1 - e->y0);
}

bool by_x(const Crossing &a, const Crossing &b) {
  return a.x < b.x;
}

// An order-preserving key of a finite float.
uint32_t float_key(float x) {
  uint32_t u;
  memcpy(&u, &x, sizeof u);
  // Negative floats grow in magnitude with their bits, so those are all flipped; the others get
  // the top bit set to sort above them.
  return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

// Sorts the crossings by x in three passes of 11 bits: linear in their number.
void radix_by_x(Scan &s) {
  std::vector<Crossing> &a = s.active, &b = s.spare;
  b.resize(a.size());
  for (int shift = 0; shift < 33; shift += 11) {
    size_t count[2049] = {};
    // Counting one slot higher makes count[d], after the running sums, the first position for
    // digit d. Equal digits keep their order, which each later pass needs to preserve the work of
    // the one before.
    for (const Crossing &c : a) count[((float_key(c.x) >> shift) & 2047) + 1]++;
    for (int i = 1; i < 2049; i++) count[i] += count[i - 1];
    for (const Crossing &c : a) b[count[(float_key(c.x) >> shift) & 2047]++] = c;
    a.swap(b);
  }
}

// The active list for sub-scanline y in x order: edges with y0 <= y < y1.
// The edges kept from the last sub-scanline are nearly in order, so an
// insertion sort does little work; the ones joining are sorted and merged in.
void activate(Scan &s, float y) {
  s.active.erase(
      std::remove_if(s.active.begin(), s.active.end(), [y](const Crossing &c) { return c.e.y1 <= y; }),
      s.active.end());
  // Edges that cross each other make the insertion sort quadratic: past a
  // budget of moves the rest is sorted in n log n (equal crossings may come
  // in either order; they bound no span).
  size_t moves = 0, budget = 8 * s.active.size() + 64;
  for (size_t i = 0; i < s.active.size(); i++) {
    if (moves > budget) {
      // Entries before i already have their x for this y; the rest still hold the previous
      // sub-scanline's and must be updated before the whole list is sorted.
      for (size_t k = i; k < s.active.size(); k++) s.active[k].x = cross_x(&s.active[k].e, y);
      radix_by_x(s);
      break;
    }
    Crossing c = {s.active[i].e, cross_x(&s.active[i].e, y)};
    size_t j = i;
    for (; j > 0 && s.active[j - 1].x > c.x; j--) s.active[j] = s.active[j - 1];
    s.active[j] = c;
    moves += i - j;
  }
  size_t kept = s.active.size();
  // An edge that starts and ends between two sub-scanlines is passed over here without ever
  // joining.
  for (; s.next < s.sorted.size() && s.sorted[s.next].y0 <= y; s.next++)
    if (s.sorted[s.next].y1 > y) s.active.push_back({s.sorted[s.next], cross_x(&s.sorted[s.next], y)});
  if (s.active.size() == kept) return;
  std::sort(s.active.begin() + ptrdiff_t(kept), s.active.end(), by_x);
  std::inplace_merge(s.active.begin(), s.active.begin() + ptrdiff_t(kept), s.active.end(), by_x);
}

void sub_scanline(Scan &s, float y, int evenodd) {
  activate(s, y);
  const std::vector<Crossing> &cross = s.active;
  int32_t winding = cross.empty() ? 0 : cross[0].e.dir;
  // The gap between crossings i - 1 and i is judged before the direction of i is added. For nested
  // squares of equal direction the winding runs 1, 2, 1, so nonzero fills all three gaps and
  // even-odd leaves the middle one empty.
  for (size_t i = 1; i < cross.size(); i++) {
    bool inside = evenodd ? (i & 1) != 0 : winding != 0;
    if (inside) add_span(s, cross[i - 1].x, cross[i].x);
    winding += cross[i].e.dir;
  }
}

// 1.25 becomes 0.25 when repeated and 0.75 when reflected. Padding returns t as it is, since
// gradient_entry clamps it.
float spread_t(const SvgGradient *g, float t) {
  if (g->spread == 't') return t - floorf(t);
  if (g->spread == 'r') {
    t = fmodf(fabsf(t), 2);
    return t > 1 ? 2 - t : t;
  }
  return t;
}

// Finds the t whose circle, between the focal and the outer one, passes through the point: the
// roots of pa t^2 - 2 pb t + pc = 0. When pa is nearly 0 the equation is linear, and where no
// circle reaches the point t is 0.
float radial_t(const SvgGradient *g, float gx, float gy) {
  float dcx = g->cx - g->fx, dcy = g->cy - g->fy, dr = g->r - g->fr;
  float pa = dcx * dcx + dcy * dcy - dr * dr;
  float pb = dcx * (gx - g->fx) + dcy * (gy - g->fy) + g->fr * dr;
  float pc = (gx - g->fx) * (gx - g->fx) + (gy - g->fy) * (gy - g->fy) - g->fr * g->fr;
  if (fabsf(pa) < 1e-6f) return pb == 0 ? 0 : pc / (2 * pb);
  float disc = pb * pb - pc * pa;
  if (disc < 0) return 0;
  float t = (pb + sqrtf(disc)) / pa;
  // A root that means a negative radius is exchanged for the other one. With focus and centre at
  // 0, r 10, fr 0 and a point 5 away, the first root is -0.5 and the second 0.5.
  if (pa < 0 && g->fr + dr * t < 0) t = (pb - sqrtf(disc)) / pa;
  return t;
}

const uint8_t *gradient_entry(const SvgGradient *g, float px, float py) {
  float gx = g->ia * px + g->ic * py + g->ie, gy = g->ib * px + g->id * py + g->if_;
  float t;
  if (g->radial) {
    t = radial_t(g, gx, gy);
  } else {
    float vx = g->x2 - g->x1, vy = g->y2 - g->y1, len2 = vx * vx + vy * vy;
    t = len2 == 0 ? 1 : ((gx - g->x1) * vx + (gy - g->y1) * vy) / len2;
  }
  t = spread_t(g, t);
  if (!(t > 0)) return g->table[0];
  if (t > 1) return g->table[255];
  return g->table[static_cast<int32_t>(255 * t + 0.5f)];
}

// Coverage, colour alpha, gradient alpha, opacity and mask multiply into f. src holds straight
// colour and the target premultiplied, so scaling src by f is all the blend needs. Outside the
// mask's rectangle nothing is drawn.
void composite(PaintTarget *t, int32_t x, int32_t y, int32_t v, const uint8_t rgba[4], const SvgGradient *g) {
  const uint8_t *src = rgba;
  int32_t a = div255(v * rgba[3]);
  if (g) {
    src = gradient_entry(g, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    a = div255(a * src[3]);
  }
  int32_t f = static_cast<int32_t>(static_cast<float>(a) * t->opacity + 0.5f);
  if (t->mask) {
    if (x < t->mask_x0 || x >= t->mask_x1 || y < t->mask_y0 || y >= t->mask_y1) return;
    f = div255(
        f * t->mask[static_cast<ptrdiff_t>(y - t->mask_y0) * (t->mask_x1 - t->mask_x0) + (x - t->mask_x0)]);
  }
  int32_t gi = 255 - f, ri = t->bgra ? 2 : 0, bi = t->bgra ? 0 : 2;
  uint8_t *p = t->pixels + static_cast<ptrdiff_t>(y) * t->stride + static_cast<ptrdiff_t>(x) * 4;
  p[ri] = static_cast<uint8_t>(div255(f * src[0] + gi * p[ri]));
  p[1] = static_cast<uint8_t>(div255(f * src[1] + gi * p[1]));
  p[bi] = static_cast<uint8_t>(div255(f * src[2] + gi * p[bi]));
  p[3] = static_cast<uint8_t>(f + div255(gi * p[3]));
}

void composite_row(Scan &s, int32_t k, const uint8_t rgba[4], const SvgGradient *g) {
  int32_t x0 = std::max(s.lo, s.t->clip_x0), x1 = std::min(s.hi, s.t->clip_x1);
  for (int32_t x = x0; x < x1; x++) {
    float c = s.cov[x];
    if (c > 0) {
      float v = c * 255 + 0.5f;
      composite(s.t, x, k, v >= 255 ? 255 : static_cast<int32_t>(v), rgba, g);
    }
  }
  // cov is shared by all rows, so what this row touched must be zeroed, including columns the clip
  // kept from being drawn.
  std::fill(s.cov.begin() + std::max(s.lo, 0), s.cov.begin() + std::min<int32_t>(s.hi, s.t->width + 2), 0.0f);
}

int32_t saturate(float v) {
  // Limits come before the cast, because converting a float outside the integer range is
  // undefined; NaN takes the lower limit.
  if (!(v > -1e9f)) return -1000000000;
  return v < 1e9f ? static_cast<int32_t>(v) : 1000000000;
}

}  // namespace

// Horizontal edges cross no sub-scanline and are dropped. A line from (0, 5) up to (3, 1) is
// stored starting at (3, 1) with direction -1.
void edge_add(EdgeList *list, float x0, float y0, float x1, float y1) {
  if (y0 == y1 || !usable(x0) || !usable(y0) || !usable(x1) || !usable(y1)) return;
  if (y0 < y1)
    list_push(list, Edge{x0, y0, x1, y1, 1});
  else
    list_push(list, Edge{x1, y1, x0, y0, -1});
}

// area is twice the signed area and only its sign matters. Polygons of positive area are added in
// reverse, so all wind the same way and overlapping ones do not cancel under the nonzero rule.
void edge_add_polygon(EdgeList *list, const float *p, int32_t n) {
  float area = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t j = (i + 1) % n;
    area += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
  }
  for (int32_t i = 0; i < n; i++) {
    int32_t j = (i + 1) % n;
    if (area <= 0)
      edge_add(list, p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
    else
      edge_add(list, p[2 * j], p[2 * j + 1], p[2 * i], p[2 * i + 1]);
  }
}

void edge_add_disc(EdgeList *list, float cx, float cy, float r) {
  float p[32];
  for (int i = 0; i < 16; i++) {
    p[2 * i] = cx + r * cosf(static_cast<float>(i) * pi / 8);
    p[2 * i + 1] = cy + r * sinf(static_cast<float>(i) * pi / 8);
  }
  edge_add_polygon(list, p, 16);
}

// The builder only borrows the lists and the matrix, so they must outlive it. segments and matrix
// may be null, edges may not. The bounds are kept in path coordinates and start with min above
// max, meaning no point yet.
PathBuilder path_builder(EdgeList *edges, EdgeList *segments, const float *matrix) {
  PathBuilder b = {};
  b.edges = edges;
  b.segments = segments;
  b.matrix = matrix;
  b.min_x = b.min_y = 1e30f;
  b.max_x = b.max_y = -1e30f;
  return b;
}

void path_line_to(PathBuilder *b, float x, float y) {
  float ax, ay, bx, by;
  map_point(b, b->cur_x, b->cur_y, &ax, &ay);
  map_point(b, x, y, &bx, &by);
  edge_add(b->edges, ax, ay, bx, by);
  bool visible = (ax != bx || ay != by) && usable(ax) && usable(ay) && usable(bx) && usable(by);
  // Segments also keep horizontal lines, which edge_add drops, and stay in drawing order with
  // direction 0.
  if (b->segments && visible) list_push(b->segments, Edge{ax, ay, bx, by, 0});
  widen(b, x, y);
  b->cur_x = x;
  b->cur_y = y;
  b->open = 1;
}

void path_close(PathBuilder *b) {
  if (b->open && (b->cur_x != b->start_x || b->cur_y != b->start_y)) path_line_to(b, b->start_x, b->start_y);
  b->open = 0;
}

// Closes the contour for the filler alone: unlike path_close it adds no segment and leaves the
// current point. An open contour would leave the winding unbalanced. path_move_to calls this
// before it overwrites the start point; the last subpath needs its own call or a path_close before
// filling.
void path_close_fill(PathBuilder *b) {
  if (b->open && (b->cur_x != b->start_x || b->cur_y != b->start_y)) {
    float ax, ay, bx, by;
    map_point(b, b->cur_x, b->cur_y, &ax, &ay);
    map_point(b, b->start_x, b->start_y, &bx, &by);
    edge_add(b->edges, ax, ay, bx, by);
  }
  b->open = 0;
}

void path_move_to(PathBuilder *b, float x, float y) {
  path_close_fill(b);
  b->start_x = b->cur_x = x;
  b->start_y = b->cur_y = y;
  widen(b, x, y);
}

// Raises the curve to an exact cubic, with controls two thirds of the way to q from each end: 0,
// 3, 6 becomes 0, 2, 4, 6.
void path_quad_to(PathBuilder *b, float qx, float qy, float x, float y) {
  float x0 = b->cur_x, y0 = b->cur_y;
  path_cubic_to(b, x0 + 2.0f / 3 * (qx - x0), y0 + 2.0f / 3 * (qy - y0), x + 2.0f / 3 * (qx - x),
                y + 2.0f / 3 * (qy - y), x, y);
}

void path_cubic_to(PathBuilder *b, float x1, float y1, float x2, float y2, float x, float y) {
  // Saved because path_line_to moves the current point with each piece.
  float x0 = b->cur_x, y0 = b->cur_y;
  float d = std::max(hypotf(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2), hypotf(x1 - 2 * x2 + x, y1 - 2 * y2 + y));
  int32_t count = cubic_count(d, matrix_scale(b));
  for (int32_t i = 1; i <= count; i++) {
    float t = static_cast<float>(i) / static_cast<float>(count), u = 1 - t;
    float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    path_line_to(b, w0 * x0 + w1 * x1 + w2 * x2 + w3 * x, w0 * y0 + w1 * y1 + w2 * y2 + w3 * y);
  }
}

// SVG 1.1, Appendix F.6.5: conversion from endpoint to centre parameterisation.
void path_arc_to(PathBuilder *b, int large, int sweep, float rx, float ry, float rotation, float x2,
                 float y2) {
  float phi = rotation * pi / 180, cp = cosf(phi), sp = sinf(phi);
  rx = fabsf(rx), ry = fabsf(ry);
  if (rx == 0 || ry == 0) return path_line_to(b, x2, y2);
  float x1 = b->cur_x, y1 = b->cur_y;
  float dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  float xp = cp * dx + sp * dy, yp = cp * dy - sp * dx;
  float lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
  // Radii too small to span the end points grow until they just do: radius 1 over a distance of 4
  // gives lambda 4 and radius 2.
  if (lambda > 1) rx *= sqrtf(lambda), ry *= sqrtf(lambda);
  float rx2 = rx * rx, ry2 = ry * ry;
  // Equal end points make the divisor 0; the centre and dt then turn into NaN and arc_count
  // returns 0, so nothing is drawn. After the radii have grown, rounding can leave q just below 0,
  // hence the test before the root.
  float q = (rx2 * ry2 - rx2 * yp * yp - ry2 * xp * xp) / (rx2 * yp * yp + ry2 * xp * xp);
  float k = q < 0 ? 0 : sqrtf(q);
  if ((large != 0) == (sweep != 0)) k = -k;
  float cxp = k * rx * yp / ry, cyp = -k * ry * xp / rx;
  float cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  float t1 = atan2f((yp - cyp) / ry, (xp - cxp) / rx);
  float dt = atan2f((-yp - cyp) / ry, (-xp - cxp) / rx) - t1;
  // Turns the angle towards the requested side: with sweep set, -90 degrees becomes 270.
  if (sweep && dt < 0) dt += two_pi;
  if (!sweep && dt > 0) dt -= two_pi;
  int32_t count = arc_count(dt, matrix_scale(b), std::max(rx, ry));
  for (int32_t i = 1; i <= count; i++) {
    float th = t1 + static_cast<float>(i) * dt / static_cast<float>(count);
    float px = rx * cosf(th), py = ry * sinf(th);
    path_line_to(b, cp * px - sp * py + cx, sp * px + cp * py + cy);
  }
}

void fill_edges(PaintTarget *t, const Edge *edges, int32_t count, int evenodd, const uint8_t rgba[4],
                const SvgGradient *gradient) {
  // With a gradient, rgba[3] still counts as an overall alpha, so 0 draws nothing there too.
  if (count <= 0 || rgba[3] == 0) return;
  Scan s;
  s.t = t;
  s.cov.assign(static_cast<size_t>(std::max(t->width, 0)) + 2, 0.0f);
  float ymin = 1e30f, ymax = -1e30f;
  for (int32_t i = 0; i < count; i++) {
    ymin = std::min(ymin, edges[i].y0);
    ymax = std::max(ymax, edges[i].y1);
  }
  // Crossings come from an active list over the edges sorted by their tops:
  // the same crossings as a pass over every edge, at a cost that follows the
  // edges a row meets.
  s.sorted.assign(edges, edges + count);
  std::sort(s.sorted.begin(), s.sorted.end(), [](const Edge &a, const Edge &b) { return a.y0 < b.y0; });
  s.next = 0;
  int32_t k0 = saturate(floorf(std::max(static_cast<float>(t->clip_y0), ymin)));
  int32_t k1 = saturate(ceilf(std::min(static_cast<float>(t->clip_y1), ymax)));
  for (int32_t k = k0; k < k1; k++) {
    s.lo = INT32_MAX, s.hi = INT32_MIN;
    // The centres of four quarter rows, in rising order as activate requires.
    for (float sub : {0.125f, 0.375f, 0.625f, 0.875f}) sub_scanline(s, static_cast<float>(k) + sub, evenodd);
    if (s.lo < s.hi && k >= t->clip_y0 && k < t->clip_y1) composite_row(s, k, rgba, gradient);
  }
}
