// Box shadows: the box blurs against direct sums, the compressed mask axes,
// blur margins, the mask cache's sharing rules, and cached masks against a
// mask built directly over the whole canvas.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "layout_fixture.h"
#include "paint/paint.h"
#include "paint_fixture.h"
#include "render_pages.h"

namespace {

// One box pass read straight from its definition.
std::vector<uint8_t> direct_box(const std::vector<uint8_t> &in, int32_t left, int32_t right) {
  // The window counts the sample itself: left 2 and right 1 average 4 samples.
  int32_t n = static_cast<int32_t>(in.size()), window = left + right + 1;
  std::vector<uint8_t> out(in);
  for (int32_t i = 0; i < n; i++) {
    uint32_t sum = 0;
    // Positions past either end repeat the end sample. Sums read the untouched input, not out, so
    // results already written don't feed into later ones.
    for (int32_t j = i - left; j <= i + right; j++) sum += in[std::clamp(j, 0, n - 1)];
    // Adding half the window rounds to nearest: a sum of 10 over 4 gives (10 + 2) / 4 = 3.
    out[i] = static_cast<uint8_t>((sum + window / 2) / window);
  }
  return out;
}

// The level is redrawn about once in five samples, which gives flat stretches with sudden steps,
// much like the edges of a mask, rather than plain noise.
std::vector<uint8_t> random_run(std::mt19937 &rng, int32_t n) {
  std::vector<uint8_t> v(n);
  int32_t level = 0;
  for (int32_t i = 0; i < n; i++) {
    if (rng() % 5 == 0) level = static_cast<int32_t>(rng() % 256);
    v[i] = static_cast<uint8_t>(level);
  }
  return v;
}

// The seeds are fixed, so a failing round comes back with the same data on the next run.
TEST(PaintShadow, BoxBlurMatchesADirectSum) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    int32_t n = 1 + static_cast<int32_t>(rng() % 200), step = 1 + static_cast<int32_t>(rng() % 3);
    // Small windows, and windows past the reciprocal's limit of 4000.
    bool wide = round % 10 == 0;
    // Wide rounds draw each side from 1000 to 3999, so windows run from 2001 to 7999 and fall on
    // both sides of the 4000 limit. They are also far longer than the run, at most 200 samples, so
    // nearly all of the sum comes from repeated ends.
    int32_t left = static_cast<int32_t>(rng() % (wide ? 3000 : 40)) + (wide ? 1000 : 0);
    int32_t right = static_cast<int32_t>(rng() % (wide ? 3000 : 40)) + (wide ? 1000 : 0);
    // The bytes between samples hold 77. A column blur runs with a step equal to the row length,
    // so a write between samples would damage neighbouring columns.
    std::vector<uint8_t> run = random_run(rng, n), strided(size_t(n) * step, 77), scratch(n);
    for (int32_t i = 0; i < n; i++) strided[size_t(i) * step] = run[i];
    box_blur(strided.data(), n, step, left, right, scratch.data());
    std::vector<uint8_t> want = direct_box(run, left, right);
    for (int32_t i = 0; i < n; i++) {
      ASSERT_EQ(strided[size_t(i) * step], want[i]) << "round " << round << " sample " << i;
      for (int32_t s = 1; s < step; s++) ASSERT_EQ(strided[size_t(i) * step + s], 77) << "between samples";
    }
  }
}

TEST(PaintShadow, Blur3IsThreeOffsetBoxes) {
  std::mt19937 rng(11);
  for (int32_t d = 0; d <= 12; d++) {
    std::vector<uint8_t> run = random_run(rng, 150), got = run, scratch(run.size());
    blur3(got.data(), static_cast<int32_t>(got.size()), 1, d, scratch.data());
    std::vector<uint8_t> want = run;
    if (d > 1) {
      // For odd d the three windows are all d wide: d 5 gives l 2, c 2. For even d, two windows of
      // d lean opposite ways so that their half-sample shifts cancel, and the third is d + 1 wide
      // and centred: d 4 gives l 2, c 1 and windows 4, 4, 5. With d 0 or 1 the run stays
      // unchanged.
      int32_t l = d >> 1, c = d % 2 ? l : l - 1;
      want = direct_box(direct_box(direct_box(run, l, c), c, l), l, l);
    }
    EXPECT_EQ(got, want) << "d " << d;
  }
  // A constant run stays as it is, whatever the window.
  std::vector<uint8_t> flat(50, 200), scratch(50);
  blur3(flat.data(), 50, 1, 9, scratch.data());
  EXPECT_EQ(flat, std::vector<uint8_t>(50, 200));
}

