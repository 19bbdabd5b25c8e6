// The root pass: block flow from the root, then every out-of-flow box
// against its containing block, then the document's height.
#include <math.h>
#include <stdlib.h>

#include "layout/layout.h"
#include "style/style.h"

// These globals carry one root pass. abs_static queues an out-of-flow box, and layout_root places
// the queued boxes after the in-flow tree has its geometry, since an inset or percentage needs the
// containing block's final size. abs_pass marks which boxes were already queued in this pass.
Layout *pass_layout;
uint32_t abs_pass;
Box **abs_pending;
int32_t abs_pending_count, abs_pending_cap;
Box **abs_recent;
int32_t abs_recent_count, abs_recent_cap;
AbsRestore *abs_restore;
int32_t abs_restore_count, abs_restore_cap;

namespace {

template <typename T>
void push(T *&items, int32_t &count, int32_t &cap, const T &v) {
  array_push(items, count, cap, v, 16);
}

}  // namespace

// Repeated calls are all logged in abs_recent, but a box enters abs_pending once per pass:
// queued_pass holds the pass that last queued it. A box reported twice is thus placed once.
void abs_queue(Box *box) {
  push(abs_recent, abs_recent_count, abs_recent_cap, box);
  if (box->queued_pass == abs_pass) return;
  box->queued_pass = abs_pass;
  push(abs_pending, abs_pending_count, abs_pending_cap, box);
}

void abs_static(Box *box, float x, float y) {
  if (measure_depth > 0) {
    push(abs_restore, abs_restore_count, abs_restore_cap, AbsRestore{box, box->static_x, box->static_y});
    return;
  }
  box->static_x = x, box->static_y = y;
  // A negative cb_w means no alignment rectangle, has_area 0 no area. Both are reset here, so
  // abs_rect and abs_area have to be called after abs_static or their values are lost.
  box->cb_w = -1;
  box->has_area = 0;
  box->x = x, box->y = y;
  abs_queue(box);
}

void abs_rect(Box *box, uint8_t align_x, uint8_t align_y, float x, float y, float w, float h) {
  if (measure_depth > 0) return;
  box->static_x = x, box->static_y = y;
  box->abs_align_x = align_x, box->abs_align_y = align_y;
  box->cb_w = w, box->cb_h = h;
}

void abs_area(Box *box, float x, float y, float w, float h) {
  if (measure_depth > 0) return;
  box->area_x = x, box->area_y = y, box->area_w = w, box->area_h = h;
  box->has_area = 1;
}

namespace {

struct Rect {
  float x, y, w, h;
};

// The union of a's pieces on the lines of the first box above it with fragments.
bool inline_pieces(const Box *a, Rect *out) {
  const Box *holder = a->parent;
  while (holder && holder->kind == BOX_INLINE && !holder->frag_count) holder = holder->parent;
  if (!holder || !holder->frag_count) return false;
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int32_t i = 0; i < holder->frag_count; i++) {
    const InlineFragment &f = holder->frags[i];
    if (f.box != a || f.kind != FRAG_INLINE) continue;
    x0 = fminf(x0, f.x), y0 = fminf(y0, f.y), x1 = fmaxf(x1, f.x + f.w), y1 = fmaxf(y1, f.y + f.h);
  }
  // The bounds still hold their starting values when no fragment belonged to a, so x0 is above x1.
  if (x0 > x1) return false;
  // Taking the borders off leaves the padding box. Pieces at x 10 to 50 and 0 to 30 join to 0 to
  // 50; with 2 px borders left and right the result is x 2, width 46.
  out->x = x0 + a->border[3], out->y = y0 + a->border[0];
  out->w = fmaxf(x1 - x0 - a->border[1] - a->border[3], 0);
  out->h = fmaxf(y1 - y0 - a->border[0] - a->border[2], 0);
  return true;
}

// A fixed box passes over positioned ancestors and stops at a transformed one; other boxes stop at
// either. A transform on an inline box does not count.
bool qualifies(const Box *a, bool fixed) {
  if (!a->style || (a->flags & BOX_ANON)) return false;
  if (!fixed && !kw(a->style, PROP_POSITION, "static")) return true;
  float m[6];
  return a->kind != BOX_INLINE && box_transform(a, m) != 0;
}

