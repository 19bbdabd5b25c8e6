// Gradients: preludes, stop lists and their fix-up, colours, the lookup
// tables against the exact painter, and the position parser.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "css/css.h"
#include "image/image.h"
#include "paint_fixture.h"

namespace {

// Feeds CSS text through the component-value parser into gradient_parse, then checks either the
// resulting geometry and stops, single colours from gradient_color, or pixels painted by
// gradient_tile. A lookup table is optional: gradient_table must run on the parsed gradient before
// gradient_tile for the tile to use one. The position parser is driven the same way, by a cursor
// over component values. The cases share globals: font_doc and paint_doc are cleared so that units
// resolve without a document, and gradient_exact_only is raised only around one paint call. The
// colour below stands for currentcolor in the parsed gradients.
const uint8_t green_current[4] = {0, 128, 0, 255};

// Lets unique_ptr release a gradient through gradient_free. A refused gradient is a null pointer,
// and unique_ptr does not call its deleter for null.
struct GradientFree {
  void operator()(Gradient *g) const { gradient_free(g); }
};
using GradientPtr = std::unique_ptr<Gradient, GradientFree>;

// The gradient of a function written as CSS, for a tile of tw x th.
GradientPtr parse(const std::string &text, float tw = 100, float th = 100) {
  font_doc = paint_doc = nullptr;  // units of no document: 16 px em, zoom 1
  Cvlist list = {};
  css_component_values(text.data(), text.size(), &list);
  // The cursor starts at the first component value, which is the gradient function itself.
  CssCursor cur = {list.items, 0, list.len};
  // The gradient is read by the tests after the list is freed, so it must hold nothing that points
  // into the component values.
  GradientPtr g(gradient_parse(cur_peek(&cur), tw, th, nullptr, green_current));
  cvlist_free(&list);
  return g;
}

// Positions come out in the unit the parser resolved them to: px along the line for linear and
// radial gradients, fractions of a turn for conic ones.
std::vector<float> positions(const Gradient *g) {
  std::vector<float> out;
  for (int32_t i = 0; i < g->count; i++) out.push_back(g->stops[i].pos);
  return out;
}

TEST(Gradient, LinearPreludes) {
  // A corner keyword does not mean 45 degrees: the line is perpendicular to the diagonal joining
  // the other two corners. For 200 x 100 and "to top right" that is atan(100 / 200) = 26.57
  // degrees, direction (0.447, -0.894), whose dot product with the diagonal (200, 100) is 0.
  const float a = atanf(100.0f / 200) * 180 / 3.14159265f;
  // Expected angles are in the standard form, 0 up and growing clockwise. The prefixed syntax
  // names the side where the line starts, so its "left" is 90, and it counts degrees from the
  // right, so its 0deg is also 90.
  struct Case {
    const char *text;
    float tw, th, angle;
  } cases[] = {
      {"linear-gradient(red, blue)", 100, 100, 180},
      {"linear-gradient(to top right, red, blue)", 200, 100, a},
      {"linear-gradient(to right bottom, red, blue)", 200, 100, 180 - a},
      {"linear-gradient(to left, red, blue)", 100, 100, 270},
      {"linear-gradient(to top, red, blue)", 100, 100, 0},
      {"-webkit-linear-gradient(left, red, blue)", 100, 100, 90},
      {"-webkit-linear-gradient(top left, red, blue)", 200, 100, 180 - a},
      {"-webkit-linear-gradient(0deg, red, blue)", 100, 100, 90},
      {"linear-gradient(0.25turn, red, blue)", 100, 100, 90},
      {"linear-gradient(100grad, red, blue)", 100, 100, 90},
      {"linear-gradient(3.14159265rad, red, blue)", 100, 100, 180},
      {"LINEAR-GRADIENT(45deg, red, blue)", 100, 100, 45},
      {"linear-gradient(to right in oklch longer hue, red, blue)", 100, 100, 90},
      {"repeating-linear-gradient(in srgb, red 0, blue 10px)", 100, 100, 180},
  };
  for (const Case &c : cases) {
    GradientPtr g = parse(c.text, c.tw, c.th);
    ASSERT_TRUE(g) << c.text;
    float rad = c.angle * 3.14159265f / 180;
    EXPECT_EQ(g->kind, 'l') << c.text;
    EXPECT_NEAR(g->dx, sinf(rad), 1e-4) << c.text;
    // y grows downwards in the tile, so an angle of 0 (up) needs dy = -1, hence the minus sign.
    EXPECT_NEAR(g->dy, -cosf(rad), 1e-4) << c.text;
    // The line is just long enough for the end colours to reach the corners: 45 degrees in 100 x
    // 100 gives 70.7 + 70.7 = 141.4.
    EXPECT_NEAR(g->length, fabsf(sinf(rad) * c.tw) + fabsf(cosf(rad) * c.th), 1e-3) << c.text;
  }
  EXPECT_TRUE(parse("repeating-linear-gradient(red 0, blue 10px)")->repeating);
}

TEST(Gradient, RadialAndConicPreludes) {
  // With no size given, the ellipse reaches the farthest corner while keeping the ratio of the
  // farthest sides, which multiplies both by sqrt(2). At 30% 80% of 100 x 60 the centre is (30,
  // 48), the farthest sides are 70 and 48 away, so the radii are 70 and 48 times sqrt(2). A
  // circle's 25% is taken of the width, and an ellipse's second radius of the height: 30% of 60 is
  // 18.
  struct Case {
    const char *text;
    float tw, th, cx, cy, rx, ry;
  } cases[] = {
      {"radial-gradient(circle closest-side at 10px 10px, red, blue)", 100, 100, 10, 10, 10, 10},
      {"radial-gradient(red, blue)", 100, 60, 50, 30, 50 * sqrtf(2), 30 * sqrtf(2)},
      {"radial-gradient(circle, red, blue)", 100, 60, 50, 30, sqrtf(50 * 50 + 30 * 30),
       sqrtf(50 * 50 + 30 * 30)},
      {"radial-gradient(ellipse closest-side, red, blue)", 100, 60, 50, 30, 50, 30},
      {"radial-gradient(circle farthest-side at left 20px top 10px, red, blue)", 100, 60, 20, 10, 80, 80},
      {"radial-gradient(closest-corner circle at 10px 20px, red, blue)", 100, 60, 10, 20, sqrtf(500),
       sqrtf(500)},
      {"radial-gradient(20px 30%, red, blue)", 100, 60, 50, 30, 20, 18},
      {"radial-gradient(circle 25%, red, blue)", 100, 60, 50, 30, 25, 25},
      {"radial-gradient(at 30% 80% in hsl, red, blue)", 100, 60, 30, 48, 70 * sqrtf(2), 48 * sqrtf(2)},
  };
  for (const Case &c : cases) {
    GradientPtr g = parse(c.text, c.tw, c.th);
    ASSERT_TRUE(g) << c.text;
    EXPECT_EQ(g->kind, 'r');
    EXPECT_NEAR(g->cx, c.cx, 1e-3) << c.text;
    EXPECT_NEAR(g->cy, c.cy, 1e-3) << c.text;
    EXPECT_NEAR(g->rx, c.rx, 1e-3) << c.text;
    EXPECT_NEAR(g->ry, c.ry, 1e-3) << c.text;
    // Stops are measured along the horizontal radius, also for an ellipse.
    EXPECT_FLOAT_EQ(g->length, g->rx) << c.text;
  }
  GradientPtr conic = parse("conic-gradient(from 90deg, red, blue)");
  ASSERT_TRUE(conic);
  // The start angle is stored in turns, like the conic stop positions: 90 / 360 = 0.25.
  EXPECT_FLOAT_EQ(conic->from, 0.25f);
  EXPECT_FLOAT_EQ(conic->cx, 50);
  EXPECT_EQ(positions(conic.get()), (std::vector<float>{0, 1}));
  // A bare 0 is accepted as an angle here, and angle and percentage stops mix in one list.
  conic = parse("conic-gradient(from 0 at 10px 20px, red 0.25turn, blue 50%)");
  ASSERT_TRUE(conic);
  EXPECT_EQ((std::vector<float>{conic->from, conic->cx, conic->cy}), (std::vector<float>{0, 10, 20}));
  EXPECT_EQ(positions(conic.get()), (std::vector<float>{0.25f, 0.5f}));
}

TEST(Gradient, RefusedLayers) {
  const char *refused[] = {
      "linear-gradient(left, red, blue)",      // a side without to is a stop that is no colour
      "linear-gradient(red blue)",             // comma missing between stops
      "linear-gradient(red, blue, 50%)",       // ends in a bare hint
      "linear-gradient(red, 20%, 30%, blue)",  // hint after hint
      "linear-gradient(red, blue,)",           // empty last item
      "linear-gradient(45deg)",                // prelude without a comma
      "linear-gradient(45deg red, blue)",      // prelude running into a stop
      "linear-gradient(to, red, blue)",        // to without a side
      "linear-gradient(, red, blue)",          // empty prelude
      "linear-gradient(red 10px 20px 30px, blue)",
      "-webkit-linear-gradient(to left, red, blue)",
      "radial-gradient(square, red, blue)",
      "radial-gradient(1px 2px 3px, red, blue)",
      "conic-gradient(from 10px, red, blue)",
      "conic-gradient(red 10px, blue)",
      "REPEATING-linear-gradient(red, blue)",  // the prefixes match exactly
      "-WEBKIT-linear-gradient(red, blue)",
      "elliptic-gradient(red, blue)",
      "linear-gradient()",
      "linear-gradient(10%, red)",  // a hint before any stop
  };
  for (const char *text : refused) EXPECT_FALSE(parse(text)) << text;
}

TEST(Gradient, StopListsAndFixUp) {
  struct Case {
    const char *text;
    std::vector<float> pos;
  } cases[] = {
      {"linear-gradient(red, blue)", {0, 100}},
      {"linear-gradient(red 40%, blue 20%)", {40, 40}},
      {"linear-gradient(red 10% 20%, blue)", {10, 20, 100}},
      {"linear-gradient(red, yellow, lime, blue 90px)", {0, 30, 60, 90}},
      {"linear-gradient(red 50px, yellow, blue 20px)", {50, 50, 50}},
      {"linear-gradient(red, yellow 20px, lime, blue 10px)", {0, 20, 20, 20}},
      {"linear-gradient(red calc(10% + 5px), blue 2em)", {15, 32}},
      {"linear-gradient(red)", {0}},
      {"radial-gradient(10px, red, blue 50%)", {0, 5}},
  };
  for (const Case &c : cases) {
    GradientPtr g = parse(c.text);
    ASSERT_TRUE(g) << c.text;
    EXPECT_EQ(positions(g.get()), c.pos) << c.text;
  }
  GradientPtr g = parse("linear-gradient(red 10% 20%, blue)");
  // Two positions on one colour become two stops of the same colour.
  EXPECT_EQ(g->stops[1].r, g->stops[0].r);
  g = parse("linear-gradient(red, 25%, blue)");
  ASSERT_EQ(g->count, 2);
  // A hint is no stop of its own. It is stored on the stop after it, as a fraction of the segment
  // between its neighbours, and NaN marks a stop without one.
  EXPECT_FLOAT_EQ(g->stops[1].hint, 0.25f);
  EXPECT_TRUE(isnan(g->stops[0].hint));
  g = parse("linear-gradient(red 20px, 10px, blue 60px)");
  // Hints are not raised to the stop before them as stops are: (10 - 20) / (60 - 20) = -0.25.
  EXPECT_FLOAT_EQ(g->stops[1].hint, -0.25f);
  g = parse("linear-gradient(red 50%, 30%, blue 50%)");
  EXPECT_TRUE(isnan(g->stops[1].hint));  // a segment of no width
}

TEST(Gradient, StopColoursArePremultiplied) {
  GradientPtr g = parse("linear-gradient(rgba(255, 0, 0, 0.5), currentcolor, transparent)");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->count, 3);
  // Channels are on a 0 to 255 scale and already multiplied by alpha: an alpha of 0.5 becomes 128,
  // and full red with it is 128 as well.
  EXPECT_FLOAT_EQ(g->stops[0].a, 128);
  EXPECT_FLOAT_EQ(g->stops[0].r, 128);
  EXPECT_FLOAT_EQ(g->stops[0].g, 0);
  EXPECT_FLOAT_EQ(g->stops[1].g, 128);
  EXPECT_FLOAT_EQ(g->stops[1].a, 255);
  EXPECT_FLOAT_EQ(g->stops[2].a, 0);
}

