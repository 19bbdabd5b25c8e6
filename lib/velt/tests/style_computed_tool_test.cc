// velt-dump --computed: cascade order, fix-ups, hints, var(), animations,
// shadow trees and colour schemes on small pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

using Values = std::map<std::string, std::string>;

// "ID PROP" to value for the page styled with the options.
Values computed(const std::string &page, const std::string &props, std::vector<std::string> options = {}) {
  harness::TempDir dir;
  std::string path = dir.write("page.html", page);
  std::vector<std::string> args = {"--computed", props};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  harness::RunResult r = velt_dump(args);
  EXPECT_TRUE(r.exited(0)) << r.err;
  Values out;
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end - at);
    // The cut is at the first colon followed by a space, so a key such as "c::before content"
    // keeps its double colon. Lines without that pair, such as the "--" separator, give no entry.
    size_t colon = line.find(": ");
    if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  return out;
}

struct Want {
  const char *key;
  const char *value;
};

// Checks just the listed keys; extra output is ignored. An absent key is reported and skipped,
// because the end iterator must not be read.
void expect_values(const Values &got, const std::vector<Want> &want) {
  for (const Want &w : want) {
    auto it = got.find(w.key);
    if (it == got.end()) {
      ADD_FAILURE() << w.key << " missing";
      continue;
    }
    EXPECT_EQ(it->second, w.value) << w.key;
  }
}

// Each element isolates one step of the cascade. The hidden input stays none although the page's
// input rule is important, because important user-agent declarations outrank important author
// ones; the text input takes inline-block.
TEST(VeltDumpComputed, CascadeOrder) {
  Values v = computed(
      "<!doctype html><style>"
      "input { display: inline-block !important } p { display: inline } #s { color: red }"
      "@layer l { #lay { color: red } #imp { color: red !important } } span { color: blue }"
      "span.i { color: blue !important } p.rev { display: revert } div { margin-top: 5px }"
      "div.rev { margin-top: revert } div.inh { color: inherit } p.late { color: red } p.late { color: green "
      "}"
      "</style><input id=hid type=hidden><input id=txt><p id=p></p><div id=s style='color: green'></div>"
      "<span id=lay></span><span id=imp class=i></span><p id=rev class=rev></p><div id=mt class=rev></div>"
      "<p id=late class=late></p><div style='color: olive'><div id=inh class=inh></div></div>",
      "display,color,margin-top");
  // The unlayered span rule beats the layered #lay in spite of its lower specificity, so lay is
  // blue. For important declarations the layer order turns round, so the layered red wins on imp.
  // Revert drops the page's own rules: rev goes back from inline to block, and mt from 5px to 0px.
  expect_values(v, {{"hid display", "none"},
                    {"txt display", "inline-block"},
                    {"p display", "inline"},
                    {"s color", "rgb(0, 128, 0)"},
                    {"lay color", "rgb(0, 0, 255)"},
                    {"imp color", "rgb(255, 0, 0)"},
                    {"rev display", "block"},
                    {"mt margin-top", "0px"},
                    {"late color", "rgb(0, 128, 0)"},
                    {"inh color", "rgb(128, 128, 0)"}});
}

TEST(VeltDumpComputed, UserSheetAndOrigins) {
  harness::TempDir dir;
  std::string user = dir.write("user.css", "p { color: red; margin-top: 3px !important } div { color: red }");
  Values v = computed(
      "<!doctype html><style>p { color: blue; margin-top: 9px !important }</style><p id=p></p>"
      "<div id=d></div>",
      "color,margin-top", {"--user-css", user});
  // Author beats user for normal declarations, hence blue. For important ones the order reverses,
  // so the user's 3px wins over the page's 9px.
  expect_values(v, {{"p color", "rgb(0, 0, 255)"}, {"p margin-top", "3px"}, {"d color", "rgb(255, 0, 0)"}});
}

