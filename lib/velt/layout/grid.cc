// Grid track sizing and item layout (CSS Grid Layout 1, sections 10 to 12):
// contributions, track sizing, baselines, content distribution and item
// alignment.
#include "layout/grid.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "style/style.h"

namespace {

// Sizes the tracks of a grid container and positions its children, columns first because item
// heights depend on column widths. layout_grid drives the work: grid_place supplies tracks and
// items, the columns are sized from the items' intrinsic widths, and lay_items then yields the
// outer heights from which the rows are sized. After that the leftover space is shared out, items
// are aligned in their areas and out-of-flow children get theirs. The steps hand their results on
// through one Grid record, so their order is fixed. grid_sizes is a separate path that stops at
// the column contributions and reports intrinsic widths.
enum Align { AL_START, AL_CENTER, AL_END, AL_STRETCH, AL_BETWEEN, AL_AROUND, AL_EVENLY };

const char *text_of(const ComputedStyle *s, int32_t prop) {
  return s ? s->slots[prop].value.text : nullptr;
}

// Matches by substring, so compound values such as flex-end or space-between need no parsing.
// Words that match nothing here, such as start, left or baseline, come out as AL_START; a missing
// value, normal, auto and legacy give the caller's fallback.
int align_code(const char *v, int fallback) {
  if (!v || strcmp(v, "normal") == 0 || strcmp(v, "auto") == 0 || strcmp(v, "legacy") == 0) return fallback;
  if (strstr(v, "center")) return AL_CENTER;
  if (strstr(v, "end") || strstr(v, "right")) return AL_END;
  if (strstr(v, "stretch")) return AL_STRETCH;
  if (strstr(v, "space-between")) return AL_BETWEEN;
  if (strstr(v, "space-around")) return AL_AROUND;
  if (strstr(v, "space-evenly")) return AL_EVENLY;
  return AL_START;
}

// The item's own alignment word, or the container's when auto or missing.
const char *own_word(const Box *b, int32_t self, const Box *box, int32_t items) {
  const char *v = text_of(b->style, self);
  return !v || strcmp(v, "auto") == 0 ? text_of(box->style, items) : v;
}

float gap_of(const ComputedStyle *s, int32_t prop, float basis) {
  if (!s || s->slots[prop].keyword) return 0;
  return len_val(&s->slots[prop], basis);
}

float min_breadth(const GridTrack &t, float s) {
  return grid_breadth(t.min_type, t.min_value, t.min_px, s);
}
float max_breadth(const GridTrack &t, float s) {
  return grid_breadth(t.max_type, t.max_value, t.max_px, s);
}
bool fixed_max(const GridTrack &t) {
  return t.max_type == GRID_FIXED || t.max_type == GRID_PERCENT;
}

int32_t live_count(const GridTrack *t, int32_t from, int32_t to) {
  int32_t n = 0;
  for (int32_t i = from; i < to; i++) n += !t[i].collapsed;
  return n;
}

// Gaps lie between live tracks, so three tracks with one collapsed have a single gap. Without a
// live track the result is 0, not minus one gap.
float gaps_of(const GridTrack *t, int32_t from, int32_t to, float gap) {
  int32_t n = live_count(t, from, to);
  return n > 0 ? static_cast<float>(n - 1) * gap : 0;
}

void item_range(const GridItem &it, int axis, int32_t *a, int32_t *b) {
  *a = axis ? it.row_start : it.col_start;
  *b = axis ? it.row_end : it.col_end;
}

// Rows use the outer height for both bounds, so lay_items must have filled outer_h before row
// contributions are taken.
void item_contrib(const GridItem &it, int axis, float *min, float *max) {
  if (axis) {
    *min = *max = it.outer_h;
    return;
  }
  box_sizes(it.box, min, max);
}

// Spreads a spanning item's contribution over the intrinsic tracks of its span.
void distribute(GridTrack *t, int32_t a, int32_t b, float imin, float imax, float s, float gap) {
  int32_t j = 0;
  float sum = 0, min_sum = 0;
  for (int32_t i = a; i < b; i++) {
    const GridTrack &k = t[i];
    if (k.collapsed) continue;
    // Types above GRID_PERCENT size to content, flexible ones included, so this test relies on the
    // order of the enum.
    if (k.min_type > 1) {
      j++;
      sum += fmaxf(k.min_contrib, k.max_contrib);
      min_sum += k.min_contrib;
    } else {
      float v = min_breadth(k, s);
      if (fixed_max(k)) v = fmaxf(v, max_breadth(k, s));
      sum += v, min_sum += v;
    }
  }
  // Without an intrinsic track there is nothing to raise, and the division below would be by zero.
  if (j == 0) return;
  float gaps = gaps_of(t, a, b, gap);
  // What the span lacks is split evenly. Two auto tracks with minimum contributions 30 and 50, a
  // gap of 10 and an item minimum of 120 give (120 - 80 - 10) / 2 = 15, so they rise to 45 and 65.
  float add_min = (imin - min_sum - gaps) / static_cast<float>(j),
        add_max = (imax - sum - gaps) / static_cast<float>(j);
  for (int32_t i = a; i < b; i++) {
    GridTrack &k = t[i];
    if (k.collapsed || k.min_type <= 1) continue;
    // The maximum grows from the old minimum, which is what sum was built from; using the raised
    // one would count add_min twice.
    float before = k.min_contrib;
    if (add_min > 0) k.min_contrib += add_min;
    if (add_max > 0) k.max_contrib = fmaxf(k.max_contrib, before) + add_max;
    k.max_contrib = fmaxf(k.max_contrib, k.min_contrib);
  }
}

// Steps 1 and 2 of track sizing.
void base_sizes(GridTrack *t, int32_t n, float a) {
  for (int32_t i = 0; i < n; i++) {
    GridTrack &k = t[i];
    if (k.collapsed) {
      uint8_t fit = k.auto_fit;
      // A default GridTrack is a fixed track of size 0 without contributions, so a collapsed track
      // drops out of growth, flexing and stretching. The flags are put back because gap counting
      // still reads collapsed.
      k = GridTrack{};
      k.auto_fit = fit, k.collapsed = 1;
    }
    if (k.min_type > 1)
      k.size = k.min_type == GRID_MAX_CONTENT ? k.max_contrib : k.min_contrib;
    else
      k.size = min_breadth(k, a);
    if (fixed_max(k) && k.size > max_breadth(k, a) && k.min_type != GRID_AUTO) k.size = max_breadth(k, a);
  }
}

// Shares f equally among the tracks below their limits, round by round, and returns what is left.
// With 100 free and rooms of 20 and 200, the first round gives 20 and 50, and the second gives the
// remaining 30 to the second track.
float grow_to_limits(GridTrack *t, int32_t n, float a, float f) {
  std::vector<float> limit(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    const GridTrack &k = t[i];
    float l = fixed_max(k)                                                ? max_breadth(k, a)
              : k.max_type == GRID_AUTO || k.max_type == GRID_MAX_CONTENT ? k.max_contrib
                                                                          : k.size;
    limit[static_cast<size_t>(i)] = fmaxf(l, k.size);
  }
  // A round either uses up f or fills at least one track, so n rounds are enough; the 0.01 cutoff
  // ends the loop on rounding residue.
  for (int32_t round = 0; round <= n && f > 0.01f; round++) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++)
      count += t[i].max_type != GRID_FLEX && limit[static_cast<size_t>(i)] > t[i].size;
    if (count == 0) break;
    float share = f / static_cast<float>(count);
    for (int32_t i = 0; i < n; i++) {
      GridTrack &k = t[i];
      float room = limit[static_cast<size_t>(i)] - k.size;
      if (k.max_type == GRID_FLEX || room <= 0) continue;
      float g = fminf(share, room);
      k.size += g;
      f -= g;
    }
  }
  return f;
}

