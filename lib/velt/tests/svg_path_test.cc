// The vector path builder and the scanline filler: segment counts, bounds,
// arcs, coverage of known shapes, fill rules, masks, byte order, gradients,
// and the velt-dump --path and velt-render --path hooks.
#include <gtest/gtest.h>
#include <math.h>
#include <png.h>
#include <string.h>

#include <string>
#include <vector>

#include "paint_fixture.h"
#include "svg/svg.h"
#include "velt_dump_run.h"

namespace {

// Builds paths call by call, fills them on small canvases in memory and checks geometry and
// pixels. A PathBuilder feeds two lists at once: edges for the filler, without horizontals and
// with subpaths closed, and segments for the stroke, as drawn. The Path helper owns both lists,
// and its fill() closes the last subpath before the edges go to fill_edges. Areas are checked by
// adding up alpha, exact values by reading single pixels. The last two tests go through velt-dump
// and velt-render with paths written as text files.
const uint8_t black[4] = {0, 0, 0, 255};

struct Path {
  EdgeList edges = {}, segments = {};
  float m[6] = {1, 0, 0, 1, 0, 0};
  PathBuilder b;
  explicit Path(const float *matrix = nullptr) {
    if (matrix) memcpy(m, matrix, sizeof m);
    // Runs after the copy above, so that the builder is set up with the caller's matrix and not
    // with the identity.
    b = path_builder(&edges, &segments, m);
  }
  ~Path() {
    free(edges.items);
    free(segments.items);
  }
  // The builder is given the addresses of this object's lists and the destructor frees their
  // items, so a copy would share both and free them twice.
  Path(const Path &) = delete;
  Path &operator=(const Path &) = delete;
  // The order matters: path_close_fill may add the last closing edge, and edges.items and
  // edges.count must be read after that.
  void fill(Canvas &c, int evenodd = 0, const uint8_t *rgba = black, const SvgGradient *g = nullptr) {
    path_close_fill(&b);
    fill_edges(&c.t, edges.items, edges.count, evenodd, rgba, g);
  }
  // Goes right, down, left by default. With reverse it goes down first, which turns the winding
  // round for the fill rule cases.
  void rect(float x, float y, float w, float h, bool reverse = false) {
    path_move_to(&b, x, y);
    if (reverse) {
      path_line_to(&b, x, y + h), path_line_to(&b, x + w, y + h), path_line_to(&b, x + w, y);
    } else {
      path_line_to(&b, x + w, y), path_line_to(&b, x + w, y + h), path_line_to(&b, x, y + h);
    }
    path_close(&b);
  }
};

// Alpha is the fourth byte of each pixel in either byte order. On a canvas that starts
// transparent, the sum over 255 is the painted area in pixels.
long alpha_sum(const Canvas &c) {
  long s = 0;
  for (size_t i = 3; i < c.px.size(); i += 4) s += c.px[i];
  return s;
}

TEST(SvgPath, SubpathsFillClosedAndStrokeOpen) {
  Path p;
  path_move_to(&p.b, 0, 0);
  path_line_to(&p.b, 10, 0);
  path_line_to(&p.b, 10, 10);
  path_move_to(&p.b, 20, 20);
  path_line_to(&p.b, 30, 20);
  path_close_fill(&p.b);
  // Of the five lines that count for the fill, those at y 0 and the two at y 20 are horizontal.
  // That leaves (10, 0) to (10, 10) and the closing line back to (0, 0).
  EXPECT_EQ(p.edges.count, 2);  // horizontals dropped; the first subpath closed for the fill
  ASSERT_EQ(p.segments.count, 3);
  for (int i = 0; i < 3; i++) {
    const Edge &e = p.segments.items[i];
    // The closing line exists for the fill alone; as a segment it would be stroked on a subpath
    // that was left open.
    EXPECT_FALSE(e.x0 == 10 && e.y0 == 10 && e.x1 == 0 && e.y1 == 0);
  }
  EXPECT_EQ(p.b.min_x, 0);
  EXPECT_EQ(p.b.max_y, 20);
  EXPECT_EQ(p.b.cur_x, 30);
}

// Of four edges only the last is kept: the others are horizontal, hold a NaN, or reach a
// coordinate of 2e7.
TEST(SvgPath, EdgesDropHorizontalAndUnusable) {
  EdgeList l = {};
  edge_add(&l, 0, 5, 10, 5);
  edge_add(&l, 0, NAN, 10, 5);
  edge_add(&l, 0, 0, 2e7f, 5);
  edge_add(&l, 3, 9, 1, 2);
  ASSERT_EQ(l.count, 1);
  // Edges are stored from top to bottom. The line from (3, 9) to (1, 2) is turned round to start
  // at (1, 2), and dir -1 keeps the fact that it ran upwards.
  EXPECT_EQ(l.items[0].y0, 2);
  EXPECT_EQ(l.items[0].x0, 1);
  EXPECT_EQ(l.items[0].dir, -1);
  // The first edge already allocates room for 64.
  EXPECT_EQ(l.cap, 64);
  free(l.items);
  // Both orientations of a polygon wind the same way.
  const float cw[8] = {0, 0, 4, 0, 4, 4, 0, 4}, ccw[8] = {0, 0, 0, 4, 4, 4, 4, 0};
  EdgeList a = {}, b = {};
  edge_add_polygon(&a, cw, 4);
  edge_add_polygon(&b, ccw, 4);
  ASSERT_EQ(a.count, 2);
  ASSERT_EQ(b.count, 2);
  // The two lists may hold the left and right edges in a different order. Flipping the sign of the
  // edge that is not at x 0 makes the products comparable whichever comes first.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(a.items[i].dir * (a.items[i].x0 == 0 ? 1 : -1), b.items[i].dir * (b.items[i].x0 == 0 ? 1 : -1));
  free(a.items);
  free(b.items);
}

// The count grows with the square root of the curve's bend in device space and is held between 16
// and 1024. At scale 1 the formula gives about 7.3, so 16 is used; at 100 it gives 72.8, so 73; at
// 1e5 it would pass 2300 and is capped.
TEST(SvgPath, CurveSegmentCounts) {
  struct Case {
    const char *name;
    float scale;
    float c[6];
    int want;
  } cases[] = {
      {"collinear controls", 1, {3, 0, 6, 0, 9, 0}, 16},
      {"small curve", 1, {0, 10, 10, 10, 10, 0}, 16},
      {"scaled up",
       100,
       {0, 10, 10, 10, 10, 0},
       int(ceilf(sqrtf(0.75f * hypotf(10, 10) * 100 / 0.2f)))},  // 73
      {"capped", 1e5f, {0, 10, 10, 10, 10, 0}, 1024},
  };
  for (const Case &k : cases) {
    const float m[6] = {k.scale, 0, 0, k.scale, 0, 0};
    Path p(m);
    path_move_to(&p.b, 0, 0);
    path_cubic_to(&p.b, k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], k.c[5]);
    EXPECT_EQ(p.segments.count, k.want) << k.name;
  }
  Path q;
  path_move_to(&q.b, 0, 0);
  path_quad_to(&q.b, 5, 10, 10, 0);
  ASSERT_EQ(q.segments.count, 16);
  // Segment 7 is the eighth of 16, so it ends at t = 8 / 16. There the curve is (0 + 2 * 5 + 10) /
  // 4 = 5 in x and (0 + 2 * 10 + 0) / 4 = 5 in y.
  const Edge &mid = q.segments.items[7];  // ends at t = 0.5: the quadratic's (5, 5)
  EXPECT_NEAR(mid.x1, 5, 1e-4);
  EXPECT_NEAR(mid.y1, 5, 1e-4);
}

