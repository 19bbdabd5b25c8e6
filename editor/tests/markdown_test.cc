// The Markdown renderer through the printing sink: line tests, each block
// and inline construct with its edge cases, and the structure of the page
// beside cmark's for the constructs that follow CommonMark.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "files.h"
#include "harness.h"
#include "markdown.h"
#include "markdown_dump.h"
#include "md_test_util.h"

namespace {

// Checks the renderer by text: dump gives one record per line, with kind, tags and content parted
// by tabs, and the tests compare whole pages or look for single records. The last part sets the
// page beside cmark's. There cmark_structure parses XML and dump_structure reads the dump, and
// both fill Runs, a list of keyed text, so the two can be compared although each cuts its text
// differently. Tests that need cmark or nano's syntax files are skipped where those are not found.
bool md_on_path(const char *program) {
  char *path = g_find_program_in_path(program);
  bool found = path != nullptr;
  g_free(path);
  return found;
}

using md_test::dump;
using md_test::has_line;

TEST(MarkdownLines, BlockStarts) {
  EXPECT_TRUE(markdown_is_blank(" \t\r"));
  EXPECT_FALSE(markdown_is_blank(" x"));
  auto fence = markdown_fence_open("  ```Rust {.x}");
  ASSERT_TRUE(fence);
  EXPECT_EQ(fence->info, "rust");
  EXPECT_EQ(fence->indent, 2);
  EXPECT_FALSE(markdown_fence_open("``` a`b"));
  EXPECT_TRUE(markdown_fence_open("~~~ a`b"));
  EXPECT_FALSE(markdown_fence_open("    ```"));
  EXPECT_TRUE(markdown_fence_close("`````  ", *markdown_fence_open("````")));
  EXPECT_FALSE(markdown_fence_close("```", *markdown_fence_open("````")));
  EXPECT_FALSE(markdown_fence_close("~~~~", *markdown_fence_open("````")));

  // Level 0 stands for no heading. Closing hashes go only when a blank parts them from the text,
  // so "C#" keeps its own, and an escaped hash stays.
  struct Atx {
    const char *line;
    int level;
    const char *text;
  } atx[] = {{"# Title ##", 1, "Title"},
             {"### C#", 3, "C#"},
             {"## ###", 2, ""},
             {"#\tTab #x", 1, "Tab #x"},
             {"#5", 0, ""},
             {"####### x", 0, ""},
             {"    # x", 0, ""},
             {"# a \\#  #  ", 1, "a \\#"}};
  for (const Atx &c : atx) {
    auto h = markdown_atx_heading(c.line);
    EXPECT_EQ(h ? h->first : 0, c.level) << c.line;
    if (h) {
      EXPECT_EQ(h->second, c.text) << c.line;
    }
  }
  EXPECT_TRUE(markdown_is_break("* * *"));
  EXPECT_TRUE(markdown_is_break("___\r"));
  EXPECT_FALSE(markdown_is_break("*-*"));
  EXPECT_EQ(markdown_setext_underline("==="), 1);
  EXPECT_EQ(markdown_setext_underline("--- "), 2);
  EXPECT_EQ(markdown_setext_underline("- -"), 0);
  EXPECT_TRUE(markdown_is_quote("   >x"));
  EXPECT_FALSE(markdown_is_quote("    >x"));
  EXPECT_TRUE(markdown_is_html("<div>"));
  EXPECT_TRUE(markdown_is_html("<!-- x"));
  EXPECT_FALSE(markdown_is_html("< b"));
  EXPECT_TRUE(markdown_is_delimiter_row("|:-|-:| :-: |\r"));
  EXPECT_FALSE(markdown_is_delimiter_row("|:|"));
  EXPECT_FALSE(markdown_is_delimiter_row("---"));
}

TEST(MarkdownTagSet, TwelveTagsAtMost) {
  MarkdownTag *tags[13];
  TagSet set;
  set = tagset_push(set, nullptr);
  EXPECT_EQ(set.count, 0);
  // The pointers are made-up numbers from 1 on, since 0 would be null and add nothing; the test
  // compares them but reads nothing through them.
  for (int i = 0; i < 13; i++) set = tagset_push(set, tags[i] = reinterpret_cast<MarkdownTag *>(i + 1));
  EXPECT_EQ(set.count, 12);
  EXPECT_EQ(set.tags[11], tags[11]);
  // Quotes deeper than the set holds keep their text.
  std::string deep = std::string(14, '>') + " text\n";
  EXPECT_NE(dump(deep).find("text\\n"), std::string::npos) << dump(deep);
}

TEST(MarkdownLines, ListMarkersAndDefinitions) {
  // The indent is the column where the item's content starts. Up to four blanks after the marker
  // count towards it, giving 5 for "-    a"; with more, only one does and the rest belongs to
  // indented code, giving 2. A tab after + runs from column 1 to 4. Ten digits are too many for a
  // marker.
  struct Case {
    const char *line;
    bool marker;
    int content_indent;
    const char *text;
  } cases[] = {
      {"- a", true, 2, "-"},
      {"    - a", true, 6, "-"},
      {"1. a", true, 3, "1."},
      {"123456789) a", true, 11, "123456789)"},
      {"1234567890. a", false, 0, ""},
      {"-a", false, 0, ""},
      {"-      code", true, 2, "-"},
      {"-    a", true, 5, "-"},
      {"-", true, 2, "-"},
      {"+\ta", true, 4, "+"},
  };
  for (const Case &c : cases) {
    auto m = markdown_list_marker(c.line);
    ASSERT_EQ(bool(m), c.marker) << c.line;
    if (!m) continue;
    EXPECT_EQ(m->content_indent, c.content_indent) << c.line;
    EXPECT_EQ(m->text, c.text) << c.line;
  }
  auto def = markdown_linkref_def("  [Ünï Code]: <http://x> \"title\"");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->first, "ünï code");
  EXPECT_EQ(def->second, "http://x");
  EXPECT_FALSE(markdown_linkref_def("[^1]: note"));
  EXPECT_FALSE(markdown_linkref_def("[a]:"));
  EXPECT_FALSE(markdown_linkref_def("    [a]: b"));
  EXPECT_TRUE(markdown_interrupts("- a"));
  EXPECT_FALSE(markdown_interrupts("- "));
  EXPECT_FALSE(markdown_interrupts("plain"));
  // A tab covers the columns up to the next stop. Taking 2 of its 4 leaves 2, written as blanks;
  // in the second line two blanks and a tab make just the 4 that are taken.
  EXPECT_EQ(markdown_strip_columns("\tx", 2), "  x");
  EXPECT_EQ(markdown_strip_columns("  \tx", 4), "x");
}

