// Text runs and line boxes painted in fixed metrics: glyph boxes, spacing,
// colours, ellipses, line clamping and decorations.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "layout_fixture.h"
#include "paint_fixture.h"

namespace {

using Px = std::vector<int>;

const ComputedStyle *style_of(const LaidOut &page, const char *id) {
  Node *n = page.by_id(id);
  return n ? n->style.computed : nullptr;
}

// Columns of row y whose red byte differs from the fill, as runs [start, end).
std::vector<std::pair<int, int>> row_runs(const Canvas &c, int y, uint8_t fill = 255) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < c.w; x++) {
    if (c.at(x, y)[0] == fill) continue;
    if (!runs.empty() && runs.back().second == x)
      runs.back().second++;
    else
      runs.push_back({x, x + 1});
  }
  return runs;
}

const char *text_page =
    "<p id=plain style='font-size:20px;color:black'>x</p>"
    "<p id=hidden style='font-size:20px;color:black;visibility:hidden'>x</p>"
    "<p id=huge style='font-size:2100px;color:black'>x</p>"
    "<p id=clear style='font-size:20px;color:transparent'>x</p>"
    "<p id=fill style='font-size:20px;color:black;-webkit-text-fill-color:red'>x</p>"
    "<p id=white style='font-size:20px;color:white'>x</p>";

TEST(PaintText, FixedMetricsGlyphBoxes) {
  LaidOut page(text_page);
  struct Case {
    const char *name;
    float gap;
    std::vector<std::pair<int, int>> runs;  // of row 25 for "ab c" from x 10, baseline 30
  } cases[] = {
      {"plain", 0, {{12, 18}, {22, 28}, {42, 48}}},
      {"justified", 3, {{12, 18}, {22, 28}, {45, 51}}},
  };
  for (const Case &k : cases) {
    Canvas c(64, 40);
    glyph_run(&c.t, style_of(page, "plain"), "ab c", 4, 10, 30, k.gap);
    EXPECT_EQ(row_runs(c, 25), k.runs) << k.name;
    EXPECT_EQ(row_runs(c, 18), k.runs) << k.name;  // top row: baseline - 0.6 x 20
    EXPECT_TRUE(row_runs(c, 17).empty()) << k.name;
    EXPECT_TRUE(row_runs(c, 30).empty()) << k.name;  // nothing below the baseline
    EXPECT_EQ(c.ink(), 3 * 6 * 12 * 255) << k.name;
  }
}

TEST(PaintText, ColoursAndSkippedRuns) {
  LaidOut page(text_page);
  Box probe = {};
  struct Case {
    const char *id;
    bool mask_mode, probe;
    Px want;  // pixel (14, 25) of "a" at x 10, baseline 30
  } cases[] = {
      {"plain", false, false, {0, 0, 0, 255}},        {"fill", false, false, {255, 0, 0, 255}},
      {"white", true, false, {0, 0, 0, 255}},  // mask layers take opaque black
      {"hidden", false, false, {255, 255, 255, 255}}, {"huge", false, false, {255, 255, 255, 255}},
      {"clear", false, false, {255, 255, 255, 255}},  {"plain", false, true, {255, 255, 255, 255}},
  };
  for (const Case &k : cases) {
    Canvas c(40, 40);
    if (k.probe) c.t.probe = &probe;
    text_mask_mode = k.mask_mode;
    paint_text(&c.t, style_of(page, k.id), "a", 1, 10, 30);
    text_mask_mode = 0;
    EXPECT_EQ(c.rgba(14, 25), k.want) << k.id;
  }
}

// A block with one text box (under an inline box when decorated) and lines
// set by hand, styled by the page's elements.
struct Lines {
  Box block = {}, span = {}, text = {};
  std::vector<LineBox> lines;
  std::vector<InlineFragment> frags;
  std::string content;

