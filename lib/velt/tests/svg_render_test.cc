// SVG rendering: shapes, groups, use references, viewports, limits, text,
// natural sizes and images, probed pixel by pixel.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <span>
#include <string>
#include <vector>

#include "css/props.h"
#include "layout_fixture.h"
#include "style/records.h"
#include "paint/paint.h"
#include "paint_fixture.h"
#include "render_pages.h"
#include "svg/svg.h"

namespace {

const uint8_t black[4] = {0, 0, 0, 255};

// An SVG document drawn in attribute mode (as an image) onto a white canvas.
struct Drawn {
  // Outlives the parsed document, so tests probe pixels only and never hold nodes.
  Canvas c;
  // An empty svg_attrs makes the image's own size equal the canvas, so one user unit is one pixel;
  // a non-empty one replaces width and height altogether and can bring scaling with it.
  Drawn(const std::string &content, int32_t w = 100, int32_t h = 100, const std::string &svg_attrs = "")
      : c(w, h) {
    std::string size = svg_attrs.empty() ? "width=" + std::to_string(w) + " height=" + std::to_string(h) : svg_attrs;
    std::string text = "<svg " + size + ">" + content + "</svg>";
    Node *doc = velt_html_parse(text.data(), text.size(), nullptr);
    svg_render(&c.t, first_svg(doc), black, nullptr, 1, 0, 0, static_cast<float>(w), static_cast<float>(h));
    velt_node_free(doc);
  }
  // Depth-first search in document order that also looks inside elements of other namespaces,
  // since the HTML parser nests the svg in elements of its own. An outer svg is returned before
  // its children are looked at, so a nested one is not picked by mistake. Gives null when there is
  // none.
  static Node *first_svg(Node *n) {
    for (Node *k = n->first_child; k; k = k->next_sibling) {
      if (k->type == VELT_ELEMENT && k->ns == VELT_NS_SVG) return k;
      if (Node *found = first_svg(k)) return found;
    }
    return nullptr;
  }
};

// A styled page with inline SVG painted through velt_paint in fixed metrics.
struct Page : PaintedPage {
  // The zero body margin puts a leading block at 0, 0, so page pixels and SVG coordinates agree in
  // the probes.
  Page(const std::string &body, int32_t width = 100, int32_t height = 100)
      : PaintedPage("<body style=margin:0>" + body, width, height) {}
};

const std::vector<int> no_ink = {100, 100, 0, 0};

// The name only labels failures; markup is the spelling under test and same_as the explicit one
// that it must equal.
struct SameCase {
  const char *name, *markup, *same_as;
};

// Each case draws something, and exactly what its other spelling draws.
void expect_drawn_alike(std::span<const SameCase> cases) {
  for (const SameCase &k : cases) {
    Drawn a(k.markup), b(k.same_as);
    // Without this check two blank canvases would compare equal and a shape that stopped drawing
    // would still pass.
    EXPECT_NE(a.c.ink(), 0) << k.name;
    EXPECT_TRUE(a.c.px == b.c.px) << k.name;
  }
}

// Shapes whose attribute rules must give exactly another spelling's pixels.
TEST(SvgShapes, AttributeRulesMatchTheirExplicitForm) {
  // Worked values on the 100 x 100 canvas: rx=80 alone also sets ry to 80, then the 100 x 60
  // rectangle limits them to 50 and 30. A circle's r percentage is taken of sqrt((100² + 100²) /
  // 2) = 100, so 10% is 10. In the odd point list the 7 has no partner and adds no vertex.
  const SameCase cases[] = {
      {"rx alone rounds both ways", "<rect x=10 y=10 width=60 height=40 rx=10 />",
       "<rect x=10 y=10 width=60 height=40 rx=10 ry=10 />"},
      {"ry alone with rx 0 is a plain rectangle", "<rect x=10 y=10 width=60 height=40 rx=0 ry=5 />",
       "<rect x=10 y=10 width=60 height=40 />"},
      {"negative rx takes ry", "<rect x=10 y=10 width=60 height=40 rx=-3 ry=8 />",
       "<rect x=10 y=10 width=60 height=40 rx=8 ry=8 />"},
      {"rx clamps to half of each side", "<rect width=100 height=60 rx=80 />",
       "<rect width=100 height=60 rx=50 ry=30 />"},
      {"use of a group shifts it and lends its fill",
       "<defs><g id=g><rect width=20 height=20 /></g></defs><use href=#g x=10 fill=blue />",
       "<rect x=10 width=20 height=20 fill=blue />"},
      {"open polyline fills as if closed", "<polyline points='10,10 90,10 50,90'/>",
       "<polygon points='10,10 90,10 50,90'/>"},
      {"odd last number is dropped", "<polygon points='10,10 90,10 50,90 7'/>",
       "<polygon points='10,10 90,10 50,90'/>"},
      {"switch draws every child", "<switch><rect width=10 height=10 /><rect x=20 width=10 height=10 /></switch>",
       "<rect width=10 height=10 /><rect x=20 width=10 height=10 />"},
      {"rect percentages of the viewport", "<rect x=10% y=20% width=50% height=25% />",
       "<rect x=10 y=20 width=50 height=25 />"},
      {"circle percentages, r of the normalised diagonal", "<circle cx=50% cy=40% r=10% />",
       "<circle cx=50 cy=40 r=10 />"},
  };
  expect_drawn_alike(cases);
}

// transform-origin moves the point a transform turns and scales about.
TEST(SvgStructure, TransformOrigin) {
  // A point p goes to o + M(p - o). Turning by 180 degrees about 50 sends the span 10..30 to
  // 70..90. Halving about 50 sends 0..100 to 25..75, about 100 to 50..100, and about 20 to 10..60,
  // which is why the single length gives x=10 while y stays at 25.
  const SameCase cases[] = {
      {"rotation about the given point", "<rect x=10 y=10 width=20 height=20 transform='rotate(180)' "
                                         "transform-origin='50 50' />",
       "<rect x=70 y=70 width=20 height=20 />"},
      {"center is half the viewport", "<rect width=100 height=100 transform='scale(0.5)' transform-origin=center />",
       "<rect x=25 y=25 width=50 height=50 />"},
      {"percentages of the viewport", "<rect width=100 height=100 transform='scale(.5)' "
                                      "transform-origin='100% 100%' />",
       "<rect x=50 y=50 width=50 height=50 />"},
      {"a vertical keyword first swaps the pair", "<rect width=100 height=100 transform='scale(.5)' "
                                                  "transform-origin='bottom right' />",
       "<rect x=50 y=50 width=50 height=50 />"},
      {"one length leaves y at the centre", "<rect width=100 height=100 transform='scale(.5)' "
                                            "transform-origin='20px' />",
       "<rect x=10 y=25 width=50 height=50 />"},
      {"no transform, nothing to move", "<rect width=20 height=20 transform-origin='50 50' />",
       "<rect width=20 height=20 />"},
  };
  expect_drawn_alike(cases);
}

TEST(SvgShapes, CornersRadiiAndDegenerateShapes) {
  // The corner arc is centred on 20, 20 with radius 10. The middle of pixel 10, 10 lies about 13.4
  // away and stays white, while 40, 10 is on the straight part of the top edge.
  Drawn rounded("<rect x=10 y=10 width=60 height=40 rx=10 />");
  EXPECT_EQ(rounded.c.rgba(10, 10), (std::vector<int>{255, 255, 255, 255})) << "corner cut";
  EXPECT_EQ(rounded.c.rgba(40, 10), (std::vector<int>{0, 0, 0, 255}));
  Drawn plain("<rect x=10 y=10 width=60 height=40 rx=0 ry=5 />");
  EXPECT_EQ(plain.c.rgba(10, 10), (std::vector<int>{0, 0, 0, 255}));

  // A missing r counts as zero, and that suppresses the stroke as well as the fill.
  EXPECT_EQ(Drawn("<circle cx=50 cy=50 stroke=black stroke-width=4 />").c.ink(), 0) << "circle without r";
  Drawn flat("<ellipse cx=50 cy=50 rx=10 ry=0 fill=red stroke=black stroke-width=2 />");
  // Ink boxes read left, top, right, bottom, with right and bottom exclusive. The flattened
  // ellipse runs from x 40 to 60, and a stroke of width 2 about y 50 covers rows 49 and 50.
  EXPECT_EQ(flat.c.ink_box(), (std::vector<int>{40, 49, 60, 51})) << "a stroked line 20 long";
  EXPECT_EQ(flat.c.rgba(50, 49), (std::vector<int>{0, 0, 0, 255})) << "no fill";
  Drawn line("<line x1=10 y1=50 x2=90 y2=50 fill=red stroke=black stroke-width=4 />");
  // The ink ends exactly at 10 and 90, so the default caps add no length; only the width of 4
  // spreads, two pixels to each side of y 50.
  EXPECT_EQ(line.c.ink_box(), (std::vector<int>{10, 48, 90, 52}));
  EXPECT_EQ(Drawn("<line x1=10 y1=10 x2=90 y2=90 />").c.ink(), 0) << "a line is never filled";
}

TEST(SvgShapes, StrokeWidthScalesByTheMeanScale) {
  // The end points go through the full matrix, 5 to 20 and 20 to 80, but the width takes the
  // square root of the determinant: sqrt(4 x 1) = 2, so 2 becomes 4 and covers 48..52. A pen
  // stretched by the matrix itself would cover only 49..51 here.
  Drawn scaled("<g transform='scale(4 1)'><line x1=5 y1=50 x2=20 y2=50 stroke=black stroke-width=2 /></g>");
  EXPECT_EQ(scaled.c.ink_box(), (std::vector<int>{20, 48, 80, 52})) << "width 2 x sqrt(4)";
}

TEST(SvgShapes, GradientStrokeUsesTheGeometryBounds) {
  // The gradient runs over the rectangle's own span, x 20 to 80, while the stroke covers 15..25
  // and 75..85. The two probes therefore sit at the first and last stop, in the middle of the
  // stroke bands, and the loose bounds leave room for interpolation.
  Drawn d(
      "<linearGradient id=g><stop offset=0 stop-color=#f00 /><stop offset=1 stop-color=#00f /></linearGradient>"
      "<rect x=20 y=20 width=60 height=60 fill=none stroke=url(#g) stroke-width=10 />");
  std::vector<int> left = d.c.rgba(20, 50), right = d.c.rgba(80, 50);
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 60);
  EXPECT_GT(right[2], 200);
  EXPECT_LT(right[0], 60);
  // A reference to an absent paint server with no fallback colour paints nothing; it does not fall
  // back to black.
  EXPECT_EQ(Drawn("<rect width=50 height=50 fill=url(#missing) />").c.ink(), 0);
}

