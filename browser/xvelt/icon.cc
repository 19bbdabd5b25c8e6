// The window icon: an SVG scene rendered on white and on black, whose
// difference gives each pixel's alpha.
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "xvelt.h"

namespace {

// Builds the window icon at three sizes and stores it as a window property. The scene is the
// inside of an svg element that icon_render opens, and it closes that element itself.
// xvelt_set_icon renders each size on two backgrounds, and icon_pixel joins each pair of pixels
// into one ARGB value.
const char icon_scene[] =
    "<rect width=256 height=256 rx=60 fill=#2c3e50 />"
    "<g fill=none stroke-width=13.5 stroke-linecap=round>"
    "<path stroke=#ff7a6e d='M40 92 C 84 20 120 150 216 60' />"
    "<path stroke=#e74c3c d='M40 140 C 96 64 140 200 216 112' />"
    "<path stroke=#b03a2e d='M40 196 C 100 120 150 250 216 168' />"
    "</g></svg>";

// R, G, B, A pixels of the scene at size px on the background colour.
std::vector<uint8_t> icon_render(int size, const char *background) {
  char head[160];
  snprintf(head, sizeof head,
           "<html style=background:%s><body style=margin:0><svg width=%d height=%d viewBox='0 0 256 256'>",
           background, size, size);
  std::string html = std::string(head) + icon_scene;
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
  Node *doc = velt_html_parse(html.data(), html.size(), nullptr);
  // The viewport matches the icon's size; styling and layout must both be done before painting.
  StyleOptions options{};
  options.viewport_width = options.viewport_height = size;
  velt_style_document(doc, &options);
  velt_layout_document(doc, size, size);
  velt_paint(doc, pixels.data(), size, size, size * 4, 0, 0);
  velt_node_free(doc);
  return pixels;
}

}  // namespace

uint32_t icon_pixel(const uint8_t *on_white, const uint8_t *on_black) {
  // White shines through by 255 minus alpha in each channel and black adds nothing.
  // Half-transparent red gives 255, 127, 127 on white and 128, 0, 0 on black: 509 - 128 = 381, a
  // third is 127, so alpha is 128.
  int diff = (on_white[0] + on_white[1] + on_white[2]) - (on_black[0] + on_black[1] + on_black[2]);
  int alpha = diff < 0 ? 255 : 255 - diff / 3;
  uint32_t rgb[3] = {0, 0, 0};
  // On black a channel is already scaled by alpha, so dividing restores it: 128 * 255 / 128 = 255.
  // Alpha 0 skips the division, and the cap catches rounding above 255.
  for (int c = 0; c < 3 && alpha > 0; ++c) rgb[c] = std::min(255u, on_black[c] * 255u / static_cast<unsigned>(alpha));
  return static_cast<uint32_t>(alpha) << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

void xvelt_set_icon() {
  std::vector<unsigned long> data;  // format-32 items travel as longs
  for (int size : {48, 32, 16}) {
    std::vector<uint8_t> white = icon_render(size, "#fff"), black = icon_render(size, "#000");
    // Each size is its width, its height and then its pixels by rows, one after another: 2306 +
    // 1026 + 258 = 3590 items.
    data.push_back(static_cast<unsigned long>(size));
    data.push_back(static_cast<unsigned long>(size));
    for (size_t i = 0; i < white.size(); i += 4) data.push_back(icon_pixel(&white[i], &black[i]));
  }
  XChangeProperty(xs.display, xs.window, xs.atom_net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(data.data()), static_cast<int>(data.size()));
}
