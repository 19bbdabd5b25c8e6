// Inline layout in fixed metrics (8px per character at 16px, 20px lines):
// intrinsic widths, deep nesting, text prepared once, rollback state.
#include <gtest/gtest.h>

#include <string>

#include "layout/layout.h"
#include "layout_fixture.h"

namespace {

// Each test lays out a small page through LaidOut, fetches the box of the element with id t and
// compares its sizes, lines or fragments with numbers worked out by hand. The size table feeds one
// loop that calls inline_sizes directly and also checks the width layout gave the same float.
// Positions are compared relative to the box's own x and y, so the place of the paragraph on the
// page does not matter.
struct SizesCase {
  const char *body;
  float min, max;
};

// The content of #t, a block whose children form an inline context.
const SizesCase sizes_cases[] = {
    {"aaa bbbb", 32, 64},
    {"aaa  bbbb  ", 32, 72},
    {"a<b>bb</b>ccc d", 48, 64},
    {"<span style='padding:0 3px;border-left:2px solid'>aa</span> b", 24, 40},
    {"aa<br>bbb c", 24, 40},
    {"<span style='white-space:nowrap'>aaa bbb</span> c", 56, 72},
    {"<span style='display:inline-block;width:30px'></span>a", 30, 38},
    {"a <span style='display:inline-block;width:30px'></span>", 30, 46},
    {"<span style='white-space:nowrap'>a<span style='display:inline-block;width:30px'></span></span>", 38,
     38},
    {"a <span style='float:left;width:50px'></span>bb", 50, 82},
    {"<span style='white-space-collapse:preserve'>a\tb</span>", 8, 72},
    {"<span style='white-space:pre'>a\tb</span>", 72, 72},
    {"<span style='white-space:pre'>aa\nb</span>", 16, 16},
    {"aa <span style='position:absolute;width:500px'>x</span>b", 16, 32},
    {"", 0, 0},
};

// In "aaa  bbbb  " each run of spaces collapses to one, and the trailing one still counts: 9
// characters make the max 72, the longest word makes the min 32. A float adds its width to the max
// (50 + 4 * 8 = 82).
TEST(InlineSizes, WordsTabsAtomicsFloatsAndNowrap) {
  for (const SizesCase &c : sizes_cases) {
    LaidOut p(std::string("<div id=t style='float:left'>") + c.body + "</div>");
    Box *t = p.box("t");
    ASSERT_NE(t, nullptr) << c.body;
    ASSERT_TRUE(t->flags & BOX_INLINE_CTX) << c.body;
    // Starting at -1 keeps a call that writes nothing from passing the empty case, which expects
    // 0.
    float min = -1, max = -1;
    inline_sizes(t, &min, &max);
    EXPECT_EQ(min, c.min) << c.body;
    EXPECT_EQ(max, c.max) << c.body;
    EXPECT_EQ(t->w, c.max) << "a float shrinks to its max-content width: " << c.body;
  }
}

TEST(InlineLayout, DeepNestingKeepsTheWord) {
  std::string open, close;
  // Each of the 70 spans adds 1px before the word, so the text must start at 70 even though only
  // 64 of them leave a fragment.
  for (int i = 0; i < 70; i++) open += "<span style='padding-left:1px'>", close += "</span>";
  LaidOut p("<p id=t style='margin:0'>" + open + "word" + close + "</p>");
  Box *t = p.box("t");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->line_count, 1);
  int32_t pieces = 0, texts = 0;
  for (int32_t i = 0; i < t->frag_count; i++) {
    const InlineFragment &f = t->frags[i];
    if (f.kind == FRAG_INLINE) pieces++;
    if (f.kind == FRAG_TEXT) {
      texts++;
      EXPECT_EQ(std::string(f.box->text + f.offset, f.length), "word");
      EXPECT_EQ(f.x - t->x, 70);
    }
  }
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(pieces, 64) << "deeper inlines are not recorded";
}

TEST(InlineLayout, TextIsPreparedOnceAcrossLayouts) {
  LaidOut p("<p id=t style='text-transform:capitalize;margin:0'>  ab  cd</p>");
  p.again();
  Box *t = p.box("t");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->first, nullptr);
  EXPECT_EQ(std::string(t->first->text, t->first->text_len), "Ab Cd");
  EXPECT_EQ(t->first->text_done, 1);
  ASSERT_EQ(t->frag_count, 1);
  EXPECT_EQ(t->frags[0].w, 40);
}

TEST(InlineLayout, RollbackAcrossManyFragmentsKeepsWhatWasPlaced) {
  // Many inline boxes make the fragment array grow while a break point is held.
  std::string body;
  // There is no space between the elements, so the 40 letters form one unbreakable run of 320px
  // that overflows the 100px line.
  for (int i = 0; i < 40; i++) body += "<b>x</b>";
  LaidOut p("<p id=t style='margin:0;width:100px'>aa " + body + "</p>");
  Box *t = p.box("t");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->line_count, 2);
  EXPECT_EQ(t->lines[0].frag_count, 1) << "the x run moves to the next line whole";
  EXPECT_EQ(t->frags[0].length, 2u);
  const LineBox &l = t->lines[1];
  // Each b leaves two fragments, its inline box and its text, so index 78 begins the pair of the
  // last one.
  EXPECT_EQ(l.frag_count, 80);
  EXPECT_EQ(t->frags[l.first_frag].x, t->x);
  EXPECT_EQ(t->frags[l.first_frag + 78].x, t->x + 39 * 8);
  EXPECT_EQ(t->frags[l.first_frag].y, t->y + 22);
}

TEST(InlineLayout, BaselinesOfFirstAndLastLines) {
  // 24px holds exactly three characters, so each word gets its own line. The last baseline is two
  // 20px lines below the first: 40 + 14 = 54.
  LaidOut p("<p id=t style='margin:0;width:24px'>aaa bbb ccc</p>");
  Box *t = p.box("t");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->line_count, 3);
  EXPECT_EQ(t->baseline_first, t->y + 14);
  EXPECT_EQ(t->baseline_last, t->y + 54);
  EXPECT_EQ(t->lines[2].hard_break, 0u);
  LaidOut q("<p id=t style='margin:0'>a<br>b</p>");
  ASSERT_EQ(q.box("t")->line_count, 2);
  EXPECT_EQ(q.box("t")->lines[0].hard_break, 1u);
}

}  // namespace
