// Stacking order: stacking contexts, deferred positioned boxes and floats,
// and the twelve steps of one box.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "css/css.h"
#include "css/props.h"
#include "image/image.h"
#include "paint/paint.h"

// Paints boxes in stacking order. paint_stacking handles one stacking context: descendants with a
// negative z-index, then the box and its in-flow content through paint_box, then the positioned
// boxes that paint_box put aside on the way. paint_box draws decorations, content, floats and
// outline of one box and recurses through paint_flow and paint_content. The deferral lists are
// globals: each stacking context swaps in its own positioned_list, while float_list is one shared
// stack on which a box remembers its starting mark. Clip and opacity live in the PaintTarget, so
// whoever changes them has to put them back.
int32_t text_mask_mode;
Box *canvas_body;
// transformed_done lets the box named here through to ordinary painting instead of sending it to
// paint_transformed again.
Box *transformed_box;

namespace {

struct PositionedEntry {
  Box *box;
  int32_t z;
  // Index at insertion, which is tree order. It breaks ties between equal z values, because qsort
  // is not stable.
  int32_t order;
};

struct PositionedList {
  PositionedEntry *items;
  int32_t count, cap;
};

// Positioned boxes waiting for the stacking context now being painted. paint_stacking saves the
// outer list by value and restores it at the end.
PositionedList positioned_list;
Box **float_list;
int32_t float_count, float_cap;
// Box whose decorations paint_negative has already drawn. paint_decor_step clears it when it meets
// that box and then draws nothing.
Box *decor_done;

void list_add(PositionedList *l, Box *box, int32_t z) {
  if (l->count == l->cap) {
    int32_t cap = l->cap ? l->cap * 2 : 32;
    auto *items = static_cast<PositionedEntry *>(realloc(l->items, sizeof(PositionedEntry) * cap));
    if (!items) abort();
    l->items = items, l->cap = cap;
  }
  l->items[l->count] = PositionedEntry{box, z, l->count};
  l->count++;
}

void list_free(PositionedList *l) {
  free(l->items);
  *l = PositionedList{};
}

// Orders by z and then by insertion order, so entries never compare equal and the result does not
// depend on the qsort in use.
int zorder_compare(const void *a, const void *b) {
  const auto *x = static_cast<const PositionedEntry *>(a), *y = static_cast<const PositionedEntry *>(b);
  if (x->z != y->z) return x->z < y->z ? -1 : 1;
  return x->order < y->order ? -1 : x->order > y->order;
}

void sort_from(PositionedList *l, int32_t from) {
  if (l->count - from > 1)
    qsort(l->items + from, static_cast<size_t>(l->count - from), sizeof(PositionedEntry), zorder_compare);
}

// Compares only the vertical ink extent with the band the target covers, from origin_y to origin_y
// + height. A box that merely touches the band is kept.
bool culled(const PaintTarget *t, const Box *box) {
  if (paint_no_cull) return false;
  return t->origin_y > box->ink_bottom || box->ink_top > t->origin_y + static_cast<float>(t->height);
}

bool z_auto(const ComputedStyle *s) {
  return s->slots[PROP_Z_INDEX].keyword != 0;
}

// An auto z-index counts as 0 here, so such boxes sort among the z-index 0 ones. Callers that must
// tell the two apart ask z_auto first.
int32_t z_value(const ComputedStyle *s) {
  return z_auto(s) ? 0 : static_cast<int32_t>(s->slots[PROP_Z_INDEX].value.number);
}

float opacity_of(const Box *box) {
  return box->style ? static_cast<float>(box->style->slots[PROP_OPACITY].value.number) : 1;
}

bool hidden(const Box *box) {
  return box->style && kw(box->style, PROP_VISIBILITY, "hidden");
}

// Leaves out text boxes and the root. Only result 2 of box_transform counts; with other results
// the box is painted in place.
bool general_transform(const Box *box, float m[6]) {
  return box->style && box->parent && box->kind != BOX_TEXT && box_transform(box, m) == 2;
}

// The box went to the transformed path, which painted it.
bool transformed_done(PaintTarget *t, Box *box) {
  float m[6];
  return box != transformed_box && general_transform(box, m) && paint_transformed(t, box, m);
}

bool no_text(const char *text) {
  return !text || strcmp(text, "none") == 0;
}

// Gathers the negative z-index boxes that belong to the current stacking context. It doesn't
// descend into a nested stacking context, which collects its own, nor into a box with a general
// transform. A positioned box with auto z-index that forms no context is walked through.
void collect_positioned(PaintTarget *t, Box *first, PositionedList *l) {
  for (Box *b = first; b; b = b->next) {
    if (culled(t, b)) continue;
    if (positioned(b)) {
      if (!z_auto(b->style) && z_value(b->style) < 0) list_add(l, b, z_value(b->style));
      if (stacking_context(b)) continue;
    }
    float m[6];
    if (!general_transform(b, m)) collect_positioned(t, b->first, l);
  }
}

// Pushes a float on the shared stack. flush_floats only lowers the count, so the array keeps its
// capacity for later boxes.
void defer_float(Box *box) {
  if (float_count == float_cap) {
    int32_t cap = float_cap ? float_cap * 2 : 16;
    auto *items = static_cast<Box **>(realloc(float_list, sizeof(Box *) * cap));
    if (!items) abort();
    float_list = items, float_cap = cap;
  }
  float_list[float_count++] = box;
}

// Text of an inline context comes from paint_lines; this walk only picks up what lies between the
// text. Floats are deferred, out-of-flow boxes go to paint_box, and nested inline boxes are
// searched for more of both.
void paint_inline_children(PaintTarget *t, Box *first) {
  for (Box *b = first; b; b = b->next) {
    if (b->flags & BOX_FLOAT) {
      defer_float(b);
    } else if (b->flags & BOX_OUT_OF_FLOW) {
      paint_box(t, b, 0);
    } else if (b->kind == BOX_INLINE) {
      paint_inline_children(t, b->first);
    }
  }
}

// The floats deferred since mark stay deferred for an ancestor.
bool keeps_floats(const Box *box, int32_t as_root) {
  // True for a plain in-flow box with visible overflow, full opacity and no mask or clip path. Its
  // floats then wait for an ancestor and land above the backgrounds of blocks that follow it.
  // Boxes that clip, fade or paint as a unit must flush their own floats while their state is
  // still set on the target.
  const ComputedStyle *s = box->style;
  if (as_root || !box->parent || !s) return false;
  if (box->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) return false;
  if (box->kind == BOX_INLINE_BLOCK || positioned(box)) return false;
  if (!kw(s, PROP_OVERFLOW_X, "visible") || !kw(s, PROP_OVERFLOW_Y, "visible")) return false;
  if (s->slots[PROP_OPACITY].value.number < 1) return false;
  return no_text(s->slots[PROP_MASK_IMAGE].value.text) && no_text(s->slots[PROP_CLIP_PATH].value.text);
}

// Paints the floats pushed since mark and pops them. float_list is indexed anew on each turn
// because a nested defer_float may move the array.
void flush_floats(PaintTarget *t, int32_t mark) {
  for (int32_t i = mark; i < float_count; i++) paint_box(t, float_list[i], 0);
  float_count = mark;
}

const uint8_t thumb_rgba[4] = {128, 128, 128, 160};

void scroll_thumbs(PaintTarget *t, const Box *box) {
  if (!scroll_box(box)) return;
  const ComputedStyle *s = box->style;
  float l = box->x - box->padding[3], top = box->y - box->padding[0];
  // Sizes of the padding box, which is what the thumbs are measured against.
  float w = box->w + box->padding[1] + box->padding[3], h = box->h + box->padding[0] + box->padding[2];
  bool auto_y = kw(s, PROP_OVERFLOW_Y, "auto") || kw(s, PROP_OVERFLOW_Y, "scroll");
  bool auto_x = kw(s, PROP_OVERFLOW_X, "auto") || kw(s, PROP_OVERFLOW_X, "scroll");
  if (box->scroll_h > h + 0.5f && h > 12 && auto_y) {
    // The thumb takes the same share of the track as the view has of the content, but at least 16
    // pixels. With h 200 and scroll_h 800 it is 200 * 196 / 800 = 49 high; at scroll_y 300 of 600
    // it sits 73.5 below the track's start.
    float v = std::max(16.0f, h * (h - 4) / box->scroll_h);
    fill_rect(t, thumb_rgba, l + w - 7, top + 2 + (h - 4 - v) * box->scroll_y / (box->scroll_h - h), 5, v);
  }
  if (box->scroll_w > w + 0.5f && w > 12 && auto_x) {
    float v = std::max(16.0f, w * (w - 4) / box->scroll_w);
    fill_rect(t, thumb_rgba, l + 2 + (w - 4 - v) * box->scroll_x / (box->scroll_w - w), top + h - 7, v, 5);
  }
}

struct ClipRect {
  int32_t x0, y0, x1, y1;
};

ClipRect clip_save(const PaintTarget *t) {
  return ClipRect{t->clip_x0, t->clip_y0, t->clip_x1, t->clip_y1};
}

void clip_put(PaintTarget *t, const ClipRect &c) {
  t->clip_x0 = c.x0, t->clip_y0 = c.y0, t->clip_x1 = c.x1, t->clip_y1 = c.y1;
}

bool is_control_tag(const Node *n) {
  return html_tag_is(n, "button") || html_tag_is(n, "input") || html_tag_is(n, "select") ||
         html_tag_is(n, "textarea");
}

void paint_replaced_box(PaintTarget *t, Box *box) {
  // A text mask takes nothing from replaced content.
  if (text_mask_mode) return;
  // Form controls skip the rounded content clip that other replaced boxes get.
  if (is_control_tag(box->node)) {
    paint_replaced(t, box);
    return;
  }
  PaintTarget saved;
  int pushed = round_clip_box(t, box, 1, &saved);
  paint_replaced(t, box);
  if (pushed) mask_restore(t, &saved);
}

void paint_content(PaintTarget *t, Box *box) {
  if (box->flags & BOX_INLINE_CTX) {
    // Lines come before the child walk, so out-of-flow boxes painted directly from that walk land
    // over the text.
    paint_lines(t, box);
    paint_inline_children(t, box->first);
    return;
  }
  for (Box *c = box->first; c; c = c->next) {
    if (c->flags & BOX_FLOAT) {
      defer_float(c);
    } else {
      paint_box(t, c, 0);
    }
  }
}

void paint_decor_step(PaintTarget *t, Box *box) {
  // Must stay the first test: it uses up the mark left by paint_negative, which drew these
  // decorations beneath the negative z-index boxes.
  if (box == decor_done) {
    decor_done = nullptr;
    return;
  }
  if (box->kind == BOX_INLINE || hidden(box)) return;
  float x, y, w, h;
  border_box(box, &x, &y, &w, &h);
  // The root's background is the canvas; its borders are its own.
  if (!box->parent) {
    paint_box_borders(t, box, x, y, w, h);
    return;
  }
  paint_box_decor(t, box, x, y, w, h);
}

void outline_of(PaintTarget *t, const Box *box) {
  float x, y, w, h;
  border_box(box, &x, &y, &w, &h);
  paint_outline(t, box->style, x, y, w, h);
}

// Steps 8 to 11 of a box that is not replaced.
void paint_flow(PaintTarget *t, Box *box, int32_t as_root, int32_t float_mark) {
  // Clipping goes on before the content. Floats are flushed and the thumbs drawn while it still
  // holds, floats first so that the thumbs lie above them.
  box_clip(t, box);
  PaintTarget saved;
  int pushed = clips_overflow(box) && round_clip_box(t, box, 0, &saved);
  paint_content(t, box);
  if (!keeps_floats(box, as_root)) flush_floats(t, float_mark);
  scroll_thumbs(t, box);
  if (pushed) mask_restore(t, &saved);
}

// Step 5 of a stacking context: its negative z-index descendants over its decorations.
void paint_negative(PaintTarget *t, Box *box, float f) {
  PositionedList local = {};
  collect_positioned(t, box->first, &local);
  // Nothing was collected, so the list has no allocation to free and the decorations are left to
  // paint_box.
  if (!local.count) return;
  float opacity = t->opacity;
  // This runs before paint_box applies the box's opacity, so the factor is multiplied in here and
  // taken out again below.
  t->opacity *= f;
  // The root is left out because its borders are drawn by the later paint_box call.
  if (box->kind != BOX_INLINE && box->parent && !hidden(box)) {
    paint_decor_step(t, box);
    decor_done = box;
  }
  qsort(local.items, static_cast<size_t>(local.count), sizeof(PositionedEntry), zorder_compare);
  for (int32_t i = 0; i < local.count; i++) paint_positioned(t, local.items[i].box);
  t->opacity = opacity;
  list_free(&local);
}

bool is_absolute(const Box *b) {
  return b->style && kw(b->style, PROP_POSITION, "absolute");
}

bool is_fixed(const Box *b) {
  return b->style && kw(b->style, PROP_POSITION, "fixed");
}

}  // namespace

