// Box shadows: the shifted and spread shape as a coverage mask, blurred by
// three box blurs, cut by the box and blended; blurred masks are cached.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "document/buf.h"
#include "paint/paint.h"

// Each call of paint_shadow turns the blur length into a box width d and a margin u, builds the
// shifted and spread shape, and clips the area to paint. The mask then comes from the global cache
// if the shape qualifies, otherwise from a temporary mask made for that area alone. Cached masks
// leave out the flat middle of each axis, so shapes that differ only in its length or by whole
// pixels can share one. A MaskView hides the source from the last loop, which cuts away the box
// and blends.
ShadowStats shadow_stats;

namespace {

constexpr int32_t cache_slots = 32;
// Bytes, one per sample, so a single mask may be 1024 by 1024. One mask fits well under the total,
// so eviction can make room for it.
constexpr uint64_t single_limit = 0x100000, total_limit = 0x200000;

// Compared byte for byte: no padding.
struct MaskKey {
  float x, y, w, h;
  float rx[4], ry[4];
  int32_t d, inset;
};
static_assert(sizeof(MaskKey) == 56, "the key is 56 bytes");

struct CacheEntry {
  MaskKey key;
  int32_t width, height;
  uint32_t stamp;
  uint8_t *mask;  // owned; NULL when free
};

struct MaskCache {
  CacheEntry entries[cache_slots];
  // Sum of width times height over entries holding a mask; entry_build adds to it and entry_free
  // subtracts.
  uint64_t bytes;
  // Each hit or build takes the next number as its stamp, so the smallest stamp marks the least
  // recently used entry.
  uint32_t uses;
};

MaskCache cache;

struct PixelArea {
  int32_t x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The shape to blur, in document px.
struct Shape {
  float x, y, w, h;
  CornerRadii r;
  int32_t inset;
};

// The radius for a spread that grows the corner (the CSS backgrounds rule for
// spread, with the cubic ease below one).
float spread_grow(float r, float spread) {
  if (r == 0) return 0;
  float ratio = r / spread;
  // With r 5 and spread 10 the cube is -0.125 and the result 5 + 10 * 0.875 = 13.75 instead of 15.
  if (ratio < 1) return r + spread * (1 + (ratio - 1) * (ratio - 1) * (ratio - 1));
  return r + spread;
}

float outer_radius(float r, float spread) {
  if (r == 0) return 0;
  return spread <= 0 ? std::max(r + spread, 0.0f) : spread_grow(r, spread);
}

// The signs are opposite to outer_radius because a positive spread shrinks the hole of an inset
// shadow: radius 12 with spread 5 becomes 7.
float inset_radius(float r, float spread) {
  return spread >= 0 ? std::max(r - spread, 0.0f) : spread_grow(r, -spread);
}

Shape shadow_shape(const BoxShadow *s, const CornerRadii *outer, const CornerRadii *inner, const float box[4],
                   const float pad[4]) {
  Shape sh;
  sh.inset = s->inset;
  // Growth per side. The shape of an inset shadow is its hole, so spread 10 on a padding box 100
  // wide gives g = -10 and a hole 80 wide.
  float g = s->inset ? -s->spread : s->spread;
  const float *base = s->inset ? pad : box;
  sh.x = base[0] + s->x - g, sh.y = base[1] + s->y - g;
  sh.w = base[2] + 2 * g, sh.h = base[3] + 2 * g;
  for (int k = 0; k < 4; k++) {
    if (s->inset) {
      sh.r.rx[k] = inset_radius(inner->rx[k], s->spread), sh.r.ry[k] = inset_radius(inner->ry[k], s->spread);
    } else {
      sh.r.rx[k] = outer_radius(outer->rx[k], s->spread), sh.r.ry[k] = outer_radius(outer->ry[k], s->spread);
    }
  }
  radii_clamp(&sh.r, std::max(sh.w, 0.0f), std::max(sh.h, 0.0f));
  return sh;
}

// Document rectangle to target pixels, grown by g.
PixelArea pixel_bounds(const PaintTarget *t, float x, float y, float w, float h, int32_t g) {
  return PixelArea{px_start(x - t->origin_x) - g, px_start(y - t->origin_y) - g, px_end(x + w - t->origin_x) + g,
                   px_end(y + h - t->origin_y) + g};
}

PixelArea clip_area(const PaintTarget *t, PixelArea a) {
  return PixelArea{std::max(a.x0, t->clip_x0), std::max(a.y0, t->clip_y0), std::min(a.x1, t->clip_x1),
                   std::min(a.y1, t->clip_y1)};
}

uint8_t shape_sample(const Shape &sh, float px, float py) {
  float w = std::max(sh.w, 0.0f), h = std::max(sh.h, 0.0f);
  int32_t c = round_rect_coverage(&sh.r, px, py, sh.x, sh.y, sh.x + w, sh.y + h);
  // An inset shadow fills everything around its shape, so the coverage is inverted before the
  // blur.
  return static_cast<uint8_t>(sh.inset ? 255 - c : c);
}

// Rows, then columns.
void blur_mask(uint8_t *mask, int32_t w, int32_t h, int32_t d) {
  if (d <= 1) return;
  uint8_t *scratch = static_cast<uint8_t *>(xmalloc(static_cast<uint64_t>(std::max(w, h)) + 1));
  for (int32_t j = 0; j < h; j++) blur3(mask + static_cast<ptrdiff_t>(j) * w, w, 1, d, scratch);
  for (int32_t i = 0; i < w; i++) blur3(mask + i, h, w, d, scratch);
  free(scratch);
}

// Where a pixel's mask value comes from.
struct MaskView {
  const uint8_t *mask;
  int32_t width, height;
  // Cached: the axes map document pixels to stored samples; else x0, y0 is
  // the target pixel of sample (0, 0).
  bool cached;
  ShadowAxis ax, ay;
  int32_t x0, y0;
  int32_t outside;  // the value beyond the stored mask
};

// Maps a document pixel to its stored sample. With first -15, split 38 and removed 153, pixel 100
// has i = 115 and falls on max(38, -38) = 38, the flat value; pixel 177 has i = 192 and reads
// sample 39.
int32_t axis_index(const ShadowAxis &a, int32_t p) {
  int32_t i = p - a.first;
  return i > a.split ? std::max(a.split, i - a.removed) : i;
}

int32_t mask_value(const MaskView &v, const PaintTarget *t, int32_t i, int32_t j) {
  int32_t x, y;
  if (v.cached) {
    x = axis_index(v.ax, i + static_cast<int32_t>(t->origin_x));
    y = axis_index(v.ay, j + static_cast<int32_t>(t->origin_y));
  } else {
    x = i - v.x0, y = j - v.y0;
  }
  // The cached mask extends u pixels past the shape, farther than the blur carries, so the value
  // beyond it is constant.
  if (x < 0 || y < 0 || x >= v.width || y >= v.height) return v.outside;
  return v.mask[static_cast<ptrdiff_t>(y) * v.width + x];
}

// Shape radii along one axis: the two start corners, then the two end corners.
void axis_radii(const CornerRadii &r, int vertical, float out[4]) {
  if (vertical) {
    out[0] = r.ry[0], out[1] = r.ry[1], out[2] = r.ry[2], out[3] = r.ry[3];
  } else {
    // Corners run clockwise from the top left, so the left side owns 0 and 3, the right side 1 and
    // 2.
    out[0] = r.rx[0], out[1] = r.rx[3], out[2] = r.rx[1], out[3] = r.rx[2];
  }
}

// An upper bound on how far the three boxes carry a sample: 12 for d = 9, and 15 for d = 10, where
// they really reach 14.
int32_t blur_reach(int32_t d) {
  return d < 2 ? 0 : (d >> 1) * 3;
}

void shape_axes(const Shape &sh, int32_t d, int32_t u, ShadowAxis *ax, ShadowAxis *ay) {
  float r[4];
  axis_radii(sh.r, 0, r);
  shadow_axis(u, blur_reach(d), ax, sh.x, sh.x + sh.w, r);
  axis_radii(sh.r, 1, r);
  shadow_axis(u, blur_reach(d), ay, sh.y, sh.y + sh.h, r);
}

bool sixteenths(float v) {
  // Within this range a float holds multiples of 1/16 exactly, so moving a shape by whole pixels
  // keeps its fraction.
  return fabsf(v) <= 250000 && v * 16 == floorf(v * 16);
}

bool key_compressible(const Shape &sh) {
  if (!sixteenths(sh.x) || !sixteenths(sh.y) || !sixteenths(sh.w) || !sixteenths(sh.h)) return false;
  for (int k = 0; k < 4; k++)
    if (!sixteenths(sh.r.rx[k]) || !sixteenths(sh.r.ry[k])) return false;
  return true;
}

MaskKey key_of(const Shape &sh, int32_t d, const ShadowAxis &ax, const ShadowAxis &ay) {
  MaskKey key;
  memset(&key, 0, sizeof key);
  if (key_compressible(sh)) {
    // A shape at x = 20 with w = 200 and 153 pixels removed gets the key x = 0, w = 47. Rebuilt
    // from that key it yields the same stored samples with nothing left to remove.
    key.x = sh.x - floorf(sh.x), key.y = sh.y - floorf(sh.y);
    key.w = sh.w - static_cast<float>(ax.removed), key.h = sh.h - static_cast<float>(ay.removed);
  } else {
    key.x = sh.x, key.y = sh.y, key.w = sh.w, key.h = sh.h;
  }
  memcpy(key.rx, sh.r.rx, sizeof key.rx);
  memcpy(key.ry, sh.r.ry, sizeof key.ry);
  key.d = d, key.inset = sh.inset;
  return key;
}

Shape shape_of_key(const MaskKey &key) {
  Shape sh;
  sh.x = key.x, sh.y = key.y, sh.w = key.w, sh.h = key.h;
  memcpy(sh.r.rx, key.rx, sizeof key.rx);
  memcpy(sh.r.ry, key.ry, sizeof key.ry);
  sh.inset = key.inset;
  return sh;
}

// The reverse of axis_index for stored samples: with the numbers used there, sample 38 lies at 23
// and sample 39 at 177.
int32_t real_position(const ShadowAxis &a, int32_t i) {
  return a.first + (i > a.split ? i + a.removed : i);
}

void entry_free(CacheEntry *e) {
  if (!e->mask) return;
  cache.bytes -= static_cast<uint64_t>(e->width) * static_cast<uint64_t>(e->height);
  free(e->mask);
  e->mask = nullptr;
}

// The mask sampled at each stored sample's real position, then blurred.
void entry_build(CacheEntry *e, const MaskKey &key, int32_t u) {
  Shape sh = shape_of_key(key);
  ShadowAxis ax, ay;
  shape_axes(sh, key.d, u, &ax, &ay);
  int32_t w = ax.length - ax.removed, h = ay.length - ay.removed;
  uint8_t *mask = static_cast<uint8_t *>(xmalloc(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) + 1));
  for (int32_t j = 0; j < h; j++) {
    float py = static_cast<float>(real_position(ay, j));
    for (int32_t i = 0; i < w; i++)
      mask[static_cast<ptrdiff_t>(j) * w + i] = shape_sample(sh, static_cast<float>(real_position(ax, i)), py);
  }
  // Blurring the shortened mask gives the same values as the full one, because shadow_axis keeps
  // flat samples on both sides of the seam for the whole blur reach.
  blur_mask(mask, w, h, key.d);
  e->key = key;
  e->width = w, e->height = h;
  e->mask = mask;
  cache.bytes += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}

CacheEntry *least_recent(const CacheEntry *except) {
  CacheEntry *best = nullptr;
  for (CacheEntry &e : cache.entries)
    if (e.mask && &e != except && (!best || e.stamp < best->stamp)) best = &e;
  return best;
}

CacheEntry *cache_slot() {
  CacheEntry *slot = nullptr;
  for (CacheEntry &e : cache.entries)
    if (!e.mask) slot = &e;
  return slot ? slot : least_recent(nullptr);
}

// The cache keeps ownership of the entry, and a later miss may free it, so the mask must be used
// before the next lookup.
CacheEntry *cache_lookup(const MaskKey &key, int32_t u, uint64_t size) {
  for (CacheEntry &e : cache.entries) {
    if (e.mask && memcmp(&e.key, &key, sizeof key) == 0) {
      shadow_stats.hits++;
      e.stamp = ++cache.uses;
      return &e;
    }
  }
  shadow_stats.misses++;
  CacheEntry *slot = cache_slot();
  // The slot's old mask goes first, so its bytes no longer count in the total tested below.
  entry_free(slot);
  while (cache.bytes + size > total_limit) {
    CacheEntry *old = least_recent(slot);
    if (!old) break;
    entry_free(old);
  }
  entry_build(slot, key, u);
  slot->stamp = ++cache.uses;
  return slot;
}

// The negated tests also turn away NaN. Origins must be whole numbers because mask_value casts
// them to int32_t.
bool cacheable(const PaintTarget *t, const Shape &sh) {
  if (!(sh.w > 0) || !(sh.h > 0)) return false;
  if (t->origin_x != floorf(t->origin_x) || t->origin_y != floorf(t->origin_y)) return false;
  if (!(fabsf(t->origin_x) < 1e6f) || !(fabsf(t->origin_y) < 1e6f)) return false;
  return fabsf(sh.x) <= 1e6f && fabsf(sh.y) <= 1e6f && sh.w < 1e6f && sh.h < 1e6f;
}

// The cached mask of the shape, or false when the uncached path must serve.
bool cached_view(const PaintTarget *t, const Shape &sh, int32_t d, int32_t u, MaskView *v) {
  if (!cacheable(t, sh)) return false;
  shape_axes(sh, d, u, &v->ax, &v->ay);
  int64_t w = v->ax.length - v->ax.removed, h = v->ay.length - v->ay.removed;
  // The size is taken after compression, so a large box with a small blur can still be cached.
  if (w <= 0 || h <= 0 || static_cast<uint64_t>(w * h) > single_limit) return false;
  const CacheEntry *e = cache_lookup(key_of(sh, d, v->ax, v->ay), u, static_cast<uint64_t>(w * h));
  if (e->width != w || e->height != h) return false;
  v->mask = e->mask;
  v->width = e->width, v->height = e->height;
  v->cached = true;
  return true;
}

// A scratch mask over the area grown by u; the caller frees it.
uint8_t *uncached_view(const PaintTarget *t, const Shape &sh, const PixelArea &area, int32_t d, int32_t u,
                       MaskView *v) {
  // The u extra pixels per side give the blur real neighbours; without them box_blur would repeat
  // edge samples and distort the border of the area.
  int32_t w = area.x1 - area.x0 + 2 * u, h = area.y1 - area.y0 + 2 * u;
  uint8_t *mask = static_cast<uint8_t *>(xmalloc(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) + 1));
  for (int32_t j = 0; j < h; j++) {
    float py = t->origin_y + static_cast<float>(area.y0 - u + j);
    for (int32_t i = 0; i < w; i++)
      mask[static_cast<ptrdiff_t>(j) * w + i] =
          shape_sample(sh, t->origin_x + static_cast<float>(area.x0 - u + i), py);
  }
  blur_mask(mask, w, h, d);
  v->mask = mask;
  v->width = w, v->height = h;
  v->cached = false;
  v->x0 = area.x0 - u, v->y0 = area.y0 - u;
  shadow_stats.uncached++;
  return mask;
}

