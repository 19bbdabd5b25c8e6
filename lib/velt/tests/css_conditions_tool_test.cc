// velt-dump --media and --supports: media query lists against a media state
// and supports conditions, with the three-valued logic they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css_files.h"

namespace {

// Each case pairs a query text with 1 for a match or 0 for none. The options follow the mode
// switch and describe the media state.
void expect_media(std::vector<std::string> options, const DumpLines &cases) {
  options.insert(options.begin(), "--media");
  expect_dump_lines(options, cases);
}

// An empty or blank list matches, and commas act as an or, so tv, screen holds although tv does
// not. An unknown type such as tv is valid and simply false, which makes not tv true.
TEST(VeltDumpMedia, TypesAndLists) {
  // A query with broken syntax never matches, and a leading not cannot turn it round: not 3 stays
  // 0. only must be followed by a media type, so only (color) fails as well.
  DumpLines screen = {
      {"", "1"},          {"  ", "1"},         {"all", "1"},        {"screen", "1"},       {"print", "0"},
      {"tv", "0"},        {"not tv", "1"},     {"not print", "1"},  {"only screen", "1"},  {"SCREEN", "1"},
      {"tv, print", "0"}, {"tv, screen", "1"}, {"screen foo", "0"}, {"only (color)", "0"}, {"not 3", "0"},
      {"screen and", "0"}};
  expect_media({}, screen);
  expect_media({"--print"}, {{"print", "1"}, {"screen", "0"}, {"all", "1"}, {"", "1"}, {"not print", "0"}});
}

// Units are resolved before comparing. At 600x400 with a 16px font, 37.5em is 37.5 * 16 = 600px
// and 50vw is 300px. The ratio is 600 / 400 = 3/2, which is below 16/9.
TEST(VeltDumpMedia, NumericFeaturesAtAViewport) {
  // A range may have the value on either side or on both, and in the double form both comparisons
  // must hold. The two characters of <= must touch: with a space between them the query is a
  // syntax error and gives 0.
  expect_media({"--viewport", "600x400"}, {
                                              {"(min-width: 600px)", "1"},
                                              {"(max-width: 599px)", "0"},
                                              {"(width: 600px)", "1"},
                                              {"(width > 600px)", "0"},
                                              {"(width >= 600px)", "1"},
                                              {"(width < = 600px)", "0"},
                                              {"(400px < width < 800px)", "1"},
                                              {"(400px < width <= 600px)", "1"},
                                              {"(800px < width < 1000px)", "0"},
                                              {"(800px < width < )", "0"},
                                              {"(600px = width)", "1"},
                                              {"(width >= 37.5em)", "1"},
                                              {"(min-width: 50vw)", "1"},
                                              {"(min-height: calc(300px + 100px))", "1"},
                                              {"(MIN-width: 1px)", "0"},
                                              {"(min-WIDTH: 1px)", "1"},
                                              {"(orientation: landscape)", "1"},
                                              {"(orientation: portrait)", "0"},
                                              {"(aspect-ratio: 3/2)", "1"},
                                              {"(min-aspect-ratio: 16 / 9)", "0"},
                                              {"(aspect-ratio: 3/0)", "0"},
                                              {"not (aspect-ratio: 3/0)", "0"},
                                              {"(width)", "1"},
                                              {"(width: 600)", "1"},
                                          });
  // The equality has to hold exactly: 1024 * 9 and 576 * 16 are both 9216.
  expect_media({"--viewport", "1024x576"}, {{"(aspect-ratio: 16/9)", "1"}});
  expect_media({"--viewport", "400x600"}, {{"(orientation: portrait)", "1"}});
  // Zoom shrinks the viewport that queries see. The default of 1024x768 becomes 512x384 at zoom 2,
  // so 512px is the last width that matches and 513px already fails.
  expect_media({"--zoom", "2"},
               {{"(max-width: 512px)", "1"}, {"(min-width: 513px)", "0"}, {"(height: 384px)", "1"}});
  // vw is taken from the same viewport that is being queried, so half its width is always reached,
  // even at 1x1, where 50vw is 0.5px.
  for (const char *viewport : {"1x1", "100x100", "5000x300"})
    expect_media({"--viewport", viewport}, {{"(min-width: 50vw)", "1"}});
}

// A feature without a value asks whether it is anything other than zero or none: (color) holds,
// while (monochrome) and (prefers-reduced-motion) do not.
TEST(VeltDumpMedia, DiscreteAndFixedFeatures) {
  // Resolution units are converted to a common scale: 1x equals 96dpi, and 96 / 2.54 is about
  // 37.8dpcm, so a minimum of 37dpcm is met. Keyword features have no min- form, so
  // min-color-gamut is an unknown feature.
  DumpLines light = {
      {"(prefers-color-scheme: dark)", "0"},
      {"(prefers-color-scheme: LIGHT)", "1"},
      {"(hover)", "1"},
      {"(any-pointer: fine)", "1"},
      {"(color)", "1"},
      {"(monochrome)", "0"},
      {"(prefers-reduced-motion)", "0"},
      {"(forced-colors)", "0"},
      {"(scripting)", "0"},
      {"(update: fast)", "1"},
      {"(min-resolution: 2dppx)", "0"},
      {"(max-resolution: 96dpi)", "1"},
      {"(resolution: 1x)", "1"},
      {"(min-resolution: 37dpcm)", "1"},
      {"(display-mode: browser)", "1"},
      {"(min-color-gamut: srgb)", "0"},
  };
  expect_media({}, light);
  // The flags combine freely. Printed pages cannot change after output, so --print turns the bare
  // (update) false.
  expect_media({"--dark", "--scripting", "--print"}, {{"(prefers-color-scheme: dark)", "1"},
                                                      {"(scripting: enabled)", "1"},
                                                      {"(scripting)", "1"},
                                                      {"(update)", "0"}});
}

// Unknown (an unknown feature or syntax) never matches; a query-level not
// after a media type turns it into a match, a condition's not keeps it unknown.
TEST(VeltDumpMedia, ThreeValuedLogic) {
  // One known operand can settle a result: false and unknown is false, so its negation matches,
  // and true or unknown is true. True and unknown stays unknown, so neither it nor its negation
  // matches. Mixing and with or, or putting not in front of an and chain, needs parentheses;
  // without them the query is invalid.
  expect_media({}, {
                       {"(foo)", "0"},
                       {"not (foo)", "0"},
                       {"(width: auto)", "0"},
                       {"screen and (foo)", "0"},
                       {"not screen and (foo)", "1"},
                       {"(color) and (foo)", "0"},
                       {"not ((color) and (foo))", "0"},
                       {"(color) or (foo)", "1"},
                       {"not ((monochrome) or (foo))", "0"},
                       {"(monochrome) and (foo)", "0"},
                       {"not ((monochrome) and (foo))", "1"},
                       {"(color) and (hover) or (grid)", "0"},
                       {"not (color) and (hover)", "0"},
                       {"((color) and (hover))", "1"},
                       {"((color) (hover))", "0"},
                       {"not (monochrome)", "1"},
                       {"screen and not (monochrome)", "1"},
                       {"color", "0"},
                   });
}

// A declaration holds when its property is known and its value parses, with shorthands and aliases
// accepted. Custom properties take anything, and a value with var() passes because it cannot be
// checked yet.
TEST(VeltDumpSupports, DeclarationsSelectorsAndFunctions) {
  // Here a failed declaration is plainly false, so not turns it into 1. and and or cannot be mixed
  // on one level, a bare declaration needs its parentheses, and empty input gives 0, unlike an
  // empty media list.
  expect_dump_lines({"--supports"}, {
                                        {"(display: grid)", "1"},
                                        {"(display: nonsense)", "0"},
                                        {"(--x: anything)", "1"},
                                        {"(margin: 1px 2px)", "1"},
                                        {"(color: var(--c))", "1"},
                                        {"(word-wrap: anywhere)", "1"},
                                        {"(foo: bar)", "0"},
                                        {"(display)", "0"},
                                        {"()", "0"},
                                        {"selector(a > b)", "1"},
                                        {"selector(a >)", "0"},
                                        {"selector(a, >)", "0"},
                                        {"(selector(a))", "1"},
                                        {"not (display: grid)", "0"},
                                        {"not (display: nonsense)", "1"},
                                        {"(display: grid) and (color: red)", "1"},
                                        {"(display: grid) and (color: 1px)", "0"},
                                        {"(display: nonsense) or (color: red)", "1"},
                                        {"((display: grid) and (color: red))", "1"},
                                        {"(display: grid) and (color: red) or (top: 0)", "0"},
                                        {"(display: grid) (color: red)", "0"},
                                        {"font-tech(color)", "0"},
                                        {"display: grid", "0"},
                                        {"", "0"},
                                    });
}

TEST(VeltDumpConditions, BadArgumentsAndMissingFiles) {
  CssFiles f;
  f.add("screen");
  // Both modes need at least one file. The viewport must be given as width x height with a nonzero
  // width, and the zoom must not be negative; otherwise the exit code is 2.
  EXPECT_EQ(velt_dump({"--media"}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--supports"}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--media", "--viewport", "600", f.paths[0]}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--media", "--viewport", "0x400", f.paths[0]}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--media", "--zoom", "-1", f.paths[0]}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--media", "--bogus", f.paths[0]}).exit_code, 2);
  // An unreadable file does not end the run: the next one is still evaluated and prints its 1, but
  // the exit code is 1.
  harness::RunResult missing = velt_dump({"--media", f.dir.path() + "/none.css", f.paths[0]});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "1\n");
  EXPECT_NE(missing.err.find("none.css"), std::string::npos);
}

}  // namespace
