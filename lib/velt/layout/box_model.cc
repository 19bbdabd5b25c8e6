// Box edges, specified and clamped sizes, aspect ratios, replaced sizes,
// intrinsic widths, baselines, line clamping and the document's height.
#include <math.h>
#include <string.h>

#include "layout/layout.h"
#include "style/style.h"

// Answers the sizing questions layout asks about a box, and finds the lowest edge of a tree. Sizes
// are mostly those of the content box, and a negative one means that nothing usable is specified,
// so callers try the next source. box_edges has to run first, because border-box sizes subtract
// the stored border and padding. content_sizes keeps computed widths in the box, while pct_count
// rises with percentage heights, so layout can tell whether a result depended on one.
uint32_t pct_count;
// Above zero while table_sizes runs its trial layouts; layout caches are then neither used nor
// marked valid.
int32_t measure_depth;

float len_val(const StyleSlot *slot, float basis) {
  if (slot->tree) return calc_eval(slot->tree, basis);
  // For 10px plus 50 percent and a basis of 200 this gives 110.
  return slot->value.len.px + slot->value.len.percent * basis / 100;
}

// True for any keyword in the slot, not just auto; callers that must tell them apart also use kw.
int is_auto(const ComputedStyle *style, int32_t prop) { return style->slots[prop].keyword != 0; }

int len_has_pct(const ComputedStyle *style, int32_t prop) {
  const StyleSlot *s = &style->slots[prop];
  if (s->keyword) return 0;
  // A calc tree counts as a percentage whatever it contains.
  return s->value.len.percent != 0 || s->tree != nullptr;  // NaN compares unequal to 0
}

float edges_h(const Box *b) { return b->border[1] + b->border[3] + b->padding[1] + b->padding[3]; }
float edges_v(const Box *b) { return b->border[0] + b->border[2] + b->padding[0] + b->padding[2]; }

// Sides run top, right, bottom, left. Percentages on all four sides, top and bottom included,
// resolve against the containing block's width. Without a style the edges are left as they are.
void box_edges(Box *box, float cbw) {
  const ComputedStyle *s = box->style;
  if (!s) return;
  for (int32_t side = 0; side < 4; side++) {
    float w = s->slots[PROP_BORDER_TOP_WIDTH + side].value.len.px;
    // Widths become whole units but do not vanish: 0.4 gives 1 and 2.7 gives 2.
    box->border[side] = w > 0 ? (w < 1 ? 1 : floorf(w)) : w;
    float p = len_val(&s->slots[PROP_PADDING_TOP + side], cbw);
    box->padding[side] = p > 0 ? p : 0;
    // An auto margin is stored as 0; code that must share out space asks the style again.
    box->margin[side] = is_auto(s, PROP_MARGIN_TOP + side) ? 0 : len_val(&s->slots[PROP_MARGIN_TOP + side], cbw);
  }
  // Vertical margins have no effect on inline boxes, text and line breaks.
  if (box->kind == BOX_INLINE || box->kind == BOX_TEXT || box->kind == BOX_BR) box->margin[0] = box->margin[2] = 0;
}

namespace {

bool border_box(const Box *b) { return b->style && kw(b->style, PROP_BOX_SIZING, "border-box"); }

}  // namespace

float box_given_w(const Box *box, int32_t prop, float basis) {
  const ComputedStyle *s = box->style;
  if (!s || is_auto(s, prop)) return -1;
  // A percentage of an indefinite width cannot be resolved, so it counts as not given.
  if (basis < 0 && len_has_pct(s, prop)) return -1;
  float v = len_val(&s->slots[prop], basis);
  // With border-box sizing, 200 with edges of 30 leaves 170 for the content; the result does not
  // go below 0.
  if (border_box(box)) v -= edges_h(box);
  return v > 0 ? v : 0;
}

float box_given_h(const Box *box, int32_t prop, float basis) {
  const ComputedStyle *s = box->style;
  if (!s || is_auto(s, prop)) return -1;
  if (len_has_pct(s, prop)) {
    // Counted even when the basis is indefinite, since a definite one would change the answer.
    pct_count++;
    if (basis < 0) return -1;
  }
  float v = len_val(&s->slots[prop], basis);
  if (border_box(box)) v -= edges_v(box);
  return v > 0 ? v : 0;
}

float box_clamp_w(const Box *box, float w, float basis) {
  float max = box_given_w(box, PROP_MAX_WIDTH, basis), min = box_given_w(box, PROP_MIN_WIDTH, basis);
  float r = max >= 0 && max < w ? max : w;
  // The minimum is applied last and wins over a smaller maximum: width 200, max 100 and min 150
  // give 150.
  return min >= 0 && min > r ? min : r;
}