int html_tag_is(const Node *n, const char *name) {
  return n && n->type == VELT_ELEMENT && n->ns == VELT_NS_HTML && strcmp(n->name, name) == 0;
}

// x, y, w and h of a Box describe the content box; padding and border run top, right, bottom,
// left. With x 50, w 100 and 10 of padding and 2 of border on each side, the border box starts at
// 38 and is 124 wide.
void border_box(const Box *box, float *x, float *y, float *w, float *h) {
  *x = box->x - box->padding[3] - box->border[3];
  *y = box->y - box->padding[0] - box->border[0];
  *w = box->w + box->padding[1] + box->padding[3] + box->border[1] + box->border[3];
  *h = box->h + box->padding[0] + box->padding[2] + box->border[0] + box->border[2];
}

// Finds the letters "url" in any case; or-ing 0x20 turns an upper-case letter into its lower-case
// form. Null and texts under three characters give 0.
int has_url(const char *text) {
  for (const char *p = text; p && p[0] && p[1] && p[2]; p++)
    if ((p[0] | 0x20) == 'u' && (p[1] | 0x20) == 'r' && (p[2] | 0x20) == 'l') return 1;
  return 0;
}

int clips_overflow(const Box *box) {
  // Overflow on either axis is enough, and box_clip then cuts both axes to the padding box.
  return box->kind != BOX_INLINE && box->style &&
         (!kw(box->style, PROP_OVERFLOW_X, "visible") || !kw(box->style, PROP_OVERFLOW_Y, "visible"));
}

