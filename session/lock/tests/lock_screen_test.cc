// The locker as a user meets it: as nobody, from a setuid-root copy, under Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>
// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "files.h"
#include "lock_world.h"

using namespace std::chrono_literals;

namespace {

std::string sha512_hash() {
  return harness::password_hash("sha512", LockWorld::kPassword);
}

// The value of a "Name:\t..." line of /proc/PID/status.
std::string status_line(pid_t pid, const std::string &name) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status").value_or(""));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) {
      std::string v = line.substr(name.size() + 1);
      while (!v.empty() && (v.front() == '\t' || v.front() == ' ')) v.erase(0, 1);
      return v;
    }
  return "?";
}

std::string trimmed_file(const std::string &path) {
  std::string s = read_file(path).value_or("");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Whether root may set -1000 here (a container may withhold CAP_SYS_RESOURCE).
bool root_may_lower_oom_score() {
  return harness::run_program({"sh", "-c", "echo -1000 > /proc/self/oom_score_adj"}).exited(0);
}

int count_children(Display *dpy) {
  Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(dpy, root, &root, &parent, &kids, &n);
  if (kids) XFree(kids);
  return static_cast<int>(n);
}

// Whether w is the top of the root's stacking order.
bool on_top(Display *dpy, Window w) {
  Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &kids, &n)) return false;
  bool top = n > 0 && kids[n - 1] == w;
  if (kids) XFree(kids);
  return top;
}

// Types until a character is taken again (the border turns to the accent):
// the back-off is over. Escape then clears what was typed.
bool wait_back_off_over(const LockWorld &w, uint32_t accent) {
  bool over = harness::wait_until(
      [&] {
        w.type("a");
        return w.border() == accent;
      },
      40000ms, 100ms);
  w.key("Escape");
  return over && w.wait_border(LockWorld::kDim);
}

}  // namespace

TEST(LockCli, HelpNeedsNoDisplayAndNoSetuid) {
  for (const char *opt : {"-h", "--help"}) {
    harness::RunOptions o;
    o.env = harness::Env::inherit().unset("DISPLAY");
    harness::RunResult r = harness::run_program({harness::bin_path("ombel-lock"), opt}, o);
    EXPECT_TRUE(r.exited(0)) << opt << r.err;
    EXPECT_EQ(r.out,
              "Usage: ombel-lock [COMMAND [ARG...]]\n"
              "Lock the X session until the user's password is typed.\n"
              "COMMAND runs once the screen is locked.\n");
  }
}

// Accounts that cannot be locked fail before anything is mapped.
TEST(LockStart, RefusesWhatCannotLock) {
  SKIP_WITHOUT_TOOLS();
  std::string hash = sha512_hash();
  struct Case {
    std::string shadow;
    bool no_entry, setuid;
    std::string message;
  };
  const Case cases[] = {
      {hash, false, false, "ombel-lock: cannot read the password hash: is ombel-lock setuid root?\n"},
      {"!" + hash, false, true, "ombel-lock: this account has no usable password, not locking\n"},
      {"*", false, true, "ombel-lock: this account has no usable password, not locking\n"},
      {"x", false, true, "ombel-lock: cannot read the password hash: is ombel-lock setuid root?\n"},
      {hash, true, true, "ombel-lock: no passwd entry for this user\n"},
  };
  for (const Case &c : cases) {
    LockWorld w(c.shadow, c.no_entry);
    harness::RunResult r = w.run(c.setuid);
    EXPECT_TRUE(r.exited(1)) << c.message << r.err;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(count_children(w.dpy), 0) << c.message;
  }
  // A usable account but no display.
  LockWorld w(hash);
  harness::RunOptions o;
  o.env = w.env().unset("DISPLAY");
  harness::RunResult r = w.ns.run(w.argv(true), o);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-lock: cannot open display\n");
}

class LockScreenTest : public ::testing::TestWithParam<std::string> {};

