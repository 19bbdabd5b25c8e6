// Form controls in fixed metrics: pixel probes per control, and the caret
// from a point and line motion over inputs, passwords and text areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_fixture.h"
#include "paint_fixture.h"
#include "velt_dump_run.h"

namespace {

using Px = std::vector<int>;

const char *controls_page =
    "<style>body{margin:0;font-size:16px;color:black} input,select,textarea,progress,meter{display:block;"
    "margin:0;border:0;padding:0;font-size:16px;color:black}</style>"
    "<input id=on type=checkbox checked style='width:40px;height:40px'>"
    "<input id=off type=checkbox style='width:40px;height:40px'>"
    "<input id=radio type=radio checked style='width:40px;height:40px'>"
    "<input id=range type=range min=0 max=10 value=15 style='width:100px;height:16px'>"
    "<input id=range0 type=range min=0 max=0 value=5 style='width:100px;height:16px'>"
    "<progress id=p20 value=0.2 style='width:100px;height:10px'></progress>"
    "<progress id=p5 value=0.05 style='width:100px;height:10px'></progress>"
    "<meter id=meter value=0.5 style='width:100px;height:10px'></meter>"
    "<input id=well type=color value='#ff8000' style='width:20px;height:10px'>"
    "<input id=hint placeholder=Hello style='width:100px;height:20px'>"
    "<input id=empty style='width:100px;height:20px'>"
    "<select id=drop style='width:80px;height:20px'><option>ab<option selected>cd</select>"
    "<input id=go type=submit style='width:80px;height:20px'>";

struct Controls {
  LaidOut page{controls_page};
  Canvas c{160, 520};
  Box *paint(const char *id) {
    Box *b = page.box(id);
    if (b) paint_control(&c.t, b);
    return b;
  }
  Px at(const Box *b, float dx, float dy) const { return c.rgba(int(b->x + dx), int(b->y + dy)); }
};

struct Probe {
  const char *id;
  float dx, dy;
  Px want;
} const control_probes[] = {
    {"on", 2, 20, {0, 117, 255, 255}},       // the checked fill
    {"on", 16, 31, {255, 255, 255, 255}},    // inside the check mark
    {"off", 0, 20, {118, 118, 118, 255}},    // the ring
    {"off", 20, 20, {255, 255, 255, 255}},   // the white inside
    {"radio", 20, 20, {0, 117, 255, 255}},   // the dot
    {"radio", 6, 20, {255, 255, 255, 255}},  // between ring and dot
    {"range", 92, 8, {103, 103, 116, 255}},  // value above max: thumb at the right end
    {"range", 50, 8, {0, 96, 223, 255}},     // filled all the way
    {"range0", 8, 8, {103, 103, 116, 255}},  // max not above min: thumb at the left
    {"range0", 50, 8, {233, 233, 237, 255}},
    {"p20", 10, 5, {0, 96, 223, 255}},  // a 20 px bar
    {"p20", 25, 5, {233, 233, 237, 255}},
    {"p5", 5, 5, {233, 233, 237, 255}},  // narrower than its height: no bar
    {"meter", 25, 5, {23, 163, 74, 255}},
    {"well", 10, 5, {255, 128, 0, 255}},
    {"well", 0, 5, {118, 118, 118, 255}},
};

TEST(PaintControl, MarksTracksAndWells) {
  Controls k;
  for (const char *id :
       {"on", "off", "radio", "range", "range0", "p20", "p5", "meter", "well", "hint", "drop", "go"})
    ASSERT_TRUE(k.paint(id)) << id;
  k.c.save_png(harness::build_dir() + "/tests/paint-controls.png");
  for (const Probe &p : control_probes)
    EXPECT_EQ(k.at(k.page.box(p.id), p.dx, p.dy), p.want) << p.id << " +" << p.dx << "," << p.dy;
}

TEST(PaintControl, PlaceholderCaretAndLabels) {
  Controls k;
  Box *hint = k.paint("hint");
  ASSERT_TRUE(hint);
  // "Hello" in fixed metrics: the H box spans x + 1.6 .. 6.4 at 55 %: 255 - 0.55 x 255.
  EXPECT_EQ(k.at(hint, 4, 10), (Px{115, 115, 115, 255}));
  // Focused and empty: a 1 px caret in the text colour at the content start.
  Box *empty = k.page.box("empty");
  ASSERT_TRUE(empty);
  DocumentData *d = k.page.d();
  d->focused = k.page.by_id("empty");
  d->caret = d->anchor = 0;
  k.paint("empty");
  EXPECT_EQ(k.at(empty, 0, 10), (Px{0, 0, 0, 255}));
  EXPECT_EQ(k.at(empty, 1, 10), (Px{255, 255, 255, 255}));
  // The placeholder is not drawn while focused.
  d->focused = k.page.by_id("hint");
  Canvas again(160, 520);
  paint_control(&again.t, hint);
  EXPECT_EQ(again.rgba(int(hint->x + 4), int(hint->y + 10))[0], 255);
  d->focused = nullptr;
  // The selected option's text, then the chevron at the right in the element's colour.
  Box *drop = k.paint("drop");
  ASSERT_TRUE(drop);
  EXPECT_EQ(k.at(drop, 4, 10), (Px{0, 0, 0, 255}));  // "cd": a box from x 0.8
  EXPECT_LT(k.at(drop, 73, 12)[0], 40);              // inside the chevron near its point
  // A submit button without a value: "Submit" (48 px) centred in 80.
  Box *go = k.paint("go");
  ASSERT_TRUE(go);
  EXPECT_EQ(k.at(go, 16 + 4, 10), (Px{0, 0, 0, 255}));
  EXPECT_EQ(k.at(go, 15, 10), (Px{255, 255, 255, 255}));
}

const char *fields_page =
    "<style>body{margin:0} input,textarea{display:block;margin:0;border:0;padding:0;font-size:16px}</style>"
    "<input id=pw type=password value=ab style='width:100px;height:20px'>"
    "<input id=pw2 type=password value='\xC3\xA9\xC3\xA9' style='width:100px;height:20px'>"
    "<input id=long value=abcdefghij style='width:40px;height:20px'>"
    "<textarea id=ta style='width:32px;height:40px'>ab cd</textarea>"
    "<textarea id=off wrap=off style='width:32px;height:40px'>ab cd</textarea>"
    "<textarea id=nowrap style='width:32px;height:40px;text-wrap-mode:nowrap'>ab cd</textarea>"
    "<textarea id=short style='width:100px;height:16px'>ab\ncd\nef</textarea>"
    "<div id=div>x</div>";

TEST(FieldCaret, OffsetsAndMoves) {
  LaidOut page(fields_page);
  Node *doc = page.doc;
  DocumentData *d = page.d();
  auto offset = [&](const char *id, float dx, float dy) {
    Box *b = page.box(id);
    return b ? velt_field_offset(doc, page.by_id(id), b->x + dx, b->y + dy) : -2;
  };
  auto move = [&](const char *id, int32_t caret, int32_t dir) {
    return velt_field_move(doc, page.by_id(id), caret, dir);
  };
  // Clicks.
  EXPECT_EQ(offset("pw", 16, 5), 2);   // after the second bullet
  EXPECT_EQ(offset("pw2", 16, 5), 4);  // two two-byte characters
  EXPECT_EQ(offset("pw", 3, 5), 0);
  EXPECT_EQ(offset("long", 20, 5), 2);
  EXPECT_EQ(offset("ta", 8, 16 + 2), 4);  // second row, x 8
  EXPECT_EQ(offset("ta", 100, 1), 2);     // end of the first row
  EXPECT_EQ(offset("div", 0, 0), -1);
  EXPECT_EQ(velt_field_offset(page.by_id("pw"), page.by_id("pw"), 0, 0), -1);
  // Moves over "ab cd" wrapped to "ab" and "cd".
  struct Move {
    const char *id;
    int32_t caret, dir, want;
  } moves[] = {
      {"ta", 0, 1, 3},     {"ta", 0, 3, 2},    {"ta", 4, 2, 3},    {"ta", 1, 0, 0},    {"ta", 4, 1, 5},
      {"ta", -1, 2, 3},    {"ta", 99, 7, 5},   {"ta", 2, 9, 2},    {"off", 0, 3, 5},   {"off", 2, 1, 5},
      {"nowrap", 0, 3, 5}, {"short", 0, 1, 3}, {"short", 7, 0, 4}, {"short", 4, 2, 3}, {"pw", 0, 1, -1},
  };
  for (const Move &m : moves)
    EXPECT_EQ(move(m.id, m.caret, m.dir), m.want) << m.id << " " << m.caret << " " << m.dir;
  // A focused field scrolls to its caret: at the end of "abcdefghij" (80 px in 40) the text moves 41 px left.
  d->focused = page.by_id("long");
  d->caret = d->anchor = 10;
  EXPECT_EQ(offset("long", 0, 5), 5);
  // A text area one row high shows the caret's line: the click lands on "ef".
  d->focused = page.by_id("short");
  d->caret = d->anchor = 7;
  EXPECT_EQ(offset("short", 8, 5), 7);
  d->focused = nullptr;
}

}  // namespace

