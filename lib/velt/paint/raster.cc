// Raster primitives: blending, spans, anti-aliased and rounded rectangles,
// corner radii, pixel snapping, clips and rounded-clip masks.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "css/props.h"
#include "document/buf.h"
#include "paint/paint.h"
#include "style/records.h"

namespace {

// Coordinates beyond this are clamped before rounding, so no integer overflows.
constexpr float coord_limit = 1e9f;

// The negated test sends NaN to the low limit, so px_start and px_end give -1000000000 for it
// rather than make an undefined cast.
float clamp_coord(float v) {
  if (!(v >= -coord_limit)) return -coord_limit;  // NaN too
  return v > coord_limit ? coord_limit : v;
}

// A pixel rectangle, ends exclusive.
struct PixelRect {
  int32_t x0, y0, x1, y1;
};

// The document rectangle in target pixels, intersected with the clip.
PixelRect clipped_rect(const PaintTarget *t, float x, float y, float w, float h) {
  PixelRect r;
  // Rounds outward, so partly covered edge pixels are included: 10.5 to 15.5 gives pixels 10 up to
  // 16. A rectangle outside the clip comes back with an end below its start, which the row and
  // column loops treat as nothing to do.
  r.x0 = std::max(px_start(x - t->origin_x), t->clip_x0);
  r.y0 = std::max(px_start(y - t->origin_y), t->clip_y0);
  r.x1 = std::min(px_end(x + w - t->origin_x), t->clip_x1);
  r.y1 = std::min(px_end(y + h - t->origin_y), t->clip_y1);
  return r;
}

uint8_t *pixel_at(const PaintTarget *t, int32_t x, int32_t y) {
  // No bounds check here: blend_pixel tests the clip first, and fill_span relies on its caller.
  return t->pixels + static_cast<ptrdiff_t>(y) * t->stride + static_cast<ptrdiff_t>(x) * 4;
}

void store_opaque(uint8_t *p, const uint8_t rgba[4], int32_t bgra) {
  // Source colours are in RGBA order; only the place of red and blue in the target changes.
  p[bgra ? 2 : 0] = rgba[0];
  p[1] = rgba[1];
  p[bgra ? 0 : 2] = rgba[2];
  p[3] = 255;
}

// f in 1..254: source over with straight or premultiplied destination alike.
void blend_raw(uint8_t *p, const uint8_t rgba[4], int32_t f, int32_t bgra) {
  int32_t g = 255 - f;
  int32_t ri = bgra ? 2 : 0, bi = bgra ? 0 : 2;
  p[ri] = static_cast<uint8_t>(div255(rgba[0] * f + p[ri] * g));
  p[1] = static_cast<uint8_t>(div255(rgba[1] * f + p[1] * g));
  p[bi] = static_cast<uint8_t>(div255(rgba[2] * f + p[bi] * g));
  // Can't exceed 255, since div255(p[3] * g) is at most g. An opaque destination stays opaque:
  // with f = 128 it gives 128 + 127.
  p[3] = static_cast<uint8_t>(f + div255(p[3] * g));
}

// Area of the pixel square [i, i + 1) inside [a, b), in 0..1.
float overlap(float a, float b, int32_t i) {
  // Goes negative for a pixel outside [a, b), so callers pass pixels taken from clipped_rect.
  return std::min(b, static_cast<float>(i) + 1) - std::max(a, static_cast<float>(i));
}

void fill_rect_row(PaintTarget *t, const uint8_t rgba[4], const PixelRect &pr, int32_t j, float lx, float rx,
                   float cy, bool span_row) {
  // s0 up to s1 are the columns covered in full. For 10.5 to 15.5 they are 11 to 14, drawn as one
  // span, while pixels 10 and 15 are blended with coverage 128.
  int32_t s0 = std::max(t->clip_x0, px_end(lx)), s1 = std::min(t->clip_x1, px_start(rx));
  for (int32_t i = pr.x0; i < pr.x1; i++) {
    if (span_row && i == s0 && s0 < s1) {
      fill_span(t, j, s0, s1, rgba);
      // The loop's i++ then goes on at s1, the right edge pixel.
      i = s1 - 1;
      continue;
    }
    float c = overlap(lx, rx, i) * cy * 255 + 0.5f;
    int32_t cov = c >= 255 ? 255 : static_cast<int32_t>(c);
    if (cov > 0) blend_pixel(t, i, j, rgba, cov);
  }
}

const CornerRadii *all_radii(CornerRadii *r, float radius) {
  for (int k = 0; k < 4; k++) r->rx[k] = r->ry[k] = radius;
  // Returned so that fill_round can use it as an argument in place.
  return r;
}

// A corner with one zero radius is square. Clearing both lets callers test rx alone for
// squareness.
void zero_pairs(CornerRadii *r) {
  for (int k = 0; k < 4; k++)
    if (r->rx[k] == 0 || r->ry[k] == 0) r->rx[k] = r->ry[k] = 0;
}

// The round-rectangle pixels of one row, with the full-coverage run as a span when fast.
void fill_round_row(PaintTarget *t, const CornerRadii *r, const uint8_t rgba[4], const PixelRect &pr,
                    int32_t j, const float e[4], bool fast) {
  float py = t->origin_y + static_cast<float>(j);
  auto cov = [&](int32_t i) {
    return round_rect_coverage(r, t->origin_x + static_cast<float>(i), py, e[0], e[1], e[2], e[3]);
  };
  // c0 and c1 are the first and last columns wholly between the side edges, within the clip. A
  // rounded rectangle is convex, so full coverage at both means full coverage between them, and
  // the whole run needs just two coverage tests.
  int32_t c0 = std::max(px_end(e[0] - t->origin_x), t->clip_x0);
  int32_t c1 = std::min(px_start(e[2] - t->origin_x), t->clip_x1) - 1;
  bool run = fast && c0 <= c1 && cov(c0) == 255 && cov(c1) == 255;
  for (int32_t i = pr.x0; i < pr.x1; i++) {
    if (run && i == c0) {
      fill_span(t, j, c0, c1 + 1, rgba);
      i = c1;
      continue;
    }
    int32_t c = cov(i);
    if (c >= 1) blend_pixel(t, i, j, rgba, c);
  }
}

// No corner box of the rectangle (target pixel space) reaches into the clip.
bool corners_clear(const PaintTarget *t, const CornerRadii *r, float x0, float y0, float x1, float y1) {
  float cx0 = static_cast<float>(t->clip_x0), cy0 = static_cast<float>(t->clip_y0);
  float cx1 = static_cast<float>(t->clip_x1), cy1 = static_cast<float>(t->clip_y1);
  // The corners go top left, top right, bottom right, bottom left, as in the radii arrays. A
  // corner box that only touches the clip's edge doesn't count: with the left edge at 0 and radius
  // 8, a clip starting at 8 is clear.
  if (x0 + r->rx[0] > cx0 && y0 + r->ry[0] > cy0) return false;
  if (x1 - r->rx[1] < cx1 && y0 + r->ry[1] > cy0) return false;
  if (x1 - r->rx[2] < cx1 && y1 - r->ry[2] < cy1) return false;
  if (x0 + r->rx[3] > cx0 && y1 - r->ry[3] < cy1) return false;
  return true;
}

// The clip lies inside the rounded rectangle's straight part: no mask needed.
bool clip_inside(const PaintTarget *t, const CornerRadii *r, const PixelRect &area, float x, float y, float w,
                 float h) {
  if (area.x0 > t->clip_x0 || area.y0 > t->clip_y0 || area.x1 < t->clip_x1 || area.y1 < t->clip_y1)
    return false;
  // The pixel rectangle was rounded outward, so the exact edges are tested as well. A left edge at
  // 0.4 falls in pixel 0, but a clip starting at 0 still needs a mask for that pixel's partial
  // coverage.
  float x0 = x - t->origin_x, y0 = y - t->origin_y, x1 = x0 + w, y1 = y0 + h;
  if (x0 > static_cast<float>(t->clip_x0) || y0 > static_cast<float>(t->clip_y0) ||
      x1 < static_cast<float>(t->clip_x1) || y1 < static_cast<float>(t->clip_y1))
    return false;
  return corners_clear(t, r, x0, y0, x1, y1);
}

}  // namespace