// Finds the size of one fr and applies it. A flexible track whose base size exceeds its share
// keeps that size, and the rest is divided again. With 300 available and two 1fr tracks of base
// 200 and 50, fr is first 150, the 200 track is frozen, and the next pass gives the other one 100.
void size_flexible(GridTrack *t, int32_t n, float a, float gaps) {
  std::vector<uint8_t> fixed(static_cast<size_t>(n));
  float fr = 0;
  for (bool changed = true; changed;) {
    changed = false;
    float rest = a - gaps, factors = 0;
    for (int32_t i = 0; i < n; i++) {
      bool flex = t[i].max_type == GRID_FLEX && t[i].max_value > 0 && !fixed[static_cast<size_t>(i)];
      if (flex)
        factors += t[i].max_value;
      else
        rest -= t[i].size;
    }
    // Factors adding up to less than 1 count as 1, so a lone 0.5fr track with 200 left gets 100
    // and not everything.
    fr = factors > 0 ? rest / fmaxf(factors, 1) : 0;
    for (int32_t i = 0; i < n; i++) {
      bool flex = t[i].max_type == GRID_FLEX && t[i].max_value > 0 && !fixed[static_cast<size_t>(i)];
      if (flex && t[i].size > t[i].max_value * fr) fixed[static_cast<size_t>(i)] = 1, changed = true;
    }
  }
  for (int32_t i = 0; i < n; i++)
    if (t[i].max_type == GRID_FLEX && t[i].max_value > 0 && !fixed[static_cast<size_t>(i)])
      t[i].size = fmaxf(t[i].max_value * fr, 0);
}

