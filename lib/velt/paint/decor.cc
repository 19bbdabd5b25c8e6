// Borders, backgrounds, box-shadows and outlines of a box.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "css/css.h"
#include "css/props.h"
#include "css/values.h"
#include "document/node.h"
#include "image/image.h"
#include "paint/paint.h"

namespace {

// Paints what surrounds a box's content, working from its computed style and border widths.
// paint_box_decor sets the stacking: outer shadows, then background or a plain control frame, then
// inset shadows, then borders. Shadows and borders are first turned from style slots into small
// records (BoxShadow, BorderSide). Borders then take one of two routes: plain rectangles for
// uniform square boxes, or a per-pixel sampler for rounded, dotted or mixed ones. Clipping to text
// or to round corners works by swapping the mask in the shared PaintTarget and putting the old one
// back afterwards, in reverse order.
const uint8_t frame_rgba[4] = {143, 143, 157, 255};
const uint8_t white_rgba[4] = {255, 255, 255, 255};

// A null style or a slot without a colour gives alpha 0, which callers read as nothing to paint.
void slot_rgba(const ComputedStyle *style, int32_t prop, uint8_t out[4]) {
  const CssColor *c = style ? style->slots[prop].value.color : nullptr;
  if (c) {
    color_to_rgba(c, out);
  } else {
    memset(out, 0, 4);
  }
}

const char *slot_text(const ComputedStyle *style, int32_t prop) {
  return style ? style->slots[prop].value.text : nullptr;
}

bool text_is_none(const char *text) {
  return !text || ascii_ieq(text, "none");
}

// Unlike the two slot readers above, this one needs a non-null style.
float font_px(const ComputedStyle *style) {
  return style->slots[PROP_FONT_SIZE].value.len.px;
}

// Side order is top, right, bottom, left here and in every per-side array below, so widths[3] is
// the left edge and widths[0] the top.
void widths_of(const Box *box, float out[4]) {
  for (int i = 0; i < 4; i++) out[i] = box->border[i];
}

// The shadow value being read.
struct ShadowReader {
  BoxShadow cur;
  // Counts the lengths read so far for the current shadow, and is also the index of the next slot:
  // x, y, blur, spread.
  int32_t lengths;
  bool inset_seen;
};

// Runs before the first shadow and again after each comma. The colour begins as the element's own
// text colour, so a shadow that names no colour, or names currentcolor, ends up with it.
void shadow_start(ShadowReader &r, const ComputedStyle *style) {
  r.cur = BoxShadow{};
  slot_rgba(style, PROP_COLOR, r.cur.rgba);
  r.lengths = 0;
  r.inset_seen = false;
}

// false when the length makes the value invalid.
bool shadow_length(ShadowReader &r, const CssValue *v, const ComputedStyle *style) {
  float px = css_len_px(v, 0, font_px(style));
  float *slots[4] = {&r.cur.x, &r.cur.y, &r.cur.blur, &r.cur.spread};
  // Index 2 is the blur: a negative one invalidates the whole list, and a large one is capped at
  // 300 zoomed pixels. Offsets and spread may be negative.
  if (r.lengths == 2) {
    if (px < 0) return false;
    px = std::min(px, 300 * doc_zoom());
  }
  *slots[r.lengths++] = px;
  return true;
}

// Reads one value at the cursor into r; false when the whole list is invalid.
bool shadow_token(ShadowReader &r, CssCursor *cur, const ComputedStyle *style, BoxShadow out[8], int32_t *n) {
  CssValue *v = cur_peek(cur);
  if (v->type == CSS_COMMA) {
    // A shadow needs at least x and y before its comma. Stopping at seven finished entries leaves
    // room in out[8] for the last one, which parse_box_shadow appends after the loop.
    if (r.lengths < 2 || *n >= 7) return false;
    out[(*n)++] = r.cur;
    shadow_start(r, style);
    cur_next(cur);
    return true;
  }
  if (cv_ident(v, "inset") && !r.inset_seen) {
    r.inset_seen = true;
    r.cur.inset = 1;
    cur_next(cur);
    return true;
  }
  // A bare number counts as a length only when it is zero. Other numbers, and a fifth length, fall
  // through to parse_color below. The length limit also keeps shadow_length inside its four slots.
  if ((v->type == CSS_DIMENSION || (v->type == CSS_NUMBER && v->num == 0)) && r.lengths < 4) {
    cur_next(cur);
    return shadow_length(r, v, style);
  }
  CssColor c;
  if (!parse_color(cur, &c)) return false;
  if (!c.currentcolor) color_to_rgba(&c, r.cur.rgba);
  return true;
}

// 3-D shading: factor 1 darkens to two thirds, -1 lightens by a third.
void shade(uint8_t rgba[4], int darken) {
  // Integer arithmetic on the three colour channels, with alpha left alone: 143 darkens to 95 and
  // lightens to 143 + 112 / 3 = 180.
  for (int i = 0; i < 3; i++)
    rgba[i] = static_cast<uint8_t>(darken ? rgba[i] * 2 / 3 : rgba[i] + (255 - rgba[i]) / 3);
}

// Indexed by side number, in the same order as box->border, so one index picks width, style and
// colour together.
const int32_t style_props[4] = {PROP_BORDER_TOP_STYLE, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_BOTTOM_STYLE,
                                PROP_BORDER_LEFT_STYLE};
const int32_t color_props[4] = {PROP_BORDER_TOP_COLOR, PROP_BORDER_RIGHT_COLOR, PROP_BORDER_BOTTOM_COLOR,
                                PROP_BORDER_LEFT_COLOR};
// Corners run clockwise from the top left, the order in which sampled_borders reads the radii: 0
// and 3 are on the left, 1 and 2 on the right.
const int32_t radius_props[4] = {PROP_BORDER_TOP_LEFT_RADIUS, PROP_BORDER_TOP_RIGHT_RADIUS,
                                 PROP_BORDER_BOTTOM_RIGHT_RADIUS, PROP_BORDER_BOTTOM_LEFT_RADIUS};

bool is_control_element(const Node *n) {
  static const char *const names[] = {"button", "input", "select", "textarea"};
  for (const char *name : names)
    if (html_tag_is(n, name)) return true;
  return false;
}

bool all_styles(const ComputedStyle *s, const char *keyword) {
  for (int32_t p : style_props)
    if (!kw(s, p, keyword)) return false;
  return true;
}

// The horizontal radius may be stored as pixels or percent and the vertical one separately, so all
// three must be zero for a square corner.
bool radius_zero(const StyleSlot &slot) {
  return slot.value.len.px == 0 && slot.value.len.percent == 0 && slot.vradius == 0;
}

// The outer shadows (inset 0) or the inset ones (inset 1), last written first.
void paint_shadows(PaintTarget *t, const Box *box, const BoxShadow *list, int32_t n, int32_t inset, float x,
                   float y, float w, float h) {
  if (!n) return;
  // Snapping comes first because the radii and the padding rectangle must be derived from the
  // pixel-aligned size.
  snap_rect(t, &x, &y, &w, &h);
  float widths[4];
  widths_of(box, widths);
  CornerRadii outer = radii_from_style(box->style, w, h), inner;
  radii_inner(&outer, widths, &inner);
  // The padding box: the border box less its border widths. It goes to paint_shadow along with the
  // inner radii, for inset and outer shadows alike.
  float px = x + widths[3], py = y + widths[0];
  float pw = w - widths[1] - widths[3], ph = h - widths[0] - widths[2];
  // Going backwards lets the first shadow in the list land on top of the later ones.
  for (int32_t i = n - 1; i >= 0; i--)
    if (list[i].inset == inset) paint_shadow(t, &list[i], &outer, &inner, x, y, w, h, px, py, pw, ph);
}

void paint_control_frame(PaintTarget *t, const Box *box, float x, float y, float w, float h) {
  snap_rect(t, &x, &y, &w, &h);
  uint8_t bg[4];
  slot_rgba(box->style, PROP_BACKGROUND_COLOR, bg);
  // The frame is made by overpainting: a full rectangle with radius 4, then one inset by a pixel
  // with radius 3, which leaves a one-pixel ring. A background of alpha 0 is replaced by white, or
  // the frame colour would fill the control.
  fill_round(t, frame_rgba, x, y, w, h, 4);
  fill_round(t, bg[3] ? bg : white_rgba, x + 1, y + 1, w - 2, h - 2, 3);
}


// background-clip: text. Installs the box's text as the target's mask; saved
// keeps the old mask. false when no layer is left after the clip.
bool push_text_mask(PaintTarget *t, Box *box, float x, float y, float w, float h, PaintTarget *saved) {
  // The layer covers just the part of the box inside the current clip, in target pixels. An empty
  // overlap returns before anything is allocated or t is changed, so the caller has nothing to
  // restore.
  int32_t x0 = std::max(px_start(x - t->origin_x), t->clip_x0);
  int32_t y0 = std::max(px_start(y - t->origin_y), t->clip_y0);
  int32_t x1 = std::min(px_end(x + w - t->origin_x), t->clip_x1);
  int32_t y1 = std::min(px_end(y + h - t->origin_y), t->clip_y1);
  if (x1 <= x0 || y1 <= y0) return false;
  int32_t lw = x1 - x0, lh = y1 - y0;
  // Zeroed memory makes the layer start fully transparent, so the alpha left after painting is
  // exactly the text coverage.
  uint8_t *pixels = static_cast<uint8_t *>(calloc(static_cast<size_t>(lw) * lh, 4));
  uint8_t *mask = static_cast<uint8_t *>(malloc(static_cast<size_t>(lw) * lh));
  if (!pixels || !mask) out_of_memory();
  PaintTarget layer = {};
  layer.pixels = pixels;
  layer.width = lw, layer.height = lh, layer.stride = lw * 4;
  // Shifting the origin by the layer's corner lets paint_box use the same document coordinates
  // while pixel (0, 0) of the layer matches (x0, y0) of the target.
  layer.origin_x = t->origin_x + static_cast<float>(x0);
  layer.origin_y = t->origin_y + static_cast<float>(y0);
  layer.clip_x1 = lw, layer.clip_y1 = lh;
  layer.opacity = 1;
  // While this flag is set, paint_box_decor and paint_outline return early and glyph runs use
  // opaque black, so decoration stays out of the mask. It also stops paint_backgrounds from
  // entering this function again.
  text_mask_mode = 1;
  paint_box(&layer, box, 1);
  text_mask_mode = 0;
  // The text alpha is multiplied by the mask already in force, so an enclosing rounded clip still
  // applies: alpha 255 under a mask byte of 128 gives 128.
  for (int32_t r = 0; r < lh; r++)
    for (int32_t c = 0; c < lw; c++)
      mask[static_cast<size_t>(r) * lw + c] = static_cast<uint8_t>(
          div255(pixels[(static_cast<size_t>(r) * lw + c) * 4 + 3] * mask_byte(t, x0 + c, y0 + r)));
  free(pixels);
  *saved = *t;
  // The new mask buffer outlives this call; paint_backgrounds ends its use through mask_restore
  // with the saved target.
  t->mask = mask;
  t->mask_x0 = x0, t->mask_y0 = y0, t->mask_x1 = x1, t->mask_y1 = y1;
  return true;
}

// The background colour within the box named by the last background-clip item.
void paint_bg_color(PaintTarget *t, const Box *box, const CornerRadii *outer, const uint8_t rgba[4], float x,
                    float y, float w, float h) {
  const char *clip = slot_text(box->style, PROP_BACKGROUND_CLIP);
  // The colour lies under the last layer, so the last list item decides: "border-box, content-box"
  // leaves " content-box", and skipping the space gives content. A null value, or a keyword other
  // than the two tested, uses the border box.
  const char *item = clip ? strrchr(clip, ',') : nullptr;
  item = item ? item + 1 : clip;
  while (item && *item == ' ') item++;
  bool padding = item && strncmp(item, "padding-box", 11) == 0;
  bool content = item && strncmp(item, "content-box", 11) == 0;
  if (padding || content) {
    float e[4];
    // Insets in side order: the border alone for padding-box, border plus padding for content-box.
    // With a border of 2 and padding of 5, content starts 7 in.
    for (int i = 0; i < 4; i++) e[i] = box->border[i] + (content ? box->padding[i] : 0);
    CornerRadii in;
    radii_inner(outer, e, &in);
    float iw = w - e[1] - e[3], ih = h - e[0] - e[2];
    // Borders and padding can use up the whole box, in which case no colour is drawn.
    if (iw > 0 && ih > 0) fill_round_rect(t, &in, rgba, x + e[3], y + e[0], iw, ih);
    return;
  }
  if (w <= 0 || h <= 0) return;
  if (outer->rx[0] == 0 && outer->rx[1] == 0 && outer->rx[2] == 0 && outer->rx[3] == 0) {
    fill_rect(t, rgba, x, y, w, h);
  } else {
    fill_round_rect(t, outer, rgba, x, y, w, h);
  }
}

void paint_backgrounds(PaintTarget *t, Box *box, float x, float y, float w, float h) {
  const char *image = slot_text(box->style, PROP_BACKGROUND_IMAGE);
  const char *clip = slot_text(box->style, PROP_BACKGROUND_CLIP);
  PaintTarget before_text;
  // The text mask is needed only with a background image, and never while a mask is itself being
  // painted. push_text_mask must stay last in this chain, since it alters t when it succeeds.
  bool text_clip = clip && strstr(clip, "text") && !text_is_none(image) && !text_mask_mode &&
                   push_text_mask(t, box, x, y, w, h, &before_text);
  snap_rect(t, &x, &y, &w, &h);
  uint8_t rgba[4];
  slot_rgba(box->style, PROP_BACKGROUND_COLOR, rgba);
  CornerRadii outer = radii_from_style(box->style, w, h);
  if (rgba[3]) paint_bg_color(t, box, &outer, rgba, x, y, w, h);
  if (!text_is_none(image)) {
    PaintTarget saved;
    // The image gets its own clip to the rounded outline, nested inside any text mask. It is
    // undone before the text mask is, so each restore finds the target state it saved against.
    int pushed = round_clip_push(t, &outer, &saved, x, y, w, h);
    paint_bg_image(t, box, x, y, w, h);
    if (pushed) mask_restore(t, &saved);
  } else {
    paint_bg_image(t, box, x, y, w, h);
  }
  if (text_clip) mask_restore(t, &before_text);
}

// The two bands of a double side. The inner band stops at the inner bands of
// the neighbouring sides (in0, in1: their widths) so that corners do not cross.
void double_side(PaintTarget *t, const BorderSide &s, int side, float x, float y, float w, float h, float in0,
                 float in1) {
  // For horizontal sides in0 and in1 are the left and right widths, for vertical ones top and
  // bottom. With all widths 9, the top bands cover depths 0 to 3 and 6 to 9, and the inner one
  // starts at x + 6, just where the left side's inner band begins.
  float third = s.width / 3, a = in0 * 2 / 3, b = in1 * 2 / 3;
  if (side == 0 || side == 2) {
    float outer_y = side == 0 ? y : y + h - third, inner_y = side == 0 ? y + h - third : y;
    fill_rect(t, s.rgba, x, outer_y, w, third);
    fill_rect(t, s.rgba, x + a, inner_y, w - a - b, third);
  } else {
    float outer_x = side == 3 ? x : x + w - third, inner_x = side == 3 ? x + w - third : x;
    fill_rect(t, s.rgba, outer_x, y, third, h);
    fill_rect(t, s.rgba, inner_x, y + a, third, h - a - b);
  }
}

// One side rectangle with its style: dashes or one fill.
void straight_side(PaintTarget *t, const BorderSide &s, int side, float x, float y, float w, float h) {
  if (s.code != SIDE_DASHED && s.code != SIDE_DOTTED) {
    fill_rect(t, s.rgba, x, y, w, h);
    return;
  }
  // A dash is three widths long and followed by an equal gap, so the period is 2 * len. The width
  // must be above zero, or the period would be zero and the loop below would not advance;
  // straight_borders ensures this.
  float len = s.code == SIDE_DASHED ? 3 * s.width : s.width;
  bool horizontal = side == 0 || side == 2;
  float start = horizontal ? x : y, extent = horizontal ? w : h;
  // The clip is converted to distances along the side, so that dashes outside it can be skipped.
  float clip0 = (horizontal ? t->origin_x + t->clip_x0 : t->origin_y + t->clip_y0) - start;
  float clip1 = (horizontal ? t->origin_x + t->clip_x1 : t->origin_y + t->clip_y1) - start;
  // Starts at the last whole period before the clip, which keeps the pattern in phase whatever
  // part is repainted. With width 2 the period is 12, so a clip starting at 30 begins at 24.
  float p = floorf(std::max(clip0, 0.0f) / (2 * len)) * 2 * len;
  for (; p < extent && p < clip1; p += 2 * len) {
    // The final dash is cut at the end of the side.
    float d = std::min(len, extent - p);
    if (horizontal) {
      fill_rect(t, s.rgba, x + p, y, d, h);
    } else {
      fill_rect(t, s.rgba, x, y + p, w, d);
    }
  }
}

// code: the style code every visible side shares.
void straight_borders(PaintTarget *t, const BorderSide s[4], int32_t code, float x, float y, float w, float h) {
  float tw = s[0].width, r = s[1].width, b = s[2].width, l = s[3].width;
  // Double sides need their neighbours' widths to shorten the inner bands. The other styles run
  // the full length of the side and meet in the corner squares, which suits the shared style and
  // colour that paint_borders requires for this route.
  if (code == SIDE_DOUBLE) {
    if (tw > 0) double_side(t, s[0], 0, x, y, w, tw, l, r);
    if (r > 0) double_side(t, s[1], 1, x + w - r, y, r, h, tw, b);
    if (b > 0) double_side(t, s[2], 2, x, y + h - b, w, b, l, r);
    if (l > 0) double_side(t, s[3], 3, x, y, l, h, tw, b);
    return;
  }
  if (tw > 0) straight_side(t, s[0], 0, x, y, w, tw);
  if (r > 0) straight_side(t, s[1], 1, x + w - r, y, r, h);
  if (b > 0) straight_side(t, s[2], 2, x, y + h - b, w, b);
  if (l > 0) straight_side(t, s[3], 3, x, y, l, h);
}

// The border box and what every sampled pixel needs of it.
struct Sampler {
  PaintTarget *t;
  // Points at the four-element array owned by paint_borders, so a Sampler must not outlive that
  // call.
  const BorderSide *s;
  CornerRadii outer, inner;
  float x, y, w, h;
  float ix0, iy0, ix1, iy1;  // the inner rectangle
  bool has_inner;
  // How far in from each edge the border or a rounded corner reaches, whichever is larger. Beyond
  // all four lies plain interior.
  float ext_t, ext_b, ext_l, ext_r;
};

// The side a sample at (sx, sy) belongs to, and its smallest normalised distance.
int sample_side(const Sampler &m, float sx, float sy, float *depth) {
  auto w = [&](int i) { return m.s[i].width > 0 ? m.s[i].width : 1e-30f; };
  float dl = (sx - m.x) / w(3), db = (m.y + m.h - sy) / w(2);
  float dt = (sy - m.y) / w(0), dr = (m.x + m.w - sx) / w(1);
  // The comma operator stores the depth and then returns the side number. Strict comparisons
  // settle ties, so a left and top tie goes to the top.
  if (dl < db && dl < dt && dl < dr) return *depth = dl, 3;
  if (db < dt && db < dr) return *depth = db, 2;
  if (dt > dr) return *depth = dr, 1;
  return *depth = dt, 0;
}

// Tests against the outline moved inwards by a fraction of each border width, with the corner
// radii shrunk to match, so double borders follow rounded corners.
bool inside_inset(const Sampler &m, float sx, float sy, float frac) {
  float e[4];
  for (int i = 0; i < 4; i++) e[i] = m.s[i].width * frac;
  CornerRadii r;
  radii_inner(&m.outer, e, &r);
  return round_rect_contains(&r, sx, sy, m.x + e[3], m.y + e[0], m.x + m.w - e[1], m.y + m.h - e[2]);
}

bool dotted_hit(const Sampler &m, int side, float p, float depth) {
  float wd = m.s[side].width;
  float lside = side == 0 || side == 2 ? m.w : m.h;
  // Number of gaps between dot centres, aiming at a spacing of two widths. The spacing is then
  // stretched so that the first and last dots touch the ends: width 4 on a side of 50 gives
  // round(46 / 8) = 6 gaps of about 7.67, hence 7 dots.
  float n = roundf((lside - wd) / (2 * wd));
  float s = n < 1 ? 2 * wd : (lside - wd) / n;
  // Distance along the side to the nearest dot centre; adding half a period before fmodf and
  // taking it off after centres the result on zero. c is the distance across from the middle of
  // the border, and the two are tested against a circle of radius wd / 2.
  float a = fmodf(p - wd / 2 + s / 2, s) - s / 2;
  float c = (depth - 0.5f) * wd;
  return wd * wd / 4 >= a * a + c * c;
}

bool sample_counts(const Sampler &m, int side, float sx, float sy, float depth) {
  const BorderSide &s = m.s[side];
  float p = side == 0 || side == 2 ? sx - m.x : sy - m.y;
  switch (s.code) {
    case SIDE_DOUBLE:
      // Paints the outer and inner thirds: outside the one-third inset, or inside the two-thirds
      // one. The caller has already dropped samples beyond the border itself.
      return !inside_inset(m, sx, sy, 1.0f / 3) || inside_inset(m, sx, sy, 2.0f / 3);
    case SIDE_DASHED:
      // Same three-width dash and gap as straight_side, measured from the left or top edge of the
      // box.
      return fmodf(p, 6 * s.width) < 3 * s.width;
    case SIDE_DOTTED:
      return dotted_hit(m, side, p, depth);
    default:
      return true;
  }
}

void sample_pixel(const Sampler &m, int32_t px, int32_t py) {
  float fx = m.t->origin_x + static_cast<float>(px), fy = m.t->origin_y + static_cast<float>(py);
  // Pixels wholly inside the padding edge hold no border, so the sixteen samples can be skipped.
  if (m.has_inner && round_rect_coverage(&m.inner, fx, fy, m.ix0, m.iy0, m.ix1, m.iy1) == 255) return;
  int counts[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; j++) {
    for (int i = 0; i < 4; i++) {
      // Samples sit at the centres of a 4 by 4 grid, at offsets 0.125, 0.375, 0.625 and 0.875
      // within the pixel.
      float sx = fx + (i + 0.5f) / 4, sy = fy + (j + 0.5f) / 4;
      if (!round_rect_contains(&m.outer, sx, sy, m.x, m.y, m.x + m.w, m.y + m.h)) continue;
      if (m.has_inner && round_rect_contains(&m.inner, sx, sy, m.ix0, m.iy0, m.ix1, m.iy1)) continue;
      float depth;
      int side = sample_side(m, sx, sy, &depth);
      if (sample_counts(m, side, sx, sy, depth)) counts[side]++;
    }
  }
  // Each side blends with its own share of the samples, so a corner pixel can mix two colours: 4
  // hits give coverage 63, 16 give 255.
  for (int k = 0; k < 4; k++)
    if (counts[k] > 0) blend_pixel(m.t, px, py, m.s[k].rgba, counts[k] * 255 / 16);
}

// The side that takes a pixel lying wholly in one straight border run, or -1.
int run_side(const Sampler &m, float fx, float fy) {
  bool middle_row = fy >= m.y + m.ext_t && fy + 1 <= m.y + m.h - m.ext_b;
  if (middle_row) {
    // 4 tells sampled_borders to skip the pixel. The extents are at least as large as the border
    // widths, so no border can reach here.
    if (fx >= m.x + m.ext_l && fx + 1 <= m.x + m.w - m.ext_r) return 4;  // interior
    // The whole pixel must fit inside the side. Pixels straddling an edge return -1 and are
    // sampled, and a zero-width side can never match.
    if (fx >= m.x && fx + 1 <= m.x + m.s[3].width) return 3;
    if (fx >= m.x + m.w - m.s[1].width && fx + 1 <= m.x + m.w) return 1;
    return -1;
  }
  if (fx < m.x + m.ext_l || fx + 1 > m.x + m.w - m.ext_r) return -1;
  if (fy >= m.y && fy + 1 <= m.y + m.s[0].width) return 0;
  if (fy >= m.y + m.h - m.s[2].width && fy + 1 <= m.y + m.h) return 2;
  return -1;
}

void sampled_borders(PaintTarget *t, const Box *box, const BorderSide s[4], const CornerRadii &outer, float x,
                     float y, float w, float h) {
  // The remaining fields start at zero and are filled in below; the inner rectangle must be known
  // before has_inner is tested.
  Sampler m = {t, s, outer, {}, x, y, w, h, 0, 0, 0, 0, false, 0, 0, 0, 0};
  float widths[4];
  widths_of(box, widths);
  radii_inner(&outer, widths, &m.inner);
  m.ix0 = x + widths[3], m.iy0 = y + widths[0], m.ix1 = x + w - widths[1], m.iy1 = y + h - widths[2];
  // False when the borders meet or overlap; then every sample inside the outer outline belongs to
  // the border.
  m.has_inner = m.ix1 > m.ix0 && m.iy1 > m.iy0;
  m.ext_t = std::max({widths[0], outer.ry[0], outer.ry[1]});
  m.ext_b = std::max({widths[2], outer.ry[2], outer.ry[3]});
  m.ext_l = std::max({widths[3], outer.rx[0], outer.rx[3]});
  m.ext_r = std::max({widths[1], outer.rx[1], outer.rx[2]});
  int32_t x0 = std::max(px_start(x - t->origin_x), t->clip_x0);
  int32_t x1 = std::min(px_end(x + w - t->origin_x), t->clip_x1);
  int32_t y0 = std::max(px_start(y - t->origin_y), t->clip_y0);
  int32_t y1 = std::min(px_end(y + h - t->origin_y), t->clip_y1);
  for (int32_t py = y0; py < y1; py++) {
    for (int32_t px = x0; px < x1; px++) {
      float fx = t->origin_x + static_cast<float>(px), fy = t->origin_y + static_cast<float>(py);
      int side = run_side(m, fx, fy);
      if (side == 4) continue;
      // A full run of solid colour needs no sampling. Dashed, dotted and double runs still do,
      // because their pattern varies within the run.
      if (side >= 0 && s[side].code == SIDE_SOLID) {
        blend_pixel(t, px, py, s[side].rgba, 255);
      } else {
        sample_pixel(m, px, py);
      }
    }
  }
}

void paint_borders(PaintTarget *t, const Box *box, float x, float y, float w, float h) {
  snap_rect(t, &x, &y, &w, &h);
  if (box->border[0] == 0 && box->border[1] == 0 && box->border[2] == 0 && box->border[3] == 0) return;
  CornerRadii outer = radii_from_style(box->style, w, h);
  BorderSide s[4];
  for (int i = 0; i < 4; i++) border_side(box, i, &s[i]);
  const BorderSide *first = nullptr;
  bool uniform = true, visible = false;
  for (const BorderSide &side : s) {
    // Zero-width sides neither count as visible nor spoil uniformity, so a box with just a bottom
    // border can still take the rectangle route.
    if (side.width <= 0) continue;
    visible = visible || side.rgba[3];
    if (!first) first = &side;
    uniform = uniform && side.code == first->code && memcmp(side.rgba, first->rgba, 4) == 0;
  }
  if (!visible) return;
  bool square = outer.rx[0] == 0 && outer.rx[1] == 0 && outer.rx[2] == 0 && outer.rx[3] == 0;
  // Once visible is true, first is non-null. Dots are round, so they go to the sampler even on a
  // square box.
  if (uniform && first->code != SIDE_DOTTED && square) {
    straight_borders(t, s, first->code, x, y, w, h);
  } else {
    sampled_borders(t, box, s, outer, x, y, w, h);
  }
}

}  // namespace

