// Background layers: tile sizes, repeats, positions and clips of image and
// gradient layers on pages with a solid-quadrant PNG from a fake fetch, the
// canvas, masks and the probe pass.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "css/props.h"
#include "image/image.h"
#include "image_fixtures.h"
#include "layout/layout.h"
#include "paint_fixture.h"

namespace {

using imgfix::Bytes;

// 100 x 50: red, green / blue, black quadrants.
Bytes quadrants() {
  imgfix::PngRecipe s;
  s.width = 100, s.height = 50;
  s.color_type = PNG_COLOR_TYPE_RGB;
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {0, 0, 0}};
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 100; x++) {
      // The index is the column half plus twice the row half, so x=60, y=30 gives 1 + 2 = 3, the
      // black quadrant. Every probe colour in the tests follows from this order and from the edges
      // at x=50 and y=25.
      const uint8_t *c = colours[(x >= 50) + 2 * (y >= 25)];
      s.rows.insert(s.rows.end(), c, c + 3);
    }
  return imgfix::png_encode(s);
}

// 40 x 20 whose red rectangle is 100% of the viewport, read as 100 user units.
const char pct_svg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='100%' height='100%' "
    "fill='red'/></svg>";

// Serves the two images by exact absolute URL, so the relative names in the tests' styles match
// only after they are resolved against document_url. Any other name returns 2 and leaves data and
// len untouched, which is how the tests get a failed image.
int fetch_file(void *, const char *url, uint8_t **data, size_t *len) {
  // Static, so the PNG is encoded once and shared by all pages.
  static const Bytes quad = quadrants();
  static const Bytes svg(pct_svg, pct_svg + strlen(pct_svg));
  const Bytes *bytes = strcmp(url, "http://p.test/q.png") == 0     ? &quad
                       : strcmp(url, "http://p.test/pct.svg") == 0 ? &svg
                                                                   : nullptr;
  if (!bytes) return 2;
  *len = bytes->size();
  *data = static_cast<uint8_t *>(malloc(*len));
  memcpy(*data, bytes->data(), *len);
  return 0;
}

