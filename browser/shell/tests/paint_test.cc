// Painting into memory buffers: partial and scroll repaints against a fresh
// full paint, the overlays, zoom, size and the scroll clamp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell_helpers.h"

using namespace shell_test;

namespace {

// Stripes of colour and text, 3000 px tall.
const char tall_page[] =
    "<body style='margin:0'><style>div{height:37px;font:14px sans-serif}div:nth-child(3n){background:#36c}"
    "div:nth-child(3n+1){background:#e92}</style>";

// Eighty rows of 37 px make 2960 px. The style element is the body's first child, so row i is
// child i + 2: row 0 has no stripe, row 1 is child 3 and blue, row 2 is child 4 and orange.
std::string tall_markup() {
  std::string html = tall_page;
  for (int i = 0; i < 80; ++i)
    html += "<div id=d" + std::to_string(i) + ">row " + std::to_string(i) + "</div>";
  return html;
}

// Fixture with a 320 by 240 view. w and h repeat the size given to shell_resize, and the buffers
// hold four bytes per pixel with a stride of w * 4, so a test that resizes the shell must keep
// them equal.
struct PaintTest : ShellTest {
  int32_t w = 0, h = 0;
  void SetUp() override {
    ShellTest::SetUp();
    velt_fonts_stub(1);
    shell_resize(shell, 320, 240);
    w = 320, h = 240;
  }
  std::vector<uint8_t> buffer(uint8_t fill = 0) const {
    return std::vector<uint8_t>(size_t(w) * h * 4, fill);
  }
  // Paints the current state in a second shell that has no earlier paint to build on. The live
  // document is serialized, so attribute changes made by a test carry over. Only the URL, size,
  // byte order and scroll position are copied besides; zoom, find marks, selection and popup are
  // not, so compare only when those are unset.
  std::vector<uint8_t> fresh() {
    std::vector<uint8_t> b = buffer();
    Shell *other = shell_new(nullptr, nullptr, 0);
    shell_resize(other, w, h);
    char *html = velt_node_serialize(shell->doc, 0, nullptr);
    shell_load_html(other, html, shell_url(shell));
    free(html);
    other->bgra = shell->bgra;
    other->scroll_y = shell->scroll_y;
    shell_apply_scroll(other);
    shell_paint(other, b.data(), w * 4);
    shell_free(other);
    return b;
  }
};

// The largest difference of one channel between two buffers.
int max_diff(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  int most = 0;
  // Bytes are promoted to int before the subtraction, so 0 - 255 gives -255 and not a wrapped
  // value. The loop runs over the size of a, so b must be at least as long.
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// Points at the four bytes of one pixel and is valid only as long as the buffer. At w = 320, pixel
// (10, 94) starts at byte (94 * 320 + 10) * 4 = 120360.
const uint8_t *px(const std::vector<uint8_t> &b, int32_t w, int x, int y) {
  return &b[(size_t(y) * w + x) * 4];
}

TEST(DamageList, MergesWhenTheUnionCostsNoMore) {
  // Rectangles are left, top, right, bottom. In the first case the union covers 150 px against 200
  // for the two apart, so they merge; in the second it is 900 against 200, so they stay apart. The
  // third is the tie, 200 against 200, and merges.
  const struct {
    int32_t a[4], b[4];
    int count;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 0, 15, 10}, 1},
      {{0, 0, 10, 10}, {20, 20, 30, 30}, 2},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, 1},
      {{0, 0, 10, 10}, {2, 2, 4, 4}, 1},
  };
  for (const auto &c : cases) {
    int32_t list[4][4];
    int32_t n = damage_list_add(list, 0, c.a);
    n = damage_list_add(list, n, c.b);
    EXPECT_EQ(n, c.count) << c.b[0];
    if (n == 1) {
      EXPECT_EQ(list[0][0], std::min(c.a[0], c.b[0]));
      EXPECT_EQ(list[0][2], std::max(c.a[2], c.b[2]));
    }
  }
  // A rectangle that joins two others pulls them into one after the restart.
  int32_t list[4][4];
  // l and r stay apart, as their union is 300 against 200. mid joins l first, 250 against 300, and
  // only that grown rectangle is then checked against r, 300 against 350.
  const int32_t l[4] = {0, 0, 10, 10}, r[4] = {20, 0, 30, 10}, mid[4] = {5, 0, 25, 10};
  int32_t n = damage_list_add(list, 0, l);
  n = damage_list_add(list, n, r);
  n = damage_list_add(list, n, mid);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(list[0][0], 0);
  EXPECT_EQ(list[0][2], 30);
}