// Locks with the user's real hash, holds the input and unlocks with it.
TEST_P(LockScreenTest, LocksAndUnlocksWithThePassword) {
  SKIP_WITHOUT_TOOLS();
  std::string hash = harness::password_hash(GetParam(), LockWorld::kPassword);
  if (hash.empty()) GTEST_SKIP() << GetParam() << " hash tool missing";
  LockWorld w(hash);
  // A window that has the focus before the lock.
  unsigned long probe = 0;
  auto probe_process = w.focused_probe(&probe);
  harness::Process &xev = *probe_process;
  ASSERT_NE(probe, 0u);

  auto lock = w.spawn();
  ASSERT_TRUE(w.wait_locked()) << lock->err();
  Window win = w.lock_window();
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(w.dpy, win, &wa));
  EXPECT_TRUE(wa.override_redirect);
  harness::Image img = w.shot("lock-screen-" + GetParam());
  EXPECT_EQ(img.pixel(0, 0), 0u);
  EXPECT_EQ(img.pixel(img.width - 1, img.height - 1), 0u);
  EXPECT_EQ(box_border_colour(img), LockWorld::kDim);

  pid_t pid = lock->pid();
  EXPECT_EQ(status_line(pid, "Uid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(status_line(pid, "Gid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(status_line(pid, "Groups"), "");
  if (root_may_lower_oom_score())
    EXPECT_EQ(trimmed_file("/proc/" + std::to_string(pid) + "/oom_score_adj"), "-1000");
  else
    std::cerr << "root cannot lower oom_score_adj here (no CAP_SYS_RESOURCE): not checked\n";

  Display *other = w.display.connect();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync, CurrentTime),
            AlreadyGrabbed);
  XCloseDisplay(other);

  w.type(LockWorld::kPassword);
  w.key("Return");
  harness::RunResult r = lock->wait(20000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(w.lock_window(), 0u);
  // The focused window saw none of the password; a key after the unlock reaches it.
  harness::xdotool(w.display, {"windowfocus", "--sync", std::to_string(probe)});
  harness::xdotool(w.display, {"key", "F7"});
  ASSERT_TRUE(
      harness::wait_until([&] { return xev.out().find("(keysym 0xffc4, F7)") != std::string::npos; }));
  EXPECT_EQ(xev.out().find("KeyPress event"), xev.out().rfind("KeyPress event")) << xev.out();
}

INSTANTIATE_TEST_SUITE_P(Hashes, LockScreenTest, ::testing::Values("sha512", "yescrypt"));

// A wrong password turns the border red and starts the back-off; keys in the
// back-off are dropped, the right password after it unlocks.
TEST(LockScreen, WrongPasswordBacksOff) {
  SKIP_WITHOUT_TOOLS();
  LockWorld w(sha512_hash());
  auto lock = w.spawn();
  ASSERT_TRUE(w.wait_locked()) << lock->err();
  w.type("wrong");
  w.key("Return");
  ASSERT_TRUE(w.wait_border(LockWorld::kError));
  w.shot("lock-screen-wrong");
  ASSERT_TRUE(wait_back_off_over(w, LockWorld::kDefaultAccent));
  // The second failure waits 2 s (at least one whole second): the right
  // password typed at once is dropped.
  w.type("wrong again");
  w.key("Return");
  ASSERT_TRUE(w.wait_border(LockWorld::kError));
  w.type(LockWorld::kPassword);
  w.key("Return");
  ASSERT_TRUE(wait_back_off_over(w, LockWorld::kDefaultAccent));
  EXPECT_TRUE(lock->running());
  EXPECT_NE(w.lock_window(), 0u);
  w.type(LockWorld::kPassword);
  w.key("Return");
  {
    harness::RunResult done = lock->wait(20000ms);
    EXPECT_TRUE(done.exited(0)) << done.exit_code << " " << done.err;
  }
}

