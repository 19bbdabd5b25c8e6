// The Markdown page in a real text buffer on the harness's Xvfb: the same
// records as the printing sink for every construct and for the README files
// of the system; the dump tool's two modes; the tags of the view.
#include <gtest/gtest.h>

#include <filesystem>

#include "files.h"
#include "gtk_world.h"
#include "harness.h"
#include "markdown.h"
#include "markdown_buffer.h"
#include "md_test_util.h"

namespace {

// Renders the same Markdown into a GtkTextBuffer and through the printing sink and compares the
// two dumps as text. The string here packs many constructs into one page, with one picture the
// tests create and one they leave missing; buffer_dump and the command line tool both get it.
// Other tests look at the buffer itself: clearing a page has to undo what a render added, and the
// named tags have to keep their order. The fixture readies GTK before each test, since widgets
// need a display.
const char *const mixed =
    "---\ntitle: Mixed\n---\n# Head *one*\n\nText **b** _i_ ~~s~~ `c` [l](#head-one) <https://x.org> "
    "http://y.org/(a) \\* ![pic](small.png) ![none](none.png)\nnext  \nline\n\n"
    "- [x] done\n- [ ] open\n  1. inner\n\n> quote\n> > deeper\nlazy\n\n"
    "| a | b |\n|:-|-:|\n| `x|y` | 2 |\n\n```c\nint x; /* c\nd */\n```\n\n    indented\n\n<div>raw</div>\n\n"
    "***\nSetext\n---\n[r]: /ref\n[r]\n";

// The syntax list is read once and kept for later calls. No page width is set here, so the default
// of MarkdownRender has to agree with the 760 that the tests give the printing side.
std::string buffer_dump(const std::string &source, const std::string &base) {
  static SyntaxList syntaxes;
  if (syntaxes.empty()) syntax_scan_folder("/usr/share/nano", syntaxes);
  MarkdownRender r;
  r.base_folder = base;
  r.syntaxes = &syntaxes;
  return markdown_buffer_render_dump(r, source);
}

class MarkdownBuffer : public ::testing::Test {
 protected:
  void SetUp() override { gtk_world_ready(); }
};

TEST_F(MarkdownBuffer, SameRecordsAsThePrintingSink) {
  harness::TempDir dir;
  md_test::png_file(dir.path() + "/small.png", 30, 20);
  std::string printed = md_test::dump(mixed, 760, dir.path());
  EXPECT_EQ(buffer_dump(mixed, dir.path()), printed);
  for (const char *record : {"picture\t30x20\t", "widget\tcopy\tint x; /* c\\nd */", "widget\thr\t688",
                             "task=10", "url=#head-one", "heading\t1\t3\thead-one", "heading\t2\t31\tsetext"})
    EXPECT_NE(printed.find(record), std::string::npos) << record << "\n" << printed;
}

TEST_F(MarkdownBuffer, TheSystemsReadmesRenderAlike) {
  int n = 0;
  std::error_code ec;
  // With the error code, a folder that can't be read ends the walk instead of throwing.
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() != "README.md" || !it->is_regular_file()) continue;
    std::string text = read_file(it->path()).value_or("");
    std::string base = it->path().parent_path();
    EXPECT_EQ(buffer_dump(text, base), md_test::dump(text, 760, base)) << it->path();
    n++;
  }
  if (n == 0) GTEST_SKIP() << "no README.md under /usr/share/doc";
}

// A second render leaves no tag, mark or widget of the first.
TEST_F(MarkdownBuffer, ClearingRemovesTheRendersTagsAndMarks) {
  GtkTextBuffer *buffer = gtk_text_buffer_new(nullptr);
  markdown_tags_create(buffer);
  std::vector<MarkdownHeading> headings;
  std::vector<GtkTextTag *> tags;
  std::vector<GtkWidget *> widgets;
  MarkdownPage page{buffer, nullptr, &headings, &tags, &widgets, nullptr, nullptr};
  MarkdownRender r;
  r.sink = markdown_buffer_sink(page);
  markdown_render_source(r, "# a\n\n[l](u) - [ ] t\n\n---\n");
  EXPECT_EQ(headings.size(), 1u);
  EXPECT_EQ(tags.size(), 1u);
  EXPECT_EQ(widgets.size(), 1u);
  GtkTextMark *mark = headings[0].mark;
  EXPECT_FALSE(gtk_text_mark_get_deleted(mark));
  // Clearing deletes the mark from the buffer, which may drop the last reference; this one keeps
  // it valid for the question after.
  g_object_ref(mark);
  markdown_page_clear(page);
  EXPECT_TRUE(gtk_text_mark_get_deleted(mark));
  g_object_unref(mark);
  EXPECT_TRUE(headings.empty() && tags.empty() && widgets.empty());
  // Only the named tags are left, so the link's own tag has gone from the table too.
  EXPECT_EQ(gtk_text_tag_table_get_size(gtk_text_buffer_get_tag_table(buffer)), md_named_count);
  EXPECT_EQ(gtk_text_buffer_get_char_count(buffer), 0);
  g_object_unref(buffer);
}

