// Grid templates and item placement (CSS Grid Layout 1, sections 7 and 8):
// track lists with repeats and line names, areas, line resolution and
// auto-placement.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "css/values.h"
#include "layout/grid.h"
#include "style/style.h"

namespace {

// Turns the template, area and line properties of a grid container into track lists and a placed
// record per child. grid_place runs the steps in a fixed order: templates and areas give the
// explicit tracks, children with lines on both axes are marked in an Occupancy, the others search
// it for free cells, and implicit tracks are added until the items are covered. Line lookups go
// through Lines and resolve_value, which returns a 0-based line or -1 with a span. Resolved lines
// are capped at kLineLimit, so that a huge number in a style cannot ask for as many tracks.
const int32_t kLineLimit = 10000;

// px is the length added to a percentage, as in calc(50% + 10px); a fixed length sits in value.
struct Breadth {
  uint32_t type;
  float value, px;
};

// Track lists.

void tracks_room(GridTracks *t) {
  if (t->len < t->cap) return;
  int32_t cap = t->cap ? t->cap * 2 : 8;
  t->tracks = static_cast<GridTrack *>(xrealloc(t->tracks, sizeof(GridTrack) * static_cast<uint64_t>(cap)));
  t->names = static_cast<char **>(xrealloc(t->names, sizeof(char *) * static_cast<uint64_t>(cap + 1)));
  // names has one entry more than tracks, for the line after the last. Just the new ones are
  // cleared: growing from 8 to 16 keeps 0 to 8 and nulls 9 to 16.
  for (int32_t i = t->cap ? t->cap + 1 : 0; i <= cap; i++) t->names[i] = nullptr;
  t->cap = cap;
}

// track must not refer into t->tracks, because tracks_room may move that array before the copy is
// made.
void tracks_add(GridTracks *t, const GridTrack &track) {
  tracks_room(t);
  t->tracks[t->len++] = track;
}

// Adds " name " to the names of line i.
void line_name_add(GridTracks *t, int32_t line, const char *name) {
  tracks_room(t);
  char *&cur = t->names[line];
  // A new string starts with one space, so a becomes " a ", and adding b gives " a b ". The spaces
  // on both sides of a name let line_matches search for whole names.
  size_t old = cur ? strlen(cur) : 1, n = strlen(name);
  char *s = static_cast<char *>(xrealloc(cur, old + n + 2));
  if (!cur) s[0] = ' ';
  memcpy(s + old, name, n);
  s[old + n] = ' ';
  s[old + n + 1] = 0;
  cur = s;
}

void names_add(GridTracks *t, int32_t line, const char *names) {
  if (!names) return;
  std::string list(names);
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    if (end == std::string::npos) end = list.size();
    if (end > pos) line_name_add(t, line, list.substr(pos, end - pos).c_str());
    pos = end + 1;
  }
}

bool read_breadth(const CssValue *v, const UnitContext *units, Breadth *out) {
  if (v->type == 12 && v->text && ascii_ieq(v->text, "fr")) {
    *out = {GRID_FLEX, static_cast<float>(v->num), 0};
    return v->num >= 0;
  }
  if (v->type == 1) {
    // The order matches GRID_AUTO, GRID_MIN_CONTENT and GRID_MAX_CONTENT, as the index is added to
    // GRID_AUTO.
    static const char *const words[] = {"auto", "min-content", "max-content"};
    for (uint32_t i = 0; i < 3; i++)
      if (ascii_ieq(v->text, words[i])) {
        *out = {GRID_AUTO + i, 0, 0};
        return true;
      }
    return false;
  }
  CssCursor cur = {const_cast<CssValue *>(v), 0, 1};
  Slen *len = parse_length(&cur, 0);
  if (!len) return false;
  ResolvedLen r;
  slen_resolve(len, units, &r);
  slen_free(len);
  // A breadth holds just a percentage and a length, so an expression that still needs its tree is
  // rejected.
  bool plain = !r.tree;
  if (r.tree) calc_release(r.tree);
  if (!plain) return false;
  *out = r.percent != 0 ? Breadth{GRID_PERCENT, r.percent, r.px} : Breadth{GRID_FIXED, r.px, 0};
  return true;
}

GridTrack make_track(const Breadth &min, const Breadth &max) {
  GridTrack t = {};
  t.min_type = min.type, t.min_value = min.value, t.min_px = min.px;
  t.max_type = max.type, t.max_value = max.value, t.max_px = max.px;
  return t;
}

