// Face lists, matching distances, web fonts, metrics, shaping and the width
// cache over the generated faces (one face set for the whole program).
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "css/props.h"
#include "files.h"
#include "harness.h"
#include "layout/layout.h"

namespace {

const std::string faces_dir = VELT_TEST_FACES;

// Adds the generated faces once, with HOME an empty folder; false when they
// were not generated.
bool have_faces() {
  static harness::TempDir home("velt-fonts-home");
  static int added = [] {
    setenv("HOME", home.path().c_str(), 1);
    velt_fonts_stub(0);
    return velt_fonts_add_dir(faces_dir.c_str());
  }();
  return added > 0;
}

#define NEED_FACES() \
  if (!have_faces()) GTEST_SKIP() << "no generated faces in " << faces_dir

// A page of one p with the style attribute; font_doc is the page.
struct StyledP {
  Node *doc;
  const ComputedStyle *style = nullptr;
  explicit StyledP(const std::string &css) : doc(velt_html_parse("<p></p>", 7, nullptr)) {
    int32_t n = 0;
    Node **p = velt_query(doc, "p", 1, &n);
    velt_element_set_attr(p[0], "style", css.c_str());
    velt_style_document(doc, nullptr);
    style = p[0]->style.computed;
    free(p);
    font_doc = doc;
  }
  ~StyledP() {
    if (font_doc == doc) font_doc = nullptr;
    velt_node_free(doc);
  }
  StyledP(const StyledP &) = delete;
  StyledP &operator=(const StyledP &) = delete;
};

std::string file_of(int32_t face) {
  if (face < 0 || face >= nfaces) return "(none)";
  if (!faces[face].path) return "(web)";
  std::string p = faces[face].path;
  return p.substr(p.rfind('/') + 1);
}

struct MatchCase {
  const char *css;
  const char *first;
};

const MatchCase match_cases[] = {
    {"font-family: gen weight a; font-weight: 450", "wa-500.ttf"},
    {"font-family: gen weight b; font-weight: 300", "wb-200.ttf"},
    {"font-family: gen weight c; font-weight: 600", "wc-700.ttf"},
    {"font-family: gen weight a; font-weight: 800", "wa-600.ttf"},
    {"font-family: gen weight a; font-weight: 100", "wa-400.ttf"},
    {"font-family: gen stretch c; font-stretch: 90%", "sc-4.ttf"},
    {"font-family: gen stretch c; font-stretch: ultra-condensed", "sc-3.ttf"},
    {"font-family: gen stretch a", "sa-4.ttf"},
    {"font-family: gen stretch a; font-stretch: 110%", "sa-6.ttf"},
    {"font-family: gen stretch c; font-stretch: Expanded", "sc-5.ttf"},
    {"font-family: gen italic; font-style: italic", "ia-1.ttf"},
    {"font-family: gen italic; font-style: oblique", "ia-1.ttf"},
    {"font-family: gen italic", "ia-0.ttf"},
    {"font-family: \"GEN Typo\"", "typo.ttf"},
    {"font-family: nothing, gen weight c", "wc-400.ttf"},
};

TEST(FontMatching, DistancesPickTheNearestFace) {
  NEED_FACES();
  for (const MatchCase &c : match_cases) {
    StyledP p(c.css);
    EXPECT_EQ(file_of(font_primary(p.style)), c.first) << c.css;
  }
}

TEST(FontMatching, ListTakesEachNamedFamilyThenOneFallback) {
  NEED_FACES();
  StyledP p("font-family: Nothing,  \"Gen Typo\" , GEN WEIGHT C, nothing else");
  const int32_t *list = nullptr;
  ASSERT_EQ(font_list(p.style, &list), 3);
  EXPECT_EQ(file_of(list[0]), "typo.ttf");
  EXPECT_EQ(file_of(list[1]), "wc-400.ttf");
  EXPECT_EQ(list[2], 0) << "no serif or sans-serif face: face 0";
  std::string many = "font-family: ";
  for (int i = 0; i < 9; i++) many += "gen typo, ";
  StyledP q(many + "gen italic");
  EXPECT_EQ(font_list(q.style, &list), 8) << "seven named faces and the fallback";
  StyledP none("font-family: nothing");
  ASSERT_EQ(font_list(none.style, &list), 1);
  EXPECT_EQ(font_pick(none.style, 0x4e00), list[0]) << "no face has the glyph: the list's first";
}

TEST(FontMatching, SingleQuotesBelongToTheName) {
  NEED_FACES();
  StyledP p("font-family: serif");
  ComputedStyle copy = *p.style;  // the style engine writes names in double quotes
  copy.slots[PROP_FONT_FAMILY].value.text = "GEN Weight C , 'Gen Italic',gen italic";
  const int32_t *list = nullptr;
  ASSERT_EQ(font_list(&copy, &list), 3);
  EXPECT_EQ(file_of(list[0]), "wc-400.ttf");
  EXPECT_EQ(file_of(list[1]), "ia-0.ttf");
  EXPECT_EQ(list[2], 0);
}

std::optional<std::vector<uint8_t>> font_bytes(const std::string &file) {
  std::optional<std::string> s = read_file(faces_dir + "/" + file);
  if (!s) return std::nullopt;
  return std::vector<uint8_t>(s->begin(), s->end());
}

FontFace *add_web_font(Node *doc, const char *family, const std::string &file) {
  std::optional<std::vector<uint8_t>> bytes = font_bytes(file);
  if (!bytes) return nullptr;
  auto *data = static_cast<uint8_t *>(xmalloc(bytes->size()));
  memcpy(data, bytes->data(), bytes->size());
  return font_add_memory(doc, family, data, bytes->size(), 0, 0);
}

struct FaceId {
  std::string family, path;
  Node *doc;
  bool operator==(const FaceId &) const = default;
};

std::vector<FaceId> table() {
  std::vector<FaceId> t;
  for (int32_t i = 0; i < nfaces; i++)
    t.push_back({faces[i].family, faces[i].path ? faces[i].path : "-", faces[i].document});
  return t;
}

TEST(WebFonts, VisibleToTheirDocumentAndDroppedWithIt) {
  NEED_FACES();
  const char *css = "font-family: gen weight b; font-weight: 400";
  StyledP a(css), b(css);
  std::vector<FaceId> system = table();
  ASSERT_NE(add_web_font(a.doc, "Gen Weight B", "wb-400.ttf"), nullptr);
  int32_t web_a = nfaces - 1;
  ASSERT_NE(add_web_font(b.doc, "Gen Typo", "wa-400.ttf"), nullptr);
  int32_t web_b = nfaces - 1;
  ASSERT_NE(add_web_font(a.doc, "Gen Extra", "wc-400.ttf"), nullptr);
  EXPECT_EQ(faces[web_a].weight, 400) << "weight 0: the OS/2 class";

  font_doc = a.doc;
  EXPECT_EQ(font_primary(a.style), web_a) << "a web font wins the tie";
  StyledP typo_in_b("font-family: gen typo");
  font_doc = b.doc;
  EXPECT_EQ(file_of(font_primary(b.style)), "wb-400.ttf") << "another document's web font is not seen";
  EXPECT_EQ(font_primary(typo_in_b.style), web_b);

  fonts_drop_document(a.doc);
  std::vector<FaceId> want = system;
  want.push_back({"gen typo", "-", b.doc});
  EXPECT_EQ(table(), want) << "the others keep their order";
  font_doc = b.doc;
  EXPECT_EQ(font_primary(typo_in_b.style), nfaces - 1);
  EXPECT_EQ(faces[nfaces - 1].document, b.doc);
  font_doc = a.doc;
  EXPECT_EQ(file_of(font_primary(a.style)), "wb-400.ttf");
  EXPECT_GE(font_pick(a.style, 'x'), 0);
  fonts_drop_document(b.doc);
  EXPECT_EQ(table(), system);
}

TEST(WebFonts, BytesFreeTypeRejectsGiveNull) {
  NEED_FACES();
  auto *junk = static_cast<uint8_t *>(xmalloc(64));
  memset(junk, 7, 64);
  int32_t before = nfaces;
  EXPECT_EQ(font_add_memory(nullptr, "x", junk, 64, 0, 0), nullptr);
  EXPECT_EQ(nfaces, before);
}

int open_descriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

TEST(FaceOpen, OpenFacesHoldNoDescriptors) {
  NEED_FACES();
  int before = open_descriptors();
  int opened = 0;
  for (int32_t i = 0; i < nfaces; i++) opened += face_open(&faces[i]);
  EXPECT_EQ(opened, nfaces);
  EXPECT_EQ(open_descriptors(), before);
  StyledP p("font-family: nothing");
  EXPECT_EQ(font_pick(p.style, 0x4e00), 0) << "a glyph no face has: every face tried";
  EXPECT_EQ(open_descriptors(), before);
}

TEST(FaceMetrics, TypographicBitAndHheaMetrics) {
  NEED_FACES();
  struct {
    const char *css;
    float a, d, l;
  } cases[] = {
      {"font-family: gen typo; font-size: 20px", 16, 6, 25},
      {"font-family: gen weight a; font-size: 20px", 19, 5, 24},
      {"font-family: gen weight a; font-size: 16px", 15, 4, 19},
  };
  for (const auto &c : cases) {
    StyledP p(c.css);
    float m[3];
    font_metrics(p.style, m);
    EXPECT_EQ(m[0], c.a) << c.css;
    EXPECT_EQ(m[1], c.d) << c.css;
    EXPECT_EQ(m[2], c.l) << c.css;
  }
}

std::vector<Glyph> shape(const ComputedStyle *style, const std::string &text) {
  Glyph *g = nullptr;
  int32_t n = text_shape(style, text.data(), text.size(), &g);
  std::vector<Glyph> v(g, g + n);
  free(g);
  return v;
}

TEST(Shaping, MissingGlyphsTakeTheFirstFaceAndUnopenableFacesNone) {
  NEED_FACES();
  StyledP p("font-family: gen typo; font-size: 20px");
  const std::string text =
      "\xe6\xbc\xa2"
      "a";  // the faces hold ASCII only
  std::vector<Glyph> g = shape(p.style, text);
  int32_t typo = font_primary(p.style);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].face, typo);
  EXPECT_EQ(g[0].glyph, 0u) << "the first face's missing glyph, as HarfBuzz gives it";
  EXPECT_EQ(g[1].cluster, 3u);
  face_close(&faces[typo]);
  faces[typo].open_failed = 1;
  g = shape(p.style, text);
  faces[typo].open_failed = 0;
  ASSERT_EQ(g.size(), 1u) << "a character whose face cannot open has no glyph";
  EXPECT_EQ(g[0].cluster, 3u);
  EXPECT_EQ(g[0].x, 0);
  EXPECT_NE(g[0].face, typo);
}

