// Raster primitives on small buffers: coverage, opacity, byte order, clips,
// rounded rectangles, corner radii and masks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "layout_fixture.h"
#include "paint_fixture.h"

namespace {

const uint8_t black[4] = {0, 0, 0, 255};
const uint8_t red[4] = {255, 0, 0, 255};

using Px = std::vector<int>;

// Pixels that differ from the fill, as (x, y) pairs.
std::vector<std::pair<int, int>> changed(const Canvas &c, uint8_t fill) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++)
      for (int k = 0; k < 4; k++)
        if (c.at(x, y)[k] != fill) {
          out.push_back({x, y});
          break;
        }
  return out;
}

TEST(PaintRaster, DivisionAndPixelEdges) {
  for (int v : {0, 255, 128 * 255, 254 * 255, 255 * 255}) EXPECT_EQ(div255(v), (v + 127) / 255) << v;
  EXPECT_EQ(px_start(-0.5f), -1);
  EXPECT_EQ(px_end(-0.5f), 0);
  EXPECT_EQ(px_start(-1e12f), -1000000000);
  EXPECT_EQ(px_end(1e12f), 1000000000);
}

TEST(PaintRaster, FillRectQuarterPixels) {
  Canvas c(4, 4);
  fill_rect(&c.t, black, 0.5f, 0.5f, 1, 1);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++) EXPECT_EQ(c.rgba(x, y), (Px{191, 191, 191, 255})) << x << "," << y;
  EXPECT_EQ(changed(c, 255).size(), 4u);
}

