// The paint entry points: a document rectangle into a host buffer, split
// around an opaque video frame, each region over the canvas.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "css/props.h"
#include "css/values.h"
#include "image/image.h"
#include "media/media.h"
#include "paint/paint.h"
#include "style/engine.h"

// Paints a rectangle of the document into a caller's buffer, as one region or as several that
// don't overlap. paint_document checks its arguments, brings the ink extents up to date and asks
// choose_video for the largest usable video frame. With one, paint_split covers the request with
// the frame's central part, its top and bottom strips and the areas around them; otherwise the
// request is a single region. Each region goes through region_pass, which sets up its own
// PaintTarget and paints the stacking order. The globals here are set per call and read during
// painting, so calls must not overlap.
Node *paint_doc;
int32_t paint_pass;
int32_t paint_no_cull;
int32_t paint_covered;

namespace {

struct Rect {
  int32_t x0, y0, x1, y1;
  // Inverted rectangles count as empty too, as within() returns them when its inputs don't meet.
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

struct Buffer {
  // The first pixel shows document position (x, y), and stride is in bytes.
  uint8_t *pixels;
  int32_t stride, x, y, bgra;
};

// The named colour canvas in the root's colour scheme.
void canvas_color(const Box *root, int32_t bgra, uint8_t out[4]) {
  CssColor c;
  named_color("canvas", &c);
  system_color(&c, root->style && style_dark(paint_doc->d1.doc->styledb, root->style));
  color_to_rgba(&c, out);
  // fill_canvas copies these bytes as they are, so they must already be in buffer order. Colours
  // given to fill_rect stay RGBA and are swapped when stored.
  if (bgra) std::swap(out[0], out[2]);
}

void slot_color(const Box *box, uint8_t out[4]) {
  const CssColor *c = box->style ? box->style->slots[PROP_BACKGROUND_COLOR].value.color : nullptr;
  if (c) {
    color_to_rgba(c, out);
  } else {
    // Alpha 0 is what background_source and region_pass read as no colour.
    memset(out, 0, 4);
  }
}

// The root, or the body when the root has neither colour nor image.
Box *background_source(Box *root, uint8_t rgba[4]) {
  // Cleared first because it is a global and would otherwise keep the body of an earlier pass.
  canvas_body = nullptr;
  slot_color(root, rgba);
  const char *image = root->style ? root->style->slots[PROP_BACKGROUND_IMAGE].value.text : nullptr;
  if (rgba[3] || (image && strcmp(image, "none") != 0)) return root;
  for (Box *c = root->first; c; c = c->next) {
    if (!html_tag_is(c->node, "body")) continue;
    canvas_body = c;
    slot_color(c, rgba);
    return c;
  }
  return root;
}

void fill_canvas(PaintTarget *t, const uint8_t rgba[4]) {
  for (int32_t r = 0; r < t->height; r++) {
    uint8_t *row = t->pixels + static_cast<size_t>(r) * t->stride;
    for (int32_t c = 0; c < t->width; c++) memcpy(row + 4 * c, rgba, 4);
  }
}

void region_pass(Box *root, const Buffer &b, const Rect &r, Box *probe) {
  PaintTarget t = {};
  // Moves from the buffer's document position to the region's corner. With stride 400, a region 10
  // rows down and 5 pixels right starts at byte 10 * 400 + 4 * 5 = 4020.
  t.pixels = b.pixels + static_cast<ptrdiff_t>(b.stride) * (r.y0 - b.y) + 4 * (r.x0 - b.x);
  t.origin_x = static_cast<float>(r.x0), t.origin_y = static_cast<float>(r.y0);
  t.width = r.x1 - r.x0, t.height = r.y1 - r.y0, t.stride = b.stride;
  // The clip starts at 0, 0 from the zeroed target, in target pixels and not document ones.
  t.clip_x1 = t.width, t.clip_y1 = t.height;
  t.opacity = 1;
  t.bgra = b.bgra;
  t.probe = probe;
  uint8_t canvas[4], bg[4];
  canvas_color(root, b.bgra, canvas);
  Box *source = background_source(root, bg);
  // A probing pass lays no canvas, and fill_rect and fill_round_rect draw nothing while the probe
  // is set.
  if (!probe) {
    fill_canvas(&t, canvas);
    if (bg[3]) fill_rect(&t, bg, t.origin_x, t.origin_y, static_cast<float>(t.width), static_cast<float>(t.height));
    paint_bg_canvas(&t, source);
  }
  paint_stacking(&t, root);
  // A probe cleared during paint_stacking counts the region as covered. If it is still set, the
  // region is painted again from the canvas up, and the null probe ends the recursion after that
  // one step.
  if (probe && !t.probe) {
    paint_covered++;
  } else if (probe) {
    region_pass(root, b, r, nullptr);
  }
}

void paint_region(Box *root, const Buffer &b, const Rect &r, Box *probe) {
  if (!r.empty()) region_pass(root, b, r, probe);
}

// A video frame's central rectangle and its top and bottom strips.
struct VideoSplit {
  Box *box;
  Rect central, top, bottom;
  // Widened before multiplying, as the product of two int32_t sides may not fit.
  int64_t area() const { return static_cast<int64_t>(central.x1 - central.x0) * (central.y1 - central.y0); }
};

Rect within(Rect a, const Rect &req) {
  return Rect{std::max(a.x0, req.x0), std::max(a.y0, req.y0), std::min(a.x1, req.x1), std::min(a.y1, req.y1)};
}

VideoSplit split_of(Box *box, const int32_t frame[4], const Rect &req) {
  float x, y, w, h;
  border_box(box, &x, &y, &w, &h);
  float x0 = roundf(x), y0 = roundf(y), x1 = roundf(x + w), y1 = roundf(y + h);
  CornerRadii outer = radii_from_style(box->style, x1 - x0, y1 - y0), in;
  float e[4];
  // From the border box to the content box: top, right, bottom, left.
  for (int i = 0; i < 4; i++) e[i] = box->border[i] + box->padding[i];
  radii_inner(&outer, e, &in);
  // Height of the band at the top that rounded inner corners cut into. With a 100 x 60 box at 0,
  // 0, a 4 px border and radius 12, the inner radius is 8: the central part is rows 12 to 48, and
  // the top strip is rows 4 to 12 between x 12 and 88.
  float top_depth = in.rx[0] || in.rx[1] ? std::max(in.ry[0], in.ry[1]) : 0;
  float bottom_depth = in.rx[2] || in.rx[3] ? std::max(in.ry[2], in.ry[3]) : 0;
  float cx0 = x0 + e[3], cy0 = y0 + e[0], cx1 = x1 - e[1], cy1 = y1 - e[2];
  // Starts round up and ends round down, so that only pixels wholly inside the content box are
  // kept.
  Rect f = {std::max(frame[0], static_cast<int32_t>(ceilf(cx0))), std::max(frame[1], static_cast<int32_t>(ceilf(cy0))),
            std::min(frame[2], static_cast<int32_t>(floorf(cx1))), std::min(frame[3], static_cast<int32_t>(floorf(cy1)))};
  VideoSplit v = {box, {}, {}, {}};
  v.central = within(Rect{f.x0, std::max(f.y0, static_cast<int32_t>(ceilf(cy0 + top_depth))), f.x1,
                          std::min(f.y1, static_cast<int32_t>(floorf(cy1 - bottom_depth)))},
                     req);
  Rect top = {std::max(v.central.x0, static_cast<int32_t>(ceilf(cx0 + in.rx[0]))), f.y0,
              std::min(v.central.x1, static_cast<int32_t>(floorf(cx1 - in.rx[1]))), v.central.y0};
  Rect bottom = {std::max(v.central.x0, static_cast<int32_t>(ceilf(cx0 + in.rx[3]))), v.central.y1,
                 std::min(v.central.x1, static_cast<int32_t>(floorf(cx1 - in.rx[2]))), f.y1};
  v.top = within(top, req);
  v.bottom = within(bottom, req);
  return v;
}

bool choose_video(Node *doc, int32_t bgra, const Rect &req, VideoSplit *best) {
  bool found = false;
  Box *box;
  int32_t frame[4];
  for (int32_t i = 0; media_frame_rect(doc, i, bgra, &box, frame); i++) {
    if (!box) continue;
    VideoSplit v = split_of(box, frame, req);
    // Both sides need at least 32 pixels after clipping to the request. A smaller frame goes
    // through the ordinary painting.
    if (v.central.x1 - v.central.x0 <= 31 || v.central.y1 - v.central.y0 <= 31) continue;
    // On equal areas the earlier frame stays.
    if (found && v.area() <= best->area()) continue;
    *best = v;
    found = true;
  }
  return found;
}

// The request less a strip: the parts left and right of it, on its rows.
void beside(Box *root, const Buffer &b, const Rect &req, const Rect &s, int32_t y0, int32_t y1) {
  if (y1 <= y0) return;
  // An empty strip puts both cuts at the right edge, so the left part takes the full rows and the
  // right part is empty.
  int32_t l = s.empty() ? req.x1 : s.x0, r = s.empty() ? req.x1 : s.x1;
  paint_region(root, b, Rect{req.x0, y0, l, y1}, nullptr);
  paint_region(root, b, Rect{r, y0, req.x1, y1}, nullptr);
}

void paint_split(Box *root, const Buffer &b, const Rect &req, const VideoSplit &v) {
  paint_region(root, b, v.central, v.box);
  paint_region(root, b, v.top, v.box);
  paint_region(root, b, v.bottom, v.box);
  // An empty strip takes up no rows, so the full-width area above then reaches down to the central
  // part. The bottom works the same way.
  int32_t top0 = v.top.empty() ? v.central.y0 : v.top.y0;
  int32_t bottom1 = v.bottom.empty() ? v.central.y1 : v.bottom.y1;
  paint_region(root, b, Rect{req.x0, req.y0, req.x1, top0}, nullptr);
  beside(root, b, req, v.top, top0, v.central.y0);
  beside(root, b, req, v.central, v.central.y0, v.central.y1);
  beside(root, b, req, v.bottom, v.central.y1, bottom1);
  paint_region(root, b, Rect{req.x0, bottom1, req.x1, req.y1}, nullptr);
}

int32_t paint_document(Node *doc, uint8_t *pixels, int32_t width, int32_t height, int32_t stride, int32_t x,
                       int32_t y, int32_t bgra) {
  if (!doc || doc->type != VELT_DOCUMENT || !doc->d1.doc->layout) return -1;
  // Dividing the stride, and not multiplying the width by 4, keeps the test from overflowing.
  if (!pixels || width <= 0 || height <= 0 || stride / 4 < width) return -1;
  Layout *l = doc->d1.doc->layout;
  font_doc = paint_doc = doc;
  paint_pass++;
  if (!l->root_box) {
    // Without a root box the result is opaque white, which is the same in either byte order.
    memset(pixels, 0xFF, static_cast<size_t>(height) * stride);
    return 0;
  }
  // The extents are kept between paints; they are computed again only once ink_valid has been
  // reset to 0.
  if (!l->ink_valid) {
    ink_bounds(l->root_box);
    l->ink_valid = 1;
  }
  Buffer b = {pixels, stride, x, y, bgra};
  Rect req = {x, y, x + width, y + height};
  VideoSplit v;
  if (choose_video(doc, bgra, req, &v)) {
    paint_split(l->root_box, b, req, v);
  } else {
    paint_region(l->root_box, b, req, nullptr);
  }
  return 0;
}

}  // namespace

int32_t velt_paint(Node *document, uint8_t *pixels, int32_t width, int32_t height, int32_t stride, int32_t x,
                   int32_t y) {
  return paint_document(document, pixels, width, height, stride, x, y, 0);
}

int32_t velt_paint_bgra(Node *document, uint8_t *pixels, int32_t width, int32_t height, int32_t stride, int32_t x,
                        int32_t y) {
  return paint_document(document, pixels, width, height, stride, x, y, 1);
}
