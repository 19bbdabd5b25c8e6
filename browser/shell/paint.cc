// Painting the shell's pages into the host's buffer: whole, where the page
// changed, or by moving rows after a scroll; zoom, size and colours; the
// desktop's light or dark preference.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "debug.h"
#include "settings.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

const Rgb selection_colour = {61, 142, 230}, find_colour = {255, 150, 0};
// The popup's colours, light then dark.
const Rgb popup_border[2] = {{0x76, 0x76, 0x76}, {0x8f, 0x8f, 0x9d}};
const Rgb popup_track[2] = {{0xf0, 0xf0, 0xf0}, {0x2b, 0x2a, 0x33}};
const Rgb popup_thumb[2] = {{0xa0, 0xa0, 0xa0}, {0x8f, 0x8f, 0x9d}};

// A rectangle as x0, y0, x1, y1 (end exclusive).
struct Span {
  int32_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  Span clip(const Span &o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// Widening before the multiplication keeps y * stride from overflowing 32 bits in a large buffer.
// A pixel is 4 bytes.
uint8_t *pixel_at(uint8_t *pixels, int32_t stride, int32_t x, int32_t y) {
  return pixels + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * 4;
}

// Paints a document into the buffer rectangle at page position (px, py).
int32_t shell_paint_doc(Shell *shell, Node *doc, uint8_t *target, int32_t stride, int32_t w, int32_t h,
                        int32_t px, int32_t py) {
  return shell->bgra ? velt_paint_bgra(doc, target, w, h, stride, px, py)
                     : velt_paint(doc, target, w, h, stride, px, py);
}

// A solid opaque fill of r clipped to the painted area.
void shell_fill_rect(Shell *shell, uint8_t *pixels, int32_t stride, const Span &area, Span r, Rgb c) {
  r = r.clip(area);
  if (r.empty()) return;
  uint8_t px[4] = {c.r, c.g, c.b, 255};
  // Swapped once here, so the loop copies the same four bytes in either channel order.
  if (shell->bgra) std::swap(px[0], px[2]);
  for (int32_t y = r.y0; y < r.y1; ++y) {
    uint8_t *p = pixel_at(pixels, stride, r.x0, y);
    for (int32_t x = r.x0; x < r.x1; ++x, p += 4) memcpy(p, px, 4);
  }
}

// Each channel becomes (channel + k) / 2; alpha stays.
void blend_rect(Shell *shell, uint8_t *pixels, int32_t stride, const Span &area, Span r, Rgb c) {
  // Blending reads what it writes, so it needs freshly painted pixels: 255 with k = 61 gives 158,
  // and a second pass would give 109. shell_paint_area repaints the page underneath before each
  // blend.
  r = r.clip(area);
  if (r.empty()) return;
  int k[3] = {c.r, c.g, c.b};
  if (shell->bgra) std::swap(k[0], k[2]);
  for (int32_t y = r.y0; y < r.y1; ++y) {
    uint8_t *p = pixel_at(pixels, stride, r.x0, y);
    for (int32_t x = r.x0; x < r.x1; ++x, p += 4)
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] + k[i]) / 2);
  }
}

void paint_selection(Shell *shell, uint8_t *pixels, int32_t stride, const Span &area) {
  if (shell->sel_doc != shell->doc || !shell->sel_rects) return;
  for (int32_t i = 0; i < shell->sel_rect_count; ++i) {
    // Four floats for each rectangle: x, y, width, height. Both edges are rounded, not the width,
    // so rectangles sharing an edge meet without a gap or a doubly tinted column: 10.4 with width
    // 5.2 runs from 10 to 16.
    const float *r = shell->sel_rects + 4 * i;
    Span s{shell_px(floorf(r[0] + 0.5f)), shell_px(floorf(r[1] + 0.5f)) - shell->scroll_y,
           shell_px(floorf(r[0] + r[2] + 0.5f)), shell_px(floorf(r[1] + r[3] + 0.5f)) - shell->scroll_y};
    blend_rect(shell, pixels, stride, area, s, selection_colour);
  }
}

void paint_find_match(Shell *shell, uint8_t *pixels, int32_t stride, const Span &area) {
  if (shell->find_count == 0) return;
  const float *r = shell->find_rect;
  Span s{shell_px(r[0]), shell_px(r[1]) - shell->scroll_y, shell_px(r[0] + r[2] + 1),
         shell_px(r[1] + r[3] + 1) - shell->scroll_y};
  blend_rect(shell, pixels, stride, area, s, find_colour);
}