// A shadow axis stores fewer samples than it covers, by folding a straight stretch of equal
// samples into one. This checks the mapping from real to stored positions and that the fold stays
// clear of the corners.
TEST(PaintShadow, AxisRoundTrips) {
  std::mt19937 rng(3);
  for (int round = 0; round < 500; round++) {
    int32_t u = static_cast<int32_t>(rng() % 20), k = static_cast<int32_t>(rng() % 15);
    // Everything is in eighths of a pixel, which floats hold exactly, so the floor and ceil below
    // have no rounding error. The + 1 keeps b at least one pixel beyond a.
    float a = static_cast<float>(static_cast<int32_t>(rng() % 4000) - 2000) / 8;
    float b = a + static_cast<float>(rng() % 4000) / 8 + 1;
    float r[4];
    for (float &v : r) v = static_cast<float>(rng() % 200) / 8;
    ShadowAxis ax;
    shadow_axis(u, k, &ax, a, b, r);
    EXPECT_EQ(ax.first, static_cast<int32_t>(floorf(a)) - u);
    EXPECT_EQ(ax.first + ax.length, static_cast<int32_t>(ceilf(b)) + u);
    ASSERT_GE(ax.removed, 0);
    int32_t stored = ax.length - ax.removed, last = -1;
    for (int32_t p = ax.first; p < ax.first + ax.length; p++) {
      int32_t i = p - ax.first;
      // Positions up to split map straight across; later ones shift down by removed but not below
      // split. With split 10 and removed 5, positions 10 to 15 all become 10, and 16 becomes 11.
      if (i > ax.split) i = std::max(ax.split, i - ax.removed);
      ASSERT_GE(i, 0);
      ASSERT_LT(i, stored);
      // Stored indices must not go backwards, or part of the mask would appear out of order.
      ASSERT_GE(i, last);
      // Back to the real position, except inside the run folded onto the split.
      int32_t back = ax.first + (i > ax.split ? i + ax.removed : i);
      if (i != ax.split) {
        EXPECT_EQ(back, p);
      } else {
        EXPECT_LE(p - back, ax.removed);
      }
      last = i;
    }
    if (ax.removed > 0) {
      // The folded run lies in the straight middle, k samples clear of both corners.
      int32_t m = static_cast<int32_t>(ceilf(std::max(a + r[0], a + r[1]))) + 1;
      int32_t e = static_cast<int32_t>(floorf(std::min(b - r[2], b - r[3]))) - 1;
      // A blur that reaches k samples either way sees only the straight edge from inside this
      // range. The folded samples are then equal and one stored sample can stand for them all.
      EXPECT_GE(ax.first + ax.split, m + k);
      EXPECT_LE(ax.first + ax.split + ax.removed + 1, e - k);
    }
  }
}

const uint8_t black[4] = {0, 0, 0, 255};

// A canvas together with the corner radii of one box. Radii start at 0, square corners, and tests
// set them before painting.
struct Shadowed {
  Canvas c;
  CornerRadii outer = {}, inner = {};
  explicit Shadowed(int32_t w = 140, int32_t h = 140) : c(w, h) {}
  // The rectangle given is the border box; the padding box handed on as the inner one is it shrunk
  // by border on all four sides.
  void paint(const BoxShadow &s, float x, float y, float w, float h, float border = 0) {
    paint_shadow(&c.t, &s, &outer, &inner, x, y, w, h, x + border, y + border, w - 2 * border, h - 2 * border);
  }
};

BoxShadow shadow(float x, float y, float blur, float spread, const uint8_t rgba[4] = black, int inset = 0) {
  BoxShadow s = {};
  s.x = x, s.y = y, s.blur = blur, s.spread = spread, s.inset = inset;
  memcpy(s.rgba, rgba, 4);
  return s;
}

