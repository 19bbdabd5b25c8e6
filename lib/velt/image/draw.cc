// Drawing cache entries into a paint target: lazy decoding, the decoded-bytes
// budget, row copies and bilinear sampling.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "image/image.h"
#include "paint/paint.h"
#include "svg/svg.h"

namespace {

// Paints one cached image into a rectangle of the target. draw_image hands an SVG entry to
// svg_render under a narrowed clip; for any other it clips the destination, stamps the entry's
// last use, makes sure pixels exist, then copies rows or samples them through blend_rgba. Decoding
// charges the shared cache twice, pixel_bytes for any image and decoded_bytes for large ones, and
// release_pixels takes both charges back. Eviction follows last_use and picks only entries whose
// encoded bytes are still held.
struct PixelRect {
  int32_t x0, y0, x1, y1;
};

// The destination pixels of x, y, w, h inside the clip; false when empty.
bool dest_rect(const PaintTarget *t, float x, float y, float w, float h, PixelRect *r) {
  r->x0 = px_start(x - t->origin_x);
  r->y0 = px_start(y - t->origin_y);
  r->x1 = px_end(x + w - t->origin_x);
  r->y1 = px_end(y + h - t->origin_y);
  // copy_rows writes with memcpy and tests no bounds, so this clamp is what keeps it inside the
  // clip. blend_rgba tests again for itself.
  if (r->x0 < t->clip_x0) r->x0 = t->clip_x0;
  if (r->y0 < t->clip_y0) r->y0 = t->clip_y0;
  if (r->x1 > t->clip_x1) r->x1 = t->clip_x1;
  if (r->y1 > t->clip_y1) r->y1 = t->clip_y1;
  return r->x0 < r->x1 && r->y0 < r->y1;
}

void release_pixels(ImageEntry *e) {
  ImageCache *c = e->cache;
  free(e->pixels);
  e->pixels = nullptr;
  // The refund must equal the charge made in ensure_pixels, which asks for the same size before
  // any pixels exist.
  c->pixel_bytes -= image_pixel_bytes(e);
  if (image_pixel_bytes(e) > IMAGE_SMALL_BYTES) c->decoded_bytes -= image_pixel_bytes(e);
}

// The least recently drawn image that can be decoded again, or NULL.
ImageEntry *oldest_decoded(ImageCache *c, const ImageEntry *keep) {
  ImageEntry *oldest = nullptr;
  for (int32_t i = 0; i < c->count; i++) {
    ImageEntry *e = &c->entries[i];
    // An entry whose encoded bytes were dropped has its only copy in pixels, so it is passed over
    // and stays in memory.
    if (e == keep || !e->pixels || !e->encoded) continue;
    if (!oldest || e->last_use < oldest->last_use) oldest = e;
  }
  return oldest;
}

// Drops the pixels of the least recently drawn large images past the budget.
void evict_past_budget(ImageCache *c, const ImageEntry *keep) {
  // Each pass clears the pixels of one entry, so the loop ends even when the entry picked is small
  // and leaves decoded_bytes as it was.
  while (c->decoded_bytes > IMAGE_DECODED_BUDGET) {
    ImageEntry *oldest = oldest_decoded(c, keep);
    if (!oldest) return;
    release_pixels(oldest);
  }
}

// Makes room for need more bytes under the document's pixel budget.
void make_room(ImageCache *c, const ImageEntry *keep, uint64_t need) {
  // With a budget of 100, 90 in use and 30 needed, entries go until at most 70 remain. Running out
  // of candidates is no failure: the decode goes ahead and draw_image releases the pixels after
  // the draw.
  while (c->pixel_bytes + need > image_pixel_budget) {
    ImageEntry *oldest = oldest_decoded(c, keep);
    if (!oldest) return;
    release_pixels(oldest);
  }
}

void drop_encoded(ImageEntry *e) {
  free(e->encoded);
  e->encoded = nullptr;
  e->encoded_len = 0;
}

// Decodes a cache entry's bytes at its first draw; false when it cannot draw.
bool ensure_pixels(ImageEntry *e) {
  if (e->pixels) return true;
  if (!e->encoded || !e->cache) return false;
  uint64_t need = image_pixel_bytes(e);
  if (need > image_pixel_budget) return false;
  make_room(e->cache, e, need);
  // Decoding into a scratch entry leaves e unchanged on failure. The decoded size must match the
  // recorded one, since the byte charge and the row arithmetic both use e's width and height.
  ImageEntry scratch = {};
  if (!decode_image(e->encoded, e->encoded_len, &scratch) || !scratch.pixels || scratch.width != e->width ||
      scratch.height != e->height) {
    free(scratch.pixels);
    velt_node_free(scratch.svg_doc);
    // Without encoded bytes the next draw returns false at once, so a broken image is decoded only
    // once.
    drop_encoded(e);
    return false;
  }
  e->pixels = scratch.pixels;
  e->cache->pixel_bytes += need;
  // Small images trade their encoded bytes for permanent pixels, but only within the budget. Over
  // it the bytes stay, so that draw_image can release the pixels and decode again later.
  if (need <= IMAGE_SMALL_BYTES) {
    if (e->cache->pixel_bytes <= image_pixel_budget) drop_encoded(e);
  } else {
    e->cache->decoded_bytes += need;
    evict_past_budget(e->cache, e);
  }
  return true;
}

uint8_t *target_px(const PaintTarget *t, int32_t x, int32_t y) {
  return t->pixels + static_cast<ptrdiff_t>(y) * t->stride + static_cast<ptrdiff_t>(x) * 4;
}

uint8_t mask_at(const PaintTarget *t, int32_t x, int32_t y) {
  if (!t->mask) return 255;
  if (x < t->mask_x0 || x >= t->mask_x1 || y < t->mask_y0 || y >= t->mask_y1) return 0;
  // Mask rows are packed to the mask box's width: in a box from x 10 to 20 and from y 5, the point
  // 12, 6 reads byte 1 * 10 + 2 = 12.
  return t->mask[static_cast<ptrdiff_t>(y - t->mask_y0) * (t->mask_x1 - t->mask_x0) + (x - t->mask_x0)];
}

void as_rgba(const ImageEntry *e, const uint8_t *p, uint8_t out[4]) {
  out[0] = e->bgra ? p[2] : p[0];
  out[1] = p[1];
  out[2] = e->bgra ? p[0] : p[2];
  out[3] = p[3];
}

// Rows one to one: whole copies, or runs of full mask coverage.
void copy_rows(PaintTarget *t, const ImageEntry *e, int32_t ix, int32_t iy, const PixelRect &r) {
  for (int32_t py = r.y0; py < r.y1; py++) {
    // ix and iy are the image's corner in target pixels and may be negative: with ix -3 and a clip
    // at 0, each row starts at source column 3.
    const uint8_t *src = e->pixels + (static_cast<size_t>(py - iy) * e->width + (r.x0 - ix)) * 4;
    if (!t->mask) {
      memcpy(target_px(t, r.x0, py), src, static_cast<size_t>(r.x1 - r.x0) * 4);
      continue;
    }
    for (int32_t px = r.x0; px < r.x1; px++, src += 4) {
      uint8_t m = mask_at(t, px, py);
      if (m == 255) {
        memcpy(target_px(t, px, py), src, 4);
      } else if (m) {
        uint8_t c[4];
        as_rgba(e, src, c);
        blend_rgba(t, px, py, c);
      }
    }
  }
}

struct Sample {
  int32_t i0, i1;
  float f;
};

Sample sample_at(float s, int32_t size) {
  float fl = floorf(s);
  Sample r;
  r.f = s - fl;
  if (r.f < 0) r.f = 0;
  // Both indices clamp to the image, so edges repeat. For size 4, s = -0.5 gives column 0 twice
  // and s = 3.5 gives column 3 twice.
  int32_t i = static_cast<int32_t>(fl);
  r.i0 = i < 0 ? 0 : i > size - 1 ? size - 1 : i;
  r.i1 = i + 1 < 0 ? 0 : i + 1 > size - 1 ? size - 1 : i + 1;
  return r;
}

void bilinear(const ImageEntry *e, const Sample &sx, const Sample &sy, uint8_t out[4]) {
  const uint8_t *row0 = e->pixels + static_cast<size_t>(sy.i0) * e->width * 4;
  const uint8_t *row1 = e->pixels + static_cast<size_t>(sy.i1) * e->width * 4;
  const uint8_t *p00 = row0 + sx.i0 * 4, *p01 = row0 + sx.i1 * 4, *p10 = row1 + sx.i0 * 4,
                *p11 = row1 + sx.i1 * 4;
  float fx = sx.f, fy = sy.f;
  uint8_t c[4];
  for (int k = 0; k < 4; k++)
    c[k] = static_cast<uint8_t>((p00[k] * (1 - fx) + p01[k] * fx) * (1 - fy) +
                                (p10[k] * (1 - fx) + p11[k] * fx) * fy + 0.5f);
  as_rgba(e, c, out);
}

void sample_rows(PaintTarget *t, const ImageEntry *e, float x, float y, float w, float h,
                 const PixelRect &r) {
  for (int32_t py = r.y0; py < r.y1; py++) {
    // Pixel centres map to pixel centres. Two source pixels drawn 4 wide at 0 put target pixel 0
    // at -0.25 and pixel 1 at 0.25, a quarter of the way from column 0 to column 1.
    Sample sy = sample_at(
        (static_cast<float>(py) + t->origin_y + 0.5f - y) * static_cast<float>(e->height) / h - 0.5f,
        e->height);
    for (int32_t px = r.x0; px < r.x1; px++) {
      Sample sx = sample_at(
          (static_cast<float>(px) + t->origin_x + 0.5f - x) * static_cast<float>(e->width) / w - 0.5f,
          e->width);
      uint8_t c[4];
      bilinear(e, sx, sy, c);
      blend_rgba(t, px, py, c);
    }
  }
}

bool can_copy(const PaintTarget *t, const ImageEntry *e, float x, float y, float w, float h) {
  float ix = x - t->origin_x, iy = y - t->origin_y;
  // Copying overwrites the target, so it needs an opaque source, full opacity, equal byte order,
  // unscaled size and whole pixel offsets.
  return e->opaque && (e->bgra != 0) == (t->bgra != 0) && t->opacity == 1.0f &&
         w == static_cast<float>(e->width) && h == static_cast<float>(e->height) && ix == floorf(ix) &&
         iy == floorf(iy);
}

}  // namespace

