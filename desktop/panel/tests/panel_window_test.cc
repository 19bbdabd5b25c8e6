// ombel-panel under Xvfb with Openbox and a private bus: the bar, its
// struts, reloads, monitors, task buttons and desktop switching.
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "panel_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11/ewmh.h"

namespace {

using namespace std::chrono_literals;
using harness::Image;
using namespace panel_test;

// Mapped popup menus on the root (GTK's menus are override-redirect windows
// of type _NET_WM_WINDOW_TYPE_POPUP_MENU).
int popup_menus(Display *dpy) {
  // Counts only direct children of the root that are viewable at this moment, so a caller polls
  // it: 1 after a menu opens, 2 once its submenu is up as well. A failed XQueryTree counts as no
  // menus.
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return 0;
  Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom menu = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  int count = 0;
  for (unsigned i = 0; i < n; i++) {
    XWindowAttributes attrs;
    // A child listed by XQueryTree can be destroyed before its attributes are asked for. Xlib's
    // default handler would end the whole test process on that BadWindow error, so the trap covers
    // the request and the window is skipped as unmapped.
    XErrorTrap trap(dpy);
    bool mapped = XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable;
    trap.end();
    if (!mapped) continue;
    XProperty p = x_get_property(dpy, children[i], type, XA_ATOM);
    if (p && p.item(0) == menu) count++;
  }
  if (children) XFree(children);
  return count;
}

// Gives an empty vector when the command was not called, so a comparison with the expected
// arguments fails normally instead of indexing an empty list.
std::vector<std::string> first_argv(const harness::FakeCommands &fakes, const std::string &name) {
  std::vector<harness::FakeCall> calls = fakes.calls(name);
  return calls.empty() ? std::vector<std::string>{} : calls[0].argv;
}

// The pictures are for a person to look at after a run; no test reads them back.
void save_shot(const Image &img, const std::string &name) {
  img.save_png(harness::build_dir() + "/tests/" + name);
}

TEST(PanelWindow, BarAlongTheTopWithStruts) {
  PanelSession s;
  s.start();
  Window bar = s.wait_bar();
  ASSERT_NE(bar, 0u) << s.err();
  Rect r = window_rect(s.dpy(), bar);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.w, 1024);
  EXPECT_EQ(r.h, 30);
  EXPECT_EQ(s.bars().size(), 1u);

  XProperty type = x_get_property(s.dpy(), bar, XInternAtom(s.dpy(), "_NET_WM_WINDOW_TYPE", False), XA_ATOM);
  ASSERT_TRUE(type);
  EXPECT_EQ(type.item(0), XInternAtom(s.dpy(), "_NET_WM_WINDOW_TYPE_DOCK", False));
  // The twelve values are the left, right, top and bottom widths, then a start and end for each
  // edge. Top is 30 at index 2, and its range at indices 8 and 9 is 0 to 1023, because the end is
  // inclusive on a 1024 pixel wide screen.
  EXPECT_EQ(cardinals(s.dpy(), bar, "_NET_WM_STRUT_PARTIAL"),
            (std::vector<long>{0, 0, 30, 0, 0, 0, 0, 0, 0, 1023, 0, 0}));
  EXPECT_EQ(cardinals(s.dpy(), bar, "_NET_WM_STRUT"), (std::vector<long>{0, 0, 30, 0}));
  // The window manager computes the work area after it has seen the strut, so this is polled. The
  // first four values are x, y, width and height of the first desktop: y is 30 and the height is
  // 768 - 30 = 738.
  EXPECT_TRUE(harness::wait_until([&] {
    std::vector<long> wa = cardinals(s.dpy(), s.root(), "_NET_WORKAREA");
    return wa.size() >= 4 && wa[1] == 30 && wa[3] == 738;
  }));
  EXPECT_TRUE(s.wait_log("ombel-panel: 1 panel(s), height 30\n")) << s.err();

  // The bar in the theme's background; the desktop buttons of Openbox's four
  // desktops, the first one current in the selection colour.
  Image img;
  // The result of the wait is ignored on purpose of the checks below: img keeps the last shot
  // taken, so on a timeout the picture is still saved and the expectations report what differs.
  harness::wait_until([&] {
    img = s.shot();
    return img.pixel(600, 3) == BG && find_color(img, SEL, {0, 0, 200, 30}).count > 40;
  });
  save_shot(img, "panel-bar.png");
  EXPECT_EQ(img.pixel(600, 3), BG);
  EXPECT_EQ(img.pixel(300, 27), BG);
  EXPECT_GT(find_color(img, SEL, {0, 0, 200, 30}).count, 40);
}

