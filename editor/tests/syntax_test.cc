// nano's syntax files: tokens, the pattern translation, colours and styles,
// the folder scan, the rules, the choice of a syntax, the line colouring and
// the line-state arithmetic; then every file of Debian's nano.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "diag.h"
#include "harness.h"
#include "syntax.h"

namespace {

// nanorc_token moves p past each token it returns. The loop tests the optional and not the text,
// because "" in quotes is a real, empty token.
std::vector<std::string> tokens(const char *line) {
  std::vector<std::string> out;
  const char *p = line;
  while (std::optional<std::string> t = nanorc_token(p)) out.push_back(*t);
  return out;
}

TEST(Nanorc, Tokens) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens("  color  red \"a b\"\tc"), (V{"color", "red", "a b", "c"}));
  EXPECT_EQ(tokens("\"a\"b\" c"), (V{"a\"b", "c"}));  // a quote closes only before a blank
  EXPECT_EQ(tokens("\"\" x"), (V{"", "x"}));
  // A quote with no closing mark yields no token, so the list ends after x.
  EXPECT_EQ(tokens("x \"open"), V{"x"});
  const char *p = "  ";
  EXPECT_FALSE(nanorc_token(p));
}

// The null check keeps a pattern that failed to compile from reaching g_regex_match; the failure
// is already recorded above, and the result is then false.
bool finds(const char *pattern, const char *subject, bool caseless = false) {
  RegexPtr re = nano_regex_compile(pattern, caseless, "test");
  EXPECT_TRUE(re) << pattern;
  return re && g_regex_match(re.get(), subject, GRegexMatchFlags(0), nullptr);
}

// Word edges need a lookaround because \b matches at both ends of a word: the lookahead makes it a
// start, the lookbehind an end. Inside brackets a leading ] is a member of the set, a backslash is
// an ordinary character and gets doubled, and a lone [ is escaped while [:digit:] stays. An
// unclosed bracket passes through unchanged and is left for the compiler to refuse.
TEST(Nanorc, PatternTranslation) {
  struct Case {
    const char *pattern, *translated;
  } cases[] = {
      {"\\<if\\>", "\\b(?=\\w)if\\b(?<=\\w)"},
      {"\\`a\\'", "\\Aa\\z"},
      {"[]a]", "[\\]a]"},
      {"[^]a]", "[^\\]a]"},
      {"[[:digit:]]", "[[:digit:]]"},
      {"[\\]", "[\\\\]"},
      {"[a[b]", "[a\\[b]"},
      {"\\.x\\", "\\.x\\"},
      {"[abc", "[abc"},
  };
  for (const Case &c : cases) EXPECT_EQ(nano_regex_translate(c.pattern), c.translated) << c.pattern;
  // The translated patterns are also run, since equal text does not prove equal meaning. "elif"
  // has no word start before its "if", and "iffy" has no word end after it.
  struct Match {
    const char *pattern, *subject;
    bool found;
  } matches[] = {
      {"\\<if\\>", "if x", true}, {"\\<if\\>", "elif", false}, {"\\<if\\>", "iffy", false},
      {"[]a]", "]", true},        {"[]a]", "b", false},        {"[^]a]", "]", false},
      {"[^]a]", "b", true},       {"[[:digit:]]", "5", true},  {"[[:digit:]]", "x", false},
      {"[\\]", "\\", true},       {"[\\]", "]", false},        {"^\\`x", "x", true},
  };
  for (const Match &m : matches)
    EXPECT_EQ(finds(m.pattern, m.subject), m.found) << m.pattern << " " << m.subject;
  EXPECT_TRUE(finds("abc", "ABC", true));
  EXPECT_FALSE(finds("abc", "ABC", false));
  EXPECT_FALSE(nano_regex_compile("[abc", false, "test"));
}

