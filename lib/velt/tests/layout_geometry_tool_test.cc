// velt-dump --rects, --hit and --wheel with element and document scrolls.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

// sc shows 100px of 400px, so it can scroll by at most 300. fx lies over its top left corner, and
// the last div makes the document itself taller than the view.
const char page[] =
    "<!doctype html><style>body{margin:0}</style>"
    "<div id=sc style='overflow:auto;width:100px;height:100px'><div style='height:400px'></div></div>"
    "<p id=gone style='display:none'></p>"
    "<div id=fx style='position:fixed;top:0;width:10px;height:10px'></div><div style='height:2000px'></div>";

// The page path goes last, after the options. args is a copy, so the caller's list stays
// unchanged.
harness::RunResult dump_page(harness::TempDir &dir, std::vector<std::string> args) {
  args.push_back(dir.write("page.html", page));
  return velt_dump(args);
}

TEST(VeltDumpGeometry, RectsWithScrolls) {
  harness::TempDir dir;
  // The 1000 asked for is clamped to 400 - 100 = 300. Rectangles are in document coordinates: with
  // the page scrolled by 500 the fixed box is at y 500, while sc stays at 0.
  harness::RunResult r =
      dump_page(dir, {"--rects", "--fixed-metrics", "--element-scroll", "sc", "0", "1000", "--scroll", "0", "500"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out,
            "sc 0 0 100 100 scroll 0 300 100 400 100 100\n"
            "gone -\n"
            "fx 0 500 10 10\n");
  r = dump_page(dir, {"--rects", "--fixed-metrics", "--element-scroll", "sc", "0", "12.4"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "sc 0 0 100 100 scroll 0 12 100 400 100 100");
}

TEST(VeltDumpGeometry, HitAndWheel) {
  harness::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    // With sc already at 300 a further wheel down gives none, although the document could still
    // move.
    const char *out;
  } cases[] = {
      {{"--hit", "5", "5"}, "div#fx\n"},
      {{"--hit", "50", "50"}, "div\n"},
      {{"--hit", "50", "5000"}, "none\n"},
      {{"--wheel", "50", "50", "0", "30"}, "div#sc\n"},
      {{"--wheel", "50", "50", "0", "-30"}, "none\n"},
      {{"--wheel", "50", "50", "0", "30", "--element-scroll", "sc", "0", "300"}, "none\n"},
  };
  for (Case &c : cases) {
    c.args.push_back("--fixed-metrics");
    harness::RunResult r = dump_page(dir, c.args);
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1] << " " << c.args[2];
  }
  // A coordinate that is not a number ends in exit code 2 and the usage text.
  harness::RunResult bad = dump_page(dir, {"--hit", "5", "x"});
  EXPECT_TRUE(bad.exited(2));
  EXPECT_NE(bad.err.find("Usage: velt-dump"), std::string::npos);
}

}  // namespace