// One panel process serves the whole test. Each s.run starts a second, short-lived invocation, and
// the log lines and bar windows of the first show what that invocation caused.
TEST(PanelWindow, CommandLine) {
  PanelSession s;
  s.start();
  Window bar = s.wait_bar();
  ASSERT_NE(bar, 0u) << s.err();
  ASSERT_TRUE(s.wait_log("panel(s)"));

  harness::RunResult help = s.run({"--help"});
  EXPECT_TRUE(help.exited(0)) << help.err;
  EXPECT_EQ(help.out, "Usage: ombel-panel [--reload|--quit]\n");
  // The help text is printed even though an unknown argument follows it.
  harness::RunResult h = s.run({"-h", "--unknown"});
  EXPECT_EQ(h.out, "Usage: ombel-panel [--reload|--quit]\n");

  // A plain launch and unknown arguments change nothing.
  EXPECT_TRUE(s.run({}).exited(0));
  EXPECT_TRUE(s.run({"--bogus"}).exited(0));
  // Nothing is expected to happen, so there is no event to wait for. 600 ms is twice the 300 ms in
  // which reloads are gathered, long enough for a wrongly triggered rebuild to show up in the log.
  usleep(600000);
  EXPECT_EQ(count_of(s.err(), "panel(s)"), 1u) << s.err();
  // Comparing window ids, not just the number of bars, also catches a bar that was destroyed and
  // created again.
  EXPECT_EQ(s.bars(), std::vector<Window>{bar});
  EXPECT_TRUE(s.panel()->running());

  // Several reloads within 300 ms give one rebuild.
  EXPECT_TRUE(s.run({"--reload", "--reload", "--reload"}).exited(0));
  EXPECT_TRUE(s.wait_log("panel(s)", 2));
  // The wait above ends at the second build line; this pause gives a third one time to appear, so
  // the exact count that follows means something.
  usleep(600000);
  EXPECT_EQ(count_of(s.err(), "panel(s)"), 2u) << s.err();

  // With both arguments in one call the quit still takes effect, and the panel ends with status 0.
  EXPECT_TRUE(s.run({"--reload", "--quit"}).exited(0));
  harness::RunResult end = s.panel()->wait(10000ms);
  EXPECT_TRUE(end.exited(0)) << end.err;
}

// Covers both limits and the default: a height of 100 becomes 48, 10 becomes 24, and a file
// without the key gives 30. The last case also shows that a reload drops the height of the file
// before it.
TEST(PanelWindow, HeightClampedOnReload) {
  PanelSession s;
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  ASSERT_TRUE(s.wait_log("panel(s)"));

  struct Case {
    const char *conf;
    int height;
  } cases[] = {{"[panel]\nheight=100\n", 48}, {"[panel]\nheight=10\n", 24}, {"[clock]\nright=true\n", 30}};
  // Starts at 1 for the build already awaited above. Each case adds one, so the wait inside the
  // loop asks for a build line that this reload produced.
  size_t builds = 1;
  for (const Case &c : cases) {
    s.home().write(".config/ombel/panel.conf", c.conf);
    EXPECT_TRUE(s.run({"--reload"}).exited(0));
    Window bar = s.wait_bar(c.height);
    ASSERT_NE(bar, 0u) << c.conf << s.err();
    builds++;
    // The line follows the new bar; the first build's line may have the same height.
    EXPECT_TRUE(s.wait_log("panel(s)", builds)) << s.err();
    std::string line = "ombel-panel: 1 panel(s), height " + std::to_string(c.height) + "\n";
    EXPECT_TRUE(s.wait_log(line)) << s.err();
    // Index 2 is the top width, so the reserved space has to follow the clamped height and not the
    // one written in the file.
    EXPECT_EQ(cardinals(s.dpy(), bar, "_NET_WM_STRUT")[2], c.height);
  }
}

TEST(PanelWindow, ConfigurationSavedOnDiskRebuilds) {
  PanelSession s;
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  // A file written in place of the old one (moved in) is read without --reload.
  s.home().write(".config/ombel/panel.conf.new", "[panel]\nheight=40\n");
  // The new file is written under another name in the same directory, so the rename replaces
  // panel.conf in one step and the panel sees a move rather than a write to the file.
  std::string dir = s.home().config() + "/ombel/";
  ASSERT_EQ(rename((dir + "panel.conf.new").c_str(), (dir + "panel.conf").c_str()), 0);
  EXPECT_NE(s.wait_bar(40), 0u) << s.err();
  // Deleting the file has to trigger a rebuild too, and the bar returns to the default height of
  // 30.
  ASSERT_EQ(unlink((dir + "panel.conf").c_str()), 0);
  EXPECT_NE(s.wait_bar(30), 0u) << s.err();
}