float box_clamp_h(const Box *box, float h, float basis) {
  float max = box_given_h(box, PROP_MAX_HEIGHT, basis), min = box_given_h(box, PROP_MIN_HEIGHT, basis);
  float r = max >= 0 && max < h ? max : h;
  return min >= 0 && min > r ? min : r;
}

// Called on cache hits, in place of the lookups the skipped layout would have made.
void box_pct_seen(void) { pct_count++; }

// Aspect ratios.

namespace {

// These elements can have an intrinsic size without a ratio, so changing one dimension must not
// scale the other. An input of type image is the exception among inputs.
bool no_natural_ratio(const Node *n) {
  if (!n || n->type != VELT_ELEMENT || n->ns != VELT_NS_HTML) return false;
  static const char *const names[] = {"textarea", "select", "audio", "iframe", "progress", "meter"};
  for (const char *name : names)
    if (strcmp(n->name, name) == 0) return true;
  if (strcmp(n->name, "input") != 0) return false;
  const char *type = velt_element_get_attr(n, "type");
  return !type || !ascii_ieq(type, "image");
}

// The aspect-ratio text: the last counted candidate, auto flag set when "auto" appears.
float specified_ratio(const char *p, bool *is_auto_ratio) {
  float ratio = 0;
  *is_auto_ratio = false;
  while (p && *p) {
    if (*p == ' ') {
      p++;
      continue;
    }
    if (strncmp(p, "auto", 4) == 0) {
      *is_auto_ratio = true;
      p += 4;
      continue;
    }
    const char *end;
    float first = read_decimal(p, &end);
    // Text that is not a number ends the scan, and the ratio found so far stands.
    if (end == p) break;
    p = end;
    while (*p == ' ') p++;
    // A lone number is a ratio to 1, so "2" means 2 / 1.
    float second = 1;
    if (*p == '/') {
      p++;
      while (*p == ' ') p++;
      second = read_decimal(p, &end);
      if (end == p) break;
      p = end;
    }
    // Zero, negative and extreme ratios are ignored, which also keeps later divisions by the ratio
    // sound.
    if (first > 0 && second > 0 && first / second < 1000000 && second / first < 1000000) ratio = first / second;
  }
  return ratio;
}

}  // namespace

float box_ratio(const Box *box, int *is_explicit) {
  if (is_explicit) *is_explicit = 0;
  float natural = 0;
  if (box->kind == BOX_REPLACED && box->intrinsic_w > 0 && box->intrinsic_h > 0 && !no_natural_ratio(box->node))
    natural = box->intrinsic_w / box->intrinsic_h;
  // Inline, anonymous, unstyled and table boxes take no ratio from the style unless they are
  // replaced.
  if (natural == 0 && box->kind != BOX_REPLACED &&
      (box->kind == BOX_INLINE || !box->style || (box->flags & BOX_ANON) || box->table_role))
    return 0;
  bool auto_flag = false;
  float given = box->style ? specified_ratio(box->style->slots[PROP_ASPECT_RATIO].value.text, &auto_flag) : 0;
  // The natural ratio wins when the style says auto or gives no usable ratio. Otherwise the given
  // one is reported as explicit, which matters for border-box sizing.
  if (natural > 0 && (auto_flag || given <= 0)) return natural;
  if (given > 0 && is_explicit) *is_explicit = 1;
  return given;
}

int box_has_ratio(const Box *box) { return box_ratio(box, nullptr) > 0; }

float box_ratio_w(const Box *box, float h) {
  int explicit_ratio;
  float r = box_ratio(box, &explicit_ratio);
  if (r <= 0) return -1;
  if (!explicit_ratio || !border_box(box)) return r * h;
  // An explicit ratio applies to the border box here: ratio 2, height 100 and edges of 20 each way
  // give 2 * 120 - 20 = 220.
  float w = r * (h + edges_v(box)) - edges_h(box);
  return w > 0 ? w : 0;
}

float box_ratio_h(const Box *box, float w) {
  int explicit_ratio;
  float r = box_ratio(box, &explicit_ratio);
  if (r <= 0) return -1;
  if (!explicit_ratio || !border_box(box)) return w / r;
  // The inverse of box_ratio_w: width 220 with the same edges gives 240 / 2 - 20 = 100.
  float h = (w + edges_h(box)) / r - edges_v(box);
  return h > 0 ? h : 0;
}

