// path-fill [--rounds N] [--curves N]: milliseconds per fill of the same
// paths into a 1024 x 1024 target by the engine's filler and by cairo, and
// their ratio; then the time of one fill of N (200,000) small closed curves.
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "paint/paint.h"
#include "svg/svg.h"

namespace {

// Side of the square target both fillers draw into, and the range of the random triangle corners.
constexpr int side = 1024;

// A drawing sink: the same calls reach the engine's builder or cairo.
struct Sink {
  // Shapes draw only through these calls, so velt and cairo get the same coordinates, and the cost
  // of the indirect calls falls within both timings.
  std::function<void(float, float)> move, line;
  std::function<void(float, float, float, float, float, float)> cubic;
  std::function<void()> close;
};

void star(const Sink &s) {
  const int points = 2000;
  for (int i = 0; i < points; i++) {
    // Even points lie on radius 500 and odd ones on 180, which makes 1,000 spikes. Point 0 is
    // (1012, 512), so the star stays inside the 1024 pixel target.
    double a = i * 2 * M_PI / points, r = i % 2 ? 180 : 500;
    float x = float(512 + r * cos(a)), y = float(512 + r * sin(a));
    // The first point has to open the subpath; the others extend it.
    i ? s.line(x, y) : s.move(x, y);
  }
  s.close();
}

void triangles(const Sink &s) {
  // The fixed seed yields the same triangles on each call, so both fillers and all rounds get
  // equal work.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, side);
  for (int i = 0; i < 1000; i++) {
    s.move(pos(rng), pos(rng));
    s.line(pos(rng), pos(rng));
    s.line(pos(rng), pos(rng));
    s.close();
  }
}

// A closed blob of four cubics around (x, y) of radius r.
void blob(const Sink &s, float x, float y, float r) {
  // Control point distance at which a cubic comes close to a quarter circle: for r = 4 it is
  // 2.2092.
  const float k = 0.5523f * r;
  s.move(x + r, y);
  s.cubic(x + r, y + k, x + k, y + r, x, y + r);
  s.cubic(x - k, y + r, x - r, y + k, x - r, y);
  s.cubic(x - r, y - k, x - k, y - r, x, y - r);
  s.cubic(x + k, y - r, x + r, y - k, x + r, y);
  s.close();
}

// Rows of letter-sized outlines: 5,000 blobs of 4 cubics, 20,000 segments.
void text_like(const Sink &s) {
  for (int i = 0; i < 5000; i++) {
    // 100 columns 10 px apart in 50 rows 20 px apart: blob 205 sits in column 5, row 2, at (58,
    // 50). Radii cycle through 4, 5 and 6, so neighbours can overlap.
    float x = 8 + float(i % 100) * 10, y = 10 + float(i / 100) * 20;
    blob(s, x, y, 4 + float(i % 3));
  }
}

// A global because a shape function receives nothing but the sink; --curves overwrites it.
int scattered_count = 200000;

void scattered(const Sink &s) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(0, 1000);
  // Centres span the 1000 pixel target, so blobs near an edge can reach up to 1.5 px beyond it.
  for (int i = 0; i < scattered_count; i++) blob(s, pos(rng), pos(rng), 1.5f);
}

// Times path building, filling and freeing together. px must hold w * w * 4 bytes.
double velt_fill(void (*shape)(const Sink &), std::vector<uint8_t> &px, int w) {
  auto t0 = std::chrono::steady_clock::now();
  EdgeList edges = {}, segments = {};
  const float m[6] = {1, 0, 0, 1, 0, 0};
  PathBuilder b = path_builder(&edges, &segments, m);
  // The lambdas capture b by reference, so the sink must not outlive this call.
  Sink s{[&](float x, float y) { path_move_to(&b, x, y); }, [&](float x, float y) { path_line_to(&b, x, y); },
         [&](float a, float c, float d, float e, float f, float g) { path_cubic_to(&b, a, c, d, e, f, g); },
         [&] { path_close(&b); }};
  shape(s);
  path_close_fill(&b);
  PaintTarget t = {};
  t.pixels = px.data();
  t.width = t.height = w;
  t.stride = w * 4;
  t.clip_x1 = t.clip_y1 = w;
  t.opacity = 1;
  const uint8_t black[4] = {0, 0, 0, 255};
  // The edge list is read only after the last builder call, when its pointer and count are final.
  fill_edges(&t, edges.items, edges.count, 0, black, nullptr);
  free(edges.items);
  free(segments.items);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double cairo_fill_ms(void (*shape)(const Sink &), cairo_t *cr) {
  auto t0 = std::chrono::steady_clock::now();
  Sink s{[&](float x, float y) { cairo_move_to(cr, x, y); },
         [&](float x, float y) { cairo_line_to(cr, x, y); },
         [&](float a, float c, float d, float e, float f, float g) { cairo_curve_to(cr, a, c, d, e, f, g); },
         [&] { cairo_close_path(cr); }};
  shape(s);
  // cairo_fill also clears the current path, so the next round starts empty on the same context.
  cairo_fill(cr);
  // Flushing inside the timed span counts any drawing cairo still holds back.
  cairo_surface_flush(cairo_get_target(cr));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  for (int i = 1; i < argc; i++) {
    int *target = strcmp(argv[i], "--rounds") == 0   ? &rounds
                  : strcmp(argv[i], "--curves") == 0 ? &scattered_count
                                                     : nullptr;
    // The tests run left to right: an unknown option or a lacking value stops before argv is read
    // further, and a value such as 0 or abc gives a number below 1 and ends in the usage text.
    if (!target || i + 1 >= argc || (*target = atoi(argv[++i])) < 1) {
      fputs("Usage: path-fill [--rounds N] [--curves N]\n", stderr);
      return 2;
    }
  }
  struct Shape {
    const char *name;
    void (*draw)(const Sink &);
  } shapes[] = {{"star (2,000 points)", star},
                {"triangles (1,000)", triangles},
                {"text outlines (20,000 cubics)", text_like}};
  std::vector<uint8_t> px(size_t(side) * side * 4);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double velt_total = 0, cairo_total = 0;
  for (const Shape &shape : shapes) {
    double v = 0, c = 0;
    for (int r = 0; r < rounds; r++) {
      // Back to white before each velt fill, outside its timed span.
      memset(px.data(), 255, px.size());
      v += velt_fill(shape.draw, px, side);
      c += cairo_fill_ms(shape.draw, cr);
    }
    printf("%s: velt %.2f ms, cairo %.2f ms per fill\n", shape.name, v / rounds, c / rounds);
    velt_total += v / rounds;
    cairo_total += c / rounds;
  }
  // Ratio of the summed means, so slow shapes weigh more: 2 + 4 ms against 4 + 4 ms gives 0.75,
  // and below 1 velt is faster.
  printf("velt/cairo time ratio: %.2f\n", velt_total / cairo_total);
  // The side must match the 1000 passed as w below and the range of the scattered centres.
  std::vector<uint8_t> big(size_t(1000) * 1000 * 4, 255);
  double ms = velt_fill(scattered, big, 1000);
  printf("%d closed curves on 1000 x 1000: velt %.0f ms\n", scattered_count, ms);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return 0;
}