TEST(SvgStructure, DisplayAndVisibility) {
  EXPECT_EQ(Drawn("<g display=none><rect width=50 height=50 /></g>").c.ink(), 0);
  EXPECT_EQ(Drawn("<g style='display: none'><rect width=50 height=50 /></g>").c.ink(), 0);
  // Children of these elements are not drawn in place; the rectangle would leave 50 x 50 pixels of
  // ink if the walk went into them.
  for (const char *skipped : {"defs", "symbol", "clipPath", "mask", "title"})
    EXPECT_EQ(Drawn(std::string("<") + skipped + "><rect width=50 height=50 /></" + skipped + ">").c.ink(), 0)
        << skipped;
  EXPECT_EQ(Drawn("<unknown><rect width=50 height=50 /></unknown>").c.ink(), 0) << "content not visited";

  // The two properties behave differently: display:none drops the whole subtree, but visibility is
  // inherited, so a child of a hidden group can turn itself visible again. Only the rectangle at x
  // 40 may leave ink.
  Page p(
      "<svg width=100 height=100 style=display:block><g style=display:none><rect width=10 height=10 /></g>"
      "<g style=visibility:hidden><rect x=20 width=10 height=10 />"
      "<rect x=40 width=10 height=10 style=visibility:visible /></g></svg>");
  EXPECT_EQ(p.ink_box(), (std::vector<int>{40, 0, 50, 10}));
}