// Percentages resolve against basis, so 25% of 200 is 50. The em argument is used as passed,
// without applying zoom here, whereas rem (16 each) and plain lengths are multiplied by the zoom.
// Null and other value types give 0.
float css_len_px(const CssValue *v, float basis, float em) {
  if (!v) return 0;
  float n = static_cast<float>(v->num);
  if (v->type == CSS_PERCENTAGE) return n * basis / 100;
  if (v->type == CSS_DIMENSION && v->text && ascii_ieq(v->text, "em")) return n * em;
  if (v->type == CSS_DIMENSION && v->text && ascii_ieq(v->text, "rem")) return n * 16 * doc_zoom();
  if (v->type == CSS_DIMENSION || v->type == CSS_NUMBER) return n * doc_zoom();
  return 0;
}

int32_t parse_box_shadow(const ComputedStyle *style, BoxShadow out[8]) {
  const char *text = slot_text(style, PROP_BOX_SHADOW);
  if (text_is_none(text)) return 0;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  CssCursor cur = {list.items, 0, list.len};
  // The colour is copied into r.cur as bytes, so the token list can be freed before the last
  // shadow is stored.
  ShadowReader r;
  shadow_start(r, style);
  int32_t n = 0;
  bool ok = true;
  while (ok && cur_peek(&cur)) ok = shadow_token(r, &cur, style, out, &n);
  cvlist_free(&list);
  // The last shadow has no comma to check it, so its two required lengths are tested here. One bad
  // entry voids the list: the count is 0 even if out already holds earlier shadows.
  if (!ok || r.lengths < 2) return 0;
  out[n++] = r.cur;
  return n;
}