void paint_popup(Shell *shell, uint8_t *pixels, int32_t stride, const Span &area) {
  if (!shell->popup_select || shell->popup_owner != shell->doc) return;
  // The popup's box is in viewport pixels, so unlike the selection and the match it is drawn
  // without subtracting scroll_y.
  int32_t px = shell->popup_x, py = shell->popup_y, pw = shell->popup_w, ph = shell->popup_h;
  int32_t sb = shell->popup_bar_w, content = shell->popup_content_h;
  int dark = shell->popup_dark ? 1 : 0;
  // Fills the whole box with the border colour; the track and the content drawn over it leave a
  // rim of one pixel.
  shell_fill_rect(shell, pixels, stride, area, {px, py, px + pw, py + ph}, popup_border[dark]);
  if (sb > 0) {
    int32_t t = ph - 2;
    // The thumb is to the track as the visible part is to the content: t = 100 and content = 400
    // give 25. A result below 16 is raised to 16, or to t if the track is shorter.
    int32_t thumb = std::max(t, content) > 0 ? static_cast<int32_t>(int64_t{t} * t / std::max(t, content)) : 0;
    if (thumb <= 15) thumb = std::min(t, 16);
    // Maps the scroll range onto the room the thumb leaves: with t = 100, content = 400 and thumb
    // = 25, a scroll of 150 gives 37 and the last position, 300, gives 75, where the thumb meets
    // the track's end.
    int32_t offset =
        t < content ? static_cast<int32_t>(int64_t{t - thumb} * shell->popup_scroll / (int64_t{content} - t)) : 0;
    shell_fill_rect(shell, pixels, stride, area, {px + pw - 1 - sb, py + 1, px + pw - 1, py + ph - 1},
                    popup_track[dark]);
    shell_fill_rect(shell, pixels, stride, area,
                    {px + pw - sb, py + 1 + offset, px + pw - 2, py + 1 + offset + thumb}, popup_thumb[dark]);
  }
  // The popup document's origin lies at the box's inner corner, so a clipped start moves the
  // source position equally: with px = 50 and an area starting at 60, painting begins at document
  // x = 9.
  Span inside = Span{px + 1, py + 1, px + pw - 1 - sb, py + ph - 1}.clip(area);
  if (inside.empty() || !shell->popup_doc) return;
  shell_paint_doc(shell, shell->popup_doc, pixel_at(pixels, stride, inside.x0, inside.y0), stride,
                  inside.x1 - inside.x0, inside.y1 - inside.y0, inside.x0 - px - 1,
                  inside.y0 + shell->popup_scroll - py - 1);
}

// A paint's share of the cost measurement a relayout started.
void settle_cost(Shell *shell, double started) {
  // Clearing cost_pending makes later paints add nothing until it is set again.
  if (!shell->cost_pending) return;
  double now = shell_clock();
  shell->cost_pending = 0;
  shell->cost_mark = now;
  shell->cost += now - started;
}

// Records the state of painted_doc that shell_scrolls_changed later compares with, so painted_doc
// must be set before this call.
void note_painted(Shell *shell) {
  Node *d = shell->painted_doc;
  shell->painted_gen = d ? velt_document_generation(d) : 0;
  shell->painted_scrolls = d ? velt_layout_scrolls(d) : 0;
}

// A page rectangle (x, y, w, h) in viewport pixels, clipped to the viewport.
Span view_span(const Shell *shell, const float *r) {
  // Rounds outwards so that a partly touched pixel is repainted too: x = 10.3 with width 4.2
  // covers 10 to 15. A rectangle outside the viewport comes out empty, which callers test before
  // using it.
  return {std::max(0, shell_px(floorf(r[0]))), std::max(0, shell_px(floorf(r[1])) - shell->scroll_y),
          std::min(shell->view_w, shell_px(ceilf(r[0] + r[2]))),
          std::min(shell->view_h, shell_px(ceilf(r[1] + r[3])) - shell->scroll_y)};
}

int32_t add_span(int32_t (*list)[4], int32_t n, const Span &s) {
  const int32_t r[4] = {s.x0, s.y0, s.x1, s.y1};
  return damage_list_add(list, n, r);
}