int32_t mask_byte(const PaintTarget *t, int32_t x, int32_t y) {
  if (!t->mask) return 255;
  if (x < t->mask_x0 || x >= t->mask_x1 || y < t->mask_y0 || y >= t->mask_y1) return 0;
  // Mask rows are packed, with no stride of their own.
  int32_t row = t->mask_x1 - t->mask_x0;
  return t->mask[static_cast<ptrdiff_t>(y - t->mask_y0) * row + (x - t->mask_x0)];
}

int32_t px_start(float v) {
  // Floor, not truncation, so -0.5 belongs to pixel -1.
  return static_cast<int32_t>(floorf(clamp_coord(v)));
}

int32_t px_end(float v) {
  return static_cast<int32_t>(ceilf(clamp_coord(v)));
}

void blend_pixel(PaintTarget *t, int32_t x, int32_t y, const uint8_t rgba[4], int32_t coverage) {
  if (x < t->clip_x0 || x >= t->clip_x1 || y < t->clip_y0 || y >= t->clip_y1) return;
  // Coverage and alpha are combined first, then opacity, then the mask. Coverage 128 with alpha
  // 255 gives 128, opacity 0.5 makes it 64, and a mask byte of 128 leaves 32.
  int32_t f = div255(coverage * rgba[3]);
  if (t->opacity != 1.0f) f = static_cast<int32_t>(static_cast<float>(f) * t->opacity + 0.5f);
  if (t->mask) f = div255(f * mask_byte(t, x, y));
  if (f <= 0) return;
  uint8_t *p = pixel_at(t, x, y);
  // blend_raw takes 1 to 254; a full 255 replaces the pixel without reading it.
  if (f > 254)
    store_opaque(p, rgba, t->bgra);
  else
    blend_raw(p, rgba, f, t->bgra);
}

