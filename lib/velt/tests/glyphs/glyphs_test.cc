// Glyphs painted from DejaVu Sans: ink inside the shaped glyph boxes,
// synthetic bold and oblique against the face, cache collisions, and the
// cache after a document's web fonts are dropped.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "paint_fixture.h"

namespace {

const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";

// DejaVu Sans alone, copied into a folder of its own, with HOME an empty
// folder so no system folder is scanned; false when the font is missing.
bool have_font() {
  static harness::TempDir dir("velt-glyphs");
  static int added = [] {
    std::optional<std::string> bytes = read_file(dejavu + "DejaVuSans.ttf");
    if (!bytes) return 0;
    dir.write("fonts/DejaVuSans.ttf", *bytes);
    dir.write("home/.keep", "");
    setenv("HOME", (dir.path() + "/home").c_str(), 1);
    velt_fonts_stub(0);
    return velt_fonts_add_dir((dir.path() + "/fonts").c_str());
  }();
  return added > 0;
}

#define NEED_FONT() \
  if (!have_font()) GTEST_SKIP() << "DejaVu Sans is not installed"

// A styled page whose p elements carry the given styles; web fonts from
// DejaVu files are added after styling (which drops the page's web fonts).
// font_doc is the page while it lives.
struct Page {
  Node *doc;
  std::vector<const ComputedStyle *> styles;
  explicit Page(const std::vector<std::string> &css) {
    std::string html;
    for (const std::string &c : css) html += "<p style=\"color:black;" + c + "\">x</p>";
    doc = velt_html_parse(html.data(), html.size(), nullptr);
  }
  ~Page() {
    if (font_doc == doc) font_doc = nullptr;
    velt_node_free(doc);
  }
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;
  bool add_font(const char *family, const char *file, int32_t weight, int32_t italic) {
    std::optional<std::string> bytes = read_file(dejavu + file);
    if (!bytes) return false;
    uint8_t *data = static_cast<uint8_t *>(malloc(bytes->size()));
    memcpy(data, bytes->data(), bytes->size());
    return font_add_memory(doc, family, data, bytes->size(), weight, italic) != nullptr;
  }
  void style() {
    velt_style_document(doc, nullptr);
    int32_t n = 0;
    Node **p = velt_query(doc, "p", 0, &n);
    for (int32_t i = 0; i < n; i++) styles.push_back(p[i]->style.computed);
    free(p);
    font_doc = doc;
  }
};

Canvas painted(const ComputedStyle *style, const char *text, int w = 120, int h = 60) {
  Canvas c(w, h);
  paint_text(&c.t, style, text, strlen(text), 10, 40);
  return c;
}

// The bitmap box of a glyph as FreeType renders it, in pixels of a canvas
// where the pen stands at (pen_x, baseline).
std::vector<int> glyph_box(const char *file, uint32_t glyph, float px, float pen_x, float baseline) {
  FT_Library lib;
  FT_Face face;
  std::vector<int> box;
  if (FT_Init_FreeType(&lib)) return box;
  if (FT_New_Face(lib, (dejavu + file).c_str(), 0, &face) == 0) {
    FT_Set_Char_Size(face, 0, FT_F26Dot6(64 * px + 0.5f), 72, 72);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      int x = int(floorf(pen_x + 0.5f)) + face->glyph->bitmap_left,
          y = int(floorf(baseline + 0.5f)) - face->glyph->bitmap_top;
      box = {x, y, x + int(face->glyph->bitmap.width), y + int(face->glyph->bitmap.rows)};
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return box;
}

TEST(PaintGlyphs, InkStaysInTheShapedGlyphBoxes) {
  NEED_FONT();
  Page page({"font-family:'DejaVu Sans';font-size:32px"});
  page.style();
  Glyph *g = nullptr;
  ASSERT_EQ(text_shape(page.styles[0], "Hi", 2, &g), 2);
  // hb-shape --no-glyph-names DejaVuSans.ttf Hi gives [43=0+1540|76=1+569] in 2048 units.
  EXPECT_EQ(g[0].glyph, 43u);
  EXPECT_EQ(g[1].glyph, 76u);
  EXPECT_NEAR(g[1].x, 1540 * 32 / 2048.0, 1e-3);
  std::vector<std::vector<int>> boxes;
  for (int i = 0; i < 2; i++)
    boxes.push_back(glyph_box("DejaVuSans.ttf", g[i].glyph, 32, 10 + g[i].x, 40 + g[i].y));
  free(g);
  ASSERT_EQ(boxes[0].size(), 4u);
  Canvas c = painted(page.styles[0], "Hi");
  c.save_png(harness::build_dir() + "/tests/paint-glyphs-hi.png");
  long inside[2] = {0, 0}, outside = 0;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      int ink = 255 - c.at(x, y)[0];
      if (!ink) continue;
      bool in = false;
      for (int i = 0; i < 2 && !in; i++) {
        const std::vector<int> &b = boxes[i];
        if (x >= b[0] && x < b[2] && y >= b[1] && y < b[3]) inside[i] += ink, in = true;
      }
      if (!in) outside += ink;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside[0], 100 * 255);  // H
  EXPECT_GT(inside[1], 30 * 255);   // i
  EXPECT_EQ(c.ink_box(),
            (std::vector<int>{std::min(boxes[0][0], boxes[1][0]), std::min(boxes[0][1], boxes[1][1]),
                              std::max(boxes[0][2], boxes[1][2]), std::max(boxes[0][3], boxes[1][3])}));
}

TEST(PaintGlyphs, SyntheticBoldAndObliqueFollowTheFace) {
  NEED_FONT();
  Page page({"font-family:plain;font-size:32px", "font-family:plain;font-size:32px;font-weight:700",
             "font-family:plain;font-size:32px;font-style:italic", "font-family:bold;font-size:32px",
             "font-family:bold;font-size:32px;font-weight:700", "font-family:oblique;font-size:32px",
             "font-family:oblique;font-size:32px;font-style:italic"});
  page.style();
  ASSERT_TRUE(page.add_font("plain", "DejaVuSans.ttf", 400, 0));
  if (!page.add_font("bold", "DejaVuSans-Bold.ttf", 700, 0) ||
      !page.add_font("oblique", "DejaVuSans-Oblique.ttf", 400, 1))
    GTEST_SKIP() << "DejaVu Sans Bold or Oblique is not installed";
  std::vector<Canvas> c;
  for (const ComputedStyle *s : page.styles) c.push_back(painted(s, "Hl"));
  // Weight 700 in the 400 face is emboldened; in the bold face it is not.
  EXPECT_GT(c[1].ink(), c[0].ink() * 11 / 10);
  EXPECT_EQ(c[4].px, c[3].px);
  EXPECT_GT(c[3].ink(), c[0].ink());
  // Italic in the upright face leans right: the top rows move, the baseline row stays.
  EXPECT_NE(c[2].px, c[0].px);
  std::vector<int> upright = c[0].ink_box(), slanted = c[2].ink_box();
  EXPECT_GT(slanted[2], upright[2]);
  EXPECT_EQ(slanted[3], upright[3]);
  // Italic in the oblique face is not slanted again.
  EXPECT_EQ(c[6].px, c[5].px);
}

// (face x 31 + size) x 0x9E3779B1 xor glyph x 0x9E37 xor synth, in 11 bits.
uint32_t cache_slot(int32_t face, int32_t size, uint32_t glyph) {
  return ((uint32_t(face) * 31u + uint32_t(size)) * 0x9E3779B1u ^ glyph * 0x9E37u) & 0x7FFu;
}

TEST(PaintGlyphs, CollidingKeysEvictEachOther) {
  NEED_FONT();
  Page probe({"font-family:'DejaVu Sans';font-size:20px"});
  probe.style();
  Glyph *g = nullptr;
  ASSERT_EQ(text_shape(probe.styles[0], "H", 1, &g), 1);
  int32_t face = g[0].face;
  uint32_t glyph = g[0].glyph;
  free(g);
  int other = 0;
  for (int px = 21; px < 400 && !other; px++)
    if (cache_slot(face, 64 * px, glyph) == cache_slot(face, 64 * 20, glyph)) other = px;
  ASSERT_NE(other, 0);
  Page page({"font-family:'DejaVu Sans';font-size:20px",
             "font-family:'DejaVu Sans';font-size:" + std::to_string(other) + "px"});
  page.style();
  glyph_cache_clear();
  Canvas first = painted(page.styles[0], "H", 40, 50);
  Canvas big = painted(page.styles[1], "H", 40 + other, 50 + other);
  Canvas again = painted(page.styles[0], "H", 40, 50);
  EXPECT_EQ(again.px, first.px);
  EXPECT_GT(big.ink(), first.ink());
  Canvas big_again = painted(page.styles[1], "H", 40 + other, 50 + other);
  EXPECT_EQ(big_again.px, big.px);
}

TEST(PaintGlyphs, DroppedWebFontsLeaveNoStaleGlyphs) {
  NEED_FONT();
  auto first = std::make_unique<Page>(std::vector<std::string>{"font-family:webfont;font-size:30px"});
  Page second({"font-family:webfont;font-size:30px"});
  first->style();
  second.style();
  if (!first->add_font("webfont", "DejaVuSans-Bold.ttf", 0, 0))
    GTEST_SKIP() << "DejaVu Sans Bold is not installed";
  ASSERT_TRUE(second.add_font("webfont", "DejaVuSans.ttf", 0, 0));
  font_doc = first->doc;
  Canvas bold = painted(first->styles[0], "H");
  font_doc = second.doc;
  Canvas regular = painted(second.styles[0], "H");
  ASSERT_NE(bold.px, regular.px);
  first.reset();  // its face goes; the second page's face moves into its index
  font_doc = second.doc;
  Canvas after = painted(second.styles[0], "H");
  EXPECT_EQ(after.px, regular.px);
}

}  // namespace

namespace {

// A bitmap above the per-glyph limit is drawn without being cached, the same
// each time; a small glyph painted between keeps its own pixels.
TEST(PaintGlyphs, LargeBitmapsDrawUncached) {
  NEED_FONT();
  Page page({"font-family:'DejaVu Sans';font-size:900px", "font-family:'DejaVu Sans';font-size:20px"});
  page.style();
  auto big = [&] {
    Canvas c(800, 1000);
    paint_text(&c.t, page.styles[0], "H", 1, 10, 900);
    return c;
  };
  Canvas first = big();
  Canvas small = painted(page.styles[1], "H", 40, 50);
  Canvas second = big();
  EXPECT_GT(first.ink(), 100000L * 255);  // a bitmap of some 540 x 660 bytes
  EXPECT_EQ(second.px, first.px);
  EXPECT_EQ(painted(page.styles[1], "H", 40, 50).px, small.px);
}

}  // namespace
