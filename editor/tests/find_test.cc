// The editor driven by keys: with nano's syntax files the scan's count, a
// user's syntax before nano's, colours on screen, the chooser and Toggle
// Comment with nano's markers; without them, find and replace.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "files.h"
#include "syntax.h"

namespace {

using namespace harness;
using editor_tests::EditorProgram;

class Colours : public EditorProgram {
 protected:
  void SetUp() override {
    if (!g_file_test("/usr/share/nano/c.nanorc", G_FILE_TEST_EXISTS)) GTEST_SKIP() << "nano is not installed";
  }

  // The window's picture once the colouring is done and two pictures agree.
  Image coloured(Process &p, unsigned long w, const std::string &name, const std::string &file) {
    EXPECT_TRUE(err_has(p, "ombel-edit: highlighted " + file + ": ")) << p.err();
    Image last, now;
    wait_until(
        [&] {
          now = screenshot(display_, w);
          bool same = !now.empty() && now.pixels == last.pixels;
          last = now;
          return same;
        },
        3000ms, 150ms);
    now.save_png(build_dir() + "/tests/" + name);
    return now;
  }
};

bool has_colour(const Image &img, uint32_t rgb) {
  for (uint32_t px : img.pixels)
    if ((px & 0xffffff) == rgb) return true;
  return false;
}

TEST_F(Colours, TheScanCountsEveryFolderAndTheUserComesFirst) {
  SyntaxList expected;
  for (const char *folder : {"/usr/share/nano", "/usr/share/nano/extra"})
    syntax_scan_folder(folder, expected);
  home_.write(".config/ombel/edit/syntax/c.nanorc", "syntax c \"\\.c$\"\ncomment \"#\"\ncolor red \"x\"\n");
  work_.write("a.c", "int x;\n");
  auto p = start({"a.c"});
  unsigned long w = wait_for_window(display_, "a.c - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  std::string user = home_.config() + "/ombel/edit/syntax";
  EXPECT_TRUE(logged(
      *p, std::to_string(expected.size()) + " syntaxes (" + user + ", /usr/share/ombel-edit/syntax, nano)"))
      << p->err();
  EXPECT_TRUE(logged(*p, "syntax c: 1 rules, 1 styles, 0 regions (" + user + "/c.nanorc)")) << p->err();
  EXPECT_TRUE(logged(*p, "a.c: syntax c"));
  keys(w, "ctrl+slash");
  save_nth(*p, w, 1);
  EXPECT_EQ(text_of("a.c"), "# int x;\n");  // the user's comment marker
  quit(*p, w);
}

TEST_F(Colours, CodeShowsNanosColoursInTheLightTheme) {
  work_.write("plain.c", "int x;\n");
  work_.write("comment.c", "/* a comment\nint inside;\n*/ int after;\n");
  auto p = start({"plain.c"});
  unsigned long w = wait_for_window(display_, "plain.c - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  Image plain = coloured(*p, w, "ombel-edit-c-green.png", "plain.c");
  EXPECT_TRUE(has_colour(plain, 0x2e7d32));  // green, light column
  EXPECT_FALSE(has_colour(plain, 0x1565c0));
  ASSERT_TRUE(run({"comment.c"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "comment.c - Ombel Edit"));
  Image comment = coloured(*p, w, "ombel-edit-c-comment.png", "comment.c");
  EXPECT_TRUE(has_colour(comment, 0x1565c0));  // brightblue over the three lines
  EXPECT_TRUE(has_colour(comment, 0x2e7d32));  // the int after the comment
  // Toggle Comment with nano's marker.
  keys(w, "alt+1");
  ASSERT_TRUE(name_becomes(w, "plain.c - Ombel Edit"));
  keys(w, "ctrl+slash");
  save_nth(*p, w, 1);
  EXPECT_EQ(text_of("plain.c"), "// int x;\n");
  quit(*p, w);
}

TEST_F(Colours, TheChooserFiltersAndSetsTheSyntax) {
  work_.write("notes.txt", "int x;\n");
  auto p = start({"notes.txt"});
  unsigned long w = wait_for_window(display_, "notes.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  Image img = screenshot(display_, w);
  // The syntax button sits left of the tab width label in the status bar.
  EXPECT_TRUE(click_and_capture(w, img.width - 270, img.height - 18, "ombel-edit-chooser.png"));
  type(w, "MARK");
  settle();
  save_root("ombel-edit-chooser-filtered.png");
  xdotool(display_, {"key", "Return"});
  EXPECT_TRUE(logged(*p, "notes.txt: syntax markdown")) << p->err();
  quit(*p, w);
}

// Plain text only: nano's syntax files are not needed.
using FindBar = EditorProgram;

TEST_F(FindBar, FindAndReplaceThroughTheBar) {
  work_.write("xy.txt", "x-y\n");
  work_.write("aaa.txt", "aaa\n");
  work_.write("dots.txt", "axb\n");
  auto p = start({"xy.txt"});
  unsigned long w = wait_for_window(display_, "xy.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  keys(w, "ctrl+h");
  settle();
  xdotool(display_, {"key", "alt+g"});  // Regular expression
  type(w, "(\\w+)-(\\w+)");
  ASSERT_TRUE(logged(*p, "find 1 of 1")) << p->err();
  keys(w, "Tab");
  type(w, "\\2+\\1");
  save_root("ombel-edit-find-bar.png");
  xdotool(display_, {"key", "alt+a"});  // Replace All
  ASSERT_TRUE(logged(*p, "find 1 replaced")) << p->err();
  keys(w, "Escape");
  save_nth(*p, w, 1);
  EXPECT_EQ(text_of("xy.txt"), "y+x\n");
  keys(w, "ctrl+z");
  save_nth(*p, w, 2);
  EXPECT_EQ(text_of("xy.txt"), "x-y\n");

  ASSERT_TRUE(run({"dots.txt"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "dots.txt - Ombel Edit"));
  keys(w, "ctrl+f");
  settle();
  keys(w, "ctrl+a");
  type(w, "(");
  EXPECT_TRUE(logged(*p, "find Invalid pattern")) << p->err();
  keys(w, "ctrl+a");
  type(w, "a.b");
  EXPECT_TRUE(wait_until([&] { return count(p->err(), "ombel-edit: find 1 of 1\n") >= 2; }, 5000ms, 50ms));
  xdotool(display_, {"key", "alt+g"});  // back to a literal search
  EXPECT_TRUE(logged(*p, "find No match")) << p->err();
  keys(w, "Escape");

  ASSERT_TRUE(run({"aaa.txt"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "aaa.txt - Ombel Edit"));
  keys(w, "ctrl+f");
  settle();
  keys(w, "ctrl+a");
  type(w, "a");  // the first match is selected as the text is typed
  ASSERT_TRUE(wait_until([&] { return count(p->err(), "ombel-edit: find 1 of 3\n") >= 1; }, 5000ms, 50ms));
  keys(w, "Escape");
  keys(w, "ctrl+End");  // off the matches: the bar counts them
  keys(w, "ctrl+f");
  EXPECT_TRUE(logged(*p, "find 3 matches")) << p->err();
  keys(w, "Escape");
  keys(w, "ctrl+Home");
  keys(w, "ctrl+g");
  keys(w, "ctrl+g");
  EXPECT_TRUE(logged(*p, "find 2 of 3")) << p->err();
  keys(w, "ctrl+h");
  settle();
  keys(w, "Tab");
  type(w, "b");
  save_root("ombel-edit-replace.png");
  xdotool(display_, {"key", "alt+a"});
  EXPECT_TRUE(logged(*p, "find 3 replaced")) << p->err();
  keys(w, "Escape");
  save_nth(*p, w, 3);
  EXPECT_EQ(text_of("aaa.txt"), "bbb\n");
  quit(*p, w);
}

}  // namespace
