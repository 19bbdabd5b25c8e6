// Background layers of boxes, of the canvas and of masks: images and
// gradients sized, positioned and tiled by the layer lists.
#include <math.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "css/css.h"
#include "css/props.h"
#include "css/values.h"
#include "image/image.h"
#include "paint/paint.h"
#include "style/style.h"

namespace {

constexpr double max_tiles = 100000;

// One comma-separated list of a property's computed text.
struct LayerList {
  Cvlist values = {};
  std::vector<std::pair<int32_t, int32_t>> items;  // [start, end) of each item
  LayerList() = default;
  LayerList(const LayerList &) = delete;
  LayerList &operator=(const LayerList &) = delete;
  ~LayerList() { cvlist_free(&values); }

  void split(const char *text) {
    if (!text) return;
    css_component_values(text, strlen(text), &values);
    int32_t start = 0;
    for (int32_t i = 0; i <= values.len; i++) {
      if (i < values.len && values.items[i].type != CSS_COMMA) continue;
      items.push_back({start, i});
      start = i + 1;
    }
  }
  // Item n, the list repeating from its start; an empty window when there is none.
  CssCursor item(size_t n) {
    if (items.empty()) return CssCursor{values.items, 0, 0};
    auto [start, end] = items[n % items.size()];
    return CssCursor{values.items, start, end};
  }
};

const char *slot_text(const ComputedStyle *style, int32_t prop) {
  return style->slots[prop].value.text;
}

enum { MODE_NONE, MODE_REPEAT, MODE_SPACE, MODE_ROUND };

struct Rect {
  float x, y, w, h;
};

// One layer being laid out.
struct Layer {
  ImageEntry *image = nullptr;
  const CssValue *gradient = nullptr;
  Rect area = {}, paint = {};
  float tw = 0, th = 0;
  bool height_given = false;
  int mode_x = MODE_REPEAT, mode_y = MODE_REPEAT;
};

// The document being painted.
Node *layer_document(const Box *box) {
  if (paint_doc) return paint_doc;
  return box->node ? box->node->document : nullptr;
}

// The url a layer's first component names, or null.
const char *layer_url(const CssValue *v) {
  if (v->type == CSS_URL) return v->text;
  if (!cv_func(v, "url")) return nullptr;
  CssCursor args = {v->children.items, 0, v->children.len};
  const CssValue *a = cur_peek(&args);
  return a && a->type == CSS_STRING ? a->text : nullptr;
}

bool name_has_gradient(const char *name) {
  for (const char *p = name; *p; p++)
    if (strncasecmp(p, "gradient", 8) == 0) return true;
  return false;
}

// The image or gradient of the layer; false skips it.
bool layer_source(CssCursor item, const Box *box, Layer *l) {
  const CssValue *v = cur_peek(&item);
  if (!v) return false;
  if (v->type == CSS_FUNCTION && v->text && name_has_gradient(v->text)) {
    l->gradient = v;
    return true;
  }
  const char *url = layer_url(v);
  Node *doc = layer_document(box);
  if (!url || !doc) return false;
  l->image = image_get(doc, url);
  return l->image && l->image->width > 0 && l->image->height > 0;
}

// The reference rectangle inset by the box named by a background-origin or -clip item.
Rect inset_by(const Box *box, CssCursor item, const char *fallback, const Rect &ref) {
  const CssValue *v = cur_peek(&item);
  const char *word = v && v->type == CSS_IDENT ? v->text : item.end > item.pos ? "" : fallback;
  bool padding = ascii_ieq(word, "padding-box"), content = ascii_ieq(word, "content-box");
  if (!padding && !content) return ref;
  float e[4];
  for (int i = 0; i < 4; i++) e[i] = box->border[i] + (content ? box->padding[i] : 0);
  return Rect{ref.x + e[3], ref.y + e[0], std::max(ref.w - e[1] - e[3], 0.0f),
              std::max(ref.h - e[0] - e[2], 0.0f)};
}

// A length or percentage of basis; false for auto or anything else.
bool size_value(CssCursor *cur, const ComputedStyle *style, float basis, float *out) {
  CssValue *v = cur_peek(cur);
  if (!v) return false;
  if (cv_ident(v, "auto")) return cur_next(cur), false;
  Slen *len = parse_length(cur, 0);
  if (!len) return cur_next(cur), false;
  UnitContext units;
  doc_units(style, &units);
  ResolvedLen r;
  slen_resolve(len, &units, &r);
  slen_free(len);
  *out = r.tree ? calc_eval(r.tree, basis) : r.px + r.percent * basis / 100;
  if (r.tree) calc_release(r.tree);
  return *out >= 0;
}

void tile_size(Layer *l, CssCursor item, const ComputedStyle *style) {
  float zoom = doc_zoom();
  float nw = l->image ? static_cast<float>(l->image->width) * zoom : l->area.w;
  float nh = l->image ? static_cast<float>(l->image->height) * zoom : l->area.h;
  CssValue *v = cur_peek(&item);
  if (v && (cv_ident(v, "cover") || cv_ident(v, "contain"))) {
    float fx = l->area.w / nw, fy = l->area.h / nh;
    float f = cv_ident(v, "cover") ? std::max(fx, fy) : std::min(fx, fy);
    l->tw = l->image ? nw * f : l->area.w;
    l->th = l->image ? nh * f : l->area.h;
    return;
  }
  float w = 0, h = 0;
  bool has_w = v && size_value(&item, style, l->area.w, &w);
  bool two = cur_peek(&item) != nullptr;
  bool has_h = two && size_value(&item, style, l->area.h, &h);
  l->height_given = two;
  bool ratio = l->image && nh > 0 && nw > 0;
  if (has_w && has_h) {
    l->tw = w, l->th = h;
  } else if (has_w) {
    l->tw = w, l->th = ratio ? w * nh / nw : l->area.h;
  } else if (has_h) {
    l->th = h, l->tw = ratio ? h * nw / nh : l->area.w;
  } else {
    l->tw = nw, l->th = nh;
  }
}

// x and y modes of one repeat keyword.
bool repeat_word(const CssValue *v, int *x, int *y) {
  static const struct {
    const char *name;
    int x, y;
  } words[] = {{"repeat", MODE_REPEAT, MODE_REPEAT}, {"no-repeat", MODE_NONE, MODE_NONE},
               {"repeat-x", MODE_REPEAT, MODE_NONE}, {"repeat-y", MODE_NONE, MODE_REPEAT},
               {"space", MODE_SPACE, MODE_SPACE},    {"round", MODE_ROUND, MODE_ROUND}};
  for (const auto &w : words)
    if (v && cv_ident(v, w.name)) return *x = w.x, *y = w.y, true;
  return false;
}

void repeat_modes(Layer *l, CssCursor item) {
  int x, y;
  if (!repeat_word(cur_next(&item), &x, &y)) return;
  l->mode_x = x, l->mode_y = y;
  if (repeat_word(cur_next(&item), &x, &y)) l->mode_y = y;
}

// Round: whole tiles across the area, the other side scaled along when it follows the ratio.
void apply_round(Layer *l) {
  bool follow = l->image && !l->height_given;
  if (l->mode_x == MODE_ROUND && l->tw > 0 && l->area.w > 0) {
    float n = std::max(1.0f, floorf(l->area.w / l->tw + 0.5f)), w = l->area.w / n;
    if (follow && l->mode_y != MODE_ROUND) l->th *= w / l->tw;
    l->tw = w;
    l->mode_x = MODE_REPEAT;
  }
  if (l->mode_y == MODE_ROUND && l->th > 0 && l->area.h > 0) {
    float n = std::max(1.0f, floorf(l->area.h / l->th + 0.5f));
    l->th = l->area.h / n;
    l->mode_y = MODE_REPEAT;
  }
}

struct Axis {
  double first, step;
  int32_t count;
};

// The tiles of one axis over the painting span p0..p1.
Axis tile_axis(int mode, double start, double size, double tile, double offset, double p0, double p1) {
  if (mode == MODE_NONE || tile <= 0) return Axis{start + offset, tile, 1};
  double gap = 0;
  if (mode == MODE_SPACE) {
    double k = floor(size / tile + 0.001);
    if (k < 2) return Axis{start + offset, tile, 1};
    gap = (size - k * tile) / (k - 1);
  } else {
    start += offset;
  }
  double step = tile + gap;
  double m = ceil((start - p0) / step);
  double first = start - m * step;
  double count = ceil((p1 - first) / step);
  count = std::min({std::max(count, 1.0), (p1 - p0) / step + 2, max_tiles});
  return Axis{first, step, static_cast<int32_t>(count)};
}

int32_t round_px(float v) {
  return px_start(v + 0.5f);
}

// Narrows the target's clip to the layer's painting area; false when empty.
bool clip_to_paint(PaintTarget *t, const Layer &l, bool canvas) {
  if (canvas) return t->clip_x0 < t->clip_x1 && t->clip_y0 < t->clip_y1;
  t->clip_x0 = std::max(t->clip_x0, round_px(l.paint.x - t->origin_x));
  t->clip_y0 = std::max(t->clip_y0, round_px(l.paint.y - t->origin_y));
  t->clip_x1 = std::min(t->clip_x1, round_px(l.paint.x + l.paint.w - t->origin_x));
  t->clip_y1 = std::min(t->clip_y1, round_px(l.paint.y + l.paint.h - t->origin_y));
  return t->clip_x0 < t->clip_x1 && t->clip_y0 < t->clip_y1;
}

struct Call {
  PaintTarget *t;
  Box *box;
  bool background;  // background-image, not mask-image
  bool canvas;
  Rect ref;
  uint8_t colour[4];
  LayerList image, position, size, repeat, origin, clip;
};

void draw_tiles(Call &c, const Layer &l, Gradient *g, const Axis &ax, const Axis &ay) {
  for (int32_t j = 0; j < ay.count; j++) {
    float y = static_cast<float>(ay.first + j * ay.step);
    for (int32_t i = 0; i < ax.count; i++) {
      float x = static_cast<float>(ax.first + i * ax.step);
      if (g) {
        gradient_tile(c.t, g, x, y, l.tw, l.th);
      } else {
        draw_image(c.t, l.image, c.colour, c.box->style, x, y, l.tw, l.th);
      }
    }
  }
}

// Sizes, places and draws layer n; the clip is left narrowed.
void paint_layer_n(Call &c, size_t n) {
  Layer l;
  if (!layer_source(c.image.item(n), c.box, &l)) return;
  l.area = l.paint = c.ref;
  if (c.background) {
    l.area = inset_by(c.box, c.origin.item(n), "padding-box", c.ref);
    l.paint = inset_by(c.box, c.clip.item(n), "border-box", c.ref);
  }
  tile_size(&l, c.size.item(n), c.box->style);
  repeat_modes(&l, c.repeat.item(n));
  apply_round(&l);
  if (!(l.tw >= 0.5f) || !(l.th >= 0.5f)) return;
  float ox = 0, oy = 0;
  CssCursor pos = c.position.item(n);
  if (!cur_peek(&pos) || !bg_position(&pos, c.box->style, l.area.w - l.tw, l.area.h - l.th, &ox, &oy))
    ox = oy = 0;
  if (!clip_to_paint(c.t, l, c.canvas)) return;
  PaintTarget *t = c.t;
  Axis ax =
      tile_axis(l.mode_x, l.area.x, l.area.w, l.tw, ox, t->origin_x + t->clip_x0, t->origin_x + t->clip_x1);
  Axis ay =
      tile_axis(l.mode_y, l.area.y, l.area.h, l.th, oy, t->origin_y + t->clip_y0, t->origin_y + t->clip_y1);
  Gradient *g = nullptr;
  if (l.gradient) {
    g = gradient_parse(l.gradient, l.tw, l.th, c.box->style, c.colour);
    if (!g) return;
    gradient_table(g, t);
  }
  draw_tiles(c, l, g, ax, ay);
  gradient_free(g);
}

// A position component: a keyword index (1 left, 2 right, 3 top, 4 bottom,
// 5 center) or a length.
struct PosPart {
  int word;
  ResolvedLen len;
};

enum { POS_LENGTH, POS_LEFT, POS_RIGHT, POS_TOP, POS_BOTTOM, POS_CENTER };

float resolve(const ResolvedLen &r, float basis) {
  return r.tree ? calc_eval(r.tree, basis) : r.px + r.percent * basis / 100;
}

int pos_word(const CssValue *v) {
  static const char *const names[] = {"left", "right", "top", "bottom", "center"};
  for (int i = 0; i < 5; i++)
    if (cv_ident(v, names[i])) return i + 1;
  return -1;
}

// Up to four components until a comma, a value of another kind or another keyword.
int read_parts(CssCursor *cur, const ComputedStyle *style, PosPart parts[4]) {
  UnitContext units;
  doc_units(style, &units);
  int n = 0;
  while (n < 4) {
    CssValue *v = cur_peek(cur);
    if (!v || v->type == CSS_COMMA) break;
    PosPart p = {POS_LENGTH, {}};
    if (v->type == CSS_IDENT) {
      p.word = pos_word(v);
      if (p.word < 0) break;
      cur_next(cur);
    } else {
      Slen *len = parse_length(cur, 0);
      if (!len) break;
      slen_resolve(len, &units, &p.len);
      slen_free(len);
    }
    parts[n++] = p;
  }
  return n;
}

// One component on the x axis (x 1) or the y axis; false when it does not fit there.
bool axis_part(const PosPart &p, bool x, float basis, float *out) {
  if (p.word == POS_LENGTH) return *out = resolve(p.len, basis), true;
  if (p.word == POS_CENTER) return *out = basis / 2, true;
  if (x && (p.word == POS_LEFT || p.word == POS_RIGHT)) return *out = p.word == POS_LEFT ? 0 : basis, true;
  if (!x && (p.word == POS_TOP || p.word == POS_BOTTOM)) return *out = p.word == POS_TOP ? 0 : basis, true;
  return false;
}

bool short_position(const PosPart *p, int n, float w, float h, float *x, float *y) {
  bool swap = p[0].word == POS_TOP || p[0].word == POS_BOTTOM ||
              (n == 2 && (p[1].word == POS_LEFT || p[1].word == POS_RIGHT));
  const PosPart *px = swap ? (n == 2 ? &p[1] : nullptr) : &p[0];
  const PosPart *py = swap ? &p[0] : (n == 2 ? &p[1] : nullptr);
  if (px && !axis_part(*px, true, w, x)) return false;
  return !py || axis_part(*py, false, h, y);
}

// Keywords each with an optional offset.
bool long_position(const PosPart *p, int n, float w, float h, float *x, float *y) {
  for (int i = 0; i < n; i++) {
    int word = p[i].word;
    if (word == POS_LENGTH) return false;
    bool offset = i + 1 < n && p[i + 1].word == POS_LENGTH;
    if (word == POS_CENTER) {
      if (offset) return false;
      continue;
    }
    bool horizontal = word == POS_LEFT || word == POS_RIGHT;
    float basis = horizontal ? w : h;
    float o = offset ? resolve(p[i + 1].len, basis) : 0;
    if (offset) i++;
    float v = word == POS_LEFT || word == POS_TOP ? o : basis - o;
    *(horizontal ? x : y) = v;
  }
  return true;
}

}  // namespace