float box_auto_ratio_w(const Box *box, float cbh) {
  if (box->kind == BOX_REPLACED || !box->style || !kw(box->style, PROP_WIDTH, "auto")) return -1;
  float h = box_given_h(box, PROP_HEIGHT, cbh);
  // The height is clamped first, so the width follows the height actually used.
  return h >= 0 ? box_ratio_w(box, box_clamp_h(box, h, cbh)) : -1;
}

// Replaced sizes.

namespace {

// CSS 2.1 section 10.4: the constraint table for a box with a ratio.
void constraint_table(float w, float h, float min_w, float max_w, float min_h, float max_h, float *ow, float *oh) {
  if (max_w < min_w) max_w = min_w;
  if (max_h < min_h) max_h = min_h;
  float rw = w, rh = h;
  if (w > max_w && h > max_h) {
    // The tighter limit sets the scale. A 400x200 picture limited to 200x150 compares 0.5 with
    // 0.75 and becomes 200x100.
    if (max_w / w <= max_h / h) {
      rw = max_w, rh = fmaxf(min_h, max_w * h / w);
    } else {
      rw = fmaxf(min_w, max_h * w / h), rh = max_h;
    }
  } else if (w < min_w && h < min_h) {
    if (min_w / w <= min_h / h) {
      rw = fminf(max_w, min_h * w / h), rh = min_h;
    } else {
      rw = min_w, rh = fminf(max_h, min_w * h / w);
    }
  } else if (w < min_w && h > max_h) {
    // The limits pull in opposite directions, so both are met and the ratio is given up.
    rw = min_w, rh = max_h;
  } else if (w > max_w && h < min_h) {
    rw = max_w, rh = min_h;
  } else if (w > max_w) {
    rw = max_w, rh = fmaxf(max_w * h / w, min_h);
  } else if (w < min_w) {
    rw = min_w, rh = fminf(min_w * h / w, max_h);
  } else if (h > max_h) {
    rw = fmaxf(max_h * w / h, min_w), rh = max_h;
  } else if (h < min_h) {
    rw = fminf(min_h * w / h, max_w), rh = min_h;
  }
  *ow = rw, *oh = rh;
}

float at_least(float v, float floor_value) { return v < 0 ? floor_value : v; }

}  // namespace

void replaced_size(Box *box, float cbw, float cbh) {
  float W = box_given_w(box, PROP_WIDTH, cbw), H = box_given_h(box, PROP_HEIGHT, cbh);
  float iw = at_least(box->intrinsic_w, 0), ih = at_least(box->intrinsic_h, 0);
  float r = box_ratio(box, nullptr);
  float w = iw, h = ih;
  if (W >= 0 && H >= 0) {
    w = W, h = H;
  } else if (H >= 0) {
    // The given side is clamped before the other is derived, so the ratio follows the limited
    // size.
    h = box_clamp_h(box, H, cbh);
    w = r > 0 ? box_ratio_w(box, h) : iw;
  } else if (W >= 0) {
    w = box_clamp_w(box, W, cbw);
    h = r > 0 ? box_ratio_h(box, w) : ih;
  } else if (r > 0 && iw > 0 && ih > 0) {
    float min_w = at_least(box_given_w(box, PROP_MIN_WIDTH, cbw), 0);
    // A missing maximum becomes a number too large to bind, so the table needs no special case.
    float max_w = at_least(box_given_w(box, PROP_MAX_WIDTH, cbw), 1e30f);
    float min_h = at_least(box_given_h(box, PROP_MIN_HEIGHT, cbh), 0);
    float max_h = at_least(box_given_h(box, PROP_MAX_HEIGHT, cbh), 1e30f);
    // The starting height is derived from r, since a ratio in the style may differ from the
    // intrinsic one.
    constraint_table(iw, iw / r, min_w, max_w, min_h, max_h, &box->w, &box->h);
    return;
  }
  box->w = box_clamp_w(box, w, cbw);
  box->h = box_clamp_h(box, h, cbh);
}

// Intrinsic widths.