struct Distribution {
  float offset = 0, extra = 0;
};

// For 120 free and 3 tracks, space-between adds 60 to the gaps, space-around adds 40 with an
// offset of 20, and space-evenly uses 30 for both. Start and stretch leave zeros, and so does
// space-between with a single track.
Distribution distribute_space(int code, float free, int32_t n) {
  Distribution d;
  float count = static_cast<float>(n);
  if (code == AL_CENTER) d.offset = free / 2;
  if (code == AL_END) d.offset = free;
  if (code == AL_BETWEEN) d.extra = n >= 2 ? free / (count - 1) : 0;
  if (code == AL_AROUND && n > 0) d.extra = free / count, d.offset = free / (2 * count);
  if (code == AL_EVENLY) d.offset = d.extra = free / (count + 1);
  return d;
}

float track_sum(const GridTracks &t, float gap) {
  float s = gaps_of(t.tracks, 0, t.len, gap);
  for (int32_t i = 0; i < t.len; i++) s += t.tracks[i].size;
  return s;
}

// Starts of every line from the first track, with the gap after every live
// track: entry i is the start of line i, summed in track order.
std::vector<float> line_starts(const GridTracks &t, float gap) {
  std::vector<float> at(static_cast<size_t>(t.len) + 1);
  float x = 0;
  at[0] = 0;
  // A collapsed track adds no gap, and its size is 0 once sized, so the lines on both sides of it
  // coincide.
  for (int32_t i = 0; i < t.len; i++) at[i + 1] = x += t.tracks[i].size + (t.tracks[i].collapsed ? 0 : gap);
  return at;
}

float line_at(const std::vector<float> &at, int32_t line) {
  return at[static_cast<size_t>(std::clamp(line, 0, static_cast<int32_t>(at.size()) - 1))];
}

// Line positions from origin with the gap after every live track, summed
// once in track order; a line's end position drops the last gap before it.
struct LinePositions {
  std::vector<float> pos;
  std::vector<uint8_t> live_before;
  int32_t len;
  float gap;