TEST_F(PaintTest, ChangedOnlyRepaintsMatchAFreshPaint) {
  std::string html = tall_markup();
  shell_load_html(shell, html.c_str(), "http://127.0.0.1:9/tall.html");
  // The 0x11 fill is a marker: a refused call must leave each byte of it in place.
  std::vector<uint8_t> buf = buffer(0x11);
  int32_t rects[32 * 4];
  for (int32_t cap : {2, 33}) {
    EXPECT_EQ(shell_paint_changed(shell, buf.data(), w * 4, rects, cap), -1);
    EXPECT_EQ(max_diff(buf, buffer(0x11)), 0);  // nothing painted
  }
  EXPECT_EQ(shell_paint_changed(shell, buf.data(), w * 4, rects, 8), -1);  // nothing painted yet
  shell_paint(shell, buf.data(), w * 4);
  EXPECT_EQ(shell_paint_changed(shell, buf.data(), w * 4, rects, 8), 0);
  // Even a resize to the same size calls for a full paint. The second refusal shows that asking
  // does not clear that need; only shell_paint does.
  shell_resize(shell, w, h);
  EXPECT_EQ(shell_paint_changed(shell, buf.data(), w * 4, rects, 8), -1);
  EXPECT_EQ(shell_paint_changed(shell, buf.data(), w * 4, rects, 8), -1);
  shell_paint(shell, buf.data(), w * 4);

  // Row 2 starts at y = 74, so the pixel read below at y = 94 lies inside it. Green is byte 1 in
  // both byte orders, and #0a0 gives 0xaa there.
  velt_element_set_attr(first(shell, "#d2"), "style", "background:#0a0;height:37px");
  ASSERT_TRUE(velt_document_update(shell->doc));
  int32_t n = shell_paint_changed(shell, buf.data(), w * 4, rects, 8);
  ASSERT_GE(n, 1);
  // The results are x, y, width and height, so this is the area of the first rectangle, which must
  // be less than the whole view.
  EXPECT_LT(rects[2] * rects[3], w * h);
  EXPECT_LE(max_diff(buf, fresh()), 2);
  EXPECT_EQ(px(buf, w, 10, 2 * 37 + 20)[1], 0xaa);

  // A child frame's and the popup's damage (the popup's in view pixels).
  shell_scroll_to(shell, 100);
  shell_paint(shell, buf.data(), w * 4);
  shell->frame_damaged = 1;
  // Both are given as corners. The frame is in page pixels, so with a scroll of 100 its top moves
  // from 120 to 20. The popup's bottom of 300 is cut to the view height of 240, which leaves 40
  // rows.
  const int32_t frame[4] = {10, 120, 50, 160}, popup[4] = {200, 200, 230, 300};
  memcpy(shell->frame_damage, frame, sizeof frame);
  shell->popup_damaged = 1;
  memcpy(shell->popup_damage, popup, sizeof popup);
  ASSERT_EQ(shell_paint_changed(shell, buf.data(), w * 4, rects, 3), 2);
  const int32_t want[8] = {200, 200, 30, 40, 10, 20, 40, 40};  // the popup first, cut at the bottom
  EXPECT_EQ(std::vector<int32_t>(rects, rects + 8), std::vector<int32_t>(want, want + 8));
  EXPECT_EQ(shell->frame_damaged + shell->popup_damaged, 0);
}

TEST_F(PaintTest, ScrollRepaintsMatchAFreshPaint) {
  std::string html = tall_markup();
  shell_load_html(shell, html.c_str(), "http://127.0.0.1:9/tall.html");
  std::vector<uint8_t> buf = buffer();
  shell_paint(shell, buf.data(), w * 4);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t dy = -1;
  EXPECT_EQ(shell_paint_scroll(shell, buf.data(), w * 4, &dy), 1);
  EXPECT_EQ(dy, 0);
  // The moves are 100, -60, 220, 0 and 740. The first four are shorter than the 240 px view and
  // can reuse the old pixels; the last leaves nothing to reuse and is refused.
  for (int32_t to : {100, 40, 260, 500 - h, 1000}) {
    int32_t before = shell->scroll_y;
    shell_scroll_to(shell, to);
    int32_t moved = shell->scroll_y - before;
    if (std::abs(moved) >= h) {
      EXPECT_EQ(shell_paint_scroll(shell, buf.data(), w * 4, &dy), 0) << to;
      // After a refusal the buffer still shows the old position, so a full paint has to bring it
      // up to date before the next scroll repaint.
      shell_paint(shell, buf.data(), w * 4);
      continue;
    }
    ASSERT_EQ(shell_paint_scroll(shell, buf.data(), w * 4, &dy), 1) << to;
    EXPECT_EQ(dy, moved);
    EXPECT_LE(max_diff(buf, fresh()), 2) << to;
  }
  // Exactly one viewport: repaint all.
  shell_scroll_to(shell, shell->scroll_y + h);
  EXPECT_EQ(shell_paint_scroll(shell, buf.data(), w * 4, &dy), 0);
}

