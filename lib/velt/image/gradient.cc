// CSS gradients: the function's prelude and stop list, colours in
// premultiplied sRGB, and rasterisation exactly or through a lookup table.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "css/css.h"
#include "css/props.h"
#include "css/values.h"
#include "image/image.h"
#include "paint/paint.h"
#include "style/style.h"

// Turns a parsed CSS gradient function into ordered, premultiplied stops and paints them over a
// tile. gradient_parse reads the prelude before the stops, because percentage positions resolve
// against the length the prelude sets, and fix_up then fills in missing positions. gradient_table
// may follow, building a lookup table for one target's opacity and byte order. gradient_tile steps
// a fixed-point index through that table where colours are flat and evaluates other pixels
// exactly; with no table, coordinates out of range or gradient_exact_only set, it leaves the whole
// tile to gradient_pixels.
int32_t gradient_exact_only;

namespace {

constexpr int32_t max_stops = 1024;
constexpr float pi = 3.14159265358979f;

// The prelude and stop-list reader of one gradient function.
struct Reader {
  CssCursor cur;
  Gradient *g;
  const ComputedStyle *style;
  const uint8_t *current;
  UnitContext units;
  bool webkit;
};

bool at_comma(CssCursor *cur) {
  // The end of the arguments also gives false, so loops that stop at a comma test cur_peek as
  // well.
  CssValue *v = cur_peek(cur);
  return v && v->type == CSS_COMMA;
}

// "in" and every identifier after it: interpolation is always premultiplied sRGB.
void skip_interpolation(CssCursor *cur) {
  cur_next(cur);
  while (CssValue *v = cur_peek(cur)) {
    if (v->type != CSS_IDENT) return;
    cur_next(cur);
  }
}

// An angle with a unit in degrees; zero_ok also takes a unitless 0.
bool angle_deg(const CssValue *v, bool zero_ok, float *out) {
  // The cursor is not moved here; callers step past the value once they accept it.
  if (zero_ok && v->type == CSS_NUMBER && v->num == 0) return *out = 0, true;
  if (v->type != CSS_DIMENSION || !v->text) return false;
  static const struct {
    const char *unit;
    double factor;
  } units[] = {{"deg", 1}, {"rad", 180 / 3.14159265358979323846}, {"turn", 360}, {"grad", 0.9}};
  for (const auto &u : units)
    if (ascii_ieq(v->text, u.unit)) return *out = static_cast<float>(v->num * u.factor), true;
  return false;
}

// A length or percentage of basis at the cursor, resolved for the element.
bool read_length(Reader &r, float basis, float *out) {
  Slen *len = parse_length(&r.cur, 0);
  if (!len) return false;
  // A result with a tree is evaluated against basis and then released here. Otherwise the parts
  // add up: 10px plus 50% of a basis of 200 is 110.
  ResolvedLen res;
  slen_resolve(len, &r.units, &res);
  slen_free(len);
  *out = res.tree ? calc_eval(res.tree, basis) : res.px + res.percent * basis / 100;
  if (res.tree) calc_release(res.tree);
  return true;
}

// Side bits of the linear prelude.
enum { SIDE_TOP = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 4, SIDE_RIGHT = 8 };

int side_bit(const CssValue *v) {
  static const char *const names[] = {"top", "bottom", "left", "right"};
  if (v->type != CSS_IDENT) return 0;
  // The order of names must match the side bits: "left" at index 2 gives 1 << 2, which is
  // SIDE_LEFT.
  for (int i = 0; i < 4; i++)
    if (ascii_ieq(v->text, names[i])) return 1 << i;
  return 0;
}

// The angle of the starting sides (bits) in a tile of tw x th.
float start_angle(int sides, float tw, float th) {
  int vertical = sides & (SIDE_TOP | SIDE_BOTTOM), horizontal = sides & (SIDE_LEFT | SIDE_RIGHT);
  if (vertical && horizontal && tw > 0 && th > 0) {
    // A corner start tilts the line so that the middle colour runs through the two other corners.
    // Starting at the bottom left of a 200 x 100 tile, atan(0.5) gives about 26.57 degrees, and
    // the 50% line joins top left and bottom right.
    float a = atanf(th / tw) * 180 / pi;
    if (vertical == SIDE_BOTTOM) return horizontal == SIDE_LEFT ? a : 360 - a;
    return horizontal == SIDE_LEFT ? 180 - a : 180 + a;
  }
  if (vertical) return vertical == SIDE_BOTTOM ? 0 : 180;
  return horizontal == SIDE_RIGHT ? 270 : 90;
}

int opposite_sides(int sides) {
  return (sides & SIDE_TOP ? SIDE_BOTTOM : 0) | (sides & SIDE_BOTTOM ? SIDE_TOP : 0) |
         (sides & SIDE_LEFT ? SIDE_RIGHT : 0) | (sides & SIDE_RIGHT ? SIDE_LEFT : 0);
}

// In double, so that right angles give exact lengths.
void set_angle(Gradient *g, float deg) {
  double rad = deg * 3.14159265358979323846 / 180, s = sin(rad), c = cos(rad);
  // y grows downwards, so 0 degrees points up and 90 points right. The length is the tile's extent
  // along that direction: in a 200 x 100 tile, 90 degrees gives 200 and 45 degrees about 212.1.
  g->dx = static_cast<float>(s);
  g->dy = static_cast<float>(-c);
  g->length = static_cast<float>(fabs(s * g->tile_w) + fabs(c * g->tile_h));
}

// One value of the linear prelude; false refuses the layer.
bool linear_token(Reader &r, float *angle, int *sides, bool *to) {
  CssValue *v = cur_peek(&r.cur);
  float deg;
  // Prefixed angles run counterclockwise from the right, so -webkit- 0deg becomes 90 and 90deg
  // becomes 0, pointing up.
  if (angle_deg(v, false, &deg)) {
    *angle = r.webkit ? 90 - deg : deg;
    cur_next(&r.cur);
    return true;
  }
  if (cv_ident(v, "in")) return skip_interpolation(&r.cur), true;
  if (!r.webkit && cv_ident(v, "to") && !*to) return *to = true, cur_next(&r.cur), true;
  int bit = side_bit(v);
  // The unprefixed form needs "to" before any side; the prefixed form takes bare sides.
  if (!bit || (!r.webkit && !*to)) return false;
  *sides |= bit;
  cur_next(&r.cur);
  return true;
}

bool linear_prelude(Reader &r) {
  float angle = 180;
  int sides = 0;
  bool to = false;
  while (cur_peek(&r.cur) && !at_comma(&r.cur))
    if (!linear_token(r, &angle, &sides, &to)) return false;
  if (to && !sides) return false;
  // Sides win over an angle given with them. Prefixed sides name the start and unprefixed ones the
  // end, so only the latter are flipped: "to right" becomes SIDE_LEFT, which start_angle turns
  // into 90 degrees.
  if (sides) angle = start_angle(r.webkit ? sides : opposite_sides(sides), r.g->tile_w, r.g->tile_h);
  set_angle(r.g, angle);
  return true;
}

// The radii of a radial gradient without lengths.
void radial_extent(Gradient *g, bool circle, const char *size) {
  // Without a size word both tests are false, which selects the farthest corner.
  bool closest = size && strncmp(size, "closest", 7) == 0;
  bool sides = size && strstr(size, "-side");
  float ax = fabsf(g->cx), bx = fabsf(g->tile_w - g->cx), ay = fabsf(g->cy), by = fabsf(g->tile_h - g->cy);
  float dx = closest ? std::min(ax, bx) : std::max(ax, bx);
  float dy = closest ? std::min(ay, by) : std::max(ay, by);
  // For a centred gradient in a 200 x 100 tile dx is 100 and dy is 50. The corner circle gets
  // radius 111.8, and the corner ellipse 141.4 by 70.7: scaling both by the root of 2 keeps the
  // side ratio and passes through the corner.
  if (circle) {
    float rad = !sides ? sqrtf(dx * dx + dy * dy) : closest ? std::min(dx, dy) : std::max(dx, dy);
    g->rx = g->ry = rad;
  } else if (sides) {
    g->rx = dx, g->ry = dy;
  } else {
    g->rx = dx * sqrtf(2), g->ry = dy * sqrtf(2);
  }
}

// "at" and its position; an invalid position gives 0, 0.
void read_at(Reader &r) {
  cur_next(&r.cur);
  if (!bg_position(&r.cur, r.style, r.g->tile_w, r.g->tile_h, &r.g->cx, &r.g->cy)) r.g->cx = r.g->cy = 0;
}

struct RadialWords {
  bool circle = false, ellipse = false;
  // Points into the token's own text, so it is usable only while the CSS value lives.
  const char *size = nullptr;
  float lengths[2];
  int count = 0;
};

bool radial_token(Reader &r, RadialWords &w) {
  CssValue *v = cur_peek(&r.cur);
  if (v->type == CSS_IDENT) {
    if (ascii_ieq(v->text, "in")) return skip_interpolation(&r.cur), true;
    if (ascii_ieq(v->text, "at")) return read_at(r), true;
    if (ascii_ieq(v->text, "circle")) {
      w.circle = true;
    } else if (ascii_ieq(v->text, "ellipse")) {
      w.ellipse = true;
    } else if (strstr(v->text, "-side") || strstr(v->text, "-corner")) {
      w.size = v->text;
    } else {
      return false;
    }
    cur_next(&r.cur);
    return true;
  }
  if (w.count == 2) return false;
  // The first length takes percentages of the tile's width, the second of its height; a third
  // refuses the layer.
  float basis = w.count == 0 ? r.g->tile_w : r.g->tile_h;
  return read_length(r, basis, &w.lengths[w.count++]);
}

bool radial_prelude(Reader &r) {
  RadialWords w;
  while (cur_peek(&r.cur) && !at_comma(&r.cur))
    if (!radial_token(r, w)) return false;
  // Extents wait until the whole prelude is read, because radial_extent measures from cx and cy,
  // which an "at" after the size words may still move. Explicit lengths win over size words.
  if (w.count == 1) {
    r.g->rx = r.g->ry = w.lengths[0];
  } else if (w.count == 2) {
    r.g->rx = w.lengths[0], r.g->ry = w.lengths[1];
  } else {
    radial_extent(r.g, w.circle && !w.ellipse, w.size);
  }
  // Stops are measured along the horizontal radius, the same scale in which pixel_t returns its
  // distance.
  r.g->length = r.g->rx;
  return true;
}

bool conic_prelude(Reader &r) {
  while (CssValue *v = cur_peek(&r.cur)) {
    if (v->type == CSS_COMMA) break;
    if (cv_ident(v, "in")) {
      skip_interpolation(&r.cur);
    } else if (cv_ident(v, "at")) {
      read_at(r);
    } else if (cv_ident(v, "from")) {
      cur_next(&r.cur);
      CssValue *a = cur_peek(&r.cur);
      float deg;
      if (!a || !angle_deg(a, true, &deg)) return false;
      // Conic angles are kept as turns: 90deg is stored as 0.25.
      r.g->from = deg / 360;
      cur_next(&r.cur);
    } else {
      return false;
    }
  }
  // With positions in turns the full length is 1, which is where fix_up puts a last stop without a
  // position.
  r.g->length = 1;
  return true;
}

// The geometry of a gradient without a prelude.
void default_prelude(Gradient *g) {
  if (g->kind == 'l') {
    set_angle(g, 180);
  } else if (g->kind == 'r') {
    radial_extent(g, false, nullptr);
    g->length = g->rx;
  } else {
    g->length = 1;
  }
}

// No prelude when the first argument is a colour; else it must end at a comma.
bool read_prelude(Reader &r) {
  // The test runs on a copy of the cursor, so a leading colour is still there for read_stops to
  // take as the first stop.
  CssCursor probe = r.cur;
  CssColor c;
  if (parse_color(&probe, &c)) return default_prelude(r.g), true;
  int32_t start = r.cur.pos;
  bool ok = r.g->kind == 'l' ? linear_prelude(r) : r.g->kind == 'r' ? radial_prelude(r) : conic_prelude(r);
  if (!ok || !at_comma(&r.cur)) return false;
  // A comma as the very first argument is an empty prelude and refuses the layer.
  if (r.cur.pos == start) return false;
  cur_next(&r.cur);
  return true;
}

// A stop position: a length or percentage of length, or for conic an angle
// or percentage of a turn. NaN-free out on success.
bool read_position(Reader &r, float *out) {
  CssValue *v = cur_peek(&r.cur);
  if (!v) return false;
  if (r.g->kind != 'c') return read_length(r, r.g->length, out);
  float deg;
  if (v->type == CSS_PERCENTAGE) {
    *out = static_cast<float>(v->num / 100);
  } else if (angle_deg(v, false, &deg)) {
    *out = deg / 360;
  } else {
    return false;
  }
  cur_next(&r.cur);
  return true;
}

GradientStop premultiplied(const uint8_t rgba[4]) {
  float a = rgba[3];
  // Colour channels are scaled by alpha while staying in 0 to 255: red 255 at alpha 128 is stored
  // as 128. NAN marks a position or hint that was not given.
  return GradientStop{rgba[0] * a / 255, rgba[1] * a / 255, rgba[2] * a / 255, a, NAN, NAN};
}

// The stop list; false refuses the layer.
bool read_stops(Reader &r, std::vector<GradientStop> &stops) {
  float hint = NAN;
  bool after_hint = false;
  // Once 1024 stops are held, the rest of the list is ignored and the layer is kept.
  while (cur_peek(&r.cur) && stops.size() < max_stops) {
    CssColor c;
    float pos;
    if (parse_color(&r.cur, &c)) {
      uint8_t rgba[4];
      if (c.currentcolor) {
        memcpy(rgba, r.current, 4);
      } else {
        color_to_rgba(&c, rgba);
      }
      GradientStop s = premultiplied(rgba);
      s.hint = hint;
      // A colour with two positions becomes two stops of that colour, as in "red 10% 30%". A hint
      // before it belongs to the first of them, since the segment between the two has a single
      // colour.
      if (read_position(r, &s.pos)) {
        stops.push_back(s);
        if (read_position(r, &pos) && stops.size() < max_stops)
          stops.push_back({s.r, s.g, s.b, s.a, pos, NAN});
      } else {
        stops.push_back(s);
      }
      hint = NAN, after_hint = false;
    } else if (!stops.empty() && !after_hint && read_position(r, &pos) && at_comma(&r.cur)) {
      // A lone position between two colours is held here until the next colour, whose stop carries
      // it. Two hints in a row, or one at either end of the list, refuse the layer.
      hint = pos, after_hint = true;
    } else {
      return false;
    }
    if (!cur_peek(&r.cur)) break;
    if (!at_comma(&r.cur)) return false;
    cur_next(&r.cur);
    // A comma with nothing after it refuses the layer.
    if (!cur_peek(&r.cur)) return false;
  }
  return !after_hint && !stops.empty();
}

// Positions for every stop, kept in order, and hints as fractions.
void fix_up(std::vector<GradientStop> &s, float length) {
  size_t n = s.size();
  // read_stops accepts only a list with at least one stop, so the first and last elements exist.
  // Giving both a position also ends the search for a positioned stop below.
  if (isnan(s[0].pos)) s[0].pos = 0;
  if (isnan(s[n - 1].pos)) s[n - 1].pos = length;
  // A stop placed before an earlier one is moved up to it: 0, 50, 30, 100 becomes 0, 50, 50, 100.
  // The binary search in stop_after relies on this order.
  float high = s[0].pos;
  for (GradientStop &stop : s)
    if (!isnan(stop.pos)) high = stop.pos = std::max(stop.pos, high);
  for (size_t i = 1; i < n; i++) {
    if (!isnan(s[i].pos)) continue;
    size_t j = i;
    while (isnan(s[j].pos)) j++;
    float a = s[i - 1].pos, b = std::max(s[j].pos, a);
    // A run without positions is spaced evenly between its neighbours: two such stops between 0
    // and 90 land on 30 and 60.
    for (size_t k = i; k < j; k++) s[k].pos = a + (b - a) * static_cast<float>(k - i + 1) / (j - i + 1);
    i = j;
  }
  for (size_t i = 1; i < n; i++) {
    float w = s[i].pos - s[i - 1].pos;
    // A hint at 25 in a segment from 0 to 100 becomes 0.25. A segment without width has no room
    // for a hint and would divide by zero, so its hint is dropped.
    if (!isnan(s[i].hint)) s[i].hint = w > 0 ? (s[i].hint - s[i - 1].pos) / w : NAN;
  }
  s[0].hint = NAN;
}

// The kind from the function name: "-webkit-" and "repeating-" exactly, the rest in any case.
bool name_kind(const char *name, Gradient *g, bool *webkit) {
  *webkit = strncmp(name, "-webkit-", 8) == 0;
  if (*webkit) name += 8;
  g->repeating = strncmp(name, "repeating-", 10) == 0;
  if (g->repeating) name += 10;
  static const struct {
    const char *name;
    uint8_t kind;
  } kinds[] = {{"linear-gradient", 'l'}, {"radial-gradient", 'r'}, {"conic-gradient", 'c'}};
  for (const auto &k : kinds)
    if (ascii_ieq(name, k.name)) return g->kind = k.kind, true;
  return false;
}

// Position of a pixel centre px, py relative to the tile.
inline float pixel_t(const Gradient *g, float px, float py) {
  if (g->kind == 'l') return g->length / 2 + (px - g->tile_w / 2) * g->dx + (py - g->tile_h / 2) * g->dy;
  if (g->kind == 'r') {
    // A gradient with no radius puts its pixels far past ordinary stops instead of dividing by
    // zero.
    if (!(g->rx > 0) || !(g->ry > 0)) return 1e30f;
    float ux = (px - g->cx) / g->rx, uy = (py - g->cy) / g->ry;
    return g->rx * sqrtf(ux * ux + uy * uy);
  }
  // Swapping the usual arguments of atan2f puts 0 at the top and runs clockwise: a point straight
  // to the right of the centre gives 0.25 before from is taken off.
  float t = atan2f(px - g->cx, g->cy - py) / (2 * pi) - g->from;
  t -= floorf(t);
  // A tiny negative t plus 1 can round to exactly 1 in float; it wraps to 0 so that the result
  // stays below a full turn.
  return t >= 1 ? 0 : t;
}

// f along a segment with the hint of its end stop.
float hinted(float f, float h) {
  if (isnan(h)) return f;
  if (h <= 0) return 1;
  if (h >= 1) return 0;
  // The exponent makes f equal to h come out as one half: for h = 0.25 it is 0.5, and 0.25 to that
  // power is 0.5. The tests above keep out 0 and 1, whose logarithms would break the division.
  return powf(f, logf(0.5f) / logf(h));
}

// The first stop at or after t (a binary search over sorted positions).
int32_t stop_after(const GradientStop *s, int32_t n, float t) {
  int32_t lo = 0, hi = n - 1;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (s[mid].pos >= t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

inline void straight(float r, float g, float b, float a, uint8_t out[4]) {
  // Without alpha there is no colour to recover, and the scale below would divide by zero.
  if (!(a > 0)) {
    memset(out, 0, 4);
    return;
  }
  float c[3] = {r, g, b}, scale = a == 255 ? 1 : 255 / a;
  for (int k = 0; k < 3; k++) {
    float v = c[k] * scale + 0.5f;
    out[k] = static_cast<uint8_t>(v >= 255 ? 255 : v <= 0 ? 0 : v);
  }
  float av = a + 0.5f;
  out[3] = static_cast<uint8_t>(av >= 255 ? 255 : av);
}

// Colour at a position (gradient_color), inlined into the painters' loops.
inline void color_at(int32_t repeating, const GradientStop *s, int32_t n, float t, uint8_t out[4]) {
  float first = s[0].pos, last = s[n - 1].pos;
  if (repeating) {
    float span = last - first;
    if (span > 0) {
      float d = t - first;
      // Folds t into the first period: with stops from 10 to 30, t = 55 gives d = 45, less two
      // spans of 20, so t = 15. The two tests after it catch float rounding at either end.
      t = first + (d - span * floorf(d / span));
      if (t < first) t += span;
      if (t >= last) t = first;
    } else {
      t = last;
    }
  }
  const GradientStop *c;
  // NaN is caught here and takes the first colour, so it never reaches the search.
  if (isnan(t) || t <= first) {
    c = &s[0];
  } else if (t >= last) {
    c = &s[n - 1];
  } else {
    // t lies strictly between the first and last positions here, so the index found is at least 1
    // and a stop precedes it. The search takes the lowest index that fits, so a.pos is below t and
    // the divisor is positive even where stops coincide.
    const GradientStop &b = s[stop_after(s, n, t)], &a = (&b)[-1];
    float f = hinted((t - a.pos) / (b.pos - a.pos), b.hint), e = 1 - f;
    straight(a.r * e + b.r * f, a.g * e + b.g * f, a.b * e + b.b * f, a.a * e + b.a * f, out);
    return;
  }
  straight(c->r, c->g, c->b, c->a, out);
}

uint8_t *pixel_at(const PaintTarget *t, int32_t x, int32_t y) {
  return t->pixels + static_cast<ptrdiff_t>(y) * t->stride + static_cast<ptrdiff_t>(x) * 4;
}

// A table colour (target order, opacity applied) over one pixel, as blend_rgba would.
inline void put_entry(PaintTarget *t, int32_t x, int32_t y, const uint8_t c[4]) {
  // Unlike blend_rgba this tests no clip, so callers must stay inside it; gradient_tile cuts its
  // box to the clip first.
  uint8_t *p = pixel_at(t, x, y);
  int32_t a = c[3];
  if (t->mask) a = div255(a * mask_byte(t, x, y));
  if (a <= 0) return;
  if (a > 254) {
    memcpy(p, c, 3);
    p[3] = 255;
    return;
  }
  int32_t g = 255 - a;
  for (int k = 0; k < 3; k++) p[k] = static_cast<uint8_t>(div255(a * c[k] + g * p[k]));
  p[3] = static_cast<uint8_t>(a + div255(g * p[3]));
}

void fill_entry(PaintTarget *t, int32_t row, int32_t x0, int32_t x1, const uint8_t c[4]) {
  // An opaque colour without a mask replaces the pixels, so the row is filled with one four-byte
  // word and no blending.
  if (c[3] == 255 && !t->mask) {
    uint32_t word;
    memcpy(&word, c, 4);
    uint8_t *p = pixel_at(t, x0, row);
    for (int32_t x = x0; x < x1; x++, p += 4) memcpy(p, &word, 4);
    return;
  }
  for (int32_t x = x0; x < x1; x++) put_entry(t, x, row, c);
}

// The entry's colour from straight RGBA.
inline void to_entry(const Gradient *g, const uint8_t rgba[4], uint8_t out[4]) {
  out[0] = g->bgra ? rgba[2] : rgba[0];
  out[1] = rgba[1];
  out[2] = g->bgra ? rgba[0] : rgba[2];
  out[3] = static_cast<uint8_t>(static_cast<int32_t>(rgba[3] * g->opacity + 0.5f));
}

// The gradient position at the middle of entry i.
float entry_t(const Gradient *g, int32_t i) {
  float p0 = g->stops[0].pos, p1 = g->stops[g->count - 1].pos;
  float mid = static_cast<float>(i) + 0.5f;
  // The radial table is indexed by squared radius, so the root turns an index back into a
  // position. This and the line below are the inverse of stop_index, taken half an entry in.
  if (g->kind == 'r') return p1 * sqrtf(mid / static_cast<float>(g->table_span));
  return p0 + (mid - g->table_offset) / g->table_scale;
}

const uint8_t *entry_color(Gradient *g, int32_t i) {
  GradientEntry &e = g->table[i];
  // Entries are filled on first use. The flag is needed because a transparent entry is all zeros
  // once computed, too.
  if (!e.computed) {
    uint8_t rgba[4];
    color_at(g->repeating, g->stops, g->count, entry_t(g, i), rgba);
    to_entry(g, rgba, e.rgba);
    e.computed = 1;
  }
  return e.rgba;
}

bool close_colors(const uint8_t a[4], const uint8_t b[4]) {
  // Alpha must be equal, while colour channels may differ by 1. Two fully transparent colours
  // match whatever their channels hold.
  if (a[3] != b[3]) return false;
  if (a[3] == 0) return true;
  for (int k = 0; k < 3; k++)
    if (abs(a[k] - b[k]) > 1) return false;
  return true;
}

int32_t neighbour(const Gradient *g, int32_t i) {
  // A repeating table's size is a power of two, so the mask wraps both ways: in a table of 8,
  // index -1 becomes 7 and 8 becomes 0.
  if (g->repeating) return i & (g->table_size - 1);
  return std::clamp(i, 0, g->table_size - 1);
}

uint8_t entry_class(Gradient *g, int32_t i) {
  GradientEntry &e = g->table[i];
  if (e.cls != GRADIENT_UNKNOWN) return e.cls;
  int32_t last = g->table_size - 1;
  const uint8_t *c = entry_color(g, i);  // a flat entry always has its colour
  // At the seam of a repeating gradient the last colour may jump to the first, so both end entries
  // are left to exact evaluation.
  if (g->repeating && (i == 0 || i == last)) return e.cls = GRADIENT_VARYING;
  if (!g->repeating && i == last) return e.cls = GRADIENT_FLAT;
  // Entry 0 of a linear table lies before the first stop and has its solid colour. In a radial
  // table it is the centre, where one entry spans many radii: with a span of 100 it reaches a
  // tenth of the last stop's radius.
  if (!g->repeating && i == 0) return e.cls = g->kind == 'l' ? GRADIENT_FLAT : GRADIENT_VARYING;
  e.cls = GRADIENT_FLAT;
  for (int32_t d : {-1, 1, 2})
    if (!close_colors(c, entry_color(g, neighbour(g, i + d)))) e.cls = GRADIENT_VARYING;
  return e.cls;
}

// The fractional table index of a stop position.
double stop_index(const Gradient *g, float pos) {
  if (g->kind == 'r') return static_cast<double>(pos) * pos * g->table_scale;
  return (static_cast<double>(pos) - g->stops[0].pos) * g->table_scale + g->table_offset;
}

void mark_stops(Gradient *g) {
  for (int32_t s = 0; s < g->count; s++) {
    // Squaring a negative position would give a positive index and mark entries that have no stop
    // near them.
    if (g->kind == 'r' && g->stops[s].pos < 0) continue;
    int32_t i = static_cast<int32_t>(floor(stop_index(g, g->stops[s].pos)));
    // Entries around a stop may straddle a change of colour or slope, so they are marked and their
    // pixels are evaluated exactly.
    for (int32_t k = i - 2; k <= i + 1; k++) {
      if (g->repeating) {
        g->table[k & (g->table_size - 1)].cls = GRADIENT_NEAR_STOP;
      } else if (k >= 0 && k < g->table_size) {
        g->table[k].cls = GRADIENT_NEAR_STOP;
      }
    }
  }
  if (g->repeating) return;
  // The end entries stand for the solid colour outside the stops, so entry_class must stay free to
  // call them flat.
  g->table[g->table_size - 1].cls = GRADIENT_UNKNOWN;
  if (g->kind == 'l') g->table[0].cls = GRADIENT_UNKNOWN;
}

// Size, offset and scale of the table; false when the gradient takes none.
bool table_shape(Gradient *g) {
  float p0 = g->stops[0].pos, p1 = g->stops[g->count - 1].pos, d = p1 - p0;
  // Written as negated comparisons so that NaN positions are refused as well.
  if (!(fabsf(p0) < 1e6f) || !(fabsf(p1) < 1e6f)) return false;
  if (g->kind == 'l' && !g->repeating) {
    // Eight entries per unit up to a length of 512, then 4096 across the whole length: 100 gives
    // 807 entries, 1024 gives 4103 at scale 4. The seven extra leave three before the first stop
    // and the rest for rounding and the colour after the last.
    g->table_scale = d <= 512 ? 8 : 4096 / d;
    g->table_size = static_cast<int32_t>(d * g->table_scale) + 7;
    g->table_offset = 3;
  } else if (g->kind == 'l') {
    int32_t size = 8;
    while (size < 4 * d && size < 4096) size *= 2;
    // Refuses periods shorter than 1, for which even the smallest table is finer than eight
    // entries per unit. A period of 100 gets 512 entries at scale 5.12.
    if (size > 8 * d) return false;
    g->table_size = size;
    g->table_scale = static_cast<float>(size) / d;
    g->table_offset = 0;
  } else if (g->kind == 'r' && !g->repeating && g->rx > 0 && g->ry > 0 && p1 >= 1) {
    // A last stop at 100 gives a span of 400 and a scale of 400 / 10000 = 0.04. Requiring p1 of at
    // least 1 keeps the span at 4 or more, so the divisions by it hold.
    g->table_span = static_cast<int32_t>(std::min(4 * p1, 4096.0f));
    g->table_size = g->table_span + 3;
    g->table_scale = static_cast<float>(g->table_span) / (p1 * p1);
    g->table_offset = 0;
  } else {
    return false;
  }
  // The width of one entry in position units; for a radial table, whose entries differ in width,
  // it is the average.
  g->table_step = g->kind == 'r' ? p1 / static_cast<float>(g->table_span) : 1 / g->table_scale;
  return true;
}

struct PixelBox {
  int32_t x0, y0, x1, y1;
};

// Tile-relative coordinates of target pixel centres.
inline float rel_x(const PaintTarget *t, int32_t x, float tx) {
  return static_cast<float>(x) + t->origin_x + 0.5f - tx;
}
inline float rel_y(const PaintTarget *t, int32_t y, float ty) {
  return static_cast<float>(y) + t->origin_y + 0.5f - ty;
}

// The fractional table index at a tile-relative point.
double index_at(const Gradient *g, double px, double py) {
  if (g->kind == 'r') {
    // Scaling y by rx / ry turns the ellipse into a circle, and leaving the distance squared lets
    // table_rows step the index with additions alone.
    double ex = px - g->cx, ey = (py - g->cy) * g->rx / g->ry;
    return (ex * ex + ey * ey) * g->table_scale;
  }
  double t = g->length / 2.0 + (px - g->tile_w / 2.0) * g->dx + (py - g->tile_h / 2.0) * g->dy;
  return (t - g->stops[0].pos) * g->table_scale + g->table_offset;
}

// The table is safe for the tile: its coordinates and indices stay in the fixed-point range.
bool table_fits(const PaintTarget *t, const Gradient *g, const PixelBox &b, float tx, float ty) {
  double ox = tx - t->origin_x, oy = ty - t->origin_y;
  double reach = std::max(fabs(ox) + g->tile_w, fabs(oy) + g->tile_h);
  if (g->kind == 'r')
    reach = std::max({reach, fabs(static_cast<double>(g->cx)), fabs(static_cast<double>(g->cy))});
  // A float has 24 significant bits, so coordinates below 2^18 entry widths are rounded by no more
  // than about 1/64 of an entry. At a step of 1/8 the limit is 32768.
  if (!(reach < static_cast<double>(g->table_step) * 262144)) return false;
  double xs[2] = {rel_x(t, b.x0, tx), rel_x(t, b.x1, tx)}, ys[2] = {rel_y(t, b.y0, ty), rel_y(t, b.y1, ty)};
  // The index is largest in magnitude at a corner of the box for both kinds, so four points are
  // enough. 1e8 shifted up by 32 bits still fits in 64.
  for (double x : xs)
    for (double y : ys)
      if (!(fabs(index_at(g, x, y)) < 1e8)) return false;
  return true;
}

constexpr double fixed_one = 4294967296.0;

inline int32_t table_entry(const Gradient *g, int64_t index) {
  // The upper 32 bits are the entry number, rounded down: 2.5 gives 2 and -0.5 gives -1, which
  // then wraps or clamps to 0.
  int64_t i = index >> 32;
  if (g->repeating) return static_cast<int32_t>(i & (g->table_size - 1));
  return static_cast<int32_t>(std::clamp<int64_t>(i, 0, g->table_size - 1));
}

// One pixel inside the clip evaluated exactly (py: its row's tile-relative
// centre), blended as blend_rgba would.
inline void exact_pixel(PaintTarget *t, const Gradient *g, int32_t x, int32_t row, float tx, float py) {
  uint8_t rgba[4], c[4];
  color_at(g->repeating, g->stops, g->count, pixel_t(g, rel_x(t, x, tx), py), rgba);
  to_entry(g, rgba, c);
  put_entry(t, x, row, c);
}

// A near-vertical linear row in one colour; false when the row needs pixels.
bool fill_row(PaintTarget *t, Gradient *g, int32_t row, const PixelBox &b, int64_t index, float tx,
              float ty) {
  int32_t i = table_entry(g, index);
  if (entry_class(g, i) == GRADIENT_FLAT) {
    fill_entry(t, row, b.x0, b.x1, entry_color(g, i));
    return true;
  }
  float pos = pixel_t(g, rel_x(t, b.x0, tx), rel_y(t, row, ty));
  uint8_t lo[4], hi[4], mid[4], c[4];
  // The row can still be one colour if positions half an entry to either side look alike. It then
  // takes the exact colour at its first pixel instead of the entry's, which may straddle a stop.
  gradient_color(g->repeating, g->stops, g->count, pos - g->table_step / 2, lo);
  gradient_color(g->repeating, g->stops, g->count, pos + g->table_step / 2, hi);
  if (!close_colors(lo, hi)) return false;
  gradient_color(g->repeating, g->stops, g->count, pos, mid);
  to_entry(g, mid, c);
  fill_entry(t, row, b.x0, b.x1, c);
  return true;
}

void table_rows(PaintTarget *t, Gradient *g, const PixelBox &b, float tx, float ty) {
  double fx = rel_x(t, b.x0, tx);
  for (int32_t row = b.y0; row < b.y1; row++) {
    double fy = rel_y(t, row, ty);
    double idx = index_at(g, fx, fy), inc, inc2 = 0;
    if (g->kind == 'r') {
      // The squared distance grows by 2 * ex + 1 per pixel, and that growth by 2: from ex = 3 the
      // squares go 9, 16, 25, in steps of 7 and 9.
      inc = (2 * (fx - g->cx) + 1) * g->table_scale;
      inc2 = 2.0 * g->table_scale;
    } else {
      inc = static_cast<double>(g->dx) * g->table_scale;
    }
    // Each row starts from a freshly computed index, so rounding in the increments cannot build up
    // from row to row.
    int64_t index = llround(idx * fixed_one);
    // The index drifts by less than 1/64 of an entry across the tile, so one colour may serve the
    // whole row.
    if (g->kind == 'l' && fabs(inc) * (g->tile_w + 2) < 1.0 / 64 && fill_row(t, g, row, b, index, tx, ty))
      continue;
    gradient_span(t, g, row, b.x0, b.x1, index, llround(inc * fixed_one), llround(inc2 * fixed_one), tx, ty,
                  g->tile_w, g->tile_h);
  }
}

}  // namespace

Gradient *gradient_parse(const CssValue *fn, float tw, float th, const ComputedStyle *style,
                         const uint8_t current[4]) {
  if (!fn || fn->type != CSS_FUNCTION || !fn->text) return nullptr;
  Gradient *g = static_cast<Gradient *>(xmalloc(sizeof(Gradient)));
  *g = Gradient{};
  // Size and centre come before the prelude is read, because corner angles, extents and
  // percentages use them; the centre stays unless "at" moves it.
  g->tile_w = tw, g->tile_h = th;
  g->cx = tw / 2, g->cy = th / 2;
  Reader r = {{fn->children.items, 0, fn->children.len}, g, style, current, {}, false};
  doc_units(style, &r.units);
  std::vector<GradientStop> stops;
  // The order matters: the kind picks the prelude, and the prelude sets the length that stop
  // percentages need. On success the caller owns the result and releases it with gradient_free.
  if (!name_kind(fn->text, g, &r.webkit) || !read_prelude(r) || !read_stops(r, stops)) {
    gradient_free(g);
    return nullptr;
  }
  fix_up(stops, g->length);
  g->count = static_cast<int32_t>(stops.size());
  g->stops = static_cast<GradientStop *>(xmalloc(sizeof(GradientStop) * stops.size()));
  memcpy(g->stops, stops.data(), sizeof(GradientStop) * stops.size());
  return g;
}

void gradient_free(Gradient *g) {
  if (!g) return;
  free(g->stops);
  free(g->table);
  free(g);
}

void gradient_color(int32_t repeating, const GradientStop *s, int32_t n, float t, uint8_t out[4]) {
  color_at(repeating, s, n, t, out);
}

void gradient_table(Gradient *g, const PaintTarget *t) {
  // Table colours have opacity applied and are in the target's byte order, so the table suits only
  // targets that share both.
  g->opacity = t->opacity;
  g->bgra = t->bgra;
  if (!table_shape(g)) return;
  g->table = static_cast<GradientEntry *>(xmalloc(sizeof(GradientEntry) * g->table_size));
  memset(g->table, 0, sizeof(GradientEntry) * g->table_size);
  mark_stops(g);
}

void gradient_pixels(PaintTarget *t, const Gradient *g, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     float tx, float ty, float tw, float th) {
  (void)tw, (void)th;
  uint8_t rgba[4] = {0, 0, 0, 0};
  for (int32_t y = y0; y < y1; y++) {
    float py = rel_y(t, y, ty), last = NAN;
    for (int32_t x = x0; x < x1; x++) {
      float pos = pixel_t(g, rel_x(t, x, tx), py);
      // A repeated position reuses the last colour, so a row of a vertical gradient is worked out
      // once. last starts as NAN, which equals nothing, so each row computes its first pixel.
      if (!(pos == last)) color_at(g->repeating, g->stops, g->count, pos, rgba);
      last = pos;
      blend_rgba(t, x, y, rgba);
    }
  }
}

void gradient_span(PaintTarget *t, Gradient *g, int32_t row, int32_t x0, int32_t x1, int64_t index,
                   int64_t inc, int64_t inc2, float tx, float ty, float tw, float th) {
  (void)tw, (void)th;
  float py = rel_y(t, row, ty);
  for (int32_t x = x0; x < x1; x++, index += inc, inc += inc2) {
    int32_t i = table_entry(g, index);
    const GradientEntry &e = g->table[i];
    // Marked and varying entries go to exact_pixel. A flat entry had its colour computed when it
    // was classed, so e.rgba can be read without calling entry_color.
    if (e.cls == GRADIENT_FLAT || (e.cls == GRADIENT_UNKNOWN && entry_class(g, i) == GRADIENT_FLAT)) {
      const uint8_t *c = e.rgba;
      if (c[3] == 255 && !t->mask) {
        memcpy(pixel_at(t, x, row), c, 4);
      } else {
        put_entry(t, x, row, c);
      }
    } else {
      exact_pixel(t, g, x, row, tx, py);
    }
  }
}

void gradient_tile(PaintTarget *t, Gradient *g, float tx, float ty, float tw, float th) {
  // Both edges go through px_start with the same half-pixel shift, so a tile that ends where the
  // next begins meets it at the same pixel, without gap or overlap.
  PixelBox b = {std::max(px_start(tx - t->origin_x + 0.5f), t->clip_x0),
                std::max(px_start(ty - t->origin_y + 0.5f), t->clip_y0),
                std::min(px_start(tx + tw - t->origin_x + 0.5f), t->clip_x1),
                std::min(px_start(ty + th - t->origin_y + 0.5f), t->clip_y1)};
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  if (!g->table || gradient_exact_only || !table_fits(t, g, b, tx, ty)) {
    gradient_pixels(t, g, b.x0, b.y0, b.x1, b.y1, tx, ty, tw, th);
    return;
  }
  table_rows(t, g, b, tx, ty);
}
