// A window holding a VeltView under Xvfb and Openbox, with pages from a
// loopback HTTP server: pixels, scale, scrolling, links, new windows, zoom,
// preconditions, the selections and the program's own crash handler.
// Each test runs in a process of its own (ONE_TEST_PER_PROCESS says why).
#include <gtest/gtest.h>
// After gtest: Xlib's None macro clashes with a gtest type.
#include <arpa/inet.h>
#include <gdk/gdkx.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gtk_helpers.h"
#include "harness.h"
#include "velt-view.h"

using namespace harness;

namespace {

using gtk_test::pump;
using gtk_test::pump_until;
using gtk_test::WindowFixture;

// Shows pages from a temporary folder in a real window, sends pointer and key input with xdotool,
// and judges the result by pixels, scroll position, signals and clipboard text. SetUp writes the
// pages, waits until the server accepts connections and starts the display. Each test opens its
// window itself, because scale, theme and extension folder are taken from the environment at
// startup and have to be set before that. Signal handlers append to a Seen or a list on the test's
// stack, and the tests poll these with pump_until, which keeps the main loop running.
bool port_open(const std::string &port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Success means the server is listening; the connection is closed again without a request.
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

std::string stripes_page() {
  std::string page =
      "<!DOCTYPE html><title>Stripes</title><style>body{margin:0}div{height:60px}"
      ".a{background:#880000}.b{background:#000088}.last{background:#00cc00}</style>";
  // Stripes 0 to 38 alternate, even ones red and odd ones blue, so the last before the green one
  // is red. With the green one there are 40 stripes of 60 pixels, 2400 in all.
  for (int i = 0; i < 39; ++i) page += i % 2 ? "<div class=b></div>" : "<div class=a></div>";
  return page + "<div class=last></div>";
}

const char link_page[] =
    "<!DOCTYPE html><title>Links</title><style>body{margin:0}a{display:block;width:200px;height:100px;"
    "background:#eeeeee}</style><a href='/check.html'>go</a>";

struct ViewTest : ::testing::Test, WindowFixture {
  TempDir www{"velt-gtk-www"}, ext{"velt-gtk-ext"};
  std::unique_ptr<Process> server;
  // Chosen when the fixture is built, so url() is usable before the server runs.
  std::string port = free_port();

  void SetUp() override {
    ONE_TEST_PER_PROCESS();
    www.write(
        "check.html",
        "<!DOCTYPE html><title>Check Page</title><style>html,body{margin:0;background:#c00}</style><p>x");
    www.write("box.html",
              "<!DOCTYPE html><title>Box</title><style>html,body{margin:0;background:#fff}"
              "div{width:50px;height:50px;background:#0000ff}</style><div></div>");
    www.write("stripes.html", stripes_page());
    www.write("links.html", link_page);
    www.write("notitle.html", "<!DOCTYPE html><p>no title here");
    www.write("text.html", "<!DOCTYPE html><title>Text</title><p>Alpha beta gamma</p>");
    www.write("field.html",
              "<!DOCTYPE html><title>Field</title><style>body{margin:0}input{margin:20px;width:300px;"
              "font-size:20px}</style><input id=f><p>Page text</p>");
    www.write("find.html", "<!DOCTYPE html><title>Find</title><p>apple pear apple plum");
    // The script is a line for the fake script extension in FAKE_SCRIPT_DIR and not JavaScript;
    // the words after "alert" are the text the page shows.
    www.write("alert.html", "<!DOCTYPE html><title>Alert</title><script>alert Hello from the page</script>");
    // The background is set for the dark scheme alone, so a light page stays white and one pixel
    // tells the two apart.
    www.write("scheme.html",
              "<!DOCTYPE html><title>Scheme</title><style>html,body{margin:0;height:100%}"
              "@media (prefers-color-scheme: dark){body{background:#123456}}</style><p>Scheme");
    server = std::make_unique<Process>(std::vector<std::string>{
        "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", www.path(), port});
    // A load sent before the server listens would fail, so SetUp waits here and prints the
    // server's errors if it does not come up.
    ASSERT_TRUE(wait_until([&] { return port_open(port); })) << server->err();
    // A folder of the test's own by default; the script tests set another one before they create a
    // view.
    setenv("VELT_EXT_DIR", ext.path().c_str(), 1);
    start_display();
  }
  void TearDown() override { close_window(); }
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + port + path; }

  // A 400 x 300 window holding a new view, on screen.
  void open_window(int scale = 1) {
    // GTK reads this when it opens the display, so it has to be set before the window is made. The
    // window stays 400 x 300 in GTK's units and is 800 x 600 device pixels at scale 2.
    if (scale != 1) setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
    ASSERT_TRUE(WindowFixture::open_window("view test"));
  }
  bool focus() {
    // Handles waiting events first, so the window is up to date when the focus is asked for.
    pump();
    return focus_window(*display, xid());
  }
  // The address is compared as well as the loading state, because the previous page may still be
  // there, fully loaded, right after the request.
  void load(const std::string &path) {
    velt_view_load_uri(view, url(path).c_str());
    ASSERT_TRUE(
        pump_until([&] { return !velt_view_is_loading(view) && velt_view_get_uri(view) == url(path); }));
  }
  void save(const std::string &name) { shot().save_png(build_dir() + "/tests/velt-gtk-" + name + ".png"); }
  // Reads the vertical adjustment, which the view keeps in step with its scroll position.
  double scroll() const {
    return gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)));
  }
};

