// gradient-paint [--rounds N]: milliseconds per frame of a 1280 x 800 box
// painted with a vertical, a diagonal and a repeating linear gradient, a
// radial and a conic one through the background painter, beside cairo's
// linear and radial patterns with the same stops on an image surface, and
// the velt/cairo time ratios of the linear and the radial gradients.
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "layout/layout.h"
#include "paint/paint.h"

namespace {

constexpr int width = 1280, height = 800;

struct Stop {
  double offset, r, g, b;
};

struct Case {
  const char *name;
  const char *css;
  char kind;                      // l linear, r radial, c conic (no cairo peer)
  double x0, y0, x1, y1, radius;  // cairo geometry
  bool repeat;
  std::vector<Stop> stops;
};

// The centred gradient line of a CSS angle in the box: its start and end.
void css_line(double deg, double *x0, double *y0, double *x1, double *y1) {
  double a = deg * M_PI / 180, dx = sin(a), dy = -cos(a);
  double len = fabs(dx * width) + fabs(dy * height);
  *x0 = width / 2.0 - dx * len / 2, *y0 = height / 2.0 - dy * len / 2;
  *x1 = width / 2.0 + dx * len / 2, *y1 = height / 2.0 + dy * len / 2;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"vertical linear",
                 "linear-gradient(#1e5799, #2989d8 50%, #7db9e8)",
                 'l',
                 width / 2.0,
                 0,
                 width / 2.0,
                 height,
                 0,
                 false,
                 {{0, 0x1e / 255., 0x57 / 255., 0x99 / 255.},
                  {0.5, 0x29 / 255., 0x89 / 255., 0xd8 / 255.},
                  {1, 0x7d / 255., 0xb9 / 255., 0xe8 / 255.}}});
  Case diagonal = {"diagonal linear",
                   "linear-gradient(45deg, red, yellow, blue)",
                   'l',
                   0,
                   0,
                   0,
                   0,
                   0,
                   false,
                   {{0, 1, 0, 0}, {0.5, 1, 1, 0}, {1, 0, 0, 1}}};
  css_line(45, &diagonal.x0, &diagonal.y0, &diagonal.x1, &diagonal.y1);
  out.push_back(diagonal);
  // Stripes: one period of 20 px from the start of the gradient line.
  Case stripes = {"repeating linear",
                  "repeating-linear-gradient(30deg, #fff 0 10px, #c33 10px 20px)",
                  'l',
                  0,
                  0,
                  0,
                  0,
                  0,
                  true,
                  {{0, 1, 1, 1}, {0.5, 1, 1, 1}, {0.5, 0.8, 0.2, 0.2}, {1, 0.8, 0.2, 0.2}}};
  double ex, ey;
  css_line(30, &stripes.x0, &stripes.y0, &ex, &ey);
  double len = hypot(ex - stripes.x0, ey - stripes.y0);
  stripes.x1 = stripes.x0 + (ex - stripes.x0) * 20 / len,
  stripes.y1 = stripes.y0 + (ey - stripes.y0) * 20 / len;
  out.push_back(stripes);
  out.push_back({"radial",
                 "radial-gradient(circle 600px at 640px 400px, red, yellow 40%, blue)",
                 'r',
                 640,
                 400,
                 640,
                 400,
                 600,
                 false,
                 {{0, 1, 0, 0}, {0.4, 1, 1, 0}, {1, 0, 0, 1}}});
  out.push_back(
      {"conic", "conic-gradient(from 45deg, red, yellow, lime, blue, red)", 'c', 0, 0, 0, 0, 0, false, {}});
  return out;
}

// A page whose one box carries the case's background, styled and laid out.
struct Page {
  Node *doc;
  explicit Page(const char *css) {
    std::string markup =
        std::string("<body style='margin:0'><div style='width:1280px;height:800px;background:") + css +
        "'></div>";
    doc = velt_html_parse(markup.data(), markup.size(), nullptr);
    velt_style_document(doc, nullptr);
    velt_layout_document(doc, width, height);
  }
  ~Page() { velt_node_free(doc); }
  Box *box() const {
    int32_t n = 0;
    Node **found = velt_query(doc, "div", 1, &n);
    Box *b = n ? found[0]->box : nullptr;
    free(found);
    return b;
  }
};

double velt_ms(const Page &page, std::vector<uint8_t> &px, int rounds) {
  Box *box = page.box();
  PaintTarget t = {};
  t.pixels = px.data();
  t.width = width, t.height = height, t.stride = width * 4;
  t.clip_x1 = width, t.clip_y1 = height;
  t.opacity = 1;
  font_doc = paint_doc = page.doc;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) paint_bg_image(&t, box, 0, 0, width, height);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

double cairo_ms(const Case &c, cairo_surface_t *surface, int rounds) {
  cairo_pattern_t *p = c.kind == 'r' ? cairo_pattern_create_radial(c.x0, c.y0, 0, c.x1, c.y1, c.radius)
                                     : cairo_pattern_create_linear(c.x0, c.y0, c.x1, c.y1);
  for (const Stop &s : c.stops) cairo_pattern_add_color_stop_rgb(p, s.offset, s.r, s.g, s.b);
  cairo_pattern_set_extend(p, c.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source(cr, p);
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) {
    cairo_paint(cr);
    cairo_surface_flush(surface);
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / rounds;
  cairo_destroy(cr);
  cairo_pattern_destroy(p);
  return ms;
}

// The share of pixels (in percent) whose channels differ by more than 2
// between the engine's R, G, B, A pixels and cairo's B, G, R, A words.
double differing(const std::vector<uint8_t> &px, cairo_surface_t *surface) {
  const uint8_t *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  long bad = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const uint8_t *v = &px[(size_t(y) * width + x) * 4], *c = data + size_t(y) * stride + x * 4;
      bool off = false;
      for (int k = 0; k < 3; k++) off = off || abs(v[k] - c[2 - k]) > 2;
      bad += off;
    }
  return 100.0 * bad / (double(width) * height);
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 20;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--rounds") != 0 || i + 1 >= argc || (rounds = atoi(argv[++i])) < 1) {
      fputs("Usage: gradient-paint [--rounds N]\n", stderr);
      return 2;
    }
  }
  velt_fonts_stub(1);
  std::vector<uint8_t> px(size_t(width) * height * 4, 255);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  double velt_sum[2] = {0, 0}, cairo_sum[2] = {0, 0};
  for (const Case &c : cases()) {
    Page page(c.css);
    double v = velt_ms(page, px, rounds);
    if (c.kind == 'c') {
      printf("%s: velt %.2f ms per frame\n", c.name, v);
      continue;
    }
    double k = cairo_ms(c, surface, rounds);
    printf("%s: velt %.2f ms, cairo %.2f ms per frame (%.2f %% of the pixels differ)\n", c.name, v, k,
           differing(px, surface));
    int slot = c.kind == 'r';
    velt_sum[slot] += v, cairo_sum[slot] += k;
  }
  printf("velt/cairo time ratio (linear): %.2f\n", velt_sum[0] / cairo_sum[0]);
  printf("velt/cairo time ratio (radial): %.2f\n", velt_sum[1] / cairo_sum[1]);
  cairo_surface_destroy(surface);
  return 0;
}