// The breadths of a function's arguments split at commas.
int32_t read_args(const CssValue *fn, const UnitContext *units, Breadth *out, int32_t max) {
  int32_t n = 0;
  // True while a value is expected, so a leading, doubled or trailing comma, two values without a
  // comma, and more than max values all give -1.
  bool need = true;
  for (int32_t i = 0; i < fn->children.len; i++) {
    const CssValue *v = &fn->children.items[i];
    if (v->type == 13) continue;
    if (v->type == 18) {
      if (need) return -1;
      need = true;
      continue;
    }
    if (!need || n == max || !read_breadth(v, units, &out[n])) return -1;
    n++;
    need = false;
  }
  return need ? -1 : n;
}

bool read_track(const CssValue *v, const UnitContext *units, GridTrack *out) {
  Breadth b[2];
  if (v->type == 2 && ascii_ieq(v->text, "minmax")) {
    if (read_args(v, units, b, 2) != 2) return false;
    *out = make_track(b[0], b[1]);
    return true;
  }
  if (v->type == 2 && ascii_ieq(v->text, "fit-content")) {
    if (read_args(v, units, b, 1) != 1) return false;
    *out = make_track(Breadth{GRID_AUTO, 0, 0}, b[0]);
    return true;
  }
  if (v->type == 2 && v->text && !ascii_ieq(v->text, "calc") && !ascii_ieq(v->text, "min") &&
      !ascii_ieq(v->text, "max") && !ascii_ieq(v->text, "clamp"))
    return false;
  // A single breadth is both minimum and maximum, but a flex factor cannot be a minimum, so 1fr is
  // stored like minmax(auto, 1fr).
  if (!read_breadth(v, units, &b[0])) return false;
  *out = make_track(b[0].type == GRID_FLEX ? Breadth{GRID_AUTO, 0, 0} : b[0], b[0]);
  return true;
}

bool is_block(const CssValue *v) {
  return v->type == 25 && v->ch == '[';
}

void block_names(GridTracks *t, const CssValue *v) {
  for (int32_t i = 0; i < v->children.len; i++)
    if (v->children.items[i].type == 1) line_name_add(t, t->len, v->children.items[i].text);
}

// The inner list of repeat(): names and tracks up to the first unreadable value.
void read_inner(const CssValue *fn, int32_t from, const UnitContext *units, GridTracks *inner) {
  for (int32_t i = from; i < fn->children.len; i++) {
    const CssValue *v = &fn->children.items[i];
    if (v->type == 13) continue;
    GridTrack track;
    if (is_block(v)) {
      block_names(inner, v);
    } else if (read_track(v, units, &track)) {
      tracks_add(inner, track);
    } else {
      break;
    }
  }
}

// Counts how many repetitions fit into s. One track of 100 with a gap of 20 in 500 gives
// floor((500 + 20) / 120) = 4; the gap is added to s because the last repetition needs none after
// it.
int32_t auto_count(const GridTracks *inner, float s, float gap) {
  float t = 0;
  for (int32_t i = 0; i < inner->len; i++) {
    const GridTrack &k = inner->tracks[i];
    float b = grid_breadth(k.max_type, k.max_value, k.max_px, s);
    // A maximum that is not definite falls back to the minimum, so minmax(100px, 1fr) counts as
    // 100.
    if (b <= 0) b = grid_breadth(k.min_type, k.min_value, k.min_px, s);
    t += b + gap;
  }
  // An unknown size or a list without a definite breadth gives one repetition.
  if (t <= 0 || s <= 0) return 1;
  double n = floor((s + gap) / t);
  return n < 1 ? 1 : n > 1000 ? 1000 : static_cast<int32_t>(n);
}

