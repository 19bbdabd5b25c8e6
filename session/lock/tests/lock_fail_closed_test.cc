// The lock stays when another client of the session unmaps or kills its
// window, or a signal ends the locker: the idle watcher starts it again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>

#include <regex>

#include "lock_restart.h"
#include "lock_world.h"

using namespace std::chrono_literals;

namespace {

// An exit status or a death by signal, as waitpid reports them.
int exited(int code) {
  return code << 8;
}

TEST(LockRestart, WhatFollowsTheEndOfTheLocker) {
  struct Step {
    int status;
    int64_t started, now;
    LockNext next;
  };
  const Step steps[] = {
      {exited(0), 0, 10, LockNext::Unlocked},     {SIGKILL, 0, 10, LockNext::AtOnce},
      {SIGTERM, 0, 10, LockNext::AtOnce},         {exited(1), 0, 1000, LockNext::AtOnce},
      {exited(1), 1100, 2100, LockNext::Later},   {exited(1), 2200, 5900, LockNext::Later},
      {exited(1), 6000, 6100, LockNext::GiveUp},  {exited(1), 7000, 7100, LockNext::AtOnce},
      {exited(1), 7200, 20000, LockNext::AtOnce}, {exited(127), 0, 5, LockNext::GiveUp},
  };
  LockRestart r;
  for (const Step &s : steps)
    EXPECT_EQ(lock_restart_next(r, s.status, s.started, s.now), s.next) << s.status << " at " << s.now;
}

// The pids of the watcher's "started" lines, in order.
std::vector<pid_t> started(const std::string &log) {
  std::vector<pid_t> pids;
  std::regex line("ombel-lock started \\(pid (\\d+)\\)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    pids.push_back(std::stoi((*it)[1]));
  return pids;
}

struct Watched {
  explicit Watched(const LockWorld &w) : w(w) {
    w.home.write(".config/ombel/lock.conf", "[lock]\nidle=10\n");
    watch = w.spawn_watcher();
    EXPECT_TRUE(harness::wait_until([&] { return watch->err().find("lock after") != std::string::npos; }))
        << watch->err();
  }
  void activate() const {
    harness::RunOptions o;
    o.env = harness::Env::inherit().merge(w.display.env());
    harness::run_program({"xset", "s", "activate"}, o);
  }
  // Waits for the n-th locker to lock the screen; its pid.
  pid_t wait_locker(size_t n) const {
    bool seen = harness::wait_until([&] { return started(watch->err()).size() >= n; }, 15000ms, 20ms);
    EXPECT_TRUE(seen) << watch->err();
    EXPECT_TRUE(w.wait_locked()) << watch->err();
    std::vector<pid_t> pids = started(watch->err());
    return pids.size() >= n ? pids[n - 1] : 0;
  }
  const LockWorld &w;
  std::unique_ptr<harness::Process> watch;
};

// Keys typed now reach the lock's box (its border turns to the accent), not
// the window that had the focus.
void expect_keys_reach_the_lock(const LockWorld &w, const harness::Process &probe, const std::string &why) {
  w.type("abc");
  EXPECT_TRUE(w.wait_border(LockWorld::kDefaultAccent)) << why;
  w.key("Escape");
  EXPECT_TRUE(w.wait_border(LockWorld::kDim)) << why;
  EXPECT_EQ(probe.out().find("KeyPress event"), std::string::npos) << why;
}

TEST(LockFailClosed, UnmapDestroyKillAndSignalsLeaveTheScreenLocked) {
  SKIP_WITHOUT_TOOLS();
  LockWorld w(harness::password_hash("sha512", LockWorld::kPassword));
  unsigned long probe = 0;
  auto probe_process = w.focused_probe(&probe);
  harness::Process &xev = *probe_process;
  ASSERT_NE(probe, 0u);

  Watched watched(w);
  watched.activate();
  pid_t first = watched.wait_locker(1);
  ASSERT_GT(first, 0);

  // Unmapped by a second client: mapped again by the same locker.
  Window win = w.lock_window();
  harness::xdotool(w.display, {"windowunmap", std::to_string(win)});
  EXPECT_TRUE(harness::wait_until([&] { return w.lock_window() == win; }, 5000ms)) << watched.watch->err();
  EXPECT_TRUE(w.wait_locked());
  expect_keys_reach_the_lock(w, xev, "after the unmap");
  EXPECT_EQ(started(watched.watch->err()).size(), 1u);
  EXPECT_EQ(kill(first, 0), 0);

  // Destroyed by a second client: the same locker makes a new window.
  XDestroyWindow(w.dpy, win);
  XSync(w.dpy, False);
  EXPECT_TRUE(harness::wait_until([&] { return w.lock_window() != 0 && w.lock_window() != win; }, 5000ms))
      << watched.watch->err();
  EXPECT_TRUE(w.wait_locked());
  expect_keys_reach_the_lock(w, xev, "after the window was destroyed");
  EXPECT_EQ(started(watched.watch->err()).size(), 1u);

  // xkill of the window ends the locker's connection: a new one locks.
  XKillClient(w.dpy, w.lock_window());
  XSync(w.dpy, False);
  size_t n = 2;
  ASSERT_GT(watched.wait_locker(n), 0);
  expect_keys_reach_the_lock(w, xev, "after xkill");

  for (int sig : {SIGKILL, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGUSR1}) {
    pid_t pid = started(watched.watch->err()).back();
    ASSERT_EQ(kill(pid, sig), 0) << strsignal(sig);
    ASSERT_GT(watched.wait_locker(++n), 0) << strsignal(sig);
  }
  harness::Image img = w.shot("lock-screen-started-again");
  EXPECT_EQ(box_border_colour(img), LockWorld::kDim);
  expect_keys_reach_the_lock(w, xev, "after the signals");

  w.type(LockWorld::kPassword);
  w.key("Return");
  EXPECT_TRUE(harness::wait_until([&] { return w.lock_window() == 0; }, 20000ms)) << watched.watch->err();
  EXPECT_EQ(started(watched.watch->err()).size(), n) << watched.watch->err();
  EXPECT_EQ(xev.out().find("KeyPress event"), std::string::npos);
}

// A locker that meets a grab held by another client fails; the watcher
// tries again until the grab is free.
TEST(LockFailClosed, AHeldGrabIsTriedAgain) {
  SKIP_WITHOUT_TOOLS();
  LockWorld w(harness::password_hash("sha512", LockWorld::kPassword));
  Display *menu = w.display.connect();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(XGrabKeyboard(menu, DefaultRootWindow(menu), True, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(menu, False);
  Watched watched(w);
  watched.activate();
  ASSERT_TRUE(harness::wait_until(
      [&] { return watched.watch->err().find("cannot grab the keyboard") != std::string::npos; }, 15000ms))
      << watched.watch->err();
  XUngrabKeyboard(menu, CurrentTime);
  XCloseDisplay(menu);
  pid_t pid = watched.wait_locker(2);
  ASSERT_GT(pid, 0);
  w.type(LockWorld::kPassword);
  w.key("Return");
  EXPECT_TRUE(harness::wait_until([&] { return w.lock_window() == 0; }, 20000ms)) << watched.watch->err();
}

}  // namespace
