// The tools' rules without a display: the header, the syntax filter, the
// output and status texts, and the output panel's links in real outputs of
// gcc, shellcheck, dash and python.
#include <glib.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "tools_core.h"

namespace {

// Calls the tools' functions directly on short texts, with no editor running. The header parser's
// Tool goes on to the syntax filter, the text functions turn a run's output and end into what is
// shown, and the link finder is tried on made-up lines and then on what real programs print. Rows
// for a program that is not on the path are skipped.
bool tool_on_path(const char *program) {
  char *path = g_find_program_in_path(program);
  bool found = path != nullptr;
  g_free(path);
  return found;
}

TEST(ToolHeader, KeysValuesAndDefaults) {
  // Rows without a usable value show the defaults: the file name t, selection and panel. The first
  // value that is not empty wins, so "First" beats "Second" and an empty syntax line gives way to
  // the next one. Keys match in any case, but a blank before the colon or before the # makes the
  // line no header.
  struct Case {
    const char *text;
    const char *name, *input, *output, *key;
    // No value means that the header sets no limit. Commas, blanks and tabs separate the names,
    // and a # ends the list.
    std::optional<std::vector<std::string>> syntaxes;
  } cases[] = {
      {"#!/bin/sh\n# name: Sort lines  (by locale)\n# Input: document\n",
       "Sort lines",
       "document",
       "panel",
       "",
       {}},
      {"# name :blank before the colon\n# output:replace\n", "t", "selection", "replace", "", {}},
      {"#   key: <Control>1\n#name: First\n# name: Second\n",
       "First",
       "selection",
       "panel",
       "<Control>1",
       {}},
      {"# syntax:\n# syntax: python,c\tsh  # a comment\n# syntax: go\n", "t", "selection", "panel", "",
       std::vector<std::string>{"python", "c", "sh"}},
      {"echo\n# no colon here\n  # name: not a header line\n", "t", "selection", "panel", "", {}},
      {"# name:\n# input:\n", "t", "selection", "panel", "", {}},
  };
  for (const Case &c : cases) {
    Tool t = tool_header_parse("t", "/x/t", c.text);
    EXPECT_EQ(t.name, c.name) << c.text;
    EXPECT_EQ(t.input, c.input) << c.text;
    EXPECT_EQ(t.output, c.output) << c.text;
    EXPECT_EQ(t.key, c.key) << c.text;
    EXPECT_EQ(t.syntaxes, c.syntaxes) << c.text;
  }
  std::string late;
  for (int i = 0; i < 40; i++) late += "echo\n";
  EXPECT_EQ(tool_header_parse("t", "", late + "# name: late\n").name, "t");
  EXPECT_EQ(tool_header_parse("t", "", late.substr(5) + "# name: last\n").name, "last");
}

TEST(ToolHeader, SyntaxFilter) {
  Tool any = tool_header_parse("a", "", "# name: a\n");
  Tool py = tool_header_parse("p", "", "# syntax: Python, sh\n");
  EXPECT_TRUE(tool_for_syntax(any, ""));
  EXPECT_TRUE(tool_for_syntax(py, "python"));
  EXPECT_TRUE(tool_for_syntax(py, "SH"));
  // A document without a syntax fits a tool that has no list, but not one that has a list.
  EXPECT_FALSE(tool_for_syntax(py, ""));
  EXPECT_FALSE(tool_for_syntax(py, "c"));
}

TEST(ToolOutput, NewlineCombinedAndStatusTexts) {
  // The final newline stays when both flags are true. In the other calls at most one goes:
  // "a\\n\\n" keeps its first.
  EXPECT_EQ(tool_output_text("a\nb\n", true, false), "a\nb");
  EXPECT_EQ(tool_output_text("a\nb\n", true, true), "a\nb\n");
  EXPECT_EQ(tool_output_text("a\n\n", false, true), "a\n");
  EXPECT_EQ(tool_output_text("a", false, false), "a");
  // A newline is put between the two parts only if the first is not empty and lacks one.
  EXPECT_EQ(tool_combined_text("out", "err"), "out\nerr");
  EXPECT_EQ(tool_combined_text("out\n", "err"), "out\nerr");
  EXPECT_EQ(tool_combined_text("", "err"), "err");
  struct Case {
    // The rows fix the order of precedence: the time limit comes before a stop by hand, then an
    // error text, then the exit status. A run that did not exit shows -1 and not its raw value,
    // and success gives an empty text.
    ToolEnd end;
    const char *text;
  } cases[] = {
      {{true, true, "", false, -1}, "T: stopped after 30 s"},
      {{false, true, "", false, -1}, "T: stopped"},
      {{false, false, "broken pipe", true, 0}, "T: broken pipe"},
      {{false, false, "", true, 2}, "T: exit status 2"},
      {{false, false, "", false, 9}, "T: exit status -1"},
      {{false, false, "", true, 0}, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(tool_status_text("T", c.end, 30), c.text);
}

TEST(OutputLinks, PatternsOrderAndFiles) {
  harness::TempDir dir;
  dir.write("src/other.c", "int x;\n");
  std::string text =
      "doc.c:12:5: warning: w\n"
      "In src/other.c:3:\n"
      "missing.c:4:1: no such file\n"
      "7:2: bare position\n"
      "error at line 9 and line 0\n"
      "<stdin>:2: from standard input\n"
      "/abs/dir/doc.c:8: base name\n";
  std::vector<OutputLink> links = output_links_find(text, "doc.c", dir.path());
  struct Want {
    int line, column;
    std::string file;
  } want[] = {{12, 5, ""}, {3, 0, dir.path() + "/src/other.c"}, {2, 0, ""}, {7, 2, ""}, {9, 0, ""}};
  // The loop below indexes want by the number of links, so the sizes must agree first.
  ASSERT_EQ(links.size(), std::size(want));
  for (size_t i = 0; i < links.size(); i++) {
    EXPECT_EQ(links[i].line, want[i].line) << i;
    EXPECT_EQ(links[i].column, want[i].column) << i;
    EXPECT_EQ(links[i].file, want[i].file) << i;
  }
  // The end is one past the last character, so end minus start is the length of the link.
  EXPECT_EQ(links[0].start, 0);
  EXPECT_EQ(links[0].end, 10);  // "doc.c:12:5"
  // /abs/dir/doc.c is no file here, and not the document's name.
  EXPECT_EQ(output_links_find("/abs/dir/doc.c:8: x\n", "doc.c", dir.path()).size(), 0u);
  // Offsets count characters.
  auto unicode = output_links_find("\u00e9\u00e9 line 3\n", "", "");
  ASSERT_EQ(unicode.size(), 1u);
  // Two letters and a blank come before the link, which makes 3 characters but 5 bytes in UTF-8.
  EXPECT_EQ(unicode[0].start, 3);
}

// Real tools' messages about a file named doc.EXT in a folder.
std::string real_output(const std::vector<std::string> &argv, const std::string &folder) {
  harness::RunOptions o;
  o.cwd = folder;
  harness::RunResult r = harness::run_program(argv, o);
  // The exit status is ignored, since these programs are meant to fail. Standard error follows
  // standard output, whatever the order of writing was.
  return r.out + r.err;
}

TEST(OutputLinks, RealToolOutputs) {
  harness::TempDir dir;
  dir.write("doc.c", "int main(void) {\n  int x = ;\n  return 0;\n}\n");
  dir.write("doc.sh", "#!/bin/sh\necho $1\nif true; then\n");
  dir.write("doc.py", "def f(:\n    pass\n");
  struct Case {
    std::vector<std::string> argv;
    const char *program;
    int line;
  } cases[] = {
      {{"gcc", "-fsyntax-only", "doc.c"}, "gcc", 2},
      {{"shellcheck", "-f", "gcc", "doc.sh"}, "shellcheck", 3},
      {{"python3", "-m", "py_compile", "doc.py"}, "python3", 1},
  };
  for (const Case &c : cases) {
    if (!tool_on_path(c.program)) continue;
    std::string out = real_output(c.argv, dir.path());
    // The last argument serves as the document's name, so a new row must end with the file.
    std::vector<OutputLink> links = output_links_find(out, c.argv.back(), dir.path());
    ASSERT_FALSE(links.empty()) << out;
    EXPECT_EQ(links[0].line, c.line) << out;
    EXPECT_EQ(links[0].file, "") << out;
  }
  // dash names the line without a colon before it: no link, and no false one.
  std::string dash = real_output({"dash", "-n", "doc.sh"}, dir.path());
  EXPECT_NE(dash.find("doc.sh: 4:"), std::string::npos) << dash;
  EXPECT_TRUE(output_links_find(dash, "doc.sh", dir.path()).empty()) << dash;
}

}  // namespace