// Named colours depend on the theme, as green shows with two values, while a hex colour is the
// same in both. The short form doubles each digit, so #abc becomes #aabbcc. A name without a
// colour gives an empty optional, not a fallback.
TEST(Nanorc, ColoursAndStyles) {
  struct Case {
    const char *colour;
    bool dark;
    std::optional<std::string> want;
  } cases[] = {
      {"green", false, "#2e7d32"},
      {"green", true, "#98c379"},
      {"brightblue", false, "#1565c0"},
      {"lightgreen", false, "#388e3c"},
      {"#abc", false, "#aabbcc"},
      {"#123456", true, "#123456"},
      {"LightRed", false, {}},
      {"lightgrey", false, {}},
      {"navy", false, {}},
      {"normal", false, {}},
      {"", false, {}},
      {"crimson", true, "#ff4d4d"},
  };
  for (const Case &c : cases) EXPECT_EQ(nano_color_text(c.colour, c.dark), c.want) << c.colour;
  // After the attributes, the first colour place is the foreground and the second the background.
  // A place counts even when it yields no colour: in "italic,navy,green" the unknown navy takes
  // the foreground, so green is the background, and ",blue" leaves the foreground unset.
  struct Style {
    const char *style;
    bool bold, italic;
    std::optional<std::string> fg, bg;
  } styles[] = {
      {"bold,italic", true, true, {}, {}},          {"brightwhite,red", false, false, "#000000", "#b3261e"},
      {"bold,green", true, false, "#2e7d32", {}},   {",blue", false, false, {}, "#1d5fbf"},
      {"normal,blue", false, false, {}, "#1d5fbf"}, {"italic,navy,green", false, true, {}, "#2e7d32"},
  };
  for (const Style &s : styles) {
    NanoStyle got = nano_style_parse(s.style, false);
    EXPECT_EQ(got.bold, s.bold) << s.style;
    EXPECT_EQ(got.italic, s.italic) << s.style;
    EXPECT_EQ(got.foreground, s.fg) << s.style;
    EXPECT_EQ(got.background, s.bg) << s.style;
  }
}

std::vector<std::string> names(const SyntaxList &list) {
  std::vector<std::string> out;
  for (const auto &s : list) out.push_back(s->name);
  return out;
}