TEST(Gradient, ParsingStopsAfter1024Stops) {
  std::string text = "linear-gradient(";
  // Every pair of items yields three stops, so 341 pairs give 1023 and the limit falls between the
  // two positions of the next red. The list is cut there and still accepted, not refused.
  for (int i = 0; i < 1100; i++) text += i % 2 ? "blue, " : "red 1px 2px, ";
  text += "lime)";
  GradientPtr g = parse(text);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->count, 1024);
}

// Takes a position in the gradient's own unit and returns straight, not premultiplied, RGBA bytes.
std::vector<int> color_at(const Gradient *g, float t) {
  uint8_t c[4];
  gradient_color(g->repeating, g->stops, g->count, t, c);
  return {c[0], c[1], c[2], c[3]};
}

TEST(Gradient, ColoursMixPremultiplied) {
  using C = std::vector<int>;
  GradientPtr fade = parse("linear-gradient(red, transparent)");
  // Mixing premultiplied keeps the fade pure red. Mixing straight channels would darken it,
  // because transparent is black with alpha 0.
  EXPECT_EQ(color_at(fade.get(), 50), C({255, 0, 0, 128}));
  EXPECT_EQ(color_at(fade.get(), 100), C({0, 0, 0, 0}));
  GradientPtr half = parse("linear-gradient(rgba(0, 0, 255, 0.5), red)");
  // The premultiplied middle is red 127.5, blue 64, alpha 191.5. Dividing by alpha gives 127.5 /
  // 191.5 x 255 = 170 and 64 / 191.5 x 255 = 85.
  EXPECT_EQ(color_at(half.get(), 50), C({170, 0, 85, 192}));
  GradientPtr rb = parse("linear-gradient(red, blue)");
  EXPECT_EQ(color_at(rb.get(), 50), C({128, 0, 128, 255}));
  EXPECT_EQ(color_at(rb.get(), -5), C({255, 0, 0, 255}));
  // NaN falls back to the first stop, while huge positions clamp to the last.
  EXPECT_EQ(color_at(rb.get(), NAN), C({255, 0, 0, 255}));
  EXPECT_EQ(color_at(rb.get(), 1e30f), C({0, 0, 255, 255}));
  GradientPtr hint = parse("linear-gradient(red, 25%, blue)");
  // The hint marks where the two colours are mixed half and half, here at 25 px instead of 50.
  EXPECT_EQ(color_at(hint.get(), 25), C({128, 0, 128, 255}));
  GradientPtr low = parse("linear-gradient(red 20px, 10px, blue 60px)");
  EXPECT_EQ(color_at(low.get(), 21), C({0, 0, 255, 255}));  // hint at or below 0: the end colour
  GradientPtr high = parse("linear-gradient(red 20px, 70px, blue 60px)");
  EXPECT_EQ(color_at(high.get(), 59), C({255, 0, 0, 255}));  // hint at or above 1: the start colour
  GradientPtr rep = parse("repeating-linear-gradient(red 10px, blue 20px)");
  // The period is 10 px, so 25 and -5 both wrap to 15.
  EXPECT_EQ(color_at(rep.get(), 15), color_at(rep.get(), 25));
  EXPECT_EQ(color_at(rep.get(), 15), color_at(rep.get(), -5));
  GradientPtr flat = parse("repeating-linear-gradient(red 10px, blue 10px)");
  EXPECT_EQ(color_at(flat.get(), 3), C({255, 0, 0, 255}));  // no span: the last position, also the first
}

