// SVG presentation: the style attribute, paints and servers, both ways of
// applying an element's values, and velt-dump --svg-state.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "svg/svg.h"
#include "velt_dump_run.h"

namespace {

TEST(SvgStyleAttr, DeclarationScan) {
  // Each element also has the attribute stroke='green', so a want of green means that the style
  // gave no match. A space before the colon or a capital letter prevents one, an empty value still
  // counts as one, and of two fill declarations the first wins.
  struct Case {
    const char *style, *name, *want;
  } cases[] = {
      {"stroke-width:2; stroke: red", "stroke", "red"},
      {"stroke-width:2; stroke: red", "stroke-width", "2"},
      {"stroke :red", "stroke", "green"},
      {"xstroke:red", "stroke", "green"},
      {"fill:  blue  ;fill:red", "fill", "blue"},
      {"stroke:", "stroke", ""},
      {"a:b;stroke:red  ", "stroke", "red"},
      {"Stroke:red", "stroke", "green"},
      {"stroke:0123456789abcdef", "stroke", "0123456"},
  };
  Node *doc = velt_document_new();
  for (const Case &c : cases) {
    Node *e = velt_element_new(doc, VELT_NS_SVG, "rect");
    velt_element_set_attr(e, "style", c.style);
    velt_element_set_attr(e, "stroke", "green");
    // Eight bytes hold seven characters and the terminator, which is why the long value comes back
    // as 0123456.
    char buf[8];
    const char *v = svg_style_attr(e, c.name, buf, sizeof buf);
    EXPECT_STREQ(v ? v : "(null)", c.want) << c.style;
    // The element was never put into the tree, so freeing the document would not be enough.
    velt_node_free(e);
  }
  Node *bare = velt_element_new(doc, VELT_NS_SVG, "rect");
  char buf[8];
  // With neither a declaration nor an attribute the result is null, which differs from the empty
  // string of a declaration without a value.
  EXPECT_EQ(svg_style_attr(bare, "fill", buf, sizeof buf), nullptr);
  velt_node_free(bare);
  velt_node_free(doc);
}

TEST(SvgPaint, ColoursServersAndFallbacks) {
  const char page[] =
      "<svg><linearGradient id='g'></linearGradient><pattern id='p'></pattern><rect id='r'></rect></svg>";
  Node *doc = velt_html_parse(page, strlen(page), nullptr);
  Node *r = svg_find_id(doc, "r"), *g = svg_find_id(doc, "g");
  const uint8_t current[4] = {1, 2, 3, 4};
  // Where rgba is 9,9,9,9 the paint is off and the output colour must stay untouched. A gradient
  // that is found reports black and its node, and ignores the colour after it. A pattern gives
  // grey, and a target that is missing or no paint server falls back to that colour.
  struct Case {
    const char *text;
    int on;
    std::vector<int> rgba;
    bool server;
  } cases[] = {
      {"red", 1, {255, 0, 0, 255}, false},
      {"currentColor", 1, {1, 2, 3, 4}, false},
      {"transparent", 1, {0, 0, 0, 0}, false},
      {"none", 0, {9, 9, 9, 9}, false},
      {"bogus", 0, {9, 9, 9, 9}, false},
      {"url(#g)", 1, {0, 0, 0, 255}, true},
      {"url( '#g' )", 1, {0, 0, 0, 255}, true},
      {"url(\"#g\") red", 1, {0, 0, 0, 255}, true},
      {"url(#p)", 1, {128, 128, 128, 255}, false},
      {"url(#missing) none", 0, {9, 9, 9, 9}, false},
      {"url(#missing) red", 1, {255, 0, 0, 255}, false},
      {"url(#missing)", 0, {9, 9, 9, 9}, false},
      {"url(#r) #00f", 1, {0, 0, 255, 255}, false},
      {"url(#g", 0, {9, 9, 9, 9}, false},
  };
  for (const Case &c : cases) {
    uint8_t out[4] = {9, 9, 9, 9};
    // Starts as a node that no row expects, so a null afterwards proves that svg_paint has cleared
    // it.
    Node *server = r;
    EXPECT_EQ(svg_paint(r, c.text, current, out, &server), c.on) << c.text;
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[2], out[3]}), c.rgba) << c.text;
    EXPECT_EQ(server, c.server ? g : nullptr) << c.text;
  }
  velt_node_free(doc);
}

TEST(SvgFamilies, InternedOnceAndBounded) {
  const char *a = svg_intern_family("'Noto Sans', serif");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "\"Noto Sans\", serif");
  // Single quotes are turned into double ones before the lookup, so both spellings lead to the
  // same entry. Families can then be compared by pointer.
  EXPECT_EQ(svg_intern_family("\"Noto Sans\", serif"), a) << "one pointer per family";
  // The bound lies between 127 and 128 bytes. A longer name is refused with null, not cut short.
  EXPECT_EQ(svg_intern_family(std::string(128, 'x').c_str()), nullptr);
  EXPECT_NE(svg_intern_family(std::string(127, 'x').c_str()), nullptr);
  EXPECT_EQ(svg_intern_family(nullptr), nullptr);
}