void fill_span(PaintTarget *t, int32_t row, int32_t x0, int32_t x1, const uint8_t rgba[4]) {
  // Opacity is applied once for the whole run, with the same rounding as in blend_pixel, so a span
  // and its neighbours drawn at full coverage get equal alpha.
  int32_t a = static_cast<int32_t>(static_cast<float>(rgba[3]) * t->opacity + 0.5f);
  if (a <= 0 || x0 >= x1) return;
  uint8_t *p = pixel_at(t, x0, row);
  for (int32_t i = x0; i < x1; i++, p += 4) {
    if (a > 254)
      store_opaque(p, rgba, t->bgra);
    else
      blend_raw(p, rgba, a, t->bgra);
  }
}

void fill_rect(PaintTarget *t, const uint8_t rgba[4], float x, float y, float w, float h) {
  // The negated comparisons also turn away a NaN width or height.
  if (!(w > 0) || !(h > 0) || rgba[3] == 0 || t->probe) return;
  PixelRect pr = clipped_rect(t, x, y, w, h);
  float lx = x - t->origin_x, rx = lx + w, ty = y - t->origin_y, by = ty + h;
  // Rows full0 up to full1 are covered over their full height: 2.25 to 7.25 gives rows 3 to 6.
  // Only those may use a span, and only without a mask, as fill_span doesn't read one.
  int32_t full0 = px_end(ty), full1 = px_start(by);
  for (int32_t j = pr.y0; j < pr.y1; j++) {
    bool span_row = !t->mask && j >= full0 && j < full1;
    fill_rect_row(t, rgba, pr, j, lx, rx, overlap(ty, by, j), span_row);
  }
}