TEST(VeltDumpComputed, FixUps) {
  Values v = computed(
      "<!doctype html><style>#abs { position: absolute; float: left } #bt { border-top-style: none; "
      "border-top-width: 5px } #ov { overflow-x: hidden } #ov2 { overflow-y: clip; overflow-x: scroll } "
      ".flex { display: flex } #wb { display: -webkit-box; -webkit-box-orient: vertical } "
      "#wi { display: -webkit-inline-box } #cell { float: right; display: table-cell }</style>"
      "<span id=abs></span><div id=bt></div><div id=ov></div><div id=ov2></div>"
      "<div class=flex><span id=fs></span></div><div id=wb></div><span id=wi></span><span id=cell></span>",
      "display,float,border-top-width,overflow-x,overflow-y");
  // Computed values differ from the declared ones here. Absolute position clears the float and
  // makes the span a block; a border style of none zeroes the 5px width. With hidden or scroll on
  // one overflow axis, visible on the other becomes auto and clip becomes hidden. A flex child and
  // a floated table-cell turn into blocks.
  expect_values(v, {{"abs display", "block"},
                    {"abs float", "none"},
                    {"bt border-top-width", "0px"},
                    {"ov overflow-y", "auto"},
                    {"ov2 overflow-y", "hidden"},
                    {"fs display", "block"},
                    {"wb display", "flow-root"},
                    {"wi display", "inline-flex"},
                    {"cell display", "block"}});
}

TEST(VeltDumpComputed, PseudoElementsHintsVarAndAnimations) {
  Values v = computed(
      "<!doctype html><style>#b::before { color: red } #c::before { content: 'x' } #n::after { content: none "
      "}"
      "td.blue { background-color: blue } #v { --a: var(--b); --b: var(--a); color: var(--a, red) }"
      "@keyframes spin { from { color: lime } to { color: navy } }"
      "#a3 { animation: spin 1s 3 alternate forwards } #a2 { animation: spin 1s 2 alternate forwards }"
      "#ai { animation: spin 1s infinite forwards }</style>"
      "<div id=b></div><div id=c></div><div id=n></div><table><tr><td id=td bgcolor=ff0000></td>"
      "<td id=td2 class=blue bgcolor=ff0000></td></tr></table><div id=v></div><div id=a3></div><div "
      "id=a2></div>"
      "<div id=ai></div>",
      "color,content,background-color");
  // A pseudo-element without content makes no box, so it must have no line: b::before sets just a
  // colour and n::after says none.
  EXPECT_EQ(v.count("b::before color"), 0u);
  EXPECT_EQ(v.count("n::after content"), 0u);
  // The bgcolor hint colours td but loses to the class rule on td2. --a and --b refer to each
  // other, which makes both invalid, so v takes the fallback red. With alternate, the third run of
  // a3 goes forward and holds navy, while the second run of a2 goes back and holds lime. An
  // endless animation has no end state to hold, so ai stays black.
  expect_values(v, {{"c::before content", "\"x\""},
                    {"td background-color", "rgb(255, 0, 0)"},
                    {"td2 background-color", "rgb(0, 0, 255)"},
                    {"v color", "rgb(255, 0, 0)"},
                    {"a3 color", "rgb(0, 0, 128)"},
                    {"a2 color", "rgb(0, 255, 0)"},
                    {"ai color", "rgb(0, 0, 0)"}});
}

TEST(VeltDumpComputed, ShadowTrees) {
  Values v = computed(
      "<!doctype html><style>#host { color: green } #host::part(label) { color: olive }</style>"
      "<div id=host><template shadowrootmode=open><style>:host { color: red; margin-top: 7px } "
      "::slotted(span) { color: purple } [part=label] { color: red } p { color: teal }</style>"
      "<b id=inner part=label>x</b><p id=shp></p><slot></slot></template><span id=slotted>s</span></div>"
      "<p id=outer></p>",
      "color,margin-top");
  // For the host the outer sheet beats :host, so its color is green, while margin-top is set just
  // inside the tree and stays 7px. The outer ::part rule likewise beats the inner [part=label]
  // rule. The teal p rule colours shp but not outer, because rules of a shadow tree do not reach
  // the page.
  expect_values(v, {{"host color", "rgb(0, 128, 0)"},
                    {"host margin-top", "7px"},
                    {"slotted color", "rgb(128, 0, 128)"},
                    {"inner color", "rgb(128, 128, 0)"},
                    {"shp color", "rgb(0, 128, 128)"},
                    {"outer color", "rgb(0, 0, 0)"}});
}