TEST(Gradient, TableShapes) {
  // A plain linear table has 8 entries per px plus 7 spare: 100 px gives 807, and the cap of 4096
  // gives 4103. Repeating tables have no spare entries and a power of two as size: 10 px would
  // take 80 and gets 64.
  struct Case {
    const char *text;
    int32_t size;  // 0: no table
  } cases[] = {
      {"linear-gradient(red, blue)", 807},
      {"linear-gradient(red, blue 1000px)", 4103},
      {"repeating-linear-gradient(red 0, blue 10px)", 64},
      {"repeating-linear-gradient(red 0, blue 1px)", 8},
      {"repeating-linear-gradient(red 0, blue 0.5px)", 0},  // 8 entries would be more than 8 per px
      {"repeating-linear-gradient(red 0, blue 5000px)", 4096},
      {"radial-gradient(circle 50px, red, blue)", 203},
      {"radial-gradient(circle 0.5px, red, blue)", 0},
      {"repeating-radial-gradient(red, blue 10px)", 0},
      {"conic-gradient(red, blue)", 0},
      {"linear-gradient(red, blue 2000000px)", 0},
  };
  Canvas c(4, 4);
  for (const Case &k : cases) {
    GradientPtr g = parse(k.text);
    ASSERT_TRUE(g) << k.text;
    gradient_table(g.get(), &c.t);
    EXPECT_EQ(g->table ? g->table_size : 0, k.size) << k.text;
    if (!g->table) continue;
    // Building the table sets only its size and entry classes; no colour is computed yet.
    for (int32_t i = 0; i < g->table_size; i++) ASSERT_FALSE(g->table[i].computed) << k.text;
  }
  // Entry 3 is position 0, so stops at 0, 50 and 100 px land on 3, 3 + 8 x 50 = 403 and 803.
  GradientPtr g = parse("linear-gradient(red, blue 50%, lime)");
  gradient_table(g.get(), &c.t);
  // Stop indices 3, 403 and 803: two entries before and one after are evaluated exactly.
  for (int32_t i : {1, 2, 3, 4, 401, 402, 403, 404, 801, 802, 803, 804})
    EXPECT_EQ(g->table[i].cls, GRADIENT_NEAR_STOP) << i;
  EXPECT_EQ(g->table[0].cls, GRADIENT_UNKNOWN);
  EXPECT_EQ(g->table[5].cls, GRADIENT_UNKNOWN);
  EXPECT_EQ(g->table[806].cls, GRADIENT_UNKNOWN);
}

