// Damage rectangles of layouts, focus changes and arriving images, in fixed metrics.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "image/image.h"
#include "image_fixtures.h"
#include "layout/layout.h"
#include "layout_fixture.h"
#include "style/style.h"

namespace {

// Checks which parts of a page are reported for repainting after a change. A test changes the
// document, focus or image state, updates or lays out the page where needed, and reads the damage
// once, since a read also empties the record. The expected ink is worked out from boxes and
// fragments by the helpers below, not from stored numbers. Tracking begins with the first read,
// which reports the whole page; Tracked spends that read in its constructor so that its tests
// start from an empty record.
struct Rect {
  float x0, y0, x1, y1;
};

// Reads the damage record: -1, or its rectangles as edges.
struct Damage {
  // At -1 the whole page needs painting and rects stays empty; 0 means that nothing changed.
  int32_t count;
  std::vector<Rect> rects;
};

// The buffer holds 32 rectangles of x, y, width and height, so max must not go above 32.
Damage read_damage(Node *doc, int32_t max = 32) {
  std::vector<float> out(4 * 32);
  Damage d{velt_layout_damage(doc, out.data(), max), {}};
  for (int32_t i = 0; i < d.count; i++)
    d.rects.push_back({out[4 * i], out[4 * i + 1], out[4 * i] + out[4 * i + 2], out[4 * i + 1] + out[4 * i + 3]});
  return d;
}

Rect grow(Rect r, const Rect &a) {
  return {fminf(r.x0, a.x0), fminf(r.y0, a.y0), fmaxf(r.x1, a.x1), fmaxf(r.y1, a.y1)};
}

Rect union_of(const std::vector<Rect> &rects) {
  // The start is inside out, so the first rectangle replaces it completely. An empty list gives
  // this value back.
  Rect u{1e30f, 1e30f, -1e30f, -1e30f};
  for (const Rect &r : rects) u = grow(u, r);
  return u;
}

Rect border_box(const Box *b) {
  // A box's x and y mark its content corner, so the left and top padding and border are taken off
  // to reach the border box.
  float x0 = b->x - b->padding[3] - b->border[3], y0 = b->y - b->padding[0] - b->border[0];
  return {x0, y0, x0 + b->w + edges_h(b), y0 + b->h + edges_v(b)};
}

// The ink the tracker gives a paragraph of plain text: its border box and,
// per fragment, the glyph reach around the baseline.
Rect paragraph_ink(const Box *p) {
  Rect r = border_box(p);
  for (int32_t i = 0; i < p->frag_count; i++) {
    const InlineFragment &f = p->frags[i];
    // The reach is measured in font sizes: at 16px a fragment with its baseline at 75 covers 43 to
    // 91, and 16 more on its left and right.
    float s = f.box->style->slots[PROP_FONT_SIZE].value.len.px;
    r = grow(r, {f.x - s, f.baseline - 2 * s, f.x + f.w + s, f.baseline + s});
  }
  return r;
}

// One of the rectangles read back covers r.
bool holds(const Damage &d, const Rect &r) {
  // One rectangle has to cover r alone; two that cover it between them do not count.
  for (const Rect &x : d.rects)
    if (x.x0 <= r.x0 && x.y0 <= r.y0 && x.x1 >= r.x1 && x.y1 >= r.y1) return true;
  return false;
}

void expect_rect(const Rect &got, const Rect &want) {
  EXPECT_FLOAT_EQ(got.x0, want.x0);
  EXPECT_FLOAT_EQ(got.y0, want.y0);
  EXPECT_FLOAT_EQ(got.x1, want.x1);
  EXPECT_FLOAT_EQ(got.y1, want.y1);
}

// The paragraphs start at 0, 60 and 120 and are 20 high. With a baseline inside its own line, the
// middle one's ink lies between 28 and 96, clear of both neighbours' boxes.
const char kThree[] =
    "<style>body{margin:0} p{margin:0 0 40px;font-size:16px;line-height:20px}</style>"
    "<p id=a>first</p><p id=b>middle</p><p id=c>third</p>";

// Styled with options, so that updates restyle in place.
struct Tracked : LaidOut {
  explicit Tracked(const std::string &markup) : LaidOut(markup) {
    // LaidOut styled the page without options, so it is styled again and then laid out before
    // tracking starts.
    StyleOptions o{};
    velt_style_document(doc, &o);
    again();
    EXPECT_EQ(read_damage(doc).count, -1) << "the first read starts tracking";
  }
  void update() { EXPECT_EQ(velt_document_update(doc), 1); }
};

TEST(Damage, FirstReadIsFullThenNothingUntilAChange) {
  LaidOut page(kThree);
  EXPECT_EQ(read_damage(page.doc).count, -1);
  EXPECT_EQ(read_damage(page.doc).count, 0);
  page.again();
  EXPECT_EQ(read_damage(page.doc).count, 0) << "an unchanged layout damages nothing";
  // The page was laid out at 800 wide, and another viewport size makes the record full again.
  velt_layout_document(page.doc, 640, 600);
  EXPECT_EQ(read_damage(page.doc).count, -1) << "a new viewport";
  Node *p = page.by_id("a");
  EXPECT_EQ(velt_layout_damage(p, nullptr, 4), -1) << "not a document";
  EXPECT_EQ(velt_layout_damage(nullptr, nullptr, 4), -1);
}

TEST(Damage, BodyOrHtmlStyleChangeRepaintsAll) {
  for (const char *target : {"body", "html"}) {
    Tracked page(kThree);
    Node **found;
    int32_t n = 0;
    found = velt_query(page.doc, target, 1, &n);
    ASSERT_EQ(n, 1);
    velt_element_set_attr(found[0], "style", "background:#fa0");
    // The query hands over an array to free; the nodes in it still belong to the document.
    free(found);
    page.update();
    EXPECT_EQ(read_damage(page.doc).count, -1) << target;
  }
}

TEST(Damage, RecolouredParagraphGivesItsSubtreeInk) {
  Tracked page(kThree);
  // Must be taken before the update, which may replace or move the box and its fragments.
  Rect old_ink = paragraph_ink(page.box("b"));
  velt_element_set_attr(page.by_id("b"), "style", "color:red");
  page.update();
  Damage d = read_damage(page.doc);
  ASSERT_GE(d.count, 1);
  Rect u = union_of(d.rects);
  expect_rect(u, grow(old_ink, paragraph_ink(page.box("b"))));
  // The damage stays between the neighbours, so a change of colour does not repaint them.
  EXPECT_GE(u.y0, border_box(page.box("a")).y0);
  EXPECT_LE(u.y1, border_box(page.box("c")).y0);
}

TEST(Damage, NewTextOfTheSameHeightGivesOldAndNewOwnInk) {
  Tracked page(kThree);
  Rect old_ink = paragraph_ink(page.box("b"));
  Node *text = page.by_id("b")->first_child;
  // The 20 is the length of the new text in bytes.
  velt_node_set_data(text, "a much longer middle", 20);
  page.update();
  Damage d = read_damage(page.doc);
  ASSERT_GE(d.count, 1);
  expect_rect(union_of(d.rects), grow(old_ink, paragraph_ink(page.box("b"))));
}

TEST(Damage, InsertedAndRemovedElementsGiveTheirOwnInk) {
  Tracked page(kThree);
  // Once the element is removed there is no box left to measure.
  Rect gone = paragraph_ink(page.box("c"));
  velt_node_remove(page.by_id("c"));
  page.update();
  // The body's box changed height too, so its own ink (its border box) joins.
  Damage d = read_damage(page.doc);
  // Asks for cover and not for equality, because the body's own box is in the damage too.
  EXPECT_TRUE(holds(d, gone));

  Node *p = velt_element_new(page.doc, VELT_NS_HTML, "p");
  velt_element_set_attr(p, "id", "n");
  velt_node_append(p, velt_text_new(page.doc, "new", 3));
  // The paragraph is complete before it joins the body, so the update meets it with its id and
  // text in place.
  velt_node_append(page.by_id("a")->parent, p);
  page.update();
  d = read_damage(page.doc);
  EXPECT_TRUE(holds(d, paragraph_ink(page.box("n"))));
}

TEST(Damage, VideoIsDamagedByEveryLayout) {
  Tracked page("<p>x</p><video id=v style='display:block;width:40px;height:30px'></video>");
  // Nothing changes between the rounds. The second one shows that the video is reported again and
  // not just the first time.
  for (int i = 0; i < 2; i++) {
    page.again();
    Damage d = read_damage(page.doc);
    ASSERT_EQ(d.count, 1);
    expect_rect(d.rects[0], border_box(page.box("v")));
  }
}

TEST(Damage, RectanglesMergeAndContainedOnesAreDropped) {
  Tracked page(kThree);
  // These are 33 separate strips, one more than the record holds: the first 32 merge into 0 to
  // 315, and the last, 320 to 325, stays on its own.
  for (int i = 0; i < 33; i++) {
    float r[4] = {static_cast<float>(10 * i), 0, static_cast<float>(10 * i + 5), 5};
    damage_rect(page.doc, r);
  }
  Damage d = read_damage(page.doc);
  ASSERT_EQ(d.count, 2);
  expect_rect(d.rects[0], {0, 0, 315, 5});
  expect_rect(d.rects[1], {320, 0, 325, 5});

  const float rs[3][4] = {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 40, 5, 50}};
  for (const auto &r : rs) damage_rect(page.doc, r);
  // The first lies within an earlier rectangle and the second has no width, so neither alters the
  // result.
  const float inside[4] = {2, 2, 8, 8}, empty[4] = {5, 5, 5, 9};
  damage_rect(page.doc, inside);
  damage_rect(page.doc, empty);
  // With room for one, the three are joined into the box around them: 0, 0 to 30, 50.
  d = read_damage(page.doc, 1);
  ASSERT_EQ(d.count, 1);
  expect_rect(d.rects[0], {0, 0, 30, 50});

