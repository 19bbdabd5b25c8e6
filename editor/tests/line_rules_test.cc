// The rules of the line commands, the gutter's width, the go-to entry and
// the choice of the help file.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>

#include "edit_paths.h"
#include "edit_text.h"
#include "harness.h"
#include "line_rules.h"

namespace {

using Lines = std::vector<std::string>;

// Runs tables of small inputs through the rules and compares whole results. The comment and indent
// rules return edits, which line_edits_apply puts into the lines, so those tests check the text
// and not the shape of the edits; commented does both steps for one toggle. The help test differs,
// as it changes environment variables of the process and needs folders on disk, where the data
// folder starts without its help.
Lines commented(const Lines &lines, const std::string &comment) {
  return line_edits_apply(lines, comment_edits(lines, comment));
}

// A bar in the comment string parts the opening marker from the closing one. Markers come off only
// when all lines with text have them, else one more is added: "# a" beside "b" becomes "# # a".
// They go in at the smallest indentation, so with 4 and 8 blanks the deeper line keeps its other 4
// behind the marker.
TEST(LineRules, ToggleComment) {
  struct Case {
    const char *name;
    Lines lines;
    const char *comment;
    Lines want;
  } cases[] = {
      {"smallest indentation", {"    a", "        b"}, "#", {"    # a", "    #     b"}},
      {"uncommented again", {"    # a", "    #     b"}, "#", {"    a", "        b"}},
      {"markers around", {"x"}, "/*|*/", {"/* x */"}},
      {"markers taken off", {"/* x */"}, "/*|*/", {"x"}},
      {"end marker without a space", {"/*x*/"}, "/*|*/", {"x"}},
      {"blank lines stay", {"a", "  ", "", "b"}, "//", {"// a", "  ", "", "// b"}},
      {"one uncommented line comments all", {"# a", "b"}, "#", {"# # a", "# b"}},
      {"marker without a space after it", {"#a"}, "#", {"a"}},
      {"tabs count as indentation", {"\tx", "\t\ty"}, "#", {"\t# x", "\t# \ty"}},
      {"only blank lines", {" ", ""}, "#", {" ", ""}},
      {"both markers and nothing between", {"/**/"}, "/*|*/", {""}},
  };
  for (const Case &c : cases) EXPECT_EQ(commented(c.lines, c.comment), c.want) << c.name;
}

TEST(LineRules, IndentAndUnindent) {
  EXPECT_EQ(indent_unit("", false, 4), "\t");
  EXPECT_EQ(indent_unit("", true, 3), "   ");
  // A unit that is given wins over the width of 8.
  EXPECT_EQ(indent_unit("  ", true, 8), "  ");
  struct Case {
    Lines lines;
    bool unindent;
    const char *unit;
    Lines want;
  } cases[] = {
      {{"a", "", "b"}, false, "\t", {"\ta", "", "\tb"}},
      {{"\t\ta", "      b", "  c", "d"}, true, "", {"\ta", "  b", "c", "d"}},
      {{"\t  a"}, true, "", {"  a"}},
  };
  // One step back takes a tab or up to 4 blanks: 6 leave 2, 2 leave none, and a tab before two
  // blanks goes alone.
  for (const Case &c : cases)
    EXPECT_EQ(line_edits_apply(c.lines, indent_edits(c.lines, c.unindent, c.unit, 4)), c.want);
}

TEST(LineRules, TabStopsAndLeadingBlanks) {
  struct Case {
    const char *before;
    int width, want;
  } cases[] = {{"ab", 4, 2}, {"abc", 4, 1},  {"", 4, 4},      {"abcd", 4, 4},
               {"\t", 4, 4}, {"a\tb", 4, 3}, {"\u00e9", 2, 1}};
  // Text that ends on a stop gets the full width, not 0. In "a\tb" the tab runs to column 4 and b
  // ends at 5, so 3 are left to 8; é is one column though it has two bytes.
  for (const Case &c : cases) EXPECT_EQ(spaces_to_tab_stop(c.before, c.width), c.want) << c.before;
  EXPECT_EQ(leading_blanks(" \t x "), " \t ");
  EXPECT_EQ(leading_blanks("   "), "   ");
  EXPECT_EQ(leading_blanks("x"), "");
}

TEST(DisplayTexts, GutterWidth) {
  const int digit = 7;
  EXPECT_EQ(gutter_width_for(1, digit, true), 2 * digit + 12);
  EXPECT_EQ(gutter_width_for(9, digit, true), gutter_width_for(99, digit, true));
  EXPECT_EQ(gutter_width_for(100, digit, true), 3 * digit + 12);
  EXPECT_EQ(gutter_width_for(12345, digit, true), 5 * digit + 12);
  EXPECT_EQ(gutter_width_for(100, digit, false), 0);
}

TEST(DisplayTexts, GoToEntry) {
  struct Case {
    const char *text;
    bool ok;
    int line, column;
  } cases[] = {
      {"12", true, 12, 0}, {"3:2", true, 3, 2}, {"12:200", true, 12, 200}, {" 4", true, 4, 0},
      {"0", false, 0, 0},  {":5", false, 0, 0}, {"x", false, 0, 0},        {"-3", false, 0, 0},
      {"", false, 0, 0},   {"7:x", true, 7, 0},
  };
  for (const Case &c : cases) {
    // Both start at 0, the value wanted for a refused entry and for a column that is absent or no
    // number, as in 7:x.
    int line = 0, column = 0;
    EXPECT_EQ(goto_parse(c.text, &line, &column), c.ok) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(column, c.column) << c.text;
  }
}

TEST(HelpFile, LanguagesChooseTheFile) {
  if (g_file_test("/usr/share/doc/ombel-edit", G_FILE_TEST_IS_DIR))
    GTEST_SKIP() << "an installed help folder";
  harness::TempDir data;
  setenv("OMBEL_EDIT_DATADIR", data.path().c_str(), 1);
  const std::string help = data.path() + "/help";
  // Not a folder yet: the data beside the program.
  EXPECT_EQ(help_folder(), harness::build_dir() + "/tests/../data/help");
  data.write("help/help.md", "# Help\n");
  EXPECT_EQ(help_folder(), help);
  struct Case {
    const char *language;
    std::vector<const char *> files;
    const char *want;
  } cases[] = {
      {"de_DE:de", {"help.de_DE.md", "help.de.md"}, "help.de_DE.md"},
      {"de_DE:de", {"help.de.md"}, "help.de.md"},
      {"de_DE:de", {}, "help.md"},
      {"fr:de", {"help.de.md", "help.fr.md"}, "help.fr.md"},
      {"C", {"help.C.md"}, "help.md"},
  };
  for (const Case &c : cases) {
    harness::TempDir folder;
    for (const char *f : c.files) folder.write(f, "x\n");
    setenv("LANGUAGE", c.language, 1);
    // No row puts a help.md in the folder, so that answer is a name given without the file being
    // there.
    EXPECT_EQ(help_file_choose(folder.path(), g_get_language_names()), folder.path() + "/" + c.want)
        << c.language;
  }
  // Names with a code set or a modifier are skipped; a folder is no file.
  harness::TempDir folder;
  folder.write("help.de_DE.UTF-8.md", "x\n");
  folder.write("help.de@euro.md", "x\n");
  folder.write("help.fr.md/inside", "x\n");
  const char *names[] = {"de_DE.UTF-8", "de@euro", "fr", "C", nullptr};
  EXPECT_EQ(help_file_choose(folder.path(), names), folder.path() + "/help.md");
  // The variables outlive the test in this process and would steer later ones.
  unsetenv("OMBEL_EDIT_DATADIR");
  unsetenv("LANGUAGE");
}

}  // namespace
