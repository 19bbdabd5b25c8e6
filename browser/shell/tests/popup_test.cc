// Select popups: rows, labels, markup, placement, keys and type-ahead; and
// find in page.
#include <cmath>
#include <vector>

#include "script_helpers.h"

namespace shell_test {
namespace {

// Owns the parsed tree for the length of a test. Nodes from id() belong to that tree, so they are
// valid just as long as the Doc is.
struct Doc {
  Node *doc;
  explicit Doc(const std::string &html) : doc(velt_html_parse(html.data(), html.size(), nullptr)) {}
  ~Doc() { velt_node_free(doc); }
  Node *id(const char *name) const { return find_anchor(doc, name); }
};

// Holds the row array that popup_rows allocates and the caller must free. The rows point at
// options of the document, so a Rows has to be declared after the Doc it reads from, which
// destroys it first.
struct Rows {
  PopupRow *rows = nullptr;
  int32_t count = 0;
  explicit Rows(Node *select) { count = popup_rows(select, &rows); }
  ~Rows() { free(rows); }
};

// The 256-byte buffer sets the limit that the Labels test probes: 255 bytes of text and the
// terminator.
std::string label_of(Node *node) {
  char out[256];
  row_label(node, out);
  return out;
}

// The flags are bits: 1 marks a group heading, 2 a disabled row, 4 an option inside a group.
// Option c is in a group and disabled itself, so 4 + 2 = 6; d gets the same 6 from its disabled
// group, whose heading is 1 + 2 = 3. Hidden options and hidden groups, with what they contain,
// give no row, which leaves seven.
TEST(PopupRows, FlagsFollowGroupsAndHiddenOptions) {
  Doc d("<select id=s><option>a<optgroup label=g><option>b<option disabled>c</optgroup>"
        "<optgroup disabled label=off><option>d</optgroup><option hidden>x<optgroup hidden><option>y</optgroup>"
        "<option disabled>e</select>");
  Rows r(d.id("s"));
  std::vector<int32_t> flags;
  for (int32_t i = 0; i < r.count; ++i) flags.push_back(r.rows[i].flags);
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 4, 6, 3, 6, 2}));
  // Row 1 is the heading of group g, and a heading cannot be looked up as an option; row 2, the
  // option b, can.
  EXPECT_EQ(popup_row_of(r.rows, r.count, r.rows[1].option), -1);
  EXPECT_EQ(popup_row_of(r.rows, r.count, r.rows[2].option), 2);
}

// With two options marked selected the first one counts. With none marked the choice falls to the
// first option, even one inside a group, and a select without options has no choice.
TEST(PopupRows, SelectChosenTakesTheFirstSelected) {
  Doc d("<select id=a><option id=a1>1<option id=a2 selected>2<option id=a3 selected>3</select>"
        "<select id=b><optgroup><option id=b1>1</optgroup></select><select id=c></select>");
  EXPECT_EQ(select_chosen(d.id("a")), d.id("a2"));
  EXPECT_EQ(select_chosen(d.id("b")), d.id("b1"));
  EXPECT_EQ(select_chosen(d.id("c")), nullptr);
}

TEST(PopupRows, Labels) {
  // 254 bytes leave room for one more. The two-byte é would need 256 with the terminator counted
  // in as 257, so it is dropped whole instead of being split, and the z after it is not pulled
  // forward; plain "ab" still gets its a in.
  std::string long_text(254, 'x');
  struct Case {
    std::string html, want;
  } cases[] = {
      {"<option label='  given  '>text", "given"},
      {"<option label=''>\n\t two \r\n words\f ", "two words"},
      {"<option>   ", ""},
      {"<optgroup label=' g  h '>", "g h"},
      {"<optgroup>", ""},
      {"<option>" + long_text + "\xc3\xa9z", long_text},
      {"<option>" + long_text + "ab", long_text + "a"},
  };
  for (const Case &c : cases) {
    Doc d("<select>" + c.html + "</select>");
    Node *node = find_element(d.doc, "option");
    // The cases without an option are about group headings, which take their label through the
    // same row_label.
    if (!node) node = find_element(d.doc, "optgroup");
    EXPECT_EQ(label_of(node), c.want) << c.html;
  }
}