// The shape is the box grown by the 1 px spread, 79 to 121, and u comes on top. The table follows
// the formula in direct_shadow: a blur of 10 gives d 9 and u ((27 + 1) >> 1) + 1 = 15. Without
// blur the ink must match the shape exactly.
TEST(PaintShadow, BlurMarginsBoundTheInk) {
  // blur, the margin u beyond the shape that the mask may reach.
  const struct {
    float blur;
    int32_t u;
  } cases[] = {{0, 0}, {2, 4}, {10, 15}, {30, 43}};
  for (const auto &c : cases) {
    Shadowed s(240, 240);
    s.paint(shadow(0, 0, c.blur, 1), 80, 80, 40, 40);
    std::vector<int> box = s.c.ink_box();
    EXPECT_GE(box[0], 80 - 1 - c.u) << c.blur;
    EXPECT_LE(box[2], 120 + 1 + c.u) << c.blur;
    EXPECT_EQ(s.c.rgba(100, 100), std::vector<int>({255, 255, 255, 255})) << "under the box";
    if (c.blur == 0) {
      EXPECT_EQ(box, std::vector<int>({79, 79, 121, 121}));
    }
  }
  Shadowed s;
  s.paint(shadow(0, 0, 10, 0), 50, 50, 40, 40);
  for (int32_t x = 0; x < 140; x++)
    for (int32_t y = 0; y < 140; y++)
      if (x < 50 - 16 || x >= 90 + 16 || y < 50 - 16 || y >= 90 + 16) {
        ASSERT_EQ(s.c.at(x, y)[0], 255) << x << "," << y;
      }
  // The loop above would also pass with no shadow at all, so this asks for visible ink close to
  // the edge.
  EXPECT_LT(s.c.at(47, 70)[0], 220) << "3 px outside";
}

TEST(PaintShadow, OffsetSpreadAndInsetFill) {
  Shadowed s;
  const uint8_t red[4] = {255, 0, 0, 255};
  // The box is x 0 to 80, y 10 to 50. Offset and spread make the shadow x 7 to 93, y 12 to 58, so
  // (90, 50) is in it, (95, 50) is past it, and (40, 30) is in it but under the box.
  s.paint(shadow(10, 5, 0, 3, red), 0, 10, 80, 40);
  EXPECT_EQ(s.c.rgba(90, 50), std::vector<int>({255, 0, 0, 255}));
  EXPECT_EQ(s.c.rgba(95, 50), std::vector<int>({255, 255, 255, 255}));
  EXPECT_EQ(s.c.rgba(40, 30), std::vector<int>({255, 255, 255, 255})) << "never under the box";
  // Spread past half the padding box: the whole padding box, inside the border.
  Shadowed in;
  // The padding box is 50 x 30, from (25, 25). A spread of 30 takes 60 off each dimension, so no
  // unshadowed hole remains in the middle.
  in.paint(shadow(0, 0, 4, 30, red, 1), 20, 20, 60, 40, 5);
  for (int32_t y = 25; y < 55; y++)
    for (int32_t x = 25; x < 75; x++) ASSERT_EQ(in.c.rgba(x, y), std::vector<int>({255, 0, 0, 255}));
  EXPECT_EQ(in.c.rgba(22, 40), std::vector<int>({255, 255, 255, 255})) << "the border stays";
}

// The counters are global and keep growing across tests, so create a Delta before painting and
// read only the differences.
struct Delta {
  ShadowStats before = shadow_stats;
  uint64_t hits() const { return shadow_stats.hits - before.hits; }
  uint64_t misses() const { return shadow_stats.misses - before.misses; }
  uint64_t uncached() const { return shadow_stats.uncached - before.uncached; }
};

// The pixels of a w x h block at x, y.
std::vector<uint8_t> block(const Canvas &c, int32_t x, int32_t y, int32_t w, int32_t h) {
  std::vector<uint8_t> out;
  for (int32_t j = y; j < y + h; j++) out.insert(out.end(), c.at(x, j), c.at(x, j) + w * 4);
  return out;
}