TEST_F(PaintTest, OverlaysBlendInTheHostOrder) {
  shell_load_html(shell, "<body style='margin:0;background:#fff'>", "http://127.0.0.1:9/white.html");
  std::vector<uint8_t> buf = buffer();
  shell->find_count = 1;
  const float find[4] = {10, 10, 20, 5};
  memcpy(shell->find_rect, find, sizeof find);
  // The left edge is rounded as floor(50.4 + 0.5) = 50, so column 50 is the first one selected.
  float sel[4] = {50.4f, 10, 10, 10};
  shell->sel_doc = shell->doc;
  shell->sel_rects = static_cast<float *>(malloc(sizeof sel));
  memcpy(shell->sel_rects, sel, sizeof sel);
  shell->sel_rect_count = 1;
  // The byte order swaps only bytes 0 and 2; green and alpha keep their places. The page is white,
  // so any channel below 255 comes from an overlay.
  for (int32_t bgra : {0, 1}) {
    shell_bgra(shell, bgra);
    shell_paint(shell, buf.data(), w * 4);
    const uint8_t *f = px(buf, w, 30, 15);  // trunc(x + w + 1) = 31: column 30 is inside
    EXPECT_EQ(f[bgra ? 2 : 0], 255);
    EXPECT_EQ(f[1], 202);
    EXPECT_EQ(f[bgra ? 0 : 2], 127);
    EXPECT_EQ(f[3], 255);
    EXPECT_EQ(px(buf, w, 31, 15)[1], 255);
    const uint8_t *s = px(buf, w, 50, 12);
    EXPECT_EQ(s[bgra ? 2 : 0], 158);
    EXPECT_EQ(s[1], 198);
    EXPECT_EQ(s[bgra ? 0 : 2], 242);
    EXPECT_EQ(px(buf, w, 60, 12)[0], 255);  // floor(60.4 + 0.5) = 60 ends it
  }
  // A selection of another document is not drawn.
  shell->sel_doc = nullptr;
  shell_bgra(shell, 0);
  shell_paint(shell, buf.data(), w * 4);
  EXPECT_EQ(px(buf, w, 50, 12)[0], 255);

  // The popup: border, track and thumb in light colours.
  shell->popup_select = first(shell, "body");
  shell->popup_owner = shell->doc;
  // The one pixel border leaves 60 rows inside, 101 to 160, and the 10 px bar lies just within the
  // right border, so x = 170 and 172 both fall on it. A thumb in proportion would be 60 * 60 / 600
  // = 6 rows, less than the 16 expected here.
  shell->popup_x = 100, shell->popup_y = 100, shell->popup_w = 80, shell->popup_h = 62;
  shell->popup_bar_w = 10, shell->popup_content_h = 600, shell->popup_scroll = 0;
  shell_paint(shell, buf.data(), w * 4);
  EXPECT_EQ(px(buf, w, 100, 100)[0], 0x76);
  EXPECT_EQ(px(buf, w, 170, 150)[0], 0xf0);  // track below the 16 px thumb
  EXPECT_EQ(px(buf, w, 172, 105)[0], 0xa0);  // thumb
  // Dark, scrolled half way: the thumb moves (60 - 16) * 270 / 540 = 22 rows down.
  shell->popup_dark = 1;
  shell->popup_scroll = 270;
  shell_paint(shell, buf.data(), w * 4);
  EXPECT_EQ(px(buf, w, 100, 100)[0], 0x8f);
  // The thumb now covers rows 123 to 138, so 105 and 140 show the track on either side of it and
  // 130 the thumb.
  EXPECT_EQ(px(buf, w, 172, 105)[0], 0x2b);
  EXPECT_EQ(px(buf, w, 172, 130)[0], 0x8f);
  EXPECT_EQ(px(buf, w, 172, 140)[0], 0x2b);
  shell->popup_select = nullptr;
}