// CSS 2 clip: rect(top, right, bottom, left) on absolute and fixed boxes.
void apply_css_clip(PaintTarget *t, const Box *box) {
  const ComputedStyle *s = box->style;
  if (!s || !(is_absolute(box) || is_fixed(box))) return;
  const char *text = s->slots[PROP_CLIP].value.text;
  if (!text || ascii_ieq(text, "auto")) return;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  CssCursor cur = {list.items, 0, list.len};
  CssValue *fn = cur_next(&cur);
  float bx, by, bw, bh;
  border_box(box, &bx, &by, &bw, &bh);
  // Defaults for auto edges: top 0, right the full width, bottom the full height, left 0. All four
  // are offsets from the top left corner of the border box, so rect(10px, auto, 50px, 5px) on a
  // 100 wide box at (20, 30) keeps x 25 to 120 and y 40 to 80.
  float v[4] = {0, bw, bh, 0};
  int32_t n = 0;
  if (fn && cv_func(fn, "rect")) {
    for (int32_t i = 0; i < fn->children.len && n < 4; i++) {
      const CssValue *a = &fn->children.items[i];
      // Skipping both separators accepts values with commas as well as with spaces.
      if (a->type == CSS_WHITESPACE || a->type == CSS_COMMA) continue;
      if (!cv_ident(a, "auto")) v[n] = css_len_px(a, 0, s->slots[PROP_FONT_SIZE].value.len.px);
      n++;
    }
  }
  cvlist_free(&list);
  // With fewer than four values, or a function other than rect, the clip stays as it was.
  if (n == 4) clip_intersect(t, bx + v[3], by + v[0], bx + v[1], by + v[2]);
}