void read_repeat(const CssValue *fn, const UnitContext *units, GridTracks *out, float s, float gap) {
  int32_t i = 0, count = 0;
  bool fill = false, fit = false;
  while (i < fn->children.len && fn->children.items[i].type == 13) i++;
  if (i >= fn->children.len) return;
  const CssValue *first = &fn->children.items[i];
  if (first->type == 10) {
    double n = first->num;
    count = n < 1 ? 1 : n > 1000 ? 1000 : static_cast<int32_t>(n);
  } else if (first->type == 1 &&
             (ascii_ieq(first->text, "auto-fill") || ascii_ieq(first->text, "auto-fit"))) {
    fill = true;
    fit = ascii_ieq(first->text, "auto-fit");
  } else {
    return;
  }
  while (++i < fn->children.len && fn->children.items[i].type != 18) {
  }
  GridTracks inner = {};
  read_inner(fn, i + 1, units, &inner);
  if (fill) count = auto_count(&inner, s, gap);
  for (int32_t r = 0; r < count && inner.len > 0; r++) {
    for (int32_t k = 0; k < inner.len; k++) {
      // Names after the last track of one repetition and before the first of the next meet on the
      // same line: two repetitions of [a] 100px [b] name the lines a, then b and a, then b.
      names_add(out, out->len, inner.names[k]);
      GridTrack track = inner.tracks[k];
      track.auto_fit = fit;
      tracks_add(out, track);
    }
    names_add(out, out->len, inner.names[inner.len]);
  }
  grid_tracks_free(&inner);
}

// Placement.

const char *text_of(const ComputedStyle *s, int32_t prop) {
  return s ? s->slots[prop].value.text : nullptr;
}

bool ends_with(const std::string &s, const char *suffix, size_t *stem) {
  size_t n = strlen(suffix);
  if (s.size() <= n || s.compare(s.size() - n, n, suffix) != 0) return false;
  *stem = s.size() - n;
  return true;
}

struct Lines {
  const GridTracks *tracks;
  const GridArea *areas;
  int32_t area_count;
  int axis;
};

bool line_matches(const Lines &L, int32_t line, const std::string &name) {
  const char *names = L.tracks->names ? L.tracks->names[line] : nullptr;
  // The added spaces keep a short name from matching inside a longer one.
  if (names && strstr(names, (" " + name + " ").c_str())) return true;
  size_t stem;
  // The edges of a named area also answer to its name with -start or -end, so main-start matches
  // the line where area main begins.
  bool start = name.size() > 6 && ends_with(name, "-start", &stem);
  bool end = !start && name.size() > 4 && ends_with(name, "-end", &stem);
  if (!start && !end) return false;
  for (int32_t i = 0; i < L.area_count; i++) {
    const GridArea &a = L.areas[i];
    if (name.compare(0, stem, a.name) != 0 || strlen(a.name) != stem) continue;
    uint32_t at = start ? (L.axis ? a.row_start : a.col_start) : (L.axis ? a.row_end : a.col_end);
    if (at == static_cast<uint32_t>(line)) return true;
  }
  return false;
}

// The n-th matching line from `from` on in direction dir; *found says whether
// enough matched.
int32_t nth_line(const Lines &L, const std::string &name, int32_t n, int32_t from, int dir, bool *found) {
  int32_t last = L.tracks->len;
  for (int32_t i = from; i >= 0 && i <= last; i += dir)
    if (line_matches(L, i, name) && --n == 0) {
      if (found) *found = true;
      return i;
    }
  if (found) *found = false;
  if (dir < 0) return 0;
  // Lines past the last track all count as matches, so the search goes on with the n still
  // missing. With last 3, from 0, n 3 and one match found, the result is 3 + 2 = 5. If from lies
  // beyond last, counting starts at from.
  return std::min(std::max(last, from - 1) + n, kLineLimit);
}

struct Value {
  bool is_span = false;
  int32_t count = 0;
  std::string name;
  bool is_auto = true;
};

Value read_value(const char *text) {
  Value v;
  if (!text || strcmp(text, "auto") == 0) return v;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  for (int32_t i = 0; i < list.len; i++) {
    const CssValue *c = &list.items[i];
    if (c->type == 1 && ascii_ieq(c->text, "span")) {
      v.is_span = true;
    } else if (c->type == 10) {
      // Clamped while still a double, since converting a value outside the int32_t range is
      // undefined.
      double n = c->num < -kLineLimit ? -kLineLimit : c->num > kLineLimit ? kLineLimit : c->num;
      v.count = static_cast<int32_t>(n);
    } else if (c->type == 1 && !ascii_ieq(c->text, "auto")) {
      v.name = c->text;
    }
  }
  cvlist_free(&list);
  // A lone 0 names no line and counts as auto.
  v.is_auto = !v.is_span && v.count == 0 && v.name.empty();
  return v;
}

