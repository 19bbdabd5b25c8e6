// Block flow: margin collapsing, clearance, floats, auto margins, new
// formatting contexts and the per-box layout cache.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "layout/layout.h"
#include "style/style.h"

// Places boxes from top to bottom, carrying a running y and a MarginPair of margins not yet spent.
// layout_block wraps block_fresh in a per-box cache; block_fresh settles clearance, floats and
// width, then calls layout_content, which hands on to inline, flex, grid or block children, and
// takes the height from the result. Floats are shared through the FloatList of the enclosing
// formatting context. layout_positioned serves boxes whose place the caller chooses, such as
// floats, cells and atomic inlines, and has its own cache. The layout caches are marked valid only
// while measure_depth is zero.
Box *forced_h_box;

// Keeps the largest positive and the most negative margin; their sum is the collapsed margin.
// Margins 20, 10 and -5 leave 20 and -5, so 15 is pending.
void margin_collapse(MarginPair *mp, float m) {
  if (m > mp->pos) mp->pos = m;
  if (m < mp->neg) mp->neg = m;
}

namespace {

bool overlaps(const FloatRect &f, float y, float h) {
  // A zero-height query becomes a sliver so that it still meets a float that starts at y. A float
  // that ends exactly at y does not overlap.
  if (h <= 0) h = 0.01f;
  return f.y < y + h && f.y + f.h > y;
}

float pending(const MarginPair *mp) { return mp->pos + mp->neg; }

void float_add(FloatList *fl, const FloatRect &r) {
  if (fl->count == fl->cap) {
    // Capacity starts at 8 and doubles. Whoever declared the list frees its items.
    fl->cap = fl->cap ? fl->cap * 2 : 8;
    fl->items = static_cast<FloatRect *>(xrealloc(fl->items, sizeof(FloatRect) * static_cast<size_t>(fl->cap)));
  }
  fl->items[fl->count++] = r;
}

}  // namespace

// Gives the left edge of the free space in the band from y to y + h. A null list, or no left float
// in the band, gives x0 back.
float bfc_left(const FloatList *fl, float y, float h, float x0) {
  float x = x0;
  for (int32_t i = 0; fl && i < fl->count; i++) {
    const FloatRect &f = fl->items[i];
    if (f.left && overlaps(f, y, h) && f.x + f.w > x) x = f.x + f.w;
  }
  return x;
}

float bfc_right(const FloatList *fl, float y, float h, float x1) {
  float x = x1;
  for (int32_t i = 0; fl && i < fl->count; i++) {
    const FloatRect &f = fl->items[i];
    if (!f.left && overlaps(f, y, h) && f.x < x) x = f.x;
  }
  return x;
}

// Finds the nearest float bottom below y. When there is none it returns y itself, which the loops
// in avoid_floats and place_float take as the signal to stop.
float bfc_next(const FloatList *fl, float y) {
  float next = 1e30f;
  for (int32_t i = 0; fl && i < fl->count; i++) {
    float b = fl->items[i].y + fl->items[i].h;
    if (b > y && b < next) next = b;
  }
  return next < 1e30f ? next : y;
}

float bfc_clear_y(const FloatList *fl, int side) {
  // With nothing to clear, this huge negative value is returned, so a caller's comparison or fmaxf
  // leaves its own position alone.
  float y = -1e30f;
  for (int32_t i = 0; fl && i < fl->count; i++) {
    const FloatRect &f = fl->items[i];
    bool counts = side == 'b' || (side == 'l' && f.left) || (side == 'r' && !f.left);
    if (counts && f.y + f.h > y) y = f.y + f.h;
  }
  return y;
}

// Gives 'l', 'r', 'b', or 0 for no clearance. inline-start and inline-end are read as left and
// right whatever the text direction.
int clear_side(const ComputedStyle *s) {
  if (!s) return 0;
  if (kw(s, PROP_CLEAR, "left") || kw(s, PROP_CLEAR, "inline-start")) return 'l';
  if (kw(s, PROP_CLEAR, "right") || kw(s, PROP_CLEAR, "inline-end")) return 'r';
  if (kw(s, PROP_CLEAR, "both")) return 'b';
  return 0;
}

