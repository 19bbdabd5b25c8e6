// Flex layout (CSS Flexible Box Layout): order, lines, flexible lengths with
// freezing, cross sizes, baselines and alignment.
#include "layout/flex.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "style/style.h"

namespace {

const char *text_of(const ComputedStyle *s, int32_t prop) {
  return s ? s->slots[prop].value.text : nullptr;
}

float number_of(const ComputedStyle *s, int32_t prop, float fallback) {
  return s ? static_cast<float>(s->slots[prop].value.number) : fallback;
}

// A missing style or a keyword value gives a gap of zero; otherwise basis is the length the value
// is resolved against.
float gap_of(const ComputedStyle *s, int32_t prop, float basis) {
  if (!s || s->slots[prop].keyword) return 0;
  return len_val(&s->slots[prop], basis);
}

// The addition relies on the four margin properties being numbered consecutively in the order top,
// right, bottom, left, the same order the box's edge arrays use.
bool auto_margin(const Box *b, int side) {
  return b->style && is_auto(b->style, PROP_MARGIN_TOP + side);
}

float side_sum(const Box *b, int side) {
  return b->margin[side] + b->border[side] + b->padding[side];
}

// align-self, or the container's align-items when it is missing or "auto".
const char *self_align(const Box *b, const char *align_items) {
  const char *v = text_of(b->style, PROP_ALIGN_SELF);
  return !v || strcmp(v, "auto") == 0 ? align_items : v;
}

// Replaced boxes keep their own cross size under stretch, except input, select and textarea
// elements, which stretch like ordinary boxes.
bool stretch_exempt(const Box *b) {
  if (b->kind != BOX_REPLACED) return false;
  return !node_is_element(b->node, TAG_INPUT) && !node_is_element(b->node, TAG_SELECT) &&
         !node_is_element(b->node, TAG_TEXTAREA);
}

// The width of a column container's item; a stretched one fills the
// container only when it may (a single line), else it fits its content
// until its line's size is known.
float cross_w(FlexItem *it, const char *align_items, float W, bool may_stretch) {
  Box *b = it->box;
  float w = box_given_w(b, PROP_WIDTH, W);
  if (w < 0) {
    // The room left for the content once the item's own margins, borders and padding on the cross
    // axis are taken out.
    float c = W - it->cross_start - it->cross_end;
    bool auto_cross = it->auto_cross_start || it->auto_cross_end;
    if (b->kind == BOX_REPLACED && b->intrinsic_w > 0) {
      w = b->intrinsic_w;
    } else if (b->kind != BOX_REPLACED && !auto_cross && may_stretch &&
               align_char(self_align(b, align_items), "stretch") == 's') {
      w = c;
    } else {
      float min, max;
      content_sizes(b, &min, &max);
      // Fit-content: the available width held between the min and max content widths. With min 50
      // and max 300, 200 available gives 200, but 30 available gives 50 and the item overflows.
      w = fmaxf(min, fminf(max, c));
    }
  }
  return box_clamp_w(b, w, W);
}

// A half-open range [from, to) of the sorted items. cross holds the line's cross size, gaps
// excluded, and can still grow in cross_space after line_cross has set it.
struct Line {
  int32_t from, to;
  float cross;
  FlexBaselines bl;
};

// Working state of a single layout_flex call. Items refer to boxes by pointer, and lines refer to
// items by index, so the item order must not change once the lines are broken.
struct Flex {
  Box *box;
  // W is the container's width and cbh its height for layout; a negative cbh means the height is
  // indefinite.
  float W, cbh;
  bool row, reverse, wrap, wrap_rev;
  float min_h, max_h;
  int justify, content;
  float main_gap, cross_gap, avail;
  const char *align_items;
  float auto_main = -1;  // the main size of a column container of indefinite height
  std::vector<FlexItem> items;
  std::vector<Line> lines;
};

void container_values(Flex &f, Box *box, float cbh) {
  const ComputedStyle *s = box->style;
  f.box = box, f.W = box->w, f.cbh = cbh;
  f.row = flex_is_row(s);
  f.reverse = kw(s, PROP_FLEX_DIRECTION, "row-reverse") || kw(s, PROP_FLEX_DIRECTION, "column-reverse");
  // wrap-reverse counts as wrapping too, so wrap_rev is a refinement of wrap and not an
  // alternative to it.
  f.wrap = !kw(s, PROP_FLEX_WRAP, "nowrap");
  f.wrap_rev = kw(s, PROP_FLEX_WRAP, "wrap-reverse");
  f.min_h = box_given_h(box, PROP_MIN_HEIGHT, cbh);
  f.max_h = box_given_h(box, PROP_MAX_HEIGHT, cbh);
  f.justify = align_char(text_of(s, PROP_JUSTIFY_CONTENT), "flex-start");
  f.content = align_char(text_of(s, PROP_ALIGN_CONTENT), "stretch");
  f.align_items = text_of(s, PROP_ALIGN_ITEMS);
  float column_gap = gap_of(s, PROP_COLUMN_GAP, f.W), row_gap = gap_of(s, PROP_ROW_GAP, 0);
  f.main_gap = f.row ? column_gap : row_gap;
  f.cross_gap = f.row ? row_gap : column_gap;
  f.avail = f.row ? f.W : cbh >= 0 ? cbh : 1e30f;
}

FlexItem make_item(const Flex &f, Box *c, int32_t index) {
  FlexItem it = {};
  it.box = c;
  it.order = static_cast<int32_t>(number_of(c->style, PROP_ORDER, 0));
  it.source_index = index;
  it.grow = number_of(c->style, PROP_FLEX_GROW, 0);
  it.shrink = number_of(c->style, PROP_FLEX_SHRINK, 1);
  // Sides: 0 top, 1 right, 2 bottom, 3 left.
  int ms = f.row ? 3 : 0, me = f.row ? 1 : 2, cs = f.row ? 0 : 3, ce = f.row ? 2 : 1;
  // Each edge sum holds margin, border and padding together, so base, target and cross are
  // content-box sizes and the edges are added wherever an outer size is needed.
  it.main_start = side_sum(c, ms), it.main_end = side_sum(c, me);
  it.cross_start = side_sum(c, cs), it.cross_end = side_sum(c, ce);
  it.auto_main_start = auto_margin(c, ms), it.auto_main_end = auto_margin(c, me);
  it.auto_cross_start = auto_margin(c, cs), it.auto_cross_end = auto_margin(c, ce);
  it.max_main = 1e30f;
  return it;
}

// The width the flex steps lay a column item out at.
float item_cross_w(const Flex &f, FlexItem &it) {
  // In a wrapping column the line's width is not known yet, so stretching is put off until
  // cross_offset runs; a single line can fill the container straight away.
  return cross_w(&it, f.align_items, f.W, !f.wrap);
}

void collect(Flex &f) {
  int32_t index = 0;
  for (Box *c = f.box->first; c; c = c->next) {
    // The edges must be computed before make_item, which sums them into the item.
    box_edges(c, f.W);
    if (c->flags & BOX_OUT_OF_FLOW) {
      abs_static(c, f.box->x, f.box->y);
      continue;
    }
    f.items.push_back(make_item(f, c, index++));
    if (!f.row && f.items.back().grow > 0) box_pct_seen();
  }
  // qsort is not stable, so the comparison falls back on source_index. It also moves items as raw
  // bytes, so FlexItem has to stay trivially copyable.
  if (!f.items.empty()) qsort(f.items.data(), f.items.size(), sizeof(FlexItem), item_order_cmp);
}

float main_edges(const FlexItem &it) {
  return it.main_start + it.main_end;
}
float cross_edges(const FlexItem &it) {
  return it.cross_start + it.cross_end;
}

// The item's content height at the width a column container gives it.
float column_content_h(const Flex &f, FlexItem &it) {
  Box *b = it.box;
  if (b->kind == BOX_REPLACED) return fmaxf(b->intrinsic_h, 0);
  // The item is laid out at the origin with an indefinite height (-1) just to measure it;
  // place_item later moves the box to its real position.
  layout_item(b, 0, 0, item_cross_w(f, it), -1);
  return b->h;
}

// Flex base size; *content is set when it is the column content height.
float base_size(const Flex &f, FlexItem &it, bool *content) {
  Box *b = it.box;
  const StyleSlot *basis = &b->style->slots[PROP_FLEX_BASIS];
  *content = false;
  if (!basis->keyword) {
    if (!f.row && len_has_pct(b->style, PROP_FLEX_BASIS)) box_pct_seen();
    float v = len_val(basis, f.row ? f.W : fmaxf(f.cbh, 0));
    // A border-box basis includes border and padding, but base is a content size. Taking the
    // margins back out of main_edges leaves just those two: a basis of 200 with 10 of padding and
    // 1 of border on both sides becomes 178.
    if (f.row && kw(b->style, PROP_BOX_SIZING, "border-box"))
      v -= main_edges(it) - b->margin[3] - b->margin[1];
    if (v >= 0) return v;
  }
  float v;
  if (f.row) {
    v = box_given_w(b, PROP_WIDTH, f.W);
    if (v < 0) {
      float min, max;
      content_sizes(b, &min, &max);
      v = max;
    }
  } else {
    v = box_given_h(b, PROP_HEIGHT, f.cbh);
    // Measuring the content costs a full layout, so the flag lets content_suggestion reuse this
    // height instead of doing it again.
    if (v < 0) v = column_content_h(f, it), *content = true;
  }
  return fmaxf(v, 0);
}

// The min-content width of the item's content, its width property aside.
float content_min_w(Box *b) {
  float min, max;
  // Without a set width, content_sizes already reflects the content alone. The branches below are
  // for boxes whose set width would otherwise hide it, and they measure the inside directly
  // according to the display type.
  if (b->kind == BOX_REPLACED || box_given_w(b, PROP_WIDTH, -1) < 0 || b->table_role) {
    content_sizes(b, &min, &max);
    return min;
  }
  const ComputedStyle *s = b->style;
  min = max = 0;
  if (kw(s, PROP_DISPLAY, "flex") || kw(s, PROP_DISPLAY, "inline-flex")) {
    flex_sizes(b, &min, &max);
  } else if (kw(s, PROP_DISPLAY, "grid") || kw(s, PROP_DISPLAY, "inline-grid")) {
    grid_sizes(b, &min, &max);
  } else if (b->flags & BOX_INLINE_CTX) {
    inline_sizes(b, &min, &max);
  } else {
    for (Box *c = b->first; c; c = c->next) {
      if (c->flags & BOX_OUT_OF_FLOW) continue;
      float m, M;
      box_sizes(c, &m, &M);
      // Block children stack vertically, so the widest one decides; their widths are not added up.
      min = fmaxf(min, m);
    }
  }
  return box_clamp_w(b, min, -1);
}

// The content size suggestion of an item whose minimum main size is automatic.
float content_suggestion(const Flex &f, FlexItem &it, bool base_is_content) {
  Box *b = it.box;
  float v, given;
  if (f.row) {
    float h = box_given_h(b, PROP_HEIGHT, f.cbh);
    // A definite height carries over to the width through the aspect ratio, after the height
    // limits have been applied.
    if (box_has_ratio(b) && h >= 0) {
      v = box_ratio_w(b, box_clamp_h(b, h, f.cbh));
    } else {
      v = content_min_w(b);
    }
    given = box_given_w(b, PROP_WIDTH, f.W);
  } else {
    if (b->kind == BOX_REPLACED && box_has_ratio(b))
      v = box_ratio_h(b, item_cross_w(f, it));
    else if (b->kind == BOX_REPLACED)
      v = fmaxf(b->intrinsic_h, 0);
    else
      v = base_is_content ? it.base : box_content_height(b, item_cross_w(f, it));
    given = box_given_h(b, PROP_HEIGHT, f.cbh);
  }
  // max_main must already be set here, which is why main_limits assigns it before asking for the
  // suggestion. With content of 120 and a set width of 80, the result is 80.
  if (v > it.max_main) v = it.max_main;
  if (given >= 0 && v > given) v = given;  // a set main size caps it
  return v;
}

void main_limits(const Flex &f, FlexItem &it, bool base_is_content) {
  Box *b = it.box;
  float min = f.row ? box_given_w(b, PROP_MIN_WIDTH, f.W) : box_given_h(b, PROP_MIN_HEIGHT, f.cbh);
  float max = f.row ? box_given_w(b, PROP_MAX_WIDTH, f.W) : box_given_h(b, PROP_MAX_HEIGHT, f.cbh);
  it.max_main = max < 0 ? 1e30f : max;
  // A negative minimum stands for automatic. A scrolling item may shrink to nothing, while others
  // stop at their content suggestion.
  if (min < 0) {
    bool scrolls = overflow_scrolls(b->style, f.row ? PROP_OVERFLOW_X : PROP_OVERFLOW_Y);
    min = scrolls ? 0 : content_suggestion(f, it, base_is_content);
  }
  it.min_main = min;
  // The hypothetical size is the base held within the limits: a base of 50 with a minimum of 80
  // gives 80. Line breaking uses it, and flex_resolve starts from it.
  it.hyp = it.base < it.min_main ? it.min_main : it.base > it.max_main ? it.max_main : it.base;
}

void main_sizes(Flex &f) {
  for (FlexItem &it : f.items) {
    bool content;
    it.base = base_size(f, it, &content);
    main_limits(f, it, content);
  }
}

// Steps 9a and 9b: the available size of one line.
float line_available(Flex &f, const Line &l) {
  int32_t n = l.to - l.from;
  float A = f.avail;
  // With no definite size, the line is as long as its items at their hypothetical sizes plus gaps,
  // so there is normally nothing to grow or shrink unless the container's min or max height
  // changes the total.
  if (A >= 1e29f) {
    A = 0;
    for (int32_t i = l.from; i < l.to; i++) A += f.items[i].hyp + main_edges(f.items[i]);
    if (n > 1) A += f.main_gap * static_cast<float>(n - 1);
    if (f.lines.size() == 1) {
      if (f.max_h >= 0 && A > f.max_h) A = f.max_h;
      if (f.min_h >= 0 && A < f.min_h) A = f.min_h;
      // Recorded with the gaps still included, because main_size and content_height use it as the
      // container's whole main size.
      f.auto_main = A;
    }
  }
  // flex_resolve knows nothing of gaps, so they come off here. Three items in 500 with a gap of 10
  // share 480.
  if (n > 1) A -= f.main_gap * static_cast<float>(n - 1);
  return A;
}

void break_lines(Flex &f) {
  int32_t n = static_cast<int32_t>(f.items.size());
  // Room for the worst case of one line per item plus the closing end index; an empty container
  // still needs two entries, as flex_lines reports one empty line for it.
  std::vector<int32_t> starts(static_cast<size_t>(n) + 2);
  int32_t count = flex_lines(f.items.data(), n, f.avail, f.main_gap, f.wrap, starts.data());
  for (int32_t i = 0; i < count; i++) f.lines.push_back(Line{starts[i], starts[i + 1], 0, {0, 0, 0, 0}});
}

float given_height(const Box *b, float cbh) {
  float h = box_given_h(b, PROP_HEIGHT, cbh);
  return h >= 0 ? h : -1;
}

// Lays the item out at the main size flex_resolve chose and reads back its cross size, so it has
// to run after the line is resolved.
void hypothetical_cross(Flex &f, FlexItem &it) {
  if (f.row) {
    layout_item(it.box, 0, 0, it.target, given_height(it.box, f.cbh));
    it.cross = it.box->h;
  } else {
    layout_item(it.box, 0, 0, item_cross_w(f, it), it.target);
    it.cross = it.box->w;
  }
}

// The item's baseline from its margin box's cross start, and its mode.
void item_baseline(const Flex &f, FlexItem &it) {
  const char *a = self_align(it.box, f.align_items);
  it.baseline_mode = 0;
  if (!a || !strstr(a, "baseline")) return;
  it.baseline_mode = strstr(a, "last") ? 2 : 1;
  const Box *b = it.box;
  if (f.row) {
    // A result below -1e29 means the box has no baseline, and the bottom border edge is used in
    // its place. A real one is made relative to the box, then shifted by cross_start to count from
    // the margin edge.
    float bl = box_baseline(b, it.baseline_mode == 2);
    it.baseline =
        bl > -1e29f ? bl - b->y + it.cross_start : it.cross_start + it.cross + b->padding[2] + b->border[2];
  } else {
    it.baseline =
        it.baseline_mode == 1 ? b->margin[3] : it.cross_start + it.cross + b->padding[1] + b->border[1];
  }
}

// Items sharing a baseline can need more room than the tallest of them. Outer size 50 with
// baseline 40 beside outer size 60 with baseline 20 gives an ascent of 40 and a descent of 40, so
// the line becomes 80.
void line_cross(Flex &f, Line &l) {
  float first_desc = 0, last_asc = 0;
  for (int32_t i = l.from; i < l.to; i++) {
    FlexItem &it = f.items[i];
    float outer = it.cross + cross_edges(it);
    l.cross = fmaxf(l.cross, outer);
    item_baseline(f, it);
    if (it.baseline_mode == 1) {
      l.bl.first_ascent = fmaxf(l.bl.first_ascent, it.baseline);
      first_desc = fmaxf(first_desc, outer - it.baseline);
    } else if (it.baseline_mode == 2) {
      l.bl.last_descent = fmaxf(l.bl.last_descent, outer - it.baseline);
      last_asc = fmaxf(last_asc, it.baseline);
    }
  }
  l.bl.first_size = l.bl.first_ascent + first_desc;
  l.bl.last_size = last_asc + l.bl.last_descent;
  l.cross = fmaxf(l.cross, fmaxf(l.bl.first_size, l.bl.last_size));
}

// Step 12: the lines' cross sizes against the container's; the free cross space.
float cross_space(Flex &f, float *total) {
  float size = f.row ? f.cbh : f.W;
  // The sole line of a non-wrapping container takes the container's definite cross size, even when
  // its items are larger. If a row's height is indefinite, the container's min and max height
  // bound the line instead.
  if (f.lines.size() == 1 && !f.wrap) {
    Line &l = f.lines[0];
    if (size >= 0) {
      l.cross = size;
    } else if (f.row) {
      if (f.max_h >= 0 && l.cross > f.max_h) l.cross = f.max_h;
      if (f.min_h >= 0 && l.cross < f.min_h) l.cross = f.min_h;
    }
    *total = l.cross;
    return size >= 0 ? size - l.cross : 0;
  }
  float n = static_cast<float>(f.lines.size());
  *total = f.cross_gap * (n - 1);
  for (const Line &l : f.lines) *total += l.cross;
  if (size < 0) return 0;
  // align-content stretch shares spare room equally. Lines of 40 and 60 with a gap of 10 in 150
  // leave 40, so they become 60 and 80, and no free space remains to position them with.
  if (f.content == 's' && *total < size) {
    float share = (size - *total) / n;
    for (Line &l : f.lines) l.cross += share;
    *total = size;
  }
  return size - *total;
}

// Prefers the definite size, then the one line_available recorded, and sums the line's own items
// only when neither exists.
float main_size(const Flex &f, const Line &l) {
  if (f.row) return f.W;
  if (f.cbh >= 0) return f.cbh;
  if (f.auto_main >= 0) return f.auto_main;
  float s = 0;
  for (int32_t i = l.from; i < l.to; i++) s += f.items[i].target + main_edges(f.items[i]);
  return s + f.main_gap * static_cast<float>(l.to - l.from - 1);
}

// Step 13b: the free main space after auto margins take their share.
float main_free(Flex &f, const Line &l, float size) {
  float used = f.main_gap * static_cast<float>(l.to - l.from - 1);
  int32_t autos = 0;
  for (int32_t i = l.from; i < l.to; i++) {
    const FlexItem &it = f.items[i];
    used += it.target + main_edges(it);
    // The flags add as 0 or 1, so an item with both main margins auto takes two shares.
    autos += it.auto_main_start + it.auto_main_end;
  }
  float free = size - used;
  // Auto margins absorb only positive space; on overflow they stay as they are and justify-content
  // still sees the negative amount.
  if (autos == 0 || free <= 0) return free;
  float share = free / static_cast<float>(autos);
  for (int32_t i = l.from; i < l.to; i++) {
    FlexItem &it = f.items[i];
    // The share is written into the item's edges, so later calls to main_edges include it.
    // Returning zero afterwards leaves justify-content nothing to distribute.
    if (it.auto_main_start) it.main_start += share;
    if (it.auto_main_end) it.main_end += share;
  }
  return 0;
}

void justify_spacing(int justify, float free, int32_t n, float *offset, float *spacing) {
  *offset = *spacing = 0;
  // Centre and end also apply to negative space, letting the items overflow on both sides or at
  // the start; the spacing values below need positive space.
  if (justify == 'c') *offset = free / 2;
  if (justify == 'e') *offset = free;
  if (free <= 0) return;
  float count = static_cast<float>(n);
  // With 60 free and three items, space-between puts 30 between them, space-around 20 with 10 at
  // the ends, and space-evenly 15 everywhere.
  if (justify == 'b' && n >= 2) *spacing = free / (count - 1);
  if (justify == 'a') *spacing = free / count, *offset = *spacing / 2;
  if (justify == 'v') *offset = *spacing = free / (count + 1);
}

// Shifts an item so that its baseline meets the one shared by its group. Under wrap-reverse the
// group moves to the opposite side of the line: first baselines are packed against its far edge
// and last baselines against its near edge.
float baseline_offset(const Flex &f, const Line &l, const FlexItem &it) {
  if (it.baseline_mode == 1)
    return f.wrap_rev ? l.cross - l.bl.first_size + l.bl.first_ascent - it.baseline
                      : l.bl.first_ascent - it.baseline;
  if (f.wrap_rev) return l.bl.last_size - l.bl.last_descent - it.baseline;
  return l.cross - l.bl.last_descent - it.baseline;
}

// Stretches the item to the line; false when it may not stretch.
bool stretch(Flex &f, const Line &l, FlexItem &it) {
  Box *b = it.box;
  if (!is_auto(b->style, f.row ? PROP_HEIGHT : PROP_WIDTH) || it.auto_cross_start || it.auto_cross_end ||
      stretch_exempt(b))
    return false;
  if (f.row) {
    // The clamp can leave the item shorter or taller than the line, and the floor of zero covers
    // edges that are larger than the line.
    float h = fmaxf(box_clamp_h(b, l.cross - cross_edges(it), f.cbh), 0);
    // The item was already laid out at this target width, so a new layout is needed only when the
    // height differs.
    if (h != it.cross) layout_item(b, 0, 0, it.target, h);
    it.cross = h;
  } else {
    float w = fmaxf(box_clamp_w(b, l.cross - cross_edges(it), f.W), 0);
    layout_item(b, 0, 0, w, it.target);
    it.cross = w;
  }
  return true;
}

float cross_offset(Flex &f, const Line &l, FlexItem &it) {
  bool auto_cross = it.auto_cross_start || it.auto_cross_end;
  // Auto cross margins take priority over baseline alignment, just as they prevent stretching.
  if (it.baseline_mode && !auto_cross) return baseline_offset(f, l, it);
  int a = align_char(self_align(it.box, f.align_items), "stretch");
  // An auto margin at the start pushes the item to the end; with both auto, the item is centred.
  if (it.auto_cross_start) a = it.auto_cross_end ? 'c' : 'e';
  float off = 0;
  // stretch changes it.cross and may lay the box out again at the origin, so this must happen
  // before place_item moves the box.
  if (a == 's' && stretch(f, l, it)) {
    off = 0;
  } else if (a == 'e') {
    off = l.cross - it.cross - cross_edges(it);
  } else if (a == 'c') {
    off = (l.cross - it.cross - cross_edges(it)) / 2;
  }
  // wrap-reverse swaps cross start and end, so the offset is mirrored within the spare room: with
  // 30 spare, an offset of 0 becomes 30 and a centred 15 stays 15.
  if (f.wrap_rev) off = (l.cross - it.cross - cross_edges(it)) - off;
  return off;
}

void place_item(Flex &f, FlexItem &it, float main_pos, float line_pos, float cross_off) {
  Box *b = it.box;
  const Box *c = f.box;
  float x, y;
  if (f.row) {
    x = c->x + main_pos + it.main_start, y = c->y + line_pos + cross_off + it.cross_start;
  } else {
    x = c->x + line_pos + cross_off + it.cross_start, y = c->y + main_pos + it.main_start;
  }
  // The target is the content-box corner, since the edges were added above. Moving by the
  // difference works whatever position the last layout left the box at.
  translate(b, x - b->x, y - b->y);
  if (f.row) {
    b->h = it.cross;
  } else {
    b->w = it.cross;
    b->h = it.target;
  }
  float dx, dy;
  // The relative offset comes last and is not fed back into any position, so siblings are placed
  // as if it were zero.
  rel_offset(b, &dx, &dy, f.W);
  if (dx != 0 || dy != 0) translate(b, dx, dy);
}

void place_line(Flex &f, const Line &l, float line_pos) {
  float size = main_size(f, l);
  // Must run before the loop, because it can widen the edges that the positions are built from.
  float free = main_free(f, l, size);
  float offset, spacing;
  justify_spacing(f.justify, free, l.to - l.from, &offset, &spacing);
  for (int32_t i = l.from; i < l.to; i++) {
    FlexItem &it = f.items[i];
    // Reversed directions measure from the far end: in a size of 300, an item with outer size 100
    // at offset 0 lands at 200.
    float pos = f.reverse ? size - offset - it.target - main_edges(it) : offset;
    place_item(f, it, pos, line_pos, cross_offset(f, l, it));
    offset += it.target + main_edges(it) + f.main_gap + spacing;
  }
}

void place_lines(Flex &f) {
  float total;
  // Runs before any line is placed because it may enlarge the lines, and both positions and item
  // alignment depend on their final sizes.
  float free = cross_space(f, &total);
  float pos = f.content == 'c' ? free / 2 : f.content == 'e' ? free : 0;
  float extra = 0, n = static_cast<float>(f.lines.size());
  if (free > 0 && f.content == 'b' && f.lines.size() >= 2) extra = free / (n - 1);
  // space-around and space-evenly also put space before the first line.
  if (free > 0 && f.content == 'a') extra = free / n, pos = extra / 2;
  if (free > 0 && f.content == 'v') pos = extra = free / (n + 1);
  for (const Line &l : f.lines) {
    // free + total is the container's cross size, or just the lines' total when that size is
    // indefinite. Subtracting from it stacks the lines from the far edge: in 200, a first line of
    // 50 starts at 150.
    place_line(f, l, f.wrap_rev ? free + total - pos - l.cross : pos);
    pos += l.cross + f.cross_gap + extra;
  }
}

float content_height(const Flex &f) {
  if (f.row) {
    // The subtraction cannot wrap around, because flex_lines reports at least one line even
    // without items.
    float total = f.cross_gap * static_cast<float>(f.lines.size() - 1);
    for (const Line &l : f.lines) total += l.cross;
    return f.cbh >= 0 && f.cbh > total ? f.cbh : total;
  }
  if (f.cbh >= 0) return f.cbh;
  if (f.auto_main >= 0) return f.auto_main;
  float s = f.items.empty() ? 0 : f.main_gap * static_cast<float>(f.items.size() - 1);
  for (const FlexItem &it : f.items) s += it.target + main_edges(it);
  return s;
}

// Step 15: the static rectangle and alignment of the out-of-flow children.
void place_out_of_flow(const Flex &f, float content_h) {
  float H = box_clamp_h(f.box, content_h, f.cbh);
  // An out-of-flow child is aligned as if it were alone, so space-around and space-evenly act as
  // centre and space-between as start.
  int main_ch = f.justify == 'c' || f.justify == 'a' || f.justify == 'v' ? 'c' : f.justify == 'e' ? 'e' : 'f';
  // Reversal swaps start and end but leaves centre alone; wrap_rev does the same for the cross
  // axis below.
  if (f.reverse && main_ch != 'c') main_ch = main_ch == 'e' ? 'f' : 'e';
  for (Box *c = f.box->first; c; c = c->next) {
    if (!(c->flags & BOX_OUT_OF_FLOW)) continue;
    int a = align_char(self_align(c, f.align_items), "stretch");
    int cross_ch = a == 'c' ? 'c' : a == 'e' ? (f.wrap_rev ? 'f' : 'e') : (f.wrap_rev ? 'e' : 'f');
    int ax = f.row ? main_ch : cross_ch, ay = f.row ? cross_ch : main_ch;
    abs_rect(c, static_cast<uint8_t>(ax), static_cast<uint8_t>(ay), f.box->x, f.box->y, f.W, H);
  }
}

}  // namespace