// One page serves both modes, with an id for each situation. The nested groups around h, i, same
// and k test what is multiplied, inherited or replaced, and the family of j is one byte over the
// limit for interning.
const std::string page =
    "<svg id=top>"
    "<defs><linearGradient id='g'></linearGradient><pattern id='p'></pattern></defs>"
    "<rect id='a' style='stroke-width:2; stroke: red' stroke='green'></rect>"
    "<rect id='b' style='stroke :red' stroke='green'></rect>"
    "<rect id='c' fill='url(#p)'></rect>"
    "<rect id='d' fill=\"url( '#g' )\"></rect>"
    "<rect id='e' fill='url(#missing) none'></rect>"
    "<rect id='f' fill='url(#missing) red'></rect>"
    "<g fill-opacity='0.5' opacity='0.5'><rect id='h' fill-opacity='0.5' opacity='0.5'></rect></g>"
    "<g style='color:red' fill='blue'><rect id='i' fill='currentcolor'></rect><rect id='same'></rect></g>"
    "<rect id='j' font-family='" +
    std::string(128, 'f') +
    "'></rect>"
    "<g font-size='20' font-weight='bold'><text id='k' font-family=\"'DejaVu Sans'\" font-size='2em' "
    "text-anchor='end' stroke-linejoin='bevel' stroke-linecap='square' stroke-miterlimit='0.5' "
    "fill-rule='evenodd'></text></g>"
    "</svg>";

// Runs velt-dump on one element and returns its lines as a map from the first word to the rest.
// Only styled picks the second way of applying values, so the two modes can be compared on the
// same id.
std::map<std::string, std::string> state(const std::string &id, bool styled) {
  harness::TempDir dir;
  std::string file = dir.write("s.html", page);
  std::vector<std::string> args = {"--svg-state", id};
  if (styled) args.push_back("--styled");
  args.push_back(file);
  harness::RunResult r = velt_dump(args);
  EXPECT_TRUE(r.exited(0)) << r.err;
  std::map<std::string, std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = r.out.substr(start, nl - start);
    // A line without a space maps to itself: find gives npos, and npos + 1 wraps round to 0.
    size_t sp = line.find(' ');
    lines[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return lines;
}

TEST(SvgStateTool, AttributeMode) {
  EXPECT_EQ(state("a", false)["stroke"], "255,0,0,255 on -");
  EXPECT_EQ(state("a", false)["width"], "2");
  // The space before the colon hides the declaration, so the green attribute counts, and CSS green
  // is 0,128,0.
  EXPECT_EQ(state("b", false)["stroke"], "0,128,0,255 on -");
  EXPECT_EQ(state("c", false)["fill"], "128,128,128,255 on -");
  EXPECT_EQ(state("d", false)["fill"], "0,0,0,255 on g");
  // The paint is switched off but its colour keeps the initial black, because a paint of none
  // writes no colour.
  EXPECT_EQ(state("e", false)["fill"], "0,0,0,255 off -");
  EXPECT_EQ(state("f", false)["fill"], "255,0,0,255 on -");
  auto h = state("h", false);
  // The group gives 0.5 x 255 = 127.5, cut to 127, and the rect gives 0.5 x 127 = 63.5, cut to 63.
  EXPECT_EQ(h["fill"], "0,0,0,63 on -") << "truncated twice";
  EXPECT_EQ(h["opacity"], "0.25");
  EXPECT_EQ(state("i", false)["fill"], "0,0,0,255 on -") << "color is not read in attribute mode";
  // The family is too long to be interned, so the font stays unset, as do size and weight, which
  // nothing sets on j.
  EXPECT_EQ(state("j", false)["font"], "0 - 0");
  auto k = state("k", false);
  // The stored family carries its own double quotes and the tool prints another pair around it.
  EXPECT_EQ(k["font"], "40 \"\"DejaVu Sans\"\" 700") << "2em of the group's 20";
  EXPECT_EQ(k["anchor"], "e");
  EXPECT_EQ(k["join"], "b");
  EXPECT_EQ(k["cap"], "s");
  EXPECT_EQ(k["miter"], "4") << "below 1 is not taken";
  EXPECT_EQ(k["evenodd"], "1");
  auto top = state("top", false);
  EXPECT_EQ(top["stroke"], "0,0,0,0 off -");
  EXPECT_EQ(top["width"], "1");
}

TEST(SvgStateTool, ComputedStyleMode) {
  auto h = state("h", true);
  // Here fill-opacity replaces the inherited value instead of multiplying it: 0.5 x 255 is rounded
  // to 128, where attribute mode gives 63. The group opacity in the next check does multiply, 0.5
  // x 0.5.
  EXPECT_EQ(h["fill"], "0,0,0,128 on -") << "its own fill-opacity once";
  EXPECT_EQ(h["opacity"], "0.25") << "opacities multiply";
  EXPECT_EQ(state("i", true)["fill"], "255,0,0,255 on -") << "currentcolor takes the new colour";
  // The rect has no fill of its own and keeps the blue of its group, although the group's color is
  // red.
  EXPECT_EQ(state("same", true)["fill"], "0,0,255,255 on -") << "inherited paint left alone";
  EXPECT_EQ(state("a", true)["stroke"], "255,0,0,255 on -");
  EXPECT_EQ(state("d", true)["fill"], "0,0,0,255 on g");
  auto k = state("k", true);
  EXPECT_EQ(k["anchor"], "e");
  EXPECT_EQ(k["join"], "b");
  EXPECT_EQ(k["evenodd"], "1");
  EXPECT_EQ(k["font"].substr(0, 3), "40 ") << "2em of 20px";
  // Size and weight are checked from the two ends of the line, and the family between them is left
  // open. The line must have at least four characters, or substr throws.
  EXPECT_EQ(k["font"].substr(k["font"].size() - 4), " 700");
}

}  // namespace
