// velt-dump --hints, --css-var and the web fonts of --style-db.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "css_files.h"
#include "harness.h"
#include "velt_dump_run.h"

namespace {

// The border longhands of a width, a style and gray, as the hints give them.
std::string border(const std::string &width, const std::string &style) {
  // All four widths come first, then the styles, then the colors, each in the order top, right,
  // bottom, left. The expected text has to list them in the same order because output is compared
  // as a whole.
  std::string out;
  for (const char *part : {"width", "style", "color"})
    for (const char *side : {"top", "right", "bottom", "left"}) {
      // The first letter is enough to tell the three parts apart.
      std::string value = part[0] == 'w' ? width : part[0] == 's' ? style : "rgb(128, 128, 128)";
      out += std::string(out.empty() ? "" : "; ") + "border-" + side + "-" + part + ": " + value;
    }
  return out;
}

// The markup goes without a doctype, which the loop adds. The line is the whole expected output
// except its last newline, with one row for each element that has an id; a row that ends at the
// colon means that the element got no hints.
struct HintCase {
  const char *markup;
  std::string line;
};

TEST(VeltDumpHints, LegacyAttributesAndSvg) {
  // Font sizes count from 3, the default: +2 makes 5, which is 24px, and -1 makes 2, which is
  // 13.3333px. Both 9 and 99999999999 stop at the largest step, 48px, and 0 gives 12px. An empty
  // border attribute counts as 1px, while 0 gives no border to the table or its cells. Cellpadding
  // and border are written on the table but show up on the cell. Width works on an input only when
  // its type is image, in any case. In SVG a bare font-size of 12 means pixels and an empty stroke
  // is dropped; MathML elements get no hints.
  std::vector<HintCase> cases = {
      {"<table><tr><td id=a bgcolor=ff0000>", "a: background-color: rgb(255, 0, 0)"},
      {"<table><tr><td id=a bgcolor=ff000>", "a:"},
      {"<table><tr><td id=a bgcolor=red>", "a: background-color: rgb(255, 0, 0)"},
      {"<table><tr><td id=a bgcolor=#0f0>", "a: background-color: rgb(0, 255, 0)"},
      {"<body id=a text=00f>", "a: color: rgb(0, 0, 255)"},
      {"<div id=a align=center>", "a: text-align: -webkit-center"},
      {"<p id=a align=MIDDLE>", "a: text-align: center"},
      {"<p id=a align=right>", "a: text-align: right"},
      {"<p id=a align=top>", "a:"},
      {"<img id=a align=left>", "a: float: left"},
      {"<table id=a align=center>", "a: margin-left: auto; margin-right: auto"},
      {"<font id=a size=+2>", "a: font-size: 24px"},
      {"<font id=a size=-1>", "a: font-size: 13.3333px"},
      {"<font id=a size=9>", "a: font-size: 48px"},
      {"<font id=a size=0>", "a: font-size: 12px"},
      {"<font id=a size=99999999999>", "a: font-size: 48px"},
      {"<font id=a color=red face=Arial>", "a: color: rgb(255, 0, 0); font-family: Arial"},
      {"<img id=a width=50% height=20.5>", "a: width: 50%; height: 20.5px"},
      {"<img id=a width=0 height=x>", "a:"},
      {"<input id=a type=Image width=10><input id=b width=10>", "a: width: 10px\nb:"},
      {"<hr id=a width=50% size=3>", "a: width: 50%; height: 3px"},
      {"<hr id=a noshade>",
       "a: border-top-style: solid; border-right-style: solid; border-bottom-style: solid; "
       "border-left-style: solid; border-top-color: rgb(128, 128, 128); border-right-color: "
       "rgb(128, 128, 128); border-bottom-color: rgb(128, 128, 128); border-left-color: "
       "rgb(128, 128, 128); background-color: rgb(128, 128, 128)"},
      {"<ol id=a type=A></ol><ol id=b type=a></ol><ul id=c type=SQUARE></ul><ol id=d type=I></ol><ul id=e "
       "type=Disc></ul><li id=f type=x>",
       "a: list-style-type: upper-alpha\nb: list-style-type: lower-alpha\nc: list-style-type: square\n"
       "d: list-style-type: upper-roman\ne: list-style-type: disc\nf:"},
      {"<table id=t border=\"\" cellpadding=4><tr><td id=c>x</td></tr></table>",
       "t: " + border("1px", "outset") +
           "\nc: padding-top: 4px; padding-right: 4px; padding-bottom: 4px; "
           "padding-left: 4px; " +
           border("1px", "inset")},
      {"<table id=t border=0><tr><td id=c nowrap>x</td></tr></table>",
       "t:\nc: white-space-collapse: collapse; text-wrap-mode: nowrap"},
      {"<table id=t border=3 cellspacing=2><tr><td>x</td></tr></table>",
       "t: border-spacing: 2px; " + border("3px", "outset")},
      {"<table><tr id=r valign=top><td id=c align=center>x</td></tr></table>",
       "r: vertical-align: top\nc: text-align: -webkit-center"},
      {"<img id=a border=2 hspace=3 vspace=4>",
       "a: border-top-width: 2px; border-right-width: 2px; border-bottom-width: 2px; border-left-width: 2px; "
       "border-top-style: solid; border-right-style: solid; border-bottom-style: solid; border-left-style: "
       "solid; "
       "margin-left: 3px; margin-right: 3px; margin-top: 4px; margin-bottom: 4px"},
      {"<svg><rect id=a fill=red font-size=12 stroke=\"\" opacity=0.5 /><text id=b font-size=2em /></svg>",
       "a: fill: red; opacity: 0.5; font-size: 12px\nb: font-size: 32px"},
      {"<math><mi id=a bgcolor=red align=center></mi></math>", "a:"},
  };
  harness::TempDir dir;
  for (const HintCase &c : cases) {
    // Each case overwrites the same file, so it must be run before the next one is written.
    std::string path = dir.write("page.html", std::string("<!doctype html>") + c.markup);
    harness::RunResult r = velt_dump({"--hints", path});
    // A failed run ends the test at once, since its output would say nothing about the hints.
    ASSERT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, c.line + "\n") << c.markup;
  }
  std::string scheme = dir.write(
      "scheme.html",
      "<!doctype html><html id=h><head><meta name=x content=y><meta name=COLOR-SCHEME content='light dark'>"
      "<meta name=color-scheme content=dark></head></html>");
  // The name is matched without regard to case, and the first color-scheme meta wins, so the later
  // "dark" is ignored.
  EXPECT_EQ(velt_dump({"--hints", scheme}).out, "h: color-scheme: light dark\n");
}