namespace {

// Finds both widths by laying the table out twice, in no room and in practically unlimited room.
void table_sizes(Box *box, float *min, float *max) {
  int32_t mark = abs_restore_count;
  measure_depth++;
  layout_table(box, 0);
  *min = box->w;
  layout_table(box, 10000000);
  *max = box->w;
  measure_depth--;
  // The trial layouts changed static positions. Undoing them newest first leaves the oldest saved
  // value in place.
  while (abs_restore_count > mark) {
    const AbsRestore &r = abs_restore[--abs_restore_count];
    r.box->static_x = r.static_x;
    r.box->static_y = r.static_y;
  }
  // The trials moved boxes about, so the caches of the table and its ancestors no longer describe
  // the tree.
  for (Box *b = box; b; b = b->parent) b->cache_valid = 0;
}

void block_child_sizes(Box *box, float *min, float *max) {
  float float_sum = 0;
  for (Box *c = box->first; c; c = c->next) {
    if (c->flags & BOX_OUT_OF_FLOW) continue;
    float cmin, cmax;
    box_sizes(c, &cmin, &cmax);
    if (cmin > *min) *min = cmin;
    if (c->style && !kw(c->style, PROP_CLEAR, "none")) float_sum = 0;
    float contribution = cmax;
    // Floats can sit side by side, so their widest widths add up until a child clears: 100 and 80
    // ask for 180.
    if (c->flags & BOX_FLOAT) contribution = float_sum += cmax;
    if (contribution > *max) *max = contribution;
  }
}

bool has_display(const Box *b, const char *a, const char *inline_form) {
  return b->style && (kw(b->style, PROP_DISPLAY, a) || kw(b->style, PROP_DISPLAY, inline_form));
}

}  // namespace

void content_sizes(Box *box, float *min, float *max) {
  // With a basis of 0, percentage padding and margins count as nothing in intrinsic widths.
  box_edges(box, 0);
  if (box->minmax_valid) {
    *min = box->minmax_min, *max = box->minmax_max;
    return;
  }
  if (box->kind == BOX_REPLACED) {
    float H = box_given_h(box, PROP_HEIGHT, -1), W = box_given_w(box, PROP_WIDTH, -1);
    if (W < 0 && H >= 0 && box_has_ratio(box)) W = box_ratio_w(box, box_clamp_h(box, H, -1));
    if (W < 0) W = at_least(box->intrinsic_w, 0);
    bool pct = box->style && (len_has_pct(box->style, PROP_WIDTH) || len_has_pct(box->style, PROP_MAX_WIDTH));
    *min = pct ? 0 : W, *max = W;
    return;
  }
  float W = box_given_w(box, PROP_WIDTH, -1);
  if (W < 0) W = box_auto_ratio_w(box, -1);
  if (W >= 0) {
    *min = *max = W;
    return;
  }
  *min = *max = 0;
  if (box->table_role == ROLE_TABLE) {
    table_sizes(box, min, max);
  } else {
    if (has_display(box, "flex", "inline-flex"))
      flex_sizes(box, min, max);
    else if (has_display(box, "grid", "inline-grid"))
      grid_sizes(box, min, max);
    else if (box->flags & BOX_INLINE_CTX)
      inline_sizes(box, min, max);
    else
      block_child_sizes(box, min, max);
    *min = box_clamp_w(box, *min, -1);
    *max = box_clamp_w(box, *max, -1);
  }
  box->minmax_min = *min, box->minmax_max = *max;
  // Only computed widths are remembered; replaced boxes and given widths returned earlier.
  box->minmax_valid = 1;
}

void box_sizes(Box *box, float *min, float *max) {
  content_sizes(box, min, max);
  // content_sizes returns a replaced box's width without applying its limits, so they are applied
  // here.
  if (box->kind == BOX_REPLACED) {
    *min = box_clamp_w(box, *min, -1);
    *max = box_clamp_w(box, *max, -1);
  }
  float outer = edges_h(box) + box->margin[1] + box->margin[3];
  *min += outer;
  *max += outer;
}

float fit_content_w(Box *box, float avail) {
  float min, max;
  content_sizes(box, &min, &max);
  // With min 50 and max 300, 200 available gives 200, 20 gives 50 and 500 gives 300.
  float w = avail > min ? avail : min;
  return w < max ? w : max;
}

float keyword_w(Box *box, float avail) {
  const ComputedStyle *s = box->style;
  if (!s || !is_auto(s, PROP_WIDTH) || kw(s, PROP_WIDTH, "auto")) return -1;
  if (kw(s, PROP_WIDTH, "fit-content")) return fit_content_w(box, avail);
  float min, max;
  content_sizes(box, &min, &max);
  return kw(s, PROP_WIDTH, "min-content") ? min : max;
}

float box_content_height(Box *box, float w) {
  if (box->kind == BOX_REPLACED) return at_least(box->intrinsic_h, 0);
  Box *saved = forced_h_box;
  forced_h_box = box;
  // The cache is cleared before and after because it does not record that the box's own height was
  // ignored.
  box->cache_valid = 0;
  layout_positioned(box, 0, 0, w > 0 ? w : 0, -1, -1);
  box->cache_valid = 0;
  forced_h_box = saved;
  return box->h;
}