// Xvfb has one RandR output, and GDK counts only monitors that carry one,
// so a monitor set with xrandr --setmonitor on that output is the bar's.
TEST(PanelWindow, BarFollowsTheMonitors) {
  PanelSession s;
  // Set before the panel starts, so its first build already sees the monitor. The geometry is
  // width/mm x height/mm + x + y: 512 by 768 pixels at x 512, the right half of the 1024 pixel
  // screen.
  harness::RunResult set = s.tool({"xrandr", "--setmonitor", "RIGHT", "512/135x768/203+512+0", "screen"});
  ASSERT_TRUE(set.exited(0)) << set.err;
  s.start();
  Window bar = 0;
  ASSERT_TRUE(harness::wait_until(
      [&] {
        // Taken as found only when exactly one bar exists; bar falls back to 0 otherwise, so the
        // checks after the wait do not use a window from an earlier round.
        std::vector<Window> b = s.bars();
        bar = b.size() == 1 ? b[0] : 0;
        return bar && window_rect(s.dpy(), bar).x == 512;
      },
      15000ms))
      << s.err();
  Rect r = window_rect(s.dpy(), bar);
  EXPECT_EQ(r.w, 512);
  // The top strut covers only the columns of this monitor, from 512 to 512 + 512 - 1 = 1023.
  EXPECT_EQ(cardinals(s.dpy(), bar, "_NET_WM_STRUT_PARTIAL"),
            (std::vector<long>{0, 0, 30, 0, 0, 0, 0, 0, 512, 1023, 0, 0}));

  // Removing the monitor and switching the output off and on again makes GDK
  // read the monitors again: one rebuild over the whole screen.
  size_t builds = count_of(s.err(), "panel(s)");
  s.tool({"xrandr", "--delmonitor", "RIGHT"});
  s.tool({"xrandr", "--output", "screen", "--off"});
  s.tool({"xrandr", "--output", "screen", "--auto"});
  EXPECT_TRUE(harness::wait_until(
      [&] {
        std::vector<Window> b = s.bars();
        return b.size() == 1 && window_rect(s.dpy(), b[0]).x == 0 && window_rect(s.dpy(), b[0]).w == 1024;
      },
      15000ms))
      << s.err();
  // builds was read before the xrandr calls, so builds + 1 demands a build line of the same text
  // that was logged after them.
  EXPECT_TRUE(s.wait_log("ombel-panel: 1 panel(s), height 30\n", builds + 1));
}

// Client windows made here, each with its own icon colour.
struct Client {
  Display *dpy;
  Window win;
};

// Builds one _NET_WM_ICON image: width, height, then the pixels row by row. Xlib takes format 32
// data as an array of long even where long has 64 bits, hence the element type. A 16 pixel icon
// gives 2 + 256 = 258 elements.
std::vector<long> solid_icon(int size, unsigned long argb) {
  std::vector<long> v{size, size};
  v.insert(v.end(), static_cast<size_t>(size) * size, static_cast<long>(argb));
  return v;
}

// Replaces the whole property, so atoms set earlier are lost. The change stays in Xlib's output
// buffer: a caller that waits for another process to react must flush the connection first.
void set_atoms(Display *dpy, Window w, const char *prop, std::initializer_list<const char *> values) {
  std::vector<long> atoms;
  for (const char *v : values) atoms.push_back(static_cast<long>(XInternAtom(dpy, v, False)));
  XChangeProperty(dpy, w, XInternAtom(dpy, prop, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(atoms.data()), static_cast<int>(atoms.size()));
}

void set_utf8_name(Display *dpy, Window w, const std::string &name) {
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char *>(name.data()),
                  static_cast<int>(name.size()));
  XFlush(dpy);
}

// Creates the window with its properties but leaves it unmapped, so that the caller can add a
// type, state or transient hint before the window manager first handles it. An empty icon or name
// leaves that property unset.
Window make_client(Display *dpy, const std::vector<long> &icon, const std::string &utf8_name,
                   const std::string &latin1_name) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 300, 200, 0, 0, 0x808080);
  if (!utf8_name.empty()) set_utf8_name(dpy, w, utf8_name);
  if (!latin1_name.empty())
    XChangeProperty(dpy, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(latin1_name.data()),
                    static_cast<int>(latin1_name.size()));
  if (!icon.empty())
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(icon.data()), static_cast<int>(icon.size()));
  // Announcing WM_DELETE_WINDOW makes the window manager ask for a close with a message. Without
  // it a close request could end in the client's connection being killed, which would take the
  // test process down.
  Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, w, &del, 1);
  return w;
}

// True once the window manager manages the window; a missing or unreadable list counts as not
// there.
bool in_client_list(Display *dpy, Window w) {
  XProperty list =
      x_get_property(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), XA_WINDOW);
  for (unsigned long i = 0; list && i < list.count(); i++)
    if (list.item(i) == w) return true;
  return false;
}

// Written as plain RGB, the form in which screenshot pixels are compared. For an icon, 0xFF000000
// is added as the alpha byte to make it opaque.
constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, MAGENTA = 0xFF00FF, YELLOW = 0xFFFF00,
                   CYAN = 0x00FFFF, ORANGE = 0xFF8000;

