// Keys, pointer and selections of the window, driven with xdotool and read
// back with xclip and screenshots.
#include <gtest/gtest.h>

#include <string>

#include "xvelt_window.h"

namespace {

// Sends keys and pointer events to a real window and checks the effects from outside: selections
// through xclip, pixels through screenshots, page loads through window titles and the server's
// request counts. InputWindow prepares the display and two pages, and a test calls show first,
// which sets the win that click and shot address. The window answers in its own time, so most
// checks poll with wait_until instead of looking once. A test with a page of its own writes it
// before show.
const char *a_page = "<!DOCTYPE html><title>A Page</title><p>first page";
const char *b_page = "<!DOCTYPE html><title>B Page</title><p>second page";

struct InputWindow : XveltWindow {
  unsigned long win = 0;
  // The xclip processes started by hold. They have to stay alive, because a selection's text is
  // gone when its owner exits.
  std::vector<std::unique_ptr<Process>> owners;

  void SetUp() override {
    XveltWindow::SetUp();
    // A skip inside the base's SetUp returns only from that function, so it has to be asked for
    // here.
    if (IsSkipped()) return;
    if (!have("xdotool") || !have("xclip")) GTEST_SKIP() << "xdotool and xclip are needed";
    XDisplay::Options opts;
    opts.openbox = true;
    open(opts);
    server.dir.write("www/a.html", a_page);
    server.dir.write("www/b.html", b_page);
  }
  static bool have(const char *tool) { return fetch_test::have(tool); }
  // The window on the page, with the keyboard.
  void show(const std::string &path, const std::string &title, std::vector<std::string> args = {}) {
    args.push_back(server.url(path));
    win = start(args, title);
    ASSERT_NE(win, 0u) << proc->err();
    // xdotool sends keys to whichever window has the focus, so the later calls of keys and type
    // depend on this.
    ASSERT_TRUE(focus_window(*display, win));
  }
  void keys(const std::vector<std::string> &names) {
    // The option releases modifiers that are still held, which would otherwise turn the keys into
    // other shortcuts.
    std::vector<std::string> argv{"key", "--clearmodifiers"};
    argv.insert(argv.end(), names.begin(), names.end());
    xdotool(*display, argv);
  }
  void type(const std::string &text) { xdotool(*display, {"type", "--delay", "20", text}); }
  void click(int x, int y, int button = 1, int repeat = 1) {
    // The position is relative to the window, not the page, which is why the tests add 34 for the
    // toolbar to a row of the page.
    xdotool(*display, {"mousemove", "--window", std::to_string(win), std::to_string(x), std::to_string(y),
                       "click", "--repeat", std::to_string(repeat), "--delay", "60", std::to_string(button)});
  }
  // What the selection offers as that target.
  std::string offered(const std::string &selection, const std::string &target = "UTF8_STRING") {
    RunOptions o;
    o.env.merge(env());
    // Bounds the wait for an owner that does not answer; the callers that poll then simply ask
    // again.
    o.timeout = 5000ms;
    return run_program({"xclip", "-o", "-selection", selection, "-t", target}, o).out;
  }
  bool offers(const std::string &selection, const std::string &text) {
    return wait_until([&] { return offered(selection) == text; }, 10000ms, 100ms);
  }
  // xclip holds the text as the selection's owner until someone takes it.
  void hold(const std::string &selection, const std::string &text) {
    // The count of owners makes the file name unique, so a second hold does not overwrite the text
    // of the first.
    std::string path = home.write("clip-" + std::to_string(owners.size()), text);
    RunOptions o;
    o.env.merge(env());
    // With -quiet xclip stays in the foreground, so this Process is the owner itself and not a
    // parent that has already exited.
    owners.push_back(std::make_unique<Process>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", selection, "-i", path}, o));
    // Without this wait a paste right after hold could still get the former owner's text.
    ASSERT_TRUE(wait_until([&] { return offered(selection) == text; }, 10000ms, 50ms));
  }
  // Presses the keys until the selection offers the text.
  bool copies(const std::vector<std::string> &names, const std::string &selection, const std::string &text) {
    // The keys are pressed again in each round, so they must be harmless to repeat: ctrl+a and
    // ctrl+c are, while ctrl+v could insert the text twice.
    return wait_until(
        [&] {
          keys(names);
          return offered(selection) == text;
        },
        10000ms, 300ms);
  }
  Image shot() { return screenshot(*display, win); }
  // Any pixel of that colour in the rows [y0, y1).
  bool has_pixel(const Image &img, uint32_t colour, int y0, int y1) {
    // The rows are clipped to the image, so a screenshot without rows gives false.
    for (int y = y0; y < y1 && y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.pixel(x, y) == colour) return true;
    return false;
  }
};

TEST_F(InputWindow, AddressFieldOffersTypesAndGoes) {
  show("/a.html", "A Page");
  keys({"ctrl+l"});
  // Focusing the field selects the whole address, which offers it as PRIMARY; the typing that
  // follows replaces it.
  EXPECT_TRUE(offers("primary", server.url("/a.html")));
  type(server.url("/b.html"));
  shot().save_png(shot_path("address"));
  keys({"Return"});
  EXPECT_NE(wait_for_window(*display, "B Page - Velt"), 0u);
  EXPECT_GE(server.requests("/b.html"), 1u);
  keys({"alt+Left"});
  EXPECT_NE(wait_for_window(*display, "A Page - Velt"), 0u);
}

TEST_F(InputWindow, ClipboardIntoTheAddressFieldLosesItsControls) {
  show("/a.html", "A Page");
  // The tab and the newline each become one blank on the way into the field.
  hold("clipboard", "a\tb\nc");
  keys({"ctrl+l"});
  keys({"ctrl+v"});
  // The paste arrives after its own round trip: copy until it shows.
  EXPECT_TRUE(copies({"ctrl+c"}, "clipboard", "a b c"));
}

TEST_F(InputWindow, ClicksSelectLinesAndOfferThemInThreeForms) {
  server.dir.write("www/lines.html",
                   "<!DOCTYPE html><meta charset=utf-8><title>Lines</title>"
                   "<style>body{margin:0;font:20px sans-serif}p{margin:0;height:40px}</style>"
                   "<p>alpha beta gamma<p>caf\xc3\xa9<p>\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1");
  show("/lines.html", "Lines");
  // Lines are 40 px high, so 10, 50 and 90 px down the page fall in the first, second and third.
  // Three clicks select the whole line.
  click(30, 34 + 10, 1, 3);
  EXPECT_TRUE(offers("primary", "alpha beta gamma"));
  // The names come in the order in which answer_data lists the atoms.
  EXPECT_EQ(offered("primary", "TARGETS"), "TARGETS\nUTF8_STRING\nSTRING\n");
  click(20, 34 + 50, 1, 3);
  // The accented letter is two bytes in UTF-8 but the single byte E9 in Latin-1.
  EXPECT_TRUE(wait_until([&] { return offered("primary", "STRING") == "caf\xe9"; }, 10000ms, 100ms));
  click(20, 34 + 90, 1, 3);
  // None of the five Greek letters exists in Latin-1, so each becomes one question mark, although
  // it takes two bytes in UTF-8.
  EXPECT_TRUE(wait_until([&] { return offered("primary", "STRING") == "?????"; }, 10000ms, 100ms));
  click(400, 300);
  keys({"ctrl+a"});
  EXPECT_TRUE(wait_until(
      [&] {
        // The text between the lines is left open; only the presence of all three is checked.
        std::string all = offered("primary");
        return all.find("alpha beta gamma") != std::string::npos &&
               all.find("caf\xc3\xa9") != std::string::npos &&
               all.find("\xce\xa9\xce\xbc") != std::string::npos;
      },
      10000ms, 100ms));
}

TEST_F(InputWindow, TextInputCopiesCutsAndPastes) {
  server.dir.write("www/field.html",
                   "<!DOCTYPE html><title>Field</title><style>body{margin:0}input{margin:10px;width:300px;"
                   "height:30px}</style><input id=f>");
  show("/field.html", "Field");
  // The field starts 10 px down the page and is 30 px high, so 25 px lies near its middle.
  click(100, 34 + 25);
  type("hello");
  EXPECT_TRUE(copies({"ctrl+a", "ctrl+c"}, "clipboard", "hello"));
  shot().save_png(shot_path("field"));
  // The copy before this left the whole text selected, so ctrl+x empties the field. Had the cut
  // failed, the next copy would give helloZ.
  keys({"ctrl+x", "End", "Z"});
  EXPECT_TRUE(copies({"ctrl+a", "ctrl+c"}, "clipboard", "Z"));
  hold("clipboard", "x\r\ny");
  keys({"ctrl+a", "ctrl+v"});
  // The carriage return and the newline are replaced one by one, hence two blanks.
  EXPECT_TRUE(copies({"ctrl+a", "ctrl+c"}, "clipboard", "x  y"));
}

TEST_F(InputWindow, ScrollbarZonePagesAndShowsTheThumb) {
  server.dir.write(
      "www/long.html",
      "<!DOCTYPE html><title>Long</title><style>body{margin:0}</style><div style='height:7000px'></div>");
  show("/long.html", "Long", {"-w", "800", "-H", "600"});
  const uint32_t grey = 0x8c8c8c;
  // The 566 px view shows a 45 px thumb at the top; 526 px down it starts 42 px lower.
  ASSERT_TRUE(wait_until([&] {
    Image i = shot();
    return !i.empty() && i.pixel(794, 50) == grey;
  }));
  // A click in the track below the thumb pages down. The thumb then covers rows 76 (34 + 42) to
  // 120 (76 + 45 - 1), so rows 75 and 121 must be free of it.
  click(795, 300);
  Image after;
  EXPECT_TRUE(wait_until([&] {
    after = shot();
    return after.pixel(794, 76) == grey && after.pixel(794, 75) != grey && after.pixel(794, 120) == grey &&
           after.pixel(794, 121) != grey;
  }));
  after.save_png(shot_path("scrolled"));
  // Row 50 is now above the thumb, so this pages up, back to rows 34 to 78.
  click(795, 50);
  EXPECT_TRUE(wait_until([&] {
    Image i = shot();
    return i.pixel(794, 34) == grey && i.pixel(794, 78) == grey;
  }));
  // Dragging the thumb by 250 px moves it with the pointer: darker while held.
  std::string w = std::to_string(win);
  // The press at row 60 grabs the thumb 26 px below its top. With the pointer at 310 the top is at
  // 284, so row 300 lies inside the thumb and row 280 above it.
  xdotool(*display, {"mousemove", "--window", w, "794", "60", "mousedown", "1"});
  EXPECT_TRUE(wait_until([&] { return shot().pixel(794, 60) == 0x5a5a5a; }));
  xdotool(*display, {"mousemove", "--window", w, "794", "310"});
  EXPECT_TRUE(wait_until([&] {
    Image i = shot();
    return i.pixel(794, 300) == 0x5a5a5a && i.pixel(794, 280) != 0x5a5a5a;
  }));
  // The release brings back the lighter grey but leaves the thumb where it was dragged.
  xdotool(*display, {"mouseup", "1"});
  EXPECT_TRUE(wait_until([&] {
    Image i = shot();
    return i.pixel(794, 300) == grey && i.pixel(794, 50) != grey;
  }));
}

TEST_F(InputWindow, DraggingBelowTheWindowScrollsAndSelects) {
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "<p>line " + std::to_string(i);
  server.dir.write("www/lines.html",
                   "<!DOCTYPE html><title>Many</title><style>body{margin:0;font:16px sans-serif}"
                   "p{margin:0;height:40px}</style>" +
                       lines);
  show("/lines.html", "Many", {"-w", "600", "-H", "400"});
  const uint32_t grey = 0x8c8c8c;
  // Row 36 is just below the top of the track, so it is grey only while the page is at or very
  // near its top. The check after the drag uses this to see that the page has scrolled.
  ASSERT_TRUE(wait_until([&] { return shot().pixel(594, 36) == grey; }));
  std::string w = std::to_string(win);
  // The press falls 6 px down the page at its left edge, so the selection begins with the first
  // line.
  xdotool(*display, {"mousemove", "--window", w, "0", "40", "mousedown", "1"});
  // All three rows are below the 400 px window. It still gets the motion, because X sends the
  // pointer's events to the window of the press while the button is held.
  for (int y : {420, 440, 460}) xdotool(*display, {"mousemove", "--window", w, "200", std::to_string(y)});
  EXPECT_TRUE(wait_until([&] { return shot().pixel(594, 36) != grey; }));
  xdotool(*display, {"mouseup", "1"});
  EXPECT_TRUE(wait_until([&] {
    std::string text = offered("primary");
    return text.rfind("line 0", 0) == 0 && text.find("line 9\n") != std::string::npos;
  })) << offered("primary");
}

TEST_F(InputWindow, FindBarHighlightsMatchesUntilEscape) {
  server.dir.write("www/find.html",
                   "<!DOCTYPE html><title>Find</title><style>body{margin:0;font:30px sans-serif}</style>"
                   "<p>alpha beta gamma</p>");
  show("/find.html", "Find", {"-w", "600", "-H", "400"});
  keys({"F3"});
  // Two rows above the bottom edge the bar's own colour shows, which tells that it is open before
  // the typing starts.
  ASSERT_TRUE(wait_until([&] { return shot().pixel(2, 400 - 2) == 0xdfe1e5; }));
  type("gamma");
  const uint32_t orange = 0xffca7f;
  Image found;
  // The rows leave out the toolbar and the bottom 28 px, so orange can only come from the page.
  // The assignment keeps the image that passed for saving.
  EXPECT_TRUE(wait_until([&] { return has_pixel(found = shot(), orange, 34, 400 - 28); }));
  found.save_png(shot_path("find"));
  keys({"Escape"});
  EXPECT_TRUE(wait_until([&] {
    // With the bar closed, the search for leftover orange goes down to the last row.
    Image i = shot();
    return i.pixel(2, 400 - 2) != 0xdfe1e5 && !has_pixel(i, orange, 34, 400);
  }));
}

TEST_F(InputWindow, MiddleClickOpensOnlyLinksThePageMayOpen) {
  std::string local = home.write("local.html", "<!DOCTYPE html><title>Local Page</title>");
  server.dir.write(
      "www/links.html",
      "<!DOCTYPE html><title>Links</title><style>body{margin:0;font:20px sans-serif}a{display:block;"
      "height:40px}</style><a href='file://" +
          local + "'>local</a><a href='/b.html?x=1&amp;y=2'>second</a>");
  show("/links.html", "Links");
  // The link under the pointer shows in the status box.
  xdotool(*display, {"mousemove", "--window", std::to_string(win), "30", std::to_string(34 + 50)});
  Image hovered;
  EXPECT_TRUE(wait_until([&] { return (hovered = shot()).pixel(400, hovered.height - 11) == 0xf0f0f0; }));
  hovered.save_png(shot_path("status"));
  // The local link is clicked first. Once the window of the second click has appeared, the first
  // click has had its turn too, so the check for the missing local window does not come too early.
  click(15, 34 + 10, 2);
  click(15, 34 + 50, 2);
  EXPECT_NE(wait_for_window(*display, "B Page - Velt"), 0u);
  EXPECT_EQ(find_window(*display, "Local Page - Velt"), 0u);
  // The new window took the keyboard.
  ASSERT_TRUE(focus_window(*display, win));
  keys({"ctrl+q"});
  // proc is the first window's process, so this checks that ctrl+q ends it with status 0.
  EXPECT_TRUE(proc->wait().exited(0));
}

TEST_F(InputWindow, AddressFieldKeysAfterTheWholeTextSelection) {
  show("/a.html", "A Page");
  // Backspace empties the field, so the typed address stands alone.
  keys({"ctrl+l", "BackSpace"});
  type(server.url("/b.html"));
  keys({"Return"});
  EXPECT_NE(wait_for_window(*display, "B Page - Velt"), 0u);
  // ArrowLeft keeps the text: the caret moves into it.
  keys({"ctrl+l", "End", "Left", "Left", "Left", "Left", "Left"});
  // Five steps left from the end of b.html put the caret before the dot, so the field ends in
  // bcopy.html.
  type("copy");
  EXPECT_TRUE(copies({"ctrl+c"}, "clipboard", server.url("/bcopy.html"))) << offered("clipboard");
}

TEST_F(InputWindow, FailedDebugScriptShowsInTheStatusBox) {
  show("/a.html", "A Page", {"-w", "600", "-H", "400"});
  keys({"ctrl+shift+j"});
  Image i;
  EXPECT_TRUE(wait_until([&] { return (i = shot()).pixel(250, 400 - 11) == 0xf0f0f0; }));
  i.save_png(shot_path("debug-js"));
}

// The toolbar at 800 px: buttons of 28 px with 4 px between, the field between them.
TEST_F(InputWindow, ToolbarButtonsAndTheAddressFieldAnswerClicks) {
  show("/a.html", "A Page", {"-w", "800", "-H", "400"});
  keys({"ctrl+l"});
  type(server.url("/b.html"));
  keys({"Return"});
  ASSERT_NE(wait_for_window(*display, "B Page - Velt"), 0u);
  // The buttons' centres are 32 px apart, 28 px of button and 4 px of gap: 18, 50 and 82. Row 17
  // is the middle of the toolbar.
  click(18, 17);  // back
  EXPECT_NE(wait_for_window(*display, "A Page - Velt"), 0u);
  click(50, 17);  // forward
  EXPECT_NE(wait_for_window(*display, "B Page - Velt"), 0u);
  // The page has been loaded before, so only a rise over this count proves the reload.
  size_t before = server.requests("/b.html");
  click(82, 17);  // reload
  EXPECT_TRUE(wait_until([&] { return server.requests("/b.html") > before; }, 10000ms, 100ms));
  // A press that leaves the button before the release does nothing.
  size_t a_loads = server.requests("/a.html");
  // The press is on the back button, which would lead to the first page. Its request count is
  // compared only at the end of the test, after the later steps have given a wrong load time to
  // show.
  xdotool(*display, {"mousemove", "--window", std::to_string(win), "18", "17", "mousedown", "1", "mousemove",
                     "--window", std::to_string(win), "400", "200", "mouseup", "1"});
  // The field: the first click takes the focus and offers the address;
  // typing replaces it.
  click(400, 17);
  EXPECT_TRUE(offers("primary", server.url("/b.html")));
  type("zz");
  EXPECT_TRUE(copies({"ctrl+c"}, "clipboard", "zz"));
  // A click in the focused field puts the caret there: at its start.
  click(108, 17);
  type("y");
  // ctrl+c copies the whole field without a selection, so this shows where the y went: before the
  // zz.
  EXPECT_TRUE(copies({"ctrl+c"}, "clipboard", "yzz"));
  keys({"Escape"});
  EXPECT_EQ(server.requests("/a.html"), a_loads) << "the dragged-off press went back";
  click(782, 17);  // settings
  EXPECT_NE(wait_for_window(*display, "Settings - Velt"), 0u);
  shot().save_png(shot_path("toolbar-settings"));
}

}  // namespace
