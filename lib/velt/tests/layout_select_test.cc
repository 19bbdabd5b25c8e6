// Find in page and selection over the text fragments, in fixed metrics
// (every character half the font size wide).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "layout_fixture.h"

namespace {

const char kStyle[] = "<style>body{margin:0;font-size:20px;line-height:20px} p{margin:0}</style>";

std::string page(const std::string &body) {
  return kStyle + body;
}

TEST(Find, CountsWithoutOverlapWithinFragments) {
  // The second "aa" in "aaa" would overlap the first, so the count is 1. "bc" gives 0 because the
  // match would cross from the b element's fragment into the next. The literals are split before
  // "e" since a hex escape takes in each hex digit that follows it.
  struct Row {
    const char *body, *needle;
    int count;
  } rows[] = {
      {"<p>abab</p>", "ab", 2},
      {"<p>aaa</p>", "aa", 1},
      {"<p><b>ab</b>c</p>", "bc", 0},
      {"<p>ABab</p>", "ab", 2},
      {"<p>stra\xc3\x9f" "e</p>", "STRA\xe1\xba\x9e" "E", 0},
      {"<p>\xc3\x9f</p>", "\xc3\x9f", 1},
      {"<p>x</p>", "", 0},
  };
  for (const Row &r : rows) {
    LaidOut p(page(r.body));
    EXPECT_EQ(velt_find(p.doc, r.needle, -1, nullptr, nullptr, nullptr, nullptr), r.count) << r.body;
  }
  LaidOut p(page("<p>x</p>"));
  EXPECT_EQ(velt_find(p.doc, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(velt_find(p.by_id("x"), "x", 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(Find, MatchRectangleStartsAfterTheBytesBeforeIt) {
  LaidOut p(page("<p style='padding-left:7px'>one two two</p>"));
  float x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(velt_find(p.doc, "TWO", 1, &x, &y, &w, &h), 2);
  // Index 1 is the second match, counted from 0, and the 8 characters of "one two " come before
  // it: 7 + 80 = 87.
  EXPECT_FLOAT_EQ(x, 7 + 8 * 10);
  EXPECT_FLOAT_EQ(w, 30);
  EXPECT_FLOAT_EQ(y, 0);
  EXPECT_GT(h, 0);
}

// The points are x, y of the start and x, y of the end. In the rows below, type 0 takes the text
// between them, 1 the word at them, 2 whole lines and 3 the whole document.
struct SelRow {
  const char *body;
  float pts[4];
  int type;
  const char *text;  // null: no selection
};

TEST(Select, TextByType) {
  const SelRow rows[] = {
      {"<p>hello-world</p>", {25, 10, 25, 10}, 1, "hello"},
      {"<p>hello-world</p>", {21, 10, 39, 10}, 0, "ll"},
      {"<p>hello-world</p>", {-50, 10, 900, 10}, 0, "hello-world"},
      {"<p>hello-world</p>", {25, 10, 25, 10}, 0, nullptr},
      {"<p style='width:60px'>aaa bbb</p>", {0, 5, 60, 30}, 0, "aaa bbb"},
      {"<p>aaa<br>bbb</p>", {0, 5, 60, 30}, 0, "aaa\nbbb"},
      {"<p>one</p><p>two</p>", {0, 5, 100, 30}, 0, "one\ntwo"},
      {"<p>one <span style='float:right'>fl</span>two</p><p>end</p>", {15, 5, 15, 25}, 2, "one two fl\nend"},
      {"<style>p::before{content:'pre '}</style><p>body</p>", {0, 5, 900, 5}, 0, "body"},
      {"<ul><li>item</li></ul>", {-100, 5, 900, 5}, 3, "item"},
      {"<p>one</p><p style='visibility:hidden'>two</p><p>three</p>", {0, 0, 0, 0}, 3, "one\nthree"},
  };
  for (const SelRow &r : rows) {
    LaidOut p(page(r.body));
    char *got = velt_select_text(p.doc, r.pts, r.type);
    if (!r.text) {
      EXPECT_EQ(got, nullptr) << r.body;
    } else {
      ASSERT_NE(got, nullptr) << r.body;
      EXPECT_STREQ(got, r.text) << r.body;
    }
    free(got);
  }
}

TEST(Select, RectanglesWithTheirFullCount) {
  LaidOut p(page("<p>aaa<br>bbb</p>"));
  const float pts[4] = {10, 5, 20, 30};
  // A caller can ask for the count first, with no buffer, and then pass one that is large enough.
  EXPECT_EQ(velt_select(p.doc, pts, 0, nullptr, 0), 2) << "max 0 still counts";
  float r[8] = {};
  ASSERT_EQ(velt_select(p.doc, pts, 0, r, 1), 2);
  EXPECT_FLOAT_EQ(r[0], 10);
  EXPECT_FLOAT_EQ(r[2], 20);
  EXPECT_FLOAT_EQ(r[4], 0) << "only max rectangles are written";
  ASSERT_EQ(velt_select(p.doc, pts, 0, r, 2), 2);
  // Each rectangle is x, y, width, height. The first line runs from 10 to its end at 30; the
  // second starts at 0 on y 20 and stops at x 20.
  EXPECT_FLOAT_EQ(r[4], 0);
  EXPECT_FLOAT_EQ(r[5], 20);
  EXPECT_FLOAT_EQ(r[6], 20);
  EXPECT_EQ(velt_select(p.by_id("x"), pts, 0, r, 2), 0);
}

TEST(Select, JustifiedSpacesWidenThePrefix) {
  LaidOut p(page("<p style='width:100px;text-align:justify'>aa bb cc dd</p>"));
  Node *body = p.doc;
  const float pts[4] = {0, 5, 0, 5};
  char *all = velt_select_text(body, pts, 3);
  ASSERT_NE(all, nullptr);
  free(all);
  // The first line is justified: "cc" ends at the line's right edge.
  float x = 0;
  ASSERT_EQ(velt_find(p.doc, "cc", 0, &x, nullptr, nullptr, nullptr), 1);
  // "aa bb cc" needs 80px of 100, so its two spaces grow from 10 to 20px and "cc" covers 80 to
  // 100. Point 95 hits it only if the widened spaces are counted.
  const float word[4] = {95, 5, 95, 5};
  char *cc = velt_select_text(p.doc, word, 1);
  ASSERT_NE(cc, nullptr);
  EXPECT_STREQ(cc, "cc");
  free(cc);
  float r[4];
  ASSERT_EQ(velt_select(p.doc, word, 1, r, 1), 1);
  EXPECT_FLOAT_EQ(r[0] + r[2], 100);
}

}  // namespace