void box_clip(PaintTarget *t, const Box *box) {
  // The root does not clip here.
  if (!box->style || !box->parent) return;
  apply_css_clip(t, box);
  if (!clips_overflow(box)) return;
  clip_intersect(t, box->x - box->padding[3], box->y - box->padding[0], box->x + box->w + box->padding[1],
                 box->y + box->h + box->padding[2]);
}

void paint_box(PaintTarget *t, Box *box, int32_t as_root) {
  if (culled(t, box)) return;
  float opacity = t->opacity;
  ClipRect clip = clip_save(t);
  // Taken before any child is visited, so paint_flow can tell this box's floats from those its
  // ancestors already deferred.
  int32_t float_mark = float_count;
  // A positioned box met during the normal walk is only queued; paint_stacking comes back to it
  // through paint_positioned, which passes as_root 1 to get past this test. In text mask mode it
  // is dropped.
  if (!as_root && box->parent && positioned(box)) {
    if (!text_mask_mode) list_add(&positioned_list, box, z_value(box->style));
    return;
  }
  // Text and line breaks are drawn by paint_lines of the box that holds the inline context.
  if (box->kind == BOX_TEXT || box->kind == BOX_BR) return;
  if (transformed_done(t, box)) return;
  PaintTarget mask_saved;
  int masked = paint_layer(t, box, &mask_saved);
  apply_css_clip(t, box);
  t->opacity *= opacity_of(box);
  paint_decor_step(t, box);
  if (box->kind == BOX_REPLACED) {
    paint_replaced_box(t, box);
  } else {
    paint_flow(t, box, as_root, float_mark);
    // The outline is placed from the border box, which the padding box clip would cut, so the clip
    // goes back first.
    clip_put(t, clip);
  }
  outline_of(t, box);
  t->opacity = opacity;
  clip_put(t, clip);
  if (masked) mask_restore(t, &mask_saved);
}