// Sorts by order, with ties kept in source order; source_index is unique per item, so two
// different items never compare equal.
int item_order_cmp(const void *a, const void *b) {
  const FlexItem *x = static_cast<const FlexItem *>(a), *y = static_cast<const FlexItem *>(b);
  if (x->order != y->order) return x->order < y->order ? -1 : 1;
  return x->source_index < y->source_index ? -1 : x->source_index > y->source_index;
}

// Reduces an alignment keyword to one letter: c centre, e end, s stretch, b between, a around, v
// evenly, and f start for the rest, including first baselines. Null, "normal" and "auto" use the
// fallback. Substring tests let values with a prefix such as "safe center" match as well.
int align_char(const char *value, const char *fallback) {
  const char *v = value;
  if (!v || strcmp(v, "normal") == 0 || strcmp(v, "auto") == 0) v = fallback;
  if (!v) return 'f';
  if (strstr(v, "center")) return 'c';
  if (strstr(v, "flex-end") || strcmp(v, "end") == 0 || strstr(v, "self-end") || strcmp(v, "right") == 0 ||
      strstr(v, "last baseline"))
    return 'e';
  if (strstr(v, "stretch")) return 's';
  if (strcmp(v, "space-between") == 0) return 'b';
  if (strcmp(v, "space-around") == 0) return 'a';
  if (strcmp(v, "space-evenly") == 0) return 'v';
  return 'f';
}

