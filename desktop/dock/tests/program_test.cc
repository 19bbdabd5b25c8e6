// ombel-dock as a program on Xvfb with Openbox and a private bus: fixture
// entries for the six default favourites, whose programs are recording fakes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <X11/Xlib.h>

#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

// Runs the real ombel-dock binary against a private X display, session bus and home, and judges it
// from outside by window geometry, screenshot pixels, debug lines on stderr, written files and
// recorded calls of fake programs. The fixture writes one desktop entry and one plain-coloured
// icon per table row, so a pixel colour tells which item is drawn where. A test starts the dock
// with start(), steers it with further runs of the same binary through ctl() or with xdotool and
// wmctrl, then polls until the expected state appears. Coordinates are worked out for a 1024x768
// screen and 48 px icons.
struct Entry {
  const char *file, *name, *exec;
  uint32_t color;
};
// The order matters: the screenshot test expects row i at place i of the dock, and the removal
// test expects the first row to go when the leftmost item is removed.
const Entry kEntries[] = {
    {"jovterm.desktop", "Term", "fixture-term", 0xd03030},
    {"ombel-files.desktop", "Files", "fixture-files", 0x30a030},
    {"firefox-official.desktop", "Firefox", "fixture-fox", 0x3050d0},
    {"sarvik.desktop", "Sarvik", "fixture-sarvik", 0xd0a020},
    {"jovhelper.desktop", "Helper", "fixture-helper", 0xa030a0},
    {"brodix-report.desktop", "Report", "fixture-report", 0x20a0a0},
};

// The defaults double as the answer for a dock that has no window: not viewable, all numbers zero.
struct Geometry {
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
};

class DockProgram : public ::testing::Test {
 protected:
  // The screen size is the base of the expected positions: six items make a 414 px row, and (1024
  // - 414) / 2 gives x = 305.
  DockProgram() : display_(XDisplay::Options{1024, 768, 24, true, 1}), fakes_({"NO_AT_BRIDGE"}) {
    for (const Entry &e : kEntries) {
      std::string icon = data_.write(std::string("icons/") + e.exec + ".png", "");
      solid_image(48, 48, e.color).save_png(icon);
      data_.write(std::string("applications/") + e.file,
                  std::string("[Desktop Entry]\nType=Application\nName=") + e.name + "\nComment=The " +
                      e.name + " fixture\nExec=" + e.exec + "\nIcon=" + icon + "\n");
      // The program records its call, then opens a window of its own.
      fakes_.add_script(e.exec, std::string("exec xmessage -name ") + e.exec + " -geometry 200x80+400+300 " +
                                    e.exec + "\n");
    }
    fakes_.add("ombel-prefs");
  }
  // The dock is asked to quit and given five seconds while the display and bus still exist. A test
  // that already ended it skips the request, and one that never started it skips both steps.
  ~DockProgram() override {
    if (dock_ && dock_->running()) ctl({"--quit"});
    if (dock_) dock_->wait(5000ms);
  }

