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

}  // namespace