int corner_outside(const CornerRadii *r, float x, float y, float x0, float y0, float x1, float y1) {
  float cx, cy;
  int k;
  // Finds the corner box that holds the point; elsewhere the answer is 0, even beyond a straight
  // edge, so callers test the rectangle themselves. For a point within the rectangle, the strict
  // comparisons mean the chosen radii are above zero and the division below is defined.
  if (x < x0 + r->rx[0] && y < y0 + r->ry[0]) {
    k = 0, cx = x0 + r->rx[0], cy = y0 + r->ry[0];
  } else if (x > x1 - r->rx[1] && y < y0 + r->ry[1]) {
    k = 1, cx = x1 - r->rx[1], cy = y0 + r->ry[1];
  } else if (x > x1 - r->rx[2] && y > y1 - r->ry[2]) {
    k = 2, cx = x1 - r->rx[2], cy = y1 - r->ry[2];
  } else if (x < x0 + r->rx[3] && y > y1 - r->ry[3]) {
    k = 3, cx = x0 + r->rx[3], cy = y1 - r->ry[3];
  } else {
    return 0;
  }
  // Scales the ellipse to a unit circle. With both radii 10 and the corner at 0, 0, point (2, 2)
  // gives 1.28 and is outside, while (3, 3) gives 0.98 and is inside.
  float dx = (x - cx) / r->rx[k], dy = (y - cy) / r->ry[k];
  return dx * dx + dy * dy > 1;
}

int round_rect_contains(const CornerRadii *r, float x, float y, float x0, float y0, float x1, float y1) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return 0;
  return !corner_outside(r, x, y, x0, y0, x1, y1);
}

int32_t round_rect_coverage(const CornerRadii *r, float px, float py, float x0, float y0, float x1,
                            float y1) {
  if (px + 1 <= x0 || px >= x1 || py + 1 <= y0 || py >= y1) return 0;
  bool inside = px >= x0 && px + 1 <= x1 && py >= y0 && py + 1 <= y1;
  // A pixel wholly inside and clear of the four corner boxes needs no sampling.
  if (inside && (px >= x0 + r->rx[0] || py >= y0 + r->ry[0]) &&
      (px + 1 <= x1 - r->rx[1] || py >= y0 + r->ry[1]) &&
      (px + 1 <= x1 - r->rx[2] || py + 1 <= y1 - r->ry[2]) &&
      (px >= x0 + r->rx[3] || py + 1 <= y1 - r->ry[3]))
    return 255;
  int32_t count = 0;
  for (int l = 0; l < 4; l++) {
    // Sixteen samples at 1/8, 3/8, 5/8 and 7/8 of the pixel each way. The count scales to 0..255:
    // 8 hits give 2040 >> 4 = 127, and 16 give 255.
    float sy = py + (static_cast<float>(l) + 0.5f) / 4;
    for (int k = 0; k < 4; k++) {
      float sx = px + (static_cast<float>(k) + 0.5f) / 4;
      if (sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1 && !corner_outside(r, sx, sy, x0, y0, x1, y1)) count++;
    }
  }
  return count * 255 >> 4;
}

void fill_round_rect(PaintTarget *t, const CornerRadii *r, const uint8_t rgba[4], float x, float y, float w,
                     float h) {
  if (!(w > 0) || !(h > 0) || rgba[3] == 0 || t->probe) return;
  PixelRect pr = clipped_rect(t, x, y, w, h);
  const float e[4] = {x, y, x + w, y + h};
  bool fast = rgba[3] == 255 && t->opacity == 1.0f && !t->mask;
  // The rows between the taller top corner and the taller bottom one. With height 40 at y 0, top
  // radii 6 and 8 and bottom radii 5, rows 8 to 34 may use a span.
  int32_t fast0 = px_end(y + std::max(r->ry[0], r->ry[1]) - t->origin_y);
  int32_t fast1 = px_start(y + h - std::max(r->ry[2], r->ry[3]) - t->origin_y);
  for (int32_t j = pr.y0; j < pr.y1; j++)
    fill_round_row(t, r, rgba, pr, j, e, fast && j >= fast0 && j < fast1);
}