// Run it after box_edges, because it reads the resolved margins. Auto margins are stored as 0 and
// so pass the test as well.
int box_webkit_center(const Box *box) {
  const Box *p = box->parent;
  return p && p->style && kw(p->style, PROP_TEXT_ALIGN, "-webkit-center") && box->margin[1] == 0 &&
         box->margin[3] == 0;
}

// When this holds, a height that came from the aspect ratio gives way to taller content.
int auto_min_h(const ComputedStyle *s) {
  return s && kw(s, PROP_MIN_HEIGHT, "auto") && kw(s, PROP_OVERFLOW_Y, "visible");
}

// Such a box keeps its own float list, and in block_fresh its margins do not collapse with those
// of its children.
int new_bfc(const Box *b) {
  if (b->flags & (BOX_ROOT | BOX_FLOAT | BOX_OUT_OF_FLOW)) return 1;
  if (b->table_role || b->kind == BOX_INLINE_BLOCK) return 1;
  const ComputedStyle *s = b->style;
  if (!s) return 0;
  if (!kw(s, PROP_OVERFLOW_X, "visible") || !kw(s, PROP_OVERFLOW_Y, "visible")) return 1;
  static const char *const displays[] = {"flow-root", "flex", "grid", "table", "table-cell", "table-caption"};
  for (const char *d : displays)
    if (kw(s, PROP_DISPLAY, d)) return 1;
  return 0;
}