int flex_is_row(const ComputedStyle *s) {
  return !s || kw(s, PROP_FLEX_DIRECTION, "row") || kw(s, PROP_FLEX_DIRECTION, "row-reverse");
}

// Anything other than visible or clip counts, so hidden also makes the automatic minimum size
// zero.
int overflow_scrolls(const ComputedStyle *s, int32_t prop) {
  return s && !kw(s, prop, "visible") && !kw(s, prop, "clip");
}

float flex_cross_w(FlexItem *it, const char *align_items, float W) {
  return cross_w(it, align_items, W, true);
}

// Fills starts with the first index of each line followed by n, so line i spans starts[i] to
// starts[i + 1]; the array needs one entry more than the returned count.
int32_t flex_lines(const FlexItem *items, int32_t n, float avail, float gap, int wrap, int32_t *starts) {
  int32_t count = 0;
  starts[count++] = 0;
  float sum = 0;
  for (int32_t i = 0; i < n; i++) {
    float outer = items[i].hyp + items[i].main_start + items[i].main_end;
    bool first = i == starts[count - 1];
    // The first item of a line never wraps, so an oversized one gets its own line and no empty
    // line appears. With 100 available, a gap of 10 and outer sizes 60, 30, 20, the first two fill
    // exactly 100 and the third starts a new line.
    if (wrap && !first && sum + gap + outer > avail) {
      starts[count++] = i;
      sum = outer;
      continue;
    }
    sum += first ? outer : gap + outer;
  }
  starts[count] = n;
  return count;
}

