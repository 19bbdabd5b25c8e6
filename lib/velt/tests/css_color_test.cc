// Colours: parsing, conversion to sRGB bytes, serialisation and the dark-scheme switch.
#include <gtest/gtest.h>

#include "buf_text.h"

#include <math.h>
#include <string.h>

#include <string>
#include <thread>

#include "css/values.h"
#include "css_text.h"

namespace {

// A whole input as one colour.
bool parse_whole(const std::string &text, CssColor *c) {
  Values v(text);
  return parse_color(&v.cur, c) && cur_end(&v.cur);
}

std::string text_of(const CssColor &c) {
  return buf_text([&](Buf *b) { serialize_color(b, &c); });
}

std::string number_text(double x) {
  return buf_text([&](Buf *b) { serialize_number(b, x); });
}

struct Rgba {
  int r, g, b, a;
};

::testing::AssertionResult bytes_near(const std::string &input, Rgba want) {
  CssColor c;
  if (!parse_whole(input, &c)) return ::testing::AssertionFailure() << input << " is not a colour";
  uint8_t got[4];
  color_to_rgba(&c, got);
  int w[4] = {want.r, want.g, want.b, want.a};
  for (int i = 0; i < 4; i++)
    if (abs(got[i] - w[i]) > 1)
      return ::testing::AssertionFailure() << input << " gives " << int(got[0]) << " " << int(got[1]) << " "
                                           << int(got[2]) << " " << int(got[3]);
  return ::testing::AssertionSuccess();
}

struct ParseCase {
  const char *input;
  const char *text;  // serialised form; null: not a colour
  Rgba bytes;        // r -1: converted elsewhere
};

const ParseCase parse_cases[] = {
    {"#abc", "rgb(170, 187, 204)", {170, 187, 204, 255}},
    {"#ABCD", "rgba(170, 187, 204, 0.866667)", {170, 187, 204, 221}},
    {"#12345678", "rgba(18, 52, 86, 0.470588)", {18, 52, 86, 120}},
    {"#abcde", nullptr, {}},
    {"#ab", nullptr, {}},
    {"#1234567g", nullptr, {}},
    {"rgb(255 0 0 / 50%)", "rgba(255, 0, 0, 0.5)", {255, 0, 0, 128}},
    {"rgba(255, 0, 0, 0.5)", "rgba(255, 0, 0, 0.5)", {255, 0, 0, 128}},
    {"rgb(100%, 0, 0)", nullptr, {}},
    {"rgb(100% 0 0)", "rgb(255, 0, 0)", {255, 0, 0, 255}},
    {"rgb(0% 50% 0%)", "rgb(0, 127.5, 0)", {0, 128, 0, 255}},  // 127.5 paints as 128
    {"rgb(10% 30% 70%)", "rgb(25.5, 76.5, 178.5)", {26, 77, 179, 255}},
    {"rgb(300, -5, 0)", "rgb(255, 0, 0)", {255, 0, 0, 255}},
    {"rgb(1 2)", nullptr, {}},
    {"rgb(1 2 3 4)", nullptr, {}},
    {"rgb(1, 2, 3 / 0.5)", nullptr, {}},
    {"rgb(1 2 / 3 4)", nullptr, {}},
    {"rgb(1, 2 3)", nullptr, {}},
    {"rgb(1 2 3 / 4 / 5)", nullptr, {}},
    {"rgb(1, 2, none)", nullptr, {}},
    {"rgb(none 20 30 / none)", "rgba(0, 20, 30, 0)", {0, 20, 30, 0}},
    {"rgb(10deg 0 0)", nullptr, {}},
    {"rgb(10 20 30 / 2)", "rgb(10, 20, 30)", {10, 20, 30, 255}},
    {"RGBA(10 20 30 / -1)", "rgba(10, 20, 30, 0)", {10, 20, 30, 0}},
    {"hsl(120deg 100% 50%)", "rgb(0, 255, 0)", {0, 255, 0, 255}},
    {"hsl(120 100 50)", "rgb(0, 255, 0)", {0, 255, 0, 255}},
    {"hsl(-120, 100%, 50%)", "rgb(0, 0, 255)", {0, 0, 255, 255}},
    {"hsl(0.5turn 100% 50%)", "rgb(0, 255, 255)", {0, 255, 255, 255}},
    {"hsl(120, 100, 50)", nullptr, {}},
    {"hsl(none, 100%, 50%)", nullptr, {}},
    {"hsl(10%, 100%, 50%)", nullptr, {}},
    {"hsl(none 100% 50%)", "rgb(255, 0, 0)", {255, 0, 0, 255}},
    {"hsl(0 100% 50deg)", nullptr, {}},
    {"hwb(0 60% 60%)", "rgb(127.5, 127.5, 127.5)", {128, 128, 128, 255}},
    {"hwb(120 0% 0%)", "rgb(0, 255, 0)", {0, 255, 0, 255}},
    {"hwb(0, 0%, 0%)", nullptr, {}},
    {"lab(50% 0 0)", "lab(50 0 0)", {119, 119, 119, 255}},
    {"lab(50 100% -100%)", "lab(50 125 -125)", {-1, 0, 0, 0}},
    {"lab(50 0 0 / 0.5)", "lab(50 0 0 / 0.5)", {119, 119, 119, 128}},
    {"lab(50, 0, 0)", nullptr, {}},
    {"lab(50 0deg 0)", nullptr, {}},
    {"lch(50 0 10%)", nullptr, {}},
    {"oklch(0.7 0.1 none)", "oklch(0.7 0.1 none)", {-1, 0, 0, 0}},
    {"oklch(70% 25% 400)", "oklch(0.7 0.1 40)", {-1, 0, 0, 0}},
    {"oklab(none 0 0 / none)", "oklab(none 0 0 / none)", {0, 0, 0, 0}},
    {"color(display-p3 1 0 0)", "color(display-p3 1 0 0)", {255, 0, 0, 255}},
    {"color(xyz 0.9505 1 1.089)", "color(xyz-d65 0.9505 1 1.089)", {255, 255, 255, 255}},
    {"color(SRGB 50% none 1)", "color(srgb 0.5 none 1)", {128, 0, 255, 255}},
    {"color(srgb, 1, 0, 0)", nullptr, {}},
    {"color(srgb 1 0 0deg)", nullptr, {}},
    {"color(hsl 1 0 0)", nullptr, {}},
    {"color(1 0 0)", nullptr, {}},
    {"light-dark(white, black)", "rgb(255, 255, 255)", {255, 255, 255, 255}},
    {"light-dark(white black)", nullptr, {}},
    {"light-dark(white, black, red)", nullptr, {}},
    {"transparent", "rgba(0, 0, 0, 0)", {0, 0, 0, 0}},
    {"CurrentColor", "currentcolor", {0, 0, 0, 255}},
    {"rebeccapurple", "rgb(102, 51, 153)", {102, 51, 153, 255}},
    {"canvas", "rgb(255, 255, 255)", {255, 255, 255, 255}},
    {"notacolour", nullptr, {}},
    {"conic(1 2 3)", nullptr, {}},
    {"12", nullptr, {}},
};

TEST(CssColor, EdgeCasesParseConvertAndSerialise) {
  for (const ParseCase &c : parse_cases) {
    CssColor color;
    bool ok = parse_whole(c.input, &color);
    if (!c.text) {
      EXPECT_FALSE(ok) << c.input;
      continue;
    }
    ASSERT_TRUE(ok) << c.input;
    EXPECT_EQ(text_of(color), c.text) << c.input;
    if (c.bytes.r >= 0) {
      EXPECT_TRUE(bytes_near(c.input, c.bytes));
    }
  }
}

TEST(CssColor, ComponentsKeepTheirSpaceAndMissingBits) {
  CssColor c;
  ASSERT_TRUE(parse_whole("oklch(0.7 0.1 none)", &c));
  EXPECT_EQ(c.space, CSS_SPACE_OKLCH);
  EXPECT_EQ(c.missing, 4);
  EXPECT_DOUBLE_EQ(c.comp[0], 0.7);
  ASSERT_TRUE(parse_whole("rgb(300, -5, 0.5)", &c));
  EXPECT_EQ(c.space, CSS_SPACE_LEGACY);
  EXPECT_DOUBLE_EQ(c.comp[2], 0.5);  // clamped, not rounded
  ASSERT_TRUE(parse_whole("#abcd", &c));
  EXPECT_DOUBLE_EQ(c.alpha, 221 / 255.0);
  ASSERT_TRUE(parse_whole("hsl(-120, 100%, 50%)", &c));
  CssColor blue;
  ASSERT_TRUE(parse_whole("hsl(240, 100%, 50%)", &blue));
  for (int i = 0; i < 3; i++) EXPECT_NEAR(c.comp[i], blue.comp[i], 1e-9);
  ASSERT_TRUE(parse_whole("lab(50% 0 0)", &c));
  EXPECT_DOUBLE_EQ(c.comp[0], 50);
  ASSERT_TRUE(parse_whole("lch(50 10 -90)", &c));
  EXPECT_DOUBLE_EQ(c.comp[2], 270);
}

// Expected bytes are published sRGB values of these colours.
struct Published {
  const char *input;
  Rgba bytes;
};

const Published published[] = {
    {"lab(50 0 0)", {119, 119, 119, 255}},
    {"lab(100 0 0)", {255, 255, 255, 255}},
    {"lab(54.2917 80.8125 69.8851)", {255, 0, 0, 255}},
    {"lab(29.5676 68.2986 -112.0294)", {0, 0, 255, 255}},
    {"lch(54.2917 106.839 40.8526)", {255, 0, 0, 255}},
    {"oklch(0.627955 0.257683 29.2339)", {255, 0, 0, 255}},
    {"oklab(0.627955 0.224863 0.125846)", {255, 0, 0, 255}},
    {"oklch(0.452014 0.313214 264.052)", {0, 0, 255, 255}},
    {"oklab(0.519752 -0.140302 0.107676)", {0, 128, 0, 255}},
    {"oklab(1 0 0)", {255, 255, 255, 255}},
    {"color(xyz-d50 0.9642 1 0.8252)", {255, 255, 255, 255}},
    {"color(xyz 0.4124 0.2126 0.0193)", {255, 0, 0, 255}},
    {"color(srgb-linear 0.5 0.5 0.5)", {188, 188, 188, 255}},
    {"color(srgb-linear 0.2158605 0 0)", {128, 0, 0, 255}},
    {"color(rec2020 0 1 0)", {0, 255, 0, 255}},
};

TEST(CssColor, ConversionsAgreeWithPublishedValues) {
  for (const Published &p : published) EXPECT_TRUE(bytes_near(p.input, p.bytes));
}

TEST(CssColor, MissingComponentsConvertAsZero) {
  CssColor with_none, with_zero;
  ASSERT_TRUE(parse_whole("oklch(0.7 0.1 none)", &with_none));
  ASSERT_TRUE(parse_whole("oklch(0.7 0.1 0)", &with_zero));
  with_none.comp[2] = 123;  // a missing component is read as 0 whatever it holds
  uint8_t a[4], b[4];
  color_to_rgba(&with_none, a);
  color_to_rgba(&with_zero, b);
  EXPECT_EQ(memcmp(a, b, 4), 0);
  EXPECT_GT(a[0], a[1]);  // hue 0 leans to red and magenta
  EXPECT_GT(a[2], a[1]);
}

TEST(CssColor, InfiniteInputsGiveZeroChannels) {
  // Hue and lightness of 1e999 are infinite: NaN must not reach the byte conversion.
  EXPECT_TRUE(bytes_near("lch(50 10 1e999)", {0, 0, 0, 255}));
  EXPECT_TRUE(bytes_near("oklab(1e999 0 0)", {0, 0, 0, 255}));
  CssColor c;
  ASSERT_TRUE(parse_whole("lch(50 10 1e999)", &c));
  EXPECT_EQ(text_of(c), "lch(50 10 0)");
  ASSERT_TRUE(parse_whole("hsl(1e999 50% 50%)", &c));
  uint8_t out[4];
  color_to_rgba(&c, out);
  EXPECT_EQ(out[3], 255);
}

TEST(CssColor, NumbersAreWrittenWithSixDecimalsAtMost) {
  const std::pair<double, const char *> cases[] = {
      {0.5, "0.5"},          {2, "2"},
      {1.0 / 3, "0.333333"}, {-0.0000001, "0"},
      {1e20, "1e+20"},       {0.1234567, "0.123457"},
      {-2.5, "-2.5"},        {NAN, "0"},
      {-0.0, "0"},           {1e15, "1000000000000000"},
      {-1e16, "-1e+16"},
  };
  for (const auto &[x, want] : cases) EXPECT_EQ(number_text(x), want) << x;
}

TEST(CssColor, KeywordLookup) {
  CssColor c;
  EXPECT_TRUE(named_color("AliceBlue", &c));
  EXPECT_EQ(c.comp[0], 240);
  EXPECT_EQ(c.space, CSS_SPACE_LEGACY);
  EXPECT_TRUE(named_color("YELLOWGREEN", &c));
  EXPECT_EQ(c.comp[2], 50);
  EXPECT_FALSE(named_color("lightgoldenrodyellowlightgoldenr", &c));  // 32 bytes
  EXPECT_FALSE(named_color("grey ", &c));
  ASSERT_TRUE(named_color("VisitedText", &c));
  EXPECT_EQ(c.sysindex, 19);
  EXPECT_EQ(c.comp[0], 0x55);
  system_color(&c, 1);
  EXPECT_EQ(c.sysindex, 19);
  EXPECT_EQ(c.comp[0], 0xff);
  EXPECT_EQ(c.comp[1], 0xad);
  ASSERT_TRUE(named_color("accentcolor", &c));
  EXPECT_EQ(c.sysindex, 1);
}

TEST(CssColor, CursorMovesOnlyPastAColour) {
  Values v("  red blue");
  CssColor c;
  ASSERT_TRUE(parse_color(&v.cur, &c));
  EXPECT_EQ(v.cur.pos, 2);
  ASSERT_TRUE(parse_color(&v.cur, &c));
  EXPECT_EQ(c.comp[2], 255);
  Values bad(" 12px");
  EXPECT_FALSE(parse_color(&bad.cur, &c));
  EXPECT_EQ(bad.cur.pos, 0);
}

TEST(CssColor, DarkSchemeIsPerThread) {
  color_dark = 1;
  CssColor c;
  ASSERT_TRUE(parse_whole("canvas", &c));
  EXPECT_EQ(c.comp[0], 0x1c);
  EXPECT_EQ(c.comp[1], 0x1b);
  EXPECT_EQ(c.comp[2], 0x22);
  ASSERT_TRUE(parse_whole("light-dark(white, black)", &c));
  EXPECT_EQ(c.comp[0], 0);
  CssColor other_canvas, other_pick;
  int other_flag = -1;
  std::thread t([&] {
    other_flag = color_dark;
    parse_whole("canvas", &other_canvas);
    parse_whole("light-dark(white, black)", &other_pick);
  });
  t.join();
  color_dark = 0;
  EXPECT_EQ(other_flag, 0);
  EXPECT_EQ(other_canvas.comp[0], 255);
  EXPECT_EQ(other_pick.comp[0], 255);
}

}  // namespace