// Builds markup in which drawing passes through exactly n nested use elements before it reaches
// the rectangle: n - 1 links inside defs, each pointing at the one before, plus the final one
// outside. For n = 2, the last use points at u1, which points at u0.
std::string use_chain(int n) {
  std::string s = "<defs><rect id=u0 width=10 height=10 />";
  for (int i = 1; i < n; i++) s += "<use id=u" + std::to_string(i) + " href=#u" + std::to_string(i - 1) + " />";
  return s + "</defs><use href=#u" + std::to_string(n - 1) + " />";
}

TEST(SvgStructure, UseChainsAndSelfReference) {
  // The nesting limit is tested from both sides: eight levels still draw, and a ninth makes the
  // whole chain draw nothing.
  EXPECT_NE(Drawn(use_chain(8)).c.ink(), 0) << "8 use references";
  EXPECT_EQ(Drawn(use_chain(9)).c.ink(), 0) << "9 use references";
  // The group contains a use of itself, so only the nesting limit ends the recursion. The
  // rectangles reached before that must still be drawn.
  EXPECT_NE(Drawn("<g id=me><rect width=5 height=5 /><use href=#me x=6 /></g>").c.ink(), 0) << "ends";
  // References into another file and to an id that does not exist are both ignored without
  // drawing.
  EXPECT_EQ(Drawn("<use href=other.svg#a /><use href=#nothing />").c.ink(), 0);
}