int32_t resolve_value(const Lines &L, const Value &v, int is_end, int32_t *span, char name[64]) {
  *span = 0;
  if (name) name[0] = 0;
  if (v.is_auto) return -1;
  if (v.is_span) {
    *span = v.count > 0 ? v.count : 1;
    if (name && !v.name.empty()) snprintf(name, 64, "%s", v.name.c_str());
    return -1;
  }
  int32_t line;
  if (!v.name.empty() && v.count != 0) {
    line = v.count > 0 ? nth_line(L, v.name, v.count, 0, 1, nullptr)
                       : nth_line(L, v.name, -v.count, L.tracks->len, -1, nullptr);
  } else if (!v.name.empty()) {
    bool found;
    // A bare name prefers the matching edge of a named area and falls back to the first line of
    // that name.
    line = nth_line(L, v.name + (is_end ? "-end" : "-start"), 1, 0, 1, &found);
    if (!found) line = nth_line(L, v.name, 1, 0, 1, nullptr);
  } else if (v.count > 0) {
    line = v.count - 1;
  } else if (v.count < 0) {
    line = std::max(v.count + L.tracks->len + 1, 0);
  } else {
    return -1;
  }
  return std::min(line, kLineLimit);
}

// Without a definite position, start is 0 and end is the number of tracks to span.
struct Span {
  int32_t start, end;
  bool definite;
};

// One axis of an item's placement.
Span place_axis(const Lines &L, const char *start_text, const char *end_text) {
  int32_t sspan, espan;
  char sname[64], ename[64];
  int32_t s = resolve_value(L, read_value(start_text), 0, &sspan, sname);
  int32_t e = resolve_value(L, read_value(end_text), 1, &espan, ename);
  // A span to a named line searches from the line after the known one, so it covers at least one
  // track. espan is cleared because it counted names, not tracks.
  if (s >= 0 && e < 0 && espan > 0 && ename[0]) e = nth_line(L, ename, espan, s + 1, 1, nullptr), espan = 0;
  if (e >= 0 && s < 0 && sspan > 0 && sname[0]) s = nth_line(L, sname, sspan, e - 1, -1, nullptr), sspan = 0;
  if (s < 0 && e < 0) {
    int32_t span = sspan > 0 && !sname[0] ? sspan : espan > 0 && !ename[0] ? espan : 1;
    return {0, span, false};
  }
  if (s < 0) return {std::max(e - (sspan > 0 ? sspan : 1), 0), e, true};
  if (e < 0) return {s, s + (espan > 0 ? espan : 1), true};
  // Reversed lines are swapped, so 3 / 2 covers the same as 2 / 3, and equal lines leave an item
  // of one track.
  if (e < s) std::swap(s, e);
  if (e == s) e = s + (espan > 0 ? espan : 1);
  return {s, e, true};
}

// Occupied cells as per-row sets of disjoint column ranges (start to end):
// memory follows what is marked, not the area it covers.
struct Occupancy {
  std::map<int32_t, std::map<int32_t, int32_t>> rows;
  int32_t row_count = 0, col_count = 0;  // the extent a dense map would have
  // Earliest free line found for an item locked to one axis, by its lines
  // and span: cells are only ever added, so the next answer is not earlier.
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> row_locked, col_locked;

  // -1 when the cells are free; otherwise the end of a range that overlaps
  // them in one of the rows.
  int32_t blocked_until(int32_t r0, int32_t r1, int32_t c0, int32_t c1) const {
    for (auto it = rows.lower_bound(r0); it != rows.end() && it->first < r1; ++it) {
      // Ranges are disjoint and sorted, so the last one starting before c1 also ends last and is
      // the one to test. With 0-3 and 5-7 marked, columns 2 to 4 hit 0-3 and the answer is 3.
      auto at = it->second.lower_bound(c1);
      if (at == it->second.begin()) continue;
      --at;
      if (at->second > c0) return at->second;
    }
    return -1;
  }
  bool free_at(int32_t r0, int32_t r1, int32_t c0, int32_t c1) const {
    return blocked_until(r0, r1, c0, c1) < 0;
  }
  void mark(int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    for (int32_t r = r0; r < r1; r++) {
      std::map<int32_t, int32_t> &set = rows[r];
      int32_t a = c0, b = c1;
      auto it = set.upper_bound(a);
      // Ranges that overlap or touch the new one are merged into it, which keeps the set disjoint.
      // Marking 2-4 between 0-2 and 4-6 leaves the single range 0-6.
      if (it != set.begin() && std::prev(it)->second >= a) --it;
      while (it != set.end() && it->first <= b) {
        a = std::min(a, it->first), b = std::max(b, it->second);
        it = set.erase(it);
      }
      set.emplace(a, b);
    }
    row_count = std::max(row_count, r1);
    col_count = std::max(col_count, c1);
  }
};