float shadow_reach(const ComputedStyle *style) {
  BoxShadow list[8];
  int32_t n = parse_box_shadow(style, list);
  float reach = 0;
  for (int32_t i = 0; i < n; i++) {
    const BoxShadow &s = list[i];
    if (s.inset) continue;
    // Inset shadows stay within the box and are skipped. Offsets 2 and 4 with blur 10 and spread 1
    // reach 4 + 1 + 15 + 1 = 21. Starting from 0 keeps a strongly negative spread from giving a
    // negative reach.
    reach = std::max(reach, std::max(fabsf(s.x), fabsf(s.y)) + s.spread + 1.5f * s.blur + 1);
  }
  return reach;
}

float ink_margin(const ComputedStyle *style) {
  if (!style) return 2;
  float outline = fabsf(style->slots[PROP_OUTLINE_OFFSET].value.len.px) +
                  2 * style->slots[PROP_OUTLINE_WIDTH].value.len.px + 2;
  float shadow = shadow_reach(style) + 2;
  // Comparisons with NaN are false, so std::max could hide it; a huge margin is returned instead.
  if (isnan(outline) || isnan(shadow)) return 1e30f;
  return std::max(outline, shadow);
}

void border_side(const Box *box, int32_t side, BorderSide *out) {
  const ComputedStyle *s = box->style;
  out->width = box->border[side];
  slot_rgba(s, color_props[side], out->rgba);
  int32_t p = style_props[side];
  bool top_left = side == 0 || side == 3;
  // Inset and groove darken the top and left sides and lighten the others; outset and ridge do the
  // reverse. Beyond this shading, all four are drawn as solid.
  if (kw(s, p, "inset") || kw(s, p, "groove")) shade(out->rgba, top_left);
  if (kw(s, p, "outset") || kw(s, p, "ridge")) shade(out->rgba, !top_left);
  if (kw(s, p, "dashed")) {
    out->code = SIDE_DASHED;
  } else if (kw(s, p, "dotted")) {
    out->code = SIDE_DOTTED;
  } else if (kw(s, p, "double") && out->width >= 3) {
    out->code = SIDE_DOUBLE;
  } else {
    out->code = SIDE_SOLID;
  }
}