// Sets each target so the line fills A, which must exclude gaps. Whether to grow or shrink is
// decided once, from the hypothetical sizes, and stays fixed through the rounds.
void flex_resolve(FlexItem *items, int32_t n, float A) {
  float S = 0;
  for (int32_t i = 0; i < n; i++) S += items[i].hyp + items[i].main_start + items[i].main_end;
  bool growing = S < A;
  for (int32_t i = 0; i < n; i++) {
    FlexItem &it = items[i];
    float factor = growing ? it.grow : it.shrink;
    it.target = it.hyp;
    // Items that cannot flex, or whose limits already moved them against the chosen direction,
    // keep their hypothetical size from the start.
    it.frozen = factor == 0 || (growing && it.base > it.hyp) || (!growing && it.hyp > it.base);
  }
  std::vector<int8_t> at(static_cast<size_t>(n));  // -1 raised to min_main, 1 lowered to max_main
  // Each round freezes at least one item, so n rounds are enough, and the extra one just finds
  // nothing left to do.
  for (int32_t round = 0; round < n + 1; round++) {
    float free = A, sum = 0;
    int32_t unfrozen = 0;
    for (int32_t i = 0; i < n; i++) {
      const FlexItem &it = items[i];
      free -= it.main_start + it.main_end + (it.frozen ? it.target : it.base);
      if (it.frozen) continue;
      unfrozen++;
      // Shrinking is weighted by base size, so large items give up more: bases of 300 and 100 with
      // equal factors in a space of 300 lose 75 and 25.
      sum += growing ? it.grow : it.shrink * it.base;
    }
    if (unfrozen == 0) break;
    // Grow factors adding up to less than 1 claim just that fraction of the space: a lone item
    // with 0.5 takes 50 of 100.
    if (growing && sum < 1) free = fminf(free, sum * free);
    float violation = 0;
    for (int32_t i = 0; i < n; i++) {
      FlexItem &it = items[i];
      if (it.frozen) continue;
      float share = sum > 0 ? (growing ? it.grow * free / sum : it.shrink * free * it.base / sum) : 0;
      float t = it.base + share, c = t;
      if (c < it.min_main) c = it.min_main;
      if (c > it.max_main) c = it.max_main;
      if (c < 0) c = 0;
      at[static_cast<size_t>(i)] = c > t ? -1 : c < t ? 1 : 0;
      violation += c - t;
      it.target = c;
    }
    for (int32_t i = 0; i < n; i++) {
      int8_t a = at[static_cast<size_t>(i)];
      // A positive total means minimums took more than maximums gave back, so the raised items
      // freeze and the others share again; a negative total freezes the lowered ones. At zero
      // everything fits and all freeze.
      if (!items[i].frozen && (violation == 0 || (violation > 0 && a < 0) || (violation < 0 && a > 0)))
        items[i].frozen = 1;
    }
  }
}