  LinePositions(const GridTracks &t, float g, float origin) : len(t.len), gap(g) {
    pos.resize(static_cast<size_t>(len) + 1);
    live_before.resize(static_cast<size_t>(len) + 1);
    float x = origin;
    bool live = false;
    pos[0] = x;
    for (int32_t i = 0; i < len; i++) {
      x += t.tracks[i].size;
      if (!t.tracks[i].collapsed) x += gap, live = true;
      pos[i + 1] = x;
      live_before[i + 1] = live;
    }
  }
  float at(int32_t line, int is_end, float def) const {
    if (line < 0 || line > len) return def;
    float x = pos[line];
    if (((is_end && line > 0) || line == len) && live_before[line]) x -= gap;
    return x;
  }
};

float span_size(const GridTracks &t, int32_t a, int32_t b, float gap) {
  float s = gaps_of(t.tracks, a, std::min(b, t.len), gap);
  for (int32_t i = a; i < b && i < t.len; i++) s += t.tracks[i].size;
  return s;
}

// State of one layout_grid call. It owns the track lists and both arrays until grid_free; the
// boxes are just referenced.
struct Grid {
  Box *box;
  float W, H;
  float min_h, max_h, col_gap, row_gap;
  GridTracks cols = {}, rows = {};
  GridItem *items = nullptr;
  int32_t count = 0;
  GridAbsItem *abs = nullptr;
  int32_t abs_count = 0;
  std::vector<float> bl;  // per row: first ascent, last distance, first descent, last remainder
  Distribution dx, dy;
  // Set by size_rows, and still negative afterwards when the rows alone decide the height.
  float height = -1;
  int stretch_rows = 1;
};

// Auto tracks take the leftover space only under normal or stretch content
// distribution; any other value distributes it between the tracks.
int stretches(const ComputedStyle *s, int32_t prop) {
  // The AL_STRETCH fallback makes a missing value, normal and auto count as stretch.
  return align_code(text_of(s, prop), AL_STRETCH) == AL_STRETCH;
}

void report_row_percentages(const Grid &g) {
  for (int32_t i = 0; i < g.rows.len; i++) {
    const GridTrack &k = g.rows.tracks[i];
    // These rows depend on the container's height. The check has to come before the rows are
    // sized, because base_sizes wipes the types of collapsed tracks.
    if (k.min_type == GRID_PERCENT || k.max_type == GRID_PERCENT || k.max_type == GRID_FLEX) {
      box_pct_seen();
      return;
    }
  }
}

// Step 4: the width to lay an item out at, in an area w wide.
float item_width(Box *b, float w) {
  // Negative means that no width is given. A replaced box then derives its width from a given
  // height and its ratio, or else uses its intrinsic width, while other boxes fill the area.
  float v = box_given_w(b, PROP_WIDTH, w);
  if (v < 0 && b->kind != BOX_REPLACED) {
    v = w - b->margin[1] - b->margin[3] - edges_h(b);
  } else if (v < 0) {
    float h = box_given_h(b, PROP_HEIGHT, -1);
    v = h >= 0 && box_has_ratio(b) ? box_ratio_w(b, box_clamp_h(b, h, -1)) : fmaxf(b->intrinsic_w, 0);
  }
  return box_clamp_w(b, fmaxf(v, 0), w);
}

float outer_h(const Box *b) {
  return b->h + edges_v(b) + b->margin[0] + b->margin[2];
}

void lay_items(Grid &g) {
  for (int32_t i = 0; i < g.count; i++) {
    GridItem &it = g.items[i];
    Box *b = it.box;
    float w = span_size(g.cols, it.col_start, it.col_end, g.col_gap);
    box_edges(b, w);
    float h = box_given_h(b, PROP_HEIGHT, -1);
    layout_item(b, 0, 0, item_width(b, w), h >= 0 ? h : -1);
    it.outer_h = outer_h(b);
  }
}