namespace {

TEST(PaintControl, SelectionAndTextAreaCaret) {
  LaidOut page(fields_page);
  DocumentData *d = page.d();
  Canvas c(160, 300);
  // "abcdefghij" with bytes 1 to 3 selected: highlight from 8 to 24, no caret.
  Box *field = page.box("long");
  ASSERT_TRUE(field);
  d->focused = page.by_id("long");
  d->caret = 1, d->anchor = 3;
  paint_control(&c.t, field);
  EXPECT_EQ(c.rgba(int(field->x) + 8, int(field->y) + 10), (Px{153, 201, 239, 255}));
  EXPECT_EQ(c.rgba(int(field->x) + 7, int(field->y) + 10), (Px{255, 255, 255, 255}));
  EXPECT_EQ(c.rgba(int(field->x) + 24, int(field->y) + 10), (Px{255, 255, 255, 255}));
  // "ab cd" wrapped in 32 px with the caret after "c": a bar at x 8 on the second line.
  Box *area = page.box("ta");
  ASSERT_TRUE(area);
  d->focused = page.by_id("ta");
  d->caret = d->anchor = 4;
  paint_control(&c.t, area);
  int x = int(area->x), y = int(area->y);
  EXPECT_EQ(c.rgba(x + 8, y + 20), (Px{0, 0, 0, 255}));
  EXPECT_EQ(c.rgba(x + 8, y + 8), (Px{255, 255, 255, 255}));  // none on the first line
  EXPECT_EQ(c.rgba(x + 4, y + 8), (Px{0, 0, 0, 255}));        // "a"
  EXPECT_EQ(c.rgba(x + 4, y + 24), (Px{0, 0, 0, 255}));       // "c" on the second line
  EXPECT_EQ(c.rgba(x + 20, y + 24), (Px{255, 255, 255, 255}));
  d->focused = nullptr;
}

}  // namespace