void mark_item(Occupancy &map, const GridItem &it) {
  map.mark(it.row_start, it.row_end, it.col_start, it.col_end);
}

void auto_place(GridItem &it, Occupancy &map, bool column_flow, int32_t cursor[2]) {
  int32_t rs = it.row_end - it.row_start, cs = it.col_end - it.col_start;
  if (it.rows_definite) {
    // The stored column is a reference: it starts at 0, advances past the ranges in the way, and
    // stays as the starting point for the next item with the same lines and span.
    int32_t &c = map.row_locked[{it.row_start, it.row_end, cs}];
    for (int32_t e; (e = map.blocked_until(it.row_start, it.row_end, c, c + cs)) >= 0;) c = e;
    it.col_start = c, it.col_end = c + cs;
  } else if (it.cols_definite) {
    int32_t &r = map.col_locked[{it.col_start, it.col_end, rs}];
    while (!map.free_at(r, r + rs, it.col_start, it.col_end)) r++;
    it.row_start = r, it.row_end = r + rs;
  } else {
    // The cursor (row, column) walks along the flow and wraps to the next
    // line; along a row it skips a whole occupied range at once.
    int32_t &minor = cursor[column_flow ? 0 : 1], &major = cursor[column_flow ? 1 : 0];
    int32_t span = column_flow ? rs : cs, count = column_flow ? map.row_count : map.col_count;
    for (;;) {
      // Wraps when the item would pass the extent. Taking the larger of span and count lets an
      // item wider than the grid sit at position 0, where it would otherwise wrap forever.
      if (minor + span > std::max(span, count)) minor = 0, major++;
      int32_t e = map.blocked_until(cursor[0], cursor[0] + rs, cursor[1], cursor[1] + cs);
      if (e < 0) break;
      // e is a column, so it can move the cursor along a row; down a column the search goes one
      // row at a time.
      minor = column_flow ? minor + 1 : e;
    }
    it.row_start = cursor[0], it.row_end = cursor[0] + rs, it.col_start = cursor[1],
    it.col_end = cursor[1] + cs;
    // The cursor is shared by the items that have no position, so the next one starts its search
    // after this one.
    minor += span;
  }
  mark_item(map, it);
}

// Implicit tracks up to n, from the auto list's first track size.
void extend(GridTracks *t, int32_t n, const char *auto_text, const ComputedStyle *style) {
  if (t->len >= n) return;
  GridTracks autos = {};
  grid_tracks_parse(auto_text, style, &autos, -1, 0);
  GridTrack track =
      autos.len ? autos.tracks[0] : make_track(Breadth{GRID_AUTO, 0, 0}, Breadth{GRID_AUTO, 0, 0});
  // Cleared so that collapse leaves these tracks alone, even if the list used an auto-fit repeat.
  track.auto_fit = 0;
  grid_tracks_free(&autos);
  while (t->len < n) tracks_add(t, track);
}

struct Placer {
  Box *box;
  GridTracks *cols, *rows;
  GridArea areas[GRID_MAX_AREAS];
  int32_t area_count;
  std::vector<GridItem> items;
  std::vector<GridAbsItem> abs;
};

void collect_abs(Placer &p, Box *c) {
  Lines cl = {p.cols, p.areas, p.area_count, 0}, rl = {p.rows, p.areas, p.area_count, 1};
  const ComputedStyle *s = c->style;
  GridAbsItem a = {c, -1, -1, -1, -1};
  // Index 0 is the row axis here and in props and out, the reverse of Lines::axis, where 0 means
  // columns.
  const Lines *ls[2] = {&rl, &cl};
  const int32_t props[2][2] = {{PROP_GRID_ROW_START, PROP_GRID_ROW_END},
                               {PROP_GRID_COLUMN_START, PROP_GRID_COLUMN_END}};
  int32_t *out[2][2] = {{&a.row_start, &a.row_end}, {&a.col_start, &a.col_end}};
  for (int axis = 0; axis < 2; axis++) {
    int32_t len = ls[axis]->tracks->len, sspan, espan;
    int32_t st = resolve_value(*ls[axis], read_value(text_of(s, props[axis][0])), 0, &sspan, nullptr);
    int32_t en = resolve_value(*ls[axis], read_value(text_of(s, props[axis][1])), 1, &espan, nullptr);
    // At this point the lists hold just the tracks of the templates and areas, so a line in the
    // implicit grid becomes -1, the padding edge.
    if (st > len) st = -1;
    // An unusable end is derived from a span: start 1 with span 2 gives 3. Without a span or a
    // start it is -1.
    if (en < 0 || en > len) en = espan > 0 && st >= 0 ? st + espan : -1;
    *out[axis][0] = st, *out[axis][1] = en;
  }
  p.abs.push_back(a);
}

