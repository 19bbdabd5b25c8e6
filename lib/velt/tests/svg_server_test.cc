// SVG gradient paint servers and stroke outlines.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "paint_fixture.h"
#include "svg/svg.h"
#include "velt_dump_run.h"

namespace {

// Wraps the markup in one svg element, parses the page as HTML and holds the tree until the
// destructor frees it. Nodes handed out by id() belong to that tree, so a Doc has to outlive them.
struct Doc {
  Node *doc;
  explicit Doc(const std::string &svg) {
    std::string page = "<svg>" + svg + "</svg>";
    doc = velt_html_parse(page.data(), page.size(), nullptr);
  }
  ~Doc() { velt_node_free(doc); }
  Node *id(const char *name) const { return svg_find_id(doc, name); }
};

// Gives a start state with black as its colour and unit scale. The viewport is set after
// svg_start_state, and it matters to gradients in user space, whose percentages are resolved
// against it.
SvgState state_of(float vw = 100, float vh = 100) {
  SvgState st;
  const uint8_t black[4] = {0, 0, 0, 255};
  svg_start_state(&st, black, nullptr, 1, 1);
  st.viewport_w = vw, st.viewport_h = vh;
  return st;
}

// Widens the four bytes of a table entry to ints, so that entries compare with the results of
// mix() and print as numbers when a test fails.
std::vector<int> entry(const SvgGradient &g, int j) {
  return {g.table[j][0], g.table[j][1], g.table[j][2], g.table[j][3]};
}

// Premultiplied interpolation between two straight colours, back to straight bytes.
std::vector<int> mix(const std::vector<float> &a, const std::vector<float> &b, float f) {
  // Scaling by alpha first means that a transparent colour adds nothing to the blend. Red to
  // transparent blue at 0.25 gives c = {191.25, 0, 0, 191.25}, which divides back to red 255 with
  // alpha 191.
  float pa[4] = {a[0] * a[3] / 255, a[1] * a[3] / 255, a[2] * a[3] / 255, a[3]};
  float pb[4] = {b[0] * b[3] / 255, b[1] * b[3] / 255, b[2] * b[3] / 255, b[3]};
  float c[4];
  for (int i = 0; i < 4; i++) c[i] = pa[i] + (pb[i] - pa[i]) * f;
  std::vector<int> out(4);
  out[3] = static_cast<int>(c[3] + 0.5f);
  // At zero alpha there is no colour to recover, and the division would be by zero, so the result
  // is black. Elsewhere adding 0.5 before the cast rounds to the nearest byte.
  for (int i = 0; i < 3; i++) out[i] = c[3] <= 0 ? 0 : static_cast<int>(c[i] * 255 / c[3] + 0.5f);
  return out;
}

TEST(SvgGradientStops, OffsetsAndPremultipliedTable) {
  // The ids cover one rule apiece: o has offsets beyond the range, fade a change of alpha, hard an
  // offset lower than the one before it, one a single stop, bad odd paint and opacity values, and
  // empty no stops.
  Doc d(
      "<linearGradient id=o><stop offset='0%' stop-color='red'/><stop offset='50' stop-color='lime'/>"
      "<stop offset='150%' stop-color='blue'/></linearGradient>"
      "<linearGradient id=fade><stop offset='0' stop-color='red'/>"
      "<stop offset='1' style='stop-color: blue; stop-opacity:0'/></linearGradient>"
      "<linearGradient id=hard><stop offset='.5' stop-color='red'/><stop offset='0.2' stop-color='blue'/>"
      "</linearGradient>"
      "<linearGradient id=one><stop offset='.7' stop-color='currentcolor' "
      "stop-opacity='0.5'/></linearGradient>"
      "<linearGradient id=bad><stop stop-color='none'/><stop offset='1' stop-color='#00f' stop-opacity='2'/>"
      "</linearGradient><linearGradient id=empty></linearGradient>");
  SvgState st = state_of();
  // A red of 200 tells currentcolor apart from the black default. With the stop's opacity of 0.5
  // the expected entry is 200,0,0 with alpha 127.5 rounded to 128.
  st.current_color[0] = 200;
  SvgGradient g;
  ASSERT_EQ(svg_gradient_stops(&g, d.id("o"), &st), 1);
  EXPECT_EQ(entry(g, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(entry(g, 255), (std::vector<int>{0, 0, 255, 255})) << "offsets 0, 1 and 1";
  // Entry j stands for the position j / 255. The offset 50 has no percent sign and is clamped to
  // 1, so entry 128 lies between red and lime, while blue, the later stop at 1, takes entry 255.
  EXPECT_EQ(entry(g, 128), mix({255, 0, 0, 255}, {0, 255, 0, 255}, 128 / 255.0f));

  ASSERT_EQ(svg_gradient_stops(&g, d.id("fade"), &st), 1);
  // The last entry is left out of this loop because its alpha is 0 and its red is therefore 0 as
  // well, which would fail the check for 255.
  for (int j : {0, 64, 128, 191}) {
    EXPECT_EQ(entry(g, j), mix({255, 0, 0, 255}, {0, 0, 255, 0}, j / 255.0f)) << j;
    EXPECT_EQ(g.table[j][0], 255) << "red with falling alpha, no purple";
    EXPECT_EQ(g.table[j][2], 0);
  }
  EXPECT_EQ(entry(g, 255), (std::vector<int>{0, 0, 0, 0}));

  ASSERT_EQ(svg_gradient_stops(&g, d.id("hard"), &st), 1);
  // The second stop's 0.2 is raised to the 0.5 before it. Entry 127 is at 0.498 and still red,
  // entry 128 is at 0.502 and already blue.
  EXPECT_EQ(entry(g, 127), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(entry(g, 128), (std::vector<int>{0, 0, 255, 255})) << "equal offsets: a hard edge at 0.5";

  ASSERT_EQ(svg_gradient_stops(&g, d.id("one"), &st), 1);
  EXPECT_EQ(entry(g, 0), (std::vector<int>{200, 0, 0, 128}));
  EXPECT_EQ(entry(g, 255), entry(g, 0)) << "one stop everywhere";

  ASSERT_EQ(svg_gradient_stops(&g, d.id("bad"), &st), 1);
  EXPECT_EQ(entry(g, 0), (std::vector<int>{0, 0, 0, 255})) << "none leaves black";
  EXPECT_EQ(entry(g, 255), (std::vector<int>{0, 0, 255, 255})) << "opacity clamped to 1";
  // The return value tells whether stops were found, so an element without them gives 0 and the
  // table is not looked at.
  EXPECT_EQ(svg_gradient_stops(&g, d.id("empty"), &st), 0);
}

// Builds n + 1 gradients, c0 to cn, in which each but the last holds nothing except a link to the
// next. The stops and x1 sit on cn, so a lookup from c0 finds them only by walking the whole
// chain.
std::string chain(int n, const char *last_child) {
  std::string s;
  for (int i = 0; i < n; i++)
    s += "<linearGradient id=c" + std::to_string(i) + " href='#c" + std::to_string(i + 1) +
         "'></linearGradient>";
  return s + "<linearGradient id=c" + std::to_string(n) + " x1='0.25'>" + last_child + "</linearGradient>";
}

TEST(SvgGradientChain, HrefsInheritUpToEight) {
  const char *stops = "<stop stop-color='red'/>";
  // The argument counts links, so chain(7) has eight elements and chain(8) has nine. This puts the
  // two documents on either side of the limit.
  Doc seven(chain(7, stops)), eight(chain(8, stops));
  SvgState st = state_of();
  SvgGradient g;
  EXPECT_EQ(svg_gradient_stops(&g, seven.id("c0"), &st), 1) << "the eighth element still counts";
  EXPECT_STREQ(svg_gradient_attr(seven.id("c0"), "x1"), "0.25");
  EXPECT_EQ(svg_gradient_stops(&g, eight.id("c0"), &st), 0) << "the ninth is not read";
  EXPECT_EQ(svg_gradient_attr(eight.id("c0"), "x1"), nullptr);
  // Here a and b refer to each other and self refers to itself. A value that is present, such as
  // y2 on b, is found after one step, but a missing one would be sought for ever without the limit
  // on elements.
  Doc loop(
      "<linearGradient id=a href='#b' x2='3'></linearGradient><linearGradient id=b href='#a' y2='4'>"
      "<stop/></linearGradient><linearGradient id=self href='#self'></linearGradient>");
  EXPECT_STREQ(svg_gradient_attr(loop.id("a"), "y2"), "4");
  EXPECT_EQ(svg_gradient_attr(loop.id("a"), "fx"), nullptr) << "a cycle ends at eight";
  EXPECT_EQ(svg_gradient_stops(&g, loop.id("self"), &st), 0);
  // Neither a nor b has x1, so the fraction applies to the reference length: 0.5 x 40 = 20. The x2
  // of 3 is a plain number and comes back as it is, without being multiplied by 40.
  EXPECT_EQ(svg_gradient_length(loop.id("a"), "x1", 0.5f, 40), 20) << "default fraction";
  EXPECT_EQ(svg_gradient_length(loop.id("a"), "x2", 0.5f, 40), 3);
}

TEST(SvgGradientGeometry, UnitsMatrixAndFocus) {
  Doc d(
      "<radialGradient id=u gradientUnits='userSpaceOnUse' r='50%' cx='10' fx='1000' fy='0'><stop/>"
      "</radialGradient>"
      "<linearGradient id=box spreadMethod='reflect' "
      "gradientTransform='translate(0.5)'><stop/></linearGradient>"
      "<linearGradient id=sing gradientTransform='scale(0)'><stop/></linearGradient>"
      "<radialGradient id=zero r='0'><stop/></radialGradient><linearGradient id=nostop></linearGradient>");
  SvgState st = state_of(300, 400);
  // The bounds are left, top, right and bottom, so this box is 100 wide and 50 high. The two sizes
  // differ so that a mix-up of the axes shows.
  const float identity[6] = {1, 0, 0, 1, 0, 0}, bounds[4] = {10, 20, 110, 70};
  SvgGradient *u = svg_gradient(d.id("u"), identity, bounds, &st);
  ASSERT_NE(u, nullptr);
  // A percentage radius refers to the viewport's diagonal divided by the square root of 2:
  // sqrt((300 x 300 + 400 x 400) / 2) = 353.55, and half of that is 176.777.
  EXPECT_NEAR(u->r, 176.777f, 1e-3);
  EXPECT_EQ(u->cy, 200) << "half the viewport height";
  // The focus asked for, (1000, 0), is about 1010 from the centre (10, 200), far outside the
  // radius. It has to end just inside the circle without changing direction, so both distance and
  // slope are checked.
  float dist = hypotf(u->fx - u->cx, u->fy - u->cy);
  EXPECT_NEAR(dist, 0.999f * u->r, 1e-2) << "the focus is pulled in";
  EXPECT_NEAR((u->fy - u->cy) / (u->fx - u->cx), (0 - 200.0f) / (1000 - 10.0f), 1e-4) << "along its line";
  EXPECT_EQ(u->spread, 'p');
  // With userSpaceOnUse the bounding box plays no part in the matrix, so the inverse keeps a scale
  // of 1.
  EXPECT_EQ(u->ia, 1);
  // svg_gradient returns a heap block that the caller frees.
  free(u);

  SvgGradient *b = svg_gradient(d.id("box"), identity, bounds, &st);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->spread, 'r');
  // [100, 0, 0, 50, 10, 20] x translate(0.5): user x = 100 t + 60, so t = (x - 60) / 100.
  EXPECT_FLOAT_EQ(b->ia, 0.01f);
  // In y the box gives 50 v + 20, and the translation leaves it alone. The inverse is v = (y - 20)
  // / 50, hence a scale of 0.02 and an offset of -0.4.
  EXPECT_FLOAT_EQ(b->id, 0.02f);
  EXPECT_FLOAT_EQ(b->ie, -0.6f);
  EXPECT_FLOAT_EQ(b->if_, -0.4f);
  // The end points stay in the units of the box, with the default line from (0, 0) to (1, 0). The
  // inverse matrix brings pixels to them, so they must not be scaled as well.
  EXPECT_EQ((std::vector<float>{b->x1, b->y1, b->x2, b->y2}), (std::vector<float>{0, 0, 1, 0}));
  free(b);

  // The flat box has no height, which leaves its matrix without an inverse. The empty one has its
  // minimum above its maximum, so its width and height are negative.
  const float flat[4] = {0, 5, 100, 5}, empty[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  EXPECT_EQ(svg_gradient(d.id("box"), identity, flat, &st), nullptr) << "a flat bounding box";
  EXPECT_EQ(svg_gradient(d.id("box"), identity, empty, &st), nullptr);
  EXPECT_EQ(svg_gradient(d.id("sing"), identity, bounds, &st), nullptr) << "singular";
  // A radius of zero and a gradient without stops are also answered with null, so a caller needs
  // one check for all these cases.
  EXPECT_EQ(svg_gradient(d.id("zero"), identity, bounds, &st), nullptr);
  EXPECT_EQ(svg_gradient(d.id("nostop"), identity, bounds, &st), nullptr);
}

// Takes path data through the builder into segments and then turns those into a stroke outline,
// counting joins and caps on the way. The three edge lists are heap arrays owned by the struct and
// freed in its destructor.
struct Stroke {
  EdgeList edges = {}, segments = {}, outline = {};
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  StrokeCounts counts = {};
  Stroke(const char *data, float width, uint8_t join, uint8_t cap, float limit = 4) {
    PathBuilder b = path_builder(&edges, &segments, matrix);
    svg_parse_path(&b, data);
    // The outline is made from the segments, not from the edges, and it takes half the stroke
    // width: a width of 10 is passed as 5.
    stroke_outline(&outline, segments.items, segments.count, join, cap, limit, width / 2, &counts);
  }
  ~Stroke() {
    free(edges.items);
    free(segments.items);
    free(outline.items);
  }
  // Fills the outline in black on an empty canvas and adds up the alpha bytes as fractions of a
  // pixel, so partly covered edge pixels count in part. The outline must fit in w by h, since what
  // falls outside is not counted.
  double area(int w = 200, int h = 120) const {
    Canvas c(w, h, 0);
    const uint8_t black[4] = {0, 0, 0, 255};
    fill_edges(&c.t, outline.items, outline.count, 0, black, nullptr);
    double a = 0;
    for (size_t i = 3; i < c.px.size(); i += 4) a += c.px[i] / 255.0;
    return a;
  }
};

TEST(SvgStrokes, JoinsAndCapsByRun) {
  // Z closes the square, so its start is a corner like the other three and there are no ends to
  // cap. The open path below stops at (10, 20), short of its start, which leaves three corners and
  // two ends.
  Stroke closed("M10 10 H90 V90 H10 Z", 10, 'm', 's');
  EXPECT_EQ(closed.counts.miters, 4);
  EXPECT_EQ(closed.counts.caps, 0);
  Stroke open("M10 10 H90 V90 H10 V20", 10, 'm', 's');
  EXPECT_EQ(open.counts.miters, 3);
  EXPECT_EQ(open.counts.caps, 2);
  Stroke returned("M10 10 H90 V90 H10 V10", 10, 'm', 'r');
  EXPECT_EQ(returned.counts.miters, 4) << "an open run meeting its start is joined";
  EXPECT_EQ(returned.counts.caps, 0);
  // The two subpaths do not touch and have four ends between them, yet the count stays 0.
  Stroke butt("M10 10 H90 M 0 0 H5", 10, 'm', 'b');
  EXPECT_EQ(butt.counts.caps, 0) << "butt caps add nothing";
  // The first line ends at (10, 0), where the second one begins. That point gets the one round
  // join, and the two outer ends get the caps.
  Stroke touching("M0 0 H10 M10 0 V10", 4, 'r', 'r');
  EXPECT_EQ(touching.counts.rounds, 1) << "a subpath starting where the last ended is joined";
  EXPECT_EQ(touching.counts.caps, 2);
  Stroke straight("M0 0 H10 H20", 4, 'm', 'b');
  EXPECT_EQ(straight.counts.miters + straight.counts.bevels, 0) << "no join on a straight line";
}

TEST(SvgStrokes, MiterLimitTurnsSharpCornersIntoBevels) {
  // At a right angle the miter is 1 / sin(45 degrees) = 1.41 half widths long, well under the
  // limit of 4.
  Stroke right("M0 0 H50 V50", 10, 'm', 'b', 4);
  EXPECT_EQ(right.counts.miters, 1);
  // A turn leaving a 10 degree angle: the miter is 1 / sin(5 degrees) = 11.5 half widths long.
  float x = 50 - 50 * cosf(10 * 3.1415927f / 180), y = 50 * sinf(10 * 3.1415927f / 180);
  std::string sharp = "M0 0 H50 L" + std::to_string(x) + " " + std::to_string(y);
  Stroke bevel(sharp.c_str(), 10, 'm', 'b', 4);
  EXPECT_EQ(bevel.counts.bevels, 1);
  EXPECT_EQ(bevel.counts.miters, 0);
  // The same corner keeps its miter once the limit of 12 is above the ratio of 11.5.
  Stroke high(sharp.c_str(), 10, 'm', 'b', 12);
  EXPECT_EQ(high.counts.miters, 1);
}

TEST(SvgStrokes, FilledAreasMatchTheGeometry) {
  // The line covers 100 x 10 = 1000. Square caps add 5 x 10 at both ends. Two round caps of radius
  // 5 make up a polygon of 16 sides, whose area 8 x 25 x sin(pi / 8) = 76.5 is a little below the
  // 78.5 of a true circle.
  struct Case {
    uint8_t cap;
    double area;
  } cases[] = {{'b', 1000}, {'s', 1100}, {'r', 1000 + 8 * 25 * sin(3.1415927 / 8)}};
  for (const Case &c : cases) {
    Stroke line("M50 50 L150 50", 10, 'm', c.cap);
    EXPECT_NEAR(line.area(), c.area, c.area * 0.01) << c.cap;
  }
  Stroke square("M20 20 H100 V100 H20 Z", 10, 'm', 'b');
  // A stroke of 10 reaches 5 to both sides of the path, so it fills the ring between a square of
  // 90 and one of 70: 8100 - 4900 = 3200.
  EXPECT_NEAR(square.area(200, 200), 90.0 * 90 - 70 * 70, 8) << "mitred corners, no double coverage";
}

TEST(SvgServerTools, GradientAndStrokeModes) {
  harness::TempDir dir;
  std::string file = dir.write("g.html",
                               "<svg><linearGradient id=g><stop offset=0 stop-color=red /><stop offset=1 "
                               "stop-color=blue stop-opacity=0 />"
                               "</linearGradient><radialGradient id=r gradientUnits=userSpaceOnUse r=50% "
                               "fx=900><stop/></radialGradient>"
                               "</svg>");
  // A box of 10 by 10 has the inverse scale 0.1. In the table samples alpha falls by about a
  // quarter at a time while red stays at 255, as in the fade gradient above.
  harness::RunResult r = velt_dump({"--svg-gradient", "g", "--bounds", "0", "0", "10", "10", file});
  EXPECT_EQ(r.out,
            "spread p\ninverse 0.1 0 0 0.1 0 0\nlinear 0 0 1 0\n"
            "table 255,0,0,255 255,0,0,191 255,0,0,127 255,0,0,64 0,0,0,0\n");
  // Without bounds this gradient works in user space. The centre defaults to the middle of the
  // viewport, (150, 200), and the focus at 900 is pulled in to 150 + 0.999 x 176.7767 = 326.5999.
  r = velt_dump({"--svg-gradient", "r", "--viewport", "300", "400", file});
  EXPECT_EQ(r.out.substr(0, r.out.find("table")),
            "spread p\ninverse 1 0 0 1 0 0\nradial 150 200 176.7767 326.5999 200 0\n");
  EXPECT_EQ(velt_dump({"--svg-gradient", "g", "--bounds", "0", "0", "10", "0", file}).out, "none\n");
  EXPECT_EQ(velt_dump({"--svg-stroke", "10", "miter", "square", "4", "M10 10 H90 V90 H10 Z"}).out,
            "segments 4 miters 4 bevels 0 rounds 0 caps 0\n");
  std::string png = dir.path() + "/s.png";
  r = harness::run_program({harness::bin_path("velt-render"), "--svg-stroke", "10", "miter", "square", "4",
                            "M50 50 L150 50", "-w", "200", "-H", "100", "-o", png});
  ASSERT_TRUE(r.exited(0)) << r.err;
  harness::Image img = harness::load_png(png);
  long dark = 0;
  // Counts the pixels whose low byte is under half. The stroke with its square caps covers 110 x
  // 10 = 1100 pixels, and the tolerance leaves room for the edges.
  for (uint32_t p : img.pixels) dark += (p & 0xff) < 128;
  EXPECT_NEAR(dark, 1100, 40);
}

}  // namespace