TEST_F(PaintTest, ZoomAndScrollLimits) {
  shell_load_html(shell, "<body style='margin:0'><div style='height:5000px'>", "http://127.0.0.1:9/z.html");
  // Zoom is held between 0.1 and 10; values outside are moved to the nearer end and not refused.
  shell_zoom(shell, 20);
  EXPECT_FLOAT_EQ(shell_get_zoom(shell), 10);
  shell_zoom(shell, 0.05f);
  EXPECT_FLOAT_EQ(shell_get_zoom(shell), 0.1f);
  shell_zoom(shell, 1);
  shell_scroll_to(shell, 300);
  shell_zoom(shell, 2);
  // The scroll position is kept in zoomed pixels, so doubling the zoom turns 300 into 600 and
  // keeps the same content at the top.
  EXPECT_EQ(shell->scroll_y, 600);
  EXPECT_FLOAT_EQ(shell->content_h, 10000);
  shell_scroll_to(shell, 1 << 30);
  int32_t scroll, content, view;
  shell_view(shell, &scroll, &content, &view);
  EXPECT_EQ(content, 10000);
  EXPECT_EQ(view, h);
  EXPECT_EQ(scroll, 10000 - h);

  // Colours and zoom: a change asks for a full repaint, the same value does not.
  std::vector<uint8_t> buf = buffer();
  shell_paint(shell, buf.data(), w * 4);
  // Any nonzero value is stored as 1, which is why the later call with 1 counts as no change.
  shell_dark(shell, 7);
  EXPECT_EQ(shell->dark, 1);
  EXPECT_EQ(shell->repaint_all, 1);
  shell_paint(shell, buf.data(), w * 4);
  shell_dark(shell, 1);
  shell_zoom(shell, 2);
  EXPECT_EQ(shell->repaint_all, 0);

  shell_load_html(shell, "<p>short", "http://127.0.0.1:9/short.html");
  // The page is shorter than the view, so the furthest scroll position is 0 and not a negative
  // number.
  shell_scroll_to(shell, 400);
  EXPECT_EQ(shell->scroll_y, 0);
}

// Taller than 2^31 px: the scroll and paint arithmetic holds (UBSan sees
// no overflow), the page scrolls as far as the limit and paints its band.
TEST_F(PaintTest, PagesTallerThanTheIntegerRange) {
  shell_load_html(shell, "<body style='margin:0'><div style='height:3e9px'></div><p>x",
                  "http://127.0.0.1:9/tall.html");
  EXPECT_GT(shell->content_h, 2.2e9f);
  std::vector<uint8_t> buf = buffer();
  shell_paint(shell, buf.data(), w * 4);
  // The reported height is capped at 0x3FFFFFFF, so the last scroll position is 1073741823 - 240 =
  // 1073741583. 1 << 30 is one more than the cap and ends at the same place as INT32_MAX, so that
  // step does not move.
  for (int32_t to : {INT32_MAX, 1 << 30, INT32_MIN}) {
    shell_scroll_to(shell, to);
    int32_t scroll, content, view;
    shell_view(shell, &scroll, &content, &view);
    EXPECT_EQ(content, 0x3FFFFFFF) << to;
    EXPECT_EQ(scroll, to < 0 ? 0 : 0x3FFFFFFF - h) << to;
    int32_t dy = 0;
    // Jumps of a view or more are refused by the scroll repaint, so the full paint takes over and
    // the changed-only call after it has an up-to-date buffer.
    if (!shell_paint_scroll(shell, buf.data(), w * 4, &dy)) shell_paint(shell, buf.data(), w * 4);
    int32_t rects[32 * 4];
    shell_paint_changed(shell, buf.data(), w * 4, rects, 32);
  }
  // The loop ended with INT32_MIN, so the view is at the top and End has to cover the whole
  // distance.
  shell_key(shell, "End", "", 0);
  EXPECT_EQ(shell->scroll_y, 0x3FFFFFFF - h);
  // The position plus INT32_MAX does not fit in 32 bits, so the sum has to be limited without
  // overflowing.
  shell_scroll(shell, INT32_MAX);
  EXPECT_EQ(shell->scroll_y, 0x3FFFFFFF - h);
}

TEST_F(PaintTest, DirtyRectangleInTheViewport) {
  // The media rectangle is x, y, width and height in page pixels, and the result is in view
  // pixels. In the first case x runs from 10.5 to 30.5 and becomes columns 10 to 30, 21 wide; y
  // runs from 50 to 80 and takes one extra row, 31 high. The second lies above the view and leaves
  // the outputs at 0. The third is cut at 320 and 240.
  shell->scroll_y = 100;
  const struct {
    float r[4];
    int32_t ok, x, y, w, h;
  } cases[] = {
      {{10.5f, 150, 20, 30}, 1, 10, 50, 21, 31},
      {{-5, 90, 10, 5}, 0, 0, 0, 0, 0},
      {{300, 300, 100, 100}, 1, 300, 200, 20, 40},
  };
  for (const auto &c : cases) {
    memcpy(shell->media_rect, c.r, sizeof c.r);
    int32_t x = 0, y = 0, dw = 0, dh = 0;
    EXPECT_EQ(shell_dirty(shell, &x, &y, &dw, &dh), c.ok);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(dw, c.w);
    EXPECT_EQ(dh, c.h);
  }
}

TEST_F(PaintTest, WhiteWithoutAPage) {
  // The buffer starts at zero, so finding 255 in each byte, alpha included, proves that the call
  // filled it although it returned null.
  std::vector<uint8_t> buf = buffer(0);
  EXPECT_EQ(shell_paint_rect(shell, buf.data(), w * 4, 0, 0, w, h), nullptr);
  EXPECT_EQ(max_diff(buf, buffer(255)), 0);
}

}  // namespace