// Step 5: baselines and the contributions of items in one row.
void row_baselines(Grid &g) {
  g.bl.assign(static_cast<size_t>(g.rows.len) * 4, 0);
  for (int32_t i = 0; i < g.count; i++) {
    GridItem &it = g.items[i];
    // Items spanning several rows take no part in baseline alignment; their mode stays 0 from
    // collect_item, so align_y places them by their alignment word.
    if (it.row_end - it.row_start != 1) continue;
    const Box *b = it.box;
    const char *a = own_word(b, PROP_ALIGN_SELF, g.box, PROP_ALIGN_ITEMS);
    it.baseline_mode = a && strstr(a, "baseline") ? (strstr(a, "last") ? 2 : 1) : 0;
    GridTrack &row = g.rows.tracks[it.row_start];
    row.min_contrib = fmaxf(row.min_contrib, it.outer_h);
    row.max_contrib = fmaxf(row.max_contrib, it.outer_h);
    if (!it.baseline_mode) continue;
    // A hugely negative result stands for no baseline, and the item's bottom border edge then
    // serves instead. A real one is turned from a position into a distance from the margin box's
    // top.
    float v = box_baseline(b, it.baseline_mode == 2);
    it.baseline =
        v > -1e29f ? v - b->y + b->margin[0] + b->border[0] + b->padding[0] : it.outer_h - b->margin[2];
    float *e = &g.bl[static_cast<size_t>(it.row_start) * 4];
    if (it.baseline_mode == 1) {
      e[0] = fmaxf(e[0], it.baseline);
      e[2] = fmaxf(e[2], it.outer_h - it.baseline);
    } else {
      e[1] = fmaxf(e[1], it.outer_h - it.baseline);
      e[3] = fmaxf(e[3], it.baseline);
    }
  }
  for (int32_t r = 0; r < g.rows.len; r++) {
    const float *e = &g.bl[static_cast<size_t>(r) * 4];
    GridTrack &row = g.rows.tracks[r];
    // Aligned items can need more room than the tallest of them. First-baseline items 40 high with
    // baseline 30 and 50 high with baseline 20 have a largest ascent of 30 and descent of 30, so
    // the row needs 60.
    float need = fmaxf(e[0] + e[2], e[1] + e[3]);
    row.min_contrib = fmaxf(row.min_contrib, need);
    row.max_contrib = fmaxf(row.max_contrib, need);
  }
}

// Step 7: rows sized against H, or again against min- or max-height.
void size_rows(Grid &g) {
  grid_size_tracks(g.rows.tracks, g.rows.len, g.H, g.row_gap, g.stretch_rows);
  g.height = g.H;
  if (g.H >= 0 || (g.min_h < 0 && g.max_h < 0)) return;
  float sum = track_sum(g.rows, g.row_gap);
  // The minimum is tested first. Rows of 80 under a min-height of 200 are sized again for 200,
  // which lets auto rows stretch and flexible rows fill it.
  float again = g.min_h >= 0 && sum < g.min_h ? g.min_h : g.max_h >= 0 && sum > g.max_h ? g.max_h : -1;
  if (again < 0) return;
  // Can run on the same tracks because base_sizes rebuilds the sizes from the contributions, which
  // sizing leaves as they are for live tracks.
  grid_size_tracks(g.rows.tracks, g.rows.len, again, g.row_gap, g.stretch_rows);
  g.height = again;
}

void content_distribution(Grid &g) {
  float cols = track_sum(g.cols, g.col_gap);
  if (cols < g.W)
    g.dx = distribute_space(align_code(text_of(g.box->style, PROP_JUSTIFY_CONTENT), AL_START), g.W - cols,
                            live_count(g.cols.tracks, 0, g.cols.len));
  float rows = track_sum(g.rows, g.row_gap);
  if (g.height >= 0 && rows < g.height)
    g.dy = distribute_space(align_code(text_of(g.box->style, PROP_ALIGN_CONTENT), AL_START), g.height - rows,
                            live_count(g.rows.tracks, 0, g.rows.len));
}