// One tile painted through the table and again exactly, every pixel compared.
void expect_table_matches_exact(const char *text, float tx, float ty, float tw, float th, float opacity,
                                bool bgra, bool mask) {
  // A fill of 200 in all four bytes, alpha included, makes blending errors visible that an opaque
  // white background could hide.
  Canvas table(64, 48, 200), exact(64, 48, 200);
  std::vector<uint8_t> mask_bytes(64 * 48);
  // 37 is odd, so the mask bytes run through all 256 values before they repeat.
  for (size_t i = 0; i < mask_bytes.size(); i++) mask_bytes[i] = static_cast<uint8_t>(i * 37);
  for (Canvas *c : {&table, &exact}) {
    c->t.opacity = opacity;
    c->t.bgra = bgra;
    // Fractional origins move the sample points off whole positions, so table lookups fall between
    // entries.
    c->t.origin_x = 3.25f, c->t.origin_y = -2.5f;
    if (mask) c->t.mask = mask_bytes.data(), c->t.mask_x1 = 64, c->t.mask_y1 = 48;
  }
  GradientPtr g = parse(text, tw, th);
  ASSERT_TRUE(g) << text;
  gradient_table(g.get(), &table.t);
  // Without a table both canvases would take the exact path and the comparison would prove
  // nothing. Returning here is harmless to later tests, as the global flag is not raised yet.
  ASSERT_TRUE(g->table) << text;
  gradient_tile(&table.t, g.get(), tx, ty, tw, th);
  // The gradient still carries its table, so only this global forces the exact path. It has to go
  // back to 0 right after the call, or later tests would skip their tables.
  gradient_exact_only = 1;
  gradient_tile(&exact.t, g.get(), tx, ty, tw, th);
  gradient_exact_only = 0;
  int worst = 0;
  for (size_t i = 0; i < table.px.size(); i++) worst = std::max(worst, abs(table.px[i] - exact.px[i]));
  EXPECT_LE(worst, 1) << text << " tile " << tx << "," << ty << " " << tw << "x" << th;
}