namespace {

TEST(FieldCaretTool, PrintsTheAnswers) {
  harness::TempDir dir;
  std::string page = dir.write("f.html", fields_page);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--field-offset", "pw", "16", "5"}, "2\n"},
      {{"--field-offset", "pw2", "16", "5"}, "4\n"},
      {{"--field-move", "ta", "0", "1"}, "3\n"},
      {{"--field-move", "off", "0", "3"}, "5\n"},
      {{"--field-offset", "div", "0", "0"}, "-1\n"},
      {{"--field-offset", "long", "0", "45", "--focus", "long", "10", "10"},
       "5\n"},  // y is ignored in inputs
  };
  for (const Case &k : cases) {
    std::vector<std::string> args = k.args;
    args.insert(args.end(), {"--fixed-metrics", page});
    harness::RunResult r = velt_dump(args);
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, k.out) << k.args[0] << " " << k.args[1];
  }
  EXPECT_TRUE(velt_dump({"--field-move", "ta", "x", "1", page}).exited(2));
}

}  // namespace

namespace {

// The same page through velt-render: the whole paint path, in fixed metrics,
// the focus set from the command line.
TEST(PaintControlTool, ControlsPageRendered) {
  harness::TempDir dir;
  std::string page = dir.write("c.html", controls_page);
  std::string plain = dir.path() + "/plain.png", focused = dir.path() + "/focused.png";
  auto render = [&](const std::string &out, std::vector<std::string> extra) {
    std::vector<std::string> argv{harness::bin_path("velt-render"), "--fixed-metrics", "-w", "160", "-H", "520"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-o", out, page});
    harness::RunResult r = harness::run_program(argv);
    EXPECT_TRUE(r.exited(0)) << r.err;
    return harness::load_png(out);
  };
  harness::Image img = render(plain, {});
  harness::Image focus = render(focused, {"--focus", "empty", "0", "0"});
  ASSERT_EQ(img.width, 160);
  ASSERT_EQ(focus.width, 160);
  LaidOut laid{controls_page};
  auto at = [&](const harness::Image &i, const char *id, float dx, float dy) {
    Box *b = laid.box(id);
    uint32_t v = b ? i.pixel(int(b->x + dx), int(b->y + dy)) : 0xFF000000u;
    return Px{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), 255};
  };
  for (const Probe &p : control_probes) EXPECT_EQ(at(img, p.id, p.dx, p.dy), p.want) << p.id;
  EXPECT_EQ(at(img, "hint", 4, 10), (Px{115, 115, 115, 255})) << "the placeholder at 55 %";
  EXPECT_EQ(at(img, "empty", 0, 10), (Px{255, 255, 255, 255})) << "no caret without focus";
  EXPECT_EQ(at(focus, "empty", 0, 10), (Px{0, 0, 0, 255})) << "a 1 px caret at the content start";
  EXPECT_EQ(at(focus, "empty", 1, 10), (Px{255, 255, 255, 255}));
  EXPECT_EQ(at(focus, "hint", 4, 10), (Px{115, 115, 115, 255}));
  EXPECT_TRUE(harness::run_program({harness::bin_path("velt-render"), "--focus", "empty", "x", "0", "-o", plain,
                                    page}).exited(2));
}

}  // namespace