struct Seen {
  std::vector<std::string> titles, uris, hovered, created;
  // Loading states in order, 1 for loading and 0 for done.
  std::vector<int> loading;
  int zoom_notes = 0;
};

void on_title(GObject *o, GParamSpec *, Seen *s) {
  s->titles.push_back(velt_view_get_title(VELT_VIEW(o)));
}
void on_uri(GObject *o, GParamSpec *, Seen *s) {
  s->uris.push_back(velt_view_get_uri(VELT_VIEW(o)));
}
void on_loading(GObject *o, GParamSpec *, Seen *s) {
  s->loading.push_back(velt_view_is_loading(VELT_VIEW(o)));
}
void on_zoom(GObject *, GParamSpec *, Seen *s) {
  s->zoom_notes++;
}
void on_hover(VeltView *, const char *uri, Seen *s) {
  s->hovered.push_back(uri);
}
// Returns no new widget. The tests expect the view then to stay on its page, while without a
// handler it opens the link in place.
GtkWidget *on_create(VeltView *, const char *uri, Seen *s) {
  s->created.push_back(uri);
  return nullptr;
}

TEST_F(ViewTest, PageShowsWithItsTitleAddressAndLoadingState) {
  open_window();
  Seen seen;
  // Connected before the load, so that the first change is recorded too.
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &seen);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri), &seen);
  g_signal_connect(view, "notify::loading", G_CALLBACK(on_loading), &seen);
  load("/check.html");
  EXPECT_TRUE(shows(200, 150, 0xcc0000));
  save("check");
  ASSERT_FALSE(seen.titles.empty());
  EXPECT_EQ(seen.titles.back(), "Check Page");
  ASSERT_FALSE(seen.uris.empty());
  EXPECT_EQ(seen.uris.back(), url("/check.html"));
  // One start and one end, with no repeated notification between them.
  EXPECT_EQ(seen.loading, (std::vector<int>{1, 0}));
  gchar *title = nullptr;
  // g_object_get hands out a copy of the string, which the caller frees.
  g_object_get(view, "title", &title, nullptr);
  EXPECT_STREQ(title, "Check Page");
  g_free(title);
}