TEST(Nanorc, ScanOrderAndRules) {
  harness::TempDir user, data;
  std::string regions;
  // One more region than a line state can hold: the state is a uint64_t with one bit for each
  // region, so the 65th has no bit and must be dropped.
  for (int i = 0; i < 65; i++) regions += "color red start=\"<" + std::to_string(i) + ">\" end=\"</>\"\n";
  // c.nanorc is written before b.nanorc, yet "many" is expected first, so the scan has to sort by
  // file name.
  user.write("c.nanorc", "syntax c \"\\.c$\" \"\\.h$\"\ncomment \"//\"\ncolor green \"\\<int\\>\"\n");
  user.write("b.nanorc",
             "syntax default\nheader \"^#!default\"\n"
             "syntax many \"\\.many$\"\n" +
                 regions + "color blue \"x\"\n");
  user.write("notes.txt", "syntax ignored\n");
  // This folder is scanned second, so its "c" is a duplicate and loses to the user's. The lines
  // after "syntax shell" mix good rules with two broken ones, a start without an end and the
  // pattern "[".
  data.write("a.nanorc",
             "syntax c \"\\.cc$\"\nheader \"^//c\"\n"
             "syntax shell\nheader \"^#!.*sh\"\n"
             "## A comment\n"
             "icolor brightred \"^select\"\n"
             "color red start=\"x\"\n"
             "color bold,yellow \"\\<if\\>\" \"[\" start=\"/\\*\" end=\"\\*/\"\n"
             "tabgives \"  \"\n"
             "linter  shellcheck -f gcc  \n"
             "formatter fmt\n"
             "syntax nanohelp \"help\"\n"
             "syntax none\n");
  SyntaxList list;
  syntax_scan_folder(user.path(), list);
  // A folder that does not exist adds nothing and leaves the list as it was.
  syntax_scan_folder(data.path() + "/missing", list);
  syntax_scan_folder(data.path(), list);
  // Absent are "default", "nanohelp", "none", the second "c" and the file without the .nanorc
  // suffix.
  EXPECT_EQ(names(list), (std::vector<std::string>{"many", "c", "shell"}));
  const Syntax *c = syntax_lookup(list, "c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->file, user.path() + "/c.nanorc");
  EXPECT_TRUE(c->header_regexes.empty());  // the other file's header belongs to nothing
  // Lines count from 0 here: "syntax shell" is the third line of its file.
  EXPECT_EQ(syntax_lookup(list, "shell")->line, 2);
  EXPECT_FALSE(syntax_lookup(list, ""));

  Syntax &many = *list[0];
  syntax_load_rules(many);
  EXPECT_EQ(many.region_count, 64);
  EXPECT_EQ(many.rules.size(), 65u);  // 64 regions and the plain rule after them
  // Each style text is stored once and rules refer to it by index, so 64 red regions share entry
  // 0.
  EXPECT_EQ(many.styles, (std::vector<std::string>{"red", "blue"}));

  Syntax &shell = *list[2];
  syntax_load_rules(shell);
  // The three are the icolor pattern, the word "if" and the comment region.
  ASSERT_EQ(shell.rules.size(), 3u);
  EXPECT_TRUE(shell.rules[0].regex);  // icolor
  EXPECT_TRUE(g_regex_match(shell.rules[0].regex.get(), "SELECT 1", GRegexMatchFlags(0), nullptr));
  EXPECT_EQ(shell.rules[1].style, 2);   // "red" came with the dropped region
  EXPECT_EQ(shell.rules[2].region, 0);  // "[" is dropped, the region stays
  EXPECT_EQ(shell.styles, (std::vector<std::string>{"brightred", "red", "bold,yellow"}));
  EXPECT_EQ(shell.tabgives, "  ");
  // Blanks around the command are trimmed and those between its arguments stay.
  EXPECT_EQ(shell.linter, "shellcheck -f gcc");
  EXPECT_EQ(shell.formatter, "fmt");
  EXPECT_EQ(shell.comment, "");

  // The path decides before the first line: x.h is "c" although its first line names a shell.
  // Either input may be null, leaving the other to decide. x.cc finds nothing, since its pattern
  // and header came with the rejected second "c".
  struct Choice {
    const char *path, *first_line, *want;
  } choices[] = {
      {"/src/x.c", nullptr, "c"},           {"/src/x.h", "#!/bin/sh", "c"},
      {"/src/run", "#!/bin/bash", "shell"}, {nullptr, "#!/usr/bin/sh", "shell"},
      {"/src/x.cc", "//c", nullptr},        {"/b/a.many", nullptr, "many"},
      {nullptr, "#!default", nullptr},
  };
  for (const Choice &ch : choices) {
    const Syntax *got = syntax_for_file(list, ch.path, ch.first_line);
    // A null result is compared as "none", which is unambiguous because no syntax of that name is
    // in the list.
    EXPECT_EQ(got ? got->name : "none", ch.want ? ch.want : "none") << (ch.path ? ch.path : "-");
  }
}

// Goes through a real file and the folder scan so that the rules are parsed as in normal use. The
// syntax line is written here, so callers pass only the rules. The std::move is needed because a
// member of a parameter is not moved on return by itself.
std::vector<SyntaxRule> rules_of(const char *nanorc, Syntax &holder) {
  harness::TempDir dir;
  dir.write("t.nanorc", std::string("syntax t\n") + nanorc);
  SyntaxList list;
  syntax_scan_folder(dir.path(), list);
  holder.file = list[0]->file;
  holder.name = "t";
  syntax_load_rules(holder);
  return std::move(holder.rules);
}

// One character a style: '.' none, else '0' + style.
std::string painted(const std::vector<int16_t> &styles) {
  std::string out;
  // Works for styles 0 to 9 only; a tenth style would run past the digits.
  for (int16_t s : styles) out += s < 0 ? '.' : char('0' + s);
  return out;
}

TEST(Highlight, LinesAndRegions) {
  Syntax holder;
  std::vector<SyntaxRule> rules = rules_of(
      "color green \"\\<int\\>\"\n"
      "color brightblue start=\"/\\*\" end=\"\\*/\"\n"
      "color red start=\"<<\" end=\">>\"\n"
      "color yellow \"x*\"\n",
      holder);
  ASSERT_EQ(rules.size(), 4u);
  struct Case {
    const char *line;
    uint64_t in;
    const char *want;
    uint64_t out;
  } cases[] = {
      {"int a; /* int */ int", 0, "000....111111111.000", 0},
      {"int a /* open", 0, "000...1111111", 1},
      {"still int */ int", 1, "111111111111.000", 0},
      {"int", 1, "111", 1},
      {"<< /* >> */", 0, "22222222111", 0},  // later rules paint over earlier ones
      {"/**/ <<", 0, "1111.22", 2},
      {"xx", 0, "33", 0},  // a pattern that can match nothing paints only its matches
      {"", 3, "", 3},
  };
  for (const Case &c : cases) {
    // Starts empty for each case; highlight_line has to size it to one entry for each byte of the
    // line.
    std::vector<int16_t> styles;
    uint64_t out = highlight_line(rules, c.line, static_cast<int>(strlen(c.line)), c.in, styles);
    EXPECT_EQ(painted(styles), c.want) << c.line;
    EXPECT_EQ(out, c.out) << c.line;
  }
  // Styles are indexed by byte but runs by character, with the end exclusive. Bytes 1 and 2 are
  // the single character 1, giving the run 1 to 2; bytes 4 to 6 are characters 3 to 5, giving 3 to
  // 6. Unstyled bytes produce no run.
  std::vector<int16_t> styles = {-1, 0, 0, -1, 1, 1, 1};
  const char *text = "a\u00e9b cd";  // é is two bytes
  EXPECT_EQ(style_runs(text, 7, styles), (std::vector<StyleRun>{{1, 2, 0}, {3, 6, 1}}));
}

TEST(Highlight, LineStateArithmetic) {
  LineStates s;
  // There is one state more than the number passed in, so 10 gives 11 entries.
  s.reset(10);
  EXPECT_EQ(s.states.size(), 11u);
  // A first above the last is the empty range, which lets the next edit alone decide what is
  // dirty.
  s.dirty_first = INT32_MAX, s.dirty_last = -1;  // all coloured
  s.states[5] = 1;
  s.lines_inserted(3, 1000);  // a paste of 1,000 lines on line 3
  EXPECT_EQ(s.states.size(), 1011u);
  EXPECT_EQ(s.states[1005], 1u);  // the old entry 5 moved down
  EXPECT_EQ(s.dirty_first, 3);
  EXPECT_EQ(s.dirty_last, 1003);
  s.dirty_first = INT32_MAX, s.dirty_last = -1;
  s.lines_deleted(4, 1004);  // the block goes again
  EXPECT_EQ(s.states.size(), 11u);
  EXPECT_EQ(s.states[5], 1u);
  EXPECT_EQ(s.dirty_first, 4);
  EXPECT_EQ(s.dirty_last, 4);
  s.lines_inserted(2, 0);  // typing inside a line
  EXPECT_EQ(s.dirty_first, 2);
  EXPECT_EQ(s.dirty_last, 4);
  s.lines_deleted(1, 3);  // lines 1..3 joined: the range shrinks with them
  EXPECT_EQ(s.states.size(), 9u);
  EXPECT_EQ(s.dirty_first, 1);
  EXPECT_EQ(s.dirty_last, 2);
}

// The end of the lines that may carry style tags follows the edits and
// covers every line that text was inserted into.
TEST(Highlight, TaggedEndCoversEditedLines) {
  struct Step {
    bool insert;
    int a, b;  // insert: line, newlines; delete: first and last line
    int expected;
  };
  const Step steps[] = {
      {true, 3, 5, 15},    // inside the tagged lines: they move down
      {true, 20, 2, 23},   // a paste below them: its lines may carry tags
      {false, 1, 4, 20},   // lines above the end joined
      {false, 18, 30, 19}, // a deletion across the end keeps its first line
      {true, 19, 0, 20},   // typing on the first untagged line
  };
  LineStates s;
  s.reset(40);
  s.tagged_end = 10;
  for (const Step &step : steps) {
    if (step.insert)
      s.lines_inserted(step.a, step.b);
    else
      s.lines_deleted(step.a, step.b);
    EXPECT_EQ(s.tagged_end, step.expected) << step.a << " " << step.b;
  }
  // A reset forgets the old end and covers every line again, one past the number given, as with
  // the states.
  s.reset(7);
  EXPECT_EQ(s.tagged_end, 8);
}

// Every syntax file of Debian's nano loads; a dropped pattern must be in the
// committed list, with its reason.
TEST(NanoFiles, EveryRuleLoadsOrIsAKnownDrop) {
  if (!g_file_test("/usr/share/nano/c.nanorc", G_FILE_TEST_EXISTS)) GTEST_SKIP() << "nano is not installed";
  std::set<std::string> known;
  std::ifstream list(harness::source_dir() + "/editor/tests/data/nano-dropped.txt");
  // The key is the text before the tab; the reason after it is for readers only. Blank lines and
  // lines starting with # are skipped.
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') known.insert(line.substr(0, line.find("\t")));
  diag_init("ombel-edit", nullptr);
  setenv("OMBEL_EDIT_DEBUG", "", 1);
  SyntaxList all;
  syntax_scan_folder("/usr/share/nano", all);
  syntax_scan_folder("/usr/share/nano/extra", all);
  // Capturing starts after both scans, so the log holds only what loading the rules prints. The
  // debug variable must be set before that, because the count below relies on its output.
  testing::internal::CaptureStderr();
  for (auto &s : all) syntax_load_rules(*s);
  std::string log = testing::internal::GetCapturedStderr();
  unsetenv("OMBEL_EDIT_DEBUG");
  std::istringstream lines(log);
  int rules = 0;
  for (std::string line; std::getline(lines, line);) {
    // These lines come once for each syntax loaded, so despite its name the counter ends equal to
    // the size of the list. Any other line is taken as a dropped pattern and must carry the
    // program's prefix.
    if (line.find("ombel-edit: syntax ") == 0) {
      rules++;
      continue;
    }
    // "ombel-edit: NAME: "PATTERN": ERROR"
    std::string drop = line.substr(strlen("ombel-edit: "));
    // Searching from the right lets the pattern itself contain quotes. The + 1 keeps the closing
    // quote, so a drop such as c: "[": ERROR gives the key c: "[".
    std::string key = drop.substr(0, drop.rfind("\": ") + 1);
    // Printed for known drops too, so the test output shows the full set with the errors.
    printf("dropped %s\n", drop.c_str());
    EXPECT_TRUE(known.count(key)) << "not in nano-dropped.txt: " << drop;
  }
  EXPECT_EQ(rules, static_cast<int>(all.size()));
  EXPECT_EQ(syntax_lookup(all, "haskell")->file, "/usr/share/nano/haskell.nanorc");  // the first of two
  EXPECT_FALSE(syntax_lookup(all, "default"));
  EXPECT_FALSE(syntax_lookup(all, "nanohelp"));
  // Only the syntax named "nanorc" may end up without rules; for others an empty list means that
  // loading found nothing usable.
  for (const auto &s : all) EXPECT_TRUE(s->name == "nanorc" || !s->rules.empty()) << s->name;
}

}  // namespace