// Gives each test a running panel and six managed windows, told apart by icon colour: an ordinary
// one, one with only a Latin-1 name, a transient dialog, a skip-taskbar window, one on its own
// connection and an xterm. The tests find buttons by looking for the colours in the bar's 30 rows
// and act on them through real pointer events, while the panel's "sync:" log lines show when it
// read the window list again.
class TaskBar : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.start();
    ASSERT_NE(s_.wait_bar(), 0u) << s_.err();
    Display *d = s_.dpy();
    // Three icon sizes go into one property, each in a colour of its own, so the colour seen in
    // the bar tells which size the panel picked.
    alpha_ = make_client(d,
                         cat({solid_icon(16, 0xFF000000 | GREEN), solid_icon(32, 0xFF000000 | RED),
                              solid_icon(48, 0xFF000000 | BLUE)}),
                         "Alpha window", "");
    set_atoms(d, alpha_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
    // Has no _NET_WM_NAME, only a WM_NAME with the Latin-1 bytes 0xE9 and 0xE0, which are not
    // valid UTF-8 as they stand.
    latin_ = make_client(d, solid_icon(16, 0xFF000000 | MAGENTA), "", "Caf\xe9 \xe0 la carte");
    dialog_ = make_client(d, solid_icon(32, 0xFF000000 | YELLOW), "Transient dialog", "");
    set_atoms(d, dialog_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
    XSetTransientForHint(d, dialog_, alpha_);
    skipped_ = make_client(d, solid_icon(32, 0xFF000000 | CYAN), "Skipped", "");
    set_atoms(d, skipped_, "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"});
    // Its own connection: the close request arrives there.
    closer_.dpy = s_.display().connect();
    closer_.win = make_client(closer_.dpy, solid_icon(32, 0xFF000000 | ORANGE), "Closer", "");
    XSelectInput(closer_.dpy, closer_.win, StructureNotifyMask);
    // Alpha is mapped before the Latin-1 window on the same connection; the button order test
    // depends on that sequence.
    for (Window w : {alpha_, latin_, dialog_, skipped_}) XMapWindow(d, w);
    XMapWindow(closer_.dpy, closer_.win);
    XFlush(closer_.dpy);
    XFlush(d);
    harness::RunOptions ro;
    ro.env = s_.env();
    xterm_ = std::make_unique<harness::Process>(
        std::vector<std::string>{"xterm", "-T", "Terminal", "-geometry", "40x10+400+300"}, ro);
    ASSERT_TRUE(
        harness::wait_until([&] { return harness::find_window(s_.display(), "Terminal") != 0; }, 15000ms));
    ASSERT_TRUE(harness::wait_until([&] {
      return in_client_list(d, alpha_) && in_client_list(d, latin_) && in_client_list(d, dialog_) &&
             in_client_list(d, skipped_) && in_client_list(d, closer_.win);
    }));
    // Six counts every managed window, the dialog and the skip-taskbar one included, although
    // these two get no button.
    ASSERT_TRUE(s_.wait_log("ombel-panel: sync: 6 windows, desktop 1/4\n")) << s_.err();
    // Tests compare the number of syncs before and after an action, so late ones caused by the
    // setup must be over first.
    settle();
  }
  // Waits until no sync has come for 400 ms (Openbox sets its properties on
  // new windows a little later).
  void settle() const {
    // Gives up after 25 rounds of 400 ms, 10 seconds, without failing; the test then goes on with
    // whatever state there is.
    size_t last = count_of(s_.err(), "sync:");
    for (int i = 0; i < 25; i++) {
      usleep(400000);
      size_t now = count_of(s_.err(), "sync:");
      if (now == last) return;
      last = now;
    }
  }
  // Also runs when an assertion in SetUp has failed, so the closer's connection may still be null.
  // It is closed here while the session and its X server exist, since s_ is destroyed only with
  // the fixture afterwards.
  void TearDown() override {
    xterm_.reset();
    if (closer_.dpy) XCloseDisplay(closer_.dpy);
  }
  static std::vector<long> cat(std::initializer_list<std::vector<long>> parts) {
    std::vector<long> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  }
  Image bar_shot() const { return s_.shot(); }
  ColorSpot spot(uint32_t color) const { return find_color(bar_shot(), color, {0, 0, 1024, 30}); }
  // More than 100 pixels counts as present. A solid 16 x 16 icon has 256, so a few stray pixels of
  // the colour do not count as an icon, nor do they keep one from being reported gone.
  bool wait_spot(uint32_t color, bool present) const {
    return harness::wait_until([&] { return (spot(color).count > 100) == present; }, 10000ms);
  }
  // wmctrl -i takes a window id instead of a title. A timeout of the wait is not reported here, so
  // a test that needs the activation checks its effect itself.
  void activate(Window w) const {
    s_.tool({"wmctrl", "-i", "-a", std::to_string(w)});
    harness::wait_until([&] { return active_window_read(s_.dpy(), s_.root()) == w; });
  }
  void click(const ColorSpot &at, int button) const {
    // The pointer leaves again, so no hover tint covers the button's state.
    s_.xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", std::to_string(button),
                "mousemove", "600", "500"});
  }
  // A point of the button beside the icon: padding, not icon or label.
  uint32_t button_face(const ColorSpot &icon) const { return bar_shot().pixel(icon.x - 12, 15); }

  PanelSession s_;
  Window alpha_ = 0, latin_ = 0, dialog_ = 0, skipped_ = 0;
  Client closer_{nullptr, 0};
  std::unique_ptr<harness::Process> xterm_;
};

