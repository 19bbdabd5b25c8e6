// velt-dump --style-db on small pages and sheets, with its file: fetch callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

struct Site {
  harness::TempDir dir;
  std::string add(const std::string &name, const std::string &text) { return dir.write(name, text); }
  harness::RunResult run(const std::string &page, std::vector<std::string> options = {}) {
    // Each run overwrites page.html but keeps the sheets, so a test can try several pages against
    // the same files. The page lies beside them, which lets relative links resolve.
    std::string path = add("page.html", page);
    options.insert(options.begin(), "--style-db");
    options.push_back(path);
    return velt_dump(options);
  }
  std::string url(const std::string &name) { return "file://" + dir.path() + "/" + name; }
};

std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// The order of the first user or author rule.
int first_rule(const std::string &out) {
  std::vector<std::string> rules = lines_with(out, "rule ");
  // The number starts after the 5 characters of "rule ", and stoi stops at the next space. Without
  // rules the result is -1.
  return rules.empty() ? -1 : std::stoi(rules[0].substr(5));
}

// "@k" in the text replaced by base + k.
std::string orders(std::string text, int base) {
  // With base 40, "@3*" becomes "43*": just the digits are consumed, so the star stays. Every @ in
  // the text must have a number after it, or stoi throws.
  for (size_t at; (at = text.find('@')) != std::string::npos;) {
    size_t end = at + 1;
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) end++;
    text.replace(at, end - at, std::to_string(base + std::stoi(text.substr(at + 1, end - at - 1))));
  }
  return text;
}

using Lines = std::vector<std::string>;

TEST(VeltDumpStyleDb, ImportChainStopsBeforeTheEighteenth) {
  Site site;
  for (int i = 1; i <= 18; i++)
    site.add("s" + std::to_string(i) + ".css",
             "@import url(s" + std::to_string(i + 1) + ".css); p { color: red }");
  for (const char *page : {"<link rel=stylesheet href=s1.css>", "<style>@import 's1.css';</style>"}) {
    harness::RunResult r = site.run(page);
    ASSERT_TRUE(r.exited(0)) << r.err;
    Lines fetches = lines_with(r.err, "fetch: ");
    // s18.css exists on disk, so 17 fetches show the depth limit and not a missing file. The
    // assertion also protects back() below from an empty list.
    ASSERT_EQ(fetches.size(), 17u) << page;
    EXPECT_EQ(fetches.back(), "fetch: " + site.url("s17.css") + ": 0");
    EXPECT_EQ(lines_with(r.out, "rule ").size(), 17u);
  }
}

TEST(VeltDumpStyleDb, LayersAndSelfImports) {
  Site site;
  site.add("self.css", "@import 'self.css'; @import 'self.css'; q { color: red }");
  harness::RunResult r = site.run(
      "<!doctype html><link rel=stylesheet href=self.css><style>@layer a, b; @layer b { p { color: red } } "
      "@layer a { p { color: blue } } @layer { p { color: green } } @layer a.x { p { width: 1px } }</style>");
  ASSERT_TRUE(r.exited(0)) << r.err;
  // Layers are numbered children first, so a.x is 1 although its block comes last in the sheet.
  // "#0" is the unnamed layer and "-" the root, which gets the highest number.
  EXPECT_EQ(lines_with(r.out, "layer author"),
            (Lines{"layer author a.x 1", "layer author a 2", "layer author b 3", "layer author #0 4",
                   "layer author - 5"}));
  // Both imports inside self.css name the sheet being read and are refused, leaving the fetch for
  // the link.
  EXPECT_EQ(lines_with(r.err, "fetch: ").size(), 1u);
  int b = first_rule(r.out);
  // Rules are listed in source order with their layer number. The q rule of self.css is unlayered
  // and has 5, the root's number.
  EXPECT_EQ(lines_with(r.out, "rule "), (Lines{orders("rule @0 author 5: color: rgb(255, 0, 0)", b),
                                               orders("rule @1 author 3: color: rgb(255, 0, 0)", b),
                                               orders("rule @2 author 2: color: rgb(0, 0, 255)", b),
                                               orders("rule @3 author 4: color: rgb(0, 128, 0)", b),
                                               orders("rule @4 author 1: width: 1px", b)}));
}