  Lines(const ComputedStyle *block_style, const ComputedStyle *span_style, const std::string &text_bytes) {
    block.kind = BOX_BLOCK;
    block.flags = BOX_INLINE_CTX;
    block.style = block_style;
    block.w = 100;
    content = text_bytes;
    text.kind = BOX_TEXT;
    text.style = span_style ? span_style : block_style;
    text.text = content.data();
    text.text_len = content.size();
    Box *parent = &block;
    if (span_style) {
      span.kind = BOX_INLINE;
      span.style = span_style;
      span.parent = &block;
      parent = &span;
    }
    text.parent = parent;
  }
  // A line at y holding text bytes [offset, offset + length) from x 0.
  void line(float y, uint32_t offset, uint32_t length) {
    float w = text_width(text.style, content.data() + offset, length), baseline = y + 20;
    lines.push_back(LineBox{0, y, w, 25, baseline, 0, int32_t(frags.size()), 1, 0});
    frags.push_back(InlineFragment{&text, FRAG_TEXT, offset, length, 0, y, w, 25, baseline, 0});
  }
  void attach() {
    block.lines = lines.data();
    block.line_count = int32_t(lines.size());
    block.frags = frags.data();
    block.frag_count = int32_t(frags.size());
  }
  void paint(Canvas &c) {
    attach();
    paint_lines(&c.t, &block);
  }
};

const char *lines_page =
    "<div id=visible style='font-size:20px;color:black;text-overflow:ellipsis'>x</div>"
    "<div id=hidden style='font-size:20px;color:black;text-overflow:ellipsis;overflow:hidden'>x</div>"
    "<div id=clamp style='font-size:20px;color:black;display:-webkit-box;-webkit-box-orient:vertical;"
    "-webkit-line-clamp:2'>x</div>"
    "<div id=block style='font-size:20px;color:black'>x</div>"
    "<span id=under style='font-size:20px;color:blue;text-decoration:underline'>x</span>"
    "<span id=ghost "
    "style='font-size:20px;color:blue;text-decoration:line-through;visibility:hidden'>x</span>";

TEST(PaintLines, TextOverflowEllipsis) {
  LaidOut page(lines_page);
  const std::string text = "aaaaaaaaaaaaaaa";  // 150 px
  struct Case {
    const char *id;
    std::vector<std::pair<int, int>> ink_x;  // first and last run of row 25
    size_t boxes;
  } cases[] = {
      {"visible", {{2, 8}, {142, 148}}, 15},
      {"hidden", {{2, 8}, {92, 98}}, 10},  // nine letters, then the ellipsis at 90
  };
  for (const Case &k : cases) {
    Lines l(style_of(page, k.id), nullptr, text);
    l.line(0, 0, uint32_t(text.size()));
    Canvas c(200, 40);
    l.paint(c);
    auto runs = row_runs(c, 15);
    ASSERT_EQ(runs.size(), k.boxes) << k.id;
    EXPECT_EQ(runs.front(), k.ink_x[0]) << k.id;
    EXPECT_EQ(runs.back(), k.ink_x[1]) << k.id;
  }
}

TEST(PaintLines, ClampedParagraphEndsInEllipsis) {
  LaidOut page(lines_page);
  const ComputedStyle *clamp = style_of(page, "clamp");
  struct Case {
    const char *name;
    uint32_t second_len;                    // bytes of "bbbbbbbbbb" on line 2
    std::vector<std::pair<int, int>> runs;  // row 40 (line 2)
  } cases[] = {
      // Fits with the ellipsis: "…" right after the last fragment.
      {"short", 3, {{2, 8}, {12, 18}, {22, 28}, {32, 38}}},
      // Would overflow with it: cut at 90, "…" there.
      {"long",
       10,
       {{2, 8}, {12, 18}, {22, 28}, {32, 38}, {42, 48}, {52, 58}, {62, 68}, {72, 78}, {82, 88}, {92, 98}}},
  };
  for (const Case &k : cases) {
    Lines l(clamp, nullptr, "aaabbbbbbbbbbccc");
    l.line(0, 0, 3);
    l.line(25, 3, k.second_len);
    l.line(50, 13, 3);
    l.attach();
    ASSERT_EQ(line_clamp(&l.block), 2) << "the page's style clamps to two lines";
    Canvas c(200, 80);
    l.paint(c);
    EXPECT_EQ(row_runs(c, 40), k.runs) << k.name;
    EXPECT_EQ(row_runs(c, 15).size(), 3u) << k.name;
    EXPECT_EQ(row_runs(c, 65).size(), 3u) << k.name;  // line 3 is painted (clipping is the box's)
  }
}