TEST(SvgPath, Arcs) {
  // Radii too small for the end points are scaled: a half circle of radius 5.
  Path half;
  path_move_to(&half.b, 0, 0);
  // The end points are 10 apart, which radius 1 cannot span, so both radii grow to 5 and the
  // centre falls at (5, 0).
  path_arc_to(&half.b, 0, 1, 1, 1, 0, 10, 0);
  ASSERT_EQ(half.segments.count, 18);
  for (int i = 0; i < 18; i++)
    EXPECT_NEAR(hypotf(half.segments.items[i].x1 - 5, half.segments.items[i].y1), 5, 1e-4);
  // The arc lies on one side of the x axis, so one of the bounds is 0 and the other 5 away. Adding
  // the absolute values keeps the check independent of the side.
  EXPECT_NEAR(fabsf(half.b.min_y) + fabsf(half.b.max_y), 5, 1e-4);
  EXPECT_NEAR(half.b.cur_x, 10, 1e-4);
  // A rotated ellipse: semi-axis 10 along y, 5 along x.
  Path rot;
  path_move_to(&rot.b, 0, 0);
  path_arc_to(&rot.b, 0, 1, 10, 5, 90, 0, 20);
  ASSERT_GT(rot.segments.count, 2);
  for (int i = 0; i < rot.segments.count; i++) {
    float x = rot.segments.items[i].x1, y = rot.segments.items[i].y1;
    // The ellipse has its centre at (0, 10), halfway between the end points; each point on it
    // makes this sum 1.
    EXPECT_NEAR((x / 5) * (x / 5) + ((y - 10) / 10) * ((y - 10) / 10), 1, 1e-3) << i;
  }
  // To its own start: nothing, and the current point stays.
  Path same;
  path_move_to(&same.b, 3, 4);
  path_arc_to(&same.b, 1, 1, 5, 5, 0, 3, 4);
  EXPECT_EQ(same.segments.count, 0);
  EXPECT_EQ(same.edges.count, 0);
  EXPECT_EQ(same.b.cur_x, 3);
  EXPECT_EQ(same.b.cur_y, 4);
  // rx 0: one straight segment.
  Path line;
  path_move_to(&line.b, 0, 0);
  // A zero radius leaves no ellipse to follow, so the arc becomes a line to its end point.
  path_arc_to(&line.b, 0, 1, 0, 5, 0, 10, 10);
  ASSERT_EQ(line.segments.count, 1);
  EXPECT_EQ(line.segments.items[0].x1, 10);
}

