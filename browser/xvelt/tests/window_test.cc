// The window under Xvfb: its properties, its pixels at several depths and
// without MIT-SHM, the overlays, the close request and the redraw check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "xvelt_window.h"
// Xlib's macros after the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "x11/ewmh.h"

namespace {


// A text padded to n bytes that gzip cannot shrink, so that /late/ takes n / 1500 seconds.
std::string padded(std::string text, size_t n, const char *open = "<!--", const char *close = "-->") {
  // The fixed seed gives the same bytes on each run.
  std::mt19937 random(7);
  text += open;
  while (text.size() < n) text += static_cast<char>('a' + random() % 26);
  // The closing mark comes on top of the n bytes; without it the padding would swallow whatever
  // follows.
  return text + close;
}

const char *plain_page =
    "<!DOCTYPE html><title>Colours</title><style>body{margin:0;background:#fafafa;font:16px sans-serif}"
    "div{margin:20px;height:60px;background:#3366cc;border:4px solid #cc3333}p{color:#202020}</style>"
    "<div></div><p>Some text to compare</p>";

// Channel 0 is shifted down by 16 bits, 1 by 8 and 2 by none.
unsigned channel(uint32_t p, int c) { return (p >> (16 - 8 * c)) & 0xff; }

// How the window's visual shows a colour byte of channel c (0 red).
using Quantize = unsigned (*)(unsigned v, int c);
unsigned exact(unsigned v, int) { return v; }
unsigned rgb565(unsigned v, int c) {
  // Green keeps six bits and the others five; the top bits are repeated in the freed low ones, so
  // that 255 stays 255. Green 0x66 is 102: 100 from the upper six bits, plus 1, gives 101.
  if (c == 1) return ((v >> 2) << 2) | (v >> 6);
  return ((v >> 3) << 3) | (v >> 5);
}
// Six levels per channel, 51 apart: 250 * 6 / 256 is cut to 5, which shows as 255, and 204 gives
// 4, which stays 204.
unsigned cube(unsigned v, int) { return ((v * 6) >> 8) * 51; }

// Channels of the window below the toolbar more than 2 away from the reference.
int differences(const Image &window, const Image &ref, Quantize q) {
  // A wrong size gives -1, so only 0 means equal and an empty or unfinished screenshot cannot
  // pass.
  if (window.width != ref.width || window.height != ref.height + 34) return -1;
  int bad = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int want = static_cast<int>(q(channel(ref.pixel(x, y), c), c));
        int got = static_cast<int>(channel(window.pixel(x, y + 34), c));
        // Each channel counts by itself, so one wrong pixel can add up to three.
        bad += std::abs(want - got) > 2;
      }
  return bad;
}

struct Depth {
  const char *name;
  int depth;
  bool shm;
  Quantize quantize;
};

// Lets the test framework print the case's name in messages instead of the bytes of the struct.
void PrintTo(const Depth &d, std::ostream *os) { *os << d.name; }

struct XveltDepth : XveltWindow, ::testing::WithParamInterface<Depth> {};