TEST(PaintRaster, FillRectOpacityOrderAndFastPath) {
  struct Case {
    const char *name;
    uint8_t fill;
    float opacity;
    int bgra;
    uint8_t color[4];
    Px want;  // pixel (1, 1) of a rectangle covering the whole target
  } cases[] = {
      {"opaque on white", 255, 1, 0, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {"half opacity on a zeroed layer", 0, 0.5f, 0, {255, 0, 0, 255}, {128, 0, 0, 128}},
      {"bgra receives blue first", 255, 1, 1, {10, 20, 30, 255}, {30, 20, 10, 255}},
      {"half alpha on white", 255, 1, 0, {0, 0, 0, 128}, {127, 127, 127, 255}},
      {"half alpha on a zeroed layer", 0, 1, 0, {255, 255, 255, 128}, {128, 128, 128, 128}},
  };
  for (const Case &k : cases) {
    Canvas c(3, 3, k.fill);
    c.t.opacity = k.opacity;
    c.t.bgra = k.bgra;
    fill_rect(&c.t, k.color, 0, 0, 3, 3);
    EXPECT_EQ(c.rgba(1, 1), k.want) << k.name;
    EXPECT_EQ(c.rgba(0, 0), k.want) << k.name;
  }
}

TEST(PaintRaster, FillRectChangesNothing) {
  const uint8_t clear[4] = {0, 0, 0, 0};
  struct Case {
    const char *name;
    const uint8_t *color;
    float x, y, w, h;
    bool probe, empty_clip;
  } cases[] = {
      {"alpha 0", clear, 0, 0, 4, 4, false, false},
      {"width 0", black, 1, 1, 0, 2, false, false},
      {"negative height", black, 1, 1, 2, -2, false, false},
      {"probe set", black, 0, 0, 4, 4, true, false},
      {"empty clip", black, 0, 0, 4, 4, false, true},
      {"far right", black, 1e12f, 0, 4, 4, false, false},
      {"far left", black, -1e12f, 0, 1e6f, 4, false, false},
  };
  Box probe = {};
  for (const Case &k : cases) {
    Canvas c(4, 4);
    if (k.probe) c.t.probe = &probe;
    if (k.empty_clip) clip_intersect(&c.t, 2, 2, 2, 3);
    fill_rect(&c.t, k.color, k.x, k.y, k.w, k.h);
    EXPECT_TRUE(changed(c, 255).empty()) << k.name;
    fill_round(&c.t, k.color, k.x, k.y, k.w, k.h, 1);
    EXPECT_TRUE(changed(c, 255).empty()) << k.name << " (rounded)";
  }
}

TEST(PaintRaster, HugeRectanglesAreClamped) {
  Canvas c(4, 4);
  fill_rect(&c.t, black, -1e12f, -1e12f, 2e12f, 2e12f);
  EXPECT_EQ(c.ink(), 16 * 255);
  Canvas d(4, 4);
  d.t.origin_x = 2;  // pixel 0 covers document x 2 to 3
  fill_rect(&d.t, black, 3.5f, -1e12f, 1e12f, 2e12f);
  EXPECT_EQ(d.rgba(0, 3), (Px{255, 255, 255, 255}));
  EXPECT_EQ(d.rgba(1, 3), (Px{127, 127, 127, 255}));
  EXPECT_EQ(d.rgba(3, 0), (Px{0, 0, 0, 255}));
}

TEST(PaintRaster, ClipAndOrigin) {
  Canvas c(6, 6);
  c.t.origin_x = 10;
  c.t.origin_y = 20;
  clip_intersect(&c.t, 11.5f, 21, 14, 30);
  EXPECT_EQ(c.t.clip_x0, 1);
  EXPECT_EQ(c.t.clip_y0, 1);
  EXPECT_EQ(c.t.clip_x1, 4);
  EXPECT_EQ(c.t.clip_y1, 6);
  fill_rect(&c.t, black, 0, 0, 100, 100);
  auto px = changed(c, 255);
  EXPECT_EQ(px.size(), 15u);
  EXPECT_EQ(px.front(), std::make_pair(1, 1));
  clip_intersect(&c.t, 0, 0, 5, 5);
  EXPECT_EQ(c.t.clip_x1, c.t.clip_x0);
}

TEST(PaintRaster, SnapRoundsHalfAwayFromZero) {
  Canvas c(4, 4);
  c.t.origin_x = 0.25f;
  float x = -0.25f, y = 2.5f, w = 1.0f, h = 1.0f;  // x - origin = -0.5
  snap_rect(&c.t, &x, &y, &w, &h);
  EXPECT_FLOAT_EQ(x, -0.75f);
  EXPECT_FLOAT_EQ(w, 2.0f);  // round(0.5) - round(-0.5)
  EXPECT_FLOAT_EQ(y, 3.0f);
  EXPECT_FLOAT_EQ(h, 1.0f);
}

TEST(PaintRaster, RadiiClampAndInner) {
  CornerRadii r = {{60, 60, 0, 0}, {10, 10, 0, 0}};
  radii_clamp(&r, 100, 100);
  EXPECT_FLOAT_EQ(r.rx[0], 50);
  EXPECT_FLOAT_EQ(r.rx[1], 50);
  EXPECT_FLOAT_EQ(r.ry[0], 10 * 100.0f / 120);
  CornerRadii z = {{10, -5, 8, 8}, {0, 4, 8, 8}};
  radii_clamp(&z, 100, 100);
  EXPECT_EQ(z.rx[0], 0);  // (10, 0): square
  EXPECT_EQ(z.rx[1], 0);  // negative made 0, so its pair too
  EXPECT_EQ(z.ry[1], 0);
  CornerRadii in;
  const float widths[4] = {2, 3, 4, 5};  // top, right, bottom, left
  radii_inner(&r, widths, &in);
  EXPECT_FLOAT_EQ(in.rx[0], 45);
  EXPECT_FLOAT_EQ(in.rx[1], 47);
  EXPECT_FLOAT_EQ(in.ry[0], r.ry[0] - 2);
  EXPECT_EQ(in.rx[2], 0);
}

TEST(PaintRaster, RoundRectCoverageAndPoints) {
  CornerRadii r = {{4, 4, 4, 4}, {4, 4, 4, 4}};
  struct Case {
    float px, py;
    int want_min, want_max;
  } cases[] = {
      {4, 4, 255, 255},  // interior, whole-pixel test
      {0, 5, 255, 255},  // left edge below the corner box
      {0, 0, 0, 0},      // outer corner pixel is outside the arc
      {1, 1, 1, 254},    // on the arc
      {10, 10, 0, 0},    // beyond the rectangle
  };
  for (const Case &k : cases) {
    int v = round_rect_coverage(&r, k.px, k.py, 0, 0, 10, 10);
    EXPECT_GE(v, k.want_min) << k.px << "," << k.py;
    EXPECT_LE(v, k.want_max) << k.px << "," << k.py;
  }
  EXPECT_TRUE(corner_outside(&r, 0.2f, 0.2f, 0, 0, 10, 10));
  EXPECT_FALSE(corner_outside(&r, 5, 0.2f, 0, 0, 10, 10));
  EXPECT_TRUE(round_rect_contains(&r, 9, 5, 0, 0, 10, 10));
  EXPECT_FALSE(round_rect_contains(&r, 10.5f, 5, 0, 0, 10, 10));
  EXPECT_FALSE(round_rect_contains(&r, 9.9f, 9.9f, 0, 0, 10, 10));
}

TEST(PaintRaster, RoundedFills) {
  // Radii (10, 0) at the top-left corner: square.
  Canvas a(12, 12);
  CornerRadii square = {{10, 0, 0, 0}, {0, 0, 0, 0}};
  fill_round_rect(&a.t, &square, black, 0, 0, 12, 12);
  EXPECT_EQ(a.rgba(0, 0), (Px{0, 0, 0, 255}));
  // A radius above half the rectangle is not reduced: every point lies in the
  // top-left corner's region, so the fill is that ellipse's part of the square.
  Canvas b(10, 10);
  fill_round(&b.t, black, 0, 0, 10, 10, 20);
  EXPECT_EQ(b.rgba(9, 9), (Px{0, 0, 0, 255}));
  EXPECT_EQ(b.rgba(0, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(b.rgba(4, 4), (Px{255, 255, 255, 255}));  // (4.9 - 20)^2 x 2 > 20^2
  EXPECT_GT(b.ink(), 10 * 255);
  // The span fast path and the pixel-by-pixel path agree.
  Canvas fast(16, 16), slow(16, 16);
  slow.t.opacity = 0.999999f;  // not exactly 1: no fast path
  fill_round(&fast.t, black, 1.5f, 1.25f, 13, 13.5f, 4);
  fill_round(&slow.t, black, 1.5f, 1.25f, 13, 13.5f, 4);
  EXPECT_EQ(fast.px, slow.px);
}

TEST(PaintRaster, RoundClipMasks) {
  Canvas c(20, 20);
  CornerRadii r = {{5, 5, 5, 5}, {5, 5, 5, 5}};
  PaintTarget saved;
  ASSERT_EQ(round_clip_push(&c.t, &r, &saved, 4, 4, 10, 10), 1);
  EXPECT_EQ(c.t.mask_x0, 4);
  EXPECT_EQ(c.t.mask_x1, 14);
  fill_rect(&c.t, red, 0, 0, 20, 20);
  for (auto [x, y] : changed(c, 255)) {
    EXPECT_TRUE(x >= 4 && x < 14 && y >= 4 && y < 14) << x << "," << y;
  }
  EXPECT_EQ(c.rgba(9, 9), (Px{255, 0, 0, 255}));
  EXPECT_EQ(c.rgba(4, 4), (Px{255, 255, 255, 255}));
  // A nested mask multiplies the old one; outside the old rectangle it is 0.
  PaintTarget saved2;
  ASSERT_EQ(round_clip_push(&c.t, &r, &saved2, 0, 0, 10, 10), 1);
  EXPECT_EQ(c.t.mask[0], 0);  // (0, 0) lies outside the first mask
  int32_t row = c.t.mask_x1 - c.t.mask_x0;
  EXPECT_EQ(c.t.mask[6 * row + 6], 255);
  mask_restore(&c.t, &saved2);
  EXPECT_EQ(c.t.mask, saved2.mask);
  EXPECT_EQ(c.t.mask_x0, 4);
  mask_restore(&c.t, &saved);
  EXPECT_EQ(c.t.mask, nullptr);
}

TEST(PaintRaster, RoundClipNotNeeded) {
  Canvas c(10, 10);
  PaintTarget saved;
  CornerRadii flat = {{0, 0, 0, 0}, {5, 5, 5, 5}};
  EXPECT_EQ(round_clip_push(&c.t, &flat, &saved, 2, 2, 5, 5), 0);
  CornerRadii r = {{5, 5, 5, 5}, {5, 5, 5, 5}};
  // Corners far outside the clip: the straight part covers it.
  EXPECT_EQ(round_clip_push(&c.t, &r, &saved, -20, -20, 50, 50), 0);
  // Edges outside but a corner reaching in.
  EXPECT_EQ(round_clip_push(&c.t, &r, &saved, -1, -1, 12, 12), 1);
  mask_restore(&c.t, &saved);
  // Empty area: a one-byte mask that hides everything.
  ASSERT_EQ(round_clip_push(&c.t, &r, &saved, 30, 30, 10, 10), 1);
  fill_rect(&c.t, black, 0, 0, 10, 10);
  EXPECT_EQ(c.ink(), 0);
  mask_restore(&c.t, &saved);
}

TEST(PaintRaster, RoundClipOfStyledBox) {
  LaidOut page(
      "<div id=a style='width:20px;height:10px;padding:3px;border:2px solid;border-radius:12px'></div>"
      "<div id=b style='width:20px;height:10px'></div>");
  Box *a = page.box("a"), *b = page.box("b");
  ASSERT_TRUE(a && b);
  Canvas c(60, 100);
  PaintTarget saved;
  CornerRadii r = radii_from_style(a->style, 30, 20);
  EXPECT_FLOAT_EQ(r.rx[0], 10);  // 12 + 12 on a side of 20
  ASSERT_EQ(round_clip_box(&c.t, a, 0, &saved), 1);
  float px = a->x - a->padding[3];
  EXPECT_EQ(c.t.mask_x0, px_start(px));
  EXPECT_EQ(c.t.mask_x1 - c.t.mask_x0, 26);  // the padding box
  mask_restore(&c.t, &saved);
  EXPECT_EQ(round_clip_box(&c.t, b, 0, &saved), 0);
}

}  // namespace

namespace {

// A picture of the primitives to look at: build/tests/paint-primitives.png.
TEST(PaintRaster, PrimitivesPicture) {
  Canvas c(160, 80);
  const uint8_t blue[4] = {0, 96, 223, 255}, green[4] = {23, 163, 74, 160};
  fill_rect(&c.t, black, 4.5f, 4.25f, 30, 0.5f);
  fill_round(&c.t, blue, 10, 10, 60, 40, 12);
  CornerRadii r = {{20, 0, 20, 4}, {20, 0, 10, 4}};
  fill_round_rect(&c.t, &r, green, 40, 30, 70, 40);
  PaintTarget saved;
  ASSERT_EQ(round_clip_push(&c.t, &r, &saved, 115, 10, 40, 60), 1);
  fill_rect(&c.t, red, 100, 0, 60, 80);
  mask_restore(&c.t, &saved);
  std::string path = harness::build_dir() + "/tests/paint-primitives.png";
  ASSERT_TRUE(c.save_png(path));
  EXPECT_EQ(c.rgba(40, 30), (Px{0, 96, 223, 255}));
  EXPECT_EQ(c.rgba(135, 40), (Px{255, 0, 0, 255}));
  EXPECT_EQ(c.rgba(116, 11), (Px{255, 255, 255, 255}));
}

}  // namespace