TEST(VeltDumpComputed, ColorSchemes) {
  std::string page =
      "<!doctype html><style>#d { color-scheme: dark; color: canvastext } #ld { color-scheme: light dark; "
      "color: canvastext }</style><div id=d></div><div id=ld></div>";
  // Canvastext follows the scheme each element ends up with. The dark-only element has light text
  // in both runs; the one that accepts both schemes changes with --dark.
  expect_values(computed(page, "color"), {{"d color", "rgb(251, 251, 254)"}, {"ld color", "rgb(0, 0, 0)"}});
  expect_values(computed(page, "color", {"--dark"}),
                {{"d color", "rgb(251, 251, 254)"}, {"ld color", "rgb(251, 251, 254)"}});
}

TEST(VeltDumpComputed, OptionsAndUnits) {
  std::string page =
      "<!doctype html><style>@media (max-width: 600px) { #m { color: red } } #w { width: 50vw; "
      "font-size: 2rem; margin-top: 1em }</style><div id=m></div><div id=w></div><link id=l rel=stylesheet "
      "href=missing.css>";
  // The default viewport is 1024 wide, so 50vw is 512px and the 600px query fails. With a 16px
  // root, 2rem is 32px, and the 1em margin counts from the element's own font size, so it is 32px
  // too.
  expect_values(
      computed(page, "color,width,font-size,margin-top"),
      {{"m color", "rgb(0, 0, 0)"}, {"w width", "512px"}, {"w font-size", "32px"}, {"w margin-top", "32px"}});
  // Zoom 2 halves the width the query sees from 1024 to 512, which is below 600.
  expect_values(computed(page, "color,width", {"--zoom", "2"}), {{"m color", "rgb(255, 0, 0)"}});
  EXPECT_EQ(computed(page, "color,width", {"--viewport", "0x0", "--zoom", "0"}),
            computed(page, "color,width"));
  expect_values(computed(page, "width", {"--no-options"}), {{"w width", "512px"}});
}

std::string dump_out(const std::string &page, std::vector<std::string> args) {
  harness::TempDir dir;
  args.insert(args.begin(), "--computed");
  args.push_back(dir.write("page.html", page));
  harness::RunResult r = velt_dump(args);
  EXPECT_TRUE(r.exited(0)) << r.err;
  return r.out;
}

TEST(VeltDumpComputed, ViewportChangesWithStats) {
  // Going from 1024 to 800 crosses the 900px query, so the database is rebuilt and the 5 elements,
  // html, head, style, body and div, are styled again.
  EXPECT_EQ(
      dump_out(
          "<!doctype html><style>@media (min-width: 900px) { #a { color: red } }</style><div id=a></div>",
          {"color", "--stats", "--then-viewport", "800x600"}),
      "a color: rgb(255, 0, 0)\n# rebuilt 1 styled 5\n--\na color: rgb(0, 0, 0)\n# rebuilt 1 styled 5\n");
  // No query depends on the width here, so nothing is rebuilt, and just the element with a
  // viewport unit is styled again.
  EXPECT_EQ(dump_out("<!doctype html><style>#w { width: 50vw }</style><div id=w></div>",
                     {"width", "--stats", "--then-viewport", "800x600"}),
            "w width: 512px\n# rebuilt 1 styled 5\n--\nw width: 400px\n# rebuilt 0 styled 1\n");
  // With neither a query nor a viewport unit, the second pass must do no work.
  EXPECT_EQ(dump_out("<!doctype html><div id=n></div>", {"width", "--stats", "--then-viewport", "800x600"}),
            "n width: auto\n# rebuilt 1 styled 4\n--\nn width: auto\n# rebuilt 0 styled 0\n");
}