// A second locker, or one started while a menu holds the keyboard, gives up
// after about a second and leaves nothing on the screen.
TEST(LockScreen, GrabFailures) {
  SKIP_WITHOUT_TOOLS();
  LockWorld w(sha512_hash());
  Display *menu = w.display.connect();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(XGrabKeyboard(menu, DefaultRootWindow(menu), True, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(menu, False);
  harness::RunResult r = w.run(true);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-lock: cannot grab the keyboard: already locked, or a menu is open\n");
  EXPECT_EQ(w.lock_window(), 0u);
  XCloseDisplay(menu);

  auto first = w.spawn();
  ASSERT_TRUE(w.wait_locked()) << first->err();
  auto start = std::chrono::steady_clock::now();
  r = w.run(true);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-lock: cannot grab the keyboard: already locked, or a menu is open\n");
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(first->running());
  EXPECT_NE(w.lock_window(), 0u);
  w.type(LockWorld::kPassword);
  w.key("Return");
  {
    harness::RunResult done = first->wait(20000ms);
    EXPECT_TRUE(done.exited(0)) << done.exit_code << " " << done.err;
  }
}

// The command runs once the screen is locked, detached, with the caller's
// out-of-memory setting; one that cannot run leaves the lock in place.
TEST(LockScreen, RunsTheCommandDetached) {
  SKIP_WITHOUT_TOOLS();
  LockWorld w(sha512_hash());
  std::string marker = w.home.path() + "/marker";
  auto lock =
      w.spawn({"sh", "-c",
               "cat /proc/self/oom_score_adj > \"$0.oom\"; echo $PPID > \"$0.ppid\"; touch \"$0\"", marker});
  ASSERT_TRUE(harness::wait_until([&] { return access(marker.c_str(), F_OK) == 0; }, 15000ms)) << lock->err();
  EXPECT_NE(w.lock_window(), 0u);
  EXPECT_TRUE(lock->running());
  EXPECT_EQ(trimmed_file(marker + ".oom"), trimmed_file("/proc/self/oom_score_adj"));
  EXPECT_NE(trimmed_file(marker + ".ppid"), std::to_string(lock->pid()));
  w.type(LockWorld::kPassword);
  w.key("Return");
  {
    harness::RunResult done = lock->wait(20000ms);
    EXPECT_TRUE(done.exited(0)) << done.exit_code << " " << done.err;
  }

  auto bad = w.spawn({"nosuch-cmd"});
  ASSERT_TRUE(
      harness::wait_until([&] { return bad->err().find("cannot run") != std::string::npos; }, 15000ms));
  EXPECT_EQ(bad->err(), "ombel-lock: cannot run nosuch-cmd\n");
  EXPECT_TRUE(w.wait_locked());
  EXPECT_TRUE(bad->running());
  w.type(LockWorld::kPassword);
  w.key("Return");
  {
    harness::RunResult done = bad->wait(20000ms);
    EXPECT_TRUE(done.exited(0)) << done.exit_code << " " << done.err;
  }
}

// The accent of ctrl.conf colours the border while something is typed, and
// a window mapped above the lock goes below it again.
TEST(LockScreen, AccentAndStayingOnTop) {
  SKIP_WITHOUT_TOOLS();
  LockWorld w(sha512_hash());
  w.home.write(".config/ombel/ctrl.conf", "[theme]\naccent=#000080\n");
  auto lock = w.spawn();
  ASSERT_TRUE(w.wait_locked()) << lock->err();
  w.type("x");
  EXPECT_TRUE(w.wait_border(0x7f7fbf));
  w.shot("lock-screen-accent");

  XSetWindowAttributes attrs = {};
  attrs.override_redirect = True;
  attrs.background_pixel = WhitePixel(w.dpy, 0);
  Window cover = XCreateWindow(w.dpy, DefaultRootWindow(w.dpy), 0, 0, 400, 300, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(w.dpy, cover);
  XSync(w.dpy, False);
  Window win = w.lock_window();
  EXPECT_TRUE(harness::wait_until([&] { return on_top(w.dpy, win); }, 5000ms));
  XDestroyWindow(w.dpy, cover);
  XSync(w.dpy, False);

  w.key("Escape");
  w.type(LockWorld::kPassword);
  w.key("Return");
  {
    harness::RunResult done = lock->wait(20000ms);
    EXPECT_TRUE(done.exited(0)) << done.exit_code << " " << done.err;
  }
}

// Caps Lock shows its message in the accent colour when Xvfb lights the
// indicator.
TEST(LockScreen, CapsLockMessage) {
  SKIP_WITHOUT_TOOLS();
  LockWorld w(sha512_hash());
  auto lock = w.spawn();
  ASSERT_TRUE(w.wait_locked()) << lock->err();
  w.key("Caps_Lock");
  XKeyboardState kb;
  bool lit = harness::wait_until(
      [&] {
        XGetKeyboardControl(w.dpy, &kb);
        return (kb.led_mask & 1) != 0;
      },
      2000ms);
  if (lit) {
    // The message line below the box holds accent pixels.
    EXPECT_TRUE(harness::wait_until([&] {
      harness::Image img = harness::screenshot(w.display);
      for (uint32_t p : img.pixels)
        if (p == LockWorld::kDefaultAccent) return true;
      return false;
    }));
    w.shot("lock-screen-caps");
    w.key("Caps_Lock");
  }
  w.type(LockWorld::kPassword);
  w.key("Return");
  {
    harness::RunResult done = lock->wait(20000ms);
    EXPECT_TRUE(done.exited(0)) << done.exit_code << " " << done.err;
  }
  if (!lit) GTEST_SKIP() << "Xvfb does not light the Caps Lock indicator";
}
