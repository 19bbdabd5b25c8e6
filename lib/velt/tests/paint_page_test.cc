// Pages painted through velt_paint: canvas, stacking order, clips, borders,
// outlines, box-shadow parsing and culling, probed pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/props.h"
#include "layout_fixture.h"
#include "paint/paint.h"

namespace {

// The constructor lays out the markup, paints it at offset 0, 0 and drops the page on return, so
// the tests probe only the pixels left in px. A refused paint is reported there, before a probe
// reads the buffer.
struct Painted {
  int32_t w, h;
  std::vector<uint8_t> px;
  Painted(const std::string &markup, int32_t width, int32_t height, bool bgra = false)
      : w(width), h(height), px(size_t(width) * height * 4, 0x5A) {
    LaidOut page(markup, width, height);
    int32_t r = bgra ? velt_paint_bgra(page.doc, px.data(), w, h, w * 4, 0, 0)
                     : velt_paint(page.doc, px.data(), w, h, w * 4, 0, 0);
    EXPECT_EQ(r, 0);
  }
  // Channels come in buffer order, so after a BGRA paint the first value is blue. There is no
  // bounds check: x must be below w and y below h.
  std::vector<int> at(int32_t x, int32_t y) const {
    const uint8_t *p = &px[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

using Px = std::vector<int>;
const Px white = {255, 255, 255, 255}, red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
const Px green = {0, 128, 0, 255}, black = {0, 0, 0, 255};

const char done_page[] =
    "<body style=margin:0><div style=\"width:100px;height:50px;background:#f00;border:10px solid #00f\"></div>";

// The border box is 120 x 70: 100 x 50 of content plus 10 px on each side. So (5, 5) is border,
// (60, 35) is background and (150, 80) is bare canvas.
TEST(PaintPage, BorderBackgroundAndCanvas) {
  Painted p(done_page, 200, 100);
  EXPECT_EQ(p.at(5, 5), blue);
  EXPECT_EQ(p.at(60, 35), red);
  EXPECT_EQ(p.at(150, 80), white);
  Painted b(done_page, 200, 100, true);
  // Blue again, but with the blue byte first, so the 255 moves from the third value to the first.
  EXPECT_EQ(b.at(5, 5), Px({255, 0, 0, 255}));
}

// The buffer starts as 0x5A, so a skipped pixel would show alpha 90 instead of 255. The odd size,
// 37 x 23, brings in the last column and row at uneven positions.
TEST(PaintPage, EveryPixelIsWritten) {
  Painted p("<body style=margin:0><p>text</p>", 37, 23);
  for (int32_t y = 0; y < p.h; y++)
    for (int32_t x = 0; x < p.w; x++) ASSERT_EQ(p.at(x, y)[3], 255) << x << "," << y;
}

// Each call breaks one condition: a node that is not the document, width 0, height -1, a stride of
// 79 where 20 pixels need 80 bytes, and a document without layout. They share one buffer, so a
// stray write by one of them shows in the final loop.
TEST(PaintPage, RefusalsWriteNothing) {
  LaidOut page(done_page, 20, 20);
  std::vector<uint8_t> px(20 * 20 * 4, 0x5A);
  EXPECT_EQ(velt_paint(page.doc->first_child, px.data(), 20, 20, 80, 0, 0), -1);
  EXPECT_EQ(velt_paint(page.doc, px.data(), 0, 20, 80, 0, 0), -1);
  EXPECT_EQ(velt_paint(page.doc, px.data(), 20, -1, 80, 0, 0), -1);
  EXPECT_EQ(velt_paint_bgra(page.doc, px.data(), 20, 20, 79, 0, 0), -1);
  // Parsed but not laid out, unlike the LaidOut page, so the test has to free this tree itself.
  Node *bare = velt_html_parse("<p>x", 4, nullptr);
  EXPECT_EQ(velt_paint(bare, px.data(), 20, 20, 80, 0, 0), -1);
  velt_node_free(bare);
  for (uint8_t b : px) ASSERT_EQ(b, 0x5A);
}

// With display:none on the root there is no box to take a background from. The canvas must still
// be filled, alpha included, which is why each byte is compared with 0xFF.
TEST(PaintPage, RootWithoutBoxIsWhite) {
  Painted p("<html style=display:none><body>x", 8, 8);
  for (size_t i = 0; i < p.px.size(); i++) ASSERT_EQ(p.px[i], 0xFF);
}

// The body box covers only x 10 to 40 and y 10 to 20, so (2, 45) is outside it and shows the
// canvas. Without a background on html the body's colour spreads there; with one, html's colour
// takes the canvas and the body keeps its own inside its box, as at (20, 15).
TEST(PaintPage, BodyBackgroundFillsTheCanvas) {
  Painted p("<body style='margin:10px;height:10px;background:#008000'>", 50, 50);
  EXPECT_EQ(p.at(2, 45), green);
  Painted q("<html style='background:#00f'><body style='margin:10px;height:10px;background:#008000'>", 50, 50);
  EXPECT_EQ(q.at(2, 45), blue);
  EXPECT_EQ(q.at(20, 15), green);
}

// Probes of stacking order, one page per case.
struct StackCase {
  const char *name;
  const char *markup;
  int32_t x, y;
  Px want;
};

// Each probe sits where the right and the wrong result differ in colour. For example, the escaping
// absolute box covers x 40 to 60, so x 45 is red only if the 20 px clip of its static parent is
// ignored. The two clip rect probes at y 5 and y 15 lie on either side of the 10 px cut.
const StackCase stack_cases[] = {
    {"negative z over its context's background",
     "<body style=margin:0><div style='position:relative;z-index:0;width:50px;height:50px;background:#00f'>"
     "<div style='position:absolute;z-index:-1;width:20px;height:20px;background:#f00'></div></div>",
     5, 5, red},
    {"negative z under its context's text",
     "<body style=margin:0><div style='position:relative;z-index:0;font-size:20px;color:#000'>XX"
     "<div style='position:absolute;top:0;z-index:-1;width:20px;height:20px;background:#f00'></div></div>",
     5, 10, black},
    {"z auto and 0 keep tree order",
     "<body style=margin:0><div style='position:absolute;z-index:0;width:20px;height:20px;background:#f00'>"
     "</div><div style='position:absolute;width:20px;height:20px;background:#00f'></div>",
     5, 5, blue},
    {"z 1 over a later z 0",
     "<body style=margin:0><div style='position:absolute;z-index:1;width:20px;height:20px;background:#f00'>"
     "</div><div style='position:absolute;z-index:0;width:20px;height:20px;background:#00f'></div>",
     5, 5, red},
    {"float over its block's inline text",
     "<body style=margin:0><div style='font-size:20px;color:#000'><div style='float:left;width:15px;"
     "height:30px;background:#f00'></div></div><div style='margin-top:-30px;font-size:20px'>XXXX</div>",
     5, 10, red},
    {"absolute escapes a static ancestor's clip",
     "<body style=margin:0><div style='position:relative;width:80px;height:80px'><div style='overflow:hidden;"
     "width:20px;height:20px'><div style='position:absolute;left:40px;width:20px;height:20px;"
     "background:#f00'></div></div></div>",
     45, 5, red},
    {"absolute keeps its containing block's clip",
     "<body style=margin:0><div style='position:relative;overflow:hidden;width:30px;height:30px'>"
     "<div style='position:absolute;left:20px;width:40px;height:20px;background:#f00'></div></div>",
     45, 5, white},
    {"fixed escapes every clip",
     "<body style=margin:0><div style='position:relative;overflow:hidden;width:30px;height:30px'>"
     "<div style='position:fixed;left:20px;top:0;width:40px;height:20px;background:#f00'></div></div>",
     45, 5, red},
    {"clip rect shows the top 10 px",
     "<body style=margin:0><div style='position:absolute;width:40px;height:40px;background:#f00;"
     "clip:rect(auto,auto,10px,auto)'></div>",
     5, 15, white},
    {"clip rect keeps its top",
     "<body style=margin:0><div style='position:absolute;width:40px;height:40px;background:#f00;"
     "clip:rect(auto,auto,10px,auto)'></div>",
     5, 5, red},
    {"clip rect with three values does nothing",
     "<body style=margin:0><div style='position:absolute;width:40px;height:40px;background:#f00;"
     "clip:rect(auto,auto,10px)'></div>",
     5, 15, red},
};

TEST(PaintPage, StackingOrderAndClips) {
  for (const StackCase &c : stack_cases) {
    Painted p(c.markup, 100, 100);
    EXPECT_EQ(p.at(c.x, c.y), c.want) << c.name;
  }
}

// Black at half opacity over white gives 127.5, so a tolerance of 1 accepts rounding either way.
// Alpha stays 255 because the canvas below is already opaque.
TEST(PaintPage, OpacityMultipliesEachPrimitive) {
  Painted p("<body style=margin:0><div style='opacity:.5;width:20px;height:20px;background:#000'></div>", 40, 40);
  Px got = p.at(5, 5);
  EXPECT_NEAR(got[0], 128, 1);
  EXPECT_EQ(got[3], 255);
}

// Border styles: pixel columns across the top side of a 100 x 50 box at 10, 10.
struct BorderCase {
  const char *name;
  const char *border;
  int32_t x, y;
  Px want;
};

// The outer box spans x 10 to 110 and y 10 to 60, so a 3px top side is rows 10 to 12 and the
// bottom side rows 57 to 59. A 9px double border has bands of 3: outer 10 to 12, gap 13 to 15,
// inner 16 to 18. Thus (14, 17) is still in the left side's gap while (17, 17) is in the inner
// band. The inset shades fit 150 x 2/3 = 100 and 150 + (255 - 150) / 3 = 185.
const BorderCase border_cases[] = {
    {"3px double outer band", "3px double #000", 50, 10, black},
    {"3px double gap", "3px double #000", 50, 11, white},
    {"3px double inner band", "3px double #000", 50, 12, black},
    {"2px double is solid", "2px double #000", 50, 11, black},
    {"9px double corners keep their gap", "9px double #000", 14, 17, white},
    {"9px double inner corner", "9px double #000", 17, 17, black},
    {"dashed start", "2px dashed #000", 3 + 10, 10, black},
    {"dashed gap", "2px dashed #000", 8 + 10, 10, white},
    {"inset top darkened", "3px inset rgb(150,150,150)", 50, 11, Px({100, 100, 100, 255})},
    {"inset bottom lightened", "3px inset rgb(150,150,150)", 50, 58, Px({185, 185, 185, 255})},
};

// Border-box sizing keeps the outer box at 100 x 50 whatever the border width, so the probe
// coordinates hold for every style. The border text lands inside a single-quoted attribute and
// must not contain that quote.
std::string bordered(const char *border) {
  return std::string("<body style=margin:0><div style='margin:10px;width:100px;height:50px;border:") + border +
         ";box-sizing:border-box'></div>";
}

TEST(PaintPage, BorderStyles) {
  for (const BorderCase &c : border_cases) {
    Painted p(bordered(c.border), 130, 80);
    EXPECT_EQ(p.at(c.x, c.y), c.want) << c.name;
  }
}

// For k = 1 the centre is x 20: pixels 19 and 20 touch it, 18 is the dot's corner and 23 lies in
// the gap before the next dot at 26. The loop stops at k = 11, centre 100, because k = 0 and k =
// 12 would be the dots at 12 and 108, in the corners shared with the left and right sides.
TEST(PaintPage, DottedSidesGiveRoundDotsEightApart) {
  Painted p(bordered("4px dotted #000"), 130, 80);
  // Dots of diameter 4 centred every 8 px from x 12 on the top side (rows 10 to 13).
  for (int32_t k = 1; k < 12; k++) {
    EXPECT_EQ(p.at(11 + 8 * k, 11), black) << k;
    EXPECT_EQ(p.at(12 + 8 * k, 12), black) << k;
    EXPECT_GT(p.at(10 + 8 * k, 10)[0], 128) << k;  // the dot's rounded corner
    EXPECT_EQ(p.at(15 + 8 * k, 11), white) << k;
  }
}

// The colours run top, right, bottom, left on a 40 x 40 border box. A corner pixel belongs to the
// side whose outer edge is nearer: (6, 2) is closer to the top and (2, 6) to the left, while (38,
// 6) is about 2 from the right edge and 6 from the top, so it is blue.
TEST(PaintPage, SideColoursSplitCornersAlongTheDiagonal) {
  Painted p("<body style=margin:0><div style='width:20px;height:20px;border:10px solid;"
            "border-color:#f00 #00f #008000 #000'></div>",
            60, 60);
  EXPECT_EQ(p.at(6, 2), red);
  EXPECT_EQ(p.at(2, 6), black);
  EXPECT_EQ(p.at(36, 2), red);
  EXPECT_EQ(p.at(38, 6), blue);
  EXPECT_EQ(p.at(6, 37), green);
  EXPECT_EQ(p.at(2, 33), black);
  EXPECT_EQ(p.at(20, 38), green);
}

// No border is declared, so the frame colour comes from the control's default look. Row 1 is
// already white, which makes the top side one pixel thick.
TEST(PaintPage, ControlsKeepAFlatFrame) {
  Painted p("<body style=margin:0><input style='margin:0;width:60px'>", 100, 40);
  EXPECT_EQ(p.at(30, 0), Px({143, 143, 157, 255}));
  EXPECT_EQ(p.at(30, 1), white);
}

// The box starts at 10, so a 2px outline takes columns 8 and 9 and ends at 32. The whole top row
// is checked because dashes would leave white gaps in it, although the style asks for dashed.
TEST(PaintPage, OutlinesAreSolidFrames) {
  Painted p("<body style=margin:0><div style='margin:10px;width:20px;height:20px;outline:2px dashed #f00'>",
            60, 60);
  for (int32_t x = 8; x < 32; x++) EXPECT_EQ(p.at(x, 8), red) << x;
  EXPECT_EQ(p.at(8, 20), red);
  EXPECT_EQ(p.at(10, 20), white);
}

// The 4px radius rounds the outer edge, so (0, 0) is white. Inside, 4 - 10 is below zero, which
// leaves no inner curve.
TEST(PaintPage, RoundedBordersAndPaddingClip) {
  Painted p("<body style=margin:0><div style='width:40px;height:40px;border:10px solid #00f;"
            "border-radius:4px;background:#f00;background-clip:padding-box'>",
            80, 80);
  EXPECT_EQ(p.at(10, 10), red);  // inner radii 0: the padding box keeps square corners
  EXPECT_EQ(p.at(0, 0), white);
  EXPECT_EQ(p.at(5, 30), blue);
}

// A style with one declaration for the shadow parser.
struct ShadowCase {
  const char *value;
  // Shadows parsed; 0 also stands for a value rejected as a whole.
  int32_t count;
  // Distance in pixels that outer shadows may extend past the box. Inset shadows add nothing to
  // it.
  float reach;
};

// The expected reach is the larger offset, plus 1.5 times the blur, plus 1: a 10px blur gives 15 +
// 1 = 16, and 5px -8px gives 8 + 1 = 9. For the 400px blur, 450 is 1.5 x 300, so the blur counts
// as no more than 300. Eight entries are accepted, but a ninth empties the whole list instead of
// being dropped alone.
const ShadowCase shadow_cases[] = {
    {"0 0 10px black", 1, 16},
    {"5px -8px red", 1, 9},
    {"inset 0 0 10px black", 1, 0},
    {"1px 1px, 2px 2px, 3px 3px, 4px 4px, 5px 5px, 6px 6px, 7px 7px, 8px 8px", 8, 9},
    {"1px 1px, 2px 2px, 3px 3px, 4px 4px, 5px 5px, 6px 6px, 7px 7px, 8px 8px, 9px 9px", 0, 0},
    {"0 0 -1px black", 0, 0},
    {"1px 1px 1px 1px 1px", 0, 0},
    {"3px", 0, 0},
    {"1px 1px red blue", 1, 2},
    {"none", 0, 0},
    {"1px 1px 400px", 1, 1 + 450 + 1},
};

TEST(PaintPage, BoxShadowParsing) {
  for (const ShadowCase &c : shadow_cases) {
    std::string page = std::string("<div id=d style='box-shadow:") + c.value + "'></div>";
    LaidOut l(page);
    Box *b = l.box("d");
    ASSERT_TRUE(b) << c.value;
    BoxShadow list[8];
    EXPECT_EQ(parse_box_shadow(b->style, list), c.count) << c.value;
    EXPECT_FLOAT_EQ(shadow_reach(b->style), c.reach) << c.value;
  }
}

// The list keeps source order, and the lengths are read as x, y, blur, spread after the inset
// keyword. The second entry checks that inset does not carry over from the first.
TEST(PaintPage, ShadowValuesInOrder) {
  LaidOut l("<div id=d style='box-shadow:inset 1px 2px 3px 4px rgb(10,20,30), 5px 6px'></div>");
  BoxShadow s[8];
  ASSERT_EQ(parse_box_shadow(l.box("d")->style, s), 2);
  EXPECT_EQ(s[0].inset, 1);
  EXPECT_FLOAT_EQ(s[0].x, 1);
  EXPECT_FLOAT_EQ(s[0].spread, 4);
  EXPECT_EQ(s[0].rgba[2], 30);
  EXPECT_EQ(s[1].inset, 0);
  EXPECT_FLOAT_EQ(s[1].y, 6);
}

// Painting leaves the globals paint_doc and font_doc pointing at the document. They must be
// cleared when it is freed, or later calls would follow a dangling pointer; with no document in
// use, the zoom falls back to 1.
TEST(PaintPage, AFreedDocumentIsNoLongerInUse) {
  Node *doc;
  {
    LaidOut page("<p>x");
    std::vector<uint8_t> px(20 * 20 * 4);
    ASSERT_EQ(velt_paint(page.doc, px.data(), 20, 20, 80, 0, 0), 0);
    doc = page.doc;
    EXPECT_EQ(paint_doc, doc);
    EXPECT_EQ(font_doc, doc);
  }
  EXPECT_EQ(paint_doc, nullptr);
  EXPECT_EQ(font_doc, nullptr);
  EXPECT_FLOAT_EQ(doc_zoom(), 1);
}

// The values are built by hand, zeroed first so unset fields are defined. The second argument is
// the base for percentages (50% of 200 is 100) and the third the font size (2 x 10 is 20). The
// upper-case EM shows that units match without regard to case; a keyword or a null pointer yields
// 0.
TEST(PaintPage, CssLengths) {
  CssValue pct = {}, em = {}, px = {}, num = {}, ident = {};
  pct.type = CSS_PERCENTAGE, pct.num = 50;
  em.type = CSS_DIMENSION, em.num = 2, em.text = const_cast<char *>("EM");
  px.type = CSS_DIMENSION, px.num = 3, px.text = const_cast<char *>("px");
  num.type = CSS_NUMBER, num.num = 7;
  ident.type = CSS_IDENT;
  EXPECT_FLOAT_EQ(css_len_px(&pct, 200, 10), 100);
  EXPECT_FLOAT_EQ(css_len_px(&em, 0, 10), 20);
  EXPECT_FLOAT_EQ(css_len_px(&px, 0, 10), 3);
  EXPECT_FLOAT_EQ(css_len_px(&num, 0, 10), 7);
  EXPECT_FLOAT_EQ(css_len_px(&ident, 0, 10), 0);
  EXPECT_FLOAT_EQ(css_len_px(nullptr, 0, 10), 0);
}

// A box below the band is not visited unless culling is off.
TEST(PaintPage, CullingByInkExtent) {
  LaidOut page("<body style=margin:0><div id=d style='height:20px;background:#f00'></div><div style=height:200px>");
  std::vector<uint8_t> px(10 * 10 * 4);
  // The last argument is the document y of pixel row 0, so the band is 100 to 110 and the box at 0
  // to 20 is outside it. The ink extent is read after this paint.
  ASSERT_EQ(velt_paint(page.doc, px.data(), 10, 10, 40, 0, 100), 0);
  Box *d = page.box("d");
  ASSERT_TRUE(d);
  EXPECT_LT(d->ink_bottom, 100);
  // Pretend the box's ink reached nowhere: culled, it paints nothing even where it is.
  d->ink_top = -50, d->ink_bottom = -40;
  // This works only if a repaint of the same layout keeps the stored ink extents rather than
  // computing them again.
  ASSERT_EQ(velt_paint(page.doc, px.data(), 10, 10, 40, 0, 0), 0);
  EXPECT_EQ(px[0], 255);
  // White and #f00 both have 255 in the first byte, so only the second byte tells them apart: 255
  // when culled, 0 when painted.
  EXPECT_EQ(px[1], 255);
  // A global switch, set back to 0 after the paint so that later tests cull again.
  paint_no_cull = 1;
  ASSERT_EQ(velt_paint(page.doc, px.data(), 10, 10, 40, 0, 0), 0);
  paint_no_cull = 0;
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
}

// The bounds may exceed the ink but must not fall short of it. The 10px blur has a reach of 16,
// and 18 is expected; the 5px outline on a box at 60 inks up to 55, and 48 is expected.
TEST(PaintPage, InkBoundsCoverShadowsAndOutlines) {
  LaidOut page("<body style=margin:0><div id=s style='margin-top:50px;height:10px;box-shadow:0 0 10px #000'>"
               "</div><div id=o style='height:10px;outline:5px solid'></div>");
  ink_bounds(page.layout()->root_box);
  Box *s = page.box("s"), *o = page.box("o");
  EXPECT_FLOAT_EQ(s->ink_top, 50 - 18);
  EXPECT_FLOAT_EQ(s->ink_bottom, 60 + 18);
  EXPECT_FLOAT_EQ(o->ink_top, 60 - 12);
}

}  // namespace