  // The dock, its control runs and the helper windows share this environment, which is how ctl()
  // finds the running dock on the private bus. The fixture data directory stands before
  // /usr/share, so its entries win over installed ones with the same id. The theme is fixed and
  // the dock's own variables are unset, so the caller's session cannot change sizes or output.
  Env env() const {
    Env e = fakes_.env(Env::inherit());
    e.merge(home_.env()).merge(display_.env()).merge(bus_.env());
    e.set("XDG_DATA_DIRS", data_.path() + ":/usr/share");
    e.set("XDG_CONFIG_DIRS", data_.path() + "/xdg");
    e.set("GTK_THEME", "Adwaita").set("NO_AT_BRIDGE", "0").unset("OMBEL_DOCK_DEBUG").unset("OMBEL_DOCK_SIZE");
    return e;
  }
  // Returns once the bus name is owned, which does not mean that the window is mapped; tests wait
  // for that separately. The previous dock must be gone first, or its name would satisfy the wait
  // at once. The assertion leaves only this function, so the test body goes on after a failure.
  void start(const std::vector<std::string> &args, Env e) {
    std::vector<std::string> argv = {bin_path("ombel-dock")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = std::move(e);
    dock_ = std::make_unique<Process>(argv, o);
    ASSERT_TRUE(wait_until([&] { return bus_name_owned(env(), "org.norvane.ombel.dock"); }, 20000ms, 100ms))
        << dock_->err();
  }
  // A second run of the binary in the same environment; its options act on the dock that already
  // owns the name, and the result is that of the short-lived second run.
  RunResult ctl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {bin_path("ombel-dock")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = env();
    return run_program(argv, o);
  }
  void pointer(int x, int y) { xdotool(display_, {"mousemove", std::to_string(x), std::to_string(y)}); }

  // Opens a fresh connection for each call and closes it again, so polling leaves none behind.
  Geometry geometry() const {
    Geometry g;
    unsigned long w = find_window(display_, "Ombel Dock");
    if (!w) return g;
    Display *dpy = display_.connect();
    XWindowAttributes wa;
    if (dpy && XGetWindowAttributes(dpy, w, &wa)) {
      g.viewable = wa.map_state == IsViewable;
      g.width = wa.width;
      g.height = wa.height;
      Window child;
      // The window manager may put the window inside a frame, which makes the attributes' x and y
      // relative to that frame. Translating the window's origin gives root coordinates.
      XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
    }
    if (dpy) XCloseDisplay(dpy);
    return g;
  }
  bool viewable() const { return geometry().viewable; }
  bool wait_viewable(bool want, Millis limit = 5000ms) {
    return wait_until([&] { return viewable() == want; }, limit, 50ms);
  }
  std::string debug_err() const { return dock_ ? dock_->err() : ""; }
  // Searches everything written since the start, so a line logged before the call also counts. A
  // text must therefore be one that could not have appeared earlier in the same run.
  bool wait_err(const std::string &text) {
    return wait_until([&] { return debug_err().find(text) != std::string::npos; });
  }
  // Waits for n more autohide ticks (their debug lines) than seen so far.
  bool wait_ticks(size_t n) {
    auto ticks = [&] {
      std::string err = debug_err();
      size_t count = 0;
      for (size_t p = err.find(" shown="); p != std::string::npos; p = err.find(" shown=", p + 1)) ++count;
      return count;
    };
    size_t target = ticks() + n;
    return wait_until([&] { return ticks() >= target; }, 20000ms, 50ms);
  }
  Env debug_env() const {
    Env e = env();
    e.set("OMBEL_DOCK_DEBUG", "1");
    return e;
  }
  // A window of another program on the current desktop.
  std::unique_ptr<Process> other_window(const std::string &name) {
    RunOptions o;
    o.env = env();
    auto p = std::make_unique<Process>(
        std::vector<std::string>{"xmessage", "-name", name, "-geometry", "300x100+100+100", name}, o);
    unsigned long w = wait_for_window(display_, name);
    EXPECT_NE(w, 0u);
    EXPECT_TRUE(wait_until([&] { return window_viewable(display_, w); })) << name;  // managed by Openbox
    return p;
  }
  void wmctrl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"wmctrl"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    // Takes only the display from the fixture, since wmctrl talks to the window manager through X
    // alone.
    o.env = Env::inherit().merge(display_.env());
    ASSERT_TRUE(run_program(argv, o).exited(0));
  }

  XDisplay display_;
  SessionBus bus_;
  TempHome home_;
  TempDir data_{"dock-data"};
  FakeCommands fakes_;
  // Declared last, so it is destroyed first, before the display, bus and directories that the
  // process uses.
  std::unique_ptr<Process> dock_;
};

