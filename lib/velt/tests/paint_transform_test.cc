// Transformed layers and mask layers: painted regions, transform origins, the
// layer limits, opacity, and masks from gradients, failed images and nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_fixture.h"
#include "paint/paint.h"
#include "paint_fixture.h"

namespace {

using Px = std::vector<int>;
const Px white = {255, 255, 255, 255};

struct Painted : PaintedPage {
  Painted(const std::string &markup, int32_t width, int32_t height)
      : PaintedPage("<!doctype html><style>body{margin:0}div{position:absolute}</style>" + markup, width, height,
                    0x5A) {}
};

std::string box(const std::string &style) {
  return "<div style='" + style + "'></div>";
}

TEST(PaintTransform, PaintedRegions) {
  const struct {
    const char *name;
    std::string style;
    std::vector<int> ink;
  } cases[] = {
      {"rotate(90deg) about the centre", "left:50px;top:90px;width:100px;height:20px;background:#00f;transform:rotate(90deg)",
       {90, 50, 110, 150}},
      // Bilinear at pixel centres: the half-pixel outside each edge takes a quarter.
      {"scale(2) from the corner",
       "left:10px;top:10px;width:40px;height:30px;background:#00f;transform:scale(2);transform-origin:left top",
       {9, 9, 91, 71}},
      {"scale(0)", "left:10px;top:10px;width:40px;height:30px;background:#00f;transform:scale(0)", {200, 200, 0, 0}},
      {"a transform that collapses the box", "left:10px;top:10px;width:40px;height:30px;background:#00f;"
                                             "transform:matrix(1,2,2,4,0,0)",
       {200, 200, 0, 0}},
      {"an empty box", "left:10px;top:10px;width:0;height:0;transform:rotate(30deg)", {200, 200, 0, 0}},
  };
  for (const auto &c : cases) {
    Painted p(box(c.style), 200, 200);
    EXPECT_EQ(p.ink_box(), c.ink) << c.name;
  }
  Painted scaled(box("left:10px;top:10px;width:40px;height:30px;background:#00f;transform:scale(2);"
                     "transform-origin:left top"),
                 100, 100);
  EXPECT_EQ(scaled.at(11, 11), Px({0, 0, 255, 255}));
  EXPECT_EQ(scaled.at(88, 68), Px({0, 0, 255, 255}));
  EXPECT_EQ(scaled.at(10, 40), Px({64, 64, 255, 255}));
  EXPECT_EQ(scaled.at(9, 40), Px({191, 191, 255, 255}));
}

TEST(PaintTransform, OriginForms) {
  // rotate(180deg) of a 20 x 10 box at 100, 100 about each origin.
  const struct {
    const char *origin;
    std::vector<int> ink;
  } cases[] = {
      {"", {100, 100, 120, 110}},
      {"left top", {80, 90, 100, 100}},
      {"top left", {80, 90, 100, 100}},
      {"0 0", {80, 90, 100, 100}},
      {"right bottom", {120, 110, 140, 120}},
      {"right 10px", {120, 110, 140, 120}},
      {"100% 50%", {120, 100, 140, 110}},
      {"5px", {90, 100, 110, 110}},
      {"center top", {100, 90, 120, 100}},
      {"1em 0", {112, 90, 132, 100}},
  };
  for (const auto &c : cases) {
    std::string style = "left:100px;top:100px;width:20px;height:10px;background:#000;font-size:16px;"
                        "transform:rotate(180deg)";
    if (*c.origin) style += std::string(";transform-origin:") + c.origin;
    Painted p(box(style), 200, 200);
    EXPECT_EQ(p.ink_box(), c.ink) << c.origin;
    EXPECT_EQ(p.at(c.ink[0], c.ink[1]), Px({0, 0, 0, 255})) << c.origin << ": an exact copy";
  }
}

TEST(PaintTransform, LayerLimits) {
  // rotate(180deg) about the top-left corner takes the box off the page; a box
  // whose layer would be too large is painted where it stands.
  const struct {
    int w, h;
    bool untransformed;
  } cases[] = {
      {8188, 10, false}, {8189, 10, true}, {10, 8189, true}, {4090, 4090, false}, {4092, 4092, false}, {4093, 4093, true},
      {10, 10000, true},
  };
  for (const auto &c : cases) {
    std::string style = "left:0;top:0;width:" + std::to_string(c.w) + "px;height:" + std::to_string(c.h) +
                        "px;background:#000;transform:rotate(180deg);transform-origin:left top";
    Painted p(box(style), 20, 20);
    EXPECT_EQ(p.at(5, 5) != white, c.untransformed) << c.w << " x " << c.h;
  }
}

TEST(PaintTransform, OpacityAppliedOnce) {
  Painted one(box("left:20px;top:20px;width:60px;height:60px;background:#000;opacity:.5;transform:rotate(45deg)"),
              100, 100);
  Px mid = one.at(50, 50);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(mid[c], 128, 2);
  EXPECT_EQ(mid[3], 255);
  Painted nested("<div style='opacity:.5;left:0;top:0;width:100px;height:100px'>" +
                     box("left:20px;top:20px;width:60px;height:60px;background:#000;opacity:.5;"
                         "transform:rotate(45deg)") +
                     "</div>",
                 100, 100);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(nested.at(50, 50)[c], 191, 2);
}

TEST(PaintTransform, PositionedChildTurnsWithTheBox) {
  Painted p("<div style='left:50px;top:50px;width:100px;height:100px;transform:rotate(180deg);"
            "transform-origin:left top'><div style='left:10px;top:10px;width:20px;height:20px;background:#000'>"
            "</div></div>",
            200, 200);
  EXPECT_EQ(p.ink_box(), std::vector<int>({20, 20, 40, 40}));
}

TEST(PaintMask, GradientsFailedImagesAndNesting) {
  Painted fade(box("left:0;top:0;width:40px;height:100px;background:#000;mask-image:linear-gradient(#000,transparent)"),
               40, 100);
  EXPECT_LT(fade.at(20, 2)[0], 10);
  EXPECT_NEAR(fade.at(20, 50)[0], 128, 4);
  EXPECT_GT(fade.at(20, 97)[0], 245);
  Painted failed(box("left:0;top:0;width:40px;height:40px;background:#000;mask-image:url(missing.png)"), 40, 40);
  EXPECT_EQ(failed.ink_box(), std::vector<int>({40, 40, 0, 0}));
  // A child masked inside a masked parent takes both masks.
  Painted nested("<div style='left:0;top:0;width:100px;height:40px;mask-image:linear-gradient(to right,#000,"
                 "transparent)'>" +
                     box("left:0;top:0;width:100px;height:40px;background:#000;"
                         "mask-image:linear-gradient(to right,#000,transparent)") +
                     "</div>",
                 100, 40);
  EXPECT_NEAR(nested.at(50, 20)[0], 255 - 64, 5);
}

TEST(PaintMask, InstallAndRestore) {
  LaidOut page("<!doctype html><style>body{margin:0}</style><div id=a style='margin:10px;width:30px;height:20px'></div>"
               "<div id=b style='width:30px;height:20px;clip-path:inset(0)'></div>",
               100, 100);
  Canvas c(100, 100);
  PaintTarget saved;
  EXPECT_EQ(paint_layer(&c.t, page.box("a"), &saved), 0);
  EXPECT_EQ(c.t.mask, nullptr);
  // An old mask of 100 over the top-left 20 x 60 pixels is multiplied in.
  std::vector<uint8_t> old(20 * 60, 100);
  c.t.mask = old.data();
  c.t.mask_x0 = 0, c.t.mask_y0 = 0, c.t.mask_x1 = 20, c.t.mask_y1 = 60;
  Box *b = page.box("b");
  ASSERT_TRUE(b);
  ASSERT_EQ(paint_layer(&c.t, b, &saved), 1);
  EXPECT_EQ(c.t.mask_x0, 0);
  EXPECT_EQ(c.t.mask_y0, 40);
  EXPECT_EQ(c.t.mask_x1, 30);
  EXPECT_EQ(c.t.mask_y1, 60);
  EXPECT_EQ(mask_byte(&c.t, 5, 45), 100);
  EXPECT_EQ(mask_byte(&c.t, 25, 45), 0) << "outside the old mask";
  mask_restore(&c.t, &saved);
  EXPECT_EQ(c.t.mask, old.data());
  EXPECT_EQ(c.t.mask_y1, 60);
}

TEST(PaintTransform, InkRect) {
  LaidOut page("<!doctype html><style>body{margin:0}</style>"
               "<div id=a style='margin-left:10px;width:50px;height:20px;box-shadow:0 0 0 4px #000'>"
               "<div style='width:200px;height:10px'></div></div>"
               "<div id=c style='overflow:hidden;width:50px;height:20px'><div style='width:300px;height:10px'></div>"
               "</div><div id=t>text <span>span</span></div>",
               400, 400);
  float r[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  ink_rect(page.box("a"), r, 0);
  EXPECT_FLOAT_EQ(r[0], 10 - 2 - 5);
  EXPECT_FLOAT_EQ(r[2], 10 + 200 + 2);
  float c[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  ink_rect(page.box("c"), c, 0);
  EXPECT_FLOAT_EQ(c[2], 52) << "a box that clips keeps its children inside";
  float deep[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  ink_rect(page.box("a"), deep, 257);
  EXPECT_FLOAT_EQ(deep[2], 10 + 50 + 2 + 5) << "past the depth limit";
  float t[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  ink_rect(page.box("t"), t, 0);
  EXPECT_LT(t[0], t[2]);
}

}  // namespace