TEST(MarkdownInline, EmphasisRules) {
  // At most three stars on a side count, so "****x****" keeps one star of each side as text. Stars
  // with blanks around them, underscores inside a word and single tildes mark nothing, and a star
  // within backticks can't close the emphasis around it.
  struct Case {
    const char *source;
    std::vector<std::string> lines;
  } cases[] = {
      {"**bold** and *it* and ***both***", {"text\tp,b\tbold", "text\tp,i\tit", "text\tp,b,i\tboth"}},
      {"****x****", {"text\tp\t*", "text\tp,b,i\tx", "text\tp\t*\\n"}},
      {"snake_case_name and _x_", {"text\tp\tsnake_case_name and ", "text\tp,i\tx"}},
      {"2 * 3 * 4", {"text\tp\t2 * 3 * 4\\n"}},
      {"~~gone~~ ~x~", {"text\tp,s\tgone", "text\tp\t ~x~\\n"}},
      {"*a `*` b*", {"text\tp,i\ta ", "text\tp,i,code\t*", "text\tp,i\t b"}},
      {"*a \\* b*", {"text\tp,i\ta * b"}},
      {"**x* y", {"text\tp\t**x* y\\n"}},
  };
  for (const Case &c : cases) {
    std::string out = dump(c.source);
    for (const std::string &line : c.lines) EXPECT_TRUE(has_line(out, line)) << c.source << "\n" << out;
  }
}