TEST_F(DockProgram, SizeFromVariableFileAndOption) {
  // Pairs of variable value and resulting size: 20 is raised to 32, 200 is lowered to 96, and text
  // that is no number ends at 32.
  for (auto [value, size] : {std::pair{"20", "32"}, std::pair{"200", "96"}, std::pair{"abc", "32"}}) {
    Env e = env();
    e.set("OMBEL_DOCK_DEBUG", "1").set("OMBEL_DOCK_SIZE", value);
    start({}, e);
    EXPECT_TRUE(wait_err(std::string("apps loaded, size=") + size + "\n")) << value << debug_err();
    // Each round ends its dock fully, so the next start cannot be taken over by the old instance.
    ASSERT_TRUE(ctl({"--quit"}).exited(0));
    EXPECT_TRUE(dock_->wait(10000ms).exited(0));
    dock_.reset();
  }
  std::string conf = home_.write(".config/ombel/dock.conf", "[dock]\nsize=70\n");
  Env e = env();
  e.set("OMBEL_DOCK_DEBUG", "1").set("OMBEL_DOCK_SIZE", "200");
  // Three sources disagree here: the file says 70, the variable 200 and the option 64. The option
  // wins.
  start({"--size", "64"}, e);
  EXPECT_TRUE(wait_err("apps loaded, size=64\n")) << debug_err();
  // An edit of dock.conf, then one of the favourites as a marker after it.
  ASSERT_TRUE(save_file_atomic(conf, "[dock]\nsize=40\n"));
  home_.write(".config/ombel/favorites", "jovterm.desktop\n");
  EXPECT_TRUE(wait_err("ombel-dock-debug: favorites changed, rebuild\n"));
  // With the size set from outside the file, the edit to 40 must cause no resize. A missing line
  // only means something after the later marker has been seen.
  EXPECT_EQ(debug_err().find("size ->"), std::string::npos) << debug_err();
  ASSERT_TRUE(ctl({"--quit"}).exited(0));
  dock_->wait(10000ms);

  save_file_atomic(conf, "[dock]\nsize=70\n");
  // Without the variable or the option the file decides, and its changes now apply to the running
  // dock. Both ways of saving are tried because a file watch sees a write in place and a
  // replacement by rename as different events.
  e.unset("OMBEL_DOCK_SIZE");
  start({}, e);
  EXPECT_TRUE(wait_err("apps loaded, size=70\n")) << debug_err();
  home_.write(".config/ombel/dock.conf", "[dock]\nsize=40\n");  // in place
  EXPECT_TRUE(wait_err("ombel-dock-debug: size -> 40\n")) << debug_err();
  ASSERT_TRUE(save_file_atomic(conf, "[dock]\nsize=56\n"));  // by rename
  EXPECT_TRUE(wait_err("ombel-dock-debug: size -> 56\n")) << debug_err();
}

TEST_F(DockProgram, DisabledDaemonEndsAtOnce) {
  home_.write(".config/ombel/dock.conf", "[dock]\nenabled=false\n");
  RunOptions o;
  o.env = env();
  o.timeout = 10000ms;
  // Run to its end rather than through start(), because a disabled daemon must exit with 0 and
  // never own the bus name that start() waits for.
  RunResult r = run_program({bin_path("ombel-dock"), "--daemon"}, o);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(find_window(display_, "Ombel Dock"), 0u);
  EXPECT_FALSE(bus_name_owned(env(), "org.norvane.ombel.dock"));
}

TEST_F(DockProgram, CommandLineOnAPlainDock) {
  start({}, env());
  // The first activation shows it, once the program is up: as long as a window takes.
  ASSERT_TRUE(wait_viewable(true, 15000ms)) << debug_err();
  // Both options in one call leave the dock hidden, whatever their order suggests.
  ASSERT_TRUE(ctl({"--hide", "--show"}).exited(0));
  EXPECT_TRUE(wait_viewable(false));
  ASSERT_TRUE(ctl({"--toggle"}).exited(0));
  EXPECT_TRUE(wait_viewable(true));
  // --prefs ends a plain dock (a daemon's page is recorded below).
  ASSERT_TRUE(ctl({"--prefs"}).exited(0));
  EXPECT_TRUE(dock_->wait(10000ms).exited(0));
}