TEST(Gradient, TableAgreesWithTheExactPainter) {
  const char *gradients[] = {
      "linear-gradient(red, blue)",
      "linear-gradient(33deg, red, yellow 30%, blue 30%, rgba(0, 255, 0, 0.3) 70%, transparent)",
      "linear-gradient(to right, #123456, 40%, #fedcba)",
      "linear-gradient(91deg, red 2px, blue 3px, red 4px)",
      "linear-gradient(180.5deg, white, black 2000px)",
      "repeating-linear-gradient(red 0, blue 10px)",
      "repeating-linear-gradient(-60deg, #fff 0 4px, #333 4px 9px)",
      "repeating-linear-gradient(90deg, red -7px, lime 3px, blue 40px)",
      "radial-gradient(red, yellow 40%, blue)",
      "radial-gradient(circle 20px at 5px 40px, rgba(255, 0, 0, 0.5), blue 10px, lime 10px, transparent)",
      "radial-gradient(30px 5px, red -10px, blue 20px, white 21px)",
  };
  // The tiles cover an exact fit, a fractional offset that is cut at the top, one far larger than
  // the canvas, and a small one inside it.
  struct Tile {
    float x, y, w, h;
  } tiles[] = {{0, 0, 64, 48}, {10.3f, -7.6f, 37, 29}, {-500, -300, 1000, 700}, {20, 20, 7, 5}};
  for (const char *text : gradients)
    for (const Tile &t : tiles) expect_table_matches_exact(text, t.x, t.y, t.w, t.h, 1, false, false);
  // The gradients with alpha, hard edges and repeats are run again with opacity, swapped channels
  // and a mask. The indices refer to the list above, so keep them in step when adding entries.
  expect_table_matches_exact(gradients[1], 0, 0, 64, 48, 0.6f, true, false);
  expect_table_matches_exact(gradients[6], 0, 0, 64, 48, 1, false, true);
  expect_table_matches_exact(gradients[9], 3, 2, 50, 40, 0.4f, false, true);
}

