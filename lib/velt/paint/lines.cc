// The line boxes of an inline formatting context: inline-box pieces, text
// runs, atomic inlines, text decorations and the ellipsis of text-overflow
// and line clamping.
#include <algorithm>

#include "css/props.h"
#include "css/values.h"
#include "paint/paint.h"
#include "style/records.h"

namespace {

const char ellipsis[] = "\xE2\x80\xA6";  // U+2026
constexpr size_t ellipsis_len = 3;
constexpr float none = 1e30f;

// What every line of one block shares.
struct LinePaint {
  PaintTarget *t;
  Box *block;
  float ell;       // the content box's right edge
  float ell_w;     // width of the ellipsis in the block's style
  bool overflow;   // text-overflow: ellipsis applies
  int clamp_line;  // index of the clamped line, -1 when none
};

float font_px(const ComputedStyle *style) {
  return style ? style->slots[PROP_FONT_SIZE].value.len.px : 16;
}

int32_t decoration_flags(const Box *b) {
  return b->style ? static_cast<int32_t>(b->style->slots[PROP_TEXT_DECORATION_LINE].value.number) : 0;
}

// The line's right end over fragments other than inline-box pieces, from start.
float right_end(const Box *block, const LineBox &line, float start) {
  float r = start;
  for (int32_t k = 0; k < line.frag_count; k++) {
    const InlineFragment &f = block->frags[line.first_frag + k];
    if (f.kind != FRAG_INLINE) r = std::max(r, f.x + f.w);
  }
  return r;
}

// The baseline band of a font size at baseline b lies outside the clip's rows.
bool outside_band(const PaintTarget *t, float b, float s) {
  return t->origin_y + static_cast<float>(t->clip_y0) > b + s ||
         b - 2 * s > t->origin_y + static_cast<float>(t->clip_y1);
}

void draw_ellipsis(const LinePaint &lp, float x, float baseline) {
  glyph_run(lp.t, lp.block->style, ellipsis, ellipsis_len, x, baseline, 0);
}

// The first box from the text's parent up to the block with decoration flags, or null.
const Box *decorating_box(const Box *text, const Box *block) {
  for (const Box *d = text->parent; d; d = d->parent) {
    if (decoration_flags(d)) return d;
    if (d == block) break;
  }
  return nullptr;
}

float decoration_baseline(const LinePaint &lp, const LineBox &line, const InlineFragment &f, const Box *d) {
  if (d == lp.block) return line.baseline;
  for (int32_t k = 0; k < line.frag_count; k++) {
    const InlineFragment &p = lp.block->frags[line.first_frag + k];
    if (p.kind == FRAG_INLINE && p.box == d) return p.baseline;
  }
  return f.baseline;
}

void paint_decorations(const LinePaint &lp, const LineBox &line, const InlineFragment &f) {
  const Box *d = decorating_box(f.box, lp.block);
  if (!d) return;
  int32_t flags = decoration_flags(d);
  float b = decoration_baseline(lp, line, f, d);
  float s = font_px(d->style), metrics[3];
  font_metrics(d->style, metrics);
  float th = std::max(1.0f, s / 14);
  uint8_t rgba[4] = {0, 0, 0, 0};
  const CssColor *c = d->style->slots[PROP_TEXT_DECORATION_COLOR].value.color;
  if (c) color_to_rgba(c, rgba);
  if (flags & 1) fill_rect(lp.t, rgba, f.x, b + 0.1f * s, f.w, th);
  if (flags & 2) fill_rect(lp.t, rgba, f.x, b - metrics[0], f.w, th);
  if (flags & 4) fill_rect(lp.t, rgba, f.x, b - 0.3f * s, f.w, th);
}

// The byte length of the longest prefix of whole characters that ends by the limit.
size_t prefix_within(const ComputedStyle *style, const char *text, size_t len, float x, float limit,
                     float *width) {
  size_t taken = 0;
  float w = 0;
  while (taken < len) {
    size_t n = 1;
    while (taken + n < len && (static_cast<unsigned char>(text[taken + n]) & 0xC0) == 0x80) n++;
    float cw = text_width(style, text + taken, n);
    if (x + w + cw > limit) break;
    w += cw;
    taken += n;
  }
  *width = w;
  return taken;
}

// A text fragment that crosses the limit: its prefix and the ellipsis.
void paint_cut(const LinePaint &lp, const InlineFragment &f, float limit) {
  const char *text = f.box->text + f.offset;
  float at = limit;
  if (limit > f.x) {
    float w = 0;
    size_t n = prefix_within(f.box->style, text, f.length, f.x, limit, &w);
    if (n) glyph_run(lp.t, f.box->style, text, n, f.x, f.baseline, 0);
    at = f.x + w;
  }
  draw_ellipsis(lp, at, f.baseline);
}

// The second pass over a line; false when the line was cut.
bool paint_fragments(const LinePaint &lp, const LineBox &line, float limit) {
  for (int32_t k = 0; k < line.frag_count; k++) {
    const InlineFragment &f = lp.block->frags[line.first_frag + k];
    if (f.kind == FRAG_ATOMIC) {
      if (limit <= f.x) return false;
      paint_box(lp.t, f.box, 1);
      continue;
    }
    if (f.kind != FRAG_TEXT || outside_band(lp.t, f.baseline, font_px(f.box->style))) continue;
    if (f.x + f.w > limit) {
      paint_cut(lp, f, limit);
      return false;
    }
    const char *text = f.box->text + f.offset;
    if (f.length == 0 || text[0] != '\t')
      glyph_run(lp.t, f.box->style, text, f.length, f.x, f.baseline, line.justify_gap);
    paint_decorations(lp, line, f);
  }
  return true;
}

void paint_line(const LinePaint &lp, const LineBox &line, int32_t index) {
  float limit = none;
  if (lp.overflow && right_end(lp.block, line, -none) > lp.ell + 0.5f) limit = lp.ell - lp.ell_w;
  bool trailing = false;
  float e = 0;
  if (index == lp.clamp_line) {
    e = right_end(lp.block, line, line.x);
    if (e + lp.ell_w > lp.ell + 0.5f)
      limit = lp.ell - lp.ell_w;
    else
      trailing = true;
  }
  for (int32_t k = 0; k < line.frag_count; k++) {
    const InlineFragment &f = lp.block->frags[line.first_frag + k];
    if (f.kind == FRAG_INLINE && !kw(f.box->style, PROP_VISIBILITY, "hidden"))
      paint_box_decor(lp.t, f.box, f.x, f.y, f.w, f.h);
  }
  bool whole = paint_fragments(lp, line, limit);
  if (whole && trailing && !outside_band(lp.t, line.baseline, font_px(lp.block->style)))
    draw_ellipsis(lp, e, line.baseline);
}

}  // namespace

void paint_lines(PaintTarget *t, Box *box) {
  const ComputedStyle *style = box->style;
  if (!style) return;
  LinePaint lp = {t,
                  box,
                  box->x + box->w,
                  text_width(style, ellipsis, ellipsis_len),
                  kw(style, PROP_TEXT_OVERFLOW, "ellipsis") && !kw(style, PROP_OVERFLOW_X, "visible"),
                  line_clamp(box) - 1};
  for (int32_t i = 0; i < box->line_count; i++) paint_line(lp, box->lines[i], i);
}