TEST(MarkdownInline, CodeSpansEscapesAndLinks) {
  // The dump doubles a backslash, so the one before a, which escapes nothing, appears as two. A
  // link within a link carries both targets, the outer first. A bare address can't start inside a
  // word, and it keeps a closing bracket only if the opening one is inside it. A hard break is
  // U+2028, which starts a line without ending the paragraph.
  struct Case {
    const char *source;
    std::vector<std::string> lines;
  } cases[] = {
      {"`` a`b `` and ` x ` and ``no", {"text\tp,code\ta`b", "text\tp,code\tx", "text\tp\t and ``no\\n"}},
      {"\\*not\\* \\a", {"text\tp\t*not* \\\\a\\n"}},
      {"[a](<b c>) [d](e \"title\")", {"text\tp,link,url=b c\ta", "text\tp,link,url=e\td"}},
      {"[Text][] [TEXT] [x][text] [none]\n\n[text]: /one\n[TeXt]: /two",
       {"text\tp,link,url=/two\tText", "text\tp,link,url=/two\tTEXT", "text\tp,link,url=/two\tx",
        "text\tp\t [none]\\n"}},
      {"[a [b](c) d](e)", {"text\tp,link,url=e\ta ", "text\tp,link,url=e,url=c\tb"}},
      {"[x](a(b)c) [y](z", {"text\tp,link,url=a(b)c\tx", "text\tp\t [y](z\\n"}},
      {"x <https://x.org/a> <me@x.org> <b>text</b> <br>",
       {"text\tp,link,url=https://x.org/a\thttps://x.org/a", "text\tp,link,url=mailto:me@x.org\tme@x.org",
        "text\tp\t <b>text</b> <br>\\n"}},
      {"(see https://x.org/a). https://w.org/F_(b) xhttp://no",
       {"text\tp\t(see ", "text\tp,link,url=https://x.org/a\thttps://x.org/a", "text\tp\t). ",
        "text\tp,link,url=https://w.org/F_(b)\thttps://w.org/F_(b)", "text\tp\t xhttp://no\\n"}},
      {"a  \nb\\\nc  ", {"text\tp\ta\\u2028b\\u2028c\\n"}},
  };
  for (const Case &c : cases) {
    std::string out = dump(c.source);
    for (const std::string &line : c.lines) EXPECT_TRUE(has_line(out, line)) << c.source << "\n" << out;
  }
}

TEST(MarkdownInline, PlainText) {
  EXPECT_EQ(markdown_plain_text("**a** `b` ~~c~~ snake_case _x_ \\* [link *t*](u) ![alt](p) [ref]"),
            "a b c snake_case x * link t alt [ref]");
  // Letters are lowered, blanks become dashes and punctuation goes, so the long dash between two
  // blanks leaves two dashes in a row.
  EXPECT_EQ(markdown_anchor_id("Hello, World \u2014 \u00dcn\u00efcode_x 2"),
            "hello-world--\u00fcn\u00efcode_x-2");
}

TEST(MarkdownBlocks, HeadingsBreaksAndParagraphs) {
  EXPECT_EQ(dump("# Title ##\n#5\nnext\n---\npara\n***\n# C#\n\nSetext\n===\n# Hello, World \u2014 "
                 "\u00dcn\u00efcode_x 2\n"),
            "text\th1\tTitle\\n\n"
            "text\th2\t#5 next\\n\n"
            "text\tp\tpara\\n\n"
            "widget\thr\t688\n"
            "text\thr\t\\n\n"
            "text\th1\tC#\\nSetext\\nHello, World \u2014 \u00dcn\u00efcode_x 2\\n\n"
            "heading\t1\t0\ttitle\n"
            "heading\t2\t1\t5-next\n"
            "heading\t1\t6\tc\n"
            "heading\t1\t8\tsetext\n"
            "heading\t1\t10\thello-world--\u00fcn\u00efcode_x-2\n");
  // On a page of 760 the rule is 72 narrower; on 150 that would leave 78, and 100 is expected
  // instead.
  EXPECT_TRUE(has_line(dump("---\n", 150), "widget\thr\t100"));
  // A later definition wins, and definitions show nothing.
  EXPECT_EQ(dump("[a]: /first\n[a]: /second\n\n[a]"), "text\tp,link,url=/second\ta\ntext\tp\t\\n\n");
}