namespace {

float auto_margin_room(const Box *b) { return b->margin[1] + b->margin[3]; }

// Width of a float or an atomic inline: specified, from the ratio, by keyword, or fit to a.
float shrink_width(Box *box, float cbw, float cbh) {
  float w = box_given_w(box, PROP_WIDTH, cbw);
  if (w < 0) w = box_auto_ratio_w(box, cbh);
  float a = cbw - auto_margin_room(box) - edges_h(box);
  if (w < 0) w = keyword_w(box, a);
  if (w < 0) w = fit_content_w(box, a);
  // The clamp comes last so that min-width and max-width bind whichever source gave the width.
  return box_clamp_w(box, w, cbw);
}

// Shifts the finished box by its relative offset. The vertical part is handed back so that the
// caller can take it out of the returned bottom, which leaves the following siblings where they
// would have been.
void apply_rel(Box *box, float cbw, float *dy_out) {
  float dx, dy;
  rel_offset(box, &dx, &dy, cbw);
  if (dx != 0 || dy != 0) translate(box, dx, dy);
  if (dy_out) *dy_out = dy;
}

// The outer width a new formatting context needs beside floats, -1 for none.
float needed_width(Box *box, float cbw, float cbh) {
  if (box->table_role == ROLE_TABLE) {
    float min, max;
    box_sizes(box, &min, &max);
    // box_sizes already counts edges and margins, so nothing is added here.
    return min;
  }
  if (box->kind == BOX_REPLACED) {
    replaced_size(box, cbw, cbh);
    return box->w + edges_h(box) + auto_margin_room(box);
  }
  float w = box_given_w(box, PROP_WIDTH, cbw);
  // An auto width can shrink to the space beside the floats, so it makes no demand.
  if (w < 0) return -1;
  return box_clamp_w(box, w, cbw) + edges_h(box) + auto_margin_room(box);
}

bool margin_auto(const Box *b, int side) { return b->style && is_auto(b->style, PROP_MARGIN_TOP + side); }

float layout_table_block(Box *box, MarginPair *mp, float x, float avail, float cbw, float y) {
  for (int side = 0; side < 4; side++)
    if (margin_auto(box, side)) box->margin[side] = 0;
  // The pending margins are spent before the table, so they do not collapse with anything inside
  // it.
  y += pending(mp);
  *mp = MarginPair{0, 0};
  layout_table(box, avail - box->margin[3] - box->margin[1] - edges_h(box));
  float rem = avail - box->w - edges_h(box);
  if ((margin_auto(box, 1) && margin_auto(box, 3)) || box_webkit_center(box)) {
    // Centring stops at zero when the table is wider than the room, so the table then overflows to
    // the right.
    box->margin[1] = box->margin[3] = fmaxf(rem, 0) / 2;
  } else if (margin_auto(box, 3)) {
    box->margin[3] = rem - box->margin[1];
  }
  // The table was laid out from the origin, so its content position is added afterwards.
  translate(box, x + box->margin[3] + box->border[3] + box->padding[3], y + box->border[0] + box->padding[0]);
  margin_collapse(mp, box->margin[2]);
  float dy;
  apply_rel(box, cbw, &dy);
  // The bottom border edge without the relative shift; the bottom margin stays pending in mp.
  return box->y - dy + box->h + box->padding[2] + box->border[2];
}

// Steps 5 and 6: the used width and the horizontal margins.
void block_width(Box *box, float avail, float cbw, float cbh) {
  bool center = box_webkit_center(box), ml_auto = margin_auto(box, 3), mr_auto = margin_auto(box, 1);
  float w;
  if (box->kind == BOX_REPLACED) {
    replaced_size(box, cbw, cbh);
    w = box->w;
  } else {
    w = box_given_w(box, PROP_WIDTH, cbw);
    if (w < 0) w = box_auto_ratio_w(box, cbh);
    // is_auto is true of any keyword, so auto itself has to be excluded to reach min-content,
    // max-content and fit-content.
    if (w < 0 && box->style && is_auto(box->style, PROP_WIDTH) && !kw(box->style, PROP_WIDTH, "auto")) {
      if (kw(box->style, PROP_WIDTH, "fit-content"))
        w = fit_content_w(box, avail - edges_h(box) - auto_margin_room(box));
      if (w < 0) {
        float min, max;
        content_sizes(box, &min, &max);
        w = kw(box->style, PROP_WIDTH, "min-content") ? min : max;
      }
    }
    if (w < 0) {
      w = fmaxf(avail - auto_margin_room(box) - edges_h(box), 0);
      // A filled width that survives the clamp needs no margin work. If max-width cuts it, the
      // code goes on to share out the rest: with 800 available, max-width 600, no edges and two
      // auto margins, each side gets 100.
      if (box_clamp_w(box, w, cbw) == w) {
        box->w = w;
        return;
      }
    }
  }
  w = box_clamp_w(box, w, cbw);
  box->w = w;
  float rem = avail - w - edges_h(box);
  if (center || (ml_auto && mr_auto)) {
    box->margin[3] = box->margin[1] = fmaxf(rem, 0) / 2;
    // A box too wide to centre keeps its left edge: 140 in a space of 100 gives margins of 0 on
    // the left and -40 on the right.
    if (rem < 0) box->margin[3] = 0, box->margin[1] = rem;
  } else if (ml_auto) {
    box->margin[3] = rem - box->margin[1];
  } else {
    // With no auto margin to absorb the difference, the right margin is replaced by whatever is
    // left.
    box->margin[1] = rem - box->margin[3];
  }
}

// Step 3: moves a new formatting context down until it fits beside the floats.
float avoid_floats(Box *box, const FloatList *fl, MarginPair *mp, float *x, float cbw, float cbh, float *y) {
  float yy = *y + pending(mp);
  // Only a band one unit high at the top edge is tested, since the box's height is not known yet.
  float L = bfc_left(fl, yy, 1, *x), R = bfc_right(fl, yy, 1, *x + cbw), avail = R - L;
  if (avail < cbw) {
    float need = needed_width(box, cbw, cbh);
    // The small tolerance keeps rounding from pushing down a box that just fits. The loop also
    // ends once no float narrows the band, however wide the box is.
    while (need > avail + 0.01f && avail < cbw) {
      float n = bfc_next(fl, yy);
      // No float ends further down, so moving on would not gain room and the loop would not end.
      if (!(n > yy)) break;
      yy = *y = n;
      L = bfc_left(fl, yy, 1, *x), R = bfc_right(fl, yy, 1, *x + cbw), avail = R - L;
      *mp = MarginPair{0, 0};
      // The box now starts at a float's bottom edge, so its top margin and the pending ones no
      // longer apply.
      box->margin[0] = 0;
    }
  }
  *x = L;
  return avail;
}

// Lays out one block and returns the y for its next sibling, leaving the bottom margin pending in
// mp. Edges must be resolved first, then clearance, floats, width, content and height, as each
// step uses the one before.
float block_fresh(Box *box, FloatList *fl, MarginPair *mp, float x, float cbw, float cbh, float y) {
  int bfc = new_bfc(box), side = clear_side(box->style);
  box_edges(box, cbw);
  margin_collapse(mp, box->margin[0]);
  if (side) {
    float c = bfc_clear_y(fl, side);
    // The floats are compared with the place the box would have after its margins. With y 100 and
    // 20 pending, a float ending at 110 changes nothing; one ending at 150 moves y to 150 and
    // drops the margins.
    if (c > y + pending(mp)) y = c, *mp = MarginPair{0, 0};
  }
  float avail = cbw;
  if (bfc && fl && fl->count) avail = avoid_floats(box, fl, mp, &x, cbw, cbh, &y);
  if (box->table_role == ROLE_TABLE) return layout_table_block(box, mp, x, avail, cbw, y);
  block_width(box, avail, cbw, cbh);
  box->x = x + box->margin[3] + box->border[3] + box->padding[3];
  float hs, hr = -1;
  if (box->kind == BOX_REPLACED) {
    // block_width has already set this height through replaced_size.
    hs = box->h;
  } else {
    hs = box_given_h(box, PROP_HEIGHT, cbh);
    // The ratio needs the used width, so this must follow block_width. hr stays -1 unless the
    // height came from the ratio.
    if (hs < 0) hr = hs = box_ratio_h(box, box->w);
  }
  bool block = box->kind == BOX_BLOCK && !bfc;
  // Without a border or padding at the top, the first child's margin joins the box's own, so the
  // pending pair is passed on unspent. The bottom edge needs an auto height as well.
  bool through_top = block && box->border[0] == 0 && box->padding[0] == 0;
  bool through_bottom = block && hs < 0 && box->border[2] == 0 && box->padding[2] == 0;
  if (box->kind == BOX_REPLACED) {
    box->y = y + pending(mp) + box->border[0] + box->padding[0];
    *mp = MarginPair{0, 0};
    margin_collapse(mp, box->margin[2]);
    return box->y + box->h + box->padding[2] + box->border[2];
  }
  float top = y;
  if (!through_top) {
    top = y + pending(mp) + box->border[0] + box->padding[0];
    *mp = MarginPair{0, 0};
  }
  // A new formatting context starts with no floats, and its own floats do not leak out to the
  // boxes after it.
  FloatList local = {};
  FloatList *list = bfc ? &local : fl;
  float H = layout_content(box, list, mp, through_top, top, hs >= 0 ? hs : -1);
  if (!through_bottom) {
    // The last child's margin cannot leave through this bottom edge, so it counts as height. In an
    // inline context the pair is dropped without being added.
    if (!(box->flags & BOX_INLINE_CTX)) H += pending(mp);
    *mp = MarginPair{0, 0};
  }
  if (bfc) {
    // The box grows to enclose its own floats. Without floats bfc_clear_y is hugely negative and H
    // stands.
    H = fmaxf(H, bfc_clear_y(&local, 'b') - box->y);
    free(local.items);
  }
  float used = H;
  // A ratio height of 100 with content of 140 becomes 140 when auto_min_h allows it; a specified
  // height stands.
  if (hs >= 0) used = hr >= 0 && hr < H && auto_min_h(box->style) ? H : hs;
  box->h = box_clamp_h(box, used, cbh);
  // If the used height differs from the content height, the children's last margins no longer meet
  // the bottom edge and are discarded.
  if (box->h != H) *mp = MarginPair{0, 0};
  margin_collapse(mp, box->margin[2]);
  // An empty box lets its top and bottom margins collapse together. Margins of 10 and 30 leave 30
  // pending, and y is returned unchanged, so the next sibling starts 30 down, not 40.
  if (through_top && through_bottom && box->h == 0 && box->line_count == 0) {
    box->y = y + pending(mp);
    return y;
  }
  float dy;
  apply_rel(box, cbw, &dy);
  return box->y - dy + box->h + box->padding[2] + box->border[2];
}

bool flow_hit(const Box *box, const MarginPair *mp, float x, float cbw, float cbh, float y) {
  // The inputs are compared exactly. The parent's style is among them because its text-align can
  // centre this box.
  return box->flow_valid && box->flow_parent_style == box->parent->style && box->flow_x == x && box->flow_y == y &&
         box->flow_cbw == cbw && box->flow_cbh == cbh && box->flow_in_pos == mp->pos && box->flow_in_neg == mp->neg;
}

}  // namespace

