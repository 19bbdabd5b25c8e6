// svg-render [--corpus DIR] [--rounds N]: parses and draws every SVG file of a
// corpus at 256 x 256 with the engine (as an SVG image) and with librsvg in the
// same process, and prints the files per second of each and their time ratio.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "image/image.h"
#include "velt.h"

namespace {

constexpr int side = 256;

// One file through the engine: decoded as an SVG image and drawn onto white.
void velt_one(const std::string &bytes, std::vector<uint8_t> *pixels) {
  ImageEntry e = {};
  if (!decode_image(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &e)) return;
  memset(pixels->data(), 255, pixels->size());
  PaintTarget t = {};
  t.pixels = pixels->data();
  t.width = t.height = side;
  t.stride = side * 4;
  t.clip_x1 = t.clip_y1 = side;
  t.opacity = 1;
  const uint8_t black[4] = {0, 0, 0, 255};
  draw_image(&t, &e, black, nullptr, 0, 0, side, side);
  velt_node_free(e.svg_doc);
  free(e.pixels);
}

void rsvg_one(const std::string &bytes, cairo_surface_t *surface) {
  GError *error = nullptr;
  RsvgHandle *h = rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(bytes.data()), bytes.size(), &error);
  if (!h) {
    g_clear_error(&error);
    return;
  }
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  RsvgRectangle viewport = {0, 0, side, side};
  if (!rsvg_handle_render_document(h, cr, &viewport, &error)) g_clear_error(&error);
  cairo_destroy(cr);
  g_object_unref(h);
}

int usage() {
  fprintf(stderr, "Usage: svg-render [--corpus DIR] [--rounds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string corpus = "/usr/share/icons/Adwaita";
  int rounds = 3;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--corpus") == 0 && i + 1 < argc)
      corpus = argv[++i];
    else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = atoi(argv[++i]);
    else
      return usage();
  }
  std::vector<CorpusFile> files = corpus_load(corpus, ".svg");
  if (files.empty() || rounds < 1) {
    fprintf(stderr, "svg-render: no SVG files under %s\n", corpus.c_str());
    return 1;
  }
  std::vector<uint8_t> pixels(size_t(side) * side * 4);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  double velt_s = 0, rsvg_s = 0;
  for (int r = 0; r < rounds; r++) {
    BenchClock::time_point t0 = BenchClock::now();
    for (const CorpusFile &f : files) velt_one(f.bytes, &pixels);
    velt_s += seconds_since(t0);
    BenchClock::time_point t1 = BenchClock::now();
    for (const CorpusFile &f : files) rsvg_one(f.bytes, surface);
    rsvg_s += seconds_since(t1);
  }
  cairo_surface_destroy(surface);
  double n = static_cast<double>(files.size()) * rounds;
  printf("corpus: %zu SVG files, %d rounds, %d x %d\n", files.size(), rounds, side, side);
  printf("velt: %.1f files/s\n", n / velt_s);
  printf("librsvg: %.1f files/s\n", n / rsvg_s);
  printf("velt/librsvg time ratio: %.2f\n", velt_s / rsvg_s);
  return 0;
}
