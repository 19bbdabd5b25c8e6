// Hit testing in stacking order, element rectangles and the wheel chain.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "layout_fixture.h"

namespace {

// A leading in-flow block keeps the body a block container.
std::string page(const std::string &body) {
  return "<!doctype html><style>body{margin:0}</style><div id=lead style='height:1px'></div>" + body;
}

std::string hit_name(Node *doc, float x, float y) {
  Node *n = velt_hit_test(doc, x, y);
  if (!n) return "none";
  const char *id = velt_element_get_attr(n, "id");
  return id ? id : n->name;
}

struct HitCase {
  float x, y;
  const char *want;
};

void expect_hits(const LaidOut &p, const std::vector<HitCase> &cases) {
  for (const HitCase &c : cases) EXPECT_EQ(hit_name(p.doc, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(HitTest, StackingOrder) {
  LaidOut p(page(
      "<div id=a style='position:absolute;left:0;top:0;width:100px;height:100px'></div>"
      "<div id=b style='position:absolute;left:50px;top:50px;width:100px;height:100px'></div>"
      "<div id=neg style='position:absolute;z-index:-1;left:300px;top:0;width:200px;height:300px'></div>"
      "<div id=blk style='margin-left:300px;width:100px;height:100px'></div>"
      "<div id=up style='position:relative;z-index:2;margin-left:300px;width:50px;height:50px'></div>"
      "<div id=ctx style='position:absolute;z-index:1;left:600px;top:0;width:100px;height:100px'><div></div>"
      "<div id=deep style='position:absolute;z-index:100;left:0;top:0;width:50px;height:50px'></div></div>"
      "<div id=over style='position:absolute;z-index:5;left:620px;top:20px;width:10px;height:10px'></div>"));
  expect_hits(p, {
                     {75, 75, "b"},       // z auto: the later sibling is on top
                     {10, 10, "a"},       //
                     {149.9f, 50, "b"},   // half-open: the left edge is inside
                     {150, 50, "body"},   // the right edge is not
                     {310, 50, "blk"},    // the block covers the negative box
                     {310, 120, "up"},    // a positioned box above both
                     {310, 200, "neg"},   // below the block's end only the negative box
                     {625, 25, "over"},   // z 5 above a z 100 inside a z 1 context
                     {640, 40, "deep"},   //
                     {680, 80, "ctx"},    //
                     {900, 500, "none"},  // below the root's box
                 });
}

TEST(HitTest, ClippingAndHitVisibility) {
  LaidOut p(page("<div id=clip style='overflow:hidden;width:100px;height:100px;border:5px solid'>"
                 "<div id=wide style='width:300px;height:50px'></div></div>"
                 "<div id=vh style='visibility:hidden;height:50px'><div id=vis style='visibility:visible;"
                 "width:10px;height:10px'></div></div>"
                 "<div id=pe style='pointer-events:none;height:50px'></div>"));
  expect_hits(p, {
                     {50, 20, "wide"},
                     {200, 20, "body"},  // overflow outside the padding box finds nothing inside
                     {107, 20, "clip"},  // the border is the box's own
                     {5, 120, "vis"},
                     {50, 120, "body"},
                     {50, 170, "body"},
                 });
}

// Puts fragments on an inline formatting context as a laid-out line would.
void set_frags(Box *holder, std::vector<InlineFragment> frags) {
  free(holder->frags);
  holder->frags = static_cast<InlineFragment *>(xmalloc(sizeof(InlineFragment) * frags.size()));
  memcpy(holder->frags, frags.data(), sizeof(InlineFragment) * frags.size());
  holder->frag_count = holder->frag_cap = static_cast<int32_t>(frags.size());
}

InlineFragment frag(Box *box, uint8_t kind, float x, float y, float w, float h) {
  InlineFragment f = {};
  f.box = box, f.kind = kind, f.x = x, f.y = y, f.w = w, f.h = h;
  return f;
}

TEST(HitTest, TextAndInlineBoxes) {
  LaidOut p(page("<p id=p style='margin:0;height:40px'><span id=s style='pointer-events:none'>ab</span>"
                 "<span id=v><em id=e>cd</em></span><span id=h style='visibility:hidden'>ef</span></p>"));
  Box *para = p.box("p"), *s = p.box("s"), *v = p.box("v"), *e = p.box("e"), *h = p.box("h");
  ASSERT_TRUE(para && s && v && e && h);
  ASSERT_TRUE(para->flags & BOX_INLINE_CTX);
  set_frags(para, {frag(s, FRAG_INLINE, 0, 1, 20, 10), frag(s->first, FRAG_TEXT, 0, 1, 20, 10),
                   frag(v, FRAG_INLINE, 20, 1, 30, 10), frag(e, FRAG_INLINE, 20, 1, 20, 10),
                   frag(h, FRAG_INLINE, 50, 1, 20, 10), frag(h->first, FRAG_TEXT, 50, 1, 20, 10),
                   frag(v, FRAG_INLINE, 0, 11, 15, 10), frag(e->first, FRAG_TEXT, 21, 1, 18, 10)});
  expect_hits(p, {
                     {5, 5, "p"},    // text under pointer-events none gives the paragraph
                     {25, 5, "e"},   // text inside em: its nearest element
                     {39.5f, 5, "e"},  // the deepest inline box holding the point
                     {45, 5, "v"},   //
                     {55, 5, "p"},   // hidden text is skipped
                     {5, 15, "v"},   // the span's piece on the second line
                     {30, 30, "p"},  //
                 });
  float r[4];
  ASSERT_EQ(velt_element_rect(p.by_id("v"), &r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{0, 1, 50, 20}));  // the union of both lines
  ASSERT_EQ(velt_element_rect(p.by_id("e"), &r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{20, 1, 20, 10}));
  set_frags(para, {frag(s, FRAG_INLINE, 0, 0, 1, 1)});
  EXPECT_EQ(velt_element_rect(p.by_id("v"), &r[0], &r[1], &r[2], &r[3]), -1);  // no piece
}

TEST(ElementRect, BoxesAndGenerations) {
  LaidOut p(page("<div id=d style='margin:10px;padding:3px;border:2px solid;width:50px;height:20px'></div>"
                 "<div id=gone style='height:5px'></div><div id=never style='display:none'></div>"));
  float r[4];
  ASSERT_EQ(velt_element_rect(p.by_id("d"), &r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{10, 11, 60, 30}));
  EXPECT_EQ(velt_element_rect(p.by_id("never"), &r[0], &r[1], &r[2], &r[3]), -1);
  EXPECT_EQ(velt_element_rect(p.doc, &r[0], &r[1], &r[2], &r[3]), -1);
  EXPECT_EQ(element_box(p.by_id("never")), nullptr);
  EXPECT_EQ(element_box(p.by_id("d")), p.box("d"));
  Node *gone = p.by_id("gone");
  ASSERT_EQ(velt_element_rect(gone, &r[0], &r[1], &r[2], &r[3]), 0);
  velt_element_set_attr(gone, "style", "display:none");
  velt_document_update(p.doc);
  EXPECT_EQ(velt_element_rect(gone, &r[0], &r[1], &r[2], &r[3]), -1);  // laid out in an older layout
}

const char wheel_page[] =
    "<div id=outer style='overflow:auto;height:200px;width:300px'>"
    "<div id=inner style='overflow:auto;height:100px;width:200px'><div style='height:400px;width:600px'></div></div>"
    "<div style='height:1000px'></div></div>"
    "<div id=hidden style='overflow:hidden;height:50px'><div style='height:500px'></div></div>";

TEST(ScrollWheel, PassesToTheScrollableAncestor) {
  LaidOut p(page(wheel_page));
  Node *outer = p.by_id("outer"), *inner = p.by_id("inner");
  EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 10, 0, -40), nullptr);  // nothing can move up
  EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 10, 0, 250), inner);
  EXPECT_EQ(inner->scroll_y, 250);
  EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 10, 0, 100), inner);
  EXPECT_EQ(inner->scroll_y, 300);  // clamped at the bottom
  EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 10, 0, 30), outer);
  EXPECT_EQ(outer->scroll_y, 30);
  EXPECT_EQ(inner->scroll_y, 300);
  EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 10, 20, 0), inner);  // sideways the inner one still moves
  EXPECT_EQ(inner->scroll_x, 20);
  EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 230, 0, 40), nullptr);  // overflow hidden takes no wheel
}

