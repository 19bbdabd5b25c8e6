// velt-dump --css-compute over shorthands: each grammar family's expansion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css_files.h"

namespace {

void expect_computed(std::vector<std::string> options, const DumpLines &cases) {
  options.insert(options.begin(), "--css-compute");
  expect_dump_lines(options, cases);
}

// The twelve longhands of border for one width, style and colour.
std::string border_items(const std::string &width, const std::string &style, const std::string &color) {
  std::string line;
  for (const char *side : {"top", "right", "bottom", "left"}) {
    if (!line.empty()) line += "; ";
    std::string b = std::string("border-") + side;
    line += b + "-width: " + width + "; " + b + "-style: " + style + "; " + b + "-color: " + color;
  }
  return line;
}

TEST(VeltDumpShorthands, SidesAndRadii) {
  expect_computed(
      {},
      {
          {"margin: 1px 2px 3px", "margin-top: 1px; margin-right: 2px; margin-bottom: 3px; margin-left: 2px"},
          {"margin: 1px", "margin-top: 1px; margin-right: 1px; margin-bottom: 1px; margin-left: 1px"},
          {"padding: 1px 2px",
           "padding-top: 1px; padding-right: 2px; padding-bottom: 1px; padding-left: 2px"},
          {"inset: auto 1px 2px 3px", "top: auto; right: 1px; bottom: 2px; left: 3px"},
          {"margin: 1px 2px 3px 4px 5px", "invalid margin"},
          {"padding: -1px", "invalid padding"},
          {"border-style: solid none",
           "border-top-style: solid; border-right-style: none; "
           "border-bottom-style: solid; border-left-style: none"},
          {"border-radius: 10px / 20px",
           "border-top-left-radius: 10px 20px; border-top-right-radius: 10px 20px; "
           "border-bottom-right-radius: 10px 20px; border-bottom-left-radius: 10px 20px"},
          {"border-radius: 1px 2px 3px",
           "border-top-left-radius: 1px; border-top-right-radius: 2px; "
           "border-bottom-right-radius: 3px; border-bottom-left-radius: 2px"},
          {"border-radius: 1px / 2px 3px",
           "border-top-left-radius: 1px 2px; border-top-right-radius: 1px 3px; "
           "border-bottom-right-radius: 1px 2px; border-bottom-left-radius: 1px 3px"},
          {"border-radius: 1px 2px /", "invalid border-radius"},
          {"border-radius: -1px", "invalid border-radius"},
          {"-webkit-border-radius: 5%",
           "border-top-left-radius: 5%; border-top-right-radius: 5%; "
           "border-bottom-right-radius: 5%; border-bottom-left-radius: 5%"},
      });
}

TEST(VeltDumpShorthands, BordersInAnyOrder) {
  std::string red = border_items("2px", "solid", "rgb(255, 0, 0)");
  expect_computed(
      {}, {
              {"border: 2px solid red", red.c_str()},
              {"border: red solid 2px", red.c_str()},
              {"border: solid", border_items("initial", "solid", "initial").c_str()},
              {"border: 2px 3px", "invalid border"},
              {"border: solid solid", "invalid border"},
              {"border-top: thick dashed",
               "border-top-width: 5px; border-top-style: dashed; border-top-color: initial"},
              {"border-inline-start: 1px solid",
               "border-left-width: 1px; border-left-style: solid; border-left-color: initial"},
              {"border-block: blue",
               "border-top-width: initial; border-bottom-width: initial; border-top-style: initial; "
               "border-bottom-style: initial; border-top-color: rgb(0, 0, 255); "
               "border-bottom-color: rgb(0, 0, 255)"},
              {"outline: auto 1px", "outline-width: 1px; outline-style: auto; outline-color: initial"},
          });
}

TEST(VeltDumpShorthands, PairsAndGridLines) {
  expect_computed({}, {
                          {"overflow: hidden", "overflow-x: hidden; overflow-y: hidden"},
                          {"overflow: hidden scroll", "overflow-x: hidden; overflow-y: scroll"},
                          {"overflow: hidden scroll auto", "invalid overflow"},
                          {"gap: 10px 20px", "row-gap: 10px; column-gap: 20px"},
                          {"grid-gap: 5px", "row-gap: 5px; column-gap: 5px"},
                          {"margin-inline: 1px auto", "margin-left: 1px; margin-right: auto"},
                          {"inset-block: 3px", "top: 3px; bottom: 3px"},
                          {"grid-row: a", "grid-row-start: a; grid-row-end: a"},
                          {"grid-row: 2", "grid-row-start: 2; grid-row-end: initial"},
                          {"grid-row: span", "grid-row-start: span; grid-row-end: initial"},
                          {"grid-column: 1 / span 2", "grid-column-start: 1; grid-column-end: span 2"},
                          {"grid-area: a / b",
                           "grid-row-start: a; grid-column-start: b; grid-row-end: a; grid-column-end: b"},
                          {"grid-area: a",
                           "grid-row-start: a; grid-column-start: a; grid-row-end: a; grid-column-end: a"},
                          {"grid-area: 1 / 2",
                           "grid-row-start: 1; grid-column-start: 2; grid-row-end: initial; "
                           "grid-column-end: initial"},
                          {"grid-area: 1 / 2 / 3 / 4 / 5", "invalid grid-area"},
                          {"place-items: center start", "align-items: center; justify-items: start"},
                          {"place-self: end", "align-self: end; justify-self: end"},
                          {"place-content: a b c", "invalid place-content"},
                      });
}

TEST(VeltDumpShorthands, KeywordFamilies) {
  expect_computed(
      {}, {
              {"flex-flow: wrap column", "flex-direction: column; flex-wrap: wrap"},
              {"flex-flow: row row", "invalid flex-flow"},
              {"text-wrap: balance", "text-wrap-mode: initial; text-wrap-style: balance"},
              {"text-decoration: red wavy underline",
               "text-decoration-line: underline; text-decoration-style: wavy; "
               "text-decoration-color: rgb(255, 0, 0); text-decoration-thickness: initial"},
              {"text-decoration: underline overline 2px",
               "text-decoration-line: underline overline; text-decoration-style: initial; "
               "text-decoration-color: initial; text-decoration-thickness: 2px"},
              {"white-space: pre", "white-space-collapse: preserve; text-wrap-mode: nowrap"},
              {"white-space: pre-line", "white-space-collapse: preserve-breaks; text-wrap-mode: wrap"},
              {"white-space: BREAK-SPACES", "white-space-collapse: break-spaces; text-wrap-mode: wrap"},
              {"white-space: pre nowrap", "invalid white-space"},
              {"white-space: collapse", "invalid white-space"},
          });
}

TEST(VeltDumpShorthands, FlexAndListStyle) {
  expect_computed(
      {}, {
              {"flex: 2", "flex-grow: 2; flex-shrink: 1; flex-basis: 0px"},
              {"flex: 10px", "flex-grow: 1; flex-shrink: 1; flex-basis: 10px"},
              {"flex: 2 3 4px", "flex-grow: 2; flex-shrink: 3; flex-basis: 4px"},
              {"flex: 4px 2 3", "flex-grow: 2; flex-shrink: 3; flex-basis: 4px"},
              {"flex: 2 auto", "flex-grow: 2; flex-shrink: 1; flex-basis: auto"},
              {"flex: none", "flex-grow: 0; flex-shrink: 0; flex-basis: auto"},
              {"flex: auto", "flex-grow: 1; flex-shrink: 1; flex-basis: auto"},
              {"flex: 1 2 3", "invalid flex"},
              {"flex: 1px 2px", "invalid flex"},
              {"flex: -1", "invalid flex"},
              {"list-style: none",
               "list-style-type: none; list-style-position: initial; "
               "list-style-image: initial"},
              {"list-style: square inside",
               "list-style-type: square; list-style-position: inside; list-style-image: initial"},
              {"list-style: url(a.png) none",
               "list-style-type: none; list-style-position: initial; list-style-image: url(\"a.png\")"},
              {"list-style: none none",
               "list-style-type: none; list-style-position: initial; "
               "list-style-image: initial"},
              {"list-style: none square url(a.png)", "invalid list-style"},
              {"list-style: none none square", "invalid list-style"},
              {"list-style: inside outside", "invalid list-style"},
          });
}

TEST(VeltDumpShorthands, Font) {
  expect_computed(
      {}, {
              {"font: bold 12px/1.5 serif",
               "font-style: initial; font-variant-caps: initial; font-weight: 700; font-stretch: initial; "
               "font-size: 12px; line-height: 1.5; font-family: serif"},
              {"font: italic small-caps condensed 300 2em \"A B\", sans-serif",
               "font-style: italic; font-variant-caps: small-caps; font-weight: 300; "
               "font-stretch: condensed; font-size: 32px; line-height: initial; "
               "font-family: \"A B\", sans-serif"},
              {"font: normal normal 10px a",
               "font-style: initial; font-variant-caps: initial; font-weight: initial; "
               "font-stretch: initial; font-size: 10px; line-height: initial; font-family: a"},
              {"font: menu",
               "font-style: initial; font-variant-caps: initial; font-weight: initial; "
               "font-stretch: initial; font-size: initial; line-height: initial; font-family: system-ui"},
              {"font: 12px", "invalid font"},
              {"font: 12px/ serif", "invalid font"},
              {"font: bold bold 12px a", "invalid font"},
              {"font: menu 12px a", "invalid font"},
              {"font: 12px a, 3", "invalid font"},
          });
}

TEST(VeltDumpShorthands, BackgroundAndMaskLayers) {
  expect_computed(
      {}, {
              {"background: url(a.png) no-repeat center / cover red",
               "background-color: rgb(255, 0, 0); background-image: url(\"a.png\"); background-repeat: "
               "no-repeat; "
               "background-position: center; background-size: cover; background-attachment: initial; "
               "background-clip: border-box; background-origin: padding-box"},
              {"background: red, url(a.png)", "invalid background"},
              // A colour in the last of several layers is the standard's grammar.
              {"background: url(a.png) no-repeat center / cover, red",
               "background-color: rgb(255, 0, 0); background-image: url(\"a.png\"), none; "
               "background-repeat: no-repeat, repeat; background-position: center, 0% 0%; "
               "background-size: cover, auto; background-attachment: initial; "
               "background-clip: border-box, border-box; background-origin: padding-box, padding-box"},
              {"background: url(a.png), url(b.png) red",
               "background-color: rgb(255, 0, 0); background-image: url(\"a.png\"), url(\"b.png\"); "
               "background-repeat: repeat, repeat; background-position: 0% 0%, 0% 0%; background-size: auto, "
               "auto; "
               "background-attachment: initial; background-clip: border-box, border-box; "
               "background-origin: padding-box, padding-box"},
              {"background: content-box padding-box",
               "background-color: initial; background-image: none; background-repeat: repeat; "
               "background-position: 0% 0%; background-size: auto; background-attachment: initial; "
               "background-clip: padding-box; background-origin: content-box"},
              {"background: text",
               "background-color: initial; background-image: none; background-repeat: repeat; "
               "background-position: 0% 0%; background-size: auto; background-attachment: initial; "
               "background-clip: text; background-origin: padding-box"},
              {"background: left 10px top / 50% auto repeat-x fixed, scroll linear-gradient(red, blue)",
               "background-color: initial; background-image: none, linear-gradient(red, blue); "
               "background-repeat: repeat-x, repeat; background-position: left 10px top, 0% 0%; "
               "background-size: 50% auto, auto; background-attachment: scroll; "
               "background-clip: border-box, border-box; background-origin: padding-box, padding-box"},
              {"background: border-box border-box border-box", "invalid background"},
              {"background: red blue", "invalid background"},
              {"background: url(a.png) url(b.png)", "invalid background"},
              {"background: foo", "invalid background"},
              {"background: a.png,", "invalid background"},
              {"mask: url(m.svg) luminance no-repeat 50%",
               "mask-image: url(\"m.svg\"); mask-repeat: no-repeat; mask-position: 50%; mask-size: auto"},
              {"-webkit-mask: none, url(m.svg)",
               "mask-image: none, url(\"m.svg\"); mask-repeat: repeat, repeat; mask-position: 0% 0%, 0% 0%; "
               "mask-size: auto, auto"},
              {"mask: url(m.svg) red", "invalid mask"},
          });
}

TEST(VeltDumpShorthands, AnimationLayers) {
  expect_computed({},
                  {
                      {"animation: spin 2s infinite, fade",
                       "animation-name: spin, fade; animation-iteration-count: infinite, 1; "
                       "animation-direction: normal, normal; animation-fill-mode: none, none"},
                      {"animation: 3 reverse both ease-in \"x\" steps(2) paused",
                       "animation-name: \"x\"; animation-iteration-count: 3; animation-direction: reverse; "
                       "animation-fill-mode: both"},
                      {"animation: none",
                       "animation-name: none; animation-iteration-count: 1; "
                       "animation-direction: normal; animation-fill-mode: none"},
                      {"-webkit-animation: forwards none",
                       "animation-name: none; animation-iteration-count: 1; animation-direction: normal; "
                       "animation-fill-mode: forwards"},
                      {"animation: a b", "invalid animation"},
                      {"animation: 1 2", "invalid animation"},
                      {"animation: a 50%", "invalid animation"},
                      {"animation: a,", "invalid animation"},
                  });
}

TEST(VeltDumpShorthands, GridTemplates) {
  expect_computed(
      {}, {
              {"grid-template: 'a a' 40px 'b b' / 1fr 1fr",
               "grid-template-rows: 40px auto ; grid-template-columns: 1fr 1fr; "
               "grid-template-areas: \"a a\" \"b b\" "},
              {"grid-template: [x] 'a' [y] 'b' 10px",
               "grid-template-rows: [x] auto [y] 10px ; grid-template-columns: initial; "
               "grid-template-areas: \"a\" \"b\" "},
              {"grid-template: 10px 20px / auto 1fr",
               "grid-template-rows: 10px 20px; grid-template-columns: auto 1fr; "
               "grid-template-areas: initial"},
              {"grid-template: / 1fr",
               "grid-template-rows: none; grid-template-columns: 1fr; grid-template-areas: initial"},
              {"grid-template: none",
               "grid-template-rows: initial; grid-template-columns: initial; grid-template-areas: initial"},
              {"grid-template: 10px", "invalid grid-template"},
              {"grid-template: 10px /", "invalid grid-template"},
              {"grid-template: a / b / c", "invalid grid-template"},
              {"grid: auto-flow dense 50px / 1fr",
               "grid-auto-flow: row dense; grid-auto-rows: 50px; grid-auto-columns: initial; "
               "grid-template-rows: initial; grid-template-columns: 1fr; grid-template-areas: initial"},
              {"grid: 100px / dense auto-flow",
               "grid-auto-flow: column dense; grid-auto-rows: initial; grid-auto-columns: initial; "
               "grid-template-rows: 100px; grid-template-columns: initial; grid-template-areas: initial"},
              {"grid: auto-flow / 1fr auto-flow",
               "grid-auto-flow: row; grid-auto-rows: initial; "
               "grid-auto-columns: initial; grid-template-rows: initial; "
               "grid-template-columns: 1fr auto-flow; "
               "grid-template-areas: initial"},
              {"grid: 10px / 20px",
               "grid-auto-flow: initial; grid-auto-rows: initial; grid-auto-columns: initial; "
               "grid-template-rows: 10px; grid-template-columns: 20px; grid-template-areas: initial"},
          });
}

TEST(VeltDumpShorthands, WideKeywordsAndVarCoverTheExpansion) {
  expect_computed(
      {}, {
              {"overflow: inherit", "overflow-x: inherit; overflow-y: inherit"},
              {"flex: var(--f) !important",
               "flex-grow: unresolved var(--f) !important; flex-shrink: unresolved var(--f) !important; "
               "flex-basis: unresolved var(--f) !important"},
              {"gap: light-dark(1px, 2px)", "invalid gap"},
              {"all: red", "invalid all"},
              {"place-self: revert-layer", "align-self: revert; justify-self: revert"},
          });
}

TEST(VeltDumpShorthands, AllSetsEveryLonghandButDirection) {
  CssFiles f;
  f.add("all: inherit");
  harness::RunResult r = velt_dump({"--css-compute", f.paths[0]});
  ASSERT_TRUE(r.exited(0)) << r.err;
  size_t items = 0;
  for (size_t at = 0; (at = r.out.find(": inherit", at)) != std::string::npos; at++) items++;
  EXPECT_EQ(items, 155u);
  EXPECT_EQ(r.out.rfind("font-size: inherit; color: inherit; ", 0), 0u);
  EXPECT_EQ(r.out.find("; direction:"), std::string::npos);
  EXPECT_NE(r.out.find("visibility: inherit; list-style-type: inherit"), std::string::npos);
}

}  // namespace