TEST_F(ViewTest, ScaleTwoPaintsDevicePixels) {
  open_window(2);
  load("/box.html");
  // The 50 pixel box covers 100 device pixels at scale 2, so 80 is inside it; at scale 1 the same
  // point is white.
  EXPECT_TRUE(shows(80, 80, 0x0000ff));
  EXPECT_EQ(shot().width, 800);
  save("scale2");
}

// Pointer positions reach the shell in device pixels.
TEST_F(ViewTest, ScaleTwoHoversInDevicePixels) {
  open_window(2);
  load("/links.html");
  Seen seen;
  g_signal_connect(view, "link-hovered", G_CALLBACK(on_hover), &seen);
  ASSERT_TRUE(focus());
  std::string id = std::to_string(xid());
  // xdotool counts device pixels, in which the 200 x 100 link covers 400 x 200. The point is on
  // the link, but would miss it if 300 were taken as a page position.
  xdo({"mousemove", "--window", id, "300", "150"});
  ASSERT_TRUE(pump_until([&] { return !seen.hovered.empty(); }));
  EXPECT_EQ(seen.hovered.back(), url("/check.html"));
  // Beside the link at 2x, though over it were positions halved.
  xdo({"mousemove", "--window", id, "500", "100"});
  // Leaving the link is reported as a second hover with an empty address.
  ASSERT_TRUE(pump_until([&] { return seen.hovered.size() >= 2; }));
  EXPECT_EQ(seen.hovered.back(), "");
}

TEST_F(ViewTest, ScaleOneLeavesThatPixelWhite) {
  open_window();
  load("/box.html");
  EXPECT_TRUE(shows(40, 40, 0x0000ff));
  EXPECT_TRUE(shows(80, 80, 0xffffff));
}

TEST_F(ViewTest, WheelStepAndEndKeyScroll) {
  open_window();
  load("/stripes.html");
  ASSERT_TRUE(shows(200, 10, 0x880000));
  ASSERT_TRUE(focus());
  // The wheel acts on what is under the pointer, so it is moved over the view first.
  xdo({"mousemove", "--window", std::to_string(xid()), "200", "150"});
  // Button 5 is one wheel step down. It scrolls 60 pixels, exactly one stripe, so the top of the
  // window turns from red to blue.
  xdo({"click", "5"});
  EXPECT_TRUE(pump_until([&] { return scroll() == 60; })) << scroll();
  EXPECT_TRUE(shows(200, 10, 0x000088));
  // The page is 2400 high and the window 300, so the end is at offset 2100. The green stripe then
  // fills rows 240 to 299, and row 239 belongs to the red one above it.
  xdo({"key", "End"});
  EXPECT_TRUE(shows(200, 299, 0x00cc00));
  EXPECT_TRUE(shows(200, 240, 0x00cc00));
  EXPECT_TRUE(shows(200, 239, 0x880000));
  save("end");
}

TEST_F(ViewTest, SmoothScrollingCarriesTheFraction) {
  open_window();
  load("/stripes.html");
  GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(view));
  for (double want : {0.0, 1.0}) {
    GdkEvent *e = gdk_event_new(GDK_SCROLL);
    // The event owns this reference and gdk_event_free drops it, so the window must be referenced
    // here.
    e->scroll.window = GDK_WINDOW(g_object_ref(w));
    e->scroll.direction = GDK_SCROLL_SMOOTH;
    // At the 60 pixels a wheel step scrolls, 0.01 makes 0.6 pixels. The first event leaves the
    // position at 0; the second brings the sum to 1.2 and the position to 1, which works only if
    // the remainder is kept.
    e->scroll.delta_y = 0.01;
    e->scroll.x = 200;
    e->scroll.y = 150;
    // Hands the event straight to the widget, so the exact delta arrives without passing through
    // the X server.
    gtk_widget_event(GTK_WIDGET(view), e);
    gdk_event_free(e);
    pump_until([&] { return scroll() == want; }, 3000ms);
    EXPECT_EQ(scroll(), want);
  }
}

