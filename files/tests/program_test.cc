// ombel-files as a program: one instance per user, a process per launch
// as root, closing through the window manager, the window actions over
// D-Bus and the desktop request.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <memory>
#include <sstream>

#include "files.h"
#include "harness.h"
// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace {

using namespace std::chrono_literals;
using harness::Env;
using harness::Process;
using harness::RunOptions;
using harness::RunResult;

// Put in front of a command to run it as user 65534, nobody. The groups of root are dropped as
// well, and "--" keeps the command's own options from being read by setpriv.
const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                            "--"};

// A failure ends only this function, not the test or constructor that called it.
void chown_nobody(const std::string &path) {
  RunResult r = harness::run_program({"chown", "-R", "65534:65534", path});
  ASSERT_TRUE(r.exited(0)) << r.err;
}

// Empty lines are dropped, so that empty output counts as no lines. windows_of and wm_desktops
// rely on that when their sizes are compared.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The part must not be empty, or
// the search would stay at the same place for ever.
size_t occurrences(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

void save_shot(const harness::Image &img, const std::string &name) {
  std::string dir = harness::build_dir() + "/test-output";
  // The result is ignored because the folder usually exists from an earlier shot.
  mkdir(dir.c_str(), 0755);
  img.save_png(dir + "/files-" + name + ".png");
}

// Everything a session of one user needs: home, display, bus, fakes.
class Session {
 public:
  // bus_policy: a policy block for the user's bus instead of the default.
  explicit Session(bool nobody, bool openbox = false, const std::string &bus_policy = "", int width = 1024,
                   int height = 768)
      : nobody_(nobody), display_(harness::XDisplay::Options{width, height, 24, openbox, 1}) {
    // The fakes record their calls, so that tests can check which command the program started and
    // with which arguments.
    fakes_.add("ombel-su");
    fakes_.add("terminal");
    // A root session takes the harness's bus and is complete here; what follows sets up the other
    // user.
    if (!nobody_) {
      bus_root_ = std::make_unique<harness::SessionBus>();
      address_ = bus_root_->address();
      return;
    }
    // The user's own bus and a copy of the display cookie it can read.
    std::string cookie = aux_.path() + "/Xauthority";
    // The copy is made by root and handed over with chown below, so both must happen before any
    // program is started as nobody.
    harness::run_program({"cp", display_.authority(), cookie});
    chown_nobody(aux_.path());
    chown_nobody(home_.home());
    chown_nobody(fakes_.dir());
    std::vector<std::string> argv = as_nobody;
    // The daemon stays in the foreground, so that the Process object holds the bus itself, and it
    // prints its address on stdout, where the wait below reads it.
    argv.insert(argv.end(), {"dbus-daemon", "--nofork", "--print-address=1"});
    if (bus_policy.empty()) {
      argv.push_back("--session");
    } else {
      // A configuration of the test's own takes the place of --session, so the policy block has to
      // allow all that the test needs as well as deny what it is about.
      std::string conf = aux_.write("bus.conf",
                                    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                    "<auth>EXTERNAL</auth>" +
                                        bus_policy + "</busconfig>\n");
      argv.push_back("--config-file=" + conf);
    }
    RunOptions ro;
    // The home's variables go in once more after the inherited ones, which may carry the caller's
    // own HOME.
    ro.env = home_.env().merge(Env::inherit()).merge(home_.env());
    bus_ = std::make_unique<Process>(argv, ro);
    // Waits for the whole line. The output could otherwise be read when only part of the address
    // had arrived.
    harness::wait_until([&] { return bus_->out().find('\n') != std::string::npos; });
    address_ = bus_->out().substr(0, bus_->out().find('\n'));
  }

  // Built anew on each call. The nobody session points XAUTHORITY at its own copy of the cookie
  // after the display's variables are merged, since those name the original. GDK_GL is removed so
  // that the caller's setting cannot disturb the check in WindowActionsOverTheBus.
  Env env() const {
    Env e = fakes_.env(Env::inherit());
    e.merge(home_.env()).merge(display_.env());
    if (nobody_) e.set("XAUTHORITY", aux_.path() + "/Xauthority");
    e.set("DBUS_SESSION_BUS_ADDRESS", address_).set("OMBEL_FILES_DEBUG", "").unset("GDK_GL");
    return e;
  }
  RunOptions options() const {
    RunOptions ro;
    ro.env = env();
    ro.cwd = home_.home();
    return ro;
  }
  // Adds the setpriv prefix for a nobody session and leaves the command as it is for root, so
  // tests can build commands without knowing the user.
  std::vector<std::string> argv(std::vector<std::string> args) const {
    std::vector<std::string> full = nobody_ ? as_nobody : std::vector<std::string>{};
    full.insert(full.end(), args.begin(), args.end());
    return full;
  }
  // Returns while the program runs, and the caller owns the process. run_files is for launches
  // that are expected to end by themselves.
  std::unique_ptr<Process> start(const std::vector<std::string> &args) const {
    std::vector<std::string> a = {harness::bin_path("ombel-files")};
    a.insert(a.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv(a), options());
  }
  RunResult run_files(const std::vector<std::string> &args) const {
    std::vector<std::string> a = {harness::bin_path("ombel-files")};
    a.insert(a.end(), args.begin(), args.end());
    return harness::run_program(argv(a), options());
  }
  // A folder of the home owned by the session's user.
  std::string folder(const std::string &name) const {
    std::string path = home_.home() + "/" + name;
    mkdir(path.c_str(), 0755);
    // The test runs as root, so what it creates belongs to root until it is handed over; the
    // program could not write there otherwise.
    if (nobody_) chown(path.c_str(), 65534, 65534);
    return path;
  }
  // Also called while the program runs, to make it read changed settings. The whole config folder
  // is handed over each time because the write may have created folders and files as root.
  std::string write_config(const std::string &text) const {
    std::string path = home_.write(".config/ombel/files.conf", text);
    if (nobody_) chown_nobody(home_.config());
    return path;
  }
  // The mapped windows of a process.
  std::vector<std::string> windows_of(pid_t pid) const {
    RunOptions ro;
    ro.env = display_.env().merge(Env::inherit()).merge(display_.env());
    // Matches by the process id that a window announces, so windows of other programs on the same
    // display are not counted.
    RunResult r =
        harness::run_program({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, ro);
    return lines(r.out);
  }
  // Returns the raw output, type and all. A caller searches it for a quoted title or an atom's
  // name.
  std::string xprop(const std::string &window, const std::string &property) const {
    RunOptions ro;
    ro.env = Env::inherit().merge(display_.env());
    return harness::run_program({"xprop", "-id", window, property}, ro).out;
  }
  RunResult activate(const std::string &action, int window = 1) const {
    return harness::run_program(argv(activate_argv(action, window)), options());
  }
  // Calls the interface through which GTK exports a window's actions, with an empty parameter list
  // and empty platform data. The order matters: WindowActionsOverTheBus replaces element 8, the
  // method, and cuts the list after element 9, the action.
  std::vector<std::string> activate_argv(const std::string &action, int window) const {
    return {"gdbus",
            "call",
            "--session",
            "--dest",
            "org.norvane.ombel.files",
            "--object-path",
            "/org/norvane/ombel/files/window/" + std::to_string(window),
            "--method",
            "org.gtk.Actions.Activate",
            action,
            "[]",
            "{}"};
  }
  const harness::XDisplay &display() const { return display_; }
  const harness::TempHome &home() const { return home_; }
  const harness::FakeCommands &fakes() const { return fakes_; }

 private:
  bool nobody_;
  // Members are destroyed from the last to the first, so the bus goes before the fakes, the
  // display and the folders that its clients use.
  harness::TempHome home_;
  harness::TempDir aux_{"ombel-files-aux"};
  harness::XDisplay display_;
  harness::FakeCommands fakes_;
  std::unique_ptr<harness::SessionBus> bus_root_;
  std::unique_ptr<Process> bus_;
  std::string address_;
};

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the test running.
#define REQUIRE_ROOT() \
  if (!harness::is_root()) GTEST_SKIP() << "needs root to run as nobody"

TEST(FilesProgram, OneInstancePerUser) {
  REQUIRE_ROOT();
  Session s(true);
  std::string a = s.folder("a"), b = s.folder("b");
  auto first = s.start({a});
  ASSERT_NE(harness::wait_for_window(s.display(), "a"), 0u) << first->err();
  // The second launch hands its folder to the running program and ends with 0. The windows are
  // then counted by the first process's id, which proves who opened the new one.
  RunResult second = s.run_files({b});
  EXPECT_TRUE(second.exited(0)) << second.err;
  EXPECT_TRUE(harness::wait_until([&] { return s.windows_of(first->pid()).size() == 2; })) << first->err();
  EXPECT_NE(harness::find_window(s.display(), "b"), 0u);
  EXPECT_TRUE(first->running());
  // New Window opens the same folder once more.
  RunResult r = s.activate("new-window", 1);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(harness::wait_until([&] { return s.windows_of(first->pid()).size() == 3; }));
  // Counts titles that are exactly "a", quotes included. Three windows are open by now: a, b and
  // the copy of a.
  size_t titled_a = 0;
  for (const std::string &w : s.windows_of(first->pid()))
    titled_a += s.xprop(w, "WM_NAME").find("\"a\"") != std::string::npos;
  EXPECT_EQ(titled_a, 2u);
}

// Counts the process's windows of the desktop type, so that ordinary folder windows do not disturb
// the result.
size_t desktop_windows(const Session &s, pid_t pid) {
  size_t n = 0;
  for (const std::string &w : s.windows_of(pid))
    if (s.xprop(w, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DESKTOP") != std::string::npos) n++;
  return n;
}

TEST(FilesProgram, DesktopRequestReachesTheRunningInstanceOnce) {
  REQUIRE_ROOT();
  Session s(true);
  // A plain colour instead of a picture, so that one pixel can be compared exactly below.
  s.write_config("[desktop]\nwallpaper-mode=color\nbackground=#22252b\n");
  auto first = s.start({s.folder("a")});
  ASSERT_NE(harness::wait_for_window(s.display(), "a"), 0u) << first->err();
  RunResult r = s.run_files({"--desktop"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(harness::wait_until([&] { return desktop_windows(s, first->pid()) == 1; })) << first->err();
  unsigned long desk = harness::find_window(s.display(), "Desktop");
  ASSERT_NE(desk, 0u);
  harness::Image img;
  // The window is mapped before it is painted, so the shot is repeated every 100 ms until the
  // middle has the configured colour.
  EXPECT_TRUE(harness::wait_until([&] {
    img = harness::screenshot(s.display(), desk);
    return !img.empty() && img.pixel(img.width / 2, img.height / 2) == 0x22252bu;
  }, 5000ms, 100ms));
  save_shot(img, "desktop");
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img.width, 1024);

  r = s.run_files({"--desktop"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  // A plain pause. A second desktop window, if one were wrongly made, gets half a second to appear
  // before the count.
  harness::wait_until([] { return false; }, 500ms);
  EXPECT_EQ(desktop_windows(s, first->pid()), 1u);
  // Two windows in all: the folder a and the desktop.
  EXPECT_EQ(s.windows_of(first->pid()).size(), 2u);
}

TEST(FilesProgram, WindowActionsOverTheBus) {
  REQUIRE_ROOT();
  Session s(true);
  std::string a = s.folder("a");
  std::string out = s.home().home() + "/pwd.out", env = s.home().home() + "/env.out";
  // The terminal command is a shell line that writes its environment and its folder to files,
  // which shows how the program starts it. The quotes test the splitting of the command too.
  s.write_config("[files]\nterminal=sh -c 'env > " + env + "; pwd > " + out + "'\n");
  auto files = s.start({a});
  ASSERT_NE(harness::wait_for_window(s.display(), "a"), 0u) << files->err();

  RunResult r = s.activate("terminal");
  ASSERT_TRUE(r.exited(0)) << r.out << r.err;
  // The command must start in the folder that the window shows.
  EXPECT_TRUE(harness::wait_until([&] { return read_file(out).value_or("") == a + "\n"; }))
      << read_file(out).value_or("<none>");
  // Programs started from a window inherit no GL switch.
  std::string vars = read_file(env).value_or("");
  // The newlines on both sides make the search match a whole line, not the end of another
  // variable's name.
  EXPECT_NE(vars.find("\nNO_AT_BRIDGE=1\n"), std::string::npos) << vars;
  EXPECT_EQ(vars.find("GDK_GL="), std::string::npos) << vars;

  r = s.activate("root");
  ASSERT_TRUE(r.exited(0)) << r.out << r.err;
  ASSERT_TRUE(harness::wait_until([&] { return s.fakes().calls("ombel-su").size() == 1; }));
  // The window's folder is passed on, so the root window opens at the same place.
  EXPECT_EQ(s.fakes().calls("ombel-su")[0].argv, (std::vector<std::string>{"ombel-su", "ombel-files", a}));

  // The running program takes the file's new values, in every window; an
  // empty terminal command runs "terminal".
  s.write_config("[files]\nterminal=\nshow-hidden=true\nsort=size\nicon-size=100\n");
  // Waits for the reload to be logged before asking for the new state. An icon size of 100 is
  // taken as 96.
  ASSERT_TRUE(harness::wait_until([&] {
    return files->err().find("ombel-files: files.conf changed, icon size 96\n") != std::string::npos;
  })) << files->err();
  // Turns the call into Describe, which takes just the action's name, hence the ten elements that
  // remain. The reply carries the action's state, as "[<true>]" for a switch.
  auto describe = [&](const std::string &action) {
    std::vector<std::string> argv = s.activate_argv(action, 1);
    argv[8] = "org.gtk.Actions.Describe";
    argv.resize(10);
    return harness::run_program(s.argv(argv), s.options()).out;
  };
  EXPECT_NE(describe("hidden").find("[<true>]"), std::string::npos) << describe("hidden");
  EXPECT_NE(describe("sort").find("[<'size'>]"), std::string::npos) << describe("sort");
  ASSERT_TRUE(s.activate("terminal").exited(0));
  ASSERT_TRUE(harness::wait_until([&] { return s.fakes().calls("terminal").size() == 1; }));
  EXPECT_EQ(s.fakes().calls("terminal")[0].argv, std::vector<std::string>{"terminal"});

  // A command that cannot be split opens the message box. The missing icon
  // size keeps the value read before.
  s.write_config("[files]\nterminal=sh -c 'unbalanced\n");
  // Two occurrences, because the log line is the same as after the first change and a single match
  // would already be there.
  ASSERT_TRUE(harness::wait_until([&] {
    return occurrences(files->err(), "ombel-files: files.conf changed, icon size 96\n") == 2;
  })) << files->err();
  unsigned long window = harness::find_window(s.display(), "a");
  // Started without waiting for its reply, so that the test can look for the box even while the
  // call is still pending.
  Process call(s.argv(s.activate_argv("terminal", 1)), s.options());
  // The message box is the process's second mapped window.
  std::string box;
  ASSERT_TRUE(harness::wait_until([&] {
    // Any window of the process other than the folder window must be the box. xdotool prints
    // decimal ids, which stoul turns into the number that find_window gave.
    for (const std::string &w : s.windows_of(files->pid()))
      if (std::stoul(w) != window) box = w;
    return !box.empty();
  })) << files->err();
  EXPECT_NE(s.xprop(box, "WM_NAME").find("\"Ombel Files\""), std::string::npos);
  EXPECT_NE(s.xprop(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
  // Gives the box time to draw itself before the shot.
  harness::wait_until([] { return false; }, 300ms);
  harness::Image img = harness::screenshot(s.display(), std::stoul(box));
  save_shot(img, "terminal-error");
  EXPECT_GT(img.width, 200);
  EXPECT_TRUE(files->running());
}

// Counts exact matches only; a pixel blended at the edge of a letter is not included.
size_t count_pixels(const harness::Image &img, uint32_t colour) {
  size_t n = 0;
  for (uint32_t p : img.pixels) n += p == colour;
  return n;
}

TEST(FilesProgram, RootLaunchesAreSeparateWithTheRootBar) {
  if (!harness::is_root()) GTEST_SKIP() << "runs as root";
  Session s(false);
  std::string a = s.folder("a"), b = s.folder("b");
  auto first = s.start({a});
  unsigned long win = harness::wait_for_window(s.display(), "a");
  ASSERT_NE(win, 0u) << first->err();
  // Unlike in OneInstancePerUser, the second launch must stay alive with a window of its own, and
  // the first must gain none.
  auto second = s.start({b});
  ASSERT_NE(harness::wait_for_window(s.display(), "b"), 0u) << second->err();
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(second->running());
  EXPECT_EQ(s.windows_of(first->pid()).size(), 1u);
  EXPECT_EQ(s.windows_of(second->pid()).size(), 1u);
  // The bar spans the window's width and a line of text in height.
  harness::Image img;
  EXPECT_TRUE(harness::wait_until([&] {
    img = harness::screenshot(s.display(), win);
    // The bar's red has to fill more than 15 rows of the window. At a width of 960 that is over
    // 14400 pixels, far more than a red icon has.
    return !img.empty() && count_pixels(img, 0xc01c28) > size_t(img.width) * 15;
  }, 5000ms, 100ms));
  save_shot(img, "root");
}

TEST(FilesProgram, CloseThroughTheWindowManagerRewritesTheSettings) {
  // Needs Openbox, since the close request goes through a window manager.
  Session s(false, true);
  // Values outside what the program accepts come back corrected: icon size 50 as 48, sidebar 1000
  // as 400, "List" as grid and "date" as name. The comment and the desktop section are not the
  // window's settings and must survive the rewrite.
  std::string conf = s.write_config(
      "# kept "
      "comment\n[files]\nicon-size=50\nsidebar=1000\nview=List\nsort=date\n\n[desktop]\nwallpaper=/w.png\n");
  auto files = s.start({s.folder("a")});
  unsigned long win = harness::wait_for_window(s.display(), "a");
  ASSERT_NE(win, 0u) << files->err();
  ASSERT_TRUE(harness::wm_close(s.display(), win));
  RunResult end = files->wait(10000ms);
  EXPECT_TRUE(end.exited(0)) << end.err;
  std::string text = read_file(conf).value_or("");
  for (const char *line : {"# kept comment\n", "icon-size=48\n", "sidebar=400\n", "view=grid\n",
                           "sort=name\n", "[desktop]\nwallpaper=/w.png\n", "width=960\n", "height=620\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // A setting that the file did not have and that is still at its default is not written into it.
  EXPECT_EQ(text.find("terminal"), std::string::npos) << text;
}

// Asks the window manager to maximize the window (EWMH _NET_WM_STATE).
void maximize(const harness::XDisplay &display, unsigned long window) {
  Display *x = display.connect();
  ASSERT_NE(x, nullptr);
  // Zeroed first, so that the fields not set below hold nothing random.
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  // Names the window to change. The event itself is sent to the root window, with the two masks
  // that a window manager listens on.
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // add
  ev.xclient.data.l[1] = long(XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = long(XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  // The source field of the request: 1 says that it comes from an ordinary application.
  ev.xclient.data.l[3] = 1;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(x);
  XCloseDisplay(x);
}

TEST(FilesProgram, ClosingAMaximizedWindowKeepsTheSavedSize) {
  Session s(false, true);
  // A size unlike the default 960 x 620 and unlike the 1024 x 768 screen, so the file shows which
  // one was saved.
  std::string conf = s.write_config("[files]\nwidth=700\nheight=500\nsidebar=150\n");
  auto files = s.start({s.folder("a")});
  unsigned long win = harness::wait_for_window(s.display(), "a");
  ASSERT_NE(win, 0u) << files->err();
  maximize(s.display(), win);
  // Maximizing is done by the window manager in its own time; closing before the state is set
  // would test an ordinary window.
  ASSERT_TRUE(harness::wait_until([&] {
    return s.xprop(std::to_string(win), "_NET_WM_STATE").find("MAXIMIZED_HORZ") != std::string::npos;
  }));
  // The program needs a moment to receive the new size. Only then does the check show that it was
  // not saved.
  harness::wait_until([] { return false; }, 300ms);
  ASSERT_TRUE(harness::wm_close(s.display(), win));
  EXPECT_TRUE(files->wait(10000ms).exited(0));
  std::string text = read_file(conf).value_or("");
  EXPECT_NE(text.find("width=700\n"), std::string::npos) << text;
  EXPECT_NE(text.find("height=500\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sidebar=150\n"), std::string::npos) << text;
}

// The bus allows everything except owning the program's name. Asking for the desktop must then
// fail with 1 and a message, and leave no window behind.
TEST(FilesProgram, DesktopFailsWhenTheNameCannotBeOwned) {
  REQUIRE_ROOT();
  Session s(true, false,
            "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
            "<allow own=\"*\"/>"
            "<deny own=\"org.norvane.ombel.files\"/></policy>");
  RunResult r = s.run_files({"--desktop"});
  EXPECT_TRUE(r.exited(1)) << r.exit_code << r.err;
  // rfind with position 0 can match only at the start, so this tests the prefix of the error
  // output.
  EXPECT_EQ(r.err.rfind("ombel-files: ", 0), 0u) << r.err;
  EXPECT_EQ(harness::find_window(s.display(), "Desktop"), 0u);
}

// Runs in the root form of the session, which needs no change of user and so is not skipped for
// want of root.
TEST(FilesProgram, DesktopOptionIsInTheHelp) {
  Session s(false);
  RunResult r = s.run_files({"--help"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.out.find("--desktop"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Show the desktop icons and the wallpaper"), std::string::npos) << r.out;
}


// The debug lines of a running window: waits for a part of a line to
// appear after a given offset and returns where it ends.
class DebugLog {
 public:
  // Keeps a reference, so the process has to outlive the log.
  explicit DebugLog(Process &p) : p_(p) {}
  // Returns where the match starts and moves from_ behind it: a part of 10 characters found at 120
  // returns 120, and the next wait searches from 130. Waits therefore have to be written in the
  // order of the log lines. After a timeout a failure is recorded and from_ stays.
  size_t wait(const std::string &part, std::chrono::milliseconds limit = 15000ms) {
    size_t at = std::string::npos;
    harness::wait_until([&] { return (at = p_.err().find(part, from_)) != std::string::npos; }, limit);
    EXPECT_NE(at, std::string::npos) << "waiting for " << part << " in\n" << p_.err().substr(from_);
    if (at != std::string::npos) from_ = at + part.size();
    return at;
  }
  std::string since_mark() const { return p_.err().substr(mark_); }
  // Skips all that has been logged so far, so that later waits and since_mark see only what
  // follows.
  void mark() { mark_ = from_ = p_.err().size(); }
  size_t from() const { return from_; }

 private:
  Process &p_;
  size_t from_ = 0, mark_ = 0;
};

// Calls xdotool on the session's display with one command's arguments. It holds a reference to the
// session, which must outlive it.
struct Keys {
  const Session &s;
  void operator()(const std::vector<std::string> &args) const {
    RunOptions ro;
    ro.env = Env::inherit().merge(s.display().env());
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = harness::run_program(argv, ro);
    EXPECT_TRUE(r.exited(0)) << r.err;
  }
};

std::string status_line(const std::string &status) {
  // The closing quote matters: without it a wait for "2 items" would also match "2 items
  // selected".
  return "status \"" + status + "\"";
}

TEST(FilesProgram, LocationEntryHistoryAndTypeAhead) {
  Session s(false, true);
  std::string home = s.home().home();
  s.folder("docs");
  // With the folder docs this makes the two items that the status lines below count.
  ASSERT_TRUE(save_file_atomic(home + "/a.txt", "abc", 0644));
  auto files = s.start({home});
  DebugLog log(*files);
  log.wait("open " + home + "\n");
  log.wait(status_line("2 items"));
  unsigned long win = harness::wait_for_window(s.display(), "Home");
  ASSERT_NE(win, 0u);
  Keys key{s};
  ASSERT_TRUE(harness::focus_window(s.display(), win));

  // Opens the location entry. The typed "~/docs" must be expanded to the home folder.
  key({"key", "ctrl+l"});
  key({"type", "~/docs"});
  key({"key", "Return"});
  log.wait("open " + home + "/docs\n");
  log.wait(std::string("empty \"Folder is empty\""));
  // BackSpace goes to the parent folder, where the folder just left is selected.
  key({"key", "BackSpace"});
  log.wait("open " + home + "\n");
  log.wait(status_line("“docs” selected"));
  key({"key", "alt+Left"});
  log.wait("open " + home + "/docs\n");
  key({"key", "alt+Right"});
  log.wait("open " + home + "\n");
  // Back, then a new navigation: the forward list is gone.
  key({"key", "alt+Left"});
  log.wait("open " + home + "/docs\n");
  key({"key", "alt+Up"});
  log.wait("open " + home + "\n");
  // From here a single " open " may be logged. Alt+Right has nothing to go forward to and must
  // stay silent, so the only one is for "/".
  log.mark();
  key({"key", "alt+Right"});
  key({"key", "ctrl+l"});
  key({"type", "/"});
  // Clears whatever the entry holds and types one slash, so the result does not depend on how the
  // first one was taken.
  key({"key", "ctrl+a", "BackSpace", "slash", "Return"});
  log.wait("open /\n");
  EXPECT_EQ(occurrences(log.since_mark(), " open "), 1u) << log.since_mark();

  // Type-ahead opens the search bar with the text.
  key({"key", "alt+Home"});
  log.wait("open " + home + "\n");
  log.wait(status_line("2 items"));
  key({"type", "zzz"});
  log.wait("empty \"No results\"");
  // Escape ends the search and brings back the full list, on which Ctrl+A then works.
  key({"key", "Escape"});
  log.wait(status_line("2 items"));
  key({"key", "ctrl+a"});
  log.wait(status_line("2 items selected"));
}

TEST(FilesProgram, MonitorCountsRenamesAndTheShownFolderGoing) {
  Session s(false, true);
  std::string big = s.folder("big");
  // Enough files that a reload on each change would be noticed, and the first listing gets a
  // minute instead of the usual 15 seconds.
  for (int i = 0; i < 10000; i++) {
    std::string name = big + "/f" + std::to_string(i);
    int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  auto files = s.start({big});
  DebugLog log(*files);
  log.wait(status_line("10000 items"), 60000ms);
  log.mark();
  harness::run_program({"touch", big + "/new"});
  log.wait(status_line("10001 items"));
  // The count went up without the folder being opened again, so the new file was added to the list
  // in place.
  EXPECT_EQ(log.since_mark().find(" open "), std::string::npos);
  files->signal(SIGTERM);
  files->wait();

  std::string small = s.folder("small");
  std::string inner = small + "/inner";
  mkdir(inner.c_str(), 0755);
  ASSERT_TRUE(save_file_atomic(inner + "/x", "1", 0644));
  auto second = s.start({inner});
  DebugLog log2(*second);
  log2.wait(status_line("1 item"));
  log2.wait("item 0 x ");
  // Marks the log before the rename, so that x from the earlier dumps cannot spoil the checks that
  // it is gone.
  log2.mark();
  RunResult mv = harness::run_program({"mv", inner + "/x", inner + "/y"});
  ASSERT_TRUE(mv.exited(0));
  log2.wait("item 0 y ");
  // The dumps after the rename list y alone.
  EXPECT_EQ(log2.since_mark().find("item 0 x "), std::string::npos) << log2.since_mark();
  EXPECT_EQ(log2.since_mark().find("item 1 "), std::string::npos) << log2.since_mark();
  // The folder that the window shows disappears with its content. The window must move to the
  // parent, which is now empty.
  RunResult rm = harness::run_program({"rm", "-r", inner});
  ASSERT_TRUE(rm.exited(0));
  log2.wait("open " + small + "\n");
  log2.wait(status_line("0 items"));
}

TEST(FilesProgram, ZoomOverTheBusReachesTheSettingsOnClose) {
  REQUIRE_ROOT();
  Session s(true, true);  // an ordinary user's instance owns the bus name
  std::string conf = s.write_config("[files]\nicon-size=40\n");
  auto files = s.start({s.folder("z")});
  unsigned long win = harness::wait_for_window(s.display(), "z");
  ASSERT_NE(win, 0u) << files->err();
  // One step up through the bus action and one with Ctrl+plus take the file's 40 to 64. The first
  // call returns only after its reply, so the steps come one after the other.
  RunResult r = s.activate("zoom-in");
  ASSERT_TRUE(r.exited(0)) << r.err;
  Keys key{s};
  ASSERT_TRUE(harness::focus_window(s.display(), win));
  key({"key", "ctrl+plus"});
  // The new size reaches the file through the close, so the program has to end before the file is
  // read.
  ASSERT_TRUE(harness::wm_close(s.display(), win));
  EXPECT_TRUE(files->wait(10000ms).exited(0));
  std::string text = read_file(conf).value_or("");
  EXPECT_NE(text.find("icon-size=64\n"), std::string::npos) << text;
}
}  // namespace

namespace {

TEST(FilesProgram, DeleteKeysAsAnOrdinaryUser) {
  REQUIRE_ROOT();
  Session s(true, true);
  std::string work = s.folder("work");
  for (const char *name : {"x.txt", "y.txt"}) {
    // Each file contains its own name, which gives the 5 bytes in the status lines.
    ASSERT_TRUE(save_file_atomic(work + "/" + name, name, 0644));
    chown((work + "/" + name).c_str(), 65534, 65534);
  }
  // Started with a file, the program opens the folder around it and selects the file, so Delete
  // has a target at once.
  auto files = s.start({work + "/x.txt"});
  DebugLog log(*files);
  log.wait(status_line("“x.txt” (5 bytes)"));
  unsigned long win = harness::wait_for_window(s.display(), "work");
  ASSERT_NE(win, 0u);
  ASSERT_TRUE(harness::focus_window(s.display(), win));
  Keys key{s};
  key({"key", "Delete"});
  log.wait("ombel-files: op Moving to trash, 1 item(s)\n");
  log.wait("ombel-files: op done, 0 error(s), 0 untrashable\n");
  // Listed as the same user with the same home, since the trash belongs to a user. The line ends
  // with the path from which the file came.
  RunResult listed = harness::run_program(s.argv({"trash-list"}), s.options());
  EXPECT_TRUE(listed.exited(0)) << listed.err;
  EXPECT_NE(listed.out.find(" " + work + "/x.txt\n"), std::string::npos) << listed.out;

  // Shift+Delete asks first; Cancel is the default, "_Delete" deletes.
  key({"key", "ctrl+a"});
  log.wait(status_line("“y.txt” (5 bytes)"));
  // The number of windows before the question; one more means that it is open, the same number
  // that it is closed.
  size_t windows = s.windows_of(files->pid()).size();
  key({"key", "shift+Delete"});
  ASSERT_TRUE(harness::wait_until([&] { return s.windows_of(files->pid()).size() == windows + 1; }));
  save_shot(harness::screenshot(s.display()), "confirm-delete");
  // Return presses the default button. The file must still be there once the question has closed.
  key({"key", "Return"});
  ASSERT_TRUE(harness::wait_until([&] { return s.windows_of(files->pid()).size() == windows; }));
  EXPECT_EQ(access((work + "/y.txt").c_str(), F_OK), 0);
  key({"key", "shift+Delete"});
  ASSERT_TRUE(harness::wait_until([&] { return s.windows_of(files->pid()).size() == windows + 1; }));
  // The mnemonic of "_Delete", the one way in this test to confirm.
  key({"key", "alt+d"});
  log.wait("ombel-files: op Deleting, 1 item(s)\n");
  log.wait("ombel-files: op done, 0 error(s), 0 untrashable\n");
  EXPECT_NE(access((work + "/y.txt").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// The screen centre of an item from the window's position dumps after at,
// selecting all and none until a dump shows the item laid out.
bool item_centre(const Keys &key, Process &p, const std::string &name, size_t at, int *x, int *y) {
  return harness::wait_until(
      [&] {
        // Both keys change the selection, which makes the window log its items' positions again,
        // and leave nothing selected.
        key({"key", "ctrl+a", "Escape"});
        std::string err = p.err();
        for (size_t found = err.find(" " + name + " ", at); found != std::string::npos;
             found = err.find(" " + name + " ", found + 1)) {
          // Goes back from the name to the start of its entry and forward to the line's end. A
          // line still being written has no end yet and is left for the next try.
          size_t start = err.rfind("item ", found), end = err.find('\n', found);
          if (end == std::string::npos) break;
          int index = 0, w = 0, h = 0;
          char shown[256] = {};
          // Reads number, name and box; the name must have no blanks, since %s stops there. A box
          // of 20 px or less has not been laid out and is passed over. "item 0 f.txt 100 80 92 90"
          // gives the centre 146, 125.
          if (sscanf(err.substr(start, end - start).c_str(), "item %d %255s %d %d %d %d", &index, shown, x, y, &w,
                     &h) == 6 &&
              w > 20 && h > 20) {
            *x += w / 2;
            *y += h / 2;
            return true;
          }
        }
        return false;
      },
      15000ms, 300ms);
}

// Drags with the pointer from one point to another, with motion between.
void drag_with_pointer(const Keys &key, int x0, int y0, int x1, int y1) {
  key({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)});
  key({"mousedown", "1"});
  // Moves in twelve steps, so that the toolkit sees the pointer leave its start and cross the
  // target. From 100 to 760 each step is 55 px, the first ending at 155.
  for (int i = 1; i <= 12; i++) {
    int x = x0 + (x1 - x0) * i / 12, y = y0 + (y1 - y0) * i / 12;
    key({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
  }
  // One more pixel of motion at the target before the release. It has to be another point, as a
  // synced move to the pointer's own position does not return.
  key({"mousemove", "--sync", std::to_string(x1 + 1), std::to_string(y1 + 1)});
  key({"mouseup", "1"});
}

struct DragCase {
  bool tmpfs;  // the target folder is on a file system of its own
  // The number of the GDK drag action as the program logs it: 2 is copy and 4 is move.
  std::string action;
};

void drag_between_windows(const DragCase &c) {
  REQUIRE_ROOT();
  Session s(false, true);
  std::string a = s.folder("from"), b = s.folder("to");
  ASSERT_TRUE(save_file_atomic(a + "/f.txt", "f", 0644));
  std::vector<std::string> argv = {harness::bin_path("ombel-files"), a, b};
  harness::MountNamespace ns;
  // "sh" fills $0 and the target folder $1. The shell mounts over it if asked, shifts it away and
  // runs the program with exec, so that the process keeps its id and the lookup through /proc
  // below finds the right one.
  std::vector<std::string> inner = {"/bin/sh", "-c", c.tmpfs ? "mount -t tmpfs tmpfs \"$1\" && shift && exec \"$@\""
                                                             : "shift && exec \"$@\"",
                                    "sh", b};
  inner.insert(inner.end(), argv.begin(), argv.end());
  auto files = std::make_unique<Process>(ns.wrap(inner), s.options());
  DebugLog log(*files);
  unsigned long from = harness::wait_for_window(s.display(), "from"), to = harness::wait_for_window(s.display(), "to");
  ASSERT_NE(from, 0u);
  ASSERT_NE(to, 0u);
  Keys key{s};
  // Puts the windows side by side, 0 to 480 and 520 to 1000, so neither covers the other. The drop
  // point 760, 400 is in the middle of the second.
  key({"windowsize", std::to_string(from), "480", "600"});
  key({"windowmove", std::to_string(from), "0", "0"});
  key({"windowsize", std::to_string(to), "480", "600"});
  key({"windowmove", std::to_string(to), "520", "0"});
  ASSERT_TRUE(harness::focus_window(s.display(), from));
  // Positions logged before the windows were moved are out of date, so the search for the item
  // starts here.
  log.mark();
  int x = 0, y = 0;
  ASSERT_TRUE(item_centre(key, *files, "f.txt", log.from(), &x, &y)) << files->err();
  log.mark();
  drag_with_pointer(key, x, y, 760, 400);
  // Two waits: the drop line shows the action that was chosen, the second that the file operation
  // ended without errors before the files are checked.
  log.wait("ombel-files: drop 1 file(s), action " + c.action + "\n");
  log.wait("ombel-files: op done, 0 error(s), 0 untrashable\n");
  save_shot(harness::screenshot(s.display()), "drag-" + c.action);
  if (c.tmpfs) {
    // The tmpfs is seen only in the program's mount namespace: through its root.
    std::string inside = "/proc/" + std::to_string(files->pid()) + "/root" + b + "/f.txt";
    EXPECT_EQ(harness::file_text(inside), "f") << inside;
    EXPECT_NE(access((b + "/f.txt").c_str(), F_OK), 0) << "copied outside the tmpfs";
    EXPECT_EQ(harness::file_text(a + "/f.txt"), "f") << "a copy keeps its source";
    // The rest drags the file inside the target folder and checks that folder from outside, which
    // works only without the tmpfs.
    return;
  }
  // Onto its own folder: refused, so the source gives the drag up without a drop.
  ASSERT_TRUE(harness::focus_window(s.display(), to));
  log.mark();
  ASSERT_TRUE(item_centre(key, *files, "f.txt", log.from(), &x, &y)) << files->err();
  log.mark();
  // The release is still inside the item's own window, away from the item.
  drag_with_pointer(key, x, y, x + 150, y + 200);
  // Selecting all afterwards makes the program log a status. Once that has arrived, a drop or an
  // operation would have been logged before it, so the counts of zero mean something.
  key({"key", "Escape", "ctrl+a"});
  log.wait(status_line("“f.txt” (1 byte)"));
  EXPECT_EQ(occurrences(log.since_mark(), "ombel-files: drop "), 0u) << log.since_mark();
  EXPECT_EQ(occurrences(log.since_mark(), "ombel-files: op "), 0u) << log.since_mark();
  EXPECT_EQ(access((b + "/f.txt").c_str(), F_OK), 0);
  // A move leaves nothing behind; a copy (to the tmpfs, seen only inside) keeps the source.
  EXPECT_EQ(access((a + "/f.txt").c_str(), F_OK) == 0, c.action == "2");
}

// Both folders are in the session's home, so the file can be moved there.
TEST(FilesProgram, DragBetweenWindowsMovesOnOneFileSystem) {
  drag_between_windows({false, "4"});
}

// The target has a tmpfs mounted on it, which makes it another file system; the source must
// remain.
TEST(FilesProgram, DragOntoAnotherFileSystemCopies) {
  drag_between_windows({true, "2"});
}

}  // namespace

namespace {

TEST(FilesProgram, RightClickKeepsOrReplacesTheSelectionAndPicksTheMenu) {
  REQUIRE_ROOT();
  Session s(true, true);
  std::string dir = s.folder("rc");
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
    ASSERT_TRUE(save_file_atomic(dir + "/" + name, "x", 0644));
    chown((dir + "/" + name).c_str(), 65534, 65534);
  }
  auto files = s.start({dir});
  DebugLog log(*files);
  log.wait(status_line("3 items"));
  unsigned long win = harness::wait_for_window(s.display(), "rc");
  ASSERT_NE(win, 0u);
  ASSERT_TRUE(harness::focus_window(s.display(), win));
  Keys key{s};
  int ax = 0, ay = 0, bx = 0, by = 0;
  // Any earlier dump will do, since the window has not been moved or resized.
  ASSERT_TRUE(item_centre(key, *files, "a.txt", 0, &ax, &ay)) << files->err();
  ASSERT_TRUE(item_centre(key, *files, "b.txt", 0, &bx, &by)) << files->err();

  key({"key", "ctrl+a"});
  log.wait(status_line("3 items selected (3 bytes)"));
  log.mark();
  // The click lands on one of three selected items. The selection must stay, so no new status may
  // be logged until the menu is closed again.
  key({"mousemove", "--sync", std::to_string(ax), std::to_string(ay), "click", "3"});
  log.wait("ombel-files: menu _Open|Open _With>{");
  save_shot(harness::screenshot(s.display()), "right-click-menu");
  key({"key", "Escape"});
  EXPECT_EQ(log.since_mark().find("status "), std::string::npos) << log.since_mark();

  // The first Escape closed the menu; this one clears the selection, so that the next click meets
  // an unselected item.
  key({"key", "Escape"});
  log.wait(status_line("3 items"));
  // Selects b.txt alone. The menu ends with entries for a single item, such as Rename.
  key({"mousemove", "--sync", std::to_string(bx), std::to_string(by), "click", "3"});
  log.wait("|Rena_me…|Move to T_rash|-|_Properties\n");  // logged before the status
  log.wait(status_line("“b.txt” (1 byte)"));
  key({"key", "Escape"});

  // 300 px below the first item is empty space: the selection is dropped and the folder's own menu
  // appears.
  key({"mousemove", "--sync", std::to_string(ax), std::to_string(ay + 300), "click", "3"});
  log.wait("ombel-files: menu New _Folder…|New _Empty File…|_Paste|-|Select _All|[ ] Show _Hidden Files|-|Open "
           "_Terminal Here|Open as _Root|_Properties\n");
  log.wait(status_line("3 items"));
  key({"key", "Escape"});
  // The keyboard's menu: the background menu without a selection.
  key({"key", "shift+F10"});
  log.wait("ombel-files: menu New _Folder…|");
}

}  // namespace

namespace {

// The id in an xprop line "NAME(PIXMAP): pixmap id # 0x400001", or 0.
unsigned long root_pixmap(const Session &s, const std::string &name) {
  RunOptions ro;
  ro.env = Env::inherit().merge(s.display().env());
  std::string out = harness::run_program({"xprop", "-root", name}, ro).out;
  size_t at = out.find("# 0x");
  // Skips "# " and reads the rest as hex, prefix included: 0x400001 gives 4194305. A property that
  // is not set has no such part and gives 0.
  return at == std::string::npos ? 0 : std::stoul(out.substr(at + 2), nullptr, 16);
}

// Xlib's default handler ends the process. Asking for a pixmap that is gone is an error by nature,
// so pixmap_alive puts this one in its place.
int ignore_x_error(Display *, XErrorEvent *) {
  return 0;
}

// Asks the server for the drawable's geometry, which fails if the id names nothing. It is true for
// a window too, and false if no connection can be made.
bool pixmap_alive(const harness::XDisplay &display, unsigned long id) {
  Display *x = display.connect();
  if (!x) return false;
  int (*old)(Display *, XErrorEvent *) = XSetErrorHandler(ignore_x_error);
  Window root;
  int px, py;
  unsigned w, h, border, depth;
  bool alive = XGetGeometry(x, id, &root, &px, &py, &w, &h, &border, &depth) != 0;
  // Collects any error still on its way before the old handler is put back.
  XSync(x, False);
  XSetErrorHandler(old);
  XCloseDisplay(x);
  return alive;
}

// A 400 x 200 image: the left half red, the right half blue.
std::string halves_image(const Session &s) {
  harness::Image img = harness::solid_image(400, 200, 0xff0000);
  // Pixels are stored row by row, so column 200 of row 1 is element 600.
  for (int y = 0; y < 200; y++)
    for (int x = 200; x < 400; x++) img.pixels[size_t(y * 400 + x)] = 0x0000ff;
  std::string path = s.home().home() + "/halves.png";
  EXPECT_TRUE(img.save_png(path));
  chmod(path.c_str(), 0644);
  return path;
}

TEST(FilesProgram, DesktopIconsWallpaperModesAndTheRootPixmap) {
  Session s(false, true);
  std::string desk = s.folder("Desktop");
  // The names f10 to f21 all have two digits, so sorting by name gives the order of the numbers
  // and item n is file 10 + n.
  for (int i = 0; i < 12; i++) ASSERT_TRUE(save_file_atomic(desk + "/f" + std::to_string(10 + i) + ".txt", "x", 0644));
  ASSERT_TRUE(save_file_atomic(desk + "/.hidden", "x", 0644));
  std::string image = halves_image(s);
  s.write_config("[desktop]\nwallpaper=" + image + "\nwallpaper-mode=fill\nbackground=#00ff00\n");
  auto files = s.start({"--desktop"});
  DebugLog log(*files);
  // With no panel the grid starts 12 px from the corner. Waiting for item 11 as well makes sure
  // that the whole dump is there before it is parsed.
  log.wait("ombel-files: desktop grid at 12,12, ");
  log.wait("item 11 f21.txt ");
  unsigned long desk_window = harness::find_window(s.display(), "Desktop");
  ASSERT_NE(desk_window, 0u);
  EXPECT_NE(s.xprop(std::to_string(desk_window), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DESKTOP"),
            std::string::npos);
  std::string err = files->err();
  EXPECT_EQ(err.find(".hidden"), std::string::npos);
  // Item 0 and item ROWS share a row, 96 px apart.
  int rows = 0, cell = 0;
  // Takes the number of rows from the log, since the height of a cell depends on the font.
  ASSERT_EQ(sscanf(err.substr(err.find("desktop grid at 12,12, ")).c_str(), "desktop grid at 12,12, %d rows of %d px",
                   &rows, &cell), 2);
  int x0 = 0, y0 = 0, xr = 0, yr = 0;
  ASSERT_EQ(sscanf(err.substr(err.find("item 0 f10.txt ")).c_str(), "item 0 f10.txt %d %d", &x0, &y0), 2);
  // The grid fills columns from the top, so this item is the first of the second column. With 7
  // rows it is item 7, f17.txt.
  std::string item_r = "item " + std::to_string(rows) + " f" + std::to_string(10 + rows) + ".txt ";
  ASSERT_NE(err.find(item_r), std::string::npos) << err;
  ASSERT_EQ(sscanf(err.substr(err.find(item_r) + item_r.size()).c_str(), "%d %d", &xr, &yr), 2);
  EXPECT_EQ(xr, x0 + 96);
  EXPECT_EQ(yr, y0);

  // The three root properties name one pixmap.
  unsigned long first = 0;
  ASSERT_TRUE(harness::wait_until([&] { return (first = root_pixmap(s, "_OMBEL_ROOTPMAP")) != 0; }));
  EXPECT_EQ(root_pixmap(s, "_XROOTPMAP_ID"), first);
  EXPECT_EQ(root_pixmap(s, "ESETROOT_PMAP_ID"), first);

  // Fill: scaled to the height (3.84), centred, cropped at the sides.
  harness::Image shot;
  // Scaled by 768 / 200 = 3.84 the image is 1536 px wide, and 256 px are cut off on each side. The
  // colours then meet at x = 512, so 300 is red and 700 is blue.
  ASSERT_TRUE(harness::wait_until([&] {
    shot = harness::screenshot(s.display(), desk_window);
    return !shot.empty() && shot.pixel(300, 700) == 0xff0000u && shot.pixel(700, 700) == 0x0000ffu;
  })) << std::hex << shot.pixel(300, 700) << " " << shot.pixel(700, 700);
  save_shot(shot, "desktop-fill");

  // Fit: bands of the colour above and below; a new root pixmap follows.
  s.write_config("[desktop]\nwallpaper=" + image + "\nwallpaper-mode=fit\nbackground=#00ff00\n");
  ASSERT_TRUE(harness::wait_until([&] { return root_pixmap(s, "_OMBEL_ROOTPMAP") != first; }, 3000ms));
  // The replaced pixmap must be freed, or each change of the settings would leave one in the X
  // server.
  EXPECT_FALSE(pixmap_alive(s.display(), first));
  ASSERT_TRUE(harness::wait_until([&] {
    shot = harness::screenshot(s.display(), desk_window);
    return !shot.empty() && shot.pixel(512, 50) == 0x00ff00u && shot.pixel(300, 700) == 0x00ff00u &&
           shot.pixel(300, 384) == 0xff0000u;
  })) << std::hex << shot.pixel(512, 50) << " " << shot.pixel(300, 384);
  save_shot(shot, "desktop-fit");

  // The next process frees this run's pixmap and sets its own.
  unsigned long second = root_pixmap(s, "_OMBEL_ROOTPMAP");
  files->signal(SIGTERM);
  files->wait();
  EXPECT_TRUE(pixmap_alive(s.display(), second)) << "retained past the process";
  auto again = s.start({"--desktop"});
  ASSERT_TRUE(harness::wait_until([&] { return root_pixmap(s, "_OMBEL_ROOTPMAP") != second; })) << again->err();
  EXPECT_FALSE(pixmap_alive(s.display(), second));

  // A root pixmap of another program is replaced, its owner left alone.
  again->signal(SIGTERM);
  again->wait();
  RunOptions ro;
  ro.env = Env::inherit().merge(s.display().env());
  // Another program sets the background now. It names its pixmap in ESETROOT_PMAP_ID but not in
  // _OMBEL_ROOTPMAP, so the two differ and the next desktop can tell that the pixmap is not its
  // own.
  RunResult set = harness::run_program({"hsetroot", "-solid", "#ff0000"}, ro);
  ASSERT_TRUE(set.exited(0)) << set.err;
  unsigned long foreign = root_pixmap(s, "ESETROOT_PMAP_ID");
  ASSERT_NE(foreign, 0u);
  ASSERT_NE(foreign, root_pixmap(s, "_OMBEL_ROOTPMAP"));
  unsigned long before = root_pixmap(s, "_XROOTPMAP_ID");
  auto third = s.start({"--desktop"});
  ASSERT_TRUE(harness::wait_until([&] { return root_pixmap(s, "_XROOTPMAP_ID") != before; })) << third->err();
  EXPECT_EQ(root_pixmap(s, "ESETROOT_PMAP_ID"), root_pixmap(s, "_OMBEL_ROOTPMAP"));
  // Freeing a retained pixmap means killing the client that made it, so a pixmap of another
  // program has to be left as it is.
  EXPECT_TRUE(pixmap_alive(s.display(), foreign));
}

// Pixels of the cell at (x, y) that differ from the background colour.
int cell_ink(const harness::Image &img, int x, int y, int cell, uint32_t background) {
  int ink = 0;
  // Covers 92 px by the cell's height less 4, which keeps the gap to the neighbours out, and stops
  // at the edge of the image. The mask drops the top byte, which is not colour.
  for (int j = y; j < y + cell - 4 && j < img.height; j++)
    for (int i = x; i < x + 92 && i < img.width; i++)
      if ((img.pixel(i, j) & 0xffffffu) != background) ink++;
  return ink;
}

TEST(FilesProgram, DesktopShowsFilesAddedAndRemovedWithoutBeingUncovered) {
  Session s(false, true);
  std::string desk = s.folder("Desktop");
  ASSERT_TRUE(save_file_atomic(desk + "/a.txt", "x", 0644));
  s.write_config("[desktop]\nwallpaper-mode=color\nbackground=#203040\n");
  auto files = s.start({"--desktop"});
  DebugLog log(*files);
  log.wait("item 0 a.txt ");
  unsigned long desk_window = harness::find_window(s.display(), "Desktop");
  ASSERT_NE(desk_window, 0u);
  std::string err = files->err();
  int rows = 0, cell = 0, x0 = 0, y0 = 0;
  ASSERT_EQ(sscanf(err.substr(err.find("desktop grid at 12,12, ")).c_str(),
                   "desktop grid at 12,12, %d rows of %d px", &rows, &cell),
            2);
  ASSERT_EQ(sscanf(err.substr(err.find("item 0 a.txt ")).c_str(), "item 0 a.txt %d %d", &x0, &y0), 2);
  // The second cell is looked for one cell below the first, so the grid must have two rows.
  ASSERT_GE(rows, 2);
  harness::Image shot;
  // Waits until both cells look as asked: an argument above 0 wants more than 50 differing pixels,
  // a 0 at most 50. The last picture stays in shot, for the file saved later.
  auto shows = [&](int first, int second) {
    return harness::wait_until([&] {
      shot = harness::screenshot(s.display(), desk_window);
      return !shot.empty() && (cell_ink(shot, x0, y0, cell, 0x203040) > 50) == (first > 0) &&
             (cell_ink(shot, x0, y0 + cell, cell, 0x203040) > 50) == (second > 0);
    });
  };
  ASSERT_TRUE(shows(1, 0));
  ASSERT_TRUE(save_file_atomic(desk + "/b.txt", "x", 0644));
  // Nothing else covers and uncovers the window here, so the icon can appear only if the program
  // redraws by itself.
  EXPECT_TRUE(shows(1, 1)) << "the new file's icon is not drawn";
  save_shot(shot, "desktop-added");
  ASSERT_EQ(unlink((desk + "/a.txt").c_str()), 0);
  // b.txt moves up into the first cell when a.txt goes, so it is the second cell that must become
  // empty.
  EXPECT_TRUE(shows(1, 0)) << "the removed file's cell is still drawn";
  ASSERT_EQ(rename((desk + "/b.txt").c_str(), (desk + "/c.txt").c_str()), 0);
  // The picture of one filled cell was already true before the rename, so the log has to confirm
  // the new name first.
  log.wait("item 0 c.txt ");
  EXPECT_TRUE(shows(1, 0));
}

// Xlib asks a function in the Display for each new id. That function receives nothing but the
// Display, so the id to hand out is kept in a global.
XID wanted_id = 0;
XID wanted_alloc(Display *) {
  return wanted_id;
}

// A window of a new client that was given the id of a freed pixmap.
struct IdHolder {
  Display *x = nullptr;
  Window window = 0;
  // Closes the connection also when an ASSERT ends the test early. A null x means that there is
  // none to close.
  ~IdHolder() {
    if (x) XCloseDisplay(x);
  }
};

TEST(FilesProgram, DesktopLeavesAClientThatReusesTheOldPixmapsId) {
  Session s(false, true);
  s.folder("Desktop");
  s.write_config("[desktop]\nwallpaper-mode=color\nbackground=#203040\n");
  auto files = s.start({"--desktop"});
  unsigned long old = 0;
  ASSERT_TRUE(harness::wait_until([&] { return (old = root_pixmap(s, "_OMBEL_ROOTPMAP")) != 0; }))
      << files->err();
  files->signal(SIGTERM);
  files->wait();
  // The retained connection goes; the root properties still name its pixmap.
  Display *killer = s.display().connect();
  ASSERT_NE(killer, nullptr);
  // The process is gone but its retained resources are not. Killing by one of them removes them
  // all, which frees the id while the property keeps naming it.
  XKillClient(killer, old);
  XSync(killer, False);
  XCloseDisplay(killer);
  ASSERT_TRUE(harness::wait_until([&] { return !pixmap_alive(s.display(), old); }));
  // Clients take the lowest free slot: fill the lower ones until one gets the old range.
  IdHolder holder;
  std::vector<Display *> lower;
  // The clients are kept open while searching: if one were closed at once, the server could give
  // its slot to the next, and the search would not advance.
  for (int i = 0; i < 64 && !holder.x; i++) {
    Display *x = s.display().connect();
    ASSERT_NE(x, nullptr);
    // The bits outside the mask tell which client an id belongs to. With a mask of 0x1fffff the id
    // 0x400001 belongs to the client whose base is 0x400000.
    if ((old & ~x->resource_mask) == x->resource_base)
      holder.x = x;
    else
      lower.push_back(x);
  }
  for (Display *x : lower) XCloseDisplay(x);
  if (!holder.x) GTEST_SKIP() << "no new client was given the old id range";
  wanted_id = old;
  XID (*alloc)(Display *) = holder.x->resource_alloc;
  // Replaced for this one call, so that the window gets exactly the old pixmap's id; the usual
  // function is put back right after.
  holder.x->resource_alloc = wanted_alloc;
  holder.window = XCreateSimpleWindow(holder.x, DefaultRootWindow(holder.x), 0, 0, 10, 10, 0, 0, 0);
  holder.x->resource_alloc = alloc;
  XSync(holder.x, False);
  // Together with the next line this confirms the setup: the id is now a living client's window,
  // and the root property still names it as the desktop's pixmap.
  ASSERT_EQ(holder.window, old);
  ASSERT_EQ(root_pixmap(s, "_OMBEL_ROOTPMAP"), old);

  auto again = s.start({"--desktop"});
  // The new process has put up its own pixmap, so its handling of the old id is over when the
  // window is looked at.
  ASSERT_TRUE(harness::wait_until([&] { return root_pixmap(s, "_OMBEL_ROOTPMAP") != old; })) << again->err();
  bool alive = pixmap_alive(s.display(), old);  // the window, as a drawable
  EXPECT_TRUE(alive) << "the client that holds the id was killed";
  if (!alive) holder.x = nullptr;  // a killed connection cannot be closed
}

}  // namespace

namespace {

// wmctrl prints one line for each virtual desktop, so the size of the result is their number.
std::vector<std::string> wm_desktops(const Session &s) {
  RunOptions ro;
  ro.env = Env::inherit().merge(s.display().env());
  return lines(harness::run_program({"wmctrl", "-d"}, ro).out);
}

void desktops_set(const Session &s, size_t n) {
  RunOptions ro;
  ro.env = Env::inherit().merge(s.display().env());
  ASSERT_TRUE(harness::run_program({"wmctrl", "-n", std::to_string(n)}, ro).exited(0));
  // The window manager handles the request later, so the wait keeps a menu from being opened with
  // the old number.
  ASSERT_TRUE(harness::wait_until([&] { return wm_desktops(s).size() == n; }));
}

TEST(FilesProgram, DesktopBackgroundMenuKeysAndOpenbox) {
  Session s(false, true);
  // fakes() hands out a const reference, and only this test needs these two commands. They must
  // exist before the menu starts or offers them.
  const_cast<harness::FakeCommands &>(s.fakes()).add("ombel-shot");
  const_cast<harness::FakeCommands &>(s.fakes()).add("ombel-prefs");
  std::string desk = s.folder("Desktop");
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) ASSERT_TRUE(save_file_atomic(desk + "/" + name, "x", 0644));
  s.write_config("[desktop]\nwallpaper-mode=color\nbackground=#203040\n");
  std::string rc = s.home().write(".config/openbox/rc.xml",
                                  "<openbox_config>\n<desktops>\n<number>4</number>\n</desktops>\n</openbox_config>\n");
  RunOptions ro;
  ro.env = Env::inherit().merge(s.display().env());
  // Openbox names its configuration file in this root property. Setting it leads the program to
  // the session's rc.xml, whose number the test reads back.
  ASSERT_TRUE(harness::run_program({"xprop", "-root", "-f", "_OB_CONFIG_FILE", "8u", "-set", "_OB_CONFIG_FILE", rc}, ro)
                  .exited(0));
  desktops_set(s, 4);
  auto files = s.start({"--desktop"});
  DebugLog log(*files);
  log.wait("item 2 c.txt ");
  unsigned long desk_window = harness::find_window(s.display(), "Desktop");
  ASSERT_NE(desk_window, 0u);
  Keys key{s};
  const std::string full =
      "ombel-files: menu New _Folder…|New _Empty File…|_Paste|Select _All|-|Open _Terminal Here|-|Add a "
      "_Desktop|_Remove a Desktop|-|Desktop _Background…|Take a _Screenshot…\n";
  // A point far from the three icons at the left, so the background menu opens.
  key({"mousemove", "--sync", "900", "600", "click", "3"});
  log.wait(full);
  save_shot(harness::screenshot(s.display()), "desktop-menu");
  // Adding a desktop must change both the running window manager and the file, or the number would
  // be lost at the next login.
  key({"key", "d"});
  EXPECT_TRUE(harness::wait_until([&] { return wm_desktops(s).size() == 5; }));
  EXPECT_TRUE(harness::wait_until([&] { return read_file(rc).value_or("").find("<number>5</number>") != std::string::npos; }))
      << read_file(rc).value_or("");

  // At 8 desktops the menu no longer offers to add one, and at 1 below it no longer offers to
  // remove one.
  desktops_set(s, 8);
  // Each click elsewhere: a move to where the pointer is never ends its wait.
  key({"mousemove", "--sync", "901", "601", "click", "3"});
  log.wait("|Open _Terminal Here|-|_Remove a Desktop|-|Desktop _Background…|");
  key({"key", "Escape"});
  desktops_set(s, 1);
  key({"mousemove", "--sync", "902", "602", "click", "3"});
  log.wait("|Open _Terminal Here|-|Add a _Desktop|-|Desktop _Background…|");
  key({"key", "b"});
  ASSERT_TRUE(harness::wait_until([&] { return s.fakes().calls("ombel-prefs").size() == 1; }));
  EXPECT_EQ(s.fakes().calls("ombel-prefs")[0].argv, (std::vector<std::string>{"ombel-prefs", "appearance"}));

  // Keys: item 0, Down, Delete trashes item 1; F2 renames the selected item.
  int x0 = 0, y0 = 0;
  std::string err = files->err();
  ASSERT_EQ(sscanf(err.substr(err.find("item 0 a.txt ")).c_str(), "item 0 a.txt %d %d", &x0, &y0), 2);
  // 40 px into the cell is on the item itself, which makes it the selected one and gives the
  // desktop the keyboard.
  key({"mousemove", "--sync", std::to_string(x0 + 40), std::to_string(y0 + 40), "click", "1"});
  // Down moves from a.txt to b.txt, the item below, so Delete must take b.txt and leave a.txt.
  key({"key", "Down", "Delete"});
  log.wait("ombel-files: op done, 0 error(s), 0 untrashable\n");
  EXPECT_NE(access((desk + "/a.txt").c_str(), F_OK), -1);
  EXPECT_EQ(access((desk + "/b.txt").c_str(), F_OK), -1);
  key({"mousemove", "--sync", std::to_string(x0 + 40), std::to_string(y0 + 40), "click", "1"});
  key({"key", "F2"});
  log.wait("ombel-files: popover rename \"a.txt\" 0 1\n");
  harness::wait_until([] { return false; }, 300ms);
  save_shot(harness::screenshot(s.display()), "desktop-rename");
  // Closes the rename box without a change; a.txt is needed under its name for the band.
  key({"key", "Escape"});

  // A band from the gap right of item 0 over items 0 and 1 (below it) selects both.
  int gap_x = x0 + 92 + 1, gap_y = y0 + 20;
  key({"mousemove", "--sync", std::to_string(gap_x), std::to_string(gap_y)});
  key({"mousedown", "1"});
  // Eight steps of 6 px left and 20 px down end 45 px into the column and 180 px below the first
  // item's top. That reaches item 1, which is c.txt now that b.txt is gone.
  for (int i = 1; i <= 8; i++)
    key({"mousemove", "--sync", std::to_string(gap_x - 6 * i), std::to_string(gap_y + 20 * i)});
  save_shot(harness::screenshot(s.display()), "desktop-band");
  key({"mouseup", "1"});
  log.mark();
  key({"key", "Delete"});
  log.wait("ombel-files: op Moving to trash, 2 item(s)\n");
  log.wait("ombel-files: op done, 0 error(s), 0 untrashable\n");
  EXPECT_EQ(access((desk + "/a.txt").c_str(), F_OK), -1);
  EXPECT_EQ(access((desk + "/c.txt").c_str(), F_OK), -1);
}

}  // namespace

namespace {

// A USB stick under a fixture /sys: absolute links, since the trees are
// bound over /sys/block and /sys/class/block.
void usb_stick(const harness::TempDir &sys, const std::string &name, const std::string &model,
               const std::vector<std::pair<std::string, long>> &partitions) {
  // The usb1 in the resolved path makes it a USB disk for the program.
  std::string real = sys.path() + "/devices/usb1/1-1/block/" + name;
  sys.write("devices/usb1/1-1/block/" + name + "/device/model", model + "\n");
  sys.write("devices/usb1/1-1/block/" + name + "/size", "15627264\n");
  // The folders hold only links, which symlink() cannot place in a folder that does not exist.
  mkdir((sys.path() + "/block").c_str(), 0755);
  mkdir((sys.path() + "/class-block").c_str(), 0755);
  ASSERT_EQ(symlink(real.c_str(), (sys.path() + "/block/" + name).c_str()), 0);
  ASSERT_EQ(symlink(real.c_str(), (sys.path() + "/class-block/" + name).c_str()), 0);
  for (const auto &[part, size] : partitions) {
    sys.write("devices/usb1/1-1/block/" + name + "/" + part + "/partition", "1\n");
    sys.write("devices/usb1/1-1/block/" + name + "/" + part + "/size", std::to_string(size) + "\n");
    ASSERT_EQ(symlink((real + "/" + part).c_str(), (sys.path() + "/class-block/" + part).c_str()), 0);
  }
}

// The centre of a logged "drive DEV ..." or "eject DEV ..." row.
bool row_centre(const std::string &line, int *x, int *y) {
  int w = 0, h = 0;
  size_t last = line.rfind(' ');
  // The label and the tooltip may contain blanks, so the line is read from its end: three more
  // blanks back lie the four numbers x, y, width and height. Ending in "4 100 190 30" gives the
  // centre 99, 115. A row without a width is not laid out and gives false.
  for (int n = 0; n < 3 && last != std::string::npos && last > 0; n++) last = line.rfind(' ', last - 1);
  if (last == std::string::npos || sscanf(line.c_str() + last, "%d %d %d %d", x, y, &w, &h) != 4 || w <= 0) return false;
  *x += w / 2;
  *y += h / 2;
  return true;
}

std::string line_with(const std::string &text, const std::string &start, size_t from) {
  // Gives the rest of the first line from the match on, or an empty text when there is none, which
  // row_centre then refuses.
  size_t at = text.find(start, from);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

TEST(FilesProgram, UsbSticksMountThroughDoasAndEject) {
  REQUIRE_ROOT();
  if (access("/usr/bin/doas", X_OK) != 0) GTEST_SKIP() << "opendoas is not installed";
  Session s(true, true);
  // Without this fake the program finds no ombel-su and has to use doas instead.
  unlink((s.fakes().dir() + "/ombel-su").c_str());  // the doas path
  harness::TempDir sys("ombel-sys"), media("ombel-media"), monitors("ombel-monitors"), etc("ombel-etc");
  usb_stick(sys, "sdb", "Model", {{"sdb1", 15625000}, {"sdb2", 4096000}});
  // Temporary folders are private to root, who made them. The program runs as nobody and must be
  // able to look inside.
  for (const harness::TempDir *dir : {&sys, &media}) chmod(dir->path().c_str(), 0755);
  // Does the mounting without a real stick: a tmpfs is mounted with /dev/sdb1 as its source, so
  // the mount table names that device. $3 is the user, whose folder under /media receives it. Any
  // other request fails with a message, as for sdb2.
  std::string helper = etc.write("helper",
                                 "#!/bin/sh\n"
                                 "case \"$1 $2\" in\n"
                                 "  'mount sdb1') mkdir -p /media/$3/STICK && exec mount -t tmpfs /dev/sdb1 /media/$3/STICK ;;\n"
                                 "  'umount sdb1') exec umount /media/$3/STICK ;;\n"
                                 "  *) echo \"cannot $1 $2\" >&2; exit 1 ;;\n"
                                 "esac\n",
                                 0755);
  // Lets nobody run just this helper as root without a password, as the test cannot type one.
  std::string doas = etc.write("doas.conf", "permit nopass nobody as root cmd /usr/libexec/ombel-ctrl-helper\n", 0400);
  harness::MountNamespace ns;
  // The binds exist only in this namespace, so the machine's own /sys, /media and /etc stay
  // untouched. The empty folder over the volume monitors keeps the machine's real drives out of
  // the way.
  ns.bind(sys.path() + "/block", "/sys/block")
      .bind(sys.path() + "/class-block", "/sys/class/block")
      .bind(media.path(), "/media")
      .bind(monitors.path(), "/usr/share/gvfs/remote-volume-monitors")
      .bind(helper, "/usr/libexec/ombel-ctrl-helper")
      .bind(doas, "/etc/doas.conf");
  std::vector<std::string> argv = s.argv({harness::bin_path("ombel-files"), s.folder("here")});
  auto files = ns.spawn(argv, s.options());
  DebugLog log(*files);
  log.wait("ombel-files: drives refresh 2\n");
  log.wait("ombel-files: drive sdb2 ");
  std::string err = files->err();
  std::string sdb1 = line_with(err, "ombel-files: drive sdb1 ", 0);
  // 15625000 sectors of 512 bytes are 8.0 GB. The dash after the tooltip is in the place of the
  // mount point while there is none.
  EXPECT_EQ(sdb1.find("ombel-files: drive sdb1 \"8.0\u00a0GB Volume\" \"Model\\n/dev/sdb1, 8.0\u00a0GB\" - "), 0u) << sdb1;
  save_shot(harness::screenshot(s.display()), "drive-list");
  Keys key{s};
  int x = 0, y = 0;
  ASSERT_TRUE(row_centre(sdb1, &x, &y)) << sdb1;
  key({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  log.wait("open /media/nobody/STICK\n", 20000ms);
  log.wait("ombel-files: eject sdb1 ");
  // The shot once two in a row agree: the new folder has been drawn.
  harness::Image shot = harness::screenshot(s.display());
  // Takes shots until two in a row are the same, or gives up after 5 seconds and saves the last
  // one.
  harness::wait_until([&] {
    harness::Image next = harness::screenshot(s.display());
    bool same = next.pixels == shot.pixels;
    shot = std::move(next);
    return same;
  }, 5000ms, 100ms);
  save_shot(shot, "drive-mounted");
  std::string eject = line_with(files->err(), "ombel-files: eject sdb1 ", 0);
  ASSERT_TRUE(row_centre(eject, &x, &y)) << eject;
  // An unmounted sdb1 row was logged at the start too; only one after the click shows that the
  // drive was ejected.
  log.mark();
  key({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  log.wait("ombel-files: drive sdb1 \"8.0\u00a0GB Volume\" \"Model\\n/dev/sdb1, 8.0\u00a0GB\" - ", 20000ms);

  // A helper that fails says why.
  std::string sdb2 = line_with(files->err(), "ombel-files: drive sdb2 ", log.from() - 1);
  ASSERT_TRUE(row_centre(sdb2, &x, &y)) << sdb2;
  key({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  log.wait("ombel-files: dialog Could not mount the drive: cannot mount sdb2\n", 20000ms);
}

}  // namespace

namespace {

// A dock with a 30-px strut at the top: the grid starts inside the work area.
TEST(FilesProgram, DesktopGridFollowsThePanelsWorkArea) {
  // A larger screen than the other tests use, so both the grid and the window's size are checked
  // on one that is not the default.
  Session s(false, true, "", 1920, 1080);
  RunOptions ro;
  ro.env = Env::inherit().merge(s.display().env());
  Process panel({"trayer", "--edge", "top", "--height", "30", "--widthtype", "percent", "--width", "100",
                 "--SetDockType", "true", "--SetPartialStrut", "true"},
                ro);
  // The window manager works out the area after the panel has appeared. Starting earlier would lay
  // the grid out on the full screen first.
  ASSERT_TRUE(harness::wait_until([&] {
    return harness::run_program({"xprop", "-root", "_NET_WORKAREA"}, ro).out.find("= 0, 30, 1920, 1050") !=
           std::string::npos;
  })) << harness::run_program({"xprop", "-root", "_NET_WORKAREA"}, ro).out << panel.err();
  s.write_config("[desktop]\nwallpaper-mode=color\n");
  auto files = s.start({"--desktop"});
  DebugLog log(*files);
  // 42 is the panel's 30 px plus the usual margin of 12.
  log.wait("ombel-files: desktop grid at 12,42, ");
  std::string err = files->err();
  int rows = 0, cell = 0;
  std::string line = err.substr(err.find("desktop grid at 12,42, "));
  ASSERT_EQ(sscanf(line.c_str(), "desktop grid at 12,42, %d rows of %d px", &rows, &cell), 2) << line;
  // The work area's 1050 px less a margin of 12 at both ends leave 1026, and only whole cells
  // count: cells of 102 px would give 10 rows.
  EXPECT_EQ(rows, 1026 / cell);
  EXPECT_EQ((cell - 68) % 2, 0) << "2h + 68";
  unsigned long desk = harness::wait_for_window(s.display(), "Desktop");
  ASSERT_NE(desk, 0u);
  EXPECT_NE(s.xprop(std::to_string(desk), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DESKTOP"), std::string::npos);
  harness::Image img = harness::screenshot(s.display(), desk);
  // The grid keeps clear of the panel, but the window with the wallpaper still covers the whole
  // screen.
  EXPECT_EQ(img.width, 1920);
  EXPECT_EQ(img.height, 1080);
  // A second --desktop of the same user: DesktopRequestReachesTheRunningInstanceOnce.
}

}  // namespace