// A gradient tile of 100 x 100 over white, painted through the table.
struct Painted {
  Canvas c{100, 100};
  explicit Painted(const char *text, float tw = 100, float th = 100) {
    GradientPtr g = parse(text, tw, th);
    // ASSERT macros return from the function and cannot be used in a constructor, so the check is
    // an EXPECT followed by a return that leaves the canvas white.
    EXPECT_TRUE(g) << text;
    if (!g) return;
    // Some gradients, such as the conic one below, get no table; gradient_tile then has to paint
    // without it.
    gradient_table(g.get(), &c.t);
    gradient_tile(&c.t, g.get(), 0, 0, tw, th);
  }
};

TEST(Gradient, PaintedRowsTakeTheirExactValues) {
  Painted rb("linear-gradient(red, blue)");
  std::vector<int> top = rb.c.rgba(50, 0), bottom = rb.c.rgba(50, 99);
  // Pixels are sampled at their centres: row 0 is position 0.5, so red is 255 x 0.995 = 254 and
  // blue 1.
  EXPECT_NEAR(top[0], 254, 1);
  EXPECT_NEAR(top[2], 1, 1);
  EXPECT_NEAR(bottom[0], 1, 1);
  EXPECT_NEAR(bottom[2], 254, 1);
  Painted fade("linear-gradient(red, transparent)");
  // Row 50 samples 50.5, where alpha is 0.495 x 255 = 126. Over white that leaves 255 - 126 = 129
  // in green and blue.
  EXPECT_EQ(fade.c.rgba(7, 50), (std::vector<int>{255, 129, 129, 255}));
  Painted edge("linear-gradient(red 40%, blue 20%)");
  // Both stops end up at 40, a hard edge: row 39 samples 39.5 and is red, row 40 samples 40.5 and
  // is blue.
  EXPECT_EQ(edge.c.rgba(60, 39), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(edge.c.rgba(60, 40), (std::vector<int>{0, 0, 255, 255}));
  Painted legacy("-webkit-linear-gradient(left, red, blue)"),
      standard("linear-gradient(to right, red, blue)");
  EXPECT_EQ(legacy.c.px, standard.c.px);
  Painted conic("conic-gradient(from 90deg, red, blue)");
  // Row 51 lies just below the centre, so clockwise it is just past the start. A row just above
  // would show the blue end.
  std::vector<int> right = conic.c.rgba(99, 51), left = conic.c.rgba(0, 50);
  EXPECT_GT(right[0], 250);  // red begins at 3 o'clock
  EXPECT_NEAR(left[0], 128, 3);
  Painted stripes("repeating-linear-gradient(red 0, blue 10px)");
  EXPECT_EQ(stripes.c.rgba(5, 3), stripes.c.rgba(5, 13));
  EXPECT_EQ(stripes.c.rgba(5, 3), stripes.c.rgba(80, 93));
  Painted dot("radial-gradient(circle closest-side at 10px 10px, red, blue)");
  EXPECT_EQ(dot.c.rgba(30, 30), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(dot.c.rgba(10, 10)[0], 237);  // 0.7 px from the centre of a 10 px radius
}

// One position text with its expected result; x and y are compared only where ok is 1.
struct PositionCase {
  const char *text;
  int ok;
  float x, y;
};

TEST(BackgroundPosition, ParsesOneToFourComponents) {
  font_doc = nullptr;
  // The area is 200 x 150 and percentages are taken straight of it. A missing axis is centred, and
  // an offset after right or bottom counts inwards: "right 10px bottom 20%" is 200 - 10 = 190 and
  // 150 - 30 = 120.
  const PositionCase cases[] = {
      {"10px", 1, 10, 75},
      {"right 10px bottom 20%", 1, 190, 120},
      {"left", 1, 0, 75},
      {"top", 1, 100, 0},
      {"bottom right", 1, 200, 150},
      {"center left", 1, 0, 75},
      {"25% 75%", 1, 50, 112.5f},
      {"10px top", 1, 10, 0},
      {"top 10px", 1, 10, 0},
      {"left 10px top", 1, 10, 0},
      {"right 5% bottom", 1, 190, 150},
      {"center bottom 10px", 1, 100, 140},
      {"calc(50% + 10px) 0", 1, 110, 0},
      {"1em -2px", 1, 16, -2},
      {"left right", 0, 0, 0},
      {"top bottom", 0, 0, 0},
      {"10px left 5px", 0, 0, 0},
      {"center 10px top", 0, 0, 0},
      {"10px 20px 30px", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const PositionCase &c : cases) {
    Cvlist list = {};
    css_component_values(c.text, strlen(c.text), &list);
    CssCursor cur = {list.items, 0, list.len};
    float x = -1, y = -1;
    EXPECT_EQ(bg_position(&cur, nullptr, 200, 150, &x, &y), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ((std::vector<float>{x, y}), (std::vector<float>{c.x, c.y})) << c.text;
    }
    cvlist_free(&list);
  }
}

TEST(BackgroundPosition, StopsAtACommaOrAnotherKeyword) {
  // A third length makes the whole position invalid, as tested above, but a comma or a foreign
  // keyword just ends it.
  for (const char *text : {"10px 20px, 30px", "10px 20px circle"}) {
    Cvlist list = {};
    css_component_values(text, strlen(text), &list);
    CssCursor cur = {list.items, 0, list.len};
    float x, y;
    EXPECT_EQ(bg_position(&cur, nullptr, 200, 150, &x, &y), 1);
    EXPECT_EQ((std::vector<float>{x, y}), (std::vector<float>{10, 20}));
    // The cursor must be left on the token that ended the position, so that a caller can go on
    // reading from there.
    CssValue *next = cur_peek(&cur);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->type == CSS_COMMA || cv_ident(next, "circle")) << text;
    cvlist_free(&list);
  }
}

}  // namespace