// The containing block; *owner gets the box that gives it (null: the viewport).
Rect containing_block(const Box *box, const Box **owner) {
  Rect viewport = {0, 0, pass_layout->viewport_w, pass_layout->viewport_h};
  bool fixed = box_is_fixed(box);
  *owner = nullptr;
  for (const Box *a = box->parent; a; a = a->parent) {
    if (!qualifies(a, fixed)) continue;
    Rect r;
    if (a->kind == BOX_INLINE) {
      if (!inline_pieces(a, &r)) continue;
    } else {
      // The box stores its content box, so the padding is added: x 20, width 100 and 5 px padding
      // on both sides give x 15, width 110.
      r = {a->x - a->padding[3], a->y - a->padding[0], a->w + a->padding[3] + a->padding[1],
           a->h + a->padding[0] + a->padding[2]};
    }
    *owner = a;
    return r;
  }
  return viewport;
}

struct Insets {
  bool left, right, top, bottom;
  float l, r, t, b;
};

Insets insets_of(const Box *box, float cbw, float cbh) {
  const ComputedStyle *s = box->style;
  Insets in{!is_auto(s, PROP_LEFT), !is_auto(s, PROP_RIGHT), !is_auto(s, PROP_TOP), !is_auto(s, PROP_BOTTOM), 0, 0, 0, 0};
  if (in.left) in.l = len_val(&s->slots[PROP_LEFT], cbw);
  if (in.right) in.r = len_val(&s->slots[PROP_RIGHT], cbw);
  if (in.top) in.t = len_val(&s->slots[PROP_TOP], cbh);
  if (in.bottom) in.b = len_val(&s->slots[PROP_BOTTOM], cbh);
  return in;
}

float vertical_margins(const Box *b) { return b->margin[0] + b->margin[2]; }
float horizontal_margins(const Box *b) { return b->margin[1] + b->margin[3]; }
bool margin_auto(const Box *b, int side) { return is_auto(b->style, PROP_MARGIN_TOP + side); }

// Tries the width property, then an aspect ratio, then stretching between the insets, then a width
// from the content. The clamp comes last, whichever source won.
float abs_width(Box *box, const Insets &in, float cbw, float cbh) {
  const ComputedStyle *s = box->style;
  float w = box_given_w(box, PROP_WIDTH, cbw);
  if (w < 0 && (!in.left || !in.right)) {
    w = box_auto_ratio_w(box, cbh);
    // With both vertical insets and an auto height, the containing block already settles the
    // height, so the ratio can turn it into a width.
    if (w < 0 && in.top && in.bottom && is_auto(s, PROP_HEIGHT))
      w = box_ratio_w(box, box_clamp_h(box, cbh - in.t - in.b - edges_v(box) - vertical_margins(box), cbh));
  }
  if (w < 0) {
    if (in.left && in.right && kw(s, PROP_WIDTH, "auto")) {
      w = cbw - in.l - in.r - edges_h(box) - horizontal_margins(box);
    } else if (kw(s, PROP_WIDTH, "min-content") || kw(s, PROP_WIDTH, "max-content")) {
      float min, max;
      content_sizes(box, &min, &max);
      w = kw(s, PROP_WIDTH, "min-content") ? min : max;
    } else {
      w = fit_content_w(box, cbw - (in.left ? in.l : 0) - (in.right ? in.r : 0) - edges_h(box) -
                                 horizontal_margins(box));
    }
  }
  return box_clamp_w(box, fmaxf(w, 0), cbw);
}

// The border-box left edge.
float abs_left(Box *box, const Insets &in, float cbx, float cbw, float w) {
  if (!in.left && !in.right) {
    float offset = 0;
    // A 200 px alignment rectangle around an 80 px margin box leaves 120: a centred box shifts by
    // 60, an end-aligned one by 120.
    if (box->cb_w >= 0) {
      float rem = box->cb_w - (edges_h(box) + w + horizontal_margins(box));
      offset = box->abs_align_x == 'c' ? rem / 2 : box->abs_align_x == 'e' ? rem : 0;
    }
    return box->static_x + box->margin[3] + offset;
  }
  if (!in.left) return cbx + cbw - in.r - box->margin[1] - w - edges_h(box);
  if (in.right) {
    float rem = cbw - in.l - in.r - w - edges_h(box) - horizontal_margins(box);
    bool ml = margin_auto(box, 3), mr = margin_auto(box, 1);
    // Two auto margins share free space equally. When the box is too wide, the right margin takes
    // the whole negative remainder and the left one is not touched.
    if (ml && mr) {
      if (rem > 0)
        box->margin[3] = box->margin[1] = rem / 2;
      else
        box->margin[1] = rem;
    } else if (ml) {
      box->margin[3] = rem;
    } else if (mr) {
      box->margin[1] = rem;
    }
  }
  // With both insets set and no auto margin, the left inset decides and the right one has no
  // effect on the position.
  return in.l + cbx + box->margin[3];
}