void blend_rgba(PaintTarget *t, int32_t x, int32_t y, const uint8_t rgba[4]) {
  if (x < t->clip_x0 || x >= t->clip_x1 || y < t->clip_y0 || y >= t->clip_y1) return;
  int32_t a = static_cast<int32_t>(rgba[3] * t->opacity + 0.5f);
  if (t->mask) {
    if (x < t->mask_x0 || x >= t->mask_x1 || y < t->mask_y0 || y >= t->mask_y1) return;
    a = div255(a * mask_at(t, x, y));
  }
  if (a <= 0) return;
  uint8_t *p = target_px(t, x, y);
  int ri = t->bgra ? 2 : 0, bi = t->bgra ? 0 : 2;
  if (a > 254) {
    p[ri] = rgba[0], p[1] = rgba[1], p[bi] = rgba[2], p[3] = 255;
    return;
  }
  // The target holds premultiplied colour: only the source is multiplied by a, while what is there
  // is scaled by 255 - a.
  int32_t g = 255 - a;
  p[ri] = static_cast<uint8_t>(div255(a * rgba[0] + g * p[ri]));
  p[1] = static_cast<uint8_t>(div255(a * rgba[1] + g * p[1]));
  p[bi] = static_cast<uint8_t>(div255(a * rgba[2] + g * p[bi]));
  p[3] = static_cast<uint8_t>(a + div255(g * p[3]));
}