// Target pixels of a row that lie entirely inside the rounded box: [*s0, *s1).
void inside_span(const PaintTarget *t, const CornerRadii *r, const float e[4], int32_t j, int32_t *s0,
                 int32_t *s1) {
  *s0 = *s1 = 0;
  float y = t->origin_y + static_cast<float>(j), x0 = e[0] - t->origin_x, x1 = e[2] - t->origin_x;
  if (y < e[1] || y + 1 > e[3]) return;
  bool middle = y >= e[1] + std::max(r->ry[0], r->ry[1]) && y + 1 <= e[3] - std::max(r->ry[2], r->ry[3]);
  // Rows that touch a corner give up the larger radius on each side. If s0 then passes s1, the
  // caller skips nothing.
  if (!middle) x0 += std::max(r->rx[0], r->rx[3]), x1 -= std::max(r->rx[1], r->rx[2]);
  *s0 = px_end(x0), *s1 = px_start(x1);
}

struct Cut {
  const CornerRadii *r;
  float e[4];  // x0, y0, x1, y1 of the border box (outer) or padding box (inset)
  int32_t inset;
};

int32_t cut_value(const PaintTarget *t, const Cut &cut, int32_t m, int32_t i, int32_t j) {
  float px = t->origin_x + static_cast<float>(i), py = t->origin_y + static_cast<float>(j);
  int32_t c = round_rect_coverage(cut.r, px, py, cut.e[0], cut.e[1], cut.e[2], cut.e[3]);
  // For an outer shadow m = 200 and c = 128 give 200 * 127 / 255 = 99; an inset one keeps the
  // covered share instead.
  return cut.inset ? m * c / 255 : m * (255 - c) / 255;
}