TEST(Shaping, SpacingShiftsWholeClusters) {
  NEED_FACES();
  StyledP plain("font-family: gen weight a; font-size: 20px");
  StyledP spaced("font-family: gen weight a; font-size: 20px; letter-spacing: 3px; word-spacing: 5px");
  std::vector<Glyph> a = shape(plain.style, "ab c"), b = shape(spaced.style, "ab c");
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  const float shifts[] = {0, 3, 6, 14};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(b[i].x, a[i].x + shifts[i]) << i;
    EXPECT_FLOAT_EQ(b[i].advance, a[i].advance) << i;
  }
  float w = text_width(plain.style, "ab c", 4);
  EXPECT_FLOAT_EQ(text_width(spaced.style, "ab c", 4), w + 4 * 3 + 5);
}

TEST(WidthCache, ShortRunsStoredPerStyle) {
  NEED_FACES();
  StyledP p("font-family: gen weight a; font-size: 20px");
  StyledP q("font-family: gen weight a; font-size: 21px");
  std::string thirty(30, 'x'), thirty_one(31, 'y');
  uint64_t before = width_cache_stores;
  float w = text_width(p.style, thirty.data(), 30);
  EXPECT_EQ(text_width(p.style, thirty.data(), 30), w);
  EXPECT_EQ(width_cache_stores, before + 1) << "a 30-byte run is cached";
  text_width(p.style, thirty_one.data(), 31);
  text_width(p.style, thirty_one.data(), 31);
  EXPECT_EQ(width_cache_stores, before + 1) << "a 31-byte run is not";
  float wp = text_width(p.style, "word", 4), wq = text_width(q.style, "word", 4);
  EXPECT_NE(wp, wq);
  EXPECT_EQ(text_width(p.style, "word", 4), wp);
  EXPECT_EQ(text_width(q.style, "word", 4), wq);
  EXPECT_EQ(width_cache_stores, before + 3) << "one text in two styles: two entries";
}

