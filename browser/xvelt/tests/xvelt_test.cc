// The program's pure parts and its command line, without a display.
#include <gtest/gtest.h>

#include <cstring>

#include "fetch_helpers.h"
#include "harness.h"
#include "xvelt.h"

namespace {

using namespace harness;

TEST(PutList, NinthRectangleMergesTheEightIntoTheirBox) {
  RectList list{};
  // Every rectangle lies inside the 1000 by 1000 window, so clipping changes nothing and all eight
  // slots fill up.
  for (int i = 0; i < 8; ++i) put_list_add(&list, {10 * i, 5 * i, 4, 3}, 1000, 1000);
  EXPECT_EQ(list.n, 8);
  put_list_add(&list, {500, 600, 7, 8}, 1000, 1000);
  ASSERT_EQ(list.n, 2);
  EXPECT_EQ(list.r[0].x, 0);
  EXPECT_EQ(list.r[0].y, 0);
  // The last of the eight starts at (70, 35) and measures 4 by 3, so the box ends at 70 + 4 = 74
  // and 35 + 3 = 38.
  EXPECT_EQ(list.r[0].w, 74);
  EXPECT_EQ(list.r[0].h, 38);
  EXPECT_EQ(list.r[1].x, 500);
  EXPECT_EQ(list.r[1].h, 8);
}

TEST(PutList, ClipsToTheWindowAndDropsEmptyRectangles) {
  RectList list{};
  // Clipping moves the origin and shortens the size together: x runs from -5 to 15 and keeps 0 to
  // 15, y runs from -10 to 20 and keeps 0 to 20.
  put_list_add(&list, {-5, -10, 20, 30}, 100, 80);
  put_list_add(&list, {90, 70, 50, 50}, 100, 80);
  // This one ends exactly at x = 0 and the next starts exactly at x = 100, so both are left with
  // no width and must not take a slot.
  put_list_add(&list, {-20, 0, 20, 10}, 100, 80);
  put_list_add(&list, {100, 0, 5, 5}, 100, 80);
  ASSERT_EQ(list.n, 2);
  EXPECT_EQ(list.r[0].x, 0);
  EXPECT_EQ(list.r[0].y, 0);
  EXPECT_EQ(list.r[0].w, 15);
  EXPECT_EQ(list.r[0].h, 20);
  EXPECT_EQ(list.r[1].w, 10);
  EXPECT_EQ(list.r[1].h, 10);
}

TEST(ScrollbarThumb, LengthAndTopFollowTheScroll) {
  int32_t top = -1, length = -1;
  EXPECT_FALSE(scrollbar_thumb(0, 500, 500, &top, &length));  // page not taller
  EXPECT_FALSE(scrollbar_thumb(0, 500, 0, &top, &length));
  // The length is the viewport's share of the page, rounded down: 566 * 566 / 5660 = 56.6 gives
  // 56. The top starts at 34, just under the toolbar.
  ASSERT_TRUE(scrollbar_thumb(0, 5660, 566, &top, &length));  // ten viewports
  EXPECT_EQ(length, 56);
  EXPECT_EQ(top, 34);
  // At the largest scroll, content minus viewport, the thumb's lower end must meet the window's
  // bottom edge at 34 + 566.
  ASSERT_TRUE(scrollbar_thumb(5660 - 566, 5660, 566, &top, &length));
  EXPECT_EQ(top, 34 + 566 - 56);
  // The plain share would be 500 * 500 / 100000 = 2.5 pixels, so the minimum length applies.
  ASSERT_TRUE(scrollbar_thumb(0, 100000, 500, &top, &length));
  EXPECT_EQ(length, 24);  // never shorter
}

TEST(Conversion, ChannelsShiftToTheirMasks) {
  EXPECT_EQ(channel_bits(0xf800, 255), 0xf800u);  // 5 bits of a 16-bit visual
  EXPECT_EQ(channel_bits(0xf800, 0x80), 0x8000u);
  EXPECT_EQ(channel_bits(0x07e0, 0xff), 0x07e0u);
  // A five-bit mask keeps the top five bits of the byte, and 0x07 has none of them set.
  EXPECT_EQ(channel_bits(0x001f, 0x7), 0u);
  EXPECT_EQ(channel_bits(0xff0000, 0x5a), 0x5a0000u);
  // A mask wider than eight bits gets the byte at its upper end: 255 shifted left by 22, with the
  // two lowest mask bits left at zero.
  EXPECT_EQ(channel_bits(0x3ff00000, 0xff), 0x3fc00000u);  // 10 bits
  EXPECT_EQ(cube_index(0, 0, 0), 0);
  EXPECT_EQ(cube_index(255, 255, 255), 215);
  // The arguments come as B, G, R, and red weighs 36, green 6 and blue 1. The expected levels fit
  // v * 6 / 256 rounded down: 128 gives 3, 43 gives 1 and 42 gives 0.
  EXPECT_EQ(cube_index(0, 0, 128), 36 * 3);
  EXPECT_EQ(cube_index(43, 42, 0), 1);
}

TEST(Icon, AlphaComesFromTheTwoBackgrounds) {
  const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
  EXPECT_EQ(icon_pixel(white, black), 0u);  // nothing drawn
  const uint8_t solid[4] = {0x2c, 0x3e, 0x50, 255};
  EXPECT_EQ(icon_pixel(solid, solid), 0xff2c3e50u);
  // Half covered red: on white 255,128,128; on black 128,0,0.
  const uint8_t half_w[4] = {255, 128, 128, 255}, half_b[4] = {128, 0, 0, 255};
  // Red differs by 127 between the backgrounds, which gives alpha 255 - 127 = 128. The 128 seen on
  // black is then divided by that alpha, so the straight red is 255 again.
  EXPECT_EQ(icon_pixel(half_w, half_b), (128u << 24) | (255u << 16));
}

TEST(Bars, StatusTextIsEscapedIntoTheTemplate) {
  EXPECT_EQ(strlen(toolbar_html), 911u);
  EXPECT_EQ(strlen(findbar_html), 690u);
  Node *doc = status_doc_build("<b id=x>bold</b> & <img src=a>", 300);
  // Starting from -1 shows that the query itself wrote the 0. Markup in a status text must come
  // out as characters, never as elements.
  int32_t n = -1;
  Node **found = velt_query(doc, "b, img", 0, &n);
  EXPECT_EQ(n, 0);
  free(found);
  char *text = velt_node_serialize(doc, 1, nullptr);
  EXPECT_NE(strstr(text, "&lt;b id=x&gt;bold&lt;/b&gt; &amp; &lt;img"), nullptr) << text;
  free(text);
  velt_node_free(doc);
}

// The program without a display.
struct Cli : ::testing::Test {
  TempHome home;
  // DISPLAY is removed after the home's variables are merged, so a display in the tester's own
  // environment can't turn a run without a window into one with a window.
  RunResult run(const std::vector<std::string> &args, bool display = false) {
    std::vector<std::string> argv{bin_path("xvelt")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env.merge(home.env());
    if (!display) o.env.unset("DISPLAY");
    o.timeout = 60000ms;
    return run_program(argv, o);
  }
};

TEST_F(Cli, UsageErrorsGiveStatusTwo) {
  // Three options lack their value and two are unknown. The last case puts the bad option after
  // the URL, so parsing must not stop at the first plain argument.
  const std::vector<std::vector<std::string>> cases = {{"-w"}, {"-q"}, {"-H"}, {"-o"}, {"about:blank", "-x"}};
  for (const auto &args : cases) {
    RunResult r = run(args);
    EXPECT_TRUE(r.exited(2)) << args[0];
    EXPECT_EQ(r.err, "usage: xvelt [-s] [-w W] [-H H] [-o out.png] [URL]\n") << args[0];
  }
}

TEST_F(Cli, WithoutADisplayItSaysSo) {
  RunResult r = run({"about:blank"});
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "xvelt: cannot open the display\n");
}

// The match is exact, so blended edge pixels of a glyph don't count; at least one fully covered
// pixel is needed.
bool has_color(const Image &img, uint32_t color) {
  for (uint32_t p : img.pixels)
    if (p == color) return true;
  return false;
}

TEST_F(Cli, RendersTheStartPageToPngWithoutADisplay) {
  std::string out = home.home() + "/out.png";
  RunResult r = run({"-o", out, "-w", "800", "-H", "600"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  Image img = load_png(out);
  EXPECT_EQ(img.width, 800);
  // The -H value is the window's height, and the picture holds the page without the toolbar: 600 -
  // 34 = 566.
  EXPECT_EQ(img.height, 566);
  EXPECT_TRUE(has_color(img, 0x5a3e9c));  // the heading
}

TEST_F(Cli, RendersAPageFromTheNetworkToPng) {
  using namespace fetch_test;
  NEED_NGINX();
  Nginx server;
  ASSERT_TRUE(server.ok);
  server.dir.write("www/page.html",
                   "<!DOCTYPE html><style>body{margin:0;background:#123456}div{height:50px;background:#fedcba}"
                   "</style><div></div>");
  std::string out = home.home() + "/page.png";
  RunResult r = run({"-s", "-w", "300", "-H", "200", "-o", out, server.url("/page.html")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  Image img = load_png(out);
  ASSERT_EQ(img.width, 300);
  ASSERT_EQ(img.height, 166);
  // The div covers rows 0 to 49 because the body has no margin, so row 10 shows the div's color
  // and row 100 the body's background.
  EXPECT_EQ(img.pixel(10, 10), 0xfedcbau);
  EXPECT_EQ(img.pixel(10, 100), 0x123456u);
}

TEST_F(Cli, AnUnreachablePageIsWrittenAsItsErrorPageAndFails) {
  std::string out = home.home() + "/error.png";
  std::string url = "http://127.0.0.1:" + fetch_test::free_port() + "/gone.html";
  RunResult r = run({"-s", "-w", "300", "-H", "200", "-o", out, url});
  EXPECT_TRUE(r.exited(1)) << r.err;
  // Finding the prefix at position 0 is a starts-with test. The reason that follows the URL is
  // left open, since its wording may differ.
  EXPECT_EQ(r.err.rfind("xvelt: " + url + ": ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  // The picture must exist although the exit status is 1: a failed load still writes a page of the
  // requested size.
  Image img = load_png(out);
  EXPECT_EQ(img.width, 300);
  EXPECT_EQ(img.height, 166);
}

}  // namespace