TEST(MarkdownBlocks, ListsAndTasks) {
  std::string out = dump("- [x] done\n- [ ] open\n- [ ]\n");
  for (const char *line : {"text\tpl,task,ind:0:1,task=1\t\u2611\\t", "text\tpl,ind:0:1\tdone\\n",
                           "text\tpl,task,ind:0:1,task=2\t\u2610\\t", "text\ttask,ind:0:1,task=3\t\u2610\\t"})
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  // Numbers keep the form they were written in, while bullets change with depth and start over
  // after three, so the fourth level has the first sign again.
  EXPECT_EQ(dump("1. one\n2) two\n\n- a\n  - b\n    - c\n      - d\n"),
            "text\tpl,ind:0:1\t1.\\tone\\n2)\\ttwo\\n\u2022\\ta\\n\n"
            "text\tpl,ind:0:2\t\u25e6\\tb\\n\n"
            "text\tpl,ind:0:3\t\u25aa\\tc\\n\n"
            "text\tpl,ind:0:4\t\u2022\\td\\n\n");
  EXPECT_EQ(dump("    - item\n"), "text\tpl,ind:0:1\t\u2022\\titem\\n\n");
  // Continuation, lazy lines and a blank line followed by less indentation.
  EXPECT_EQ(dump("- a\n  more\nlazy\n\n  second\n- b\n\nafter\n"),
            "text\tpl,ind:0:1\t\u2022\\ta more lazy\\nsecond\\n\u2022\\tb\\n\n"
            "text\tp\tafter\\n\n");
}

TEST(MarkdownBlocks, QuotesCodeHtmlAndFrontMatter) {
  std::string out = dump("> a\nlazy\n> > b\n\n> # h\n");
  for (const char *line :
       {"text\tp,quote,ind:1:0\ta lazy\\n", "text\tp,quote,ind:2:0\tb\\n", "text\th1,quote,ind:1:0\th\\n"})
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  // Indented code loses four columns, so "      more" keeps two. Blank lines inside stay and those
  // after the last line go, and the Copy record ends without a line feed. HTML lines are shown as
  // they are, stars included, until a blank line is followed by ordinary text.
  EXPECT_EQ(dump("    code\n\n      more\n\n\npara\n<b>text</b>\n\n<div>\n*x*\n\nafter"),
            "text\tprehead,dim\tcode\n"
            "text\tprehead\t   \n"
            "widget\tcopy\tcode\\n\\n  more\n"
            "text\tprehead\t\\n\n"
            "text\tpre\tcode\\n\\n\n"
            "text\tpre,prelast\t  more\\n\n"
            "text\tpregap\t\\n\n"
            "text\tp\tpara\\n\n"
            "text\traw\t<b>text</b>\\n<div>\\n*x*\\n\n"
            "text\tp\tafter\\n\n");
  out = dump("---\ntitle: x\n  indented: no\n---\nbody\n");
  EXPECT_EQ(
      out,
      "text\tfm,fmkey\ttitle:\ntext\tfm\t x\\n  indented: no\ntext\tprelast,fm\t\\n\ntext\tpregap\t\\n\n"
      "text\tp\tbody\\n\n");
  EXPECT_TRUE(has_line(dump("---\r\na: b\r\n...\r\n"), "text\tfm,fmkey\ta:"));
  // Without a closing line it is a rule and a heading.
  EXPECT_TRUE(has_line(dump("---\ntitle: x\n"), "widget\thr\t688"));
}

// The code block's lines and their colours, header word left out.
std::string code_lines(const std::string &out) {
  std::string lines;
  std::istringstream in(out);
  // Only a comma or a tab may follow pre, which keeps prehead and pregap out.
  for (std::string line; std::getline(in, line);)
    if (line.find("\tpre,") != std::string::npos || line.find("\tpre\t") != std::string::npos)
      lines += line + "\n";
  return lines;
}

