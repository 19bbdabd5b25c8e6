// ombel-su end to end as nobody: the window under Xvfb, the fake back ends
// on a pseudo-terminal, the real su with a fixture shadow file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "su_screen.h"

// Xlib after the test headers: its macros clash with theirs.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
const char kPassword[] = "Tr0ub4dor-77";

class SuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::is_root()) GTEST_SKIP() << "needs root to run as nobody";
  }
  void expect_covers_screen() {
    Display *d = screen->display().connect();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, screen->window(), &a));
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, screen->window(), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    XCloseDisplay(d);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 768);
  }
  std::unique_ptr<SuScreen> screen = std::make_unique<SuScreen>();
};

FakeBackend with_password(const std::string &mode = "prompt") {
  FakeBackend fb;
  fb.mode = mode;
  fb.password = kPassword;
  return fb;
}

TEST_F(SuWindowTest, DoasRightPasswordRunsTheCommand) {
  screen->world.backend("doas", with_password());
  screen->start({"sh", "-c", "echo ran; exit 9"});
  ASSERT_TRUE(screen->wait_window());
  expect_covers_screen();
  harness::Image img = screen->shot("ombel-su-doas");
  EXPECT_FALSE(has_retry_red(img));
  screen->type_and_enter(kPassword);
  harness::RunResult r = screen->finish();
  EXPECT_TRUE(r.exited(9)) << r.err;
  EXPECT_EQ(screen->world.call_file(0, "password"), kPassword);
  EXPECT_EQ(r.out.find(kPassword), std::string::npos);
  EXPECT_EQ(r.err.find(kPassword), std::string::npos);
  EXPECT_NE(r.err.find("ran"), std::string::npos);  // the command's output after the answer
  auto calls = screen->world.calls("doas");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].env["NO_AT_BRIDGE"], "1");
}

TEST_F(SuWindowTest, ThreeWrongPasswords) {
  screen->world.backend("doas", with_password());
  screen->start({"true"});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(screen->wait_window()) << "window " << i;
    harness::Image img = screen->shot("ombel-su-try" + std::to_string(i + 1));
    EXPECT_EQ(has_retry_red(img), i > 0) << "window " << i;
    screen->type_and_enter("wrong" + std::to_string(i));
    ASSERT_TRUE(screen->wait_hidden());
  }
  harness::RunResult r = screen->finish();
  EXPECT_TRUE(r.exited(1)) << r.err;
  EXPECT_EQ(screen->world.calls("doas").size(), 3u);
  EXPECT_EQ(screen->world.call_file(2, "password"), "wrong2");
}

TEST_F(SuWindowTest, CancelAndEscapeTerminateTheBackend) {
  for (const char *keys : {"Escape", "alt+c"}) {
    screen = std::make_unique<SuScreen>();
    screen->world.backend("doas", with_password());
    screen->start({"true"});
    ASSERT_TRUE(screen->wait_window()) << keys;
    screen->key(keys);
    harness::RunResult r = screen->finish();
    EXPECT_TRUE(r.exited(1)) << keys << r.err;
    EXPECT_TRUE(harness::wait_until([&] { return screen->world.call_has(0, "sigterm"); }, 5000ms)) << keys;
    EXPECT_EQ(screen->world.call_file(0, "password"), "") << keys;
  }
}

TEST_F(SuWindowTest, RefusingDoasLeadsToSu) {
  screen->world.backend("doas", with_password("refuse"));
  screen->world.backend("su", with_password());
  screen->start({"sh", "-c", "exit 4"});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(screen->wait_window()) << "window " << i;
    if (i == 0) screen->shot("ombel-su-su");
    if (i < 2)
      screen->type_and_enter("bad");
    else
      screen->type_and_enter(kPassword);
    ASSERT_TRUE(screen->wait_hidden());
  }
  harness::RunResult r = screen->finish();
  EXPECT_TRUE(r.exited(4)) << r.err;
  EXPECT_EQ(screen->world.calls("doas").size(), 1u);
  EXPECT_EQ(screen->world.calls("su").size(), 3u);
}

// No prompt, no window: with no display at all the run still succeeds.
TEST_F(SuWindowTest, DoasWithoutPromptShowsNoWindow) {
  screen->world.backend("doas", with_password("nopass"));
  harness::RunOptions opts;
  opts.env = screen->env().unset("DISPLAY");
  auto r = harness::run_as_nobody({harness::bin_path("ombel-su"), "sh", "-c", "exit 5"}, opts);
  EXPECT_TRUE(r.exited(5)) << r.err;
  // A prompt without a display ends the run.
  screen->world.backend("doas", with_password());
  r = harness::run_as_nobody({harness::bin_path("ombel-su"), "true"}, opts);
  EXPECT_TRUE(r.exited(1));
  EXPECT_NE(r.err.find("ombel-su: cannot open display\n"), std::string::npos) << r.err;
}