// The expected areas come from geometry: 80 * 60 / 2 = 2400 for the triangle and pi * 40 * 40 for
// the circle, each with about one percent of tolerance for soft edges. The shapes are left open
// here, since fill() closes them.
TEST(SvgPath, CoverageOfKnownShapes) {
  struct Case {
    const char *name;
    int size;
    void (*draw)(PathBuilder *);
    double alpha_px;  // alpha sum over 255
    double tolerance;
  } cases[] = {
      {"80 x 60 right triangle", 100,
       [](PathBuilder *b) { path_move_to(b, 10, 10), path_line_to(b, 90, 10), path_line_to(b, 10, 70); },
       2400, 24},
      {"radius-40 circle of two arcs", 100,
       [](PathBuilder *b) {
         path_move_to(b, 10, 50);
         path_arc_to(b, 0, 1, 40, 40, 0, 90, 50);
         path_arc_to(b, 0, 1, 40, 40, 0, 10, 50);
       },
       3.14159265 * 1600, 50},
      {"half of pixel (0, 0)", 4,
       [](PathBuilder *b) { path_move_to(b, 0, 0), path_line_to(b, 1, 0), path_line_to(b, 0, 1); },
       128 / 255.0, 0},
      {"horizontal only", 4, [](PathBuilder *b) { path_move_to(b, 0, 2), path_line_to(b, 4, 2); }, 0, 0},
  };
  for (const Case &k : cases) {
    Canvas c(k.size, k.size, 0);
    Path p;
    k.draw(&p.b);
    p.fill(c);
    // The small added term only absorbs rounding in the division where the tolerance is 0.
    EXPECT_NEAR(alpha_sum(c) / 255.0, k.alpha_px, k.tolerance + 1e-9) << k.name;
  }
  Canvas half(4, 4, 0);
  Path h;
  path_move_to(&h.b, 0, 0);
  path_line_to(&h.b, 1, 0);
  path_line_to(&h.b, 0, 1);
  h.fill(half);
  // The sum above would accept this coverage at any position, so this pins it to pixel (0, 0):
  // half of 255 is 127.5, rounded up to 128.
  EXPECT_EQ(half.at(0, 0)[3], 128);
}