// Detects a form control whose border still looks untouched: all sides inset or all outset, equal
// widths from 2 to 3, square corners and no background image. paint_box_decor then swaps the bevel
// for the flat frame.
int control_default_border(const Box *box) {
  const ComputedStyle *s = box->style;
  if (!s || !is_control_element(box->node)) return 0;
  if (!all_styles(s, "inset") && !all_styles(s, "outset")) return 0;
  float top = box->border[0];
  for (int i = 0; i < 4; i++)
    if (box->border[i] != top) return 0;
  if (top < 2 || top > 3) return 0;
  for (int32_t p : radius_props)
    if (!radius_zero(s->slots[p])) return 0;
  return text_is_none(slot_text(s, PROP_BACKGROUND_IMAGE));
}

void paint_box_decor(PaintTarget *t, Box *box, float x, float y, float w, float h) {
  if (text_mask_mode || t->probe || !box->style) return;
  BoxShadow shadows[8];
  int32_t n = parse_box_shadow(box->style, shadows);
  // Drawn before the background so that the background covers them; the inset shadows come after
  // it and before the borders.
  paint_shadows(t, box, shadows, n, 0, x, y, w, h);
  bool control = control_default_border(box);
  if (control) {
    paint_control_frame(t, box, x, y, w, h);
  } else if (box != canvas_body) {
    paint_backgrounds(t, box, x, y, w, h);
  }
  paint_shadows(t, box, shadows, n, 1, x, y, w, h);
  if (!control) paint_borders(t, box, x, y, w, h);
}