// In mixed the rows 1, 3 and 5 can be chosen; row 0 is a heading and 2, 4 and 6 are disabled.
// Steps pass over the others and stop at the ends without wrapping, so ArrowDown on 5 stays on 5.
// From -1, no row at all, ArrowUp lands on the last choosable row. An unknown key, or a list with
// nothing to choose, gives back the current row, even when that is -1.
TEST(PopupRows, Steps) {
  // Just the flags differ between these rows, so the expected steps can rest on nothing else in a
  // PopupRow.
  auto rows_of = [](std::vector<int32_t> flags) {
    std::vector<PopupRow> rows;
    for (int32_t f : flags) rows.push_back(PopupRow{nullptr, nullptr, f, 0, 0});
    return rows;
  };
  std::vector<PopupRow> mixed = rows_of({1, 4, 6, 0, 2, 0, 2});
  std::vector<PopupRow> none = rows_of({1, 2, 3});
  struct Case {
    const std::vector<PopupRow> *rows;
    int32_t current;
    const char *key;
    int32_t page, want;
  } cases[] = {
      {&mixed, 3, "Home", 4, 1},     {&mixed, 1, "End", 4, 5},       {&mixed, 1, "ArrowDown", 4, 3},
      {&mixed, 3, "ArrowUp", 4, 1},  {&mixed, -1, "ArrowUp", 4, 5},  {&mixed, 5, "ArrowDown", 4, 5},
      {&mixed, 1, "PageDown", 4, 5}, {&mixed, 5, "PageUp", 3, 1},    {&mixed, 3, "PageDown", 10, 5},
      {&mixed, 1, "PageUp", 10, 1},  {&mixed, 3, "Tab", 4, 3},       {&none, 1, "ArrowDown", 4, 1},
      {&none, -1, "Home", 4, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(popup_step(c.rows->data(), static_cast<int32_t>(c.rows->size()), c.current, c.key, c.page), c.want)
        << c.key << " from " << c.current;
}

// A shell showing a page with the fake engine logging its events.
struct PopupTest : ScriptShellTest {
  // Static because shell_clock is a plain function pointer: test_clock gets no fixture to read the
  // time from.
  static double clock_now;
  static double test_clock() { return clock_now; }
  // shell_clock is shared by the whole process, so TearDown must put it back or later tests would
  // run on a stopped clock.
  double (*saved_clock)(void) = nullptr;
  void SetUp() override {
    ScriptShellTest::SetUp();
    saved_clock = shell_clock;
    shell_resize(shell, 400, 300);
  }
  void TearDown() override {
    shell_clock = saved_clock;
    ScriptShellTest::TearDown();
  }
  // The zero margin lets the tests work out positions from their own boxes alone. The closing
  // script gives the engine something to run, since scripts_ran looks for the engine's "create "
  // line as well as a loaded page.
  bool page(const std::string &html) {
    shell_load_html(shell, ("<body style='margin:0'>" + html + "<script>console 1 ready</script>").c_str(),
                    "http://a.test/");
    return scripts_ran(shell);
  }
  Node *focus(const char *selector) {
    Node *select = first(shell, selector);
    velt_set_focus(shell->doc, select, 0);
    shell_after_input(shell);
    return select;
  }
  // Opens the popup without a click: popup_want names the select and popup_open acts on it. The
  // result is read from popup_select, which stays null when there is no room for a popup.
  bool open(const char *selector) {
    shell->popup_want = focus(selector);
    popup_open(shell);
    return shell->popup_select != nullptr;
  }
  std::vector<uint8_t> paint() {
    std::vector<uint8_t> px(static_cast<size_t>(shell->view_w) * shell->view_h * 4);
    shell_paint(shell, px.data(), shell->view_w * 4);
    return px;
  }
  // Packs the first three bytes of a pixel as 0xRRGGBB and ignores the fourth. In a view 400 px
  // wide, x 2 and y 1 is pixel 402, which starts at byte 1608.
  uint32_t at(const std::vector<uint8_t> &px, int x, int y) const {
    const uint8_t *p = &px[(static_cast<size_t>(y) * shell->view_w + x) * 4];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  std::string options(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<option>option " + std::to_string(i);
    return out;
  }
  // Fills r with left, top, width and height, so the bottom edge is r[1] + r[3]. A failed
  // assertion here leaves this helper but not the test that called it.
  void rect(Node *n, float r[4]) { ASSERT_EQ(velt_element_rect(n, &r[0], &r[1], &r[2], &r[3]), 0); }
};
double PopupTest::clock_now = 0;

TEST_F(PopupTest, MarkupFromTheSelectsFontAndRows) {
  shell_zoom(shell, 2);
  ASSERT_TRUE(page("<select id=s style='font:italic 700 10px monospace;color-scheme:dark'>"
                   "<option>a&lt;b\"c<optgroup label='G&amp;'><option disabled label=' '>x</optgroup>"
                   "<option disabled>d</select>"));
  Node *select = first(shell, "#s");
  Rows r(select);
  ASSERT_EQ(r.count, 4);
  // The last argument is the highlighted row: row 2 gets the h attribute although it is disabled.
  // Its label of one space trims down to nothing and is written as a no-break space, without which
  // the div would have no line and no height. Text and labels from the page are escaped.
  char *html = popup_html_build(shell, select, r.rows, r.count, 1, 2);
  EXPECT_EQ(std::string(html),
            "<!DOCTYPE html><html style=\"color-scheme:dark;font-family:monospace;font-size:10.00px;"
            "font-style:italic;font-weight:700\"><style>html{background:Field;color:FieldText;line-height:normal}"
            "body{margin:0}#w{display:inline-block;min-width:100%}#w div{padding:2px 6px;white-space:pre}"
            "#w .i{padding-left:20px}.g{font-weight:bold}.d{color:GrayText}"
            "#w [h]{background:Highlight;color:HighlightText}</style><body><div id=w>"
            "<div class=\"\">a&lt;b&quot;c</div><div class=\"g\">G&amp;</div>"
            "<div class=\"i d\" h>\xC2\xA0</div><div class=\" d\">d</div></div>");
  // The markup is a heap string that belongs to the caller.
  free(html);
}

TEST_F(PopupTest, OpensBelowAndChoosesWithKeys) {
  ASSERT_TRUE(page("<div style='height:50px'></div><select id=s style='margin-left:30.5px'>"
                   "<option>one<option selected>two<option>three</select>"));
  ASSERT_TRUE(open("#s"));
  float r[4];
  rect(first(shell, "#s"), r);
  // A left edge at 30.5 rounds down to 30, while the bottom edge of the select rounds up, so the
  // popup does not cover the select's last partial pixel row.
  EXPECT_EQ(shell->popup_x, static_cast<int>(floorf(r[0])));
  EXPECT_EQ(shell->popup_y, static_cast<int>(ceilf(r[1] + r[3])));
  EXPECT_EQ(shell->popup_hot, 1);
  EXPECT_EQ(shell->popup_bar_w, 0);
  EXPECT_TRUE(has(trail(), "select list: 3 rows"));
  // Opposite corners in the border colour show that popup_w and popup_h count the border in.
  auto px = paint();
  EXPECT_EQ(at(px, shell->popup_x, shell->popup_y), 0x767676u);
  EXPECT_EQ(at(px, shell->popup_x + shell->popup_w - 1, shell->popup_y + shell->popup_h - 1), 0x767676u);

  // Forget the events of loading and focusing, so that the log below holds what the choice itself
  // caused.
  clear_engine_log();
  int32_t next = popup_step(shell->popup_rows, shell->popup_count, shell->popup_hot, "ArrowDown", 0);
  popup_highlight(shell, next, 1);
  // popup_update answers 1 as long as the popup may stay open, so moving the highlight must not
  // close it.
  EXPECT_EQ(popup_update(shell), 1);
  popup_choose(shell, shell->popup_hot);
  EXPECT_EQ(shell->popup_select, nullptr);
  EXPECT_EQ(label_of(select_chosen(first(shell, "#s"))), "three");
  // The popup is closed by now, so the rows are collected afresh from the select. The option that
  // was marked selected in the markup has lost the attribute to the new choice.
  Rows rows(first(shell, "#s"));
  EXPECT_EQ(velt_element_get_attr(rows.rows[1].option, "selected"), nullptr);
  std::string log = engine_text();
  EXPECT_TRUE(has(log, "event input s\nevent change s")) << log;
  EXPECT_TRUE(shell->popup_damaged);
}

TEST_F(PopupTest, RowsUnderThePointer) {
  ASSERT_TRUE(page("<select id=s><option>one<option disabled>two<option>three</select>"));
  ASSERT_TRUE(open("#s"));
  const PopupRow &third = shell->popup_rows[2];
  // The first + 1 steps over the popup's border, the second moves inside the row; row offsets
  // count from inside the border.
  int32_t x = shell->popup_x + 5, y = shell->popup_y + 1 + static_cast<int32_t>(third.y) + 1;
  EXPECT_EQ(popup_row_at(shell, x, y), 2);
  EXPECT_EQ(popup_row_at(shell, shell->popup_x, y), -1);
  // popup_hover reports whether the highlight moved, so the same point asked twice gives 1 and
  // then 0. A disabled row leaves the highlight where it was.
  EXPECT_EQ(popup_hover(shell, x, y), 1);
  EXPECT_EQ(shell->popup_hot, 2);
  EXPECT_EQ(popup_hover(shell, x, y), 0);
  int32_t second_y = shell->popup_y + 1 + static_cast<int32_t>(shell->popup_rows[1].y) + 1;
  EXPECT_EQ(popup_hover(shell, x, second_y), 0);
  EXPECT_EQ(shell->popup_hot, 2);
  EXPECT_FALSE(popup_inside(shell, shell->popup_x - 1, y));
}

TEST_F(PopupTest, ClosesWhenItsSelectChanges) {
  ASSERT_TRUE(page("<select id=s><option>one<option>two</select><input id=other>"));
  ASSERT_TRUE(open("#s"));
  // An attribute that does not show in the rows leaves the popup open. A changed label makes the
  // open list out of date and closes it, and so does moving the focus to another element.
  velt_element_set_attr(first(shell, "#s"), "data-x", "1");
  EXPECT_EQ(popup_update(shell), 1);
  velt_element_set_attr(find_element(first(shell, "#s"), "option"), "label", "renamed");
  EXPECT_EQ(popup_update(shell), 0);
  EXPECT_EQ(shell->popup_doc, nullptr);
  ASSERT_TRUE(open("#s"));
  focus("#other");
  EXPECT_EQ(popup_update(shell), 0);
}

TEST_F(PopupTest, Placement) {
  struct Case {
    int view_h, top, options;
    const char *want;  // "below", "above" or "closed"
    bool bar;
  } cases[] = {
      {300, 260, 5, "above", false},  // the top 40 px above the viewport's bottom
      {300, 0, 60, "below", true},    // a long list at the top
      {20, 0, 3, "closed", false},    // no room at all
  };
  for (const Case &c : cases) {
    // The view gets its size before the page loads, so the popup is placed in the height the case
    // asks for.
    shell_resize(shell, 400, c.view_h);
    ASSERT_TRUE(page("<div style='height:" + std::to_string(c.top) + "px'></div><select id=s>" +
                     options(c.options) + "</select>"));
    bool opened = open("#s");
    EXPECT_EQ(opened, strcmp(c.want, "closed") != 0) << c.top;
    if (!opened) continue;
    float r[4];
    rect(first(shell, "#s"), r);
    auto px = paint();
    if (strcmp(c.want, "above") == 0) {
      EXPECT_EQ(shell->popup_y + shell->popup_h, static_cast<int>(floorf(r[1])));
      EXPECT_EQ(at(px, shell->popup_x, shell->popup_y + shell->popup_h - 1), 0x767676u);
      // Just under the select there must be no border, or the popup would have been drawn on the
      // wrong side.
      EXPECT_NE(at(px, 1, static_cast<int>(ceilf(r[1] + r[3])) + 1), 0x767676u);
    } else {
      EXPECT_EQ(shell->popup_y, static_cast<int>(ceilf(r[1] + r[3])));
    }
    EXPECT_EQ(shell->popup_bar_w, c.bar ? 8 : 0);
    if (c.bar) {
      // The outermost column, popup_w - 1, is border, so popup_w - 3 falls within the 8 px bar.
      // Either of its two greys will do, as the test does not depend on the thumb's position.
      uint32_t edge = at(px, shell->popup_x + shell->popup_w - 3, shell->popup_y + 2);
      EXPECT_TRUE(edge == 0xf0f0f0u || edge == 0xa0a0a0u) << std::hex << edge;
      // With the select at the top of the view, the long list takes all the height left below it.
      EXPECT_EQ(shell->popup_h, c.view_h - static_cast<int>(ceilf(r[1] + r[3])));
    }
    popup_close(shell);
  }
}

TEST_F(PopupTest, EqualRoomsOpenDownwardsWithAScrollbar) {
  ASSERT_TRUE(page("<div style='height:100px'></div><select id=s>" + options(40) + "<option selected>last</select>"));
  float r[4];
  rect(first(shell, "#s"), r);
  int bottom = static_cast<int>(ceilf(r[1] + r[3]));
  // The select starts at 100, so a view ending 100 px below it leaves the same room on both sides,
  // and the tie must go downwards.
  shell_resize(shell, 400, bottom + 100);
  ASSERT_TRUE(open("#s"));
  EXPECT_EQ(shell->popup_y, bottom);
  EXPECT_EQ(shell->popup_h, 100);
  EXPECT_EQ(shell->popup_bar_w, 8);
  EXPECT_EQ(shell->popup_hot, 40);
  const PopupRow &hot = shell->popup_rows[40];
  // Of the 100 px, two are border, which leaves 98 for rows. The highlighted row is centred in
  // them: a row 20 px high would start 39 px down. The last row cannot be centred without
  // scrolling past the end of the content, hence the cap at popup_content_h - 98.
  int want = std::min(static_cast<int>(truncf(hot.y - (98 - hot.h) * 0.5f)), shell->popup_content_h - 98);
  EXPECT_EQ(shell->popup_scroll, want);
}

TEST_F(PopupTest, TypeAheadOnAClosedSelect) {
  shell_clock = test_clock;
  clock_now = 100;
  ASSERT_TRUE(page("<select id=s><option>apple<option selected>banana<option>blueberry"
                   "<optgroup disabled label=g><option>cherry</optgroup><option>date</select>"));
  Node *select = focus("#s");
  Rows r(select);
  // Acts as the shell would for a typed character: search from the current choice and select the
  // row found. A negative row means no match and leaves the choice alone.
  auto press = [&](const char *text) {
    int32_t current = popup_row_of(r.rows, r.count, select_chosen(select));
    int32_t row = typeahead_find(shell, r.rows, r.count, current, text);
    if (row >= 0) select_option(shell, select, r.rows[row].option);
    return label_of(select_chosen(select));
  };
  auto step = [&](const char *key) {
    int32_t current = popup_row_of(r.rows, r.count, select_chosen(select));
    select_option(shell, select, r.rows[popup_step(r.rows, r.count, current, key, 1)].option);
    return label_of(select_chosen(select));
  };
  EXPECT_EQ(press("b"), "blueberry");
  clock_now += 0.5;
  // Within the time limit a space belongs to the text being typed. Asking does not add it, though:
  // "b b" would match nothing, while the next press still moves on to banana. A repeated letter
  // walks through the options that start with it and wraps around.
  EXPECT_TRUE(typeahead_space(shell, " "));
  EXPECT_EQ(press("b"), "banana");
  clock_now += 1.5;
  // After 1.5 seconds the typed text has lapsed, so the space is free for other uses and "d"
  // starts a new search.
  EXPECT_FALSE(typeahead_space(shell, " "));
  EXPECT_EQ(press("d"), "date");
  // The way from date up to blueberry passes cherry, which is disabled through its group.
  EXPECT_EQ(step("ArrowUp"), "blueberry");
  EXPECT_EQ(step("ArrowDown"), "date");
  clock_now += 2;
  EXPECT_EQ(press("a"), "apple");
  clock_now += 0.2;
  EXPECT_EQ(press("p"), "apple");  // "ap" is a prefix of apple alone
  clock_now += 0.2;
  EXPECT_EQ(press("x"), "apple");  // no match keeps the choice
}

// The centre of the element's box in view px.
void centre(Shell *s, Node *n, int *x, int *y) {
  float r[4] = {};
  // The rect is in page coordinates while clicks are in view coordinates. A box at 100, 20 high,
  // in a view scrolled by 50 has its centre at y 60.
  velt_element_rect(n, &r[0], &r[1], &r[2], &r[3]);
  *x = static_cast<int>(r[0] + r[2] / 2);
  *y = static_cast<int>(r[1] + r[3] / 2) - s->scroll_y;
}

// The whole path by input alone. No option is marked selected, so the highlight starts on the
// first, ArrowDown moves it to the second, and Enter chooses that row, closes the popup and fires
// the events.
TEST_F(PopupTest, AClickOpensThePopupAndKeysChoose) {
  ASSERT_TRUE(page("<div style='height:40px'></div><select id=s style='margin-left:20.5px'>"
                   "<option>one<option>two<option>three</select>"));
  Node *select = first(shell, "#s");
  int x = 0, y = 0;
  centre(shell, select, &x, &y);
  shell_click(shell, x, y, 0);
  shell_release(shell, x, y, 0);
  ASSERT_NE(shell->popup_select, nullptr);
  float r[4];
  rect(select, r);
  auto px = paint();
  EXPECT_EQ(at(px, static_cast<int>(floorf(r[0])), static_cast<int>(ceilf(r[1] + r[3]))), 0x767676u);
  clear_engine_log();
  EXPECT_EQ(shell_key(shell, "ArrowDown", nullptr, 0), 1);
  EXPECT_EQ(shell_key(shell, "Enter", nullptr, 0), 1);
  EXPECT_EQ(shell->popup_select, nullptr);
  EXPECT_EQ(label_of(select_chosen(select)), "two");
  EXPECT_TRUE(has(engine_text(), "event input s\nevent change s")) << engine_text();
}

TEST_F(PopupTest, TypeAheadKeysOnAClosedSelect) {
  shell_clock = test_clock;
  clock_now = 50;
  ASSERT_TRUE(page("<select id=s><option>apple<option selected>banana<option>blueberry"
                   "<optgroup disabled label=g><option>cherry</optgroup><option>date</select>"));
  Node *select = focus("#s");
  auto key = [&](const char *name, const char *text) {
    shell_key(shell, name, text, 0);
    return label_of(select_chosen(select));
  };
  EXPECT_EQ(key("b", "b"), "blueberry");
  clock_now += 0.9;
  EXPECT_EQ(key("b", "b"), "banana");
  // The limit lies below 1.1 seconds: were the earlier letters still counted, "bbd" would match
  // nothing and the choice would stay on banana.
  clock_now += 1.1;
  EXPECT_EQ(key("d", "d"), "date");
  EXPECT_EQ(key("ArrowUp", nullptr), "blueberry");
  EXPECT_EQ(key("ArrowDown", nullptr), "date");
  // Arrow keys on a closed select change the choice in place and do not open the list.
  EXPECT_EQ(shell->popup_select, nullptr);
}

// The same fixture under a second name, so that the find tests form a suite of their own.
struct FindTest : PopupTest {};

TEST_F(FindTest, CountsStepsScrollsAndPaints) {
  shell_resize(shell, 800, 734);
  ASSERT_TRUE(page("<div style='height:2000px'></div><p style='margin:0;font-size:40px'>zeta</p>"
                   "<div style='height:500px'></div><p>zeta</p><p>Zeta</p><div style='height:2000px'></div>"));
  int32_t index = -1;
  // Case is ignored, so "Zeta" is the third match. The index counts from 1, and 0 is kept for no
  // match.
  EXPECT_EQ(shell_find(shell, "zeta", 0, &index), 3);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(static_cast<int>(shell->find_rect[1]), 2000);
  // 2000 - 1756 = 244, so the match sits a third of the 734 px down the view. The tall block at
  // the end of the page leaves enough to scroll for that.
  EXPECT_EQ(shell->scroll_y, 1756);
  auto px = paint();
  // Glyphs cover part of the match in other colours, so one pixel of the plain highlight inside
  // its box is enough. The box is in page coordinates, hence the scroll offset taken off y.
  bool blended = false;
  const float *m = shell->find_rect;
  for (int y = static_cast<int>(m[1]) + 1; y < static_cast<int>(m[1] + m[3]); ++y)
    for (int x = static_cast<int>(m[0]) + 1; x < static_cast<int>(m[0] + m[2]); ++x)
      blended = blended || at(px, x, y - shell->scroll_y) == 0xffca7fu;
  EXPECT_TRUE(blended);
  // Stepping wraps at both ends: back from match 1 to 3, then forward from 3 to 1.
  EXPECT_EQ(shell_find(shell, "zeta", -1, &index), 3);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(shell_find(shell, "zeta", 1, &index), 3);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(shell_find(shell, "nothing", 1, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(shell->find_count, 0);
  EXPECT_EQ(shell_find(shell, "", 0, &index), 0);
  EXPECT_EQ(shell->find_text, nullptr);
}

}  // namespace
}  // namespace shell_test
