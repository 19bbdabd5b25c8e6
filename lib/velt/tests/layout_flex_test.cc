// Flex layout: flexible lengths, lines, alignment and the static positions of
// out-of-flow children, in fixed metrics.
#include <gtest/gtest.h>

#include <vector>

#include "layout/flex.h"
#include "layout_rects.h"

namespace {

// Checks flex layout at two levels. The page table lays out whole containers and compares the
// rectangles of named elements, where this value leaves a coordinate unchecked. The tests after it
// call the steps of the algorithm directly: alignment keywords, sharing of free space, line
// breaking, item order and intrinsic widths. Items for the direct calls come from the item helper
// or are zeroed by hand, so no page is needed except for the intrinsic widths. When a page case
// fails, the direct tests help to tell whether a step or the way steps are combined is at fault.
const float A = NAN;  // any

// Taking the page as a parameter makes each table entry a test of its own, so one wrong page does
// not hide the others.
class FlexPages : public testing::TestWithParam<PageCase> {};

TEST_P(FlexPages, Rects) {
  // This style is shared by the pages, and an inline style overrides it. Containers are 500 wide,
  // and divs directly inside them are 10 high unless they say otherwise. Without the body margin,
  // coordinates start at 0. A second container on a page continues below the first, which is why
  // some expected y values include the height of the one before.
  expect_rects(GetParam(), "body{margin:0}.c{display:flex;width:500px}.c>div{height:10px}");
}

// Each row gives x, y, width and height of the content box, so 10px of padding moves x to 10. In
// the first page 500 - 300 leaves 200, shared 1 to 2: 66.667 and 133.333 on top of 100. In the
// wrapping column, 30 + 30 does not fit into 50, so there are two lines, 40 and 60 wide; the free
// 200 of the 300 is split evenly and makes them 140 and 160, which puts the second line at x 140.
// Absolute children take their place from the alignment alone: (500 - 20) / 2 is 240.
const PageCase pages[] = {
    {"grow shares the free space by factor",
     "<div class=c><div id=a style='flex:1 1 100px'></div><div id=b style='flex:2 1 100px'></div>"
     "<div id=d style='flex:0 1 100px'></div></div>",
     {{"a", 0, A, 166.667f, A}, {"b", 166.667f, A, 233.333f, A}, {"d", 400, A, 100, A}}},
    {"a grow sum below 1 takes that part of the free space",
     "<div class=c><div id=a style='flex:0.25 1 100px'></div><div id=b style='flex:0.25 1 "
     "100px'></div></div>",
     {{"a", 0, A, 175, A}, {"b", 175, A, 175, A}}},
    {"shrinking freezes an item at its min-width",
     "<div class=c style='width:400px'><div id=a style='width:200px;min-width:150px'></div>"
     "<div id=b style='width:200px'></div><div id=d style='width:200px'></div></div>",
     {{"a", 0, A, 150, A}, {"b", 150, A, 125, A}, {"d", 275, A, 125, A}}},
    {"min and max violations freeze in turn",
     "<div class=c><div id=a style='flex:1 1 0;min-width:300px'></div><div id=b style='flex:1 1 "
     "0;max-width:50px'>"
     "</div><div id=d style='flex:1 1 0'></div></div>",
     {{"a", 0, A, 300, A}, {"b", 300, A, 50, A}, {"d", 350, A, 150, A}}},
    {"shrinking is weighted by the base size",
     "<div class=c style='width:300px'><div id=a style='flex:0 1 100px'></div><div id=b style='flex:0 1 "
     "300px'>"
     "</div></div>",
     {{"a", 0, A, 75, A}, {"b", 75, A, 225, A}}},
    {"overflow hidden drops the automatic minimum",
     "<div class=c><div id=a style='width:400px;overflow:hidden'><div style='width:300px'></div></div>"
     "<div id=b style='width:400px'><div style='width:350px'></div></div></div>",
     {{"a", 0, A, 150, A}, {"b", 150, A, 350, A}}},
    {"border-box basis loses the item's edges",
     "<div class=c><div id=a style='flex:0 0 100px;box-sizing:border-box;padding:0 10px'></div></div>",
     {{"a", 10, A, 80, A}}},
    {"order then source order",
     "<div class=c><div id=a style='width:10px'></div><div id=b style='width:20px;order:-1'></div>"
     "<div id=d style='width:30px;order:-1'></div></div>",
     {{"b", 0, A, 20, A}, {"d", 20, A, 30, A}, {"a", 50, A, 10, A}}},
    {"space-between with one item keeps the start",
     "<div class=c style='justify-content:space-between'><div id=a style='width:10px'></div></div>",
     {{"a", 0, A, 10, A}}},
    {"overflowing items are centred",
     "<div class=c style='justify-content:center;width:100px'><div id=a "
     "style='width:80px;flex-shrink:0'></div>"
     "<div id=b style='width:80px;flex-shrink:0'></div></div>",
     {{"a", -30, A, 80, A}, {"b", 50, A, 80, A}}},
    {"overflowing items ignore space-around",
     "<div class=c style='justify-content:space-around;width:100px'><div id=a "
     "style='width:80px;flex-shrink:0'>"
     "</div><div id=b style='width:80px;flex-shrink:0'></div></div>",
     {{"a", 0, A, A, A}, {"b", 80, A, A, A}}},
    {"space-around and space-evenly",
     "<div class=c style='justify-content:space-around;width:100px'><div id=a style='width:20px'></div>"
     "<div id=b style='width:20px'></div></div><div class=c style='justify-content:space-evenly;width:90px'>"
     "<div id=d style='width:20px'></div><div id=e style='width:10px'></div></div>",
     {{"a", 15, A, A, A}, {"b", 65, A, A, A}, {"d", 20, A, A, A}, {"e", 60, A, A, A}}},
    {"wrap breaks lines and wrap-reverse stacks them from the bottom",
     "<div class=c style='flex-wrap:wrap'><div id=a style='width:300px'></div><div id=b "
     "style='width:300px'></div>"
     "</div><div class=c style='flex-wrap:wrap-reverse'><div id=d style='width:300px'></div>"
     "<div id=e style='width:300px'></div></div>",
     {{"a", 0, 0, A, A}, {"b", 0, 10, A, A}, {"d", 0, 30, A, A}, {"e", 0, 20, A, A}}},
    {"align-content stretch, center and space-between",
     "<div class=c style='flex-wrap:wrap;height:100px'><div id=a style='width:300px;height:auto'></div>"
     "<div id=b style='width:300px'></div></div>"
     "<div class=c style='flex-wrap:wrap;height:100px;align-content:center'><div id=d "
     "style='width:300px'></div>"
     "<div id=e style='width:300px'></div></div>"
     "<div class=c style='flex-wrap:wrap;height:100px;align-content:space-between'><div id=f "
     "style='width:300px'>"
     "</div><div id=g style='width:300px'></div></div>",
     {{"a", A, 0, A, 45},
      {"b", A, 45, A, 10},
      {"d", A, 140, A, A},
      {"e", A, 150, A, A},
      {"f", A, 200, A, A},
      {"g", A, 290, A, A}}},
    {"space-around and space-evenly lines start with space",
     "<div class=c style='flex-wrap:wrap-reverse;height:100px;align-content:space-around;width:400px'>"
     "<div id=a style='width:300px'></div><div id=b style='width:300px;height:20px'></div></div>"
     "<div class=c style='flex-wrap:wrap;height:100px;align-content:space-evenly'><div id=d "
     "style='width:300px'>"
     "</div><div id=e style='width:300px'></div></div>",
     {{"a", A, 72.5f, A, 10}, {"b", A, 17.5f, A, 20}, {"d", A, 126.667f, A, A}, {"e", A, 163.333f, A, A}}},
    {"a wrapping column fits stretched items to their line",
     "<div class=c style='width:300px;height:50px;flex-direction:column;flex-wrap:wrap'>"
     "<div style='height:30px;width:40px'></div><div id=a style='height:30px;width:60px'></div>"
     "<div id=b></div></div>",
     {{"a", 140, 0, 60, 30}, {"b", 140, 30, 160, 10}}},
    {"stretch skips images but not inputs",
     "<div class=c style='height:50px'><input id=a style='width:80px;padding:0;border:0'>"
     "<img id=b width=30 height=20></div>",
     {{"a", 0, 0, 80, 50}, {"b", 80, 0, 30, 20}}},
    {"align-self and auto cross margins",
     "<div class=c style='height:50px;align-items:center'><div id=a style='width:10px'></div>"
     "<div id=b style='width:10px;align-self:flex-end'></div><div id=d "
     "style='width:10px;margin-top:auto'></div>"
     "<div id=e style='width:10px;margin:auto 0'></div><div id=f "
     "style='width:10px;align-self:stretch;height:auto'>"
     "</div></div>",
     {{"a", A, 20, A, 10},
      {"b", A, 40, A, 10},
      {"d", A, 40, A, 10},
      {"e", A, 20, A, 10},
      {"f", A, 0, A, 50}}},
    {"an auto main margin takes the free space",
     "<div class=c><div id=a style='width:10px'></div><div id=b "
     "style='width:10px;margin-left:auto'></div></div>",
     {{"a", 0, A, A, A}, {"b", 490, A, A, A}}},
    {"baseline items without text line up their bottoms",
     "<div class=c style='align-items:baseline'><div id=a style='width:10px;height:20px'></div>"
     "<div id=b style='width:10px;height:40px'></div></div><div id=after></div>",
     {{"a", A, 20, A, 20}, {"b", A, 0, A, 40}, {"after", A, 40, A, A}}},
    {"a column container of indefinite height is limited by max-height",
     "<div class=c style='flex-direction:column;max-height:25px'><div id=a style='height:auto'>"
     "<div style='height:10px'></div></div><div style='height:auto'><div style='height:10px'></div></div>"
     "<div id=b style='height:auto'><div style='height:10px'></div></div></div><div id=after></div>",
     {{"a", 0, 0, 500, 10}, {"b", 0, 20, 500, 10}, {"after", A, 25, A, A}}},
    {"column-reverse with a growing item",
     "<div class=c style='flex-direction:column-reverse;height:100px'><div id=a></div>"
     "<div id=b style='flex-grow:1;height:auto'></div></div>",
     {{"a", A, 90, A, 10}, {"b", A, 0, A, 90}}},
    {"column items shrink to fit unless stretched",
     "<div class=c style='flex-direction:column;align-items:flex-start'><div id=a><div "
     "style='width:40px'></div>"
     "</div></div><div class=c style='flex-direction:column'><div id=b></div></div>",
     {{"a", A, A, 40, A}, {"b", A, A, 500, A}}},
    {"row-reverse",
     "<div class=c style='flex-direction:row-reverse'><div id=a style='width:10px'></div>"
     "<div id=b style='width:20px'></div></div>",
     {{"a", 490, A, A, A}, {"b", 470, A, A, A}}},
    {"row and column gaps",
     "<div class=c style='flex-wrap:wrap;gap:5px 10px'><div id=a style='width:250px'></div>"
     "<div id=b style='width:250px'></div></div><div class=c style='column-gap:10px'><div id=d "
     "style='width:20px'>"
     "</div><div id=e style='width:20px'></div></div>",
     {{"a", 0, 0, A, A}, {"b", 0, 15, A, A}, {"d", 0, 25, A, A}, {"e", 30, 25, A, A}}},
    {"an absolute child of a centred container",
     "<div class=c style='justify-content:center;align-items:center;position:relative;height:40px'>"
     "<div id=a style='position:absolute;width:20px;height:20px'></div></div>",
     {{"a", 240, 10, 20, 20}}},
    {"an absolute child of a reversed container",
     "<div class=c style='flex-direction:row-reverse;position:relative;height:40px;flex-wrap:wrap-reverse'>"
     "<div id=a style='position:absolute;width:20px;height:20px'></div></div>",
     {{"a", 480, 20, 20, 20}}},
    {"a flex container inside a shrink-to-fit box",
     "<div style='position:absolute'><div id=a style='display:flex;column-gap:10px'><div "
     "style='width:50px'></div>"
     "<div style='width:70px'></div></div></div><div></div>",
     {{"a", 0, 0, 130, 0}}},
};

// The tests are numbered by position in the table, so a page inserted in the middle renumbers
// those after it; appending keeps the numbers stable.
INSTANTIATE_TEST_SUITE_P(Layout, FlexPages, testing::ValuesIn(pages));

// Maps a CSS alignment value to one letter. Words such as "safe" or "self-" around the keyword do
// not matter for center and end, "right" counts as an end, and the three space values have letters
// of their own: b, a and v. Values without a letter of their own, such as "baseline" and "left",
// give the start, 'f'.
TEST(FlexAlign, CharactersBySubstring) {
  struct {
    // The fallback is used when the value is null, "normal" or "auto": "auto" with "center" gives
    // 'c'. A plain "left" does not use it, since it gives 'f' despite the fallback "stretch". With
    // both null the answer is the start.
    const char *value, *fallback;
    int want;
  } cases[] = {
      {"center", "x", 'c'},        {"safe center", "x", 'c'},  {"flex-end", "x", 'e'},
      {"end", "x", 'e'},           {"self-end", "x", 'e'},     {"right", "x", 'e'},
      {"last baseline", "x", 'e'}, {"unsafe end", "x", 'f'},   {"stretch", "x", 's'},
      {"space-between", "x", 'b'}, {"space-around", "x", 'a'}, {"space-evenly", "x", 'v'},
      {"baseline", "x", 'f'},      {nullptr, "stretch", 's'},  {"normal", "flex-start", 'f'},
      {"auto", "center", 'c'},     {"left", "stretch", 'f'},   {nullptr, nullptr, 'f'},
  };
  for (const auto &c : cases)
    EXPECT_EQ(align_char(c.value, c.fallback), c.want) << (c.value ? c.value : "(none)");
}

// Builds an item without margins, borders or padding. The default limits, 0 and 1e30, stand for no
// minimum and no maximum, so a case names just the limits it is about.
FlexItem item(float base, float grow, float shrink, float min = 0, float max = 1e30f) {
  FlexItem it = {};
  it.base = base, it.grow = grow, it.shrink = shrink, it.min_main = min, it.max_main = max;
  // The hypothetical size is the base held within the limits, and the minimum is tested first. A
  // base of 50 with a minimum of 100 gives 100. It must be filled in here, because flex_resolve is
  // called without the layout step that would otherwise provide it.
  it.hyp = base < min ? min : base > max ? max : base;
  return it;
}

// Free space is shared in rounds: an item that would break one of its limits is held there, and
// the others share what is left.
TEST(FlexResolve, FreezingAndViolations) {
  struct {
    const char *name;
    // Factors that add up to less than 1 hand out just that part: with 0.25 twice, half of the
    // free 200 is used, 50 each. Shrinking is weighted by factor times base, so 100 too much on
    // bases 100 and 300 takes 25 and 75. In "max then min" equal shares of 166.7 are under the
    // first item's 300 and over the second's 50; with both held there, 150 is left for the third.
    // In the last case the second item would lose about 82 of its 10, so it stops at 0 and the
    // first gets the whole 20.
    std::vector<FlexItem> items;
    float avail;
    std::vector<float> want;
  } cases[] = {
      {"grow by factor", {item(100, 1, 1), item(100, 2, 1), item(100, 0, 1)}, 500, {166.667f, 233.333f, 100}},
      {"grow sum below 1", {item(100, 0.25f, 1), item(100, 0.25f, 1)}, 400, {150, 150}},
      {"shrink by base", {item(100, 0, 1), item(300, 0, 1)}, 300, {75, 225}},
      {"min violation freezes first",
       {item(200, 0, 1, 150), item(200, 0, 1), item(200, 0, 1)},
       400,
       {150, 125, 125}},
      {"max then min", {item(0, 1, 1, 300), item(0, 1, 1, 0, 50), item(0, 1, 1)}, 500, {300, 50, 150}},
      {"hyp above base freezes a shrinking item", {item(50, 0, 1, 100), item(200, 0, 1)}, 200, {100, 100}},
      {"no factor keeps the hypothetical size", {item(100, 0, 0), item(100, 0, 0)}, 100, {100, 100}},
      {"nothing goes below 0", {item(100, 0, 1), item(10, 0, 100)}, 20, {20, 0}},
  };
  // The reference is not const because flex_resolve writes each target into the items themselves.
  for (auto &c : cases) {
    flex_resolve(c.items.data(), static_cast<int32_t>(c.items.size()), c.avail);
    // The tolerance covers the thirds, which are written with three decimals.
    for (size_t i = 0; i < c.want.size(); i++)
      EXPECT_NEAR(c.items[i].target, c.want[i], 0.01) << c.name << " " << i;
  }
}

TEST(FlexLines, BreaksWithGapsAndEdges) {
  std::vector<FlexItem> items = {item(100, 0, 1), item(100, 0, 1), item(100, 0, 1), item(300, 0, 1)};
  // An edge before the second item makes it take 105 of the line, so the first three need exactly
  // 305 without gaps.
  items[1].main_start = 5;
  // Needs one entry more than there can be lines, since the end of the last line is stored as
  // well; four items use up to five.
  int32_t starts[6];
  // An exact fit does not break: three items fill the 305, and the fourth starts the second line
  // at index 3.
  ASSERT_EQ(flex_lines(items.data(), 4, 305, 0, 1, starts), 2);
  EXPECT_EQ(starts[1], 3);
  ASSERT_EQ(flex_lines(items.data(), 4, 305, 1, 1, starts), 3);  // 100 + 1 + 105 + 1 + 100 > 305
  EXPECT_EQ(starts[1], 2);
  EXPECT_EQ(starts[2], 3);
  // The entry after the last line holds the item count, so line i runs from starts[i] up to, but
  // not including, starts[i + 1].
  EXPECT_EQ(starts[3], 4);
  EXPECT_EQ(flex_lines(items.data(), 4, 10, 0, 0, starts), 1);  // no wrapping
  EXPECT_EQ(flex_lines(items.data(), 4, 10, 0, 1, starts), 4);  // a line takes at least one item
  // A container without items still has one line, and it is empty: it starts and ends at 0.
  EXPECT_EQ(flex_lines(items.data(), 0, 10, 0, 1, starts), 1);
  EXPECT_EQ(starts[1], 0);
}

TEST(FlexOrder, OrderThenSource) {
  FlexItem a = {}, b = {};
  // The item that comes first in the source gets the higher order, so the first check can pass
  // only if order is compared before the source position.
  a.order = 1, a.source_index = 0, b.order = -1, b.source_index = 1;
  EXPECT_GT(item_order_cmp(&a, &b), 0);
  b.order = 1;
  // With equal orders the source position decides. Two different items therefore never compare
  // equal, and sorting them gives one fixed result even with a sort that is not stable.
  EXPECT_LT(item_order_cmp(&a, &b), 0);
  EXPECT_EQ(item_order_cmp(&a, &a), 0);
}

// The three containers hold the same items, 50 and 70 wide, with a 10px gap, so the differences
// come from wrapping and direction alone.
TEST(FlexSizes, IntrinsicWidthsOfRowsAndColumns) {
  LaidOut p(
      "<div id=r style='display:inline-flex;width:min-content;column-gap:10px'><div style='width:50px'></div>"
      "<div style='width:70px'></div></div>"
      "<div id=w style='display:flex;flex-wrap:wrap;column-gap:10px'><div style='width:50px'></div>"
      "<div style='width:70px'></div></div>"
      "<div id=c style='display:flex;flex-direction:column;column-gap:10px'><div style='width:50px'></div>"
      "<div style='width:70px'></div></div>");
  struct {
    const char *id;
    // A row that cannot wrap needs 50 + 10 + 70 = 130 even at its narrowest. With wrapping, the
    // narrowest is the widest item, 70, while the widest keeps both items on one line at 130. In a
    // column the items are stacked, so the column gap adds no width and both values are 70.
    float min, max;
  } cases[] = {{"r", 130, 130}, {"w", 70, 130}, {"c", 70, 70}};
  for (const auto &c : cases) {
    Box *b = p.box(c.id);
    // Stops the whole test when a box is missing, since flex_sizes is about to work on it.
    ASSERT_NE(b, nullptr);
    float min, max;
    flex_sizes(b, &min, &max);
    // Compared exactly, since whole pixel widths and gaps add up without rounding.
    EXPECT_EQ(min, c.min) << c.id;
    EXPECT_EQ(max, c.max) << c.id;
  }
}

}  // namespace
