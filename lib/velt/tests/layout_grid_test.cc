// Grid layout: track lists, line resolution, placement, track sizing and the
// laid-out pages, in fixed metrics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/grid.h"
#include "layout_rects.h"

namespace {

// NaN is unequal to every number, itself included, so it cannot be confused with a real
// coordinate.
const float A = NAN;  // any

class GridPages : public testing::TestWithParam<PageCase> {};

TEST_P(GridPages, Rects) {
  // Divs directly in a .g grid are 10px high unless a case's inline style overrides it, which is
  // why a second row often starts at y 10.
  expect_rects(GetParam(), "body{margin:0}.g{display:grid;width:300px}.g>div{height:10px}", "<div></div>");
}

// The numbers after each id are x, y, width and height. Stretched auto tracks: 400 - 20 - 60
// leaves 320, and 160 for each column gives 180 and 220. Percent tracks: 25% of 400 is 100, 50% -
// 10px is 190, two gaps take 20, and 1fr gets the last 90. Auto-fit: only two 100px columns stay,
// so centring in 500 starts at 150. An absolute child without lines fills the grid's padding box,
// 300 + 10 by 50 + 10.
const PageCase pages[] = {
    {"auto-fill with a gap",
     "<div class=g style='grid-template-columns:repeat(auto-fill,100px);gap:10px;width:350px'><div "
     "id=a></div>"
     "<div></div><div id=c></div><div id=d></div></div>",
     {{"a", 0, 0, 100, A}, {"c", 220, 0, 100, A}, {"d", 0, 20, 100, A}}},
    {"named lines in a repeat",
     "<div class=g style='grid-template-columns:repeat(3,[a] 1fr [b])'><div id=a style='grid-column:a 2 / b "
     "3'>"
     "</div></div>",
     {{"a", 100, 0, 200, A}}},
    // Chromium places the next two pages' items that are definite in one axis
    // after the auto-placement cursor; here they are scanned for from the first
    // track, in box order.
    {"spans, swapped lines and scans from the first track",
     "<div class=g style='grid-template-columns:repeat(6,100px);width:600px'><div id=a style='grid-column:2 "
     "/ span 3'>"
     "</div><div id=b style='grid-column:span 2 / 5'></div><div id=c style='grid-column:3 / 1'></div></div>",
     {{"a", 100, 0, 300, A}, {"b", 200, 10, 200, A}, {"c", 0, 10, 200, A}}},
    {"an auto item keeps the first column before row-definite items",
     "<div class=g style='grid-template-columns:repeat(3,100px)'><div id=a></div><div id=b "
     "style='grid-row:1'></div>"
     "<div id=c style='grid-row:1'></div></div>",
     {{"a", 0, 0, A, A}, {"b", 100, 0, A, A}, {"c", 200, 0, A, A}}},
    {"area lines in both axes",
     "<div class=g style='grid-template-columns:100px 100px;grid-template-rows:10px "
     "10px;grid-template-areas:\". main\" \". main\"'>"
     "<div id=a style='grid-column:main-start / main-end;grid-row:main;height:auto'></div><div "
     "id=b></div></div>",
     {{"a", 100, 0, 100, 20}, {"b", 0, 0, 100, 10}}},
    {"the third line of a name past the explicit grid",
     "<div class=g style='grid-template-columns:[x] 50px [x] 50px;grid-auto-columns:20px'>"
     "<div id=a style='grid-column:x 3 / span 1'></div></div>",
     {{"a", 120, 0, 20, A}}},
    {"column flow",
     "<div class=g style='grid-template-columns:100px 100px;grid-template-rows:10px "
     "10px;grid-auto-flow:column'>"
     "<div id=a></div><div id=b></div><div id=c></div></div>",
     {{"a", 0, 0, A, A}, {"b", 0, 10, A, A}, {"c", 100, 0, A, A}}},
    {"fr columns",
     "<div class=g style='grid-template-columns:1fr 2fr'><div id=a></div><div id=b></div></div>"
     "<div class=g style='grid-template-columns:1fr 2fr'><div id=c><div style='width:250px'></div></div>"
     "<div id=d></div></div>",
     {{"a", 0, A, 100, A}, {"b", 100, A, 200, A}, {"c", 0, A, 250, A}, {"d", 250, A, 50, A}}},
    {"stretched auto tracks",
     "<div class=g style='grid-template-columns:auto auto;width:400px'><div id=a><div "
     "style='width:20px'></div></div>"
     "<div id=b><div style='width:60px'></div></div></div>",
     {{"a", 0, A, 180, A}, {"b", 180, A, 220, A}}},
    {"min-height with an indefinite height",
     "<div id=g class=g style='min-height:300px'><div id=a style='height:auto'></div></div>",
     {{"g", A, A, A, 300}, {"a", A, A, A, 300}}},
    {"max-height with an indefinite height",
     "<div id=g class=g style='max-height:15px;grid-template-rows:10px 10px'><div></div><div></div></div>",
     {{"g", A, A, A, 15}}},
    {"space-between columns",
     "<div class=g style='grid-template-columns:50px 50px 50px;width:250px;justify-content:space-between'>"
     "<div id=a></div><div id=b></div><div id=c></div></div>",
     {{"a", 0, A, A, A}, {"b", 100, A, A, A}, {"c", 200, A, A, A}}},
    {"centred content keeps auto tracks at their size",
     "<div class=g style='grid-template-columns:auto;height:40px;place-content:center'><div id=a "
     "style='width:20px'>"
     "</div></div>",
     {{"a", 140, 15, 20, 10}}},
    {"align-content center and end",
     "<div class=g style='height:50px;grid-template-rows:10px;align-content:center'><div id=a></div></div>"
     "<div class=g style='height:50px;grid-template-rows:10px;align-content:end'><div id=b></div></div>",
     {{"a", A, 20, A, A}, {"b", A, 90, A, A}}},
    {"auto-fit collapses empty tracks",
     "<div class=g style='grid-template-columns:repeat(auto-fit,100px);width:500px;justify-content:center'>"
     "<div id=a></div><div id=b></div></div>",
     {{"a", 150, A, 100, A}, {"b", 250, A, 100, A}}},
    {"baselines meet",
     "<div class=g style='grid-template-columns:50px 50px;align-items:baseline'><div id=a "
     "style='height:20px'></div>"
     "<div id=b style='height:40px'></div></div>",
     {{"a", A, 20, A, 20}, {"b", A, 0, A, 40}}},
    {"an image keeps its width, a div fills its column",
     "<div class=g style='grid-template-columns:100px 100px'><img id=a width=30 height=20><div "
     "id=b></div></div>",
     {{"a", 0, 0, 30, 20}, {"b", 100, 0, 100, 10}}},
    {"self alignment",
     "<div class=g style='grid-template-columns:100px;grid-template-rows:50px'><div id=a "
     "style='justify-self:center;"
     "align-self:end;width:20px'></div></div><div class=g "
     "style='grid-template-columns:100px;justify-items:end'>"
     "<div id=b><div style='width:30px'></div></div></div>",
     {{"a", 40, 40, 20, 10}, {"b", 70, 50, 30, 10}}},
    {"absolute children with and without lines",
     "<div class=g style='grid-template-columns:100px 100px;position:relative;height:50px;padding:5px'>"
     "<div id=a style='position:absolute;grid-column:2 / 3;inset:0;height:auto'></div>"
     "<div id=b style='position:absolute;inset:0;height:auto'></div></div>",
     {{"a", 105, 0, 100, 60}, {"b", 0, 0, 310, 60}}},
    {"percent tracks and gaps",
     "<div class=g style='grid-template-columns:25% calc(50% - 10px) 1fr;column-gap:10px;width:400px'>"
     "<div id=a></div><div id=b></div><div id=c></div></div>",
     {{"a", 0, A, 100, A}, {"b", 110, A, 190, A}, {"c", 310, A, 90, A}}},
    {"minmax and fit-content below its min-content",
     "<div class=g style='grid-template-columns:minmax(50px,100px) fit-content(40px) 1fr;width:300px'>"
     "<div id=a></div><div id=b><div style='width:80px'></div></div><div id=c></div></div>",
     {{"a", 0, A, 100, A}, {"b", 100, A, 80, A}, {"c", 180, A, 120, A}}},
    {"a grid inside a shrink-to-fit box",
     "<div style='position:absolute'><div id=a style='display:grid;grid-template-columns:100px 1fr'>"
     "<div style='width:50px;grid-column:2'></div></div></div>",
     {{"a", 0, 0, 150, A}}},
};

// Makes one test of each entry, so a failing page does not stop the others.
INSTANTIATE_TEST_SUITE_P(Layout, GridPages, testing::ValuesIn(pages));

// Writes each track as min type:value/max type:value, with an f after an auto-fit track, and puts
// a line's names in brackets before the track that follows it.
std::string track_text(const GridTracks &t) {
  std::string s;
  // There is one more line than there are tracks, so the loop includes len to print the names of
  // the last line and breaks before reading a track there.
  for (int32_t i = 0; i <= t.len; i++) {
    if (t.names[i]) s += "[" + std::string(t.names[i]) + "]";
    if (i == t.len) break;
    const GridTrack &k = t.tracks[i];
    char buf[64];
    snprintf(buf, sizeof buf, "%u:%g/%u:%g%s ", k.min_type, k.min_value, k.max_type, k.max_value,
             k.auto_fit ? "f" : "");
    s += buf;
  }
  return s;
}

TEST(GridTracksParse, RepeatsNamesAndCounts) {
  LaidOut p("<div id=a></div>");
  const ComputedStyle *style = p.box("a")->style;
  // An axis of -1 means an indefinite size. In the wanted text type 0 is a length, 1 a percentage,
  // 2 fr, 3 auto, 4 min-content and 5 max-content. With 350 and a gap of 10, auto-fill makes three
  // tracks, since 3 * 100 + 2 * 10 = 320 fits and a fourth would need 430; an indefinite axis
  // gives one. 5em becomes 80, from a 16px font. Names of repeats that meet share a line, as in [
  // b a ], and an unknown word is skipped while its neighbours are kept.
  struct {
    const char *text;
    float axis, gap;
    const char *want;
  } cases[] = {
      {"100px 1fr auto", -1, 0, "0:100/0:100 3:0/2:1 3:0/3:0 "},
      {"min-content max-content", -1, 0, "4:0/4:0 5:0/5:0 "},
      {"minmax(10px, 2fr) fit-content(5em)", -1, 0, "0:10/2:2 3:0/0:80 "},
      {"repeat(3, [a] 1fr [b])", -1, 0, "[ a ]3:0/2:1 [ b a ]3:0/2:1 [ b a ]3:0/2:1 [ b ]"},
      {"[x y] 10px [z]", -1, 0, "[ x y ]0:10/0:10 [ z ]"},
      {"repeat(auto-fill, 100px)", 350, 10, "0:100/0:100 0:100/0:100 0:100/0:100 "},
      {"repeat(auto-fill, 100px)", -1, 10, "0:100/0:100 "},
      {"repeat(auto-fit, minmax(50px, auto))", 120, 0, "0:50/3:0f 0:50/3:0f "},
      {"repeat(0, 10px)", -1, 0, "0:10/0:10 "},
      {"repeat(2, 10px nonsense 20px)", -1, 0, "0:10/0:10 0:10/0:10 "},
      {"10px nonsense 20px", -1, 0, "0:10/0:10 0:20/0:20 "},
      {"50%", -1, 0, "1:50/1:50 "},
      {"none", -1, 0, ""},
      {"subgrid [a]", -1, 0, ""},
  };
  for (const auto &c : cases) {
    GridTracks t = {};
    grid_tracks_parse(c.text, style, &t, c.axis, c.gap);
    // track_text reads names[0] even when len is 0, so an empty list is compared without calling
    // it.
    EXPECT_EQ(t.len ? track_text(t) : "", c.want) << c.text;
    grid_tracks_free(&t);
  }
  // Repeats stop at 1000 tracks, which bounds the memory a short style can ask for.
  GridTracks big = {};
  grid_tracks_parse("repeat(5000, 1px)", style, &big, -1, 0);
  EXPECT_EQ(big.len, 1000);
  grid_tracks_free(&big);
}

TEST(GridLine, PlacementValues) {
  LaidOut p("<div id=a></div>");
  GridTracks t = {};
  grid_tracks_parse("[a] 10px [b a] 10px [c] 10px", p.box("a")->style, &t, -1, 0);
  GridArea areas[GRID_MAX_AREAS];
  int32_t rows, cols;
  int32_t n = grid_areas_parse("\"m m .\" \"m m .\"", areas, &rows, &cols);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  // Results are zero-based, and -1 means no definite line. "2" gives 1, and "-1" gives 3, the last
  // line. Only two lines are called a, so "a 3" takes the first one past the grid, 3 + 1 = 4, and
  // "nowhere" lands there too. "-9" and "a -3" would fall before the grid and stop at 0. A bare
  // "m" is the area's start or end line depending on is_end. "span 0" counts as a span of 1.
  struct {
    const char *text;
    int is_end;
    int32_t want, span;
    const char *name;
  } cases[] = {
      {"auto", 0, -1, 0, ""},   {nullptr, 0, -1, 0, ""},   {"2", 0, 1, 0, ""},
      {"-1", 0, 3, 0, ""},      {"-9", 0, 0, 0, ""},       {"0", 0, -1, 0, ""},
      {"span 3", 0, -1, 3, ""}, {"span 0", 0, -1, 1, ""},  {"span a 2", 0, -1, 2, "a"},
      {"a", 0, 0, 0, ""},       {"a 2", 0, 1, 0, ""},      {"a -1", 0, 1, 0, ""},
      {"a 3", 0, 4, 0, ""},     {"a -3", 0, 0, 0, ""},     {"c", 1, 2, 0, ""},
      {"m", 0, 0, 0, ""},       {"m", 1, 2, 0, ""},        {"m-end", 0, 2, 0, ""},
      {"nowhere", 0, 4, 0, ""}, {"20000", 0, 9999, 0, ""}, {"x 20000", 0, 10000, 0, ""},
  };
  for (const auto &c : cases) {
    int32_t span;
    char name[64];
    EXPECT_EQ(grid_line(c.text, &t, areas, n, c.is_end, 0, &span, name), c.want)
        << (c.text ? c.text : "(none)");
    EXPECT_EQ(span, c.span) << (c.text ? c.text : "(none)");
    // name is not initialised here, so it is read only for spans, the cases that expect it to be
    // filled.
    if (span) {
      EXPECT_STREQ(name, c.name) << c.text;
    }
  }
  int32_t span;
  // The name buffer may be null when the caller has no use for a span's name.
  EXPECT_EQ(grid_line("m-start", &t, areas, n, 0, 1, &span, nullptr), 0);
  EXPECT_EQ(grid_line("m-end", &t, areas, n, 1, 1, &span, nullptr), 2);
  grid_tracks_free(&t);
}

TEST(GridAreas, FirstToLastCellAndLimits) {
  GridArea areas[GRID_MAX_AREAS];
  int32_t rows, cols;
  // Areas are listed in the order their names first appear: a, b, c. a runs from its first cell to
  // its last, rows 0 to 2 and columns 0 to 2, even though the dot lies inside that rectangle. The
  // tab separates names just as a space does.
  ASSERT_EQ(grid_areas_parse("\"a . b\" \"a a\tc\"", areas, &rows, &cols), 3);
  EXPECT_STREQ(areas[0].name, "a");
  EXPECT_EQ(areas[0].row_end, 2u);
  EXPECT_EQ(areas[0].col_end, 2u);
  EXPECT_EQ(areas[2].row_start, 1u);
  EXPECT_EQ(areas[2].col_start, 2u);
  std::string many = "\"";
  // Names beyond GRID_MAX_AREAS are dropped, but their cells still count as columns, hence 70
  // below.
  for (int i = 0; i < 70; i++) many += "n" + std::to_string(i) + " ";
  EXPECT_EQ(grid_areas_parse((many + "\"").c_str(), areas, &rows, &cols), GRID_MAX_AREAS);
  EXPECT_EQ(cols, 70);
  std::string longname = "\"" + std::string(80, 'q') + "\"";
  ASSERT_EQ(grid_areas_parse(longname.c_str(), areas, &rows, &cols), 1);
  // A name is cut to 63 bytes.
  EXPECT_EQ(strlen(areas[0].name), 63u);
}

TEST(GridPlace, AutoPlacementAndCollapse) {
  LaidOut p(
      "<div id=g style='display:grid;grid-template-columns:repeat(auto-fit,100px);width:500px'>"
      "<div></div><div style='grid-column:span 2'></div><div style='grid-row:3'></div>"
      "<div style='grid-area:9000 / 2 / span 1000 / span 2'></div><div "
      "style='position:absolute;grid-column:2 / span 9'>"
      "</div></div>");
  Box *box = p.box("g");
  ASSERT_NE(box, nullptr);
  GridTracks cols = {}, rows = {};
  GridItem *items;
  GridAbsItem *abs;
  int32_t abs_count;
  // Width 500 gives the repeat five 100px columns; the -1 leaves the height indefinite. The
  // function allocates items and abs and fills both track lists, and the test frees all four.
  int32_t n = grid_place(box, &cols, &rows, &items, &abs, &abs_count, 500, -1, 0, 0);
  // The fifth child is absolute, so it goes into abs and is not counted. A different n must stop
  // the test before the loop indexes want.
  ASSERT_EQ(n, 4);
  EXPECT_EQ(cols.len, 5);
  EXPECT_EQ(rows.len, 9999);
  const int32_t want[][4] = {{0, 1, 0, 1}, {0, 1, 1, 3}, {2, 3, 0, 1}, {8999, 9999, 1, 3}};
  for (int32_t i = 0; i < n; i++) {
    const int32_t got[] = {items[i].row_start, items[i].row_end, items[i].col_start, items[i].col_end};
    for (int k = 0; k < 4; k++) EXPECT_EQ(got[k], want[i][k]) << i << " " << k;
  }
  // No item reaches the last two columns, so auto-fit collapses them. The absolute child spans
  // them as well, but it does not keep them open.
  const uint8_t collapsed[] = {0, 0, 0, 1, 1};
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(cols.tracks[i].collapsed, collapsed[i]) << i;
  ASSERT_EQ(abs_count, 1);
  EXPECT_EQ(abs[0].col_start, 1);
  EXPECT_EQ(abs[0].col_end, 10);  // beyond the count: start + span
  // No row was given, so the start stays -1 and is not resolved to a line.
  EXPECT_EQ(abs[0].row_start, -1);
  free(items);
  free(abs);
  grid_tracks_free(&cols);
  grid_tracks_free(&rows);
}

// Types use the same numbers as the parsed track lists: 0 length, 1 percentage, 2 fr, 3 auto, 4
// min-content, 5 max-content. The contributions stand for the sizes of the items in the track and
// default to 0, an empty track.
GridTrack track(uint32_t min_type, float min, uint32_t max_type, float max, float min_c = 0,
                float max_c = 0) {
  GridTrack t = {};
  t.min_type = min_type, t.min_value = min, t.max_type = max_type, t.max_value = max;
  t.min_contrib = min_c, t.max_contrib = max_c;
  return t;
}

TEST(GridSizeTracks, Steps) {
  // An avail of -1 is indefinite. Growth: bases of 10 and 10 leave 80 of 100; the second track
  // stops at its limit of 30 after taking 20, and the first gets the other 60 for 70. Large fr
  // track: one share of 300 is 100, less than the 250 of content, so that track is fixed at 250
  // and the other gets 50. A factor sum below 1 is divided as 1, so 0.25fr of 400 is 100 and not
  // the whole width.
  struct {
    const char *name;
    std::vector<GridTrack> tracks;
    float avail, gap;
    std::vector<float> want;
  } cases[] = {
      {"fixed and percent", {track(0, 50, 0, 50), track(1, 10, 1, 10)}, 300, 0, {50, 30}},
      {"a fixed max lowers the base", {track(4, 0, 0, 20, 50, 50)}, 300, 0, {20}},
      {"an auto min keeps its base", {track(3, 0, 0, 20, 50, 50)}, 300, 0, {50}},
      {"fr shares", {track(3, 0, 2, 1), track(3, 0, 2, 2)}, 300, 0, {100, 200}},
      {"an fr track larger than its share is fixed",
       {track(3, 0, 2, 1, 250, 250), track(3, 0, 2, 2)},
       300,
       0,
       {250, 50}},
      {"fr factors below 1 sum to at least 1", {track(3, 0, 2, 0.25f)}, 400, 0, {100}},
      {"fr with gaps", {track(3, 0, 2, 1), track(3, 0, 2, 1)}, 210, 10, {100, 100}},
      {"growth to max-content limits",
       {track(3, 0, 3, 0, 10, 100), track(3, 0, 5, 0, 10, 30)},
       100,
       0,
       {70, 30}},
      {"stretched auto tracks", {track(3, 0, 3, 0, 20, 20), track(3, 0, 3, 0, 60, 60)}, 400, 0, {180, 220}},
      {"indefinite: auto grows to max-content",
       {track(3, 0, 3, 0, 10, 40), track(3, 0, 4, 0, 10, 40)},
       -1,
       0,
       {40, 10}},
      {"collapsed tracks are zero", {track(0, 50, 0, 50), track(0, 50, 0, 50)}, 100, 0, {50, 0}},
  };
  for (auto &c : cases) {
    // track() has no parameter for this flag, so the case is found by its name. If the name is
    // changed in one place only, the second track keeps its 50 and the case fails.
    if (std::string(c.name) == "collapsed tracks are zero") c.tracks[1].collapsed = 1;
    grid_size_tracks(c.tracks.data(), static_cast<int32_t>(c.tracks.size()), c.avail, c.gap, 1);
    // Sizes come from float divisions, so they are compared with a small tolerance.
    for (size_t i = 0; i < c.want.size(); i++)
      EXPECT_NEAR(c.tracks[i].size, c.want[i], 0.01) << c.name << " " << i;
  }
}

TEST(GridContribute, SpanningItemsFillIntrinsicTracks) {
  // A fixed 30px track and two auto tracks. The first item spans all three with a height of 100,
  // and the second sits in the middle one with 10.
  std::vector<GridTrack> t = {track(0, 30, 0, 30), track(3, 0, 3, 0), track(3, 0, 3, 0)};
  GridItem items[2] = {};
  items[0].row_start = 0, items[0].row_end = 3, items[0].outer_h = 100;
  items[1].row_start = 1, items[1].row_end = 2, items[1].outer_h = 10;
  grid_contribute(t.data(), 3, items, 2, -1, 10, 1);
  // The spanning item subtracts what is already there, 30 + 10 = 40, and two gaps of 10. The
  // remaining 40 is split over the two auto tracks, 20 each, so the middle one ends at 30. Taken
  // in the other order, the numbers would differ.
  EXPECT_EQ(t[1].min_contrib, 10 + (100 - 40 - 20) / 2.0f);  // the single span first, then the rest spread
  EXPECT_EQ(t[2].min_contrib, 20);
  // The max contribution may not fall below the min one.
  EXPECT_GE(t[1].max_contrib, t[1].min_contrib);
}

TEST(GridLinePos, EndsLeaveTheTrailingGapOut) {
  GridTrack k[3] = {track(0, 10, 0, 10), track(0, 20, 0, 20), track(0, 30, 0, 30)};
  k[0].size = 10, k[1].size = 20, k[2].size = 30;
  // The tracks are borrowed from the local array, so this list must not go to grid_tracks_free.
  GridTracks t = {k, 3, 3, nullptr};
  EXPECT_EQ(grid_line_pos(&t, 0, 0, 5, -1, 100), 100);
  EXPECT_EQ(grid_line_pos(&t, 1, 0, 5, -1, 100), 115);
  EXPECT_EQ(grid_line_pos(&t, 1, 1, 5, -1, 100), 110);
  // The last line has no gap after it: 100 + 10 + 5 + 20 + 5 + 30 = 170.
  EXPECT_EQ(grid_line_pos(&t, 3, 0, 5, -1, 100), 170);
  EXPECT_EQ(grid_line_pos(&t, 4, 0, 5, -7, 100), -7);
  EXPECT_EQ(grid_line_pos(&t, -1, 1, 5, -8, 100), -8);
}

TEST(GridSizes, FixedAndFlexibleColumns) {
  LaidOut p(
      "<div id=g style='display:grid;grid-template-columns:100px 1fr'><div "
      "style='width:50px;grid-column:2'></div></div>"
      "<div id=h style='display:grid;grid-template-columns:auto 2fr;column-gap:10px'><div "
      "style='width:20px'></div>"
      "<div style='width:30px'></div></div>");
  float min, max;
  // The 1fr column counts with its 50px of content, so 100 + 50 = 150. Both sizes are equal
  // because the content has a fixed width.
  grid_sizes(p.box("g"), &min, &max);
  EXPECT_EQ(min, 150);
  EXPECT_EQ(max, 150);
  grid_sizes(p.box("h"), &min, &max);
  // 20 for the auto column, 10 for the gap and 30 for the item in the 2fr column.
  EXPECT_EQ(min, 60);
  EXPECT_EQ(max, 60);
}

// The first item asks for lines and spans at the far end of the range. The other two must still be
// placed from the first row and column.
TEST(GridPlace, HugeLinesStaySmall) {
  LaidOut p(
      "<div id=g style='display:grid'><div style='grid-area:10000 / 10000 / span 10000 / span 10000'></div>"
      "<div id=a></div><div id=b style='grid-row:2'></div></div><div></div>");
  Box *g = p.box("g"), *a = p.box("a"), *b = p.box("b");
  ASSERT_TRUE(g && a && b);
  EXPECT_EQ(a->y, g->y);  // the auto item takes the first row and column
  // Only b's row is given, so its column is searched from the first one, which is free in that
  // row.
  EXPECT_EQ(b->x, g->x);
}

}  // namespace