// Runs after layout because it needs the final height, and moves the finished subtree with
// translate instead of laying it out again.
void adjust_vertical(Box *box, const Insets &in, float cby, float cbh) {
  float outer = edges_v(box) + box->h + vertical_margins(box);
  float move = 0;
  if (in.top && in.bottom) {
    float rem = cbh - in.t - in.b - outer;
    if (margin_auto(box, 0) && margin_auto(box, 2)) rem /= 2;
    if (rem != 0 && margin_auto(box, 0)) box->margin[0] += rem, move = rem;
  } else if (in.bottom) {
    float margin_bottom_edge = box->y + box->h + box->padding[2] + box->border[2] + box->margin[2];
    // With a containing block from 0 to 300, a bottom inset of 10 and the margin edge now at 120,
    // the box moves down by 170.
    move = cby + cbh - in.b - margin_bottom_edge;
  } else if (!in.top && box->cb_w >= 0) {
    float rem = box->cb_h - outer;
    move = box->abs_align_y == 'c' ? rem / 2 : box->abs_align_y == 'e' ? rem : 0;
  }
  if (move != 0) translate(box, 0, move);
}

float place_out_of_flow(Box *box, float bottom) {
  const Box *owner;
  Rect cb = containing_block(box, &owner);
  float sx = box->static_x, sy = box->static_y;
  if (box->has_area && owner == box->parent) {
    cb = {box->area_x, box->area_y, box->area_w, box->area_h};
    sx = box->area_x, sy = box->area_y;
    if (box->cb_w >= 0) box->cb_w = box->area_w, box->cb_h = box->area_h;
  }
  box->static_x = sx, box->static_y = sy;
  box_edges(box, cb.w);
  Insets in = insets_of(box, cb.w, cb.h);
  float w;
  if (box->kind == BOX_REPLACED) {
    replaced_size(box, cb.w, cb.h);
    w = box->w;
  } else {
    w = abs_width(box, in, cb.w, cb.h);
  }
  float x = abs_left(box, in, cb.x, cb.w, w) + box->border[3] + box->padding[3];
  // With a bottom inset alone, the box is first laid out at its static position; adjust_vertical
  // then moves it.
  float static_y = in.top ? cb.y + in.t : box->static_y;
  float y = static_y + box->margin[0] + box->border[0] + box->padding[0];
  if (box->kind == BOX_REPLACED) {
    box->x = x, box->y = y;
  } else {
    float hs = box_given_h(box, PROP_HEIGHT, cb.h);
    if (hs < 0 && in.top && in.bottom && kw(box->style, PROP_HEIGHT, "auto"))
      hs = cb.h - in.t - in.b - edges_v(box) - vertical_margins(box);
    layout_positioned(box, x, y, w, cb.h, hs >= 0 ? hs : -1);
    if (hs >= 0) box->h = box_clamp_h(box, hs, cb.h);
  }
  adjust_vertical(box, in, cb.y, cb.h);
  float m[6];
  // A translation-only transform goes straight into the geometry. It comes after adjust_vertical,
  // whose bottom alignment would otherwise cancel it.
  if (box_transform(box, m) == 1 && (m[4] != 0 || m[5] != 0)) translate(box, m[4], m[5]);
  if (!box_is_fixed(box)) bottom = fmaxf(bottom, box->y + box->h + box->padding[2] + box->border[2] + box->margin[2]);
  return bottom;
}

void queues_free(void) {
  free(abs_pending);
  free(abs_recent);
  free(abs_restore);
  abs_pending = abs_recent = nullptr;
  abs_restore = nullptr;
  // Capacities return to 0 with the pointers, so the next push allocates anew instead of writing
  // to freed memory.
  abs_pending_count = abs_pending_cap = abs_recent_count = abs_recent_cap = 0;
  abs_restore_count = abs_restore_cap = 0;
}

}  // namespace

void layout_root(Layout *layout) {
  pass_layout = layout;
  abs_pending_count = 0;
  abs_pass++;
  Box *root = layout->root_box;
  FloatList list = {};
  MarginPair mp = {0, 0};
  // Margins still pending after the root count towards the height: pos 16 and neg -4 add 12.
  float bottom = layout_block(root, &list, &mp, 0, layout->viewport_w, layout->viewport_h, 0) + mp.pos + mp.neg;
  bottom = fmaxf(bottom, bfc_clear_y(&list, 'b'));
  free(list.items);
  // By index: the queue grows and moves while it is walked.
  for (int32_t i = 0; i < abs_pending_count; i++) bottom = place_out_of_flow(abs_pending[i], bottom);
  queues_free();
  layout->content_height = layout_bottom(root, bottom);
}