TEST_F(ViewTest, LinksHoverAndOpenInNewWindowsOrInPlace) {
  open_window();
  load("/links.html");
  Seen seen;
  g_signal_connect(view, "link-hovered", G_CALLBACK(on_hover), &seen);
  // The id is kept so that this handler alone can be disconnected later.
  gulong create = g_signal_connect(view, "create", G_CALLBACK(on_create), &seen);
  ASSERT_TRUE(focus());
  std::string id = std::to_string(xid());
  xdo({"mousemove", "--window", id, "50", "50"});
  ASSERT_TRUE(pump_until([&] { return !seen.hovered.empty(); }));
  EXPECT_EQ(seen.hovered.back(), url("/check.html"));
  xdo({"mousemove", "--window", id, "300", "250"});
  // The second report is the empty one for leaving the link.
  ASSERT_TRUE(pump_until([&] { return seen.hovered.size() >= 2; }));
  EXPECT_EQ(seen.hovered.back(), "");
  xdo({"mousemove", "--window", id, "50", "50"});
  // A middle click asks for a new window: "create" carries the address and the view stays on its
  // page.
  xdo({"click", "2"});
  ASSERT_TRUE(pump_until([&] { return !seen.created.empty(); }));
  EXPECT_EQ(seen.created.back(), url("/check.html"));
  pump();
  EXPECT_EQ(velt_view_get_uri(view), url("/links.html"));
  // Control with a left click must do the same as the middle click.
  xdo({"keydown", "ctrl"});
  xdo({"click", "1"});
  xdo({"keyup", "ctrl"});
  ASSERT_TRUE(pump_until([&] { return seen.created.size() == 2; }));
  EXPECT_EQ(seen.created.back(), url("/check.html"));
  EXPECT_EQ(velt_view_get_uri(view), url("/links.html"));
  // With no "create" handler left, the next middle click loads the link in this view.
  g_signal_handler_disconnect(view, create);
  xdo({"click", "2"});
  EXPECT_TRUE(pump_until([&] { return velt_view_get_uri(view) == url("/check.html"); }));
  EXPECT_TRUE(shows(200, 150, 0xcc0000));
  EXPECT_EQ(seen.created.size(), 2u);
  // The side buttons go back and forward.
  EXPECT_TRUE(pump_until([&] { return velt_view_can_go_back(view); }));
  // Button 8 goes back and button 9 forward. Back is possible because the middle click above added
  // a page to the history.
  xdo({"click", "8"});
  EXPECT_TRUE(pump_until([&] { return velt_view_get_uri(view) == url("/links.html"); }));
  xdo({"click", "9"});
  EXPECT_TRUE(pump_until([&] { return velt_view_get_uri(view) == url("/check.html"); }));
}

TEST_F(ViewTest, ZoomIsClampedAndNotifiedOnChange) {
  open_window();
  Seen seen;
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom), &seen);
  // The level is held between 0.25 and 5: 9 becomes 5 with one notification, and setting 5 again
  // gives none because nothing changes. 0.1 then becomes 0.25 with the second one.
  velt_view_set_zoom_level(view, 9);
  EXPECT_EQ(velt_view_get_zoom_level(view), 5);
  EXPECT_EQ(seen.zoom_notes, 1);
  velt_view_set_zoom_level(view, 5);
  EXPECT_EQ(seen.zoom_notes, 1);
  velt_view_set_zoom_level(view, 0.1);
  EXPECT_EQ(velt_view_get_zoom_level(view), 0.25);
  EXPECT_EQ(seen.zoom_notes, 2);
  // Setting the property has to have the same effect as calling the setter.
  g_object_set(view, "zoom-level", 2.0, nullptr);
  EXPECT_EQ(velt_view_get_zoom_level(view), 2);
}