void paint_masked(PaintTarget *t, const MaskView &v, const PixelArea &area, const Cut &cut, const uint8_t rgba[4]) {
  for (int32_t j = area.y0; j < area.y1; j++) {
    int32_t s0 = 0, s1 = 0;
    // These pixels of an outer shadow would be cut to 0 anyway. An inset shadow paints inside its
    // box and has no span to skip.
    if (!cut.inset) inside_span(t, cut.r, cut.e, j, &s0, &s1);
    for (int32_t i = area.x0; i < area.x1; i++) {
      if (i >= s0 && i < s1) {
        i = s1 - 1;
        continue;
      }
      int32_t m = mask_value(v, t, i, j);
      if (m <= 0) continue;
      int32_t a = cut_value(t, cut, m, i, j);
      if (a > 0) blend_pixel(t, i, j, rgba, a);
    }
  }
}

}  // namespace

void box_blur(uint8_t *samples, int32_t count, int32_t step, int32_t left, int32_t right, uint8_t *scratch) {
  if (count <= 1) return;
  int32_t n = 0;
  // The samples are overwritten in place while the window still needs the old values, so it reads
  // a copy.
  for (int32_t i = 0; i < count; i++) scratch[i] = samples[static_cast<ptrdiff_t>(i) * step];
  while (n < count && scratch[n] == scratch[0]) n++;
  if (n == count) return;
  auto at = [&](int64_t j) { return static_cast<uint32_t>(scratch[j < 0 ? 0 : j >= count ? count - 1 : j]); };
  uint32_t window = static_cast<uint32_t>(left) + static_cast<uint32_t>(right) + 1, half = window / 2;
  // A reciprocal rounded up replaces the division. At window 4000 the largest v is 255 * 4000 +
  // 2000 = 1022000, and 1022000 * 3999 is below 2^32, so the quotient is still exact; wider
  // windows divide.
  uint64_t recip = window <= 4000 ? ((uint64_t{1} << 32) + window - 1) / window : 0;
  uint32_t sum = 0;
  for (int64_t j = -left; j <= right; j++) sum += at(j);
  for (int32_t i = 0; i < count; i++) {
    uint32_t v = sum + half;
    uint32_t q = recip ? static_cast<uint32_t>((v * recip) >> 32) : v / window;
    samples[static_cast<ptrdiff_t>(i) * step] = static_cast<uint8_t>(q);
    sum += at(static_cast<int64_t>(i) + right + 1);
    sum -= at(static_cast<int64_t>(i) - left);
  }
}