// A block whose subtree was taken over unchanged and whose inputs are those
// of its last layout is left as that layout made it. Only flows without
// floats and out-of-flow boxes qualify: those depend on boxes around it.
float layout_block(Box *box, FloatList *fl, MarginPair *mp, float x, float cbw, float cbh, float y) {
  bool flow = box->kind == BOX_BLOCK && !box->table_role && box->parent && !(box->flags & BOX_ROOT) &&
              measure_depth == 0 && (!fl || fl->count == 0);
  if (!flow) {
    // The box-model code also trusts this flag when it reuses a stored bottom edge, so it must be
    // cleared whenever the fast path does not apply.
    box->flow_valid = 0;
    return block_fresh(box, fl, mp, x, cbw, cbh, y);
  }
  if (flow_hit(box, mp, x, cbw, cbh, y)) {
    // The caller must see the margins the skipped layout would have left behind.
    mp->pos = box->flow_out_pos, mp->neg = box->flow_out_neg;
    // Reports the percentage height again, so that an enclosing box that compares pct_count still
    // notices the dependency.
    if (box->flow_pct) box_pct_seen();
    return box->flow_bottom;
  }
  // block_fresh changes mp, so the incoming margins are copied for the cache key.
  MarginPair in = *mp;
  uint32_t pct_before = pct_count;
  int32_t abs_before = abs_recent_count;
  float bottom = block_fresh(box, fl, mp, x, cbw, cbh, y);
  // Checked again after layout: a float that the subtree added to the shared list, or an absolute
  // box that it queued, has effects a cache hit would not repeat.
  box->flow_valid = (!fl || fl->count == 0) && abs_recent_count == abs_before && measure_depth == 0;
  box->flow_pct = pct_count != pct_before;
  box->flow_parent_style = box->parent->style;
  box->flow_x = x, box->flow_y = y, box->flow_cbw = cbw, box->flow_cbh = cbh;
  box->flow_in_pos = in.pos, box->flow_in_neg = in.neg;
  box->flow_out_pos = mp->pos, box->flow_out_neg = mp->neg;
  box->flow_bottom = bottom;
  // The subtree may have moved, so the bottom edge remembered by kept_bottom is dropped.
  box->flow_sub_ok = 0;
  return bottom;
}