TEST(PaintLines, DecorationsFromTheInlineBox) {
  LaidOut page(lines_page);
  struct Case {
    const char *span;
    bool glyphs;
    int line_row;  // the decoration's first row
  } cases[] = {
      {"under", true, 22},   // baseline 20 + 0.1 x 20
      {"ghost", false, 14},  // baseline 20 - 0.3 x 20: hidden text keeps its decoration
  };
  for (const Case &k : cases) {
    Lines l(style_of(page, "block"), style_of(page, k.span), "ab");
    l.line(0, 0, 2);
    Canvas c(40, 30);
    l.paint(c);
    EXPECT_EQ(c.rgba(4, 10)[0], k.glyphs ? 0 : 255) << k.span;
    EXPECT_EQ(c.rgba(0, k.line_row), (Px{0, 0, 255, 255})) << k.span;
    EXPECT_EQ(c.rgba(19, k.line_row), (Px{0, 0, 255, 255})) << k.span;
    EXPECT_EQ(c.rgba(20, k.line_row)[0], 255) << k.span;  // only under the fragment
    // 20 / 14 px thick: a full row, then 0.43 of the next.
    EXPECT_EQ(c.rgba(0, k.line_row + 1)[0], 146) << k.span;  // coverage 109
    EXPECT_EQ(c.rgba(0, k.line_row + 2)[0], 255) << k.span;
  }
  // The block's own decoration counts; boxes above it are never asked.
  Lines plain(style_of(page, "block"), nullptr, "ab");
  plain.line(0, 0, 2);
  Box above = {};
  above.style = style_of(page, "under");
  plain.block.parent = &above;
  Canvas c(40, 30);
  plain.paint(c);
  EXPECT_EQ(row_runs(c, 22).size(), 0u);
}

TEST(PaintLines, TabsAndClipBand) {
  LaidOut page(lines_page);
  Lines l(style_of(page, "block"), nullptr, "\tab");
  l.line(0, 0, 1);
  l.frags.push_back(InlineFragment{&l.text, FRAG_TEXT, 1, 2, 40, 0, 20, 25, 20, 0});
  l.lines[0].frag_count = 2;
  Canvas c(80, 30);
  l.paint(c);
  EXPECT_EQ(row_runs(c, 15), (std::vector<std::pair<int, int>>{{42, 48}, {52, 58}}));
  // A line far below the clip band paints nothing.
  Lines far(style_of(page, "block"), nullptr, "ab");
  far.line(500, 0, 2);
  Canvas d(80, 30);
  far.paint(d);
  EXPECT_EQ(d.ink(), 0);
}

}  // namespace

namespace {

const char *laid_out_lines =
    "<style>body{margin:0;font-size:20px;color:black} p{margin:0}</style>"
    "<p id=cut "
    "style='width:100px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap'>aaaaaaaaaaaaaaa</p>"
    "<p id=clamp style='width:50px;display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2'>"
    "aaaa bbbb cccc</p>"
    "<p id=under style='width:200px'>x <u>ab</u></p>";

// Row runs of the line boxes of a laid-out paragraph, relative to its x.
TEST(PaintLines, LaidOutParagraphs) {
  LaidOut page(laid_out_lines);
  Canvas c(300, 200);
  Box *cut = page.box("cut"), *clamp = page.box("clamp"), *under = page.box("under");
  ASSERT_TRUE(cut && clamp && under);
  ASSERT_EQ(cut->line_count, 1);
  ASSERT_EQ(clamp->line_count, 3);
  for (Box *b : {cut, clamp, under}) paint_lines(&c.t, b);
  auto runs = [&](const Box *b, int line) {
    auto r = row_runs(c, int(b->lines[line].baseline) - 5);
    for (auto &p : r) p.first -= int(b->x), p.second -= int(b->x);
    return r;
  };
  using Runs = std::vector<std::pair<int, int>>;
  EXPECT_EQ(
      runs(cut, 0),
      (Runs{
          {2, 8}, {12, 18}, {22, 28}, {32, 38}, {42, 48}, {52, 58}, {62, 68}, {72, 78}, {82, 88}, {92, 98}}));
  EXPECT_EQ(runs(clamp, 1), (Runs{{2, 8}, {12, 18}, {22, 28}, {32, 38}, {42, 48}}));  // "bbbb…"
  // The underline of <u>: under "ab" only, 0.1 em below the baseline.
  int y = int(under->lines[0].baseline + 2);
  EXPECT_EQ(row_runs(c, y), (Runs{{int(under->x) + 20, int(under->x) + 40}}));
  c.save_png(harness::build_dir() + "/tests/paint-lines.png");
}

}  // namespace
