// velt-render: its command line, and the golden pages of tests/golden painted
// in the box font against the PNGs beside them.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "harness.h"
#include "render_pages.h"

namespace {

std::string golden_dir() {
  return harness::source_dir() + "/lib/velt/tests/golden";
}

harness::RunResult render(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {harness::bin_path("velt-render"), "--fonts",
                                   harness::share_path("velt/geometry")};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::run_program(argv);
}

std::string write_page(const harness::TempDir &dir, const std::string &name, const std::string &markup) {
  std::string path = dir.path() + "/" + name;
  std::ofstream(path) << markup;
  return path;
}

TEST(VeltRender, PaintsAPageToPng) {
  harness::TempDir dir;
  std::string page = write_page(dir, "a.html",
                                "<body style=margin:0><div style=\"width:100px;height:50px;background:#f00;"
                                "border:10px solid #00f\"></div>");
  std::string out = dir.path() + "/out.png";
  harness::RunResult r = render({"-X", "-w", "200", "-H", "100", "-o", out, page});
  ASSERT_TRUE(r.exited(0)) << r.err;
  harness::Image img = harness::load_png(out);
  ASSERT_EQ(img.width, 200);
  ASSERT_EQ(img.height, 100);
  EXPECT_EQ(img.pixel(5, 5), 0x0000FFu);
  EXPECT_EQ(img.pixel(60, 35), 0xFF0000u);
  EXPECT_EQ(img.pixel(150, 80), 0xFFFFFFu);
}

TEST(VeltRender, ResolvesFileUrlsAgainstTheBase) {
  harness::TempDir dir;
  write_page(dir, "s.css", "div { background: #00f }");
  std::string page = write_page(dir, "p.html",
                                "<link rel=stylesheet href=s.css><body style=margin:0>"
                                "<div style=width:20px;height:20px></div>");
  std::string out = dir.path() + "/out.png";
  ASSERT_TRUE(render({"-w", "40", "-H", "40", "-o", out, page}).exited(0));
  EXPECT_EQ(harness::load_png(out).pixel(5, 5), 0x0000FFu);
  // A base elsewhere finds no sheet there.
  ASSERT_TRUE(render({"-b", "file:///nonexistent/", "-w", "40", "-H", "40", "-o", out, page}).exited(0));
  EXPECT_EQ(harness::load_png(out).pixel(5, 5), 0xFFFFFFu);
}

TEST(VeltRender, Failures) {
  harness::TempDir dir;
  std::string page = write_page(dir, "a.html", "<p>x");
  harness::RunResult no_out = render({page});
  EXPECT_TRUE(no_out.exited(2));
  EXPECT_NE(no_out.err.find("Usage: velt-render"), std::string::npos);
  EXPECT_TRUE(render({"-w", "0", "-o", dir.path() + "/x.png", page}).exited(2));
  EXPECT_TRUE(render({"--bogus", "-o", dir.path() + "/x.png", page}).exited(2));
  harness::RunResult missing = render({"-o", dir.path() + "/x.png", dir.path() + "/none.html"});
  EXPECT_TRUE(missing.exited(1));
  EXPECT_EQ(missing.err, "velt-render: " + dir.path() + "/none.html: No such file or directory\n");
  harness::RunResult unwritable = render({"-o", dir.path() + "/no/x.png", page});
  EXPECT_TRUE(unwritable.exited(1));
  EXPECT_EQ(unwritable.err, "velt-render: " + dir.path() + "/no/x.png: No such file or directory\n");
}

// Every iframe the paint meets is answered in the fill colour, once; one
// wholly below the viewport is never asked for.
TEST(VeltRender, FrameFillAnswersTheFramesInView) {
  harness::TempDir dir;
  std::string page = write_page(dir, "f.html",
                                "<body style=margin:0><iframe style='display:block;border:0;margin:10px 0 0 20px;"
                                "width:30px;height:20px'></iframe><iframe style='position:absolute;top:500px;"
                                "border:0'></iframe>");
  std::string out = dir.path() + "/out.png";
  harness::RunResult r = render({"--frame-fill", "00ff80", "-w", "100", "-H", "100", "-o", out, page});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.err, "frames: 1\n");
  harness::Image img = harness::load_png(out);
  EXPECT_EQ(img.pixel(20, 10), 0x00FF80u);
  EXPECT_EQ(img.pixel(49, 29), 0x00FF80u);
  EXPECT_EQ(img.pixel(50, 29), 0xFFFFFFu);
  EXPECT_EQ(img.pixel(19, 10), 0xFFFFFFu);

  std::string away = write_page(dir, "a.html", "<iframe style='position:absolute;top:500px'></iframe>");
  r = render({"--frame-fill", "00ff80", "-w", "100", "-H", "100", "-o", out, away});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.err, "frames: 0\n");
  ASSERT_TRUE(render({"-w", "100", "-H", "100", "-o", out, page}).err.empty()) << "no line without the switch";
  EXPECT_EQ(harness::load_png(out).pixel(20, 10), 0xFFFFFFu) << "no callback: the frame shows nothing";
  EXPECT_TRUE(render({"--frame-fill", "0f8", "-o", out, page}).exited(2));
}

struct GoldenPage {
  std::string name;
  int width, height;
};

std::vector<GoldenPage> golden_pages() {
  std::vector<GoldenPage> pages;
  std::ifstream in(golden_dir() + "/sizes.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    GoldenPage p;
    if (words >> p.name >> p.width >> p.height) pages.push_back(p);
  }
  return pages;
}

// Every page in the folder has its PNG and its size line, and the other way round.
TEST(VeltRender, GoldenPagesPairUp) {
  PageFiles f = page_files(golden_dir());
  std::set<std::string> listed;
  for (const GoldenPage &p : golden_pages()) listed.insert(p.name);
  EXPECT_FALSE(f.html.empty());
  EXPECT_EQ(f.html, f.png);
  EXPECT_EQ(f.html, listed);
}

TEST(VeltRender, GoldenPagesMatchTheirPngs) {
  std::string failed_dir = harness::build_dir() + "/lib/velt/tests";
  for (const GoldenPage &p : golden_pages()) {
    std::string out = failed_dir + "/" + p.name + "-FAILED.png";
    harness::RunResult r = render_page(golden_dir() + "/" + p.name, p.width, p.height, out);
    ASSERT_TRUE(r.exited(0)) << p.name << ": " << r.err;
    harness::Image got = harness::load_png(out), want = harness::load_png(golden_dir() + "/" + p.name + ".png");
    bool same = got.width == want.width && got.height == want.height && got.pixels == want.pixels;
    EXPECT_TRUE(same) << p.name << " differs; see " << out;
    if (same) remove(out.c_str());
  }
}

}  // namespace