float layout_children(Box *box, FloatList *fl, MarginPair *mp, float y, float cbh) {
  float cw = box->w;
  for (Box *c = box->first; c; c = c->next) {
    if (c->flags & BOX_OUT_OF_FLOW) {
      box_edges(c, cw);
      // Records where the box would have stood in the flow. The pending margins are counted but
      // not spent, and y does not advance.
      abs_static(c, box->x, y + pending(mp));
    } else if (c->flags & BOX_FLOAT) {
      // A float does not advance y either; following content learns of it through the list.
      place_float(c, fl, y + pending(mp), box->x, box->x + cw, cw, cbh);
    } else {
      y = layout_block(c, fl, mp, box->x, cw, cbh, y);
    }
  }
  return y;
}

namespace {

bool flex_or_grid(const Box *b) {
  const ComputedStyle *s = b->style;
  return s && (kw(s, PROP_DISPLAY, "flex") || kw(s, PROP_DISPLAY, "inline-flex") || kw(s, PROP_DISPLAY, "grid") ||
               kw(s, PROP_DISPLAY, "inline-grid"));
}

}  // namespace

static float content_of(Box *box, FloatList *fl, MarginPair *mp, int through, float y, float cbh);

// Wraps content_of, which has several returns, so that marker_settle runs after each of them.
float layout_content(Box *box, FloatList *fl, MarginPair *mp, int through, float y, float cbh) {
  float h = content_of(box, fl, mp, through, y, cbh);
  marker_settle(box);
  return h;
}

