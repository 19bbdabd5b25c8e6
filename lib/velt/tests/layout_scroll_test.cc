// Scroll containers, their extents and offsets, and sticky and fixed boxes.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>

#include "layout_fixture.h"

namespace {

// Lays out pages with scroll containers, fixed boxes and sticky boxes, scrolls the document or one
// element, and compares the moved boxes with positions worked out by hand. The offsets are kept on
// the nodes and the document, while the boxes hold positions with the scrolling already applied.
// The undo calls take that movement out of the tree and the apply calls put it back, so dumps
// taken after an undo must agree. Body margins are zero so that coordinates start at the page
// corner.
std::string page(const std::string &body) { return "<!doctype html><style>body{margin:0}</style>" + body; }

// 400px of content in a 100px window leaves a largest offset of 300.
const char scroller[] =
    "<div id=sc style='overflow:auto;width:100px;height:100px'><div id=in style='height:400px'></div></div>"
    "<div style='height:2000px'></div>";

std::string dump(Node *doc) {
  size_t len = 0;
  char *text = velt_layout_dump(doc, &len);
  std::string s(text, len);
  free(text);
  return s;
}

TEST(ScrollBox, WhichBoxesScroll) {
  struct Case {
    const char *style;
    int scrolls;
  } cases[] = {
      {"overflow-x:hidden", 1}, {"overflow-y:scroll", 1}, {"overflow:auto", 1},
      {"overflow:clip", 0},     {"overflow:visible", 0},  {"overflow:hidden;display:inline", 0},
  };
  for (const Case &c : cases) {
    // The case's style follows display:block, so the one with display:inline overrides it and
    // shows that overflow on an inline box makes no scroll container.
    LaidOut p(page(std::string("<div><span id=d style='display:block;") + c.style + "'>x</span></div>"));
    ASSERT_NE(p.box("d"), nullptr) << c.style;
    EXPECT_EQ(scroll_box(p.box("d")), c.scrolls) << c.style;
  }
  // The root and body boxes do not scroll by themselves, even with overflow values that make other
  // blocks do so.
  LaidOut root("<html id=h style='overflow:hidden'><body id=b style='overflow:scroll'><div></div>");
  ASSERT_TRUE(root.box("h") && root.box("b"));
  EXPECT_EQ(scroll_box(root.box("h")), 0);
  EXPECT_EQ(scroll_box(root.box("b")), 0);
}

TEST(ScrollExtent, MarginsCountAndNestedScrollersStop) {
  LaidOut p(page("<div id=sc style='overflow:hidden;width:100px;height:50px;padding:5px'>"
                 "<div style='float:left;width:300px;height:20px;margin-right:40px;margin-bottom:7px'></div>"
                 "<div id=inner style='clear:both;overflow:hidden;height:30px;width:50px'><div style='height:900px'></div></div>"
                 "<div style='position:fixed;top:0;width:5000px;height:5000px'></div></div>"));
  Box *sc = p.box("sc");
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->scroll_w, 5 + 300 + 40 + 5);     // margin-box right plus padding-right
  EXPECT_EQ(sc->scroll_h, 5 + 20 + 7 + 30 + 5);  // the inner scroller's 900px do not count
  Box *inner = p.box("inner");
  EXPECT_EQ(inner->scroll_h, 900);
  LaidOut wide(page("<div id=w style='overflow:auto;width:200px;height:50px'>"
                    "<div style='width:600px;height:70px;margin-bottom:-30px'></div></div>"));
  ASSERT_NE(wide.box("w"), nullptr);
  EXPECT_EQ(wide.box("w")->scroll_w, 600);  // the border box, though the used end margin is -400
  EXPECT_EQ(wide.box("w")->scroll_h, 70);
  // A shallow copy, so the extents can be changed without harm to the laid out tree. It shares the
  // original's pointers and must not be freed.
  Box small = *sc;
  small.scroll_w = 10, small.scroll_h = 10;  // extents never fall below the padding box here
  float x = 50, y = -3;
  // The padding box is 110 wide, so an extent of 10 would put the upper limit at -100. The limit
  // must stop at 0, which brings both 50 and -3 to 0.
  scroll_clamp(&small, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST(ElementScroll, ClampsRoundsAndCounts) {
  LaidOut p(page(scroller));
  Node *sc = p.by_id("sc");
  // Index 1 holds the vertical offset, 2 and 3 the scrollable extent, 4 and 5 the size of the
  // visible area.
  float info[6];
  struct Case {
    float want, got;
  } cases[] = {{1000, 300}, {12.4f, 12}, {12.5f, 13}, {-5, 0}, {INFINITY, 300}};
  for (const Case &c : cases) {
    // Offsets are rounded to whole pixels, with 12.5 going up to 13, and held between 0 and 300.
    // Infinity counts as a very large offset, while NaN is refused further down.
    ASSERT_EQ(velt_element_scroll(sc, 0, c.want), 0);
    ASSERT_EQ(velt_element_scroll_info(sc, info), 0);
    EXPECT_EQ(info[1], c.got) << c.want;
    EXPECT_EQ(sc->scroll_y, c.got);
  }
  EXPECT_EQ(info[2], 100);
  EXPECT_EQ(info[3], 400);
  EXPECT_EQ(info[4], 100);
  EXPECT_EQ(info[5], 100);
  Box *in = p.box("in");
  // Scrolling changes the coordinates of the boxes inside: the content's top now lies 300 above
  // the container's.
  EXPECT_EQ(in->y, -300);
  // The counter goes up only when an offset really changes, so setting 300 twice counts once.
  uint64_t before = velt_layout_scrolls(p.doc);
  EXPECT_EQ(velt_element_scroll(sc, 0, 300), 0);  // the same offset again
  EXPECT_EQ(velt_layout_scrolls(p.doc), before);
  EXPECT_EQ(velt_element_scroll(sc, 0, 10), 0);
  EXPECT_EQ(velt_layout_scrolls(p.doc), before + 1);
  EXPECT_EQ(velt_element_scroll(sc, NAN, 10), -1);
  EXPECT_EQ(velt_element_scroll(p.by_id("in"), 0, 10), -1);  // not a scroll container
  EXPECT_EQ(velt_element_scroll_info(p.by_id("in"), info), -1);
  // The counter belongs to the document; asked of an element it reads 0.
  EXPECT_EQ(velt_layout_scrolls(p.by_id("in")), 0u);
}

TEST(ElementScroll, SurvivesRelayoutAndUndoRestores) {
  LaidOut p(page(scroller));
  std::string unscrolled = dump(p.doc);
  velt_element_scroll(p.by_id("sc"), 0, 120);
  EXPECT_EQ(p.box("in")->y, -120);
  // The undo moves the boxes back and empties the list of scrollers but leaves the offset on the
  // node, from which the apply call can restore the same position.
  scroll_undo(p.layout());
  EXPECT_EQ(dump(p.doc), unscrolled);
  EXPECT_EQ(p.layout()->scroller_count, 0);
  scroll_apply(p.doc, p.layout());
  EXPECT_EQ(p.box("in")->y, -120);
  p.again();
  EXPECT_EQ(p.box("in")->y, -120);  // the node keeps the offset across layouts
}

TEST(ElementScroll, BeforeTheFirstLayoutWaitsForIt) {
  std::string markup = page(scroller);
  Node *doc = velt_html_parse(markup.data(), markup.size(), nullptr);
  velt_fonts_stub(1);
  velt_style_document(doc, nullptr);
  TreeWalk walk;
  walk_start(&walk, doc, nullptr);
  Node *sc = nullptr;
  // The first element with an id is the scroll container, so the walk can stop there.
  for (Node *n = walk_step(&walk); n && !sc; n = walk_step(&walk))
    if (n->type == VELT_ELEMENT && velt_element_get_attr(n, "id")) sc = n;
  walk_end(&walk);
  ASSERT_NE(sc, nullptr);
  // With no box yet the call returns -1 but still stores the offset. Only the lower limit is
  // applied, so -4 becomes 0; the upper one has to wait until layout knows the extent.
  EXPECT_EQ(velt_element_scroll(sc, -4, 50), -1);
  EXPECT_EQ(sc->scroll_x, 0);
  EXPECT_EQ(sc->scroll_y, 50);
  velt_layout_document(doc, 800, 600);
  float info[6];
  ASSERT_EQ(velt_element_scroll_info(sc, info), 0);
  EXPECT_EQ(info[1], 50);
  velt_node_free(doc);
}

const char sticky_page[] =
    "<div id=fx style='position:fixed;top:0;left:0;width:100px;height:20px'></div>"
    "<div id=tr style='transform:translateX(5px);height:50px'><div></div>"
    "<div id=fx2 style='position:fixed;top:30px;width:10px;height:10px'></div></div>"
    "<div id=sec style='height:1000px;padding-top:100px'>"
    "<div id=top style='position:sticky;top:0;height:50px;margin-bottom:10px'></div></div>"
    "<div id=low style='height:200px;padding-bottom:300px'><div style='height:150px'></div>"
    "<div id=bot style='position:sticky;bottom:10px;height:40px;margin-top:5px'></div></div>"
    "<div id=row style='width:300px;height:20px;padding-left:100px'>"
    "<div id=side style='position:sticky;left:10px;width:40px;height:20px'></div></div>"
    "<div id=auto style='overflow:auto;height:100px'><div style='height:300px'>"
    "<div id=inner style='position:sticky;top:0;height:10px'></div></div></div>"
    "<div style='height:3000px'></div>";

// A box's y is the top of its content, while the sticky limits are checked here at the border
// edge.
float border_y(const Box *b) { return b->y - b->padding[0] - b->border[0]; }

TEST(Sticky, FixedAndStickyFollowTheScroll) {
  LaidOut p(page(sticky_page), 800, 600);
  Box *fx = p.box("fx"), *fx2 = p.box("fx2"), *top = p.box("top"), *inner = p.box("inner");
  ASSERT_TRUE(fx && fx2 && top && inner);
  float fx2_y = fx2->y, inner_y = inner->y;
  // Unscrolled, the header's top is at 150: 50 for the transformed box and 100 of section padding.
  // A scroll of 500 has passed that, so it sticks to the viewport's top.
  velt_layout_scroll(p.doc, 0, 500);
  EXPECT_EQ(fx->y, 500);
  EXPECT_EQ(fx->shift_y, 500);
  EXPECT_EQ(fx2->y, fx2_y);  // inside a transformed box: scrolls with it
  EXPECT_EQ(border_y(top), 500);
  EXPECT_EQ(inner->y, inner_y);  // inside a scroll container: no shift
  velt_layout_scroll(p.doc, 0, 1100);
  // The section's content ends at 50 + 1100: the header's margin box stops there.
  EXPECT_EQ(border_y(top), 50 + 1100 - 10 - 50);
}

TEST(Sticky, EndInsetMovesUpOnlyAndStartInsetOnTheXAxis) {
  LaidOut p(page(sticky_page), 800, 600);
  Box *bot = p.box("bot"), *side = p.box("side"), *low = p.box("low");
  ASSERT_TRUE(bot && side && low);
  // Layout already applies the sticky shift at scroll 0, so it is subtracted to get the place in
  // normal flow.
  float laid = border_y(bot) - bot->shift_y;
  EXPECT_EQ(laid, low->y + 155);
  // Far below the viewport's bottom the box moves up, but not above its
  // parent's content start plus its top margin.
  EXPECT_EQ(border_y(bot), low->y + 5);
  struct Case {
    float scroll, shift;
  } cases[] = {{5000, 0}, {900, 0}, {700, -55}, {600, -150}};
  // In flow the box spans 1305 to 1345. At scroll 700 the limit is 700 + 600 - 10 = 1290, a shift
  // of -55. At 600 it would be -155, but the parent's content start plus the 5px margin stops it
  // at -150. At 900 the limit of 1490 is below the box, so nothing moves.
  for (const Case &c : cases) {
    velt_layout_scroll(p.doc, 0, c.scroll);
    EXPECT_EQ(bot->shift_y, c.shift) << c.scroll;
    EXPECT_EQ(border_y(bot), laid + c.shift) << c.scroll;
  }
  // A block's end margin fills its parent; with none the box can move sideways.
  side->margin[1] = 0;
  velt_layout_scroll(p.doc, 150, 0);
  EXPECT_EQ(side->x, 150 + 10);  // left 10 against the document's x scroll
  velt_layout_scroll(p.doc, 1000, 0);
  EXPECT_EQ(side->x, 100 + 300 - 40);  // held in its parent's content box
}

TEST(Sticky, UndoGivesBackTheLaidOutTree) {
  LaidOut p(page(sticky_page), 800, 600);
  velt_layout_scroll(p.doc, 0, 0);
  // A scroll of 0 can still leave shifted boxes, so the reference dump is taken after an undo. The
  // apply call then puts the shifts back before the next scroll.
  stick_undo(p.layout());
  std::string unscrolled = dump(p.doc);
  stick_apply(p.doc, p.layout(), 0);
  velt_layout_scroll(p.doc, 0, 700);
  EXPECT_NE(dump(p.doc), unscrolled);
  stick_undo(p.layout());
  EXPECT_EQ(dump(p.doc), unscrolled);
  EXPECT_EQ(p.layout()->sticky_shifted, 0);
}

TEST(Sticky, NonFiniteScrollPositionsAreIgnored) {
  LaidOut p(page(sticky_page), 800, 600);
  velt_layout_scroll(p.doc, 0, 300);
  // One bad coordinate rejects the whole call: the finite 10 on the other axis is not stored
  // either. Unlike element scrolling, infinity is not clamped here.
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    velt_layout_scroll(p.doc, bad, 10);
    velt_layout_scroll(p.doc, 10, bad);
  }
  EXPECT_EQ(p.d()->scroll_x, 0);
  EXPECT_EQ(p.d()->scroll_y, 300);
  EXPECT_EQ(p.box("fx")->y, 300);
}

}  // namespace