// The squares cover 2 to 10 and 5 to 13 on both axes. In the overlap the winding is 2 when they
// run the same way and 0 when they run opposite ways, while even-odd counts two crossings and
// leaves it empty in both cases.
TEST(SvgPath, FillRules) {
  struct Case {
    const char *name;
    bool reverse;
    int evenodd;
    int overlap_alpha;  // pixel (7, 7), inside both squares
  } cases[] = {
      {"same direction, nonzero", false, 0, 255},
      {"same direction, even-odd", false, 1, 0},
      {"opposite, nonzero", true, 0, 0},
      {"opposite, even-odd", true, 1, 0},
  };
  for (const Case &k : cases) {
    Canvas c(16, 16, 0);
    Path p;
    p.rect(2, 2, 8, 8);
    p.rect(5, 5, 8, 8, k.reverse);
    p.fill(c, k.evenodd);
    EXPECT_EQ(c.at(7, 7)[3], k.overlap_alpha) << k.name;
    // (3, 3) lies in the first square only and (11, 11) in the second only, so both stay filled
    // under each rule.
    EXPECT_EQ(c.at(3, 3)[3], 255) << k.name;
    EXPECT_EQ(c.at(11, 11)[3], 255) << k.name;
  }
}

TEST(SvgPath, MaskOpacityAndByteOrder) {
  const uint8_t color[4] = {10, 20, 30, 255};
  Canvas c(10, 10);
  c.t.bgra = 1;
  uint8_t mask[4] = {255, 255, 255, 128};  // a 2 x 2 mask at (4, 4)
  c.t.mask = mask;
  c.t.mask_x0 = c.t.mask_y0 = 4;
  c.t.mask_x1 = c.t.mask_y1 = 6;
  Path p;
  p.rect(0, 0, 10, 10);
  p.fill(c, 0, color);
  // With bgra set, the color 10, 20, 30 is stored with blue first. The mask is 255 at this pixel,
  // so the white below is fully replaced.
  EXPECT_EQ(c.rgba(4, 4), (std::vector<int>{30, 20, 10, 255}));
  // Mask value 128 mixes the blue 30 with the white 255: (128 * 30 + 127 * 255) / 255 is about
  // 142.
  EXPECT_EQ(c.rgba(5, 5)[0], div255(128 * 30 + 127 * 255));
  // The path covers the whole canvas, but outside the mask's rectangle nothing is painted. Its end
  // is exclusive, so (6, 4) is outside too.
  EXPECT_EQ(c.rgba(3, 3), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(c.rgba(6, 4), (std::vector<int>{255, 255, 255, 255}));
  Canvas half(4, 4, 0);
  half.t.opacity = 0.5f;
  Path q;
  q.rect(0, 0, 4, 4);
  q.fill(half);
  // Opacity 0.5 on full coverage gives 127.5, which rounds to 128.
  EXPECT_EQ(half.at(1, 1)[3], 128);
}

// A table whose red byte is its index.
SvgGradient ramp(uint8_t spread) {
  SvgGradient g = {};
  g.spread = spread;
  // With ia and id at 1 and the other terms zero, device coordinates reach the gradient unchanged,
  // so the tests can reckon in pixels.
  g.ia = g.id = 1;
  for (int i = 0; i < 256; i++) {
    g.table[i][0] = uint8_t(i);
    g.table[i][3] = 255;
  }
  return g;
}

TEST(SvgPath, Gradients) {
  struct Case {
    const char *name;
    uint8_t spread;
    int want;  // the red byte everywhere for a zero-length vector
  } cases[] = {{"pad", 'p', 255}, {"reflect", 'r', 255}, {"repeat", 't', 0}};
  for (const Case &k : cases) {
    SvgGradient g = ramp(k.spread);
    // Start and end coincide, so no position can be worked out along the vector. Pad and reflect
    // then use the last table entry, and repeat uses the first.
    g.x1 = g.x2 = 3, g.y1 = g.y2 = 3;
    Canvas c(6, 6, 0);
    Path p;
    p.rect(0, 0, 6, 6);
    p.fill(c, 0, black, &g);
    EXPECT_EQ(c.at(0, 0)[0], k.want) << k.name;
    EXPECT_EQ(c.at(5, 2)[0], k.want) << k.name;
  }
  // A linear ramp from x 0 to x 255: pixel centre x + 0.5 picks entry x + 0.5 rounded.
  SvgGradient lin = ramp('p');
  lin.x2 = 255;
  Canvas l(256, 1, 0);
  Path pl;
  pl.rect(0, 0, 256, 1);
  pl.fill(l, 0, black, &lin);
  EXPECT_EQ(l.at(10, 0)[0], 11);
  // The centre of pixel 255 is at 255.5, past the end of the vector, and pad holds it at the last
  // entry.
  EXPECT_EQ(l.at(255, 0)[0], 255);
  // Radial, focus at the centre: t is the distance over the radius.
  SvgGradient rad = ramp('p');
  rad.radial = 1;
  rad.cx = rad.fx = 0.5f, rad.cy = rad.fy = 0.5f, rad.r = 100;
  Canvas r(60, 1, 0);
  Path pr;
  pr.rect(0, 0, 60, 1);
  pr.fill(r, 0, black, &rad);
  EXPECT_EQ(r.at(0, 0)[0], 0);
  // The centre of pixel 50 is at 50.5, which is 50 away from the focus: 50 / 100 gives t = 0.5 and
  // entry 128.
  EXPECT_EQ(r.at(50, 0)[0], int(255 * 0.5f + 0.5f));
  // Focus on the circle (pa = 0): t = pc / (2 pb).
  SvgGradient edge = ramp('p');
  edge.radial = 1;
  edge.cx = 50, edge.cy = 0.5f, edge.r = 50, edge.fx = 0, edge.fy = 0.5f;
  Canvas e(100, 1, 0);
  Path pe;
  pe.rect(0, 0, 100, 1);
  pe.fill(e, 0, black, &edge);
  float gx = 40.5f, pb = 50 * gx, pc = gx * gx, t = pc / (2 * pb);
  // Here the quadratic for t loses its squared term, so dividing by pa is impossible and the
  // linear form is used. For pixel 40, t = 1640.25 / 4050 = 0.405, which gives entry 103.
  EXPECT_EQ(e.at(40, 0)[0], int(255 * t + 0.5f));
}

// The PNG written by velt-render, as R, G, B, A.
std::vector<uint8_t> read_rgba(const std::string &file, int *w, int *h) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> px;
  // A file that cannot be read gives an empty vector and leaves *w and *h untouched, so callers
  // check the size first.
  if (!png_image_begin_read_from_file(&image, file.c_str())) return px;
  // libpng fills in the image's own format when the read begins, so the wanted one is set after
  // that, and before PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGBA;
  px.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) px.clear();
  *w = int(image.width), *h = int(image.height);
  return px;
}

