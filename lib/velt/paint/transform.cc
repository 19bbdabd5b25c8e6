// Transformed subtrees and mask layers: a box with a 2-D transform is painted
// into a layer and resampled through the inverse matrix; mask-image and
// clip-path build a coverage mask that stays on the target.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "css/css.h"
#include "css/props.h"
#include "document/buf.h"
#include "image/image.h"
#include "paint/paint.h"
#include "svg/svg.h"

namespace {

constexpr int32_t layer_side_limit = 8192;
// In pixels, such as 4096 by 4096; at four bytes each that is 64 MiB.
constexpr int64_t layer_area_limit = 0x1000000;
constexpr int32_t ink_depth_limit = 256;

// The caller keeps ownership of the pixels. Opacity is 1 because composite_pixel applies the
// target's own opacity later.
PaintTarget layer_over(uint8_t *pixels, int32_t w, int32_t h, float ox, float oy, int32_t bgra) {
  PaintTarget l = {};
  l.pixels = pixels;
  l.width = w, l.height = h, l.stride = 4 * w;
  l.origin_x = ox, l.origin_y = oy;
  l.clip_x1 = w, l.clip_y1 = h;
  l.opacity = 1;
  l.bgra = bgra;
  return l;
}

const char *slot_text_of(const Box *box, int32_t prop) {
  return box->style ? box->style->slots[prop].value.text : nullptr;
}

bool absent(const char *text) {
  return !text || ascii_ieq(text, "none");
}

// transform-origin in border-box coordinates.
void transform_origin(const Box *box, float bw, float bh, float *ox, float *oy) {
  *ox = bw / 2, *oy = bh / 2;
  const char *text = slot_text_of(box, PROP_TRANSFORM_ORIGIN);
  if (!text) return;
  float em = box->style->slots[PROP_FONT_SIZE].value.len.px;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  CssCursor cur = {list.items, 0, list.len};
  // Keywords pick their axis themselves, while lengths go by position: "top left" sets both to 0,
  // and "right 10px" puts x at bw and y at 10. A missing second value keeps the middle.
  for (int32_t n = 0; n < 2; n++) {
    const CssValue *v = cur_next(&cur);
    if (!v) break;
    if (cv_ident(v, "left")) {
      *ox = 0;
    } else if (cv_ident(v, "right")) {
      *ox = bw;
    } else if (cv_ident(v, "top")) {
      *oy = 0;
    } else if (cv_ident(v, "bottom")) {
      *oy = bh;
    } else if (!cv_ident(v, "center")) {
      if (n == 0) *ox = css_len_px(v, bw, em);
      if (n == 1) *oy = css_len_px(v, bh, em);
    }
  }
  cvlist_free(&list);
}

// p -> M (p - o) + o + (e, f), and back.
struct Mapping {
  // The columns are m[0], m[1] and m[2], m[3], with the shift in m[4], m[5]; inv uses the same
  // order.
  float m[6];
  float inv[4];
  float ox, oy;
  void forward(float x, float y, float *fx, float *fy) const {
    float dx = x - ox, dy = y - oy;
    *fx = m[0] * dx + m[2] * dy + ox + m[4];
    *fy = m[1] * dx + m[3] * dy + oy + m[5];
  }
  // The shift comes off before the inverse is applied, the reverse of the order in forward.
  void back(float x, float y, float *bx, float *by) const {
    float dx = x - ox - m[4], dy = y - oy - m[5];
    *bx = inv[0] * dx + inv[2] * dy + ox;
    *by = inv[1] * dx + inv[3] * dy + oy;
  }
};

Mapping mapping_of(const Box *box, const float m[6]) {
  Mapping map;
  memcpy(map.m, m, sizeof map.m);
  // paint_transformed has already refused a determinant near zero, so the divisions below are
  // defined.
  float det = m[0] * m[3] - m[1] * m[2];
  map.inv[0] = m[3] / det, map.inv[1] = -m[1] / det, map.inv[2] = -m[2] / det, map.inv[3] = m[0] / det;
  float bx, by, bw, bh;
  border_box(box, &bx, &by, &bw, &bh);
  transform_origin(box, bw, bh, &map.ox, &map.oy);
  // Now in document coordinates, as forward and back expect.
  map.ox += bx, map.oy += by;
  return map;
}

struct PixelBox {
  int32_t x0, y0, x1, y1;
};

// The layer's corners mapped forward, in target pixels within the clip.
PixelBox destination(const PaintTarget *t, const PaintTarget &layer, const Mapping &map) {
  float lx[2] = {layer.origin_x, layer.origin_x + static_cast<float>(layer.width)};
  float ly[2] = {layer.origin_y, layer.origin_y + static_cast<float>(layer.height)};
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  // A rotation can make any corner the outermost one, so all four are mapped.
  for (float x : lx) {
    for (float y : ly) {
      float fx, fy;
      map.forward(x, y, &fx, &fy);
      x0 = std::min(x0, fx), y0 = std::min(y0, fy), x1 = std::max(x1, fx), y1 = std::max(y1, fy);
    }
  }
  return PixelBox{std::max(px_start(x0 - t->origin_x), t->clip_x0), std::max(px_start(y0 - t->origin_y), t->clip_y0),
                  std::min(px_end(x1 - t->origin_x), t->clip_x1), std::min(px_end(y1 - t->origin_y), t->clip_y1)};
}

// Premultiplied colour and alpha, bilinear at layer position (u, v).
bool sample_layer(const PaintTarget &layer, float u, float v, float out[4]) {
  float fu0 = floorf(u), fv0 = floorf(v);
  // A position up to one pixel outside still blends with the edge, which softens the layer's
  // border. Testing before the casts keeps huge values out of int32_t.
  if (fu0 < -1 || fv0 < -1 || fu0 >= static_cast<float>(layer.width) || fv0 >= static_cast<float>(layer.height))
    return false;
  int32_t i0 = static_cast<int32_t>(fu0), j0 = static_cast<int32_t>(fv0);
  float fu = u - fu0, fv = v - fv0;
  // Fractions 0.25 and 0.5 give 0.375, 0.125, 0.375 and 0.125. In n below, bit 0 picks the right
  // column and bit 1 the lower row.
  const float w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
  out[0] = out[1] = out[2] = out[3] = 0;
  for (int n = 0; n < 4; n++) {
    int32_t i = i0 + (n & 1), j = j0 + (n >> 1);
    // A neighbour outside the layer adds nothing and so counts as transparent.
    if (i < 0 || j < 0 || i >= layer.width || j >= layer.height) continue;
    const uint8_t *p = layer.pixels + static_cast<ptrdiff_t>(j) * layer.stride + static_cast<ptrdiff_t>(i) * 4;
    for (int c = 0; c < 4; c++) out[c] += w[n] * static_cast<float>(p[c]);
  }
  return out[3] >= 0.5f;
}

void composite_pixel(PaintTarget *t, int32_t x, int32_t y, const float s[4]) {
  // The sample is premultiplied, so one factor scales colour and alpha alike. With k = 0.5, alpha
  // 128 and colour 100 over 200 give a = 64 and 200 * 191 / 255 + 50, rounded to 200.
  float k = static_cast<float>(mask_byte(t, x, y)) / 255 * t->opacity;
  int32_t a = static_cast<int32_t>(s[3] * k + 0.5f);
  if (a <= 0) return;
  a = std::min(a, 255);
  uint8_t *p = t->pixels + static_cast<ptrdiff_t>(y) * t->stride + static_cast<ptrdiff_t>(x) * 4;
  for (int c = 0; c < 3; c++) {
    float v = static_cast<float>(p[c]) * static_cast<float>(255 - a) / 255 + s[c] * k;
    p[c] = v > 255 ? 255 : static_cast<uint8_t>(v + 0.5f);
  }
  p[3] = static_cast<uint8_t>(a + p[3] * (255 - a) / 255);
}

void composite(PaintTarget *t, const PaintTarget &layer, const Mapping &map) {
  PixelBox d = destination(t, layer, map);
  for (int32_t j = d.y0; j < d.y1; j++) {
    for (int32_t i = d.x0; i < d.x1; i++) {
      float bx, by, s[4];
      // Going back from each target pixel leaves no holes when the matrix enlarges. The 0.5 aims
      // at the pixel centre; the next line takes it off again so that whole numbers are sample
      // indexes.
      map.back(t->origin_x + static_cast<float>(i) + 0.5f, t->origin_y + static_cast<float>(j) + 0.5f, &bx, &by);
      if (sample_layer(layer, bx - layer.origin_x - 0.5f, by - layer.origin_y - 0.5f, s)) composite_pixel(t, i, j, s);
    }
  }
}

// The box's ink as a layer size within the limits, or false.
bool layer_size(const float r[4], int32_t *w, int32_t *h) {
  // Edges move outwards: -2.5 to 97.5 becomes -3 to 98, 101 pixels. The checks run in double, so
  // oversized bounds and NaN fail before any cast.
  double x0 = floor(r[0]), y0 = floor(r[1]);
  double lw = ceil(r[2]) - x0, lh = ceil(r[3]) - y0;
  if (!(lw >= 1 && lw <= layer_side_limit && lh >= 1 && lh <= layer_side_limit)) return false;
  if (lw * lh > static_cast<double>(layer_area_limit)) return false;
  *w = static_cast<int32_t>(lw), *h = static_cast<int32_t>(lh);
  return true;
}

bool clips_horizontally(const Box *box) {
  return box->style && box->kind != BOX_INLINE && !kw(box->style, PROP_OVERFLOW_X, "visible");
}

void widen(float r[4], float x0, float y0, float x1, float y1) {
  r[0] = std::min(r[0], x0), r[1] = std::min(r[1], y0);
  r[2] = std::max(r[2], x1), r[3] = std::max(r[3], y1);
}

// The border box of the box in target pixels within the clip.
PixelBox mask_rect(const PaintTarget *t, const Box *box) {
  float x, y, w, h;
  border_box(box, &x, &y, &w, &h);
  PixelBox r = {std::max(px_start(x - t->origin_x), t->clip_x0), std::max(px_start(y - t->origin_y), t->clip_y0),
                std::min(px_end(x + w - t->origin_x), t->clip_x1), std::min(px_end(y + h - t->origin_y), t->clip_y1)};
  // A box clipped away entirely gets size 0, not a negative one, which paint_layer would turn into
  // a huge size_t.
  r.x1 = std::max(r.x1, r.x0), r.y1 = std::max(r.y1, r.y0);
  return r;
}

// Each mask byte times the layer's alpha / 255.
void multiply_alpha(uint8_t *mask, const uint8_t *layer, size_t n) {
  for (size_t i = 0; i < n; i++) mask[i] = static_cast<uint8_t>(mask[i] * layer[i * 4 + 3] / 255);
}

}  // namespace