void draw_image(PaintTarget *t, ImageEntry *e, const uint8_t colour[4], const ComputedStyle *style, float x,
                float y, float w, float h) {
  if (!(w > 0) || !(h > 0) || t->probe) return;
  if (e->svg_doc) {
    // An SVG image paints inside the rectangle it is drawn into, never beyond.
    int32_t saved[4] = {t->clip_x0, t->clip_y0, t->clip_x1, t->clip_y1};
    auto edge = [](float v) { return static_cast<int32_t>(floorf(v + 0.5f)); };
    t->clip_x0 = std::max(t->clip_x0, edge(x - t->origin_x));
    t->clip_y0 = std::max(t->clip_y0, edge(y - t->origin_y));
    t->clip_x1 = std::min(t->clip_x1, edge(x + w - t->origin_x));
    t->clip_y1 = std::min(t->clip_y1, edge(y + h - t->origin_y));
    if (t->clip_x0 < t->clip_x1 && t->clip_y0 < t->clip_y1) svg_render(t, e->svg_elem, colour, style, 1, x, y, w, h);
    t->clip_x0 = saved[0], t->clip_y0 = saved[1], t->clip_x1 = saved[2], t->clip_y1 = saved[3];
    return;
  }
  PixelRect r;
  if (e->width <= 0 || e->height <= 0 || !dest_rect(t, x, y, w, h, &r)) return;
  // An entry without a cache has no clock and is never decoded here, so it draws only if it
  // already has pixels.
  e->last_use = e->cache ? ++e->cache->use_clock : 0;
  if (!ensure_pixels(e)) return;
  if (can_copy(t, e, x, y, w, h))
    copy_rows(t, e, static_cast<int32_t>(x - t->origin_x), static_cast<int32_t>(y - t->origin_y), r);
  else
    sample_rows(t, e, x, y, w, h, r);
  // Beyond what the budget leaves, the pixels live for one draw only.
  if (e->cache && e->encoded && e->cache->pixel_bytes > image_pixel_budget) release_pixels(e);
}