// The thresholds of 250 sit just below the 16 x 16 = 256 pixels of the smallest solid icon, so an
// icon that is cropped or blended over a noticeable part fails.
TEST_F(TaskBar, OnlyListedWindowsGetButtons) {
  Image img = bar_shot();
  save_shot(img, "panel-tasks.png");
  // The 32 px icon of Alpha's three, the only 16 px one of the Latin-1 window.
  EXPECT_GT(find_color(img, RED, {0, 0, 1024, 30}).count, 250);
  // Alpha's other two sizes must leave no pixel at all, which shows that one image was chosen and
  // the rest ignored.
  EXPECT_EQ(find_color(img, GREEN, {0, 0, 1024, 30}).count, 0);
  EXPECT_EQ(find_color(img, BLUE, {0, 0, 1024, 30}).count, 0);
  EXPECT_GT(find_color(img, MAGENTA, {0, 0, 1024, 30}).count, 250);
  EXPECT_GT(find_color(img, ORANGE, {0, 0, 1024, 30}).count, 250);
  // The transient dialog and the skip-taskbar window have none.
  EXPECT_EQ(find_color(img, YELLOW, {0, 0, 1024, 30}).count, 0);
  EXPECT_EQ(find_color(img, CYAN, {0, 0, 1024, 30}).count, 0);
  // Buttons in client-list order (the two of this connection, mapped in turn).
  EXPECT_LT(find_color(img, RED, {0, 0, 1024, 30}).x, find_color(img, MAGENTA, {0, 0, 1024, 30}).x);
}

TEST_F(TaskBar, ClickMinimizesAndRestores) {
  // The first click minimizes only because Alpha is the active window; on an inactive one the same
  // click would be expected to bring it forward, as the second click does.
  activate(alpha_);
  ColorSpot red = spot(RED);
  ASSERT_GT(red.count, 250);
  uint32_t active_face = blend(FG, BG, 0.16);
  EXPECT_TRUE(harness::wait_until([&] { return near(button_face(red), active_face); }))
      << std::hex << button_face(red);

  // The position found before the first click serves for the second as well: a minimized window
  // keeps its button in the same place, and only the face colour changes.
  click(red, 1);
  EXPECT_TRUE(harness::wait_until([&] { return has_state(s_.dpy(), alpha_, "_NET_WM_STATE_HIDDEN"); }));
  EXPECT_TRUE(harness::wait_until([&] { return near(button_face(red), BG); }))
      << std::hex << button_face(red);
  save_shot(bar_shot(), "panel-minimized.png");

  click(red, 1);
  EXPECT_TRUE(harness::wait_until([&] { return !has_state(s_.dpy(), alpha_, "_NET_WM_STATE_HIDDEN"); }));
  EXPECT_TRUE(harness::wait_until([&] { return active_window_read(s_.dpy(), s_.root()) == alpha_; }));
  EXPECT_TRUE(harness::wait_until([&] { return near(button_face(red), active_face); }));
}