// Paints the listed rectangles; their pixel count.
int32_t paint_list(Shell *shell, uint8_t *pixels, int32_t stride, int32_t (*list)[4], int32_t n) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t *r = list[i];
    shell_paint_area(shell, pixels, stride, r[0], r[1], r[2] - r[0], r[3] - r[1]);
    // Where listed rectangles overlap, pixels are painted and counted twice.
    count += (r[2] - r[0]) * (r[3] - r[1]);
  }
  return count;
}

bool theme_name_dark(const char *name) {
  // Matches "dark" anywhere in the name and in any case, as in "Adwaita-dark" or "Adwaita:dark".
  // The loop ends once fewer than four characters remain.
  for (const char *p = name; strlen(p) >= 4; ++p)
    if (strncasecmp(p, "dark", 4) == 0) return true;
  return false;
}

bool set(const char *value) {
  return value && *value;
}

// A line of a GTK settings.ini that asks for dark colours.
bool line_dark(const char *line) {
  const char *eq = strchr(line, '=');
  if (!eq) return false;
  const char *value = eq + 1 + strspn(eq + 1, " \t\"");
  // The key must start in the line's first column; blanks are skipped only after the equals sign,
  // together with an opening quote.
  if (strncmp(line, "gtk-theme-name", 14) == 0) return theme_name_dark(value);
  if (strncmp(line, "gtk-application-prefer-dark-theme", 33) == 0)
    return value[0] == '1' || strncasecmp(value, "true", 4) == 0;
  return false;
}

// 1 or 0 from the file, -1 when it does not open.
int file_dark(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[512];
  // One dark line settles the answer, whatever other lines say. A line longer than 511 bytes is
  // read in pieces, each judged as a line of its own.
  bool dark = false;
  while (!dark && fgets(line, sizeof line, f)) dark = line_dark(line);
  fclose(f);
  return dark;
}

}  // namespace