TEST_F(DockProgram, DaemonPlacesSixDefaults) {
  start({"--daemon"}, env());
  Geometry g;
  EXPECT_TRUE(wait_until([&] {
    // Six buttons of 48 + 12 px, five gaps of 6 and two borders of 12 give 414; one button and two
    // borders give 84. The dock's bottom edge is then at 674 + 84 = 758, 10 px above the screen's.
    g = geometry();
    return g.viewable && g.x == 305 && g.y == 674 && g.width == 414 && g.height == 84;
  })) << g.viewable
      << " " << g.x << "," << g.y << " " << g.width << "x" << g.height << debug_err();
  // Each icon at its button's place, once the mapped dock has drawn them; the
  // corners are cut round.
  auto icon_at = [](const Image &img, int i) { return img.pixel(305 + 12 + 6 + i * 66 + 24, 674 + 42); };
  Image shot;
  EXPECT_TRUE(wait_until([&] {
    shot = screenshot(display_);
    // Waits for the two outer icons only; the loop below then reports by index any icon that has
    // the wrong colour.
    return !shot.empty() && icon_at(shot, 0) == kEntries[0].color && icon_at(shot, 5) == kEntries[5].color;
  }));
  ASSERT_FALSE(shot.empty());
  shot.save_png(build_dir() + "/tests/dock-defaults.png");
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(icon_at(shot, i), kEntries[i].color) << i;
  EXPECT_EQ(shot.pixel(305, 674), 0u);  // the root behind the cut corner

  // --prefs runs the preferences' dock page; a daemon stays.
  ASSERT_TRUE(ctl({"--prefs"}).exited(0));
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("ombel-prefs").empty(); }));
  EXPECT_EQ(fakes_.calls("ombel-prefs")[0].argv, (std::vector<std::string>{"ombel-prefs", "dock"}));
  EXPECT_TRUE(dock_->running());
}

TEST_F(DockProgram, AutohideFollowsWindowsAndPointer) {
  // The pointer is put far from the bottom edge before the start, so that only the other window
  // decides whether the dock hides.
  pointer(500, 10);
  auto other = other_window("busy-window");
  start({"--daemon"}, debug_env());
  EXPECT_TRUE(wait_viewable(false, 3000ms)) << debug_err();
  // A plain launch leaves the hidden daemon dock hidden.
  ASSERT_TRUE(ctl({}).exited(0));
  ASSERT_TRUE(wait_ticks(3));
  EXPECT_FALSE(viewable());

  // The last pixel row of the 768 px screen, which brings a hidden dock back.
  pointer(500, 767);
  EXPECT_TRUE(wait_viewable(true)) << debug_err();
  pointer(500, 700);  // within 140 px of the bottom: stays
  pointer(500, 300);
  auto left = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_viewable(false, 8000ms));
  // The lower bound sits a little under the 2.5 s grace time, as the dock looks at the pointer in
  // ticks and not at the very moment it moves.
  EXPECT_GE(std::chrono::steady_clock::now() - left, 2300ms);

  // A plain launch hides a shown daemon dock.
  pointer(500, 767);
  ASSERT_TRUE(wait_viewable(true));
  // Here autohide would keep the dock shown, and the pointer is off the edge that would bring it
  // back, so the hiding must come from the plain launch.
  pointer(500, 700);
  ASSERT_TRUE(ctl({}).exited(0));
  EXPECT_TRUE(wait_viewable(false));

  // Fullscreen: hidden even at the edge.
  wmctrl({"-r", "busy-window", "-b", "add,fullscreen"});
  pointer(500, 767);
  ASSERT_TRUE(wait_ticks(4));
  EXPECT_FALSE(viewable());
  wmctrl({"-r", "busy-window", "-b", "remove,fullscreen"});

  // Windows that do not count: one on another desktop, a minimized one.
  wmctrl({"-n", "2"});
  // wmctrl counts desktops from 0, so this is the second one and the current desktop is left
  // empty.
  wmctrl({"-r", "busy-window", "-t", "1"});
  EXPECT_TRUE(wait_viewable(true)) << debug_err();
  pointer(500, 100);
  auto minimized = other_window("minimized-window");
  unsigned long mw = find_window(display_, "minimized-window");
  xdotool(display_, {"windowminimize", std::to_string(mw)});
  // Counted once the window manager has iconified it (and unmapped it).
  ASSERT_TRUE(wait_until([&] { return !window_viewable(display_, mw); })) << debug_err();
  ASSERT_TRUE(wait_ticks(15));  // past the grace time: the desktop still counts as empty
  EXPECT_TRUE(viewable());
  // A sticky window counts on every desktop.
  xdotool(display_, {"search", "--name", "busy-window", "set_desktop_for_window", "%@", "4294967295"});
  EXPECT_TRUE(wait_viewable(false, 6000ms));
}