TEST(ScrollWheel, NonFiniteDeltasChangeNothing) {
  LaidOut p(page(wheel_page));
  uint64_t before = velt_layout_scrolls(p.doc);
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 10, 0, bad), nullptr);
    EXPECT_EQ(velt_scroll_wheel(p.doc, 10, 10, bad, 5), nullptr);
    EXPECT_EQ(velt_scroll_wheel(p.doc, bad, 10, 0, 5), nullptr);
  }
  EXPECT_EQ(velt_layout_scrolls(p.doc), before);
  EXPECT_EQ(p.by_id("inner")->scroll_y, 0);
  EXPECT_EQ(velt_scroll_wheel(p.by_id("inner"), 10, 10, 0, 5), nullptr);  // not a document
}

TEST(Stacking, PositionedAndContexts) {
  struct Case {
    const char *style;
    int positioned, context;
  } cases[] = {
      {"", 0, 0},
      {"position:relative", 1, 0},
      {"position:relative;z-index:0", 1, 1},
      {"position:fixed", 1, 1},
      {"position:absolute;opacity:0.5", 1, 1},
      {"position:sticky;clip-path:inset(1px)", 1, 1},
      {"z-index:3", 0, 0},
      {"opacity:0.5", 0, 0},
  };
  for (const Case &c : cases) {
    LaidOut p(page(std::string("<div><div id=x style='") + c.style + "'></div><div></div></div>"));
    Box *x = p.box("x");
    ASSERT_NE(x, nullptr) << c.style;
    EXPECT_EQ(positioned(x), c.positioned) << c.style;
    EXPECT_EQ(stacking_context(x), c.context) << c.style;
  }
}

}  // namespace