// Horizontal offset of an item in an area aw wide; may lay it out again.
float align_x(const Grid &g, Box *b, float aw) {
  int def = b->kind == BOX_REPLACED ? AL_START : AL_STRETCH;
  int a = align_code(own_word(b, PROP_JUSTIFY_SELF, g.box, PROP_JUSTIFY_ITEMS), def);
  float margins = b->margin[1] + b->margin[3];
  bool auto_w = b->kind != BOX_REPLACED && b->style && is_auto(b->style, PROP_WIDTH);
  if (a == AL_STRETCH) {
    float w = box_clamp_w(b, fmaxf(aw - margins - edges_h(b), 0), aw);
    if (auto_w && w != b->w) layout_item(b, 0, 0, w, -1);
    return 0;
  }
  if (auto_w) {
    float min, max;
    content_sizes(b, &min, &max);
    // Takes the maximum content width, limited to the area but not below the minimum: contents of
    // 40 to 300 get 200 when 200 is available, and 40 when 30 is.
    float w = fmaxf(min, fminf(max, aw - margins - edges_h(b)));
    if (w != b->w) layout_item(b, 0, 0, w, -1);
  }
  float rem = aw - b->w - edges_h(b) - margins;
  return a == AL_CENTER ? rem / 2 : a == AL_END ? rem : 0;
}

float align_y(const Grid &g, const GridItem &it, float ah) {
  Box *b = it.box;
  if (it.baseline_mode) {
    const float *e = &g.bl[static_cast<size_t>(it.row_start) * 4];
    // First baselines meet at the row's largest ascent, so with 30 the items with baselines 30 and
    // 20 shift by 0 and 10. Last baselines meet at e[1] above the area's bottom.
    return it.baseline_mode == 1 ? e[0] - it.baseline : ah - e[1] - it.baseline;
  }
  int def = b->kind == BOX_REPLACED ? AL_START : AL_STRETCH;
  int a = align_code(own_word(b, PROP_ALIGN_SELF, g.box, PROP_ALIGN_ITEMS), def);
  float margins = b->margin[0] + b->margin[2];
  if (a == AL_STRETCH) {
    if (b->kind != BOX_REPLACED && b->style && is_auto(b->style, PROP_HEIGHT) && !box_has_ratio(b))
      b->h = box_clamp_h(b, fmaxf(ah - margins - edges_v(b), 0), -1);
    return 0;
  }
  float rem = ah - b->h - edges_v(b) - margins;
  return a == AL_CENTER ? rem / 2 : a == AL_END ? rem : 0;
}

void place_items(Grid &g) {
  const Box *c = g.box;
  std::vector<float> xs = line_starts(g.cols, g.col_gap + g.dx.extra), ys = line_starts(g.rows, g.row_gap + g.dy.extra);
  for (int32_t i = 0; i < g.count; i++) {
    GridItem &it = g.items[i];
    Box *b = it.box;
    float ax = c->x + g.dx.offset + line_at(xs, it.col_start);
    float ay = c->y + g.dy.offset + line_at(ys, it.row_start);
    float aw = span_size(g.cols, it.col_start, it.col_end, g.col_gap);
    float ah = span_size(g.rows, it.row_start, it.row_end, g.row_gap);
    // align_x has to go first, since it may lay the item out again and so change the height that
    // align_y reads or replaces.
    float ox = align_x(g, b, aw), oy = align_y(g, it, ah);
    // b->x and b->y are the corner of the content box, so the target lies past margin, border and
    // padding, and the current corner is subtracted to get the move.
    translate(b, ax + ox + b->margin[3] + b->border[3] + b->padding[3] - b->x,
              ay + oy + b->margin[0] + b->border[0] + b->padding[0] - b->y);
    float rx, ry;
    rel_offset(b, &rx, &ry, g.W);
    if (rx != 0 || ry != 0) translate(b, rx, ry);
  }
}

uint8_t abs_code(const char *v) {
  // align_code would turn last baseline into start; here it aligns to the end.
  if (v && strstr(v, "last")) return 'e';
  int a = align_code(v, AL_START);
  return a == AL_CENTER ? 'c' : a == AL_END ? 'e' : 'f';
}