// Each case uses a size of its own, since a mask left by an earlier case would turn an expected
// miss into a hit.
TEST(PaintShadow, CacheSharing) {
  {
    Delta d;
    Shadowed s(300, 100);
    s.outer.rx[0] = s.outer.ry[0] = 7;
    s.paint(shadow(1, 2, 6, 0), 20, 20, 37, 29);
    // Moved by 103 whole pixels, the edges keep the same fractions, so the mask fits again.
    s.paint(shadow(1, 2, 6, 0), 23 + 100, 20, 37, 29);
    EXPECT_EQ(d.misses(), 1u);
    EXPECT_EQ(d.hits(), 1u);
    EXPECT_EQ(block(s.c, 0, 0, 90, 100), block(s.c, 103, 0, 90, 100)) << "the same shadow";
  }
  {
    Delta d;
    Shadowed s(100, 100);
    s.paint(shadow(0, 0, 6, 0), 10.5f, 20, 41, 31);
    // Here the left edge sits at .25 instead of .5 of a pixel, so its coverage differs and the
    // first mask can't be reused.
    s.paint(shadow(0, 0, 6, 0), 10.25f, 20, 41, 31);
    EXPECT_EQ(d.misses(), 2u);
  }
  {
    Delta d;
    const uint8_t clear[4] = {0, 0, 0, 0};
    Shadowed s;
    s.paint(shadow(0, 0, 6, 0, clear), 20, 20, 43, 33);
    // A colour with alpha 0 is turned away before the cache is consulted, so no counter moves.
    EXPECT_EQ(d.misses() + d.hits() + d.uncached(), 0u);
    EXPECT_EQ(s.c.ink(), 0);
  }
  {
    // A circle has no straight run to fold: over 0x100000 samples.
    Delta d;
    Shadowed a(200, 200), b(200, 200);
    for (int k = 0; k < 4; k++) a.outer.rx[k] = a.outer.ry[k] = b.outer.rx[k] = b.outer.ry[k] = 550;
    // The circle is 1100 across, and 1100 x 1100 = 1210000 samples exceed 0x100000 = 1048576. Its
    // top point is at (100, 100), so the small canvas sees just the upper part.
    a.paint(shadow(0, 0, 10, 0), -450, 100, 1100, 1100);
    b.paint(shadow(0, 0, 10, 0), -450, 100, 1100, 1100);
    EXPECT_EQ(d.uncached(), 2u);
    EXPECT_EQ(d.misses() + d.hits(), 0u);
    EXPECT_EQ(a.c.px, b.c.px);
    EXPECT_LT(a.c.at(100, 97)[0], 230) << "3 px above the circle";
    EXPECT_EQ(a.c.at(100, 80)[0], 255) << "20 px above it";
  }
}

// The outer or inset shadow with a mask built directly over the canvas: every
// pixel sampled, blurred by rows then columns, cut by the box.
void direct_shadow(Canvas &c, const BoxShadow &s, const CornerRadii &r, float x, float y, float w, float h) {
  int32_t d = static_cast<int32_t>(floorf(s.blur * 0.5f * 1.87997f + 0.5f));
  // g pads the canvas so that blurring near its edge reads real coverage instead of repeated end
  // samples. A blur of 10 gives u 15 and g 32, and mask index i stands for canvas pixel i - g.
  int32_t u = d < 2 ? 0 : ((3 * d + 1) >> 1) + 1, g = 2 * u + 2;
  int32_t mw = c.w + 2 * g, mh = c.h + 2 * g;
  std::vector<uint8_t> mask(size_t(mw) * mh), scratch(std::max(mw, mh));
  // Only the offset is applied, not s.spread, so callers must pass a spread of 0.
  float sx = x + s.x, sy = y + s.y;
  CornerRadii rs = r;
  radii_clamp(&rs, w, h);
  for (int32_t j = 0; j < mh; j++)
    for (int32_t i = 0; i < mw; i++) {
      int32_t cov = round_rect_coverage(&rs, float(i - g), float(j - g), sx, sy, sx + w, sy + h);
      mask[size_t(j) * mw + i] = static_cast<uint8_t>(s.inset ? 255 - cov : cov);
    }
  // Each pass rounds to whole bytes, so running columns before rows could change the result. The
  // order matters for a byte-for-byte comparison.
  for (int32_t j = 0; j < mh; j++) blur3(&mask[size_t(j) * mw], mw, 1, d, scratch.data());
  for (int32_t i = 0; i < mw; i++) blur3(&mask[i], mh, mw, d, scratch.data());
  for (int32_t j = 0; j < c.h; j++)
    for (int32_t i = 0; i < c.w; i++) {
      int32_t m = mask[size_t(j + g) * mw + i + g];
      int32_t cov = round_rect_coverage(&r, float(i), float(j), x, y, x + w, y + h);
      // An inset shadow is limited to pixels the box touches, an outer one to the shape's pixel
      // bounds grown by u.
      bool area = s.inset ? cov > 0 || (i >= floorf(x) && i < ceilf(x + w) && j >= floorf(y) && j < ceilf(y + h))
                          : i >= floorf(sx) - u && i < ceilf(sx + w) + u && j >= floorf(sy) - u && j < ceilf(sy + h) + u;
      // Coverage of the box cuts the mask: an outer shadow keeps what is outside it, an inset one
      // what is inside, and edge pixels get a share.
      int32_t a = s.inset ? m * cov / 255 : m * (255 - cov) / 255;
      if (area && m > 0 && a > 0) blend_pixel(&c.t, i, j, s.rgba, a);
    }
}