extern "C" {

int shell_system_dark(void) {
  const char *theme = getenv("GTK_THEME");
  if (set(theme)) return theme_name_dark(theme);
  const char *versions[] = {"gtk-3.0", "gtk-4.0"};
  const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
  char path[4096];
  for (const char *v : versions) {
    if (set(xdg))
      snprintf(path, sizeof path, "%s/%s/settings.ini", xdg, v);
    else if (home)
      snprintf(path, sizeof path, "%s/.config/%s/settings.ini", home, v);
    else
      continue;
    int dark = file_dark(path);
    if (dark >= 0) return dark;
  }
  const char *dirs = getenv("XDG_CONFIG_DIRS");
  if (!set(dirs)) dirs = "/etc/xdg";
  int first = static_cast<int>(strcspn(dirs, ":"));
  for (const char *v : versions) {
    snprintf(path, sizeof path, "%.*s/%s/settings.ini", first, dirs, v);
    int dark = file_dark(path);
    if (dark >= 0) return dark;
  }
  return 0;
}

// Paints one viewport rectangle, which must lie inside the buffer, and returns the document whose
// pixels it now holds. If the current document cannot be painted, the previous one stands in at
// its own scroll position, without selection, match or popup; failing both, the area turns white
// and the result is null.
Node *shell_paint_area(Shell *shell, uint8_t *pixels, int32_t stride, int32_t x, int32_t y, int32_t w,
                       int32_t h) {
  uint8_t *target = pixel_at(pixels, stride, x, y);
  if (shell->doc && shell_paint_doc(shell, shell->doc, target, stride, w, h, x, y + shell->scroll_y) == 0) {
    const Span area{x, y, x + w, y + h};
    paint_selection(shell, pixels, stride, area);
    paint_find_match(shell, pixels, stride, area);
    // Last, so that the popup covers the selection and the match.
    paint_popup(shell, pixels, stride, area);
    return shell->doc;
  }
  if (shell->prev_doc &&
      shell_paint_doc(shell, shell->prev_doc, target, stride, w, h, x, y + shell->prev_scroll_y) == 0)
    return shell->prev_doc;
  for (int32_t row = 0; row < h; ++row) memset(target + static_cast<ptrdiff_t>(row) * stride, 255, w * 4u);
  return nullptr;
}

// Adds r to a list that needs room for n + 1 entries, and returns the new count. Two rectangles
// merge when their bounding box is no larger than their areas together: (0,0,10,10) and
// (10,0,20,10) give 200 against 200 and merge, while (0,0,10,10) and (20,0,30,10) give 300 against
// 200 and stay apart.
int32_t damage_list_add(int32_t (*list)[4], int32_t n, const int32_t r[4]) {
  int32_t u[4] = {r[0], r[1], r[2], r[3]};
  auto area = [](const int32_t *a) { return static_cast<int64_t>(a[2] - a[0]) * (a[3] - a[1]); };
  for (int32_t i = 0; i < n; ++i) {
    int32_t *l = list[i];
    int32_t m[4] = {std::min(l[0], u[0]), std::min(l[1], u[1]), std::max(l[2], u[2]), std::max(l[3], u[3])};
    if (area(m) > area(l) + area(u)) continue;
    memcpy(l, list[n - 1], sizeof list[0]);
    --n;
    memcpy(u, m, sizeof u);
    // The grown rectangle may now merge with entries already passed over, so the scan restarts. It
    // ends because each merge shortens the list.
    i = -1;
  }
  memcpy(list[n], u, sizeof u);
  return n + 1;
}

void shell_paint(Shell *shell, uint8_t *pixels, int32_t stride) {
  double t0 = shell_clock();
  shell_sync_scroll(shell);
  // This may be the previous document; the partial paints then see that it differs from doc and do
  // not build on its pixels.
  shell->painted_doc = shell_paint_area(shell, pixels, stride, 0, 0, shell->view_w, shell->view_h);
  debug(3, "paint all %.3f s", shell_clock() - t0);
  settle_cost(shell, t0);
  shell->painted_scroll = shell->scroll_y;
  note_painted(shell);
  if (shell->doc) velt_layout_damage(shell->doc, nullptr, 0);
  // The whole viewport is fresh, so nothing is pending. If repaint_all stayed set,
  // shell_paint_changed would refuse every time.
  shell->repaint_all = 0;
  shell->popup_damaged = 0;
  shell->frame_damaged = 0;
}

// Repaints what changed and writes each rectangle to out as x, y, width, height. Returns their
// count, or -1 when the caller has to paint everything with shell_paint.
int32_t shell_paint_changed(Shell *shell, uint8_t *pixels, int32_t stride, int32_t *out, int32_t cap) {
  double t0 = shell_clock();
  shell_sync_scroll(shell);
  float rects[32 * 4];
  // Two of the cap places are kept for the popup and the frame damage: with cap = 32 the layout is
  // offered 30, so rects, list and out hold the total. A cap below 3 or above 32 gives -1.
  int32_t n = -1;
  if (!shell->repaint_all && shell->doc && shell->doc == shell->painted_doc &&
      shell->scroll_y == shell->painted_scroll && cap >= 3 && cap <= 32)
    n = velt_layout_damage(shell->doc, rects, cap - 2);
  if (n < 0) {
    debug(3, "repaint all");
    return -1;
  }
  if (shell->popup_damaged) {
    const int32_t *d = shell->popup_damage;
    float *r = rects + 4 * n++;
    // Popup damage is in viewport pixels, but view_span expects page positions and subtracts the
    // scroll: at scroll_y = 500, a top of 20 becomes 520 here and 20 again there.
    r[0] = static_cast<float>(d[0]), r[1] = static_cast<float>(d[1] + shell->scroll_y);
    r[2] = static_cast<float>(d[2] - d[0]), r[3] = static_cast<float>(d[3] - d[1]);
  }
  if (shell->frame_damaged) {
    const int32_t *d = shell->frame_damage;
    float *r = rects + 4 * n++;
    // Frame damage is taken as page positions already, so no scroll is added.
    r[0] = static_cast<float>(d[0]), r[1] = static_cast<float>(d[1]);
    r[2] = static_cast<float>(d[2] - d[0]), r[3] = static_cast<float>(d[3] - d[1]);
  }
  // Cleared only past the -1 return, so a refused call leaves both flags set.
  shell->popup_damaged = shell->frame_damaged = 0;
  int32_t list[32][4];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    Span s = view_span(shell, rects + 4 * i);
    if (!s.empty()) count = add_span(list, count, s);
  }
  int32_t px = paint_list(shell, pixels, stride, list, count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t *r = list[i];
    out[4 * i] = r[0], out[4 * i + 1] = r[1], out[4 * i + 2] = r[2] - r[0], out[4 * i + 3] = r[3] - r[1];
  }
  note_painted(shell);
  debug(3, "paint %d rects, %d px, %.3f s", count, px, shell_clock() - t0);
  settle_cost(shell, t0);
  return count;
}