TEST_F(ViewTest, ZoomEnlargesThePage) {
  open_window();
  load("/box.html");
  ASSERT_TRUE(shows(80, 80, 0xffffff));
  velt_view_set_zoom_level(view, 2);
  // Zoom 2 widens the box from 50 to 100 pixels, so 80 turns blue. The point at 120 has to stay
  // white, which shows that the page was scaled and not just filled.
  EXPECT_TRUE(shows(80, 80, 0x0000ff));
  EXPECT_TRUE(shows(120, 120, 0xffffff));
}

TEST_F(ViewTest, PreconditionsAndPropertyIdsWarn) {
  open_window();
  // Expected messages are matched in the order they are added, so each one is set just before its
  // call; the assertion at the end covers them together.
  g_test_expect_message("velt", G_LOG_LEVEL_CRITICAL,
                        "velt_view_load_uri: assertion 'VELT_IS_VIEW(v) && uri' failed");
  velt_view_load_uri(nullptr, "x");
  g_test_expect_message("velt", G_LOG_LEVEL_CRITICAL,
                        "velt_view_load_uri: assertion 'VELT_IS_VIEW(v) && uri' failed");
  velt_view_load_uri(view, nullptr);
  g_test_expect_message("velt", G_LOG_LEVEL_CRITICAL,
                        "velt_view_get_zoom_level: assertion 'VELT_IS_VIEW(v)' failed");
  EXPECT_EQ(velt_view_get_zoom_level(nullptr), 1);
  // The star stands for the rest of the file name and the line number, so edits to the view's
  // source do not break the match.
  g_test_expect_message(
      "velt", G_LOG_LEVEL_WARNING,
      "gtk/velt-view:*: invalid property id 99 for \"uri\" of type 'GParamString' in 'VeltView'");
  GParamSpec *uri_property = g_object_class_find_property(G_OBJECT_GET_CLASS(view), "uri");
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  // Calls the class function directly, because g_object_get_property looks properties up by name
  // and would not pass on an unknown id such as 99.
  G_OBJECT_GET_CLASS(view)->get_property(G_OBJECT(view), 99, &value, uri_property);
  g_value_unset(&value);
  g_test_assert_expected_messages();
}

TEST_F(ViewTest, PageWithoutTitleAnswersItsAddress) {
  open_window();
  load("/notitle.html");
  // Without a title the getter answers the address, so a program has something to show.
  EXPECT_EQ(velt_view_get_title(view), url("/notitle.html"));
}

TEST_F(ViewTest, EmptyAllocationKeepsOnePixel) {
  open_window();
  GtkAllocation none{0, 0, 0, 0};
  // With a width of zero the adjustment must still have an upper bound and page size of 1, not 0.
  gtk_widget_size_allocate(GTK_WIDGET(view), &none);
  GtkAdjustment *h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
  EXPECT_EQ(gtk_adjustment_get_upper(h), 1);
  EXPECT_EQ(gtk_adjustment_get_page_size(h), 1);
  // The next layout gives the view its real size again, and the upper bound returns to the
  // window's 400.
  gtk_widget_queue_resize(window);
  EXPECT_TRUE(pump_until([&] { return gtk_adjustment_get_upper(h) == 400; }));
}

TEST_F(ViewTest, SelectAllAndCopyReachTheSelections) {
  open_window();
  load("/text.html");
  ASSERT_TRUE(focus());
  xdo({"key", "ctrl+a"});
  EXPECT_TRUE(pump_until([&] { return velt_view_has_selection(view); }));
  // Selecting is enough to offer the text as the primary selection; the clipboard gets it only
  // after the copy below.
  EXPECT_NE(xclip_out("primary").find("Alpha beta gamma"), std::string::npos);
  xdo({"key", "ctrl+c"});
  std::string clipboard;
  EXPECT_TRUE(pump_until([&] {
    return (clipboard = xclip_out("clipboard")).find("Alpha beta gamma") != std::string::npos;
  })) << clipboard;
  save("select-all");
}

