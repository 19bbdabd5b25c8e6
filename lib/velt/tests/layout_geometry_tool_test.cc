// velt-dump --rects, --hit and --wheel with element and document scrolls.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

const char page[] =
    "<!doctype html><style>body{margin:0}</style>"
    "<div id=sc style='overflow:auto;width:100px;height:100px'><div style='height:400px'></div></div>"
    "<p id=gone style='display:none'></p>"
    "<div id=fx style='position:fixed;top:0;width:10px;height:10px'></div><div style='height:2000px'></div>";

harness::RunResult dump_page(harness::TempDir &dir, std::vector<std::string> args) {
  args.push_back(dir.write("page.html", page));
  return velt_dump(args);
}

TEST(VeltDumpGeometry, RectsWithScrolls) {
  harness::TempDir dir;
  harness::RunResult r = dump_page(
      dir, {"--rects", "--fixed-metrics", "--element-scroll", "sc", "0", "1000", "--scroll", "0", "500"});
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
  harness::RunResult bad = dump_page(dir, {"--hit", "5", "x"});
  EXPECT_TRUE(bad.exited(2));
  EXPECT_NE(bad.err.find("Usage: velt-dump"), std::string::npos);
}

// Real text in the box font of the geometry references: every glyph 1em wide.
TEST(VeltDumpGeometry, TextHitsAndInlineUnions) {
  harness::TempDir dir;
  std::string text_page = dir.write(
      "text.html",
      "<!doctype html><style>body{margin:0;font:20px Box}</style>"
      "<p id=p style='margin:0'><span id=s style='pointer-events:none'>aa</span> <span id=v>bb</span> "
      "<span id=hid style='visibility:hidden'>cc</span></p>"
      "<p id=q style='width:100px;margin:0'><span id=two>aaa bbb ccc</span></p>");
  std::string fonts = harness::share_path("velt/geometry");
  struct Case {
    const char *x, *y, *out;
  } cases[] = {
      {"5", "5", "p#p\n"}, {"70", "5", "span#v\n"}, {"130", "5", "p#p\n"}, {"5", "30", "span#two\n"}};
  for (const Case &c : cases) {
    harness::RunResult r = velt_dump({"--hit", c.x, c.y, "--fonts", fonts, text_page});
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, c.out) << c.x << "," << c.y;
  }
  harness::RunResult r = velt_dump({"--rects", "--fonts", fonts, text_page});
  EXPECT_NE(r.out.find("\ntwo 0 20 60 60\n"), std::string::npos) << r.out;  // three lines of one span
}

}  // namespace