void flex_sizes(Box *box, float *min, float *max) {
  const ComputedStyle *s = box->style;
  float gap = gap_of(s, PROP_COLUMN_GAP, 0);
  bool row = flex_is_row(s), wrap = s && !kw(s, PROP_FLEX_WRAP, "nowrap");
  *min = *max = 0;
  bool first = true;
  for (Box *c = box->first; c; c = c->next) {
    if (c->flags & BOX_OUT_OF_FLOW) continue;
    float m, M;
    box_sizes(c, &m, &M);
    float g = first ? 0 : gap;
    first = false;
    if (row) {
      *max += M + g;
      *min = wrap ? fmaxf(*min, m) : *min + m + g;
    } else {
      *min = fmaxf(*min, m);
      *max = fmaxf(*max, M);
    }
  }
}

// Returns the content height; a negative cbh means it is indefinite. Lines must all be broken
// before the loop, since line_available checks how many there are, and all measured before
// place_lines shares out the cross space.
float layout_flex(Box *box, float cbh) {
  Flex f;
  container_values(f, box, cbh);
  collect(f);
  main_sizes(f);
  break_lines(f);
  for (Line &l : f.lines) {
    flex_resolve(f.items.data() + l.from, l.to - l.from, line_available(f, l));
    for (int32_t i = l.from; i < l.to; i++) hypothetical_cross(f, f.items[i]);
    line_cross(f, l);
  }
  place_lines(f);
  float h = content_height(f);
  place_out_of_flow(f, h);
  return h;
}