TEST_F(ViewTest, FieldTakesTypedTextAndItsShortcuts) {
  open_window();
  load("/field.html");
  ASSERT_TRUE(focus());
  std::string id = std::to_string(xid());
  // The field begins 20 pixels from the top and left, so this point is inside it and the click
  // gives it the focus.
  xdo({"mousemove", "--window", id, "100", "35"});
  xdo({"click", "1"});
  xdo({"type", "hello"});
  xdo({"key", "ctrl+a"});
  xdo({"key", "ctrl+c"});
  std::string clipboard;
  EXPECT_TRUE(pump_until([&] { return (clipboard = xclip_out("clipboard")) == "hello"; })) << clipboard;
  save("field");
  // Control+A selected the field's text, not the page's.
  EXPECT_EQ(xclip_out("primary").find("Page text"), std::string::npos);
  xdo({"key", "ctrl+x"});
  char *left = nullptr;
  // Cutting leaves nothing selected, which the getter answers with null. Each pass frees the text
  // of the pass before, and the call after the loop frees the last one if the wait ran out.
  EXPECT_TRUE(pump_until([&] {
    g_free(left);
    left = velt_view_get_selected_text(view);
    return left == nullptr;
  }));
  g_free(left);
  // Two pastes give "hellohello", which differs from the "hello" already on the clipboard, so the
  // final check cannot be met by the old copy.
  xdo({"key", "ctrl+v"});
  xdo({"key", "ctrl+v"});
  xdo({"key", "ctrl+a"});
  xdo({"key", "ctrl+c"});
  EXPECT_TRUE(pump_until([&] { return (clipboard = xclip_out("clipboard")) == "hellohello"; })) << clipboard;
}

// A partial repaint that differs from a full one is reported on standard error.
TEST_F(ViewTest, PartialRepaintsMatchFullOnes) {
  // Set before the view exists, so that the first paint is covered as well.
  setenv("VELT_DEBUG_PAINT", "1", 1);
  std::string log = www.path() + "/stderr.txt";
  // A second descriptor for standard error, so it can be put back after freopen has sent the
  // stream to the log file.
  int saved = dup(2);
  ASSERT_TRUE(freopen(log.c_str(), "w", stderr));
  open_window();
  load("/stripes.html");
  ASSERT_TRUE(focus());
  xdo({"mousemove", "--window", std::to_string(xid()), "200", "150"});
  xdo({"click", "5"});
  xdo({"click", "5"});
  xdo({"key", "Down"});
  xdo({"key", "End"});
  xdo({"key", "Home"});
  EXPECT_TRUE(pump_until([&] { return scroll() == 0; }));
  EXPECT_TRUE(shows(200, 10, 0x880000));
  // Buffered text has to reach the log before the descriptor is switched back, or it would be
  // missing from the file read below.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text = file_text(log);
  EXPECT_EQ(text.find("partial redraw differs"), std::string::npos) << text;
}

// Light text in the GTK theme means a dark one: pages get the dark scheme.
TEST_F(ViewTest, DarkThemeGivesPagesTheDarkScheme) {
  // GTK picks its theme as it starts, so this comes before the window is opened.
  setenv("GTK_THEME", "Adwaita:dark", 1);
  open_window();
  load("/scheme.html");
  EXPECT_TRUE(shows(300, 250, 0x123456));
  save("dark");
}

TEST_F(ViewTest, LightThemeGivesPagesTheLightScheme) {
  setenv("GTK_THEME", "Adwaita", 1);
  open_window();
  load("/scheme.html");
  EXPECT_TRUE(shows(300, 250, 0xffffff));
}

TEST_F(ViewTest, ThemeChangeRepaintsInTheNewScheme) {
  // GTK_THEME takes precedence over the settings, so the switch below would have no effect while
  // it is set.
  unsetenv("GTK_THEME");
  open_window();
  load("/scheme.html");
  ASSERT_TRUE(shows(300, 250, 0xffffff));
  // No reload follows: the page already on screen has to be repainted with its dark style.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_TRUE(shows(300, 250, 0x123456));
}

