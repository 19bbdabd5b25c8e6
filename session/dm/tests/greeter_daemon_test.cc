// The real daemon with its own program as the greeter on a real Xvfb: a
// wrong and a right password, then a power request from a fresh greeter.
#include <gtest/gtest.h>

#include <chrono>

#include "dm_world.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;

using harness::contains;

class GreeterDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::is_root()) GTEST_SKIP() << "needs root for the mount namespace";
    if (std::string why = dm_missing_tool({"xauth", "openssl", "unshare", "Xvfb", "xdotool", "import"});
        !why.empty())
      GTEST_SKIP() << why;
    std::string session =
        w.script("session", "id > $HOME/session-id\nwhile [ ! -e $HOME/end ]; do sleep 0.1; done\n");
    w.session(false, "fixture", session);
    w.conf("xserver=/usr/bin/Xvfb\nxserver-args=-nolisten tcp -screen 0 1024x768x24\n");
  }
  harness::RunOptions x_opts() const {
    harness::RunOptions opts;
    opts.env = harness::Env::inherit()
                   .set("DISPLAY", w.display)
                   .set("XAUTHORITY", w.run + "/ombel-dm.auth")
                   .unset("XDG_RUNTIME_DIR");
    opts.timeout = 10s;
    return opts;
  }
  harness::RunResult xdo(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return harness::run_program(argv, x_opts());
  }
  // Waits for a visible greeter window and gives it the focus.
  bool greeter_shown() const {
    std::string id;
    bool shown = harness::wait_until(
        [&] {
          harness::RunResult r = xdo({"search", "--onlyvisible", "--name", "^ombel-dm$"});
          id = r.out;
          return r.exited(0) && !id.empty();
        },
        30s, 200ms);
    if (shown) xdo({"windowfocus", "--sync", id.substr(0, id.find('\n'))});
    return shown;
  }
  // The root window as a PNG, kept in the build tree.
  harness::Image shot(const std::string &name) const {
    std::string path = harness::build_dir() + "/tests/" + name + ".png";
    harness::run_program({"import", "-window", "root", path}, x_opts());
    return harness::load_png(path);
  }
  DmWorld w;
};

size_t error_pixels(const harness::Image &img) {
  size_t n = 0;
  for (uint32_t p : img.pixels) {
    int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    n += r > 200 && g > 60 && g < 110 && b > 50 && b < 100;
  }
  return n;
}

TEST_F(GreeterDaemon, LoginAfterWrongPasswordThenPowerOff) {
  harness::RunOptions opts;
  opts.timeout = 120s;
  auto daemon = w.ns().spawn({harness::bin_path("ombel-dm")}, opts);
  ASSERT_TRUE(greeter_shown()) << daemon->err();

  // The first listed user ("live") is preselected; alice is typed over it.
  xdo({"key", "ctrl+a"});
  xdo({"type", "--delay", "30", "alice"});
  xdo({"key", "Return"});
  xdo({"type", "--delay", "30", "wrong"});
  auto sent = std::chrono::steady_clock::now();
  xdo({"key", "Return"});
  ASSERT_TRUE(harness::wait_until([&] { return contains(daemon->err(), "failed login for alice"); }, 10s))
      << daemon->err();
  // The answer comes after the daemon's delay; then the message is drawn.
  harness::wait_until([] { return false; }, 2300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 2s);
  EXPECT_GT(error_pixels(shot("greeter-daemon-wrong")), 50u);

  xdo({"type", "--delay", "30", DmWorld::ALICE_PASSWORD});
  xdo({"key", "Return"});
  // The shell creates the file before id writes to it: wait for a whole line.
  ASSERT_TRUE(harness::wait_until([&] { return contains(w.read(w.home + "/session-id"), "\n"); }, 20s))
      << daemon->err();
  EXPECT_TRUE(contains(w.read(w.home + "/session-id"), "uid=1001(alice)")) << w.read(w.home + "/session-id");
  std::string state = w.read(w.varlib + "/ombel-dm/state");
  EXPECT_TRUE(contains(state, "user=alice\n") && contains(state, "session=x11/fixture\n")) << state;

  // The session ends; a fresh greeter shuts the machine down.
  w.root.write("home/alice/end", "");
  ASSERT_TRUE(greeter_shown()) << daemon->err();
  harness::wait_until([] { return false; }, 500ms);
  shot("greeter-daemon-fresh");
  xdo({"mousemove", "--sync", "954", "730", "click", "1"});
  EXPECT_TRUE(harness::wait_until([&] { return w.exists(w.rec + "/poweroff-ran"); }, 20s)) << daemon->err();
  harness::RunResult r = daemon->wait(20s);
  EXPECT_TRUE(r.exited(0)) << r.err;
}

}  // namespace