// Puts --css-var in front of the caller's options. The list is a by-value copy, so inserting into
// it does not touch the caller's.
void expect_var(std::vector<std::string> options, const DumpLines &cases) {
  options.insert(options.begin(), "--css-var");
  expect_dump_lines(options, cases);
}

TEST(VeltDumpCssVar, SubstitutionCyclesAndKeywords) {
  // Each substituted value is set between two spaces, which is why calc(var(--a) * 2) becomes
  // "calc( 1px  * 2)". Members of a cycle have no value, so a var() that refers to one uses its
  // fallback. A name without the two dashes makes the declaration invalid even when there is a
  // fallback. An unknown env() is replaced by its fallback, or is invalid without one.
  expect_var(
      {}, {
              {"--a: var(--b); --b: var(--a); color: var(--a, red)", "--a: (none); --b: (none); color: red"},
              {"--a: 1px; --b: calc(var(--a) * 2); width: var(--b)",
               "--a: 1px; --b: calc( 1px  * 2); width: calc( 1px  * 2)"},
              {"width: var(--nope)", "width: invalid"},
              {"width: var(--nope, [a {b}] f(1))", "width: [a {b}] f(1)"},
              {"width: var(nope, 1px)", "width: invalid"},
              {"width: env(safe-area-inset-top, 2px); height: env(x)", "width: 2px; height: invalid"},
              {"--a: var(--a); width: var(--a, 3px)", "--a: (none); width: 3px"},
              {"--a: x; --a: y", "--a: y"},
          });
  // The parent supplies --x and --y. For these unregistered properties, inherit and unset both
  // take the parent's value, while initial leaves none. In "1   2" the three spaces are one after
  // the 1, the one written between the calls, and one before the 2.
  expect_var({"--parent", "--x: 1; --y: 2"},
             {
                 {"--x: initial; width: var(--x)", "--x: (none); width: invalid"},
                 {"--x: inherit; --y: unset; width: var(--x) var(--y)", "--x: 1; --y: 2; width: 1   2"},
                 {"width: var(--y)", "width: 2"},
             });
}

