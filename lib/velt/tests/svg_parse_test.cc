// The SVG syntax readers: numbers, lengths, transforms, viewBox, path data
// and references; and their velt-dump modes.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "svg/svg.h"
#include "velt_dump_run.h"

namespace {

// Feeds short strings to the SVG readers and compares the numbers, matrices, segments and
// references they give with worked-out values. Small helpers wrap the readers: numbers() reads
// until the scanner returns NaN and hands back the unread text, transform() starts from the
// identity and rounds, and Built runs path data through a PathBuilder and owns the resulting
// lists. Smooth curves are compared with the same path written out in full, and arcs only by their
// end point and a minimum segment count. The last test runs velt-dump and matches its output
// exactly.
std::vector<float> numbers(const char *text, std::string *rest) {
  std::vector<float> out;
  for (float v; !isnan(v = svg_number(&text));) out.push_back(v);
  *rest = text;
  return out;
}

// The unread text matters as much as the values. In "1.5.5" the second point starts a new number.
// "2em" leaves "em" because no digit or sign follows the e, while "2e+" and "5e-x" lose the e and
// its sign although no exponent follows.
TEST(SvgNumbers, ScannerTable) {
  struct Case {
    const char *text;
    std::vector<float> want;
    const char *rest;
  } cases[] = {
      {"1,2 3", {1, 2, 3}, ""}, {"-.5e-1", {-0.05f}, ""}, {"1.", {1}, ""},        {"1.5.5", {1.5f, 0.5f}, ""},
      {"+3-4", {3, -4}, ""},    {"2em", {2}, "em"},       {"2e+", {2}, ""},       {"5e-x", {5}, "x"},
      {" ,. 1", {}, ". 1"},     {"-x", {}, "-x"},         {"1e2E1", {100}, "E1"}, {"12e3", {12000}, ""},
  };
  for (const Case &c : cases) {
    std::string rest;
    EXPECT_EQ(numbers(c.text, &rest), c.want) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  const char *big = "1e400";
  // Overflow has to give infinity and not NaN, because NaN is how svg_number says that there is no
  // number.
  EXPECT_TRUE(isinf(svg_number(&big)));
  const char *tiny = "1e-400";
  EXPECT_EQ(svg_number(&tiny), 0.0f);
  EXPECT_EQ(svg_number_or_zero(nullptr), 0);
  EXPECT_EQ(svg_number_or_zero("px"), 0);
  EXPECT_EQ(svg_number_or_zero(" 7.25px"), 7.25f);
}

// The readers differ in what they do with units and percentages: svg_length_units converts units,
// svg_attr_length ignores them but resolves a percentage, and svg_text_coord also reports whether
// a number was found.
TEST(SvgLengths, ThreeReaders) {
  struct Unit {
    const char *text;
    float px;
  } units[] = {{"2in", 192},
               {"3", 3},
               {"1.5em", 24},
               {"2rem", 32},
               {"2ex", 16},
               {"2ch", 16},
               {"3pt", 4.0000002f},
               {"1pc", 16},
               {"1cm", 37.795277f},
               {"10mm", 37.795277f},
               {"4q", 3.7795276f},
               {"2IN", 2},
               {"x", 0},
               {"5%", 5},
               {"2pxq", 2}};
  // The second argument is the font size: 1.5em is 1.5 * 16 = 24, and ex and ch count as half of
  // it. A unit that is not recognised exactly, such as "IN" or "pxq", leaves the bare number, and
  // so does "%".
  for (const Unit &u : units) EXPECT_FLOAT_EQ(svg_length_units(u.text, 16), u.px) << u.text;
  Node *doc = velt_document_new();
  Node *e = velt_element_new(doc, VELT_NS_SVG, "rect");
  velt_element_set_attr(e, "width", "2cm");
  velt_element_set_attr(e, "height", "50 %");
  velt_element_set_attr(e, "x", "10% 5");
  velt_element_set_attr(e, "y", "10 %");
  velt_element_set_attr(e, "dx", "none");
  EXPECT_EQ(svg_attr_length(e, "width", 200, -1), 2) << "units ignored";
  // 50 percent of the 200 passed in, found despite the space before the sign.
  EXPECT_EQ(svg_attr_length(e, "height", 200, -1), 100) << "a % anywhere";
  // rx was never set, so the fallback -1 comes back.
  EXPECT_EQ(svg_attr_length(e, "rx", 200, -1), -1);
  int set = 0;
  // Only the first number of the list counts: 10 percent of 300 is 30.
  EXPECT_EQ(svg_text_coord(e, "x", &set, 300), 30);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(svg_text_coord(e, "y", &set, 300), 10) << "% only right after the number";
  EXPECT_EQ(svg_text_coord(e, "dx", &set, 300), 0);
  // "none" holds no number, so it reports unset just as the absent dy does; the value 0 alone
  // would not tell this from a real zero.
  EXPECT_EQ(set, 0);
  EXPECT_EQ(svg_text_coord(e, "dy", &set, 300), 0);
  EXPECT_EQ(set, 0);
  // The element was never inserted, so freeing the document does not reach it.
  velt_node_free(e);
  velt_node_free(doc);
}

std::vector<float> transform(const char *text) {
  float m[6] = {1, 0, 0, 1, 0, 0};
  svg_parse_transform(text, m);
  std::vector<float> v(m, m + 6);
  for (float &x : v) x = roundf(x * 10000) / 10000 + 0.0f;  // -0 and float noise away
  return v;
}

// m is taken by value, so the multiplication in place changes only this copy.
std::vector<float> product(std::vector<float> m, const std::vector<float> &n) {
  svg_matrix_mul(m.data(), n.data());
  return m;
}

// rotate(90,10,10) turns about (10, 10), which adds an offset of 10 + 10 = 20 in x and 10 - 10 = 0
// in y. With two or four arguments the centre is ignored. A matrix of five numbers and an unknown
// function change nothing, yet the functions after them still apply.
TEST(SvgTransforms, ListsAgainstMatrices) {
  const float c30 = 0.8660254f, s30 = 0.5f;
  struct Case {
    const char *text;
    std::vector<float> want;
  } cases[] = {
      {"rotate(90,10)", {0, 1, -1, 0, 0, 0}},
      {"rotate(90,10,10)", {0, 1, -1, 0, 20, 0}},
      {"rotate(90 1 2 3)", {0, 1, -1, 0, 0, 0}},
      {"matrix(1 2 3 4 5)", {1, 0, 0, 1, 0, 0}},
      {"matrix(1,2,3,4,5,6)", {1, 2, 3, 4, 5, 6}},
      {"translate(10) scale(2)", {2, 0, 0, 2, 10, 0}},
      {"scale(2, 3)", {2, 0, 0, 3, 0, 0}},
      {",  translate(1 2),scale(3)", {3, 0, 0, 3, 1, 2}},
      {"rotate(30)", {roundf(c30 * 1e4f) / 1e4f, s30, -s30, roundf(c30 * 1e4f) / 1e4f, 0, 0}},
      {"skewX(45)", {1, 0, 1, 1, 0, 0}},
      {"skewY(45)", {1, 1, 0, 1, 0, 0}},
      {"spin(3) translate(4)", {1, 0, 0, 1, 4, 0}},
      {"translate() scale(2)", {2, 0, 0, 2, 0, 0}},
      {"translate(5", {1, 0, 0, 1, 5, 0}},
      {"", {1, 0, 0, 1, 0, 0}},
  };
  for (const Case &c : cases) EXPECT_EQ(transform(c.text), c.want) << c.text;
  // The argument applies first: translate then scale maps (1, 1) to (2 + 10, 2).
  EXPECT_EQ(product({1, 0, 0, 1, 10, 0}, {2, 0, 0, 2, 0, 0}), (std::vector<float>{2, 0, 0, 2, 10, 0}));
  // In the other order the scale covers the offset as well, so 10 becomes 20.
  EXPECT_EQ(product({2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 0}), (std::vector<float>{2, 0, 0, 2, 20, 0}));
}

struct ViewboxCase {
  const char *viewbox, *par;
  std::vector<float> matrix, size;
};

// The viewport is 200 x 100 at (5, 5). A 100 x 100 viewBox fits at min(2, 1) = 1 and is centred at
// 5 + (200 - 100) / 2 = 55. With slice the scale is 2 and y becomes 5 + (100 - 200) / 2 = -45.
// With none, each axis scales alone and x is 5 - 10 * 2 = -15. A missing or unusable viewBox
// leaves just the offset.
TEST(SvgViewbox, ScalesAndCentres) {
  const ViewboxCase cases[] = {
      {"0 0 0 10", nullptr, {1, 0, 0, 1, 5, 5}, {200, 100}},
      {"0 0 10", nullptr, {1, 0, 0, 1, 5, 5}, {200, 100}},
      {nullptr, nullptr, {1, 0, 0, 1, 5, 5}, {200, 100}},
      {"0 0 100 100", nullptr, {1, 0, 0, 1, 55, 5}, {100, 100}},
      {"0 0 100 100", "xMinYMin meet", {1, 0, 0, 1, 55, 5}, {100, 100}},
      {"0 0 100 100", "xMidYMid slice", {2, 0, 0, 2, 5, -45}, {100, 100}},
      {"10 20 100 100", "none", {2, 0, 0, 1, -15, -15}, {100, 100}},
      {"-10,0,50,50", nullptr, {2, 0, 0, 2, 75, 5}, {50, 50}},
  };
  Node *doc = velt_document_new();
  for (const ViewboxCase &c : cases) {
    Node *e = velt_element_new(doc, VELT_NS_SVG, "svg");
    if (c.viewbox) velt_element_set_attr(e, "viewBox", c.viewbox);
    if (c.par) velt_element_set_attr(e, "preserveAspectRatio", c.par);
    float m[6] = {1, 0, 0, 1, 0, 0}, w, h;
    // w and h start unset, so the call has to fill them even when there is no usable viewBox.
    svg_viewbox(m, e, &w, &h, 5, 5, 200, 100);
    EXPECT_EQ(std::vector<float>(m, m + 6), c.matrix)
        << (c.viewbox ? c.viewbox : "-") << " " << (c.par ? c.par : "");
    EXPECT_EQ((std::vector<float>{w, h}), c.size);
    velt_node_free(e);
  }
  velt_node_free(doc);
}

// The lists and the matrix are declared before b because members are initialised in that order and
// path_builder receives all three.
struct Built {
  EdgeList edges = {}, segments = {};
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  PathBuilder b;
  explicit Built(const char *data) : b(path_builder(&edges, &segments, matrix)) { svg_parse_path(&b, data); }
  ~Built() {
    free(edges.items);
    free(segments.items);
  }
  std::vector<float> segment(int i) const {
    const Edge &e = segments.items[i];
    return {e.x0, e.y0, e.x1, e.y1};
  }
};

// Extra pairs after M draw lines. Z adds the closing segment and returns to the start, and numbers
// straight after it draw nothing. An unknown letter ends the path. Arc flags are single digits, so
// "1110 10" reads as 1, 1, 10, 10, while a flag of 2 stops the arc.
TEST(SvgPathData, CommandsAndRepetition) {
  struct Case {
    const char *data;
    int segments;
    float cur_x, cur_y;
  } cases[] = {
      {"M10 10 20 20 30 10", 2, 30, 10},
      {"M0 0 L10 0 Z 5 5", 2, 0, 0},
      {"M0 0 L10 0 Z M 5 5 l1 1", 3, 6, 6},
      {"m1 1 2 2 h3 v-1 H0 V0", 5, 0, 0},
      {"M0,0L10-10", 1, 10, -10},
      {"M0 0 L10 0 x 20 20", 1, 10, 0},
      {"10 10", 0, 0, 0},
      {"M0 0 L", 0, 0, 0},
      {"M0 0 a5 5 0 1110 10", -1, 10, 10},
      {"M0 0 a5 5 0 2110 10", 0, 0, 0},
      {"M0 0 A5 5 0 1 1 10 10 L 0 0", -1, 0, 0},
  };
  for (const Case &c : cases) {
    Built p(c.data);
    // A count of -1 marks arcs, where the number of pieces depends on the flattening and only a
    // lower bound is checked.
    if (c.segments >= 0) {
      EXPECT_EQ(p.segments.count, c.segments) << c.data;
    } else {
      EXPECT_GT(p.segments.count, 2) << c.data << ": the arc is flattened";
    }
    EXPECT_NEAR(p.b.cur_x, c.cur_x, 1e-4) << c.data;
    EXPECT_NEAR(p.b.cur_y, c.cur_y, 1e-4) << c.data;
  }
}

// Mirroring is about the current point: after a curve ending at (10, 0) with control (10, 10), the
// next control is (10, -10). In the chain of T commands the implied controls go from (15, -10) to
// (25, 10).
TEST(SvgPathData, SmoothCurvesReflectOnlyAfterTheirKind) {
  // After a line the smooth cubic's first control point is the current point;
  // after a cubic it mirrors the second one. Compare against explicit curves.
  struct Pair {
    const char *smooth, *explicit_form;
  } pairs[] = {
      {"M0 0 L10 0 S20 10 30 0", "M0 0 L10 0 C10 0 20 10 30 0"},
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "M0 0 C0 10 10 10 10 0 C10 -10 20 -10 20 0"},
      {"M0 0 c0 10 10 10 10 0 s10 -10 10 0", "M0 0 C0 10 10 10 10 0 C10 -10 20 -10 20 0"},
      {"M0 0 Q5 10 10 0 T20 0", "M0 0 Q5 10 10 0 Q15 -10 20 0"},
      {"M0 0 Q5 10 10 0 T20 0 T30 0", "M0 0 Q5 10 10 0 Q15 -10 20 0 Q25 10 30 0"},
      {"M0 0 L10 0 T20 10", "M0 0 L10 0 Q10 0 20 10"},
  };
  for (const Pair &p : pairs) {
    Built a(p.smooth), b(p.explicit_form);
    // Equal counts have to be settled first, since the loop indexes both lists by the count of a.
    ASSERT_EQ(a.segments.count, b.segments.count) << p.smooth;
    for (int i = 0; i < a.segments.count; i++) {
      std::vector<float> sa = a.segment(i), sb = b.segment(i);
      for (int k = 0; k < 4; k++) ASSERT_NEAR(sa[k], sb[k], 1e-4) << p.smooth << " segment " << i;
    }
  }
}

// The page links its gradients by fragment: r names g, g names itself, and the rects name a
// gradient, a pattern and something without "#". Only a "#id" that leads to another gradient may
// be returned.
TEST(SvgReferences, IdsAndHrefs) {
  const char page[] =
      "<svg><defs><linearGradient id=g href='#g'/><radialGradient id=r xlink:href='#g'/>"
      "<pattern id=p /></defs><rect id=use href='#r'/><rect id=pat href='#p'/><rect id=none href='r'/></svg>"
      "<p id=g>late duplicate</p>";
  Node *doc = velt_html_parse(page, strlen(page), nullptr);
  Node *g = svg_find_id(doc, "g"), *r = svg_find_id(doc, "r");
  ASSERT_NE(g, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(g->ns, VELT_NS_SVG) << "the first in document order";
  EXPECT_TRUE(svg_is_gradient(g));
  EXPECT_TRUE(svg_is_gradient(r));
  EXPECT_FALSE(svg_is_gradient(svg_find_id(doc, "p")));
  EXPECT_FALSE(svg_is_gradient(nullptr));
  EXPECT_EQ(svg_find_id(g, "g"), nullptr) << "top itself is not tested";
  EXPECT_STREQ(svg_href(r), "#g") << "XLink's href";
  // Returning null here keeps a caller that follows references from going round in circles.
  EXPECT_EQ(svg_href_gradient(g), nullptr) << "a gradient naming itself";
  EXPECT_EQ(svg_href_gradient(r), g);
  // The lookup takes one step only: it returns r, although r refers on to g.
  EXPECT_EQ(svg_href_gradient(svg_find_id(doc, "use")), r);
  EXPECT_EQ(svg_href_gradient(svg_find_id(doc, "pat")), nullptr) << "not a gradient";
  EXPECT_EQ(svg_href_gradient(svg_find_id(doc, "none")), nullptr) << "no #";
  velt_node_free(doc);
}

TEST(SvgParseTools, NumbersTransformsPathsAndViewbox) {
  EXPECT_EQ(velt_dump({"--svg-numbers", "1e400 -.5e-1 2em"}).out, "inf\n-0.05\n2\nrest: em\n");
  EXPECT_EQ(velt_dump({"--svg-length", "2in", "16"}).out, "192\n");
  EXPECT_EQ(velt_dump({"--svg-transform", "rotate(90,10,10)"}).out, "0 1 -1 0 20 0\n");
  EXPECT_EQ(velt_dump({"--svg-path", "M10 10 20 20 30 10"}).out,
            "edges 2\nsegment 10 10 20 20\nsegment 20 20 30 10\nbounds 10 10 30 20\ncurrent 30 10\n");
  harness::TempDir dir;
  std::string file = dir.write("v.html",
                               "<svg id=s viewBox='0 0 0 10' preserveAspectRatio='xMinYMin meet'></svg>"
                               "<svg id=t viewBox='0 0 50 50'></svg>");
  // A viewBox of zero width cannot be scaled, so the matrix stays the identity and the size is
  // that of the viewport.
  EXPECT_EQ(velt_dump({"--svg-viewbox", "s", "0", "0", "100", "40", file}).out,
            "matrix 1 0 0 1 0 0\nviewport 100 40\n");
  // The scale is min(100 / 50, 40 / 50) = 0.8, which makes the content 40 wide and centres it at
  // (100 - 40) / 2 = 30.
  EXPECT_EQ(velt_dump({"--svg-viewbox", "t", "0", "0", "100", "40", file}).out,
            "matrix 0.8 0 0 0.8 30 0\nviewport 50 50\n");
  // No element has the id x, and the tool reports that through exit status 1.
  EXPECT_TRUE(velt_dump({"--svg-viewbox", "x", "0", "0", "1", "1", file}).exited(1));
}

}  // namespace