TEST(MarkdownBlocks, FencesAreColouredWithTheirSyntax) {
  if (!g_file_test("/usr/share/nano/sh.nanorc", G_FILE_TEST_EXISTS)) GTEST_SKIP() << "nano is not installed";
  std::string bash = dump("```bash\necho \"hi\" # c\n```\n");
  EXPECT_TRUE(has_line(bash, "text\tprehead,dim\tbash")) << bash;
  EXPECT_TRUE(has_line(bash, "widget\tcopy\techo \"hi\" # c"));
  EXPECT_NE(bash.find("syn:"), std::string::npos) << bash;
  // The header shows the word of the fence, so only the code lines of the two can be equal.
  EXPECT_EQ(code_lines(bash), code_lines(dump("```sh\necho \"hi\" # c\n```\n")));
  // rs is no syntax name: the syntax whose file pattern matches /x.rs.
  std::string rs = dump("~~~rs\nfn main() { let x = 1; }\n~~~\n");
  EXPECT_NE(rs.find("syn:"), std::string::npos) << rs;
  EXPECT_EQ(code_lines(rs), code_lines(dump("```rust\nfn main() { let x = 1; }\n```\n")));
  std::string plain = dump("```\nplain\n```\n\n```nosuchword\nplain\n```\n");
  EXPECT_TRUE(has_line(plain, "text\tprehead,dim\tcode"));
  EXPECT_TRUE(has_line(plain, "widget\tcopy\tplain"));
  EXPECT_EQ(plain.find("syn:"), std::string::npos);
  EXPECT_TRUE(has_line(plain, "text\tpre,prelast\tplain\\n"));
  // Two lines: one Copy with both, the mask carried into the second line.
  std::string c = dump("```c\n/* a\nb */ int x;\n```\n");
  EXPECT_TRUE(has_line(c, "widget\tcopy\t/* a\\nb */ int x;")) << c;
  EXPECT_NE(code_lines(c).find("b */"), std::string::npos);
  // The comment opens on the first line, so its rest on the second must not stand in a record with
  // the bare pre tag.
  EXPECT_EQ(code_lines(c).find("\tpre\tb */"), std::string::npos) << c;
}

TEST(MarkdownBlocks, Tables) {
  std::string out = dump("| Name | N | Mid |\n|:-----|--:|:---:|\n| ab | 1234 | x |\n| c |\nafter\n\nend");
  std::string rows;
  std::istringstream lines(out);
  // Keeps what follows the tag field of the table's records; 5 is the length of "text" and its
  // tab. Line feeds are still written as \n there, so the joined pieces give the rows as one
  // string.
  for (std::string line; std::getline(lines, line);)
    if (line.find("table") != std::string::npos) rows += line.substr(line.find('\t', 5) + 1);
  // A column is as wide as its widest cell, with a blank on both sides. The second holds 1234, so
  // N gets three more blanks on its left; x is centred in three, and the short last row is filled
  // up.
  EXPECT_EQ(rows,
            " Name \u2502    N \u2502 Mid \\n"
            "\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500"
            "\u2500\u2500\u2500\\n"
            " ab   \u2502 1234 \u2502  x  \\n"
            " c    \u2502      \u2502     \\n");
  for (const char *line : {"text\ttable,thead\tName", "text\ttable,dim\t\u2502", "text\ttable\t\\n ab   ",
                           "text\tprelast,table\t c    ", "text\tp\tafter\\nend\\n"})
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  auto cells = markdown_table_cells("| `a|b` | c\\|d | |");
  EXPECT_EQ(cells, (std::vector<std::string>{"`a|b`", "c|d", ""}));
}

TEST(MarkdownBlocks, Pictures) {
  harness::TempDir dir;
  std::string png = md_test::png_file(dir.path() + "/wide.png", 2000, 100);
  md_test::png_file(dir.path() + "/small.png", 20, 10);
  dir.write("not.png", "text");
  const char *source = "![alt](wide.png) ![s](small%2Epng) ![](not.png) ![w](http://x/y.png)";
  // The wide picture shrinks from 2000 to 680 and so from 100 to 34, and the small one is not
  // enlarged. %2E in a path is read as a dot. What can't be shown becomes a link, named by its
  // path if the alternative text is empty.
  std::string out = dump(source, 760, dir.path());
  for (std::string line : {"picture\t680x34\t" + png, "picture\t20x10\t" + dir.path() + "/small.png",
                           std::string("text\tp,link,url=not.png\t\U0001f5bc not.png"),
                           std::string("text\tp,link,url=http://x/y.png\t\U0001f5bc w")})
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  EXPECT_TRUE(has_line(dump(source, 250, dir.path()), "picture\t200x10\t" + png));
  EXPECT_TRUE(has_line(dump(source, 760, ""), "text\tp,link,url=wide.png\t\U0001f5bc alt"));
}