// The rectangle only grows, so it must start inverted, as paint_transformed does with 1e30 and
// -1e30.
void ink_rect(const Box *box, float rect[4], int32_t depth) {
  if (box->kind != BOX_INLINE && box->kind != BOX_TEXT && box->kind != BOX_BR) {
    float x, y, w, h;
    border_box(box, &x, &y, &w, &h);
    float g = 2 + (box->style ? shadow_reach(box->style) : 0);
    widen(rect, x - g, y - g, x + w + g, y + h + g);
  }
  for (int32_t i = 0; i < box->frag_count; i++) {
    const InlineFragment &f = box->frags[i];
    widen(rect, f.x, f.y, f.x + f.w, f.y + f.h);
  }
  // The box itself is already counted. Its children are left out if it clips sideways, or below
  // depth 256, which bounds the recursion.
  if (depth > ink_depth_limit || clips_horizontally(box)) return;
  for (const Box *c = box->first; c; c = c->next) ink_rect(c, rect, depth + 1);
}

// Returns 1 when the box is dealt with, even if nothing was drawn, and 0 with the target's pixels
// untouched when no layer could be made.
int32_t paint_transformed(PaintTarget *t, Box *box, const float matrix[6]) {
  if (t->probe) return 1;
  float r[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  ink_rect(box, r, 0);
  if (!(r[2] > r[0]) || !(r[3] > r[1])) return 1;
  // A matrix that flattens the box, such as a scale to 0, has no inverse and leaves nothing to
  // draw; NaN also ends here.
  if (!(fabsf(matrix[0] * matrix[3] - matrix[1] * matrix[2]) >= 1e-6f)) return 1;
  int32_t w, h;
  if (!layer_size(r, &w, &h)) return 0;
  auto *pixels = static_cast<uint8_t *>(calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 4));
  if (!pixels) return 0;
  PaintTarget layer = layer_over(pixels, w, h, floorf(r[0]), floorf(r[1]), t->bgra);
  Box *outer = transformed_box;
  transformed_box = box;
  paint_stacking(&layer, box);
  // Puts back the earlier value, not null, so an enclosing call finds its own box again.
  transformed_box = outer;
  composite(t, layer, mapping_of(box, matrix));
  free(pixels);
  return 1;
}

