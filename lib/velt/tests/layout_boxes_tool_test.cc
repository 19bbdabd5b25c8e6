// velt-dump --boxes over the pages in boxes/, --layout over those in layout/
// and inline/, and --box-model over those in box_model/: each NAME.html
// against NAME.expected; a first line "<!-- args: ... -->" adds options.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

// Runs velt-dump as a separate program and compares its output with stored text or with numbers
// written here. Folder tests go through check_pages, which lists the pages, adds the options a
// page names in its first line, runs the tool and reports the first line that differs. The
// remaining tests write small pages into a temporary folder and check heights, exit codes and the
// nesting limit.
std::string pages_dir(const std::string &name) { return harness::source_dir() + "/lib/velt/tests/" + name + "/"; }

std::vector<std::string> page_args(const std::string &page) {
  std::vector<std::string> args;
  const std::string head = "<!-- args: ";
  if (page.compare(0, head.size(), head) != 0) return args;
  // Options are split at white space, so "<!-- args: --viewport 400x300 -->" adds two arguments
  // and no option can hold a space.
  std::istringstream words(page.substr(head.size(), page.find(" -->") - head.size()));
  for (std::string w; words >> w;) args.push_back(w);
  return args;
}

// The first differing line of both texts, numbered, for the failure message.
std::string first_difference(const std::string &want, const std::string &got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int line = 1;; line++) {
    // Both texts advance in the same round, even when one has ended, which keeps the line number
    // right for both. A missing newline at the very end is not seen as a difference.
    bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "";
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(line) + "\n- " + (ha ? la : "(end)") + "\n+ " + (hb ? lb : "(end)");
  }
}

// Runs the mode over every page of the folder; the number of pages.
size_t check_pages(const std::string &folder, const std::string &mode) {
  std::string dir_path = pages_dir(folder);
  DIR *dir = opendir(dir_path.c_str());
  // A folder that cannot be opened counts as 0 pages, so the minimum the caller expects fails
  // instead of passing with nothing checked.
  if (!dir) return 0;
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) {
    std::string n = e->d_name;
    // The length test comes first so that compare never starts before the name does; it also
    // leaves out a file called just ".html".
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) names.push_back(n.substr(0, n.size() - 5));
  }
  closedir(dir);
  for (const std::string &name : names) {
    std::string page = harness::file_text(dir_path + name + ".html");
    std::vector<std::string> args = {mode, "--fixed-metrics"};  // no page depends on installed fonts
    for (const std::string &a : page_args(page)) args.push_back(a);
    args.push_back(dir_path + name + ".html");
    harness::RunResult r = velt_dump(args);
    // A failed expectation does not stop the loop, so one run reports the other pages as well.
    EXPECT_EQ(r.exit_code, 0) << name;
    std::string want = harness::file_text(dir_path + name + ".expected");
    EXPECT_EQ(first_difference(want, r.out), "") << folder << "/" << name;
  }
  return names.size();
}

// The lower bound catches pages that went missing; adding pages needs no change here.
TEST(LayoutBoxesTool, PagesGiveTheirBoxTrees) { EXPECT_GE(check_pages("boxes", "--boxes"), 8u); }

TEST(LayoutBoxesTool, PagesGiveTheirGeometry) { EXPECT_GE(check_pages("layout", "--layout"), 8u); }

TEST(LayoutBoxesTool, PagesGiveTheirLines) { EXPECT_GE(check_pages("inline", "--layout"), 15u); }

struct HeightCase {
  const char *page;
  const char *height;
};

// The html margin counts: 100 + 20. A fixed box adds nothing, while an absolute one starts below
// the 100px block and reaches 5100. A body with hidden vertical overflow ends at its own 10px.
const HeightCase height_cases[] = {
    {"<style>html{margin-bottom:20px}body{margin:0}</style><div style='height:100px'></div>", "120\n"},
    {"<style>body{margin:0}</style><div style='height:100px'></div>"
     "<div style='position:fixed;height:5000px;width:1px'></div>", "100\n"},
    {"<style>body{margin:0}</style><div style='height:100px'></div>"
     "<div style='position:absolute;height:5000px;width:1px'></div>", "5100\n"},
    {"<style>body{margin:0;overflow-y:hidden;height:10px}</style><div style='height:100px'></div>", "10\n"},
};

TEST(LayoutBoxesTool, DocumentHeights) {
  harness::TempDir tmp;
  for (const HeightCase &c : height_cases) {
    harness::RunResult r = velt_dump({"--layout-height", "--fixed-metrics", "--viewport", "800x600",
                                      tmp.write("h.html", c.page)});
    EXPECT_EQ(r.out, c.height) << c.page;
  }
}

TEST(LayoutBoxesTool, PagesGiveTheirBoxModels) { EXPECT_GE(check_pages("box_model", "--box-model"), 1u); }

TEST(LayoutBoxesTool, ViewportAndHeightModes) {
  harness::TempDir tmp;
  std::string page = tmp.write("p.html", "<p>x</p>");
  harness::RunResult h = velt_dump({"--layout-height", "--fixed-metrics", "--viewport", "800x600", page});
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_EQ(h.out, "52\n");  // p's margins around one 20px line; body's collapse with them
  // No viewport is given here, so the 1024 in the expected line is the tool's default width.
  harness::RunResult d = velt_dump({"--layout", "--fixed-metrics", page});
  EXPECT_EQ(d.out.substr(0, d.out.find('\n')), "| block <html> 0,0 1024x52");
  // A viewport with a zero side is a usage error, and so is a call without a page.
  EXPECT_EQ(velt_dump({"--boxes", "--viewport", "0x5", page}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--boxes"}).exit_code, 2);
}

TEST(LayoutBoxesTool, DeepNestingEndsInFlatText) {
  std::string html;
  // 600 levels go past the limit on purpose; the rest must not become blocks, yet their text must
  // survive.
  for (int i = 0; i < 600; i++) html += "<div>";
  html += "deep";
  for (int i = 0; i < 600; i++) html += "</div>";
  harness::TempDir tmp;
  harness::RunResult r = velt_dump({"--boxes", "--fixed-metrics", tmp.write("deep.html", html)});
  ASSERT_EQ(r.exit_code, 0);
  // Stepping one past each match keeps find from returning the same one again. Of the 512 blocks,
  // html and body take two, which leaves 510 divs.
  size_t blocks = 0, at = 0;
  while ((at = r.out.find("block", at)) != std::string::npos) blocks++, at++;
  EXPECT_EQ(blocks, 512u);  // html, body and divs down to build depth 511
  // The search starts before the final newline, so it finds the one that ends the line before the
  // last.
  std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  EXPECT_EQ(last, "| " + std::string(2 * 512, ' ') + "text \"deep\"\n");
}

}  // namespace
