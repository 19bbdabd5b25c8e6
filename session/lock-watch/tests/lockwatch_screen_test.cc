// The watcher against Xvfb's screen saver, observed with xset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "harness.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own X display, home and folder of fake commands. start() runs the watcher
// against them; a test then edits lock.conf or drives the screen saver with xset, and polls until
// the effect shows in xset q, the watcher's stderr or the fake locker's call list.
class LockWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The && makes sh fail when either program is missing, and GTEST_SKIP returns from SetUp
    // before a display is made.
    if (harness::run_program({"sh", "-c", "command -v xset && command -v Xvfb"}).exit_code != 0)
      GTEST_SKIP() << "xset (package x11-xserver-utils) or Xvfb missing";
    display_ = std::make_unique<harness::XDisplay>();
    // Records the call, then runs until the test lets it end.
    fakes_.add_script("ombel-lock", "while [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; done\n");
  }

  // PATH is set after the merges and replaces the inherited one: the fake ombel-lock is found
  // first, while xset still comes from /usr/bin or /bin. It needs display_, so it works only until
  // the display is reset.
  harness::Env env() const {
    harness::Env e = harness::Env::inherit().merge(display_->env()).merge(home_.env());
    e.set("OMBEL_LOCK_DEBUG", "1").set("PATH", fakes_.dir() + ":/usr/bin:/bin");
    return e;
  }

  // Waits for the first "lock after" line, so that a file written afterwards is a change the
  // running watcher has to notice, not part of its first read.
  std::unique_ptr<harness::Process> start(const harness::MountNamespace *ns = nullptr) {
    harness::RunOptions o;
    o.env = env();
    std::vector<std::string> argv = {harness::bin_path("ombel-lock-watch")};
    auto p = ns ? ns->spawn(argv, o) : std::make_unique<harness::Process>(argv, o);
    EXPECT_TRUE(harness::wait_until([&] { return p->err().find("lock after") != std::string::npos; }))
        << p->err();
    return p;
  }

  void write_conf(const std::string &text) const { home_.write(".config/ombel/lock.conf", text); }

  // The screen saver timeout that xset q reports, -1 when none.
  int saver_timeout() const {
    // The match refers into out, so the output is kept in a named string until stoi has run.
    harness::RunOptions o;
    o.env = env();
    std::smatch m;
    std::string out = harness::run_program({"xset", "q"}, o).out;
    return std::regex_search(out, m, std::regex("timeout:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }

  // The watcher applies a saved file in its own time, so the value is polled rather than read
  // once.
  bool wait_timeout(int seconds) const {
    return harness::wait_until([&] { return saver_timeout() == seconds; }, 10000ms, 50ms);
  }

  void xset(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {"xset"};
    argv.insert(argv.end(), args.begin(), args.end());
    harness::RunOptions o;
    o.env = env();
    harness::run_program(argv, o);
  }

  // The search goes on one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  static size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  }

  // A pointer, so that SetUp can make the display after the skip check and a test can end the X
  // server midway with reset().
  std::unique_ptr<harness::XDisplay> display_;
  harness::TempHome home_;
  harness::FakeCommands fakes_;
};

}  // namespace

TEST(LockWatchCli, Usage) {
  harness::RunResult r = harness::run_program({harness::bin_path("ombel-lock-watch"), "-h"});
  EXPECT_TRUE(r.exited(0));
  EXPECT_EQ(r.out,
            "Usage: ombel-lock-watch\n"
            "Turn the screen off and lock the X session after some idle\n"
            "time, as set in ~/.config/ombel/lock.conf:\n"
            "  [screen] off=MINUTES   [lock] idle=MINUTES   (0 = never)\n");
  EXPECT_TRUE(harness::run_program({harness::bin_path("ombel-lock-watch"), "--help"}).exited(0));
  r = harness::run_program({harness::bin_path("ombel-lock-watch"), "x"});
  EXPECT_TRUE(r.exited(1));
  // 24 is the length of the first usage line with its newline; the rest was compared in full
  // above.
  EXPECT_EQ(r.out.substr(0, 24), "Usage: ombel-lock-watch\n");
  harness::RunOptions o;
  // With neither variable set there is no base for the settings folder; status 1 without a message
  // is expected.
  o.env = harness::Env::inherit().unset("HOME").unset("XDG_CONFIG_HOME");
  r = harness::run_program({harness::bin_path("ombel-lock-watch")}, o);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "");
}