// The second case separates the two spaces: segments are printed after the matrix, so (1, 2)
// becomes (2 * 1 + 1, 2 * 2 + 1) = (3, 5), while the bounds and the current point stay in the
// path's own coordinates.
TEST(SvgPathTool, DumpSegmentsAndBounds) {
  harness::TempDir dir;
  struct Case {
    const char *ops;
    std::string want;
  } cases[] = {
      {"M0 0\nL10 0\nL10 10\nM20 20\nL30 20\n",
       "edges 2\nsegment 0 0 10 0\nsegment 10 0 10 10\nsegment 20 20 30 20\nbounds 0 0 30 20\ncurrent 30 "
       "20\n"},
      {"matrix 2 0 0 2 1 1\nM 0 0\nL 1 2\nZ\n",
       "edges 2\nsegment 1 1 3 5\nsegment 3 5 1 1\nbounds 0 0 1 2\ncurrent 0 0\n"},
  };
  for (const Case &k : cases) {
    harness::RunResult r = velt_dump({"--path", dir.write("p.txt", k.ops)});
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, k.want) << k.ops;
  }
  harness::RunResult bad = velt_dump({"--path", dir.write("bad.txt", "M 0 0\nX 1 2\n")});
  EXPECT_TRUE(bad.exited(1));
  // The message names the file and the line of the unknown operation, counted from 1.
  EXPECT_NE(bad.err.find("bad.txt:2"), std::string::npos) << bad.err;
}