TEST(VeltDumpStyleDb, IndexLines) {
  Site site;
  harness::RunResult r = site.run(
      "<!doctype html><style>p:hover { color: red } p:hover, p.x { color: red } :is(.a, #b) span { color: "
      "red }"
      ":is(.a, #b) { color: red } :root { color: red } * { color: red } [lang] { color: red }"
      "div { } div ~ p { --v: 1px } ::part(tab) { color: red }</style>");
  ASSERT_TRUE(r.exited(0)) << r.err;
  int b = first_rule(r.out);
  // The offsets count the rules of the page from 0. Rule 3 is filed under both an id and a class,
  // hence the stars; rule 0 has no line in the index.
  EXPECT_EQ(
      lines_with(r.out, "index "),
      (Lines{orders("index id b: @3*", b), orders("index class a: @3*", b), orders("index class x: @1", b),
             orders("index tag p: @8", b), orders("index tag span: @2", b), orders("index attr lang: @6", b),
             orders("index part tab: @9", b)}));
  EXPECT_EQ(lines_with(r.out, "root:"), Lines{orders("root: @4", b)});
  EXPECT_EQ(lines_with(r.out, "universal:"), Lines{orders("universal: @5", b)});
  // The empty div rule takes number 7 but is not kept, so the next rule is still 8.
  EXPECT_EQ(lines_with(r.out, "rule " + std::to_string(b + 7)), Lines{});
  EXPECT_EQ(lines_with(r.out, "rule " + std::to_string(b + 8)),
            Lines{orders("rule @8 author 1: --v: 1px", b)});
  Lines flags = lines_with(r.out, "flags ");
  ASSERT_EQ(flags.size(), 1u);
  // The ~ combinator must show in the flags, so they differ from those of an empty page.
  EXPECT_NE(flags[0], lines_with(site.run("<!doctype html>").out, "flags ")[0]);

  harness::RunResult quirks = site.run("<style>#Foo { color: red }</style>");
  EXPECT_EQ(lines_with(quirks.out, "index "), Lines{orders("index id foo: @0", first_rule(quirks.out))});
}

TEST(VeltDumpStyleDb, LinksStylesAndMedia) {
  Site site;
  site.add("alt.css", "p { color: red }");
  // The .pending file makes the fetch of wait.css answer 1, as for a sheet still loading.
  site.add("wait.css.pending", "");
  std::string page =
      "<!doctype html><link rel='stylesheet alternate' href=alt.css><link rel=stylesheet href=gone.css>"
      "<link rel=StyleSheet href=wait.css><link rel=icon href=i.png>"
      "<style type=text/plain>p { color: red }</style><style media=print>p { color: blue }</style>";
  harness::RunResult r = site.run(page);
  ASSERT_TRUE(r.exited(0)) << r.err;
  // A link is 0 while pending, 2 after a failed fetch and 1 when there is nothing to wait for. The
  // alternate sheet and the icon are 1 without a fetch, as the fetch lines below confirm.
  EXPECT_EQ(lines_with(r.out, "link "),
            (Lines{"link 1 " + site.url("alt.css"), "link 2 " + site.url("gone.css"),
                   "link 0 " + site.url("wait.css"), "link 1 " + site.url("i.png")}));
  EXPECT_EQ(lines_with(r.out, "pending "), Lines{"pending " + site.url("wait.css")});
  EXPECT_EQ(lines_with(r.err, "fetch: "),
            (Lines{"fetch: " + site.url("gone.css") + ": 2", "fetch: " + site.url("wait.css") + ": 1"}));
  // The text/plain style is no CSS and the print style does not match, so no rule is left. The
  // query is still recorded, with 0 as its result.
  EXPECT_EQ(lines_with(r.out, "rule "), Lines{});
  EXPECT_EQ(lines_with(r.out, "media 0 print"), Lines{"media 0 print"});

  // With --print the same query gives 1 and its rule appears.
  harness::RunResult print = site.run(page, {"--print"});
  EXPECT_EQ(lines_with(print.out, "media 1 print"), Lines{"media 1 print"});
  EXPECT_EQ(lines_with(print.out, "rule "),
            Lines{orders("rule @0 author 1: color: rgb(0, 0, 255)", first_rule(print.out))});
}