GridItem collect_item(const Placer &p, Box *c) {
  Lines cl = {p.cols, p.areas, p.area_count, 0}, rl = {p.rows, p.areas, p.area_count, 1};
  const ComputedStyle *s = c->style;
  Span r = place_axis(rl, text_of(s, PROP_GRID_ROW_START), text_of(s, PROP_GRID_ROW_END));
  Span k = place_axis(cl, text_of(s, PROP_GRID_COLUMN_START), text_of(s, PROP_GRID_COLUMN_END));
  GridItem it = {};
  it.box = c;
  it.row_start = r.start, it.row_end = r.end, it.rows_definite = r.definite;
  it.col_start = k.start, it.col_end = k.end, it.cols_definite = k.definite;
  return it;
}

void collapse(GridTracks *t, const std::vector<GridItem> &items, bool rows) {
  bool any = false;
  // Starts with the auto-fit tracks collapsed; the loop below opens those that an item covers. It
  // needs final placements, so it runs after auto_place.
  for (int32_t i = 0; i < t->len; i++) any |= (t->tracks[i].collapsed = t->tracks[i].auto_fit) != 0;
  if (!any) return;
  for (const GridItem &it : items) {
    int32_t a = rows ? it.row_start : it.col_start, b = rows ? it.row_end : it.col_end;
    for (int32_t i = a; i < b && i < t->len; i++) t->tracks[i].collapsed = 0;
  }
}

// A new array with the vector's records (at least one byte); their count.
template <typename T>
int32_t copy_out(const std::vector<T> &v, T **out) {
  *out = static_cast<T *>(xmalloc(sizeof(T) * (v.empty() ? 1 : v.size())));
  if (!v.empty()) memcpy(*out, v.data(), sizeof(T) * v.size());
  return static_cast<int32_t>(v.size());
}

}  // namespace

float grid_breadth(uint32_t type, float value, float px, float s) {
  if (type == GRID_FIXED) return value;
  // With s 400, 25% plus 10px is 110. An unknown size gives 0, and a negative sum is raised to 0.
  if (type == GRID_PERCENT) return s > 0 ? fmaxf(s * value / 100 + px, 0) : 0;
  return 0;
}

void grid_tracks_free(GridTracks *t) {
  // names has cap + 1 entries, hence the <=; a zeroed list has none.
  for (int32_t i = 0; t->names && i <= t->cap; i++) free(t->names[i]);
  free(t->names);
  free(t->tracks);
  *t = GridTracks{};
}

void grid_tracks_parse(const char *text, const ComputedStyle *style, GridTracks *out, float s, float gap) {
  if (!text || strcmp(text, "none") == 0 || strncmp(text, "subgrid", 7) == 0) return;
  UnitContext units;
  doc_units(style, &units);
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  for (int32_t i = 0; i < list.len; i++) {
    const CssValue *v = &list.items[i];
    GridTrack track;
    if (v->type == 13) continue;
    if (is_block(v))
      block_names(out, v);
    else if (v->type == 2 && ascii_ieq(v->text, "repeat"))
      read_repeat(v, &units, out, s, gap);
    else if (read_track(v, &units, &track))
      tracks_add(out, track);
  }
  cvlist_free(&list);
}