// The squares are 20 x 20 with a 10 x 10 overlap: nonzero paints 400 + 400 - 100 = 700 pixels, and
// even-odd drops the overlap from both, leaving 600. Their sides lie on pixel borders, so no
// tolerance is needed.
TEST(SvgPathTool, RenderFillsIntoPng) {
  harness::TempDir dir;
  std::string out = dir.path() + "/out.png";
  struct Case {
    const char *name, *ops;
    std::vector<std::string> flags;
    double alpha_px;  // alpha sum over 255
    double tolerance;
  } cases[] = {
      {"right triangle", "M 0 0\nL 80 0\nL 0 60\nZ\n", {}, 2400, 24},
      {"circle", "M 10 50\nA 0 1 40 40 0 90 50\nA 0 1 40 40 0 10 50\nZ\n", {}, 5026.5, 50},
      {"squares nonzero", "M0 0\nL20 0\nL20 20\nL0 20\nZ\nM10 10\nL30 10\nL30 30\nL10 30\nZ\n", {}, 700, 0},
      {"squares even-odd",
       "M0 0\nL20 0\nL20 20\nL0 20\nZ\nM10 10\nL30 10\nL30 30\nL10 30\nZ\n",
       {"--evenodd"},
       600,
       0},
  };
  for (const Case &k : cases) {
    std::vector<std::string> args{harness::bin_path("velt-render"),
                                  "--path",
                                  dir.write("p.txt", k.ops),
                                  "--transparent",
                                  "-w",
                                  "100",
                                  "-H",
                                  "100",
                                  "-o",
                                  out};
    args.insert(args.end(), k.flags.begin(), k.flags.end());
    harness::RunResult r = harness::run_program(args);
    ASSERT_TRUE(r.exited(0)) << k.name << ": " << r.err;
    int w = 0, h = 0;
    std::vector<uint8_t> px = read_rgba(out, &w, &h);
    // Also catches a PNG that could not be read, since that gives no bytes at all.
    ASSERT_EQ(px.size(), 100u * 100 * 4) << k.name;
    long sum = 0;
    for (size_t i = 3; i < px.size(); i += 4) sum += px[i];
    EXPECT_NEAR(sum / 255.0, k.alpha_px, k.tolerance) << k.name;
  }
  // On white with a colour: a red half pixel over white.
  harness::RunResult r = harness::run_program({harness::bin_path("velt-render"), "--path",
                                               dir.write("h.txt", "M0 0\nL1 0\nL0 1\n"), "--color",
                                               "ff000080", "-w", "2", "-H", "2", "-o", out});
  ASSERT_TRUE(r.exited(0)) << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> px = read_rgba(out, &w, &h);
  ASSERT_EQ(px.size(), 16u);
  // Half coverage of alpha 0x80 = 128 leaves 64, so green and blue drop from 255 to 255 - 64 =
  // 191, while red is 255 in both colours and does not change.
  EXPECT_EQ(std::vector<int>(px.begin(), px.begin() + 4), (std::vector<int>{255, 191, 191, 255}));
  EXPECT_EQ(std::vector<int>(px.begin() + 4, px.begin() + 8), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_TRUE(harness::run_program({harness::bin_path("velt-render"), "--path", "x"}).exited(2));
}

}  // namespace