// The close goes from the panel through the window manager to the client as a WM_DELETE_WINDOW
// message. The window does not close by itself, so the test first proves that it was asked and
// then destroys it.
TEST_F(TaskBar, MiddleClickCloses) {
  ColorSpot orange = spot(ORANGE);
  ASSERT_GT(orange.count, 250);
  click(orange, 2);
  Atom protocols = XInternAtom(closer_.dpy, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(closer_.dpy, "WM_DELETE_WINDOW", False);
  bool asked = harness::wait_until([&] {
    // Drains whatever has arrived, since StructureNotify events from mapping and moving the window
    // sit in the same queue before the message.
    while (XPending(closer_.dpy)) {
      XEvent ev;
      XNextEvent(closer_.dpy, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == protocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == del)
        return true;
    }
    return false;
  });
  ASSERT_TRUE(asked);
  XDestroyWindow(closer_.dpy, closer_.win);
  XFlush(closer_.dpy);
  EXPECT_TRUE(wait_spot(ORANGE, false));
  // Six windows less the closer leave five, so the destroyed window has also left the panel's
  // count.
  EXPECT_TRUE(s_.wait_log("ombel-panel: sync: 5 windows, desktop 1/4\n")) << s_.err();
}

TEST_F(TaskBar, TitleAndIconChangesWithoutSync) {
  // A steady starting value, since settle() has run. If the new title or icon caused the window
  // list to be read again, the equality check further down would fail.
  size_t syncs = count_of(s_.err(), "sync:");
  ColorSpot red = spot(RED);
  // Starts to the right of the icon and spans 120 pixels of Alpha's label, so the comparison sees
  // a new text and not the icon.
  Rect label{red.x + 12, 0, 120, 30};
  Image before = bar_shot();
  set_utf8_name(s_.dpy(), alpha_, "Other title");
  auto label_changed = [&] {
    Image now = bar_shot();
    for (int y = 5; y < 25; y++)
      for (int x = label.x; x < label.x + label.w; x++)
        if (now.pixel(x, y) != before.pixel(x, y)) return true;
    return false;
  };
  EXPECT_TRUE(harness::wait_until(label_changed));
  // Replacing the property drops all three old images. Green was the size not chosen before, so
  // its appearance together with the loss of red shows that the new icon is in use.
  std::vector<long> icon = solid_icon(18, 0xFF000000 | GREEN);
  XChangeProperty(s_.dpy(), alpha_, XInternAtom(s_.dpy(), "_NET_WM_ICON", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(icon.data()),
                  static_cast<int>(icon.size()));
  XFlush(s_.dpy());
  EXPECT_TRUE(wait_spot(GREEN, true));
  EXPECT_TRUE(wait_spot(RED, false));
  // Compared only after both changes have been seen in the bar, so a sync belonging to them would
  // have been logged by now.
  EXPECT_EQ(count_of(s_.err(), "sync:"), syncs) << s_.err();

  // Becoming a skip-taskbar window takes one sync, and the button goes.
  set_atoms(s_.dpy(), alpha_, "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"});
  XFlush(s_.dpy());
  EXPECT_TRUE(wait_spot(GREEN, false));
  EXPECT_GT(count_of(s_.err(), "sync:"), syncs);
}

TEST_F(TaskBar, DesktopButtonsScrollAndMove) {
  // Going from Openbox's four desktops to three must remove a desktop button and change the total
  // in the sync line.
  s_.tool({"wmctrl", "-n", "3"});
  ASSERT_TRUE(s_.wait_log("ombel-panel: sync: 6 windows, desktop 1/3\n")) << s_.err();
  // Parks the pointer off the bar so that no button is drawn with a hover tint while the colours
  // are counted.
  s_.xdotool({"mousemove", "600", "500"});
  // One current button in the selection colour, two others in the tint,
  // between the launcher button and the first task button.
  auto runs = [&](uint32_t color) {
    Image img = bar_shot();
    int n = 0;
    bool in = false;
    // Walks one row through the middle of the bar and counts where a stretch of the colour begins,
    // so a button counts once however wide it is. With three desktops that is 1 run of the
    // selection colour and 2 of the tint.
    for (int x = 40; x < 110; x++) {
      bool hit = near(img.pixel(x, 15), color, 4);
      n += hit && !in;
      in = hit;
    }
    return n;
  };
  EXPECT_TRUE(harness::wait_until([&] { return runs(SEL) == 1 && runs(blend(FG, BG, 0.35)) == 2; }))
      << runs(SEL) << " " << runs(blend(FG, BG, 0.35));
  save_shot(bar_shot(), "panel-desktops.png");

  auto current = [&] {
    // 99 is no desktop of this test, so a property that cannot be read does not pass for desktop
    // 0.
    unsigned long v = 99;
    cardinal_property(s_.dpy(), s_.root(), XInternAtom(s_.dpy(), "_NET_CURRENT_DESKTOP", False), &v);
    return v;
  };
  // A window on all desktops (0xFFFFFFFF) keeps its button on the others.
  // Openbox here ignores requests for all desktops, so the property is set
  // on the window itself: the panel reads it either way.
  size_t syncs = count_of(s_.err(), "sync:");
  // Format 32 data is passed as long, and only its low 32 bits reach the server.
  long all = 0xFFFFFFFFL;
  XChangeProperty(s_.dpy(), latin_, XInternAtom(s_.dpy(), "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(&all), 1);
  XFlush(s_.dpy());
  ASSERT_TRUE(s_.wait_log("sync:", syncs + 1));
  // The pointer rests over the launcher button, so scrolling has to work there and not just over
  // the desktop buttons. It stays there for all the wheel clicks below.
  s_.xdotool({"mousemove", "20", "15"});
  // Button 5 is the wheel turned down. From desktop 0 it steps to 1, then 2, and then wraps to 0.
  for (unsigned long expect : {1ul, 2ul, 0ul}) {
    s_.xdotool({"click", "5"});
    EXPECT_TRUE(harness::wait_until([&] { return current() == expect; })) << expect << " now " << current();
    // The log counts desktops from 1 while the property counts from 0, so property value 1 reads
    // as "desktop 2/3".
    ASSERT_TRUE(s_.wait_log("desktop " + std::to_string(expect + 1) + "/3\n"));
    if (expect == 1) {
      EXPECT_TRUE(wait_spot(RED, false));
      EXPECT_TRUE(wait_spot(MAGENTA, true));
    }
  }
  // One step up from desktop 0 wraps the other way, to 2.
  s_.xdotool({"click", "4"});
  EXPECT_TRUE(harness::wait_until([&] { return current() == 2; }));
  // Alpha is on desktop 0, and its button must be back in the bar before its window menu can be
  // opened.
  s_.tool({"wmctrl", "-s", "0"});
  ASSERT_TRUE(harness::wait_until([&] { return current() == 0; }));

  // Move to desktop -> Desktop 2 from Alpha's window menu; Desktop 1, its
  // own, is insensitive and skipped by the keys.
  ASSERT_TRUE(wait_spot(RED, true));
  click(spot(RED), 3);
  ASSERT_TRUE(harness::wait_until([&] { return popup_menus(s_.dpy()) == 1; }));
  save_shot(s_.shot(), "panel-window-menu.png");
  // Three steps down reach the move entry and Right opens its submenu, seen as a second popup. The
  // keys depend on the order of the menu's entries, so a new entry above this one needs another
  // Down here.
  s_.xdotool({"key", "Down", "Down", "Down", "Right"});
  ASSERT_TRUE(harness::wait_until([&] { return popup_menus(s_.dpy()) == 2; }));
  save_shot(s_.shot(), "panel-window-menu-desktops.png");
  s_.xdotool({"key", "Return"});
  EXPECT_TRUE(harness::wait_until([&] {
    unsigned long d = 99;
    cardinal_property(s_.dpy(), alpha_, XInternAtom(s_.dpy(), "_NET_WM_DESKTOP", False), &d);
    // "Desktop 2" in the menu is property value 1.
    return d == 1;
  }));
  harness::RunResult list = s_.tool({"wmctrl", "-l"});
  EXPECT_NE(list.out.find(" 1 "), std::string::npos) << list.out;
  EXPECT_TRUE(wait_spot(RED, false));
}

TEST_F(TaskBar, AllDesktopsAndNoTitles) {
  ColorSpot red = spot(RED), magenta = spot(MAGENTA);
  // With titles shown, the two neighbouring buttons are more than 60 pixels apart. This sets up
  // the later check, where the gap must fall below 45.
  ASSERT_GT(magenta.x - red.x, 60);
  size_t builds = count_of(s_.err(), "panel(s)");
  s_.home().write(".config/ombel/panel.conf", "[windows]\ntitles=false\nall-desktops=true\n");
  ASSERT_TRUE(s_.run({"--reload"}).exited(0));
  ASSERT_TRUE(s_.wait_log("panel(s)", builds + 1));
  // Without labels the buttons are icon-wide.
  EXPECT_TRUE(harness::wait_until([&] {
    ColorSpot r = spot(RED), m = spot(MAGENTA);
    return r.count > 250 && m.count > 250 && m.x - r.x < 45;
  })) << spot(MAGENTA).x - spot(RED).x;
  save_shot(bar_shot(), "panel-no-titles.png");

  // A window on another desktop keeps its button.
  size_t syncs = count_of(s_.err(), "sync:");
  // wmctrl counts desktops from 0, so this moves Alpha to the second one while the first stays
  // current.
  s_.tool({"wmctrl", "-i", "-r", std::to_string(alpha_), "-t", "1"});
  ASSERT_TRUE(s_.wait_log("sync:", syncs + 1));
  EXPECT_TRUE(harness::wait_until([&] { return spot(RED).count > 250; }, 3000ms)) << spot(RED).count;
}

TEST(PanelWindow, ManyWindowsNeverWidenTheBar) {
  PanelSession s;
  s.start();
  Window bar = s.wait_bar();
  ASSERT_NE(bar, 0u) << s.err();
  Display *d = s.dpy();
  for (int i = 0; i < 20; i++) {
    // Every window has the same red icon, so the number of separate red stretches in the bar is
    // the number of buttons whose icon is visible.
    Window w = make_client(d, solid_icon(16, 0xFF000000 | RED),
                           "A window with a long title " + std::to_string(i), "");
    XMapWindow(d, w);
  }
  XFlush(d);
  ASSERT_TRUE(s.wait_log("ombel-panel: sync: 20 windows")) << s.err();
  // The buttons shrink to their icon and an ellipsis (at their natural width
  // only two would fit beside the centred clock), the ones past the left half
  // are cut off: the bar keeps the monitor's width and the clock stays drawn.
  auto red_runs = [&](const Image &img) {
    int n = 0;
    bool in = false;
    for (int x = 0; x < img.width; x++) {
      bool hit = img.pixel(x, 15) == RED;
      n += hit && !in;
      in = hit;
    }
    return n;
  };
  Image img;
  EXPECT_TRUE(harness::wait_until([&] {
    img = s.shot();
    return red_runs(img) >= 5;
  })) << red_runs(img);
  save_shot(img, "panel-many-tasks.png");
  Rect r = window_rect(d, bar);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.w, 1024);
  // The strip from 400 to 623 is centred on the middle of the bar, 512, so text coloured pixels
  // there belong to the clock.
  EXPECT_GT(find_color(img, FG, {400, 0, 224, 30}).count, 20);
}

TEST(PanelActions, ButtonsMenuAndSpawnFailure) {
  PanelSession s;
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  ASSERT_TRUE(s.wait_log("panel(s)"));
  // An empty stretch of the bar, so the right click opens the bar's own menu and not that of a
  // window.
  s.xdotool({"mousemove", "300", "15", "click", "3"});
  ASSERT_TRUE(harness::wait_until([&] { return popup_menus(s.dpy()) == 1; }));
  save_shot(s.shot(), "panel-bar-menu.png");
  // The first Down selects the top entry and Return runs it, so the expected command depends on
  // that entry staying first.
  s.xdotool({"key", "Down", "Return"});
  EXPECT_TRUE(harness::wait_until([&] { return !s.fakes().calls("ombel-prefs").empty(); })) << s.err();
  EXPECT_EQ(first_argv(s.fakes(), "ombel-prefs"), (std::vector<std::string>{"ombel-prefs", "panel"}));

  s.xdotool({"mousemove", "1000", "15", "click", "1"});
  EXPECT_TRUE(harness::wait_until([&] { return !s.fakes().calls("ombel-ctrl").empty(); })) << s.err();
  EXPECT_EQ(first_argv(s.fakes(), "ombel-ctrl"), (std::vector<std::string>{"ombel-ctrl", "--toggle"}));

  // No ombel-dash on PATH: the spawn failure line.
  s.xdotool({"mousemove", "22", "15", "click", "1"});
  // Matches only up to the colon, because the reason that follows is system error text.
  EXPECT_TRUE(s.wait_log("ombel-panel: ombel-dash --toggle: ")) << s.err();
}

TEST(PanelActions, LauncherButtonRunsTheLauncher) {
  PanelSession s;
  // With the fake command present, the same click at x 22 that fails in the test above has to
  // start it.
  s.fakes().add("ombel-dash");
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  s.xdotool({"mousemove", "22", "15", "click", "1"});
  EXPECT_TRUE(harness::wait_until([&] { return !s.fakes().calls("ombel-dash").empty(); })) << s.err();
  EXPECT_EQ(first_argv(s.fakes(), "ombel-dash"), (std::vector<std::string>{"ombel-dash", "--toggle"}));
}

// A process named lxpanel: a renamed copy of sleep.
std::unique_ptr<harness::Process> fake_lxpanel(const harness::TempDir &dir) {
  // Linux names a process after the file it was started from, so a copy of sleep called lxpanel is
  // found by pgrep -x lxpanel. The 60 seconds bound its life should the test end without stopping
  // it.
  std::string path = dir.path() + "/lxpanel";
  harness::run_program({"cp", "/bin/sleep", path});
  return std::make_unique<harness::Process>(std::vector<std::string>{path, "60"});
}

TEST(PanelActions, StopsLxpanelOnlyInOurDesktop) {
  harness::TempDir bin;
  auto lxpanel = fake_lxpanel(bin);
  // A freshly forked child carries its parent's name until exec, so the panel must not start
  // before the new name is visible.
  ASSERT_TRUE(harness::wait_until([] { return harness::run_program({"pgrep", "-x", "lxpanel"}).exited(0); }));
  {
    PanelSession s;
    s.env().set("XDG_CURRENT_DESKTOP", "LXDE");
    s.start();
    ASSERT_NE(s.wait_bar(), 0u) << s.err();
    ASSERT_TRUE(s.wait_log("panel(s)"));
    EXPECT_TRUE(s.fakes().calls("lxpanelctl").empty());
    EXPECT_EQ(s.err().find("stopping lxpanel"), std::string::npos);
  }
  PanelSession s;
  // The variable is a colon-separated list. The first session shows that LXDE alone is not enough,
  // and here Ombel is found although LXDE is listed too.
  s.env().set("XDG_CURRENT_DESKTOP", "Ombel:LXDE");
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  EXPECT_TRUE(s.wait_log("ombel-panel: stopping lxpanel\n")) << s.err();
  EXPECT_TRUE(harness::wait_until([&] { return !s.fakes().calls("lxpanelctl").empty(); }));
  EXPECT_EQ(first_argv(s.fakes(), "lxpanelctl"), (std::vector<std::string>{"lxpanelctl", "exit"}));
}

}  // namespace