TEST(PaintShadow, CachedMasksMatchADirectMask) {
  std::mt19937 rng(5);
  const uint8_t ink[4] = {20, 40, 200, 230};
  for (int round = 0; round < 60; round++) {
    float w = 20 + static_cast<float>(rng() % 1200) / 16, h = 20 + static_cast<float>(rng() % 800) / 16;
    float x = static_cast<float>(rng() % 600) / 16, y = static_cast<float>(rng() % 600) / 16;
    CornerRadii r;
    for (int k = 0; k < 4; k++)
      r.rx[k] = static_cast<float>(rng() % 300) / 16, r.ry[k] = static_cast<float>(rng() % 300) / 16;
    // The radii are clamped before both painters see them, so a difference can't come from how
    // each one handles oversized corners.
    radii_clamp(&r, w, h);
    int inset = round % 3 == 0;
    BoxShadow s = shadow(static_cast<float>(static_cast<int32_t>(rng() % 80) - 40) / 8,
                         static_cast<float>(static_cast<int32_t>(rng() % 80) - 40) / 8,
                         static_cast<float>(rng() % 24), 0, ink, inset);
    Shadowed got(160, 140);
    got.outer = got.inner = r;
    Delta delta;
    got.paint(s, x, y, w, h);
    // Confirms that the masks went through the cache, since an uncached one would not exercise the
    // shared path.
    EXPECT_EQ(delta.uncached(), 0u) << "round " << round;
    Canvas want(160, 140);
    direct_shadow(want, s, r, x, y, w, h);
    ASSERT_EQ(got.c.px, want.px) << "round " << round << " inset " << inset << " blur " << s.blur;
  }
}

// The program runs as a separate process, so its counters start from zero: the first of eight
// cards builds the mask and the other seven reuse it. Cards stand 103 px apart, so each must
// repeat the first card's pixels at that distance; the last column compared is 102 + 721 = 823,
// inside the 850 px width.
TEST(PaintShadow, EqualCardsShareOneMask) {
  std::string page = "<!doctype html><style>body{margin:0}div{position:absolute;top:20px;width:80px;height:50px;"
                     "border-radius:6px;box-shadow:2px 3px 9px #000}</style>";
  for (int i = 0; i < 8; i++) page += "<div style=left:" + std::to_string(10 + 103 * i) + "px></div>";
  harness::TempDir dir;
  dir.write("cards.html", page);
  harness::RunResult r = harness::run_program({harness::bin_path("velt-render"), "--shadow-stats", "-w", "850",
                                               "-H", "100", "-o", dir.path() + "/cards.png", dir.path() + "/cards.html"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("shadow masks: 7 hits, 1 misses, 0 uncached\n"), std::string::npos) << r.err;
  harness::Image img = harness::load_png(dir.path() + "/cards.png");
  ASSERT_EQ(img.width, 850);
  for (int i = 1; i < 8; i++)
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 103; x++)
        ASSERT_EQ(img.pixels[size_t(y) * 850 + x], img.pixels[size_t(y) * 850 + x + 103 * i]) << "card " << i;
}

}  // namespace