  damage_rect(page.doc, rs[0]);
  EXPECT_EQ(read_damage(page.doc, 0).count, -1) << "no room for a recorded rectangle";
  // The read before had no room and still emptied the record.
  EXPECT_EQ(read_damage(page.doc, 0).count, 0) << "reset after every read";
}

TEST(Damage, ElementFreedBetweenLayoutsWhileTracking) {
  Tracked page("<div id=d><p id=x>gone <b>soon</b></p></div><p>stays</p>");
  velt_node_free(page.by_id("d"));
  page.update();
  EXPECT_EQ(read_damage(page.doc).count, -1) << "freeing a node drops the old layout";
  page.again();
  EXPECT_EQ(read_damage(page.doc).count, 0);
}

TEST(Damage, FocusDamagesOldThenNewOnlyOnChange) {
  Tracked page(kThree);
  Node *a = page.by_id("a"), *c = page.by_id("c");
  velt_set_focus(page.doc, a, 0);
  Damage d = read_damage(page.doc);
  ASSERT_EQ(d.count, 1);
  expect_rect(d.rects[0], paragraph_ink(page.box("a")));
  velt_set_focus(page.doc, a, 0);
  EXPECT_EQ(read_damage(page.doc).count, 0) << "the same focus again";
  velt_set_focus_range(page.doc, c, 1, 3);
  d = read_damage(page.doc);
  // Moving the focus damages the element that loses it first, then the one that gains it.
  ASSERT_EQ(d.count, 2);
  expect_rect(d.rects[0], paragraph_ink(page.box("a")));
  expect_rect(d.rects[1], paragraph_ink(page.box("c")));
  int32_t caret = -1;
  EXPECT_EQ(velt_get_focus(page.doc, &caret), c);
  EXPECT_EQ(caret, 3);
  EXPECT_EQ(velt_get_focus_anchor(page.doc), 1);
  // Asked of an element and not of the document, the focus is null and the anchor 0.
  EXPECT_EQ(velt_get_focus(a, &caret), nullptr);
  EXPECT_EQ(velt_get_focus_anchor(a), 0);
}