void blur3(uint8_t *samples, int32_t count, int32_t step, int32_t d, uint8_t *scratch) {
  if (d <= 1) return;
  // For d = 9 all three boxes are 9 wide. For d = 10 two boxes of 10 lean opposite ways and the
  // third is 11 wide, which keeps the result centred.
  int32_t l = d >> 1, c = d % 2 == 0 ? l - 1 : l;
  box_blur(samples, count, step, l, c, scratch);
  box_blur(samples, count, step, c, l, scratch);
  box_blur(samples, count, step, l, l, scratch);
}

// If whole edges round to themselves, start 0, end 200, radii 10, u 15 and k 12 give m = 11, e =
// 189, first = -15, length = 230, removed = 153 and split = 38, so 77 samples are stored.
void shadow_axis(int32_t u, int32_t k, ShadowAxis *result, float start, float end, const float radii[4]) {
  int32_t m = px_end(std::max(start + radii[0], start + radii[1])) + 1;
  int32_t e = px_start(std::min(end - radii[2], end - radii[3])) - 1;
  result->first = px_start(start) - u;
  result->length = px_end(end) - result->first + u;
  // Only pixels whose whole blur window lies in the flat stretch may go, hence k on both sides; a
  // short shape loses none.
  result->removed = std::max(0, e - m - 2 * k - 1);
  result->split = k + m - result->first;
}

