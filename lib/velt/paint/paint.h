// Painting: raster primitives over a PaintTarget, glyphs and text lines, and
// the box painter's entry points.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "layout/layout.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// v / 255 for 0 <= v <= 255 x 255, in the shift form.
static inline int32_t div255(int32_t v) {
  return (v + (v >> 8) + 1) >> 8;
}

// Raster primitives (raster.cc). Coordinates are document px unless the name
// says pixel; coverage and mask bytes are 0..255.
void blend_pixel(PaintTarget *t, int32_t x, int32_t y, const uint8_t rgba[4], int32_t coverage);
// Full coverage on pixels x0 up to x1 of a row; the caller keeps it inside the clip and maskless.
void fill_span(PaintTarget *t, int32_t row, int32_t x0, int32_t x1, const uint8_t rgba[4]);
void fill_round_rect(PaintTarget *t, const CornerRadii *r, const uint8_t rgba[4], float x, float y, float w,
                     float h);
int32_t round_rect_coverage(const CornerRadii *r, float px, float py, float x0, float y0, float x1, float y1);
int corner_outside(const CornerRadii *r, float x, float y, float x0, float y0, float x1, float y1);
int round_rect_contains(const CornerRadii *r, float x, float y, float x0, float y0, float x1, float y1);
CornerRadii radii_from_style(const ComputedStyle *style, float w, float h);
void radii_clamp(CornerRadii *r, float w, float h);
// widths: top, right, bottom, left.
void radii_inner(const CornerRadii *r, const float widths[4], CornerRadii *out);
void snap_rect(const PaintTarget *t, float *x, float *y, float *w, float *h);
void clip_intersect(PaintTarget *t, float x0, float y0, float x1, float y1);
// 1 when a mask was installed (saved then holds the target as it was), else 0.
int round_clip_push(PaintTarget *t, const CornerRadii *r, PaintTarget *saved, float x, float y, float w,
                    float h);
// inner 0: the padding box, 1: the content box.
int round_clip_box(PaintTarget *t, const Box *box, int inner, PaintTarget *saved);
// The mask byte at a target pixel: 255 without a mask, 0 outside its rectangle.
int32_t mask_byte(const PaintTarget *t, int32_t x, int32_t y);
// Frees the installed mask and puts back the saved mask and mask rectangle.
void mask_restore(PaintTarget *t, const PaintTarget *saved);
// Document coordinate minus origin to a pixel index: floor for starts, ceiling for ends.
int32_t px_start(float v);
int32_t px_end(float v);

// Text (text.cc, lines.cc).
void glyph_run(PaintTarget *t, const ComputedStyle *style, const char *text, size_t len, float x, float y,
               float space_extra);
// The line boxes of a box with BOX_INLINE_CTX.
void paint_lines(PaintTarget *t, Box *box);

// Box painting (box.cc): non-zero while text is painted into a mask layer.
extern int32_t text_mask_mode;
// A box and its in-flow subtree; with as_root 0 a positioned box is deferred.
void paint_box(PaintTarget *t, Box *box, int32_t as_root);

// Box decorations (decor.cc): shadows, background and borders on a border-box rectangle.
void paint_box_decor(PaintTarget *t, Box *box, float x, float y, float w, float h);
// The borders of a box alone, on its border box.
void paint_box_borders(PaintTarget *t, const Box *box, float x, float y, float w, float h);

// One parsed box-shadow; a box has at most 8, in the order written.
typedef struct BoxShadow {
  float x, y, blur, spread;  // px
  uint8_t rgba[4];
  int32_t inset;
} BoxShadow;

// Border style codes of BorderSide.
enum { SIDE_DOUBLE = 50, SIDE_DASHED = 100, SIDE_DOTTED = 111, SIDE_SOLID = 115 };

typedef struct BorderSide {
  uint8_t rgba[4];  // after 3-D shading
  int32_t code;
  float width;  // the laid-out border width
} BorderSide;

void paint_outline(PaintTarget *t, const ComputedStyle *style, float x, float y, float w, float h);
// The shadow count, 0 when box-shadow is absent or invalid.
int32_t parse_box_shadow(const ComputedStyle *style, BoxShadow out[8]);
// How far ink can reach beyond the border box.
float ink_margin(const ComputedStyle *style);
// side: 0 top, 1 right, 2 bottom, 3 left.
void border_side(const Box *box, int32_t side, BorderSide *out);
// A form control that keeps its default sunken or raised 2 to 3 px border.
int control_default_border(const Box *box);

// Box shadows (shadow.cc): one shadow around the border box (outer) or inside
// the padding box (inset).
void paint_shadow(PaintTarget *t, const BoxShadow *shadow, const CornerRadii *outer, const CornerRadii *inner,
                  float bx, float by, float bw, float bh, float px, float py, float pw, float ph);
// A running-sum box filter over [i - left, i + right] of count samples step
// bytes apart; reads beyond the run repeat its end samples. scratch: count bytes.
void box_blur(uint8_t *samples, int32_t count, int32_t step, int32_t left, int32_t right, uint8_t *scratch);
// Three box blurs approximating a Gaussian of blur size d.
void blur3(uint8_t *samples, int32_t count, int32_t step, int32_t d, uint8_t *scratch);
// One axis of a shadow mask: samples first .. first + length - 1 (document
// pixels), of which removed equal ones after index split are stored once.
typedef struct ShadowAxis {
  int32_t first, length, removed, split;
} ShadowAxis;
// radii: the two corners at start, then the two at end; k the blur's reach.
void shadow_axis(int32_t u, int32_t k, ShadowAxis *result, float start, float end, const float radii[4]);
// Uses of the process-wide shadow mask cache.
typedef struct ShadowStats {
  uint64_t hits, misses, uncached;
} ShadowStats;
extern ShadowStats shadow_stats;

// Stacking order (box.cc). The body box whose background went to the canvas.
extern Box *canvas_body;
// The box now painted into a transformed layer.
extern Box *transformed_box;
void paint_stacking(PaintTarget *t, Box *box);
void paint_positioned(PaintTarget *t, Box *box);
void box_clip(PaintTarget *t, const Box *box);
void apply_css_clip(PaintTarget *t, const Box *box);
int clips_overflow(const Box *box);
int has_url(const char *text);
// An HTML element of the tag name.
int html_tag_is(const Node *n, const char *name);
// The border box of a laid-out box.
void border_box(const Box *box, float *x, float *y, float *w, float *h);

// Transformed subtrees and mask layers (transform.cc).
// 1 when the box is done, 0 when the caller paints it untransformed.
int32_t paint_transformed(PaintTarget *t, Box *box, const float matrix[6]);
// 1 when a mask was installed: the caller later calls mask_restore with saved.
int32_t paint_layer(PaintTarget *t, Box *box, PaintTarget *saved);
// Widens rect {x0, y0, x1, y1} by the ink of the box and its descendants.
void ink_rect(const Box *box, float rect[4], int32_t depth);

// Form controls (control.cc): the control of a replaced box's element.
void paint_control(PaintTarget *t, Box *box);

#ifdef __cplusplus
}
#endif