// Widths found by what shaping reads: a style that differs from the ones
// before it in one input of shaping is shaped again, one that differs
// elsewhere is not, and a cached width is the shaped one. The styles share
// one page, so that equal names are one interned text.
TEST(ShapedCache, EveryInputOfShapingIsInTheKey) {
  NEED_FACES();
  const std::string base = "font-family: gen weight a; font-size: 20px; ";
  const std::string run = "a run longer than the short-run cache: xyz", word = "word";
  struct Case {
    const char *css;
    bool shaped_again;
  } cases[] = {
      {"", false},
      {"color: red; margin-left: 3px", false},
      {"font-size: 21px", true},
      {"font-family: gen weight b", true},
      {"font-weight: 600", true},
      {"font-family: gen stretch a; font-stretch: condensed", true},
      {"font-family: gen stretch a; font-stretch: expanded", true},
      {"font-family: gen italic; font-style: italic", true},
      {"font-family: gen italic", true},
      {"font-variant-caps: small-caps", true},
      {"font-variant-caps: all-small-caps", true},
      {"letter-spacing: 1px", true},
      {"word-spacing: 2px", true},
  };
  StyledP other(base);  // made first: a page styled later may empty the caches
  std::string markup;
  for (const Case &c : cases) markup += "<p style='" + base + c.css + "'></p>";
  Node *doc = velt_html_parse(markup.data(), markup.size(), nullptr);
  velt_style_document(doc, nullptr);
  int32_t count = 0;
  Node **ps = velt_query(doc, "p", 0, &count);
  ASSERT_EQ(count, static_cast<int32_t>(std::size(cases)));
  font_doc = doc;
  for (int32_t k = 0; k < count; k++) {
    const Case &c = cases[k];
    const ComputedStyle *style = ps[k]->style.computed;
    Glyph *glyphs = nullptr;
    int32_t n = text_shape(style, run.data(), run.size(), &glyphs);
    float shaped = 0;
    for (int32_t i = 0; i < n; i++) shaped += glyphs[i].advance;
    free(glyphs);
    for (const std::string &text : {run, word}) {
      uint64_t before = width_shaped_runs;
      float w = text_width(style, text.data(), text.size());
      EXPECT_EQ(width_shaped_runs - before, k > 0 && c.shaped_again ? 1u : k > 0 ? 0u : 1u)
          << c.css << " / " << text;
      if (&text == &run && !strstr(c.css, "spacing")) {
        EXPECT_EQ(w, shaped) << c.css;
      }
    }
  }
  const ComputedStyle *first = ps[0]->style.computed, *caps = ps[9]->style.computed;
  ASSERT_TRUE(strstr(cases[9].css, "small-caps"));
  free(ps);
  velt_fonts_stub(1);
  uint64_t before = width_shaped_runs;
  float fixed = text_width(caps, run.data(), run.size());
  velt_fonts_stub(0);
  EXPECT_EQ(width_shaped_runs - before, 1u) << "fixed metrics";
  EXPECT_NE(fixed, text_width(caps, run.data(), run.size()));
  font_doc = other.doc;
  before = width_shaped_runs;
  text_width(first, run.data(), run.size());
  EXPECT_EQ(width_shaped_runs - before, 1u) << "the document whose faces are seen, with equal face lists";
  font_doc = doc;
  ASSERT_NE(add_web_font(doc, "Gen Weight A", "wb-400.ttf"), nullptr);
  int32_t web = nfaces - 1;
  text_width(first, run.data(), run.size());
  EXPECT_EQ(font_primary(first), web);
  before = width_shaped_runs;
  font_doc = other.doc;
  text_width(first, run.data(), run.size());
  EXPECT_EQ(width_shaped_runs - before, 1u);
  EXPECT_NE(font_primary(first), web) << "the document whose web faces are seen";
  font_doc = nullptr;
  velt_node_free(doc);
}

TEST(SmallCaps, TwoByteLettersBecomeSmallCapitals) {
  velt_fonts_stub(1);
  StyledP p("font-size: 10px; font-variant-caps: small-caps");
  std::vector<Glyph> g = shape(p.style,
                               "\xc3\xa9"
                               "A\xc3");  // é, A, a lone lead byte
  velt_fonts_stub(0);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].glyph, 0xc9u);
  EXPECT_EQ(g[0].size, 8);
  EXPECT_EQ(g[1].glyph, static_cast<uint32_t>('A'));
  EXPECT_EQ(g[1].size, 10) << "capitals stay full size in small-caps";
  EXPECT_EQ(g[2].cluster, 3u);
  EXPECT_EQ(g[2].size, 10);
}

}  // namespace
