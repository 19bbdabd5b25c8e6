// Reference pages checked cell by cell: in each 100 x 100 cell at most 2 % of
// the pixels may differ from Chromium's by more than 4 %, except the cells
// that cells.txt lists with their own allowance and reason.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "harness.h"
#include "render_pages.h"

namespace {

constexpr int cell = 100, tolerance = 10, allowed = cell * cell * 2 / 100;

// The pages to check and the allowances of the listed cells.
std::map<std::string, std::map<std::pair<int, int>, long>> cell_list() {
  std::map<std::string, std::map<std::pair<int, int>, long>> out;
  std::ifstream in(reference_dir() + "/cells.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string page;
    int x, y;
    long n;
    words >> page;
    auto &cells = out[page];
    if (words >> x >> y >> n) cells[{x, y}] = n;
  }
  return out;
}

TEST(VeltReferenceCells, EachCellStaysCloseToChromium) {
  auto pages = cell_list();
  ASSERT_FALSE(pages.empty());
  harness::TempDir dir;
  for (const auto &[page, cells] : pages) {
    std::string out = dir.path() + "/" + page + ".png";
    harness::RunResult r = render_page(reference_dir() + "/" + page, 500, 300, out);
    ASSERT_TRUE(r.exited(0)) << page << ": " << r.err;
    harness::Image got = harness::load_png(out),
                   want = harness::load_png(reference_dir() + "/" + page + ".png");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (int cy = 0; cy < got.height; cy += cell) {
      for (int cx = 0; cx < got.width; cx += cell) {
        long bad = 0;
        for (int y = cy; y < std::min(cy + cell, got.height); y++)
          for (int x = cx; x < std::min(cx + cell, got.width); x++)
            bad += pixel_differs(got.pixel(x, y), want.pixel(x, y), tolerance);
        auto listed = cells.find({cx, cy});
        EXPECT_LE(bad, listed == cells.end() ? allowed : listed->second)
            << page << " cell " << cx << "," << cy;
      }
    }
  }
}

}  // namespace
