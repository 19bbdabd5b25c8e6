// The window's pure rules: geometry, paste cleaning, file:line and the title.
#include <gtest/gtest.h>

#include "window_logic.h"

namespace {

TEST(TermWindowLogic, Geometry) {
  struct Case {
    const char *text;
    bool ok;
    unsigned cols, rows;
    bool move;
    int x, y;
  } cases[] = {
      {"1x24", false, 0, 0, false, 0, 0},
      {"80x0", false, 0, 0, false, 0, 0},
      {"1000x1000", true, 1000, 1000, false, 0, 0},
      {"1001x10", false, 0, 0, false, 0, 0},
      {"80x24+100", true, 80, 24, false, 0, 0},
      {"80x24-0+0", true, 80, 24, true, 0, 0},
      {"80x24+10-20", true, 80, 24, true, 10, -20},
      {"2x1", true, 2, 1, false, 0, 0},
      {"80", false, 0, 0, false, 0, 0},
      {"big", false, 0, 0, false, 0, 0},
  };
  for (const Case &c : cases) {
    std::optional<Geometry> g = geometry_parse(c.text);
    ASSERT_EQ(g.has_value(), c.ok) << c.text;
    if (!g) continue;
    EXPECT_EQ(g->columns, c.cols) << c.text;
    EXPECT_EQ(g->rows, c.rows) << c.text;
    EXPECT_EQ(g->move, c.move) << c.text;
    EXPECT_EQ(g->x, c.x) << c.text;
    EXPECT_EQ(g->y, c.y) << c.text;
  }
}

TEST(TermWindowLogic, PasteCleaning) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\rc", "a\nb\nc"},
      {"tab\there\n", "tab\there\n"},
      {std::string("x\x01\x1b[31my\x7f", 9), "x[31my"},
      {"c1\xc2\x85\xc2\x9f.\xc2\xa0", "c1.\xc2\xa0"},  // NEL and APC dropped, NBSP kept
      {"bad\xff"
       "byte",
       "bad\xef\xbf\xbd"
       "byte"},
      {"\r\r\n", "\n\n"},
      {std::string("\0", 1), ""},
  };
  for (const Case &c : cases) EXPECT_EQ(paste_clean(c.in), c.out) << c.in;
}

TEST(TermWindowLogic, PasteLinesAndPreview) {
  EXPECT_EQ(paste_line_count("x\ny\n"), 2u);
  EXPECT_EQ(paste_line_count("x\ny"), 2u);
  EXPECT_EQ(paste_line_count("a\nb\nc"), 3u);
  EXPECT_EQ(paste_line_count("\n"), 1u);
  EXPECT_EQ(paste_line_count(""), 0u);

  EXPECT_EQ(paste_preview("a\nb\n"), "a\nb\n");
  std::string nine;
  for (int i = 1; i <= 9; i++) nine += std::to_string(i) + "\n";
  EXPECT_EQ(paste_preview(nine), "1\n2\n3\n4\n5\n6\n7\n8\n…\n");
  EXPECT_EQ(paste_preview(nine.substr(0, 16)), "1\n2\n3\n4\n5\n6\n7\n8\n");
  std::string long_line(85, 'x'), eighty(80, 'x');
  EXPECT_EQ(paste_preview(long_line + "\nok"), eighty + "…\nok\n");
  std::string wide;
  for (int i = 0; i < 81; i++) wide += "é";
  std::string wide80;
  for (int i = 0; i < 80; i++) wide80 += "é";
  EXPECT_EQ(paste_preview(wide), wide80 + "…\n");
}

TEST(TermWindowLogic, ShellsThatRunPastedLines) {
  for (const char *s : {"sh", "dash", "ash", "busybox", "ksh"}) EXPECT_TRUE(paste_shell_runs_lines(s)) << s;
  for (const char *s : {"bash", "rbash", "bash5", "zsh", "fish"})
    EXPECT_FALSE(paste_shell_runs_lines(s)) << s;
}

TEST(TermWindowLogic, FileLineSplitAndResolve) {
  std::optional<FileLine> fl = file_line_split("src/main.c:12:5");
  ASSERT_TRUE(fl);
  EXPECT_EQ(fl->path, "src/main.c");
  EXPECT_EQ(fl->line, "12");
  fl = file_line_split("/a/b.h:7");
  ASSERT_TRUE(fl);
  EXPECT_EQ(fl->path, "/a/b.h");
  EXPECT_EQ(fl->line, "7");
  EXPECT_FALSE(file_line_split("nofile"));
  EXPECT_FALSE(file_line_split("a.c:"));
  EXPECT_FALSE(file_line_split(":3"));
  EXPECT_EQ(file_line_resolve("src/main.c", "/home/u/p"), "/home/u/p/src/main.c");
  EXPECT_EQ(file_line_resolve("/etc/x.conf", "/home/u"), "/etc/x.conf");
}

TEST(TermWindowLogic, EditorArguments) {
  struct Case {
    std::string editor;
    Argv argv;
  } cases[] = {
      {"vim", {"vim", "-c", "12", "/p/f.c"}},
      {"/usr/bin/nvim", {"/usr/bin/nvim", "-c", "12", "/p/f.c"}},
      {"vi", {"vi", "-c", "12", "/p/f.c"}},
      {"nano", {"nano", "+12", "/p/f.c"}},
      {"emacs -nw", {"emacs", "-nw", "+12", "/p/f.c"}},
      {"'my vim' -u NONE", {"my vim", "-u", "NONE", "+12", "/p/f.c"}},
  };
  for (const Case &c : cases) {
    std::optional<Argv> argv = editor_argv(c.editor, "12", "/p/f.c");
    ASSERT_TRUE(argv) << c.editor;
    EXPECT_EQ(*argv, c.argv) << c.editor;
  }
  EXPECT_FALSE(editor_argv("vim 'open", "1", "/f"));
  EXPECT_FALSE(editor_argv("", "1", "/f"));
}

TEST(TermWindowLogic, TitleCut) {
  EXPECT_EQ(window_title("", "JovTerm"), "JovTerm");
  EXPECT_EQ(window_title("top", "Work"), "top - Work");
  std::string long_title;
  for (int i = 0; i < 300; i++) long_title += "ü";
  std::string cut;
  for (int i = 0; i < 256; i++) cut += "ü";
  EXPECT_EQ(window_title(long_title, "JovTerm"), cut + " - JovTerm");
}

}  // namespace