// Recursion for each nesting level could exhaust the stack here, and a new search from each opener
// would take quadratic time. Such a failure shows as a crash or a hang, so the expectation needs
// only a piece of the page.
TEST(MarkdownBlocks, PathologicalNestingEnds) {
  struct Case {
    std::string source;
    std::string line;  // a line the page holds
  } cases[] = {
      {std::string(10000, '>') + " deep\n", "deep\\n"},
      {"x" + std::string(50000, '*') + "\n", "text\tp\tx*****"},
      {std::string(5000, '[') + "\n", "text\tp\t[[[["},
      {std::string(5000, '[') + "a" + std::string(5000, ']') + "(u)\n", "url=u"},
      {[] {
         std::string s;
         for (int i = 0; i < 25000; i++) s += "**a";
         return s + "\n";
       }(),
       "text\tp,b\ta\n"},
  };
  for (const Case &c : cases) {
    std::string out = dump(c.source);
    EXPECT_NE(out.find(c.line), std::string::npos) << c.source.substr(0, 20);
  }
}

// The page's structure beside cmark's: per run of text, the quote and list
// depth, the block kind and the inline marks.
std::string cmark_structure(const std::string &source);
std::string dump_structure(const std::string &dump);

TEST(MarkdownOracle, AgreesWithCmarkOnTheCommonSubset) {
  if (!md_on_path("cmark")) GTEST_SKIP() << "cmark is not installed";
  const char *cases[] = {
      "**bold** and *it* and ***both*** and __u__ and _e_",
      "`code` and `` a`b `` and \\*not\\* \\[x\\]",
      "[a](b) [c](<d e>) [r][] [R] [s][r]\n\n[r]: /u",
      "x <https://x.org/a> and <me@x.org>",
      "a  \nb\\\nc\nd",
      "# A\n## B ##\nC\n=\nD\n---\n###### six",
      "x\n\n***\n\n- - -\n\n___",
      "```py\nx = 1\n  y\n```\n\n~~~\na\n~~~\n\n    code\n    more",
      "> a\nb\n\n> c\n> > d\n>\n> e",
      "- a\n- b\n\n1. x\n2. y\n\n- p\n  - q\n    - r",
      "- item\n\n  second paragraph\n- next",
      "> - in quote\n>   continued",
  };
  for (const char *c : cases) EXPECT_EQ(dump_structure(dump(c)), cmark_structure(c)) << c;
}

// The differences from CommonMark that the page keeps.
TEST(MarkdownOracle, IntendedDifferences) {
  struct Case {
    const char *source, *line;
  } cases[] = {
      {"****x****", "text\tp\t*"},                            // CommonMark: strong strong
      {"~~gone~~", "text\tp,s\tgone"},                        // no strikethrough in CommonMark
      {"    - item", "text\tpl,ind:0:1\t\u2022\\titem\\n"},   // CommonMark: code
      {"[a]: /1\n[a]: /2\n\n[a]", "text\tp,link,url=/2\ta"},  // CommonMark: the first wins
      {"2) two", "text\tpl,ind:0:1\t2)\\ttwo\\n"},            // the marker as written
      {"<b>text</b> and a <i>b</i>", "text\traw\t<b>text</b> and a <i>b</i>\\n"},  // no raw inline HTML
      {"(https://x.org/a).",
       "text\tp,link,url=https://x.org/a\thttps://x.org/a"},  // no bare links in CommonMark
      {"---\ntitle: x\n---", "text\tfm,fmkey\ttitle:"},       // CommonMark: a rule and a heading
  };
  for (const Case &c : cases)
    EXPECT_TRUE(has_line(dump(c.source), c.line)) << c.source << "\n" << dump(c.source);
}

