// velt-dump --props and --css-compute: the property table, the longhand
// grammar of every value kind and each step of computing a value.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "css_files.h"
#include "harness.h"
#include "velt_dump_run.h"

namespace {

using Cases = DumpLines;

// Runs --css-compute with the options over one file per case.
void expect_computed(std::vector<std::string> options, const Cases &cases) {
  // The mode switch goes in front, so an option such as --parent keeps its value right behind it.
  // The vector is taken by value, so the insert changes only this call's copy.
  options.insert(options.begin(), "--css-compute");
  expect_dump_lines(options, cases);
}

// Each case pairs a style text with the line printed for it. A range check on a literal is not
// repeated on math: width: -5px is refused while parsing, yet width: calc(-5px) is accepted and
// printed as -5px.
TEST(VeltDumpCompute, KeywordsLengthsAndColours) {
  // Font-relative and viewport units become pixels here: with a 16px font 2em is 32px, and on a
  // 1024px wide viewport 10vw is 102.4px. Percentages stay as they are because their base is known
  // only at layout, which is also why min(10px, 50%) keeps its whole expression. A bare 5 has no
  // unit and is no length.
  expect_computed({}, {
                          {"text-align: CENTER", "text-align: center"},
                          {"position: middle", "invalid position"},
                          {"width: auto", "width: auto"},
                          {"width: -5px", "invalid width"},
                          {"width: calc(-5px)", "width: -5px"},
                          {"margin-top: -5px", "margin-top: -5px"},
                          {"width: 50%", "width: 50%"},
                          {"letter-spacing: 10%", "invalid letter-spacing"},
                          {"width: min(10px, 50%)", "width: min(10px, 50%)"},
                          {"top: 2em; left: 10vw", "top: 32px; left: 102.4px"},
                          {"width: 5", "invalid width"},
                          {"width: 10px 20px", "invalid width"},
                          {"color: #f00", "color: rgb(255, 0, 0)"},
                          {"background-color: transparent", "background-color: rgba(0, 0, 0, 0)"},
                          {"color: canvas", "color: rgb(255, 255, 255)"},
                          {"color: nonsense", "invalid color"},
                      });
}

// Literals outside a range are refused, whereas a math result is brought into it: flex-grow: -1 is
// invalid, but calc(1 - 3) gives -2 and is raised to 0. Opacity is the exception and clamps plain
// literals too, so 150% becomes 1.5 and then 1, and -0.5 becomes 0.
TEST(VeltDumpCompute, NumbersIntegersAndAlphas) {
  // An integer property takes no fractional literal, so z-index: 2.5 fails, while calc(2.5) is
  // rounded to 3.
  expect_computed({}, {
                          {"flex-grow: 2.5", "flex-grow: 2.5"},
                          {"flex-grow: -1", "invalid flex-grow"},
                          {"flex-grow: calc(1 - 3)", "flex-grow: 0"},
                          {"stroke-miterlimit: 10px", "invalid stroke-miterlimit"},
                          {"z-index: 2.5", "invalid z-index"},
                          {"z-index: calc(2.5)", "z-index: 3"},
                          {"z-index: calc(-2.5)", "z-index: -3"},
                          {"z-index: -4; order: 7", "z-index: -4; order: 7"},
                          {"z-index: auto", "z-index: auto"},
                          {"-webkit-line-clamp: none", "-webkit-line-clamp: none"},
                          {"opacity: 150%", "opacity: 1"},
                          {"opacity: -0.5", "opacity: 0"},
                          {"opacity: 0.25", "opacity: 0.25"},
                          {"fill-opacity: calc(1 / 4)", "fill-opacity: 0.25"},
                      });
}

// With no --parent the base is 16px. Size keywords are factors of it, for example 0.6 for xx-small
// (9.6px) and 3 for xxx-large (48px). The relative keywords step by 1.2: larger is 16 * 1.2 =
// 19.2px, smaller is 16 / 1.2 = 13.3333px.
TEST(VeltDumpCompute, FontSizesAndWeights) {
  // A percentage or em in font-size itself refers to the parent's size, and 1ex counts as half an
  // em, 8px. Unlike width, a negative math result is clamped, so calc(-1px) ends as 0px. Weights
  // run from 1 to 1000 inclusive, hence 1000 passes while 0 and 1001 fail.
  expect_computed({}, {
                          {"font-size: xx-small", "font-size: 9.6px"},
                          {"font-size: small", "font-size: 13.3333px"},
                          {"font-size: xxx-large", "font-size: 48px"},
                          {"font-size: larger", "font-size: 19.2px"},
                          {"font-size: smaller", "font-size: 13.3333px"},
                          {"font-size: math", "font-size: 16px"},
                          {"font-size: 150%", "font-size: 24px"},
                          {"font-size: 2em", "font-size: 32px"},
                          {"font-size: 1ex", "font-size: 8px"},
                          {"font-size: -1px", "invalid font-size"},
                          {"font-size: calc(-1px)", "font-size: 0px"},
                          {"font-weight: bold", "font-weight: 700"},
                          {"font-weight: normal", "font-weight: 400"},
                          {"font-weight: bolder", "font-weight: 700"},
                          {"font-weight: lighter", "font-weight: 100"},
                          {"font-weight: 1000", "font-weight: 1000"},
                          {"font-weight: 1001", "invalid font-weight"},
                          {"font-weight: 0", "invalid font-weight"},
                          {"font-weight: calc(300 + 400)", "font-weight: 700"},
                      });
}

// A plain number in line-height stays a number, but percentages and ems turn into lengths. They
// use the element's own font size, so that must be resolved first: 150% of 20px is 30px.
TEST(VeltDumpCompute, NumberOrLengthAndBorderWidths) {
  // The width keywords are fixed pixel sizes, and a width above one pixel is cut down to whole
  // pixels: 2.7px gives 2px, not 3px. Neither border nor outline widths take every length form:
  // percentages fail for the former, negative values for the latter.
  expect_computed({}, {
                          {"line-height: 1.5", "line-height: 1.5"},
                          {"line-height: normal", "line-height: normal"},
                          {"font-size: 20px; line-height: 150%", "font-size: 20px; line-height: 30px"},
                          {"line-height: 2em", "line-height: 32px"},
                          {"line-height: -1", "invalid line-height"},
                          {"tab-size: 4", "tab-size: 4"},
                          {"tab-size: 50%", "invalid tab-size"},
                          {"border-top-width: thick", "border-top-width: 5px"},
                          {"border-top-width: thin", "border-top-width: 1px"},
                          {"border-top-width: 2.7px", "border-top-width: 2px"},
                          {"border-top-width: 0.5px", "border-top-width: 0.5px"},
                          {"border-top-width: 10%", "invalid border-top-width"},
                          {"outline-width: -1px", "invalid outline-width"},
                      });
}

// These values are kept as text in a normal form: strings get double quotes, runs of spaces shrink
// to one, outer spaces go, and family names are joined by a comma and one space. Two spellings of
// the same list therefore print alike.
TEST(VeltDumpCompute, TextKinds) {
  // An empty entry spoils the whole family list, both between two commas and after a trailing one.
  // list-style-type takes exactly one identifier or string, so two identifiers or a number fail.
  expect_computed(
      {}, {
              {"font-family: \"Open Sans\", serif", "font-family: \"Open Sans\", serif"},
              {"font-family: 'Open Sans' , serif", "font-family: \"Open Sans\", serif"},
              {"font-family: Times   New Roman,sans-serif", "font-family: Times New Roman, sans-serif"},
              {"font-family: a, , b", "invalid font-family"},
              {"font-family: a,", "invalid font-family"},
              {"font-family: 12px", "invalid font-family"},
              {"transform:  rotate(45deg)   scale(2) ", "transform: rotate(45deg) scale(2)"},
              {"content: \"a\"  b", "content: \"a\" b"},
              {"list-style-type: square", "list-style-type: square"},
              {"list-style-type: \"-\"", "list-style-type: \"-\""},
              {"list-style-type: a b", "invalid list-style-type"},
              {"list-style-type: 3", "invalid list-style-type"},
          });
}

// The lines act as a set, so the output order does not follow the input: overline underline prints
// as underline overline, and blink line-through as line-through blink. A repeated line is an
// error, and none cannot be combined with a line.
TEST(VeltDumpCompute, DecorationLines) {
  expect_computed(
      {}, {
              {"text-decoration-line: none", "text-decoration-line: none"},
              {"text-decoration-line: overline underline", "text-decoration-line: underline overline"},
              {"text-decoration-line: underline underline", "invalid text-decoration-line"},
              {"text-decoration-line: blink line-through", "text-decoration-line: line-through blink"},
              {"text-decoration-line: underline wavy", "invalid text-decoration-line"},
              {"text-decoration-line: none underline", "invalid text-decoration-line"},
          });
}

// The outer and inner keywords may come in either order and are folded into one short keyword:
// inline flex and flex inline both give inline-flex. A missing outer part means block, so flow
// alone is block.
TEST(VeltDumpCompute, DisplayForms) {
  // Two outer keywords clash, so block block is invalid. A keyword that already holds both parts,
  // such as inline-flex, cannot take another one. run-in is computed as inline, and the prefixed
  // flex names map to the plain ones.
  expect_computed({}, {
                          {"display: inline flex", "display: inline-flex"},
                          {"display: flex inline", "display: inline-flex"},
                          {"display: flow", "display: block"},
                          {"display: run-in", "display: inline"},
                          {"display: -webkit-flex", "display: flex"},
                          {"display: -webkit-inline-flex", "display: inline-flex"},
                          {"display: inline flow-root", "display: inline-block"},
                          {"display: flow-root block", "display: flow-root"},
                          {"display: inline list-item", "display: list-item"},
                          {"display: list-item flow", "display: list-item"},
                          {"display: table inline", "display: inline-table"},
                          {"display: flow run-in", "display: inline"},
                          {"display: block block", "invalid display"},
                          {"display: inline-flex block", "invalid display"},
                          {"display: ruby-text", "display: ruby-text"},
                          {"display: box", "invalid display"},
                      });
}

// A corner holds a horizontal and a vertical radius. One value sets both, and two equal values are
// printed once, so 10px 10px comes out as 10px. The slash belongs to the border-radius shorthand
// and is refused in a single corner.
TEST(VeltDumpCompute, Radii) {
  expect_computed({}, {
                          {"border-top-left-radius: 10px", "border-top-left-radius: 10px"},
                          {"border-top-left-radius: 10px 20px", "border-top-left-radius: 10px 20px"},
                          {"border-top-left-radius: 10px 20%", "border-top-left-radius: 10px 20%"},
                          {"border-top-left-radius: 10px 10px", "border-top-left-radius: 10px"},
                          {"border-top-left-radius: 5% 5%", "border-top-left-radius: 5%"},
                          {"border-top-left-radius: 1em calc(10% + 2px)", "border-top-left-radius: 16px 2px"},
                          {"border-top-left-radius: -1px", "invalid border-top-left-radius"},
                          {"border-top-left-radius: 1px 2px 3px", "invalid border-top-left-radius"},
                          {"border-top-left-radius: 1px / 2px", "invalid border-top-left-radius"},
                      });
}

// Names are settled before values: case is ignored, aliases such as word-wrap turn into the real
// name, and margin-inline-start becomes margin-left, the start side of left-to-right text. An
// unknown name yields an invalid entry but does not stop the declarations after it.
TEST(VeltDumpCompute, DeclarationSteps) {
  // CSS-wide keywords are printed as such, since no cascade runs here to replace them. A value
  // with var() cannot be checked before substitution, so its text is kept as written with only the
  // outer spaces trimmed. light-dark() also stays unresolved, but its argument count is checked
  // first, so one argument is invalid.
  expect_computed(
      {}, {
              {"margin-inline-start: 4px", "margin-left: 4px"},
              {"word-wrap: anywhere", "overflow-wrap: anywhere"},
              {"LINE-CLAMP: 3", "-webkit-line-clamp: 3"},
              {"Width: 1px", "width: 1px"},
              {"foo: bar; top: 1px", "invalid foo; top: 1px"},
              {"width: inherit; color: initial", "width: inherit; color: initial"},
              {"top: unset; left: revert; right: REVERT-LAYER", "top: unset; left: revert; right: revert"},
              {"color: var(--c)", "color: unresolved var(--c)"},
              {"width: calc( var(--w) + 1px ) ", "width: unresolved calc( var(--w) + 1px )"},
              {"color: light-dark(red)", "invalid color"},
              {"color: light-dark(red, blue)", "color: unresolved light-dark(red, blue)"},
              {"top: 1px !important; color: inherit !important",
               "top: 1px !important; color: inherit !important"},
              {"margin: 1px; inherit: 1px",
               "margin-top: 1px; margin-right: 1px; margin-bottom: 1px; "
               "margin-left: 1px; invalid inherit"},
          });
}

// In other properties currentcolor means the element's own color, wherever that is declared: the
// outline case names it before color: blue and still gets blue. So color has to be computed before
// the properties that refer to it. Within color itself the keyword means the parent's color, black
// by default.
TEST(VeltDumpCompute, CurrentColorAndTheParent) {
  expect_computed({}, {
                          {"color: red; border-top-color: currentcolor",
                           "color: rgb(255, 0, 0); border-top-color: rgb(255, 0, 0)"},
                          {"outline-color: currentcolor; color: blue",
                           "outline-color: rgb(0, 0, 255); color: rgb(0, 0, 255)"},
                          {"color: currentcolor", "color: rgb(0, 0, 0)"},
                      });
  // font-size works from the parent's 20px: larger is 20 * 1.2 = 24px and smaller 20 / 1.2 =
  // 16.6667px. Other properties use the element's own result, so after font-size: 50% a width of
  // 1em is 10px. rem ignores the parent and stays at 16px. From weight 600, bolder leads to 900
  // and lighter to 400.
  expect_computed({"--parent", "font-size: 20px; color: green; font-weight: 600; line-height: 2"},
                  {
                      {"font-size: larger", "font-size: 24px"},
                      {"font-size: 2em", "font-size: 40px"},
                      {"font-size: smaller", "font-size: 16.6667px"},
                      {"font-size: 50%; width: 1em", "font-size: 10px; width: 10px"},
                      {"font-weight: bolder", "font-weight: 900"},
                      {"font-weight: lighter", "font-weight: 400"},
                      {"color: currentcolor", "color: rgb(0, 128, 0)"},
                      {"border-top-color: currentcolor", "border-top-color: rgb(0, 128, 0)"},
                      {"width: 1em", "width: 20px"},
                      {"width: 1rem", "width: 16px"},
                  });
  // A relative weight must not move the wrong way: 950 is already above the top step of 900, so
  // bolder leaves it alone.
  expect_computed({"--parent", "font-weight: 950"}, {{"font-weight: bolder", "font-weight: 950"},
                                                     {"font-weight: lighter", "font-weight: 700"}});
  // The low end mirrors this: 50 is below the lightest step of 100, so lighter keeps it, while
  // bolder goes to 400.
  expect_computed({"--parent", "font-weight: 50"},
                  {{"font-weight: bolder", "font-weight: 400"}, {"font-weight: lighter", "font-weight: 50"}});
}

// Zoom is applied once to each length. The font size is already zoomed, 16 * 2 = 32px, so 1em
// gives 32px; scaling the em result again would give 64px. The rem base is zoomed as well.
TEST(VeltDumpCompute, Zoom) {
  // Border widths still end on whole pixels under zoom: 1.3px gives 2px rather than 2.6px. A
  // numeric line-height is left alone because it multiplies a font size that is zoomed already.
  expect_computed({"--zoom", "2"}, {
                                       {"font-size: xx-large", "font-size: 64px"},
                                       {"font-size: 10px", "font-size: 20px"},
                                       {"width: 10px; height: 1rem", "width: 20px; height: 32px"},
                                       {"border-top-width: thin", "border-top-width: 2px"},
                                       {"border-top-width: 1.3px", "border-top-width: 2px"},
                                       {"width: 1em", "width: 32px"},
                                       {"line-height: 1.5", "line-height: 1.5"},
                                   });
}

// Out-of-range numbers are stored as the largest finite f32, NaN as 0.
TEST(VeltDumpCompute, ResolvedValuesStayFinite) {
  // The sign survives the clamp, and percentages are limited like lengths. 1e400 is too large even
  // for a double, and infinity minus infinity is NaN, so the calc() case must still come out as
  // 0px.
  expect_computed({}, {
                          {"font-size: 1e39px", "font-size: 3.40282e+38px"},
                          {"width: calc(1e400px - 1e400px)", "width: 0px"},
                          {"width: 1e39px", "width: 3.40282e+38px"},
                          {"margin-top: -1e39px", "margin-top: -3.40282e+38px"},
                          {"width: calc(100% * 1e39)", "width: 3.40282e+38%"},
                      });
}

// A newline at the end of the text adds no empty entry, so the size of the result equals the
// number of lines printed.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(VeltDumpCompute, PropsListEveryLonghandWithItsInitialValue) {
  harness::RunResult r = velt_dump({"--props"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  // This has to be an ASSERT, because the fixed indexes below reach up to 155. A new longhand
  // changes this count.
  ASSERT_EQ(lines.size(), 156u);
  for (size_t i = 0; i < lines.size(); i++) {
    // With a start limit of 0, rfind can match only at the beginning, which makes it a prefix
    // test. The space after the number keeps 1 from matching a line that starts with 10.
    EXPECT_EQ(lines[i].rfind(std::to_string(i) + " ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].find("invalid"), std::string::npos) << lines[i];
    // The value comes last on the line, so a trailing space would mean that an initial value was
    // printed as empty.
    EXPECT_NE(lines[i].back(), ' ') << lines[i];
  }
  // These samples pin the index, the inherited mark or dash, and the computed initial value.
  // Adding a property ahead of one of them shifts its index, and the expectation must move along.
  // Initial values are shown resolved, so the border color appears as black rather than as a
  // keyword.
  EXPECT_EQ(lines[0], "0 font-size inherited 16px");
  EXPECT_EQ(lines[1], "1 color inherited rgb(0, 0, 0)");
  EXPECT_EQ(lines[2], "2 line-height inherited normal");
  EXPECT_EQ(lines[45], "45 display - inline");
  EXPECT_EQ(lines[72], "72 border-top-width - 3px");
  EXPECT_EQ(lines[76], "76 border-top-color - rgb(0, 0, 0)");
  EXPECT_EQ(lines[95], "95 background-color - rgba(0, 0, 0, 0)");
  EXPECT_EQ(lines[98], "98 background-position - 0% 0%");
  EXPECT_EQ(lines[155], "155 animation-fill-mode - none");
}

TEST(VeltDumpCompute, BadArgumentsAndMissingFiles) {
  CssFiles f;
  f.add("top: 1px");
  // Exit code 2 stands for a wrong command line: no file, a zoom that is not a number or is zero,
  // an option without its value, an unknown option, or an extra argument to --props.
  EXPECT_EQ(velt_dump({"--css-compute"}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--css-compute", "--zoom", "x", f.paths[0]}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--css-compute", "--zoom", "0", f.paths[0]}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--css-compute", "--parent"}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--css-compute", "--bogus", f.paths[0]}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--props", "extra"}).exit_code, 2);
  // Help is honoured after a mode switch too and ends with 0, although another extra argument
  // there is an error.
  harness::RunResult help = velt_dump({"--props", "-h"});
  EXPECT_TRUE(help.exited(0));
  EXPECT_NE(help.out.find("--css-compute"), std::string::npos);
  // The missing file comes first on purpose: the output shows that the run goes on to the next
  // file, while the exit code still becomes 1 and the error names the file.
  harness::RunResult missing = velt_dump({"--css-compute", f.dir.path() + "/none.css", f.paths[0]});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "top: 1px\n");
  EXPECT_NE(missing.err.find("none.css"), std::string::npos);
  harness::RunResult usage = velt_dump({"--help"});
  EXPECT_NE(usage.out.find("--props"), std::string::npos);
}

}  // namespace