namespace {

// A container laid out before, whose subtree is therefore unchanged, keeps
// its last layout, moved to where it is now, when its width and containing
// block height are those of that layout.
bool kept_hit(Box *box, float cbh) {
  if (!box->kept_valid || measure_depth || box->kept_w != box->w || box->kept_cbh != cbh)
    return false;
  float dx = box->x - box->kept_x, dy = box->y - box->kept_y;
  // Only the children are moved, because the container's own position was already set by the
  // caller.
  if (dx != 0 || dy != 0)
    for (Box *c = box->first; c; c = c->next) translate(c, dx, dy);
  box->kept_x = box->x, box->kept_y = box->y;
  if (box->kept_pct) box_pct_seen();
  return true;
}

bool has_out_of_flow_child(const Box *box) {
  for (const Box *c = box->first; c; c = c->next)
    if (c->flags & BOX_OUT_OF_FLOW) return true;
  return false;
}

// Flex and grid layouts depend on the subtree, the container's position,
// width and containing block height; out-of-flow boxes met inside depend on
// more.
float flex_or_grid_content(Box *box, float cbh) {
  if (kept_hit(box, cbh)) return box->kept_h;
  uint32_t pct_before = pct_count;
  int32_t abs_before = abs_recent_count;
  const ComputedStyle *s = box->style;
  float h = kw(s, PROP_DISPLAY, "flex") || kw(s, PROP_DISPLAY, "inline-flex") ? layout_flex(box, cbh)
                                                                              : layout_grid(box, cbh);
  // Besides absolute boxes queued during this layout, a direct out-of-flow child rules out reuse.
  box->kept_valid = measure_depth == 0 && abs_recent_count == abs_before && !has_out_of_flow_child(box);
  box->kept_pct = pct_count != pct_before;
  box->kept_w = box->w, box->kept_cbh = cbh, box->kept_x = box->x, box->kept_y = box->y, box->kept_h = h;
  return h;
}

}  // namespace

static float content_of(Box *box, FloatList *fl, MarginPair *mp, int through, float y, float cbh) {
  if (flex_or_grid(box)) {
    // Must be set before the call, since the kept layout is compared with and moved to this
    // position.
    box->y = y;
    return flex_or_grid_content(box, cbh);
  }
  if (box->flags & BOX_INLINE_CTX) {
    // Lines end margin collapsing, so the pending margin goes above the first line. It is marked
    // as spent only if a line was made; an empty box leaves it to collapse further.
    if (through) y += pending(mp);
    box->y = y;
    float H = layout_inline(box, fl, box->x, y, box->w, cbh);
    if (box->line_count > 0 && through) *mp = MarginPair{0, 0};
    int n = line_clamp(box);
    // With a line clamp, the content ends at the bottom of the last line shown.
    return n > 0 ? box->lines[n - 1].y + box->lines[n - 1].h - y : H;
  }
  if (!through) {
    box->y = y;
    return layout_children(box, fl, mp, y, cbh) - y;
  }
  box->y = y;
  // The children start at y with the margins still unspent, so the true content top is known only
  // afterwards.
  float b = layout_children(box, fl, mp, y, cbh);
  // The first in-flow child that is not empty gives the content top.
  const Box *first = box->first;
  while (first && ((first->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) ||
                   (first->h == 0 && first->line_count == 0 && edges_v(first) == 0)))
    first = first->next;
  if (first) {
    float dx, dy;
    rel_offset(first, &dx, &dy, box->w);
    // Steps back from the child's content to its top border edge, without its relative shift. A
    // child at y 45 with padding 5 gives a content top of 40.
    box->y = first->y - dy - first->padding[0] - first->border[0];
    return b - box->y;
  }
  // Only empty or out-of-flow children were found, so the box sits below the pending margins with
  // no negative height.
  box->y = y + pending(mp);
  return fmaxf(b - box->y, 0);
}

