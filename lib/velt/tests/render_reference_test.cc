// The reference pages of tests/reference painted by velt-render against
// Chromium's committed screenshots, within the limits of limits.txt.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "harness.h"

namespace {

constexpr int ref_width = 500, ref_height = 300;
constexpr int tolerance = 8;  // per channel

std::string ref_dir() {
  return harness::source_dir() + "/lib/velt/tests/reference";
}

struct Limit {
  std::string page;
  long allowed;
};

std::vector<Limit> limits() {
  std::vector<Limit> out;
  std::ifstream in(ref_dir() + "/limits.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Limit l;
    if (words >> l.page >> l.allowed) out.push_back(l);
  }
  return out;
}

bool differs(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > tolerance) return true;
  return false;
}

TEST(VeltReference, PagesAndScreenshotsPairUp) {
  std::set<std::string> html, png, listed;
  DIR *d = opendir(ref_dir().c_str());
  ASSERT_TRUE(d);
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) html.insert(n);
    if (n.size() > 9 && n.compare(n.size() - 9, 9, ".html.png") == 0) png.insert(n.substr(0, n.size() - 4));
  }
  closedir(d);
  for (const Limit &l : limits()) listed.insert(l.page);
  EXPECT_FALSE(html.empty());
  EXPECT_EQ(html, png);
  EXPECT_EQ(html, listed);
}

TEST(VeltReference, PagesStayWithinTheirLimits) {
  harness::TempDir dir;
  for (const Limit &l : limits()) {
    std::string out = dir.path() + "/" + l.page + ".png";
    harness::RunResult r = harness::run_program(
        {harness::bin_path("velt-render"), "--fonts", harness::share_path("velt/geometry"), "-w",
         std::to_string(ref_width), "-H", std::to_string(ref_height), "-o", out, ref_dir() + "/" + l.page});
    ASSERT_TRUE(r.exited(0)) << l.page << ": " << r.err;
    harness::Image got = harness::load_png(out), want = harness::load_png(ref_dir() + "/" + l.page + ".png");
    ASSERT_EQ(got.width, want.width) << l.page;
    ASSERT_EQ(got.height, want.height) << l.page;
    long bad = 0;
    for (size_t i = 0; i < got.pixels.size(); i++) bad += differs(got.pixels[i], want.pixels[i]);
    EXPECT_LE(bad, l.allowed) << l.page;
  }
}

}  // namespace