void fill_round(PaintTarget *t, const uint8_t rgba[4], float x, float y, float w, float h, float radius) {
  if (!(w > 0) || !(h > 0)) return;
  CornerRadii r;
  fill_round_rect(t, all_radii(&r, radius), rgba, x, y, w, h);
}

CornerRadii radii_from_style(const ComputedStyle *style, float w, float h) {
  CornerRadii r;
  for (int k = 0; k < 4; k++) {
    // Relies on the four radius slots being consecutive, in the corner order used by CornerRadii.
    const StyleSlot *s = &style->slots[PROP_BORDER_TOP_LEFT_RADIUS + k];
    r.rx[k] = len_val(s, w);
    // The vertical radius is a plain length for sub_kind 1 and a percentage of the height for 2:
    // 20 on a height of 50 gives 10. Otherwise the horizontal value is used again, resolved
    // against the height.
    if (s->sub_kind == 1)
      r.ry[k] = s->vradius;
    else if (s->sub_kind == 2)
      r.ry[k] = s->vradius * h / 100;
    else
      r.ry[k] = len_val(s, h);
  }
  radii_clamp(&r, w, h);
  return r;
}

void radii_clamp(CornerRadii *r, float w, float h) {
  for (int k = 0; k < 4; k++) {
    r->rx[k] = std::max(r->rx[k], 0.0f);
    r->ry[k] = std::max(r->ry[k], 0.0f);
  }
  const float sums[4] = {r->rx[0] + r->rx[1], r->rx[3] + r->rx[2], r->ry[0] + r->ry[3], r->ry[1] + r->ry[2]};
  const float sides[4] = {w, w, h, h};
  float f = 1;
  // One factor for all the radii, from the tightest side, keeps the corners' proportions. On a 100
  // x 40 box with radii of 30, the vertical sums of 60 exceed 40, so f is 2/3 and the radii become
  // 20. A zero side is divided by only when its sum is above zero.
  for (int k = 0; k < 4; k++)
    if (sums[k] > sides[k]) f = std::min(f, sides[k] / sums[k]);
  if (f < 1)
    for (int k = 0; k < 4; k++) r->rx[k] *= f, r->ry[k] *= f;
  zero_pairs(r);
}

void radii_inner(const CornerRadii *r, const float widths[4], CornerRadii *out) {
  // Each corner loses the widths of the two sides that meet there. A radius of 10 with left 4 and
  // top 12 leaves 6 by 0, which zero_pairs then makes square.
  const float lose_x[4] = {widths[3], widths[1], widths[1], widths[3]};
  const float lose_y[4] = {widths[0], widths[0], widths[2], widths[2]};
  for (int k = 0; k < 4; k++) {
    out->rx[k] = std::max(r->rx[k] - lose_x[k], 0.0f);
    out->ry[k] = std::max(r->ry[k] - lose_y[k], 0.0f);
  }
  zero_pairs(out);
}

void snap_rect(const PaintTarget *t, float *x, float *y, float *w, float *h) {
  // Rounds the edges and derives the size from them, so boxes that share an edge still meet. From
  // 0.4 with width 10.2 the edges become 0 and 11, a width of 11, where rounding the width alone
  // would give 10.
  float x0 = roundf(*x - t->origin_x), x1 = roundf(*x + *w - t->origin_x);
  float y0 = roundf(*y - t->origin_y), y1 = roundf(*y + *h - t->origin_y);
  *x = x0 + t->origin_x;
  *w = x1 - x0;
  *y = y0 + t->origin_y;
  *h = y1 - y0;
}

void clip_intersect(PaintTarget *t, float x0, float y0, float x1, float y1) {
  // An empty rectangle, or one with a NaN edge, closes the clip altogether.
  if (!(x0 < x1) || !(y0 < y1)) {
    t->clip_x1 = t->clip_x0;
    t->clip_y1 = t->clip_y0;
    return;
  }
  t->clip_x0 = std::max(t->clip_x0, px_start(x0 - t->origin_x));
  t->clip_y0 = std::max(t->clip_y0, px_start(y0 - t->origin_y));
  // Uses the start just updated above, so the end never falls below it. A clip of 0 to 100 met
  // with 150 to 200 becomes 150 to 150, which is empty.
  t->clip_x1 = std::max(t->clip_x0, std::min(t->clip_x1, px_end(x1 - t->origin_x)));
  t->clip_y1 = std::max(t->clip_y0, std::min(t->clip_y1, px_end(y1 - t->origin_y)));
}