TEST(SvgStructure, NestedViewportsAndUsedSymbols) {
  // The rectangle covers 0..100 of the outer image, so what remains shows the inner viewport's
  // clip alone.
  Drawn clipped("<svg x=40 y=40 width=20 height=20><rect x=-40 y=-40 width=100 height=100 /></svg>");
  EXPECT_EQ(clipped.c.ink_box(), (std::vector<int>{40, 40, 60, 60}));
  // The clip is an upright rectangle and cannot follow a rotated viewport, so it is not applied.
  // The turn about 50, 50 maps the big rectangle onto itself, which fills the canvas.
  Drawn rotated(
      "<g transform='rotate(90 50 50)'><svg x=40 y=40 width=20 height=20>"
      "<rect x=-40 y=-40 width=100 height=100 /></svg></g>");
  EXPECT_EQ(rotated.c.ink_box(), (std::vector<int>{0, 0, 100, 100})) << "not clipped under rotation";
  Drawn viewbox("<svg width=50 height=50 viewBox='0 0 10 10'><rect width=5 height=5 /></svg>");
  EXPECT_EQ(viewbox.c.ink_box(), (std::vector<int>{0, 0, 25, 25}));
  // The first use gives the symbol 20 x 20, a scale of 2 covering 10..30, so 35, 35 stays white
  // between the two. The second has no size and takes the viewport's 100 x 100; from 60, 60 it
  // runs off the canvas, which brings the ink box to 100.
  Drawn symbol(
      "<symbol id=s viewBox='0 0 10 10'><rect width=10 height=10 /></symbol>"
      "<use href=#s x=10 y=10 width=20 height=20 /><use href=#s x=60 y=60 />");
  EXPECT_EQ(symbol.c.rgba(15, 15), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(symbol.c.rgba(35, 35), (std::vector<int>{255, 255, 255, 255})) << "the use element's size";
  EXPECT_EQ(symbol.c.ink_box(), (std::vector<int>{10, 10, 100, 100})) << "the viewport's size without one";
  // The nested viewport narrowed the target's clip to 40..60 while it was drawn. If it were not
  // put back, later siblings would be cut off too.
  EXPECT_EQ(clipped.c.t.clip_x1, 100) << "clip restored";
}

TEST(SvgStructure, TheElementBudget) {
  // Puts the given number of empty groups before one rectangle and tells whether that rectangle
  // was still reached. The outer svg does not use up budget: 199999 groups make the rectangle
  // number 200000, the last one allowed.
  auto draws_last = [](int before) {
    std::string s;
    for (int i = 0; i < before; i++) s += "<g />";
    return Drawn(s + "<rect width=10 height=10 />", 20, 20).c.ink() != 0;
  };
  EXPECT_TRUE(draws_last(199999)) << "the 200000th element";
  EXPECT_FALSE(draws_last(200000)) << "the 200001st element";
}

// Text in fixed metrics: each character is half the font size wide and is
// drawn as a box 0.3 em wide and 0.6 em high on the baseline, 0.1 em in.
TEST(SvgText, CollapsedRunsAnchorsAndPen) {
  const char *svg = "<svg width=100 height=100 style='display:block;font-size:20px'>";
  // At 20px each character advances 10 and inks 6 x 12, starting 2 in. The text collapses to "a
  // b": a inks 12..18, the single space takes 20..30 and b inks 32..38, all of it between y 18 and
  // the baseline at 30.
  Page collapsed(std::string(svg) + "<text x=10 y=30>  a   b </text></svg>");
  EXPECT_EQ(collapsed.ink_box(), (std::vector<int>{12, 18, 38, 30})) << "a at 10, b at 30";
  // Each absolute x starts a new chunk that is anchored on its own. "ab" is 20 wide and starts at
  // 50 - 10 = 40, "abcd" is 40 wide and starts at 30. The probes lie just inside and just before
  // the first box of each chunk.
  Page middle(std::string(svg) +
              "<text y=30 style=text-anchor:middle><tspan x=50>ab</tspan><tspan x=50 y=60>abcd</tspan>"
              "</text></svg>");
  EXPECT_EQ(middle.at(42, 25), (std::vector<int>{0, 0, 0, 255})) << "first chunk starts at 40";
  EXPECT_EQ(middle.at(38, 25), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(middle.at(32, 55), (std::vector<int>{0, 0, 0, 255})) << "second chunk starts at 30";
  EXPECT_EQ(middle.at(28, 55), (std::vector<int>{255, 255, 255, 255}));
  // Hidden text must not advance the pen: c starts at 20 and inks 22..28, where counting bb would
  // push it to 40.
  Page hidden(std::string(svg) + "<text x=10 y=30>a<tspan style=display:none>bb</tspan>c</text></svg>");
  EXPECT_EQ(hidden.ink_box(), (std::vector<int>{12, 18, 28, 30})) << "c follows a";
  // The shift adds to the pen position: after a the pen is at 20, dx makes it 40, and b inks
  // 42..48.
  Page shifted(std::string(svg) + "<text x=10 y=30>a<tspan dx=20>b</tspan></text></svg>");
  EXPECT_EQ(shifted.ink_box(), (std::vector<int>{12, 18, 48, 30}));
  // Rotation by 90 degrees maps x, y to -y, x, so 20, -50 lands on 50, 20. Only the starting point
  // is transformed; the glyph boxes still run to the right and upwards from there.
  Page turned(std::string(svg) + "<g transform=rotate(90)><text x=20 y=-50>ab</text></g></svg>");
  EXPECT_EQ(turned.ink_box(), (std::vector<int>{52, 8, 68, 20})) << "placed at (50, 20), upright";
  Page red(std::string(svg) + "<text x=10 y=30 fill=red fill-opacity=.5>a</text></svg>");
  EXPECT_EQ(red.at(15, 25), (std::vector<int>{255, 127, 127, 255})) << "alpha 128";
}

TEST(SvgText, FontsFollowEachDocumentsStyles) {
  // Four rounds over three colours, so the first colour comes back. The pages differ in nothing
  // but the inherited text fill colour, so a font copy kept from an earlier page would show up as
  // the wrong colour.
  const char *colours[] = {"#ff0000", "#00ff00", "#0000ff"};
  for (int round = 0; round < 4; round++) {
    std::string fill = colours[round % 3];
    Page p("<div style='-webkit-text-fill-color:" + fill +
           "'><svg width=100 height=100 style='display:block;font-size:20px'><text x=10 y=30>a</text></svg>");
    // Characters 1, 3 and 5 of the colour string are the first hex digits of red, green and blue;
    // an f there stands for 255.
    std::vector<int> want = {fill[1] == 'f' ? 255 : 0, fill[3] == 'f' ? 255 : 0, fill[5] == 'f' ? 255 : 0, 255};
    EXPECT_EQ(p.at(15, 25), want) << "round " << round;
  }
}

// A style freed with its database may come back at the same address with
// other values: no lookup may return the copy made of the old one.
TEST(SvgText, FontCopiesOfFreedStylesAreForgotten) {
  // A block owned by the test keeps one address for the whole run while its values change, which
  // imitates a freed style whose memory is reused.
  ComputedStyle *style = static_cast<ComputedStyle *>(xmalloc(sizeof(ComputedStyle)));
  {
    // The page only supplies a fully computed style to copy; it is gone before the first lookup.
    LaidOut page("<p id=p>x");
    *style = *page.box("p")->style;
  }
  style->slots[PROP_WEBKIT_TEXT_FILL_COLOR].value.text = "red";
  SvgState st;
  svg_start_state(&st, black, style, 1, 1);
  const ComputedStyle *first = svg_text_font(&st, black, 20);
  EXPECT_STREQ(first->slots[PROP_WEBKIT_TEXT_FILL_COLOR].value.text, "red");
  EXPECT_EQ(first->slots[PROP_FONT_SIZE].value.len.px, 20);
  // Compares pointers, not values: the same style, colour and size must return the existing copy
  // and not build another.
  EXPECT_EQ(svg_text_font(&st, black, 20), first) << "the same key hits";
  // Changed in place, so the address and the other lookup arguments stay equal. Only the copies
  // being dropped when the next page frees its style database can make the new value appear.
  style->slots[PROP_WEBKIT_TEXT_FILL_COLOR].value.text = "blue";
  { LaidOut other("<p>y"); }  // frees a style database
  EXPECT_STREQ(svg_text_font(&st, black, 20)->slots[PROP_WEBKIT_TEXT_FILL_COLOR].value.text, "blue");
  style->slots[PROP_WEBKIT_TEXT_FILL_COLOR].value.text = "lime";
  // The second way to drop copies is the explicit clear, checked with yet another value behind the
  // unchanged address.
  font_cache_clear();
  EXPECT_STREQ(svg_text_font(&st, black, 20)->slots[PROP_WEBKIT_TEXT_FILL_COLOR].value.text, "lime");
  // Clear before the free, so that no cached copy stays tied to an address that the allocator may
  // hand out again.
  font_cache_clear();
  free(style);
}

TEST(SvgRender, OpacityPerShape) {
  // Opacity is multiplied into each shape's own alpha. Blue over white gives 128, 128, 255; red
  // drawn over that at 127/255 gives about 191, 64, 128 where they overlap, which the two bounds
  // below accept.
  Page p(
      "<div style=opacity:.5><svg width=100 height=100 style=display:block>"
      "<rect width=60 height=60 fill=#00f /><rect x=30 width=60 height=60 fill=#f00 /></svg></div>");
  EXPECT_EQ(p.at(10, 10), (std::vector<int>{128, 128, 255, 255})) << "alpha 127";
  std::vector<int> both = p.at(45, 10);
  EXPECT_GT(both[2], 100) << "the blue shows through the red";
  EXPECT_GT(both[0], 180);
}

// Expected natural size in px for one set of attributes; 0 means that the side has no usable size.
struct SizeCase {
  const char *attrs;
  float w, h;
};

TEST(SvgRender, NaturalSizes) {
  // Percentages count as absent, so the viewBox decides. Units convert at 96 px to the inch: 2in
  // is 192, 1cm is 96 / 2.54, and 2em is twice the font size of 16 passed below. A keyword, a
  // negative length or a viewBox with three numbers gives 0.
  const SizeCase cases[] = {
      {"viewBox='0 0 100 50'", 100, 50},
      {"viewBox='0 0 100 50' width=50%", 100, 50},
      {"width=2in height=1cm", 192, 37.795277f},
      {"width=auto height=10", 0, 10},
      {"width=2em height=-4", 32, 0},
      {"viewBox='0 0 100' width=''", 0, 0},
      {"", 0, 0},
  };
  for (const SizeCase &k : cases) {
    std::string text = std::string("<svg ") + k.attrs + "></svg>";
    Node *doc = velt_html_parse(text.data(), text.size(), nullptr);
    // No case expects -1, so an output that svg_size leaves unwritten fails.
    float w = -1, h = -1;
    svg_size(Drawn::first_svg(doc), 16, &w, &h);
    EXPECT_FLOAT_EQ(w, k.w) << k.attrs;
    EXPECT_FLOAT_EQ(h, k.h) << k.attrs;
    velt_node_free(doc);
  }
}

TEST(SvgRender, ImagesStretchWithoutAViewBox) {
  Drawn stretched("<rect width=50 height=50 />", 200, 50);
  EXPECT_EQ(stretched.c.ink_box(), (std::vector<int>{0, 0, 50, 50})) << "own size: no stretch";
  // A 100 x 100 image goes into 200 x 50. Without a viewBox the axes scale by 2 and 0.5, so the
  // square becomes 100 x 25. With one, the smaller factor 0.5 serves both axes, the picture is 50
  // wide, and centring it adds (200 - 50) / 2 = 75.
  for (const char *attrs : {"width=100 height=100", "width=100 height=100 viewBox='0 0 100 100'"}) {
    std::string text = std::string("<svg ") + attrs + "><rect width=50 height=50 /></svg>";
    Node *doc = velt_html_parse(text.data(), text.size(), nullptr);
    Canvas c(200, 50);
    svg_render(&c.t, Drawn::first_svg(doc), black, nullptr, 1, 0, 0, 200, 50);
    velt_node_free(doc);
    if (strstr(attrs, "viewBox"))
      EXPECT_EQ(c.ink_box(), (std::vector<int>{75, 0, 100, 25})) << "ratio kept, centred";
    else
      EXPECT_EQ(c.ink_box(), (std::vector<int>{0, 0, 100, 25})) << "stretched";
  }
  // 10cm is about 377.95 px, so filling 378 pixels would scale by slightly more than 1. The exact
  // 10 x 10 box shows that such rounding leaves no faint extra row or column.
  Drawn cm("<rect width=10 height=10 />", 378, 189, "width=10cm height=5cm");
  EXPECT_EQ(cm.c.ink_box(), (std::vector<int>{0, 0, 10, 10})) << "scale 1";
}

// Pixels of a and b (b placed at dx, dy in a) apart by more than 10 % in a channel.
long differing(const harness::Image &a, const harness::Image &b, int dx, int dy) {
  // Walks the whole of b, so a must reach at least b's size plus the offset. The tolerance of 25
  // out of 255 is the 10 %.
  long bad = 0;
  for (int y = 0; y < b.height; y++)
    for (int x = 0; x < b.width; x++) bad += pixel_differs(a.pixel(x + dx, y + dy), b.pixel(x, y), 25);
  return bad;
}

// The shapes of the inline reference page as an SVG image, against librsvg's picture of the file.
TEST(SvgRender, ImageMatchesLibrsvg) {
  harness::TempDir dir;
  std::string svg = harness::source_dir() + "/lib/velt/tests/svg/shapes.svg", want = dir.path() + "/want.png";
  harness::RunResult rsvg = harness::run_program({"rsvg-convert", "--background-color=white", "-o", want, svg});
  // Exit code 127 is the shell convention for a command that was not found. A missing tool skips
  // the test, while a failure of the tool itself fails it in the next line.
  if (!rsvg.started || rsvg.exit_code == 127) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
  ASSERT_TRUE(rsvg.exited(0)) << rsvg.err;
  // The margin of 10 puts the picture at 10, 10, the offset used in the comparison, and 480 x 280
  // plus both margins fills the 500 x 300 page exactly.
  std::string page = dir.write("img.html", "<body style=margin:0><img style=margin:10px src='file://" + svg + "'>");
  ASSERT_TRUE(render_page(page, 500, 300, dir.path() + "/got.png").exited(0));
  harness::Image got = harness::load_png(dir.path() + "/got.png"), ref = harness::load_png(want);
  // The thresholds below are computed from this size, so a changed reference picture has to stop
  // the test here.
  ASSERT_EQ(ref.width, 480);
  ASSERT_EQ(ref.height, 280);
  EXPECT_LE(differing(got, ref, 10, 10), 480 * 280 * 15 / 1000) << "at most 1.5 % of the pixels";
  // Guards the comparison itself: moved by two pixels, more than 4032 pixels must differ, twice
  // the 2016 allowed above. A tolerance so wide that it accepted anything would fail here.
  EXPECT_GT(differing(got, ref, 12, 10), 480 * 280 * 3 / 100) << "the comparison sees a shift";
}

// clip_path_paint of the box with id b into a zeroed layer: its alpha bytes.
struct Clipped {
  // The third argument clears the layer to zero, so non-zero alpha can only come from the clip
  // shape.
  Canvas c{200, 200, 0};
  int32_t painted;
  explicit Clipped(const std::string &style, const std::string &extra = "") {
    LaidOut page("<body style=margin:0>" + extra + "<div id=b style='" + style + "'></div>", 400, 400);
    // paint_doc is a global, so it points at this page just for the call and is then restored; the
    // page is destroyed when the constructor ends.
    Node *saved = paint_doc;
    paint_doc = page.doc;
    painted = clip_path_paint(&c.t, page.box("b"));
    paint_doc = saved;
  }
  int alpha(int32_t x, int32_t y) const { return c.at(x, y)[3]; }
  // The bounding box of non-zero alpha.
  std::vector<int> alpha_box() const {
    // Starts inverted, so a layer without any alpha returns 200, 200, 0, 0, the value the tests
    // expect for "nothing painted".
    std::vector<int> b = {c.w, c.h, 0, 0};
    for (int32_t y = 0; y < c.h; y++)
      for (int32_t x = 0; x < c.w; x++)
        if (alpha(x, y)) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
    return b;
  }
};

struct ClipCase {
  const char *name, *style;
  std::vector<std::vector<int>> probes;  // x, y, alpha
};

TEST(ClipPath, ShapesOnTheReferenceBox) {
  const std::string box = "width:100px;height:60px;clip-path:";
  // Absolutely positioned and without size, so the svg takes no room and the box under test stays
  // at 0, 0.
  const char *svg =
      "<svg width=0 height=0 style=position:absolute><clipPath id=c><rect width=50 height=50 fill-opacity=0.5 />"
      "</clipPath><clipPath id=o clipPathUnits=objectBoundingBox><rect width=.5 height=1 /></clipPath>"
      "<rect id=r /></svg>";
  // On the 100 x 60 box, circle(50%) has radius sqrt((100² + 60²) / 2) / 2 = 41.2; from 50, 30 it
  // ends near x 91 and y 71, beyond the box itself. In the even-odd polygon the left half is
  // enclosed twice and drops out. The insets 5, 10, 15, 20 leave x 20..90 and y 5..45, while 40
  // and 30 together exceed the height and leave nothing.
  const ClipCase cases[] = {
      {"circle of 50% about 41.2", "circle(50%)", {{50, 30, 255}, {89, 30, 255}, {92, 30, 0}, {50, 69, 255}, {50, 72, 0}}},
      {"closest side at an offset centre", "circle(closest-side at left 10px top 20px)",
       {{10, 20, 255}, {17, 20, 255}, {21, 20, 0}, {10, 9, 0}, {10, 31, 0}}},
      {"farthest side", "circle(farthest-side at 0 0)", {{98, 1, 255}, {90, 50, 0}}},
      {"ellipse radii against each axis", "ellipse(20% 50% at right 10px bottom 0)",
       {{90, 59, 255}, {71, 59, 255}, {68, 59, 0}, {90, 31, 255}, {90, 28, 0}}},
      {"polygon keeps the upper-left half", "polygon(0 0, 100% 0, 0 100%)",
       {{10, 10, 255}, {5, 50, 255}, {30, 50, 0}, {90, 50, 0}}},
      {"even-odd polygon", "polygon(evenodd, 0 0, 100px 0, 100px 60px, 0 60px, 0 0, 50px 0, 50px 60px, 0 60px)",
       {{25, 30, 0}, {75, 30, 255}}},
      {"inset with round radii of 20", "inset(10px round 50%)",
       {{50, 10, 255}, {50, 9, 0}, {12, 30, 255}, {9, 30, 0}, {14, 14, 0}, {18, 18, 255}, {85, 45, 0}}},
      {"inset of four sides", "inset(5px 10px 15px 20px)", {{20, 5, 255}, {19, 5, 0}, {89, 44, 255}, {90, 44, 0}, {89, 45, 0}}},
      {"crossing insets clip everything", "inset(40px 0 30px 0)", {{50, 30, 0}, {50, 50, 0}}},
      {"inset without offsets", "inset()", {{50, 30, 0}}},
      {"path data in px", "path(evenodd, \"M0 0 L40 0 L0 40 Z\")", {{5, 5, 255}, {35, 35, 0}}},
      {"border box keyword", "border-box", {{0, 0, 255}, {99, 59, 255}, {100, 30, 0}}},
      {"clipPath with half fill opacity", "url(#c)", {{25, 25, 127}, {55, 25, 0}}},
      {"clipPath in bounding-box units", "url(#o)", {{49, 59, 255}, {51, 30, 0}}},
  };
  for (const ClipCase &k : cases) {
    Clipped c(box + k.style, svg);
    // The result is 1 even where the shape is empty: a clip that hides everything must differ from
    // having no usable clip, which returns 0.
    EXPECT_EQ(c.painted, 1) << k.name;
    for (const std::vector<int> &p : k.probes) EXPECT_NEAR(c.alpha(p[0], p[1]), p[2], 1)
          << k.name << " at " << p[0] << ", " << p[1];
  }
}

TEST(ClipPath, BoxKeywordsAndUnusableValues) {
  // Border 5 and padding 10 place the content box at 15, 15, and 50 x 30 takes it to 65, 45.
  Clipped content("width:50px;height:30px;padding:10px;border:5px solid;clip-path:content-box");
  EXPECT_EQ(content.painted, 1);
  EXPECT_EQ(content.alpha_box(), (std::vector<int>{15, 15, 65, 45}));
  // The radii are half of the 70 x 50 padding box, so the ellipse is centred on 40, 30 and its top
  // touches y 5: row 6 is inside, row 4 is not.
  Clipped padding("width:50px;height:30px;padding:10px;border:5px solid;clip-path:ellipse(50% 50%) padding-box");
  EXPECT_EQ(padding.alpha(40, 6), 255) << "reference box 70 x 50 at 5, 5";
  EXPECT_EQ(padding.alpha(40, 4), 0);
  // Floated so that the margin stays with the box and does not collapse through the body; the
  // margin box then starts at 0, 0 and measures 50 + 20 by 30 + 20.
  Clipped margin("float:left;width:50px;height:30px;margin:10px;clip-path:margin-box");
  EXPECT_EQ(margin.alpha_box(), (std::vector<int>{0, 0, 70, 50}));
  // Besides none, these are a reference to an element that is no clipPath, an absent id, another
  // file and an unknown function. Each must report 0 and leave the layer untouched.
  for (const char *unusable : {"none", "url(#r)", "url(#absent)", "url(other.svg#c)", "foo(10px)"}) {
    Clipped c(std::string("width:10px;height:10px;clip-path:") + unusable,
              "<svg width=0 height=0><rect id=r /></svg>");
    EXPECT_EQ(c.painted, 0) << unusable;
    EXPECT_EQ(c.alpha_box(), (std::vector<int>{200, 200, 0, 0})) << unusable;
  }
  Clipped none("width:10px;height:10px");
  EXPECT_EQ(none.painted, 0);
}

}  // namespace