float box_baseline(const Box *box, int last) {
  if (box->kind == BOX_REPLACED) return -1e30f;
  if (box->line_count > 0) return last ? box->baseline_last : box->baseline_first;
  if (box->flags & BOX_INLINE_CTX) return -1e30f;
  float found = -1e30f;
  for (const Box *c = box->first; c; c = c->next) {
    if (c->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) continue;
    float b = box_baseline(c, last);
    // Values near -1e30 mean no baseline, so this child is passed over.
    if (b <= -1e29f) continue;
    if (!last) return b;
    found = b;
  }
  return found;
}

int line_clamp(const Box *box) {
  const ComputedStyle *s = box->style;
  if (!s || is_auto(s, PROP_WEBKIT_LINE_CLAMP)) return 0;
  double n = s->slots[PROP_WEBKIT_LINE_CLAMP].value.number;
  // The clamp must be below the line count, so the caller can safely index line n - 1. Fractions
  // are cut off on return.
  if (n < 1 || n >= box->line_count || !(box->flags & BOX_INLINE_CTX)) return 0;
  if (!kw(s, PROP_DISPLAY, "flow-root")) return 0;
  if (!kw(s, PROP_WEBKIT_BOX_ORIENT, "vertical") && !kw(s, PROP_WEBKIT_BOX_ORIENT, "block-axis")) return 0;
  return static_cast<int>(n);
}

namespace {

bool enters(const Box *b, bool on_chain) {
  if (b->kind == BOX_INLINE || !b->style) return true;
  const ComputedStyle *s = b->style;
  // On the chain from the root to body, scrolling content still counts and only hidden or clip
  // stops the walk. Elsewhere any overflow other than visible does.
  if (on_chain) return !kw(s, PROP_OVERFLOW_Y, "hidden") && !kw(s, PROP_OVERFLOW_Y, "clip");
  return kw(s, PROP_OVERFLOW_X, "visible") && kw(s, PROP_OVERFLOW_Y, "visible");
}

float kept_bottom(const Box *box, int on_chain, float bottom);

// cached: subtrees unmoved since their layout give the bottom found then.
float subtree_bottom(const Box *box, int on_chain, float bottom, bool cached) {
  if (box->kind == BOX_TEXT || box->kind == BOX_BR) return bottom;
  // A fixed box does not extend the document, and neither does anything inside it.
  if (box->kind != BOX_INLINE && box->style && kw(box->style, PROP_POSITION, "fixed")) return bottom;
  if (box->kind == BOX_BLOCK || box->kind == BOX_INLINE_BLOCK || box->kind == BOX_REPLACED) {
    float b = box->y + box->h + box->padding[2] + box->border[2];
    if (b > bottom) bottom = b;
  }
  for (int32_t i = 0; i < box->line_count; i++)
    if (box->lines[i].y + box->lines[i].h > bottom) bottom = box->lines[i].y + box->lines[i].h;
  if (!enters(box, on_chain)) return bottom;
  for (const Box *c = box->first; c; c = c->next) {
    // The chain continues only into a body element whose parent is on it.
    bool chain = on_chain && c->node && node_is_element(c->node, TAG_BODY);
    bottom = cached ? kept_bottom(c, chain, bottom) : subtree_bottom(c, chain, bottom, false);
  }
  return bottom;
}

float kept_bottom(const Box *box, int on_chain, float bottom) {
  // Only a box whose flow layout is still valid may reuse a stored bottom; others are walked,
  // though their children may still use theirs.
  if (!box->flow_valid) return subtree_bottom(box, on_chain, bottom, true);
  Box *b = const_cast<Box *>(box);
  if (!b->flow_sub_ok || b->flow_sub_chain != on_chain) {
    // Starting from minus infinity keeps the caller's running bottom out of the stored value.
    b->flow_sub_bottom = subtree_bottom(box, on_chain, -INFINITY, true);
    b->flow_sub_ok = 1, b->flow_sub_chain = static_cast<uint8_t>(on_chain);
  }
  return b->flow_sub_bottom > bottom ? b->flow_sub_bottom : bottom;
}

}  // namespace

// Walks the whole tree without reading or storing remembered bottoms, unlike layout_bottom.
float content_bottom(const Box *box, int on_chain, float bottom) {
  return subtree_bottom(box, on_chain, bottom, false);
}

float layout_bottom(const Box *root, float bottom) {
  return kept_bottom(root, 1, bottom);
}