TEST_F(DockProgram, RemoveFromTheItemMenu) {
  start({"--daemon"}, env());
  ASSERT_TRUE(wait_until([&] { return geometry().viewable && geometry().width == 414; })) << debug_err();
  // The middle of the first icon, as computed by icon_at above: 305 + 12 + 6 + 24 = 347.
  xdotool(display_, {"mousemove", "347", "716", "click", "3"});
  ASSERT_TRUE(wait_until([&] { return popup_menu_shown(display_); }));
  // End jumps to the last entry, so this relies on the remove entry staying at the bottom of the
  // menu.
  xdotool(display_, {"key", "End", "key", "Return"});
  std::string path = home_.config() + "/ombel/favorites";
  EXPECT_TRUE(wait_until([&] { return read_file(path).has_value(); }));
  // No favourites file existed before, so the removal has to write out the defaults without the
  // first one, in their old order.
  EXPECT_EQ(read_file(path).value_or(""),
            "ombel-files.desktop\nfirefox-official.desktop\nsarvik.desktop\njovhelper.desktop\n"
            "brodix-report.desktop\n");
  struct stat st;
  ASSERT_EQ(stat((home_.config() + "/ombel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Geometry g;
  EXPECT_TRUE(wait_until([&] {
    g = geometry();
    // Five items: 5 * 60 + 4 * 6 + 24 = 348, so the window must shrink and not just lose a button.
    return g.width == 348;
  })) << g.width;
}

TEST_F(DockProgram, ClickLaunchesAndHidesWithoutGrace) {
  pointer(500, 10);
  auto other = other_window("busy-window");
  start({"--daemon"}, debug_env());
  EXPECT_TRUE(wait_viewable(false, 3000ms));
  pointer(347, 767);
  ASSERT_TRUE(wait_viewable(true));
  xdotool(display_, {"mousemove", "347", "716", "click", "1"});
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("fixture-term").empty(); })) << debug_err();
  // Shows that the variable set in env() is still present in the environment of the launched
  // program.
  EXPECT_EQ(fakes_.calls("fixture-term")[0].env.count("NO_AT_BRIDGE"), 1u);
  ASSERT_NE(wait_for_window(display_, "fixture-term"), 0u);
  pointer(500, 300);
  auto left = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_viewable(false, 5000ms));
  // The limit lies below the grace time, so a dock that waited it out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - left, 2000ms);  // no 2.5 s grace after a launch
}