// cmark's XML as runs.
struct Runs {
  std::vector<std::pair<std::string, std::string>> runs;  // key, text
  // Joins text to the run before it if the key is the same. cmark gives "a", a soft break and "b"
  // as three pieces and the page gives "a b"; both end as one run. Empty text is dropped first, so
  // it can't part two runs of one key.
  void add(const std::string &key, const std::string &text) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().first == key)
      runs.back().second += text;
    else
      runs.push_back({key, text});
  }
  std::string text() const {
    std::string out;
    for (auto &[k, t] : runs) out += k + " [" + t + "]\n";
    return out;
  }
};

// Follows the open elements while the XML is read: stack holds their names and links the targets
// of open links, so a piece of text gets its key from what surrounds it. The key is quote depth,
// list depth and leaf block, then marks and targets: bold text in a quoted paragraph has 1:0:p,b.
struct XmlWalk {
  std::vector<std::string> stack;
  std::vector<std::string> links;
  Runs runs;
  // Searches from the innermost element outwards. A name like heading2 has its level after 7
  // letters, which gives h2.
  std::string leaf() const {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (*it == "paragraph") return "p";
      if (it->rfind("heading", 0) == 0) return "h" + it->substr(7);
      if (*it == "code_block") return "pre";
    }
    return "?";
  }
  std::string key(bool inline_marks) const {
    int q = 0, l = 0;
    // The set sorts the marks, so it makes no difference whether strong holds emph or the other
    // way round.
    std::set<std::string> marks;
    for (const std::string &e : stack) {
      q += e == "block_quote";
      l += e == "item";
      if (e == "strong") marks.insert("b");
      if (e == "emph") marks.insert("i");
      if (e == "code") marks.insert("code");
    }
    std::string k = std::to_string(q) + ":" + std::to_string(l) + ":" + leaf();
    if (!inline_marks) return k;
    for (const std::string &m : marks) k += "," + m;
    for (const std::string &u : links) k += ",url=" + u;
    return k;
  }
};

void xml_start(GMarkupParseContext *, const char *name, const char **names, const char **values,
               gpointer data, GError **) {
  auto *w = static_cast<XmlWalk *>(data);
  std::string n = name;
  // GMarkup gives names and values as parallel arrays ending in null. The level joins the
  // element's name, since leaf has only the stack to read.
  for (int i = 0; names[i]; i++) {
    if (n == "heading" && std::string(names[i]) == "level") n += values[i];
    if (n == "link" && std::string(names[i]) == "destination") w->links.push_back(values[i]);
  }
  // Breaks are elements without text, so theirs is added here, before the push, under the key of
  // what holds them. A soft one is a blank, as the page joins lines with it.
  if (n == "softbreak") w->runs.add(w->key(true), " ");
  if (n == "linebreak") w->runs.add(w->key(true), "\u2028");
  if (n == "thematic_break") w->runs.add("hr", "-");
  w->stack.push_back(n);
}

void xml_end(GMarkupParseContext *, const char *, gpointer data, GError **) {
  auto *w = static_cast<XmlWalk *>(data);
  std::string n = w->stack.back();
  // The end of a block is a line feed without marks, added while the block is still on the stack,
  // where leaf has to find it.
  if (n == "paragraph" || n.rfind("heading", 0) == 0) w->runs.add(w->key(false), "\n");
  if (n == "link") w->links.pop_back();
  w->stack.pop_back();
}

void xml_text(GMarkupParseContext *, const char *text, gsize length, gpointer data, GError **) {
  auto *w = static_cast<XmlWalk *>(data);
  if (w->stack.empty()) return;
  const std::string &n = w->stack.back();
  // Blanks between elements arrive here too, so text counts only directly inside these three.
  if (n == "text" || n == "code" || n == "code_block")
    w->runs.add(n == "code_block" ? w->key(false) : w->key(true), std::string(text, length));
}

std::string cmark_structure(const std::string &source) {
  harness::TempDir dir;
  dir.write("in.md", source);
  harness::RunResult r = harness::run_program({"cmark", "-t", "xml", dir.path() + "/in.md"}, {});
  std::string xml = r.out;
  for (const char *skip : {"<?xml", "<!DOCTYPE"}) {
    size_t at = xml.find(skip);
    if (at != std::string::npos) xml.erase(at, xml.find('\n', at) + 1 - at);
  }
  XmlWalk walk;
  GMarkupParser parser = {xml_start, xml_end, xml_text, nullptr, nullptr};
  GMarkupParseContext *ctx =
      g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &walk, nullptr);
  EXPECT_TRUE(g_markup_parse_context_parse(ctx, xml.data(), static_cast<gssize>(xml.size()), nullptr)) << xml;
  g_markup_parse_context_free(ctx);
  return walk.runs.text();
}

