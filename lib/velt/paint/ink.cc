// Vertical ink extents of laid-out boxes, for culling.
#include <math.h>

#include <algorithm>

#include "css/props.h"
#include "paint/paint.h"

namespace {

// Works out, for a laid-out box, the vertical range its painting may touch, so that culling can
// skip it by rows alone. ink_bounds walks the tree children first and stores ink_top and
// ink_bottom on each box: the box's own extent, its line fragments and its children's stored
// ranges are merged into one Range. What can't be bounded cheaply is widened to plus or minus
// 1e30, and that widening passes up to the ancestors through the same merge.
constexpr float far = 1e30f;

struct Range {
  // Starts inverted, so top > bottom means no ink and the first add sets both ends.
  float top = far, bottom = -far;
  void add(float a, float b) {
    top = std::min(top, a);
    bottom = std::max(bottom, b);
  }
  void unbounded() {
    top = -far, bottom = far;
  }
};

float font_size(const ComputedStyle *s) {
  return s ? s->slots[PROP_FONT_SIZE].value.len.px : 16;
}

bool has_outline(const ComputedStyle *s) {
  return s->slots[PROP_OUTLINE_WIDTH].value.len.px > 0 && !kw(s, PROP_OUTLINE_STYLE, "none");
}

// A transform, an image that may still change size, or a negative layer.
bool unbounded_box(const Box *box) {
  const ComputedStyle *s = box->style;
  float m[6];
  if (box->parent && box_transform(box, m) == 2) return true;
  if (has_url(s->slots[PROP_BACKGROUND_IMAGE].value.text) || has_url(s->slots[PROP_MASK_IMAGE].value.text))
    return true;
  return positioned(box) && s->slots[PROP_Z_INDEX].keyword == 0 && s->slots[PROP_Z_INDEX].value.number < 0;
}

void own_extent(const Box *box, Range &r) {
  if (box->kind == BOX_TEXT || box->kind == BOX_BR || !box->style) return;
  float x, y, w, h;
  border_box(box, &x, &y, &w, &h);
  if (box->kind == BOX_INLINE) {
    if (has_outline(box->style)) r.add(y, y + h);
  } else {
    float m = ink_margin(box->style);
    // Range::add would silently drop NaN, since std::min and std::max keep their first argument,
    // and the box would look empty.
    if (isnan(m) || isnan(y) || isnan(h)) return r.unbounded();
    r.add(y - m, y + h + m);
    if (box->kind == BOX_REPLACED && box->node) return r.unbounded();
  }
  if (unbounded_box(box)) r.unbounded();
}

void line_extents(const Box *box, Range &r) {
  for (int32_t i = 0; i < box->frag_count; i++) {
    const InlineFragment &f = box->frags[i];
    if (f.kind == FRAG_TEXT) {
      float s = font_size(f.box->style);
      // The same band as outside_band in lines.cc: 16 px text at baseline 100 covers 68 to 116.
      r.add(f.baseline - 2 * s, f.baseline + s);
    } else if (f.kind == FRAG_INLINE) {
      float m = ink_margin(f.box->style);
      r.add(f.y - m, f.y + f.h + m);
    }
  }
  float s = font_size(box->style);
  // paint_line may draw an ellipsis in the block's own font at the line's baseline, which no
  // fragment accounts for.
  for (int32_t i = 0; i < box->line_count; i++) r.add(box->lines[i].baseline - 2 * s, box->lines[i].baseline + s);
}

bool sticky_or_fixed(const Box *b) {
  return b->kind != BOX_INLINE && b->kind != BOX_TEXT &&
         (kw(b->style, PROP_POSITION, "sticky") || kw(b->style, PROP_POSITION, "fixed"));
}

}  // namespace

float ink_bounds(Box *box) {
  Range r;
  own_extent(box, r);
  line_extents(box, r);
  for (Box *c = box->first; c; c = c->next) {
    ink_bounds(c);
    if (c->ink_top <= c->ink_bottom) r.add(c->ink_top, c->ink_bottom);
    // Widens the parent's range, not the child's own.
    if (c->style && sticky_or_fixed(c)) r.unbounded();
  }
  box->ink_top = r.top;
  box->ink_bottom = r.bottom;
  return r.bottom;
}
