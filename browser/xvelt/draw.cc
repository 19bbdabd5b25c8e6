// The repaint: toolbar, page (changed rectangles, scroll blit or all) and
// the overlays over it, then the optional check of partial redraws.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xvelt.h"

namespace {

// Repaints the pixel buffer in layers and records which rectangles must reach the screen.
// xvelt_repaint paints the toolbar, then the page by reported changes, scroll blit or whole
// repaint, and overlays_paint then puts the scrollbar thumb and the find or status box on top.
// Bits in xs.redraw choose the work: 1 toolbar, 2 whole page, 4 find bar contents, 8 page changes.
// xs.page_rects holds the page areas painted in this round, so overlays there get drawn again,
// while xs.put_rects gathers until xvelt_image_put empties it.
uint8_t *page_pixels() { return xs.pixels + static_cast<size_t>(TOOLBAR_H) * xs.stride; }

XRect page_area() { return {0, TOOLBAR_H, xs.win_w, xs.win_h - TOOLBAR_H}; }

void add_both(XRect r) {
  put_list_add(&xs.page_rects, r, xs.win_w, xs.win_h);
  put_list_add(&xs.put_rects, r, xs.win_w, xs.win_h);
}

bool overlaps(const XRect &a, const XRect &b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool page_rects_overlap(const XRect &r) {
  for (int i = 0; i < xs.page_rects.n; ++i)
    if (overlaps(xs.page_rects.r[i], r)) return true;
  return false;
}

// Kind 0 means the overlay is not in the buffer, so overlays_paint draws a wanted one afresh and
// erases nothing; this holds only once the page beneath has been painted.
void overlays_clear() {
  xs.drawn_bar.kind = 0;
  xs.drawn_box.kind = 0;
}

// Step 2 of the repaint: only what the page reported as changed.
bool page_changed() {
  int32_t out[8 * 4];
  int32_t n = shell_paint_changed(xs.shell, page_pixels(), xs.stride, out, 8);
  if (n < 0) return false;
  // The shell reports page coordinates, while both lists hold window coordinates, hence TOOLBAR_H.
  for (int32_t i = 0; i < n; ++i) add_both({out[4 * i], out[4 * i + 1] + TOOLBAR_H, out[4 * i + 2], out[4 * i + 3]});
  return true;
}

// Step 3: the scroll blit, else the whole page; false when nothing moved.
bool page_scroll_or_all() {
  // Bit 2 asks for a full paint, and bit 8 gets here only after page_changed gave up; the blit is
  // tried only without both.
  if (!(xs.redraw & (2 | 8))) {
    int32_t dy = 0;
    if (shell_paint_scroll(xs.shell, page_pixels(), xs.stride, &dy)) {
      if (dy == 0) return false;
      // The overlays' pixels moved with the page: paint the page where they went.
      for (const Overlay *o : {&xs.drawn_bar, &xs.drawn_box})
        if (o->kind) page_paint_rect({o->rect.x, o->rect.y - dy, o->rect.w, o->rect.h});
      add_both(page_area());
      overlays_clear();
      return true;
    }
  }
  shell_paint(xs.shell, page_pixels(), xs.stride);
  add_both(page_area());
  overlays_clear();
  return true;
}

void wanted_bar(Overlay *o) {
  int32_t scroll, content, view_h, top, length;
  o->kind = 0;
  shell_view(xs.shell, &scroll, &content, &view_h);
  if (!scrollbar_thumb(scroll, content, view_h, &top, &length)) return;
  o->kind = 1;
  // The top already includes TOOLBAR_H; the height is cut so that bar_draw, which does not clip,
  // stays above the buffer's bottom.
  o->rect = {xs.win_w - 8, top, 6, std::min(length, xs.win_h - top)};
  o->grey = xs.thumb_drag >= 0 ? 90 : 140;
}

void wanted_box(Overlay *o) {
  o->kind = 0;
  o->text[0] = 0;
  // The find bar takes the place of any status text, and xs.status_text goes before the loading
  // message.
  if (xs.find_open) {
    o->kind = 1;
    o->rect = {0, xs.win_h - 28, std::min(xs.win_w, 460), 28};
    return;
  }
  const char *loading = nullptr;
  const char *text = xs.status_text[0] ? xs.status_text : shell_loading(xs.shell, &loading) ? loading : nullptr;
  if (!text) return;
  o->kind = 2;
  o->rect = {0, xs.win_h - 22, xs.win_w / 2, 22};
  snprintf(o->text, sizeof o->text, "%s", text);
}

bool overlay_differs(const Overlay &a, const Overlay &b) {
  if (a.kind != b.kind) return true;
  if (!a.kind) return false;
  return memcmp(&a.rect, &b.rect, sizeof a.rect) != 0 || a.grey != b.grey || strcmp(a.text, b.text) != 0;
}

void bar_draw(const Overlay &o) {
  for (int32_t y = o.rect.y; y < o.rect.y + o.rect.h; ++y) {
    uint8_t *p = xs.pixels + static_cast<size_t>(y) * xs.stride + static_cast<size_t>(o.rect.x) * 4;
    // Equal colour bytes look the same in R, G, B and B, G, R buffers, so xs.bgra does not matter
    // here.
    for (int32_t x = 0; x < o.rect.w; ++x, p += 4) p[0] = p[1] = p[2] = static_cast<uint8_t>(o.grey);
  }
  put_list_add(&xs.put_rects, o.rect, xs.win_w, xs.win_h);
}

void box_draw(const Overlay &o) {
  const XRect &r = o.rect;
  if (o.kind == 1) {
    bar_paint(xs.findbar_doc, r.x, r.y, r.w, r.h);
  } else {
    // The status document is kept between paints and built again only when its text or width
    // changes.
    if (!xs.status_doc || strcmp(xs.status_doc_text, o.text) != 0 || xs.status_doc_w != r.w) {
      velt_node_free(xs.status_doc);
      xs.status_doc = status_doc_build(o.text, r.w);
      snprintf(xs.status_doc_text, sizeof xs.status_doc_text, "%s", o.text);
      xs.status_doc_w = r.w;
    }
    bar_paint(xs.status_doc, r.x, r.y, r.w, r.h);
  }
  put_list_add(&xs.put_rects, r, xs.win_w, xs.win_h);
}

}  // namespace

int scrollbar_thumb(int32_t scroll, int32_t content, int32_t view_h, int32_t *top, int32_t *length) {
  if (view_h <= 0 || view_h >= content) return 0;
  // With view_h 600, content 2400 and scroll 900 the thumb is 600 * 600 / 2400 = 150 long, and its
  // top is 900 * 450 / 1800 = 225 below the toolbar. The check above keeps both divisors positive.
  double len = std::max(24.0, std::trunc(static_cast<double>(view_h) * view_h / content));
  *length = static_cast<int32_t>(len);
  *top = static_cast<int32_t>(std::trunc(scroll * (view_h - len) / (content - view_h))) + TOOLBAR_H;
  return 1;
}

void xvelt_buffer_set(uint8_t *pixels, int32_t stride, int32_t w, int32_t h) {
  // Compared before the fields are overwritten; the first buffer counts as a resize whatever its
  // size.
  bool resized = !xs.pixels || w != xs.win_w || h != xs.win_h;
  xs.pixels = pixels;
  xs.stride = stride;
  xs.win_w = w;
  xs.win_h = h;
  if (resized) {
    bars_relayout();
    shell_resize(xs.shell, w, h - TOOLBAR_H);
  }
  shell_bgra(xs.shell, xs.bgra);
  // Bits 1, 2 and 4: nothing in the new buffer has been painted yet.
  xs.redraw = 7;
  overlays_clear();
}

void page_paint_rect(XRect r) {
  XRect a = page_area();
  // Clipping to the page keeps an overlay's rectangle that a scroll moved under the toolbar from
  // painting over it.
  int32_t x0 = std::max(r.x, a.x), y0 = std::max(r.y, a.y);
  int32_t x1 = std::min(r.x + r.w, a.x + a.w), y1 = std::min(r.y + r.h, a.y + a.h);
  if (x0 >= x1 || y0 >= y1) return;
  shell_paint_rect(xs.shell, page_pixels(), xs.stride, x0, y0 - TOOLBAR_H, x1 - x0, y1 - y0);
  add_both({x0, y0, x1 - x0, y1 - y0});
}

void overlays_paint() {
  Overlay bar{}, box{};
  wanted_bar(&bar);
  wanted_box(&box);
  bool bar_changed = overlay_differs(bar, xs.drawn_bar);
  bool box_changed = overlay_differs(box, xs.drawn_box) || (box.kind == 1 && (xs.redraw & 4));
  // Old overlays are erased before anything is drawn. The erased areas land in xs.page_rects, so
  // an unchanged thumb partly under a closing box is found by the overlap test and drawn again.
  if (bar_changed && xs.drawn_bar.kind) page_paint_rect(xs.drawn_bar.rect);
  if (box_changed && xs.drawn_box.kind) page_paint_rect(xs.drawn_box.rect);
  bool bar_drawn = bar.kind && (bar_changed || page_rects_overlap(bar.rect));
  if (bar_drawn) bar_draw(bar);
  // The box lies above the thumb, so a thumb drawn under it forces the box to be drawn too.
  if (box.kind && (box_changed || page_rects_overlap(box.rect) || (bar_drawn && overlaps(bar.rect, box.rect))))
    box_draw(box);
  xs.drawn_bar = bar;
  xs.drawn_box = box;
}

void xvelt_repaint() {
  // Only the page list starts empty; xs.put_rects may still hold areas from earlier repaints that
  // were not put.
  xs.page_rects.n = 0;
  if (xs.redraw & 1) {
    bar_paint(xs.toolbar_doc, 0, 0, xs.win_w, TOOLBAR_H);
    put_list_add(&xs.put_rects, {0, 0, xs.win_w, TOOLBAR_H}, xs.win_w, xs.win_h);
  }
  bool done = (xs.redraw & 8) && !(xs.redraw & 2) && page_changed();
  if (!done) page_scroll_or_all();
  overlays_paint();
  // Cleared last because overlays_paint still reads bit 4.
  xs.redraw = 0;
}

void paint_check() {
  if (!shell_paint_checking() || !xs.pixels) return;
  std::vector<uint8_t> scratch(static_cast<size_t>(xs.stride) * xs.win_h);
  uint8_t *real = xs.pixels;
  Overlay bar = xs.drawn_bar, box = xs.drawn_box;
  // The same state is painted in full into scratch memory. The real buffer and overlay records
  // must be back before returning, since scratch dies with this call.
  xs.pixels = scratch.data();
  xs.redraw = 7;
  overlays_clear();
  xvelt_repaint();
  // The repaint listed rectangles for the scratch buffer, and these must not be put.
  xs.put_rects.n = 0;
  xs.pixels = real;
  xs.drawn_bar = bar;
  xs.drawn_box = box;
  shell_paint_compare(xs.shell, xs.pixels, scratch.data(), xs.stride, xs.win_w, xs.win_h, TOOLBAR_H);
}