TEST_P(XveltDepth, PageBelowTheToolbarEqualsThePngRender) {
  XDisplay::Options opts;
  opts.depth = GetParam().depth;
  opts.mit_shm = GetParam().shm;
  open(opts);
  server.dir.write("www/colours.html", plain_page);
  std::string url = server.url("/colours.html");
  Image ref = reference(url, 400, 300);
  // The reference leaves out the 34 px toolbar: 300 - 34.
  ASSERT_EQ(ref.height, 266);
  unsigned long win = start({"-s", "-w", "400", "-H", "300", url}, "Colours");
  ASSERT_NE(win, 0u) << proc->err();
  Image shot;
  int bad = -1;
  // The lambda leaves the last screenshot and its count in shot and bad, so after a timeout the
  // image is still saved and the check below reports how many channels differ.
  wait_until([&] { return (bad = differences(shot = grab(win), ref, GetParam().quantize)) == 0; }, 20000ms, 200ms);
  shot.save_png(shot_path(GetParam().name));
  EXPECT_EQ(bad, 0);
  if (GetParam().depth == 8) {
    // This looks at the whole window, including the toolbar that differences leaves out: at depth
    // 8 each channel has to be one of the cube's six multiples of 51.
    for (uint32_t p : shot.pixels)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(channel(p, c) % 51, 0u) << std::hex << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Visuals, XveltDepth,
                         ::testing::Values(Depth{"shm24", 24, true, exact}, Depth{"plain24", 24, false, exact},
                                           Depth{"depth16", 16, true, rgb565}, Depth{"depth8", 8, true, cube}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(XveltWindow, SmallRequestsGiveTheLeastWindowWithItsProperties) {
  open();
  server.dir.write("www/small.html", "<!DOCTYPE html><title>Small one</title><p>small");
  // parse_args raises the 50 by 50 to its least size, 100 by 84.
  unsigned long win = start({"-w", "50", "-H", "50", server.url("/small.html")}, "Small one");
  ASSERT_NE(win, 0u) << proc->err();
  std::string id = std::to_string(win);
  std::string info = run_x({"xwininfo", "-id", id});
  EXPECT_NE(info.find("Width: 100\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 84\n"), std::string::npos) << info;
  EXPECT_EQ(run_x({"xprop", "-id", id, "WM_CLASS"}), "WM_CLASS(STRING) = \"xvelt\", \"Xvelt\"\n");
  EXPECT_EQ(run_x({"xprop", "-id", id, "_NET_WM_NAME"}), "_NET_WM_NAME(UTF8_STRING) = \"Small one - Velt\"\n");

  Display *dpy = display->connect();
  ASSERT_NE(dpy, nullptr);
  XProperty icon = x_get_property(dpy, win, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL);
  ASSERT_TRUE(icon);
  // The property holds the icons one after the other, each as width, height and then its pixels.
  // The sizes 48, 32 and 16 take 2306, 1026 and 258 items, so at ends at 3590, which must be the
  // whole property.
  unsigned long at = 0;
  for (unsigned long size : {48ul, 32ul, 16ul}) {
    // Both the width and the height must exist before they are read.
    ASSERT_LT(at + 1, icon.count());
    EXPECT_EQ(icon.item(at), size);
    EXPECT_EQ(icon.item(at + 1), size);
    at += 2 + size * size;
  }
  EXPECT_EQ(at, icon.count());
  XCloseDisplay(dpy);

  EXPECT_TRUE(wait_until([&] {
    Image shot = screenshot(*display, win);
    return !shot.empty() && shot.pixel(1, 1) == 0xdfe1e5;
  }));
}

TEST_F(XveltWindow, LongPageTitlesKeepTheWindowSuffix) {
  open();
  // Longer than the 511 bytes that are kept, so the suffix is tested behind a title that has been
  // cut.
  std::string title(700, 't');
  server.dir.write("www/long.html", "<!DOCTYPE html><title>" + title + "</title>");
  // The shell keeps 511 bytes of the page's title; the window adds its suffix.
  unsigned long win = start({server.url("/long.html")}, title.substr(0, 511));
  ASSERT_NE(win, 0u) << proc->err();
  EXPECT_EQ(run_x({"xprop", "-id", std::to_string(win), "WM_NAME"}),
            "WM_NAME(STRING) = \"" + title.substr(0, 511) + " - Velt\"\n");
}

TEST_F(XveltWindow, DarkDesktopGivesDarkBars) {
  open();
  server.dir.write("www/dark.html", "<!DOCTYPE html><title>Dark one</title>");
  // The dark variant in the theme's name is what selects the dark toolbar colour checked below.
  unsigned long win = start({server.url("/dark.html")}, "Dark one", Env().set("GTK_THEME", "Adwaita:dark"));
  ASSERT_NE(win, 0u) << proc->err();
  EXPECT_TRUE(wait_until([&] {
    Image shot = screenshot(*display, win);
    return !shot.empty() && shot.pixel(1, 1) == 0x2b2b2b;
  }));
}

TEST_F(XveltWindow, TallPageShowsTheThumb) {
  open();
  server.dir.write("www/tall.html",
                   "<!DOCTYPE html><title>Tall</title><style>body{margin:0;height:2660px;background:#fff}</style>");
  unsigned long win = start({"-w", "300", "-H", "300", server.url("/tall.html")}, "Tall");
  ASSERT_NE(win, 0u) << proc->err();
  // Ten viewports of 266 px: a thumb of 26 px from row 34, at x = W - 8.
  auto thumb_shown = [&] {
    Image s = screenshot(*display, win);
    if (s.empty()) return false;
    // The thumb is six columns wide, 292 to 297, and covers rows 34 to 59. The three white pixels
    // left, right and below show that it is no larger, give or take a row at the bottom.
    for (int y = 34; y < 34 + 26; ++y)
      for (int x = 292; x < 298; ++x)
        if (s.pixel(x, y) != 0x8c8c8c) return false;
    return s.pixel(291, 40) == 0xffffff && s.pixel(298, 40) == 0xffffff && s.pixel(295, 34 + 27) == 0xffffff;
  };
  EXPECT_TRUE(wait_until(thumb_shown, 20000ms));
  screenshot(*display, win).save_png(shot_path("tall"));
}

TEST_F(XveltWindow, StatusBoxShowsWhileThePageLoads) {
  open();
  // At 1500 bytes per second 6000 bytes take about four seconds, which leaves time to see the box.
  server.dir.write("www/late/page.html",
                   padded("<!DOCTYPE html><title>Late</title><style>body{background:#204060}</style>", 6000));
  std::vector<std::string> argv{bin_path("xvelt"), "-w", "400", "-H", "300", server.url("/late/page.html")};
  RunOptions o;
  o.env.merge(env());
  // Started directly, because the box has to be seen before the page's title is on the window.
  proc = std::make_unique<Process>(argv, o);
  // Without a window manager the window sits at the root's corner, untitled for now.
  auto box_shown = [&] {
    Image s = screenshot(*display);
    // Root and window coordinates agree here, so row 299 is the window's last one, and row 289
    // lies inside the box at the bottom.
    return !s.empty() && s.pixel(0, 299) == 0xaaaaaa && s.pixel(195, 289) == 0xf0f0f0;
  };
  bool shown = wait_until(box_shown, 20000ms);
  screenshot(*display).save_png(shot_path("loading"));
  ASSERT_TRUE(shown) << proc->err();
  unsigned long win = wait_for_window(*display, "Late - Velt", 30000ms);
  ASSERT_NE(win, 0u);
  // The same pixel shows the page's background again once the box is gone.
  EXPECT_TRUE(wait_until([&] { return screenshot(*display, win).pixel(195, 289) == 0x204060; }));
}

TEST_F(XveltWindow, CloseRequestEndsWithStatusZero) {
  XDisplay::Options opts;
  opts.openbox = true;
  open(opts);
  server.dir.write("www/close.html", "<!DOCTYPE html><title>Close me</title>");
  unsigned long win = start({server.url("/close.html")}, "Close me");
  ASSERT_NE(win, 0u) << proc->err();
  ASSERT_TRUE(wm_close(*display, win));
  RunResult r = proc->wait(20000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
}

TEST_F(XveltWindow, LateSheetsAndImagesRedrawLikeAFullRender) {
  open();
  // The sheet is padded with a CSS comment to about two seconds, so the page can be drawn before
  // its background colour is known.
  server.dir.write("www/late/style.css", padded("body{background:#40a040}", 3000, "/*", "*/"));
  Image red = solid_image(40, 30, 0xdd2222);
  ASSERT_TRUE(red.save_png(server.dir.path() + "/www/late/red.png"));
  server.dir.write("www/growing.html",
                   "<!DOCTYPE html><title>Growing</title><link rel=stylesheet href=late/style.css>"
                   "<p>Text above</p><img src=late/red.png><p>Text below the image</p>");
  unsigned long win = start({"-w", "400", "-H", "300", server.url("/growing.html")}, "Growing",
                            Env().set("VELT_DEBUG_PAINT", "1"));
  ASSERT_NE(win, 0u) << proc->err();
  auto arrived = [&] {
    Image s = screenshot(*display, win);
    bool green = false, image = false;
    // Both colours have to be in one screenshot: green from the late sheet, red from the late
    // image.
    for (uint32_t p : s.pixels) green = green || p == 0x40a040, image = image || p == 0xdd2222;
    return green && image;
  };
  EXPECT_TRUE(wait_until(arrived, 30000ms));
  screenshot(*display, win).save_png(shot_path("growing"));
  // A few more rounds of the loop after the last arrival.
  EXPECT_TRUE(wait_until([&] { return server.requests("/late/red.png") >= 1; }));
  // The process has to end before its error output is judged, or a late message could be missed.
  // Its exit status is not checked, since the signal ends it.
  proc->signal(SIGTERM);
  RunResult r = proc->wait();
  EXPECT_EQ(r.err.find("partial redraw differs"), std::string::npos) << r.err;
}

// A local path, the way people type it, opens as its file: URL.
TEST_F(XveltWindow, RelativeAndAbsolutePathsOpenAsFiles) {
  open();
  home.write("pages/my page.html", "<!DOCTYPE html><title>Local Page</title><p>here");
  // The path is relative to the working directory set below, and its blank has to survive the way
  // into a URL.
  std::vector<std::string> argv{bin_path("xvelt"), "./my page.html"};
  RunOptions o;
  o.env.merge(env());
  o.cwd = home.home() + "/pages";
  proc = std::make_unique<Process>(argv, o);
  EXPECT_NE(wait_for_window(*display, "Local Page - Velt", 30000ms), 0u) << proc->err();
  // The first process has to be gone, since its window has the same title and could be taken for
  // the second one.
  proc.reset();
  EXPECT_NE(start({home.home() + "/pages/my page.html"}, "Local Page"), 0u) << proc->err();
}

}  // namespace