// The values after the last step of a run.
std::string last_pass(const std::string &out) {
  size_t at = out.rfind("--\n");
  std::string tail = at == std::string::npos ? out : out.substr(at + 3);
  std::string kept;
  for (size_t i = 0; i < tail.size();) {
    size_t end = tail.find('\n', i);
    std::string line = tail.substr(i, end - i + 1);
    if (line[0] != '#') kept += line;
    i = end + 1;
  }
  return kept;
}

TEST(VeltDumpComputed, ChangesMatchAFreshRun) {
  // These selectors carry a class change to other elements: the next sibling, later siblings,
  // descendants and, through :has(), ancestors. Restyling the changed element alone would leave
  // old values on them.
  const std::string sheet =
      "<!doctype html><style>.on + p { color: red } .on p { color: blue } div:has(.on) { color: green }"
      ".on ~ span { margin-top: 3px }</style>";
  const std::string body =
      "<div id=d><p id=a>a</p><p id=b>b</p><span id=s>s</span><section id=x><p id=c>c</p></section></div>"
      "<div id=e><p id=f></p><p id=g></p><p id=h></p><p id=i></p></div>";
  // The third step undoes the first, so no value from the time a was on may remain, while x stays
  // on.
  std::string out =
      dump_out(sheet + body, {"color,margin-top", "--then-set", "a", "class", "on", "--then-set", "x",
                              "class", "on", "--then-set", "a", "class", "off"});
  std::string changed = body;
  changed.replace(changed.find("<p id=a>"), 8, "<p id=a class=off>");
  changed.replace(changed.find("<section id=x>"), 14, "<section id=x class=on>");
  EXPECT_EQ(last_pass(out), dump_out(sheet + changed, {"color,margin-top"}));

  std::string stats = dump_out(
      "<!doctype html><style>.on + p { color: red }</style><p id=a></p><p "
      "id=b></p><div><p>x</p><p>y</p></div>",
      {"color", "--stats", "--then-set", "a", "class", "on"});
  // The first pass styles 9 elements. The class change leaves the database alone and styles 3, yet
  // b, which follows a, must turn red.
  EXPECT_NE(
      stats.find(
          "# rebuilt 1 styled 9\n--\na color: rgb(0, 0, 0)\nb color: rgb(255, 0, 0)\n# rebuilt 0 styled 3\n"),
      std::string::npos)
      << stats;
}

TEST(VeltDumpComputed, OptionForms) {
  std::string page =
      "<!doctype html><style>@media (max-width: 600px) { #m { color: red } }</style><div id=m></div>"
      "<link rel=stylesheet href=missing.css>";
  EXPECT_EQ(dump_out(page, {"color", "--zoom", "2"}), "m color: rgb(255, 0, 0)\n");
  EXPECT_EQ(dump_out(page, {"color", "--viewport", "0x0", "--zoom", "0"}), dump_out(page, {"color"}));
  harness::TempDir dir;
  dir.write("s.css", "#m { color: blue }");
  std::string path =
      dir.write("page.html", "<!doctype html><link rel=stylesheet href=s.css><div id=m></div>");
  EXPECT_EQ(velt_dump({"--computed", "color", path}).out, "m color: rgb(0, 0, 255)\n");
  // In this run the linked blue is not applied, and no fetch line may appear on the error stream.
  harness::RunResult bare = velt_dump({"--computed", "color,width", "--no-options", path});
  EXPECT_EQ(bare.out, "m color: rgb(0, 0, 0)\nm width: auto\n");
  EXPECT_EQ(bare.err.find("fetch:"), std::string::npos);
}

}  // namespace