TEST(VeltDumpCssVar, ExpansionStopsAtTheCap) {
  // Each name repeats the one before it eight times, so the text grows from 1000 characters to
  // about 8000, 64000, 512000 and 4 million for --v4.
  std::string text = "--v0: " + std::string(1000, 'x') + ";";
  for (int i = 1; i <= 4; i++) {
    text += " --v" + std::to_string(i) + ":";
    for (int k = 0; k < 8; k++) text += " var(--v" + std::to_string(i - 1) + ")";
    text += ";";
  }
  text += " width: var(--v4)";
  CssFiles f;
  harness::RunResult r = velt_dump({"--css-var", f.add(text)});
  ASSERT_TRUE(r.exited(0)) << r.err;
  // --v3 is the first to pass the cap and has no value. --v4 and width fail in turn because they
  // refer to a name without one.
  EXPECT_NE(r.out.find("; --v3: (none); --v4: (none); width: invalid\n"), std::string::npos);
  // --v2, at about 64000 characters, must still be expanded in full view of the output, so the cap
  // has to lie between its size and that of --v3.
  EXPECT_NE(r.out.find("; --v2: xxx"), std::string::npos);
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Collects the lines that begin with the prefix, without their newlines. A last line with no
// newline is included, and a prefix in the middle of a line does not count.
std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

TEST(VeltDumpStyleDb, FontAwesomeLoadsItsWebFont) {
  const std::string css = "/usr/share/fonts-font-awesome/css/font-awesome.css";
  // The test needs the system's own copy of the style sheet, so it is skipped and not failed where
  // the package is absent.
  if (!exists(css)) GTEST_SKIP() << "fonts-font-awesome not installed";
  harness::TempDir dir;
  std::string page = dir.write("page.html", "<!doctype html><link rel=stylesheet href='file://" + css + "'>");
  harness::RunResult r = velt_dump({"--style-db", page});
  ASSERT_TRUE(r.exited(0)) << r.err;
  // Fetches are logged on stderr, while the faces that were loaded are listed on stdout.
  std::vector<std::string> fonts = lines_with(r.err, "fetch: file:///usr/share/fonts-font-awesome/fonts/");
  // The face offers several formats, but exactly one may be fetched: loading stops at the first
  // source that works.
  ASSERT_EQ(fonts.size(), 1u) << r.err;
  // Either WOFF format will do. The question mark is matched as well because the URLs in that
  // style sheet carry a query string.
  EXPECT_TRUE(fonts[0].find(".woff2?") != std::string::npos || fonts[0].find(".woff?") != std::string::npos)
      << fonts[0];
  EXPECT_EQ(lines_with(r.out, "face "), std::vector<std::string>{"face fontawesome weight 400 italic 0"});
}

TEST(VeltDumpStyleDb, FontFaceSourcesInOrder) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
  harness::TempDir dir;
  // This file can be fetched but is not a font, so the loader has to notice that and go on to the
  // next source.
  dir.write("notafont.ttf", std::string(200, 'x'));
  // later.ttf itself is not written, only this marker beside it; the expected output then shows
  // the font as pending.
  dir.write("later.ttf.pending", "");
  // The first rule tries its sources in order: the two with unsupported formats are passed over,
  // notafont.ttf fails, the system font loads, and never.ttf is not reached. The other rules cover
  // a huge weight, a first source that is still pending, and a face without a family name.
  std::string page = dir.write(
      "page.html",
      "<!doctype html><style>"
      "@font-face { font-family: Bold; font-family: ' Face'; font-weight: bold; font-style: italic;"
      "  src: url(old.eot) format('embedded-opentype'), url(icons.svg) format(svg), url(notafont.ttf),"
      "  url('file://" +
          dejavu +
          "') format('truetype'), url(never.ttf) }"
          "@font-face { font-family: Huge; font-weight: 1e30; src: url(file://" +
          dejavu +
          ") }"
          "@font-face { font-family: Waits; src: url(later.ttf), url(file://" +
          dejavu +
          ") }"
          "@font-face { src: url(file://" +
          dejavu +
          ") }"
          "</style>");
  harness::RunResult r = velt_dump({"--style-db", page});
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::string base = "fetch: file://" + dir.path() + "/";
  // The number after each URL is 0 for a finished fetch, even when the data is no font, and 1 for
  // a pending one. The system font appears twice, for the first face and for Huge. Waits does not
  // move on to it while later.ttf is pending, and the rule without a family fetches nothing.
  EXPECT_EQ(lines_with(r.err, "fetch: "),
            (std::vector<std::string>{base + "notafont.ttf: 0", "fetch: file://" + dejavu + ": 0",
                                      "fetch: file://" + dejavu + ": 0", base + "later.ttf: 1"}));
  // Bold is listed as 700, and a weight of 1e30 is held at 2147483647, the largest 32-bit integer.
  // Waits is absent because it has no font yet.
  EXPECT_EQ(lines_with(r.out, "face "), (std::vector<std::string>{"face bold face weight 700 italic 1",
                                                                  "face huge weight 2147483647 italic 0"}));
  // The pending source is listed by its resolved URL, the relative name joined to the page's
  // directory.
  EXPECT_EQ(lines_with(r.out, "pending "),
            std::vector<std::string>{"pending file://" + dir.path() + "/later.ttf"});
}

}  // namespace