// Reuses painted rows after a scroll. Returns 0 when the caller must paint another way, and 1
// otherwise, with the distance moved in dy_out, or 0 there if no row was moved.
int32_t shell_paint_scroll(Shell *shell, uint8_t *pixels, int32_t stride, int32_t *dy_out) {
  int32_t dy = shell->scroll_y - shell->painted_scroll;
  *dy_out = 0;
  // Moved rows must still show what they did when painted. An open popup rules this out, since it
  // keeps its viewport position and its pixels would travel with the page.
  if (shell_scrolls_changed(shell) || shell->popup_damaged || (shell->popup_select && dy != 0) ||
      shell->frame_damaged)
    return 0;
  if (!shell->doc || shell->doc != shell->painted_doc || dy == 0) return 1;
  int32_t w = shell->view_w, h = shell->view_h;
  // At a full viewport height or more, no painted row stays visible.
  if (std::abs(dy) >= h) return 0;
  shell_sync_scroll(shell);
  float rects[8 * 4];
  int32_t n = velt_layout_damage(shell->doc, rects, 8);
  if (n < 0) return 0;
  size_t row = static_cast<size_t>(w) * 4;
  // The copy order keeps source rows intact until they are read: top down when dy is positive,
  // bottom up when negative. With h = 100 and dy = 30, rows 0 to 69 take rows 30 to 99; with dy =
  // -30, rows 99 to 30 take rows 69 to 0.
  if (dy > 0)
    for (int32_t y = 0; y < h - dy; ++y)
      memmove(pixel_at(pixels, stride, 0, y), pixel_at(pixels, stride, 0, y + dy), row);
  else
    for (int32_t y = h - 1; y >= -dy; --y)
      memmove(pixel_at(pixels, stride, 0, y), pixel_at(pixels, stride, 0, y + dy), row);
  // Paints the band the move uncovered: rows 70 to 99 for h = 100 and dy = 30, rows 0 to 29 for dy
  // = -30.
  if (dy > 0)
    shell_paint_area(shell, pixels, stride, 0, h - dy, w, dy);
  else
    shell_paint_area(shell, pixels, stride, 0, 0, w, -dy);
  // The band is fresh already, so damage is repainted only within the moved rows, which carried
  // their old pixels along.
  const Span moved{0, dy < 0 ? -dy : 0, w, dy > 0 ? h - dy : h};
  int32_t list[8][4];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    Span s = view_span(shell, rects + 4 * i).clip(moved);
    if (!s.empty()) count = add_span(list, count, s);
  }
  int32_t px = paint_list(shell, pixels, stride, list, count);
  debug(3, "scroll %d: its band, %d rects, %d px", dy, count, px);
  shell->painted_scroll = shell->scroll_y;
  *dy_out = dy;
  return 1;
}

Node *shell_paint_rect(Shell *shell, uint8_t *pixels, int32_t stride, int32_t x, int32_t y, int32_t w,
                       int32_t h) {
  // shell_paint_area does no clipping of its own target, so the rectangle is cut to the viewport
  // first.
  Span s = Span{x, y, x + w, y + h}.clip({0, 0, shell->view_w, shell->view_h});
  if (s.empty()) return nullptr;
  return shell_paint_area(shell, pixels, stride, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
}

// Gives the visible part of media_rect in viewport pixels, widened by one unit at the right and
// bottom. When none is visible it returns 0 and leaves the outputs untouched.
int32_t shell_dirty(Shell *shell, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
  const float *r = shell->media_rect;
  int32_t left = std::max(0, shell_px(r[0]));
  int32_t top = std::max(0, shell_px(r[1]) - shell->scroll_y);
  int32_t right = std::min(shell->view_w, shell_px(r[0] + r[2] + 1));
  int32_t bottom = std::min(shell->view_h, shell_px(r[1] + r[3] + 1) - shell->scroll_y);
  if (left >= right || top >= bottom) return 0;
  *x = left, *y = top, *w = right - left, *h = bottom - top;
  return 1;
}

int32_t shell_paint_checking(void) {
  // Read once, at the first call; later changes to the environment have no effect.
  static int32_t wanted = getenv("VELT_DEBUG_PAINT") != nullptr;
  return wanted;
}

void shell_paint_compare(Shell *shell, const uint8_t *drawn, const uint8_t *full, int32_t stride, int32_t w,
                         int32_t h, int32_t top) {
  int32_t dx = 0, dy = 0, dw = 0, dh = 0;
  bool dirty = shell_dirty(shell, &dx, &dy, &dw, &dh);
  // shell_dirty answers in viewport rows, while the viewport starts at row top of these buffers.
  dy += top;
  int count = 0, first_x = -1, first_y = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *a = drawn + static_cast<size_t>(y) * stride;
    const uint8_t *b = full + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < w; ++x) {
      if (dirty && x >= dx && x < dx + dw && y >= dy && y < dy + dh) continue;
      for (int c = 0; c < 3; ++c) {
        // Differences of up to 2 pass: 100 against 102 is accepted, 103 is counted. Alpha is not
        // compared, and the count is of channels, so one pixel can add three.
        if (std::abs(a[4 * x + c] - b[4 * x + c]) <= 2) continue;
        if (!count++) first_x = x, first_y = y;
      }
    }
  }
  if (count) fprintf(stderr, "velt: partial redraw differs: %d channels, first at %d,%d\n", count, first_x, first_y);
}