TEST_F(MarkdownBuffer, TagsOfTheView) {
  GtkTextBuffer *buffer = gtk_text_buffer_new(nullptr);
  markdown_tags_create(buffer);
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
  ASSERT_EQ(gtk_text_tag_table_get_size(table), md_named_count);
  for (int i = 0; i < md_named_count; i++) {
    GtkTextTag *tag = gtk_text_tag_table_lookup(table, markdown_tag_names[i]);
    ASSERT_TRUE(tag) << markdown_tag_names[i];
    // Priority decides which tag wins where two set the same property, so the order of the names
    // matters for the looks.
    EXPECT_EQ(gtk_text_tag_get_priority(tag), i);
  }
  GtkTextTag *ind = markdown_indent_tag(buffer, 2, 1);
  EXPECT_EQ(ind, markdown_indent_tag(buffer, 2, 1));
  int margin = 0, indent = 0;
  g_object_get(ind, "left-margin", &margin, "indent", &indent, nullptr);
  EXPECT_EQ(margin, 18 * 2 + 26 + 24);
  EXPECT_EQ(indent, -22);
  GdkRGBA fg = {0.9, 0.9, 0.9, 1}, *task = nullptr, *pre = nullptr;
  markdown_colors(buffer, fg, true);
  // Colour properties come back as copies, freed below; the null start values let the assertion
  // catch a colour that was not set.
  g_object_get(gtk_text_tag_table_lookup(table, "task"), "foreground-rgba", &task, nullptr);
  g_object_get(gtk_text_tag_table_lookup(table, "pre"), "paragraph-background-rgba", &pre, nullptr);
  ASSERT_TRUE(task && pre);
  EXPECT_NEAR(task->red, 0xe5 / 255.0, 0.01);
  EXPECT_NEAR(pre->alpha, 0.07, 0.01);
  gdk_rgba_free(task);
  gdk_rgba_free(pre);
  g_object_unref(buffer);
}

// The tool, both ways, and the picture sizes of its options.
TEST_F(MarkdownBuffer, DumpToolPrintsTheSameBothWays) {
  harness::TempDir dir;
  dir.write("doc.md", mixed + std::string("\n![wide](wide.png)\n"));
  md_test::png_file(dir.path() + "/small.png", 30, 20);
  md_test::png_file(dir.path() + "/wide.png", 2000, 100);
  harness::RunOptions o;
  // The child finds the display in the environment, which --buffer needs.
  o.env = harness::Env::inherit();
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), harness::bin_path("ombel-md-dump"));
    args.push_back(dir.path() + "/doc.md");
    harness::RunResult r = harness::run_program(args, o);
    EXPECT_TRUE(r.exited(0)) << r.err;
    return r.out;
  };
  std::string printed = run({});
  EXPECT_EQ(run({"--buffer"}), printed);
  // 2000 × 100 scaled to 680 wide is 34 high; on the page of 250 below it becomes 200 × 10.
  EXPECT_NE(printed.find("picture\t680x34\t" + dir.path() + "/wide.png"), std::string::npos) << printed;
  EXPECT_NE(run({"--width", "250"}).find("picture\t200x10\t"), std::string::npos);
  EXPECT_NE(run({"--unsaved"}).find("text\tp,link,url=wide.png\t\U0001f5bc wide"), std::string::npos);
  EXPECT_EQ(run({"--dark", "--buffer"}), printed);
}

}  // namespace