TEST_F(SuWindowTest, WaylandWithoutRootRuntimeFolder) {
  harness::TempDir empty;
  harness::MountNamespace ns;
  ns.bind(empty.path(), "/run/user");
  for (const char *name : {"doas", "su"}) {
    screen = std::make_unique<SuScreen>();
    screen->world.backend(name, with_password("record"));
    harness::RunOptions opts;
    opts.env = screen->env()
                   .unset("DISPLAY")
                   .set("WAYLAND_DISPLAY", "wayland-0")
                   .set("XDG_RUNTIME_DIR", "/run/user/65534")
                   .set("XDG_CONFIG_HOME", "/h/.config")
                   .set("XDG_DATA_HOME", "/h/.local/share")
                   .set("XDG_CACHE_HOME", "/h/.cache");
    if (std::string(name) == "su") {
      // No doas on the path: the su form.
      screen = std::make_unique<SuScreen>();
      screen->world.backend("su", with_password("record"));
      opts.env.set("PATH", screen->world.path());
    }
    auto r = ns.run(as_nobody({harness::bin_path("ombel-su"), "printf", "%s", "a b"}), opts);
    EXPECT_TRUE(r.exited(0)) << name << r.err;
    auto calls = screen->world.calls(name);
    ASSERT_EQ(calls.size(), 1u) << name;
    std::vector<std::string> expected =
        std::string(name) == "doas"
            ? std::vector<std::string>{"doas",
                                       "--",
                                       "/bin/sh",
                                       "-c",
                                       "mkdir -p -m 0700 /run/user/0; exec \"$@\"",
                                       "sh",
                                       "printf",
                                       "%s",
                                       "a b"}
            : std::vector<std::string>{"su", "-c", "mkdir -p -m 0700 /run/user/0; exec 'printf' '%s' 'a b'"};
    EXPECT_EQ(calls[0].argv, expected);
    auto &env = calls[0].env;
    EXPECT_EQ(env.count("XDG_CONFIG_HOME") + env.count("XDG_DATA_HOME") + env.count("XDG_CACHE_HOME"), 0u);
    EXPECT_EQ(env["XDG_RUNTIME_DIR"], "/run/user/0");
    EXPECT_EQ(env["WAYLAND_DISPLAY"], "/run/user/65534/wayland-0");
  }
}

// util-linux su and PAM against a fixture shadow file in a mount namespace.
TEST_F(SuWindowTest, RealSuWithFixtureShadow) {
  if (access("/usr/bin/su", X_OK) != 0 || access("/usr/bin/openssl", X_OK) != 0)
    GTEST_SKIP() << "no su or openssl";
  harness::RunResult hash = harness::run_program({"openssl", "passwd", "-6", kPassword});
  ASSERT_TRUE(hash.exited(0));
  std::string root_hash = hash.out.substr(0, hash.out.find('\n'));
  harness::TempDir etc;
  std::string shadow = etc.write("shadow",
                                 "root:" + root_hash +
                                     ":19000:0:99999:7:::\n"
                                     "nobody:*:19000:0:99999:7:::\n",
                                 0640);
  harness::MountNamespace ns;
  ns.bind(shadow, "/etc/shadow");
  screen->world.link_tool("su", "/usr/bin/su");
  harness::TempDir mark_dir;
  chmod(mark_dir.path().c_str(), 0777);
  std::string mark = mark_dir.path() + "/by-root";
  screen->start({"/bin/sh", "-c", "id -u > \"$1\"; exit 6", "sh", mark}, &ns);
  ASSERT_TRUE(screen->wait_window());
  screen->type_and_enter("not-it");
  ASSERT_TRUE(screen->wait_hidden());
  ASSERT_TRUE(screen->wait_window()) << "no second try after a wrong root password";
  EXPECT_TRUE(has_retry_red(screen->shot("ombel-su-real-su-retry")));
  screen->type_and_enter(kPassword);
  harness::RunResult r = screen->finish();
  EXPECT_TRUE(r.exited(6)) << r.err;
  EXPECT_EQ(harness::file_text(mark), "0\n");
  EXPECT_EQ(r.err.find(kPassword), std::string::npos);
}

}  // namespace