void place_float(Box *box, FloatList *fl, float y, float left, float right, float cbw, float cbh) {
  const ComputedStyle *s = box->style;
  bool is_left = !(s && (kw(s, PROP_FLOAT, "right") || kw(s, PROP_FLOAT, "inline-end")));
  int side = clear_side(s);
  box_edges(box, cbw);
  if (box->kind == BOX_REPLACED)
    replaced_size(box, cbw, cbh);
  else
    box->w = shrink_width(box, cbw, cbh);
  // Laid out at the origin first, because the search for a place needs the outer height; the box
  // is moved afterwards.
  layout_positioned(box, 0, 0, box->w, cbh, -1);
  float oh = edges_v(box) + box->h + box->margin[0] + box->margin[2];
  float ow = edges_h(box) + box->w + box->margin[3] + box->margin[1];
  if (side) y = fmaxf(y, bfc_clear_y(fl, side));
  // A float may not start higher than the one placed before it.
  if (fl->count) y = fmaxf(y, fl->items[fl->count - 1].y);
  float L, R;
  for (;;) {
    L = bfc_left(fl, y, oh, left), R = bfc_right(fl, y, oh, right);
    // Stops when the float fits or the band holds no narrowing float, so an oversized float is
    // still placed. In a 200 wide container with a 100 wide left float ending at 50, a float 120
    // wide drops to y 50.
    if (ow <= R - L || (L == left && R == right)) break;
    float n = bfc_next(fl, y);
    if (!(n > y)) break;
    y = n;
  }
  float edge = is_left ? L : R - ow;
  translate(box, edge + box->margin[3] + box->border[3] + box->padding[3] - box->x,
            y + box->margin[0] + box->border[0] + box->padding[0] - box->y);
  // The margin box is recorded before the relative shift, so other content flows around the
  // unshifted place.
  float_add(fl, FloatRect{edge, y, ow, oh, is_left ? 1 : 0});
  apply_rel(box, cbw, nullptr);
}

namespace {

bool cache_hit(const Box *box, float w, float cbh, float forced_h) {
  if (!box->cache_valid || w != box->cache_avail_w || cbh != box->cache_cb_h || measure_depth) return false;
  if (forced_h == box->cache_h_in) return true;
  // A different requested height is also accepted if the cached height came from the content
  // alone, provided the request is for auto or matches that result within 0.01.
  return box->cache_any_h && (forced_h < 0 || fabsf(forced_h - box->cache_h) < 0.01f);
}

// Remembers the absolute boxes queued since index from, without duplicates. layout_positioned
// queues them again on a cache hit, when their containers are not walked. The box owns the array.
void take_abs_kids(Box *box, int32_t from) {
  free(box->abs_kids);
  box->abs_kids = nullptr;
  box->abs_kid_count = 0;
  for (int32_t i = from; i < abs_recent_count; i++) {
    Box *k = abs_recent[i];
    bool seen = false;
    for (int32_t j = 0; j < box->abs_kid_count && !seen; j++) seen = box->abs_kids[j] == k;
    if (seen) continue;
    box->abs_kids = static_cast<Box **>(
        xrealloc(box->abs_kids, sizeof(Box *) * static_cast<size_t>(box->abs_kid_count + 1)));
    box->abs_kids[box->abs_kid_count++] = k;
  }
}

}  // namespace