void paint_box_borders(PaintTarget *t, const Box *box, float x, float y, float w, float h) {
  if (text_mask_mode || t->probe || !box->style) return;
  paint_borders(t, box, x, y, w, h);
}

void paint_outline(PaintTarget *t, const ComputedStyle *style, float x, float y, float w, float h) {
  if (text_mask_mode || !style) return;
  float width = style->slots[PROP_OUTLINE_WIDTH].value.len.px;
  if (width <= 0 || kw(style, PROP_OUTLINE_STYLE, "none")) return;
  // Distance from the box to the outline's outer edge. Offset 2 and width 3 give 5, so a 100 by 50
  // box gets a 110 by 60 outline.
  float g = style->slots[PROP_OUTLINE_OFFSET].value.len.px + width;
  uint8_t rgba[4];
  slot_rgba(style, PROP_OUTLINE_COLOR, rgba);
  fill_rect(t, rgba, x - g, y - g, w + 2 * g, width);
  fill_rect(t, rgba, x - g, y + h + g - width, w + 2 * g, width);
  // The vertical bars are shortened by the width at both ends, so the corners are not blended
  // twice; in that example they are 54 high.
  fill_rect(t, rgba, x - g, y - g + width, width, h + 2 * g - 2 * width);
  fill_rect(t, rgba, x + w + g - width, y - g + width, width, h + 2 * g - 2 * width);
}
