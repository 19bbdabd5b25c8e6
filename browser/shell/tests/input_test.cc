// Pointer, keys, selection and scrolling of a shell's page, observed
// through the fake script engine's event log and the page's attributes.
#include <map>
#include <vector>

#include "script_helpers.h"

namespace shell_test {
namespace {

// "pg:" pages: whatever the test put in the table.
std::map<std::string, std::string> pages;

// Looks the address up by exact match and fails with -1 when the test stored no such page. The
// body goes out as a strdup copy, so the table keeps its own string. The length is that of the
// std::string while strdup stops at a NUL, so pages must be plain text without one.
int page_scheme(void *, const char *url, char **data, size_t *len, char *type, size_t) {
  auto it = pages.find(url);
  if (it == pages.end()) return -1;
  *data = strdup(it->second.c_str());
  *len = it->second.size();
  strcpy(type, "text/html");
  return 0;
}

struct Point {
  int32_t x, y;
};

// Adds pointer and page helpers to the scripted shell of the base fixture. A test opens a page,
// acts on it through the shell calls, then compares return values, shell fields and the engine's
// log.
struct ShellInputTest : ScriptShellTest {
  void SetUp() override {
    // The base set-up comes first because it creates the shell that the resize below needs. The
    // fixed 800 by 600 view is what the expected scroll distances and points are worked out from.
    ScriptShellTest::SetUp();
    velt_fonts_stub(1);
    shell_scheme("pg", page_scheme, nullptr);
    shell_resize(shell, 800, 600);
  }
  void TearDown() override {
    // The table is global to the process, so without this a page stored by one test would still be
    // served in the next.
    pages.clear();
    ScriptShellTest::TearDown();
  }
  // Loads the page as "pg:top", paints it once and lets its frames settle.
  bool open(const std::string &html, Shell *s = nullptr) {
    if (!s) s = shell;
    // Overwrites the previous top page, so a test can open several in a row. Pages stored under
    // other addresses stay and can be linked to.
    pages["pg:top"] = html;
    shell_load(s, "pg:top");
    // Besides the finished load this needs a "create " line in the engine's log. As the log is
    // emptied at the end of open, a second open has to see the line of its own page, not that of
    // the page before.
    if (!scripts_ran(s)) return false;
    paint(s);
    // The condition does work of its own: it ticks the shell and repaints after a change, while
    // pump routes finished jobs between calls. It holds once no frame is loading and a tick
    // reports no change, and gives up after pump's 15 seconds.
    bool ok = pump(s, [&] {
      int32_t changed = 0;
      shell_tick(s, &changed);
      if (changed) paint(s);
      return !shell_frames_loading(s) && changed == 0;
    });
    // Drops the events of loading and settling, so events() later starts with what the test itself
    // causes.
    clear_engine_log();
    return ok;
  }
  // The pixels are thrown away; the call is made to have the shell go through a paint. Four bytes
  // a pixel make 3200 bytes a row and 1,920,000 in all for 800 by 600. The cast makes the product
  // a size_t before it can overflow an int.
  void paint(Shell *s) {
    std::vector<uint8_t> px(static_cast<size_t>(s->view_w) * s->view_h * 4);
    shell_paint(s, px.data(), s->view_w * 4);
  }
  // A point of the element in view px: dx, dy from its top left corner, the
  // centre for -1.
  Point at(const char *selector, int32_t dx = -1, int32_t dy = -1, Shell *s = nullptr) {
    if (!s) s = shell;
    float x = 0, y = 0, w = 0, h = 0;
    Node *el = first(s, selector);
    EXPECT_NE(el, nullptr) << selector;
    EXPECT_EQ(velt_element_rect(el, &x, &y, &w, &h), 0) << selector;
    // The element's rectangle is in page coordinates and the shell takes view coordinates, hence
    // the subtraction of scroll_y. An element at y 100 with height 20 has its centre at 110, which
    // is 70 in a page scrolled by 40. A negative offset means the centre, so points left of or
    // above the element can't be asked for.
    return {static_cast<int32_t>(dx < 0 ? x + w / 2 : x + dx),
            static_cast<int32_t>(dy < 0 ? y + h / 2 : y + dy) - s->scroll_y};
  }
  // Presses without releasing: the tests that need a release call shell_release themselves. The
  // click event is already reported for the press, as the expected event lists show.
  void click(const char *selector, int32_t flags = 0) {
    Point p = at(selector);
    shell_click(shell, p.x, p.y, flags);
  }
  bool attr(const char *selector, const char *name) {
    // Tests for presence, so an attribute with an empty value, such as a bare checked, counts as
    // set.
    return velt_element_get_attr(first(shell, selector), name) != nullptr;
  }
  // The events the engine got, "type target" joined by ", ".
  static std::string events() {
    std::string out, text = engine_text();
    // Skips the 6 characters of "event " and copies up to the line's end, so "event click cb"
    // gives "click cb". A last line without a newline leaves the position at npos, where the next
    // find fails and ends the loop.
    for (size_t at = 0; (at = text.find("event ", at)) != std::string::npos;) {
      size_t end = text.find('\n', at);
      if (!out.empty()) out += ", ";
      out += text.substr(at + 6, end - at - 6);
      at = end;
    }
    return out;
  }
  std::string selection() {
    // The returned text belongs to the caller and is freed here. A null result becomes "(none)",
    // which keeps no selection apart from an empty one.
    char *text = shell_selection(shell);
    std::string out = text ? text : "(none)";
    free(text);
    return out;
  }
  bool url_becomes(Shell *s, const std::string &url) {
    // The address alone is not enough: waiting for load_state 0 as well means the new page has
    // finished loading before the test goes on.
    return pump(s, [&] { return url == shell_url(s) && s->load_state == 0; });
  }
};

// The starting state matters to the expected results: cb is clear, keep is checked, and r1 holds
// the check of group g. The data-cancel attribute names the event that gets cancelled on its
// element.
const char boxes[] =
    "<body style='margin:0'><form>"
    "<input type=checkbox id=cb style='display:block;margin:0;width:20px;height:20px'>"
    "<input type=checkbox id=keep data-cancel=click checked "
    "style='display:block;margin:0;width:20px;height:20px'>"
    "<input type=radio name=g id=r1 checked style='display:block;margin:0;width:20px;height:20px'>"
    "<input type=radio name=g id=r2 style='display:block;margin:0;width:20px;height:20px'>"
    "<input type=radio name=g id=r3 data-cancel=click style='display:block;margin:0;width:20px;height:20px'>"
    "</form>";

TEST_F(ShellInputTest, CheckBoxesAndRadiosToggleUnlessTheClickIsCancelled) {
  const struct {
    const char *target;
    std::vector<const char *> checked, unchecked;
    // Compared as a whole, so a surplus event fails too. Input and change follow the click only
    // where the state really changes: r1 is already checked and reports neither, and the cancelled
    // keep and r3 leave the state as it was.
    const char *events;
  } rows[] = {
      {"#cb", {"#cb"}, {}, "pointerdown cb, mousedown cb, click cb, input cb, change cb"},
      {"#keep", {"#keep"}, {}, "pointerdown keep, mousedown keep, click keep"},
      {"#r1", {"#r1"}, {"#r2"}, "pointerdown r1, mousedown r1, click r1"},
      {"#r2", {"#r2"}, {"#r1"}, "pointerdown r2, mousedown r2, click r2, input r2, change r2"},
      {"#r3", {"#r1"}, {"#r2", "#r3"}, "pointerdown r3, mousedown r3, click r3"},
  };
  for (const auto &r : rows) {
    // Reopened for each row, which restores the initial checks and empties the log.
    ASSERT_TRUE(open(boxes));
    click(r.target);
    for (const char *c : r.checked) EXPECT_TRUE(attr(c, "checked")) << r.target << " " << c;
    for (const char *c : r.unchecked) EXPECT_FALSE(attr(c, "checked")) << r.target << " " << c;
    EXPECT_EQ(events(), r.events) << r.target;
  }
  // The page left by the last row still has cb clear, since that row pressed r3.
  click("#cb");
  click("#cb");
  EXPECT_FALSE(attr("#cb", "checked")) << "a second click unchecks";
}

TEST_F(ShellInputTest, HoverAndHitNameLinksAndFields) {
  ASSERT_TRUE(
      open("<body style='margin:0'><p><a id=l href='t:next'>link</a></p><p><a id=n>plain</a></p>"
           "<input id=i><p><a id=il href='pic.html'><img id=im src='i.png' width=20 height=20></a>"
           "<p><a id=js href='javascript:go()'>js</a>"));
  // The hover result is 1 over a link, 2 over a text field and 0 elsewhere, including an anchor
  // without href. The relative pic.html comes back resolved against pg:top, while t:next has a
  // scheme and stays as written.
  const struct {
    const char *selector;
    int32_t hover;
    std::string link;
  } rows[] = {{"#l", 1, "t:next"}, {"#n", 0, ""}, {"#i", 2, ""}, {"#il", 1, "pg:pic.html"}};
  for (const auto &r : rows) {
    // Filled with junk to show that the buffer is emptied when there is no link, rather than left
    // as it was.
    char link[64] = "junk";
    Point p = at(r.selector);
    EXPECT_EQ(shell_hover(shell, p.x, p.y, link, sizeof link), r.hover) << r.selector;
    EXPECT_EQ(link, r.link) << r.selector;
  }
  EXPECT_TRUE(has(events(), "pointermove l, mousemove l")) << events();

  char link[64], image[64];
  Point p = at("#l");
  EXPECT_EQ(shell_hit(shell, p.x, p.y, link, image, sizeof link), 0);
  EXPECT_STREQ(link, "t:next");
  EXPECT_STREQ(image, "");
  p = at("#im");
  shell_hit(shell, p.x, p.y, link, image, sizeof link);
  EXPECT_STREQ(link, "pg:pic.html");
  EXPECT_STREQ(image, "pg:i.png");
  p = at("#js");
  // A limit of 8 can't hold even the 11 characters of "javascript:", and the result must still be
  // empty, not a cut-off piece of the address.
  shell_hit(shell, p.x, p.y, link, image, 8);
  EXPECT_STREQ(link, "") << "script links are no links for a menu";
  p = at("#i");
  EXPECT_EQ(shell_hit(shell, p.x, p.y, link, image, sizeof link), 1);
}

// Without padding, border and margin, an offset from the element's corner is also the offset into
// its text. The tall block gives the page room to scroll, so a scroll position of 0 after an arrow
// key means something.
const char field_page[] =
    "<body style='margin:0'><input id=f value='ab    cd' "
    "style='font:40px monospace;padding:0;border:0;margin:0;width:400px'>"
    "<input id=pw type=password value='secret word' style='font:40px monospace;padding:0;border:0;margin:0'>"
    "<textarea id=ta style='font:20px monospace;padding:0;border:0;margin:0;width:400px;height:100px'>"
    "one two\nthree four</textarea><div style='height:3000px'></div>";

TEST_F(ShellInputTest, ClicksAndMultiClicksInTextFields) {
  ASSERT_TRUE(open(field_page));
  // Mode 0 sets a caret, 1 takes a word or a run of blanks, 2 a line. The offsets fit characters
  // about 20 px wide in #f and 10 px in #ta: 85 falls into the four blanks, which span 40 to 120.
  // A password field yields no text.
  const struct {
    const char *selector;
    int32_t dx, mode;
    const char *selected;
  } rows[] = {
      {"#f", 85, 1, "    "},   {"#f", 10, 1, "ab"},   {"#f", 125, 1, "cd"},      {"#f", 85, 2, "ab    cd"},
      {"#f", 85, 0, "(none)"}, {"#ta", 55, 1, "two"}, {"#ta", 55, 2, "one two"}, {"#pw", 25, 1, "(none)"},
  };
  for (const auto &r : rows) {
    Point p = at(r.selector, r.dx, 10);
    // The press comes first because it moves the focus; the selection then starts at the same
    // point. The release at the end of the row leaves no press pending for the next.
    shell_click(shell, p.x, p.y, 0);
    EXPECT_EQ(shell->focus, first(shell, r.selector)) << r.selector << " " << r.dx;
    EXPECT_EQ(shell_select_start(shell, p.x, p.y, r.mode), 1) << r.selector << " " << r.dx;
    EXPECT_EQ(selection(), r.selected) << r.selector << " " << r.dx << " mode " << r.mode;
    shell_release(shell, p.x, p.y, 0);
  }
  Point p = at("#f", 85);
  shell_click(shell, p.x, p.y, 0);
  // 85 / 20 is 4.25, which rounds to the position between the second and third blank.
  EXPECT_EQ(shell->caret, 4);
  EXPECT_STREQ(shell_field(shell), "ab    cd");
  Point q = at("#f", 145);
  // The anchor stays at 4 and the caret goes to 145 / 20, about 7, which selects characters 4 to
  // 6: two blanks and the c.
  shell_click(shell, q.x, q.y, 1);
  EXPECT_EQ(selection(), "  c") << "Shift keeps the anchor";
  EXPECT_EQ(shell_select_start(shell, p.x, p.y, 0), 1);
  // The drag ends at 165 px, about position 8, the end of the eight-character value. Repeating the
  // same point must report 0.
  EXPECT_EQ(shell_select_to(shell, q.x + 20, q.y), 1) << "a drag moves the caret";
  EXPECT_EQ(shell->caret, 8);
  EXPECT_EQ(shell_select_to(shell, q.x + 20, q.y), 0) << "no move, no change";
  EXPECT_TRUE(has(events(), "focus f")) << events();

  EXPECT_EQ(shell_key(shell, "ArrowDown", nullptr, 0), 1);
  EXPECT_EQ(shell->scroll_y, 0) << "a focused field keeps the page still";
  EXPECT_EQ(shell_key(shell, "Escape", nullptr, 0), 1);
  EXPECT_EQ(shell_field(shell), nullptr);
  EXPECT_TRUE(has(events(), "blur f")) << events();
}

TEST_F(ShellInputTest, KeysWithNothingFocusedScrollAndGoBack) {
  ASSERT_TRUE(open("<body style='margin:0'><div style='height:3000px'>tall</div>"));
  // The largest scroll position: the page's height less one view.
  const int32_t end = static_cast<int32_t>(shell->content_h) - shell->view_h;
  // Result 2 means the key scrolled, 0 that it was left unused. An arrow moves 40 px and a page
  // key 560, the view of 600 less 40. Scrolling keys report 2 even when the page is already at its
  // limit, as ArrowUp at 0 and ArrowDown at the end do. Flag 2 is Ctrl, which leaves arrows unused
  // but not Home and End.
  const struct {
    const char *name;
    int32_t flags, from, result, to;
  } rows[] = {
      {"ArrowDown", 0, 100, 2, 140}, {"ArrowDown", 2, 100, 0, 100}, {"ArrowUp", 1, 100, 2, 60},
      {"PageDown", 0, 100, 2, 660},  {" ", 0, 0, 2, 560},           {"PageUp", 0, 1000, 2, 440},
      {"PageUp", 4, 1000, 0, 1000},  {"Home", 2, 900, 2, 0},        {"End", 0, 0, 2, end},
      {"End", 2, 0, 2, end},         {"ArrowUp", 0, 0, 2, 0},       {"Backspace", 2, 50, 0, 50},
      {"Backspace", 8, 50, 0, 50},   {"x", 0, 50, 0, 50},           {"ArrowDown", 0, end, 2, end},
  };
  for (const auto &r : rows) {
    // Sets the row's own starting position, so no row depends on where the one before it ended.
    shell_scroll_to(shell, r.from);
    EXPECT_EQ(shell_key(shell, r.name, nullptr, r.flags), r.result) << r.name << " " << r.flags;
    EXPECT_EQ(shell->scroll_y, r.to) << r.name << " " << r.flags;
  }
  EXPECT_TRUE(has(events(), "keydown body ArrowDown")) << events();
  EXPECT_TRUE(has(trail(), "key Ctrl+End")) << trail();

  // A second load gives Backspace a page to go back to. It then reports 1, unlike the rows above,
  // where it is pressed with a modifier and stays unused.
  pages["pg:two"] = "<p>two";
  shell_load(shell, "pg:two");
  ASSERT_TRUE(url_becomes(shell, "pg:two"));
  EXPECT_EQ(shell_key(shell, "Backspace", nullptr, 0), 1);
  EXPECT_TRUE(url_becomes(shell, "pg:top"));
}

TEST_F(ShellInputTest, AFocusedFieldUsesEveryKeyWithoutModifiers) {
  ASSERT_TRUE(open(field_page));
  Node *field = first(shell, "#f");
  // Even a key the field has no use for, such as F5, counts as used when flags are 0 or 1. With 2,
  // 4 or 8 it is left to the caller.
  const struct {
    const char *name;
    int32_t flags, result;
  } rows[] = {{"F5", 0, 1}, {"F5", 1, 1}, {"F5", 2, 0}, {"F5", 4, 0}, {"F5", 8, 0}, {"Tab", 0, 1}};
  for (const auto &r : rows) {
    shell_set_focus(shell, field, 0);
    EXPECT_EQ(shell_key(shell, r.name, nullptr, r.flags), r.result) << r.name << " " << r.flags;
    EXPECT_EQ(shell->focus, field);
  }
  // The same key and flags gave 0 in the rows above, so the 1 here comes from the cancelled event
  // alone.
  velt_element_set_attr(field, "data-cancel", "keydown");
  EXPECT_EQ(shell_key(shell, "F5", nullptr, 2), 1) << "a cancelled keydown is used";
  EXPECT_TRUE(has(events(), "keydown f F5")) << events();

  // A focused element that is no text field gets no value from typing.
  Node *body = first(shell, "body");
  shell_set_focus(shell, body, 0);
  EXPECT_EQ(shell_key(shell, "a", "a", 0), 1);
  EXPECT_EQ(velt_element_get_attr(body, "value"), nullptr);
}

TEST_F(ShellInputTest, DetailsOpenAndTheWheelScrollsBoxOrPage) {
  ASSERT_TRUE(open(
      "<body style='margin:0'><details id=d><summary id=s>More</summary><p>inside</p></details>"
      "<details id=d2><summary id=s2><a id=sl href='pg:two'>go</a> more</summary></details>"
      "<div id=box style='overflow:auto;height:100px;width:200px'><div style='height:1000px'></div></div>"
      "<div id=rest style='height:3000px'>rest</div>"));
  click("#s");
  EXPECT_TRUE(attr("#d", "open"));
  EXPECT_TRUE(has(events(), "click s, toggle d")) << events();
  click("#s");
  EXPECT_FALSE(attr("#d", "open"));

  pages["pg:two"] = "<p>two";
  click("#sl");
  // Must be checked before url_becomes, which routes the finished load and so lets the new page
  // replace the one holding #d2.
  EXPECT_FALSE(attr("#d2", "open")) << "a link inside the summary is followed instead";
  EXPECT_TRUE(url_becomes(shell, "pg:two"));

  ASSERT_TRUE(open(
      "<body style='margin:0'>"
      "<div id=box style='overflow:auto;height:100px;width:200px'><div style='height:1000px'></div></div>"
      "<div id=rest style='height:3000px'>rest</div>"));
  char link[8];
  Point p = at("#box");
  // shell_scroll takes no point: the last hover decides what the wheel acts on, so each scroll
  // target is hovered first.
  shell_hover(shell, p.x, p.y, link, sizeof link);
  shell_scroll(shell, 100);
  float info[6];
  ASSERT_EQ(velt_element_scroll_info(first(shell, "#box"), info), 0);
  EXPECT_EQ(info[1], 100);
  EXPECT_EQ(shell->scroll_y, 0);
  EXPECT_TRUE(has(events(), "scroll box")) << events();
  // An offset of 10 rather than the centre: #rest is 3000 px high and begins at 100, so its centre
  // at 1600 lies outside the 600 px view.
  p = at("#rest", 10, 10);
  shell_hover(shell, p.x, p.y, link, sizeof link);
  shell_scroll(shell, 100);
  EXPECT_EQ(shell->scroll_y, 100);
  // 100 - 300 would be negative, and the position stops at 0.
  shell_scroll(shell, -300);
  EXPECT_EQ(shell->scroll_y, 0);
}

// Reuses the status list with a "window " prefix, which tells such a request from an ordinary
// status text. The user pointer has to be the Recorder given to shell_new.
void record_window(void *user, const char *url) {
  static_cast<Recorder *>(user)->statuses.push_back(std::string("window ") + url);
}

const char links[] =
    "<body style='margin:0'><p><a id=l href='pg:two'>two</a><p><a id=b href='pg:three' "
    "target=_blank>three</a>"
    "<p><a id=js href='javascript:go()'>js</a>";

TEST_F(ShellInputTest, LinksLoadOrReachTheWindowSlot) {
  pages["pg:two"] = pages["pg:three"] = "<p>next";
  ASSERT_TRUE(open(links));
  click("#js");
  EXPECT_STREQ(shell_url(shell), "pg:top");
  EXPECT_EQ(shell->load_state, 0) << "a script link does nothing";
  click("#l");
  EXPECT_TRUE(url_becomes(shell, "pg:two"));
  ASSERT_TRUE(open(links));
  click("#b");
  EXPECT_TRUE(url_becomes(shell, "pg:three")) << "no window slot: the same shell";

  // Changes a copy, as recording_host is shared and constant. The new shell goes into the
  // fixture's member so that TearDown frees it, and needs its size set again.
  ShellHost host = recording_host;
  host.open_window = record_window;
  shell_free(shell);
  shell = shell_new(&host, &rec, 1);
  shell_resize(shell, 800, 600);
  ASSERT_TRUE(open(links));
  click("#b");
  ASSERT_FALSE(rec.statuses.empty());
  EXPECT_EQ(rec.statuses.back(), "window pg:three");
  EXPECT_STREQ(shell_url(shell), "pg:top");
  EXPECT_EQ(shell->load_state, 0);
}

// The inner markup goes into a srcdoc attribute in double quotes, so it may use single quotes
// only. The frame covers x 50 to 350 and y 0 to 200 of the page; a child's point is therefore 50
// further right in the parent.
std::string frame_with(const char *sandbox, const char *inner) {
  return std::string("<body style='margin:0'><iframe id=fr ") + sandbox +
         " srcdoc=\"<body style='margin:0'>" + inner +
         "\" style='border:0;display:block;margin:0 0 0 50px;width:300px;height:200px'></iframe>";
}

TEST_F(ShellInputTest, FramesGetPressesInTheirOwnCoordinates) {
  const char top_link[] =
      "<a id=t target=_top href='pg:out' style='display:block;height:50px'>out</a>"
      "<input id=i value=inner style='display:block'>";
  pages["pg:out"] = "<p>out";
  ASSERT_TRUE(open(frame_with("sandbox=''", top_link)));
  ASSERT_EQ(shell->frame_count, 1);
  Shell *child = shell->frames[0].shell;
  ASSERT_NE(child, nullptr);
  // Measured in the child, with the child's own scroll position; the 50 is added only when the
  // point is handed to the parent.
  Point p = at("#t", -1, -1, child);
  int32_t fx = 0, fy = 0;
  ASSERT_EQ(frame_at(shell, p.x + 50, p.y, &fx, &fy), &shell->frames[0]);
  EXPECT_EQ(fx, p.x);
  EXPECT_EQ(frame_at(shell, 20, p.y, &fx, &fy), nullptr) << "left of the frame";
  shell_click(shell, p.x + 50, p.y, 0);
  // An empty sandbox attribute does not permit navigating the top page. The refusal is logged, and
  // the checks below make sure that no load has started or is waiting.
  EXPECT_TRUE(has(trail(), "not from this frame: pg:out")) << trail();
  EXPECT_STREQ(shell_url(shell), "pg:top");
  EXPECT_EQ(shell->nav_url, nullptr);
  EXPECT_EQ(shell->load_state, 0);

  Point q = at("#i", -1, -1, child);
  shell_click(shell, q.x + 50, q.y, 0);
  EXPECT_EQ(shell->focus_frame, &shell->frames[0]);
  EXPECT_STREQ(shell_field(shell), "inner") << "the field of the frame with the keyboard";
  // Unlike shell_blur further down, which clears the parent's focus_frame and the child's focus,
  // this leaves both in place.
  shell_focus_out(shell);
  EXPECT_STREQ(shell_field(shell), "inner") << "the view losing the keyboard keeps the focus";
  EXPECT_EQ(shell_key(shell, "Escape", nullptr, 0), 1) << "the frame with the keyboard gets the key";
  EXPECT_EQ(child->focus, nullptr);
  shell_click(shell, q.x + 50, q.y, 0);
  shell_blur(shell);
  EXPECT_EQ(shell->focus_frame, nullptr);
  EXPECT_EQ(child->focus, nullptr);

  ASSERT_TRUE(open(frame_with("sandbox='allow-top-navigation'", top_link)));
  // Opening a page replaces the frames, so the child has to be fetched again; the earlier pointer
  // belongs to the old page.
  child = shell->frames[0].shell;
  ASSERT_NE(child, nullptr);
  p = at("#t", -1, -1, child);
  shell_click(shell, p.x + 50, p.y, 0);
  EXPECT_TRUE(url_becomes(shell, "pg:out")) << "the top page follows";
}

TEST_F(ShellInputTest, TheWheelOverAFrameScrollsItsPage) {
  ASSERT_TRUE(
      open(frame_with("", "<div style='height:2000px'>tall</div>") + "<div style='height:2000px'></div>"));
  Shell *child = shell->frames[0].shell;
  ASSERT_NE(child, nullptr);
  char link[8];
  shell_hover(shell, 100, 100, link, sizeof link);
  // Cleared first, so that the 1 expected below can only come from the scroll.
  shell->frames[0].dirty = 0;
  shell_scroll(shell, 100);
  EXPECT_EQ(child->scroll_y, 100);
  EXPECT_EQ(shell->scroll_y, 0);
  EXPECT_EQ(shell->frames[0].dirty, 1);

  shell_scroll_to(shell, 50);
  int32_t fx = 0, fy = 0;
  // x is 100 - 50 = 50, and y is 100 + 50 = 150 because the page is scrolled by 50. The second
  // point gives 160 + 50 = 210, past the frame's height of 200.
  EXPECT_EQ(frame_at(shell, 100, 100, &fx, &fy), &shell->frames[0]);
  EXPECT_EQ(fx, 50);
  EXPECT_EQ(fy, 150) << "view coordinates, the page scrolled";
  EXPECT_EQ(frame_at(shell, 100, 160, &fx, &fy), nullptr) << "below the frame";
}

const char controls[] =
    "<body style='margin:0'><form><select id=s><option>one<option>two</select>"
    "<input id=t value=text><textarea id=ta>area</textarea></form><div style='height:3000px'></div>";

TEST_F(ShellInputTest, SelectsAndFormFieldsTakeTheirKeys) {
  ASSERT_TRUE(open(controls));
  click("#s");
  EXPECT_EQ(shell->focus, first(shell, "#s")) << "a press on a drop-down focuses it";
  Point p = at("#s");
  EXPECT_EQ(shell_select_start(shell, p.x, p.y, 0), 0) << "the press was taken";
  // The focus from the press carries through these rows, as nothing sets it again. The drop-down
  // uses F4, Enter and ArrowDown with flag 4, and leaves x with flag 4 and ArrowDown with Ctrl
  // unused.
  const struct {
    const char *name;
    int32_t flags, result;
  } rows[] = {{"F4", 0, 1}, {"ArrowDown", 4, 1}, {"x", 4, 0}, {"Enter", 0, 1}, {"ArrowDown", 2, 0}};
  for (const auto &r : rows) EXPECT_EQ(shell_key(shell, r.name, nullptr, r.flags), r.result) << r.name;
  EXPECT_EQ(shell_key(shell, "Escape", nullptr, 0), 1);
  EXPECT_EQ(shell->focus, nullptr);
  EXPECT_EQ(shell_key(shell, "ArrowDown", nullptr, 0), 2) << "nothing focused scrolls again";

  shell_set_focus(shell, first(shell, "#t"), 0);
  EXPECT_EQ(shell_key(shell, "Enter", nullptr, 0), 1) << "Enter in a form's field submits it";
  EXPECT_TRUE(has(events(), "keydown t Enter")) << events();
  EXPECT_EQ(shell->focus, first(shell, "#t"));
}

TEST_F(ShellInputTest, PageTextSelections) {
  ASSERT_TRUE(
      open("<body style='margin:0;font:20px monospace'><p id=a style='margin:0'>hello world</p>"
           "<p id=b style='margin:0'>second line</p><p style='margin:0'><a id=l href='pg:x'>a link</a>"));
  // At about 10 px a character, 22 lies after "he". That selects "hello" by word, and as a plain
  // anchor it makes the later drag begin with "llo world".
  Point p = at("#a", 22);
  EXPECT_EQ(shell_select_start(shell, p.x, p.y, 1), 1);
  EXPECT_EQ(selection(), "hello");
  EXPECT_GT(shell->sel_rect_count, 0);
  EXPECT_EQ(shell->sel_rect_cap, shell->sel_rect_count) << "grown to the exact count";
  shell_select_start(shell, p.x, p.y, 2);
  EXPECT_EQ(selection(), "hello world");
  shell_select_start(shell, p.x, p.y, 0);
  Point q = at("#b", 60);
  EXPECT_EQ(shell_select_to(shell, q.x, q.y), 1);
  EXPECT_EQ(shell_select_to(shell, q.x, q.y), 0);
  std::string dragged = selection();
  // Looks for parts instead of the whole text, which leaves open how the two paragraphs are
  // separated.
  EXPECT_TRUE(has(dragged, "llo world")) << dragged;
  EXPECT_TRUE(has(dragged, "second")) << dragged;
  shell_select_all(shell);
  std::string all = selection();
  EXPECT_TRUE(has(all, "hello world") && has(all, "second line") && has(all, "a link")) << all;
  // Reports whether there was a selection to clear, so the second call gives 0.
  EXPECT_EQ(shell_select_clear(shell), 1);
  EXPECT_EQ(selection(), "(none)");
  EXPECT_EQ(shell_select_clear(shell), 0);

  Point l = at("#l");
  EXPECT_EQ(shell_select_start(shell, l.x, l.y, 1), 0) << "a link never starts a selection";
  EXPECT_EQ(selection(), "(none)");
}

TEST_F(ShellInputTest, ReleaseVisibilityAndEmptyShells) {
  ASSERT_TRUE(open("<body style='margin:0'><p id=p data-cancel=mousedown>press</p>"));
  Point p = at("#p");
  shell_click(shell, p.x, p.y, 0);
  EXPECT_EQ(shell_select_start(shell, p.x, p.y, 0), 0) << "a cancelled mousedown starts no selection";
  shell_release(shell, p.x, p.y, 0);
  EXPECT_TRUE(has(events(), "pointerup p, mouseup p")) << events();
  EXPECT_EQ(shell_release(shell, p.x, p.y, 0), 0) << "no press pending";

  shell_click(shell, p.x, p.y, 0);
  // The page is replaced between press and release. The release still answers the pending press
  // with 1, but the new page must not receive a mouseup for a press it never saw.
  ASSERT_TRUE(open("<p>replaced"));
  EXPECT_EQ(shell_release(shell, p.x, p.y, 0), 1);
  EXPECT_FALSE(has(events(), "mouseup")) << events();

  shell_visible(shell, 0);
  // The repeated call must add no event: the list below holds one change to hidden and one to
  // visible. It also starts empty, because the release above sent nothing.
  shell_visible(shell, 0);
  shell_visible(shell, 1);
  EXPECT_EQ(events(), "visibilitychange document hidden, visibilitychange document visible");
  EXPECT_TRUE(has(trail(), "page hidden: pg:top")) << trail();

  // No page was loaded into this one, so the calls must cope without a document and report nothing
  // done. TearDown frees only the fixture's shell, so this one is freed here.
  Shell *empty = shell_new(&recording_host, &rec, 1);
  char link[8] = "x", image[8] = "x";
  shell_click(empty, 10, 10, 0);
  EXPECT_EQ(shell_release(empty, 10, 10, 0), 0);
  EXPECT_EQ(shell_hover(empty, 10, 10, link, sizeof link), 0);
  EXPECT_EQ(shell_key(empty, "ArrowDown", nullptr, 0), 0);
  EXPECT_EQ(shell_key_up(empty, "ArrowDown", 0), 0);
  EXPECT_EQ(shell_hit(empty, 10, 10, link, image, sizeof link), 0);
  EXPECT_EQ(shell_select_start(empty, 10, 10, 1), 0);
  EXPECT_EQ(shell_selection(empty), nullptr);
  shell_scroll(empty, 100);
  EXPECT_EQ(empty->scroll_y, 0);
  shell_free(empty);
}

TEST_F(ShellInputTest, KeyUpReportsACancelledRelease) {
  // With nothing focused the key event goes to the body, where the attribute cancels it and turns
  // the result into 1. The second open empties the log, which is why a single keyup is expected at
  // the end.
  ASSERT_TRUE(open("<body data-cancel=keyup><p>x"));
  EXPECT_EQ(shell_key_up(shell, "a", 2), 1);
  ASSERT_TRUE(open("<body><p>x"));
  EXPECT_EQ(shell_key_up(shell, "a", 0), 0);
  EXPECT_EQ(events(), "keyup body a");
}

}  // namespace
}  // namespace shell_test