// x, y and w describe the content box. A negative cbh means an indefinite height, and a negative
// forced_h leaves the height to the style, the ratio or the content, in that order.
void layout_positioned(Box *box, float x, float y, float w, float cbh, float forced_h) {
  box->flow_valid = 0;
  if (box->kind == BOX_REPLACED) {
    // A replaced box gets only its position here; its size must already be set.
    box->x = x, box->y = y;
    return;
  }
  if (box->table_role == ROLE_TABLE) {
    layout_table(box, w);
    translate(box, x, y);
    return;
  }
  if (cache_hit(box, w, cbh, forced_h)) {
    translate(box, x - box->cache_x, y - box->cache_y);
    // The height is restored too, because layout_item may have overwritten it after the cached
    // layout.
    box->x = x, box->y = y, box->w = w, box->h = box->cache_h;
    for (int32_t i = 0; i < box->abs_kid_count; i++) abs_queue(box->abs_kids[i]);
    return;
  }
  box->x = x, box->y = y, box->w = w;
  uint32_t pct_before = pct_count;
  // For the box named by forced_h_box the specified height and the ratio are skipped, so its
  // content height can be measured.
  bool forced = box == forced_h_box;
  float hs = -1, used = forced_h, hr = -1;
  if (!forced) {
    hs = box_given_h(box, PROP_HEIGHT, cbh);
    used = hs >= 0 ? hs : forced_h;
    if (used < 0) hr = used = box_ratio_h(box, w);
  }
  // Taken before the content is laid out, so that only boxes queued inside this one are collected.
  int32_t recent_from = abs_recent_count;
  FloatList list = {};
  MarginPair mp = {0, 0};
  float H = layout_content(box, &list, &mp, 0, y, used);
  take_abs_kids(box, recent_from);
  if (!(box->flags & BOX_INLINE_CTX)) H += pending(&mp);
  if (list.count) H = fmaxf(H, bfc_clear_y(&list, 'b') - y);
  free(list.items);
  // From here on hr is the height the box would have had without a forced one; the cache test
  // below compares it with the result.
  if (hr < 0) {
    hr = hs >= 0 ? used : H;
  } else if (H > hr) {
    if (auto_min_h(box->style)) used = H;
    if (hs < 0) hr = auto_min_h(box->style) ? H : used;
  }
  box->h = box_clamp_h(box, used >= 0 ? used : H, cbh);
  box->cache_h = box->h;
  // The result may serve other height requests only if no percentage height was looked up, none
  // was specified and the natural height equals the result.
  box->cache_any_h = !forced && pct_count == pct_before && hs < 0 &&
                     fabsf(box_clamp_h(box, hr, cbh) - box->h) < 0.01f && (forced_h < 0 || !is_flexgrid(box));
  box->cache_valid = measure_depth == 0;
  box->cache_avail_w = w, box->cache_cb_h = cbh, box->cache_h_in = forced_h;
  box->cache_x = box->x, box->cache_y = box->y;
}

void layout_cell(Box *cell, float x, float y, float w) {
  box_edges(cell, w);
  if (cell->table_role == ROLE_CAPTION) {
    layout_positioned(cell, x + cell->margin[3] + cell->border[3] + cell->padding[3],
                      y + cell->margin[0] + cell->border[0] + cell->padding[0],
                      fmaxf(w - auto_margin_room(cell) - edges_h(cell), 0), -1, -1);
    return;
  }
  // Table cells have no margins, unlike captions, which keep theirs above.
  memset(cell->margin, 0, sizeof cell->margin);
  // forced_h_box is not part of the cache key, so an older entry could answer with a height that
  // was not measured this way.
  cell->cache_valid = 0;
  // Saved and put back because a cell can hold another table whose cells set it too.
  Box *saved = forced_h_box;
  forced_h_box = cell;
  layout_positioned(cell, x + cell->border[3] + cell->padding[3], y + cell->border[0] + cell->padding[0],
                    fmaxf(w - edges_h(cell), 0), -1, -1);
  forced_h_box = saved;
}

void layout_item(Box *box, float x, float y, float w, float h) {
  if (box->kind != BOX_REPLACED) {
    layout_positioned(box, x, y, fmaxf(w, 0), -1, h);
    // The size the caller asks for wins over the box's own height and limits.
    if (h >= 0) box->h = h;
    return;
  }
  box->x = x, box->y = y, box->w = w;
  // Without a given height, a replaced item takes it from the ratio, or else from its intrinsic
  // height, with a negative one read as 0.
  if (h < 0) h = box_has_ratio(box) ? box_ratio_h(box, w) : fmaxf(box->intrinsic_h, 0);
  box->h = box_clamp_h(box, h, -1);
}

void layout_atomic(Box *box, float cbw, float cbh) {
  box_edges(box, cbw);
  // The position is relative to the corner of the box's own margin area.
  float x = box->margin[3] + box->border[3] + box->padding[3], y = box->margin[0] + box->border[0] + box->padding[0];
  if (box->kind == BOX_REPLACED) {
    replaced_size(box, cbw, cbh);
    box->x = x, box->y = y;
    return;
  }
  layout_positioned(box, x, y, shrink_width(box, cbw, cbh), cbh, -1);
}