// After a return of 1 the target holds a newly allocated mask and *saved its former state,
// including any earlier mask. After 0 both are unchanged.
int32_t paint_layer(PaintTarget *t, Box *box, PaintTarget *saved) {
  if (!box->style) return 0;
  const char *mask_image = slot_text_of(box, PROP_MASK_IMAGE);
  if (absent(mask_image) && absent(slot_text_of(box, PROP_CLIP_PATH))) return 0;
  *saved = *t;
  PixelBox a = mask_rect(t, box);
  int32_t w = a.x1 - a.x0, h = a.y1 - a.y0;
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  auto *pixels = static_cast<uint8_t *>(xmalloc((n + 1) * 4));
  auto *mask = static_cast<uint8_t *>(xmalloc(n + 1));
  memset(pixels, 0, (n + 1) * 4);
  PaintTarget layer = layer_over(pixels, w, h, t->origin_x + static_cast<float>(a.x0),
                                 t->origin_y + static_cast<float>(a.y0), t->bgra);
  if (absent(mask_image)) {
    // With only a clip-path, full alpha lets the mask start as a copy of the target's current one.
    memset(pixels, 0xFF, n * 4);
  } else {
    float x, y, bw, bh;
    border_box(box, &x, &y, &bw, &bh);
    paint_layers_of(&layer, box, PROP_MASK_IMAGE, x, y, bw, bh);
  }
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      size_t k = static_cast<size_t>(j) * w + i;
      // Multiplying by the current mask makes nested masks narrow each other: 128 within 128 gives
      // 64.
      mask[k] = static_cast<uint8_t>(pixels[k * 4 + 3] * mask_byte(t, a.x0 + i, a.y0 + j) / 255);
    }
  // The clip shape reuses this buffer, so the mask image must be erased first.
  memset(pixels, 0, n * 4);
  // Without a painted clip shape the layer is still empty, and multiplying by it would wipe out
  // the mask.
  if (clip_path_paint(&layer, box)) multiply_alpha(mask, pixels, n);
  free(pixels);
  t->mask = mask;
  t->mask_x0 = a.x0, t->mask_y0 = a.y0, t->mask_x1 = a.x1, t->mask_y1 = a.y1;
  return 1;
}
