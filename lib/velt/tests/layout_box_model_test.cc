// Box model and transforms on boxes of small styled pages, with their
// geometry set by hand where the case needs it.
#include <gtest/gtest.h>

#include <locale.h>
#include <math.h>

#include <string>

#include "css/props.h"
#include "layout_fixture.h"

namespace {

// Lays out short markup through LaidOut, fetches boxes by id and calls the box and transform
// helpers on them directly, so a failure points at one helper and not at a whole page. Several
// cases first overwrite sizes, lines or positions that layout left behind, then ask the helper for
// its answer, with no second layout in between. Two pieces of state outlive a page: the counter
// pct_count and the process locale, which the number test puts back.
struct EdgeCase {
  const char *style;
  float border[4], padding[4], margin[4];
};

// Sides run top, right, bottom, left. Borders become whole pixels, rounded down but at least 1
// when not zero: 0.3 gives 1 and 2.7 gives 2. An auto margin reads 0, and 10% of the width 500 is
// 50 on the top and bottom too.
const EdgeCase edge_cases[] = {
    {"border:solid;border-width:0.3px 2.7px 0 1.5px", {1, 2, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"padding:10% 5px;margin:auto -4px 10%", {0, 0, 0, 0}, {50, 5, 50, 5}, {0, -4, 50, -4}},
    {"padding:calc(10% + 1px) 0 0", {0, 0, 0, 0}, {51, 0, 0, 0}, {0, 0, 0, 0}},
};

TEST(LayoutBoxModel, EdgesAgainstTheContainingWidth) {
  for (const EdgeCase &c : edge_cases) {
    LaidOut p(std::string("<div id=t style='") + c.style + "'></div>");
    Box *b = p.box("t");
    ASSERT_NE(b, nullptr) << c.style;
    box_edges(b, 500);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(b->border[i], c.border[i]) << c.style << " side " << i;
      EXPECT_FLOAT_EQ(b->padding[i], c.padding[i]) << c.style << " side " << i;
      EXPECT_FLOAT_EQ(b->margin[i], c.margin[i]) << c.style << " side " << i;
    }
  }
}

TEST(LayoutBoxModel, InlineBoxesLoseVerticalMargins) {
  LaidOut p("<p><span id=t style='margin:7px'>x</span></p>");
  Box *b = p.box("t");
  ASSERT_NE(b, nullptr);
  box_edges(b, 100);
  EXPECT_EQ(b->margin[0], 0);
  // The kept 7 shows that the zeros come from dropping the vertical sides, not from a lost
  // declaration.
  EXPECT_EQ(b->margin[1], 7);
  EXPECT_EQ(b->margin[2], 0);
}

TEST(LayoutBoxModel, SpecifiedSizesAndThePercentCounter) {
  LaidOut p("<div id=t style='width:50%;height:50%;min-height:10px'></div>"
            "<div id=b style='box-sizing:border-box;width:100px;padding:0 10px;border:solid 5px'></div>");
  Box *t = p.box("t"), *b = p.box("b");
  ASSERT_TRUE(t && b);
  // The counter is global and earlier layouts may have moved it, so the test compares with a
  // snapshot.
  uint32_t seen = pct_count;
  // A base of -1 means the containing size is not known, and a percentage of it comes back as -1.
  // The width leaves the counter alone; the height below raises it by one.
  EXPECT_EQ(box_given_w(t, PROP_WIDTH, -1), -1);
  EXPECT_EQ(pct_count, seen);
  EXPECT_EQ(box_given_h(t, PROP_HEIGHT, -1), -1);
  EXPECT_EQ(pct_count, seen + 1);
  EXPECT_EQ(box_given_h(t, PROP_HEIGHT, 300), 150);
  EXPECT_EQ(box_given_h(t, PROP_MIN_HEIGHT, 300), 10);
  EXPECT_EQ(box_clamp_h(t, 4, 300), 10);
  box_edges(b, 800);
  // The declared 100 is a border box: 100 - 2 * 10 padding - 2 * 5 border leaves 70.
  EXPECT_EQ(box_given_w(b, PROP_WIDTH, 800), 70);
  // Starting from the largest value shows that the counter wraps to 0.
  pct_count = UINT32_MAX;
  box_pct_seen();
  EXPECT_EQ(pct_count, 0u);
}

TEST(LayoutBoxModel, RatiosByElement) {
  LaidOut p("<input id=i type=IMAGE><textarea id=t></textarea><div id=d style='aspect-ratio:2;"
            "box-sizing:border-box;padding:5px'></div><span id=s style='aspect-ratio:2'>x</span>");
  Box *i = p.box("i"), *t = p.box("t"), *d = p.box("d"), *s = p.box("s");
  ASSERT_TRUE(i && t && d && s);
  // Both elements get the same 40 x 20, so the different answers below depend on the element: 2
  // for the image input, 0 for the textarea.
  i->intrinsic_w = t->intrinsic_w = 40;
  i->intrinsic_h = t->intrinsic_h = 20;
  EXPECT_EQ(box_ratio(i, nullptr), 2);
  EXPECT_EQ(box_ratio(t, nullptr), 0);
  EXPECT_EQ(box_ratio(s, nullptr), 0);
  int is_explicit = 0;
  EXPECT_EQ(box_ratio(d, &is_explicit), 2);
  EXPECT_EQ(is_explicit, 1);
  box_edges(d, 800);
  // The ratio holds for the border box: 40 + 10 padding is 50 high, so 100 wide, less 10 padding
  // is 90.
  EXPECT_EQ(box_ratio_w(d, 40), 90);  // border box 100 x 50
  EXPECT_EQ(box_ratio_h(d, 90), 40);
}

TEST(LayoutBoxModel, LastBaselineSkipsAnEmptyLastBlock) {
  LaidOut p("<div id=t><p id=a>text</p><div id=e></div></div>");
  Box *t = p.box("t"), *a = p.box("a");
  ASSERT_TRUE(t && a);
  free(a->lines);  // the lines inline layout made
  // The box keeps owning its line array, so the replacement comes from the C allocator like the
  // one just freed.
  a->lines = static_cast<LineBox *>(calloc(8, sizeof(LineBox)));
  a->line_count = 2;
  a->baseline_first = 12;
  a->baseline_last = 30;
  EXPECT_EQ(box_baseline(t, 1), 30);
  EXPECT_EQ(box_baseline(t, 0), 12);
  // A box without a baseline answers with a huge negative number, which callers must tell from a
  // real position.
  EXPECT_LT(box_baseline(p.box("e"), 1), -1e29f);
}

TEST(LayoutBoxModel, LineClampNeedsMoreLinesThanKept) {
  LaidOut p("<div id=t style='display:flow-root;-webkit-box-orient:vertical;-webkit-line-clamp:3'>x</div>");
  Box *t = p.box("t");
  ASSERT_NE(t, nullptr);
  free(t->lines);
  t->lines = static_cast<LineBox *>(calloc(8, sizeof(LineBox)));
  t->line_count = 2;
  EXPECT_EQ(line_clamp(t), 0);
  t->line_count = 5;
  EXPECT_EQ(line_clamp(t), 3);
}

TEST(LayoutBoxModel, DocumentHeightFollowsTheRootChain) {
  struct Case {
    const char *body_style;
    float want;
  } cases[] = {{"overflow-y:hidden", 10}, {"overflow-x:hidden", 500}, {"", 500}};
  for (const Case &c : cases) {
    LaidOut p(std::string("<style>body{margin:0}</style><body id=b style='") + c.body_style + "'><div id=d></div><div id=f "
              "style='position:fixed'></div></body>");
    Box *b = p.box("b"), *d = p.box("d"), *f = p.box("f");
    ASSERT_TRUE(b && d && f);
    // With the root's own height at 0, the answer has to come from the boxes below it.
    p.layout()->root_box->h = 0;
    b->y = d->y = 0;
    b->h = 10;
    d->h = 500;
    f->h = 9000;
    EXPECT_EQ(content_bottom(p.layout()->root_box, 1, 0), c.want) << c.body_style;
  }
}

TEST(LayoutTransforms, PercentTranslationOfTheBorderBox) {
  LaidOut p("<div id=t style='transform:translate(10px, 50%);position:relative'></div>");
  Box *t = p.box("t");
  ASSERT_NE(t, nullptr);
  // The 50% resolves against this height: 40 gives a shift of 20.
  t->w = 100, t->h = 40;
  float m[6], dx, dy;
  EXPECT_EQ(box_transform(t, m), 1);
  const float want[6] = {1, 0, 0, 1, 10, 20};
  for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(m[i], want[i]) << i;
  // No inset is set, so the offset is the translation alone: 20 is returned and 10 lands in dx.
  EXPECT_EQ(rel_offset(t, &dx, &dy, 500), 20);
  EXPECT_EQ(dx, 10);
}

TEST(LayoutTransforms, InlineBoxesAreNotTransformed) {
  LaidOut p("<p><span id=t style='transform:rotate(10deg)'>x</span></p>");
  float m[6];
  ASSERT_NE(p.box("t"), nullptr);
  EXPECT_EQ(box_transform(p.box("t"), m), 0);
}

TEST(LayoutTransforms, TranslateMovesDescendantStaticPositions) {
  LaidOut p("<div id=t><div id=c></div></div>");
  Box *t = p.box("t"), *c = p.box("c");
  ASSERT_TRUE(t && c);
  // Equal starting values show who moves: translate leaves the box's own static position at 3 and
  // takes the child's to 8, while translate_flow moves the box's own as well.
  t->static_x = c->static_x = 3;
  float x = t->x, y = t->y;
  translate(t, 5, 7);
  EXPECT_EQ(t->x, x + 5);
  EXPECT_EQ(t->y, y + 7);
  EXPECT_EQ(t->static_x, 3);
  EXPECT_EQ(c->static_x, 8);
  translate_flow(t, 1, 0);
  EXPECT_EQ(t->static_x, 4);
}

TEST(LayoutTransforms, MatrixProductAppliesTheRightFactorFirst) {
  float m[6] = {2, 0, 0, 2, 0, 0};
  const float f[6] = {1, 0, 0, 1, 5, 0};
  matrix_mul(m, f);
  // The translation by 5 is applied first and then doubled; the opposite order would leave 5.
  EXPECT_EQ(m[4], 10);
}

struct NumberCase {
  const char *text;
  int count;
  float first;
};

// Reading stops at the first thing that is not a number, so "inf 1" yields none and "0x10" yields
// just the 0. An unfinished exponent is left out: "1e" is 1.
const NumberCase number_cases[] = {
    {"1.5, -2e1 .25)", 3, 1.5f}, {"+3", 1, 3},     {"nan", 0, 0},    {"inf 1", 0, 0},
    {"0x10", 1, 0},              {"1e", 1, 1},     {"5.", 1, 5},     {"-.5e-1", 1, -0.05f},
};

TEST(LayoutTransforms, NumbersReadTheSameInEveryLocale) {
  // Returns null where this locale is not installed; the cases then run in the current one.
  const char *comma = setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (const NumberCase &c : number_cases) {
    float out[4] = {0, 0, 0, 0};
    EXPECT_EQ(parse_numbers(c.text, out, 4), c.count) << c.text;
    EXPECT_FLOAT_EQ(out[0], c.first) << c.text;
  }
  const char *t = "1.5turn";
  EXPECT_FLOAT_EQ(parse_angle(&t), 1.5f * 360 * 3.1415927f / 180);
  EXPECT_STREQ(t, "");
  // The locale belongs to the whole process, so later tests would inherit the decimal comma.
  if (comma) setlocale(LC_NUMERIC, "C");
}

}  // namespace