// CSS Backgrounds 3, background-position.
int bg_position(CssCursor *cur, const ComputedStyle *style, float w, float h, float *x, float *y) {
  PosPart parts[4];
  int n = read_parts(cur, style, parts);
  float px = w / 2, py = h / 2;
  bool ok =
      n > 0 && (n <= 2 ? short_position(parts, n, w, h, &px, &py) : long_position(parts, n, w, h, &px, &py));
  for (int i = 0; i < n; i++)
    if (parts[i].len.tree) calc_release(parts[i].len.tree);
  if (!ok) return 0;
  *x = px, *y = py;
  return 1;
}

void paint_bg_layers(PaintTarget *target, Box *box, int32_t property, int32_t canvas, float x, float y,
                     float w, float h) {
  if (target->probe || !box || !box->style) return;
  const ComputedStyle *s = box->style;
  const char *text = slot_text(s, property);
  if (!text || ascii_ieq(text, "none")) return;
  Call c = {target, box, property == PROP_BACKGROUND_IMAGE, canvas != 0, {x, y, w, h}, {}, {}, {}, {}, {},
            {},     {}};
  const CssColor *colour = s->slots[PROP_COLOR].value.color;
  if (colour) color_to_rgba(colour, c.colour);
  c.image.split(text);
  c.position.split(slot_text(s, c.background ? PROP_BACKGROUND_POSITION : PROP_MASK_POSITION));
  c.size.split(slot_text(s, c.background ? PROP_BACKGROUND_SIZE : PROP_MASK_SIZE));
  c.repeat.split(slot_text(s, c.background ? PROP_BACKGROUND_REPEAT : PROP_MASK_REPEAT));
  if (c.background) {
    c.origin.split(slot_text(s, PROP_BACKGROUND_ORIGIN));
    c.clip.split(slot_text(s, PROP_BACKGROUND_CLIP));
  }
  int32_t clip[4] = {target->clip_x0, target->clip_y0, target->clip_x1, target->clip_y1};
  for (size_t n = c.image.items.size(); n-- > 0;) {
    paint_layer_n(c, n);
    target->clip_x0 = clip[0], target->clip_y0 = clip[1], target->clip_x1 = clip[2],
    target->clip_y1 = clip[3];
  }
}

void paint_bg_image(PaintTarget *target, Box *box, float x, float y, float w, float h) {
  paint_bg_layers(target, box, PROP_BACKGROUND_IMAGE, 0, x, y, w, h);
}

void paint_layers_of(PaintTarget *target, Box *box, int32_t property, float x, float y, float w, float h) {
  paint_bg_layers(target, box, property, 0, x, y, w, h);
}

void paint_bg_canvas(PaintTarget *target, Box *box) {
  if (!box) return;
  float x, y, w, h;
  border_box(box, &x, &y, &w, &h);
  paint_bg_layers(target, box, PROP_BACKGROUND_IMAGE, 1, x, y, w, h);
}