TEST_F(LockWatchTest, AppliesAndFollowsTheFile) {
  write_conf("[lock]\nidle=2\n");
  auto watch = start();
  // The file holds minutes and xset reports seconds: idle=2 shows as 120.
  EXPECT_TRUE(wait_timeout(120));
  write_conf("[lock]\nidle=5\n");
  EXPECT_TRUE(wait_timeout(300));
  // Another file in the folder reloads nothing: one line for the next save.
  size_t before = count(watch->err(), "lock after");
  // The save of lock.conf that follows serves as a marker: once its value shows, a reload caused
  // by other.conf would have added a line of its own.
  home_.write(".config/ombel/other.conf", "[lock]\nidle=1\n");
  write_conf("[lock]\nidle=7\n");
  EXPECT_TRUE(wait_timeout(420));
  // The timeout and the log line reach the test by separate ways, so wait for the line as well
  // before counting.
  EXPECT_TRUE(
      harness::wait_until([&] { return watch->err().find("lock after 7 min") != std::string::npos; }));
  EXPECT_EQ(count(watch->err(), "lock after"), before + 1) << watch->err();
  write_conf("[lock]\nidle=abc\n");
  // A value that is no number gives the default of 10 minutes, 600 seconds.
  EXPECT_TRUE(wait_timeout(600));
  // Past the 16-bit range the timeout is clamped, and the watcher lives on.
  write_conf("[lock]\nidle=600\n");
  // 600 minutes are 36000 seconds, above the limit of 32767.
  EXPECT_TRUE(wait_timeout(32767));
  write_conf("[lock]\nidle=1440\n");
  // The timeout already stands at 32767 from the step before, so only the log line can show that
  // this file was applied.
  EXPECT_TRUE(
      harness::wait_until([&] { return watch->err().find("lock after 1440 min") != std::string::npos; }));
  EXPECT_EQ(saver_timeout(), 32767);
  EXPECT_TRUE(watch->running());

  harness::RunOptions o;
  o.env = env();
  // The second watcher has the same environment and so the same display; it must leave with status
  // 0 and not disturb the first.
  harness::RunResult second = harness::run_program({harness::bin_path("ombel-lock-watch")}, o);
  EXPECT_TRUE(second.exited(0));
  EXPECT_EQ(second.err, "ombel-lock-watch: another watcher runs on this display\n");
  EXPECT_TRUE(watch->running());
  // The end of the X server ends the watcher, with status 0.
  display_.reset();
  EXPECT_TRUE(watch->wait(10000ms).exited(0));
}

TEST_F(LockWatchTest, SystemFileWithoutAUserFile) {
  if (!harness::is_root()) GTEST_SKIP() << "needs root for the mount namespace";
  harness::TempDir sys;
  harness::MountNamespace ns;
  // No user file is written in this test, so the bound file is the one read. Its 180 seconds
  // differ from the default 600, which proves that it was.
  ns.bind(sys.write("lock.conf", "[lock]\nidle=3\n"), "/etc/xdg/ombel/lock.conf");
  auto watch = start(&ns);
  EXPECT_TRUE(wait_timeout(180));
}

TEST_F(LockWatchTest, StartsOneLockerAtATime) {
  write_conf("[lock]\nidle=2\n");
  auto watch = start();
  // Turns the screen saver on at once, without two minutes of idle time.
  xset({"s", "activate"});
  ASSERT_TRUE(harness::wait_until([&] { return fakes_.calls("ombel-lock").size() == 1; })) << watch->err();
  EXPECT_EQ(fakes_.calls("ombel-lock")[0].argv, std::vector<std::string>{"ombel-lock"});
  // The saver must go off first, or the next activate would be no change.
  xset({"s", "reset"});
  xset({"s", "activate"});
  // Waiting for this message proves that the second activation was handled; only then does a call
  // count of still 1 mean anything.
  ASSERT_TRUE(harness::wait_until([&] {
    return watch->err().find("already locked (pid") != std::string::npos;
  })) << watch->err();
  EXPECT_EQ(fakes_.calls("ombel-lock").size(), 1u);
  // Once the locker has ended, the next activation starts one again.
  fakes_.add_script("ombel-lock", "exit 0\n");
  // The first fake looks for this file beside itself, and ends once it exists.
  std::string release = fakes_.dir() + "/release";
  FILE *f = fopen(release.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // The watcher may not yet have noticed the locker's end when the first activation comes, so the
  // test activates repeatedly. Several lockers may then have started, hence >= 2.
  ASSERT_TRUE(harness::wait_until([&] {
    xset({"s", "reset"});
    xset({"s", "activate"});
    return fakes_.calls("ombel-lock").size() >= 2;
  })) << watch->err();
}

TEST_F(LockWatchTest, ZeroNeverLocksAndAMissingLockerIsReported) {
  write_conf("[lock]\nidle=0\n");
  auto watch = start();
  EXPECT_TRUE(wait_timeout(0));
  xset({"s", "activate"});
  // An empty call list proves something only after the watcher has seen the activation.
  EXPECT_TRUE(harness::wait_until([&] { return watch->err().find("screen saver on") != std::string::npos; }))
      << watch->err();
  EXPECT_TRUE(fakes_.calls("ombel-lock").empty());
  EXPECT_TRUE(watch->running());
  // A locker that cannot be run is reported; the watcher stays.
  unlink((fakes_.dir() + "/ombel-lock").c_str());
  // Locking has to be on again, since with idle=0 an activation starts no locker.
  write_conf("[lock]\nidle=2\n");
  EXPECT_TRUE(wait_timeout(120));
  ASSERT_TRUE(harness::wait_until([&] {
    xset({"s", "reset"});
    xset({"s", "activate"});
    return watch->err().find("ombel-lock-watch: cannot run ombel-lock\n") != std::string::npos;
  })) << watch->err();
  EXPECT_TRUE(watch->running());
}