// Drags the payload from the test's drag source onto the dock and lets go
// once the dock has answered as a target; true when the drag ended.
bool drag_onto_dock(const XDisplay &display, const Env &env, const std::string &kind,
                    const std::string &payload, bool *failed) {
  RunOptions o;
  o.env = env;
  Process source({build_dir() + "/tests/dock-drag-source", kind, payload}, o);
  // The source reports its progress in lines on stdout: ready, accepted, failed and end. On an
  // early return false, *failed keeps its old value.
  if (!wait_until([&] { return source.out().find("ready\n") != std::string::npos; })) return false;
  unsigned long win = wait_for_window(display, "drag-source");
  if (!win || !wait_until([&] { return window_viewable(display, win); })) return false;
  xdotool(display, {"mousemove", "150", "100", "mousedown", "1"});
  // Several moves with the button held get the drag going before the pointer reaches the dock.
  for (int x : {160, 200, 260}) xdotool(display, {"mousemove", std::to_string(x), "300"});
  int x = 500;
  bool accepted = wait_until(
      [&] {
        // The xor switches x between 501 and 500, so each poll makes a real motion event; a
        // pointer that stands still would give the dock nothing to answer.
        xdotool(display, {"mousemove", std::to_string(x ^= 1), "716"});
        return source.out().find("accepted\n") != std::string::npos;
      },
      5000ms, 50ms);
  xdotool(display, {"mouseup", "1"});
  bool over = wait_until([&] { return source.out().find("end\n") != std::string::npos; });
  *failed = source.out().find("failed\n") != std::string::npos;
  return accepted && over;
}

TEST_F(DockProgram, DropsAddKnownIdsOnly) {
  start({}, debug_env());
  ASSERT_TRUE(wait_until([&] { return geometry().viewable && geometry().width == 414; })) << debug_err();
  std::string path = home_.config() + "/ombel/favorites";
  Env e = env();
  bool failed = false;

  // Unknown id and a file that is no desktop entry: the drop fails, nothing is written.
  ASSERT_TRUE(drag_onto_dock(display_, e, "text", "nosuch.desktop", &failed));
  EXPECT_TRUE(failed);
  std::string other = data_.write("notes.txt", "x");
  ASSERT_TRUE(drag_onto_dock(display_, e, "uri", "file://" + other, &failed));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(read_file(path).has_value());

  // A known id as text, after removing it first.
  home_.write(".config/ombel/favorites", "ombel-files.desktop\n");
  // The drag helper always aims at x = 500, so the shrunken dock must be in place first. One item
  // is 60 + 24 = 84 px wide and starts at (1024 - 84) / 2 = 470, which covers that point.
  ASSERT_TRUE(wait_until([&] { return geometry().width == 84 && geometry().x == 470; })) << debug_err();
  ASSERT_TRUE(drag_onto_dock(display_, e, "text", "jovterm.desktop", &failed));
  EXPECT_FALSE(failed);
  // Read without polling, because the drop handler adds the favourite before it finishes the drag.
  // New ids go to the end of the list.
  EXPECT_EQ(read_file(path).value_or(""), "ombel-files.desktop\njovterm.desktop\n");
  // A desktop file's URI.
  ASSERT_TRUE(wait_until([&] { return geometry().width == 150 && geometry().x == 437; })) << debug_err();
  ASSERT_TRUE(
      drag_onto_dock(display_, e, "uri", "file://" + data_.path() + "/applications/sarvik.desktop", &failed));
  EXPECT_FALSE(failed);
  EXPECT_EQ(read_file(path).value_or(""), "ombel-files.desktop\njovterm.desktop\nsarvik.desktop\n");
}

// Needs no display or dock, hence no fixture. The line breaks around the Exec text demand a whole
// line, so extra arguments would fail. The check of the text still runs where the validator is
// missing.
TEST(DockAutostart, EntryRunsTheDaemon) {
  std::string path = share_path("autostart/ombel-dock-daemon.desktop");
  std::string text = read_file(path).value_or("");
  EXPECT_NE(text.find("\nExec=ombel-dock --daemon\n"), std::string::npos) << text;
  auto problems = desktop_entry_problems(path);
  if (!problems) GTEST_SKIP() << "desktop-file-validate missing";
  for (const std::string &line : *problems) ADD_FAILURE() << line;
}

}  // namespace