std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'u') {
      out += "\u2028";
      i += 4;
    } else {
      out += c;
    }
  }
  return out;
}

// A list marker at a line's start is no text for cmark.
std::string markers_removed(const std::string &text, bool &line_start) {
  // The signs are alternatives and not a bracket expression, because std::regex on char sees bytes
  // and each sign has three. The tab belongs to the match, so text that merely starts with "1."
  // and a blank keeps it.
  static const std::regex marker("^(\u2022|\u25e6|\u25aa|\u2610|\u2611|[0-9]{1,9}[.)])\t");
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string piece = text.substr(from, end - from);
    // One record can hold several items, so each line is cut alone: "1.\tone\n2)\ttwo\n" becomes
    // "one\ntwo\n". line_start goes back to the caller, since the next record may begin in the
    // middle of a line, where nothing may be cut off.
    out += line_start ? std::regex_replace(piece, marker, "") : piece;
    line_start = nl != std::string::npos;
    from = end;
  }
  return out;
}

// Builds from the dump the runs that XmlWalk makes from cmark's output, with keys of the same
// form. Only rules and text records count; the tags of a text record are taken one at a time to
// find depths, leaf, marks and targets.
std::string dump_structure(const std::string &dump) {
  Runs runs;
  std::istringstream in(dump);
  bool line_start = true, after_rule = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("widget\thr", 0) == 0) {
      runs.add("hr", "-");
      after_rule = true;
      continue;
    }
    if (line.rfind("text\t", 0) != 0) continue;
    size_t tab = line.find('\t', 5);
    std::string tags = line.substr(5, tab - 5), text = unescape(line.substr(tab + 1));
    std::set<std::string> set;
    std::stringstream ts(tags);
    std::vector<std::string> urls;
    int q = 0, l = 0;
    std::string leaf = "?";
    for (std::string t; std::getline(ts, t, ',');) {
      // The word above a code block, the gap below it and the line feed after a rule have no
      // partner in cmark's XML. Once skip is set, a later p or pre leaves it alone.
      if (t == "prehead" || t == "pregap" || (t == "hr" && after_rule)) leaf = "skip";
      if (sscanf(t.c_str(), "ind:%d:%d", &q, &l) == 2) continue;
      if (t == "p" || t == "pl") leaf = leaf == "skip" ? leaf : "p";
      if (t.size() == 2 && t[0] == 'h' && isdigit(t[1])) leaf = t;
      if (t == "pre" && leaf != "skip") leaf = "pre";
      if (t == "b" || t == "i" || t == "code") set.insert(t);
      if (t.rfind("url=", 0) == 0) urls.push_back(t.substr(4));
    }
    // Text with none of the known block tags, such as a table's or front matter's, is left out
    // too, and line_start stays as it was.
    if (leaf == "skip" || leaf == "?") {
      after_rule = false;
      continue;
    }
    text = markers_removed(text, line_start);
    std::string key = std::to_string(q) + ":" + std::to_string(l) + ":" + leaf;
    std::string marks;
    for (const std::string &m : set) marks += "," + m;
    for (const std::string &u : urls) marks += ",url=" + u;
    // The ends of paragraphs and headings carry no inline marks.
    for (size_t nl; (nl = text.find('\n')) != std::string::npos;) {
      // Splits at line feeds to give them the key without marks, as xml_end does: bold "x\n"
      // becomes one run for x and one for the end. Code gets no marks on either side, so its lines
      // join into one run.
      runs.add(key + (leaf == "pre" ? "" : marks), text.substr(0, nl));
      runs.add(key, "\n");
      text.erase(0, nl + 1);
    }
    runs.add(key + (leaf == "pre" ? "" : marks), text);
  }
  return runs.text();
}

}  // namespace
