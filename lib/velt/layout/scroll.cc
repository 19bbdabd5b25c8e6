// Scroll containers and sticky boxes: offsets and shifts applied to the
// laid-out geometry after a layout, undone exactly before the next one.
#include <math.h>
#include <stdlib.h>

#include "document/tags.h"
#include "layout/layout.h"
#include "style/style.h"

namespace {

// Recursion limit of the tree walks below. Boxes nested deeper are not visited, and stick_collect
// then leaves their ancestors unmarked as quiet.
constexpr int32_t kMaxDepth = 512;

bool root_element(const Node *n) {
  return node_is_element(n, TAG_HTML) || node_is_element(n, TAG_BODY);
}

bool clips(const ComputedStyle *s, int32_t prop) {
  return !kw(s, prop, "visible") && !kw(s, prop, "clip");
}

float pad_w(const Box *b) {
  return b->w + b->padding[1] + b->padding[3];
}
float pad_h(const Box *b) {
  return b->h + b->padding[0] + b->padding[2];
}

// Grows ext to the right and bottom edges of what the box's content reaches.
void scroll_extent(const Box *box, float ext[2], int32_t depth) {
  for (int32_t i = 0; i < box->frag_count; i++) {
    const InlineFragment &f = box->frags[i];
    ext[0] = fmaxf(ext[0], f.x + f.w);
    ext[1] = fmaxf(ext[1], f.y + f.h);
  }
  if (depth >= kMaxDepth) return;
  for (const Box *c = box->first; c; c = c->next) {
    if (box_is_fixed(c)) continue;
    if (c->kind == BOX_BLOCK || c->kind == BOX_INLINE_BLOCK || c->kind == BOX_REPLACED) {
      // The border box counts even where a used margin is negative (an
      // over-wide block's end margin is).
      float right = c->x + c->w + c->padding[1] + c->border[1],
            bottom = c->y + c->h + c->padding[2] + c->border[2];
      ext[0] = fmaxf(ext[0], right + fmaxf(c->margin[1], 0));
      ext[1] = fmaxf(ext[1], bottom + fmaxf(c->margin[2], 0));
      // A nested scroll container counts with its border box and margins; what overflows inside it
      // is reached through its own offset.
      if (scroll_box(c)) continue;
    }
    scroll_extent(c, ext, depth + 1);
  }
}

// The content is measured before it is shifted, so the extent is that of offset 0. Descendants are
// visited after the shift, but their extents are relative to their own moved origin, so an outer
// offset does not change them. Containers enter the list before those inside them.
void scroll_apply_box(Layout *layout, Box *box, int32_t depth) {
  if (box->quiet == 1) return;
  if (scroll_box(box)) {
    float ox = box->x - box->padding[3], oy = box->y - box->padding[0];
    float ext[2] = {ox, oy};
    scroll_extent(box, ext, 0);
    // The padding box is the least extent, even without content. A 220 px wide one with 10 px
    // right padding and content reaching 500 px from its left edge gets a scroll_w of 510, so its
    // largest offset is 290.
    box->scroll_w = fmaxf(ext[0] + box->padding[1] - ox, pad_w(box));
    box->scroll_h = fmaxf(ext[1] + box->padding[2] - oy, pad_h(box));
    // The node keeps the offset across layouts. The clamped value is written back, so content that
    // became shorter pulls the offset in.
    float x = box->node->scroll_x, y = box->node->scroll_y;
    scroll_clamp(box, &x, &y);
    box->node->scroll_x = box->scroll_x = x;
    box->node->scroll_y = box->scroll_y = y;
    box_shift_content(box, -x, -y);
    array_push(layout->scrollers, layout->scroller_count, layout->scroller_cap, box, 8);
  }
  if (depth >= kMaxDepth) return;
  for (Box *c = box->first; c; c = c->next) scroll_apply_box(layout, c, depth + 1);
}

// Sticky and fixed boxes. flags: 1 inside a scroll container, 2 inside a transformed box.
enum { IN_SCROLLER = 1, IN_TRANSFORM = 2 };

// True when the subtree holds a sticky, fixed or scrolling box; a subtree
// known to hold none is passed over.
bool stick_collect(Layout *layout, Box *box, int flags, int32_t parent, int32_t depth) {
  if (box->quiet == 1) return false;
  const ComputedStyle *s = box->style;
  bool found = scroll_box(box);
  if (s && box->kind != BOX_INLINE && box->kind != BOX_TEXT) {
    bool sticky = kw(s, PROP_POSITION, "sticky"), fixed = kw(s, PROP_POSITION, "fixed");
    found |= sticky || fixed;
    // A fixed box inside a transformed one gets no entry, because the transformed box is its
    // containing block and carries it along. It still counts as found.
    if (sticky || (fixed && !(flags & IN_TRANSFORM))) {
      StickyEntry e = {box,
                       parent,
                       static_cast<uint8_t>(sticky ? 0 : 1),
                       static_cast<uint8_t>(flags & IN_SCROLLER ? 1 : 0),
                       0,
                       0};
      array_push(layout->sticky, layout->sticky_count, layout->sticky_cap, e, 8);
      // Descendants take the new entry as their parent. An entry is stored before those of its
      // descendants, which stick_apply depends on.
      parent = layout->sticky_count - 1;
    }
    float m[6];
    if (!(box->flags & BOX_ANON) && box_transform(box, m) != 0) flags |= IN_TRANSFORM;
  }
  if (s && box->parent && !root_element(box->node) && clips(s, PROP_OVERFLOW_Y)) flags |= IN_SCROLLER;
  // Nothing is known about the boxes below the limit, so the answer is true; false would let the
  // callers mark themselves quiet.
  if (depth >= kMaxDepth) return true;
  for (Box *c = box->first; c; c = c->next) found |= stick_collect(layout, c, flags, parent, depth + 1);
  box->quiet = found ? 2 : 1;
  return found;
}

// One axis of a sticky box: pos and size of its unshifted border box, its
// margins, the constraint rectangle [lo, hi], and the scrolled view.
struct StickAxis {
  float pos, size, margin_start, margin_end, lo, hi, scroll, view;
};

// Finds the shift that holds the box at its inset from the view's edge without leaving the
// constraint rectangle. The start inset wins over the end inset. A start inset can only push
// forwards and an end inset only backwards; otherwise the shift is 0.
float sticky_offset(const StickAxis &a, const StyleSlot *start, bool has_start, const StyleSlot *end,
                    bool has_end) {
  if (has_start) {
    float s = len_val(start, a.view);
    // Position 100, size 50, scroll 300 and inset 10 ask for a shift of 210. With hi at 1000 that
    // fits; with hi at 300 and no margin the box stops at 150.
    float shift = fminf(a.hi - a.size - a.pos - a.margin_end, a.scroll + s - a.pos);
    return shift < 0 ? 0 : shift;
  }
  if (has_end) {
    float e = len_val(end, a.view);
    float shift = fmaxf(a.lo - a.pos + a.margin_start, a.scroll + a.view - e - a.size - a.pos);
    return shift > 0 ? 0 : shift;
  }
  return 0;
}

bool table_part(const Box *b) {
  return b->table_role >= ROLE_CAPTION;
}

void sticky_target(const Layout *layout, const DocumentData *d, const StickyEntry &e, float *tx, float *ty) {
  Box *b = e.box;
  *tx = *ty = 0;
  if (e.in_scroller || !b->parent) return;
  const Box *r = b->parent;
  while (r->parent && table_part(r)) r = r->parent;
  const ComputedStyle *s = b->style;
  float bw = b->w + edges_h(b), bh = b->h + edges_v(b);
  // The box's own shift is taken off first, so the target comes from the unshifted position and
  // repeated calls do not add up.
  StickAxis x = {b->x - b->padding[3] - b->border[3] - b->shift_x,
                 bw,
                 b->margin[3],
                 b->margin[1],
                 r->x,
                 r->x + r->w,
                 d->scroll_x,
                 layout->viewport_w};
  StickAxis y = {b->y - b->padding[0] - b->border[0] - b->shift_y,
                 bh,
                 b->margin[0],
                 b->margin[2],
                 r->y,
                 r->y + r->h,
                 d->scroll_y,
                 layout->viewport_h};
  *tx = sticky_offset(x, &s->slots[PROP_LEFT], !is_auto(s, PROP_LEFT), &s->slots[PROP_RIGHT],
                      !is_auto(s, PROP_RIGHT));
  *ty = sticky_offset(y, &s->slots[PROP_TOP], !is_auto(s, PROP_TOP), &s->slots[PROP_BOTTOM],
                      !is_auto(s, PROP_BOTTOM));
}

// Moves the box to the target shift; whether its shift is now not zero.
bool stick_shift(Node *doc, Layout *layout, Box *box, int damage, float x, float y) {
  if (box->shift_x == x && box->shift_y == y) return x != 0 || y != 0;
  float r[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  if (damage) subtree_bounds(box, r, 0);
  // x and y are the total shift, not a step: going from 10 to 25 moves the subtree by 15.
  translate(box, x - box->shift_x, y - box->shift_y);
  box->shift_x = x, box->shift_y = y;
  if (layout->ink_valid) ink_bounds(box);
  if (damage) {
    subtree_bounds(box, r, 0);
    damage_rect(doc, r);
  }
  return x != 0 || y != 0;
}

}  // namespace

int scroll_box(const Box *box) {
  const ComputedStyle *s = box->style;
  if (!box->node || box->node->type != VELT_ELEMENT || !s || !box->parent) return 0;
  if ((box->kind != BOX_BLOCK && box->kind != BOX_INLINE_BLOCK) || (box->flags & BOX_ANON)) return 0;
  if (root_element(box->node)) return 0;
  return clips(s, PROP_OVERFLOW_X) || clips(s, PROP_OVERFLOW_Y);
}

void scroll_clamp(const Box *box, float *x, float *y) {
  // Needs scroll_w and scroll_h from scroll_apply_box. With scroll_w 510 and a 220 px padding box,
  // an offset of 400 becomes 290 and -5 becomes 0.
  float vx = fminf(*x, box->scroll_w - pad_w(box)), vy = fminf(*y, box->scroll_h - pad_h(box));
  *x = floorf(fmaxf(vx, 0) + 0.5f);
  *y = floorf(fmaxf(vy, 0) + 0.5f);
}

namespace {

// The sticky and fixed list, made once per layout; it reads no positions, and
// it marks the subtrees without such boxes or scroll containers as quiet.
void stick_collect_once(Layout *layout) {
  if (layout->sticky_collected || !layout->root_box) return;
  layout->sticky_collected = 1;
  stick_collect(layout, layout->root_box, 0, -1, 0);
}

}  // namespace

void scroll_apply(Node *document, Layout *layout) {
  (void)document;
  // The old list is dropped without moving anything back, so scroll_undo has to run first while
  // the geometry still holds its offsets.
  layout->scroller_count = 0;
  stick_collect_once(layout);  // so that quiet subtrees are passed over here
  if (layout->root_box) scroll_apply_box(layout, layout->root_box, 0);
}

void scroll_undo(Layout *layout) {
  for (int32_t i = layout->scroller_count - 1; i >= 0; i--) {
    Box *b = layout->scrollers[i];
    // The boxes return to offset 0 while their nodes keep theirs, from which the next scroll_apply
    // restores the position.
    box_shift_content(b, b->scroll_x, b->scroll_y);
    b->scroll_x = b->scroll_y = 0;
  }
  layout->scroller_count = 0;
}

void scroll_set(Node *document, Layout *layout, Box *box, float x, float y) {
  scroll_clamp(box, &x, &y);
  box->node->scroll_x = x, box->node->scroll_y = y;
  if (x == box->scroll_x && y == box->scroll_y) return;
  // The content moves by old minus new: going from 30 to 50 moves it back by 20.
  box_shift_content(box, box->scroll_x - x, box->scroll_y - y);
  box->scroll_x = x, box->scroll_y = y;
  document->d1.doc->scroll_counter++;
  if (layout->ink_valid) ink_bounds(box);
  float r[4] = {box->x - box->padding[3], box->y - box->padding[0], 0, 0};
  r[2] = r[0] + pad_w(box), r[3] = r[1] + pad_h(box);
  damage_rect(document, r);
}

void stick_apply(Node *document, Layout *layout, int32_t damage) {
  if (!layout->root_box) return;
  stick_collect_once(layout);
  const DocumentData *d = document->d1.doc;
  bool shifted = false;
  for (int32_t i = 0; i < layout->sticky_count; i++) {
    StickyEntry &e = layout->sticky[i];
    // acc sums the shifts of the enclosing entries, which have already moved this box along. One
    // forward pass is enough because parents stand before their children.
    e.acc_x = e.acc_y = 0;
    if (e.parent >= 0) {
      const StickyEntry &p = layout->sticky[e.parent];
      e.acc_x = p.acc_x + p.box->shift_x;
      e.acc_y = p.acc_y + p.box->shift_y;
    }
    float tx, ty;
    if (e.fixed) {
      // A fixed box follows the document's offset, less what its enclosing entries already moved
      // it: offset 500 and acc 120 leave 380.
      tx = d->scroll_x - e.acc_x, ty = d->scroll_y - e.acc_y;
    } else {
      sticky_target(layout, d, e, &tx, &ty);
    }
    if (stick_shift(document, layout, e.box, damage, tx, ty)) shifted = true;
  }
  layout->sticky_shifted = shifted ? 1 : 0;
}

void stick_undo(Layout *layout) {
  if (!layout->sticky_shifted) return;
  for (int32_t i = 0; i < layout->sticky_count; i++) {
    Box *b = layout->sticky[i].box;
    // An entry takes back its own shift and carries its descendants with it, so the order of the
    // entries does not matter.
    if (b->shift_x == 0 && b->shift_y == 0) continue;
    translate(b, -b->shift_x, -b->shift_y);
    b->shift_x = b->shift_y = 0;
  }
  layout->sticky_shifted = 0;
}