// Step 11: the grid areas of the out-of-flow children.
void place_abs(const Grid &g, float height) {
  const Box *c = g.box;
  float left = c->x - c->padding[3], right = c->x + g.W + c->padding[1];
  float top = c->y - c->padding[0], bottom = c->y + height + c->padding[2];
  float ox = c->x + g.dx.offset, oy = c->y + g.dy.offset;
  float cg = g.col_gap + g.dx.extra, rg = g.row_gap + g.dy.extra;
  if (g.abs_count == 0) return;
  LinePositions xs(g.cols, cg, ox), ys(g.rows, rg, oy);
  for (int32_t i = 0; i < g.abs_count; i++) {
    const GridAbsItem &a = g.abs[i];
    float x0 = xs.at(a.col_start, 0, left);
    float x1 = xs.at(a.col_end, 1, right);
    float y0 = ys.at(a.row_start, 0, top);
    float y1 = ys.at(a.row_end, 1, bottom);
    uint8_t ax = abs_code(own_word(a.box, PROP_JUSTIFY_SELF, c, PROP_JUSTIFY_ITEMS));
    uint8_t ay = abs_code(own_word(a.box, PROP_ALIGN_SELF, c, PROP_ALIGN_ITEMS));
    abs_rect(a.box, ax, ay, c->x, c->y, g.W, height);
    // Lines that end up in reverse order give an empty area, not a negative size.
    abs_area(a.box, x0, y0, fmaxf(x1 - x0, 0), fmaxf(y1 - y0, 0));
  }
}

void grid_free(Grid &g) {
  grid_tracks_free(&g.cols);
  grid_tracks_free(&g.rows);
  free(g.items);
  free(g.abs);
}

}  // namespace

// Items of one track come first, so that spanning items add only what those tracks still lack.
// Contributions are only raised, so the tracks have to start at zero, as make_track leaves them.
void grid_contribute(GridTrack *t, int32_t n, const GridItem *items, int32_t count, float s, float gap,
                     int axis) {
  for (int32_t i = 0; i < count; i++) {
    int32_t a, b;
    item_range(items[i], axis, &a, &b);
    if (b - a != 1 || a >= n) continue;
    float min, max;
    item_contrib(items[i], axis, &min, &max);
    t[a].min_contrib = fmaxf(t[a].min_contrib, min);
    t[a].max_contrib = fmaxf(t[a].max_contrib, max);
  }
  for (int32_t i = 0; i < count; i++) {
    int32_t a, b;
    item_range(items[i], axis, &a, &b);
    if (b - a < 2) continue;
    float min, max;
    item_contrib(items[i], axis, &min, &max);
    distribute(t, a, std::min(b, n), min, max, s, gap);
  }
}

// Base sizes, growth to the limits, flexible tracks and stretching follow in that order. Two auto
// tracks with contributions from 50 to 100 in 300 available start at 50, grow to 100, and share
// the remaining 100 to end at 150.
void grid_size_tracks(GridTrack *t, int32_t n, float a, float gap, int stretch_auto) {
  base_sizes(t, n, a);
  float gaps = gaps_of(t, 0, n, gap), sum = 0;
  for (int32_t i = 0; i < n; i++) sum += t[i].size;
  float f = a >= 0 ? a - (sum + gaps) : 0;
  if (a < 0) {
    for (int32_t i = 0; i < n; i++)
      if (t[i].max_type == GRID_AUTO || t[i].max_type == GRID_MAX_CONTENT)
        t[i].size = fmaxf(t[i].size, t[i].max_contrib);
    return;
  }
  f = grow_to_limits(t, n, a, f);
  bool flexible = false;
  for (int32_t i = 0; i < n; i++) flexible |= t[i].max_type == GRID_FLEX;
  // Flexible tracks take what is left, so auto tracks are not stretched beside them.
  if (flexible) {
    size_flexible(t, n, a, gaps);
    return;
  }
  if (f <= 0 || !stretch_auto) return;
  int32_t autos = 0;
  for (int32_t i = 0; i < n; i++) autos += t[i].max_type == GRID_AUTO && !t[i].collapsed;
  for (int32_t i = 0; i < n && autos; i++)
    if (t[i].max_type == GRID_AUTO && !t[i].collapsed) t[i].size += f / static_cast<float>(autos);
}