// An image that arrives after the first layout.
struct LateImage {
  imgfix::Bytes gif;
  bool ready = false;
  // Returns 2 for any other address, 1 while the image is not ready and 0 with the data. The
  // buffer comes from malloc and is handed over, not freed here.
  static int fetch(void *user, const char *url, uint8_t **data, size_t *len) {
    auto *self = static_cast<LateImage *>(user);
    if (!strstr(url, "late.gif")) return 2;
    if (!self->ready) return 1;
    *len = self->gif.size();
    *data = static_cast<uint8_t *>(malloc(*len));
    memcpy(*data, self->gif.data(), *len);
    return 0;
  }
};

imgfix::Bytes tiny_gif(uint16_t w, uint16_t h) {
  imgfix::GifRecipe s;
  s.screen_w = s.frame_w = w;
  s.screen_h = s.frame_h = h;
  s.global_table = imgfix::four_colours();
  // Each pixel uses colour 1, and 2 bits are enough for the four colours. Widening w first keeps
  // the product from overflowing an int.
  s.lzw = imgfix::lzw_literals(imgfix::Bytes(size_t{w} * h, 1), 2);
  return imgfix::gif_encode(s);
}

TEST(Damage, ArrivingImagesAskForALayoutOrARepaint) {
  for (bool sized : {false, true}) {
    LateImage late{tiny_gif(8, 6)};
    std::string html = sized ? "<img id=i src=late.gif width=8 height=6>" : "<img id=i src=late.gif>";
    // Built by hand and not with LaidOut, because the fetch function has to be set before the page
    // is first styled.
    Node *doc = velt_html_parse(html.data(), html.size(), nullptr);
    velt_fonts_stub(1);
    StyleOptions o{};
    o.document_url = "http://x.test/";
    o.fetch = LateImage::fetch;
    o.fetch_user = &late;
    velt_style_document(doc, &o);
    EXPECT_EQ(velt_layout_images(doc), 0) << "no layout";
    velt_layout_document(doc, 400, 300);
    // This read starts the tracking, so the repaint below can be reported as a single rectangle.
    EXPECT_EQ(velt_layout_damage(doc, nullptr, 0), -1);
    EXPECT_EQ(velt_layout_images(doc), 0) << "still pending";
    late.ready = true;
    // With both attributes given, the box already has its size and a repaint (1) is enough;
    // without them the size changes and a layout (2) is needed.
    EXPECT_EQ(velt_layout_images(doc), sized ? 1 : 2);
    if (sized) {
      float r[4];
      ASSERT_EQ(velt_layout_damage(doc, r, 4), 1);
      EXPECT_FLOAT_EQ(r[2], 8);
      EXPECT_FLOAT_EQ(r[3], 6);
    }
    EXPECT_EQ(velt_layout_images(doc), 0) << "shown once";
    velt_node_free(doc);
  }
}

}  // namespace
