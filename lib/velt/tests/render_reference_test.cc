// The reference pages of tests/reference painted by velt-render against
// Chromium's committed screenshots, within the limits of limits.txt.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "harness.h"
#include "render_pages.h"

namespace {

constexpr int ref_width = 500, ref_height = 300;
constexpr int tolerance = 8;  // per channel

struct Limit {
  std::string page;
  long allowed;
};

std::vector<Limit> limits() {
  std::vector<Limit> out;
  std::ifstream in(reference_dir() + "/limits.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Limit l;
    if (words >> l.page >> l.allowed) out.push_back(l);
  }
  return out;
}

TEST(VeltReference, PagesAndScreenshotsPairUp) {
  PageFiles f = page_files(reference_dir());
  std::set<std::string> listed;
  for (const Limit &l : limits()) listed.insert(l.page);
  EXPECT_FALSE(f.html.empty());
  EXPECT_EQ(f.html, f.png);
  EXPECT_EQ(f.html, listed);
}

TEST(VeltReference, PagesStayWithinTheirLimits) {
  harness::TempDir dir;
  for (const Limit &l : limits()) {
    std::string out = dir.path() + "/" + l.page + ".png";
    harness::RunResult r = render_page(reference_dir() + "/" + l.page, ref_width, ref_height, out);
    ASSERT_TRUE(r.exited(0)) << l.page << ": " << r.err;
    harness::Image got = harness::load_png(out),
                   want = harness::load_png(reference_dir() + "/" + l.page + ".png");
    ASSERT_EQ(got.width, want.width) << l.page;
    ASSERT_EQ(got.height, want.height) << l.page;
    long bad = 0;
    for (size_t i = 0; i < got.pixels.size(); i++)
      bad += pixel_differs(got.pixels[i], want.pixels[i], tolerance);
    EXPECT_LE(bad, l.allowed) << l.page;
  }
}

// The pictures of images.html where the page places them. Opaque ones match
// Chromium exactly; over white, a translucent one may be 1 off where the
// engine's division by 255 truncates and Chromium's rounds.
TEST(VeltReference, NaturalSizeImagesMatchChromium) {
  struct Picture {
    const char *name;
    int x, y, w, h, limit;
  } pictures[] = {
      {"photo.jpg", 10, 10, 64, 48, 0},  {"grey.jpg", 90, 10, 40, 40, 0},     {"opaque.png", 150, 10, 48, 32, 0},
      {"alpha.png", 210, 10, 48, 32, 1}, {"palette.png", 270, 10, 32, 32, 0}, {"grey16.png", 320, 10, 24, 40, 0},
      {"plain.gif", 10, 80, 32, 32, 0},  {"interlaced.gif", 60, 80, 32, 37, 0}, {"clear.gif", 110, 80, 32, 32, 0},
      {"input type=image", 160, 80, 48, 32, 0}, {"object data", 230, 80, 64, 48, 0},
  };
  harness::TempDir dir;
  std::string out = dir.path() + "/images.png";
  harness::RunResult r = render_page(reference_dir() + "/images.html", ref_width, ref_height, out);
  ASSERT_TRUE(r.exited(0)) << r.err;
  harness::Image got = harness::load_png(out), want = harness::load_png(reference_dir() + "/images.html.png");
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (const Picture &p : pictures) {
    long bad = 0, ink = 0;
    for (int y = p.y; y < p.y + p.h; y++)
      for (int x = p.x; x < p.x + p.w; x++) {
        bad += pixel_differs(got.pixel(x, y), want.pixel(x, y), p.limit);
        ink += (want.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
      }
    EXPECT_EQ(bad, 0) << p.name;
    EXPECT_GT(ink, p.w * p.h / 2) << p.name << ": the reference shows the picture";
  }
}

}  // namespace
