// Float bands, the layout cache and the out-of-flow queues.
#include <gtest/gtest.h>

#include <string>

#include "layout_fixture.h"

namespace {

TEST(LayoutFloats, BandRules) {
  // Each rectangle is x, y, width, height and a flag that is 1 for a left float. The left floats
  // span y 0 to 50 and 50 to 60, the right one 20 to 70.
  FloatRect rects[] = {{0, 0, 100, 50, 1}, {400, 20, 100, 50, 0}, {0, 50, 150, 10, 1}};
  FloatList fl = {rects, 3, 3};
  // Without a float list the given edge or y comes back unchanged, and clearing gives a value far
  // above any content.
  EXPECT_EQ(bfc_left(nullptr, 0, 10, 7), 7);
  EXPECT_EQ(bfc_right(nullptr, 0, 10, 9), 9);
  EXPECT_EQ(bfc_next(nullptr, 5), 5);
  EXPECT_EQ(bfc_clear_y(nullptr, 'b'), -1e30f);
  EXPECT_EQ(bfc_left(&fl, 0, 10, 0), 100);
  EXPECT_EQ(bfc_left(&fl, 0, 10, 120), 120);
  EXPECT_EQ(bfc_left(&fl, 49.98f, 0, 0), 100);  // a band of 0 counts as 0.01
  // A float's bottom is exclusive: at y 50 the first has ended and the third begins. A band from
  // 45 to 55 meets both, and the wider one wins.
  EXPECT_EQ(bfc_left(&fl, 50, 0, 0), 150);
  EXPECT_EQ(bfc_left(&fl, 45, 10, 0), 150);
  EXPECT_EQ(bfc_right(&fl, 0, 10, 500), 500);
  EXPECT_EQ(bfc_right(&fl, 0, 25, 500), 400);
  EXPECT_EQ(bfc_right(&fl, 0, 25, 300), 300);
  // The nearest float bottom strictly below y, or y itself when none is left.
  EXPECT_EQ(bfc_next(&fl, 0), 50);
  EXPECT_EQ(bfc_next(&fl, 60), 70);
  EXPECT_EQ(bfc_next(&fl, 70), 70);
  EXPECT_EQ(bfc_clear_y(&fl, 'l'), 60);
  EXPECT_EQ(bfc_clear_y(&fl, 'r'), 70);
}

TEST(LayoutFloats, MarginPairsKeepTheExtremes) {
  // Margins aren't summed: pos keeps the largest and neg the smallest.
  MarginPair mp = {0, 0};
  for (float m : {10.0f, -5.0f, 30.0f, -20.0f, 0.0f}) margin_collapse(&mp, m);
  EXPECT_EQ(mp.pos, 30);
  EXPECT_EQ(mp.neg, -20);
}

// k is the containing block of a, so a's offsets count from k's corner.
const char cached_page[] =
    "<style>body{margin:0}</style><div id=p style='display:flow-root;width:100px'>"
    "<div id=k style='position:relative;height:10px'><div></div><div id=a style='position:absolute;"
    "left:2px;top:3px;width:4px;height:5px'></div></div></div>";

TEST(LayoutCache, AHitQueuesOutOfFlowDescendantsAgain) {
  LaidOut p(cached_page);
  Box *k = p.box("k"), *a = p.box("a");
  ASSERT_TRUE(k && a);
  FloatList fl = {};
  MarginPair mp = {0, 0};
  abs_pass++;
  layout_positioned(k, 0, 0, 100, -1, -1);
  ASSERT_EQ(k->abs_kid_count, 1);
  EXPECT_EQ(k->abs_kids[0], a);
  EXPECT_TRUE(k->cache_valid);
  // Drops what the first layout queued, so the counts below come from the cache hit alone.
  abs_pending_count = abs_recent_count = 0;
  abs_pass++;
  // A marker that a fresh layout of a would overwrite. k moves only in y, so shifting the subtree
  // leaves it alone.
  a->x = -99;
  layout_positioned(k, 0, 40, 100, -1, -1);
  EXPECT_EQ(abs_recent_count, 1);
  ASSERT_EQ(abs_pending_count, 1);
  EXPECT_EQ(abs_pending[0], a);
  EXPECT_EQ(k->y, 40);
  EXPECT_EQ(a->x, -99);  // moved with the subtree, not laid out again
  abs_pending_count = abs_recent_count = 0;
  layout_positioned(k, 0, 0, 50, -1, -1);  // another width misses
  EXPECT_EQ(k->w, 50);
  // The queues are global, so they are emptied again before the next test.
  abs_pending_count = abs_recent_count = 0;
  (void)fl;
  (void)mp;
}

TEST(LayoutCache, MeasuringRecordsNoStaticPosition) {
  LaidOut p(cached_page);
  Box *a = p.box("a");
  ASSERT_NE(a, nullptr);
  float sx = a->static_x, sy = a->static_y;
  int32_t restore = abs_restore_count, pending_before = abs_pending_count;
  // While measure_depth is above 0, the three calls leave a's position, area and the pending queue
  // alone, and together add one restore entry.
  measure_depth++;
  abs_static(a, 500, 600);
  abs_rect(a, 'c', 'c', 1, 2, 3, 4);
  abs_area(a, 1, 2, 3, 4);
  measure_depth--;
  EXPECT_EQ(a->static_x, sx);
  EXPECT_EQ(a->static_y, sy);
  EXPECT_EQ(a->has_area, 0);
  EXPECT_EQ(abs_pending_count, pending_before);
  ASSERT_EQ(abs_restore_count, restore + 1);
  EXPECT_EQ(abs_restore[restore].box, a);
  // Takes that entry off again, so the global list is as long as before.
  abs_restore_count = restore;
}

TEST(LayoutCache, TheRootPassPlacesQueuedBoxes) {
  // Laying out the page is enough: a ends at its left and top offsets because p and k both start
  // at 0, 0, and the pending queue is left empty with a null array.
  LaidOut p(cached_page);
  Box *a = p.box("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->x, 2);
  EXPECT_EQ(a->y, 3);
  EXPECT_EQ(a->w, 4);
  EXPECT_EQ(a->h, 5);
  EXPECT_EQ(abs_pending_count, 0);
  EXPECT_EQ(abs_pending, nullptr);
}

}  // namespace
