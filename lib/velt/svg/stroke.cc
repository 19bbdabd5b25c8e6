// Stroke outlines: a quadrilateral per segment, joins within runs of
// touching segments and caps at the open ends, all filled nonzero.
#include <math.h>
#include <stdlib.h>

#include "svg/svg.h"

namespace {

// Turns line segments into one polygon outline and fills it once. svg_stroke_path calls
// stroke_outline, which walks the segments in order, adds a quadrilateral for each and groups
// those whose ends touch exactly into runs. Neighbours in a run get a join; a run that returns to
// its start is joined there too, and an open one is offered a cap at both ends. The pieces
// overlap, which is why the fill uses the nonzero rule. hw is half the stroke width throughout,
// and a zero-length segment has direction 0,0.
void unit(const Edge &s, float *ux, float *uy) {
  float dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = sqrtf(dx * dx + dy * dy);
  *ux = len > 0 ? dx / len : 0;
  *uy = len > 0 ? dy / len : 0;
}

void add_quad(EdgeList *out, float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
  const float p[8] = {ax, ay, bx, by, cx, cy, dx, dy};
  edge_add_polygon(out, p, 4);
}

// Shifts both ends by hw to either side: from 0,0 to 10,0 with hw 1, the corners are (0,1),
// (10,1), (10,-1) and (0,-1).
void add_segment(EdgeList *out, const Edge &s, float hw) {
  float ux, uy;
  unit(s, &ux, &uy);
  float m = uy * hw, e = ux * hw;
  add_quad(out, s.x0 - m, s.y0 + e, s.x1 - m, s.y1 + e, s.x1 + m, s.y1 - e, s.x0 + m, s.y0 - e);
}

void count_piece(StrokeCounts *counts, int piece) {
  if (!counts) return;
  if (piece == 'm')
    counts->miters++;
  else if (piece == 'b')
    counts->bevels++;
  else if (piece == 'r')
    counts->rounds++;
}

void add_cap(EdgeList *out, const Edge &s, int at_end, uint8_t cap, float hw, StrokeCounts *counts) {
  if (stroke_cap(out, &s, at_end, cap, hw) && counts) counts->caps++;
}

}  // namespace

int stroke_cap(EdgeList *outline, const Edge *seg, int at_end, uint8_t cap, float hw) {
  float px = at_end ? seg->x1 : seg->x0, py = at_end ? seg->y1 : seg->y0;
  if (cap == 'r') {
    edge_add_disc(outline, px, py, hw);
    return 1;
  }
  if (cap != 's') return 0;
  float ux, uy;
  unit(*seg, &ux, &uy);
  // The direction must point away from the segment, so that a square cap extends beyond the start
  // as well.
  if (!at_end) ux = -ux, uy = -uy;
  float ax = px - uy * hw, ay = py + ux * hw, dx = px + uy * hw, dy = py - ux * hw;
  add_quad(outline, ax, ay, ax + ux * hw, ay + uy * hw, dx + ux * hw, dy + uy * hw, dx, dy);
  return 1;
}

int stroke_join(EdgeList *outline, const Edge *in, const Edge *out, uint8_t join, float limit, float hw) {
  float px = in->x1, py = in->y1, c, d, g, f;
  unit(*in, &c, &d);
  unit(*out, &g, &f);
  float cross = c * f - d * g;
  // Segments that run straight on leave no gap to fill.
  if (fabsf(cross) < 1e-6f && c * g + d * f > 0) return 0;
  if (join == 'r') {
    edge_add_disc(outline, px, py, hw);
    return 'r';
  }
  // Picks the outer side of the turn. Going right, then down, at 0,0 with hw 2: cross is 1, p1 is
  // (0,-2), p3 is (2,0) and the miter tip p2 is (2,-2), about 2.83 from the corner and within 2 *
  // 4 at limit 4.
  float x = cross > 0 ? -hw : hw;
  float p1x = px - d * x, p1y = py + c * x, p3x = px - f * x, p3y = py + g * x;
  if (join == 'm' && fabsf(cross) > 1e-6f) {
    float k = (f * (p3x - p1x) - g * (p3y - p1y)) / cross;
    float p2x = p1x + c * k, p2y = p1y + d * k;
    if (hypotf(p2x - px, p2y - py) <= hw * limit) {
      add_quad(outline, px, py, p1x, p1y, p2x, p2y, p3x, p3y);
      return 'm';
    }
  }
  const float tri[6] = {px, py, p1x, p1y, p3x, p3y};
  edge_add_polygon(outline, tri, 3);
  return 'b';
}

void stroke_outline(EdgeList *outline, const Edge *segs, int32_t count, uint8_t join, uint8_t cap,
                    float limit, float hw, StrokeCounts *counts) {
  int32_t run_start = 0;
  for (int32_t i = 0; i < count; i++) {
    const Edge &s = segs[i];
    add_segment(outline, s, hw);
    if (i + 1 < count && segs[i + 1].x0 == s.x1 && segs[i + 1].y0 == s.y1) {
      count_piece(counts, stroke_join(outline, &s, &segs[i + 1], join, limit, hw));
      continue;
    }
    const Edge &first = segs[run_start];
    // i > run_start keeps out a lone segment, which has no neighbour to join.
    if (i > run_start && first.x0 == s.x1 && first.y0 == s.y1) {
      count_piece(counts, stroke_join(outline, &s, &first, join, limit, hw));
    } else {
      add_cap(outline, first, 0, cap, hw, counts);
      add_cap(outline, s, 1, cap, hw, counts);
    }
    run_start = i + 1;
  }
}

void svg_stroke_path(PaintTarget *target, const Edge *segments, int32_t count, const SvgState *state,
                     const uint8_t rgba[4], const SvgGradient *gradient, float width) {
  EdgeList outline = {};
  stroke_outline(&outline, segments, count, state->join, state->cap, state->miter_limit, width / 2, nullptr);
  fill_edges(target, outline.items, outline.count, 0, rgba, gradient);
  free(outline.items);
}
