// Outside list markers in the box font against where headless Chromium draws
// them (geometry/markers, written by geometry/refresh-markers).
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

struct Rect {
  float x, y, w, h;
};

// The rectangles of the marker fragments (text "X") of a velt-dump --layout, in order.
std::vector<Rect> dumped_markers(const std::string &dump) {
  std::vector<Rect> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("text \"X\" ");
    Rect r;
    if (at != std::string::npos && sscanf(line.c_str() + at + 9, "%f,%f %fx%f", &r.x, &r.y, &r.w, &r.h) == 4)
      out.push_back(r);
  }
  return out;
}

std::vector<Rect> reference(const std::string &text) {
  std::vector<Rect> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Rect r;
    if (line[0] != '#' && sscanf(line.c_str(), "%f %f %f %f", &r.x, &r.y, &r.w, &r.h) == 4) out.push_back(r);
  }
  return out;
}

TEST(ListMarkers, BesideTheFirstLineInsideTheItemAsChromiumDrawsThem) {
  const std::string dir = harness::source_dir() + "/lib/velt/tests/geometry/markers/";
  harness::RunResult r = velt_dump({"--layout", "--fonts", harness::share_path("velt/geometry"), "--viewport",
                                    "1024x768", dir + "lists.html"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::vector<Rect> got = dumped_markers(r.out), want = reference(harness::file_text(dir + "lists.rects"));
  // li, li > p, li > div > p, an empty div first, no line, inside, none, nested twice, an indented p.
  ASSERT_EQ(want.size(), 11u);
  ASSERT_EQ(got.size(), want.size()) << r.out;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_LE(fabsf(got[i].x - want[i].x), 2) << "marker " << i;
    EXPECT_LE(fabsf(got[i].y - want[i].y), 2) << "marker " << i;
    EXPECT_LE(fabsf(got[i].w - want[i].w), 2) << "marker " << i;
    EXPECT_LE(fabsf(got[i].h - want[i].h), 2) << "marker " << i;
  }
}

}  // namespace