void paint_shadow(PaintTarget *t, const BoxShadow *shadow, const CornerRadii *outer, const CornerRadii *inner,
                  float bx, float by, float bw, float bh, float px, float py, float pw, float ph) {
  if (t->probe) return;
  // Box width for a standard deviation of half the blur length: blur 10 gives 9.39985, so d = 9,
  // and the margin below becomes 15.
  int32_t d = static_cast<int32_t>(floorf(shadow->blur * 0.5f * 1.87997f + 0.5f));
  int32_t u = d < 2 ? 0 : ((3 * d + 1) >> 1) + 1;
  const float box[4] = {bx, by, bw, bh}, pad[4] = {px, py, pw, ph};
  Shape sh = shadow_shape(shadow, outer, inner, box, pad);
  // A collapsed outer shape casts no shadow, but a collapsed inset hole must go on, as the shadow
  // then has no gap.
  if (!shadow->inset && (!(sh.w > 0) || !(sh.h > 0))) return;
  PixelArea area = shadow->inset ? pixel_bounds(t, px, py, pw, ph, 0) : pixel_bounds(t, sh.x, sh.y, sh.w, sh.h, u);
  area = clip_area(t, area);
  if (area.empty() || shadow->rgba[3] == 0) return;
  MaskView v = {};
  v.outside = shadow->inset ? 255 : 0;
  uint8_t *scratch = nullptr;
  if (!cached_view(t, sh, d, u, &v)) scratch = uncached_view(t, sh, area, d, u, &v);
  Cut cut = shadow->inset ? Cut{inner, {px, py, px + pw, py + ph}, 1} : Cut{outer, {bx, by, bx + bw, by + bh}, 0};
  paint_masked(t, v, area, cut, shadow->rgba);
  // Still null on the cached path, where the cache owns the mask.
  free(scratch);
}