float grid_line_pos(const GridTracks *t, int32_t line, int is_end, float gap, float def, float origin) {
  return LinePositions(*t, gap, origin).at(line, is_end, def);
}

float layout_grid(Box *box, float height) {
  Grid g;
  g.box = box, g.W = box->w, g.H = height;
  const ComputedStyle *s = box->style;
  g.min_h = box_given_h(box, PROP_MIN_HEIGHT, height);
  g.max_h = box_given_h(box, PROP_MAX_HEIGHT, height);
  g.col_gap = gap_of(s, PROP_COLUMN_GAP, g.W);
  g.row_gap = gap_of(s, PROP_ROW_GAP, 0);
  g.stretch_rows = stretches(s, PROP_ALIGN_CONTENT);
  g.count = grid_place(box, &g.cols, &g.rows, &g.items, &g.abs, &g.abs_count, g.W, g.H, g.col_gap, g.row_gap);
  report_row_percentages(g);
  grid_contribute(g.cols.tracks, g.cols.len, g.items, g.count, g.W, g.col_gap, 0);
  grid_size_tracks(g.cols.tracks, g.cols.len, g.W, g.col_gap, stretches(s, PROP_JUSTIFY_CONTENT));
  lay_items(g);
  row_baselines(g);
  grid_contribute(g.rows.tracks, g.rows.len, g.items, g.count, g.H, g.row_gap, 1);
  size_rows(g);
  content_distribution(g);
  place_items(g);
  float h = g.height;
  // dy is zero here, as content_distribution skips an indefinite height, so this is the plain sum
  // of rows and gaps.
  if (h < 0) h = track_sum(g.rows, g.row_gap + g.dy.extra) + g.dy.offset;
  h = box_clamp_h(box, h, height);
  place_abs(g, h);
  grid_free(g);
  return h;
}

void grid_sizes(Box *box, float *min, float *max) {
  GridTracks cols = {}, rows = {};
  GridItem *items;
  float gap = gap_of(box->style, PROP_COLUMN_GAP, 0);
  // Both sizes are unknown (-1), so an auto repeat gives one repetition, and the null abs skips
  // collecting out-of-flow children.
  int32_t n = grid_place(box, &cols, &rows, &items, nullptr, nullptr, -1, -1, gap, 0);
  grid_contribute(cols.tracks, cols.len, items, n, -1, gap, 0);
  float fr = 0;
  for (int32_t i = 0; i < cols.len; i++) {
    const GridTrack &k = cols.tracks[i];
    // One fr must be large enough for the most demanding track: 1fr with 100 and 2fr with 120 ask
    // for 100 and 60, so fr is 100 and the tracks count 100 and 200.
    if (k.max_type == GRID_FLEX && k.max_value > 0) fr = fmaxf(fr, k.max_contrib / k.max_value);
  }
  *min = *max = cols.len > 1 ? static_cast<float>(cols.len - 1) * gap : 0;
  for (int32_t i = 0; i < cols.len; i++) {
    const GridTrack &k = cols.tracks[i];
    float lo = k.min_type != GRID_FIXED ? k.min_contrib : k.min_value;
    float hi = k.max_type == GRID_FIXED  ? k.max_value
               : k.max_type == GRID_FLEX ? k.max_value * fr
                                         : k.max_contrib;
    *min += lo;
    *max += fmaxf(lo, hi);
  }
  free(items);
  grid_tracks_free(&cols);
  grid_tracks_free(&rows);
}
