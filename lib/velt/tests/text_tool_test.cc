// velt-dump --faces, --shape, --prepare and --breaks: faces of DejaVu, glyphs
// against hb-shape, fixed metrics, prepared text and break opportunities.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

const std::string dejavu = "/usr/share/fonts/truetype/dejavu";

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// velt-dump with HOME an empty folder, so nothing but the given folder counts.
struct Tool {
  harness::TempDir tmp{"velt-text-tool"};
  // Runs the tool after writing the text to a file, whose path replaces the last argument. Callers
  // that pass text therefore end their list with "-". With "-" and no text an empty file is
  // written. The list must not be empty, because args.back() is read.
  harness::RunResult run(std::vector<std::string> args, const std::string &text = "") {
    std::string home = tmp.path() + "/home";
    // A second run with the same Tool finds the folder already there, so the result is not
    // checked.
    mkdir(home.c_str(), 0700);
    if (!text.empty() || args.back() == "-") args.back() = tmp.write("text.txt", text);
    harness::RunOptions o;
    o.env.set("HOME", home);
    return velt_dump(args, "", o);
  }
};

// The newline that ends the output does not add an empty last entry, so the count equals the
// number of printed lines.
std::vector<std::string> lines(const std::string &s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(FacesTool, MonospaceBoldFromDejaVu) {
  if (!exists(dejavu + "/DejaVuSansMono-Bold.ttf")) GTEST_SKIP() << "DejaVu fonts are not installed";
  Tool t;
  // Foo is not in the folder, so the search moves on to monospace. No face has the weight 600, and
  // the bold one with 700 is taken.
  harness::RunResult r =
      t.run({"--fonts", dejavu, "--faces", "font-family: Foo, monospace; font-weight: 600"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> l = lines(r.out);
  ASSERT_GE(l.size(), 2u);
  std::istringstream first(l[0]);
  std::string index, weight, stretch, italic, path;
  first >> index >> weight >> stretch >> italic >> path;
  EXPECT_EQ(path, dejavu + "/DejaVuSansMono-Bold.ttf");
  EXPECT_EQ(weight + " " + stretch + " " + italic, "700 5 0");
  // The family contains spaces, which would split it in the stream above. It is compared by the
  // last 17 characters, the leading space included.
  EXPECT_EQ(l[0].substr(l[0].size() - 17), " dejavu sans mono");
  EXPECT_NE(l.back().find("dejavu serif"), std::string::npos) << "the serif fallback ends the list";
}

TEST(FacesTool, EmptyFolderMeansFixedMetrics) {
  Tool t;
  std::string empty = t.tmp.path() + "/empty";
  mkdir(empty.c_str(), 0700);
  harness::RunResult r = t.run({"--fonts", empty, "--faces", "font-family: serif"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  r = t.run({"--fonts", empty, "--shape", "font-size: 16px", "-"}, "ab");
  // Without a face the code point serves as the glyph number, 97 and 98. The advance is half the
  // font size, 8 of 16, and the metrics are 0.75, 0.25 and 1.25 times the size: 12, 4 and 20.
  EXPECT_EQ(r.out, "97 0 0 0 8 16 -1\n98 1 8 0 8 16 -1\nwidth 16\nmetrics 12 4 20\n");
}

struct HbGlyph {
  unsigned g, cl;
  double dx, dy, ax;
};

// hb-shape's glyphs of the text in the face, in font units.
std::vector<HbGlyph> hb_shape(const std::string &font, const std::string &text) {
  // The clusters are asked for as UTF-8 byte offsets, because they are compared directly with
  // those of the tool.
  harness::RunResult r = harness::run_program({"hb-shape", "--no-glyph-names", "--utf8-clusters",
                                               "--output-format=json", "--font-funcs=ot", font, text});
  std::vector<HbGlyph> out;
  // A failed run gives an empty list, which the caller's assertion reports.
  if (r.exit_code != 0) return out;
  for (const auto &g : nlohmann::json::parse(r.out))
    out.push_back({g["g"].get<unsigned>(), g["cl"].get<unsigned>(), g["dx"].get<double>(),
                   g["dy"].get<double>(), g["ax"].get<double>()});
  return out;
}

const char *const shape_cases[] = {
    "office",                            // the ffi ligature
    "e\xcc\x81t\xc3\xa9",                // a combining accent, then a precomposed one
    "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85",  // Arabic, right to left by its script
    "a\xe6\xbc\xa2"
    "b",  // an ideograph the face lacks
    "To AV fi",
};

TEST(ShapeTool, GlyphsAsHbShapeGivesThem) {
  std::string font = dejavu + "/DejaVuSans.ttf";
  if (!exists(font)) GTEST_SKIP() << "DejaVu fonts are not installed";
  if (harness::run_program({"hb-shape", "--version"}).exit_code != 0)
    GTEST_SKIP() << "hb-shape is not installed";
  // The face has 2048 units to the em, so this turns font units into pixels at 20px.
  const double k = 20.0 / 2048;
  Tool t;
  for (const char *text : shape_cases) {
    std::vector<HbGlyph> want = hb_shape(font, text);
    ASSERT_FALSE(want.empty()) << text;
    harness::RunResult r =
        t.run({"--fonts", dejavu, "--shape", "font-family: DejaVu Sans; font-size: 20px", "-"}, text);
    std::vector<std::string> got = lines(r.out);
    // Two more lines follow the glyphs, the width and then the metrics. The assertion also keeps
    // got[i] in range below.
    ASSERT_EQ(got.size(), want.size() + 2) << text << "\n" << r.out;
    double pen = 0, width = 0;
    for (size_t i = 0; i < want.size(); i++) {
      std::istringstream in(got[i]);
      unsigned glyph, cluster;
      double x, y, advance, size;
      in >> glyph >> cluster >> x >> y >> advance >> size;
      EXPECT_EQ(glyph, want[i].g) << text << " glyph " << i;
      EXPECT_EQ(cluster, want[i].cl) << text << " glyph " << i;
      EXPECT_NEAR(advance, want[i].ax * k, 0.01) << text << " glyph " << i;
      // The pen is the sum of the advances before this glyph, and the offset dx moves the glyph
      // without moving the pen.
      EXPECT_NEAR(x, pen + want[i].dx * k, 0.01) << text << " glyph " << i;
      // HarfBuzz counts y upwards and the tool downwards, hence the minus sign.
      EXPECT_NEAR(y, -want[i].dy * k, 0.01) << text << " glyph " << i;
      EXPECT_EQ(size, 20);
      pen += want[i].ax * k;
      width += advance;
    }
    std::istringstream w(got[want.size()]);
    std::string word;
    double measured;
    w >> word >> measured;
    // The width is compared with the sum of the tool's own advances, so it must agree with the
    // glyphs that it printed.
    EXPECT_NEAR(measured, width, 0.01) << text;
    EXPECT_EQ(got.back(), "metrics 19 5 24");
  }
}

struct FixedCase {
  const char *css, *text, *out;
};

// A glyph is half the font size wide. Letter spacing follows the last letter too: 3 x (8 + 2) =
// 30. Small capitals are set at 0.8 of the size, so at 10px they take 4 and a real capital takes
// 5, which makes aB 9 wide. The last row has five bytes but two code points, hence 2 x 8.
const FixedCase fixed_cases[] = {
    {"font-size: 16px", "abc", "width 24"},
    {"font-size: 16px; letter-spacing: 2px", "abc", "width 30"},
    {"font-size: 16px; word-spacing: 4px", "a b", "width 28"},
    {"font-size: 10px; font-variant-caps: small-caps", "ab", "width 8"},
    {"font-size: 10px; font-variant-caps: all-small-caps", "aB", "width 8"},
    {"font-size: 10px; font-variant-caps: small-caps", "aB", "width 9"},
    {"font-size: 16px", "\xc3\xa9\xe6\xbc\xa2", "width 16"},
};

TEST(ShapeTool, FixedMetrics) {
  Tool t;
  for (const FixedCase &c : fixed_cases) {
    harness::RunResult r = t.run({"--fixed-metrics", "--shape", c.css, "-"}, c.text);
    std::vector<std::string> l = lines(r.out);
    ASSERT_GE(l.size(), 2u) << c.css;
    // The width is the last line but one, before the metrics.
    EXPECT_EQ(l[l.size() - 2], c.out) << c.css << " " << c.text;
  }
  harness::RunResult r =
      t.run({"--fixed-metrics", "--shape", "font-size: 10px; font-variant-caps: small-caps", "-"}, "ab");
  // The small letters are drawn as the capitals 65 and 66 at size 8, while the metrics are still
  // those of the full 10px.
  EXPECT_EQ(r.out, "65 0 0 0 4 8 -1\n66 1 4 0 4 8 -1\nwidth 8\nmetrics 7.5 2.5 12.5\n");
}

struct PrepareCase {
  const char *css, *text, *out;
};

// The tool prints the text in quotes, with newlines and quotes escaped. Collapsing turns a run of
// white space into one space and drops it at the start but not at the end. Soft hyphens are
// removed in each mode shown, and in "a \n b" the spaces around the kept newline go too. When
// white space is preserved, \r becomes a space of its own.
const PrepareCase prepare_cases[] = {
    {"text-transform: uppercase", "\xc3\xbf \xcf\x82", "\"\xc5\xb8 \xce\xa3\""},
    {"text-transform: lowercase", "\xc4\xb0", "\"\xc4\xb0\""},
    {"text-transform: capitalize",
     "\xc3\xa9"
     "a \xc3\xa9"
     "b",
     "\"\xc3\x89"
     "a \xc3\x89"
     "b\""},
    {"", " a  b", "\"a b\""},
    {"", "a\t\r\n\fb ", "\"a b \""},
    {"white-space-collapse: preserve-breaks", "a \n b", "\"a\\nb\""},
    {"white-space-collapse: preserve", " a\r\n\"b\"", "\" a \\n\\\"b\\\"\""},
    {"white-space-collapse: break-spaces", "a\xc2\xad  b", "\"a  b\""},
    {"",
     "so\xc2\xad"
     "ft",
     "\"soft\""},
    {"white-space-collapse: preserve-breaks", "a\xc2\xad\nb", "\"a\\nb\""},
    {"text-transform: uppercase", "x\xc3 y", "\"X\xc3 Y\""},  // a lone lead byte stays
};

TEST(PrepareTool, WhiteSpaceAndTransforms) {
  Tool t;
  for (const PrepareCase &c : prepare_cases) {
    harness::RunResult r = t.run({"--fixed-metrics", "--prepare", c.css, "-"}, c.text);
    EXPECT_EQ(r.out, std::string(c.out) + "\n") << c.css << " [" << c.text << "]";
  }
}

struct BreakCase {
  const char *text, *out;
};

// A bar marks a break inside a word, and breaks at spaces are not marked. The slash breaks before
// a letter but not before a digit. Ideographs separate from each other, but not from a closing
// full stop, an opening bracket or a no-break space.
const BreakCase break_cases[] = {
    {"ab-cde", "ab-|cde"},
    {"a-1", "a-1"},
    {"x/1 x/y", "x/1 x/|y"},
    {")(", ")|("},
    {"\xe6\xbc\xa2\xe5\xad\x97\xe3\x80\x82", "\xe6\xbc\xa2|\xe5\xad\x97\xe3\x80\x82"},
    {"\xe3\x80\x8c\xe5\xad\x97", "\xe3\x80\x8c\xe5\xad\x97"},
    {"\xe6\xbc\xa2\xc2\xa0\xe5\xad\x97", "\xe6\xbc\xa2\xc2\xa0\xe5\xad\x97"},
    {"a b\nc", "a b\\nc"},
};

TEST(BreaksTool, OneLinePerFile) {
  Tool t;
  std::vector<std::string> args = {"--breaks"};
  std::string want;
  for (size_t i = 0; i < std::size(break_cases); i++) {
    // The newline added to each file ends its line of output and is not printed as \n, unlike the
    // one inside the last case.
    args.push_back(t.tmp.write("b" + std::to_string(i) + ".txt", std::string(break_cases[i].text) + "\n"));
    want += std::string(break_cases[i].out) + "\n";
  }
  harness::RunResult r = t.run(args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, want);
  // Calling the tool without a file is a usage error with code 2, and a file that cannot be read
  // gives 1.
  EXPECT_EQ(t.run({"--breaks"}).exit_code, 2);
  EXPECT_EQ(t.run({"--breaks", t.tmp.path() + "/missing"}).exit_code, 1);
}

}  // namespace