int round_clip_push(PaintTarget *t, const CornerRadii *r, PaintTarget *saved, float x, float y, float w,
                    float h) {
  if (r->rx[0] == 0 && r->rx[1] == 0 && r->rx[2] == 0 && r->rx[3] == 0) return 0;
  PixelRect area = clipped_rect(t, x, y, w, h);
  // Both early returns leave saved unwritten, so the caller must not restore from it.
  if (clip_inside(t, r, area, x, y, w, h)) return 0;
  *saved = *t;
  int32_t aw = std::max(area.x1 - area.x0, 0), ah = std::max(area.y1 - area.y0, 0);
  // The extra byte keeps the request above zero for an empty area, where the mask must still be
  // set: a null mask would mean no masking.
  uint8_t *mask = static_cast<uint8_t *>(xmalloc(static_cast<uint64_t>(aw) * static_cast<uint64_t>(ah) + 1));
  for (int32_t j = 0; j < ah; j++) {
    float py = t->origin_y + static_cast<float>(area.y0 + j);
    for (int32_t i = 0; i < aw; i++) {
      float px = t->origin_x + static_cast<float>(area.x0 + i);
      int32_t c = round_rect_coverage(r, px, py, x, y, x + w, y + h);
      // The new mask replaces the old one, so the old coverage is multiplied in and nested clips
      // intersect.
      if (t->mask) c = c * mask_byte(t, area.x0 + i, area.y0 + j) / 255;
      mask[static_cast<ptrdiff_t>(j) * aw + i] = static_cast<uint8_t>(c);
    }
  }
  // The previous mask isn't freed; saved keeps its pointer until mask_restore puts it back.
  t->mask = mask;
  t->mask_x0 = area.x0;
  t->mask_y0 = area.y0;
  t->mask_x1 = area.x0 + aw;
  t->mask_y1 = area.y0 + ah;
  return 1;
}

int round_clip_box(PaintTarget *t, const Box *box, int inner, PaintTarget *saved) {
  if (!box->style) return 0;
  // The box stores its content rectangle, so padding and border are added back to get the border
  // box.
  float x = box->x - box->padding[3] - box->border[3], y = box->y - box->padding[0] - box->border[0];
  float w = box->w + box->padding[1] + box->padding[3] + box->border[1] + box->border[3];
  float h = box->h + box->padding[0] + box->padding[2] + box->border[0] + box->border[2];
  // Snapped before the radii are resolved, so percentages and clamping use the whole-pixel size.
  snap_rect(t, &x, &y, &w, &h);
  CornerRadii outer = radii_from_style(box->style, w, h);
  if (outer.rx[0] == 0 && outer.rx[1] == 0 && outer.rx[2] == 0 && outer.rx[3] == 0) return 0;
  float widths[4];
  for (int k = 0; k < 4; k++) widths[k] = box->border[k] + (inner ? box->padding[k] : 0);
  CornerRadii in;
  radii_inner(&outer, widths, &in);
  return round_clip_push(t, &in, saved, x + widths[3], y + widths[0], w - widths[1] - widths[3],
                         h - widths[0] - widths[2]);
}

void mask_restore(PaintTarget *t, const PaintTarget *saved) {
  // Frees whatever mask is installed now, so this must follow a push that returned 1, innermost
  // first. Otherwise it would free an outer clip's mask. The clip and opacity keep their present
  // values.
  free(t->mask);
  t->mask = saved->mask;
  t->mask_x0 = saved->mask_x0;
  t->mask_y0 = saved->mask_y0;
  t->mask_x1 = saved->mask_x1;
  t->mask_y1 = saved->mask_y1;
}