TEST_F(ViewTest, FindCountsAndStepsThroughMatches) {
  open_window();
  load("/find.html");
  int current = -1;
  // The return value is the number of matches and current the position of the chosen one, counted
  // from 1. Repeating the search moves from 1 to 2, and a null pointer is accepted for current.
  EXPECT_EQ(velt_view_find(view, "apple", 1, &current), 2);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(velt_view_find(view, "apple", 1, &current), 2);
  EXPECT_EQ(current, 2);
  EXPECT_EQ(velt_view_find(view, "apple", 1, nullptr), 2);
  // With no match, the position is 0 and the earlier match does not stay selected.
  EXPECT_EQ(velt_view_find(view, "kiwi", 1, &current), 0);
  EXPECT_EQ(current, 0);
  EXPECT_FALSE(velt_view_has_selection(view));
  EXPECT_EQ(velt_view_get_selected_text(view), nullptr);
}

void on_alert(VeltView *, const char *text, std::vector<std::string> *seen) {
  seen->push_back(text);
}

TEST_F(ViewTest, PageAlertIsEmitted) {
  // Replaces the folder from SetUp, which works because no view exists yet.
  setenv("VELT_EXT_DIR", FAKE_SCRIPT_DIR, 1);
  open_window();
  std::vector<std::string> alerts;
  g_signal_connect(view, "alert", G_CALLBACK(on_alert), &alerts);
  load("/alert.html");
  EXPECT_TRUE(pump_until([&] { return !alerts.empty(); }));
  EXPECT_EQ(alerts, (std::vector<std::string>{"Hello from the page"}));
}

TEST_F(ViewTest, ScriptsOffRunsNoPageScript) {
  setenv("VELT_EXT_DIR", FAKE_SCRIPT_DIR, 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The two properties are given at construction, so the window is built by hand here instead of
  // through open_window.
  view = VELT_VIEW(g_object_new(VELT_TYPE_VIEW, "scripts", FALSE, "private", TRUE, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  // Each starts with the opposite of the expected value, so a property that is not written is
  // noticed.
  gboolean scripts = TRUE, private_ = FALSE;
  g_object_get(view, "scripts", &scripts, "private", &private_, nullptr);
  EXPECT_FALSE(scripts);
  EXPECT_TRUE(private_);
  std::vector<std::string> alerts;
  g_signal_connect(view, "alert", G_CALLBACK(on_alert), &alerts);
  load("/alert.html");
  // One more turn of the main loop, so that an alert still waiting would be recorded before the
  // check.
  pump();
  EXPECT_TRUE(alerts.empty());
}

bool own_handler_ran;
void own_handler(int) {
  own_handler_ran = true;
}

TEST_F(ViewTest, ProgramKeepsItsOwnCrashHandler) {
  struct sigaction mine {};
  mine.sa_handler = own_handler;
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  // Installed before the first view, because that is when the engine puts in its own crash
  // handlers and must find this one.
  ASSERT_EQ(sigaction(SIGSEGV, &mine, &before), 0);
  struct sigaction ill {};
  sigaction(SIGILL, nullptr, &ill);
  // SIGILL has to be at its default here; otherwise a handler found later could not be credited to
  // the engine.
  ASSERT_EQ(ill.sa_handler, SIG_DFL);
  open_window();
  struct sigaction now {};
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_EQ(now.sa_handler, own_handler);
  // A signal the program left alone gets the crash report.
  sigaction(SIGILL, nullptr, &ill);
  EXPECT_NE(ill.sa_handler, SIG_DFL);
  // Puts the former SIGSEGV handling back, so that a crash during teardown is not swallowed by
  // own_handler.
  sigaction(SIGSEGV, &before, nullptr);
}

}  // namespace
