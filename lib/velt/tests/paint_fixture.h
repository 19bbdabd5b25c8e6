// A small pixel buffer with a PaintTarget over it, for painter tests.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness.h"
#include "layout_fixture.h"
#include "paint/paint.h"

struct Canvas {
  int32_t w, h;
  std::vector<uint8_t> px;
  PaintTarget t;
  // Every byte set to fill (255 white and opaque, 0 a zeroed layer).
  Canvas(int32_t width, int32_t height, uint8_t fill = 255)
      : w(width), h(height), px(size_t(width) * height * 4, fill) {
    memset(&t, 0, sizeof t);
    t.pixels = px.data();
    t.width = w;
    t.height = h;
    t.stride = w * 4;
    t.clip_x1 = w;
    t.clip_y1 = h;
    t.opacity = 1;
  }
  const uint8_t *at(int32_t x, int32_t y) const { return &px[(size_t(y) * w + x) * 4]; }
  std::vector<int> rgba(int32_t x, int32_t y) const {
    const uint8_t *p = at(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  // Sum over all pixels of 255 minus the red byte: the ink of dark paint on white.
  long ink() const {
    long s = 0;
    for (size_t i = 0; i < px.size(); i += 4) s += 255 - px[i];
    return s;
  }
  // The pixels that differ from the fill byte, as a bounding box x0, y0, x1, y1 (ends exclusive).
  std::vector<int> ink_box(uint8_t fill = 255) const {
    std::vector<int> b = {w, h, 0, 0};
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        if (at(x, y)[0] != fill)
          b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
    return b;
  }
  // Writes the pixels as an opaque PNG to look at.
  bool save_png(const std::string &path) const {
    harness::Image img;
    img.width = w;
    img.height = h;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        img.pixels.push_back(uint32_t(at(x, y)[0]) << 16 | at(x, y)[1] << 8 | at(x, y)[2]);
    return img.save_png(path);
  }
};

// A whole page laid out and painted through velt_paint into a buffer whose
// bytes start as fill.
struct PaintedPage {
  int32_t w, h;
  std::vector<uint8_t> px;
  PaintedPage(const std::string &html, int32_t width, int32_t height, uint8_t fill = 0)
      : w(width), h(height), px(size_t(width) * height * 4, fill) {
    LaidOut page(html, width, height);
    EXPECT_EQ(velt_paint(page.doc, px.data(), w, h, w * 4, 0, 0), 0);
  }
  std::vector<int> at(int32_t x, int32_t y) const {
    const uint8_t *p = &px[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // The bounding box x0, y0, x1, y1 of the pixels that are not opaque white.
  std::vector<int> ink_box() const {
    std::vector<int> b = {w, h, 0, 0};
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        if (at(x, y) != std::vector<int>{255, 255, 255, 255})
          b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
    return b;
  }
};