void shell_bgra(Shell *shell, int32_t flag) {
  shell->bgra = flag;
}

void shell_view(Shell *shell, int32_t *scroll, int32_t *content_h, int32_t *view_h) {
  *scroll = shell->scroll_y;
  *content_h = shell_px(shell->content_h);
  *view_h = shell->view_h;
}

void shell_sync_scroll(Shell *shell) {
  if (shell->doc) velt_layout_scroll(shell->doc, 0, static_cast<float>(shell->scroll_y));
}

void shell_apply_scroll(Shell *shell) {
  shell->scroll_y = std::clamp(shell->scroll_y, 0, shell_px_limit);
  shell->scroll_y = std::min(shell->scroll_y, shell_px(shell->content_h) - shell->view_h);
  // The lower bound comes last because a page shorter than the viewport makes the previous line
  // negative: content 500 in a view of 800 gives -300, which becomes 0.
  shell->scroll_y = std::max(shell->scroll_y, 0);
  shell_sync_scroll(shell);
}

int32_t shell_scrolls_changed(Shell *shell) {
  Node *d = shell->doc;
  // A document other than the painted one also gives 0, so callers check for that separately.
  if (!d || d != shell->painted_doc) return 0;
  return velt_document_generation(d) != shell->painted_gen ||
         velt_layout_scrolls(d) != shell->painted_scrolls;
}

void shell_scroll_to(Shell *shell, int32_t y) {
  // The popup is placed in viewport pixels and would not follow the page.
  popup_close(shell);
  shell->scroll_y = y;
  shell_apply_scroll(shell);
}

void shell_resize(Shell *shell, int32_t w, int32_t h) {
  debug(2, "resize %dx%d", w, h);
  popup_close(shell);
  shell->view_w = w;
  shell->view_h = h;
  // Set before the early return, so the new size is painted in full even without a document.
  shell->repaint_all = 1;
  if (!shell->doc) return;
  shell_relayout(shell);
  // After the relayout, because the scroll limit depends on the content height and the view
  // height.
  shell_apply_scroll(shell);
}

void shell_zoom(Shell *shell, float zoom) {
  zoom = std::clamp(zoom, 0.1f, 10.0f);
  // Compared after clamping, so asking for 20 when the zoom is already 10 does nothing.
  if (zoom == shell->zoom) return;
  debug(2, "zoom %.2f", static_cast<double>(zoom));
  popup_close(shell);
  shell->repaint_all = 1;
  // Keeps the same part of the page at the top: 300 at zoom 1 becomes 450 at 1.5. It needs the old
  // zoom, so it precedes the assignment.
  shell->scroll_y = shell_px(static_cast<double>(shell->scroll_y) * zoom / shell->zoom);
  shell->zoom = zoom;
  for (ShellFrame &f : shell->frames)
    if (f.shell) {
      // Frames nest, so the call recurses; each frame is also marked dirty in its parent's list.
      shell_zoom(f.shell, zoom);
      f.dirty = 1;
    }
  if (shell->doc) shell_relayout(shell);
  shell_apply_scroll(shell);
}

float shell_get_zoom(Shell *shell) {
  return shell->zoom;
}

void shell_dark(Shell *shell, int32_t dark) {
  // Reduced to 0 or 1 so that different non-zero values do not count as a change.
  int32_t flag = dark != 0;
  if (flag == shell->dark) return;
  debug(2, "%s colours", flag ? "dark" : "light");
  popup_close(shell);
  shell->dark = flag;
  shell->repaint_all = 1;
  for (ShellFrame &f : shell->frames)
    if (f.shell) {
      shell_dark(f.shell, flag);
      f.dirty = 1;
    }
  if (shell->doc) shell_relayout(shell);
}

}  // extern "C"