void paint_stacking(PaintTarget *t, Box *box) {
  if (culled(t, box)) return;
  PositionedList outer = positioned_list;
  // Has to return before positioned_list is replaced, or the outer list would be lost.
  if (transformed_done(t, box)) return;
  float f = opacity_of(box);
  positioned_list = PositionedList{};
  paint_negative(t, box, f);
  paint_box(t, box, 1);
  float opacity = t->opacity;
  // paint_box has put the opacity back, so the factor is applied once more for the queued
  // descendants, and paint_layer is called again for the same reason.
  t->opacity *= f;
  PaintTarget mask_saved;
  int masked = paint_layer(t, box, &mask_saved);
  for (int32_t i = 0; i < positioned_list.count; i++) {
    // Painting an entry may queue more boxes, so the rest is sorted again on every turn. If a z 0
    // entry queues a z 1 box while z 2 is waiting, the z 1 box comes next.
    sort_from(&positioned_list, i);
    // Negative entries were already painted by paint_negative.
    if (positioned_list.items[i].z >= 0) paint_positioned(t, positioned_list.items[i].box);
  }
  if (masked) mask_restore(t, &mask_saved);
  t->opacity = opacity;
  list_free(&positioned_list);
  positioned_list = outer;
}

void paint_positioned(PaintTarget *t, Box *box) {
  ClipRect clip = clip_save(t);
  PaintTarget saved[8];
  int32_t pushed = 0, clipping = 0;
  const Box *c = box;
  // Rebuilds the clips of the ancestors, since a queued box is painted after theirs were undone. c
  // is the last box on the containing block chain: for an absolute c, ancestors that are not
  // positioned neither clip nor become c, and a fixed c ends the walk.
  for (Box *a = box->parent; a && !is_fixed(c); a = a->parent) {
    if (is_absolute(c) && !positioned(a)) continue;
    box_clip(t, a);
    c = a;
    // At most eight clipping ancestors get a rounded clip, which keeps pushed within saved. Those
    // further out still apply their rectangle through box_clip.
    if (!clips_overflow(a) || clipping++ >= 8) continue;
    if (round_clip_box(t, a, 0, &saved[pushed])) pushed++;
  }
  if (stacking_context(box)) {
    paint_stacking(t, box);
  } else {
    paint_box(t, box, 1);
  }
  while (pushed > 0) mask_restore(t, &saved[--pushed]);
  clip_put(t, clip);
}