// A page styled with the fake fetch, laid out and painted at w x h.
struct Page {
  Node *doc;
  int32_t w, h;
  std::vector<uint8_t> px;
  // The body text lands inside the body element, so a test can pass a style element there as well
  // as boxes. Both it and root_style are pasted in unescaped, and root_style must not hold a
  // single quote. Pixels start as 0x5A bytes, so a white pixel in a test was really painted.
  Page(const std::string &body, int32_t width, int32_t height, const char *root_style = "")
      : w(width), h(height), px(size_t(width) * height * 4, 0x5A) {
    std::string markup = std::string("<html style='") + root_style + "'><body style='margin:0'>" + body;
    doc = velt_html_parse(markup.data(), markup.size(), nullptr);
    // Zeroing leaves every option that is not set below at null or 0.
    StyleOptions o = {};
    o.viewport_width = width, o.viewport_height = height;
    o.document_url = "http://p.test/";
    o.fetch = fetch_file;
    velt_fonts_stub(1);
    velt_style_document(doc, &o);
    velt_layout_document(doc, width, height);
    // Rows are packed, w * 4 bytes apart, which is the layout at() indexes. The check is an EXPECT
    // because a gtest ASSERT returns from its function and can't be used in a constructor.
    EXPECT_EQ(velt_paint(doc, px.data(), w, h, w * 4, 0, 0), 0);
  }
  ~Page() { velt_node_free(doc); }
  // The destructor frees the document, so a copy would free the same tree twice.
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;
  // Drops the alpha byte. There is no bounds check: x must be below w and y below h.
  std::vector<int> at(int32_t x, int32_t y) const {
    const uint8_t *p = &px[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // Returns null both when no element has the id and when the element has no box. Only the result
  // array is freed here; the nodes belong to the document.
  Box *box(const char *id) {
    int32_t n = 0;
    std::string sel = std::string("#") + id;
    Node **found = velt_query(doc, sel.c_str(), 1, &n);
    Node *e = n ? found[0] : nullptr;
    free(found);
    return e ? e->box : nullptr;
  }
};

// A pixel's colour by the nearest name: r, g, b, k (black), w (white), l (lime), n (#ccc or #888).
char name_of(const std::vector<int> &c) {
  static const struct {
    char name;
    int r, g, b;
  } names[] = {{'w', 255, 255, 255}, {'l', 0, 255, 0}, {'r', 255, 0, 0},     {'g', 0, 160, 0},
               {'b', 0, 0, 255},     {'k', 0, 0, 0},   {'n', 204, 204, 204}, {'n', 136, 136, 136}};
  // The smallest squared RGB distance wins, so slightly blended edge pixels still get a name:
  // (200,200,200) is 48 from #ccc but 9075 from white. The start value exceeds the largest
  // possible distance, 3 * 255 * 255, so '?' is never returned for byte colours.
  char best = '?';
  int best_d = 1 << 30;
  for (const auto &n : names) {
    int d = (c[0] - n.r) * (c[0] - n.r) + (c[1] - n.g) * (c[1] - n.g) + (c[2] - n.b) * (c[2] - n.b);
    if (d < best_d) best = n.name, best_d = d;
  }
  return best;
}

struct Probe {
  int x, y;
  char want;
};

// Uses EXPECT so that one wrong pixel doesn't hide the others; the label and the coordinates
// identify the failing case.
void expect_names(const Page &p, const std::vector<Probe> &probes, const char *what) {
  for (const Probe &q : probes)
    EXPECT_EQ(name_of(p.at(q.x, q.y)), q.want) << what << " at " << q.x << "," << q.y;
}

TEST(BackgroundLayers, TileSizes) {
  // The body has no margin, so the div starts at 0,0 and probe coordinates are also offsets into
  // its background. Probes mostly come in pairs on both sides of an edge: with 150 px tiles, x=74
  // and 75 straddle the quadrant edge and 149 and 150 the tile edge. This catches errors of a
  // single pixel.
  struct Case {
    const char *style;
    std::vector<Probe> probes;
  } cases[] = {
      // 50 % of a 300 x 200 area: 150 x 75 tiles.
      {"width:300px;height:200px;background:url(q.png) 0 0/50%",
       {{74, 10, 'r'},
        {75, 10, 'g'},
        {149, 10, 'g'},
        {150, 10, 'r'},
        {10, 74, 'b'},
        {10, 75, 'r'},
        {10, 150, 'r'}}},
      // round: 100 px in 240 px gives 120 px, 50 px in 100 px stays.
      {"width:240px;height:100px;background:url(q.png) round",
       {{59, 10, 'r'},
        {60, 10, 'g'},
        {119, 10, 'g'},
        {120, 10, 'r'},
        {10, 24, 'r'},
        {10, 25, 'b'},
        {10, 50, 'r'}}},
      // round in x only: the height follows the ratio, 60 px.
      {"width:240px;height:200px;background:url(q.png) round repeat",
       {{120, 10, 'r'}, {10, 29, 'r'}, {10, 30, 'b'}, {10, 59, 'b'}, {10, 60, 'r'}}},
      // width only: the height follows the image's ratio.
      {"width:300px;height:200px;background:url(q.png) 0 0/200px auto",
       {{99, 10, 'r'}, {100, 10, 'g'}, {10, 49, 'r'}, {10, 50, 'b'}, {10, 100, 'r'}}},
      // contain in a 300 x 100 area: 200 x 100; cover: 300 x 150.
      {"width:300px;height:100px;background:#ccc url(q.png) no-repeat 0 0/contain",
       {{199, 10, 'g'}, {200, 10, 'n'}, {10, 49, 'r'}, {10, 50, 'b'}}},
      {"width:300px;height:100px;background:url(q.png) no-repeat 0 0/cover",
       {{149, 10, 'r'}, {150, 10, 'g'}, {299, 10, 'g'}, {10, 74, 'r'}, {10, 75, 'b'}}},
      // both sizes given.
      {"width:300px;height:200px;background:url(q.png) 0 0/60px 40px",
       {{29, 5, 'r'}, {30, 5, 'g'}, {60, 5, 'r'}, {5, 19, 'r'}, {5, 20, 'b'}, {5, 40, 'r'}}},
      // An SVG image stays inside its tile, whatever its content reaches.
      {"width:100px;height:50px;background:#ccc url(pct.svg) no-repeat 0 0/20px auto",
       {{0, 0, 'r'}, {19, 9, 'r'}, {20, 5, 'n'}, {5, 10, 'n'}, {45, 15, 'n'}}},
      {"width:100px;height:20px;background:#ccc url(pct.svg) no-repeat 0 0/contain",
       {{0, 0, 'r'}, {39, 19, 'r'}, {40, 10, 'n'}, {90, 10, 'n'}}},
      {"width:100px;height:20px;background:#ccc url(pct.svg) repeat-x 0 0/20px 10px",
       {{19, 9, 'r'}, {20, 0, 'r'}, {99, 9, 'r'}, {50, 10, 'n'}}},
  };
  for (const Case &c : cases) {
    // The page is larger than the biggest box, 300 x 200, so no case is cut by the viewport.
    Page p(std::string("<div style='") + c.style + "'></div>", 320, 220);
    expect_names(p, c.probes, c.style);
  }
}

TEST(BackgroundLayers, SpacedAndPlacedTiles) {
  // Offsets come from the space left over. "right 10px bottom 20%" gives x = 300 - 100 - 10 = 190
  // and y = 80% of 200 - 50 = 120. A lone "10px" centres vertically: (200 - 50) / 2 = 75. With
  // repeat-y from 30px the tile above starts at -20, so y=5 is its row 25, the first blue one.
  struct Case {
    const char *style;
    std::vector<Probe> probes;
  } cases[] = {
      // space: 100 px tiles at 0 and 140 in 240 px; two rows of 50 px.
      {"width:240px;height:100px;background:#ccc url(q.png) space",
       {{0, 10, 'r'},
        {99, 10, 'g'},
        {100, 10, 'n'},
        {139, 10, 'n'},
        {140, 10, 'r'},
        {239, 10, 'g'},
        {10, 50, 'r'}}},
      // space with room for one tile: placed by the position.
      {"width:150px;height:50px;background:#ccc url(q.png) space center",
       {{24, 10, 'n'}, {25, 10, 'r'}, {124, 10, 'g'}, {125, 10, 'n'}}},
      {"width:300px;height:200px;background:#ccc url(q.png) no-repeat right 10px bottom 20%",
       {{190, 120, 'r'},
        {189, 120, 'n'},
        {190, 119, 'n'},
        {289, 169, 'k'},
        {290, 169, 'n'},
        {289, 170, 'n'}}},
      {"width:300px;height:200px;background:#ccc url(q.png) no-repeat 10px",
       {{10, 75, 'r'}, {9, 75, 'n'}, {10, 74, 'n'}, {109, 124, 'k'}, {110, 124, 'n'}}},
      // an invalid position falls back to 0 0.
      {"width:300px;height:200px;background:#ccc url(q.png) no-repeat;background-position:left right",
       {{0, 0, 'r'}, {100, 10, 'n'}}},
      // repeat-y from a position: tiles above and below, one column.
      {"width:300px;height:200px;background:#ccc url(q.png) repeat-y 20px 30px",
       {{20, 30, 'r'},
        {20, 29, 'b'},
        {20, 0, 'r'},
        {20, 5, 'b'},
        {19, 30, 'n'},
        {120, 30, 'n'},
        {119, 199, 'g'}}},
  };
  for (const Case &c : cases) {
    Page p(std::string("<div style='") + c.style + "'></div>", 320, 220);
    expect_names(p, c.probes, c.style);
  }
}

TEST(BackgroundLayers, OriginAndClipBoxes) {
  // Tiles from the padding box, cut at the content box (7.4 px rounds to 7).
  Page p(
      "<div style='width:100px;height:60px;border:10px solid #888;padding:7.4px;background:url(q.png);"
      "background-clip:content-box'></div>",
      200, 120);
  // The content box starts at 10 + 7.4 = 17.4, painted from pixel 17. Pixel 16 lies in the
  // padding, where the clip leaves the page's white.
  expect_names(p, {{16, 30, 'w'}, {17, 30, 'r'}, {17, 17, 'r'}, {17, 16, 'w'}, {5, 5, 'n'}},
               "content-box clip");
  // The tile starts inside the border at x=10, so its green half starts at 10 + 50 = 60; an origin
  // at the content box would move that edge to 67.
  expect_names(p, {{59, 30, 'r'}, {60, 30, 'g'}}, "padding-box origin");
  Page o(
      "<div style='width:100px;height:60px;border:10px solid #888;padding:5px;background:url(q.png) "
      "no-repeat "
      "content-box'></div>",
      200, 120);
  // A single box keyword in the shorthand sets both origin and clip. The content starts at 10 + 5
  // = 15, so x=14 is bare and green starts at 65.
  expect_names(o, {{14, 20, 'w'}, {15, 15, 'r'}, {64, 20, 'r'}, {65, 20, 'g'}}, "content-box origin");
  Page b(
      "<div style='width:100px;height:60px;border:10px solid rgba(0,0,0,0);background:url(q.png) border-box'>"
      "</div>",
      200, 120);
  // The transparent border lets the tile show from 0,0. An origin at the padding box would put the
  // green edge at 60 instead of 50.
  expect_names(b, {{0, 0, 'r'}, {49, 0, 'r'}, {50, 0, 'g'}}, "border-box origin");
}

TEST(BackgroundLayers, LayerListsAndOrder) {
  Page p(
      "<div style='width:300px;height:100px;background-image:url(q.png), url(q.png), url(q.png);"
      "background-size:40px 20px, 100px 50px;background-position:0 0, 100px 0, 200px 0;"
      "background-repeat:no-repeat'></div>",
      320, 120);
  // Three images but two sizes, so the size list starts over and the third layer is 40 x 20 at
  // x=200: green from 220, blue from row 10, nothing from 240 or from row 20. The single repeat
  // value serves all three layers.
  expect_names(p,
               {{19, 0, 'r'},
                {20, 0, 'g'},
                {40, 0, 'w'},
                {149, 0, 'r'},
                {150, 0, 'g'},
                {199, 0, 'g'},
                {219, 0, 'r'},
                {220, 0, 'g'},
                {239, 0, 'g'},
                {240, 0, 'w'},
                {210, 19, 'b'},
                {210, 20, 'w'}},
               "the third layer takes the first size");
  Page over(
      "<div style='width:200px;height:100px;background:url(q.png) no-repeat, linear-gradient(lime, lime)'>"
      "</div>",
      220, 120);
  // The image covers only 100 x 50, so the gradient shows to its right and below it.
  expect_names(over, {{10, 10, 'r'}, {150, 10, 'l'}, {10, 80, 'l'}}, "the first layer on top");
  Page failed(
      "<div style='width:200px;height:100px;background:url(missing.png), url(nothing), "
      "linear-gradient(lime, lime)'></div>",
      220, 120);
  // fetch_file refuses both URLs, yet the gradient listed after them must still be painted.
  expect_names(failed, {{10, 10, 'l'}, {150, 80, 'l'}}, "failed images are skipped");
}

TEST(BackgroundLayers, RefusedGradientsPaintNothing) {
  // The first four are invalid: a position with no colour after it, a missing comma, a side
  // without "to", and an unknown function. The colour is a separate declaration, so it must
  // survive and fill the box.
  for (const char *image : {"linear-gradient(red, blue, 50%)", "linear-gradient(red blue)",
                            "linear-gradient(left, red, blue)", "unknown(red)", "none"}) {
    Page p(std::string("<div style='width:100px;height:100px;background-color:#ccc;background-image:") +
               image + "'></div>",
           120, 120);
    expect_names(p, {{0, 0, 'n'}, {50, 50, 'n'}, {99, 99, 'n'}}, image);
  }
}

TEST(BackgroundLayers, GradientTilesRepeat) {
  Page p(
      "<div style='width:200px;height:100px;background:linear-gradient(90deg, red 50%, blue 50%) 10px 0/40px "
      "50px'></div>",
      220, 120);
  // Tiles also extend left of the position: x=9 is the last column of the tile starting at -30,
  // hence blue. At x=199 the offset is 189, which is 29 into a tile, past the red half of 20.
  expect_names(p, {{9, 10, 'b'}, {10, 10, 'r'}, {29, 10, 'r'}, {30, 10, 'b'}, {50, 60, 'r'}, {199, 99, 'b'}},
               "40 px tiles from x 10");
  Page r(
      "<div style='width:200px;height:100px;background:radial-gradient(red 10px, blue 10px) 0 0/50px 50px'>"
      "</div>",
      220, 120);
  // Two stops at 10px make a hard-edged red disc in the middle of each 50 px tile, so centres fall
  // at 25, 75 and 175 and tile corners are blue.
  expect_names(r, {{25, 25, 'r'}, {75, 75, 'r'}, {175, 25, 'r'}, {0, 0, 'b'}, {50, 50, 'b'}}, "radial tiles");
}

TEST(BackgroundLayers, CanvasTakesTheRootsOrTheBodysImage) {
  Page root("<div style='height:50px;margin:20px;background:#fff'></div>", 300, 200, "background:url(q.png)");
  // The quadrant image has no white, so counting white pixels over the whole page shows that the
  // root's image covers everything but the inner box, which is 300 - 2 * 20 = 260 wide.
  long white = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 300; x++) white += name_of(root.at(x, y)) == 'w';
  EXPECT_EQ(white, 260 * 50);  // only the white box
  expect_names(root, {{0, 0, 'r'}, {299, 199, 'k'}, {110, 100, 'r'}}, "root image");
  // The !important is needed to beat the inline margin:0 that Page writes on the body. Tiles are
  // anchored at the body's corner, 20,20, but spread over the canvas: 0,0 is then pixel 80,30 of a
  // tile, which is black.
  Page body("<style>body{margin:20px !important;height:100px;background:url(q.png) 0 0}</style>", 300, 200);
  expect_names(body, {{20, 20, 'r'}, {0, 0, 'k'}, {19, 19, 'k'}, {299, 30, 'g'}},
               "body image across the canvas");
  Page single("<style>body{margin:20px !important;height:100px;background:url(q.png) no-repeat}</style>", 300,
              200);
  // Without repeat the one tile spans 20 to 119 across and 20 to 69 down, and the rest of the
  // canvas stays white.
  expect_names(single, {{20, 20, 'r'}, {19, 20, 'w'}, {119, 69, 'k'}, {120, 69, 'w'}}, "one body tile");
}

// The root's border is painted although its background is the canvas's.
TEST(BackgroundLayers, RootBorderOverTheCanvas) {
  Page p("<div style='height:20px'></div>", 100, 80, "border:10px solid blue;margin:5px;background:#ccc");
  // The margin of 5 puts the border at pixels 5 to 14, with the canvas grey outside and inside it.
  // The root is only as tall as its content, so its bottom border runs from 5 + 10 + 20 = 35 to 44
  // and covers y=40.
  expect_names(p, {{0, 0, 'n'}, {5, 5, 'b'}, {14, 14, 'b'}, {94, 30, 'b'}, {15, 15, 'n'}, {50, 40, 'b'}},
               "root border");
}

TEST(BackgroundLayers, MaskLayersAndTheProbe) {
  Page p(
      "<div id=m style='width:100px;height:60px;padding:10px;border:3px solid #000;mask-image:url(q.png), "
      "url(missing.png);mask-size:50px 25px;mask-repeat:no-repeat;mask-position:10px 5px;"
      "background-origin:content-box;background-clip:content-box'></div>",
      200, 120);
  Box *box = p.box("m");
  ASSERT_NE(box, nullptr);
  // The layer painters are called directly below, without velt_paint, so the current document is
  // set by hand first.
  font_doc = paint_doc = p.doc;
  float x, y, w, h;
  border_box(box, &x, &y, &w, &h);
  Canvas c(200, 120);
  paint_layers_of(&c.t, box, PROP_MASK_IMAGE, x, y, w, h);
  // The box is left, top, right, bottom with exclusive ends: 10 + 50 = 60 and 5 + 25 = 30. From
  // the content box the tile would start at 23,18. The missing second layer adds no ink.
  EXPECT_EQ(c.ink_box(), (std::vector<int>{10, 5, 60, 30}));  // against the border box, not the origin box
  EXPECT_EQ(c.rgba(10, 5), (std::vector<int>{255, 0, 0, 255}));
  Canvas probed(200, 120);
  // With the probe set, neither the mask layers nor the background may leave ink. An empty ink box
  // reads as the canvas size followed by zeros.
  probed.t.probe = box;
  paint_layers_of(&probed.t, box, PROP_MASK_IMAGE, x, y, w, h);
  paint_bg_image(&probed.t, box, x, y, w, h);
  EXPECT_EQ(probed.ink_box(), (std::vector<int>{200, 120, 0, 0}));
  Canvas clipped(200, 120);
  // Narrows the target's clip on two sides; the 10..60 by 5..30 tile must shrink to 30..60 by
  // 5..20.
  clipped.t.clip_x0 = 30, clipped.t.clip_y1 = 20;
  paint_layers_of(&clipped.t, box, PROP_MASK_IMAGE, x, y, w, h);
  EXPECT_EQ(clipped.ink_box(), (std::vector<int>{30, 5, 60, 20}));
  // Painting a layer must leave the caller's clip as it was, or later drawing on the same target
  // would be cut.
  EXPECT_EQ((std::vector<int>{clipped.t.clip_x0, clipped.t.clip_y0, clipped.t.clip_x1, clipped.t.clip_y1}),
            (std::vector<int>{30, 0, 200, 20}));
}

TEST(BackgroundLayers, AFreedPageLeavesNoCurrentDocument) {
  {
    // The inner scope makes the destructor run before the last two checks. Painting leaves both
    // globals pointing at this document, so freeing it has to reset them, or they would dangle.
    Page p("<div style='width:10px;height:10px;background:url(q.png)'></div>", 20, 20);
    EXPECT_EQ(paint_doc, p.doc);
    EXPECT_EQ(font_doc, p.doc);
  }
  EXPECT_EQ(paint_doc, nullptr);
  EXPECT_EQ(font_doc, nullptr);
}

}  // namespace