TEST(VeltDumpStyleDb, SheetEncodings) {
  Site site;
  std::string utf16 = "\xFF\xFE";
  // A zero byte after each character makes UTF-16LE. B1 thus becomes U+00B1, which is C2 B1 in
  // UTF-8; the byte order mark outranks the ISO-8859-2 label, which would have given C4 85.
  for (char c : std::string("@charset \"iso-8859-2\"; p { content: \"\xB1\" }"))
    utf16 += std::string{c, '\0'};
  site.add("le.css", utf16);
  site.add("be.css", "@charset \"utf-16be\"; p { content: \"\xC4\x85\" }");
  site.add("l2.css", "@charset \"iso-8859-2\"; p { content: \"\xB1\" }");
  harness::RunResult r = site.run(
      "<!doctype html><link rel=stylesheet href=le.css><link rel=stylesheet href=be.css>"
      "<link rel=stylesheet href=l2.css>");
  ASSERT_TRUE(r.exited(0)) << r.err;
  int b = first_rule(r.out);
  // The second sheet names utf-16be but is read as UTF-8, so its C4 85 passes unchanged. In the
  // third, B1 is decoded as ISO-8859-2 and gives the same two bytes.
  EXPECT_EQ(lines_with(r.out, "rule "), (Lines{orders("rule @0 author 1: content: \"\xC2\xB1\"", b),
                                               orders("rule @1 author 1: content: \"\xC4\x85\"", b),
                                               orders("rule @2 author 1: content: \"\xC4\x85\"", b)}));
}

TEST(VeltDumpStyleDb, KeyframesPropertiesAndUserSheet) {
  Site site;
  std::string user = site.add("user.css", "p { color: blue !important }");
  harness::RunResult r = site.run(
      "<!doctype html><style>@keyframes spin { from { color: red } to { color: blue } }"
      "@keyframes spin { 0% { color: red; width: 1px } 50% { color: green } 100%, to { height: 2px } }"
      "@-webkit-keyframes \"fade\" { from { opacity: 0 } }"
      "@property --x { inherits: false } @property --y { syntax: '*' } @property y { inherits: false "
      "}</style>",
      {"--user-css", user});
  ASSERT_TRUE(r.exited(0)) << r.err;
  // The second spin replaces the first as a whole: from has color and width, to has just height,
  // and nothing is merged. The prefixed rule with a quoted name is accepted as well.
  EXPECT_EQ(lines_with(r.out, "keyframes "),
            (Lines{"keyframes spin from=2 to=1", "keyframes fade from=1 to=0"}));
  // A missing inherits descriptor counts as 1 here. The name y lacks the two dashes, so that rule
  // is dropped.
  EXPECT_EQ(lines_with(r.out, "property "), (Lines{"property --x inherits=0", "property --y inherits=1"}));
  Lines rules = lines_with(r.out, "rule ");
  // Declarations inside keyframes do not become style rules, which leaves the one from the user
  // sheet.
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_NE(rules[0].find(" user 1: color: rgb(0, 0, 255) !important"), std::string::npos) << rules[0];
}

TEST(VeltDumpStyleDb, ShadowTreesHaveScopeLayers) {
  Site site;
  harness::RunResult r = site.run(
      "<!doctype html><style>p { color: blue }</style><div><template shadowrootmode=open>"
      "<style>@layer x { p { color: red } }</style><link rel=stylesheet href=gone.css></template></div>"
      "<span><template shadowrootmode=open><style>b { color: red }</style></template></span>");
  ASSERT_TRUE(r.exited(0)) << r.err;
  // Each shadow tree numbers its own layers. The span's tree has just a root, at 1; the div's has
  // x at 1 and its root at 2. The span's comes first because a new scope goes to the front of the
  // list.
  EXPECT_EQ(lines_with(r.out, "layer scope"),
            (Lines{"layer scope - 1", "layer scope x 1", "layer scope - 2"}));
  int b = first_rule(r.out);
  EXPECT_EQ(lines_with(r.out, "rule "), (Lines{orders("rule @0 author 1: color: rgb(0, 0, 255)", b),
                                               orders("rule @1 scope 1: color: rgb(255, 0, 0)", b),
                                               orders("rule @2 scope 1: color: rgb(255, 0, 0)", b)}));
  // A link inside a shadow tree is tried too, and its address is resolved against the page.
  EXPECT_EQ(lines_with(r.out, "link "), Lines{"link 2 " + site.url("gone.css")});
}

TEST(VeltDumpStyleDb, FetchAnswersFileUrlsOnly) {
  Site site;
  site.add("a b.css", "p { color: red }");
  harness::RunResult r = site.run(
      "<!doctype html><link rel=stylesheet href='a%20b.css?q#f'><link rel=stylesheet "
      "href=http://example.com/x.css>");
  ASSERT_TRUE(r.exited(0)) << r.err;
  // To find "a b.css" on disk, the escape has to be decoded and the query and fragment left out,
  // while the link line keeps the URL as written. The http address gets 2, the answer for failure.
  EXPECT_EQ(lines_with(r.out, "link "),
            (Lines{"link 1 " + site.url("a%20b.css?q#f"), "link 2 http://example.com/x.css"}));
  EXPECT_EQ(lines_with(r.err, "fetch: http"), Lines{"fetch: http://example.com/x.css: 2"});
}

}  // namespace