int32_t grid_areas_parse(const char *text, GridArea *areas, int32_t *rows, int32_t *cols) {
  *rows = *cols = 0;
  if (!text || strcmp(text, "none") == 0) return 0;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  int32_t count = 0;
  for (int32_t i = 0; i < list.len; i++) {
    const CssValue *v = &list.items[i];
    if (v->type != 5 || !v->text) continue;
    int32_t row = (*rows)++, col = 0;
    for (const char *p = v->text; *p;) {
      if (*p == ' ' || *p == '\t' || *p == '\n') {
        p++;
        continue;
      }
      size_t n = strcspn(p, " \t\n");
      char cell[64];
      snprintf(cell, sizeof cell, "%.*s", static_cast<int>(n < 63 ? n : 63), p);
      p += n;
      int32_t c = col++;
      if (cell[0] == '.') continue;
      int32_t k = 0;
      while (k < count && strcmp(areas[k].name, cell) != 0) k++;
      if (k == count) {
        if (count == GRID_MAX_AREAS) continue;
        GridArea &a = areas[count++];
        memcpy(a.name, cell, sizeof cell);
        a.row_start = static_cast<uint32_t>(row), a.col_start = static_cast<uint32_t>(c);
      }
      // The first cell fixes the start and the latest one the end, so a 2 by 2 block from row 0,
      // column 0 ends at 2 and 2.
      areas[k].row_end = static_cast<uint32_t>(row + 1), areas[k].col_end = static_cast<uint32_t>(c + 1);
    }
    *cols = std::max(*cols, col);
  }
  cvlist_free(&list);
  return count;
}

int32_t grid_line(const char *text, const GridTracks *tracks, const GridArea *areas, int32_t area_count,
                  int is_end, int axis, int32_t *span, char name[64]) {
  Lines L = {tracks, areas, area_count, axis};
  return resolve_value(L, read_value(text), is_end, span, name);
}

int32_t grid_place(Box *box, GridTracks *cols, GridTracks *rows, GridItem **items, GridAbsItem **abs,
                   int32_t *abs_count, float avail_w, float avail_h, float col_gap, float row_gap) {
  const ComputedStyle *s = box->style;
  Placer p;
  p.box = box, p.cols = cols, p.rows = rows;
  grid_tracks_parse(text_of(s, PROP_GRID_TEMPLATE_COLUMNS), s, cols, avail_w, col_gap);
  grid_tracks_parse(text_of(s, PROP_GRID_TEMPLATE_ROWS), s, rows, avail_h, row_gap);
  int32_t area_rows, area_cols;
  p.area_count = grid_areas_parse(text_of(s, PROP_GRID_TEMPLATE_AREAS), p.areas, &area_rows, &area_cols);
  // Areas may cover more rows or columns than the templates define, and their lines must exist
  // before the children's lines are resolved.
  extend(cols, area_cols, text_of(s, PROP_GRID_AUTO_COLUMNS), s);
  extend(rows, area_rows, text_of(s, PROP_GRID_AUTO_ROWS), s);
  Occupancy map;
  // Auto-placement wraps at this extent, so it starts out as the explicit grid.
  map.row_count = rows->len, map.col_count = cols->len;
  for (Box *c = box->first; c; c = c->next) {
    if (c->flags & BOX_OUT_OF_FLOW) {
      box_edges(c, avail_w);
      abs_static(c, box->x, box->y);
      if (abs) collect_abs(p, c);
      continue;
    }
    p.items.push_back(collect_item(p, c));
    // Marked before any automatic placement, so that items without lines flow around those with
    // fixed ones, even later siblings.
    if (p.items.back().rows_definite && p.items.back().cols_definite) mark_item(map, p.items.back());
  }
  const char *flow = text_of(s, PROP_GRID_AUTO_FLOW);
  bool column_flow = flow && strstr(flow, "column");
  int32_t cursor[2] = {0, 0};
  for (GridItem &it : p.items)
    if (!(it.rows_definite && it.cols_definite)) auto_place(it, map, column_flow, cursor);
  int32_t max_row = 0, max_col = 0;
  for (const GridItem &it : p.items)
    max_row = std::max(max_row, it.row_end), max_col = std::max(max_col, it.col_end);
  // From here on the items' lines lie within the track lists, which row_baselines relies on when
  // it indexes the rows by row_start.
  extend(cols, max_col, text_of(s, PROP_GRID_AUTO_COLUMNS), s);
  extend(rows, max_row, text_of(s, PROP_GRID_AUTO_ROWS), s);
  collapse(cols, p.items, false);
  collapse(rows, p.items, true);
  if (abs) *abs_count = copy_out(p.abs, abs);
  return copy_out(p.items, items);
}
